/*
 * Checks colour arithmetic and the text form of colours against exact expected values. Tables of
 * inputs and results are run through one loop each, and a label or trace names the row that fails.
 * In-place operations work on a copy, which leaves the table's input unchanged. A NaN compares
 * unequal to everything, itself included, so NaN results go through std::isnan rather than
 * EXPECT_EQ. Failure output gets its colour values from the PrintTo overloads in the shared test
 * helpers.
 */
#include "sdk/math/color.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <type_traits>

#include "sdk/math/math_test_util.h"
#include "sdk/math/text.h"

namespace {

using NUtils::AColor;
using NUtils::Color;
using mathtest::C;

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Holds only while the default constructors stay defaulted and the members have no initializers;
// giving the components a default value would break the build here.
static_assert(std::is_trivially_copyable_v<Color> && std::is_trivially_default_constructible_v<Color>);
static_assert(std::is_trivially_copyable_v<AColor> && std::is_trivially_default_constructible_v<AColor>);
// Two elements take exactly eight floats, so there is no padding between colour and alpha or
// between neighbouring array elements.
static_assert(sizeof(AColor[2]) == 8 * sizeof(float));

// Bit 0 lands in bit 7 of the red level, so 1 gives 128/256 = 0.5; bit 3 lands in bit 6, so 8
// gives 64/256 = 0.25; bit 21 is red's last, giving 1/256. With all 24 bits set a channel reaches
// 255/256, never 1. 16777216 is bit 24 alone, which is ignored, so it gives black like 0.
TEST(Color, MakeIntColorSpreadsTheLow24Bits) {
  struct Case {
    int i;
    Color expected;
  };
  const float top = 255.0f / 256.0f;
  const Case cases[] = {
      {1, C(0.5f, 0, 0)},    {2, C(0, 0.5f, 0)},         {4, C(0, 0, 0.5f)},       {8, C(0.25f, 0, 0)},
      {7, C(0.5f, 0.5f, 0.5f)}, {16777215, C(top, top, top)}, {-1, C(top, top, top)}, {16777216, C(0, 0, 0)},
      {0, C(0, 0, 0)},       {1 << 21, C(1.0f / 256, 0, 0)},
  };
  for (const Case& c : cases) {
    // Starts from values the function cannot produce, so a channel left unwritten would show up.
    Color col = C(9, 9, 9);
    col.makeIntColor(c.i);
    EXPECT_EQ(col, c.expected) << "i = " << c.i;
  }
}

// The two tests are independent: -0.1 is black yet invalid, and 1e-12 is valid yet not black. The
// rows with 9e-13 and 1e-12 enclose the blackness limit from both sides, so a change to
// kTinyLength can fail here. Infinity and NaN fail both tests.
TEST(Color, BlackAndValidTests) {
  struct Case {
    Color c;
    int black, valid;
  };
  const Case cases[] = {
      {C(0, 0, 0), 1, 1},        {C(-1, -1, -1), 1, 0},    {C(1e-12f, 0, 0), 0, 1},
      {C(kNaN, 0, 0), 0, 0},     {C(-0.1f, 0, 0), 1, 0},   {C(kInf, 0, 0), 0, 0},
      {C(-0.0f, 0, 0), 1, 1},    {C(0.5f, 1, 2), 0, 1},    {C(9e-13f, 9e-13f, 9e-13f), 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.c));
    EXPECT_EQ(c.c.isBlack(), c.black);
    EXPECT_EQ(c.c.isValid(), c.valid);
  }

  // Only the invalid channels are zeroed; 2 is kept because validity has no upper bound.
  Color c = C(-1, kNaN, 2);
  c.makeValid();
  EXPECT_EQ(c, C(0, 0, 2));
  c = C(kInf, -kInf, 0.25f);
  c.makeValid();
  EXPECT_EQ(c, C(0, 0, 0.25f));
}

