// The ray geometry of loaded proxy voxels: the face records of the voxel trees, the holder of a
// voxel's trees (one per kind of primitive that asks) and the walks of single rays and bundles
// over them and over the disk octree of point mode.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "core/shading/raybunch.h"
#include "plugins/geometry/meshbase/bunchtree.h"
#include "plugins/geometry/meshfile/meshfile.h"
#include "plugins/geometry/meshfile/pointcloud.h"
#include "raytrees/mbtree.h"
#include "raytrees/rayquery.h"
#include "raytrees/sdtree.h"

namespace NUtils {

// A triangle of a voxel: its index in the face channel. The corners come from the voxel given as
// the tree's face context: p0, p0 + e1 and p0 + e2 in single precision.
struct MeshFace {
  static constexpr int kReportedSize = 4;
  int face = 0;
  void getVertices(const void* context, float v[9]) const;
};

// The corners of face f as the trees bound them: p0, p0 + (p1 - p0), p0 + (p2 - p0) in f32.
void meshFaceCorners(const Vector* vertices, const uint32_t* faces, int f, float v[9]);

using VoxelStaticTree = SDTree<MeshFace, 1000, 1000>;

// The bunch tree's face store: face records in blocks of BlockSize and the voxel whose vertex and
// face channels (cached in the voxel) they index.
template <class T, int BlockSize>
class MinMemoryStorage : public DefaultStorage<T, BlockSize> {
 public:
  static constexpr int kRecordSize = T::kReportedSize;
  void faceCorners(const T& face, float v[9]) const { meshFaceCorners(voxel->vertices, voxel->faces, face.face, v); }
  void faceEdges(const T& face, float a[3], float e1[3], float e2[3]) const {
    float v[9];
    const Vector* p = voxel->vertices;
    const uint32_t* f = voxel->faces + 3 * face.face;
    for (int k = 0; k < 3; ++k) {
      v[k] = p[f[0]][k];
      a[k] = v[k];
      e1[k] = p[f[1]][k] - v[k];
      e2[k] = p[f[2]][k] - v[k];
    }
  }
  MeshVoxel* voxel = nullptr;
};

// A triangle of a moving voxel: its index in the face channel.
struct MeshFace_mb {
  int face = 0;
};

// The arrays a moving voxel's faces are read from.
struct VoxelMotionContext {
  const Vector* vertices = nullptr;
  const Vector* velocities = nullptr;
  const uint32_t* faces = nullptr;
};

// The moving box of face f over [timeStart, timeEnd] clamped to [0, 1]: the face's corners move by
// their velocity times t; the box is relative to the mean velocity of the three corners.
void computeMovingFaceBox(MotionBox& box, const VoxelMotionContext& voxel, int f, float timeStart, float timeEnd);

struct VoxelMotionFaces {
  static void faceBox(const MeshFace_mb& face, const void* context, MotionBox& box);
  static void partBox(const MeshFace_mb& face, const void* context, const float velocity[3], float t0, float t1,
                      float box[6]);
};

// The motion-blur tree over a voxel's moving faces, in time fractions of the geometry's interval.
class VoxelMotionTree : public GeomTreeBase, public MBTreeBase<MeshFace_mb, VoxelMotionFaces> {
 public:
  VoxelMotionTree() : MBTreeBase(1000) { faceContext = &context; }
  void clear() override { clearTree(); }
  uint64_t getMemUsage() override { return memUsage(); }
  int build(TreeProgress* progress, TreeJobRunner* threads, int) override {
    buildTree(progress, threads);
    return hasRoot() ? 1 : 0;
  }
  VoxelMotionContext context;
};

using VoxelBunchTree = SDTreeBunch<MeshFace, MinMemoryStorage<MeshFace, 1000>, 1000, 1000>;
extern template class SDTreeBunch<MeshFace, MinMemoryStorage<MeshFace, 1000>, 1000, 1000>;

enum VoxelGeometryKind : int {
  VOXEL_STATIC_TREE = 0,
  VOXEL_MOTION_TREE = 1,
  VOXEL_BUNCH_TREE = 2,
};

// The trees of one loaded voxel, one per kind, each built once by the first primitive of its kind
// that asks and shared by the later ones. The voxel owns the holder.
class VoxelGeometry : public MeshVoxelGeometry {
 public:
  static constexpr int kKinds = 3;

