// The core's ray server against the settings library's trees on the same geometry and rays: the
// same nearest hits and hit sequences (distances and weights to double precision), the callback
// protocol, ids and counts, and primitives expanded when rays first reach them.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "core/shading/core_rayserver.h"
#include "core/shading/primitives.h"
#include "plugins/settings/raytrees/rayserver.h"
#include "plugins/settings/raytrees/testclusters.h"
#include "plugins/settings/raytrees/testprims.h"
#include "plugins/settings/raytrees/testscenes.h"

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
  std::vector<testscenes::Triangle> triangles;
  std::vector<testscenes::MovingTriangle> moving;
  std::vector<testprims::Sphere> spheres;
  std::vector<testprims::MovingSphere> movingSpheres;
  Plane plane{-11.0};
};

// Weights belong to triangle hits (ids up to lastTriangle); a primitive leaves them as they were.
void expectSameHits(const std::vector<Hit>& want, const std::vector<Hit>& got, int ray, int lastTriangle) {
  ASSERT_EQ(want.size(), got.size()) << "ray " << ray;
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(want[i].result, got[i].result) << "ray " << ray << " hit " << i;
    EXPECT_EQ(want[i].number, got[i].number) << "ray " << ray << " hit " << i;
    if (!want[i].result) continue;
    EXPECT_EQ(want[i].id, got[i].id) << "ray " << ray << " hit " << i;
    EXPECT_NEAR(want[i].distance, got[i].distance, 1e-9 * std::max(1.0, std::abs(want[i].distance)))
        << "ray " << ray << " hit " << i;
    if (want[i].id > lastTriangle) continue;
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(want[i].weights[k], got[i].weights[k], 2e-6) << "ray " << ray;
  }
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
    EXPECT_EQ(core.traceRay(b, 0, &got, step), n) << "ray " << i;
    expectSameHits(want.hits, got.hits, i, int(scene.triangles.size() + scene.moving.size()));
    hits += n;
    if (HasFailure()) break;
  }
  EXPECT_GT(hits, 2000);
  EXPECT_EQ(core.getRaysTracedCount(), 3000u);
}

TEST(CoreRayServer, TheAnyHitSearchAnswersWhetherTheNearestHitSearchFindsAHit) {
  // Random rays through every kind of geometry, also from a start a hair before or past their
  // first hit, short of it, skipping its face and culling either side; a ray answered "no hit"
  // counts as traced, one answered "hit" is left to the search for its hits.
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
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.start << " skip " << k.skip);
    RayQuery r;
    r.setDirection(0.0f, 0.0f, -1.0f);
    r.rayStart = k.start;
    r.skipId = k.skip;
    RayQuery t = r, q = r;
    Collect want(false), got(false);
    EXPECT_EQ(trees.traceRay(t, 0, &want, 0.0), k.answer);
    EXPECT_EQ(core.traceRay(r, 0, &got, 0.0), k.answer);
    expectSameHits(want.hits, got.hits, 0, 5);
    EXPECT_EQ(core.anyHit(q, 0), k.answer != 0);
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
      SCOPED_TRACE(testing::Message() << (kind ? "moving " : "standing ") << k.origin[0] << " " << k.origin[1]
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
      expectSameHits(want.hits, got.hits, 0, 0);
      EXPECT_EQ(core.anyHit(q, 0), n > 0);
      hits += n;
    }
    EXPECT_GE(hits, 6);
  }
}

TEST(CoreRayServer, RaysWithAnInfiniteOrNaNComponentHitNothing) {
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
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.origin[0] << " " << k.origin[1] << " " << k.origin[2] << " / "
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
  auto& reference = scene.reference;
  auto& leafOf = scene.leafOf;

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
          ref.segStart = ref.rayStart;
          ref.segEnd = ref.maxDistance;
          RayTreePrimitive* expected = nullptr;
          for (size_t k = 0; k < reference.size(); ++k) {
            testprims::Sphere copy = reference[k];
            if (copy.intersect(ref)) expected = leafOf[k];
          }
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

}  // namespace
}  // namespace NUtils
