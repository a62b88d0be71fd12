// The core's ray server against the settings library's trees on the same geometry and rays: the
// same nearest hits and hit sequences (distances to double precision, weights to float), either
// triangle where two are hit at one distance, the callback protocol, ids and counts, the device's
// configuration, and primitives expanded when rays first reach them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "core/shading/core_rayserver.h"
#include "core/shading/primitives.h"
#include "core/shading/renderer_shading.h"
#include "core/shading/services.h"
#include "core/shading/testclusters.h"
#include "raytrees/rayserver.h"
#include "raytrees/testprims.h"
#include "raytrees/testscenes.h"
#include "sdk/interfaces/context.h"
#include "sdk/utils/testing/quiet_progress.h"
#include "sdk/utils/thread_manager.h"

namespace NUtils {
namespace {

// The plane z = height, seen from both sides.
class Plane : public InfinitePrimitive {
 public:
  explicit Plane(double z) : height(z) {}
  int intersect(RayQuery& ray) override {
    if (id == ray.skipId || ray.direction[2] == 0.0f) return 0;
    const double t = (height - ray.origin[2]) / double(ray.direction[2]);
    if (!(t > ray.segStart && t < ray.segEnd && t < ray.hit.distance)) return 0;
    ray.hit.distance = t;
    ray.hit.primitive = this;
    ray.hit.hitId = id;
    return 2;
  }
  double height;
};

struct Hit {
  int result, number, id;
  double distance;
  float weights[3];
};

// Every hit along the ray, or only the first.
struct Collect : IntersectCallback {
  explicit Collect(bool all = true) : all(all) {}
  int onIntersection(RayQuery& ray, int result, int number) override {
    hits.push_back({result, number, result ? ray.hit.hitId : 0, ray.hit.distance,
                    {ray.hit.weights[0], ray.hit.weights[1], ray.hit.weights[2]}});
    return all ? 1 : 0;
  }
  bool all;
  std::vector<Hit> hits;
};

// A triangle's vertices at a time: false for an id that names none, or a triangle that does not
// exist at that time.
using TriangleAt = std::function<bool(int id, float time, double v[9])>;

// One scene added to any server: static and moving triangles, spheres standing and moving, a
// plane. The primitives are shared; the triangles are the servers' own.
struct Scene {
  Scene() {
    triangles = testscenes::randomTriangles(3000, 11);
    moving = testscenes::randomMovingTriangles(1500, 12);
    spheres = testprims::randomSpheres(60, 13);
    movingSpheres = testprims::randomMovingSpheres(40, 14);
  }
  void addTo(RayServerInterface& server) {
    int id = 1;
    for (auto& t : triangles) server.addStaticTriangle(nullptr, id++, &t[0], &t[3], &t[6]);
    for (auto& t : moving)
      server.addMovingTriangle(nullptr, id++, &t.start[0], &t.start[3], &t.start[6], &t.end[0], &t.end[3], &t.end[6],
                               t.t0, t.t1);
    for (auto& s : spheres) server.addStaticPrimitive(&s, nullptr, id++);
    for (auto& s : movingSpheres) server.addMovingPrimitive(&s, nullptr, id++);
    server.addUnboundedPrimitive(&plane, nullptr, id++);
  }
  int lastTriangle() const { return int(triangles.size() + moving.size()); }
  // Ids from 1 as addTo gives them: the static triangles, then the moving ones.
  TriangleAt triangleAt() const {
    return [this](int id, float time, double v[9]) {
      if (id < 1 || id > lastTriangle()) return false;
      if (size_t(id) <= triangles.size()) {
        for (int k = 0; k < 9; ++k) v[k] = triangles[size_t(id - 1)][size_t(k)];
        return true;
      }
      const testscenes::MovingTriangle& t = moving[size_t(id - 1) - triangles.size()];
      if (!(time >= t.t0 && time <= t.t1)) return false;
      const double f = (double(time) - t.t0) / (double(t.t1) - t.t0);
      for (int k = 0; k < 9; ++k) v[k] = t.start[k] + (double(t.end[k]) - t.start[k]) * f;
      return true;
    };
  }
  std::vector<testscenes::Triangle> triangles;
  std::vector<testscenes::MovingTriangle> moving;
  std::vector<testprims::Sphere> spheres;
  std::vector<testprims::MovingSphere> movingSpheres;
  Plane plane{-11.0};
};

bool sameDistance(double a, double b) { return std::abs(a - b) <= 1e-9 * std::max(1.0, std::abs(a)); }

// Whether the ray meets the triangle with that id at the hit's distance, at the hit's weights:
// the point along the ray and the point the weights give on the triangle agree, inside it.
::testing::AssertionResult hitsTriangleThere(const RayQuery& ray, const Hit& h, const TriangleAt& triangleAt) {
  double v[9];
  if (!triangleAt(h.id, ray.time, v)) return ::testing::AssertionFailure() << "id " << h.id << " is no triangle there";
  const float* w = h.weights;
  if (std::abs(double(w[0]) + w[1] + w[2] - 1.0) > 1e-6 || std::min({w[0], w[1], w[2]}) < -1e-6f)
    return ::testing::AssertionFailure() << "weights " << w[0] << " " << w[1] << " " << w[2] << " are outside";
  for (int k = 0; k < 3; ++k) {
    const double along = ray.origin[k] + h.distance * ray.direction[k];
    const double on = w[0] * v[k] + w[1] * v[3 + k] + w[2] * v[6 + k];
    if (std::abs(along - on) > 1e-5 * (1.0 + std::abs(along)))
      return ::testing::AssertionFailure() << "triangle " << h.id << " at its weights lies " << on - along
                                         << " from the ray's point at " << h.distance << " (axis " << k << ")";
  }
  return ::testing::AssertionSuccess();
}

// Whether one server's hits along the ray (got) are the other's (want): the same hits at the same
// distances (to double precision, weights to float precision), except where primitives are hit at
// one distance. There either is right: of the hits at one distance, each reported hit is either
// one the other server reports there, or a triangle the ray really meets there at the reported
// weights; a walk along all hits may then report fewer or more of them, and only then do the
// hits' numbers differ. Weights belong to triangle hits (ids up to lastTriangle); a primitive
// leaves them as they were.
::testing::AssertionResult sameHitsUpToTies(const std::vector<Hit>& want, const std::vector<Hit>& got,
                                          const RayQuery& ray, int lastTriangle, const TriangleAt& triangleAt) {
  if (want.empty() || got.empty() || (want.back().result == 0) != (got.back().result == 0))
    return ::testing::AssertionFailure() << "the walks end differently";
  // The hits in runs at one distance (within the tolerance of the run's first).
  auto runs = [](const std::vector<Hit>& hits) {
    std::vector<std::vector<const Hit*>> r;
    for (const Hit& h : hits) {
      if (!h.result) continue;
      if (r.empty() || !sameDistance(r.back()[0]->distance, h.distance)) r.emplace_back();
      r.back().push_back(&h);
    }
    return r;
  };
  const auto wantRuns = runs(want), gotRuns = runs(got);
  if (wantRuns.size() != gotRuns.size())
    return ::testing::AssertionFailure() << wantRuns.size() << " distances hit, not " << gotRuns.size();
  for (size_t r = 0; r < wantRuns.size(); ++r) {
    const double distance = wantRuns[r][0]->distance;
    for (const Hit* h : gotRuns[r]) {
      auto f = ::testing::AssertionFailure();
      f << "hit " << r << " (id " << h->id << " at " << h->distance << "): ";
      const Hit* same = nullptr;
      for (const Hit* w : wantRuns[r])
        if (w->id == h->id) same = w;
      if (!sameDistance(same ? same->distance : distance, h->distance))
        return f << "not at " << (same ? same->distance : distance);
      if (!same) {
        if (h->id > lastTriangle) return f << "no other primitive is hit there";
        if (auto there = hitsTriangleThere(ray, *h, triangleAt); !there) return f << there.message();
        continue;
      }
      if (same->result != h->result) return f << "result " << h->result << ", not " << same->result;
      if (h->id > lastTriangle) continue;
      for (int k = 0; k < 3; ++k)
        if (!(std::abs(same->weights[k] - h->weights[k]) <= 2e-6f))
          return f << "weight " << k << " " << h->weights[k] << ", not " << same->weights[k];
    }
  }
  if (want.size() == got.size())
    for (size_t i = 0; i < want.size(); ++i)
      if (want[i].number != got[i].number)
        return ::testing::AssertionFailure() << "hit " << i << " numbered " << got[i].number << ", not "
                                           << want[i].number;
  return ::testing::AssertionSuccess();
}

TEST(CoreRayServer, FindsTheTreesHitsOnEveryKindOfGeometryAtEveryTime) {
  Scene scene;
  DefaultRayServer trees;
  CoreRayServer core;
  scene.addTo(trees);
  scene.addTo(core);
  trees.buildAccelerators(1, nullptr, nullptr, nullptr);
  core.buildAccelerators(1, nullptr, nullptr, nullptr);
  std::mt19937 rng(21);
  std::uniform_real_distribution<float> time(0.0f, 1.0f);
  int hits = 0;
  for (int i = 0; i < 3000; ++i) {
    RayQuery ray = testscenes::randomRay(rng);
    ray.time = i % 10 == 0 ? float(i % 20 == 0) : time(rng);
    // Every other ray walks along all its hits; steps of 0 and of 1e-3 past each.
    const bool all = i % 2 == 0;
    const double step = i % 4 == 0 ? 1e-3 : 0.0;
    RayQuery a = ray, b = ray;
    Collect want(all), got(all);
    const int n = trees.traceRay(a, 0, &want, step);
    const int m = core.traceRay(b, 0, &got, step);
    EXPECT_TRUE(sameHitsUpToTies(want.hits, got.hits, ray, scene.lastTriangle(), scene.triangleAt())) << "ray " << i;
    // Only a tie makes the walks' counts differ, by the hits one reported and the other did not.
    EXPECT_EQ(m - n, int(got.hits.size()) - int(want.hits.size())) << "ray " << i;
    hits += n;
    if (HasFailure()) break;
  }
  EXPECT_GT(hits, 2000);
  EXPECT_EQ(core.getRaysTracedCount(), 3000u);
}

TEST(CoreRayServer, TheHitComparisonTakesEitherHitOfATieAndNoWrongHit) {
  // Triangles 1 and 2 cross along the y axis (2 tilted about it, its vertices in another order);
  // triangle 3 lies beside them. The ray down the z axis meets 1 and 2 at distance 5, at the
  // origin, where their weights differ.
  const double vertices[3][9] = {
      {-1, -1, 0, 3, -1, 0, -1, 3, 0}, {3, -1, 3, -1, 3, -1, -1, -1, -1}, {5, 5, 0, 6, 5, 0, 5, 6, 0}};
  const TriangleAt triangleAt = [&](int id, float, double v[9]) {
    if (id < 1 || id > 3) return false;
    std::copy_n(vertices[id - 1], 9, v);
    return true;
  };
  RayQuery ray;
  ray.origin[2] = 5.0;
  ray.setDirection(0.0f, 0.0f, -1.0f);
  const Hit one{1, 0, 1, 5.0, {0.5f, 0.25f, 0.25f}}, two{1, 0, 2, 5.0, {0.25f, 0.25f, 0.5f}};
  auto numbered = [](Hit h, int number) {
    h.number = number;
    return h;
  };
  auto at = [](Hit h, double distance, std::array<float, 3> weights) {
    h.distance = distance;
    std::copy(weights.begin(), weights.end(), h.weights);
    return h;
  };
  auto miss = [](int number) { return Hit{0, number, 0, 1e18, {0, 0, 0}}; };
  const Hit beside{1, 0, 3, 5.0, {0.5f, 0.25f, 0.25f}}, sphere{2, 0, 4, 5.0, {0, 0, 0}};
  struct Case {
    const char* what;
    std::vector<Hit> want, got;
    bool accepted;
  } cases[] = {
      {"the same hit", {one}, {one}, true},
      {"the other triangle of the tie", {one}, {two}, true},
      {"a walk that meets one of the tie", {one, numbered(two, 2), miss(2)}, {two, miss(1)}, true},
      {"the other triangle at the first one's weights", {one}, {at(two, 5.0, {0.5f, 0.25f, 0.25f})}, false},
      {"the same triangle at other weights", {one}, {at(one, 5.0, {0.25f, 0.25f, 0.5f})}, false},
      {"the other triangle a little farther", {one}, {at(two, 5.0 + 1e-6, {0.25f, 0.25f, 0.5f})}, false},
      {"a triangle the ray misses", {one}, {beside}, false},
      {"a primitive in place of the triangle", {one}, {sphere}, false},
      {"a hit left out", {one, miss(1)}, {miss(0)}, false},
      {"a hit farther on added", {one, miss(1)}, {one, at(numbered(two, 2), 7.0, {0.25f, 0.25f, 0.5f}), miss(2)},
       false},
      {"a walk that ends on a hit against one that ends with the miss", {one}, {one, miss(1)}, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(bool(sameHitsUpToTies(c.want, c.got, ray, 3, triangleAt)), c.accepted) << c.what;
}

TEST(CoreRayServer, TheAnyHitSearchAnswersWhetherTheNearestHitSearchFindsAHit) {
  // Random rays through every kind of geometry, also from a start a hair before or past their
  // first hit, short of it, skipping its face and culling either side; a ray answered "no hit"
  // counts as traced, one answered "hit" is left to the search for its hits. The nearest-hit
  // search without a callback finds the first hit of traceRay's and counts its ray.
  Scene scene;
  CoreRayServer core;
  scene.addTo(core);
  core.buildAccelerators(1, nullptr, nullptr, nullptr);
  std::mt19937 rng(31);
  std::uniform_real_distribution<float> time(0.0f, 1.0f);
  int answers[2] = {0, 0};
  for (int i = 0; i < 2000; ++i) {
    RayQuery ray = testscenes::randomRay(rng);
    ray.time = time(rng);
    RayQuery first = ray;
    Collect nearest(false);
    if (core.traceRay(first, 0, &nearest, 0.0) && i % 6 != 0) {
      const double d = nearest.hits[0].distance;
      switch (i % 6) {
        case 1: ray.rayStart = d * (1 - 1e-10); break;
        case 2: ray.rayStart = d * (1 + 1e-10); break;
        case 3: ray.maxDistance = d * (1 - 1e-9); break;
        case 4: ray.skipId = nearest.hits[0].id; break;
        case 5: ray.cullFlags = uint8_t(1 + i % 2); break;
      }
    }
    RayQuery a = ray, b = ray;
    Collect want(false);
    const bool hit = core.traceRay(a, 0, &want, 0.0) > 0;
    const uint64_t before = core.getRaysTracedCount();
    EXPECT_EQ(core.anyHit(b, 0), hit) << "ray " << i;
    EXPECT_EQ(core.getRaysTracedCount(), before + (hit ? 0 : 1)) << "ray " << i;
    RayQuery c = ray;
    ASSERT_EQ(core.nearestHit(c, 0), hit) << "ray " << i;
    EXPECT_EQ(core.getRaysTracedCount(), before + (hit ? 1 : 2)) << "ray " << i;
    if (hit) {
      EXPECT_EQ(c.hit.hitId, want.hits[0].id) << "ray " << i;
      EXPECT_EQ(c.hit.distance, want.hits[0].distance) << "ray " << i;
      for (int k = 0; k < 3; ++k) EXPECT_EQ(c.hit.weights[k], want.hits[0].weights[k]) << "ray " << i;
    }
    ++answers[hit];
    if (HasFailure()) break;
  }
  EXPECT_GT(answers[0], 300);
  EXPECT_GT(answers[1], 300);
}

TEST(CoreRayServer, CallsTheCallbackAsTheProtocolSays) {
  // Three triangles across the z axis at z = -1, -2, -3, and a ray down the axis.
  CoreRayServer server;
  RayQuery ray;
  Collect before;
  EXPECT_EQ(server.traceRay(ray, 0, &before, 0.0), 0);
  EXPECT_TRUE(before.hits.empty());
  for (int k = 1; k <= 3; ++k) {
    const float z = -float(k);
    const float a[3] = {-1, -1, z}, b[3] = {3, -1, z}, c[3] = {-1, 3, z};
    EXPECT_EQ(server.addStaticTriangle(nullptr, 10 * k, a, b, c), 1);
  }
  const float line[3] = {0, 0, 0};
  EXPECT_EQ(server.addStaticTriangle(nullptr, 99, line, line, line), 1);  // dropped
  server.buildAccelerators(2, nullptr, nullptr, nullptr);

  struct Case {
    double origin, maxDistance;
    bool all;
    std::vector<int> ids, numbers;  // reported hits (id 0: the final miss)
    int answer;
  } cases[] = {
      {0.0, 1e18, true, {10, 20, 30, 0}, {0, 2, 3, 3}, 3},
      {0.0, 1e18, false, {10}, {0}, 1},
      {0.0, 2.5, true, {10, 20, 0}, {0, 2, 2}, 2},
      {-2.5, 1e18, true, {30, 0}, {0, 1}, 1},
      {-3.5, 1e18, true, {0}, {0}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.origin);
    RayQuery r;
    r.origin[2] = c.origin;
    r.setDirection(0.0f, 0.0f, -1.0f);
    r.maxDistance = c.maxDistance;
    Collect got(c.all);
    EXPECT_EQ(server.traceRay(r, 1, &got, 0.0), c.answer);
    ASSERT_EQ(got.hits.size(), c.ids.size());
    for (size_t i = 0; i < c.ids.size(); ++i) {
      EXPECT_EQ(got.hits[i].id, c.ids[i]);
      EXPECT_EQ(got.hits[i].number, c.numbers[i]);
    }
  }
  // A thread index outside the build is refused.
  Collect outside;
  EXPECT_EQ(server.traceRay(ray, 2, &outside, 0.0), 0);
  EXPECT_TRUE(outside.hits.empty());
  EXPECT_EQ(server.getRaysTracedCount(), uint64_t(std::size(cases)));

  StaticBox box;
  server.getBounds(box);
  EXPECT_FLOAT_EQ(box.pmin[0], -1.0f);
  EXPECT_FLOAT_EQ(box.pmax[1], 3.0f);
  EXPECT_FLOAT_EQ(box.pmin[2], -3.0f);
  EXPECT_FLOAT_EQ(box.pmax[2], -1.0f);
  EXPECT_EQ(server.releaseAccelerators(), 0);
  EXPECT_EQ(server.getStoredPrimitiveCount(), 3u);
  Collect released;
  EXPECT_EQ(server.traceRay(ray, 0, &released, 0.0), 0);
  server.clearAll();
  EXPECT_EQ(server.traceRay(ray, 0, &released, 0.0), 0);
  EXPECT_EQ(released.hits.size(), 1u);
}

TEST(CoreRayServer, AnUnboundedPrimitiveAndATriangleWithinOneFloatStepAreOrderedInDouble) {
  // A triangle at z = -1 and a plane a hair above or below it, closer than a float step apart.
  struct Case {
    double plane;
    int id;
    double distance;
  } cases[] = {{-0.9999999999, 2, 0.9999999999}, {-1.0000000001, 1, 1.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plane);
    CoreRayServer server;
    const float a[3] = {-1, -1, -1}, b[3] = {3, -1, -1}, d[3] = {-1, 3, -1};
    server.addStaticTriangle(nullptr, 1, a, b, d);
    Plane plane(c.plane);
    server.addUnboundedPrimitive(&plane, nullptr, 2);
    server.buildAccelerators(1, nullptr, nullptr, nullptr);
    RayQuery r;
    r.setDirection(0.0f, 0.0f, -1.0f);
    Collect got;
    EXPECT_EQ(server.traceRay(r, 0, &got, 0.0), 2);
    ASSERT_EQ(got.hits.size(), 3u);
    EXPECT_EQ(got.hits[0].id, c.id);
    EXPECT_DOUBLE_EQ(got.hits[0].distance, c.distance);
    EXPECT_EQ(got.hits[1].id, 3 - c.id);
  }
}

TEST(CoreRayServer, AHitBesideTheAcceleratorKeepsItsDistanceThroughPrimitivesTheAcceleratorTests) {
  // The ray from z = 5e-11 down to a triangle at z = -1 meets a plane 2e-11 nearer: the
  // accelerator takes the triangle within the plane's float step and, on its way, tests two
  // spheres, one whose box the ray passes and whose sphere it misses, with the accelerator's
  // distance as their bound. The plane is the hit, at its own distance.
  CoreRayServer server;
  const float a[3] = {-1, -1, -1}, b[3] = {3, -1, -1}, d[3] = {-1, 3, -1};
  server.addStaticTriangle(nullptr, 1, a, b, d);
  Plane plane(-1.0 + 2e-11);
  server.addUnboundedPrimitive(&plane, nullptr, 2);
  testprims::Sphere beside(0.4, 0.4, -0.5, 0.45), behind(0.0, 0.0, -1.5, 0.2);
  server.addStaticPrimitive(&beside, nullptr, 3);
  server.addStaticPrimitive(&behind, nullptr, 4);
  server.buildAccelerators(1, nullptr, nullptr, nullptr);
  RayQuery r;
  r.origin[2] = 5e-11;
  r.setDirection(0.0f, 0.0f, -1.0f);
  Collect got(false);
  EXPECT_EQ(server.traceRay(r, 0, &got, 0.0), 1);
  ASSERT_EQ(got.hits.size(), 1u);
  EXPECT_EQ(got.hits[0].id, 2);
  EXPECT_EQ(got.hits[0].distance, (plane.height - 5e-11) / -1.0);
}

TEST(CoreRayServer, ARayStartingWithinOneFloatStepOfATriangleSeesItAsTheTreesDo) {
  // The triangle at distance 1; starts a hair before, at and a hair beyond it, with and without a
  // skipped id.
  const float a[3] = {-1, -1, -1}, b[3] = {3, -1, -1}, c[3] = {-1, 3, -1};
  DefaultRayServer trees;
  CoreRayServer core;
  for (RayServerInterface* server : std::initializer_list<RayServerInterface*>{&trees, &core}) {
    server->addStaticTriangle(nullptr, 5, a, b, c);
    server->buildAccelerators(1, nullptr, nullptr, nullptr);
  }
  struct Case {
    double start;
    int skip, answer;
  } cases[] = {{0.9999999999, -1, 1}, {0.9999999999, 4, 1}, {1.0, -1, 0}, {1.0000000001, -1, 0}, {1.0000000001, 4, 0}};
  const float* corners[] = {a, b, c};
  const TriangleAt only = [&](int id, float, double v[9]) {
    for (int k = 0; k < 9; ++k) v[k] = corners[k / 3][k % 3];
    return id == 5;
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::Message() << k.start << " skip " << k.skip);
    RayQuery r;
    r.setDirection(0.0f, 0.0f, -1.0f);
    r.rayStart = k.start;
    r.skipId = k.skip;
    RayQuery t = r, q = r;
    Collect want(false), got(false);
    EXPECT_EQ(trees.traceRay(t, 0, &want, 0.0), k.answer);
    EXPECT_EQ(core.traceRay(r, 0, &got, 0.0), k.answer);
    EXPECT_TRUE(sameHitsUpToTies(want.hits, got.hits, q, 5, only));
    EXPECT_EQ(core.anyHit(q, 0), k.answer != 0);
  }
}

TEST(CoreRayServer, ARayStartingAtATrianglePassesItForWhatLiesBehindAsTheTreesDo) {
  // Triangles at distances 1 and 2, and for some cases a plane between them (beside the
  // accelerator); starts at, a hair beyond and a hair before the first triangle.
  const float a[3] = {-1, -1, -1}, b[3] = {3, -1, -1}, c[3] = {-1, 3, -1};
  const float d[3] = {-1, -1, -2}, e[3] = {3, -1, -2}, f[3] = {-1, 3, -2};
  struct Case {
    double start;
    bool plane;
    int id;
    double distance;
  } cases[] = {{1.0, false, 6, 2.0}, {1.0000000001, false, 6, 2.0}, {0.9999999999, false, 5, 1.0},
               {1.0, true, 7, 1.5},  {1.0000000001, true, 7, 1.5},  {0.9999999999, true, 5, 1.0}};
  const float* corners[] = {a, b, c, d, e, f};
  const TriangleAt both = [&](int id, float, double v[9]) {
    if (id != 5 && id != 6) return false;
    for (int k = 0; k < 9; ++k) v[k] = corners[(id - 5) * 3 + k / 3][k % 3];
    return true;
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::Message() << k.start << (k.plane ? " with the plane" : ""));
    Plane plane(-1.5);
    DefaultRayServer trees;
    CoreRayServer core;
    for (RayServerInterface* server : std::initializer_list<RayServerInterface*>{&trees, &core}) {
      server->addStaticTriangle(nullptr, 5, a, b, c);
      server->addStaticTriangle(nullptr, 6, d, e, f);
      if (k.plane) server->addUnboundedPrimitive(&plane, nullptr, 7);
      server->buildAccelerators(1, nullptr, nullptr, nullptr);
    }
    RayQuery r;
    r.setDirection(0.0f, 0.0f, -1.0f);
    r.rayStart = k.start;
    RayQuery t = r, q = r;
    Collect want(false), got(false);
    ASSERT_EQ(trees.traceRay(t, 0, &want, 0.0), 1);
    ASSERT_EQ(core.traceRay(r, 0, &got, 0.0), 1);
    EXPECT_TRUE(sameHitsUpToTies(want.hits, got.hits, q, 6, both));
    EXPECT_EQ(got.hits[0].id, k.id);
    EXPECT_DOUBLE_EQ(got.hits[0].distance, k.distance);
  }
}

TEST(CoreRayServer, ALonePrimitiveIsHitAsTheTreesHitItUpToTheEdgesOfItsBox) {
  // A unit sphere standing at the origin and one moving from x = 0 to x = 2 over the frame, each
  // the only geometry of its servers: rays through, grazing, starting inside, ending or starting
  // a hair from a hit, beside the sphere through its box, and parallel to the box's faces.
  struct Case {
    double origin[3];
    float direction[3];
    double start, end;
    float time;
  } cases[] = {
      {{-5, 0, 0}, {1, 0, 0}, 0, 1e18, 0.5f},
      {{-5, 0.99999, 0}, {1, 0, 0}, 0, 1e18, 0.5f},
      {{-5, 0.7, 0.7}, {1, 0, 0}, 0, 1e18, 0.5f},
      {{-5, 1, 0}, {1, 0, 0}, 0, 1e18, 0.5f},
      {{-5, 0.95, 0.95}, {1, 0, 0}, 0, 1e18, 0.5f},
      {{0, 0, 0}, {0, 0, 1}, 0, 1e18, 0.5f},
      {{-5, 0, 0}, {1, 0, 0}, 0, 4.0000001, 0.5f},
      {{-5, 0, 0}, {1, 0, 0}, 0, 3.9999999, 0.5f},
      {{-5, 0, 0}, {1, 0, 0}, 5.9999999, 1e18, 0.5f},
      {{-5, 0, 0}, {1, 0, 0}, 6.0000001, 1e18, 0.5f},
      {{0.3, 0.3, 5}, {0, 0, -1}, 0, 1e18, 0.5f},
      {{1.5, -5, 0}, {0, 1, 0}, 0, 1e18, 0.0f},
      {{1.5, -5, 0}, {0, 1, 0}, 0, 1e18, 0.5f},
      {{1.5, -5, 0}, {0, 1, 0}, 0, 1e18, 1.0f},
      {{-5, -5, -5}, {0.57735f, 0.57735f, 0.57735f}, 0, 1e18, 0.5f},
  };
  const double centre[3] = {0, 0, 0}, velocity[3] = {2, 0, 0};
  testprims::Sphere standing(0, 0, 0, 1);
  testprims::MovingSphere moving(centre, velocity, 1);
  for (int kind = 0; kind < 2; ++kind) {
    DefaultRayServer trees;
    CoreRayServer core;
    for (RayServerInterface* server : std::initializer_list<RayServerInterface*>{&trees, &core}) {
      if (kind == 0)
        server->addStaticPrimitive(&standing, nullptr, 3);
      else
        server->addMovingPrimitive(&moving, nullptr, 3);
      server->buildAccelerators(1, nullptr, nullptr, nullptr);
    }
    int hits = 0;
    for (const Case& k : cases) {
      SCOPED_TRACE(::testing::Message() << (kind ? "moving " : "standing ") << k.origin[0] << " " << k.origin[1]
                                      << " " << k.origin[2] << " from " << k.start << " to " << k.end << " at "
                                      << k.time);
      RayQuery r;
      for (int i = 0; i < 3; ++i) r.origin[i] = k.origin[i];
      r.setDirection(k.direction[0], k.direction[1], k.direction[2]);
      r.rayStart = k.start;
      r.maxDistance = k.end;
      r.time = k.time;
      RayQuery t = r, q = r;
      Collect want, got;
      const int n = trees.traceRay(t, 0, &want, 0.0);
      EXPECT_EQ(core.traceRay(r, 0, &got, 0.0), n);
      EXPECT_TRUE(sameHitsUpToTies(want.hits, got.hits, q, 0, [](int, float, double*) { return false; }));
      EXPECT_EQ(core.anyHit(q, 0), n > 0);
      hits += n;
    }
    EXPECT_GE(hits, 6);
  }
}

TEST(CoreRayServer, RaysWithAComponentThatIsNotFiniteOrOutOfRangeHitNothing) {
  CoreRayServer server;
  const float a[3] = {-1, -1, -1}, b[3] = {3, -1, -1}, c[3] = {-1, 3, -1};
  server.addStaticTriangle(nullptr, 7, a, b, c);
  server.buildAccelerators(1, nullptr, nullptr, nullptr);
  const double nan = std::nan(""), inf = INFINITY;
  struct Case {
    double origin[3];
    float direction[3];
    int answer;
  } cases[] = {
      {{0, 0, 0}, {0, 0, -1}, 1},
      {{nan, 0, 0}, {0, 0, -1}, 0},
      {{0, 0, inf}, {0, 0, -1}, 0},
      {{0, -inf, 0}, {0, 0, -1}, 0},
      {{0, 0, 1e39}, {0, 0, -1}, 0},  // beyond single precision
      {{0, 0, 0}, {float(inf), 0, -1}, 0},
      {{0, 0, 0}, {0, 0, float(nan)}, 0},
      // Finite, but beyond what the accelerator takes (its checks abort, its search misreads).
      {{0, 0, 1e19}, {0, 0, -1}, 0},
      {{0, 0, 0}, {1e20f, -2e20f, -2e21f}, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::Message() << k.origin[0] << " " << k.origin[1] << " " << k.origin[2] << " / "
                                    << k.direction[0] << " " << k.direction[1] << " " << k.direction[2]);
    RayQuery r;
    for (int i = 0; i < 3; ++i) r.origin[i] = k.origin[i];
    r.setDirection(k.direction[0], k.direction[1], k.direction[2]);
    RayQuery q = r;
    EXPECT_EQ(server.anyHit(q, 0), k.answer != 0);
    Collect got(false);
    EXPECT_EQ(server.traceRay(r, 0, &got, 0.0), k.answer);
    ASSERT_EQ(got.hits.size(), 1u);
    EXPECT_EQ(got.hits[0].id, k.answer ? 7 : 0);
    if (k.answer) {
      EXPECT_DOUBLE_EQ(got.hits[0].distance, 1.0);
    }
  }
}

// The shading context hands the server no ray whose origin, direction or extent is not finite:
// such a ray misses (a shadow ray is let through) without the server counting it, and the first
// of a render is logged, once.
TEST(CoreRayServer, AContextRayThatIsNotFiniteMissesWithoutReachingTheServerAndIsLoggedOnce) {
  CoreRayServer server;
  const float a[3] = {-1, -1, -1}, b[3] = {3, -1, -1}, c[3] = {-1, 3, -1};
  server.addStaticTriangle(nullptr, 7, a, b, c);
  server.buildAccelerators(1, nullptr, nullptr, nullptr);
  NUtils::testing::RecordingProgressCallback log;
  ShadingServices services;
  services.rayServer = &server;
  services.coreRayServer = &server;
  services.progress = &log;
  const double nan = std::nan(""), inf = INFINITY;
  struct Case {
    TracePoint origin;
    Vector direction;
    double from, to;
    bool hit;
  } cases[] = {
      {{0, 0, 0}, {0.0f, 0.0f, -1.0f}, 0.0, 1e18, true},
      {{nan, 0, 0}, {0.0f, 0.0f, -1.0f}, 0.0, 1e18, false},
      {{0, 0, -inf}, {0.0f, 0.0f, -1.0f}, 0.0, 1e18, false},
      {{0, 0, 0}, {0.0f, float(nan), -1.0f}, 0.0, 1e18, false},
      {{0, 0, 0}, {0.0f, 0.0f, -float(inf)}, 0.0, 1e18, false},
      {{0, 0, 0}, {0.0f, 0.0f, -1.0f}, nan, 1e18, false},
      {{0, 0, 0}, {0.0f, 0.0f, -1.0f}, 0.0, inf, false},
      {{0, 0, 0}, {0.0f, 0.0f, -1.0f}, -inf, 1e18, false},
  };
  for (bool shadow : {false, true}) {
    for (const Case& k : cases) {
      SCOPED_TRACE(::testing::Message() << (shadow ? "shadow " : "") << k.origin.x << " " << k.origin.z << " / "
                                      << k.direction.y << " " << k.direction.z << " / " << k.from << " " << k.to);
      NyraContext rc;
      rc.services = &services;
      rc.threadIndex = 0;
      rc.rayFlags = shadow ? rayFlagShadow : 0;
      rc.setRay(k.origin, k.direction, k.from, k.to);
      const uint64_t before = server.getRaysTracedCount();
      rc.traceCurrentRay();
      EXPECT_EQ(server.getRaysTracedCount() - before, k.hit ? 1u : 0u);
      if (shadow)
        EXPECT_EQ(rc.transmitted, k.hit ? Color(0, 0, 0) : Color(1, 1, 1));
      else
        EXPECT_EQ(rc.hasHit, k.hit);
    }
  }
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0],
            "A ray whose origin, direction or extent is not finite was not traced (origin (nan, 0, 0), direction (0, "
            "0, -1), from 0 to 1e+18); such rays miss");
  EXPECT_EQ(log.levels[0], kMessageWarning);
}

