// Ray packets of up to 64 rays: their lanes and contexts, the per-thread pool they come from, the
// counted references they travel in, the queue of packets waiting to be traced, the two ray bins
// that collect the rays shading spawns, the packet source the trace task draws from and the
// callback that hands bin lanes to the core's BRDF and light code.
#pragma once

#include <cstdint>
#include <deque>

#include "core/shading/primitives.h"
#include "plugins/engines/rt/raycontext.h"
#include "sdk/utils/sequence.h"
#include "sdk/utils/sync.h"

namespace NUtils {

class RTImageBuffer;
class RayPacketPool;

constexpr int kPacketLanes = 64;

// The hit arrays of a packet's lanes.
struct PacketHitRecord {
  uint8_t hit[kPacketLanes] = {};
  // The nearest hit so far; set to the lane's tMax when a ray is put into the lane, it bounds
  // every later search.
  double hitDistance[kPacketLanes] = {};
  // The primitive hit (a static tree's face, or what the object tree put there), its face index
  // and its hit id (the ray query's faceIndex and hitId; both a face's id on the static tree).
  RayTreePrimitive* hitPrim[kPacketLanes] = {};
  int32_t hitFaceId[kPacketLanes] = {};
  int32_t hitId[kPacketLanes] = {};
  // The barycentric weights of the hit face's vertices 0, 1 and 2, the ray query's weights in that order.
  float bary0[kPacketLanes] = {}, bary1[kPacketLanes] = {}, bary2[kPacketLanes] = {};
  // Written by the hit primitive for the lane's context; the owner of an object-tree hit.
  uint32_t surfaceDataA[kPacketLanes] = {}, surfaceDataB[kPacketLanes] = {};
  void* ownerHandle[kPacketLanes] = {};
  // 1 while no lane has a hit.
  uint8_t noHit = 1;
};

// A packet holds its rays twice: as lanes (structure of arrays, lane i belongs to ray i) for the
// tracer and as 64 shading contexts. Packets live in their pool's blocks; 128-byte aligned.
struct alignas(128) RayPacket {
  RayPacket() = default;
  RayPacket(const RayPacket&) = delete;
  RayPacket& operator=(const RayPacket&) = delete;

  RTRay& firstRay() { return rays[0]; }
  RTRay& ray(int lane) { return rays[lane]; }
  // Readies the contexts of lanes [start, start + count) (to the packet's count when that range
  // passes it or count is 0) for new rays of the packet's render thread: its thread data
  // (fetched from the core by the packet's thread index), services and core; the path state,
  // depths, hit, volume stack, sample counter and fragment cleared. Parents and depths stay.
  void resetContexts(uint32_t start, uint32_t count);
  // The context of lane `count`; adds n to the count.
  RTRay& appendLanes(int n) {
    RTRay& r = rays[count];
    count += static_cast<uint32_t>(n);
    return r;
  }

  uint32_t count = 0;
  // 0: every lane starts at lane 0's origin.
  uint32_t distinctOrigins = 1;
  float origin[3][kPacketLanes] = {};
  float direction[3][kPacketLanes] = {};
  float originDx[3][kPacketLanes] = {}, originDy[3][kPacketLanes] = {};
  float dirDx[3][kPacketLanes] = {}, dirDy[3][kPacketLanes] = {};
  double tMin[kPacketLanes] = {}, tMax[kPacketLanes] = {};
  // The context's time.
  float carryScalar[kPacketLanes] = {};
  // The filter colour the context was spawned with.
  float carryTriple1[3][kPacketLanes] = {};
  uint32_t rayFlags[kPacketLanes] = {};
  uint32_t skipFaceId[kPacketLanes] = {};
  uint32_t rayId[kPacketLanes] = {};
  // The product of the filter colours along the path.
  float carryTriple2[3][kPacketLanes] = {};
  uint16_t bounceCounter[kPacketLanes] = {};
  uint32_t threadIndex = 0;
  NyraCore* core = nullptr;
  // 1 / direction, clamped to [-1e18, 1e18]; 1 where the direction's sign bit is set.
  double invDirection[3][kPacketLanes] = {};
  uint8_t dirNegative[3][kPacketLanes] = {};
  PacketHitRecord hits;
  // What shading reads of each lane's hit: the point, the normals (as the hit's owner gives them,
  // then made unit length), nine values the owner keeps for shading, the back side, copies of the
  // normal and point, the point's differentials and the hit's id.
  float hitPoint[3][kPacketLanes] = {};
  float shadeNormal[3][kPacketLanes] = {};
  float geomNormal[3][kPacketLanes] = {};
  float surfaceFloats[9][kPacketLanes] = {};
  uint8_t backSide[kPacketLanes] = {};
  float shadeNormalCopy[3][kPacketLanes] = {};
  float hitPointCopy[3][kPacketLanes] = {};
  float hitDx[3][kPacketLanes] = {}, hitDy[3][kPacketLanes] = {};
  int32_t hitId[kPacketLanes] = {};
  RTRay rays[kPacketLanes];
  uint32_t* sampleRecord[kPacketLanes] = {};
  Color* resultColor[kPacketLanes] = {};
  float weight[3][kPacketLanes] = {};
  float shadowContribution[3][kPacketLanes] = {};
  int32_t refCount = 0;
  RayPacket* freeNext = nullptr;
};

// Copies a prepared context into lane `lane` of p; clears the lane's and the context's hit.
void copyToLane(RTRay& r, RayPacket& p, int lane);

// The packets of one render thread, 32 to a block. Packets are never given back to the blocks:
// released ones wait on the free list. Out of memory throws SequenceAllocError.
class RayPacketPool {
 public:
  RayPacketPool() : blocks(32) {}
  RayPacketPool(const RayPacketPool&) = delete;
  RayPacketPool& operator=(const RayPacketPool&) = delete;

