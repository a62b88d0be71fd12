// Mesh information: the read-only view of one mesh at one time through which plug-ins read
// triangles ("EXT_MESH_INFO"), its implementation over the static mesh's parameters and the
// mapping channels.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "plugins/geometry/meshbase/edges.h"
#include "raytrees/boxes.h"
#include "sdk/interfaces/context.h"
#include "sdk/interfaces/parameters.h"
#include "sdk/math/reflists.h"
#include "sdk/math/transform.h"
#include "sdk/plugman/plugin_base.h"
#include "sdk/utils/progress.h"
#include "sdk/utils/refcount.h"

namespace NUtils {

class Shadeable;

constexpr InterfaceID EXT_MESH_INFO = 0x0000BAD7832AA901ULL;

// Applies a transform to a point: the matrix, then the offset rounded to float.
inline Vector transformPoint(const TraceTransform& tm, const Vector& p) {
  return tm.m.f[0] * p.x + tm.m.f[1] * p.y + tm.m.f[2] * p.z +
         Vector(float(tm.offs.x), float(tm.offs.y), float(tm.offs.z));
}
inline Vector transformVector(const Matrix& m, const Vector& v) { return m.f[0] * v.x + m.f[1] * v.y + m.f[2] * v.z; }

}  // namespace NUtils

// The mesh-information classes, shared by every library that reads meshes.
class MeshInfo;
class DefMeshInfo;
class UVTree;
class MeshInfoTree;
class MeshInfoTree_mb;

// Bits in bytes: resize(n) keeps (n >> 3) + 1 bytes and n as the bit count.
struct BitArray {
  std::vector<unsigned char> bytes;
  int bitCount = 0;

  void resize(int n) {
    const size_t count = size_t(n >> 3) + 1;
    if (bytes.size() != count) bytes.assign(count, 0);
    bitCount = n;
  }
  void clear() { std::fill(bytes.begin(), bytes.end(), 0); }
  void fill() { std::fill(bytes.begin(), bytes.end(), 0xFF); }
  bool get(int i) const { return (bytes[size_t(i >> 3)] >> (i & 7)) & 1; }
  void set(int i) { bytes[size_t(i >> 3)] |= (unsigned char)(1 << (i & 7)); }
  void reset(int i) { bytes[size_t(i >> 3)] &= (unsigned char)~(1 << (i & 7)); }
};

// One mapping channel: uvw vertices and three uvw-vertex indices per mesh face.
class MapChannel {
 public:
  MapChannel();
  virtual ~MapChannel();
  MapChannel(const MapChannel&) = delete;
  MapChannel& operator=(const MapChannel&) = delete;

  virtual void buildVertexDerivatives(const DefMeshInfo& mesh);
  virtual void getVertexDerivatives(int face, int corner, NUtils::Vector result[3], const DefMeshInfo& mesh);
  virtual void getDerivatives(const NUtils::NyraContext& rc, NUtils::Vector result[3], const DefMeshInfo& mesh);
  virtual void getUVWTransform(const NUtils::NyraContext& rc, NUtils::Transform& result, const DefMeshInfo& mesh);
  virtual void getUVW(NUtils::Vector& result, const NUtils::NyraContext& rc);
  virtual float getLastVertexWeight(const NUtils::NyraContext& rc);
  virtual void clear();
  virtual const BitArray* getBorderVertices(const DefMeshInfo& mesh, int includeGeometryBorders);
  // The face under a uvw point and the barycentric weights there (left alone when none is found);
  // -1 when no face covers the point or lies within the radius of it.
  virtual int invertMapping(const NUtils::Vector& uvw, NUtils::Vector& weights, float radius);

  // Face f of the channel is usable: it exists and its three uvw indices lie in the vertex list.
  bool faceValid(int f) const { return f >= 0 && f < faceCount && faceOK[size_t(f)]; }
  // Marks the usable faces; the load calls it after reading the channel.
  void validate();

  int index = -1;
  int faceCount = 0;
  const int* faces = nullptr;
  NUtils::IntRefList faceList;
  int vertexCount = 0;
  const NUtils::Vector* vertices = nullptr;
  NUtils::VectorRefList vertexList;
  BitArray smoothable;
  std::atomic<int> smoothableReady{0};
  std::vector<NUtils::Vector> vertexDerivs;
  std::atomic<int> vertexDerivsReady{0};
  int smoothDerivs = 0;
  std::vector<unsigned char> faceOK;
  std::unique_ptr<UVTree> uvTree;
  std::atomic<int> uvTreeReady{0};

