// The static mesh's instance of a scene node and what it hands the ray server each frame: copied
// world-space triangles (StaticMeshGeomGen, MovingMeshGeomGen) or, with dynamic geometry, one
// primitive per mesh and interval traced in an object-space face tree (StaticDMesh, MovingDMesh).
#pragma once

#include <memory>
#include <vector>

#include "core/shading/primitives.h"
#include "core/shading/rayserver.h"
#include "plugins/geometry/meshbase/shadedata.h"
#include "raytrees/ndtree.h"
#include "raytrees/treehost.h"
#include "sdk/utils/threads.h"

namespace NUtils {

class MeshInstance;

// What a mesh instance needs of its plug-in beyond "EXT_MESH_INFO".
class StaticMeshSource {
 public:
  virtual MovingMeshInfo* getMovingMeshInfo(double t0, double t1) = 0;
  virtual void releaseMovingMeshInfo(MovingMeshInfo* mesh) = 0;
  virtual int getDynamicGeometry() = 0;
  virtual int getEnvironmentGeometry() = 0;

 protected:
  ~StaticMeshSource() = default;
};

// Runs tree-build jobs on the core's thread manager (or on the caller when it refuses a job).
class ThreadManagerJobRunner : public TreeJobRunner, private ThreadProcedure {
 public:
  explicit ThreadManagerJobRunner(ThreadManager* manager) : manager(manager) {}
  void startJob(TreeJob* job, int flags) override;

 private:
  void run(void* param) override { static_cast<TreeJob*>(param)->run(); }
  ThreadManager* manager;
};

// The queries every mesh generator answers besides filling the record.
class MeshGeometryGenerator : public GeometryGenerator {
 public:
  virtual PluginBase* getShadeData() = 0;
  virtual PluginBase* getShadeInstance() = 0;
  virtual PluginBase* getShadeDataInterface() = 0;
  virtual NyraVolume* getInstanceLink() = 0;
  virtual int getSurfaceIndex() { return -1; }
  int renderID = 0;
};

class StaticMeshGeomGen final : public MeshGeometryGenerator {
 public:
  // A face as the hit record takes it, made by compile in world space: the first corner, the two
  // edges from it and the geometric normal (turned for a mirroring transform). Faces the ray
  // server did not get are not usable.
  struct WorldFace {
    Vector corner, edge1, edge2, gnormal;
    bool usable;
  };

  StaticMeshGeomGen(MeshInstance* instance, BaseMeshShadeData<0>* shadeData);
  // Adds every usable face as a world-space triangle (also to the environment ray server).
  void compile(NyraRenderer* renderer, RayServerInterface* environment);
  void setIntersectionData(const RayQuery& ray, IntersectionData& data) override;
  PluginBase* getShadeData() override;
  PluginBase* getShadeInstance() override { return static_cast<NyraShadeInstance*>(&shadeInstance); }
  PluginBase* getShadeDataInterface() override;
  NyraVolume* getInstanceLink() override;

  MeshInstance* instance;
  MeshInfo* mesh = nullptr;
  int firstFaceID = 0;
  int faceCount = 0;
  // Per face of the mesh.
  std::vector<WorldFace> worldFaces;
  BaseMeshShadeData<0>* shadeData;
  BaseMeshShadeInstance<0> shadeInstance;
  RayServerInterface* rayServer = nullptr;
};

class MovingMeshGeomGen : public MeshGeometryGenerator {
 public:
  MovingMeshGeomGen(MeshInstance* instance, int interval, BaseMeshShadeData<1>* shadeData);
  void compile(NyraRenderer* renderer, RayServerInterface* environment);
  void setIntersectionData(const RayQuery& ray, IntersectionData& data) override;
  PluginBase* getShadeData() override;
  PluginBase* getShadeInstance() override { return static_cast<NyraShadeInstance*>(&shadeInstance); }
  PluginBase* getShadeDataInterface() override;
  NyraVolume* getInstanceLink() override;

