// Aligned allocation and the heap check.
#pragma once

#include <cstddef>
#include <cstdint>

namespace NUtils {

// The span that data two threads write must not share. A cache line and the neighbour the
// processor fetches with it (128 bytes) are not enough: render threads whose slots lay 128 bytes
// apart took a tenth longer than at 256, as the processor fetches lines near the ones a thread
// touches. Per-thread slots are aligned (and so padded) to it.
inline constexpr std::size_t kThreadSlotAlign = 256;

// A block of size bytes aligned to kThreadSlotAlign, so that objects several threads touch each sit
// on their own cache lines; null when the allocation fails. Free it with alignedFree.
void* alignedMalloc(size_t size);
// Frees a block of alignedMalloc; null is ignored.
void alignedFree(void* block);

// Checks the consistency of the C library's heap. glibc checks every block when the process runs
// with its malloc debugging enabled (libc_malloc_debug.so with mcheck); otherwise this does nothing.
void checkHeap();

// Whether count elements of elementSize bytes each may be allocated: the count lies in
// 0 .. INT32_MAX (what the tables' counts hold) and the bytes, reckoned in 64 bits, do not pass
// the machine's physical memory.
bool allocationFits(int64_t count, size_t elementSize);

}  // namespace NUtils
