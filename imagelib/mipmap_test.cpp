/*
 * Checks the mip-mapped buffers against small images whose filtered values can be worked out by
 * hand. Most bitmap cases fill a float buffer from a function of x and y, call initMipLevels, and
 * then compare level pixels or uv lookups with the expected numbers. The EXR cases write a
 * temporary file and load it through a recording tile cache, so that they can also check which
 * tiles are touched and in what order the cache is called. Levels are built at first use, so
 * several tests read a pixel just to trigger that work. The filtering switch is state of the whole
 * process, and the test that changes it must reset it before and after.
 */
#include "imagelib/mipmap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "imagelib/buffers.h"
#include "imagelib/test_support.h"

namespace {

using NUtils::AColor;

// With the default eps of 0 the values must match exactly, which works where the averages are
// exact in binary, such as 2.5 or 7.5.
void expectColor(const AColor& c, float r, float g, float b, float a, float eps = 0.0f) {
  EXPECT_NEAR(c.color.r, r, eps);
  EXPECT_NEAR(c.color.g, g, eps);
  EXPECT_NEAR(c.color.b, b, eps);
  EXPECT_NEAR(c.alpha, a, eps);
}

void expectSame(const AColor& a, const AColor& b, float eps = 1e-6f) {
  expectColor(a, b.color.r, b.color.g, b.color.b, b.alpha, eps);
}

// A float buffer filled with f(x, y) through setFromPackedPixels.
template <class F>
std::unique_ptr<MipMapBmpBuf<NUtils::AColorBmp>> floatBuffer(int w, int h, F f) {
  auto buf = std::make_unique<MipMapBmpBuf<NUtils::AColorBmp>>();
  std::vector<float> px;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Rows are packed from y = 0 with x running fastest, four floats to a pixel.
      AColor c = f(x, y);
      px.insert(px.end(), {c.color.r, c.color.g, c.color.b, c.alpha});
    }
  // A fatal ASSERT cannot be used in a function that returns a value, so after a failed fill the
  // buffer is still returned and the test goes on.
  EXPECT_FALSE(buf->setFromPackedPixels(px.data(), w, h, 0).getCodeAt(0) != 0);
  return buf;
}

// Red is the column and green the row, so an averaged colour tells which pixels went into it.
// Blue, x + 10y, differs for each pixel while the width is at most 10.
AColor indexColour(int x, int y) { return AColor(float(x), float(y), float(x + 10 * y), 1.0f); }

// Sets the variable for one scope, or removes it when value is null. The destructor always unsets
// it and does not bring back an earlier value. Only the name pointer is kept, so pass a literal or
// another string that outlives the object.
class EnvVar {
 public:
  EnvVar(const char* name, const char* value) : name_(name) {
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~EnvVar() { unsetenv(name_); }

 private:
  const char* name_;
};

TEST(MipLevels, CountsAndSizes) {
  // The smaller side fixes the count: 480 needs nine halvings, rounded up, to reach 1, which makes
  // ten levels, and the width is then still 2. A side of 1 still gets one extra level, so 1x1 has
  // two levels of the same size and 1x100 stops at 1x50.
  const struct {
    int w, h, count, lastW, lastH;
  } cases[] = {{1024, 1024, 11, 1, 1}, {640, 480, 10, 2, 1}, {1, 1, 2, 1, 1}, {1, 100, 2, 1, 50}, {5, 5, 4, 1, 1}};
  for (const auto& c : cases) {
    auto buf = floatBuffer(c.w, c.h, [](int, int) { return AColor(0, 0, 0, 1); });
    EXPECT_EQ(buf->getLevelCount(), 1);
    buf->initMipLevels();
    // Has to be fatal, because the next checks index the tables with the expected count.
    ASSERT_EQ(buf->getLevelCount(), c.count) << c.w << "x" << c.h;
    EXPECT_EQ(buf->getLevelWidths()[c.count - 1], c.lastW);
    EXPECT_EQ(buf->getLevelHeights()[c.count - 1], c.lastH);
    EXPECT_EQ(buf->getLevelPixelCounts()[0], c.w * c.h);
  }
  auto buf = floatBuffer(640, 480, [](int, int) { return AColor(0, 0, 0, 1); });
  buf->initMipLevels();
  // Odd sizes round up when halved: 15 gives 8, 5 gives 3 and 3 gives 2.
  const int widths[] = {640, 320, 160, 80, 40, 20, 10, 5, 3, 2};
  const int heights[] = {480, 240, 120, 60, 30, 15, 8, 4, 2, 1};
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(buf->getLevelWidths()[i], widths[i]);
    EXPECT_EQ(buf->getLevelHeights()[i], heights[i]);
  }
}

