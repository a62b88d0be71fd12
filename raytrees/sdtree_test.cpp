/*
 * Builds trees over small faces and checks their structure by walking the finished nodes, without
 * tracing a ray. addFace fills tree.faces and build sorts them into leaves; forEachLeaf then
 * visits the whole tree, while facesAt follows only the cells that hold one point. A face's index,
 * its place in the order of adding, links a leaf entry back to its input triangle, so the coverage
 * checks need faces added in input order. RecordingProgress captures the build's log and can ask
 * for an abort after a chosen number of polls.
 */
#include "raytrees/sdtree.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "raytrees/testscenes.h"

namespace NUtils {
namespace {

// A face given as first corner and two edges, like the mapping channels' faces.
struct EdgeFace {
  float corner[3];
  float edge1[3];
  float edge2[3];
  int index;
  void getVertices(const void*, float v[9]) const {
    for (int k = 0; k < 3; ++k) {
      v[k] = corner[k];
      v[3 + k] = corner[k] + edge1[k];
      v[6 + k] = corner[k] + edge2[k];
    }
  }
};

using Tree = SDTree<EdgeFace, 1000, 1000>;

void addFace(Tree& tree, const float p0[3], const float p1[3], const float p2[3]) {
  EdgeFace* f = tree.faces.append();
  for (int k = 0; k < 3; ++k) {
    f->corner[k] = p0[k];
    f->edge1[k] = p1[k] - p0[k];
    f->edge2[k] = p2[k] - p0[k];
  }
  // append has already counted the new face, so the first face gets index 0 and the 41st gets 40.
  f->index = tree.faces.count() - 1;
}

class RecordingProgress : public testscenes::QuietProgress {
 public:
  void SetTotal(int t) override { total = t; }
  int GetTotal() override { return total; }
  // A negative abortAfter short-circuits: nothing is counted and no abort is asked for. Otherwise
  // the first abortAfter polls answer 0 and later ones 1: with 10, the old counts 0 to 9 pass and
  // the eleventh call aborts. The counter is atomic so that polls from several threads each get
  // their own number.
  int GetAbort() override { return abortAfter >= 0 && abortCalls.fetch_add(1) >= abortAfter; }
  void DumpMsg(int, int priority, const char* format, ...) override {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::lock_guard<std::mutex> guard(mutex);
    lines.push_back(std::to_string(priority) + " " + text);
  }

