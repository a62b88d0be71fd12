// A box rendered through the core with a diffuse BRDF whose colour texture is a test mapped
// texture on UVWGenObjectBBox: the pixels follow the placement of the texture's valid sector.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "core/frame_buffer.h"
#include "core/records.h"
#include "plugins/textures/texmax/texmax_test_kit.h"
#include "render/renderers.h"
#include "sdk/interfaces/nyra_plugin.h"
#include "sdk/params/list_params.h"
#include "sdk/params/params.h"
#include "tests/plugins/origin_camera.h"

namespace {

using namespace NUtils;

using render_test::OriginCamera;
using render_test::RenderTarget;
using render_test::pluginDir;

struct Pixel {
  float r, g, b;
};

// A scene under construction, with the textured objects the tests place in it.
struct Scene : render_test::SceneBuilder {
  // A geometry placed by a node at (0, 0, z) with a diffuse BRDF whose colour is a texture of
  // texType, lit from the camera; answers the texture.
  NyraPlugin* textured(const char* geometryType, float z, const char* texType, NyraPlugin** geometry = nullptr) {
    NyraPlugin* geom = make(geometryType, L"/geometry");
    NyraPlugin* node = make("Node", L"/node");
    NyraPlugin* brdf = make("BRDFDiffuse", L"/brdf");
    NyraPlugin* tex = make(texType, L"/tex");
    make("LightOmni", L"/light");
    set(node, new DefPluginParam("geometry", geom));
    set(node, new DefPluginParam("material", brdf));
    set(node, new DefTransformParam("transform", Transform(Matrix(1), Vector(0.0f, 0.0f, z))));
    set(brdf, new DefPluginParam("color_tex", tex));
    if (geometry) *geometry = geom;
    return tex;
  }
  // The object bounding-box generator for the texture, its uvw the object point moved by 0.5.
  void boundingBoxUVW(NyraPlugin* tex) {
    NyraPlugin* uvwgen = make("UVWGenObjectBBox", L"/uvwgen");
    set(uvwgen, new DefTransformParam("uvw_transform", Transform(Matrix(1), Vector(0.5f, 0.5f, 0.5f))));
    set(tex, new DefPluginParam("uvwgen", uvwgen));
  }
};

// Renders w x h pixels of the scene that build adds to the settings (black background), the
// camera at the origin looking down -z.
std::vector<Pixel> renderScene(int w, int h, const std::function<void(Scene&)>& build) {
  std::vector<Pixel> pixels;
  RenderTarget target;
  {
    OriginCamera renderer;
    for (const char* lib : {"nyra_Settings", "nyra_Node", "nyra_GeomBox", "nyra_GeomStaticMesh", "nyra_GeomSphere",
                            "nyra_GeomInfinitePlane", "nyra_BRDFDiffuse", "nyra_LightOmni", "nyra_TexMax"})
      EXPECT_TRUE(renderer.load_library((pluginDir() + "/" + lib + ".so").c_str())) << lib;
    EXPECT_TRUE(renderer.load_library(NYRA_TEXTURE_TEST_PLUGIN_DIR "/nyra_TestMappedTexture.so"));
    Scene scene{renderer, target};
    scene.settings(w, h, Color(0.0f, 0.0f, 0.0f));
    build(scene);
    if (scene.complete) {
      EXPECT_TRUE(target.render(renderer));
    }
  }
  if (target.nfb->getWidth() == w && target.nfb->getHeight() == h) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const auto rgba = target.pixel(x, y);
        pixels.push_back(Pixel{rgba[0], rgba[1], rgba[2]});
      }
  }
  return pixels;
}

