// The mesh light over a static mesh: the light it gives a Lambert floor against the rectangle's
// irradiance, what camera rays see of the emitter in the core's ray server, the distance cut-off,
// photons, the engine record and the warnings; the emitter records' sampling on their own.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/shading/core_rayserver.h"
#include "plugins/geometry/meshbase/meshinfo.h"
#include "plugins/lights/base/light_test_scene.h"
#include "plugins/lights/mesh/mesh_light_info.h"
#include "sdk/params/list_params.h"
#include "sdk/utils/testing/quiet_progress.h"

namespace NyraLightTest {
namespace {

constexpr float kPi = 3.1415927f;

using Log = NUtils::testing::WarningLog;

// A LightMesh over a GeomStaticMesh of the same plug-in manager.
struct MeshLightScene : LightScene {
  MeshLightScene() : LightScene("nyra_LightMesh.so", "LightMesh") {
    EXPECT_NE(manager.loadLibrary(pluginPath("nyra_GeomStaticMesh.so").c_str(), &host, nullptr), nullptr);
    mesh = manager.newPlugin("GeomStaticMesh", &host, 0);
    EXPECT_NE(mesh, nullptr);
    addPlane(Vector(0.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f));
  }
  void setMesh(const std::vector<Vector>& vertices, const std::vector<int>& faces) {
    auto* v = new DefVectorListParam("vertices");
    v->setCount(int(vertices.size()));
    for (size_t i = 0; i < vertices.size(); ++i) (*v)[int(i)] = vertices[i];
    auto* f = new DefIntListParam("faces");
    f->setCount(int(faces.size()));
    for (size_t i = 0; i < faces.size(); ++i) (*f)[int(i)] = faces[i];
    auto* part = static_cast<NyraPluginInterface*>(mesh->newInterface(EXT_NYRA_PLUGIN));
    for (NyraPluginParameter* p : {static_cast<NyraPluginParameter*>(v), static_cast<NyraPluginParameter*>(f)}) {
      params.emplace_back(p);
      ASSERT_EQ(part->setParameter(p), 1);
    }
    set<DefPluginParam>("geometry", mesh);
  }
  // A w x h rectangle at height z around the z axis, emitting downwards (two triangles).
  void setRectangle(float w, float h, float z) {
    setMesh({Vector(-0.5f * w, -0.5f * h, z), Vector(0.5f * w, -0.5f * h, z), Vector(0.5f * w, 0.5f * h, z),
             Vector(-0.5f * w, 0.5f * h, z)},
            {0, 2, 1, 0, 3, 2});
  }

