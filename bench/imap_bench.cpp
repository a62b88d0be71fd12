// A glossy Blinn sphere and a frosted glass sphere over a glowing checker floor, rendered as
// 160 x 120 images through the plug-in renderer (8 render threads) with and without their
// interpolation maps.
// Counters: the rays each image traced (prepass included) and the maps' samples.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "core/shading/irradiance_map.h"
#include "plugins/framework/def_float_param.h"
#include "sdk/params/params.h"
#include "tests/materials/layer_material.h"
#include "tests/materials/material_fixtures.h"
#include "tests/shading/test_rayserver.h"

namespace {

using namespace NyraMaterialTest;
using NyraShadingTest::TestRayServer;
using NyraShadingTest::TestShape;

// A purely emissive surface: the diffuse colour and eval are black, so what it sends out comes
// from getSelfIllumination.
struct GlowingChecker : BSDFInterface {
  struct Sampler : BRDFSampler, BSDFSampler {
    Color getSelfIllumination(const NyraContext& rc) override {
      // Squares are 0.25 wide. At (0.3, 0.1) the cells are 1 and 0, the sum is odd and the square
      // bright. floor keeps the pattern regular below zero, where -0.1 falls in cell -1; a plain
      // cast would merge it with cell 0.
      const bool odd = (int(std::floor(rc.point.x / 0.25)) + int(std::floor(rc.point.y / 0.25))) & 1;
      return odd ? Color(0.9f, 0.9f, 0.9f) : Color(0.1f, 0.1f, 0.1f);
    }
    Color getDiffuseColor(Color&) override { return Color(0.0f, 0.0f, 0.0f); }
    Color getLightMult(Color& m) override { return m; }
    Color eval(const NyraContext&, const Vector&, Color&, Color&, float, int) override { return Color(0.0f, 0.0f, 0.0f); }
    BRDFSampler* getBRDF(BSDFSide) override { return this; }
  };
  PluginBase* getPlugin() override { return nullptr; }
  // Hands out a prebuilt sampler by thread index, so nothing is allocated here and deleteBSDF has
  // nothing to free. Thread 3 gets slot 3, and an index of 64 would wrap to slot 0.
  BSDFSampler* newBSDF(const NyraContext& rc, int) override { return &samplers[size_t(rc.threadIndex) % 64]; }
  void deleteBSDF(const NyraContext&, BSDFSampler*) override {}
  Sampler samplers[64];
};

struct Options : SequenceDataOutputOptions {
  PluginBase* getPlugin() override { return nullptr; }
};

// state.range(0): 0 the Blinn sphere, 1 the frosted glass; state.range(1): interpolation on;
// state.range(2): the map's rates, 0 the defaults (-1 to 1), 1 coarser (-3 to -1).
void BM_GlossySphere(benchmark::State& state) {
  setenv("NYRA_PLUGIN_DIR", NYRA_PLUGIN_DIR, 0);
  const bool glass = state.range(0) == 1;
  DefColorParam color("color", Color(0.8f, 0.8f, 0.8f));
  DefFloatParam reflection("reflectionGlossiness", 0.7f), hilight("hilightGlossiness", 0.7f);
  DefFloatParam ior("ior", 1.5f), glossiness("glossiness", 0.6f);
  DefIntParam subdivs("subdivs", 12), interpolation("interpolation_on", int(state.range(1)));
  DefIntParam minRate("imap_min_rate", -3), maxRate("imap_max_rate", -1);
  // The plug-in gets pointers to these parameters in each iteration, so they are declared outside
  // the loop and outlive it. A rate that is not pushed here leaves the plug-in's own default in
  // place.
  std::vector<NyraPluginParameter*> params = {&color, &subdivs, &interpolation};
  if (state.range(2) == 1) {
    params.push_back(&minRate);
    params.push_back(&maxRate);
  }
  if (glass) {
    params.push_back(&ior);
    params.push_back(&glossiness);
  } else {
    params.push_back(&reflection);
    params.push_back(&hilight);
  }
  uint64_t rays = 0;
  int samples = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // A new fixture for each image starts with empty maps, so no iteration gains from samples of
    // the one before.
    auto f = std::make_unique<RenderFixture>();
    Options options;
    options.imgWidth = 160;
    options.imgHeight = 120;
    f->sequence.addInterface(&options, 0);
    f->sequence.bucketSize = 16;
    f->frame.camToWorld = TraceTransform(Transform(
        Matrix(Vector(1.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f), Vector(0.0f, -1.0f, 0.0f)), Vector(0.0f, -8.0f, 1.5f)));
    f->frame.fov = 0.35f;
    if (!f->load(glass ? "BRDFGlass" : "BRDFBlinn")) {
      state.SkipWithError("the BRDF library does not load");
      return;
    }
    Plugin* brdf = f->make(glass ? "BRDFGlassGlossy" : "BRDFBlinn");
    auto* np = static_cast<NyraPluginInterface*>(brdf->newInterface(EXT_NYRA_PLUGIN));
    for (NyraPluginParameter* p : params) np->setParameter(p);
    TestMaterial ball(static_cast<BSDFInterface*>(brdf->newInterface(EXT_BSDF)));
    GlowingChecker floor;
    // The server's shapes are given plain pointers to ball and floor; declared after them, it is
    // destroyed first.
    TestRayServer server;
    if (!f->begin(8)) {
      state.SkipWithError("no render");
      return;
    }
    ball.pools.size(&f->renderer);
    auto plane = std::make_unique<TestShape>();
    plane->bsdf = &floor;
    server.add(std::move(plane));
    auto sphere = std::make_unique<TestShape>();
    sphere->kind = TestShape::sphere;
    sphere->c[2] = 1;
    sphere->material = &ball;
    server.add(std::move(sphere));
    setShadingRayServer(&f->renderer, &server);
    NyraImageData image;
    state.ResumeTiming();
    f->renderer.renderImage(&image);
    state.PauseTiming();
    // Assigned, not added: the counters show the last image's figures, not a sum over the
    // iterations.
    rays = server.getRaysTracedCount();
    samples = 0;
    if (IrradianceMapRegistry* maps = f->services()->irradianceMaps)
      for (int i = 0; i < maps->count(); ++i)
        if (IrradianceMap* m = maps->get(i)) samples += m->enumSamples(0, nullptr);
    // The renderer still points at the local server, so it is detached before the server goes out
    // of scope.
    setShadingRayServer(&f->renderer, nullptr);
    f->end();
    ball.pools.free();
    // Declared first, the fixture would otherwise be destroyed last, after the options and
    // materials it was given; resetting it here ends it while they still exist, and with the clock
    // stopped.
    f.reset();
    state.ResumeTiming();
  }
  state.counters["rays"] = double(rays);
  state.counters["samples"] = double(samples);
}
// The third argument matters only to the map's rates, so the coarse setting is run just with
// interpolation on.
BENCHMARK(BM_GlossySphere)
    ->Args({0, 0, 0})
    ->Args({0, 1, 0})
    ->Args({0, 1, 1})
    ->Args({1, 0, 0})
    ->Args({1, 1, 0})
    ->Args({1, 1, 1})
    ->ArgNames({"glass", "interpolation", "coarse"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
