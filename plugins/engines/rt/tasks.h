// The render thread's tasks: the task contract, the task with one item list per recursion level,
// the task list and the depth-first runner that drives the tasks of one thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "sdk/utils/table.h"

namespace NUtils {

// One task of a render thread. The runner pushes a level on every task when it starts a depth,
// runs the tasks whose levels have work, descends while work is left and pops the levels after.
class Task {
 public:
  // Processes the level below the top; firstCall is 1 on the first call for that level. Returns
  // the level's new work word (0: its items are finished).
  virtual int runLevel(int firstCall) = 0;
  virtual void* pushLevel() = 0;
  virtual bool isLevelDone() = 0;
  virtual int popLevel() = 0;

 protected:
  ~Task() = default;
};

// One recursion level of a task: its work word and its items.
template <class T>
struct TaskLevel {
  int32_t pending = 0;
  Table<T> items{2000};
};

// A task holding one item list per level; the concrete task processes the items.
template <class T>
class SimpleTask : public Task {
 public:
  SimpleTask() : levels(100) {
    levels.setCount(100);
    for (int i = 0; i < levels.count(); i++) levels[i] = nullptr;
    levels[0] = new TaskLevel<T>();
  }
  SimpleTask(const SimpleTask&) = delete;
  SimpleTask& operator=(const SimpleTask&) = delete;
  virtual ~SimpleTask() {
    for (int i = 0; i < levels.count(); i++) delete levels[i];
  }

  int runLevel(int firstCall) override {
    TaskLevel<T>* level = levels[current - 1];
    level->pending = processItems(firstCall, level->items.data(), level->items.count());
    return level->pending;
  }
  void* pushLevel() override {
    current++;
    if (current >= levels.count()) levels.append(nullptr);
    if (!levels[current]) levels[current] = new TaskLevel<T>();
    return &levels[current];
  }
  bool isLevelDone() override {
    if (current > 0 && levels[current - 1]->pending != 0) return false;
    return levels[current]->pending == 0;
  }
  int popLevel() override {
    current--;
    TaskLevel<T>* level = levels[current];
    level->items.setCount(0);
    level->pending = 0;
    return 0;
  }

  // The level producers append to; `addItem` counts the item in its work word and returns the new
  // last element, which may still hold what a popped level left there.
  TaskLevel<T>& topLevel() { return *levels[current]; }
  T& addItem() {
    TaskLevel<T>& level = topLevel();
    level.pending++;
    level.items.setCount(level.items.count() + 1);
    return level.items[level.items.count() - 1];
  }
  int currentLevel() const { return current; }

 protected:
  virtual int processItems(int firstCall, T* items, int count) = 0;

  Table<TaskLevel<T>*> levels;
  int32_t current = 0;
};

// The tasks of one render thread in the order they are visited.
using TaskList = Table<Task*>;

// Runs the tasks depth first: every depth pushes a level on every task and runs rounds in table
// order until every task is done (descending one depth after each round that leaves work) or
// `abortFlag` is raised. The levels of an aborted depth stay pushed.
void runTaskPipeline(TaskList& tasks, const std::atomic<int>* abortFlag, int depth);
// The same over a plain abort word that other threads write atomically (a render thread's).
void runTaskPipelineOnWord(TaskList& tasks, int* abortWord, int depth);

}  // namespace NUtils
