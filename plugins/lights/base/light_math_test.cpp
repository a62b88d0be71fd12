#include "plugins/lights/base/light_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace NUtils {
namespace {

TEST(LightFrame, IsOrthonormalAndRightHanded) {
  const Vector dirs[] = {
      Vector(0.0f, 0.0f, 1.0f),
      Vector(1.0f, 0.0f, 0.0f),
      normalize(Vector(1.0f, 2.0f, -3.0f)),
      // Parallel to the first helper vector: the frame comes from the second.
      normalize(Vector(0.643782f, 0.98432f, 0.324632f)),
  };
  for (const Vector& d : dirs) {
    Vector u, v;
    makeLightFrame(d, u, v);
    EXPECT_NEAR(u.length(), 1.0f, 1e-5f);
    EXPECT_NEAR(v.length(), 1.0f, 1e-5f);
    EXPECT_NEAR(dot(u, d), 0.0, 1e-5);
    EXPECT_NEAR(dot(v, d), 0.0, 1e-5);
    EXPECT_NEAR(dot(u, v), 0.0, 1e-5);
    // v = d x u, so u x v points along d.
    EXPECT_NEAR(dot(crossProduct(u, v), d), 1.0, 1e-5);
  }
}

TEST(LightUnits, FactorsPerUnit) {
  const Color grey(0.5f, 0.5f, 0.5f);
  const float area = 39.47842f;  // a point light's 4 pi^2
  struct Case {
    int units;
    float expected;
  };
  const Case cases[] = {
      {0, 3.0f},
      {1, 3.0f / 0.5f * 2.0f / area},
      {2, 3.0f / 0.5f * 4.0f},
      {3, 683.0f * 3.0f / 0.5f * 2.0f / area},
      {4, 683.0f * 3.0f / 0.5f * 4.0f},
      {7, 3.0f},  // unknown units are taken as plain intensity
  };
  for (const Case& c : cases)
    EXPECT_FLOAT_EQ(lightUnitsFactor(c.units, 3.0f, grey, 2.0f, 4.0f, area), c.expected) << "units " << c.units;
  EXPECT_FLOAT_EQ(lightUnitsFactor(3, 1.0f, grey, 1.0f, 1.0f, area),
                  683.0f * lightUnitsFactor(1, 1.0f, grey, 1.0f, 1.0f, area));
}

TEST(LightUnits, BlackColourGivesABlackLightNotNaN) {
  for (int units = 1; units <= 4; ++units) {
    const float f = lightUnitsFactor(units, 1.0f, Color(0.0f, 0.0f, 0.0f), 1.0f, 1.0f, 39.47842f);
    EXPECT_EQ(f, 0.0f) << "units " << units;
  }
  EXPECT_EQ(lightUnitsFactor(1, 1.0f, Color(1.0f, 1.0f, 1.0f), 1.0f, 1.0f, 0.0f), 0.0f);
  EXPECT_EQ(lightUnitsFactor(0, 2.0f, Color(0.0f, 0.0f, 0.0f), 1.0f, 1.0f, 39.47842f), 2.0f);
}

TEST(DecayAttenuation, FallOffAndTheLightsOwnPoint) {
  EXPECT_FLOAT_EQ(decayAttenuation(4.0f, 2.0f), 0.25f);
  EXPECT_FLOAT_EQ(decayAttenuation(4.0f, 1.0f), 0.5f);
  EXPECT_FLOAT_EQ(decayAttenuation(4.0f, 0.0f), 1.0f);
  EXPECT_FLOAT_EQ(decayAttenuation(1e6f, 0.0f), 1.0f);
  EXPECT_FLOAT_EQ(decayAttenuation(4.0f, 3.0f), 0.125f);
  EXPECT_FLOAT_EQ(decayAttenuation(0.09f, 2.0f), 1.0f / 0.09f);
  EXPECT_FLOAT_EQ(decayAttenuation(1e-30f, 2.0f), 1e30f);
  EXPECT_EQ(decayAttenuation(1e-40f, 2.0f), 0.0f);  // nearer still the inverse square overflows: no light
  // Exactly at the light: no light rather than an infinite one.
  EXPECT_EQ(decayAttenuation(0.0f, 2.0f), 0.0f);
  EXPECT_EQ(decayAttenuation(0.0f, 0.5f), 0.0f);
  EXPECT_FLOAT_EQ(decayAttenuation(0.0f, 0.0f), 1.0f);
}

TEST(PhotonEmissionTime, OffUniformTriangularAndBlend) {
  EXPECT_EQ(photonEmissionTime(false, 1.0f, 0.7f), 0.0f);
  EXPECT_FLOAT_EQ(photonEmissionTime(true, 1.0f, 0.7f), 0.7f);
  // Triangular: the inverse of the tent distribution on [0, 1].
  EXPECT_FLOAT_EQ(photonEmissionTime(true, 0.5f, 0.125f), 0.25f);
  EXPECT_FLOAT_EQ(photonEmissionTime(true, 0.0f, 0.5f), 0.5f);
  EXPECT_FLOAT_EQ(photonEmissionTime(true, 0.2f, 0.875f), 0.75f);
  EXPECT_FLOAT_EQ(photonEmissionTime(true, 0.5f, 0.0f), 0.0f);
  EXPECT_FLOAT_EQ(photonEmissionTime(true, 0.5f, 1.0f), 1.0f);
  // Between 0.5 and 1 the time moves from the triangular to the uniform one.
  EXPECT_FLOAT_EQ(photonEmissionTime(true, 0.75f, 0.125f), 0.125f + (0.25f - 0.125f) * 0.5f);
}

TEST(LightPhotonCount, SquaredSubdivisions) {
  EXPECT_EQ(lightPhotonCount(true, 500), 250000);
  EXPECT_EQ(lightPhotonCount(false, 500), 0);
  EXPECT_EQ(lightPhotonCount(true, 0), 0);
  EXPECT_EQ(lightPhotonCount(true, -3), 9);
  EXPECT_EQ(lightPhotonCount(true, 100000), 2147483647);
}

}  // namespace
}  // namespace NUtils
