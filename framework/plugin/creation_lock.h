// The process-wide creation lock: every plug-in object of the process is constructed under it,
// so constructors that touch process-wide state (the fast-tanh switch, the resampler's kernel
// tables) never run at the same time [any thread].
#pragma once

#include <memory>
#include <mutex>
#include <utility>

namespace iplug {

// Created on first use, destroyed at process exit.
std::mutex& CreationLock();

// Constructs one T under the creation lock. An exception from the constructor leaves through
// the lock's scope guard, so the lock is always released.
template <class T, class... Args> std::unique_ptr<T> MakePlug(Args&&... args)
{
  std::lock_guard<std::mutex> lock(CreationLock());
  return std::make_unique<T>(std::forward<Args>(args)...);
}

} // namespace iplug