 private:
  void flatDerivative(int face, const DefMeshInfo& mesh, NUtils::Vector result[3]) const;
  std::mutex lock_;
};

// A surface point found from uvw coordinates: the face and its weights, the geometric and the
// shading normal, the point, and the face's first corner and two edges (all transformed).
struct MeshSurfacePoint {
  int face = 0;
  float weights[3] = {0.0f, 0.0f, 0.0f};
  NUtils::Vector gnormal{0.0f, 0.0f, 0.0f};
  NUtils::Vector normal{0.0f, 0.0f, 0.0f};
  NUtils::TracePoint point{0.0, 0.0, 0.0};
  NUtils::Vector corner{0.0f, 0.0f, 0.0f};
  NUtils::Vector edge1{0.0f, 0.0f, 0.0f};
  NUtils::Vector edge2{0.0f, 0.0f, 0.0f};
};

// The parameter handles of a mesh and its name, for the messages.
struct MeshParams {
  NUtils::NyraPluginParameter* vertices = nullptr;
  NUtils::NyraPluginParameter* faces = nullptr;
  NUtils::NyraPluginParameter* normals = nullptr;
  NUtils::NyraPluginParameter* faceNormals = nullptr;
  NUtils::NyraPluginParameter* mapChannels = nullptr;
  NUtils::NyraPluginParameter* edgeVisibility = nullptr;
  NUtils::NyraPluginParameter* smoothDerivs = nullptr;
  NUtils::NyraPluginParameter* faceMtlIDs = nullptr;
  NUtils::NyraPluginParameter* weldThreshold = nullptr;
  NUtils::NyraPluginParameter* referenceMesh = nullptr;
  NUtils::NyraPluginParameter* referenceTransform = nullptr;
  NUtils::NyraPluginParameter* smoothUVBorders = nullptr;
  std::string name;
};

class MeshInfoBase {
 public:
  virtual int getNumVertices() = 0;
  virtual int getNumFaces() = 0;
  virtual int getNumNormals() = 0;
  virtual const NUtils::Vector* getVertices() = 0;
  virtual const NUtils::Vector* getNormals() = 0;
  virtual const int* getFaces() = 0;
  virtual const int* getFaceNormals() = 0;
  virtual int getNumMapChannels() = 0;
  virtual MapChannel* getMapChannel(int i) = 0;
  virtual void ensureNormals() = 0;

 protected:
  ~MeshInfoBase() = default;
};