TEST(Color, ScalarQueries) {
  const Color c = C(1, 2, 3);
  EXPECT_EQ(c.intensity(), 2.0f);
  EXPECT_EQ(c.power(), 6.0f);
  EXPECT_EQ(c.lengthSqr(), 14.0f);
  EXPECT_EQ(C(3, 0, 4).length(), 5.0f);
  // One rounding of the sum: (0.1 + 0.2 + 0.3) / 3 in double from the float values.
  EXPECT_EQ(C(0.1f, 0.2f, 0.3f).intensity(), float((double(0.1f) + 0.2f + 0.3f) / 3.0));

  struct Case {
    Color c;
    float maxValue, minValue;
  };
  // In the row of equal components each strict comparison is false, so both functions fall through
  // to b.
  const Case cases[] = {
      {C(1, 2, 3), 3, 1}, {C(3, 2, 1), 3, 1}, {C(2, 3, 1), 3, 1}, {C(1, 3, 2), 3, 1}, {C(5, 5, 5), 5, 5},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(k.c.maxComponentValue(), k.maxValue) << testing::PrintToString(k.c);
    EXPECT_EQ(k.c.minComponentValue(), k.minValue) << testing::PrintToString(k.c);
  }
}

TEST(Color, AdjustmentsInPlace) {
  struct Case {
    const char* what;
    Color c;
    // Lambdas without captures convert to this plain function pointer, which lets each row carry
    // its own arguments.
    void (*op)(Color&);
    Color expected;
  };
  // For saturate(2) on (1, 0, 0) the grey level is 1/3 and its weight is 1 - 2 = -1, so red
  // becomes 2 - 1/3 = 1.6666666 and the others -1/3: results are not clamped. For contrast(2) red
  // becomes (0.75 - 0.5) * 2 + 0.5 = 1. In the NaN row both comparisons with the limits are false,
  // which yields the lower limit 0.1.
  const Case cases[] = {
      {"saturate 0", C(1, 0, 0), [](Color& c) { c.saturate(0); }, C(0.33333334f, 0.33333334f, 0.33333334f)},
      {"saturate 2", C(1, 0, 0), [](Color& c) { c.saturate(2); }, C(1.6666666f, -0.33333334f, -0.33333334f)},
      {"saturate 1", C(0.3f, -7, 1e30f), [](Color& c) { c.saturate(1); }, C(0.3f, -7, 1e30f)},
      {"contrast 2", C(0.75f, 0.5f, 0.25f), [](Color& c) { c.contrast(2); }, C(1, 0.5f, 0)},
      {"contrast 1", C(0.75f, 0.5f, 0.25f), [](Color& c) { c.contrast(1, 0.1f); }, C(0.75f, 0.5f, 0.25f)},
      {"contrast mid", C(1, 0, 0.5f), [](Color& c) { c.contrast(0.5f, 0); }, C(0.5f, 0, 0.25f)},
      {"clampMinMax", C(-1, 0.5f, 2), [](Color& c) { c.clampMinMax(); }, C(0, 0.5f, 1)},
      {"clampMinMax NaN", C(kNaN, 3, 0.25f), [](Color& c) { c.clampMinMax(0.1f, 2); }, C(0.1f, 2, 0.25f)},
      {"clampMin", C(-1, 0.5f, 2), [](Color& c) { c.clampMin(); }, C(0, 0.5f, 2)},
      {"clampMax", C(-1, 0.5f, 2), [](Color& c) { c.clampMax(); }, C(-1, 0.5f, 1)},
      {"makeWhiteComplement", C(0.25f, 1.5f, 0), [](Color& c) { c.makeWhiteComplement(); }, C(0.75f, 0, 1)},
      {"makeZero", C(1, 2, 3), [](Color& c) { c.makeZero(); }, C(0, 0, 0)},
      {"makeWhite", C(1, 2, 3), [](Color& c) { c.makeWhite(); }, C(1, 1, 1)},
      {"set", C(1, 2, 3), [](Color& c) { c.set(4, 5, 6); }, C(4, 5, 6)},
  };
  for (const Case& c : cases) {
    Color col = c.c;
    c.op(col);
    EXPECT_EQ(col, c.expected) << c.what;
  }

  EXPECT_EQ(C(0.25f, 1.5f, 0).whiteComplement(), C(0.75f, 0, 1));
  EXPECT_TRUE(std::isnan(C(kNaN, 0, 0).whiteComplement().r));
  // NaN < 0 is false, so the NaN passes through, unlike in clampMinMax.
  Color nanMin = C(kNaN, -1, 0);
  nanMin.clampMin(0);
  EXPECT_TRUE(std::isnan(nanMin.r));
  // A NaN k is not 1 and is applied.
  Color nanK = C(1, 0, 0);
  nanK.saturate(kNaN);
  EXPECT_TRUE(std::isnan(nanK.r));
}