  MeshInstance* instance;
  MeshInfo* mesh = nullptr;
  MeshInfo* nextMesh = nullptr;
  MeshInfo* firstMesh = nullptr;
  int interval;
  int firstFaceID = 0;
  int faceCount = 0;
  float t0 = 0.0f, t1 = 1.0f;
  BaseMeshShadeData<1>* shadeData;
  BaseMeshShadeInstance<1> shadeInstance;
};

class StaticDMesh;
class MovingDMesh;

// The object-space part of a dynamic mesh: traced in the mesh's face tree, fills the record.
class StaticDMeshTreePrimitive : public RayTreeBoxPrimitive<StaticBox>, public GeometryGenerator {
 public:
  // Its search passes over the face a ray leaves.
  explicit StaticDMeshTreePrimitive(StaticDMesh* mesh) : dmesh(mesh) { skipsSurfaceLeft = 1; }
  int intersect(RayQuery& ray) override;
  GeometryGenerator* getRecordFiller() override { return this; }
  void getBBox(StaticBox& box) override;
  void splitBBox(int axisCode, float position, StaticBox& lower, StaticBox& upper) override;
  void setIntersectionData(const RayQuery& ray, IntersectionData& data) override;
  StaticDMesh* dmesh;
};

// The primitive of a dynamic mesh in the ray server: its world box, expanded on demand into the
// tree of the mesh's faces (DMesh::treeMesh()), which the tree primitive traces.
template <class Box, class DMesh, class TreePrimitive>
class DMeshPrimitive : public DynamicPrimitive<Box> {
 public:
  explicit DMeshPrimitive(DMesh* mesh) : treePrimitive(mesh), dmesh(mesh) { this->needsPreparation = 1; }
  int intersect(RayQuery&) override { return 0; }
  void getBBox(Box& box) override;
  void splitBBox(int axisCode, float position, Box& lower, Box& upper) override;
  int expand(DynamicRaycaster<Box>* registry, int key) override;
  int collapse(DynamicRaycaster<Box>* registry, int key) override;
  TreePrimitive treePrimitive;
  DMesh* dmesh;
  int registryID = -1;
  bool expanded = false;
};

using StaticDMeshPrimitive = DMeshPrimitive<StaticBox, StaticDMesh, StaticDMeshTreePrimitive>;

class StaticDMesh : public MeshGeometryGenerator {
 public:
  StaticDMesh(NyraRenderer* renderer, MeshInstance* instance, BaseMeshShadeData<0>* shadeData);
  void compile(NyraRenderer* renderer);
  // Hits are filled by the tree primitive.
  void setIntersectionData(const RayQuery& ray, IntersectionData& data) override;
  PluginBase* getShadeData() override;
  PluginBase* getShadeInstance() override { return static_cast<NyraShadeInstance*>(&shadeInstance); }
  PluginBase* getShadeDataInterface() override;
  NyraVolume* getInstanceLink() override;
  MeshInfo* treeMesh() const { return mesh; }

  MeshInfo* mesh;
  MeshInstance* instance;
  BaseMeshShadeData<0>* shadeData;
  BaseMeshShadeInstance<0> shadeInstance;
  StaticBox box;
  StaticDMeshPrimitive primitive;
  std::unique_ptr<ThreadManagerJobRunner> ownRunner;
};

class MovingDMeshTreePrimitive : public RayTreeBoxPrimitive<MovingBox>, public GeometryGenerator {
 public:
  explicit MovingDMeshTreePrimitive(MovingDMesh* mesh) : dmesh(mesh) { skipsSurfaceLeft = 1; }
  int intersect(RayQuery& ray) override;
  GeometryGenerator* getRecordFiller() override { return this; }
  void getBBox(MovingBox& box) override;
  void splitBBox(int axisCode, float position, MovingBox& lower, MovingBox& upper) override;
  void setIntersectionData(const RayQuery& ray, IntersectionData& data) override;
  // The fraction of the ray's time within the interval; false when the interval does not serve
  // that time (the last interval serves its end too).
  bool fraction(float time, float& s) const;
  MovingDMesh* dmesh;
};

using MovingDMeshPrimitive = DMeshPrimitive<MovingBox, MovingDMesh, MovingDMeshTreePrimitive>;

class MovingDMesh : public MeshGeometryGenerator {
 public:
  MovingDMesh(NyraRenderer* renderer, MeshInstance* instance, StaticMeshSource* plugin, int interval,
              BaseMeshShadeData<1>* shadeData);
  ~MovingDMesh() override;
  void compile(NyraRenderer* renderer);
  void setIntersectionData(const RayQuery& ray, IntersectionData& data) override;
  PluginBase* getShadeData() override;
  PluginBase* getShadeInstance() override { return static_cast<NyraShadeInstance*>(&shadeInstance); }
  PluginBase* getShadeDataInterface() override;
  NyraVolume* getInstanceLink() override;
  MovingMeshInfo* treeMesh() const { return movingMesh; }

