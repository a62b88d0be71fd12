/*
 * Checks the trees of static and of moving boxes in two ways: large random scenes are compared
 * with a linear scan over the same primitives, and tiny scenes with distances worked out by hand.
 * The random tests query one tree from four threads, each with its own thread index and seed. The
 * handler tests let hooks insert or remove primitives while a query runs and then read the
 * handler's call counts. The trees are given pointers, so each vector of primitives is complete
 * before its elements are inserted.
 */
#include "raytrees/ndtree.h"

#include <gtest/gtest.h>

#include <thread>

#include "raytrees/testprims.h"
#include "raytrees/testscenes.h"

namespace NUtils {
namespace {

using testprims::MovingSphere;
using testprims::RecordingHandler;
using testprims::Sphere;

// The segment end stays at maxDistance for the whole scan. It is intersect that turns down hits no
// nearer than ray.hit, so the nearest one is left in the ray whatever the order of prims.
template <class Prim>
int bruteForce(std::vector<Prim>& prims, RayQuery& ray) {
  ray.segStart = ray.rayStart;
  ray.segEnd = ray.maxDistance;
  int found = 0;
  for (Prim& p : prims) found |= p.intersect(ray);
  return found;
}

template <class Box, class Prim>
void expectSameHits(NDTree::Tree<Box>& tree, std::vector<Prim>& prims, int rays, unsigned seed, int thread) {
  std::mt19937 rng(seed);
  int hits = 0;
  for (int i = 0; i < rays; ++i) {
    RayQuery ray = testscenes::randomRay(rng);
    // A time from 0 to 1 places moving primitives along their path; the copy below gives the scan
    // the same time.
    ray.time = std::uniform_real_distribution<float>(0.0f, 1.0f)(rng);
    // Copied before the query, which writes its hit into ray; the scan must start from the
    // untouched state.
    RayQuery ref = ray;
    const int found = tree.query(thread, ray);
    const int expected = bruteForce(prims, ref);
    ASSERT_EQ(found != 0, expected != 0) << "ray " << i;
    if (!found) continue;
    ++hits;
    // No tolerance: the tree has to hand on the very distance that the primitive's own intersect
    // computes.
    ASSERT_EQ(ray.hit.distance, ref.hit.distance) << "ray " << i;
  }
  // Keeps the comparison from passing on misses alone: 400 rays need at least 21 hits.
  EXPECT_GT(hits, rays / 20);
}

TEST(NDTree, StaticBoxTreeFindsTheBruteForceHitsOnSeveralThreads) {
  auto spheres = testprims::randomSpheres(3000, 1);
  for (bool withHandler : {false, true}) {
    RecordingHandler handler;
    handler.record = false;
    NDTree::Tree<StaticBox> tree;
    tree.init(4, withHandler ? &handler : nullptr, nullptr);
    for (size_t i = 0; i < spheres.size(); ++i) tree.insert(0, &spheres[i], nullptr, int(i));
    std::vector<std::thread> threads;
    // t is captured by value because the loop changes it while the threads run. Its values 0 to 3
    // fit the 4 threads given to init.
    for (int t = 0; t < 4; ++t) threads.emplace_back([&, t] { expectSameHits(tree, spheres, 400, 10 + t, t); });
    for (auto& th : threads) th.join();
    // A single big leaf would agree with the scan too, so the depth is what shows that splitting
    // took place.
    EXPECT_GT(tree.maxDepthReached(), 5);
    EXPECT_EQ(handler.locks, handler.unlocks);
  }
}

TEST(NDTree, MovingBoxTreeFindsTheBruteForceHitsOnSeveralThreads) {
  auto spheres = testprims::randomMovingSpheres(2000, 2);
  NDTree::Tree<MovingBox> tree;
  tree.init(4, nullptr, nullptr);
  for (size_t i = 0; i < spheres.size(); ++i) tree.insert(0, &spheres[i], nullptr, int(i));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) threads.emplace_back([&, t] { expectSameHits(tree, spheres, 400, 20 + t, t); });
  for (auto& th : threads) th.join();
  EXPECT_GT(tree.maxDepthReached(), 3);
}

RayQuery ray(double x, double y, double z, float dx, float dy, float dz) {
  RayQuery r;
  r.origin[0] = x;
  r.origin[1] = y;
  r.origin[2] = z;
  r.setDirection(dx, dy, dz);
  r.resetHit();
  return r;
}

TEST(NDTree, EmptyTreeAnswersZeroWithoutHandlerCalls) {
  RecordingHandler handler;
  NDTree::Tree<StaticBox> tree;
  tree.init(1, &handler, nullptr);
  RayQuery r = ray(0, 0, -5, 0, 0, 1);
  EXPECT_EQ(tree.query(0, r), 0);
  EXPECT_EQ(handler.callCount(), 0u);
  tree.notifyHandler(1, 2);
  EXPECT_EQ(handler.count("onNotify"), 0);
}

TEST(NDTree, LeafWithTooFewEntriesNeverSplits) {
  std::vector<Sphere> one{Sphere(0, 0, 0, 1)};
  NDTree::Tree<StaticBox> tree;
  tree.init(1, nullptr, nullptr);
  tree.insert(0, &one[0], nullptr, 7);
  RayQuery r = ray(0, 0, -5, 0, 0, 1);
  ASSERT_EQ(tree.query(0, r), 1);
  EXPECT_EQ(r.hit.hitId, 7);
  // From z = -5 the ray meets the unit sphere at z = -1, hence exactly 4.
  EXPECT_EQ(r.hit.distance, 4.0);
  EXPECT_EQ(tree.maxDepthReached(), 0);
  // Two apart: the root splits.
  std::vector<Sphere> two{Sphere(-5, 0, 0, 1), Sphere(5, 0, 0, 1)};
  NDTree::Tree<StaticBox> split;
  split.init(1, nullptr, nullptr);
  split.insert(0, &two[0], nullptr, 0);
  split.insert(0, &two[1], nullptr, 1);
  // The spheres cover x from -6 to -4 and from 4 to 6, so one split parts them, and a ray at x = 5
  // can only meet the second.
  RayQuery s = ray(5, 0, -5, 0, 0, 1);
  ASSERT_EQ(split.query(0, s), 1);
  EXPECT_EQ(s.hit.hitId, 1);
  EXPECT_EQ(split.maxDepthReached(), 1);
}

// An outer primitive that the handler prepares by inserting its parts (owned by it) into the tree.
class Outer : public RayTreeBoxPrimitive<StaticBox> {
 public:
  Outer() { needsPreparation = 1; }
  // Never a hit itself, so hits in the tests below can only come from spheres inserted with it as
  // owner.
  int intersect(RayQuery&) override { return 0; }
  void getBBox(StaticBox& box) override {
    for (int k = 0; k < 3; ++k) {
      box.pmin[k] = -2;
      box.pmax[k] = 2;
    }
  }
  void splitBBox(int axis, float pos, StaticBox& lo, StaticBox& hi) override {
    // Cuts the full box at pos: axis 0 and pos 0.5 give x from -2 to 0.5 and from 0.5 to 2.
    getBBox(lo);
    hi = lo;
    lo.pmax[axis] = pos;
    hi.pmin[axis] = pos;
  }
};

TEST(NDTree, HandlerPreparesPrimitivesAndRemoveTakesTheirPartsAway) {
  RecordingHandler handler;
  NDTree::Tree<StaticBox> tree;
  tree.init(1, &handler, nullptr);
  Outer outer;
  std::vector<Sphere> parts{Sphere(-1, 0, 0, 0.5), Sphere(1, 0, 0, 0.5)};
  bool prepared = false;
  handler.readyCheck = [&](RayTreePrimitive*) { return prepared ? 1 : 0; };
  handler.prepare = [&](RayTreePrimitive*) {
    // The handler may be asked more than once; the flag keeps the parts from going in twice.
    if (!prepared) {
      prepared = true;
      for (size_t i = 0; i < parts.size(); ++i) tree.insert(0, &parts[i], &outer, 100 + int(i));
    }
    return 1;
  };
  tree.insert(0, &outer, nullptr, 1);
  RayQuery r = ray(1, 0, -5, 0, 0, 1);
  ASSERT_EQ(tree.query(0, r), 1);
  // The ray at x = 1 meets the second part, id 100 + 1, at z = -0.5, which is 4.5 from its start.
  EXPECT_EQ(r.hit.hitId, 101);
  EXPECT_EQ(r.hit.distance, 4.5);
  EXPECT_GE(handler.count("preparePrimitive"), 1);
  EXPECT_GE(handler.count("addMemoryUsage"), 1);
  EXPECT_GT(handler.memory, 0);
  EXPECT_EQ(handler.count("beginQuery"), 1);
  EXPECT_EQ(handler.count("endQuery"), 1);
  // The hit's owner became the ray's pending object.
  EXPECT_EQ(r.pendingObject, &outer);
  EXPECT_EQ(handler.locks, handler.unlocks);

  // Removing the outer primitive removes its parts; the next query prepares it again.
  tree.remove(0, &outer);
  prepared = false;
  // This time nothing is inserted, so a hit could only come from a part that the removal left
  // behind.
  handler.prepare = [&](RayTreePrimitive*) { return 1; };
  RayQuery again = ray(1, 0, -5, 0, 0, 1);
  EXPECT_EQ(tree.query(0, again), 0);
  EXPECT_EQ(handler.locks, handler.unlocks);
}

TEST(NDTree, RemovalDuringAQueryRestartsItWithoutTheRemovedPrimitive) {
  RecordingHandler handler;
  NDTree::Tree<StaticBox> tree;
  tree.init(1, &handler, nullptr);
  Outer outer;
  Sphere part(0, 0, 0, 1);
  tree.insert(0, &outer, nullptr, 1);
  // This sphere lies straight on the ray below, so a miss shows that its removal was noticed.
  tree.insert(0, &part, &outer, 2);
  // Another thread removes the outer primitive's parts just before this query takes the lock.
  handler.onLock = [&] { tree.remove(0, &outer); };
  RayQuery r = ray(0, 0, -5, 0, 0, 1);
  EXPECT_EQ(tree.query(0, r), 0);
  EXPECT_NE(r.hit.primitive, &part);
  EXPECT_GE(handler.locks, 2);
  EXPECT_EQ(handler.locks, handler.unlocks);
}

TEST(NDTree, MovingNodeOutsideTheRayTimeIsNotEntered) {
  const double c[3] = {0, 0, 0}, v[3] = {1, 0, 0};
  std::vector<MovingSphere> late{MovingSphere(c, v, 1.0, 0.5f, 1.0f)};
  NDTree::Tree<MovingBox> tree;
  tree.init(1, nullptr, nullptr);
  tree.insert(0, &late[0], nullptr, 3);
  // The sphere exists from time 0.5 to 1. At 0.2 only the time rules it out, since x = 0 would be
  // within its radius.
  RayQuery early = ray(0, 0, -5, 0, 0, 1);
  early.time = 0.2f;
  EXPECT_EQ(tree.query(0, early), 0);
  EXPECT_EQ(early.hit.visits, 0);
  // At time 0.75 the centre is at x = 0.75, counted from time 0 and not from 0.5; only a ray
  // through the centre gives exactly 4.
  RayQuery inTime = ray(0.75, 0, -5, 0, 0, 1);
  inTime.time = 0.75f;
  EXPECT_EQ(tree.query(0, inTime), 1);
  EXPECT_EQ(inTime.hit.distance, 4.0);
}

}  // namespace
}  // namespace NUtils
