// The leaf triangles that faces tessellated on demand hand to the dynamic trees, one primitive per
// sub-triangle, and the thread-safe block pool they come from. A triangle fills no intersection
// record: its owner (the face that made it) does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include "core/shading/raybunch.h"
#include "sdk/math/vector.h"
#include "sdk/utils/sync.h"

namespace NUtils {

// Fixed-size slots in 65536-byte blocks. Each slot starts with the address of its block, so that
// an object is released from its address alone; a block is freed with its last object.
class BlockPool {
 public:
  static constexpr size_t kBlockBytes = 65536;

  explicit BlockPool(size_t objectSize, bool threadSafe = true);
  ~BlockPool();
  BlockPool(const BlockPool&) = delete;
  BlockPool& operator=(const BlockPool&) = delete;

  void* allocate();
  static void release(void* object);

  size_t slotSize() const { return m_slotSize; }
  int capacity() const;
  int blockCount();

 private:
  struct Block;
  void unlink(Block* block, bool fromFree);

  size_t m_slotSize;
  Block* m_blocks = nullptr;
  Block* m_freeBlocks = nullptr;
  bool m_threadSafe;
  CriticalSection m_lock;
};

// Class allocation from one pool per class, sized for the class.
template <class T>
class PooledInBlocks {
 public:
  static BlockPool& pool() {
    static BlockPool blocks(sizeof(T));
    return blocks;
  }
  static void* operator new(size_t size) {
    if (size > sizeof(T)) throw std::bad_alloc();
    return pool().allocate();
  }
  static void operator delete(void* object) { BlockPool::release(object); }
};

// A face's list of the triangles it made.
template <class T>
struct TriangleList {
  T* head = nullptr;
  T* last = nullptr;
};

// A ray that leaves a leaf triangle (RayQuery::leaving) never meets it again.
class StaticTriangle : public StaticBunchPrimitive, public PooledInBlocks<StaticTriangle> {
 public:
  StaticTriangle() { skipsSurfaceLeft = 1; }
  // The geometric normal e1 x e2 in the triangle's winding, not normalised.
  virtual void getGNormal(Vector& normal, const RayQuery& ray);
  virtual void getGNormalBunch(Vector& normal, const RayBunch& rays, const HitBunch& hits, uint8_t lane);

  int intersect(RayQuery& ray) override;
  int intersectBunch(const RayBunch& rays, HitBunch& hits, const double* intervalA, const double* intervalB,
                     const uint8_t* lanes, int count) override;
  int getTypeCode() override { return 768; }
  void getBBox(StaticBox& box) override;
  virtual int isSplittable() { return 1; }
  void splitBBox(int axisCode, float position, StaticBox& left, StaticBox& right) override;

  Vector p[3];
  StaticTriangle* next;
};

class MovingTriangle : public DynamicPrimitive<MovingBox>, public PooledInBlocks<MovingTriangle> {
 public:
  MovingTriangle() { skipsSurfaceLeft = 1; }
  // Fills the triangle moving from the start corners at t0 to the end corners at t1.
  void set(const Vector start[3], const Vector end[3], float t0, float t1);
  Vector cornerAt(int i, float time) const;

  virtual void getGNormal(Vector& normal, const RayQuery& ray);
  virtual void getGNormalBunch(Vector& normal, const RayBunch& rays, const HitBunch& hits, uint8_t lane);

  // Hits rays of times in [t0, t1].
  int intersect(RayQuery& ray) override;
  int getTypeCode() override { return 1280; }
  void getBBox(MovingBox& box) override;
  virtual int isSplittable() { return 1; }
  void splitBBox(int axisCode, float position, MovingBox& left, MovingBox& right) override;

