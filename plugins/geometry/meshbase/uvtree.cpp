/*
 * Answers two queries on a tree of triangles split by axis-aligned planes: the first triangle hit
 * by a ray and the triangle nearest to a point. TexFace::set prepares each triangle's edges and
 * normal for the ray test. The ray query visits leaves front to back with an explicit stack, while
 * the point query recurses and prunes by the best squared distance so far. Both return the stored
 * index of a triangle, or -1 with the output weights untouched.
 */
#include "plugins/geometry/meshbase/uvtree.h"

#include <cmath>
#include <vector>

#include "plugins/geometry/meshbase/frames.h"

using namespace NUtils;

void TexFace::set(const float p0[3], const float p1[3], const float p2[3], int face) {
  for (int k = 0; k < 3; ++k) {
    corner[k] = p0[k];
    edge1[k] = p1[k] - p0[k];
    edge2[k] = p2[k] - p0[k];
  }
  // Left at full length on purpose of the ray test: its divisions by V rely on the normal being
  // exactly the cross product of the two edges.
  normal[0] = double(edge1[1]) * edge2[2] - double(edge1[2]) * edge2[1];
  normal[1] = double(edge1[2]) * edge2[0] - double(edge1[0]) * edge2[2];
  normal[2] = double(edge1[0]) * edge2[1] - double(edge1[1]) * edge2[0];
  index = face;
}

namespace {

// Both sides: t = W / V strictly inside [lo, hi] and the point inside the triangle.
bool hitFace(const TexFace& f, const double o[3], const float d[3], double lo, double hi, double& t, float& a,
             float& b) {
  const double s[3] = {f.corner[0] - o[0], f.corner[1] - o[1], f.corner[2] - o[2]};
  const double V = f.normal[0] * d[0] + f.normal[1] * d[1] + f.normal[2] * d[2];
  const double W = f.normal[0] * s[0] + f.normal[1] * s[1] + f.normal[2] * s[2];
  // The product equals V * V * (t - lo) * (t - hi), so it is negative just when t lies between the
  // limits, whatever the sign of V. With V = -2, W = -6, lo = 1 and hi = 5 it is -4 * 4, and t is
  // 3. A parallel ray has V = 0 and fails here, before any division.
  if (!((W - V * lo) * (W - V * hi) < 0.0)) return false;
  const double sd[3] = {s[1] * d[2] - s[2] * d[1], s[2] * d[0] - s[0] * d[2], s[0] * d[1] - s[1] * d[0]};
  const double ua = (sd[0] * f.edge2[0] + sd[1] * f.edge2[1] + sd[2] * f.edge2[2]) / V;
  if (!(ua >= 0.0 && ua <= 1.0)) return false;
  const double ub = -(sd[0] * f.edge1[0] + sd[1] * f.edge1[1] + sd[2] * f.edge1[2]) / V;
  // One test for ub >= 0 and ua + ub <= 1. With ua = 0.25, ub = 0.5 gives a negative product and
  // passes, while 0.9 and -0.1 both give positive ones.
  if (!(ub * (ua + ub - 1.0) <= 0.0)) return false;
  t = W / V;
  a = float(ua);
  b = float(ub);
  return true;
}

struct Entry {
  const SDNode* node;
  double tnear, tfar;
};

}  // namespace

int UVTree::intersect(const double o[3], const float d[3], double t0, double t1, float& a, float& b) const {
  const SDNode* node = root();
  if (!node) return -1;
  double inv[3];
  int sign[3];
  for (int k = 0; k < 3; ++k) {
    const double r = 1.0 / double(d[k]);
    // The clamp keeps the inverse finite for a zero component, as zero times infinity would put a
    // NaN into the interval.
    inv[k] = r > 1e18 ? 1e18 : (r < -1e18 ? -1e18 : r);
    sign[k] = std::signbit(d[k]) ? 1 : 0;
  }
  const float* bounds = this->bounds();
  for (int k = 0; k < 3; ++k) {
    const double nearB = sign[k] ? bounds[3 + k] : bounds[k];
    const double farB = sign[k] ? bounds[k] : bounds[3 + k];
    t0 = std::max(t0, (nearB - o[k]) * inv[k]);
    t1 = std::min(t1, (farB - o[k]) * inv[k]);
  }
  if (t0 > t1 * 1.0000009536743164) return -1;

  int hitFaceIndex = -1;
  double best = t1;
  std::vector<Entry> stack;
  double tnear = t0, tfar = t1;
  for (;;) {
    while (!node->isLeaf()) {
      const int axis = node->axis();
      const double ts = (double(node->split()) - o[axis]) * inv[axis];
      const SDNode* kids = children(*node);
      const SDNode* nearChild = sign[axis] ? kids + 1 : kids;
      const SDNode* farChild = sign[axis] ? kids : kids + 1;
      // The plane lies within the interval, so both children are crossed: the far one waits with
      // [ts, tfar] and the near one goes on with [tnear, ts].
      if ((ts - tnear) * (ts - tfar) <= 0.0) {
        stack.push_back({farChild, ts, tfar});
        node = nearChild;
        tfar = ts;
      } else {
        // A plane behind the interval leaves just the far child, one beyond it just the near
        // child.
        node = ts < tnear ? farChild : nearChild;
      }
    }
    const int count = node->faceCount();
    if (count > 0) {
      TexFace* const* faces = leafFaces(*node);
      // Widened a little so that rounding does not lose a hit on a split plane, yet never past the
      // ray's own start or the best hit.
      const double lo = std::max(t0, tnear * 0.99999 - 1e-5);
      double hi = std::min(best, tfar * 1.00001 + 1e-5);
      for (int i = count - 1; i >= 0; --i) {
        double t;
        float fa, fb;
        if (hitFace(*faces[i], o, d, lo, hi, t, fa, fb)) {
          best = hi = t;
          hitFaceIndex = faces[i]->index;
          a = fa;
          b = fb;
        }
      }
    }
    if (stack.empty()) break;
    const Entry e = stack.back();
    stack.pop_back();
    // Waiting nodes come off the stack in order along the ray, so once one starts beyond the best
    // hit, the rest do too.
    if (e.tnear > best) break;
    node = e.node;
    tnear = e.tnear;
    tfar = e.tfar;
  }
  return hitFaceIndex;
}

