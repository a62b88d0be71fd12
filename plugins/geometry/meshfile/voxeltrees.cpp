// The voxel geometry holder and the walks of rays and bundles over a voxel's trees and disks.
#include "plugins/geometry/meshfile/voxeltrees.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "plugins/geometry/meshbase/bunchtree_impl.h"
#include "plugins/geometry/meshbase/leaftriangles.h"
#include "raytrees/mbtree_impl.h"

namespace NUtils {

template class SDTreeBunch<MeshFace, MinMemoryStorage<MeshFace, 1000>, 1000, 1000>;
template class MBTreeBase<MeshFace_mb, VoxelMotionFaces>;

namespace {

// Lets a box through when rounding puts the entry just past the exit: with an exit at 100, an
// entry up to about 100.000095 still counts. The tests are written as !(tn <= tf * kBoxSlack), so
// a NaN also ends the walk.
constexpr double kBoxSlack = 1.0000009536743164;  // 1 + 2^-20
constexpr double kFar = double(1e30f);

// A zero direction component would give an infinite inverse, and an origin lying on a plane would
// then yield 0 * infinity = NaN. Clamped to 1e18, the product is 0. The sign of a negative zero
// survives, which matches the signbit test in ownInverse.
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

// The both-sided triangle test over the accepted interval [lo, hi] (ends excluded), watertight
// along shared edges. On a hit the distance and the weights of corners 1 and 2 are written.
bool hitFace(const Vector& p0, const Vector& p1, const Vector& p2, const double o[3], const double d[3], double lo,
             double hi, double& distance, float& u, float& v) {
  // On a miss the distance and weights keep their old values, so callers read them only after a
  // true result.
  TriangleHit h;
  if (!hitTriangle(p0, p1, p2, o, d, lo, hi, INFINITY, h)) return false;
  distance = h.t;
  u = float(h.u);
  v = float(h.v);
  return true;
}

// The nearest face hit of a walk: face -1 for none; u and v are the weights of corners 1 and 2.
struct LeafHit {
  // Face numbers start at 0, so -1 can stand for no hit, and writeHit tests just the sign.
  int face = -1;
  double distance = 0;
  float u = 0, v = 0;
};

// Writes a walk's hit into the ray: 1, or 0 without one.
int writeHit(RayQuery& ray, const LeafHit& hit, int idBits) {
  // A miss leaves the ray's hit record as it was, so a hit found earlier in another primitive
  // survives.
  if (hit.face < 0) return 0;
  ray.hit.distance = hit.distance;
  // Corner 0 takes what the other two leave: u = 0.25 and v = 0.5 give weights 0.25, 0.25, 0.5.
  ray.hit.weights[0] = 1.0f - hit.u - hit.v;
  ray.hit.weights[1] = hit.u;
  ray.hit.weights[2] = hit.v;
  ray.hit.faceIndex = hit.face;
  // The id is the primitive's bits XORed with the face number. The leaf loops form the same value
  // to compare with skipId, so both places have to change together.
  ray.hit.hitId = idBits ^ hit.face;
  return 1;
}

// Entry and exit of a ray against a box by its inverse direction and signs.
void clipBox(const float* b, const double o[3], const double inv[3], const int sign[3], double& tn, double& tf) {
  // Narrows tn and tf in place, so the caller first sets them to the ray's segment. b holds the
  // minima, then the maxima, and the sign picks the side met first. For a box from 0 to 2, origin
  // 5 and direction -1, the entry is (2 - 5) * -1 = 3 and the exit 5. The running value is the
  // first argument of max and min, so a NaN product leaves it unchanged.
  for (int k = 0; k < 3; ++k) {
    tn = std::max(tn, (double(b[sign[k] ? k + 3 : k]) - o[k]) * inv[k]);
    tf = std::min(tf, (double(b[sign[k] ? k : k + 3]) - o[k]) * inv[k]);
  }
}

// One step down an inner node whose plane the ray meets at t: when the segment [tn, tf] crosses
// it, the far child is stacked with [t, tf] and the walk goes on in the near child up to t; else
// in the one child on the segment's side.
template <class Node, class Entry>
const Node* descend(const Node* kids, double t, int sign, double& tn, double& tf, Entry* stack, int& sp) {
  // The product is zero or negative when t lies within [tn, tf], ends included. With tn = 2, tf =
  // 10 and t = 5, the far child is stacked with [5, 10] and the near one walked over [2, 5]. At
  // most one entry is pushed per level, and the caller must have made the stack large enough, as
  // nothing checks it here.
  if ((t - tn) * (t - tf) <= 0) {
    stack[sp++] = Entry{&kids[1 - sign], t, tf};
    tf = t;
    return &kids[sign];
  }
  // kids[sign] is the near child. A plane behind the entry (t < tn) means the segment is already
  // past it, so the far child is taken; a plane beyond tf leaves the segment in the near child.
  return &kids[((t - tn) < 0 ? 1 : 0) ^ sign];
}

// The clamped inverse direction and signs the static and motion-blur walks compute themselves.
void ownInverse(const RayQuery& ray, double inv[3], int sign[3]) {
  for (int k = 0; k < 3; ++k) {
    inv[k] = clampedInverse(ray.direction[k]);
    sign[k] = std::signbit(ray.direction[k]) ? 1 : 0;
  }
}

// The voxel's cached vertex and face arrays (set by the geometry request).
const Vector* voxelVertices(MeshVoxel& voxel) { return voxel.vertices ? voxel.vertices : voxel.getVertices(); }
const uint32_t* voxelFaces(MeshVoxel& voxel) { return voxel.faces ? voxel.faces : voxel.getFaces(); }

// Gives null both when the voxel has no geometry and when its geometry is of another type; the
// walks treat either as nothing to hit.
VoxelGeometry* holderOf(MeshVoxel& voxel) { return dynamic_cast<VoxelGeometry*>(voxel.geometry); }

}  // namespace

// Writes corner 0, then corners 1 and 2 rebuilt as corner 0 plus a float edge, so these can differ
// slightly from the stored vertices. With a.x = 1 and b.x = 1e-8 the edge rounds to -1 and corner
// 1 gets x = 0.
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

// Reads the cached arrays directly, without the fallback of voxelVertices and voxelFaces.
// requestVoxelGeometry has to set both before a build can ask for corners.
void MeshFace::getVertices(const void* context, float v[9]) const {
  const MeshVoxel& voxel = *static_cast<const MeshVoxel*>(context);
  meshFaceCorners(voxel.vertices, voxel.faces, face, v);
}

// ---- the holder ----

uint64_t VoxelGeometry::getMemUsage() {
  // Adds up the trees built so far; the voxel's own channels and the holder itself are not part of
  // the sum.
  uint64_t bytes = 0;
  for (Slot& s : slots_) {
    if (s.tree) bytes += s.tree->getMemUsage();
  }
  return bytes;
}

// The cast relies on requestVoxelGeometry putting just a VoxelStaticTree in this slot; the motion
// and bunch getters rest on the same rule. The result is null until the tree is built, or when its
// build failed.
const VoxelStaticTree* VoxelGeometry::staticTree() const {
  return static_cast<const VoxelStaticTree*>(slots_[VOXEL_STATIC_TREE].tree.get());
}

const VoxelMotionTree* VoxelGeometry::motionTree() const {
  return static_cast<const VoxelMotionTree*>(slots_[VOXEL_MOTION_TREE].tree.get());
}

// ---- moving faces ----

void computeMovingFaceBox(MotionBox& box, const VoxelMotionContext& voxel, int f, float timeStart, float timeEnd) {
  // Bounds the face in a frame that moves with the mean displacement of its corners, which keeps
  // the box tight for fast faces. Corners at x = 0, 1, 2 moving by 3, 3, 6 have a mean of 4. At
  // time 1 they lie at -1, 0, 4 relative to it, so over the whole frame the box spans -1 to 4
  // instead of 0 to 8.
  float start[3][3], end[3][3];
  for (int c = 0; c < 3; ++c) {
    const uint32_t i = voxel.faces[3 * f + c];
    for (int k = 0; k < 3; ++k) {
      start[c][k] = voxel.vertices[i][k];
      end[c][k] = start[c][k] + voxel.velocities[i][k];
    }
  }
  for (int k = 0; k < 3; ++k)
    box.velocity[k] = ((end[0][k] - start[0][k]) + (end[1][k] - start[1][k]) + (end[2][k] - start[2][k])) / 3.0f;
  // Times are fractions of the frame, so a wider request is cut to 0 to 1.
  const float t0 = std::max(timeStart, 0.0f), t1 = std::min(timeEnd, 1.0f);
  for (int k = 0; k < 3; ++k) {
    // Starts inverted so that the first point sets both the minimum and the maximum.
    box.box[k] = 1e20f;
    box.box[k + 3] = -1e20f;
  }
  for (int c = 0; c < 3; ++c) {
    // Each corner moves in a straight line, as does the frame, so its extremes lie at the two end
    // times and no time between them needs a look.
    for (float t : {t0, t1}) {
      for (int k = 0; k < 3; ++k) {
        const float x = start[c][k] + (end[c][k] - start[c][k]) * t - box.velocity[k] * t;
        box.box[k] = std::min(box.box[k], x);
        box.box[k + 3] = std::max(box.box[k + 3], x);
      }
    }
  }
  box.times[0] = t0;
  box.times[1] = t1;
}

void VoxelMotionFaces::faceBox(const MeshFace_mb& face, const void* context, MotionBox& box) {
  // The full frame, in the face's own mean velocity; partBox below handles shorter time spans and
  // a velocity chosen by the caller.
  computeMovingFaceBox(box, *static_cast<const VoxelMotionContext*>(context), face.face, 0.0f, 1.0f);
}

void VoxelMotionFaces::partBox(const MeshFace_mb& face, const void* context, const float velocity[3], float t0,
                               float t1, float box[6]) {
  MotionBox own;
  computeMovingFaceBox(own, *static_cast<const VoxelMotionContext*>(context), face.face, t0, t1);
  // The same points relative to the given velocity.
  MotionBox moved;
  reexpressMotionBox(own, moved, velocity);
  for (int k = 0; k < 6; ++k) box[k] = moved.box[k];
}

const VoxelBunchTree* VoxelGeometry::bunchTree() const {
  return static_cast<const VoxelBunchTree*>(slots_[VOXEL_BUNCH_TREE].tree.get());
}

int voxelTreeKind(MeshVoxel& voxel, int kind) {
  // A motion request for a voxel without velocities becomes a static one. Building and walking
  // both ask this function, so they agree on the slot. An unknown kind gives -1, which callers
  // must test before indexing the slots.
  if (kind == VOXEL_MOTION_TREE) return voxel.getVelocities() ? VOXEL_MOTION_TREE : VOXEL_STATIC_TREE;
  if (kind == VOXEL_STATIC_TREE || kind == VOXEL_BUNCH_TREE) return kind;
  return -1;
}

namespace {

std::unique_ptr<GeomTreeBase> makeStaticTree(MeshVoxel& voxel, int numFaces, int buildThreads) {
  auto tree = std::make_unique<VoxelStaticTree>();
  // MeshFace::getVertices casts its context back to a MeshVoxel, so the tree gets the voxel and
  // not its arrays.
  tree->faceContext = &voxel;
  tree->multiThreaded = 1;
  tree->buildThreadCount = buildThreads;
  const Vector* v = voxel.vertices;
  const uint32_t* f = voxel.faces;
  for (int k = 0; k < numFaces; ++k) {
    const double length = crossLength(v[f[3 * k]], v[f[3 * k + 1]], v[f[3 * k + 2]]);
    // The length is twice the area. A right triangle with legs of 1e-7 gives 1e-14 and is dropped,
    // one with legs of 1e-5 gives 1e-10 and stays. NaN or infinite corners are dropped too.
    if (!std::isfinite(length) || length < 1e-12) continue;
    // The original face number is stored, so leaving faces out does not renumber the rest, and
    // hits still index the voxel's face channel.
    tree->faces.append()->face = k;
  }
  return tree;
}

// The moving faces whose area is finite at both ends of the frame and not zero at both.
std::unique_ptr<GeomTreeBase> makeMotionTree(MeshVoxel& voxel, int numFaces, int buildThreads) {
  auto tree = std::make_unique<VoxelMotionTree>();
  tree->buildThreadCount = buildThreads;
  // These are bare pointers into the voxel's data, which must stay in place as long as the tree is
  // walked. The velocities are not null here, because voxelTreeKind chooses this tree just for
  // voxels that have them.
  tree->context = VoxelMotionContext{voxel.vertices, voxel.getVelocities(), voxel.faces};
  const Vector* v = voxel.vertices;
  const Vector* vel = tree->context.velocities;
  const uint32_t* f = voxel.faces;
  auto area = [](const Vector& a, const Vector& b, const Vector& c) {
    const float e1[3] = {b.x - a.x, b.y - a.y, b.z - a.z};
    const float e2[3] = {c.x - a.x, c.y - a.y, c.z - a.z};
    const float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    return std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  };
  for (int k = 0; k < numFaces; ++k) {
    const uint32_t i0 = f[3 * k], i1 = f[3 * k + 1], i2 = f[3 * k + 2];
    const float l0 = area(v[i0], v[i1], v[i2]);
    // A velocity is the displacement over the whole frame, so adding it once gives the vertex at
    // the frame's end.
    const Vector m0(v[i0].x + vel[i0].x, v[i0].y + vel[i0].y, v[i0].z + vel[i0].z);
    const Vector m1(v[i1].x + vel[i1].x, v[i1].y + vel[i1].y, v[i1].z + vel[i1].z);
    const Vector m2(v[i2].x + vel[i2].x, v[i2].y + vel[i2].y, v[i2].z + vel[i2].z);
    const float l1 = area(m0, m1, m2);
    // A face that is flat at one end but open at the other is kept: lengths of 0 and 0.5 pass,
    // while 0 and 0 are dropped.
    if (!std::isfinite(l0) || !std::isfinite(l1) || (l0 < 1e-12f && l1 < 1e-12f)) continue;
    tree->triangles.append()->face = k;
  }
  return tree;
}

// Every face goes into the bunch tree's store; its build leaves out those without area.
std::unique_ptr<GeomTreeBase> makeBunchTree(MeshVoxel& voxel, int numFaces) {
  auto tree = std::make_unique<VoxelBunchTree>();
  tree->voxel = &voxel;
  for (int k = 0; k < numFaces; ++k) tree->newElement()->face = k;
  return tree;
}

}  // namespace

// Makes sure the voxel has what the walks need for a kind and returns the bytes this call added.
// It returns 0 when the tree was there already, when the kind is unknown or when the build failed,
// so 0 alone does not mean an error.
uint64_t requestVoxelGeometry(MeshVoxel& voxel, TreeJobRunner* threads, int kind, float timeStart, float timeEnd,
                              int buildThreads) {
  // Held through the whole build, so a second request for the same voxel waits and then finds a
  // finished tree. intersectVoxel takes no lock, so a primitive must have its request answered
  // before it traces.
  std::lock_guard<std::mutex> hold(voxel.geometryLock);
  ++voxel.geometryRequests;
  // Cached by the first request, before any primitive traces the voxel; read by the walks.
  if (!voxel.vertices) voxel.vertices = voxel.getVertices();
  if (!voxel.faces) voxel.faces = voxel.getFaces();
  // In point mode the static and bunch kinds share one octree of disks, while a motion request
  // still goes on to a tree of faces.
  if (kind != VOXEL_MOTION_TREE && voxel.pointMode) {
    // An octree other primitives may be walking is never replaced.
    return voxel.pointOctree ? 0 : buildPointOctree(voxel);
  }
  const int treeKind = voxelTreeKind(voxel, kind);
  if (treeKind < 0) return 0;
  VoxelGeometry* holder = holderOf(voxel);
  if (!holder) {
    // Geometry of some other type is left in place and no tree is added to it.
    if (voxel.geometry) return 0;
    holder = new VoxelGeometry;
    voxel.geometry = holder;
  }
  VoxelGeometry::Slot& slot = holder->slots_[treeKind];
  if (slot.built) return 0;
  // Set before the build, so it means tried rather than succeeded. The times stored next are those
  // of the first request; later ones return above and do not alter them.
  slot.built = true;
  slot.timeStart = timeStart;
  slot.timeEnd = timeEnd;
  // With either array absent the face count is 0, so the makers below never read through a null
  // pointer and the tree is built empty.
  const int numFaces = voxel.vertices && voxel.faces ? voxel.getNumFaces() : 0;
  try {
    switch (treeKind) {
      case VOXEL_STATIC_TREE:
        slot.tree = makeStaticTree(voxel, numFaces, buildThreads);
        slot.tree->build(nullptr, threads, 0);
        break;
      case VOXEL_MOTION_TREE:
        slot.tree = makeMotionTree(voxel, numFaces, buildThreads);
        slot.tree->build(nullptr, threads, 0);
        break;
      case VOXEL_BUNCH_TREE:
        slot.tree = makeBunchTree(voxel, numFaces);
        slot.tree->build(nullptr, threads, buildThreads);
        break;
      default:
        return 0;
    }
    return slot.tree->getMemUsage();
  } catch (const std::bad_alloc&) {
  } catch (const char*) {
  }
  // Out of memory: the voxel shows nothing for this kind rather than a partial tree.
  slot.tree.reset();
  // The slot stays marked as built, so later requests do not try again, and intersectVoxel finds
  // no tree there and reports a miss.
  return 0;
}

// ---- single rays ----

int intersectStaticVoxelTree(const VoxelStaticTree& tree, const Vector* verts, const uint32_t* faces, RayQuery& ray,
                             int primitiveId) {
  // Walks the tree front to back with its own stack and keeps the nearest hit. The ray is written
  // just once, by writeHit at the end, so its segment stays as the caller set it.
  const SDNode* root = tree.root();
  if (!root || !verts || !faces) return 0;
  const double o[3] = {ray.origin[0], ray.origin[1], ray.origin[2]};
  const double d[3] = {ray.direction[0], ray.direction[1], ray.direction[2]};
  double inv[3];
  int sign[3];
  ownInverse(ray, inv, sign);
  // The cap turns an infinite segment end into a finite number, so the products with tf below stay
  // meaningful.
  double best = std::min(ray.segEnd, kFar);
  double tn = ray.segStart, tf = best;
  clipBox(tree.bounds(), o, inv, sign, tn, tf);
  if (!(tn <= tf * kBoxSlack)) return 0;

  SDStackEntry inlineStack[128];
  std::vector<SDStackEntry> heapStack;
  SDStackEntry* stack = inlineStack;
  // descend does not check for room, so the size must cover the tree's depth. The inline array
  // serves up to depth 61 (2 * 61 + 5 = 127); depth 62 needs 129 entries and moves to the heap.
  const int stackSize = 2 * std::max(tree.maxDepth, 0) + 5;
  if (stackSize > 128) {
    heapStack.resize(size_t(stackSize));
    stack = heapStack.data();
  }
  const int idBits = voxelHitId(primitiveId, 0);
  int sp = 0;
  LeafHit hit;
  const SDNode* node = root;
  for (;;) {
    while (!node->isLeaf()) {
      const int a = node->axis();
      const double t = (double(node->split()) - o[a]) * inv[a];
      node = descend(tree.children(*node), t, sign[a], tn, tf, stack, sp);
    }
    const int count = node->faceCount();
    if (count > 0) {
      // The leaf's interval is widened a little at both ends so that rounding cannot lose a hit
      // lying on a split plane. An entry at 100 becomes 99.99899. rayStart and best still limit
      // it.
      const double lo = std::max(ray.rayStart, tn * 0.99999 - 1e-5);
      double hi = std::min(best, tf * 1.00001 + 1e-5);
      MeshFace* const* list = tree.leafFaces(*node);
      // The order decides ties: hitFace excludes hi, so of two faces at the same distance the one
      // tested first, here the later in the list, is kept.
      for (int i = count - 1; i >= 0; --i) {
        const int f = list[i]->face;
        if ((idBits ^ f) == ray.skipId) continue;
        double t;
        float u, v;
        if (hitFace(verts[faces[3 * f]], verts[faces[3 * f + 1]], verts[faces[3 * f + 2]], o, d, lo, hi, t, u, v)) {
          // hi limits the rest of this leaf, best the rest of the walk; both must drop, or a
          // farther face could replace this one.
          best = hi = t;
          hit = LeafHit{f, t, u, v};
        }
      }
    }
    if (sp == 0) break;
    const SDStackEntry& top = stack[--sp];
    // Stacked parts come off in order of distance, so once one starts beyond the best hit, so do
    // the ones below it. The walk does not stop at the first hit, since a face can be hit slightly
    // outside the leaf's own part.
    if (top.start > best) break;
    node = top.node;
    tn = top.start;
    tf = top.end;
  }
  return writeHit(ray, hit, idBits);
}

namespace {

// The walk of a ray over the disk octree: children front to back, each entered while its entry
// lies before the nearest disk hit found so far.
struct DiskWalk {
  double o[3], d[3], inv[3];
  // Axes along which the ray barely moves are left out of the node box test. The box then counts
  // as unbounded there, which can cost extra visits but loses no disk.
  bool useAxis[3];
  double segStart, segEnd;
  double best = kFar;
  const PtCloudDisk* hit = nullptr;
  // Disks are numbered by their distance from this pointer, so the octree has to point into the
  // same array.
  const PtCloudDisk* base;
  int idBits;
  int skipId;

