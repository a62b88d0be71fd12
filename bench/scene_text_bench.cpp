// The plug-in scene XML read into a scene (NyraScene::loadSceneText): the time per instance of a
// text of many diffuse instances, which grows with nothing but the text's length, and the read of
// one tag of many attributes (each checked for a repeat in constant time).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/renderer.h"
#include "core/scene_xml.h"
#include "plugins/framework/plugin_library.h"
#include "sdk/plugman/plugin_manager.h"

using namespace NUtils;

namespace {

// A stand-in of a diffuse BRDF: a colour and a float.
class Diffuse : public NyraPlugin {
public:
  static constexpr const char* typeName = "BRDFDiffuse";
  static constexpr PluginID pluginID = 2026123001;
  static constexpr InterfaceID mainInterface = EXT_NYRA_PLUGIN;
  static void parameters(ParamTable<Diffuse>& p) {
    p.addParamColor("color", &Diffuse::color, Color(0.5f, 0.5f, 0.5f));
    p.addParamFloat("transparency", &Diffuse::transparency, 0.0f);
  }
  explicit Diffuse(NyraPluginDesc* desc) : NyraPlugin(desc) { bindParameters(this); }
  Color color;
  float transparency = 0.0f;
};

// What the writer writes for n instances of the stand-in.
std::string diffuseText(int n) {
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Scene>\n";
  for (int i = 1; i <= n; ++i) {
    text += "<Plugin type=\"BRDFDiffuse\" instanceid=\"" + std::to_string(i) +
            "\">\n<Param name=\"color\" type=\"paramtype_color\">\n<value> \n<r> 0.5 </r>\n<g> 0.25 </g>\n"
            "<b> " + std::to_string(i % 100) + " </b>\n</value>\n</Param>\n<Param name=\"transparency\" "
            "type=\"paramtype_float\">\n<value> 0.125 </value>\n</Param>\n</Plugin>\n";
  }
  return text + "</Scene>\n";
}

void BM_SceneTextLoadPerInstance(benchmark::State& state) {
  const int n = int(state.range(0));
  const std::string text = diffuseText(n);
  NyraParameterListDesc params;
  declareParameters<Diffuse>(params);
  UserPluginDesc<Diffuse> desc(&params);
  DefaultPluginManager manager;
  manager.addSystemPluginDesc(&desc, nullptr);
  for (auto _ : state) {
    NyraScene scene(&manager);
    if (scene.loadSceneText(text.c_str(), nullptr, 1) != 1) state.SkipWithError("the text did not load");
    state.PauseTiming();
    scene.reset();
    state.ResumeTiming();
  }
  manager.deleteAll();
  manager.clearSystemPluginDescs(nullptr);
  // Seconds per instance.
  state.counters["per_instance"] =
      benchmark::Counter(double(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SceneTextLoadPerInstance)->Arg(20000)->Arg(80000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ReadATagOfManyAttributes(benchmark::State& state) {
  std::string text = "<Scene><Plugin type=\"BRDFDiffuse\" instanceid=\"1\"";
  for (int i = 0; i < int(state.range(0)); ++i) text += " a" + std::to_string(i) + "=\"v\"";
  text += "/></Scene>";
  for (auto _ : state) {
    std::vector<SceneXmlPlugin> plugins;
    std::string error;
    benchmark::DoNotOptimize(parseSceneXml(text, plugins, error));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_ReadATagOfManyAttributes)->Arg(40000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
