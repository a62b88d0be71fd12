// The interactive engine's ray server: static triangles go into the engine's static tree, box
// primitives into the object tree and unbounded primitives into a list tested lane by lane;
// moving triangles into a motion-blur tree and moving box primitives into a moving-box tree, both
// searched lane by lane at each ray's time; packets of rays and single rays are traced against all
// of them.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/shading/interfaces.h"
#include "core/shading/rayserver.h"
#include "plugins/engines/rt/packets.h"
#include "plugins/engines/rt/sdtree.h"
#include "plugins/engines/rt/traversal.h"
#include "raytrees/dynhandler.h"
#include "raytrees/mbtree.h"
#include "raytrees/ndtree.h"
#include "sdk/utils/memory.h"
#include "sdk/utils/stringmap.h"

namespace NUtils {

class RTRayserver;
class NyraRenderer;

// The interface through which a GPU module's plug-in (type "GpuHelm") hands over its hook.
constexpr InterfaceID EXT_GPUHELM = 2009111301;

// One render thread's rays for the GPU module, in its staging arrays (count rays, room for
// capacity): origins and directions as four floats a ray (the fourth 0), interval starts and ends,
// skip face ids (-1 for none) and four arrays the module uses as it likes (the server leaves them
// null). The module writes the results: four blocks of count words, the distance (float), the
// weights u of vertex 2 and v of vertex 1 (floats), and the face-store index of the face hit as a
// signed 32-bit word, below 0 for none. The array holds 16 words a ray of capacity.
struct RTGpuBatch {
  RTRayserver* server = nullptr;
  const float* origins = nullptr;
  const float* directions = nullptr;
  const float* tMin = nullptr;
  const float* tMax = nullptr;
  void* passThrough[4] = {};
  const int32_t* skipFaceIds = nullptr;
  uint32_t* results = nullptr;
  int capacity = 0;
  int count = 0;
  int thread = 0;
};

// The GPU module's hook as the ray server asks it (the module lies outside the system).
class RTGpuHook : public PluginInterface {
 public:
  InterfaceID getInterfaceID() override { return EXT_GPUHELM; }
  const char* getInterfaceName() override { return "EXT_GPUHELM"; }
  // True while the module traces the packets of render threads.
  virtual bool isActive() = 0;
  // The number of render threads (the first ones) whose packets the module traces.
  virtual int threadCount() = 0;
  // Traces the batch; the results are complete when it returns.
  virtual void traceBatch(RTGpuBatch& batch) = 0;

