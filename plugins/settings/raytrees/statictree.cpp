/*
 * Finds the nearest triangle hit of a ray by walking an axis-split tree from front to back.
 * traceStaticTree clips the ray to the tree's bounds, picks a stack and hands over to traverse,
 * which descends into near children and stacks the far ones. A hit shortens ray.hit.distance, and
 * that shared field both limits later triangle tests and ends the search early.
 */
#include "plugins/settings/raytrees/statictree.h"

#include <vector>

namespace NUtils {

namespace {

// Clips [start, end] to a box; a NaN bound (origin on a face, direction 0) leaves it unchanged.
inline void clipToBox(const RayQuery& ray, const float* box, double& start, double& end) {
  for (int a = 0; a < 3; ++a) {
    // dirSign must be 0 or 1: 1 means the ray enters through the upper face, and traverse also
    // uses it as a child index.
    const double nearB = ray.dirSign[a] ? box[a + 3] : box[a];
    const double farB = ray.dirSign[a] ? box[a] : box[a + 3];
    const double t0 = (nearB - ray.origin[a]) * ray.invDirection[a];
    const double t1 = (farB - ray.origin[a]) * ray.invDirection[a];
    if (t0 > start) start = t0;
    if (t1 < end) end = t1;
  }
}

int traverse(const StaticTriangleTree& tree, RayQuery& ray, SDStackEntry* stack) {
  double start = ray.segStart, end = ray.segEnd;
  const SDNode* node = tree.root();
  int found = 0;
  int sp = 0;
  for (;;) {
    while (!node->isLeaf()) {
      const int a = node->axis();
      const double t = (double(node->split()) - ray.origin[a]) * ray.invDirection[a];
      const SDNode* kids = tree.children(*node);
      const SDNode* nearChild = kids + ray.dirSign[a];
      const SDNode* farChild = kids + (1 - ray.dirSign[a]);
      // Positive when the split lies outside [start, end], so one child is enough. A NaN t fails
      // the test and both children are visited.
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
      // The slack keeps rounding from losing a triangle at a cell border: a border at 10 is
      // searched from 9.99989 or up to 10.00011. The negated comparisons also replace a NaN limit
      // with the ray's own.
      double s = start * 0.99999 - 1e-5;
      if (!(s > ray.rayStart)) s = ray.rayStart;
      double e = end * 1.00001 + 1e-5;
      if (!(e < ray.hit.distance)) e = ray.hit.distance;
      SimpleStaticTriangle* const* faces = tree.leafFaces(*node);
      for (int i = k - 1; i >= 0; --i) {
        if (intersectStaticTriangle(faces[i], ray, s, e)) {
          found = 1;
          e = ray.hit.distance;
        }
      }
    }
    // Pop the next pending far child; a hit nearer than its start ends the search.
    for (;;) {
      if (sp == 0) return found;
      const SDStackEntry& top = stack[--sp];
      // Entries deeper in the stack start no nearer than this one, so they can be dropped too.
      if (ray.hit.distance < top.start) return found;
      node = top.node;
      start = top.start;
      end = top.end < ray.hit.distance ? top.end : ray.hit.distance;
      break;
    }
  }
}

}  // namespace

int traceStaticTree(const StaticTriangleTree& tree, RayQuery& ray) {
  if (!tree.root()) return 0;
  ray.segStart = ray.rayStart;
  ray.segEnd = ray.maxDistance < ray.hit.distance ? ray.maxDistance : ray.hit.distance;
  clipToBox(ray, tree.bounds(), ray.segStart, ray.segEnd);
  // The small relative tolerance keeps rays through a flat box, where both ends coincide up to
  // rounding.
  if (ray.segEnd * 1.0000009536743164 < ray.segStart) return 0;
  int found;
  if (SDStackEntry* stack = tree.stack(ray.threadIndex)) {
    found = traverse(tree, ray, stack);
  } else {
    std::vector<SDStackEntry> local(size_t(tree.maxDepth) + 2);
    found = traverse(tree, ray, local.data());
  }
  // The slack at the leaves can accept a hit just past maxDistance, which is refused here.
  if (ray.hit.distance > ray.maxDistance) return 0;
  return found;
}

}  // namespace NUtils
