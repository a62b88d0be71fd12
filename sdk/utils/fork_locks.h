// Locks a child forked from this process needs whole: the forking thread takes every registered
// lock before the fork and lets go of it after, in the parent and in the child, so that a child
// never starts with a lock that another thread of the parent held at that moment (nor with what it
// guards half changed). A lock is registered for its lifetime; no code may hold one of them while
// it registers or drops another.
#pragma once

#include <mutex>

namespace NUtils {

void addForkLock(std::mutex& lock);
void removeForkLock(std::mutex& lock);

}  // namespace NUtils