class MeshInfo : public MeshInfoBase {
 public:
  virtual ~MeshInfo() = default;
  virtual void load(NUtils::ProgressCallback* log) = 0;
  virtual NUtils::StaticBox getTransformedBBox(const NUtils::TraceTransform& tm) = 0;
  virtual NUtils::StaticBox getBBox() = 0;
  virtual int findMapChannel(int channelIndex) = 0;
  virtual int getEdgeVisibility(int face) = 0;
  virtual int isEdgeVisible(int face, int edge) = 0;
  virtual NUtils::MovingBox getDisplacedMovingBBox(const NUtils::Vector& minDisp, const NUtils::Vector& maxDisp, int smooth, float t0,
                                           float t1, const NUtils::TraceTransform& tm0, const NUtils::TraceTransform& tm1,
                                           const NUtils::Matrix& nm0, const NUtils::Matrix& nm1, MeshInfo* endMesh) = 0;
  virtual NUtils::StaticBox getDisplacedBBox(const NUtils::Vector& minDisp, const NUtils::Vector& maxDisp, const NUtils::TraceTransform& tm,
                                     const NUtils::Matrix& normalMatrix, int smooth) = 0;
  virtual NUtils::MovingBox getMovingBBox(MeshInfo* endMesh, const NUtils::TraceTransform& tm0, const NUtils::TraceTransform& tm1, float t0,
                                  float t1) = 0;
  virtual NUtils::Vector getFaceNormal(int face) = 0;
  virtual NUtils::Vector getVertexNormal(int face, int corner, int smooth) = 0;
  virtual NUtils::Vector getInterpolatedNormal(int face, const NUtils::Vector& weights) = 0;
  virtual NUtils::Vector getInterpolatedPoint(int face, const NUtils::Vector& weights) = 0;
  virtual void getUVWTransform(const NUtils::NyraContext& rc, int channelIndex, const NUtils::Matrix& m, NUtils::Vector result[3],
                               NUtils::Vector& uvw) = 0;
  virtual NUtils::Vector getUVW(const NUtils::NyraContext& rc, int channelIndex) = 0;
  virtual float getLastVertexWeight(const NUtils::NyraContext& rc, int channelIndex) = 0;
  virtual int getMtlID(const NUtils::NyraContext& rc) = 0;
  virtual int getFaceFlags(int) = 0;
  virtual int buildTree(void* threadManager) = 0;
  virtual int releaseTree() = 0;
  virtual int intersect(void* ray, int tag) = 0;
  virtual double getTime() = 0;
  virtual NUtils::Vector getChamferedNormal(int face, const NUtils::Vector& weights, float radius, int withFaceNormal) = 0;
  // Answers 1 and fills the record with the surface point of the channel's uvw point; 0 with a
  // cleared record when there is no such channel or point. extra is the search radius.
  virtual int invertMapping(const NUtils::Vector& uvw, int channelIndex, MeshSurfacePoint& result,
                            const NUtils::TraceTransform& tm, const NUtils::Matrix& normalMatrix, float extra) = 0;
  virtual const NUtils::Vector* getMapChannelVertices(int i) = 0;
  virtual const int* getMapChannelFaces(int i) = 0;
  virtual const BitArray* getMapChannelBorderVertices(int i) = 0;
  virtual NUtils::Vector getNormalDerivative(int, const NUtils::Vector&, const NUtils::Matrix&) { return NUtils::Vector(0.0f, 0.0f, 0.0f); }
  // Shades the shader as if a ray had hit the mesh at (face, weights) under tm: from the camera
  // origin of the context's frame (fromCamera nonzero) or along the negated shading normal. The
  // context's hit gets a temporary mapping-only shade data over baseShadeData. normal and point,
  // when given, replace the mesh's.
  virtual void shadePoint(NUtils::NyraContext&, int, const NUtils::Vector&, int, int, double, const NUtils::TraceTransform&,
                          const NUtils::Matrix&, NUtils::Shadeable*, ::PluginBase*, ::PluginBase*,
                          const NUtils::Vector*, const NUtils::TracePoint*) {}
};

// The face's three vertex indices lie in the mesh's vertex list.
inline bool usableFace(MeshInfo* m, int f) {
  const int* faces = m->getFaces();
  const int nv = m->getNumVertices();
  for (int c = 0; c < 3; ++c) {
    const int v = faces[3 * f + c];
    if (v < 0 || v >= nv) return false;
  }
  return true;
}

// The static mesh's mesh information over its parameters at one time.
class DefMeshInfo : public MeshInfo {
 public:
  DefMeshInfo(const MeshParams& params, double time);
  ~DefMeshInfo() override;
  DefMeshInfo(const DefMeshInfo&) = delete;
  DefMeshInfo& operator=(const DefMeshInfo&) = delete;

  int getNumVertices() override { return numVertices; }
  int getNumFaces() override { return numFaces; }
  int getNumNormals() override { return numNormals; }
  const NUtils::Vector* getVertices() override { return vertices; }
  const NUtils::Vector* getNormals() override { return normals; }
  const int* getFaces() override { return faces; }
  const int* getFaceNormals() override { return faceNormals; }
  int getNumMapChannels() override { return int(channels.size()); }
  MapChannel* getMapChannel(int i) override;
  void ensureNormals() override;

