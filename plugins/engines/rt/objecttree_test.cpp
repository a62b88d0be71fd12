#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <latch>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/shading/testclusters.h"
#include "plugins/engines/rt/traversal.h"
#include "raytrees/dynhandler.h"
#include "raytrees/testscenes.h"

namespace NUtils {
namespace {

using testprims::ClusterScene;
using testprims::LeafSphere;
using testprims::Sphere;

// The expanding handler, counting what every object was attached and detached, with a hook that
// runs inside the lock until it answers true.
class CountingHandler : public DynamicGeometryHandler {
 public:
  void acquireObject(int, void* object) override {
    std::lock_guard<std::mutex> g(mutex_);
    ++attached[object];
  }
  void releaseObject(int, void* object, int) override {
    std::lock_guard<std::mutex> g(mutex_);
    ++detached[object];
  }
  void onPrimitiveTested(int, RayTreePrimitive*) override { tested.fetch_add(1); }
  int preparePrimitive(RayTreePrimitive* primitive) override {
    return refuse ? 0 : DynamicGeometryHandler::preparePrimitive(primitive);
  }
  void beginQuery(int) override { queries.fetch_add(1); }
  void endQuery(int) override { queries.fetch_sub(1); }
  void lock(int thread, int a, int b) override {
    DynamicGeometryHandler::lock(thread, a, b);
    locks.fetch_add(1);
    if (onLock && onLock()) onLock = nullptr;
  }

  std::map<void*, int> attached, detached;
  std::atomic<int> tested{0}, queries{0}, locks{0};
  std::function<bool()> onLock;
  bool refuse = false;

