// Displaced triangles of the 3D path driven by a test displacement function: the subdivision
// into grid pieces and nested triangles, their ids, their boxes, rays through the core's ray
// server at the displaced height, shared edges without gaps, the water level, aborts and motion.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "core/shading/core_rayserver.h"
#include "plugins/geometry/displacedmesh/displaced_triangles.h"
#include "tests/plugins/ray_server_testing.h"

namespace {

using namespace NUtils;
using plugin_testing::RecordingRegistry;
using plugin_testing::traceFirst;

// A displacement along the normal of the world point of a face position: constant, a ramp in x,
// a checker of unit squares, or a smooth wave. Edges are rated by world length.
class TestDisplacement : public StaticDisplacementFunc, public MovingDisplacementFunc {
 public:
  enum Kind { constant, ramp, checker, wave };

  // Faces of three corners each (world positions; the moving form adds a velocity).
  std::vector<std::array<Vector, 3>> faces;
  Kind kind = constant;
  float value = 0.0f;
  float edgeLength = 1.0f;
  float maxSubdivs = 1e9f;
  float water = -1e30f;
  bool abort = false;
  int abortAfter = -1;  // answer abort from this many polls on
  int polls = 0;
  int evaluations = 0;
  Vector velocity{0.0f, 0.0f, 0.0f};

  float at(const Vector& p) const {
    switch (kind) {
      case constant: return value;
      case ramp: return value * p.x;
      case checker: return ((int(std::floor(p.x)) + int(std::floor(p.y))) & 1) ? value : 0.0f;
      case wave: return value * std::sin(3.0f * p.x) * std::cos(2.0f * p.y);
    }
    return 0.0f;
  }
  Vector point(int face, float u, float v) const {
    const auto& f = faces[size_t(face)];
    return f[0] * (1.0f - u - v) + f[1] * u + f[2] * v;
  }

  Vector& getDisplacement(Vector& out, int, int face, float u, float v, int) override {
    ++evaluations;
    return out = Vector(0.0f, 0.0f, at(point(face, u, v)));
  }
  Vector& getNormal(Vector& out, int, int, float, float) override { return out = Vector(0.0f, 0.0f, 1.0f); }
  float getWaterLevel(int) override { return water; }
  float getEdgeSubdivs(const Vector& p0, const Vector& p1) override {
    return std::clamp(length(p1 - p0) / edgeLength, 1.0f, maxSubdivs);
  }
  int getAbort() override { return abort || (abortAfter >= 0 && polls++ >= abortAfter) ? 1 : 0; }
  void reservedNotifyA(const char*) override { ++notices; }
  void reservedNotifyB() override {}
  int reservedQueryA() override { return 1; }
  // A range that holds every value of the kinds over the test faces (x below 4 for the ramp).
  float bound() const { return kind == constant ? std::fabs(value) : 4.0f * std::fabs(value); }
  Vector& getMinDisplacement(Vector& out) override {
    return out = Vector(0.0f, 0.0f, kind == constant ? std::min(0.0f, value) : -bound());
  }
  Vector& getMaxDisplacement(Vector& out) override { return out = Vector(0.0f, 0.0f, bound()); }
  int reservedQueryB() override { return 1; }

  Vector& getDisplacement(Vector& out, int, int face, float u, float v, int, float time) override {
    return out = Vector(0.0f, 0.0f, at(point(face, u, v) + velocity * time));
  }
  Vector& getNormal(Vector& out, int, int, float, float, float) override { return out = Vector(0.0f, 0.0f, 1.0f); }

