// The projections of the projection generator: uvw and its derivatives by the local point.
#pragma once

#include "sdk/math/matrix.h"
#include "sdk/math/transform.h"
#include "sdk/math/vector.h"

namespace nyra_UVWGenProjection {
using namespace NUtils;

struct Projection {
  Vector uvw{0.0f, 0.0f, 0.0f};
  // d(u, v, w)/dp: row i the derivatives of component i by x, y and z.
  Matrix jacobian{0};
};

// Type 1 planar, 2 spherical, 3 cylindrical, 4 ball, 5 cubic and 6 triplanar (the plane picked by
// the normal m in local space) of the local point p; every other type is the zero projection.
// Where a formula has no value (the origin, the poles and axes of the angular types, a cube face
// through a zero coordinate) the coordinates it cannot tell are 0.5 and their derivatives 0.
Projection project(int type, const Vector& p, const Vector& m, float uAngle, float vAngle);

// The perspective derivatives: the columns dPdx, -dPdy and the unit ray direction inverted (the
// zero matrix when they are singular), scaled per row by su, sv and the hit distance h.
Matrix screenJacobian(const Vector& dPdx, const Vector& dPdy, const Vector& dir, float su, float sv, float h);

}  // namespace nyra_UVWGenProjection
