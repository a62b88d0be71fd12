// A spawned context's set-up, as a light's shadow ray or a GI gather takes one at a shading
// point: newSpawnContext from a context with a hit (or newShadowSpawn as the light loop defers
// it), and releaseContext into the thread's store.
#include <benchmark/benchmark.h>

#include "core/shading/services.h"
#include "sdk/interfaces/context.h"

namespace {

using NUtils::Color;
using NUtils::NyraContext;
using NUtils::ShadingServices;
using NUtils::TracePoint;
using NUtils::Vector;

// A context of one render thread's services at a hit, whose children the benchmarks spawn.
struct HitContext {
  HitContext() {
    services.renderThreads = 1;
    services.prepareContexts();
    rc.init(&services, 0);
    rc.setRay(TracePoint(0.0, -5.0, 1.0), Vector(0.0f, 1.0f, 0.0f));
    rc.setPseudoHit(TracePoint(0.0, 0.0, 1.0), Vector(0.0f, -1.0f, 0.0f), 5.0);
  }
  ShadingServices services;
  NyraContext rc;
};

void BM_SpawnContext(benchmark::State& state) {
  HitContext hit;
  NyraContext& rc = hit.rc;
  const int flags = int(state.range(0));
  for (auto _ : state) {
    NyraContext* child = rc.newSpawnContext(2, Color(0.5f, 0.5f, 0.5f), flags, rc.normal);
    benchmark::DoNotOptimize(child);
    child->releaseContext();
  }
  state.SetItemsProcessed(state.iterations());
}
// A shadow ray's child and a GI gather's.
BENCHMARK(BM_SpawnContext)->Arg(NUtils::rayFlagShadow)->Arg(NUtils::rayFlagGI);

// A light sampler's shadow child while the light loop defers its set-up (newShadowSpawn).
void BM_DeferredShadowSpawn(benchmark::State& state) {
  HitContext hit;
  NyraContext& rc = hit.rc;
  rc.deferShadowSpawns(true);
  for (auto _ : state) {
    NyraContext* child = rc.newShadowSpawn(2, Color(0.5f, 0.5f, 0.5f), rc.normal);
    benchmark::DoNotOptimize(child);
    child->releaseContext();
  }
  rc.deferShadowSpawns(false);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DeferredShadowSpawn);

}  // namespace

BENCHMARK_MAIN();
