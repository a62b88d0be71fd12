#include "sdk/interfaces/context.h"

#include <emmintrin.h>

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>
#include <typeinfo>
#include <utility>

#include "core/camera.h"
#include "core/mapped_surface.h"
#include "core/records.h"
#include "core/render_channels.h"
#include "core/renderer.h"
#include "core/shading/core_rayserver.h"
#include "core/shading/dmc_values.h"
#include "core/shading/gi.h"
#include "core/shading/interfaces.h"
#include "core/shading/override_material.h"
#include "core/shading/photon_map.h"
#include "core/shading/rayserver.h"
#include "core/shading/samplers.h"
#include "core/shading/services.h"
#include "core/shading/thread_context.h"
#include "sdk/interfaces/parameters.h"
#include "sdk/interfaces/textures.h"
#include "sdk/math/minmax.h"
#include "sdk/utils/progress.h"

namespace NUtils {

namespace {

// What a thread counts: its hit stamps and its range of context identities (a tag in the high
// bits, 0 before the thread's first identity, and its count below). Constant-initialised and in
// the static TLS block, so that a thread reaches it off its thread pointer, without a call.
struct ThreadCounts {
  unsigned hitStamp = 0;
  uint64_t identityTag = 0;
  uint64_t identityCount = 0;
};
[[gnu::tls_model("initial-exec")]] constinit thread_local ThreadCounts threadCounts;

// Every hit and miss a thread takes gets a stamp of its own (never 0), so that per-thread caches
// keyed by ray level and stamp tell one shading point from the next.
inline int nextHitStamp() {
  unsigned& counter = threadCounts.hitStamp;
  if (++counter > 0x7FFFFFFFu) counter = 1;
  return static_cast<int>(counter);
}

inline uint64_t nextContextIdentity() {
  static std::atomic<uint64_t> nextTag{1};
  ThreadCounts& t = threadCounts;
  t.identityCount = (t.identityCount + 1) & ((uint64_t(1) << 40) - 1);
  if (t.identityTag == 0 || t.identityCount == 0) {
    t.identityTag = nextTag.fetch_add(1, std::memory_order_relaxed) << 40;
    if (t.identityCount == 0) t.identityCount = 1;
  }
  return t.identityTag | t.identityCount;
}

}  // namespace

int NyraThreadData::newHitStamp() { return nextHitStamp(); }

uint64_t newContextIdentity() { return nextContextIdentity(); }

namespace {

// How deep the continuations of surfaces that continue a ray themselves (traceThrough from a
// material) nest along one ray without services (the options' transparency levels otherwise).
constexpr int kMaxNestedSurfaces = 50;

// Stops at the first (nearest) hit and keeps it.
class NearestHit : public IntersectCallback {
 public:
  int onIntersection(RayQuery& ray, int hitResult, int /*hitNumber*/) override {
    if (hitResult) {
      found = true;
      held.hit = ray.hit;
    }
    return 0;
  }
  bool found = false;
  // The hit, written (and read) only with found: no traced ray pays for a record's defaults.
  union Held {
    Held() {}
    HitRecord hit;
  } held;
};

// The nearest hit of a ray server other than the core's, through the callback, into the query's
// record; whether there is one.
[[gnu::noinline]] bool nearestThroughCallback(RayServerInterface& server, RayQuery& ray, int thread, double bias) {
  NearestHit cb;
  server.traceRay(ray, thread, &cb, bias);
  if (cb.found) ray.hit = cb.held.hit;
  return cb.found;
}

uint32_t mixSeed(uint32_t a, uint32_t b, uint32_t c) {
  uint64_t h = (uint64_t(a) << 32) ^ (uint64_t(b) * 0x9E3779B97F4A7C15ull) ^ (uint64_t(c) * 0xC2B2AE3D27D4EB4Full);
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53ull;
  h ^= h >> 33;
  return uint32_t(h);
}

// front seen over back: what front lets through shows back.
ShadeResult over(const ShadeResult& front, const ShadeResult& back) {
  ShadeResult r;
  r.color = front.color + front.transparency * back.color;
  r.transparency = front.transparency * back.transparency;
  r.alpha = front.alpha + front.alphaTransparency * back.alpha;
  r.alphaTransparency = front.alphaTransparency * back.alphaTransparency;
  return r;
}

TracePoint along(const TracePoint& o, const Vector& d, double t) {
  return TracePoint(o.x + double(d.x) * t, o.y + double(d.y) * t, o.z + double(d.z) * t);
}

}  // namespace

namespace {

// Whether the context's ray passes a volume: its own, or else the environment's.
bool inEnvironmentVolumes(const NyraContext& rc) {
  return !rc.volume && rc.environmentVolumes && rc.environmentVolumes->count > 0 &&
         !(rc.rayFlags & rayFlagNoEnvironmentVolumes);
}

bool throughVolumes(const NyraContext& rc) { return rc.volume || inEnvironmentVolumes(rc); }

}  // namespace

NyraContext* NyraContext::newSpawnContext(int kind, const Color& weight, int flags, const Vector& v) const {
  NyraContext* c = services ? services->acquireContext(threadIndex) : nullptr;
  const bool fromPool = c != nullptr;
  if (!c) c = new NyraContext;
  initSpawnContext(*c, kind, weight, flags, v);
  c->pooled = fromPool;
  c->spawnedFrom = const_cast<NyraContext*>(this);
  return c;
}

namespace {

// Copies the bytes [Begin, End) at s to d as a straight run of 16-byte moves: a memcpy of a few
// hundred bytes becomes a string move, whose start costs more than the moves themselves.
template <std::size_t Begin, std::size_t End>
[[gnu::always_inline]] inline void copyBytes(unsigned char* d, const unsigned char* s) {
  static_assert(Begin < End && (End - Begin) % 8 == 0, "whole words");
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (_mm_storeu_si128(reinterpret_cast<__m128i*>(d + Begin + 16 * I),
                      _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + Begin + 16 * I))),
     ...);
  }(std::make_index_sequence<(End - Begin) / 16>());
  if constexpr ((End - Begin) % 16 != 0) std::memcpy(d + End - 8, s + End - 8, 8);
}

// Copies a context's data to a spawn of it but for the hit record and the result, which the spawn
// writes itself: they are a quarter of the context.
void copySpawnedFields(NyraContextFields& to, const NyraContextFields& from) {
  static_assert(std::is_standard_layout_v<NyraContextFields>, "the fields are copied by their offsets");
  constexpr std::size_t hitStart = offsetof(NyraContextFields, isData);
  constexpr std::size_t hitEnd = hitStart + sizeof(IntersectionData);
  constexpr std::size_t resultStart = offsetof(NyraContextFields, result);
  constexpr std::size_t resultEnd = resultStart + sizeof(ShadeResult);
  static_assert(hitEnd <= resultStart, "the hit record lies before the result");
  auto* d = reinterpret_cast<unsigned char*>(&to);
  const auto* s = reinterpret_cast<const unsigned char*>(&from);
  copyBytes<0, hitStart>(d, s);
  copyBytes<hitEnd, resultStart>(d, s);
  copyBytes<resultEnd, sizeof(NyraContextFields)>(d, s);
}

}  // namespace

void NyraContext::initSpawnContext(NyraContext& c, int kind, const Color& weight, int flags, const Vector& v) const {
  // The child keeps how it is given back (spawnedFrom, pooled) and takes the rest of the parent,
  // but for the hit record and the result, set below.
  static_assert(sizeof(NyraContext) == 1152,
                "a member added to NyraContext is copied to spawns here too, and by newShadowSpawn or completeSpawn");
  if (spawnPending) const_cast<NyraContext*>(this)->completeSpawn();
  // A spawn passes over nothing (continueBehind sets what a continuation passes).
  c.passed.count = 0;
  c.spawnPending = false;
  c.shadowSpawnsDeferred = false;
  if (&c != this) {
    copySpawnedFields(c, *this);
    c.derivsAtHit = derivsAtHit;
    c.derivsOrigin = derivsOrigin;
    c.derivsFrom[0] = derivsFrom[0];
    c.derivsFrom[1] = derivsFrom[1];
    c.derivsTo[0] = derivsTo[0];
    c.derivsTo[1] = derivsTo[1];
    c.tangents[0] = tangents[0];
    c.tangents[1] = tangents[1];
    c.tangentNormal = tangentNormal;
    c.tangentsPending = tangentsPending;
  }
  c.parent = const_cast<NyraContext*>(this);
  c.identity = nextContextIdentity();
  c.origin = point;
  c.rayFlags = flags;
  if (kind != 0) {
    c.rayLevel = rayLevel + 1;
    c.secondDepth = secondDepth + 1;
  }
  c.channelFlags = 0;
  if (kind != 0) c.resultFlags = 0;
  if (flags & rayFlagGI) c.giDepth = giDepth + 1;
  if (kind == 3) c.volumeDepth = volumeDepth + 1;
  c.rayWeight = rayWeight * weight;
  c.filter = weight;
  c.spawnVector = v;
  c.tmin = services ? services->rayBias : 1e-4;
  c.tmax = services ? services->maxRayDistance : 1e18;
  c.rayProb = 1e18f;
  c.hasHit = false;
  c.isData = IntersectionData();
  c.hitDistance = 1e18;
  c.result.clear();
  c.transmitted.makeWhite();
  c.channels = nullptr;
  c.fragment = nullptr;
  c.pathVertex = nullptr;
  c.dmcSeed = mixSeed(dmcSeed, uint32_t(dmcSequence), uint32_t(dmcSample) * 131u + uint32_t(rayLevel));
  c.dmcSequence = 0;
  c.dmcSample = 0;
  c.dmcDimension = 0;
}

