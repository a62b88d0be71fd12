// The geometry of one scene node that places a NURBS surface: per motion key a world-space net in
// its partition, per motion segment a keyframe that hands the surface to the ray server as
// triangles (static and regular modes) or as partition primitives that triangulate their node
// when a ray first reaches them (on-demand mode), and the hit records with the exact surface
// normal, derivatives and UVW of the surface parameters.
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "core/shading/primitives.h"
#include "plugins/geometry/meshbase/instance.h"
#include "plugins/geometry/meshbase/leaftriangles.h"
#include "plugins/geometry/meshbase/shadedata.h"
#include "plugins/geometry/nurbs/partition.h"

namespace NUtils {

class GeomStaticNURBS;
struct NurbsThreadCache;
class StaticNurbsInstance;
class StaticNurbsInstanceKeyframe;

// The surface parameters (x = u, y = v) of the corners of an owner's triangles: corner k of
// triangle f is entry f of list k.
struct NurbsCorners {
  std::vector<UVPoint> a, b, c;
  void clear() {
    a.clear();
    b.clear();
    c.clear();
  }
  // Clears the lists and frees their storage.
  void release() {
    a = {};
    b = {};
    c = {};
  }
  void append(const UVPoint& p0, const UVPoint& p1, const UVPoint& p2) {
    a.push_back(p0);
    b.push_back(p1);
    c.push_back(p2);
  }
  int count() const { return int(a.size()); }
  // The raw (u, v) of face f at the weights of corners 0, 1 and 2; false for a face outside the
  // lists.
  bool at(int f, const float w[3], double& u, double& v) const;
};

// The derivative transform of a hit: the inverse of the matrix of columns dPdu, dPdv and n (in
// double), its first row scaled by uScale and its second by vScale; zero where the determinant is.
Matrix uvwDerivativeMatrix(const Vector& dPdu, const Vector& dPdv, const Vector& n, float uScale, float vScale);

// The shade data of an owner of triangles (a keyframe or a partition primitive): the node's
// material, BSDF, key, object id, user attributes and (keyframes only) light list, and the uvw of
// the hit's surface parameters.
class NurbsShadeData : public BaseShadeData, public MappedSurface {
public:
  NurbsShadeData(StaticNurbsInstance* instance, StaticNurbsInstanceKeyframe* keyframe, const NurbsCorners* corners,
                 bool answersLightList);

  PluginInterface* newInterface(InterfaceID id) override;
  // 1 when both the plug-in's primary_visibility and the node's own flag are set.
  int getGBufferFlag(const NyraContext*) override;
  void getUVW(Vector& result, const NyraContext& rc, int channel) override;
  // The offset is the uvw; the matrix is the hit's derivative transform from the render thread's
  // cache when the entry still belongs to the hit, else the caller's.
  void getUVWTransform(Transform& result, const NyraContext& rc, int channel) override;

  StaticNurbsInstanceKeyframe* keyframe;
  const NurbsCorners* corners;
  bool answersLightList;
};

// A patch of the on-demand mode: the box of one retained partition node, triangulated when a ray
// first reaches it and freed on collapse. The static view serves static keyframes, the moving
// view moving ones; the triangles' owner is the view.
class StaticNurbsPartitionPrimitive : public TriCallback {
public:
  class StaticView : public DynamicPrimitive<StaticBox> {
  public:
    explicit StaticView(StaticNurbsPartitionPrimitive* p) : self(p) { needsPreparation = 1; }
    void getBBox(StaticBox& box) override { box = self->bbox; }
    void splitBBox(int axisCode, float position, StaticBox& left, StaticBox& right) override;
    int expand(DynamicRaycaster<StaticBox>* registry, int thread) override { return self->expand(registry, thread); }
    int collapse(DynamicRaycaster<StaticBox>* registry, int thread) override {
      return self->collapse(registry, thread);
    }
    void setIntersectionData(const RayQuery& ray, IntersectionData& data) override;
    StaticNurbsPartitionPrimitive* self;
  };
  class MovingView : public DynamicPrimitive<MovingBox> {
  public:
    explicit MovingView(StaticNurbsPartitionPrimitive* p) : self(p) { needsPreparation = 1; }
    void getBBox(MovingBox& box) override { box = self->movingBox; }
    void splitBBox(int axisCode, float position, MovingBox& left, MovingBox& right) override;
    int expand(DynamicRaycaster<MovingBox>* registry, int thread) override { return self->expand(registry, thread); }
    int collapse(DynamicRaycaster<MovingBox>* registry, int thread) override {
      return self->collapse(registry, thread);
    }
    void setIntersectionData(const RayQuery& ray, IntersectionData& data) override;
    StaticNurbsPartitionPrimitive* self;
  };

  // The static box of the node's control points; a moving keyframe's primitive also triangulates
  // the node once for the boxes of its moving triangles.
  StaticNurbsPartitionPrimitive(PartitionNode* node, StaticNurbsInstanceKeyframe* keyframe);
  ~StaticNurbsPartitionPrimitive() override;

  void addTriangle(const UVPoint* c0, const UVPoint* c1, const UVPoint* c2) override;
  // Triangulates the node, takes the id range at the first expansion (one reservation, once the
  // triangles are counted) and inserts the triangles; the bytes they hold (52 or 96 each).
  template <class Box>
  int expand(DynamicRaycaster<Box>* registry, int thread);
  // Removes and frees the triangles; the bytes freed.
  template <class Box>
  int collapse(DynamicRaycaster<Box>* registry, int thread);

