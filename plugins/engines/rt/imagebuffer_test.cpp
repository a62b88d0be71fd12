/*
 * Tests the curve orders, the level table and the allocations of the image buffer, and the layout
 * and clearing of the sub-sample buffers. The curve is compared with short orders written out by
 * hand and then, for larger squares, by its properties. The 17 x 9 image recurs because it leaves
 * partial tiles at the right and bottom edges.
 */
#include "plugins/engines/rt/imagebuffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <stdexcept>

namespace NUtils {
namespace {

std::vector<RTPoint16> points(std::initializer_list<std::pair<int, int>> list) {
  std::vector<RTPoint16> result;
  for (auto [x, y] : list) result.push_back({uint16_t(x), uint16_t(y)});
  return result;
}

TEST(HilbertOrderTest, SmallSquaresFollowTheCurve) {
  EXPECT_EQ(hilbertOrder(0, 1, 1), points({{0, 0}}));
  EXPECT_EQ(hilbertOrder(1, 2, 2), points({{0, 0}, {0, 1}, {1, 1}, {1, 0}}));
  EXPECT_EQ(hilbertOrder(2, 4, 4), points({{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 2}, {0, 3}, {1, 3}, {1, 2},
                                           {2, 2}, {2, 3}, {3, 3}, {3, 2}, {3, 1}, {2, 1}, {2, 0}, {3, 0}}));
}

TEST(HilbertOrderTest, EverySquareVisitsEachPointOnceBetweenNeighbours) {
  for (int k = 0; k <= 6; k++) {
    const int side = 1 << k;
    const auto order = hilbertOrder(k, side, side);
    ASSERT_EQ(order.size(), size_t(side) * side) << k;
    EXPECT_EQ(order.front(), (RTPoint16{0, 0}));
    EXPECT_EQ(order.back(), (RTPoint16{uint16_t(side - 1), 0}));
    std::set<uint32_t> seen;
    for (size_t i = 0; i < order.size(); i++) {
      // Packing y above the 16 bits of x gives each point its own key, so a repeated point would
      // make the set smaller than the order.
      seen.insert(uint32_t(order[i].x) + uint32_t(order[i].y) * 65536);
      if (i) {
        EXPECT_EQ(std::abs(order[i].x - order[i - 1].x) + std::abs(order[i].y - order[i - 1].y), 1) << k << " " << i;
      }
    }
    EXPECT_EQ(seen.size(), order.size());
  }
}

// An empty firstPixels list means the pixel order itself is not compared. 17 x 9 pixels make 3 x 2
// tiles, whose order jumps from (0, 1) to (2, 1) where the curve leaves the grid.
TEST(ImageBufferTest, SampleOrdersAndLevelStarts) {
  struct Case {
    int w, h;
    size_t pixels;
    std::vector<RTPoint16> firstPixels, tiles;
  } cases[] = {
      {1, 1, 1, points({{0, 0}}), points({{0, 0}})},
      {2, 1, 2, points({{0, 0}, {1, 0}}), points({{0, 0}})},
      {1, 2, 2, points({{0, 0}, {0, 1}}), points({{0, 0}})},
      {17, 9, 153, {}, points({{0, 0}, {1, 0}, {1, 1}, {0, 1}, {2, 1}, {2, 0}})},
      {0, 5, 0, {}, {}},
  };
  for (const Case& c : cases) {
    RTImageBuffer image;
    image.buildSampleOrders(c.w, c.h);
    EXPECT_EQ(image.pixelOrder.size(), c.pixels) << c.w << "x" << c.h;
    if (!c.firstPixels.empty()) {
      EXPECT_EQ(image.pixelOrder, c.firstPixels);
    }
    EXPECT_EQ(image.tileOrder, c.tiles) << c.w << "x" << c.h;
    for (uint32_t i = 0; i <= 64; i++) ASSERT_EQ(image.levelStart[i], i * c.tiles.size());
    std::set<uint32_t> seen;
    for (const RTPoint16& p : image.pixelOrder) {
      EXPECT_LT(p.x, c.w);
      EXPECT_LT(p.y, c.h);
      seen.insert(p.x + p.y * 65536u);
    }
    // As many distinct points as pixels, all inside the image, means that every pixel is visited
    // exactly once.
    EXPECT_EQ(seen.size(), c.pixels);
  }
  RTImageBuffer image;
  image.buildSampleOrders(17, 9);
  // 64 levels of 6 tiles each end at 384, where the pixel levels begin.
  EXPECT_EQ(image.levelStart[64], 384u);
  EXPECT_THROW(image.buildSampleOrders(70000, 2), std::invalid_argument);
}

TEST(ImageBufferTest, AllocateMakesJitterArraysAndWindowImagesOnlyForASeparateWindow) {
  RTImageBuffer image;
  image.width = 5;
  image.height = 3;
  image.separateWindow = 1;
  image.allocate(3);
  ASSERT_TRUE(image.windowImage && image.windowImage2);
  // Only the first window image is checked for zeros, since allocate leaves the contents of the
  // second unset.
  for (int i = 0; i < 5 * 3 * 3; i++) EXPECT_EQ(image.windowImage[i], 0) << i;
  ASSERT_TRUE(image.jitterX && image.jitterY);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(image.jitterX) % 16, 0u);
  // Three threads of 64 floats make 192 values, so index 191 is the last one that may be written.
  image.jitterX[3 * 64 - 1] = 1.0f;  // thread 2's last value
  image.jitterY[3 * 64 - 1] = 1.0f;
  EXPECT_EQ(image.pixelOrder.size(), 15u);
  // Allocating again without the window request must drop the images of the earlier call.
  image.separateWindow = 0;
  image.allocate(1);
  EXPECT_FALSE(image.windowImage);
  EXPECT_FALSE(image.windowImage2);
}

// Level 0 has one element per pixel (17 x 9 = 153), the other levels one per tile (3 x 2 = 6).
// validCount can be lower than count on partial tiles, and differs by level. An image without
// pixels still initialises and has a header, with zero counts.
TEST(SubSamplesBufferTest, LayoutCountsForFullAndPartialTiles) {
  struct Case {
    int w, h, level;
    uint32_t count, valid;
    int headerW, headerH;
  } cases[] = {
      {16, 16, 1, 4, 4, 2, 2},  {17, 9, 1, 6, 4, 3, 2},  {17, 9, 2, 6, 3, 3, 2},   {17, 9, 3, 6, 2, 3, 2},
      {17, 9, 4, 6, 4, 3, 2},   {17, 9, 64, 6, 6, 3, 2}, {17, 9, 0, 153, 153, 17, 9}, {0, 0, 1, 0, 0, 0, 0},
      {0, 0, 0, 0, 0, 0, 0},    {0, 0, 64, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SubSamplesBuffer<Color> buffer(0, nullptr);
    ASSERT_TRUE(buffer.init(c.w, c.h, c.level));
    EXPECT_EQ(buffer.count(), c.count) << c.w << "x" << c.h << " level " << c.level;
    EXPECT_EQ(buffer.header()->validCount, c.valid) << c.w << "x" << c.h << " level " << c.level;
    EXPECT_EQ(buffer.header()->width, c.headerW);
    EXPECT_EQ(buffer.header()->height, c.headerH);
    EXPECT_FALSE(buffer.attach());
  }
}

TEST(SubSamplesBufferTest, EmptyingFillsTheHeaderGrid) {
  SubSamplesBuffer<Color> colours(0, nullptr);
  ASSERT_TRUE(colours.init(17, 9, 1));
  colours.fillEmpty();
  // Level 1 of this size has 6 elements but only 4 valid ones; the loop covers all 6, so filling
  // must not stop at the valid count.
  for (uint32_t i = 0; i < 6; i++) EXPECT_EQ(colours.elements()[i].b, kEmptySample);
  SubSamplesBuffer<RTBufferColor> records(0, nullptr);
  ASSERT_TRUE(records.init(17, 9, 2));
  records.clearRecords();
  for (uint32_t i = 0; i < 6; i++) {
    EXPECT_EQ(records.elements()[i].count, 0u);
    EXPECT_EQ(records.elements()[i].minimum[1], 1e18f);
    EXPECT_EQ(records.elements()[i].maximum[2], 0.0f);
  }
  // reset keeps the header and marks it through flag bit 0, whereas release below gives the header
  // up as well.
  colours.reset();
  EXPECT_EQ(colours.header()->flags & 1u, 1u);
  EXPECT_EQ(colours.header()->progress, 0u);
  colours.release();
  EXPECT_EQ(colours.count(), 0u);
  EXPECT_EQ(colours.header(), nullptr);
}

}  // namespace
}  // namespace NUtils
