// The omni and ambient lights as the plug-in manager loads them, lighting a Lambert floor through
// the bucket renderer's shading.
#include <gtest/gtest.h>

#include <cmath>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "plugins/lights/base/light_test_scene.h"
#include "plugins/lights/light_table_check.h"

namespace NyraLightTest {
namespace {

struct CollectDescs : EnumPluginDescCallback {
  int enumDesc(PluginDesc* desc) override {
    descs.push_back(desc);
    return 1;
  }
  std::vector<PluginDesc*> descs;
};

// The floor z = 0 seen at the origin from (1, 0, 1); a light above the origin.
const Vector kEye(1.0f, 0.0f, 1.0f);
const Vector kLook(-1.0f, 0.0f, -1.0f);

void placeAt(LightScene& s, const Vector& p) { s.setTransform(Matrix(1), p); }

TEST(LightOmniLibrary, RegistersAmbientThenOmniWithTheirTables) {
  DefaultPluginManager manager;
  NyraPluginHost host;
  PluginLibDesc* lib = manager.loadLibrary(pluginPath("nyra_LightOmni.so").c_str(), &host, nullptr);
  ASSERT_NE(lib, nullptr);
  EXPECT_STREQ(lib->getName(), "LightOmni");
  EXPECT_STREQ(lib->getDescription(), "Omni and ambient lights");
  EXPECT_EQ(lib->enumDescs(nullptr), 2);
  CollectDescs all;
  EXPECT_EQ(lib->enumDescs(&all), 2);
  ASSERT_EQ(all.descs.size(), 2u);

  std::vector<ParamRow> omni = pointLightRows();
  omni.push_back({"decay", paramtype_float, -1, nullptr});
  std::vector<ParamRow> ambient = omni;
  ambient.push_back({"ambient_shade", paramtype_texture_float, -1, nullptr});
  struct Type {
    const char* name;
    PluginID id;
    const std::vector<ParamRow>* rows;
  } types[] = {{"LightAmbient", 2005040516, &ambient}, {"LightOmni", 2004102150, &omni}};
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(types[i].name);
    PluginDesc* desc = all.descs[i];
    EXPECT_STREQ(desc->getName(), types[i].name);
    EXPECT_EQ(desc->getPluginID(), types[i].id);
    EXPECT_TRUE(desc->supportsInterface(EXT_LIGHT));
    EXPECT_TRUE(desc->supportsInterface(EXT_NYRA_PLUGIN));
    EXPECT_FALSE(desc->supportsInterface(EXT_RTLIGHT));
    NyraParameterListDesc* params = static_cast<NyraPluginDesc*>(desc)->paramListDesc;
    expectRows(params, *types[i].rows);
    EXPECT_FLOAT_EQ(params->getParamDecl(30).floatValue, 2.0f);  // decay
    if (i == 0) {
      EXPECT_FLOAT_EQ(params->getParamDecl(31).floatValue, 0.45f);
    }

    Plugin* plugin = manager.newPlugin(types[i].name, &host, 0);
    ASSERT_NE(plugin, nullptr);
    for (InterfaceID id : {EXT_LIGHT, EXT_RTLIGHT, EXT_NYRA_PLUGIN}) {
      PluginInterface* part = plugin->newInterface(id);
      ASSERT_NE(part, nullptr) << id;
      EXPECT_EQ(part->getInterfaceID(), id);
      EXPECT_EQ(part->getPlugin(), static_cast<PluginBase*>(plugin));
    }
    EXPECT_STREQ(plugin->newInterface(EXT_RTLIGHT)->getInterfaceName(), "EXT_RTLIGHT");
    EXPECT_EQ(plugin->newInterface(EXT_ACCEL_LIGHT), nullptr);
  }
  manager.deleteAll();
}

struct UnitsCase {
  const char* what;
  int units;
  float intensity;
  float decay;
  Color color;
  bool unitsInfo;  // metres scale 2, photometric scale 0.001
  Color expected;  // on a white Lambert floor 2 below the light
};

TEST(LightOmni, LightsALambertPointByIntensityDecayAndUnits) {
  const float pointArea = 39.47842f;  // 4 pi^2
  const Color white(1.0f, 1.0f, 1.0f);
  const UnitsCase cases[] = {
      {"inverse square", 0, 1.0f, 2.0f, white, false, white * 0.25f},
      {"decay 1", 0, 1.0f, 1.0f, white, false, white * 0.5f},
      {"no decay", 0, 1.0f, 0.0f, white, false, white},
      {"coloured intensity", 0, 3.0f, 2.0f, Color(1.0f, 0.5f, 0.25f), false, Color(0.75f, 0.375f, 0.1875f)},
      {"lumens", 1, 1.0f, 2.0f, white, false, white * (0.25f / pointArea)},
      {"lumens, coloured", 1, 1.0f, 2.0f, Color(2.0f, 1.0f, 0.0f), false, Color(2.0f, 1.0f, 0.0f) * (0.25f / pointArea)},
      {"watts", 3, 1.0f, 2.0f, white, false, white * (683.0f * 0.25f / pointArea)},
      {"lm/m/m/sr", 2, 1.0f, 2.0f, white, false, white * 0.25f},
      {"w/m/m/sr", 4, 1.0f, 2.0f, white, false, white * (683.0f * 0.25f)},
      {"lumens in scene units", 1, 1.0f, 2.0f, white, true, white * (0.001f / 4.0f * 0.25f / pointArea)},
      {"lm/m/m/sr in scene units", 2, 1.0f, 2.0f, white, true, white * (0.001f * 0.25f)},
  };
  for (const UnitsCase& c : cases) {
    SCOPED_TRACE(c.what);
    LightScene s("nyra_LightOmni.so", "LightOmni");
    ASSERT_NE(s.light, nullptr);
    s.addPlane(Vector(0.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f));
    placeAt(s, Vector(0.0f, 0.0f, 2.0f));
    s.setInt("units", c.units);
    s.setFloat("intensity", c.intensity);
    s.setFloat("decay", c.decay);
    s.setColor("color", c.color);
    s.setFloat("cutoffThreshold", 0.0);
    UnitsInfo info;
    info.metersScale = 2.0;
    info.photometricScale = 0.001;
    if (c.unitsInfo) s.sequence.addInterface(&info, 0);
    s.begin();
    const Color seen = s.shade(kEye, kLook);
    EXPECT_NEAR(seen.r, c.expected.r, 1e-5f * std::max(1.0f, c.expected.r));
    EXPECT_NEAR(seen.g, c.expected.g, 1e-5f * std::max(1.0f, c.expected.g));
    EXPECT_NEAR(seen.b, c.expected.b, 1e-5f * std::max(1.0f, c.expected.b));
    s.end();
    if (c.unitsInfo) s.sequence.removeInterface(&info);
  }
}

TEST(LightOmni, TheCutoffDropsADimLightAndTheGlobalLightLevelScalesIt) {
  LightScene s("nyra_LightOmni.so", "LightOmni");
  s.addPlane(Vector(0.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f));
  placeAt(s, Vector(0.0f, 0.0f, 2.0f));
  s.setFloat("intensity", 0.01);  // 0.0025 at the floor, above the default cut-off 0.001
  s.begin();
  EXPECT_NEAR(s.shade(kEye, kLook).g, 0.0025f, 1e-7f);
  // Each frame converts the freshly cached colour: nothing accumulates from frame to frame.
  s.renderer.endFrame();
  s.renderer.beginFrame(&s.frame);
  EXPECT_NEAR(s.shade(kEye, kLook).g, 0.0025f, 1e-7f);
  s.frame.globalLightLevel = Color(0.5f, 0.25f, 0.0f);  // 0.00125, 0.000625, 0: the mean is below
  EXPECT_TRUE(s.shade(kEye, kLook).isBlack());
  s.frame.globalLightLevel = Color(2.0f, 1.0f, 3.0f);
  const Color c = s.shade(kEye, kLook);
  EXPECT_NEAR(c.r, 0.005f, 1e-7f);
  EXPECT_NEAR(c.b, 0.0075f, 1e-7f);
}

struct ShadowCase {
  const char* what;
  bool lightShadows;
  bool globalShadows;
  bool blocked;
  Color expected;
};

TEST(LightOmni, AnOccluderGivesTheShadowColour) {
  // Intensity 2 at distance 2: 0.5 unshadowed; the shadow colour is scaled by the intensity too.
  const Color shadow(0.2f, 0.1f, 0.05f);
  const ShadowCase cases[] = {
      {"open", true, true, false, Color(0.5f, 0.5f, 0.5f)},
      {"blocked", true, true, true, shadow * 2.0f * 0.25f},
      {"light without shadows", false, true, true, Color(0.5f, 0.5f, 0.5f)},
      {"shadows off for the render", true, false, true, Color(0.5f, 0.5f, 0.5f)},
  };
  for (const ShadowCase& c : cases) {
    SCOPED_TRACE(c.what);
    LightScene s("nyra_LightOmni.so", "LightOmni");
    s.addPlane(Vector(0.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f));
    if (c.blocked) s.addBlocker(Vector(0.0f, 0.0f, 1.0f), 0.3);
    placeAt(s, Vector(0.0f, 0.0f, 2.0f));
    s.setFloat("intensity", 2.0);
    s.setColor("shadowColor", shadow);
    s.setInt("shadows", c.lightShadows ? 1 : 0);
    s.begin();
    s.services->shadowsOn = c.globalShadows ? 1 : 0;
    const Color seen = s.shade(kEye, kLook);
    EXPECT_NEAR(seen.r, c.expected.r, 1e-6f);
    EXPECT_NEAR(seen.g, c.expected.g, 1e-6f);
    EXPECT_NEAR(seen.b, c.expected.b, 1e-6f);
  }
}

struct SoftCase {
  const char* what;
  double radius;
  int subdivs;
  int passKind;
  int rayFlags;
  int samples;
};

TEST(LightOmni, AShadowRadiusGivesSoftShadowsWithSubdivsSquaredSamples) {
  const SoftCase cases[] = {
      {"radius, 3 subdivs", 0.5, 3, 0, 0, 9},
      {"radius, 8 subdivs", 0.5, 8, 0, 0, 64},
      {"no radius", 0.0, 8, 0, 0, 1},
      {"radius at the threshold", 1e-6, 8, 0, 0, 1},
      {"a pass without sampling", 0.5, 8, 3, 0, 1},
      {"a pass without sampling, soft shadows kept", 0.5, 3, 3, 0x100, 9},
  };
  for (const SoftCase& c : cases) {
    SCOPED_TRACE(c.what);
    LightScene s("nyra_LightOmni.so", "LightOmni");
    s.addPlane(Vector(0.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f));
    placeAt(s, Vector(0.0f, 0.0f, 2.0f));
    s.setFloat("shadowRadius", c.radius);
    s.setInt("shadowSubdivs", c.subdivs);
    s.begin();
    s.services->dmcSampler->threshold = 0.0f;  // every asked sample is taken
    NyraContext& rc = s.hitAt(kEye, kLook);
    rc.passKind = c.passKind;
    rc.rayFlags = c.rayFlags;
    s.lambert.evals = 0;
    const Color lit = s.light->illuminate(rc, s.lambert, nullptr);
    EXPECT_EQ(s.lambert.evals.load(), c.samples);
    // Highlights and the cosine follow the light's centre: the open light is exact.
    EXPECT_NEAR(lit.g, 0.25f, 1e-6f);
    EXPECT_TRUE(s.light->illuminate(rc, s.lambert, reinterpret_cast<IrradSample*>(&rc)).isBlack());
  }
}

TEST(LightOmni, ASmallBlockerGivesAPenumbraOnlyToASoftLight) {
  float seen[2] = {0, 0};
  for (int soft = 0; soft < 2; ++soft) {
    LightScene s("nyra_LightOmni.so", "LightOmni");
    s.addPlane(Vector(0.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f));
    s.addBlocker(Vector(0.3f, 0.0f, 1.9f), 0.15);  // off the axis to the centre, inside the cone of the disk
    placeAt(s, Vector(0.0f, 0.0f, 2.0f));
    s.setFloat("shadowRadius", soft ? 0.5 : 0.0);
    s.begin();
    s.services->dmcSampler->threshold = 0.0f;
    NyraContext& rc = s.hitAt(kEye, kLook);
    seen[soft] = s.light->illuminate(rc, s.lambert, nullptr).g;
  }
  EXPECT_FLOAT_EQ(seen[0], 0.25f);
  EXPECT_GT(seen[1], 0.05f);
  EXPECT_LT(seen[1], 0.24f);
}

// Whether the segment from p to q passes through the axis-aligned box of centre c and half side h.
bool segmentMeetsBox(const double p[3], const double q[3], const double c[3], double h) {
  double t0 = 0.0, t1 = 1.0;
  for (int k = 0; k < 3; ++k) {
    const double d = q[k] - p[k], lo = c[k] - h - p[k], hi = c[k] + h - p[k];
    if (std::fabs(d) < 1e-15) {
      if (lo > 0.0 || hi < 0.0) return false;
      continue;
    }
    const double a = std::min(lo / d, hi / d), b = std::max(lo / d, hi / d);
    t0 = std::max(t0, a);
    t1 = std::min(t1, b);
  }
  return t0 <= t1;
}

// The share of the disk of radius r around the light l, facing the point p, that the box leaves
// open to p: the midpoint rule over 200 x 200 cells of equal area.
double openShareOfTheFacingDisk(const double p[3], const double l[3], double r, const double c[3], double h) {
  double d[3] = {l[0] - p[0], l[1] - p[1], l[2] - p[2]};
  const double len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  for (double& x : d) x /= len;
  // Any two unit vectors across d span the same disk.
  double u[3] = {0.0, d[2], -d[1]};
  const double ul = std::sqrt(u[1] * u[1] + u[2] * u[2]);
  for (double& x : u) x /= ul;
  const double v[3] = {d[1] * u[2] - d[2] * u[1], d[2] * u[0] - d[0] * u[2], d[0] * u[1] - d[1] * u[0]};
  const int n = 200;
  int open = 0;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      const double rho = r * std::sqrt((i + 0.5) / n), phi = 2.0 * 3.14159265358979323846 * (j + 0.5) / n;
      double q[3];
      for (int k = 0; k < 3; ++k) q[k] = l[k] + rho * (std::cos(phi) * u[k] + std::sin(phi) * v[k]);
      if (!segmentMeetsBox(p, q, c, h)) ++open;
    }
  return double(open) / (n * n);
}

