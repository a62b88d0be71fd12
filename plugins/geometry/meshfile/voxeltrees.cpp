// The voxel geometry holder and the walks of rays and bundles over a voxel's trees and disks.
#include "plugins/geometry/meshfile/voxeltrees.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

namespace NUtils {

namespace {

constexpr double kBoxSlack = 1.0000009536743164;  // 1 + 2^-20
constexpr double kFar = double(1e30f);

double clampedInverse(float d) {
  const double inv = 1.0 / double(d);
  return std::min(std::max(inv, -1e18), 1e18);
}

// Length of (p1 - p0) x (p2 - p0) in double precision.
double crossLength(const Vector& p0, const Vector& p1, const Vector& p2) {
  const double e1[3] = {double(p1.x) - p0.x, double(p1.y) - p0.y, double(p1.z) - p0.z};
  const double e2[3] = {double(p2.x) - p0.x, double(p2.y) - p0.y, double(p2.z) - p0.z};
  const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
  return std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
}

// The both-sided triangle test over the accepted interval [lo, hi] (ends excluded). On a hit the
// distance and the weights of corners 1 and 2 are written.
bool hitFace(const Vector& p0, const Vector& p1, const Vector& p2, const double o[3], const double d[3], double lo,
             double hi, double& distance, float& u, float& v) {
  const double e1[3] = {double(p1.x) - p0.x, double(p1.y) - p0.y, double(p1.z) - p0.z};
  const double e2[3] = {double(p2.x) - p0.x, double(p2.y) - p0.y, double(p2.z) - p0.z};
  const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
  const double den = d[0] * n[0] + d[1] * n[1] + d[2] * n[2];
  const double t[3] = {p0.x - o[0], p0.y - o[1], p0.z - o[2]};
  const double num = n[0] * t[0] + n[1] * t[1] + n[2] * t[2];
  if (!((num - lo * den) * (num - hi * den) < 0)) return false;
  const double q[3] = {t[1] * d[2] - t[2] * d[1], t[2] * d[0] - t[0] * d[2], t[0] * d[1] - t[1] * d[0]};
  const float uu = float((e2[0] * q[0] + e2[1] * q[1] + e2[2] * q[2]) / den);
  if (uu < uu * uu) return false;
  const float vv = float(-(e1[0] * q[0] + e1[1] * q[1] + e1[2] * q[2]) / den);
  if ((vv - 1.0f + uu) * vv > 0) return false;
  distance = num / den;
  u = uu;
  v = vv;
  return true;
}

// The voxel's cached vertex and face arrays (set by the geometry request).
const Vector* voxelVertices(MeshVoxel& voxel) { return voxel.vertices ? voxel.vertices : voxel.getVertices(); }
const uint32_t* voxelFaces(MeshVoxel& voxel) { return voxel.faces ? voxel.faces : voxel.getFaces(); }

VoxelGeometry* holderOf(MeshVoxel& voxel) { return dynamic_cast<VoxelGeometry*>(voxel.geometry); }

}  // namespace

void meshFaceCorners(const Vector* vertices, const uint32_t* faces, int f, float v[9]) {
  const Vector& a = vertices[faces[3 * f]];
  const Vector& b = vertices[faces[3 * f + 1]];
  const Vector& c = vertices[faces[3 * f + 2]];
  const float e1[3] = {b.x - a.x, b.y - a.y, b.z - a.z};
  const float e2[3] = {c.x - a.x, c.y - a.y, c.z - a.z};
  const float p0[3] = {a.x, a.y, a.z};
  for (int k = 0; k < 3; ++k) {
    v[k] = p0[k];
    v[3 + k] = p0[k] + e1[k];
    v[6 + k] = p0[k] + e2[k];
  }
}

void MeshFace::getVertices(const void* context, float v[9]) const {
  const MeshVoxel& voxel = *static_cast<const MeshVoxel*>(context);
  meshFaceCorners(voxel.vertices, voxel.faces, face, v);
}

// ---- the holder ----

uint64_t VoxelGeometry::getMemUsage() {
  uint64_t bytes = 0;
  for (Slot& s : slots_) {
    if (s.tree) bytes += s.tree->getMemUsage();
  }
  return bytes;
}

const VoxelStaticTree* VoxelGeometry::staticTree() const {
  return static_cast<const VoxelStaticTree*>(slots_[VOXEL_STATIC_TREE].tree.get());
}

int voxelTreeKind(MeshVoxel& voxel, int kind) {
  if (kind == VOXEL_MOTION_TREE) return voxel.getVelocities() ? VOXEL_MOTION_TREE : VOXEL_STATIC_TREE;
  if (kind == VOXEL_STATIC_TREE || kind == VOXEL_BUNCH_TREE) return kind;
  return -1;
}

namespace {

std::unique_ptr<GeomTreeBase> makeStaticTree(MeshVoxel& voxel, int numFaces, int buildThreads) {
  auto tree = std::make_unique<VoxelStaticTree>();
  tree->faceContext = &voxel;
  tree->multiThreaded = 1;
  tree->buildThreadCount = buildThreads;
  const Vector* v = voxel.vertices;
  const uint32_t* f = voxel.faces;
  for (int k = 0; k < numFaces; ++k) {
    const double length = crossLength(v[f[3 * k]], v[f[3 * k + 1]], v[f[3 * k + 2]]);
    if (!std::isfinite(length) || length < 1e-12) continue;
    tree->faces.append()->face = k;
  }
  return tree;
}

}  // namespace

uint64_t requestVoxelGeometry(MeshVoxel& voxel, TreeJobRunner* threads, int kind, float timeStart, float timeEnd,
                              int buildThreads) {
  std::lock_guard<std::mutex> hold(voxel.geometryLock);
  ++voxel.geometryRequests;
  if (kind != VOXEL_MOTION_TREE && voxel.pointMode) {
    // An octree other primitives may be walking is never replaced.
    return voxel.pointOctree ? 0 : buildPointOctree(voxel);
  }
  const int treeKind = voxelTreeKind(voxel, kind);
  if (treeKind < 0) return 0;
  VoxelGeometry* holder = holderOf(voxel);
  if (!holder) {
    if (voxel.geometry) return 0;
    holder = new VoxelGeometry;
    voxel.geometry = holder;
  }
  VoxelGeometry::Slot& slot = holder->slots_[treeKind];
  if (slot.built) return 0;
  slot.built = true;
  slot.timeStart = timeStart;
  slot.timeEnd = timeEnd;
  voxel.vertices = voxel.getVertices();
  voxel.faces = voxel.getFaces();
  const int numFaces = voxel.vertices && voxel.faces ? voxel.getNumFaces() : 0;
  try {
    switch (treeKind) {
      case VOXEL_STATIC_TREE:
        slot.tree = makeStaticTree(voxel, numFaces, buildThreads);
        break;
      default:
        return 0;
    }
    slot.tree->build(nullptr, threads, 0);
    return slot.tree->getMemUsage();
  } catch (const std::bad_alloc&) {
  } catch (const char*) {
  }
  // Out of memory: the voxel shows nothing for this kind rather than a partial tree.
  slot.tree.reset();
  return 0;
}

// ---- single rays ----

int intersectStaticVoxelTree(const VoxelStaticTree& tree, const Vector* verts, const uint32_t* faces, RayQuery& ray,
                             int primitiveId) {
  const SDNode* root = tree.root();
  if (!root || !verts || !faces) return 0;
  const double o[3] = {ray.origin[0], ray.origin[1], ray.origin[2]};
  const double d[3] = {ray.direction[0], ray.direction[1], ray.direction[2]};
  double inv[3];
  int sign[3];
  for (int k = 0; k < 3; ++k) {
    inv[k] = clampedInverse(ray.direction[k]);
    sign[k] = std::signbit(ray.direction[k]) ? 1 : 0;
  }
  double best = std::min(ray.segEnd, kFar);
  double tn = ray.segStart, tf = best;
  const float* b = tree.bounds();
  for (int k = 0; k < 3; ++k) {
    tn = std::max(tn, (double(b[sign[k] ? k + 3 : k]) - o[k]) * inv[k]);
    tf = std::min(tf, (double(b[sign[k] ? k : k + 3]) - o[k]) * inv[k]);
  }
  if (!(tn <= tf * kBoxSlack)) return 0;

  SDStackEntry inlineStack[128];
  std::vector<SDStackEntry> heapStack;
  SDStackEntry* stack = inlineStack;
  const int stackSize = 2 * std::max(tree.maxDepth, 0) + 5;
  if (stackSize > 128) {
    heapStack.resize(size_t(stackSize));
    stack = heapStack.data();
  }
  const int idBits = voxelHitId(primitiveId, 0);
  int sp = 0;
  int hitFaceIndex = -1;
  float hu = 0, hv = 0;
  const SDNode* node = root;
  for (;;) {
    while (!node->isLeaf()) {
      const int a = node->axis();
      const double t = (double(node->split()) - o[a]) * inv[a];
      const SDNode* kids = tree.children(*node);
      if ((t - tn) * (t - tf) <= 0) {
        stack[sp++] = SDStackEntry{&kids[1 - sign[a]], t, tf};
        tf = t;
        node = &kids[sign[a]];
      } else {
        node = &kids[((t - tn) < 0 ? 1 : 0) ^ sign[a]];
      }
    }
    const int count = node->faceCount();
    if (count > 0) {
      const double lo = std::max(ray.rayStart, tn * 0.99999 - 1e-5);
      double hi = std::min(best, tf * 1.00001 + 1e-5);
      MeshFace* const* list = tree.leafFaces(*node);
      for (int i = count - 1; i >= 0; --i) {
        const int f = list[i]->face;
        if ((idBits ^ f) == ray.skipId) continue;
        double t;
        float u, v;
        if (hitFace(verts[faces[3 * f]], verts[faces[3 * f + 1]], verts[faces[3 * f + 2]], o, d, lo, hi, t, u, v)) {
          best = hi = t;
          hitFaceIndex = f;
          hu = u;
          hv = v;
        }
      }
    }
    if (sp == 0) break;
    const SDStackEntry& top = stack[--sp];
    if (top.start > best) break;
    node = top.node;
    tn = top.start;
    tf = top.end;
  }
  if (hitFaceIndex < 0) return 0;
  ray.hit.distance = best;
  ray.hit.weights[0] = 1.0f - hu - hv;
  ray.hit.weights[1] = hu;
  ray.hit.weights[2] = hv;
  ray.hit.faceIndex = hitFaceIndex;
  ray.hit.hitId = idBits ^ hitFaceIndex;
  return 1;
}

namespace {

// The walk of a ray over the disk octree: children front to back, each entered while its entry
// lies before the nearest disk hit found so far.
struct DiskWalk {
  double o[3], d[3], inv[3];
  bool useAxis[3];
  double segStart, segEnd;
  double best = kFar;
  const PtCloudDisk* hit = nullptr;
  const PtCloudDisk* base;
  int idBits;
  int skipId;

