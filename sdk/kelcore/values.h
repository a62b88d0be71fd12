// Exact comparisons of the value types that the value-type library leaves out, and pi.
#pragma once

#include "sdk/math/color.h"
#include "sdk/math/vector.h"

namespace NUtils {

// Exact comparison of the three colour components and the alpha; a NaN never compares equal.
// (Vectors compare with the value types' own operators.)
inline bool operator==(const AColor& a, const AColor& b) { return a.color == b.color && a.alpha == b.alpha; }
inline bool operator!=(const AColor& a, const AColor& b) { return !(a == b); }

}  // namespace NUtils

namespace KelNyraCore {

// Pi as a 32-bit float (3.1415927).
constexpr float getPi() { return 3.1415927f; }

}  // namespace KelNyraCore
