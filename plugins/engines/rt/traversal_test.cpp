/*
 * Checks the packet traversal against hand-worked cases, against a brute-force search over the
 * triangles, and against its own results when the same rays are grouped differently. buildTree
 * stores the triangles under their list index, so the face ids that trace reads back from the
 * lanes can be compared directly with the indices bruteForce returns. Both answer with a Found,
 * whose face stays -1 on a miss. Scenes and rays come from seeded generators or fixed lists, and
 * the last test sends lanes to the leaves of a tree as deep as the build allows.
 */
#include "plugins/engines/rt/traversal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "plugins/engines/rt/rt_test_util.h"

namespace NUtils {
namespace {

struct Tri {
  // Three corners as x, y, z in turn: v[0..2], v[3..5], v[6..8]. The weights b0, b1 and b2 of a
  // hit belong to them in this order.
  float v[9];
};

struct TestRay {
  Vector o, d;
  double tmin = 0.0, tmax = 1e18;
  // Matches no list index used here, so by default no face is passed over.
  uint32_t skip = 0xFFFFFFFFu;
};

// What a lane found.
struct Found {
  int face = -1;
  double t = 0.0;
  float b0 = 0, b1 = 0, b2 = 0;
  // Compares bytes, so 0.0 and -0.0 count as different. The grouping test relies on this to demand
  // identical results, not merely close ones.
  bool operator==(const Found& o) const {
    return face == o.face && std::memcmp(&t, &o.t, sizeof t) == 0 && std::memcmp(&b0, &o.b0, 4) == 0 &&
           std::memcmp(&b1, &o.b1, 4) == 0 && std::memcmp(&b2, &o.b2, 4) == 0;
  }
};

// rootLeaf: nodes larger than the scene are not split, so the root holds every face.
std::unique_ptr<SDTree32> buildTree(const std::vector<Tri>& tris, bool rootLeaf = false) {
  auto tree = std::make_unique<SDTree32>();
  if (rootLeaf) tree->minNodeSize = 1e6f;
  // The list index becomes the face id; bruteForce and TestRay::skip count on the same numbering.
  for (size_t i = 0; i < tris.size(); i++) tree->storeFace(nullptr, int(i), tris[i].v);
  // An empty scene is left unbuilt, and that unbuilt tree is what the empty-tree case traces.
  if (!tris.empty()) {
    EXPECT_EQ(tree->build(nullptr, nullptr, 1), 1);
  }
  return tree;
}

// Puts the rays into one packet through the pipeline's lane copy, traces it and reads the lanes.
std::vector<Found> trace(const SDTree32& tree, const TestRay* rays, int n, bool sharedOrigin = false) {
  RayPacketPool pool;
  // Declared after the pool and so destroyed before it, while the pool it was given still exists.
  RayPacketRef ref(pool.get(), &pool);
  RayPacket& p = *ref.get();
  for (int i = 0; i < n; i++) {
    RTRay& r = p.appendLanes(1);
    r.origin = TracePoint(rays[i].o);
    r.dir = rays[i].d;
    r.tmin = rays[i].tmin;
    r.tmax = rays[i].tmax;
    r.skipFaceId = rays[i].skip;
    copyToLane(r, p, i);
    p.hits.hitPrim[i] = nullptr;
    p.hits.hitFaceId[i] = -1;
  }
  // sharedOrigin promises that all rays of the packet have the same o; pass true only for rays
  // that keep the promise.
  p.distinctOrigins = sharedOrigin ? 0 : 1;
  traceStaticTreePacket(tree, p, p.hits);
  std::vector<Found> out(static_cast<size_t>(n));
  bool any = false;
  for (int i = 0; i < n; i++) {
    if (!p.hits.hit[i]) {
      EXPECT_EQ(p.hits.hitDistance[i], rays[i].tmax) << "a lane without a hit keeps its distance";
      continue;
    }
    any = true;
    EXPECT_EQ(static_cast<Bunch::SDFace*>(p.hits.hitPrim[i])->faceId(), p.hits.hitFaceId[i]);
    out[size_t(i)] = {p.hits.hitFaceId[i], p.hits.hitDistance[i], p.hits.bary0[i], p.hits.bary1[i], p.hits.bary2[i]};
  }
  // noHit speaks for the whole packet: a single lane with a hit makes it 0.
  EXPECT_EQ(p.hits.noHit, any ? 0 : 1);
  return out;
}

// The nearest face along a ray over every triangle, in double precision.
Found bruteForce(const std::vector<Tri>& tris, const TestRay& r) {
  Found best;
  double bestT = r.tmax;
  for (size_t i = 0; i < tris.size(); i++) {
    if (uint32_t(i) == r.skip) continue;
    const float* v = tris[i].v;
    // Each coordinate is widened before the subtraction, so the edges are not rounded to float
    // first.
    const double e1[3] = {double(v[3]) - v[0], double(v[4]) - v[1], double(v[5]) - v[2]};
    const double e2[3] = {double(v[6]) - v[0], double(v[7]) - v[1], double(v[8]) - v[2]};
    const double d[3] = {r.d.x, r.d.y, r.d.z};
    // Solves for the hit with cross products. For corners (0,0,5), (1,0,5), (0,1,5), origin (0.2,
    // 0.3, 0) and direction (0, 0, 2): pv = (-2, 0, 0), det = -2, u = -0.4 / -2 = 0.2, q = (0, -5,
    // -0.3), w = -0.6 / -2 = 0.3 and t = -5 / -2 = 2.5.
    const double pv[3] = {d[1] * e2[2] - d[2] * e2[1], d[2] * e2[0] - d[0] * e2[2], d[0] * e2[1] - d[1] * e2[0]};
    const double det = e1[0] * pv[0] + e1[1] * pv[1] + e1[2] * pv[2];
    // det vanishes when the ray runs parallel to the triangle's plane; such a face is passed
    // before anything is divided by det.
    if (std::fabs(det) < 1e-300) continue;
    const double s[3] = {double(r.o.x) - v[0], double(r.o.y) - v[1], double(r.o.z) - v[2]};
    const double u = (s[0] * pv[0] + s[1] * pv[1] + s[2] * pv[2]) / det;
    // The bounds are inclusive, so a ray through an edge or corner hits.
    if (u < 0.0 || u > 1.0) continue;
    const double q[3] = {s[1] * e1[2] - s[2] * e1[1], s[2] * e1[0] - s[0] * e1[2], s[0] * e1[1] - s[1] * e1[0]};
    const double w = (d[0] * q[0] + d[1] * q[1] + d[2] * q[2]) / det;
    if (w < 0.0 || u + w > 1.0) continue;
    const double t = (e2[0] * q[0] + e2[1] * q[1] + e2[2] * q[2]) / det;
    // Strict at both ends: a hit exactly at tmin or tmax does not count, and of two faces at one
    // distance the earlier in the list stays.
    if (t > r.tmin && t < bestT) {
      bestT = t;
      best = {int(i), t, float(1.0 - u - w), float(u), float(w)};
    }
  }
  return best;
}

// Centres lie within 10 of the origin on each axis and corners within 0.8 of their centre, so the
// scene reaches at most 10.8 along an axis.
std::vector<Tri> randomTriangles(int n, unsigned seed) {
  std::mt19937 g(seed);
  std::uniform_real_distribution<float> pos(-10.0f, 10.0f), size(-0.8f, 0.8f);
  std::vector<Tri> tris(static_cast<size_t>(n));
  for (Tri& t : tris) {
    const float c[3] = {pos(g), pos(g), pos(g)};
    for (int k = 0; k < 9; k++) t.v[k] = c[k % 3] + size(g);
  }
  return tris;
}

// Camera-like rays from one point, bounce-like rays from anywhere in any direction (with zero
// and -0.0 components), and rays with intervals and skipped faces.
std::vector<TestRay> generatedRays(int n, unsigned seed, bool fromOnePoint) {
  std::mt19937 g(seed);
  std::uniform_real_distribution<float> pos(-12.0f, 12.0f), dir(-1.0f, 1.0f), len(0.5f, 3.0f);
  std::vector<TestRay> rays(static_cast<size_t>(n));
  const Vector eye(0.5f, -14.0f, 1.0f);
  for (int i = 0; i < n; i++) {
    TestRay& r = rays[size_t(i)];
    if (fromOnePoint) {
      // Lies outside the random scene, whose y stays above -10.8, and looks into it along +y with
      // slopes up to 12 * 0.05 = 0.6.
      r.o = eye;
      const float x = pos(g), z = pos(g);
      r.d = Vector(x * 0.05f, 1.0f, z * 0.05f);
    } else {
      // Drawn into locals first because the order in which call arguments are evaluated is
      // unspecified; otherwise one seed could give different rays on different compilers.
      const float ox = pos(g), oy = pos(g), oz = pos(g);
      const float dx = dir(g), dy = dir(g), dz = dir(g), l = len(g);
      r.o = Vector(ox, oy, oz);
      r.d = Vector(dx * l, dy * l, dz * l);
      // Both signs of zero are wanted, since their inverses are infinities of opposite sign. Ray 0
      // gets both zero components.
      if (i % 7 == 0) r.d.x = 0.0f;
      if (i % 11 == 0) r.d.y = -0.0f;
    }
    if (i % 5 == 0) r.tmin = 2.0;
    if (i % 9 == 0) r.tmax = 6.0;
    if (i % 13 == 0) r.skip = uint32_t(i % 40);
  }
  return rays;
}

// The expected values can be worked by hand: the direction has length 2, so the plane 5 units away
// is met at t = 2.5. The "beside" ray misses because 0.8 + 0.8 exceeds 1.
TEST(StaticTreePacket, WorkedExampleAndEdgeCases) {
  const Tri unit = {{0, 0, 5, 1, 0, 5, 0, 1, 5}};
  const Tri unitCopy = unit;
  const Tri farther = {{0, 0, 6, 1, 0, 6, 0, 1, 6}};
  const Vector up(0.0f, 0.0f, 2.0f);
  struct Case {
    const char* what;
    std::vector<Tri> tris;
    TestRay ray;
    Found expect;
  } cases[] = {
      {"not unit length", {unit}, {Vector(0.2f, 0.3f, 0.0f), up}, {0, 2.5, 0.5f, 0.2f, 0.3f}},
      {"two at one distance: the first listed", {unit, unitCopy}, {Vector(0.2f, 0.3f, 0.0f), up}, {0, 2.5, 0.5f, 0.2f, 0.3f}},
      {"the skipped face is passed", {unit, farther}, {Vector(0.2f, 0.3f, 0.0f), up, 0.0, 1e18, 0}, {1, 3.0, 0.5f, 0.2f, 0.3f}},
      {"on an edge (v = 0)", {unit}, {Vector(0.5f, 0.0f, 0.0f), up}, {0, 2.5, 0.5f, 0.5f, 0.0f}},
      {"on the long edge", {unit}, {Vector(0.5f, 0.5f, 0.0f), up}, {0, 2.5, 0.0f, 0.5f, 0.5f}},
      {"in the plane", {unit}, {Vector(-1.0f, 0.25f, 5.0f), Vector(1.0f, 0.0f, 0.0f)}, {}},
      {"beside", {unit}, {Vector(0.8f, 0.8f, 0.0f), up}, {}},
      {"before the interval", {unit}, {Vector(0.2f, 0.3f, 0.0f), up, 3.0}, {}},
      {"beyond the interval", {unit}, {Vector(0.2f, 0.3f, 0.0f), up, 0.0, 2.0}, {}},
      {"missing the root box", {unit}, {Vector(5.0f, 5.0f, 0.0f), up}, {}},
      {"an empty tree", {}, {Vector(0.2f, 0.3f, 0.0f), up}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto tree = buildTree(c.tris);
    const std::vector<Found> got = trace(*tree, &c.ray, 1);
    EXPECT_EQ(got[0].face, c.expect.face);
    // Exact, as 2.5 and 3.0 have exact binary forms; the weights get a few units of rounding. On a
    // miss, trace leaves the default Found, which equals the empty expectation.
    EXPECT_EQ(got[0].t, c.expect.t);
    EXPECT_FLOAT_EQ(got[0].b0, c.expect.b0);
    EXPECT_FLOAT_EQ(got[0].b1, c.expect.b1);
    EXPECT_FLOAT_EQ(got[0].b2, c.expect.b2);
  }
}

TEST(StaticTreePacket, NearestHitsAgreeWithBruteForce) {
  const std::vector<Tri> tris = randomTriangles(3000, 5);
  struct Case {
    const char* what;
    bool rootLeaf;
    bool onePoint;
  } cases[] = {{"camera rays", false, true}, {"bounce rays", false, false}, {"root leaf", true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto tree = buildTree(tris, c.rootLeaf);
    ASSERT_NE(tree->root(), nullptr);
    // Makes sure each case really tests the tree shape it names.
    EXPECT_EQ(tree->root()->isLeaf(), c.rootLeaf);
    const std::vector<TestRay> rays = generatedRays(640, 17, c.onePoint);
    int hits = 0;
    // Each step reads a full packet, so the number of rays must stay a multiple of kPacketLanes.
    for (size_t start = 0; start < rays.size(); start += kPacketLanes) {
      const std::vector<Found> got = trace(*tree, &rays[start], kPacketLanes);
      for (int i = 0; i < kPacketLanes; i++) {
        const Found want = bruteForce(tris, rays[start + size_t(i)]);
        ASSERT_EQ(got[size_t(i)].face, want.face) << "ray " << start + size_t(i);
        if (want.face < 0) continue;
        hits++;
        // The plane comes from single-precision edges: distances agree to float precision.
        EXPECT_NEAR(got[size_t(i)].t, want.t, 1e-6 * want.t);
        EXPECT_NEAR(got[size_t(i)].b1, want.b1, 1e-4f);
        EXPECT_NEAR(got[size_t(i)].b2, want.b2, 1e-4f);
      }
    }
    // Agreement on misses alone would prove little, so a minimum number of real hits is required.
    EXPECT_GT(hits, 40);
  }
}

// A ray's result must not depend on which rays share its packet, down to the last bit.
TEST(StaticTreePacket, LaneGroupingDoesNotChangeTheHits) {
  const std::vector<Tri> tris = randomTriangles(2000, 9);
  auto tree = buildTree(tris);
  for (bool onePoint : {true, false}) {
    SCOPED_TRACE(onePoint ? "one origin" : "many origins");
    const std::vector<TestRay> rays = generatedRays(kPacketLanes, 23, onePoint);
    const std::vector<Found> whole = trace(*tree, rays.data(), kPacketLanes, onePoint);
    // Packets of 1, 2, 3, 5 and 7 lanes: every mix of the four-lane, pair and single kernels.
    for (int size : {1, 2, 3, 5, 7}) {
      for (int start = 0; start < kPacketLanes; start += size) {
        // The last packet is shorter when size does not divide kPacketLanes.
        const int n = std::min(size, kPacketLanes - start);
        const std::vector<Found> part = trace(*tree, &rays[size_t(start)], n, onePoint);
        for (int i = 0; i < n; i++)
          EXPECT_TRUE(part[size_t(i)] == whole[size_t(start + i)]) << "size " << size << " ray " << start + i;
      }
    }
    if (onePoint) {
      // The same rays without the shared-origin promise: the promise may not alter a result.
      const std::vector<Found> distinct = trace(*tree, rays.data(), kPacketLanes, false);
      for (int i = 0; i < kPacketLanes; i++) EXPECT_TRUE(distinct[size_t(i)] == whole[size_t(i)]) << i;
    }
  }
}

TEST(StaticTreePacket, LanesReachTheLeavesOfATreeAtTheDepthBound) {
  // The build makes the node at the depth bound a leaf.
  const std::vector<Tri> chain = rt_test::faceChain<Tri>(120);
  SDTree32 tree;
  tree.leafSizeFactor = 0.0f;
  // Far above the bound, so it is kMaxLevelsBelowRoot and not this setting that ends the
  // splitting.
  tree.maxDepth = 1000;
  for (size_t i = 0; i < chain.size(); i++) tree.storeFace(nullptr, int(i), chain[i].v);
  ASSERT_EQ(tree.build(nullptr, nullptr, 1), 1);
  ASSERT_EQ(tree.statMaxDepth(), SDTree32::kMaxLevelsBelowRoot);
  // A lane between each face and the next larger one, looking down the chain, from face 40 on
  // (nearer ones lie beyond the reach of the clamped inverse of the zero direction components);
  // the last lane looks up from below the smallest face.
  std::vector<TestRay> rays;
  std::vector<int> faces;
  for (int i = 40; i < 120; i++) {
    TestRay r;
    r.o = Vector(1.5f * chain[size_t(i)].v[0], 0.25f, 0.25f);
    r.d = Vector(-1.0f, 0.0f, 0.0f);
    rays.push_back(r);
    faces.push_back(i);
  }
  TestRay up;
  // Half the smallest face's x puts the start below the whole chain, so face 119 is the first one
  // met on the way up.
  up.o = Vector(0.5f * chain[119].v[0], 0.25f, 0.25f);
  up.d = Vector(1.0f, 0.0f, 0.0f);
  rays.push_back(up);
  faces.push_back(119);
  for (size_t start = 0; start < rays.size(); start += kPacketLanes) {
    // 80 lanes look down and one looks up, 81 in all, so the last packet may be partly filled.
    const int n = int(std::min<size_t>(kPacketLanes, rays.size() - start));
    const std::vector<Found> got = trace(tree, &rays[start], n);
    for (int i = 0; i < n; i++) {
      const size_t k = start + size_t(i);
      const Found want = bruteForce(chain, rays[k]);
      ASSERT_EQ(got[size_t(i)].face, faces[k]) << "lane " << k;
      // Confirms the expected face itself by the independent search, not just the traversal's
      // answer.
      ASSERT_EQ(want.face, faces[k]) << "lane " << k;
      EXPECT_NEAR(got[size_t(i)].t, want.t, 1e-6 * want.t) << "lane " << k;
    }
  }
}

}  // namespace
}  // namespace NUtils
