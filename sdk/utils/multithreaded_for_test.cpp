/*
 * Runs a counting loop with one and eight threads over empty, single and large ranges, then
 * without a manager, and checks that no index is skipped or repeated.
 */
#include "sdk/utils/multithreaded_for.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "sdk/utils/thread_manager.h"

namespace {

// Counts the runs of each index and the workers that ran any.
struct Counting : NUtils::MultiThreadedFor {
  // The vector gets its full size here because atomics can be neither copied nor moved when it
  // grows.
  explicit Counting(int n) : runs(size_t(n)) {}
  void body(int index, int threadIndex) override {
    runs[size_t(index)].fetch_add(1);
    if (threadIndex >= 0 && threadIndex < 64) workers[threadIndex].store(1);
  }
  std::vector<std::atomic<int>> runs;
  std::atomic<int> workers[64] = {};
};

TEST(MultiThreadedFor, RunsEveryIndexOnce) {
  NUtils::WinThreadManager manager;
  for (int threads : {1, 8}) {
    for (int n : {0, 1, 1000}) {
      SCOPED_TRACE(testing::Message() << threads << " threads, " << n << " indices");
      Counting loop(n);
      loop.run(&manager, n, threads);
      for (int i = 0; i < n; ++i) EXPECT_EQ(loop.runs[size_t(i)].load(), 1) << i;
      // A second run of the same loop starts over.
      loop.run(&manager, n, threads);
      // The counts add up over both runs, so 2 shows that run reset the index counter.
      for (int i = 0; i < n; ++i) EXPECT_EQ(loop.runs[size_t(i)].load(), 2) << i;
    }
  }
  manager.terminateThreads();
  Counting inline_(5);
  // Without a manager the thread count of 4 is ignored and the caller acts as worker 0.
  inline_.run(nullptr, 5, 4);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(inline_.runs[size_t(i)].load(), 1);
  EXPECT_EQ(inline_.workers[0].load(), 1);
}

}  // namespace
