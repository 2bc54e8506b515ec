#include "framework/vst3/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

extern char** environ;

namespace vst3 {

namespace {

// posix_spawn's C objects, destroyed on every way out.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  bool haveActions = false;
  bool haveAttr = false;
  ~SpawnSetup()
  {
    if (haveActions) {
      posix_spawn_file_actions_destroy(&actions);
    }
    if (haveAttr) {
      posix_spawnattr_destroy(&attr);
    }
  }
};

std::string ErrorText(int err) { return std::strerror(err); }

} // namespace

std::unique_ptr<ChildProcess> ChildProcess::Start(const std::vector<std::string>& argv, std::string& error)
{
  if (argv.empty() || argv[0].empty()) {
    error = "no program given";
    return nullptr;
  }
  int fds[2] = {-1, -1};
  if (pipe2(fds, O_CLOEXEC) != 0) {
    error = ErrorText(errno);
    return nullptr;
  }
  SpawnSetup setup;
  int rc = posix_spawn_file_actions_init(&setup.actions);
  setup.haveActions = rc == 0;
  if (rc == 0) {
    rc = posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
  }
  if (rc == 0) {
    rc = posix_spawn_file_actions_adddup2(&setup.actions, fds[1], 1);
  }
  if (rc == 0) {
    // The host's own descriptors (audio devices, sockets, both ends of our pipe) stay its own.
    rc = posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
  }
  if (rc == 0) {
    rc = posix_spawnattr_init(&setup.attr);
    setup.haveAttr = rc == 0;
  }
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  if (rc == 0) {
    // Audio hosts block signals in their threads and may ignore SIGPIPE or SIGCHLD; a dialog
    // starts with none of that.
    rc = posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  if (rc == 0) {
    rc = posix_spawnattr_setsigmask(&setup.attr, &none);
  }
  if (rc == 0) {
    rc = posix_spawnattr_setsigdefault(&setup.attr, &all);
  }
  pid_t pid = -1;
  if (rc == 0) {
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv) {
      args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    rc = posix_spawnp(&pid, args[0], &setup.actions, &setup.attr, args.data(), environ);
  }
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    error = ErrorText(rc);
    return nullptr;
  }
  fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);
  return std::unique_ptr<ChildProcess>(new ChildProcess(pid, fds[0]));
}

ChildProcess::ChildProcess(pid_t pid, int outputFd)
    : mPid(pid)
    , mOutputFd(outputFd)
{
}

ChildProcess::~ChildProcess()
{
  Terminate();
  _CloseOutput();
}

bool ChildProcess::Poll()
{
  if (mFinished) {
    return true;
  }
  _ReadOutput();
  if (!_Reap(false)) {
    return false;
  }
  // What it printed before exiting is in the pipe now. A program it started may still hold the
  // pipe open (an opener's browser), so this reads what is there instead of waiting for the end.
  _ReadOutput();
  _CloseOutput();
  mFinished = true;
  return true;
}

void ChildProcess::Terminate()
{
  if (mFinished) {
    return;
  }
  if (!_Reap(false)) {
    kill(mPid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    bool gone = false;
    while (!(gone = _Reap(false)) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (!gone) {
      kill(mPid, SIGKILL);
      _Reap(true);
    }
  }
  _ReadOutput();
  _CloseOutput();
  mFinished = true;
}

void ChildProcess::_ReadOutput()
{
  if (mOutputFd < 0) {
    return;
  }
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(mOutputFd, buffer, sizeof buffer);
    if (n > 0) {
      const std::size_t room = kMaxOutput - mOutput.size();
      mOutput.append(buffer, std::min(static_cast<std::size_t>(n), room));
      continue;
    }
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n == 0) {
      _CloseOutput(); // the write end is closed everywhere
    }
    return; // EAGAIN: nothing more for now
  }
}

bool ChildProcess::_Reap(bool wait)
{
  if (mExited) {
    return true;
  }
  int status = 0;
  pid_t r;
  do {
    r = waitpid(mPid, &status, wait ? 0 : WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r == 0) {
    return false;
  }
  mExited = true;
  if (r == mPid && WIFEXITED(status)) {
    mExitStatus = WEXITSTATUS(status);
  } else {
    mExitStatus = -1; // killed, or ECHILD: the host reaped it and kept the status
  }
  return true;
}

void ChildProcess::_CloseOutput()
{
  if (mOutputFd >= 0) {
    close(mOutputFd);
    mOutputFd = -1;
  }
}

} // namespace vst3
