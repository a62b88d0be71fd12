// Expandable primitives in a hosted ray server: expanded when rays first reach them, traced with
// the same nearest hits as a brute-force reference, their hits handed up to the owner, collapsed
// when the server is released.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "core/shading/primitives.h"
#include "core/shading/testclusters.h"
#include "raytrees/dynhandler.h"
#include "raytrees/testprims.h"
#include "raytrees/testscenes.h"

namespace NUtils {
namespace {

using testprims::Cluster;

// Keeps the last hit reported to it. A ray that hits nothing leaves the primitive null, which is
// also what the test takes as the reference's answer for a miss.
struct Nearest : IntersectCallback {
  int onIntersection(RayQuery& ray, int result, int) override {
    if (result) {
      distance = ray.hit.distance;
      primitive = ray.hit.primitive;
    }
    return 0;
  }
  double distance = -1;
  RayTreePrimitive* primitive = nullptr;
};

TEST(HostedRayServer, ExpandsPrimitivesWhenRaysReachThemAndTracesThemExactly) {
  std::mt19937 rng(7);
  testprims::ClusterScene scene(rng);
  auto& clusters = scene.clusters;

  HostedRayServer server;
  for (auto& c : clusters) server.addStaticPrimitive(c.get(), nullptr, server.newRayId());
  constexpr int kThreads = 4;
  // The second round builds again without adding the clusters anew, so it checks that the
  // primitives outlast releaseAccelerators and can expand again.
  for (int round = 0; round < 2; ++round) {
    server.buildAccelerators(kThreads, nullptr, nullptr, nullptr);
    // Nothing is expanded before a ray reaches it.
    EXPECT_EQ(server.handler().expandedCount(), 0);
    std::atomic<int> wrong{0}, hits{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
      workers.emplace_back([&, t] {
        // A generator per thread, as std::mt19937 can't be shared unlocked; the seeds differ too,
        // e.g. 102 for thread 2 of round 1.
        std::mt19937 r(100u * unsigned(round) + unsigned(t));
        for (int i = 0; i < 400; ++i) {
          RayQuery ray = testscenes::randomRay(r);
          ray.cullFlags = 0;
          // Copied before either search, so the reference starts from the same untouched ray.
          RayQuery ref = ray;
          RayTreePrimitive* expected = scene.nearestLeaf(ref);
          Nearest nearest;
          server.traceRay(ray, t, &nearest, 0.0);
          if (nearest.primitive != expected) {
            ++wrong;
            continue;
          }
          // Both sides found nothing: agreement, but not counted as a hit.
          if (!expected) continue;
          ++hits;
          if (nearest.distance != ref.hit.distance) ++wrong;
          IntersectionData data;
          nearest.primitive->getRecordFiller()->setIntersectionData(ray, data);
          // The void pointer goes back through RayTreePrimitive first, so that the step to Cluster
          // can adjust for where that base lies in it.
          auto* owner = static_cast<Cluster*>(static_cast<RayTreePrimitive*>(nearest.primitive->owner));
          if (data.objectId != owner->index) ++wrong;
        }
      });
    }
    for (auto& w : workers) w.join();
    EXPECT_EQ(wrong.load(), 0) << "round " << round;
    EXPECT_GT(hits.load(), 100);
    EXPECT_GT(server.handler().expandedCount(), 0);
    // The counts run on over the rounds: at most 1 after the first, 2 after the second, even when
    // several threads reach a cluster at once. A cluster no ray reached stays lower.
    for (auto& c : clusters) EXPECT_LE(c->expansions.load(), round + 1) << "expanded twice in one build";
    server.releaseAccelerators();
    EXPECT_EQ(server.handler().expandedCount(), 0);
    for (auto& c : clusters) EXPECT_EQ(c->expansions.load(), c->collapses.load());
  }
  server.clearAll();
}

}  // namespace
}  // namespace NUtils
