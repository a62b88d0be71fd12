// The engine's shading context: one per ray of a packet, the core's context with the engine's
// path state (its sample record and sample counter, the continuation link, the volume stack)
// and what the packet lanes carry for it. The ray callbacks hand such contexts out for the rays
// that shading spawns.
#pragma once

#include <cstdint>

#include "core/camera.h"
#include "core/shading/services.h"
#include "sdk/interfaces/context.h"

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

class RTRay : public NyraContext2, public NyraPathVertex {
 public:
  RTRay() = default;
  RTRay(const RTRay&) = delete;
  RTRay& operator=(const RTRay&) = delete;

  using NyraContext::setRay;
  // Sets up a ray that starts a path: image position (x, y), the ray, its flags (added to the
  // context's), distance interval, time, derivatives (dPdx, dPdy, dDdx, dDdy; null: all zero) and
  // filter colour. Parent, volume stack, depths, continuation link and hit are cleared; the path
  // weight stays. The direction is the ray's made unit length, or zero below a length of 1e-12.
  void setRay(double x, double y, const TraceRay& ray, int flags, double minDistance, double maxDistance,
              double time, const Vector* derivatives, const Color& filterColor) override;
  // Takes the hit of the ray (kind 0: a miss; 2: a hit whose surface differentials follow the
  // ray's). data, when given, holds the hit's distance, point and normals; otherwise the
  // context's own are used. The thread data, when the context has one, stamps the hit.
  void setRayResult(int hitKind, const IntersectionData* data, int word) override;
  // A context for a ray continuing the path from this hit, taken from the continuation link,
  // or null without a link. When the link's threshold reaches the continuation weight x the path
  // weight the link's stop flag is set and the context handed out is left as it was.
  RTRay* newSpawnContext(int kind, const Color& colour, int flags, const Vector& newDir) const override;
  // Sets child up as this context's continuation along newDir with the spawn colour; a child
  // that is not an engine context gets the core's set-up.
  void initSpawnContext(NyraContext& child, int kind, const Color& colour, int flags,
                        const Vector& newDir) const override;
  // The volume stack: mode 0 adds direction to the top record's count when it holds v; otherwise
  // direction >= 1 enters v and a lower direction leaves it. The core's current volume follows
  // the stack's top.
  void openVolume(NyraVolume* v, int direction, int mode, int word) override;
  NyraVolume* topVolume() const { return volumeTop ? volumeTop->volume : nullptr; }
  // Contexts belong to their packet: nothing to give back.
  void releaseContext() override {}

  // The path's samples: nextSample counts the path's sample number up and answers its value in
  // dimension 0, sampleAt answers dimension d of the current number.
  float nextSample() override;
  float sampleAt(int d) const override;
  int setWord(int w) override { return pathWord = w; }
  // The GI depth of the sample's packet, up to which the engine traces a path's diffuse bounces.
  int diffuseDepthLimit() const override;

  // Adds colour x the path weight to the colour the context contributes to (none: nothing).
  void addWeightedResult(const Color& c) const {
    if (!resultColor) return;
    resultColor->r += c.r * rayWeight.r;
    resultColor->g += c.g * rayWeight.g;
    resultColor->b += c.b * rayWeight.b;
  }

  // Adds opacity x the ray's alpha weight (the mean of the three) to the alpha of its camera
  // sample (none: nothing).
  void addAlpha(const Color& opacity) const;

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
  // contributions to, its alpha weight, what a shadow ray adds when it arrives unoccluded, the product of the
  // filter colours along the path, the face the ray leaves from (the tracer never reports it),
  // the ray's identifier and the two bounce counters.
  Color* resultColor = nullptr;
  // The share of its camera sample's alpha the ray stands for: 1 for a camera ray, what the
  // surfaces before it let through for a ray continuing behind them, 0 for every other ray.
  Color alphaWeight{0.0f, 0.0f, 0.0f};
  // The share of the surface's alpha its refracted rays took on while it is shaded (the rest it
  // covers itself).
  Color alphaHandedOn{0.0f, 0.0f, 0.0f};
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
  // The unnormalised direction and the surface differentials of the hit.
  Vector rawDir{0.0f, 0.0f, 0.0f};
  Vector surfaceDx{0.0f, 0.0f, 0.0f}, surfaceDy{0.0f, 0.0f, 0.0f};
  // 1 while the context holds a hit.
  int hitMark = 0;
  // The data of the render thread the context belongs to (null: none).
  NyraThreadData* threadData = nullptr;

 private:
  void stackVolume(NyraVolume* v, int direction, int mode, int word);
};

}  // namespace NUtils
