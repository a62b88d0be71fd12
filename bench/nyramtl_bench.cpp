// The standard material's per-point set-up for each reflection model: a reused pool element
// filled as the plug-in's initBSDF fills it, then its glossiness and point set-up. And shading
// points per second of a glass sphere and of a glossy sphere, shaded by the BSDF object through the
// core's contexts with the tests' analytic ray server.
#include <benchmark/benchmark.h>

#include <memory>

#include "core/shading/interfaces.h"
#include "core/shading/services.h"
#include "plugins/materials/brdfnyramtl/test_point.h"
#include "tests/shading/test_rayserver.h"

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

// A one-sided material over the BSDF object: one element per depth of the recursion, its
// parameter block copied from a prototype, its point set up for the hit as the plug-in does.
class BenchMaterial : public MaterialInterface {
 public:
  explicit BenchMaterial(const NyraMtlParams& proto) : proto(proto) {}
  PluginBase* getPlugin() override { return nullptr; }
  int getMtlID(const NyraContext&) override { return 0; }
  void shade(NyraContext& rc) override {
    if (depth >= kDepth) return;
    PoolElement<BlinnBRDF>& e = elements[depth++];
    static_cast<NyraMtlParams&>(e) = proto;
    e.normal = rc.backSide ? -rc.normal : rc.normal;
    e.gnormal = rc.backSide ? -rc.gnormal : rc.gnormal;
    e.backSide = rc.backSide;
    e.setupGlossiness(&rc);
    if (BRDFSampler* b = e.getBRDF(bsdfSideFront)) b->traceForward(rc, 0);
    ++points;
    --depth;
  }
  static constexpr int kDepth = 16;
  NyraMtlParams proto;
  PoolElement<BlinnBRDF> elements[kDepth];
  int depth = 0;
  int64_t points = 0;
};

void shadeSphere(benchmark::State& state, void (*params)(NyraMtlParams&)) {
  PoolElement<BlinnBRDF> e;
  NyraContext scratch;
  nyramtl_test::fill(e, scratch);
  params(e);
  e.environmentPriority = int(0x80000000u);
  BenchMaterial material(e);
  NyraShadingTest::TestRayServer server;
  auto ball = std::make_unique<NyraShadingTest::TestShape>();
  ball->kind = NyraShadingTest::TestShape::sphere;
  ball->material = &material;
  server.add(std::move(ball));
  ShadingServices services;
  DMCSampler dmc;
  services.rayServer = &server;
  services.dmcSampler = &dmc;
  services.environmentColor = Color(0.2f, 0.3f, 0.4f);
  services.maxRayLevel = 8;
  NyraContext rc;
  rc.init(&services, 0);
  int k = 0;
  for (auto _ : state) {
    const double x = -0.9 + 1.8 * double(k % 16) / 15.0, z = -0.9 + 1.8 * double((k / 16) % 16) / 15.0;
    rc.setRay(TracePoint(x, -5.0, z), Vector(0.0f, 1.0f, 0.0f));
    rc.dmcSeed = uint32_t(k++);
    benchmark::DoNotOptimize(rc.traceCurrentRay());
  }
  state.counters["points"] = benchmark::Counter(double(material.points), benchmark::Counter::kIsRate);
}

// Clear glass of index 1.5 with Fresnel reflections: a mirror ray and a refracted ray per point.
void BM_GlassSphere(benchmark::State& state) {
  shadeSphere(state, [](NyraMtlParams& p) {
    p.diffuseColor = Color(0.0f, 0.0f, 0.0f);
    p.reflectColor = p.refractColor = Color(1.0f, 1.0f, 1.0f);
    p.refractIOR = p.fresnelIOR = 1.5f;
    p.fresnel = 1;
    p.doubleSided = 0;
  });
}

// Glossy Blinn reflection of glossiness 0.8 over a diffuse colour: 64 glossy rays per point.
void BM_GlossySphere(benchmark::State& state) {
  shadeSphere(state, [](NyraMtlParams& p) {
    p.diffuseColor = Color(0.2f, 0.2f, 0.2f);
    p.reflectColor = Color(0.8f, 0.8f, 0.8f);
    p.reflectGlossiness = p.hilightGlossiness = 0.8f;
    p.reflectSubdivs = 8;
  });
}

BENCHMARK(BM_GlassSphere);
BENCHMARK(BM_GlossySphere);

}  // namespace

BENCHMARK_MAIN();
