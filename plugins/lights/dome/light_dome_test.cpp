// The dome light: a uniform and a textured dome over a Lambert floor against their analytic
// light, what rays that leave the scene see, the shadow-ray distances, photons and the engine
// record; the importance table on its own.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "core/shading/core_rayserver.h"
#include "plugins/lights/base/light_test_scene.h"
#include "plugins/lights/dome/dome_table.h"

namespace NyraLightTest {
namespace {

// An environment that reads the context's ray direction: 10 within the cone z > 0.9, else 1.
struct ZenithTexture : TestTexture {
  AColor getTexColor(const NyraContext& rc) override {
    const Vector d = normalize0(rc.dir);
    const float c = d.z > 0.9f ? 10.0f : 1.0f;
    return AColor(c, c, c, 1.0f);
  }
};

struct DomeScene : LightScene {
  DomeScene() : LightScene("nyra_LightDome.so", "LightDome") {
    addPlane(Vector(0.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f));
    setFloat("cutoffThreshold", 0.0);
  }
  RTLightData* record() {
    return static_cast<RTLightInterface*>(plugin->newInterface(EXT_RTLIGHT))->newRTLightData();
  }
  void free(RTLightData* r) { static_cast<RTLightInterface*>(plugin->newInterface(EXT_RTLIGHT))->deleteRTLightData(r); }
};

float word(const RTLightData& r, int i) {
  float f;
  std::memcpy(&f, &r.data[i], sizeof f);
  return f;
}

TEST(LightDome, TheLibraryRegistersTheDomeLight) {
  DefaultPluginManager manager;
  NyraPluginHost host;
  ASSERT_NE(onlyLightType(manager, host, "nyra_LightDome.so", "LightDome", "Dome light plugin for Nyra", 2006092800),
            nullptr);
  Plugin* light = manager.newPlugin("LightDome", &host, 0);
  ASSERT_NE(light, nullptr);
  expectLightParts(light, {EXT_LIGHT, EXT_NYRA_PLUGIN, EXT_GEOM_GEN, EXT_RTLIGHT});
  // Before any frame there is no table: the header alone, its sizes -1 and no texture.
  auto* rt = static_cast<RTLightInterface*>(light->newInterface(EXT_RTLIGHT));
  RTLightData* r = rt->newRTLightData();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->type, 65);
  EXPECT_EQ(r->size, 4 * 29);
  for (int i = 24; i < 28; ++i) EXPECT_EQ(word(*r, i), -1.0f) << i;
  EXPECT_EQ(word(*r, 22), 0.0f);
  EXPECT_EQ(word(*r, 10), 23.0f);
  rt->deleteRTLightData(r);
  manager.deleteAll();
}

TEST(LightDome, AUniformDomeLightsTheFloorWithItsColourAndSettlesWithSubdivs) {
  double error[2] = {0.0, 0.0};
  const int subdivs[2] = {2, 16};
  for (int k = 0; k < 2; ++k) {
    DomeScene s;
    s.setColor("color", Color(0.5f, 2.0f, 1.0f));
    s.setInt("subdivs", subdivs[k]);
    s.setInt("tex_resolution", 4);
    s.beginAllSamples();
    for (float x : {0.0f, 3.0f})
      for (uint32_t seed = 1; seed <= 4; ++seed) {
        // The Lambert floor under a dome of radiance L shades L (albedo 1).
        const float got = s.floorLight(x, 0.0f, seed * 7919u).g;
        if (k == 1) {
          EXPECT_NEAR(got, 2.0f, 0.03f * 2.0f);
        }
        error[k] += std::pow((got - 2.0f) / 2.0f, 2.0);
      }
  }
  EXPECT_LT(error[1], 0.25 * error[0]);
}

TEST(LightDome, ASphericalDomeSamplesWithHalfTheDensityAndTwiceTheColour) {
  float colour[2] = {0.0f, 0.0f};
  for (int sphere : {0, 1}) {
    SCOPED_TRACE(sphere);
    DomeScene s;
    s.setInt("dome_spherical", sphere);
    s.setInt("units", 1);  // lumens: divided by the emission area, 1 or 2
    s.setInt("tex_resolution", 4);
    s.beginAllSamples();
    RTLightData* r = s.record();
    colour[sphere] = word(*r, 5);
    EXPECT_EQ(word(*r, 12), float(sphere));
    s.free(r);
    if (!sphere) continue;
    s.setInt("units", 0);
    s.renderer.endFrame();
    ASSERT_EQ(s.renderer.beginFrame(&s.frame), 1);
    // u = 0.9: a direction above the floor's horizon.
    const CoreLightSample sample(*s.light, s.hitAt(Vector(0.0f, 0.0f, 0.5f), Vector(0.0f, 0.0f, -1.0f)), 0.9f);
    ASSERT_TRUE(sample.ok);
    EXPECT_FLOAT_EQ(sample.result.probLight, 0.5f);
    // Twice the colour, times the sampler's weight of 2.
    EXPECT_FLOAT_EQ(sample.result.unshadowedColor.g, 4.0f);
  }
  EXPECT_GT(colour[0], 0.0f);
  EXPECT_NEAR(colour[1], 0.5f * colour[0], 1e-6f * colour[0]);
}

TEST(LightDome, ATexturedDomeIsSampledByImportance) {
  // (1 / pi) times the integral of L cos over the hemisphere: 1 + 9 of the cone z > 0.9 (0.19),
  // or 0.179 on the table's cells of 1/32 in cos.
  const float exact = 1.0f + 9.0f * 0.19f;
  for (int adaptive : {0, 1}) {
    SCOPED_TRACE(adaptive);
    ZenithTexture tex;
    DomeScene s;
    s.set<DefPluginParam>("dome_tex", &tex);
    s.setInt("use_dome_tex", 1);
    s.setInt("tex_resolution", 32);
    s.setFloat("tex_adaptive", adaptive);
    s.setInt("subdivs", 8);
    s.beginAllSamples();
    for (uint32_t seed = 1; seed <= 6; ++seed) {
      const float got = s.floorLight(0.0f, 0.0f, seed * 104729u).g;
      EXPECT_NEAR(got, exact, 0.05f * exact);
    }
    // The density of a direction is the table's: uniform with blend 0, else following the
    // cells, the zenith's ten times as bright as the horizon's.
    NyraContext& rc = s.hitAt(Vector(0.0f, 0.0f, 0.5f), Vector(0.0f, 0.0f, -1.0f));
    LightSampler* sampler = s.light->newLightSampler(rc);
    ASSERT_NE(sampler, nullptr);
    const float zenith = sampler->getPdf(rc, Vector(0.0f, 0.0f, 1.0f));
    const float horizon = sampler->getPdf(rc, normalize0(Vector(1.0f, 0.0f, 0.1f)));
    EXPECT_NEAR(zenith / horizon, adaptive ? 10.0f : 1.0f, 1e-3f);
    s.light->deleteLightSampler(rc, sampler);
    // The texture's average (its cells' mean luminance) is the light's colour.
    RTLightData* r = s.record();
    EXPECT_NEAR(word(*r, 5), 1.0f + 9.0f * (3.0f / 32.0f), 1e-4f);
    EXPECT_EQ(word(*r, 22), 1.0f);
    EXPECT_EQ(r->size, 4 * (33 * (4 * 32 + 6) + 29));
    s.free(r);
  }
}

// Light of 20 within the cone of cos 0.95 about (1, 0, 1) / sqrt 2, to one side 45 degrees up; none
// elsewhere. The world's directions, whatever the dome's transform.
struct PatchTexture : TestTexture {
  AColor getTexColor(const NyraContext& rc) override {
    const float c = dot(normalize0(rc.dir), normalize0(Vector(1.0f, 0.0f, 1.0f))) > 0.95f ? 20.0f : 0.0f;
    return AColor(c, c, c, 1.0f);
  }
};

TEST(LightDome, ATexturedDomeLightsEachSurfaceWithThePatchItFaces) {
  // (1 / pi) times the integral of L cos over a cap of half angle a about D wholly above a surface
  // of normal n: L sin^2 a (n . D); the cap's sin^2 is 1 - 0.95^2.
  const Vector patch = normalize0(Vector(1.0f, 0.0f, 1.0f));
  const float cap = 20.0f * (1.0f - 0.95f * 0.95f);
  const Matrix upright(1), turned(Vector(0.0f, 1.0f, 0.0f), Vector(-1.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f));
  // The zenith along -x, away from the patch.
  const Matrix away(Vector(0.0f, 0.0f, 1.0f), Vector(0.0f, 1.0f, 0.0f), Vector(-1.0f, 0.0f, 0.0f));
  struct Case {
    const char* what;
    Vector normal;
    Matrix transform;
    int spherical;
    float expected;
  } cases[] = {
      {"a floor", Vector(0.0f, 0.0f, 1.0f), upright, 0, cap * float(dot(Vector(0.0f, 0.0f, 1.0f), patch))},
      {"a floor under a dome turned about its zenith", Vector(0.0f, 0.0f, 1.0f), turned, 0,
       cap * float(dot(Vector(0.0f, 0.0f, 1.0f), patch))},
      {"a surface facing the patch", patch, upright, 0, cap},
      {"a surface facing it from the far side", normalize0(Vector(1.0f, 0.3f, 0.2f)), turned, 0,
       cap * float(dot(normalize0(Vector(1.0f, 0.3f, 0.2f)), patch))},
      {"a floor under a dome whose zenith turns from the patch", Vector(0.0f, 0.0f, 1.0f), away, 0, 0.0f},
      {"a floor under that dome made a sphere", Vector(0.0f, 0.0f, 1.0f), away, 1,
       cap * float(dot(Vector(0.0f, 0.0f, 1.0f), patch))},
      {"a surface facing the patch under a sphere", patch, upright, 1, cap},
  };
  for (const Case& c : cases)
    for (bool coreLoop : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.what << (coreLoop ? ", the core's light loop" : ", illuminate"));
      PatchTexture tex;
      LightScene s("nyra_LightDome.so", "LightDome");
      s.addPlane(Vector(0.0f, 0.0f, 0.0f), c.normal);
      s.setFloat("cutoffThreshold", 0.0);
      s.setTransform(c.transform, Vector(0.0f, 0.0f, 0.0f));
      s.setInt("dome_spherical", c.spherical);
      s.set<DefPluginParam>("dome_tex", &tex);
      s.setInt("use_dome_tex", 1);
      s.setInt("tex_resolution", 256);
      s.setInt("subdivs", 8);
      s.beginAllSamples();
      float sum = 0.0f;
      for (uint32_t seed = 1; seed <= 4; ++seed) {
        NyraContext& rc = s.hitAt(c.normal * 0.5f, -c.normal);
        ASSERT_TRUE(rc.hasHit);
        rc.dmcSeed = seed * 104729u;
        LightInterface* lights[1] = {s.light};
        sum += (coreLoop ? evalLightList(rc, s.lambert, lights, 1) : s.light->illuminate(rc, s.lambert, nullptr)).g;
      }
      EXPECT_NEAR(sum / 4.0f, c.expected, 0.03f * cap);
      if (coreLoop || c.expected == 0.0f) continue;
      // Each sample, drawn within the patch, has the density the dome answers for its direction (by
      // which a ray that meets the dome is weighed against the samples).
      NyraContext& rc = s.hitAt(c.normal * 0.5f, -c.normal);
      for (float u = 0.05f; u < 1.0f; u += 0.1f) {
        CoreLightSample one(*s.light, rc, u);
        ASSERT_TRUE(one.ok);
        const LightSampleResult& r = one.result;
        EXPECT_GT(dot(r.specularDir, patch), 0.95f);
        EXPECT_NEAR(one.sampler->getPdf(rc, r.specularDir), r.probLight, 1e-3f * r.probLight);
      }
    }
}

