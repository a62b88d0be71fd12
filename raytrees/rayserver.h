// The ray server: holds static and moving triangles and ready-made primitives, builds one tree of
// each kind over them and casts rays against everything it holds.
#pragma once

#include <cstdint>
#include <vector>

#include "raytrees/rayserver_interface.h"
#include "raytrees/mbtree.h"
#include "raytrees/ndtree.h"
#include "raytrees/statictree.h"

namespace NUtils {

// RayServerOptions and IntersectCallback are the interface's (rayserver_interface.h).
class DefaultRayServer : public BSPRayServer, public RayIdSource {
 public:
  DefaultRayServer();
  ~DefaultRayServer() override;
  DefaultRayServer(const DefaultRayServer&) = delete;
  DefaultRayServer& operator=(const DefaultRayServer&) = delete;

  // Degenerate or non-finite triangles are dropped; every add answers 1.
  int addStaticTriangle(void* owner, int id, const float p1[3], const float p2[3], const float p3[3]);
  int addMovingTriangle(void* owner, int id, const float s1[3], const float s2[3], const float s3[3],
                        const float e1[3], const float e2[3], const float e3[3], float t0, float t1);
  // The server does not own the primitives.
  int addUnboundedPrimitive(RayTreePrimitive* primitive, void* owner, int id);
  int addStaticPrimitive(RayTreeBoxPrimitive<StaticBox>* primitive, RayTreePrimitive* owner, int id);
  int addMovingPrimitive(RayTreeBoxPrimitive<MovingBox>* primitive, RayTreePrimitive* owner, int id);

  // Builds every tree; threads is the number of tracing threads (each traces with its own index).
  // The core's progress callback and thread manager reach the builds through buildTrees.
  int buildAccelerators(int threads, RayTreeHandler* handler, ProgressCallback* progress,
                        ThreadManager* threadManager) override;
  int buildTrees(int threads, RayTreeHandler* handler, TreeProgress* progress, TreeJobRunner* jobs);
  StaticBox& getBounds(StaticBox& box) const override;
  int releaseAccelerators() override;
  void clearAll() override;
  // Reports the hits along the ray to the callback, nearest first; the number of hits reported.
  int traceRay(RayQuery& ray, int threadIndex, IntersectCallback* callback, double stepOffset);
  uint64_t getStoredPrimitiveCount() const { return storedPrimitiveCount_; }
  uint64_t getRaysTracedCount() const;
  int newRayId() override;
  int reserveRayIds(int n) override;
  // Accepted and ignored.
  void reservedA(void*, void*, void*, int) {}
  void setOptions(const RayServerOptions* options);

  const RayServerOptions& options() const { return options_; }
  int dynamicDepthLimit() const { return staticBoxTree_.depthLimit; }
  StaticTriangleTree& staticTree() { return staticTree_; }
  MBTree& motionBlurTree() { return mbTree_; }

 private:
  struct HitCache;
  struct PerThreadRayState {
    uint64_t raysTraced = 0;
    std::vector<HitCache*> hitCaches;
    int depth = 0;
  };

  void freePerThread();
  void releaseTrees();

  StaticTriangleTree staticTree_;
  MBTree mbTree_;
  std::vector<RayTreeBoxPrimitive<StaticBox>*> staticPrimitives_;
  std::vector<RayTreePrimitive*> staticOwners_;
  std::vector<RayTreeBoxPrimitive<MovingBox>*> movingPrimitives_;
  std::vector<RayTreePrimitive*> movingOwners_;
  std::vector<RayTreePrimitive*> unboundedPrimitives_;
  int threads_ = 0;
  PerThreadRayState* perThread_ = nullptr;
  NDTree::Tree<StaticBox> staticBoxTree_;
  NDTree::Tree<MovingBox> movingBoxTree_;
  std::vector<RayTreeBoxPrimitive<StaticBox>*> builtStatic_;
  std::vector<RayTreeBoxPrimitive<MovingBox>*> builtMoving_;
  std::vector<RayTreePrimitive*> builtUnbounded_;
  uint64_t storedPrimitiveCount_ = 0;
  RayServerOptions options_;
  RayTreeHandler* handler_ = nullptr;
  RayIdCounter rayIds_;
};

}  // namespace NUtils