TEST(MipLevels, BoxStepAveragesTwoByTwoBlocks) {
  auto buf = floatBuffer(4, 4, indexColour);
  buf->initMipLevels();
  // This pixel covers columns 2 and 3 of rows 0 and 1, so red is (2 + 3) / 2 = 2.5, green 0.5 and
  // blue 2.5 + 10 * 0.5 = 7.5.
  expectColor(buf->getLevelPixel(1, 0, 1), 2.5f, 0.5f, 7.5f, 1.0f);
  expectColor(buf->getLevelPixel(0, 1, 1), 0.5f, 2.5f, 25.5f, 1.0f);
  // Level 2 is a single pixel, the mean of the whole image: 1.5 + 10 * 1.5 = 16.5 in blue.
  expectColor(buf->getLevelPixel(0, 0, 2), 1.5f, 1.5f, 16.5f, 1.0f, 1e-5f);
}

TEST(MipLevels, AreaStepWeightsThreeTaps) {
  // Column 1 of level 1 of a 5x5 image covers [1.667, 3.333): taps 1, 2, 3 weighted 0.2, 0.6, 0.2.
  auto buf = floatBuffer(5, 5, [](int x, int) { return AColor(float(x * x), 0, 0, 1); });
  buf->initMipLevels();
  ASSERT_EQ(buf->getLevelWidths()[1], 3);
  // Comes to 0.2 + 2.4 + 1.8 = 4.4. Squares are used because on a straight ramp any symmetric
  // weights would give 2; here equal thirds would give 4.67 and fail.
  float expected = 0.2f * 1 + 0.6f * 4 + 0.2f * 9;
  EXPECT_NEAR(buf->getLevelPixel(1, 1, 1).color.r, expected, 1e-5f);
  // Column 0 covers [0, 1.667): taps 0 and 1 weighted 0.6 and 0.4.
  EXPECT_NEAR(buf->getLevelPixel(0, 1, 1).color.r, 0.4f, 1e-5f);
  EXPECT_NEAR(buf->getLevelPixel(1, 1, 1).alpha, 1.0f, 1e-5f);
  // One-pixel-wide levels stay inside the source.
  auto thin = floatBuffer(1, 7, [](int, int y) { return AColor(float(y), 0, 0, 1); });
  thin->initMipLevels();
  // Seven rows become four, each covering 1.75 source rows. Row 0 takes row 0 whole and 0.75 of
  // row 1, so the result is 0.75 / 1.75 = 3/7.
  EXPECT_NEAR(thin->getLevelPixel(0, 0, 1).color.r, 3.0f / 7.0f, 1e-5f);
  // The last row covers [5.25, 7). An alpha of 1 shows that the weights still add up to 1 at the
  // edge of the source.
  EXPECT_NEAR(thin->getLevelPixel(0, 3, 1).alpha, 1.0f, 1e-5f);
}

TEST(MipLevels, LevelPixelOutsideTheTableIsZero) {
  auto buf = floatBuffer(4, 4, indexColour);
  buf->initMipLevels();
  // The count itself is the first level out of range. In the unfilled buffer below the count is 0,
  // so even level 0 is outside.
  expectColor(buf->getLevelPixel(0, 0, buf->getLevelCount()), 0, 0, 0, 0);
  expectColor(buf->getLevelPixel(0, 0, -1), 0, 0, 0, 0);
  MipMapBmpBuf<NUtils::RGB32Bmp> empty;
  expectColor(empty.getLevelPixel(0, 0, 0), 0, 0, 0, 0);
}

