// The sphere light: the light it gives a Lambert floor against the sphere's irradiance, its
// weights and densities, the core's light loop over its samples (their count, the early end of an
// adaptive run) and their combination with a glossy surface's own rays, the mesh it hands the ray
// server (static and moving) as camera rays see it, photons and the engine record.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "core/shading/core_rayserver.h"
#include "core/shading/samplers.h"
#include "plugins/lights/base/light_test_scene.h"
#include "plugins/lights/light_table_check.h"

namespace NyraLightTest {
namespace {

constexpr float kPi = 3.1415927f;

// The analytic ray server that counts the triangles handed to it.
struct CountingServer : TestRayServer {
  int staticTriangles = 0, movingTriangles = 0, meshInfos = 0;
  int addStaticTriangle(void*, int, const float*, const float*, const float*) override {
    ++staticTriangles;
    return 1;
  }
  int addMovingTriangle(void*, int, const float* s1, const float*, const float*, const float* e1, const float*,
                        const float*, float t0, float t1) override {
    if (movingTriangles++ == 0) {
      firstStart = Vector(s1[0], s1[1], s1[2]);
      firstEnd = Vector(e1[0], e1[1], e1[2]);
      firstTimes[0] = t0;
      firstTimes[1] = t1;
    }
    return 1;
  }
  Vector firstStart{0.0f, 0.0f, 0.0f}, firstEnd{0.0f, 0.0f, 0.0f};
  float firstTimes[2] = {0.0f, 0.0f};
  void storeInstance(void*, const TraceTransform*, int) override { ++meshInfos; }
};

struct SphereScene : LightScene {
  explicit SphereScene(const Vector& centre, float radius = 1.0f) : LightScene("nyra_LightSphere.so", "LightSphere") {
    addPlane(Vector(0.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f));
    setTransform(Matrix(1), centre);
    setFloat("radius", radius);
    setFloat("cutoffThreshold", 0.0);
  }
};

TEST(LightSphere, TheLibraryRegistersTheSphereLight) {
  DefaultPluginManager manager;
  NyraPluginHost host;
  ASSERT_NE(onlyLightType(manager, host, "nyra_LightSphere.so", "LightSphere", "Sphere light plugin for Nyra",
                          2006092700),
            nullptr);
  Plugin* light = manager.newPlugin("LightSphere", &host, 0);
  ASSERT_NE(light, nullptr);
  expectLightParts(light, {EXT_LIGHT, EXT_NYRA_PLUGIN, EXT_GEOM_GEN, EXT_RTLIGHT});
  manager.deleteAll();
}

TEST(LightSphere, ASphereLightsTheFloorWithItsIrradianceAndSettlesWithSubdivs) {
  // A sphere of radius 1 at height 3 wholly above the floor's horizon: the Lambert shading is the
  // radiance times sin^2 of the cone's half-angle times the cosine towards the centre.
  const float xs[] = {0.0f, 1.0f, 2.0f};
  double error[2] = {0.0, 0.0};
  const int subdivs[2] = {2, 16};
  for (int k = 0; k < 2; ++k) {
    SphereScene s(Vector(0.0f, 0.0f, 3.0f));
    s.setInt("subdivs", subdivs[k]);
    s.beginAllSamples();
    for (float x : xs) {
      const float d2 = x * x + 9.0f;
      const float expected = (1.0f / d2) * (3.0f / std::sqrt(d2));
      for (uint32_t seed = 1; seed <= 4; ++seed) {
        const float got = s.floorLight(x, 0.0f, seed * 7919u).g;
        if (k == 1) {
          EXPECT_NEAR(got, expected, 0.02f * expected) << x;
        }
        error[k] += std::pow((got - expected) / expected, 2.0);
      }
    }
  }
  EXPECT_LT(error[1], 0.25 * error[0]);
}

TEST(LightSphere, WeightsWithoutDecayAndInsideTheSphere) {
  struct Case {
    const char* what;
    Vector centre;
    int noDecay;
    float expected;
  } cases[] = {
      // Every point weighs 1: the mean cosine over the cone, (1 + cos) / 2 below the centre.
      {"no decay, near", Vector(0.0f, 0.0f, 3.0f), 1, 0.5f * (1.0f + std::sqrt(8.0f / 9.0f))},
      {"no decay, far", Vector(0.0f, 0.0f, 6.0f), 1, 0.5f * (1.0f + std::sqrt(35.0f / 36.0f))},
      // Inside, the whole hemisphere towards the centre: weight 2 times the mean cosine 1 / 2.
      {"inside", Vector(0.0f, 0.0f, 0.5f), 0, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SphereScene s(c.centre);
    s.setInt("noDecay", c.noDecay);
    s.setInt("subdivs", 16);
    s.beginAllSamples();
    EXPECT_NEAR(s.floorLight(0.0f).g, c.expected, 0.02f * c.expected);
  }
}

// The floor point (x, 0, 0) seen from above through the core's shading, which lights it with the
// core's light loop, on a ray of the pass kind and flags: the light it gets and the samples of the
// light the floor evaluated.
struct Lit {
  Color light;
  int samples;
};
Lit litByTheLoop(LightScene& s, float x, int passKind = 0, int flags = 0) {
  NyraContext& rc = *s.renderer.getContextAt(0);
  rc.passKind = passKind;
  rc.rayFlags = flags;
  rc.dmcSeed = 1;
  s.lambert.evals = 0;
  const Color c = s.shade(Vector(x, 0.0f, 0.5f), Vector(0.0f, 0.0f, -1.0f));
  rc.passKind = 0;
  rc.rayFlags = 0;
  return {c, s.lambert.evals};
}

TEST(LightSphere, TheCoresLightLoopTakesSubdivsSquaredSamples) {
  struct Case {
    const char* what;
    int subdivs;
    float mult;  // the DMC sampler's subdivs_mult
    int passKind, flags;
    int samples;
  } cases[] = {
      {"subdivs squared", 4, 1.0f, 0, 0, 16},
      {"times the DMC sampler's multiplier", 4, 2.5f, 0, 0, 40},
      {"none for subdivs 0", 0, 1.0f, 0, 0, 0},
      {"none on a pass that suppresses sampling", 4, 1.0f, 3, 0, 0},
      {"there too on a ray that keeps its light samples", 4, 1.0f, 3, 0x100, 16},
      {"no more than brute force traces rays", 300, 1.0f, 0, 0, 65536},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SphereScene s(Vector(0.0f, 0.0f, 3.0f));
    s.setInt("subdivs", c.subdivs);
    s.sequence.dmcSampler.subdivs_mult = c.mult;
    s.sequence.dmcSampler.adaptive_threshold = 0.0f;  // no early end
    s.begin();
    const Lit lit = litByTheLoop(s, 0.0f, c.passKind, c.flags);
    EXPECT_EQ(lit.samples, c.samples);
    // The sphere's irradiance below its centre, black without samples.
    const float expected = c.samples > 0 ? 1.0f / 9.0f : 0.0f;
    EXPECT_NEAR(lit.light.g, expected, 0.01f * expected);
  }
}

TEST(LightSphere, AnAdaptiveRunEndsEarlyWhereTheLightIsUnhidden) {
  // A ball beside the sphere's foot hides part of it from points near x = 1.5, none from x = 0.
  struct Case {
    const char* what;
    float x;
    float amount;  // adaptive_amount
    int least, most;
  } cases[] = {
      {"the whole sphere seen: the run ends early", 0.0f, 0.85f, 10, 40},
      {"part of it hidden: the run goes on", 1.5f, 0.85f, 64, 64},
      {"no adaptive amount: every sample", 0.0f, 0.0f, 64, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SphereScene s(Vector(0.0f, 0.0f, 3.0f));
    s.addBlocker(Vector(1.2f, 0.0f, 1.5f), 0.4);
    s.setFloat("intensity", 10.0);
    s.setInt("subdivs", 8);
    s.sequence.dmcSampler.adaptive_amount = c.amount;
    s.begin();
    const Lit lit = litByTheLoop(s, c.x);
    EXPECT_GE(lit.samples, c.least);
    EXPECT_LE(lit.samples, c.most);
  }
}

// A glossy floor that reflects all the light reaching it along the normalised Phong lobe of its
// exponent about the mirror direction. It gathers that light by one strategy: the light's samples
// (eval), rays of its own along the lobe (traceForward, their hits on the light taken whole), or
// both, combined by the power heuristic as the glossy BRDFs combine them (the light's samples
// weighed by its density against the lobe's, its rays by the light's surface the other way).
struct GlossyFloor : BRDFSampler, BSDFSampler, BSDFInterface, GeometryGenerator {
  enum Strategy { lightSamples, ownRays, both };
  Strategy strategy = both;
  float exponent = 1.0f;
  int rays = 0;
  Vector mirror{0.0f, 0.0f, 1.0f};

  // 2 pi times the lobe's density of the direction.
  float lobeDensity(const Vector& d) const {
    return (exponent + 1.0f) * std::pow(std::max(0.0f, float(dot(d, mirror))), exponent);
  }
  Color getDiffuseColor(Color&) override { return Color(0.0f, 0.0f, 0.0f); }
  Color getLightMult(Color& m) override { return m; }
  Color eval(const NyraContext&, const Vector& dir, Color& lightColor, Color&, float probLight, int) override {
    if (strategy == ownRays) return Color(0.0f, 0.0f, 0.0f);
    const double k = lobeDensity(dir), p = probLight;
    const double w = strategy == both ? p * p / (p * p + k * k) : 1.0;
    return lightColor * float(0.5 * k * w);
  }
  int getNumSamples(const NyraContext&, int) override { return rays; }
  NyraContext* getNewContext(const NyraContext& rc, int& samplerID, int) override {
    if (strategy == lightSamples) return nullptr;
    samplerID = 0x51055;
    return rc.newSpawnContext(2, Color(1.0f, 1.0f, 1.0f), 0x9002, rc.normal);
  }
  float setupContext(const NyraContext& rc, NyraContext& nrc, float uc, int) override {
    const Matrix frame = makeNormalMatrix(mirror);
    const float cosT = std::pow(uc, 1.0f / (exponent + 1.0f)), sinT = std::sqrt(std::max(0.0f, 1.0f - cosT * cosT));
    const float phi = 2.0f * kPi * getDMCParam(nrc, 1);
    const Vector d = frame * Vector(std::cos(phi) * sinT, std::sin(phi) * sinT, cosT);
    nrc.rayProb = strategy == both ? lobeDensity(d) : 1e18f;
    nrc.setRay(rc.point, d, 1e-4, 1e18);
    return 1.0f;
  }
  BRDFSampler* getBRDF(BSDFSide side) override { return side == bsdfSideFront ? this : nullptr; }
  PluginBase* getPlugin() override { return nullptr; }
  BSDFSampler* newBSDF(const NyraContext& rc, int) override {
    const Vector& v = rc.viewDir;
    mirror = v - rc.normal * float(2.0 * dot(v, rc.normal));
    return this;
  }
  void deleteBSDF(const NyraContext&, BSDFSampler*) override {}
  void setIntersectionData(const RayQuery&, IntersectionData& d) override {
    d.normal = d.gnormal = Vector(0.0f, 0.0f, 1.0f);
    d.bsdf = this;
  }
};

TEST(LightSphere, ItsSamplesAndAGlossySurfacesRaysCombineWithoutBiasAndWithLessNoiseThanEither) {
  // The floor point at the origin seen from (0, -3, 3); the sphere of radiance 1 sits on the mirror
  // direction (0, 1, 1) / sqrt 2 at distance 3. The floor reflects the share of its lobe that meets
  // the sphere, against which each strategy's mean over many paths is checked; the noise is the
  // variance over the paths, summed over a narrow lobe under a large sphere (where the rays do
  // better), a wide lobe under a small one (where the light's samples do) and one between.
  struct Case {
    float exponent, radius;
  } cases[] = {{300.0f, 1.0f}, {3.0f, 0.25f}, {40.0f, 0.5f}};
  const Vector axis = normalize(Vector(0.0f, 1.0f, 1.0f));
  const char* names[] = {"the light's samples", "the surface's rays", "both"};
  double noise[3] = {0.0, 0.0, 0.0};
  for (const Case& c : cases) {
    // The share of the lobe within the sphere's cone, by the midpoint rule.
    const double sinA = c.radius / 3.0, cosA = std::sqrt(1.0 - sinA * sinA);
    const Matrix cone = makeNormalMatrix(axis);
    double share = 0.0;
    const int steps = 400;
    for (int i = 0; i < steps; ++i)
      for (int j = 0; j < steps; ++j) {
        const double cosT = 1.0 - (1.0 - cosA) * (i + 0.5) / steps, phi = 2.0 * M_PI * (j + 0.5) / steps;
        const double sinT = std::sqrt(1.0 - cosT * cosT);
        const Vector d = cone * Vector(float(sinT * std::cos(phi)), float(sinT * std::sin(phi)), float(cosT));
        share += (c.exponent + 1.0) * std::pow(std::max(0.0, double(dot(d, axis))), double(c.exponent));
      }
    share *= (1.0 - cosA) / (steps * steps);
    for (int k = 0; k < 3; ++k) {
      SCOPED_TRACE(testing::Message() << names[k] << ", exponent " << c.exponent << ", radius " << c.radius);
      CoreRayServer core;
      GlossyFloor floor;
      floor.strategy = GlossyFloor::Strategy(k);
      floor.exponent = c.exponent;
      // As many rays each way: 32 of one strategy alone, 16 and 16 combined.
      floor.rays = k == GlossyFloor::lightSamples ? 0 : k == GlossyFloor::both ? 16 : 32;
      const float a[3] = {-50, -50, 0}, b[3] = {50, -50, 0}, cc[3] = {50, 50, 0}, d[3] = {-50, 50, 0};
      core.addStaticTriangle(static_cast<GeometryGenerator*>(&floor), 1, a, b, cc);
      core.addStaticTriangle(static_cast<GeometryGenerator*>(&floor), 2, a, cc, d);
      LightScene s("nyra_LightSphere.so", "LightSphere");
      s.setTransform(Matrix(1), axis * 3.0f);
      s.setFloat("radius", c.radius);
      s.setInt("sphere_segments", 200);
      s.setFloat("cutoffThreshold", 0.0);
      s.setInt("subdivs", k == GlossyFloor::ownRays ? 0 : 4);
      s.sequence.dmcSampler.subdivs_mult = k == GlossyFloor::lightSamples ? 2.0f : 1.0f;
      s.sequence.rayServer = &core;
      s.beginAllSamples();
      setShadingRayServer(&s.renderer, &core);
      const int paths = 256;
      double sum = 0.0, sum2 = 0.0;
      for (int i = 0; i < paths; ++i) {
        s.renderer.getContextAt(0)->dmcSeed = uint32_t(i) * 2654435761u + 1u;
        const double v = s.shade(Vector(0.0f, -3.0f, 3.0f), normalize(Vector(0.0f, 1.0f, -1.0f))).g;
        sum += v;
        sum2 += v * v;
      }
      const double mean = sum / paths, var = std::max(0.0, sum2 / paths - mean * mean);
      EXPECT_NEAR(mean, share, 4.0 * std::sqrt(var / paths) + 0.01 * share);
      noise[k] += var / (share * share);
    }
  }
  EXPECT_LT(noise[GlossyFloor::both], noise[GlossyFloor::lightSamples]);
  EXPECT_LT(noise[GlossyFloor::both], noise[GlossyFloor::ownRays]);
}

TEST(LightSphere, TheCoresSamplerReportsTheConesDensities) {
  struct Case {
    float radius;
    float pdf;  // of the direction towards the centre, from the floor point below it at distance 3
  } cases[] = {
      {1.0f, 1.0f / (1.0f - std::sqrt(8.0f / 9.0f))},
      {0.001f, 1e18f},  // k = 1 - cos below 1e-6
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.radius);
    SphereScene s(Vector(0.0f, 0.0f, 3.0f), c.radius);
    s.beginAllSamples();
    NyraContext& rc = s.hitAt(Vector(0.0f, 0.0f, 0.5f), Vector(0.0f, 0.0f, -1.0f));
    const CoreLightSample sample(*s.light, rc, 0.3f);
    ASSERT_TRUE(sample.ok);
    EXPECT_NEAR(sample.sampler->getPdf(rc, Vector(0.0f, 0.0f, 1.0f)), c.pdf, 1e-3f * c.pdf);
    const LightSampleResult& r = sample.result;
    // The sample's point lies on the sphere, with the sphere's normal there (a sphere this small
    // is taken at its centre's distance).
    if (c.radius == 1.0f) {
      const Vector p = r.lightPoint - Vector(0.0f, 0.0f, 3.0f);
      EXPECT_NEAR(p.length(), 1.0f, 1e-4f);
      EXPECT_NEAR(r.reserved[2], p.z, 1e-4f);
    }
    // The density of the cone (1e18 once the cone is too narrow).
    EXPECT_NEAR(r.probLight, c.pdf, 1e-3f * c.pdf);
  }
}

TEST(LightSphere, CameraRaysSeeItsMeshOfSegments) {
  {
    // n segments make 2 n^2 static triangles and the engine's mesh record.
    CountingServer counting;
    SphereScene s(Vector(0.0f, 0.0f, 3.0f));
    s.setInt("sphere_segments", 5);
    s.sequence.rayServer = &counting;
    s.beginAllSamples();
    EXPECT_EQ(counting.staticTriangles, 50);
    EXPECT_EQ(counting.movingTriangles, 0);
    EXPECT_EQ(counting.meshInfos, 1);
  }
  struct Case {
    const char* what;
    int invisible;
    Vector origin, dir;
    float seen;
  } cases[] = {
      {"through the middle", 0, Vector(0.0f, -5.0f, 3.0f), Vector(0.0f, 1.0f, 0.0f), 2.0f},
      {"past its side", 0, Vector(1.2f, -5.0f, 3.0f), Vector(0.0f, 1.0f, 0.0f), 0.0f},
      {"invisible", 1, Vector(0.0f, -5.0f, 3.0f), Vector(0.0f, 1.0f, 0.0f), 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CoreRayServer core;
    SphereScene s(Vector(0.0f, 0.0f, 3.0f));
    s.setColor("color", Color(0.5f, 2.0f, 1.0f));
    s.setInt("invisible", c.invisible);
    s.sequence.rayServer = &core;
    s.beginAllSamples();
    NyraContext& floor = s.hitAt(Vector(0.5f, 0.0f, 0.5f), Vector(0.0f, 0.0f, -1.0f));
    setShadingRayServer(&s.renderer, &core);
    if (c.invisible == 0 && c.seen > 0.0f) {
      // Its own shadow rays pass its mesh on their way to the sphere.
      const float d2 = 0.25f + 9.0f;
      const float expected = 2.0f * (1.0f / d2) * (3.0f / std::sqrt(d2));
      EXPECT_NEAR(s.light->illuminate(floor, s.lambert, nullptr).g, expected, 0.03f * expected);
    }
    EXPECT_NEAR(s.shade(c.origin, c.dir).g, c.seen, 1e-5f);
  }
}

TEST(LightSphere, UnderMotionBlurItsTrianglesMoveAndTheRecordKeepsTheFirstSample) {
  CountingServer counting;
  SphereScene s(Vector(0.0f, 0.0f, 3.0f), 0.5f);
  s.set<MovingTransform>("transform", 3.0f);  // from (0, 0, 3) to (1, 0, 3)
  s.setInt("sphere_segments", 4);
  s.setInt("nsamples", 3);
  s.sequence.motionBlur.on = 1;
  s.sequence.rayServer = &counting;
  s.frame.frameStart = 0.0;
  s.frame.frameEnd = 1.0;
  s.beginAllSamples();
  // The first key spans the first half of the frame, over which the centre moves by 0.5 in x.
  EXPECT_FLOAT_EQ(counting.firstTimes[0], 0.0f);
  EXPECT_FLOAT_EQ(counting.firstTimes[1], 0.5f);
  EXPECT_NEAR(counting.firstEnd.x - counting.firstStart.x, 0.5f, 1e-5f);
  EXPECT_NEAR(counting.firstEnd.z - counting.firstStart.z, 0.0f, 1e-5f);
  // Two keys of 2 n^2 moving triangles, no static ones and no mesh record.
  EXPECT_EQ(counting.movingTriangles, 2 * 32);
  EXPECT_EQ(counting.staticTriangles, 0);
  EXPECT_EQ(counting.meshInfos, 0);
  auto* rt = static_cast<RTLightInterface*>(s.plugin->newInterface(EXT_RTLIGHT));
  RTLightData* r = rt->newRTLightData();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->type, 6);
  EXPECT_EQ(r->size, 44);
  float words[11];
  std::memcpy(words, r->data, sizeof words);
  EXPECT_EQ(r->data[0], 6u);
  EXPECT_NEAR(words[2], 0.0f, 1e-5f);  // the first sample's centre
  EXPECT_FLOAT_EQ(words[4], 3.0f);
  EXPECT_FLOAT_EQ(words[9], 0.5f);
  rt->deleteRTLightData(r);
}

TEST(LightSphere, PhotonsLeaveTheSurfaceWithTheirDensities) {
  SphereScene s(Vector(0.0f, 0.0f, 3.0f), 0.5f);
  s.setColor("color", Color(1.0f, 2.0f, 3.0f));
  NyraContext& rc = s.beginAllSamples();
  for (int k = 0; k < 32; ++k) {
    NyraContext P = photonContext(rc, 5, k);
    s.light->emitPhoton(P, 1.0f);
    const Vector n = (P.origin.toVector() - Vector(0.0f, 0.0f, 3.0f)) / 0.5f;
    EXPECT_NEAR(n.length(), 1.0f, 1e-5f);
    EXPECT_NEAR(P.normal.x, n.x, 1e-5f);
    const float c = float(dot(P.dir, n));
    EXPECT_GE(c, 0.0f);
    // Power: the colour times 2 r^2; densities 1 / (2 r^2) and twice the cosine.
    EXPECT_NEAR(P.photonPower.g, 2.0f * 2.0f * 0.25f, 1e-5f);
    EXPECT_NEAR(P.photonBounds[0], 2.0f, 1e-5f);
    EXPECT_NEAR(P.photonBounds[1], 2.0f * c, 1e-4f);
    // A path that ends on the light: twice the cosine of its reversed direction with the normal
    // there, as the photon's own.
    NyraContext end = rc;
    end.point = P.origin;
    end.dir = -P.dir;
    float area = 0.0f, dir = 0.0f;
    s.light->getPhotonBounds(&end, area, dir);
    EXPECT_NEAR(area, 2.0f, 1e-5f);
    EXPECT_NEAR(dir, 2.0f * c, 1e-4f);
  }
}

TEST(LightSphere, PhotonDensitiesIntegrateOverTheSurfaceAndItsHemispheres) {
  // Over the sphere of radius 0.5 and over the directions leaving each of its points.
  SphereScene s(Vector(0.0f, 0.0f, 3.0f), 0.5f);
  NyraContext& rc = s.beginAllSamples();
  const double pi = 3.14159265358979323846;
  expectPhotonIntegrals(
      *s.light, rc,
      {{"the area", [](const NyraContext&) { return 1.0; }, 0, pi},
       {"z squared about the centre", [](const NyraContext& P) { return (P.origin.z - 3.0) * (P.origin.z - 3.0); }, 0,
        4.0 * pi * 0.0625 / 3.0},
       {"the hemisphere", [](const NyraContext&) { return 1.0; }, 1, 2.0 * pi},
       {"the cosine", [](const NyraContext& P) { return double(dot(P.dir, P.normal)); }, 1, pi}},
      2.0 * pi);
}

}  // namespace
}  // namespace NyraLightTest