  bool clip(const float box[6], double lo, double hi, double& tin, double& tout) const {
    tin = lo;
    tout = hi;
    for (int k = 0; k < 3; ++k) {
      if (!useAxis[k]) continue;
      double a = (double(box[k]) - o[k]) * inv[k];
      double b = (double(box[k + 3]) - o[k]) * inv[k];
      if (a > b) std::swap(a, b);
      tin = std::max(tin, a);
      tout = std::min(tout, b);
    }
    return tin <= tout * kBoxSlack;
  }

  void testDisk(const PtCloudDisk& disk) {
    double entry = -1e300, exit = 1e300;
    for (int k = 0; k < 3; ++k) {
      double a = (double(disk.center[k]) - disk.radius - o[k]) * inv[k];
      double b = (double(disk.center[k]) + disk.radius - o[k]) * inv[k];
      if (a > b) std::swap(a, b);
      entry = std::max(entry, a);
      exit = std::min(exit, b);
    }
    if (entry > exit || !(entry < best)) return;
    if ((idBits ^ int(&disk - base)) == skipId) return;
    const double n[3] = {disk.normal[0], disk.normal[1], disk.normal[2]};
    const double c = d[0] * n[0] + d[1] * n[1] + d[2] * n[2];
    if (c == 0) return;
    const double t = (n[0] * (disk.center[0] - o[0]) + n[1] * (disk.center[1] - o[1]) + n[2] * (disk.center[2] - o[2])) / c;
    double dist2 = 0, dir2 = 0;
    for (int k = 0; k < 3; ++k) {
      const double p = o[k] + t * d[k] - disk.center[k];
      dist2 += p * p;
      dir2 += d[k] * d[k];
    }
    const double r2 = double(disk.radius) * disk.radius;
    if (r2 >= dist2 && segStart < t && t < segEnd && t <= best && r2 <= dir2 * t * t) {
      best = t;
      hit = &disk;
    }
  }