TEST(MipLevels, AlphaFromIntensity) {
  auto opaque = floatBuffer(2, 1, [](int x, int) { return x ? AColor(1, 0, 0, 1) : AColor(0, 1, 0, 1); });
  opaque->alphaFromIntensity();
  // Pure red gives 0.3 and pure green 0.59, the weights of the intensity sum. They are applied
  // here because each pixel of the image was fully opaque.
  EXPECT_FLOAT_EQ(opaque->getPixel(1, 0).alpha, 0.3f);
  EXPECT_FLOAT_EQ(opaque->getPixel(0, 0).alpha, 0.59f);
  auto translucent = floatBuffer(2, 1, [](int x, int) { return x ? AColor(1, 0, 0, 1) : AColor(0, 1, 0, 0.5f); });
  translucent->alphaFromIntensity();
  // The other pixel has alpha 0.5, so the image already carries an alpha channel and this one
  // keeps its 1 instead of becoming 0.3.
  EXPECT_EQ(translucent->getPixel(1, 0).alpha, 1.0f);
}

TEST(MipLevels, SetSizeAndPixelsAndMemory) {
  MipMapBmpBuf<NUtils::RGB32Bmp> buf;
  buf.setSize(8, 4);
  EXPECT_EQ(buf.getLevelCount(), 1);
  buf.setPixel(7, 3, AColor(1, 0, 0, 1));
  buf.setPixel(8, 0, AColor(1, 1, 1, 1));  // outside: ignored
  expectColor(buf.getPixel(7, 3), 1, 0, 0, 1);
  EXPECT_EQ(buf.getMemoryUsage(), 8u * 4u * 4u);
  buf.initMipLevels();
  // The result is ignored; the read is there to have level 2 built.
  buf.getLevelPixel(0, 0, 2);
  // Level 2 is made from level 1, so asking for it builds both: 8x4, 4x2 and 2x1 pixels of four
  // bytes each.
  EXPECT_EQ(buf.getMemoryUsage(), (32u + 8u + 2u) * 4u);
  AColor lo, hi;
  buf.getRange(lo, hi);
  EXPECT_EQ(hi.color.r, 1.0f);
}

TEST(PackedPixels, InputFormsPerPixelType) {
  MipMapBmpBuf<NUtils::RGBE32Bmp> rgbe;
  const uint8_t e[] = {10, 20, 30, 136, 1, 2, 3, 0};
  ASSERT_FALSE(rgbe.setFromPackedPixels(e, 2, 1, 0).getCodeAt(0) != 0);
  // In RGBE a mantissa is scaled by 2^(exponent - 136), so an exponent of 136 leaves 10, 20, 30
  // unchanged. An exponent of 0 means black whatever the mantissas hold, and alpha reads as 1 in
  // both pixels.
  expectColor(rgbe.getPixel(0, 0), 10, 20, 30, 1);
  expectColor(rgbe.getPixel(1, 0), 0, 0, 0, 1);

  MipMapBmpBuf<RGB64Bmp> s16;
  const uint16_t w[] = {65535, 0, 32768, 65535};
  ASSERT_FALSE(s16.setFromPackedPixels(w, 1, 1, 0).getCodeAt(0) != 0);
  expectColor(s16.getPixel(0, 0), 1, 0, 32768.0f / 65535.0f, 1);

  MipMapBmpBuf<NUtils::RGB32Bmp> s8;
  const uint32_t p[] = {0x80FF0000u};
  ASSERT_FALSE(s8.setFromPackedPixels(p, 1, 1, 0).getCodeAt(0) != 0);
  // The top byte of the word is alpha, 0x80 = 128, and the next one is red.
  expectColor(s8.getPixel(0, 0), 1, 0, 0, 128.0f / 255.0f);

  EXPECT_EQ(s8.setFromPackedPixels(nullptr, 1, 1, 0).getCodeAt(0), 3);
  MipMapEXRBuf<AColorEXR> exr(nullptr, nullptr);
  // The EXR buffer refuses packed pixels even when the pointer is valid, with the same code that a
  // null pointer gives above.
  EXPECT_EQ(exr.setFromPackedPixels(p, 1, 1, 0).getCodeAt(0), 3);
}