  float t0, t1;
  Vector base[3];
  Vector velocity[3];
  MovingTriangle* next;
};

// A ray's hit of a triangle: distance and the weights u, v of corners 1 and 2.
struct TriangleHit {
  double t, u, v;
};
// The hit strictly inside (a, b) and nearer than best of the ray (o, d) with the triangle of the
// corners p (nine values, corner by corner), both sides, in double. Watertight: each edge's side
// is the sign of d . (P x Q) over its corners less the origin, and the triangle across the edge
// takes it the other way round, Q x P, the exact negation; so a ray through a shared edge is
// inside one of its two triangles (both when it passes on the edge), never beside both (weights
// taken from each triangle's own corner 0 let rays through the edge pass between them).
inline bool hitTriangleCorners(const double p[9], const double o[3], const double d[3], double a, double b,
                               double best, TriangleHit& hit) {
  const double e1[3] = {p[3] - p[0], p[4] - p[1], p[5] - p[2]};
  const double e2[3] = {p[6] - p[0], p[7] - p[1], p[8] - p[2]};
  const double n[3] = {e1[1] * e2[2] - e2[1] * e1[2], e1[2] * e2[0] - e2[2] * e1[0], e1[0] * e2[1] - e2[0] * e1[1]};
  const double den = d[0] * n[0] + d[1] * n[1] + d[2] * n[2];
  if (den == 0.0) return false;
  const double A[3] = {p[0] - o[0], p[1] - o[1], p[2] - o[2]};
  const double t = (n[0] * A[0] + n[1] * A[1] + n[2] * A[2]) / den;
  if ((t - a) * (t - b) >= 0.0 || !(t < best)) return false;
  const double B[3] = {p[3] - o[0], p[4] - o[1], p[5] - o[2]};
  const double C[3] = {p[6] - o[0], p[7] - o[1], p[8] - o[2]};
  // d . (P x Q).
  auto side = [d](const double* P, const double* Q) {
    return d[0] * (P[1] * Q[2] - P[2] * Q[1]) + d[1] * (P[2] * Q[0] - P[0] * Q[2]) + d[2] * (P[0] * Q[1] - P[1] * Q[0]);
  };
  const double w0 = side(B, C), w1 = side(C, A), w2 = side(A, B);
  if ((w0 < 0.0 || w1 < 0.0 || w2 < 0.0) && (w0 > 0.0 || w1 > 0.0 || w2 > 0.0)) return false;
  const double det = w0 + w1 + w2;
  if (det == 0.0) return false;
  const double inv = 1.0 / det;
  hit = {t, w1 * inv, w2 * inv};
  return true;
}
// The same over the float corners of a triangle.
inline bool hitTriangle(const Vector& p0, const Vector& p1, const Vector& p2, const double o[3], const double d[3],
                        double a, double b, double best, TriangleHit& hit) {
  const double c[9] = {p0.x, p0.y, p0.z, p1.x, p1.y, p1.z, p2.x, p2.y, p2.z};
  return hitTriangleCorners(c, o, d, a, b, best, hit);
}
// Writes the hit into the ray's record or a bunch lane: distance, weights (1 - u - v, u, v), the
// primitive and its id.
void recordTriangleHit(RayQuery& ray, RayTreePrimitive* primitive, int id, const TriangleHit& h);
void recordTriangleHit(HitBunch& hits, int lane, RayTreePrimitive* primitive, int id, const TriangleHit& h);
// The bunch form: each listed lane whose skip id is not id, strictly inside (intervalA[lane],
// intervalB[lane]) and nearer than the lane's hit; 1 when any lane was hit.
int hitTriangleBunch(const Vector p[3], RayTreePrimitive* primitive, int id, const RayBunch& rays, HitBunch& hits,
                     const double* intervalA, const double* intervalB, const uint8_t* lanes, int count);
// The boxes of the parts of a triangle on either side of a split plane (moving: of its base or
// velocity corners by the split code), each cut at the plane.
void splitTriangleBox(const Vector p[3], int axisCode, float position, StaticBox& left, StaticBox& right);
void splitMovingTriangleBox(const Vector base[3], const Vector velocity[3], float t0, float t1, int axisCode,
                            float position, MovingBox& left, MovingBox& right);

// Takes a triangle from its pool and pushes it at the head of the list; its corners are the
// caller's to fill.
StaticTriangle* newStaticTriangle(TriangleList<StaticTriangle>& list, RayTreePrimitive* owner, int renderId);
MovingTriangle* newMovingTriangle(TriangleList<MovingTriangle>& list, RayTreePrimitive* owner, int renderId);

}  // namespace NUtils
