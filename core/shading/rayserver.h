// The ray-server interface through which the core traces every ray, and the seam between a hit and
// the geometry that shades it.
#pragma once

#include <cstdint>

#include "plugins/geometry/meshbase/boxes.h"
#include "plugins/settings/raytrees/primitives.h"
#include "plugins/settings/raytrees/rayquery.h"
#include "sdk/math/transform.h"
#include "sdk/math/vector.h"
#include "sdk/plugman/plugin_base.h"

namespace NUtils {

class ProgressCallback;
class ThreadManager;
class MaterialInterface;
class BSDFInterface;
class NyraVolume;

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

// What the core knows of a surface hit once the geometry has filled it in.
struct IntersectionData {
  RayTreePrimitive* primitive = nullptr;
  double distance = 1e18;
  TracePoint point{0.0, 0.0, 0.0};
  Vector normal{0.0f, 0.0f, 1.0f};
  Vector gnormal{0.0f, 0.0f, 1.0f};
  // Bit 0: there is a hit. Bit 2 (4): the hit is a hair of a fur.
  int flags = 0;
  int faceIndex = 0;
  float weights[3] = {0, 0, 0};
  // On particles: the number of the particle hit (its list position less one), which the
  // per-particle data look up; and where the hit lies on its primitive (HitRecord::param).
  int particleIndex = 0;
  float hitParameter = 0.0f;
  // How the hit is shaded: the material and the BSDF interface of the surface (either may be null),
  // the volume behind the surface and the object that stands for the hit instance.
  MaterialInterface* material = nullptr;
  BSDFInterface* bsdf = nullptr;
  NyraVolume* volume = nullptr;
  PluginBase* shadeInstance = nullptr;
  int objectId = 0;
  // The hit's shade data (the object asked for the surface's interfaces), its shading part and
  // the render id of the hit.
  PluginBase* shadeData = nullptr;
  PluginBase* shadeDataInterface = nullptr;
  int hitId = 0;
  // The stamp the context takes with this hit (the ray's hitStamp); 0: a new one.
  int hitStamp = 0;
  // The hit triangle in world space at the ray's time, as its producer writes it: vertex 0 and the
  // two edges from it, or (moving copied meshes) the three vertices.
  Vector triangle[3] = {Vector(0.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 0.0f)};

  // As RayQuery's: every member has its default above, and hits clear the record often.
  IntersectionData() noexcept {}
};

// The owner of every primitive the core traces: it turns a hit of the ray server into the
// intersection record. The geometry plug-ins derive their generators from it.
// Some lanes of a packet of rays as the geometry owner of their hits fills them: a lane's ray with
// the hit the tracer found (as setIntersectionData is given it) and the lane's filled record.
class PacketHits {
 public:
  virtual ~PacketHits() = default;
  // The lane's ray and hit; data gets the primitive, distance, point, face and weights.
  virtual void getLaneHit(int lane, RayQuery& ray, IntersectionData& data) = 0;
  // Takes the filled record of the lane: its point and normals, and the record itself for the
  // lane's shading context.
  virtual void setLaneRecord(int lane, const IntersectionData& data) = 0;
};

class GeometryGenerator {
 public:
  virtual ~GeometryGenerator() = default;
  // The ray's hit is the one the server reported; point and distance are already set.
  virtual void setIntersectionData(const RayQuery& ray, IntersectionData& data) = 0;
  // Fills the hits of the count lanes listed (lane numbers) of a packet; each, by default,
  // through setIntersectionData.
  virtual void setIntersectionDataPacket(PacketHits& packet, const uint8_t* lanes, int count) {
    for (int i = 0; i < count; ++i) {
      RayQuery ray;
      IntersectionData data;
      packet.getLaneHit(lanes[i], ray, data);
      setIntersectionData(ray, data);
      packet.setLaneRecord(lanes[i], data);
    }
  }
};

}  // namespace NUtils
