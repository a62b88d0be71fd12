// Wood rings rendered through the core on a plane: the vein edges lie at the ring table's radii.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <array>
#include <functional>
#include <vector>

#include "plugins/textures/base/texture_test_kit.h"
#include "plugins/textures/wood/tex_wood.h"
#include "sdk/params/params.h"
#include "tests/plugins/origin_camera.h"

namespace {

using namespace NUtils;
using render_test::OriginCamera;
using render_test::RenderTarget;
using render_test::pluginDir;

// The wood's ring parameters: no randomness, so the table is the bare widths.
void ringParameters(render_test::SceneBuilder& s, NyraPlugin* tex) {
  s.set(tex, new DefRealParam("layer_size", 0.49));
  s.set(tex, new DefRealParam("age", 0.5));
  s.set(tex, new DefRealParam("randomness", 0.0));
  s.set(tex, new DefRealParam("grain_contr", 0.0));
  s.set(tex, new DefRealParam("center_u", 0.0));
  s.set(tex, new DefRealParam("center_v", 0.5));
}

// A plane facing the camera 0.9 away, moved so that the unit square of its own space fills the
// view, lit from the camera, its diffuse colour the texture build sets up; the pixels' rgb.
std::vector<std::array<float, 3>> renderPlane(int w, int h,
                                              const std::function<NyraPlugin*(render_test::SceneBuilder&)>& texture) {
  std::vector<std::array<float, 3>> pixels;
  RenderTarget target;
  {
    OriginCamera renderer;
    for (const char* lib : {"nyra_Settings", "nyra_Node", "nyra_GeomInfinitePlane", "nyra_BRDFDiffuse",
                            "nyra_LightOmni", "nyra_UVWGenObject", "nyra_TexWood"})
      EXPECT_TRUE(renderer.load_library((pluginDir() + "/" + lib + ".so").c_str())) << lib;
    EXPECT_TRUE(renderer.load_library(NYRA_TEXTURE_TEST_PLUGIN_DIR "/nyra_TestMappedTexture.so"));
    render_test::SceneBuilder s{renderer, target};
    NyraPlugin* output = s.make("SettingsOutput", L"/output");
    s.make("SettingsRaycaster", L"/raycaster");
    s.set(output, new DefIntParam("img_width", w));
    s.set(output, new DefIntParam("img_height", h));
    NyraPlugin* plane = s.make("GeomInfinitePlane", L"/plane");
    NyraPlugin* node = s.make("Node", L"/node");
    NyraPlugin* brdf = s.make("BRDFDiffuse", L"/brdf");
    s.make("LightOmni", L"/light");
    s.set(node, new DefPluginParam("geometry", plane));
    s.set(node, new DefPluginParam("material", brdf));
    s.set(node, new DefTransformParam("transform", Transform(Matrix(1), Vector(-0.5f, -0.5f, -0.9f))));
    s.set(brdf, new DefPluginParam("color_tex", texture(s)));
    if (s.complete) {
      EXPECT_TRUE(target.render(renderer));
    }
  }
  if (target.nfb->getWidth() != w || target.nfb->getHeight() != h) return pixels;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const auto p = target.pixel(x, y);
      pixels.push_back({p[0], p[1], p[2]});
    }
  return pixels;
}

TEST(TexWoodRender, VeinEdgesLieAtTheRingTableRadii) {
  constexpr int w = 128, h = 128;
  // The object point of every pixel, as the colour (u, v, 1) of a texture on the object generator.
  const auto uvw = renderPlane(w, h, [](render_test::SceneBuilder& s) {
    NyraPlugin* gen = s.make("UVWGenObject", L"/uvwgen");
    NyraPlugin* tex = s.make("TexTestUVWColor", L"/uvw");
    s.set(tex, new DefPluginParam("uvwgen", gen));
    return tex;
  });
  // White filler, black veins: a pixel's colour over the first image's blue is 1 - T.
  const auto wood = renderPlane(w, h, [](render_test::SceneBuilder& s) {
    NyraPlugin* tex = s.make("TexWood", L"/wood");
    s.set(tex, new DefAColorParam("filler_color_tex", AColor(1.0f, 1.0f, 1.0f, 1.0f)));
    s.set(tex, new DefAColorParam("vein_color_tex", AColor(0.0f, 0.0f, 0.0f, 1.0f)));
    ringParameters(s, tex);
    return tex;
  });
  ASSERT_EQ(uvw.size(), size_t(w * h));
  ASSERT_EQ(wood.size(), uvw.size());

  // The table of the same parameters.
  NyraTextureTest::RecordRenderer records;
  NyraTextureTest::Made<nyra_TexWood::TexWood> table;
  table.setFloat("layer_size", 0.49f);
  table.setFloat("age", 0.5f);
  table.setFloat("randomness", 0.0f);
  table->frameBegin(&records);
  ASSERT_GE(table->ringCount, 3);
  // The first boundary is negative; the next two lie in the view, around (0, 0.5).
  ASSERT_LT(table->ringBounds[0], 0.0f);
  const float B[2] = {table->ringBounds[1], table->ringBounds[2]};
  ASSERT_GT(B[0], 0.05f);
  ASSERT_LT(B[1], 0.8f);

  // Just outside a boundary a ring begins: the vein. Just inside, the previous ring ends: the filler.
  int dark[2] = {0, 0}, light[2] = {0, 0};
  for (size_t i = 0; i < uvw.size(); ++i) {
    if (uvw[i][2] < 1e-3f) continue;
    const float u = uvw[i][0] / uvw[i][2], v = uvw[i][1] / uvw[i][2];
    ASSERT_TRUE(u > 0.0f && u < 1.0f && v > 0.0f && v < 1.0f) << u << " " << v;
    const float rho = std::hypot(u, v - 0.5f);
    const float T = 1.0f - wood[i][0] / uvw[i][2];
    for (int k = 0; k < 2; ++k) {
      if (rho > B[k] + 0.012f && rho < B[k] + 0.02f) {
        ++dark[k];
        EXPECT_GT(T, 0.6f) << "just outside boundary " << k << " at " << rho;
      }
      if (rho > B[k] - 0.05f && rho < B[k] - 0.012f) {
        ++light[k];
        EXPECT_LT(T, 0.3f) << "just inside boundary " << k << " at " << rho;
      }
    }
  }
  for (int k = 0; k < 2; ++k) {
    EXPECT_GT(dark[k], 10) << k;
    EXPECT_GT(light[k], 10) << k;
  }
}

}  // namespace
