// The primitives through which a proxy reaches the ray server: one top primitive over the whole
// proxy, expanded into one primitive per voxel with geometry (and per key segment when moving),
// each of which loads its voxel, builds the voxel's tree and registers a tree primitive that
// traces rays in object space. Collapsing undoes each level and releases the voxel.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/shading/primitives.h"
#include "core/shading/raybunch.h"
#include "core/shading/rayserver.h"
#include "plugins/geometry/meshfile/meshfile.h"
#include "raytrees/treehost.h"
#include "sdk/math/transform.h"

namespace NUtils {

// The object-space corners of a face; false when the voxel lacks vertices or faces, or the face
// or one of its indices lies outside them.
bool voxelFaceCorners(MeshVoxel& voxel, int face, Vector corners[3]);
// (p1 - p0) x (p2 - p0) of a face in object space (products in double), reversed when the voxel's
// information record says so (a nonzero word at its byte 16); zero for a face outside the voxel.
Vector voxelGeometricNormal(MeshVoxel& voxel, int face);
// The face's normals blended with the weights (the normal faces, or else the faces, index the
// normal channel); the geometric normal when the voxel has no usable normals for the face.
Vector voxelSmoothNormal(MeshVoxel& voxel, int face, const float weights[3]);

// What a hit on a proxy's tree primitive tells about where it lies: the voxel, the key segment,
// and its geometry in world space at the ray's time.
class MeshVoxelHit {
 public:
  virtual int hitVoxelIndex() const = 0;
  // 0 for a static proxy.
  virtual int hitKeySegment() const = 0;
  // The world-space geometric and smooth normals (not normalised) and the face as corner 0 and the
  // two edges from it, written into the record.
  virtual void fillHitGeometry(const RayQuery& ray, IntersectionData& data) const = 0;

 protected:
  ~MeshVoxelHit() = default;
};

class StaticMeshInterfacePrimitive;
class StaticMeshVoxelPrimitive;
class MovingMeshInterfacePrimitive;
class MovingMeshVoxelPrimitive;

// The tree primitives pass over the face a ray leaves (RayQuery::leaving).
class StaticMeshTreePrimitive : public StaticBunchPrimitive, public MeshVoxelHit {
 public:
  StaticMeshTreePrimitive() { skipsSurfaceLeft = 1; }
  int intersect(RayQuery& ray) override;
  // The listed lanes in object space against the voxel's tree, up to 64 at once; hits nearer than
  // a lane's own are written to it.
  int intersectBunch(const RayBunch& rays, HitBunch& hits, const double* intervalA, const double* intervalB,
                     const uint8_t* lanes, int count) override;
  int intersectPacket(PacketLanes& packet, const double* starts, const double* ends, const uint8_t* lanes,
                      int count) override;
  GeometryGenerator* getRecordFiller() override;
  void getBBox(StaticBox& box) override;
  void splitBBox(int axisCode, float position, StaticBox& lower, StaticBox& upper) override;
  int hitVoxelIndex() const override;
  int hitKeySegment() const override { return 0; }
  void fillHitGeometry(const RayQuery& ray, IntersectionData& data) const override;

  StaticMeshInterfacePrimitive* top = nullptr;
  StaticMeshVoxelPrimitive* voxelPrimitive = nullptr;
  TraceTransform worldToObject;

  // A world-space lane of a bundle, searching [start, end].
  struct Lane {
    double origin[3] = {0.0, 0.0, 0.0};
    float direction[3] = {0.0f, 0.0f, 1.0f};
    double start = 0.0, end = 0.0;
    int skipId = -1;
  };
  // The count lanes taken to object space and traced as one bundle; hits in lane order.
  int traceLanes(const Lane* lanes, int count, HitBunch& hits) const;
};

class StaticMeshVoxelPrimitive : public DynamicPrimitive<StaticBox> {
 public:
  StaticMeshVoxelPrimitive() { needsPreparation = 1; }
  GeometryGenerator* getRecordFiller() override;
  void getBBox(StaticBox& box) override { box = bbox; }
  void splitBBox(int axisCode, float position, StaticBox& lower, StaticBox& upper) override {
    splitCopy(bbox, axisCode, position, lower, upper);
  }
  int expand(DynamicRaycaster<StaticBox>* registry, int thread) override;
  int collapse(DynamicRaycaster<StaticBox>* registry, int thread) override;

