/*
 * Builds, counts the uses of, and traces the object-space face trees behind a mesh. buildTree and
 * releaseTree work as a pair under treeLock: the first use builds the tree, the last release frees
 * it, and intersect finds hits only in between. A still mesh goes through intersectMeshTree; a
 * moving one fills a tree of triangles with a start and an end position, or passes all calls on to
 * its start mesh when isStatic() holds. Face and tag travel together in one hit id, which also
 * serves to pass over the face a ray leaves.
 */
#include "plugins/geometry/meshbase/meshtrees.h"

#include <algorithm>
#include <cmath>
#include <vector>

using namespace NUtils;

namespace {

// Lower limit for the cross product length, which is twice the face's area; thinner faces stay out
// of the trees.
constexpr float kMinFaceNormal = 1e-12f;

// Length of the edge cross product of a triangle, in double.
double crossLength(const Vector& a, const Vector& b, const Vector& c) {
  const double e1[3] = {double(b.x) - a.x, double(b.y) - a.y, double(b.z) - a.z};
  const double e2[3] = {double(c.x) - a.x, double(c.y) - a.y, double(c.z) - a.z};
  const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
  return std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
}

// A zero component would give an infinite inverse, and infinity times a zero distance is NaN. The
// clamp keeps the slab and split products finite.
double clampInverse(float d) {
  const double inv = 1.0 / double(d);
  return std::min(std::max(inv, -1e18), 1e18);
}

}  // namespace

