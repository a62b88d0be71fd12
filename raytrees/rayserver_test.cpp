/*
 * Checks the default ray server against brute force and against its calling rules. Scene fills a
 * server with triangles, spheres and a plane, and after the build reads the stored triangles back,
 * so that its own nearest-hit search runs over the same data the trees hold. Collector records
 * what the server reports, and the tests compare numbers, results and distances with that
 * reference or with fixed values. The order is fill, build, collect, then trace, with a separate
 * thread index for each tracing thread.
 */
#include "raytrees/rayserver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <mutex>
#include <string>
#include <thread>

#include "raytrees/testprims.h"
#include "raytrees/testscenes.h"
#include "sdk/utils/testing/quiet_progress.h"
#include "sdk/utils/thread_manager.h"

namespace NUtils {
namespace {

using testprims::MovingSphere;
using testprims::Sphere;

// An unbounded plane z = height, seen from both sides.
class Plane : public RayTreePrimitive {
 public:
  explicit Plane(double h) : height(h) {}
  // Rejects a ray parallel to the plane before dividing, and accepts a crossing only inside the
  // current segment and nearer than the hit held so far. With height -20, origin z 0 and direction
  // z -1, t is 20.
  int intersect(RayQuery& ray) override {
    if (id == ray.skipId || ray.direction[2] == 0) return 0;
    const double t = (height - ray.origin[2]) / double(ray.direction[2]);
    // Written as a negated test so that a NaN t is rejected too.
    if (!(t > ray.segStart && t < ray.segEnd && t < ray.hit.distance)) return 0;
    ray.hit.distance = t;
    ray.hit.primitive = this;
    ray.hit.hitId = id;
    return 1;
  }
  double height;
};

// Collects every hit it is given; answers goOn until it has seen `limit` hits.
class Collector : public IntersectCallback {
 public:
  // The answer is worked out after the hit is recorded: with limit 1 the first call returns 0 and
  // ends the trace, with limit 1000 the first 999 calls return 1.
  int onIntersection(RayQuery& ray, int result, int number) override {
    numbers.push_back(number);
    results.push_back(result);
    distances.push_back(ray.hit.distance);
    ids.push_back(ray.hit.hitId);
    return int(numbers.size()) < limit;
  }
  int limit = 1000;
  std::vector<int> numbers, results, ids;
  std::vector<double> distances;
};

// A scene of every kind the server holds, with a brute-force nearest hit over all of it.
struct Scene {
  std::vector<testscenes::Triangle> tris = testscenes::randomTriangles(6000, 31);
  std::vector<testscenes::MovingTriangle> moving = testscenes::randomMovingTriangles(4000, 32);
  std::vector<Sphere> spheres = testprims::randomSpheres(500, 33);
  std::vector<MovingSphere> movingSpheres = testprims::randomMovingSpheres(500, 34);
  Plane plane{-20.0};
  int nextId = 0;

  // One counter numbers all kinds, so no two objects share an id. The server is handed addresses
  // of the spheres and the plane in this scene, so the scene must outlive the server's traces and
  // its vectors must not grow.
  void fill(DefaultRayServer& server) {
    for (const auto& t : tris) server.addStaticTriangle(nullptr, nextId++, t.data(), t.data() + 3, t.data() + 6);
    for (const auto& m : moving) {
      server.addMovingTriangle(nullptr, nextId++, m.start, m.start + 3, m.start + 6, m.end, m.end + 3, m.end + 6, m.t0,
                               m.t1);
    }
    for (auto& s : spheres) server.addStaticPrimitive(&s, nullptr, nextId++);
    for (auto& s : movingSpheres) server.addMovingPrimitive(&s, nullptr, nextId++);
    server.addUnboundedPrimitive(&plane, nullptr, nextId++);
  }

  std::vector<SimpleStaticTriangle*> stored;
  std::vector<SimpleMovingTriangle*> storedMoving;

