/*
 * Supplies the motion boxes from which the tree template builds, and walks the finished tree for a
 * ray's nearest hit. A box is stored relative to a velocity, so geometry that moves together stays
 * tightly bounded, and changing the velocity widens the box. Building reads whole vertices while
 * tracing reads edge form, so build converts the triangles back before it starts and forward again
 * once the tree stands.
 */
#include "raytrees/mbtree.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "raytrees/mbtree_impl.h"

namespace NUtils {

namespace {

// Positions of the triangle's vertices at time t (clamped to its time range).
void verticesAt(const SimpleMovingTriangle& tri, float t, float out[9]) {
  const float span = tri.t1 - tri.t0;
  // A triangle with an empty or reversed time range stays at its start position, which avoids a
  // division by zero.
  const float f = span > 0 ? (t - tri.t0) / span : 0.0f;
  for (int k = 0; k < 9; ++k) out[k] = tri.start[k] + (tri.end[k] - tri.start[k]) * f;
}

// The box, relative to velocity v, of the triangle over [a, b]: the six vertex positions at a
// and b reduced by v times their time.
void triangleBox(const SimpleMovingTriangle& tri, const float v[3], float a, float b, float box[6]) {
  for (int k = 0; k < 3; ++k) {
    box[k] = 1e20f;
    box[k + 3] = -1e20f;
  }
  // Vertices move linearly, so their positions relative to v are linear in time too and reach
  // their extremes at a or b.
  for (float t : {a, b}) {
    float p[9];
    verticesAt(tri, t, p);
    for (int i = 0; i < 3; ++i) {
      for (int k = 0; k < 3; ++k) {
        const float x = p[3 * i + k] - v[k] * t;
        box[k] = std::min(box[k], x);
        box[k + 3] = std::max(box[k + 3], x);
      }
    }
  }
}

}  // namespace

void reexpressMotionBox(const MotionBox& in, MotionBox& out, const float w[3]) {
  MotionBox r;
  for (int k = 0; k < 3; ++k) {
    // With velocity 4, w 1 and times 0 to 0.5, d is 3 and the offsets are 0 and 1.5: the upper
    // bound grows by 1.5 and the lower one stays. The result is gathered in r, so in and out may
    // be the same object.
    const float d = in.velocity[k] - w[k];
    const float a = in.times[0] * d, b = in.times[1] * d;
    r.velocity[k] = w[k];
    r.box[k] = in.box[k] + std::min(a, b);
    r.box[k + 3] = in.box[k + 3] + std::max(a, b);
  }
  r.times[0] = in.times[0];
  r.times[1] = in.times[1];
  out = r;
}

void growMotionBox(MotionBox& box, const MotionBox& other) {
  for (int k = 0; k < 3; ++k) {
    box.box[k] = std::min(box.box[k], other.box[k]);
    box.box[k + 3] = std::max(box.box[k + 3], other.box[k + 3]);
  }
  box.times[0] = std::min(box.times[0], other.times[0]);
  box.times[1] = std::max(box.times[1], other.times[1]);
}

void MovingTriangleFaces::faceBox(const SimpleMovingTriangle& t, const void*, MotionBox& box) {
  const float span = t.t1 - t.t0;
  for (int k = 0; k < 3; ++k) {
    // The velocity is the mean of the three vertices' velocities. If each vertex moves 2 along x
    // in a span of 0.5, the sum is 6 and the velocity 6 / 1.5 = 4.
    const float sum = (t.end[k] - t.start[k]) + (t.end[3 + k] - t.start[3 + k]) + (t.end[6 + k] - t.start[6 + k]);
    box.velocity[k] = span > 0 ? sum / (span * 3.0f) : 0.0f;
  }
  const float a = std::max(0.0f, t.t0), b = std::min(1.0f, t.t1);
  triangleBox(t, box.velocity, a, b, box.box);
  box.times[0] = a;
  box.times[1] = b;
}

void MovingTriangleFaces::partBox(const SimpleMovingTriangle& t, const void*, const float velocity[3], float t0,
                                  float t1, float box[6]) {
  triangleBox(t, velocity, std::max(t0, t.t0), std::min(t1, t.t1), box);
}

template class MBTreeBase<SimpleMovingTriangle, MovingTriangleFaces>;

void MBTree::clear() {
  clearTree();
  // Triangles added after clearing come as vertices, so the next build must not add the first
  // vertex to them.
  edgeForm_ = false;
}

void MBTree::build(TreeProgress* progress, TreeJobRunner* threads) {
  // A tree built before holds its triangles in edge form: back to vertices first.
  if (edgeForm_) {
    // Edge form keeps the second and third vertices as offsets from the first: offset 3 with a
    // first vertex at 2 gives back 5.
    triangles.resetCursor();
    while (SimpleMovingTriangle* t = triangles.next()) {
      for (float* v : {t->start, t->end}) {
        for (int k = 0; k < 3; ++k) {
          v[3 + k] += v[k];
          v[6 + k] += v[k];
        }
      }
    }
    edgeForm_ = false;
  }
  buildTree(progress, threads);
  if (!hasRoot() || triangles.count() < 1) return;
  triangles.resetCursor();
  while (SimpleMovingTriangle* t = triangles.next()) toEdgeForm(*t);
  edgeForm_ = true;
}

// Walks near children first and keeps the far ones on a stack. The ray's origin is overwritten on
// the way and restored before returning, so one RayQuery cannot serve two traces at once.
int MBTree::trace(RayQuery& ray) const {
  const Node* root_ = root();
  if (!root_) return 0;
  const MotionBox& treeBox_ = treeBox();
  const int maxDepth_ = maxDepth();
  ray.segStart = ray.rayStart;
  ray.segEnd = ray.maxDistance < ray.hit.distance ? ray.maxDistance : ray.hit.distance;
  double start = ray.segStart, end = ray.segEnd;
  for (int a = 0; a < 3; ++a) {
    const double nearB = ray.dirSign[a] ? treeBox_.box[a + 3] : treeBox_.box[a];
    const double farB = ray.dirSign[a] ? treeBox_.box[a] : treeBox_.box[a + 3];
    const double t0 = (nearB - ray.origin[a]) * ray.invDirection[a];
    const double t1 = (farB - ray.origin[a]) * ray.invDirection[a];
    if (t0 > start) start = t0;
    if (t1 < end) end = t1;
  }
  // The slight enlargement of end keeps rays that graze the box from being lost to rounding.
  if (end * 1.0000009536743164 < start) return 0;

  struct Entry {
    const Node* node;
    double start;
    double end;
  };
  Entry inlineStack[128];
  std::vector<Entry> heapStack;
  Entry* stack = inlineStack;
  // An inner node pushes at most one entry, so the depth of the tree bounds the stack.
  if (maxDepth_ + 2 > 128) {
    heapStack.resize(size_t(maxDepth_) + 2);
    stack = heapStack.data();
  }
  const double origin[3] = {ray.origin[0], ray.origin[1], ray.origin[2]};
  const double tau = ray.time;
  const Node* node = root_;
  int sp = 0;
  int found = 0;
  for (;;) {
    for (;;) {
      ++ray.hit.visits;
      // Node velocities are absolute, not relative to the parent, so each shift starts from the
      // saved origin.
      for (int k = 0; k < 3; ++k) ray.origin[k] = origin[k] - double(node->velocity[k]) * tau;
      if (node->isLeaf()) break;
      const int a = int(node->word1 & 3);
      float split;
      std::memcpy(&split, &node->word0, sizeof split);
      const Node* kids = children(*node);
      // A ray has a single time, so a time split selects one child and pushes nothing.
      if (a == 3) {
        node = split < ray.time ? kids + 1 : kids;
        continue;
      }
      const double t = (double(split) - ray.origin[a]) * ray.invDirection[a];
      const Node* nearChild = kids + ray.dirSign[a];
      const Node* farChild = kids + (1 - ray.dirSign[a]);
      // A positive product means that the plane is crossed outside the current interval, so one
      // child is enough.
      if ((t - end) * (t - start) > 0) {
        node = t < start ? farChild : nearChild;
      } else {
        stack[sp++] = Entry{farChild, t, end};
        end = t;
        node = nearChild;
      }
    }
    // The interval is padded against rounding: start 10 becomes 9.9989 and end 10 becomes 10.0011.
    // It never reaches before the ray's start or past the nearest hit.
    double s = start * 0.9999 - 0.0001;
    if (!(s > ray.rayStart)) s = ray.rayStart;
    double e = end * 1.0001 + 0.0001;
    if (!(e < ray.hit.distance)) e = ray.hit.distance;
    for (int k = 0; k < 3; ++k) ray.origin[k] = origin[k];
    const int count = int(node->word0 & 0x7FFFFFu);
    if (count > 0) {
      SimpleMovingTriangle* const* faces = leafFaces(*node);
      for (int i = count - 1; i >= 0; --i) {
        if (intersectMovingTriangle(faces[i], ray, s, e)) {
          found = 1;
          e = ray.hit.distance;
        }
      }
    }
    if (sp == 0) break;
    const Entry& top = stack[--sp];
    // Entries deeper in the stack start no nearer than the top one, so the whole search can end
    // here.
    if (!(top.start < ray.hit.distance)) break;
    node = top.node;
    start = top.start;
    end = top.end < ray.hit.distance ? top.end : ray.hit.distance;
  }
  for (int k = 0; k < 3; ++k) ray.origin[k] = origin[k];
  return found;
}

}  // namespace NUtils