// Returns 1 and writes ray.hit only when a face is hit; on a miss the record stays as it was.
// Distances are in multiples of ray.direction, which need not have unit length.
int intersectMeshTree(const MeshInfoTree& tree, const DefMeshInfo& mesh, RayQuery& ray, int tag) {
  const SDNode* root = tree.root();
  if (!root) return 0;
  const double o[3] = {ray.origin[0], ray.origin[1], ray.origin[2]};
  const double d[3] = {ray.direction[0], ray.direction[1], ray.direction[2]};
  double inv[3];
  int sign[3];
  for (int k = 0; k < 3; ++k) {
    inv[k] = clampInverse(ray.direction[k]);
    // signbit also sees -0.0, whose inverse is clamped to -1e18, so the order of near and far
    // always agrees with the sign of inv.
    sign[k] = std::signbit(ray.direction[k]) ? 1 : 0;
  }
  const double nearLimit = ray.segStart;
  double best = std::min(ray.segEnd, double(1e30f));
  double tn = nearLimit, tf = best;
  const float* b = tree.bounds();
  for (int k = 0; k < 3; ++k) {
    const double enter = (double(b[sign[k] ? k + 3 : k]) - o[k]) * inv[k];
    const double exit = (double(b[sign[k] ? k : k + 3]) - o[k]) * inv[k];
    tn = std::max(tn, enter);
    tf = std::min(tf, exit);
  }
  // The slack of about one part in a million keeps rounding from rejecting a ray that just touches
  // a flat box.
  if (tf * 1.0000009536743164 < tn) return 0;

  // A path pushes at most one entry per interior node.
  SDStackEntry inlineStack[160];
  std::vector<SDStackEntry> heapStack;
  SDStackEntry* stack = inlineStack;
  // With maxLevels at 60 and no deeper maxDepth the bound is 68, so the inline array serves; the
  // vector takes over above 160.
  const int depthBound = std::max(tree.maxDepth, tree.maxLevels) + 8;
  if (depthBound > 160) {
    heapStack.resize(size_t(depthBound));
    stack = heapStack.data();
  }
  int sp = 0;
  // The id is the shifted tag xor the face: tag 3 and face 5 give 196608 ^ 5 = 196613. A second
  // xor with the same tag gives the face back.
  const int tagBits = int(unsigned(tag) << 16);
  int hitFace = -1;
  float hw[3] = {0, 0, 0};
  const SDNode* node = root;
  const Vector* verts = const_cast<DefMeshInfo&>(mesh).getVertices();
  const int* faces = const_cast<DefMeshInfo&>(mesh).getFaces();
  for (;;) {
    while (!node->isLeaf()) {
      const int a = node->axis();
      const double t = (double(node->split()) - o[a]) * inv[a];
      const SDNode* kids = tree.children(*node);
      // A positive product puts the split outside tn..tf, so one child is enough. With a positive
      // direction and the range 2..5, a split at 1 leads to kids[1] and one at 7 to kids[0]; a
      // split at 3 visits kids[0] over 2..3 and stacks kids[1] with 3..5.
      if ((t - tf) * (t - tn) > 0) {
        node = &kids[sign[a] ^ (t < tn ? 1 : 0)];
      } else {
        stack[sp++] = SDStackEntry{&kids[1 - sign[a]], t, tf};
        tf = t;
        node = &kids[sign[a]];
      }
    }
    const int count = node->faceCount();
    if (count > 0) {
      // The leaf's range is widened a little so that a hit on a split plane is not lost to
      // rounding in both neighbours, but never beyond the segment or the best hit.
      const double nearP = std::max(nearLimit, tn * 0.99999 - 1e-5);
      double farP = std::min(best, tf * 1.00001 + 1e-5);
      MeshInfoFace* const* list = tree.leafFaces(*node);
      for (int i = count - 1; i >= 0; --i) {
        const int f = list[i]->face;
        if ((tagBits ^ f) == ray.skipId) continue;
        const Vector& p0 = verts[faces[3 * f]];
        const Vector& p1 = verts[faces[3 * f + 1]];
        const Vector& p2 = verts[faces[3 * f + 2]];
        const double e1[3] = {double(p1.x) - p0.x, double(p1.y) - p0.y, double(p1.z) - p0.z};
        const double e2[3] = {double(p2.x) - p0.x, double(p2.y) - p0.y, double(p2.z) - p0.z};
        const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                             e1[0] * e2[1] - e1[1] * e2[0]};
        const double det = d[0] * n[0] + d[1] * n[1] + d[2] * n[2];
        const double w[3] = {p0.x - o[0], p0.y - o[1], p0.z - o[2]};
        const double t = n[0] * w[0] + n[1] * w[1] + n[2] * w[2];
        // Tests nearP < t / det < farP without dividing, for either sign of det: t = -6, det = -2
        // and the range 1..5 give -4 * 4 < 0, a hit at 3. A ray parallel to the face has det = 0,
        // so the product is a square and the face is skipped before the divisions below.
        if ((t - nearP * det) * (t - farP * det) >= 0) continue;
        const double q[3] = {w[1] * d[2] - w[2] * d[1], w[2] * d[0] - w[0] * d[2], w[0] * d[1] - w[1] * d[0]};
        const double u = (e2[0] * q[0] + e2[1] * q[1] + e2[2] * q[2]) / det;
        // True for u outside 0..1; the negated form also rejects NaN. The test on v does the same
        // for 0..1 - u.
        if (!(u * u <= u)) continue;
        const double v = -(e1[0] * q[0] + e1[1] * q[1] + e1[2] * q[2]) / det;
        if (!((v - 1 + u) * v <= 0)) continue;
        best = t / det;
        farP = best;
        hitFace = f;
        hw[0] = float(1 - u - v);
        hw[1] = float(u);
        hw[2] = float(v);
      }
    }
    bool more = false;
    while (sp > 0) {
      const SDStackEntry& e = stack[--sp];
      // Entries lower in the stack start no nearer than the top one, so once the top lies beyond
      // the best hit the whole stack can be dropped.
      if (e.start > best) {
        sp = 0;
        break;
      }
      node = e.node;
      tn = e.start;
      tf = std::min(e.end, best);
      more = true;
      break;
    }
    if (!more) break;
  }
  if (hitFace < 0) return 0;
  ray.hit.distance = best;
  for (int k = 0; k < 3; ++k) ray.hit.weights[k] = hw[k];
  ray.hit.hitId = tagBits ^ hitFace;
  ray.hit.faceIndex = hitFace;
  return 1;
}

