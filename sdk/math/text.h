// Text forms of the value types, each component written as a standard stream writes a float by
// default (six significant digits), independent of the process locale.
#pragma once

#include <string>

#include "sdk/math/color.h"
#include "sdk/math/matrix.h"
#include "sdk/math/transform.h"
#include "sdk/math/vector.h"

namespace NUtils {

// "NUtils::Vector(1, 2, 3) ", with a trailing blank.
std::string toString(const Vector& v);
// "NUtils::Color(1, 0.5, 0)".
std::string toString(const Color& c);
// "NUtils::AColor(1, 0.5, 0, 1) ", with a trailing blank.
std::string toString(const AColor& a);
// "NUtils::Matrix([ 1, 0, 0 ], [ 0, 1, 0 ], [ 0, 0, 1 ] )", one bracket group per column.
std::string toString(const Matrix& m);
// "NUtils::Transform( NUtils::Matrix([ ... ] ), NUtils::Vector( [ 0, 0, 0 ] ) ) ", with a trailing blank.
std::string toString(const Transform& t);

}  // namespace NUtils
