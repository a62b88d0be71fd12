// The image accumulation: splat merging a thousand at a time, where splats land, the pixel colour
// of splats over light paths and camera samples, the whole-image write, and workers adding at once.
#include "plugins/engines/newgi/accumulation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace NUtils;

namespace {

// With this view 2 tan(fov / 2) is 2, so the splat scale reduces to pi W^2 / 2: about 25.13 for an
// image 4 wide.
constexpr float kRightAngle = 1.5707964f;

// Red alone stands for the splats only while the pixel has no camera samples. pixelColour takes
// the image lock itself, so the caller must not hold it.
float splatPart(ImageAccumulation& image, size_t index) { return image.pixelColour(index).r; }

}  // namespace

TEST(ImageAccumulation, TheSplatScaleFollowsTheWidthAndTheView) {
  // tan(pi / 4) = 1: 2 pi 100^2 / 4.
  EXPECT_NEAR(ImageAccumulation(100, 10, kRightAngle, false).splatScale(), 5000.0 * M_PI, 0.05);
  // A view half as wide (in its tangent) spreads the same splats over four times less.
  const float narrow = 2.0f * std::atan(0.5f);
  // Here 2 tan(fov / 2) is 1, so the scale is 2 pi 100^2.
  EXPECT_NEAR(ImageAccumulation(100, 10, narrow, false).splatScale(), 20000.0 * M_PI, 0.2);
  // The last size has 2^32 pixels, past the limit of 2^31; a 32-bit product would wrap to 0.
  for (auto size : {std::pair{0, 4}, std::pair{4, -1}, std::pair{1 << 16, 1 << 16}})
    EXPECT_THROW(ImageAccumulation(size.first, size.second, kRightAngle, false), std::invalid_argument);
}

TEST(ImageAccumulation, ABufferMergesItsThousandSplatsBeforeTheNext) {
  ImageAccumulation image(4, 3, kRightAngle, false);
  // One path makes the divisor 1, so a pixel reads as its splat sum times the scale; with none it
  // would stay black.
  image.addLightPaths(1);
  SplatBuffer buffer;
  buffer.bind(&image);
  // Column 1 of row 2 in an image 4 wide is index 2 * 4 + 1 = 9.
  for (int i = 0; i < SplatBuffer::kCapacity; ++i) buffer.add(1.5f, 2.5f, Color(1.0f, 0.0f, 0.0f));
  EXPECT_EQ(buffer.pending(), 1000);
  // Filling the buffer does not merge it: the thousand splats stay pending until the next add.
  EXPECT_EQ(splatPart(image, 9), 0.0f);
  buffer.add(0.5f, 0.5f, Color(1.0f, 0.0f, 0.0f));
  EXPECT_EQ(buffer.pending(), 1);
  // The sum is about 25133, so the tolerance is wider than for the single splat below.
  EXPECT_NEAR(splatPart(image, 9), 1000.0f * image.splatScale(), 1.0f);
  EXPECT_EQ(splatPart(image, 0), 0.0f);
  buffer.flush();
  EXPECT_EQ(buffer.pending(), 0);
  EXPECT_NEAR(splatPart(image, 0), image.splatScale(), 1e-3f);
  // Flushing an empty buffer changes nothing.
  buffer.flush();
  EXPECT_NEAR(splatPart(image, 0), image.splatScale(), 1e-3f);
}

TEST(ImageAccumulation, SplatsLandOnThePixelHoldingThemOrNowhere) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float x, y;
    int pixel;  // -1: dropped
  } cases[] = {
      {0.0f, 0.0f, 0},  {3.99f, 0.2f, 3}, {2.0f, 2.999f, 10}, {-0.5f, 1.0f, -1}, {-1.5f, 1.0f, -1},
      {4.0f, 1.0f, -1}, {1.0f, 3.0f, -1}, {1.0f, -0.01f, -1}, {nan, 1.0f, -1},   {1e30f, 1.0f, -1},
  };
  // Each case gets a fresh image, so a splat left by one cannot hide a miss in another. The
  // negative positions near zero would reach row or column 0 if they were merely truncated to
  // integers.
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.x << ", " << c.y);
    ImageAccumulation image(4, 3, kRightAngle, false);
    image.addLightPaths(1);
    SplatBuffer buffer;
    buffer.bind(&image);
    buffer.add(c.x, c.y, Color(2.0f, 2.0f, 2.0f));
    buffer.flush();
    // All 12 pixels are checked; with pixel -1 no index matches, so every one must stay black.
    for (int i = 0; i < 12; ++i) EXPECT_EQ(splatPart(image, size_t(i)) > 0.0f, i == c.pixel) << i;
  }
}

