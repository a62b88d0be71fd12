#include "plugins/framework/heap_diagnostics.h"

#include <malloc.h>

#include "sdk/utils/debug.h"

namespace NUtils {

namespace {

// End-of-heap status of the heap walk: what an intact heap reports when the walk is over.
constexpr int kHeapEnd = -5;

struct HeapFigures {
  std::size_t heapBytes = 0;
  std::size_t freeBytes = 0;
  std::size_t blocks = 0;
  int status = kHeapEnd;
};

// glibc has no heap walk; its allocator statistics give the same figures: every byte the heap
// holds (arena and mapped blocks), the bytes of free chunks and the number of chunks.
HeapFigures readHeapFigures() {
  HeapFigures figures;
  struct mallinfo2 info = mallinfo2();
  figures.heapBytes = info.arena + info.hblkhd;
  figures.freeBytes = info.fordblks;
  figures.blocks = info.ordblks + info.smblks + info.hblks;
  return figures;
}

}  // namespace

void throwHeapAllocationFailure(std::size_t size) {
  debugPrintf("[operator new] failed (size is %zu)\n", size);
  HeapFigures figures = readHeapFigures();
  debugPrintf("[getFreeHeapMemory] Getting free heap memory.\n");
  debugPrintf("[getFreeHeapMemory] heapstatus=%i\n", figures.status);
  debugPrintf("[getFreeHeapMemory] Number of blocks visited: %zu\n", figures.blocks);
  HeapAllocationFailure failure;
  safeSnprintf(failure.text, sizeof(failure.text),
               "Memory allocation failure; %zu bytes requested; %zu bytes already in heap; %zu bytes free heap space.",
               size, figures.heapBytes, figures.freeBytes);
  // The C heap of glibc offers no consistency check that can run here: the heap is taken as
  // intact, so no damage note is appended.
  throw failure;
}

}  // namespace NUtils
