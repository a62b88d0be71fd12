// The standard material's per-point set-up for each reflection model: a reused pool element
// filled as the plug-in's initBSDF fills it, then its glossiness and point set-up.
#include <benchmark/benchmark.h>

#include "plugins/materials/brdfnyramtl/test_point.h"

namespace {

using namespace NUtils;

template <class M>
void BM_SetupPoint(benchmark::State& state) {
  PoolElement<M> e;
  NyraContext rc;
  for (auto _ : state) {
    nyramtl_test::fill(e, rc);
    e.reflectColor = Color(0.5f, 0.5f, 0.5f);
    e.reflectGlossiness = e.hilightGlossiness = 0.8f;
    e.anisotropy = 0.3f;
    e.setupGlossiness(&rc);
    e.setupPoint();
    benchmark::DoNotOptimize(e);
  }
}

BENCHMARK_TEMPLATE(BM_SetupPoint, PhongBRDF);
BENCHMARK_TEMPLATE(BM_SetupPoint, BlinnBRDF);
BENCHMARK_TEMPLATE(BM_SetupPoint, WardBRDF);
BENCHMARK_TEMPLATE(BM_SetupPoint, TheNyraBRDF);

}  // namespace

BENCHMARK_MAIN();
