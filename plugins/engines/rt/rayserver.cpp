#include "plugins/engines/rt/rayserver.h"

#include <algorithm>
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
    for (RayTreePrimitive* object : rayObjects_) {
      if (!object->intersect(q)) continue;
      h.hitPrim[i] = q.hit.primitive;
      h.hitFaceId[i] = q.hit.faceIndex;
      // The record's weights are those of vertices 0, 2 and 1.
      h.bary0[i] = q.hit.weights[0];
      h.bary2[i] = q.hit.weights[1];
      h.bary1[i] = q.hit.weights[2];
      h.hitDistance[i] = q.hit.distance;
      h.hit[i] = 1;
      q.maxDistance = q.segEnd = std::min(q.segEnd, q.hit.distance);
      any = true;
    }
  }
  if (any) h.noHit = 0;
}

}  // namespace NUtils