  // The renderer's calls around a render: start answers the number of devices the module renders
  // on; the notices follow the scene.
  virtual int start(NyraRenderer* core, int useGpu) {
    (void)core, (void)useGpu;
    return 0;
  }
  virtual void stop(NyraRenderer* core) { (void)core; }
  virtual void updateGeometry(RayServerInterface* server) { (void)server; }
  virtual void updateLights(NyraRenderer* core) { (void)core; }
  virtual void setTextureSize(int size) { (void)size; }
  virtual void setMixedMode(int mode) { (void)mode; }
  // The live edits' notices: a plug-in goes or changed, whether the geometry was recompiled, and
  // the end of a batch of edits.
  virtual void pluginRemoved(Plugin* plugin) { (void)plugin; }
  virtual void pluginChanged(Plugin* plugin) { (void)plugin; }
  virtual void geometryRecompiled(int recompiled) { (void)recompiled; }
  virtual void sceneUpdate(NyraRenderer* core, int flags) { (void)core, (void)flags; }
};

// A mesh placed by the GPU path's instances, found by its source (the MeshInfoBase that
// storeInstance was handed, or null).
struct RTGeometryRecord {
  void* source = nullptr;
  // Where the mesh starts in the merged arrays of the GPU scene: its first vertex and, per map
  // channel 0 to 4, its first coordinate.
  int32_t firstVertex = 0;
  int32_t firstCoord[5] = {};
};

// A placed static mesh of the GPU path as the GPU scene copies it: its faces, the mesh, its
// material and transforms.
struct GpuInstanceRecord {
  // Face-store indices firstFace .. firstFace + faceCount - 1.
  int32_t firstFace = 0;
  int32_t faceCount = 0;
  int32_t word = 0;
  int32_t geometryIndex = 0;
  // The instance's RT material (its index in the server's RT material table), -1 for none, -2 for
  // a light emitter.
  int32_t materialSlot = 0;
  // 1 when the transform mirrors (negative determinant).
  int32_t mirror = 0;
  // The cofactors of the transform's 3 × 3 part (negated when it mirrors), its inverse and
  // -(inverse × offset).
  float normalMatrix[9] = {};
  float inverseMatrix[9] = {};
  float inverseOffset[3] = {};
};

// An instance with its shading plug-in and the light it emits (a light plug-in), or null.
struct RTInstanceRecord : GpuInstanceRecord {
  PluginBase* shading = nullptr;
  PluginBase* light = nullptr;
};

// Where a mesh's data starts in the merged arrays of a GPU scene: in faceIndices, and per map
// channel 0 to 4 in that channel's faceIndices (-1 when the mesh has no such channel); the
// number of channel records taken from the mesh (at most 5).
struct GpuGeometryRecord {
  int32_t firstFaceIndex = -1;
  int32_t firstChannelFaceIndex[5] = {-1, -1, -1, -1, -1};
  int32_t channelCount = 0;
};

// One map channel merged over the meshes: coordinates (3 floats each) and 3 coordinate indices a
// face.
struct GpuChannelArrays {
  std::vector<float> coords;
  std::vector<int32_t> faceIndices;
};

// A snapshot of the GPU path's scene for the module: the instances, the meshes merged into flat
// arrays (indices already address the merged arrays), the instance and face id of every stored
// face, the light instances with their RT light interfaces and the RT materials.
struct GpuSceneDesc {
  std::vector<GpuInstanceRecord> instances;
  std::vector<GpuGeometryRecord> geometries;
  // Per face of the face store: its instance (-1 for none) and its face id.
  std::vector<int32_t> faceInstance;
  std::vector<int32_t> faceIds;
  std::vector<float> vertices;
  std::vector<int32_t> faceIndices;
  GpuChannelArrays channels[5];
  std::vector<int32_t> lightInstances;
  std::vector<RTLightInterface*> lightInterfaces;
  std::vector<RTMtlInterface*> materials;
};

class RTRayserver : public RayServerInterface, public RayIdSource {
 public:
  RTRayserver();
  ~RTRayserver() override;
  RTRayserver(const RTRayserver&) = delete;
  RTRayserver& operator=(const RTRayserver&) = delete;

  // A face of the static tree (owner: the GeometryGenerator of its hits); answers 1.
  int addStaticTriangle(void* owner, int id, const float p1[3], const float p2[3], const float p3[3]) override;
  // Into the motion-blur tree, hit at the ray's time within [t0, t1] (as the triangle moves
  // linearly from its start to its end vertices). Degenerate and non-finite triangles, and those
  // of no time interval, are dropped.
  int addMovingTriangle(void* owner, int id, const float s1[3], const float s2[3], const float s3[3],
                        const float e1[3], const float e2[3], const float e3[3], float t0, float t1) override;
  // Tested lane by lane after the trees; owner and id go into the primitive.
  int addUnboundedPrimitive(RayTreePrimitive* primitive, void* owner, int id) override;
  // Into the object tree at the next build; owner and id go into the primitive.
  int addStaticPrimitive(RayTreeBoxPrimitive<StaticBox>* primitive, RayTreePrimitive* owner, int id) override;
  // Into the moving-box tree at the next build, hit at the ray's time; owner and id go into the
  // primitive.
  int addMovingPrimitive(RayTreeBoxPrimitive<MovingBox>* primitive, RayTreePrimitive* owner, int id) override;

