/*
 * Turns a triangular face subdivided n times per edge into ray-traceable triangles that hold only
 * an id and read their corners from the grid's shared vertex arrays. A grid stays a single box
 * until expand creates its children and registers them; collapse unregisters and deletes them. A
 * triangle's number, its id minus the grid's idBase, is enough to recover its corners and its
 * place on the face, so idBase must stay put while children exist. Moving grids follow the same
 * path with a base position and a velocity per vertex.
 */
#include "plugins/geometry/displacedmesh/grids.h"

#include <algorithm>

namespace NUtils {

// Numbers below n * n are upright triangles, the next n * n inverted ones, both as row * n +
// column. Only n * n of the 2 * n * n numbers name a triangle; the rest return false and leave
// corners untouched. With n = 2, m = 3 is row 1, column 1, past the diagonal, so false; m = 5 is
// inverted, row 0, column 1, with corners (1, 1), (1, 0), (0, 1) as (row, column).
bool gridTriangleCorners(int n, int m, int corners[3]) {
  if (n <= 0 || m < 0) return false;
  const int q = n * n;
  if (m < q) {
    const int r = m / n, c = m % n;
    if (r + c > n - 1) return false;
    corners[0] = gridVertexIndex(n, r, c);
    corners[1] = gridVertexIndex(n, r, c + 1);
    corners[2] = gridVertexIndex(n, r + 1, c);
    return true;
  }
  const int k = m - q;
  if (k >= q) return false;
  const int r = k / n, c = k % n;
  // Column 0 has no inverted triangle, since its second corner would lie at column -1.
  if (c < 1 || c > n - r - 1) return false;
  corners[0] = gridVertexIndex(n, r + 1, c);
  corners[1] = gridVertexIndex(n, r + 1, c - 1);
  corners[2] = gridVertexIndex(n, r, c);
  return true;
}

// Corner order matches gridTriangleCorners, as hit weights are applied to both. Each pair is
// (column / n, row / n). There is no validity check here, so m must be a number that
// gridTriangleCorners accepts.
void gridTriangleParams(int n, int m, float w[3][2]) {
  const float q = float(n);
  if (m < n * n) {
    const int r = m / n, c = m % n;
    const float p[3][2] = {{float(c) / q, float(r) / q}, {float(c + 1) / q, float(r) / q}, {float(c) / q, float(r + 1) / q}};
    std::copy(&p[0][0], &p[0][0] + 6, &w[0][0]);
    return;
  }
  const int k = m - n * n;
  const int r = k / n, c = k % n;
  const float p[3][2] = {{float(c) / q, float(r + 1) / q}, {float(c - 1) / q, float(r + 1) / q}, {float(c) / q, float(r) / q}};
  std::copy(&p[0][0], &p[0][0] + 6, &w[0][0]);
}

namespace {

void grow(StaticBox& box, const Vector& p) {
  const float c[3] = {p.x, p.y, p.z};
  box.grow(c);
}

// Rows in order, each: upright (r, 0), then inverted (r, c) and upright (r, c) for c = 1 ..
// n - r - 1; the kept ones pushed at the head of the list.
template <class T, class Grid>
int createChildren(Grid& g, TriangleList<T>& list) {
  int made = 0;
  auto make = [&](int m) {
    int c[3];
    if (!gridTriangleCorners(g.n, m, c)) return;
    // A triangle is dropped only when none of its three corners is kept, so those on the border of
    // the kept region survive.
    if (!gridKeeps(g.keepMask, c[0]) && !gridKeeps(g.keepMask, c[1]) && !gridKeeps(g.keepMask, c[2])) return;
    T* t = new T;
    t->grid = &g;
    t->owner = static_cast<RayTreePrimitive*>(&g);
    // Gaps in the numbering stay as gaps in the ids, which lets id - idBase give back m.
    t->id = g.idBase + m;
    t->next = list.head;
    list.head = t;
    if (!list.last) list.last = t;
    ++made;
  };
  const int n = g.n;
  for (int r = 0; r < n; ++r) {
    make(r * n);
    for (int c = 1; c <= n - r - 1; ++c) {
      make(n * n + r * n + c);
      make(r * n + c);
    }
  }
  return made;
}

// Resetting head and last also matters to expand, which refuses to run while a head is set.
template <class T>
void freeList(TriangleList<T>& list) {
  for (T* t = list.head; t;) {
    T* next = t->next;
    delete t;
    t = next;
  }
  list = {};
}

// Carries a hit's weights from the small triangle to the whole face, then blends the frame's three
// corners. For n = 2, m = 5 and equal weights, f1 = (0.5 + 0 + 0.5) / 3 = 1/3 and f2 = 1/3, the
// centre of the face.
template <class Grid>
Vector faceCoords(const Grid& g, const RayTreePrimitive* hit, const float b[3]) {
  float w[3][2];
  gridTriangleParams(g.n, hit->id - g.idBase, w);
  float f1 = 0.0f, f2 = 0.0f;
  for (int k = 0; k < 3; ++k) {
    f1 += b[k] * w[k][0];
    f2 += b[k] * w[k][1];
  }
  const float f0 = 1.0f - f1 - f2;
  return g.frame[0] * f0 + g.frame[1] * f1 + g.frame[2] * f2;
}

void cutStatic(StaticBox& left, StaticBox& right, int axisCode, float position) {
  const int k = axisCode & 3;
  // Axis code 3 names no axis: both halves keep the full box.
  if (k > 2) return;
  left.pmax[k] = position;
  right.pmin[k] = position;
}

}  // namespace

// ---- Static grids ----

void StaticGrid::reset() {
  // With -1 the next expand takes a new id block. Nothing is freed here: the arrays are merely let
  // go and existing children stay in the list.
  idBase = -1;
  vertices = nullptr;
  n = 0;
  keepMask = nullptr;
}

void StaticGrid::freeChildren() {
  freeList(children);
  count = 0;
}

void StaticGrid::splitBBox(int axisCode, float position, StaticBox& left, StaticBox& right) {
  left = box;
  right = box;
  cutStatic(left, right, axisCode, position);
}

int StaticGrid::expand(DynamicRaycaster<StaticBox>* registry, int key) {
  if (n <= 0 || !vertices || children.head) return 0;
  // Ids are reserved once, for all 2 * n * n numbers, and outlive a collapse, so a triangle has
  // the same id after each expansion. Without a registry they start at 0.
  if (idBase == -1) idBase = registry ? registry->reserveRayIds(2 * n * n) : 0;
  count = createChildren(*this, children);
  if (registry) {
    for (StaticGridTriangle* t = children.head; t; t = t->next) registry->insert(key, t, this, t->id);
  }
  return 16 * count;
}

int StaticGrid::collapse(DynamicRaycaster<StaticBox>* registry, int key) {
  const int removed = count;
  // Unregister before freeing, as the registry was given pointers to these triangles.
  if (registry && children.head) registry->remove(key, this);
  freeChildren();
  return 16 * removed;
}

Vector StaticGrid::hitFaceCoords(const RayTreePrimitive* hit, const float weights[3]) const {
  return faceCoords(*this, hit, weights);
}

void StaticGridTriangle::corners(Vector p[3]) const {
  int c[3];
  if (!gridTriangleCorners(grid->n, id - grid->idBase, c)) {
    p[0] = p[1] = p[2] = Vector(0.0f, 0.0f, 0.0f);
    return;
  }
  for (int k = 0; k < 3; ++k) p[k] = grid->vertices[c[k]];
}

int StaticGridTriangle::intersect(RayQuery& ray) {
  // Keeps a ray from hitting again the triangle it starts on.
  if (id == ray.skipId || ray.leaving == this) return 0;
  Vector p[3];
  corners(p);
  const double d[3] = {ray.direction[0], ray.direction[1], ray.direction[2]};
  TriangleHit h;
  if (!hitTriangle(p[0], p[1], p[2], ray.origin, d, ray.segStart, ray.segEnd, ray.hit.distance, h)) return 0;
  recordTriangleHit(ray, this, id, h);
  return 1;
}

int StaticGridTriangle::intersectBunch(const RayBunch& rays, HitBunch& hits, const double* intervalA,
                                       const double* intervalB, const uint8_t* lanes, int count) {
  Vector p[3];
  corners(p);
  return hitTriangleBunch(p, this, id, rays, hits, intervalA, intervalB, lanes, count);
}

void StaticGridTriangle::getGNormal(Vector& normal) const {
  Vector p[3];
  corners(p);
  // Not normalised: the length is twice the triangle's area. Upright and inverted corners wind the
  // same way, so neighbours on a flat grid agree in direction.
  normal = crossProduct(p[1] - p[0], p[2] - p[0]);
}

void StaticGridTriangle::getBBox(StaticBox& b) {
  Vector p[3];
  corners(p);
  b.makeEmpty();
  for (const Vector& c : p) grow(b, c);
}

void StaticGridTriangle::splitBBox(int axisCode, float position, StaticBox& left, StaticBox& right) {
  Vector p[3];
  corners(p);
  splitTriangleBox(p, axisCode, position, left, right);
}

// ---- Moving grids ----

void MovingGrid::reset() {
  idBase = -1;
  baseVertices = nullptr;
  velocities = nullptr;
  n = 0;
  keepMask = nullptr;
}

void MovingGrid::freeChildren() {
  freeList(children);
  count = 0;
}

// The low two bits of the code pick the axis and the bits above them choose between the base and
// velocity boxes: code 1 cuts base y, code 5 cuts velocity y.
void MovingGrid::splitBBox(int axisCode, float position, MovingBox& left, MovingBox& right) {
  left = box;
  right = box;
  const int k = axisCode & 3;
  if (k > 2) return;
  ((axisCode >> 2) ? left.velocity : left.base).pmax[k] = position;
  ((axisCode >> 2) ? right.velocity : right.base).pmin[k] = position;
}

int MovingGrid::expand(DynamicRaycaster<MovingBox>* registry, int key) {
  if (n <= 0 || !baseVertices || !velocities || children.head) return 0;
  if (idBase == -1) idBase = registry ? registry->reserveRayIds(2 * n * n) : 0;
  count = createChildren(*this, children);
  if (registry) {
    for (MovingGridTriangle* t = children.head; t; t = t->next) registry->insert(key, t, this, t->id);
  }
  return 16 * count;
}

int MovingGrid::collapse(DynamicRaycaster<MovingBox>* registry, int key) {
  const int removed = count;
  if (registry && children.head) registry->remove(key, this);
  freeChildren();
  return 16 * removed;
}

Vector MovingGrid::hitFaceCoords(const RayTreePrimitive* hit, const float weights[3]) const {
  return faceCoords(*this, hit, weights);
}

void MovingGridTriangle::corners(Vector p[3], float time) const {
  int c[3];
  if (!gridTriangleCorners(grid->n, id - grid->idBase, c)) {
    p[0] = p[1] = p[2] = Vector(0.0f, 0.0f, 0.0f);
    return;
  }
  // Base positions are those at time 0, not at the interval's start t0, so the ray's time is used
  // as it is.
  for (int k = 0; k < 3; ++k) p[k] = grid->baseVertices[c[k]] + grid->velocities[c[k]] * time;
}

int MovingGridTriangle::intersect(RayQuery& ray) {
  if (id == ray.skipId || ray.leaving == this) return 0;
  // With intervals 0 to 0.5 and 0.5 to 1, a ray at 0.5 is tested only by the second grid and is
  // not hit twice; one at 1 still finds the second.
  const float time = ray.time;
  // Half open, except the interval that closes the shutter.
  if (time < grid->t0 || (time >= grid->t1 && !(grid->t1 >= 1.0f && time == grid->t1))) return 0;
  Vector p[3];
  corners(p, time);
  const double d[3] = {ray.direction[0], ray.direction[1], ray.direction[2]};
  TriangleHit h;
  if (!hitTriangle(p[0], p[1], p[2], ray.origin, d, ray.segStart, ray.segEnd, ray.hit.distance, h)) return 0;
  recordTriangleHit(ray, this, id, h);
  return 1;
}

void MovingGridTriangle::getGNormal(Vector& normal, float time) const {
  Vector p[3];
  corners(p, time);
  normal = crossProduct(p[1] - p[0], p[2] - p[0]);
}

// Positions and velocities are bounded separately. For times from 0 up, the base box plus time
// times the velocity box encloses the triangle, though not always tightly.
void MovingGridTriangle::getBBox(MovingBox& b) {
  int c[3];
  b = MovingBox();
  b.tmin = grid->t0;
  b.tmax = grid->t1;
  if (!gridTriangleCorners(grid->n, id - grid->idBase, c)) return;
  for (int k = 0; k < 3; ++k) {
    grow(b.base, grid->baseVertices[c[k]]);
    grow(b.velocity, grid->velocities[c[k]]);
  }
}

void MovingGridTriangle::splitBBox(int axisCode, float position, MovingBox& left, MovingBox& right) {
  int c[3];
  Vector base[3] = {Vector(0.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 0.0f)};
  Vector velocity[3] = {base[0], base[1], base[2]};
  if (gridTriangleCorners(grid->n, id - grid->idBase, c)) {
    for (int k = 0; k < 3; ++k) {
      base[k] = grid->baseVertices[c[k]];
      velocity[k] = grid->velocities[c[k]];
    }
  }
  splitMovingTriangleBox(base, velocity, grid->t0, grid->t1, axisCode, position, left, right);
}

}  // namespace NUtils
