// The interactive engine's ray server: static triangles go into the engine's static tree, box
// primitives into the object tree and unbounded primitives into a list tested lane by lane;
// packets of rays are traced against all three. Single rays are not served.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/shading/rayserver.h"
#include "plugins/engines/rt/packets.h"
#include "plugins/engines/rt/sdtree.h"
#include "plugins/engines/rt/traversal.h"
#include "plugins/settings/raytrees/dynhandler.h"

namespace NUtils {

class RTRayserver : public RayServerInterface, public RayIdSource {
 public:
  RTRayserver();
  ~RTRayserver() override;
  RTRayserver(const RTRayserver&) = delete;
  RTRayserver& operator=(const RTRayserver&) = delete;

  // A face of the static tree (owner: the GeometryGenerator of its hits); answers 1.
  int addStaticTriangle(void* owner, int id, const float p1[3], const float p2[3], const float p3[3]) override;
  // Stored as the static triangle at its first key (the tree holds no motion).
  int addMovingTriangle(void* owner, int id, const float s1[3], const float s2[3], const float s3[3],
                        const float e1[3], const float e2[3], const float e3[3], float t0, float t1) override;
  // Tested lane by lane after the trees; owner and id go into the primitive.
  int addUnboundedPrimitive(RayTreePrimitive* primitive, void* owner, int id) override;
  // Into the object tree at the next build; owner and id go into the primitive.
  int addStaticPrimitive(RayTreeBoxPrimitive<StaticBox>* primitive, RayTreePrimitive* owner, int id) override;
  // Ignored: the object tree holds static boxes only.
  int addMovingPrimitive(RayTreeBoxPrimitive<MovingBox>* primitive, RayTreePrimitive* owner, int id) override;

  // Builds both trees for threads tracing threads. The handler prepares the object tree's
  // expandable primitives; without one the server's own does (expanding them through the
  // primitives) and collapses them again when the server is cleared.
  int buildAccelerators(int threads, RayTreeHandler* handler, ProgressCallback* progress,
                        ThreadManager* threadManager) override;
  // The static tree's box with the object tree's root box (min 1e20, max -1e20 when both are empty).
  StaticBox& getBounds(StaticBox& box) const override;
  int releaseAccelerators() override { return 1; }
  void clearAll() override;
  // No hit: rays go in packets.
  int traceRay(RayQuery&, int, IntersectCallback*, double) override { return 0; }
  uint64_t getStoredPrimitiveCount() const override { return 0; }
  uint64_t getRaysTracedCount() const override;
  int newRayId() override { return ids_.next(); }
  int reserveRayIds(int n) override { return ids_.reserve(n); }

  // Traces the packet on the processor: ray ids, the static tree, the object tree, the unbounded
  // primitives, then the hits handed to their owners and completed for shading; the owners the
  // object tree attached are detached again. A thread index outside the built thread count is
  // refused (std::out_of_range).
  void tracePacket(int thread, RayPacket& p);
  // Tests every lane against every unbounded primitive, in the order they were added, each up to
  // the lane's hit so far.
  void intersectRayObjects(int thread, RayPacket& p);

  SDTree32& staticTree() { return staticTree_; }
  ObjectTree& objectTree() { return objectTree_; }
  int threadCount() const { return numThreads_; }

 private:
  void collapseOwn();

  // Each render thread counts in its own line.
  struct alignas(128) RayCounter {
    uint64_t rays = 0;
  };

  RayIdCounter ids_;
  SDTree32 staticTree_;
  ObjectTree objectTree_;
  std::vector<RayTreeBoxPrimitive<StaticBox>*> dynamicPrimitives_;
  std::vector<RayTreePrimitive*> rayObjects_;
  int numThreads_ = 0;
  std::unique_ptr<RayCounter[]> rayCounters_;
  std::vector<RayTreeBoxPrimitive<StaticBox>*> dynamicList_;
  RayTreeHandler* listener_ = nullptr;
  DynamicGeometryHandler ownListener_;
};

}  // namespace NUtils
