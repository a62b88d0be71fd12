// A scene node's use of a proxy: the instance that hands the ray server one top primitive per
// frame (static, or moving under motion blur), fills the records of hits on the proxy's faces and
// answers their shading from the voxel that holds the hit face.
#pragma once

#include <memory>

#include "plugins/geometry/meshbase/meshinstance.h"
#include "plugins/geometry/meshbase/shadedata.h"
#include "plugins/geometry/meshfile/meshfile.h"
#include "plugins/geometry/meshfile/proxykeys.h"
#include "plugins/geometry/meshfile/proxyprims.h"

namespace NUtils {

class MeshFileInstance;

// The voxel of the hit a context holds, loaded from the proxy's reader for the query and released
// after it; null when the hit is not on a proxy's tree primitive or the voxel cannot be had.
class ProxyHitVoxel {
 public:
  ProxyHitVoxel(MeshFile* file, const NyraContext& rc);
  ~ProxyHitVoxel();
  ProxyHitVoxel(const ProxyHitVoxel&) = delete;
  ProxyHitVoxel& operator=(const ProxyHitVoxel&) = delete;

  MeshVoxel* voxel = nullptr;
  const MeshVoxelHit* hit = nullptr;
  int face = 0;

 private:
  MeshFile* file;
};

class MeshFileShadeData : public BaseShadeData, public MappedSurface, public SurfaceInfoInterface {
 public:
  explicit MeshFileShadeData(MeshFileInstance* owner);

  PluginInterface* newInterface(InterfaceID id) override;

  void getUVWTransform(Transform& result, const NyraContext& rc, int channel) override;
  void getUVW(Vector& result, const NyraContext& rc, int channel) override;
  // The part of the hit's weight on corners whose uvw is missing (1 without the channel).
  float getLastVertexWeight(const NyraContext& rc, int channel) override;

  int getFaceMtlID(const NyraContext& rc) override;
  int getFaceFlags(int) override { return 0; }
  int getFaceEdgeVisibility(const NyraContext& rc) override;
  int getFaceInfoWord(const NyraContext& rc) override;

  MeshFileInstance* proxy;
};

// N = 0: the world hit and the first transform key; N = 1: object-space values recomputed from
// the hit face, transforms blended between the keys by the ray's time.
template <int N>
class MeshFileShadeInstance : public BaseShadeInstance<N, BaseInstance> {
 public:
  MeshFileShadeInstance(int key, MeshFileInstance* owner);

  void getObjectPoint(Vector& result, const NyraContext& rc) override;
  // The velocity of the hit point: the transform keys' motion and the vertex velocities.
  void getVelocity(Vector& result, const NyraContext& rc) override;

  MeshFileInstance* proxy;

 protected:
  void objectNormal(Vector& n, const NyraContext& rc) override;
  void objectGeomNormal(Vector& n, const NyraContext& rc) override;
};

class MeshFileInstance : public BaseInstance, public GeometryGenerator {
 public:
  MeshFileInstance(PluginBase* plugin, MeshFile* meshFile, float playbackRate, float scale, int isAnimated,
                   MaterialInterface* material, BSDFInterface* bsdf, int nodeKey, VolumetricInterface* volume,
                   NyraPluginList* lightList, const TraceTransform& baseTransform, int objectID,
                   const char* userAttributes, int primaryVisibility);
  ~MeshFileInstance() override;
  MeshFileInstance(const MeshFileInstance&) = delete;
  MeshFileInstance& operator=(const MeshFileInstance&) = delete;

  // Adds the proxy's top primitive to the sequence's ray server: moving when motion blur is on and
  // there are several keys or the file is animated.
  void compileGeometry(NyraRenderer* renderer, const TraceTransform* tms, const double* times, int count) override;
  void setIntersectionData(const RayQuery& ray, IntersectionData& data) override;

  PluginBase* hitShadeable() { return shadeData.asShadeable(); }
  PluginBase* hitShadeData() { return shadeData.asShadeData(); }
  PluginBase* hitShadeInstance();

  MeshFileShadeData shadeData;
  MeshFileShadeInstance<0> staticShadeInstance;
  MeshFileShadeInstance<1> movingShadeInstance;
  float playbackRate;
  int isAnimated;
  float scale;
  int isMoving = 0;
  float vertexTimeScale = 0.0f;
  // The keys of the last compile and the length of its frame's motion-blur interval.
  ProxyKeys keys;
  double frameInterval = 0.0;
  MeshFile* meshFile;
  StaticMeshInterfacePrimitive staticPrimitive;
  MovingMeshInterfacePrimitive movingPrimitive;

 private:
  std::unique_ptr<ThreadManagerJobRunner> runner;
};

}  // namespace NUtils