  // Builds the trees for threads tracing threads. The handler prepares the object tree's
  // expandable primitives; without one the server's own does (expanding them through the
  // primitives) and collapses them again when the server is cleared.
  int buildAccelerators(int threads, RayTreeHandler* handler, ProgressCallback* progress,
                        ThreadManager* threadManager) override;
  // The static tree's box with the object tree's root box and the boxes the moving geometry sweeps
  // (min 1e20, max -1e20 when all are empty).
  StaticBox& getBounds(StaticBox& box) const override;
  int releaseAccelerators() override { return 1; }
  void clearAll() override;
  // The hits along one ray, nearest first, through the structures the packets are traced
  // against and as a lane meets them (the static tree, the object tree, the unbounded primitives):
  // from its start to its maximum distance, passing over the face of its skip id or the face it
  // leaves. Each further hit the callback asks for starts stepOffset past the last and skips its
  // face. A thread index outside the built thread count is answered 0 (no hit, nothing called).
  int traceRay(RayQuery& ray, int thread, IntersectCallback* callback, double stepOffset) override;
  uint64_t getStoredPrimitiveCount() const override { return 0; }
  uint64_t getRaysTracedCount() const override;
  int newRayId() override { return ids_.next(); }
  int reserveRayIds(int n) override { return ids_.reserve(n); }

  // The GPU path's registries, kept only while a GPU hook is set. storeInstance opens an
  // instance of the mesh source (its faces are those stored until setInstanceShading, which
  // closes it and registers it under the instance id; an id registered before keeps its instance).
  // The instance's RT material is the EXT_RTMTL of the plug-in behind the material the shading
  // plug-in answers for EXT_INSTANCE_MATERIAL, entered in the RT material table when first met;
  // a shading plug-in answering EXT_RTLIGHT makes the instance a light emitter.
  void storeInstance(void* source, const TraceTransform* transform, int word) override;
  void setInstanceShading(PluginBase* object, int instanceId) override;
  // A null material clears the instance's slot at once; another one waits for the engine.
  void setInstanceMaterial(int instanceId, void* context, MaterialInterface* material) override;
  // The last stored instance emits the light (handed as its PluginBase).
  void setInstanceLight(void* light) override;

  // The GPU export: the static tree (valid after buildAccelerators) and the GPU scene. Faces by
  // face-store index, nodes by pool position (the root is node 0; a children pair is two nodes in
  // a row). Indices and addresses outside the stored ones give -1, null or 0 (and zero vertices).
  virtual int getNumLeafFaceRefs();
  virtual int getLeafFaceIndex(int i);
  virtual int getNumFaces();
  virtual float* getFaceVertices(int index, float out[9]);
  virtual int getNumNodes();
  virtual const SDNode* getNodeAddress(int index);
  virtual int getNodeIndex(const SDNode* node);
  virtual int isLeafNode(const SDNode* node);
  virtual int getLeafFaceCount(const SDNode* node);
  virtual int getLeafFirstFace(const SDNode* node);
  virtual int getSplitAxis(const SDNode* node);
  virtual float getSplitPosition(const SDNode* node);
  virtual const SDNode* getChildren(const SDNode* node);
  // A new GPU scene (the geometry records get their offsets in its merged arrays); null without
  // a GPU hook. The receiver frees it with deleteGpuScene (null is ignored).
  virtual GpuSceneDesc* buildGpuScene();
  virtual void deleteGpuScene(GpuSceneDesc* desc);

