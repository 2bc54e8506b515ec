/*
 * Holds the one mutex, whose first-use construction C++ makes thread-safe.
 */
#include "framework/plugin/creation_lock.h"

namespace iplug {

std::mutex& CreationLock()
{
  static std::mutex lock;
  return lock;
}

} // namespace iplug
