// The core's ray server: every render's geometry is traced through it, on Embree 3. Static
// triangles are triangle geometry, moving triangles two-time-step motion geometry (one geometry per
// time interval), and the unbounded, static-box and moving-box primitives user geometry whose
// bounds and intersections are the primitives' own.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/shading/rayserver.h"
#include "raytrees/ndtree.h"
#include "raytrees/triangles.h"
#include "sdk/interfaces/nyra_api.h"
#include "sdk/utils/memory.h"

namespace NUtils {

class NYRA_API CoreRayServer : public BSPRayServer {
 public:
  CoreRayServer();
  ~CoreRayServer() override;
  CoreRayServer(const CoreRayServer&) = delete;
  CoreRayServer& operator=(const CoreRayServer&) = delete;

  // The configuration of the process's one Embree device (its accelerator in large pages).
  static constexpr const char* kDeviceConfig = "hugepages=1";
  // What the device is made with: kDeviceConfig, "threads=" renderThreadLimit() (its build
  // threads), then the value of NYRA_EMBREE_CONFIG (e.g. "isa=sse2") after a comma when it is set
  // and not empty.
  static std::string deviceConfig();

  // Degenerate or non-finite triangles are dropped; every add answers 1. The server does not own
  // the primitives.
  int addStaticTriangle(void* owner, int id, const float p1[3], const float p2[3], const float p3[3]) override;
  int addMovingTriangle(void* owner, int id, const float s1[3], const float s2[3], const float s3[3],
                        const float e1[3], const float e2[3], const float e3[3], float t0, float t1) override;
  int addUnboundedPrimitive(RayTreePrimitive* primitive, void* owner, int id) override;
  int addStaticPrimitive(RayTreeBoxPrimitive<StaticBox>* primitive, RayTreePrimitive* owner, int id) override;
  int addMovingPrimitive(RayTreeBoxPrimitive<MovingBox>* primitive, RayTreePrimitive* owner, int id) override;
  // Builds on Embree's own threads (the thread manager is not used); threads is the number of
  // tracing threads. Box primitives that need preparation are expanded by the server itself when a
  // ray first reaches them (the handler is not used).
  int buildAccelerators(int threads, RayTreeHandler* handler, ProgressCallback* progress,
                        ThreadManager* threadManager) override;
  StaticBox& getBounds(StaticBox& box) const override;
  // Collapses the expanded primitives (the last expanded first) and frees the accelerator; the
  // geometry lists and the per-thread records stay.
  int releaseAccelerators() override;
  void clearAll() override;
  int traceRay(RayQuery& ray, int threadIndex, IntersectCallback* callback, double stepOffset) override;
  // traceRay with a callback that ends at the first hit, without the callback: whether the ray
  // hits anything, the nearest hit in its record. A triangle's hit lies on the triangle, a margin
  // inside its edges (kOntoMargin of the hit's largest coordinate, at least 1): where the
  // accelerator takes a triangle a hair beside the ray in double, the hit is moved onto it and the
  // query's origin moves with it, so that origin + direction x distance is the hit's point.
  bool nearestHit(RayQuery& ray, int threadIndex);
  static constexpr double kOntoMargin = kOntoTriangleMargin;
  // How far off the triangle a ray leaves the accelerator's search of it starts, over the ray's
  // largest coordinate (RayQuery::leavingNormal gives its plane).
  static constexpr double kLiftOff = RayQuery::kOriginRounding;
  // Whether traceRay would report a hit on the ray: the accelerator's any-hit search, which ends
  // at the first hit it meets and neither refines it nor fills its record. A ray answered false
  // counts as traced; one answered true does not, as its caller traces it for its hits.
  bool anyHit(RayQuery& ray, int threadIndex);
  // What stops a shadow ray: anyHit's search, in which a triangle marked as a shadow blocker
  // (markShadowBlocker) ends it at once and other surfaces are only noted. kBlocked: a marked
  // triangle lies on the ray; kMayHit: something else does (traceRay tells what); kClear: nothing.
  // A ray answered kMayHit does not count as traced, as its caller traces it for its hits.
  enum ShadowHit { kClear = 0, kBlocked = 1, kMayHit = 2 };
  ShadowHit shadowHit(RayQuery& ray, int threadIndex);
  // Marks the hit's triangle (a hit primitive of this server's triangles; other primitives are
  // left alone) as one that stops every shadow ray, until the geometry is cleared.
  void markShadowBlocker(const RayTreePrimitive* hit);
  // Whether a hit primitive is one of the triangles the server holds as its own records, which a
  // ray that leaves it never meets again (RayQuery::leaving). Told by its address, so the
  // primitive itself is not read.
  bool isTriangle(const RayTreePrimitive* hit) const;
  uint64_t getStoredPrimitiveCount() const override { return storedPrimitiveCount_; }
  uint64_t getRaysTracedCount() const override;
  int newRayId() override;
  int reserveRayIds(int n) override;
  // The tree limits have no meaning for this server; they are kept.
  void setOptions(const RayServerOptions* options) override;

  // The parts expanded primitives inserted (for tests and statistics).
  int expandedPrimitiveCount() const;

  struct Scene;
  struct Expansion;

 private:
  template <bool strict>
  int intersectOnce(RayQuery& ray);
  [[gnu::noinline]] int intersectStrictly(RayQuery& ray);
  // intersectOnce for a ray's first search: a ray from 0 that meets a surface at 0 searches past it.
  int intersectFirst(RayQuery& ray);
  ShadowHit anyHitOnce(RayQuery& ray, bool blockersOnly);
  [[gnu::noinline]] void moveOntoTriangle(RayQuery& ray) const;
  // anyHit (blockersOnly false) and shadowHit: the ray's number, depth and count around the search.
  ShadowHit anyHitSearch(RayQuery& ray, int threadIndex, bool blockersOnly);
  // The shadow-blocker byte of one of the server's triangles (isTriangle), else null.
  uint8_t* blockerOf(const RayTreePrimitive* hit) const;

  std::unique_ptr<Scene> scene_;
  struct alignas(kThreadSlotAlign) PerThread {
    uint64_t raysTraced = 0;
    int depth = 0;
  };
  std::unique_ptr<PerThread[]> perThread_;
  // A trace's start on the thread's record: the ray's hit reset, up to its maximum distance, and
  // its number (the thread's count of traced rays), depth and thread; null for a thread without
  // a record.
  PerThread* beginTrace(RayQuery& ray, int threadIndex);
  int threads_ = 0;
  uint64_t storedPrimitiveCount_ = 0;
  RayServerOptions options_;
  RayIdCounter rayIds_;
};

}  // namespace NUtils
