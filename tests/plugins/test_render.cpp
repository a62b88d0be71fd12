// A render-settings test plug-in: at render begin it writes the image size, frames and
// background into the sequence data; every hook reports itself, with the frame's time window,
// to the sequence's progress callback, so a test sees what the renderer handed the plug-ins.
// With `fail` 1 its render begin throws std::bad_alloc, with 2 its frame begin throws a
// runtime_error: a scene that cannot be built or rendered.
#include <chrono>
#include <new>
#include <stdexcept>
#include <thread>

#include "core/records.h"
#include "core/renderer.h"
#include "plugins/framework/plugin_library.h"
#include "sdk/utils/progress.h"

namespace nyra_TestRender {
using namespace NUtils;

// Carries parameter values into the renderer's sequence data and logs the hooks as they run.
// Render begin fills the output options, shutter and background record, which the renderer can use
// from then on; the later hooks only report. Messages go through the sequence's progress callback
// and are dropped when there is none. The background can also be served by a nested texture that
// reads its colour and delay from the owning plug-in, which makes a render take a controllable
// time.
class TestRenderSettings : public NyraPlugin {
public:
  static constexpr const char* typeName = "TestRenderSettings";
  static constexpr PluginID pluginID = 2026121931;
  static constexpr InterfaceID mainInterface = EXT_NYRA_PLUGIN;

  // A template, so any table type that offers these addParam calls can be passed in.
  template <class P>
  static void parameters(P& p) {
    p.addParamInt("width", &TestRenderSettings::width, 64, -1, "Image width");
    p.addParamInt("height", &TestRenderSettings::height, 48, -1, "Image height");
    p.addParamFloat("fps", &TestRenderSettings::fps, 25.0f, -1, "Frames per second");
    p.addParamInt("first_frame", &TestRenderSettings::firstFrame, 0, -1, "First frame");
    p.addParamInt("frames", &TestRenderSettings::frames, 1, -1, "Frame count");
    p.addParamFloat("shutter", &TestRenderSettings::shutter, 0.5f, -1, "Shutter in frames");
    p.addParamColor("background", &TestRenderSettings::background, Color(0.0f, 0.0f, 0.0f), -1, "Background");
    p.addParamInt("slow_us", &TestRenderSettings::slowMicroseconds, 0, -1, "Time of one background lookup");
    p.addParamInt("fail", &TestRenderSettings::fail, 0, -1, "1: render begin throws; 2: frame begin throws");
  }

  // The texture only stores the pointer, so handing it this before construction has finished is
  // harmless.
  explicit TestRenderSettings(NyraPluginDesc* desc) : NyraPlugin(desc), slowBackground(this) { bindParameters(this); }

  void renderBegin(NyraRenderer* renderer) override {
    NyraPlugin::frameBegin(renderer);
    NyraSequenceData* sequence = renderer->getSequenceData();
    auto* options = static_cast<SequenceDataOutputOptions*>(sequence->newInterface(EXT_SDATA_OUTPUT_OPTIONS));
    if (options) {
      options->imgWidth = width;
      options->imgHeight = height;
      options->fps = fps;
      options->firstFrame = firstFrame;
      options->frameCount = frames;
    }
    sequence->shutterDuration = shutter;
    sequence->shutterCenter = 0.5f;
    if (auto* env = static_cast<SequenceDataBgMap*>(sequence->newInterface(EXT_SDATA_BGMAP))) {
      env->records[SequenceDataBgMap::kBackground].color = background;
      // The record points at a member of this instance, so the plug-in must outlive every lookup
      // made through it. With slow_us at 0 the texture stays null and only the plain colour is
      // set.
      env->records[SequenceDataBgMap::kBackground].texture = slowMicroseconds > 0 ? &slowBackground : nullptr;
    }
    // Reported before the throw below, so a render that fails with 1 still shows renderBegin in
    // the log.
    report(renderer, "renderBegin");
    if (fail == 1) throw std::bad_alloc();
  }
  void frameBegin(NyraRenderer* renderer) override {
    NyraPlugin::frameBegin(renderer);
    // Thrown before the message, so with 2 the failing frame leaves no frameBegin line.
    if (fail == 2) throw std::runtime_error("the test plug-in fails its frame");
    const NyraFrameData& f = renderer->getFrameData();
    // 17 significant digits are enough to read a double back exactly, so a test can compare the
    // times without rounding.
    if (ProgressCallback* p = renderer->getSequenceData()->progress)
      p->logInfo("frameBegin %d %.17g %.17g %.17g", f.currentFrame, f.t, f.frameStart, f.frameEnd);
  }
  void frameEnd(NyraRenderer* renderer) override { report(renderer, "frameEnd"); }
  void renderEnd(NyraRenderer* renderer) override { report(renderer, "renderEnd"); }

private:
  static void report(NyraRenderer* renderer, const char* what) {
    if (ProgressCallback* p = renderer->getSequenceData()->progress) p->logInfo("%s", what);
  }

  // The background colour, slowly.
  class SlowBackground : public TextureInterface {
  public:
    explicit SlowBackground(TestRenderSettings* owner) : owner(owner) {}
    PluginBase* getPlugin() override { return owner; }
    AColor getTexColor(const NyraContext&) override {
      // Blocks the calling thread on each lookup: with slow_us at 2000, ten lookups on one thread
      // take at least 20 ms.
      std::this_thread::sleep_for(std::chrono::microseconds(owner->slowMicroseconds));
      return AColor(owner->background.r, owner->background.g, owner->background.b, 1.0f);
    }
    // The colour is the same everywhere, so both bounds equal one lookup, which also waits out the
    // delay.
    void getTexColorBounds(AColor& low, AColor& high) override { low = high = getTexColor(NyraContext()); }

  private:
    TestRenderSettings* owner;
  };

  int width = 0, height = 0, firstFrame = 0, frames = 0, slowMicroseconds = 0, fail = 0;
  float fps = 0.0f, shutter = 0.0f;
  Color background = Color(0.0f, 0.0f, 0.0f);
  SlowBackground slowBackground;
};

}  // namespace nyra_TestRender

NYRA_PLUGIN_LIBRARY(nyra_TestRender::TestRenderSettings, "Render-settings test plug-in that reports its hooks")
