#include "sdk/utils/stringmap.h"

#include <gtest/gtest.h>

#include <string>

namespace NUtils {
namespace {

TEST(StringIndexMap, HashOfKnownStrings) {
  EXPECT_EQ(StringIndexMap::hash(""), 0x71E0FC17u);
  // One character: a = 'A', h = (h0 ^ ((a << 3) | (a >> 7))) * (a + 0x2370CEFC) + 0x7761001F.
  const uint32_t a = 'A';
  EXPECT_EQ(StringIndexMap::hash("A"), (0x71E0FC17u ^ ((a << 3) | (a >> 7))) * (a + 0x2370CEFCu) + 0x7761001Fu);
  // Bytes above 127 enter sign-extended.
  const uint32_t s = 0xFFFFFFE9u;  // (signed char)0xE9
  EXPECT_EQ(StringIndexMap::hash("\xE9"), (0x71E0FC17u ^ ((s << 3) | (s >> 7))) * (s + 0x2370CEFCu) + 0x7761001Fu);
}

TEST(StringIndexMap, AKeyGoesInOnceAndTheTableGrowsAtItsLoadLimit) {
  StringIndexMap map;
  EXPECT_EQ(map.bucketCount(), 13u);
  EXPECT_TRUE(map.insert("7", 0));
  EXPECT_FALSE(map.insert("7", 5)) << "a key already there is not inserted again";
  ASSERT_NE(map.find("7"), nullptr);
  EXPECT_EQ(*map.find("7"), 0);
  EXPECT_EQ(map.find("70"), nullptr);
  for (int i = 1; i < 9; i++) map.insert(std::to_string(100 + i).c_str(), i);
  ASSERT_EQ(map.count(), 9);
  // 9 elements: load 900 / 13 = 69, no rehash; 10: 1000 / 13 = 76, the next insertion rehashes.
  map.insert("200", 9);
  EXPECT_EQ(map.bucketCount(), 13u);
  map.insert("201", 10);
  EXPECT_EQ(map.bucketCount(), 29u);
  for (int i = 1; i < 9; i++) EXPECT_EQ(*map.find(std::to_string(100 + i).c_str()), i);
  EXPECT_EQ(*map.find("200"), 9);

  // A few thousand keys: every value found after the rehashes.
  for (int i = 0; i < 5000; i++) map.insert(("k" + std::to_string(i)).c_str(), 1000 + i);
  EXPECT_GT(map.bucketCount(), 5000u * 100u / 76u);
  for (int i = 0; i < 5000; i += 7) EXPECT_EQ(*map.find(("k" + std::to_string(i)).c_str()), 1000 + i);

  map.clear();
  EXPECT_EQ(map.count(), 0);
  EXPECT_EQ(map.bucketCount(), 13u);
  EXPECT_EQ(map.find("7"), nullptr);
}

}  // namespace
}  // namespace NUtils