TEST(Lookups, NearestAndFilteredOnAFourByFour) {
  auto buf = floatBuffer(4, 4, indexColour);
  float uv[2] = {0.0f, 1.0f};
  // The exact match shows that in mode 0 taps beyond the border repeat the edge pixel; the
  // repeating modes would mix in the far side.
  expectSame(buf->lookupFiltered(uv, 0), indexColour(0, 0), 0.0f);
  expectSame(buf->lookupNearest(uv, 0), indexColour(0, 0), 0.0f);
  float corner[2] = {0.999f, 0.001f};
  expectSame(buf->lookupFiltered(corner, 0), indexColour(3, 3), 0.05f);
  expectSame(buf->lookupNearest(corner, 0), indexColour(3, 3), 0.0f);
  // The image is half open: u = 1 and v = 0 already lie one step past the last column and row, so
  // mode 0 returns zero, alpha included.
  for (auto edge : {std::pair<float, float>{1.0f, 0.5f}, {0.5f, 0.0f}}) {
    float e[2] = {edge.first, edge.second};
    expectColor(buf->lookupFiltered(e, 0), 0, 0, 0, 0);
    expectColor(buf->lookupNearest(e, 0), 0, 0, 0, 0);
  }
}

TEST(Lookups, TileModes) {
  auto buf = floatBuffer(4, 4, indexColour);
  float a[2] = {1.25f, 0.5f}, b[2] = {0.25f, 0.5f};
  expectSame(buf->lookupFiltered(a, 1), buf->lookupFiltered(b, 1));
  // At u = 0 with repetition the taps blend the last and first columns evenly.
  float left[2] = {0.0f, 1.0f - 0.125f};
  EXPECT_FLOAT_EQ(buf->lookupFiltered(left, 1).color.r, 1.5f);
  // Mode 2 repeats columns and clamps rows; mode 3 the other way round.
  float top[2] = {0.0f, 1.0f};
  AColor m2 = buf->lookupFiltered(top, 2);
  EXPECT_FLOAT_EQ(m2.color.r, 1.5f);
  EXPECT_FLOAT_EQ(m2.color.g, 0.0f);
  AColor m3 = buf->lookupFiltered(top, 3);
  EXPECT_FLOAT_EQ(m3.color.r, 0.0f);
  EXPECT_FLOAT_EQ(m3.color.g, 1.5f);
  expectSame(buf->lookupFilteredWrapped(a), buf->lookupFiltered(b, 1));
}

TEST(Lookups, MipBlendsLevelsByFootprint) {
  auto buf = floatBuffer(1024, 1024, [](int x, int y) { return AColor(float(x % 2), float(y % 2), 0, 1); });
  buf->initMipLevels();
  float uv[2] = {0.3f, 0.6f};
  float none[2] = {0.0f, 0.0f};
  // A footprint of zero has to give plain level 0, with no share of a smaller level.
  expectSame(buf->lookupMip(uv, none, 0), buf->lookupLevel(uv, 0, 0));
  float fp[2] = {1.0f / 512, 1.0f / 512};
  AColor l0 = buf->lookupLevel(uv, 0, 0), l1 = buf->lookupLevel(uv, 1, 0);
  AColor blend = buf->lookupMip(uv, fp, 0);
  EXPECT_FLOAT_EQ(blend.color.r, 0.5f * (l0.color.r + l1.color.r));
  EXPECT_FLOAT_EQ(l1.color.r, 0.5f);  // level 1 averages each 2x2 block
  float huge[2] = {100.0f, 100.0f};
  // Footprints larger than the image stop at the last level instead of running past the tables.
  expectSame(buf->lookupMip(uv, huge, 0), buf->lookupLevel(uv, buf->getLevelCount() - 1, 0));
  // One negative component is enough to fall back to level 0, even with a large second one.
  float negative[2] = {-1.0f, 1.0f};
  expectSame(buf->lookupMip(uv, negative, 0), l0);
}