// The core's light loop gives a soft omni light's shadow: a box between the floor and a light of
// shadowRadius 1.5 leaves each floor point the open share of the disk of that radius facing it,
// times the light of the centre, where the hard light leaves all or nothing. The mean over the
// penumbra agrees with the disk's within 1 % plus three standard errors of a mean of independent
// samples (the run's are stratified, so no noisier).
TEST(LightOmni, TheLightLoopGivesTheSoftShadowOfTheDiskFacingEachPoint) {
  const double light[3] = {0.0, 0.0, 4.0}, box[3] = {0.0, 0.0, 2.0}, half = 0.5, radius = 1.5;
  const int points = 64, subdivs = 32;
  std::vector<float> seen[2];
  for (int soft = 0; soft < 2; ++soft) {
    LightScene s("nyra_LightOmni.so", "LightOmni");
    s.addPlane(Vector(0.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f));
    auto b = std::make_unique<TestShape>();
    b->kind = TestShape::box;
    b->c[0] = box[0], b->c[1] = box[1], b->c[2] = box[2];
    b->radius = half;
    s.server.add(std::move(b));
    placeAt(s, Vector(0.0f, 0.0f, 4.0f));
    s.setFloat("intensity", 16.0);
    s.setFloat("shadowRadius", soft ? radius : 0.0);
    s.setInt("shadowSubdivs", subdivs);
    s.beginAllSamples();
    for (int i = 0; i < points; ++i) {
      // Each point a pixel of its own, with its own seed.
      s.renderer.getContextAt(0)->dmcSeed = uint32_t(977 * i + 1);
      seen[soft].push_back(s.shade(Vector(0.05f * float(i), 0.0f, 0.5f), Vector(0.0f, 0.0f, -1.0f)).g);
    }
  }
  double sumSeen = 0.0, sumExpected = 0.0, variance = 0.0;
  int penumbra = 0;
  for (int i = 0; i < points; ++i) {
    const double x = 0.05 * i, p[3] = {x, 0.0, 0.0};
    const double d2 = x * x + 16.0;
    const double open = 16.0 / d2 * (4.0 / std::sqrt(d2));
    const double share = openShareOfTheFacingDisk(p, light, radius, box, half);
    SCOPED_TRACE(x);
    if (share < 0.1 || share > 0.9) continue;
    ++penumbra;
    EXPECT_GT(std::fabs(seen[1][size_t(i)] - seen[0][size_t(i)]), 0.05 * open);
    sumSeen += seen[1][size_t(i)];
    sumExpected += share * open;
    variance += open * open * share * (1.0 - share) / (subdivs * subdivs);
  }
  ASSERT_GE(penumbra, 40);
  const double expected = sumExpected / penumbra;
  EXPECT_NEAR(sumSeen / penumbra, expected, 0.01 * expected + 3.0 * std::sqrt(variance) / penumbra);
}