  void load(NUtils::ProgressCallback* log) override;
  NUtils::StaticBox getTransformedBBox(const NUtils::TraceTransform& tm) override;
  NUtils::StaticBox getBBox() override { return box; }
  int findMapChannel(int channelIndex) override;
  int getEdgeVisibility(int face) override;
  int isEdgeVisible(int face, int edge) override;
  NUtils::MovingBox getDisplacedMovingBBox(const NUtils::Vector& minDisp, const NUtils::Vector& maxDisp, int smooth, float t0, float t1,
                                   const NUtils::TraceTransform& tm0, const NUtils::TraceTransform& tm1, const NUtils::Matrix& nm0,
                                   const NUtils::Matrix& nm1, MeshInfo* endMesh) override;
  NUtils::StaticBox getDisplacedBBox(const NUtils::Vector& minDisp, const NUtils::Vector& maxDisp, const NUtils::TraceTransform& tm,
                             const NUtils::Matrix& normalMatrix, int smooth) override;
  NUtils::MovingBox getMovingBBox(MeshInfo* endMesh, const NUtils::TraceTransform& tm0, const NUtils::TraceTransform& tm1, float t0,
                          float t1) override;
  NUtils::Vector getFaceNormal(int face) override;
  NUtils::Vector getVertexNormal(int face, int corner, int smooth) override;
  NUtils::Vector getInterpolatedNormal(int face, const NUtils::Vector& weights) override;
  NUtils::Vector getInterpolatedPoint(int face, const NUtils::Vector& weights) override;
  void getUVWTransform(const NUtils::NyraContext& rc, int channelIndex, const NUtils::Matrix& m, NUtils::Vector result[3],
                       NUtils::Vector& uvw) override;
  NUtils::Vector getUVW(const NUtils::NyraContext& rc, int channelIndex) override;
  float getLastVertexWeight(const NUtils::NyraContext& rc, int channelIndex) override;
  int getMtlID(const NUtils::NyraContext& rc) override;
  int getFaceFlags(int) override { return 0; }
  // The object-space face tree, counted per user: the first use builds it (on the TreeJobRunner
  // given, or on the caller without one) and answers its size in bytes, the last release frees
  // it and answers the bytes freed; other calls answer 0.
  int buildTree(void* threadManager) override;
  int releaseTree() override;
  // ray is a NUtils::RayQuery; 1 on a hit within its segment (distance, weights, face index and
  // the hit id (tag << 16) ^ face written).
  int intersect(void* ray, int tag) override;
  double getTime() override { return time; }
  int treeUseCount() const { return treeUses; }
  NUtils::Vector getChamferedNormal(int face, const NUtils::Vector& weights, float radius, int withFaceNormal) override;
  int invertMapping(const NUtils::Vector& uvw, int channelIndex, MeshSurfacePoint& result,
                    const NUtils::TraceTransform& tm, const NUtils::Matrix& normalMatrix, float extra) override;
  const NUtils::Vector* getMapChannelVertices(int i) override { return channels[size_t(i)]->vertices; }
  const int* getMapChannelFaces(int i) override { return channels[size_t(i)]->faces; }
  const BitArray* getMapChannelBorderVertices(int i) override {
    return channels[size_t(i)]->getBorderVertices(*this, smoothUVBorders);
  }

  NUtils::Vector getNormalDerivative(int face, const NUtils::Vector& dir, const NUtils::Matrix& normalMatrix) override;
  void shadePoint(NUtils::NyraContext& rc, int face, const NUtils::Vector& weights, int fromCamera, int rayType,
                  double time, const NUtils::TraceTransform& tm, const NUtils::Matrix& normalMatrix,
                  NUtils::Shadeable* shader, ::PluginBase* baseShadeData, ::PluginBase* shadeInstance,
                  const NUtils::Vector* normal, const NUtils::TracePoint* point) override;

  // Face f names three vertices of the list, each with finite coordinates.
  bool faceValid(int f) const { return f >= 0 && f < numFaces && faceOK[size_t(f)]; }
  // Face f has three normal indices inside the normal list.
  bool faceNormalsValid(int f) const { return f >= 0 && f < numFaces && size_t(f) < normalOK.size() && normalOK[size_t(f)]; }
  NUtils::Vector vertex(int face, int corner) const { return vertices[faces[3 * face + corner]]; }
  // The smooth normal of each vertex, made on first use.
  const NUtils::Vector* smoothNormals();
  // The face normal of each face (getFaceNormal), made on first use.
  const NUtils::Vector* flatNormals() {
    return flatNormalsReady.load(std::memory_order_acquire) ? flatNormalArray.data() : makeFlatNormals();
  }
  int getSmoothUVBorders() const { return smoothUVBorders; }

 protected:
  void clearData();
  void weld(float threshold);
  void validate(NUtils::ProgressCallback* log);
  // The edge table, the edges of each vertex and the smooth-edge bits, made on first use.
  void makeEdgeData();
  const NUtils::Vector* makeFlatNormals();
  // getFaceNormal without the virtual call.
  NUtils::Vector flatNormal(int face) {
    return face >= 0 && face < numFaces ? flatNormals()[face] : NUtils::Vector(0.0f, 0.0f, 0.0f);
  }
  // The normal bent towards edge e at p within radius r and the relative distance t; false when
  // the edge does not apply.
  bool edgeBlend(const NUtils::EdgeRecord& e, const NUtils::Vector& p, float r, NUtils::Vector& bent, float& t);

