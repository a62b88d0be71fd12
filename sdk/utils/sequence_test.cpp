/*
 * Checks that SequencePool hands out stable slots in insertion order, that it can be filled again
 * after clearing or reusing its blocks, and that a failed block allocation leaves the count alone.
 * Small block sizes make the tests cross block borders.
 */
#include "sdk/utils/sequence.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using NUtils::SequencePool;

TEST(SequencePool, ElementsKeepTheirAddressesAndInsertionOrder) {
  SequencePool<int> pool(4);
  std::vector<int*> slots;
  for (int i = 0; i < 10; i++) {
    int* p = pool.append();
    *p = i;
    slots.push_back(p);
  }
  EXPECT_EQ(pool.count(), 10);
  for (int i = 0; i < 10; i++) EXPECT_EQ(*slots[i], i);
  // 4 + 4 + 2: three blocks, elements consecutive within a block.
  EXPECT_EQ(slots[1], slots[0] + 1);
  EXPECT_EQ(pool.firstBlock()->capacity, 4);
  ASSERT_NE(pool.firstBlock()->next, nullptr);
  EXPECT_EQ(pool.firstBlock()->next->prev, pool.firstBlock());
  EXPECT_EQ(pool.firstBlock()->next->next->used, 2);

  pool.resetIterator();
  for (int i = 0; i < 10; i++) {
    int* p = pool.nextElement();
    ASSERT_EQ(p, slots[i]);
  }
  EXPECT_EQ(pool.nextElement(), nullptr);

  pool.clear();
  EXPECT_EQ(pool.count(), 0);
  EXPECT_EQ(pool.firstBlock(), nullptr);
  // clear() drops the blocks but not the pool: iterating gives null at once, and the next append
  // starts a new chain.
  pool.resetIterator();
  EXPECT_EQ(pool.nextElement(), nullptr);
  *pool.append() = 5;
  pool.resetIterator();
  EXPECT_EQ(*pool.nextElement(), 5);
}

TEST(SequencePool, DefaultsToTenPerBlockAndConstructsElements) {
  struct Counter {
    int a = 0, b = 0;
  };
  SequencePool<Counter> pool;
  EXPECT_EQ(pool.elementsPerBlock(), 10);
  Counter* c = pool.append();
  EXPECT_EQ(c->a, 0);
  EXPECT_EQ(c->b, 0);
  // count() takes no lock itself, so it can be called while the pool's lock is held.
  NUtils::SpinCriticalSectionLock lock(pool.criticalSection());
  EXPECT_EQ(pool.count(), 1);
}

TEST(SequencePool, AllocationFailureThrowsTheBlockText) {
  struct Huge {
    char bytes[1 << 20];
  };
  // 2^30 elements of 2^20 bytes ask for 2^50 bytes in one block.
  SequencePool<Huge> pool(1 << 30);  // far more than the address space allows
  try {
    pool.append();
    FAIL() << "no exception";
  } catch (const std::bad_alloc& e) {
    EXPECT_STREQ(e.what(), "[_SequenceBlock] Could not allocate memory");
  }
  // append() counts an element only after its block exists, so the failure leaves 0.
  EXPECT_EQ(pool.count(), 0);
}

}  // namespace

namespace {

TEST(SequencePool, ReusedBlocksHandOutTheSameSlotsInOrderWithoutAllocating) {
  NUtils::SequencePool<int> pool(2);
  int* first[5];
  for (int*& p : first) p = pool.append();
  NUtils::_SequenceBlock<int>* blocks = pool.firstBlock();
  // Five elements fill blocks of 2 as 2, 2 and 1; reuse sets these to 0 and keeps the memory, so
  // the same addresses come back.
  pool.reuseBlocks();
  EXPECT_EQ(pool.count(), 0);
  pool.resetIterator();
  EXPECT_EQ(pool.nextElement(), nullptr);
  for (int* p : first) EXPECT_EQ(pool.append(), p);
  EXPECT_EQ(pool.firstBlock(), blocks);
  int* sixth = pool.append();  // the third block still has a free slot
  EXPECT_EQ(sixth, first[4] + 1);
  EXPECT_EQ(pool.count(), 6);
}

}  // namespace