// A unit vector in double (the rays' directions are floats: the crossing distances below are
// taken with the float direction the ray carries).
void turned(double a, const double in[3], double out[3]) {
  out[0] = in[0];
  out[1] = in[1] * std::cos(a) - in[2] * std::sin(a);
  out[2] = in[1] * std::sin(a) + in[2] * std::cos(a);
}

// Rays that cross a wide triangle turned 0.3 about x, at a low angle to it, starting just past
// where they cross it (a ray continued behind a surface it passed, or started past it by a bias):
// at no angle does the search answer that triangle, in any of its forms, and the ray meets a
// second triangle beyond. (The accelerator's distance to a triangle met at an angle of 0.01 lies
// 1e-5 from the double one, beyond the band near the start that the double test covered: rays got
// back hits 1e-4 before their start.)
TEST(CoreRayServer, NoRayMeetsATriangleBeforeItsStartAtAnyAngle) {
  const double turn = 0.3;
  CoreRayServer server;
  // The triangles in single precision, as the server holds them: the first at z = 0 of the
  // turned frame, the second 0.5 below it.
  float corners[2][3][3];
  for (int t = 0; t < 2; ++t) {
    const double local[3][3] = {{-100, -100, -0.5 * t}, {300, -100, -0.5 * t}, {-100, 300, -0.5 * t}};
    for (int i = 0; i < 3; ++i) {
      double w[3];
      turned(turn, local[i], w);
      for (int k = 0; k < 3; ++k) corners[t][i][k] = float(w[k]);
    }
    server.addStaticTriangle(nullptr, t + 1, corners[t][0], corners[t][1], corners[t][2]);
  }
  server.buildAccelerators(1, nullptr, nullptr, nullptr);
  ShadingServices services;
  useRayServer(services, &server);
  services.prepareContexts();
  // The first triangle's corner and edges in double.
  double a[3], e1[3], e2[3];
  for (int k = 0; k < 3; ++k) {
    a[k] = corners[0][0][k];
    e1[k] = double(corners[0][1][k]) - a[k];
    e2[k] = double(corners[0][2][k]) - a[k];
  }
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  for (double angle : {0.3, 1e-2, 1e-3, 1e-4}) {
    for (double crossing : {0.5, 7.0, 60.0}) {
      for (double past : {1e-4, 1e-6, 1e-8}) {
        SCOPED_TRACE(::testing::Message() << "angle " << angle << ", crossing at " << crossing << ", start " << past
                                          << " past it");
        int wrong = 0;
        for (int i = 0; i < 40; ++i) {
          // A point of the first triangle and a direction down through it at the angle.
          const double phi = 2.0 * M_PI * u(rng);
          const double local[3] = {std::cos(phi) * std::cos(angle), std::sin(phi) * std::cos(angle), -std::sin(angle)};
          // Within 30 of the frame's origin in its plane.
          const double s = (100.0 + 60.0 * u(rng) - 30.0) / 400.0, r = (100.0 + 60.0 * u(rng) - 30.0) / 400.0;
          double d[3], p[3];
          turned(turn, local, d);
          for (int k = 0; k < 3; ++k) p[k] = a[k] + s * e1[k] + r * e2[k];
          RayQuery q;
          q.setDirection(float(d[0]), float(d[1]), float(d[2]));
          for (int k = 0; k < 3; ++k) q.origin[k] = p[k] - crossing * double(q.direction[k]);
          // Where the ray crosses the first triangle, as the server refines its hits in double.
          RayQuery first = q;
          ASSERT_TRUE(server.nearestHit(first, 0));
          ASSERT_EQ(first.hit.hitId, 1);
          q.rayStart = first.hit.distance + past;
          // Beyond the first triangle the ray meets the second (which at low angles it may pass by).
          RayQuery r0 = q, walked = q, any = q;
          const bool hit = server.nearestHit(r0, 0);
          bool early = hit && (r0.hit.hitId != 2 || !(r0.hit.distance > q.rayStart));
          Collect walk;
          server.traceRay(walked, 0, &walk, 0.0);
          for (const Hit& h : walk.hits) early = early || (h.result && (h.id != 2 || !(h.distance > q.rayStart)));
          // Nothing lies between the start and the second triangle.
          if (hit) any.maxDistance = r0.hit.distance * 0.999;
          early = early || server.anyHit(any, 0);
          // The context's trace from the ray's start.
          NyraContext rc;
          rc.init(&services, 0);
          rc.setRay(TracePoint(q.origin[0], q.origin[1], q.origin[2]),
                    Vector(q.direction[0], q.direction[1], q.direction[2]), q.rayStart, 1e18);
          IntersectionData data;
          early = early || rc.findIntersection(rc, data) != hit || (hit && !(data.distance > q.rayStart));
          wrong += early ? 1 : 0;
        }
        EXPECT_EQ(wrong, 0);
      }
    }
  }
}