  std::atomic<int> total{0};
  int abortAfter = -1;
  std::atomic<int> abortCalls{0};
  std::mutex mutex;
  std::vector<std::string> lines;
};

// Calls visit(leaf node) for every leaf reachable from the root.
void forEachLeaf(const Tree& tree, const std::function<void(const SDNode&)>& visit,
                 const std::function<void(const SDNode&)>& inner = nullptr) {
  std::vector<const SDNode*> todo{tree.root()};
  while (!todo.empty()) {
    const SDNode* n = todo.back();
    todo.pop_back();
    if (n->isLeaf()) {
      visit(*n);
    } else {
      if (inner) inner(*n);
      const SDNode* kids = tree.children(*n);
      todo.push_back(kids);
      todo.push_back(kids + 1);
    }
  }
}

// Faces of every leaf whose cell holds the point (points on a split plane see both sides).
std::set<int> facesAt(const Tree& tree, const float p[3]) {
  std::set<int> found;
  std::vector<const SDNode*> todo{tree.root()};
  while (!todo.empty()) {
    const SDNode* n = todo.back();
    todo.pop_back();
    if (n->isLeaf()) {
      if (n->faceCount() > 0) {
        EdgeFace* const* faces = tree.leafFaces(*n);
        for (int i = 0; i < n->faceCount(); ++i) found.insert(faces[i]->index);
      }
      continue;
    }
    const SDNode* kids = tree.children(*n);
    const float x = p[n->axis()];
    // Both comparisons include equality: with split 0, a point at x = 0 goes down both sides, so
    // the result does not depend on which side the build chose for a face lying in the plane.
    if (x <= n->split()) todo.push_back(kids);
    if (x >= n->split()) todo.push_back(kids + 1);
  }
  return found;
}

std::vector<std::array<float, 9>> randomTriangles(int count, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> pos(-10.0f, 10.0f), size(-0.8f, 0.8f);
  std::vector<std::array<float, 9>> tris;
  for (int i = 0; i < count; ++i) {
    std::array<float, 9> t;
    for (int k = 0; k < 3; ++k) t[size_t(k)] = pos(rng);
    // k % 3 picks the first corner's coordinate on the same axis, so k = 7 is offset from t[1].
    // Triangles 0, 17, 34 and so on get offsets up to 6.4 instead of 0.8, so some faces are far
    // larger than the rest.
    for (int k = 3; k < 9; ++k) t[size_t(k)] = t[size_t(k % 3)] + size(rng) * (i % 17 == 0 ? 8.0f : 1.0f);
    tris.push_back(t);
  }
  return tris;
}

TEST(SDTree, OneFaceIsASingleLeaf) {
  Tree tree;
  const float a[3] = {0, 0, 0}, b[3] = {1, 0, 0}, c[3] = {0, 1, 0};
  addFace(tree, a, b, c);
  RecordingProgress progress;
  tree.build(&progress, nullptr, 0);
  ASSERT_TRUE(tree.root()->isLeaf());
  EXPECT_EQ(tree.root()->faceCount(), 1);
  EXPECT_EQ(tree.leafCount, 1);
  // Bounds widen by 2^(e - 13): 0 by 2^-13, 1.0 (exponent 1) by 2^-12.
  EXPECT_EQ(tree.bounds()[0], -1.0f / 8192.0f);
  EXPECT_EQ(tree.bounds()[3], 1.0f + 1.0f / 4096.0f);
  EXPECT_EQ(tree.bounds()[5], 1.0f / 8192.0f);
  EXPECT_EQ(tree.lowFactor, 1.0f - 1.0f / 4096.0f);
  EXPECT_EQ(tree.highFactor, 1.0f + 1.0f / 4096.0f);
}

TEST(SDTree, EmptyTreeIsAnEmptyRootLeaf) {
  Tree tree;
  tree.build(nullptr, nullptr, 0);
  ASSERT_NE(tree.root(), nullptr);
  EXPECT_TRUE(tree.root()->isLeaf());
  EXPECT_EQ(tree.root()->faceCount(), 0);
}

TEST(SDTree, TriangleCrossingAPlaneIsStoredOnBothSides) {
  Tree tree;
  // Two clusters of small faces and one long face across the gap between them.
  for (int i = 0; i < 40; ++i) {
    // The clusters cover x from -5 to about -4.71 and from 5.2 to about 5.49; the long face added
    // after them has index 40 and runs from -5 to 5.3.
    const float x = (i < 20) ? -5.0f + 0.01f * float(i) : 5.0f + 0.01f * float(i);
    const float a[3] = {x, 0, 0}, b[3] = {x + 0.1f, 0, 0.1f}, c[3] = {x, 0.1f, 0};
    addFace(tree, a, b, c);
  }
  const float a[3] = {-5, 0.05f, 0.05f}, b[3] = {5.3f, 0.05f, 0.05f}, c[3] = {0, 0.06f, 0.08f};
  addFace(tree, a, b, c);
  tree.build(nullptr, nullptr, 0);
  int leavesWithLong = 0;
  forEachLeaf(tree, [&](const SDNode& n) {
    for (int i = 0; i < n.faceCount(); ++i) leavesWithLong += tree.leafFaces(n)[i]->index == 40;
  });
  EXPECT_GE(leavesWithLong, 2);
}

TEST(SDTree, AFaceWhoseBoxEndsAtTheSplitGoesToTheLowSideOnly) {
  // The node that cuts x at 0 keeps the flat face in its low child (the ray tree's own rule
  // sends it high: statictree_test.cpp).
  Tree tree;
  for (const auto& t : testscenes::faceAtAnEmptySpaceCut()) addFace(tree, t.data(), t.data() + 3, t.data() + 6);
  tree.build(nullptr, nullptr, 0);
  int cuts = 0;
  forEachLeaf(tree, [](const SDNode&) {}, [&](const SDNode& n) {
    if (n.axis() != 0 || n.split() != 0.0f) return;
    ++cuts;
    const SDNode* kids = tree.children(n);
    const auto index = [](const EdgeFace& f) { return f.index; };
    EXPECT_EQ(testscenes::facesUnder(tree, kids[0], index), std::set<int>{8});
    EXPECT_EQ(testscenes::facesUnder(tree, kids[1], index), (std::set<int>{0, 1, 2, 3, 4, 5, 6, 7}));
  });
  // The checks above sit in a callback, so without this count they would pass unseen if no node
  // cut x at 0.
  EXPECT_EQ(cuts, 1);
}

TEST(SDTree, FacesInOnePlaneAreNeverSplitAlongIt) {
  Tree tree;
  for (const auto& t : randomTriangles(3000, 7)) {
    float v[9];
    std::copy(t.begin(), t.end(), v);
    // Equal z on all corners leaves the set no extent along axis 2, so a cut there could not
    // separate any faces.
    v[2] = v[5] = v[8] = 0.5f;
    addFace(tree, v, v + 3, v + 6);
  }
  tree.build(nullptr, nullptr, 0);
  int inner = 0;
  forEachLeaf(tree, [](const SDNode&) {}, [&](const SDNode& n) {
    ++inner;
    EXPECT_NE(n.axis(), 2);
  });
  EXPECT_GT(inner, 100);
}

// Every point of every face lies in a leaf that lists the face, whichever way the tree was built.
void expectCoverage(const Tree& tree, const std::vector<std::array<float, 9>>& tris) {
  std::mt19937 rng(99);
  std::uniform_real_distribution<float> w(0.0f, 1.0f);
  for (size_t i = 0; i < tris.size(); ++i) {
    const auto& t = tris[i];
    for (int s = 0; s < 4; ++s) {
      float u = w(rng), v = w(rng);
      // Folds the unit square onto the triangle: u = 0.8, v = 0.7 becomes 0.2, 0.3, which sums to
      // less than 1.
      if (u + v > 1) {
        u = 1 - u;
        v = 1 - v;
      }
      float p[3];
      for (int k = 0; k < 3; ++k) {
        // The edges come from the same float subtraction as in addFace, so the samples lie on the
        // stored face up to the rounding of the sum below.
        const float e1 = t[size_t(3 + k)] - t[size_t(k)], e2 = t[size_t(6 + k)] - t[size_t(k)];
        p[k] = t[size_t(k)] + e1 * u + e2 * v;
      }
      const std::set<int> found = facesAt(tree, p);
      ASSERT_TRUE(found.count(int(i))) << "face " << i << " sample " << s;
    }
  }
}

TEST(SDTree, SingleAndThreadedBuildsCoverEveryFace) {
  const auto tris = randomTriangles(20000, 3);
  for (int threaded = 0; threaded < 2; ++threaded) {
    Tree tree;
    tree.buildThreadCount = 8;
    for (const auto& t : tris) addFace(tree, t.data(), t.data() + 3, t.data() + 6);
    TreeJobPool pool(8);
    RecordingProgress progress;
    // Both rounds use the same faces and thread count; only the pool pointer differs, and null
    // selects the single-threaded build.
    tree.build(&progress, threaded ? &pool : nullptr, 0);
    EXPECT_GT(tree.nodeCount(), 1000);
    expectCoverage(tree, tris);
    int entries = 0, leaves = 0;
    forEachLeaf(tree, [&](const SDNode& n) {
      // A face stored in several leaves counts once per leaf, so entries can exceed 20000, while
      // empty leaves stay out of leafCount.
      entries += n.faceCount();
      leaves += n.faceCount() > 0;
    });
    EXPECT_EQ(entries, tree.leafEntryCount());
    EXPECT_EQ(leaves, tree.leafCount);
    if (threaded) {
      EXPECT_EQ(progress.lines.front(), "30000 Creating and initializing 8 thread(s).\n");
    }
    // The statistics close the log.
    const size_t k = progress.lines.size();
    // Must come before the indexing: k is unsigned, so with fewer than 8 lines k - 8 would wrap to
    // a huge index.
    ASSERT_GE(k, 8u);
    EXPECT_EQ(progress.lines[k - 8], "20000 SDTree statistics:\n");
    EXPECT_EQ(progress.lines[k - 7], "20000 Total number of faces stored: 20000\n");
  }
}

TEST(SDTree, BuildingAgainAfterAddingFacesKeepsTheOldFaces) {
  const auto tris = randomTriangles(2000, 5);
  Tree tree;
  for (size_t i = 0; i < 1000; ++i) addFace(tree, tris[i].data(), tris[i].data() + 3, tris[i].data() + 6);
  tree.build(nullptr, nullptr, 0);
  // Indexes continue from 1000, so expectCoverage can match old and new faces against the one
  // list.
  for (size_t i = 1000; i < tris.size(); ++i) addFace(tree, tris[i].data(), tris[i].data() + 3, tris[i].data() + 6);
  TreeJobPool pool(4);
  tree.build(nullptr, &pool, 0);
  expectCoverage(tree, tris);
}

TEST(SDTree, AbortedBuildLeavesAValidPartialTree) {
  const auto tris = randomTriangles(20000, 11);
  for (int threaded = 0; threaded < 2; ++threaded) {
    for (int abortAfter : {0, 10, 5000, 60000}) {
      Tree tree;
      tree.buildThreadCount = 8;
      for (const auto& t : tris) addFace(tree, t.data(), t.data() + 3, t.data() + 6);
      TreeJobPool pool(8);
      RecordingProgress progress;
      progress.abortAfter = abortAfter;
      tree.build(&progress, threaded ? &pool : nullptr, 2);
      int entries = 0;
      forEachLeaf(tree, [&](const SDNode& n) {
        for (int i = 0; i < n.faceCount(); ++i) {
          const int index = tree.leafFaces(n)[i]->index;
          ASSERT_GE(index, 0);
          ASSERT_LT(index, 20000);
        }
        entries += n.faceCount();
      });
      EXPECT_EQ(entries, tree.leafEntryCount());
      EXPECT_LT(entries, 20000 * 3);
      // build was given 2, and stack 1 must exist even when the build was stopped at its first
      // poll.
      EXPECT_NE(tree.stack(1), nullptr);
    }
  }
}

}  // namespace
}  // namespace NUtils
