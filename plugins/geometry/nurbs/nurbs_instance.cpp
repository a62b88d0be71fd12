/*
 * Turns a NURBS surface and its motion keys into geometry for the ray server and fills in the
 * shading data of the hits. StaticNurbsInstance::compileGeometry builds a control net, a partition
 * and a set of per-thread workspaces for each key, then one keyframe per pair of neighbouring
 * keys, or a single still one. A keyframe registers a regular grid, a full static triangulation,
 * or boxes that make their triangles when expanded and free them when collapsed. A hit id minus
 * the first id of its range indexes the stored corner parameters, from which fillHit evaluates the
 * surface. Its derivative matrix goes through a per-thread cache to getUVWTransform.
 */
#include "plugins/geometry/nurbs/nurbs_instance.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "core/records.h"
#include "core/renderer.h"
#include "core/shading/services.h"
#include "plugins/geometry/nurbs/nurbs_plugins.h"
#include "sdk/interfaces/context.h"
#include "sdk/utils/progress.h"

namespace NUtils {

namespace {

// Bytes an expansion reports per triangle.
constexpr int kStaticTriangleBytes = 52;
constexpr int kMovingTriangleBytes = 96;

// Partition points carry v in x and u in y. The corner tables are kept as (u, v), so points coming
// from a partition pass through here first.
UVPoint swapped(const UVPoint* p) { return UVPoint(p->y, p->x); }

// The products are formed in double, because for small or thin triangles they nearly cancel, and
// float would lose most of the remaining digits.
Vector crossD(const Vector& a, const Vector& b) {
  return Vector(float(double(a.y) * b.z - double(a.z) * b.y), float(double(a.z) * b.x - double(a.x) * b.z),
                float(double(a.x) * b.y - double(a.y) * b.x));
}

template <class Box>
void splitInto(const StaticBox& box, int axis, float position, StaticBox& left, StaticBox& right) {
  // Both halves start as full copies, so the other two axes stay as they were. A box from 0 to 10
  // split at 4 gives 0 to 4 and 4 to 10; the position is not clamped and has to lie inside the
  // box.
  left = right = box;
  left.pmax[axis] = position;
  right.pmin[axis] = position;
}

void growBox(StaticBox& box, const Vector& p) {
  for (int k = 0; k < 3; ++k) {
    box.pmin[k] = std::min(box.pmin[k], p[k]);
    box.pmax[k] = std::max(box.pmax[k], p[k]);
  }
}

// Inverted bounds, so that the first point given to growBox becomes both the minimum and the
// maximum.
void makeEmpty(StaticBox& box) {
  for (int k = 0; k < 3; ++k) {
    box.pmin[k] = 1e20f;
    box.pmax[k] = -1e20f;
  }
}

// The (u, v) normalisation of one direction of a net: the start and 1 / length of its domain.
void domainScale(double a, double b, float& start, float& scale) {
  // A domain of no length would divide by zero, so it maps with start 0 and scale 1. Otherwise a
  // domain from 2 to 6 gives start 2 and scale 0.25, which takes the parameter 3 to 0.25.
  if (a == b) {
    start = 0.0f;
    scale = 1.0f;
  } else {
    start = float(a);
    scale = float(1.0 / (b - a));
  }
}

}  // namespace

// Blends the corner parameters of face f with the barycentric weights of the hit. The corners must
// have been appended in the order in which the triangle's points were given to the ray server. An
// index out of range returns false and leaves u and v untouched.
bool NurbsCorners::at(int f, const float w[3], double& u, double& v) const {
  if (f < 0 || f >= count()) return false;
  const UVPoint& p = a[size_t(f)];
  const UVPoint& q = b[size_t(f)];
  const UVPoint& r = c[size_t(f)];
  u = double(w[0]) * p.x + double(w[1]) * q.x + double(w[2]) * r.x;
  v = double(w[0]) * p.y + double(w[1]) * q.y + double(w[2]) * r.y;
  return true;
}

// Inverts the matrix whose columns are dPdu, dPdv and n, so the result takes a small step in space
// to the change in (u, v, w). With dPdu (2, 0, 0), dPdv (0, 4, 0), n (0, 0, 1) and scales of 1 the
// determinant is 8 and the first row (4, 0, 0) / 8, so a step of 1 along x changes u by 0.5.
Matrix uvwDerivativeMatrix(const Vector& dPdu, const Vector& dPdv, const Vector& n, float uScale, float vScale) {
  // The rows of the inverse are the cofactor columns over the determinant.
  const double c[3][3] = {{dPdu.x, dPdu.y, dPdu.z}, {dPdv.x, dPdv.y, dPdv.z}, {n.x, n.y, n.z}};
  auto cross = [](const double* x, const double* y, double* out) {
    out[0] = x[1] * y[2] - x[2] * y[1];
    out[1] = x[2] * y[0] - x[0] * y[2];
    out[2] = x[0] * y[1] - x[1] * y[0];
  };
  double rows[3][3];
  cross(c[1], c[2], rows[0]);
  cross(c[2], c[0], rows[1]);
  cross(c[0], c[1], rows[2]);
  const double det = c[0][0] * rows[0][0] + c[0][1] * rows[0][1] + c[0][2] * rows[0][2];
  Matrix m(0);
  // Derivatives that vanish or are parallel, as at an edge collapsed to a point, have no inverse.
  // The isfinite test catches NaN, which compares unequal to 0.
  if (det == 0.0 || !std::isfinite(det)) return m;
  // The scales turn changes of the raw knot parameters into changes of the normalised ones that
  // getUVW returns; w has no domain to normalise.
  const double scale[3] = {double(uScale) / det, double(vScale) / det, 1.0 / det};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m.f[j][i] = float(rows[i][j] * scale[i]);
  return m;
}

// ---- Shade data

NurbsShadeData::NurbsShadeData(StaticNurbsInstance* instance, StaticNurbsInstanceKeyframe* keyframe,
                               const NurbsCorners* corners, bool answersLightList)
    : BaseShadeData(instance), keyframe(keyframe), corners(corners), answersLightList(answersLightList) {}

// The light list is answered by the shade data of a keyframe, created with answersLightList true,
// and refused by that of the partition primitives, created with false.
PluginInterface* NurbsShadeData::newInterface(InterfaceID id) {
  if (id == EXT_MAPPED_SURFACE) return static_cast<MappedSurface*>(this);
  if (id == EXT_LIGHT_LIST && !answersLightList) return nullptr;
  return BaseShadeData::newInterface(id);
}

// The surface's setting and the instance's flag both have to be on; either one alone hides the
// object.
int NurbsShadeData::getGBufferFlag(const NyraContext*) {
  return keyframe->plugin->primary_visibility != 0 && owner->primaryVisibility != 0 ? 1 : 0;
}

// Gives the hit's parameters normalised to the domain of the first key's net, with a third
// component of 0. The channel is ignored. The lookup relies on faceIndex being relative to the
// owner's range, as fillHit stores it.
void NurbsShadeData::getUVW(Vector& result, const NyraContext& rc, int) {
  double u = 0.0, v = 0.0;
  if (!corners->at(rc.isData.faceIndex, rc.isData.weights, u, v)) {
    result = Vector(0.0f, 0.0f, 0.0f);
    return;
  }
  result = Vector(float((u - double(keyframe->uMin)) * double(keyframe->uScale)),
                  float((v - double(keyframe->vMin)) * double(keyframe->vScale)), 0.0f);
}

// The offset is set in any case. The matrix keeps what the caller passed in unless the cache holds
// the one of this very hit.
void NurbsShadeData::getUVWTransform(Transform& result, const NyraContext& rc, int channel) {
  getUVW(result.offs, rc, channel);
  const std::vector<NurbsThreadCache*>* caches = keyframe->instance->threadCaches;
  if (!caches || rc.threadIndex < 0 || size_t(rc.threadIndex) >= caches->size()) return;
  const NurbsThreadCache* cache = (*caches)[size_t(rc.threadIndex)];
  const int i = rc.rayLevel;
  if (!cache || i < 0 || i >= cache->entries.count()) return;
  const NurbsCacheEntry& entry = cache->entries[i];
  // Entries are reused by ray level, so a later hit on the same level overwrites this one. Equal
  // stamps show that the matrix belongs to the hit being shaded.
  if (entry.stamp == rc.hitStamp) result.m = entry.uvwMatrix;
}

// ---- Partition primitives

StaticNurbsPartitionPrimitive::StaticNurbsPartitionPrimitive(PartitionNode* node_,
                                                             StaticNurbsInstanceKeyframe* keyframe_)
    : node(node_), keyframe(keyframe_), shadeData(keyframe_->instance, keyframe_, &corners, false) {
  makeEmpty(bbox);
  const ControlNet& patch = node->patch;
  // With positive weights a NURBS patch lies within the convex hull of its control points, so
  // their box bounds the surface without evaluating it.
  for (const HomogeneousPoint& p : patch.points) growBox(bbox, toCartesian(p));
  if (!moving()) return;
  movingBox.tmin = keyframe->t0;
  movingBox.tmax = keyframe->t1;
  makeEmpty(movingBox.base);
  makeEmpty(movingBox.velocity);
  // The patch belongs to the first key and says nothing about the motion. The triangles are
  // therefore made once here to bound their start positions and their velocities.
  triangulate(0);
  for (MovingTriangle* t = movingTriangles.head; t; t = t->next)
    for (int k = 0; k < 3; ++k) {
      growBox(movingBox.base, t->base[k]);
      growBox(movingBox.velocity, t->velocity[k]);
    }
  // expand takes a triangleCount above 0 as already expanded. Left in place, these triangles would
  // never be inserted into a registry.
  freeTriangles();
}

StaticNurbsPartitionPrimitive::~StaticNurbsPartitionPrimitive() { freeTriangles(); }

bool StaticNurbsPartitionPrimitive::moving() const { return keyframe->moving != 0; }

void StaticNurbsPartitionPrimitive::StaticView::splitBBox(int axisCode, float position, StaticBox& left,
                                                          StaticBox& right) {
  splitInto<StaticBox>(self->bbox, axisCode & 3, position, left, right);
}

void StaticNurbsPartitionPrimitive::MovingView::splitBBox(int axisCode, float position, MovingBox& left,
                                                          MovingBox& right) {
  // Copies the times and the part that is not split into both halves. Bit 2 of the code picks the
  // velocity box and the low two bits the axis: code 5 splits the velocity along axis 1, code 2
  // the base along axis 2.
  left = right = self->movingBox;
  const bool velocity = (axisCode >> 2) & 1;
  splitInto<StaticBox>(velocity ? self->movingBox.velocity : self->movingBox.base, axisCode & 3, position,
                       velocity ? left.velocity : left.base, velocity ? right.velocity : right.base);
}

void StaticNurbsPartitionPrimitive::triangulate(int thread) {
  freeTriangles();
  threadIndex = thread;
  // All primitives of a key share its partition, which has a single callback slot. Without the
  // lock, two threads expanding at once could send triangles to each other's primitive.
  // threadIndex is set beforehand because addTriangle picks its workspace by it.
  std::lock_guard<std::mutex> guard(keyframe->partitionLock());
  SurfacePartition* partition = keyframe->partition0;
  partition->setTriangleCallback(this);
  partition->triangulate(node);
  partition->setTriangleCallback(nullptr);
}

void StaticNurbsPartitionPrimitive::addTriangle(const UVPoint* c0, const UVPoint* c1, const UVPoint* c2) {
  // Reading a partition point as (u, v) exchanges its coordinates, which mirrors the triangle;
  // exchanging the first two corners restores the winding. The corners are appended below in this
  // same order, so that the hit weights fit them.
  const UVPoint* c[3] = {c1, c0, c2};
  Vector p[3];
  for (int k = 0; k < 3; ++k) p[k] = keyframe->surfacePoint(0, c[k]->y, c[k]->x, threadIndex);
  // The number within this primitive: it indexes the corner table and is the offset from
  // firstFaceIndex.
  const int local = triangleCount;
  if (moving()) {
    Vector q[3];
    for (int k = 0; k < 3; ++k) q[k] = keyframe->surfacePoint(1, c[k]->y, c[k]->x, threadIndex);
    MovingTriangle* t = newMovingTriangle(movingTriangles, &movingView, local);
    t->set(p, q, keyframe->t0, keyframe->t1);
  } else {
    StaticTriangle* t = newStaticTriangle(staticTriangles, &staticView, local);
    for (int k = 0; k < 3; ++k) t->p[k] = p[k];
  }
  corners.append(swapped(c1), swapped(c0), swapped(c2));
  ++triangleCount;
}

template <class Box>
int StaticNurbsPartitionPrimitive::expand(DynamicRaycaster<Box>* registry, int thread) {
  // Returns 0 bytes when there is nothing to do: without a registry, or when the triangles are
  // already there.
  if (!registry || triangleCount > 0) return 0;
  triangulate(thread);
  // Ids are reserved once, at the first expansion, and kept across collapses, so a triangle gets
  // the same id each time. With a first id of 100, triangle 7 is hit as 107.
  if (firstFaceIndex == -1) {
    reservedCount = triangleCount;
    firstFaceIndex = registry->reserveRayIds(reservedCount);
  }
  // Expansions are repeatable: a later one makes the same triangles; none past the range is kept.
  auto insertAll = [&](auto* head, auto* view) {
    for (auto* t = head; t; t = t->next)
      if (t->id < reservedCount) registry->insert(thread, t, view, firstFaceIndex + t->id);
  };
  if constexpr (std::is_same_v<Box, MovingBox>)
    insertAll(movingTriangles.head, &movingView);
  else
    insertAll(staticTriangles.head, &staticView);
  keyframe->triangleCount += triangleCount;
  // The size uses the same count and factor as in collapse, so the bytes added here are given back
  // there.
  return triangleCount * (moving() ? kMovingTriangleBytes : kStaticTriangleBytes);
}

template <class Box>
int StaticNurbsPartitionPrimitive::collapse(DynamicRaycaster<Box>* registry, int thread) {
  // Taken now, because freeTriangles sets the count to 0 and the byte result still needs it.
  const int n = triangleCount;
  if (n == 0) return 0;
  // The registry was given pointers to these triangles, so they are removed from it before they
  // are deleted.
  if (registry) {
    if constexpr (std::is_same_v<Box, MovingBox>)
      registry->remove(thread, &movingView);
    else
      registry->remove(thread, &staticView);
  }
  corners.release();
  keyframe->triangleCount -= n;
  freeTriangles();
  return n * (moving() ? kMovingTriangleBytes : kStaticTriangleBytes);
}

// The templates are defined in this file, so both box types are instantiated here for callers
// elsewhere to link against.
template int StaticNurbsPartitionPrimitive::expand(DynamicRaycaster<StaticBox>*, int);
template int StaticNurbsPartitionPrimitive::expand(DynamicRaycaster<MovingBox>*, int);
template int StaticNurbsPartitionPrimitive::collapse(DynamicRaycaster<StaticBox>*, int);
template int StaticNurbsPartitionPrimitive::collapse(DynamicRaycaster<MovingBox>*, int);

// Can be called again at any time, since the lists are left empty. It leaves firstFaceIndex and
// reservedCount alone, so that the next expansion finds its id range.
void StaticNurbsPartitionPrimitive::freeTriangles() {
  for (StaticTriangle* t = staticTriangles.head; t;) {
    StaticTriangle* next = t->next;
    delete t;
    t = next;
  }
  for (MovingTriangle* t = movingTriangles.head; t;) {
    MovingTriangle* next = t->next;
    delete t;
    t = next;
  }
  staticTriangles = {};
  movingTriangles = {};
  corners.clear();
  triangleCount = 0;
}

void StaticNurbsPartitionPrimitive::StaticView::setIntersectionData(const RayQuery& ray, IntersectionData& data) {
  auto* t = static_cast<StaticTriangle*>(ray.hit.primitive);
  // A triangle of another owner has other corner tables, so the data is left as it is.
  if (!t || t->owner != this) return;
  self->keyframe->fillHit(ray, data, self->corners, self->shadeData, ray.hit.hitId - self->firstFaceIndex, t->p);
}

void StaticNurbsPartitionPrimitive::MovingView::setIntersectionData(const RayQuery& ray, IntersectionData& data) {
  auto* t = static_cast<MovingTriangle*>(ray.hit.primitive);
  if (!t || t->owner != this) return;
  // The ray meets the triangle where it is at the ray's time, so the corners are taken there too.
  const Vector p[3] = {t->cornerAt(0, ray.time), t->cornerAt(1, ray.time), t->cornerAt(2, ray.time)};
  self->keyframe->fillHit(ray, data, self->corners, self->shadeData, ray.hit.hitId - self->firstFaceIndex, p);
}

// ---- Keyframes

namespace {

// Makes one partition primitive per retained node and hands it to the ray server.
class PartitionSaverCallback : public PartitionCallback {
public:
  PartitionSaverCallback(RayServerInterface* rayServer, StaticNurbsInstanceKeyframe* keyframe)
      : rayServer(rayServer), keyframe(keyframe) {}
  void addPatch(PartitionNode* node) override {
    // Held by pointer, so the primitive stays where it is while the vector grows; the ray server
    // is given the address of a view inside it.
    keyframe->primitives.push_back(std::make_unique<StaticNurbsPartitionPrimitive>(node, keyframe));
    StaticNurbsPartitionPrimitive* p = keyframe->primitives.back().get();
    const int id = rayServer->newRayId();
    if (keyframe->moving)
      rayServer->addMovingPrimitive(&p->movingView, nullptr, id);
    else
      rayServer->addStaticPrimitive(&p->staticView, nullptr, id);
  }

