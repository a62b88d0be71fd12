// The engine's settings plug-in: the library as the plug-in manager loads it (names, id,
// interfaces, parameter table), the settings write into the sequence record, the control
// interface, and the mixed-mode variable read once per process (in child processes).
#include "plugins/engines/rt/rtengine.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "sdk/params/params.h"
#include "sdk/plugman/plugin_manager.h"
#include "tests/plugins/loaded_library.h"

using namespace NUtils;

namespace {

// NYRA_PLUGIN_DIR names the directory that holds the built plug-in libraries; when it is unset the
// path is relative to the working directory, so "x.so" becomes "./x.so".
std::string pluginPath(const char* file) {
  const char* dir = std::getenv("NYRA_PLUGIN_DIR");
  return std::string(dir ? dir : ".") + "/" + file;
}

// Engine takes this as a base because bases are built before members: the parameter list is filled
// by the time Engine's descriptor takes its address.
struct Declared {
  Declared() { declareParameters<RTEngine>(params); }
  NyraParameterListDesc params;
};

// An engine outside any plug-in manager. Member order matters: desc points at the inherited params
// and engine at desc, so each must be declared after what it points to.
struct Engine : Declared {
  UserPluginDesc<RTEngine> desc{&params};
  RTEngine engine{&desc};
  // Owns the parameters handed to the engine as raw pointers. Each sits in its own allocation, so
  // its address holds while the vector grows.
  std::vector<std::unique_ptr<DefIntParam>> values;

  // Bools go in as integers too. A second call for the same name adds another parameter and leaves
  // the earlier one alive. A failed assertion returns from this method only, so the test that
  // called it runs on.
  void set(const char* name, int value) {
    values.push_back(std::make_unique<DefIntParam>(name, value));
    ASSERT_EQ(engine.setParameter(values.back().get()), 1) << name;
  }
};

}  // namespace

TEST(RTEngineLibrary, ThePluginManagerLoadsTheTypeWithItsNamesIdInterfacesAndTable) {
  DefaultPluginManager manager;
  NyraPluginHost host;
  PluginLibDesc* lib = manager.loadLibrary(pluginPath("nyra_RTEngine.so").c_str(), &host, nullptr);
  ASSERT_NE(lib, nullptr);
  EXPECT_STREQ(lib->getName(), "Settings");
  EXPECT_STREQ(lib->getDescription(), "Settings for Nyra");
  struct First : EnumPluginDescCallback {
    int enumDesc(PluginDesc* d) override {
      desc = d;
      return 0;
    }
    PluginDesc* desc = nullptr;
  } first;
  EXPECT_EQ(lib->enumDescs(&first), 1);
  EXPECT_EQ(lib->enumDescs(nullptr), 1);
  PluginDesc* desc = first.desc;
  ASSERT_NE(desc, nullptr);
  EXPECT_EQ(desc->getPluginID(), PluginID(2007032001));
  EXPECT_STREQ(desc->getName(), "RTEngine");
  EXPECT_TRUE(desc->supportsInterface(0x77770010));
  EXPECT_TRUE(desc->supportsInterface(0x7776FFFF));
  EXPECT_FALSE(desc->supportsInterface(0x77b01f7e));
  // The low 32 bits equal the settings interface's id 0x77770010; only bit 32 differs. The answer
  // must be no, so ids have to be compared at full width and never cut to 32 bits.
  EXPECT_FALSE(desc->supportsInterface(0x0000000177770010ULL));
  EXPECT_EQ(desc->getUserData(), nullptr);

  using plugin_testing::B;
  using plugin_testing::F;
  using plugin_testing::I;
  // Each row gives name, type, count, default as text and description, so a true bool reads "1".
  // use_gi and the two caustics switches are bound to no field of RTEngine, yet they still belong
  // in the table. A parameter added to or changed in RTEngine::parameters needs the same edit
  // here.
  plugin_testing::expectTable(dynamic_cast<NyraPluginDesc*>(desc), "RTEngine", {
      {"enabled", B, -1, "1", "true to enable the RT engine and false to disable it"},
      {"separate_window", B, -1, "1", "true to open a separate window for the RTEngine, and false to use the Nyra NFB"},
      {"trace_depth", I, -1, "5", "Maximum trace depth for reflections/refractions etc."},
      {"use_gi", B, -1, "1", "true to render GI and false otherwise."},
      {"gi_depth", I, -1, "3", "Maximum trace depth for GI."},
      {"gi_reflective_caustics", B, -1, "0", "true to render reflective GI caustics"},
      {"gi_refractive_caustics", B, -1, "1", "true to render refractive GI caustics"},
      {"bundle_size", I, -1, "128", "Number of samples to transfer over the network."},
      {"samples_per_pixel", I, -1, "4", "Number of samples per pixel."},
      {"coherent_tracing", B, -1, "0", "true to enable coherent tracing of gi/reflections/refractions etc."},
      {"use_opencl", B, -1, "0", nullptr},
      {"stereo_mode", I, -1, "0", "Non-zero to enable side-by-side stereo rendering."},
      {"stereo_eye_distance", F, -1, "6.5", "Distance between the two cameras for stereo mode."},
      {"stereo_focus", I, -1, "2", "Focus mode (0 - none, 1 - rotation, 2 - shear)"},
      {"opencl_texsize", I, -1, "512",
       "OpenCL Single Kernel maximum texture size - bigger textures are scaled to fit this size"},
  });

  Plugin* engine = manager.newPlugin("RTEngine", &host, 0);
  ASSERT_NE(engine, nullptr);
  // The control interface is answered although the descriptor does not list it.
  auto* control = static_cast<PluginInterface*>(engine->newInterface(0x77b01f7e));
  ASSERT_NE(control, nullptr);
  EXPECT_EQ(control->getInterfaceID(), InterfaceID(0x77b01f7e));
  EXPECT_EQ(control->getInterfaceName(), nullptr);
  auto* settings = static_cast<PluginInterface*>(engine->newInterface(0x77770010));
  ASSERT_NE(settings, nullptr);
  EXPECT_EQ(settings->getInterfaceName(), nullptr);
  auto* nyra = static_cast<PluginInterface*>(engine->newInterface(0x7776FFFF));
  ASSERT_NE(nyra, nullptr);
  EXPECT_STREQ(nyra->getInterfaceName(), "EXT_NYRA_PLUGIN");
  // The control interface's id with bit 32 set as well: newInterface has to refuse it instead of
  // matching on the low half.
  EXPECT_EQ(engine->newInterface(0x0000000177b01f7eULL), nullptr);
  // The engine's code and virtual tables live in the loaded library, so the instance has to go
  // before unloadAll.
  manager.deletePlugin(engine);
  manager.unloadAll(&host);
}