  // A packet with count 0; its reference count is set by the RayPacketRef that wraps it at once.
  RayPacket* get();

  CriticalSection lock;
  RayPacket* freeList = nullptr;
  int32_t inUse = 0;
  SequencePool<RayPacket> blocks;
};

// A counted reference to a packet of a pool; the last one released puts the packet on the free
// list. Plain counts: a packet belongs to one render thread.
class RayPacketRef {
 public:
  RayPacketRef() = default;
  // Takes a packet fresh from pool.get(): its count becomes 1.
  RayPacketRef(RayPacket* p, RayPacketPool* owner) : pool(owner), packet(p) {
    if (packet) packet->refCount = 1;
  }
  RayPacketRef(const RayPacketRef& other) : pool(other.pool), packet(other.packet) {
    if (packet) packet->refCount++;
  }
  RayPacketRef(RayPacketRef&& other) noexcept : pool(other.pool), packet(other.packet) {
    other.packet = nullptr;
  }
  // Adds the new reference before releasing the old one, so assigning a reference to itself (or
  // to one of the same packet) never frees a packet in use.
  RayPacketRef& operator=(const RayPacketRef& other) {
    if (other.packet) other.packet->refCount++;
    RayPacketPool* newPool = other.pool;
    RayPacket* newPacket = other.packet;
    release();
    pool = newPool;
    packet = newPacket;
    return *this;
  }
  RayPacketRef& operator=(RayPacketRef&& other) noexcept {
    if (this != &other) {
      release();
      pool = other.pool;
      packet = other.packet;
      other.packet = nullptr;
    }
    return *this;
  }
  ~RayPacketRef() { release(); }

  void release();
  RayPacket* get() const { return packet; }
  RayPacket* operator->() const { return packet; }

  RayPacketPool* pool = nullptr;
  RayPacket* packet = nullptr;
};

// Packets waiting to be traced, first in first out.
class RayPacketQueue {
 public:
  void push(const RayPacketRef& ref) { m_refs.push_back(ref); }
  // Moves the front reference into out; an empty queue throws std::logic_error "Queue is empty!".
  void pop(RayPacketRef& out);
  size_t size() const { return m_refs.size(); }
  bool empty() const { return m_refs.empty(); }
  // Releases every packet, front to back.
  void clear();

 private:
  std::deque<RayPacketRef> m_refs;
};

// The two open packets of a render thread that collect spawned rays: bin 1 for shadow rays and
// light-sampling requests, bin 0 for every other ray. Requests and commits alternate strictly;
// a commit or withdrawal acts on the bin of the latest request.
class RayBins {
 public:
  RayBins(RayPacketPool& pool, RayPacketQueue& queue);
  RayBins(const RayBins&) = delete;
  RayBins& operator=(const RayBins&) = delete;

  static int binIndex(int flags) { return (flags & 0x28) != 0 ? 1 : 0; }
  // The context of the next lane of the bin for flags; a bin already holding 64 rays throws
  // std::logic_error "Cache overflow!".
  RTRay& newRay(int flags);
  // Copies the ray most recently handed out into its lane and hands a full bin on to the queue.
  void commit();
  // Gives the ray most recently handed out back; an empty bin stays as it is.
  void withdraw();
  bool hasFullBin() const { return fullBin != -1; }
  // Hands both bins on (bin 0 first): the packets holding rays go to the queue, and each bin gets
  // a fresh packet.
  void flushAll();

  RayPacketPool* pool;
  RayPacketRef bins[2];
  int32_t fullBin = -1;
  RayPacketQueue* queue;
  int32_t requestFlags = -1;

 private:
  RayPacketRef handOn(int bin);
};

// Where the trace task takes its packets from: the queue, refilled from the bins when it runs dry.
class RayPacketSource {
 public:
  RayPacketSource(RayPacketQueue& q, RayBins& b, RTImageBuffer& image, int thread)
      : queue(&q), bins(&b), imageBuffer(&image), threadIndex(thread) {}

  // When the image restarts (its restart event is signalled), drops every queued packet and
  // acknowledges through this thread's event. Never waits.
  void drainOnRestart();
  // Whether there are packets to trace; flushes the bins when the queue is empty and a bin holds
  // rays.
  bool hasPendingPackets();

  RayPacketQueue* queue;
  RayBins* bins;
  RTImageBuffer* imageBuffer;
  int32_t threadIndex;
};

// Hands out bin lanes to the core's BRDF and light code, which commits or withdraws each ray it
// receives. A ray still open when the callback goes is withdrawn.
class ReflectionPacketRayCallback : public RTRayCallback {
 public:
  explicit ReflectionPacketRayCallback(RayBins& b) : bins(&b) {}
  ReflectionPacketRayCallback(const ReflectionPacketRayCallback&) = delete;
  ReflectionPacketRayCallback& operator=(const ReflectionPacketRayCallback&) = delete;
  ~ReflectionPacketRayCallback() override;

  RTRay* newRay() override;
  // End the use of the ray newRay handed out.
  void commit();
  void withdraw();

  RayBins* bins;
  int32_t requestFlags = -1;
  uint8_t noOpenRay = 1;
};

}  // namespace NUtils
