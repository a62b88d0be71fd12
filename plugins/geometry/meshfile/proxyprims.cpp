/*
 * Implements a proxy's three levels of ray primitives, in a static and a moving form. The top
 * primitive expands into one primitive per voxel with geometry (per voxel and key segment when
 * moving), and each of those, once reached, loads its voxel and registers a tree primitive that
 * does the tracing. Tree primitives take world rays into object space, trace the voxel there and
 * copy hits back with themselves as the hit primitive; the hit's normals and triangle are later
 * rebuilt from the same voxel. Expanding and collapsing return the bytes gained or freed, and a
 * tree primitive reports no hit while its voxel is not loaded.
 */
#include "plugins/geometry/meshfile/proxyprims.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "plugins/geometry/meshbase/instance.h"
#include "plugins/geometry/meshbase/meshinfo.h"
#include "plugins/geometry/meshfile/voxeltrees.h"

namespace NUtils {

namespace {

// Saturates instead of wrapping: 3,000,000,000 bytes are reported as INT_MAX, not as a negative
// number.
int byteCount(uint64_t bytes) { return bytes > uint64_t(INT_MAX) ? INT_MAX : int(bytes); }

// A voxel primitive's collapse: its tree primitive leaves the registry and the voxel is released.
template <class VoxelPrimitive, class Box>
int collapseVoxel(VoxelPrimitive& p, DynamicRaycaster<Box>* registry, int thread) {
  // A null voxel means there is nothing to undo, so a second collapse frees nothing and reports 0
  // bytes.
  if (!p.voxel) return 0;
  // The tree primitive leaves first because it reads the voxel that the next lines release.
  if (registry) registry->remove(thread, &p);
  uint64_t bytes = 0;
  p.top->meshFile->releaseVoxel(p.voxel, &bytes);
  p.voxel = nullptr;
  return byteCount(bytes);
}

// Three indices of element `index` of a channel of 12-byte elements.
bool indexTriple(const MeshChannel* ch, int index, uint32_t out[3]) {
  // An element is three 32-bit indices, hence the 12 bytes. The copy by memcpy puts no alignment
  // demand on the channel's data.
  if (!ch || !ch->data || ch->elementSize != 12 || index < 0 || index >= ch->numElements) return false;
  std::memcpy(out, static_cast<const unsigned char*>(ch->data) + size_t(index) * 12, 12);
  return true;
}

// Reads the 32-bit word at bytes 16 to 19 of the first info element, which is why an element under
// 20 bytes is refused. A missing or short channel counts as not reversed.
bool reversedNormals(MeshVoxel& voxel) {
  const MeshChannel* info = voxel.findChannel(MESH_CHANNEL_INFO);
  if (!info || !info->data || info->elementSize < 20 || info->numElements < 1) return false;
  uint32_t word;
  std::memcpy(&word, static_cast<const unsigned char*>(info->data) + 16, 4);
  return word != 0;
}

// The cofactor matrix, negated when the matrix mirrors: normals keep pointing out of the surface.
Matrix normalMatrixOf(const Matrix& m, bool negate) {
  // Cofactors need no division, so a flattened matrix works too. Mirroring x, diag(-1, 1, 1), has
  // cofactors diag(1, -1, -1); negated, they send the outward normal (1, 0, 0) to (-1, 0, 0),
  // which is outward on the mirrored side.
  Matrix n = cofactorMatrix(m);
  if (negate)
    for (Vector& column : n.f) column = -column;
  return n;
}

// The eight corners of a box.
void boxCorners(const StaticBox& b, Vector out[8]) {
  // Bits 0, 1 and 2 of i pick the maximum in x, y and z: corner 5 has the maximum x and z and the
  // minimum y.
  for (int i = 0; i < 8; ++i)
    out[i] = Vector(i & 1 ? b.pmax[0] : b.pmin[0], i & 2 ? b.pmax[1] : b.pmin[1], i & 4 ? b.pmax[2] : b.pmin[2]);
}

// The ray in object space with its inverse directions limited to +-1e18, searching
// up to its nearest hit so far; both sides of every face are tested, but the face of `self` the
// ray leaves.
void localRay(const RayQuery& ray, const RayTreePrimitive* self, const TracePoint& origin, const Vector& dir,
              RayQuery& local) {
  // The direction must arrive as transformed, without being normalised. A point at distance t on
  // the world ray then lies at the same t on the local one, so segment limits and hit distances
  // pass between the two spaces unchanged.
  local.origin[0] = origin.x;
  local.origin[1] = origin.y;
  local.origin[2] = origin.z;
  local.direction[0] = dir.x;
  local.direction[1] = dir.y;
  local.direction[2] = dir.z;
  for (int k = 0; k < 3; ++k) {
    const double inv = 1.0 / double(local.direction[k]);
    // A component of 0 has an infinite inverse, which becomes 1e18 and keeps later products with
    // it from turning 0 times infinity into NaN.
    local.invDirection[k] = std::clamp(inv, -1e18, 1e18);
    local.dirSign[k] = local.direction[k] < 0.0f ? 1 : 0;
  }
  local.rayStart = ray.rayStart;
  local.segStart = ray.segStart;
  // Ending the segment at the nearest hit so far lets the voxel search skip whatever lies behind
  // it.
  local.segEnd = std::min(ray.segEnd, ray.hit.distance);
  local.maxDistance = local.segEnd;
  local.hit.distance = local.segEnd;
  local.time = ray.time;
  // The skip id is asked for the registered primitive, since the local ray itself knows nothing of
  // which face the world ray leaves.
  local.skipId = ray.skipIdFor(self);
  local.depth = ray.depth;
  local.rayNumber = ray.rayNumber;
  local.threadIndex = ray.threadIndex;
  local.rayLevel = ray.rayLevel;
  local.pathId = ray.pathId;
  local.hitStamp = ray.hitStamp;
  local.context = ray.context;
  local.cullFlags = uint8_t(ray.cullFlags & ~3);
}

// Called only after a hit, so a miss leaves the world ray's record as it was. Distance and corner
// weights need no conversion, because an affine transform preserves both.
void copyHit(const RayQuery& local, RayQuery& ray, RayTreePrimitive* self) {
  ray.hit.distance = local.hit.distance;
  for (int k = 0; k < 3; ++k) ray.hit.weights[k] = local.hit.weights[k];
  ray.hit.faceIndex = local.hit.faceIndex;
  ray.hit.hitId = local.hit.hitId;
  ray.hit.param = local.hit.param;
  ray.hit.primitive = self;
}

// Corner 0 and the two edges of a world-space face.
void writeTriangle(const Vector p[3], IntersectionData& data) {
  data.triangle[0] = p[0];
  data.triangle[1] = p[1] - p[0];
  data.triangle[2] = p[2] - p[0];
}

}  // namespace

// ---- faces of a voxel ----

bool voxelFaceCorners(MeshVoxel& voxel, int face, Vector corners[3]) {
  const MeshChannel* verts = voxel.findChannel(MESH_CHANNEL_VERTICES);
  uint32_t index[3];
  if (!verts || !verts->data || verts->elementSize != 12 || !indexTriple(voxel.findChannel(MESH_CHANNEL_FACES), face, index))
    return false;
  const Vector* v = static_cast<const Vector*>(verts->data);
  for (int c = 0; c < 3; ++c) {
    // On a bad index the corners before it have already been written, so callers must not use the
    // array after a false return.
    if (index[c] >= uint32_t(verts->numElements)) return false;
    corners[c] = v[index[c]];
  }
  return true;
}

// The cross product of two edges, taken in double to limit the loss when nearly equal products are
// subtracted. Its length is twice the face's area, not 1: corners (0,0,0), (2,0,0), (0,2,0) give
// (0,0,4). An unreadable face gives the zero vector.
Vector voxelGeometricNormal(MeshVoxel& voxel, int face) {
  Vector p[3];
  if (!voxelFaceCorners(voxel, face, p)) return Vector(0.0f, 0.0f, 0.0f);
  const double a[3] = {double(p[1].x) - p[0].x, double(p[1].y) - p[0].y, double(p[1].z) - p[0].z};
  const double b[3] = {double(p[2].x) - p[0].x, double(p[2].y) - p[0].y, double(p[2].z) - p[0].z};
  Vector n(float(a[1] * b[2] - a[2] * b[1]), float(a[2] * b[0] - a[0] * b[2]), float(a[0] * b[1] - a[1] * b[0]));
  return reversedNormals(voxel) ? -n : n;
}

Vector voxelSmoothNormal(MeshVoxel& voxel, int face, const float weights[3]) {
  const MeshChannel* normals = voxel.findChannel(MESH_CHANNEL_NORMALS);
  if (normals && normals->data && normals->elementSize == 12) {
    const MeshChannel* own = voxel.findChannel(MESH_CHANNEL_NORMAL_FACES);
    // Normals may have their own index triples; without them the vertex triples index the normals
    // as well.
    const MeshChannel* faces = own && own->data ? own : voxel.findChannel(MESH_CHANNEL_FACES);
    uint32_t index[3];
    // One index out of range rejects the whole face, which then falls back to its geometric
    // normal.
    if (indexTriple(faces, face, index) && index[0] < uint32_t(normals->numElements) &&
        index[1] < uint32_t(normals->numElements) && index[2] < uint32_t(normals->numElements)) {
      const Vector* n = static_cast<const Vector*>(normals->data);
      // The weighted sum is not normalised, so its length varies across a face with differing
      // corner normals.
      return n[index[0]] * weights[0] + n[index[1]] * weights[1] + n[index[2]] * weights[2];
    }
  }
  return voxelGeometricNormal(voxel, face);
}

// ---- static primitives ----

void StaticMeshInterfacePrimitive::init(MeshFile* file, const TraceTransform& tm, TreeJobRunner* runner,
                                        GeometryGenerator* owner) {
  meshFile = file;
  ownerGenerator = owner;
  threads = runner;
  transform = tm;
  levelEstimator = nullptr;
  firstVoxelId = -1;
  voxelPrimitives.reset();
  voxelPrimitiveCount = 0;
  voxelCount = file ? std::max(file->getNumVoxels(), 0) : 0;
  normalMatrix = normalMatrixOf(tm.m, mirrorDeterminant(tm.m) < 0.0f);
  bbox.makeEmpty();
  // The box is the union of the world boxes of voxels with geometry, the same set that expand
  // registers.
  for (int i = 0; i < voxelCount; ++i)
    if (file->getVoxelFlags(i) & VOXEL_FLAG_GEOMETRY) bbox.grow(voxelBox(i));
}

// Carries all eight corners to world space, as under a rotation any of them can become the extreme
// one: a square from -1 to 1 turned by 45 degrees reaches about 1.414. An invalid file box stays
// an empty box.
StaticBox StaticMeshInterfacePrimitive::voxelBox(int index) {
  StaticBox file, out;
  meshFile->getVoxelBBox(file, index);
  if (!file.isValid()) return out;
  Vector c[8];
  boxCorners(file, c);
  for (const Vector& p : c) {
    const Vector w = transformPoint(transform, p);
    out.grow(&w.x);
  }
  return out;
}

int StaticMeshInterfacePrimitive::expand(DynamicRaycaster<StaticBox>* registry, int thread) {
  if (!registry || !meshFile || voxelPrimitives || voxelCount <= 0) return 0;
  // Allocated once at full size, because the registry and each tree primitive keep pointers into
  // the array and growing it would move the elements.
  voxelPrimitives.reset(new StaticMeshVoxelPrimitive[size_t(voxelCount)]);
  voxelPrimitiveCount = 0;
  // The ids outlive a collapse, so after another expand a voxel has the id it had before.
  if (firstVoxelId == -1) firstVoxelId = registry->reserveRayIds(voxelCount);
  // The file's current voxel count may be below the one taken at init; the smaller bounds both the
  // file reads and the array.
  const int available = std::min(voxelCount, meshFile->getNumVoxels());
  for (int i = 0; i < available; ++i) {
    if (!(meshFile->getVoxelFlags(i) & VOXEL_FLAG_GEOMETRY)) continue;
    const StaticBox box = voxelBox(i);
    // An empty box is never reached by a ray.
    if (!box.isValid()) continue;
    // Slots are filled without gaps, so a slot number is not a voxel index. If only voxels 0 and 2
    // have geometry, they take slots 0 and 1 but ids firstVoxelId and firstVoxelId + 2.
    StaticMeshVoxelPrimitive& p = voxelPrimitives[size_t(voxelPrimitiveCount++)];
    p.top = this;
    p.voxelIndex = i;
    p.bbox = box;
    p.tree.top = this;
    p.tree.voxelPrimitive = &p;
    registry->insert(thread, &p, this, firstVoxelId + i);
  }
  // Counts the whole allocation, unused slots included, which is the amount collapse later reports
  // as freed.
  return byteCount(uint64_t(voxelCount) * sizeof(StaticMeshVoxelPrimitive));
}

int StaticMeshInterfacePrimitive::collapse(DynamicRaycaster<StaticBox>* registry, int thread) {
  if (!voxelPrimitives) return 0;
  // The registry holds pointers into the array, so it is told before the array is destroyed.
  if (registry) registry->remove(thread, this);
  voxelPrimitives.reset();
  voxelPrimitiveCount = 0;
  return byteCount(uint64_t(voxelCount) * sizeof(StaticMeshVoxelPrimitive));
}

GeometryGenerator* StaticMeshVoxelPrimitive::getRecordFiller() { return top ? top->ownerGenerator : nullptr; }

// Loads the voxel, builds its static tree and only then registers the tree primitive, so a ray
// cannot reach it half prepared. If the voxel cannot be had, nothing is registered and 0 is
// returned, leaving a later call free to try again.
int StaticMeshVoxelPrimitive::expand(DynamicRaycaster<StaticBox>* registry, int thread) {
  if (!registry || !top || !top->meshFile || voxel) return 0;
  uint64_t bytes = 0;
  voxel = top->meshFile->getVoxel(voxelIndex, &bytes, this);
  if (!voxel) return 0;
  bytes += requestVoxelGeometry(*voxel, top->threads, VOXEL_BUNCH_TREE, 0.0f, 1.0f);
  // Taken once and kept through collapses, so the tree primitive's id stays the same when the
  // voxel is loaded again.
  if (treeId == -1) treeId = registry->newRayId();
  tree.top = top;
  tree.voxelPrimitive = this;
  // The inverse is computed once per expand, as the tracing functions below need it for each ray.
  tree.worldToObject = inverseTransform(top->transform);
  registry->insert(thread, &tree, this, treeId);
  return byteCount(bytes);
}

int StaticMeshVoxelPrimitive::collapse(DynamicRaycaster<StaticBox>* registry, int thread) {
  return collapseVoxel(*this, registry, thread);
}

GeometryGenerator* StaticMeshTreePrimitive::getRecordFiller() { return top ? top->ownerGenerator : nullptr; }
// The tree primitive keeps no box of its own and borrows the one of the voxel primitive that
// contains it.
void StaticMeshTreePrimitive::getBBox(StaticBox& box) { box = voxelPrimitive->bbox; }
void StaticMeshTreePrimitive::splitBBox(int axisCode, float position, StaticBox& lower, StaticBox& upper) {
  splitCopy(voxelPrimitive->bbox, axisCode, position, lower, upper);
}
int StaticMeshTreePrimitive::hitVoxelIndex() const { return voxelPrimitive->voxelIndex; }

// Traces a local copy, so the caller's ray changes only when the voxel reports a hit within the
// copied segment.
int StaticMeshTreePrimitive::intersect(RayQuery& ray) {
  MeshVoxel* voxel = voxelPrimitive ? voxelPrimitive->voxel : nullptr;
  if (!voxel) return 0;
  const TracePoint o = worldToObject * TracePoint(ray.origin[0], ray.origin[1], ray.origin[2]);
  const Vector d = transformVector(worldToObject.m, Vector(ray.direction[0], ray.direction[1], ray.direction[2]));
  RayQuery local;
  localRay(ray, this, o, d, local);
  const int result = intersectVoxel(*voxel, VOXEL_BUNCH_TREE, local, id);
  if (!result) return 0;
  copyHit(local, ray, this);
  return result;
}

// Traces up to kBunchLanes world rays through the voxel as one bunch. Result i belongs to input i,
// and mapping it back to a lane of the caller is left to the two functions below.
int StaticMeshTreePrimitive::traceLanes(const Lane* in, int count, HitBunch& out) const {
  MeshVoxel* voxel = voxelPrimitive ? voxelPrimitive->voxel : nullptr;
  if (!voxel || count <= 0) return 0;
  RayBunch local;
  local.count = std::min(count, kBunchLanes);
  // Each lane gets its own transformed origin, so the bunch is not marked as sharing one.
  local.sharedOrigin = 0;
  for (int i = 0; i < local.count; ++i) {
    const TracePoint o = worldToObject * TracePoint(in[i].origin[0], in[i].origin[1], in[i].origin[2]);
    const Vector d =
        transformVector(worldToObject.m, Vector(in[i].direction[0], in[i].direction[1], in[i].direction[2]));
    // Narrowing to float comes after the transform, so an object far from the world's origin is
    // traced with coordinates relative to itself.
    local.originX[i] = float(o.x);
    local.originY[i] = float(o.y);
    local.originZ[i] = float(o.z);
    local.directionX[i] = d.x;
    local.directionY[i] = d.y;
    local.directionZ[i] = d.z;
    local.time[i] = 0.0f;
    local.skipId[i] = in[i].skipId;
    local.segStart[i] = in[i].start;
    local.segEnd[i] = in[i].end;
    // Cleared for each lane in use, as the callers read these flags one by one to tell hits from
    // misses.
    out.hit[i] = 0;
  }
  // Runs after the loop because it works on the lanes that the loop fills in.
  prepareBunchLanes(local);
  intersectVoxelBundle(*voxel, VOXEL_BUNCH_TREE, local, out, id);
  return out.allMissed ? 0 : 1;
}

// Packs the listed lanes together and remembers where each came from: for lanes 1 and 3, entries 0
// and 1 are traced and which holds {1, 3}. Both interval arrays are indexed by lane number, not by
// position in the list.
int StaticMeshTreePrimitive::intersectBunch(const RayBunch& rays, HitBunch& hits, const double* intervalA,
                                            const double* intervalB, const uint8_t* lanes, int count) {
  Lane in[kBunchLanes];
  uint8_t which[kBunchLanes];
  int n = 0;
  for (int k = 0; k < count && n < kBunchLanes; ++k) {
    const int r = lanes[k];
    if (r >= kBunchLanes) continue;
    Lane& lane = in[n];
    bunchLaneRay(rays, r, lane.origin, lane.direction);
    lane.start = intervalA[r];
    lane.end = std::min(intervalB[r], hits.distance[r]);
    lane.skipId = rays.skipId[r];
    which[n++] = uint8_t(r);
  }
  HitBunch found;
  if (!traceLanes(in, n, found)) return 0;
  int any = 0;
  for (int i = 0; i < n; ++i) {
    const int r = which[i];
    // Compares with the current distance again, so a lane listed twice is written once: the second
    // equal distance is not nearer. The negated form also turns away a NaN distance.
    if (!found.hit[i] || !(found.distance[i] < hits.distance[r])) continue;
    hits.hit[r] = 1;
    hits.distance[r] = found.distance[i];
    hits.primitive[r] = this;
    hits.hitId[r] = found.hitId[i];
    hits.weight0[r] = found.weight0[i];
    hits.weight1[r] = found.weight1[i];
    hits.weight2[r] = found.weight2[i];
    hits.faceIndex[r] = found.faceIndex[i];
    any = 1;
  }
  // Cleared only after a hit and otherwise left alone, as the bunch may already hold hits on other
  // primitives.
  if (any) hits.allMissed = 0;
  return any;
}

// Splits a list of any length into bunches: if a bunch held 8 lanes, 20 would be traced as 8, 8
// and 4.
int StaticMeshTreePrimitive::intersectPacket(PacketLanes& packet, const double* starts, const double* ends,
                                             const uint8_t* lanes, int count) {
  int found = 0;
  for (int first = 0; first < count; first += kBunchLanes) {
    const int n = std::min(count - first, kBunchLanes);
    RayQuery rays[kBunchLanes];
    Lane in[kBunchLanes];
    for (int i = 0; i < n; ++i) {
      const int lane = lanes[first + i];
      RayQuery& ray = rays[i];
      // The two limits are indexed differently: starts by lane number, ends by position in the
      // list.
      packet.getLaneRay(lane, starts[lane], ends[first + i], ray);
      for (int k = 0; k < 3; ++k) {
        in[i].origin[k] = ray.origin[k];
        in[i].direction[k] = ray.direction[k];
      }
      in[i].start = ray.segStart;
      in[i].end = std::min(ray.segEnd, ray.hit.distance);
      in[i].skipId = ray.skipIdFor(this);
    }
    HitBunch hits;
    // A bunch without hits ends only its own round; the remaining lanes still have to be traced.
    if (!traceLanes(in, n, hits)) continue;
    for (int i = 0; i < n; ++i) {
      if (!hits.hit[i]) continue;
      RayQuery& ray = rays[i];
      ray.hit.distance = hits.distance[i];
      ray.hit.weights[0] = hits.weight0[i];
      ray.hit.weights[1] = hits.weight1[i];
      ray.hit.weights[2] = hits.weight2[i];
      ray.hit.faceIndex = hits.faceIndex[i];
      ray.hit.hitId = hits.hitId[i];
      ray.hit.primitive = this;
      // The packet has the last word on each hit, so the result is 1 only if it took at least one.
      if (packet.setLaneHit(lanes[first + i], ray)) found = 1;
    }
  }
  return found;
}

// Rebuilds the world triangle and both normals from the face index and weights that the trace
// stored. The voxel must still be loaded; if it is not, or the face cannot be read, data is left
// as it was.
void StaticMeshTreePrimitive::fillHitGeometry(const RayQuery& ray, IntersectionData& data) const {
  MeshVoxel* voxel = voxelPrimitive ? voxelPrimitive->voxel : nullptr;
  const int f = ray.hit.faceIndex;
  Vector p[3];
  if (!voxel || !voxelFaceCorners(*voxel, f, p)) return;
  // Normals go through the cofactor matrix, because the plain matrix would tilt them under uneven
  // scaling. Neither result is normalised.
  data.gnormal = transformVector(top->normalMatrix, voxelGeometricNormal(*voxel, f));
  data.normal = transformVector(top->normalMatrix, voxelSmoothNormal(*voxel, f, ray.hit.weights));
  for (Vector& c : p) c = transformPoint(top->transform, c);
  writeTriangle(p, data);
}

// ---- moving primitives ----

void MovingMeshInterfacePrimitive::init(MeshFile* file, int count, const TraceTransform* keys, TreeJobRunner* runner,
                                        GeometryGenerator* owner, float timeScale) {
  meshFile = file;
  ownerGenerator = owner;
  threads = runner;
  vertexTimeScale = timeScale;
  voxelCount = file ? std::max(file->getNumVoxels(), 0) : 0;
  firstVoxelId = -1;
  voxelPrimitives.reset();
  voxelPrimitiveCount = 0;
  // Null keys count as zero keys, which makes the assign below an empty range.
  keyCount = keys ? std::max(count, 0) : 0;
  keyTransforms.assign(keys, keys + keyCount);
  keyInverses.clear();
  keyNormalMatrices.clear();
  keyTimes.clear();
  // One sign, taken from key 0, serves every key, so two neighbouring normal matrices are not
  // negated differently and then blended.
  const bool mirrored = keyCount > 0 && mirrorDeterminant(keys[0].m) < 0.0f;
  for (int i = 0; i < keyCount; ++i) {
    keyInverses.push_back(inverseTransform(keys[i]));
    keyNormalMatrices.push_back(normalMatrixOf(keys[i].m, mirrored));
    // Keys are spread evenly over 0 to 1: three keys sit at 0, 0.5 and 1. A ray's time is compared
    // with these values.
    keyTimes.push_back(keyCount > 1 ? float(i) / float(keyCount - 1) : 0.0f);
  }
  bbox = MovingBox();
  // With fewer than two keys there is no segment to bound, and the box stays as constructed.
  for (int i = 0; i < voxelCount && keyCount > 1; ++i) {
    if (!(file->getVoxelFlags(i) & VOXEL_FLAG_GEOMETRY)) continue;
    for (int k = 0; k + 1 < keyCount; ++k) {
      const MovingBox b = segmentBox(i, k);
      if (!b.isValid()) continue;
      bbox.tmin = std::min(bbox.tmin, b.tmin);
      bbox.tmax = std::max(bbox.tmax, b.tmax);
      // Bases and velocities are joined separately. A point of a segment is base + velocity times
      // t with both parts inside the joined ranges, so the result bounds every segment, though
      // more loosely than the separate boxes.
      bbox.base.grow(b.base);
      bbox.velocity.grow(b.velocity);
    }
  }
}

// Bounds a voxel over one key segment as boxes of velocities and of positions carried back to time
// 0. A corner going from x = 2 at 0.5 to x = 3 at 1 has velocity 2 and base 1, and at 0.75 it is
// at 1 + 2 * 0.75 = 2.5.
MovingBox MovingMeshInterfacePrimitive::segmentBox(int index, int k) {
  MovingBox out;
  StaticBox file;
  meshFile->getVoxelBBox(file, index);
  if (!file.isValid()) return out;
  const float t0 = keyTimes[size_t(k)], t1 = keyTimes[size_t(k) + 1], d = t1 - t0;
  Vector c[8];
  boxCorners(file, c);
  for (const Vector& p : c) {
    const Vector p0 = transformPoint(keyTransforms[size_t(k)], p);
    const Vector p1 = transformPoint(keyTransforms[size_t(k) + 1], p);
    const Vector v = (p1 - p0) / d;
    const Vector base = p0 - v * t0;
    out.base.grow(&base.x);
    out.velocity.grow(&v.x);
  }
  out.tmin = t0;
  out.tmax = t1;
  return out;
}

// Maps a time to its place in segment k: in the one from 0.5 to 1, time 0.75 gives 0.5. It is not
// clamped, and values outside 0 to 1 tell a caller that the time is not in this segment.
float MovingMeshInterfacePrimitive::segmentFraction(int k, float time) const {
  return (time - keyTimes[size_t(k)]) / (keyTimes[size_t(k) + 1] - keyTimes[size_t(k)]);
}

Vector MovingMeshInterfacePrimitive::segmentPoint(int k, float time, const Vector& p) const {
  const float a = segmentFraction(k, time);
  // Blends the transformed points, not the matrices' parts, so a point runs straight between keys,
  // just as segmentBox assumes.
  return transformPoint(keyTransforms[size_t(k)], p) * (1.0f - a) + transformPoint(keyTransforms[size_t(k) + 1], p) * a;
}

int MovingMeshInterfacePrimitive::expand(DynamicRaycaster<MovingBox>* registry, int thread) {
  if (!registry || !meshFile || voxelPrimitives || voxelCount <= 0 || keyCount < 2) return 0;
  const int segments = keyCount - 1;
  const size_t total = size_t(segments) * size_t(voxelCount);
  // The ids are ints and the product is cast to int below, so a count beyond INT_MAX gives up
  // before anything is allocated.
  if (total > size_t(INT_MAX)) return 0;
  voxelPrimitives.reset(new MovingMeshVoxelPrimitive[total]);
  voxelPrimitiveCount = 0;
  if (firstVoxelId == -1) firstVoxelId = registry->reserveRayIds(int(total));
  const int available = std::min(voxelCount, meshFile->getNumVoxels());
  for (int i = 0; i < available; ++i) {
    if (!(meshFile->getVoxelFlags(i) & VOXEL_FLAG_GEOMETRY)) continue;
    for (int j = 0; j < segments; ++j) {
      const MovingBox box = segmentBox(i, j);
      if (!box.isValid()) continue;
      MovingMeshVoxelPrimitive& p = voxelPrimitives[size_t(voxelPrimitiveCount++)];
      p.top = this;
      p.voxelIndex = i;
      p.keySegment = j;
      p.bbox = box;
      p.tree.top = this;
      p.tree.voxelPrimitive = &p;
      // The id follows from voxel and segment alone: with 10 voxels, voxel 3 in segment 2 gets
      // firstVoxelId + 23. As i stays below voxelCount, no two pairs share one.
      registry->insert(thread, &p, this, firstVoxelId + i + j * voxelCount);
    }
  }
  return byteCount(uint64_t(total) * sizeof(MovingMeshVoxelPrimitive));
}

int MovingMeshInterfacePrimitive::collapse(DynamicRaycaster<MovingBox>* registry, int thread) {
  if (!voxelPrimitives) return 0;
  if (registry) registry->remove(thread, this);
  voxelPrimitives.reset();
  voxelPrimitiveCount = 0;
  // keyCount - 1 cannot be negative here: expand makes the array only with two or more keys, and
  // init drops it when it changes the count.
  return byteCount(uint64_t(keyCount - 1) * uint64_t(voxelCount) * sizeof(MovingMeshVoxelPrimitive));
}

GeometryGenerator* MovingMeshVoxelPrimitive::getRecordFiller() { return top ? top->ownerGenerator : nullptr; }

// Each segment of a voxel calls getVoxel for itself and is matched by its own release in collapse.
// Unlike in the static form no inverse is stored, as it depends on the ray's time.
int MovingMeshVoxelPrimitive::expand(DynamicRaycaster<MovingBox>* registry, int thread) {
  if (!registry || !top || !top->meshFile || voxel) return 0;
  uint64_t bytes = 0;
  voxel = top->meshFile->getVoxel(voxelIndex, &bytes);
  if (!voxel) return 0;
  // One motion-blur tree serves every key segment of the voxel: it spans the whole shutter, over
  // which the vertex velocities carry the vertices.
  bytes += requestVoxelGeometry(*voxel, top->threads, VOXEL_MOTION_TREE, 0.0f, 1.0f);
  if (treeId == -1) treeId = registry->newRayId();
  tree.top = top;
  tree.voxelPrimitive = this;
  registry->insert(thread, &tree, this, treeId);
  return byteCount(bytes);
}

int MovingMeshVoxelPrimitive::collapse(DynamicRaycaster<MovingBox>* registry, int thread) {
  return collapseVoxel(*this, registry, thread);
}

GeometryGenerator* MovingMeshTreePrimitive::getRecordFiller() { return top ? top->ownerGenerator : nullptr; }
void MovingMeshTreePrimitive::getBBox(MovingBox& box) { box = voxelPrimitive->bbox; }
void MovingMeshTreePrimitive::splitBBox(int axisCode, float position, MovingBox& lower, MovingBox& upper) {
  splitCopy(voxelPrimitive->bbox, axisCode, position, lower, upper);
}
int MovingMeshTreePrimitive::hitVoxelIndex() const { return voxelPrimitive->voxelIndex; }
int MovingMeshTreePrimitive::hitKeySegment() const { return voxelPrimitive->keySegment; }

int MovingMeshTreePrimitive::intersect(RayQuery& ray) {
  MeshVoxel* voxel = voxelPrimitive ? voxelPrimitive->voxel : nullptr;
  if (!voxel) return 0;
  const int k = voxelPrimitive->keySegment;
  const float a = top->segmentFraction(k, ray.time);
  // Rays at another segment's time are left to that segment. The ends are included, so with three
  // keys time 0.5 is accepted by both neighbours, and the negated form rejects NaN.
  if (!(a >= 0.0f && a <= 1.0f)) return 0;
  const TraceTransform& i0 = top->keyInverses[size_t(k)];
  const TraceTransform& i1 = top->keyInverses[size_t(k) + 1];
  const TracePoint w(ray.origin[0], ray.origin[1], ray.origin[2]);
  const TracePoint o0 = i0 * w, o1 = i1 * w;
  const double b = a;
  // The ray is blended between its images under the two keys' inverses, exact at each key. The
  // origin is blended in double and the direction keeps its length, so distances still need no
  // conversion.
  const TracePoint o(o0.x * (1.0 - b) + o1.x * b, o0.y * (1.0 - b) + o1.y * b, o0.z * (1.0 - b) + o1.z * b);
  const Vector dir(ray.direction[0], ray.direction[1], ray.direction[2]);
  const Vector d = transformVector(i0.m, dir) * (1.0f - a) + transformVector(i1.m, dir) * a;
  RayQuery local;
  localRay(ray, this, o, d, local);
  // Played backwards, the vertices run from where their velocity carries them back to the frame's
  // own positions (also at the shutter's opening, where the product is -0).
  const float scale = top->vertexTimeScale;
  // With a scale of -0.5 the local time runs from 1 at shutter opening to 0.5 at its close; with
  // 0.5 it runs from 0 to 0.5. Either way it stays within the 0 to 1 that the tree was built for.
  local.time = scale < 0.0f ? 1.0f + scale * ray.time : scale * ray.time;
  const int result = intersectVoxel(*voxel, VOXEL_MOTION_TREE, local, id);
  if (!result) return 0;
  copyHit(local, ray, this);
  return result;
}

// Follows the static version, but each normal is taken through both keys' matrices and blended at
// the ray's time, so it matches the pose at which the ray met the proxy.
void MovingMeshTreePrimitive::fillHitGeometry(const RayQuery& ray, IntersectionData& data) const {
  MeshVoxel* voxel = voxelPrimitive ? voxelPrimitive->voxel : nullptr;
  const int f = ray.hit.faceIndex;
  Vector p[3];
  if (!voxel || !voxelFaceCorners(*voxel, f, p)) return;
  const int k = voxelPrimitive->keySegment;
  // Keeps the two normal weights from going negative should the fraction fall outside the segment.
  const float a = std::clamp(top->segmentFraction(k, ray.time), 0.0f, 1.0f);
  const Matrix& n0 = top->keyNormalMatrices[size_t(k)];
  const Matrix& n1 = top->keyNormalMatrices[size_t(k) + 1];
  const Vector g = voxelGeometricNormal(*voxel, f);
  const Vector s = voxelSmoothNormal(*voxel, f, ray.hit.weights);
  data.gnormal = transformVector(n0, g) * (1.0f - a) + transformVector(n1, g) * a;
  data.normal = transformVector(n0, s) * (1.0f - a) + transformVector(n1, s) * a;
  // The corners take the same straight path between keys as the voxel's box.
  for (Vector& c : p) c = top->segmentPoint(k, ray.time, c);
  writeTriangle(p, data);
}

}  // namespace NUtils