TEST(Lookups, EmptyAndUnleveledBuffers) {
  MipMapBmpBuf<NUtils::RGB32Bmp> empty;
  float uv[2] = {0.5f, 0.5f}, fp[2] = {0.1f, 0.1f};
  // A bitmap buffer without pixels answers with an alpha of -1e18, which no real pixel has, so
  // callers can tell it from transparent black. The EXR buffer further down returns plain zeros
  // instead.
  for (AColor c : {empty.lookupFiltered(uv, 0), empty.lookupMip(uv, fp, 1), empty.lookupNearest(uv, 0)})
    expectColor(c, 0, 0, 0, -1e18f);
  auto one = floatBuffer(4, 4, indexColour);
  // Mip lookups need at least two levels. Before initMipLevels the filled buffer gives the same
  // marker, while lookupFiltered already works.
  expectColor(one->lookupMip(uv, fp, 0), 0, 0, 0, -1e18f);
  EXPECT_EQ(one->lookupFiltered(uv, 0).alpha, 1.0f);
  MipMapEXRBuf<AColorEXR> exr(nullptr, nullptr);
  expectColor(exr.lookupFiltered(uv, 0), 0, 0, 0, 0);
  expectColor(exr.lookupMip(uv, fp, 0), 0, 0, 0, 0);
}

TEST(Lookups, BicubicSwitchIsReadOnce) {
  auto constant = floatBuffer(8, 8, [](int, int) { return AColor(0.3f, 0.6f, 0.9f, 1.0f); });
  auto ramp = floatBuffer(8, 8, [](int x, int) { return AColor(float(x * x), 0, 0, 1); });
  float uv[2] = {0.4f, 0.4f};
  float bilinear;
  {
    EnvVar off("NYRA_TEX_FILTERING", "yes");
    // The order matters: the variable is set first, then the stored switch is dropped, and the
    // next lookup reads it again.
    NUtils::resetFilteringSwitch();
    bilinear = ramp->lookupFiltered(uv, 0).color.r;
  }
  {
    EnvVar on("NYRA_TEX_FILTERING", "1");
    NUtils::resetFilteringSwitch();
    // A flat image must come through unchanged, which holds only if the cubic weights add up to 1.
    expectColor(constant->lookupFiltered(uv, 1), 0.3f, 0.6f, 0.9f, 1.0f, 1e-6f);
    float cubic = ramp->lookupFiltered(uv, 0).color.r;
    // The data is x squared because a straight ramp could come out the same from both filters.
    EXPECT_NE(cubic, bilinear);
    setenv("NYRA_TEX_FILTERING", "0", 1);
    EXPECT_EQ(ramp->lookupFiltered(uv, 0).color.r, cubic);  // not read again
  }
  // Runs after the variable is unset, so that later tests do not inherit the bicubic setting.
  NUtils::resetFilteringSwitch();
}

// EXR buffers: flat files read whole, tiled mip-mapped files through the tile cache.
class ExrBuffers : public ::testing::Test {
 protected:
  imgtest::TempDir dir;
};

