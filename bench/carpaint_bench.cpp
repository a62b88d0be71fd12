// The car paint's flakes map built at map size 1024 (the default density, size and seed), in both
// modes, on one worker and on one per processor.
#include <benchmark/benchmark.h>

#include "plugins/materials/brdfcarpaint/flakes_map.h"
#include "sdk/utils/thread_manager.h"

static void BM_FlakesMapBuild(benchmark::State& state) {
  NUtils::WinThreadManager manager;
  NUtils::FlakeCellParams cells;
  cells.set(0.5f, 0.01f, 0.5f);
  const int threads = int(state.range(0)) == 0 ? NUtils::getNumProcessors() : int(state.range(0));
  for (auto _ : state) {
    NUtils::FlakesMap map;
    map.build(0.5f, cells, &manager, 1024, int(state.range(1)), 1, threads);
    benchmark::DoNotOptimize(map.bufferCount());
  }
  state.counters["threads"] = threads;
  manager.terminateThreads();
}
// (threads: 0 one per processor; filtering mode: 0 simple, 1 directional)
BENCHMARK(BM_FlakesMapBuild)->Args({1, 0})->Args({0, 0})->Args({1, 1})->Args({0, 1})->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