TEST(RTEngine, ADisabledEngineLeavesTheRecordAsItWas) {
  Engine e;
  e.set("enabled", 0);
  e.set("trace_depth", 9);
  NyraSequenceData sequence;
  // Only a recognisable non-null address, not a real server. It may be compared but never called
  // through, which holds because a disabled engine's writeSettings returns before it touches the
  // record.
  RayServerInterface* server = reinterpret_cast<RayServerInterface*>(&sequence);
  sequence.rayServer = server;
  sequence.options.gi_dontRenderImage = 1;
  e.engine.writeSettings(&sequence);
  // The cache was refreshed; nothing of the record changed.
  EXPECT_EQ(e.engine.traceDepth, 9);
  EXPECT_EQ(e.engine.enabled, 0);
  EXPECT_EQ(sequence.giEngineKind, 0);
  EXPECT_EQ(sequence.rayServer, server);
  EXPECT_EQ(sequence.globalLightManager, nullptr);
  EXPECT_EQ(sequence.showFrameBuffer, 1);
  EXPECT_EQ(sequence.markBuckets, 1);
  EXPECT_EQ(sequence.options.gi_dontRenderImage, 1);
  // The early return also comes before the renderer is set up, so it has no owner yet.
  EXPECT_EQ(e.engine.renderer.owner, nullptr);
}

TEST(RTEngine, AnEnabledEnginePutsItsServerAndRendererInTheCoresPlaces) {
  for (int window : {1, 0}) {
    SCOPED_TRACE(window);
    Engine e;
    e.set("separate_window", window);
    e.set("opencl_texsize", 1024);
    NyraSequenceData sequence;
    sequence.options.gi_dontRenderImage = 1;
    e.engine.writeSettings(&sequence);
    EXPECT_EQ(sequence.giEngineKind, 2);
    EXPECT_EQ(sequence.rayServer, static_cast<RayServerInterface*>(&e.engine.rayserver));
    EXPECT_EQ(sequence.globalLightManager, static_cast<NyraGlobalLightManager*>(&e.engine.renderer));
    // writeSettings clears showFrameBuffer only for a separate window. Otherwise it leaves the
    // field alone, and the 1 seen here is the record's own default.
    EXPECT_EQ(sequence.showFrameBuffer, window ? 0 : 1);
    EXPECT_EQ(sequence.markBuckets, 0);
    EXPECT_EQ(sequence.options.gi_dontRenderImage, 0);
    EXPECT_EQ(e.engine.renderer.separateWindow, window);
    EXPECT_EQ(e.engine.renderer.owner, static_cast<PluginBase*>(static_cast<NyraPlugin*>(&e.engine)));
    EXPECT_FALSE(e.engine.renderer.generatorFlag);
    EXPECT_EQ(e.engine.renderer.gpuMode, 0);
    // The texture size is copied whether or not OpenCL is on; here use_opencl keeps its default of
    // 0, hence GPU mode 0 above.
    EXPECT_EQ(e.engine.renderer.gpuTextureSize, 1024);
  }
}

