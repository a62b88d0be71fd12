#include "core/shading/core_rayserver.h"

#include <embree3/rtcore.h>
#include <emmintrin.h>
#include <sys/mman.h>
#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

#include <algorithm>
#include <atomic>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <optional>
#include <string>
#include <typeinfo>
#include <utility>

#include "raytrees/ndtree.h"
#include "raytrees/triangles.h"
#include "sdk/utils/debug.h"
#include "sdk/utils/progress.h"
#include "sdk/utils/thread_manager.h"

namespace NUtils {

namespace {

void reportDeviceError(void*, RTCError code, const char* text) {
  debugPrintf("[CoreRayServer] Embree error %i: %s\n", int(code), text ? text : "");
}

// The device's build threads are given their work and waited for inside its task scheduler, which
// the thread sanitizer does not see: each geometry record is handed to them and taken back
// explicitly, so that what they read of it is still checked against what this library writes.
void handOver([[maybe_unused]] const void* scene) {
#if defined(__SANITIZE_THREAD__)
  __tsan_release(const_cast<void*>(scene));
#endif
}
void takeOver([[maybe_unused]] const void* scene) {
#if defined(__SANITIZE_THREAD__)
  __tsan_acquire(const_cast<void*>(scene));
#endif
}

// kDeviceConfig and the device's build threads: as many as a render's pools take when the device
// is made.
std::string ownDeviceConfig() {
  return std::string(CoreRayServer::kDeviceConfig) + ",threads=" + std::to_string(renderThreadLimit());
}

// One device for the process: its thread pool builds every render's accelerator. A configuration
// from the environment that Embree refuses (an instruction set the processor lacks, say) is
// reported on standard error, and the device is made without it.
RTCDevice sharedDevice() {
  static RTCDevice device = [] {
    const std::string config = CoreRayServer::deviceConfig(), own = ownDeviceConfig();
    RTCDevice d = rtcNewDevice(config.c_str());
    if (!d && config != own) {
      std::fprintf(stderr,
                   "[CoreRayServer] Embree refuses the device configuration \"%s\" (error %i); NYRA_EMBREE_CONFIG "
                   "is ignored\n",
                   config.c_str(), int(rtcGetDeviceError(nullptr)));
      d = rtcNewDevice(own.c_str());
    }
    if (d) rtcSetDeviceErrorFunction(d, reportDeviceError, nullptr);
    return d;
  }();
  return device;
}

// What a hit on one of the server's own triangles names: its owner (the GeometryGenerator that
// fills the record) and its id.
class CoreTriangle final : public RayTreePrimitive {
 public:
  int intersect(RayQuery&) override { return 0; }  // traced by the accelerator
};

// A static triangle's vertices and id in one cache line: the accelerator's vertex buffer (a
// vertex every 16 bytes, three of the four used), so that naming and refining a hit reads one
// line.
struct alignas(64) TriangleLine {
  float a[3];
  int id;
  float b[3];
  float spare0;
  float c[3];
  float spare1[5];
};
static_assert(sizeof(TriangleLine) == 64);

// Memory for large arrays that every ray reads at a random place: in 2 MB pages where the system
// grants them, so that a read misses the cache but not the address translation as well.
template <class T>
struct LargePageAllocator {
  using value_type = T;
  LargePageAllocator() = default;
  template <class U>
  LargePageAllocator(const LargePageAllocator<U>&) {}
  static constexpr size_t kPage = size_t(2) << 20;
  T* allocate(size_t n) {
    const size_t bytes = n * sizeof(T);
    if (bytes < kPage) return static_cast<T*>(::operator new(bytes, std::align_val_t(alignof(T))));
    const size_t rounded = (bytes + kPage - 1) / kPage * kPage;
    void* p = std::aligned_alloc(kPage, rounded);
    if (!p) throw std::bad_alloc();
    madvise(p, rounded, MADV_HUGEPAGE);
    return static_cast<T*>(p);
  }
  void deallocate(T* p, size_t n) {
    if (n * sizeof(T) < kPage)
      ::operator delete(p, std::align_val_t(alignof(T)));
    else
      std::free(p);
  }
  template <class U>
  bool operator==(const LargePageAllocator<U>&) const {
    return true;
  }
};


// The smallest float at or above d, so that a single-precision bound never cuts off an exact hit.
// Every ray's bound passes here: the next float up is taken from the bits, not from libm.
float floatAtOrAbove(double d) {
  float f = float(d);
  if (double(f) < d && f < FLT_MAX) {
    if (f == 0.0f) return FLT_TRUE_MIN;
    uint32_t bits = std::bit_cast<uint32_t>(f);
    bits = f > 0.0f ? bits + 1 : bits - 1;
    f = std::bit_cast<float>(bits);
  }
  return f;
}

void cross(const double a[3], const double b[3], double out[3]) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}

double dot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// A hit refined on its triangle: distance and weights (1 - v - u, v, u) of the first, second and
// third vertex.
struct RefinedHit {
  double distance;
  float weights[3];
};

// The hit on the triangle p (first vertex and two edges, double) recomputed in double precision
// with the trees' triangle test. A triangle the ray runs along keeps the accelerator's
// single-precision answer (t, u, v). One division: the three quotients share the reciprocal of
// the ray's dot with the normal.
[[gnu::always_inline]] inline RefinedHit refineHit(const double p[9], const RayQuery& ray, float t, float u,
                                                   float v) {
  const double* e1 = p + 3;
  const double* e2 = p + 6;
  double n[3];
  cross(e1, e2, n);
  const double d[3] = {ray.direction[0], ray.direction[1], ray.direction[2]};
  const double r = 1.0 / dot(d, n);
  const double w[3] = {p[0] - ray.origin[0], p[1] - ray.origin[1], p[2] - ray.origin[2]};
  double q[3];
  cross(w, d, q);
  const double dv = dot(e2, q) * r, du = -dot(e1, q) * r, dist = dot(n, w) * r;
  // Finite exactly when all three are: a zero, infinite or NaN product turns the sum NaN.
  if (!std::isnan(dv * 0.0 + du * 0.0 + dist * 0.0)) return {dist, {float(1 - dv - du), float(dv), float(du)}};
  return {t, {1.0f - u - v, u, v}};
}

enum class Kind { staticTriangles, movingTriangles, primitives };

// The ray a trace carries through the accelerator's callbacks.
struct TraceContext {
  RTCIntersectContext base;
  RayQuery* ray;
  int result;
  // A ray starting beyond 0 is searched from a little before its start: the accelerator's ray
  // starts `along` the query's ray (its distances are the query's less `along`), and a candidate
  // triangle up to `nearGuard` (in the accelerator's distances), one the ray meets at a low angle,
  // or any with `strict`, is taken only when its distance in double lies beyond the start.
  double start;
  double along;
  float nearGuard;
  bool strict;
  // The nearest-hit search keeps the hit found beside the accelerator in the ray's record; a
  // primitive the accelerator tests may overwrite it, so the first such test saves it here.
  SavedHit* besideHit;
  bool besideSaved;
  // A shadow ray's search (CoreRayServer::shadowHit): only triangles marked as shadow blockers end
  // it; a hit on anything else is noted in `otherHit`.
  bool blockersOnly;
  bool otherHit;
};

}  // namespace

// A primitive that expands when a ray first reaches it, and what it expanded to; a part that
// needs preparation itself has an expansion of its own.
struct CoreRayServer::Expansion {
  Expansion(RayTreePrimitive* p, bool m) : primitive(p), moving(m) {}
  RayTreePrimitive* primitive;
  bool moving;
  std::atomic<int> ready{0};
  std::vector<RayTreePrimitive*> parts;
  std::vector<std::unique_ptr<Expansion>> children;
  // The part's box, taken once its parent has expanded: rays test it without asking the part,
  // whose getBBox may keep what it answers for the builds that split it.
  StaticBox box;
  MovingBox movingBox;
  // A tree over the parts' index ranges (a node's range splits in two halves), each node the
  // union of its parts' widened boxes (a moving part's over its interval), so that a ray tests
  // only the parts in the nodes it crosses, still in the order they were inserted. Empty: the
  // parts are few, or one's box is unknown, and every ray tests them all.
  struct Node {
    double lo[3], hi[3];
    uint32_t begin, end;
    // The second half's node (the first half's follows this one); 0 for a leaf.
    uint32_t second;
  };
  std::vector<Node> tree;

  void takeBox() {
    if (moving)
      static_cast<RayTreeBoxPrimitive<MovingBox>*>(primitive)->getBBox(movingBox);
    else
      static_cast<RayTreeBoxPrimitive<StaticBox>*>(primitive)->getBBox(box);
  }
};

