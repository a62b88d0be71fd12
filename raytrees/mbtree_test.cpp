/*
 * Checks a tree of moving triangles by comparing its answers with a plain loop over the same
 * triangles. Each test fills the tree's triangle storage, builds, then traces rays that carry a
 * time; filling has to come before the build. Random scenes and rays use fixed seeds, so a failing
 * ray number can be reproduced.
 */
#include "raytrees/mbtree.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "raytrees/testscenes.h"

namespace NUtils {
namespace {

using testscenes::AbortingProgress;
using testscenes::MovingTriangle;

void fill(MBTree& tree, const std::vector<MovingTriangle>& tris) {
  for (size_t i = 0; i < tris.size(); ++i) {
    SimpleMovingTriangle* t = tree.triangles.append();
    std::copy(tris[i].start, tris[i].start + 9, t->start);
    std::copy(tris[i].end, tris[i].end + 9, t->end);
    t->t0 = tris[i].t0;
    t->t1 = tris[i].t1;
    t->id = int(i);
  }
}

// Walks with the cursor kept in the tree's own storage, so collect the list once before sharing
// the tree between threads.
std::vector<SimpleMovingTriangle*> allTriangles(MBTree& tree) {
  std::vector<SimpleMovingTriangle*> all;
  tree.triangles.resetCursor();
  while (SimpleMovingTriangle* t = tree.triangles.next()) all.push_back(t);
  return all;
}

RayQuery timedRay(std::mt19937& rng) {
  RayQuery ray = testscenes::randomRay(rng);
  ray.time = std::uniform_real_distribution<float>(0.0f, 1.0f)(rng);
  // The distribution covers [0, 1) and cannot be relied on to give the end times, so about one ray
  // in ten is put exactly on 0 or 1.
  if (rng() % 10 == 0) ray.time = (rng() & 1) ? 1.0f : 0.0f;
  return ray;
}

void expectSameHits(const MBTree& tree, const std::vector<SimpleMovingTriangle*>& all, int rays, unsigned seed) {
  std::mt19937 rng(seed);
  int hits = 0;
  for (int i = 0; i < rays; ++i) {
    RayQuery ray = timedRay(rng);
    RayQuery ref = ray;
    const int found = tree.trace(ray);
    int expected = 0;
    // The far limit is read afresh from ref for each triangle, so an earlier hit narrows the range
    // left to later ones.
    for (SimpleMovingTriangle* t : all) expected |= intersectMovingTriangle(t, ref, ref.rayStart, ref.hit.distance);
    ASSERT_EQ(found, expected) << "ray " << i;
    EXPECT_EQ(ray.origin[0], ref.origin[0]);
    if (!found) continue;
    ++hits;
    // The same triangle must give bit-equal results. Different triangles may tie, and visiting
    // order then picks the winner, so only a relative gap of 1e-12 is allowed.
    if (ray.hit.primitive == ref.hit.primitive) {
      ASSERT_EQ(ray.hit.distance, ref.hit.distance) << "ray " << i;
      ASSERT_EQ(ray.hit.weights[1], ref.hit.weights[1]);
      ASSERT_EQ(ray.hit.weights[2], ref.hit.weights[2]);
    } else {
      ASSERT_NEAR(ray.hit.distance, ref.hit.distance, 1e-12 * ref.hit.distance) << "ray " << i;
    }
  }
  // Keeps the comparison from passing on misses alone: 3000 rays need more than 300 hits.
  EXPECT_GT(hits, rays / 10);
}

TEST(MBTree, SingleAndThreadedBuildsFindTheBruteForceHits) {
  const auto tris = testscenes::randomMovingTriangles(20000, 1);
  for (int threads : {1, 8}) {
    MBTree tree;
    tree.buildThreadCount = threads;
    fill(tree, tris);
    TreeJobPool pool(threads);
    tree.build(nullptr, &pool);
    EXPECT_GT(tree.nodeCount(), 500);
    expectSameHits(tree, allTriangles(tree), 3000, 21);
  }
}

TEST(MBTree, BuildsWithoutAThreadManagerAndQueriesConcurrently) {
  const auto tris = testscenes::randomMovingTriangles(8000, 2);
  MBTree tree;
  fill(tree, tris);
  tree.build(nullptr, nullptr);
  const auto all = allTriangles(tree);
  std::vector<std::thread> threads;
  // The index is captured by value because the loop changes it while threads run; tree and list
  // outlive the joins below.
  for (int t = 0; t < 4; ++t) threads.emplace_back([&, t] { expectSameHits(tree, all, 300, 50 + t); });
  for (auto& th : threads) th.join();
}

TEST(MBTree, AbortedBuildAnswersWithPlacedTrianglesOnly) {
  const auto tris = testscenes::randomMovingTriangles(20000, 3);
  for (int after : {0, 100, 30000}) {
    MBTree tree;
    tree.buildThreadCount = 8;
    fill(tree, tris);
    TreeJobPool pool(8);
    AbortingProgress progress(after);
    tree.build(&progress, &pool);
    std::mt19937 rng(4);
    for (int i = 0; i < 500; ++i) {
      RayQuery ray = timedRay(rng);
      // An aborted build may leave triangles out, so misses are accepted and only reported hits
      // are retested, each against its own triangle.
      if (tree.trace(ray)) {
        RayQuery check = ray;
        check.resetHit();
        auto* t = static_cast<SimpleMovingTriangle*>(ray.hit.primitive);
        ASSERT_TRUE(intersectMovingTriangle(t, check, ray.rayStart, ray.maxDistance));
        ASSERT_EQ(check.hit.distance, ray.hit.distance);
      }
    }
  }
}

// Starts at z = 5 facing straight down, so a hit distance is 5 minus the surface's z.
RayQuery downRay(double x, double y, float time) {
  RayQuery r;
  r.origin[0] = x;
  r.origin[1] = y;
  r.origin[2] = 5;
  r.setDirection(0, 0, -1);
  r.time = time;
  r.resetHit();
  r.hit.distance = r.maxDistance;
  return r;
}

TEST(MBTree, TimeRangesMotionAndPadding) {
  // A still triangle at z = 0 over [0, 1] and one moving from x = 10 to x = 20 over [0.25, 0.75].
  std::vector<MovingTriangle> tris(2);
  const float still[9] = {0, 0, 0, 1, 0, 0, 0, 3, 0};
  std::copy(still, still + 9, tris[0].start);
  std::copy(still, still + 9, tris[0].end);
  tris[0].t0 = 0;
  tris[0].t1 = 1;
  const float moving[9] = {10, 0, 1, 11, 0, 1, 10, 1, 1};
  std::copy(moving, moving + 9, tris[1].start);
  for (int k = 0; k < 9; ++k) tris[1].end[k] = moving[k] + (k % 3 == 0 ? 10.0f : 0.0f);
  tris[1].t0 = 0.25f;
  tris[1].t1 = 0.75f;
  MBTree tree;
  fill(tree, tris);
  tree.build(nullptr, nullptr);
  // Padding by the exponent of each bound: 0 by 2^-13, 3.0 (exponent 2) by 2^-11.
  EXPECT_EQ(tree.treeBox().box[1], -1.0f / 8192.0f);
  EXPECT_EQ(tree.treeBox().box[4], 3.0f + 1.0f / 2048.0f);
  // The still triangle is hit at every time.
  for (float time : {0.0f, 0.3f, 1.0f}) {
    RayQuery r = downRay(0.2, 0.2, time);
    ASSERT_EQ(tree.trace(r), 1) << time;
    EXPECT_EQ(r.hit.distance, 5.0);
  }
  // The moving one is at x = 15 at time 0.5 and missing outside [0.25, 0.75].
  RayQuery mid = downRay(15.2, 0.2, 0.5f);
  // Halfway through its range the triangle has moved 5 in x, and its height z = 1 gives distance
  // 4.
  ASSERT_EQ(tree.trace(mid), 1);
  EXPECT_EQ(mid.hit.hitId, 1);
  EXPECT_EQ(mid.hit.distance, 4.0);
  // This ray would hit the end position if time were clamped to 0.75; the early ray below does
  // likewise for the start position.
  RayQuery late = downRay(20.2, 0.2, 0.9f);
  EXPECT_EQ(tree.trace(late), 0);
  RayQuery early = downRay(10.2, 0.2, 0.1f);
  EXPECT_EQ(tree.trace(early), 0);
  EXPECT_GT(mid.hit.visits, 0);
}

TEST(MBTree, EmptyTreeFindsNothing) {
  MBTree tree;
  tree.build(nullptr, nullptr);
  RayQuery r = downRay(0, 0, 0.5f);
  EXPECT_EQ(tree.trace(r), 0);
}

}  // namespace
}  // namespace NUtils
