// Helpers shared by the value-type tests: short constructors and exact printing for failures.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iomanip>
#include <ostream>

#include "sdk/math/color.h"
#include "sdk/math/matrix.h"
#include "sdk/math/transform.h"
#include "sdk/math/vector.h"

namespace NUtils {

// These overloads have to stay in the namespace of the types they print, because googletest finds
// PrintTo by argument-dependent lookup. Nine significant digits tell any two different floats
// apart, so a mismatch in the last bit is visible in the message.
inline void PrintTo(const Vector& v, std::ostream* os) {
  *os << std::setprecision(9) << "(" << v.x << ", " << v.y << ", " << v.z << ")";
}
inline void PrintTo(const Color& c, std::ostream* os) {
  *os << std::setprecision(9) << "rgb(" << c.r << ", " << c.g << ", " << c.b << ")";
}
inline void PrintTo(const AColor& a, std::ostream* os) {
  *os << std::setprecision(9) << "rgba(" << a.color.r << ", " << a.color.g << ", " << a.color.b << ", " << a.alpha
      << ")";
}
inline void PrintTo(const Matrix& m, std::ostream* os) {
  *os << "cols[";
  for (int j = 0; j < 3; j++) PrintTo(m.f[j], os);
  *os << "]";
}
// Relies on the Matrix and Vector overloads declared above.
inline void PrintTo(const Transform& t, std::ostream* os) {
  PrintTo(t.m, os);
  *os << " + ";
  PrintTo(t.offs, os);
}

}  // namespace NUtils

namespace mathtest {

inline NUtils::Vector V(float x, float y, float z) { return NUtils::Vector(x, y, z); }
inline NUtils::Color C(float r, float g, float b) { return NUtils::Color(r, g, b); }
// The arguments are columns, not rows.
inline NUtils::Matrix M(const NUtils::Vector& a, const NUtils::Vector& b, const NUtils::Vector& c) {
  return NUtils::Matrix(a, b, c);
}
inline NUtils::Matrix diag(float a, float b, float c) {
  // Starts out undefined; makeDiagonal zeroes all nine components before it writes the diagonal.
  NUtils::Matrix m;
  m.makeDiagonal(V(a, b, c));
  return m;
}

// The bit pattern separates values that == does not, such as 0 and -0. Copying the bytes avoids
// the undefined behaviour of reading a float through an integer pointer.
inline std::uint32_t bits(float f) {
  std::uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

inline bool allFinite(const NUtils::Matrix& m) {
  for (int j = 0; j < 3; j++)
    for (int i = 0; i < 3; i++)
      if (!std::isfinite(m.f[j][i])) return false;
  return true;
}

// Component-wise closeness, for results the tests only check within rounding.
inline ::testing::AssertionResult near(const NUtils::Matrix& a, const NUtils::Matrix& b, float tol) {
  // The test is written as !(difference <= tol) so that a NaN difference counts as a failure;
  // difference > tol would let it pass. Only the first mismatch in column order is reported.
  for (int j = 0; j < 3; j++)
    for (int i = 0; i < 3; i++)
      if (!(std::fabs(a.f[j][i] - b.f[j][i]) <= tol))
        return ::testing::AssertionFailure() << "element row " << i << " col " << j << ": " << a.f[j][i]
                                             << " vs " << b.f[j][i];
  return ::testing::AssertionSuccess();
}

}  // namespace mathtest
