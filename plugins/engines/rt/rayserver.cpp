#include "plugins/engines/rt/rayserver.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "plugins/engines/rt/packethits.h"
#include "plugins/settings/raytrees/coreseams.h"

namespace NUtils {

RTRayserver::RTRayserver() = default;

RTRayserver::~RTRayserver() { collapseOwn(); }

void RTRayserver::collapseOwn() {
  // Expanded parts leave the object tree while it still exists.
  ownListener_.collapseAll();
}

int RTRayserver::addStaticTriangle(void* owner, int id, const float p1[3], const float p2[3], const float p3[3]) {
  const float v[9] = {p1[0], p1[1], p1[2], p2[0], p2[1], p2[2], p3[0], p3[1], p3[2]};
  staticTree_.storeFace(static_cast<GeometryGenerator*>(owner), id, v);
  return 1;
}

int RTRayserver::addMovingTriangle(void* owner, int id, const float s1[3], const float s2[3], const float s3[3],
                                   const float*, const float*, const float*, float, float) {
  return addStaticTriangle(owner, id, s1, s2, s3);
}

int RTRayserver::addUnboundedPrimitive(RayTreePrimitive* primitive, void* owner, int id) {
  primitive->owner = owner;
  primitive->id = id;
  rayObjects_.push_back(primitive);
  return 1;
}

int RTRayserver::addStaticPrimitive(RayTreeBoxPrimitive<StaticBox>* primitive, RayTreePrimitive* owner, int id) {
  primitive->owner = owner;
  primitive->id = id;
  dynamicPrimitives_.push_back(primitive);
  return 1;
}

int RTRayserver::addMovingPrimitive(RayTreeBoxPrimitive<MovingBox>*, RayTreePrimitive*, int) { return 1; }

int RTRayserver::buildAccelerators(int threads, RayTreeHandler* handler, ProgressCallback* progress,
                                   ThreadManager* threadManager) {
  // Every tracing thread needs its counter, so there is at least one.
  if (threads < 1) threads = 1;
  listener_ = handler ? handler : &ownListener_;
  staticTree_.maxDepth = 60;
  staticTree_.leafSizeFactor = 1.0f;
  staticTree_.minNodeSize = 0.0f;
  staticTree_.multiThreaded = threads >= 2 ? 1 : 0;
  CoreTreeProgress treeProgress(progress);
  CoreTreeJobRunner jobs(threadManager);
  staticTree_.build(progress ? &treeProgress : nullptr, threadManager ? &jobs : nullptr, threads);

  numThreads_ = threads;
  rayCounters_ = std::make_unique<RayCounter[]>(size_t(threads));
  // A build after another one without clearAll starts over from the stored primitives.
  collapseOwn();
  dynamicList_ = dynamicPrimitives_;
  objectTree_.init(threads, listener_, this);
  objectTree_.depthLimit = 60;
  objectTree_.balanceCoef = 1.0f;
  for (RayTreeBoxPrimitive<StaticBox>* p : dynamicList_)
    objectTree_.insert(0, p, static_cast<RayTreePrimitive*>(p->owner), p->id);
  return 1;
}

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
  if (objectTree_.hasRoot()) {
    const StaticBox& r = objectTree_.rootBox();
    for (int k = 0; k < 3; k++) {
      box.pmin[k] = std::min(box.pmin[k], r.pmin[k]);
      box.pmax[k] = std::max(box.pmax[k], r.pmax[k]);
    }
  }
  return box;
}

void RTRayserver::clearAll() {
  staticTree_.clear();
  collapseOwn();
  objectTree_.release();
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
}

