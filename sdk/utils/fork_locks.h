// Locks a child forked from this process needs whole: the forking thread takes every registered
// lock before the fork and lets go of it after, in the parent and in the child, so that a child
// never starts with a lock that another thread of the parent held at that moment (nor with what it
// guards half changed). No code may hold one of them while it registers or drops another.
#pragma once

#include <mutex>

namespace NUtils {

// Registers `lock` for the registration's lifetime. The registrations link into a list of their
// own, so the registry takes no memory of the heap: a library that is unloaded leaves nothing
// behind, and the registry needs no destruction at exit. `inChild`, when given, runs in the child
// with `lock` still held, before it is let go: there it sets right what the lock guards and the
// parent's other threads left behind them (their waits, their holds).
class ForkLock {
 public:
  explicit ForkLock(std::mutex& lock, void (*inChild)(void*) = nullptr, void* context = nullptr);
  ~ForkLock();
  ForkLock(const ForkLock&) = delete;
  ForkLock& operator=(const ForkLock&) = delete;

 private:
  friend struct ForkLocks;
  std::mutex& lock;
  void (*inChild)(void*);
  void* context;
  ForkLock* prev = nullptr;
  ForkLock* next = nullptr;
};

}  // namespace NUtils
