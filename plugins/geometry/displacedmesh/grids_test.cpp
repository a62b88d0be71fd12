// Displacement grids: layout, creation order and ids of the micro-triangles, the keep mask, the
// ray tests (single rays, bunches, moving), and the hit's position in the face.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "plugins/geometry/displacedmesh/grids.h"
#include "tests/plugins/ray_server_testing.h"

namespace {

using namespace NUtils;
using plugin_testing::RecordingRegistry;

// The grid of n segments over the triangle (0,0,0), (1,0,0), (0,1,0) lifted to z = height.
std::vector<Vector> flatGrid(int n, float height) {
  // Sized by gridVertexCount, (n + 1)(n + 2)/2, so n = 4 makes 15 vertices.
  std::vector<Vector> v(size_t(gridVertexCount(n)), Vector(0.0f, 0.0f, 0.0f));
  // Column c runs along x and row r along y, so the point (x, y) of the face has barycentrics w1 =
  // x and w2 = y. The tests below rely on that when they check hit positions.
  for (int r = 0; r <= n; ++r)
    for (int c = 0; c <= n - r; ++c) v[size_t(gridVertexIndex(n, r, c))] = Vector(float(c) / n, float(r) / n, height);
  return v;
}

// The ray starts at z = 5 and goes down at unit speed, so a hit on a surface at height h has
// distance 5 - h.
RayQuery downRay(float x, float y, float time = 0.0f) {
  RayQuery r;
  r.origin[0] = x;
  r.origin[1] = y;
  r.origin[2] = 5.0;
  r.setDirection(0.0f, 0.0f, -1.0f);
  r.segStart = 0.0;
  r.segEnd = 1e18;
  r.time = time;
  return r;
}

// Tests every micro-triangle of the grid; the hit micro-triangle or null.
template <class T>
RayTreePrimitive* traceChildren(T* head, RayQuery& ray) {
  // The ray's hit record carries over from one micro-triangle to the next, so each trace needs a
  // fresh RayQuery.
  for (T* t = head; t; t = t->next) t->intersect(ray);
  return ray.hit.primitive;
}

// The numbers follow the layout formulas. For n = 2 the uprights are 0, 1 and 2 and the one
// inverted is 4 + 0 + 1 = 5; it is made just before the upright of its own (r, c), hence 0, 5, 1,
// 2.
TEST(DisplacementGrids, MicroTrianglesAreMadeInLayoutOrderWithReservedIds) {
  const struct {
    int n;
    std::vector<int> numbers;  // in creation order
  } cases[] = {{1, {0}}, {2, {0, 5, 1, 2}}, {3, {0, 10, 1, 11, 2, 3, 13, 4, 6}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    std::vector<Vector> v = flatGrid(c.n, 0.0f);
    StaticGrid g;
    g.vertices = v.data();
    g.n = c.n;
    RecordingRegistry<StaticBox> tree;
    EXPECT_EQ(g.expand(&tree, 0), 16 * int(c.numbers.size()));
    // The reservation is 2n² although only n² micro-triangles exist, because the numbering has
    // gaps: n = 3 reaches number 13 with nine triangles, inside the 18 ids reserved.
    EXPECT_EQ(tree.reserves, (std::vector<int>{2 * c.n * c.n}));
    // The list (and the insertion) runs from the last made.
    ASSERT_EQ(tree.inserts.size(), c.numbers.size());
    for (size_t i = 0; i < c.numbers.size(); ++i) {
      // Creation index i is read from the back of the insertion record, as the list grows at its
      // head.
      const auto& ins = tree.inserts[c.numbers.size() - 1 - i];
      // An id is the reserved base, 500 with this registry, plus the layout number.
      EXPECT_EQ(ins.id, 500 + c.numbers[i]);
      EXPECT_EQ(ins.owner, &g);
    }
    std::vector<int> ids;
    for (const auto& ins : tree.inserts) ids.push_back(ins.id);
    EXPECT_EQ(g.collapse(&tree, 0), 16 * int(c.numbers.size()));
    // Collapsing takes the children out with a single removal that names the grid as owner, not
    // one per micro-triangle.
    EXPECT_EQ(tree.removed, (std::vector<RayTreeBoxPrimitive<StaticBox>*>{&g}));
    tree.inserts.clear();
    // Only the insertions are cleared, so the reservation count of 1 below shows that the second
    // expansion reuses idBase and gives the same ids in the same order.
    g.expand(&tree, 0);
    std::vector<int> again;
    for (const auto& ins : tree.inserts) again.push_back(ins.id);
    EXPECT_EQ(again, ids);
    EXPECT_EQ(tree.reserves.size(), 1u);
  }
}

// One kept corner is enough to keep a micro-triangle. Vertex 0 is a corner of number 0 alone: 1, 2
// and 5 use only the other five vertices.
TEST(DisplacementGrids, AKeepMaskKeepsTheMicroTrianglesTouchingAKeptVertex) {
  std::vector<Vector> v = flatGrid(2, 0.0f);
  const uint8_t mask[1] = {1};  // vertex (0, 0) only
  StaticGrid g;
  g.vertices = v.data();
  g.n = 2;
  g.keepMask = mask;
  RecordingRegistry<StaticBox> tree;
  g.expand(&tree, 0);
  ASSERT_EQ(tree.inserts.size(), 1u);
  EXPECT_EQ(tree.inserts[0].id, 500);
}

TEST(DisplacementGrids, RaysHitInsideTheirIntervalAndNotTheirOwnTriangle) {
  std::vector<Vector> v = flatGrid(4, 1.0f);
  StaticGrid g;
  g.vertices = v.data();
  g.n = 4;
  RecordingRegistry<StaticBox> tree;
  g.expand(&tree, 0);
  RayQuery ray = downRay(0.3f, 0.2f);
  RayTreePrimitive* hit = traceChildren(g.children.head, ray);
  ASSERT_NE(hit, nullptr);
  // From z = 5 down to the grid at z = 1.
  EXPECT_NEAR(ray.hit.distance, 4.0, 1e-9);
  EXPECT_EQ(ray.hit.hitId, hit->id);
  // The hit's point in the face (the unit frame): its barycentrics.
  const Vector f = g.hitFaceCoords(hit, ray.hit.weights);
  // With the default frame the face coordinates are (w0, w1, w2), so y is the ray's x, z is its y,
  // and x is 1 - 0.3 - 0.2 = 0.5.
  EXPECT_NEAR(f.y, 0.3f, 1e-6f);
  EXPECT_NEAR(f.z, 0.2f, 1e-6f);
  EXPECT_NEAR(f.x, 0.5f, 1e-6f);
  // Not from the triangle the ray starts on; not at the ends of its segment.
  RayQuery skip = downRay(0.3f, 0.2f);
  skip.skipId = hit->id;
  EXPECT_EQ(traceChildren(g.children.head, skip), nullptr);
  // The value only selects the case: 4.0 gives the segment 4 to 10 and 3.5 gives 0 to 4. The hit
  // at distance 4 sits exactly on one end each time, so both ends are exclusive.
  for (double end : {4.0, 3.5}) {
    RayQuery cut = downRay(0.3f, 0.2f);
    cut.segStart = end == 4.0 ? 4.0 : 0.0;
    cut.segEnd = end == 4.0 ? 10.0 : 4.0;
    EXPECT_EQ(traceChildren(g.children.head, cut), nullptr) << end;
  }
  // Outside the grid's triangle.
  RayQuery miss = downRay(0.7f, 0.6f);
  // Here x + y = 1.3, past the hypotenuse at 1.
  EXPECT_EQ(traceChildren(g.children.head, miss), nullptr);
}

TEST(DisplacementGrids, BunchHitsEqualSingleRayHits) {
  std::vector<Vector> v = flatGrid(4, 0.5f);
  // Heights cycle through 0.5, 0.6 and 0.7, which tilts the micro-triangles and makes distances
  // differ between lanes.
  for (size_t i = 0; i < v.size(); ++i) v[i].z += 0.1f * float(i % 3);
  StaticGrid g;
  g.vertices = v.data();
  g.n = 4;
  RecordingRegistry<StaticBox> tree;
  g.expand(&tree, 0);
  RayBunch rays;
  HitBunch hits;
  double a[kBunchLanes], b[kBunchLanes];
  uint8_t lanes[kBunchLanes];
  for (int k = 0; k < kBunchLanes; ++k) {
    // The origins form rows of eight, 0.1125 apart. The slanted direction shifts y by about -0.09
    // on the way down, so the first row misses the grid, and both hits and misses are compared.
    rays.originX[k] = 0.013f + 0.9f * float(k % 8) / 8.0f;
    rays.originY[k] = 0.007f + 0.9f * float(k / 8) / 8.0f;
    rays.originZ[k] = 5.0f;
    rays.directionX[k] = 0.01f;
    rays.directionY[k] = -0.02f;
    rays.directionZ[k] = -1.0f;
    rays.skipId[k] = -1;
    hits.hit[k] = 0;
    // The record starts empty and far away, because the same one is handed to every micro-triangle
    // in turn and has to gather the nearest hit of each lane.
    hits.distance[k] = 1e18;
    hits.primitive[k] = nullptr;
    a[k] = 0.0;
    b[k] = 1e18;
    lanes[k] = uint8_t(k);
  }
  for (StaticGridTriangle* t = g.children.head; t; t = t->next) t->intersectBunch(rays, hits, a, b, lanes, kBunchLanes);
  int hitCount = 0;
  for (int k = 0; k < kBunchLanes; ++k) {
    RayQuery ray;
    ray.origin[0] = rays.originX[k];
    ray.origin[1] = rays.originY[k];
    ray.origin[2] = rays.originZ[k];
    ray.setDirection(rays.directionX[k], rays.directionY[k], rays.directionZ[k]);
    ray.segStart = 0.0;
    ray.segEnd = 1e18;
    RayTreePrimitive* p = traceChildren(g.children.head, ray);
    // Hit or miss must agree before anything else is compared, since the other fields mean nothing
    // for a lane that missed.
    ASSERT_EQ(hits.hit[k] != 0, p != nullptr) << k;
    if (!p) continue;
    ++hitCount;
    EXPECT_EQ(hits.primitive[k], p);
    // Compared exactly, not within a tolerance: the bunch test must give the same bits as the
    // single-ray test.
    EXPECT_EQ(hits.distance[k], ray.hit.distance);
    EXPECT_EQ(hits.weight1[k], ray.hit.weights[1]);
  }
  // Keeps the test from passing when nearly all lanes miss.
  EXPECT_GT(hitCount, 20);
}

TEST(DisplacementGrids, MovingMicroTrianglesFollowTheirVerticesOverTheirInterval) {
  std::vector<Vector> base = flatGrid(2, 0.0f);
  // Motion counts from time 0, not from t0: at time 1 a grid with t0 = 0.5 has moved by the full
  // (1, 0, 2).
  std::vector<Vector> velocity(base.size(), Vector(1.0f, 0.0f, 2.0f));
  const struct {
    float t0, t1, time;
    bool hit;
  } cases[] = {
      {0.0f, 0.5f, 0.25f, true}, {0.0f, 0.5f, 0.5f, false},  // half open
      {0.5f, 1.0f, 1.0f, true},                              // the shutter's close is taken
      {0.5f, 1.0f, 0.4f, false}, {0.0f, 1.0f, 0.0f, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.time);
    MovingGrid g;
    g.baseVertices = base.data();
    g.velocities = velocity.data();
    g.n = 2;
    g.t0 = c.t0;
    g.t1 = c.t1;
    RecordingRegistry<MovingBox> tree;
    g.expand(&tree, 0);
    EXPECT_EQ(tree.reserves, (std::vector<int>{8}));
    // At time T the grid is moved by (T, 0, 2T).
    RayQuery ray = downRay(0.2f + c.time, 0.1f, c.time);
    RayTreePrimitive* hit = traceChildren(g.children.head, ray);
    EXPECT_EQ(hit != nullptr, c.hit);
    if (hit) {
      // For example 4.5 at time 0.25 and 3 at time 1.
      EXPECT_NEAR(ray.hit.distance, 5.0 - 2.0 * c.time, 1e-6);
    }
    MovingBox box;
    g.children.head->getBBox(box);
    EXPECT_EQ(box.tmin, c.t0);
    // All vertices share one velocity, so the velocity part of the box has no extent and its lower
    // z is exactly 2.
    EXPECT_EQ(box.velocity.pmin[2], 2.0f);
  }
}

}  // namespace