struct AmbientCase {
  const char* what;
  double shade;  // < 0: the default 0.45
  float expected;
};

// A hard light's samples all take its position; a soft one's are each checked.
TEST(LightOmni, TheSurfaceSideDecidesItsSamples) {
  for (double radius : {0.0, 0.2}) {
    SCOPED_TRACE(radius);
    LightScene s("nyra_LightOmni.so", "LightOmni");
    s.addPlane(Vector(0.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f));
    placeAt(s, Vector(0.0f, 0.0f, 2.0f));
    s.setFloat("shadowRadius", radius);
    s.begin();
    expectTheSurfaceSideDecidesTheSamples(s, radius == 0.0);
  }
}

TEST(LightAmbient, MixesTheShadowedOmniWithUnshadowedLightAlongTheNormal) {
  // The blocker hides the light: the omni part is black, the ambient part is the Lambert answer
  // to the (unattenuated) colour along the normal.
  const AmbientCase cases[] = {
      {"ambient only", 0.0, 0.8f},
      {"omni only", 1.0, 0.0f},
      {"default mix", -1.0, 0.55f * 0.8f},
      {"quarter", 0.25, 0.75f * 0.8f},
  };
  for (const AmbientCase& c : cases) {
    SCOPED_TRACE(c.what);
    LightScene s("nyra_LightOmni.so", "LightAmbient");
    ASSERT_NE(s.light, nullptr);
    s.addPlane(Vector(0.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f));
    s.addBlocker(Vector(0.0f, 0.0f, 1.0f), 0.3);
    placeAt(s, Vector(0.0f, 0.0f, 2.0f));
    s.setColor("color", Color(0.8f, 0.8f, 0.8f));
    if (c.shade >= 0.0) s.setFloat("ambient_shade", c.shade);
    s.begin();
    NyraContext& rc = s.hitAt(kEye, kLook);
    EXPECT_NEAR(s.light->illuminate(rc, s.lambert, nullptr).g, c.expected, 1e-6f);
    // The core's light loop gives the same mix.
    EXPECT_NEAR(s.shade(kEye, kLook).g, c.expected, 1e-6f);
  }
  LightScene off("nyra_LightOmni.so", "LightAmbient");
  off.addPlane(Vector(0.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f));
  off.setInt("enabled", 0);
  off.setFloat("ambient_shade", 0.0);
  off.begin();
  NyraContext& rc = off.hitAt(kEye, kLook);
  EXPECT_TRUE(off.light->illuminate(rc, off.lambert, nullptr).isBlack());
}

