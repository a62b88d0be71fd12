/*
 * Checks the Vector type and its free functions against hand-worked results. Most tests are tables
 * of named cases whose results are compared with exact float equality, so the rounding order is
 * tested as well as the formula. NaN results go through isnan, because NaN equals nothing. Other
 * tests fix the guard thresholds of the normalising functions, the opposite turning directions of
 * the two rotate forms, and the tie rules of the component queries.
 */
#include "sdk/math/vector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <type_traits>

#include "sdk/math/math_test_util.h"
#include "sdk/math/text.h"

namespace {

using NUtils::Vector;
using mathtest::V;

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Being trivially default constructible means that a plain "Vector v;" leaves its components
// unset, so code has to fill them before reading.
static_assert(std::is_trivially_copyable_v<Vector> && std::is_trivially_default_constructible_v<Vector>);
// No padding: an array of vectors can be laid over a flat run of floats, three to an element.
static_assert(sizeof(Vector[4]) == 12 * sizeof(float));

TEST(Vector, ConstructionAndComponentAccess) {
  // The double arguments are narrowed to float: 0.1 becomes the nearest float, 1e300 lies beyond
  // the float range and becomes infinity, and -2.5 is exact.
  const Vector fromDoubles(0.1, 1e300, -2.5);
  EXPECT_EQ(fromDoubles.x, 0.1f);
  EXPECT_EQ(fromDoubles.y, kInf);
  EXPECT_EQ(fromDoubles.z, -2.5f);

  Vector v = V(1, 2, 3);
  v[0] = 7.0f;
  v[2] = 9.0f;
  EXPECT_EQ(v, V(7, 2, 9));
  EXPECT_EQ(v[1], 2.0f);
  v.makeZero();
  EXPECT_EQ(v, V(0, 0, 0));
  v.set(4, 5, 6);
  EXPECT_EQ(v, V(4, 5, 6));
}

TEST(Vector, ArithmeticOperators) {
  struct Case {
    const char* what;
    Vector result;
    Vector expected;
  };
  Vector add = V(1, 2, 3);
  add += V(4, 5, 6);
  Vector sub = V(1, 2, 3);
  sub -= V(4, 5, 6);
  Vector scaled = V(1, 2, 3);
  scaled *= 0.5f;
  Vector divided = V(1, 2, 3);
  divided /= 4.0f;
  // The double divisor is rounded to float first.
  Vector dividedByDouble = V(1, 1, 1);
  dividedByDouble /= 1.0 / 3.0;
  const Case cases[] = {
      {"+=", add, V(5, 7, 9)},
      {"-=", sub, V(-3, -3, -3)},
      {"*=", scaled, V(0.5f, 1, 1.5f)},
      {"/=", divided, V(0.25f, 0.5f, 0.75f)},
      {"/= double", dividedByDouble, V(1.0f / float(1.0 / 3.0), 1.0f / float(1.0 / 3.0), 1.0f / float(1.0 / 3.0))},
      {"unary -", -V(1, -2, 0), V(-1, 2, -0.0f)},
      {"+", V(1, 2, 3) + V(4, 5, 6), V(5, 7, 9)},
      {"-", V(1, 2, 3) - V(4, 5, 6), V(-3, -3, -3)},
      {"v * f", V(1, 2, 3) * 2.0f, V(2, 4, 6)},
      {"f * v", 2.0f * V(1, 2, 3), V(2, 4, 6)},
      {"v / f", V(1, 2, 3) / 2.0f, V(0.5f, 1, 1.5f)},
      {"v / d", V(3, 3, 3) / 3.0, V(1, 1, 1)},
      {"crossProduct", NUtils::crossProduct(V(1, 0, 0), V(0, 1, 0)), V(0, 0, 1)},
      {"crossProduct 2", NUtils::crossProduct(V(1, 2, 3), V(4, 5, 6)), V(-3, 6, -3)},
  };
  // Worked example for the second cross product: (2*6 - 3*5, 3*4 - 1*6, 1*5 - 2*4) = (-3, 6, -3).
  for (const Case& c : cases) EXPECT_EQ(c.result, c.expected) << c.what;

  EXPECT_EQ(NUtils::dot(V(1, 0, 0), V(0, 1, 0)), 0.0);
  // 1*4 + 2*5 + 3*6 = 32.
  EXPECT_EQ(NUtils::dot(V(1, 2, 3), V(4, 5, 6)), 32.0);
  // dot stays in double: 0.1f squared is not rounded to float.
  EXPECT_EQ(NUtils::dot(V(0.1f, 0, 0), V(0.1f, 0, 0)), double(0.1f) * double(0.1f));
}

TEST(Vector, DivisionByZeroGivesInfinitiesAndNaN) {
  Vector v = V(1, 0, -1);
  // 1/0 is infinity, 0/0 is NaN and -1/0 is negative infinity; the division raises no error and
  // has no guard.
  v /= 0.0f;
  EXPECT_EQ(v.x, kInf);
  EXPECT_TRUE(std::isnan(v.y));
  EXPECT_EQ(v.z, -kInf);
}

TEST(Vector, EqualityIsExactAndNaNIsUnequal) {
  EXPECT_TRUE(V(1, 2, 3) == V(1, 2, 3));
  EXPECT_FALSE(V(1, 2, 3) != V(1, 2, 3));
  // nextafter gives the very next float above 3, so a comparison with even the smallest tolerance
  // would fail here.
  EXPECT_FALSE(V(1, 2, 3) == V(1, 2, std::nextafter(3.0f, 4.0f)));
  const Vector n = V(0, kNaN, 0);
  // One NaN component is enough to make a vector unequal to itself. The other two components
  // match, so != must mean "some component differs", not "all differ".
  EXPECT_FALSE(n == n);
  EXPECT_TRUE(n != n);
}

TEST(Vector, LengthRoundsTheSumOfSquaresFirst) {
  EXPECT_EQ(V(3, 4, 0).length(), 5.0f);
  EXPECT_EQ(V(3, 4, 0).lengthSqr(), 25.0f);
  // 1e20 squared is 1e40, which a double holds but a float (at most about 3.4e38) does not.
  // length() takes its root after that rounding, so it is infinite too, although 1e20 itself would
  // fit.
  EXPECT_EQ(V(1e20f, 0, 0).lengthSqr(), kInf);
  EXPECT_EQ(V(1e20f, 0, 0).length(), kInf);
  // One rounding of the whole sum: 1 + 2^-24 + 2^-24 in double rounds up to 1 + 2^-23, where float
  // steps would lose both small terms.
  const float e = std::ldexp(1.0f, -12);
  EXPECT_EQ(V(1, e, e).lengthSqr(), 1.0f + std::ldexp(1.0f, -23));
  EXPECT_EQ(NUtils::length(V(3, 4, 0)), 5.0f);
  EXPECT_EQ(NUtils::lengthSqr(V(3, 4, 0)), 25.0f);
}

TEST(Vector, GuardedNormalisationAtTheirThresholds) {
  const Vector zero = V(0, 0, 0);
  // The unguarded form divides by a zero length, which gives NaN in each component; the form
  // ending in 0 answers the zero vector instead.
  const Vector unit = zero.getUnitVector();
  EXPECT_TRUE(std::isnan(unit.x) && std::isnan(unit.y) && std::isnan(unit.z));
  EXPECT_EQ(zero.getUnitVector0(), zero);

  // Below 1e-12 the unit vector is zero, but makeNormalized0 leaves the vector as it is.
  const Vector tiny = V(1e-13f, 0, 0);
  EXPECT_EQ(tiny.getUnitVector0(), zero);
  Vector kept = tiny;
  kept.makeNormalized0();
  EXPECT_EQ(kept, tiny);

  struct Case {
    const char* what;
    Vector v;
    // Lambdas without captures convert to this plain function pointer. The getters assign their
    // result back to v, so in-place and returning forms share one table.
    void (*op)(Vector&);
    Vector expected;
  };
  // setSize scales by the wanted length over the present one: (3, 4, 0) has length 5, so size 2
  // gives a factor of 0.4 and (1.2, 1.6, 0). A zero vector has no direction to scale and stays
  // zero.
  const Case cases[] = {
      {"makeNormalized0 zero", zero, [](Vector& v) { v.makeNormalized0(); }, zero},
      {"setSize zero", zero, [](Vector& v) { v.setSize(2); }, zero},
      {"rotate zero", zero, [](Vector& v) { v.rotate(V(0, 0, 1)); }, zero},
      {"setSize", V(3, 4, 0), [](Vector& v) { v.setSize(2); }, V(1.2f, 1.6f, 0)},
      {"makeNormalized", V(3, 4, 0), [](Vector& v) { v.makeNormalized(); }, V(0.6f, 0.8f, 0)},
      {"makeNormalized0", V(0, 0, -2), [](Vector& v) { v.makeNormalized0(); }, V(0, 0, -1)},
      {"getUnitVector", V(0, 3, 4), [](Vector& v) { v = v.getUnitVector(); }, V(0, 0.6f, 0.8f)},
      {"getUnitVector0", V(0, 3, 4), [](Vector& v) { v = v.getUnitVector0(); }, V(0, 0.6f, 0.8f)},
  };
  for (const Case& c : cases) {
    // The operation changes its argument, so it works on a copy of the constant case.
    Vector v = c.v;
    c.op(v);
    EXPECT_EQ(v, c.expected) << c.what;
  }
}

// The expected values equal v plus a cross product with the axis, scaled back to the old length.
// For the member, (1, 0, 0) x (0, 0, 1) = (0, -1, 0), so the sum (1, -1, 0) shrinks to (h, -h, 0).
// The free function matches the product with its operands swapped, which flips the sign of y.
TEST(Vector, MemberAndFreeRotateTurnOppositeWays) {
  // The float nearest to 1 / sqrt(2).
  const float h = 0.70710677f;
  Vector member = V(1, 0, 0);
  member.rotate(V(0, 0, 1));
  EXPECT_EQ(member, V(h, -h, 0));
  EXPECT_EQ(NUtils::toString(member), "NUtils::Vector(0.707107, -0.707107, 0) ");

  const Vector free = NUtils::rotate(V(1, 0, 0), V(0, 0, 1));
  EXPECT_EQ(free, V(h, h, 0));
  EXPECT_EQ(NUtils::toString(free), "NUtils::Vector(0.707107, 0.707107, 0) ");

  // A zero axis keeps the vector up to the rescaling; (1, 0, 0) stays exactly.
  Vector still = V(1, 0, 0);
  still.rotate(V(0, 0, 0));
  EXPECT_EQ(still, V(1, 0, 0));
  EXPECT_EQ(NUtils::rotate(V(0, 0, 0), V(1, 2, 3)), V(0, 0, 0));
  // The turn keeps the original length.
  Vector longer = V(0, 2, 0);
  longer.rotate(V(1, 0, 0));
  // Rescaling involves a rounded root and division, so this check allows a few float steps instead
  // of asking for exactly 2.
  EXPECT_FLOAT_EQ(longer.length(), 2.0f);
}

TEST(Vector, NamespaceFunctions) {
  struct Case {
    const char* what;
    Vector result;
    Vector expected;
  };
  // normalize0 has a higher threshold than getUnitVector0 and a different answer below it: it
  // hands back the short vector, not zero.
  const Case cases[] = {
      {"mul", NUtils::mul(V(1, 2, 3), V(4, 5, 6)), V(4, 10, 18)},
      {"vabs", NUtils::vabs(V(-1, 2, -0.5f)), V(1, 2, 0.5f)},
      {"normalize", NUtils::normalize(V(0, 0, 5)), V(0, 0, 1)},
      {"normalize0 zero", NUtils::normalize0(V(0, 0, 0)), V(0, 0, 0)},
      {"normalize0 below 1e-6 is kept", NUtils::normalize0(V(1e-7f, 0, 0)), V(1e-7f, 0, 0)},
      {"normalize0", NUtils::normalize0(V(3, 4, 0)), V(0.6f, 0.8f, 0)},
  };
  for (const Case& c : cases) EXPECT_EQ(c.result, c.expected) << c.what;

  const Vector n = NUtils::normalize(V(0, 0, 0));
  EXPECT_TRUE(std::isnan(n.x) && std::isnan(n.y) && std::isnan(n.z));

  // The triple product of the three axes is 1; swapping two arguments reverses the orientation and
  // so the sign.
  EXPECT_EQ(NUtils::mixed(V(1, 0, 0), V(0, 1, 0), V(0, 0, 1)), 1.0);
  EXPECT_EQ(NUtils::mixed(V(0, 1, 0), V(1, 0, 0), V(0, 0, 1)), -1.0);
  // Not rounded to float.
  EXPECT_EQ(NUtils::mixed(V(0.1f, 0, 0), V(0, 0.1f, 0), V(0, 0, 1)), double(0.1f) * double(0.1f));
}

TEST(Vector, ComponentQueriesKeepTheLowerIndexOnTiesAndIgnoreNaN) {
  struct Case {
    Vector v;
    int minComponent, maxComponent, maxRealComponent;
  };
  // minComponent and maxComponent compare magnitudes, maxRealComponent signed values. For (1, -3,
  // 3) the magnitudes are 1, 3, 3: the smallest is at 0, the largest at 1 by the tie rule, while
  // the largest signed value is at 2.
  const Case cases[] = {
      {V(3, -1, 1), 1, 0, 0},
      {V(1, -3, 3), 0, 1, 2},
      {V(2, 2, 2), 0, 0, 0},
      {V(0, 0, -5), 0, 2, 0},
      {V(kNaN, 1, 2), 0, 0, 0},  // NaN at the current index is never replaced
      {V(1, kNaN, 2), 0, 2, 2},  // a NaN candidate never wins
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.v));
    EXPECT_EQ(NUtils::minComponent(c.v), c.minComponent);
    EXPECT_EQ(NUtils::maxComponent(c.v), c.maxComponent);
    EXPECT_EQ(NUtils::maxRealComponent(c.v), c.maxRealComponent);
  }

  struct Extremes {
    Vector v;
    float minValue, maxValue;
  };
  // These compare signed values, and the extreme is placed at each index in turn. The all-negative
  // case would catch a maximum that starts from 0.
  const Extremes extremes[] = {
      {V(3, 1, 2), 1, 3}, {V(1, 2, 3), 1, 3}, {V(3, 2, 1), 1, 3}, {V(-1, -1, -1), -1, -1}, {V(2, 5, 5), 2, 5},
  };
  for (const Extremes& c : extremes) {
    EXPECT_EQ(NUtils::minValue(c.v), c.minValue) << testing::PrintToString(c.v);
    EXPECT_EQ(NUtils::maxValue(c.v), c.maxValue) << testing::PrintToString(c.v);
  }
}

TEST(Vector, TextForm) {
  EXPECT_EQ(NUtils::toString(V(1, 2, 3)), "NUtils::Vector(1, 2, 3) ");
  // Numbers are written with six significant digits, so -1234567 loses its last digit and turns to
  // exponent form. The trailing space is part of the text.
  EXPECT_EQ(NUtils::toString(V(0.1f, 1e20f, -1234567)), "NUtils::Vector(0.1, 1e+20, -1.23457e+06) ");
}

}  // namespace
