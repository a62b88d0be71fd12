// Displaced triangles of the 3D path: one face of 64 edge lengths per side expanded into its grid
// pieces and every piece into its micro-triangles, under a wave displacement; micro-triangles
// expanded per second and the bytes the expansions report per micro-triangle.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>

#include "bench/bench_registry.h"
#include "plugins/geometry/displacedmesh/displaced_triangles.h"

namespace {

using namespace NUtils;

class Wave : public StaticDisplacementFunc {
 public:
  Vector& getDisplacement(Vector& out, int, int, float u, float v, int) override {
    return out = Vector(0.0f, 0.0f, 0.2f * std::sin(20.0f * u) * std::cos(15.0f * v));
  }
  Vector& getNormal(Vector& out, int, int, float, float) override { return out = Vector(0.0f, 0.0f, 1.0f); }
  float getWaterLevel(int) override { return -1e30f; }
  float getEdgeSubdivs(const Vector& p0, const Vector& p1) override {
    return std::clamp(length(p1 - p0), 1.0f, 256.0f);
  }
  int getAbort() override { return 0; }
  void reservedNotifyA(const char*) override {}
  void reservedNotifyB() override {}
  int reservedQueryA() override { return 1; }
  Vector& getMinDisplacement(Vector& out) override { return out = Vector(0.0f, 0.0f, -0.2f); }
  Vector& getMaxDisplacement(Vector& out) override { return out = Vector(0.0f, 0.0f, 0.2f); }
  int reservedQueryB() override { return 1; }
};

using Counting = bench::CountingRegistry<StaticBox>;

void BM_ExpandDisplacedFace(benchmark::State& state) {
  Wave wave;
  const float s = 64.0f;
  const Vector p[3] = {Vector(0.0f, 0.0f, 0.0f), Vector(s, 0.0f, 0.0f), Vector(0.5f * s, 0.866f * s, 0.0f)};
  const Vector n[3] = {Vector(0.0f, 0.0f, 1.0f), Vector(0.0f, 0.0f, 1.0f), Vector(0.0f, 0.0f, 1.0f)};
  StaticDisplacedTriangle face;
  face.initTop(&wave, p, n, 0, nullptr, 1);
  int64_t micro = 0, bytes = 0;
  for (auto _ : state) {
    Counting pieces;
    bytes += face.expand(&pieces, 0);
    for (StaticDisplacedSubTriangle* sub = face.subHead; sub; sub = sub->next) {
      Counting grid;
      bytes += sub->expand(&grid, 0);
      micro += grid.parts;
      sub->collapse(&grid, 0);
    }
    face.collapse(&pieces, 0);
  }
  state.SetItemsProcessed(micro);
  state.counters["bytes_per_micro_triangle"] = micro ? double(bytes) / double(micro) : 0.0;
  state.SetLabel("micro-triangles");
}
BENCHMARK(BM_ExpandDisplacedFace)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