namespace {

float dist2(const float a[3], const float b[3]) {
  const float x = a[0] - b[0], y = a[1] - b[1], z = a[2] - b[2];
  return x * x + y * y + z * z;
}

struct NearestSearch {
  const UVTree& tree;
  const float* p;
  float best;
  int face = -1;
  float* weights;

  void scoreFace(const TexFace& f) {
    float c[3][3];
    f.getVertices(nullptr, &c[0][0]);
    for (int k = 0; k < 3; ++k) {
      const float d = dist2(p, c[k]);
      if (d < best) {
        best = d;
        face = f.index;
        // The other two corners keep a tiny weight above zero, and the sum stays about 1.
        for (int j = 0; j < 3; ++j) weights[j] = j == k ? 0.9999979734420776f : 1e-6f;
      }
    }
    static const int kEdges[3][3] = {{0, 1, 2}, {0, 2, 1}, {1, 2, 0}};
    for (const auto& e : kEdges) {
      const float* a = c[e[0]];
      const float* b = c[e[1]];
      const float ab[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
      const float len2 = ab[0] * ab[0] + ab[1] * ab[1] + ab[2] * ab[2];
      if (!(len2 > 0.0f)) continue;
      const float s = ((p[0] - a[0]) * ab[0] + (p[1] - a[1]) * ab[1] + (p[2] - a[2]) * ab[2]) / len2;
      // Projections at or beyond an end are left to the corner test above.
      if (!(s > 0.0f && s < 1.0f)) continue;
      const float q[3] = {a[0] + ab[0] * s, a[1] + ab[1] * s, a[2] + ab[2] * s};
      const float d = dist2(p, q);
      if (d < best) {
        best = d;
        face = f.index;
        // The three weights add up to 1: s = 0.25 gives 0.749999, 0.249999 and 0.000002.
        weights[e[0]] = 0.999999f - s;
        weights[e[1]] = s - 1e-6f;
        weights[e[2]] = 2e-6f;
      }
    }
  }

  void visit(const SDNode* node) {
    if (node->isLeaf()) {
      TexFace* const* faces = tree.leafFaces(*node);
      for (int i = node->faceCount() - 1; i >= 0; --i) scoreFace(*faces[i]);
      return;
    }
    const int axis = node->axis();
    const float split = node->split();
    const SDNode* kids = tree.children(*node);
    const bool low = p[axis] < split;
    visit(low ? kids : kids + 1);
    const float plane = (p[axis] - split) * (p[axis] - split);
    // The other side can hold something closer only if the plane itself is closer than the best.
    // At 2 from the plane, a best squared distance of 9 means a visit and one of 1 does not.
    if (plane < best) visit(low ? kids + 1 : kids);
  }
};

}  // namespace

int UVTree::nearest(const float p[3], float limit, float weights[3]) const {
  const SDNode* node = root();
  if (!node) return -1;
  StaticBox box;
  for (int k = 0; k < 3; ++k) {
    box.pmin[k] = bounds()[k];
    box.pmax[k] = bounds()[3 + k];
  }
  const float limit2 = limit * limit;
  if (boxDistanceSquared(box, p) > limit2) return -1;
  // Starting from the squared limit prunes from the first node on, and a triangle must be strictly
  // closer than the limit to count.
  NearestSearch search{*this, p, limit2, -1, weights};
  search.visit(node);
  return search.face;
}
