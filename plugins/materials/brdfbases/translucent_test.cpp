// The translucency sampler: its set-up, the back-side light, the entry lobe and the walk.
#include "plugins/materials/brdfbases/translucent.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "core/shading/interfaces.h"
#include "tests/shading/test_rayserver.h"

using namespace NUtils;

namespace {

// A volume of constant density that answers every segment with half transparency, whatever its
// length.
struct DenseVolume : NyraVolume {
  explicit DenseVolume(float density) : density(density) {}
  void sampleVolume(NyraContext& rc) override { rc.result.transparency = Color(0.5f, 0.5f, 0.5f); }
  float getIOR(const NyraContext&) override { return 1.0f; }
  float getMaxDensity(const NyraContext&) override { return density; }
  float density;
};

// A camera ray looking down -z at the front of a surface that faces +z. The context and the
// services hold pointers to the fixture's own members, so a copied fixture would still point into
// the first one.
struct Fixture {
  ShadingServices services;
  GlobalLightManager lights;
  NyraContext rc;
  Fixture() {
    services.lightManager = &lights;
    rc.init(&services, 0);
    rc.viewDir = rc.dir = Vector(0.0f, 0.0f, -1.0f);
    rc.normal = rc.gnormal = Vector(0.0f, 0.0f, 1.0f);
    rc.hasHit = true;
  }
};

TEST(SSSBRDF, SetUp) {
  struct Case {
    float glossiness;
    float exponent;
    int glossy;
  };
  // Glossiness 0.5 gives 2^3.5 - 1, about 10.31. At 0.99995 the exponent is already -1, so the
  // lobe is off before glossiness reaches 1.
  const Case cases[] = {
      {0.0f, 0.0f, 1},  // exponent 0: the lobe threshold 0 means every entry is diffuse
      {0.99995f, -1.0f, 0},
      {0.5f, float(std::pow(2.0, 3.5) - 1.0), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.glossiness);
    Fixture f;
    SSSBRDF s;
    // The colour reaches outside [0, 1] at both ends to show the clamping: 2 becomes 1 and -1
    // becomes 0.
    s.init(f.rc, Color(2.0f, 0.5f, -1.0f), c.glossiness, 3.0f, 1.0f, 0.25f, 4, Color(0.1f, 0.2f, 0.3f));
    EXPECT_NEAR(s.exponent, c.exponent, 1e-5f);
    EXPECT_EQ(s.lobeThreshold, s.exponent);
    EXPECT_EQ(s.glossy, c.glossy);
    EXPECT_EQ(s.surfaceColor, Color(1.0f, 0.5f, 0.0f));
    EXPECT_EQ(s.translucencyColor, Color(0, 0, 0));  // front side
    EXPECT_EQ(s.thickness, 3.0f);
    EXPECT_EQ(s.numSubdivs, 4);
  }
  Fixture f;
  // Set before init, which chooses the translucency colour by the side.
  f.rc.backSide = 1;
  SSSBRDF s;
  s.init(f.rc, Color(1, 1, 1), 0.0f, 1e18f, 0.0f, 1.0f, 8, Color(0.1f, 0.2f, 0.3f));
  EXPECT_EQ(s.translucencyColor, Color(0.1f, 0.2f, 0.3f));
}

TEST(SSSBRDF, BackSideLightAndItsFiltering) {
  Fixture f;
  f.rc.backSide = 1;
  SSSBRDF s;
  s.init(f.rc, Color(1, 1, 1), 0.0f, 1e18f, 0.0f, 1.0f, 8, Color(0.5f, 0.25f, 1.0f));
  // A unit vector whose z of 0.5 is its cosine with the normal, so 2 cos is exactly 1.
  const Vector at60(std::sqrt(0.75f), 0.0f, 0.5f);
  Color light(2, 2, 2), orig(2, 2, 2);
  Color got = s.eval(f.rc, at60, light, orig, 1e18f, 1);
  // 2 cos / 2 times the translucency colour times the light.
  EXPECT_NEAR(got.r, 0.5f * 2.0f * 0.5f, 1e-6f);
  EXPECT_NEAR(got.b, 1.0f * 2.0f * 0.5f, 1e-6f);
  EXPECT_EQ(light, Color(0, 0, 0));
  EXPECT_EQ(orig, Color(0, 0, 0));
  // No diffuse bit, or the front side: black, and the light is still taken.
  Color l2(2, 2, 2), o2(2, 2, 2);
  EXPECT_EQ(s.eval(f.rc, at60, l2, o2, 1e18f, 2), Color(0, 0, 0));
  EXPECT_EQ(l2, Color(0, 0, 0));
  // Cleared after init, so the translucency colour is still set and the black result comes from
  // eval's own test of the side.
  f.rc.backSide = 0;
  Color l3(2, 2, 2), o3(2, 2, 2);
  EXPECT_EQ(s.eval(f.rc, at60, l3, o3, 1e18f, 1), Color(0, 0, 0));
  Color m(1, 1, 1);
  // getLightMult does not look at the side; it multiplies by the colour that init stored and
  // empties its argument.
  EXPECT_EQ(s.getLightMult(m), Color(0.5f, 0.25f, 1.0f));
  EXPECT_EQ(m, Color(0, 0, 0));
}

// Checks only what the constructor derives; no sample is drawn.
TEST(TranslucentSampler, EntryLobeAndScatterDirection) {
  Fixture f;
  TranslucentParams p;
  p.glossy = 0;
  TranslucentSampler sampler(f.rc, p, Color(1, 1, 1));
  EXPECT_EQ(sampler.inward, Vector(0.0f, 0.0f, -1.0f));
  // The context keeps its own normal (the sampler turns a copy).
  f.rc.backSide = 1;
  TranslucentSampler back(f.rc, p, Color(1, 1, 1));
  EXPECT_EQ(f.rc.normal, Vector(0.0f, 0.0f, 1.0f));
  // The geometric normal is turned to the viewer for a back side, while rc.normal above stays as
  // it was.
  EXPECT_EQ(back.geomNormal, Vector(0.0f, 0.0f, -1.0f));
  // A volume denser than 1 never scatters; ln of the density is kept otherwise.
  DenseVolume dense(2.0f), thin(0.5f);
  // Each sampler copies the parameters when it is built, so this change reaches only the one made
  // next.
  p.insideVolume = &thin;
  TranslucentSampler withThin(f.rc, p, Color(1, 1, 1));
  EXPECT_FLOAT_EQ(withThin.maxDensity, 0.5f);
  EXPECT_FLOAT_EQ(withThin.logDensity, std::log(0.5f));
}

}  // namespace

