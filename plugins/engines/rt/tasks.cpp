/*
 * Drives the tasks of one thread depth first through a single recursive template, instantiated for
 * an atomic flag and for a plain word read atomically. What a round appends to the top levels is
 * processed, and then popped, by the depth below before the next round starts.
 */
#include "plugins/engines/rt/tasks.h"

namespace NUtils {

namespace {
bool aborted(const std::atomic<int>* abortFlag) {
  return abortFlag && abortFlag->load(std::memory_order_relaxed) != 0;
}
bool aborted(int* abortWord) { return abortWord && std::atomic_ref<int>(*abortWord).load(std::memory_order_relaxed) != 0; }

template <class Flag>
void runDepth(TaskList& tasks, Flag abortFlag, int depth) {
  for (Task* task : tasks) task->pushLevel();
  int first = 1;
  while (!aborted(abortFlag) && tasks.count() > 0) {
    for (Task* task : tasks) {
      if (!task->isLevelDone()) task->runLevel(first);
    }
    bool allDone = true;
    for (Task* task : tasks) {
      if (!task->isLevelDone()) {
        allDone = false;
        break;
      }
    }
    if (allDone) break;
    runDepth(tasks, abortFlag, depth + 1);
    first = 0;
  }
  // An abort seen deeper down also ends here, so no outer depth pops either.
  if (aborted(abortFlag)) return;
  for (Task* task : tasks) task->popLevel();
}
}  // namespace

void runTaskPipeline(TaskList& tasks, const std::atomic<int>* abortFlag, int depth) {
  runDepth(tasks, abortFlag, depth);
}

void runTaskPipelineOnWord(TaskList& tasks, int* abortWord, int depth) { runDepth(tasks, abortWord, depth); }

}  // namespace NUtils
