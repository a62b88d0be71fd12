// A render of the core into the default frame buffer, saved and read back.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "core/frame_buffer.h"
#include "render/region_redirect.h"
#include "render/renderers.h"
#include "sdk/interfaces/nyra_plugin.h"
#include "sdk/params/params.h"

namespace {

using NUtils::Color;

// A renderer whose scene renders a 45 x 30 image of one colour.
struct OneColourScene {
  // The three channels differ, so swapped channels would show, and each value is exact in binary
  // floating point.
  const Color background{0.25f, 0.5f, 1.0f};
  std::vector<std::unique_ptr<NUtils::NyraPluginParameter>> params;
  // An ASSERT that fails here returns from build only, and the calling test goes on.
  void build(BasicNyraRenderer& renderer) {
    const char* dir = std::getenv("NYRA_TEST_PLUGIN_DIR");
    ASSERT_TRUE(renderer.load_library((std::string(dir ? dir : "test_plugins") + "/render/nyra_*.so").c_str()));
    NUtils::NyraPlugin* settings = renderer.new_plugin("TestRenderSettings", L"/settings");
    ASSERT_NE(settings, nullptr);
    params.push_back(std::make_unique<NUtils::DefIntParam>("width", 45));
    params.push_back(std::make_unique<NUtils::DefIntParam>("height", 30));
    params.push_back(std::make_unique<NUtils::DefIntParam>("first_frame", 0));
    params.push_back(std::make_unique<NUtils::DefIntParam>("frames", 1));
    params.push_back(std::make_unique<NUtils::DefColorParam>("background", background));
    // The plug-in is given raw pointers; `params` keeps the objects alive while the render reads
    // them.
    for (auto& p : params) settings->setParameter(p.get());
  }
};

// Waits up to 30 seconds, delivering this thread's Qt events in between so that work queued to it
// is not held up by the wait. A render that is still running after that fails the assertion.
void renderAndWait(BasicNyraRenderer& renderer) {
  renderer.render();
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!renderer.is_render_finished() && std::chrono::steady_clock::now() < end) {
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(renderer.is_render_finished());
}

TEST(FrameBufferRender, ARedirectPaintsTheRenderAndTheFrameBufferStillGetsIt) {
  BasicNyraRenderer renderer;
  OneColourScene scene;
  scene.build(renderer);
  NUtils::NyraNFB* second = NUtils::newDefaultNyraNFB(nullptr, 1);
  // The redirect receives both this sink and the key of the paint target, and the loop below
  // checks that the two destinations got the image.
  NUtils::RegionDoneCallback* secondDone = second->newRegionDoneCallback(1);
  auto target = std::make_shared<NUtils::ImagePaintTarget>();
  const uintptr_t key = NUtils::registerPaintTarget(target);
  renderer.setRegionRedirect(std::make_shared<NUtils::HDCRegionDoneCallback>(secondDone, key));
  renderAndWait(renderer);
  // The paint target holds device colours, so the expected colour is converted once and compared
  // exactly; the frame buffer holds floats and is compared within 1e-5.
  const uint32_t device = NUtils::deviceColor(scene.background);
  // The target may be larger than the image but not smaller, or the pixel reads below would leave
  // it.
  ASSERT_GE(target->width(), 45);
  ASSERT_GE(target->height(), 30);
  float rgba[4];
  for (int y = 0; y < 30; y++)
    for (int x = 0; x < 45; x++) {
      EXPECT_EQ(target->pixel(x, y), device) << x << "," << y;
      ASSERT_TRUE(second->getColor(x, y, rgba));
      EXPECT_NEAR(rgba[2], scene.background.b, 1e-5);
    }
  // The renderer lets go of the redirect first, since the redirect uses both the key and the sink
  // released after it.
  renderer.setRegionRedirect(nullptr);
  NUtils::unregisterPaintTarget(key);
  second->deleteRegionDoneCallback(secondDone);
  NUtils::deleteDefaultNyraNFB(second);
}

TEST(FrameBufferRender, ACoreRenderFillsTheFrameBufferAndSaves) {
  const char* dir = std::getenv("NYRA_TEST_PLUGIN_DIR");
  BasicNyraRenderer renderer;
  ASSERT_TRUE(renderer.load_library((std::string(dir ? dir : "test_plugins") + "/render/nyra_*.so").c_str()));
  NUtils::NyraPlugin* settings = renderer.new_plugin("TestRenderSettings", L"/settings");
  ASSERT_NE(settings, nullptr);
  const Color background(0.25f, 0.5f, 1.0f);
  std::vector<std::unique_ptr<NUtils::NyraPluginParameter>> params;
  params.push_back(std::make_unique<NUtils::DefIntParam>("width", 45));
  params.push_back(std::make_unique<NUtils::DefIntParam>("height", 30));
  params.push_back(std::make_unique<NUtils::DefIntParam>("first_frame", 0));
  params.push_back(std::make_unique<NUtils::DefIntParam>("frames", 1));
  params.push_back(std::make_unique<NUtils::DefColorParam>("background", background));
  for (auto& p : params) settings->setParameter(p.get());

  NUtils::NyraNFB* nfb = NUtils::newDefaultNyraNFB(nullptr, 0);
  NUtils::RegionDoneCallback* done = nfb->newRegionDoneCallback(1);
  // Set before the render starts, so that the first regions already reach the buffer.
  renderer.setMainRegionSink(done);
  renderer.render();
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!renderer.is_render_finished() && std::chrono::steady_clock::now() < end) {
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(renderer.is_render_finished());

  // The buffer was created without a size, so these values come from the render. They are asserted
  // before the 45 x 30 = 1350 pixels are read.
  ASSERT_EQ(nfb->getWidth(), 45);
  ASSERT_EQ(nfb->getHeight(), 30);
  for (int y = 0; y < 30; y++)
    for (int x = 0; x < 45; x++) {
      float rgba[4];
      ASSERT_TRUE(nfb->getColor(x, y, rgba));
      EXPECT_NEAR(rgba[0], background.r, 1e-5) << x << "," << y;
      EXPECT_NEAR(rgba[1], background.g, 1e-5) << x << "," << y;
      EXPECT_NEAR(rgba[2], background.b, 1e-5) << x << "," << y;
    }
  // The process id keeps test runs at the same time apart: process 1234 writes
  // nyra_fb_render_1234.exr.
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("nyra_fb_render_" + std::to_string(::getpid()) + ".exr");
  NUtils::ErrorCode e = nfb->saveImage(file.string().c_str(), 0, 0, 0);
  EXPECT_FALSE(e.error());
  EXPECT_TRUE(std::filesystem::exists(file));
  std::filesystem::remove(file);
  // Saving can put the alpha channel in a file of its own, here nyra_fb_render_1234.Alpha.exr.
  // Removing a file that does not exist is no error.
  std::filesystem::remove(std::filesystem::path(file).replace_extension(".Alpha.exr"));
  nfb->deleteRegionDoneCallback(done);
  NUtils::deleteDefaultNyraNFB(nfb);
}

}  // namespace

int main(int argc, char** argv) {
  // The application object must exist before the tests, because their wait loops process Qt
  // events.
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
