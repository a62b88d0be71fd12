/*
 * Finds the nearest triangle along a ray by walking the tree front to back. traceStaticTree cuts
 * the ray to the tree's box, traverse descends into the near child and parks the far one on a
 * stack, and non-empty leaves go to a two-wide or four-wide face test. ray.hit ties these
 * together: its distance must hold the current limit on entry, and each accepted face lowers it,
 * which shortens later leaf tests and can end the walk early. Rays traced at the same time need
 * separate stacks, chosen by ray.threadIndex.
 */
#include "raytrees/statictree.h"

#include <vector>

namespace NUtils {

namespace {

// Clips [start, end] to a box; a NaN bound (origin on a face, direction 0) leaves it unchanged.
inline void clipToBox(const RayQuery& ray, const float* box, double& start, double& end) {
  for (int a = 0; a < 3; ++a) {
    // A set sign means the ray meets the upper plane first: for a box from 0 to 1, origin 5 and
    // direction -1, near is 1 and far is 0, giving t0 = 4 and t1 = 5.
    const double nearB = ray.dirSign[a] ? box[a + 3] : box[a];
    const double farB = ray.dirSign[a] ? box[a] : box[a + 3];
    const double t0 = (nearB - ray.origin[a]) * ray.invDirection[a];
    const double t1 = (farB - ray.origin[a]) * ray.invDirection[a];
    if (t0 > start) start = t0;
    if (t1 < end) end = t1;
  }
}

// Two lanes of doubles; every lane runs the same IEEE operations as the one-face test.
typedef double Double2 __attribute__((vector_size(16)));

// Tests the faces of a leaf from the last to the first, two at a time: every accepted face becomes
// the hit and shortens the interval, so a later face must be strictly nearer.
inline int testLeaf(SimpleStaticTriangle* const* faces, int k, RayQuery& ray, double s, double e) {
  const Double2 dx = {ray.direction[0], ray.direction[0]};
  const Double2 dy = {ray.direction[1], ray.direction[1]};
  const Double2 dz = {ray.direction[2], ray.direction[2]};
  const Double2 ox = {ray.origin[0], ray.origin[0]};
  const Double2 oy = {ray.origin[1], ray.origin[1]};
  const Double2 oz = {ray.origin[2], ray.origin[2]};
  const int cull = ray.cullFlags & 3;
  int found = 0;
  for (int i = k - 1; i >= 0; i -= 2) {
    SimpleStaticTriangle* ta = faces[i];
    // A leftover single face fills both lanes to keep the second pointer valid; the i > 0 and i -
    // lane checks ignore the copy.
    SimpleStaticTriangle* tb = faces[i > 0 ? i - 1 : i];
    const float* a = ta->p;
    const float* b = tb->p;
    const Double2 p0x = {a[0], b[0]}, p0y = {a[1], b[1]}, p0z = {a[2], b[2]};
    const Double2 e1x = Double2{a[3], b[3]} - p0x, e1y = Double2{a[4], b[4]} - p0y, e1z = Double2{a[5], b[5]} - p0z;
    const Double2 e2x = Double2{a[6], b[6]} - p0x, e2y = Double2{a[7], b[7]} - p0y, e2z = Double2{a[8], b[8]} - p0z;
    const Double2 nx = e1y * e2z - e1z * e2y, ny = e1z * e2x - e1x * e2z, nz = e1x * e2y - e1y * e2x;
    const Double2 g = dx * nx + dy * ny + dz * nz;
    const Double2 wx = p0x - ox, wy = p0y - oy, wz = p0z - oz;
    const Double2 h = nx * wx + ny * wy + nz * wz;
    const Double2 vs = {s, s}, ve = {e, e};
    // The plane is met at h / g. The product is negative when that value is strictly between s and
    // e, for either sign of g and without dividing: h = -1, g = -1, s = 0, e = 10 gives -1 * 9. A
    // ray parallel to the face has g = 0 and product h * h, so it is rejected.
    const auto inSegment = (h - vs * g) * (h - ve * g) < 0;
    if (!(inSegment[0] || (i > 0 && inSegment[1]))) continue;
    const Double2 qx = wy * dz - wz * dy, qy = wz * dx - wx * dz, qz = wx * dy - wy * dx;
    const Double2 v = (e2x * qx + e2y * qy + e2z * qz) / g;
    const Double2 u = -(e1x * qx + e1y * qy + e1z * qz) / g;
    for (int lane = 0; lane < 2 && i - lane >= 0; ++lane) {
      const double gl = g[lane], hl = h[lane], vl = v[lane], ul = u[lane];
      if (cull == 1 && gl >= 0) continue;
      if (cull == 2 && gl <= 0) continue;
      // The interval end may have moved with the other lane's hit.
      if ((hl - s * gl) * (hl - e * gl) >= 0) continue;
      // True for v below 0 or above 1; 0.5 < 0.25 is false, so v = 0.5 stays. With v in range, the
      // product below is positive for u below 0 or above 1 - v, while a point on an edge gives 0
      // and counts as a hit.
      if (vl < vl * vl) continue;
      SimpleStaticTriangle* t = lane == 0 ? ta : tb;
      if ((ul - 1 + vl) * ul > 0 || t->id == ray.skipId) continue;
      e = hl / gl;
      ray.hit.distance = e;
      ray.hit.primitive = t;
      ray.hit.hitId = t->id;
      ray.hit.weights[0] = float(1 - vl - ul);
      ray.hit.weights[1] = float(vl);
      ray.hit.weights[2] = float(ul);
      found = 1;
    }
  }
  return found;
}

// The same tests four faces at a time, for processors with AVX2 (no fused multiply-add: every
// lane still runs the one-face test's IEEE operations).
typedef double Double4 __attribute__((vector_size(32)));

// Compiled for AVX2 on its own, so it may run only where the processor has it; wideTests guards
// that. The rules and the face order must match testLeaf, or the two paths could settle ties
// differently.
__attribute__((target("avx2"))) int testLeafWide(SimpleStaticTriangle* const* faces, int k, RayQuery& ray,
                                                  double s, double e) {
  const double rdx = ray.direction[0], rdy = ray.direction[1], rdz = ray.direction[2];
  const Double4 dx = {rdx, rdx, rdx, rdx}, dy = {rdy, rdy, rdy, rdy}, dz = {rdz, rdz, rdz, rdz};
  const double rox = ray.origin[0], roy = ray.origin[1], roz = ray.origin[2];
  const Double4 ox = {rox, rox, rox, rox}, oy = {roy, roy, roy, roy}, oz = {roz, roz, roz, roz};
  const int cull = ray.cullFlags & 3;
  int found = 0;
  for (int i = k - 1; i >= 0; i -= 4) {
    // With k = 6 the first round takes faces 5 to 2 and the second faces 1 and 0; the spare lanes
    // then repeat face 1 and are skipped.
    const int lanes = i >= 3 ? 4 : i + 1;
    SimpleStaticTriangle* t[4];
    for (int l = 0; l < 4; ++l) t[l] = faces[l < lanes ? i - l : i];
    const float* a = t[0]->p;
    const float* b = t[1]->p;
    const float* c = t[2]->p;
    const float* d = t[3]->p;
    const Double4 p0x = {a[0], b[0], c[0], d[0]}, p0y = {a[1], b[1], c[1], d[1]}, p0z = {a[2], b[2], c[2], d[2]};
    const Double4 e1x = Double4{a[3], b[3], c[3], d[3]} - p0x;
    const Double4 e1y = Double4{a[4], b[4], c[4], d[4]} - p0y;
    const Double4 e1z = Double4{a[5], b[5], c[5], d[5]} - p0z;
    const Double4 e2x = Double4{a[6], b[6], c[6], d[6]} - p0x;
    const Double4 e2y = Double4{a[7], b[7], c[7], d[7]} - p0y;
    const Double4 e2z = Double4{a[8], b[8], c[8], d[8]} - p0z;
    const Double4 nx = e1y * e2z - e1z * e2y, ny = e1z * e2x - e1x * e2z, nz = e1x * e2y - e1y * e2x;
    const Double4 g = dx * nx + dy * ny + dz * nz;
    const Double4 wx = p0x - ox, wy = p0y - oy, wz = p0z - oz;
    const Double4 h = nx * wx + ny * wy + nz * wz;
    const Double4 vs = {s, s, s, s}, ve = {e, e, e, e};
    const auto inSegment = (h - vs * g) * (h - ve * g) < 0;
    bool any = false;
    for (int l = 0; l < lanes; ++l) any |= inSegment[l] != 0;
    if (!any) continue;
    const Double4 qx = wy * dz - wz * dy, qy = wz * dx - wx * dz, qz = wx * dy - wy * dx;
    const Double4 v = (e2x * qx + e2y * qy + e2z * qz) / g;
    const Double4 u = -(e1x * qx + e1y * qy + e1z * qz) / g;
    for (int l = 0; l < lanes; ++l) {
      const double gl = g[l], hl = h[l], vl = v[l], ul = u[l];
      if (cull == 1 && gl >= 0) continue;
      if (cull == 2 && gl <= 0) continue;
      if ((hl - s * gl) * (hl - e * gl) >= 0) continue;
      if (vl < vl * vl) continue;
      if ((ul - 1 + vl) * ul > 0 || t[l]->id == ray.skipId) continue;
      e = hl / gl;
      ray.hit.distance = e;
      ray.hit.primitive = t[l];
      ray.hit.hitId = t[l]->id;
      ray.hit.weights[0] = float(1 - vl - ul);
      ray.hit.weights[1] = float(vl);
      ray.hit.weights[2] = float(ul);
      found = 1;
    }
  }
  return found;
}

bool wideTests = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}();

int traverse(const StaticTriangleTree& tree, RayQuery& ray, SDStackEntry* stack) {
  double start = ray.segStart, end = ray.segEnd;
  const SDNode* node = tree.root();
  const auto nodeAt = tree.nodeLookup();
  const auto leafAt = tree.leafLookup();
  int found = 0;
  int sp = 0;
  for (;;) {
    while (!node->isLeaf()) {
      const int a = node->axis();
      const double t = (double(node->split()) - ray.origin[a]) * ray.invDirection[a];
      const SDNode* kids = nodeAt(node->link());
      const SDNode* nearChild = kids + ray.dirSign[a];
      const SDNode* farChild = kids + (1 - ray.dirSign[a]);
      // Positive when t lies outside [start, end]: with 0 to 10, t = 12 keeps the near child and t
      // = -3 the far one, while t = 4 visits both. A NaN t, from a ray lying in the split plane,
      // fails the comparison and visits both as well.
      if ((t - end) * (t - start) > 0) {
        node = t < start ? farChild : nearChild;
      } else {
        stack[sp++] = SDStackEntry{farChild, t, end};
        end = t;
        node = nearChild;
      }
    }
    const int k = node->faceCount();
    if (k > 0) {
      // Widened so that a hit on a cell border is not lost to rounding; the absolute part matters
      // near distance 0. The negated tests below also catch a NaN start or end, left by a ray
      // lying in a split plane, and fall back to the ray's own limits.
      double s = start * 0.99999 - 1e-5;
      if (!(s > ray.rayStart)) s = ray.rayStart;
      double e = end * 1.00001 + 1e-5;
      if (!(e < ray.hit.distance)) e = ray.hit.distance;
      // Start every face's load at once; the tests then wait on them together.
      SimpleStaticTriangle* const* faces = leafAt(node->link());
      for (int i = 0; i < k; ++i) __builtin_prefetch(faces[i]->p);
      found |= wideTests ? testLeafWide(faces, k, ray, s, e) : testLeaf(faces, k, ray, s, e);
    }
    // Pop the next pending far child; a hit nearer than its start ends the search.
    for (;;) {
      if (sp == 0) return found;
      const SDStackEntry& top = stack[--sp];
      if (ray.hit.distance < top.start) return found;
      node = top.node;
      start = top.start;
      end = top.end < ray.hit.distance ? top.end : ray.hit.distance;
      break;
    }
  }
}

}  // namespace

