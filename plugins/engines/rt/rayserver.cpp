/*
 * Stores the scene's geometry, builds the search trees over it and finds the nearest hits of rays,
 * one at a time or in packets. Triangles and primitives are added first; buildAccelerators then
 * fills the trees, sizes the per-thread counters and picks the listener that owners are released
 * to, so it has to run before tracing. A trace searches the static tree, the object tree, the
 * moving trees and last the unbounded objects, each step keeping a hit only if it is nearer. With
 * a GPU hook, batches send the static tree's part to the hook, and the instance records gathered
 * while geometry is added are merged into a scene description for it.
 */
#include "plugins/engines/rt/rayserver.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "plugins/engines/rt/packethits.h"
#include "plugins/geometry/meshbase/meshinfo.h"
#include "raytrees/coreseams.h"

namespace NUtils {

RTRayserver::RTRayserver() = default;

RTRayserver::~RTRayserver() { collapseOwn(); }

void RTRayserver::collapseOwn() {
  // Expanded parts leave the object tree while it still exists.
  ownListener_.collapseAll();
}

// Faces are numbered in the order they are stored, and the instance records depend on it: an
// instance's faces have to be added between its storeInstance and its setInstanceShading. The
// owner has to be a GeometryGenerator pointer, since it is cast back from void without a check.
int RTRayserver::addStaticTriangle(void* owner, int id, const float p1[3], const float p2[3], const float p3[3]) {
  const float v[9] = {p1[0], p1[1], p1[2], p2[0], p2[1], p2[2], p3[0], p3[1], p3[2]};
  staticTree_.storeFace(static_cast<GeometryGenerator*>(owner), id, v);
  return 1;
}

int RTRayserver::addMovingTriangle(void* owner, int id, const float s1[3], const float s2[3], const float s3[3],
                                   const float e1[3], const float e2[3], const float e3[3], float t0, float t1) {
  MovingTriangleKeys keys;
  // A triangle that can't be hit is dropped, yet the answer is 1 as for a stored one. What gets
  // stored below are the keys and times this check hands back, not the arguments.
  if (!movingTriangleHittable(s1, s2, s3, e1, e2, e3, t0, t1, keys)) return 1;
  const auto& [start, end, from, to] = keys;
  SimpleMovingTriangle* t = movingTree_.triangles.append();
  t->owner = owner;
  t->id = id;
  t->needsPreparation = 0;
  for (int v = 0; v < 3; v++) {
    for (int k = 0; k < 3; k++) {
      t->start[3 * v + k] = start[v][k];
      t->end[3 * v + k] = end[v][k];
    }
  }
  t->t0 = from;
  t->t1 = to;
  return 1;
}

// The server keeps the bare pointer and clearAll only forgets it, so the primitive has to stay
// alive as long as rays are traced. It goes into no tree: each ray tests these objects one after
// another.
int RTRayserver::addUnboundedPrimitive(RayTreePrimitive* primitive, void* owner, int id) {
  primitive->owner = owner;
  primitive->id = id;
  rayObjects_.push_back(primitive);
  return 1;
}

// Only notes the primitive; the object tree receives it at the next build. The owner is stored as
// an untyped pointer and cast back to RayTreePrimitive there.
int RTRayserver::addStaticPrimitive(RayTreeBoxPrimitive<StaticBox>* primitive, RayTreePrimitive* owner, int id) {
  primitive->owner = owner;
  primitive->id = id;
  dynamicPrimitives_.push_back(primitive);
  return 1;
}

int RTRayserver::addMovingPrimitive(RayTreeBoxPrimitive<MovingBox>* primitive, RayTreePrimitive* owner, int id) {
  // A null primitive counts as handled and leaves nothing behind.
  if (!primitive) return 1;
  primitive->owner = owner;
  primitive->id = id;
  movingPrimitives_.push_back(primitive);
  return 1;
}

int RTRayserver::buildAccelerators(int threads, RayTreeHandler* handler, ProgressCallback* progress,
                                   ThreadManager* threadManager) {
  // Every tracing thread needs its counter, so there is at least one.
  if (threads < 1) threads = 1;
  // The listener is chosen before the object trees are set up because they keep it, and the owners
  // a hit holds are released to the same one.
  listener_ = handler ? handler : &ownListener_;
  staticTree_.maxDepth = 60;
  staticTree_.leafSizeFactor = 1.0f;
  staticTree_.minNodeSize = 0.0f;
  staticTree_.multiThreaded = threads >= 2 ? 1 : 0;
  // The tree's build lines are a developer's: the render's log keeps its progress and abort only.
  TracedTreeProgress treeProgress(progress);
  CoreTreeJobRunner jobs(threadManager);
  // The progress and job adapters live on this function's stack, so the tree may use them only
  // during the build. Each is passed only when the caller gave the object behind it.
  staticTree_.build(progress ? &treeProgress : nullptr, threadManager ? &jobs : nullptr, threads);

  numThreads_ = threads;
  // The new counters start at zero, so the count of traced rays starts over with each build.
  rayCounters_ = std::make_unique<RayCounter[]>(size_t(threads));
  // A build after another one without clearAll starts over from the stored primitives.
  collapseOwn();
  // Tracing looks at this copy. A primitive added after the build stays unsearched until the next
  // one.
  dynamicList_ = dynamicPrimitives_;
  objectTree_.init(threads, listener_, this);
  objectTree_.depthLimit = 60;
  objectTree_.balanceCoef = 1.0f;
  for (RayTreeBoxPrimitive<StaticBox>* p : dynamicList_)
    objectTree_.insert(0, p, static_cast<RayTreePrimitive*>(p->owner), p->id);
  movingTree_.maxLevels = 60;
  movingTree_.multiThreaded = threads >= 2 ? 1 : 0;
  movingTriangles_ = movingTree_.triangles.count() > 0;
  if (movingTriangles_) movingTree_.build(progress ? &treeProgress : nullptr, threadManager ? &jobs : nullptr);
  movingObjectTree_.init(threads, listener_, this);
  movingObjectTree_.depthLimit = 60;
  movingObjectTree_.balanceCoef = 1.0f;
  for (RayTreeBoxPrimitive<MovingBox>* p : movingPrimitives_)
    movingObjectTree_.insert(0, p, static_cast<RayTreePrimitive*>(p->owner), p->id);
  // A scene without moving geometry searches no moving tree.
  anyMoving_ = movingTriangles_ || !movingPrimitives_.empty();
  // The staging arrays of an earlier build go; new ones exist while the module traces.
  gpuThreads_.clear();
  // The size of this list later decides how batches run: with no entry for the thread,
  // tracePacketBatch traces packet by packet on the CPU.
  if (gpuHookActive()) gpuThreads_.resize(size_t(threads));
  return 1;
}

// The box starts inverted, from 1e20 to -1e20, so the first real box replaces it and an empty
// scene leaves the minimum above the maximum. Unbounded objects add nothing.
StaticBox& RTRayserver::getBounds(StaticBox& box) const {
  for (int k = 0; k < 3; k++) {
    box.pmin[k] = 1e20f;
    box.pmax[k] = -1e20f;
  }
  if (staticTree_.root()) {
    const float* b = staticTree_.bbox();
    for (int k = 0; k < 3; k++) {
      box.pmin[k] = std::min(box.pmin[k], b[k]);
      box.pmax[k] = std::max(box.pmax[k], b[k + 3]);
    }
  }
  const auto grow = [&box](const float* lo, const float* hi) {
    for (int k = 0; k < 3; k++) {
      box.pmin[k] = std::min(box.pmin[k], lo[k]);
      box.pmax[k] = std::max(box.pmax[k], hi[k]);
    }
  };
  if (objectTree_.hasRoot()) grow(objectTree_.rootBox().pmin, objectTree_.rootBox().pmax);
  if (movingTriangles_ && movingTree_.hasRoot()) grow(movingTree_.treeBox().box, movingTree_.treeBox().box + 3);
  if (movingObjectTree_.hasRoot()) {
    // The start box and the start box moved by its displacement.
    const MovingBox& m = movingObjectTree_.rootBox();
    // For a box from 1 to 2 displaced by -3 this gives -2 to 2, which covers both ends of the
    // motion whatever its sign.
    float lo[3], hi[3];
    for (int k = 0; k < 3; k++) {
      lo[k] = std::min(m.base.pmin[k], m.base.pmin[k] + m.velocity.pmin[k]);
      hi[k] = std::max(m.base.pmax[k], m.base.pmax[k] + m.velocity.pmax[k]);
    }
    grow(lo, hi);
  }
  return box;
}

// Forgets the geometry and the instance records but keeps the thread count and the ray counters,
// so the number of traced rays can still be read afterwards.
void RTRayserver::clearAll() {
  staticTree_.clear();
  collapseOwn();
  objectTree_.release();
  movingObjectTree_.release();
  movingTree_.clear();
  movingPrimitives_.clear();
  anyMoving_ = movingTriangles_ = false;
  ids_.reset();
  rayObjects_.clear();
  dynamicPrimitives_.clear();
  dynamicList_.clear();
  geometries_.clear();
  instances_.clear();
  instanceIds_.clear();
  rtMaterials_.clear();
  pendingMaterialInstances_.clear();
  pendingMaterials_.clear();
  gpuThreads_.clear();
}

// Opens the record of an instance. It has to be called before the instance's faces are added,
// because the current face count becomes its first face; setInstanceShading closes the range.
// Without a hook or a transform nothing is recorded.
void RTRayserver::storeInstance(void* source, const TraceTransform* transform, int word) {
  if (!gpuHook_ || !transform) return;
  RTInstanceRecord r;
  r.geometryIndex = int32_t(geometries_.size());
  // Instances of the same source share one geometry record. The index starts at the list's size,
  // which means "not found" and is also the position the new record gets.
  for (size_t g = 0; g < geometries_.size(); g++) {
    if (geometries_[g].source != source) continue;
    r.geometryIndex = int32_t(g);
    break;
  }
  if (r.geometryIndex == int32_t(geometries_.size())) {
    RTGeometryRecord g;
    g.source = source;
    geometries_.push_back(g);
  }
  r.firstFace = staticTree_.count();
  r.word = word;
  // m[3 j + i]: the 3 x 3 part in storage order (column j, row i); c[k] the cofactor of m[k].
  float m[9];
  for (int j = 0; j < 3; j++)
    for (int i = 0; i < 3; i++) m[3 * j + i] = transform->m.f[j][i];
  float c[9];
  for (int j = 0; j < 3; j++) {
    for (int i = 0; i < 3; i++) {
      // Taking the indices cyclically gives the cofactors their signs without a separate factor:
      // c[0] is m[4] m[8] - m[5] m[7].
      const int j0 = (j + 1) % 3, j1 = (j + 2) % 3, i0 = (i + 1) % 3, i1 = (i + 2) % 3;
      c[3 * j + i] = m[3 * j0 + i0] * m[3 * j1 + i1] - m[3 * j0 + i1] * m[3 * j1 + i0];
    }
  }
  const double d = double(m[0] * c[0]) + double(m[1] * c[1]) + double(m[2] * c[2]);
  r.mirror = d < 0.0 ? 1 : 0;
  // The cofactor matrix turns normals as the inverse transpose does, but scaled by the
  // determinant, and it exists for a singular transform too. The sign is flipped for a mirror,
  // leaving the determinant's size as the scale. A uniform scale of 2 gives 4 on the diagonal, so
  // transformed normals need normalising.
  for (int i = 0; i < 9; i++) r.normalMatrix[i] = r.mirror ? -c[i] : c[i];
  // A singular transform has no inverse: its matrix and offset stay zero.
  if (d != 0.0) {
    // The inverse is the adjugate (the transposed cofactors) over the determinant.
    for (int j = 0; j < 3; j++)
      for (int i = 0; i < 3; i++) r.inverseMatrix[3 * j + i] = float(double(c[3 * i + j]) / d);
    // The inverse offset is minus the inverse matrix times the offset: with a scale of 2 and an
    // offset of 6 the inverse is x / 2 - 3.
    const double o[3] = {transform->offs.x, transform->offs.y, transform->offs.z};
    for (int i = 0; i < 3; i++) {
      double s = 0.0;
      for (int j = 0; j < 3; j++) s += double(r.inverseMatrix[3 * j + i]) * o[j];
      r.inverseOffset[i] = float(-s);
    }
  }
  instances_.push_back(r);
}

// Follows object, instance material, plug-in and ray tracing interface, and answers -1 as soon as
// one is missing. A material met before gets its old slot. Slots are positions in a list that only
// grows until clearAll, so the ones stored in instance records stay valid.
int32_t RTRayserver::rtMaterialSlot(PluginBase* object) {
  PluginInterface* material = object ? object->newInterface(EXT_INSTANCE_MATERIAL) : nullptr;
  PluginBase* plugin = material ? material->getPlugin() : nullptr;
  auto* rt = plugin ? static_cast<RTMtlInterface*>(plugin->newInterface(EXT_RTMTL)) : nullptr;
  if (!rt) return -1;
  const auto found = std::find(rtMaterials_.begin(), rtMaterials_.end(), rt);
  if (found != rtMaterials_.end()) return int32_t(found - rtMaterials_.begin());
  rtMaterials_.push_back(rt);
  return int32_t(rtMaterials_.size() - 1);
}

// Works on the instance stored last, so it has to follow that instance's faces and come before the
// next storeInstance. The face count is what the tree gained since: with the first face at 100 and
// 112 faces now, 12.
void RTRayserver::setInstanceShading(PluginBase* object, int instanceId) {
  if (!gpuHook_ || instances_.empty()) return;
  RTInstanceRecord& r = instances_.back();
  r.materialSlot = rtMaterialSlot(object);
  // Slot -2 marks a light and overrides the material slot found above; -1 means no material.
  if (object && object->newInterface(EXT_RTLIGHT)) r.materialSlot = -2;
  r.faceCount = staticTree_.count() - r.firstFace;
  r.shading = object;
  char key[32];
  std::snprintf(key, sizeof key, "%d", instanceId);
  instanceIds_.insert(key, int32_t(instances_.size() - 1));
}

// Changes an instance by its id, and ignores ids that were not recorded. A null material takes
// effect at once as slot -1, while a real one is queued: the two pending lists grow together, so
// entry i of one belongs to entry i of the other.
void RTRayserver::setInstanceMaterial(int instanceId, void* context, MaterialInterface* material) {
  if (!gpuHook_ || !context) return;
  char key[32];
  std::snprintf(key, sizeof key, "%d", instanceId);
  const int32_t* index = instanceIds_.find(key);
  if (!index) return;
  if (!material) {
    instances_[size_t(*index)].materialSlot = -1;
    return;
  }
  pendingMaterialInstances_.push_back(*index);
  pendingMaterials_.push_back(material);
}

// Like setInstanceShading this applies to the instance stored last, so it has to come before the
// next one is stored. It also replaces the material slot by the light's -2.
void RTRayserver::setInstanceLight(void* light) {
  if (instances_.empty()) return;
  instances_.back().light = static_cast<PluginBase*>(light);
  instances_.back().materialSlot = -2;
}

uint64_t RTRayserver::getRaysTracedCount() const {
  uint64_t sum = 0;
  for (int t = 0; t < numThreads_; t++) sum += rayCounters_[size_t(t)].rays;
  return sum;
}

// Prepares a packet for any of the searches: the lanes are emptied and their hit distance set to
// the far end, so that a later search can compare against it without asking whether there is a
// hit. Returns the number of lanes in use, cut to the packet's capacity.
uint32_t RTRayserver::startPacket(int thread, RayPacket& p) {
  if (thread < 0 || thread >= numThreads_) throw std::out_of_range("thread index beyond the ray server's threads");
  const uint32_t n = std::min<uint32_t>(p.count, kPacketLanes);
  PacketHitRecord& h = p.hits;
  for (uint32_t i = 0; i < n; i++) {
    h.hit[i] = 0;
    h.hitPrim[i] = nullptr;
    h.hitFaceId[i] = 0;
    h.hitId[i] = 0;
    h.ownerHandle[i] = nullptr;
    h.hitDistance[i] = p.tMax[i];
  }
  h.noHit = 0;
  p.threadIndex = static_cast<uint32_t>(thread);
  const uint32_t b = reservePacketIds(p);
  for (uint32_t i = 0; i < n; i++) {
    // Ray ids are odd and go up by two along the lanes: for b = 5 they are 11, 13, 15. The lane's
    // context gets the same id.
    p.rayId[i] = 2u * b + 1u + 2u * i;
    p.rays[i].rayId = p.rayId[i];
  }
  return n;
}

// Completes a packet once its static tree hits are in, whether the CPU or the hook found them. The
// order matters: the searches narrow the hits first, then the hits are worked out, and only then
// are the owners released, since a hit primitive may belong to an owner that has to be held until
// then.
void RTRayserver::finishPacket(int thread, RayPacket& p, uint32_t n) {
  PacketHitRecord& h = p.hits;
  if (!dynamicList_.empty()) queryObjectTreePacket(objectTree_, p, h);
  if (anyMoving_) intersectMovingLanes(thread, p);
  intersectRayObjects(thread, p);
  dispatchHitBatches(p);
  finishPacketHits(p);
  for (uint32_t i = 0; i < n; i++) {
    if (!h.ownerHandle[i]) continue;
    listener_->releaseObject(thread, h.ownerHandle[i], 0);
    // Clearing the handle keeps the same hold from being released a second time.
    h.ownerHandle[i] = nullptr;
  }
  rayCounters_[size_t(thread)].rays += n;
}

void RTRayserver::tracePacket(int thread, RayPacket& p) {
  const uint32_t n = startPacket(thread, p);
  traceStaticTreePacket(staticTree_, p, p.hits);
  finishPacket(thread, p, n);
}

// Traces several packets with one call of the hook. The lanes of all packets are packed one after
// another into the thread's arrays, the hook answers for the static faces, and the answers are
// unpacked in the same order before each packet is finished on the CPU.
void RTRayserver::tracePacketBatch(int thread, RayPacket* const* packets, int count) {
  if (thread < 0 || thread >= numThreads_) throw std::out_of_range("thread index beyond the ray server's threads");
  if (count <= 0) return;
  if (size_t(thread) >= gpuThreads_.size() || !gpuHook_) {
    for (int k = 0; k < count; k++) tracePacket(thread, *packets[k]);
    return;
  }
  GpuThreadArrays& g = gpuThreads_[size_t(thread)];
  size_t total = 0;
  for (int k = 0; k < count; k++) total += std::min<uint32_t>(packets[k]->count, kPacketLanes);
  // The arrays grow for a batch larger than every earlier one and are kept for the next.
  if (total > g.tMin.size()) {
    g.origins.resize(4 * total);
    g.directions.resize(4 * total);
    g.tMin.resize(total);
    g.tMax.resize(total);
    g.skipFaceIds.resize(total);
    g.results.resize(16 * total);
  }
  // Remembers the lanes taken from each packet, because the unpacking loop has to step through the
  // packed arrays exactly as this loop fills them.
  std::vector<uint32_t> lanes(static_cast<size_t>(count));
  size_t at = 0;
  for (int k = 0; k < count; k++) {
    RayPacket& p = *packets[k];
    lanes[size_t(k)] = startPacket(thread, p);
    for (uint32_t i = 0; i < lanes[size_t(k)]; i++, at++) {
      for (int a = 0; a < 3; a++) {
        g.origins[4 * at + size_t(a)] = p.origin[a][i];
        g.directions[4 * at + size_t(a)] = p.direction[a][i];
      }
      // Each origin and direction takes four floats, the fourth being an unused zero, so ray k
      // starts at float 4k.
      g.origins[4 * at + 3] = g.directions[4 * at + 3] = 0.0f;
      g.tMin[at] = static_cast<float>(p.tMin[i]);
      g.tMax[at] = static_cast<float>(p.tMax[i]);
      g.skipFaceIds[at] = static_cast<int32_t>(p.skipFaceId[i]);
    }
  }
  RTGpuBatch batch;
  batch.server = this;
  batch.origins = g.origins.data();
  batch.directions = g.directions.data();
  batch.tMin = g.tMin.data();
  batch.tMax = g.tMax.data();
  batch.skipFaceIds = g.skipFaceIds.data();
  batch.results = g.results.data();
  // The capacity is how many rays the kept arrays can hold and may exceed the count, which is the
  // number of rays in this batch.
  batch.capacity = int(g.tMin.size());
  batch.count = int(total);
  batch.thread = thread;
  gpuHook_->traceBatch(batch);

  const int faces = staticTree_.count();
  const uint32_t* distance = g.results.data();
  // The answers are four arrays laid end to end, spaced by the batch's ray count and not by the
  // capacity. With 100 rays, the face of ray 3 is word 303.
  const uint32_t* u = distance + total;
  const uint32_t* v = u + total;
  const uint32_t* face = v + total;
  at = 0;
  for (int k = 0; k < count; k++) {
    RayPacket& p = *packets[k];
    PacketHitRecord& h = p.hits;
    bool any = false;
    for (uint32_t i = 0; i < lanes[size_t(k)]; i++, at++) {
      const int32_t index = static_cast<int32_t>(face[at]);
      // A face the store does not hold is a miss, as is a distance outside the lane's interval.
      Bunch::SDFace* f = index >= 0 && index < faces ? staticTree_.getElement(index) : nullptr;
      float t, wu, wv;
      // The result words hold the bits of floats; copying the bytes reads them without converting
      // the integer's value.
      std::memcpy(&t, &distance[at], sizeof t);
      std::memcpy(&wu, &u[at], sizeof wu);
      std::memcpy(&wv, &v[at], sizeof wv);
      // Written as a negated comparison so that a distance that is not a number is rejected too.
      // It compares with the lane's double, since the hook saw the limit rounded to float.
      if (!f || !(double(t) <= p.tMax[i])) continue;
      h.hit[i] = 1;
      h.hitPrim[i] = f;
      h.hitFaceId[i] = h.hitId[i] = f->faceId();
      h.hitDistance[i] = double(t);
      // The hook's u weighs the third vertex and v the second: u = 0.2 and v = 0.3 give the
      // weights 0.5, 0.3 and 0.2.
      h.bary0[i] = 1.0f - wu - wv;
      h.bary1[i] = wv;
      h.bary2[i] = wu;
      any = true;
    }
    h.noHit = any ? 0 : 1;
  }
  for (int k = 0; k < count; k++) finishPacket(thread, *packets[k], lanes[size_t(k)]);
}

namespace {

// Marks a face or hit id that an object has not filled in. It has to be a value no object reports,
// because a reported INT_MIN would be replaced by the object's id.
constexpr int kObjectNamesNoFace = INT_MIN;

// The lane's ray with its hit so far.
void loadLaneHit(const RayPacket& p, uint32_t i, RayQuery& q) {
  const PacketHitRecord& h = p.hits;
  // The distance is valid without a hit too, as startPacket set it to the far end. The lane's
  // weights are not loaded, so the query may be written back only after a search found a new hit;
  // otherwise the old weights would be lost.
  loadLaneRay(p, int(i), q);
  q.hit.primitive = h.hit[i] ? h.hitPrim[i] : nullptr;
  q.hit.distance = h.hitDistance[i];
  q.hit.faceIndex = h.hitFaceId[i];
  q.hit.hitId = h.hitId[i];
}

// The nearer hit a search found for the lane.
void storeLaneHit(PacketHitRecord& h, uint32_t i, const RayQuery& q) {
  h.hitPrim[i] = q.hit.primitive;
  h.hitFaceId[i] = uint32_t(q.hit.faceIndex);
  h.hitId[i] = q.hit.hitId;
  h.bary0[i] = q.hit.weights[0];
  h.bary1[i] = q.hit.weights[1];
  h.bary2[i] = q.hit.weights[2];
  h.hitDistance[i] = q.hit.distance;
  h.hit[i] = 1;
}

}  // namespace

// Tests the ray against each unbounded object and keeps the nearest hit. It shortens the query's
// maximum distance as it goes, so a caller that still needs the original has to save it.
bool RTRayserver::intersectObjects(RayQuery& q) const {
  bool any = false;
  for (RayTreePrimitive* object : rayObjects_) {
    // The face and hit id of an object's hit are the object's own (its id where it names none),
    // never those the tree search left in the query: the rays leaving the hit skip that face, and
    // the next hits along a ray the face just reported.
    const int face = q.hit.faceIndex, id = q.hit.hitId;
    q.hit.faceIndex = q.hit.hitId = kObjectNamesNoFace;
    if (!object->intersect(q)) {
      // A miss puts back the ids that the marks replaced, because the earlier hit still stands.
      q.hit.faceIndex = face;
      q.hit.hitId = id;
      continue;
    }
    if (q.hit.faceIndex == kObjectNamesNoFace) q.hit.faceIndex = object->id;
    if (q.hit.hitId == kObjectNamesNoFace) q.hit.hitId = object->id;
    // Ends the ray at the new hit, so the next object has to be nearer: after a hit at 4 on a ray
    // of length 10 the rest are tested up to 4.
    q.maxDistance = q.segEnd = std::min(q.segEnd, q.hit.distance);
    any = true;
  }
  return any;
}

void RTRayserver::intersectRayObjects(int, RayPacket& p) {
  const uint32_t n = std::min<uint32_t>(p.count, kPacketLanes);
  if (rayObjects_.empty() || n == 0) return;
  PacketHitRecord& h = p.hits;
  bool any = false;
  for (uint32_t i = 0; i < n; i++) {
    RayQuery q;
    loadLaneHit(p, i, q);
    // The search stops at the hit the trees already found, so an object behind it can't replace
    // it. The query is made anew for each lane, so shortening it does not touch the packet.
    q.maxDistance = q.segEnd = std::min(p.tMax[i], h.hitDistance[i]);
    if (!intersectObjects(q)) continue;
    storeLaneHit(h, i, q);
    any = true;
  }
  if (any) h.noHit = 0;
}

// One search through all the geometry for the nearest hit of a single ray. The steps share the
// query: each sees the hit found so far, and the result is nonzero once one of them has found
// something.
int RTRayserver::nearestOnce(int thread, RayQuery& ray) {
  int result = traceStaticTreeRay(staticTree_, ray);
  // The object tree's search keeps the hit its primitives better and holds the new hit's owner
  // (pendingObject) until the ray lets it go.
  if (!dynamicList_.empty()) {
    if (const int r = objectTree_.query(thread, ray)) result = r;
  }
  if (anyMoving_ && intersectMoving(thread, ray)) result = 1;
  if (!rayObjects_.empty()) {
    // intersectObjects shortens the maximum distance to its hit. The full length is put back
    // because traceRay searches on beyond the hit, and with the short one it would find nothing
    // more.
    const double maxDistance = ray.maxDistance;
    ray.segStart = ray.rayStart;
    ray.segEnd = std::min(ray.maxDistance, ray.hit.distance);
    if (intersectObjects(ray)) result = 1;
    ray.maxDistance = maxDistance;
  }
  return result;
}

bool RTRayserver::intersectMoving(int thread, RayQuery& ray) {
  bool any = false;
  if (movingTriangles_ && movingTree_.trace(ray)) {
    // A moving triangle names its id as its face, as the static tree's faces do.
    ray.hit.faceIndex = ray.hit.hitId;
    any = true;
  }
  if (!movingPrimitives_.empty()) {
    // The moving-box tree lets go of the owner the ray holds when it finds nothing: that owner
    // stays the ray's unless a moving box is nearer.
    void* held = ray.pendingObject;
    ray.pendingObject = nullptr;
    if (movingObjectTree_.query(thread, ray)) {
      // The query now holds the owner of the nearer moving hit, so the earlier owner is let go
      // here; nothing else would still know it.
      if (held) listener_->releaseObject(thread, held, 0);
      any = true;
    } else {
      ray.pendingObject = held;
    }
  }
  return any;
}

void RTRayserver::intersectMovingLanes(int thread, RayPacket& p) {
  const uint32_t n = std::min<uint32_t>(p.count, kPacketLanes);
  PacketHitRecord& h = p.hits;
  bool any = false;
  for (uint32_t i = 0; i < n; i++) {
    RayQuery q;
    loadLaneHit(p, i, q);
    // The lane's owner goes into the query and, after a hit, comes back as the new one. When
    // nothing nearer is found the lane's handle is left untouched and still held.
    q.pendingObject = h.ownerHandle[i];
    if (!intersectMoving(thread, q)) continue;
    h.ownerHandle[i] = q.pendingObject;
    storeLaneHit(h, i, q);
    any = true;
  }
  if (any) h.noHit = 0;
}

// Reports the hits along a ray in order of distance for as long as the callback answers nonzero,
// then a miss with result 0 if the ray runs out. Returns the number of hits; without a callback
// that is 0 or 1. A thread index out of range gives 0, where the packet functions throw.
int RTRayserver::traceRay(RayQuery& ray, int thread, IntersectCallback* callback, double stepOffset) {
  if (thread < 0 || thread >= numThreads_) return 0;
  ray.resetHit();
  ray.hit.distance = ray.maxDistance;
  uint64_t& traced = rayCounters_[size_t(thread)].rays;
  // The ray's number is the thread's count before this ray. The count goes up once per call,
  // however many hits are followed.
  ray.rayNumber = int(uint32_t(traced));
  ray.threadIndex = thread;
  ray.pendingObject = nullptr;
  ++traced;
  // Lets go of the hit's owner. It runs after the callback, which may still look at the hit
  // primitive, and before the next search, which would otherwise overwrite the held owner.
  const auto release = [&] {
    if (!ray.pendingObject) return;
    listener_->releaseObject(thread, ray.pendingObject, 0);
    ray.pendingObject = nullptr;
  };

  int result = nearestOnce(thread, ray);
  if (!result) {
    if (callback) callback->onIntersection(ray, 0, 0);
    release();
    return 0;
  }
  int goOn = callback ? callback->onIntersection(ray, result, 0) : 0;
  release();
  int hitCount = 1;
  while (goOn) {
    // The next hit lies beyond this one; the face just reported is never reported again.
    ray.skipId = ray.hit.hitId;
    // A hit at 4 with an offset of 0.001 moves the start to 4.001. The maximum keeps the start
    // from ever moving back.
    ray.rayStart = ray.segStart = std::max(ray.rayStart, ray.hit.distance + stepOffset);
    // The reset has to follow the two steps above, since both read the hit it clears.
    ray.resetHit();
    ray.hit.distance = ray.maxDistance;
    result = nearestOnce(thread, ray);
    if (!result) {
      callback->onIntersection(ray, 0, hitCount);
      release();
      break;
    }
    ++hitCount;
    goOn = callback->onIntersection(ray, result, hitCount);
    release();
  }
  return hitCount;
}

}  // namespace NUtils