TEST(LightOmni, EmitsPhotonsFromItsPositionOverTheSphere) {
  LightScene s("nyra_LightOmni.so", "LightOmni");
  placeAt(s, Vector(1.0f, -2.0f, 3.0f));
  s.setColor("color", Color(0.5f, 1.0f, 0.25f));
  s.setFloat("diffuseMult", 3.0);
  s.setFloat("causticMult", 5.0);
  NyraContext& rc = s.begin();
  EXPECT_EQ(s.light->getNumPhotons(), 250000);
  EXPECT_EQ(s.light->getNumCausticPhotons(), 1000000);
  for (int flags : {kPhotonDiffuse | kPhotonStoreBounds, 0}) {
    SCOPED_TRACE(flags);
    NyraContext p = rc;
    p.rayFlags = flags;
    p.normal = Vector(0.0f, 0.0f, 1.0f);
    s.light->emitPhoton(p, 0.5f);
    EXPECT_DOUBLE_EQ(p.origin.x, 1.0);
    EXPECT_DOUBLE_EQ(p.origin.y, -2.0);
    EXPECT_DOUBLE_EQ(p.origin.z, 3.0);
    EXPECT_NEAR(p.dir.length(), 1.0f, 1e-6f);
    EXPECT_EQ(p.timeFraction, 0.0);
    const float m = flags ? 1.5f : 2.5f;
    EXPECT_FLOAT_EQ(p.photonPower.r, 0.5f * m * 2.0f);
    EXPECT_FLOAT_EQ(p.photonPower.b, 0.25f * m * 2.0f);
    EXPECT_EQ(p.photonBounds[0], flags ? 1.0f : 0.0f);
    // Uniform over the whole sphere: half the uniform hemisphere's density.
    EXPECT_EQ(p.photonBounds[1], flags ? 0.5f : 0.0f);
    EXPECT_EQ(p.normal.z, flags ? 0.0f : 1.0f);
  }
  float a = 0, b = 0;
  s.light->getPhotonBounds(nullptr, a, b);
  EXPECT_EQ(a, 1.0f);
  EXPECT_EQ(b, 0.5f);
  // Directions of successive photons spread over the whole sphere.
  NyraContext p = rc;
  Vector sum(0.0f, 0.0f, 0.0f);
  for (int i = 0; i < 256; ++i) {
    p.dmcSample = i;
    p.dmcDimension = 0;
    s.light->emitPhoton(p, 1.0f);
    sum += p.dir;
  }
  EXPECT_LT(sum.length() / 256.0f, 0.1f);

  LightScene off("nyra_LightOmni.so", "LightOmni");
  off.setInt("enabled", 0);
  off.begin();
  EXPECT_EQ(off.light->getNumPhotons(), 0);
  EXPECT_EQ(off.light->getNumCausticPhotons(), 0);
}

