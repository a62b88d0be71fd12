// The rectangle light: its table and the defaults of the scene model's record, the light it gives a
// Lambert floor against the rectangle's irradiance (turned and scaled transforms too), its sides,
// decay and units, the distance cut-off, what camera rays see of it in the core's ray server, its
// samples' densities, photons and the triangles of a moving light.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "plugins/lights/base/light_test_scene.h"
#include "plugins/lights/light_table_check.h"

namespace NyraLightTest {
namespace {

constexpr float kPi = 3.1415927f;

// A rectangle light facing down at height 2 over a Lambert floor, 2 x 1 unless sized otherwise.
struct RectangleScene : LightScene {
  RectangleScene() : LightScene("nyra_LightRectangle.so", "LightRectangle") {
    addPlane(Vector(0.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f));
    setTransform(Matrix(1), Vector(0.0f, 0.0f, 2.0f));
    setFloat("u_size", 1.0);
    setFloat("v_size", 0.5);
    setFloat("intensity", 1.0);
    setFloat("cutoffThreshold", 0.0);
  }
};

TEST(LightRectangle, TheLibraryRegistersTheLightWithTheRecordsDefaults) {
  DefaultPluginManager manager;
  NyraPluginHost host;
  PluginDesc* desc = onlyLightType(manager, host, "nyra_LightRectangle.so", "LightRectangle",
                                   "Rectangle light plugin for Nyra", 2004102200);
  ASSERT_NE(desc, nullptr);
  Plugin* light = manager.newPlugin("LightRectangle", &host, 0);
  ASSERT_NE(light, nullptr);
  expectLightParts(light, {EXT_LIGHT, EXT_NYRA_PLUGIN, EXT_GEOM_GEN});

  // Every parameter the scene model writes for its rectangle light, with the record's defaults.
  NyraParameterListDesc* params = host.getParameterListDesc(desc);
  ASSERT_NE(params, nullptr);
  struct Row {
    const char* name;
    int type;
    double value;  // a colour's components all have it
  } rows[] = {
      {"color", paramtype_color, 1.0},          {"shadowColor", paramtype_color, 0.0},
      {"cutoffThreshold", paramtype_float, 0.005}, {"shadowBias", paramtype_float, 0.0},
      {"intensity", paramtype_float, 30.0},     {"u_size", paramtype_float, 1.0},
      {"v_size", paramtype_float, 1.0},         {"units", paramtype_int, 0},
      {"photonSubdivs", paramtype_int, 500},    {"causticSubdivs", paramtype_int, 1000},
      {"subdivs", paramtype_int, 8},            {"enabled", paramtype_bool, 1},
      {"doubleSided", paramtype_bool, 0},       {"invisible", paramtype_bool, 0},
      {"lightPortal", paramtype_int, 0},        {"noDecay", paramtype_bool, 0},
      {"storeWithIrradianceMap", paramtype_bool, 0}, {"ignoreLightNormals", paramtype_bool, 1},
      {"shadows", paramtype_bool, 1},           {"affectDiffuse", paramtype_bool, 1},
      {"affectSpecular", paramtype_bool, 1},    {"affectReflections", paramtype_bool, 1},
      {"transform", paramtype_transform, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const int index = params->findParam(r.name);
    ASSERT_GE(index, 0);
    const NyraParamDecl& d = params->getParamDecl(index);
    EXPECT_EQ(d.type, r.type);
    if (r.type == paramtype_float) {
      EXPECT_FLOAT_EQ(d.floatValue, float(r.value));
    } else if (r.type == paramtype_color) {
      EXPECT_FLOAT_EQ(d.colorValue.color.g, float(r.value));
    } else if (r.type != paramtype_transform) {
      EXPECT_EQ(d.intValue, int(r.value));
    }
  }
  // No geometry of its own to name, and no texture mapping.
  EXPECT_EQ(params->findParam("geometry"), -1);
  EXPECT_EQ(params->findParam("tex"), -1);
  manager.deleteAll();
}

TEST(LightRectangle, ItLightsTheFloorAsTheRectanglesIrradianceForAnyFrame) {
  // The same 2 x 1 rectangle at height 2 from a plain frame, from a frame turned a quarter about z
  // (its x axis along y, so u_size runs along y) and from one that scales its axes.
  struct Case {
    const char* what;
    Matrix m;
    float uSize, vSize;
  } cases[] = {
      {"plain", Matrix(1), 1.0f, 0.5f},
      {"turned", Matrix(Vector(0.0f, 1.0f, 0.0f), Vector(-1.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f)), 0.5f, 1.0f},
      {"scaled", Matrix(Vector(2.0f, 0.0f, 0.0f), Vector(0.0f, 0.25f, 0.0f), Vector(0.0f, 0.0f, 3.0f)), 0.5f, 2.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RectangleScene s;
    s.setTransform(c.m, Vector(0.0f, 0.0f, 2.0f));
    s.setFloat("u_size", c.uSize);
    s.setFloat("v_size", c.vSize);
    s.setInt("subdivs", 16);
    s.beginAllSamples();
    for (float x : {0.0f, 0.7f, 1.5f, 3.0f}) {
      const float expected = rectangleShading(2.0f, 1.0f, 2.0f, x);
      float sum = 0.0f;
      for (uint32_t seed = 1; seed <= 4; ++seed) sum += s.floorLight(x, 0.0f, seed * 7919u).g;
      EXPECT_NEAR(0.25f * sum, expected, 0.02f * expected) << x;
    }
  }
}

// The light at the floor point (1.5, 0, z) under the rectangle, from below (z = 0) or from above
// (z = 3, the floor turned over: the point faces the rectangle's back), with one switch set.
float lightWith(const char* name, int value, float z = 0.0f, int units = 0) {
  RectangleScene s;
  if (z > 0.0f) {
    s.server.shapes.clear();
    s.addPlane(Vector(0.0f, 0.0f, z), Vector(0.0f, 0.0f, -1.0f));
  }
  if (name) s.setInt(name, value);
  s.setInt("units", units);
  s.setInt("subdivs", 16);
  s.beginAllSamples();
  NyraContext& rc = s.hitAt(Vector(1.5f, 0.0f, z > 0.0f ? z - 0.5f : 0.5f), Vector(0.0f, 0.0f, z > 0.0f ? 1.0f : -1.0f));
  return s.light->illuminate(rc, s.lambert, nullptr).g;
}

TEST(LightRectangle, SidesDecayEmitterCosineAndUnits) {
  const float plain = lightWith(nullptr, 0);
  EXPECT_NEAR(plain, rectangleShading(2.0f, 1.0f, 2.0f, 1.5f), 0.03f * plain);
  // Above the rectangle, facing its back from 1 away, nothing arrives unless both sides emit: then
  // what a rectangle 1 away gives.
  EXPECT_EQ(lightWith(nullptr, 0, 3.0f), 0.0f);
  const float back = lightWith("doubleSided", 1, 3.0f);
  EXPECT_NEAR(back, rectangleShading(2.0f, 1.0f, 1.0f, 1.5f), 0.03f * back);
  // Without decay every sample brings the colour itself: the mean cosine at the floor.
  EXPECT_NEAR(lightWith("noDecay", 1), 0.8f, 0.05f);
  // The cosine at the emitter weighs every sample once more.
  EXPECT_NEAR(lightWith("ignoreLightNormals", 0) / plain, 0.8f, 0.05f);
  // In lumens the rectangle's area sets the radiance: a double-sided one emits over twice the area.
  const float single = lightWith("doubleSided", 0, 0.0f, 1), twice = lightWith("doubleSided", 1, 0.0f, 1);
  EXPECT_GT(single, 0.0f);
  EXPECT_NEAR(twice, 0.5f * single, 1e-4f * single);
  EXPECT_NEAR(single, plain / (2.0f * kPi), 0.03f * single);
}

// The environment of a test: grey 0.5 in every direction.
struct GreySky : TestTexture {
  AColor getTexColor(const NyraContext&) override { return AColor(0.5f, 0.5f, 0.5f, 1.0f); }
};

TEST(LightRectangle, APortalIsAnOpeningOntoWhatLiesBeyondIt) {
  // Under a sky of 0.5 the floor gets half what a rectangle of radiance 1 gives, whatever the
  // portal's colour, intensity, decay and emitter cosine; it has one side; it emits no photons.
  const float open = 0.5f * rectangleShading(2.0f, 1.0f, 2.0f, 1.5f);
  struct Case {
    const char* what;
    const char* name;
    int value;
    float z, expected;
  } const cases[] = {
      {"plain", nullptr, 0, 0.0f, open},
      {"without decay", "noDecay", 1, 0.0f, open},
      {"with the emitter's cosine", "ignoreLightNormals", 0, 0.0f, open},
      {"behind it, double-sided", "doubleSided", 1, 3.0f, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RectangleScene s;
    if (c.z > 0.0f) {
      s.server.shapes.clear();
      s.addPlane(Vector(0.0f, 0.0f, c.z), Vector(0.0f, 0.0f, -1.0f));
    }
    s.setInt("lightPortal", 1);
    s.setColor("color", Color(1.0f, 2.0f, 3.0f));
    s.setFloat("intensity", 7.0);
    if (c.name) s.setInt(c.name, c.value);
    s.setInt("subdivs", 16);
    s.beginAllSamples();
    NyraContext& rc =
        s.hitAt(Vector(1.5f, 0.0f, c.z > 0.0f ? c.z - 0.5f : 0.5f), Vector(0.0f, 0.0f, c.z > 0.0f ? 1.0f : -1.0f));
    GreySky sky;
    rc.setEnvironmentOverride(&sky, 0, true);
    const Color got = s.light->illuminate(rc, s.lambert, nullptr);
    EXPECT_NEAR(got.g, c.expected, 0.03f * c.expected + 1e-6f);
    EXPECT_FLOAT_EQ(got.b, got.g);
    EXPECT_EQ(s.light->getNumPhotons() + s.light->getNumCausticPhotons(), 0);
    NyraContext P = photonContext(rc, 17, 0);
    s.light->emitPhoton(P, 1.0f);
    EXPECT_TRUE(P.photonPower.isBlack());
  }
}

// 1 / pi times the integral of the cosine at the point p of normal n over the directions to the
// polygon of the corners c (Lambert's formula for polygons): the Lambert shading of a polygon of
// radiance 1.
double polygonShading(const Vector& p, const Vector& n, const std::vector<Vector>& c) {
  double sum = 0.0;
  for (size_t i = 0; i < c.size(); ++i) {
    const Vector a = normalize0(c[i] - p), b = normalize0(c[(i + 1) % c.size()] - p);
    const Vector g = normalize0(crossProduct(a, b));
    sum += std::acos(std::clamp(double(dot(a, b)), -1.0, 1.0)) * double(dot(n, g));
  }
  return std::fabs(sum) / (2.0 * 3.14159265358979323846);
}

TEST(LightRectangle, APortalsSamplesBesideItsEdgeStayWithinTheLightTheyCarry) {
  // A window's reveal: a wall square to the portal through its edge x = 1, lit at points just in
  // front of the portal. Drawn by area, a point of the portal beside the shading point weighed the
  // sky by cos / d^2, without bound: one estimate in a few carried many times the mean. Each
  // estimate of 16 samples within a third of the truth, their mean within 2 %.
  for (const float h : {0.2f, 0.02f, 0.002f}) {
    SCOPED_TRACE(h);
    RectangleScene s;
    s.server.shapes.clear();
    s.addPlane(Vector(1.0f, 0.0f, 0.0f), Vector(-1.0f, 0.0f, 0.0f));
    s.setInt("lightPortal", 1);
    s.setInt("subdivs", 4);
    s.beginAllSamples();
    GreySky sky;
    const Vector at(1.0f, 0.1f, 2.0f - h);
    const double truth =
        0.5 * polygonShading(at, Vector(-1.0f, 0.0f, 0.0f),
                             {Vector(-1.0f, -0.5f, 2.0f), Vector(1.0f, -0.5f, 2.0f), Vector(1.0f, 0.5f, 2.0f),
                              Vector(-1.0f, 0.5f, 2.0f)});
    double sum = 0.0, highest = 0.0;
    const int seeds = 64;
    for (int seed = 1; seed <= seeds; ++seed) {
      NyraContext& rc = s.hitAt(Vector(0.5f, at.y, at.z), Vector(1.0f, 0.0f, 0.0f));
      rc.dmcSeed = uint32_t(seed) * 7919u;
      rc.setEnvironmentOverride(&sky, 0, true);
      const double got = s.light->illuminate(rc, s.lambert, nullptr).g;
      sum += got;
      highest = std::max(highest, got);
    }
    EXPECT_NEAR(sum / seeds, truth, 0.02 * truth);
    EXPECT_LT(highest, 1.34 * truth);
  }
}

TEST(LightRectangle, TheCutoffTestsTheDistanceToTheRectangle) {
  // Intensity 1 over 2 x 1: with threshold 0.01 the light counts within sqrt(2 / (0.01 pi)), about
  // 8 of the rectangle, wherever along it the point lies.
  struct Case {
    float threshold;
    float x;
    bool lit;
  } cases[] = {{0.01f, 0.0f, true}, {0.01f, 7.0f, true}, {0.01f, 12.0f, false}, {0.0f, 12.0f, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    RectangleScene s;
    s.setFloat("cutoffThreshold", c.threshold);
    s.setInt("subdivs", 4);
    s.beginAllSamples();
    EXPECT_EQ(s.floorLight(c.x).g > 0.0f, c.lit);
  }
}

TEST(LightRectangle, CameraRaysSeeTheEmitterAndItsOwnShadowRaysPassIt) {
  expectRectangleSeenByCameraRays([] { return std::make_unique<RectangleScene>(); });
}

TEST(LightRectangle, TheSamplersDensityOfADirectionIsThatOfItsSamples) {
  RectangleScene s;
  s.setFloat("v_size", 1.0);
  s.beginAllSamples();
  expectSquareSamplerDensities(s);
}

TEST(LightRectangle, PhotonsLeaveTheFrontWithTheirDensities) {
  RectangleScene s;
  s.setColor("color", Color(1.0f, 2.0f, 3.0f));
  expectRectanglePhotons(*s.light, s.beginAllSamples());
}

// The analytic server, counting the triangles handed to it.
struct CountingServer : TestRayServer {
  std::vector<std::vector<Vector>> statics, moving;
  int addStaticTriangle(void*, int, const float* a, const float* b, const float* c) override {
    statics.push_back({Vector(a[0], a[1], a[2]), Vector(b[0], b[1], b[2]), Vector(c[0], c[1], c[2])});
    return 1;
  }
  int addMovingTriangle(void*, int, const float* s1, const float*, const float*, const float* e1, const float*,
                        const float*, float, float) override {
    moving.push_back({Vector(s1[0], s1[1], s1[2]), Vector(e1[0], e1[1], e1[2])});
    return 1;
  }
};

TEST(LightRectangle, TheServerGetsTwoTrianglesOrTwoMovingOnesPerMotionKey) {
  for (int samples : {0, 3}) {
    SCOPED_TRACE(samples);
    RectangleScene s;
    CountingServer server;
    s.sequence.rayServer = &server;
    if (samples) {
      s.set<MovingTransform>("transform", 2.0f);  // from (0, 0, 2) to (1, 0, 2)
      s.setInt("nsamples", samples);
      s.sequence.motionBlur.on = 1;
      s.frame.frameStart = 0.0;
      s.frame.frameEnd = 1.0;
    }
    s.beginAllSamples();
    if (!samples) {
      ASSERT_EQ(server.statics.size(), 2u);
      EXPECT_TRUE(server.moving.empty());
      // Corners of the 2 x 1 rectangle at height 2, both triangles from (-1, -0.5).
      for (const auto& t : server.statics) {
        EXPECT_EQ(t[0], Vector(-1.0f, -0.5f, 2.0f));
        for (const Vector& p : t) EXPECT_EQ(std::fabs(p.x) + 2.0f * std::fabs(p.y), 2.0f);
      }
      continue;
    }
    // Two keys of two triangles; the first key from time 0 to time 0.5.
    ASSERT_EQ(server.moving.size(), 4u);
    EXPECT_TRUE(server.statics.empty());
    EXPECT_EQ(server.moving[0][0], Vector(-1.0f, -0.5f, 2.0f));
    EXPECT_EQ(server.moving[0][1], Vector(-0.5f, -0.5f, 2.0f));
    // Samples at the frame's end see the rectangle moved by 1 along x.
    NyraContext& rc = s.hitAt(Vector(2.5f, 0.0f, 0.5f), Vector(0.0f, 0.0f, -1.0f));
    rc.timeFraction = 1.0;
    const float expected = rectangleShading(2.0f, 1.0f, 2.0f, 1.5f);
    EXPECT_NEAR(s.light->illuminate(rc, s.lambert, nullptr).g, expected, 0.05f * expected);
  }
}

}  // namespace
}  // namespace NyraLightTest
