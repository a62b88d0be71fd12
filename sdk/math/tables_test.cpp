/*
 * Checks the storage policy of the growable table through its count, capacity and data pointer.
 * The tests follow when setCount allocates, which elements survive a move to new storage, and what
 * an assignment takes from its source and what it leaves to the target.
 */
#include "sdk/math/tables.h"

#include <gtest/gtest.h>

#include "sdk/math/math_test_util.h"

namespace {

using NUtils::FloatTable;
using NUtils::IntTable;
using NUtils::TransformTable;
using NUtils::Vector;
using NUtils::VectorTable;
using mathtest::V;

// A count that fits the present capacity changes nothing but the count: 100 stays at 100, the
// exact request for 150 stays at 200, and 0 stays at 300.
TEST(ValueTable, CapacityGrowsToTheNextMultipleOfTheStepAboveTheCount) {
  struct Step {
    int n;
    bool exact;
    int capacity;
  };
  // Applied in order to one table built with step 100.
  const Step steps[] = {
      {5, false, 100}, {100, false, 100}, {101, false, 200}, {150, true, 200}, {250, false, 300}, {0, false, 300},
  };
  VectorTable t(100);
  for (const Step& s : steps) {
    t.setCount(s.n, s.exact);
    EXPECT_EQ(t.count(), s.n);
    EXPECT_EQ(t.capacity(), s.capacity) << "n " << s.n;
  }

  // A growing count that is itself a multiple of the step goes one step further: 200 does not fit
  // in 100 and gets 300, not 200.
  FloatTable grown(100);
  grown.setCount(50);
  grown.setCount(200);
  EXPECT_EQ(grown.capacity(), 300);
  // With the exact flag, an allocation ignores the step and holds just the 7 elements asked for.
  IntTable exact(100);
  exact.setCount(7, true);
  EXPECT_EQ(exact.capacity(), 7);
}

TEST(ValueTable, ShrinkingKeepsStorageAndGrowthCopiesOnlyTheCount) {
  VectorTable t(100);
  t.setCount(3);
  for (int i = 0; i < 3; i++) t[i] = V(float(i), 1, 2);
  const Vector* storage = t.data();

  // Going down to 0 and back up to 3 finds the old elements unchanged, as neither call clears or
  // moves them.
  t.setCount(0);
  EXPECT_EQ(t.data(), storage);
  t.setCount(3);
  EXPECT_EQ(t.data(), storage);
  for (int i = 0; i < 3; i++) EXPECT_EQ(t[i], V(float(i), 1, 2));

  // Growth past the capacity carries over the elements below the count in force.
  t.setCount(2);
  t.setCount(150);
  EXPECT_NE(t.data(), storage);
  EXPECT_EQ(t[0], V(0, 1, 2));
  EXPECT_EQ(t[1], V(1, 1, 2));

  // A negative count is stored as 0 and touches no storage.
  const Vector* before = t.data();
  t.setCount(-4);
  EXPECT_EQ(t.count(), 0);
  EXPECT_EQ(t.data(), before);
  EXPECT_EQ(t.capacity(), 200);
}

TEST(ValueTable, AssignmentKeepsTheTargetsStepAndStorage) {
  TransformTable source(100);
  source.setCount(2);
  source[0] = NUtils::Transform(1);
  source[1] = NUtils::Transform(0);

  TransformTable target(100);
  target.setCount(150);
  const NUtils::Transform* storage = target.data();
  // Two elements fit in the 200 already there, so they are copied into the existing storage and
  // pointers to it stay valid.
  target = source;
  EXPECT_EQ(target.count(), 2);
  EXPECT_EQ(target.capacity(), 200);
  EXPECT_EQ(target.data(), storage);
  EXPECT_EQ(target[0], NUtils::Transform(1));
  EXPECT_EQ(target[1], NUtils::Transform(0));

  // Into an empty table: storage by the target's own step, not the source's.
  IntTable small(10);
  small.setCount(3);
  small[0] = 1;
  small[1] = 2;
  small[2] = 3;
  IntTable wide(100);
  wide = small;
  EXPECT_EQ(wide.step(), 100);
  EXPECT_EQ(wide.capacity(), 100);
  EXPECT_EQ(wide[2], 3);
  // Self-assignment must leave the elements in place, not release them before the copy.
  small = small;
  EXPECT_EQ(small.count(), 3);
  EXPECT_EQ(small[1], 2);
}

}  // namespace