TEST(RTEngine, TheRendererTakesTheParametersDepthsAtTheStartAndAfterAnEdit) {
  // The trace depth was stored only, and an edit of either depth while the engine renders (which
  // begins the engine again) reached no renderer.
  Engine e;
  e.set("trace_depth", 2);
  e.set("gi_depth", 6);
  NyraSequenceData sequence;
  e.engine.writeSettings(&sequence);
  EXPECT_EQ(e.engine.renderer.traceSettings().traceDepth, 2);
  EXPECT_EQ(e.engine.renderer.traceSettings().giDepth, 6);
  e.set("trace_depth", 9);
  e.set("gi_depth", 1);
  e.engine.renderBegin(nullptr);
  EXPECT_EQ(e.engine.renderer.traceSettings().traceDepth, 9);
  EXPECT_EQ(e.engine.renderer.traceSettings().giDepth, 1);
}

TEST(RTEngine, TheControlInterfaceForwardsToTheRenderer) {
  Engine e;
  // The downcast is valid because newInterface answers this id with the engine's RTEngineInterface
  // part. No settings write comes first: the setters reach the renderer directly.
  auto* control = static_cast<RTEngineInterface*>(e.engine.newInterface(EXT_RTENGINE));
  ASSERT_NE(control, nullptr);
  RTRenderer& r = e.engine.renderer;
  control->setTraceDepth(7);
  control->setGIDepth(2);
  control->setSamplesPerPixel(16);
  control->setBundleSize(64);
  control->setBundleFlags(0x30);
  control->setStereo(1, 3.5f, 1);
  control->setPaused(1);
  control->setDataIndex(5);
  control->setRenderRegion(1, 2, 30, 40);
  control->setNoiseThreshold(0.25f);
  // Any nonzero value switches the overlay on; 3 checks that the integer is turned into a bool and
  // not compared with 1.
  control->setMaskOverlay(3);
  const RTTraceSettings s = r.traceSettings();
  EXPECT_EQ(s.traceDepth, 7);
  EXPECT_EQ(s.giDepth, 2);
  EXPECT_EQ(s.samplesPerPixel, 16);
  EXPECT_EQ(s.flags, 0x30u);
  EXPECT_EQ(s.stereoMode, 1);
  // Exact comparison works for 3.5, and for 0.25 below, as both are represented exactly in a
  // float.
  EXPECT_EQ(s.stereoEyeDistance, 3.5f);
  EXPECT_EQ(s.stereoFocus, 1);
  EXPECT_EQ(r.bundleSize(), 64);
  EXPECT_TRUE(r.paused());
  EXPECT_EQ(r.data()->dataIndex, 5);
  const int* region = r.data()->imageBuffer.region;
  // The image buffer keeps the size before the origin, so the call's x 1, y 2, width 30, height 40
  // reads back as 30, 40, 1, 2.
  EXPECT_EQ(std::vector<int>(region, region + 4), (std::vector<int>{30, 40, 1, 2}));
  EXPECT_EQ(r.data()->imageBuffer.maskThreshold, 0.25f);
  EXPECT_TRUE(r.data()->imageBuffer.maskRebuild);
  EXPECT_TRUE(r.data()->imageBuffer.showMask);

  // Limits: 0 removes them; hold-after-stop is auto-stop the other way round.
  EXPECT_EQ(r.maxTime(), std::numeric_limits<float>::infinity());
  control->setMaxRenderTime(2.5f);
  EXPECT_EQ(r.maxTime(), 2.5f);
  control->setMaxRenderTime(0.0f);
  EXPECT_EQ(r.maxTime(), std::numeric_limits<float>::infinity());
  control->setMaxSamplesPerPixel(8);
  EXPECT_EQ(r.maxPaths(), 8);
  control->setMaxSamplesPerPixel(0);
  // The two limits store "none" differently: the sample limit as 0, the time limit as infinity.
  EXPECT_EQ(r.maxPaths(), 0);
  EXPECT_FALSE(r.autoStop());
  control->setHoldAfterStop(0);
  EXPECT_TRUE(r.autoStop());
  control->setHoldAfterStop(1);
  EXPECT_FALSE(r.autoStop());
  // The skip word makes restarts go without the pause handshake.
  EXPECT_FALSE(r.isDistributed());
  control->setSkipThreadSync(1);
  EXPECT_TRUE(r.isDistributed());

  struct Stops : RTStopCallback {
    void renderStopped(int reason) override { reasons.push_back(reason); }
    std::vector<int> reasons;
  } stops;
  control->setStopCallback(&stops);
  r.stopRendering(2);
  // The list is read straight after stopRendering, so the callback must have run before that call
  // returned, and exactly once.
  EXPECT_EQ(stops.reasons, std::vector<int>{2});
  EXPECT_TRUE(r.stopped());

  RTEngineStats stats;
  stats.elapsedMs = 12345;
  EXPECT_EQ(control->getStats(stats), 1);
  EXPECT_EQ(stats.samplesPerPixel, 0u);
  EXPECT_EQ(stats.pathsPerSecond, 0.0);
}

