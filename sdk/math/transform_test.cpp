/*
 * Checks the affine transform and its stored form with a double-precision offset. The cases cover
 * the text form, the products with points and directions, the in-place and free operators,
 * composition, equality, and the conversion to the stored form and back. Most inputs are small
 * integers, powers of two and quarter turns, whose results are exact in float, so the tests
 * compare with ==; a tolerance is used just where a general matrix is inverted.
 */
#include "sdk/math/transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include "sdk/math/math_test_util.h"
#include "sdk/math/text.h"

namespace {

using NUtils::Matrix;
using NUtils::TracePoint;
using NUtils::TraceTransform;
using NUtils::Transform;
using NUtils::Vector;
using mathtest::diag;
using mathtest::M;
using mathtest::V;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Copying as raw bytes and leaving new elements untouched both rest on these traits; a member
// initializer or a user-written copy constructor would break them.
static_assert(std::is_trivially_copyable_v<Transform> && std::is_trivially_default_constructible_v<Transform>);
static_assert(std::is_trivially_copyable_v<TraceTransform>);
// Twelve floats with no padding, which also lets the round-trip test compare whole objects with
// memcmp.
static_assert(sizeof(Transform) == 12 * sizeof(float));

// Given by columns, the images of the axes: x goes to y, y goes to -x and z stays.
const Matrix kQuarterTurnZ = M(V(0, 1, 0), V(-1, 0, 0), V(0, 0, 1));

TEST(Transform, ConstructionAndTextForm) {
  EXPECT_EQ(NUtils::toString(Transform(1)),
            "NUtils::Transform( NUtils::Matrix([ 1, 0, 0 ], [ 0, 1, 0 ], [ 0, 0, 1 ] ), "
            "NUtils::Vector( [ 0, 0, 0 ] ) ) ");
  EXPECT_EQ(NUtils::toString(Transform(0)),
            "NUtils::Transform( NUtils::Matrix([ 0, 0, 0 ], [ 0, 0, 0 ], [ 0, 0, 0 ] ), "
            "NUtils::Vector( [ 0, 0, 0 ] ) ) ");
  const Transform t(diag(1, 2, 3), V(4, 5, 6));
  EXPECT_EQ(t.m, diag(1, 2, 3));
  EXPECT_EQ(t.offs, V(4, 5, 6));

  Transform z(diag(1, 2, 3), V(4, 5, 6));
  // Zeroing the matrix member alone must leave the offset at 4, 5, 6.
  z.m.makeZero();
  EXPECT_EQ(NUtils::toString(z),
            "NUtils::Transform( NUtils::Matrix([ 0, 0, 0 ], [ 0, 0, 0 ], [ 0, 0, 0 ] ), "
            "NUtils::Vector( [ 4, 5, 6 ] ) ) ");
  z.makeIdentity();
  EXPECT_EQ(z, Transform(1));
  z.makeZero();
  EXPECT_EQ(z, Transform(0));
}

TEST(Transform, PointsDirectionsAndRowVectors) {
  struct Case {
    const char* what;
    Transform t;
    Vector p;
    // Expected results in the order m*p, m*p + offs and m^T*(p + offs). For "turn and offset" the
    // last is the sum (2, 0, 0) dotted with each column, which gives (0, -2, 0).
    Vector transformVec, tTimesP, pTimesT;
  };
  const Case cases[] = {
      {"offset only", Transform(Matrix(1), V(1, 2, 3)), V(1, 1, 1), V(1, 1, 1), V(2, 3, 4), V(2, 3, 4)},
      {"quarter turn", Transform(kQuarterTurnZ, V(0, 0, 0)), V(1, 0, 0), V(0, 1, 0), V(0, 1, 0), V(0, -1, 0)},
      // The offset is added before the transposed matrix is applied.
      {"turn and offset", Transform(kQuarterTurnZ, V(1, 0, 0)), V(1, 0, 0), V(0, 1, 0), V(1, 1, 0), V(0, -2, 0)},
      {"scale and offset", Transform(diag(2, 3, 4), V(1, 1, 1)), V(1, 2, 3), V(2, 6, 12), V(3, 7, 13), V(4, 9, 16)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.t.transformVec(c.p), c.transformVec) << c.what;
    EXPECT_EQ(c.t * c.p, c.tTimesP) << c.what;
    EXPECT_EQ(c.p * c.t, c.pTimesT) << c.what;
  }
}

TEST(Transform, InPlaceOperatorsAndInverse) {
  struct Case {
    const char* what;
    // A plain function pointer is enough, since the lambdas in the table capture nothing.
    void (*op)(Transform&);
    Transform expected;
  };
  // With a scale of 2 the inverse is exact: the matrix becomes 0.5 and the offset -0.5 * (2, 4, 6)
  // = (-1, -2, -3).
  const Transform start(diag(2, 2, 2), V(2, 4, 6));
  const Case cases[] = {
      {"+= itself", [](Transform& t) { t += t; }, Transform(diag(4, 4, 4), V(4, 8, 12))},
      {"-= itself", [](Transform& t) { t -= t; }, Transform(0)},
      {"*= 0.5", [](Transform& t) { t *= 0.5f; }, Transform(Matrix(1), V(1, 2, 3))},
      {"makeInverse", [](Transform& t) { t.makeInverse(); }, Transform(diag(0.5f, 0.5f, 0.5f), V(-1, -2, -3))},
      {"free inverse", [](Transform& t) { t = NUtils::inverse(t); }, Transform(diag(0.5f, 0.5f, 0.5f), V(-1, -2, -3))},
      {"negate", [](Transform& t) { t = -t; }, Transform(diag(-2, -2, -2), V(-2, -4, -6))},
      {"scalar product", [](Transform& t) { t = 0.5f * t; }, Transform(Matrix(1), V(1, 2, 3))},
      {"product with scalar", [](Transform& t) { t = t * 2.0f; }, Transform(diag(4, 4, 4), V(4, 8, 12))},
      {"sum", [](Transform& t) { t = t + Transform(1); }, Transform(diag(3, 3, 3), V(2, 4, 6))},
  };
  for (const Case& c : cases) {
    // Each case works on a fresh copy, so no operation sees the result of the one before.
    Transform t = start;
    c.op(t);
    EXPECT_EQ(t, c.expected) << c.what;
  }

  // A transform composed with its inverse is the identity within rounding.
  const Transform g(M(V(2, -1, 0.5f), V(0.25f, 3, 1), V(-1, 0.75f, 4)), V(3, -7, 0.5f));
  const Transform id = g * NUtils::inverse(g);
  EXPECT_TRUE(mathtest::near(id.m, Matrix(1), 1e-6f));
  EXPECT_LT(id.offs.length(), 1e-5f);
  Transform gi = g;
  gi.makeInverse();
  const Vector p = V(0.5f, 2, -3);
  // Takes the member inverse through a point, while the check above takes the free inverse through
  // composition.
  EXPECT_LT((gi * (g * p) - p).length(), 1e-5f);

  // A singular matrix: non-finite components, nothing reported.
  Transform s(M(V(1, 2, 3), V(1, 2, 3), V(0, 0, 1)), V(1, 1, 1));
  s.makeInverse();
  EXPECT_FALSE(mathtest::allFinite(s.m));
  EXPECT_FALSE(mathtest::allFinite(NUtils::inverse(Transform(Matrix(0), V(1, 1, 1))).m));
}

TEST(Transform, CompositionAppliesTheRightOperandFirst) {
  const Transform a(Matrix(1), V(1, 0, 0));
  const Transform b(diag(2, 2, 2), V(0, 0, 0));
  // a shifts by 1 and b doubles. In a * b the doubling comes first and leaves the shift at 1; in b
  // * a the shift is doubled to 2.
  EXPECT_EQ(a * b, Transform(diag(2, 2, 2), V(1, 0, 0)));
  EXPECT_EQ(b * a, Transform(diag(2, 2, 2), V(2, 0, 0)));

  const Transform c(kQuarterTurnZ, V(1, 2, 3));
  const Vector p = V(1, -2, 0.5f);
  // Both sides come to (5, 4, 4): b doubles p to (2, -4, 1), the turn gives (4, 2, 1), and the
  // offset (1, 2, 3) is added.
  EXPECT_EQ((c * b) * p, c * (b * p));
  EXPECT_EQ((b * c) * p, b * (c * p));
}

TEST(Transform, EqualityIsExact) {
  EXPECT_FALSE(Transform(1) == Transform(0));
  EXPECT_TRUE(Transform(1) != Transform(0));
  EXPECT_TRUE(Transform(1) == Transform(1));
  Transform t(1);
  // No tolerance is applied: even 1e-30 in one component makes the transforms differ.
  t.offs.z = 1e-30f;
  EXPECT_TRUE(t != Transform(1));
  // A NaN component makes a transform unequal to itself, so == cannot be used to find such a value
  // again.
  t.offs.z = kNaN;
  EXPECT_FALSE(t == t);
  EXPECT_TRUE(t != t);
}

TEST(TraceTransform, RoundTripIsBitExact) {
  const float denormal = std::numeric_limits<float>::denorm_min();
  // The values include negative zeros, a subnormal and magnitudes near the top of the float range,
  // where a lossy conversion would show.
  const Transform values[] = {
      Transform(1),
      Transform(M(V(0.1f, -0.0f, 1e-30f), V(3.4e38f, denormal, -7), V(1, 2, 3)), V(0.1f, -3.7e20f, denormal)),
      Transform(kQuarterTurnZ, V(-0.0f, 1.0f / 3.0f, 123456.789f)),
  };
  for (const Transform& t : values) {
    const TraceTransform tt(t);
    EXPECT_EQ(tt.offs.x, double(t.offs.x));
    EXPECT_EQ(tt.offs.z, double(t.offs.z));
    const TraceTransform copy = tt;
    const Transform back = copy.toTransform();
    // Compares bytes because == takes -0 and +0 as equal and would miss a lost sign.
    EXPECT_EQ(std::memcmp(&back, &t, sizeof t), 0) << testing::PrintToString(t);
  }

  // Offsets held in double are rounded to float on the way back.
  TraceTransform wide(Transform(1));
  // One offset per outcome: 0.1 rounds to the nearest float, 1e300 exceeds the float range and
  // becomes infinity, and -2.5 is exact.
  wide.offs = TracePoint(0.1, 1e300, -2.5);
  const Transform narrow = wide.toTransform();
  EXPECT_EQ(narrow.offs.x, 0.1f);
  EXPECT_EQ(narrow.offs.y, std::numeric_limits<float>::infinity());
  EXPECT_EQ(narrow.offs.z, -2.5f);
  EXPECT_EQ(TracePoint(V(0.1f, 2, 3)).toVector(), V(0.1f, 2, 3));
}

TEST(TraceTransform, TransformsPointsInDoublePrecision) {
  TraceTransform t(Transform(kQuarterTurnZ, V(1, 2, 3)));
  t.offs = TracePoint(1e9, 2.0, 3.0);
  // x goes to y and y to -x; an offset and a point beyond float precision keep their low digits.
  const TracePoint p = t * TracePoint(0.25, 1e9 + 0.5, -1.0);
  // x is -(1e9 + 0.5) + 1e9 = -0.5. Floats near 1e9 lie 64 apart, so in single precision the half
  // would vanish and x would be 0.
  EXPECT_EQ(p.x, -0.5);
  EXPECT_EQ(p.y, 2.25);
  EXPECT_EQ(p.z, 2.0);
}

}  // namespace
