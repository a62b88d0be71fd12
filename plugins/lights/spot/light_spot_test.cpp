// The spot light as the plug-in manager loads it: its cone, decay and barn doors through the
// attenuation its samplers carry, its projected textures, photons, plane bounds and record.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "core/mapped_surface.h"
#include "plugins/lights/base/accel_light.h"
#include "plugins/lights/base/light_test_scene.h"
#include "plugins/lights/base/point_light.h"
#include "plugins/lights/light_table_check.h"

namespace NyraLightTest {
namespace {

// Checks the spot light's methods against values worked out by hand. Apart from the registration
// test, which uses a plug-in manager directly, the tests build a LightScene, set parameters, and
// call begin, where the light derives its cone, bands and squared distances; they then query the
// light or shade a point. Parameters therefore have to be set before begin. The attenuation tests
// share attenuationAt, which counts on a light at the origin with untransformed axes. Tables whose
// cases change parameters build a new scene for each case, so no setting carries over to the next.
constexpr const char* kLib = "nyra_LightSpot.so";

TEST(LightSpotLibrary, RegistersLightSpotWithItsTable) {
  DefaultPluginManager manager;
  NyraPluginHost host;
  PluginDesc* desc =
      onlyLightType(manager, host, kLib, "LightSpot", "Spot light plugin for Nyra", PluginID(2005040411));
  ASSERT_NE(desc, nullptr);
  // The description does not announce the accelerated interface, although the instance made below
  // hands it out through newInterface; a caller has to ask the instance.
  EXPECT_FALSE(desc->supportsInterface(EXT_ACCEL_LIGHT));
  // The point light's shared rows come first because SpotLight::parameters calls pointParameters
  // before it adds its own.
  std::vector<ParamRow> rows = pointLightRows();
  const std::vector<ParamRow> spot = {
      {"coneAngle", paramtype_float, -1, "The entire spot cone, in radians"},
      {"penumbraAngle", paramtype_float, -1,
       "The penumbra region, in radians; positive is outside the spot cone; negative is inside"},
      {"dropOff", paramtype_float, -1, "The dropOff attribute"},
      {"falloffType", paramtype_int, -1,
       "The type of transition in the penumbra region; 0 - linear; 1 - smooth cubic"},
      {"decay", paramtype_float, -1, nullptr},
      {"barnDoor", paramtype_bool, -1, "true to produce a barn door effect."},
      {"barnDoorLeft", paramtype_float, -1, "angle between the light direction and the left barn door"},
      {"barnDoorRight", paramtype_float, -1, "angle between the light direction and the right barn door"},
      {"barnDoorTop", paramtype_float, -1, "angle between the light direction and the top barn door"},
      {"barnDoorBottom", paramtype_float, -1, "angle between the light direction and the bottom barn door"},
      {"useDecayRegions", paramtype_bool, -1, "True to use decay regions."},
      {"startDistance1", paramtype_float, -1, "Start of first decay region"},
      {"endDistance1", paramtype_float, -1, "End of first decay region"},
      {"startDistance2", paramtype_float, -1, "Start of second decay region"},
      {"endDistance2", paramtype_float, -1, "End of second decay region"},
      {"startDistance3", paramtype_float, -1, "Start of third decay region"},
      {"endDistance3", paramtype_float, -1, "End of third decay region"},
  };
  rows.insert(rows.end(), spot.begin(), spot.end());
  expectRows(static_cast<NyraPluginDesc*>(desc)->paramListDesc, rows);
  const NyraParameterListDesc* list = static_cast<NyraPluginDesc*>(desc)->paramListDesc;
  for (int k = 0; k < list->getParamCount(); ++k) {
    const NyraParamDecl& d = list->getParamDecl(k);
    // -1 marks a parameter whose default is not checked here; this works because the defaults that
    // are checked are all positive.
    float expected = -1.0f;
    if (d.name == "coneAngle" || d.name == "startDistance1") expected = 1.0f;
    if (d.name == "barnDoorLeft" || d.name == "barnDoorBottom") expected = 20.0f;
    if (d.name == "decay" || d.name == "endDistance1") expected = 2.0f;
    if (d.name == "endDistance3") expected = 10.0f;
    if (expected >= 0.0f) {
      EXPECT_FLOAT_EQ(d.floatValue, expected) << d.name;
    }
  }

  Plugin* plugin = manager.newPlugin("LightSpot", &host, 0);
  ASSERT_NE(plugin, nullptr);
  expectLightParts(plugin, {EXT_LIGHT, EXT_RTLIGHT, EXT_ACCEL_LIGHT, EXT_NYRA_PLUGIN});
  EXPECT_EQ(plugin->newInterface(EXT_GEOM_GEN), nullptr);
  // The same id with bit 32 set is a different interface. A comparison that kept just the low 32
  // bits would wrongly return the accelerated one.
  EXPECT_EQ(plugin->newInterface(EXT_ACCEL_LIGHT | (InterfaceID(1) << 32)), nullptr);
  manager.deleteAll();
}

// What the light's sampler carries for a point at angle theta off the axis, at a distance.
Color attenuationAt(LightScene& s, NyraContext& rc, float theta, float distance, float sideways = 0.0f) {
  // The point lies on the negative z side, where the light shines. A nonzero sideways moves it
  // along y, and then theta and distance no longer describe it: theta 0, distance 1, sideways 1.5
  // gives (0, 1.5, -1), about 1.80 away and 0.98 radians off the axis.
  rc.point = TracePoint(double(distance * std::sin(theta)), double(sideways), double(-distance * std::cos(theta)));
  LightSampler* sampler = s.light->newLightSampler(rc);
  // ASSERT_NE returns without a value, which a function returning Color cannot do, hence the
  // expectation, the explicit test and a colour of -1 that matches none of the expected values.
  EXPECT_NE(sampler, nullptr);
  if (!sampler) return Color(-1.0f, -1.0f, -1.0f);
  // The attenuation is copied out before the sampler goes back to the light, as the sampler may
  // not be read after that.
  const Color a = static_cast<PhotoPointLightSampler*>(sampler)->attenuation;
  s.light->deleteLightSampler(rc, sampler);
  return a;
}

// Angles are in radians. The cone is a full angle that frame begin halves, while the penumbra is
// added to that half without being halved: cone 1 with penumbra 0.2 fades from 0.5 to 0.7 off the
// axis.
struct ConeCase {
  const char* what;
  double cone, penumbra;
  int falloffType;
  double dropOff, decay;
  float theta, distance;
  float expected;
  float sideways = 0.0f;
};

// The light sits at the origin and shines along -z.
TEST(LightSpot, TheConeShapesTheLight) {
  // The smooth falloff interpolates the cosine, not the angle, so its middle is at acos((0.8776 +
  // 0.7648) / 2), about 0.607 rather than 0.6. There s is 0.5 and s * s * (3 - 2s) is 0.5 too.
  const float smoothHalf = std::acos((std::cos(0.5f) + std::cos(0.7f)) * 0.5f);
  // The drop-off's sine argument is clamped at -1.57, just short of minus half pi, so 0.5 *
  // sin(-1.57) + 0.5 is about 1.6e-7 instead of 0.
  const float flat = 1.0f - 1.6e-7f;  // a drop-off of 0 still takes this much off
  // Penumbra -2 exceeds the cone of 1 and becomes -1, so the band runs from -0.5 to 0.5 and the
  // axis gets (0.5 - 0) / 1 = 0.5. Drop-off 1 at 0.4 gives a sine argument of 1.33 * 0.4 - 1.57 =
  // -1.038, which takes 0.0693 off. Decay 0 keeps distance out of the shape cases; decay 2 at
  // distance 2 and decay 1 at distance 4 both leave a quarter.
  const ConeCase cases[] = {
      {"penumbra 0.2: inside the inner edge 0.5", 1, 0.2, 0, 0, 0, 0.45f, 3, flat},
      {"penumbra 0.2: halfway to the outer edge 0.7", 1, 0.2, 0, 0, 0, 0.6f, 3, 0.5f},
      {"penumbra 0.2: past the outer edge", 1, 0.2, 0, 0, 0, 0.75f, 3, 0.0f},
      {"penumbra -0.2: inside the inner edge 0.3", 1, -0.2, 0, 0, 0, 0.25f, 3, flat},
      {"penumbra -0.2: halfway to the outer edge 0.5", 1, -0.2, 0, 0, 0, 0.4f, 3, 0.5f},
      {"penumbra -0.2: past the outer edge", 1, -0.2, 0, 0, 0, 0.55f, 3, 0.0f},
      {"penumbra -2 clamped to -1: the axis", 1, -2, 0, 0, 0, 0.0f, 3, 0.5f},
      {"penumbra -2 clamped to -1: a quarter off", 1, -2, 0, 0, 0, 0.25f, 3, 0.25f},
      {"penumbra -2 clamped to -1: outside", 1, -2, 0, 0, 0, 0.55f, 3, 0.0f},
      {"smooth: halfway in cosine", 1, 0.2, 1, 0, 0, smoothHalf, 3, 0.5f},
      {"smooth: inside", 1, 0.2, 1, 0, 0, 0.4f, 3, flat},
      {"smooth: outside", 1, 0.2, 1, 0, 0, 0.72f, 3, 0.0f},
      {"no penumbra: just inside", 1, 0, 0, 0, 0, 0.499f, 3, flat},
      {"no penumbra: just outside", 1, 0, 0, 0, 0, 0.501f, 3, 0.0f},
      {"drop-off 0 on the axis", 3, 0, 0, 0, 0, 0.0f, 3, flat},
      {"drop-off 1 at 0.4", 3, 0, 0, 1, 0, 0.4f, 3, 0.930695f},
      {"drop-off 1 at 1.2", 3, 0, 0, 1, 0, 1.2f, 3, 0.487001f},
      {"drop-off 1 beyond 3.14 / 1.33", 6, 0, 0, 1, 0, 2.5f, 3, 0.0f},
      {"negative drop-off stays flat", 3, 0, 0, -1, 0, 1.2f, 3, flat},
      {"decay 0", 3, 0, 0, 0, 0, 0.0f, 2, flat},
      {"decay 2", 3, 0, 0, 0, 2, 0.0f, 2, 0.25f * flat},
      {"decay 1", 3, 0, 0, 0, 1, 0.0f, 4, 0.25f * flat},
  };
  for (const ConeCase& c : cases) {
    SCOPED_TRACE(c.what);
    LightScene s(kLib, "LightSpot");
    // A failed assertion leaves the whole test, so the remaining cases do not run; the expectation
    // below lets them go on.
    ASSERT_NE(s.light, nullptr);
    s.setFloat("coneAngle", c.cone);
    s.setFloat("penumbraAngle", c.penumbra);
    s.setInt("falloffType", c.falloffType);
    s.setFloat("dropOff", c.dropOff);
    s.setFloat("decay", c.decay);
    NyraContext& rc = s.begin();
    EXPECT_NEAR(attenuationAt(s, rc, c.theta, c.distance).g, c.expected, 2e-6f);
  }
}

// The in-place halving and squaring do not build up from frame to frame.
TEST(LightSpot, EveryFrameStartsFromTheParameters) {
  LightScene s(kLib, "LightSpot");
  s.setFloat("penumbraAngle", 0.2);
  s.setFloat("decay", 0.0);
  s.set<DefIntParam>("useDecayRegions", 1);
  NyraContext& rc = s.begin();
  for (int frame = 0; frame < 3; ++frame) {
    SCOPED_TRACE(frame);
    // 0.6 is the middle of the band from 0.5 to 0.7. Were the cone halved again in the second
    // frame, the band would end at 0.25 + 0.2 = 0.45 and this point would be dark.
    EXPECT_NEAR(attenuationAt(s, rc, 0.6f, 1.5f).g, 0.5f, 1e-6f);
    // 2.5 squared is 6.25, between the first region's end of 4 and the second's start of 9.
    // Squaring the bounds twice would stretch the first region to 16 and light the point.
    EXPECT_EQ(attenuationAt(s, rc, 0.0f, 2.5f).g, 0.0f);
    s.renderer.endFrame();
    // Beginning the next frame restores the parameter values before the light converts them again,
    // which is what the next pass checks.
    ASSERT_EQ(s.renderer.beginFrame(&s.frame), 1);
  }
}

// Without a bound the default regions apply: 1 to 2, 3 to 6 and 8 to 10, ends included.
struct RegionCase {
  const char* what;
  float distance;
  bool lit;
  const char* bound = nullptr;  // a bound set to -3 (an end) or -4 (a start)
};

TEST(LightSpot, DecayRegionsLightOnlyWithinThem) {
  // Bounds are squared and compared with the squared distance, so their sign drops out. An end of
  // -3 becomes 9 and admits 2.5 (6.25); a start of -4 becomes 16, which shuts out 3.5 (12.25) and
  // admits 4.5 (20.25).
  const RegionCase cases[] = {
      {"first region", 1.5f, true},   {"between first and second", 2.5f, false},
      {"second region", 4.0f, true},  {"between second and third", 7.0f, false},
      {"third region", 9.0f, true},   {"past the third", 11.0f, false},
      {"before the first", 0.5f, false},
      {"first region widened by an end of -3", 2.5f, true, "endDistance1"},
      {"second region narrowed by a start of -4", 3.5f, false, "startDistance2"},
      {"a start of -4 acts as 4", 4.5f, true, "startDistance2"},
  };
  for (const RegionCase& c : cases) {
    SCOPED_TRACE(c.what);
    LightScene s(kLib, "LightSpot");
    s.setFloat("decay", 0.0);
    s.set<DefIntParam>("useDecayRegions", 1);
    // The conversion to std::string makes this compare the text; two plain character pointers
    // would compare addresses.
    if (c.bound) s.setFloat(c.bound, std::string(c.bound) == "startDistance2" ? -4.0 : -3.0);
    NyraContext& rc = s.begin();
    EXPECT_NEAR(attenuationAt(s, rc, 0.0f, c.distance).g, c.lit ? 1.0f : 0.0f, 1e-6f);
  }
}

// Door angles are in radians. The default of 20 is beyond anything atan2 returns, so such a door
// never closes; the right and bottom doors keep it throughout.
struct DoorCase {
  const char* what;
  bool doors;
  double left, top;
  float theta, distance, sideways;
  float expected;
};

// A cone wider than a half-space, so that points beside the light are inside it.
TEST(LightSpot, BarnDoorsCutTheCone) {
  const float flat = 1.0f - 1.6e-7f;
  // With the top door at 0.3, the point (0, 0.5, -1) sees the light at atan(0.5) = 0.464 on the +y
  // side, beyond the door, so it is dark. A point exactly beside the light along y has no x or z
  // part, so its horizontal door factor stays 0 and doors of any angle darken it.
  const DoorCase cases[] = {
      {"default doors: on the axis", true, 20, 20, 0.0f, 2, 0, flat},
      {"default doors: off the axis in x", true, 20, 20, 1.2f, 2, 0, flat},
      {"default doors: off the axis in y", true, 20, 20, 0.0f, 1, 1.5f, flat},
      {"default doors: exactly beside along y", true, 20, 20, 0.0f, 0, 2, 0.0f},
      {"no doors: exactly beside along y", false, 20, 20, 0.0f, 0, 2, flat},
      // The left door closes the light's +x side, the top door its +y side.
      {"left door at 0.5: inside it", true, 0.5, 20, 0.4f, 2, 0, flat},
      {"left door at 0.5: beyond it", true, 0.5, 20, 0.6f, 2, 0, 0.0f},
      {"left door at 0.5: the right side is open", true, 0.5, 20, -0.6f, 2, 0, flat},
      {"top door at 0.3: beyond it", true, 20, 0.3, 0.0f, 1, 0.5f, 0.0f},
      {"top door at 0.3: the bottom is open", true, 20, 0.3, 0.0f, 1, -0.5f, flat},
  };
  for (const DoorCase& c : cases) {
    SCOPED_TRACE(c.what);
    LightScene s(kLib, "LightSpot");
    // Half of 3.3 is 1.65, more than half pi (about 1.571), so a point at a right angle to the
    // axis is still within the cone.
    s.setFloat("coneAngle", 3.3);
    s.setFloat("decay", 0.0);
    s.set<DefIntParam>("barnDoor", c.doors ? 1 : 0);
    s.setFloat("barnDoorLeft", c.left);
    s.setFloat("barnDoorTop", c.top);
    NyraContext& rc = s.begin();
    EXPECT_NEAR(attenuationAt(s, rc, c.theta, c.distance, c.sideways).g, c.expected, 1e-6f);
  }
}

TEST(LightSpot, TexturesAreProjectedThroughTheCone) {
  UVWTexture texture;
  LightScene s(kLib, "LightSpot");
  s.set<DefPluginParam>("color_tex", &texture);
  s.setFloat("intensity", 2.0);
  // The light at (1, 2, 3), its axis along world x: it shines along -x.
  s.setTransform(Matrix(Vector(0.0f, 1.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f), Vector(1.0f, 0.0f, 0.0f)),
                 Vector(1.0f, 2.0f, 3.0f));
  NyraContext& rc = s.begin();
  // Lit points have negative z, which flips both directions: x = tan(0.5) at z = -1 gives u = 0.5
  // - 0.5 = 0, and half that distance in y gives v = 0.5 - 0.25 = 0.25.
  struct Case {
    const char* what;
    Vector point;  // light space x, y, z
    float u, v;
  } cases[] = {
      {"on the axis", Vector(0.0f, 0.0f, -4.0f), 0.5f, 0.5f},
      {"on the axis, nearer", Vector(0.0f, 0.0f, -0.5f), 0.5f, 0.5f},
      {"at the rim in x", Vector(std::tan(0.5f), 0.0f, -1.0f), 0.0f, 0.5f},
      {"halfway to the rim in y", Vector(0.0f, 0.5f * std::tan(0.5f), -1.0f), 0.5f, 0.25f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Light-space x, y, z are world y, z, x.
    rc.point = TracePoint(1.0 + c.point.z, 2.0 + c.point.x, 3.0 + c.point.y);
    // A known value to find again after the call. The light puts its own surface here while it
    // builds the sampler, and that surface is a local object, so a pointer left behind would
    // dangle.
    rc.isData.shadeData = nullptr;
    LightSampler* sampler = s.light->newLightSampler(rc);
    ASSERT_NE(sampler, nullptr);
    // The projecting surface is gone once newLightSampler returns, so the textured colour has to
    // be in the sampler already. The factor 2 below is the intensity.
    const Color col = static_cast<PhotoPointLightSampler*>(sampler)->color;
    EXPECT_NEAR(col.r, 2.0f * c.u, 1e-5f);
    EXPECT_NEAR(col.g, 2.0f * c.v, 1e-5f);
    EXPECT_EQ(col.b, 0.0f);
    EXPECT_EQ(rc.isData.shadeData, nullptr);  // the context's own shade data is back
    s.light->deleteLightSampler(rc, sampler);
  }
}

TEST(LightSpot, PhotonsStayInTheCone) {
  LightScene s(kLib, "LightSpot");
  s.setFloat("coneAngle", 1.0);
  s.setFloat("penumbraAngle", 0.4);  // photons ignore the penumbra
  s.setColor("color", Color(1.0f, 0.5f, 0.25f));
  s.setTransform(Matrix(1), Vector(0.0f, 0.0f, 5.0f));
  NyraContext& rc = s.begin();
  // The cone's solid angle divided by 2 pi, about 0.1224 for the half angle of 0.5.
  const float cap = 1.0f - std::cos(0.5f);
  float minCos = 1.0f;
  for (int i = 0; i < 256; ++i) {
    // Each photon starts from a fresh copy of the context, so what emission writes does not reach
    // the next one.
    NyraContext p = rc;
    p.dmcSample = i;
    p.rayFlags = kPhotonDiffuse | kPhotonStoreBounds;
    s.light->emitPhoton(p, 2.0f);
    EXPECT_DOUBLE_EQ(p.origin.z, 5.0);
    EXPECT_NEAR(p.dir.length(), 1.0f, 1e-5f);
    minCos = std::min(minCos, -p.dir.z);
    // Green 0.5 times the cap times the weight 2, so the power equals the cap itself.
    EXPECT_FLOAT_EQ(p.photonPower.g, 0.5f * cap * 2.0f);
    EXPECT_EQ(p.photonBounds[0], 1.0f);
    EXPECT_FLOAT_EQ(p.photonBounds[1], 1.0f / cap);
  }
  EXPECT_GE(minCos, std::cos(0.5f) - 1e-6f);
  // Directions uniform over the cap have evenly spread cosines, so about 19 percent of them,
  // (0.9004 - 0.8776) / 0.1224, should lie beyond 0.45.
  EXPECT_LT(minCos, std::cos(0.45f));  // the photons reach out to the rim
  float a = 0, b = 0;
  // The light ignores the first argument, so null will do, and the pair must agree with the bounds
  // each photon carried.
  s.light->getPhotonBounds(nullptr, a, b);
  EXPECT_EQ(a, 1.0f);
  EXPECT_FLOAT_EQ(b, 1.0f / cap);
}

TEST(LightSpot, PhotonDirectionDensitiesIntegrateOverTheCone) {
  // Over the cone of half angle 0.5 about the light's -z axis.
  LightScene s(kLib, "LightSpot");
  s.setFloat("coneAngle", 1.0);
  s.setTransform(Matrix(1), Vector(0.0f, 0.0f, 5.0f));
  NyraContext& rc = s.begin();
  const double pi = 3.14159265358979323846;
  // The closed forms are about 0.769 for the solid angle and 0.722 for the cosine, as 2 pi times
  // the integral of cos * sin from 0 to 0.5 is pi * sin(0.5) squared. The direction's z is negated
  // because the light shines along -z.
  expectPhotonIntegrals(*s.light, rc,
                        {{"the cone's solid angle", [](const NyraContext&) { return 1.0; }, 1, 2.0 * pi * (1.0 - std::cos(0.5))},
                         {"the cosine about the axis", [](const NyraContext& P) { return -double(P.dir.z); }, 1,
                          pi * std::sin(0.5) * std::sin(0.5)}},
                        2.0 * pi);
}

TEST(LightSpot, LightsALambertPlaneWithinItsConeOnly) {
  LightScene s(kLib, "LightSpot");
  s.setTransform(Matrix(1), Vector(0.0f, 0.0f, 2.0f));
  s.addPlane(Vector(0.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f));
  s.begin();
  // Straight below the light at distance 2, the default decay of 2 leaves a quarter.
  EXPECT_NEAR(s.shade(Vector(0.0f, 0.0f, 1.0f), Vector(0.0f, 0.0f, -1.0f)).g, 0.25f, 1e-6f);
  // Three units aside the angle is atan(3 / 2) = 0.98, outside the half angle of 0.5. The falloff
  // there is exactly 0, so an exact comparison holds.
  EXPECT_EQ(s.shade(Vector(3.0f, 0.0f, 1.0f), Vector(0.0f, 0.0f, -1.0f)).g, 0.0f);
}

TEST(LightSpot, TheSurfaceSideDecidesItsSamples) {
  for (double radius : {0.0, 0.3}) {
    SCOPED_TRACE(radius);
    LightScene s(kLib, "LightSpot");
    s.setTransform(Matrix(1), Vector(0.0f, 0.0f, 2.0f));
    s.addPlane(Vector(0.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f));
    s.setFloat("shadowRadius", radius);
    s.begin();
    // The flag matches samplePointFixed, which is true just for a shadow radius of 0; at 0.3 the
    // samples spread over a disk.
    expectTheSurfaceSideDecidesTheSamples(s, radius == 0.0);
  }
}

TEST(LightSpot, GivesTheConeToTheAcceleratedInterface) {
  struct Case {
    double cone, penumbra;
    float total;
    int planes;
  } cases[] = {{3, 0.5, 3.1415927f, 1}, {1, 0.2, 1.2f, 6}, {1, -0.2, 1.2f, 6}, {0.5, -2, 2.5f, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.total);
    LightScene s(kLib, "LightSpot");
    s.setFloat("coneAngle", c.cone);
    s.setFloat("penumbraAngle", c.penumbra);
    s.setTransform(Matrix(1), Vector(1.0f, 2.0f, 3.0f));
    s.begin();
    auto* accel = static_cast<AcceleratedSpotLightInterface*>(s.plugin->newInterface(EXT_ACCEL_LIGHT));
    ASSERT_NE(accel, nullptr);
    Vector p, d;
    float angle = 0.0f;
    accel->getSpotParams(p, d, angle);
    EXPECT_FLOAT_EQ(angle, c.total);
    EXPECT_EQ(p.z, 3.0f);
    EXPECT_EQ(d.z, -1.0f);
    // Room for the planes, so that the library never grows this module's table.
    Table<LightPlane> planes(6);
    planes.setCount(6);
    // Emptied again, so that the count checked below comes from getBoundingPlanes alone.
    planes.setCount(0);
    accel->getBoundingPlanes(planes);
    EXPECT_EQ(planes.count(), c.planes);
    EXPECT_EQ(accel->accelQuery(nullptr), 1);
  }
}

TEST(LightSpot, RTRecordIsTypeThreeWithEveryWordAndItsTwoLines) {
  LightScene s(kLib, "LightSpot");
  // The axis is world x, the light at (1, 2, 3).
  s.setTransform(Matrix(Vector(0.0f, 1.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f), Vector(1.0f, 0.0f, 0.0f)),
                 Vector(1.0f, 2.0f, 3.0f));
  s.setColor("color", Color(0.5f, 0.25f, 1.0f));
  s.setFloat("intensity", 4.0);
  s.setFloat("shadowBias", 0.5);
  s.begin();
  auto* rt = static_cast<RTLightInterface*>(s.plugin->newInterface(EXT_RTLIGHT));
  ASSERT_NE(rt, nullptr);
  testing::internal::CaptureStdout();
  RTLightData* r = rt->newRTLightData();
  // The capture ends before the next assertion, since leaving the test early would otherwise keep
  // standard output redirected.
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->type, 3);
  // 24 words of 4 bytes: the type, then the 23 floats below.
  ASSERT_EQ(r->size, 96);
  // The inverse of the rotation is its transpose: columns (0,0,1), (1,0,0), (0,1,0).
  const float words[23] = {1, 2, 3, 2, 1, 4, 1, 0.5f, std::cos(0.5f), std::cos(0.5f) - 0.035f, 0,
                           0, 0, 1, 1, 0, 0, 0, 1, 0, 1, 0, 0};
  uint32_t expected[24] = {3u};
  // Floats are compared by their bits, so a rounding difference or a negative zero would fail. The
  // last three words are the positive z axis, not the direction of shining that getSpotParams
  // returns.
  std::memcpy(expected + 1, words, sizeof words);
  for (int i = 0; i < 24; ++i) EXPECT_EQ(r->data[i], expected[i]) << "word " << i;
  EXPECT_EQ(out, "LIGHT: 1.000000,2.000000,3.000000\nLIGHT_SHADOW_BIAS: 0.500000\n");
  // The record goes back to the light that made it, which releases it with the counterpart of its
  // own allocation.
  rt->deleteRTLightData(r);
}

}  // namespace
}  // namespace NyraLightTest
