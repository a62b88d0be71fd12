// The 2D displacement's sample map: where its samples lie, its min/max tree, the same map on one
// and on eight threads, an aborted sampling, and the triangles' texel boxes, start nodes and
// height ranges; the displaced triangles' mirror flag, weights and normals over a map.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "plugins/geometry/displacedmesh/displaced_tri2d.h"
#include "plugins/geometry/displacedmesh/displacement_map2d.h"
#include "sdk/utils/testing/quiet_progress.h"
#include "sdk/utils/thread_manager.h"

namespace {

using namespace NUtils;

class FunctionSampler : public TextureSampler {
 public:
  explicit FunctionSampler(std::function<float(float, float)> f) : f(std::move(f)) {}
  float sample(float u, float v, int) override {
    if (rowDelayMs && u == 0.0f) std::this_thread::sleep_for(std::chrono::milliseconds(rowDelayMs));
    return f(u, v);
  }
  std::function<float(float, float)> f;
  int rowDelayMs = 0;
};

class AbortingProgress : public NUtils::testing::RecordingProgressCallback {
 public:
  int CheckForAbort() override { return 1; }
};

DisplacementMap2d::Settings settingsFor(TextureSampler* sampler, int resolution, float amount = 1.0f,
                                        float shift = 0.0f, int tight = 0) {
  DisplacementMap2d::Settings s;
  s.sampler = sampler;
  s.resolution = resolution;
  s.amount = amount;
  s.shift = shift;
  s.tight = tight;
  return s;
}

// Every node of the tree, with the number of leaves.
void visit(const MinMaxNode* node, const std::function<void(const MinMaxNode&)>& f) {
  if (!node) return;
  f(*node);
  visit(node->left, f);
  visit(node->right, f);
}

TEST(DisplacementMap2d, SamplesLieAtTexelCornersOfAPeriodicMap) {
  FunctionSampler sampler([](float u, float v) { return u + 2.0f * v; });
  DisplacementMap2d map;
  map.init(settingsFor(&sampler, 256, 2.0f, 0.5f), nullptr, nullptr, 1);
  ASSERT_EQ(map.size, 255);
  for (const auto& [x, y] : {std::pair{0, 0}, std::pair{17, 3}, std::pair{254, 254}})
    EXPECT_FLOAT_EQ(map.height(x, y), 2.0f * (float(x) / 255.0f + 2.0f * float(y) / 255.0f) + 0.5f) << x << " " << y;
  // uv 1 wraps to column 0; negative texels count from the far side.
  EXPECT_EQ(map.height(255, 7), map.height(0, 7));
  EXPECT_EQ(map.height(-1, -256), map.height(254, 254));
  float lo, hi;
  map.rawRange(lo, hi);  // before amount and shift
  EXPECT_FLOAT_EQ(lo, 0.0f);
  EXPECT_FLOAT_EQ(hi, 3.0f * 254.0f / 255.0f);
}

TEST(DisplacementMap2d, TheTreeHoldsTheRangeOfItsCellsCorners) {
  FunctionSampler constant([](float, float) { return 0.25f; });
  DisplacementMap2d map;
  map.init(settingsFor(&constant, 9, 4.0f, -1.0f), nullptr, nullptr, 1);
  ASSERT_NE(map.buildTree(nullptr), nullptr);
  EXPECT_EQ(map.leafCount, 64);
  float lo, hi;
  map.rawRange(lo, hi);
  EXPECT_EQ(lo, 0.25f);
  EXPECT_EQ(hi, 0.25f);
  visit(map.root, [](const MinMaxNode& n) {
    EXPECT_EQ(n.min, 0.0f);
    EXPECT_EQ(n.max, 0.0f);
  });

  FunctionSampler ramp([](float u, float v) { return u * v; });
  map.init(settingsFor(&ramp, 9), nullptr, nullptr, 1);
  map.buildTree(nullptr);
  // The root's range is the whole map's; the leaf of the last cell reads the wrapped column and row.
  EXPECT_EQ(map.root->min, 0.0f);
  EXPECT_FLOAT_EQ(map.root->max, 49.0f / 64.0f);
  Map2dTriangle t;
  const float corners[3][2] = {{7.2f, 7.2f}, {7.8f, 7.2f}, {7.5f, 7.8f}};
  for (int k = 0; k < 3; ++k) {
    t.u[k] = corners[k][0] / 8.0f;
    t.v[k] = corners[k][1] / 8.0f;
  }
  map.setupTriangle(t);
  ASSERT_NE(t.start, nullptr);
  EXPECT_EQ(t.start->leaf, 1);
  EXPECT_EQ(t.start->min, 0.0f);
  EXPECT_FLOAT_EQ(t.start->max, 49.0f / 64.0f);
}

TEST(DisplacementMap2d, OneAndEightThreadsSampleTheSameMap) {
  FunctionSampler sampler([](float u, float v) { return u * u - 3.0f * v + u * v; });
  WinThreadManager* pool = newWinThreadManager();
  DisplacementMap2d one, eight;
  one.init(settingsFor(&sampler, 129, 1.5f, 0.25f), nullptr, pool, 1);
  eight.init(settingsFor(&sampler, 129, 1.5f, 0.25f), nullptr, pool, 8);
  deleteWinThreadManager(pool);
  EXPECT_EQ(one.samples, eight.samples);
  float lo1, hi1, lo8, hi8;
  one.rawRange(lo1, hi1);
  eight.rawRange(lo8, hi8);
  EXPECT_EQ(lo1, lo8);
  EXPECT_EQ(hi1, hi8);
}

TEST(DisplacementMap2d, AnAbortedSamplingLeavesZerosAndNoTree) {
  FunctionSampler sampler([](float, float) { return 1.0f; });
  sampler.rowDelayMs = 20;  // 32 rows take far longer than the pool's first look at the abort
  AbortingProgress progress;
  WinThreadManager* pool = newWinThreadManager();
  DisplacementMap2d map;
  map.init(settingsFor(&sampler, 33), &progress, pool, 1);
  deleteWinThreadManager(pool);
  EXPECT_TRUE(map.aborted);
  EXPECT_EQ(map.height(0, 31), 0.0f);
  EXPECT_EQ(map.buildTree(&progress), nullptr);
}

TEST(DisplacementMap2d, AResolutionOutsideTheRangeIsClamped) {
  FunctionSampler sampler([](float, float) { return 0.5f; });
  NUtils::testing::RecordingProgressCallback progress;
  DisplacementMap2d map;
  map.init(settingsFor(&sampler, 0), &progress, nullptr, 1);
  EXPECT_EQ(map.size, 1);
  ASSERT_EQ(progress.lines.size(), 1u);
  EXPECT_NE(progress.lines[0].find("resolution 0 is outside 2 to 32768; 2 is used"), std::string::npos)
      << progress.lines[0];
  ASSERT_NE(map.buildTree(nullptr), nullptr);
  EXPECT_EQ(map.leafCount, 1);
}

// Triangles on a map of 8 x 8 texels whose height is u (amount 1, shift 0): their texel boxes,
// start nodes and height ranges.
TEST(DisplacementMap2d, TrianglesGetTheirTexelBoxStartNodeAndHeightRange) {
  FunctionSampler sampler([](float u, float) { return u; });
  const float pad = 1e-6f;
  const struct {
    const char* name;
    float u[3], v[3];  // texels
    int tight;
    TexelBox box;
    bool root;
    float lo, hi;  // before padding
    bool relativePad;
  } cases[] = {
      {"inside one cell", {2.2f, 2.8f, 2.5f}, {3.1f, 3.1f, 3.9f}, 0, {2, 3, 3, 4}, false, 2.0f / 8, 3.0f / 8, true},
      // A corner on a split line counts on both sides.
      {"a corner on a split line", {1.2f, 1.5f, 1.8f}, {3.5f, 4.0f, 3.8f}, 0, {1, 3, 2, 4}, false, 1.0f / 8, 2.0f / 8,
       true},
      {"two cells", {1.5f, 2.5f, 2.0f}, {0.2f, 0.2f, 0.7f}, 0, {0, 0, 4, 2}, false, 0.0f, 4.0f / 8, true},
      {"across a tile's edge", {7.5f, 8.5f, 8.0f}, {1.2f, 1.2f, 1.8f}, 0, {0, 0, 8, 8}, true, 0.0f, 7.0f / 8, false},
      // -0.5 texels lie in tile -1: the corners move into it by a tile.
      {"negative uvs", {-0.8f, -0.2f, -0.5f}, {-7.8f, -7.8f, -7.2f}, 0, {7, 0, 8, 1}, false, 0.0f, 7.0f / 8, true},
      {"tight, inside one tile", {1.5f, 2.5f, 2.0f}, {0.2f, 0.2f, 0.7f}, 1, {0, 0, 4, 2}, false, 1.0f / 8, 3.0f / 8,
       true},
      // Tight: the covered cells of both tiles, the wrapped column among them.
      {"tight, across a tile's edge", {7.5f, 8.5f, 8.0f}, {1.2f, 1.2f, 1.8f}, 1, {0, 0, 8, 8}, true, 0.0f, 7.0f / 8,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DisplacementMap2d map;
    map.init(settingsFor(&sampler, 9, 1.0f, 0.0f, c.tight), nullptr, nullptr, 1);
    map.buildTree(nullptr);
    Map2dTriangle t;
    for (int k = 0; k < 3; ++k) {
      t.u[k] = c.u[k] / 8.0f;
      t.v[k] = c.v[k] / 8.0f;
      t.dPdu[k] = Vector(8.0f, 0.0f, 0.0f);
      t.dPdv[k] = Vector(0.0f, 16.0f, 0.0f);
    }
    map.setupTriangle(t);
    EXPECT_EQ(t.map, &map);
    EXPECT_FLOAT_EQ(t.u[1], c.u[1]);  // in texels now
    EXPECT_FLOAT_EQ(t.dPdv[2].y, 2.0f);  // per texel
    EXPECT_EQ(t.box.u0, c.box.u0);
    EXPECT_EQ(t.box.v0, c.box.v0);
    EXPECT_EQ(t.box.u1, c.box.u1);
    EXPECT_EQ(t.box.v1, c.box.v1);
    EXPECT_EQ(t.start == map.root, c.root);
    ASSERT_NE(t.start, nullptr);
    const float lo = c.relativePad ? c.lo - pad - std::fabs(c.lo) * pad : c.lo - pad;
    const float hi = c.relativePad ? c.hi + pad + std::fabs(c.hi) * pad : c.hi + pad;
    EXPECT_FLOAT_EQ(t.minHeight, lo);
    EXPECT_FLOAT_EQ(t.maxHeight, hi);
  }
}

TEST(DisplacedTri2d, TheMirrorFlagFollowsTheUvWinding) {
  const Vector p[3] = {Vector(0.0f, 0.0f, 0.0f), Vector(1.0f, 0.0f, 0.0f), Vector(0.0f, 1.0f, 0.0f)};
  const struct {
    const char* name;
    float u[3], v[3];
    int mirror;
  } cases[] = {
      {"uv along the corners", {0, 1, 0}, {0, 0, 1}, 0},
      {"uv turned the other way", {0, 0, 1}, {0, 1, 0}, 1},
      {"u mirrored", {1, 0, 1}, {0, 0, 1}, 1},
      // No uv area (exactly): u is read along the second edge and v along the first.
      {"no uv area", {0, 0x1p-24f, 1}, {0, 1, 0x1p24f}, 1},
      {"no uv area, along one line", {0, 1, 2}, {0, -1, -2}, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(uvMirrorFlag(p, c.u, c.v), c.mirror) << c.name;
  }
  // Clockwise uvs are mirrored whatever the winding of the positions.
  const Vector turned[3] = {p[0], p[2], p[1]};
  EXPECT_EQ(uvMirrorFlag(turned, cases[1].u, cases[1].v), 1);
  EXPECT_EQ(uvMirrorFlag(turned, cases[0].u, cases[0].v), 0);
}

TEST(DisplacedTri2d, WeightsAndHitPointsOfTexelPoints) {
  Tri2dSurface t;
  const float u[3] = {1, 5, 1}, v[3] = {2, 2, 6};
  for (int k = 0; k < 3; ++k) {
    t.u[k] = u[k];
    t.v[k] = v[k];
  }
  float w[3];
  tri2dWeights(t, 5.0f, 2.0f, w);
  EXPECT_FLOAT_EQ(w[1], 1.0f);
  tri2dWeights(t, 2.0f, 3.0f, w);
  EXPECT_FLOAT_EQ(w[0], 0.5f);
  EXPECT_FLOAT_EQ(w[1], 0.25f);
  EXPECT_FLOAT_EQ(w[2], 0.25f);
  float scaled[3];
  tri2dScaledWeights(t, 2.0f, 3.0f, scaled);  // twice the uv area: 16
  for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(scaled[k], 16.0f * w[k]);
  // No uv area: every point is the last corner's.
  Tri2dSurface flat;
  flat.u[1] = flat.u[2] = 1.0f;
  tri2dWeights(flat, 0.3f, 0.7f, w);
  EXPECT_EQ(w[0], 0.0f);
  EXPECT_EQ(w[2], 1.0f);
  tri2dScaledWeights(flat, 0.3f, 0.7f, w);
  EXPECT_EQ(w[2], 1.0f);

  const struct {
    float flag, U, V;
  } hits[] = {{0.0f, 3.25f, 7.5f}, {1.0f, 3.75f, 7.5f}, {std::nanf(""), 3.75f, 7.5f}};
  for (const auto& h : hits) {
    Tri2dHitData hit;
    hit.s = 0.25f;
    hit.t = 0.5f;
    hit.cu = 3.0f;
    hit.cv = 7.0f;
    hit.flag = h.flag;
    float U, V;
    tri2dHitPoint(hit, U, V);
    EXPECT_FLOAT_EQ(U, h.U) << h.flag;
    EXPECT_FLOAT_EQ(V, h.V) << h.flag;
  }
}

// A triangle in z = 0 displaced along +z over a map of 8 x 8 texels, its uvs the corners' x and y
// (so a texel is 1/8 of a unit), mirrored or not.
Tri2dSurface planeTriangle(DisplacementMap2d& map, bool mirrored) {
  Tri2dSurface t;
  t.p[0] = Vector(0.0f, 0.0f, 0.0f);
  t.p[1] = Vector(1.0f, 0.0f, 0.0f);
  t.p[2] = Vector(0.0f, 1.0f, 0.0f);
  const float u[3] = {0, 1, 0}, v[3] = {0, 0, 1};
  for (int k = 0; k < 3; ++k) {
    t.n[k] = Vector(0.0f, 0.0f, 1.0f);
    t.u[k] = mirrored ? v[k] : u[k];
    t.v[k] = mirrored ? u[k] : v[k];
    t.dPdu[k] = mirrored ? Vector(0.0f, 1.0f, 0.0f) : Vector(1.0f, 0.0f, 0.0f);
    t.dPdv[k] = mirrored ? Vector(1.0f, 0.0f, 0.0f) : Vector(0.0f, 1.0f, 0.0f);
  }
  t.mirror = uvMirrorFlag(t.p, t.u, t.v);
  map.setupTriangle(t);
  return t;
}

TEST(DisplacedTri2d, NormalsFaceTheTrianglesSideAndTiltAgainstTheSlope) {
  FunctionSampler constant([](float, float) { return 0.5f; });
  FunctionSampler slope([](float u, float) { return u; });
  Tri2dHitData first, second;
  first.cu = second.cu = 2.0f;
  first.cv = second.cv = 1.0f;
  first.s = first.t = second.s = second.t = 0.25f;
  second.flag = 1.0f;
  for (bool mirrored : {false, true}) {
    SCOPED_TRACE(mirrored);
    DisplacementMap2d map;
    map.init(settingsFor(&constant, 9, 2.0f), nullptr, nullptr, 1);
    map.buildTree(nullptr);
    const Tri2dSurface t = planeTriangle(map, mirrored);
    EXPECT_EQ(t.mirror, mirrored ? 1 : 0);
    // A constant height: both cell triangles face +z, as the triangle does.
    for (const Tri2dHitData& hit : {first, second}) {
      const Vector g = tri2dGeometricNormal(t, hit);
      EXPECT_GT(g.z, 0.0f);
      EXPECT_NEAR(g.x, 0.0f, 1e-6f);
      EXPECT_NEAR(g.y, 0.0f, 1e-6f);
      const Vector n = tri2dShadingNormal(t, hit, 0);
      EXPECT_GT(n.z, 0.0f);
      EXPECT_NEAR(n.x, 0.0f, 1e-6f);
    }
    // The corner point carries the height along the direction, times twice the uv triangle's
    // signed area (64 texels^2, negative when mirrored).
    const Vector c = tri2dCornerPoint(t, 2, 1);
    EXPECT_FLOAT_EQ(c.z, (mirrored ? -64.0f : 64.0f) * 2.0f * 0.5f);
  }
  // Height rising along u (x): both normals lean towards -x, by the slope's amount.
  DisplacementMap2d map;
  map.init(settingsFor(&slope, 9, 0.5f), nullptr, nullptr, 1);
  map.buildTree(nullptr);
  const Tri2dSurface t = planeTriangle(map, false);
  const Vector g = tri2dGeometricNormal(t, first);
  EXPECT_NEAR(g.x / g.z, -0.5f, 1e-4f);
  const Vector n = tri2dShadingNormal(t, first, 0);
  EXPECT_NEAR(n.x / n.z, -0.5f, 1e-4f);
  EXPECT_NEAR(n.y, 0.0f, 1e-6f);
}

TEST(DisplacedTri2d, ThePrismsBoxAndItsSplits) {
  Tri2dSurface t;
  t.p[0] = Vector(0.0f, 0.0f, 0.0f);
  t.p[1] = Vector(2.0f, 0.0f, 0.0f);
  t.p[2] = Vector(0.0f, 2.0f, 0.0f);
  for (Vector& n : t.n) n = Vector(0.0f, 0.0f, 1.0f);
  t.minHeight = -0.5f;
  t.maxHeight = 1.0f;
  StaticBox box;
  tri2dBox(t, box);
  EXPECT_EQ(box.pmin[2], -0.5f);
  EXPECT_EQ(box.pmax[2], 1.0f);
  EXPECT_EQ(box.pmax[0], 2.0f);
  StaticBox lower, upper;
  // Through the middle along x: the edge crossings bound both halves.
  tri2dSplit(t, 0, 1.0f, lower, upper);
  EXPECT_EQ(lower.pmax[0], 1.0f);
  EXPECT_EQ(lower.pmax[1], 2.0f);
  EXPECT_EQ(upper.pmin[0], 1.0f);
  EXPECT_EQ(upper.pmax[0], 2.0f);
  EXPECT_EQ(upper.pmax[1], 1.0f);  // where x = 1 crosses the long edge
  EXPECT_EQ(upper.pmin[2], -0.5f);
  // Beyond every corner: the upper half stays empty but for the split coordinate.
  tri2dSplit(t, 2, 3.0f, lower, upper);
  EXPECT_EQ(lower.pmax[2], 3.0f);
  EXPECT_EQ(lower.pmax[0], 2.0f);
  EXPECT_EQ(upper.pmin[2], 3.0f);
  EXPECT_EQ(upper.pmin[0], 1e20f);
  EXPECT_EQ(upper.pmax[0], -1e20f);
}

TEST(DisplacedTri2d, AMovingTriangleIsItsKeysAtTheIntervalsEnds) {
  const Vector p0[3] = {Vector(0.0f, 0.0f, 0.0f), Vector(1.0f, 0.0f, 0.0f), Vector(0.0f, 1.0f, 0.0f)};
  const Vector p1[3] = {Vector(2.0f, 0.0f, 0.0f), Vector(3.0f, 0.0f, 0.0f), Vector(2.0f, 1.0f, 0.0f)};
  const Vector n0[3] = {Vector(0.0f, 0.0f, 1.0f), Vector(0.0f, 0.0f, 1.0f), Vector(0.0f, 0.0f, 1.0f)};
  const Vector n1[3] = {Vector(0.0f, 0.0f, 2.0f), Vector(0.0f, 0.0f, 2.0f), Vector(0.0f, 0.0f, 2.0f)};
  MovingTri2dSurface m;
  m.init(p0, n0, p1, n1, 0.5f, 1.0f);  // the second interval of three keys
  m.minHeight = 0.0f;
  m.maxHeight = 1.0f;
  m.u[1] = 8.0f;
  const struct {
    float time, x1, nz;
  } times[] = {{0.5f, 1.0f, 1.0f}, {0.75f, 2.0f, 1.5f}, {1.0f, 3.0f, 2.0f}};
  for (const auto& c : times) {
    const Tri2dSurface s = m.atTime(c.time);
    EXPECT_FLOAT_EQ(s.p[1].x, c.x1) << c.time;
    EXPECT_FLOAT_EQ(s.n[2].z, c.nz) << c.time;  // not renormalised
    EXPECT_EQ(s.u[1], 8.0f);
    // The moving box holds the prism's box at that time.
    MovingBox moving;
    m.box(moving);
    EXPECT_EQ(moving.tmin, 0.5f);
    EXPECT_EQ(moving.tmax, 1.0f);
    StaticBox still, at = moving.at(c.time);
    tri2dBox(s, still);
    for (int k = 0; k < 3; ++k) {
      EXPECT_LE(at.pmin[k], still.pmin[k] + 1e-6f) << c.time;
      EXPECT_GE(at.pmax[k], still.pmax[k] - 1e-6f) << c.time;
    }
  }
  // An interval without length stands still at its keys' first.
  m.init(p0, n0, p1, n1, 0.5f, 0.5f);
  EXPECT_EQ(m.atTime(0.9f).p[1].x, 1.0f);
}

}  // namespace