namespace {

// The tree an expanding primitive inserts its parts into: the parts become the expansion's.
template <class Box>
class ExpansionRegistry final : public DynamicRaycaster<Box> {
 public:
  ExpansionRegistry(CoreRayServer* server, CoreRayServer::Expansion* node) : server_(server), node_(node) {}
  void insert(int, RayTreeBoxPrimitive<Box>* part, RayTreePrimitive* owner, int id) override {
    if (!part) return;
    part->owner = owner;
    part->id = id;
    node_->parts.push_back(part);
    node_->children.push_back(part->needsPreparation
                                  ? std::make_unique<CoreRayServer::Expansion>(part, node_->moving)
                                  : nullptr);
  }
  // Removes the parts the primitive inserted.
  void remove(int, RayTreeBoxPrimitive<Box>* primitive) override {
    size_t kept = 0;
    for (size_t i = 0; i < node_->parts.size(); ++i) {
      if (node_->parts[i]->owner == primitive) continue;
      node_->parts[kept] = node_->parts[i];
      node_->children[kept] = std::move(node_->children[i]);
      ++kept;
    }
    node_->parts.resize(kept);
    node_->children.resize(kept);
  }
  void notifyHandler(int, int) override {}
  int newRayId() override { return server_->newRayId(); }
  int reserveRayIds(int n) override { return server_->reserveRayIds(n); }

 private:
  CoreRayServer* server_;
  CoreRayServer::Expansion* node_;
};

bool finiteBox(const StaticBox& b) {
  for (int k = 0; k < 3; ++k)
    if (!std::isfinite(b.pmin[k]) || !std::isfinite(b.pmax[k])) return false;
  return b.isValid();
}

// The box a moving box covers over its time interval (over [0, 1] when it has none).
StaticBox sweptBox(const MovingBox& m) {
  const bool timed = std::isfinite(m.tmin) && std::isfinite(m.tmax) && m.tmin <= m.tmax;
  StaticBox b = m.at(timed ? m.tmin : 0.0f);
  b.grow(m.at(timed ? m.tmax : 1.0f));
  return b;
}

}  // namespace

struct CoreRayServer::Scene {
  // One geometry of the accelerator, by its geometry id.
  struct Geometry {
    Kind kind = Kind::staticTriangles;
    Scene* scene = nullptr;
    CoreTriangle* triangles = nullptr;
    size_t count = 0;  // triangles
    // Per triangle: 1 once its surface was found to stop every shadow ray
    // (CoreRayServer::markShadowBlocker); written and read by the tracing threads. A byte each, so
    // that the shadow rays' searches read them from a few lines.
    uint8_t* blockers = nullptr;
    const TriangleLine* lines = nullptr;  // static triangles
    const float* start = nullptr;  // moving triangles: nine floats per triangle at t0
    const float* end = nullptr;    // moving triangles: at t1
    float t0 = 0.0f, t1 = 1.0f;
    std::vector<RayTreePrimitive*> primitives;
    std::vector<Expansion*> expansions;  // per primitive, null when it needs no preparation
    std::vector<RTCBounds> bounds;       // per primitive

    int idOf(unsigned prim) const { return kind == Kind::staticTriangles ? lines[prim].id : triangles[prim].id; }

    // The triangle at the ray's time as its first vertex and two edges, in double. A moving
    // triangle is interpolated as the motion-blur tree does: its edge form, in single precision.
    [[gnu::always_inline]] void edgeForm(unsigned prim, float time, double p[9]) const {
      if (kind == Kind::staticTriangles) {
        // Written out, so that the nine values stay in registers through the refinement.
        const TriangleLine& l = lines[prim];
        const double a0 = l.a[0], a1 = l.a[1], a2 = l.a[2];
        p[0] = a0;
        p[1] = a1;
        p[2] = a2;
        p[3] = double(l.b[0]) - a0;
        p[4] = double(l.b[1]) - a1;
        p[5] = double(l.b[2]) - a2;
        p[6] = double(l.c[0]) - a0;
        p[7] = double(l.c[1]) - a1;
        p[8] = double(l.c[2]) - a2;
        return;
      }
      movingEdgeForm(prim, time, p);
    }
    [[gnu::noinline]] void movingEdgeForm(unsigned prim, float time, double p[9]) const {
      const float* s = start + size_t(prim) * 9;
      const float* e = end + size_t(prim) * 9;
      float a[9], b[9];
      for (int k = 0; k < 3; ++k) {
        a[k] = s[k];
        a[3 + k] = s[3 + k] - s[k];
        a[6 + k] = s[6 + k] - s[k];
        b[k] = e[k];
        b[3 + k] = e[3 + k] - e[k];
        b[6 + k] = e[6 + k] - e[k];
      }
      const float f = (time - t0) / (t1 - t0);
      for (int k = 0; k < 9; ++k) p[k] = a[k] + (b[k] - a[k]) * f;
    }
  };

  struct MovingGroup {
    float t0 = 0.0f, t1 = 1.0f;
    std::vector<CoreTriangle> triangles;
    std::vector<uint8_t> blockers;  // per triangle (Geometry::blockers)
    std::vector<float> start, end;
  };

  explicit Scene(CoreRayServer* s) : server(s) {}
  ~Scene() { releaseBuilt(); }

  void releaseBuilt() {
    if (rtc) rtcReleaseScene(rtc);
    rtc = nullptr;
    geometries.clear();
    expansions.clear();
    expandedOrder.clear();
    expandedParts = 0;
    lonePrimitives.clear();
  }

  // The hits of a primitive (or of what it expanded to) nearer than the ray's hit distance.
  int intersectPrimitive(RayTreePrimitive* p, Expansion* e, RayQuery& ray) {
    if (!e) {
      ray.segStart = ray.rayStart;
      ray.segEnd = std::min(ray.maxDistance, ray.hit.distance);
      return p->intersect(ray);
    }
    if (!e->ready.load(std::memory_order_acquire)) expand(*e, ray.threadIndex);
    if (!e->tree.empty()) return intersectPartTree(*e, ray);
    int result = 0;
    for (size_t i = 0; i < e->parts.size(); ++i)
      if (const int r = intersectPart(*e, i, ray)) result = r;
    return result;
  }

  // Part i of an expansion: a part that expands is reached (and expanded) only by rays through its
  // box.
  int intersectPart(Expansion& e, size_t i, RayQuery& ray) {
    Expansion* child = e.children[i].get();
    if (child && !reachesBox(*child, ray)) return 0;
    return intersectPrimitive(e.parts[i], child, ray);
  }

  // The parts in the nodes of the expansion's tree that the ray's segment up to its hit crosses,
  // first halves first: the parts a ray can hit are tested in the order of the plain walk.
  int intersectPartTree(Expansion& e, RayQuery& ray) {
    int result = 0;
    uint32_t stack[64];
    int depth = 0;
    uint32_t at = 0;
    for (;;) {
      const Expansion::Node& n = e.tree[at];
      if (segmentReachesWidened(n.lo, n.hi, ray)) {
        if (n.second) {
          stack[depth++] = n.second;
          ++at;
          continue;
        }
        for (uint32_t i = n.begin; i < n.end; ++i)
          if (const int r = intersectPart(e, i, ray)) result = r;
      }
      if (depth == 0) return result;
      at = stack[--depth];
    }
  }

  // Parts a tree leaf holds; expansions of no more than twice as many keep the plain walk.
  static constexpr uint32_t kPartsPerLeaf = 4;

  // The tree over an expansion's parts (none when they are few or a box is not finite).
  static void buildPartTree(Expansion& e) {
    e.tree.clear();
    const size_t count = e.parts.size();
    if (count <= 2 * kPartsPerLeaf || count > size_t(UINT32_MAX)) return;
    std::vector<double> boxes(count * 6);
    for (size_t i = 0; i < count; ++i) {
      StaticBox b;
      if (const Expansion* child = e.children[i].get()) {
        b = child->moving ? sweptBox(child->movingBox) : child->box;
      } else if (e.moving) {
        MovingBox m;
        static_cast<RayTreeBoxPrimitive<MovingBox>*>(e.parts[i])->getBBox(m);
        if (!(m.tmin <= m.tmax)) return;
        b = sweptBox(m);
      } else {
        static_cast<RayTreeBoxPrimitive<StaticBox>*>(e.parts[i])->getBBox(b);
      }
      if (!finiteBox(b)) return;
      widen(b.pmin, b.pmax, &boxes[i * 6], &boxes[i * 6 + 3]);
    }
    e.tree.reserve(2 * (count / kPartsPerLeaf) + 1);
    addPartNode(e, boxes, 0, uint32_t(count));
  }