  Plugin* mesh = nullptr;
};

TEST(LightMesh, TheLibraryRegistersTheMeshLight) {
  DefaultPluginManager manager;
  NyraPluginHost host;
  PluginDesc* desc = onlyLightType(manager, host, "nyra_LightMesh.so", "LightMesh", "Mesh light plugin for Nyra",
                                   2009040601);
  ASSERT_NE(desc, nullptr);
  Plugin* light = manager.newPlugin("LightMesh", &host, 0);
  ASSERT_NE(light, nullptr);
  expectLightParts(light, {EXT_LIGHT, EXT_NYRA_PLUGIN, EXT_GEOM_GEN, EXT_RTLIGHT});
  manager.deleteAll();
}

TEST(LightMesh, AQuadLightsTheFloorAsTheRectangleDoesAndSettlesWithSubdivs) {
  const float xs[] = {0.0f, 0.7f, 1.5f, 3.0f};
  double error[2] = {0.0, 0.0};
  const int subdivs[2] = {2, 16};
  for (int k = 0; k < 2; ++k) {
    MeshLightScene s;
    s.setRectangle(2.0f, 1.0f, 2.0f);
    s.setInt("subdivs", subdivs[k]);
    s.beginAllSamples();
    for (float x : xs)
      for (uint32_t seed = 1; seed <= 4; ++seed) {
        const float expected = rectangleShading(2.0f, 1.0f, 2.0f, x);
        const float got = s.floorLight(x, 0.0f, seed * 7919u).g;
        if (k == 1) {
          EXPECT_NEAR(got, expected, 0.03f * expected) << x;
        }
        error[k] += std::pow((got - expected) / expected, 2.0);
      }
  }
  EXPECT_LT(error[1], 0.25 * error[0]);

  MeshLightScene s;
  s.setRectangle(2.0f, 1.0f, 2.0f);
  s.setInt("subdivs", 0);
  s.beginAllSamples();
  EXPECT_TRUE(s.floorLight(0.0f).isBlack());
  EXPECT_EQ(s.lambert.evals.load(), 0);
}

// The light at the floor point (1.5, 0, 0) under the 2 x 1 quad at height 2 with one switch set.
float lightWith(const char* name, int value, int units = 0) {
  MeshLightScene s;
  s.setRectangle(2.0f, 1.0f, 2.0f);
  if (name) s.setInt(name, value);
  s.setInt("units", units);
  s.setInt("subdivs", 16);
  s.beginAllSamples();
  return s.floorLight(1.5f).g;
}

TEST(LightMesh, DecayEmitterCosineAndDoubleSidedUnits) {
  const float plain = lightWith(nullptr, 0);
  EXPECT_NEAR(plain, rectangleShading(2.0f, 1.0f, 2.0f, 1.5f), 0.04f * plain);
  // Without decay every sample brings the colour itself: the mean cosine at the floor, about
  // 2 / 2.5 towards the quad's middle.
  EXPECT_NEAR(lightWith("noDecay", 1), 0.8f, 0.05f);
  // The cosine at the emitter (0.8 towards the floor point) weighs every sample once more.
  EXPECT_NEAR(lightWith("ignoreLightNormals", 0) / plain, 0.8f, 0.05f);
  // In lumens a double-sided emitter has twice the area, so half the radiance.
  const float single = lightWith("doubleSided", 0, 1), twice = lightWith("doubleSided", 1, 1);
  EXPECT_GT(single, 0.0f);
  EXPECT_NEAR(twice, 0.5f * single, 1e-4f * single);
}

// A colour texture of (2, 2, 2) where x > 0 and black elsewhere, opaque.
struct HalfTexture : TestTexture {
  AColor getTexColor(const NyraContext& rc) override {
    ++lookups;
    const float c = rc.point.x > 0.0 ? 2.0f : 0.0f;
    return AColor(c, c, c, 1.0f);
  }
  std::atomic<int> lookups{0};
};

TEST(LightMesh, ATexturedEmitterLightsWithItsTextureCachedOrNot) {
  // The bright half of the quad, 1 x 1 around x = 0.5, seen from the floor point x = 1.5.
  const float expected = 2.0f * rectangleShading(1.0f, 1.0f, 2.0f, 1.0f);
  struct Case {
    int useTex, cacheTex;
    float light;  // relative to the bright half
  } cases[] = {{1, 1, 1.0f}, {1, 0, 1.0f}, {0, 1, -1.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.useTex * 10 + c.cacheTex);
    HalfTexture tex;
    MeshLightScene s;
    s.setRectangle(2.0f, 1.0f, 2.0f);
    s.set<DefPluginParam>("tex", &tex);
    s.setInt("use_tex", c.useTex);
    s.setInt("cache_tex", c.cacheTex);
    s.setInt("tex_resolution", 64);
    s.setInt("subdivs", 16);
    s.beginAllSamples();
    const int built = tex.lookups.load();
    const float got = s.floorLight(1.5f).g;
    if (c.light < 0.0f) {
      // Unused, the texture leaves the plain light.
      EXPECT_EQ(tex.lookups.load(), 0);
      EXPECT_NEAR(got, rectangleShading(2.0f, 1.0f, 2.0f, 1.5f), 0.04f * got);
      continue;
    }
    EXPECT_NEAR(got, expected, 0.05f * expected);
    // The cache is built at its resolution and then read; without it the cache's average is taken
    // at 256 x 256 and the texture is looked up at every sample.
    EXPECT_EQ(built, c.cacheTex ? 64 * 64 : 256 * 256);
    if (c.cacheTex) {
      EXPECT_EQ(tex.lookups.load(), built);
    } else {
      EXPECT_GT(tex.lookups.load(), built);
    }
  }
}

// Bright (2) where the point lies at object x > 0 of the hit's instance, as object-space mappings
// read it (the world point where the hit names no instance).
struct ObjectHalfTexture : TestTexture {
  AColor getTexColor(const NyraContext& rc) override {
    Vector p = rc.point.toVector();
    PluginBase* instance = rc.isData.shadeInstance;
    if (auto* space = instance ? static_cast<ObjectShadeInstance*>(instance->newInterface(EXT_OBJECT_SHADE_INSTANCE))
                               : nullptr)
      space->worldToObjectPoint(p, rc, rc.point.toVector());
    const float c = p.x > 0.0f ? 2.0f : 0.0f;
    return AColor(c, c, c, 1.0f);
  }
};

TEST(LightMesh, ItsTextureReadsTheEmittersOwnSpaceOnEveryPath) {
  // The quad 2 x 1 around the light's origin, moved to x = 3 by the light's transform: its object
  // half x > 0, 1 x 1 around x = 3.5, seen from the floor point x = 4.5. In world space the whole
  // quad lies at x > 0.
  const float half = 2.0f * rectangleShading(1.0f, 1.0f, 2.0f, 1.0f);
  // A cache of one texel holds the colour at the middle of the sample space, (-0.41, -0.35) of
  // the dark half.
  struct Case {
    int cacheTex, resolution;
    float expected;
  } cases[] = {{1, 64, half}, {1, 1, 0.0f}, {0, 64, half}};
  for (const Case& c : cases)
    for (bool coreLoop : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "cache_tex " << c.cacheTex << " at " << c.resolution
                                        << (coreLoop ? ", the core's light loop" : ", illuminate"));
      ObjectHalfTexture tex;
      MeshLightScene s;
      s.setRectangle(2.0f, 1.0f, 0.0f);
      s.setTransform(Matrix(1), Vector(3.0f, 0.0f, 2.0f));
      s.set<DefPluginParam>("tex", &tex);
      s.setInt("use_tex", 1);
      s.setInt("cache_tex", c.cacheTex);
      s.setInt("tex_resolution", c.resolution);
      s.setInt("subdivs", 16);
      s.beginAllSamples();
      NyraContext& rc = s.hitAt(Vector(4.5f, 0.0f, 0.5f), Vector(0.0f, 0.0f, -1.0f));
      LightInterface* lights[1] = {s.light};
      const float got = (coreLoop ? evalLightList(rc, s.lambert, lights, 1) : s.light->illuminate(rc, s.lambert, nullptr)).g;
      EXPECT_NEAR(got, c.expected, 0.05f * half);
    }
}

// An equilateral triangle of circumradius 300 at height 1 facing down: large against a cut-off
// radius of about 136 (threshold 2), its corners and edges 150 or more away from the point under
// its middle.
void setLargeTriangle(MeshLightScene& s) {
  const float r = 300.0f;
  std::vector<Vector> v;
  for (int k = 0; k < 3; ++k) {
    const float a = 1.5707964f + 2.0943952f * float(k);
    v.emplace_back(r * std::cos(a), r * std::sin(a), 1.0f);
  }
  s.setMesh(v, {0, 2, 1});
}

TEST(LightMesh, TheCutoffTestsTheDistanceToTheFacesAndCullsOnlyFarPoints) {
  struct Case {
    float threshold;
    float x;
    bool lit;
  } cases[] = {
      {2.0f, 0.0f, true},     // under the middle of the face, far from its corners and edges
      {2.0f, 2000.0f, false}, // far from everything
      {0.0f, 2000.0f, true},  // no cut-off
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    MeshLightScene s;
    setLargeTriangle(s);
    s.setFloat("cutoffThreshold", c.threshold);
    s.setInt("subdivs", 4);
    s.beginAllSamples();
    const Color got = s.floorLight(c.x);
    EXPECT_EQ(got.g > 0.0f, c.lit) << got.g;
  }
}

TEST(LightMesh, CameraRaysSeeTheEmitterAndItsOwnShadowRaysPassIt) {
  expectRectangleSeenByCameraRays([] {
    auto s = std::make_unique<MeshLightScene>();
    s->setRectangle(2.0f, 1.0f, 2.0f);
    return s;
  });
}

TEST(LightMesh, PhotonsLeaveTheSurfaceWithTheirDensities) {
  MeshLightScene s;
  s.setRectangle(2.0f, 1.0f, 2.0f);
  s.setColor("color", Color(1.0f, 2.0f, 3.0f));
  NyraContext& rc = s.beginAllSamples();
  expectRectanglePhotons(*s.light, rc);

  // The interactive engine's record.
  auto* rt = static_cast<RTLightInterface*>(s.plugin->newInterface(EXT_RTLIGHT));
  RTLightData* r = rt->newRTLightData();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->type, 64);
  EXPECT_EQ(r->size, 44);
  float words[11];
  std::memcpy(words, r->data, sizeof words);
  EXPECT_EQ(r->data[0], 64u);
  EXPECT_FLOAT_EQ(words[6], 2.0f);
  EXPECT_FLOAT_EQ(words[10], 0.0f);
  rt->deleteRTLightData(r);
}