namespace NUtils {

int RTRayserver::getNumLeafFaceRefs() { return staticTree_.numLeafFaces(); }

// Turns an entry of the leaves' face list into the face's index in the store, or -1 for an entry
// out of range.
int RTRayserver::getLeafFaceIndex(int i) {
  if (i < 0 || i >= staticTree_.numLeafFaces()) return -1;
  return staticTree_.indexOf(staticTree_.leafFaces()[i]);
}

int RTRayserver::getNumFaces() { return staticTree_.count(); }

// Fills the caller's nine floats and returns them; an index without a face gives zeros, so the
// result alone does not tell a missing face from one collapsed at the origin.
float* RTRayserver::getFaceVertices(int index, float out[9]) {
  const Bunch::SDFace* f = index >= 0 ? staticTree_.getElement(index) : nullptr;
  for (int k = 0; k < 9; k++) out[k] = f ? f->v[k] : 0.0f;
  return out;
}

int RTRayserver::getNumNodes() { return staticTree_.nodeCount(); }

const SDNode* RTRayserver::getNodeAddress(int index) { return staticTree_.nodePool().atPosition(index); }

int RTRayserver::getNodeIndex(const SDNode* node) { return node ? staticTree_.nodePool().positionOf(node) : -1; }

int RTRayserver::isLeafNode(const SDNode* node) { return node && node->isLeaf() ? 1 : 0; }

int RTRayserver::getLeafFaceCount(const SDNode* node) { return node ? node->faceCount() : 0; }

// Returns the node's link whatever kind the node is, so it means a first face only after
// isLeafNode has said yes.
int RTRayserver::getLeafFirstFace(const SDNode* node) { return node ? int(node->link()) : 0; }

int RTRayserver::getSplitAxis(const SDNode* node) { return node ? node->axis() : 0; }

float RTRayserver::getSplitPosition(const SDNode* node) { return node ? node->split() : 0.0f; }

// Null for a leaf as well as for a null node, so a walk down the tree can end on it.
const SDNode* RTRayserver::getChildren(const SDNode* node) {
  return node && !node->isLeaf() ? staticTree_.children(*node) : nullptr;
}

namespace {

// Appends n values to the array, each raised by the offset (the merged array's start of the
// mesh's data); a null source gives -1s.
void appendIndices(std::vector<int32_t>& out, const int* from, int n, int32_t offset) {
  // Shifts a mesh's own indices to the merged array: with 8 vertices before it, index 2 becomes
  // 10. The -1 of a missing source gets no offset, so it stays recognisable.
  for (int i = 0; i < n; i++) out.push_back(from ? int32_t(from[i]) + offset : -1);
}

}  // namespace

// Merges the recorded geometry into one description that the caller owns and gives back through
// deleteGpuScene. The instance records are copied as they are now, so later changes to them don't
// reach it. Null without a hook.
GpuSceneDesc* RTRayserver::buildGpuScene() {
  if (!gpuHook_) return nullptr;
  auto desc = std::make_unique<GpuSceneDesc>();
  desc->instances.assign(instances_.begin(), instances_.end());

  // The meshes merged in geometry order: each one's vertices, its faces and, per map channel 0 to
  // 4 among its first five channel records, the channel's coordinates and faces.
  desc->geometries.resize(geometries_.size());
  for (size_t g = 0; g < geometries_.size(); g++) {
    RTGeometryRecord& rec = geometries_[g];
    GpuGeometryRecord& out = desc->geometries[g];
    out = GpuGeometryRecord();
    // The arrays hold three floats per vertex, hence the division. The starts are written into the
    // server's own record, and they have to be taken before this mesh adds its data.
    rec.firstVertex = int32_t(desc->vertices.size() / 3);
    for (int c = 0; c < 5; c++) rec.firstCoord[c] = int32_t(desc->channels[c].coords.size() / 3);
    auto* mesh = static_cast<MeshInfoBase*>(rec.source);
    if (!mesh) continue;
    mesh->ensureNormals();
    const int nf = std::max(0, mesh->getNumFaces());
    const int nv = std::max(0, mesh->getNumVertices());
    out.firstFaceIndex = int32_t(desc->faceIndices.size());
    const Vector* vertices = mesh->getVertices();
    for (int i = 0; vertices && i < nv; i++)
      desc->vertices.insert(desc->vertices.end(), {vertices[i].x, vertices[i].y, vertices[i].z});
    appendIndices(desc->faceIndices, mesh->getFaces(), 3 * nf, rec.firstVertex);
    // Counts the channel records looked at, not the distinct channels: a null, repeated or
    // out-of-range one is included although it adds no data.
    out.channelCount = std::min(std::max(0, mesh->getNumMapChannels()), 5);
    for (int j = 0; j < out.channelCount; j++) {
      const MapChannel* channel = mesh->getMapChannel(j);
      const int c = channel ? channel->index : -1;
      // A channel number met before in the mesh's list keeps its first data.
      if (c < 0 || c >= 5 || out.firstChannelFaceIndex[c] != -1) continue;
      GpuChannelArrays& arrays = desc->channels[c];
      out.firstChannelFaceIndex[c] = int32_t(arrays.faceIndices.size());
      // Faces the channel lacks get -1s.
      const int known = std::clamp(channel->faceCount, 0, nf);
      appendIndices(arrays.faceIndices, channel->faces, 3 * known, rec.firstCoord[c]);
      // Padding keeps the channel's list as long as the mesh's: 10 faces of which the channel
      // knows 7 give 21 indices and 9 times -1, so face f is found at the start plus 3f.
      appendIndices(arrays.faceIndices, nullptr, 3 * (nf - known), 0);
      for (int i = 0; channel->vertices && i < channel->vertexCount; i++) {
        const Vector& p = channel->vertices[i];
        arrays.coords.insert(arrays.coords.end(), {p.x, p.y, p.z});
      }
    }
  }

  const int n = staticTree_.count();
  desc->faceInstance.assign(size_t(n), -1);
  for (size_t i = 0; i < instances_.size(); i++) {
    const RTInstanceRecord& r = instances_[i];
    // The range is cut to the stored faces. An instance whose shading was not set may have no face
    // count yet, and a face that no instance covers keeps the -1.
    const int end = std::min(n, r.firstFace + std::max(0, r.faceCount));
    for (int f = std::max(0, r.firstFace); f < end; f++) desc->faceInstance[size_t(f)] = int32_t(i);
  }
  desc->faceIds.reserve(size_t(n));
  staticTree_.forEach([&](const Bunch::SDFace& f) { desc->faceIds.push_back(f.faceId()); });

  // Light instances: a shading plug-in that is a light, or one whose geometry a light emits from.
  for (size_t i = 0; i < instances_.size(); i++) {
    const RTInstanceRecord& r = instances_[i];
    if (!r.shading) continue;
    auto* own = static_cast<RTLightInterface*>(r.shading->newInterface(EXT_RTLIGHT));
    if (!own && !r.light) continue;
    desc->lightInstances.push_back(int32_t(i));
    // The two light lists run in parallel, one interface per listed instance. The shading
    // plug-in's own light interface goes before the light recorded by setInstanceLight.
    desc->lightInterfaces.push_back(own ? own : static_cast<RTLightInterface*>(r.light->newInterface(EXT_RTLIGHT)));
  }
  desc->materials = rtMaterials_;
  return desc.release();
}

void RTRayserver::deleteGpuScene(GpuSceneDesc* desc) { delete desc; }

}  // namespace NUtils
