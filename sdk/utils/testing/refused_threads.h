// Thread creation made to fail, as it fails when the system has no thread to give, once the
// threads allowed have started (-1: no limit), and the threads started counted: the definition of
// pthread_create here takes the place of the C library's for the whole test program. Include it
// in one source file of a program.
#pragma once

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>

inline std::atomic<int> g_threadsAllowed{-1};
inline std::atomic<int> g_refusedThreads{0};
inline std::atomic<int> g_startedThreads{0};
// The threads started here whose start routine has not returned, and the most of them at once
// since g_peakThreads was last set.
inline std::atomic<int> g_runningThreads{0};
inline std::atomic<int> g_peakThreads{0};

struct CountedStart {
  void* (*start)(void*);
  void* arg;
};

inline void* runCounted(void* counted) {
  const CountedStart s = *static_cast<CountedStart*>(counted);
  delete static_cast<CountedStart*>(counted);
  const int now = ++g_runningThreads;
  for (int peak = g_peakThreads.load(); now > peak && !g_peakThreads.compare_exchange_weak(peak, now);) {
  }
  void* result = s.start(s.arg);
  --g_runningThreads;
  return result;
}

extern "C" __attribute__((visibility("default"))) int pthread_create(pthread_t* thread, const pthread_attr_t* attr,
                                                                     void* (*start)(void*), void* arg) {
  using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const Create next = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
  int allowed = g_threadsAllowed.load();
  while (allowed > 0 && !g_threadsAllowed.compare_exchange_weak(allowed, allowed - 1)) {
  }
  if (allowed == 0) {
    g_refusedThreads++;
    return EAGAIN;
  }
  auto* counted = new CountedStart{start, arg};
  const int result = next(thread, attr, runCounted, counted);
  if (result == 0)
    g_startedThreads++;
  else
    delete counted;
  return result;
}