TEST(Color, Operators) {
  struct Case {
    const char* what;
    Color result;
    Color expected;
  };
  // The compound operators return void, so their results are computed here before the table is
  // built.
  Color mulC = C(1, 1, 1);
  mulC *= C(2, 3, 4);
  Color divC = C(1, 1, 1);
  divC /= C(2, 4, 8);
  Color mulF = C(1, 2, 3);
  mulF *= 2.0f;
  Color divF = C(1, 2, 3);
  divF /= 2.0f;
  Color add = C(1, 2, 3);
  add += C(1, 1, 1);
  Color sub = C(1, 2, 3);
  sub -= C(1, 1, 1);
  const Case cases[] = {
      {"*= Color", mulC, C(2, 3, 4)},
      {"/= Color", divC, C(0.5f, 0.25f, 0.125f)},
      {"*= float", mulF, C(2, 4, 6)},
      {"/= float", divF, C(0.5f, 1, 1.5f)},
      {"+=", add, C(2, 3, 4)},
      {"-=", sub, C(0, 1, 2)},
      {"unary -", -C(1, -2, 3), C(-1, 2, -3)},
      {"+", C(1, 2, 3) + C(1, 1, 1), C(2, 3, 4)},
      {"-", C(1, 2, 3) - C(1, 1, 1), C(0, 1, 2)},
      {"*", C(1, 2, 3) * C(2, 2, 2), C(2, 4, 6)},
      {"/", C(1, 2, 3) / C(2, 2, 2), C(0.5f, 1, 1.5f)},
      {"* f", C(1, 2, 3) * 3.0f, C(3, 6, 9)},
      {"/ f", C(1, 2, 3) / 4.0f, C(0.25f, 0.5f, 0.75f)},
      {"pow_color", NUtils::pow_color(C(4, 9, 16), 0.5f), C(2, 3, 4)},
  };
  for (const Case& c : cases) EXPECT_EQ(c.result, c.expected) << c.what;

  // There is no guard against a zero divisor, so IEEE rules decide: 1/0 is infinity, 0/0 is NaN
  // and -1/0 is minus infinity.
  Color byZero = C(1, 0, -1);
  byZero /= 0.0f;
  EXPECT_EQ(byZero.r, kInf);
  EXPECT_TRUE(std::isnan(byZero.g));
  EXPECT_EQ(byZero.b, -kInf);
  // pow gives NaN for a negative base with a fractional exponent.
  EXPECT_TRUE(std::isnan(NUtils::pow_color(C(-2, 1, 1), 0.5f).r));

  EXPECT_TRUE(C(1, 2, 3) == C(1, 2, 3));
  const Color n = C(kNaN, 0, 0);
  EXPECT_FALSE(n == n);
  EXPECT_TRUE(n != n);
}

