// Displacement grids: a triangle cut into n segments per edge with a displaced vertex per grid
// point, which on expansion hands the ray server its n² micro-triangles (static, or moving
// linearly over a time interval) and frees them on collapse.
#pragma once

#include <cstdint>

#include "core/shading/primitives.h"
#include "plugins/geometry/meshbase/leaftriangles.h"

namespace NUtils {

// Grid layout: vertex (r, c), r = 0 .. n, c = 0 .. n - r, at barycentric (1 - (c + r)/n, c/n, r/n),
// index r(2n - r + 3)/2 + c. Micro-triangle m: upright (r, c), r + c <= n - 1, m = rn + c, corners
// (r, c), (r, c + 1), (r + 1, c); inverted (r, c), 1 <= c <= n - r - 1, m = n² + rn + c, corners
// (r + 1, c), (r + 1, c - 1), (r, c).
inline int gridVertexIndex(int n, int r, int c) { return r * (2 * n - r + 3) / 2 + c; }
inline int64_t gridVertexCount(int n) { return int64_t(n + 1) * int64_t(n + 2) / 2; }
// The three vertex indices of micro-triangle m; false for a number the layout does not use.
bool gridTriangleCorners(int n, int m, int corners[3]);
// The (w1, w2) barycentrics of the corners of micro-triangle m.
void gridTriangleParams(int n, int m, float w[3][2]);
// The keep bit of vertex k (a null mask keeps everything).
inline bool gridKeeps(const uint8_t* mask, int k) { return !mask || ((mask[k >> 3] >> (k & 7)) & 1); }

class StaticGrid;
class MovingGrid;

// A ray that leaves a micro-triangle (RayQuery::leaving) never meets it again.
class StaticGridTriangle : public StaticBunchPrimitive, public PooledInBlocks<StaticGridTriangle> {
 public:
  StaticGridTriangle() { skipsSurfaceLeft = 1; }
  int intersect(RayQuery& ray) override;
  int intersectBunch(const RayBunch& rays, HitBunch& hits, const double* intervalA, const double* intervalB,
                     const uint8_t* lanes, int count) override;
  int getTypeCode() override { return 768; }
  void getBBox(StaticBox& box) override;
  void splitBBox(int axisCode, float position, StaticBox& left, StaticBox& right) override;
  // e1 x e2 of its corners, not normalised.
  void getGNormal(Vector& normal) const;
  void corners(Vector p[3]) const;

  StaticGrid* grid = nullptr;
  StaticGridTriangle* next = nullptr;
};

class MovingGridTriangle : public DynamicPrimitive<MovingBox>, public PooledInBlocks<MovingGridTriangle> {
 public:
  MovingGridTriangle() { skipsSurfaceLeft = 1; }
  // Rays of times in [t0, t1); an interval that ends at 1 takes time 1 too.
  int intersect(RayQuery& ray) override;
  int getTypeCode() override { return 770; }
  void getBBox(MovingBox& box) override;
  void splitBBox(int axisCode, float position, MovingBox& left, MovingBox& right) override;
  void getGNormal(Vector& normal, float time) const;
  void corners(Vector p[3], float time) const;

  MovingGrid* grid = nullptr;
  MovingGridTriangle* next = nullptr;
};

// The grid's fields are the derived class's to fill before the first expansion (box, corner
// frame, vertices, n, keep mask); reset() clears them.
class StaticGrid : public DynamicPrimitive<StaticBox> {
 public:
  StaticGrid() { needsPreparation = 1; }
  ~StaticGrid() override { freeChildren(); }
  StaticGrid(const StaticGrid&) = delete;
  StaticGrid& operator=(const StaticGrid&) = delete;

  void reset();
  int getTypeCode() override { return 769; }
  void getBBox(StaticBox& b) override { b = box; }
  void splitBBox(int axisCode, float position, StaticBox& left, StaticBox& right) override;
  // Reserves 2n² ids at the first expansion; creates the kept micro-triangles and inserts them.
  // 16 bytes per micro-triangle.
  int expand(DynamicRaycaster<StaticBox>* registry, int key) override;
  int collapse(DynamicRaycaster<StaticBox>* registry, int key) override;
  // The hit's point in the corner frame's coordinates.
  Vector hitFaceCoords(const RayTreePrimitive* hit, const float weights[3]) const;
  int childCount() const { return count; }

  int idBase = -1;
  TriangleList<StaticGridTriangle> children;
  StaticBox box;
  Vector frame[3] = {Vector(1.0f, 0.0f, 0.0f), Vector(0.0f, 1.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f)};
  const Vector* vertices = nullptr;
  int n = 0;
  const uint8_t* keepMask = nullptr;

 private:
  void freeChildren();
  int count = 0;
};

class MovingGrid : public DynamicPrimitive<MovingBox> {
 public:
  MovingGrid() { needsPreparation = 1; }
  ~MovingGrid() override { freeChildren(); }
  MovingGrid(const MovingGrid&) = delete;
  MovingGrid& operator=(const MovingGrid&) = delete;

  void reset();
  int getTypeCode() override { return 771; }
  void getBBox(MovingBox& b) override { b = box; }
  void splitBBox(int axisCode, float position, MovingBox& left, MovingBox& right) override;
  int expand(DynamicRaycaster<MovingBox>* registry, int key) override;
  int collapse(DynamicRaycaster<MovingBox>* registry, int key) override;
  Vector hitFaceCoords(const RayTreePrimitive* hit, const float weights[3]) const;
  int childCount() const { return count; }

  int idBase = -1;
  TriangleList<MovingGridTriangle> children;
  MovingBox box;
  Vector frame[3] = {Vector(1.0f, 0.0f, 0.0f), Vector(0.0f, 1.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f)};
  // Vertex k at time t: baseVertices[k] + t velocities[k].
  const Vector* baseVertices = nullptr;
  const Vector* velocities = nullptr;
  float t0 = 0.0f, t1 = 1.0f;
  int n = 0;
  const uint8_t* keepMask = nullptr;

 private:
  void freeChildren();
  int count = 0;
};

}  // namespace NUtils
