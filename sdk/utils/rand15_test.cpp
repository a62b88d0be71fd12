// The 15-bit generator: the sequence of the C run time it stands for, and its range.
#include "sdk/utils/rand15.h"

#include <gtest/gtest.h>

namespace {

TEST(Rand15, SequenceOfTheSeedAndRange) {
  NUtils::Rand15 one(1);
  for (int expected : {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358}) EXPECT_EQ(one.next(), expected);
  NUtils::Rand15 three(3);
  NUtils::Rand15 again(7);
  again.seed(3);
  int low = 1 << 20, high = -1;
  for (int i = 0; i < 100000; ++i) {
    const int r = three.next();
    EXPECT_EQ(again.next(), r);
    low = std::min(low, r);
    high = std::max(high, r);
  }
  EXPECT_EQ(low, 0);
  EXPECT_EQ(high, NUtils::Rand15::maxValue);
}

}  // namespace