TEST(AColor, ValuesAndOperators) {
  // 1 + 0.25 + 0 + 0.0625 = 1.3125, so alpha counts as a fourth component.
  EXPECT_EQ(AColor(1, 0.5f, 0, 0.25f).lengthSqr(), 1.3125f);

  struct Case {
    const char* what;
    AColor result;
    AColor expected;
  };
  AColor a = AColor(1, 1, 1, 1);
  a *= 2.0f;
  // Copied after the doubling, so b starts at 2 and its alpha ends as 2 * 0.5 = 1.
  AColor b = a;
  b *= AColor(1, 1, 1, 0.5f);
  AColor c = AColor(2, 2, 2, 2);
  c /= AColor(2, 4, 8, 1);
  AColor d = AColor(1, 2, 3, 4);
  d /= 2.0f;
  AColor sum = AColor(1, 2, 3, 4);
  sum += AColor(1, 1, 1, 1);
  AColor diff = AColor(1, 2, 3, 4);
  diff -= AColor(1, 1, 1, 1);
  AColor zero = AColor(1, 2, 3, 4);
  zero.makeZero();
  AColor setC = AColor(9, 9, 9, 9);
  setC.set(C(1, 0, 0), 0.5f);
  AColor set4 = AColor(9, 9, 9, 9);
  set4.set(0.1f, 0.2f, 0.3f, 0.4f);
  AColor complement = AColor(0.25f, 1.5f, 0, 0.5f);
  complement.makeWhiteComplement();
  const Case cases[] = {
      {"*= 2", a, AColor(2, 2, 2, 2)},
      {"*= AColor", b, AColor(2, 2, 2, 1)},
      {"/= AColor", c, AColor(1, 0.5f, 0.25f, 2)},
      {"/= float", d, AColor(0.5f, 1, 1.5f, 2)},
      {"+=", sum, AColor(2, 3, 4, 5)},
      {"-=", diff, AColor(0, 1, 2, 3)},
      {"makeZero", zero, AColor(0, 0, 0, 0)},
      {"set Color", setC, AColor(1, 0, 0, 0.5f)},
      {"set four", set4, AColor(0.1f, 0.2f, 0.3f, 0.4f)},
      {"whiteComplement", AColor(0.25f, 1.5f, 0, 0.5f).whiteComplement(), AColor(0.75f, 0, 1, 0.5f)},
      {"whiteComplement alpha 2", AColor(0, 0, 0, 2).whiteComplement(), AColor(1, 1, 1, 0)},
      {"makeWhiteComplement", complement, AColor(0.75f, 0, 1, 0.5f)},
      {"unary -", -AColor(1, 2, 3, 4), AColor(-1, -2, -3, -4)},
      {"* f", AColor(1, 2, 3, 4) * 0.5f, AColor(0.5f, 1, 1.5f, 2)},
      {"from Color", AColor(C(1, 2, 3)), AColor(1, 2, 3, 1)},
      {"from Color and alpha", AColor(C(1, 2, 3), 0.5f), AColor(1, 2, 3, 0.5f)},
  };
  for (const Case& k : cases) {
    // AColor has no equality operator of its own, so colour and alpha are compared separately.
    EXPECT_EQ(k.result.color, k.expected.color) << k.what;
    EXPECT_EQ(k.result.alpha, k.expected.alpha) << k.what;
  }

  AColor byZero = AColor(1, 1, 1, 1);
  byZero /= 0.0f;
  EXPECT_EQ(byZero.alpha, kInf);
  EXPECT_EQ(byZero.color, C(kInf, kInf, kInf));
}

// The text form keeps six significant digits, so 0.33333334 prints as 0.333333 and the exact float
// cannot be recovered from it. The space after the closing bracket of AColor is part of the
// expected text; Color has none.
TEST(Color, TextForms) {
  EXPECT_EQ(NUtils::toString(C(1, 0.5f, 0)), "NUtils::Color(1, 0.5, 0)");
  EXPECT_EQ(NUtils::toString(AColor(1, 0.5f, 0, 1)), "NUtils::AColor(1, 0.5, 0, 1) ");
  EXPECT_EQ(NUtils::toString(C(0.33333334f, 1e-7f, 123456789)), "NUtils::Color(0.333333, 1e-07, 1.23457e+08)");
}

}  // namespace
