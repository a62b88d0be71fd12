// A box rendered through the core with a diffuse BRDF whose colour texture is a test mapped
// texture on UVWGenObjectBBox: the pixels follow the placement of the texture's valid sector.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/frame_buffer.h"
#include "core/records.h"
#include "plugins/framework/nyra_plugin.h"
#include "render/renderers.h"
#include "sdk/params/params.h"
#include "tests/plugins/origin_camera.h"

namespace {

using namespace NUtils;

using render_test::OriginCamera;
using render_test::pluginDir;

struct Pixel {
  float r, g, b;
};

// The box's front face fills most of the view; the texture's colour is (u, v, 1), so every lit
// pixel of the box tells its uvw as (r / b, g / b). Outside the valid sector the nouvw colour
// (1, 0, 0.5) shows, whose r / b of 2 no uvw in the sector gives.
std::vector<Pixel> renderBox(int placement, int w, int h) {
  std::vector<Pixel> pixels;
  NyraNFB* nfb = newDefaultNyraNFB(nullptr, 0);
  RegionDoneCallback* sink = nfb->newRegionDoneCallback(1);
  std::vector<std::unique_ptr<NyraPluginParameter>> params;
  auto set = [&](NyraPlugin* plugin, NyraPluginParameter* p) {
    params.emplace_back(p);
    EXPECT_EQ(plugin->setParameter(p), 1) << p->getName();
  };
  {
    OriginCamera renderer;
    for (const char* lib : {"nyra_Settings", "nyra_Node", "nyra_GeomBox", "nyra_BRDFDiffuse", "nyra_LightOmni",
                            "nyra_TexMax"})
      EXPECT_TRUE(renderer.load_library((pluginDir() + "/" + lib + ".so").c_str())) << lib;
    EXPECT_TRUE(renderer.load_library(NYRA_TEXTURE_TEST_PLUGIN_DIR "/nyra_TestMappedTexture.so"));
    NyraPlugin* output = renderer.new_plugin("SettingsOutput", L"/output");
    NyraPlugin* environment = renderer.new_plugin("SettingsEnvironment", L"/environment");
    NyraPlugin* raycaster = renderer.new_plugin("SettingsRaycaster", L"/raycaster");
    NyraPlugin* box = renderer.new_plugin("GeomBox", L"/box");
    NyraPlugin* node = renderer.new_plugin("Node", L"/node");
    NyraPlugin* brdf = renderer.new_plugin("BRDFDiffuse", L"/brdf");
    NyraPlugin* tex = renderer.new_plugin("TexTestUVWColor", L"/tex");
    NyraPlugin* uvwgen = renderer.new_plugin("UVWGenObjectBBox", L"/uvwgen");
    NyraPlugin* light = renderer.new_plugin("LightOmni", L"/light");
    if (!(output && environment && raycaster && box && node && brdf && tex && uvwgen && light)) {
      ADD_FAILURE() << "a plug-in type is missing";
    } else {
      set(output, new DefIntParam("img_width", w));
      set(output, new DefIntParam("img_height", h));
      set(environment, new DefColorParam("bg_color", Color(0.0f, 0.0f, 0.0f)));
      // A unit box at z = -1.5: its front face is at distance 1.
      set(node, new DefPluginParam("geometry", box));
      set(node, new DefPluginParam("material", brdf));
      set(node, new DefTransformParam("transform", Transform(Matrix(1), Vector(0.0f, 0.0f, -1.5f))));
      set(brdf, new DefPluginParam("color_tex", tex));
      // The box answers no surface information: the unit box stands for it, and the object point
      // (-0.5 .. 0.5) moved by 0.5 is the uvw.
      set(uvwgen, new DefTransformParam("uvw_transform", Transform(Matrix(1), Vector(0.5f, 0.5f, 0.5f))));
      set(tex, new DefPluginParam("uvwgen", uvwgen));
      set(tex, new DefAColorParam("nouvw_color", AColor(1.0f, 0.0f, 0.5f, 1.0f)));
      set(tex, new DefIntParam("placement_type", placement));
      set(tex, new DefRealParam("u", 0.25));
      set(tex, new DefRealParam("v", 0.25));
      set(tex, new DefRealParam("w", 0.5));
      set(tex, new DefRealParam("h", 0.5));
      renderer.setMainRegionSink(sink);
      renderer.render();
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (!renderer.is_render_finished() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      EXPECT_TRUE(renderer.is_render_finished());
    }
  }
  if (nfb->getWidth() == w && nfb->getHeight() == h) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        float rgba[4] = {0, 0, 0, 0};
        nfb->getColor(x, y, rgba);
        pixels.push_back(Pixel{rgba[0], rgba[1], rgba[2]});
      }
  }
  nfb->deleteRegionDoneCallback(sink);
  deleteDefaultNyraNFB(nfb);
  return pixels;
}

TEST(TexMaxRender, PixelsFollowCropAndPlaceOfTheBoundingBoxMap) {
  constexpr int w = 24, h = 24;
  const std::vector<Pixel> whole = renderBox(0, w, h);
  const std::vector<Pixel> crop = renderBox(1, w, h);
  const std::vector<Pixel> place = renderBox(2, w, h);
  ASSERT_EQ(whole.size(), size_t(w * h));
  ASSERT_EQ(crop.size(), whole.size());
  ASSERT_EQ(place.size(), whole.size());
  int lit = 0, inside = 0, outside = 0;
  float minU = 1, maxU = 0;
  for (size_t i = 0; i < whole.size(); ++i) {
    const Pixel& p = whole[i];
    if (p.b < 1e-4f) continue;  // the background
    ++lit;
    const float u = p.r / p.b, v = p.g / p.b;
    minU = std::fmin(minU, u);
    maxU = std::fmax(maxU, u);
    ASSERT_TRUE(u >= -1e-4f && u <= 1.0001f && v >= -1e-4f && v <= 1.0001f) << i;
    // Crop: (0.5 u + 0.25, 0.5 v + 1 - 0.25 - 0.5).
    ASSERT_GT(crop[i].b, 1e-4f) << i;
    EXPECT_NEAR(crop[i].r / crop[i].b, 0.5f * u + 0.25f, 1e-3) << i;
    EXPECT_NEAR(crop[i].g / crop[i].b, 0.5f * v + 0.25f, 1e-3) << i;
    // Place: the sector [0.25, 0.75] in u and in v maps to [0, 1]; outside it shows nouvw_color.
    const Pixel& q = place[i];
    ASSERT_GT(q.b, 1e-4f) << i;
    // A pixel's samples spread over about 0.05 in u and v: pixels that close to the sector's edge
    // are not judged.
    const bool in = u > 0.3f && u < 0.7f && v > 0.3f && v < 0.7f;
    const bool out = u < 0.2f || u > 0.8f || v < 0.2f || v > 0.8f;
    if (in) {
      ++inside;
      EXPECT_NEAR(q.r / q.b, 2.0f * (u - 0.25f), 1e-3) << i;
      EXPECT_NEAR(q.g / q.b, 2.0f * (v - 0.25f), 1e-3) << i;
    } else if (out) {
      ++outside;
      EXPECT_NEAR(q.r / q.b, 2.0f, 1e-3) << i;
      EXPECT_NEAR(q.g / q.b, 0.0f, 1e-3) << i;
    }
  }
  // The face covers most of the view and spans the texture; both sides of the sector are seen.
  EXPECT_GT(lit, w * h / 2);
  EXPECT_LT(minU, 0.1f);
  EXPECT_GT(maxU, 0.9f);
  EXPECT_GT(inside, 20);
  EXPECT_GT(outside, 20);
}

}  // namespace
