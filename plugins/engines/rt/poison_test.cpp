// Fresh memory of this program is never zero, as reused heap memory need not be.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "plugins/engines/rt/viewerlink.h"

// The replacements below pair malloc with free themselves.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(size_t size) {
  void* p = std::malloc(size ? size : 1);
  if (!p) throw std::bad_alloc();
  std::memset(p, 0x3f, size);  // 0x3f3f3f3f is the float 0.747
  return p;
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  void* p = std::malloc(size ? size : 1);
  if (p) std::memset(p, 0x3f, size);
  return p;
}
void* operator new[](size_t size, const std::nothrow_t& t) noexcept { return operator new(size, t); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }

namespace NUtils {
namespace {

TEST(PoisonedSampleBufferTest, UndeliveredSamplesLeaveTheirPixelsUntouched) {
  struct Case {
    uint8_t slotCode;
    int deliveredX;  // the delivered sample; the bundle drops the other one
  } cases[] = {{128 | 0, 0}, {0, 0}};
  for (const Case& c : cases) {
    RTViewerLink link;
    link.resetIndex();
    link.resize(16, 1);
    link.bumpGeneration();
    link.reset();
    // Tile bundle of slot 0: tiles at x 0 and 8; full bundle: pixels 0..15, only one delivered.
    const bool tile = c.slotCode & 128;
    RTSample sample{uint16_t(c.deliveredX), 0, 1.0f, 1.0f, 1.0f};
    link.addSamples(&sample, 1, tile ? 1 : 15, 0, 0, c.slotCode);
    ASSERT_EQ(link.nextReadySlot(), 0);
    link.accumulate(0);
    const RTBufferColor* records = link.accumulationImage().elements();
    EXPECT_EQ(records[0].count, 1u);
    for (int x = 1; x < 16; x++) EXPECT_EQ(records[x].count, 0u) << "pixel " << x << (tile ? " tile" : " full");
  }
}

}  // namespace
}  // namespace NUtils