TEST_F(ExrBuffers, FlatFileRepeatsBothDirections) {
  std::string path = dir.path("flat.exr");
  imgtest::writeExr(path, 4, 4);
  MipMapEXRBuf<AColorEXR> buf(nullptr, nullptr);
  ASSERT_FALSE(buf.loadFile(path.c_str(), nullptr, nullptr, 0, 0).getCodeAt(0) != 0);
  EXPECT_EQ(buf.getWidth(), 4);
  EXPECT_EQ(buf.isTiled(), 0);
  float top[2] = {0.0f, 1.0f};
  AColor c = buf.lookupFiltered(top, 2);
  AColor p00 = buf.getLevelPixel(0, 0, 0), p30 = buf.getLevelPixel(3, 0, 0), p03 = buf.getLevelPixel(0, 3, 0),
         p33 = buf.getLevelPixel(3, 3, 0);
  // Mode 2 would clamp the rows in a bitmap buffer. Here rows repeat as well, so the four corner
  // pixels count a quarter each.
  EXPECT_NEAR(c.color.r, 0.25f * (p00.color.r + p30.color.r + p03.color.r + p33.color.r), 1e-6f);
  buf.initMipLevels();
  EXPECT_EQ(buf.getLevelCount(), 3);
  float uv[2] = {0.5f, 0.5f};
  EXPECT_NEAR(buf.lookupNearest(uv, 0).color.r, imgtest::patternPixel(2, 2, 4, 4).color.r, 1e-3f);
}

TEST_F(ExrBuffers, TiledLevelCountsFollowTheRoundingMode) {
  for (bool up : {false, true}) {
    std::string path = dir.path(up ? "up.exr" : "down.exr");
    imgtest::ExrOptions o;
    o.tileSize = 16;
    o.levelMode = 1;
    o.roundUp = up;
    imgtest::writeExr(path, 100, 60, o);
    imgtest::RecordingTileCache cache;
    MipMapEXRBuf<AColorEXR> buf(&cache, nullptr);
    ASSERT_FALSE(buf.loadFile(path.c_str(), nullptr, nullptr, 0, 0).getCodeAt(0) != 0);
    EXPECT_EQ(buf.isTiled(), 1);
    buf.initMipLevels();
    // Rounding up, the height runs 60, 30, 15, 8, 4, 2, 1, which is seven levels; rounding down it
    // runs 60, 30, 15, 7, 3, 1, which is six. The shorter side sets the count here too.
    ASSERT_EQ(buf.getLevelCount(), up ? 7 : 6);
    EXPECT_EQ(buf.getLevelHeights()[3], up ? 8 : 7);
    EXPECT_EQ(cache.registered(), 0u);  // nothing is read before a lookup
  }
}

TEST_F(ExrBuffers, TiledLevelsReadOnlyTheTilesLookupsTouch) {
  std::string path = dir.path("tiled.exr");
  imgtest::ExrOptions o;
  o.tileSize = 64;
  o.levelMode = 1;
  imgtest::writeExr(path, 100, 50, o);
  imgtest::RecordingTileCache cache;
  MipMapEXRBuf<AColorEXR> buf(&cache, nullptr);
  ASSERT_FALSE(buf.loadFile(path.c_str(), nullptr, nullptr, 0, 0).getCodeAt(0) != 0);
  buf.initMipLevels();
  AColor c = buf.getLevelPixel(70, 10, 0);
  // With 64-pixel tiles a 100x50 level needs two tiles. Both are registered when the level is
  // first used, but only the one holding column 70 is loaded.
  EXPECT_EQ(cache.registered(), 2u);  // 2 x 1 tiles of level 0 only
  EXPECT_EQ(cache.loads, 1);
  expectSame(c, imgtest::patternPixel(70, 10, 100, 50), 2e-3f);
  // Level 2 comes from the file, not from the levels below it.
  AColor l2 = buf.getLevelPixel(3, 4, 2);
  expectSame(l2, imgtest::patternPixel(3, 4, 25, 12), 2e-3f);
  // Level 2 is 25x12 and adds a single tile. Had level 1 been built on the way, the number would
  // be higher.
  EXPECT_EQ(cache.registered(), 3u);
  // Without a thread index a read makes no bracket calls.
  cache.calls.clear();
  buf.getLevelPixel(1, 1, 0);
  // With no thread source the calls carry -1 as the thread index.
  std::vector<std::string> expected = {"isResident:0", "request:-1", "resident:-1", "release:-1"};
  EXPECT_EQ(cache.calls, expected);
  // Evicted tiles load again.
  cache.evictAll();
  expectSame(buf.getLevelPixel(70, 10, 0), c, 0.0f);
  buf.clear();
  EXPECT_EQ(cache.registered(), 0u);
}

