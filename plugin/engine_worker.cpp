#include "plugin/engine_worker.h"

EngineWorker::EngineWorker(std::function<void()> task)
    : mTask(std::move(task))
    , mThread([this] { _Loop(); })
{
}

EngineWorker::~EngineWorker() { Stop(); }

void EngineWorker::Stop()
{
  {
    std::lock_guard<std::mutex> lock(mMutex);
    mStop = true;
  }
  mWake.notify_all();
  if (mThread.joinable())
    mThread.join();
}

void EngineWorker::_Loop()
{
  std::unique_lock<std::mutex> lock(mMutex);
  while (!mWake.wait_for(lock, kPeriod, [this] { return mStop; })) {
    lock.unlock();
    try {
      mTask();
    } catch (...) {
      // The task's own failures are its to report; the worker carries on at the next period.
    }
    lock.lock();
  }
}
