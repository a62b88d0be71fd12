// The preview rendering whole frames through the core: a sphere before a coloured background,
// the image watched through the region-done callback as the workers finish each region's level.
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "plugins/engines/newgi/engine_scene_test.h"

namespace {

using namespace plugin_testing;

// Neither side is a multiple of 16, so the last column is 8 pixels wide and the last row 8 high,
// and blocks there reach past the region's edge.
constexpr int kW = 40, kH = 24, kBucket = 16;
// Three columns by two rows; it must follow the sizes above, as must the 3 in the region number of
// the eight-worker test.
constexpr int kRegions = 3 * 2;

// Passes everything on to the frame buffer's callback and calls `ended` once a region's pixels
// are announced, on the worker that ended it.
struct Watch : RegionDoneCallback {
  // Must be set before rendering: the calls are forwarded without a null check.
  RegionDoneCallback* next = nullptr;
  // May be empty. With several workers it can run on several threads at once, so it must guard
  // what it shares.
  std::function<void(int, int, int, int)> ended;
  void imageBegin(NyraRenderer* r) override { next->imageBegin(r); }
  void imageEnd(NyraRenderer* r) override { next->imageEnd(r); }
  void imageSize(int w, int h) override { next->imageSize(w, h); }
  OutputRegion* newOutputRegion(int t) override { return next->newOutputRegion(t); }
  void deleteOutputRegion(OutputRegion* o, int t) override { next->deleteOutputRegion(o, t); }
  void regionBegin(OutputRegion* o, int t) override { next->regionBegin(o, t); }
  void regionDone(OutputRegion* o, int t) override { next->regionDone(o, t); }
  void markRegion(const Color& c, int t, int x0, int y0, int x1, int y1) override { next->markRegion(c, t, x0, y0, x1, y1); }
  void updateRegion(int x0, int y0, int x1, int y1) override {
    // Forwarded first, so that `ended` looks at the frame buffer after its own callback has
    // handled the region.
    next->updateRegion(x0, y0, x1, y1);
    if (ended) ended(x0, y0, x1, y1);
  }
};

struct PreviewScene : newgi_testing::EngineScene {
  Watch watch;

  // EXPECT is used because GoogleTest's ASSERT macros cannot stand in a constructor.
  explicit PreviewScene(int threads) : EngineScene(kW, kH, threads) {
    EXPECT_TRUE(load(std::string(NYRA_PLUGIN_DIR) + "/nyra_RenderView.so"));
    EXPECT_NE(add("RenderView"), nullptr);
    sphere(0.0, 0.0, -10.0, 2.0, 1);
    environment(Color(0.2f, 0.4f, 0.6f));
    sequence.bucketSize = kBucket;
    watch.next = sink;
    sequence.regionDoneCallback = &watch;
    engine.writeSettings(&sequence);
  }
  struct Pixel {
    float rgba[4] = {0, 0, 0, 0};
  };
  std::vector<Pixel> snapshot() {
    std::vector<Pixel> image(size_t(kW * kH));
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) nfb->getColor(x, y, image[size_t(y * kW + x)].rgba);
    return image;
  }
};

TEST(PreviewRender, OneWorkerFillsEveryPixelAtEveryLevel) {
  PreviewScene scene(1);
  std::vector<std::vector<PreviewScene::Pixel>> levels;
  int ends = 0;
  scene.watch.ended = [&](int, int, int, int) {
    // Every sixth end closes a level, which relies on the single worker finishing all regions of
    // one level before the next. No lock is needed with one worker.
    if (++ends % kRegions == 0) levels.push_back(scene.snapshot());
  };
  ASSERT_TRUE(scene.render());
  // Fatal, because levels[4] is read below.
  ASSERT_EQ(levels.size(), 5u);
  for (size_t k = 0; k < levels.size(); ++k) {
    SCOPED_TRACE(k);
    // At k = 1 the step is 8 and pixel (21, 13) must match (16, 8). Corners counted from the
    // image's origin agree with those of the regions, which start at multiples of 16.
    const int step = 16 >> k;
    int sphere = 0, sky = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const float* p = levels[k][size_t(y * kW + x)].rgba;
        ASSERT_EQ(p[3], 1.0f) << x << "," << y;
        // Each pixel shows the colour of its block's corner at this level.
        const float* corner = levels[k][size_t((y - y % step) * kW + (x - x % step))].rgba;
        // The background's blue is 0.6, so 0.5 separates it from the darker sphere.
        ASSERT_EQ(p[2], corner[2]) << x << "," << y;
        (p[2] > 0.5f ? sky : sphere)++;
      }
    EXPECT_GT(sphere, 0);
    EXPECT_GT(sky, 0);
  }
  // The last level is the sharp image: the background where the sphere is not.
  EXPECT_NEAR(levels[4][0].rgba[0], 0.2f, 1e-5);
  // Pixel (20, 9) shows corner (16, 0) at level 0 and itself at level 4.
  EXPECT_NE(levels[0][size_t(9 * kW + 20)].rgba[2], levels[4][size_t(9 * kW + 20)].rgba[2]);
}

TEST(PreviewRender, EightWorkersFillEachRegionAtEachOfItsLevels) {
  PreviewScene scene(8);
  std::mutex lock;
  std::vector<std::string> unfilled;
  std::vector<int> ends;
  scene.watch.ended = [&](int x0, int y0, int x1, int y1) {
    // Collected without the lock, so that workers wait for each other only while appending.
    std::vector<std::string> holes;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        float rgba[4] = {0, 0, 0, 0};
        if (!scene.nfb->getColor(x, y, rgba) || rgba[3] != 1.0f)
          holes.push_back(std::to_string(x) + "," + std::to_string(y));
      }
    std::lock_guard<std::mutex> g(lock);
    // Row times three plus column: the region starting at (32, 16) is number 5.
    ends.push_back(y0 / kBucket * 3 + x0 / kBucket);
    unfilled.insert(unfilled.end(), holes.begin(), holes.end());
  };
  ASSERT_TRUE(scene.render());
  // The message is only evaluated on failure, so front() is not called on an empty list.
  EXPECT_TRUE(unfilled.empty()) << unfilled.size() << " holes, first " << unfilled.front();
  std::vector<int> perRegion(kRegions, 0);
  for (int r : ends) perRegion[size_t(r)]++;
  // Workers may finish in any order, so only the count is compared: five levels for each region.
  EXPECT_EQ(perRegion, std::vector<int>(kRegions, 5));
}

}  // namespace