  static uint32_t addPartNode(Expansion& e, const std::vector<double>& boxes, uint32_t begin, uint32_t end) {
    const uint32_t at = uint32_t(e.tree.size());
    e.tree.push_back(Expansion::Node{{HUGE_VAL, HUGE_VAL, HUGE_VAL}, {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL}, begin, end, 0});
    if (end - begin > kPartsPerLeaf) {
      const uint32_t middle = begin + (end - begin) / 2;
      addPartNode(e, boxes, begin, middle);
      const uint32_t second = addPartNode(e, boxes, middle, end);
      e.tree[at].second = second;
    }
    Expansion::Node& n = e.tree[at];
    for (uint32_t i = begin; i < end; ++i)
      for (int k = 0; k < 3; ++k) {
        n.lo[k] = std::min(n.lo[k], boxes[size_t(i) * 6 + size_t(k)]);
        n.hi[k] = std::max(n.hi[k], boxes[size_t(i) * 6 + 3 + size_t(k)]);
      }
    return at;
  }

  // Whether the ray's segment up to its hit crosses the part's box (a moving box at the ray's
  // time), widened by a little more than float rounding; an empty box is never reached.
  static bool reachesBox(const Expansion& part, const RayQuery& ray) {
    StaticBox b = part.box;
    if (part.moving) {
      const MovingBox& m = part.movingBox;
      if (!(m.tmin <= m.tmax)) return false;
      b = m.at(std::clamp(ray.time, m.tmin, m.tmax));
    }
    if (!b.isValid()) return false;
    return segmentReaches(b.pmin, b.pmax, ray);
  }

  // Whether the ray's segment up to its hit crosses the box from lo to hi, widened by a little
  // more than float rounding. NaN slab distances (a component too small to invert) cut nothing.
  static bool segmentReaches(const float lo[3], const float hi[3], const RayQuery& ray) {
    double l[3], h[3];
    widen(lo, hi, l, h);
    return segmentReachesWidened(l, h, ray);
  }

  // The box from lo to hi widened by a little more than float rounding.
  static void widen(const float lo[3], const float hi[3], double l[3], double h[3]) {
    for (int k = 0; k < 3; ++k) {
      const double pad = (std::fabs(double(lo[k])) + std::fabs(double(hi[k])) + 1.0) * 1e-5;
      l[k] = double(lo[k]) - pad;
      h[k] = double(hi[k]) + pad;
    }
  }

  // Every slab cuts the segment, x and y side by side; a ray along an axis plane has the slabs
  // looked at one by one.
  [[gnu::always_inline]] static bool segmentReachesWidened(const double lo[3], const double hi[3],
                                                           const RayQuery& ray) {
    const float* d = ray.direction;
    // A zero component zeroes the product (so, rarely, do tiny ones, which the slabs one by one
    // take as well).
    if (d[0] * d[1] * d[2] == 0.0f) return segmentReachesAxial(lo, hi, ray);
    // The inverse direction the ray's caller prepared (1 / the direction in double).
    const __m128d o = _mm_loadu_pd(ray.origin);
    const __m128d inverse = _mm_loadu_pd(ray.invDirection);
    const __m128d a = _mm_mul_pd(_mm_sub_pd(_mm_loadu_pd(lo), o), inverse);
    const __m128d c = _mm_mul_pd(_mm_sub_pd(_mm_loadu_pd(hi), o), inverse);
    const double inverseZ = ray.invDirection[2];
    const double az = (lo[2] - ray.origin[2]) * inverseZ, cz = (hi[2] - ray.origin[2]) * inverseZ;
    // The nearer and the farther slab distance of each axis, then the latest entry and the
    // earliest exit, with the segment's ends.
    const __m128d near = _mm_min_pd(a, c), far = _mm_max_pd(a, c);
    const __m128d nearZ = _mm_min_sd(_mm_set_sd(az), _mm_set_sd(cz));
    const __m128d farZ = _mm_max_sd(_mm_set_sd(az), _mm_set_sd(cz));
    const __m128d start =
        _mm_max_sd(_mm_max_sd(near, _mm_unpackhi_pd(near, near)), _mm_max_sd(nearZ, _mm_set_sd(ray.rayStart)));
    const __m128d end = _mm_min_sd(_mm_min_sd(far, _mm_unpackhi_pd(far, far)),
                                   _mm_min_sd(farZ, _mm_set_sd(std::min(ray.maxDistance, ray.hit.distance))));
    return _mm_cvtsd_f64(start) <= _mm_cvtsd_f64(end);
  }
  [[gnu::noinline]] static bool segmentReachesAxial(const double lo[3], const double hi[3], const RayQuery& ray) {
    double t0 = ray.rayStart, t1 = std::min(ray.maxDistance, ray.hit.distance);
    for (int k = 0; k < 3; ++k) {
      const double l = lo[k], h = hi[k];
      if (ray.direction[k] == 0.0f) {
        if (ray.origin[k] < l || ray.origin[k] > h) return false;
        continue;
      }
      const double inverse = 1.0 / double(ray.direction[k]);
      double a = (l - ray.origin[k]) * inverse, c = (h - ray.origin[k]) * inverse;
      if (a > c) std::swap(a, c);
      t0 = std::max(t0, a);
      t1 = std::min(t1, c);
      if (!(t0 <= t1)) return false;
    }
    return true;
  }

  // Once per primitive, under the lock; a primitive whose expansion throws has no parts.
  void expand(Expansion& e, int thread) {
    std::lock_guard<std::mutex> guard(expandLock);
    if (e.ready.load(std::memory_order_relaxed)) return;
    try {
      if (e.moving) {
        ExpansionRegistry<MovingBox> registry(server, &e);
        e.primitive->expandForRegistry(thread, static_cast<DynamicRaycaster<MovingBox>*>(&registry));
      } else {
        ExpansionRegistry<StaticBox> registry(server, &e);
        e.primitive->expandForRegistry(thread, static_cast<DynamicRaycaster<StaticBox>*>(&registry));
      }
      for (const std::unique_ptr<Expansion>& child : e.children)
        if (child) child->takeBox();
      buildPartTree(e);
    } catch (...) {
      debugPrintf("[CoreRayServer] A primitive could not be expanded\n");
      e.parts.clear();
      e.children.clear();
      e.tree.clear();
    }
    expandedParts += e.parts.size();
    expandedOrder.push_back(&e);
    e.ready.store(1, std::memory_order_release);
  }

  // The last expanded first, while the geometry that owns them still exists.
  void collapseAll() {
    std::lock_guard<std::mutex> guard(expandLock);
    while (!expandedOrder.empty()) {
      Expansion* e = expandedOrder.back();
      expandedOrder.pop_back();
      try {
        if (e->moving) {
          ExpansionRegistry<MovingBox> registry(server, e);
          e->primitive->collapseForRegistry(0, static_cast<DynamicRaycaster<MovingBox>*>(&registry));
        } else {
          ExpansionRegistry<StaticBox> registry(server, e);
          e->primitive->collapseForRegistry(0, static_cast<DynamicRaycaster<StaticBox>*>(&registry));
        }
      } catch (...) {
        debugPrintf("[CoreRayServer] A primitive could not be collapsed\n");
      }
      e->parts.clear();
      e->children.clear();
      e->tree.clear();
      e->ready.store(0, std::memory_order_relaxed);
    }
  }

  Expansion* expansionFor(RayTreePrimitive* p, bool moving) {
    if (!p->needsPreparation) return nullptr;
    expansions.push_back(std::make_unique<Expansion>(p, moving));
    return expansions.back().get();
  }

