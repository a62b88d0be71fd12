// The wrapper's matte machinery on filled contexts: the alpha contribution, MatteBSDF's light
// gathering and results, the capturing fragment and its manager, and the matte routines under
// stand-in lights and a stand-in base material.
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <vector>

#include "core/shading/services.h"
#include "plugins/materials/mtlwrapper/mtlwrapper.h"
#include "plugins/materials/mtlwrapper/mtlwrapper_checks.h"

using namespace NUtils;
using namespace nyra_MtlWrapper;
using namespace nyra_MtlWrapperTest;

namespace {

TEST(WrapperAlpha, ContributionTable) {
  struct Case {
    float a;
    float alpha, alphaTransparency;
  };
  // The base's alpha 0.8 over alpha transparency 0.2.
  const Case cases[] = {
      {1.0f, 0.8f, 0.2f},  // unchanged
      {0.5f, 0.4f, 0.6f},  // half of it, the rest transparent
      {0.0f, 0.0f, 1.0f},  // none
      {-1.0f, 0.0f, 0.2f}, // none, the base's transparency kept
      {-0.5f, 0.0f, 0.6f}, // 1 + a - t * a
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a);
    ShadeResult r;
    r.alpha = grey(0.8f);
    r.alphaTransparency = grey(0.2f);
    applyAlphaContribution(r, c.a);
    expectColor(r.alpha, grey(c.alpha));
    expectColor(r.alphaTransparency, grey(c.alphaTransparency));
  }
}

// A light straight above the point giving fixed shadowed and unshadowed colours.
struct FixedLight : LightInterface {
  PluginBase* getPlugin() override { return nullptr; }
  Color illuminate(const NyraContext& rc, BRDFSampler& brdf, IrradSample*) override {
    Color l = lit, u = unshadowed;
    return brdf.eval(rc, dir, l, u, 1e18f, flags);
  }
  Color lit, unshadowed;
  Vector dir{0.0f, 0.0f, 1.0f};
  int flags = lightFlagDiffuse;
};

// A point at the origin facing up, looked at from above, under the given lights; the environment
// is a fixed colour.
struct Point {
  ShadingServices services;
  GlobalLightManager lights;
  NyraContext rc;
  explicit Point(std::vector<FixedLight*> ls = {}) {
    services.lightManager = &lights;
    services.environmentColor = Color(0.2f, 0.4f, 0.8f);
    for (FixedLight* l : ls) lights.addLight(l);
    rc.services = &services;
    rc.hasHit = true;
    rc.normal = rc.gnormal = Vector(0.0f, 0.0f, 1.0f);
    rc.dir = rc.viewDir = Vector(0.0f, 0.0f, -1.0f);
    rc.rayFlags = rayFlagCamera;
    rc.resultFlags = resultFlagAlphaContribution;
  }
};

TEST(MatteBSDF, GathersEachLightsShadowedAndUnshadowedLight) {
  FixedLight a, b;
  a.lit = grey(0.25f);
  a.unshadowed = grey(1.0f);
  b.lit = b.unshadowed = grey(0.5f);
  // b comes in at 60 degrees: half its light reaches the surface.
  b.dir = Vector(std::sqrt(0.75f), 0.0f, 0.5f);
  Point p({&a, &b});
  MatteBSDF m;
  m.init(p.rc, nullptr, 0, true);
  const Color seen = p.rc.evalLight(&m);
  expectColor(seen, grey(0.25f + 0.25f));
  expectColor(m.lightTotal(), grey(0.25f + 0.25f));
  expectColor(m.unshadowedTotal(), grey(1.0f + 0.25f));
}

TEST(MatteBSDF, LightsThatDoNotLightTheDiffuseAreNotGathered) {
  FixedLight a;
  a.lit = a.unshadowed = grey(1.0f);
  a.flags = lightFlagSpecular;
  Point p({&a});
  MatteBSDF m;
  m.init(p.rc, nullptr, 0, true);
  p.rc.evalLight(&m);
  expectColor(m.unshadowedTotal(), grey(0.0f));
}

TEST(MatteBSDF, GatheringPointsWeighTheLightByItsProbability) {
  Point p;
  p.services.giOn = 1;
  p.services.maxDiffuseDepth = 3;
  MatteBSDF m;
  m.init(p.rc, nullptr, 0, true);
  Color l = grey(1.0f), u = grey(1.0f);
  // c = 1, p = 2: c p^2 / ((2c)^2 + p^2) = 0.5.
  const Color seen = m.eval(p.rc, Vector(0.0f, 0.0f, 1.0f), l, u, 2.0f, lightFlagDiffuse);
  expectColor(seen, grey(0.5f));
  // What the lights see through the surface is its transmission: nothing.
  expectColor(l, grey(0.0f));
  expectColor(u, grey(0.0f));
  m.multiplyLight(4.0f);
  m.lightFinished(0);
  expectColor(m.lightTotal(), grey(2.0f));
}