// One colour everywhere.
struct ShadowTexture : TestTexture {
  AColor getTexColor(const NyraContext&) override { return AColor(0.9f, 0.45f, 0.0f, 1.0f); }
};

TEST(LightDome, ItsShadowColourFillsWhereABallHidesItOnEveryPath) {
  // A ball of radius 2 at height 3 hides the dome above cos 0.745 (5/9 its square) from the floor's
  // origin: the floor shades L 5/9 where the dome is seen and S (1 - 5/9) / 2 of the shadow colour
  // S, which is not weighed as the dome's samples are.
  const Color shadow(0.9f, 0.45f, 0.0f);
  ShadowTexture texture;
  for (bool coreLoop : {false, true})
    for (bool textured : {false, true}) {
      SCOPED_TRACE(testing::Message() << (coreLoop ? "the core's light loop" : "illuminate")
                                      << (textured ? ", shadowColor_tex" : ", shadowColor"));
      DomeScene s;
      s.addBlocker(Vector(0.0f, 0.0f, 3.0f), 2.0);
      if (textured)
        s.set<DefPluginParam>("shadowColor_tex", &texture);
      else
        s.setColor("shadowColor", shadow);
      s.setInt("subdivs", 16);
      s.setInt("tex_resolution", 4);
      s.beginAllSamples();
      Color sum(0.0f, 0.0f, 0.0f);
      for (uint32_t seed = 1; seed <= 4; ++seed) {
        NyraContext& rc = s.hitAt(Vector(0.0f, 0.0f, 0.5f), Vector(0.0f, 0.0f, -1.0f));
        rc.dmcSeed = seed * 7919u;
        LightInterface* lights[1] = {s.light};
        sum += coreLoop ? evalLightList(rc, s.lambert, lights, 1) : s.light->illuminate(rc, s.lambert, nullptr);
      }
      const Color got = sum * 0.25f;
      const Color expected = Color(5.0f, 5.0f, 5.0f) / 9.0f + shadow * (2.0f / 9.0f);
      EXPECT_NEAR(got.r, expected.r, 0.02f * expected.r);
      EXPECT_NEAR(got.g, expected.g, 0.02f * expected.g);
      EXPECT_NEAR(got.b, expected.b, 0.02f * expected.b);
    }
}