NyraContext* NyraContext::newShadowSpawn(int kind, const Color& weight, const Vector& v) const {
  if (!shadowSpawnsDeferred || spawnPending || typeid(*this) != typeid(NyraContext))
    return newSpawnContext(kind, weight, rayFlagShadow, v);
  NyraContext* c = services ? services->acquireContext(threadIndex) : nullptr;
  const bool fromPool = c != nullptr;
  if (!c) c = new NyraContext;
  // What the ray's set-up and its trace to an unblocked end read, the same as initSpawnContext's;
  // the fields up to the differentials are taken as one block.
  NyraContextFields& fields = *c;
  std::memcpy(reinterpret_cast<unsigned char*>(&fields),
              reinterpret_cast<const unsigned char*>(static_cast<const NyraContextFields*>(this)),
              offsetof(NyraContextFields, dPdx));
  c->parent = const_cast<NyraContext*>(this);
  c->identity = nextContextIdentity();
  c->passed.count = 0;
  c->origin = point;
  c->rayFlags = rayFlagShadow;
  if (kind != 0) {
    c->rayLevel = rayLevel + 1;
    c->secondDepth = secondDepth + 1;
    c->resultFlags = 0;
  }
  c->channelFlags = 0;
  if (kind == 3) c->volumeDepth = volumeDepth + 1;
  c->rayWeight = rayWeight * weight;
  c->filter = weight;
  c->spawnVector = v;
  c->wavelength = wavelength;
  c->tmin = services ? services->rayBias : 1e-4;
  c->tmax = services ? services->maxRayDistance : 1e18;
  c->rayProb = 1e18f;
  c->hasHit = false;
  c->sampleSplit = sampleSplit;
  c->hitDistance = 1e18;
  c->hitObject = hitObject;
  c->hitKind = hitKind;
  c->backSide = backSide;
  c->normalFlipped = normalFlipped;
  c->volume = volume;
  c->environmentVolumes = environmentVolumes;
  c->result.clear();
  c->transmitted.makeWhite();
  c->channels = nullptr;
  c->fragment = nullptr;
  c->pathVertex = nullptr;
  c->dmcSeed = mixSeed(dmcSeed, uint32_t(dmcSequence), uint32_t(dmcSample) * 131u + uint32_t(rayLevel));
  c->dmcSequence = 0;
  c->dmcSample = 0;
  c->dmcDimension = 0;
  c->pooled = fromPool;
  c->spawnedFrom = const_cast<NyraContext*>(this);
  c->spawnPending = true;
  c->shadowSpawnsDeferred = false;
  return c;
}

// The rest of initSpawnContext for a child of newShadowSpawn: what it takes from its parent
// besides the ray, and the empty record.
void NyraContext::completeSpawn() {
  spawnPending = false;
  const NyraContext& p = *spawnedFrom;
  dPdx = p.dPdx;
  dPdy = p.dPdy;
  dDdx = p.dDdx;
  dDdy = p.dDdy;
  point = p.point;
  normal = p.normal;
  gnormal = p.gnormal;
  toonMark = p.toonMark;
  surfaceProperties = p.surfaceProperties;
  hitStamp = p.hitStamp;
  refPoint = p.refPoint;
  isData = IntersectionData();
  envOverride = p.envOverride;
  envOverridePriority = p.envOverridePriority;
  segmentStart = p.segmentStart;
  segmentEnd = p.segmentEnd;
  imageX = p.imageX;
  imageY = p.imageY;
  imagePos[0] = p.imagePos[0];
  imagePos[1] = p.imagePos[1];
  lensSample[0] = p.lensSample[0];
  lensSample[1] = p.lensSample[1];
  cameraSample = p.cameraSample;
  cameraSamples = p.cameraSamples;
  fragmentList = p.fragmentList;
  envResult = p.envResult;
  photonPower = p.photonPower;
  photonBounds[0] = p.photonBounds[0];
  photonBounds[1] = p.photonBounds[1];
  photon = p.photon;
  derivsAtHit = p.derivsAtHit;
  derivsOrigin = p.derivsOrigin;
  derivsFrom[0] = p.derivsFrom[0];
  derivsFrom[1] = p.derivsFrom[1];
  derivsTo[0] = p.derivsTo[0];
  derivsTo[1] = p.derivsTo[1];
  tangents[0] = p.tangents[0];
  tangents[1] = p.tangents[1];
  tangentNormal = p.tangentNormal;
  tangentsPending = p.tangentsPending;
}

NyraContext* NyraContext::newSameContext(int flags) const {
  NyraContext* c = newSpawnContext(0, Color(1.0f, 1.0f, 1.0f), rayFlags | flags, normal);
  if (!c) return nullptr;
  // Not a new ray: what a spawn starts afresh (the ray, its density, its place in the sample
  // sequence, the GI depth a GI flag raises) stays this ray's.
  c->origin = origin;
  c->dir = dir;
  c->viewDir = viewDir;
  c->tmin = tmin;
  c->tmax = tmax;
  c->rayProb = rayProb;
  c->giDepth = giDepth;
  c->dmcSeed = dmcSeed;
  c->dmcSequence = dmcSequence;
  c->dmcSample = dmcSample;
  c->dmcDimension = dmcDimension;
  return c;
}

void NyraContext::releaseContext() {
  if (!spawnedFrom) return;  // not a spawned context
  spawnedFrom = nullptr;
  if (pooled && services) {
    services->releaseContext(threadIndex, this);
  } else {
    delete this;
  }
}

ThreadShadingContext::ThreadShadingContext(NyraRenderer* renderer, int thread) {
  NyraContext* own = renderer && thread >= 0 ? renderer->getContextAt(thread) : nullptr;
  rc_.core = renderer;
  rc_.init(own ? own->services : nullptr, own ? thread : 0);
}

void NyraContext::init(ShadingServices* s, int thread) {
  NyraCore* keepCore = core;
  *this = NyraContext();
  core = keepCore;
  services = s;
  threadIndex = thread;
}

// What clear() empties but the hit record.
static void clearAllButRecord(NyraContext& rc) {
  rc.hasHit = false;
  rc.hitObject = nullptr;
  rc.hitDistance = 1e18;
  rc.hitKind = 0;
  rc.normalFlipped = 0;
  rc.backSide = 0;
  rc.result.clear();
  rc.transmitted.makeWhite();
}

void NyraContext::clear() {
  clearAllButRecord(*this);
  isData = IntersectionData();
}

void NyraContext::setRay(double x, double y, const TraceRay& ray, int flags, double minDistance, double maxDistance,
                         double time, const Vector* derivatives, const Color& filterColor) {
  if (spawnPending) completeSpawn();
  placeRay(x, y, ray, flags, minDistance, maxDistance, time, derivatives);
  filter = filterColor;
  clear();
  setRayResult(0, nullptr, 0);
}

