/*
 * Tests the core's task table with a task that records the calls it gets. The tests cover handles
 * and repeated registration, the forwarding of arguments and answers, and release both by
 * unregistering and by the core's destructor. One test parks a request inside the task on a second
 * thread to show that unregistering waits for it. No route is installed in these tests, so a null
 * task's handle answers kTaskNone.
 */
#include "core/distributed_task.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>

#include "sdk/interfaces/context.h"

namespace NUtils {
namespace {

// A task that writes down what the core calls, and answers with a block holding its name.
struct RecordingTask : DRTask {
  // Holds the lifecycle calls in order; produceRenderData and consumeRenderData leave it alone and
  // store their last arguments in the fields below.
  std::string log;
  NyraCore* host = nullptr;
  int answer = kTaskWork;
  uint64_t requester = 0;
  int position = 0, version = 0, count = 0, stamp = 0;
  const void* data = nullptr;
  size_t length = 0;
  std::promise<void> entered;
  // `entered` can be set only once, so a task with `go` set can take a single request.
  std::shared_future<void> go;  // when set, produceRenderData waits for it
  void reserved0(void*) override { log += "reserved0 "; }
  void reserved1(void*) override { log += "reserved1 "; }
  int queryHost(NyraCore* h) override {
    host = h;
    log += "queryHost ";
    // An arbitrary value: registerDistributedTask ignores it and returns the handle.
    return 9;
  }
  void disable(void*) override { log += "disable "; }
  void enable(void*) override { log += "enable "; }
  void release(void*) override { log += "release "; }
  int produceRenderData(uint64_t* r, int p, int, int v, void** block, int* len) override {
    requester = *r;
    position = p;
    version = v;
    if (go.valid()) {
      entered.set_value();
      go.wait();
    }
    // The block comes from malloc because the caller frees it with free(); for other answers the
    // out arguments stay as the core cleared them.
    if (answer == kTaskWork) {
      *block = std::malloc(4);
      *len = 4;
    }
    return answer;
  }
  int consumeRenderData(uint32_t* a, int n, int, int s, const void* d, const size_t* len) override {
    // Holds even when the test passes {5, 6} or null, since the core zeroes the words or supplies
    // its own pair.
    EXPECT_EQ(a[0], 0u);
    EXPECT_EQ(a[1], 0u);
    count = n;
    stamp = s;
    data = d;
    length = *len;
    return 4;
  }
  void reserved8(void*) override { log += "reserved8 "; }
};

// A core releases its tasks when it goes: they outlive it.
TEST(DistributedTaskTest, ARegisteredTaskIsAskedForItsHostEnabledAndKeepsItsHandle) {
  RecordingTask a, b;
  NyraCore core;
  EXPECT_EQ(core.registerDistributedTask(&a), 1);
  EXPECT_EQ(a.log, "queryHost enable ");
  EXPECT_EQ(a.host, &core);
  EXPECT_EQ(core.registerDistributedTask(&b), 2);
  EXPECT_EQ(core.registerDistributedTask(&a), 1);  // again, at the next render's begin
  EXPECT_EQ(a.log, "queryHost enable queryHost enable ");
  // A machine that renders for another registers no task: its handle answers no work.
  const int none = core.registerDistributedTask(nullptr);
  EXPECT_EQ(none, 3);
  // Starts non-null, with a length of 5, so the checks below show that the core clears both even
  // when it has no work.
  void* block = reinterpret_cast<void*>(1);
  int length = 5;
  uint64_t requester = 0;
  EXPECT_EQ(core.getRenderData(&requester, none, 0, 0, 0, &block, &length, 0), kTaskNone);
  EXPECT_EQ(block, nullptr);
  EXPECT_EQ(length, 0);
}

TEST(DistributedTaskTest, RequestsAndResultsGoToTheTaskOfTheirHandle) {
  // Declared before the core and so destroyed after it: the core's destructor still calls
  // release() on the task.
  RecordingTask task;
  NyraCore core;
  const int handle = core.registerDistributedTask(&task);
  uint64_t requester = 0x1122334455667788ull;
  void* block = nullptr;
  int length = 0;
  ASSERT_EQ(core.getRenderData(&requester, handle, 12, 0, 7, &block, &length, 0), kTaskWork);
  EXPECT_NE(block, nullptr);
  EXPECT_EQ(length, 4);
  EXPECT_EQ(task.requester, requester);
  EXPECT_EQ(task.position, 12);
  EXPECT_EQ(task.version, 7);
  std::free(block);
  // 17 is no DistributedTaskAnswer, which shows that the core hands on a task's answer unchanged.
  for (int answer : {int(kTaskStop), int(kTaskWait), 17}) {
    task.answer = answer;
    EXPECT_EQ(core.getRenderData(&requester, handle, 0, 0, 7, &block, &length, 0), answer);
  }

  uint32_t answer[2] = {5, 6};
  const char message[48] = {};
  EXPECT_EQ(core.setRenderData(answer, handle, 2, 0, 41, message, sizeof message), 4);
  EXPECT_EQ(task.count, 2);
  EXPECT_EQ(task.stamp, 41);
  EXPECT_EQ(task.data, message);
  EXPECT_EQ(task.length, sizeof message);
  EXPECT_EQ(core.setRenderData(nullptr, handle, 0, 0, 41, message, 16), 4);

  // Handles that name no task, and calls without their out arguments or data.
  for (int unknown : {0, -1, 2, 1000}) {
    // With one task registered, 0 and -1 lie below the first handle, while 2 and 1000 lie past the
    // end of the table.
    EXPECT_EQ(core.getRenderData(&requester, unknown, 0, 0, 7, &block, &length, 0), kTaskNone) << unknown;
    EXPECT_EQ(core.setRenderData(answer, unknown, 0, 0, 41, message, 16), kTaskNone) << unknown;
  }
  // The handle is valid here, but the core answers for itself without calling the task when an out
  // argument or the data is null.
  EXPECT_EQ(core.getRenderData(&requester, handle, 0, 0, 7, nullptr, &length, 0), kTaskNone);
  EXPECT_EQ(core.setRenderData(answer, handle, 0, 0, 41, nullptr, 16), kTaskNone);
}

TEST(DistributedTaskTest, AnUnregisteredTaskIsReleasedOnceTheCallsIntoItHaveReturned) {
  NyraCore core;
  // Destroyed before the core, which is allowed only because the task is unregistered by then and
  // the core no longer holds its pointer.
  RecordingTask task;
  const int handle = core.registerDistributedTask(&task);
  std::promise<void> go;
  task.go = go.get_future().share();
  std::future<int> request = std::async(std::launch::async, [&] {
    uint64_t requester = 1;
    void* block = nullptr;
    int length = 0;
    const int r = core.getRenderData(&requester, handle, 0, 0, 0, &block, &length, 0);
    std::free(block);
    return r;
  });
  // Once this returns, the request is inside the task and holds the table shared. Without the
  // wait, unregistering could come first and the request would get kTaskNone.
  task.entered.get_future().wait();
  std::atomic<bool> released{false};
  std::thread leaving([&] {
    core.unregisterDistributedTask(handle);
    released = true;
  });
  // Gives the other thread time to reach the exclusive lock; if it starts late, `released` is
  // still false and the check holds.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(released);  // the request is still inside the task
  go.set_value();
  EXPECT_EQ(request.get(), kTaskWork);
  leaving.join();
  // Read after both threads have finished, so nothing else is writing the log.
  EXPECT_EQ(task.log, "queryHost enable release ");
  uint64_t requester = 1;
  void* block = nullptr;
  int length = 0;
  EXPECT_EQ(core.getRenderData(&requester, handle, 0, 0, 0, &block, &length, 0), kTaskNone);
  core.unregisterDistributedTask(handle);  // twice: nothing more
  EXPECT_EQ(task.log, "queryHost enable release ");
}

TEST(DistributedTaskTest, ACoreReleasesItsTasksWhenItGoes) {
  RecordingTask task;
  {
    // The inner scope runs the core's destructor while the task's log can still be read.
    NyraCore core;
    core.registerDistributedTask(&task);
  }
  EXPECT_EQ(task.log, "queryHost enable release ");
}

}  // namespace
}  // namespace NUtils