  struct Slot {
    std::unique_ptr<GeomTreeBase> tree;
    bool built = false;
    float timeStart = 0.0f;
    float timeEnd = 1.0f;
  };

  uint64_t getMemUsage() override;

  const Slot& slot(int kind) const { return slots_[kind]; }
  const VoxelStaticTree* staticTree() const;
  const VoxelBunchTree* bunchTree() const;
  const VoxelMotionTree* motionTree() const;

 private:
  friend uint64_t requestVoxelGeometry(MeshVoxel&, TreeJobRunner*, int, float, float, int);
  Slot slots_[kKinds];
};

// The kind of tree a primitive of `kind` is served by on this voxel: a moving primitive on a voxel
// without velocities gets the static tree; -1 for an unknown kind.
int voxelTreeKind(MeshVoxel& voxel, int kind);

// Makes the voxel's geometry for a primitive of `kind` (static primitives ask for the bunch tree,
// moving ones for the motion-blur tree over [timeStart, timeEnd]) and answers the bytes it newly
// holds. The first request of a kind builds, later ones answer 0. In point mode static primitives
// get the disk octree of the selected level, built once; moving primitives always get triangles.
// Requests of one voxel are serialised by the voxel's geometry lock. threads may be null (the
// build runs on the caller); buildThreads 0 means treeProcessorCount() workers.
uint64_t requestVoxelGeometry(MeshVoxel& voxel, TreeJobRunner* threads, int kind, float timeStart, float timeEnd,
                              int buildThreads = 0);

// Hit ids: (primitive id << 16) ^ the index of the face record (or of the disk in its level).
inline int voxelHitId(int primitiveId, int entry) { return int(uint32_t(primitiveId) << 16) ^ entry; }

// The nearest hit of a ray on the geometry a primitive of `kind` uses (the geometry must have been
// requested): 1 and the ray's hit distance, weights (corners 0, 1, 2), face index and hit id
// written, or 0. Both sides of a face are hit. The ray's segment [segStart, segEnd] and its
// minimum distance rayStart bound the hit; the bunch walk narrows the segment as it goes.
int intersectVoxel(MeshVoxel& voxel, int kind, RayQuery& ray, int primitiveId);

// The hits of the `count` lanes of a bundle (only static primitives issue bundles). Lanes whose
// hit flag is already set are bounded by their distance. The all-missed flag is set on entry and
// cleared when a lane hits.
void intersectVoxelBundle(MeshVoxel& voxel, int kind, const RayBunch& rays, HitBunch& hits, int primitiveId);

// The walks themselves, for one tree or octree.
int intersectStaticVoxelTree(const VoxelStaticTree& tree, const Vector* vertices, const uint32_t* faces,
                             RayQuery& ray, int primitiveId);
// The bunch tree walks: the single ray narrows its segment as it goes and uses the ray's inverse
// direction and signs; a bundle's lanes are walked in groups of one direction octant.
int intersectBunchVoxelTree(const VoxelBunchTree& tree, const Vector* vertices, const uint32_t* faces, RayQuery& ray,
                            int primitiveId);
void intersectBunchVoxelBundle(const VoxelBunchTree& tree, const Vector* vertices, const uint32_t* faces,
                               const RayBunch& rays, HitBunch& hits, int primitiveId);
// The motion-blur walk at the ray's time within the tree's interval [timeStart, timeEnd].
int intersectMotionVoxelTree(const VoxelMotionTree& tree, float timeStart, float timeEnd, RayQuery& ray,
                             int primitiveId);
int intersectPointOctree(const PointOctreeHolder& octree, const PtCloudDisk* disks, const Vector* vertices,
                         const uint32_t* faces, RayQuery& ray, int primitiveId);

}  // namespace NUtils