void NyraContext::placeRay(double x, double y, const TraceRay& ray, int flags, double minDistance,
                           double maxDistance, double time, const Vector* derivatives) {
  imagePos[0] = x;
  imagePos[1] = y;
  imageX = int(std::floor(x));
  imageY = int(std::floor(y));
  rayFlags |= flags;
  origin = ray.p;
  const double len = ray.dir.length();
  dir = len < 1e-12 ? Vector(0.0f, 0.0f, 0.0f) : ray.dir / float(len);
  viewDir = dir;
  tmin = minDistance;
  tmax = maxDistance;
  timeFraction = time;
  const Vector zero(0.0f, 0.0f, 0.0f);
  dPdx = derivatives ? derivatives[0] : zero;
  dPdy = derivatives ? derivatives[1] : zero;
  dDdx = derivatives ? derivatives[2] : zero;
  dDdy = derivatives ? derivatives[3] : zero;
  derivsAtHit = false;
}

void NyraContext::setRay(const TracePoint& o, const Vector& d, double rayMin, double rayMax) {
  origin = o;
  dir = d;
  viewDir = d;
  tmin = rayMin;
  tmax = rayMax;
}

namespace {

bool samePoint(const TracePoint& a, const TracePoint& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// The unit vector along v however short v is (the edges' cross product of a triangle half a
// millimetre across is below 1e-6 long); v itself when it has no length or is not finite.
Vector unitAlong(const Vector& v) {
  const double len = std::sqrt(double(v.x) * v.x + double(v.y) * v.y + double(v.z) * v.z);
  if (!(len > 0.0) || !std::isfinite(len)) return v;
  return Vector(float(v.x / len), float(v.y / len), float(v.z / len));
}

// A position differential dP of a ray with direction differential dD carried distance t along
// the unit direction d and onto the plane of normal n there. Along a ray (nearly) in the plane,
// or with a normal of no length, it is only carried.
// Inlined, so that a hit's two differentials share what depends on the ray and the plane alone.
[[gnu::always_inline]] inline Vector carryDerivative(const Vector& dP, const Vector& dD, double t, const Vector& d,
                                                     const Vector& n) {
  const Vector p = dP + dD * float(t);
  const double dn = dot(d, n);
  if (!(std::fabs(dn) > 1e-6)) return p;
  const Vector onPlane = p - d * float(dot(p, n) / dn);
  // Kept where every component is finite: x - x is 0 for a finite x and NaN for any other.
  const float zeros = (onPlane.x - onPlane.x) + (onPlane.y - onPlane.y) + (onPlane.z - onPlane.z);
  return zeros == 0.0f ? onPlane : p;
}

}  // namespace

// The first tangent along the axis the normal leans on least, made perpendicular to it, the
// second n x t1.
void NyraContext::makeSurfaceTangents() const {
  tangentsPending = false;
  const Vector n = tangentNormal;
  const float ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
  if (!(ax + ay + az > 0.0f) || !std::isfinite(ax + ay + az)) {
    tangents[0] = tangents[1] = Vector(0.0f, 0.0f, 0.0f);
    return;
  }
  const Vector axis = ax <= ay && ax <= az ? Vector(1.0f, 0.0f, 0.0f)
                      : ay <= az           ? Vector(0.0f, 1.0f, 0.0f)
                                           : Vector(0.0f, 0.0f, 1.0f);
  const Vector t = axis - n * (dot(axis, n) / dot(n, n));
  const Vector t1 = t / t.length();
  const Vector b = crossProduct(n, t1);
  const float bl = b.length();
  tangents[0] = t1;
  tangents[1] = bl > 0.0f ? b / bl : b;
}

[[gnu::always_inline]] inline void NyraContext::derivativesCarried(bool& x, bool& y) const {
  const bool fromOrigin = derivsAtHit && samePoint(origin, derivsOrigin);
  x = fromOrigin && dPdx == derivsTo[0];
  y = fromOrigin && dPdy == derivsTo[1];
}

void NyraContext::originDerivatives(Vector& dx, Vector& dy) const { originDerivativesHere(dx, dy); }

[[gnu::always_inline]] inline void NyraContext::originDerivativesHere(Vector& dx, Vector& dy) const {
  bool carriedX, carriedY;
  derivativesCarried(carriedX, carriedY);
  const Vector x = carriedX ? derivsFrom[0] : dPdx;
  dy = carriedY ? derivsFrom[1] : dPdy;
  dx = x;
}

void NyraContext::carryHitDerivatives(Vector& dx, Vector& dy) const {
  const bool carry = hasHit && std::isfinite(hitDistance);
  bool carriedX, carriedY;
  derivativesCarried(carriedX, carriedY);
  const Vector x = carriedX || !carry ? dPdx : carryDerivative(dPdx, dDdx, hitDistance, dir, gnormal);
  dy = carriedY || !carry ? dPdy : carryDerivative(dPdy, dDdy, hitDistance, dir, gnormal);
  dx = x;
}

void NyraContext::setRayResult(int kind, const IntersectionData* data, int rayResultWord) {
  if (spawnPending) completeSpawn();
  const bool hit = kind != 0;
  hitKind = rayResultWord & 3;
  surfaceProperties = nullptr;
  shadingFlags = 0;
  hitStamp = data && data->hitStamp ? data->hitStamp : nextHitStamp();
  // The position differentials start again from the ray's origin (a ray traced again, the next
  // surface of a shadow ray).
  Vector fromX, fromY;
  originDerivativesHere(fromX, fromY);
  dPdx = fromX;
  dPdy = fromY;
  derivsAtHit = false;
  if (!hit || !data) {
    hasHit = false;
    isData = IntersectionData();
    hitDistance = 1e18;
    hitObject = nullptr;
    tangents[0] = tangents[1] = Vector(0.0f, 0.0f, 0.0f);
    tangentsPending = false;
    return;
  }
  hasHit = true;
  hitObject = data->shadeInstance ? static_cast<void*>(data->shadeInstance) : static_cast<void*>(data->primitive);
  if (data != &isData) isData = *data;
  isData.flags |= 1;
  hitDistance = data->distance;
  point = data->point;
  refPoint = data->point;
  // Shading works with unit normals, whatever length the geometry hands (a mesh gives its edges'
  // cross product).
  normal = unitAlong(data->normal);
  gnormal = unitAlong(data->gnormal);
  normalFlipped = 0;
  // Normals face the incoming ray; backSide says the ray came from behind the surface.
  backSide = dot(dir, gnormal) > 0.0 ? 1 : 0;
  if (backSide) {
    normal = -normal;
    gnormal = -gnormal;
  }
  setTangentNormal(normal);
  // The pixel's footprint at the hit: the differentials carried along the ray and, unless the
  // hit samples the whole sphere (no surface), onto the hit's plane.
  if (std::isfinite(hitDistance)) {
    const Vector plane = hitKind == 2 ? Vector(0.0f, 0.0f, 0.0f) : gnormal;
    derivsOrigin = origin;
    derivsFrom[0] = fromX;
    derivsFrom[1] = fromY;
    const Vector toX = carryDerivative(fromX, dDdx, hitDistance, dir, plane);
    const Vector toY = carryDerivative(fromY, dDdy, hitDistance, dir, plane);
    dPdx = derivsTo[0] = toX;
    dPdy = derivsTo[1] = toY;
    derivsAtHit = true;
  }
}

namespace {

// Where a ray leaving a triangle starts, times its origin's largest coordinate (at least 1): past
// the double rounding of the distances to the planes through its origin.
constexpr double kLeavingStart = 1e-9;

// Whether back faces are not there for the context's ray: culling is on and it is a camera or a
// shadow ray.
inline bool cullsBackFaces(const NyraContext& rc) {
  return rc.services && rc.services->backfaceCull && (rc.rayFlags & (rayFlagCamera | rayFlagShadow));
}

// Whether the context's hit is a back face its ray does not see. The core's server culls its
// triangles in the search; other primitives report their back faces, which are passed here.
inline bool culledHit(const NyraContext& rc) { return rc.hasHit && rc.backSide && cullsBackFaces(rc); }

// How far before the distance a continuation goes on from its search starts, times the largest of
// its origin's coordinates and that distance (at least 1): the accelerator's error in single
// precision (the server's near band), by which it may take the farther of two surfaces that meet
// there first, and the rounding of their corners to floats, which parts surfaces that meet in the
// scene by as much.
constexpr double kPassedBand = 1.0 / 65536.0;

double passedBand(const NyraContext& rc, double at) {
  return kPassedBand * std::max(std::max(std::max(1.0, at), std::fabs(rc.origin.x)),
                                std::max(std::fabs(rc.origin.y), std::fabs(rc.origin.z)));
}

// Whether the core's server searches rc's ray from the distance of the surfaces it continues past
// (PassedSurfaces), passing over them there: the ray is still the continuation continueBehind set
// up (its start the ray offset past them), and the server skips the last of them by itself (one
// of its own triangles, or a primitive that passes over a face a ray leaves).
bool searchesPastTies(const NyraContext& rc) {
  const PassedSurfaces& passed = rc.passedSurfaces();
  if (passed.count <= 0 || !rc.services || !rc.services->coreRayServer ||
      rc.tmin != passed.at + ShadingServices::kRayOffset)
    return false;
  const RayTreePrimitive* last = passed.primitive[passed.count - 1];
  return last->skipsSurfaceLeft || rc.services->coreRayServer->isTriangle(last);
}

// Whether the hit is one of the surfaces passed (met again at their distance).
bool passedAgain(const NyraContext& rc, const HitRecord& hit) {
  const PassedSurfaces& passed = rc.passedSurfaces();
  for (int i = 0; i < passed.count; ++i)
    if (passed.primitive[i] == hit.primitive && passed.hitId[i] == hit.hitId) return true;
  return false;
}

// The ray of a context as the ray server takes it (its hit stamp not yet set). Inlined, so that
// the query's defaults it overwrites are never written. A continuation past surfaces (pastTies)
// starts at their distance, a hair before it, and passes over the last of them only: a surface
// that touches it there is met (a transparent square lying on another, a box's bottom on a seam).
// Otherwise it starts the ray offset past them.
[[gnu::always_inline]] inline void setUpQuery(NyraContext& rc, RayQuery& ray, bool pastTies = false) {
  ray.origin[0] = rc.origin.x;
  ray.origin[1] = rc.origin.y;
  ray.origin[2] = rc.origin.z;
  ray.setDirection(rc.dir.x, rc.dir.y, rc.dir.z);
  ray.rayStart = rc.tmin;
  ray.segStart = rc.tmin;
  ray.maxDistance = rc.tmax;
  ray.segEnd = rc.tmax;
  ray.time = float(rc.timeFraction);
  ray.rayLevel = rc.rayLevel;
  ray.pathId = int(rc.dmcSeed);
  ray.context = &rc;
  // A ray that starts at its parent's hit leaves that surface: the core's server passes over its
  // own triangle, and a primitive that marks itself so over its face (RayQuery::leaving), so the ray
  // starts at its origin (a hair past it, for the surfaces that share its plane) instead of the ray
  // offset past it, and meets every other surface however near (a wall at a corner, a mesh beside
  // it). Taken from the offset, a floor's rays from within it of a wall passed through the wall.
  // Rays leaving other primitives keep the offset; so do rays that start farther off (a secondary
  // ray bias).
  const NyraContext* parent = rc.parent;
  if (parent && parent->hasHit && rc.tmin > 0.0 && rc.services && rc.tmin <= ShadingServices::kRayOffset &&
      rc.origin.x == parent->point.x && rc.origin.y == parent->point.y && rc.origin.z == parent->point.z) {
    const RayTreePrimitive* left = parent->isData.primitive;
    const CoreRayServer* core = rc.services->coreRayServer;
    const bool triangle = core && core->isTriangle(left);
    if (left && (triangle || left->skipsSurfaceLeft)) {
      ray.leaving = left;
      ray.leavingId = parent->isData.hitId;
      if (triangle) {
        ray.leavingNormal[0] = parent->gnormal.x;
        ray.leavingNormal[1] = parent->gnormal.y;
        ray.leavingNormal[2] = parent->gnormal.z;
      }
      const double scale =
          std::max(std::max(1.0, std::fabs(rc.origin.x)), std::max(std::fabs(rc.origin.y), std::fabs(rc.origin.z)));
      ray.rayStart = ray.segStart = std::min(rc.tmin, kLeavingStart * scale);
    }
  }
  if (pastTies) [[unlikely]] {
    const PassedSurfaces& passed = rc.passedSurfaces();
    ray.rayStart = ray.segStart = std::max(0.0, passed.at - passedBand(rc, passed.at));
    ray.leaving = passed.primitive[passed.count - 1];
    ray.leavingId = passed.hitId[passed.count - 1];
    ray.passedAt = passed.at;
  }
  if (cullsBackFaces(rc)) [[unlikely]]
    ray.cullFlags = 1;
}

// Whether the ray server may be handed the context's ray: its origin, direction and extent are
// finite. One that is not misses, and the render's first is logged.
[[gnu::always_inline]] inline bool traceable(ShadingServices& s, const NyraContext& rc) {
  using Double2 = double __attribute__((vector_size(16)));
  const TracePoint& o = rc.origin;
  const Vector& d = rc.dir;
  // x - x is 0 for a finite x and NaN for any other: one sum tests all eight, two at a time.
  const Double2 xy = {o.x, o.y}, extent = {rc.tmin, rc.tmax}, dxy = {double(d.x), double(d.y)},
                zz = {o.z, double(d.z)};
  const Double2 zeros = ((xy - xy) + (extent - extent)) + ((dxy - dxy) + (zz - zz));
  if (zeros[0] + zeros[1] == 0.0) [[likely]]
    return true;
  // Out of line: the traced rays' path stays short.
  [](ShadingServices& s, const NyraContext& rc) __attribute__((noinline)) {
    if (!s.progress || s.untraceableRayLogged.exchange(true, std::memory_order_relaxed)) return;
    s.progress->logWarning(
        "A ray whose origin, direction or extent is not finite was not traced (origin (%g, %g, %g), direction (%g, "
        "%g, %g), from %g to %g); such rays miss",
        rc.origin.x, rc.origin.y, rc.origin.z, double(rc.dir.x), double(rc.dir.y), double(rc.dir.z), rc.tmin,
        rc.tmax);
  }(s, rc);
  return false;
}

// What the core's server's search for a shadow ray finds on the context's ray: kClear when it
// surely hits nothing (or cannot be traced), kBlocked when a surface that stops every shadow ray
// lies on it (the ray counts as traced and a hit stamp is taken, as a search for its nearest hit
// would, in both), kMayHit when it may hit something else, to be found by findIntersection.
CoreRayServer::ShadowHit shadowHitOf(NyraContext& rc) {
  ShadingServices* s = rc.services;
  if (!s || !s->coreRayServer) return CoreRayServer::kMayHit;
  if (!traceable(*s, rc)) {
    nextHitStamp();
    return CoreRayServer::kClear;
  }
  RayQuery ray;
  setUpQuery(rc, ray);
  const CoreRayServer::ShadowHit hit = s->coreRayServer->shadowHit(ray, rc.threadIndex);
  if (hit != CoreRayServer::kMayHit) nextHitStamp();
  return hit;
}

// The plug-in that shades the hit of a record, as shadeHit takes it: its material, else its BSDF.
PluginBase* shaderOf(const IntersectionData& d) {
  if (d.material) return d.material->getPlugin();
  return d.bsdf ? d.bsdf->getPlugin() : nullptr;
}

}  // namespace

namespace {

// The nearest surface along rc's ray through the services' ray server, into data: a record as
// default-constructed, unless clearRecord asks for it to be cleared first.
[[gnu::always_inline]] inline bool findNearest(ShadingServices* s, NyraContext& rc, IntersectionData& data,
                                               bool clearRecord) {
  if (!s || !s->rayServer || !traceable(*s, rc)) return false;
  RayQuery ray;
  const bool pastTies = searchesPastTies(rc);
  setUpQuery(rc, ray, pastTies);
  ray.hitStamp = nextHitStamp();
  // The core's server leaves the nearest hit in the query's record; another server hands it to a
  // callback, which puts it there.
  if (s->coreRayServer ? !s->coreRayServer->nearestHit(ray, rc.threadIndex)
                       : !nearestThroughCallback(*s->rayServer, ray, rc.threadIndex, ShadingServices::kRayOffset))
    return false;
  if (pastTies && passedAgain(rc, ray.hit)) [[unlikely]] {
    // A surface passed earlier at that distance, which the server does not skip: the ray goes on
    // from past the distance.
    const int stamp = ray.hitStamp;
    ray = RayQuery();
    setUpQuery(rc, ray);
    ray.hitStamp = stamp;
    if (!s->coreRayServer->nearestHit(ray, rc.threadIndex)) return false;
  }
  const HitRecord& hit = ray.hit;
  if (clearRecord) data = IntersectionData();
  data.primitive = hit.primitive;
  data.distance = hit.distance;
  // From the query's origin, which the core's server moves with a hit it moves onto its triangle.
  data.point = TracePoint(ray.origin[0] + double(ray.direction[0]) * hit.distance,
                          ray.origin[1] + double(ray.direction[1]) * hit.distance,
                          ray.origin[2] + double(ray.direction[2]) * hit.distance);
  data.faceIndex = hit.faceIndex;
  for (int k = 0; k < 3; ++k) data.weights[k] = hit.weights[k];
  data.flags = 1;
  data.hitStamp = ray.hitStamp;
  // The hit's id as the primitive gave it, which a ray leaving the hit names (RayQuery::leavingId);
  // the record's filler keeps it.
  data.hitId = hit.hitId;
  if (hit.primitive) {
    if (GeometryGenerator* filler = hit.primitive->getRecordFiller()) filler->setIntersectionData(ray, data);
  }
  return true;
}

}  // namespace

bool NyraContext::findIntersection(NyraContext& rc, IntersectionData& data) const {
  return findNearest(rc.services ? rc.services : services, rc, data, true);
}

int NyraContext::setEnvironmentOverride(TextureInterface* tex, int priority, bool always) {
  if (spawnPending) completeSpawn();
  if (!tex) {
    envOverride = nullptr;
    envOverridePriority = 0;
    return 1;
  }
  if (envOverride && priority < envOverridePriority && !always) return 0;
  envOverride = tex;
  envOverridePriority = priority;
  return 1;
}

Color NyraContext::traceRay(const TracePoint& o, const Vector& d, double rayMin, double rayMax) {
  const double len = d.length();
  if (!(len > 0.0)) return Color(0.0f, 0.0f, 0.0f);
  // The interval is in units of d.
  return traceUnitRay(o, d / float(len), rayMin * len, rayMax * len);
}

Color NyraContext::traceDir(const Vector& d) {
  return traceUnitDir(normalize0(d), services ? services->rayBias : 1e-4, services ? services->maxRayDistance : 1e18);
}

Color NyraContext::traceUnitDir(const Vector& d, double rayMin, double rayMax) {
  setRay(origin, d, rayMin, rayMax);
  return traceCurrentRay();
}

Color NyraContext::traceUnitRay(const TracePoint& o, const Vector& d, double rayMin, double rayMax) {
  setRay(o, d, rayMin, rayMax);
  return traceCurrentRay();
}

Color NyraContext::environment() {
  if (spawnPending) completeSpawn();
  Color c = services ? services->environmentColor : Color(0.0f, 0.0f, 0.0f);
  if (envOverride)
    c = envOverride->getTexColor(*this).color;
  else if (services && services->environment)
    c = services->environment->getEnvironment(*this);
  result.color = c;
  result.transparency.makeWhite();
  result.alpha.makeZero();
  result.alphaTransparency.makeWhite();
  return c;
}

Color NyraContext::traceCurrentRay() {
  if (spawnPending) completeSpawn();
  viewDir = dir;
  if (rayFlags & rayFlagShadow) return traceShadow();
  if (services && rayLevel > services->maxRayLevel) {
    clear();
    return Color(0.0f, 0.0f, 0.0f);
  }
  // A light's own surface that lets light through (an invisible light, a back side that is not
  // double-sided) hides nothing: the ray goes on behind it.
  if (traceToSurface()) continueBehind(*this, result.transparency, false);
  if (throughVolumes(*this)) result = over(sampleSegment(hasHit ? hitDistance : tmax), result);
  return result.color;
}

[[gnu::always_inline]] inline bool NyraContext::traceToSurface() {
  // setRayResult writes the hit (or its absence) whole; the results and the side start again.
  normalFlipped = 0;
  backSide = 0;
  result.clear();
  transmitted.makeWhite();
  bool found;
  if (&typeid(*this) == &typeid(NyraContext)) [[likely]] {
    // The core's own setRayResult takes the hit where the search leaves it: in the record, cleared
    // once a hit is found (a miss clears it in setRayResult).
    found = findNearest(services, *this, isData, true);
    NyraContext::setRayResult(found, found ? &isData : nullptr, 0);
  } else {
    IntersectionData data;
    found = findNearest(services, *this, data, false);
    setRayResult(found, found ? &data : nullptr, 0);
  }
  if (!found) {
    environment();
    return false;
  }
  // A culled back face is not there: the ray goes on behind it.
  if (culledHit(*this)) [[unlikely]] {
    result.makeTransparent();
    return true;
  }
  GIEngine* gi = services ? services->gi : nullptr;
  if (gi && gi->answerHit(*this)) return false;
  NyraSequenceData* sequence = core ? core->getSequenceData() : nullptr;
  if (sequence && sequence->intersectionShader) {
    sequence->intersectionShader->shade(*this);
  } else {
    shadeHit();
  }
  if (gi) gi->shadedHit(*this);
  return !result.transparency.isBlack() && isLightSurface(isData.material);
}

namespace {

// What a ray's continuations let through from its first surface on, times t: the continued
// context's path weight over that of the context at the start of the nest, each continuation
// having taken its surface's transparency into the weight (the mean of the three).
float passedShare(const NyraContext& rc, const Color& t, int nested) {
  const NyraContext* first = &rc;
  for (int i = 0; i < nested && first->parent; ++i) first = first->parent;
  const float before = first->rayWeight.intensity();
  return before > 0.0f ? (rc.rayWeight * t).intensity() / before : t.intensity();
}

}  // namespace

void traceThrough(NyraContext& rc, const Color& t) { NyraContext::continueBehind(rc, t, true); }

// Takes from's hit as the surface passed at its distance, after the ones from passed there before
// (the same distance, within the band).
void NyraContext::passOver(const NyraContext& from) {
  const double at = from.hitDistance;
  const PassedSurfaces& before = from.passed;
  int n = before.count > 0 && !(at > before.at + passedBand(from, before.at)) ? before.count : 0;
  if (&from != this) {
    for (int i = 0; i < n; ++i) {
      passed.primitive[i] = before.primitive[i];
      passed.hitId[i] = before.hitId[i];
    }
  }
  const RayTreePrimitive* hit = from.isData.primitive;
  passed.at = at;
  if (!hit || !from.hasHit || n == PassedSurfaces::kMax) {
    passed.count = -1;
    return;
  }
  passed.primitive[n] = hit;
  passed.hitId[n] = from.isData.hitId;
  passed.count = n + 1;
}

namespace {

// The channel sink of a ray's continuation behind the surfaces it passes: each surface behind
// stores into a fragment of the ray's own channels, which the ray's channels take weighed by what
// lets that surface's colour through (a surface found again, whose colour is not seen, adds
// nothing; the material id is the first surface's that stores one). Without it the light of what
// a camera ray sees past a portal, an invisible light or a clear surface was in no light channel.
class BehindChannels {
 public:
  BehindChannels(const NyraContext& rc, NyraContext& c) {
    if (!rc.channels) return;
    sink = rc.channels;
    gathered = *rc.channels;
    gathered.clear();
    c.channels = &gathered;
  }
  BehindChannels(const BehindChannels&) = delete;
  BehindChannels& operator=(const BehindChannels&) = delete;
  // The last surface's channels, weighed by w, into the ray's; the fragment starts again.
  void take(const Color& w) {
    if (!sink) return;
    // Merged with the id unweighted, which is the id where the sink had none; else the sink's again.
    const bool hadId = sink->has(channelMaterialId);
    const Color id = sink->get(channelMaterialId);
    sink->merge(gathered, w, 1);
    if (hadId)
      if (Color* v = sink->address(channelMaterialId)) *v = id;
    gathered.clear();
  }
  // Before the continuation is released.
  void leave(NyraContext& c) {
    if (sink) c.channels = nullptr;
  }

