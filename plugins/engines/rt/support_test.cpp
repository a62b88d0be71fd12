/*
 * Covers the life of a slot array, from creation through repeated destruction to reuse, and the
 * argument order of the call adapter.
 */
#include "plugins/engines/rt/support.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace NUtils {
namespace {

TEST(ThreadSlotArray, SlotsAreAlignedUsableAndDestroyedOnce) {
  ThreadSlotArray array;
  ASSERT_TRUE(array.create(5));
  EXPECT_EQ(array.slotCount, 5);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(array.slots) % 64, 0u);
  for (int i = 0; i < array.slotCount; i++) {
    // Taking the lock shows that the slot was really constructed in the raw block.
    CriticalSectionLock hold(array.slots[i].lock);
  }
  destroySlotArray(array);
  EXPECT_EQ(array.slots, nullptr);
  EXPECT_EQ(array.slotCount, 0);
  destroySlotArray(array);  // an empty array stays empty
  // Zero slots count as success with no block, so callers cannot take a null slots pointer for a
  // failure.
  ASSERT_TRUE(array.create(0));
  EXPECT_EQ(array.slots, nullptr);
  ASSERT_TRUE(array.create(2));
}  // the destructor frees the last slots

TEST(SelfCallAdapter, PassesItselfSecondAndTheResultBack) {
  struct Target : SelfCallTarget {
    void* seen[4] = {};
    int64_t callWithAdapter(void* a, void* adapter, void* b, void* c) override {
      seen[0] = a;
      seen[1] = adapter;
      seen[2] = b;
      seen[3] = c;
      // Wider than 32 bits, so a result narrowed on the way back would not compare equal.
      return INT64_C(0x123456789ABCDEF0);
    }
  } target;
  SelfCallAdapter adapter;
  int a = 0, b = 0, c = 0;
  EXPECT_EQ(adapter.callWithSelf(target, &a, &b, &c), INT64_C(0x123456789ABCDEF0));
  EXPECT_EQ(target.seen[0], &a);
  EXPECT_EQ(target.seen[1], &adapter);
  EXPECT_EQ(target.seen[2], &b);
  EXPECT_EQ(target.seen[3], &c);
}

}  // namespace
}  // namespace NUtils