// A query from a point along a direction.
RayQuery rayFrom(const Vector& from, const Vector& d) {
  RayQuery q;
  q.origin[0] = from.x;
  q.origin[1] = from.y;
  q.origin[2] = from.z;
  q.setDirection(d.x, d.y, d.z);
  return q;
}

// The eight corners of a cube from -1 to 1 turned 30 degrees about x and y in single precision,
// as a node's transform turns a mesh, and its twelve triangles, facing in.
struct TurnedCube {
  TurnedCube() {
    const float c = float(std::cos(M_PI / 6)), s = float(std::sin(M_PI / 6));
    for (int i = 0; i < 8; ++i) {
      const float x = i & 1 ? 1.0f : -1.0f, y = i & 2 ? 1.0f : -1.0f, z = i & 4 ? 1.0f : -1.0f;
      const float y1 = y * c - z * s, z1 = y * s + z * c;
      corners[i] = Vector(x * c + z1 * s, y1, -x * s + z1 * c);
    }
  }
  void addTo(CoreRayServer& server) const {
    const int faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    int id = 0;
    for (const auto& f : faces) {
      for (const auto& t : {std::array<int, 3>{f[0], f[1], f[2]}, std::array<int, 3>{f[0], f[2], f[3]}}) {
        const float* v[3] = {&corners[t[0]].x, &corners[t[1]].x, &corners[t[2]].x};
        server.addStaticTriangle(nullptr, id++, v[0], v[1], v[2]);
      }
    }
  }
  Vector corners[8];
};