TEST(ImageAccumulation, APixelIsItsSplatsOverTheLightPathsAndItsCameraMean) {
  ImageAccumulation image(2, 1, kRightAngle, true);
  const float scale = image.splatScale();
  SplatBuffer buffer;
  buffer.bind(&image);
  buffer.add(0.5f, 0.5f, Color(4.0f, 2.0f, 0.0f));
  buffer.add(1.5f, 0.5f, Color(4.0f, 2.0f, 0.0f));
  buffer.flush();
  // No light path yet: the splats do not count (rather than infinitely).
  const Color none = image.pixelColour(0);
  EXPECT_EQ(none.r, 0.0f);
  EXPECT_FALSE(std::isnan(none.g));
  {
    std::lock_guard<std::mutex> g(image.lock());
    // Four paths cancel the splat's red of 4, leaving exactly the scale, and its green of 2 leaves
    // half of it.
    image.addLightPaths(4);
    image.addCameraSample(1, Color(1.0f, 1.0f, 1.0f));
    // The two samples average to red 2 and blue 1; the splats have no blue, so blue shows the
    // camera mean alone.
    image.addCameraSample(1, Color(3.0f, 0.0f, 1.0f));
  }
  // Without camera samples only the splats.
  const Color splats = image.pixelColour(0);
  EXPECT_NEAR(splats.r, scale, 1e-3f * scale);
  EXPECT_NEAR(splats.g, scale / 2.0f, 1e-3f * scale);
  const Color both = image.pixelColour(1);
  EXPECT_NEAR(both.r, scale + 2.0f, 1e-3f * scale);
  EXPECT_NEAR(both.b, 1.0f, 1e-3f);
  EXPECT_EQ(image.cameraSamples(1), 2u);
  EXPECT_EQ(image.cameraSamples(0), 0u);
  // Light paths past 32 bits keep counting.
  {
    std::lock_guard<std::mutex> g(image.lock());
    // A 32-bit count would wrap back to 4 here and leave the pixel's red unchanged.
    image.addLightPaths(uint64_t(1) << 32);
  }
  EXPECT_EQ(image.lightPaths(), (uint64_t(1) << 32) + 4);
  EXPECT_NEAR(image.pixelColour(0).r, 4.0 * scale / 4294967300.0, 1e-9 * scale);
}

TEST(ImageAccumulation, TheWholeImageIsWrittenRowsFirst) {
  ImageAccumulation image(3, 2, kRightAngle, true);
  {
    std::lock_guard<std::mutex> g(image.lock());
    // Each pixel's red is its own index, and no light path is counted, so the colours written show
    // which pixel was read.
    for (int i = 0; i < 6; ++i) image.addCameraSample(size_t(i), Color(float(i), 0.0f, 0.0f));
  }
  std::vector<std::pair<int, int>> order;
  std::vector<float> colours;
  image.writeWholeImage([&](int x, int y, const Color& c) {
    order.emplace_back(x, y);
    colours.push_back(c.r);
  });
  EXPECT_EQ(order, (std::vector<std::pair<int, int>>{{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}}));
  EXPECT_EQ(colours, (std::vector<float>{0, 1, 2, 3, 4, 5}));
}

// Eight workers splat, count paths and add camera samples while another reads the image.
TEST(ImageAccumulation, WorkersAddAtOnceWhileTheImageIsRead) {
  ImageAccumulation image(16, 16, kRightAngle, true);
  constexpr int kWorkers = 8, kSplats = 5000;
  std::vector<std::thread> workers;
  for (int t = 0; t < kWorkers; ++t)
    workers.emplace_back([&image, t] {
      SplatBuffer buffer;
      buffer.bind(&image);
      for (int i = 0; i < kSplats; ++i) {
        // Both coordinates wrap within 16, so no splat is dropped and the final total can be
        // predicted.
        buffer.add(float((i + t) % 16) + 0.5f, float(i % 16) + 0.5f, Color(1.0f, 1.0f, 1.0f));
        if (i % 700 == 0) {
          // flush takes the image lock itself, so it must come before the guard: the mutex is not
          // recursive, and a second lock by the same thread would hang.
          buffer.flush();
          std::lock_guard<std::mutex> g(image.lock());
          image.addLightPaths(1);
          // The samples carry red only, which keeps green a pure measure of the splats.
          image.addCameraSample(size_t(t), Color(1.0f, 0.0f, 0.0f));
        }
      }
      // The last flush in the loop is at i = 4900, so 99 splats are still pending here.
      buffer.flush();
    });
  float seen = 0.0f;
  for (int k = 0; k < 200; ++k) {
    seen += image.pixelColour(size_t(k % 256)).g;
    image.cameraSamples(size_t(k % 8));
  }
  for (std::thread& w : workers) w.join();
  // What the reads see depends on timing, so only the sign is checked; a NaN would fail too.
  EXPECT_GE(seen, 0.0f);
  const uint64_t paths = image.lightPaths();
  // i % 700 is 0 at 0, 700, up to 4900: eight times per worker, 64 paths in all.
  EXPECT_EQ(paths, uint64_t(kWorkers) * 8u);
  double total = 0.0;
  image.writeWholeImage([&](int, int, const Color& c) { total += c.g; });
  // 40000 splats of green 1 times the scale over 64 paths; a lost or doubled merge would shift the
  // sum.
  EXPECT_NEAR(total, double(kWorkers) * kSplats * image.splatScale() / double(paths), 1e-3 * total);
}