// The box's front face fills most of the view; the texture's colour is (u, v, 1), so every lit
// pixel of the box tells its uvw as (r / b, g / b). Outside the valid sector the nouvw colour
// (1, 0, 0.5) shows, whose r / b of 2 no uvw in the sector gives.
std::vector<Pixel> renderBox(int placement, int w, int h) {
  return renderScene(w, h, [placement](Scene& s) {
    // A unit box at z = -1.5: its front face is at distance 1. The box answers no surface
    // information: the unit box stands for it, and the object point (-0.5 .. 0.5) moved by 0.5 is
    // the uvw.
    NyraPlugin* tex = s.textured("GeomBox", -1.5f, "TexTestUVWColor");
    s.boundingBoxUVW(tex);
    s.set(tex, new DefAColorParam("nouvw_color", AColor(1.0f, 0.0f, 0.5f, 1.0f)));
    s.set(tex, new DefIntParam("placement_type", placement));
    s.set(tex, new DefRealParam("u", 0.25));
    s.set(tex, new DefRealParam("v", 0.25));
    s.set(tex, new DefRealParam("w", 0.5));
    s.set(tex, new DefRealParam("h", 0.5));
  });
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

namespace {

// A lit diffuse sphere of radius 1 at distance 3 whose colour texture the caller sets up (made
// as "/tex", the one texture the BRDF reads); the lit pixels' colour ratios are the texture's.
std::vector<Pixel> renderSphere(int w, int h, const char* texType, const std::function<void(Scene&, NyraPlugin*)>& setup) {
  return renderScene(w, h, [&](Scene& s) {
    NyraPlugin* sphere = nullptr;
    NyraPlugin* tex = s.textured("GeomSphere", -4.0f, texType, &sphere);
    s.set(sphere, new DefIntParam("subdivs", 16));
    setup(s, tex);
  });
}

// Each lit pixel's colour divided by its largest channel, and how many pixels were lit.
int expectLitRatio(const std::vector<Pixel>& pixels, Color ratio, const char* what) {
  int lit = 0;
  for (const Pixel& p : pixels) {
    const float m = std::fmax(p.r, std::fmax(p.g, p.b));
    if (m < 1e-3f) continue;
    ++lit;
    EXPECT_NEAR(p.r / m, ratio.r, 1e-3) << what;
    EXPECT_NEAR(p.g / m, ratio.g, 1e-3) << what;
    EXPECT_NEAR(p.b / m, ratio.b, 1e-3) << what;
  }
  return lit;
}

TEST(TexMaxRender, ColourTexturesOnALitSphere) {
  constexpr int w = 16, h = 16;
  // Pure red with its hue turned by 120 degrees: green.
  const std::vector<Pixel> corrected = renderSphere(w, h, "ColorCorrect", [](Scene& s, NyraPlugin* tex) {
    s.set(tex, new DefAColorParam("source_color", AColor(1.0f, 0.0f, 0.0f, 1.0f)));
    s.set(tex, new DefIntParam("hsl_on", 1));
    s.set(tex, new DefRealParam("hsl_hue_offset", 120.0));
  });
  ASSERT_EQ(corrected.size(), size_t(w * h));
  EXPECT_GT(expectLitRatio(corrected, Color(0.0f, 1.0f, 0.0f), "hue-corrected red"), w * h / 8);

  // The product of two constants: (0.5, 1, 0.25) x (1, 0.5, 1) = (0.5, 0.5, 0.25).
  const std::vector<Pixel> product = renderSphere(w, h, "TexCompMax", [](Scene& s, NyraPlugin* tex) {
    s.set(tex, new DefAColorParam("sourceA", AColor(0.5f, 1.0f, 0.25f, 1.0f)));
    s.set(tex, new DefAColorParam("sourceB", AColor(1.0f, 0.5f, 1.0f, 1.0f)));
    s.set(tex, new DefIntParam("operator", 3));
  });
  ASSERT_EQ(product.size(), size_t(w * h));
  EXPECT_GT(expectLitRatio(product, Color(1.0f, 1.0f, 0.5f), "multiplied constants"), w * h / 8);
}

}  // namespace

namespace {

// A plane facing the camera at distance 1, lit from the camera, its diffuse colour the texture
// made by texType on the object bounding-box generator (uvw = the plane point + 0.5).
std::vector<Pixel> renderPlane(int w, int h, const char* texType,
                               const std::function<void(Scene&, NyraPlugin*)>& setup) {
  return renderScene(w, h, [&](Scene& s) {
    NyraPlugin* tex = s.textured("GeomInfinitePlane", -1.0f, texType);
    s.boundingBoxUVW(tex);
    setup(s, tex);
  });
}

TEST(TexMaxRender, ALinearGradientRampShowsItsKeysAtTheirPositions) {
  constexpr int w = 32, h = 8;
  // The uvw of each pixel, from a texture coloured (u, v, 1).
  const std::vector<Pixel> uvw = renderPlane(w, h, "TexTestUVWColor", [](Scene&, NyraPlugin*) {});
  // Red at 0, green at 0.5, blue at 1, linear in u.
  const std::vector<Pixel> ramp = renderPlane(w, h, "TexGradRamp", [](Scene& s, NyraPlugin* tex) {
    s.set(tex, new NyraTextureTest::KeyList("colors", {{nullptr, Color(1.0f, 0.0f, 0.0f)},
                                                        {nullptr, Color(0.0f, 1.0f, 0.0f)},
                                                        {nullptr, Color(0.0f, 0.0f, 1.0f)}}));
    auto positions = new DefFloatListParam("positions");
    for (float p : {0.0f, 0.5f, 1.0f}) positions->table().append(p);
    s.set(tex, positions);
    s.set(tex, new DefIntParam("gradient_type", 4));
  });
  ASSERT_EQ(uvw.size(), size_t(w * h));
  ASSERT_EQ(ramp.size(), uvw.size());
  int judged = 0, nearKeys[3] = {0, 0, 0};
  for (size_t i = 0; i < uvw.size(); ++i) {
    if (uvw[i].b < 1e-3f) continue;
    const float u = uvw[i].r / uvw[i].b;
    if (u < 0.0f || u > 1.0f) continue;
    ++judged;
    const Color want = u < 0.5f ? Color(1 - 2 * u, 2 * u, 0) : Color(0, 2 - 2 * u, 2 * u - 1);
    const float wm = std::fmax(want.r, std::fmax(want.g, want.b));
    const Pixel& p = ramp[i];
    const float m = std::fmax(p.r, std::fmax(p.g, p.b));
    ASSERT_GT(m, 1e-3f) << i;
    EXPECT_NEAR(p.r / m, want.r / wm, 0.05) << "u " << u;
    EXPECT_NEAR(p.g / m, want.g / wm, 0.05) << "u " << u;
    EXPECT_NEAR(p.b / m, want.b / wm, 0.05) << "u " << u;
    for (int k = 0; k < 3; ++k)
      if (std::fabs(u - 0.5f * float(k)) < 0.04f) ++nearKeys[k];
  }
  // The view spans the ramp: pixels at every key position were judged.
  EXPECT_GT(judged, w * h / 2);
  for (int k = 0; k < 3; ++k) EXPECT_GT(nearKeys[k], 0) << "key " << k;
}

}  // namespace

namespace {

// The falloff's amount at each lit pixel of the sphere, colour1 red and colour2 green: g / (r + g).
struct FalloffAmounts {
  float centre = -1.0f, largest = 0.0f;
  int lit = 0;
};
FalloffAmounts renderFalloffSphere(int type) {
  constexpr int w = 32, h = 32;
  const std::vector<Pixel> pixels = renderSphere(w, h, "TexFalloff", [type](Scene& s, NyraPlugin* tex) {
    s.set(tex, new DefAColorParam("color1", AColor(1.0f, 0.0f, 0.0f, 1.0f)));
    s.set(tex, new DefAColorParam("color2", AColor(0.0f, 1.0f, 0.0f, 1.0f)));
    s.set(tex, new DefIntParam("type", type));
  });
  FalloffAmounts result;
  if (pixels.size() != size_t(w * h)) return result;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const Pixel& p = pixels[size_t(y * w + x)];
      if (p.r + p.g < 1e-4f) continue;
      ++result.lit;
      EXPECT_LT(p.b, 1e-4f) << x << " " << y;
      const float a = p.g / (p.r + p.g);
      result.largest = std::fmax(result.largest, a);
      if (x == w / 2 && y == h / 2) result.centre = a;
    }
  return result;
}

TEST(TexMaxRender, FalloffOnASphereFromCentreToRim) {
  // Perpendicular/parallel: colour1 where the sphere faces the camera, colour2 towards the rim.
  const FalloffAmounts perpendicular = renderFalloffSphere(1);
  EXPECT_GT(perpendicular.lit, 32 * 32 / 16);
  EXPECT_GE(perpendicular.centre, 0.0f);
  EXPECT_LT(perpendicular.centre, 0.02f);
  EXPECT_GT(perpendicular.largest, 0.8f);
  // Towards/away: the same centre, but the rim only reaches the even mix.
  const FalloffAmounts towards = renderFalloffSphere(0);
  EXPECT_GE(towards.centre, 0.0f);
  EXPECT_LT(towards.centre, 0.01f);
  EXPECT_GT(towards.largest, 0.4f);
  EXPECT_LE(towards.largest, 0.5f + 1e-3f);
}

}  // namespace
