// The ray-server interface: the operations through which geometry is added to a ray server and every
// ray is traced. The core's server and the trees' DefaultRayServer implement it.
#pragma once

#include <cstdint>

#include "raytrees/boxes.h"
#include "raytrees/primitives.h"
#include "raytrees/rayquery.h"
#include "sdk/math/transform.h"
#include "sdk/plugman/plugin_base.h"

namespace NUtils {

class ProgressCallback;
class ThreadManager;
class MaterialInterface;

struct RayServerOptions {
  int maxLevels = 60;
  float faceLevelCoef = 2.0f;
  float minLeafSize = 0.0f;
  int optLevel = 0;
};

// Receives the hits of a ray in order; nonzero asks for the next hit along the ray.
class IntersectCallback {
 public:
  virtual ~IntersectCallback() = default;
  virtual int onIntersection(RayQuery& ray, int hitResult, int hitNumber) = 0;
};

// The operations of a ray server in their order.
//
// Owners: a triangle's owner and an unbounded primitive's owner are the GeometryGenerator that
// fills the intersection record of its hits (pass it as a GeometryGenerator*, so that the stored
// address is that of the generator part). A box primitive's owner is the primitive that added it
// (null at the top). Ids come from newRayId and reserveRayIds.
//
// The five operations after reserveRayIds are notices a server may use; the default server
// accepts and ignores them:
//   reservedA (4 arguments): no caller;
//   storeInstance (mesh source, its transform, a word): the faces of a placed mesh follow;
//   setInstanceShading (shading plug-in or null, instance id): the faces since storeInstance belong
//     to the plug-in (a mesh instance, a light), registered under the id;
//   setInstanceMaterial (instance id, context, material or null): the instance's material changed
//     (the context is the caller's, never null);
//   setInstanceLight (light): the light emits from the geometry handed over last.
class RayServerInterface {
 public:
  virtual ~RayServerInterface() = default;
  virtual int addStaticTriangle(void* owner, int id, const float p1[3], const float p2[3], const float p3[3]) = 0;
  virtual int addMovingTriangle(void* owner, int id, const float s1[3], const float s2[3], const float s3[3],
                                const float e1[3], const float e2[3], const float e3[3], float t0, float t1) = 0;
  virtual int addUnboundedPrimitive(RayTreePrimitive* primitive, void* owner, int id) = 0;
  virtual int addStaticPrimitive(RayTreeBoxPrimitive<StaticBox>* primitive, RayTreePrimitive* owner, int id) = 0;
  virtual int addMovingPrimitive(RayTreeBoxPrimitive<MovingBox>* primitive, RayTreePrimitive* owner, int id) = 0;
  // Builds every accelerator over what was added, on the thread manager's workers (null: on the
  // caller), reporting to the progress callback (may be null). threads is the number of tracing
  // threads: each traces with its own index below it. The handler prepares primitives whose
  // needsPreparation word is set (null: they are never prepared).
  virtual int buildAccelerators(int threads, RayTreeHandler* handler, ProgressCallback* progress,
                                ThreadManager* threadManager) = 0;
  virtual StaticBox& getBounds(StaticBox& box) const = 0;
  virtual int releaseAccelerators() = 0;
  virtual void clearAll() = 0;
  // Reports the hits along the ray to the callback, nearest first; the number of hits reported.
  virtual int traceRay(RayQuery& ray, int threadIndex, IntersectCallback* callback, double stepOffset) = 0;
  virtual uint64_t getStoredPrimitiveCount() const = 0;
  virtual uint64_t getRaysTracedCount() const = 0;
  // A new id; 2147483647 is never handed out (the count starts over at 1).
  virtual int newRayId() = 0;
  // The first of n consecutive ids (n = 0: the next id, nothing reserved).
  virtual int reserveRayIds(int n) = 0;
  virtual void reservedA(void*, void*, void*, int) {}
  virtual void storeInstance(void* source, const TraceTransform* transform, int word) {
    (void)source;
    (void)transform;
    (void)word;
  }
  virtual void setInstanceShading(PluginBase* object, int instanceId) {
    (void)object;
    (void)instanceId;
  }
  virtual void setInstanceMaterial(int instanceId, void* context, MaterialInterface* material) {
    (void)instanceId;
    (void)context;
    (void)material;
  }
  virtual void setInstanceLight(void* light) { (void)light; }

  // The names other geometry code uses for the same operations.
  int newRenderID() { return newRayId(); }
  int newRenderIDs(int n) { return reserveRayIds(n); }
  int addInfinitePrimitive(RayTreePrimitive* primitive, void* owner, int id) {
    return addUnboundedPrimitive(primitive, owner, id);
  }
};

// A ray server that takes build options.
class BSPRayServer : public RayServerInterface {
 public:
  virtual void setOptions(const RayServerOptions* options) = 0;
};

}  // namespace NUtils
