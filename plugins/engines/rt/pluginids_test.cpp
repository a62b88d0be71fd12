/*
 * Pins the growth and removal order of the id list and the exact bucket counts of the id set as it
 * fills and empties. The set tests check membership as well as size, so a node lost in relinking
 * or overwritten on reuse shows up. Each test builds its own container and depends on no other.
 */
#include "plugins/engines/rt/pluginids.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using namespace NUtils;

TEST(PluginIdList, GrowsByWholeStepsAndRemovesByMovingTheLastEntry) {
  PluginIdList list;
  EXPECT_EQ(list.capacity(), 0);
  for (uint64_t i = 0; i < 1000; i++) list.append(i << 40);
  EXPECT_EQ(list.capacity(), 1000);
  list.append(7);
  EXPECT_EQ(list.count(), 1001);
  EXPECT_EQ(list.capacity(), 2000);
  EXPECT_EQ(list[999], uint64_t(999) << 40);  // copied when the storage grew
  EXPECT_EQ(list.find(uint64_t(3) << 40), 3);
  EXPECT_EQ(list.find(8), -1);

  EXPECT_TRUE(list.remove(uint64_t(3) << 40));
  EXPECT_EQ(list.count(), 1000);
  // The appended 7 was last, at index 1000, and fills the gap at 3.
  EXPECT_EQ(list[3], 7u);
  EXPECT_FALSE(list.remove(uint64_t(3) << 40));
  list.clear();
  EXPECT_EQ(list.count(), 0);
  EXPECT_EQ(list.capacity(), 2000);
}

TEST(PluginIdSet, HashesTheIdBytesLowByteFirst) {
  EXPECT_EQ(PluginIdSet::hash(0x0102030405060708ull), 0x50a5bef2u);
  EXPECT_EQ(PluginIdSet::hash(0), 0x48d885d3u);
  EXPECT_EQ(PluginIdSet::hash(1), 0x224945d3u);
}

// Each growth row is the first n with 100 x (n - 1) / buckets above 75, as the check precedes the
// insertion: 1000 / 13 = 76 at n = 11. Each shrink row is the count left: 209 of 1049 gives 19,
// while 210 still gives 20.
TEST(PluginIdSet, BucketCountsFollowTheLoadRulesBothWays) {
  PluginIdSet set;
  EXPECT_EQ(set.bucketCount(), 13u);
  // (entries after the insertion or erasure that changed it, new bucket count)
  const std::vector<std::pair<int, uint32_t>> growth = {{11, 29}, {24, 59}, {46, 127}, {98, 257}, {197, 521}, {397, 1049}};
  const std::vector<std::pair<int, uint32_t>> shrink = {{209, 521}, {104, 257}, {51, 127}, {25, 59}, {11, 29}, {5, 13}};
  const uint64_t base = 0xABCD000000000000ull;
  uint32_t buckets = 13;
  size_t g = 0;
  for (int n = 1; n <= 700; n++) {
    ASSERT_TRUE(set.insert(base + uint64_t(n) * 977));
    if (g < growth.size() && growth[g].first == n) buckets = growth[g++].second;
    ASSERT_EQ(set.bucketCount(), buckets) << n << " entries";
  }
  // Fails if the loop ended before a listed step was reached.
  EXPECT_EQ(g, growth.size());
  for (int n = 1; n <= 700; n++) ASSERT_TRUE(set.contains(base + uint64_t(n) * 977)) << n;
  EXPECT_FALSE(set.contains(base));

  size_t s = 0;
  for (int n = 700; n >= 1; n--) {
    ASSERT_TRUE(set.erase(base + uint64_t(n) * 977));
    if (s < shrink.size() && shrink[s].first == n - 1) buckets = shrink[s++].second;
    ASSERT_EQ(set.bucketCount(), buckets) << n - 1 << " entries";
    // The id base itself was never inserted, so the last round has no neighbour to look for.
    if (n > 1) {
      ASSERT_TRUE(set.contains(base + uint64_t(n - 1) * 977));
    }
  }
  EXPECT_EQ(s, shrink.size());
  EXPECT_EQ(set.size(), 0);
}

TEST(PluginIdSet, UniqueInsertionErasureAndReset) {
  PluginIdSet set;
  EXPECT_TRUE(set.insert(42));
  EXPECT_FALSE(set.insert(42));
  EXPECT_EQ(set.size(), 1);
  EXPECT_TRUE(set.insert(42, false));  // a second entry of the same id
  EXPECT_EQ(set.size(), 2);
  EXPECT_TRUE(set.erase(42));
  EXPECT_TRUE(set.contains(42));
  EXPECT_TRUE(set.erase(42));
  EXPECT_FALSE(set.contains(42));
  EXPECT_FALSE(set.erase(42));

  // Nodes freed by erasure are reused; reset leaves 13 empty buckets.
  for (uint64_t i = 0; i < 100; i++) set.insert(i);
  for (uint64_t i = 0; i < 100; i += 2) set.erase(i);
  // These 50 take nodes that the 50 erased ids gave back; the odd ids must come through unharmed.
  for (uint64_t i = 1000; i < 1050; i++) set.insert(i);
  EXPECT_EQ(set.size(), 100);
  for (uint64_t i = 1; i < 100; i += 2) EXPECT_TRUE(set.contains(i));
  set.reset();
  EXPECT_EQ(set.size(), 0);
  EXPECT_EQ(set.bucketCount(), 13u);
  EXPECT_FALSE(set.contains(1));
}
