#include "plugins/engines/rt/raycontext.h"

#include <algorithm>
#include <cmath>

#include "core/shading/services.h"
#include "plugins/engines/rt/imagesamples.h"
#include "plugins/engines/rt/quasirandom.h"

namespace NUtils {

namespace {

constexpr float kLimit = 1e18f;
constexpr uint32_t kNoFace = 0xFFFFFFFFu;

Vector scaled(const Vector& v, double f) {
  return Vector(static_cast<float>(v.x * f), static_cast<float>(v.y * f), static_cast<float>(v.z * f));
}
TracePoint along(const TracePoint& o, const Vector& d, double t) {
  return TracePoint(o.x + d.x * t, o.y + d.y * t, o.z + d.z * t);
}
Vector unitOrZero(const Vector& v) {
  const double len = std::sqrt(double(v.x) * v.x + double(v.y) * v.y + double(v.z) * v.z);
  if (len < 1e-12) return Vector(0.0f, 0.0f, 0.0f);
  return scaled(v, 1.0 / len);
}

}  // namespace

void RTRay::setRay(double x, double y, const TraceRay& ray, int flags, double minDistance, double maxDistance,
                   double time, const Vector* derivatives, const Color& filterColor) {
  limit = kLimit;
  unitFloat = 1.0f;
  carriedScalar = 1.0f;
  parent = nullptr;
  volumeTop = nullptr;
  rayLevel = 0;
  giDepth = 0;
  reflectionBounces = 0;
  secondBounces = 0;
  skipFaceId = kNoFace;
  // A camera ray has no density of its own direction: a light it meets takes it whole, whatever
  // the context's earlier path was drawn with.
  rayProb = 1e18f;
  filter = filterColor;
  accumulatedFilter = Color(1.0f, 1.0f, 1.0f);
  result.makeTransparent();
  envResult.makeTransparent();

  link = nullptr;
  placeRay(x, y, ray, flags, minDistance, maxDistance, time, derivatives);
  rawDir = ray.dir;
  spawnVector = Vector(0.0f, 0.0f, 0.0f);
  // The miss is taken once the ray is in place, so its hit point lies on this ray.
  setRayResult(0, nullptr, 0);
}

void RTRay::setRayResult(int kind, const IntersectionData* data, int /*word*/) {
  if (threadData) {
    threadData->advanceHitStamp();
    hitStamp = threadData->getHitStamp();
  } else {
    hitStamp = NyraThreadData::newHitStamp();
  }
  envResult.makeTransparent();
  surfaceProperties = nullptr;
  if (kind == 0) {
    hitDistance = tmax;
    normal = -dir;
    gnormal = -dir;
    hitKind = 0;
    backSide = 0;
    hasHit = false;
    hitMark = 0;
    point = along(origin, rawDir, tmax);
    surfaceDx = dPdx;
    surfaceDy = dPdy;
    return;
  }
  if (data) {
    hitDistance = data->distance;
    point = data->point;
    normal = data->normal;
    gnormal = data->gnormal;
    isData = *data;
  }
  normalFlipped = 0;
  gnormal = unitOrZero(gnormal);
  normal = unitOrZero(normal);
  refPoint = point;
  hitKind = kind;
  hasHit = true;
  hitMark = 1;
  const double r = hitDistance * std::sqrt(double(rawDir.x) * rawDir.x + double(rawDir.y) * rawDir.y +
                                           double(rawDir.z) * rawDir.z);
  backSide = dotf(gnormal, dir) > 0.0f ? 1 : 0;
  Vector dPx = dPdx + scaled(dDdx, r);
  Vector dPy = dPdy + scaled(dDdy, r);
  if (kind != 2) {
    float dn = dotf(dir, gnormal);
    if (dn > -0.0001f && dn < 0.0001f) dn = dn > 0.0f ? 0.0001f : -0.0001f;
    dPx = dPx + scaled(dir, -dotf(dPx, gnormal) / dn);
    dPy = dPy + scaled(dir, -dotf(dPy, gnormal) / dn);
  }
  surfaceDx = dPx;
  surfaceDy = dPy;
}

RTRay* RTRay::newSpawnContext(int kind, const Color& colour, int flags, const Vector& newDir) const {
  if (!link) return nullptr;
  float w = 1.0f;
  if (rayLevel != 0) {
    const Color p = link->weight * colour;
    w = p.r > p.g ? std::max(p.r, p.b) : std::max(p.g, p.b);
  }
  RTRay* child = link->newRay();
  if (!child) return nullptr;
  if (link->randomValue >= w * pathWeight) {
    link->cancelled = 1;
    return child;
  }
  initSpawnContext(*child, kind, colour, flags, newDir);
  link->cancelled = 0;
  link->probability = w;
  return child;
}

void RTRay::initSpawnContext(NyraContext& base, int kind, const Color& colour, int flags, const Vector& newDir) const {
  RTRay* engineChild = dynamic_cast<RTRay*>(&base);
  if (!engineChild) {
    NyraContext::initSpawnContext(base, kind, colour, flags, newDir);
    return;
  }
  RTRay& child = *engineChild;
  pathVertex = nullptr;
  child.services = services;
  child.threadData = threadData;
  child.threadIndex = threadIndex;
  child.core = core;
  child.timeFraction = timeFraction;
  child.imagePos[0] = imagePos[0];
  child.imagePos[1] = imagePos[1];
  child.imageX = imageX;
  child.imageY = imageY;
  child.dDdx = dDdx;
  child.dDdy = dDdy;
  child.environmentVolumes = environmentVolumes;
  child.envOverride = envOverride;
  child.envOverridePriority = envOverridePriority;
  child.volume = volume;
  child.volumeTop = volumeTop;
  child.parent = const_cast<RTRay*>(this);
  child.identity = newContextIdentity();
  child.sampleRecord = sampleRecord;
  child.resultColor = resultColor;
  // Only a ray that continues behind a surface it saw from the camera's path carries alpha; whoever
  // spawns it says so.
  child.alphaWeight = Color(0.0f, 0.0f, 0.0f);

  const int childFlags = flags & ~1;
  // A GI ray is one to what it meets, whatever path led to its surface: it takes no reflection or
  // refraction bit from its parent (one of a wall seen in a mirror would otherwise pass a portal
  // as a reflection does and see the sky its samples bring already).
  const int kept = (childFlags & rayFlagGI) ? ~(rayFlagReflection | rayFlagRefraction) : ~0;
  child.rayFlags = (rayFlags & static_cast<int>(0xFF773FFFu) & kept) | childFlags | 0x10000;
  // The hook learns of the spawn; the child's path vertex is its own whatever the hook does.
  if (services && services->raySpawnHook) services->raySpawnHook->raySpawned(threadIndex, pathVertex, kind);
  child.rayLevel = rayLevel + 1;
  child.reflectionBounces = reflectionBounces + ((flags >> 4) & 1);
  child.secondBounces = secondBounces + ((flags >> 23) & 1);
  // The core's GI depth, which its shading reads: one more for a GI ray, as the core counts it.
  child.giDepth = giDepth + ((flags & rayFlagGI) ? 1 : 0);

  if (flags & 0x80000) {
    child.rayWeight = Color(1.0f, 1.0f, 1.0f);
    child.pathWeight = 1.0f;
  } else {
    child.rayWeight = rayWeight * colour;
    child.pathWeight = pathWeight;
  }
  child.filter = colour;
  child.accumulatedFilter = accumulatedFilter * colour;
  child.limit = kLimit;
  child.unitFloat = 1.0f;
  child.carriedScalar = limit >= 1.0f ? ((limit - 1.0f) / limit) * carriedScalar : 0.0f;

  const double offset = services ? services->rayBias : 1e-4;
  child.origin = along(point, newDir, offset);
  child.dir = newDir;
  child.viewDir = newDir;
  child.rawDir = newDir;
  // The origin already lies one ray offset past the hit, so the child's interval starts there.
  child.tmin = 0.0;
  child.tmax = 1e18;
  // No density of its direction until the one that draws it says: a light it meets takes it whole.
  child.rayProb = 1e18f;
  // The trees name a face by its ray id (its mesh's first id plus its index there), which the hit
  // keeps as its hit id; the face index is the mesh's own.
  child.skipFaceId = hasHit ? static_cast<uint32_t>(isData.hitId) : kNoFace;
  child.dPdx = surfaceDx;
  child.dPdy = surfaceDy;
  child.spawnVector = Vector(0.0f, 0.0f, 0.0f);
  child.hasHit = false;
  child.hitMark = 0;
  child.hitKind = 0;

  if (volume) {
    const float dParent = dotf(dir, gnormal);
    const float dChild = dotf(newDir, gnormal);
    if (dParent * dChild > 0.0f) {
      const bool inward = dParent < 0.0f && dChild < 0.0f;
      child.openVolume(volume, inward != (normalFlipped != 0) ? 1 : -1, 1, 0);
    }
  }

  pathVertex = const_cast<RTRay*>(this);
  child.pathVertex = &child;
  for (int i = 0; i < 4; i++) child.pathWords[i] = pathWords[i];
  child.sampleCounter = sampleCounter + 1;
  child.link = nullptr;
}

void RTRay::addAlpha(const Color& opacity) const {
  auto* sample = reinterpret_cast<ImageSample*>(sampleRecord);
  if (!sample) return;
  const Color a = alphaWeight * opacity;
  sample->alpha += (a.r + a.g + a.b) * (1.0f / 3.0f);
}

int RTRay::diffuseDepthLimit() const {
  int traceDepth = 0, limit = 0;
  sampleDepthLimits(reinterpret_cast<const ImageSample*>(sampleRecord), traceDepth, limit);
  return limit;
}

void RTRay::openVolume(NyraVolume* v, int direction, int mode, int word) {
  stackVolume(v, direction, mode, word);
  if (mode != 0) volume = topVolume();
}

void RTRay::stackVolume(NyraVolume* v, int direction, int mode, int word) {
  if (mode == 0) {
    if (volumeTop && volumeTop->volume == v) volumeTop->count += direction;
    return;
  }
  if (direction >= 1) {
    RTVolumeRecord* below = volumeTop;
    ownVolume = RTVolumeRecord{v, below, word, 1};
    volumeTop = &ownVolume;
    return;
  }
  if (!volumeTop) return;
  if (volumeTop->volume == v) {
    volumeTop = volumeTop->next;
    return;
  }
  RTVolumeRecord* r = volumeTop->next;
  while (r && r->volume != v) r = r->next;
  RTVolumeRecord top = *volumeTop;
  top.next = r ? r->next : nullptr;
  ownVolume = top;
  volumeTop = &ownVolume;
}

float RTRay::nextSample() {
  sampleCounter++;
  return sampleAt(0);
}

float RTRay::sampleAt(int d) const {
  const uint32_t a = sampleRecord ? sampleRecord[8] : 0;
  const uint32_t b = sampleRecord ? sampleRecord[7] : 0;
  return getQuasiRandomSampleF(a, b, sampleCounter, static_cast<uint32_t>(d), 0);
}

}  // namespace NUtils
