// What the wrapper's tests compare colours with.
#pragma once

#include <gtest/gtest.h>

#include "sdk/math/color.h"

namespace nyra_MtlWrapperTest {

inline void expectColor(const NUtils::Color& got, const NUtils::Color& want, float eps = 1e-5f) {
  EXPECT_NEAR(got.r, want.r, eps);
  EXPECT_NEAR(got.g, want.g, eps);
  EXPECT_NEAR(got.b, want.b, eps);
}

inline NUtils::Color grey(float v) { return NUtils::Color(v, v, v); }

}  // namespace nyra_MtlWrapperTest
