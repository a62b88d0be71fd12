// Allocation that reports the heap's state when it fails. The libraries built with heap
// diagnostics have their own operator new and new[] end in throwHeapAllocationFailure; the
// replacement stays inside each such library.
#pragma once

#include <cstddef>
#include <new>

namespace NUtils {

// What a failed allocation throws: a std::bad_alloc that carries its own description.
class HeapAllocationFailure : public std::bad_alloc {
public:
  HeapAllocationFailure() { text[0] = 0; }
  const char* what() const noexcept override { return text; }
  char text[512];
};

// What a failed request for size bytes does: traces the heap figures with debugPrintf and
// throws HeapAllocationFailure.
[[noreturn]] void throwHeapAllocationFailure(std::size_t size);

}  // namespace NUtils