TEST(LightOmni, PhotonDirectionDensitiesIntegrateOverTheSphere) {
  LightScene s("nyra_LightOmni.so", "LightOmni");
  s.setTransform(Matrix(1), Vector(1.0f, -2.0f, 3.0f));
  NyraContext& rc = s.begin();
  const double pi = 3.14159265358979323846;
  expectPhotonIntegrals(
      *s.light, rc,
      {{"the whole sphere", [](const NyraContext&) { return 1.0; }, 1, 4.0 * pi},
       {"z squared", [](const NyraContext& P) { return double(P.dir.z) * P.dir.z; }, 1, 4.0 * pi / 3.0},
       {"x on its positive side", [](const NyraContext& P) { return std::max(0.0, double(P.dir.x)); }, 1, pi}},
      2.0 * pi);
}

uint32_t bitsOf(float f) {
  uint32_t u = 0;
  std::memcpy(&u, &f, 4);
  return u;
}

TEST(LightOmni, RTRecordIsTypeTwoWithEveryWordWritten) {
  for (const char* type : {"LightOmni", "LightAmbient"}) {
    SCOPED_TRACE(type);
    LightScene s("nyra_LightOmni.so", type);
    placeAt(s, Vector(1.0f, -2.0f, 3.5f));
    s.setColor("color", Color(0.5f, 0.25f, 1.0f));
    s.setFloat("intensity", 2.0);
    s.setFloat("shadowBias", 0.125);
    s.begin();
    auto* rt = static_cast<RTLightInterface*>(s.plugin->newInterface(EXT_RTLIGHT));
    ASSERT_NE(rt, nullptr);
    RTLightData* r = rt->newRTLightData();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->type, 2);
    ASSERT_EQ(r->size, 36);
    const uint32_t expected[9] = {2u,          bitsOf(1.0f), bitsOf(-2.0f), bitsOf(3.5f), bitsOf(1.0f),
                                  bitsOf(0.5f), bitsOf(2.0f), bitsOf(1.0f),  bitsOf(0.125f)};
    EXPECT_EQ(std::memcmp(r->data, expected, sizeof expected), 0);
    rt->deleteRTLightData(r);
  }
}

