// The plug-in scene XML read into a scene (NyraScene::loadSceneText): the time per instance of a
// text of many diffuse instances, which grows with nothing but the text's length, the read of one
// tag of many attributes (each checked for a repeat in constant time), and a text of 100,000
// diffuse instances loaded at once beside the same text sent as a live edit to a running
// interactive render, for which the render stops.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/command_queue.h"
#include "core/frame_buffer.h"
#include "core/renderer.h"
#include "core/scene_xml.h"
#include "plugins/engines/rt/kernelpipeline.h"
#include "plugins/engines/rt/live_render_testing.h"
#include "plugins/engines/rt/rtengine.h"
#include "plugins/framework/plugin_library.h"
#include "render/progress_callbacks.h"
#include "render/renderers.h"
#include "sdk/params/list_params.h"
#include "sdk/params/params.h"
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

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// What the writer writes for n diffuse instances of one colour each, from instance id first on.
std::string colourText(uint64_t first, int n) {
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Scene>\n";
  for (int i = 0; i < n; ++i) {
    text += "<Plugin type=\"BRDFDiffuse\" instanceid=\"" + std::to_string(first + uint64_t(i)) +
            "\">\n<Param name=\"color\" type=\"paramtype_color\">\n<value> \n<r> 0.5 </r>\n<g> 0.25 </g>\n<b> " +
            std::to_string(i % 100) + " </b>\n</value>\n</Param>\n</Plugin>\n";
  }
  return text + "</Scene>\n";
}

bool waitFor(const std::function<bool()>& done) { return rt_testing::waitFor(done, 120s, 1ms); }

// The render threads' pipelines, each noting when it traced a packet.
class TimedPipelines : public RTPipelineFactory {
public:
  std::unique_ptr<RTThreadPipeline> makePipeline(const RTPipelineSetup& setup) override {
    return std::make_unique<Timed>(*this, defaultPipelines().makePipeline(setup));
  }
  void clear() {
    std::lock_guard<std::mutex> hold(lock);
    spans.clear();
  }
  // Whether a packet was begun after the time.
  bool tracedAfter(Clock::time_point t) {
    std::lock_guard<std::mutex> hold(lock);
    return std::any_of(spans.begin(), spans.end(), [&](const auto& s) { return s.first > t; });
  }
  // The longest time after `from` in which no thread traced, up to the first packet after it.
  double longestStop(Clock::time_point from) {
    std::lock_guard<std::mutex> hold(lock);
    std::vector<std::pair<Clock::time_point, Clock::time_point>> sorted = spans;
    std::sort(sorted.begin(), sorted.end());
    Clock::time_point covered = from;
    double longest = 0.0;
    for (const auto& [begin, end] : sorted) {
      if (end < from) continue;
      if (begin > covered) longest = std::max(longest, std::chrono::duration<double>(begin - covered).count());
      covered = std::max(covered, end);
    }
    return longest;
  }

private:
  class Timed : public RTThreadPipeline {
  public:
    Timed(TimedPipelines& owner, std::unique_ptr<RTThreadPipeline> kernel) : owner(owner), kernel(std::move(kernel)) {}
    void renderPacket(RenderDataPacket& packet, const int& abortFlag) override {
      const Clock::time_point begin = Clock::now();
      if (kernel) kernel->renderPacket(packet, abortFlag);
      const Clock::time_point end = Clock::now();
      std::lock_guard<std::mutex> hold(owner.lock);
      owner.spans.emplace_back(begin, end);
    }
    void sceneChanged() override {
      if (kernel) kernel->sceneChanged();
    }

  private:
    TimedPipelines& owner;
    std::unique_ptr<RTThreadPipeline> kernel;
  };
  std::mutex lock;
  std::vector<std::pair<Clock::time_point, Clock::time_point>> spans;
};

struct Restarts : RTRenderListener {
  std::atomic<int> count{0};
  void onRestart() override { count++; }
  void onStop(int) override {}
};

struct QuietLog : SimplifiedProgressCallback {
  void WriteLine(const char*) override {}
};

constexpr uint64_t kFirst = 1000000;
const std::string& hundredThousandColours() {
  static const std::string text = colourText(kFirst, 100000);
  return text;
}