// The mixed-mode variable is read once per process: each case runs in a child process of its own.
namespace {

// One setting of the variable and of use_opencl, with the renderer values expected from it. The
// mixed mode is passed on even with OpenCL off, while GPU mode 3 needs both OpenCL and mode 2.
struct MixedCase {
  const char* value;  // null: unset
  int useOpenCL;
  int gpuMode, mixedMode;
};

// "2" with OpenCL on gives GPU mode 3; with it off, GPU mode 0 but still mixed mode 2. "01", " 1"
// and "1 " give 0 because the text is compared whole, where a number parser would read 1 from
// each.
const MixedCase kMixedCases[] = {
    {nullptr, 1, 1, 0}, {"2", 1, 3, 2}, {"2", 0, 0, 2}, {"1", 1, 1, 1}, {"1", 0, 0, 1},
    {"01", 1, 1, 0},    {" 1", 1, 1, 0}, {"1 ", 1, 1, 0}, {"3", 1, 1, 0}, {"", 1, 1, 0},
};

// Runs this program's child test with the case's environment; true when it passed.
bool runChild(int index) {
  // A fork alone would copy the flag that says the variable was already read. Executing the
  // program again starts its statics afresh, so the child reads the environment set here.
  const pid_t pid = ::fork();
  if (pid == 0) {
    const MixedCase& c = kMixedCases[index];
    if (c.value) {
      ::setenv("NYRA_OPENCL_MIXED_MODE", c.value, 1);
    } else {
      ::unsetenv("NYRA_OPENCL_MIXED_MODE");
    }
    ::setenv("NYRA_RT_MIXED_CASE", std::to_string(index).c_str(), 1);
    // Keeps the child's test report out of the parent's output; the exit status carries the
    // result.
    if (FILE* quiet = std::freopen("/dev/null", "w", stdout)) (void)quiet;
    ::execl("/proc/self/exe", "child", "--gtest_filter=RTEngineMixedModeChild.*", "--gtest_brief=1",
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  // The test for a failed fork must come first, since waitpid with -1 would wait for any child.
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return false;
  // A child killed by a signal or ending with 127 after a failed exec counts as failed. A skipped
  // test also exits with 0, so the child must find NYRA_RT_MIXED_CASE set or it would pass without
  // checking anything.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

TEST(RTEngineMixedMode, TheVariableGivesTheModesOncePerProcess) {
  for (int i = 0; i < int(std::size(kMixedCases)); i++) {
    // Names the failing case here, because the child's own failure text goes to /dev/null.
    SCOPED_TRACE(::testing::Message() << "case " << i << ": "
                                      << (kMixedCases[i].value ? kMixedCases[i].value : "(unset)"));
    EXPECT_TRUE(runChild(i));
  }
}

// The child's side: the case's settings write, then a changed variable that must not count.
TEST(RTEngineMixedModeChild, OneCase) {
  // An ordinary run of the whole program reaches this test too, without an index, and skips it.
  const char* index = std::getenv("NYRA_RT_MIXED_CASE");
  if (!index) GTEST_SKIP() << "runs in the child processes of RTEngineMixedMode";
  const MixedCase& c = kMixedCases[std::atoi(index)];
  {
    // This must be the process's first settings write by an enabled engine, as that is the one
    // that reads the variable.
    Engine e;
    e.set("use_opencl", c.useOpenCL);
    NyraSequenceData sequence;
    e.engine.writeSettings(&sequence);
    EXPECT_EQ(e.engine.renderer.gpuMode, c.gpuMode);
    EXPECT_EQ(e.engine.renderer.gpuMixedMode, c.mixedMode);
  }
  ::setenv("NYRA_OPENCL_MIXED_MODE", c.mixedMode == 2 ? "1" : "2", 1);
  // The variable now holds a value that would give another mode: after "2" it is "1", otherwise
  // "2". A second read would therefore show up as a changed mixed mode. This engine keeps its
  // defaults, enabled and without OpenCL, which is enough for the mode to be passed on.
  Engine later;
  NyraSequenceData sequence;
  later.engine.writeSettings(&sequence);
  EXPECT_EQ(later.engine.renderer.gpuMixedMode, c.mixedMode);
}
