// The shared part of the glossy reflection samplers, seen through the Phong sampler.
#include "plugins/materials/brdfbases/glossy_reflective.h"
#include "plugins/materials/brdfbases/phong.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/shading/services.h"
#include "core/shading/irradiance_map.h"
#include "plugins/materials/brdfbases/glass.h"
#include "plugins/materials/brdfbases/interpolation_map.h"

using namespace NUtils;

namespace {

const float s45 = std::sqrt(0.5f);

using PhongLobe = PhongBSDF;

struct Fixture {
  ShadingServices services;
  NyraContext rc;
  GlossyReflectiveInputs in;
  Fixture() {
    rc.init(&services, 0);
    rc.viewDir = rc.dir = Vector(s45, 0.0f, -s45);
    rc.normal = rc.gnormal = Vector(0.0f, 0.0f, 1.0f);
    rc.hasHit = true;
    in.color = Color(1.0f, 0.5f, 0.25f);
    in.transparency = Color(0.5f, 0.5f, 0.5f);
  }
};

TEST(GlossyReflectiveBRDF, SetUpOfAPoint) {
  Fixture f;
  PhongLobe s;
  s.initGlossy(f.rc, f.in, 0);
  EXPECT_EQ(s.reflectionColor, Color(0.5f, 0.25f, 0.125f));
  EXPECT_EQ(s.transparency, Color(0.5f, 0.5f, 0.5f));
  EXPECT_EQ(s.noTrace, 0);
  EXPECT_EQ(s.maxDepth, 5);
  EXPECT_EQ(s.numSamples, 64);
  EXPECT_NEAR(s.reflectionExponent, glossyExponent(0.8f), 1e-3f);
  // Full transparency reflects nothing.
  f.in.transparency = Color(1, 1, 1);
  s.initGlossy(f.rc, f.in, 0);
  EXPECT_EQ(s.reflectionColor, Color(0, 0, 0));
  // The depth: -1 takes the global one; the global override wins over the plug-in's.
  Fixture g;
  g.in.traceDepth = 2;
  s.initGlossy(g.rc, g.in, 0);
  EXPECT_EQ(s.maxDepth, 2);
  g.services.mtl.limitDepth = 1;
  g.services.mtl.maxDepth = 7;
  s.initGlossy(g.rc, g.in, 0);
  EXPECT_EQ(s.maxDepth, 7);
  // Back-side hits reflect only with back_side; GI rays only with reflective caustics.
  g.rc.backSide = 1;
  s.initGlossy(g.rc, g.in, 0);
  EXPECT_EQ(s.noTrace, 1);
  g.in.backSide = 1;
  s.initGlossy(g.rc, g.in, 0);
  EXPECT_EQ(s.noTrace, 0);
  g.rc.rayFlags = rayFlagGI;
  s.initGlossy(g.rc, g.in, 0);
  EXPECT_EQ(s.noTrace, 1);
}

TEST(GlossyReflectiveBRDF, WithoutTracingTheLightPassesAndHighlightsStay) {
  Fixture f;
  f.in.traceReflections = 0;
  PhongLobe s;
  s.initGlossy(f.rc, f.in, 0);
  EXPECT_EQ(s.transparency, Color(1, 1, 1));
  int id = 0;
  EXPECT_EQ(s.getNewContext(f.rc, id, 1), nullptr);
  Color light(1, 1, 1), orig(1, 1, 1);
  const Color h = s.eval(f.rc, Vector(s45, 0.0f, s45), light, orig, 1e18f, 2);
  EXPECT_GT(h.r, 0.0f);
  EXPECT_EQ(light, Color(1, 1, 1));
}

TEST(GlossyReflectiveBRDF, ReflectedRayFlags) {
  struct Case {
    int glossyAsGI, giDepth;
    int flags;
  };
  const Case cases[] = {{0, 0, 0x9002}, {1, 0, 0x9202}, {1, 1, 0x9212}, {2, 0, 0x9212}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.glossyAsGI * 10 + c.giDepth);
    Fixture f;
    f.in.glossyAsGI = c.glossyAsGI;
    f.rc.giDepth = c.giDepth;
    PhongLobe s;
    s.initGlossy(f.rc, f.in, 0);
    int id = 0;
    NyraContext* nrc = s.getNewContext(f.rc, id, 1);
    ASSERT_NE(nrc, nullptr);
    EXPECT_EQ(nrc->rayFlags, c.flags);
    EXPECT_EQ(nrc->filter, s.reflectionColor);
    nrc->releaseContext();
  }
}

TEST(GlossyReflectiveBRDF, DepthLimitEndsWithTheExitColour) {
  Fixture f;
  f.rc.rayLevel = 5;
  f.in.exitColor = Color(0.5f, 1.0f, 1.0f);
  PhongLobe s;
  s.initGlossy(f.rc, f.in, 0);
  s.traceForward(f.rc, 1);
  EXPECT_EQ(f.rc.result.color, Color(0.25f, 0.25f, 0.125f));
  EXPECT_EQ(f.rc.result.transparency, Color(0.5f, 0.5f, 0.5f));
  EXPECT_EQ(f.rc.result.alpha, Color(0.5f, 0.5f, 0.5f));
}