  // The triangles as the built server holds them.
  void collect(DefaultRayServer& server) {
    StaticTriangleTree& st = server.staticTree();
    // The cursor is state of the pool, so it is rewound before the walk; next ends the walk with
    // null.
    st.faces.resetCursor();
    while (SimpleStaticTriangle* t = st.faces.next()) stored.push_back(t);
    MBTree& mb = server.motionBlurTree();
    mb.triangles.resetCursor();
    while (SimpleMovingTriangle* t = mb.triangles.next()) storedMoving.push_back(t);
  }

  // Nearest distance over everything, or -1.
  double nearest(RayQuery ray) {
    // The ray is a copy, so the hit is reset here without touching the caller's. Starting the hit
    // distance at maxDistance makes it the far limit, and each later test gets the nearest
    // distance so far.
    ray.resetHit();
    ray.hit.distance = ray.maxDistance;
    for (SimpleStaticTriangle* t : stored) intersectStaticTriangle(t, ray, ray.rayStart, ray.hit.distance);
    for (SimpleMovingTriangle* t : storedMoving) intersectMovingTriangle(t, ray, ray.rayStart, ray.hit.distance);
    // The plane reads its limits from the segment instead of taking them as arguments, so the
    // segment is set to the whole ray first.
    ray.segStart = ray.rayStart;
    ray.segEnd = ray.maxDistance;
    for (auto& s : spheres) s.intersect(ray);
    for (auto& s : movingSpheres) s.intersect(ray);
    plane.intersect(ray);
    return ray.hit.primitive ? ray.hit.distance : -1;
  }
};

RayQuery timedRay(std::mt19937& rng) {
  RayQuery ray = testscenes::randomRay(rng);
  ray.time = std::uniform_real_distribution<float>(0.0f, 1.0f)(rng);
  return ray;
}

TEST(DefaultRayServer, NearestHitsMatchBruteForceWithOneAndEightThreads) {
  for (int threads : {1, 8}) {
    Scene scene;
    DefaultRayServer server;
    RayServerOptions options;
    server.setOptions(&options);
    scene.fill(server);
    TreeJobPool pool(8);
    server.staticTree().buildThreadCount = threads;
    server.motionBlurTree().buildThreadCount = threads;
    if (threads == 1) {
      server.buildTrees(threads, nullptr, nullptr, &pool);
    } else {
      // The threaded build on the core's thread manager, reporting to a progress callback.
      struct Titles : testing::QuietProgressCallback {
        std::mutex lock;
        std::vector<std::string> seen;
        void SetProgTitle(const char* title) override {
          std::lock_guard<std::mutex> g(lock);
          seen.push_back(title);
        }
      } progress;
      WinThreadManager* manager = newWinThreadManager();
      server.buildAccelerators(threads, nullptr, &progress, manager);
      deleteWinThreadManager(manager);
      EXPECT_EQ(progress.seen, (std::vector<std::string>{"Building static raycast accelerator...",
                                                         "Building motion blur raycast accelerator..."}));
    }
    // Collected before the workers start, since the walk moves shared cursors and fills the
    // vectors; from here on the threads only read those vectors.
    scene.collect(server);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
      workers.emplace_back([&, t] {
        std::mt19937 rng(40 + t);
        for (int i = 0; i < 300; ++i) {
          RayQuery ray = timedRay(rng);
          Collector first;
          first.limit = 1;
          const int n = server.traceRay(ray, t, &first, 0.0);
          const double expected = scene.nearest(ray);
          // A miss after a build still makes one closing call, with result 0 and a hit count of 0.
          if (expected < 0) {
            ASSERT_EQ(n, 0);
            ASSERT_EQ(first.numbers, std::vector<int>{0});
            ASSERT_EQ(first.results, std::vector<int>{0});
          } else {
            ASSERT_EQ(n, 1);
            // The tolerance is relative: at distance 20 it is 2e-11. A failing ASSERT leaves only
            // this lambda, so the other workers run on.
            ASSERT_NEAR(first.distances[0], expected, 1e-12 * expected) << "ray " << i;
          }
        }
      });
    }
    // Joining first makes the ray count below final: 300 for one thread, 2400 for eight.
    for (auto& w : workers) w.join();
    EXPECT_EQ(server.getRaysTracedCount(), uint64_t(300 * threads));
  }
}

// Answers abort from both questions after a number of them, and records the titles.
class AbortingProgress : public testscenes::AbortingProgress {
 public:
  using testscenes::AbortingProgress::AbortingProgress;
  void SetProgTitle(const char* title) override { titles.push_back(title); }
  int CheckForAbort() override { return asked(); }
  std::vector<std::string> titles;
};

// Aborts at once, after 200 questions and after 20000, so the build is stopped at different
// stages. Both titles are expected each time: a stopped static build does not skip the motion blur
// one.
TEST(DefaultRayServer, AbortedBuildTracesWithWhatWasPlaced) {
  for (int after : {0, 200, 20000}) {
    Scene scene;
    DefaultRayServer server;
    scene.fill(server);
    TreeJobPool pool(8);
    AbortingProgress progress(after);
    server.buildTrees(8, nullptr, &progress, &pool);
    EXPECT_EQ(progress.titles, (std::vector<std::string>{"Building static raycast accelerator...",
                                                         "Building motion blur raycast accelerator..."}));
    scene.collect(server);
    std::mt19937 rng(77);
    for (int i = 0; i < 300; ++i) {
      RayQuery ray = timedRay(rng);
      // Tracing writes into the ray, so the reference search starts from this copy.
      const RayQuery before = ray;
      Collector all;
      const int n = server.traceRay(ray, i % 8, &all, 0.0);
      ASSERT_EQ(int(all.numbers.size()), n + 1);
      // The first hit is no nearer than the nearest of everything added: faces the abort left
      // out are only missed, never invented.
      if (n > 0) {
        ASSERT_GE(all.distances[0], scene.nearest(before) * (1 - 1e-12));
      }
    }
  }
}

TEST(DefaultRayServer, HitsComeInOrderWithTheirNumbers) {
  Scene scene;
  DefaultRayServer server;
  scene.fill(server);
  server.buildAccelerators(1, nullptr, nullptr, nullptr);
  std::mt19937 rng(5);
  int multi = 0;
  for (int i = 0; i < 200; ++i) {
    RayQuery ray = timedRay(rng);
    ray.rayStart = 0;
    ray.maxDistance = 1e18f;
    Collector all;
    const int n = server.traceRay(ray, 0, &all, 0.0);
    // Numbers 0, 2, 3, ... then the closing call with result 0 and the count.
    ASSERT_EQ(int(all.numbers.size()), n + 1);
    for (int k = 0; k < n; ++k) {
      // For three hits the numbers are 0, 2, 3 and the closing call brings 3.
      ASSERT_EQ(all.numbers[size_t(k)], k == 0 ? 0 : k + 1);
      ASSERT_NE(all.results[size_t(k)], 0);
      if (k > 0) {
        ASSERT_GE(all.distances[size_t(k)], all.distances[size_t(k - 1)]);
      }
    }
    ASSERT_EQ(all.numbers.back(), n);
    ASSERT_EQ(all.results.back(), 0);
    multi += n > 2;
  }
  // Without rays of three or more hits the order checks above would prove little, so more than 20
  // of the 200 must have them.
  EXPECT_GT(multi, 20);
}

TEST(DefaultRayServer, CallbackThatStopsGetsNoFurtherCall) {
  Scene scene;
  DefaultRayServer server;
  server.addUnboundedPrimitive(&scene.plane, nullptr, 5);
  Plane second(-30.0);
  server.addUnboundedPrimitive(&second, nullptr, 6);
  server.buildAccelerators(1, nullptr, nullptr, nullptr);
  RayQuery ray;
  ray.setDirection(0, 0, -1);
  Collector stop;
  stop.limit = 1;
  // Stopping suppresses the closing call as well: one number is recorded, not two.
  EXPECT_EQ(server.traceRay(ray, 0, &stop, 0.0), 1);
  EXPECT_EQ(stop.numbers, std::vector<int>{0});
  EXPECT_EQ(stop.ids, std::vector<int>{5});
  RayQuery again;
  again.setDirection(0, 0, -1);
  Collector all;
  EXPECT_EQ(server.traceRay(again, 0, &all, 0.0), 2);
  EXPECT_EQ(all.numbers, (std::vector<int>{0, 2, 2}));
  EXPECT_EQ(all.ids[1], 6);
  EXPECT_EQ(all.distances[1], 30.0);
}

TEST(DefaultRayServer, TraceBeforeBuildAndAddRules) {
  DefaultRayServer server;
  RayQuery ray;
  Collector c;
  // Before a build there is no closing call at all, unlike a miss in a built server.
  EXPECT_EQ(server.traceRay(ray, 0, &c, 0.0), 0);
  EXPECT_TRUE(c.numbers.empty());
  // Collinear vertices are not stored; the call still answers 1.
  const float a[3] = {0, 0, 0}, b[3] = {1, 1, 1}, cc[3] = {2, 2, 2}, d[3] = {0, 1, 0};
  const float inf[3] = {INFINITY, 0, 0};
  EXPECT_EQ(server.addStaticTriangle(nullptr, 1, a, b, cc), 1);
  EXPECT_EQ(server.addStaticTriangle(nullptr, 2, a, b, inf), 1);
  EXPECT_EQ(server.staticTree().faces.count(), 0);
  EXPECT_EQ(server.addStaticTriangle(nullptr, 3, a, b, d), 1);
  EXPECT_EQ(server.staticTree().faces.count(), 1);
  // A moving triangle degenerate at its start but not at its end is stored; degenerate at both is not.
  EXPECT_EQ(server.addMovingTriangle(nullptr, 4, a, b, cc, a, b, d, 0, 1), 1);
  EXPECT_EQ(server.addMovingTriangle(nullptr, 5, a, b, cc, a, b, cc, 0, 1), 1);
  EXPECT_EQ(server.motionBlurTree().triangles.count(), 1);
  server.buildAccelerators(2, nullptr, nullptr, nullptr);
  StaticBox box;
  server.getBounds(box);
  EXPECT_LE(box.pmin[0], 0.0f);
  EXPECT_GE(box.pmax[1], 1.0f);
  RayQuery miss;
  miss.origin[2] = 100;
  miss.setDirection(0, 0, 1);
  Collector none;
  EXPECT_EQ(server.traceRay(miss, 1, &none, 0.0), 0);
  EXPECT_EQ(none.numbers, std::vector<int>{0});
  EXPECT_EQ(server.releaseAccelerators(), 0);
  // One static and one moving triangle are still counted: releasing the accelerators keeps the
  // added geometry.
  EXPECT_EQ(server.getStoredPrimitiveCount(), 2u);
}

TEST(DefaultRayServer, RayIdsAndDynamicDepthLimit) {
  DefaultRayServer server;
  EXPECT_EQ(server.options().maxLevels, 40);
  EXPECT_EQ(server.newRayId(), 1);
  EXPECT_EQ(server.newRayId(), 2);
  // Reserves 3 to 12, so the next single id is 13.
  EXPECT_EQ(server.reserveRayIds(10), 3);
  EXPECT_EQ(server.newRayId(), 13);
  EXPECT_EQ(server.reserveRayIds(INT_MAX - 5), 1);  // would overflow: starts again at 1
  // The last reservation left INT_MAX - 4 as the next id, so this one overflows too and leaves
  // INT_MAX - 9.
  EXPECT_EQ(server.reserveRayIds(INT_MAX - 10), 1);
  const int before = server.reserveRayIds(0);
  EXPECT_EQ(before, INT_MAX - 9);
  // Takes INT_MAX - 9 to INT_MAX - 1, so the next id would be INT_MAX and the count starts over.
  server.reserveRayIds(9);
  EXPECT_EQ(server.newRayId(), 1);  // INT_MAX itself is never handed out
  EXPECT_EQ(server.newRayId(), 2);
  // Levels above 100 are cut to 100 and smaller ones are taken as given; the limit is read after a
  // build with the new options.
  for (auto [levels, limit] : {std::pair{150, 100}, std::pair{99, 99}, std::pair{60, 60}}) {
    RayServerOptions o;
    o.maxLevels = levels;
    server.setOptions(&o);
    server.buildAccelerators(1, nullptr, nullptr, nullptr);
    EXPECT_EQ(server.dynamicDepthLimit(), limit);
  }
}

}  // namespace
}  // namespace NUtils