TEST_F(ExrBuffers, TileReadsAreBracketedForAThreadIndex) {
  std::string path = dir.path("tiled.exr");
  imgtest::ExrOptions o;
  o.tileSize = 32;
  o.levelMode = 1;
  imgtest::writeExr(path, 64, 64, o);
  imgtest::RecordingTileCache cache;
  imgtest::FixedThreadIndex threads(2);
  MipMapEXRBuf<AColorEXR> buf(&cache, &threads);
  ASSERT_FALSE(buf.loadFile(path.c_str(), nullptr, nullptr, 0, 0).getCodeAt(0) != 0);
  // Registers the tiles of level 0 beforehand, so that the log cleared next holds nothing but the
  // calls of one read.
  buf.getLevelPixel(0, 0, 0);
  cache.calls.clear();
  buf.getLevelPixel(40, 40, 0);
  // Pixel (40, 40) is in a tile not yet loaded. The read bracket spans the whole access, the
  // change bracket only the request and load, and the tile is released after its use but before
  // endRead.
  std::vector<std::string> expected = {"beginRead:2", "isResident:0", "beginChange:2", "request:2",
                                       "resident:2",  "endChange:2",  "release:2",     "endRead:2"};
  EXPECT_EQ(cache.calls, expected);
  float uv[2] = {0.5f, 0.5f}, fp[2] = {0.05f, 0.05f};
  AColor mip = buf.lookupMip(uv, fp, 0);  // level count 1 without initMipLevels
  // A tiled EXR buffer with one level returns zeros here, not the -1e18 alpha of the bitmap
  // buffers.
  expectColor(mip, 0, 0, 0, 0);
  buf.initMipLevels();
  mip = buf.lookupMip(uv, fp, 0);
  EXPECT_GT(mip.alpha, 0.5f);
}

TEST_F(ExrBuffers, DataWindowCornerIsPixelZero) {
  std::string path = dir.path("window.exr");
  imgtest::ExrOptions o;
  o.dataX = 10;
  o.dataY = 20;
  imgtest::writeExr(path, 6, 5, o);
  MipMapEXRBuf<AColorEXR> buf(nullptr, nullptr);
  ASSERT_FALSE(buf.loadFile(path.c_str(), nullptr, nullptr, 0, 1).getCodeAt(0) != 0);
  // Level pixels count from the corner of the data window, so (0, 0) is the pixel stored at (10,
  // 20).
  expectSame(buf.getLevelPixel(0, 0, 0), imgtest::patternPixel(0, 0, 6, 5), 1e-3f);
  EXPECT_EQ(buf.windows().data[0], 10);
  // The display window reaches from 0 to the end of the data: 10 + 6 = 16. Lookups spread uv over
  // this window, not over the stored pixels.
  EXPECT_EQ(buf.windows().display[2], 16);
  // uv (0, 1) lies outside the data window.
  float uv[2] = {0.0f, 1.0f};
  expectColor(buf.lookupFiltered(uv, 0), 0, 0, 0, 0);
}

TEST(Factory, KindsAndClasses) {
  const struct {
    int kind;
    bool exr;
  } cases[] = {{0, false}, {1, true}, {2, false}, {3, false}, {4, false}, {7, true}};
  // Kinds 1 and 7 give the EXR class and the other listed kinds a bitmap class. The caller owns
  // the returned buffer.
  for (const auto& c : cases) {
    NUtils::BmpFloatBuf* b = newBitmapBufferByKind(nullptr, nullptr, c.kind);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(dynamic_cast<MipMapEXRBuf<AColorEXR>*>(b) != nullptr, c.exr) << c.kind;
    delete b;
  }
  // A file that cannot be read counts as kind 0, so the factory still returns a usable buffer
  // rather than null, and the error only shows up in loadFile.
  EXPECT_EQ(getBitmapBufferKind("/no/such/file.png"), 0);
  NUtils::BmpFloatBuf* b = newBitmapBuffer(nullptr, nullptr, "/no/such/file");
  EXPECT_NE(dynamic_cast<MipMapBmpBuf<NUtils::RGB32Bmp>*>(b), nullptr);
  delete b;
}

}  // namespace

