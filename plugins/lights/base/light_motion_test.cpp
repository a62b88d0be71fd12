/*
 * Checks that light samples are blended linearly between neighbours over the frame, that the end
 * samples are reached exactly, and that empty and single-sample lists have defined results. The
 * functions are called directly on small arrays, so no scene or renderer is involved.
 */
#include "plugins/lights/base/light_motion.h"

#include <gtest/gtest.h>

namespace NUtils {
namespace {

TEST(LightMotion, PositionBetweenSamples) {
  const TracePoint one[] = {TracePoint(1.0, 2.0, 3.0)};
  EXPECT_EQ(lightPositionAt(one, 1, 0.7).y, 2.0);
  const TracePoint three[] = {TracePoint(0.0, 0.0, 0.0), TracePoint(2.0, 0.0, 0.0), TracePoint(2.0, 4.0, 0.0)};
  struct Case {
    double t, x, y;
  };
  // Three samples make two intervals of half a frame each: t = 0.75 falls halfway between samples
  // 1 and 2, giving (2, 2). The times -0.5 and 2 hold the first and last samples.
  const Case cases[] = {{0.0, 0, 0}, {0.25, 1, 0}, {0.5, 2, 0}, {0.75, 2, 2}, {1.0, 2, 4}, {-0.5, 0, 0}, {2.0, 2, 4}};
  for (const Case& c : cases) {
    const TracePoint p = lightPositionAt(three, 3, c.t);
    EXPECT_DOUBLE_EQ(p.x, c.x) << "t " << c.t;
    EXPECT_DOUBLE_EQ(p.y, c.y) << "t " << c.t;
  }
  EXPECT_EQ(lightPositionAt(nullptr, 0, 0.5).x, 0.0);
}

TEST(LightMotion, TransformBetweenSamples) {
  TraceTransform two[2] = {TraceTransform(Transform(Matrix(1), Vector(0.0f, 0.0f, 0.0f))),
                           TraceTransform(Transform(Matrix(1) * 3.0f, Vector(4.0f, 0.0f, -2.0f)))};
  const TraceTransform mid = lightTransformAt(two, 2, 0.5);
  EXPECT_FLOAT_EQ(mid.m.f[1].y, 2.0f);
  EXPECT_FLOAT_EQ(mid.m.f[1].x, 0.0f);
  EXPECT_DOUBLE_EQ(mid.offs.x, 2.0);
  EXPECT_DOUBLE_EQ(lightTransformAt(two, 2, 1.0).offs.z, -2.0);
  // A count of 1 hides the second transform, so the first one's offset comes back even at t = 1.
  EXPECT_DOUBLE_EQ(lightTransformAt(two, 1, 1.0).offs.x, 0.0);
  EXPECT_FLOAT_EQ(lightTransformAt(nullptr, 0, 0.5).m.f[2].z, 1.0f);
}

TEST(LightMotion, ColourBetweenSamples) {
  const Color three[] = {Color(0.0f, 0.0f, 0.0f), Color(1.0f, 2.0f, 3.0f), Color(3.0f, 2.0f, 1.0f)};
  EXPECT_FLOAT_EQ(lightColorAt(three, 3, 0.5f).g, 2.0f);  // the middle sample
  EXPECT_FLOAT_EQ(lightColorAt(three, 3, 1.0f).r, 3.0f);  // the last sample
  EXPECT_FLOAT_EQ(lightColorAt(three, 3, 0.25f).b, 1.5f);
  EXPECT_FLOAT_EQ(lightColorAt(three, 3, 0.75f).r, 2.0f);
  EXPECT_FLOAT_EQ(lightColorAt(three, 1, 0.75f).r, 0.0f);
  EXPECT_FLOAT_EQ(lightColorAt(nullptr, 0, 0.75f).r, 0.0f);
}

}  // namespace
}  // namespace NUtils