void RTRayserver::storeInstance(void* source, const TraceTransform* transform, int word) {
  if (!gpuHook_ || !transform) return;
  RTInstanceRecord r;
  r.geometryIndex = int32_t(geometries_.size());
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
      const int j0 = (j + 1) % 3, j1 = (j + 2) % 3, i0 = (i + 1) % 3, i1 = (i + 2) % 3;
      c[3 * j + i] = m[3 * j0 + i0] * m[3 * j1 + i1] - m[3 * j0 + i1] * m[3 * j1 + i0];
    }
  }
  const double d = double(m[0] * c[0]) + double(m[1] * c[1]) + double(m[2] * c[2]);
  r.mirror = d < 0.0 ? 1 : 0;
  for (int i = 0; i < 9; i++) r.normalMatrix[i] = r.mirror ? -c[i] : c[i];
  // A singular transform has no inverse: its matrix and offset stay zero.
  if (d != 0.0) {
    // The inverse is the adjugate (the transposed cofactors) over the determinant.
    for (int j = 0; j < 3; j++)
      for (int i = 0; i < 3; i++) r.inverseMatrix[3 * j + i] = float(double(c[3 * i + j]) / d);
    const double o[3] = {transform->offs.x, transform->offs.y, transform->offs.z};
    for (int i = 0; i < 3; i++) {
      double s = 0.0;
      for (int j = 0; j < 3; j++) s += double(r.inverseMatrix[3 * j + i]) * o[j];
      r.inverseOffset[i] = float(-s);
    }
  }
  instances_.push_back(r);
}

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

void RTRayserver::setInstanceShading(PluginBase* object, int instanceId) {
  if (!gpuHook_ || instances_.empty()) return;
  RTInstanceRecord& r = instances_.back();
  r.materialSlot = rtMaterialSlot(object);
  if (object && object->newInterface(EXT_RTLIGHT)) r.materialSlot = -2;
  r.faceCount = staticTree_.count() - r.firstFace;
  r.shading = object;
  char key[32];
  std::snprintf(key, sizeof key, "%d", instanceId);
  instanceIds_.insert(key, int32_t(instances_.size() - 1));
}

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

void RTRayserver::setInstanceLight(void* light) {
  if (instances_.empty()) return;
  instances_.back().light = light;
  instances_.back().materialSlot = -2;
}

uint64_t RTRayserver::getRaysTracedCount() const {
  uint64_t sum = 0;
  for (int t = 0; t < numThreads_; t++) sum += rayCounters_[size_t(t)].rays;
  return sum;
}

void RTRayserver::tracePacket(int thread, RayPacket& p) {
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
    p.rayId[i] = 2u * b + 1u + 2u * i;
    p.rays[i].rayId = p.rayId[i];
  }
  traceStaticTreePacket(staticTree_, p, h);
  if (!dynamicList_.empty()) queryObjectTreePacket(objectTree_, p, h);
  intersectRayObjects(thread, p);
  dispatchHitBatches(p);
  finishPacketHits(p);
  for (uint32_t i = 0; i < n; i++) {
    if (!h.ownerHandle[i]) continue;
    listener_->releaseObject(thread, h.ownerHandle[i], 0);
    h.ownerHandle[i] = nullptr;
  }
  rayCounters_[size_t(thread)].rays += n;
}

void RTRayserver::intersectRayObjects(int, RayPacket& p) {
  const uint32_t n = std::min<uint32_t>(p.count, kPacketLanes);
  if (rayObjects_.empty() || n == 0) return;
  PacketHitRecord& h = p.hits;
  bool any = false;
  for (uint32_t i = 0; i < n; i++) {
    RayQuery q;
    loadLaneRay(p, int(i), q);
    q.maxDistance = q.segEnd = std::min(p.tMax[i], h.hitDistance[i]);
    q.hit.primitive = h.hit[i] ? h.hitPrim[i] : nullptr;
    q.hit.distance = h.hitDistance[i];
    q.hit.faceIndex = h.hitFaceId[i];
    q.hit.hitId = h.hitId[i];
    for (RayTreePrimitive* object : rayObjects_) {
      if (!object->intersect(q)) continue;
      h.hitPrim[i] = q.hit.primitive;
      h.hitFaceId[i] = q.hit.faceIndex;
      h.hitId[i] = q.hit.hitId;
      h.bary0[i] = q.hit.weights[0];
      h.bary1[i] = q.hit.weights[1];
      h.bary2[i] = q.hit.weights[2];
      h.hitDistance[i] = q.hit.distance;
      h.hit[i] = 1;
      q.maxDistance = q.segEnd = std::min(q.segEnd, q.hit.distance);
      any = true;
    }
  }
  if (any) h.noHit = 0;
}

}  // namespace NUtils