// Rays from inside a turned cube of twelve triangles aimed at points of its edges: every one
// meets the cube on a triangle (within its edges), and a ray that leaves that point back into the
// cube, as a GI ray leaves a hit, meets the cube again. (The fast triangle test let one ray in
// twenty aimed at an edge through; a third of the hits lay a hair beyond their triangle's edge,
// outside the wall across it, and half the rays that left them left the cube.)
TEST(CoreRayServer, RaysAimedAtTheEdgesOfATurnedCubeMeetItOnATriangleAndRaysLeavingThereMeetItAgain) {
  const TurnedCube cube;
  CoreRayServer server;
  cube.addTo(server);
  server.buildAccelerators(1, nullptr, nullptr, nullptr);
  std::mt19937 rng(1);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  int missed = 0, beside = 0, left = 0;
  for (int i = 0; i < 20000; ++i) {
    const int a = int(u(rng) * 8.0f) & 7, b = a ^ (1 << (int(u(rng) * 3.0f) % 3));
    const Vector target = cube.corners[a] + (cube.corners[b] - cube.corners[a]) * u(rng);
    const Vector from = (cube.corners[int(u(rng) * 8.0f) & 7] + cube.corners[int(u(rng) * 8.0f) & 7]) * (0.4f * u(rng));
    const Vector d = normalize0(target - from);
    RayQuery q = rayFrom(from, d);
    if (!server.nearestHit(q, 0)) {
      ++missed;
      continue;
    }
    if (std::min({q.hit.weights[0], q.hit.weights[1], q.hit.weights[2]}) < 0.0f) ++beside;
    // Back into the cube, towards its centre and a little along the edge, from the hit's point.
    const double t = q.hit.distance;
    const double p[3] = {q.origin[0] + q.direction[0] * t, q.origin[1] + q.direction[1] * t,
                         q.origin[2] + q.direction[2] * t};
    const Vector back = normalize0(Vector(float(-p[0]), float(-p[1]), float(-p[2])) + (cube.corners[b] - cube.corners[a]) * 2.0f);
    RayQuery r;
    for (int k = 0; k < 3; ++k) r.origin[k] = p[k];
    r.setDirection(back.x, back.y, back.z);
    r.leaving = q.hit.primitive;
    r.rayStart = 1e-9;
    if (!server.nearestHit(r, 0)) ++left;
  }
  EXPECT_EQ(missed, 0);
  EXPECT_EQ(beside, 0);
  EXPECT_EQ(left, 0);
}

