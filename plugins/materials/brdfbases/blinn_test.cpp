// The Blinn, Ward and Phong samplers: glossiness conversions, highlight values, sampled directions
// and their probabilities, the anisotropic frame and the samples below the surface.
#include "plugins/materials/brdfbases/blinn.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "core/shading/services.h"
#include "plugins/materials/brdfbases/lobe_checks.h"
#include "plugins/materials/brdfbases/phong.h"

using namespace NUtils;

namespace {

const float s45 = std::sqrt(0.5f);

struct Point {
  ShadingServices services;
  NyraContext rc;
  GlossyReflectiveInputs in;
  explicit Point(const Vector& n = Vector(0.0f, 0.0f, 1.0f)) {
    rc.init(&services, 0);
    rc.viewDir = rc.dir = Vector(s45, 0.0f, -s45);
    rc.normal = rc.gnormal = n;
    rc.hasHit = true;
    rc.hitDistance = 2.0;
  }
};

// The direction at `degrees` from +z towards +x.
Vector inXZ(float degrees) {
  const float a = degrees * float(M_PI) / 180.0f;
  return Vector(std::sin(a), 0.0f, std::cos(a));
}

TEST(GlossySamplers, GlossinessConversions) {
  BlinnBSDF blinn;
  WardBSDF ward;
  PhongBSDF phong;
  struct Case {
    float glossiness;
    float blinn, ward;
  };
  const Case cases[] = {
      {0.8f, 278.508f, 0.04f},
      {0.99995f, -1.0f, 2.5e-9f},  // Blinn: a mirror; Ward: a very narrow lobe
      {1.0f, -1.0f, 0.0f},
      {0.9999f, 1e14f, 1e-8f},  // not above the threshold: about 1e14
      {0.0f, 0.0f, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.glossiness);
    EXPECT_NEAR(blinn.convertGlossiness(c.glossiness), c.blinn, std::fabs(c.blinn) * 1e-3f + 1e-6f);
    EXPECT_NEAR(phong.convertGlossiness(c.glossiness), c.blinn, std::fabs(c.blinn) * 1e-3f + 1e-6f);
    EXPECT_NEAR(ward.convertGlossiness(c.glossiness), c.ward, c.ward * 2e-3f + 1e-12f);
  }
}

TEST(GlossySamplers, HighlightValues) {
  // Viewed at 45 degrees: the light at the mirror direction, 5 degrees off it, and one behind.
  struct Case {
    const char* what;
    Vector light;
    float blinn, ward, phong;
  };
  const Case cases[] = {
      {"mirror direction", inXZ(45.0f), 98.8212f, 17.6777f, 279.508f},
      {"5 degrees off", inXZ(50.0f), 79.3368f, 17.6917f, 96.6602f},
      {"below the surface", inXZ(135.0f), 0.0f, 0.0f, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Point p;
    BlinnBSDF blinn;
    WardBSDF ward;
    PhongBSDF phong;
    blinn.initGlossy(p.rc, p.in, 0);
    ward.initGlossy(p.rc, p.in, 0);
    phong.initGlossy(p.rc, p.in, 0);
    EXPECT_NEAR(blinn.evalHighlight(c.light, p.rc.viewDir), c.blinn, c.blinn * 1e-4f + 1e-6f);
    EXPECT_NEAR(ward.evalHighlight(c.light, p.rc.viewDir), c.ward, c.ward * 1e-4f + 1e-6f);
    EXPECT_NEAR(phong.highlightValue(p.rc, c.light), c.phong, c.phong * 1e-4f + 1e-6f);
    // eval: the power-heuristic weight with the light's probability, half of it, the colour.
    Color light(1, 1, 1), orig(1, 1, 1);
    const float prob = 10.0f;
    const float k = c.blinn * prob * prob / (c.blinn * c.blinn + prob * prob) * 0.5f;
    EXPECT_NEAR(blinn.eval(p.rc, c.light, light, orig, prob, 2).r, k, k * 1e-4f + 1e-7f);
    // Without the specular flag, or with highlights off on the ray, nothing.
    EXPECT_EQ(blinn.eval(p.rc, c.light, light, orig, prob, 1), Color(0, 0, 0));
    p.rc.rayFlags = 0x200;
    EXPECT_EQ(blinn.eval(p.rc, c.light, light, orig, prob, 2), Color(0, 0, 0));
  }
  // A highlight glossiness of 1: Blinn has none, Ward's roughness 0 gives 0.
  Point p;
  p.in.hilightGlossiness = 1.0f;
  BlinnBSDF blinn;
  WardBSDF ward;
  blinn.initGlossy(p.rc, p.in, 0);
  ward.initGlossy(p.rc, p.in, 0);
  EXPECT_EQ(blinn.hilightExponent, -1.0f);
  Color light(1, 1, 1), orig(1, 1, 1);
  EXPECT_EQ(blinn.eval(p.rc, inXZ(45.0f), light, orig, 1.0f, 2), Color(0, 0, 0));
  EXPECT_EQ(ward.evalHighlight(inXZ(45.0f), p.rc.viewDir), 0.0f);
  // A soft edge scales lights whose cosine with the normal is below it: cosine 0.5 under an edge
  // of 1 halves the highlight, under an edge of 0.5 leaves it.
  const Vector grazing = inXZ(60.0f);
  auto highlight = [&](float edge) {
    Point q;
    q.in.softenEdge = edge;
    BlinnBSDF s;
    s.initGlossy(q.rc, q.in, 0);
    return s.evalHighlight(grazing, q.rc.viewDir);
  };
  EXPECT_GT(highlight(0.0f), 0.0f);
  EXPECT_NEAR(highlight(1.0f), 0.5f * highlight(0.0f), 1e-5f * highlight(0.0f));
  EXPECT_NEAR(highlight(0.5f), highlight(0.0f), 1e-5f * highlight(0.0f));
}

// Sampled directions are reflections of the view about a unit half vector, their probability is
// the lobe's density of them, and they gather around the mirror direction.
TEST(GlossySamplers, SampledDirectionsAgreeWithTheirProbability) {
  struct Case {
    const char* what;
    float anisotropy;
  };
  for (const Case& c : {Case{"isotropic", 0.0f}, Case{"anisotropic", 0.5f}}) {
    SCOPED_TRACE(c.what);
    Point p;
    BlinnBSDF blinn;
    WardBSDF ward;
    blinn.setAnisotropy(c.anisotropy, 0.0f, nullptr, 1);
    ward.setAnisotropy(c.anisotropy, 0.0f, nullptr, 1);
    blinn.initGlossy(p.rc, p.in, 0);
    ward.initGlossy(p.rc, p.in, 0);
    BlinnBSDF* samplers[2] = {&blinn, &ward};
    for (BlinnBSDF* s : samplers) {
      double meanX = 0.0;
      int n = 0;
      for (float u : {0.05f, 0.3f, 0.6f, 0.9f, 0.99f}) {
        for (float v : {0.0f, 0.2f, 0.45f, 0.7f, 0.95f}) {
          Vector d;
          float prob = 0.0f;
          s->sampleDirection(d, u, v, p.rc.viewDir, prob);
          SCOPED_TRACE(testing::Message() << (s == &blinn ? "Blinn" : "Ward") << " u " << u << " v " << v);
          EXPECT_NEAR(d.length(), 1.0f, 1e-5f);
          EXPECT_NEAR(prob, s->lobeDensity(d, p.rc.viewDir, s->reflectionExponent), prob * 2e-3f);
          meanX += d.x;
          ++n;
        }
      }
      EXPECT_GT(meanX / n, c.anisotropy == 0.0f ? 0.6 : 0.4);  // around (0.707, 0, 0.707)
    }
  }
}

// The rays of each glossy sampler against its light evaluation: the highlight eval gives a light
// (twice its value for a light of probability 1e18, which takes the whole weight) is the density
// of the directions the rays take, with the directions below the surface folded above it (the
// dark-edge fix), dropped, or turned about the lobe axis (Phong) as the rays do. So its integral
// is the share of rays kept, the rays fall where it says, and their probability is it.
TEST(GlossySamplers, RaysFollowTheDensityTheHighlightWeighs) {
  enum Lobe { blinn, ward, phong };
  const Vector up(0.0f, 0.0f, 1.0f), bumped = normalize(Vector(-0.6f, 0.0f, 0.8f));
  const Vector at60 = inXZ(120.0f), grazing = normalize(Vector(0.9f, 0.0f, -0.3f));
  struct Case {
    const char* what;
    Lobe lobe;
    float glossiness, anisotropy;
    int fixDarkEdges;  // of Blinn and Ward; Phong always turns
    Vector view, normal;
  };
  const Case cases[] = {
      {"Blinn 0.3, folded", blinn, 0.3f, 0.0f, 1, at60, up},
      {"Blinn 0.3, dropped", blinn, 0.3f, 0.0f, 0, at60, up},
      {"Blinn 0.6, folded under a bumped normal", blinn, 0.6f, 0.0f, 1, grazing, bumped},
      {"Blinn 0.6 anisotropic, folded", blinn, 0.6f, 0.5f, 1, at60, up},
      {"Ward 0.3, folded", ward, 0.3f, 0.0f, 1, at60, up},
      {"Ward 0.6, dropped", ward, 0.6f, 0.0f, 0, at60, up},
      {"Ward 0.6 anisotropic, folded under a bumped normal", ward, 0.6f, -0.4f, 1, grazing, bumped},
      {"Phong 0.3, turned", phong, 0.3f, 0.0f, 1, at60, up},
      {"Phong 0.6, turned under a bumped normal", phong, 0.6f, 0.0f, 1, grazing, bumped},
  };
  constexpr int kRays = 16384;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Point p;
    p.rc.viewDir = p.rc.dir = c.view;
    p.rc.normal = c.normal;
    p.in.reflectionGlossiness = p.in.hilightGlossiness = c.glossiness;
    BlinnBSDF blinnLobe;
    WardBSDF wardLobe;
    PhongBSDF phongLobe;
    GlossyReflectiveBRDF* s = &phongLobe;
    if (c.lobe != phong) {
      BlinnBSDF* b = c.lobe == blinn ? &blinnLobe : &wardLobe;
      b->setAnisotropy(c.anisotropy, 0.0f, nullptr, c.fixDarkEdges);
      s = b;
    }
    s->initGlossy(p.rc, p.in, 0);
    int id = 0;
    NyraContext* child = s->getNewContext(p.rc, id, 1);
    ASSERT_NE(child, nullptr);
    auto density = [&](const Vector& d) {
      Color light(1, 1, 1), orig(1, 1, 1);
      return 2.0f * s->eval(p.rc, d, light, orig, 1e18f, 2).r;
    };
    auto ray = [&](int i) {
      child->dmcSample = i;
      lobe_checks::Ray r;
      r.kept = s->setupContext(p.rc, *child, (float(i) + 0.5f) / kRays, 1) > 0.0f;
      r.dir = child->dir;
      r.prob = child->rayProb;
      return r;
    };
    const Vector mirror = c.view - up * float(2.0 * dot(c.view, up));
    const lobe_checks::Result r = lobe_checks::check(density, ray, kRays, up, mirror);
    child->releaseContext();
    s->childContext = nullptr;
    lobe_checks::expectRaysFollowTheDensity(r, c.fixDarkEdges != 0);
  }
}

// u = 0 draws a half vector on the equator; seen along the normal it reflects the view onto
// itself with w = 0, and its density is that of the cosine power: 0.
TEST(GlossySamplers, BlinnSampleOnTheEquatorHasDensityZero) {
  Point p;
  p.rc.viewDir = p.rc.dir = Vector(0.0f, 0.0f, -1.0f);
  BlinnBSDF blinn;
  blinn.initGlossy(p.rc, p.in, 0);
  for (float v : {0.0f, 0.3f}) {
    Vector d;
    float prob = -1.0f;
    blinn.sampleDirection(d, 0.0f, v, p.rc.viewDir, prob);
    EXPECT_EQ(prob, 0.0f) << "v " << v;
  }
}

TEST(GlossySamplers, AnisotropicFrame) {
  const Vector x(1.0f, 0.0f, 0.0f), y(0.0f, 1.0f, 0.0f);
  struct Case {
    const char* what;
    Vector normal;
    float anisotropy, rotation;
    Vector t1, t2;  // the frame's first two vectors
  };
  // The tangents of a normal along x from the reference axis z: T1 = n x z = -y, T2 = T1 x n = z.
  const Vector z(0.0f, 0.0f, 1.0f);
  const Case cases[] = {
      {"0.5 doubles T1 and halves T2", x, 0.5f, 0.0f, -y * 2.0f, z * 0.5f},
      {"-0.5 halves T1 and doubles T2", x, -0.5f, 0.0f, -y * 0.5f, z * 2.0f},
      {"a rotation of 0.25 turns the frame a quarter", x, 0.5f, 0.25f * 6.2831855f, -z * 2.0f, -y * 0.5f},
      // n x z vanishes: the frame is rebuilt from the fixed axis k1.
      {"a normal along z", z, 0.5f, 0.0f,
       normalize(crossProduct(z, Vector(0.643782f, 0.98432f, 0.324632f))) * 2.0f,
       normalize(crossProduct(z, normalize(crossProduct(z, Vector(0.643782f, 0.98432f, 0.324632f))))) * 0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Point p(c.normal);
    BlinnBSDF s;
    s.setAnisotropy(c.anisotropy, c.rotation, nullptr, 1);
    s.initGlossy(p.rc, p.in, 0);
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(s.frame.f[0][k], c.t1[k], 1e-5f);
      EXPECT_NEAR(s.frame.f[1][k], c.t2[k], 1e-5f);
      EXPECT_NEAR(s.frame.f[2][k], c.normal[k], 1e-6f);
    }
  }
  // An anisotropy of almost 1 makes a mirror without highlight, isotropic.
  Point p;
  WardBSDF ward;
  ward.setAnisotropy(0.9999999f, 0.0f, nullptr, 1);
  ward.initGlossy(p.rc, p.in, 0);
  EXPECT_EQ(ward.reflectionExponent, -1.0f);
  EXPECT_EQ(ward.hilightExponent, -1.0f);
  EXPECT_EQ(ward.anisotropy, 0.0f);
  EXPECT_EQ(ward.getNumSamples(p.rc, 1), 0);
}

// A generator orients the anisotropy: its v axis becomes T2's direction in the tangent plane.
TEST(GlossySamplers, AUVWGeneratorOrientsTheFrame) {
  struct Generator : UVWGenInterface {
    PluginBase* getPlugin() override { return nullptr; }
    Vector getUVW(const NyraContext&, bool& ok) override {
      ok = valid;
      return Vector(0.0f, 0.0f, 0.0f);
    }
    Vector getUVWDerivs(const NyraContext&, bool& ok) override {
      ok = valid;
      return Vector(0.0f, 0.0f, 0.0f);
    }
    Transform getUVWTransform(const NyraContext& rc, bool& ok) override {
      seenFlags = rc.rayFlags;
      ok = valid;
      Transform t(1);
      // uvw = (y, x, z): world x is the v axis.
      t.m = Matrix(Vector(0.0f, 1.0f, 0.0f), Vector(1.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f));
      return t;
    }
    bool valid = true;
    int seenFlags = 0;
  } generator;
  Point p;
  BlinnBSDF s;
  s.setAnisotropy(0.5f, 0.0f, &generator, 1);
  s.initGlossy(p.rc, p.in, 0);
  EXPECT_EQ(generator.seenFlags, 0x40000000);
  EXPECT_EQ(p.rc.rayFlags, 0);
  // n x x = y (doubled), then y x n = x (halved).
  EXPECT_NEAR(s.frame.f[0].y, 2.0f, 1e-5f);
  EXPECT_NEAR(s.frame.f[1].x, 0.5f, 1e-5f);
  // Not valid at the point: the reference axis z, which lies along the normal, rebuilds the frame.
  generator.valid = false;
  s.initGlossy(p.rc, p.in, 0);
  EXPECT_NEAR(s.frame.f[0].length(), 2.0f, 1e-5f);
  EXPECT_NEAR(dot(s.frame.f[0], Vector(0.0f, 0.0f, 1.0f)), 0.0f, 1e-6f);
}

// A sample below the geometric surface: reflected back with the dark-edge fix, dropped without
// it, bent towards the surface with a soft edge. Phong turns it about the mirror direction.
TEST(GlossySamplers, SamplesBelowTheSurface) {
  // A bumped shading normal tilted away from the view, so that glossy samples fall below the
  // geometric surface.
  const Vector bumped = normalize(Vector(-0.6f, 0.0f, 0.8f));
  struct Case {
    const char* what;
    int fixDarkEdges;
    float softenEdge;
  };
  const Case cases[] = {{"fixed", 1, 0.0f}, {"dropped", 0, 0.0f}, {"bent", 0, 0.5f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Point p;
    p.rc.viewDir = p.rc.dir = normalize(Vector(0.9f, 0.0f, -0.3f));
    p.rc.normal = bumped;
    p.in.reflectionGlossiness = 0.3f;
    p.in.softenEdge = c.softenEdge;
    BlinnBSDF s;
    s.setAnisotropy(0.0f, 0.0f, nullptr, c.fixDarkEdges);
    s.initGlossy(p.rc, p.in, 0);
    int id = 0;
    NyraContext* child = s.getNewContext(p.rc, id, 1);
    ASSERT_NE(child, nullptr);
    int below = 0, dropped = 0;
    for (int i = 0; i < 64; ++i) {
      child->dmcSample = i;
      const float uc = (float(i) + 0.5f) / 64.0f;
      Vector d;
      float prob = 0.0f;
      s.sampleDirection(d, uc, s.getDMCParam(*child, 1), p.rc.viewDir, prob);
      const bool wasBelow = dot(d, p.rc.gnormal) <= 0.0;
      below += wasBelow;
      const float w = s.setupContext(p.rc, *child, uc, 1);
      if (w == 0.0f) {
        ++dropped;
        continue;
      }
      if (!wasBelow) continue;
      if (c.fixDarkEdges) {
        EXPECT_GT(child->dir.z, 0.0f);
        EXPECT_NEAR(child->rayProb, s.reflectionProbability(child->dir, p.rc.viewDir), 1e-3f * child->rayProb + 1e-6f);
      } else {
        // Lifted to the edge limit's side of the surface.
        EXPECT_GT(child->dir.z, -1e-6f);
      }
    }
    EXPECT_GT(below, 0);
    EXPECT_EQ(dropped, c.fixDarkEdges || c.softenEdge != 0.0f ? 0 : below);
    child->releaseContext();
    s.childContext = nullptr;
  }

  // Phong: every sample lands above both surfaces.
  Point p;
  p.rc.viewDir = p.rc.dir = normalize(Vector(0.9f, 0.0f, -0.3f));
  p.rc.normal = bumped;
  p.in.reflectionGlossiness = 0.3f;
  PhongBSDF phong;
  phong.initGlossy(p.rc, p.in, 0);
  int id = 0;
  NyraContext* child = phong.getNewContext(p.rc, id, 1);
  ASSERT_NE(child, nullptr);
  for (int i = 0; i < 64; ++i) {
    child->dmcSample = i;
    EXPECT_EQ(phong.setupContext(p.rc, *child, (float(i) + 0.5f) / 64.0f, 1), 1.0f);
    EXPECT_GE(dot(child->dir, p.rc.gnormal), 0.0) << i;
    EXPECT_NEAR(child->dir.length(), 1.0f, 1e-5f);
  }
  child->releaseContext();
  phong.childContext = nullptr;
}

// A grazing view whose mirror direction about the shading normal points below the geometric
// surface: the Phong lobe's axis (and the mirror ray) is taken about the geometric normal.
TEST(GlossySamplers, GrazingMirrorDirectionAboutTheGeometricNormal) {
  Point p;
  p.rc.viewDir = p.rc.dir = normalize(Vector(1.0f, 0.0f, -0.1f));
  p.rc.normal = normalize(Vector(0.5f, 0.0f, 0.866f));
  PhongBSDF phong;
  phong.initGlossy(p.rc, p.in, 0);
  const Vector want = normalize(Vector(1.0f, 0.0f, 0.1f));
  EXPECT_NEAR(phong.mirrorDir.x, want.x, 1e-5f);
  EXPECT_NEAR(phong.mirrorDir.z, want.z, 1e-5f);
  // The same rule for the mirror case of every glossy sampler.
  p.in.reflectionGlossiness = 1.0f;
  BlinnBSDF blinn;
  blinn.initGlossy(p.rc, p.in, 0);
  int id = 0;
  NyraContext* child = blinn.getNewContext(p.rc, id, 1);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(blinn.setupContext(p.rc, *child, 0.5f, 1), 1.0f);
  EXPECT_NEAR(child->dir.x, want.x, 1e-5f);
  EXPECT_NEAR(child->dir.z, want.z, 1e-5f);
  child->releaseContext();
  blinn.childContext = nullptr;
}

}  // namespace