// Under a scene offset the light sits in the frame's scene space, static or sampled for motion
// blur: its engine record and the floor below it (moved there like the core's geometry) agree.
TEST(LightOmni, TheLightMovesWithTheSceneOffset) {
  struct Case {
    int blur, nsamples;
  };
  for (const Case& c : {Case{0, 0}, Case{1, 2}, Case{1, 0}}) {
    SCOPED_TRACE(std::to_string(c.blur) + " " + std::to_string(c.nsamples));
    LightScene s("nyra_LightOmni.so", "LightOmni");
    placeAt(s, Vector(1.0f, 2.0f, 3.0f));
    s.setInt("nsamples", c.nsamples);
    s.setFloat("cutoffThreshold", 0.0);
    s.sequence.motionBlur.on = c.blur;
    s.frame.frameStart = 0.0;
    s.frame.frameEnd = 1.0;
    s.frame.sceneOffset = TracePoint(10.0, 20.0, 30.0);
    // The floor z = 0 in scene space, 3 below the light.
    s.addPlane(Vector(-9.0f, -18.0f, -30.0f), Vector(0.0f, 0.0f, 1.0f));
    s.begin();
    auto* rt = static_cast<RTLightInterface*>(s.plugin->newInterface(EXT_RTLIGHT));
    ASSERT_NE(rt, nullptr);
    RTLightData* r = rt->newRTLightData();
    const uint32_t position[3] = {bitsOf(-9.0f), bitsOf(-18.0f), bitsOf(-27.0f)};
    EXPECT_EQ(std::memcmp(r->data + 1, position, sizeof position), 0);
    rt->deleteRTLightData(r);
    const Color seen = s.shade(Vector(-9.0f, -18.0f, -25.0f), Vector(0.0f, 0.0f, -1.0f));
    EXPECT_NEAR(seen.g, 1.0f / 9.0f, 1e-5f);
  }
}

