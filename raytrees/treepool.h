// Block-chained element pools of the face trees.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "sdk/utils/sequence.h"
#include "sdk/utils/sync.h"

namespace NUtils {

// A pool of T in a chain of blocks. Elements never move, so pointers to them stay valid until the
// pool is cleared. Every element also has a 30-bit index that tree nodes store in place of an
// address; at() turns it back into the element in constant time. Blocks of a pool are sized
// blockSize, or larger for one contiguous run; a block occupies whole index slots of kSlotSize.
//
// The operations that several threads call at once (append, appendRun, count, clear) take the
// pool's spin lock; at() and the read cursor must not run concurrently with allocation.
template <class T>
class TreeBlockPool {
 public:
  static constexpr uint32_t kSlotShift = 14;
  static constexpr uint32_t kSlotSize = 1u << kSlotShift;
  static constexpr uint32_t kMaxIndex = 1u << 30;

  explicit TreeBlockPool(int blockSize) : blockSize_(blockSize < 1 ? 1 : blockSize) {}
  ~TreeBlockPool() { freeBlocks(); }
  TreeBlockPool(const TreeBlockPool&) = delete;
  TreeBlockPool& operator=(const TreeBlockPool&) = delete;

  // One element; its index goes to *index when asked for.
  T* append(uint32_t* index = nullptr) { return appendRun(1, index); }

  // k consecutive elements in one block; a new block holds max(block size, k) elements.
  T* appendRun(int k, uint32_t* index = nullptr) {
    SpinCriticalSectionLock guard(lock_);
    return appendRunUnlocked(k, index);
  }

  int count() const {
    SpinCriticalSectionLock guard(lock_);
    return count_;
  }

  // The element of a stored index (valid only for indices handed out since the last clear).
  T* at(uint32_t index) const {
    return reinterpret_cast<T*>(slots_[index >> kSlotShift] + uintptr_t(index) * sizeof(T));
  }

  // Index lookups without going through the pool, for loops that keep it in a register. Valid
  // until the pool allocates again.
  struct Lookup {
    const uintptr_t* slots;
    T* operator()(uint32_t index) const {
      return reinterpret_cast<T*>(slots[index >> kSlotShift] + uintptr_t(index) * sizeof(T));
    }
  };
  Lookup lookup() const { return Lookup{slots_.data()}; }

  // Frees every block.
  void clear() {
    SpinCriticalSectionLock guard(lock_);
    freeBlocks();
  }

  // Hands out the same memory again from the first block on.
  void rewind() {
    SpinCriticalSectionLock guard(lock_);
    for (Block& b : blocks_) b.used = 0;
    current_ = 0;
    count_ = 0;
    cursorBlock_ = 0;
    cursorIndex_ = 0;
  }

  // Read cursor over the handed-out elements in allocation order.
  void resetCursor() {
    cursorBlock_ = 0;
    cursorIndex_ = 0;
  }
  T* next() {
    while (cursorBlock_ < blocks_.size()) {
      Block& b = blocks_[cursorBlock_];
      if (cursorIndex_ < b.used) return &b.elems[cursorIndex_++];
      ++cursorBlock_;
      cursorIndex_ = 0;
    }
    return nullptr;
  }

  // Bytes held: per block its elements plus the block record.
  uint64_t memUsage() const {
    SpinCriticalSectionLock guard(lock_);
    uint64_t bytes = 0;
    for (const Block& b : blocks_) bytes += uint64_t(b.capacity) * sizeof(T) + sizeof(Block);
    return bytes;
  }

  // An element's position: the used counts of the blocks before its block plus its place in it
  // (so the elements of a run have consecutive positions); -1 for an address in no block. The
  // element at a position, or null past the last one. Neither may run during allocation.
  int positionOf(const T* element) const {
    int before = 0;
    const uintptr_t at = reinterpret_cast<uintptr_t>(element);
    for (const Block& b : blocks_) {
      const uintptr_t first = reinterpret_cast<uintptr_t>(b.elems);
      if (at >= first && at < first + uintptr_t(b.used) * sizeof(T) && (at - first) % sizeof(T) == 0)
        return before + int((at - first) / sizeof(T));
      before += b.used;
    }
    return -1;
  }
  T* atPosition(int position) const {
    if (position < 0) return nullptr;
    for (const Block& b : blocks_) {
      if (position < b.used) return &b.elems[position];
      position -= b.used;
    }
    return nullptr;
  }

