// The leaf primitives of point and streak particles: a disk facing the camera and a streak, a thin
// ribbon along the particle's tail, each static or moving between two keys. Leaves come from one
// thread-safe pool per class; their owner (the top primitive that made them) fills the
// intersection record of their hits.
#pragma once

#include "core/shading/primitives.h"
#include "plugins/geometry/meshbase/leaftriangles.h"

namespace NUtils {

class NyraContext;

// v / |v|, or v itself when its length is below 1e-6.
Vector normalizeParticleVector(const Vector& v);

class StaticDisk : public DynamicPrimitive<StaticBox>, public PooledInBlocks<StaticDisk> {
 public:
  void setup(const Vector& center, const Vector& normal, float radius);
  int intersect(RayQuery& ray) override;
  int getTypeCode() override { return 0x701; }
  void getBBox(StaticBox& box) override;
  void splitBBox(int axisCode, float position, StaticBox& left, StaticBox& right) override;
  Vector getGNormal(const RayQuery&) const { return normal; }
  Vector getGNormalAt(const NyraContext&) const { return normal; }

  Vector center{0.0f, 0.0f, 0.0f};
  Vector normal{0.0f, 0.0f, 0.0f};
  float d = 0.0f;
  float radius2 = 0.0f;
  StaticDisk* next = nullptr;
};

class MovingDisk : public DynamicPrimitive<MovingBox>, public PooledInBlocks<MovingDisk> {
 public:
  void setup(const Vector& c0, const Vector& c1, const Vector& n0, const Vector& n1, float r0, float r1, float t0,
             float t1);
  // Rays of times in [t0, t1].
  int intersect(RayQuery& ray) override;
  int getTypeCode() override { return 0x801; }
  void getBBox(MovingBox& box) override;
  void splitBBox(int axisCode, float position, MovingBox& left, MovingBox& right) override;
  Vector getGNormal(const RayQuery& ray) const { return normalAt(ray.time); }
  Vector getGNormalAt(const NyraContext& rc) const;
  Vector normalAt(float time) const;

  float t0 = 0.0f, t1 = 0.0f;
  Vector c0{0.0f, 0.0f, 0.0f}, c1{0.0f, 0.0f, 0.0f};
  Vector n0{0.0f, 0.0f, 0.0f}, n1{0.0f, 0.0f, 0.0f};
  float r0 = 0.0f, r1 = 0.0f;
  MovingDisk* next = nullptr;
};

// One key of a streak: origin P, side axis S and length axis U in its plane, normal N, length L
// and half-width w. A key whose tail direction has no length has a zero normal: it is never hit.
struct StreakKey {
  // The ribbon through P along the tail direction, turned to face the direction to the camera as
  // far as it can.
  void setup(const Vector& origin, const Vector& tail, float length, const Vector& toCamera, float halfWidth);
  void corners(Vector out[4]) const;

  Vector side{0.0f, 0.0f, 0.0f};
  Vector along{0.0f, 0.0f, 0.0f};
  Vector origin{0.0f, 0.0f, 0.0f};
  Vector normal{0.0f, 0.0f, 0.0f};
  float length = 0.0f;
  float halfWidth = 0.0f;
};

class StaticStreak : public DynamicPrimitive<StaticBox>, public PooledInBlocks<StaticStreak> {
 public:
  void setup(const Vector& origin, const Vector& tail, float length, const Vector& toCamera, float halfWidth);
  // Hits report their position along the tail in the hit's param: 0 at the particle, 1 at the end.
  int intersect(RayQuery& ray) override;
  int getTypeCode() override { return 0x702; }
  void getBBox(StaticBox& box) override;
  void splitBBox(int axisCode, float position, StaticBox& left, StaticBox& right) override;
  Vector getGNormal(const RayQuery&) const { return key.normal; }
  Vector getGNormalAt(const NyraContext&) const { return key.normal; }

  StreakKey key;
  float d = 0.0f;
  StaticStreak* next = nullptr;
};

class MovingStreak : public DynamicPrimitive<MovingBox>, public PooledInBlocks<MovingStreak> {
 public:
  void setup(const StreakKey& first, const StreakKey& second, float t0, float t1);
  int intersect(RayQuery& ray) override;
  int getTypeCode() override { return 0x802; }
  void getBBox(MovingBox& box) override;
  void splitBBox(int axisCode, float position, MovingBox& left, MovingBox& right) override;
  Vector getGNormal(const RayQuery& ray) const { return normalAt(ray.time); }
  Vector getGNormalAt(const NyraContext& rc) const;
  Vector normalAt(float time) const;

  float t0 = 0.0f, t1 = 0.0f;
  StreakKey keys[2];
  MovingStreak* next = nullptr;
};

}  // namespace NUtils
