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

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// A sanitizer's allocation functions stand alone, and its plain new ends the process on a failure
// that its nothrow new answers with null.
constexpr bool kNothrowForms = true;
#else
// The C++ runtime's nothrow and array forms call its plain new, which in a program that links
// these functions in is this one.
constexpr bool kNothrowForms = false;
#endif

using PlainNew = void* (*)(std::size_t);
using NothrowNew = void* (*)(std::size_t, const std::nothrow_t&) noexcept;
using Delete = void (*)(void*) noexcept;

// The process's definition of a symbol this library defines for itself: the first in the global
// scope, or the next after the one that holds `own` (a program that links these functions in).
template <class Function>
Function processFunction(const char* name, Function own) {
  void* found = dlsym(RTLD_DEFAULT, name);
  if (!found || found == reinterpret_cast<void*>(own)) found = dlsym(RTLD_NEXT, name);
  if (!found || found == reinterpret_cast<void*>(own)) std::abort();
  return reinterpret_cast<Function>(found);
}

// A block of the process's allocator, or null.
void* processNew(std::size_t size, bool array) noexcept {
  if constexpr (kNothrowForms) {
    static const NothrowNew one = processFunction<NothrowNew>("_ZnwmRKSt9nothrow_t", &::operator new);
    static const NothrowNew many = processFunction<NothrowNew>("_ZnamRKSt9nothrow_t", &::operator new[]);
    return (array ? many : one)(size, std::nothrow);
  } else {
    static const PlainNew one = processFunction<PlainNew>("_Znwm", &::operator new);
    static const PlainNew many = processFunction<PlainNew>("_Znam", &::operator new[]);
    try {
      return (array ? many : one)(size);
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
  }
}

}  // namespace

void* operator new(std::size_t size) {
  if (void* p = processNew(size, false)) return p;
  NUtils::throwHeapAllocationFailure(size);
}
void* operator new[](std::size_t size) {
  if (void* p = processNew(size, true)) return p;
  NUtils::throwHeapAllocationFailure(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return processNew(size, false); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return processNew(size, true); }
void operator delete(void* p) noexcept {
  static const Delete next = processFunction<Delete>("_ZdlPv", &::operator delete);
  next(p);
}
void operator delete[](void* p) noexcept {
  static const Delete next = processFunction<Delete>("_ZdaPv", &::operator delete[]);
  next(p);
}
void operator delete(void* p, std::size_t) noexcept { ::operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { ::operator delete[](p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { ::operator delete(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { ::operator delete[](p); }