  CoreRayServer* server;
  // What was added.
  std::vector<CoreTriangle> triangles;
  std::vector<uint8_t> blockers;  // per static triangle (Geometry::blockers)
  std::vector<TriangleLine, LargePageAllocator<TriangleLine>> lines;
  std::vector<unsigned> lineIndices;
  std::vector<std::unique_ptr<MovingGroup>> movingGroups;
  std::map<std::pair<float, float>, size_t> movingGroupOf;
  std::vector<RayTreeBoxPrimitive<StaticBox>*> staticPrimitives;
  std::vector<RayTreeBoxPrimitive<MovingBox>*> movingPrimitives;
  // Tested beside the accelerator on every ray, before it, so that their hits bound its search.
  std::vector<RayTreePrimitive*> unbounded;
  StaticBox triangleBounds;
  // What the last build made.
  RTCScene rtc = nullptr;
  std::vector<std::unique_ptr<Geometry>> geometries;
  std::vector<unsigned> indices;
  std::vector<std::unique_ptr<Expansion>> expansions;
  std::vector<Expansion*> expandedOrder;
  uint64_t expandedParts = 0;
  StaticBox bounds;
  std::mutex expandLock;
  // A box primitive alone in its kind (static or moving) is tested beside the accelerator, after
  // the unbounded ones, for rays through its box (a moving one's over its interval): the
  // accelerator would call a lone user primitive for every ray, its box untested.
  struct LonePrimitive {
    RayTreePrimitive* primitive;
    Expansion* expansion;
    double lo[3], hi[3];  // widened
  };
  std::vector<LonePrimitive> lonePrimitives;

  // The unbounded and lone primitives' hits nearer than the ray's hit distance; the last result.
  // With `first`, the search ends at the first hit.
  [[gnu::always_inline]] int intersectBeside(RayQuery& ray, bool first) {
    if (unbounded.empty() && lonePrimitives.empty()) return 0;
    return intersectBesideAll(ray, first);
  }
  [[gnu::always_inline]] int intersectBesideAll(RayQuery& ray, bool first) {
    int result = 0;
    for (RayTreePrimitive* p : unbounded)
      if (const int r = intersectPrimitive(p, nullptr, ray)) {
        result = r;
        if (first) return result;
      }
    for (const LonePrimitive& l : lonePrimitives)
      if (segmentReachesWidened(l.lo, l.hi, ray))
        if (const int r = intersectPrimitive(l.primitive, l.expansion, ray)) {
          result = r;
          if (first) return result;
        }
    return result;
  }
};

namespace {

using Geometry = CoreRayServer::Scene::Geometry;

// Whether the triangle p (first vertex and two edges, double) of normal n (e1 x e2, facing its
// dot with the ray's direction) lies beyond the start along the ray, in double precision: the
// distance as refineHit takes it, so that both tell a hit before the start alike.
bool beyondStart(const double p[9], const double n[3], double facing, const RayQuery& ray, double start) {
  const double w[3] = {p[0] - ray.origin[0], p[1] - ray.origin[1], p[2] - ray.origin[2]};
  return dot(n, w) * (1.0 / facing) > start;
}

// How far from the plane of the surface a ray leaves (RayQuery::leavingNormal, through its origin)
// a triangle's corners may lie for it to count as a part of that surface, over the ray's largest
// origin coordinate (at least 1): a little more than the rounding of the corners to floats.
constexpr double kInPlane = 1.0 / (1 << 20);

// Whether the triangle p (first vertex and two edges, double) lies in the plane of the surface the
// ray leaves: the rest of a quad whose half the ray leaves, a face of a mesh beside it. A ray that
// leaves a plane never meets it again; met at a low angle, such a triangle (the corners rounded to
// floats a little out of that plane) was hit from behind by a ray that left its other half, and
// the rays leaving that hit left the mesh.
bool inPlaneLeft(const double p[9], const RayQuery& ray) {
  const float* n = ray.leavingNormal;
  if (n[0] == 0.0f && n[1] == 0.0f && n[2] == 0.0f) return false;
  const double* o = ray.origin;
  const double scale = std::max(std::max(std::max(1.0, std::fabs(o[0])), std::fabs(o[1])), std::fabs(o[2]));
  const double tolerance = kInPlane * scale;
  const double base = n[0] * (p[0] - o[0]) + n[1] * (p[1] - o[1]) + n[2] * (p[2] - o[2]);
  if (!(std::fabs(base) <= tolerance)) return false;
  for (int k = 3; k < 9; k += 3) {
    const double corner = base + n[0] * p[k] + n[1] * p[k + 1] + n[2] * p[k + 2];
    if (!(std::fabs(corner) <= tolerance)) return false;
  }
  return true;
}

// How far from a triangle's plane a primitive's hit may lie for the two to share that plane, over
// the hit's largest coordinate (at least 1): the rounding of double distances, far below the
// float step by which the two are otherwise ordered.
constexpr double kSharedPlane = 1.0 / (uint64_t(1) << 40);

// Whether the point the ray reaches at `distance` lies in the plane of a triangle (within
// kSharedPlane): where a triangle and a primitive beside the accelerator share a plane, the
// triangle's hit is taken, whose point is moved onto it (moveOntoTriangle). Taken from the
// primitive, a hit a hair beyond the triangle's edge at a wall lay outside the wall.
bool besideInPlane(const double p[9], const RayQuery& ray, double distance) {
  double n[3];
  cross(p + 3, p + 6, n);
  const double length = std::sqrt(dot(n, n));
  double w[3], scale = 1.0;
  for (int k = 0; k < 3; ++k) {
    const double at = ray.origin[k] + double(ray.direction[k]) * distance;
    scale = std::max(scale, std::fabs(at));
    w[k] = at - p[k];
  }
  return length > 0.0 && std::fabs(dot(n, w)) <= kSharedPlane * scale * length;
}

// A triangle the ray meets at an angle whose sine (to the triangle's plane) is below 1/16: the
// accelerator's single-precision distance to it may lie farther from the double one than the
// band near the start covers.
constexpr float kLowAngle2 = 1.0f / 256.0f;

// Rejects the face the ray continues from, with cull flags faces turned the wrong way and, for a
// ray starting beyond 0, faces that lie before its start: those near the start, those the ray
// meets at a low angle, and in a strict search every face, are tested in double. Set on every ray
// that starts beyond 0 and on rays with a skipped face or cull flags. Only triangles come here:
// the primitives' intersect and occluded functions report their hits without the filter.
void filterTriangles(const RTCFilterFunctionNArguments* args) {
  const auto* g = static_cast<const Geometry*>(args->geometryUserPtr);
  const auto* context = reinterpret_cast<const TraceContext*>(args->context);
  const RayQuery& ray = *context->ray;
  const unsigned prim = RTCHitN_primID(args->hit, args->N, 0);
  // A skip id of -1 skips nothing.
  if ((ray.skipId != -1 && g->idOf(prim) == ray.skipId) || ray.leaving == &g->triangles[prim]) {
    args->valid[0] = 0;
    return;
  }
  const int cull = ray.cullFlags & 3;
  // A ray continuing past a face meets the rest of that face's surface (the other half of a quad,
  // at their shared edge) only beyond the band about the distance it passed it at: each surface
  // at one distance once, the other surfaces there all.
  const bool passedSurface = ray.passedAt >= 0.0 && g->triangles[prim].owner == ray.leaving->owner;
  bool check = passedSurface || context->strict || RTCRayN_tfar(args->ray, args->N, 0) <= context->nearGuard;
  if (!check && context->start > 0.0) {
    const float nx = RTCHitN_Ng_x(args->hit, args->N, 0), ny = RTCHitN_Ng_y(args->hit, args->N, 0),
                nz = RTCHitN_Ng_z(args->hit, args->N, 0);
    const float* dir = ray.direction;
    const float along = nx * dir[0] + ny * dir[1] + nz * dir[2];
    const float dd = dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2];
    check = !(along * along >= kLowAngle2 * (nx * nx + ny * ny + nz * nz) * dd);
  }
  if (!cull && !check) return;
  double p[9];
  g->edgeForm(prim, ray.time, p);
  double n[3];
  cross(p + 3, p + 6, n);
  const double d[3] = {ray.direction[0], ray.direction[1], ray.direction[2]};
  const double facing = dot(d, n);
  if ((cull == 1 && facing >= 0) || (cull == 2 && facing <= 0)) {
    args->valid[0] = 0;
    return;
  }
  if (context->start > 0.0 && !beyondStart(p, n, facing, ray, context->start)) {
    args->valid[0] = 0;
    return;
  }
  if (passedSurface && !beyondStart(p, n, facing, ray, ray.passedAt + (ray.passedAt - context->start))) {
    args->valid[0] = 0;
    return;
  }
  if (ray.leaving && inPlaneLeft(p, ray)) args->valid[0] = 0;
}

// A shadow ray's search: filterTriangles, then a triangle not marked as a shadow blocker is noted
// and passed over, so that the search ends only at a marked one.
void filterShadowBlockers(const RTCFilterFunctionNArguments* args) {
  filterTriangles(args);
  if (!args->valid[0]) return;
  const auto* g = static_cast<const Geometry*>(args->geometryUserPtr);
  auto* context = reinterpret_cast<TraceContext*>(args->context);
  const unsigned prim = RTCHitN_primID(args->hit, args->N, 0);
  if (std::atomic_ref<uint8_t>(g->blockers[prim]).load(std::memory_order_relaxed)) return;
  context->otherHit = true;
  args->valid[0] = 0;
}