bool useWideLeafTests(bool wide) {
  const bool was = wideTests;
  wideTests = wide && __builtin_cpu_supports("avx2");
  return was;
}

int traceStaticTree(const StaticTriangleTree& tree, RayQuery& ray) {
  if (!tree.root()) return 0;
  ray.segStart = ray.rayStart;
  ray.segEnd = ray.maxDistance < ray.hit.distance ? ray.maxDistance : ray.hit.distance;
  clipToBox(ray, tree.bounds(), ray.segStart, ray.segEnd);
  // The slack of 2^-20 keeps rays whose clipped start exceeds the end only by rounding, as can
  // happen on a thin box.
  if (ray.segEnd * 1.0000009536743164 < ray.segStart) return 0;
  int found;
  if (SDStackEntry* stack = tree.stack(ray.threadIndex)) {
    found = traverse(tree, ray, stack);
  } else {
    // An inner level pushes at most one far child, so the depth bounds the stack; this path
    // allocates for each ray.
    std::vector<SDStackEntry> local(size_t(tree.maxDepth) + 2);
    found = traverse(tree, ray, local.data());
  }
  // Leaf intervals are widened and capped by hit.distance, which may start above maxDistance, so a
  // face slightly too far can be accepted and is turned down here.
  if (ray.hit.distance > ray.maxDistance) return 0;
  return found;
}

}  // namespace NUtils
