// The jump-free float max and min against std::max and std::min, bit for bit.
#include "sdk/math/minmax.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace NUtils {
namespace {

uint32_t bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

// Every ordered pair of the edge values: both NaNs, both zeros, both infinities, subnormals,
// exactly 0 and 1 and their neighbours. A swapped operand order answers NaN for a NaN second
// operand (std answers the first) or the other zero for two zeros.
TEST(FloatMinMax, AnswerAsTheStandardFormsForEveryPair) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const float den = std::numeric_limits<float>::denorm_min();
  const float values[] = {nan,  -nan,  -0.0f, 0.0f, den,  -den,  1.0f, std::nextafter(1.0f, 2.0f),
                          std::nextafter(1.0f, 0.0f), 0.5f, -1.0f, 2.0f, inf, -inf, 1e-38f};
  for (const float a : values)
    for (const float b : values) {
      EXPECT_EQ(bits(floatMax(a, b)), bits(std::max(a, b))) << a << " " << b;
      EXPECT_EQ(bits(floatMin(a, b)), bits(std::min(a, b))) << a << " " << b;
    }
}

// A transparency's complement as std::max(0.0f, 1.0f - x) gives it: +0 for a NaN and for 1.
TEST(FloatMinMax, OneMinusClampedIsTheStandardFormPerChannel) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const float values[] = {nan, -nan, -0.0f, 0.0f, 1e-45f, -1e-45f, 0.25f, 1.0f, 1.0f + 1e-7f, 2.0f, -1.0f, inf, -inf};
  for (const float x : values) {
    const Color c = oneMinusClamped(Color(x, 0.5f, -x));
    EXPECT_EQ(bits(c.r), bits(std::max(0.0f, 1.0f - x))) << x;
    EXPECT_EQ(bits(c.g), bits(0.5f)) << x;
    EXPECT_EQ(bits(c.b), bits(std::max(0.0f, 1.0f + x))) << x;
  }
}

}  // namespace
}  // namespace NUtils
