/*
 * Checks what key-framed floats, integers and transforms return at, between and outside their
 * keys, both blending and holding. Results are compared exactly, so the tests also fix the
 * precision of a blend and where it is rounded or truncated. The others cover the keys themselves:
 * the time tolerance, their order, the answers without keys, copies and infinite times.
 */
#include "sdk/math/animated.h"

#include <gtest/gtest.h>

#include <limits>

#include "sdk/math/math_test_util.h"

namespace {

using NUtils::AnimatedFloat;
using NUtils::AnimatedInteger;
using NUtils::AnimatedTransform;
using NUtils::Matrix;
using NUtils::Transform;
using mathtest::M;
using mathtest::V;

constexpr double kInf = std::numeric_limits<double>::infinity();

struct FloatCase {
  bool interpolating;
  double t;
  float expected;
};

TEST(AnimatedValue, FloatAtBetweenAndOutsideTheKeys) {
  // Keys 0 at time 0 and 1 at time 10.
  const FloatCase cases[] = {
      {true, 2.5, 0.25f},  {true, -5, 0.0f},   {true, 20, 1.0f},      {true, 0, 0.0f},
      {true, 10, 1.0f},    {true, 1, 0.1f},    {false, 2.5, 0.0f},    {false, 9.999, 0.0f},
      {false, 10, 1.0f},   {false, -5, 0.0f},  {false, 20, 1.0f},     {true, 10 - 1e-13, 1.0f},
  };
  // The time 10 - 1e-13 is within 1e-12 of the last key and counts as that key, while 9.999
  // without blending still holds the first one.
  for (const FloatCase& c : cases) {
    AnimatedFloat a(c.interpolating);
    a.SetValue(0.0f, 0.0);
    a.SetValue(1.0f, 10.0);
    EXPECT_EQ(a.GetValue(c.t), c.expected) << "interpolating " << c.interpolating << " t " << c.t;
  }

  // The blend is formed in double and rounded once.
  AnimatedFloat a(true);
  a.SetValue(0.1f, 0.0);
  a.SetValue(0.7f, 3.0);
  // The expectation repeats the interpolater's own expression with f = (1 - 0) / (3 - 0), so that
  // even the last bit agrees.
  EXPECT_EQ(a.GetValue(1.0), static_cast<float>((1.0 - 1.0 / 3.0) * 0.1f + (1.0 / 3.0) * 0.7f));
  AnimatedFloat held(false);
  held.SetValue(0.1f, 0.0);
  EXPECT_EQ(held.GetValue(0.0), 0.1f);
  EXPECT_EQ(double(held.GetValue(0.0)), 0.10000000149011612);
}

TEST(AnimatedValue, ThreeKeysPickTheSurroundingPair) {
  for (bool interpolating : {true, false}) {
    AnimatedFloat a(interpolating);
    // The keys are set out of order on purpose. Time 1 lies halfway between 0 and 4, giving 2, and
    // time 3 halfway between 4 and 8, giving 6.
    a.SetValue(4.0f, 2.0);
    a.SetValue(0.0f, 0.0);
    a.SetValue(8.0f, 4.0);
    EXPECT_EQ(a.GetValue(1.0), interpolating ? 2.0f : 0.0f);
    EXPECT_EQ(a.GetValue(3.0), interpolating ? 6.0f : 4.0f);
    EXPECT_EQ(a.GetValue(2.0), 4.0f);
  }
}

TEST(AnimatedValue, ManyKeysBlendTheNeighboursOfTheTime) {
  AnimatedFloat a(true);
  AnimatedFloat held(false);
  // Keys k*k at times 0.5*k, set out of order.
  for (int k : {7, 0, 15, 3, 9, 1, 12, 5, 14, 2, 11, 4, 8, 13, 6, 10}) {
    a.SetValue(float(k * k), 0.5 * k);
    held.SetValue(float(k * k), 0.5 * k);
  }
  // Times between the keys and outside them; the keys themselves are covered elsewhere.
  for (int i = 0; i < 100; i++) {
    // The uneven start keeps the sampled times at least about 0.013 away from the keys, which lie
    // at multiples of 0.5.
    const double t = -1.013 + 0.1 * i;
    // The index of the last key at or before t, limited to the first and last key. For t = 2.087
    // it is 4, with time 2.0 and value 16; f is then 0.174 and the blend with 25 is about 17.566.
    const int below = t < 0 ? 0 : (t >= 7.5 ? 15 : int(t / 0.5));
    const double tb = 0.5 * below, fb = double(below) * below;
    float blended = float(fb);
    if (t > 0 && t < 7.5) {
      const double f = (t - tb) / 0.5;
      blended = static_cast<float>((1.0 - f) * fb + f * double(below + 1) * (below + 1));
    }
    EXPECT_EQ(a.GetValue(t), blended) << t;
    EXPECT_EQ(held.GetValue(t), float(fb)) << t;
  }
}

TEST(AnimatedValue, IntegerBlendTruncatesTowardZero) {
  // With -10 as the later key, time 0.25 blends to -2.5 and gives -2, where rounding down would
  // give -3. With 10, time 0.99 blends to 9.9 and gives 9, not 10.
  struct Case {
    int later;
    double t;
    int expected;
  };
  // Keys 0 at time 0 and `later` at time 1.
  const Case cases[] = {
      {10, 0.25, 2},  {10, 0.99, 9},  {-10, 0.99, -9}, {-10, 0.25, -2},
      {10, 1 - 1e-13, 10},  // within the key tolerance of the key at 1
      {10, 1 - 2e-12, 9},   // just below 10, truncated
      {10, 1, 10},    {10, 5, 10},    {10, -1, 0},
  };
  for (const Case& c : cases) {
    AnimatedInteger a(true);
    a.SetValue(0, 0.0);
    a.SetValue(c.later, 1.0);
    EXPECT_EQ(a.GetValue(c.t), c.expected) << "later " << c.later << " t " << c.t;
  }
}

TEST(AnimatedValue, SingleKeyHoldsEverywhere) {
  for (bool interpolating : {true, false}) {
    AnimatedInteger i(interpolating);
    i.SetValue(7, 3.0);
    AnimatedFloat f(interpolating);
    f.SetValue(2.5f, 3.0);
    // A single key never leads to a blend, so even infinite times reach no arithmetic on f.
    for (double t : {-kInf, -100.0, 3.0, 3.0 + 1e-13, 50.0, kInf}) {
      EXPECT_EQ(i.GetValue(t), 7) << t;
      EXPECT_EQ(f.GetValue(t), 2.5f) << t;
    }
  }
}

TEST(AnimatedValue, NoKeysGiveTheTypesZero) {
  const AnimatedInteger i(true);
  const AnimatedFloat f(false);
  const AnimatedTransform t(true);
  EXPECT_EQ(i.GetValue(1.0), 0);
  EXPECT_EQ(f.GetValue(1.0), 0.0f);
  // Without keys the answer is the zero transform, not the identity, so a caller that needs a
  // usable placement has to check for keys first.
  EXPECT_EQ(t.GetValue(1.0), Transform(0));
  EXPECT_EQ(i.GetNumKeyFrames(), 0);
  EXPECT_EQ(i.GetKeyFrameTime(0), -1.0);
}

TEST(AnimatedValue, KeysWithinTheToleranceAreOneKey) {
  AnimatedFloat a(true);
  a.SetValue(1.0f, 1.0);
  // Replaces the value but keeps the key's time, which is why the time reads 1.0 below and not 1.0
  // + 1e-13.
  a.SetValue(2.0f, 1.0 + 1e-13);
  EXPECT_EQ(a.GetNumKeyFrames(), 1);
  EXPECT_EQ(a.GetKeyFrameTime(0), 1.0);
  EXPECT_EQ(a.GetValue(1.0), 2.0f);
  // At 2e-12 from the stored key this is outside the tolerance and becomes a key of its own.
  a.SetValue(3.0f, 1.0 + 2e-12);
  EXPECT_EQ(a.GetNumKeyFrames(), 2);
}

TEST(AnimatedValue, KeyTimesInAscendingOrder) {
  AnimatedInteger a(false);
  a.SetValue(50, 5.0);
  a.SetValue(10, 1.0);
  a.SetValue(30, 3.0);
  EXPECT_EQ(a.GetNumKeyFrames(), 3);
  const double expected[] = {1.0, 3.0, 5.0};
  for (int k = 0; k < 3; k++) EXPECT_EQ(a.GetKeyFrameTime(k), expected[k]);
  // Index 3 is one past the last key. An index outside the keys gives -1.0, which a key time could
  // also be, so callers should go by the key count.
  EXPECT_EQ(a.GetKeyFrameTime(3), -1.0);
  EXPECT_EQ(a.GetKeyFrameTime(-1), -1.0);
  EXPECT_FALSE(a.IsInterpolating());
  EXPECT_TRUE(AnimatedInteger(true).IsInterpolating());
}

TEST(AnimatedValue, TransformBlendIsComponentWise) {
  const Transform turn(M(V(0, 1, 0), V(-1, 0, 0), V(0, 0, 1)), V(2, 4, 6));
  AnimatedTransform a(true);
  a.SetValue(Transform(1), 0.0);
  a.SetValue(turn, 1.0);
  // Halfway between (1, 0, 0) and (0, 1, 0) the first column is (0.5, 0.5, 0), about 0.707 long:
  // the blend of two rotations is not itself a rotation.
  EXPECT_EQ(a.GetValue(0.5), Transform(M(V(0.5f, 0.5f, 0), V(-0.5f, 0.5f, 0), V(0, 0, 1)), V(1, 2, 3)));
  EXPECT_EQ(a.GetValue(0.0), Transform(1));
  EXPECT_EQ(a.GetValue(1.0), turn);
  EXPECT_EQ(a.GetValue(-3.0), Transform(1));
  EXPECT_EQ(a.GetValue(7.0), turn);

  // Weights rounded to float: 0.1 of the later key.
  const Transform twos(Matrix(0), V(2, 2, 2));
  AnimatedTransform b(true);
  b.SetValue(Transform(0), 0.0);
  b.SetValue(twos, 1.0);
  // The earlier key is all zero, so the result shows the later key's weight alone, rounded to
  // float before it is multiplied by 2.
  EXPECT_EQ(b.GetValue(0.1).offs.x, 0.1f * 2.0f);

  AnimatedTransform held(false);
  held.SetValue(Transform(1), 0.0);
  held.SetValue(turn, 1.0);
  EXPECT_EQ(held.GetValue(0.5), Transform(1));
}

TEST(AnimatedValue, CopiesAreIndependent) {
  AnimatedInteger a(true);
  a.SetValue(0, 0.0);
  a.SetValue(10, 1.0);
  const AnimatedInteger copy(a);
  // Overwriting a key and adding another in the source must not reach the copy, which still has 10
  // at time 1 and two keys.
  a.SetValue(100, 1.0);
  a.SetValue(5, 2.0);
  EXPECT_EQ(copy.GetValue(1.0), 10);
  EXPECT_EQ(copy.GetNumKeyFrames(), 2);
  EXPECT_TRUE(copy.IsInterpolating());
}

TEST(AnimatedValue, InfiniteKeyTimesNeverBlendIntoUndefinedIntegers) {
  AnimatedInteger a(true);
  // With this key, f at a finite time is infinity divided by infinity. Converting a NaN to int is
  // undefined in C++, so the interpolater's range test, which a NaN fails, has to come before the
  // cast.
  a.SetValue(3, -kInf);
  a.SetValue(9, 1.0);
  // (t - -inf) / (1 - -inf) is NaN: the earlier key is held.
  EXPECT_EQ(a.GetValue(0.0), 3);
  // Beyond the last key no blend is formed, so the infinite key has no effect here.
  EXPECT_EQ(a.GetValue(2.0), 9);
}

}  // namespace
