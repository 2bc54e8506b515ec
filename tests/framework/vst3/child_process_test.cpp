// Helper programs started beside the host: argument vectors reach the program untouched, the
// output and status come back without anyone waiting, and a program still running when its
// owner goes is ended.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "framework/vst3/child_process.h"

namespace {

using vst3::ChildProcess;

// Polls as a timer would, until the child finished (or 20 s passed).
bool PollUntilFinished(ChildProcess& child)
{
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!child.Poll()) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

bool ProcessGone(pid_t pid) { return kill(pid, 0) != 0 && errno == ESRCH; }

TEST(ChildProcess, ArgumentsReachTheProgramAsTheyAreAndItsAnswerComesBack)
{
  std::string error;
  // Text a shell would expand, split or run stays one argument each.
  auto child = ChildProcess::Start({"printf", "[%s]", "a b", "c'd", "$HOME", ";rm -rf x", "*", ""}, error);
  ASSERT_NE(child, nullptr) << error;
  ASSERT_TRUE(PollUntilFinished(*child));
  EXPECT_EQ(child->Output(), "[a b][c'd][$HOME][;rm -rf x][*][]");
  EXPECT_EQ(child->ExitStatus(), 0);
  EXPECT_TRUE(ProcessGone(child->Pid())) << "reaped";

  auto failing = ChildProcess::Start({"sh", "-c", "printf 'no\\n'; exit 3"}, error);
  ASSERT_NE(failing, nullptr) << error;
  ASSERT_TRUE(PollUntilFinished(*failing));
  EXPECT_EQ(failing->Output(), "no\n");
  EXPECT_EQ(failing->ExitStatus(), 3);
}

TEST(ChildProcess, AMissingProgramIsAnErrorNotAChild)
{
  std::string error;
  EXPECT_EQ(ChildProcess::Start({"kestrane-no-such-program-anywhere", "x"}, error), nullptr);
  EXPECT_EQ(error, "No such file or directory");
  EXPECT_EQ(ChildProcess::Start({}, error), nullptr);
}

TEST(ChildProcess, ARunningChildIsEndedByTerminateOrByItsOwnerGoing)
{
  std::string error;
  auto child = ChildProcess::Start({"sleep", "60"}, error);
  ASSERT_NE(child, nullptr) << error;
  EXPECT_FALSE(child->Poll());
  child->Terminate();
  EXPECT_TRUE(child->Finished());
  EXPECT_EQ(child->ExitStatus(), -1) << "ended by a signal";
  EXPECT_TRUE(ProcessGone(child->Pid()));

  // One that ignores SIGTERM is killed.
  auto stubborn = ChildProcess::Start({"sh", "-c", "trap '' TERM; printf ready; while :; do sleep 1; done"}, error);
  ASSERT_NE(stubborn, nullptr) << error;
  while (stubborn->Output().empty()) {
    stubborn->Poll();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  const pid_t pid = stubborn->Pid();
  stubborn.reset();
  EXPECT_TRUE(ProcessGone(pid));
}

TEST(ChildProcess, InheritsNoDescriptorAndNoBlockedSignal)
{
  // A descriptor of the host without close-on-exec, and a signal its thread blocks.
  const int fd = open("/dev/null", O_RDONLY);
  ASSERT_GE(fd, 3);
  sigset_t block;
  sigset_t old;
  sigemptyset(&block);
  sigaddset(&block, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &block, &old);

  std::string error;
  auto child = ChildProcess::Start(
      // ls lists the shell's descriptors from outside (no pipeline: the shell would hold its
      // ends for a moment). The mask is read by the shell itself, with no command started: the
      // shell blocks signals for a moment around each one.
      {"sh", "-c",
       "ls /proc/$$/fd; while read -r line; do case $line in SigBlk*) echo \"$line\";; esac; done < /proc/$$/status"},
      error);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  close(fd);
  ASSERT_NE(child, nullptr) << error;
  ASSERT_TRUE(PollUntilFinished(*child));
  EXPECT_EQ(child->Output(), "0\n1\n2\nSigBlk:\t0000000000000000\n");
}

} // namespace
