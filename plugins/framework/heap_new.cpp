// The global allocation functions of a library built with heap diagnostics. The library's
// version script keeps them local, so they serve only that library's own code.
//
// They allocate and free through the process's own allocation functions: memory crosses the
// library's edge both ways (a string the C++ runtime grows is freed here, a block made here is
// freed by the runtime), so both sides must be one allocator, whichever the process has (the C
// heap, a sanitizer's, a host's replacement). A failed allocation traces the heap's state.
#include <dlfcn.h>

#include <cstdlib>
#include <new>

#include "plugins/framework/heap_diagnostics.h"

namespace {

using NewFunction = void* (*)(std::size_t, const std::nothrow_t&) noexcept;
using DeleteFunction = void (*)(void*) noexcept;

// The process's definition of a symbol this library defines for itself: the first in the global
// scope, or the next after the one that holds `own` (a program that links these functions in).
template <class Function>
Function processFunction(const char* name, Function own) {
  void* found = dlsym(RTLD_DEFAULT, name);
  if (!found || found == reinterpret_cast<void*>(own)) found = dlsym(RTLD_NEXT, name);
  if (!found || found == reinterpret_cast<void*>(own)) std::abort();
  return reinterpret_cast<Function>(found);
}

}  // namespace

void* operator new(std::size_t size, const std::nothrow_t& tag) noexcept {
  static const NewFunction next = processFunction<NewFunction>("_ZnwmRKSt9nothrow_t", &::operator new);
  return next(size, tag);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  static const NewFunction next = processFunction<NewFunction>("_ZnamRKSt9nothrow_t", &::operator new[]);
  return next(size, tag);
}
void operator delete(void* p) noexcept {
  static const DeleteFunction next = processFunction<DeleteFunction>("_ZdlPv", &::operator delete);
  next(p);
}
void operator delete[](void* p) noexcept {
  static const DeleteFunction next = processFunction<DeleteFunction>("_ZdaPv", &::operator delete[]);
  next(p);
}
void* operator new(std::size_t size) {
  if (void* p = ::operator new(size, std::nothrow)) return p;
  NUtils::throwHeapAllocationFailure(size);
}
void* operator new[](std::size_t size) {
  if (void* p = ::operator new[](size, std::nothrow)) return p;
  NUtils::throwHeapAllocationFailure(size);
}
void operator delete(void* p, std::size_t) noexcept { ::operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { ::operator delete[](p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { ::operator delete(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { ::operator delete[](p); }
