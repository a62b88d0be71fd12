/*
 * Keeps the core's table of distributed tasks and passes each work request or result to the task
 * its handle names, or to the installed route when the handle was registered with null.
 * Registering, unregistering and changing the route hold the table exclusively. Requests and
 * results hold it shared for the whole call, so several threads can be inside one task at once.
 * The table never shrinks, so a handle is not given to a second task.
 */
#include "core/distributed_task.h"

#include <mutex>
#include <shared_mutex>
#include <vector>

#include "sdk/interfaces/context.h"

namespace NUtils {

// The tasks of a core by handle - 1; a released handle keeps its place, empty. Calls into a task
// hold the table shared, so a task is released only once no call into it runs.
class DistributedTaskTable {
 public:
  std::shared_mutex lock;
  std::vector<DRTask*> tasks;
  // Tells a registered null task from a released one, as both are null in `tasks`; the two vectors
  // grow together.
  std::vector<bool> used;
  DistributedTaskRoute* route = nullptr;

  // A registered null task's handle: a render server's, routed to its client.
  bool routed(int handle) const {
    // With null registered third, handle 3 is routed while a route is set; unregistering it clears
    // used[2] and ends that.
    return route && handle >= 1 && size_t(handle) <= tasks.size() && used[size_t(handle) - 1] &&
           !tasks[size_t(handle) - 1];
  }

  DRTask* find(int handle) const {
    return handle >= 1 && size_t(handle) <= tasks.size() ? tasks[size_t(handle) - 1] : nullptr;
  }
};

NyraCore::NyraCore() : taskTable(new DistributedTaskTable) {}

NyraCore::~NyraCore() {
  releaseDistributedTasks();
  delete taskTable;
}

int NyraCore::registerDistributedTask(DRTask* task) {
  std::unique_lock<std::shared_mutex> hold(taskTable->lock);
  if (task) {
    task->queryHost(this);
    // Both calls run under the exclusive lock, so neither may call back into the functions here
    // that lock the table.
    task->enable(nullptr);
    // A task still in the table is enabled again but keeps its handle; null takes a new place each
    // time.
    for (size_t i = 0; i < taskTable->tasks.size(); i++)
      if (taskTable->tasks[i] == task) return int(i) + 1;
  }
  taskTable->tasks.push_back(task);
  taskTable->used.push_back(true);
  return int(taskTable->tasks.size());
}

void NyraCore::unregisterDistributedTask(int handle) {
  DRTask* task = nullptr;
  {
    std::unique_lock<std::shared_mutex> hold(taskTable->lock);
    if (handle < 1 || size_t(handle) > taskTable->tasks.size() || !taskTable->used[size_t(handle) - 1]) return;
    task = taskTable->tasks[size_t(handle) - 1];
    taskTable->tasks[size_t(handle) - 1] = nullptr;
    taskTable->used[size_t(handle) - 1] = false;
  }
  // Called with the lock dropped and the place already emptied: no new call can find the task, and
  // release() may use the core.
  if (task) task->release(nullptr);
}

void NyraCore::releaseDistributedTasks() {
  size_t n;
  {
    std::shared_lock<std::shared_mutex> hold(taskTable->lock);
    // Only the count is taken under the lock, because unregisterDistributedTask needs it
    // exclusively.
    n = taskTable->tasks.size();
  }
  for (size_t i = 0; i < n; i++) unregisterDistributedTask(int(i) + 1);
}

int NyraCore::getRenderData(uint64_t* requester, int handle, int sceneChangeIndex, int, int frameVersion,
                            void** block, int* length, int) {
  // Cleared before any early return, so a caller that gets kTaskNone sees no stale block.
  if (block) *block = nullptr;
  if (length) *length = 0;
  std::shared_lock<std::shared_mutex> hold(taskTable->lock);
  DRTask* task = taskTable->find(handle);
  if (!block || !length) return kTaskNone;
  uint64_t anyone = 0;
  if (!task && taskTable->routed(handle))
    return taskTable->route->getRenderData(requester ? requester : &anyone, sceneChangeIndex, frameVersion, block,
                                           length);
  if (!task) return kTaskNone;
  return task->produceRenderData(requester ? requester : &anyone, sceneChangeIndex, 0, frameVersion, block, length);
}

int NyraCore::setRenderData(uint32_t answer[2], int handle, int count, int, int passStamp, const void* data,
                            size_t length) {
  uint32_t own[2] = {0, 0};
  if (!answer) answer = own;
  answer[0] = answer[1] = 0;
  std::shared_lock<std::shared_mutex> hold(taskTable->lock);
  DRTask* task = taskTable->find(handle);
  if (!data) return kTaskNone;
  // The route takes no answer words, so they stay zero for a routed handle.
  if (!task && taskTable->routed(handle)) return taskTable->route->setRenderData(count, passStamp, data, length);
  if (!task) return kTaskNone;
  return task->consumeRenderData(answer, count, 0, passStamp, data, &length);
}

void NyraCore::setDistributedTaskRoute(DistributedTaskRoute* route) {
  std::unique_lock<std::shared_mutex> hold(taskTable->lock);
  // The exclusive lock waits for requests and results in progress, so none is still inside the old
  // route when this returns.
  taskTable->route = route;
}

int NyraCore::servedTaskHandle() const {
  std::shared_lock<std::shared_mutex> hold(taskTable->lock);
  // The lowest handle with a real task; null registrations are skipped, and 0 is never a handle.
  for (size_t i = 0; i < taskTable->tasks.size(); i++)
    if (taskTable->tasks[i]) return int(i) + 1;
  return 0;
}

}  // namespace NUtils