TEST(LightDome, RaysThatLeaveTheSceneSeeTheDomeByItsRules) {
  struct Case {
    const char* what;
    Vector dir;
    int invisible, spherical;
    double tmin, tmax;
    int blocker;  // 1: a plane registered after the dome, 2: before it
    float seen;
    int flags = 0;
  } cases[] = {
      {"up", Vector(0.0f, 0.6f, 0.8f), 0, 0, 0.0, 1e18, 0, 2.0f},
      {"below the horizon", Vector(0.0f, 0.6f, -0.8f), 0, 0, 0.0, 1e18, 0, 0.0f},
      {"below the horizon of a sphere", Vector(0.0f, 0.6f, -0.8f), 0, 1, 0.0, 1e18, 0, 2.0f},
      {"invisible", Vector(0.0f, 0.6f, 0.8f), 1, 0, 0.0, 1e18, 0, 0.0f},
      {"a finite ray", Vector(0.0f, 0.6f, 0.8f), 0, 0, 0.0, 1e15, 0, 0.0f},
      // A GI ray that ends at its distance sees the environment there: it meets the dome.
      {"a GI ray of a finite distance", Vector(0.0f, 0.6f, 0.8f), 0, 0, 0.0, 1000.0, 0, 2.0f, rayFlagGI},
      {"invisible to GI rays", Vector(0.0f, 0.6f, 0.8f), 1, 0, 0.0, 1e18, 0, 0.0f, rayFlagGI},
      // Reflections see an invisible dome.
      {"invisible, seen by reflections", Vector(0.0f, 0.6f, 0.8f), 1, 0, 0.0, 1e18, 0, 2.0f, rayFlagReflection},
      {"a nearer surface tested after the dome", Vector(0.0f, 0.6f, 0.8f), 0, 0, 0.0, 1e18, 1, 7.0f},
      {"a nearer surface tested before the dome", Vector(0.0f, 0.6f, 0.8f), 0, 0, 0.0, 1e18, 2, 7.0f},
      // A ray taken on past the dome's hit, where the scene ends: it has met the dome already.
      {"a ray that starts past the scene", Vector(0.0f, 0.6f, 0.8f), 0, 0, 1e17, 1e18, 0, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CoreRayServer core;
    DomeScene s;
    s.setColor("color", Color(0.5f, 2.0f, 1.0f));
    s.setInt("invisible", c.invisible);
    s.setInt("dome_spherical", c.spherical);
    s.setInt("tex_resolution", 4);
    s.sequence.rayServer = &core;
    FlatMaterial flat;
    TestShape plane;
    plane.c[2] = 5.0;
    plane.material = &flat;
    if (c.blocker == 2) core.addUnboundedPrimitive(&plane, static_cast<GeometryGenerator*>(&plane), 99);
    s.beginAllSamples();
    setShadingRayServer(&s.renderer, &core);
    if (c.blocker == 1) core.addUnboundedPrimitive(&plane, static_cast<GeometryGenerator*>(&plane), 99);
    NyraContext& rc = *s.renderer.getContextAt(0);
    rc.identity = newContextIdentity();
    // One context casts the ray again and again, as a run of GI rays does: each sees the same.
    for (int again = 0; again < 3; ++again) {
      SCOPED_TRACE(again);
      rc.origin = TracePoint(0.0, 0.0, 1.0);
      rc.dir = c.dir;
      rc.tmin = c.tmin;
      rc.tmax = c.tmax;
      rc.rayFlags = c.flags;
      rc.rayLevel = 0;
      rc.rayProb = 1e18f;  // not sampled by a BRDF: the dome's light whole
      rc.traceCurrentRay();
      EXPECT_NEAR(rc.result.color.g, c.seen, 1e-5f);
    }
    if (c.seen == 2.0f) {
      // A shadow ray along the same way does not meet the dome: nothing stops it.
      NyraContext* shadow = rc.newSpawnContext(2, Color(1.0f, 1.0f, 1.0f), rayFlagShadow, rc.normal);
      shadow->traceUnitRay(TracePoint(0.0, 0.0, 1.0), c.dir, 0.0, 1e18);
      EXPECT_FLOAT_EQ(shadow->transmitted.g, 1.0f);
      shadow->releaseContext();
    }
  }
}

TEST(LightDome, ShadowRaysRunTheDistanceTheModeGives) {
  struct Case {
    int mode;
    double expected;
  } cases[] = {{0, 1e18}, {1, 5000.0}, {2, 100000.0}, {3, 1e18}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    DomeScene s;
    s.setInt("dome_rayDistanceMode", c.mode);
    s.setInt("tex_resolution", 4);
    s.beginAllSamples();
    s.services->maxRayDistance = 5000.0;
    const CoreLightSample sample(*s.light, s.hitAt(Vector(0.0f, 0.0f, 0.5f), Vector(0.0f, 0.0f, -1.0f)), 0.7f,
                                 lightFlagShadows);
    ASSERT_TRUE(sample.ok);
    EXPECT_NEAR(sample.child->tmax, c.expected, 1e-6 * c.expected);
  }
}

TEST(LightDome, PhotonsLeaveTheTargetDiskWithTheirDensities) {
  DomeScene s;
  s.setFloat("dome_targetRadius", 10.0);
  s.setFloat("dome_emitRadius", 20.0);
  s.setInt("tex_resolution", 4);
  NyraContext& rc = s.beginAllSamples();
  for (int k = 0; k < 16; ++k) {
    NyraContext P = photonContext(rc, 9, k);
    s.light->emitPhoton(P, 1.0f);
    // Downwards from the upper hemisphere, 20 out from a disk of radius 10 across the direction.
    EXPECT_LT(P.dir.z, 1e-6f);
    const Vector o = P.origin.toVector() + P.dir * 20.0f;
    EXPECT_LE((o - P.dir * float(dot(o, P.dir))).length(), 10.0f + 1e-3f);
    EXPECT_NEAR(P.photonBounds[0], 0.01f, 1e-7f);
    EXPECT_NEAR(P.photonBounds[1], 1.0f, 1e-6f);
    EXPECT_NEAR(P.photonPower.g, 100.0f, 1e-3f);
    // A path towards the dome inside the disk has the same densities; one outside it none.
    for (float offset : {5.0f, 15.0f}) {
      NyraContext path = rc;
      Vector t1 = normalize0(crossProduct(P.dir, Vector(0.643782f, 0.98432f, 0.324632f)));
      path.origin = TracePoint(t1 * offset);
      path.dir = -P.dir;
      float area = -1.0f, dir = -1.0f;
      s.light->getPhotonBounds(&path, area, dir);
      EXPECT_FLOAT_EQ(area, offset < 10.0f ? 0.01f : 0.0f);
      EXPECT_FLOAT_EQ(dir, offset < 10.0f ? 1.0f : 0.0f);
    }
  }
}

// The importance table over a texel function of the test's own.
TEST(DomeImportanceTable, UniformBlendGivesUniformCumulativeArrays) {
  DomeImportanceTable t;
  const float average = t.build(8, 4, 0.0f, [](float u, float v, int) { return Color(u + v, u, 3.0f * v); }, nullptr, 1);
  EXPECT_GT(average, 0.0f);
  for (int j = 0; j < 4; ++j) {
    const DomeImportanceRow& row = t.rowList[size_t(j)];
    for (int i = 0; i <= 8; ++i) EXPECT_DOUBLE_EQ(row.cdf[size_t(i)], double(i) * row.total / 8.0) << i;
    EXPECT_NEAR(t.rowList[size_t(j)].start, double(j) * t.total / 4.0, 1e-12 * t.total);
  }
  Color c;
  for (float u : {0.1f, 0.6f})
    for (float v : {0.2f, 0.9f}) EXPECT_NEAR(t.lookup(u, v, c), 1.0f, 1e-5f);
}

TEST(DomeImportanceTable, SamplesLandInProportionAndLookupsAgreeWithTheirHistogram) {
  // One bright cell among dim ones, pure importance.
  const int n = 4;
  DomeImportanceTable t;
  t.build(n, n, 1.0f,
          [](float u, float v, int) {
            const float c = (u > 0.5f && u < 0.75f && v > 0.25f && v < 0.5f) ? 13.0f : 1.0f;
            return Color(c, c, c);
          },
          nullptr, 1);
  std::vector<int> histogram(size_t(n * n), 0);
  const int m = 600;
  for (int a = 0; a < m; ++a)
    for (int b = 0; b < m; ++b) {
      float u, v, inverse;
      Color c;
      t.sample((a + 0.5f) / m, (b + 0.5f) / m, u, v, inverse, c);
      const int i = std::min(n - 1, int(u * n)), j = std::min(n - 1, int(v * n));
      ++histogram[size_t(j * n + i)];
      Color looked;
      EXPECT_NEAR(inverse, t.lookup(u, v, looked), 1e-4f * inverse);
    }
  // The bright cell holds 13 of the 28 weights.
  EXPECT_NEAR(histogram[size_t(1 * n + 2)] / double(m * m), 13.0 / 28.0, 0.01);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      Color c;
      const double density = histogram[size_t(j * n + i)] / double(m * m) * (n * n);
      EXPECT_NEAR(1.0 / t.lookup((i + 0.5f) / n, (j + 0.5f) / n, c), density, 0.02 * density) << i << j;
    }
}