  int blockCount() const {
    SpinCriticalSectionLock guard(lock_);
    return int(blocks_.size());
  }
  int blockCapacity(int i) const {
    SpinCriticalSectionLock guard(lock_);
    return blocks_[size_t(i)].capacity;
  }

 private:
  struct Block {
    T* elems;
    int used;
    int capacity;
    uint32_t start;
  };

  T* appendRunUnlocked(int k, uint32_t* index) {
    if (k < 1) k = 1;
    // The current block moves forward to the first block with room; a new block goes at the end.
    while (current_ < blocks_.size() && blocks_[current_].capacity - blocks_[current_].used < k) ++current_;
    if (current_ == blocks_.size()) addBlock(k > blockSize_ ? k : blockSize_);
    return take(current_, k, index);
  }

  T* take(size_t b, int k, uint32_t* index) {
    Block& block = blocks_[b];
    T* p = &block.elems[block.used];
    if (index) *index = block.start + uint32_t(block.used);
    block.used += k;
    count_ += k;
    return p;
  }

  void addBlock(int capacity) {
    const uint32_t slots = (uint32_t(capacity) + kSlotSize - 1) >> kSlotShift;
    if (uint64_t(nextStart_) + uint64_t(slots) * kSlotSize > kMaxIndex) throw SequenceAllocError();
    T* elems = new (std::nothrow) T[size_t(capacity)];
    if (!elems) throw SequenceAllocError();
    const uint32_t start = nextStart_;
    const uintptr_t base = reinterpret_cast<uintptr_t>(elems) - uintptr_t(start) * sizeof(T);
    for (uint32_t s = 0; s < slots; ++s) slots_.push_back(base);
    nextStart_ += slots * kSlotSize;
    blocks_.push_back(Block{elems, 0, capacity, start});
  }

  void freeBlocks() {
    for (Block& b : blocks_) delete[] b.elems;
    blocks_.clear();
    slots_.clear();
    nextStart_ = 0;
    current_ = 0;
    count_ = 0;
    cursorBlock_ = 0;
    cursorIndex_ = 0;
  }

  int blockSize_;
  std::vector<Block> blocks_;
  std::vector<uintptr_t> slots_;
  uint32_t nextStart_ = 0;
  size_t current_ = 0;
  int count_ = 0;
  size_t cursorBlock_ = 0;
  int cursorIndex_ = 0;
  mutable SpinCriticalSection lock_;
};

// A build-record pool: one thread at a time uses it as a list (positions 0 .. n-1) and, past the
// list, as a stack. Blocks of BlockSize records stay allocated across rewinds.
template <class T, int BlockSize = 20000>
class RecordPool {
 public:
  static_assert(BlockSize > 0);
  RecordPool() = default;
  ~RecordPool() { release(); }
  RecordPool(const RecordPool&) = delete;
  RecordPool& operator=(const RecordPool&) = delete;

  int size() const { return size_; }
  T& operator[](int i) { return blocks_[size_t(i / BlockSize)][i % BlockSize]; }

  T& push() {
    if (size_ == int(blocks_.size()) * BlockSize) {
      T* block = new (std::nothrow) T[size_t(BlockSize)];
      if (!block) throw SequenceAllocError();
      blocks_.push_back(block);
    }
    return (*this)[size_++];
  }
  T pop() { return (*this)[--size_]; }
  void rewind() { size_ = 0; }
  void release() {
    for (T* b : blocks_) delete[] b;
    blocks_.clear();
    size_ = 0;
  }
  uint64_t memUsage() const { return uint64_t(blocks_.size()) * BlockSize * sizeof(T); }

 private:
  int size_ = 0;
  std::vector<T*> blocks_;
};

}  // namespace NUtils
