// Dispersion: the index by wavelength, the colour-matching table and the weights of a wavelength.
#include "plugins/materials/brdfbases/dispersion.h"

#include <gtest/gtest.h>

using namespace NUtils;

namespace {

TEST(Dispersion, CauchyIndexKeepsTheSodiumLineAndSpreadsByTheAbbeNumber) {
  for (float abbe : {20.0f, 50.0f, 90.0f}) EXPECT_NEAR(cauchyIOR(0.5892f, 1.5f, abbe), 1.5f, 1e-6f) << abbe;
  EXPECT_NEAR(cauchyIOR(0.4861f, 1.5f, 50.0f) - cauchyIOR(0.6563f, 1.5f, 50.0f), 0.01f, 1e-5f);
  EXPECT_NEAR(cauchyIOR(0.4861f, 1.5f, 25.0f) - cauchyIOR(0.6563f, 1.5f, 25.0f), 0.02f, 1e-5f);
  EXPECT_GT(cauchyIOR(0.4f, 1.5f, 50.0f), cauchyIOR(0.7f, 1.5f, 50.0f));
}

TEST(Dispersion, ColourMatchingTable) {
  struct Case {
    float nm;
    Color xyz;
  };
  const Case cases[] = {
      {359.9f, Color(0.0f, 0.0f, 0.0f)},
      {710.0f, Color(0.0f, 0.0f, 0.0f)},
      {445.0f, Color(0.39f, 0.07f, 2.03f)},
      {360.0f, Color(0.0f, 0.0f, 0.0f)},
      {547.5f, Color(0.5f * (0.45f + 0.53f), 0.5f * (0.98f + 0.99f), 0.005f)},  // between two entries
      {705.0f, Color(0.01f, 0.0f, 0.0f)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nm);
    const Color got = spectrumToXYZ(c.nm);
    EXPECT_NEAR(got.r, c.xyz.r, 1e-6f);
    EXPECT_NEAR(got.g, c.xyz.g, 1e-6f);
    EXPECT_NEAR(got.b, c.xyz.b, 1e-6f);
  }
}

TEST(Dispersion, XYZToRGBMatrix) {
  // The primaries' XYZ come back as the unit colours.
  const Color red = xyzToRGB(Color(0.488718f, 0.176204f, 0.0f));
  const Color blue = xyzToRGB(Color(0.200602f, 0.0108109f, 0.989795f));
  EXPECT_NEAR(red.r, 1.0f, 1e-5f);
  EXPECT_NEAR(red.g, 0.0f, 1e-5f);
  EXPECT_NEAR(red.b, 0.0f, 1e-5f);
  EXPECT_NEAR(blue.r, 0.0f, 1e-5f);
  EXPECT_NEAR(blue.g, 0.0f, 1e-5f);
  EXPECT_NEAR(blue.b, 1.0f, 1e-5f);
  const Color b = xyzToRGB(Color(0.0f, 0.0f, 1.0f));
  EXPECT_NEAR(b.b, 1.0093969f, 1e-6f);
}

TEST(Dispersion, WeightsOfAWavelength) {
  struct Case {
    float um;
    Color w;
    float tol;
  };
  const Case cases[] = {
      {0.7f, Color(0.0515f, 0.0f, 0.00013f), 1e-4f},  // green negative and clamped, red kept
      {0.45f, Color(0.0f, 0.449f, 5.047f), 2e-3f},    // half of the negative red moved to green and blue
      {0.75f, Color(0.0f, 0.0f, 0.0f), 0.0f},         // beyond the table
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.um);
    const Color w = spectralWeights(c.um);
    EXPECT_NEAR(w.r, c.w.r, c.tol);
    EXPECT_NEAR(w.g, c.w.g, c.tol);
    EXPECT_NEAR(w.b, c.w.b, c.tol);
  }
  // A flat spectrum over the sampled range averages to white.
  Color mean(0.0f, 0.0f, 0.0f);
  const int n = 20000;
  for (int i = 0; i < n; ++i)
    mean += spectralWeights(kDispersionFirstWavelength + kDispersionWavelengthRange * (float(i) + 0.5f) / float(n));
  mean /= float(n);
  EXPECT_NEAR(mean.r, 1.0f, 0.01f);
  EXPECT_NEAR(mean.g, 1.0f, 0.01f);
  EXPECT_NEAR(mean.b, 1.0f, 0.01f);
}

}  // namespace