// Called on the device's build threads.
void primitiveBounds(const RTCBoundsFunctionArguments* args) {
  takeOver(args->geometryUserPtr);
  const auto* g = static_cast<const Geometry*>(args->geometryUserPtr);
  *args->bounds_o = g->bounds[args->primID];
  handOver(args->geometryUserPtr);
}

// The primitive's hits for a ray the accelerator hands it, which need not cross its box (a ray
// that misses the box cannot hit the primitive).
int testPrimitive(Geometry* g, unsigned primID, RayQuery& ray) {
  const RTCBounds& b = g->bounds[primID];
  const float lo[3] = {b.lower_x, b.lower_y, b.lower_z}, hi[3] = {b.upper_x, b.upper_y, b.upper_z};
  if (!CoreRayServer::Scene::segmentReaches(lo, hi, ray)) return 0;
  return g->scene->intersectPrimitive(g->primitives[primID], g->expansions[primID], ray);
}

void intersectPrimitive(const RTCIntersectFunctionNArguments* args) {
  if (!args->valid[0]) return;
  auto* g = static_cast<Geometry*>(args->geometryUserPtr);
  auto* context = reinterpret_cast<TraceContext*>(args->context);
  RayQuery& ray = *context->ray;
  RTCRayHit* rh = reinterpret_cast<RTCRayHit*>(args->rayhit);
  if (context->besideHit && !context->besideSaved) {
    ray.saveHit(*new (context->besideHit) SavedHit);
    context->besideSaved = true;
  }
  // The nearest hit so far: a primitive's exact distance, or a triangle's accelerator distance.
  ray.hit.distance = std::min(ray.hit.distance, context->along + double(rh->ray.tfar));
  const int r = testPrimitive(g, args->primID, ray);
  if (!r) return;
  rh->ray.tfar = floatAtOrAbove(ray.hit.distance - context->along);
  rh->hit.geomID = args->geomID;
  rh->hit.primID = args->primID;
  rh->hit.u = rh->hit.v = 0.0f;
  rh->hit.Ng_x = rh->hit.Ng_y = 0.0f;
  rh->hit.Ng_z = 1.0f;
  context->result = r;
}

// The any-hit search's test of a primitive: a hit ends the search.
void occludedPrimitive(const RTCOccludedFunctionNArguments* args) {
  if (!args->valid[0]) return;
  auto* g = static_cast<Geometry*>(args->geometryUserPtr);
  auto* context = reinterpret_cast<TraceContext*>(args->context);
  if (!testPrimitive(g, args->primID, *context->ray)) return;
  if (context->blockersOnly)
    context->otherHit = true;
  else
    reinterpret_cast<RTCRay*>(args->ray)->tfar = -INFINITY;
}

// A primitive's box as the accelerator holds it: widened by a little more than float rounding (as
// the boxes tested beside it are), so that its single-precision search reaches a primitive that a
// ray crosses only a hair deep (leaving a face at a corner's edge, from just before its start).
RTCBounds toBounds(const StaticBox& b) {
  double lo[3], hi[3];
  CoreRayServer::Scene::widen(b.pmin, b.pmax, lo, hi);
  RTCBounds r;
  r.lower_x = float(lo[0]);
  r.lower_y = float(lo[1]);
  r.lower_z = float(lo[2]);
  r.upper_x = float(hi[0]);
  r.upper_y = float(hi[1]);
  r.upper_z = float(hi[2]);
  r.align0 = r.align1 = 0.0f;
  return r;
}

}  // namespace

std::string CoreRayServer::deviceConfig() {
  std::string config = ownDeviceConfig();
  if (const char* extra = std::getenv("NYRA_EMBREE_CONFIG"); extra && *extra) config.append(",").append(extra);
  return config;
}

CoreRayServer::CoreRayServer() : scene_(std::make_unique<Scene>(this)) {}

CoreRayServer::~CoreRayServer() { clearAll(); }

int CoreRayServer::addStaticTriangle(void* owner, int id, const float p1[3], const float p2[3], const float p3[3]) {
  const double len = triangleNormalLength(p1, p2, p3);
  if (!std::isfinite(len) || len < kMinTriangleNormal) return 1;
  Scene& s = *scene_;
  CoreTriangle& t = s.triangles.emplace_back();
  t.owner = owner;
  t.id = id;
  s.blockers.push_back(0);
  TriangleLine& l = s.lines.emplace_back();
  l = TriangleLine{};
  l.id = id;
  for (int c = 0; c < 3; ++c) {
    l.a[c] = p1[c];
    l.b[c] = p2[c];
    l.c[c] = p3[c];
  }
  for (const float* p : {p1, p2, p3}) s.triangleBounds.grow(p);
  return 1;
}

int CoreRayServer::addMovingTriangle(void* owner, int id, const float s1[3], const float s2[3], const float s3[3],
                                     const float e1[3], const float e2[3], const float e3[3], float t0, float t1) {
  MovingTriangleKeys keys;
  if (!movingTriangleHittable(s1, s2, s3, e1, e2, e3, t0, t1, keys)) return 1;
  const auto& [start, end, from, to] = keys;
  Scene& s = *scene_;
  auto found = s.movingGroupOf.find({from, to});
  if (found == s.movingGroupOf.end()) {
    found = s.movingGroupOf.emplace(std::make_pair(from, to), s.movingGroups.size()).first;
    auto group = std::make_unique<Scene::MovingGroup>();
    group->t0 = from;
    group->t1 = to;
    s.movingGroups.push_back(std::move(group));
  }
  Scene::MovingGroup& group = *s.movingGroups[found->second];
  CoreTriangle& t = group.triangles.emplace_back();
  t.owner = owner;
  t.id = id;
  group.blockers.push_back(0);
  for (int v = 0; v < 3; ++v) {
    group.start.insert(group.start.end(), start[v], start[v] + 3);
    group.end.insert(group.end.end(), end[v], end[v] + 3);
    s.triangleBounds.grow(start[v]);
    s.triangleBounds.grow(end[v]);
  }
  return 1;
}

int CoreRayServer::addUnboundedPrimitive(RayTreePrimitive* primitive, void* owner, int id) {
  if (!primitive) return 1;
  primitive->owner = owner;
  primitive->id = id;
  scene_->unbounded.push_back(primitive);
  return 1;
}

int CoreRayServer::addStaticPrimitive(RayTreeBoxPrimitive<StaticBox>* primitive, RayTreePrimitive* owner, int id) {
  if (!primitive) return 1;
  primitive->owner = owner;
  primitive->id = id;
  scene_->staticPrimitives.push_back(primitive);
  return 1;
}

int CoreRayServer::addMovingPrimitive(RayTreeBoxPrimitive<MovingBox>* primitive, RayTreePrimitive* owner, int id) {
  if (!primitive) return 1;
  primitive->owner = owner;
  primitive->id = id;
  scene_->movingPrimitives.push_back(primitive);
  return 1;
}