// Two facets of a sphere's tessellation (radius 1 about (0, 0, 1), 24 rings) that share an edge,
// seen from inside, and a plane far beyond them; a ray leaves the first facet 1e-7 from that edge,
// at 0.15 to it, across the edge: it meets the second facet 1.06e-6 on. (Rounded to floats, the
// accelerator's ray passed through the first facet near its edge, under the second, and met the
// plane: the ray left the sphere.)
TEST(CoreRayServer, ARayLeavingAFacetNearItsEdgeMeetsTheFacetAcrossIt) {
  const float a[3] = {-0x1.fffffep-2f, 0x1.fffffep-2f, 0x1.b504f4p+0f};
  const float b[3] = {-0x1.3988ep-1f, 0x1.6a09e8p-2f, 0x1.b504f4p+0f};
  const float c[3] = {-0x1.0ded84p-1f, 0x1.37af92p-2f, 0x1.cb1936p+0f};
  const float e[3] = {-0x1.2d10bcp-1f, 0x1.42ae44p-3f, 0x1.cb1936p+0f};
  Plane floor(0.0);
  CoreRayServer server;
  server.addStaticTriangle(nullptr, 1, a, b, c);
  server.addStaticTriangle(nullptr, 2, b, e, c);
  server.addUnboundedPrimitive(&floor, nullptr, 3);
  server.buildAccelerators(1, nullptr, nullptr, nullptr);
  // The first facet's primitive, from a hit on it.
  RayQuery first;
  first.origin[2] = 1.0;
  const Vector centre = (Vector(a[0], a[1], a[2]) + Vector(b[0], b[1], b[2]) + Vector(c[0], c[1], c[2])) * (1.0f / 3.0f);
  const Vector to = normalize0(centre - Vector(0.0f, 0.0f, 1.0f));
  first.setDirection(to.x, to.y, to.z);
  ASSERT_TRUE(server.nearestHit(first, 0));
  ASSERT_EQ(first.hit.hitId, 1);
  RayQuery q;
  q.origin[0] = -0x1.2ae455080f1acp-1;
  q.origin[1] = 0x1.59217f9614cc1p-2;
  q.origin[2] = 0x1.bc6eeb49c2429p+0;
  q.setDirection(-0x1.3957c6p-1f, -0x1.8571bp-1f, -0x1.bb816p-3f);
  q.leaving = first.hit.primitive;
  const Vector n = normalize0(crossProduct(Vector(b[0] - a[0], b[1] - a[1], b[2] - a[2]),
                                           Vector(c[0] - a[0], c[1] - a[1], c[2] - a[2])));
  q.leavingNormal[0] = n.x;
  q.leavingNormal[1] = n.y;
  q.leavingNormal[2] = n.z;
  q.rayStart = 2e-9;
  RayQuery any = q;
  ASSERT_TRUE(server.nearestHit(q, 0));
  EXPECT_EQ(q.hit.hitId, 2);
  EXPECT_NEAR(q.hit.distance, 1.0577e-6, 1e-9);
  any.maxDistance = 1.0;
  EXPECT_TRUE(server.anyHit(any, 0));
}

