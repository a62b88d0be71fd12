// The dipole model's tables and coefficients against their closed forms.
#include <gtest/gtest.h>

#include <cmath>

#include "core/records.h"
#include "plugins/materials/brdfsss2/sss_tables.h"

using namespace NUtils;

namespace {

// Expected h values of -1 mark rows without a closed form here; those are only checked to be
// finite and positive. The index 1.0000005 sits between the two limits: it already takes the
// second Fresnel fit but still gets the constant h.
TEST(SSSTables, FresnelAndSingleScatterIntegral) {
  const struct {
    float eta;
    double fdr, h;
  } cases[] = {
      // Below 1 the first fit; at and above 1 the second, whose value at 1 is 0.0017.
      {0.8f, -0.4399 + 0.7099 / 0.8 - 0.3319 / 0.64 + 0.0636 / 0.512, 0.073856026},
      {1.0f, -1.4399 + 0.7099 + 0.6681 + 0.0636, 0.073856026},
      {1.0000005f, -1.4399 + 0.7099 + 0.6681 + 0.0636, 0.073856026},
      {1.3f, -1.4399 / 1.69 + 0.7099 / 1.3 + 0.6681 + 0.0636 * 1.3, -1.0},
      {1.5f, -1.4399 / 2.25 + 0.7099 / 1.5 + 0.6681 + 0.0636 * 1.5, -1.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.eta);
    EXPECT_NEAR(diffuseFresnelReflectance(c.eta), c.fdr, 1e-5);
    const double h = singleScatterH(c.eta);
    if (c.h >= 0.0) {
      // Exact equality holds because the constant is returned as it is, without arithmetic.
      EXPECT_EQ(h, c.h);
    } else {
      EXPECT_TRUE(std::isfinite(h));
      EXPECT_GT(h, 0.0);
    }
  }
  // h falls as the index rises and stays finite just above the constant's limit.
  EXPECT_GT(singleScatterH(1.2f), singleScatterH(1.6f));
  // Here n - 1 is about 1e-5, so the logarithm's argument is large but still finite.
  EXPECT_TRUE(std::isfinite(singleScatterH(1.00001f)));
}

// Lets the test put a units record on the stack; sssUnitsFactor reads only its metersScale.
struct Units : SequenceDataUnitsInfo {
  PluginBase* getPlugin() override { return nullptr; }
};

// With 0.01 metres per unit, u is 100 x 0.01 = 1, and a scale of 0.25 makes it 4. A scale of
// exactly 1e-5 is not above the limit and is ignored, while 2e-5 divides: 100 / 2e-5 = 5e6.
TEST(SSSTables, UnitsFactor) {
  Units cm;
  cm.metersScale = 0.01;
  const struct {
    const SequenceDataUnitsInfo* units;
    float scale, want;
  } cases[] = {{nullptr, 1.0f, 100.0f}, {nullptr, 0.5f, 200.0f}, {&cm, 1.0f, 1.0f}, {&cm, 0.25f, 4.0f},
               {nullptr, 1e-5f, 100.0f}, {nullptr, 0.0f, 100.0f}, {nullptr, -2.0f, 100.0f}, {nullptr, 2e-5f, 5e6f}};
  for (const auto& c : cases) EXPECT_FLOAT_EQ(sssUnitsFactor(c.units, c.scale), c.want) << c.scale;
}

// Feeds each tabulated albedo back through the forward formula and expects i / 128 again. The
// tolerance of 2e-5 is twice the bisection's own stopping error, which leaves room for rounding.
TEST(SSSTables, ReducedAlbedoInvertsTheTotalReflectance) {
  for (int mode : {0, 1}) {
    SCOPED_TRACE(mode);
    SSSFrameTables t;
    t.compute(50.0f, 1.3f, 0.2f, mode);
    EXPECT_FLOAT_EQ(t.unitColor.g, 0.02f);
    EXPECT_NEAR(t.A, (1 + t.fdr) / (1 - t.fdr), 1e-6);
    EXPECT_NEAR(t.singleScatterWeight, 2.0 * singleScatterH(1.3f) * 0.8, 1e-6);
    for (int i = 1; i < 128; ++i) {
      const double a = t.reducedAlbedo[i][0];
      double R = dipoleReflectance(a, t.A);
      // 0.8 is 1 - g for the g of 0.2 passed to compute.
      if (mode) R += t.singleScatterWeight * a / ((1 - a) * 0.8 + a);
      ASSERT_NEAR(R, i / 128.0, 2e-5) << i;
      ASSERT_EQ(t.reducedAlbedo[i][1], t.reducedAlbedo[i][0]);
      // Neighbouring targets lie 1 / 128 apart, far more than the bisection's error, so the
      // albedos must rise strictly.
      ASSERT_GT(t.reducedAlbedo[i][0], t.reducedAlbedo[i - 1][0]) << i;
    }
    // Entries 0 and 128 are taken as they are; between, the neighbours are interpolated.
    EXPECT_EQ(t.albedoOf(0.0f, 0), t.reducedAlbedo[0][0]);
    EXPECT_EQ(t.albedoOf(1e-7f, 2), t.reducedAlbedo[0][2]);
    EXPECT_EQ(t.albedoOf(1.0f, 1), t.reducedAlbedo[128][1]);
    // Above 0.999999 the last entry is returned without interpolation.
    EXPECT_EQ(t.albedoOf(0.9999995f, 1), t.reducedAlbedo[128][1]);
    EXPECT_FLOAT_EQ(t.albedoOf(10.25f / 128.0f, 0), 0.75f * t.reducedAlbedo[10][0] + 0.25f * t.reducedAlbedo[11][0]);
  }
}

TEST(SSSTables, CoefficientsOfAPoint) {
  SSSFrameTables t;
  t.compute(100.0f, 1.5f, 0.0f, 1);
  {
    SCOPED_TRACE("the dipole's own relations, a zero radius in blue");
    DipoleCoefficients c;
    c.compute(t, Color(0.8f, 0.5f, 0.3f), Color(0.02f, 0.01f, 0.0f), 0.0f);
    EXPECT_EQ(c.radiusFactor, Color(1.0f, 1.0f, 1.0f));
    // The radius of 0.02 gives 1 / 0.02 = 50.
    EXPECT_FLOAT_EQ(c.sigmaTr.r, 50.0f);
    EXPECT_FLOAT_EQ(c.sigmaTr.g, 100.0f);
    EXPECT_EQ(c.sigmaTr.b, 0.0f);
    EXPECT_EQ(c.D.b, 0.0f);
    EXPECT_EQ(c.zr.b, 0.0f);
    // Blue is left out: its sigma_t' is 0, and the expected D would divide by it.
    for (int k = 0; k < 2; ++k) {
      const float a = channel(c.alphaPrime, k), stp = channel(c.sigmaTPrime, k);
      EXPECT_FLOAT_EQ(stp, channel(c.sigmaTr, k) / std::sqrt(3.0f * (1.0f - a)));
      EXPECT_FLOAT_EQ(channel(c.sigmaSPrime, k), stp * a);
      // Compared with a tolerance relative to sigma_t', since the code takes (1 - a) x sigma_t'
      // directly instead of dividing by a.
      EXPECT_NEAR(channel(c.sigmaA, k), (1.0f - a) / a * stp * a, 1e-4f * stp);
      EXPECT_FLOAT_EQ(channel(c.D, k), 1.0f / (3.0f * stp));
      EXPECT_FLOAT_EQ(channel(c.zv, k), channel(c.zr, k) * (1.0f + 4.0f / 3.0f * t.A));
      // Holds only because g is 0 here, which makes the reduced scattering equal to the full one.
      EXPECT_FLOAT_EQ(channel(c.alpha, k), channel(c.sigmaSPrime, k) / channel(c.sigmaT, k));
    }
    // Rd is the multiple-scattering part: below the reflectance that also counts single scatter.
    EXPECT_LT(c.Rd.r, 0.8f);
    // A higher reflectance needs a higher albedo, so red's Rd exceeds green's.
    EXPECT_GT(c.Rd.r, c.Rd.g);
  }
  {
    // The smallest nonzero radius is 0.01, so the factor is 0.01 / 0.02 = 0.5 and all radii
    // double: red becomes 0.08 (1 / 0.08 = 12.5) and green 0.02 (50). The zero in blue must not be
    // taken as the minimum.
    SCOPED_TRACE("a blur limit above the smallest nonzero radius widens all radii");
    DipoleCoefficients c;
    c.compute(t, Color(0.5f, 0.5f, 0.5f), Color(0.04f, 0.01f, 0.0f), 0.02f);
    EXPECT_FLOAT_EQ(c.radiusFactor.r, 0.5f);
    EXPECT_FLOAT_EQ(c.sigmaTr.r, 12.5f);
    EXPECT_FLOAT_EQ(c.sigmaTr.g, 50.0f);
    // With no nonzero radius there is nothing to widen, and the factor has to stay 1.
    DipoleCoefficients none;
    none.compute(t, Color(0.5f, 0.5f, 0.5f), Color(0.0f, 0.0f, 0.0f), 0.02f);
    EXPECT_EQ(none.radiusFactor, Color(1.0f, 1.0f, 1.0f));
  }
  {
    // Mode 0 matters: without the single-scatter share, only an albedo of 1 reaches a reflectance
    // of 1. The floor of 1e-6 on 1 - a then keeps sigma_t' finite, at about 100 / sqrt(3e-6) =
    // 57735.
    SCOPED_TRACE("a white reflectance without single scatter: the albedo rounds to 1, all finite");
    SSSFrameTables plain;
    plain.compute(100.0f, 1.5f, 0.0f, 0);
    DipoleCoefficients c;
    c.compute(plain, Color(1.0f, 1.0f, 1.0f), Color(0.01f, 0.01f, 0.01f), 0.0f);
    for (const Color& v : {c.sigmaA, c.sigmaSPrime, c.sigmaTPrime, c.D, c.sigmaT, c.alpha, c.zr, c.zv, c.Rd})
      for (int k = 0; k < 3; ++k) EXPECT_TRUE(std::isfinite(channel(v, k))) << k;
    EXPECT_TRUE(std::isfinite(c.profile(0, 1e-4f)));
  }
}

// A negative z in d means entering, where the sine is divided by eta; a positive one means
// leaving, where it is multiplied. The mirror case has 0.8 x 1.5 = 1.2, above 1, so z flips; the
// last case has 0.8 / 0.5 = 1.6 and is capped at 0.95.
TEST(SSSTables, Refraction) {
  const Vector N(0.0f, 0.0f, 1.0f);
  const float s = std::sqrt(0.5f);
  const struct {
    const char* what;
    Vector d;
    float eta;
    Vector want;
  } cases[] = {
      {"along the normal: unchanged", Vector(0.0f, 0.0f, -1.0f), 1.5f, Vector(0.0f, 0.0f, -1.0f)},
      {"entering at 45 degrees bends towards the normal", Vector(s, 0.0f, -s), 1.5f,
       Vector(s / 1.5f, 0.0f, -std::sqrt(1.0f - 0.5f / 2.25f))},
      {"leaving past the critical angle: the mirror", Vector(0.8f, 0.0f, 0.6f), 1.5f, Vector(0.8f, 0.0f, -0.6f)},
      {"entering an index below 1 past its limit: sine 0.95", Vector(0.8f, 0.0f, -0.6f), 0.5f,
       normalize(Vector(0.95f, 0.0f, -0.31224993f))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Vector t = sssRefract(c.d, N, c.eta);
    EXPECT_NEAR(t.x, c.want.x, 1e-5f);
    EXPECT_NEAR(t.y, c.want.y, 1e-5f);
    EXPECT_NEAR(t.z, c.want.z, 1e-5f);
  }
}

}  // namespace