  // Sorts the two plane distances itself instead of using signs. tin and tout are written even
  // when the result is false.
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

  // Goes from cheap to costly: first the cube around the disk, dropped unless it is entered before
  // the best hit, then the skipped id, then the disk's plane and the distance from its center.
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
    // A ray parallel to the disk's plane would divide by zero below.
    if (c == 0) return;
    const double t = (n[0] * (disk.center[0] - o[0]) + n[1] * (disk.center[1] - o[1]) + n[2] * (disk.center[2] - o[2])) / c;
    double dist2 = 0, dir2 = 0;
    for (int k = 0; k < 3; ++k) {
      const double p = o[k] + t * d[k] - disk.center[k];
      dist2 += p * p;
      dir2 += d[k] * d[k];
    }
    const double r2 = double(disk.radius) * disk.radius;
    // Besides lying within the radius and strictly inside the segment, a hit must be at least one
    // radius from the origin. With radius 0.5 and a unit direction, t = 0.3 fails (0.25 > 0.09)
    // and t = 0.6 passes (0.25 <= 0.36). A ray leaving a surface thus ignores the disks right
    // around its start.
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
      // Entries 4, 2, 3 end up as 2, 3, 4; children with equal entries keep their order.
      for (; i > 0 && order[i - 1].tin > a; --i) order[i] = order[i - 1];
      order[i] = Entry{a, b, child};
    }
    for (int i = 0; i < n; ++i) {
      // best can drop while an earlier child is visited, so it is compared again on each turn. The
      // order is sorted, so the children after this one can be left out too.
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
  // Clipped against an unlimited interval: the segment's ends are applied to each hit in testDisk,
  // not to the nodes.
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
  // The cross product of p and q projected on the disk normal. Any part of x along the normal
  // drops out, so x need not lie in the triangle's plane.
  auto tripleN = [&](const double p[3], const double q[3]) {
    return (p[1] * q[2] - p[2] * q[1]) * n[0] + (p[2] * q[0] - p[0] * q[2]) * n[1] + (p[0] * q[1] - p[1] * q[0]) * n[2];
  };
  const double P0[3] = {a.x, a.y, a.z}, P1[3] = {b.x, b.y, b.z}, P2[3] = {c.x, c.y, c.z};
  const double e1[3] = {P1[0] - P0[0], P1[1] - P0[1], P1[2] - P0[2]};
  const double e2[3] = {P2[0] - P0[0], P2[1] - P0[1], P2[2] - P0[2]};
  const double D = tripleN(e1, e2);
  // D is twice the triangle's area as seen along the normal. The negated test also turns away NaN
  // and a normal that points against the triangle's winding.
  if (!(D >= 1e-8)) return 0;
  double r0[3], r1[3], r2[3];
  for (int k = 0; k < 3; ++k) {
    r0[k] = P0[k] - x[k];
    r1[k] = P1[k] - x[k];
    r2[k] = P2[k] - x[k];
  }
  ray.hit.distance = walk.best;
  // Each weight is the area opposite its corner divided by the whole. For corners (0,0,0),
  // (1,0,0), (0,1,0), normal z and x = (0.25, 0.25, 0), the weights are 0.5, 0.25, 0.25. A disk
  // can reach past its triangle, and then a weight is negative.
  ray.hit.weights[0] = float(tripleN(r1, r2) / D);
  ray.hit.weights[1] = float(tripleN(r2, r0) / D);
  ray.hit.weights[2] = float(tripleN(r0, r1) / D);
  ray.hit.faceIndex = int(f);
  // The id is built from the disk's number, while faceIndex names the source triangle, so the two
  // cannot be turned into each other here.
  ray.hit.hitId = walk.idBits ^ int(&disk - disks);
  return 1;
}


// ---- the motion-blur tree ----

int intersectMotionVoxelTree(const VoxelMotionTree& tree, float timeStart, float timeEnd, RayQuery& ray,
                             int primitiveId) {
  using Node = VoxelMotionTree::Node;
  const Node* root = tree.root();
  const VoxelMotionContext& c = tree.context;
  if (!root || !c.vertices || !c.velocities || !c.faces || !(timeEnd != timeStart)) return 0;
  // The ray's time as a fraction of the tree's frame: a frame from 10 to 12 and a time of 10.5
  // give 0.25. Equal ends are refused above because they would divide by zero.
  const double F = (double(ray.time) - timeStart) / (double(timeEnd) - timeStart);
  const double o[3] = {ray.origin[0], ray.origin[1], ray.origin[2]};
  const double d[3] = {ray.direction[0], ray.direction[1], ray.direction[2]};
  double inv[3];
  int sign[3];
  ownInverse(ray, inv, sign);
  double best = std::min(ray.segEnd, kFar);
  double tn = ray.segStart, tf = best;
  clipBox(tree.treeBox().box, o, inv, sign, tn, tf);
  if (!(tn <= tf * kBoxSlack)) return 0;

  struct Entry {
    const Node* node;
    double start, end;
  };
  Entry inlineStack[128];
  std::vector<Entry> heapStack;
  Entry* stack = inlineStack;
  const int stackSize = 2 * std::max(tree.maxDepth(), 0) + 5;
  if (stackSize > 128) {
    heapStack.resize(size_t(stackSize));
    stack = heapStack.data();
  }
  const int idBits = voxelHitId(primitiveId, 0);
  int sp = 0;
  LeafHit hit;
  // Outside the frame no face is tested, so the ray misses rather than meeting positions carried
  // on past the ends.
  const bool inTime = F >= 0 && F <= 1;
  const Node* node = root;
  for (;;) {
    while (!node->isLeaf()) {
      const int a = node->axis();
      const Node* kids = tree.children(*node);
      // Axis 3 splits time, not space: the ray has one time, so one child is enough, nothing is
      // stacked and the segment stays as it is.
      if (a == 3) {
        node = F > double(node->split()) ? kids + 1 : kids;
        continue;
      }
      // The node's planes move with its velocity. Shifting the origin back has the same effect:
      // with a split at 5, velocity 2, F = 0.5 and origin 0, the origin becomes -1 and the
      // distance 6, as if the plane stood at 6. The direction and its inverse stay valid.
      const double origin = o[a] - F * double(node->velocity[a]);
      const double t = (double(node->split()) - origin) * inv[a];
      node = descend(kids, t, sign[a], tn, tf, stack, sp);
    }
    const int count = node->faceCount();
    if (count > 0 && inTime) {
      const double lo = std::max(ray.rayStart, tn * 0.99999 - 1e-5);
      double hi = std::min(best, tf * 1.00001 + 1e-5);
      MeshFace_mb* const* list = tree.leafFaces(*node);
      for (int i = 0; i < count; ++i) {
        const int f = list[i]->face;
        if ((idBits ^ f) == ray.skipId) continue;
        double p[3][3];
        for (int k = 0; k < 3; ++k) {
          const uint32_t vi = c.faces[3 * f + k];
          // The corner at the ray's time, worked out in float and widened only afterwards.
          p[k][0] = double(c.vertices[vi].x + c.velocities[vi].x * float(F));
          p[k][1] = double(c.vertices[vi].y + c.velocities[vi].y * float(F));
          p[k][2] = double(c.vertices[vi].z + c.velocities[vi].z * float(F));
        }
        TriangleHit h;
        // Both ends of the interval count.
        if (!hitTriangleCorners(&p[0][0], o, d, std::nextafter(lo, -INFINITY), std::nextafter(hi, INFINITY), INFINITY, h))
          continue;
        best = hi = h.t;
        hit = LeafHit{f, best, float(h.u), float(h.v)};
      }
    }
    if (sp == 0) break;
    const Entry& top = stack[--sp];
    if (top.start > best) break;
    node = top.node;
    tn = top.start;
    tf = std::min(top.end, best);
  }
  return writeHit(ray, hit, idBits);
}

// ---- the bunch tree ----

namespace {

// The faces of a bunch leaf tested first to last over (lo, hi); the nearest hit lowers hi.
bool testBunchLeaf(const VoxelBunchTree& tree, const SDNode& node, const Vector* verts, const uint32_t* faces,
                   const double o[3], const double d[3], double lo, double& hi, int idBits, int skipId, LeafHit& hit) {
  // The faces of all leaves lie in one list, and the node's link is the position of its first. hi
  // excludes equal distances, so on a tie the earlier face is kept.
  MeshFace* const* list = tree.leafFaces() + node.link();
  const int count = node.faceCount();
  bool any = false;
  for (int i = 0; i < count; ++i) {
    const int f = list[i]->face;
    if ((idBits ^ f) == skipId) continue;
    double t;
    float u, v;
    if (hitFace(verts[faces[3 * f]], verts[faces[3 * f + 1]], verts[faces[3 * f + 2]], o, d, lo, hi, t, u, v)) {
      hi = t;
      hit = LeafHit{f, t, u, v};
      any = true;
    }
  }
  return any;
}

}  // namespace

int intersectBunchVoxelTree(const VoxelBunchTree& tree, const Vector* verts, const uint32_t* faces, RayQuery& ray,
                            int primitiveId) {
  const SDNode* root = tree.root();
  if (!root || !verts || !faces || !tree.leafFaces()) return 0;
  const double o[3] = {ray.origin[0], ray.origin[1], ray.origin[2]};
  const double d[3] = {ray.direction[0], ray.direction[1], ray.direction[2]};
  // Unlike the static walk, this one relies on the caller for the inverse direction, the signs and
  // maxDistance; none of them is computed here.
  double best = std::min(ray.segEnd, ray.maxDistance);
  double tn = ray.segStart, tf = ray.segEnd;
  clipBox(tree.bbox(), o, ray.invDirection, ray.dirSign, tn, tf);
  if (!(tn <= tf * kBoxSlack)) return 0;
  // From here the ray's own segment serves as the walk's current interval. It is changed even when
  // nothing is hit, so a caller that goes on with the same ray must restore it.
  ray.segStart = tn;
  ray.segEnd = tf;

  // A fixed array is enough because descend stacks at most one entry per level and the constant
  // bounds the levels; a deeper tree must raise that constant.
  SDStackEntry stack[VoxelBunchTree::kMaxLevelsBelowRoot + 8];
  const int idBits = voxelHitId(primitiveId, 0);
  int sp = 0;
  LeafHit hit;
  const SDNode* node = root;
  for (;;) {
    while (!node->isLeaf()) {
      const int a = node->axis();
      const double t = (double(node->split()) - o[a]) * ray.invDirection[a];
      node = descend(tree.children(*node), t, ray.dirSign[a], ray.segStart, ray.segEnd, stack, sp);
    }
    if (node->faceCount() > 0) {
      const double lo = std::max(ray.rayStart, ray.segStart * 0.99999 - 1e-5);
      double hi = std::min(best, ray.segEnd * 1.00001 + 1e-5);
      if (testBunchLeaf(tree, *node, verts, faces, o, d, lo, hi, idBits, ray.skipId, hit)) best = hit.distance;
    }
    if (sp == 0) break;
    const SDStackEntry& top = stack[--sp];
    if (top.start > best) break;
    node = top.node;
    ray.segStart = top.start;
    ray.segEnd = top.end;
  }
  return writeHit(ray, hit, idBits);
}

void intersectBunchVoxelBundle(const VoxelBunchTree& tree, const Vector* verts, const uint32_t* faces,
                               const RayBunch& rays, HitBunch& hits, int primitiveId) {
  // Tells about this call alone: a lane that came in with an earlier hit and finds nothing nearer
  // leaves it at 1.
  hits.allMissed = 1;
  const SDNode* root = tree.root();
  if (!root || !verts || !faces || !tree.leafFaces()) return;
  const int count = std::clamp(rays.count, 0, kBunchLanes);
  const int idBits = voxelHitId(primitiveId, 0);

  // Per lane: origin, direction, inverse, signs, entry, best and whether it is finished.
  double o[kBunchLanes][3], d[kBunchLanes][3], inv[kBunchLanes][3], entry[kBunchLanes], best[kBunchLanes],
      exitRoot[kBunchLanes];
  int sign[kBunchLanes][3];
  bool active[kBunchLanes] = {}, finished[kBunchLanes] = {};
  LeafHit found[kBunchLanes];
  for (int r = 0; r < count; ++r) {
    // With a shared origin just the first lane's origin is read.
    const int from = rays.sharedOrigin ? 0 : r;
    o[r][0] = rays.originX[from];
    o[r][1] = rays.originY[from];
    o[r][2] = rays.originZ[from];
    d[r][0] = rays.directionX[r];
    d[r][1] = rays.directionY[r];
    d[r][2] = rays.directionZ[r];
    inv[r][0] = rays.invDirectionX[r];
    inv[r][1] = rays.invDirectionY[r];
    inv[r][2] = rays.invDirectionZ[r];
    sign[r][0] = rays.signX[r];
    sign[r][1] = rays.signY[r];
    sign[r][2] = rays.signZ[r];
    // An earlier hit shortens the lane's segment, so a new one has to be nearer to replace it.
    best[r] = hits.hit[r] ? std::min(rays.segEnd[r], hits.distance[r]) : rays.segEnd[r];
    double tn = rays.segStart[r], tf = best[r];
    clipBox(tree.bbox(), o[r], inv[r], sign[r], tn, tf);
    // A lane that misses the root box stays inactive; its entry and exit are never set, so nothing
    // may read them.
    if (!(tn <= tf * kBoxSlack)) continue;
    active[r] = true;
    entry[r] = tn;
    exitRoot[r] = tf;
  }

  struct Item {
    // Lane numbers are kept in a byte to keep frames small, so kBunchLanes must not exceed 256.
    uint8_t ray;
    double exit;
  };
  struct Frame {
    const SDNode* node;
    int n;
    Item items[kBunchLanes];
  };
  // An item carries just its exit; the entry lives in the shared entry array. After a leaf without
  // a hit, the entry moves up to that leaf's exit, where the lane's next part begins. This works
  // only if each lane meets its leaves front to back.
  auto testLeaf = [&](const SDNode& node, const Item* items, int n) {
    for (int i = 0; i < n; ++i) {
      const int r = items[i].ray;
      if (finished[r]) continue;
      if (node.faceCount() > 0) {
        const double lo = std::max(rays.segStart[r], entry[r] * 0.99999 - 1e-5);
        double hi = std::min(best[r], items[i].exit * 1.00001 + 1e-5);
        if (testBunchLeaf(tree, node, verts, faces, o[r], d[r], lo, hi, idBits, rays.skipId[r], found[r])) {
          best[r] = found[r].distance;
          // Leaves come nearest first, so the first leaf with a hit ends the lane; frames still on
          // the stack pass over it.
          finished[r] = true;
          continue;
        }
      }
      entry[r] = items[i].exit;
    }
  };

  // One group per direction octant: its lanes agree on the near child of every node. The frames
  // of a thread's walks are kept for its next bundle.
  thread_local std::vector<Frame> stack;
  for (int octant = 0; octant < 8; ++octant) {
    Frame first;
    first.node = root;
    first.n = 0;
    for (int r = 0; r < count; ++r) {
      // The signs form a three-bit number: negative x and z give 1 + 4 = 5. Below, (5 >> 2) & 1 =
      // 1 reads the z sign back.
      if (active[r] && (sign[r][0] | (sign[r][1] << 1) | (sign[r][2] << 2)) == octant)
        first.items[first.n++] = Item{uint8_t(r), exitRoot[r]};
    }
    if (first.n == 0) continue;
    stack.clear();
    stack.push_back(first);
    while (!stack.empty()) {
      // Copied before the pop, because the pushes below may move the vector's storage.
      Frame frame = stack.back();
      stack.pop_back();
      if (frame.node->isLeaf()) {
        testLeaf(*frame.node, frame.items, frame.n);
        continue;
      }
      const SDNode& node = *frame.node;
      const int a = node.axis();
      const int s = (octant >> a) & 1;
      const SDNode* kids = tree.children(node);
      Frame nearFrame, farFrame;
      nearFrame.node = &kids[s];
      farFrame.node = &kids[1 - s];
      nearFrame.n = farFrame.n = 0;
      for (int i = 0; i < frame.n; ++i) {
        const int r = frame.items[i].ray;
        if (finished[r]) continue;
        const double ex = frame.items[i].exit;
        const double t = (double(node.split()) - o[r][a]) * inv[r][a];
        // The same choice as in descend, made per lane. A lane that crosses the plane goes to both
        // children: up to t in the near one and to its old exit in the far one.
        if ((t - entry[r]) * (t - ex) <= 0) {
          nearFrame.items[nearFrame.n++] = Item{uint8_t(r), t};
          farFrame.items[farFrame.n++] = Item{uint8_t(r), ex};
        } else if (((((t - entry[r]) < 0) ? 1 : 0) ^ s) == s) {
          nearFrame.items[nearFrame.n++] = Item{uint8_t(r), ex};
        } else {
          farFrame.items[farFrame.n++] = Item{uint8_t(r), ex};
        }
      }
      // The far frame goes in first so that the near one comes out first. Swapped, testLeaf would
      // move the entries past parts not yet walked.
      if (farFrame.n) stack.push_back(farFrame);
      if (nearFrame.n) stack.push_back(nearFrame);
    }
  }

  for (int r = 0; r < count; ++r) {
    // Lanes without a new hit keep the record they came with.
    if (found[r].face < 0) continue;
    hits.hit[r] = 1;
    hits.distance[r] = found[r].distance;
    hits.hitId[r] = idBits ^ found[r].face;
    hits.weight0[r] = 1.0f - found[r].u - found[r].v;
    hits.weight1[r] = found[r].u;
    hits.weight2[r] = found[r].v;
    hits.faceIndex[r] = found[r].face;
    hits.allMissed = 0;
  }
}

int intersectVoxel(MeshVoxel& voxel, int kind, RayQuery& ray, int primitiveId) {
  if (kind != VOXEL_MOTION_TREE && voxel.pointMode) {
    if (!voxel.pointOctree) return 0;
    // Hit ids and skips count disks from the start of this channel, so the octree must have been
    // built from the level that is selected now.
    MeshChannel* disks = voxel.findChannel(MESH_CHANNEL_POINT_LEVEL_BASE + voxel.selectedLevel);
    if (!disks || !disks->data) return 0;
    return intersectPointOctree(*voxel.pointOctree, static_cast<const PtCloudDisk*>(disks->data), voxelVertices(voxel),
                                voxelFaces(voxel), ray, primitiveId);
  }
  VoxelGeometry* holder = holderOf(voxel);
  const int treeKind = voxelTreeKind(voxel, kind);
  // Covers a voxel without a request for this kind as well as one whose build failed: both are
  // plain misses.
  if (!holder || treeKind < 0 || !holder->slot(treeKind).tree) return 0;
  switch (treeKind) {
    case VOXEL_STATIC_TREE:
      return intersectStaticVoxelTree(*holder->staticTree(), voxelVertices(voxel), voxelFaces(voxel), ray,
                                      primitiveId);
    case VOXEL_BUNCH_TREE:
      return intersectBunchVoxelTree(*holder->bunchTree(), voxelVertices(voxel), voxelFaces(voxel), ray, primitiveId);
    case VOXEL_MOTION_TREE: {
      // The frame times come from the request that built the tree, not from the ray.
      const VoxelGeometry::Slot& slot = holder->slot(treeKind);
      return intersectMotionVoxelTree(*holder->motionTree(), slot.timeStart, slot.timeEnd, ray, primitiveId);
    }
    default:
      return 0;
  }
}

// ---- bundles ----

void intersectVoxelBundle(MeshVoxel& voxel, int kind, const RayBunch& rays, HitBunch& hits, int primitiveId) {
  hits.allMissed = 1;
  VoxelGeometry* holder = holderOf(voxel);
  const int treeKind = voxelTreeKind(voxel, kind);
  if (!holder || treeKind < 0 || !holder->slot(treeKind).tree) return;
  const Vector* verts = voxelVertices(voxel);
  const uint32_t* faces = voxelFaces(voxel);
  if (treeKind == VOXEL_BUNCH_TREE) {
    intersectBunchVoxelBundle(*holder->bunchTree(), verts, faces, rays, hits, primitiveId);
    return;
  }
  // A motion-blur tree has no static walk: its bundles hit nothing.
  if (treeKind != VOXEL_STATIC_TREE) return;
  const int count = std::clamp(rays.count, 0, kBunchLanes);
  for (int r = 0; r < count; ++r) {
    const int from = rays.sharedOrigin ? 0 : r;
    // Only the fields that intersectStaticVoxelTree reads are filled; it works out the inverse
    // direction and signs itself.
    RayQuery ray;
    ray.origin[0] = rays.originX[from];
    ray.origin[1] = rays.originY[from];
    ray.origin[2] = rays.originZ[from];
    ray.direction[0] = rays.directionX[r];
    ray.direction[1] = rays.directionY[r];
    ray.direction[2] = rays.directionZ[r];
    ray.segStart = ray.rayStart = rays.segStart[r];
    // As in the bundle walk, an earlier hit limits the segment, so whatever is found here is
    // nearer and may overwrite the lane.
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
