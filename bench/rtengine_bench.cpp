// The interactive engine's static triangle tree beside the default ray server's static tree:
// build times for 100 thousand and 1 million triangles on one thread and on all cores.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <thread>

#include "bench/bench_meshes.h"
#include "plugins/engines/rt/sdtree.h"
#include "plugins/settings/raytrees/statictree.h"

using namespace NUtils;

namespace {

int allCores() { return int(std::thread::hardware_concurrency()); }

const Mesh& mesh(int triangles) {
  static std::map<int, Mesh> all;
  auto it = all.find(triangles);
  if (it == all.end()) it = all.emplace(triangles, bumpySphere(triangles)).first;
  return it->second;
}

void corners(const Mesh& m, int i, float v[9]) {
  for (int c = 0; c < 3; ++c) {
    for (int k = 0; k < 3; ++k) v[3 * c + k] = m.vertices[3 * m.indices[size_t(3 * i + c)] + unsigned(k)];
  }
}

void BM_BuildRTTree(benchmark::State& state) {
  const Mesh& m = mesh(int(state.range(0)));
  const int threads = int(state.range(1));
  auto tree = std::make_unique<SDTree32>();
  for (int i = 0; i < m.triangles(); ++i) {
    float v[9];
    corners(m, i, v);
    tree->storeFace(nullptr, i, v);
  }
  TreeJobPool pool(threads);
  for (auto _ : state) tree->build(nullptr, threads > 1 ? &pool : nullptr, threads);
  state.counters["nodes"] = tree->nodeCount();
  state.counters["leaves"] = tree->statNumLeaves();
  state.counters["depth"] = tree->statMaxDepth();
}

void BM_BuildDefaultTree(benchmark::State& state) {
  const Mesh& m = mesh(int(state.range(0)));
  const int threads = int(state.range(1));
  auto tree = std::make_unique<StaticTriangleTree>();
  for (int i = 0; i < m.triangles(); ++i) {
    SimpleStaticTriangle* t = tree->faces.append();
    corners(m, i, t->p);
    t->id = i;
  }
  TreeJobPool pool(threads);
  for (auto _ : state) tree->build(nullptr, threads > 1 ? &pool : nullptr, 1);
  state.counters["nodes"] = tree->nodeCount();
}

void buildArgs(benchmark::internal::Benchmark* b) {
  for (int tris : {100000, 1000000}) {
    for (int threads : {1, allCores()}) b->Args({tris, threads});
  }
}

}  // namespace

BENCHMARK(BM_BuildRTTree)->Apply(buildArgs)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
BENCHMARK(BM_BuildDefaultTree)->Apply(buildArgs)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
BENCHMARK_MAIN();
