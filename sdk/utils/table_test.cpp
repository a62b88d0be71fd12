/*
 * Pins down how Table manages storage, seen through count(), capacity() and data(). Growth without
 * exact lands on the next multiple of the step strictly above the count, and lowering the count
 * leaves capacity alone. Strings then show that elements survive being moved to new storage.
 */
#include "sdk/utils/table.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using NUtils::Table;

TEST(Table, GrowsInWholeStepsAboveTheCount) {
  Table<int> t(100);
  EXPECT_EQ(t.count(), 0);
  EXPECT_EQ(t.capacity(), 0);
  EXPECT_EQ(t.data(), nullptr);

  t.append(0);
  EXPECT_EQ(t.capacity(), 100);
  for (int i = 1; i < 100; i++) t.append(i);
  EXPECT_EQ(t.count(), 100);
  EXPECT_EQ(t.capacity(), 100);
  // The 101st element no longer fits: 101 - 101 % 100 + 100 = 200.
  t.append(100);
  EXPECT_EQ(t.capacity(), 200);
  for (int i = 0; i <= 100; i++) ASSERT_EQ(t[i], i);
}

TEST(Table, SetCountGrowsExactlyOrByStepAndNeverShrinks) {
  struct Case {
    int step, n;
    bool exact;
    int capacity;
  } cases[] = {
      {10, 7, false, 10}, {10, 10, false, 20}, {10, 7, true, 7}, {3, 1, false, 3}, {1, 5, false, 6},
  };
  for (const Case& c : cases) {
    Table<int> t(c.step);
    t.setCount(c.n, c.exact);
    EXPECT_EQ(t.count(), c.n) << c.step << " " << c.n;
    EXPECT_EQ(t.capacity(), c.capacity) << c.step << " " << c.n;
  }

  Table<int> t(10);
  for (int i = 0; i < 15; i++) t.append(i * 3);
  t.setCount(2);
  EXPECT_EQ(t.capacity(), 20);
  // Only the first two elements are carried over, because growth moves just the current count.
  t.setCount(40, true);
  EXPECT_EQ(t.capacity(), 40);
  EXPECT_EQ(t[0], 0);
  EXPECT_EQ(t[1], 3);
}

TEST(Table, ElementsWithConstructorsStartEmptyAndSurviveGrowth) {
  Table<std::string> t(2);
  t.append("one");
  t.append("two");
  // Capacity is 2 here, so append must copy t[0] before the old storage is deleted.
  t.append(t[0]);  // an element of the table itself, appended across a growth
  t.setCount(5);
  ASSERT_EQ(t.count(), 5);
  EXPECT_EQ(t[0], "one");
  EXPECT_EQ(t[1], "two");
  EXPECT_EQ(t[2], "one");
  EXPECT_EQ(t[4], "");

  Table<std::string> copy(t);
  t[0] = "changed";
  EXPECT_EQ(copy[0], "one");

  t.freeMem();
  EXPECT_EQ(t.count(), 0);
  EXPECT_EQ(t.capacity(), 0);
  EXPECT_EQ(t.data(), nullptr);
  t.append("again");
  EXPECT_EQ(t.capacity(), 2);
}

}  // namespace