// A square of two triangles turned about two axes, its corners rounded to floats (so that its halves
// lie a little out of each other's plane), seen from its front; rays leave the first half at low
// angles (1e-6 to 1e-3) across the diagonal, as GI rays leave a hit: none meets the second half,
// which lies in the plane left. (Met from behind, the second half turned its normal to the ray,
// and the rays leaving it left the room: a sphere's quads.)
TEST(CoreRayServer, ARayLeavingAHalfOfASquareAtALowAngleNeverMeetsTheOtherHalf) {
  const double a = 0.5, b = 0.7;
  auto corner = [&](double x, double y, float out[3]) {
    const double y1 = y * std::cos(a), z1 = y * std::sin(a);
    out[0] = float(x * std::cos(b) + z1 * std::sin(b));
    out[1] = float(y1);
    out[2] = float(-x * std::sin(b) + z1 * std::cos(b));
  };
  float p[4][3];
  corner(-1.3, -0.9, p[0]);
  corner(1.1, -0.9, p[1]);
  corner(1.1, 1.2, p[2]);
  corner(-1.3, 1.2, p[3]);
  CoreRayServer server;
  server.addStaticTriangle(nullptr, 1, p[0], p[1], p[2]);
  server.addStaticTriangle(nullptr, 2, p[0], p[2], p[3]);
  server.buildAccelerators(1, nullptr, nullptr, nullptr);
  const Vector v0(p[0][0], p[0][1], p[0][2]), v1(p[1][0], p[1][1], p[1][2]), v2(p[2][0], p[2][1], p[2][2]);
  const Vector n = normalize0(crossProduct(v1 - v0, v2 - v0));
  const Vector diagonal = normalize0(v2 - v0), across = normalize0(crossProduct(n, diagonal));
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  int met = 0;
  for (int i = 0; i < 20000; ++i) {
    // A point of the first half near the diagonal, from a ray at its front.
    const float along = 0.1f + 0.8f * u(rng), off = 1e-6f * u(rng);
    const Vector target = v0 + (v2 - v0) * along - across * off;
    const Vector from = target + n * 2.0f + diagonal * (u(rng) - 0.5f);
    const Vector d = normalize0(target - from);
    RayQuery q = rayFrom(from, d);
    if (!server.nearestHit(q, 0) || q.hit.hitId != 1) continue;
    const double t = q.hit.distance;
    const double o[3] = {q.origin[0] + q.direction[0] * t, q.origin[1] + q.direction[1] * t,
                         q.origin[2] + q.direction[2] * t};
    const float angle = std::pow(10.0f, -6.0f + 3.0f * u(rng));
    const Vector out = normalize0(across + diagonal * (u(rng) - 0.5f) + n * angle);
    RayQuery r;
    for (int k = 0; k < 3; ++k) r.origin[k] = o[k];
    r.setDirection(out.x, out.y, out.z);
    r.leaving = q.hit.primitive;
    r.leavingNormal[0] = n.x;
    r.leavingNormal[1] = n.y;
    r.leavingNormal[2] = n.z;
    r.rayStart = 2e-9;
    if (server.nearestHit(r, 0)) ++met;
  }
  EXPECT_EQ(met, 0);
}

