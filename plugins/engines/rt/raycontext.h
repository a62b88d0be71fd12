// The engine's shading context: one per ray of a packet, the core's context with the engine's
// path state (its sample record and sample counter, the continuation link, the volume stack)
// and what the packet lanes carry for it. The ray callbacks hand such contexts out for the rays
// that shading spawns.
#pragma once

#include <cstdint>

#include "core/context.h"

namespace NUtils {

class RTRay;
class NyraVolume;

// A record of a context's volume stack: a singly linked list whose top is the context's current
// record. A context pushes at most its own embedded record, so its parents' records stay as
// they were.
struct RTVolumeRecord {
  NyraVolume* volume = nullptr;
  RTVolumeRecord* next = nullptr;
  int word = 0;
  int count = 0;
};

// Hands out the context of a ray that shading is building. It is also the path's continuation
// link: `randomValue` is the continuation threshold, `weight` the link colour, `cancelled` the
// stop flag and `probability` the weight of the last continuation.
class RTRayCallback {
 public:
  virtual RTRay* newRay() = 0;
  virtual ~RTRayCallback() = default;

  float randomValue = -1.0f;
  Color weight{1.0f, 1.0f, 1.0f};
  int cancelled = 0;
  float probability = 1.0f;
};

class RTRay : public NyraContext {
 public:
  RTRay() = default;
  RTRay(const RTRay&) = delete;
  RTRay& operator=(const RTRay&) = delete;

  // Adds colour x the path weight to the colour the context contributes to (none: nothing).
  void addWeightedResult(const Color& c) const {
    if (!resultColor) return;
    resultColor->r += c.r * rayWeight.r;
    resultColor->g += c.g * rayWeight.g;
    resultColor->b += c.b * rayWeight.b;
  }

  // Path-vertex part. The sample record holds the two seeds of the path's sample sequence in
  // its words 8 and 7; the sample counter is the path's next sample number.
  int pathWord = 0;
  uint32_t* sampleRecord = nullptr;
  RTRayCallback* link = nullptr;
  uint32_t pathWords[4] = {0, 0, 0, 0};
  uint32_t sampleCounter = 0;

  // The volume stack: its top and the record this context can push.
  RTVolumeRecord* volumeTop = nullptr;
  RTVolumeRecord ownVolume;

  // What the packet lanes carry besides the core's members: the colour shading adds this ray's
  // contributions to, what a shadow ray adds when it arrives unoccluded, the product of the
  // filter colours along the path, the face the ray leaves from (the tracer never reports it),
  // the ray's identifier and the two bounce counters.
  Color* resultColor = nullptr;
  Color shadowContribution{0.0f, 0.0f, 0.0f};
  Color accumulatedFilter{1.0f, 1.0f, 1.0f};
  uint32_t skipFaceId = 0xFFFFFFFFu;
  uint32_t rayId = 0;
  int reflectionBounces = 0;
  int secondBounces = 0;
  // The path weight, the scalar carried with the factor of `limit`, and the unit float.
  float pathWeight = 1.0f;
  float carriedScalar = 1.0f;
  float limit = 1e18f;
  float unitFloat = 1.0f;
  // 1 while the context holds a hit.
  int hitMark = 0;
};

}  // namespace NUtils