TEST(MatteBSDF, InactiveIsBlackAndHandsOutTheBaseBRDF) {
  struct Base : BSDFSampler {
    BRDFSampler* getBRDF(BSDFSide) override { return brdf; }
    BRDFSampler* brdf = nullptr;
  } base;
  MatteBSDF other;
  base.brdf = &other;
  Point p;
  MatteBSDF m;
  m.init(p.rc, &base, 0, false);
  EXPECT_EQ(m.getBRDF(bsdfSideFront), &other);
  Color l = grey(1.0f), u = grey(1.0f);
  expectColor(m.eval(p.rc, Vector(0.0f, 0.0f, 1.0f), l, u, 1e18f, lightFlagDiffuse), grey(0.0f));
  Color mult = grey(1.0f);
  expectColor(m.getDiffuseColor(mult), grey(0.0f));
  m.init(p.rc, nullptr, 0, false);
  EXPECT_EQ(m.getBRDF(bsdfSideFront), &m) << "without a base it is its own BRDF";
  m.init(p.rc, &base, 1, true);
  EXPECT_EQ(m.getBRDF(bsdfSideBack), &m) << "active, it is its own BRDF";
}

TEST(MatteBSDF, TraceForwardWritesTheResultOfItsMode) {
  struct Case {
    int mode;
    float color, transparency, alpha, alphaTransparency;
  };
  const Case cases[] = {{0, 0, 0, 0, 0}, {1, 0, 0, 1, 0}, {2, 0, 1, 0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    Point p;
    RenderChannelFragment sink({channelReflection, channelMaterialId});
    sink.store(channelReflection, grey(1.0f));
    sink.store(channelMaterialId, grey(3.0f));
    p.rc.channels = &sink;
    p.rc.result.color = p.rc.result.alpha = grey(0.5f);
    MatteBSDF m;
    m.init(p.rc, nullptr, c.mode, true);
    m.traceForward(p.rc, 0);
    expectColor(p.rc.result.color, grey(c.color));
    expectColor(p.rc.result.transparency, grey(c.transparency));
    expectColor(p.rc.result.alpha, grey(c.alpha));
    expectColor(p.rc.result.alphaTransparency, grey(c.alphaTransparency));
    // Mode 0 clears the channels that follow the result; the material id stays.
    EXPECT_EQ(sink.has(channelReflection), c.mode != 0);
    EXPECT_TRUE(sink.has(channelMaterialId));
  }
}

TEST(MatteFragment, KeepsTheReflectionAndRefractionChannels) {
  MatteFragment f;
  EXPECT_TRUE(f.wants(channelReflection));
  EXPECT_TRUE(f.wants(channelRefraction));
  EXPECT_FALSE(f.wants(channelBumpNormal));
  f.store(channelReflection, Color(0.1f, 0.2f, 0.3f));
  f.store(channelReflection, Color(0.1f, 0.0f, 0.0f));
  f.store(channelRefraction, grey(0.5f));
  f.store(channelBackground, grey(9.0f));
  expectColor(f.get(channelReflection), Color(0.2f, 0.2f, 0.3f));
  expectColor(f.get(channelBackground), grey(0.0f));
  EXPECT_EQ(f.address(channelRefraction), &f.refraction);
  EXPECT_EQ(f.address(channelBackground), nullptr);
  // By index as a fragment of a list: other indices leave the output alone.
  Color out = grey(7.0f);
  f.getChannel(channelRefraction, &out);
  expectColor(out, grey(0.5f));
  f.getChannel(channelMaterialId, &out);
  expectColor(out, grey(0.5f));
  EXPECT_EQ(f.getChannelData(channelReflection), &f.reflection);
  f.scale(Color(2.0f, 1.0f, 0.0f), 0);
  expectColor(f.reflection, Color(0.4f, 0.2f, 0.0f));
  MatteFragment g;
  g.add(&f, grey(0.5f), 0);
  expectColor(g.refraction, Color(0.5f, 0.25f, 0.0f));
  RenderChannelFragment plain({channelReflection});
  plain.store(channelReflection, grey(1.0f));
  g.merge(plain, grey(0.25f), 0);
  expectColor(g.reflection, Color(0.45f, 0.35f, 0.25f));
  g.clear(1);
  expectColor(g.reflection, grey(0.0f));
  expectColor(g.refraction, grey(0.0f));
}

TEST(MatteFragmentManager, ReusesGivenBackFragmentsAndGrowsByBlocks) {
  MatteFragmentManager m;
  std::vector<Fragment*> taken;
  for (int i = 0; i < 25; ++i) taken.push_back(m.newFragment());
  EXPECT_EQ(m.inUse(), 25);
  for (size_t i = 0; i < taken.size(); ++i)
    for (size_t j = i + 1; j < taken.size(); ++j) ASSERT_NE(taken[i], taken[j]);
  auto* f = static_cast<MatteFragment*>(taken[3]);
  f->store(channelReflection, grey(1.0f));
  f->next = taken[4];
  m.deleteFragment(f);
  EXPECT_EQ(m.inUse(), 24);
  Fragment* again = m.newFragment();
  EXPECT_EQ(again, taken[3]);
  EXPECT_EQ(again->next, nullptr);
  // Handed out cleared.
  expectColor(f->reflection, grey(0.0f));
  // A list served by the manager gives its fragments back.
  FragmentList list(&m);
  list.getFragment(1);
  list.getFragment(2);
  EXPECT_EQ(m.inUse(), 27);
  list.clear();
  EXPECT_EQ(m.inUse(), 25);
}

// A base material writing a fixed result, with reflection and refraction in the channels it is
// given (when any), and counting the fragments its list gives it.
struct StandIn : MaterialInterface {
  PluginBase* getPlugin() override { return nullptr; }
  void shade(NyraContext& rc) override {
    rc.result = result;
    if (rc.channels) {
      rc.channels->store(channelReflection, reflection);
      rc.channels->store(channelRefraction, refraction);
    }
    if (rc.fragmentList) fragment = rc.fragmentList->getFragment(5);
    sawChannels = rc.channels;
  }
  int getMtlID(const NyraContext&) override { return 0; }
  ShadeResult result;
  Color reflection{0.0f, 0.0f, 0.0f}, refraction{0.0f, 0.0f, 0.0f};
  Fragment* fragment = nullptr;
  RenderChannelFragment* sawChannels = nullptr;
};

// A matte over an opaque base (alpha 1) under a light that is half shadowed.
struct Matte {
  FixedLight light;
  Point p{{&light}};
  StandIn base;
  WrapperParams w;
  MatteFragmentManager manager;
  Matte() {
    light.lit = grey(0.25f);
    light.unshadowed = grey(1.0f);
    base.result.alpha = grey(1.0f);
    w.baseMtl = &base;
    w.matteSurface = 1;
    w.shadows = 1;
    w.shadowTint = Color(0.5f, 0.0f, 0.0f);
  }
  ShadeResult& shade() {
    shadeMatte(w, &manager, p.rc);
    return p.rc.result;
  }
};

const Color kEnv(0.2f, 0.4f, 0.8f);

TEST(MatteSurface, ShowsTheBackgroundDarkenedAndTintedByItsShadow) {
  struct Case {
    const char* what;
    float lit, brightness;
    float shadow;  // the factor S after the brightness
  };
  const Case cases[] = {
      {"a quarter of the light", 0.25f, 1.0f, 0.25f},
      {"fully shadowed", 0.0f, 1.0f, 0.0f},
      {"no shadow", 1.0f, 1.0f, 1.0f},
      {"half the brightness", 0.25f, 0.5f, 0.625f},
      {"shadows invisible", 0.0f, 0.0f, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Matte m;
    m.light.lit = grey(c.lit);
    m.w.shadowBrightness = c.brightness;
    const ShadeResult& r = m.shade();
    expectColor(r.color, kEnv * c.shadow + m.w.shadowTint * (1.0f - c.shadow));
    expectColor(r.alpha, grey(1.0f));
  }
}

TEST(MatteSurface, LightAboveTheUnshadowedLevelIsAddedToTheColour) {
  Matte m;
  m.light.lit = grey(1.5f);
  expectColor(m.shade().color, kEnv + grey(0.5f));
}

TEST(MatteSurface, WithoutShadowsTheColourIsTheBackgroundThroughTheBase) {
  Matte m;
  m.w.shadows = 0;
  m.base.result.transparency = grey(0.25f);
  m.base.result.alpha = grey(0.75f);
  const ShadeResult& r = m.shade();
  expectColor(r.color, kEnv * 0.75f);
  expectColor(r.alpha, grey(0.75f));
  expectColor(r.transparency, grey(0.25f));
}

TEST(MatteSurface, ShadowsGoIntoTheAlphaWhenAsked) {
  struct Case {
    int affectAlpha;
    float contribution;
    float alpha;
  };
  const Case cases[] = {
      {1, -1.0f, 0.75f},  // the base's alpha taken out, the shadow's put in
      {0, -1.0f, 0.0f},   // no shadow in the alpha
      {1, 0.0f, 0.0f},    // the surface is fully alpha-transparent: nothing to put it in
      {1, 1.0f, 1.0f},    // already opaque
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.affectAlpha << " " << c.contribution);
    Matte m;
    m.w.affectAlpha = c.affectAlpha;
    m.w.alphaContribution = c.contribution;
    expectColor(m.shade().alpha, grey(c.alpha));
  }
}

TEST(MatteSurface, ASinkTakesTheBackgroundAndTheShadowMeasures) {
  Matte m;
  RenderChannelFragment sink({channelMatteBackground, channelMatteHidden, channelMatteLight, channelMatteShadow,
                              channelBackground, channelMatteShadowRatio, channelReflection});
  sink.store(channelReflection, grey(3.0f));
  m.p.rc.channels = &sink;
  m.base.reflection = grey(0.5f);
  m.base.refraction = Color(0.0f, 0.25f, 0.0f);
  m.w.reflectionAmount = 0.5f;
  const ShadeResult& r = m.shade();
  // The colour has the reflection, refraction and tint, not the background.
  expectColor(r.color, grey(0.25f) + Color(0.0f, 0.25f, 0.0f) + m.w.shadowTint * 0.75f);
  expectColor(sink.get(channelMatteBackground), kEnv * 0.25f);
  expectColor(sink.get(channelBackground), kEnv * 0.25f);
  expectColor(sink.get(channelMatteHidden), kEnv * 0.75f);
  expectColor(sink.get(channelMatteLight), grey(0.25f));
  expectColor(sink.get(channelMatteShadow), grey(0.75f));
  expectColor(sink.get(channelMatteShadowRatio), grey(0.75f));
  // The base wrote into the capture, not the sink, whose earlier channels were cleared.
  EXPECT_NE(m.base.sawChannels, &sink);
  EXPECT_FALSE(sink.has(channelReflection));
  // The fragment the base took went back to the manager.
  EXPECT_NE(m.base.fragment, nullptr);
  EXPECT_EQ(m.manager.inUse(), 0);
  EXPECT_EQ(m.p.rc.fragmentList, nullptr);
  EXPECT_EQ(m.p.rc.channels, &sink);
}

TEST(MatteSurface, NoUnshadowedLightGivesNoShadowAndRatioZero) {
  Matte m;
  m.light.lit = m.light.unshadowed = grey(0.0f);
  RenderChannelFragment sink({channelMatteShadowRatio, channelBackground});
  m.p.rc.channels = &sink;
  m.shade();
  expectColor(sink.get(channelMatteShadowRatio), grey(0.0f));
  expectColor(sink.get(channelBackground), kEnv);
}

TEST(MatteSurface, WithoutABaseItStaysTransparent) {
  Matte m;
  m.w.baseMtl = nullptr;
  const ShadeResult& r = m.shade();
  expectColor(r.color, grey(0.0f));
  expectColor(r.alpha, grey(0.0f));
  expectColor(r.transparency, grey(1.0f));
}

// The background shader's form: one mirror ray. Nothing but the environment is there, so the
// ray sees it (alpha 0).
TEST(MatteSurface, BackgroundShaderFormStopsAtTheDepthLimit) {
  struct Case {
    int traceDepth, reflections, rayLevel;
    bool traces;
  };
  const Case cases[] = {
      {0, 1, 0, false},   // depth 0: stays transparent
      {-1, 1, 0, true},   // the global depth
      {2, 1, 2, false},   // depth reached
      {2, 0, 0, false},   // reflections off
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.traceDepth << " " << c.reflections << " " << c.rayLevel);
    Matte m;
    m.w.mayaBackgroundCompatibility = 1;
    m.w.shadows = 0;
    m.w.traceDepth = c.traceDepth;
    m.p.services.mtl.reflectionRefraction = c.reflections;
    m.p.rc.rayLevel = c.rayLevel;
    const ShadeResult& r = m.shade();
    if (c.traces) {
      // The mirror ray sees the environment; what it sees has no alpha, and t is 0 unset.
      expectColor(r.color, kEnv + kEnv);
      expectColor(r.transparency, grey(0.0f));
    } else {
      // Nothing of the surface is opaque, so no background is laid on it either.
      expectColor(r.color, grey(0.0f));
      expectColor(r.transparency, grey(1.0f));
    }
  }
}

}  // namespace
