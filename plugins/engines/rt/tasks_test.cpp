/*
 * Tests the level bookkeeping of a task by itself and then the runner that drives several tasks. A
 * scripted task writes its runs and pops to a shared log, so the order of calls can be compared as
 * text. Items added before a run land in level 0, which the runner's first push turns into the
 * level being processed.
 */
#include "plugins/engines/rt/tasks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "plugins/engines/rt/packets.h"

namespace NUtils {
namespace {

// A task that logs its calls and answers processItems through a script.
class ScriptedTask : public SimpleTask<int> {
 public:
  ScriptedTask(std::string n, std::vector<std::string>& l) : name(std::move(n)), log(l) {}
  std::function<int(int firstCall, int* items, int count, int depth)> script = [](int, int*, int, int) { return 0; };
  int pushLevelCalls = 0;

  void* pushLevel() override {
    // Pushes are counted and kept out of the log, which holds runs and pops only.
    pushLevelCalls++;
    return SimpleTask<int>::pushLevel();
  }
  int popLevel() override {
    // Logged before the base call lowers current, so the number is the level about to be emptied.
    log.push_back(name + " pop " + std::to_string(current - 1));
    return SimpleTask<int>::popLevel();
  }

 protected:
  int processItems(int firstCall, int* items, int count) override {
    log.push_back(name + " run " + std::to_string(current - 1) + (firstCall ? " first" : "") + " items " +
                  std::to_string(count));
    // current - 1 is the level being processed, which equals the runner's depth when the task
    // started at level 0.
    return script(firstCall, items, count, current - 1);
  }

