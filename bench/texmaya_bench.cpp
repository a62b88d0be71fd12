// nyra_TexMaya's contrast node through its result cache, on a hit (the same shading point asked
// again) and on a miss (a new shading point each query), and one temperature-to-colour query.
#include <benchmark/benchmark.h>

#include "plugins/textures/base/texture_test_kit.h"
#include "plugins/textures/texmaya/value_nodes.h"

namespace {

using namespace NUtils;
using NyraTextureTest::ConstTex;
using NyraTextureTest::Made;
using NyraTextureTest::RecordRenderer;

struct Contrast {
  Contrast() : value(AColor(0.75f, 0.3f, 0.6f, 1.0f)) {
    tex.setPlugin("value", &value);
    tex->renderBegin(&renderer);
    tex->frameBegin(&renderer);
  }
  ~Contrast() { tex->renderEnd(&renderer); }
  RecordRenderer renderer;
  ConstTex value;
  Made<nyra_TexMaya::TexMayaContrast> tex;
};

NyraContext shadingPoint(int stamp) {
  NyraContext rc;
  rc.hasHit = true;
  rc.hitStamp = stamp;
  rc.rayLevel = 1;
  return rc;
}

void BM_ContrastCacheHit(benchmark::State& state) {
  Contrast c;
  const NyraContext rc = shadingPoint(1);
  for (auto _ : state) benchmark::DoNotOptimize(c.tex->getTexColor(rc));
}
BENCHMARK(BM_ContrastCacheHit);

void BM_ContrastCacheMiss(benchmark::State& state) {
  Contrast c;
  NyraContext rc = shadingPoint(1);
  for (auto _ : state) {
    ++rc.hitStamp;
    if (rc.hitStamp == 0) rc.hitStamp = 1;
    benchmark::DoNotOptimize(c.tex->getTexColor(rc));
  }
}
BENCHMARK(BM_ContrastCacheMiss);

void BM_TemperatureToColor(benchmark::State& state) {
  RecordRenderer renderer;
  ConstTex kelvin(AColor(3000.0f, 3000.0f, 3000.0f, 1.0f));
  Made<nyra_TexMaya::TexTemperatureToColor> tex;
  tex.setPlugin("input", &kelvin);
  tex->frameBegin(&renderer);
  const NyraContext rc = shadingPoint(1);
  for (auto _ : state) benchmark::DoNotOptimize(tex->getTexColor(rc));
}
BENCHMARK(BM_TemperatureToColor);

}  // namespace

BENCHMARK_MAIN();