TEST(LightMesh, TheSamplersDensityOfADirectionIsThatOfItsSamples) {
  MeshLightScene s;
  s.setRectangle(2.0f, 2.0f, 2.0f);
  s.beginAllSamples();
  expectSquareSamplerDensities(s);
}

TEST(LightMesh, MissingGeometryWarnsOncePerFrameAndLightsNothing) {
  struct Case {
    const char* what;
    bool meshGeometry;
    bool withLog;
    size_t lines;
    const char* first;
  } cases[] = {
      {"no geometry", false, true, 1, "\"geometry\" parameter missing for mesh light"},
      {"no geometry, no log", false, false, 0, ""},
      {"not a mesh", true, true, 2, "Invalid geometry source for mesh light"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The log outlives the scene, whose end of frame still writes to it.
    Log log;
    MeshLightScene s;
    if (c.withLog) s.sequence.progress = &log;
    // A plug-in without mesh information: the light itself.
    if (c.meshGeometry) s.set<DefPluginParam>("geometry", s.plugin);
    s.beginAllSamples();
    EXPECT_EQ(log.warnings.size(), c.lines);
    if (c.lines) {
      EXPECT_EQ(log.warnings[0].rfind(c.first, 0), 0u) << log.warnings[0];
    }
    EXPECT_TRUE(s.floorLight(0.0f).isBlack());
    EXPECT_EQ(s.light->newLightSampler(*s.renderer.getContextAt(0)), nullptr);
    // Without emitter records there is no record for the interactive engine.
    auto* rt = static_cast<RTLightInterface*>(s.plugin->newInterface(EXT_RTLIGHT));
    EXPECT_EQ(rt->newRTLightData(), nullptr);
  }
}

TEST(LightMesh, TheMeshInformationIsGivenBackWhenTheGeometryIsCleared) {
  // Each frame takes the mesh's information and the end of the frame gives it back: afterwards
  // the mesh's own cache holds only the use asked for here.
  CoreRayServer core;
  MeshLightScene s;
  s.setRectangle(2.0f, 1.0f, 2.0f);
  s.sequence.rayServer = &core;
  s.beginAllSamples();
  s.renderer.endFrame();
  auto* info = static_cast<MeshInfoInterface*>(s.mesh->newInterface(EXT_MESH_INFO));
  ASSERT_NE(info, nullptr);
  MeshInfo* m = info->getMeshInfo(s.frame.t);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(static_cast<MeshInfoTime*>(m)->refCount, 1);
  info->releaseMeshInfo(m);
  ASSERT_EQ(s.renderer.beginFrame(&s.frame), 1);
}

// An emitter of fixed triangles per motion sample, without a light around it.
struct FixedEmitter : MeshLightInfo {
  std::vector<std::vector<Vector>> vertices;
  std::vector<std::vector<int>> faces;
  int getNumTimeSamples() override { return int(vertices.size()); }
  int getNumVertices(int t) override { return int(vertices[size_t(t)].size()); }
  Vector getVertex(int i, int t) override { return vertices[size_t(t)][size_t(i)]; }
  int getNumFaces(int t) override { return int(faces[size_t(t)].size() / 3); }
  void getFace(int f, int& a, int& b, int& c, int t) override {
    a = faces[size_t(t)][size_t(3 * f)];
    b = faces[size_t(t)][size_t(3 * f + 1)];
    c = faces[size_t(t)][size_t(3 * f + 2)];
  }
  AColor evalColor(double, int face, const Vector&, int) override { return AColor(float(face), 0.0f, 0.0f, 1.0f); }
};

TEST(MeshLightInfo, PointsAreChosenByAreaOverTheFaces) {
  FixedEmitter e;
  // A unit triangle and one of four times its area.
  e.vertices = {{Vector(0.0f, 0.0f, 0.0f), Vector(1.0f, 0.0f, 0.0f), Vector(0.0f, 1.0f, 0.0f), Vector(5.0f, 0.0f, 0.0f), Vector(7.0f, 0.0f, 0.0f), Vector(5.0f, 2.0f, 0.0f)}};
  e.faces = {{0, 1, 2, 3, 4, 5}};
  e.build(nullptr);
  ASSERT_EQ(e.records.size(), 1u);
  EXPECT_DOUBLE_EQ(e.records[0]->totalArea, 2.5);
  struct Case {
    float u;
    int face;
  } cases[] = {{0.0f, 0}, {0.19f, 0}, {0.21f, 1}, {0.99f, 1}, {1.0f, 1}, {1.5f, 1}};
  for (const Case& c : cases) {
    const MeshLightPoint p = e.samplePoint(0.0, c.u, 0.5f, 0);
    EXPECT_EQ(int(p.color.r), c.face) << c.u;
    EXPECT_FLOAT_EQ(p.area, 2.5f);
    EXPECT_FLOAT_EQ(p.normal.z, 1.0f);
  }

  // A lone triangle: b2 = 1 - sqrt(v), and u = 0 leaves b1 at 0.
  FixedEmitter one;
  one.vertices = {{Vector(0.0f, 0.0f, 0.0f), Vector(1.0f, 0.0f, 0.0f), Vector(0.0f, 1.0f, 0.0f)}};
  one.faces = {{0, 1, 2}};
  one.build(nullptr);
  for (float v : {0.0f, 0.25f, 0.81f, 1.0f}) {
    const MeshLightPoint p = one.samplePoint(0.0, 0.0f, v, 0);
    EXPECT_NEAR(p.point.y, 1.0f - std::sqrt(v), 1e-6f) << v;
    EXPECT_NEAR(p.point.x, 0.0f, 1e-6f) << v;
  }

  // Without faces: nothing.
  FixedEmitter none;
  none.vertices = {{}};
  none.faces = {{}};
  none.build(nullptr);
  EXPECT_EQ(none.samplePoint(0.0, 0.5f, 0.5f, 0).area, 0.0f);
}

TEST(MeshLightInfo, AnAreaFallsInTheShareOfOneFaceAndNeverInAnEmptyOne) {
  // Faces of the areas 1, 0, 2, 0, 0, 4, 1 (the empty ones degenerate): their shares of the total 8
  // begin at 0, 1, 1, 3, 3, 3, 7.
  FixedEmitter e;
  e.vertices = {{}};
  e.faces = {{}};
  const float areas[] = {1.0f, 0.0f, 2.0f, 0.0f, 0.0f, 4.0f, 1.0f};
  for (float a : areas) {
    const float x = float(e.vertices[0].size());
    const int i = int(e.vertices[0].size());
    e.vertices[0].insert(e.vertices[0].end(),
                         {Vector(x, 0.0f, 0.0f), Vector(x + 1.0f, 0.0f, 0.0f), Vector(x, 2.0f * a, 0.0f)});
    e.faces[0].insert(e.faces[0].end(), {i, i + 1, i + 2});
  }
  e.build(nullptr);
  ASSERT_EQ(e.records.size(), 1u);
  const MeshLightAtTime& r = *e.records[0];
  ASSERT_DOUBLE_EQ(r.totalArea, 8.0);
  struct Case {
    double a;
    int face;
  } cases[] = {{0.0, 0}, {0.5, 0}, {1.0, 2}, {2.99, 2}, {3.0, 5}, {6.99, 5}, {7.0, 6}, {7.99, 6}, {8.0, 6}, {100.0, 6}};
  for (const Case& c : cases) EXPECT_EQ(r.faceAt(c.a), c.face) << c.a;
  // The first faces alone, from one face up: the face holding the area, the last one from the total on.
  for (int n = 1; n <= 7; ++n) {
    FixedEmitter part;
    part.vertices = e.vertices;
    part.faces = {std::vector<int>(e.faces[0].begin(), e.faces[0].begin() + 3 * n)};
    part.build(nullptr);
    const MeshLightAtTime& p = *part.records[0];
    for (const Case& c : cases) {
      int expected = n - 1;
      if (c.a < p.totalArea)
        for (int f = 0; f < n; ++f)
          if (areas[f] > 0.0f && p.areas[size_t(f)].before <= c.a) expected = f;
      EXPECT_EQ(p.faceAt(c.a), expected) << n << " faces, area " << c.a;
    }
  }
}

TEST(MeshLightInfo, MotionSamplesAreInterpolatedOnlyWhenTheirFacesAgree) {
  FixedEmitter e;
  e.vertices = {{Vector(0.0f, 0.0f, 0.0f), Vector(1.0f, 0.0f, 0.0f), Vector(0.0f, 1.0f, 0.0f)},
                {Vector(0.0f, 0.0f, 2.0f), Vector(1.0f, 0.0f, 2.0f), Vector(0.0f, 1.0f, 2.0f)}};
  e.faces = {{0, 1, 2}, {0, 1, 2}};
  e.build(nullptr);
  EXPECT_NEAR(e.samplePoint(0.25, 0.0f, 1.0f, 0).point.z, 0.5f, 1e-6f);
  EXPECT_NEAR(e.samplePoint(1.0, 0.0f, 1.0f, 0).point.z, 2.0f, 1e-6f);
  // The later sample has another face count: the earlier sample's vertices are used.
  e.vertices[1].push_back(Vector(3.0f, 3.0f, 2.0f));
  e.faces[1] = {0, 1, 2, 0, 2, 3};
  e.build(nullptr);
  EXPECT_NEAR(e.samplePoint(0.75, 0.0f, 1.0f, 0).point.z, 0.0f, 1e-6f);
  int index = -1;
  float fraction = -1.0f;
  e.getRecord(1.0, index, fraction);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(fraction, 1.0f);
}

TEST(MeshLightInfo, RaysMeetTheNearestFaceThroughTheTreeAndBetweenMotionSamples) {
  FixedEmitter e;
  // A grid of 20 x 20 unit squares in the plane z = 0 and a triangle over part of it at z = 3.
  std::vector<Vector> v;
  std::vector<int> f;
  for (int j = 0; j <= 20; ++j)
    for (int i = 0; i <= 20; ++i) v.emplace_back(float(i), float(j), 0.0f);
  for (int j = 0; j < 20; ++j)
    for (int i = 0; i < 20; ++i) {
      const int a = j * 21 + i;
      f.insert(f.end(), {a, a + 1, a + 22, a, a + 22, a + 21});
    }
  const int n = int(v.size());
  v.insert(v.end(), {Vector(10.0f, 10.0f, 3.0f), Vector(12.0f, 10.0f, 3.0f), Vector(10.0f, 12.0f, 3.0f)});
  f.insert(f.end(), {n, n + 1, n + 2});
  e.vertices = {v};
  e.faces = {f};
  e.build(nullptr);
  const MeshLightAtTime& r = *e.records[0];
  ASSERT_NE(r.tree, nullptr);
  const Vector down(0.0f, 0.0f, -1.0f);
  struct Case {
    const char* what;
    Vector p, dir;
    bool found;
    double distance;
  } cases[] = {
      {"the triangle above the grid", Vector(10.3f, 10.6f, 5.0f), down, true, 2.0},
      {"the grid beside it", Vector(5.5f, 5.5f, 5.0f), down, true, 5.0},
      {"the grid from below", Vector(5.5f, 5.5f, -1.0f), Vector(0.0f, 0.0f, 1.0f), true, 1.0},
      {"slanting", Vector(0.5f, 0.5f, 1.0f), normalize0(Vector(1.0f, 1.0f, -1.0f)), true, std::sqrt(3.0)},
      {"along the grid's plane above it", Vector(5.5f, 5.5f, 5.0f), Vector(1.0f, 0.0f, 0.0f), false, 0.0},
      {"beside the grid", Vector(30.0f, 30.0f, 5.0f), down, false, 0.0},
      {"away from it", Vector(5.5f, 5.5f, 5.0f), Vector(0.0f, 0.0f, 1.0f), false, 0.0},
  };
  for (const Case& c : cases) {
    const MeshLightHit hit = nearestHit(r, nullptr, 0.0f, c.p, c.dir);
    EXPECT_EQ(hit.found, c.found) << c.what;
    if (!hit.found) continue;
    EXPECT_NEAR(hit.distance, c.distance, 1e-5) << c.what;
    // The normal of the faces' winding, whichever side the ray comes from.
    EXPECT_FLOAT_EQ(hit.normal.z, 1.0f) << c.what;
  }

  // Half way between a triangle at z = 0 and the same at z = 2.
  FixedEmitter moving;
  moving.vertices = {{Vector(0.0f, 0.0f, 0.0f), Vector(1.0f, 0.0f, 0.0f), Vector(0.0f, 1.0f, 0.0f)},
                     {Vector(0.0f, 0.0f, 2.0f), Vector(1.0f, 0.0f, 2.0f), Vector(0.0f, 1.0f, 2.0f)}};
  moving.faces = {{0, 1, 2}, {0, 1, 2}};
  moving.build(nullptr);
  const MeshLightHit between =
      nearestHit(*moving.records[0], moving.records[1].get(), 0.5f, Vector(0.2f, 0.2f, 5.0f), down);
  ASSERT_TRUE(between.found);
  EXPECT_NEAR(between.distance, 4.0, 1e-5);
}

TEST(MeshLightInfo, TheRangeSearchFindsCornersEdgesAndInteriors) {
  FixedEmitter e;
  // A grid of 20 x 20 unit squares in the plane z = 0 and one far triangle.
  std::vector<Vector> v;
  std::vector<int> f;
  for (int j = 0; j <= 20; ++j)
    for (int i = 0; i <= 20; ++i) v.emplace_back(float(i), float(j), 0.0f);
  for (int j = 0; j < 20; ++j)
    for (int i = 0; i < 20; ++i) {
      const int a = j * 21 + i;
      f.insert(f.end(), {a, a + 1, a + 22, a, a + 22, a + 21});
    }
  e.vertices = {v};
  e.faces = {f};
  e.build(nullptr);
  const MeshLightAtTime& r = *e.records[0];
  struct Case {
    Vector p;
    float range;
    bool found;
  } cases[] = {
      {Vector(10.3f, 10.6f, 0.5f), 0.6f, true},   // above a face's interior
      {Vector(10.3f, 10.6f, 0.5f), 0.4f, false},  // out of range
      {Vector(-1.0f, 5.5f, 0.0f), 1.1f, true},    // beside an edge
      {Vector(-1.0f, -1.0f, 0.0f), 1.4f, false},  // off a corner, just out of range
      {Vector(-1.0f, -1.0f, 0.0f), 1.5f, true},
  };
  for (const Case& c : cases) EXPECT_EQ(r.withinRange(c.p, c.range * c.range), c.found) << c.p.x << " " << c.range;
}

}  // namespace
}  // namespace NyraLightTest