int CoreRayServer::buildAccelerators(int threads, RayTreeHandler*, ProgressCallback* progress, ThreadManager*) {
  if (threads < 1) threads = 1;
  Scene& s = *scene_;
  s.collapseAll();
  s.releaseBuilt();
  perThread_ = std::make_unique<PerThread[]>(size_t(threads));
  threads_ = threads;
  s.bounds = s.triangleBounds;

  if (progress) progress->SetProgTitle("Building static raycast accelerator...");
  RTCDevice device = sharedDevice();
  if (!device) {
    debugPrintf("[CoreRayServer] No Embree device: nothing is hit\n");
    return 1;
  }
  s.rtc = rtcNewScene(device);
  // Robust: the triangle test is watertight, so that no ray passes between two triangles that share
  // an edge (the fast test let a ray aimed at an edge of a turned cube through one time in twenty).
  rtcSetSceneFlags(s.rtc, RTCSceneFlags(RTC_SCENE_FLAG_CONTEXT_FILTER_FUNCTION | RTC_SCENE_FLAG_ROBUST));

  size_t largest = 0;
  for (const auto& g : s.movingGroups) largest = std::max(largest, g->triangles.size());
  s.indices.resize(largest * 3);
  for (size_t i = 0; i < s.indices.size(); ++i) s.indices[i] = unsigned(i);

  auto attach = [&](RTCGeometry geom, std::unique_ptr<Geometry> record) {
    rtcSetGeometryUserData(geom, record.get());
    rtcCommitGeometry(geom);
    rtcAttachGeometryByID(s.rtc, geom, unsigned(s.geometries.size()));
    rtcReleaseGeometry(geom);
    s.geometries.push_back(std::move(record));
  };
  auto triangleGeometry = [&](size_t count, float* start, float* end) {
    RTCGeometry geom = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
    rtcSetGeometryTimeStepCount(geom, end ? 2 : 1);
    rtcSetSharedGeometryBuffer(geom, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, start, 0, 3 * sizeof(float),
                               count * 3);
    if (end)
      rtcSetSharedGeometryBuffer(geom, RTC_BUFFER_TYPE_VERTEX, 1, RTC_FORMAT_FLOAT3, end, 0, 3 * sizeof(float),
                                 count * 3);
    rtcSetSharedGeometryBuffer(geom, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, s.indices.data(), 0,
                               3 * sizeof(unsigned), count);
    return geom;
  };

  if (!s.triangles.empty()) {
    const size_t n = s.triangles.size();
    s.lineIndices.resize(n * 3);
    for (size_t i = 0; i < n; ++i)
      for (size_t k = 0; k < 3; ++k) s.lineIndices[3 * i + k] = unsigned(4 * i + k);
    RTCGeometry geom = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
    rtcSetSharedGeometryBuffer(geom, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, s.lines.data(), 0,
                               4 * sizeof(float), n * 4);
    rtcSetSharedGeometryBuffer(geom, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, s.lineIndices.data(), 0,
                               3 * sizeof(unsigned), n);
    auto record = std::make_unique<Geometry>();
    record->kind = Kind::staticTriangles;
    record->scene = &s;
    record->triangles = s.triangles.data();
    record->count = n;
    record->blockers = s.blockers.data();
    record->lines = s.lines.data();
    attach(geom, std::move(record));
  }
  // The accelerator reads 16 bytes at the last vertex: each vertex list ends with one spare float.
  if (progress) progress->SetProgTitle("Building motion blur raycast accelerator...");
  for (const auto& group : s.movingGroups) {
    const size_t n = group->triangles.size();
    group->start.resize(n * 9 + 1);
    group->end.resize(n * 9 + 1);
    RTCGeometry geom = triangleGeometry(n, group->start.data(), group->end.data());
    rtcSetGeometryTimeRange(geom, group->t0, group->t1);
    auto record = std::make_unique<Geometry>();
    record->kind = Kind::movingTriangles;
    record->scene = &s;
    record->triangles = group->triangles.data();
    record->count = n;
    record->blockers = group->blockers.data();
    record->start = group->start.data();
    record->end = group->end.data();
    record->t0 = group->t0;
    record->t1 = group->t1;
    attach(geom, std::move(record));
  }

  // The primitives' boxes are taken here, on this thread; the build's threads read the copies.
  auto primitiveGeometry = [&](std::unique_ptr<Geometry> record) {
    if (record->primitives.empty()) return;
    if (record->primitives.size() == 1) {
      const RTCBounds& b = record->bounds[0];
      const float lo[3] = {b.lower_x, b.lower_y, b.lower_z}, hi[3] = {b.upper_x, b.upper_y, b.upper_z};
      Scene::LonePrimitive& lone = s.lonePrimitives.emplace_back();
      lone.primitive = record->primitives[0];
      lone.expansion = record->expansions[0];
      Scene::widen(lo, hi, lone.lo, lone.hi);
      return;
    }
    RTCGeometry geom = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_USER);
    rtcSetGeometryUserPrimitiveCount(geom, unsigned(record->primitives.size()));
    rtcSetGeometryBoundsFunction(geom, primitiveBounds, nullptr);
    rtcSetGeometryIntersectFunction(geom, intersectPrimitive);
    rtcSetGeometryOccludedFunction(geom, occludedPrimitive);
    record->kind = Kind::primitives;
    record->scene = &s;
    attach(geom, std::move(record));
  };
  {
    auto record = std::make_unique<Geometry>();
    for (RayTreeBoxPrimitive<StaticBox>* p : s.staticPrimitives) {
      StaticBox box;
      p->getBBox(box);
      if (!finiteBox(box)) continue;
      s.bounds.grow(box);
      record->primitives.push_back(p);
      record->expansions.push_back(s.expansionFor(p, false));
      record->bounds.push_back(toBounds(box));
    }
    primitiveGeometry(std::move(record));
  }
  {
    auto record = std::make_unique<Geometry>();
    for (RayTreeBoxPrimitive<MovingBox>* p : s.movingPrimitives) {
      MovingBox moving;
      p->getBBox(moving);
      const StaticBox box = sweptBox(moving);
      if (!finiteBox(box)) continue;
      s.bounds.grow(box);
      record->primitives.push_back(p);
      record->expansions.push_back(s.expansionFor(p, true));
      record->bounds.push_back(toBounds(box));
    }
    primitiveGeometry(std::move(record));
  }
  for (const auto& g : s.geometries) handOver(g.get());
  rtcCommitScene(s.rtc);
  for (const auto& g : s.geometries) takeOver(g.get());
  if (rtcGetDeviceError(device) != RTC_ERROR_NONE) {
    debugPrintf("[CoreRayServer] The accelerator could not be built: nothing is hit\n");
    s.releaseBuilt();
  }
  return 1;
}

StaticBox& CoreRayServer::getBounds(StaticBox& box) const {
  box = scene_->rtc ? scene_->bounds : scene_->triangleBounds;
  return box;
}

int CoreRayServer::releaseAccelerators() {
  Scene& s = *scene_;
  uint64_t moving = 0;
  for (const auto& g : s.movingGroups) moving += g->triangles.size();
  storedPrimitiveCount_ = uint64_t(s.triangles.size()) + moving + uint64_t(s.unbounded.size()) +
                          uint64_t(s.staticPrimitives.size()) + uint64_t(s.movingPrimitives.size()) +
                          s.expandedParts;
  s.collapseAll();
  s.releaseBuilt();
  rayIds_.reset();
  return 0;
}

void CoreRayServer::clearAll() {
  scene_->collapseAll();
  scene_ = std::make_unique<Scene>(this);
  perThread_.reset();
  threads_ = 0;
  rayIds_.reset();
}

void CoreRayServer::setOptions(const RayServerOptions* options) {
  if (options) options_ = *options;
}

int CoreRayServer::expandedPrimitiveCount() const { return int(scene_->expandedParts); }

uint64_t CoreRayServer::getRaysTracedCount() const {
  uint64_t sum = 0;
  for (int i = 0; i < threads_; ++i) sum += perThread_[size_t(i)].raysTraced;
  return sum;
}

int CoreRayServer::newRayId() { return rayIds_.next(); }

int CoreRayServer::reserveRayIds(int n) { return rayIds_.reserve(n); }

