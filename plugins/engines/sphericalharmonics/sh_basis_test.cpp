/*
 * Checks the spherical-harmonics helpers against references worked out on their own: closed forms
 * to band 2, numeric integrals for higher bands, and hand-computed values for interpolation and
 * colour coding. closedForm serves the basis, the sample table and the cone projection, so an
 * error in it shows in several tests at once. Tolerances are tight for direct evaluation and wider
 * where a grid sum stands in for an integral.
 */
#include "plugins/engines/sphericalharmonics/sh_basis.h"

#include <gtest/gtest.h>

#include <cmath>

namespace nyra_SphericalHarmonics {
namespace {

// The closed forms of the basis to band 2, with the sign (-1)^|m| on every term of order m.
void closedForm(const Vector& d, float out[9]) {
  // Terms run band by band with m from -l to l, so (l, m) sits at l * (l + 1) + m: l = 1, m = 0 is
  // out[2] and l = 2, m = 0 is out[6].
  const double x = d.x, y = d.y, z = d.z;
  out[0] = 0.28209478f;
  out[1] = float(-0.48860249 * y);
  out[2] = float(0.48860249 * z);
  out[3] = float(-0.48860249 * x);
  out[4] = float(1.0925484 * x * y);
  out[5] = float(-1.0925484 * y * z);
  out[6] = float(0.9461747 * z * z - 0.3153916);
  out[7] = float(-1.0925484 * x * z);
  out[8] = float(0.5462742 * (x * x - y * y));
}

TEST(ShBasis, ValuesToBandTwoMatchTheClosedForms) {
  // On the axes more than half of the terms vanish, which exposes a swapped index; the two slanted
  // directions make every term non-zero and so check the signs.
  const Vector dirs[] = {Vector(0.0f, 0.0f, 1.0f), Vector(1.0f, 0.0f, 0.0f), Vector(0.0f, -1.0f, 0.0f),
                         normalize(Vector(0.3f, -0.5f, 0.8f)), normalize(Vector(-0.7f, 0.2f, -0.4f))};
  const ShRecurrence basis(2);
  for (const Vector& d : dirs) {
    float got[9], want[9];
    basis.eval(d, got);
    closedForm(d, want);
    for (int j = 0; j < 9; ++j) EXPECT_NEAR(got[j], want[j], 2e-6) << "coefficient " << j << " at " << d.x;
  }
}

TEST(ShBasis, OneBandIsTheConstantEverywhere) {
  const ShRecurrence basis(0);
  for (const Vector& d : {Vector(0.0f, 0.0f, 1.0f), normalize(Vector(1.0f, 2.0f, -3.0f))}) {
    float y = 0.0f;
    basis.eval(d, &y);
    EXPECT_FLOAT_EQ(y, 0.28209478f);
  }
}

// The higher bands follow only from the recurrence: integrated over the sphere on a fine grid the
// basis to band 5 is orthonormal.
TEST(ShBasis, BasisToBandFiveIsOrthonormal) {
  const int L = 5, K = shCount(L), n = 400;
  const ShRecurrence basis(L);
  std::vector<double> gram(size_t(K * K), 0.0);
  std::vector<float> y(static_cast<size_t>(K));
  for (int a = 0; a < n; ++a) {
    // Midpoints in z: equal steps in z cut the sphere into bands of equal area, so each sample
    // stands for the same solid angle. z runs from -0.9975 to 0.9975, which keeps the square root
    // below real.
    const double z = -1.0 + (a + 0.5) * 2.0 / n;
    for (int b = 0; b < 2 * n; ++b) {
      const double phi = (b + 0.5) * M_PI / n, s = std::sqrt(1.0 - z * z);
      basis.eval(Vector(s * std::cos(phi), s * std::sin(phi), z), y.data());
      for (int i = 0; i < K; ++i)
        for (int j = 0; j < K; ++j) gram[size_t(i * K + j)] += double(y[size_t(i)]) * y[size_t(j)];
    }
  }
  // The sphere's area 4 pi shared among 2n * n = 320000 samples; it turns the plain sums in gram
  // into integrals.
  const double cell = 4.0 * M_PI / (2.0 * n * n);
  for (int i = 0; i < K; ++i)
    for (int j = 0; j < K; ++j) EXPECT_NEAR(gram[size_t(i * K + j)] * cell, i == j ? 1.0 : 0.0, 2e-3) << i << "," << j;
}

TEST(ShBasis, SampleTableRowsAreTheBasisAtEachDirection) {
  const std::vector<Vector> dirs = {Vector(0.0f, 1.0f, 0.0f), normalize(Vector(1.0f, 1.0f, 0.0f))};
  const ShSampleTable table(2, dirs);
  ASSERT_EQ(table.numCoeffs(), 9);
  ASSERT_EQ(table.numDirections(), 2);
  for (int i = 0; i < 2; ++i) {
    float want[9];
    closedForm(dirs[size_t(i)], want);
    for (int j = 0; j < 9; ++j) EXPECT_NEAR(table.row(i)[j], want[j], 2e-6);
  }
}

TEST(ShDirections, StratifiedOverTheSphereAndTheUpperHemisphere) {
  struct Case {
    int n;
    bool hemisphere;
    int count;
  };
  // The hemisphere keeps n / 2 strata in height by integer division: n = 5 gives 5 * 2 = 10
  // directions, and n = 1 gives 1 * 0 = 0.
  for (const Case c : {Case{6, false, 36}, Case{6, true, 18}, Case{5, true, 10}, Case{1, true, 0}, Case{0, false, 0}}) {
    NUtils::Rand15 random;
    const std::vector<Vector> d = stratifiedDirections(c.n, c.hemisphere, random);
    ASSERT_EQ(int(d.size()), c.count) << c.n;
    EXPECT_EQ(stratifiedDirectionCount(c.n, c.hemisphere), c.count);
    const int k = c.hemisphere ? c.n / 2 : c.n;
    for (int s = 0; s < c.n && c.count; ++s)
      for (int i = 0; i < k; ++i) {
        const Vector v = d[size_t(s * k + i)];
        EXPECT_NEAR(v.length(), 1.0, 1e-5);
        if (c.hemisphere) {
          EXPECT_GE(v.y, 0.0f);
        }
        // Direction (s, i) lies in its stratum: 1 - 2y within [i, i + 1] / n, the angle in [s, s + 1] / n.
        const double r = (1.0 - v.y) / 2.0;
        EXPECT_GE(r, double(i) / c.n - 1e-6);
        EXPECT_LE(r, double(i + 1) / c.n + 1e-6);
        double phi = std::atan2(v.z, v.x);
        if (phi < 0) phi += 2 * M_PI;
        // Close to the poles x and z are nearly zero and the angle is mostly rounding, so it is
        // checked only away from them.
        if (r > 1e-4 && r < 1 - 1e-4) {
          EXPECT_GE(phi, 2 * M_PI * s / c.n - 1e-4);
          EXPECT_LE(phi, 2 * M_PI * (s + 1) / c.n + 1e-4);
        }
      }
  }
}

TEST(ShDirections, TheGeneratorIsNotReseeded) {
  NUtils::Rand15 random;
  // a is drawn before b from the same generator, so b differs only if the call carries on from the
  // state a left.
  const std::vector<Vector> a = stratifiedDirections(4, false, random), b = stratifiedDirections(4, false, random);
  EXPECT_NE(a[0], b[0]);
}

// The zonal factor of band l is the mean of the Legendre polynomial of degree l over the cap.
TEST(ShConeProjector, ZonalFactorsAreLegendreMeansOverTheCap) {
  for (const float angle : {0.3f, 1.0f, 2.0f}) {
    ShConeProjector cone;
    cone.init(4, angle);
    // Taken from the cone's own angle so that the reference covers the same cap. For 2.0 the
    // cosine is about -0.416, a cap larger than a hemisphere.
    const double t = std::cos(double(cone.angle()));
    for (int l = 0; l <= 4; ++l) {
      double sum = 0.0;
      const int n = 20000;
      // Equal steps in z have equal area on the sphere, so the plain average over z from t to 1 is
      // the mean over the cap.
      for (int i = 0; i < n; ++i) sum += std::legendre(l, t + (1.0 - t) * (i + 0.5) / n);
      EXPECT_NEAR(cone.zonal(l), sum / n, 1e-4) << "band " << l << " angle " << angle;
    }
  }
}

TEST(ShConeProjector, ProjectionIsZonalTimesBasisAndSmallAnglesAreRaised) {
  ShConeProjector cone;
  cone.init(2, 0.0f);
  EXPECT_FLOAT_EQ(cone.angle(), 0.017f);
  cone.init(5, 1.0f);  // a second initialisation changes nothing
  EXPECT_FLOAT_EQ(cone.angle(), 0.017f);
  const Vector d = normalize(Vector(0.2f, 0.9f, -0.4f));
  const float* c = cone.project(d, 0.5f);
  float y[9];
  closedForm(d, y);
  for (int l = 0; l <= 2; ++l)
    for (int m = -l; m <= l; ++m) EXPECT_NEAR(c[shIndex(l, m)], cone.zonal(l) * y[shIndex(l, m)], 2e-6);
  cone.project(d, -1.0f);
  EXPECT_FLOAT_EQ(cone.angle(), 0.017f);
}

TEST(ShBandWindow, WeightsAndBandZero) {
  const int L = 3;
  for (int l = 1; l <= L; ++l) {
    EXPECT_NEAR(bandWindowWeight(l, L, 1.0f), (std::cos(l * M_PI / (L + 2)) + 1) / 2, 1e-6);
    // Strength 0.5 doubles the denominator: for l = 1 and L = 3 the angle falls from 36 to 18
    // degrees and the weight rises from about 0.905 to 0.976.
    EXPECT_NEAR(bandWindowWeight(l, L, 0.5f), (std::cos(l * M_PI / (2 * L + 4)) + 1) / 2, 1e-6);
  }
  // Two functions of 16 coefficients of 3 channels, all 1.
  std::vector<float> data(2 * 16 * 3, 1.0f);
  applyBandWindow(data.data(), 2, L, 16, 3, 1.0f);
  for (int f = 0; f < 2; ++f)
    for (int j = 0; j < 16; ++j)
      for (int ch = 0; ch < 3; ++ch) {
        // Band l holds the indices l * l to (l + 1) * (l + 1) - 1, so the whole part of the root
        // is the band: 9 to 15 give 3.
        const int l = int(std::sqrt(float(j)));
        EXPECT_FLOAT_EQ(data[size_t((f * 16 + j) * 3 + ch)], l == 0 ? 1.0f : bandWindowWeight(l, L, 1.0f));
      }
}

TEST(ShInterpolation, WeighsTheThreeCornerFunctions) {
  // Four functions of 2 coefficients of 3 channels: function i, coefficient j, channel k holds
  // 100 i + 10 j + k.
  std::vector<float> F;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 2; ++j)
      for (int k = 0; k < 3; ++k) F.push_back(float(100 * i + 10 * j + k));
  // The corners are out of order and leave out function 1, so a mix-up of functions changes the
  // sums. Coefficient 1, channel 2 comes to 150 + 0 + 50 + 12 = 212.
  const int corner[3] = {3, 0, 2};
  const float b[3] = {0.5f, 0.25f, 0.25f};
  float out[6] = {-1, -1, -1, -1, -1, -1};
  interpolateTransfer(F.data(), corner, b, 3, 2, out);
  for (int j = 0; j < 2; ++j)
    for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(out[j * 3 + k], 0.5f * 300 + 0.25f * 0 + 0.25f * 200 + 10 * j + k);
  float untouched = -1.0f;
  interpolateTransfer(F.data(), corner, b, 0, 2, &untouched);
  EXPECT_EQ(untouched, -1.0f);
}

TEST(ShInterpolation, RayBarycentricsRecoverThePoint) {
  const Vector p0(0.0f, 0.0f, 0.0f), p1(2.0f, 0.0f, 0.0f), p2(0.0f, 2.0f, 0.0f);
  float w[3];
  // Aimed at 0.2 p0 + 0.5 p1 + 0.3 p2 = (1, 0.6, 0) from above and at a slant.
  rayBarycentrics(Vector(1.0f, 0.6f, 3.0f), Vector(0.0f, 0.0f, -1.0f), p0, p1, p2, w);
  EXPECT_NEAR(w[0], 0.2f, 1e-6);
  EXPECT_NEAR(w[1], 0.5f, 1e-6);
  EXPECT_NEAR(w[2], 0.3f, 1e-6);
  // Stepping (-1, -1, -1) once from (2, 1.6, 1) lands on the same point (1, 0.6, 0).
  rayBarycentrics(Vector(2.0f, 1.6f, 1.0f), normalize(Vector(-1.0f, -1.0f, -1.0f)), p0, p1, p2, w);
  EXPECT_NEAR(w[1], 0.5f, 1e-6);
  EXPECT_NEAR(w[2], 0.3f, 1e-6);
}

TEST(ShHitColor, CodesWithinItsPrecision) {
  for (const Color c : {Color(0.7f, 0.08f, 0.06f), Color(1.0f, 1.0f, 1.0f), Color(0.5f, 0.25f, 0.0f),
                        Color(-3.0f, 12.5f, 0.001f), Color(1e-20f, 3e-21f, 0.0f)}) {
    const ShHitColor code = encodeHitColor(c);
    const Color back = decodeHitColor(code);
    const float M = std::max(std::fabs(c.r), std::max(std::fabs(c.g), std::fabs(c.b)));
    // The largest component keeps 7 bits; each is cut towards zero by less than a step.
    const float step = M / 64.0f;
    EXPECT_NEAR(back.r, c.r, step);
    EXPECT_NEAR(back.g, c.g, step);
    EXPECT_NEAR(back.b, c.b, step);
    EXPECT_LE(std::fabs(back.r), std::fabs(c.r));
  }
  // 0.5 codes as 64 and 0.25 as 32 under the same exponent, so one step here is 0.5 / 64 = 1 /
  // 128.
  const ShHitColor half = encodeHitColor(Color(0.5f, 0.25f, 0.0f));
  EXPECT_EQ(half.rgb[0], 64);
  EXPECT_EQ(half.rgb[1], 32);
  EXPECT_EQ(half.exponent, 128);
  for (const Color c : {Color(0.0f, 0.0f, 0.0f), Color(NAN, 1.0f, 0.0f), Color(INFINITY, 0.0f, 0.0f)}) {
    const ShHitColor z = encodeHitColor(c);
    // The or of the four fields is zero only when each one is: black, NaN and infinity all code as
    // zero.
    EXPECT_EQ(z.rgb[0] | z.rgb[1] | z.rgb[2] | z.exponent, 0);
  }
  const Color zero = decodeHitColor(ShHitColor());
  EXPECT_EQ(zero.r, 0.0f);
  EXPECT_EQ(zero.g, 0.0f);
  EXPECT_EQ(zero.b, 0.0f);
}

}  // namespace
}  // namespace nyra_SphericalHarmonics
