// The direction mappings of the environment uvw generator: a direction to (u, 1 - v, 0) by
// mapping type, in single precision with the arc tangent (and the shrink wrap's sine and cosine)
// taken in double.
#pragma once

#include "sdk/math/vector.h"

namespace nyra_UVWGenEnvironment {
using NUtils::Vector;

enum MappingType {
  mappingAngular = 0,
  mappingCubic,
  mappingSpherical,
  mappingMirrorBall,
  mappingScreen,
  mappingMaxSpherical,
  mappingSphericalNyra,
  mappingMaxCylindrical,
  mappingMaxShrinkWrap,
  mappingCount
};

// The scene's names of the mapping types, by type.
extern const char* const mappingNames[mappingCount];

// The index of a name (exact, case-sensitive), -1 for null or an unknown name.
int findMappingType(const char* name);

// The uvw of a direction; (0, 1, 0) for "screen" and unknown types.
Vector directionToUVW(Vector d, int type);

}  // namespace nyra_UVWGenEnvironment