// The device's build threads are those of a render's pools (NYRA_RENDER_THREADS, else the
// processors the process may use); the environment's settings come after the device's own.
TEST(CoreRayServer, TheDeviceConfigurationTakesTheEnvironmentsAfterItsOwn) {
  const char* before = std::getenv("NYRA_EMBREE_CONFIG");
  const std::string kept = before ? before : "";
  const char* threadsBefore = std::getenv("NYRA_RENDER_THREADS");
  const std::string threadsKept = threadsBefore ? threadsBefore : "";
  const std::string own = "hugepages=1,threads=" + std::to_string(NUtils::getNumProcessors());
  struct Case {
    const char* value;    // null: unset
    const char* threads;  // NYRA_RENDER_THREADS, null: unset
    std::string config;
  } cases[] = {{nullptr, nullptr, own},
               {"", nullptr, own},
               {"isa=sse2", nullptr, own + ",isa=sse2"},
               {"isa=avx,verbose=1", nullptr, own + ",isa=avx,verbose=1"},
               {nullptr, "3", "hugepages=1,threads=3"},
               {"threads=7", "3", "hugepages=1,threads=3,threads=7"}};
  for (const Case& c : cases) {
    if (c.value)
      setenv("NYRA_EMBREE_CONFIG", c.value, 1);
    else
      unsetenv("NYRA_EMBREE_CONFIG");
    if (c.threads)
      setenv("NYRA_RENDER_THREADS", c.threads, 1);
    else
      unsetenv("NYRA_RENDER_THREADS");
    EXPECT_EQ(CoreRayServer::deviceConfig(), c.config) << (c.value ? c.value : "unset");
  }
  if (threadsBefore)
    setenv("NYRA_RENDER_THREADS", threadsKept.c_str(), 1);
  else
    unsetenv("NYRA_RENDER_THREADS");
  if (before)
    setenv("NYRA_EMBREE_CONFIG", kept.c_str(), 1);
  else
    unsetenv("NYRA_EMBREE_CONFIG");
}