  void setGpuHook(RTGpuHook* hook) { gpuHook_ = hook; }
  bool gpuHookActive() const { return gpuHook_ && gpuHook_->isActive(); }
  int getGpuThreadCount() const { return gpuHook_ ? gpuHook_->threadCount() : 0; }
  // True while the per-thread staging arrays of the GPU batch trace exist: after a build during
  // which the hook was active, until the server is cleared or built again.
  bool hasGpuArrays() const { return !gpuThreads_.empty(); }
  const std::vector<RTGeometryRecord>& geometries() const { return geometries_; }
  const std::vector<RTInstanceRecord>& instances() const { return instances_; }
  const StringIndexMap& instanceIds() const { return instanceIds_; }
  const std::vector<RTMtlInterface*>& rtMaterials() const { return rtMaterials_; }
  // Material changes waiting for the engine: instance indices and materials, in order.
  const std::vector<int32_t>& pendingMaterialInstances() const { return pendingMaterialInstances_; }
  const std::vector<MaterialInterface*>& pendingMaterials() const { return pendingMaterials_; }

  // Traces the packet on the processor: ray ids, the static tree, the object tree, the unbounded
  // primitives, then the hits handed to their owners and completed for shading; the owners the
  // object tree attached are detached again. A thread index outside the built thread count is
  // refused (std::out_of_range).
  void tracePacket(int thread, RayPacket& p);
  // Traces the thread's packets through the GPU module in one batch, then completes each on the
  // processor as tracePacket does (object tree, unbounded primitives, hits). A result naming no
  // stored face is a miss. Without staging arrays (no active hook at the build) each packet goes
  // through tracePacket.
  void tracePacketBatch(int thread, RayPacket* const* packets, int count);
  // Tests every lane against every unbounded primitive, in the order they were added, each up to
  // the lane's hit so far.
  void intersectRayObjects(int thread, RayPacket& p);

  SDTree32& staticTree() { return staticTree_; }
  ObjectTree& objectTree() { return objectTree_; }
  int threadCount() const { return numThreads_; }

 private:
  void collapseOwn();
  // The unbounded primitives lower the query's hit within its segment (and its maximum distance
  // with it); an object's hit names the object's id as its face unless it names one itself.
  // Whether one did.
  bool intersectObjects(RayQuery& q) const;
  // One search for a single ray's nearest hit after its hit so far; the last nonzero result.
  int nearestOnce(int thread, RayQuery& ray);
  // The moving geometry lowers the ray's hit at its time: whether it did. A moving box's hit
  // takes the place of the owner the ray held (released) with its own (held).
  bool intersectMoving(int thread, RayQuery& ray);
  // The moving geometry searched lane by lane after the trees; the owners held as the object
  // tree's are.
  void intersectMovingLanes(int thread, RayPacket& p);
  // Ray ids and cleared hits for a packet about to be traced; the checked thread's lane count.
  uint32_t startPacket(int thread, RayPacket& p);
  // After the static tree: the object tree, the unbounded primitives, the hits completed, the
  // object tree's owners detached, the rays counted.
  void finishPacket(int thread, RayPacket& p, uint32_t n);
  // The RT material of the shading plug-in's instance material, entered when first met; -1 for none.
  int32_t rtMaterialSlot(PluginBase* object);

  // Each render thread counts in its own line.
  struct alignas(kThreadSlotAlign) RayCounter {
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
  MBTree movingTree_;
  NDTree::Tree<MovingBox> movingObjectTree_;
  std::vector<RayTreeBoxPrimitive<MovingBox>*> movingPrimitives_;
  bool movingTriangles_ = false;
  bool anyMoving_ = false;
  RayTreeHandler* listener_ = nullptr;
  DynamicGeometryHandler ownListener_;
  RTGpuHook* gpuHook_ = nullptr;
  std::vector<RTGeometryRecord> geometries_;
  std::vector<RTInstanceRecord> instances_;
  StringIndexMap instanceIds_;
  std::vector<RTMtlInterface*> rtMaterials_;
  std::vector<int32_t> pendingMaterialInstances_;
  std::vector<MaterialInterface*> pendingMaterials_;
  // A render thread's staging arrays for the GPU module.
  struct GpuThreadArrays {
    std::vector<float> origins, directions, tMin, tMax;
    std::vector<int32_t> skipFaceIds;
    std::vector<uint32_t> results;
  };
  std::vector<GpuThreadArrays> gpuThreads_;
};

}  // namespace NUtils
