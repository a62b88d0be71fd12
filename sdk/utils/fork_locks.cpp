#include "sdk/utils/fork_locks.h"

#include <pthread.h>

#include <algorithm>
#include <vector>

namespace NUtils {

namespace {

// Outlive every lock: a static object destroyed at exit would be used by a later fork or removal.
struct ForkLocks {
  std::mutex lock;
  std::vector<std::mutex*> locks;
};

ForkLocks& forkLocks() {
  static auto* locks = new ForkLocks;
  return *locks;
}

// In registration order before the fork, in the opposite order after it.
void takeAll() {
  ForkLocks& all = forkLocks();
  all.lock.lock();
  for (std::mutex* m : all.locks) m->lock();
}

void releaseAll() {
  ForkLocks& all = forkLocks();
  for (auto it = all.locks.rbegin(); it != all.locks.rend(); ++it) (*it)->unlock();
  all.lock.unlock();
}

}  // namespace

void addForkLock(std::mutex& lock) {
  static const bool installed = pthread_atfork(&takeAll, &releaseAll, &releaseAll) == 0;
  (void)installed;
  ForkLocks& all = forkLocks();
  std::lock_guard<std::mutex> hold(all.lock);
  all.locks.push_back(&lock);
}

void removeForkLock(std::mutex& lock) {
  ForkLocks& all = forkLocks();
  std::lock_guard<std::mutex> hold(all.lock);
  all.locks.erase(std::remove(all.locks.begin(), all.locks.end(), &lock), all.locks.end());
}

}  // namespace NUtils
