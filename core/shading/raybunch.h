// Bunches of up to 64 rays stored field by field, the hits they collect, and the base of
// primitives that intersect a whole bunch at once. Lane r of a field is element r of its array.
#pragma once

#include <cstdint>

#include "core/shading/primitives.h"

namespace NUtils {

constexpr int kBunchLanes = 64;

struct RayBunch {
  float originX[kBunchLanes];
  float originY[kBunchLanes];
  float originZ[kBunchLanes];
  float directionX[kBunchLanes];
  float directionY[kBunchLanes];
  float directionZ[kBunchLanes];
  float time[kBunchLanes];
  // A primitive whose id equals a lane's is never reported for that lane.
  int skipId[kBunchLanes];
  int key = 0;
};

struct HitBunch {
  uint8_t hit[kBunchLanes];
  double distance[kBunchLanes];
  RayTreePrimitive* primitive[kBunchLanes];
  int hitId[kBunchLanes];
  // The weights of the hit primitive's corners 0, 1 and 2.
  float weight0[kBunchLanes];
  float weight1[kBunchLanes];
  float weight2[kBunchLanes];
};

// A dynamic-tree primitive with a static box that also intersects bunches: for each of the count
// lanes listed, a hit strictly inside (intervalA[lane], intervalB[lane]) and nearer than the lane's
// hit distance is written to the lane. Answers 1 when any lane got a hit.
class StaticBunchPrimitive : public DynamicPrimitive<StaticBox> {
 public:
  virtual int intersectBunch(const RayBunch& rays, HitBunch& hits, const double* intervalA, const double* intervalB,
                             const uint8_t* lanes, int count) = 0;
};

}  // namespace NUtils