TEST(DomeImportanceTable, EdgesZeroRowsOneCellAndOneBuild) {
  DomeImportanceTable t;
  // The bottom row (v < 1/2) is black.
  t.build(2, 2, 1.0f, [](float u, float v, int) { return v < 0.5f ? Color(0, 0, 0) : Color(u, u, u); }, nullptr, 1);
  Color c;
  EXPECT_EQ(t.lookup(0.2f, 0.2f, c), 1e18f);
  // A coordinate of 1 reads the last row and column.
  t.lookup(1.0f, 1.0f, c);
  EXPECT_FLOAT_EQ(c.r, 0.75f);
  // Sampling at the very end stays in the last cell.
  float u, v, inverse;
  t.sample(1.0f, 1.0f, u, v, inverse, c);
  EXPECT_FLOAT_EQ(c.r, 0.75f);
  EXPECT_LE(u, 1.0f);
  EXPECT_LE(v, 1.0f);

  // One cell holds the average.
  DomeImportanceTable one;
  EXPECT_FLOAT_EQ(one.build(1, 1, 1.0f, [](float, float, int) { return Color(1.0f, 2.0f, 6.0f); }, nullptr, 1), 3.0f);

  // Several threads entering the build: the texture is read for one build only.
  DomeTextureTable holder;
  holder.resolution = 8;
  holder.texture = true;
  std::atomic<int> reads{0};
  const DomeImportanceTable::Texel texel = [&reads](float, float, int) {
    ++reads;
    return Color(2.0f, 2.0f, 2.0f);
  };
  std::vector<std::thread> threads;
  std::vector<Color> colours(4, Color(0.0f, 0.0f, 0.0f));
  for (int k = 0; k < 4; ++k)
    threads.emplace_back([&, k] { holder.build(texel, nullptr, 1, colours[size_t(k)], 0.5f); });
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(reads.load(), 64);
  for (const Color& col : colours) EXPECT_FLOAT_EQ(col.g, 1.0f);
}

}  // namespace
}  // namespace NyraLightTest