TEST(LightOmni, ABlackPhotometricColourAndAPointAtTheLightGiveNoLight) {
  {
    // A colour of average 0 in lumens: the factor would divide by 0.
    LightScene s("nyra_LightOmni.so", "LightOmni");
    s.addPlane(Vector(0.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f));
    placeAt(s, Vector(0.0f, 0.0f, 2.0f));
    s.setInt("units", 1);
    s.setColor("color", Color(0.0f, 0.0f, 0.0f));
    s.setColor("shadowColor", Color(1.0f, 1.0f, 1.0f));
    s.setFloat("cutoffThreshold", -1.0);
    s.begin();
    const Color seen = s.shade(kEye, kLook);
    EXPECT_TRUE(std::isfinite(seen.r) && seen.isBlack());
    auto* rt = static_cast<RTLightInterface*>(s.plugin->newInterface(EXT_RTLIGHT));
    RTLightData* r = rt->newRTLightData();
    for (int w = 4; w <= 6; ++w) EXPECT_EQ(r->data[w], 0u) << w;
    rt->deleteRTLightData(r);
  }
  for (double decay : {2.0, 0.0}) {
    SCOPED_TRACE(decay);
    // The light sits on the floor point the camera sees.
    LightScene s("nyra_LightOmni.so", "LightOmni");
    s.addPlane(Vector(0.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f));
    placeAt(s, Vector(0.0f, 0.0f, 0.0f));
    s.setFloat("decay", decay);
    s.setFloat("cutoffThreshold", -1.0);
    s.setFloat("shadowRadius", 0.5);
    s.begin();
    const Color seen = s.shade(kEye, kLook);
    EXPECT_TRUE(std::isfinite(seen.r) && seen.isBlack());
    NyraContext& rc = s.hitAt(kEye, kLook);
    const Color direct = s.light->illuminate(rc, s.lambert, nullptr);
    EXPECT_TRUE(std::isfinite(direct.r) && std::isfinite(direct.g) && std::isfinite(direct.b));
  }
}

