// Block-chained sequence: elements are allocated a block at a time and never move, so their
// addresses stay valid until the whole sequence is cleared.
#pragma once

#include <new>

#include "sdk/utils/sync.h"

namespace NUtils {

// Thrown when a block's element array cannot be allocated.
class SequenceAllocError : public std::bad_alloc {
 public:
  const char* what() const noexcept override { return "[_SequenceBlock] Could not allocate memory"; }
};

template <class T>
struct _SequenceBlock {
  _SequenceBlock* next = nullptr;
  _SequenceBlock* prev = nullptr;
  int used = 0;
  int capacity;
  T* elements;

  // Every element is constructed at once (element types without a constructor stay as they are).
  explicit _SequenceBlock(int capacity_) : capacity(capacity_), elements(new (std::nothrow) T[capacity_]) {
    if (!elements) throw SequenceAllocError();
  }
  // Elements are destroyed from the last to the first.
  ~_SequenceBlock() { delete[] elements; }
  _SequenceBlock(const _SequenceBlock&) = delete;
  _SequenceBlock& operator=(const _SequenceBlock&) = delete;
};

// The sequence's own operations take no lock; users that share it between threads hold
// criticalSection() around their operations.
template <class T>
class SequencePool {
 public:
  using Block = _SequenceBlock<T>;

  explicit SequencePool(int elementsPerBlock = 10) : m_perBlock(elementsPerBlock > 0 ? elementsPerBlock : 1) {}
  ~SequencePool() { clear(); }
  SequencePool(const SequencePool&) = delete;
  SequencePool& operator=(const SequencePool&) = delete;

  // The address of a new element slot.
  T* append() {
    Block* block = m_last;
    Block* visited = m_last;
    while (block && block->used >= block->capacity) {
      visited = block;
      block = block->next;
    }
    if (!block) {
      block = new Block(m_perBlock);
      if (visited) {
        block->prev = visited;
        block->next = visited->next;
        visited->next = block;
      } else {
        m_first = block;
      }
      if (!block->next) m_last = block;
    } else {
      m_last = block;  // a block reused after reuseBlocks
    }
    m_count++;
    return &block->elements[block->used++];
  }

  void resetIterator() {
    m_iterBlock = m_first;
    m_iterIndex = 0;
  }

  // The next element in insertion order, or null at the end.
  T* nextElement() {
    while (m_iterBlock && m_iterIndex >= m_iterBlock->used) {
      m_iterBlock = m_iterBlock->next;
      m_iterIndex = 0;
    }
    if (!m_iterBlock) return nullptr;
    return &m_iterBlock->elements[m_iterIndex++];
  }

  // Marks every block empty without freeing it; append then reuses the blocks in order and the
  // elements keep their objects as they are.
  void reuseBlocks() {
    for (Block* block = m_first; block; block = block->next) block->used = 0;
    m_last = m_iterBlock = m_first;
    m_iterIndex = 0;
    m_count = 0;
  }

  // Frees every block and its elements.
  void clear() {
    Block* block = m_first;
    while (block) {
      Block* next = block->next;
      delete block;
      block = next;
    }
    m_first = m_last = m_iterBlock = nullptr;
    m_iterIndex = 0;
    m_count = 0;
  }

  int count() const { return m_count; }
  int elementsPerBlock() const { return m_perBlock; }
  Block* firstBlock() const { return m_first; }
  SpinCriticalSection& criticalSection() { return m_lock; }

 private:
  Block* m_first = nullptr;
  Block* m_last = nullptr;
  Block* m_iterBlock = nullptr;
  int m_iterIndex = 0;
  int m_count = 0;
  int m_perBlock;
  SpinCriticalSection m_lock;
};

}  // namespace NUtils
