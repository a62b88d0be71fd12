// A render of geometry plug-ins through the settings library's ray server: rectangles that hand
// their triangles to the render's server, one of them to the environment geometry, seen by a
// camera at the origin against SettingsEnvironment's background.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/frame_buffer.h"
#include "core/records.h"
#include "plugins/framework/nyra_plugin.h"
#include "render/renderers.h"
#include "sdk/params/params.h"

namespace {

using namespace NUtils;

std::string pluginDir() {
  const char* dir = std::getenv("NYRA_PLUGIN_DIR");
  return dir ? dir : "plugins";
}

class OriginCamera : public BasicNyraRenderer {
public:
  void setupFrameData(NyraFrameData* frame, NyraSequenceData* sequence) override {
    BasicNyraRenderer::setupFrameData(frame, sequence);
    frame->camToWorld = TraceTransform(Transform(Matrix(Vector(1.0f, 0.0f, 0.0f), Vector(0.0f, 1.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f)), Vector(0.0f, 0.0f, 0.0f)));
    frame->fov = 1.0f;
  }
};

constexpr int w = 32, h = 24;

// Renders the wall and the far rectangle with the given number of environment objects declared;
// checks every pixel against want(x, y).
template <class Want>
void renderAndCheck(int environmentObjects, Want want) {
  NyraNFB* nfb = newDefaultNyraNFB(nullptr, 0);
  RegionDoneCallback* sink = nfb->newRegionDoneCallback(1);
  std::vector<std::unique_ptr<NyraPluginParameter>> params;
  auto set = [&](NyraPlugin* plugin, NyraPluginParameter* p) {
    params.emplace_back(p);
    plugin->setParameter(p);
  };
  {
    OriginCamera renderer;
    ASSERT_TRUE(renderer.load_library((pluginDir() + "/nyra_Settings.so").c_str()));
    ASSERT_TRUE(renderer.load_library((std::string(NYRA_RAY_GEOMETRY_PLUGIN_DIR) + "/nyra_TestRayGeometry.so").c_str()));
    NyraPlugin* output = renderer.new_plugin("SettingsOutput", L"/output");
    NyraPlugin* environment = renderer.new_plugin("SettingsEnvironment", L"/environment");
    NyraPlugin* raycaster = renderer.new_plugin("SettingsRaycaster", L"/raycaster");
    NyraPlugin* wall = renderer.new_plugin("TestRectangle", L"/wall");
    NyraPlugin* far = renderer.new_plugin("TestRectangle", L"/far");
    ASSERT_TRUE(output && environment && raycaster && wall && far);
    set(output, new DefIntParam("img_width", w));
    set(output, new DefIntParam("img_height", h));
    set(environment, new DefColorParam("bg_color", Color(0.0f, 0.0f, 1.0f)));
    set(environment, new DefIntParam("num_environment_objects", environmentObjects));
    // The left half of the view: red scene geometry.
    set(wall, new DefRealParam("x0", -100.0f));
    set(wall, new DefRealParam("x1", 0.0f));
    set(wall, new DefRealParam("y0", -100.0f));
    set(wall, new DefRealParam("y1", 100.0f));
    set(wall, new DefRealParam("z", -5.0f));
    set(wall, new DefColorParam("color", Color(1.0f, 0.0f, 0.0f)));
    // The upper right quarter: green environment geometry.
    set(far, new DefRealParam("x0", 0.0f));
    set(far, new DefRealParam("x1", 100.0f));
    set(far, new DefRealParam("y0", 0.0f));
    set(far, new DefRealParam("y1", 100.0f));
    set(far, new DefRealParam("z", -5.0f));
    set(far, new DefColorParam("color", Color(0.0f, 1.0f, 0.0f)));
    set(far, new DefIntParam("environment", 1));

    renderer.setMainRegionSink(sink);
    renderer.render();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!renderer.is_render_finished() && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(renderer.is_render_finished());
  }
  ASSERT_EQ(nfb->getWidth(), w);
  ASSERT_EQ(nfb->getHeight(), h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const Color c = want(x, y);
      float rgba[4] = {-1, -1, -1, -1};
      ASSERT_TRUE(nfb->getColor(x, y, rgba));
      ASSERT_NEAR(rgba[0], c.r, 1e-5) << x << "," << y;
      ASSERT_NEAR(rgba[1], c.g, 1e-5) << x << "," << y;
      ASSERT_NEAR(rgba[2], c.b, 1e-5) << x << "," << y;
    }
  }
  nfb->deleteRegionDoneCallback(sink);
  deleteDefaultNyraNFB(nfb);
}

const Color red(1.0f, 0.0f, 0.0f), green(0.0f, 1.0f, 0.0f), blue(0.0f, 0.0f, 1.0f);

TEST(SettingsRender, GeometryAndEnvironmentGeometryAreTracedThroughTheHostedRayServer) {
  // The left half is the scene's wall; rays leaving to the right see the environment rectangle
  // in the upper quarter, the background below it.
  renderAndCheck(1, [](int x, int y) { return x < w / 2 ? red : y < h / 2 ? green : blue; });
}

TEST(SettingsRender, WithoutEnvironmentObjectsThereIsNoEnvironmentGeometry) {
  // The far rectangle finds no environment geometry to join: the right half is background.
  renderAndCheck(0, [](int x, int) { return x < w / 2 ? red : blue; });
}

}  // namespace
