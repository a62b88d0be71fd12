// Bunches of up to 64 rays stored field by field, the hits they collect, and the base of
// primitives that intersect a whole bunch at once. Lane r of a field is element r of its array.
#pragma once

#include <cmath>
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
  // Lanes 0 .. count - 1 are in use; with sharedOrigin set they all start at lane 0's origin.
  int count = kBunchLanes;
  uint8_t sharedOrigin = 0;
  // 1 / direction per axis and the sign bytes (1 where the direction is negative), as
  // prepareBunchLanes sets them.
  double invDirectionX[kBunchLanes];
  double invDirectionY[kBunchLanes];
  double invDirectionZ[kBunchLanes];
  uint8_t signX[kBunchLanes];
  uint8_t signY[kBunchLanes];
  uint8_t signZ[kBunchLanes];
  // The interval each lane searches.
  double segStart[kBunchLanes];
  double segEnd[kBunchLanes];
};

// Sets the inverse directions (clamped to [-1e18, 1e18]) and sign bytes of the lanes in use.
inline void prepareBunchLanes(RayBunch& rays) {
  auto inverse = [](float d) {
    const double inv = 1.0 / double(d);
    return inv < -1e18 ? -1e18 : (inv > 1e18 ? 1e18 : inv);
  };
  for (int r = 0; r < rays.count && r < kBunchLanes; ++r) {
    rays.invDirectionX[r] = inverse(rays.directionX[r]);
    rays.invDirectionY[r] = inverse(rays.directionY[r]);
    rays.invDirectionZ[r] = inverse(rays.directionZ[r]);
    rays.signX[r] = rays.directionX[r] < 0 || (rays.directionX[r] == 0 && std::signbit(rays.directionX[r]));
    rays.signY[r] = rays.directionY[r] < 0 || (rays.directionY[r] == 0 && std::signbit(rays.directionY[r]));
    rays.signZ[r] = rays.directionZ[r] < 0 || (rays.directionZ[r] == 0 && std::signbit(rays.directionZ[r]));
  }
}

// Lane r's origin (lane 0's when the bunch shares its origin) and direction, into the caller's
// arrays of three.
template <class Origin, class Direction>
inline void bunchLaneRay(const RayBunch& rays, int r, Origin origin[3], Direction direction[3]) {
  const int o = rays.sharedOrigin ? 0 : r;
  origin[0] = Origin(rays.originX[o]);
  origin[1] = Origin(rays.originY[o]);
  origin[2] = Origin(rays.originZ[o]);
  direction[0] = Direction(rays.directionX[r]);
  direction[1] = Direction(rays.directionY[r]);
  direction[2] = Direction(rays.directionZ[r]);
}

struct HitBunch {
  uint8_t hit[kBunchLanes];
  double distance[kBunchLanes];
  RayTreePrimitive* primitive[kBunchLanes];
  int hitId[kBunchLanes];
  // The weights of the hit primitive's corners 0, 1 and 2.
  float weight0[kBunchLanes];
  float weight1[kBunchLanes];
  float weight2[kBunchLanes];
  // The face index of a lane's hit, for geometry with faces.
  int faceIndex[kBunchLanes];
  // Set by bundle walks on entry and cleared when any lane hits.
  uint8_t allMissed = 0;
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
