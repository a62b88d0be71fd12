// The direct light as the plug-in manager loads it, lighting Lambert planes through the bucket
// renderer's shading.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "plugins/lights/base/light_test_scene.h"
#include "plugins/lights/light_table_check.h"

namespace NyraLightTest {
namespace {

TEST(LightDirectLibrary, RegistersLightDirectWithItsTable) {
  DefaultPluginManager manager;
  NyraPluginHost host;
  PluginDesc* desc =
      onlyLightType(manager, host, "nyra_LightDirect.so", "LightDirect", "Direct light plugin for Nyra", PluginID(2004102100));
  ASSERT_NE(desc, nullptr);
  std::vector<ParamRow> rows = pointLightRows();
  rows.push_back({"beamRadius", paramtype_float, -1, "0.0 if the light has no beam radius"});
  expectRows(static_cast<NyraPluginDesc*>(desc)->paramListDesc, rows);

  Plugin* plugin = manager.newPlugin("LightDirect", &host, 0);
  ASSERT_NE(plugin, nullptr);
  expectLightParts(plugin, {EXT_LIGHT, EXT_RTLIGHT, EXT_NYRA_PLUGIN});
  manager.deleteAll();
}

// The light's z axis is world x: it sits at (10, 0, 0) and shines along -x; its light-space x
// and y are world y and z.
const Matrix kAlongX(Vector(0.0f, 1.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f), Vector(1.0f, 0.0f, 0.0f));

struct BeamCase {
  const char* what;
  double beamRadius;
  bool rotated;     // kAlongX at (10, 0, 0), else the identity at the origin
  Vector point;     // on a plane facing the light, seen straight along the light's axis
  bool lit;
};

TEST(LightDirect, TheBeamRadiusLimitsWhatItLights) {
  const BeamCase cases[] = {
      {"inside the beam", 2.0, false, Vector(1.0f, 1.0f, -5.0f), true},
      {"on the beam's edge", 2.0, false, Vector(2.0f, 0.0f, -5.0f), true},
      {"just outside", 2.0, false, Vector(2.0f, 0.1f, -5.0f), false},
      {"on the axis", 2.0, false, Vector(0.0f, 0.0f, -5.0f), true},
      {"no beam: far off the axis", 0.0, false, Vector(100.0f, -50.0f, -5.0f), true},
      {"no beam: behind the origin plane", 0.0, false, Vector(0.0f, 0.0f, 1.0f), false},
      {"beam: behind the origin plane", 2.0, false, Vector(0.0f, 0.0f, 1.0f), false},
      {"rotated: inside", 2.0, true, Vector(0.0f, 1.0f, 1.0f), true},
      {"rotated: outside", 2.0, true, Vector(0.0f, 1.5f, 1.5f), false},
      {"rotated: behind", 0.0, true, Vector(11.0f, 0.0f, 0.0f), false},
  };
  for (const BeamCase& c : cases) {
    SCOPED_TRACE(c.what);
    LightScene s("nyra_LightDirect.so", "LightDirect");
    ASSERT_NE(s.light, nullptr);
    const Vector axis = c.rotated ? Vector(1.0f, 0.0f, 0.0f) : Vector(0.0f, 0.0f, 1.0f);
    s.addPlane(c.point, axis);
    if (c.rotated)
      s.setTransform(kAlongX, Vector(10.0f, 0.0f, 0.0f));
    s.setFloat("beamRadius", c.beamRadius);
    s.setColor("color", Color(0.5f, 1.0f, 2.0f));
    s.begin();
    const Color seen = s.shade(c.point + axis, -axis);
    const Color expected = c.lit ? Color(0.5f, 1.0f, 2.0f) : Color(0.0f, 0.0f, 0.0f);
    EXPECT_NEAR(seen.r, expected.r, 1e-6f);
    EXPECT_NEAR(seen.g, expected.g, 1e-6f);
    EXPECT_NEAR(seen.b, expected.b, 1e-6f);
  }
}

struct DirectShadowCase {
  const char* what;
  double beamRadius;
  Vector blocker;
  bool shadowed;
};

TEST(LightDirect, ShadowRaysEndAtTheOriginPlaneOnlyWithABeam) {
  const DirectShadowCase cases[] = {
      {"blocker between, beam", 2.0, Vector(0.0f, 0.0f, -2.0f), true},
      {"blocker between, no beam", 0.0, Vector(0.0f, 0.0f, -2.0f), true},
      {"blocker beyond the light, beam", 2.0, Vector(0.0f, 0.0f, 3.0f), false},
      {"blocker beyond the light, no beam", 0.0, Vector(0.0f, 0.0f, 3.0f), true},
      {"blocker off the axis", 0.0, Vector(3.0f, 0.0f, -2.0f), false},
  };
  for (const DirectShadowCase& c : cases) {
    SCOPED_TRACE(c.what);
    LightScene s("nyra_LightDirect.so", "LightDirect");
    s.addPlane(Vector(0.0f, 0.0f, -5.0f), Vector(0.0f, 0.0f, 1.0f));
    s.addBlocker(c.blocker, 0.5);
    s.setFloat("beamRadius", c.beamRadius);
    s.setColor("shadowColor", Color(0.25f, 0.0f, 0.0f));
    s.begin();
    // Seen from the side, so that the camera ray passes every blocker.
    const Color seen = s.shade(Vector(1.0f, 1.0f, -4.0f), Vector(-1.0f, -1.0f, -1.0f));
    EXPECT_FLOAT_EQ(seen.r, c.shadowed ? 0.25f : 1.0f);
    EXPECT_FLOAT_EQ(seen.g, c.shadowed ? 0.0f : 1.0f);
  }
}

// A blocker beside the shading point's vertical misses its hard shadow ray; the shadow disk's
// rays, tilted by up to 0.5 / 5, partly meet it.
TEST(LightDirect, ASmallBlockerGivesAPenumbraOnlyToASoftLight) {
  float seen[3] = {0, 0, 0};
  for (int k = 0; k < 3; ++k) {
    const bool soft = k > 0, blocked = k < 2;
    LightScene s("nyra_LightDirect.so", "LightDirect");
    s.addPlane(Vector(0.0f, 0.0f, -5.0f), Vector(0.0f, 0.0f, 1.0f));
    if (blocked) s.addBlocker(Vector(0.2f, 0.0f, -2.5f), 0.1);
    s.setFloat("shadowRadius", soft ? 0.5 : 0.0);
    s.begin();
    s.services->dmcSampler->threshold = 0.0f;
    NyraContext& rc = s.hitAt(Vector(0.0f, -1.0f, -4.0f), Vector(0.0f, 1.0f, -1.0f));
    seen[k] = s.light->illuminate(rc, s.lambert, nullptr).g;
  }
  ASSERT_GT(seen[2], 0.0f);
  EXPECT_FLOAT_EQ(seen[0], seen[2]) << "hard: the blocker is missed";
  EXPECT_GT(seen[1], 0.05f * seen[2]);
  EXPECT_LT(seen[1], 0.95f * seen[2]);
}

// Only a disk of no size gives every sample one point: a radius too small to soften the shadow
// still moves the samples.
TEST(LightDirect, TheSurfaceSideDecidesItsSamples) {
  for (double radius : {0.0, 1e-7, 0.5}) {
    SCOPED_TRACE(radius);
    LightScene s("nyra_LightDirect.so", "LightDirect");
    s.addPlane(Vector(0.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f));
    s.setTransform(Matrix(1), Vector(0.0f, 0.0f, 5.0f));
    s.setFloat("shadowRadius", radius);
    s.begin();
    expectTheSurfaceSideDecidesTheSamples(s, radius == 0.0);
  }
}

TEST(LightDirect, UnitsNormaliseByTheBeamArea) {
  struct Case {
    double beamRadius;
    float expected;
  } cases[] = {{0.0, 1.0f}, {2.0, 1.0f / (4.0f * 9.869605f)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.beamRadius);
    LightScene s("nyra_LightDirect.so", "LightDirect");
    s.addPlane(Vector(0.0f, 0.0f, -5.0f), Vector(0.0f, 0.0f, 1.0f));
    s.setInt("units", 1);
    s.setFloat("beamRadius", c.beamRadius);
    s.setFloat("cutoffThreshold", 0.0);
    s.begin();
    EXPECT_NEAR(s.shade(Vector(0.0f, 0.0f, -4.0f), Vector(0.0f, 0.0f, -1.0f)).g, c.expected, 1e-7f);
  }
}

TEST(LightDirect, EmitsPhotonsAlongItsAxisFromTheBeamDisk) {
  for (double beam : {2.0, 0.0}) {
    SCOPED_TRACE(beam);
    LightScene s("nyra_LightDirect.so", "LightDirect");
    s.setTransform(kAlongX, Vector(10.0f, 0.0f, 0.0f));
    s.setFloat("beamRadius", beam);
    s.setColor("color", Color(1.0f, 0.5f, 0.25f));
    NyraContext& rc = s.begin();
    const float area = float(beam * beam) * 3.1415927f;
    for (int i = 0; i < 16; ++i) {
      NyraContext p = rc;
      p.dmcSample = i;
      p.rayFlags = kPhotonDiffuse | kPhotonStoreBounds;
      s.light->emitPhoton(p, 1.0f);
      EXPECT_FLOAT_EQ(p.dir.x, -1.0f);
      EXPECT_NEAR(p.origin.x, 10.0, 1e-6);
      EXPECT_LE(p.origin.y * p.origin.y + p.origin.z * p.origin.z, beam * beam + 1e-5);
      EXPECT_FLOAT_EQ(p.photonPower.g, 0.5f * float(beam * beam) * 0.5f);
      // Without a beam the origin density has no area to divide by: it is the unbounded 1e18.
      EXPECT_FLOAT_EQ(p.photonBounds[0], area > 0.0f ? 1.0f / area : 1e18f);
      // Parallel photons: a delta direction.
      EXPECT_EQ(p.photonBounds[1], 1e18f);
      // A ray arriving at the light along its axis (against the photons) meets the delta.
      NyraContext arriving = p;
      arriving.dir = -p.dir;
      float a = 0, b = 0;
      s.light->getPhotonBounds(&arriving, a, b);
      EXPECT_EQ(a, p.photonBounds[0]);
      EXPECT_EQ(b, 1e18f);
      EXPECT_TRUE(std::isfinite(a));
    }
    // No photon arrives from any other direction.
    for (const Vector d : {Vector(0.0f, 1.0f, 0.0f), Vector(-1.0f, 0.0f, 0.0f)}) {
      NyraContext elsewhere = rc;
      elsewhere.dir = d;
      float a = 0, b = 0;
      s.light->getPhotonBounds(&elsewhere, a, b);
      EXPECT_EQ(b, 0.0f);
    }
  }
}

TEST(LightDirect, PhotonOriginDensitiesIntegrateOverTheBeam) {
  // Over the beam's disk of radius 2 in the light's x-y plane (here y and z), per unit area.
  LightScene s("nyra_LightDirect.so", "LightDirect");
  s.setTransform(kAlongX, Vector(10.0f, 0.0f, 0.0f));
  s.setFloat("beamRadius", 2.0);
  NyraContext& rc = s.begin();
  const double pi = 3.14159265358979323846;
  expectPhotonIntegrals(
      *s.light, rc,
      {{"the disk's area", [](const NyraContext&) { return 1.0; }, 0, 4.0 * pi},
       {"the squared radius", [](const NyraContext& P) { return P.origin.y * P.origin.y + P.origin.z * P.origin.z; }, 0,
        pi * 16.0 / 2.0},
       {"y on its positive side", [](const NyraContext& P) { return std::max(0.0, P.origin.y); }, 0, 16.0 / 3.0}},
      1.0);
}

TEST(LightDirect, RTRecordIsTypeOneWithTheAxis) {
  LightScene s("nyra_LightDirect.so", "LightDirect");
  s.setTransform(kAlongX, Vector(10.0f, 0.0f, 0.0f));
  s.setColor("color", Color(0.5f, 0.25f, 1.0f));
  s.setFloat("intensity", 4.0);
  s.setFloat("shadowBias", 0.5);
  s.begin();
  auto* rt = static_cast<RTLightInterface*>(s.plugin->newInterface(EXT_RTLIGHT));
  ASSERT_NE(rt, nullptr);
  RTLightData* r = rt->newRTLightData();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->type, 1);
  ASSERT_EQ(r->size, 36);
  const float words[8] = {1.0f, 0.0f, 0.0f, 2.0f, 1.0f, 4.0f, 1.0f, 0.5f};
  uint32_t expected[9] = {1u};
  std::memcpy(expected + 1, words, sizeof words);
  EXPECT_EQ(std::memcmp(r->data, expected, sizeof expected), 0);
  rt->deleteRTLightData(r);
}

}  // namespace
}  // namespace NyraLightTest