  RayServerInterface* rayServer;
  StaticNurbsInstanceKeyframe* keyframe;
};

}  // namespace

StaticNurbsInstanceKeyframe::StaticNurbsInstanceKeyframe(StaticNurbsInstance* instance_)
    : instance(instance_), plugin(instance_->surface), shadeData(instance_, this, &corners, true) {}

StaticNurbsInstanceKeyframe::~StaticNurbsInstanceKeyframe() = default;

// Has to run before build and needs the partitions of both keys in place. The keyframe keeps plain
// pointers into them, which the instance must not free while the keyframe lives.
void StaticNurbsInstanceKeyframe::setup(int moving_, float t0_, float t1_, const TraceTransform& tm0_,
                                        const TraceTransform& tm1_, int key0_, int key1_) {
  moving = moving_;
  t0 = t0_;
  t1 = t1_;
  tm0 = tm0_;
  tm1 = tm1_;
  key0 = key0_;
  key1 = key1_;
  partition0 = &instance->partitions[size_t(key0)]->partition;
  net0 = &partition0->rootNet();
  net1 = &instance->partitions[size_t(key1)]->partition.rootNet();
  mirrored0 = mirrorDeterminant(tm0.m) < 0.0f;
  mirrored1 = moving && mirrorDeterminant(tm1.m) < 0.0f;
  domainScale(net0->uMin(), net0->uMax(), uMin, uScale);
  domainScale(net0->vMin(), net0->vMax(), vMin, vScale);
  // A mirroring transform reverses the winding, so it turns the sign over just as flipNormals
  // does. With both, the two cancel and the sign is 1.
  normalSign = (plugin->flipNormals ? -1.0f : 1.0f) * (mirrored0 ? -1.0f : 1.0f);
  triangleCount = 0;
}

// `key` is 0 for the start of the segment and anything else for its end. The workspaces lie key by
// key: with 4 threads, key 1 and thread 2 give index 6. A thread out of range gets null, which
// callers have to check.
NetEvalWorkspace* StaticNurbsInstanceKeyframe::workspace(int key, int thread) {
  if (thread < 0 || thread >= instance->workspaceThreads) return nullptr;
  const int k = key ? key1 : key0;
  return &instance->workspaces[size_t(k) * size_t(instance->workspaceThreads) + size_t(thread)];
}

Vector StaticNurbsInstanceKeyframe::surfacePoint(int key, double u, double v, int thread) {
  NetEvalWorkspace* ws = workspace(key, thread);
  if (!ws) return Vector(0.0f, 0.0f, 0.0f);
  return toCartesianOrRaw(ws->evaluatePoint(u, v));
}

std::mutex& StaticNurbsInstanceKeyframe::partitionLock() { return instance->partitions[size_t(key0)]->lock; }

void StaticNurbsInstanceKeyframe::build(RayServerInterface* rayServer_) {
  rayServer = rayServer_;
  if (!rayServer) return;
  // The regular mode takes precedence over generateStatic.
  if (plugin->regularSubdiv) {
    buildRegular();
  } else if (plugin->generateStatic) {
    // The number of triangles is known only after all leaves are done. Reserving 0 ids gives the
    // first one, and the real number is claimed below; nothing else may take ids in between.
    firstFaceIndex = rayServer->reserveRayIds(0);
    std::lock_guard<std::mutex> guard(partitionLock());
    partition0->setTriangleCallback(this);
    // For each leaf this calls addPatch, which triangulates the node, and the partition then calls
    // addTriangle once per triangle.
    partition0->visitLeaves(*this);
    partition0->setTriangleCallback(nullptr);
    rayServer->reserveRayIds(triangleCount);
    // The triangles have been copied into points0, points1 and the corner table, so these nodes
    // are no longer needed. In the on-demand mode below the primitives keep pointers to their
    // nodes, so nothing is released.
    partition0->releaseTransientNodes();
  } else {
    PartitionSaverCallback saver(rayServer, this);
    partition0->visitLeaves(saver);
  }
}

void StaticNurbsInstanceKeyframe::buildRegular() {
  const int U = plugin->regularUSteps, V = plugin->regularVSteps;
  // Also keeps the two divisions below from dividing by zero.
  if (U < 1 || V < 1) return;
  const double uLo = net0->uMin(), uHi = net0->uMax(), vLo = net0->vMin(), vHi = net0->vMax();
  const double du = (uHi - uLo) / U, dv = (vHi - vLo) / V;
  // Two triangles per cell, so the number is known beforehand: 20 by 20 steps take 800 ids.
  firstFaceIndex = rayServer->reserveRayIds(2 * U * V);
  for (int i = 0; i < U; ++i)
    for (int j = 0; j < V; ++j) {
      // Computed from the index and not by adding up steps, so the end of a cell is exactly the
      // start of the next and shared corners coincide.
      const double ua = uLo + i * du, ub = uLo + (i + 1) * du, va = vLo + j * dv, vb = vLo + (j + 1) * dv;
      const UVPoint c[4] = {{ua, va}, {ub, va}, {ub, vb}, {ua, vb}};
      Vector p[4], q[4];
      for (int k = 0; k < 4; ++k) {
        p[k] = surfacePoint(0, c[k].x, c[k].y, 0);
        q[k] = moving ? surfacePoint(1, c[k].x, c[k].y, 0) : p[k];
      }
      // Both triangles share the diagonal from corner 0 to corner 2. These corners are already (u,
      // v) and need no exchange.
      const Vector a[3] = {p[0], p[1], p[2]}, qa[3] = {q[0], q[1], q[2]};
      addOwnTriangle(a, qa);
      corners.append(c[0], c[1], c[2]);
      const Vector b[3] = {p[0], p[2], p[3]}, qb[3] = {q[0], q[2], q[3]};
      addOwnTriangle(b, qb);
      corners.append(c[0], c[2], c[3]);
    }
}

void StaticNurbsInstanceKeyframe::addOwnTriangle(const Vector p[3], const Vector q[3]) {
  // The offset from firstFaceIndex is also the index into points0, points1 and the corners.
  // Callers must therefore append exactly one corner triple per triangle.
  const int id = firstFaceIndex + triangleCount;
  auto* owner = static_cast<GeometryGenerator*>(this);
  if (moving)
    rayServer->addMovingTriangle(owner, id, &p[0].x, &p[1].x, &p[2].x, &q[0].x, &q[1].x, &q[2].x, t0, t1);
  else
    rayServer->addStaticTriangle(owner, id, &p[0].x, &p[1].x, &p[2].x);
  points0.push_back({p[0], p[1], p[2]});
  if (moving) points1.push_back({q[0], q[1], q[2]});
  ++triangleCount;
}

// Called from visitLeaves while build holds the partition lock; taking it again here would
// deadlock, as std::mutex is not recursive.
void StaticNurbsInstanceKeyframe::addPatch(PartitionNode* node) { partition0->triangulate(node); }

void StaticNurbsInstanceKeyframe::addTriangle(const UVPoint* c0, const UVPoint* c1, const UVPoint* c2) {
  const UVPoint* c[3] = {c1, c0, c2};
  Vector p[3], q[3];
  for (int k = 0; k < 3; ++k) {
    p[k] = surfacePoint(0, c[k]->y, c[k]->x, 0);
    q[k] = moving ? surfacePoint(1, c[k]->y, c[k]->x, 0) : p[k];
  }
  addOwnTriangle(p, q);
  corners.append(swapped(c1), swapped(c0), swapped(c2));
}

void StaticNurbsInstanceKeyframe::setIntersectionData(const RayQuery& ray, IntersectionData& data) {
  const int f = ray.hit.hitId - firstFaceIndex;
  if (f < 0 || size_t(f) >= points0.size()) {
    // Without a stored triangle the hit gets its general data and face index but no normals.
    fillHit(ray, data, corners, shadeData, f, nullptr);
    return;
  }
  const std::array<Vector, 3>& a = points0[size_t(f)];
  Vector p[3] = {a[0], a[1], a[2]};
  if (moving && size_t(f) < points1.size()) {
    const std::array<Vector, 3>& b = points1[size_t(f)];
    // For a segment from 0.25 to 0.5 a ray at 0.3125 gives 0.25, so the corners are three quarters
    // of the start and one quarter of the end.
    const float s = t1 != t0 ? (ray.time - t0) / (t1 - t0) : 0.0f;
    for (int k = 0; k < 3; ++k) p[k] = a[k] * (1.0f - s) + b[k] * s;
  }
  fillHit(ray, data, corners, shadeData, f, p);
}

void StaticNurbsInstanceKeyframe::fillHit(const RayQuery& ray, IntersectionData& data, const NurbsCorners& owned,
                                          NurbsShadeData& shade, int f, const Vector p[3]) {
  fillInstanceHit(ray, data, *instance, shade.asShadeable(), shade.asShadeData(), nullptr);
  // Relative to the range, not the ray id, because getUVW looks the corners up with it. Set after
  // the general fill, so that it stands.
  data.faceIndex = f;
  if (!p) return;
  const Vector e1 = p[1] - p[0], e2 = p[2] - p[0];
  const Vector g = crossD(e1, e2);
  data.gnormal = g * normalSign;
  // Stored as one corner and two edges, not as three corners.
  data.triangle[0] = p[0];
  data.triangle[1] = e1;
  data.triangle[2] = e2;

  double u = 0.0, v = 0.0;
  NetEvalWorkspace* ws = workspace(0, ray.threadIndex);
  // Without parameters or a workspace the flat normal has to do. A triangle without area has none
  // either and gets the z axis.
  if (!owned.at(f, ray.hit.weights, u, v) || !ws) {
    const float len = length(g);
    data.normal = len > 0.0f ? g * (normalSign / len) : Vector(0.0f, 0.0f, normalSign);
    return;
  }
  Vector n, du, dv;
  ws->evaluateFrame(u, v, n, du, dv);
  data.normal = n * normalSign;
  std::vector<NurbsThreadCache*>* caches = instance->threadCaches;
  // threadIndex needs no test against 0 here, since workspace returned null for negative ones.
  if (!caches || ray.threadIndex >= int(caches->size()) || ray.rayLevel < 0) return;
  NurbsThreadCache* cache = (*caches)[size_t(ray.threadIndex)];
  if (!cache) return;
  const int i = ray.rayLevel;
  if (i >= cache->entries.count()) {
    const int old = cache->entries.count();
    cache->entries.setCount(i + 1);
    // New levels start with stamp 0. Growing from 3 entries to reach level 5 clears 3, 4 and 5,
    // and then only 5 gets the stamp and matrix of this hit.
    for (int k = old; k <= i; ++k) cache->entries[k].stamp = 0;
  }
  NurbsCacheEntry& entry = cache->entries[i];
  entry.stamp = ray.hitStamp;
  entry.uvwMatrix = uvwDerivativeMatrix(du, dv, n, uScale, vScale);
}

// ---- Instances

StaticNurbsInstance::StaticNurbsInstance(GeomStaticNURBS* surface_, MaterialInterface* material_,
                                         BSDFInterface* bsdf_, int nodeKey_, int threadCount_,
                                         VolumetricInterface* volume_, NyraPluginList* lights, int objectID_,
                                         const char* userAttributes_, std::vector<NurbsThreadCache*>* caches,
                                         int primaryVisibility_)
    : BaseInstance(surface_, material_, bsdf_, nodeKey_, volume_, lights, TraceTransform(Transform(1)), objectID_,
                   userAttributes_, primaryVisibility_),
      surface(surface_),
      threadCount(threadCount_),
      threadCaches(caches) {}

StaticNurbsInstance::~StaticNurbsInstance() { clearGeometry(nullptr); }

// Rebuilds everything from scratch. Missing input, or a key whose net cannot be built, leaves the
// instance empty, and as keyframes are made only after all nets are, the ray server has received
// nothing by then.
void StaticNurbsInstance::compileGeometry(NyraRenderer* renderer, const TraceTransform* tms, const double* times,
                                          int n) {
  clearGeometry(renderer);
  if (!surface || !tms || !times || n < 1) return;
  NyraSequenceData* sd = renderer ? renderer->getSequenceData() : nullptr;
  RayServerInterface* rayServer = sd ? sd->rayServer : nullptr;
  ProgressCallback* progress = sd ? sd->progress : nullptr;
  pixelEvaluator = std::make_unique<ProjectedPixelLengthEvaluator>(renderer ? renderer->getCurrentFrameData() : nullptr);

  // Render threads evaluate with their own workspaces: as many as the renderer has now.
  workspaceThreads = std::max({threadCount, renderer ? getRenderThreadCount(renderer) : 0, 1});
  // Sized once for all keys and threads, because pointers into the vector are handed out below; 3
  // keys and 4 threads make 12.
  workspaces.resize(size_t(n) * size_t(workspaceThreads));
  for (int k = 0; k < n; ++k) {
    partitions.push_back(std::make_unique<KeyPartition>());
    SurfacePartition& partition = partitions.back()->partition;
    // The first key of a frame reads the settings too.
    const NurbsSurfaceKey* key = surface->compileGeometry(times[k]);
    // Copied only after the key was compiled, because that call is what refreshes the surface's
    // settings.
    NetSettings settings;
    settings.uDegree = surface->uDegree;
    settings.vDegree = surface->vDegree;
    settings.uDirectionType = surface->uDirectionType;
    settings.vDirectionType = surface->vDirectionType;
    const std::string why = buildControlNet(*key, tms[k], settings, partition.rootNet());
    // An empty text means success, any other is the reason of the failure.
    if (!why.empty()) {
      // A surface without a name of its own is named by its plug-in type.
      const char* name = surface->getName();
      PluginDesc* desc = name ? nullptr : surface->getPluginDesc();
      if (!name) name = desc && desc->getName() ? desc->getName() : "";
      if (progress)
        progress->logWarning("NURBS plugin %s: %s at time %g. It will be excluded from rendering.\n", name,
                             why.c_str(), times[k]);
      // One bad key drops the whole instance, including the nets already built for earlier keys.
      clearGeometry(renderer);
      return;
    }
    ControlNet& net = partition.rootNet();
    for (int i = 0; i < workspaceThreads; ++i)
      net.prepareWorkspace(workspaces[size_t(k) * size_t(workspaceThreads) + size_t(i)]);
    // Trims shape the static and on-demand modes; the regular mode ignores them.
    TrimsFlatnessEvaluator trimsEvaluator;
    // Uses the workspace of thread 0 for this key, which was prepared just above.
    trimsEvaluator.set(&net, &workspaces[size_t(k) * size_t(workspaceThreads)], pixelEvaluator.get());
    const bool trimmed = !surface->regularSubdiv && !surface->trimRegions.empty();
    partition.prepare(surface->maxSubdivDepth, double(surface->flatnessCoef), pixelEvaluator.get(),
                      surface->generateStatic != 0, trimmed ? &surface->trimRegions : nullptr, &trimsEvaluator);
  }
  keyCount = n;

  if (n == 1) {
    keyframes.push_back(std::make_unique<StaticNurbsInstanceKeyframe>(this));
    keyframes.back()->setup(0, float(times[0]), float(times[0]), tms[0], tms[0], 0, 0);
    keyframes.back()->build(rayServer);
    return;
  }
  // n keys make n - 1 segments with times scaled to the range 0 to 1: keys at 10, 11 and 14 give 0
  // to 0.25 and 0.25 to 1.
  const double span = times[n - 1] - times[0];
  for (int i = 0; i + 1 < n; ++i) {
    // Equal first and last times leave no span to normalise by: every segment covers the frame.
    const float a = span != 0.0 ? float((times[i] - times[0]) / span) : 0.0f;
    const float b = span != 0.0 ? float((times[i + 1] - times[0]) / span) : 1.0f;
    keyframes.push_back(std::make_unique<StaticNurbsInstanceKeyframe>(this));
    keyframes.back()->setup(1, a, b, tms[i], tms[i + 1], i, i + 1);
    keyframes.back()->build(rayServer);
  }
}

// The keyframes go first, because they and their primitives point into the partitions and the
// workspaces. Neither the order of calls nor an empty instance matters, and the renderer is not
// used, so the destructor can pass null.
int StaticNurbsInstance::clearGeometry(NyraRenderer*) {
  keyframes.clear();
  pixelEvaluator.reset();
  partitions.clear();
  workspaces.clear();
  workspaceThreads = 0;
  keyCount = 0;
  return 1;
}

}  // namespace NUtils
