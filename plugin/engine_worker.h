// EngineWorker: the engine's own background thread. It runs one task every kPeriod, so the work
// that the audio thread may only flag (a new "Slim" size to build, replaced models to free) is
// done within milliseconds even in a host that never runs the plug-in's idle timer, and never on
// the audio thread.
//
// Threads: constructed and destroyed on the thread that owns the engine; the task runs on the
// worker's thread only. A task that throws is caught and retried at the next period.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class EngineWorker {
public:
  // How long a flag raised by the audio thread waits at most before the task sees it.
  static constexpr std::chrono::milliseconds kPeriod{10};

  // Starts the thread; the first run of task follows one period later. [main thread]
  explicit EngineWorker(std::function<void()> task);
  // Stop, if not yet done.
  ~EngineWorker();
  EngineWorker(const EngineWorker&) = delete;
  EngineWorker& operator=(const EngineWorker&) = delete;

  // Lets a running task finish, then ends the thread; the task never runs again. [main thread,
  // not the worker's]
  void Stop();

private:
  void _Loop();

  std::function<void()> mTask;
  std::mutex mMutex;
  std::condition_variable mWake;
  bool mStop = false;
  std::thread mThread;
};