TEST(GlossyReflectiveBRDF, MirrorAndDimDistance) {
  Fixture f;
  f.in.reflectionGlossiness = 1.0f;
  f.in.dimOn = 1;
  f.in.dimDistance = 10.0f;
  f.in.dimFalloff = 0.2f;
  f.services.environmentColor = Color(1.0f, 1.0f, 1.0f);
  PhongLobe s;
  s.initGlossy(f.rc, f.in, 0);
  EXPECT_EQ(s.getNumSamples(f.rc, 1), 0);
  int id = 0;
  NyraContext* nrc = s.getNewContext(f.rc, id, 1);
  ASSERT_NE(nrc, nullptr);
  EXPECT_EQ(nrc->tmax, 10.0);
  EXPECT_EQ(s.setupContext(f.rc, *nrc, 0.5f, 1), 1.0f);
  EXPECT_NEAR(nrc->dir.x, s45, 1e-6f);
  EXPECT_NEAR(nrc->dir.z, s45, 1e-6f);
  // A hit at 9 of a dim distance of 10 with falloff 0.2: half the traced colour, half the
  // environment through the filter.
  nrc->hasHit = true;
  nrc->hitDistance = 9.0;
  const Color c = s.adjustLightColor(f.rc, Color(0.2f, 0.2f, 0.2f));
  EXPECT_NEAR(c.r, 0.5f * 0.2f + 0.5f * s.reflectionColor.r, 1e-6f);
  EXPECT_NEAR(c.b, 0.5f * 0.2f + 0.5f * s.reflectionColor.b, 1e-6f);
  // Nearer hits keep the colour.
  nrc->hitDistance = 5.0;
  EXPECT_EQ(s.adjustLightColor(f.rc, Color(0.2f, 0.2f, 0.2f)), Color(0.2f, 0.2f, 0.2f));
  nrc->releaseContext();
  s.childContext = nullptr;

  // A bumped normal that would reflect below the surface reflects about the geometric normal.
  Fixture g;
  g.in.reflectionGlossiness = 1.0f;
  g.rc.normal = normalize(Vector(0.9f, 0.0f, 0.3f));
  s.initGlossy(g.rc, g.in, 0);
  nrc = s.getNewContext(g.rc, id, 1);
  ASSERT_NE(nrc, nullptr);
  s.setupContext(g.rc, *nrc, 0.5f, 1);
  EXPECT_NEAR(nrc->dir.x, s45, 1e-6f);
  EXPECT_NEAR(nrc->dir.z, s45, 1e-6f);
  nrc->releaseContext();
}

TEST(GlossyReflectiveBRDF, Sides) {
  Fixture f;
  PhongLobe s;
  s.initGlossy(f.rc, f.in, 0);
  EXPECT_EQ(s.getBRDF(bsdfSideFront), &s);
  EXPECT_EQ(s.getBRDF(bsdfSideBack), nullptr);
  f.rc.backSide = 1;
  s.initGlossy(f.rc, f.in, 0);
  EXPECT_EQ(s.getBRDF(bsdfSideFront), nullptr);
  EXPECT_EQ(s.getBRDF(bsdfSideBack), &s);
  s.initGlossy(f.rc, f.in, 1);
  EXPECT_EQ(s.getBRDF(bsdfSideFront), &s);
  EXPECT_EQ(s.getBRDF(bsdfSideBack), nullptr);
}

// A map sample of the glossy lobe: the sum of what its rays see without the sampler's colour,
// packed into the record with its three cleared words and the distance 1e18.
TEST(GlossyIrrIntegrator, TheRecordHoldsTheSumPacked) {
  struct Case {
    Color seen;
    uint32_t word;
  };
  const Case cases[] = {
      {Color(1.0f, 0.5f, 0.25f), 0x81102040u},   // e 1: mantissas 64, 32, 16
      {Color(1.0f, 0.5f, -1.0f), 0x81C02040u},   // a negative blue: 0xC0
      {Color(-3.0f, 0.1f, 0.0f), 0x820003A0u},   // the largest magnitude is negative: e 2, -96
      {Color(0.0f, 0.0f, 0.0f), 0u},
      {Color(1e-33f, 0.0f, -1e-33f), 0u},        // below 1e-32: black
      {Color(3e-5f, 1e-5f, 0.0f), 0x7100297Du},  // e -15: 125.8 and 41.9 truncated
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.seen.r << " " << c.seen.g << " " << c.seen.b);
    Fixture f;
    DMCSampler dmc;
    f.services.dmcSampler = &dmc;
    f.services.environmentColor = c.seen;
    f.in.color = Color(0.5f, 0.5f, 0.5f);
    f.in.transparency = Color(0.0f, 0.0f, 0.0f);
    PhongLobe s;
    s.initGlossy(f.rc, f.in, 0);
    GlossyIrrIntegrator<GlossyReflectiveBRDF> integrator(&s, 1, s.reflectionColor, s.getNumSamples(f.rc, 1));
    IrradianceSample record;
    std::memset(&record, 0xAB, sizeof(record));
    const Color sum = integrator.getIrradiance(f.rc, 0, &record);
    EXPECT_NEAR(sum.r, c.seen.r, 1e-6f * (1.0f + std::fabs(c.seen.r)));
    EXPECT_NEAR(sum.b, c.seen.b, 1e-6f * (1.0f + std::fabs(c.seen.b)));
    EXPECT_EQ(record.irradiance, c.word);
    EXPECT_EQ(record.cleared[0], 0u);
    EXPECT_EQ(record.cleared[1], 0u);
    EXPECT_EQ(record.cleared[2], 0u);
    EXPECT_EQ(record.distance, 1e18f);
    // The word decodes to the sum within the mantissas' step.
    const Color back = unpackIrradiance(record.irradiance);
    const float m = std::max({std::fabs(sum.r), std::fabs(sum.g), std::fabs(sum.b)});
    EXPECT_NEAR(back.r, sum.r, m / 64.0f + 1e-30f);
    EXPECT_NEAR(back.g, sum.g, m / 64.0f + 1e-30f);
  }
}

}  // namespace
