/*
 * Starts programs with fork and execvpe and collects their exit codes by polling waitpid. Spawn is
 * shared: ChildProcess gives it a log descriptor and keeps the process ID, while Run gives it a
 * pipe and reads until end of file or the deadline. In ChildProcess, mExit is set once the child
 * is reaped or waitpid fails; from then on Wait and Stop return it without touching the process
 * ID, which the system may reuse.
 */
#include "tests/support/child_process.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace kestrane::testing {

namespace {

std::vector<std::string> Environment(const std::vector<std::string>& overrides)
{
  // Later entries win, so an override replaces the inherited one: HOME=/a in environ and HOME=/b
  // in overrides leave HOME=/b. The result is ordered by name.
  std::map<std::string, std::string> entries;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    entries[entry.substr(0, entry.find('='))] = entry;
  }
  for (const std::string& entry : overrides)
    entries[entry.substr(0, entry.find('='))] = entry;
  std::vector<std::string> result;
  for (const auto& [name, entry] : entries)
    result.push_back(entry);
  return result;
}

// The pointers lead into texts, which must outlive them unchanged; the closing null is the end
// mark that exec expects.
std::vector<char*> Pointers(std::vector<std::string>& texts)
{
  std::vector<char*> pointers;
  for (std::string& text : texts)
    pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, int outFd)
{
  // Everything the child needs is built before the fork: after it only async-signal-safe calls.
  std::vector<std::string> args = argv;
  std::vector<std::string> environment = Environment(env);
  std::vector<char*> argp = Pointers(args);
  std::vector<char*> envp = Pointers(environment);
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0)
    throw std::runtime_error("cannot start " + argv.at(0) + ": " + std::strerror(errno));
  if (pid == 0) {
    // A test that dies (a crash, an assertion) takes its servers with it.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The parent may die before prctl takes effect, and then no signal would come; a changed
    // parent ID reveals that.
    if (getppid() != parent)
      _exit(127);
    const int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    dup2(outFd, 1);
    dup2(outFd, 2);
    // execvpe returns only on failure, so a program that cannot be started shows up as exit code
    // 127 and not as an exception.
    execvpe(argp[0], argp.data(), envp.data());
    _exit(127);
  }
  return pid;
}

// A child ended by SIGKILL (9) gives 128 + 9 = 137, as in a shell.
int Decode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

} // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                           const std::string& log)
{
  const int fd = open(log.empty() ? "/dev/null" : log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0)
    throw std::runtime_error("cannot open " + log);
  try {
    mPid = Spawn(argv, env, fd);
  } catch (...) {
    close(fd);
    throw;
  }
  close(fd);
}

ChildProcess::~ChildProcess()
{
  if (mPid > 0 && !mExit)
    Stop(std::chrono::seconds(3));
}

bool ChildProcess::Running() { return !Wait(std::chrono::milliseconds(0)); }

std::optional<int> ChildProcess::Wait(std::chrono::milliseconds timeout)
{
  if (mExit || mPid <= 0)
    return mExit;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    int status = 0;
    const pid_t done = waitpid(mPid, &status, WNOHANG);
    if (done == mPid) {
      mExit = Decode(status);
      return mExit;
    }
    if (done < 0 && errno != EINTR) {
      mExit = -1;
      return mExit;
    }
    // The child is checked before the clock, so a zero timeout still polls once, which Running
    // relies on.
    if (std::chrono::steady_clock::now() >= deadline)
      return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

int ChildProcess::Stop(std::chrono::milliseconds grace)
{
  if (mExit)
    return *mExit;
  kill(mPid, SIGTERM);
  if (const auto code = Wait(grace))
    return *code;
  kill(mPid, SIGKILL);
  return Wait(std::chrono::seconds(5)).value_or(-1);
}

RunResult Run(const std::vector<std::string>& argv, std::chrono::milliseconds timeout,
              const std::vector<std::string>& env)
{
  int pipes[2];
  if (pipe2(pipes, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  pid_t pid = -1;
  try {
    pid = Spawn(argv, env, pipes[1]);
  } catch (...) {
    close(pipes[0]);
    close(pipes[1]);
    throw;
  }
  // The child has its own copies of the write end; with this one left open, read would never
  // report end of file.
  close(pipes[1]);
  RunResult result;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  char buffer[4096];
  while (true) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0)
      break;
    pollfd watch{pipes[0], POLLIN, 0};
    if (poll(&watch, 1, static_cast<int>(left.count())) <= 0)
      break;
    const ssize_t n = read(pipes[0], buffer, sizeof(buffer));
    if (n <= 0)
      break;
    // Standard error is mixed in, since Spawn points both descriptors at the pipe.
    result.out.append(buffer, static_cast<size_t>(n));
  }
  close(pipes[0]);
  int status = 0;
  if (waitpid(pid, &status, WNOHANG) == pid) {
    result.code = Decode(status);
    return result;
  }
  // Output closed but the program still runs: give it the rest of the time.
  while (std::chrono::steady_clock::now() < deadline) {
    if (waitpid(pid, &status, WNOHANG) == pid) {
      result.code = Decode(status);
      return result;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  kill(pid, SIGKILL);
  // Reaps the killed child; its status is not decoded, so result.code keeps its initial -1 beside
  // the output read so far.
  waitpid(pid, &status, 0);
  return result;
}

} // namespace kestrane::testing
