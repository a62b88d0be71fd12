#include "sdk/utils/debug.h"

#include <benchmark/benchmark.h>

static void BM_SafeSnprintf(benchmark::State& state) {
  char buffer[512];
  for (auto _ : state) {
    int n = NUtils::safeSnprintf(buffer, sizeof(buffer), "[%s] %d of %d\n", "Bench", 17, 42);
    benchmark::DoNotOptimize(n);
  }
}
BENCHMARK(BM_SafeSnprintf);

BENCHMARK_MAIN();
