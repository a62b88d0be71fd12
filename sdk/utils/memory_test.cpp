/*
 * Checks the alignment of blocks from empty to 1 MiB, the refusal of sizes that cannot be padded,
 * and the limits on element counts.
 */
#include "sdk/utils/memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

TEST(AlignedMalloc, BlocksAreAlignedWritableAndFreed) {
  std::vector<void*> blocks;
  // Size 0 gives a real block too, as the padding is added to every request.
  for (size_t size : {size_t(0), size_t(1), size_t(127), size_t(128), size_t(1000), size_t(1) << 20}) {
    void* p = NUtils::alignedMalloc(size);
    ASSERT_NE(p, nullptr) << size;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % NUtils::kThreadSlotAlign, 0u) << size;
    std::memset(p, 0xab, size);
    blocks.push_back(p);
  }
  for (void* p : blocks) NUtils::alignedFree(p);
  NUtils::alignedFree(nullptr);
}

TEST(AlignedMalloc, ImpossibleSizesGiveNull) {
  EXPECT_EQ(NUtils::alignedMalloc(SIZE_MAX), nullptr);
  // Adding the 512 bytes of padding would wrap this size round to 411.
  EXPECT_EQ(NUtils::alignedMalloc(SIZE_MAX - 100), nullptr);
}

TEST(CheckHeap, RunsOnAHealthyHeap) {
  void* p = NUtils::alignedMalloc(64);
  NUtils::checkHeap();
  NUtils::alignedFree(p);
}

// The last case needs a known memory size: its count alone is within INT32_MAX.
TEST(AllocationFits, CountsAndBytesAreCheckedIn64Bits) {
  const struct {
    int64_t count;
    size_t elementSize;
    bool fits;
  } cases[] = {
      {0, 8, true},
      {1000, 8, true},
      {-1, 8, false},
      {int64_t(INT32_MAX) + 1, 1, false},  // past the tables' counts
      {int64_t(1) << 30, size_t(1) << 30, false},  // an exabyte: past any machine's memory
  };
  for (const auto& c : cases) EXPECT_EQ(NUtils::allocationFits(c.count, c.elementSize), c.fits) << c.count;
}

}  // namespace
