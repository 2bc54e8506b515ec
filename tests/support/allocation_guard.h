// Test helper that proves a call allocates nothing.
//
// The test binary replaces the global operator new, so every C++ allocation made on the calling
// thread while a guard is active is counted. Outside release builds the project is compiled with
// EIGEN_RUNTIME_NO_MALLOC, and the guard also switches Eigen's own heap use off: Eigen asserts at
// the first allocation, which catches temporaries that bypass operator new.
#pragma once

#include <cstddef>
#include <utility>

namespace kestrane::testing {

// Allocations through operator new on the calling thread since the thread started.
std::size_t thread_allocation_count();

// Counts allocations on the calling thread for its lifetime. [test thread]
class AllocationGuard {
public:
  AllocationGuard();
  ~AllocationGuard();
  AllocationGuard(const AllocationGuard&) = delete;
  AllocationGuard& operator=(const AllocationGuard&) = delete;

  // Allocations made on this thread since construction.
  std::size_t Count() const;

private:
  std::size_t mStart;
  bool mEigenWasAllowed;
};

// Runs f once and returns how many allocations it made on the calling thread.
template <class F> std::size_t count_allocations(F&& f)
{
  AllocationGuard guard;
  std::forward<F>(f)();
  return guard.Count();
}

} // namespace kestrane::testing
