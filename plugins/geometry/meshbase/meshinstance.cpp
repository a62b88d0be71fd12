/*
 * Places one mesh instance in the ray server and fills in the intersection data of hits on it. The
 * mesh goes in either as copied world triangles or as one primitive with its own tree, and in both
 * cases as one object for a single sample or one object per motion interval. Compiling makes the
 * shade data first, then the geometry that points to it, and deletion runs the other way round. A
 * ray that meets a tree primitive is taken to object space and searched there, and its hit is then
 * refined on the face in world space.
 */
#include "plugins/geometry/meshbase/meshinstance.h"

#include <algorithm>
#include <cmath>

#include "core/records.h"
#include "core/renderer.h"
#include "raytrees/triangles.h"

namespace NUtils {

namespace {

NyraSequenceData* sequenceOf(NyraRenderer* renderer) { return renderer ? renderer->getSequenceData() : nullptr; }

// Gives null when any link of the chain is missing, so the compile methods test this one pointer
// and leave without registering anything.
RayServerInterface* rayServerOf(NyraRenderer* renderer) {
  NyraSequenceData* sd = sequenceOf(renderer);
  return sd ? sd->rayServer : nullptr;
}

void corners(MeshInfo* m, int f, const TraceTransform& tm, Vector out[3]) {
  const Vector* verts = m->getVertices();
  const int* face = m->getFaces() + 3 * f;
  // transformPoint with the transform held in locals, which the stores to out cannot change.
  const Vector x = tm.m.f[0], y = tm.m.f[1], z = tm.m.f[2];
  // The offset is narrowed to float here, so near a coordinate of 1e6 the corners move in steps of
  // 0.0625. That serves the triangles and shading data; hits are refined on the faces worldFace
  // builds in double.
  const Vector offset(float(tm.offs.x), float(tm.offs.y), float(tm.offs.z));
  for (int c = 0; c < 3; ++c) {
    const Vector v = verts[face[c]];
    out[c] = x * v.x + y * v.y + z * v.z + offset;
  }
}

// A face's first corner and two edges in double, from its three world corners.
void faceOf(const TracePoint c[3], double p[9]) {
  // The layout p[0..2] corner, p[3..5] first edge, p[6..8] second edge is what refineInWorld and
  // moveOntoFace read. Indexing from the address of x relies on x, y and z lying next to each
  // other in TracePoint.
  for (int k = 0; k < 3; ++k) {
    p[k] = (&c[0].x)[k];
    p[3 + k] = (&c[1].x)[k] - p[k];
    p[6 + k] = (&c[2].x)[k] - p[k];
  }
}

// A face of mesh m under tm in world space, in double.
void worldFace(MeshInfo* m, int f, const TraceTransform& tm, double p[9]) {
  const Vector* verts = m->getVertices();
  const int* face = m->getFaces() + 3 * f;
  TracePoint c[3];
  for (int k = 0; k < 3; ++k) {
    const Vector& v = verts[face[k]];
    // The vertex is widened before it is transformed, so the rounding of the product is that of
    // double and not of float.
    c[k] = tm * TracePoint(v.x, v.y, v.z);
  }
  faceOf(c, p);
}

// A moving mesh's point in world space at fraction s of its interval, as the search meets it: its
// object place q taken out of the object space that blends the inverse transforms inv0 and inv1.
// False where that blend is singular.
bool searchedPoint(const TraceTransform& inv0, const TraceTransform& inv1, double s, const double q[3],
                   double x[3]) {
  // Solves m * x + o = q for x, with m and o the matrix and offset blended at s. m is stored by
  // column: m[j] is the image of axis j, as f[j] is in the transforms.
  double m[3][3], o[3];
  for (int j = 0; j < 3; ++j) {
    const Vector& x0 = inv0.m.f[j];
    const Vector& x1 = inv1.m.f[j];
    m[j][0] = double(x0.x) + (double(x1.x) - double(x0.x)) * s;
    m[j][1] = double(x0.y) + (double(x1.y) - double(x0.y)) * s;
    m[j][2] = double(x0.z) + (double(x1.z) - double(x0.z)) * s;
  }
  o[0] = inv0.offs.x + (inv1.offs.x - inv0.offs.x) * s;
  o[1] = inv0.offs.y + (inv1.offs.y - inv0.offs.y) * s;
  o[2] = inv0.offs.z + (inv1.offs.z - inv0.offs.z) * s;
  double r[3][3];
  // Row i of the inverse is the cross product of the other two columns, divided by det. Taking
  // them in cyclic order saves any sign change: i = 1 uses columns 2 and 0.
  for (int i = 0; i < 3; ++i) {
    const double* u = m[(i + 1) % 3];
    const double* w = m[(i + 2) % 3];
    r[i][0] = u[1] * w[2] - u[2] * w[1];
    r[i][1] = u[2] * w[0] - u[0] * w[2];
    r[i][2] = u[0] * w[1] - u[1] * w[0];
  }
  const double det = m[0][0] * r[0][0] + m[0][1] * r[0][1] + m[0][2] * r[0][2];
  // The negated comparison refuses a NaN determinant as well as zero. x has not been written at
  // this point, so a caller's starting value survives a false return.
  if (!(std::fabs(det) > 0.0) || !std::isfinite(det)) return false;
  const double d[3] = {q[0] - o[0], q[1] - o[1], q[2] - o[2]};
  // Halfway through a turn of 30 degrees the two blended inverses shrink lengths by cos 15 =
  // 0.966, so the solved point lies 1 / 0.966 = 1.035 times as far from the axis as the mesh point
  // does.
  for (int i = 0; i < 3; ++i) x[i] = (r[i][0] * d[0] + r[i][1] * d[1] + r[i][2] * d[2]) / det;
  return true;
}

// A moving face in world space, in double, at fraction s of its interval, as the search meets it:
// its corners blended between meshes a and b, taken out of the object space that blends the
// inverse transforms inv0 and inv1 (the space the search's ray is taken to). A face blended in
// world space instead lies apart from its neighbours as the search sees them, under a turn.
void worldFace(MeshInfo* a, MeshInfo* b, int f, const TraceTransform& inv0, const TraceTransform& inv1, double s,
               double p[9]) {
  // Each sample's own face table is read, so the vertex numbers of face f may differ between a and
  // b, but f has to name the same face in both.
  const int* fa = a->getFaces() + 3 * f;
  const int* fb = b->getFaces() + 3 * f;
  TracePoint c[3];
  for (int k = 0; k < 3; ++k) {
    const Vector& va = a->getVertices()[fa[k]];
    const Vector& vb = b->getVertices()[fb[k]];
    const double q[3] = {double(va.x) + (double(vb.x) - double(va.x)) * s,
                         double(va.y) + (double(vb.y) - double(va.y)) * s,
                         double(va.z) + (double(vb.z) - double(va.z)) * s};
    // searchedPoint writes x on success only, so under a singular blend the corner keeps its
    // blended object place q.
    double x[3] = {q[0], q[1], q[2]};
    searchedPoint(inv0, inv1, s, q, x);
    c[k] = TracePoint(x[0], x[1], x[2]);
  }
  faceOf(c, p);
}

// Steps at which a moving point's path is taken, and the share added to its largest stray from the
// straight path between its ends (the path is smooth: between steps it strays a few 1e-3 of that
// more at most).
constexpr int kPathSteps = 16;
constexpr double kPathMargin = 0.1;

// The box of interval [t0, t1] grown to hold what the search meets: a blend of inverse transforms
// is no inverse of a blend, and under a turn it carries the points off the straight path between
// their places at the samples (under a turn of 30 degrees by up to 3.5 % of their distance from the axis).
void growToSearchedPaths(MeshInfo* start, MeshInfo* end, const TraceTransform& inv0, const TraceTransform& inv1,
                         float t0, float t1, MovingBox& box) {
  const int n = start->getNumVertices();
  // Without an end mesh, or with one whose vertices cannot be paired by index, the start mesh
  // serves for both ends and the path comes from the transforms alone.
  if (!end || end->getNumVertices() != n) end = start;
  const Vector* va = start->getVertices();
  const Vector* vb = end->getVertices();
  for (int i = 0; i < n; ++i) {
    double path[kPathSteps + 1][3];
    bool ok = true;
    // The path is taken at 17 points, s = 0, 1/16, ... 1, and ends early at the first one that is
    // singular or not finite. Adding the three coordinates tests them at once, since an infinity
    // or NaN in one of them carries into the sum.
    for (int k = 0; k <= kPathSteps && ok; ++k) {
      const double s = double(k) / kPathSteps;
      const double q[3] = {va[i].x + (double(vb[i].x) - va[i].x) * s, va[i].y + (double(vb[i].y) - va[i].y) * s,
                           va[i].z + (double(vb[i].z) - va[i].z) * s};
      ok = searchedPoint(inv0, inv1, s, q, path[k]) && std::isfinite(path[k][0] + path[k][1] + path[k][2]);
    }
    // A vertex without a complete path adds nothing here; for it the box stays as it was passed
    // in.
    if (!ok) continue;
    double stray[3] = {0.0, 0.0, 0.0};
    // Steps 0 and 16 are left out because the straight path goes through them, so their stray is
    // zero by construction.
    for (int k = 1; k < kPathSteps; ++k) {
      const double s = double(k) / kPathSteps;
      for (int c = 0; c < 3; ++c)
        stray[c] = std::max(stray[c], std::fabs(path[k][c] - (path[0][c] + (path[kPathSteps][c] - path[0][c]) * s)));
    }
    Vector v, lo, hi;
    for (int c = 0; c < 3; ++c) {
      // The box describes a point as base + velocity * time, with base taken back to time 0. For
      // t0 = 0.25, t1 = 0.5 and x going from 2 to 3, v is 4 and base is 2 - 4 * 0.25 = 1, which
      // gives 3 again at time 0.5.
      v[c] = float((path[kPathSteps][c] - path[0][c]) / (double(t1) - double(t0)));
      // base is worked out from v after its rounding to float, so the rounding of v cannot shift
      // the point at t0.
      const double base = path[0][c] - double(v[c]) * t0;
      // The stray is an absolute value, so the pad goes to both sides: a stray of 0.02 widens the
      // base by 0.022 each way. Since it is put on the base and not on the velocity, the slack is
      // the same at all times of the interval.
      const double pad = stray[c] * (1.0 + kPathMargin);
      lo[c] = float(base - pad);
      hi[c] = float(base + pad);
    }
    box.base.grow(&lo.x);
    box.base.grow(&hi.x);
    box.velocity.grow(&v.x);
  }
}

// The hit's distance and weights on its world face p taken in double, when they lie within the
// ray's segment. The local search's direction is the world one turned and rounded to floats (and,
// moving, its origin and direction blended between the samples' object spaces, not the face's
// corners): its hits lay off the face the rays leaving it start from.
void refineInWorld(RayQuery& ray, const double p[9]) {
  // Solves origin + t * d = corner + u * e1 + v * e2 by determinants. With the corner at (0, 0,
  // 5), unit edges along x and y, and a ray from (0.25, 0.25, 0) along z, det is 1, t is 5, u and
  // v are 0.25, and the weights become 0.5, 0.25, 0.25.
  const double* e1 = p + 3;
  const double* e2 = p + 6;
  const double d[3] = {ray.direction[0], ray.direction[1], ray.direction[2]};
  const double n[3] = {e1[1] * e2[2] - e2[1] * e1[2], e1[2] * e2[0] - e2[2] * e1[0], e1[0] * e2[1] - e2[0] * e1[1]};
  const double det = d[0] * n[0] + d[1] * n[1] + d[2] * n[2];
  // det is zero for a ray parallel to the face and for a face without area. The hit of the local
  // search then stands as it is.
  if (det == 0.0) return;
  const double inv = 1.0 / det;
  const double w[3] = {p[0] - ray.origin[0], p[1] - ray.origin[1], p[2] - ray.origin[2]};
  const double t = (n[0] * w[0] + n[1] * w[1] + n[2] * w[2]) * inv;
  // Tested against the ray's own segment and not against hit.distance: copyHit has already put the
  // local distance there, and the refined one may be slightly greater. A NaN fails the test too.
  if (!(t > ray.segStart && t < ray.segEnd)) return;
  const double q[3] = {w[1] * d[2] - d[1] * w[2], w[2] * d[0] - d[2] * w[0], w[0] * d[1] - d[0] * w[1]};
  const double u = (e2[0] * q[0] + e2[1] * q[1] + e2[2] * q[2]) * inv;
  const double v = -(e1[0] * q[0] + e1[1] * q[1] + e1[2] * q[2]) * inv;
  // Nothing has been written before this last check, so distance and weights change together or
  // not at all. The weights are not clamped: a hit at an edge may keep a slightly negative one,
  // which setIntersectionData looks for.
  if (!std::isfinite(u + v)) return;
  ray.hit.distance = t;
  ray.hit.weights[0] = float(1.0 - u - v);
  ray.hit.weights[1] = float(u);
  ray.hit.weights[2] = float(v);
}

// A hit a hair beside its world face p (at an edge, where the search took it) moved onto the face,
// a margin inside its edges, as the core's server moves its own triangles' hits: from a point
// beside the face, past the wall across its edge, the rays leaving it passed through that wall.
void moveOntoFace(const double p[9], IntersectionData& data) {
  double w[3] = {data.weights[0], data.weights[1], data.weights[2]};
  // A hit with no negative weight is left exactly as it was.
  if (!(std::min(std::min(w[0], w[1]), w[2]) < 0.0)) return;
  // The margin grows with the largest coordinate, as rounding does, and the scale does not go
  // below 1. A point at (200, -3000, 5) gives a scale of 3000.
  const double scale = std::max(std::max(std::max(1.0, std::fabs(data.point.x)), std::fabs(data.point.y)),
                                std::fabs(data.point.z));
  weightsInside(p, kOntoTriangleMargin * scale, w);
  double on[3];
  // The point is rebuilt from the same weights that are stored below, so point and weights go on
  // naming one place on the face.
  for (int k = 0; k < 3; ++k) on[k] = p[k] + w[1] * p[3 + k] + w[2] * p[6 + k];
  data.point = TracePoint(on[0], on[1], on[2]);
  for (int k = 0; k < 3; ++k) data.weights[k] = float(w[k]);
}

Vector weightsOf(const RayQuery& ray) { return Vector(ray.hit.weights[0], ray.hit.weights[1], ray.hit.weights[2]); }

// The fields every producer writes the same way.
void fillCommon(const RayQuery& ray, IntersectionData& data, MeshInstance* instance, PluginBase* shadeable,
                PluginBase* shadeData, PluginBase* shadeInstance) {
  fillInstanceHit(ray, data, *instance, shadeable, shadeData, shadeInstance);
}

// The ray in object space through an inverse transform: the direction is not normalised, so
// distances stay those of the world ray.
void toObjectSpace(const RayQuery& ray, const TraceTransform& inv, double origin[3], Vector& dir) {
  const TracePoint o = transformTracePoint(inv, TracePoint(ray.origin[0], ray.origin[1], ray.origin[2]));
  origin[0] = o.x;
  origin[1] = o.y;
  origin[2] = o.z;
  // A mesh scaled by 2 gets a direction half as long, in a space where the mesh is half as far
  // away, so a world hit at t = 10 is found at t = 10 here too. Normalising the direction would
  // break copyHit, which takes the distance over unchanged.
  dir = transformVector(inv.m, Vector(ray.direction[0], ray.direction[1], ray.direction[2]));
}

// The local ray of a tree query: the world ray's segment up to its nearest hit, its skip id (or
// the face of `self` it leaves).
void setupLocalRay(const RayQuery& ray, const RayTreePrimitive* self, const double origin[3], const Vector& dir,
                   RayQuery& local) {
  for (int k = 0; k < 3; ++k) local.origin[k] = origin[k];
  local.direction[0] = dir.x;
  local.direction[1] = dir.y;
  local.direction[2] = dir.z;
  for (int k = 0; k < 3; ++k) {
    // A zero component divides to an infinity, which the clamp turns into 1e18 or -1e18, so that a
    // later product with zero gives zero and not NaN.
    const double inv = 1.0 / double(local.direction[k]);
    local.invDirection[k] = std::min(std::max(inv, -1e18), 1e18);
    // signbit tells -0.0 from 0.0: a direction of -0.0 has the inverse -1e18 and gets sign 1, so
    // the two fields agree.
    local.dirSign[k] = std::signbit(local.direction[k]) ? 1 : 0;
  }
  local.segStart = ray.segStart;
  // Cutting the segment at the nearest hit so far makes the local search look for nearer hits
  // only, which lets the callers overwrite the ray's hit without comparing distances.
  local.segEnd = std::min(ray.segEnd, ray.hit.distance);
  local.rayStart = local.segStart;
  local.maxDistance = local.segEnd;
  local.hit.distance = local.segEnd;
  local.time = ray.time;
  local.skipId = ray.skipIdFor(self);
  local.threadIndex = ray.threadIndex;
  local.cullFlags = 0;
}

void copyHit(const RayQuery& local, RayQuery& ray, RayTreePrimitive* self) {
  // To be called only after the local search has reported a hit. The primitive stored is self, so
  // that the hit leads back to the tree primitive whose setIntersectionData knows how to read the
  // face index.
  ray.hit.distance = local.hit.distance;
  for (int k = 0; k < 3; ++k) ray.hit.weights[k] = local.hit.weights[k];
  ray.hit.faceIndex = local.hit.faceIndex;
  ray.hit.hitId = local.hit.hitId;
  ray.hit.primitive = self;
}

// Declared without a general body: StaticBox and MovingBox have their own below, and another box
// type would fail at link time.
template <class Box>
void splitBox(const Box& box, int axisCode, float position, Box& lower, Box& upper);

template <>
void splitBox(const StaticBox& box, int axisCode, float position, StaticBox& lower, StaticBox& upper) {
  // The low two bits of axisCode are the axis. Splitting y from 0 to 8 at 5 with code 1 gives 0 to
  // 5 and 5 to 8: the halves share the plane, and the other axes keep their full range.
  lower = upper = box;
  lower.pmax[axisCode & 3] = position;
  upper.pmin[axisCode & 3] = position;
}

template <>
void splitBox(const MovingBox& box, int axisCode, float position, MovingBox& lower, MovingBox& upper) {
  lower = upper = box;
  // Bit 2 of axisCode chooses between splitting by velocity and splitting by base position: code 6
  // is 4 + 2, a split of the velocity along z. The half that is not split stays whole in both
  // boxes.
  StaticBox& l = (axisCode >> 2) ? lower.velocity : lower.base;
  StaticBox& u = (axisCode >> 2) ? upper.velocity : upper.base;
  l.pmax[axisCode & 3] = position;
  u.pmin[axisCode & 3] = position;
}

TreeJobRunner* runnerFor(NyraRenderer* renderer, std::unique_ptr<ThreadManagerJobRunner>& own) {
  NyraSequenceData* sd = sequenceOf(renderer);
  // Without a thread manager own is left untouched, so a DMesh keeps a null runner and hands that
  // null to buildTree.
  if (!sd || !sd->threadManager) return nullptr;
  own = std::make_unique<ThreadManagerJobRunner>(sd->threadManager);
  return own.get();
}

}  // namespace

void ThreadManagerJobRunner::startJob(TreeJob* job, int) {
  // A nonzero result means that the manager did not take the job. It is then run in the calling
  // thread, so that whoever waits for it still finds it done.
  if (!manager || manager->startJob(this, job) != 0) job->run();
}

// ---- copied geometry ----

StaticMeshGeomGen::StaticMeshGeomGen(MeshInstance* instance, BaseMeshShadeData<0>* shadeData)
    : instance(instance), shadeData(shadeData), shadeInstance(0, instance) {}

PluginBase* StaticMeshGeomGen::getShadeData() { return shadeData ? shadeData->asShadeable() : nullptr; }
PluginBase* StaticMeshGeomGen::getShadeDataInterface() { return shadeData ? shadeData->asShadeData() : nullptr; }
NyraVolume* StaticMeshGeomGen::getInstanceLink() { return instance->volumeBinding; }

void StaticMeshGeomGen::compile(NyraRenderer* renderer, RayServerInterface* environment) {
  // Kept as a member, because MeshInstance::setupInstance later uses it to pass a changed material
  // to this server.
  rayServer = rayServerOf(renderer);
  mesh = instance->meshes.empty() ? nullptr : instance->meshes[0];
  if (!rayServer || !mesh) return;
  renderID = rayServer->newRayId();
  faceCount = mesh->getNumFaces();
  // One id is reserved for each face, unusable ones included, so that hit id minus firstFaceID is
  // the face index. With firstFaceID 1000, hit 1007 is face 7.
  firstFaceID = rayServer->reserveRayIds(faceCount);
  // The GPU export reads the mesh through its MeshInfoBase.
  rayServer->storeInstance(static_cast<MeshInfoBase*>(mesh), instance->transforms.data(), firstFaceID);
  const TraceTransform& tm = instance->transforms[0];
  auto* owner = static_cast<GeometryGenerator*>(this);
  // Sized for the whole mesh before the loop, so the entries are found by face index even though
  // skipped faces are never filled in.
  worldFaces.assign(size_t(faceCount), WorldFace{});
  for (int f = 0; f < faceCount; ++f) {
    if (!usableFace(mesh, f)) continue;
    Vector p[3];
    corners(mesh, f, tm, p);
    WorldFace& w = worldFaces[size_t(f)];
    w.corner = p[0];
    w.edge1 = p[1] - p[0];
    w.edge2 = p[2] - p[0];
    // Not normalised: its length is twice the area of the face.
    const Vector g = crossProduct(w.edge1, w.edge2);
    // A mirroring transform reverses the winding of the corners, so the cross product is negated
    // to keep the normal on the side it has in object space.
    w.gnormal = instance->mirrored ? -g : g;
    w.usable = true;
    rayServer->addStaticTriangle(owner, firstFaceID + f, &p[0].x, &p[1].x, &p[2].x);
    // The environment's server gets the same owner and the same id, so setIntersectionData decodes
    // a hit from either server in the same way.
    if (environment) environment->addStaticTriangle(owner, firstFaceID + f, &p[0].x, &p[1].x, &p[2].x);
  }
  rayServer->setInstanceShading(instance, renderID);
}

void StaticMeshGeomGen::setIntersectionData(const RayQuery& ray, IntersectionData& data) {
  fillCommon(ray, data, instance, getShadeData(), getShadeDataInterface(), getShadeInstance());
  const int f = ray.hit.hitId - firstFaceID;
  data.faceIndex = f;
  // An id outside this block, or one of a skipped face, leaves the common fields and the face
  // index and adds no normals or triangle.
  if (f < 0 || size_t(f) >= worldFaces.size() || !worldFaces[size_t(f)].usable) return;
  const WorldFace& w = worldFaces[size_t(f)];
  data.gnormal = w.gnormal;
  data.normal = transformVector(instance->normalMatrices[0], mesh->getInterpolatedNormal(f, weightsOf(ray)));
  // The triangle is handed on as a corner and two edges, read from the faces stored at compile
  // time, so no vertex is transformed again for a hit.
  data.triangle[0] = w.corner;
  data.triangle[1] = w.edge1;
  data.triangle[2] = w.edge2;
}

MovingMeshGeomGen::MovingMeshGeomGen(MeshInstance* instance, int interval, BaseMeshShadeData<1>* shadeData)
    : instance(instance), interval(interval), shadeData(shadeData), shadeInstance(interval, instance) {}

PluginBase* MovingMeshGeomGen::getShadeData() { return shadeData ? shadeData->asShadeable() : nullptr; }
PluginBase* MovingMeshGeomGen::getShadeDataInterface() { return shadeData ? shadeData->asShadeData() : nullptr; }
NyraVolume* MovingMeshGeomGen::getInstanceLink() { return instance->volumeBinding; }

void MovingMeshGeomGen::compile(NyraRenderer* renderer, RayServerInterface* environment) {
  const size_t i = size_t(interval);
  // Interval i runs from sample i to sample i + 1, so an instance of n samples has the intervals 0
  // to n - 2. A greater one would read past the end of times and transforms.
  mesh = instance->meshes[i];
  nextMesh = instance->nextMeshes[i];
  firstMesh = instance->firstMeshes[i];
  RayServerInterface* rs = rayServerOf(renderer);
  if (!rs || !mesh || !nextMesh) return;
  renderID = rs->newRayId();
  faceCount = mesh->getNumFaces();
  firstFaceID = rs->reserveRayIds(faceCount);
  const std::vector<double>& times = instance->times;
  // Sample times become fractions of the whole span, the unit in which ray.time is compared. Times
  // of 10, 10.5 and 12 give interval 0 the range 0 to 0.25 and interval 1 the range 0.25 to 1. A
  // span of zero falls back to 0 to 1, which avoids the division.
  const double span = times.back() - times.front();
  t0 = span != 0.0 ? float((times[i] - times[0]) / span) : 0.0f;
  t1 = span != 0.0 ? float((times[i + 1] - times[0]) / span) : 1.0f;
  auto* owner = static_cast<GeometryGenerator*>(this);
  for (int f = 0; f < faceCount; ++f) {
    if (!usableFace(mesh, f)) continue;
    Vector s[3], e[3];
    corners(mesh, f, instance->transforms[i], s);
    corners(nextMesh, f, instance->transforms[i + 1], e);
    rs->addMovingTriangle(owner, firstFaceID + f, &s[0].x, &s[1].x, &s[2].x, &e[0].x, &e[1].x, &e[2].x, t0, t1);
    if (environment)
      environment->addMovingTriangle(owner, firstFaceID + f, &s[0].x, &s[1].x, &s[2].x, &e[0].x, &e[1].x, &e[2].x, t0,
                                     t1);
  }
}

void MovingMeshGeomGen::setIntersectionData(const RayQuery& ray, IntersectionData& data) {
  fillCommon(ray, data, instance, getShadeData(), getShadeDataInterface(), getShadeInstance());
  const int f = ray.hit.hitId - firstFaceID;
  data.faceIndex = f;
  if (!mesh || !nextMesh || f < 0 || f >= faceCount || !usableFace(mesh, f)) return;
  const size_t i = size_t(interval);
  // For an interval from 0.25 to 0.5, a ray at time 0.3 gets s = 0.2. An interval of no length
  // takes its start sample.
  const float s = t1 != t0 ? (ray.time - t0) / (t1 - t0) : 0.0f;
  Vector a[3], b[3], p[3];
  corners(mesh, f, instance->transforms[i], a);
  corners(nextMesh, f, instance->transforms[i + 1], b);
  // The corners are blended in world space, between the same two sets of corners that compile gave
  // to the ray server.
  for (int c = 0; c < 3; ++c) p[c] = a[c] * (1.0f - s) + b[c] * s;
  const Vector g = crossProduct(p[1] - p[0], p[2] - p[0]);
  data.gnormal = instance->mirrored ? -g : g;
  const Vector w = weightsOf(ray);
  // Each sample's normal goes through its own normal matrix before the blend, because the two may
  // be turned differently. The result is not brought back to unit length here.
  data.normal = transformVector(instance->normalMatrices[i], mesh->getInterpolatedNormal(f, w)) * (1.0f - s) +
                transformVector(instance->normalMatrices[i + 1], nextMesh->getInterpolatedNormal(f, w)) * s;
  for (int c = 0; c < 3; ++c) data.triangle[c] = p[c];
}

// ---- dynamic geometry, one sample ----

StaticDMesh::StaticDMesh(NyraRenderer* renderer, MeshInstance* instance, BaseMeshShadeData<0>* shadeData)
    : mesh(instance->meshes.empty() ? nullptr : instance->meshes[0]),
      instance(instance),
      shadeData(shadeData),
      shadeInstance(0, instance),
      primitive(this) {
  runnerFor(renderer, ownRunner);
  // The box is worked out on construction, as compile decides by it whether there is anything to
  // register. Without a mesh it keeps its default value.
  if (mesh) box = mesh->getTransformedBBox(instance->transforms[0]);
}

PluginBase* StaticDMesh::getShadeData() { return shadeData ? shadeData->asShadeable() : nullptr; }
PluginBase* StaticDMesh::getShadeDataInterface() { return shadeData ? shadeData->asShadeData() : nullptr; }
NyraVolume* StaticDMesh::getInstanceLink() { return instance->volumeBinding; }

void StaticDMesh::compile(NyraRenderer* renderer) {
  // Makes the next expand take a new id; expand keeps the one it has as long as this is not -1.
  primitive.registryID = -1;
  primitive.owner = nullptr;
  RayServerInterface* rs = rayServerOf(renderer);
  if (!rs || !mesh || !box.isValid()) return;
  renderID = rs->newRayId();
  // The mesh is registered as a single primitive, and no tree is built yet: that waits until
  // expand is called.
  rs->addStaticPrimitive(&primitive, nullptr, renderID);
}

void StaticDMesh::setIntersectionData(const RayQuery& ray, IntersectionData& data) {
  primitive.treePrimitive.setIntersectionData(ray, data);
}

template <class Box, class DMesh, class TreePrimitive>
void DMeshPrimitive<Box, DMesh, TreePrimitive>::getBBox(Box& b) {
  b = dmesh->box;
}
template <class Box, class DMesh, class TreePrimitive>
void DMeshPrimitive<Box, DMesh, TreePrimitive>::splitBBox(int axisCode, float position, Box& lower, Box& upper) {
  // Both halves are cut from the whole box of the mesh, not from the part that an earlier split
  // may have left.
  splitBox(dmesh->box, axisCode, position, lower, upper);
}

template <class Box, class DMesh, class TreePrimitive>
int DMeshPrimitive<Box, DMesh, TreePrimitive>::expand(DynamicRaycaster<Box>* registry, int key) {
  // The return value is the byte count that buildTree reports. A repeated call, a missing registry
  // or a missing mesh gives 0 and changes nothing.
  if (expanded || !registry || !dmesh->treeMesh()) return 0;
  const int bytes = dmesh->treeMesh()->buildTree(dmesh->ownRunner.get());
  // The id outlives a collapse, so expanding the same mesh again goes on under the id it already
  // had.
  if (registryID == -1) registryID = registry->newRayId();
  // Inserted after the tree is built, since from here on a ray can reach treePrimitive and search
  // that tree.
  registry->insert(key, &treePrimitive, this, registryID);
  expanded = true;
  return bytes;
}

template <class Box, class DMesh, class TreePrimitive>
int DMeshPrimitive<Box, DMesh, TreePrimitive>::collapse(DynamicRaycaster<Box>* registry, int key) {
  if (!expanded || !registry) return 0;
  // The reverse of expand: the primitive leaves the registry before its tree is released, so that
  // the registry does not lead to a tree that is gone.
  registry->remove(key, this);
  expanded = false;
  return dmesh->treeMesh()->releaseTree();
}

// The member bodies stand in this source file, so the two variants in use are instantiated here
// for code that sees only the declarations.
template class DMeshPrimitive<StaticBox, StaticDMesh, StaticDMeshTreePrimitive>;
template class DMeshPrimitive<MovingBox, MovingDMesh, MovingDMeshTreePrimitive>;

void StaticDMeshTreePrimitive::getBBox(StaticBox& b) { b = dmesh->box; }
void StaticDMeshTreePrimitive::splitBBox(int axisCode, float position, StaticBox& lower, StaticBox& upper) {
  splitBox(dmesh->box, axisCode, position, lower, upper);
}

int StaticDMeshTreePrimitive::intersect(RayQuery& ray) {
  MeshInstance* in = dmesh->instance;
  if (!dmesh->mesh || in->sampleCount < 1) return 0;
  double o[3];
  Vector d;
  toObjectSpace(ray, in->inverseTransforms[0], o, d);
  RayQuery local;
  setupLocalRay(ray, this, o, d, local);
  // Until the local search succeeds the world ray is left unchanged, so a miss costs it nothing.
  if (!dmesh->mesh->intersect(&local, dmesh->primitive.registryID)) return 0;
  copyHit(local, ray, this);
  const int f = ray.hit.faceIndex;
  // With a face index outside the table there is no world face to refine on. The local hit is
  // still reported.
  if (f < 0 || f >= dmesh->mesh->getNumFaces()) return 1;
  double p[9];
  worldFace(dmesh->mesh, f, in->transforms[0], p);
  refineInWorld(ray, p);
  return 1;
}

void StaticDMeshTreePrimitive::setIntersectionData(const RayQuery& ray, IntersectionData& data) {
  MeshInstance* in = dmesh->instance;
  fillCommon(ray, data, in, dmesh->getShadeData(), dmesh->getShadeDataInterface(), dmesh->getShadeInstance());
  const int f = ray.hit.faceIndex;
  data.faceIndex = f;
  MeshInfo* m = dmesh->mesh;
  // Without a usable face the common fields and the face index are all that is filled in.
  if (!m || f < 0 || f >= m->getNumFaces() || !usableFace(m, f)) return;
  // The double precision face is built only for a hit with a negative weight; the others already
  // lie on their face.
  if (std::min(std::min(data.weights[0], data.weights[1]), data.weights[2]) < 0.0f) {
    double p[9];
    worldFace(m, f, in->transforms[0], p);
    moveOntoFace(p, data);
  }
  const Matrix& nm = in->normalMatrices[0];
  data.gnormal = transformVector(nm, m->getFaceNormal(f));
  data.normal = transformVector(nm, m->getInterpolatedNormal(f, weightsOf(ray)));
  Vector p[3];
  // Here the corners are taken in float, since they describe the triangle for shading and do not
  // place the hit.
  corners(m, f, in->transforms[0], p);
  data.triangle[0] = p[0];
  data.triangle[1] = p[1] - p[0];
  data.triangle[2] = p[2] - p[0];
}

// ---- dynamic geometry, motion intervals ----

MovingDMesh::MovingDMesh(NyraRenderer* renderer, MeshInstance* instance, StaticMeshSource* plugin, int interval,
                         BaseMeshShadeData<1>* shadeData)
    : movingMesh(nullptr),
      plugin(plugin),
      interval(interval),
      instance(instance),
      shadeData(shadeData),
      shadeInstance(interval, instance),
      primitive(this) {
  runnerFor(renderer, ownRunner);
  const size_t i = size_t(interval);
  const std::vector<double>& times = instance->times;
  // This object owns the moving mesh it gets here and gives it back to the same plugin in its
  // destructor, so the plugin has to outlive it.
  movingMesh = plugin ? plugin->getMovingMeshInfo(times[i], times[i + 1]) : nullptr;
  if (!movingMesh || !movingMesh->getStartMeshInfo()) return;
  const int n = instance->sampleCount;
  // The intervals divide the range from 0 to 1 evenly: with 5 samples, interval 1 covers 0.25 to
  // 0.5. At least two samples are needed, or the divisor is zero.
  const float a = float(interval) / float(n - 1), b = float(interval + 1) / float(n - 1);
  box = movingMesh->getStartMeshInfo()->getMovingBBox(movingMesh->getMotionEndMeshInfo(), instance->transforms[i],
                                                      instance->transforms[i + 1], a, b);
  // Grows the box made by the line before, which covers the vertices moving straight between the
  // two samples. Without this step a ray could pass by the box and miss a face the search would
  // have found.
  growToSearchedPaths(movingMesh->getStartMeshInfo(), movingMesh->getMotionEndMeshInfo(),
                      instance->inverseTransforms[i], instance->inverseTransforms[i + 1], a, b, box);
}

MovingDMesh::~MovingDMesh() {
  if (plugin && movingMesh) plugin->releaseMovingMeshInfo(movingMesh);
}

PluginBase* MovingDMesh::getShadeData() { return shadeData ? shadeData->asShadeable() : nullptr; }
PluginBase* MovingDMesh::getShadeDataInterface() { return shadeData ? shadeData->asShadeData() : nullptr; }
NyraVolume* MovingDMesh::getInstanceLink() { return instance->volumeBinding; }

void MovingDMesh::compile(NyraRenderer* renderer) {
  primitive.registryID = -1;
  primitive.owner = nullptr;
  RayServerInterface* rs = rayServerOf(renderer);
  if (!rs || !movingMesh) return;
  // The time test is negated so that NaN bounds are refused along with an empty interval. Nothing
  // is registered then, and rays do not meet this interval.
  if (!(box.tmin < box.tmax) || (!box.base.isValid() && !box.velocity.isValid())) return;
  renderID = rs->newRayId();
  rs->addMovingPrimitive(&primitive, nullptr, renderID);
}

void MovingDMesh::setIntersectionData(const RayQuery& ray, IntersectionData& data) {
  primitive.treePrimitive.setIntersectionData(ray, data);
}

void MovingDMeshTreePrimitive::getBBox(MovingBox& b) { b = dmesh->box; }
void MovingDMeshTreePrimitive::splitBBox(int axisCode, float position, MovingBox& lower, MovingBox& upper) {
  splitBox(dmesh->box, axisCode, position, lower, upper);
}

bool MovingDMeshTreePrimitive::fraction(float time, float& s) const {
  const int n = dmesh->instance->sampleCount;
  const int i = dmesh->interval;
  // The same float expressions as in the constructor, so these limits equal the times of the box
  // bit for bit.
  const float a = float(i) / float(n - 1), b = float(i + 1) / float(n - 1);
  // Half-open intervals, except the last, which also serves its end (time 1).
  const bool last = i + 2 >= n;
  // With 3 samples, time 0.5 is refused by interval 0 and taken by interval 1 with s = 0, so a ray
  // at a shared sample is not served twice. s is written only when the result is true.
  if (time < a || (last ? time > b : time >= b)) return false;
  s = (time - a) / (b - a);
  return true;
}

int MovingDMeshTreePrimitive::intersect(RayQuery& ray) {
  MeshInstance* in = dmesh->instance;
  float s = 0.0f;
  if (!dmesh->movingMesh || !fraction(ray.time, s)) return 0;
  const size_t i = size_t(dmesh->interval);
  double o0[3], o1[3], o[3];
  Vector d0, d1;
  toObjectSpace(ray, in->inverseTransforms[i], o0, d0);
  toObjectSpace(ray, in->inverseTransforms[i + 1], o1, d1);
  // Blending the two transformed rays is the same as transforming the ray by the blended inverse,
  // since both steps are linear. searchedPoint undoes this very blend, so the two have to change
  // together.
  for (int k = 0; k < 3; ++k) o[k] = o0[k] * (1.0 - double(s)) + o1[k] * double(s);
  const Vector d = d0 * (1.0f - s) + d1 * s;
  RayQuery local;
  setupLocalRay(ray, this, o, d, local);
  // s goes along so that the mesh is searched at the same moment of the interval as the one the
  // ray was blended for.
  if (!dmesh->movingMesh->intersect(&local, dmesh->primitive.registryID, s)) return 0;
  copyHit(local, ray, this);
  MeshInfo* a = in->meshes[i];
  MeshInfo* b = in->nextMeshes[i];
  const int f = ray.hit.faceIndex;
  if (!a || !b || f < 0 || f >= a->getNumFaces() || f >= b->getNumFaces()) return 1;
  double p[9];
  // The face is rebuilt through the blended inverse transforms that the search used. One blended
  // between world corners would lie elsewhere under a turn, and refining on it would shift the
  // hit.
  worldFace(a, b, f, in->inverseTransforms[i], in->inverseTransforms[i + 1], double(s), p);
  refineInWorld(ray, p);
  return 1;
}

void MovingDMeshTreePrimitive::setIntersectionData(const RayQuery& ray, IntersectionData& data) {
  MeshInstance* in = dmesh->instance;
  fillCommon(ray, data, in, dmesh->getShadeData(), dmesh->getShadeDataInterface(), dmesh->getShadeInstance());
  const int f = ray.hit.faceIndex;
  data.faceIndex = f;
  float s = 0.0f;
  fraction(ray.time, s);
  const size_t i = size_t(dmesh->interval);
  MeshInfo* a = in->meshes[i];
  MeshInfo* b = in->nextMeshes[i];
  // The face has to be usable in both samples, because the normals and corners of both go into the
  // blends below.
  if (!a || !b || f < 0 || f >= a->getNumFaces() || !usableFace(a, f) || !usableFace(b, f)) return;
  if (std::min(std::min(data.weights[0], data.weights[1]), data.weights[2]) < 0.0f) {
    double on[9];
    worldFace(a, b, f, in->inverseTransforms[i], in->inverseTransforms[i + 1], double(s), on);
    moveOntoFace(on, data);
  }
  const Vector w = weightsOf(ray);
  // Each face normal is turned by its own sample's matrix and then blended by s, so at s = 0 the
  // result is exactly that of the first sample.
  data.gnormal = transformVector(in->normalMatrices[i], a->getFaceNormal(f)) * (1.0f - s) +
                 transformVector(in->normalMatrices[i + 1], b->getFaceNormal(f)) * s;
  data.normal = transformVector(in->normalMatrices[i], a->getInterpolatedNormal(f, w)) * (1.0f - s) +
                transformVector(in->normalMatrices[i + 1], b->getInterpolatedNormal(f, w)) * s;
  Vector pa[3], pb[3], p[3];
  corners(a, f, in->transforms[i], pa);
  corners(b, f, in->transforms[i + 1], pb);
  for (int c = 0; c < 3; ++c) p[c] = pa[c] * (1.0f - s) + pb[c] * s;
  data.triangle[0] = p[0];
  data.triangle[1] = p[1] - p[0];
  data.triangle[2] = p[2] - p[0];
}

// ---- the instance ----

MeshInstance::MeshInstance(PluginBase* plugin, StaticMeshSource* source, MaterialInterface* material,
                           BSDFInterface* bsdf, int nodeKey, VolumetricInterface* volume, NyraPluginList* lightList,
                           const TraceTransform& baseTransform, int objectID, const char* userAttributes,
                           int primaryVisibility)
    : BaseMeshInstance(plugin, material, bsdf, nodeKey, volume, lightList, baseTransform, objectID, userAttributes,
                       primaryVisibility),
      source(source),
      dynamicGeometry(source ? source->getDynamicGeometry() : 0) {}

MeshInstance::~MeshInstance() {
  // Done here, before the members and the base class go, because the geometry points to this
  // instance and MovingDMesh gives its mesh back to the source.
  deleteGeometry();
  compiledCount = 0;
}

PluginInterface* MeshInstance::newInterface(InterfaceID id) {
  if (id == EXT_QUERY_SHADA_DATA) return static_cast<QueryShadeDataInterface*>(this);
  if (id == EXT_INSTANCE_MATERIAL) return material;
  return BaseMeshInstance::newInterface(id);
}

int MeshInstance::generatorCount() const {
  // Zero means that no geometry has been made yet, which is how compileGeometry tells a first
  // compile from a repeated one.
  return int(staticGenerator != nullptr) + int(movingGenerators.size()) + int(staticDMesh != nullptr) +
         int(movingDMeshes.size());
}

void MeshInstance::deleteGeometry() {
  // The generators and DMeshes hold pointers to the shade data, so they are destroyed first and
  // the shade data last.
  movingGenerators.clear();
  staticGenerator.reset();
  staticDMesh.reset();
  movingDMeshes.clear();
  singleShadeData.reset();
  intervalShadeData.clear();
}

void MeshInstance::compileShadeData(NyraRenderer* renderer, const TraceTransform* tms, const double* times_,
                                    int count) {
  // Compared with the count asked for, not the one compiled: a still mesh asked for with 5 samples
  // is compiled as 1, and a second call with 5 has to be recognised as the same request.
  if (compiledCount && count == requestedCount) return;
  if (compiledCount) {
    // Another sample count without a clear: what the previous compile made goes first.
    deleteGeometry();
    BaseMeshInstance::clearGeometry(renderer);
    compiledCount = 0;
  }
  // Fills the sample arrays that the rest works on. If it leaves no sample, compiledCount stays 0,
  // and compileGeometry then stops as well.
  BaseMeshInstance::compileGeometry(renderer, tms, times_, count);
  if (sampleCount < 1) return;
  requestedCount = count;
  // Samples that neither move nor deform the mesh are compiled as the first one alone, before any
  // shade data or geometry is handed out, so both are those of one sample from the start.
  if (count > 1 && stillOverSamples()) {
    keepFirstSample();
    count = 1;
  }
  compiledCount = count;
  // Stored once so that getShadeDataAtTime can turn a time into a fraction by multiplying.
  if (count > 1) inverseTimeSpan = 1.0 / (times[size_t(count - 1)] - times[0]);
  if (count == 1) {
    singleShadeData = std::make_unique<BaseMeshShadeData<0>>(0, this);
  } else {
    // n samples make n - 1 intervals, each with its own shade data, and compileGeometry pairs the
    // geometry with it by the same index.
    for (int i = 0; i + 1 < count; ++i) intervalShadeData.push_back(std::make_unique<BaseMeshShadeData<1>>(i, this));
  }
}

void MeshInstance::compileGeometry(NyraRenderer* renderer, const TraceTransform* tms, const double* times_,
                                   int count) {
  // Returns at once if the shade data has already been compiled for this count, so it does not
  // matter whether the caller compiled it separately before.
  compileShadeData(renderer, tms, times_, count);
  if (compiledCount < 1) return;
  // A second compile without a clear keeps the geometry already in the ray server.
  if (generatorCount() > 0) return;
  const int n = compiledCount;
  // Copied faces also go to the environment geometry's ray server when the mesh asks for it.
  RayServerInterface* environment = nullptr;
  SequenceDataEnvironmentGeometry* envGeometry = nullptr;
  // Dynamic geometry is left out: the DMesh compile methods take no environment server.
  if (!dynamicGeometry && source && source->getEnvironmentGeometry()) {
    if (NyraSequenceData* sd = sequenceOf(renderer))
      envGeometry = static_cast<SequenceDataEnvironmentGeometry*>(sd->newInterface(EXT_SDATA_ENVIRONMENTGEOMETRY));
    if (envGeometry) environment = envGeometry->getRayServer();
  }
  if (n == 1) {
    if (dynamicGeometry) {
      staticDMesh = std::make_unique<StaticDMesh>(renderer, this, singleShadeData.get());
      staticDMesh->compile(renderer);
    } else {
      staticGenerator = std::make_unique<StaticMeshGeomGen>(this, singleShadeData.get());
      staticGenerator->compile(renderer, environment);
    }
  } else {
    for (int i = 0; i + 1 < n; ++i) {
      if (dynamicGeometry) {
        movingDMeshes.push_back(
            std::make_unique<MovingDMesh>(renderer, this, source, i, intervalShadeData[size_t(i)].get()));
        movingDMeshes.back()->compile(renderer);
      } else {
        movingGenerators.push_back(std::make_unique<MovingMeshGeomGen>(this, i, intervalShadeData[size_t(i)].get()));
        movingGenerators.back()->compile(renderer, environment);
      }
    }
  }
  // The instance is one of the frame's environment objects: the environment geometry builds its
  // ray server once all of them have reported.
  if (envGeometry) {
    envGeometry->contributorDone();
    // Gives back the interface obtained from newInterface above. The environment pointer came from
    // it, so this waits until all generators have been compiled.
    envGeometry->release();
  }
}

bool MeshInstance::stillOverSamples() const {
  MeshInfo* first = meshes.empty() ? nullptr : meshes[0];
  // Without a first mesh, or with a transform missing for some sample, the samples cannot be
  // compared and count as moving.
  if (!first || meshes.size() != transforms.size()) return false;
  const TraceTransform& a = transforms[0];
  for (size_t i = 1; i < meshes.size(); ++i) {
    const TraceTransform& b = transforms[i];
    // The comparison is exact, so even the smallest shift keeps the motion. A NaN in an offset
    // compares unequal to itself and also counts as movement.
    if (!(a.m == b.m) || a.offs.x != b.offs.x || a.offs.y != b.offs.y || a.offs.z != b.offs.z) return false;
    MeshInfo* m = meshes[i];
    // Samples sharing one mesh pointer need no comparison of their arrays, which would walk all
    // vertices and faces.
    if (m == first) continue;
    if (!m || !sameMeshData(first, m)) return false;
  }
  return true;
}

bool MeshInstance::sameMeshData(MeshInfo* a, MeshInfo* b) {
  const int nv = a->getNumVertices(), nf = a->getNumFaces(), nn = a->getNumNormals();
  // The counts are matched before any array is read, and negative ones are refused because the
  // conversion to size_t would make them enormous.
  if (b->getNumVertices() != nv || b->getNumFaces() != nf || b->getNumNormals() != nn || nv < 0 || nf < 0 || nn < 0)
    return false;
  auto same = [](const auto* x, const auto* y, size_t n) {
    // Empty arrays and identical pointers are equal, two nulls included. With one null and
    // elements to compare, the result is false and nothing is read.
    if (n == 0 || x == y) return true;
    return x && y && std::equal(x, x + n, y);
  };
  if (!same(a->getVertices(), b->getVertices(), size_t(nv)) || !same(a->getFaces(), b->getFaces(), 3 * size_t(nf)) ||
      !same(a->getNormals(), b->getNormals(), size_t(nn)) ||
      !same(a->getFaceNormals(), b->getFaceNormals(), nn > 0 ? 3 * size_t(nf) : 0))
    return false;
  // The shading blends the uvw coordinates of the samples too.
  const int nc = a->getNumMapChannels();
  if (b->getNumMapChannels() != nc) return false;
  for (int i = 0; i < nc; ++i) {
    const MapChannel* ca = a->getMapChannel(i);
    const MapChannel* cb = b->getMapChannel(i);
    // Covers a shared channel as well as one that is null on both sides; null on one side alone is
    // a difference.
    if (ca == cb) continue;
    if (!ca || !cb || ca->index != cb->index || ca->vertexCount != cb->vertexCount || ca->faceCount != cb->faceCount ||
        !same(ca->vertices, cb->vertices, size_t(std::max(0, ca->vertexCount))) ||
        !same(ca->faces, cb->faces, 3 * size_t(std::max(0, ca->faceCount))))
      return false;
  }
  return true;
}

void MeshInstance::keepFirstSample() {
  // The later meshes are given back before resize drops the last pointers to them. An entry equal
  // to the first one is released too, since it is a sample of its own.
  for (size_t i = 1; i < meshes.size(); ++i)
    if (meshes[i] && meshInfoInterface) meshInfoInterface->releaseMeshInfo(meshes[i]);
  meshes.resize(1);
  // nextMeshes and firstMeshes are set to the mesh that is kept, so that neither still points to
  // one released above.
  nextMeshes.assign(1, meshes[0]);
  firstMeshes.assign(1, meshes[0]);
  // sampleCount and the per-sample arrays are cut together, because the interval code indexes the
  // arrays by this count.
  sampleCount = 1;
  times.resize(1);
  transforms.resize(1);
  inverseTransforms.resize(1);
  baseFromSample.resize(1);
  normalMatrices.resize(1);
}

int MeshInstance::clearGeometry(NyraRenderer* renderer) {
  // The geometry goes before the base class clears the samples, because it still points to this
  // instance's meshes. With both counts at 0 the next compile does not take the early return.
  deleteGeometry();
  compiledCount = 0;
  requestedCount = 0;
  return BaseMeshInstance::clearGeometry(renderer);
}

void MeshInstance::setupInstance(MaterialInterface* material_, BSDFInterface* bsdf_, int nodeKey_,
                                 VolumetricInterface* volume_, NyraPluginList* lightList_, int objectID_) {
  // The base call comes first because the line below passes the member material, not the argument.
  BaseMeshInstance::setupInstance(material_, bsdf_, nodeKey_, volume_, lightList_, objectID_);
  if (staticGenerator && staticGenerator->rayServer)
    staticGenerator->rayServer->setInstanceMaterial(staticGenerator->renderID, this, material);
}

int MeshInstance::intervalAt(double t) const {
  const int n = compiledCount;
  if (n < 2) return 0;
  // With 5 samples a fraction of 0.6 gives floor(2.4) = 2. A fraction of 1 gives 4, one past the
  // last interval, and is brought back to 3; values below 0 go to interval 0.
  int i = int(std::floor(double(n - 1) * t));
  if (i < 0) i = 0;
  if (i > n - 2) i = n - 2;
  return i;
}

PluginBase* MeshInstance::getShadeDataAtTime(double time) {
  if (singleShadeData) return singleShadeData->asShadeData();
  if (compiledCount < 2 || intervalShadeData.empty()) return nullptr;
  // Takes a time in the units of the samples, not a fraction. With 5 samples from 10 to 12, time
  // 11.5 is fraction 0.75 and so interval 3.
  const int i = intervalAt((time - times[0]) * inverseTimeSpan);
  return size_t(i) < intervalShadeData.size() && intervalShadeData[size_t(i)] ? intervalShadeData[size_t(i)]->asShadeData()
                                                                               : nullptr;
}

PluginBase* MeshInstance::getShadeData(const NyraContext& rc) {
  if (singleShadeData) return singleShadeData->asShadeData();
  if (compiledCount < 2) return nullptr;
  // The context holds a fraction of the span, which is turned into a time here because
  // getShadeDataAtTime expects one.
  return getShadeDataAtTime(times[0] + rc.timeFraction * (times[size_t(compiledCount - 1)] - times[0]));
}

PluginBase* MeshInstance::getShadeInstance(const NyraContext& rc) {
  // compileGeometry fills just one of the four kinds of geometry, so the order of these tests does
  // not affect the result. Before a compile they all fail and the result is null.
  if (staticGenerator) return staticGenerator->getShadeInstance();
  if (staticDMesh) return staticDMesh->getShadeInstance();
  const size_t i = size_t(intervalAt(rc.timeFraction));
  if (i < movingGenerators.size()) return movingGenerators[i]->getShadeInstance();
  if (i < movingDMeshes.size()) return movingDMeshes[i]->getShadeInstance();
  return nullptr;
}

int MeshInstance::invertMapping(int channel, const Vector& uvw, IntersectionData& result) {
  // Mapping coordinates are inverted for copied geometry of one sample only. In the other cases
  // the result is cleared, so the caller does not read values from an earlier query.
  if (!staticGenerator) {
    clearHitFields(result);
    return 0;
  }
  const int found = BaseMeshInstance::invertMapping(channel, uvw, result);
  if (!found) return 0;
  result.shadeData = staticGenerator->getShadeData();
  result.shadeInstance = staticGenerator->getShadeInstance();
  result.shadeDataInterface = staticGenerator->getShadeDataInterface();
  result.volume = volumeBinding;
  // Rebuilds the id that a ray would have reported for this face: firstFaceID 1000 and face 7 give
  // 1007, which StaticMeshGeomGen::setIntersectionData decodes back to 7.
  result.hitId = staticGenerator->firstFaceID + result.faceIndex;
  return found;
}

}  // namespace NUtils