  std::string name;
  std::vector<std::string>& log;
};

TEST(SimpleTask, LevelDoneReadsBothLevels) {
  std::vector<std::string> log;
  ScriptedTask t("t", log);
  // Nothing is pushed yet, so only level 0 is looked at.
  EXPECT_TRUE(t.isLevelDone());
  t.pushLevel();
  t.script = [](int, int*, int, int) { return 3; };
  // Stores the script's 3 as the work word of level 0, while level 1 on top stays at 0.
  t.runLevel(1);
  EXPECT_FALSE(t.isLevelDone()) << "the level below still has work though the top is empty";
  t.script = [](int, int*, int, int) { return 0; };
  t.runLevel(0);
  EXPECT_TRUE(t.isLevelDone());
  t.addItem() = 7;
  EXPECT_FALSE(t.isLevelDone()) << "an item appended to the top makes the task run again";
}

TEST(SimpleTask, LevelsPastTheHundredthAreCreatedAndReused) {
  std::vector<std::string> log;
  ScriptedTask t("t", log);
  std::vector<TaskLevel<int>*> objects;
  // The constructor provides slots 0 to 99, so the hundredth push is the first that has to append
  // one. objects[i] is level i + 1.
  for (int i = 0; i < 105; i++) {
    auto* entry = static_cast<TaskLevel<int>**>(t.pushLevel());
    ASSERT_NE(*entry, nullptr);
    objects.push_back(*entry);
    t.addItem() = i;
  }
  EXPECT_EQ(t.currentLevel(), 105);
  // Each pop empties the level that the depth below it processed.
  for (int i = 0; i < 5; i++) t.popLevel();
  // The five pops emptied levels 100 to 104 and left level 100 on top, so these pushes reach
  // levels 101 to 104. Level 105 was never emptied and is left out.
  for (int i = 100; i < 104; i++) {
    auto* entry = static_cast<TaskLevel<int>**>(t.pushLevel());
    EXPECT_EQ(*entry, objects[static_cast<size_t>(i)]);
    EXPECT_EQ((*entry)->items.count(), 0);
    EXPECT_EQ((*entry)->pending, 0);
  }
}

TEST(SimpleTask, ReusedSlotReleasesItsOldPacketWhenOverwritten) {
  RayPacketPool pool;
  struct RefTask : SimpleTask<RayPacketRef> {
    int processItems(int, RayPacketRef*, int) override { return 0; }
  } task;
  task.pushLevel();
  RayPacket* first = pool.get();
  task.addItem() = RayPacketRef(first, &pool);
  // The second push makes level 1 the one below the top, which is the level the following pop
  // empties.
  task.pushLevel();
  task.popLevel();
  EXPECT_EQ(task.topLevel().items.count(), 0);
  EXPECT_EQ(pool.inUse, 1) << "a pop keeps the item's reference";
  RayPacket* second = pool.get();
  // addItem() returns the same element as before, still holding the first packet; the assignment
  // drops that reference and the packet goes to the free list.
  task.addItem() = RayPacketRef(second, &pool);
  EXPECT_EQ(pool.inUse, 1);
  EXPECT_EQ(pool.freeList, first);
}

// The log comes before the tasks because they keep a reference to it, and a is appended before b
// because table order is the order of the runs.
struct Pipeline {
  std::vector<std::string> log;
  ScriptedTask a{"a", log}, b{"b", log};
  TaskList tasks;
  std::atomic<int> abortFlag{0};
  Pipeline() {
    tasks.append(&a);
    tasks.append(&b);
  }
};

TEST(RunTaskPipeline, EmptyTableRunsNothing) {
  TaskList tasks;
  std::atomic<int> abortFlag{0};
  runTaskPipeline(tasks, &abortFlag, 0);
  SUCCEED();
}

TEST(RunTaskPipeline, RoundsDescentAndPops) {
  Pipeline p;
  // a hands one item to b at depth 0 and wants to be called once more; b consumes its items.
  p.a.script = [&](int firstCall, int*, int, int depth) {
    if (firstCall && depth == 0) {
      // Goes to b's top level, level 1, which b processes only once the runner has descended to
      // depth 1.
      p.b.addItem() = depth;
      return 1;
    }
    return 0;
  };
  // Seeds level 0, so that a has work when the first round starts.
  p.a.addItem() = 0;
  runTaskPipeline(p.tasks, &p.abortFlag, 0);
  const std::vector<std::string> expected = {
      "a run 0 first items 1",
      "b run 0 first items 0",  // b's top level has work, so b is not done at depth 0
      "b run 1 first items 1",  // depth 1 takes what depth 0 made
      "a pop 1", "b pop 1",
      "a run 0 items 1",  // a called again at depth 0 after depth 1 finished
      "a pop 0", "b pop 0"};
  EXPECT_EQ(p.log, expected);
  EXPECT_EQ(p.a.currentLevel(), 0);
  EXPECT_EQ(p.b.currentLevel(), 0);
}

TEST(RunTaskPipeline, DoneAfterTheFirstRound) {
  Pipeline p;
  p.a.addItem() = 1;
  runTaskPipeline(p.tasks, &p.abortFlag, 0);
  // The default script returns 0, which finishes a in one round. b has no work and is never run,
  // yet it is popped because it was pushed too.
  const std::vector<std::string> expected = {"a run 0 first items 1", "a pop 0", "b pop 0"};
  EXPECT_EQ(p.log, expected);
}

TEST(RunTaskPipeline, AbortStopsAtTheNextRound) {
  Pipeline pre;
  pre.abortFlag = 1;
  pre.a.addItem() = 1;
  runTaskPipeline(pre.tasks, &pre.abortFlag, 0);
  // The flag is tested after the pushes and before the first round, so both tasks stand one level
  // up.
  EXPECT_TRUE(pre.log.empty()) << "an abort raised before the run: levels pushed, nothing run or popped";
  EXPECT_EQ(pre.a.pushLevelCalls, 1);
  EXPECT_EQ(pre.b.pushLevelCalls, 1);
  EXPECT_EQ(pre.a.currentLevel(), 1);

  Pipeline mid;
  // a keeps working and raises the abort at depth 3.
  mid.a.script = [&](int, int*, int, int depth) {
    if (depth == 3) mid.abortFlag = 1;
    mid.a.addItem() = depth;
    // Never finishing makes the runner descend after each round, so each depth gets one round
    // before the abort.
    return 1;
  };
  mid.a.addItem() = 0;
  // Depths 0 to 4 push one level each, five in all; depth 4 then sees the flag before running
  // anything.
  runTaskPipeline(mid.tasks, &mid.abortFlag, 0);
  // The round at depth 3 left work, so depth 4 is opened before the abort is seen.
  EXPECT_EQ(mid.a.pushLevelCalls, 5);
  EXPECT_EQ(mid.a.currentLevel(), 5) << "aborted levels stay pushed";
  for (const auto& line : mid.log) EXPECT_EQ(line.find("pop"), std::string::npos) << line;
  EXPECT_EQ(mid.log.back(), "a run 3 first items 1");
}

}  // namespace
}  // namespace NUtils
