/*
 * Checks the tables against fixed entries, the lookups against fixed values and one another, and
 * the whole build against a second process. The fixture makes sure the tables exist before each
 * test, so the tests can run in any order. The fixed numbers tie down the generator, the shuffle
 * order and the hash, which a permutation check alone would not.
 */
#include "plugins/engines/rt/quasirandom.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "plugins/engines/rt/rt_test_util.h"

namespace NUtils {
namespace {

class QuasiRandomTest : public ::testing::Test {
 protected:
  void SetUp() override { initQuasiRandomTables(); }
};

TEST_F(QuasiRandomTest, TablesStartWithTheirKnownEntriesAndArePermutations) {
  // In perm2, entries 2k and 2k + 1 differ by 32768, the effect of the last level's digit. In
  // digits3, neighbours fall in different thirds of 59049, as 15239, 37762 and 47539 do.
  const uint16_t perm2[8] = {8366, 41134, 24750, 57518, 16558, 49326, 174, 32942};
  const uint16_t digits3[8] = {15239, 37762, 47539, 3640, 31760, 58282, 8227, 24852};
  for (int i = 0; i < 8; i++) {
    EXPECT_EQ(quasiRandomPerm2()[i], perm2[i]) << i;
    EXPECT_EQ(quasiRandomDigits3()[i], digits3[i]) << i;
  }
  struct Case {
    const uint16_t* table;
    uint32_t count;
  } cases[] = {{quasiRandomPerm2(), kPerm2Count}, {quasiRandomDigits3(), kDigits3Count}};
  for (const Case& c : cases) {
    std::vector<bool> seen(c.count, false);
    for (uint32_t i = 0; i < c.count; i++) {
      // Stops before an out-of-range entry can index seen. As many entries as values, in range and
      // without repeats, make a permutation.
      ASSERT_LT(c.table[i], c.count);
      ASSERT_FALSE(seen[c.table[i]]) << "repeated entry " << c.table[i];
      seen[c.table[i]] = true;
    }
  }
}

TEST_F(QuasiRandomTest, ASecondBuildKeepsTheTables) {
  const uint16_t* before = quasiRandomPerm2();
  initQuasiRandomTables();
  // A rebuild would have installed new arrays, so the address must stay the same.
  EXPECT_EQ(quasiRandomPerm2(), before);
}

TEST_F(QuasiRandomTest, LookupsGiveTheirKnownValues) {
  struct Case {
    uint32_t a, b, c, d;
    double value;
  } cases[] = {
      {0, 0, 0, 0, 0.12765697715803981},
      {0, 0, 0, 1, 0.9321854827237998},
      {1, 2, 3, 4, 0.2749958443455398},
      {1, 2, 3, 5, 0.03753866398004457},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(getQuasiRandomSample(c.a, c.b, c.c, c.d, 7), c.value) << c.a << c.b << c.c << c.d;
  }
  // Entry 0 is 8366, and 8366 / 65536 is exact in float, so plain equality holds; the base-3
  // quotient is rounded.
  EXPECT_EQ(getQuasiRandomSampleF(0, 0, 0, 0, 0), 0.127655029296875f);
  EXPECT_FLOAT_EQ(getQuasiRandomSampleF(0, 0, 0, 1, 0), 0.49443683f);
  EXPECT_EQ(quasiRandomHash(1, 2, 3, 4), 5378u);
  // 1280 + 70000 + 23 x (1 x 239 + 1024) = 100329; a b above 65535 brings in the 239 term.
  EXPECT_EQ(quasiRandomHash(5, 70000, 23, 0), 100329u);
}

TEST_F(QuasiRandomTest, PairsShareTheirHashAndTheTwoDimensionalFormMatchesTheSingleOnes) {
  for (uint32_t k = 0; k < 6; k++) {
    const uint32_t a = 17 * k, b = 70001 * k, c = k;
    EXPECT_EQ(quasiRandomHash(a, b, c, 2 * k), quasiRandomHash(a, b, c, 2 * k + 1));
    float u, v;
    getQuasiRandomSample2D(a, b, c, 2 * k + 1, u, v);
    EXPECT_EQ(u, getQuasiRandomSampleF(a, b, c, 2 * k, 0));
    EXPECT_EQ(v, getQuasiRandomSampleF(a, b, c, 2 * k + 1, 0));
    const double s = getQuasiRandomSample(a, b, c, 2 * k, 0);
    EXPECT_GE(s, 0.0);
    EXPECT_LT(s, 1.0);
  }
}

TEST_F(QuasiRandomTest, PixelHashIsA24BitValueZeroAtTheOrigin) {
  EXPECT_EQ(hashPixel(0, 0), 0u);
  uint32_t distinct = 0, previous = 0;
  for (int y = -20; y < 20; y++) {
    for (int x = -20; x < 20; x++) {
      const uint32_t h = hashPixel(x, y);
      EXPECT_LE(h, 0xFFFFFFu);
      EXPECT_EQ(h, hashPixel(x, y));
      // Counts changes from the pixel visited before, out of 1600, not distinct values overall.
      distinct += h != previous;
      previous = h;
    }
  }
  EXPECT_GT(distinct, 1500u);  // neighbours differ
}

TEST_F(QuasiRandomTest, AnotherProcessBuildsTheSameTables) {
  const rt_test::ProcessResult r = rt_test::runViewer({"tables"});
  ASSERT_EQ(r.exitCode, 0);
  uint64_t h = 14695981039346656037ull;
  for (const auto& t : {std::make_pair(quasiRandomPerm2(), kPerm2Count), std::make_pair(quasiRandomDigits3(), kDigits3Count)}) {
    for (uint32_t i = 0; i < t.second; i++) {
      // Folding the low byte and then the high one keeps the digest independent of the host's byte
      // order.
      h = (h ^ (t.first[i] & 0xFF)) * 1099511628211ull;
      h = (h ^ (t.first[i] >> 8)) * 1099511628211ull;
    }
  }
  char mine[32];
  std::snprintf(mine, sizeof(mine), "%016llx\n", static_cast<unsigned long long>(h));
  EXPECT_EQ(r.out, mine);
}

}  // namespace
}  // namespace NUtils
