// The ray test of a hair segment: a ribbon between two knots that always faces the ray, as wide
// as the hair at each end, and its normals.
#pragma once

#include "sdk/math/vector.h"

namespace NUtils {

// The two ends of a segment at the ray's time: knot positions and the two radius vectors of each.
struct RibbonEnds {
  Vector p0, p1;
  Vector r10, r20;  // the radius vectors at p0
  Vector r11, r21;  // the radius vectors at p1
};

struct RibbonRay {
  double origin[3] = {0, 0, 0};
  double direction[3] = {0, 0, 1};
  // The open interval of accepted distances and the distance of the nearest hit so far.
  double lower = 0.0, upper = 1e18;
  double nearest = 1e18;
};

struct RibbonHit {
  double distance = 0.0;
  // Across the ribbon from -1 to 1, along it from 0 at p0 to 1 at p1.
  float u = 0.0f, v = 0.0f;
  // The side vectors at the two ends (q1 is q0 when the hair has no width at p1).
  Vector q0, q1;
};

// The two corner tests: a static ribbon is two triangles sharing a diagonal, a moving one a
// convex quad.
enum class RibbonShape { Triangles, Quad };

bool intersectRibbon(const RibbonEnds& e, const RibbonRay& ray, RibbonShape shape, RibbonHit& hit);

// The side vectors a hit records, for a ray of this direction.
void ribbonSideVectors(const RibbonEnds& e, const Vector& direction, Vector& q0, Vector& q1);

// The ribbon plane's normal s x (d x s), not normalised.
Vector ribbonGeometricNormal(const RibbonEnds& e, const Vector& direction);

// The shading normal at a hit: the ribbon's facing normal with flat normals, else turned across
// the ribbon as on a cylinder.
Vector ribbonShadingNormal(const RibbonEnds& e, const RibbonHit& hit, const Vector& direction, bool flatNormals);

// Where along the segment a->b the ray comes closest to the segment's axis (0 for parallel lines).
float closestApproach(const Vector& a, const Vector& b, const double origin[3], const Vector& direction);

// The hair coordinate of a hit at v along segment k of a hair of n knots: 0 at the root, 1 at the tip.
float hairCoordinate(int segment, int knots, float v);

}  // namespace NUtils
