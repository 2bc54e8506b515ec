// The counting runtime's replacement of syscall, kept in C. libstdc++ waits on atomics
// (std::atomic::wait, the lock bit of std::atomic<std::shared_ptr>) and libjack waits for its
// cycles with futex calls through syscall, and libjack ends a client's threads with an
// asynchronous cancellation while they wait there. The cancellation unwinds the thread through
// this frame: glibc declares syscall noexcept for C++, and a C++ definition would therefore end
// the program (std::terminate) instead. A C frame with unwind tables (-fexceptions) lets the
// unwinding pass, as glibc's own does.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <linux/futex.h>
#include <stdarg.h>
#include <stddef.h>
#include <sys/syscall.h>

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
#define KESTRANE_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
#define KESTRANE_SANITIZER 1
#endif
#endif

#if !defined(KESTRANE_SANITIZER) && defined(__GLIBC__)

// thread_counters.cpp: adds one to the calling thread's lock count.
void kestrane_count_futex_wait(void);

typedef long (*SyscallFn)(long, ...);

static SyscallFn g_syscall;

static SyscallFn next_syscall(void)
{
  SyscallFn f = __atomic_load_n(&g_syscall, __ATOMIC_ACQUIRE);
  if (f == NULL) {
    f = (SyscallFn)dlsym(RTLD_NEXT, "syscall");
    __atomic_store_n(&g_syscall, f, __ATOMIC_RELEASE);
  }
  return f;
}

// Found before any thread of the test exists, like the other forwarded functions.
__attribute__((constructor(101))) static void find_next_syscall(void) { next_syscall(); }

static int futex_wait(long op)
{
  switch (op & FUTEX_CMD_MASK) {
  case FUTEX_WAIT:
  case FUTEX_WAIT_BITSET:
  case FUTEX_LOCK_PI:
  case FUTEX_WAIT_REQUEUE_PI:
    return 1;
  default:
    return 0;
  }
}

// Six arguments are always passed on: the kernel ignores the ones a call does not use.
long syscall(long number, ...)
{
  va_list args;
  va_start(args, number);
  long a[6];
  for (int i = 0; i < 6; ++i)
    a[i] = va_arg(args, long);
  va_end(args);
  if (number == SYS_futex && futex_wait(a[1]))
    kestrane_count_futex_wait();
  return next_syscall()(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}

#endif
