// Aligned allocation and the heap check.
#pragma once

#include <cstddef>

namespace NUtils {

// A block of size bytes aligned to 128 bytes, so that objects several threads touch each sit on
// their own cache lines; null when the allocation fails. Free it with alignedFree.
void* alignedMalloc(size_t size);
// Frees a block of alignedMalloc; null is ignored.
void alignedFree(void* block);

// Checks the consistency of the C library's heap. glibc checks every block when the process runs
// with its malloc debugging enabled (libc_malloc_debug.so with mcheck); otherwise this does nothing.
void checkHeap();

}  // namespace NUtils
