/*
 * Pins down the exact numbers produced by the pixel types and by FlatStore, so that a change in
 * rounding, byte order or block size fails here. The pixel tests store an AColor with set, check
 * the raw word or shorts, and then check what get gives back, which is often not the input. The
 * FlatStore tests follow a store through setSize, allocate, pixel writes and freeData, and watch
 * its block counts and its running colour range.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "imagelib/imgbuffer.h"

namespace {

using NUtils::AColor;

// Returns the exact bit pattern of a float. memcpy is the defined way to do this; reading through
// a cast pointer would break the aliasing rules.
uint32_t bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

TEST(PixelTypes, EightBitStoresScaleBy256AndReadBy255) {
  const struct {
    float in;
    uint32_t byte;
  } cases[] = {{1.0f, 255}, {0.5f, 128}, {-0.25f, 0}, {2.0f, 255}, {0.0f, 0}, {0.999f, 255}, {0.25f, 64}};
  // Storing multiplies by 256 and cuts: 0.999 gives 255.7 and so 255, 0.25 gives 64, and 1.0 gives
  // 256, which is held at 255. Reading divides by 255, so 0.5 is stored as 128 and comes back as
  // about 0.502.
  for (const auto& c : cases) {
    NUtils::RGB32Bmp p;
    p.set(AColor(c.in, 0.0f, 0.0f, 0.0f));
    EXPECT_EQ((p.word >> 16) & 0xff, c.byte) << c.in;
    EXPECT_EQ(p.get().color.r, float(c.byte) / 255.0f);
  }
  NUtils::RGB32Bmp p;
  p.set(AColor(0.0f, 1.0f, 0.5f, 1.0f));
  EXPECT_EQ(p.word, 0xFF00FF80u);  // alpha, red, green, blue from the top byte down
}

TEST(PixelTypes, SixteenBitStoresScaleBy65536) {
  RGB64Bmp p;
  p.set(AColor(0.5f, 1.0f, -1.0f, 0.25f));
  EXPECT_EQ(p.c[0], 32768);
  EXPECT_EQ(p.c[1], 65535);
  EXPECT_EQ(p.c[2], 0);
  EXPECT_EQ(p.c[3], 16384);
  EXPECT_EQ(p.get().color.r, 32768.0f / 65535.0f);
  EXPECT_EQ(p.get().color.g, 1.0f);
}

TEST(PixelTypes, SharedExponent) {
  NUtils::RGBE32Bmp p;
  p.set(AColor(1.0f, 0.5f, 0.25f, 0.3f));
  // The largest channel, 1.0, is 0.5 x 2^1, so the scale is 0.5 x 256 / 1 = 128 and the bytes are
  // 128, 64 and 32. The exponent byte is 1 + 128 = 129, and decoding multiplies by 2^(129 - 136) =
  // 1/128.
  EXPECT_EQ(p.word & 0xff, 128u);
  EXPECT_EQ((p.word >> 8) & 0xff, 64u);
  EXPECT_EQ((p.word >> 16) & 0xff, 32u);
  EXPECT_EQ(p.word >> 24, 129u);
  AColor back = p.get();
  EXPECT_EQ(back.color.r, 1.0f);
  EXPECT_EQ(back.color.g, 0.5f);
  EXPECT_EQ(back.color.b, 0.25f);
  EXPECT_EQ(back.alpha, 1.0f);
  // The second colour is not zero but lies below the 1e-32 limit, so it is stored as word 0 too.
  // Alpha has no place in this format and reads as 1 even when 0 was set.
  for (AColor dark : {AColor(0, 0, 0, 0), AColor(1e-33f, 5e-33f, 0, 1)}) {
    p.set(dark);
    EXPECT_EQ(p.word, 0u);
    AColor c = p.get();
    EXPECT_EQ(c.color.r, 0.0f);
    EXPECT_EQ(c.alpha, 1.0f);
  }
}

TEST(PixelTypes, PackedColour) {
  AColor c = NUtils::unpackColor(0x80FF0000u);
  EXPECT_EQ(c.color.r, 1.0f);
  EXPECT_EQ(c.color.g, 0.0f);
  EXPECT_EQ(c.color.b, 0.0f);
  EXPECT_EQ(c.alpha, 128.0f / 255.0f);
}

TEST(FlatStore, BlocksOfOneMegabyte) {
  FlatStore<NUtils::AColorBmp> s;
  s.setSize(1000, 1000);
  ASSERT_EQ(s.allocate(), 1);
  // A block holds 1048576 / 16 = 65536 pixels, and 1000000 pixels need 15.3 of them, so 16. Pixel
  // (999, 999) is in the last, partly used block.
  EXPECT_EQ(s.blockCount(), 16);
  EXPECT_EQ(s.pixelsPerBlock(), 65536);
  s.setPixel(999, 999, AColor(1, 2, 3, 4));
  EXPECT_EQ(s.get(999, 999).color.b, 3.0f);
  s.freeData();
  EXPECT_EQ(s.blockCount(), 0);
  EXPECT_EQ(s.pixelsPerBlock(), 0);
  EXPECT_EQ(s.width(), 1000);
  EXPECT_NE(s.isEmpty(), 0);

  FlatStore<RGB64Bmp> s64;
  s64.setSize(1, 1);
  s64.allocate();
  // Pixels per block follow from the pixel size and not from the image: a 1 x 1 store reports a
  // full megabyte's worth.
  EXPECT_EQ(s64.pixelsPerBlock(), 131072);
  FlatStore<NUtils::RGB32Bmp> s32;
  s32.setSize(1, 1);
  s32.allocate();
  EXPECT_EQ(s32.pixelsPerBlock(), 262144);
}

TEST(FlatStore, EmptySizeAllocatesNothingAndSucceeds) {
  FlatStore<NUtils::RGB32Bmp> s;
  s.setSize(0, 7);
  // Success does not mean that there are pixels, so isEmpty is the test to use after allocate.
  EXPECT_EQ(s.allocate(), 1);
  EXPECT_NE(s.isEmpty(), 0);
}

TEST(FlatStore, RangeResetByAllocateAndWidenedBySetPixel) {
  FlatStore<NUtils::RGB32Bmp> s;
  s.setSize(2, 2);
  s.allocate();
  AColor lo, hi;
  s.getRange(lo, hi);
  // The two patterns differ in the sign bit alone: the low end starts very large and the high end
  // equally far below zero. The first pixel therefore becomes both ends, as the two checks for 0.4
  // show.
  EXPECT_EQ(bits(lo.color.r), 0x5D5E0B6Bu);
  EXPECT_EQ(bits(hi.alpha), 0xDD5E0B6Bu);
  s.setPixel(1, 1, AColor(0.2f, 0.4f, 0.6f, 0.8f));
  s.getRange(lo, hi);
  EXPECT_EQ(lo.color.g, 0.4f);
  EXPECT_EQ(hi.color.g, 0.4f);
  s.setPixelPacked(0, 0, 0xFF000000u);
  s.getRange(lo, hi);
  EXPECT_EQ(lo.color.r, 0.0f);
  EXPECT_EQ(hi.alpha, 1.0f);
  // Writes through pixelAt leave the range alone.
  s.pixelAt(0, 1)->set(AColor(5, 5, 5, 5));
  s.getRange(lo, hi);
  EXPECT_EQ(hi.color.r, 0.2f);
}

}  // namespace
