// The leaves of the 2D path: one prism per face over the frame's sample map, static or moving
// over a motion interval. They are hit through the prism walk; everything else a hit needs goes
// to their owner, the displaced-mesh primitive. A ray that leaves a cell of a prism (RayQuery::
// leaving) never meets that cell of it again.
#pragma once

#include "core/shading/primitives.h"
#include "plugins/geometry/displacedmesh/displaced_tri2d.h"

namespace NUtils {

class StaticDisplacedTri2d : public DynamicPrimitive<StaticBox>, public Tri2dSurface {
 public:
  StaticDisplacedTri2d() { skipsSurfaceLeft = 1; }
  // Hits inside the ray's interval before its current hit; the hit's id is its cell's.
  int intersect(RayQuery& ray) override;
  void getBBox(StaticBox& box) override { tri2dBox(*this, box); }
  void splitBBox(int axisCode, float position, StaticBox& left, StaticBox& right) override {
    tri2dSplit(*this, axisCode & 3, position, left, right);
  }
};

class MovingDisplacedTri2d : public DynamicPrimitive<MovingBox>, public MovingTri2dSurface {
 public:
  MovingDisplacedTri2d() { skipsSurfaceLeft = 1; }
  // Rays of times in [t0, t1], walked through the prism where it is at the ray's time.
  int intersect(RayQuery& ray) override;
  void getBBox(MovingBox& box) override { this->box(box); }
  // Code c splits the base (c / 4 = 0) or the velocity (1) part along axis c mod 4; the corners
  // and the edge crossings of each side grow both parts of its box.
  void splitBBox(int axisCode, float position, MovingBox& left, MovingBox& right) override;
};

// Writes a walk's hit into the ray record.
void recordTri2dHit(RayQuery& ray, RayTreePrimitive* primitive, const Tri2dRay& walk);
// The walk's ray of a ray record: its origin, direction and interval, the best hit before its
// current one, and the cell it leaves (of self's, the one a ray leaving self starts at).
Tri2dRay tri2dRayOf(const RayQuery& ray, const RayTreePrimitive* self);

}  // namespace NUtils
