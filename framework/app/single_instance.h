// SingleInstance: one running copy of the program per user [GUI thread].
//
//  1. Acquire opens "<name>.lock" in the user's runtime folder and takes a non-blocking
//     exclusive flock on it: testing and taking the lock are one step, so two programs started
//     at the same moment cannot both win. The lock lasts as long as the object (the kernel also
//     drops it when the process ends, however it ends).
//  2. The winner listens on the Unix socket "<name>.sock" beside the lock; the GUI loop watches
//     ListenFd and calls AcceptRequest, which answers true when a later start asked for the
//     window to be presented.
//  3. A later start finds the lock taken, calls AskFirstToPresent (it connects and sends
//     "present"; it retries for a moment, since the winner binds its socket just after taking
//     the lock) and exits with code 0.
//
// The runtime folder is $XDG_RUNTIME_DIR, else "/tmp/<name>-<uid>", created with mode 0700 and
// used only when it is a real folder of this user that nobody else can write to.
#pragma once

#include <filesystem>
#include <string>

namespace iplug {

class SingleInstance {
public:
  enum class Result {
    kFirst,        // the lock is ours
    kOtherRunning, // another process holds it
    kUnavailable   // no usable runtime folder or lock file; the program runs unguarded
  };

  explicit SingleInstance(std::string name);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  Result Acquire();
  // [after kFirst] Listens for present requests; false when the socket cannot be made (the
  // lock still holds).
  bool Listen();
  // The listening socket (-1 without one), readable when a request waits.
  int ListenFd() const { return mListenFd; }
  // [after kFirst, when ListenFd is readable] Takes one connection; true when it asked to
  // present the window. Never blocks for long: a silent client is dropped after 200 ms.
  bool AcceptRequest();
  // [after kOtherRunning] True when the first instance took the request.
  bool AskFirstToPresent(int timeoutMs = 2000) const;

  // The folder of the lock and the socket; empty when none is usable.
  static std::filesystem::path RuntimeFolder(const std::string& name);
  std::filesystem::path LockPath() const { return mFolder / (mName + ".lock"); }
  std::filesystem::path SocketPath() const { return mFolder / (mName + ".sock"); }

private:
  std::string mName;
  std::filesystem::path mFolder;
  int mLockFd = -1;
  int mListenFd = -1;
};

} // namespace iplug
