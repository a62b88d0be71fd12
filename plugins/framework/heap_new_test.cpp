// A library built with heap diagnostics and the program that loads it share one allocator, even
// when the program has its own: blocks cross the library's edge both ways.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "tests/plugins/heap_plugin.h"

namespace {

// The program's allocator puts a tag before each block and checks it when the block comes back:
// a block the C heap made, or one given back to the C heap, fails.
constexpr std::uint64_t kTag = 0x5eedb10c5eedb10cULL;
constexpr std::size_t kHead = 16;

void* tagged(std::size_t size) noexcept {
  auto* raw = static_cast<unsigned char*>(std::malloc(size + kHead));
  if (!raw) return nullptr;
  std::memcpy(raw, &kTag, sizeof(kTag));
#if defined(__SANITIZE_ADDRESS__)
  // The leak checker knows the block by its start, which nothing holds: the program's static
  // blocks that are never freed would be taken for leaks.
  __lsan_ignore_object(raw);
#endif
  return raw + kHead;
}

void untag(void* p) noexcept {
  if (!p) return;
  unsigned char* raw = static_cast<unsigned char*>(p) - kHead;
  std::uint64_t tag = 0;
  std::memcpy(&tag, raw, sizeof(tag));
  if (tag != kTag) std::abort();
  std::memset(raw, 0, sizeof(tag));
  std::free(raw);
}

}  // namespace

void* operator new(std::size_t size) {
  if (void* p = tagged(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return tagged(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return tagged(size); }
void operator delete(void* p) noexcept { untag(p); }
void operator delete[](void* p) noexcept { untag(p); }
void operator delete(void* p, std::size_t) noexcept { untag(p); }
void operator delete[](void* p, std::size_t) noexcept { untag(p); }

namespace {

TEST(HeapNewTest, BlocksCrossBetweenTheLibraryAndAProgramWithItsOwnAllocator) {
  NyraTest::HeapPlugin library;
  NyraTest::TestPluginInterface* test = library.test;
  ASSERT_NE(test, nullptr) << library.error;

  // The program's block freed in the library, the library's freed in the program.
  test->deleteBlock(::operator new(48));
  ::operator delete(test->newBlock(48));
  // The library's own new and delete[] still pair, and a failure still tells the heap's state.
  EXPECT_EQ(test->tryAllocate(64), "");
  EXPECT_EQ(test->tryAllocate(std::size_t(1) << 62).rfind("Memory allocation failure; ", 0), 0u);
}

}  // namespace
