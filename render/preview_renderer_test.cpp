/*
 * Runs a whole preview through a test render plugin and checks what reaches the collector, then
 * tries the callback, region and fragments on their own. The collector records each call under a
 * lock, since the core's threads call it at once, and the test reads the records after render has
 * returned. Every pixel must have the background colour, and the rectangles must tile the image.
 */
#include "render/preview_renderer.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sdk/interfaces/nyra_plugin.h"
#include "sdk/params/params.h"

namespace {

using NUtils::Color;

// Without the environment variable the path is relative, so the test then depends on the folder it
// is started from.
std::string renderPluginDir() {
  const char* dir = std::getenv("NYRA_TEST_PLUGIN_DIR");
  return std::string(dir ? dir : "test_plugins") + "/render";
}

// Keeps the last colour of every pixel, the rectangles and the threads they came from.
class Collector : public PreviewOutputCollector {
 public:
  // The start colour of -1 matches no expected value, so a pixel that was never written stands
  // out.
  Collector(int w, int h) : width(w), height(h), pixels(size_t(w) * h, Color(-1, -1, -1)), writes(size_t(w) * h) {}
  void setPixel(int x, int y, const Color& c) override {
    std::lock_guard<std::mutex> lock(m);
    // The thread is noted before the range check, so the list holds one entry for each call,
    // including those outside the image.
    threads.push_back(std::this_thread::get_id());
    if (x < 0 || y < 0 || x >= width || y >= height) {
      outside++;
      return;
    }
    pixels[size_t(y) * width + x] = c;
    writes[size_t(y) * width + x]++;
  }
  void updateRect(int x0, int y0, int x1, int y1) override {
    std::lock_guard<std::mutex> lock(m);
    rects.push_back({x0, y0, x1, y1});
  }
  std::mutex m;
  int width, height, outside = 0;
  std::vector<Color> pixels;
  std::vector<int> writes;
  std::vector<std::vector<int>> rects;
  std::vector<std::thread::id> threads;
};

// Builds the smallest scene the renderer needs. The settings plugin is handed bare pointers, so
// the parameters are owned here and live on after build returns.
struct PreviewScene {
  std::vector<std::unique_ptr<NUtils::NyraPluginParameter>> params;
  void build(PreviewRenderer& renderer, int w, int h, Color background) {
    // A failed ASSERT leaves only build, not the test that called it.
    ASSERT_TRUE(renderer.load_library((renderPluginDir() + "/nyra_*.so").c_str()));
    NUtils::NyraPlugin* settings = renderer.new_plugin("TestRenderSettings", L"/settings");
    ASSERT_NE(settings, nullptr);
    params.push_back(std::make_unique<NUtils::DefIntParam>("width", w));
    params.push_back(std::make_unique<NUtils::DefIntParam>("height", h));
    params.push_back(std::make_unique<NUtils::DefIntParam>("first_frame", 0));
    params.push_back(std::make_unique<NUtils::DefIntParam>("frames", 1));
    params.push_back(std::make_unique<NUtils::DefColorParam>("background", background));
    for (auto& p : params) settings->setParameter(p.get());
  }
};

TEST(PreviewRenderer, DeliversEveryPixelAndRegionToTheCollectorWhileTheCallerWaits) {
  // Width and height differ so that swapped coordinates show: x runs to 36, and as a row that
  // would lie outside the 21 rows.
  const int w = 37, h = 21;
  // Three different channel values would reveal swapped channels.
  const Color background(0.25f, 0.5f, 1.0f);
  PreviewRenderer renderer;
  PreviewScene scene;
  scene.build(renderer, w, h, background);
  Collector collector(w, h);
  PreviewRegionDoneCallback regionDone;
  PreviewRenderProgressCallback progress;
  EXPECT_EQ(progress.GetDone(), 1);
  EXPECT_FALSE(renderer.init(&collector, nullptr, &progress));
  EXPECT_FALSE(renderer.init(&collector, &regionDone, nullptr));
  ASSERT_TRUE(renderer.init(&collector, &regionDone, &progress));
  EXPECT_EQ(progress.GetDone(), 0);

  renderer.render();

  // Everything has arrived when render returns.
  EXPECT_EQ(progress.GetDone(), 1);
  std::lock_guard<std::mutex> lock(collector.m);
  EXPECT_EQ(collector.outside, 0);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      const Color& c = collector.pixels[size_t(y) * w + x];
      // A pixel may be delivered more than once; only a missing one is an error.
      ASSERT_GE(collector.writes[size_t(y) * w + x], 1) << x << "," << y;
      EXPECT_NEAR(c.r, background.r, 1e-5) << x << "," << y;
      EXPECT_NEAR(c.g, background.g, 1e-5) << x << "," << y;
      EXPECT_NEAR(c.b, background.b, 1e-5) << x << "," << y;
    }
  // The finished rectangles cover the image exactly once.
  std::vector<int> covered(size_t(w) * h, 0);
  // The ends are exclusive, as in markRegion. A gap would leave a 0 and an overlap a 2, so all
  // ones means an exact tiling.
  for (const std::vector<int>& r : collector.rects)
    for (int y = r[1]; y < r[3]; y++)
      for (int x = r[0]; x < r[2]; x++) covered[size_t(y) * w + x]++;
  EXPECT_EQ(covered, std::vector<int>(size_t(w) * h, 1));
  // The pixels came from the core's worker threads.
  for (const std::thread::id& t : collector.threads) ASSERT_NE(t, std::this_thread::get_id());
  // The scene belongs to the script, which deletes it after the preview.
  renderer.AdvancedPluginManager::getPluginManager()->deleteAll();
}

