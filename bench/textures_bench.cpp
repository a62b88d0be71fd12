// Mapped-texture lookups: a test mapped texture on a uvw generator, looked up with a new stamp
// each time (a cache miss: generator, placement and uv noise run) and with one stamp (a hit).
#include <benchmark/benchmark.h>

#include "plugins/textures/base/test_mapped_texture.h"
#include "plugins/textures/base/texture_test_kit.h"
#include "plugins/textures/cellular/tex_cellular.h"
#include "plugins/textures/texxsi/value_noise.h"

namespace {

using namespace NUtils;
using NyraTextureTest::Made;
using NyraTextureTest::RecordRenderer;
using NyraTextureTest::WorldGenerator;
using Texture = nyra_TestMappedTexture::UVWColorTexture<0>;

// range(0): 0 the whole texture, 1 placed with jitter and uv noise; range(1): 1 a new stamp and
// point per lookup (cache misses), 0 one stamp (hits). "evaluations" counts the texture's own
// lookups: points outside the placed sector answer the nouvw colour without one.
void BM_MappedTextureLookup(benchmark::State& state) {
  RecordRenderer renderer;
  Made<WorldGenerator> gen;
  gen.setInt("wrap_u", 1);
  gen.setInt("wrap_v", 1);
  gen.setInt("wrap_mode", 1);
  Made<Texture> tex;
  tex.setPlugin("uvwgen", gen.plugin.get());
  if (state.range(0)) {
    tex.setInt("placement_type", 2);
    tex.setFloat("w", 0.8f);
    tex.setFloat("h", 0.8f);
    tex.setFloat("jitter", 1.0f);
    tex.setInt("uv_noise_on", 1);
    tex.setFloat("uv_noise_levels", 3.0f);
  }
  gen->renderBegin(&renderer);
  tex->renderBegin(&renderer);
  gen->frameBegin(&renderer);
  tex->frameBegin(&renderer);
  NyraContext rc;
  rc.hasHit = true;
  rc.hitStamp = 1;
  rc.point = TracePoint(0.5, 0.5, 0.0);
  rc.refPoint = rc.point;
  const bool misses = state.range(1) != 0;
  int stamp = 1;
  double x = 0.0;
  for (auto _ : state) {
    if (misses) {
      rc.hitStamp = ++stamp;
      x += 0.001;
      rc.point = TracePoint(0.5 + x, 0.5 + x * 0.7, 0.0);
      rc.refPoint = rc.point;
    }
    benchmark::DoNotOptimize(tex->getTexColor(rc));
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["evaluations"] = double(tex->lookups.load());
  tex->renderEnd(&renderer);
  gen->renderEnd(&renderer);
}
BENCHMARK(BM_MappedTextureLookup)->ArgNames({"placed", "miss"})->Args({0, 0})->Args({0, 1})->Args({1, 0})->Args({1, 1});

// Cellular lookups at the hit point (3D mapping), a new point each time: range(0) is the density in
// hundredths (25, the default, leaves most cells empty, so a search reaches several cells out) and
// range(1) the type (0 dots, 3 chess cells with its parity hashes).
void BM_CellularLookup(benchmark::State& state) {
  RecordRenderer renderer;
  Made<nyra_TexCellular::TexCellular> tex;
  tex.setFloat("density", float(state.range(0)) / 100.0f);
  tex.setInt("type", int(state.range(1)));
  tex->renderBegin(&renderer);
  tex->frameBegin(&renderer);
  NyraContext rc;
  rc.hasHit = true;
  int stamp = 0;
  double x = 0.0;
  for (auto _ : state) {
    rc.hitStamp = ++stamp;
    x += 0.0137;
    rc.point = TracePoint(x, x * 0.71, x * 0.37);
    benchmark::DoNotOptimize(tex->getTexColor(rc));
  }
  state.SetItemsProcessed(state.iterations());
  tex->renderEnd(&renderer);
}
BENCHMARK(BM_CellularLookup)->ArgNames({"density%", "type"})->Args({25, 0})->Args({100, 0})->Args({300, 0})->Args({25, 3});

// One evaluation of the XSI-style value noise, at a new point each time.
void BM_ValueNoise(benchmark::State& state) {
  float x = 0.0f;
  for (auto _ : state) {
    x += 0.0137f;
    benchmark::DoNotOptimize(nyra_TexXSI::valueNoise(x, x * 0.71f, x * 0.37f));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ValueNoise);

}  // namespace

BENCHMARK_MAIN();
