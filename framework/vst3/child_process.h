// ChildProcess: one helper program (a dialog, an opener) run beside the host without blocking it.
// [GUI thread]: start, poll and terminate on the thread that runs the host's timer.
//
// The program is found on PATH and started with an argument vector (posix_spawnp, never a
// shell), so no text handed to it is ever parsed as a command line. Its standard input is
// /dev/null, its standard output is captured, its standard error is the host's; it inherits no
// other descriptor of the host, an empty signal mask and default signal dispositions. Nothing
// waits for it: Poll, called from a timer, collects its output and reaps it once it has exited.
// A child still running when the object goes is terminated (SIGTERM, then SIGKILL) and reaped.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace vst3 {

class ChildProcess {
public:
  // The largest output kept; more is read and dropped so the child never blocks on a full pipe.
  static constexpr std::size_t kMaxOutput = 64 * 1024;

  // Starts argv[0] with argv; null with the reason in error when it cannot be started (for
  // example "No such file or directory" when the program is not installed). Allocates.
  static std::unique_ptr<ChildProcess> Start(const std::vector<std::string>& argv, std::string& error);

  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Reads what the child printed so far and reaps it if it has exited. Never blocks. True once
  // the child has exited and its output is complete.
  bool Poll();
  bool Finished() const { return mFinished; }
  // After Finished: the exit status, or -1 when a signal ended the child or its status was taken
  // by someone else (a host that reaps every child).
  int ExitStatus() const { return mExitStatus; }
  const std::string& Output() const { return mOutput; }
  pid_t Pid() const { return mPid; }

  // Ends a running child: SIGTERM, up to 200 ms for it to go, then SIGKILL; reaps it. Its output
  // so far stays readable. Nothing happens once it has finished.
  void Terminate();

private:
  ChildProcess(pid_t pid, int outputFd);
  void _ReadOutput();
  // Reaps without waiting when wait is false; true when the child is gone.
  bool _Reap(bool wait);
  void _CloseOutput();

  pid_t mPid;
  int mOutputFd;
  bool mExited = false;
  bool mFinished = false;
  int mExitStatus = -1;
  std::string mOutput;
};

} // namespace vst3
