/*
 * Hands functions from a test thread to one long-lived thread and brings back what each run
 * counted there. Run posts a pointer under mMutex and waits on mWake for mDone; _Loop takes it,
 * unlocks, runs it and posts the difference of two snapshots. Both directions share one condition
 * variable, hence the predicates and notify_all. StepCounts sums such results by step.
 */
#include "tests/support/audio_thread.h"

#include <gtest/gtest.h>
#include <iostream>

namespace kestrane::testing {

AudioThread::AudioThread()
    : mThread([this] { _Loop(); })
{
}

AudioThread::~AudioThread()
{
  {
    std::lock_guard<std::mutex> lock(mMutex);
    mStop = true;
  }
  mWake.notify_all();
  mThread.join();
}

ThreadCounts AudioThread::Run(const std::function<void()>& f)
{
  std::unique_lock<std::mutex> lock(mMutex);
  mTask = &f;
  mDone = false;
  mWake.notify_all();
  mWake.wait(lock, [this] { return mDone; });
  return mResult;
}

void AudioThread::_Loop()
{
  std::unique_lock<std::mutex> lock(mMutex);
  for (;;) {
    mWake.wait(lock, [this] { return mStop || mTask != nullptr; });
    if (mStop)
      return;
    const std::function<void()>* task = mTask;
    // Cleared while the lock is held, so that one posting is not run again when the loop comes
    // round.
    mTask = nullptr;
    lock.unlock();
    const ThreadCounts before = thread_counts();
    (*task)();
    const ThreadCounts after = thread_counts();
    lock.lock();
    mResult = after - before;
    mDone = true;
    mWake.notify_all();
  }
}

void StepCounts::Add(const std::string& step, const ThreadCounts& counts)
{
  for (auto& [name, total] : mSteps) {
    if (name == step) {
      total = total + counts;
      return;
    }
  }
  mSteps.emplace_back(step, counts);
}

void StepCounts::ExpectNone() const
{
  for (const auto& [name, counts] : mSteps) {
    std::cout << "  " << name << ": " << counts << std::endl;
    EXPECT_EQ(counts.Total(), 0u) << name << ": " << counts;
  }
}

} // namespace kestrane::testing
