// The render view in a render of the script renderer: its placement and field of view are the
// frame's camera.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "core/frame_buffer.h"
#include "render/renderers.h"
#include "tests/plugins/scene_render.h"

namespace {

using namespace plugin_testing;

// Hands the render its ray server when the render begins.
class SceneRenderer : public BasicNyraRenderer {
 public:
  void renderBegin() override {
    BasicNyraRenderer::renderBegin();
    setShadingRayServer(this, &server);
  }
  TestRayServer server;
};

TEST(RenderViewScript, TheScriptRendererLooksThroughTheRenderView) {
  constexpr int w = 32, h = 32;
  NyraNFB* nfb = newDefaultNyraNFB(nullptr, 0);
  RegionDoneCallback* sink = nfb->newRegionDoneCallback(1);
  std::vector<std::unique_ptr<NyraPluginParameter>> params;
  {
    SceneRenderer renderer;
    ASSERT_TRUE(renderer.load_library((std::string(NYRA_PLUGIN_DIR) + "/nyra_RenderView.so").c_str()));
    ASSERT_TRUE(renderer.load_library((std::string(NYRA_RENDER_PLUGIN_DIR) + "/nyra_*.so").c_str()));
    NyraPlugin* settings = renderer.new_plugin("TestRenderSettings", L"/settings");
    NyraPlugin* view = renderer.new_plugin("RenderView", L"/view");
    ASSERT_NE(settings, nullptr);
    ASSERT_NE(view, nullptr);
    params.push_back(std::make_unique<DefIntParam>("width", w));
    params.push_back(std::make_unique<DefIntParam>("height", h));
    for (auto& p : params) settings->setParameter(p.get());
    // From (20, 0, -10), looking along -x: camera x is world -z, camera z is world +x.
    Transform at(Matrix(Vector(0.0f, 0.0f, -1.0f), Vector(0.0f, 1.0f, 0.0f), Vector(1.0f, 0.0f, 0.0f)),
                 Vector(20.0f, 0.0f, -10.0f));
    params.push_back(std::make_unique<DefTransformParam>("transform", at));
    view->setParameter(params.back().get());
    params.push_back(std::make_unique<DefRealParam>("fov", 0.5));
    view->setParameter(params.back().get());

    // A ball at the world's (0, 0, -10): in the frame's scene space, the world less the camera's
    // position, at (-20, 0, 0).
    auto ball = std::make_unique<IdShape>();
    ball->kind = TestShape::sphere;
    ball->c[0] = -20.0;
    ball->c[2] = 0.0;
    ball->radius = 2.0;
    renderer.server.add(std::move(ball));
    renderer.setMainRegionSink(sink);
    renderer.render();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!renderer.is_render_finished() && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(renderer.is_render_finished());
  }
  // The sphere, 20 away, fills 2 tan(asin(0.1)) / (2 tan(0.25) / 32) = 12.6 pixels of the middle row.
  int covered = 0;
  for (int x = 0; x < w; x++) {
    float rgba[4] = {0, 0, 0, 0};
    ASSERT_TRUE(nfb->getColor(x, h / 2, rgba));
    covered += rgba[3] > 0.5f;
  }
  EXPECT_NEAR(covered, 2.0 * std::tan(std::asin(0.1)) / (2.0 * std::tan(0.25) / w), 1.5);
  float corner[4] = {0, 0, 0, 1};
  ASSERT_TRUE(nfb->getColor(0, 0, corner));
  EXPECT_EQ(corner[3], 0.0f);
  nfb->deleteRegionDoneCallback(sink);
  deleteDefaultNyraNFB(nfb);
}

}  // namespace
