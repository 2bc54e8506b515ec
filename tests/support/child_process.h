// Test helper: other programs run as children of the test, with arguments as a vector (no
// shell), an environment of the test's plus overrides, and their output in a log file; each is
// stopped by its own process id.
#pragma once

#include <chrono>
#include <ctime>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace kestrane::testing {

class ChildProcess {
public:
  // argv[0] is searched in PATH unless it holds a "/". env entries "NAME=value" replace or add
  // to the test's environment. stdout and stderr go to log (or /dev/null when empty).
  ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
               const std::string& log = "");
  // Stops a child that still runs.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t Pid() const { return mPid; }
  bool Running();
  // The exit code (128 + the signal for a killed child), or nothing while it still runs after
  // timeout.
  std::optional<int> Wait(std::chrono::milliseconds timeout);
  // SIGTERM, then SIGKILL after grace; returns the exit code as Wait does.
  int Stop(std::chrono::milliseconds grace = std::chrono::seconds(5));

private:
  pid_t mPid = -1;
  std::optional<int> mExit;
};

struct RunResult {
  int code = -1; // -1 when it was still running at the timeout (it is killed then)
  std::string out;
};
// Runs a program to its end and returns its exit code and standard output.
RunResult Run(const std::vector<std::string>& argv, std::chrono::milliseconds timeout,
              const std::vector<std::string>& env = {});

// Polls condition every 10 ms until it holds or timeout passes; returns its last value.
template <class F> bool WaitUntil(F condition, std::chrono::milliseconds timeout)
{
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    struct timespec pause {
      0, 10 * 1000 * 1000
    };
    nanosleep(&pause, nullptr);
  }
  return true;
}

} // namespace kestrane::testing
