// A sphere rendered through the core with a diffuse BRDF whose colour texture is the cellular
// texture in 3D mapping: cells of its center, edge and background colours cover the sphere.
#include <gtest/gtest.h>

#include "sdk/params/params.h"
#include "tests/plugins/origin_camera.h"

namespace {

using namespace NUtils;

using render_test::OriginCamera;
using render_test::pluginDir;
using render_test::RenderTarget;

TEST(CellularRender, ASphereShowsCellsOfTheThreeColours) {
  constexpr int w = 48, h = 48;
  RenderTarget target;
  {
    // The renderer is destroyed at the end of this block, while the target, declared outside it,
    // keeps the image for the checks that follow.
    OriginCamera renderer;
    for (const char* lib : {"nyra_Settings", "nyra_Node", "nyra_GeomStaticMesh", "nyra_GeomSphere", "nyra_BRDFDiffuse",
                            "nyra_LightOmni", "nyra_TexCellular"})
      ASSERT_TRUE(renderer.load_library((pluginDir() + "/" + lib + ".so").c_str())) << lib;
    NyraPlugin* output = renderer.new_plugin("SettingsOutput", L"/output");
    NyraPlugin* environment = renderer.new_plugin("SettingsEnvironment", L"/environment");
    NyraPlugin* raycaster = renderer.new_plugin("SettingsRaycaster", L"/raycaster");
    NyraPlugin* sphere = renderer.new_plugin("GeomSphere", L"/sphere");
    NyraPlugin* node = renderer.new_plugin("Node", L"/node");
    NyraPlugin* brdf = renderer.new_plugin("BRDFDiffuse", L"/brdf");
    // The type stays at its default 0, dots, so the thresholds set below compare with the squared
    // distance to the nearest point, counted in cells. With a spread of 1, low = 0.05 means
    // sqrt(0.05) = 0.22 cells, about 0.045 in space at size 0.2, and pure blue starts at sqrt(0.3)
    // = 0.55 cells.
    NyraPlugin* tex = renderer.new_plugin("TexCellular", L"/cells");
    NyraPlugin* light = renderer.new_plugin("LightOmni", L"/light");
    ASSERT_TRUE(output && environment && raycaster && sphere && node && brdf && tex && light);
    // EXPECT rather than ASSERT: a refused parameter is reported by its name and the rest are
    // still set.
    auto set = [&](NyraPlugin* plugin, NyraPluginParameter* p) { EXPECT_TRUE(target.set(plugin, p)) << p->getName(); };
    set(output, new DefIntParam("img_width", w));
    set(output, new DefIntParam("img_height", h));
    set(environment, new DefColorParam("bg_color", Color(0.0f, 0.0f, 0.0f)));
    set(sphere, new DefRealParam("radius", 1.0));
    set(sphere, new DefIntParam("subdivs", 24));
    set(node, new DefPluginParam("geometry", sphere));
    set(node, new DefPluginParam("material", brdf));
    set(node, new DefTransformParam("transform", Transform(Matrix(1), Vector(0.0f, 0.0f, -3.0f))));
    set(brdf, new DefPluginParam("color_tex", tex));
    // Dots about a fifth of the radius apart: red centres, green rims, blue between.
    set(tex, new DefAColorParam("center_color", AColor(1.0f, 0.0f, 0.0f, 1.0f)));
    set(tex, new DefAColorParam("edge_color", AColor(0.0f, 1.0f, 0.0f, 1.0f)));
    set(tex, new DefAColorParam("bg_color", AColor(0.0f, 0.0f, 1.0f, 1.0f)));
    set(tex, new DefRealParam("size", 0.2));
    set(tex, new DefRealParam("density", 3.0));
    set(tex, new DefRealParam("spread", 1.0));
    set(tex, new DefRealParam("low", 0.05));
    set(tex, new DefRealParam("middle", 0.15));
    set(tex, new DefRealParam("high", 0.3));
    // A failed render has to stop the test here, because the checks below dereference target.nfb.
    ASSERT_TRUE(target.render(renderer));
  }
  ASSERT_EQ(target.nfb->getWidth(), w);
  ASSERT_EQ(target.nfb->getHeight(), h);
  // A pixel counts for the colour that carries nearly all of its light.
  int counts[3] = {0, 0, 0}, lit = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const auto rgba = target.pixel(x, y);
      const float sum = rgba[0] + rgba[1] + rgba[2];
      // Pixels of the black background carry no colour and must not enter the lit count that the
      // limits below are taken from.
      if (sum < 1e-3f) continue;
      ++lit;
      // At 90 percent no two channels can pass together: (0.95, 0.05, 0) counts as red, while the
      // blend (0.5, 0.5, 0) is lit but counts for no colour.
      for (int k = 0; k < 3; ++k) counts[k] += rgba[k] > 0.9f * sum;
    }
  // Integer division: 48 * 48 / 5 gives 460 pixels.
  EXPECT_GT(lit, w * h / 5);
  // With 600 lit pixels, each colour would need more than 30.
  for (int k = 0; k < 3; ++k) EXPECT_GT(counts[k], lit / 20) << "channel " << k << " of " << lit;
}

}  // namespace