// Each call counts as a use and needs its own releaseTree, even when the tree exists already. Only
// the call that builds returns the bytes; the others return 0. The lock is held during the build,
// so a second caller returns to a finished tree. A non-null threadManager must point to a
// TreeJobRunner.
int DefMeshInfo::buildTree(void* threadManager) {
  std::lock_guard<std::mutex> guard(treeLock);
  ++treeUses;
  if (tree) return 0;
  tree = std::make_unique<MeshInfoTree>();
  tree->faceContext = this;
  for (int f = 0; f < numFaces; ++f) {
    if (!faceValid(f)) continue;
    const double len = crossLength(vertex(f, 0), vertex(f, 1), vertex(f, 2));
    // NaN compares false with the limit and would slip through, hence the separate isfinite test.
    if (!std::isfinite(len) || len < double(kMinFaceNormal)) continue;
    tree->faces.append()->face = f;
  }
  auto* runner = static_cast<TreeJobRunner*>(threadManager);
  tree->faceLevelCoef = 2.0f;
  tree->minLeafSize = 0.0f;
  tree->maxLevels = 60;
  tree->multiThreaded = runner ? 1 : 0;
  tree->build(nullptr, runner, 1);
  return int(tree->getMemUsage());
}

int DefMeshInfo::releaseTree() {
  std::lock_guard<std::mutex> guard(treeLock);
  const int before = treeUses;
  if (treeUses > 0) --treeUses;
  // Judged by the count before the decrement: 2 leaves the tree to the other user, 1 frees it.
  if (before >= 2 || !tree) return 0;
  const int bytes = int(tree->getMemUsage());
  tree.reset();
  return bytes;
}

// Takes no lock, so the caller must hold a use from buildTree for as long as it traces.
int DefMeshInfo::intersect(void* ray, int tag) {
  if (!ray || !tree) return 0;
  return intersectMeshTree(*tree, *this, *static_cast<RayQuery*>(ray), tag);
}

DefMovingMeshInfo::~DefMovingMeshInfo() {
  // Gives back the uses this object still holds on the start mesh's tree; otherwise that mesh's
  // count would never fall to zero.
  for (; startTreeUses > 0; --startTreeUses) {
    if (start) start->releaseTree();
  }
}

int DefMovingMeshInfo::buildTree(void* threadManager) {
  if (isStatic()) {
    if (!start) return 0;
    {
      // The lock covers only this object's own count and is let go before the start mesh takes its
      // lock.
      std::lock_guard<std::mutex> guard(treeLock);
      ++startTreeUses;
    }
    return start->buildTree(threadManager);
  }
  std::lock_guard<std::mutex> guard(treeLock);
  ++treeUses;
  if (motionTree) return 0;
  motionTree = std::make_unique<MeshInfoTree_mb>();
  const int n = start->getNumFaces();
  const Vector* sv = start->getVertices();
  const Vector* ev = motionEnd->getVertices();
  const int* faces = start->getFaces();
  const int nv = start->getNumVertices();
  for (int f = 0; f < n; ++f) {
    const int i0 = faces[3 * f], i1 = faces[3 * f + 1], i2 = faces[3 * f + 2];
    // Indices are checked against the start mesh alone, so motionEnd must have the same vertex
    // layout.
    if (i0 < 0 || i1 < 0 || i2 < 0 || i0 >= nv || i1 >= nv || i2 >= nv) continue;
    const float a = float(crossLength(sv[i0], sv[i1], sv[i2]));
    const float b = float(crossLength(ev[i0], ev[i1], ev[i2]));
    if (!std::isfinite(a) || !std::isfinite(b)) continue;
    // A face is dropped only when it is degenerate at both ends; one that opens from a point, with
    // a = 0 and b = 0.5, stays.
    if (a < kMinFaceNormal && b < kMinFaceNormal) continue;
    SimpleMovingTriangle* t = motionTree->triangles.append();
    t->owner = this;
    t->id = f;
    t->needsPreparation = 0;
    for (int c = 0; c < 3; ++c) {
      const Vector& s = sv[faces[3 * f + c]];
      const Vector& e = ev[faces[3 * f + c]];
      t->start[3 * c] = s.x;
      t->start[3 * c + 1] = s.y;
      t->start[3 * c + 2] = s.z;
      t->end[3 * c] = e.x;
      t->end[3 * c + 1] = e.y;
      t->end[3 * c + 2] = e.z;
    }
    t->t0 = 0.0f;
    t->t1 = 1.0f;
  }
  auto* runner = static_cast<TreeJobRunner*>(threadManager);
  motionTree->maxLevels = 60;
  motionTree->faceLevelCoef = 2.0f;
  motionTree->minLeafSize = 0.0f;
  motionTree->multiThreaded = runner ? 1 : 0;
  motionTree->build(nullptr, runner);
  // releaseTree repeats this sum; change both together so that the reported sizes match.
  return int(sizeof(MeshInfoTree_mb)) + 36 * motionTree->triangles.count() + 20 * motionTree->nodeCount() +
         8 * motionTree->leafEntryCount();
}