// A diffuse ball lit by a rectangle light that the interactive engine renders on four threads into
// the core's frame buffer (a render's end clears the scene: one scene a render).
class LiveScene {
public:
  explicit LiveScene(const std::string& text) : text(text) {
    setenv("NYRA_RENDER_THREADS", "4", 1);
    for (const char* library : {"Settings", "RenderView", "Node", "GeomSphere", "MtlKelvan", "BRDFDiffuse", "LightRectangle"})
      ok = ok && renderer.load_library((std::string(NYRA_PLUGIN_DIR) + "/nyra_" + library + ".so").c_str());
    renderer.AdvancedPluginManager::getPluginManager()->addSystemPluginDesc(&engineDesc, nullptr);
    add("SettingsOutput", {std::make_shared<DefIntParam>("img_width", 320), std::make_shared<DefIntParam>("img_height", 240)});
    add("RenderView", {std::make_shared<DefTransformParam>(
                          "transform", Transform(Matrix(Vector(1.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f),
                                                        Vector(0.0f, -1.0f, 0.0f)), Vector(0.0f, -6.0f, 0.0f)))});
    // A rectangle light above the camera, turned to the ball: its soft light keeps every pixel of
    // the ball sampled.
    add("LightRectangle",
        {std::make_shared<DefTransformParam>(
             "transform", Transform(Matrix(Vector(1.0f, 0.0f, 0.0f), Vector(0.0f, 0.7071068f, 0.7071068f),
                                           Vector(0.0f, -0.7071068f, 0.7071068f)), Vector(0.0f, -5.0f, 5.0f))),
         std::make_shared<DefRealParam>("intensity", 30.0f), std::make_shared<DefRealParam>("u_size", 2.0f),
         std::make_shared<DefRealParam>("v_size", 2.0f)});
    NyraPlugin* brdf = add("BRDFDiffuse", {std::make_shared<DefColorParam>("color", Color(0.9f, 0.1f, 0.1f))});
    auto brdfs = std::make_shared<DefPluginListParam>("brdfs");
    brdfs->setCount(1);
    brdfs->setPlugin(0, brdf);
    NyraPlugin* material = add("MtlKelvan", {brdfs});
    NyraPlugin* sphere = add("GeomSphere", {std::make_shared<DefRealParam>("radius", 4.0f)});
    add("Node", {std::make_shared<DefPluginParam>("geometry", sphere), std::make_shared<DefPluginParam>("material", material),
                 std::make_shared<DefTransformParam>("transform", Transform(Matrix(1), Vector(0.0f, 0.0f, 0.0f)))});
    NyraPlugin* engine = add("RTEngine", {std::make_shared<DefIntParam>("separate_window", 0),
                                          std::make_shared<DefIntParam>("samples_per_pixel", 1)});
    ok = ok && engine;
    if (!ok) return;
    rt = &static_cast<RTEngine*>(engine)->renderer;
    rt->setListener(&restarts);
    rt->setPipelineFactory(&pipelines);
    // No pixel of the ball is taken as done.
    rt->data()->imageBuffer.setMaskThreshold(0.0f);
    frameBuffer.attach(renderer, &log);
    scene = renderer.getScene();
  }
  ~LiveScene() {
    frameBuffer.detach(renderer);
    unsetenv("NYRA_RENDER_THREADS");
  }

  NyraPlugin* add(const char* type, const std::vector<std::shared_ptr<NyraPluginParameter>>& values) {
    NyraPlugin* p = renderer.new_plugin(type, L"/" + std::to_wstring(++made));
    if (!p) return nullptr;
    for (const auto& v : values) {
      ok = ok && p->setParameter(v.get()) == 1;
      params.push_back(v);
    }
    return p;
  }
  bool loadAtOnce() { return scene->loadSceneText(text.c_str(), nullptr, 1) == 1 && scene->findPlugin(kFirst); }
  // The render's longest stop for the live edit of the text, in seconds, or a negative number.
  double liveEditStop() {
    renderer.render();
    if (!waitFor([&] { return rt->getSamplesPerPixelReached() >= 2; })) return -1.0;
    const int restarted = restarts.count.load();
    pipelines.clear();
    const Clock::time_point from = Clock::now();
    if (scene->loadSceneText(text.c_str(), nullptr, 1) != 1 || !scene->commit()) return -1.0;
    const int recorded = renderer.commandQueue().nextPosition();
    const bool applied = waitFor([&] { return rt->appliedSceneChangeIndex() >= recorded; }) &&
                         waitFor([&] { return restarts.count.load() > restarted; });
    const Clock::time_point restart = Clock::now();
    if (!applied || !waitFor([&] { return pipelines.tracedAfter(restart); })) return -1.0;
    const double stop = pipelines.longestStop(from);
    return scene->findPlugin(kFirst) ? stop : -1.0;
  }

  bool ok = true;
  const std::string& text;

private:
  NyraParameterListDesc engineParams;
  UserPluginDesc<RTEngine> engineDesc = [this] {
    declareParameters<RTEngine>(engineParams);
    return UserPluginDesc<RTEngine>(&engineParams);
  }();
  BasicNyraRenderer renderer;
  std::vector<std::shared_ptr<NyraPluginParameter>> params;
  int made = 0;
  RTRenderer* rt = nullptr;
  TimedPipelines pipelines;
  Restarts restarts;
  QuietLog log;
  rt_testing::LiveFrameBuffer frameBuffer;
  NyraScene* scene = nullptr;
};

void BM_SceneTextLoadedAtOnce(benchmark::State& state) {
  const std::string& text = hundredThousandColours();
  for (auto _ : state) {
    state.PauseTiming();
    auto live = std::make_unique<LiveScene>(text);
    state.ResumeTiming();
    if (!live->ok || !live->loadAtOnce()) {
      state.SkipWithError("the text did not load");
      break;
    }
    state.PauseTiming();
    live.reset();
    state.ResumeTiming();
  }
  state.counters["text_MB"] = double(text.size()) * 1e-6;
}
BENCHMARK(BM_SceneTextLoadedAtOnce)->Unit(benchmark::kMillisecond)->Iterations(5);

// The iteration's time is the longest time in which no render thread traced, from the live edit
// until the render traces the edited scene.
void BM_SceneTextLiveEditStopsTheRender(benchmark::State& state) {
  const std::string& text = hundredThousandColours();
  for (auto _ : state) {
    LiveScene live(text);
    const double stop = live.ok ? live.liveEditStop() : -1.0;
    if (stop < 0.0) {
      state.SkipWithError("the live edit did not reach the render");
      break;
    }
    state.SetIterationTime(stop);
  }
  state.counters["text_MB"] = double(text.size()) * 1e-6;
}
BENCHMARK(BM_SceneTextLiveEditStopsTheRender)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
