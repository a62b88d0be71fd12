// sampleVolume of the environment fog over a segment of length 10: a homogeneous piece in closed
// form (with its scattering samples, no lights), the same fog confined to a box gizmo the segment
// crosses (the gizmo's intervals and their merge on top), and a piece marched in unit steps
// through a density texture. One render thread, the fog's own volume, a camera-kind context.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "plugins/framework/def_float_param.h"
#include "plugins/volumes/volume_test_scene.h"
#include "sdk/params/list_params.h"
#include "sdk/params/params.h"

namespace {

using namespace NyraVolumeTest;

enum Kind { closedForm = 0, gizmoSegment = 1, marched = 2 };

struct FogBench {
  VolumeScene s;
  std::vector<std::unique_ptr<NyraPluginParameter>> params;
  VolumetricInterface* volume = nullptr;

  template <class P, class... A>
  P* param(A&&... a) {
    params.push_back(std::make_unique<P>(std::forward<A>(a)...));
    return static_cast<P*>(params.back().get());
  }

  bool setUp(Kind kind) {
    if (!s.load("VolumeEnvironmentFog") || !s.load("GeomStaticMesh")) return false;
    std::vector<NyraPluginParameter*> fog = {param<DefColorParam>("color", Color(0.5f, 0.5f, 0.5f)),
                                             param<DefColorParam>("emission", Color(1, 1, 1)),
                                             param<DefIntParam>("use_height", 0)};
    if (kind == marched) fog.push_back(param<DefFloatParam>("density_tex", 1.0f));
    if (kind == gizmoSegment) {
      // A box from x = 2 to 8 around the segment, twelve triangles.
      auto* v = param<DefVectorListParam>("vertices");
      v->setCount(8);
      for (int k = 0; k < 8; ++k)
        (*v)[k] = Vector(k & 1 ? 8.0f : 2.0f, k & 2 ? 1.0f : -1.0f, k & 4 ? 1.0f : -1.0f);
      auto* f = param<DefIntListParam>("faces");
      const int faces[36] = {0, 2, 3, 0, 3, 1, 4, 5, 7, 4, 7, 6, 0, 1, 5, 0, 5, 4,
                             2, 6, 7, 2, 7, 3, 0, 4, 6, 0, 6, 2, 1, 3, 7, 1, 7, 5};
      f->setCount(36);
      for (int k = 0; k < 36; ++k) (*f)[k] = faces[k];
      Plugin* mesh = s.make("GeomStaticMesh", {v, f});
      Plugin* gizmo = s.make("EnvFogMeshGizmo", {param<DefPluginParam>("geometry", mesh)});
      auto* list = param<DefPluginListParam>("gizmos");
      list->addPlugin(gizmo);
      fog.push_back(list);
    }
    Plugin* p = s.make("EnvironmentFog");
    for (NyraPluginParameter* q : fog) pluginInterface(p)->setParameter(q);
    volume = p ? static_cast<VolumetricInterface*>(p->newInterface(EXT_VOLUMETRIC)) : nullptr;
    return volume && s.begin(Color(0, 0, 0));
  }
};

void BM_EnvironmentFogSampleVolume(benchmark::State& state) {
  setenv("NYRA_PLUGIN_DIR", NYRA_PLUGIN_DIR, 0);
  FogBench b;
  if (!b.setUp(Kind(state.range(0)))) {
    state.SkipWithError("no fog");
    return;
  }
  NyraContext& rc = *b.s.renderer.getContextAt(0);
  rc.environmentVolumes = nullptr;
  rc.origin = rc.segmentStart = TracePoint(0, 0, 0);
  rc.segmentEnd = TracePoint(10, 0, 0);
  rc.dir = Vector(1.0f, 0.0f, 0.0f);
  rc.hasHit = true;
  int sample = 0;
  double sum = 0.0;
  for (auto _ : state) {
    rc.dmcSample = sample++;
    rc.result.makeTransparent();
    b.volume->sampleVolume(rc);
    sum += rc.result.transparency.g;
  }
  benchmark::DoNotOptimize(sum);
  state.counters["transparency"] = sample > 0 ? sum / sample : 0.0;
}
BENCHMARK(BM_EnvironmentFogSampleVolume)->ArgName("closed_gizmo_marched")->Arg(0)->Arg(1)->Arg(2);

}  // namespace

BENCHMARK_MAIN();
