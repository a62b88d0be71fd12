// The reflection sampler: Blinn, Phong, Ward and mirror values, its sampled directions, what it
// passes to the layers below and the sides it answers for.
#include "plugins/materials/brdfbases/reflection_sampler.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/shading/services.h"
#include "plugins/materials/brdfbases/lobe_checks.h"

using namespace NUtils;

namespace {

const float s45 = std::sqrt(0.5f);

struct Fixture {
  ShadingServices services;
  NyraContext rc;
  ReflectionBRDF::Setup setup;
  Fixture() {
    rc.init(&services, 0);
    rc.viewDir = rc.dir = Vector(s45, 0.0f, -s45);
    rc.normal = rc.gnormal = Vector(0.0f, 0.0f, 1.0f);
    rc.hasHit = true;
    setup.opacity = Color(0.0f, 0.0f, 0.0f);  // transparency 1: the colour is reflected fully
    setup.color = Color(1.0f, 0.5f, 0.25f);
  }
};

float blinnExp(float g) { return 1.0f / std::pow(1.0f - g, 3.5f) - 1.0f; }

TEST(ReflectionBRDF, HighlightValues) {
  const Vector mirrorDir(s45, 0.0f, s45);
  const float n = blinnExp(0.8f);
  const float ward = 0.2f * 0.2f;
  struct Case {
    const char* what;
    int type;
    float hilight;
    Vector light;
    int flags;
    float expected;  // times reflectColor times the light
  };
  const Case cases[] = {
      {"phong at the mirror direction", ReflectionBRDF::phong, 0.8f, mirrorDir, 2, (n + 1.0f) * 0.5f},
      {"blinn at the mirror direction", ReflectionBRDF::blinn, 0.8f, mirrorDir, 2,
       (n + 1.0f) * 0.5f / (2.0f * s45) * 0.5f},
      {"ward at the mirror direction", ReflectionBRDF::ward, 0.8f, mirrorDir, 2, 1.0f / (2.0f * ward * s45) * 0.5f},
      {"phong off the lobe", ReflectionBRDF::phong, 0.8f, Vector(-s45, 0.0f, s45), 2, 0.0f},
      {"glossiness above 0.9999: no highlight", ReflectionBRDF::blinn, 0.99995f, mirrorDir, 2, 0.0f},
      {"specular bit clear", ReflectionBRDF::blinn, 0.8f, mirrorDir, 1, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    f.setup.shaderType = c.type;
    f.setup.hilightGlossiness = c.hilight;
    ReflectionBRDF s;
    s.init(f.rc, f.setup);
    Color light(2.0f, 2.0f, 2.0f), orig(2.0f, 2.0f, 2.0f);
    const Color got = s.eval(f.rc, c.light, light, orig, 1e18f, c.flags);
    const Color want = Color(1.0f, 0.5f, 0.25f) * (2.0f * c.expected);
    EXPECT_NEAR(got.r, want.r, 1e-3f * std::max(1.0f, want.r));
    EXPECT_NEAR(got.g, want.g, 1e-3f * std::max(1.0f, want.g));
    EXPECT_NEAR(got.b, want.b, 1e-3f * std::max(1.0f, want.b));
    EXPECT_EQ(light, Color(0.0f, 0.0f, 0.0f));  // opacity 0 passes nothing below
  }
}

TEST(ReflectionBRDF, ExponentsOfTheTypes) {
  struct Case {
    int type;
    float g, hilight, reflect;
  };
  const Case cases[] = {
      {ReflectionBRDF::blinn, 0.8f, blinnExp(0.8f), blinnExp(0.8f)},
      {ReflectionBRDF::phong, 0.8f, blinnExp(0.8f), blinnExp(0.8f)},
      {ReflectionBRDF::ward, 0.8f, 0.04f, 0.04f},
      {ReflectionBRDF::ward, 0.99995f, -1.0f, -1.0f},
      {ReflectionBRDF::phong, 0.99995f, -1.0f, -1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    Fixture f;
    f.setup.shaderType = c.type;
    f.setup.hilightGlossiness = f.setup.reflectionGlossiness = c.g;
    ReflectionBRDF s;
    s.init(f.rc, f.setup);
    EXPECT_NEAR(s.hilightExp, c.hilight, std::fabs(c.hilight) * 1e-5f);
    EXPECT_NEAR(s.reflectExp, c.reflect, std::fabs(c.reflect) * 1e-5f);
  }
  // Full anisotropy turns Blinn and Ward into a mirror.
  Fixture f;
  f.setup.anisotropy = -0.9999995f;
  ReflectionBRDF s;
  s.init(f.rc, f.setup);
  EXPECT_EQ(s.reflectExp, -1.0f);
  EXPECT_EQ(s.hilightExp, -1.0f);
  EXPECT_EQ(s.anisotropy, 0.0f);
}

TEST(ReflectionBRDF, TransparencyAndTracingDecideWhatPasses) {
  struct Case {
    const char* what;
    Color opacity;
    int traceReflections;
    Color reflect, pass;
  };
  const Color c(1.0f, 0.5f, 0.25f);
  const Case cases[] = {
      {"transparency 0 reflects nothing", Color(1, 1, 1), 1, Color(0, 0, 0), Color(1, 1, 1)},
      {"transparency 1 reflects the colour", Color(0, 0, 0), 1, c, Color(0, 0, 0)},
      {"half", Color(0.5f, 0.5f, 0.5f), 1, c * 0.5f, Color(0.5f, 0.5f, 0.5f)},
      {"no tracing passes everything", Color(0, 0, 0), 0, c, Color(1, 1, 1)},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Fixture f;
    f.setup.opacity = k.opacity;
    f.setup.traceReflections = k.traceReflections;
    ReflectionBRDF s;
    s.init(f.rc, f.setup);
    EXPECT_EQ(s.reflectColor, k.reflect);
    EXPECT_EQ(s.getTransparency(f.rc), k.pass);
    Color m(1.0f, 1.0f, 1.0f);
    EXPECT_EQ(s.getLightMult(m), k.reflect);
    EXPECT_EQ(m, k.pass);
  }
}

TEST(ReflectionBRDF, MirrorTracesTheMirrorDirection) {
  Fixture f;
  f.setup.reflectionGlossiness = 1.0f;
  ReflectionBRDF s;
  s.init(f.rc, f.setup);
  EXPECT_EQ(s.getNumSamples(f.rc, 1), 0);
  int id = 0;
  NyraContext* nrc = s.getNewContext(f.rc, id, 1);
  ASSERT_NE(nrc, nullptr);
  EXPECT_EQ(nrc->rayFlags, 0x9002);
  EXPECT_EQ(nrc->filter, s.reflectColor);
  EXPECT_EQ(s.setupContext(f.rc, *nrc, 0.3f, 1), 1.0f);
  EXPECT_NEAR(nrc->dir.x, s45, 1e-6f);
  EXPECT_NEAR(nrc->dir.z, s45, 1e-6f);
  EXPECT_EQ(nrc->rayProb, 1e18f);
  nrc->releaseContext();
}

TEST(ReflectionBRDF, MirrorStaysAboveTheGeometricSurface) {
  // A grazing view 85 degrees off the facet; the interpolated normal, 3 degrees off the facet's
  // towards the view's travel, reflects it 1 degree below the facet.
  Fixture f;
  f.setup.reflectionGlossiness = 1.0f;
  const float a = 85.0f * 3.14159265f / 180.0f, t = 3.0f * 3.14159265f / 180.0f;
  f.rc.viewDir = f.rc.dir = Vector(std::sin(a), 0.0f, -std::cos(a));
  f.rc.normal = Vector(std::sin(t), 0.0f, std::cos(t));
  f.rc.dDdy = Vector(0.01f, 0.0f, 0.01f);
  const Vector below = ReflectionBRDF::mirror(f.rc.viewDir, f.rc.normal);
  ASSERT_LT(dot(below, f.rc.gnormal), 0.0);
  ReflectionBRDF s;
  s.init(f.rc, f.setup);
  int id = 0;
  NyraContext* nrc = s.getNewContext(f.rc, id, 1);
  ASSERT_NE(nrc, nullptr);
  EXPECT_EQ(s.setupContext(f.rc, *nrc, 0.3f, 1), 1.0f);
  // The reflection about the facet's normal.
  EXPECT_NEAR(nrc->dir.x, std::sin(a), 1e-6f);
  EXPECT_NEAR(nrc->dir.y, 0.0f, 1e-6f);
  EXPECT_NEAR(nrc->dir.z, std::cos(a), 1e-6f);
  EXPECT_NEAR(nrc->dDdy.x, 0.01f, 1e-8f);
  EXPECT_NEAR(nrc->dDdy.z, -0.01f, 1e-8f);
  nrc->releaseContext();
}

TEST(ReflectionBRDF, GlossySamplesFollowTheirLobes) {
  const Vector mirrorDir(s45, 0.0f, s45);
  for (int type : {int(ReflectionBRDF::phong), int(ReflectionBRDF::blinn), int(ReflectionBRDF::ward)}) {
    SCOPED_TRACE(type);
    Fixture f;
    f.setup.shaderType = type;
    f.setup.reflectionGlossiness = 0.8f;
    ReflectionBRDF s;
    s.init(f.rc, f.setup);
    EXPECT_EQ(s.getNumSamples(f.rc, 1), 64);
    int id = 0;
    NyraContext* nrc = s.getNewContext(f.rc, id, 1);
    ASSERT_NE(nrc, nullptr);
    int accepted = 0;
    for (int i = 0; i < 16; ++i) {
      nrc->dmcSample = i;
      const float uc = (float(i) + 0.5f) / 16.0f;
      if (s.setupContext(f.rc, *nrc, uc, 1) == 0.0f) continue;
      ++accepted;
      EXPECT_GE(dot(nrc->dir, f.rc.gnormal), 0.0);
      const float e = s.reflectExp;
      if (type == ReflectionBRDF::phong) {
        EXPECT_NEAR(dot(nrc->dir, mirrorDir), std::pow(uc, 1.0f / (e + 1.0f)), 1e-4);
        EXPECT_NEAR(nrc->rayProb, (e + 1.0f) * std::pow(uc, e / (e + 1.0f)), 1e-2f * nrc->rayProb);
      } else {
        const Vector h = normalize(nrc->dir - f.rc.viewDir);
        const float cosH = float(h.z);
        if (type == ReflectionBRDF::blinn) {
          EXPECT_NEAR(cosH, std::pow(uc, 1.0f / (e + 1.0f)), 1e-4);
        } else {
          const float t = -std::log(1.0f - uc);
          EXPECT_NEAR(cosH * cosH, 1.0f / (e * t + 1.0f), 1e-4);
        }
      }
    }
    EXPECT_GT(accepted, 8);
    nrc->releaseContext();
  }
}

// The highlight (twice its value for a light of probability 1e18, which takes the whole weight) is
// the density of the directions the glossy rays take: it integrates to the share of rays kept (those
// above the surface), the rays fall where it says, and their probability is it. The Ward highlight
// was an approximation of the lobe that integrated to half of what its rays kept, and an
// anisotropic lobe was weighed in the frame's transpose, without its stretch.
TEST(ReflectionBRDF, RaysFollowTheDensityTheHighlightWeighs) {
  const Vector up(0.0f, 0.0f, 1.0f), tilted = normalize(Vector(0.4f, 0.0f, 1.0f));
  const Vector at60(-std::sin(float(M_PI) / 3.0f), 0.0f, -std::cos(float(M_PI) / 3.0f));
  const Vector grazing = normalize(Vector(0.9f, 0.0f, -0.3f));
  struct Case {
    const char* what;
    int type;
    float glossiness, anisotropy;
    Vector view, normal;
    bool keepsAll;
  };
  // A tilted normal gives the anisotropic frame its tangents (the normal along z has none).
  const Case cases[] = {
      {"Ward 0.3", ReflectionBRDF::ward, 0.3f, 0.0f, at60, up, false},
      {"Ward 0.6", ReflectionBRDF::ward, 0.6f, 0.0f, at60, up, false},
      {"Ward 0.8 seen along the normal", ReflectionBRDF::ward, 0.8f, 0.0f, -up, up, true},
      {"Ward 0.6 grazing", ReflectionBRDF::ward, 0.6f, 0.0f, grazing, up, false},
      {"Ward 0.6 anisotropic", ReflectionBRDF::ward, 0.6f, 0.5f, at60, tilted, false},
      {"Blinn 0.3", ReflectionBRDF::blinn, 0.3f, 0.0f, at60, up, false},
      {"Blinn 0.6 anisotropic", ReflectionBRDF::blinn, 0.6f, -0.4f, at60, tilted, false},
  };
  constexpr int kRays = 16384;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    f.rc.viewDir = f.rc.dir = c.view;
    f.rc.normal = f.rc.gnormal = c.normal;
    f.setup.shaderType = c.type;
    f.setup.reflectionGlossiness = f.setup.hilightGlossiness = c.glossiness;
    f.setup.anisotropy = c.anisotropy;
    ReflectionBRDF s;
    s.init(f.rc, f.setup);
    int id = 0;
    NyraContext* nrc = s.getNewContext(f.rc, id, 1);
    ASSERT_NE(nrc, nullptr);
    auto density = [&](const Vector& d) {
      Color light(1, 1, 1), orig(1, 1, 1);
      return 2.0f * s.eval(f.rc, d, light, orig, 1e18f, 2).r;
    };
    // The second dimension is the core's sequence at the ray's sample.
    auto ray = [&](int i) {
      nrc->dmcSample = i;
      lobe_checks::Ray r;
      r.kept = s.setupContext(f.rc, *nrc, (float(i) + 0.5f) / kRays, 1) > 0.0f;
      r.dir = nrc->dir;
      r.prob = nrc->rayProb;
      return r;
    };
    const Vector mirror = c.view - c.normal * float(2.0 * dot(c.view, c.normal));
    const lobe_checks::Result r = lobe_checks::check(density, ray, kRays, c.normal, mirror);
    nrc->releaseContext();
    lobe_checks::expectRaysFollowTheDensity(r, c.keepsAll);
  }
}

TEST(ReflectionBRDF, SidesAndSkips) {
  Fixture f;
  f.rc.backSide = 1;
  ReflectionBRDF s;
  s.init(f.rc, f.setup);
  EXPECT_TRUE(s.skip);  // hit from the back without back_side
  EXPECT_EQ(s.reflectColor, Color(0, 0, 0));
  int id = 0;
  EXPECT_EQ(s.getNewContext(f.rc, id, 1), nullptr);
  EXPECT_EQ(s.getBRDF(bsdfSideFront), nullptr);
  EXPECT_EQ(s.getBRDF(bsdfSideBack), &s);
  f.setup.backSideAllowed = 1;
  s.init(f.rc, f.setup);
  EXPECT_FALSE(s.skip);
  // One-sided: the front only.
  f.setup.twoSided = 0;
  s.init(f.rc, f.setup);
  EXPECT_EQ(s.getBRDF(bsdfSideFront), &s);
  EXPECT_EQ(s.getBRDF(bsdfSideBack), nullptr);
  // Past the global depth, or with reflections off, nothing is reflected.
  Fixture g;
  g.services.mtl.maxDepth = 2;
  g.rc.rayLevel = 2;
  s.init(g.rc, g.setup);
  EXPECT_TRUE(s.skip);
  g.rc.rayLevel = 0;
  g.services.mtl.reflectionRefraction = 0;
  s.init(g.rc, g.setup);
  EXPECT_TRUE(s.skip);
}

}  // namespace

namespace {

// A UVW generator whose transform maps u to 2x and v to 4y.
struct ScalingUVW : UVWGenInterface {
  PluginBase* getPlugin() override { return nullptr; }
  Vector getUVW(const NyraContext&, bool& valid) override {
    valid = true;
    return Vector(0.0f, 0.0f, 0.0f);
  }
  Vector getUVWDerivs(const NyraContext&, bool& valid) override {
    valid = true;
    return Vector(0.0f, 0.0f, 0.0f);
  }
  Transform getUVWTransform(const NyraContext&, bool& valid) override {
    valid = true;
    Transform t(1);
    t.m = Matrix(Vector(2.0f, 0.0f, 0.0f), Vector(0.0f, 4.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f));
    return t;
  }
};

TEST(ReflectionBRDF, AnisotropicFrame) {
  struct Case {
    const char* what;
    Vector normal;
    float anisotropy, rotation;
    bool uvw;
    Vector u, v;
  };
  const float h = float(M_PI / 2);
  const Vector x(1.0f, 0.0f, 0.0f), z(0.0f, 0.0f, 1.0f);
  const Case cases[] = {
      // Without a generator u = n x (0, 0, 1) and v = u x n: for n along x, (0, -1, 0) and z.
      {"stretched along u", x, 0.5f, 0.0f, false, Vector(0.0f, -2.0f, 0.0f), Vector(0.0f, 0.0f, 0.5f)},
      {"stretched along v", x, -0.5f, 0.0f, false, Vector(0.0f, -0.5f, 0.0f), Vector(0.0f, 0.0f, 2.0f)},
      {"rotated a quarter turn", x, 0.5f, h, false, Vector(0.0f, 0.0f, -2.0f), Vector(0.0f, -0.5f, 0.0f)},
      // The generator's inverse columns, normalised: x and y.
      {"axes of the generator", z, 0.5f, 0.0f, true, Vector(2.0f, 0.0f, 0.0f), Vector(0.0f, 0.5f, 0.0f)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    f.rc.normal = f.rc.gnormal = c.normal;
    f.rc.viewDir = -c.normal;
    ScalingUVW uvw;
    ReflectionBRDF s;
    f.setup.anisotropy = c.anisotropy;
    f.setup.rotation = c.rotation;
    f.setup.uvwGen = c.uvw ? &uvw : nullptr;
    s.init(f.rc, f.setup);
    const Matrix m = s.anisotropicFrame(f.rc);
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(m.f[0][k], c.u[k], 1e-5f) << k;
      EXPECT_NEAR(m.f[1][k], c.v[k], 1e-5f) << k;
    }
    EXPECT_EQ(m.f[2], c.normal);
  }
}

}  // namespace