TEST(PreviewRenderer, MarkedRegionsAndFragments) {
  Collector collector(4, 4);
  PreviewRegionDoneCallback regionDone;
  regionDone.setCollector(&collector);
  // Covers x 1 and 2 in row 1, so two pixels are set; the thread list below counts these calls.
  regionDone.markRegion(Color(1, 0, 0), 0, 1, 1, 3, 2);
  regionDone.markRegion(Color(1, 0, 0), 0, 2, 2, 2, 4);  // empty: x1 <= x0
  EXPECT_EQ(collector.threads.size(), 2u);
  EXPECT_EQ(collector.pixels[1 * 4 + 2], Color(1, 0, 0));

  // Declared before the lists that point to it, so it is destroyed after them.
  PreviewOutputRegion region(&collector);
  NUtils::FragmentList a(&region), b(&region);
  a.getFragment(NUtils::kFragmentTotalId)->setColor(Color(0.5f, 0.5f, 0.5f));
  b.getFragment(NUtils::kFragmentTotalId)->setColor(Color(1.0f, 1.0f, 1.0f));
  // The sums 0.5 over one sample and 1.0 over two both have the mean 0.5.
  EXPECT_EQ(region.differs(a, 1, b, 2, 1.0f), 0);  // the same mean colour
  EXPECT_EQ(region.differs(a, 1, b, 1, 1.0f), 1);  // 0.75 > 0.01
  // The squared distance is 3 * 0.5 * 0.5 = 0.75; times 0.01 it is 0.0075, below the limit of
  // 0.01.
  EXPECT_EQ(region.differs(a, 1, b, 1, 0.01f), 0);

  NUtils::Fragment* f = region.newFragment();
  // newFragment returns an opaque fragment with alpha 1; this reset makes it fully transparent,
  // hence the 0 below.
  f->reset(1);
  NUtils::AColor ac;
  f->getAColor(ac);
  EXPECT_EQ(ac.alpha, 0.0f);
  region.deleteFragment(f);
  // The free list gives out the fragment returned last, so the same address comes back.
  EXPECT_EQ(region.newFragment(), f);  // recycled
  region.deleteFragment(f);
  a.clear();
  b.clear();
}

}  // namespace

int main(int argc, char** argv) {
  // The application object is created before the tests and outlives them, as Qt code that relies
  // on one requires.
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
