// A render of a static mesh through the core: a test node compiles a GeomStaticMesh instance into
// the render's ray server each frame, copied and as dynamic geometry, and shades its hits with
// their uvw.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/frame_buffer.h"
#include "core/nyra_plugin.h"
#include "render/renderers.h"
#include "sdk/params/list_params.h"
#include "sdk/params/params.h"
#include "tests/plugins/origin_camera.h"

namespace {

using namespace NUtils;

using render_test::OriginCamera;
using render_test::pluginDir;

TEST(MeshRender, AStaticMeshIsRenderedWithTheUVWOfItsShadeData) {
  constexpr int w = 32, h = 24;
  for (int dynamic : {0, 1}) {
    SCOPED_TRACE(dynamic);
    NyraNFB* nfb = newDefaultNyraNFB(nullptr, 0);
    RegionDoneCallback* sink = nfb->newRegionDoneCallback(1);
    std::vector<std::unique_ptr<NyraPluginParameter>> params;
    auto set = [&](NyraPlugin* plugin, NyraPluginParameter* p) {
      params.emplace_back(p);
      EXPECT_EQ(plugin->setParameter(p), 1) << p->getName();
    };
    {
      OriginCamera renderer;
      ASSERT_TRUE(renderer.load_library((pluginDir() + "/nyra_Settings.so").c_str()));
      ASSERT_TRUE(renderer.load_library((pluginDir() + "/nyra_GeomStaticMesh.so").c_str()));
      ASSERT_TRUE(renderer.load_library((std::string(NYRA_MESH_NODE_PLUGIN_DIR) + "/nyra_TestMeshNode.so").c_str()));
      NyraPlugin* output = renderer.new_plugin("SettingsOutput", L"/output");
      NyraPlugin* environment = renderer.new_plugin("SettingsEnvironment", L"/environment");
      NyraPlugin* raycaster = renderer.new_plugin("SettingsRaycaster", L"/raycaster");
      NyraPlugin* mesh = renderer.new_plugin("GeomStaticMesh", L"/mesh");
      NyraPlugin* node = renderer.new_plugin("TestMeshNode", L"/node");
      ASSERT_TRUE(output && environment && raycaster && mesh && node);
      set(output, new DefIntParam("img_width", w));
      set(output, new DefIntParam("img_height", h));
      set(environment, new DefColorParam("bg_color", Color(0.0f, 0.0f, 1.0f)));
      // The left half of the view at z = -5, every corner with the uvw (0.25, 0.75, 0).
      auto* verts = new DefVectorListParam("vertices");
      verts->setCount(4);
      (*verts)[0] = Vector(-100.0f, -100.0f, -5.0f);
      (*verts)[1] = Vector(0.0f, -100.0f, -5.0f);
      (*verts)[2] = Vector(0.0f, 100.0f, -5.0f);
      (*verts)[3] = Vector(-100.0f, 100.0f, -5.0f);
      set(mesh, verts);
      auto* faces = new DefIntListParam("faces");
      faces->setCount(6);
      const int f[6] = {0, 1, 2, 0, 2, 3};
      for (int i = 0; i < 6; ++i) (*faces)[i] = f[i];
      set(mesh, faces);
      auto* channels = new MapChannelParam("map_channels");
      NUtils::MapChannel c;
      c.idx = 1;
      for (int i = 0; i < 4; ++i) c.verts.append(Vector(0.25f, 0.75f, 0.0f));
      for (int i : f) c.faces.append(i);
      channels->addChannel(c);
      set(mesh, channels);
      set(mesh, new DefIntParam("dynamic_geometry", dynamic));
      set(node, new DefPluginParam("geometry", mesh));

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
        const Color want = x < w / 2 ? Color(0.25f, 0.75f, 0.0f) : Color(0.0f, 0.0f, 1.0f);
        float rgba[4] = {-1, -1, -1, -1};
        ASSERT_TRUE(nfb->getColor(x, y, rgba));
        ASSERT_NEAR(rgba[0], want.r, 1e-5) << x << "," << y;
        ASSERT_NEAR(rgba[1], want.g, 1e-5) << x << "," << y;
        ASSERT_NEAR(rgba[2], want.b, 1e-5) << x << "," << y;
      }
    }
    nfb->deleteRegionDoneCallback(sink);
    deleteDefaultNyraNFB(nfb);
  }
}

}  // namespace
