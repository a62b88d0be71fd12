/*
 * Creates and destroys the slot array in one raw aligned block, so constructors and destructors
 * are run by hand around the allocation.
 */
#include "plugins/engines/rt/support.h"

#include <new>

#include "sdk/utils/memory.h"

namespace NUtils {

ThreadSlotArray::~ThreadSlotArray() { destroySlotArray(*this); }

bool ThreadSlotArray::create(int count) {
  destroySlotArray(*this);
  if (count <= 0) return true;
  void* block = alignedMalloc(sizeof(ThreadSlot) * static_cast<size_t>(count));
  if (!block) return false;
  // slotCount is set only after the slots are constructed, because destruction trusts it.
  slots = static_cast<ThreadSlot*>(block);
  for (int i = 0; i < count; i++) new (&slots[i]) ThreadSlot();
  slotCount = count;
  return true;
}

void destroySlotArray(ThreadSlotArray& array) {
  if (array.slots) {
    for (int i = 0; i < array.slotCount; i++) array.slots[i].~ThreadSlot();
    alignedFree(array.slots);
  }
  array.slots = nullptr;
  array.slotCount = 0;
}

}  // namespace NUtils
