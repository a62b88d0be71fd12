/*
 * Tests the face record, its block storage, the tree builds and the packet gather helper. Most
 * tests store triangles in a tree, build it with one or several threads and examine the result
 * from outside: one helper flattens the tree for comparison, one follows sample points down the
 * splits, and one clips faces against the leaf boxes. A recording progress object captures
 * messages and injects aborts, and a counting allocator injects refused allocations, so failed
 * builds can be compared with the state they are expected to leave.
 */
#include "plugins/engines/rt/sdtree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "plugins/engines/rt/rt_test_util.h"
#include "raytrees/testscenes.h"

namespace NUtils {
namespace {

using Bunch::SDFace;
using Tree = SDTree32;

// A progress callback that records every message; CheckForAbort answers 1 from its n-th call on
// and GetAbort from its m-th call on (0: never), and an answered abort stays set.
class RecordingProgress : public testscenes::QuietProgress {
 public:
  struct Message {
    int level;
    std::string text;
  };
  void SetTotal(int t) override { total = t; }
  int GetTotal() override { return total; }
  int CheckForAbort() override {
    // The counter advances only while a limit is set. With checkAbortAt 3 the first two calls
    // leave abort as it was and the third sets it.
    if (checkAbortAt && ++checks >= checkAbortAt) abort = 1;
    return abort;
  }
  int GetAbort() override {
    if (getAbortAt && ++gets >= getAbortAt) abort = 1;
    return abort;
  }
  void SetAbort(int a) override { abort = a; }
  void DumpMsg(int, int level, const char* format, ...) override {
    // vsnprintf cuts longer messages to 511 characters and still terminates them.
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    // Formatting uses the local buffer, so the lock covers no more than the append. texts() takes
    // the same mutex to read.
    std::lock_guard<std::mutex> hold(mutex);
    messages.push_back({level, text});
  }
  void dataPrepared() override {
    if (onPrepared) onPrepared();
  }
  void buildFinished() override {
    if (onFinished) onFinished();
  }
  // Optional hooks run inside the two build notifications. The memory shortage test arms and
  // disarms its allocator through them.
  std::function<void()> onPrepared, onFinished;

  std::vector<std::string> texts(int level) {
    std::lock_guard<std::mutex> hold(mutex);
    std::vector<std::string> out;
    for (auto& m : messages)
      if (m.level == level) out.push_back(m.text);
    return out;
  }

