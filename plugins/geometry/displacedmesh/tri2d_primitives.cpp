/*
 * Connects the prism walk to the ray server's records. A ray is copied into a Tri2dRay, walked
 * through the prism, and written back only when the walk finds something nearer than the current
 * hit. The moving prism first freezes its surface at the ray's time and then takes the same path.
 */
#include "plugins/geometry/displacedmesh/tri2d_primitives.h"

#include <algorithm>

namespace NUtils {

Tri2dRay tri2dRayOf(const RayQuery& ray, const RayTreePrimitive* self) {
  Tri2dRay r;
  for (int k = 0; k < 3; ++k) {
    r.origin[k] = float(ray.origin[k]);
    r.direction[k] = ray.direction[k];
  }
  r.tmin = ray.segStart;
  r.tmax = ray.segEnd;
  // The walk starts with the nearest known limit.
  r.t = std::min(ray.hit.distance, ray.segEnd);
  // On entry identity is the cell to skip; after a hit recordTri2dHit stores it as the hit's id.
  r.identity = ray.skipIdFor(self);
  return r;
}

void recordTri2dHit(RayQuery& ray, RayTreePrimitive* primitive, const Tri2dRay& walk) {
  ray.hit.distance = walk.t;
  for (int k = 0; k < 3; ++k) ray.hit.weights[k] = walk.w[k];
  ray.hit.primitive = primitive;
  ray.hit.hitId = walk.identity;
}

int StaticDisplacedTri2d::intersect(RayQuery& ray) {
  Tri2dRay r = tri2dRayOf(ray, this);
  // The comparison is strict, so at equal distance the earlier hit stays.
  if (!tri2dCrossPrism(*this, r) || !(r.t < ray.hit.distance)) return 0;
  recordTri2dHit(ray, this, r);
  return 1;
}

int MovingDisplacedTri2d::intersect(RayQuery& ray) {
  // Both ends of the interval count as inside.
  if (ray.time < t0 || ray.time > t1) return 0;
  const Tri2dSurface now = atTime(ray.time);
  Tri2dRay r = tri2dRayOf(ray, this);
  if (!tri2dCrossPrism(now, r) || !(r.t < ray.hit.distance)) return 0;
  recordTri2dHit(ray, this, r);
  return 1;
}

void MovingDisplacedTri2d::splitBBox(int axisCode, float position, MovingBox& left, MovingBox& right) {
  left = MovingBox();
  right = MovingBox();
  // The low two bits give the axis and bit 2 the part: code 6 is the velocity along z. An axis of
  // 3 leaves both boxes empty.
  const int axis = axisCode & 3;
  if (axis > 2) return;
  const bool velocityPart = (axisCode >> 2) & 1;
  // Corners 0 to 2 at the lowest height, 3 to 5 at the highest: base and velocity.
  Vector base[6], velocity[6];
  for (int k = 0; k < 3; ++k) {
    for (int j = 0; j < 2; ++j) {
      const float h = j ? maxHeight : minHeight;
      base[k + 3 * j] = basePosition[k] + baseDirection[k] * h;
      velocity[k + 3 * j] = positionVelocity[k] + directionVelocity[k] * h;
    }
  }
  auto grow = [&](MovingBox& b, const Vector& p, const Vector& v) {
    b.base.grow(&p.x);
    b.velocity.grow(&v.x);
    b.tmin = t0;
    b.tmax = t1;
  };
  float d[6];
  for (int k = 0; k < 6; ++k) {
    // A corner exactly on the plane has d = 0 and goes to both sides.
    d[k] = (&(velocityPart ? velocity[k] : base[k]).x)[axis] - position;
    if (d[k] <= 0.0f) grow(left, base[k], velocity[k]);
    if (d[k] >= 0.0f) grow(right, base[k], velocity[k]);
  }
  forEachEdgeCrossing(d, [&](int a, int b, float f) {
    // Base and velocity are interpolated with the same f, so the pair describes one moving point
    // of the edge.
    const Vector p = base[a] + (base[b] - base[a]) * f;
    const Vector v = velocity[a] + (velocity[b] - velocity[a]) * f;
    grow(left, p, v);
    grow(right, p, v);
  });
  StaticBox& l = velocityPart ? left.velocity : left.base;
  StaticBox& r = velocityPart ? right.velocity : right.base;
  // Sets the shared face exactly on the plane, whatever rounding the crossings had.
  l.pmax[axis] = position;
  r.pmin[axis] = position;
}

}  // namespace NUtils
