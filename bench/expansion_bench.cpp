// Rays through a primitive that expands, when a ray first reaches it, into a square sheet of
// small spheres (as a smoothed face expands into its leaf triangles), standing or moving, traced
// through the core's ray server: rays per second down onto the sheet as its side grows.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <type_traits>
#include <vector>

#include "core/shading/core_rayserver.h"
#include "core/shading/testclusters.h"

namespace {

using namespace NUtils;

template <class Box>
using Part = std::conditional_t<std::is_same_v<Box, StaticBox>, testprims::LeafSphere, testprims::MovingSphere>;

template <class Box>
using Sheet = testprims::ExpandingSheet<Box, Part<Box>>;

struct NoCallback : IntersectCallback {
  int onIntersection(RayQuery&, int, int) override { return 0; }
};

template <class Box>
void BM_RaysOntoAnExpandedSheet(benchmark::State& state) {
  const int side = int(state.range(0));
  Sheet<Box> sheet(side, 0.25, 0.1, [](int) { return 0.05; });
  CoreRayServer server;
  if constexpr (std::is_same_v<Box, StaticBox>)
    server.addStaticPrimitive(&sheet, nullptr, server.newRayId());
  else
    server.addMovingPrimitive(&sheet, nullptr, server.newRayId());
  server.buildAccelerators(1, nullptr, nullptr, nullptr);
  std::mt19937 rng(5);
  const float half = float(side) * 0.125f;
  std::uniform_real_distribution<float> across(-half, half), lean(-0.3f, 0.3f), time(0.0f, 1.0f);
  std::vector<RayQuery> rays(4096);
  for (RayQuery& ray : rays) {
    ray.origin[0] = across(rng), ray.origin[1] = across(rng), ray.origin[2] = 5.0;
    ray.setDirection(lean(rng), lean(rng), -1.0f);
    ray.rayStart = 0.0;
    ray.maxDistance = 1e18;
    ray.cullFlags = 0;
    ray.time = time(rng);
  }
  NoCallback first;
  size_t i = 0;
  int hits = 0;
  for (auto _ : state) {
    RayQuery ray = rays[i++ % rays.size()];
    ray.resetHit();
    ray.hit.distance = ray.maxDistance;
    hits += server.traceRay(ray, 0, &first, 0.0) != 0;
  }
  benchmark::DoNotOptimize(hits);
  state.SetItemsProcessed(int64_t(state.iterations()));
  server.releaseAccelerators();
  server.clearAll();
}

BENCHMARK_TEMPLATE(BM_RaysOntoAnExpandedSheet, StaticBox)->Arg(8)->Arg(32)->Arg(90);
BENCHMARK_TEMPLATE(BM_RaysOntoAnExpandedSheet, MovingBox)->Arg(8)->Arg(32)->Arg(90);

}  // namespace

BENCHMARK_MAIN();
