// The plug-in manager's deletion of every instance (a render's end, AdvancedPluginManager::clear):
// the time per instance of N named instances, each with two parameters, which grows with nothing
// but N.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "plugins/framework/plugin_library.h"
#include "sdk/params/params.h"
#include "sdk/plugman/advanced_plugin_manager.h"

using namespace NUtils;

namespace {

// A plug-in of two bound parameters.
class Probe : public NyraPlugin {
public:
  static constexpr const char* typeName = "BenchProbe";
  static constexpr PluginID pluginID = 2027010201;
  static constexpr InterfaceID mainInterface = EXT_NYRA_PLUGIN;
  static void parameters(ParamTable<Probe>& p) {
    p.addParamFloat("radius", &Probe::radius, 1.0f);
    p.addParamInt("subdivs", &Probe::subdivs, 8);
  }
  explicit Probe(NyraPluginDesc* desc) : NyraPlugin(desc) { bindParameters(this); }
  float radius = 1.0f;
  int subdivs = 8;
};

// The two sizes are ten times apart, so deletion that is linear in n shows about the same
// per_instance in both rows.
void BM_DeleteInstances(benchmark::State& state) {
  const int n = int(state.range(0));
  NyraParameterListDesc params;
  declareParameters<Probe>(params);
  // Declared before the manager, which gets a pointer to it, so that it is destroyed after the
  // manager.
  UserPluginDesc<Probe> desc(&params);
  AdvancedPluginManager manager;
  manager.getPluginManager()->addSystemPluginDesc(&desc, nullptr);
  DefRealParam radius("radius", 0.5f);
  DefIntParam subdivs("subdivs", 3);
  for (auto _ : state) {
    // Only clear() is timed; making and setting the n instances stays outside the clock.
    state.PauseTiming();
    for (int i = 0; i < n; i++) {
      // The index keeps names distinct within a pass; the next pass uses the same names again,
      // after clear().
      NyraPlugin* p = manager.new_plugin(Probe::typeName, L"/probe" + std::to_wstring(i));
      if (!p || !p->setParameter(&radius) || !p->setParameter(&subdivs)) {
        state.SkipWithError("an instance was not made");
        return;
      }
    }
    state.ResumeTiming();
    manager.clear();
  }
  manager.getPluginManager()->clearSystemPluginDescs(nullptr);
  // The rate is n times the iterations over the timed seconds, and kInvert turns it into seconds
  // per instance: 10000 instances cleared in 5 ms give 0.5 microseconds.
  state.counters["per_instance"] =
      benchmark::Counter(double(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
// The fixed count bounds the untimed work too: five passes of 100000 make 500000 instances.
BENCHMARK(BM_DeleteInstances)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