TEST(CoreRayServer, HandsOutRayIdsAsTheTreesServerDoes) {
  CoreRayServer core;
  DefaultRayServer trees;
  for (RayServerInterface* s : {static_cast<RayServerInterface*>(&core), static_cast<RayServerInterface*>(&trees)}) {
    EXPECT_EQ(s->newRayId(), 1);
    EXPECT_EQ(s->reserveRayIds(10), 2);
    EXPECT_EQ(s->reserveRayIds(0), 12);
    EXPECT_EQ(s->newRayId(), 12);
    EXPECT_EQ(s->reserveRayIds(2147483647 - 13), 13);
    EXPECT_EQ(s->newRayId(), 1);
    EXPECT_EQ(s->newRayId(), 2);
  }
}

using testprims::Cluster;

TEST(CoreRayServer, ExpandsPrimitivesOnceWhenRaysFirstReachThemAndTracesWhatTheyExpandedTo) {
  std::mt19937 rng(7);
  testprims::ClusterScene scene(rng);
  auto& clusters = scene.clusters;

  CoreRayServer server;
  constexpr int kThreads = 4;
  for (int round = 0; round < 2; ++round) {
    for (auto& c : clusters) server.addStaticPrimitive(c.get(), nullptr, server.newRayId());
    server.buildAccelerators(kThreads, nullptr, nullptr, nullptr);
    EXPECT_EQ(server.expandedPrimitiveCount(), 0);
    std::atomic<int> wrong{0}, hits{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
      workers.emplace_back([&, t] {
        std::mt19937 r(100u * unsigned(round) + unsigned(t));
        for (int i = 0; i < 400; ++i) {
          RayQuery ray = testscenes::randomRay(r);
          ray.cullFlags = 0;
          RayQuery ref = ray;
          RayTreePrimitive* expected = scene.nearestLeaf(ref);
          Collect nearest(false);
          server.traceRay(ray, t, &nearest, 0.0);
          RayTreePrimitive* found = nearest.hits[0].result ? ray.hit.primitive : nullptr;
          if (found != expected) {
            ++wrong;
            continue;
          }
          if (!expected) continue;
          ++hits;
          if (nearest.hits[0].distance != ref.hit.distance) ++wrong;
          IntersectionData data;
          found->getRecordFiller()->setIntersectionData(ray, data);
          if (data.objectId != static_cast<Cluster*>(static_cast<RayTreePrimitive*>(found->owner))->index) ++wrong;
        }
      });
    }
    for (auto& w : workers) w.join();
    EXPECT_EQ(wrong.load(), 0) << "round " << round;
    EXPECT_GT(hits.load(), 100);
    EXPECT_GT(server.expandedPrimitiveCount(), 0);
    for (auto& c : clusters) EXPECT_LE(c->expansions.load(), round + 1) << "expanded twice in one build";
    server.releaseAccelerators();
    for (auto& c : clusters) EXPECT_EQ(c->expansions.load(), c->collapses.load());
    server.clearAll();
  }
}


// The sheet's spheres, each counting the rays that test it.
template <class Box>
struct CountedPart {
  template <class Part>
  struct Counted : Part {
    using Part::Part;
    int intersect(RayQuery& ray) override {
      ++tests;
      return Part::intersect(ray);
    }
    int tests = 0;
  };
  using Leaf = std::conditional_t<std::is_same_v<Box, StaticBox>, Counted<testprims::LeafSphere>,
                                  Counted<testprims::MovingSphere>>;
};

// A sheet of 64 x 64 counting spheres that a ray reaching its box expands into.
template <class Box>
class SphereSheet : public testprims::ExpandingSheet<Box, typename CountedPart<Box>::Leaf> {
 public:
  static constexpr int kSide = 64;
  static constexpr double kSpacing = 0.25, kRadius = 0.1, kSpeed = 0.5;
  // Every other row moves, the others stand.
  SphereSheet()
      : testprims::ExpandingSheet<Box, typename CountedPart<Box>::Leaf>(
            kSide, kSpacing, kRadius, [](int row) { return row % 2 ? kSpeed : 0.0; }) {}
  using testprims::ExpandingSheet<Box, typename CountedPart<Box>::Leaf>::parts;

  // The nearest hit of the ray by testing every sphere in order (null for none), left in the ray.
  RayTreePrimitive* nearest(RayQuery& ray) {
    ray.segStart = ray.rayStart;
    ray.segEnd = ray.maxDistance;
    RayTreePrimitive* found = nullptr;
    for (auto& p : parts) {
      const int tests = p->tests;
      if (p->intersect(ray)) found = p.get();
      p->tests = tests;
    }
    return found;
  }
  int tests() const {
    int n = 0;
    for (auto& p : parts) n += p->tests;
    return n;
  }
};

// Rays down onto the sheet and rays at random, each at a time of the shutter.
template <class Box>
void expandedPartsAreHitAsAllOfThemAndOnlyThoseNearTheRay() {
  SphereSheet<Box> sheet;
  CoreRayServer server;
  if constexpr (std::is_same_v<Box, StaticBox>)
    server.addStaticPrimitive(&sheet, nullptr, server.newRayId());
  else
    server.addMovingPrimitive(&sheet, nullptr, server.newRayId());
  ASSERT_EQ(server.buildAccelerators(1, nullptr, nullptr, nullptr), 1);
  std::mt19937 rng(21);
  std::uniform_real_distribution<float> across(-9.0f, 9.0f), lean(-0.3f, 0.3f), time(0.0f, 1.0f);
  int hits = 0, downward = 0, tests = 0;
  for (int i = 0; i < 2000; ++i) {
    const bool down = i % 2 == 0;
    RayQuery ray = down ? RayQuery() : testscenes::randomRay(rng);
    if (down) {
      ray.origin[0] = across(rng), ray.origin[1] = across(rng), ray.origin[2] = 5.0;
      ray.setDirection(lean(rng), lean(rng), -1.0f);
      ray.rayStart = 0.0;
      ray.maxDistance = 1e18;
      ray.resetHit();
      ray.hit.distance = ray.maxDistance;
    }
    ray.cullFlags = 0;
    ray.time = time(rng);
    RayQuery ref = ray;
    RayTreePrimitive* want = sheet.nearest(ref);
    const int before = sheet.tests();
    Collect nearest(false);
    server.traceRay(ray, 0, &nearest, 0.0);
    if (down) {
      tests += sheet.tests() - before;
      ++downward;
    }
    RayTreePrimitive* got = nearest.hits[0].result ? ray.hit.primitive : nullptr;
    ASSERT_EQ(got, want) << "ray " << i;
    if (!want) continue;
    ++hits;
    EXPECT_EQ(ray.hit.distance, ref.hit.distance) << "ray " << i;
  }
  EXPECT_GT(hits, 300);
  // A ray down onto the sheet crosses the boxes of a few spheres, not all 4096 of them.
  EXPECT_LT(double(tests) / downward, 100.0);
  server.releaseAccelerators();
  server.clearAll();
}

TEST(CoreRayServer, ARayTestsOnlyTheExpandedPartsNearItAndHitsWhatTestingAllOfThemHits) {
  {
    SCOPED_TRACE("standing parts");
    expandedPartsAreHitAsAllOfThemAndOnlyThoseNearTheRay<StaticBox>();
  }
  {
    SCOPED_TRACE("moving parts");
    expandedPartsAreHitAsAllOfThemAndOnlyThoseNearTheRay<MovingBox>();
  }
}

}  // namespace
}  // namespace NUtils
