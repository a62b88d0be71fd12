// The diffuse sampler: Lambert and rough values, light filtering and the sides it answers for.
#include "plugins/materials/brdfdiffuse/diffuse_sampler.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace NUtils;

namespace {

Vector unit(double x, double y, double z) { return normalize(Vector(x, y, z)); }

struct EvalCase {
  const char* what;
  float sigma;
  Vector light;  // towards the light
  Vector view;   // the ray direction (towards the surface)
  int flags;
  float expected;  // times diffuse times light
};

TEST(MyDiffuseBRDF, OrenNayarCoefficients) {
  NyraContext rc;
  MyDiffuseBRDF s;
  s.init(rc, Color(1.0f, 1.0f, 1.0f), Color(0.0f, 0.0f, 0.0f), 1.0f, 1, 1);
  EXPECT_TRUE(s.rough);
  EXPECT_FLOAT_EQ(s.orenA, float(1.0 - 0.5 / 1.33));
  EXPECT_FLOAT_EQ(s.orenB, float(0.45 / 1.09));
  s.init(rc, Color(1.0f, 1.0f, 1.0f), Color(0.0f, 0.0f, 0.0f), 0.0f, 1, 1);
  EXPECT_FALSE(s.rough);
  EXPECT_EQ(s.orenA, 1.0f);
  EXPECT_EQ(s.orenB, 0.0f);
}

TEST(MyDiffuseBRDF, EvalGivesLambertAndRoughValues) {
  const float c60 = 0.5f;
  // Rough, light at 60 degrees, view straight down: alpha = 60 deg, beta = 0, tan(beta) = 0 -> A only.
  const float a1 = float(1.0 - 0.5 / 1.33), b1 = float(0.45 / 1.09);
  // Rough, light and view both at 45 degrees in the same plane (opposite sides of the normal): cos phi
  // clamps to 0; on the same side: cos phi = 1, alpha = beta = 45 deg.
  const float c45 = std::sqrt(0.5f);
  const EvalCase cases[] = {
      {"lambert overhead", 0.0f, unit(0, 0, 1), unit(0, 0, -1), 1, 1.0f},
      {"lambert at 60", 0.0f, unit(std::sqrt(3.0f), 0, 1), unit(0, 0, -1), 1, c60},
      {"light below", 0.0f, unit(0, 0, -1), unit(0, 0, -1), 1, 0.0f},
      {"diffuse bit clear", 0.0f, unit(0, 0, 1), unit(0, 0, -1), 2, 0.0f},
      {"rough, view along normal", 1.0f, unit(std::sqrt(3.0f), 0, 1), unit(0, 0, -1), 1, c60 * a1},
      {"rough, mirror-opposite", 1.0f, unit(1, 0, 1), unit(1, 0, -1), 1, c45 * a1},
      {"rough, same side", 1.0f, unit(1, 0, 1), unit(-1, 0, -1), 1, c45 * (a1 + b1 * c45 * 1.0f)},
  };
  for (const EvalCase& tc : cases) {
    SCOPED_TRACE(tc.what);
    NyraContext rc;
    rc.normal = Vector(0.0f, 0.0f, 1.0f);
    rc.viewDir = tc.view;
    MyDiffuseBRDF s;
    s.init(rc, Color(0.5f, 1.0f, 0.25f), Color(0.0f, 0.0f, 0.0f), tc.sigma, 1, 1);
    ASSERT_EQ(s.getBRDF(bsdfSideFront), &s);
    Color light(2.0f, 2.0f, 2.0f), orig(2.0f, 2.0f, 2.0f);
    const Color r = s.eval(rc, tc.light, light, orig, 1.0f, tc.flags);
    EXPECT_NEAR(r.r, 0.5f * 2.0f * tc.expected, 1e-5f);
    EXPECT_NEAR(r.g, 1.0f * 2.0f * tc.expected, 1e-5f);
    EXPECT_NEAR(r.b, 0.25f * 2.0f * tc.expected, 1e-5f);
  }
}

TEST(MyDiffuseBRDF, TransparencyFiltersTheLightPassedOn) {
  NyraContext rc;
  MyDiffuseBRDF s;
  s.init(rc, Color(0.8f, 0.8f, 0.8f), Color(0.5f, 2.0f, -1.0f), 0.0f, 1, 1);
  EXPECT_FLOAT_EQ(s.transparency.r, 0.5f);
  EXPECT_FLOAT_EQ(s.transparency.g, 1.0f);
  EXPECT_FLOAT_EQ(s.transparency.b, 0.0f);
  EXPECT_FLOAT_EQ(s.diffuse.r, 0.4f);
  EXPECT_FLOAT_EQ(s.diffuse.g, 0.0f);  // fully transparent: no diffuse whatever the colour
  EXPECT_FLOAT_EQ(s.diffuse.b, 0.8f);
  s.getBRDF(bsdfSideFront);
  // Light from below gives nothing but is still filtered.
  Color light(1.0f, 1.0f, 1.0f), orig(2.0f, 2.0f, 2.0f);
  const Color r = s.eval(rc, Vector(0.0f, 0.0f, -1.0f), light, orig, 1.0f, 1);
  EXPECT_EQ(r.r + r.g + r.b, 0.0f);
  EXPECT_FLOAT_EQ(light.r, 0.5f);
  EXPECT_FLOAT_EQ(light.g, 1.0f);
  EXPECT_FLOAT_EQ(light.b, 0.0f);
  EXPECT_FLOAT_EQ(orig.r, 1.0f);
  Color m(1.0f, 1.0f, 1.0f);
  const Color d = s.getDiffuseColor(m);
  EXPECT_FLOAT_EQ(d.r, 0.4f);
  EXPECT_FLOAT_EQ(m.r, 0.5f);
}

struct SideCase {
  const char* what;
  int twoSided;
  int backSide;
  bool front, back;
  float normalZ;  // of the side that answers
};

TEST(MyDiffuseBRDF, AnswersForTheSideItWasSetUpFor) {
  const SideCase cases[] = {
      {"two-sided, front hit", 1, 0, true, false, 1.0f},
      {"two-sided, back hit", 1, 1, false, true, -1.0f},
      {"one-sided, front hit", 0, 0, true, false, 1.0f},
      {"one-sided, back hit", 0, 1, true, false, 1.0f},
  };
  for (const SideCase& tc : cases) {
    SCOPED_TRACE(tc.what);
    NyraContext rc;
    rc.normal = Vector(0.0f, 0.0f, 1.0f);
    rc.backSide = tc.backSide;
    MyDiffuseBRDF s;
    s.init(rc, Color(1.0f, 1.0f, 1.0f), Color(0.0f, 0.0f, 0.0f), 0.0f, tc.twoSided, 1);
    EXPECT_EQ(s.getBRDF(bsdfSideFront) != nullptr, tc.front);
    EXPECT_EQ(s.getBRDF(bsdfSideBack) != nullptr, tc.back);
    s.getBRDF(tc.front ? bsdfSideFront : bsdfSideBack);
    EXPECT_EQ(s.bsdfNormal.z, tc.normalZ);
  }
}

TEST(MyDiffuseBRDF, FlippedNormalIsReversed) {
  NyraContext rc;
  rc.normal = Vector(0.0f, 0.0f, 1.0f);
  rc.normalFlipped = 1;
  MyDiffuseBRDF s;
  s.init(rc, Color(1.0f, 1.0f, 1.0f), Color(0.0f, 0.0f, 0.0f), 0.0f, 1, 0);
  EXPECT_EQ(s.normal.z, -1.0f);
  EXPECT_FALSE(s.useIrradianceMap());
}

}  // namespace
