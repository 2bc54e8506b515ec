/*
 * Runs Xvfb as a child process and hands its display to the tests. Start spawns the server, reads
 * the display number it announces through a pipe, then polls the server's socket until a
 * connection succeeds. Stop ends and reaps the child, and also cleans up after a failed start. The
 * environment class sets DISPLAY only once the server accepts connections, so code that opens a
 * display must run after SetUp.
 */
#include "tests/support/xvfb_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <thread>
#include <vector>

extern char** environ;

namespace kestrane::testing {

namespace {

using Clock = std::chrono::steady_clock;
// One budget for both waits in Start: the number and the socket.
constexpr auto kStartTimeout = std::chrono::seconds(20);

bool SocketAccepts(const std::string& path)
{
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    return false;
  }
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
  const bool ok = connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return ok;
}

} // namespace

bool XvfbServer::Installed()
{
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (!dir.empty() && access((std::filesystem::path(dir) / "Xvfb").c_str(), X_OK) == 0) {
      return true;
    }
  }
  return false;
}

bool XvfbServer::Start(std::string& error, int width, int height)
{
  // -displayfd: the server takes the first free display number and writes it to fd 3 once it
  // listens, so parallel test programs never race for a number.
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    error = std::strerror(errno);
    return false;
  }
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  std::vector<std::string> args = {"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-noreset", "-screen", "0", screen};
  std::vector<char*> argv;
  for (std::string& a : args) {
    // These pointers refer into the strings of args, which must stay unchanged until the spawn
    // call.
    argv.push_back(a.data());
  }
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // The copy on descriptor 3 loses close-on-exec, so the server inherits it while the original
  // pipe ends close at exec.
  posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
  const int rc = posix_spawnp(&mPid, "Xvfb", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must give up its write end; otherwise read would not see end of file when the
  // server dies early.
  close(fds[1]);
  if (rc != 0) {
    // posix_spawnp returns the error number instead of setting errno.
    close(fds[0]);
    mPid = -1;
    error = std::string("cannot start Xvfb: ") + std::strerror(rc);
    return false;
  }

  const auto deadline = Clock::now() + kStartTimeout;
  std::string number;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd p{fds[0], POLLIN, 0};
    if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) {
      error = "Xvfb announced no display within the time allowed";
      break;
    }
    char c = 0;
    const ssize_t n = read(fds[0], &c, 1);
    if (n <= 0) {
      error = "Xvfb ended before announcing a display";
      break;
    }
    if (c == '\n') {
      break;
    }
    number += c;
  }
  close(fds[0]);
  // Both checks count: the server may end after some digits, leaving a number that is incomplete.
  // On success "57" and a newline lead to the socket X57 and the display ":57".
  if (number.empty() || !error.empty()) {
    Stop();
    return false;
  }
  const std::string socket = "/tmp/.X11-unix/X" + number;
  while (!SocketAccepts(socket)) {
    if (Clock::now() > deadline) {
      error = "the socket " + socket + " does not accept connections";
      Stop();
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  mDisplay = ":" + number;
  return true;
}

void XvfbServer::Stop()
{
  // Makes repeated calls harmless, and keeps -1 from reaching kill, where it would signal every
  // process the user may signal.
  if (mPid <= 0) {
    return;
  }
  kill(mPid, SIGTERM);
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  int status = 0;
  // With WNOHANG, 0 means the child is still running. After 5 seconds SIGKILL follows, and the
  // blocking wait reaps it.
  while (waitpid(mPid, &status, WNOHANG) == 0) {
    if (Clock::now() > deadline) {
      kill(mPid, SIGKILL);
      waitpid(mPid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  mPid = -1;
  mDisplay.clear();
}

void XvfbEnvironment::SetUp()
{
  if (!XvfbServer::Installed()) {
    std::fprintf(stderr, "Xvfb is not installed (package xvfb): skipping the tests that need a display\n");
    std::exit(77);
  }
  std::string error;
  ASSERT_TRUE(mServer.Start(error)) << error;
  // Overwrites an inherited DISPLAY, so the tests do not open windows on the user's own screen.
  setenv("DISPLAY", mServer.DisplayName().c_str(), 1);
}

void XvfbEnvironment::TearDown()
{
  mServer.Stop();
  unsetenv("DISPLAY");
}

} // namespace kestrane::testing