 private:
  std::mutex mutex_;
};

struct Lane {
  double o[3];
  float d[3];
  double tmin = 0.0, tmax = double(1e18f);
  uint32_t skip = 0xFFFFFFFFu;
  // A hit the static tree found before (distance; none when 0).
  double earlier = 0.0;
};

std::vector<Lane> randomLanes(int n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<Lane> lanes;
  for (int i = 0; i < n; i++) {
    const RayQuery q = testscenes::randomRay(rng);
    Lane l;
    for (int a = 0; a < 3; a++) {
      // Packet origins are single precision.
      l.o[a] = double(float(q.origin[a]));
      l.d[a] = q.direction[a];
    }
    l.tmin = q.rayStart;
    l.tmax = q.maxDistance;
    // A cluster's spheres take ids 0 to 11 (no id source): the skip id leaves out one of each.
    if (i % 9 == 4) l.skip = uint32_t(rng() % 12);
    if (i % 11 == 7) l.earlier = 6.0 + double(rng() % 12);
    lanes.push_back(l);
  }
  return lanes;
}

// Stands for the static tree's hit of a lane that had one.
class EarlierHit : public DynamicPrimitive<StaticBox> {
 public:
  void getBBox(StaticBox&) override {}
  void splitBBox(int, float, StaticBox&, StaticBox&) override {}
};
EarlierHit earlierHit;

void fill(RayPacket& p, const Lane* lanes, int n, int thread) {
  p.count = 0;
  p.threadIndex = uint32_t(thread);
  p.hits.noHit = 1;
  for (int i = 0; i < n; i++) {
    RTRay& r = p.appendLanes(1);
    r.origin = TracePoint(lanes[i].o[0], lanes[i].o[1], lanes[i].o[2]);
    r.dir = Vector(lanes[i].d[0], lanes[i].d[1], lanes[i].d[2]);
    r.tmin = lanes[i].tmin;
    r.tmax = lanes[i].tmax;
    r.skipFaceId = lanes[i].skip;
    copyToLane(r, p, i);
    p.hits.hitPrim[i] = nullptr;
    p.hits.hitFaceId[i] = -1;
    if (lanes[i].earlier > 0.0) {
      p.hits.hit[i] = 1;
      p.hits.hitPrim[i] = &earlierHit;
      p.hits.hitDistance[i] = lanes[i].earlier;
      p.hits.noHit = 0;
    }
  }
}

struct Found {
  RayTreePrimitive* prim = nullptr;
  double t = 0.0;
  bool operator==(const Found& o) const { return prim == o.prim && std::memcmp(&t, &o.t, sizeof t) == 0; }
};

// Each lane's nearest sphere over the scene's reference copies (or the earlier hit when nearer).
Found bruteForce(ClusterScene& scene, const Lane& l) {
  RayQuery q;
  for (int a = 0; a < 3; a++) q.origin[a] = l.o[a];
  q.setDirection(l.d[0], l.d[1], l.d[2]);
  q.segStart = q.rayStart = l.tmin;
  q.segEnd = q.maxDistance = l.tmax;
  q.resetHit();
  q.hit.distance = l.earlier > 0.0 ? std::min(l.earlier, l.tmax) : l.tmax;
  q.skipId = int(l.skip);
  Found f;
  if (l.earlier > 0.0) f = {&earlierHit, q.hit.distance};
  for (size_t k = 0; k < scene.reference.size(); k++) {
    if (scene.reference[k].intersect(q)) f = {scene.leafOf[k], q.hit.distance};
  }
  return f;
}

// Ids of the reference copies as the leaves', so skip ids compare.
void mirrorIds(ClusterScene& scene) {
  for (size_t k = 0; k < scene.reference.size(); k++) scene.reference[k].id = scene.leafOf[k]->id;
}

// Loose spheres, split by a first packet along the z axis, then the clusters: they land in the
// leaves and expand when a ray first reaches theirs.
struct ClusterTree {
  explicit ClusterTree(unsigned seed, int threads) : rng(seed), scene(rng) {
    tree.init(threads, &handler, nullptr);
    std::uniform_real_distribution<double> pos(-10, 10), size(0.05, 0.4);
    for (int i = 0; i < 150; i++) {
      loose.push_back(std::make_unique<LeafSphere>(pos(rng), pos(rng), pos(rng), size(rng)));
      scene.reference.emplace_back(loose.back()->c[0], loose.back()->c[1], loose.back()->c[2], loose.back()->radius);
      scene.leafOf.push_back(loose.back().get());
      tree.insert(0, loose.back().get(), nullptr, 1000 + i);
    }
    RayPacketPool pool;
    RayPacketRef ref(pool.get(), &pool);
    RayPacket& p = *ref.get();
    for (int i = 0; i < 8; i++) {
      RTRay& r = p.appendLanes(1);
      r.origin = TracePoint(0.3 * i - 1.0, 0.5, -30.0);
      r.dir = Vector(0.0f, 0.0f, 1.0f);
      r.tmin = 0.0;
      r.tmax = 100.0;
      copyToLane(r, p, i);
    }
    queryObjectTreePacket(tree, p, p.hits);
    for (int i = 0; i < 8; i++)
      if (p.hits.ownerHandle[i]) handler.releaseObject(0, p.hits.ownerHandle[i], 0);
    for (size_t i = 0; i < scene.clusters.size(); i++) tree.insert(0, scene.clusters[i].get(), nullptr, int(i));
  }
  ~ClusterTree() { handler.collapseAll(); }
  std::mt19937 rng;
  ClusterScene scene;
  std::vector<std::unique_ptr<LeafSphere>> loose;
  CountingHandler handler;
  ObjectTree tree;
};

// Traces lanes in packets of 64 on one thread; the lanes' hits, and the detaches the tracer makes.
std::vector<Found> tracePackets(ClusterTree& s, const std::vector<Lane>& lanes, int thread) {
  std::vector<Found> out;
  RayPacketPool pool;
  RayPacketRef ref(pool.get(), &pool);
  RayPacket& p = *ref.get();
  for (size_t first = 0; first < lanes.size(); first += kPacketLanes) {
    const int n = int(std::min<size_t>(kPacketLanes, lanes.size() - first));
    fill(p, lanes.data() + first, n, thread);
    queryObjectTreePacket(s.tree, p, p.hits);
    bool any = false;
    for (int i = 0; i < n; i++) {
      out.push_back(p.hits.hit[i] ? Found{p.hits.hitPrim[i], p.hits.hitDistance[i]} : Found{});
      any = any || p.hits.hit[i];
      RayTreePrimitive* prim = p.hits.hitPrim[i];
      const bool fromTree = prim && prim != &earlierHit;
      EXPECT_EQ(p.hits.ownerHandle[i], fromTree ? prim->owner : nullptr) << "lane " << i;
      if (p.hits.ownerHandle[i]) s.handler.releaseObject(thread, p.hits.ownerHandle[i], 0);
      p.hits.ownerHandle[i] = nullptr;
    }
    EXPECT_EQ(p.hits.noHit, any ? 0 : 1);
  }
  return out;
}

TEST(ObjectTreePacket, LanesFindTheNearestSphereWhileClustersExpand) {
  ClusterTree s(5, 1);
  const std::vector<Lane> lanes = randomLanes(640, 9);
  const std::vector<Found> found = tracePackets(s, lanes, 0);
  // Ids come with the expansion.
  mirrorIds(s.scene);
  int hits = 0, lowered = 0, kept = 0;
  for (size_t i = 0; i < lanes.size(); i++) {
    const Found expected = bruteForce(s.scene, lanes[i]);
    ASSERT_EQ(found[i], expected) << "lane " << i;
    hits += expected.prim != nullptr;
    lowered += lanes[i].earlier > 0.0 && expected.prim != &earlierHit;
    kept += expected.prim == &earlierHit;
  }
  EXPECT_GT(hits, 100);
  EXPECT_GE(lowered, 2) << "the tree lowers some earlier hits";
  EXPECT_GE(kept, 2) << "and keeps nearer ones";
  EXPECT_GT(s.handler.expandedCount(), 10);
  EXPECT_GT(s.handler.tested.load(), 0);
  EXPECT_EQ(s.handler.queries.load(), 0) << "every begin-query has its end";
  EXPECT_EQ(s.handler.attached, s.handler.detached);
}

TEST(ObjectTreePacket, EightThreadsGetTheHitsOfOneWhilePrimitivesExpand) {
  constexpr int kPerThread = 1024;
  const std::vector<Lane> lanes = randomLanes(8 * kPerThread, 21);
  ClusterTree one(8, 1);
  const std::vector<Found> single = tracePackets(one, lanes, 0);
  // Hits compare by sphere: the two scenes are equal copies.
  std::map<RayTreePrimitive*, size_t> indexOne;
  for (size_t k = 0; k < one.scene.leafOf.size(); k++) indexOne[one.scene.leafOf[k]] = k;

  ClusterTree many(8, 8);
  ASSERT_EQ(many.handler.expandedCount(), 0) << "the clusters expand while the threads trace";
  std::vector<std::vector<Found>> perThread(8);
  std::vector<std::thread> threads;
  std::latch ready(8);
  for (int t = 0; t < 8; t++) {
    threads.emplace_back([&, t] {
      const std::vector<Lane> mine(lanes.begin() + t * kPerThread, lanes.begin() + (t + 1) * kPerThread);
      ready.arrive_and_wait();
      perThread[size_t(t)] = tracePackets(many, mine, t);
    });
  }
  for (auto& th : threads) th.join();
  std::map<RayTreePrimitive*, size_t> indexMany;
  for (size_t k = 0; k < many.scene.leafOf.size(); k++) indexMany[many.scene.leafOf[k]] = k;
  for (int t = 0; t < 8; t++) {
    for (size_t i = 0; i < kPerThread; i++) {
      const Found& a = single[size_t(t) * kPerThread + i];
      const Found& b = perThread[size_t(t)][i];
      ASSERT_EQ(a.prim == nullptr, b.prim == nullptr) << t << " " << i;
      if (a.prim && a.prim != &earlierHit) {
        ASSERT_EQ(indexOne.at(a.prim), indexMany.at(b.prim)) << t << " " << i;
      }
      ASSERT_EQ(std::memcmp(&a.t, &b.t, sizeof a.t), 0) << t << " " << i;
    }
  }
  EXPECT_EQ(many.handler.expandedCount(), one.handler.expandedCount());
  EXPECT_EQ(many.handler.attached, many.handler.detached) << "every attach has its detach";
  EXPECT_EQ(many.handler.queries.load(), 0);
}

// A primitive that another primitive put into the tree, so removing that one takes it out.
class Holder : public DynamicPrimitive<StaticBox> {
 public:
  void getBBox(StaticBox& box) override {
    for (int k = 0; k < 3; k++) box.pmin[k] = -20, box.pmax[k] = 20;
  }
  void splitBBox(int, float, StaticBox&, StaticBox&) override {}
};

TEST(ObjectTreePacket, AWalkThatRestartsGivesTheHitsOfAnUninterruptedOne) {
  // Lanes along +z meet a removable sphere first, then spheres of clusters further on.
  std::vector<Lane> lanes;
  for (int i = 0; i < 24; i++) {
    Lane l;
    // The first half passes beside the sphere.
    l.o[0] = i < 12 ? 2.0 + 0.1 * i : -1.0 + 0.15 * (i - 12);
    l.o[1] = i < 12 ? 0.2 : 0.1;
    l.o[2] = -20.0;
    l.d[0] = 0.0f, l.d[1] = 0.0f, l.d[2] = 1.0f;
    lanes.push_back(l);
  }
  struct Scene {
    Holder holder;
    LeafSphere removable{0.0, 0.0, -12.0, 1.5};
    std::unique_ptr<ClusterTree> s;
    explicit Scene(bool removeFirst) : s(std::make_unique<ClusterTree>(31, 1)) {
      // Clusters on the lanes' line, behind the removable sphere.
      s->tree.insert(0, &removable, &holder, 900);
      if (removeFirst) s->tree.remove(0, &holder);
    }
  };
  Scene plain(true);
  const std::vector<Found> expected = tracePackets(*plain.s, lanes, 0);

  Scene moving(false);
  RayPacketPool pool;
  RayPacketRef ref(pool.get(), &pool);
  RayPacket& p = *ref.get();
  fill(p, lanes.data(), int(lanes.size()), 0);
  // Once a lane holds the removable sphere, another thread takes it out while this walk waits for
  // the lock.
  bool removed = false;
  moving.s->handler.onLock = [&] {
    for (uint32_t i = 0; i < p.count; i++) {
      if (p.hits.hitPrim[i] != &moving.removable) continue;
      moving.s->tree.remove(0, &moving.holder);
      removed = true;
      return true;
    }
    return false;
  };
  queryObjectTreePacket(moving.s->tree, p, p.hits);
  ASSERT_TRUE(removed) << "the walk reached a node to prepare after hitting the sphere";
  int hits = 0;
  for (size_t i = 0; i < lanes.size(); i++) {
    EXPECT_NE(p.hits.hitPrim[i], &moving.removable);
    const Found got = p.hits.hit[i] ? Found{p.hits.hitPrim[i], p.hits.hitDistance[i]} : Found{};
    ASSERT_EQ(got.prim == nullptr, expected[i].prim == nullptr) << i;
    EXPECT_EQ(got.t, expected[i].t) << i;
    hits += got.prim != nullptr;
  }
  EXPECT_GT(hits, 0);
}

TEST(ObjectTreePacket, ClipsOnlyTheBoundsThatDiffer) {
  RayPacketPool pool;
  RayPacketRef ref(pool.get(), &pool);
  RayPacket& p = *ref.get();
  // Lanes along +x from x = -5 at heights y; lane 3 runs along -x.
  const float ys[4] = {0.0f, 2.0f, 0.5f, 0.0f};
  for (int i = 0; i < 4; i++) {
    RTRay& r = p.appendLanes(1);
    r.origin = TracePoint(i == 3 ? 5.0 : -5.0, ys[i], 0.0);
    r.dir = Vector(i == 3 ? -1.0f : 1.0f, 0.0f, 0.0f);
    r.tmin = 0.0;
    r.tmax = 100.0;
    copyToLane(r, p, i);
  }
  StaticBox box;
  for (int k = 0; k < 3; k++) box.pmin[k] = -1, box.pmax[k] = 1;
  struct Case {
    const char* name;
    uint32_t flags;
    uint8_t active[4];
    std::vector<int> stay;
    double start0, end0;  // lane 0's clipped interval
  };
  const Case cases[] = {
      {"all bounds", 0x770000u, {1, 1, 1, 1}, {0, 2, 3}, 4.0, 6.0},
      {"x only: lane 1 above the box stays", 0x110000u, {1, 1, 1, 1}, {0, 1, 2, 3}, 4.0, 6.0},
      {"the y minimum alone clips both y planes", 0x020000u, {1, 1, 1, 1}, {0, 2, 3}, 0.0, 100.0},
      {"no bounds differ", 0u, {1, 1, 1, 1}, {0, 1, 2, 3}, 0.0, 100.0},
      {"inactive lanes drop out", 0x770000u, {0, 1, 1, 0}, {2}, 0.0, 0.0},
  };
  for (const Case& c : cases) {
    double start[kPacketLanes] = {};
    PacketLaneList list;
    list.count = 4;
    for (int i = 0; i < 4; i++) list.lanes[i] = uint8_t(i), list.positionEnd[i] = 100.0;
    uint8_t active[kPacketLanes] = {};
    std::memcpy(active, c.active, 4);
    const bool any = clipPacketToBox(box, c.flags, start, list, p, active);
    ASSERT_EQ(any, !c.stay.empty()) << c.name;
    ASSERT_EQ(list.count, c.stay.size()) << c.name;
    for (size_t k = 0; k < c.stay.size(); k++) EXPECT_EQ(list.lanes[k], c.stay[k]) << c.name;
    if (c.stay[0] == 0) {
      EXPECT_EQ(start[0], c.start0) << c.name;
      EXPECT_EQ(list.positionEnd[0], c.end0) << c.name;
    }
  }
  // A lane that touches the box's face only on its exit within the slack stays.
  double start[kPacketLanes] = {};
  start[0] = 6.0 * (1.0 + 0.9e-6);
  PacketLaneList list;
  list.count = 1;
  list.lanes[0] = 0;
  list.positionEnd[0] = 100.0;
  uint8_t active[kPacketLanes];
  std::memset(active, 1, sizeof active);
  EXPECT_TRUE(clipPacketToBox(box, 0x770000u, start, list, p, active));
  start[0] = 6.0 * (1.0 + 2e-6);
  list.count = 1;
  EXPECT_FALSE(clipPacketToBox(box, 0x770000u, start, list, p, active));
}

// Records the lanes and intervals a leaf hands it.
class Recorder : public testprims::SphereOver<DynamicPrimitive<StaticBox>> {
 public:
  using SphereOver::SphereOver;
  int intersectPacket(PacketLanes& lanes, const double* starts, const double* ends, const uint8_t* list,
                      int count) override {
    for (int i = 0; i < count; i++) seen.push_back({list[i], starts[list[i]], ends[i]});
    return SphereOver::intersectPacket(lanes, starts, ends, list, count);
  }
  struct Seen {
    int lane;
    double start, end;
  };
  std::vector<Seen> seen;
};

TEST(ObjectTreePacket, SplitPlanesSendLanesToOneChildOrBoth) {
  // Two spheres far apart on x: the root splits at x = 0 into a leaf for each.
  Recorder left(-10.0, 0.0, 0.0, 1.0), right(10.0, 0.0, 0.0, 1.0);
  ObjectTree tree;
  tree.init(1, nullptr, nullptr);
  tree.insert(0, &left, nullptr, 1);
  tree.insert(0, &right, nullptr, 2);
  RayPacketPool pool;
  RayPacketRef ref(pool.get(), &pool);
  RayPacket& p = *ref.get();
  struct In {
    double ox, oy;
    float dx, dy;
    double tmin, tmax;
  };
  const In in[] = {
      {-10.0, -5.0, 0.0f, 1.0f, 0.0, 100.0},   // 0: parallel to the plane, on the left
      {10.0, -5.0, -0.0f, 1.0f, 0.0, 100.0},   // 1: parallel (-0), on the right
      {-20.0, 0.0, 1.0f, 0.0f, 20.0, 100.0},   // 2: starts on the plane: both sides
      {-20.0, 0.0, 1.0f, 0.0f, 0.0, 20.0},     // 3: ends on the plane: both sides
      {-20.0, 0.5, 1.0f, 0.0f, 0.0, 5.0},      // 4: ends before the left box
  };
  for (int i = 0; i < 5; i++) {
    RTRay& r = p.appendLanes(1);
    r.origin = TracePoint(in[i].ox, in[i].oy, 0.0);
    r.dir = Vector(in[i].dx, in[i].dy, 0.0f);
    r.tmin = in[i].tmin;
    r.tmax = in[i].tmax;
    copyToLane(r, p, i);
  }
  p.hits.noHit = 1;
  queryObjectTreePacket(tree, p, p.hits);
  auto lanesOf = [](const Recorder& r) {
    std::vector<int> l;
    for (const auto& s : r.seen) l.push_back(s.lane);
    std::sort(l.begin(), l.end());
    return l;
  };
  EXPECT_EQ(lanesOf(left), std::vector<int>({0, 3}));
  EXPECT_EQ(lanesOf(right), std::vector<int>({1, 2}));
  // Lane 3 reaches the left leaf with its interval in the leaf's box ([9, 11]), widened.
  for (const auto& s : left.seen) {
    if (s.lane != 3) continue;
    EXPECT_LT(s.start, 9.0 * 0.9999);
    EXPECT_GT(s.start, 9.0 * 0.9999 - 0.001);
    EXPECT_GT(s.end, 11.0 * 1.0001 + 0.0001);
    EXPECT_LT(s.end, 11.01);
  }
  EXPECT_EQ(p.hits.hitPrim[3], &left);
  EXPECT_EQ(p.hits.hitDistance[3], 9.0);
  EXPECT_EQ(p.hits.hitPrim[0], &left) << "the parallel lane meets the left sphere";
  EXPECT_EQ(p.hits.hitDistance[0], 4.0);
  EXPECT_EQ(p.hits.noHit, 0);
  EXPECT_FALSE(p.hits.hit[4]);
  EXPECT_EQ(p.hits.hitDistance[4], 5.0);
}

TEST(ObjectTreePacket, EmptyPacketsMissesAndUnpreparedLeavesLeaveTheRecord) {
  // A cluster the handler refuses to expand: its leaf tests nothing.
  std::mt19937 rng(3);
  testprims::Cluster cluster(0, 0.0, 0.0, 0.0, rng);
  ObjectTree tree;
  CountingHandler handler;
  handler.refuse = true;
  tree.init(1, &handler, nullptr);
  tree.insert(0, &cluster, nullptr, 1);
  RayPacketPool pool;
  RayPacketRef ref(pool.get(), &pool);
  RayPacket& p = *ref.get();
  p.hits.noHit = 1;
  p.hits.hitDistance[0] = 7.0;
  const PacketHitRecord before = p.hits;
  queryObjectTreePacket(tree, p, p.hits);
  EXPECT_EQ(std::memcmp(&before, &p.hits, sizeof before), 0) << "a packet without lanes";
  EXPECT_EQ(handler.locks.load(), 0);

  // One lane through the cluster, one beside it: no hit, noHit stays.
  for (int i = 0; i < 2; i++) {
    RTRay& r = p.appendLanes(1);
    r.origin = TracePoint(i == 0 ? 0.0 : 50.0, 0.0, -20.0);
    r.dir = Vector(0.0f, 0.0f, 1.0f);
    r.tmin = 0.0;
    r.tmax = 100.0;
    copyToLane(r, p, i);
  }
  queryObjectTreePacket(tree, p, p.hits);
  EXPECT_GE(handler.locks.load(), 1) << "the lane through the cluster reached its leaf";
  EXPECT_EQ(handler.tested.load(), 0);
  EXPECT_EQ(p.hits.noHit, 1);
  EXPECT_FALSE(p.hits.hit[0]);
  EXPECT_FALSE(p.hits.hit[1]);
  EXPECT_EQ(p.hits.hitDistance[0], 100.0);

  // Trees allowed deeper than the walk's stack are refused.
  ObjectTree deep;
  deep.init(1, nullptr, nullptr);
  deep.insert(0, &cluster, nullptr, 1);
  deep.depthLimit = kObjectTreeDepthBound + 1;
  EXPECT_THROW(queryObjectTreePacket(deep, p, p.hits), std::length_error);
  deep.depthLimit = kObjectTreeDepthBound;
  EXPECT_NO_THROW(queryObjectTreePacket(deep, p, p.hits));
}

}  // namespace
}  // namespace NUtils