  MeshParams params;
  double time;
  NUtils::VectorRefList vertexList;
  int numVertices = 0;
  const NUtils::Vector* vertices = nullptr;
  NUtils::IntRefList faceList;
  int numFaces = 0;
  const int* faces = nullptr;
  NUtils::VectorRefList normalList;
  int numNormals = 0;
  const NUtils::Vector* normals = nullptr;
  NUtils::IntRefList faceNormalList;
  int numFaceNormalFaces = 0;
  const int* faceNormals = nullptr;
  std::vector<std::unique_ptr<MapChannel>> channels;
  NUtils::IntRefList edgeVisibilityList;
  NUtils::IntRefList mtlIDList;
  const int* mtlIDs = nullptr;
  std::vector<NUtils::Vector> smoothNormalArray;
  std::mutex lockA;
  std::atomic<bool> smoothNormalsReady{false};
  std::vector<NUtils::Vector> flatNormalArray;
  std::mutex flatNormalLock;
  std::atomic<bool> flatNormalsReady{false};
  std::mutex lockB;
  std::atomic<bool> edgeDataReady{false};
  BitArray smoothEdges;
  std::unique_ptr<NUtils::EdgeTable> edgeTable;
  std::vector<int> vertexEdgeStart;
  std::vector<int> vertexEdges;
  int smoothUVBorders = 1;
  NUtils::StaticBox box;
  int loaded = 0;
  std::vector<unsigned char> faceOK;
  std::vector<unsigned char> normalOK;
  std::mutex treeLock;
  std::unique_ptr<MeshInfoTree> tree;
  int treeUses = 0;
};

// The kind the static mesh hands out: counted references.
class MeshInfoTime : public DefMeshInfo {
 public:
  using DefMeshInfo::DefMeshInfo;
  int refCount = 1;
};

class MovingMeshInfo {
 public:
  virtual MeshInfo* getStartMeshInfo() = 0;
  virtual MeshInfo* getEndMeshInfo() = 0;
  virtual MeshInfo* getMotionEndMeshInfo() = 0;
  virtual int buildTree(void* threadManager) = 0;
  virtual int releaseTree() = 0;
  virtual int intersect(void* ray, int tag, float timeFraction) = 0;

 protected:
  ~MovingMeshInfo() = default;
};

// A pair of meshes; the motion-end mesh is the end mesh when both have the same vertex and face
// counts, else the start mesh ("static": it does not move).
class DefMovingMeshInfo : public MovingMeshInfo {
 public:
  DefMovingMeshInfo(MeshInfo* start, MeshInfo* end);
  // Gives back the tree uses it still holds.
  ~DefMovingMeshInfo();
  DefMovingMeshInfo(const DefMovingMeshInfo&) = delete;
  DefMovingMeshInfo& operator=(const DefMovingMeshInfo&) = delete;
  MeshInfo* getStartMeshInfo() override { return start; }
  MeshInfo* getEndMeshInfo() override { return end; }
  MeshInfo* getMotionEndMeshInfo() override { return motionEnd; }
  bool isStatic() const { return motionEnd == start; }
  // Counted like MeshInfo::buildTree and releaseTree; a static pair uses the start mesh's tree.
  int buildTree(void* threadManager) override;
  int releaseTree() override;
  // The hit at the time fraction (0 the start mesh, 1 the motion-end mesh); a static pair
  // ignores the time.
  int intersect(void* ray, int tag, float timeFraction) override;

 protected:
  MeshInfo* start;
  MeshInfo* end;
  MeshInfo* motionEnd;
  std::mutex treeLock;
  std::unique_ptr<MeshInfoTree_mb> motionTree;
  int treeUses = 0;
  // Uses of the start mesh's tree taken by a static pair.
  int startTreeUses = 0;
};

class MovingMeshInfoReference final : public DefMovingMeshInfo {
 public:
  using DefMovingMeshInfo::DefMovingMeshInfo;
  int refCount = 1;
};

// "EXT_MESH_INFO".
class MeshInfoInterface : public PluginInterface {
 public:
  InterfaceID getInterfaceID() override { return NUtils::EXT_MESH_INFO; }
  const char* getInterfaceName() override { return "EXT_MESH_INFO"; }
  virtual MeshInfo* getMeshInfo(double time) = 0;
  virtual void releaseMeshInfo(MeshInfo* mesh) = 0;
};

