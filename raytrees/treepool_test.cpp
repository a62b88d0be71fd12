/*
 * Checks how the pools lay out blocks, find elements by index and reuse memory, and how the
 * aligned allocator places its buffers. Tiny block sizes make a few appends cross several blocks.
 */
#include "raytrees/treepool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>

#include "raytrees/sdtree.h"

namespace NUtils {
namespace {

TEST(TreeBlockPool, RunLargerThanBlockGetsOneExactBlock) {
  TreeBlockPool<int> pool(10);
  pool.append();
  uint32_t index = 0;
  int* run = pool.appendRun(25, &index);
  ASSERT_EQ(pool.blockCount(), 2);
  EXPECT_EQ(pool.blockCapacity(1), 25);
  // The first block has 9 places left, too few for 25, so the run gets its own block and those 9
  // stay unused: 1 + 25 = 26.
  EXPECT_EQ(pool.count(), 26);
  // The first block takes up a whole index slot, so the run starts at index 16384, not 1.
  EXPECT_EQ(pool.at(index), run);
  EXPECT_EQ(pool.at(index + 24), run + 24);
}

TEST(TreeBlockPool, RunsNeverStraddleBlocksAndIndicesFindElements) {
  // Three pairs fill 6 of a block's 7 places; the next pair opens a new block, and the read cursor
  // must skip the spare place.
  TreeBlockPool<uint64_t> pool(7);
  std::set<uint64_t*> seen;
  for (int i = 0; i < 50; ++i) {
    uint32_t index = 0;
    uint64_t* pair = pool.appendRun(2, &index);
    pair[0] = uint64_t(i) * 2;
    pair[1] = uint64_t(i) * 2 + 1;
    EXPECT_EQ(pool.at(index), pair);
    EXPECT_EQ(pool.at(index + 1), pair + 1);
    EXPECT_TRUE(seen.insert(pair).second);
  }
  // Elements come back in allocation order through the read cursor.
  pool.resetCursor();
  uint64_t expected = 0;
  while (uint64_t* p = pool.next()) EXPECT_EQ(*p, expected++);
  EXPECT_EQ(expected, 100u);
}

TEST(TreeBlockPool, RewindHandsOutTheSameMemoryFromTheFirstBlock) {
  TreeBlockPool<int> pool(4);
  std::vector<int*> first;
  for (int i = 0; i < 9; ++i) first.push_back(pool.append());
  pool.rewind();
  EXPECT_EQ(pool.count(), 0);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(pool.append(), first[size_t(i)]);
  // Nine elements in blocks of four need three blocks, and refilling after the rewind adds none.
  EXPECT_EQ(pool.blockCount(), 3);
  pool.clear();
  EXPECT_EQ(pool.blockCount(), 0);
  EXPECT_EQ(pool.memUsage(), 0u);
}

TEST(RecordPool, ListAndStackShareTheBlocks) {
  RecordPool<int, 3> pool;
  for (int i = 0; i < 7; ++i) pool.push() = i;
  // Record 5 is the last one of the second block, as 5 / 3 = 1 and 5 % 3 = 2.
  EXPECT_EQ(pool[5], 5);
  EXPECT_EQ(pool.pop(), 6);
  EXPECT_EQ(pool.pop(), 5);
  EXPECT_EQ(pool.size(), 5);
  pool.rewind();
  EXPECT_EQ(pool.size(), 0);
}

TEST(TreeAlignedAlloc, StartIsAlignedAndWithinTheSlack) {
  for (size_t n : {size_t(0), size_t(1), size_t(64), size_t(1000), size_t(4096)}) {
    void* p = treeAlignedAlloc(n, 416);
    const uintptr_t start = reinterpret_cast<uintptr_t>(p);
    EXPECT_EQ(start % 128, 0u);
    uintptr_t block;
    std::memcpy(&block, static_cast<char*>(p) - sizeof(void*), sizeof block);
    EXPECT_GE(start - block, sizeof(void*));
    EXPECT_LE(start - block, 256u);
    // Filling all n bytes must leave the block address stored before the start intact, since
    // treeAlignedFree reads it next.
    std::memset(p, 0xab, n);
    treeAlignedFree(p);
  }
  treeAlignedFree(nullptr);
}

}  // namespace
}  // namespace NUtils
