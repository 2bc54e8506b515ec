// The counting runtime as the libraries of a test program meet it: a thread cancelled while it
// waits inside a counted call (libjack cancels its own threads in a futex wait when a client
// closes) unwinds through the replacement and ends as cancelled, and the call was counted.
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/futex.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

#include "tests/support/thread_counters.h"

using kestrane::testing::thread_counts;

namespace {

// What the cancelled thread reports from its cleanup handler, which only a forced unwind through
// every frame below it reaches.
struct Report {
  std::atomic<bool> waiting{false};
  std::atomic<bool> cleanedUp{false};
  std::atomic<std::size_t> countedLocks{0};
  std::atomic<std::size_t> countedWrites{0};
  std::size_t locksBefore = 0;
  std::size_t writesBefore = 0;
};

void Cleanup(void* data)
{
  auto* report = static_cast<Report*>(data);
  report->countedLocks = thread_counts().locks - report->locksBefore;
  report->countedWrites = thread_counts().writes - report->writesBefore;
  report->cleanedUp = true;
}

// The wait itself, in a frame with nothing to clean up, as libjack waits: glibc declares syscall
// noexcept, so a C++ frame with cleanups around the call would itself refuse the unwinding.
void WaitForever(std::atomic<bool>& waiting)
{
  static int word = 0;
  waiting = true;
  for (;;)
    syscall(SYS_futex, &word, FUTEX_WAIT_PRIVATE, 0, nullptr, nullptr, 0);
}

// Waits forever on a futex through syscall, cancellable at any instruction, as libjack's
// threads wait for their next cycle.
void* WaitOnFutex(void* data)
{
  auto* report = static_cast<Report*>(data);
  pthread_setcanceltype(PTHREAD_CANCEL_ASYNCHRONOUS, nullptr);
  pthread_cleanup_push(&Cleanup, report);
  report->locksBefore = thread_counts().locks;
  // Called through a pointer the compiler cannot see through (libjack's threads reach their
  // wait through virtual calls), or it would take the wait for one that never unwinds.
  void (*volatile wait)(std::atomic<bool>&) = &WaitForever;
  wait(report->waiting);
  pthread_cleanup_pop(0);
  return nullptr;
}

// Blocks in write on a full pipe, a cancellation point of deferred cancellation.
void* WriteToFullPipe(void* data)
{
  auto* report = static_cast<Report*>(data);
  int fds[2];
  if (pipe(fds) != 0)
    return nullptr;
  const int flags = fcntl(fds[1], F_GETFL);
  fcntl(fds[1], F_SETFL, flags | O_NONBLOCK);
  static const char block[4096] = {};
  while (write(fds[1], block, sizeof block) > 0) {
  }
  fcntl(fds[1], F_SETFL, flags);
  pthread_cleanup_push(&Cleanup, report);
  report->writesBefore = thread_counts().writes;
  report->waiting = true;
  for (;;)
    write(fds[1], block, sizeof block);
  pthread_cleanup_pop(0);
  return nullptr;
}

// Cancels a thread running body once it waits; exits 0 when it ended as cancelled after its
// cleanup ran and counted the call it waited in.
[[noreturn]] void CancelWhileWaiting(void* (*body)(void*), bool countsWrites)
{
  Report report;
  pthread_t thread;
  if (pthread_create(&thread, nullptr, body, &report) != 0)
    std::_Exit(2);
  while (!report.waiting)
    std::this_thread::yield();
  // Long enough for the call to have begun waiting in the kernel.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  pthread_cancel(thread);
  void* result = nullptr;
  pthread_join(thread, &result);
  if (result != PTHREAD_CANCELED || !report.cleanedUp)
    std::_Exit(3);
  if (kestrane::testing::counts_library_calls() && (countsWrites ? report.countedWrites : report.countedLocks) < 1)
    std::_Exit(4);
  std::_Exit(0);
}

} // namespace

TEST(ThreadCounters, ACancelledThreadUnwindsThroughACountedCall)
{
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* name;
    void* (*body)(void*);
    bool countsWrites;
  };
  const Case cases[] = {
      {"asynchronous cancellation in a futex wait through syscall", &WaitOnFutex, false},
      {"deferred cancellation in a blocked write", &WriteToFullPipe, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 3: not cancelled or no cleanup; 4: the call was not counted; a signal: the runtime ended
    // the program (std::terminate).
    EXPECT_EXIT(CancelWhileWaiting(c.body, c.countsWrites), testing::ExitedWithCode(0), "");
  }
}