  MovingMeshInfo* movingMesh;
  StaticMeshSource* plugin;
  int interval;
  MeshInstance* instance;
  BaseMeshShadeData<1>* shadeData;
  BaseMeshShadeInstance<1> shadeInstance;
  MovingBox box;
  MovingDMeshPrimitive primitive;
  std::unique_ptr<ThreadManagerJobRunner> ownRunner;
};

// "EXT_QUERY_SHADA_DATA": the mesh's shading without ray-traced geometry.
class QueryShadeDataInterface : public ShadePart {
 public:
  InterfaceID getInterfaceID() override { return EXT_QUERY_SHADA_DATA; }
  const char* getInterfaceName() override { return "EXT_QUERY_SHADA_DATA"; }
  virtual void compileShadeData(NyraRenderer* renderer, const TraceTransform* tms, const double* times, int count) = 0;
  // The shading part of the shade data serving a time on the compile's time scale.
  virtual PluginBase* getShadeDataAtTime(double time) = 0;
};

class MeshInstance : public BaseMeshInstance, public QueryShadeDataInterface {
 public:
  MeshInstance(PluginBase* plugin, StaticMeshSource* source, MaterialInterface* material, BSDFInterface* bsdf,
               int nodeKey, VolumetricInterface* volume, NyraPluginList* lightList,
               const TraceTransform& baseTransform, int objectID, const char* userAttributes,
               int primaryVisibility);
  ~MeshInstance() override;

  PluginInterface* newInterface(InterfaceID id) override;
  void compileGeometry(NyraRenderer* renderer, const TraceTransform* tms, const double* times, int count) override;
  int clearGeometry(NyraRenderer* renderer) override;
  void setupInstance(MaterialInterface* material, BSDFInterface* bsdf, int nodeKey, VolumetricInterface* volume,
                     NyraPluginList* lightList, int objectID) override;
  PluginBase* getShadeData(const NyraContext& rc) override;
  PluginBase* getShadeInstance(const NyraContext& rc) override;
  int invertMapping(int channel, const Vector& uvw, IntersectionData& result) override;

  void compileShadeData(NyraRenderer* renderer, const TraceTransform* tms, const double* times, int count) override;
  PluginBase* getShadeDataAtTime(double time) override;

  // The interval serving a normalised ray time (0 .. n - 2).
  int intervalAt(double t) const;
  // The number of generators and dynamic meshes alive.
  int generatorCount() const;
  // Every sample has the first one's transform and mesh (vertices, faces, normals, mapping channels).
  bool stillOverSamples() const;

  std::unique_ptr<StaticMeshGeomGen> staticGenerator;
  std::vector<std::unique_ptr<MovingMeshGeomGen>> movingGenerators;
  std::unique_ptr<StaticDMesh> staticDMesh;
  std::vector<std::unique_ptr<MovingDMesh>> movingDMeshes;
  StaticMeshSource* source;
  std::unique_ptr<BaseMeshShadeData<0>> singleShadeData;
  std::vector<std::unique_ptr<BaseMeshShadeData<1>>> intervalShadeData;
  int compiledCount = 0;
  // The sample count asked for by the last compile; more than compiledCount when the samples were still.
  int requestedCount = 0;
  double inverseTimeSpan = 1.0;
  int dynamicGeometry = 0;

 private:
  void deleteGeometry();
  static bool sameMeshData(MeshInfo* a, MeshInfo* b);
  // Drops every sample after the first (its mesh information is handed back).
  void keepFirstSample();
};

}  // namespace NUtils
