#include "sdk/utils/fork_locks.h"

#include <pthread.h>

namespace NUtils {

// The registrations in order: taken first to last before the fork, let go last to first after it.
// Constant-initialised and trivially destroyed, so usable at any time, during exit too.
struct ForkLocks {
  static std::mutex lock;
  static ForkLock* first;
  static ForkLock* last;

  static void takeAll() {
    lock.lock();
    for (ForkLock* l = first; l; l = l->next) l->lock.lock();
  }
  static void releaseAll() {
    for (ForkLock* l = last; l; l = l->prev) l->lock.unlock();
    lock.unlock();
  }
  static void releaseAllInChild() {
    for (ForkLock* l = last; l; l = l->prev) {
      if (l->inChild) l->inChild(l->context);
      l->lock.unlock();
    }
    lock.unlock();
  }
  static void add(ForkLock& l) {
    std::lock_guard<std::mutex> hold(lock);
    l.prev = last;
    (last ? last->next : first) = &l;
    last = &l;
  }
  static void remove(ForkLock& l) {
    std::lock_guard<std::mutex> hold(lock);
    (l.prev ? l.prev->next : first) = l.next;
    (l.next ? l.next->prev : last) = l.prev;
  }
};

std::mutex ForkLocks::lock;
ForkLock* ForkLocks::first = nullptr;
ForkLock* ForkLocks::last = nullptr;

ForkLock::ForkLock(std::mutex& lock, void (*inChild)(void*), void* context)
    : lock(lock), inChild(inChild), context(context) {
  static const bool installed =
      pthread_atfork(&ForkLocks::takeAll, &ForkLocks::releaseAll, &ForkLocks::releaseAllInChild) == 0;
  (void)installed;
  ForkLocks::add(*this);
}

ForkLock::~ForkLock() { ForkLocks::remove(*this); }

}  // namespace NUtils
