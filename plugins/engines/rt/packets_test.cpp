/*
 * Exercises the ray packet pool, its counted references, the packet queue, the two ray bins, the
 * packet source and the reflection callback. A ray's way through them is newRay, which opens a
 * lane in a bin's packet, then commit, which copies the ray into the packet's lane arrays, then
 * the queue once the bin is full or flushed, and at last pop, which passes the reference to the
 * caller. The pool's inUse counter and free list show whether references were given back. The
 * tests declare the pool ahead of its users, so it is destroyed after the references, queue and
 * bins that return packets to it.
 */
#include "plugins/engines/rt/packets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "plugins/engines/rt/imagebuffer.h"

namespace NUtils {
namespace {

int blockCount(RayPacketPool& pool) {
  int n = 0;
  for (auto* b = pool.blocks.firstBlock(); b; b = b->next) n++;
  return n;
}

template <class F>
std::string logicError(F&& f) {
  try {
    f();
  } catch (const std::logic_error& e) {
    return e.what();
  }
  return "";
}

TEST(RayPacketPool, BlocksOf32AlignedAndRecycledThroughTheFreeList) {
  RayPacketPool pool;
  std::vector<RayPacketRef> refs;
  for (int i = 0; i < 32; i++) refs.emplace_back(pool.get(), &pool);
  EXPECT_EQ(blockCount(pool), 1);
  for (auto& r : refs) EXPECT_EQ(reinterpret_cast<uintptr_t>(r.get()) % 128, 0u);
  // Packets come in blocks of 32, so the 33rd request is the first that needs a second block.
  refs.emplace_back(pool.get(), &pool);
  EXPECT_EQ(blockCount(pool), 2);
  EXPECT_EQ(pool.inUse, 33);

  // Reuse order is not checked here, only that each address was handed out before, hence a set of
  // addresses taken while the references still hold the packets.
  std::set<RayPacket*> handedOut;
  for (auto& r : refs) handedOut.insert(r.get());
  refs.clear();
  EXPECT_EQ(pool.inUse, 0);
  for (int i = 0; i < 33; i++) {
    RayPacket* p = pool.get();
    EXPECT_TRUE(handedOut.count(p)) << "a released packet is reused before new ones are made";
    EXPECT_EQ(p->count, 0u);
    EXPECT_EQ(p->freeNext, nullptr);
    refs.emplace_back(p, &pool);
  }
  EXPECT_EQ(blockCount(pool), 2);
}

TEST(RayPacket, ResetContextsOverTheirRange) {
  // With 10 lanes in use, start 2 and count 3 reset lanes 2 to 4; 8 and 5 would reach 13 and stop
  // at 10; a count of 0 runs to the last used lane; a start of 12 lies past the used lanes and
  // resets none.
  const struct {
    uint32_t start, count;
    uint32_t first, end;  // the lanes reset
  } cases[] = {{2, 3, 2, 5}, {8, 5, 8, 10}, {1, 0, 1, 10}, {12, 1, 12, 12}};
  for (const auto& c : cases) {
    RayPacketPool pool;
    RayPacketRef p(pool.get(), &pool);
    p->appendLanes(10);
    p->threadIndex = 3;
    NyraVolume* v = reinterpret_cast<NyraVolume*>(0x40);
    RTVolumeRecord rec{v, nullptr, 0, 1};
    // All lanes get non-default values, also those past the 10 in use, so that a write outside the
    // range shows up in the checks below.
    for (int i = 0; i < kPacketLanes; i++) {
      RTRay& r = p->ray(i);
      r.pathWeight = 0.5f;
      r.sampleCounter = 3;
      r.reflectionBounces = 2;
      r.hitKind = 1;
      r.volumeTop = &rec;
      r.volume = v;
      r.pathVertex = &r;
      r.rayLevel = 4;
    }
    p->resetContexts(c.start, c.count);
    for (uint32_t i = 0; i < static_cast<uint32_t>(kPacketLanes); i++) {
      const RTRay& r = p->ray(static_cast<int>(i));
      const bool reset = i >= c.first && i < c.end;
      SCOPED_TRACE(testing::Message() << c.start << "+" << c.count << " lane " << i);
      EXPECT_EQ(r.pathWeight, reset ? 1.0f : 0.5f);
      EXPECT_EQ(r.sampleCounter, reset ? 0u : 3u);
      EXPECT_EQ(r.reflectionBounces, reset ? 0 : 2);
      EXPECT_EQ(r.hitKind, reset ? 0 : 1);
      EXPECT_EQ(r.volumeTop, reset ? nullptr : &rec);
      EXPECT_EQ(r.volume, reset ? nullptr : v);
      EXPECT_EQ(r.pathVertex, reset ? nullptr : &r);
      EXPECT_EQ(r.threadIndex, reset ? 3 : 0);
      EXPECT_EQ(r.rayLevel, 4) << "depths stay";
      // Without a core there is no thread data.
      EXPECT_EQ(r.threadData, nullptr);
    }
  }
}

TEST(RayPacketRef, CountsAndReleases) {
  RayPacketPool pool;
  RayPacketRef a(pool.get(), &pool);
  RayPacket* p = a.get();
  EXPECT_EQ(p->refCount, 1);

  RayPacketRef empty;
  RayPacketRef emptyCopy(empty);
  EXPECT_EQ(emptyCopy.get(), nullptr);
  emptyCopy.release();

  {
    RayPacketRef b(a);
    EXPECT_EQ(p->refCount, 2);
    b = a;  // the same packet: one release, one addition
    EXPECT_EQ(p->refCount, 2);
  }
  EXPECT_EQ(p->refCount, 1);

  // Assigning the last reference to itself keeps the packet in use and off the free list.
  RayPacketRef& alias = a;
  // Dropping the old reference before adding the new one would take the count from 1 to 0 and put
  // the packet on the free list in the middle of the assignment.
  a = alias;
  EXPECT_EQ(p->refCount, 1);
  EXPECT_EQ(pool.inUse, 1);
  EXPECT_EQ(pool.freeList, nullptr);

  RayPacketRef other(pool.get(), &pool);
  RayPacket* q = other.get();
  other = a;  // q's last reference goes
  EXPECT_EQ(pool.freeList, q);
  EXPECT_EQ(pool.inUse, 1);
  EXPECT_EQ(p->refCount, 2);
  a.release();
  other.release();
  EXPECT_EQ(pool.inUse, 0);
  // The free list is a stack: q came back first and p second, so p is the head and links to q.
  EXPECT_EQ(pool.freeList, p);
  EXPECT_EQ(p->freeNext, q);
}

TEST(RayPacketQueue, FirstInFirstOutAndEmptyPop) {
  RayPacketPool pool;
  RayPacketQueue queue;
  RayPacketRef out;
  EXPECT_EQ(logicError([&] { queue.pop(out); }), "Queue is empty!");

  RayPacket* packets[3];
  // Each local reference ends with its loop pass, so from then on the queue's own reference alone
  // keeps the packet in use.
  for (auto& p : packets) {
    RayPacketRef r(pool.get(), &pool);
    p = r.get();
    queue.push(r);
  }
  EXPECT_EQ(queue.size(), 3u);
  EXPECT_EQ(pool.inUse, 3);
  queue.pop(out);
  EXPECT_EQ(out.get(), packets[0]);
  EXPECT_EQ(packets[0]->refCount, 1) << "the reference moves from the queue to the caller";
  queue.clear();
  EXPECT_TRUE(queue.empty());
  EXPECT_EQ(pool.inUse, 1);
  out.release();
  EXPECT_EQ(pool.inUse, 0);
  EXPECT_EQ(logicError([&] { queue.pop(out); }), "Queue is empty!");
}

TEST(RayBins, BinChoiceByFlags) {
  // Bit 0x8 or 0x20 selects bin 1 and the other bits tried here do not matter: 0x30 goes there
  // through 0x20, while 0x12 has neither bit and goes to bin 0.
  const struct {
    int flags;
    int bin;
  } cases[] = {{0, 0}, {0x2, 0}, {0x10, 0}, {0x12, 0}, {0x8, 1}, {0x20, 1}, {0x28, 1}, {0x30, 1}, {-1, 1}};
  RayPacketPool pool;
  RayPacketQueue queue;
  RayBins bins(pool, queue);
  for (const auto& c : cases) {
    EXPECT_EQ(RayBins::binIndex(c.flags), c.bin) << c.flags;
    RTRay& r = bins.newRay(c.flags);
    // The count includes a lane from its request on, before the commit, so the open ray is the
    // lane at count - 1.
    EXPECT_EQ(&r, &bins.bins[c.bin]->ray(static_cast<int>(bins.bins[c.bin]->count) - 1)) << c.flags;
    bins.commit();
  }
  EXPECT_EQ(bins.bins[0]->count, 4u);
  EXPECT_EQ(bins.bins[1]->count, 5u);
}

TEST(RayBins, SixtyFourthCommitHandsTheBinOnAndAWithdrawalKeepsIt) {
  RayPacketPool pool;
  RayPacketQueue queue;
  RayBins bins(pool, queue);
  RayPacket* first = bins.bins[1].get();
  for (int i = 0; i < 63; i++) {
    bins.newRay(0x8).rayFlags = 0x8;
    bins.commit();
  }
  // The 64th request makes the bin full while its ray is still open, so it can be withdrawn, which
  // puts the count back to 63.
  bins.newRay(0x8);
  EXPECT_TRUE(bins.hasFullBin());
  bins.withdraw();
  EXPECT_FALSE(bins.hasFullBin());
  EXPECT_EQ(first->count, 63u);
  EXPECT_TRUE(queue.empty());

  RTRay& last = bins.newRay(0x20);
  last.rayFlags = 0x20;
  EXPECT_EQ(bins.fullBin, 1);
  EXPECT_TRUE(queue.empty()) << "a bin is handed on at the commit, not at the request";
  bins.commit();
  EXPECT_FALSE(bins.hasFullBin());
  ASSERT_EQ(queue.size(), 1u);
  RayPacketRef traced;
  queue.pop(traced);
  EXPECT_EQ(traced.get(), first);
  EXPECT_EQ(first->count, 64u);
  EXPECT_EQ(first->distinctOrigins, 1u);
  EXPECT_EQ(first->rayFlags[63], 0x20u);
  EXPECT_NE(bins.bins[1].get(), first);
  EXPECT_EQ(bins.bins[1]->count, 0u);
  EXPECT_EQ(bins.bins[0]->count, 0u);
  EXPECT_EQ(pool.inUse, 3);
}

TEST(RayBins, RequestsPastSixtyFourWithoutCommitsOverflow) {
  RayPacketPool pool;
  RayPacketQueue queue;
  RayBins bins(pool, queue);
  // Without commits the full bin is not handed on, so the 65th request finds no free lane and
  // throws, with the count left at 64.
  for (int i = 0; i < 64; i++) bins.newRay(0);
  EXPECT_EQ(logicError([&] { bins.newRay(0); }), "Cache overflow!");
  EXPECT_EQ(bins.bins[0]->count, 64u);
  bins.withdraw();
  EXPECT_EQ(bins.bins[0]->count, 63u);
  // A withdrawal from an empty bin changes nothing.
  bins.newRay(0x8);
  bins.withdraw();
  bins.withdraw();
  EXPECT_EQ(bins.bins[1]->count, 0u);
}

TEST(RayBins, LaneCopy) {
  RayPacketPool pool;
  RayPacketQueue queue;
  RayBins bins(pool, queue);
  NyraCore core;
  Color result(0.0f, 0.0f, 0.0f);
  uint32_t sample[9] = {};
  RTRay& r = bins.newRay(0x2);
  r.origin = TracePoint(1.0 + 1e-12, -2.5, 3.0);
  r.dir = Vector(-0.0f, 0.0f, 0.25f);
  r.rayWeight = Color(0.5f, 0.25f, 0.125f);
  r.shadowContribution = Color(1.0f, 2.0f, 3.0f);
  r.rayFlags = 0x12;
  r.tmin = 0.001;
  r.tmax = 42.0;
  r.skipFaceId = 77;
  r.timeFraction = 0.75;
  r.threadIndex = 5;
  r.core = &core;
  r.sampleRecord = sample;
  r.resultColor = &result;
  r.reflectionBounces = 0x10003;
  r.accumulatedFilter = Color(0.9f, 0.8f, 0.7f);
  r.filter = Color(0.6f, 0.5f, 0.4f);
  r.dPdx = Vector(1.0f, 2.0f, 3.0f);
  r.dPdy = Vector(4.0f, 5.0f, 6.0f);
  r.dDdx = Vector(7.0f, 8.0f, 9.0f);
  r.dDdy = Vector(10.0f, 11.0f, 12.0f);
  // Both hit marks start at 1 to show that the commit clears them, in the ray and in the packet.
  r.hitMark = 1;
  RayPacket& p = *bins.bins[0].get();
  p.hits.hit[0] = 1;
  bins.commit();

  EXPECT_EQ(r.hitMark, 0);
  EXPECT_EQ(p.hits.hit[0], 0);
  EXPECT_FLOAT_EQ(p.origin[0][0], 1.0f);
  EXPECT_FLOAT_EQ(p.origin[1][0], -2.5f);
  // A direction component of zero gets an inverse of 1e18 with the sign of the zero, not infinity,
  // so -0.0f gives -1e18 and counts as negative; 0.25 gives 1 / 0.25 = 4.
  const struct {
    float dir;
    double inv;
    int negative;
  } axes[] = {{-0.0f, -1e18, 1}, {0.0f, 1e18, 0}, {0.25f, 4.0, 0}};
  for (int a = 0; a < 3; a++) {
    EXPECT_EQ(std::signbit(p.direction[a][0]), std::signbit(axes[a].dir)) << a;
    EXPECT_EQ(p.invDirection[a][0], axes[a].inv) << a;
    EXPECT_EQ(p.dirNegative[a][0], axes[a].negative) << a;
  }
  EXPECT_EQ(p.weight[2][0], 0.125f);
  EXPECT_EQ(p.shadowContribution[1][0], 2.0f);
  EXPECT_EQ(p.rayFlags[0], 0x12u);
  EXPECT_EQ(p.hits.hitDistance[0], 42.0);
  EXPECT_EQ(p.tMin[0], 0.001);
  EXPECT_EQ(p.tMax[0], 42.0);
  EXPECT_EQ(p.skipFaceId[0], 77u);
  EXPECT_EQ(p.carryScalar[0], 0.75f);
  EXPECT_EQ(p.threadIndex, 5u);
  EXPECT_EQ(p.core, &core);
  EXPECT_EQ(p.sampleRecord[0], sample);
  EXPECT_EQ(p.resultColor[0], &result);
  // Only the low bits of reflectionBounces are carried over: 0x10003 gives 3.
  EXPECT_EQ(p.bounceCounter[0], 3);
  EXPECT_EQ(p.carryTriple2[2][0], 0.7f);
  EXPECT_EQ(p.carryTriple1[0][0], 0.6f);
  EXPECT_EQ(p.originDx[2][0], 3.0f);
  EXPECT_EQ(p.originDy[0][0], 4.0f);
  EXPECT_EQ(p.dirDx[1][0], 8.0f);
  EXPECT_EQ(p.dirDy[2][0], 12.0f);
}

TEST(RayBins, FlushAllHandsOnPartialBinsAndRecyclesEmptyOnes) {
  RayPacketPool pool;
  RayPacketQueue queue;
  RayBins bins(pool, queue);
  RayPacket* old0 = bins.bins[0].get();
  RayPacket* old1 = bins.bins[1].get();
  // Each bin takes its new packet before it gives back the old one: bin 0 gets a third packet and
  // frees old0, then bin 1 picks up old0 and frees old1.
  bins.flushAll();
  EXPECT_TRUE(queue.empty());
  EXPECT_EQ(pool.inUse, 2);
  EXPECT_NE(bins.bins[0].get(), old0);
  EXPECT_NE(bins.bins[1].get(), old1);
  EXPECT_EQ(bins.bins[1].get(), old0) << "bin 0's empty packet went back to the pool before bin 1 took one";

  bins.newRay(0x8);
  bins.commit();
  RayPacket* shadow = bins.bins[1].get();
  bins.flushAll();
  ASSERT_EQ(queue.size(), 1u);
  RayPacketRef out;
  queue.pop(out);
  EXPECT_EQ(out.get(), shadow);
  EXPECT_EQ(shadow->count, 1u);
  EXPECT_EQ(pool.inUse, 3);
}

TEST(RayPacketSource, PendingPacketsAndRestart) {
  RayPacketPool pool;
  RayPacketQueue queue;
  RayBins bins(pool, queue);
  RTImageBuffer image;
  image.ackEvents.push_back(std::make_unique<Event>());
  image.ackEvents.push_back(std::make_unique<Event>());
  RayPacketSource source(queue, bins, image, 1);

  EXPECT_FALSE(source.hasPendingPackets());
  bins.newRay(0);
  bins.commit();
  // With the queue empty, the check itself flushes the partly filled bin into it; the second call
  // finds that packet and adds nothing.
  EXPECT_TRUE(source.hasPendingPackets());
  EXPECT_EQ(queue.size(), 1u);
  EXPECT_EQ(bins.bins[0]->count, 0u);
  EXPECT_TRUE(source.hasPendingPackets());
  EXPECT_EQ(queue.size(), 1u);

  source.drainOnRestart();
  EXPECT_EQ(queue.size(), 1u);
  EXPECT_FALSE(image.ackEvents[1]->wait(0));
  image.pauseEvent.set();
  source.drainOnRestart();
  EXPECT_TRUE(queue.empty());
  // The two packets left are the ones open in the bins; only event 1, the index given to the
  // source, is acknowledged.
  EXPECT_EQ(pool.inUse, 2);
  EXPECT_TRUE(image.ackEvents[1]->wait(0));
  EXPECT_FALSE(image.ackEvents[0]->wait(0));
}

TEST(ReflectionPacketRayCallback, OpenRayIsWithdrawnWhenTheCallbackGoes) {
  RayPacketPool pool;
  RayPacketQueue queue;
  RayBins bins(pool, queue);
  {
    ReflectionPacketRayCallback cb(bins);
    EXPECT_EQ(cb.randomValue, -1.0f);
    EXPECT_EQ(cb.probability, 1.0f);
    cb.requestFlags = 0x20;
    RTRay* r = cb.newRay();
    EXPECT_EQ(r, &bins.bins[1]->ray(0));
    EXPECT_EQ(cb.noOpenRay, 0);
    cb.commit();
    EXPECT_EQ(cb.noOpenRay, 1);
    cb.requestFlags = 0;
    // This ray is never committed, so the callback's destructor withdraws it; the one committed to
    // bin 1 stays.
    cb.newRay();
    EXPECT_EQ(bins.bins[0]->count, 1u);
  }
  EXPECT_EQ(bins.bins[0]->count, 0u);
  EXPECT_EQ(bins.bins[1]->count, 1u);
}

}  // namespace
}  // namespace NUtils