  // Atomic, so callbacks may arrive from several threads at once. The two limits below are plain
  // ints, because the tests set them before the build starts.
  std::atomic<int> total{0}, abort{0}, checks{0}, gets{0};
  int checkAbortAt = 0, getAbortAt = 0;
  std::mutex mutex;
  std::vector<Message> messages;
};

// An allocator that fails on demand.
class FailingAllocator : public SDBuildAllocator {
 public:
  // Calls are counted only while armed. Starting with call failFrom, failCount calls are refused,
  // or all later ones if failCount is 0: failFrom 1 with failCount 2 refuses calls 1 and 2 and
  // lets call 3 through. Separately, a request of exactly failSize bytes is refused. A failFrom or
  // failSize of 0 switches its rule off.
  void* allocate(size_t bytes) override {
    if (!armed) return SDBuildAllocator::allocate(bytes);
    const int n = ++calls;
    if ((failFrom && n >= failFrom && (failCount == 0 || n < failFrom + failCount)) || (failSize && bytes == failSize)) {
      ++failures;
      return nullptr;
    }
    return SDBuildAllocator::allocate(bytes);
  }
  std::atomic<int> calls{0}, failures{0};
  std::atomic<bool> armed{true};
  int failFrom = 0, failCount = 0;
  size_t failSize = 0;
};

// Three vertices as consecutive x, y, z triples, the layout in which storeFace receives them.
struct Tri {
  float v[9];
};

// Each triangle gets a centre within 10 of the origin on each axis, and its coordinates stay
// within 0.7 of that centre. The same seed yields the same list again, which lets tests compare
// builds.
std::vector<Tri> randomTriangles(int n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> pos(-10.0f, 10.0f), off(-0.7f, 0.7f);
  auto tris = std::vector<Tri>(size_t(n));
  for (Tri& t : tris) {
    const float c[3] = {pos(rng), pos(rng), pos(rng)};
    for (int k = 0; k < 9; k++) t.v[k] = c[k % 3] + off(rng);
  }
  return tris;
}

// A height-field mesh with some degenerate faces (two equal vertices, three on a line) and some
// with non-finite vertices.
std::vector<Tri> meshWithBadFaces(int side) {
  std::vector<Tri> tris;
  // Heights depend only on the grid position, so neighbouring cells compute identical shared
  // vertices.
  auto h = [](int x, int y) { return std::sin(0.3f * float(x)) * std::cos(0.2f * float(y)); };
  for (int y = 0; y < side; y++) {
    for (int x = 0; x < side; x++) {
      const float X = float(x), Y = float(y);
      tris.push_back({{X, Y, h(x, y), X + 1, Y, h(x + 1, y), X, Y + 1, h(x, y + 1)}});
      tris.push_back({{X + 1, Y, h(x + 1, y), X + 1, Y + 1, h(x + 1, y + 1), X, Y + 1, h(x, y + 1)}});
      // Cell (0, 0) meets all four conditions and so adds six faces instead of two. The first two
      // extras have a zero normal, and the NaN or infinity in the others makes the normal's length
      // non-finite, so taken() rejects all four.
      if ((x + y) % 7 == 0) tris.push_back({{X, Y, 0, X, Y, 0, X + 1, Y, 0}});
      if ((x + 2 * y) % 11 == 0) tris.push_back({{X, Y, 0, X + 0.5f, Y, 0, X + 1, Y, 0}});
      if ((3 * x + y) % 13 == 0) tris.push_back({{X, Y, std::numeric_limits<float>::quiet_NaN(), X + 1, Y, 0, X, Y + 1, 0}});
      if ((x + 5 * y) % 17 == 0) tris.push_back({{X, Y, std::numeric_limits<float>::infinity(), X + 1, Y, 0, X, Y + 1, 0}});
    }
  }
  return tris;
}

// The face id is the index into tris, so ids found in leaves lead back to the input. The owner is
// null, as no hit records are filled here.
void store(Tree& tree, const std::vector<Tri>& tris) {
  for (size_t i = 0; i < tris.size(); i++) tree.storeFace(nullptr, int(i), tris[i].v);
}

// The tests' own statement of which faces belong in leaves, used as the reference for the build.
// Other faces stay stored and counted but may appear in no leaf.
bool taken(const SDFace& f) {
  const Vector n = f.getGeomNormal();
  const float len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
  return std::isfinite(len) && len >= 1e-12f;
}

// The tree walked from the root: structure, split positions and every leaf's faces in order.
std::vector<uint64_t> walk(const Tree& tree) {
  std::vector<uint64_t> out;
  if (!tree.root()) return out;
  std::vector<const SDNode*> stack{tree.root()};
  while (!stack.empty()) {
    const SDNode* n = stack.back();
    stack.pop_back();
    if (n->isLeaf()) {
      // The 15 in the bits above word0 marks a leaf, and its face ids follow. An inner node
      // carries its axis in those bits instead, so the two kinds cannot be confused.
      out.push_back(0xF00000000ull | n->word0);
      for (uint32_t i = 0; i < n->word0; i++) out.push_back(uint64_t(tree.leafFaces()[n->link() + i]->faceId()));
    } else {
      out.push_back((uint64_t(n->axis()) << 32) | n->word0);
      const SDNode* c = tree.children(*n);
      // The second child is pushed first so that the first one is popped next. This gives a fixed
      // depth-first order, without which equal trees could not be compared as lists.
      stack.push_back(c + 1);
      stack.push_back(c);
    }
  }
  return out;
}

// Follows p from n down the splits and tells whether a leaf it reaches lists the face. For a split
// at 2 the tolerance is 2e-5, so a point at 2.00001 is looked up in both children.
bool leafHolds(const Tree& tree, const SDNode* n, const float p[3], const SDFace* face) {
  if (n->isLeaf()) {
    for (uint32_t i = 0; i < n->word0; i++)
      if (tree.leafFaces()[n->link() + i] == face) return true;
    return false;
  }
  const SDNode* c = tree.children(*n);
  // Points within rounding of the plane may belong to either side.
  const float s = n->split(), x = p[n->axis()], tolerance = 1e-5f * std::max(1.0f, std::fabs(s));
  if (x < s - tolerance) return leafHolds(tree, c, p, face);
  if (x > s + tolerance) return leafHolds(tree, c + 1, p, face);
  return leafHolds(tree, c, p, face) || leafHolds(tree, c + 1, p, face);
}

// Boxes nest, leaf entries lie inside the leaf array, degenerate faces are in no leaf and every
// point of a taken face lies in a leaf that lists the face. Answers the number of levels.
int checkInvariants(const Tree& tree) {
  int maxLevels = 0;
  struct Item {
    const SDNode* node;
    float box[6];
    int level;
  };
  std::vector<Item> stack;
  // The root is level 1, so a tree that is a single leaf answers 1 and the result is the greatest
  // split depth plus one.
  Item root{tree.root(), {}, 1};
  std::copy(tree.bbox(), tree.bbox() + 6, root.box);
  stack.push_back(root);
  std::set<const SDFace*> inLeaves;
  while (!stack.empty()) {
    Item it = stack.back();
    stack.pop_back();
    maxLevels = std::max(maxLevels, it.level);
    if (it.node->isLeaf()) {
      // The sum is one past the leaf's last entry, so it may equal the array's size. Checking it
      // first matters, because the next line reads those entries.
      EXPECT_LE(it.node->link() + it.node->word0, uint32_t(tree.numLeafFaces()));
      for (uint32_t i = 0; i < it.node->word0; i++) inLeaves.insert(tree.leafFaces()[it.node->link() + i]);
      continue;
    }
    const int a = it.node->axis();
    const float s = it.node->split();
    // A split may coincide with a side of the box, which gives a child of no thickness, but it may
    // not lie outside.
    EXPECT_LE(it.box[a], s);
    EXPECT_LE(s, it.box[a + 3]);
    Item l = it, r = it;
    // Siblings are adjacent, so the upper child is one past the lower. Each takes the parent's box
    // cut at the split: a range of 0 to 10 split at 4 becomes 0 to 4 and 4 to 10.
    l.node = tree.children(*it.node);
    r.node = l.node + 1;
    l.box[a + 3] = s;
    r.box[a] = s;
    l.level = r.level = it.level + 1;
    stack.push_back(l);
    stack.push_back(r);
  }
  // Weights of the three vertices for each sample point: the vertices themselves, the centroid, an
  // edge midpoint and two inner points. Each row sums to 1, which keeps the point on the face up
  // to rounding.
  const float w[7][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1 / 3.f, 1 / 3.f, 1 / 3.f},
                         {0.5f, 0.5f, 0}, {0.1f, 0.2f, 0.7f}, {0.6f, 0.1f, 0.3f}};
  tree.forEach([&](const SDFace& f) {
    if (!taken(f)) {
      EXPECT_EQ(inLeaves.count(&f), 0u) << "degenerate face " << f.faceId() << " in a leaf";
      return;
    }
    for (const auto& b : w) {
      float p[3];
      for (int k = 0; k < 3; k++) p[k] = b[0] * f.v[k] + b[1] * f.v[3 + k] + b[2] * f.v[6 + k];
      // Rounding in the weighted sum can move a point just outside the tree's box. Such points are
      // skipped, since the leaves cover only that box.
      bool inBox = true;
      for (int k = 0; k < 3; k++) inBox = inBox && p[k] >= tree.bbox()[k] && p[k] <= tree.bbox()[k + 3];
      if (inBox) {
        EXPECT_TRUE(leafHolds(tree, tree.root(), p, &f)) << "face " << f.faceId();
      }
    }
  });
  return maxLevels;
}

// Every taken face that reaches into a leaf's box (a part of it of positive size lies inside the
// box shrunk by a little) is listed by that leaf.
void checkLeafCoverage(const Tree& tree) {
  struct Item {
    const SDNode* node;
    double box[6];
  };
  std::vector<Item> stack{{tree.root(), {}}};
  for (int k = 0; k < 6; k++) stack[0].box[k] = tree.bbox()[k];
  std::vector<const SDFace*> faces;
  tree.forEach([&](const SDFace& f) {
    if (taken(f)) faces.push_back(&f);
  });
  // Counts the comparisons really made, so that the check cannot pass merely because no face
  // reached a leaf.
  int checked = 0;
  while (!stack.empty()) {
    const Item it = stack.back();
    stack.pop_back();
    if (!it.node->isLeaf()) {
      Item l = it, r = it;
      l.node = tree.children(*it.node);
      r.node = l.node + 1;
      // Both children get the same split value, as the upper bound of the first and the lower
      // bound of the second.
      l.box[it.node->axis() + 3] = r.box[it.node->axis()] = it.node->split();
      stack.push_back(l);
      stack.push_back(r);
      continue;
    }
    std::set<const SDFace*> listed;
    for (uint32_t i = 0; i < it.node->word0; i++) listed.insert(tree.leafFaces()[it.node->link() + i]);
    double lo[3], hi[3];
    for (int a = 0; a < 3; a++) {
      // Each side moves inward by a ten-thousandth of the extent plus 1e-6, so a face that only
      // touches the leaf within rounding is not demanded. A box with no extent on an axis ends
      // with lo above hi there, and no face can reach into it.
      const double eps = 1e-4 * (it.box[a + 3] - it.box[a]) + 1e-6;
      lo[a] = it.box[a] + eps;
      hi[a] = it.box[a + 3] - eps;
    }
    for (const SDFace* f : faces) {
      bool apart = false;
      for (int a = 0; a < 3 && !apart; a++) {
        // A face whose bounds miss the shrunk box on one axis cannot reach into it, which spares
        // the clipping below for most distant faces.
        apart = std::max({f->v[a], f->v[3 + a], f->v[6 + a]}) < lo[a] || std::min({f->v[a], f->v[3 + a], f->v[6 + a]}) > hi[a];
      }
      if (apart) continue;
      std::vector<std::array<double, 3>> poly;
      for (int v = 0; v < 3; v++) poly.push_back({f->v[3 * v], f->v[3 * v + 1], f->v[3 * v + 2]});
      // Clips the face by six planes in turn, first the low sides of the three axes and then the
      // high ones. Each pass keeps the points inside and adds a crossing where an edge changes
      // sides: corners at 0 and 4 against a low bound of 1 give t = 0.25 and a new point at 1.
      for (int plane = 0; plane < 6 && !poly.empty(); plane++) {
        const int a = plane % 3;
        const bool low = plane < 3;
        const double bound = low ? lo[a] : hi[a];
        auto inside = [&](const std::array<double, 3>& p) { return low ? p[a] >= bound : p[a] <= bound; };
        std::vector<std::array<double, 3>> out;
        for (size_t i = 0; i < poly.size(); i++) {
          const auto& p = poly[i];
          const auto& q = poly[(i + 1) % poly.size()];
          if (inside(p)) out.push_back(p);
          if (inside(p) != inside(q)) {
            // The divisor cannot be zero: inside() differs for p and q only when their coordinates
            // on this axis differ.
            const double t = (bound - p[a]) / (q[a] - p[a]);
            out.push_back({p[0] + (q[0] - p[0]) * t, p[1] + (q[1] - p[1]) * t, p[2] + (q[2] - p[2]) * t});
          }
        }
        poly = std::move(out);
      }
      // Fewer than three points enclose no area, so the leaf is free to omit the face.
      if (poly.size() < 3) continue;
      checked++;
      // A failed ASSERT returns from this function only. The first miss ends the check, and the
      // calling test goes on.
      ASSERT_TRUE(listed.count(f)) << "face " << f->faceId() << " reaches a leaf that does not list it";
    }
  }
  EXPECT_GT(checked, 0);
}

// Level 20000 carries the statistics. The memory line can be left out so that runs with different
// thread counts are comparable; rfind at position 0 matches only at the start and so works as a
// prefix test.
std::vector<std::string> statistics(RecordingProgress& p, bool withMemory) {
  auto lines = p.texts(20000);
  if (!withMemory) lines.erase(std::remove_if(lines.begin(), lines.end(), [](auto& s) { return s.rfind("Memory usage", 0) == 0; }), lines.end());
  return lines;
}

TEST(SDFaceTest, NormalFollowsTheVertexOrderAndTheRecordAnswersItsConstants) {
  SDFace f;
  const float v[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  std::copy(v, v + 9, f.v);
  EXPECT_EQ(f.getGeomNormal().z, 1.0f);
  // Exchanging vertices 1 and 2 reverses the winding, so the normal changes its sign.
  std::swap_ranges(f.v + 3, f.v + 6, f.v + 6);
  EXPECT_EQ(f.getFaceNormal().z, -1.0f);
  // Points on one line give the edges (1, 1, 1) and (2, 2, 2). Each component is then 2 - 2,
  // exactly zero.
  const float line[9] = {0, 0, 0, 1, 1, 1, 2, 2, 2};
  std::copy(line, line + 9, f.v);
  const Vector zero = f.getGeomNormal();
  EXPECT_EQ(zero.x * zero.x + zero.y * zero.y + zero.z * zero.z, 0.0f);
  RayQuery ray;
  EXPECT_EQ(f.intersect(ray), 0);
  EXPECT_EQ(f.getObjectSize(), 52);
  EXPECT_EQ(f.getPrimitiveFlags(), 256);
}

TEST(FaceStoreTest, RecordsKeepTheirAddressesAndIndexAcrossBlocks) {
  DefaultStorage<SDFace, 20000> store;
  EXPECT_EQ(store.getElement(0), nullptr);
  std::vector<SDFace*> first;
  // One more than a block holds, so index 19999 is the last record of the first block and 20000
  // the first of the second.
  for (int i = 0; i < 20001; i++) first.push_back(store.newElement());
  EXPECT_EQ(store.count(), 20001);
  // The addresses noted while the store was growing must still be the ones it answers. Leaves
  // refer to faces by pointer, so a record that moved would leave them dangling.
  EXPECT_EQ(store.getElement(0), first[0]);
  EXPECT_EQ(store.getElement(19999), first[19999]);
  EXPECT_EQ(store.getElement(20000), first[20000]);
  EXPECT_EQ(store.getElement(20001), nullptr);
  EXPECT_NE(first[20000], first[19999] + 1);  // a second block
  store.clearStore();
  EXPECT_EQ(store.count(), 0);
  store.newElement();
  EXPECT_NE(store.getElement(0), nullptr);
}

TEST(SDTreeTest, LeafThresholdAndSplitSelectionEdgeCases) {
  // treeFaces counts leaf entries, not stored faces. In the last case two faces are each listed by
  // both leaves, which makes 4. Three nodes are a root and its two leaves.
  struct Case {
    std::vector<Tri> tris;
    float leafSizeFactor;
    int nodes, leaves, treeFaces;
  } cases[] = {
      {randomTriangles(1, 1), 2.0f, 1, 1, 1},                                     // one face: leaf at depth 0
      {{{{0, 0, 0, 1, 0, 0, 0, 1, 0}}, {{5, 0, 0, 6, 0, 0, 5, 1, 0}}}, 1.0f, 3, 2, 2},  // two apart: split
      // One place: the midpoint split duplicates both faces (4 < 7/3 x 2) into leaves of 2.
      {{{{0, 0, 0, 1, 0, 0, 0, 1, 0}}, {{0, 0, 0, 1, 0, 0, 0, 1, 0}}}, 1.0f, 3, 2, 4},
  };
  for (const Case& c : cases) {
    Tree tree;
    tree.leafSizeFactor = c.leafSizeFactor;
    store(tree, c.tris);
    RecordingProgress p;
    ASSERT_EQ(tree.build(&p, nullptr, 1), 1);
    EXPECT_EQ(tree.nodeCount(), c.nodes) << c.tris.size();
    EXPECT_EQ(tree.statNumLeaves(), c.leaves);
    EXPECT_EQ(tree.numLeafFaces(), c.treeFaces);
    checkInvariants(tree);
  }
}

TEST(SDTreeTest, GeneratedScenesKeepTheInvariants) {
  struct Case {
    const char* name;
    std::vector<Tri> tris;
    int threads;
  } cases[] = {
      {"random", randomTriangles(3000, 7), 1},
      {"random threaded", randomTriangles(3000, 7), 4},
      {"mesh with bad faces", meshWithBadFaces(40), 1},
      {"mesh with bad faces threaded", meshWithBadFaces(40), 3},
  };
  for (const Case& c : cases) {
    Tree tree;
    store(tree, c.tris);
    TreeJobPool pool(c.threads);
    // The pool is handed over only for more than one thread, so both the serial and the threaded
    // path are covered for each scene.
    ASSERT_EQ(tree.build(nullptr, c.threads > 1 ? &pool : nullptr, c.threads), 1) << c.name;
    EXPECT_EQ(tree.count(), int(c.tris.size()));
    checkInvariants(tree);
    checkLeafCoverage(tree);
    // Leaves stop at split depth maxDepth + 1 at the latest.
    EXPECT_LE(tree.statSumLeafDepth(), (tree.maxDepth + 1) * tree.statNumLeaves()) << c.name;
    // A lone root leaf listing all taken faces would satisfy the checks above, so this makes sure
    // that the build really split.
    EXPECT_GT(tree.statNumLeaves(), 10) << c.name;
  }
}

TEST(SDTreeTest, BuildsAreRepeatableAndThreadCountsAgree) {
  const auto tris = meshWithBadFaces(60);
  Tree tree;
  store(tree, tris);
  ASSERT_EQ(tree.build(nullptr, nullptr, 1), 1);
  const auto first = walk(tree);
  ASSERT_EQ(tree.build(nullptr, nullptr, 1), 1);
  // Building again on the same tree must replace the first result and leave no trace of it.
  EXPECT_EQ(walk(tree), first);

  // Only the runs with 2 and 8 threads are compared with each other. The serial walk above is not
  // held against them.
  std::vector<std::string> stats[2];
  std::vector<uint64_t> walks[2];
  const int threads[2] = {2, 8};
  for (int i = 0; i < 2; i++) {
    TreeJobPool pool(threads[i]);
    RecordingProgress p;
    ASSERT_EQ(tree.build(&p, &pool, threads[i]), 1);
    stats[i] = statistics(p, false);
    walks[i] = walk(tree);
  }
  EXPECT_EQ(stats[0], stats[1]);
  EXPECT_EQ(walks[0], walks[1]);
  // The nine statistics lines less the memory line.
  EXPECT_EQ(stats[0].size(), 8u);
}

TEST(SDTreeTest, MessagesHaveTheirTextsAndLevels) {
  Tree tree;
  store(tree, randomTriangles(1, 3));
  tree.storeFace(nullptr, 1, std::vector<float>(9, 0.0f).data());  // degenerate: stored, not taken
  RecordingProgress one;
  tree.build(&one, nullptr, 1);
  EXPECT_EQ(one.texts(30000), std::vector<std::string>{"Initializing face build data.\n"});
  auto stats = one.texts(20000);
  ASSERT_EQ(stats.size(), 9u);
  stats.pop_back();  // the memory line
  EXPECT_EQ(stats, (std::vector<std::string>{"SDTree statistics:\n", "Total number of faces stored: 2\n",
                                             "Max tree depth: 0\n", "Average tree depth: 0\n",
                                             "Number of tree nodes: 1\n", "Number of tree faces: 1\n",
                                             "Number of tree leafs: 1\n", "Average faces/leaf: 1\n"}));
  EXPECT_EQ(one.texts(20000).back().rfind("Memory usage: ", 0), 0u);

  Tree threaded;
  store(threaded, randomTriangles(1000, 4));
  TreeJobPool pool(2);
  RecordingProgress p;
  threaded.build(&p, &pool, 2);
  // The exact list fixes the order of the steps as well as their texts. The 4000 bytes are 1000
  // faces at 4 bytes each, which prints as 0.0 MB.
  EXPECT_EQ(p.texts(30000),
            (std::vector<std::string>{"Creating and initializing 2 thread(s).\n",
                                      "Allocating memory for build data of 1000 faces (4000 bytes, 0.0 MB).\n",
                                      "Initializing face build data.\n", "Creating 'done' event.\n",
                                      "Starting first thread.\n", "Waiting for thread completion.\n",
                                      "Releasing thread resources.\n"}));
  EXPECT_EQ(p.total.load(), 1000);

  // Only degenerate faces: the root is an empty leaf and the averages are 0.
  Tree flat;
  // All nine coordinates are 1, so the face is a single point with a zero normal.
  flat.storeFace(nullptr, 0, std::vector<float>(9, 1.0f).data());
  RecordingProgress none;
  ASSERT_EQ(flat.build(&none, nullptr, 1), 1);
  // A build that rejects all its faces still succeeds and has a root. An empty store is different:
  // there the build answers 0 and the root stays null.
  ASSERT_NE(flat.root(), nullptr);
  EXPECT_TRUE(flat.root()->isLeaf());
  EXPECT_EQ(flat.root()->faceCount(), 0);
  const auto flatStats = none.texts(20000);
  EXPECT_EQ(flatStats[3], "Average tree depth: 0\n");
  EXPECT_EQ(flatStats[7], "Average faces/leaf: 0\n");
}

TEST(SDTreeTest, FailuresAndAbortsLeaveTheirStates) {
  const auto tris = randomTriangles(12000, 11);
  // Each row injects one fault: an abort at the given CheckForAbort or GetAbort call, refused
  // allocations, or a refused leaf array. A 0 or false leaves that fault out.
  struct Case {
    const char* name;
    int threads;
    int checkAbortAt, getAbortAt;
    int failFrom;
    bool failLeafArray;
    const char* message;  // the last level-30000 message, or null for none beyond the steps
  } cases[] = {
      {"abort while gathering", 1, 1, 0, 0, false, nullptr},
      {"abort while building", 1, 0, 40, 0, false, nullptr},
      {"abort while building threaded", 4, 0, 40, 0, false, nullptr},
      {"first reservation fails", 1, 0, 0, 1, false, "Cannot allocate enough memory for first build thread!\n"},
      {"leaf array fails", 1, 0, 0, 0, true, "Not enough memory to save faces for rendering!\n"},
  };
  for (const Case& c : cases) {
    Tree tree;
    store(tree, tris);
    FailingAllocator allocator;
    // The leaf array's size is known only after a build, so a probe tree over the same triangles
    // supplies it. Serial builds are repeatable, so the byte count identifies the request in the
    // real build.
    if (c.failLeafArray) {
      Tree probe;
      store(probe, tris);
      probe.build(nullptr, nullptr, 1);
      allocator.failSize = sizeof(SDFace*) * size_t(probe.numLeafFaces());
    }
    allocator.failFrom = c.failFrom;
    tree.setAllocator(&allocator);
    RecordingProgress p;
    p.checkAbortAt = c.checkAbortAt;
    p.getAbortAt = c.getAbortAt;
    TreeJobPool pool(c.threads);
    EXPECT_EQ(tree.build(&p, c.threads > 1 ? &pool : nullptr, c.threads), 0) << c.name;
    EXPECT_EQ(tree.root(), nullptr) << c.name;
    EXPECT_EQ(tree.numLeafFaces(), 0);
    // A lower bound of 1e20 belongs to the empty box, so nothing of the failed build's bounds
    // remains.
    EXPECT_EQ(tree.bbox()[0], 1e20f);
    EXPECT_EQ(tree.count(), 12000) << "faces stay stored";
    EXPECT_TRUE(p.texts(20000).empty()) << c.name << ": no statistics";
    if (c.message) {
      EXPECT_EQ(p.texts(30000).back(), c.message) << c.name;
    }
    // The same tree builds again once nothing fails.
    tree.setAllocator(nullptr);
    EXPECT_EQ(tree.build(nullptr, nullptr, 1), 1);
    checkInvariants(tree);
  }
}

TEST(SDTreeTest, ThreadsShortOfMemoryWaitStripIdleWorkersAndGiveUp) {
  // Large, overlapping triangles: the splits duplicate many entries, so the levels must grow.
  std::mt19937 rng(5);
  // Offsets of up to 6 in a space of 20 make the triangles overlap heavily, against 0.7 in
  // randomTriangles.
  std::uniform_real_distribution<float> pos(-10.0f, 10.0f), off(-6.0f, 6.0f);
  std::vector<Tri> tris(4000);
  for (Tri& t : tris) {
    const float c[3] = {pos(rng), pos(rng), pos(rng)};
    for (int k = 0; k < 9; k++) t.v[k] = c[k % 3] + off(rng);
  }
  struct Case {
    int failCount;  // allocations refused once node construction has begun (0: all of them)
    bool builds;
  } cases[] = {{0, false}, {2, true}};
  for (const Case& c : cases) {
    Tree tree;
    store(tree, tris);
    FailingAllocator allocator;
    // Disarmed until dataPrepared, so the preparation gets its memory and the refusals hit node
    // construction. Since calls are not counted before then, failFrom 1 means the first request
    // after arming. The buildFinished hook lets later requests through again.
    allocator.armed = false;
    allocator.failFrom = 1;
    allocator.failCount = c.failCount;
    tree.setAllocator(&allocator);
    RecordingProgress p;
    p.onPrepared = [&] { allocator.armed = true; };
    p.onFinished = [&] { allocator.armed = false; };
    TreeJobPool pool(4);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(tree.build(&p, &pool, 4), c.builds ? 1 : 0);
    const auto elapsed = std::chrono::steady_clock::now() - t0;
    // Turns threads that wait on each other for too long into a failure.
    EXPECT_LT(elapsed, std::chrono::seconds(20));
    // Without a refused request the case would say nothing about recovery.
    EXPECT_GT(allocator.failures.load(), 0);
    if (c.builds) {
      checkInvariants(tree);
    } else {
      // A thread gave up only after waiting for the others.
      EXPECT_GE(elapsed, std::chrono::milliseconds(400));
      EXPECT_EQ(tree.root(), nullptr);
    }
  }
}

TEST(SDTreeTest, LongChainsEndInALeafWithinTheTraversalStack) {
  const std::vector<Tri> chain = rt_test::faceChain<Tri>(120);
  Tree tree;
  // These settings allow a far deeper tree than the traversal stack does, so the depth reached
  // must come from the fixed limit and not from maxDepth.
  tree.leafSizeFactor = 0.0f;
  tree.maxDepth = 1000;
  store(tree, chain);
  RecordingProgress p;
  ASSERT_EQ(tree.build(&p, nullptr, 1), 1);
  EXPECT_EQ(tree.statMaxDepth(), Tree::kMaxLevelsBelowRoot);
  // One more than statMaxDepth, because checkInvariants counts the root as level 1 while the
  // statistics start at depth 0.
  EXPECT_EQ(checkInvariants(tree), Tree::kMaxLevelsBelowRoot + 1);
  // As many entries as faces: with each taken face in some leaf, none is listed twice.
  EXPECT_EQ(tree.numLeafFaces(), 120);
}

TEST(SDTreeTest, GroupMasksOfTheVectorFormEqualTheScalarRule) {
  SDFaceArrays a;
  SDBuildAllocator allocator;
  ASSERT_TRUE(a.grow(64 + 15, allocator));
  std::mt19937 rng(3);
  // Values where two ways of comparing could part: 0.5 and its float neighbours, both zeros, NaN
  // and the infinities. The split below is 0.5 or 0, so bounds often fall exactly on it.
  const float specials[] = {0.5f, std::nextafter(0.5f, 1.0f), std::nextafter(0.5f, 0.0f), -0.0f, 0.0f,
                            std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity()};
  for (int round = 0; round < 200; round++) {
    for (int k = 0; k < 6; k++)
      for (int i = 0; i < 64 + 15; i++) a.bounds[k][i] = rng() % 3 ? specials[rng() % 8] : float(rng() % 100) / 99.0f;
    // Starts from 0 to 47 include odd positions, so groups that begin off a vector boundary are
    // covered too.
    const int axis = int(rng() % 3), start = int(rng() % 48);
    const float split = rng() % 2 ? 0.5f : 0.0f;
    unsigned l1, r1, l2, r2;
    groupMasksScalar(a, start, axis, split, l1, r1);
    groupMasks(a, start, axis, split, l2, r2);
    ASSERT_EQ(l1, l2);
    ASSERT_EQ(r1, r2);
  }
  // The arrays go back to the allocator that supplied them in grow.
  a.release(allocator);
}

TEST(SDTreeTest, ClippedPartsBoundTheTriangleOnEachSide) {
  SDFace f;
  const float v[9] = {0, 0, 0, 4, 0, 0, 0, 2, 0};
  std::copy(v, v + 9, f.v);
  float l[6], r[6];
  // The cut at x = 1 meets the sloping edge at y = 2 - 1/2 = 1.5. The left part therefore keeps
  // the full height of 2, while the right part reaches only 1.5. Bounds are three minima followed
  // by three maxima.
  clipTriangle(f, 0, 1.0f, l, r);
  EXPECT_EQ(std::vector<float>(l, l + 6), (std::vector<float>{0, 0, 0, 1, 2, 0}));
  EXPECT_EQ(std::vector<float>(r, r + 6), (std::vector<float>{1, 0, 0, 4, 1.5f, 0}));
  clipTriangle(f, 1, 0.0f, l, r);  // an edge lies in the plane: both parts hold it
  // The lower part is just the edge from (0, 0) to (4, 0): its height is 0 but it keeps its full
  // length in x.
  EXPECT_EQ(l[4], 0.0f);
  EXPECT_EQ(r[4], 2.0f);
  EXPECT_EQ(l[3], 4.0f);
}

TEST(SDTreeTest, HousekeepingAndMemoryFigures) {
  Tree tree;
  EXPECT_EQ(tree.getMemUsage(), 0u);
  // Flattening without a build succeeds and produces no entries.
  EXPECT_TRUE(tree.flattenLeafFaces());
  EXPECT_EQ(tree.numLeafFaces(), 0);
  store(tree, randomTriangles(500, 9));
  ASSERT_EQ(tree.build(nullptr, nullptr, 2), 1);
  // Faces 52 bytes each in a block of 20000, nodes 8, leaf references 4, the scratch records 80.
  const uint64_t expected = 52ull * 20000 + 20 + 8ull * 20000 + 20 + 4ull * uint64_t(tree.numLeafFaces()) +
                            2 * (80 + 36 + 36);
  // Faces and nodes are charged by whole blocks, however few are used: the 500 faces count as
  // 20000 x 52 = 1040000 bytes plus 20. Leaf references are charged singly.
  EXPECT_EQ(tree.getMemUsage(), expected);
  // freeBuild drops the nodes and empties the box but keeps the faces, whereas clear removes the
  // faces as well. After clear there is nothing to build.
  tree.freeBuild();
  EXPECT_EQ(tree.root(), nullptr);
  EXPECT_EQ(tree.bbox()[3], -1e20f);
  EXPECT_EQ(tree.count(), 500);
  tree.clear();
  EXPECT_EQ(tree.count(), 0);
  EXPECT_EQ(tree.build(nullptr, nullptr, 2), 0);
  EXPECT_EQ(tree.root(), nullptr);
}

}  // namespace
}  // namespace NUtils

namespace NUtils {
namespace {

TEST(SDPacketHelpersTest, GatherPairReadsTheTableEntriesOfAGroup) {
  std::vector<float> groups(3 * 64);
  // Each value is its own index plus 0.5, so a wrong group or element shows in the result: 191.5
  // can only be group 2, element 63.
  for (size_t i = 0; i < groups.size(); i++) groups[i] = float(i) + 0.5f;
  const uint8_t table[16] = {0, 0, 0, 0, 0, 7, 63, 2, 9, 10, 11, 12, 0, 0, 0, 0};
  const SDPacketOrder order{1, table};
  double out[2];
  gatherPair(order, out, groups.data(), 2, 1);  // bytes at 1 + 5 and 1 + 6
  EXPECT_EQ(out[0], 128.0 + 63.5);
  EXPECT_EQ(out[1], 128.0 + 2.5);
  // A prefetch has no result to compare. The call just runs the helper on table bytes 9 to 12,
  // which are 10, 11, 12 and 0 and so stay within group 0.
  prefetchChildren(order, groups.data());
}

}  // namespace
}  // namespace NUtils
