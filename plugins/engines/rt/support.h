// Small pieces the engine's render threads share: the per-thread slot array of the tracing
// kernel's packet storage and the call adapter of the renderer's run.
#pragma once

#include <cstdint>

#include "sdk/utils/sync.h"

namespace NUtils {

// One 64-byte slot of a per-thread slot array; it begins with its own lock.
struct alignas(64) ThreadSlot {
  CriticalSection lock;
};
static_assert(sizeof(ThreadSlot) == 64);

// The per-thread slots, in one aligned block.
struct ThreadSlotArray {
  ThreadSlotArray() = default;
  ThreadSlotArray(const ThreadSlotArray&) = delete;
  ThreadSlotArray& operator=(const ThreadSlotArray&) = delete;
  ~ThreadSlotArray();

  // Makes count slots (none for count <= 0); false when the memory cannot be had. Slots already
  // made are destroyed first.
  bool create(int count);

  CriticalSection lock;
  int32_t slotCount = 0;
  ThreadSlot* slots = nullptr;
};

// Destroys every slot's lock in order and frees the slots; the array is left empty.
void destroySlotArray(ThreadSlotArray& array);

// The operation callWithSelf calls: the caller's first argument, the adapter, then the other two.
class SelfCallTarget {
 public:
  virtual ~SelfCallTarget() = default;
  virtual int64_t callWithAdapter(void* a, void* adapter, void* b, void* c) = 0;
};

// Calls target with this adapter in the second place and answers its result unchanged.
class SelfCallAdapter {
 public:
  int64_t callWithSelf(SelfCallTarget& target, void* a, void* b, void* c) {
    return target.callWithAdapter(a, this, b, c);
  }
};

}  // namespace NUtils