  bool moving() const;
  int heldTriangles() const { return triangleCount; }

  PartitionNode* node;
  StaticNurbsInstanceKeyframe* keyframe;
  StaticView staticView{this};
  MovingView movingView{this};
  StaticBox bbox;
  MovingBox movingBox;
  TriangleList<StaticTriangle> staticTriangles;
  TriangleList<MovingTriangle> movingTriangles;
  int firstFaceIndex = -1;
  int reservedCount = 0;
  int threadIndex = 0;
  int triangleCount = 0;
  NurbsCorners corners;
  NurbsShadeData shadeData;

private:
  // Triangulates the node on the thread's workspaces under the partition's lock; the triangles
  // carry their place in the expansion as id.
  void triangulate(int thread);
  void freeTriangles();
};

// One motion segment of an instance: the owner of its own triangles (static and regular modes)
// or of its partition primitives (on-demand mode), and the shading object of their hits.
class StaticNurbsInstanceKeyframe : public PartitionCallback, public TriCallback, public GeometryGenerator {
public:
  explicit StaticNurbsInstanceKeyframe(StaticNurbsInstance* instance);
  ~StaticNurbsInstanceKeyframe() override;

  // The segment from key key0 at time t0 to key key1 at t1 (moving 0: the single key).
  void setup(int moving, float t0, float t1, const TraceTransform& tm0, const TraceTransform& tm1, int key0, int key1);
  void build(RayServerInterface* rayServer);

  // Static mode: triangulates a retained node into the keyframe's own triangles.
  void addPatch(PartitionNode* node) override;
  void addTriangle(const UVPoint* c0, const UVPoint* c1, const UVPoint* c2) override;
  void setIntersectionData(const RayQuery& ray, IntersectionData& data) override;

  // Fills the record of a hit on triangle f of an owner: the common fields, the face, the exact
  // normal and derivatives at the hit's surface parameters (the derivative transform into the
  // render thread's cache) and the triangle p at the ray's time.
  void fillHit(const RayQuery& ray, IntersectionData& data, const NurbsCorners& corners, NurbsShadeData& shade,
               int f, const Vector p[3]);
  // The world point of the start (key 0) or end (key 1) net at (u, v) with a thread's workspace.
  Vector surfacePoint(int key, double u, double v, int thread);
  // The workspace of a thread for the start (key 0) or end (key 1) net; null outside the threads.
  NetEvalWorkspace* workspace(int key, int thread);
  std::mutex& partitionLock();

  StaticNurbsInstance* instance;
  GeomStaticNURBS* plugin;
  int moving = 0;
  float t0 = 0.0f, t1 = 0.0f;
  TraceTransform tm0, tm1;
  int key0 = 0, key1 = 0;
  SurfacePartition* partition0 = nullptr;
  ControlNet* net0 = nullptr;
  ControlNet* net1 = nullptr;
  NurbsCorners corners;
  // The world corners of the keyframe's own triangles at both keys (the end only when moving).
  std::vector<std::array<Vector, 3>> points0, points1;
  float uMin = 0.0f, uScale = 1.0f, vMin = 0.0f, vScale = 1.0f;
  bool mirrored0 = false, mirrored1 = false;
  float normalSign = 1.0f;
  RayServerInterface* rayServer = nullptr;
  int firstFaceIndex = 0;
  std::atomic<int> triangleCount{0};
  std::vector<std::unique_ptr<StaticNurbsPartitionPrimitive>> primitives;
  NurbsShadeData shadeData;

private:
  void buildRegular();
  void addOwnTriangle(const Vector p[3], const Vector q[3]);
};

// The geometry of one scene node that places the surface.
class StaticNurbsInstance : public BaseInstance {
public:
  StaticNurbsInstance(GeomStaticNURBS* surface, MaterialInterface* material, BSDFInterface* bsdf, int nodeKey,
                      int threadCount, VolumetricInterface* volume, NyraPluginList* lights, int objectID,
                      const char* userAttributes, std::vector<NurbsThreadCache*>* caches, int primaryVisibility);
  ~StaticNurbsInstance() override;

  void compileGeometry(NyraRenderer* renderer, const TraceTransform* tms, const double* times, int count) override;
  int clearGeometry(NyraRenderer* renderer) override;

  // The partition of a key with the lock that keeps its triangulations from overlapping.
  struct KeyPartition {
    SurfacePartition partition;
    std::mutex lock;
  };

  GeomStaticNURBS* surface;
  int threadCount;
  std::vector<NurbsThreadCache*>* threadCaches;
  int keyCount = 0;
  std::vector<std::unique_ptr<KeyPartition>> partitions;
  // keyCount × workspaceThreads evaluators; those of key k start at k × workspaceThreads.
  std::vector<NetEvalWorkspace> workspaces;
  int workspaceThreads = 0;
  std::vector<std::unique_ptr<StaticNurbsInstanceKeyframe>> keyframes;
  std::unique_ptr<ProjectedPixelLengthEvaluator> pixelEvaluator;
};

}  // namespace NUtils
