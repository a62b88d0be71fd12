/*
 * Moves rays from shading to the tracer in packets. A bin hands out a context, the caller fills
 * it, and commit copies it into the matching lane; a full packet then goes to the queue while the
 * bin takes another from the pool. When the queue runs dry, the source flushes partly filled bins
 * into it. Counted references decide when a packet returns to the free list, and since the counts
 * are plain integers, a pool, its bins and its queue must stay on one thread.
 */
#include "plugins/engines/rt/packets.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "plugins/engines/rt/imagebuffer.h"

namespace NUtils {

namespace {

constexpr double kMaxInverse = 1e18;

// A zero gives an infinite inverse, clamped to 1e18, and -0.0 gives -1e18; a NaN would pass
// through the clamp, so it is caught first.
double clampedInverse(float d) {
  double inv = 1.0 / static_cast<double>(d);
  if (std::isnan(inv)) return kMaxInverse;
  return std::clamp(inv, -kMaxInverse, kMaxInverse);
}

}  // namespace

void copyToLane(RTRay& r, RayPacket& p, int l) {
  const float dir[3] = {r.dir.x, r.dir.y, r.dir.z};
  const double org[3] = {r.origin.x, r.origin.y, r.origin.z};
  const float weight[3] = {r.rayWeight.r, r.rayWeight.g, r.rayWeight.b};
  const float shadow[3] = {r.shadowContribution.r, r.shadowContribution.g, r.shadowContribution.b};
  for (int a = 0; a < 3; a++) {
    p.origin[a][l] = static_cast<float>(org[a]);
    p.direction[a][l] = dir[a];
    p.invDirection[a][l] = clampedInverse(dir[a]);
    p.weight[a][l] = weight[a];
    p.shadowContribution[a][l] = shadow[a];
    // Tests the sign bit rather than d < 0, so -0.0 counts as negative and agrees with its inverse
    // of -1e18.
    p.dirNegative[a][l] = std::signbit(dir[a]) ? 1 : 0;
  }
  p.hits.hit[l] = 0;
  r.hitMark = 0;
  p.rayFlags[l] = static_cast<uint32_t>(r.rayFlags);
  p.hits.hitDistance[l] = r.tmax;
  p.skipFaceId[l] = r.skipFaceId;
  p.tMin[l] = r.tmin;
  p.tMax[l] = r.tmax;
  p.carryScalar[l] = static_cast<float>(r.timeFraction);
  // One value for the whole packet, overwritten by each lane copied, so the rays of a packet must
  // share thread and core.
  p.threadIndex = static_cast<uint32_t>(r.threadIndex);
  p.core = r.core;
  p.sampleRecord[l] = r.sampleRecord;
  p.resultColor[l] = r.resultColor;
  p.bounceCounter[l] = static_cast<uint16_t>(r.reflectionBounces & 0xFFFF);
  const float accumulated[3] = {r.accumulatedFilter.r, r.accumulatedFilter.g, r.accumulatedFilter.b};
  const float filter[3] = {r.filter.r, r.filter.g, r.filter.b};
  const Vector* diffs[4] = {&r.dPdx, &r.dPdy, &r.dDdx, &r.dDdy};
  float (*laneDiffs[4])[kPacketLanes] = {p.originDx, p.originDy, p.dirDx, p.dirDy};
  for (int a = 0; a < 3; a++) {
    p.carryTriple2[a][l] = accumulated[a];
    p.carryTriple1[a][l] = filter[a];
    for (int k = 0; k < 4; k++) laneDiffs[k][a][l] = (*diffs[k])[a];
  }
}

void RayPacket::resetContexts(uint32_t start, uint32_t n) {
  // With count 10 and start 4, n = 3 ends at 7 and n = 8 at 10; the comparison with start catches
  // a sum that wraps around.
  const uint32_t end = (n != 0 && start + n >= start && start + n <= count) ? start + n : count;
  NyraThreadData* td = core ? core->getThreadData(static_cast<int>(threadIndex)) : nullptr;
  ShadingServices* services = td ? td->services : (core ? core->getPublishedServices() : nullptr);
  for (uint32_t i = start; i < end && i < static_cast<uint32_t>(kPacketLanes); i++) {
    RTRay& r = rays[i];
    r.threadData = td;
    r.services = services;
    r.threadIndex = static_cast<int>(threadIndex);
    r.core = core;
    r.limit = 1e18f;
    r.unitFloat = 1.0f;
    r.pathWeight = 1.0f;
    r.carriedScalar = 1.0f;
    r.reflectionBounces = 0;
    r.secondBounces = 0;
    r.giDepth = 0;
    r.hitKind = 0;
    r.backSide = 0;
    r.pathVertex = nullptr;
    r.volumeTop = nullptr;
    r.volume = nullptr;
    r.sampleCounter = 0;
    r.fragment = nullptr;
    r.result.makeTransparent();
  }
}

RayPacket* RayPacketPool::get() {
  RayPacket* p = freeList;
  if (p) {
    freeList = p->freeNext;
    p->freeNext = nullptr;
  } else {
    p = blocks.append();
  }
  inUse++;
  // A recycled packet keeps the lanes and contexts of its last use; just the count is reset.
  p->count = 0;
  return p;
}

void RayPacketRef::release() {
  if (!packet) return;
  if (--packet->refCount < 1) {
    packet->freeNext = pool->freeList;
    pool->freeList = packet;
    pool->inUse--;
  }
  packet = nullptr;
}

void RayPacketQueue::pop(RayPacketRef& out) {
  if (m_refs.empty()) throw std::logic_error("Queue is empty!");
  // Moving leaves the front reference empty, so removing it does not lower the packet's count.
  out = std::move(m_refs.front());
  m_refs.pop_front();
}

void RayPacketQueue::clear() {
  while (!m_refs.empty()) m_refs.pop_front();
}

RayBins::RayBins(RayPacketPool& p, RayPacketQueue& q) : pool(&p), queue(&q) {
  for (RayPacketRef& bin : bins) bin = RayPacketRef(pool->get(), pool);
}

RTRay& RayBins::newRay(int flags) {
  requestFlags = flags;
  const int k = binIndex(flags);
  RayPacket* p = bins[k].get();
  if (p->count >= kPacketLanes) throw std::logic_error("Cache overflow!");
  RTRay& r = p->ray(static_cast<int>(p->count));
  p->count++;
  // The full bin is just noted here: its last lane has no data until commit copies it, so the
  // packet cannot go to the queue yet.
  if (p->count == kPacketLanes) fullBin = k;
  return r;
}

RayPacketRef RayBins::handOn(int bin) {
  // A copy, not a move: if the pool throws on the next line, the bin still holds its packet.
  // Replacing the bin's reference then brings the count from 2 back to 1.
  RayPacketRef taken = bins[bin];
  bins[bin] = RayPacketRef(pool->get(), pool);
  taken->distinctOrigins = 1;
  return taken;
}

void RayBins::commit() {
  RayPacket* p = bins[binIndex(requestFlags)].get();
  if (p->count == 0) return;
  const int lane = static_cast<int>(p->count) - 1;
  copyToLane(p->ray(lane), *p, lane);
  if (fullBin != -1) {
    RayPacketRef full = handOn(fullBin);
    fullBin = -1;
    queue->push(full);
  }
}

void RayBins::withdraw() {
  RayPacket* p = bins[binIndex(requestFlags)].get();
  if (p->count == 0) return;
  // Taking back the 64th ray opens the bin again, so a later commit must not hand it on as full.
  if (p->count == kPacketLanes) fullBin = -1;
  p->count--;
}

void RayBins::flushAll() {
  for (int bin = 0; bin < 2; bin++) {
    RayPacketRef taken = handOn(bin);
    // An empty packet is not queued; its last reference ends here and returns it to the free list.
    if (taken->count != 0) queue->push(taken);
  }
}

void RayPacketSource::drainOnRestart() {
  if (!imageBuffer->pauseEvent.wait(0)) return;
  // Emptied before the acknowledgement is set, so whoever waits for that event finds the old
  // packets already gone from this queue.
  queue->clear();
  if (threadIndex >= 0 && static_cast<size_t>(threadIndex) < imageBuffer->ackEvents.size() &&
      imageBuffer->ackEvents[static_cast<size_t>(threadIndex)])
    imageBuffer->ackEvents[static_cast<size_t>(threadIndex)]->set();
}

bool RayPacketSource::hasPendingPackets() {
  if (!queue->empty()) return true;
  if (bins->bins[0]->count == 0 && bins->bins[1]->count == 0) return false;
  bins->flushAll();
  return !queue->empty();
}

ReflectionPacketRayCallback::~ReflectionPacketRayCallback() {
  if (!noOpenRay) withdraw();
}

RTRay* ReflectionPacketRayCallback::newRay() {
  noOpenRay = 0;
  // The default requestFlags of -1 has both bits of 0x28 set and so selects bin 1.
  return &bins->newRay(requestFlags);
}

void ReflectionPacketRayCallback::commit() {
  bins->commit();
  noOpenRay = 1;
}

void ReflectionPacketRayCallback::withdraw() {
  bins->withdraw();
  noOpenRay = 1;
}

}  // namespace NUtils
