/*
 * Shares out loop indices through one atomic counter, which run resets before the workers start
 * claiming from it in threadProc.
 */
#include "sdk/utils/multithreaded_for.h"

namespace NUtils {

void MultiThreadedFor::run(ThreadManager* manager, int n, int threadCount) {
  count = n > 0 ? n : 0;
  next.store(0);
  abort = 0;
  if (count == 0) return;
  if (manager) {
    manager->run(threadCount, this, nullptr, 0);
  } else {
    threadProc(&abort, &progress, 0, 1);
  }
}

void MultiThreadedFor::threadProc(int* abortWord, int* progressCount, int threadIndex, int) {
  for (;;) {
    // Abort is looked at between indices, so a body already running finishes.
    if (abortWord && __atomic_load_n(abortWord, __ATOMIC_ACQUIRE)) return;
    const int i = next.fetch_add(1);
    if (i >= count) return;
    body(i, threadIndex);
    if (progressCount) __atomic_add_fetch(progressCount, 1, __ATOMIC_RELAXED);
  }
}

}  // namespace NUtils