namespace {

// The largest magnitude the accelerator takes in a ray's origin and direction (Embree's
// FLT_LARGE): a ray beyond it is refused by its checks, or traced wrongly without them.
constexpr float kAcceleratorRange = 1.844e18f;

// Whether the four floats of a and the four of b all lie within the accelerator's range (NaN
// lies in no range): their magnitudes, the sign bits cleared, against the range's end.
[[gnu::always_inline]] inline bool lanesInRange(__m128 a, __m128 b) {
  const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
  const __m128 limit = _mm_set1_ps(kAcceleratorRange);
  const __m128 x = _mm_and_ps(a, magnitude), y = _mm_and_ps(b, magnitude);
  return _mm_movemask_ps(_mm_and_ps(_mm_cmple_ps(x, limit), _mm_cmple_ps(y, limit))) == 0xF;
}

// How far before a ray's start the accelerator's search begins, and how far past it a candidate
// triangle is taken only when its distance in double lies beyond the start: the accelerator's own
// error in single precision, a few floats of the ray's largest coordinate. The search starts that
// far before the start, from a point of its own along the ray, so that the rounding of its origin
// to single precision puts no surface just past the start behind it (a ray leaving a floor beside a
// wall met the wall only when the origin rounded to its side), and a start just past a surface the
// ray leaves or continues from (the ray offset, a hair) never finds that surface again, however
// the accelerator rounds its distance. Triangles met at a low angle are tested in double wherever
// they lie (filterTriangles), and the nearest hit is (intersectOnce).
constexpr double kNearBand = 1.0 / 65536.0;
[[gnu::always_inline]] inline double nearBandOf(const RayQuery& ray, double start) {
  // Nested pairs: the list form is a call to a loop on every ray.
  const double scale = std::max(std::max(std::max(1.0, start), std::fabs(ray.origin[0])),
                                std::max(std::fabs(ray.origin[1]), std::fabs(ray.origin[2])));
  return kNearBand * scale;
}

// The accelerator's ray of a ray that leaves one of the server's triangles starts a little off
// that triangle's plane (its normal the query's leavingNormal), on the side the ray leaves it to
// (kLiftOff of its origin's largest coordinate, at least 1: more than the rounding of the origin to
// floats), and no farther back along the ray than half as high: in single precision it would
// otherwise pass through the triangle it leaves near an edge, where the ray in double meets the
// triangle across that edge (a ray leaving a sphere's facet at a low angle left the sphere), and
// the triangle left is never one of its candidates. Moved along the plane's normal, the start keeps
// its distance to the walls that stand on it. False (nothing set) without a normal.
[[gnu::always_inline]] inline bool liftOffLeft(const RayQuery& ray, double lift[3], double& back) {
  const float* n = ray.leavingNormal;
  const float facing = n[0] * ray.direction[0] + n[1] * ray.direction[1] + n[2] * ray.direction[2];
  if (!(std::fabs(facing) > 1e-6f)) return false;
  const double height = ray.originRounding(), k = facing > 0.0f ? height : -height;
  for (int i = 0; i < 3; ++i) lift[i] = double(n[i]) * k;
  back = 0.5 * height / double(std::fabs(facing));
  return true;
}

// The accelerator's ray for the search from start to limit (start below limit), with the trace
// context that carries it through the callbacks; false for a ray with a component that is not
// finite or beyond the accelerator's range, which hits nothing. A ray that starts beyond 0 is
// searched from the band before its start, with the filter, which tests the triangles before the
// start in double (with strict, every triangle).
[[gnu::always_inline]] inline bool setUpSearch(RayQuery& ray, double start, double limit, RTCRay& r,
                                               TraceContext& context, bool strict, const double lift[3],
                                               double back) {
  const bool nearTest = start > 0.0;
  const double band = nearTest ? nearBandOf(ray, start) : 0.0;
  const double along = nearTest ? start - std::min(band, back) : 0.0;
  const float dx = ray.direction[0], dy = ray.direction[1], dz = ray.direction[2];
  const float ox = float(ray.origin[0] + along * double(dx) + lift[0]),
              oy = float(ray.origin[1] + along * double(dy) + lift[1]),
              oz = float(ray.origin[2] + along * double(dz) + lift[2]);
  const float time = std::isfinite(ray.time) ? ray.time : 0.0f;
  const double end = limit - along;
  r.org_x = ox;
  r.org_y = oy;
  r.org_z = oz;
  r.dir_x = dx;
  r.dir_y = dy;
  r.dir_z = dz;
  r.tnear = 0.0f;
  r.tfar = end < double(FLT_MAX) ? floatAtOrAbove(end) : FLT_MAX;
  r.time = time;
  r.mask = ~0u;
  r.id = 0;
  r.flags = 0;
  // The origin, the direction and the time (the time lies in [0, 1]; a search that starts beyond
  // the range is beyond every surface), from the registers: read back from the ray just written,
  // the stores of its parts could not forward to the wider loads.
  if (!lanesInRange(_mm_setr_ps(ox, oy, oz, 0.0f), _mm_setr_ps(dx, dy, dz, time))) return false;
  rtcInitIntersectContext(&context.base);
  const bool filtered = ray.skipId != -1 || ray.leaving || (ray.cullFlags & 3) || nearTest;
  context.base.filter = filtered ? filterTriangles : nullptr;
  context.ray = &ray;
  context.result = 0;
  context.start = start;
  context.along = along;
  // In the accelerator's distances: from its start to the band past the query's.
  context.nearGuard = nearTest ? floatAtOrAbove((start - along) + band) : -1.0f;
  context.strict = strict && nearTest;
  context.besideHit = nullptr;
  context.besideSaved = false;
  context.blockersOnly = false;
  context.otherHit = false;
  return true;
}

}  // namespace

// What lies beyond the ray's start and below its maximum distance: the accelerator's any-hit
// search, then the unbounded and lone primitives, each ending at its first hit. (A shadow ray the
// accelerator stops is spared the primitives beside it.) kBlocked: the accelerator found a
// triangle (with blockersOnly, a triangle marked as a shadow blocker; anything else it or a
// primitive meets is kMayHit); kMayHit: a primitive beside it; kClear: nothing.
[[gnu::always_inline]] inline CoreRayServer::ShadowHit CoreRayServer::anyHitOnce(RayQuery& ray, bool blockersOnly) {
  Scene& s = *scene_;
  if (!s.rtc) return kClear;
  const double start = std::max(ray.rayStart, 0.0);
  const double limit = std::min(ray.maxDistance, ray.hit.distance);
  if (!(start < limit)) return kClear;
  RTCRay r;
  TraceContext context;
  double lift[3] = {0.0, 0.0, 0.0}, back = INFINITY;
  if (ray.leaving) [[likely]]
    liftOffLeft(ray, lift, back);
  if (!setUpSearch(ray, start, limit, r, context, false, lift, back)) return kClear;
  if (blockersOnly) {
    context.base.filter = filterShadowBlockers;
    context.blockersOnly = true;
  }
  ray.hit.distance = limit;
  rtcOccluded1(s.rtc, &context.base, &r);
  if (r.tfar == -INFINITY) return kBlocked;
  if (context.otherHit) return kMayHit;
  return s.intersectBeside(ray, true) != 0 ? kMayHit : kClear;
}

// The nearest hit beyond the ray's start and below its maximum distance (and the ray's hit
// distance), written into the ray's hit; the hit's result (0: none). The filter passes over the
// triangles it finds before the start; should the refined hit still lie there,
// intersectStrictly searches again with every triangle tested in double.
template <bool strict>
[[gnu::always_inline]] inline int CoreRayServer::intersectOnce(RayQuery& ray) {
  Scene& s = *scene_;
  if (!s.rtc) return 0;
  const double start = std::max(ray.rayStart, 0.0);
  const double limit = std::min(ray.maxDistance, ray.hit.distance);
  if (!(start < limit)) return 0;
  RTCRayHit rh;
  TraceContext context;
  double lift[3] = {0.0, 0.0, 0.0}, back = INFINITY;
  if (ray.leaving) [[likely]]
    liftOffLeft(ray, lift, back);
  if (!setUpSearch(ray, start, limit, rh.ray, context, strict, lift, back)) return 0;
  rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
  rh.hit.primID = RTC_INVALID_GEOMETRY_ID;
  rh.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;

  // The unbounded and lone primitives first: a hit among them bounds the accelerator's search. It
  // stays in the ray's record unless a triangle is nearer (saved only when a primitive the
  // accelerator tests could overwrite it).
  ray.hit.distance = limit;
  const int besideResult = s.intersectBeside(ray, false);
  const double besideDistance = ray.hit.distance;
  union Held {
    Held() {}
    SavedHit hit;
  } held;
  if (besideResult) {
    // A little beyond the hit, so that a triangle the accelerator takes a few floats past its own
    // distance (one a ray meets at a low angle, at a corner where a floor plane meets a wall) is
    // ordered by its refined distance below.
    rh.ray.tfar = floatAtOrAbove(besideDistance - context.along + kNearBand * std::max(1.0, besideDistance));
    context.besideHit = &held.hit;
  }

  rtcIntersect1(s.rtc, &context.base, &rh);
  if (rh.hit.geomID == RTC_INVALID_GEOMETRY_ID) return besideResult;
  const Geometry& g = *s.geometries[rh.hit.geomID];
  if (g.kind == Kind::primitives) return context.result;
  double p[9];
  g.edgeForm(rh.hit.primID, ray.time, p);
  const RefinedHit refined = refineHit(p, ray, float(context.along + double(rh.ray.tfar)), rh.hit.u, rh.hit.v);
  // No ray meets a triangle before its start, whatever its angle to it.
  if (start > 0.0 && !(refined.distance > start)) [[unlikely]] {
    if constexpr (!strict) {
      ray.resetHit();
      ray.hit.distance = limit;
      return intersectStrictly(ray);
    } else {
      if (besideResult && context.besideSaved) ray.restoreHit(held.hit);
      if (!besideResult) ray.resetHit();
      return besideResult;
    }
  }
  // The accelerator accepts a triangle up to the float at or above the hit beside it: the nearer
  // of the two in double precision is the hit, the triangle where the hit beside lies in its plane
  // (a mesh's floor in an infinite plane).
  if (besideResult && !(refined.distance < besideDistance) && !besideInPlane(p, ray, besideDistance)) {
    if (context.besideSaved) ray.restoreHit(held.hit);
    return besideResult;
  }
  ray.hit.distance = refined.distance;
  for (int k = 0; k < 3; ++k) ray.hit.weights[k] = refined.weights[k];
  ray.hit.primitive = &g.triangles[rh.hit.primID];
  ray.hit.hitId = g.idOf(rh.hit.primID);
  return 1;
}

