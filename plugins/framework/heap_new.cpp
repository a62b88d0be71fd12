// The global allocation functions of a library built with heap diagnostics. The library's
// version script keeps them local, so they serve only that library's own code.
#include <cstdlib>
#include <new>

#include "plugins/framework/heap_diagnostics.h"

void* operator new(std::size_t size) { return NUtils::allocateWithHeapDiagnostics(size); }
void* operator new[](std::size_t size) { return NUtils::allocateWithHeapDiagnostics(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
