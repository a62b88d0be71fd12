// A subsurface cube of side 1 on a floor, lit from one side by a point light and seen from between
// its lit and its unlit face, rendered as a 160 x 120 image through the plug-in renderer (8 render
// threads) at two prepass rates: the whole image with its prepass; the prepass alone, run again
// over the rendered frame (its camera rays placing the light-map samples and the illumination
// tree built over them, no image); the tree built again from the prepass's samples; and the
// image's camera rays shaded again over the finished tree (one thread).
// Counters: the prepass's samples.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "core/shading/irradiance_map.h"
#include "plugins/framework/def_float_param.h"
#include "plugins/materials/brdfsss2/illumination_map.h"
#include "sdk/params/params.h"
#include "sdk/utils/thread_manager.h"
#include "tests/materials/layer_material.h"
#include "tests/materials/material_fixtures.h"
#include "tests/materials/point_light.h"
#include "tests/shading/test_rayserver.h"

namespace {

using namespace NyraMaterialTest;
using NyraShadingTest::TestRayServer;
using NyraShadingTest::TestShape;

struct Options : SequenceDataOutputOptions {
  PluginBase* getPlugin() override { return nullptr; }
};

constexpr int kWidth = 160, kHeight = 120;

// The scene, rendered once.
struct SSSScene {
  WinThreadManager threads;  // the render threads' pool, outliving the render
  RenderFixture f;
  Options options;
  TestRayServer server;
  PointLight light;
  std::unique_ptr<TestMaterial> floor, ball;
  DefIntParam rate;
  DefColorParam radius{"scatter_radius", Color(20.0f, 10.0f, 5.0f)};
  DefFloatParam mult{"scatter_radius_mult", 1.0f};

  explicit SSSScene(int prepassRate) : rate("prepass_rate", prepassRate) {}
  bool render() {
    options.imgWidth = kWidth;
    options.imgHeight = kHeight;
    f.sequence.addInterface(&options, 0);
    f.sequence.bucketSize = 16;
    f.sequence.threadManager = &threads;
    const float h = std::sqrt(0.5f);
    f.frame.camToWorld = TraceTransform(Transform(
        Matrix(Vector(h, -h, 0.0f), Vector(0.0f, 0.0f, 1.0f), Vector(-h, -h, 0.0f)), Vector(-5.5f, -5.5f, 1.5f)));
    f.frame.fov = 0.35f;
    if (!f.load("BRDFSSS2") || !f.load("BRDFDiffuse")) return false;
    Plugin* sss = f.make("BRDFSSS2");
    Plugin* diffuse = f.make("BRDFDiffuse");
    if (!sss || !diffuse) return false;
    auto* np = static_cast<NyraPluginInterface*>(sss->newInterface(EXT_NYRA_PLUGIN));
    for (NyraPluginParameter* p : std::vector<NyraPluginParameter*>{&rate, &radius, &mult}) np->setParameter(p);
    ball = std::make_unique<TestMaterial>(static_cast<BSDFInterface*>(sss->newInterface(EXT_BSDF)));
    floor = std::make_unique<TestMaterial>(static_cast<BSDFInterface*>(diffuse->newInterface(EXT_BSDF)));
    if (!f.begin(8)) return false;
    ball->pools.size(&f.renderer);
    floor->pools.size(&f.renderer);
    light.pos[0] = -6.0, light.pos[1] = 0.0, light.pos[2] = 0.5;
    f.services()->lightManager->addLight(&light);
    auto plane = std::make_unique<TestShape>();
    plane->material = floor.get();
    server.add(std::move(plane));
    auto cube = std::make_unique<TestShape>();
    cube->kind = TestShape::box;
    cube->radius = 0.5;
    cube->c[2] = 0.5;
    cube->material = ball.get();
    server.add(std::move(cube));
    setShadingRayServer(&f.renderer, &server);
    NyraImageData image;
    return f.renderer.renderImage(&image) == 1;
  }
  IrradianceMap* map() {
    IrradianceMapRegistry* maps = f.services() ? f.services()->irradianceMaps : nullptr;
    return maps && maps->count() > 0 ? maps->get(0) : nullptr;
  }
  ~SSSScene() {
    if (!ball) return;
    setShadingRayServer(&f.renderer, nullptr);
    f.end();
    ball->pools.free();
    floor->pools.free();
  }
};

// state.range(0): the prepass rate.
void BM_SSSImageWithPrepass(benchmark::State& state) {
  setenv("NYRA_PLUGIN_DIR", NYRA_PLUGIN_DIR, 0);
  int samples = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto scene = std::make_unique<SSSScene>(int(state.range(0)));
    state.ResumeTiming();
    if (!scene->render()) {
      state.SkipWithError("no render");
      return;
    }
    state.PauseTiming();
    samples = scene->map() ? scene->map()->enumSamples(0, nullptr) : 0;
    scene.reset();
    state.ResumeTiming();
  }
  state.counters["samples"] = double(samples);
}

// The scene rendered at the prepass rate state.range(0), or null with the row skipped.
std::unique_ptr<SSSScene> renderedScene(benchmark::State& state) {
  setenv("NYRA_PLUGIN_DIR", NYRA_PLUGIN_DIR, 0);
  auto scene = std::make_unique<SSSScene>(int(state.range(0)));
  if (scene->render() && scene->map()) return scene;
  state.SkipWithError("no render");
  return nullptr;
}

// The registered maps' prepass of the rendered frame on its render threads, each run making the
// map afresh.
void BM_SSSPrepass(benchmark::State& state) {
  std::unique_ptr<SSSScene> scene = renderedScene(state);
  if (!scene) return;
  std::vector<NyraContext> contexts;
  NyraPluginRenderer& renderer = scene->f.renderer;
  for (int i = 0; i < renderer.renderThreadCount(); ++i) contexts.push_back(*renderer.getContextAt(i));
  IrradianceMapRegistry* maps = scene->f.services()->irradianceMaps;
  for (auto _ : state)
    if (!maps->prepass(&renderer, contexts, &scene->threads, nullptr, kWidth, kHeight)) {
      state.SkipWithError("prepass aborted");
      return;
    }
  state.counters["samples"] = double(scene->map()->enumSamples(0, nullptr));
}

void BM_SSSTreeBuild(benchmark::State& state) {
  std::unique_ptr<SSSScene> scene = renderedScene(state);
  if (!scene) return;
  NUtils::IlluminationMap tree;
  for (auto _ : state) {
    tree.build(scene->map(), 1.0f);
    benchmark::DoNotOptimize(tree.getNodes().data());
  }
  state.counters["samples"] = double(scene->map()->enumSamples(0, nullptr));
}

void BM_SSSShading(benchmark::State& state) {
  std::unique_ptr<SSSScene> scene = renderedScene(state);
  if (!scene) return;
  NyraContext* rc = scene->f.renderer.getContextAt(0);
  for (auto _ : state)
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        rc->cameraSample = 0;
        scene->f.renderer.traceScreenRay(*rc, float(x) + 0.5f, float(y) + 0.5f);
        benchmark::DoNotOptimize(rc->result.color);
      }
  state.counters["samples"] = double(scene->map()->enumSamples(0, nullptr));
}

BENCHMARK(BM_SSSImageWithPrepass)->Arg(-1)->Arg(0)->ArgName("rate")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SSSPrepass)->Arg(-1)->Arg(0)->ArgName("rate")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SSSTreeBuild)->Arg(-1)->Arg(0)->ArgName("rate")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SSSShading)->Arg(-1)->Arg(0)->ArgName("rate")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
