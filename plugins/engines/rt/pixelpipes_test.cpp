#include "plugins/engines/rt/pixelpipes.h"

#include <gtest/gtest.h>

#include <vector>

namespace NUtils {
namespace {

RTBufferColor record(double r, double g, double b, uint32_t count) {
  RTBufferColor rec;
  rec.clear();
  rec.sum[0] = r;
  rec.sum[1] = g;
  rec.sum[2] = b;
  rec.count = count;
  return rec;
}

TEST(PixelPipeTest, NormalPipeGivesMeansAndBlackForNoSamples) {
  const RTBufferColor records[3] = {record(3, 6, 9, 3), record(5, 5, 5, 0), record(1, 2, 3, 1)};
  Color out[3];
  PixelPipeNormal pipe(7);
  EXPECT_EQ(pipe.convertRows(4, records, 3, 99, out), 3);
  EXPECT_EQ(out[0].r, 1.0f);
  EXPECT_EQ(out[0].b, 3.0f);
  EXPECT_EQ(out[1].g, 0.0f);
  EXPECT_EQ(out[2].b, 3.0f);
  EXPECT_EQ(pipe.bandCount(), 7);
  EXPECT_FALSE(pipe.isUpsampling());
  EXPECT_EQ(pipe.expandToAColor(out, nullptr, 3), 1);
}

// A w x h image whose pixel (x, y) has the mean (x, y, x + y).
std::vector<RTBufferColor> rampImage(int w, int h) {
  std::vector<RTBufferColor> image;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) image.push_back(record(2.0 * x, 2.0 * y, 2.0 * (x + y), 2));
  return image;
}

TEST(PixelPipeTest, UpsamplingBandsInterpolateBetweenGridPixels) {
  const int w = 16, h = 16;
  const auto image = rampImage(w, h);
  struct Case {
    uint32_t spp;
    int step, bands;
  } cases[] = {{1, 8, 2}, {4, 4, 4}, {16, 2, 8}, {64, 1, 16}, {2, 1, 16}};
  for (const Case& c : cases) {
    PixelPipeTovra2 pipe(w, h, c.spp);
    EXPECT_EQ(pipe.gridStep(), c.step);
    EXPECT_EQ(pipe.bandCount(), c.bands);
    EXPECT_TRUE(pipe.isUpsampling());
    EXPECT_EQ(pipe.convertPixels(image.data(), w, w, nullptr), 0);
  }
  // One sample per tile: rows 0-7 lie between grid rows 0 and 8.
  PixelPipeTovra2 pipe(w, h, 1);
  std::vector<Color> out(w * h, Color(-1, -1, -1));
  EXPECT_EQ(pipe.convertRows(0, image.data(), w, w, out.data()), 8 * w);
  for (int y = 0; y < 8; y++) {
    for (int x = 0; x < 8; x++) {
      EXPECT_FLOAT_EQ(out[x + y * w].r, float(x)) << x << "," << y;
      EXPECT_FLOAT_EQ(out[x + y * w].g, float(y)) << x << "," << y;
    }
    for (int x = 8; x < w; x++) EXPECT_FLOAT_EQ(out[x + y * w].r, 8.0f);  // the last grid column repeats
  }
  EXPECT_EQ(out[8 * w].r, -1.0f);
  // The last band, rows 8 to 14, comes from grid row 8 alone.
  EXPECT_EQ(pipe.convertRows(8, image.data() + 8 * w, w, w, out.data() + 8 * w), 7 * w);
  for (int y = 8; y < 15; y++) EXPECT_FLOAT_EQ(out[y * w].g, 8.0f) << y;
  EXPECT_EQ(out[15 * w].r, -1.0f);

  // Grid points equal the means of the sampled pixels; the plain step gives every mean.
  PixelPipeTovra2 quarter(w, h, 4);
  EXPECT_EQ(quarter.convertRows(4, image.data() + 4 * w, w, w, out.data()), 4 * w);
  EXPECT_FLOAT_EQ(out[4].r, 4.0f);
  EXPECT_FLOAT_EQ(out[4].g, 4.0f);
  PixelPipeTovra2 plain(w, h, 64);
  EXPECT_EQ(plain.convertRows(3, image.data() + 3 * w, w, w, out.data()), w);
  EXPECT_EQ(out[5].b, 8.0f);

  AColor expanded[2];
  const Color in[2] = {Color(1, 2, 3), Color(4, 5, 6)};
  EXPECT_EQ(pipe.expandToAColor(in, expanded, 2), 8);
  EXPECT_EQ(expanded[1].alpha, 1.0f);
  EXPECT_EQ(expanded[1].color.g, 5.0f);
}

}  // namespace
}  // namespace NUtils
