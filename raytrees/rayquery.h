// The ray and intersection record every ray tree reads and writes.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace NUtils {

class RayTreePrimitive;

struct HitRecord {
  double distance = 1e18f;
  RayTreePrimitive* primitive = nullptr;
  // Barycentric weights of the first, the third and the second vertex.
  float weights[3] = {0, 0, 0};
  // Node visits of the motion-blur query.
  int visits = 0;
  // Three doubles that belong to the hit; copied by value when the hit is saved or restored.
  double* data = nullptr;
  // Face index written by mesh trees.
  int faceIndex = 0;
  int hitId = 0;
  // Where on its primitive the hit lies, for primitives that report one (a streak: 0 at the
  // particle, 1 at the end of its tail).
  float param = 0.0f;
};

// A saved hit with the values behind its data pointer.
struct SavedHit {
  HitRecord hit;
  double data[3] = {0, 0, 0};
};

struct RayQuery {
  double origin[3] = {0, 0, 0};
  float direction[3] = {0, 0, 1};
  // Prepared by the caller: 1 / direction and 1 where the direction is negative.
  double invDirection[3] = {0, 0, 1};
  int dirSign[3] = {0, 0, 0};
  // The interval a query currently searches.
  double segStart = 0;
  double segEnd = 0;
  float time = 0;
  // Smallest accepted hit distance.
  double rayStart = 0;
  double maxDistance = 1e18f;
  HitRecord hit;
  // A primitive whose id equals this is never reported.
  int skipId = -1;
  // The surface the ray leaves: the primitive of the hit it starts at (null: none) and that hit's
  // id. A server whose triangles are its own records (the core's) never reports such a triangle,
  // nor does a primitive that marks itself so (RayTreePrimitive::skipsSurfaceLeft) report that
  // face of its own: a plane is not met again by a ray leaving it.
  const RayTreePrimitive* leaving = nullptr;
  int leavingId = 0;
  // The unit geometric normal of the surface left, either way (zero: not known).
  float leavingNormal[3] = {0.0f, 0.0f, 0.0f};
  // A ray that continues past a surface it met (`leaving`, from an origin off it): the distance of
  // that hit, negative for other rays. The surface passed is not met again at or before it; every
  // other surface at that distance is.
  double passedAt = -1.0;
  int depth = 0;
  int rayNumber = 0;
  int threadIndex = 0;
  // The ray level and the path of the shading context that cast the ray (0 for other rays).
  int rayLevel = 0;
  int pathId = 0;
  // The stamp the casting context's hit takes (0 for other rays): with the ray level, the key of
  // per-thread caches that geometry fills while it fills the hit's record.
  int hitStamp = 0;
  void* pendingObject = nullptr;
  // The shading context (NUtils::NyraContext) that cast the ray; null for other rays. Primitives
  // that answer rays by their kind read it (the dome light's).
  const void* context = nullptr;
  // Low two bits: 1 reports only faces whose normal points against the ray, 2 only along it.
  uint8_t cullFlags = 0;

  // Every member has its default above; a constructor of its own keeps the compiler from clearing
  // the whole record with a string store before setting those defaults, on every traced ray.
  RayQuery() noexcept {}

  // Hit distance 1e18 (in single precision), no primitive, zero weights and visit word, id 0.
  void resetHit() {
    hit.distance = double(1e18f);
    hit.primitive = nullptr;
    hit.weights[0] = hit.weights[1] = hit.weights[2] = 0;
    hit.visits = 0;
    hit.hitId = 0;
    hit.param = 0.0f;
  }
  void saveHit(SavedHit& out) const {
    out.hit = hit;
    if (hit.data) {
      for (int k = 0; k < 3; ++k) out.data[k] = hit.data[k];
    }
  }
  void restoreHit(const SavedHit& in) {
    double* data = hit.data;
    hit = in.hit;
    hit.data = data;
    if (data) {
      for (int k = 0; k < 3; ++k) data[k] = in.data[k];
    }
  }

  // The rounding of a ray's origin: kOriginRounding of its largest coordinate, at least 1. A ray from
  // 0 that leaves no surface meets nothing nearer; a ray searched again from there is still the ray
  // from its origin.
  static constexpr double kOriginRounding = 1.0 / (1 << 21);
  double originRounding() const {
    return std::max(std::max(std::max(1.0, std::fabs(origin[0])), std::fabs(origin[1])), std::fabs(origin[2])) *
           kOriginRounding;
  }

  // The id of the face that a primitive's search for this ray passes over: the skip id, or, for a
  // ray without one that leaves a face of `self`, that face's hit id.
  int skipIdFor(const RayTreePrimitive* self) const { return skipId == -1 && leaving == self ? leavingId : skipId; }

  // Sets the direction with its inverse and signs (a zero component gives an infinite inverse
  // of the component's sign).
  void setDirection(float x, float y, float z) {
    direction[0] = x;
    direction[1] = y;
    direction[2] = z;
    // Written out: every traced ray's query passes here.
    invDirection[0] = 1.0 / double(x);
    invDirection[1] = 1.0 / double(y);
    invDirection[2] = 1.0 / double(z);
    dirSign[0] = int(std::bit_cast<uint32_t>(x) >> 31);
    dirSign[1] = int(std::bit_cast<uint32_t>(y) >> 31);
    dirSign[2] = int(std::bit_cast<uint32_t>(z) >> 31);
  }
};

}  // namespace NUtils