  void visit(const Octree<PtCloudDisk>::Node* node, double tin, double tout) {
    if (node->leaf) {
      const auto& items = static_cast<const Octree<PtCloudDisk>::Leaf*>(node)->items;
      for (int i = 0; i < items.count(); ++i) testDisk(*items[i]);
      return;
    }
    const auto* inner = static_cast<const Octree<PtCloudDisk>::InnerNode*>(node);
    struct Entry {
      double tin, tout;
      const Octree<PtCloudDisk>::Node* child;
    };
    Entry order[8];
    int n = 0;
    for (const auto* child : inner->children) {
      double a, b;
      if (!child || !clip(child->box, tin, tout, a, b)) continue;
      // Insertion by entry parameter: front to back.
      int i = n++;
      for (; i > 0 && order[i - 1].tin > a; --i) order[i] = order[i - 1];
      order[i] = Entry{a, b, child};
    }
    for (int i = 0; i < n; ++i) {
      if (order[i].tin >= best) break;
      visit(order[i].child, order[i].tin, order[i].tout);
    }
  }
};

}  // namespace

int intersectPointOctree(const PointOctreeHolder& holder, const PtCloudDisk* disks, const Vector* verts,
                         const uint32_t* faces, RayQuery& ray, int primitiveId) {
  const auto* root = holder.octree.root();
  if (!root || !disks) return 0;
  DiskWalk walk;
  for (int k = 0; k < 3; ++k) {
    walk.o[k] = ray.origin[k];
    walk.d[k] = ray.direction[k];
    walk.inv[k] = ray.invDirection[k];
    walk.useAxis[k] = std::fabs(ray.direction[k]) >= 1e-5f;
  }
  walk.segStart = ray.segStart;
  walk.segEnd = ray.segEnd;
  walk.base = disks;
  walk.idBits = voxelHitId(primitiveId, 0);
  walk.skipId = ray.skipId;
  double tin, tout;
  if (!walk.clip(root->box, -1e300, 1e300, tin, tout)) return 0;
  walk.visit(root, tin, tout);
  if (!walk.hit || !verts || !faces) return 0;

  // Weights of the hit point projected along the disk normal onto the disk's source triangle.
  const PtCloudDisk& disk = *walk.hit;
  const uint32_t f = disk.faceIndex;
  const Vector& a = verts[faces[3 * f]];
  const Vector& b = verts[faces[3 * f + 1]];
  const Vector& c = verts[faces[3 * f + 2]];
  const double n[3] = {disk.normal[0], disk.normal[1], disk.normal[2]};
  const double x[3] = {walk.o[0] + walk.best * walk.d[0], walk.o[1] + walk.best * walk.d[1],
                       walk.o[2] + walk.best * walk.d[2]};
  auto tripleN = [&](const double p[3], const double q[3]) {
    return (p[1] * q[2] - p[2] * q[1]) * n[0] + (p[2] * q[0] - p[0] * q[2]) * n[1] + (p[0] * q[1] - p[1] * q[0]) * n[2];
  };
  const double P0[3] = {a.x, a.y, a.z}, P1[3] = {b.x, b.y, b.z}, P2[3] = {c.x, c.y, c.z};
  const double e1[3] = {P1[0] - P0[0], P1[1] - P0[1], P1[2] - P0[2]};
  const double e2[3] = {P2[0] - P0[0], P2[1] - P0[1], P2[2] - P0[2]};
  const double D = tripleN(e1, e2);
  if (!(D >= 1e-8)) return 0;
  double r0[3], r1[3], r2[3];
  for (int k = 0; k < 3; ++k) {
    r0[k] = P0[k] - x[k];
    r1[k] = P1[k] - x[k];
    r2[k] = P2[k] - x[k];
  }
  ray.hit.distance = walk.best;
  ray.hit.weights[0] = float(tripleN(r1, r2) / D);
  ray.hit.weights[1] = float(tripleN(r2, r0) / D);
  ray.hit.weights[2] = float(tripleN(r0, r1) / D);
  ray.hit.faceIndex = int(f);
  ray.hit.hitId = walk.idBits ^ int(&disk - disks);
  return 1;
}

int intersectVoxel(MeshVoxel& voxel, int kind, RayQuery& ray, int primitiveId) {
  if (kind != VOXEL_MOTION_TREE && voxel.pointMode) {
    if (!voxel.pointOctree) return 0;
    MeshChannel* disks = voxel.findChannel(MESH_CHANNEL_POINT_LEVEL_BASE + voxel.selectedLevel);
    if (!disks || !disks->data) return 0;
    return intersectPointOctree(*voxel.pointOctree, static_cast<const PtCloudDisk*>(disks->data), voxelVertices(voxel),
                                voxelFaces(voxel), ray, primitiveId);
  }
  VoxelGeometry* holder = holderOf(voxel);
  const int treeKind = voxelTreeKind(voxel, kind);
  if (!holder || treeKind < 0 || !holder->slot(treeKind).tree) return 0;
  switch (treeKind) {
    case VOXEL_STATIC_TREE:
      return intersectStaticVoxelTree(*holder->staticTree(), voxelVertices(voxel), voxelFaces(voxel), ray,
                                      primitiveId);
    default:
      return 0;
  }
}

// ---- bundles ----

void intersectVoxelBundle(MeshVoxel& voxel, int kind, const RayBunch& rays, HitBunch& hits, int primitiveId) {
  hits.allMissed = 1;
  VoxelGeometry* holder = holderOf(voxel);
  const int treeKind = voxelTreeKind(voxel, kind);
  if (!holder || treeKind != VOXEL_STATIC_TREE || !holder->staticTree()) return;
  const Vector* verts = voxelVertices(voxel);
  const uint32_t* faces = voxelFaces(voxel);
  const int count = std::clamp(rays.count, 0, kBunchLanes);
  for (int r = 0; r < count; ++r) {
    const int from = rays.sharedOrigin ? 0 : r;
    RayQuery ray;
    ray.origin[0] = rays.originX[from];
    ray.origin[1] = rays.originY[from];
    ray.origin[2] = rays.originZ[from];
    ray.direction[0] = rays.directionX[r];
    ray.direction[1] = rays.directionY[r];
    ray.direction[2] = rays.directionZ[r];
    ray.segStart = ray.rayStart = rays.segStart[r];
    ray.segEnd = hits.hit[r] ? std::min(rays.segEnd[r], hits.distance[r]) : rays.segEnd[r];
    ray.skipId = rays.skipId[r];
    if (!intersectStaticVoxelTree(*holder->staticTree(), verts, faces, ray, primitiveId)) continue;
    hits.hit[r] = 1;
    hits.distance[r] = ray.hit.distance;
    hits.hitId[r] = ray.hit.hitId;
    hits.weight0[r] = ray.hit.weights[0];
    hits.weight1[r] = ray.hit.weights[1];
    hits.weight2[r] = ray.hit.weights[2];
    hits.faceIndex[r] = ray.hit.faceIndex;
    hits.allMissed = 0;
  }
}

}  // namespace NUtils