  StaticMeshInterfacePrimitive* top = nullptr;
  int voxelIndex = -1;
  StaticBox bbox;
  StaticMeshTreePrimitive tree;
  int treeId = -1;
  MeshVoxel* voxel = nullptr;
};

class StaticMeshInterfacePrimitive : public DynamicPrimitive<StaticBox> {
 public:
  StaticMeshInterfacePrimitive() { needsPreparation = 1; }
  // The proxy's box from the boxes of its voxels with geometry; ids are reserved at the first
  // expansion after it.
  void init(MeshFile* meshFile, const TraceTransform& transform, TreeJobRunner* threads, GeometryGenerator* owner);
  GeometryGenerator* getRecordFiller() override { return ownerGenerator; }
  int getObjectSize() override { return int(sizeof(*this)); }
  void getBBox(StaticBox& box) override { box = bbox; }
  void splitBBox(int axisCode, float position, StaticBox& lower, StaticBox& upper) override {
    splitCopy(bbox, axisCode, position, lower, upper);
  }
  int expand(DynamicRaycaster<StaticBox>* registry, int thread) override;
  int collapse(DynamicRaycaster<StaticBox>* registry, int thread) override;
  // The world box of a voxel's file box (empty for an empty file box).
  StaticBox voxelBox(int index);

  GeometryGenerator* ownerGenerator = nullptr;
  MeshFile* meshFile = nullptr;
  TraceTransform transform;
  Matrix normalMatrix;
  StaticBox bbox;
  int firstVoxelId = -1;
  int voxelPrimitiveCount = 0;
  int voxelCount = 0;
  std::unique_ptr<StaticMeshVoxelPrimitive[]> voxelPrimitives;
  TreeJobRunner* threads = nullptr;
  MeshLevelEstimator* levelEstimator = nullptr;
};

class MovingMeshTreePrimitive : public RayTreeBoxPrimitive<MovingBox>, public MeshVoxelHit {
 public:
  MovingMeshTreePrimitive() { skipsSurfaceLeft = 1; }
  int intersect(RayQuery& ray) override;
  GeometryGenerator* getRecordFiller() override;
  void getBBox(MovingBox& box) override;
  void splitBBox(int axisCode, float position, MovingBox& lower, MovingBox& upper) override;
  int hitVoxelIndex() const override;
  int hitKeySegment() const override;
  void fillHitGeometry(const RayQuery& ray, IntersectionData& data) const override;

  MovingMeshInterfacePrimitive* top = nullptr;
  MovingMeshVoxelPrimitive* voxelPrimitive = nullptr;
};

class MovingMeshVoxelPrimitive : public DynamicPrimitive<MovingBox> {
 public:
  MovingMeshVoxelPrimitive() { needsPreparation = 1; }
  GeometryGenerator* getRecordFiller() override;
  void getBBox(MovingBox& box) override { box = bbox; }
  void splitBBox(int axisCode, float position, MovingBox& lower, MovingBox& upper) override {
    splitCopy(bbox, axisCode, position, lower, upper);
  }
  int expand(DynamicRaycaster<MovingBox>* registry, int thread) override;
  int collapse(DynamicRaycaster<MovingBox>* registry, int thread) override;

  MovingMeshInterfacePrimitive* top = nullptr;
  int voxelIndex = -1;
  MovingBox bbox;
  MovingMeshTreePrimitive tree;
  int treeId = -1;
  MeshVoxel* voxel = nullptr;
  int keySegment = 0;
};

class MovingMeshInterfacePrimitive : public DynamicPrimitive<MovingBox> {
 public:
  MovingMeshInterfacePrimitive() { needsPreparation = 1; }
  // keyCount keys (at least 2) at the evenly spaced times i / (keyCount - 1) of the shutter.
  void init(MeshFile* meshFile, int keyCount, const TraceTransform* keys, TreeJobRunner* threads,
            GeometryGenerator* owner, float vertexTimeScale);
  GeometryGenerator* getRecordFiller() override { return ownerGenerator; }
  int getObjectSize() override { return int(sizeof(*this)); }
  void getBBox(MovingBox& box) override { box = bbox; }
  void splitBBox(int axisCode, float position, MovingBox& lower, MovingBox& upper) override {
    splitCopy(bbox, axisCode, position, lower, upper);
  }
  int expand(DynamicRaycaster<MovingBox>* registry, int thread) override;
  int collapse(DynamicRaycaster<MovingBox>* registry, int thread) override;
  // The moving box of a voxel's file box carried by keys k and k + 1 over their times.
  MovingBox segmentBox(int index, int k);
  // (1 - a) T_k(p) + a T_k+1(p) at the ray time's fraction a of segment k.
  Vector segmentPoint(int k, float time, const Vector& p) const;
  float segmentFraction(int k, float time) const;

  GeometryGenerator* ownerGenerator = nullptr;
  MeshFile* meshFile = nullptr;
  int keyCount = 0;
  std::vector<TraceTransform> keyTransforms;
  std::vector<TraceTransform> keyInverses;
  std::vector<Matrix> keyNormalMatrices;
  std::vector<float> keyTimes;
  float vertexTimeScale = 0.0f;
  MovingBox bbox;
  int firstVoxelId = -1;
  int voxelPrimitiveCount = 0;
  int voxelCount = 0;
  std::unique_ptr<MovingMeshVoxelPrimitive[]> voxelPrimitives;
  TreeJobRunner* threads = nullptr;
};

}  // namespace NUtils