TEST(LightOmni, RenderThreadsShadeAtOnceEachFromItsOwnPool) {
  LightScene s("nyra_LightOmni.so", "LightOmni");
  s.addPlane(Vector(0.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f));
  s.addBlocker(Vector(0.0f, 0.0f, 1.0f), 0.3);
  placeAt(s, Vector(0.0f, 0.0f, 2.0f));
  s.setColor("shadowColor", Color(0.4f, 0.4f, 0.4f));
  constexpr int kThreads = 4;
  s.begin(kThreads);
  // Floor points along x: under the blocker they see the shadow colour, away from it the light.
  auto expected = [](float x) {
    const float d2 = x * x + 4.0f;
    const float cosine = 2.0f / std::sqrt(d2);
    // The ray from (x, 0, 0) to the light passes the blocker's centre at distance |x| / 2 * cos.
    const bool blocked = std::fabs(x) * 0.5f * cosine < 0.3f;
    return (blocked ? 0.4f : 1.0f) / d2 * cosine;
  };
  std::vector<std::thread> workers;
  std::atomic<int> wrong{0};
  for (int t = 0; t < kThreads; ++t) {
    workers.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        const float x = -3.0f + 0.03f * float(i);
        if (std::fabs(std::fabs(x) * 0.5f * 2.0f / std::sqrt(x * x + 4.0f) - 0.3f) < 0.01f) continue;  // the edge
        const Color c = s.shade(Vector(x, 0.0f, 0.5f), Vector(0.0f, 0.0f, -1.0f), t);
        if (std::fabs(c.g - expected(x)) > 1e-5f) ++wrong;
      }
    });
  }
  for (std::thread& w : workers) w.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(LightOmni, SamplersComeFromBlocksOfTenReclaimedAtFrameEnd) {
  LightScene s("nyra_LightOmni.so", "LightOmni");
  s.addPlane(Vector(0.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f));
  placeAt(s, Vector(0.0f, 0.0f, 2.0f));
  s.begin();
  NyraContext& rc = s.hitAt(kEye, kLook);
  std::vector<LightSampler*> taken;
  for (int i = 0; i < 11; ++i) taken.push_back(s.light->newLightSampler(rc));
  for (int i = 0; i < 11; ++i) {
    ASSERT_NE(taken[size_t(i)], nullptr);
    for (int k = 0; k < i; ++k) EXPECT_NE(taken[size_t(i)], taken[size_t(k)]);
  }
  // A sampler given back is the next one handed out.
  s.light->deleteLightSampler(rc, taken[4]);
  EXPECT_EQ(s.light->newLightSampler(rc), taken[4]);
  s.light->deleteLightSampler(rc, nullptr);
  // Frame end takes every sampler back: the first block is used again from its start.
  s.pluginPart->frameEnd(&s.renderer);
  EXPECT_EQ(s.light->newLightSampler(rc), taken[0]);
  // A sampler of another thread's index is refused: this render has one thread.
  NyraContext other = rc;
  other.threadIndex = 1;
  EXPECT_EQ(s.light->newLightSampler(other), nullptr);
}

}  // namespace
}  // namespace NyraLightTest
