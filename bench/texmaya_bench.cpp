// nyra_TexMaya's contrast node through its result cache, on a hit (the same shading point asked
// again) and on a miss (a new shading point each query), one temperature-to-colour query, and the
// 2D placement's transform on a cache hit, with constants and with float textures connected.
#include <benchmark/benchmark.h>

#include "plugins/textures/base/texture_test_kit.h"
#include "plugins/textures/texmaya/place2d.h"
#include "plugins/textures/texmaya/value_nodes.h"

namespace {

using namespace NUtils;
using NyraTextureTest::ConstFloatTex;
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

// A base generator at a fixed uv.
struct FixedGenerator : PluginBase, UVWGenInterface {
  PluginInterface* newInterface(InterfaceID id) override {
    return id == EXT_UVWGEN ? static_cast<UVWGenInterface*>(this) : PluginBase::newInterface(id);
  }
  PluginBase* getPlugin() override { return this; }
  Vector getUVW(const NyraContext&, bool& v) override {
    v = true;
    return Vector(0.3f, 0.7f, 0.0f);
  }
  Vector getUVWDerivs(const NyraContext&, bool&) override { return Vector(0.0f, 0.0f, 0.0f); }
  Transform getUVWTransform(const NyraContext&, bool& v) override {
    v = true;
    return Transform(Matrix(1), Vector(0.3f, 0.7f, 0.0f));
  }
};

// Arg 0: a new shading point each query, the constants; 1: the same, with the repeats and the uv
// rotation driven by float textures; 2: the same shading point again (a cache hit).
void BM_Place2dTransform(benchmark::State& state) {
  RecordRenderer renderer;
  FixedGenerator base;
  ConstFloatTex repeat(3.0f), angle(0.4f);
  Made<nyra_TexMaya::UVWGenMayaPlace2dTexture> gen;
  gen.setPlugin("uvwgen", &base);
  gen.setFloat("repeat_u", 2.0f);
  gen.setFloat("rotate_frame", 0.3f);
  gen.setInt("stagger", 1);
  if (state.range(0) == 1) {
    gen.setPlugin("repeat_u_tex", &repeat);
    gen.setPlugin("repeat_v_tex", &repeat);
    gen.setPlugin("rotate_uv_tex", &angle);
  }
  gen->renderBegin(&renderer);
  gen->frameBegin(&renderer);
  NyraContext rc = shadingPoint(1);
  bool valid = false;
  for (auto _ : state) {
    if (state.range(0) != 2 && ++rc.hitStamp == 0) rc.hitStamp = 1;
    benchmark::DoNotOptimize(gen->getUVWTransform(rc, valid));
  }
  gen->renderEnd(&renderer);
}
BENCHMARK(BM_Place2dTransform)->Arg(0)->Arg(1)->Arg(2);

}  // namespace

BENCHMARK_MAIN();
