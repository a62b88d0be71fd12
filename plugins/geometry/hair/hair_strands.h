// Hair strands and their segment lines: a strand is one hair (knots with two radius vectors each)
// that expands into one segment line per pair of neighbouring knots; rays hit the segments as
// ribbons facing them. Both come static or moving (knot data as values at normalised time 0 plus
// rates) and from one pool per class.
#pragma once

#include "core/shading/raybunch.h"
#include "plugins/geometry/hair/hair_ribbon.h"
#include "plugins/geometry/meshbase/leaftriangles.h"

namespace NUtils {

// What a strand learns from its creator.
class HairGeneratorBase {
 public:
  virtual ~HairGeneratorBase() = default;
  virtual int getNumSides() = 0;
  // The knot count of the strand with this render id.
  virtual int getNumKnots(int strandId) = 0;
  virtual int getNumKnots() = 0;
  virtual void getSideTables(const float*& cosTable, const float*& sinTable) = 0;
  virtual int getFlatNormals() = 0;
};

// The knot data of a strand: positions and radius vectors, and for moving strands their rates
// and the interval [t0, t1] (the value at time t is value + rate * t).
struct HairKnots {
  const Vector* p = nullptr;
  const Vector* r1 = nullptr;
  const Vector* r2 = nullptr;
  const Vector* pRate = nullptr;
  const Vector* r1Rate = nullptr;
  const Vector* r2Rate = nullptr;
  float t0 = 0.0f, t1 = 0.0f;

  // The ends of segment k at time t (rates ignored for static strands).
  RibbonEnds segmentAt(int k, float t) const;
};

class StaticHairSegmentLine;
class MovingHairSegmentLine;

template <class Box, class Segment>
class HairStrand : public DynamicPrimitive<Box> {
 public:
  // Expanded when a ray first reaches its box.
  HairStrand() { this->needsPreparation = 1; }
  ~HairStrand() override;
  int expand(DynamicRaycaster<Box>* registry, int thread) override;
  int collapse(DynamicRaycaster<Box>* registry, int thread) override;
  void getBBox(Box& box) override;
  void splitBBox(int axisCode, float position, Box& left, Box& right) override;
  int isExpandable() override { return 1; }
  int knotCount() const { return generator ? generator->getNumKnots(this->id) : 0; }

  HairGeneratorBase* generator = nullptr;
  HairKnots knots;
  int segmentBase = -1;
  Segment* segments = nullptr;
  HairStrand* next = nullptr;
};

class StaticHairStrand : public HairStrand<StaticBox, StaticHairSegmentLine>,
                         public PooledInBlocks<StaticHairStrand> {};
class MovingHairStrand : public HairStrand<MovingBox, MovingHairSegmentLine>,
                         public PooledInBlocks<MovingHairStrand> {};

// What both segment forms share: the ends at a time, normals and the hair coordinate of a hit.
template <class Strand>
struct HairSegmentBase {
  Strand* strand = nullptr;
  int segmentIndex(int id) const { return id - strand->segmentBase; }
  RibbonEnds endsAt(int id, float time) const { return strand->knots.segmentAt(segmentIndex(id), time); }
  // 0 at the root of the hair, 1 at its tip, from the hit's position v along this segment.
  float hairCoordinateAt(int id, float v) const { return hairCoordinate(segmentIndex(id), strand->knotCount(), v); }
};

class StaticHairSegmentLine : public StaticBunchPrimitive,
                              public HairSegmentBase<StaticHairStrand>,
                              public PooledInBlocks<StaticHairSegmentLine> {
 public:
  StaticHairSegmentLine() { this->skipsSurfaceLeft = 1; }
  int intersect(RayQuery& ray) override;
  int intersectBunch(const RayBunch& rays, HitBunch& hits, const double* intervalA, const double* intervalB,
                     const uint8_t* lanes, int count) override;
  int getTypeCode() override { return 2336; }
  void getBBox(StaticBox& box) override;
  void splitBBox(int axisCode, float position, StaticBox& left, StaticBox& right) override;
  // Normals of a hit this segment recorded in the ray.
  Vector geometricNormal(const RayQuery& ray) const;
  Vector shadingNormal(const RayQuery& ray) const;

  StaticHairSegmentLine* next = nullptr;
};

class MovingHairSegmentLine : public DynamicPrimitive<MovingBox>,
                              public HairSegmentBase<MovingHairStrand>,
                              public PooledInBlocks<MovingHairSegmentLine> {
 public:
  MovingHairSegmentLine() { this->skipsSurfaceLeft = 1; }
  // Rays of times in [t0, t1].
  int intersect(RayQuery& ray) override;
  int getTypeCode() override { return 4128; }
  void getBBox(MovingBox& box) override;
  void splitBBox(int axisCode, float position, MovingBox& left, MovingBox& right) override;
  Vector geometricNormal(const RayQuery& ray) const;
  Vector shadingNormal(const RayQuery& ray) const;

  MovingHairSegmentLine* next = nullptr;
};

}  // namespace NUtils