namespace {

TEST(LoadFile, BitmapBuffersLoadThroughTheLibrary) {
  imgtest::TempDir dir;
  std::string path = dir.path("p.png");
  imgtest::writePng(path, 2, 2, 2 /* RGB */, 8, {255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 9, 9});
  NUtils::BmpFloatBuf* buf = newBitmapBuffer(nullptr, nullptr, path.c_str());
  auto* bmp = dynamic_cast<MipMapBmpBuf<NUtils::RGB32Bmp>*>(buf);
  ASSERT_NE(bmp, nullptr);
  ASSERT_EQ(buf->loadFile(path.c_str(), nullptr, nullptr, 0, 1).getCodeAt(0), 0);
  EXPECT_EQ(buf->getWidth(), 2);
  EXPECT_EQ(buf->getScale(), 1.0f);
  EXPECT_EQ(bmp->getLevelCount(), 1);
  EXPECT_EQ(bmp->windows().data[2], 2);  // no data window in the file: the whole image
  float uv[2] = {0.0f, 1.0f};
  EXPECT_EQ(buf->lookupNearest(uv, 0).color.r, 1.0f);
  bmp->initMipLevels();
  EXPECT_EQ(bmp->getLevelCount(), 2);
  // A failed load leaves the buffer empty.
  NUtils::ErrorCode r = buf->loadFile(dir.path("missing.png").c_str(), nullptr, nullptr, 0, 0);
  EXPECT_EQ(r.getCodeAt(0), 1);
  EXPECT_EQ(buf->getWidth(), 0);
  EXPECT_EQ(bmp->getLevelCount(), 0);
  delete buf;
}

}  // namespace

#include <thread>

namespace {

TEST(Lookups, LevelsBuildOnceUnderConcurrentLookups) {
  auto make = [] {
    return floatBuffer(333, 257, [](int x, int y) { return AColor(float(x % 7), float(y % 5), float(x ^ y), 1.0f); });
  };
  auto reference = make();
  reference->initMipLevels();
  std::vector<AColor> expected;
  for (int i = 0; i < 64; ++i) {
    // Multiplying by 7, which shares no factor with 64, visits each of the 64 v values once.
    // Footprints grow from 0 to about 0.25, so the lookups reach several levels.
    float uv[2] = {float(i) / 64.0f, float(i * 7 % 64) / 64.0f}, fp[2] = {0.004f * float(i), 0.004f * float(i)};
    expected.push_back(reference->lookupMip(uv, fp, 1));
  }
  // A second buffer with none of its smaller levels built yet, so the threads have to compete to
  // build them.
  auto shared = make();
  shared->initMipLevels();
  std::vector<std::thread> threads;
  std::atomic<int> mismatches{0};
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int k = 0; k < 64; ++k) {
        // Each thread starts nine samples after the previous one, so different levels are wanted
        // at the same moment, yet each thread still covers all 64 samples.
        int i = (k + t * 9) % 64;
        float uv[2] = {float(i) / 64.0f, float(i * 7 % 64) / 64.0f}, fp[2] = {0.004f * float(i), 0.004f * float(i)};
        AColor c = shared->lookupMip(uv, fp, 1);
        // Exact comparison is right because both buffers do the same arithmetic on the same data;
        // a level read half built would differ.
        if (c.color.r != expected[size_t(i)].color.r || c.color.b != expected[size_t(i)].color.b) ++mismatches;
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