int CoreRayServer::intersectStrictly(RayQuery& ray) { return intersectOnce<true>(ray); }

namespace {

// The geometry and index of one of the scene's triangles (no geometry: the primitive is none of
// them).
unsigned triangleOf(const CoreRayServer::Scene& scene, const RayTreePrimitive* hit, const Geometry*& geometry) {
  const auto address = reinterpret_cast<uintptr_t>(hit);
  for (const auto& g : scene.geometries) {
    if (g->kind == Kind::primitives) continue;
    const uintptr_t first = reinterpret_cast<uintptr_t>(static_cast<const RayTreePrimitive*>(g->triangles));
    const uintptr_t offset = address - first;
    if (offset >= g->count * sizeof(CoreTriangle)) continue;
    geometry = g.get();
    return unsigned(offset / sizeof(CoreTriangle));
  }
  geometry = nullptr;
  return 0;
}

}  // namespace



[[gnu::always_inline]] inline CoreRayServer::PerThread* CoreRayServer::beginTrace(RayQuery& ray, int threadIndex) {
  // No per-thread records (threads_ 0) or an index outside them.
  if (unsigned(threadIndex) >= unsigned(threads_)) return nullptr;
  ray.resetHit();
  ray.hit.distance = ray.maxDistance;
  PerThread& state = perThread_[size_t(threadIndex)];
  ray.rayNumber = int(uint32_t(state.raysTraced));
  ray.depth = state.depth++;
  ray.threadIndex = threadIndex;
  ray.pendingObject = nullptr;
  return &state;
}

[[gnu::always_inline]] inline int CoreRayServer::intersectFirst(RayQuery& ray) {
  const int result = intersectOnce<false>(ray);
  // A ray that leaves no surface meets nothing at its very origin: a camera that stands in a wall's
  // plane (to within the rounding of its origin) sees past the wall, as from a hair in front of it.
  // Such a hit is searched for again from beyond that rounding, where a search from past its start
  // tests the surfaces at the start in double and passes over them (a volumetric box still takes
  // the ray as starting inside it).
  if (!result || ray.rayStart > 0.0 || ray.leaving || ray.skipId != -1) [[likely]]
    return result;
  const double rounding = ray.originRounding();
  if (ray.hit.distance > rounding) [[likely]]
    return result;
  const double start = ray.rayStart, segment = ray.segStart;
  ray.rayStart = ray.segStart = rounding;
  ray.resetHit();
  ray.hit.distance = ray.maxDistance;
  const int again = intersectOnce<false>(ray);
  ray.rayStart = start;
  ray.segStart = segment;
  return again;
}

bool CoreRayServer::nearestHit(RayQuery& ray, int threadIndex) {
  PerThread* state = beginTrace(ray, threadIndex);
  if (!state) return false;
  ++state->raysTraced;
  const int result = intersectFirst(ray);
  --state->depth;
  const float* w = ray.hit.weights;
  if (result && std::min(std::min(w[0], w[1]), w[2]) < 0.0f) [[unlikely]]
    moveOntoTriangle(ray);
  return result != 0;
}

// The accelerator tests a triangle in single precision from the origin rounded to floats: near
// its edges it may take the triangle where the ray in double passes a hair beside it (and beside
// the triangle across the edge, when that one is a wall at a corner). Such a hit is moved onto
// its triangle, a margin inside its edges, and the query's origin with it, so that the hit's
// point (origin + direction x distance, as the record's fillers take it) lies on the triangle and
// rays leaving it meet the surfaces at its edges.
void CoreRayServer::moveOntoTriangle(RayQuery& ray) const {
  const Geometry* g = nullptr;
  const unsigned prim = triangleOf(*scene_, ray.hit.primitive, g);
  if (!g) return;
  double p[9];
  g->edgeForm(prim, ray.time, p);
  const double t = ray.hit.distance;
  const double along[3] = {ray.origin[0] + double(ray.direction[0]) * t, ray.origin[1] + double(ray.direction[1]) * t,
                           ray.origin[2] + double(ray.direction[2]) * t};
  const double scale = std::max(std::max(std::max(1.0, std::fabs(along[0])), std::fabs(along[1])), std::fabs(along[2]));
  double w[3] = {ray.hit.weights[0], ray.hit.weights[1], ray.hit.weights[2]};
  weightsInside(p, kOntoMargin * scale, w);
  for (int k = 0; k < 3; ++k) {
    const double on = p[k] + w[1] * p[3 + k] + w[2] * p[6 + k];
    ray.origin[k] += on - along[k];
    ray.hit.weights[k] = float(w[k]);
  }
}

int CoreRayServer::traceRay(RayQuery& ray, int threadIndex, IntersectCallback* callback, double stepOffset) {
  PerThread* found = beginTrace(ray, threadIndex);
  if (!found) return 0;
  PerThread& state = *found;
  ++state.raysTraced;

  int result = intersectFirst(ray);
  if (!result) {
    if (callback) callback->onIntersection(ray, 0, 0);
    --state.depth;
    return 0;
  }
  int goOn = callback ? callback->onIntersection(ray, result, 0) : 0;
  int hitCount = 1;
  while (goOn) {
    // The next hit lies beyond this one; the face just reported is never reported again.
    ray.skipId = ray.hit.hitId;
    double next = ray.hit.distance + stepOffset;
    if (next < ray.rayStart) next = ray.rayStart;
    ray.rayStart = next;
    ray.segStart = next;
    ray.resetHit();
    result = intersectOnce<false>(ray);
    if (!result) {
      callback->onIntersection(ray, 0, hitCount);
      break;
    }
    ++hitCount;
    goOn = callback->onIntersection(ray, result, hitCount);
  }
  --state.depth;
  return hitCount;
}

bool CoreRayServer::anyHit(RayQuery& ray, int threadIndex) { return anyHitSearch(ray, threadIndex, false) != kClear; }

CoreRayServer::ShadowHit CoreRayServer::shadowHit(RayQuery& ray, int threadIndex) {
  return anyHitSearch(ray, threadIndex, true);
}

CoreRayServer::ShadowHit CoreRayServer::anyHitSearch(RayQuery& ray, int threadIndex, bool blockersOnly) {
  // The number and depth traceRay gives the ray, which counts it when it follows.
  PerThread* state = beginTrace(ray, threadIndex);
  if (!state) return kClear;
  const ShadowHit hit = anyHitOnce(ray, blockersOnly);
  --state->depth;
  // The search is the ray's trace where no traceRay follows: nothing met, or a known blocker.
  if (hit == kClear || (blockersOnly && hit == kBlocked)) ++state->raysTraced;
  return hit;
}

// The triangles lie in the arrays of the static and of each moving group, beside their blocker
// bytes: a hit is one of them when its address lies in one (a ray leaving a triangle would
// otherwise fetch the triangle's record for this alone).
uint8_t* CoreRayServer::blockerOf(const RayTreePrimitive* hit) const {
  const auto address = reinterpret_cast<uintptr_t>(hit);
  const auto in = [address](const std::vector<CoreTriangle>& t, const std::vector<uint8_t>& blockers) -> uint8_t* {
    const auto first = reinterpret_cast<uintptr_t>(static_cast<const RayTreePrimitive*>(t.data()));
    const uintptr_t offset = address - first;
    if (offset >= t.size() * sizeof(CoreTriangle)) return nullptr;
    return const_cast<uint8_t*>(blockers.data()) + offset / sizeof(CoreTriangle);
  };
  const Scene& s = *scene_;
  if (uint8_t* b = in(s.triangles, s.blockers)) return b;
  for (const auto& g : s.movingGroups)
    if (uint8_t* b = in(g->triangles, g->blockers)) return b;
  return nullptr;
}

bool CoreRayServer::isTriangle(const RayTreePrimitive* hit) const { return blockerOf(hit) != nullptr; }

void CoreRayServer::markShadowBlocker(const RayTreePrimitive* hit) {
  if (uint8_t* b = blockerOf(hit)) std::atomic_ref<uint8_t>(*b).store(1, std::memory_order_relaxed);
}

}  // namespace NUtils
