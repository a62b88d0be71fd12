// A render of a static mesh through the core: a test node compiles a GeomStaticMesh instance into
// the render's ray server each frame, copied and as dynamic geometry, and shades its hits with
// their uvw.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/frame_buffer.h"
#include "render/renderers.h"
#include "sdk/interfaces/nyra_plugin.h"
#include "sdk/params/list_params.h"
#include "sdk/params/params.h"
#include "tests/plugins/origin_camera.h"

namespace {

using namespace NUtils;

using render_test::OriginCamera;
using render_test::pluginDir;
using render_test::RenderTarget;
using render_test::SceneBuilder;
using render_test::setLeftSquare;

// Both passes build a fresh target, renderer and scene and are held to the same pixels, so the
// dynamic_geometry value may not change the image.
TEST(MeshRender, AStaticMeshIsRenderedWithTheUVWOfItsShadeData) {
  constexpr int w = 32, h = 24;
  for (int dynamic : {0, 1}) {
    SCOPED_TRACE(dynamic);
    // Declared outside the inner block so that it outlives the renderer: the pixels are read after
    // the renderer has been destroyed.
    RenderTarget target;
    {
      OriginCamera renderer;
      ASSERT_TRUE(renderer.load_library((pluginDir() + "/nyra_Settings.so").c_str()));
      ASSERT_TRUE(renderer.load_library((pluginDir() + "/nyra_GeomStaticMesh.so").c_str()));
      ASSERT_TRUE(renderer.load_library((std::string(NYRA_MESH_NODE_PLUGIN_DIR) + "/nyra_TestMeshNode.so").c_str()));
      SceneBuilder scene{renderer, target};
      scene.settings(w, h, Color(0.0f, 0.0f, 1.0f));
      NyraPlugin* mesh = scene.make("GeomStaticMesh", L"/mesh");
      NyraPlugin* node = scene.make("TestMeshNode", L"/node");
      ASSERT_TRUE(scene.complete);
      // Every corner of the square with the uvw (0.25, 0.75, 0).
      setLeftSquare(scene, mesh);
      auto* channels = new MapChannelParam("map_channels");
      NUtils::MapChannel c;
      c.idx = 1;
      // With one uvw on all four vertices, interpolation gives the same value at every hit, so the
      // expected colour needs no per-pixel calculation.
      for (int i = 0; i < 4; ++i) c.verts.append(Vector(0.25f, 0.75f, 0.0f));
      // The channel reuses the square's own face indices, which must stay within the four vertices
      // appended above.
      for (int i : render_test::kLeftSquareFaces) c.faces.append(i);
      channels->addChannel(c);
      scene.set(mesh, channels);
      scene.set(mesh, new DefIntParam("dynamic_geometry", dynamic));
      scene.set(node, new DefPluginParam("geometry", mesh));
      ASSERT_TRUE(target.render(renderer));
    }
    NyraNFB* nfb = target.nfb;
    ASSERT_EQ(nfb->getWidth(), w);
    ASSERT_EQ(nfb->getHeight(), h);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        // With w = 32, columns 0 to 15 must show the uvw as a colour and columns 16 to 31 the blue
        // background; the two differ in every component.
        const Color want = x < w / 2 ? Color(0.25f, 0.75f, 0.0f) : Color(0.0f, 0.0f, 1.0f);
        // Starting at -1, outside both expected colours, makes a component that getColor leaves
        // unwritten fail the comparison.
        float rgba[4] = {-1, -1, -1, -1};
        ASSERT_TRUE(nfb->getColor(x, y, rgba));
        ASSERT_NEAR(rgba[0], want.r, 1e-5) << x << "," << y;
        ASSERT_NEAR(rgba[1], want.g, 1e-5) << x << "," << y;
        ASSERT_NEAR(rgba[2], want.b, 1e-5) << x << "," << y;
      }
    }
  }
}

}  // namespace
