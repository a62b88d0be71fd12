#include "sdk/utils/sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using NUtils::CriticalSection;
using NUtils::CriticalSectionLock;
using NUtils::Event;
using NUtils::SpinCriticalSection;

TEST(CriticalSection, IsRecursiveAndExcludesOtherThreads) {
  CriticalSection cs;
  cs.enter();
  cs.enter();
  std::atomic<bool> otherGotIt{true};
  std::thread([&] { otherGotIt = cs.tryEnter(); }).join();
  EXPECT_FALSE(otherGotIt);
  cs.leave();
  cs.leave();
  std::thread([&] {
    otherGotIt = cs.tryEnter();
    if (otherGotIt) cs.leave();
  }).join();
  EXPECT_TRUE(otherGotIt);

  SpinCriticalSection spin;
  spin.enter();
  spin.enter();
  spin.leave();
  spin.leave();
}

TEST(CriticalSection, LocksSerialiseCounting) {
  CriticalSection cs;
  SpinCriticalSection spin;
  long plain = 0, spun = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; t++) {
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; i++) {
        {
          CriticalSectionLock lock(cs);
          plain++;
        }
        NUtils::SpinCriticalSectionLock lock(spin);
        spun++;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(plain, 80000);
  EXPECT_EQ(spun, 80000);
}

TEST(Event, AutoResetReleasesOneWaitManualResetStaysSet) {
  Event autoEvent(false);
  EXPECT_FALSE(autoEvent.wait(0));
  autoEvent.set();
  EXPECT_TRUE(autoEvent.wait(0));
  EXPECT_FALSE(autoEvent.wait(0));

  Event manual(true);
  manual.set();
  EXPECT_TRUE(manual.wait(0));
  EXPECT_TRUE(manual.wait(0));
  manual.reset();
  EXPECT_FALSE(manual.wait(1));
}

TEST(Event, WakesAWaitingThread) {
  Event started(true), go(false);
  std::atomic<bool> woke{false};
  std::thread waiter([&] {
    started.set();
    woke = go.wait();
  });
  EXPECT_TRUE(started.wait());
  go.set();
  waiter.join();
  EXPECT_TRUE(woke);
}

}  // namespace
