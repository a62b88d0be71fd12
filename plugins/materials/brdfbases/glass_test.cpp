// The glass samplers: sharp and glossy refraction, total internal reflection, the refracted
// context, shadows, alpha, exit colours, volumes and dispersion.
#include "plugins/materials/brdfbases/glass.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/shading/services.h"
#include "plugins/materials/brdfbases/dispersion.h"
#include "tests/shading/test_rayserver.h"

using namespace NUtils;

namespace {

// The default tolerance is ten times wider for directions than for colours.
void expectNear(const Vector& a, const Vector& b, float tol = 1e-5f) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}
void expectNear(const Color& a, const Color& b, float tol = 1e-6f) {
  EXPECT_NEAR(a.r, b.r, tol);
  EXPECT_NEAR(a.g, b.g, tol);
  EXPECT_NEAR(a.b, b.b, tol);
}

// Sine and cosine of 45 degrees, about 0.7071.
const float s45 = std::sqrt(0.5f);

// The normal stays outward in each case; the sign of dot(n, d) alone tells whether the ray enters
// or leaves, so eta is not inverted for the leaving ones.
TEST(GlassRefraction, SharpRefractionAndTotalInternalReflection) {
  struct Case {
    const char* what;
    Vector d, n;
    float eta;
    Vector out;
    bool tir;
  };
  // Entering divides the sine by the index: 0.7071 / 1.5 = 0.4714, which leaves a cosine of
  // 0.8819.
  const float t45 = s45 / 1.5f;
  // Leaving multiplies the sine by the index. At 30 degrees 0.5 * 1.5 = 0.75 still refracts, with
  // a cosine of 0.6614. At 60 degrees 0.866 * 1.5 = 1.299 has no refracted direction, so the ray
  // is mirrored: z changes its sign and x is kept.
  const Case cases[] = {
      {"straight in", Vector(0.0f, 0.0f, -1.0f), Vector(0.0f, 0.0f, 1.0f), 1.5f, Vector(0.0f, 0.0f, -1.0f), false},
      {"in at 45", Vector(s45, 0.0f, -s45), Vector(0.0f, 0.0f, 1.0f), 1.5f,
       Vector(t45, 0.0f, -std::sqrt(1.0f - t45 * t45)), false},
      {"out at 30", Vector(0.5f, 0.0f, std::sqrt(0.75f)), Vector(0.0f, 0.0f, 1.0f), 1.5f,
       Vector(0.75f, 0.0f, std::sqrt(1.0f - 0.5625f)), false},
      {"out at 60 reflects", Vector(std::sqrt(0.75f), 0.0f, 0.5f), Vector(0.0f, 0.0f, 1.0f), 1.5f,
       Vector(std::sqrt(0.75f), 0.0f, -0.5f), true},
      {"index 1 passes", Vector(s45, 0.0f, -s45), Vector(0.0f, 0.0f, 1.0f), 1.0f, Vector(s45, 0.0f, -s45), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Vector out, dx, dy;
    EXPECT_EQ(refractWithDerivatives(c.d, c.n, c.eta, Vector(0.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 0.0f), out, dx, dy),
              c.tir);
    expectNear(out, c.out);
  }
}

// Compares the analytic derivatives with a forward difference: the direction is refracted again
// after a small step along each derivative, and the change is divided by the step.
TEST(GlassRefraction, DerivativesFollowTheRefractedDirection) {
  const Vector d(0.3f, 0.1f, -0.9486833f), n(0.0f, 0.0f, 1.0f), dDx(0.01f, 0.0f, 0.002f), dDy(0.0f, -0.01f, 0.0f);
  Vector out, ox, oy;
  ASSERT_FALSE(refractWithDerivatives(d, n, 1.5f, dDx, dDy, out, ox, oy));
  const float h = 1e-2f;
  for (const auto& [dd, got] : {std::pair{dDx, ox}, std::pair{dDy, oy}}) {
    Vector o2, a, b;
    // The stepped direction is not normalised again, because the derivatives are those of the
    // refraction for d + dd * h as it stands. The derivatives returned in a and b are not used.
    refractWithDerivatives(d + dd * h, n, 1.5f, dDx, dDy, o2, a, b);
    expectNear((o2 - out) / h, got, 2e-3f);
  }
}

TEST(GlassRefraction, ThroughALobeNormal) {
  Vector out;
  // Entering with an index below 1 beyond the critical angle bends with sinT 0.95.
  const Vector d(std::sqrt(0.75f), 0.0f, -0.5f), m(0.0f, 0.0f, 1.0f);
  // Index 0.5 would need a sine of 0.866 / 0.5 = 1.732. It is held at 0.95, so the cosine is
  // sqrt(1 - 0.9025) = 0.31225 and the ray still enters.
  ASSERT_TRUE(refractThroughNormal(d, m, 0.5f, out));
  expectNear(out, normalize(Vector(0.95f, 0.0f, -0.31224993f)));
  // Leaving beyond the critical angle: rejected.
  EXPECT_FALSE(refractThroughNormal(Vector(std::sqrt(0.75f), 0.0f, 0.5f), m, 1.5f, out));
  // Along the normal: unchanged.
  ASSERT_TRUE(refractThroughNormal(Vector(0.0f, 0.0f, -1.0f), m, 1.5f, out));
  expectNear(out, Vector(0.0f, 0.0f, -1.0f));
  // Otherwise as the sharp refraction.
  Vector sharp, a, b;
  refractWithDerivatives(Vector(s45, 0.0f, -s45), m, 1.5f, a, a, sharp, a, b);
  ASSERT_TRUE(refractThroughNormal(Vector(s45, 0.0f, -s45), m, 1.5f, out));
  expectNear(out, sharp);
}

// The limit is exclusive: 0.99995 is sharp, while 0.9999 still makes a lobe. Its exponent is near
// 1e14, and the loose bounds allow for the rounding of 1 - 0.9999 in single precision, which the
// power of 3.5 enlarges. For 0.5 the exponent is 2^3.5 - 1, about 10.3.
TEST(GlassRefraction, GlossinessToExponent) {
  EXPECT_EQ(glossyExponent(0.99995f), -1.0f);
  EXPECT_NEAR(glossyExponent(0.9999f), 1.0f / std::pow(1.0f - 0.9999f, 3.5f) - 1.0f, 1e9f);
  EXPECT_GT(glossyExponent(0.9999f), 9e13f);
  EXPECT_FLOAT_EQ(glossyExponent(0.0f), 0.0f);
  EXPECT_FLOAT_EQ(glossyExponent(0.5f), float(std::pow(2.0, 3.5) - 1.0));
}

// A volume with an index of refraction.
struct TestVolume : NyraVolume {
  explicit TestVolume(float ior) : ior(ior) {}
  void sampleVolume(NyraContext&) override {}
  float getIOR(const NyraContext&) override { return ior; }
  float ior;
};

// A ray that enters the glass at 45 degrees from the front, with the default settings (index 1.55,
// global depth, no volume). Tests change the settings before initGlass, which takes them over.
struct GlassFixture {
  ShadingServices services;
  NyraContext rc;
  GlassSettings settings;
  GlassFixture() {
    rc.init(&services, 0);
    rc.viewDir = rc.dir = Vector(s45, 0.0f, -s45);
    rc.normal = rc.gnormal = Vector(0.0f, 0.0f, 1.0f);
    rc.hasHit = true;
  }
};

// Follows one refracted or totally reflected ray from initGlass through getNewContext to
// setupContext.
TEST(GlassBRDF, RefractedContext) {
  struct Case {
    const char* what;
    int rayLevel, traceDepth, backSide;
    Color transparency;
    int rayFlags;
    bool spawned;
    int flags;
    int childLevel;  // the refracted ray keeps its level; a reflected one is one deeper
  };
  // At level 150 no context is made, although the glass's own depth of 200 would allow it. White
  // transparency leaves a refraction colour of 0, which is under the cutoff. The last case starts
  // at level 1 and expects 2, as a reflected ray goes one deeper.
  const Case cases[] = {
      {"refracts", 0, -1, 0, Color(0, 0, 0), 0, true, 0x8004, 0},
      {"depth 150", 150, 200, 0, Color(0, 0, 0), 0, false, 0, 0},
      {"white transparency is cut off", 0, -1, 0, Color(1, 1, 1), 0, false, 0, 0},
      {"grazing exit reflects", 1, -1, 1, Color(0, 0, 0), 0, true, 0x8002, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GlassFixture f;
    f.rc.rayLevel = c.rayLevel;
    f.rc.rayFlags = c.rayFlags;
    f.rc.backSide = c.backSide;
    // On a back-side hit the shading normal faces the ray, so the outward normal is (0, 0, -1) and
    // this ray leaves at 60 degrees. With the index 1.55 its sine would become 0.866 * 1.55 =
    // 1.34, hence the total reflection.
    if (c.backSide) f.rc.viewDir = f.rc.dir = Vector(std::sqrt(0.75f), 0.0f, -0.5f);
    f.settings.traceDepth = c.traceDepth;
    GlassBRDF g;
    g.initGlass(f.rc, Color(1.0f, 0.5f, 0.25f), c.transparency, f.settings);
    int id = 0;
    NyraContext* nrc = g.getNewContext(f.rc, id, 1);
    ASSERT_EQ(nrc != nullptr, c.spawned);
    if (!nrc) continue;
    EXPECT_EQ(nrc->rayFlags, c.flags);
    EXPECT_EQ(nrc->rayLevel, c.childLevel);
    EXPECT_EQ(g.totalInternalReflection, c.flags == 0x8002);
    expectNear(nrc->filter, Color(1.0f, 0.5f, 0.25f));
    // Clear glass has a single sharp direction, so it asks for no samples, and setupContext gives
    // weight 1 and the stored direction.
    EXPECT_EQ(g.getNumSamples(f.rc, 1), 0);
    EXPECT_EQ(g.setupContext(f.rc, *nrc, 0.5f, 1), 1.0f);
    expectNear(nrc->dir, g.refractedDir);
    nrc->releaseContext();
  }
}

// The refraction colour is the colour times 1 - transparency, for blue 0.8 * (1 - 0.5) = 0.4. With
// affect_shadows a shadow ray sees that colour as the transparency, and the alpha is 1 minus it:
// 0.5, 0 and 0.6.
TEST(GlassBRDF, ShadowsAndAlpha) {
  GlassFixture f;
  f.settings.affectShadows = 1;
  f.rc.rayFlags = rayFlagShadow;
  GlassBRDF g;
  g.initGlass(f.rc, Color(0.5f, 1.0f, 0.8f), Color(0.0f, 0.0f, 0.5f), f.settings);
  expectNear(g.getTransparency(f.rc), Color(0.5f, 1.0f, 0.4f));
  expectNear(g.getAlpha(f.rc, 0), Color(0.5f, 0.0f, 0.6f));
  // Without affect_shadows a shadow ray sees the plain transparency.
  f.settings.affectShadows = 0;
  // initGlass has to run again, as it stores which of the two colours getTransparency answers.
  g.initGlass(f.rc, Color(0.5f, 1.0f, 0.8f), Color(0.0f, 0.0f, 0.5f), f.settings);
  expectNear(g.getTransparency(f.rc), Color(0.0f, 0.0f, 0.5f));
  // affect_alpha passes the alpha behind through on primary rays only.
  f.rc.rayFlags = 0;
  f.settings.affectAlpha = 1;
  g.initGlass(f.rc, Color(1, 1, 1), Color(0.0f, 0.0f, 0.5f), f.settings);
  expectNear(g.alphaFor(f.rc, Color(0.25f, 0.25f, 0.25f)), Color(0.25f, 0.25f, 0.25f));
  // No new initGlass is needed here: alphaFor looks at the flags of the context it is given. Where
  // the alpha does not pass, it answers 1 - transparency.
  f.rc.rayFlags = rayFlagGI;
  expectNear(g.alphaFor(f.rc, Color(0.25f, 0.25f, 0.25f)), Color(1.0f, 1.0f, 0.5f));
}

// affect_alpha 1 and 2 pass the alpha behind the glass through only on primary paths; 2 also hands
// the channel-propagation bit of the ray on to the refracted one.
TEST(GlassBRDF, AlphaPassesOnlyOnPrimaryPaths) {
  struct Case {
    const char* what;
    int affectAlpha, secondDepth, rayFlags, channelFlags;
    bool passes;
    int handedOn;  // the refracted context's channel flags
  };
  // Passing the alpha and handing the bit on are separate rules. The GI ray with affect_alpha 2
  // passes no alpha yet hands the bit on, while the parent without the bit passes the alpha and
  // has nothing to hand on.
  const Case cases[] = {
      {"affect_alpha 0", 0, 0, 0, 1, false, 0},
      {"affect_alpha 1 on a camera path", 1, 0, 0, 1, true, 0},
      {"affect_alpha 2 on a camera path", 2, 0, 0, 1, true, 1},
      {"a parent without the bit hands none on", 2, 0, 0, 0, true, 0},
      {"after a reflection", 1, 1, 0, 1, false, 0},
      {"GI ray", 2, 0, 0x10, 1, false, 1},
      {"caustics ray", 1, 0, 0x20, 1, false, 0},
      {"glossy-refracted ray", 1, 0, 0x1000, 1, false, 0},
      {"alpha not passed", 2, 0, 0x40000, 1, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GlassFixture f;
    f.services.mtl.refractCaustics = 1;
    f.settings.affectAlpha = c.affectAlpha;
    f.rc.secondDepth = c.secondDepth;
    f.rc.rayFlags = c.rayFlags;
    f.rc.channelFlags = c.channelFlags;
    GlassBRDF g;
    g.initGlass(f.rc, Color(1, 1, 1), Color(0.0f, 0.0f, 0.5f), f.settings);
    const Color behind(0.25f, 0.25f, 0.25f);
    // The alpha behind is 0.25 in all channels, which differs from the surface's own 1, 1, 0.5, so
    // the two outcomes cannot be confused.
    expectNear(g.alphaFor(f.rc, behind), c.passes ? behind : Color(1.0f, 1.0f, 0.5f));
    int id = 0;
    NyraContext* nrc = g.getNewContext(f.rc, id, 1);
    ASSERT_NE(nrc, nullptr);
    EXPECT_EQ(nrc->channelFlags, c.handedOn);
    nrc->releaseContext();
  }
}

// A ray at level 3 with a depth of 3 is at the limit already. What the step writes is the exit
// colour times the refraction colour, hence the factor 0.5 in the comparison.
TEST(GlassBRDF, ExitColoursAtTheDepthLimit) {
  struct Case {
    const char* what;
    int exitColorOn, backSide;
    Color expected;  // times the refraction colour (0.5)
    bool finished;
  };
  const Color reflectExit(1.0f, 0.0f, 0.0f), refractExit(0.0f, 1.0f, 0.0f);
  // Both exit colours are set in each case, and the step finishes the ray even with the switch
  // off. The switch decides only the refracted result, its colour or black; a totally reflected
  // ray gets the reflection colour either way.
  const Case cases[] = {
      {"refract exit colour", 1, 0, refractExit, true},
      {"reflect exit colour after total reflection", 1, 1, reflectExit, true},
      {"exit colours off: black unless totally reflected", 0, 0, Color(0, 0, 0), true},
      {"exit colours off, totally reflected", 0, 1, reflectExit, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GlassFixture f;
    f.rc.rayLevel = 3;
    f.rc.backSide = c.backSide;
    if (c.backSide) f.rc.viewDir = f.rc.dir = Vector(std::sqrt(0.75f), 0.0f, -0.5f);
    f.settings.traceDepth = 3;
    f.settings.exitColorOn = c.exitColorOn;
    f.settings.reflectExitColor = reflectExit;
    f.settings.refractExitColor = refractExit;
    GlassBRDF g;
    g.initGlass(f.rc, Color(0.5f, 0.5f, 0.5f), Color(0, 0, 0), f.settings);
    EXPECT_EQ(g.exitColorStep(f.rc), c.finished);
    expectNear(f.rc.result.color, c.expected * 0.5f);
  }
  // Below the limit, or with no exit colour at all, the ray is traced on.
  GlassFixture f;
  // The exit colours keep their default black and the switch is off, so there is nothing to write
  // at the limit and the step leaves the ray to be traced.
  f.settings.traceDepth = 3;
  GlassBRDF g;
  g.initGlass(f.rc, Color(0.5f, 0.5f, 0.5f), Color(0, 0, 0), f.settings);
  EXPECT_FALSE(g.exitColorStep(f.rc));
  // Only the level changes, from 0 to the limit of 3; the sampler filled above is used again.
  f.rc.rayLevel = 3;
  EXPECT_FALSE(g.exitColorStep(f.rc));
  int id = 0;
  NyraContext* nrc = g.getNewContext(f.rc, id, 1);
  ASSERT_NE(nrc, nullptr);
  expectNear(g.refractedDir, f.rc.viewDir);  // unbent past the limit
  nrc->releaseContext();
}

// The index is the glass volume's over that of the volume outside: 1.5 / 1 from empty space and
// 1.5 / 1.25 = 1.2 from water.
TEST(GlassBRDF, RelativeIndexFromTheVolumes) {
  TestVolume glassFog(1.5f), water(1.25f), other(2.0f);
  GlassFixture f;
  f.settings.volume = &glassFog;
  // Far from any ratio of the volumes, so using it by mistake would show. It is expected only at
  // the end, when the volume is removed.
  f.settings.ior = 9.0f;  // not used with a volume
  GlassBRDF g;
  // Entering from empty space, then from water.
  g.initGlass(f.rc, Color(1, 1, 1), Color(0, 0, 0), f.settings);
  g.updateRelativeIor(f.rc);
  EXPECT_FLOAT_EQ(g.relativeIor, 1.5f);
  f.rc.volume = &water;
  g.updateRelativeIor(f.rc);
  EXPECT_FLOAT_EQ(g.relativeIor, 1.2f);
  // The refracted ray travels in the glass's volume.
  int id = 0;
  NyraContext* inside = g.getNewContext(f.rc, id, 1);
  ASSERT_NE(inside, nullptr);
  EXPECT_EQ(inside->volume, &glassFog);
  // Leaving it into the water it came from.
  inside->backSide = 1;
  inside->viewDir = Vector(0.0f, 0.0f, 1.0f);
  inside->gnormal = inside->normal = Vector(0.0f, 0.0f, -1.0f);
  g.initGlass(*inside, Color(1, 1, 1), Color(0, 0, 0), f.settings);
  g.updateRelativeIor(*inside);
  // Still inside over outside, 1.5 / 1.25, and not the inverse. The ray's own volume is the glass
  // here, so the water has to be found through the ray this one came from.
  EXPECT_FLOAT_EQ(g.relativeIor, 1.2f);
  NyraContext* out = g.getNewContext(*inside, id, 1);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->volume, &water);
  out->releaseContext();
  // Leaving while travelling in another volume: no bending.
  inside->volume = &other;
  // The ray is on a back side but not in the glass's volume, so the two indices say nothing about
  // this surface and the relative index becomes 1.
  g.updateRelativeIor(*inside);
  EXPECT_FLOAT_EQ(g.relativeIor, 1.0f);
  inside->releaseContext();
  // Without a volume the index is the parameter's.
  f.settings.volume = nullptr;
  g.initGlass(f.rc, Color(1, 1, 1), Color(0, 0, 0), f.settings);
  g.updateRelativeIor(f.rc);
  EXPECT_FLOAT_EQ(g.relativeIor, 9.0f);
}

// Covers the number of samples, the shape of the lobe and the sharp case.
TEST(GlossyGlassBRDF, SamplesAndLobes) {
  GlassFixture f;
  GlossyGlassBRDF g;
  g.initGlass(f.rc, Color(1, 1, 1), Color(0, 0, 0), f.settings);
  // Above 0.9999 the exponent is -1 and no samples are asked for. At 0.9 the 4 subdivs make 4 * 4
  // = 16, but a caustics ray still gets none.
  g.initGlossy(0.99995f, 4, -1.0f);
  EXPECT_EQ(g.getNumSamples(f.rc, 1), 0);
  g.initGlossy(0.9f, 4, -1.0f);
  EXPECT_EQ(g.getNumSamples(f.rc, 1), 16);
  f.rc.rayFlags = rayFlagCaustics;
  EXPECT_EQ(g.getNumSamples(f.rc, 1), 0);
  f.rc.rayFlags = 0;
  EXPECT_EQ(g.getSpawnRayKind(f.rc), 1);

  // Index 1: the lobe is around the incoming direction.
  f.settings.ior = 1.0f;
  g.initGlass(f.rc, Color(1, 1, 1), Color(0, 0, 0), f.settings);
  g.initGlossy(0.9f, 4, -1.0f);
  int id = 0;
  NyraContext* nrc = g.getNewContext(f.rc, id, 1);
  ASSERT_NE(nrc, nullptr);
  for (int i = 0; i < 16; ++i) {
    // The sample number is set by hand, because the test calls setupContext without a sampling
    // loop.
    nrc->dmcSample = i;
    const float uc = (float(i) + 0.5f) / 16.0f;
    ASSERT_EQ(g.setupContext(f.rc, *nrc, uc, 1), 1.0f);
    // The cosine to the axis is uc^(1 / (exponent + 1)). Glossiness 0.9 gives an exponent of about
    // 3161, so the first sample, uc = 0.03125, has a cosine of about 0.9989 and later ones lie
    // closer to the axis.
    EXPECT_NEAR(dot(nrc->dir, f.rc.viewDir), std::pow(uc, 1.0f / (g.exponent + 1.0f)), 1e-4);
    EXPECT_TRUE(nrc->rayFlags & 0x1000);
  }
  nrc->releaseContext();

  // A sharp glass with a glossiness of 1 traces the stored direction.
  f.settings.ior = 1.5f;
  g.initGlass(f.rc, Color(1, 1, 1), Color(0, 0, 0), f.settings);
  g.initGlossy(1.0f, 4, -1.0f);
  nrc = g.getNewContext(f.rc, id, 1);
  ASSERT_NE(nrc, nullptr);
  ASSERT_EQ(g.setupContext(f.rc, *nrc, 0.3f, 1), 1.0f);
  expectNear(nrc->dir, g.refractedDir);
  nrc->releaseContext();
}

// The first dispersive glass on a path draws a wavelength for each sample and tints the ray with
// its weights; a ray that already has one must not be tinted again.
TEST(GlossyGlassBRDF, DispersionDrawsAWavelengthOnce) {
  GlassFixture f;
  f.rc.rayWeight = Color(0.5f, 0.5f, 0.5f);
  GlossyGlassBRDF g;
  g.initGlass(f.rc, Color(1.0f, 0.8f, 0.6f), Color(0, 0, 0), f.settings);
  g.initGlossy(1.0f, 3, 40.0f);
  ASSERT_TRUE(g.dispersionOn);
  // The 3 subdivs give 9 samples although the glossiness is 1, since each wavelength bends
  // differently.
  EXPECT_EQ(g.getNumSamples(f.rc, 1), 9);  // even when sharp
  EXPECT_EQ(g.getSpawnRayKind(f.rc), 2);
  int id = 0;
  NyraContext* nrc = g.getNewContext(f.rc, id, 1);
  ASSERT_NE(nrc, nullptr);
  int accepted = 0;
  for (int i = 0; i < 9; ++i) {
    nrc->dmcSample = i;
    // One context serves all nine samples, so the filter and the wavelength written by the
    // previous pass are put back first.
    nrc->filter = g.refractionColor;
    nrc->wavelength = 0.0f;
    // A weight of 0 means a rejected sample, whose other values are not checked. The count after
    // the loop requires that none of the nine was.
    if (g.setupContext(f.rc, *nrc, (float(i) + 0.5f) / 9.0f, 1) == 0.0f) continue;
    ++accepted;
    const float lambda = nrc->wavelength;
    EXPECT_GE(lambda, kDispersionFirstWavelength);
    EXPECT_LT(lambda, kDispersionFirstWavelength + kDispersionWavelengthRange);
    expectNear(nrc->filter, g.refractionColor * spectralWeights(lambda), 1e-5f);
    // The ray weight is the parent's 0.5 times the tinted filter, so it must be updated along with
    // the filter.
    expectNear(nrc->rayWeight, f.rc.rayWeight * nrc->filter, 1e-5f);
    // The sharp dispersive lobe stays at the refraction for that wavelength.
    Vector sharp, a, b;
    // The index for this wavelength comes from the default index 1.55 and the Abbe number 40 given
    // above.
    refractWithDerivatives(f.rc.viewDir, f.rc.normal, cauchyIOR(lambda, 1.55f, 40.0f), a, a, sharp, a, b);
    expectNear(nrc->dir, sharp, 1e-4f);
  }
  EXPECT_EQ(accepted, 9);
  nrc->releaseContext();

  // A ray that carries a wavelength keeps it and its weights.
  f.rc.wavelength = 0.5f;
  EXPECT_EQ(g.getSpawnRayKind(f.rc), 1);
  nrc = g.getNewContext(f.rc, id, 1);
  ASSERT_NE(nrc, nullptr);
  ASSERT_EQ(g.setupContext(f.rc, *nrc, 0.5f, 1), 1.0f);
  EXPECT_EQ(nrc->wavelength, 0.5f);
  expectNear(nrc->filter, g.refractionColor);
  nrc->releaseContext();

  // An Abbe number of 0 has no dispersion.
  g.initGlossy(1.0f, 3, 0.0f);
  EXPECT_FALSE(g.dispersionOn);
}

}  // namespace

namespace {

// Runs the whole sampling loop. The environment is white in each direction, so how the wavelengths
// bend does not matter and the result is the refraction colour times the mean of their weights.
TEST(GlossyGlassBRDF, DispersiveTraceForwardIntegratesTheWavelengths) {
  NyraShadingTest::TestRayServer empty;  // every ray sees the environment
  DMCSampler dmc;
  dmc.minSamples = 1024;
  GlassFixture f;
  f.services.rayServer = &empty;
  f.services.dmcSampler = &dmc;
  f.services.environmentColor = Color(1.0f, 1.0f, 1.0f);
  f.rc.viewDir = f.rc.dir = Vector(0.0f, 0.0f, -1.0f);
  GlossyGlassBRDF g;
  g.initGlass(f.rc, Color(0.8f, 0.6f, 0.4f), Color(0, 0, 0), f.settings);
  // The 32 subdivs make 1024 samples, the same as the sampler's minimum. The tolerances below are
  // a tenth of each channel, for the noise that remains.
  g.initGlossy(1.0f, 32, 30.0f);
  g.traceForward(f.rc, 1);
  // The environment through the glass's colour, the wavelengths' weights averaging to white.
  EXPECT_NEAR(f.rc.result.color.r, 0.8f, 0.08f);
  EXPECT_NEAR(f.rc.result.color.g, 0.6f, 0.06f);
  EXPECT_NEAR(f.rc.result.color.b, 0.4f, 0.04f);
  EXPECT_EQ(f.rc.result.transparency, Color(0, 0, 0));
  // The transparency is 0, so the surface is fully opaque in alpha even though the environment is
  // seen through it.
  EXPECT_EQ(f.rc.result.alpha, Color(1, 1, 1));
}

}  // namespace

namespace {

// Index 0, a negative one and NaN must each end as exactly 1, both from the settings and from a
// volume.
TEST(GlassBRDF, SceneValuesWithoutMeaning) {
  // An index of 0 or below, of the glass or of its volume, does not bend the ray.
  for (float ior : {0.0f, -1.5f, std::nanf("")}) {
    SCOPED_TRACE(ior);
    GlassFixture f;
    f.settings.ior = ior;
    GlassBRDF g;
    g.initGlass(f.rc, Color(1, 1, 1), Color(0, 0, 0), f.settings);
    // initGlass alone replaces the bad index; no call to updateRelativeIor is needed without a
    // volume.
    EXPECT_EQ(g.relativeIor, 1.0f);
    TestVolume fog(ior);
    f.settings.volume = &fog;
    // A valid index in the settings makes sure that the 1 expected below comes from the volume's
    // bad index.
    f.settings.ior = 1.5f;
    g.initGlass(f.rc, Color(1, 1, 1), Color(0, 0, 0), f.settings);
    g.updateRelativeIor(f.rc);
    EXPECT_EQ(g.relativeIor, 1.0f);
  }
}

}  // namespace
