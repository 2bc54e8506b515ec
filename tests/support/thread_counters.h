// Per-thread counters of the calls that a real-time thread must never make, kept by the counting
// runtime of the test binaries (thread_counters.cpp): the global operator new and delete, and,
// in builds without a sanitizer, the C library's allocator, blocking mutex locks and futex waits,
// C++ throws and writes to streams and file descriptors.
//
// The runtime replaces those functions in the test executable. A test executable that exports its
// symbols (test_vst3) also serves a module it loads with dlopen, so the module's calls count too.
// Every counter belongs to the thread that made the call; reading them allocates nothing.
#pragma once

#include <cstddef>
#include <iosfwd>

namespace kestrane::testing {

struct ThreadCounts {
  std::size_t news = 0;    // operator new, every form
  std::size_t deletes = 0; // operator delete of a non-null pointer
  std::size_t mallocs = 0; // malloc, calloc, realloc, posix_memalign, aligned_alloc, memalign
  std::size_t frees = 0;   // free of a non-null pointer, and realloc of one
  std::size_t locks = 0;   // pthread_mutex_lock, pthread_mutex_timedlock, futex waits (not try-locks)
  std::size_t throws = 0;  // __cxa_throw
  std::size_t writes = 0;  // write, writev, fwrite, fputs, fputc, putc, puts and the printf family

  std::size_t Total() const { return news + deletes + mallocs + frees + locks + throws + writes; }
  bool operator==(const ThreadCounts&) const = default;
};

ThreadCounts operator-(const ThreadCounts& after, const ThreadCounts& before);
ThreadCounts operator+(const ThreadCounts& a, const ThreadCounts& b);
std::ostream& operator<<(std::ostream& out, const ThreadCounts& counts);

// The calling thread's counts since it started. [any thread] Allocates nothing.
ThreadCounts thread_counts();

// False in sanitizer builds, whose runtimes own the allocator, the locks and the throw machinery:
// there only operator new and delete are counted.
bool counts_library_calls();

} // namespace kestrane::testing
