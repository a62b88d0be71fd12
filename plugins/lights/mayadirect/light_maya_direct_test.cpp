// The directional light with its own shadow sampler, as the plug-in manager loads it: its
// sampler rules, its evaluation and channels, motion samples, projected textures, its record and
// soft shadows in a render.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "core/mapped_surface.h"
#include "core/render_channels.h"
#include "core/shading/channels.h"
#include "core/shading/services.h"
#include "plugins/lights/base/light_test_scene.h"
#include "plugins/lights/light_table_check.h"
#include "sdk/params/list_params.h"

namespace NyraLightTest {
namespace {

// Library name handed to each LightScene and to the registration test, so all the tests here
// exercise the same built plug-in.
constexpr const char* kLib = "nyra_MayaLightDirect.so";

TEST(MayaLightDirectLibrary, RegistersTheLightWithItsTable) {
  DefaultPluginManager manager;
  NyraPluginHost host;
  PluginDesc* desc =
      onlyLightType(manager, host, kLib, "MayaLightDirect", "Maya Direct light plugin for Nyra", PluginID(2005030816));
  ASSERT_NE(desc, nullptr);
  // The common rows it shares keep their texts; the order is its own.
  std::vector<ParamRow> common = pointLightRows();
  // Looks a shared row up by name and copies it. An unknown name keeps its place in the list as a
  // row with -1 fields, so a misspelt name does not silently shorten the expected table.
  auto row = [&](const char* name) {
    for (const ParamRow& r : common)
      if (std::string(r.name) == name) return r;
    return ParamRow{name, -1, -1, nullptr};
  };
  std::vector<ParamRow> rows;
  for (const char* name : {"color", "color_tex", "intensity", "intensity_tex", "transform", "shadowBias",
                           "photonSubdivs", "causticSubdivs"})
    rows.push_back(row(name));
  // Written out by hand between the shared rows because order counts: it sits after causticSubdivs
  // and before shadowRadius.
  rows.push_back({"shadows", paramtype_bool, -1, nullptr});
  for (const char* name : {"shadowRadius", "shadowSubdivs", "shadowColor", "shadowColor_tex", "enabled",
                           "affectDiffuse", "affectSpecular", "nsamples", "channels", "channels_raw",
                           "channels_diffuse", "channels_specular"})
    rows.push_back(row(name));
  expectRows(static_cast<NyraPluginDesc*>(desc)->paramListDesc, rows);

  Plugin* plugin = manager.newPlugin("MayaLightDirect", &host, 0);
  ASSERT_NE(plugin, nullptr);
  expectLightParts(plugin, {EXT_LIGHT, EXT_RTLIGHT, EXT_NYRA_PLUGIN});
  // Asking for an interface the light does not have has to give null.
  EXPECT_EQ(plugin->newInterface(EXT_GEOM_GEN), nullptr);
  EXPECT_EQ(plugin->newInterface(EXT_ACCEL_LIGHT), nullptr);
  // The host is declared after the manager and so is destroyed before it. Deleting the plug-ins
  // here happens while the host they were created with still exists.
  manager.deleteAll();
}

// It emits no photons, so it asks for none.
TEST(MayaLightDirect, ReportsNoPhotonsAndATypeOneRecord) {
  LightScene s(kLib, "MayaLightDirect");
  // A non-zero setting, so the zero photon counts below come from the light itself and not from an
  // empty parameter.
  s.setInt("photonSubdivs", 20);
  // The z axis is world x.
  s.setTransform(Matrix(Vector(0.0f, 1.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f), Vector(1.0f, 0.0f, 0.0f)),
                 Vector(5.0f, 0.0f, 0.0f));
  // Three different components, so a record with swapped colour channels would not match.
  s.setColor("color", Color(0.5f, 0.25f, 1.0f));
  s.setFloat("intensity", 4.0);
  s.setFloat("shadowBias", 0.5);
  NyraContext& rc = s.begin();
  EXPECT_EQ(s.light->getNumPhotons(), 0);
  EXPECT_EQ(s.light->getNumCausticPhotons(), 0);
  // The photon goes into a copy, which leaves the scene's own context untouched.
  NyraContext p = rc;
  s.light->emitPhoton(p, 1.0f);
  EXPECT_EQ(p.photonPower.g, 0.0f);
  // Both start at zero, so reading 1e18 afterwards proves that the call wrote them.
  float a = 0, b = 0;
  s.light->getPhotonBounds(nullptr, a, b);
  EXPECT_EQ(a, 1e18f);
  EXPECT_EQ(b, 1e18f);

  auto* rt = static_cast<RTLightInterface*>(s.plugin->newInterface(EXT_RTLIGHT));
  ASSERT_NE(rt, nullptr);
  // Captures standard output around the creation of the record, which has to print nothing.
  testing::internal::CaptureStdout();
  RTLightData* r = rt->newRTLightData();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->type, 1);
  // 36 bytes are nine 4-byte words. This is an ASSERT because the loop below reads all nine.
  ASSERT_EQ(r->size, 36);
  // The colour as bound, without the intensity.
  const float words[8] = {1.0f, 0.0f, 0.0f, 0.5f, 0.25f, 1.0f, 1.0f, 0.5f};
  // Word 0 is the integer 1 and the other eight are floats. Copying their bytes lets the whole
  // record be compared bit for bit, with no tolerance. The axis comes first as (1, 0, 0), then the
  // colour; the intensity of 4 appears in no word.
  uint32_t expected[9] = {1u};
  std::memcpy(expected + 1, words, sizeof words);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(r->data[i], expected[i]) << "word " << i;
  rt->deleteRTLightData(r);
}

// A shading point at the origin facing +z.
void facingUp(NyraContext& rc, int hitKind = 0) {
  // The shading and the geometric normal are the same, so a light is either above the horizon for
  // both or below it for both.
  rc.point = TracePoint(0.0, 0.0, 0.0);
  rc.normal = rc.gnormal = Vector(0.0f, 0.0f, 1.0f);
  rc.hasHit = true;
  rc.hitKind = hitKind;
}

// One row of the sampler test. The defaults describe an unblocked light with hard shadows shining
// straight onto the surface, so a case sets only what differs from that.
struct SamplerCase {
  const char* what;
  double radius = 0.0;
  bool fromBelow = false;  // the light's axis points down
  int shadows = 1;
  // The first three are copied into the context before the sampler is made; askedFlags is the
  // starting value of the flags argument of sampleLight.
  int passKind = 0, rayFlags = 0, hitKind = 0, askedFlags = 0;
  bool blocker = false;
  Color shadowColor{0.0f, 0.0f, 0.0f};
  int affectSpecular = 1;
  int shadowSubdivs = 8;
  // Expected: the sample count, the flags handed back, the sample's weight, the shaded colour.
  int count = 0, flags = 3;
  // What setupSampleDirection returns. At 0 the sample does not count and the loop skips the
  // colour checks.
  float weight = 1.0f;
  // The default colour 1 times the intensity 2 that the loop sets.
  Color shaded{2.0f, 2.0f, 2.0f};
};

SamplerCase sc(const char* what) {
  SamplerCase c;
  c.what = what;
  return c;
}

TEST(MayaLightDirect, SamplersFollowTheShadowRules) {
  std::vector<SamplerCase> cases;
  cases.push_back(sc("hard shadows: one sample towards the axis"));
  {
    SamplerCase c = sc("soft shadows: shadowSubdivs squared");
    // 8 * 8 = 64. With a radius of 0 the expected count is 0, although one sample along the axis
    // is still set up.
    c.radius = 0.5, c.count = 64;
    cases.push_back(c);
  }
  {
    SamplerCase c = sc("soft shadows: a square past the largest run is the largest run");
    // The square of 2147483647 does not fit an int, so the limit has to hold without the product
    // wrapping round.
    c.radius = 0.5, c.shadowSubdivs = 2147483647, c.count = SampleRuns::kMaxSamples;
    cases.push_back(c);
  }
  {
    SamplerCase c = sc("soft shadows: negative shadowSubdivs take no sample");
    // Squaring -3 would give 9; the expected 0 shows that the sign matters before the square.
    c.radius = 0.5, c.shadowSubdivs = -3, c.count = 0;
    cases.push_back(c);
  }
  {
    SamplerCase c = sc("soft shadows on a pass of kind 3");
    c.radius = 0.5, c.passKind = 3, c.count = 0;
    cases.push_back(c);
  }
  {
    SamplerCase c = sc("soft shadows on a pass of kind 3 with ray flag 0x100");
    // The ray flag brings back the full 64 samples that the kind 3 pass alone drops to 0.
    c.radius = 0.5, c.passKind = 3, c.rayFlags = 0x100, c.count = 64;
    cases.push_back(c);
  }
  {
    SamplerCase c = sc("below the horizon");
    c.fromBelow = true, c.weight = 0.0f;
    cases.push_back(c);
  }
  {
    SamplerCase c = sc("below the horizon of a surface whose flags are 2");
    // The same light from below, but with hitKind 2 the weight stays 1 and the full colour
    // arrives.
    c.fromBelow = true, c.hitKind = 2;
    cases.push_back(c);
  }
  {
    SamplerCase c = sc("blocked: black");
    c.blocker = true, c.shaded = Color(0.0f, 0.0f, 0.0f);
    cases.push_back(c);
  }
  {
    SamplerCase c = sc("blocked: the shadow colour");
    // The shadow colour comes back as set: 0.25 stays 0.25 and is not doubled by the intensity of
    // 2.
    c.blocker = true, c.shadowColor = Color(0.25f, 0.5f, 0.0f), c.shaded = Color(0.25f, 0.5f, 0.0f);
    cases.push_back(c);
  }
  {
    SamplerCase c = sc("shadows off: nothing traced");
    // The blocker stays in place, so the unchanged colour of 2 shows that it was not hit.
    c.blocker = true, c.shadows = 0;
    cases.push_back(c);
  }
  {
    SamplerCase c = sc("shadows off, shadow rays asked for: traced, bit 8 not handed back");
    c.blocker = true, c.shadows = 0, c.askedFlags = 8, c.shaded = Color(0.0f, 0.0f, 0.0f);
    cases.push_back(c);
  }
  {
    SamplerCase c = sc("shadows on, shadow rays asked for");
    // 11 is the usual 3 plus the requested bit 8.
    c.askedFlags = 8, c.flags = 11;
    cases.push_back(c);
  }
  {
    SamplerCase c = sc("no highlights");
    // Of the two bits in 3, affectSpecular controls bit 2, which leaves 1.
    c.affectSpecular = 0, c.flags = 1;
    cases.push_back(c);
  }
  for (const SamplerCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A new scene for each case, so no parameter or blocker carries over to the next one.
    LightScene s(kLib, "MayaLightDirect");
    ASSERT_NE(s.light, nullptr);
    s.setFloat("shadowRadius", c.radius);
    s.setFloat("intensity", 2.0);
    s.setInt("shadows", c.shadows);
    s.setInt("affectSpecular", c.affectSpecular);
    s.setInt("shadowSubdivs", c.shadowSubdivs);
    s.setColor("shadowColor", c.shadowColor);
    // A half turn about the x axis: y and z both change sign, so the basis stays right-handed.
    if (c.fromBelow) s.setTransform(Matrix(Vector(1.0f, 0.0f, 0.0f), Vector(0.0f, -1.0f, 0.0f), Vector(0.0f, 0.0f, -1.0f)), Vector(0.0f, 0.0f, 0.0f));
    if (c.blocker) s.addBlocker(Vector(0.0f, 0.0f, 2.0f), 0.5);
    NyraContext& rc = s.begin();
    facingUp(rc, c.hitKind);
    rc.passKind = c.passKind;
    rc.rayFlags = c.rayFlags;
    LightSampler* sampler = s.light->newLightSampler(rc);
    ASSERT_NE(sampler, nullptr);
    // flags goes both ways: it carries the request in and the granted bits out, and the result is
    // then passed on to getSamplerFlags.
    int id = 0, flags = c.askedFlags;
    NyraContext* child = sampler->sampleLight(rc, nullptr, id, flags);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(id, int(0x975821A2u));
    EXPECT_EQ(flags, c.flags);
    EXPECT_EQ(sampler->getSamplerFlags(rc, flags), c.count);
    // The density is the same 1e18 for hard and soft cases alike.
    EXPECT_EQ(sampler->getPdf(rc, Vector(0.0f, 0.0f, 1.0f)), 1e18f);
    // Has to come before getSampleColor, which reads the child context prepared here.
    EXPECT_EQ(sampler->setupSampleDirection(rc, *child, 0.3f), c.weight);
    if (c.weight > 0.0f) {
      LightSampleResult r;
      sampler->getSampleColor(*child, r);
      EXPECT_FLOAT_EQ(r.shadowedColor.r, c.shaded.r);
      EXPECT_FLOAT_EQ(r.shadowedColor.g, c.shaded.g);
      EXPECT_FLOAT_EQ(r.shadowedColor.b, c.shaded.b);
      EXPECT_FLOAT_EQ(r.unshadowedColor.g, 1.0f);  // the colour as bound
      EXPECT_EQ(r.probLight, 1e18f);
      // Only the two low bits are compared; bit 8 of the request is checked on flags above.
      EXPECT_EQ(r.flags & 3, c.flags & 3);
      EXPECT_FLOAT_EQ(r.specularDir.z, c.fromBelow ? -1.0f : 1.0f);
      // With a radius the child's direction is jittered, so only a hard light has an exact one.
      // specularDir stays on the axis in both cases.
      if (c.radius == 0.0) {
        EXPECT_FLOAT_EQ(child->dir.z, c.fromBelow ? -1.0f : 1.0f);
      }
    }
    // The child goes back before the sampler that handed it out is deleted.
    child->releaseContext();
    s.light->deleteLightSampler(rc, sampler);
  }
}

// A plug-in that is not a render channel.
class NotAChannel : public Plugin {};

TEST(MayaLightDirect, IlluminateSamplesAndFillsTheChannels) {
  struct Case {
    const char* what;
    double radius;
    int passKind, affectSpecular;
    int evals;  // BRDF evaluations; the DMC sampler takes at least 8 of a soft light's samples
  } cases[] = {
      {"hard shadows: one sample", 0.0, 0, 1, 2},
      {"soft shadows on a pass of kind 3: one sample", 0.5, 3, 1, 2},
      {"no highlights: the diffuse part only", 0.0, 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // These numbers match the ones the fragment is built with below, which is how each value is
    // found again. The channels are declared before the scene, so they outlive the lists in it
    // that point to them.
    RenderChannel all(201), raw(202), diffuse(203), specular(204);
    NotAChannel other;
    LightScene s(kLib, "MayaLightDirect");
    // Binds a plug-in list and then moves it into the scene's parameters, so it stays alive after
    // the lambda returns. A failed ASSERT in here leaves only the lambda, not the test.
    auto list = [&](const char* name, std::initializer_list<PluginBase*> plugins) {
      auto l = std::make_unique<DefPluginListParam>(name);
      for (PluginBase* p : plugins) l->addPlugin(p);
      ASSERT_EQ(s.pluginPart->setParameter(l.get()), 1);
      s.params.push_back(std::move(l));
    };
    // The plug-in that is no channel comes first here and last in the specular list, so it has to
    // be skipped in either position without losing its neighbour.
    list("channels", {&other, &all});
    list("channels_raw", {&raw});
    list("channels_diffuse", {&diffuse});
    list("channels_specular", {&specular, &other});
    s.setFloat("shadowRadius", c.radius);
    s.setInt("affectSpecular", c.affectSpecular);
    // The light's z axis becomes (0, -0.6, 0.8), of length 1, which meets the surface normal at
    // the cosine 0.8.
    s.setTransform(Matrix(Vector(1.0f, 0.0f, 0.0f), Vector(0.0f, 0.8f, 0.6f), Vector(0.0f, -0.6f, 0.8f)),
                   Vector(0.0f, 0.0f, 0.0f));
    NyraContext& rc = s.begin();
    facingUp(rc);
    rc.passKind = c.passKind;
    RenderChannelFragment fragment({}, {201, 202, 203, 204});
    rc.channels = &fragment;
    const Color result = s.light->illuminate(rc, s.lambert, nullptr);
    // The fragment is a local of this loop pass, so the context must not keep pointing to it. The
    // second illuminate call below then runs without channels.
    rc.channels = nullptr;
    EXPECT_EQ(s.lambert.evals.load(), c.evals);
    // The BRDF sees the light along its axis, at the cosine 0.8; each part is Lambert's.
    const float part = 0.8f;
    // 0.8 * 2 = 1.6 with highlights and 0.8 without.
    EXPECT_FLOAT_EQ(result.g, part * float(1 + c.affectSpecular));
    EXPECT_FLOAT_EQ(fragment.getAt(201).g, result.g);
    // The raw channel holds the light once, so it stays 0.8 even where the result is 1.6.
    EXPECT_FLOAT_EQ(fragment.getAt(202).g, 0.8f);
    EXPECT_FLOAT_EQ(fragment.getAt(203).g, part);
    EXPECT_FLOAT_EQ(fragment.getAt(204).g, c.affectSpecular ? part : 0.0f);
    NyraContext skipped = rc;
    // Only a non-null third argument is needed here: with one, illuminate has to return zero.
    IrradSample* skip = reinterpret_cast<IrradSample*>(&skipped);
    EXPECT_EQ(s.light->illuminate(rc, s.lambert, skip).g, 0.0f);
  }
}

TEST(MayaLightDirect, MotionSamplesBlendAtTheContextsTime) {
  struct Case {
    int blur, nsamples;
    double time;
    // The expected colour at time t is (t, 1, 2t). Three samples over the frame 0 to 1 fall at 0,
    // 0.5 and 1, so t = 0.25 lies halfway between the first two and gives (0.25, 1, 0.5).
    Color expected;
  } cases[] = {
      {1, 3, 0.0, Color(0.0f, 1.0f, 0.0f)},     {1, 3, 0.25, Color(0.25f, 1.0f, 0.5f)},
      {1, 3, 0.5, Color(0.5f, 1.0f, 1.0f)},     {1, 3, 1.0, Color(1.0f, 1.0f, 2.0f)},
      {0, 3, 0.75, Color(0.0f, 1.0f, 0.0f)},  // without motion blur: the value at the frame time 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.blur) + " " + std::to_string(c.time));
    LightScene s(kLib, "MayaLightDirect");
    s.set<MovingColor>("color");
    s.setInt("nsamples", c.nsamples);
    // Blur, frame range and nsamples are all set before begin(); only the time within the frame is
    // set on the context afterwards.
    s.sequence.motionBlur.on = c.blur;
    s.frame.frameStart = 0.0;
    s.frame.frameEnd = 1.0;
    s.frame.t = 0.0;
    NyraContext& rc = s.begin();
    facingUp(rc);
    rc.timeFraction = c.time;
    LightSampler* sampler = s.light->newLightSampler(rc);
    ASSERT_NE(sampler, nullptr);
    int id = 0, flags = 0;
    NyraContext* child = sampler->sampleLight(rc, nullptr, id, flags);
    ASSERT_EQ(sampler->setupSampleDirection(rc, *child, 0.0f), 1.0f);
    LightSampleResult r;
    sampler->getSampleColor(*child, r);
    EXPECT_NEAR(r.shadowedColor.r, c.expected.r, 1e-6f);
    EXPECT_NEAR(r.shadowedColor.g, c.expected.g, 1e-6f);
    EXPECT_NEAR(r.shadowedColor.b, c.expected.b, 1e-6f);
    child->releaseContext();
    s.light->deleteLightSampler(rc, sampler);
  }
}

TEST(MayaLightDirect, TexturesAreProjectedAlongTheAxis) {
  UVWTexture texture;
  LightScene s(kLib, "MayaLightDirect");
  s.set<DefPluginParam>("color_tex", &texture);
  // A moving colour with blur on, so the checks also show that the texture takes the place of the
  // motion samples.
  s.set<MovingColor>("color");
  s.setInt("nsamples", 2);
  s.sequence.motionBlur.on = 1;
  s.setFloat("intensity", 2.0);
  // Light space x, y, z are world y, z, x; the light's origin is (1, 2, 3).
  s.setTransform(Matrix(Vector(0.0f, 1.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f), Vector(1.0f, 0.0f, 0.0f)),
                 Vector(1.0f, 2.0f, 3.0f));
  NyraContext& rc = s.begin();
  struct Case {
    TracePoint point;
    // The point relative to the light's origin, in light space. For the second case (-7, 2.5, 3) -
    // (1, 2, 3) = (-8, 0.5, 0): world y gives u = 0.5, world z gives v = 0, and the -8 along the
    // axis drops out.
    float u, v;
  } cases[] = {{TracePoint(0.0, 0.0, 0.0), -2.0f, -3.0f}, {TracePoint(-7.0, 2.5, 3.0), 0.5f, 0.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.u);
    rc.point = c.point;
    // The surface faces along the light's axis, world x, so the weight is 1.
    rc.normal = rc.gnormal = Vector(1.0f, 0.0f, 0.0f);
    // Cleared first, so the check after newLightSampler shows that looking up the texture leaves
    // no shading data behind in the caller's context.
    rc.isData.shadeData = nullptr;
    LightSampler* sampler = s.light->newLightSampler(rc);
    ASSERT_NE(sampler, nullptr);
    EXPECT_EQ(rc.isData.shadeData, nullptr);
    int id = 0, flags = 0;
    NyraContext* child = sampler->sampleLight(rc, nullptr, id, flags);
    ASSERT_EQ(sampler->setupSampleDirection(rc, *child, 0.0f), 1.0f);
    LightSampleResult r;
    sampler->getSampleColor(*child, r);
    // The texture replaces the colour; the intensity still scales it.
    EXPECT_FLOAT_EQ(r.shadowedColor.r, 2.0f * c.u);
    // Negative coordinates have to come through unclamped: the first case gives -4 and -6.
    EXPECT_FLOAT_EQ(r.shadowedColor.g, 2.0f * c.v);
    EXPECT_EQ(r.shadowedColor.b, 0.0f);
    child->releaseContext();
    s.light->deleteLightSampler(rc, sampler);
  }
}

// The penumbra of a ball's shadow on the floor: how many points of a line across the shadow's
// edge are neither fully lit nor fully dark.
int penumbraPoints(double radius) {
  LightScene s(kLib, "MayaLightDirect");
  s.setFloat("shadowRadius", radius);
  // 16 squared allows up to 256 samples a point, which keeps noise from blurring the count.
  s.setInt("shadowSubdivs", 16);
  s.addPlane(Vector(0.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f));
  s.addBlocker(Vector(0.0f, 0.0f, 2.0f), 0.5);
  // The camera rays below start at (x, -1, 1) and run along (0, 1, -1), so they meet the floor at
  // (x, 0, 0), on the line under the ball.
  s.begin();
  // Seen from the side, so that the camera ray passes the ball.
  auto floorAt = [&](float x) { return s.shade(Vector(x, -1.0f, 1.0f), Vector(0.0f, 1.0f, -1.0f)).g; };
  // Far from the ball the floor is fully lit (the BRDF sees the jittered directions, so a wider
  // light lights it a little less).
  const float lit = floorAt(5.0f);
  // EXPECT and not ASSERT, because the fatal form cannot be used in a function that returns a
  // value.
  EXPECT_GT(lit, 0.9f);
  // Under the ball's centre the umbra stays while the light is smaller than the ball looks.
  if (radius <= 0.1) {
    // Seen from here the ball has radius 0.5 at distance 2, a ratio of 0.25. The check is made for
    // the radii 0 and 0.1 and left out for 0.3.
    EXPECT_EQ(floorAt(0.0f), 0.0f);
  }
  int partial = 0;
  // The points run from x = 0 to 1.5. The light falls straight down, so the hard edge lies at x =
  // 0.5, between points 33 and 34.
  for (int i = 0; i <= 100; ++i) {
    const float g = floorAt(0.015f * float(i));
    // The limits are 2% and 98% of the measured lit value, so a wide light that is a little dimmer
    // everywhere does not count as penumbra.
    if (g > 0.02f * lit && g < 0.98f * lit) ++partial;
  }
  return partial;
}

TEST(MayaLightDirect, SoftShadowsWidenWithTheShadowRadius) {
  const int hard = penumbraPoints(0.0);
  const int narrow = penumbraPoints(0.1);
  const int wide = penumbraPoints(0.3);
  // A line of 101 points across the edge: 0, about 23 and about 68 of them in the penumbra.
  EXPECT_LE(hard, 1);
  // Well under the usual 23, so small changes in the sampling do not fail the test.
  EXPECT_GT(narrow, 10);
  // Three times the radius gives about three times the points; asking for more than twice leaves
  // room for noise.
  EXPECT_GT(wide, 2 * narrow);
}

}  // namespace
}  // namespace NyraLightTest
