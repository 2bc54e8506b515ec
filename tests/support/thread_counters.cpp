// The counting runtime of the test binaries: replacements of the global operator new and delete
// and, without a sanitizer, of the C library functions that a real-time thread must not call.
// Each replacement adds one to the calling thread's counter and forwards to the real function, so
// the program behaves as before.
//
//   operator new / delete          -> __libc_malloc / __libc_free (std::malloc under ASan)
//   malloc, calloc, realloc, ...   -> __libc_* (the C library's allocator, exported for this)
//   pthread_mutex_lock,
//   __cxa_throw, write, fwrite,
//   printf, ...                    -> the next definition (dlsym RTLD_NEXT), found at start-up
//   syscall                        -> the same, in C (thread_counters_syscall.c): see there
//
// ThreadSanitizer defines the global operators new and delete itself, so under it nothing is
// replaced (the TSan build runs only the concurrency suites, which count nothing); under
// AddressSanitizer only operator new and delete are, as its runtime owns the rest.
#include "tests/support/thread_counters.h"

#include <cstdlib>
#include <new>
#include <ostream>

#if defined(__SANITIZE_THREAD__)
// GCC announces a sanitizer by a macro and Clang through __has_feature, so both are asked and lead
// to one name.
#define KESTRANE_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KESTRANE_THREAD_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define KESTRANE_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KESTRANE_ADDRESS_SANITIZER 1
#endif
#endif
#if !defined(KESTRANE_THREAD_SANITIZER) && !defined(KESTRANE_ADDRESS_SANITIZER) && defined(__GLIBC__)
// The library replacements need glibc, whose __libc_* allocator entries let them forward without a
// symbol lookup.
#define KESTRANE_COUNT_LIBRARY_CALLS 1
#endif

#ifdef KESTRANE_COUNT_LIBRARY_CALLS
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cxxabi.h>
#include <dlfcn.h>
#include <pthread.h>
#include <sys/uio.h>
#include <unistd.h>

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* p);
}
#endif

namespace {
// Constant-initialised, so reading it from inside malloc never allocates.
thread_local kestrane::testing::ThreadCounts t_counts;
} // namespace

namespace kestrane::testing {

// The values are given by position, so their order must match the fields of ThreadCounts, here and
// in operator+. b is the earlier snapshot of the same thread: 7 locks after and 5 before give 2.
ThreadCounts operator-(const ThreadCounts& a, const ThreadCounts& b)
{
  return {a.news - b.news,   a.deletes - b.deletes, a.mallocs - b.mallocs, a.frees - b.frees,
          a.locks - b.locks, a.throws - b.throws,   a.writes - b.writes};
}

ThreadCounts operator+(const ThreadCounts& a, const ThreadCounts& b)
{
  return {a.news + b.news,   a.deletes + b.deletes, a.mallocs + b.mallocs, a.frees + b.frees,
          a.locks + b.locks, a.throws + b.throws,   a.writes + b.writes};
}

std::ostream& operator<<(std::ostream& out, const ThreadCounts& c)
{
  return out << "new " << c.news << ", delete " << c.deletes << ", malloc " << c.mallocs << ", free " << c.frees
             << ", locks " << c.locks << ", throws " << c.throws << ", writes " << c.writes;
}

// Returns a copy, so a snapshot stays fixed while the thread goes on counting. It covers the
// calling thread alone.
ThreadCounts thread_counts() { return t_counts; }

// Tells a test whether zeros mean anything for mallocs, frees, locks, throws and writes. When it
// returns false nothing here raises those five, though news and deletes still count unless
// ThreadSanitizer is in use.
bool counts_library_calls()
{
#ifdef KESTRANE_COUNT_LIBRARY_CALLS
  return true;
#else
  return false;
#endif
}

} // namespace kestrane::testing

#ifndef KESTRANE_THREAD_SANITIZER
namespace {

// When library calls are counted, this uses the allocator's own entry and not the malloc replaced
// below, so one operator new counts as a new and not also as a malloc. Alignments up to that of
// max_align_t, including the 0 passed for plain new, are met by malloc itself.
void* raw_allocate(std::size_t size, std::size_t alignment)
{
#ifdef KESTRANE_COUNT_LIBRARY_CALLS
  return alignment <= alignof(std::max_align_t) ? __libc_malloc(size) : __libc_memalign(alignment, size);
#else
  void* p = nullptr;
  if (alignment <= alignof(std::max_align_t))
    return std::malloc(size);
  return posix_memalign(&p, alignment, size) == 0 ? p : nullptr;
#endif
}

void raw_free(void* p)
{
#ifdef KESTRANE_COUNT_LIBRARY_CALLS
  __libc_free(p);
#else
  std::free(p);
#endif
}

void* counted_new(std::size_t size, std::size_t alignment)
{
  ++t_counts.news;
  // A request for zero bytes asks for one, because operator new must not return null even then,
  // and malloc(0) may.
  void* p = raw_allocate(size == 0 ? 1 : size, alignment);
  if (p == nullptr)
    throw std::bad_alloc();
  return p;
}

void counted_delete(void* p) noexcept
{
  // Deleting null releases nothing, so counting it would make deletes exceed the blocks actually
  // given back.
  if (p == nullptr)
    return;
  ++t_counts.deletes;
  raw_free(p);
}

} // namespace

