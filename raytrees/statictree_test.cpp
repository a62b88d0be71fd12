#include "raytrees/statictree.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdarg>
#include <set>
#include <thread>
#include <vector>

#include "raytrees/testscenes.h"

namespace NUtils {
namespace {

using testscenes::AbortingProgress;
using testscenes::Triangle;

void fill(StaticTriangleTree& tree, const std::vector<Triangle>& tris) {
  for (size_t i = 0; i < tris.size(); ++i) {
    SimpleStaticTriangle* t = tree.faces.append();
    for (int k = 0; k < 9; ++k) t->p[k] = tris[i][size_t(k)];
    t->id = int(i);
  }
}

std::vector<SimpleStaticTriangle*> allFaces(StaticTriangleTree& tree) {
  std::vector<SimpleStaticTriangle*> faces;
  tree.faces.resetCursor();
  while (SimpleStaticTriangle* t = tree.faces.next()) faces.push_back(t);
  return faces;
}

// Nearest hit by testing every face (the tree's own precision, the ray's whole interval).
int bruteForce(const std::vector<SimpleStaticTriangle*>& faces, RayQuery& ray) {
  int found = 0;
  for (SimpleStaticTriangle* t : faces) found |= intersectStaticTriangle(t, ray, ray.rayStart, ray.hit.distance);
  return found;
}

// Every ray finds the brute-force nearest distance; ties may pick another face at that distance.
void expectSameHits(const StaticTriangleTree& tree, const std::vector<SimpleStaticTriangle*>& faces, int rays,
                    unsigned seed, int thread) {
  std::mt19937 rng(seed);
  int hits = 0;
  for (int i = 0; i < rays; ++i) {
    RayQuery ray = testscenes::randomRay(rng);
    ray.threadIndex = thread;
    RayQuery ref = ray;
    const int found = traceStaticTree(tree, ray);
    const int expected = bruteForce(faces, ref);
    ASSERT_EQ(found, expected) << "ray " << i;
    if (found) {
      ++hits;
      if (ray.hit.primitive == ref.hit.primitive) {
        ASSERT_EQ(ray.hit.distance, ref.hit.distance) << "ray " << i;
        ASSERT_EQ(ray.hit.weights[0], ref.hit.weights[0]);
        ASSERT_EQ(ray.hit.weights[1], ref.hit.weights[1]);
        ASSERT_EQ(ray.hit.weights[2], ref.hit.weights[2]);
        ASSERT_EQ(ray.hit.hitId, ref.hit.hitId);
      } else {
        // A tie: another face at the same distance, up to the rounding of the interval test.
        ASSERT_NEAR(ray.hit.distance, ref.hit.distance, 1e-12 * ref.hit.distance) << "ray " << i;
        RayQuery again = ref;
        again.resetHit();
        ASSERT_TRUE(intersectStaticTriangle(static_cast<SimpleStaticTriangle*>(ray.hit.primitive), again,
                                            ray.rayStart, ray.maxDistance));
        ASSERT_EQ(again.hit.distance, ray.hit.distance);
      }
    }
  }
  EXPECT_GT(hits, rays / 10);
}

TEST(StaticTree, SingleAndThreadedBuildsFindTheBruteForceHits) {
  const auto tris = testscenes::randomTriangles(30000, 1);
  for (int threads : {1, 8}) {
    // Two-wide leaf tests after the first round, four-wide where available in the first.
    const bool wasWide = useWideLeafTests(threads == 1);
    StaticTriangleTree tree;
    tree.buildThreadCount = threads;
    fill(tree, tris);
    TreeJobPool pool(threads);
    tree.build(nullptr, threads > 1 ? &pool : nullptr, 4);
    EXPECT_GT(tree.leafCount, 1000);
    expectSameHits(tree, allFaces(tree), 3000, 17, 3);
    useWideLeafTests(wasWide);
  }
}

TEST(StaticTree, OptimizingSplitSearchFindsTheSameHits) {
  const auto tris = testscenes::randomTriangles(8000, 9);
  StaticTriangleTree tree;
  tree.optLevel = 1;
  fill(tree, tris);
  tree.build(nullptr, nullptr, 1);
  expectSameHits(tree, allFaces(tree), 1500, 5, 0);
}

TEST(StaticTree, ConcurrentQueriesOnSeparateStacks) {
  const auto tris = testscenes::randomTriangles(20000, 2);
  StaticTriangleTree tree;
  fill(tree, tris);
  TreeJobPool pool(8);
  tree.build(nullptr, &pool, 4);
  const auto faces = allFaces(tree);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) threads.emplace_back([&, t] { expectSameHits(tree, faces, 400, 100 + t, t); });
  for (auto& th : threads) th.join();
}

TEST(StaticTree, AbortedBuildAnswersWithPlacedFacesOnly) {
  const auto tris = testscenes::randomTriangles(30000, 4);
  for (int threads : {1, 8}) {
    for (int after : {0, 50, 20000, 200000}) {
      StaticTriangleTree tree;
      tree.buildThreadCount = threads;
      fill(tree, tris);
      TreeJobPool pool(threads);
      AbortingProgress progress(after);
      tree.build(&progress, threads > 1 ? &pool : nullptr, 1);
      // The faces that reached a leaf.
      std::vector<char> placed(tris.size(), 0);
      std::vector<const SDNode*> todo{tree.root()};
      while (!todo.empty()) {
        const SDNode* n = todo.back();
        todo.pop_back();
        if (n->isLeaf()) {
          for (int i = 0; i < n->faceCount(); ++i) placed[size_t(tree.leafFaces(*n)[i]->id)] = 1;
        } else {
          todo.push_back(tree.children(*n));
          todo.push_back(tree.children(*n) + 1);
        }
      }
      std::mt19937 rng(8);
      for (int i = 0; i < 1000; ++i) {
        RayQuery ray = testscenes::randomRay(rng);
        if (traceStaticTree(tree, ray)) {
          auto* hit = static_cast<SimpleStaticTriangle*>(ray.hit.primitive);
          ASSERT_TRUE(placed[size_t(hit->id)]);
          RayQuery check = ray;
          check.resetHit();
          ASSERT_TRUE(intersectStaticTriangle(hit, check, ray.rayStart, ray.maxDistance));
          ASSERT_EQ(check.hit.distance, ray.hit.distance);
        }
      }
    }
  }
}

struct OneTriangleTree {
  StaticTriangleTree tree;
  OneTriangleTree(std::vector<Triangle> tris = {{0, 0, 0, 1, 0, 0, 0, 1, 0}}) {
    fill(tree, tris);
    tree.build(nullptr, nullptr, 1);
  }
  RayQuery ray(double ox, double oy, double oz, float dx, float dy, float dz) {
    RayQuery r;
    r.origin[0] = ox;
    r.origin[1] = oy;
    r.origin[2] = oz;
    r.setDirection(dx, dy, dz);
    r.resetHit();
    r.hit.distance = r.maxDistance;
    return r;
  }
};

TEST(StaticTree, TriangleTestRules) {
  OneTriangleTree s;
  // A ray that misses the tree box finds nothing.
  RayQuery miss = s.ray(5, 5, 1, 0, 0, -1);
  EXPECT_EQ(traceStaticTree(s.tree, miss), 0);
  // Front hit from above (normal +z points against a downward ray).
  RayQuery down = s.ray(0.25, 0.25, 1, 0, 0, -1);
  ASSERT_EQ(traceStaticTree(s.tree, down), 1);
  EXPECT_EQ(down.hit.distance, 1.0);
  EXPECT_EQ(down.hit.weights[0], 0.5f);
  EXPECT_EQ(down.hit.weights[1], 0.25f);
  EXPECT_EQ(down.hit.weights[2], 0.25f);
  // Culling: 1 keeps only faces seen from the front, 2 only from the back.
  RayQuery up = s.ray(0.25, 0.25, -1, 0, 0, 1);
  up.cullFlags = 1;
  EXPECT_EQ(traceStaticTree(s.tree, up), 0);
  RayQuery front = s.ray(0.25, 0.25, 1, 0, 0, -1);
  front.cullFlags = 2;
  EXPECT_EQ(traceStaticTree(s.tree, front), 0);
  up.cullFlags = 2;
  EXPECT_EQ(traceStaticTree(s.tree, up), 1);
  // The skip id hides the face even at distance 0.
  RayQuery leave = s.ray(0.25, 0.25, 0, 0, 0, -1);
  leave.rayStart = -1;
  leave.skipId = 0;
  EXPECT_EQ(traceStaticTree(s.tree, leave), 0);
  // A hit exactly at the segment start is rejected.
  RayQuery atStart = s.ray(0.25, 0.25, 1, 0, 0, -1);
  atStart.rayStart = 1.0;
  EXPECT_EQ(traceStaticTree(s.tree, atStart), 0);
  // A maximum distance below the hit hides it.
  RayQuery shortRay = s.ray(0.25, 0.25, 1, 0, 0, -1);
  shortRay.maxDistance = 0.5;
  shortRay.hit.distance = 0.5;
  EXPECT_EQ(traceStaticTree(s.tree, shortRay), 0);
}

TEST(StaticTree, LaterFaceOfALeafWinsATie) {
  OneTriangleTree s({{0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 0, 0, 1, 0, 0, 0, 1, 0}});
  RayQuery down = s.ray(0.25, 0.25, 1, 0, 0, -1);
  ASSERT_EQ(traceStaticTree(s.tree, down), 1);
  EXPECT_EQ(down.hit.hitId, 1);
}

TEST(StaticTree, SplitRulesOnAFlatSceneAndEmptySpaceCuts) {
  // All faces in the plane z = 2: z is never a split axis, and a scene in the middle of a large
  // node is first cut down to its faces.
  auto tris = testscenes::randomTriangles(5000, 6);
  for (auto& t : tris) t[2] = t[5] = t[8] = 2.0f;
  StaticTriangleTree tree;
  fill(tree, tris);
  tree.build(nullptr, nullptr, 1);
  std::vector<const SDNode*> todo{tree.root()};
  int inner = 0;
  while (!todo.empty()) {
    const SDNode* n = todo.back();
    todo.pop_back();
    if (n->isLeaf()) continue;
    ++inner;
    EXPECT_NE(n->axis(), 2);
    todo.push_back(tree.children(*n));
    todo.push_back(tree.children(*n) + 1);
  }
  EXPECT_GT(inner, 100);
  expectSameHits(tree, allFaces(tree), 500, 3, 0);
}

TEST(StaticTree, AnEmptySpaceCutBelowTheFacesSendsAFaceOnItsPlaneHigh) {
  // The cut below the faces clears its low side: the face flat in the plane x = 0 goes to the
  // faces' side, and the low child stays empty.
  StaticTriangleTree tree;
  fill(tree, testscenes::faceAtAnEmptySpaceCut());
  tree.build(nullptr, nullptr, 1);
  const auto id = [](const SimpleStaticTriangle& t) { return t.id; };
  int cuts = 0;
  std::vector<const SDNode*> todo{tree.root()};
  while (!todo.empty()) {
    const SDNode* n = todo.back();
    todo.pop_back();
    if (n->isLeaf()) continue;
    if (n->axis() == 0 && n->split() == 0.0f) {
      ++cuts;
      EXPECT_EQ(testscenes::facesUnder(tree, tree.children(*n)[0], id), std::set<int>{});
      EXPECT_EQ(testscenes::facesUnder(tree, tree.children(*n)[1], id), (std::set<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    }
    todo.push_back(tree.children(*n));
    todo.push_back(tree.children(*n) + 1);
  }
  EXPECT_EQ(cuts, 1);
}

}  // namespace
}  // namespace NUtils
