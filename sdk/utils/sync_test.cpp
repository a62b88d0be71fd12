/*
 * Runs the critical sections and events on real threads and checks who gets in and who wakes.
 * Threads share their counters and flags by reference and are joined before these locals go out of
 * scope.
 */
#include "sdk/utils/sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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
  // The probe needs a second thread, since the owner would succeed at entering again.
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
  // Not atomic, so a failing lock would show as lost increments; 4 threads of 20000 rounds must
  // give exactly 80000.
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
  // The set may come before the waiter reaches its wait; the event stays set until a wait takes
  // it, so the wake-up is not lost.
  go.set();
  waiter.join();
  EXPECT_TRUE(woke);
}

// Polls (waits of no time) and waits of every kind at once: each set of an auto-reset event
// releases exactly one of them, and a manual-reset event every poll while it stays set.
TEST(Event, ConcurrentPollsAndWaitsTakeEachSetOnce) {
  Event autoEvent(false);
  std::atomic<int> taken{0};
  std::atomic<bool> stop{false};
  std::atomic<int> left{0};
  std::vector<std::thread> takers;
  for (int t = 0; t < 6; t++) {
    takers.emplace_back([&, t] {
      // Takers 0 and 3 poll, 1 and 4 use a time-out of 1, and 2 and 5 wait without limit.
      const int timeout = t % 3 == 0 ? 0 : (t % 3 == 1 ? 1 : Event::kInfinite);
      while (!stop.load()) {
        if (autoEvent.wait(timeout)) taken++;
      }
      left++;
    });
  }
  constexpr int kSets = 2000;
  for (int k = 1; k <= kSets; k++) {
    // The next set waits until this one is counted, because two sets with no wait between them
    // would release one taker, not two.
    autoEvent.set();
    while (taken.load() < k) std::this_thread::yield();
  }
  // The loop proves only that enough waits succeeded; the pause lets a surplus one show up.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(taken.load(), kSets);
  stop = true;
  // The takers that wait without a time-out need sets of their own to leave.
  while (left.load() < 6) {
    autoEvent.set();
    std::this_thread::yield();
  }
  for (auto& t : takers) t.join();

  Event manual(true);
  manual.set();
  std::atomic<int> seen{0};
  std::vector<std::thread> pollers;
  for (int t = 0; t < 4; t++)
    pollers.emplace_back([&] {
      for (int i = 0; i < 1000; i++)
        if (manual.wait(0)) seen++;
    });
  for (auto& t : pollers) t.join();
  EXPECT_EQ(seen.load(), 4000);
}

}  // namespace
