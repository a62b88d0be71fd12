// Rays through a primitive that expands, when a ray first reaches it, into a square sheet of
// small spheres (as a smoothed face expands into its leaf triangles), standing or moving, traced
// through the core's ray server: rays per second down onto the sheet as its side grows.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <type_traits>
#include <vector>

#include "core/shading/core_rayserver.h"
#include "core/shading/primitives.h"
#include "raytrees/testprims.h"

namespace {

using namespace NUtils;

template <class Box>
class Sheet : public DynamicPrimitive<Box> {
 public:
  using Part = std::conditional_t<std::is_same_v<Box, StaticBox>, testprims::SphereOver<DynamicPrimitive<StaticBox>>,
                                  testprims::MovingSphere>;
  explicit Sheet(int side) {
    this->needsPreparation = 1;
    for (int j = 0; j < side; ++j)
      for (int i = 0; i < side; ++i) {
        const double c[3] = {(i - side / 2) * 0.25, (j - side / 2) * 0.25, 0.0};
        if constexpr (std::is_same_v<Box, StaticBox>) {
          parts.push_back(std::make_unique<Part>(c[0], c[1], c[2], 0.1));
        } else {
          const double v[3] = {0.05, 0.0, 0.0};
          parts.push_back(std::make_unique<Part>(c, v, 0.1));
        }
      }
  }
  void getBBox(Box& box) override {
    Box b;
    box = Box();
    for (auto& p : parts) {
      p->getBBox(b);
      if constexpr (std::is_same_v<Box, StaticBox>) {
        box.grow(b);
      } else {
        box.tmin = std::min(box.tmin, b.tmin);
        box.tmax = std::max(box.tmax, b.tmax);
        box.base.grow(b.base);
        box.velocity.grow(b.velocity);
      }
    }
  }
  void splitBBox(int, float, Box& lo, Box& hi) override {
    getBBox(lo);
    hi = lo;
  }
  int expand(DynamicRaycaster<Box>* registry, int thread) override {
    const int first = registry->reserveRayIds(int(parts.size()));
    for (size_t i = 0; i < parts.size(); ++i) registry->insert(thread, parts[i].get(), this, first + int(i));
    return 0;
  }
  int collapse(DynamicRaycaster<Box>* registry, int thread) override {
    for (auto& p : parts) registry->remove(thread, p.get());
    return 0;
  }
  std::vector<std::unique_ptr<Part>> parts;
};

struct NoCallback : IntersectCallback {
  int onIntersection(RayQuery&, int, int) override { return 0; }
};

template <class Box>
void BM_RaysOntoAnExpandedSheet(benchmark::State& state) {
  const int side = int(state.range(0));
  Sheet<Box> sheet(side);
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
