// The sample output plug-in taps the render without changing it: the image and its channels are
// those of a render without it, and it asks the camera for the ray of every covered pixel.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

#include "core/camera.h"
#include "core/render_settings.h"
#include "tests/plugins/scene_render.h"

namespace {

using namespace plugin_testing;

constexpr int kSize = 16;

// A pinhole of 90 degrees at the origin looking down -z, counting its rays.
struct CountingCamera : NyraCamera {
  std::atomic<int> calls{0};
  int computeRay(double x, double y, double, float, float, TraceRay& ray, double& lo, double& hi, Vector*,
                 Color*) override {
    calls++;
    ray.p = TracePoint(0.0, 0.0, 0.0);
    ray.dir = Vector(float((x - kSize / 2.0) / (kSize / 2.0)), float((kSize / 2.0 - y) / (kSize / 2.0)), -1.0f);
    lo = 0.0;
    hi = 1e18;
    return 1;
  }
};

struct Result {
  std::vector<float> color, depth, alpha;
  int calls = 0;
};

Result renderScene(bool withOutputTest) {
  Result r;
  SceneRender scene(kSize, kSize);
  EXPECT_TRUE(scene.load(std::string(NYRA_PLUGIN_DIR) + "/nyra_OutputTest.so"));
  EXPECT_TRUE(scene.load(std::string(NYRA_PLUGIN_DIR) + "/nyra_RenderChannelColor.so"));
  scene.sphere(-4.0, 0.0, -10.0, 3.0, 5);
  scene.sphere(4.0, 2.0, -10.0, 2.0, 7);
  scene.background = Color(0.1f, 0.2f, 0.3f);
  CountingCamera camera;
  scene.sequence.renderCamera = &camera;
  NyraPluginInterface* depth = scene.add("RenderChannelZDepth");
  scene.set(depth, std::make_unique<DefRealParam>("depth_white", 20.0));
  if (withOutputTest) {
    EXPECT_NE(scene.add("OutputTest"), nullptr);
  }
  EXPECT_TRUE(scene.render());
  for (int y = 0; y < kSize; y++) {
    for (int x = 0; x < kSize; x++) {
      float c[3] = {0, 0, 0}, d[3] = {0, 0, 0};
      scene.pixel(nullptr, x, y, c);
      EXPECT_TRUE(scene.pixel("ZDepth", x, y, d));
      r.color.insert(r.color.end(), c, c + 3);
      r.depth.push_back(d[0]);
      r.alpha.push_back(scene.alpha(x, y));
    }
  }
  r.calls = camera.calls;
  // The sequence has its own callback back after the render.
  EXPECT_EQ(scene.sequence.regionDoneCallback, scene.sink);
  return r;
}

TEST(OutputTest, TheRenderIsTheSameWithIt) {
  const Result without = renderScene(false), with = renderScene(true);
  EXPECT_EQ(with.color, without.color);
  EXPECT_EQ(with.depth, without.depth);
  EXPECT_EQ(with.alpha, without.alpha);
  int covered = 0;
  for (float a : with.alpha) covered += a > 0.0f;
  EXPECT_GT(covered, 10);
  EXPECT_EQ(without.calls, kSize * kSize);
  // One more ray for each pixel that a surface covers; none for the background.
  EXPECT_EQ(with.calls, kSize * kSize + covered);
}

TEST(OutputTest, WrittenTwiceItStandsInFrontOnce) {
  LoadedLibrary lib((std::string(NYRA_PLUGIN_DIR) + "/nyra_OutputTest.so").c_str());
  ASSERT_NE(lib.get(), nullptr);
  EXPECT_STREQ(lib.get()->getName(), "OutputTest");
  EXPECT_STREQ(lib.get()->getDescription(), "Output plugin for Nyra");
  Instance tap(lib, "OutputTest");
  ASSERT_NE(tap.plugin, nullptr);
  EXPECT_EQ(tap.desc->getPluginID(), PluginID(2009092501));
  TestSequence seq;
  RegionDoneCallback original;
  seq.regionDoneCallback = &original;
  auto* settings = tap.as<RenderSettingsInterface>(EXT_RENDER_SETTINGS);
  settings->writeSettings(&seq);
  RegionDoneCallback* first = seq.regionDoneCallback;
  EXPECT_NE(first, &original);
  settings->writeSettings(&seq);
  EXPECT_EQ(seq.regionDoneCallback, first);
  // Its regions are the original's (none here: the core then uses its own).
  EXPECT_EQ(first->newOutputRegion(0), nullptr);
  NyraPluginRenderer renderer;
  renderer.init(nullptr);
  tap.nyra()->renderEnd(&renderer);
  EXPECT_EQ(seq.regionDoneCallback, &original);
}

}  // namespace