namespace {

// Glows with a fixed colour, seen from its front.
struct Glow : BRDFSampler, BSDFSampler {
  Color getDiffuseColor(Color&) override { return Color(0, 0, 0); }
  Color getLightMult(Color& m) override { return m; }
  Color eval(const NyraContext&, const Vector&, Color&, Color&, float, int) override { return Color(0, 0, 0); }
  Color getSelfIllumination(const NyraContext&) override { return Color(0.25f, 0.5f, 0.75f); }
  BRDFSampler* getBRDF(BSDFSide side) override { return side == bsdfSideFront ? this : nullptr; }
};
struct GlowBSDF : BSDFInterface {
  PluginBase* getPlugin() override { return nullptr; }
  // Hands out the one member sampler for every hit, which is why deleteBSDF has nothing to free.
  BSDFSampler* newBSDF(const NyraContext&, int) override { return &sampler; }
  void deleteBSDF(const NyraContext&, BSDFSampler*) override {}
  Glow sampler;
};

// Follows traceForward through the real DMC sampler and ray tracing, with no volume, so the light
// crosses the object unscattered.
TEST(SSSBRDF, TraceForwardSeesThroughTheObject) {
  // The shaded surface at z = 0 and, one unit behind it, a glowing plane.
  NyraShadingTest::TestRayServer server;
  GlowBSDF glow;
  auto back = std::make_unique<NyraShadingTest::TestShape>();
  back->kind = NyraShadingTest::TestShape::plane;
  back->c[2] = -1;
  back->bsdf = &glow;
  server.add(std::move(back));
  DMCSampler dmc;
  struct Case {
    const char* what;
    float thickness;
    int rayFlags;
    Color expected;  // times the surface colour
  };
  // The plane is 1 unit away: a thickness of 1e18 reaches it and 0.5 stops short. In the first
  // case red ends as 0.25 x 0.5 = 0.125 after the surface colour.
  const Case cases[] = {
      {"the glow behind", 1e18f, 0, Color(0.25f, 0.5f, 0.75f)},
      {"thinner than the object: black behind", 0.5f, 0, Color(0, 0, 0)},
      {"photon rays take no samples", 1e18f, rayFlagCaustics, Color(0, 0, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    // Can follow the fixture's set-up because the context refers to the services by pointer.
    f.services.rayServer = &server;
    f.services.dmcSampler = &dmc;
    f.rc.rayFlags = c.rayFlags;
    SSSBRDF s;
    s.init(f.rc, Color(0.5f, 1.0f, 1.0f), 1.0f, c.thickness, 0.0f, 1.0f, 2, Color(1, 1, 1));
    ASSERT_EQ(s.glossy, 0);  // straight in along the inward normal
    s.traceForward(f.rc, 1);
    const Color want = c.expected * Color(0.5f, 1.0f, 1.0f);
    EXPECT_NEAR(f.rc.result.color.r, want.r, 1e-6f);
    EXPECT_NEAR(f.rc.result.color.g, want.g, 1e-6f);
    EXPECT_NEAR(f.rc.result.color.b, want.b, 1e-6f);
    // Alpha is opaque and transparency black even when no sample was taken, since traceForward
    // writes them regardless.
    EXPECT_EQ(f.rc.result.alpha, Color(1, 1, 1));
    EXPECT_EQ(f.rc.result.transparency, Color(0, 0, 0));
  }
}

}  // namespace