 private:
  RenderChannelFragment* sink = nullptr;
  RenderChannelFragment gathered;
};

bool isWhite(const Color& c) { return c == Color(1.0f, 1.0f, 1.0f); }

// The renderer whose camera rays rc belongs to, or null (a bare core).
NyraRenderer* rendererOf(const NyraContext& rc) { return dynamic_cast<NyraRenderer*>(rc.core); }

// The sample's G-buffer from c, what the camera ray rc met behind the surface it was let by: c's
// hit or miss (or, where c let the ray by in turn, what c found behind that).
void writeGBufferBehind(NyraRenderer& renderer, NyraContext& rc, NyraContext& c) {
  const bool missed =
      c.channelFlags & channelFlagGBufferBehind ? (c.channelFlags & channelFlagMissBehind) != 0 : !c.hasHit;
  // With the camera ray's channel store, where the renderer keeps what it writes there.
  RenderChannelFragment* const own = c.channels;
  c.channels = rc.channels;
  renderer.setDefaultRenderChannels(c);
  c.channels = own;
  if (missed) rc.channelFlags |= channelFlagMissBehind;
}

}  // namespace

// The continuation takes the lights' surfaces (and the culled faces) behind one another in a loop:
// each is laid over what lies behind it as traceCurrentRay would (its volumes' segment over it), so
// that any number of them costs no depth. A surface that continues the ray itself (a material's
// transparency, counted) nests a continuation of its own, to the options' transparency levels and
// while what the nest lets through stays above their cutoff; past that nothing more is seen.
void NyraContext::continueBehind(NyraContext& rc, const Color& t, bool counted) {
  Color seen(0.0f, 0.0f, 0.0f), behind(0.0f, 0.0f, 0.0f);
  const int nested = rc.rayInfo >> 24;
  const ShadingServices* s = rc.services;
  const bool more = !counted || (nested < (s ? s->transparencyLevels : kMaxNestedSurfaces) &&
                                 passedShare(rc, t, nested) > (s ? s->transparencyCutoff : 0.001f));
  NyraContext* c = !t.isBlack() && !(rc.rayFlags & rayFlagShadow) && more ? rc.newSameContext(0) : nullptr;
  if (c) {
    c->rayInfo = (rc.rayInfo & 0xFFFFFF) | ((nested + (counted ? 1 : 0)) << 24);
    c->rayWeight = rc.rayWeight * t;
    // The ray's channels take what each surface behind stores, weighed as its colour is.
    BehindChannels channels(rc, *c);
    const double bias = ShadingServices::kRayOffset;
    // A camera ray's surface that lets it by unchanged (an invisible light, a portal, a culled
    // face) is not there for the sample's G-buffer: the first surface behind that shows itself
    // (or the miss) writes it, and the shading channels that write the sample's fragment.
    NyraRenderer* gbuffer = !counted && rc.fragment && rc.rayLevel == 0 && isWhite(t) ? rendererOf(rc) : nullptr;
    if (gbuffer) {
      c->fragment = rc.fragment;
      rc.channelFlags |= channelFlagGBufferBehind;
    }
    // What the surfaces passed so far let through to the next.
    Color through(1.0f, 1.0f, 1.0f);
    c->passOver(rc);
    for (double last = rc.hitDistance;;) {
      c->tmin = last + bias;
      if (typeid(*c) != typeid(NyraContext)) {
        // An engine's own context traces its own way; the lights behind nest in its trace.
        seen += through * c->traceCurrentRay();
        channels.take(t * through);
        behind = through * c->result.transparency;
        if (gbuffer) writeGBufferBehind(*gbuffer, rc, *c);
        break;
      }
      c->viewDir = c->dir;
      const bool passes = c->traceToSurface();
      // A hit before the last (a surface found again) ends the ray there; another surface at the
      // last one's distance is met.
      if (c->hasHit && !(c->hitDistance > (searchesPastTies(*c) ? last - passedBand(*c, last) : last))) break;
      const Color lets = c->result.transparency;
      if (gbuffer && !(passes && isWhite(lets))) {
        writeGBufferBehind(*gbuffer, rc, *c);
        c->fragment = nullptr;
        gbuffer = nullptr;
      }
      if (throughVolumes(*c)) c->result = over(c->sampleSegment(c->hasHit ? c->hitDistance : c->tmax), c->result);
      seen += through * c->result.color;
      channels.take(t * through);
      through *= c->result.transparency;
      if (!passes) {
        behind = through;
        break;
      }
      c->rayWeight *= lets;
      c->passOver(*c);
      last = c->hitDistance;
    }
    // The same ray: a density the lights behind added to it (past a light portal) is its own.
    rc.rayProb = c->rayProb;
    channels.leave(*c);
    c->releaseContext();
  }
  rc.result.color += seen * t;
  // From the registers: the transparency read back just after its parts were stored would wait
  // for them.
  const Color transparency = t * behind;
  rc.result.transparency = transparency;
  if (rc.shadingFlags & shadingFlagOwnAlpha) {
    // The surface's own alpha over that of what lies behind (one less what it lets through).
    rc.shadingFlags &= ~shadingFlagOwnAlpha;
    rc.result.alpha += rc.result.alphaTransparency * oneMinusClamped(behind);
    rc.result.alphaTransparency *= behind;
    return;
  }
  rc.result.alpha = oneMinusClamped(transparency);
  rc.result.alphaTransparency = transparency;
}

ShadeResult NyraContext::sampleSegment(double to) {
  ShadeResult segment;
  segment.makeTransparent();
  const bool inEnvironment = inEnvironmentVolumes(*this);
  if (!volume && !inEnvironment) return segment;
  const ShadeResult kept = result;
  segmentStart = along(origin, dir, tmin);
  segmentEnd = along(origin, dir, to);
  const int n = volume ? 1 : environmentVolumes->count;
  for (int i = 0; i < n; ++i) {
    NyraVolume* v = volume ? volume : environmentVolumes->items[i];
    if (!v) continue;
    result.makeTransparent();
    v->sampleVolume(*this);
    segment = over(segment, result);
  }
  result = kept;
  return segment;
}

Color NyraContext::traceShadowRay(const NyraContext& from, const TracePoint& o, const Vector& d, double rayMin,
                                  double rayMax, int kind, float length) {
  if ((rayFlags & rayFlagShadow) && &from != this && &typeid(*this) == &typeid(NyraContext)) [[likely]] {
    setRay(o, d, rayMin, rayMax);
    return traceShadow(&from, kind, length);
  }
  // An engine's own context traces its own way; so does a context that casts no shadow ray. A
  // context's own hit is gone once its trace starts: differentials from it are taken first.
  // Out of line, so that the shadow rays of the core's own contexts go straight to their trace.
  return [](NyraContext& rc, const NyraContext& from, const TracePoint& o, const Vector& d, double rayMin,
            double rayMax, int kind, float length) __attribute__((noinline)) {
    if ((rc.rayFlags & rayFlagShadow) && &from != &rc && typeid(rc) == typeid(NyraContext)) {
      rc.setRay(o, d, rayMin, rayMax);
      return rc.traceShadow(&from, kind, length);
    }
    if (rc.spawnPending) rc.completeSpawn();
    setReflectDerivs(from, rc, d, kind, length);
    return rc.traceUnitRay(o, d, rayMin, rayMax);
  }(*this, from, o, d, rayMin, rayMax, kind, length);
}

Color NyraContext::traceShadow(const NyraContext* derivsFrom, int derivsKind, float derivsLength) {
  if (spawnPending) {
    clearAllButRecord(*this);  // completeSpawn makes the record empty
  } else {
    clear();
  }
  Color through(1.0f, 1.0f, 1.0f);
  const double bias = ShadingServices::kRayOffset;
  const double start = tmin;
  const bool inVolume = volume || environmentVolumes;
  // The parent's fields and the differentials are due before the first surface or volume is
  // shaded.
  const auto setDerivs = [&] {
    if (spawnPending) completeSpawn();
    if (derivsFrom) setReflectDerivs(*derivsFrom, *this, dir, derivsKind, derivsLength);
  };
  // Every surface up to the ray's end is met, to the options' transparency levels: the loop ends
  // at a blocker, at the end, or at a surface found no farther than the last one (which was
  // counted). The materials' surfaces that let light through are counted.
  int surfaces = 0;
  for (int n = 0;; ++n) {
    // Most shadow rays reach their light: the any-hit search tells them before any surface is
    // looked for or a record made for one; only the volumes on the way are left. It also tells
    // those that a surface known to stop every shadow ray blocks.
    const CoreRayServer::ShadowHit seen = n == 0 ? shadowHitOf(*this) : CoreRayServer::kMayHit;
    if (seen == CoreRayServer::kBlocked) {
      through.makeZero();
      break;
    }
    if (seen == CoreRayServer::kClear) {
      if (!inVolume || !throughVolumes(*this)) {
        // All of it comes through: nothing is blocked.
        transmitted = through;
        result.clear();
        return through;
      }
      setDerivs();
      through *= sampleSegment(tmax).transparency;
      if (through.isBlack()) through.makeZero();
      break;
    }
    if (n == 0) setDerivs();
    IntersectionData data;
    const bool found = findNearest(services, *this, data, false);
    if (found && n > 0 && !(data.distance > hitDistance)) break;
    // What the volumes let through between the last surface and the next (or the ray's end).
    if (inVolume && throughVolumes(*this)) {
      through *= sampleSegment(found ? data.distance : tmax).transparency;
      if (through.isBlack()) {
        through.makeZero();
        break;
      }
    }
    if (!found) break;
    setRayResult(true, &data, 0);
    if (culledHit(*this)) [[unlikely]] {
      tmin = hitDistance + bias;
      continue;
    }
    // A surface that writes nothing stops the ray; one that answers neither alpha nor
    // transparency is passed (a light's own surface for the light's own rays).
    result.clear();
    result.alpha.makeWhite();
    shadeHit();
    const bool passed = result.alpha.isBlack() && result.transparency.isBlack();
    if (!passed) {
      through *= result.transparency;
      // Past the options' transparency levels, or below their cutoff, nothing comes through; a
      // light's own surface does not count.
      const bool counts = !through.isBlack() && !isLightSurface(isData.material);
      if (counts && (++surfaces > (services ? services->transparencyLevels : kMaxNestedSurfaces) ||
                     !(through.intensity() > (services ? services->transparencyCutoff : 0.001f))))
        through.makeZero();
    }
    // A surface that let nothing through and whose shader says no shadow ray ever passes it
    // blocks the next shadow rays from their any-hit search on.
    if (!passed && result.transparency.isBlack() && services && services->coreRayServer &&
        blocksEveryShadowRay(shaderOf(isData)))
      services->coreRayServer->markShadowBlocker(isData.primitive);
    if (through.isBlack()) {
      through.makeZero();
      break;
    }
    tmin = hitDistance + bias;
  }
  tmin = start;
  transmitted = through;
  result.clear();
  result.transparency = oneMinusClamped(through);
  result.alphaTransparency = result.transparency;
  return through;
}

void NyraContext::setPseudoHit(const TracePoint& p, const Vector& n, double distance) {
  if (spawnPending) completeSpawn();
  hasHit = true;
  hitKind = 2;
  isData = IntersectionData();
  hitObject = nullptr;
  surfaceProperties = nullptr;
  shadingFlags = 0;
  hitStamp = nextHitStamp();
  hitDistance = distance;
  point = refPoint = p;
  normal = gnormal = n;
  backSide = 0;
  normalFlipped = 0;
  setTangentNormal(normal);
}

void NyraContext::setLookupPoint(const TracePoint& p) {
  if (spawnPending) completeSpawn();
  point = refPoint = p;
  hitDistance = (p.x - origin.x) * dir.x + (p.y - origin.y) * dir.y + (p.z - origin.z) * dir.z;
  hitStamp = nextHitStamp();
}

bool NyraContext::isFilteringRequired() const {
  // A GI ray stands for a wide cone of directions, which the pixel's differentials it carries do
  // not describe: it looks its textures up unfiltered, as shadow rays do.
  if (rayFlags & (rayFlagShadow | rayFlagGI)) return false;
  if (!services) return true;
  return services->filterMaps && (!(rayFlags & rayFlagGlossy) || services->filterMapsForGlossyRays);
}

bool NyraContext::lightSamplesCombinedWithBRDF() const { return services && services->combinedLightSampling; }

bool NyraContext::shadeCurrentHit() {
  if (!isData.material && !isData.bsdf) return false;
  shadeHit();
  return true;
}

void NyraContext::shadeHit() {
  if (services && (!services->lightsOn || services->overrideMaterials)) [[unlikely]] {
    const bool light = isLightSurface(isData.material);
    // With the lights off a light's own surface is not there: every ray passes it.
    if (light && !services->lightsOn) {
      result.makeTransparent();
      return;
    }
    // With the materials overridden every other surface takes the core's override material.
    if (!light && services->overrideMaterials) {
      OverrideBSDF bsdf(*this);
      shadeWithSampler(&bsdf);
      return;
    }
  }
  if (isData.material) {
    isData.material->shade(*this);
    return;
  }
  BSDFInterface* bi = isData.bsdf;
  if (!bi) {
    // A surface without material: opaque black.
    result.alpha.makeWhite();
    return;
  }
  BSDFSampler* sampler = bi->newBSDF(*this, 0);
  if (!sampler) return;
  shadeWithSampler(sampler);
  bi->deleteBSDF(*this, sampler);
}

void NyraContext::shadeWithSampler(BSDFSampler* sampler) {
  if (!sampler) return;
  if (rayFlags & rayFlagShadow) {
    result.color.makeZero();
    result.transparency = sampler->getBSDFTransparency(*this);
    result.alpha = oneMinusClamped(result.transparency);
    result.alphaTransparency = result.transparency;
    return;
  }
  if (photon) {
    photon->hit(*this, sampler);
    return;
  }
  BRDFSampler* seen = backSide ? sampler->getBRDF(bsdfSideBack) : nullptr;
  const bool farSide = seen && seen->lightsFarSide();
  if (farSide) flipNormal();
  const Color c = evalLight(sampler);
  sampler->traceBSDFForward(*this, 1);
  result.color += c;
  if (farSide) flipNormal();
}

namespace {

// The sequence's light manager that shading asks, or null: none outside a sequence, and none
// while an engine renders the frames (its manager's hooks are the engine's own).
NyraGlobalLightManager* shadingLightManager(const NyraContext& rc) {
  const NyraSequenceData* s = rc.core ? rc.core->getSequenceData() : nullptr;
  return s && s->giEngineKind != 2 ? s->globalLightManager : nullptr;
}

}  // namespace

Color NyraContext::evalLight(BSDFSampler* bsdf) const {
  if (!bsdf) return Color(0.0f, 0.0f, 0.0f);
  BRDFSampler* brdf = bsdf->getBRDF(backSide ? bsdfSideBack : bsdfSideFront);
  if (!brdf) return Color(0.0f, 0.0f, 0.0f);
  Color c = brdf->getSelfIllumination(*this);
  // A photon map that holds the direct light gives it with the hit's diffuse light.
  if (services && services->gi && services->gi->directLightInMap(*this)) return c;
  if (NyraGlobalLightManager* manager = shadingLightManager(*this)) {
    c += manager->evalLight(*this, *brdf);
  } else {
    c += coreDirectLight(*brdf);
  }
  return c;
}

namespace {

// The light that takes the scene's lights' place while they are off: white, of intensity 1, along
// the camera's view axis (from behind the camera), without shadows.
Color defaultLight(const NyraContext& rc, BRDFSampler& brdf) {
  if (!rc.core) return Color(0.0f, 0.0f, 0.0f);
  Vector axes[3];
  cameraAxesAt(rc.core->getSequenceData(), rc.core->getFrameData(), rc.timeFraction, axes);
  const Vector towards = normalize0(axes[2]);
  Color lit(1.0f, 1.0f, 1.0f), unlit(1.0f, 1.0f, 1.0f);
  return brdf.eval(rc, towards, lit, unlit, 1e18f, lightFlagDiffuse | lightFlagSpecular);
}

}  // namespace

Color NyraContext::coreDirectLight(BRDFSampler& brdf) const {
  if (!services || !services->lightManager) return Color(0.0f, 0.0f, 0.0f);
  // Only GI: a point no GI ray reached (a camera ray's hit, what its reflections and refractions
  // see) takes no direct light; the points GI rays reach take it, so it reaches the image as
  // indirect light.
  if (services->directLightOnlyInGI && giDepth == 0 && !(rayFlags & rayFlagGI)) return Color(0.0f, 0.0f, 0.0f);
  if (!services->lightsOn) return services->defaultLights ? defaultLight(*this, brdf) : Color(0.0f, 0.0f, 0.0f);
  // A hit whose shade data names its lights is lit by those alone.
  PluginBase* sd = hitShadeData();
  auto* named = sd ? static_cast<LightListInterface*>(sd->newInterface(EXT_LIGHT_LIST)) : nullptr;
  const NyraPluginList* lights = named ? named->getLightList() : nullptr;
  return lights ? evalPluginLights(*this, brdf, *lights) : services->lightManager->eval(*this, brdf);
}

namespace {

// The run of the core's own diffuse bounces: glossySubdivs rays, one on a pass that suppresses
// sampling.
RunAsk bounces(int glossySubdivs) { return RunAsk::samples(glossySubdivs).onPrepass(RunAsk::Prepass::One); }

// One cosine-weighted bounce per sample.
class DiffuseBounce : public AdaptiveColorSampler {
 public:
  explicit DiffuseBounce(const Matrix& frame) : frame(frame) {}
  Color getSample(const NyraContext& rc, NyraContext& nrc, float uc, float*) override {
    const float v = dmc::value(rc.dmcSeed, 0x894032AC, uint32_t(nrc.dmcSample), 1);
    const double r = std::sqrt(double(uc));
    const double phi = 2.0 * M_PI * double(v);
    const Vector local(r * std::cos(phi), r * std::sin(phi), std::sqrt(std::max(0.0, 1.0 - double(uc))));
    const Vector d = frame * local;
    nrc.rayProb = float(2.0 * double(local.z));
    return nrc.traceUnitDir(d, rc.services->rayBias, rc.services->maxRayDistance);
  }
  void multResult(float) override {}
  Matrix frame;
};

// One uniformly chosen direction of the whole sphere per sample (a point inside a volume): the
// mean is the light arriving there averaged over all directions.
class SphereGather : public AdaptiveColorSampler {
 public:
  Color getSample(const NyraContext& rc, NyraContext& nrc, float uc, float*) override {
    const float v = dmc::value(rc.dmcSeed, 0x894032AD, uint32_t(nrc.dmcSample), 1);
    const double z = 1.0 - 2.0 * double(uc);
    const double r = std::sqrt(std::max(0.0, 1.0 - z * z));
    const double phi = 2.0 * M_PI * double(v);
    const Vector d(float(r * std::cos(phi)), float(r * std::sin(phi)), float(z));
    nrc.rayProb = 0.5f;
    return nrc.traceUnitDir(d, 0.0, rc.services->maxRayDistance);
  }
  void multResult(float) override {}
};

// The diffuse bounce that also gathers what the environment alone would give along the same
// directions: the light a matte receives with no object in the way.
class MatteBounce : public DiffuseBounce {
 public:
  using DiffuseBounce::DiffuseBounce;
  Color getSample(const NyraContext& rc, NyraContext& nrc, float uc, float* w) override {
    const Color seen = DiffuseBounce::getSample(rc, nrc, uc, w);
    sky += nrc.environment();
    return seen;
  }
  void multResult(float f) override { sky *= f; }
  Color sky{0.0f, 0.0f, 0.0f};
};

// The core's matte GI: one set of cosine-weighted bounces, what they see and what the environment
// alone gives along them.
void coreMatte(NyraContext& rc, Color& unshadowed, Color& shadowed) {
  const ShadingServices* s = rc.services;
  if (!s || !s->giOn || !s->dmcSampler || !rc.hasHit || (rc.hitKind & 3) == 2) return;
  if (rc.giDepth >= s->maxDiffuseDepth || (rc.rayFlags & rayFlagShadow)) return;
  NyraContext* nrc = rc.newSpawnContext(2, Color(1.0f, 1.0f, 1.0f), 0x8010, rc.normal);
  if (!nrc) return;
  MatteBounce bounce(makeNormalMatrix(rc.normal));
  s->dmcSampler->sample(shadowed, &bounce, rc, *nrc, bounces(s->glossySubdivs), int(0x894032AE));
  unshadowed = bounce.sky;
  nrc->releaseContext();
}

}  // namespace

void DefaultGlobalLightManager::evalMatte(NyraContext& rc, Color& unshadowed, Color& shadowed) {
  coreMatte(rc, unshadowed, shadowed);
}

DefaultNyraSurfaceProperties* NyraContext::getSurfaceProperties() const {
  if (!surfaceProperties) return nullptr;
  return static_cast<DefaultNyraSurfaceProperties*>(surfaceProperties->newInterface(EXT_SURFACE_PROPERTIES));
}

void NyraContext::evalMatte(Color& unshadowed, Color& shadowed) {
  unshadowed.makeZero();
  shadowed.makeZero();
  NyraGlobalLightManager* manager = shadingLightManager(*this);
  if (!manager) {
    coreMatte(*this, unshadowed, shadowed);
  } else if (auto* own = dynamic_cast<DefaultGlobalLightManager*>(manager)) {
    own->evalMatte(*this, unshadowed, shadowed);
  }
}

int NyraContext::diffuseDepthLimit() const { return services ? services->maxDiffuseDepth : 0; }

Color NyraContext::evalDiffuse() const {
  if (NyraGlobalLightManager* manager = shadingLightManager(*this)) return manager->evalDiffuse(*this);
  return coreDiffuse();
}

Color NyraContext::evalDiffuseFor(const Color& reflectance) {
  const Color weight = rayWeight;
  rayWeight = weight * reflectance;
  const Color c = evalDiffuse();
  rayWeight = weight;
  return c;
}

Color NyraContext::coreDiffuse() const {
  if (hasHit && (hitKind & 3) == 2) {
    // A pseudo hit inside a volume has no surface: the brute-force estimate over the sphere.
    if (!services || !services->giOn || !services->dmcSampler || giDepth >= services->maxDiffuseDepth)
      return Color(0.0f, 0.0f, 0.0f);
    NyraContext* nrc = newSpawnContext(2, Color(1.0f, 1.0f, 1.0f), 0x8010, normal);
    if (!nrc) return Color(0.0f, 0.0f, 0.0f);
    nrc->origin = point;
    SphereGather gather;
    Color res(0.0f, 0.0f, 0.0f);
    services->dmcSampler->sample(res, &gather, *this, *nrc, bounces(services->glossySubdivs),
                                 int(0x894032AD));
    nrc->releaseContext();
    return res;
  }
  const Color caustics = services && services->photons ? services->photons->caustics(*this) : Color(0.0f, 0.0f, 0.0f);
  // The surface takes its share of the indirect light (the caustics carry their own multiplier).
  const DefaultNyraSurfaceProperties* props = getSurfaceProperties();
  const float receive = props ? props->receiveGI : 1.0f;
  if (services && services->gi) return services->gi->diffuse(*this) * receive + caustics;
  if (!services || !services->giOn || !services->dmcSampler || !hasHit) return caustics;
  if (giDepth >= services->maxDiffuseDepth) return caustics;
  NyraContext* nrc = newSpawnContext(2, Color(1.0f, 1.0f, 1.0f), 0x8010, normal);
  DiffuseBounce bounce(makeNormalMatrix(normal));
  Color res(0.0f, 0.0f, 0.0f);
  services->dmcSampler->sample(res, &bounce, *this, *nrc, bounces(services->glossySubdivs), int(0x894032AC));
  nrc->releaseContext();
  return res * receive + caustics;
}

float NyraContext::getDMCValue() {
  if (pathVertex) return pathVertex->nextSample();
  return dmc::value(dmcSeed, uint32_t(dmcSequence), uint32_t(dmcSample), uint32_t(3 + dmcDimension++));
}

float NyraContext::getRelativeIOR(float ior) const {
  if (!(ior > 0.0f)) return 1.0f;
  if (!backSide) {
    NyraVolume* out = currentVolume(nullptr);
    const float outside = out ? out->getIOR(*this) : 1.0f;
    return outside / ior;
  }
  NyraVolume* inner = currentVolume(nullptr);
  NyraVolume* out = inner ? currentVolume(inner) : nullptr;
  const float outside = out ? out->getIOR(*this) : 1.0f;
  return ior / outside;
}

float NyraContext::getDMCParam(int dimension) const {
  if (pathVertex) return pathVertex->sampleAt(dimension);
  return dmc::value(dmcSeed, uint32_t(dmcSequence), uint32_t(dmcSample), uint32_t(dimension));
}

void NyraContext::openVolume(NyraVolume* v, int direction, int mode, int) {
  if (mode == 0) return;
  if (direction >= 1)
    volume = v;
  else if (volume == v)
    volume = currentVolume(v);
}

NyraVolume* NyraContext::currentVolume(NyraVolume* inner) const {
  if (!inner) return volume;
  const NyraContext* c = this;
  while (c && c->volume != inner) c = c->parent;
  while (c && c->volume == inner) c = c->parent;
  return c ? c->volume : nullptr;
}

void NyraContext::flipNormal() {
  if (spawnPending) completeSpawn();
  normal = -normal;
  gnormal = -gnormal;
  normalFlipped ^= 1;
}

// The class's own allocation function serves the over-aligned type too, so it keeps the alignment.
void* NyraContext::operator new(std::size_t size) {
  return ::operator new(size, std::align_val_t(alignof(NyraContext)));
}
void NyraContext::operator delete(void* p) noexcept { ::operator delete(p, std::align_val_t(alignof(NyraContext))); }

}  // namespace NUtils
