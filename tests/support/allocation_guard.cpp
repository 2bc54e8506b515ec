/*
 * Counts allocations as the difference between two readings of a per-thread counter. With
 * EIGEN_RUNTIME_NO_MALLOC defined, Eigen's heap use is barred in between, and the previous setting
 * is restored afterwards, so guards can nest.
 */
#include "tests/support/allocation_guard.h"

#include <Eigen/Core>

#include "tests/support/thread_counters.h"

namespace kestrane::testing {

std::size_t thread_allocation_count() { return thread_counts().news; }

AllocationGuard::AllocationGuard()
    : mStart(thread_allocation_count())
    , mEigenWasAllowed(true)
{
#ifdef EIGEN_RUNTIME_NO_MALLOC
  mEigenWasAllowed = Eigen::internal::is_malloc_allowed();
  Eigen::internal::set_is_malloc_allowed(false);
#endif
}

AllocationGuard::~AllocationGuard()
{
#ifdef EIGEN_RUNTIME_NO_MALLOC
  Eigen::internal::set_is_malloc_allowed(mEigenWasAllowed);
#endif
}

std::size_t AllocationGuard::Count() const { return thread_allocation_count() - mStart; }

} // namespace kestrane::testing
