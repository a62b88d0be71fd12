// The per-thread pools of the pooled BSDF plug-ins: sized without memory at a render's set-up, the
// slots made once when the render threads first ask for their pools.
#include "plugins/framework/bsdf_plugin.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using namespace NUtils;

struct Sample {
  int value = 0;
};
using Pools = PerThreadPools<PoolElement<Sample>>;

// The bytes the process holds from malloc, mapped blocks included.
size_t allocated() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

TEST(PerThreadPools, ASizedPoolTakesNoMemoryUntilAThreadAsksForIt) {
  Pools pools;
  const size_t before = allocated();
  ASSERT_TRUE(pools.init(4096));
  EXPECT_LT(allocated() - before, 4096 * kThreadSlotAlign / 16) << "4096 slots made before any was asked for";
  EXPECT_EQ(pools.size(), 4096);
  ASSERT_NE(pools.get(4095), nullptr);
  EXPECT_EQ(pools.get(4096), nullptr);
  EXPECT_EQ(pools.get(-1), nullptr);
  EXPECT_FALSE(pools.init(0));
  EXPECT_EQ(pools.get(0), nullptr);
}

// Threads that ask at once all get the one set of slots, whichever made it first, each pool on a
// slot of its own; freed pools answer none.
TEST(PerThreadPools, ThreadsAskingAtOnceShareTheSlotsTheFirstMade) {
  constexpr int kThreads = 8;
  Pools pools;
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(pools.init(kThreads));
    std::vector<std::vector<BlockPool<PoolElement<Sample>>*>> seen(kThreads);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        ready++;
        while (ready.load() < kThreads) std::this_thread::yield();
        for (int i = 0; i < kThreads; ++i) seen[size_t(t)].push_back(pools.get((t + i) % kThreads));
        BlockPool<PoolElement<Sample>>* own = pools.get(t);
        own->giveBack(own->take());
      });
    }
    for (std::thread& t : threads) t.join();
    for (int t = 0; t < kThreads; ++t)
      for (int i = 0; i < kThreads; ++i) EXPECT_EQ(seen[size_t(t)][size_t(i)], pools.get((t + i) % kThreads));
    for (int i = 1; i < kThreads; ++i)
      EXPECT_EQ(reinterpret_cast<char*>(pools.get(i)) - reinterpret_cast<char*>(pools.get(i - 1)),
                std::ptrdiff_t(kThreadSlotAlign));
    EXPECT_EQ(pools.get(0)->inUse, 0);
    pools.free();
    EXPECT_EQ(pools.get(0), nullptr);
  }
}

}  // namespace
