/*
 * Checks share counting in RefList: copies raise the count, freeMem() lowers it, and the array
 * dies with the last share. A static count of destructor calls shows the moment of freeing.
 */
#include "sdk/utils/refcount.h"

#include <gtest/gtest.h>

namespace {

using NUtils::IntRefList;
using NUtils::RefList;

// Counts destroyed elements, so the test sees when the shared array is freed.
struct Tracked {
  // Never reset, so the totals 0 and 3 below hold only while one test uses Tracked.
  static inline int destroyed = 0;
  int value = 0;
  ~Tracked() { destroyed++; }
};

TEST(RefList, SharedArrayIsFreedOnceByTheLastShare) {
  RefList<Tracked> a(3);
  a[0].value = 7;
  EXPECT_TRUE(a.isValid());
  EXPECT_EQ(a.size(), 3);
  ASSERT_NE(a.counter(), nullptr);
  EXPECT_EQ(a.counter()->refCount, 1);

  RefList<Tracked> b(a);
  RefList<Tracked> c(b);
  EXPECT_EQ(a.counter()->refCount, 3);
  EXPECT_EQ(c.data(), a.data());

  a.freeMem();
  EXPECT_FALSE(a.isValid());
  EXPECT_EQ(a.size(), 0);
  EXPECT_EQ(a.counter(), nullptr);
  b.freeMem();
  EXPECT_EQ(Tracked::destroyed, 0);
  EXPECT_EQ(c.counter()->refCount, 1);
  EXPECT_EQ(c[0].value, 7);
  c.freeMem();
  EXPECT_EQ(Tracked::destroyed, 3);
  // The call before cleared the counter pointer, so a second one releases nothing.
  c.freeMem();
  EXPECT_EQ(Tracked::destroyed, 3);
}

TEST(RefList, ViewsNeverFreeAndAssignmentMovesShares) {
  int local[2] = {1, 2};
  IntRefList view(local, 2);
  IntRefList viewCopy(view);
  EXPECT_EQ(view.counter(), nullptr);
  EXPECT_EQ(viewCopy[1], 2);
  viewCopy.freeMem();
  view.freeMem();
  EXPECT_EQ(local[1], 2);

  IntRefList a(5), b(2);
  b = a;
  EXPECT_EQ(a.counter()->refCount, 2);
  b = b;
  EXPECT_EQ(a.counter()->refCount, 2);
  // The move hands over b's share without touching the count, which stays 2.
  IntRefList moved(std::move(b));
  EXPECT_EQ(a.counter()->refCount, 2);
  EXPECT_FALSE(b.isValid());
  // The destructors release the remaining shares (the sanitizer build checks nothing leaks).
}

}  // namespace