  int notices = 0;
};

Vector P(float x, float y) { return Vector(x, y, 0.0f); }

// A ray straight down from z = 10 over (x, y) at the time.
RayQuery downRay(double x, double y, float time = 0.0f) {
  RayQuery r;
  r.origin[0] = x;
  r.origin[1] = y;
  r.origin[2] = 10.0;
  r.setDirection(0.0f, 0.0f, -1.0f);
  r.segStart = 0.0;
  r.segEnd = 1e18;
  r.time = time;
  return r;
}

const Vector kUp[3] = {Vector(0.0f, 0.0f, 1.0f), Vector(0.0f, 0.0f, 1.0f), Vector(0.0f, 0.0f, 1.0f)};

std::unique_ptr<StaticDisplacedTriangle> topTriangle(TestDisplacement& d, const std::array<Vector, 3>& p, int face,
                                                     int id = 7) {
  auto t = std::make_unique<StaticDisplacedTriangle>();
  t->initTop(&d, p.data(), kUp, face, nullptr, id);
  return t;
}

// A right triangle of legs s in z = 0.
std::array<Vector, 3> rightTriangle(float s) {
  return {Vector(0.0f, 0.0f, 0.0f), Vector(s, 0.0f, 0.0f), Vector(0.0f, s, 0.0f)};
}

// An equilateral triangle of side s in z = 0.
std::array<Vector, 3> equilateral(float s) {
  return {Vector(0.0f, 0.0f, 0.0f), Vector(s, 0.0f, 0.0f), Vector(0.5f * s, 0.8660254f * s, 0.0f)};
}

TEST(DisplacedTriangles, SubdivisionByEdgeFactors) {
  const struct {
    const char* name;
    float legs;           // sides in edge lengths
    float value;          // displacement
    int subs, nested;     // pieces made
    float firstFactor;    // edge 01 factor of a piece
    int gridN;            // segments of a piece's grid on expansion
  } cases[] = {
      {"one piece up to 16", 16.0f, 0.5f, 1, 0, 16.0f, 16},
      {"factors at most 1", 0.5f, 0.5f, 1, 0, 1.0f, 1},
      {"split into four", 17.0f, 0.0f, 4, 0, 8.5f, 1},
      {"split into four, displaced", 17.0f, 0.25f, 4, 0, 8.5f, 16},
      {"nested after six levels", 64.0f * 600.0f, 0.0f, 0, 4096, 0.0f, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestDisplacement d;
    d.kind = c.value != 0.0f ? TestDisplacement::wave : TestDisplacement::constant;
    d.value = c.value;
    d.faces = {equilateral(c.legs)};
    auto t = topTriangle(d, d.faces[0], 0);
    RecordingRegistry<StaticBox> tree;
    t->expand(&tree, 0);
    EXPECT_EQ(t->subTriangleCount(), c.subs);
    EXPECT_EQ(t->nestedCount(), c.nested);
    ASSERT_EQ(tree.reserves, (std::vector<int>{c.subs + c.nested}));
    // The children's ids are the reserved block.
    std::vector<int> ids;
    for (const auto& ins : tree.inserts) ids.push_back(ins.id);
    std::sort(ids.begin(), ids.end());
    for (size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(ids[i], 500 + int(i));
    if (c.subs) {
      StaticDisplacedSubTriangle* s = t->subHead;
      // A constant displacement needs no segments.
      EXPECT_EQ(s->factors[0], c.gridN == 1 ? 1.0f : c.firstFactor);
      RecordingRegistry<StaticBox> grid;
      s->expand(&grid, 0);
      EXPECT_EQ(s->n, c.gridN);
      EXPECT_EQ(int(grid.inserts.size()), c.gridN * c.gridN);
      s->collapse(&grid, 0);
    }
    const std::vector<RecordingRegistry<StaticBox>::Insert> first = tree.inserts;
    t->collapse(&tree, 0);
    tree.inserts.clear();
    t->expand(&tree, 0);
    ASSERT_EQ(tree.inserts.size(), first.size());
    for (size_t i = 0; i < first.size(); ++i) EXPECT_EQ(tree.inserts[i].id, first[i].id);
    EXPECT_EQ(tree.reserves.size(), 1u);
  }
}

TEST(DisplacedTriangles, ANestedTriangleSplitsAgainWhenExpanded) {
  TestDisplacement d;
  d.faces = {equilateral(64.0f * 600.0f)};
  auto t = topTriangle(d, d.faces[0], 0);
  RecordingRegistry<StaticBox> tree;
  t->expand(&tree, 0);
  ASSERT_NE(t->nestedHead, nullptr);
  StaticDisplacedTriangle* nested = t->nestedHead;
  EXPECT_EQ(nested->top, t.get());
  // Its sides are 600 edge lengths: six more splits to 9.4.
  RecordingRegistry<StaticBox> inner;
  nested->expand(&inner, 0);
  EXPECT_EQ(nested->subTriangleCount(), 4096);
  EXPECT_EQ(nested->nestedCount(), 0);
  nested->collapse(&inner, 0);
}

// The box bounds every displaced grid point of its pieces.
TEST(DisplacedTriangles, BoxesBoundTheDisplacedSurface) {
  TestDisplacement d;
  d.kind = TestDisplacement::wave;
  d.value = 0.5f;
  d.faces = {rightTriangle(20.0f)};
  auto t = topTriangle(d, d.faces[0], 0);
  StaticBox top;
  t->getBBox(top);
  RecordingRegistry<StaticBox> tree;
  t->expand(&tree, 0);
  int checked = 0;
  for (StaticDisplacedSubTriangle* s = t->subHead; s; s = s->next) {
    RecordingRegistry<StaticBox> grid;
    s->expand(&grid, 0);
    for (int k = 0; k < int(gridVertexCount(s->n)); ++k) {
      const Vector& p = s->vertices[k];
      for (int a = 0; a < 3; ++a) {
        EXPECT_LE(s->box.pmin[a], (&p.x)[a]);
        EXPECT_GE(s->box.pmax[a], (&p.x)[a]);
        EXPECT_LE(top.pmin[a], (&p.x)[a]);
        EXPECT_GE(top.pmax[a], (&p.x)[a]);
      }
      ++checked;
    }
    s->collapse(&grid, 0);
  }
  EXPECT_GT(checked, 100);
  EXPECT_GT(d.notices, 0);
}

TEST(DisplacedTriangles, RaysThroughTheCoreServerHitTheDisplacedHeight) {
  TestDisplacement d;
  d.value = 0.75f;
  d.faces = {rightTriangle(40.0f)};
  auto t = topTriangle(d, d.faces[0], 0);
  CoreRayServer server;
  server.addStaticPrimitive(t.get(), nullptr, server.newRayId());
  server.buildAccelerators(1, nullptr, nullptr, nullptr);
  int hits = 0;
  for (int i = 0; i < 50; ++i) {
    RayQuery ray = downRay(0.5 + 0.73 * i, 0.3 + 0.05 * i);
    if (!traceFirst(server, ray, 0)) continue;
    ++hits;
    EXPECT_NEAR(ray.hit.distance, 10.0 - 0.75, 1e-5);
  }
  EXPECT_GT(hits, 40);
  server.releaseAccelerators();
  server.clearAll();
}

// Two faces across the diagonal of a square, one much finer on its other edges: rays along the
// shared edge, just to either side, always hit one of them.
TEST(DisplacedTriangles, FacesSharingAnEdgeLeaveNoGapAlongIt) {
  TestDisplacement d;
  d.kind = TestDisplacement::wave;
  d.value = 0.3f;
  d.edgeLength = 0.35f;
  const float s = 4.0f;
  // Face b's other edges are longer, so they are cut finer.
  d.faces = {{P(0, 0), P(s, 0), P(0, s)}, {P(s + 2.0f, s + 2.0f), P(0, s), P(s, 0)}};
  auto a = topTriangle(d, d.faces[0], 0, 1);
  auto b = topTriangle(d, d.faces[1], 1, 2);
  CoreRayServer server;
  server.addStaticPrimitive(a.get(), nullptr, server.newRayId());
  server.addStaticPrimitive(b.get(), nullptr, server.newRayId());
  server.buildAccelerators(1, nullptr, nullptr, nullptr);
  int misses = 0;
  for (int i = 1; i < 400; ++i) {
    const float f = float(i) / 400.0f;
    for (float side : {-1e-4f, 0.0f, 1e-4f}) {
      RayQuery ray = downRay(s * f + side, s * (1.0f - f) + side);
      if (!traceFirst(server, ray, 0)) ++misses;
    }
  }
  EXPECT_EQ(misses, 0);
  server.releaseAccelerators();
  server.clearAll();
}

TEST(DisplacedTriangles, TheVerticesAlongASharedEdgeAgreeWhateverTheOtherFactors) {
  // The same edge (0,0)-(4,0) in two triangles of different heights: the edge's vertices of both
  // lie on one polyline.
  TestDisplacement d;
  d.kind = TestDisplacement::wave;
  d.value = 0.4f;
  d.edgeLength = 0.3f;
  d.faces = {{P(0, 0), P(4, 0), P(2, 0.5f)}, {P(4, 0), P(0, 0), P(2, -3)}};
  auto edgePoints = [&](int face) {
    auto t = topTriangle(d, d.faces[size_t(face)], face);
    RecordingRegistry<StaticBox> tree;
    t->expand(&tree, 0);
    std::vector<Vector> points;
    for (StaticDisplacedSubTriangle* s = t->subHead; s; s = s->next) {
      RecordingRegistry<StaticBox> grid;
      s->expand(&grid, 0);
      for (int k = 0; k < int(gridVertexCount(s->n)); ++k)
        if (std::fabs(s->vertices[k].y) < 1e-6f) points.push_back(s->vertices[k]);
      s->collapse(&grid, 0);
    }
    t->collapse(&tree, 0);
    return points;
  };
  const std::vector<Vector> pa = edgePoints(0), pb = edgePoints(1);
  ASSERT_GT(pa.size(), 4u);
  ASSERT_GT(pb.size(), 4u);
  // Every vertex of one lies on the other's polyline (sorted by x).
  auto onPolyline = [](const Vector& p, std::vector<Vector> line) {
    std::sort(line.begin(), line.end(), [](const Vector& a, const Vector& b) { return a.x < b.x; });
    for (size_t i = 0; i + 1 < line.size(); ++i) {
      if (p.x < line[i].x - 1e-5f || p.x > line[i + 1].x + 1e-5f) continue;
      const float span = line[i + 1].x - line[i].x;
      const float f = span > 0.0f ? (p.x - line[i].x) / span : 0.0f;
      if (std::fabs(line[i].z + (line[i + 1].z - line[i].z) * f - p.z) < 1e-4f) return true;
    }
    return false;
  };
  for (const Vector& p : pa) EXPECT_TRUE(onPolyline(p, pb)) << p.x << " " << p.z;
  for (const Vector& p : pb) EXPECT_TRUE(onPolyline(p, pa)) << p.x << " " << p.z;
}

TEST(DisplacedTriangles, TheDisplacedNormalFollowsTheSlope) {
  // A ramp z = 0.5 x tilts the normal towards -x; no displacement leaves it up.
  for (float slope : {0.0f, 0.5f}) {
    TestDisplacement d;
    d.kind = TestDisplacement::ramp;
    d.value = slope;
    d.faces = {rightTriangle(4.0f)};
    auto t = topTriangle(d, d.faces[0], 0);
    RecordingRegistry<StaticBox> tree;
    t->expand(&tree, 0);
    StaticDisplacedSubTriangle* s = t->subHead;
    RecordingRegistry<StaticBox> grid;
    s->expand(&grid, 0);
    RayQuery ray = downRay(1.1, 0.7);
    for (const auto& ins : grid.inserts) ins.part->intersect(ray);
    ASSERT_NE(ray.hit.primitive, nullptr) << slope;
    const Vector n = normalize(s->displacedNormal(ray.hit.primitive, ray.hit.weights, 0.01f, 0));
    const Vector want = normalize(Vector(-slope, 0.0f, 1.0f));
    EXPECT_NEAR(n.x, want.x, 1e-3f) << slope;
    EXPECT_NEAR(n.z, want.z, 1e-3f) << slope;
    s->collapse(&grid, 0);
    // A moving face standing still over its interval: the same at the ray's time.
    const std::array<Vector, 3> corners = rightTriangle(4.0f);
    MovingDisplacedTriangle m;
    const float f[3] = {4.0f, 4.0f, 4.0f};
    m.init(&d, f, corners.data(), kUp, corners.data(), kUp, 0.0f, 1.0f, 0, nullptr, 3, 0);
    RecordingRegistry<MovingBox> moving;
    m.expand(&moving, 0);
    RayQuery late = downRay(1.1, 0.7, 0.5f);
    for (const auto& ins : moving.inserts) ins.part->intersect(late);
    ASSERT_NE(late.hit.primitive, nullptr) << slope;
    const Vector mn = normalize(m.displacedNormal(late.hit.primitive, late.hit.weights, 0.01f, 0.5f, 0));
    EXPECT_NEAR(mn.x, want.x, 1e-3f) << slope;
    EXPECT_NEAR(mn.z, want.z, 1e-3f) << slope;
    m.collapse(&moving, 0);
  }
}

TEST(DisplacedTriangles, TheWaterLevelDropsMicroTrianglesBelowIt) {
  TestDisplacement d;
  d.kind = TestDisplacement::ramp;
  d.value = 1.0f;
  d.edgeLength = 0.5f;
  d.faces = {rightTriangle(4.0f)};
  auto count = [&](float water) {
    d.water = water;
    auto t = topTriangle(d, d.faces[0], 0);
    RecordingRegistry<StaticBox> tree;
    t->expand(&tree, 0);
    StaticDisplacedSubTriangle* s = t->subHead;
    RecordingRegistry<StaticBox> grid;
    s->expand(&grid, 0);
    const bool masked = s->keepMask != nullptr;
    const int n = int(grid.inserts.size());
    // No kept micro-triangle has all its corners below the water.
    for (const auto& ins : grid.inserts) {
      Vector p[3];
      static_cast<StaticGridTriangle*>(ins.part)->corners(p);
      EXPECT_TRUE(p[0].z >= water || p[1].z >= water || p[2].z >= water);
    }
    s->collapse(&grid, 0);
    return std::make_pair(n, masked);
  };
  const auto all = count(-1e30f);
  EXPECT_FALSE(all.second);
  const auto half = count(2.0f);
  EXPECT_TRUE(half.second);
  EXPECT_LT(half.first, all.first);
  EXPECT_GT(half.first, 0);
}

TEST(DisplacedTriangles, AnAbortStopsBetweenRowsAndLaterExpansionsMakeNothing) {
  TestDisplacement d;
  d.value = 0.2f;
  d.kind = TestDisplacement::wave;
  d.faces = {equilateral(16.0f)};
  auto t = topTriangle(d, d.faces[0], 0);
  RecordingRegistry<StaticBox> tree;
  t->expand(&tree, 0);
  StaticDisplacedSubTriangle* s = t->subHead;
  ASSERT_NE(s, nullptr);
  d.evaluations = 0;
  d.abortAfter = 3;
  RecordingRegistry<StaticBox> grid;
  EXPECT_EQ(s->expand(&grid, 0), 0);
  EXPECT_TRUE(grid.inserts.empty());
  // Three rows of the first pass at most: 17 + 16 + 15 vertices.
  EXPECT_LE(d.evaluations, 17 + 16 + 15);
  d.evaluations = 0;
  EXPECT_EQ(s->expand(&grid, 0), 0);
  EXPECT_EQ(d.evaluations, 0);
  EXPECT_TRUE(grid.inserts.empty());
}

TEST(DisplacedTriangles, AMovingFaceIsHitWhereItIsAtTheRaysTime) {
  TestDisplacement d;
  d.value = 0.5f;
  d.edgeLength = 2.0f;
  d.faces = {rightTriangle(4.0f)};
  const std::array<Vector, 3> start = rightTriangle(4.0f);
  std::array<Vector, 3> end;
  for (int k = 0; k < 3; ++k) end[size_t(k)] = start[size_t(k)] + Vector(2.0f, 0.0f, 1.0f);
  MovingDisplacedTriangle t;
  const float f[3] = {2.0f, 2.0f, 2.0f};
  t.init(&d, f, start.data(), kUp, end.data(), kUp, 0.0f, 1.0f, 0, nullptr, 3, 0);
  RecordingRegistry<MovingBox> tree;
  t.expand(&tree, 0);
  // A constant displacement needs one cell.
  ASSERT_EQ(t.n, 1);
  ASSERT_EQ(tree.inserts.size(), 1u);
  const struct {
    float time, x;
    bool hit;
  } cases[] = {{0.0f, 0.5f, true}, {0.5f, 1.5f, true}, {1.0f, 2.5f, true}, {0.0f, 2.5f, true}, {1.0f, 0.5f, false}};
  for (const auto& c : cases) {
    RayQuery ray = downRay(c.x, 0.5, c.time);
    for (const auto& ins : tree.inserts) ins.part->intersect(ray);
    EXPECT_EQ(ray.hit.primitive != nullptr, c.hit) << c.time << " " << c.x;
    if (ray.hit.primitive) {
      EXPECT_NEAR(ray.hit.distance, 10.0 - (0.5 + c.time), 1e-5) << c.time;
    }
  }
  // A ray outside the interval of a triangle of the first half misses.
  MovingDisplacedTriangle half;
  half.init(&d, f, start.data(), kUp, end.data(), kUp, 0.0f, 0.5f, 0, nullptr, 4, 0);
  RecordingRegistry<MovingBox> halfTree;
  half.expand(&halfTree, 0);
  RayQuery late = downRay(4.5, 0.5, 0.75f);
  for (const auto& ins : halfTree.inserts) ins.part->intersect(late);
  EXPECT_EQ(late.hit.primitive, nullptr);
  half.collapse(&halfTree, 0);
  t.collapse(&tree, 0);
}

}  // namespace
