/*
 * Turns a face and a displacement function into grids of micro-triangles that are built on demand
 * and dropped again. A static face is split by its edge factors into pieces: small enough ones
 * become sub-triangles with a grid of their own, the others nested faces that split later in the
 * same way. A sub-triangle samples the displacement when it is made, for its box, and again in
 * expand, for its vertices. A moving face is not split and keeps one grid of positions at time 0
 * with velocities. Pieces sample in the barycentrics of the top face, whatever their depth. An
 * init comes first, then expand, which collapse undoes.
 */
#include "plugins/geometry/displacedmesh/displaced_triangles.h"

#include <algorithm>
#include <cmath>

namespace NUtils {

namespace {

// Stands in for 1/0 in localEdgeFactor. It has to stay finite: with infinity the weighted mean
// would be infinity over infinity on an edge, not a number.
constexpr float kLevelRatioLimit = 1e18f;
// The deepest split of a face, nested triangles included (pieces 4^-20 of the face).
constexpr int kMaxSplitDepth = 20;

// Products and differences are taken in double and rounded once at the end, so nearly parallel
// vectors lose less to cancellation than in single precision.
Vector crossD(const Vector& a, const Vector& b) {
  return Vector(float(double(a.y) * b.z - double(a.z) * b.y), float(double(a.z) * b.x - double(a.x) * b.z),
                float(double(a.x) * b.y - double(a.y) * b.x));
}

void grow(StaticBox& box, const Vector& p) {
  const float c[3] = {p.x, p.y, p.z};
  box.grow(c);
}

// Each maximum x becomes x + (|x| + 1)1e-5, each minimum x - (|x| + 1)1e-5.
void widen(StaticBox& b) {
  // An abort before the first sample leaves a box with nothing in it, which has no bounds to
  // widen.
  if (!b.isValid()) return;
  for (int k = 0; k < 3; ++k) {
    b.pmax[k] += (std::fabs(b.pmax[k]) + 1.0f) * 1e-5f;
    b.pmin[k] -= (std::fabs(b.pmin[k]) + 1.0f) * 1e-5f;
  }
}

// The bounds start inverted, so the first added value sets both of them.
struct Range {
  Vector lo{1e20f, 1e20f, 1e20f}, hi{-1e20f, -1e20f, -1e20f};
  void add(const Vector& d) {
    lo = Vector(std::min(lo.x, d.x), std::min(lo.y, d.y), std::min(lo.z, d.z));
    hi = Vector(std::max(hi.x, d.x), std::max(hi.y, d.y), std::max(hi.z, d.z));
  }
  // True when the diagonal of the range is shorter than 1e-6. Without a single sample the inverted
  // bounds give a huge squared length, so an aborted sampling is not taken for a constant
  // displacement.
  bool constant() const { return (hi - lo).lengthSqr() < 1e-12f; }
};

Vector interpolate(const Vector c[3], float w0, float w1, float w2) { return c[0] * w0 + c[1] * w1 + c[2] * w2; }

}  // namespace

int gridResolution(float largestFactor) {
  // Written as a negated comparison so that a factor that is not a number also gives one segment.
  if (!(largestFactor > 1.0f)) return 1;
  // Grids stay below 2^15 segments, so their vertex counts fit the 32-bit ids.
  const float f = std::min(largestFactor, 16384.0f);
  // Rounds up to a power of two, which gridValueAtLevel needs for its halving: a factor of 5 has a
  // logarithm of 2.32, rounded up to 3, so 8 segments.
  const int e = int(std::ceil(std::log(double(f)) / std::log(2.0)));
  return 1 << std::max(0, e);
}

// Mean of the edge factors, each weighted by the reciprocal of the barycentric weight that
// vanishes on its edge. On an edge its own factor wins, so the other two edges do not affect the
// vertices there. With f01 = 4, f12 = 8, f20 = 16 at u = v = 1/4 the weights are 4, 2 and 4, and
// the result is (16 + 16 + 64) / 10 = 9.6.
float localEdgeFactor(float f01, float f12, float f20, float u, float v) {
  // Grid steps are powers of two, so this is exactly 0 on the edge from corner 1 to corner 2 and
  // the zero test below catches it.
  const float w0 = 1.0f - u - v;
  auto inv = [](float x) { return x == 0.0f ? kLevelRatioLimit : 1.0f / x; };
  const float a = inv(v), b = inv(u), c = inv(w0);
  const float F = (f01 * a + f20 * b + f12 * c) / (a + b + c);
  // At least 1, so that the logarithm in geomorphedValue is not negative and its level shift stays
  // valid.
  return F < 1.0f ? 1.0f : F;
}

// The value at row i, column j of a grid of n segments as the coarser grid of c segments shows it,
// interpolated linearly in the coarse cell around the vertex. Both n and c must be powers of two;
// for c above n the loop does not run and the vertex's own value comes back.
Vector gridValueAtLevel(const std::vector<Vector>& values, int n, int i, int j, int c) {
  if (c == n) return values[size_t(gridVertexIndex(n, i, j))];
  int s = 1, r = i, q = j, m = n;
  // Ends with s = n / c fine steps per coarse cell and (r, q) the coarse cell. For n = 8, c = 2,
  // row 3, column 2: s = 4, cell (0, 0), alpha 0.5, beta 0.75.
  while (m > std::max(c, 1)) {
    r /= 2;
    q /= 2;
    m /= 2;
    s *= 2;
  }
  const int r0 = r * s, q0 = q * s;
  const float alpha = float(j - q0) / float(s), beta = float(i - r0) / float(s);
  // On the slanted side of the grid a cell corner can lie outside it, with weight 0. Clamping
  // keeps its index valid, since the value is read all the same.
  auto at = [&](int row, int col) {
    row = std::clamp(row, 0, n);
    col = std::clamp(col, 0, n - row);
    return values[size_t(gridVertexIndex(n, row, col))];
  };
  // Each coarse cell is cut along its diagonal and a point uses the corners of its own half. On
  // the diagonal both formulas agree, so the choice there does not matter.
  if ((1.0f - alpha) - beta >= 0.0f)
    return at(r0, q0) * (1.0f - alpha - beta) + at(r0, q0 + s) * alpha + at(r0 + s, q0) * beta;
  // The example above, alpha 0.5 and beta 0.75, lands here with weights 0.25, 0.5 and 0.25, which
  // add up to 1.
  return at(r0 + s, q0 + s) * (alpha + beta - 1.0f) + at(r0 + s, q0) * (1.0f - alpha) + at(r0, q0 + s) * (1.0f - beta);
}

// Blends two neighbouring power-of-two levels by the fraction of log2 F, so the surface does not
// jump when F crosses a power of two. F = 6 gives log2 = 2.585: 0.415 of the 4-segment level and
// 0.585 of the 8-segment level. F must be at least 1.
Vector geomorphedValue(const std::vector<Vector>& values, int n, int i, int j, float F) {
  const double e = std::log(double(F)) / std::log(2.0);
  const int L = int(std::floor(e));
  const float h = float(e - double(L));
  const Vector fine = gridValueAtLevel(values, n, i, j, 1 << (L + 1));
  const Vector coarse = gridValueAtLevel(values, n, i, j, 1 << L);
  return coarse * (1.0f - h) + fine * h;
}

// ---- StaticDisplacedTriangle ----

StaticDisplacedTriangle::~StaticDisplacedTriangle() { freeChildren(); }

// Each child's link is read before the child is deleted. Deleting a nested triangle frees its own
// children through its destructor, so the whole subtree goes. Clearing the heads lets a second
// call, such as the destructor's after a collapse, do nothing.
void StaticDisplacedTriangle::freeChildren() {
  for (StaticDisplacedSubTriangle* s = subHead; s;) {
    StaticDisplacedSubTriangle* next = s->next;
    delete s;
    s = next;
  }
  for (StaticDisplacedTriangle* t = nestedHead; t;) {
    StaticDisplacedTriangle* nextNested = t->next;
    delete t;
    t = nextNested;
  }
  subHead = nullptr;
  nestedHead = nullptr;
}

void StaticDisplacedTriangle::initTop(StaticDisplacementFunc* disp, const Vector p[3], const Vector n[3], int face,
                                      RayTreePrimitive* owner_, int id_) {
  owner = owner_;
  id = id_;
  // -1 means that no ids are reserved yet; the first expand fills it in.
  firstChildId = -1;
  displacement = disp;
  faceIndex = face;
  top = this;
  splitDepth = 0;
  for (int k = 0; k < 3; ++k) {
    P[k] = p[k];
    N[k] = n[k];
  }
  B[0] = Vector(1.0f, 0.0f, 0.0f);
  B[1] = Vector(0.0f, 1.0f, 0.0f);
  B[2] = Vector(0.0f, 0.0f, 1.0f);
}

// p and n are the piece's own corners and normals, while b holds those corners in the top face's
// barycentrics. The parent must already be set up, because displacement, top and depth are copied
// from it.
void StaticDisplacedTriangle::initNested(StaticDisplacedTriangle* parent, const Vector p[3], const Vector n[3],
                                         const Vector b[3], int id_) {
  owner = static_cast<RayTreePrimitive*>(parent);
  id = id_;
  firstChildId = -1;
  displacement = parent->displacement;
  top = parent->top;
  faceIndex = top->faceIndex;
  // A piece becomes nested only at depth 6 of its parent's splitting, so splitDepth counts levels
  // from the top face: 0, 6, 12, 18, and there two more levels reach the limit of 20.
  splitDepth = parent->splitDepth + 6;
  for (int k = 0; k < 3; ++k) {
    P[k] = p[k];
    N[k] = n[k];
    B[k] = b[k];
  }
}

// Moves each corner along its normal by the lowest and the highest z, then spreads by s on every
// axis for the sideways part. Q holds the top face's corners, because x and y displacements are
// measured in that face's edges even for a small piece. A sideways displacement of 0.1 with edges
// of 2 and 3 spreads by 0.3.
void displacedFaceBox(const Vector P[3], const Vector N[3], const Vector Q[3], const Vector& lo, const Vector& hi,
                      StaticBox& box) {
  const float side = std::max({std::fabs(lo.x), std::fabs(hi.x), std::fabs(lo.y), std::fabs(hi.y)});
  const float s = side * std::max((Q[1] - Q[0]).length(), (Q[2] - Q[0]).length());
  box = StaticBox();
  for (int k = 0; k < 3; ++k) {
    for (float dz : {lo.z, hi.z}) {
      const Vector q = P[k] + N[k] * dz;
      grow(box, q + Vector(s, s, s));
      grow(box, q - Vector(s, s, s));
    }
  }
}

// Also stores the box that splitBBox cuts, so it has to run before splitBBox. Without a
// displacement the box is that of the plain corners.
void StaticDisplacedTriangle::getBBox(StaticBox& box) {
  Vector lo(0.0f, 0.0f, 0.0f), hi(0.0f, 0.0f, 0.0f);
  if (displacement) {
    displacement->getMinDisplacement(lo);
    displacement->getMaxDisplacement(hi);
  }
  displacedFaceBox(P, N, top->P, lo, hi, box);
  cachedBox = box;
}

void StaticDisplacedTriangle::splitBBox(int axisCode, float position, StaticBox& left, StaticBox& right) {
  left = cachedBox;
  right = cachedBox;
  // The low two bits pick the axis; a value of 3 names none and leaves both sides as the whole
  // cached box.
  const int k = axisCode & 3;
  if (k > 2) return;
  left.pmax[k] = position;
  right.pmin[k] = position;
}

// Splits a piece, given by its barycentrics in this triangle, until its edge factors allow a grid
// of at most 16 segments, and hands each result to emit. The last argument of emit is true for a
// finished piece and false for one to be nested.
template <class F>
void StaticDisplacedTriangle::subdivide(const Vector& b0, const Vector& b1, const Vector& b2, int depth, F&& emit) {
  const Vector W0 = interpolate(P, b0.x, b0.y, b0.z), W1 = interpolate(P, b1.x, b1.y, b1.z),
               W2 = interpolate(P, b2.x, b2.y, b2.z);
  const float f01 = displacement->getEdgeSubdivs(W0, W1);
  const float f12 = displacement->getEdgeSubdivs(W1, W2);
  const float f20 = displacement->getEdgeSubdivs(W2, W0);
  const float m = std::max({f01, f12, f20});
  // A factor that is not a number splits nothing.
  if (!(m > 16.0f)) {
    emit(f01, f12, f20, b0, b1, b2, true);
    return;
  }
  // Factors that do not fall with the piece's size (a face through the camera's origin, seen
  // view-dependently) end the splitting: a piece this deep is a grid of at most 16 segments.
  if (splitDepth + depth >= kMaxSplitDepth) {
    emit(std::min(f01, 16.0f), std::min(f12, 16.0f), std::min(f20, 16.0f), b0, b1, b2, true);
    return;
  }
  // After six levels a piece that still needs splitting splits when a ray reaches it, so one
  // expansion makes at most 4^6 pieces even where the factors do not fall with the size.
  if (depth > 5) {
    emit(f01, f12, f20, b0, b1, b2, false);
    return;
  }
  // Cuts at the edge midpoints into three corner pieces and a middle one, all listed in the
  // parent's winding.
  const Vector m01 = (b0 + b1) * 0.5f, m12 = (b1 + b2) * 0.5f, m20 = (b2 + b0) * 0.5f;
  subdivide(b0, m01, m20, depth + 1, emit);
  subdivide(b1, m12, m01, depth + 1, emit);
  subdivide(b2, m20, m12, depth + 1, emit);
  subdivide(m01, m12, m20, depth + 1, emit);
}

int StaticDisplacedTriangle::expand(DynamicRaycaster<StaticBox>* registry, int key) {
  if (!displacement || subHead || nestedHead) return 0;
  const Vector c0(1.0f, 0.0f, 0.0f), c1(0.0f, 1.0f, 0.0f), c2(0.0f, 0.0f, 1.0f);
  // A first pass only counts the pieces so that their ids can be reserved as one consecutive
  // block. The block survives a collapse and is used again by the next expand, which relies on the
  // edge factors giving the same pieces in the same order.
  if (firstChildId == -1) {
    int count = 0;
    subdivide(c0, c1, c2, 0, [&](float, float, float, const Vector&, const Vector&, const Vector&, bool) { ++count; });
    firstChildId = registry ? registry->reserveRayIds(count) : 0;
  }
  int k = 0, subs = 0, nested = 0;
  subdivide(c0, c1, c2, 0,
            [&](float f01, float f12, float f20, const Vector& b0, const Vector& b1, const Vector& b2, bool fine) {
              const Vector bs[3] = {b0, b1, b2};
              Vector p[3], n[3], b[3];
              for (int j = 0; j < 3; ++j) {
                p[j] = interpolate(P, bs[j].x, bs[j].y, bs[j].z);
                n[j] = interpolate(N, bs[j].x, bs[j].y, bs[j].z);
                // Converts from this triangle's barycentrics to the top face's, so that nested
                // pieces still sample the displacement at the right place.
                b[j] = interpolate(B, bs[j].x, bs[j].y, bs[j].z);
              }
              if (fine) {
                auto* s = new StaticDisplacedSubTriangle;
                s->next = subHead;
                subHead = s;
                const float f[3] = {f01, f12, f20};
                s->init(this, f, p, n, b, firstChildId + k, key);
                ++subs;
              } else {
                auto* t = new StaticDisplacedTriangle;
                t->next = nestedHead;
                nestedHead = t;
                t->initNested(this, p, n, b, firstChildId + k);
                ++nested;
              }
              ++k;
            });
  // Children are registered once all of them are built, under this triangle as the key, which lets
  // collapse remove them with one call.
  if (registry) {
    for (StaticDisplacedSubTriangle* s = subHead; s; s = s->next) registry->insert(key, s, this, s->id);
    for (StaticDisplacedTriangle* t = nestedHead; t; t = t->next) registry->insert(key, t, this, t->id);
  }
  lastBytes = subs * int(sizeof(StaticDisplacedSubTriangle)) + nested * int(sizeof(StaticDisplacedTriangle));
  return lastBytes;
}

// The registry was given plain pointers to the children, so it has to let go of them before they
// are deleted.
int StaticDisplacedTriangle::collapse(DynamicRaycaster<StaticBox>* registry, int key) {
  if (registry && (subHead || nestedHead)) registry->remove(key, this);
  freeChildren();
  return lastBytes;
}

int StaticDisplacedTriangle::subTriangleCount() const {
  int n = 0;
  for (const StaticDisplacedSubTriangle* s = subHead; s; s = s->next) ++n;
  return n;
}

int StaticDisplacedTriangle::nestedCount() const {
  int n = 0;
  for (const StaticDisplacedTriangle* t = nestedHead; t; t = t->next) ++n;
  return n;
}

// ---- StaticDisplacedSubTriangle ----

Vector StaticDisplacedSubTriangle::displacementAt(float u, float v, int key) const {
  // Maps the piece's own (u, v) to the top face's barycentrics; the weights of corners 1 and 2
  // there are the face coordinates that the displacement takes.
  const Vector b = interpolate(frame, 1.0f - u - v, u, v);
  Vector d(0.0f, 0.0f, 0.0f);
  return parent->displacement->getDisplacement(d, key, parent->faceIndex, b.y, b.z, 0);
}

// x and y shift along the top face's full edges, not the piece's, so the shift does not shrink as
// the face is split. z follows the interpolated normal, which is not renormalised.
Vector StaticDisplacedSubTriangle::displacedPoint(float u, float v, const Vector& d) const {
  const float w0 = 1.0f - u - v;
  const Vector S = interpolate(P, w0, u, v), n = interpolate(N, w0, u, v);
  const Vector* Q = parent->top->P;
  return S + (Q[1] - Q[0]) * d.x + (Q[2] - Q[0]) * d.y + n * d.z;
}

// Samples the displacement at the full grid resolution to find the box, without keeping the
// samples; expand takes them again.
void StaticDisplacedSubTriangle::init(StaticDisplacedTriangle* parent_, const float f[3], const Vector p[3],
                                      const Vector n[3], const Vector b[3], int id_, int key) {
  parent = parent_;
  owner = static_cast<RayTreePrimitive*>(parent_);
  id = id_;
  for (int k = 0; k < 3; ++k) {
    factors[k] = f[k];
    P[k] = p[k];
    N[k] = n[k];
    frame[k] = b[k];
  }
  box = StaticBox();
  StaticDisplacementFunc* disp = parent->displacement;
  disp->reservedNotifyA("Presampling displacement...");
  const int res = gridResolution(std::max({factors[0], factors[1], factors[2]}));
  Range range;
  for (int i = 0; i <= res; ++i) {
    if (disp->getAbort()) break;
    for (int j = 0; j <= res - i; ++j) {
      const float u = float(j) / float(res), v = float(i) / float(res);
      const Vector d = displacementAt(u, v, key);
      range.add(d);
      grow(box, displacedPoint(u, v, d));
    }
  }
  disp->reservedNotifyB();
  // With the same displacement everywhere, position and normal both vary linearly, so the
  // displaced piece is a flat triangle and one segment shows it exactly.
  if (range.constant()) factors[0] = factors[1] = factors[2] = 1.0f;
  widen(box);
  reset();
}

// Builds the vertices and returns the bytes used, or 0 when aborted or already expanded.
int StaticDisplacedSubTriangle::expand(DynamicRaycaster<StaticBox>* registry, int key) {
  StaticDisplacementFunc* disp = parent->displacement;
  if (disp->getAbort() || !grid.empty()) return 0;
  const float water = disp->getWaterLevel(key);
  const int res = gridResolution(std::max({factors[0], factors[1], factors[2]}));
  const size_t V = size_t(gridVertexCount(res));
  std::vector<Vector> raw(V, Vector(0.0f, 0.0f, 0.0f));
  grid.assign(V, Vector(0.0f, 0.0f, 0.0f));
  mask.clear();
  // A water level below -1e10 means no clipping, and then no mask is made.
  const bool clip = !(water < -1e10f);
  if (clip) mask.assign(V / 8 + 1, 0);
  // The raw samples have to be complete before the next pass, because geomorphing reads vertices
  // up to a coarse cell away.
  for (int i = 0; i <= res; ++i) {
    if (disp->getAbort()) break;
    for (int j = 0; j <= res - i; ++j) {
      const int k = gridVertexIndex(res, i, j);
      const Vector d = displacementAt(float(j) / float(res), float(i) / float(res), key);
      raw[size_t(k)] = d;
      // One bit per vertex, set where the sampled height reaches the water level: vertex 10 is bit
      // 2 of byte 1.
      if (clip && d.z >= water) mask[size_t(k >> 3)] |= uint8_t(1 << (k & 7));
    }
  }
  for (int i = 0; i <= res; ++i) {
    if (disp->getAbort()) break;
    for (int j = 0; j <= res - i; ++j) {
      const float u = float(j) / float(res), v = float(i) / float(res);
      const float F = localEdgeFactor(factors[0], factors[1], factors[2], u, v);
      grid[size_t(gridVertexIndex(res, i, j))] = displacedPoint(u, v, geomorphedValue(raw, res, i, j, F));
    }
  }
  // An abort between the rows leaves the grid without micro-triangles.
  if (disp->getAbort()) {
    // An empty grid also marks the piece as not expanded, so a later call can build it again.
    grid.clear();
    mask.clear();
    return 0;
  }
  // The base class works on pointers into these vectors, so they must be set before its expand,
  // and the vectors must not be resized until collapse.
  vertices = grid.data();
  n = res;
  keepMask = clip ? mask.data() : nullptr;
  const int bytes = StaticGrid::expand(registry, key);
  return bytes + int(V * sizeof(Vector) + mask.size());
}

// The byte count needs the vector sizes, so it is taken before they are emptied; the empty grid
// then lets expand run again.
int StaticDisplacedSubTriangle::collapse(DynamicRaycaster<StaticBox>* registry, int key) {
  const int bytes = StaticGrid::collapse(registry, key) + int(grid.size() * sizeof(Vector) + mask.size());
  grid = {};
  mask = {};
  vertices = nullptr;
  keepMask = nullptr;
  return bytes;
}

namespace {

// The normal of the surface displaced over the face of edges e1, e2 and normal n at the face
// point b, from central differences of footprint x: two tangents of n scaled by x, turned into
// face coordinates through the inverse of (e1, e2, n), the displacement sampled at both ends of
// each; ordered to point along n for zero displacement, not normalised. n itself where the frame
// is singular or the difference has no length.
template <class Sample>
Vector centralDifferenceNormal(Vector nrm, const Vector& e1, const Vector& e2, const Vector& b, float x,
                               Sample&& sample) {
  const float len = nrm.length();
  if (len > 1e-12f) nrm = nrm / len;
  Vector t1 = crossProduct(nrm, Vector(0.643782f, 0.98432f, 0.324632f));
  // The first helper vector gives no usable tangent when the normal is nearly parallel to it, so a
  // second one in another direction takes over.
  if (t1.lengthSqr() < 1e-12f) t1 = crossProduct(nrm, Vector(0.432902f, 0.43223f, 0.908953f));
  t1 = normalize0(t1);
  const Vector t2 = normalize0(crossProduct(nrm, t1)) * x;
  t1 = t1 * x;
  // These are the rows of the inverse of (e1, e2, n) before division by the determinant.
  const Vector r0 = crossD(e2, nrm), r1 = crossD(nrm, e1), r2 = crossD(e1, e2);
  const float det = dot(e1, r0);
  if (det == 0.0f || !std::isfinite(det)) return nrm;
  auto at = [&](const Vector& o) {
    // Solves o = c.x e1 + c.y e2 + c.z n. With e1 = (2, 0, 0), e2 = (0, 2, 0), n = (0, 0, 1) and o
    // = (0.1, 0, 0), the determinant is 4 and c.x = 0.2 / 4 = 0.05. Near an edge the sample point
    // can leave the face; it is not clamped.
    const Vector c(dot(r0, o) / det, dot(r1, o) / det, dot(r2, o) / det);
    return sample(b.y + c.x, b.z + c.y);
  };
  const Vector a = at(t1) - at(-t1), c = at(t2) - at(-t2);
  // The two samples lie 2 t1 apart, hence the factor 2. Only the direction counts, so nothing is
  // divided by the distance, and the change of n across the footprint is left out.
  const Vector A = t1 * 2.0f + e1 * a.x + e2 * a.y + nrm * a.z;
  const Vector C = t2 * 2.0f + e1 * c.x + e2 * c.y + nrm * c.z;
  // t1 x t2 points along n, so A x C does for zero displacement.
  const Vector out = crossD(A, C);
  return out.lengthSqr() > 0.0f && std::isfinite(out.x) ? out : nrm;
}

}  // namespace

Vector StaticDisplacedSubTriangle::displacedNormal(const RayTreePrimitive* hit, const float weights[3], float x,
                                                   int key) const {
  // The hit is first taken to the top face's coordinates, so the edges passed on must be the top
  // face's too, not the piece's.
  const Vector b = hitFaceCoords(hit, weights);
  const Vector* Q = parent->top->P;
  StaticDisplacementFunc* disp = parent->displacement;
  Vector nrm(0.0f, 0.0f, 0.0f);
  disp->getNormal(nrm, 0, parent->faceIndex, b.y, b.z);
  return centralDifferenceNormal(nrm, Q[1] - Q[0], Q[2] - Q[0], b, x, [&](float u, float v) {
    Vector d(0.0f, 0.0f, 0.0f);
    return disp->getDisplacement(d, key, parent->faceIndex, u, v, 0);
  });
}

// ---- MovingDisplacedTriangle ----

Vector MovingDisplacedTriangle::displacementAt(float u, float v, float T, int key) const {
  Vector d(0.0f, 0.0f, 0.0f);
  return displacement->getDisplacement(d, key, faceIndex, u, v, 0, T);
}

// Builds the face at time T first, so sideways displacement follows the edges as they are at that
// time.
Vector MovingDisplacedTriangle::displacedPoint(float u, float v, float T, const Vector& d) const {
  Vector S[3], Nk[3];
  for (int k = 0; k < 3; ++k) {
    S[k] = C[k] + V[k] * T;
    Nk[k] = M[k] + U[k] * T;
  }
  const float w0 = 1.0f - u - v;
  return interpolate(S, w0, u, v) + (S[1] - S[0]) * d.x + (S[2] - S[0]) * d.y + interpolate(Nk, w0, u, v) * d.z;
}

// Turns the two poses into a position at time 0 and a velocity per unit of time. A corner at x = 1
// at time 0.25 and x = 3 at 0.75 gets velocity 4 and position 0, which gives 2 at time 0.5. An
// interval without length gets zero velocities.
void MovingDisplacedTriangle::init(MovingDisplacementFunc* disp, const float f[3], const Vector start[3],
                                   const Vector startNormals[3], const Vector end[3], const Vector endNormals[3],
                                   float ta, float tb, int face, RayTreePrimitive* owner_, int id_, int key) {
  owner = owner_;
  id = id_;
  displacement = disp;
  faceIndex = face;
  t0 = ta;
  t1 = tb;
  const float span = tb - ta;
  for (int k = 0; k < 3; ++k) {
    V[k] = span != 0.0f ? (end[k] - start[k]) / span : Vector(0.0f, 0.0f, 0.0f);
    C[k] = start[k] - V[k] * ta;
    U[k] = span != 0.0f ? (endNormals[k] - startNormals[k]) / span : Vector(0.0f, 0.0f, 0.0f);
    M[k] = startNormals[k] - U[k] * ta;
    factors[k] = f[k];
  }
  box = MovingBox();
  box.tmin = ta;
  box.tmax = tb;
  const int res = gridResolution(std::max({factors[0], factors[1], factors[2]}));
  Range range;
  for (int i = 0; i <= res; ++i) {
    for (int j = 0; j <= res - i; ++j) {
      const float u = float(j) / float(res), v = float(i) / float(res);
      // Sampled at times 0 and 1 whatever the interval, because the box and the grid store a
      // position at time 0 and the change over one unit of time.
      const Vector d0 = displacementAt(u, v, 0.0f, key), d1 = displacementAt(u, v, 1.0f, key);
      range.add(d0);
      range.add(d1);
      const Vector p0 = displacedPoint(u, v, 0.0f, d0), p1 = displacedPoint(u, v, 1.0f, d1);
      grow(box.base, p0);
      grow(box.velocity, p1 - p0);
    }
  }
  if (range.constant()) factors[0] = factors[1] = factors[2] = 1.0f;
  widen(box.base);
  widen(box.velocity);
  reset();
  // The grid covers the whole face, so its own barycentrics already are the face coordinates.
  frame[0] = Vector(1.0f, 0.0f, 0.0f);
  frame[1] = Vector(0.0f, 1.0f, 0.0f);
  frame[2] = Vector(0.0f, 0.0f, 1.0f);
}

int MovingDisplacedTriangle::expand(DynamicRaycaster<MovingBox>* registry, int key) {
  if (!displacement || !base.empty()) return 0;
  const float water = displacement->getWaterLevel(key);
  const int res = gridResolution(std::max({factors[0], factors[1], factors[2]}));
  // Grids are sized in 64 bits; one too large to allocate is not expanded.
  const int64_t count = gridVertexCount(res);
  // 8192 segments make about 33.6 million vertices and pass; the next resolution, 16384, makes
  // about 134 million and is refused.
  if (count > int64_t(1) << 26) return 0;
  const size_t Vn = size_t(count);
  std::vector<Vector> raw0(Vn, Vector(0.0f, 0.0f, 0.0f)), raw1(Vn, Vector(0.0f, 0.0f, 0.0f));
  base.assign(Vn, Vector(0.0f, 0.0f, 0.0f));
  velocity.assign(Vn, Vector(0.0f, 0.0f, 0.0f));
  mask.clear();
  const bool clip = !(water < -1e10f);
  if (clip) mask.assign(Vn / 8 + 1, 0);
  for (int i = 0; i <= res; ++i) {
    for (int j = 0; j <= res - i; ++j) {
      const int k = gridVertexIndex(res, i, j);
      const float u = float(j) / float(res), v = float(i) / float(res);
      raw0[size_t(k)] = displacementAt(u, v, 0.0f, key);
      raw1[size_t(k)] = displacementAt(u, v, 1.0f, key);
      // The height at time 0 alone decides whether a vertex is kept, and that holds for the whole
      // motion.
      if (clip && raw0[size_t(k)].z >= water) mask[size_t(k >> 3)] |= uint8_t(1 << (k & 7));
    }
  }
  for (int i = 0; i <= res; ++i) {
    for (int j = 0; j <= res - i; ++j) {
      const float u = float(j) / float(res), v = float(i) / float(res);
      // One factor serves both times, so both ends of the motion blend the same two levels.
      const float F = localEdgeFactor(factors[0], factors[1], factors[2], u, v);
      const size_t k = size_t(gridVertexIndex(res, i, j));
      const Vector p0 = displacedPoint(u, v, 0.0f, geomorphedValue(raw0, res, i, j, F));
      const Vector p1 = displacedPoint(u, v, 1.0f, geomorphedValue(raw1, res, i, j, F));
      base[k] = p0;
      velocity[k] = p1 - p0;
    }
  }
  baseVertices = base.data();
  velocities = velocity.data();
  n = res;
  keepMask = clip ? mask.data() : nullptr;
  return MovingGrid::expand(registry, key) + int(2 * Vn * sizeof(Vector) + mask.size());
}

// The base class collapses first, while its pointers still lead to filled vectors; they are
// cleared once the vectors are emptied.
int MovingDisplacedTriangle::collapse(DynamicRaycaster<MovingBox>* registry, int key) {
  const int bytes = MovingGrid::collapse(registry, key) + int(2 * base.size() * sizeof(Vector) + mask.size());
  base = {};
  velocity = {};
  mask = {};
  baseVertices = nullptr;
  velocities = nullptr;
  keepMask = nullptr;
  return bytes;
}

// Edges, normal and samples are all taken at time T, so the differences describe the surface as it
// stands at the hit.
Vector MovingDisplacedTriangle::displacedNormal(const RayTreePrimitive* hit, const float weights[3], float x,
                                                float T, int key) const {
  const Vector b = hitFaceCoords(hit, weights);
  Vector S[3];
  for (int k = 0; k < 3; ++k) S[k] = C[k] + V[k] * T;
  Vector nrm(0.0f, 0.0f, 0.0f);
  displacement->getNormal(nrm, 0, faceIndex, b.y, b.z, T);
  return centralDifferenceNormal(nrm, S[1] - S[0], S[2] - S[0], b, x,
                                 [&](float u, float v) { return displacementAt(u, v, T, key); });
}

}  // namespace NUtils
