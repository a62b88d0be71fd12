// Thread creation made to fail, as it fails when the system has no thread to give, once the
// threads allowed have started (-1: no limit): the definition of pthread_create here takes the
// place of the C library's for the whole test program. Include it in one source file of a program.
#pragma once

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>

inline std::atomic<int> g_threadsAllowed{-1};
inline std::atomic<int> g_refusedThreads{0};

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
  return next(thread, attr, start, arg);
}
