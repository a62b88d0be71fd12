// The refracted direction, the Fresnel reflectance and the inverse of the BSDF set-ups.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "plugins/materials/brdfbases/shading_maths.h"

using namespace NUtils;

namespace {

// Compares by component with an absolute tolerance; a tol of 0 demands equal values.
void expectVector(const Vector& a, const Vector& b, float tol) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

// The normal is +z throughout, so a negative z in d means entering and a positive one leaving.
// Expected vectors follow from the sine: leaving at sine 0.5 with index 1.5 gives 0.5 * 1.5 =
// 0.75, and the cosine is the root of 1 - 0.5625.
TEST(ShadingMaths, RefractDir) {
  const Vector n(0.0f, 0.0f, 1.0f);
  const float s45 = std::sqrt(0.5f);
  struct Case {
    const char* what;
    Vector d;
    float ior;
    Vector expected;
    bool tir;
  };
  const float sinOut = s45 / 1.5f;  // entering glass at 45 degrees
  // Grazing incidence, 0.06 degrees off the surface: sine 0.9999995.
  const float gz = 1e-3f, gs = std::sqrt(1.0f - gz * gz);
  const float grazingIn = gs / 1.5f;
  const Case cases[] = {
      {"head-on passes unchanged", Vector(0.0f, 0.0f, -1.0f), 1.5f, Vector(0.0f, 0.0f, -1.0f), false},
      {"entering glass bends towards -n", Vector(s45, 0.0f, -s45), 1.5f,
       Vector(sinOut, 0.0f, -std::sqrt(1.0f - sinOut * sinOut)), false},
      {"leaving glass beyond the critical angle mirrors", Vector(s45, 0.0f, s45), 1.5f, Vector(s45, 0.0f, -s45), true},
      {"an index below 1 on entering takes the sine 0.95", Vector(0.99f, 0.0f, -std::sqrt(1.0f - 0.99f * 0.99f)), 0.5f,
       Vector(0.95f, 0.0f, -0.31224993f), false},
      {"leaving below the critical angle", Vector(0.5f, 0.0f, std::sqrt(0.75f)), 1.5f,
       Vector(0.75f, 0.0f, std::sqrt(1.0f - 0.5625f)), false},
      {"entering glass at grazing incidence bends to the critical angle", Vector(gs, 0.0f, -gz), 1.5f,
       Vector(grazingIn, 0.0f, -std::sqrt(1.0f - grazingIn * grazingIn)), false},
      {"leaving glass at grazing incidence mirrors", Vector(0.0f, gs, gz), 1.5f, Vector(0.0f, gs, -gz), true},
      {"an index below 1 at grazing incidence takes the sine 0.95", Vector(gs, 0.0f, -gz), 0.5f,
       Vector(0.95f, 0.0f, -0.31224993f), false},
      {"a ray along the surface is a leaving one and mirrors onto itself", Vector(1.0f, 0.0f, 0.0f), 1.5f,
       Vector(1.0f, 0.0f, 0.0f), true},
      {"a ray along the surface into a thinner medium leaves it", Vector(1.0f, 0.0f, 0.0f), 0.5f,
       Vector(0.5f, 0.0f, std::sqrt(0.75f)), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts at the opposite of the expected flag, so a refractDir that left it unwritten on some
    // path would fail.
    bool tir = !c.tir;
    const Vector r = refractDir(c.d, n, c.ior, tir);
    EXPECT_EQ(tir, c.tir);
    expectVector(r, c.expected, 1e-5f);
  }
}

TEST(ShadingMaths, FresnelCoeff) {
  const Vector n(0.0f, 0.0f, 1.0f);
  const Vector down(0.0f, 0.0f, -1.0f);
  // Both indices lie within 1e-6 of 1, so the early return gives an exact 0 and EXPECT_EQ is fair.
  EXPECT_EQ(fresnelCoeff(down, n, down, 1.0f), 0.0f);
  EXPECT_EQ(fresnelCoeff(down, n, down, 1.0000005f), 0.0f);
  // Both cosines are exactly 1 here, which is not above 1, so the general formula runs: both
  // ratios are 1.5 and each term is (0.5 / 2.5) squared, 0.04.
  EXPECT_NEAR(fresnelCoeff(down, n, down, 1.5f), 0.04f, 1e-6f);
  // 45 degrees into glass: the mean of the s and p reflectances of the textbook formulas.
  const float s45 = std::sqrt(0.5f);
  const Vector d(s45, 0.0f, -s45);
  bool tir = false;
  const Vector t = refractDir(d, n, 1.5f, tir);
  // t points into the surface, so its z is negated to get a positive cosine.
  const double ci = s45, ct = -t.z, eta = 1.5;
  const double rs = (ci - eta * ct) / (ci + eta * ct), rp = (ct - eta * ci) / (ct + eta * ci);
  EXPECT_NEAR(fresnelCoeff(d, n, t, 1.5f), (rs * rs + rp * rp) * 0.5, 1e-6);
  // Grazing incidence reflects everything (the cosine ratio has no value there).
  const Vector along(1.0f, 0.0f, 0.0f);
  // A direction along the surface has a zero dot product and counts as leaving: the sine 1 * 1.5
  // exceeds 1, and the mirror direction is the input itself. The cosine passed on is therefore 0,
  // which must give 1 without a division.
  EXPECT_EQ(fresnelCoeff(along, n, refractDir(along, n, 1.5f, tir), 1.5f), 1.0f);
  EXPECT_EQ(fresnelCoeff(along, n, along, 1.5f), 1.0f);
}

// The arguments of the Matrix constructor are its columns f[0] to f[2]. The first matrix has
// determinant 4, and its inverse has the columns (0.5, 0, 0), (-0.125, 0.25, 0) and (0, 0, 2).
TEST(ShadingMaths, MakeInverse) {
  Matrix m(Vector(2.0f, 0.0f, 0.0f), Vector(1.0f, 4.0f, 0.0f), Vector(0.0f, 0.0f, 0.5f));
  // makeInverse works in place, so the product check needs a copy of the input.
  const Matrix orig = m;
  EXPECT_EQ(makeInverse(m), 1);
  const Matrix p = orig * m;
  for (int j = 0; j < 3; ++j)
    expectVector(p.f[j], Vector(j == 0 ? 1.0f : 0.0f, j == 1 ? 1.0f : 0.0f, j == 2 ? 1.0f : 0.0f), 1e-6f);
  // Two equal columns make the determinant -3 + 0 + 3, exactly 0 in double, which the singular
  // test requires.
  Matrix s(Vector(1.0f, 2.0f, 3.0f), Vector(1.0f, 2.0f, 3.0f), Vector(0.0f, 1.0f, 0.0f));
  EXPECT_EQ(makeInverse(s), 0);
  for (int j = 0; j < 3; ++j) expectVector(s.f[j], Vector(0.0f, 0.0f, 0.0f), 0.0f);
}

TEST(ShadingMaths, ClampColorAndTangents) {
  // One channel below the range, one inside and one above; the upper limit of 0.95 shows that the
  // bound passed in is used rather than 1.
  Color c(-0.5f, 0.5f, 1.5f);
  clampColor(c, 0.0f, 0.95f);
  EXPECT_EQ(c.r, 0.0f);
  EXPECT_EQ(c.g, 0.5f);
  EXPECT_EQ(c.b, 0.95f);
  // One normal along an axis and one with no zero component. Only unit length and mutual right
  // angles are checked, so the tangents may turn about n without failing this test.
  for (const Vector& n : {Vector(0.0f, 0.0f, 1.0f), normalize(Vector(0.643782f, 0.98432f, 0.324632f))}) {
    Vector u, v;
    computeTangentVectors(n, u, v);
    EXPECT_NEAR(u.length(), 1.0f, 1e-6f);
    EXPECT_NEAR(v.length(), 1.0f, 1e-6f);
    EXPECT_NEAR(dot(u, n), 0.0, 1e-6);
    EXPECT_NEAR(dot(v, n), 0.0, 1e-6);
    EXPECT_NEAR(dot(u, v), 0.0, 1e-6);
  }
}

// clamp01 answers, bit for bit, what std::min(1.0f, std::max(0.0f, x)) answers, also for a NaN
// (0), both zeros (+0), infinities and subnormals.
TEST(ShadingMaths, ClampsAnswerAsTheStandardForms) {
  // Compares bit patterns because float equality would treat -0 and +0 as the same and a NaN as
  // different from itself.
  const auto bits = [](float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const float values[] = {nan, -nan, -0.0f, 0.0f, 1e-45f, -1e-45f, 0.25f, 1.0f, 1.0f + 1e-7f, 2.0f, -1.0f, inf, -inf};
  for (const float x : values) {
    // The argument order matters: std::max(0.0f, x) keeps its first argument when the comparison
    // with a NaN is false, giving 0.
    EXPECT_EQ(bits(clamp01(x)), bits(std::min(1.0f, std::max(0.0f, x)))) << x;
  }
}

// A sharp highlight under a point light (probability 1e18) keeps its value instead of overflowing
// to inf; a light that its sampler could not have chosen gives nothing.
TEST(ShadingMaths, MisWeightedStaysFiniteForPointLights) {
  // The expected weight is v / (1 + (v / p)^2). For v = 1e20 and p = 1e18 the ratio is 100, so the
  // result is 1e20 / 10001, or 1e16 / 1.0001; squaring 1e20 directly would exceed the float range.
  const struct {
    float v, p, want;
  } cases[] = {{1e3f, 1e18f, 1e3f}, {1e12f, 1e18f, 1e12f}, {1e20f, 1e18f, 1e16f / 1.0001f}, {1.0f, 1.0f, 0.5f}, {2.0f, 0.0f, 0.0f}};
  for (const auto& c : cases) {
    const float w = misWeighted(c.v, c.p);
    EXPECT_TRUE(std::isfinite(w)) << c.v << " " << c.p;
    // The tolerance scales with the expected value, so the case with probability 0 must give
    // exactly 0.
    EXPECT_NEAR(w, c.want, 1e-5f * c.want) << c.v << " " << c.p;
  }
}

}  // namespace
