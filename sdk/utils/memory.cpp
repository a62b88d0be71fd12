/*
 * Over-allocates with malloc and returns an aligned address inside the block, keeping the raw
 * address just below it for alignedFree. It also checks element counts against physical memory.
 */
#include "sdk/utils/memory.h"

#include "sdk/utils/system.h"

#include <mcheck.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace NUtils {

namespace {
constexpr uintptr_t kAlign = kThreadSlotAlign;
constexpr size_t kExtra = 2 * kAlign;
}  // namespace

void* alignedMalloc(size_t size) {
  if (size > SIZE_MAX - kExtra) return nullptr;
  void* raw = std::malloc(size + kExtra);
  if (!raw) return nullptr;
  uintptr_t r = reinterpret_cast<uintptr_t>(raw);
  // The gap is never 0: an aligned raw address moves by a full 256. The largest, 7 + 256 = 263,
  // fits in the 512 extra bytes.
  uintptr_t gap = kAlign - r % kAlign;
  if (gap < sizeof(void*)) gap += kAlign;
  char* result = static_cast<char*>(raw) + gap;
  // The raw address sits in the pointer-sized slot just below the result.
  std::memcpy(result - sizeof(void*), &raw, sizeof(void*));
  return result;
}

void alignedFree(void* block) {
  if (!block) return;
  void* raw;
  std::memcpy(&raw, static_cast<char*>(block) - sizeof(void*), sizeof(void*));
  std::free(raw);
}

void checkHeap() { mcheck_check_all(); }

bool allocationFits(int64_t count, size_t elementSize) {
  if (count < 0 || count > INT32_MAX) return false;
  const int64_t physical = getTotalPhysicalMemoryMB() << 20;
  if (physical <= 0 || elementSize == 0) return true;  // unknown memory: only the count is checked
  // Dividing avoids the overflow that count * elementSize could cause.
  return count <= physical / static_cast<int64_t>(elementSize);
}

}  // namespace NUtils
