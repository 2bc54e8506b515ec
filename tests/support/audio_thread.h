// AudioThread: a thread of its own that stands for a host's audio thread in the real-time tests.
//
// Run hands it one function at a time, waits until it has run and returns what that function did
// on the audio thread alone (thread_counters.h): the handing over itself is outside the counted
// span, and what other threads do meanwhile (a load on the test's thread, the engine's own worker)
// is never counted. The function must not use the test framework's assertions, which allocate;
// it records its results for the test thread to check afterwards.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/thread_counters.h"

namespace kestrane::testing {

class AudioThread {
public:
  AudioThread();
  ~AudioThread();
  AudioThread(const AudioThread&) = delete;
  AudioThread& operator=(const AudioThread&) = delete;

  // [test thread] Runs f on the audio thread and returns the counts of that run.
  ThreadCounts Run(const std::function<void()>& f);
  std::thread::id Id() const { return mThread.get_id(); }

private:
  void _Loop();

  std::mutex mMutex;
  std::condition_variable mWake;
  const std::function<void()>* mTask = nullptr;
  ThreadCounts mResult;
  bool mDone = false;
  bool mStop = false;
  std::thread mThread;
};

// What a scripted session's audio thread did, summed per named step, in the order the steps first
// ran. [test thread]
class StepCounts {
public:
  void Add(const std::string& step, const ThreadCounts& counts);
  // Prints every step with its counts and expects each to be zero; a failure names the step.
  void ExpectNone() const;

private:
  std::vector<std::pair<std::string, ThreadCounts>> mSteps;
};

} // namespace kestrane::testing
