/*
 * Checks the two storage modes of the reference lists: storage held under a reference count, and a
 * view laid over an array that the caller owns. Copies of either kind alias the same elements, and
 * freeMem detaches just the list it is called on.
 */
#include "sdk/math/reflists.h"

#include <gtest/gtest.h>

#include "sdk/math/math_test_util.h"

namespace {

using NUtils::ColorRefList;
using NUtils::VectorRefList;
using mathtest::C;
using mathtest::V;

TEST(ValueRefList, CountedColourAndVectorListsShareTheirStorage) {
  ColorRefList a(3);
  EXPECT_EQ(a.size(), 3);
  ColorRefList b(a);
  EXPECT_EQ(a.counter()->refCount, 2);
  a[1] = C(0.1f, 0.2f, 0.3f);
  EXPECT_EQ(b[1], C(0.1f, 0.2f, 0.3f));
  // A copied element is independent until it is assigned back.
  NUtils::Color copy = b[1];
  copy.r = 0.5f;
  EXPECT_EQ(a[1].r, 0.1f);
  b[1] = copy;
  EXPECT_EQ(a[1].r, 0.5f);

  // Gives up one share of two: b keeps the elements, and the count falls to 1.
  a.freeMem();
  EXPECT_EQ(a.size(), 0);
  EXPECT_EQ(b.size(), 3);
  EXPECT_EQ(b.counter()->refCount, 1);
  EXPECT_EQ(b[1].r, 0.5f);
  b.freeMem();
  EXPECT_EQ(b.data(), nullptr);
}

TEST(ValueRefList, VectorViewsLeaveTheirStorageAlone) {
  NUtils::Vector owned[2] = {V(1, 2, 3), V(4, 5, 6)};
  VectorRefList view(owned, 2);
  NUtils::VectorList copy(view);
  // A null counter marks a view, so the array must outlive both lists.
  EXPECT_EQ(copy.counter(), nullptr);
  EXPECT_EQ(copy[1], V(4, 5, 6));
  copy[0] = V(7, 8, 9);
  EXPECT_EQ(owned[0], V(7, 8, 9));
  view.freeMem();
  EXPECT_EQ(view.size(), 0);
  EXPECT_EQ(copy.size(), 2);
  EXPECT_EQ(owned[1], V(4, 5, 6));
  EXPECT_EQ(NUtils::ColorList(0).size(), 0);
}

}  // namespace
