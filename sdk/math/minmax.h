// std::max and std::min of two floats without jumps.
//
// GCC compiles the float compares of std::max, std::min and clamping chains to compare-and-jump
// pairs. maxss and minss answer exactly what the standard forms answer for every pair of values,
// NaN and signed zeros included (each gives its second operand unless the first wins its strict
// compare), in one instruction: floatMax(a, b) is std::max(a, b), (a < b) ? b : a, and
// floatMin(a, b) is std::min(a, b), (b < a) ? b : a. So floatMax(0.0f, x) takes a NaN x to 0 and
// -0 to +0, as std::max(0.0f, x) does.
#pragma once

#include <algorithm>

#include "sdk/math/color.h"

namespace NUtils {

inline float floatMax(float a, float b) {
#if defined(__SSE2__)
  asm("maxss %1, %0" : "+x"(b) : "x"(a));  // b = b > a ? b : a
  return b;
#else
  return std::max(a, b);
#endif
}

inline float floatMin(float a, float b) {
#if defined(__SSE2__)
  asm("minss %1, %0" : "+x"(b) : "x"(a));  // b = b < a ? b : a
  return b;
#else
  return std::min(a, b);
#endif
}

// 1 - c per channel, raised to +0 where below it and where it is NaN: std::max(0.0f, 1.0f - c).
inline Color oneMinusClamped(const Color& c) {
  return Color(floatMax(0.0f, 1.0f - c.r), floatMax(0.0f, 1.0f - c.g), floatMax(0.0f, 1.0f - c.b));
}

}  // namespace NUtils
