// The Max-style lights as nyra_TexMax registers them: their tables and interfaces, the light they
// put on a Lambert floor through the core's shading (inverse-square irradiance, soft shadows of
// their shapes, the ambient colour), and their projections as a texture's uvw generator in renders.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "plugins/lights/base/light_test_scene.h"
#include "plugins/lights/light_table_check.h"
#include "plugins/lights/max/max_light_fixture.h"
#include "sdk/params/params.h"
#include "tests/plugins/origin_camera.h"

namespace NyraLightTest {
namespace {

std::vector<ParamRow> attenRows() {
  std::vector<ParamRow> rows = pointLightRows();
  const std::vector<ParamRow> more = {
      {"projector_map", paramtype_texture, -1, nullptr},
      {"decay_type", paramtype_int, -1, "Decay type (0 - no decay, 1 - linear, 2 - square)"},
      {"decay_start", paramtype_float, -1, nullptr},
      {"near_attenuation", paramtype_bool, -1, "true to use near attenuation"},
      {"near_attenuation_start", paramtype_float, -1, "Near attenuation start"},
      {"near_attenuation_end", paramtype_float, -1, "Near attenuation end"},
      {"far_attenuation", paramtype_bool, -1, "true to use far attenuation"},
      {"far_attenuation_start", paramtype_float, -1, "far attenuation start"},
      {"far_attenuation_end", paramtype_float, -1, "far attenuation end"},
      {"shadowShape", paramtype_int, -1, "Shape for soft shadows (0 - box, 1 - sphere)"},
      {"shadowRadius1", paramtype_float, -1, "V-size for box shadows"},
      {"shadowRadius2", paramtype_float, -1, "W-size for box shadows"},
  };
  rows.insert(rows.end(), more.begin(), more.end());
  return rows;
}

std::vector<ParamRow> shapedRows() {
  std::vector<ParamRow> rows = attenRows();
  const std::vector<ParamRow> more = {
      {"fallsize", paramtype_float, -1, "The entire spot cone, in radians"},
      {"hotspot", paramtype_float, -1, "The hotspot"},
      {"shape_type", paramtype_int, -1, "The shape of the beam (0 - circular, 1 - rectangular)"},
      {"rect_aspect", paramtype_float, -1, "Aspect for the rectangle shape"},
      {"overshoot", paramtype_bool, -1, "true if the light is not limited in the beam"},
  };
  rows.insert(rows.end(), more.begin(), more.end());
  return rows;
}

TEST(MaxLightsLibrary, TablesAndInterfacesOfTheFourLights) {
  const std::vector<ParamRow> ambient = {
      {"enabled", paramtype_bool, -1, "true if the light is enabled"},
      {"mode", paramtype_int, -1, "light mode"},
      {"gi_min_distance", paramtype_float, -1, "minimal distance for gi rays"},
      {"color", paramtype_texture, -1, "The ambient color"},
      {"compensate_exposure", paramtype_bool, -1, "true to compensate for camera exposure"},
  };
  const std::vector<ParamRow> atten = attenRows(), shaped = shapedRows();
  struct Type {
    const char* name;
    const std::vector<ParamRow>* rows;
    std::vector<InterfaceID> parts;
  } types[] = {
      {"LightOmniMax", &atten, {EXT_RTLIGHT, EXT_UVWGEN, EXT_LIGHT, EXT_NYRA_PLUGIN}},
      {"LightSpotMax", &shaped, {EXT_ACCEL_LIGHT, EXT_RTLIGHT, EXT_UVWGEN, EXT_LIGHT, EXT_NYRA_PLUGIN}},
      {"LightDirectMax", &shaped, {EXT_RTLIGHT, EXT_UVWGEN, EXT_LIGHT, EXT_NYRA_PLUGIN}},
      {"LightAmbientMax", &ambient, {EXT_LIGHT, EXT_NYRA_PLUGIN}},
  };
  for (const Type& t : types) {
    SCOPED_TRACE(t.name);
    LightScene s("nyra_TexMax.so", t.name);
    ASSERT_NE(s.plugin, nullptr);
    PluginDesc* desc = s.manager.getPluginDesc(t.name);
    ASSERT_NE(desc, nullptr);
    EXPECT_TRUE(desc->supportsInterface(EXT_LIGHT));
    EXPECT_TRUE(desc->supportsInterface(EXT_NYRA_PLUGIN));
    EXPECT_FALSE(desc->supportsInterface(EXT_UVWGEN));
    NyraParameterListDesc* params = static_cast<NyraPluginDesc*>(desc)->paramListDesc;
    expectRows(params, *t.rows);
    for (InterfaceID id : t.parts) expectLightParts(s.plugin, {id});
    for (InterfaceID id : {EXT_RTLIGHT, EXT_UVWGEN, EXT_ACCEL_LIGHT}) {
      const bool listed = std::find(t.parts.begin(), t.parts.end(), id) != t.parts.end();
      EXPECT_EQ(s.plugin->newInterface(id) != nullptr, listed) << id;
    }
  }
}

// The floor z = 0 seen at (x, 0, 0) from above and to the side.
Color floorAt(LightScene& s, float x, float y = 0.0f) {
  return s.shade(Vector(x + 1.0f, y, 1.0f), normalize0(Vector(-1.0f, 0.0f, -1.0f)));
}

TEST(MaxLightsOnAFloor, SquareDecayGivesTheInverseSquareIrradiance) {
  // Square decay from 0.01 with intensity 1e4: the intensity 1 / d^2 of a point light.
  for (const char* type : {"LightOmniMax", "LightSpotMax"}) {
    SCOPED_TRACE(type);
    LightScene s("nyra_TexMax.so", type);
    s.addPlane(Vector(0.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f));
    s.setTransform(Matrix(1), Vector(0.0f, 0.0f, 2.0f));
    s.setInt("decay_type", 2);
    s.setFloat("decay_start", 0.01);
    s.setFloat("intensity", 1e4);
    if (std::string(type) == "LightSpotMax") {
      s.setFloat("fallsize", 3.0);  // the cone takes in the whole floor below
      s.setFloat("hotspot", 3.0);
    }
    s.setFloat("cutoffThreshold", 0.0);
    s.begin();
    for (float x : {0.0f, 1.0f, 2.0f}) {
      const float d2 = 4.0f + x * x;
      const float expected = 2.0f / (d2 * std::sqrt(d2));  // cos / d^2
      EXPECT_NEAR(floorAt(s, x).g, expected, 1e-4f * expected) << x;
    }
  }
}

// The light's own evaluation (its shadowSubdivs^2 samples) at floor points along x (or y) under
// a light at height 4 whose shadow a ball of radius 0.5 at height 2 casts; with the ball left out
// when `blocked` is false.
std::vector<float> shadowProfile(const std::function<void(LightScene&)>& setup, bool blocked,
                                 const std::vector<float>& xs, bool alongY = false) {
  LightScene s("nyra_TexMax.so", "LightOmniMax");
  s.addPlane(Vector(0.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f));
  if (blocked) s.addBlocker(Vector(0.0f, 0.0f, 2.0f), 0.5);
  s.setTransform(Matrix(1), Vector(0.0f, 0.0f, 4.0f));
  s.setInt("shadowSubdivs", 16);
  s.setFloat("cutoffThreshold", 0.0);
  setup(s);
  s.begin();
  s.services->dmcSampler->threshold = 0.0f;  // every sample of the light's own evaluation is taken
  std::vector<float> g;
  for (float x : xs) {
    NyraContext& rc = alongY ? s.hitAt(Vector(1.0f, x, 1.0f), normalize0(Vector(-1.0f, 0.0f, -1.0f)))
                             : s.hitAt(Vector(x + 1.0f, 0.0f, 1.0f), normalize0(Vector(-1.0f, 0.0f, -1.0f)));
    g.push_back(s.light->illuminate(rc, s.lambert, nullptr).g);
  }
  return g;
}

TEST(MaxLightsOnAFloor, ASphereLightCastsAnUmbraAndAPenumbra) {
  // The umbra of a light ball of radius 0.5 behind a ball as large at half its height ends at
  // 0.5 from the axis, the penumbra at 1.5; the hard shadow of its centre ends at 1.
  const std::vector<float> xs = {0.2f, 0.8f, 1.1f, 1.3f, 2.0f};
  auto sphere = [](LightScene& s) {
    s.setInt("shadowShape", 1);
    s.setFloat("shadowRadius", 0.5);
  };
  const std::vector<float> soft = shadowProfile(sphere, true, xs);
  const std::vector<float> open = shadowProfile(sphere, false, xs);
  const std::vector<float> hard = shadowProfile([](LightScene&) {}, true, xs);
  ASSERT_EQ(soft.size(), xs.size());
  EXPECT_EQ(soft[0], 0.0f);
  EXPECT_EQ(hard[0], 0.0f);
  // Through the penumbra the light grows steadily; the hard shadow is all or nothing.
  for (size_t i = 1; i < 4; ++i) {
    EXPECT_GT(soft[i], 0.05f * open[i]) << xs[i];
    EXPECT_LT(soft[i], 0.95f * open[i]) << xs[i];
    EXPECT_GT(soft[i], soft[i - 1]) << xs[i];
  }
  EXPECT_EQ(hard[1], 0.0f);
  EXPECT_GT(hard[2], 0.0f);
  EXPECT_NEAR(soft[4], open[4], 1e-5f);
}

TEST(MaxLightsOnAFloor, ABoxLightSoftensItsShadowAlongItsLongSide) {
  // A box 2 long in x, 0.2 across: the penumbra reaches far along x and hardly at all along y.
  auto box = [](LightScene& s) {
    s.setFloat("shadowRadius", 2.0);
    s.setFloat("shadowRadius1", 0.2);
    s.setFloat("shadowRadius2", 0.2);
  };
  const std::vector<float> xs = {1.4f, 2.2f};
  const std::vector<float> open = shadowProfile(box, false, xs);
  const std::vector<float> alongX = shadowProfile(box, true, xs);
  const std::vector<float> alongY = shadowProfile(box, true, xs, true);
  const std::vector<float> openY = shadowProfile(box, false, xs, true);
  EXPECT_LT(alongX[0], 0.9f * open[0]);
  EXPECT_LT(alongX[1], 0.99f * open[1]);
  EXPECT_NEAR(alongY[0], openY[0], 1e-5f);
  EXPECT_NEAR(alongY[1], openY[1], 1e-5f);
}

TEST(MaxLightsOnAFloor, TheAmbientLightAddsItsColourThroughTheLightLoop) {
  LightScene s("nyra_TexMax.so", "LightAmbientMax");
  s.addPlane(Vector(0.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f));
  s.addBlocker(Vector(0.0f, 0.0f, 1.0f), 0.5);  // never shadows it
  s.begin();
  for (float x : {0.0f, 3.0f}) EXPECT_NEAR(floorAt(s, x).g, 0.5f, 1e-6f) << x;
}

using render_test::OriginCamera;
using render_test::RenderTarget;
using render_test::SceneBuilder;

// The uvw the light projects a pixel's plane point to: pixels straddling a seam of the
// projection are left out (false).
using Projection = std::function<bool(const Vector& p, Vector& uvw)>;

// A plane at distance 1 facing the camera, its diffuse colour a texture coloured (u, v, 1) whose
// uvw generator is a light of lightType that also lights it; each lit pixel's (r / b, g / b) is
// the light's projection of its point.
void expectProjectionRendered(const char* lightType, const std::function<void(SceneBuilder&, NyraPlugin*)>& setup,
                              const Projection& projection, int minimumJudged) {
  constexpr int w = 16, h = 16;
  RenderTarget target;
  {
    OriginCamera renderer;
    for (const char* lib : {"nyra_Settings", "nyra_Node", "nyra_GeomInfinitePlane", "nyra_BRDFDiffuse", "nyra_TexMax"})
      EXPECT_TRUE(renderer.load_library((render_test::pluginDir() + "/" + lib + ".so").c_str())) << lib;
    EXPECT_TRUE(renderer.load_library(NYRA_TEXTURE_TEST_PLUGIN_DIR "/nyra_TestMappedTexture.so"));
    SceneBuilder s{renderer, target};
    NyraPlugin* output = s.make("SettingsOutput", L"/output");
    s.set(output, new DefIntParam("img_width", w));
    s.set(output, new DefIntParam("img_height", h));
    NyraPlugin* environment = s.make("SettingsEnvironment", L"/environment");
    s.set(environment, new DefColorParam("bg_color", Color(0.0f, 0.0f, 0.0f)));
    s.make("SettingsRaycaster", L"/raycaster");
    NyraPlugin* node = s.make("Node", L"/node");
    s.set(node, new DefPluginParam("geometry", s.make("GeomInfinitePlane", L"/plane")));
    NyraPlugin* brdf = s.make("BRDFDiffuse", L"/brdf");
    s.set(node, new DefPluginParam("material", brdf));
    s.set(node, new DefTransformParam("transform", Transform(Matrix(1), Vector(0.0f, 0.0f, -1.0f))));
    NyraPlugin* tex = s.make("TexTestUVWColor", L"/tex");
    s.set(brdf, new DefPluginParam("color_tex", tex));
    NyraPlugin* light = s.make(lightType, L"/light");
    s.set(tex, new DefPluginParam("uvwgen", light));
    setup(s, light);
    if (s.complete) {
      ASSERT_TRUE(target.render(renderer));
    }
  }
  ASSERT_EQ(target.nfb->getWidth(), w);
  const float pixel = 2.0f * std::tan(0.5f) / float(w);
  int judged = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const auto rgba = target.pixel(x, y);
      if (rgba[2] < 1e-3f) continue;  // outside the beam
      const Vector p((float(x) + 0.5f - 0.5f * w) * pixel, (0.5f * h - float(y) - 0.5f) * pixel, -1.0f);
      Vector uvw;
      if (!projection(p, uvw)) continue;
      // The pixel's own samples vary over a pixel: the projection at its corners must agree.
      bool smooth = true;
      for (float dx : {-0.5f, 0.5f})
        for (float dy : {-0.5f, 0.5f}) {
          Vector corner;
          if (!projection(p + Vector(dx * pixel, dy * pixel, 0.0f), corner) || (corner - uvw).length() > 0.15f)
            smooth = false;
        }
      if (!smooth) continue;
      ++judged;
      EXPECT_NEAR(rgba[0] / rgba[2], uvw.x, 0.03f) << x << " " << y;
      EXPECT_NEAR(rgba[1] / rgba[2], uvw.y, 0.03f) << x << " " << y;
    }
  EXPECT_GE(judged, minimumJudged);
}

TEST(MaxLightsRender, TheCubePerspectiveAndOrthographicProjectionsMapATexture) {
  using nyra_MaxLights::LightFixture;
  // Each light's own projection of a point, from the light's class with the same parameters.
  {
    // The omni light just in front of the plane: the view spans the -z face and the four around it.
    LightFixture<nyra_MaxLights::OmniLightMax> f;
    f.place(Matrix(1), Vector(0.0f, 0.0f, -0.7f));
    NyraContext& rc = f.begin();
    int faces = 0;
    expectProjectionRendered(
        "LightOmniMax",
        [](SceneBuilder& s, NyraPlugin* light) {
          s.set(light, new DefTransformParam("transform", Transform(Matrix(1), Vector(0.0f, 0.0f, -0.7f))));
        },
        [&](const Vector& p, Vector& uvw) {
          rc.point = TracePoint(p);
          bool valid = false;
          uvw = f.light->getUVW(rc, valid);
          const Vector d = p - Vector(0.0f, 0.0f, -0.7f);
          faces |= std::fabs(d.x) > std::fabs(d.z) ? 1 : std::fabs(d.y) > std::fabs(d.z) ? 2 : 4;
          return valid;
        },
        120);
    EXPECT_EQ(faces, 7);  // side faces and the front face were all in view
  }
  {
    // A spot cone of 1.6 radians 0.5 in front of the plane.
    LightFixture<nyra_MaxLights::SpotLightMax> f;
    f.place(Matrix(1), Vector(0.1f, 0.0f, -0.5f));
    f.setFloat("fallsize", 1.6);
    f.setFloat("hotspot", 1.6);
    NyraContext& rc = f.begin();
    expectProjectionRendered(
        "LightSpotMax",
        [](SceneBuilder& s, NyraPlugin* light) {
          s.set(light, new DefTransformParam("transform", Transform(Matrix(1), Vector(0.1f, 0.0f, -0.5f))));
          s.set(light, new DefRealParam("fallsize", 1.6));
          s.set(light, new DefRealParam("hotspot", 1.6));
        },
        [&](const Vector& p, Vector& uvw) {
          rc.point = TracePoint(p);
          bool valid = false;
          uvw = f.light->getUVW(rc, valid);
          return valid;
        },
        80);
  }
  // A direct light's rectangle 0.8 x 0.4, turned about the view axis.
  const float a = 0.3f;
  const Matrix turn(Vector(std::cos(a), std::sin(a), 0.0f), Vector(-std::sin(a), std::cos(a), 0.0f),
                    Vector(0.0f, 0.0f, 1.0f));
  LightFixture<nyra_MaxLights::DirectLightMax> f;
  f.place(turn, Vector(0.0f, 0.05f, 0.0f));
  f.setFloat("fallsize", 0.4);
  f.setFloat("hotspot", 0.4);
  f.setInt("shape_type", 1);
  f.setFloat("rect_aspect", 2.0);
  NyraContext& rc = f.begin();
  expectProjectionRendered(
      "LightDirectMax",
      [&](SceneBuilder& s, NyraPlugin* light) {
        s.set(light, new DefTransformParam("transform", Transform(turn, Vector(0.0f, 0.05f, 0.0f))));
        s.set(light, new DefRealParam("fallsize", 0.4));
        s.set(light, new DefRealParam("hotspot", 0.4));
        s.set(light, new DefIntParam("shape_type", 1));
        s.set(light, new DefRealParam("rect_aspect", 2.0));
      },
      [&](const Vector& p, Vector& uvw) {
        rc.point = TracePoint(p);
        bool valid = false;
        uvw = f.light->getUVW(rc, valid);
        return valid && uvw.x >= 0.0f && uvw.x <= 1.0f && uvw.y >= 0.0f && uvw.y <= 1.0f;
      },
      40);
}

}  // namespace
}  // namespace NyraLightTest