int DefMovingMeshInfo::releaseTree() {
  if (isStatic()) {
    {
      std::lock_guard<std::mutex> guard(treeLock);
      // Without a use of its own this object must not release, or it would take away one held by
      // another user of the start mesh.
      if (startTreeUses == 0) return 0;
      --startTreeUses;
    }
    return start ? start->releaseTree() : 0;
  }
  std::lock_guard<std::mutex> guard(treeLock);
  const int before = treeUses;
  if (treeUses > 0) --treeUses;
  if (before >= 2 || !motionTree) return 0;
  const int bytes = int(sizeof(MeshInfoTree_mb)) + 36 * motionTree->triangles.count() +
                    20 * motionTree->nodeCount() + 8 * motionTree->leafEntryCount();
  motionTree.reset();
  return bytes;
}

int DefMovingMeshInfo::intersect(void* r, int tag, float timeFraction) {
  if (!r) return 0;
  if (isStatic()) return start ? start->intersect(r, tag) : 0;
  if (!motionTree || !motionTree->hasRoot()) return 0;
  RayQuery& ray = *static_cast<RayQuery*>(r);
  // Positive only outside 0..1: 1.5 gives 0.75 and is refused, while both ends pass.
  if (timeFraction * (timeFraction - 1.0f) > 0.0f) return 0;
  // The motion tree reads the segment from rayStart, maxDistance and the hit distance, and
  // compares face indices with the skip id.
  RayQuery local = ray;
  local.time = timeFraction;
  local.rayStart = ray.segStart;
  local.maxDistance = ray.segEnd;
  local.hit.distance = ray.segEnd;
  local.hit.primitive = nullptr;
  const int tagBits = int(unsigned(tag) << 16);
  // Takes the tag out of the skip id: 196613 with tag 3 becomes face 5.
  local.skipId = ray.skipId ^ tagBits;
  for (int k = 0; k < 3; ++k) {
    local.invDirection[k] = clampInverse(ray.direction[k]);
    local.dirSign[k] = std::signbit(ray.direction[k]) ? 1 : 0;
  }
  if (!motionTree->trace(local)) return 0;
  // The cast holds because buildTree puts nothing but SimpleMovingTriangle into this tree; its id
  // is the face index.
  const auto* t = static_cast<const SimpleMovingTriangle*>(local.hit.primitive);
  ray.hit.distance = local.hit.distance;
  for (int k = 0; k < 3; ++k) ray.hit.weights[k] = local.hit.weights[k];
  ray.hit.faceIndex = t->id;
  ray.hit.hitId = tagBits ^ t->id;
  return 1;
}
