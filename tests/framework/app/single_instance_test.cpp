// The single-instance lock between real processes: the second start finds it taken in one
// step and asks the first to present its window; the lock goes with its holder.
#include "framework/app/single_instance.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/framework/app/app_fakes.h"

using app_test::RuntimeHome;
using iplug::SingleInstance;

namespace {

// Runs body in a child process; returns its exit code (or 128 + signal).
template <class F> int InChild(F body)
{
  const pid_t pid = fork();
  if (pid == 0)
    _exit(body());
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

enum ChildCode { kGotLock = 10, kOtherRunning = 11, kAsked = 12, kNotAnswered = 13, kUnavailable = 14 };

int SecondStartWaiting(int timeoutMs)
{
  SingleInstance second("Kestrane");
  switch (second.Acquire()) {
  case SingleInstance::Result::kFirst:
    return kGotLock;
  case SingleInstance::Result::kUnavailable:
    return kUnavailable;
  case SingleInstance::Result::kOtherRunning:
    return second.AskFirstToPresent(timeoutMs) ? kAsked : kNotAnswered;
  }
  return 1;
}

int SecondStart() { return SecondStartWaiting(3000); }

} // namespace

TEST(SingleInstance, ASecondProcessFindsTheLockAndAsksTheFirstToPresent)
{
  RuntimeHome runtime;
  SingleInstance first("Kestrane");
  ASSERT_EQ(first.Acquire(), SingleInstance::Result::kFirst);
  EXPECT_EQ(first.LockPath(), runtime.Path() / "Kestrane.lock");
  ASSERT_TRUE(first.Listen());

  // The child's request arrives while the parent waits in AcceptRequest, as the main loop would.
  const pid_t pid = fork();
  if (pid == 0)
    _exit(SecondStart());
  pollfd watch{first.ListenFd(), POLLIN, 0};
  ASSERT_EQ(poll(&watch, 1, 5000), 1);
  EXPECT_TRUE(first.AcceptRequest());
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), kAsked);

  // A connection that says something else (or nothing) asks for nothing.
  const pid_t stranger = fork();
  if (stranger == 0) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, first.SocketPath().c_str());
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    (void)!write(fd, "quit!!!\n", 8);
    close(fd);
    _exit(0);
  }
  ASSERT_EQ(poll(&watch, 1, 5000), 1);
  EXPECT_FALSE(first.AcceptRequest());
  waitpid(stranger, &status, 0);
}

TEST(SingleInstance, TheLockGoesWithItsHolder)
{
  RuntimeHome runtime;
  {
    SingleInstance first("Kestrane");
    ASSERT_EQ(first.Acquire(), SingleInstance::Result::kFirst);
    ASSERT_TRUE(first.Listen());
    EXPECT_TRUE(std::filesystem::exists(first.SocketPath()));
  }
  // Released: the next start wins, and the first's socket is gone.
  EXPECT_FALSE(std::filesystem::exists(runtime.Path() / "Kestrane.sock"));
  EXPECT_EQ(InChild(SecondStart), kGotLock);

  // A holder that dies without cleaning up leaves its socket file, but not the lock; the next
  // winner replaces the stale socket.
  EXPECT_EQ(InChild([] {
              SingleInstance crashed("Kestrane");
              if (crashed.Acquire() != SingleInstance::Result::kFirst || !crashed.Listen())
                return 1;
              _exit(0);
            }),
            0);
  EXPECT_TRUE(std::filesystem::exists(runtime.Path() / "Kestrane.sock"));
  SingleInstance next("Kestrane");
  ASSERT_EQ(next.Acquire(), SingleInstance::Result::kFirst);
  EXPECT_TRUE(next.Listen());
  // A second start while this one holds the lock but nobody answers: it gives up, and the
  // program still exits without a window.
  EXPECT_EQ(InChild([] { return SecondStartWaiting(300); }), kNotAnswered);
}

TEST(SingleInstance, TwoStartsAtOnceGiveOneWinner)
{
  RuntimeHome runtime;
  // Both children take the lock in one step, hold it for a moment and report; exactly one wins.
  int pipes[2];
  ASSERT_EQ(pipe(pipes), 0);
  std::vector<pid_t> children;
  for (int i = 0; i < 6; ++i) {
    const pid_t pid = fork();
    if (pid == 0) {
      char go;
      (void)!read(pipes[0], &go, 1);
      SingleInstance instance("Kestrane");
      const bool won = instance.Acquire() == SingleInstance::Result::kFirst;
      usleep(300000);
      _exit(won ? kGotLock : kOtherRunning);
    }
    children.push_back(pid);
  }
  (void)!write(pipes[1], "gogogo", 6);
  int winners = 0;
  for (const pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    winners += WEXITSTATUS(status) == kGotLock ? 1 : 0;
  }
  close(pipes[0]);
  close(pipes[1]);
  EXPECT_EQ(winners, 1);
}

TEST(SingleInstance, AShareableRuntimeFolderIsNotUsed)
{
  RuntimeHome runtime;
  chmod(runtime.Path().c_str(), 0777);
  const std::filesystem::path folder = SingleInstance::RuntimeFolder("kestrane-test");
  EXPECT_NE(folder, runtime.Path());
  EXPECT_EQ(folder, std::filesystem::path("/tmp/kestrane-test-" + std::to_string(getuid())));
  struct stat info {};
  ASSERT_EQ(stat(folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  std::filesystem::remove(folder);
}
