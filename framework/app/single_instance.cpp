/*
 * Guards a per-user lock file with flock and passes one fixed request over a Unix socket from a
 * later process to the lock's holder. Acquire must come first, since it sets the folder that both
 * paths are built from. The holder goes on to Listen and AcceptRequest, any other process to
 * AskFirstToPresent. The holder answers "ok\n" only after the whole request has matched.
 */
#include "framework/app/single_instance.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace iplug {

namespace {

constexpr char kPresentRequest[] = "present\n";

// Fills address with path; false when the path does not fit (sun_path holds 107 characters).
bool SocketAddress(const std::filesystem::path& path, sockaddr_un& address)
{
  std::memset(&address, 0, sizeof(address));
  address.sun_family = AF_UNIX;
  const std::string text = path.string();
  if (text.size() >= sizeof(address.sun_path))
    return false;
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return true;
}

// A folder of ours that no other user can write into.
bool IsPrivateFolder(const std::filesystem::path& folder)
{
  struct stat info {};
  // lstat does not follow a symbolic link, so a link to a folder fails S_ISDIR. Mode 0755 passes;
  // 0775 fails on its group write bit.
  return lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == getuid() &&
         (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

} // namespace

SingleInstance::SingleInstance(std::string name)
    : mName(std::move(name))
{
}

SingleInstance::~SingleInstance()
{
  if (mListenFd >= 0) {
    close(mListenFd);
    // Removed while the lock is still held, so it never removes a later winner's socket.
    unlink(SocketPath().c_str());
  }
  // Closing the descriptor releases the lock. The lock file stays on disk: if it were deleted, two
  // processes could each lock a different file of the same name.
  if (mLockFd >= 0)
    close(mLockFd);
}

std::filesystem::path SingleInstance::RuntimeFolder(const std::string& name)
{
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    if (IsPrivateFolder(runtime))
      return runtime;
  }
  const std::filesystem::path fallback = "/tmp/" + name + "-" + std::to_string(static_cast<unsigned long>(getuid()));
  // The result is ignored because the folder usually exists already; the check below decides.
  mkdir(fallback.c_str(), 0700);
  return IsPrivateFolder(fallback) ? fallback : std::filesystem::path();
}

SingleInstance::Result SingleInstance::Acquire()
{
  mFolder = RuntimeFolder(mName);
  if (mFolder.empty())
    return Result::kUnavailable;
  // An flock belongs to the open file, not the process, so a started child that inherited the
  // descriptor would keep the lock held. O_CLOEXEC prevents that.
  mLockFd = open(LockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (mLockFd < 0)
    return Result::kUnavailable;
  if (flock(mLockFd, LOCK_EX | LOCK_NB) == 0)
    return Result::kFirst;
  // Saved first, since close may overwrite errno.
  const int error = errno;
  close(mLockFd);
  mLockFd = -1;
  return error == EWOULDBLOCK ? Result::kOtherRunning : Result::kUnavailable;
}

bool SingleInstance::Listen()
{
  sockaddr_un address;
  if (mLockFd < 0 || !SocketAddress(SocketPath(), address))
    return false;
  // A socket file left by a process that died holding the lock is stale now that we hold it.
  unlink(SocketPath().c_str());
  mListenFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (mListenFd < 0)
    return false;
  if (bind(mListenFd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 || listen(mListenFd, 4) != 0) {
    close(mListenFd);
    mListenFd = -1;
    return false;
  }
  return true;
}

bool SingleInstance::AcceptRequest()
{
  if (mListenFd < 0)
    return false;
  // The accepted socket does not inherit the listener's non-blocking mode on Linux, so recv waits,
  // up to the timeout set below.
  const int client = accept4(mListenFd, nullptr, nullptr, SOCK_CLOEXEC);
  if (client < 0)
    return false;
  timeval timeout{0, 200000};
  setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
  char buffer[sizeof(kPresentRequest)] = {};
  size_t received = 0;
  // A stream may deliver the 8 bytes in pieces, for example 3 and then 5.
  while (received < sizeof(kPresentRequest) - 1) {
    const ssize_t n = recv(client, buffer + received, sizeof(kPresentRequest) - 1 - received, 0);
    if (n <= 0)
      break;
    received += static_cast<size_t>(n);
  }
  const bool present = received == sizeof(kPresentRequest) - 1 && std::memcmp(buffer, kPresentRequest, received) == 0;
  if (present)
    send(client, "ok\n", 3, MSG_NOSIGNAL);
  close(client);
  return present;
}

bool SingleInstance::AskFirstToPresent(int timeoutMs) const
{
  sockaddr_un address;
  if (mFolder.empty() || !SocketAddress(SocketPath(), address))
    return false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (true) {
    // A socket whose connect failed is not reused; each attempt makes a new one.
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
      return false;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
      // 1500 ms becomes 1 s and 500000 µs. Once connected, the outcome is final and there is no
      // retry.
      timeval timeout{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
      setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
      const bool sent = send(fd, kPresentRequest, sizeof(kPresentRequest) - 1, MSG_NOSIGNAL) ==
                        static_cast<ssize_t>(sizeof(kPresentRequest) - 1);
      char reply[3] = {};
      const bool answered = sent && recv(fd, reply, sizeof(reply), MSG_WAITALL) == 3 && reply[0] == 'o';
      close(fd);
      return answered;
    }
    close(fd);
    // Tested after the attempt, so even a timeout of 0 tries once.
    if (std::chrono::steady_clock::now() >= deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

} // namespace iplug