void* operator new(std::size_t size) { return counted_new(size, 0); }
void* operator new[](std::size_t size) { return counted_new(size, 0); }
void* operator new(std::size_t size, std::align_val_t a) { return counted_new(size, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t size, std::align_val_t a) { return counted_new(size, static_cast<std::size_t>(a)); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
  // The exception is caught here because letting it leave a noexcept function would end the
  // program. The attempt stays counted in news, and where library calls are counted the throw is
  // too.
  try {
    return counted_new(size, 0);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
  try {
    return counted_new(size, 0);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* p) noexcept { counted_delete(p); }
void operator delete[](void* p) noexcept { counted_delete(p); }
// The sizes and alignments given to these forms go unused: free needs the pointer alone, for
// aligned blocks as well.
void operator delete(void* p, std::size_t) noexcept { counted_delete(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_delete(p); }
void operator delete(void* p, std::align_val_t) noexcept { counted_delete(p); }
void operator delete[](void* p, std::align_val_t) noexcept { counted_delete(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { counted_delete(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { counted_delete(p); }
#endif

#ifdef KESTRANE_COUNT_LIBRARY_CALLS
namespace {

// The next definitions of the forwarded functions, found once at start-up (before any thread of
// the test exists) and again lazily should a function be called before that.
template <class F> F next_definition(std::atomic<F>& slot, const char* name)
{
  // Two threads may both find the slot empty and look the name up; they store the same address, so
  // no lock is needed. The allocator replacements do not come this way, so an allocation inside
  // dlsym cannot lead back into the lookup.
  F f = slot.load(std::memory_order_acquire);
  if (f == nullptr) {
    f = reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
    slot.store(f, std::memory_order_release);
  }
  return f;
}

using MutexLockFn = int (*)(pthread_mutex_t*);
using MutexTimedLockFn = int (*)(pthread_mutex_t*, const struct timespec*);
using ThrowFn = void (*)(void*, std::type_info*, void (*)(void*));
using WriteFn = ssize_t (*)(int, const void*, size_t);
using WritevFn = ssize_t (*)(int, const struct iovec*, int);
using FwriteFn = size_t (*)(const void*, size_t, size_t, FILE*);
using FputsFn = int (*)(const char*, FILE*);
using FputcFn = int (*)(int, FILE*);
using PutsFn = int (*)(const char*);
using PutcharFn = int (*)(int);
using VfprintfFn = int (*)(FILE*, const char*, va_list);
using VprintfFn = int (*)(const char*, va_list);

std::atomic<MutexLockFn> g_mutex_lock{nullptr};
std::atomic<MutexTimedLockFn> g_mutex_timedlock{nullptr};
std::atomic<ThrowFn> g_throw{nullptr};
std::atomic<WriteFn> g_write{nullptr};
std::atomic<WritevFn> g_writev{nullptr};
std::atomic<FwriteFn> g_fwrite{nullptr};
std::atomic<FputsFn> g_fputs{nullptr};
std::atomic<FputcFn> g_fputc{nullptr};
std::atomic<FputcFn> g_putc{nullptr};
std::atomic<PutsFn> g_puts{nullptr};
std::atomic<PutcharFn> g_putchar{nullptr};
std::atomic<VfprintfFn> g_vfprintf{nullptr};
std::atomic<VprintfFn> g_vprintf{nullptr};

// Priority 101 is the first one open to programs, so this runs ahead of ordinary static
// constructors. Finding the functions early keeps the lookup, which may allocate, out of counted
// spans. Each name must be the one its replacement passes, as the first lookup to succeed fills
// the slot for good.
__attribute__((constructor(101))) void find_next_definitions()
{
  next_definition(g_mutex_lock, "pthread_mutex_lock");
  next_definition(g_mutex_timedlock, "pthread_mutex_timedlock");
  next_definition(g_throw, "__cxa_throw");
  next_definition(g_write, "write");
  next_definition(g_writev, "writev");
  next_definition(g_fwrite, "fwrite");
  next_definition(g_fputs, "fputs");
  next_definition(g_fputc, "fputc");
  next_definition(g_putc, "putc");
  next_definition(g_puts, "puts");
  next_definition(g_putchar, "putchar");
  next_definition(g_vfprintf, "vfprintf");
  next_definition(g_vprintf, "vprintf");
}

} // namespace

extern "C" {

void* malloc(size_t size) noexcept
{
  ++t_counts.mallocs;
  return __libc_malloc(size);
}

void* calloc(size_t count, size_t size) noexcept
{
  ++t_counts.mallocs;
  return __libc_calloc(count, size);
}

void* realloc(void* p, size_t size) noexcept
{
  ++t_counts.mallocs;
  // A realloc counts as a new block plus the release of the old one, even if the block grows in
  // place: realloc(nullptr, 64) adds 1 malloc and no free, realloc(p, 128) adds 1 of each.
  if (p != nullptr)
    ++t_counts.frees;
  return __libc_realloc(p, size);
}

void free(void* p) noexcept
{
  if (p != nullptr)
    ++t_counts.frees;
  __libc_free(p);
}

int posix_memalign(void** out, size_t alignment, size_t size) noexcept
{
  ++t_counts.mallocs;
  // The alignment must be a multiple of the pointer size and a power of two. With 8-byte pointers
  // 24 passes the first test, but 24 & 23 is 16, so EINVAL is returned and *out is left as it was.
  if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0)
    return EINVAL;
  void* p = __libc_memalign(alignment, size);
  if (p == nullptr)
    return ENOMEM;
  *out = p;
  return 0;
}

void* aligned_alloc(size_t alignment, size_t size) noexcept
{
  ++t_counts.mallocs;
  return __libc_memalign(alignment, size);
}

void* memalign(size_t alignment, size_t size) noexcept
{
  ++t_counts.mallocs;
  return __libc_memalign(alignment, size);
}

// [thread_counters_syscall.c] A futex wait went through syscall.
void kestrane_count_futex_wait() noexcept { ++t_counts.locks; }

int pthread_mutex_lock(pthread_mutex_t* mutex) noexcept
{
  // Counts the attempt before forwarding, so a lock that is free, one that blocks and one that
  // fails count alike.
  ++t_counts.locks;
  return next_definition(g_mutex_lock, "pthread_mutex_lock")(mutex);
}

int pthread_mutex_timedlock(pthread_mutex_t* mutex, const struct timespec* until) noexcept
{
  ++t_counts.locks;
  return next_definition(g_mutex_timedlock, "pthread_mutex_timedlock")(mutex, until);
}

// Not declared noexcept, unlike the allocator functions: write is a cancellation point, and
// cancelling a thread blocked in it unwinds through this frame, which noexcept would turn into
// std::terminate. The count is raised first, so that a cancelled call is in it.
ssize_t write(int fd, const void* data, size_t size)
{
  ++t_counts.writes;
  return next_definition(g_write, "write")(fd, data, size);
}

ssize_t writev(int fd, const struct iovec* parts, int count)
{
  ++t_counts.writes;
  return next_definition(g_writev, "writev")(fd, parts, count);
}

size_t fwrite(const void* data, size_t size, size_t count, FILE* stream)
{
  ++t_counts.writes;
  return next_definition(g_fwrite, "fwrite")(data, size, count, stream);
}

int fputs(const char* text, FILE* stream)
{
  ++t_counts.writes;
  return next_definition(g_fputs, "fputs")(text, stream);
}

int fputc(int c, FILE* stream)
{
  ++t_counts.writes;
  return next_definition(g_fputc, "fputc")(c, stream);
}

int putc(int c, FILE* stream)
{
  ++t_counts.writes;
  return next_definition(g_putc, "putc")(c, stream);
}

int puts(const char* text)
{
  ++t_counts.writes;
  return next_definition(g_puts, "puts")(text);
}

int putchar(int c)
{
  ++t_counts.writes;
  return next_definition(g_putchar, "putchar")(c);
}

int vfprintf(FILE* stream, const char* format, va_list args)
{
  ++t_counts.writes;
  return next_definition(g_vfprintf, "vfprintf")(stream, format, args);
}

int vprintf(const char* format, va_list args)
{
  ++t_counts.writes;
  return next_definition(g_vprintf, "vprintf")(format, args);
}

int fprintf(FILE* stream, const char* format, ...)
{
  ++t_counts.writes;
  va_list args;
  va_start(args, format);
  // Variadic arguments cannot be passed on as they are, so they travel as a va_list. This calls
  // the library's vfprintf and not the replacement above, which would count the same output twice.
  const int result = next_definition(g_vfprintf, "vfprintf")(stream, format, args);
  va_end(args);
  return result;
}

int printf(const char* format, ...)
{
  ++t_counts.writes;
  va_list args;
  va_start(args, format);
  const int result = next_definition(g_vprintf, "vprintf")(format, args);
  va_end(args);
  return result;
}

} // extern "C"

namespace __cxxabiv1 {
extern "C" void __cxa_throw(void* object, std::type_info* type, void (*destroy)(void*))
{
  // Counted first, since the real function unwinds and does not return. A bare "throw;" goes
  // through __cxa_rethrow and so is not counted again.
  ++t_counts.throws;
  next_definition(g_throw, "__cxa_throw")(object, type, destroy);
  // The pointer type used for the call does not say that the function never returns; this tells
  // the compiler so.
  __builtin_unreachable();
}
} // namespace __cxxabiv1
#endif
