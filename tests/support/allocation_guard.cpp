#include "tests/support/allocation_guard.h"

#include <Eigen/Core>
#include <cstdlib>
#include <new>

// ThreadSanitizer's runtime defines the global operators new and delete itself, strongly, so a
// second definition does not link; under it nothing is counted (the TSan build runs only the
// concurrency suites, which do not count allocations).
#if defined(__SANITIZE_THREAD__)
#define KESTRANE_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KESTRANE_THREAD_SANITIZER 1
#endif
#endif

namespace {
thread_local std::size_t t_allocations = 0;
} // namespace

#ifndef KESTRANE_THREAD_SANITIZER
namespace {

void* counted_allocate(std::size_t size, std::size_t alignment)
{
  ++t_allocations;
  if (size == 0)
    size = 1;
  void* p = nullptr;
  if (alignment <= alignof(std::max_align_t))
    p = std::malloc(size);
  else if (posix_memalign(&p, alignment, size) != 0)
    p = nullptr;
  if (p == nullptr)
    throw std::bad_alloc();
  return p;
}
} // namespace

void* operator new(std::size_t size) { return counted_allocate(size, 0); }
void* operator new[](std::size_t size) { return counted_allocate(size, 0); }
void* operator new(std::size_t size, std::align_val_t a) { return counted_allocate(size, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t size, std::align_val_t a)
{
  return counted_allocate(size, static_cast<std::size_t>(a));
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
  try {
    return counted_allocate(size, 0);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
  try {
    return counted_allocate(size, 0);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
#endif

namespace kestrane::testing {

std::size_t thread_allocation_count() { return t_allocations; }

AllocationGuard::AllocationGuard()
    : mStart(t_allocations)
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

std::size_t AllocationGuard::Count() const { return t_allocations - mStart; }

} // namespace kestrane::testing
