// Live edits during an interactive render: a scene of plug-ins rendered by the engine's renderer
// into the core's default frame buffer while the test edits it through the scene, as a host does.
// The edits are recorded by the core's queue, shipped in packets and applied by the render
// threads' barrier owner.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/command_queue.h"
#include "core/frame_buffer.h"
#include "plugins/engines/rt/live_render_testing.h"
#include "plugins/engines/rt/rtengine.h"
#include "render/progress_callbacks.h"
#include "render/renderers.h"
#include "sdk/params/list_params.h"
#include "sdk/params/params.h"

using namespace NUtils;

namespace {

using namespace std::chrono_literals;

// The hooks the probe plug-ins heard, in order.
struct HookLog {
  std::mutex lock;
  std::vector<std::string> lines;
  void add(const std::string& line) {
    std::lock_guard<std::mutex> hold(lock);
    lines.push_back(line);
  }
  // The position of the first such line, -1 when there is none.
  int at(const std::string& line) {
    std::lock_guard<std::mutex> hold(lock);
    const auto it = std::find(lines.begin(), lines.end(), line);
    return it == lines.end() ? -1 : int(it - lines.begin());
  }
};
HookLog& hooks() {
  static HookLog log;
  return log;
}

// A plug-in that writes its begin hooks into the hook log under its type name.
template <class Self>
struct Probe : NyraPlugin {
  explicit Probe(NyraPluginDesc* desc) : NyraPlugin(desc) {}
  PluginBase* getPlugin() override { return static_cast<NyraPlugin*>(this); }
  void renderBegin(NyraRenderer*) override { hooks().add(std::string(Self::typeName) + " renderBegin"); }
  void frameBegin(NyraRenderer* r) override {
    NyraPlugin::frameBegin(r);
    hooks().add(std::string(Self::typeName) + " frameBegin");
  }
};

struct ProbeTexture : Probe<ProbeTexture> {
  static constexpr const char* typeName = "ProbeTexture";
  static constexpr PluginID pluginID = 3110001;
  static constexpr InterfaceID mainInterface = EXT_NYRA_PLUGIN;
  static void parameters(ParamTable<ProbeTexture>& p) { p.addParamColor("color", nullptr, Color(1.0f, 1.0f, 1.0f)); }
  explicit ProbeTexture(NyraPluginDesc* desc) : Probe(desc) { bindParameters(this); }
};

// A material that references a texture.
struct ProbeMaterial : Probe<ProbeMaterial> {
  static constexpr const char* typeName = "ProbeMaterial";
  static constexpr PluginID pluginID = 3110002;
  static constexpr InterfaceID mainInterface = EXT_NYRA_PLUGIN;
  static void parameters(ParamTable<ProbeMaterial>& p) { p.addParamTexture("texture", nullptr); }
  explicit ProbeMaterial(NyraPluginDesc* desc) : Probe(desc) { bindParameters(this); }
};

// A plug-in that writes its id and the red of its colour as it is deleted.
struct ProbeMark : NyraPlugin {
  static constexpr const char* typeName = "ProbeMark";
  static constexpr PluginID pluginID = 3110003;
  static constexpr InterfaceID mainInterface = EXT_NYRA_PLUGIN;
  static void parameters(ParamTable<ProbeMark>& p) { p.addParamColor("color", nullptr, Color(0.0f, 0.0f, 0.0f)); }
  explicit ProbeMark(NyraPluginDesc* desc) : NyraPlugin(desc) { bindParameters(this); }
  PluginBase* getPlugin() override { return static_cast<NyraPlugin*>(this); }
  ~ProbeMark() override {
    NyraPluginParameter* color = getParameterList() ? getParameterList()->getParam("color") : nullptr;
    hooks().add("ProbeMark deleted " + std::to_string(getInstanceID()) + " " +
                std::to_string(color ? int(color->getColor(0, 0.0).r) : -1));
  }
};

// A plug-in that counts the begins of its kind. The one whose id is `gateId` holds its render begin,
// once armed, until the render it begins in is cancelled (at most a minute): what begins after it
// began after the cancel.
struct ProbeGate : NyraPlugin {
  static constexpr const char* typeName = "ProbeGate";
  static constexpr PluginID pluginID = 3110004;
  static constexpr InterfaceID mainInterface = EXT_NYRA_PLUGIN;
  static void parameters(ParamTable<ProbeGate>&) {}
  explicit ProbeGate(NyraPluginDesc* desc) : NyraPlugin(desc) {}
  PluginBase* getPlugin() override { return static_cast<NyraPlugin*>(this); }
  void renderBegin(NyraRenderer* r) override {
    if (getInstanceID() != gateId.load() || !armed.exchange(false)) {
      begun++;
      return;
    }
    held = true;
    const NyraSequenceData* s = r->getSequenceData();
    ProgressCallback* progress = s ? s->progress : nullptr;
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (progress && !progress->GetAbort() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    begunAtCancel = begun.load();
  }
  // Arms the gate and starts the count again.
  static void arm(InstanceID id) {
    gateId = id;
    begun = 0;
    begunAtCancel = -1;
    held = false;
    armed = true;
  }
  static inline std::atomic<InstanceID> gateId{0};
  static inline std::atomic<bool> armed{false}, held{false};
  static inline std::atomic<int> begun{0}, begunAtCancel{-1};
};

// A type of this program for the renderer's plug-in manager.
template <class T>
struct ProgramType {
  ProgramType() { declareParameters<T>(params); }
  NyraParameterListDesc params;
  UserPluginDesc<T> desc{&params};
};

// The pass's stamp and cursor at each restart the renderer reports.
struct Restarts : RTRenderListener {
  struct Seen {
    uint32_t stamp;
    uint64_t cursor;
  };
  RTRenderer* renderer = nullptr;
  std::mutex lock;
  std::vector<Seen> seen;
  void onRestart() override {
    RTImageBuffer& image = renderer->data()->imageBuffer;
    std::lock_guard<std::mutex> hold(lock);
    seen.push_back({image.viewerLink.generation(), image.sampleCursor});
  }
  void onStop(int) override {}
  size_t count() {
    std::lock_guard<std::mutex> hold(lock);
    return seen.size();
  }
  Seen last() {
    std::lock_guard<std::mutex> hold(lock);
    return seen.back();
  }
};

struct Log : SimplifiedProgressCallback {
  using Clock = std::chrono::steady_clock;
  std::mutex lock;
  std::vector<std::string> lines;
  std::vector<Clock::time_point> times;
  void WriteLine(const char* text) override {
    std::lock_guard<std::mutex> hold(lock);
    lines.push_back(text);
    times.push_back(Clock::now());
  }
  bool has(const std::string& prefix) { return count(prefix) > 0; }
  int count(const std::string& prefix) {
    std::lock_guard<std::mutex> hold(lock);
    int n = 0;
    for (const std::string& l : lines) n += l.rfind(prefix, 0) == 0;
    return n;
  }
  // When the first such line came (none: the clock's maximum).
  Clock::time_point timeOf(const std::string& prefix) {
    std::lock_guard<std::mutex> hold(lock);
    for (size_t i = 0; i < lines.size(); i++)
      if (lines[i].rfind(prefix, 0) == 0) return times[i];
    return Clock::time_point::max();
  }
};

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 30s) {
  return rt_testing::waitFor(done, limit);
}

Transform at(float x, float y, float z) { return Transform(Matrix(1), Vector(x, y, z)); }

constexpr int kWidth = 32, kHeight = 24;
// The ball's two places and the pixels of their centres.
constexpr float kLeft = -1.2f, kRight = 1.2f;
constexpr int kLeftPixel = 9, kRightPixel = 22, kCentreRow = 11;
// A scene text: a green ball on the right and an omni light in front of the red ball on the left.
constexpr const char* kGreenBallAndLight =
    "<?xml version=\"1.0\"?>\n<Scene>\n"
    "<Plugin type=\"BRDFDiffuse\" instanceid=\"8001\">\n"
    "<Param name=\"color\" type=\"paramtype_color\">\n<value> \n<r> 0.1 </r>\n<g> 0.9 </g>\n<b> 0.1 </b>\n"
    "</value>\n</Param>\n</Plugin>\n"
    "<Plugin type=\"MtlKelvan\" instanceid=\"8002\">\n"
    "<Param name=\"brdfs\" type=\"paramtype_object\">\n<value>\n<entry> 8001 </entry>\n</value>\n</Param>\n"
    "</Plugin>\n"
    "<Plugin type=\"GeomSphere\" instanceid=\"8003\">\n"
    "<Param name=\"radius\" type=\"paramtype_float\">\n<value> 0.7 </value>\n</Param>\n</Plugin>\n"
    "<Plugin type=\"Node\" instanceid=\"8004\">\n"
    "<Param name=\"geometry\" type=\"paramtype_object\">\n<value> 8003 </value>\n</Param>\n"
    "<Param name=\"material\" type=\"paramtype_object\">\n<value> 8002 </value>\n</Param>\n"
    "<Param name=\"transform\" type=\"paramtype_transform\">\n<value> \n"
    "<vector> \n<x> 1 </x>\n<y> 0 </y>\n<z> 0 </z>\n</vector>\n"
    "<vector> \n<x> 0 </x>\n<y> 1 </y>\n<z> 0 </z>\n</vector>\n"
    "<vector> \n<x> 0 </x>\n<y> 0 </y>\n<z> 1 </z>\n</vector>\n"
    "<vector> \n<x> 1.2 </x>\n<y> 0 </y>\n<z> 0 </z>\n</vector>\n"
    "</value>\n</Param>\n</Plugin>\n"
    "<Plugin type=\"LightOmni\" instanceid=\"8005\">\n"
    "<Param name=\"intensity\" type=\"paramtype_float\">\n<value> 30 </value>\n</Param>\n"
    "<Param name=\"decay\" type=\"paramtype_float\">\n<value> 2 </value>\n</Param>\n"
    "<Param name=\"transform\" type=\"paramtype_transform\">\n<value> \n"
    "<vector> \n<x> 1 </x>\n<y> 0 </y>\n<z> 0 </z>\n</vector>\n"
    "<vector> \n<x> 0 </x>\n<y> 1 </y>\n<z> 0 </z>\n</vector>\n"
    "<vector> \n<x> 0 </x>\n<y> 0 </y>\n<z> 1 </z>\n</vector>\n"
    "<vector> \n<x> -1.2 </x>\n<y> -3 </y>\n<z> 0 </z>\n</vector>\n"
    "</value>\n</Param>\n</Plugin>\n"
    "</Scene>\n";

// A scene text holding a rectangle light above and in front of the red ball on the left, turned to
// face it.
constexpr const char* kRectangleLight =
    "<?xml version=\"1.0\"?>\n<Scene>\n"
    "<Plugin type=\"LightRectangle\" instanceid=\"8010\">\n"
    "<Param name=\"intensity\" type=\"paramtype_float\">\n<value> 30 </value>\n</Param>\n"
    "<Param name=\"u_size\" type=\"paramtype_float\">\n<value> 0.5 </value>\n</Param>\n"
    "<Param name=\"v_size\" type=\"paramtype_float\">\n<value> 0.5 </value>\n</Param>\n"
    "<Param name=\"transform\" type=\"paramtype_transform\">\n<value> \n"
    "<vector> \n<x> 1 </x>\n<y> 0 </y>\n<z> 0 </z>\n</vector>\n"
    "<vector> \n<x> 0 </x>\n<y> 0.7071068 </y>\n<z> 0.7071068 </z>\n</vector>\n"
    "<vector> \n<x> 0 </x>\n<y> -0.7071068 </y>\n<z> 0.7071068 </z>\n</vector>\n"
    "<vector> \n<x> -1.2 </x>\n<y> -1.5 </y>\n<z> 1.5 </z>\n</vector>\n"
    "</value>\n</Param>\n</Plugin>\n"
    "</Scene>\n";

// A red ball lit by an omni light before the background, seen by a render-view camera, rendered
// on four threads by the engine until the test cancels the render.
class LiveEdits : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("NYRA_RENDER_THREADS", "4", 1);
    const char* dir = std::getenv("NYRA_PLUGIN_DIR");
    ASSERT_TRUE(renderer.load_library((std::string(dir ? dir : ".") + "/nyra_*.so").c_str()));
    DefaultPluginManager* manager = renderer.AdvancedPluginManager::getPluginManager();
    manager->addSystemPluginDesc(&engineType.desc, nullptr);
    manager->addSystemPluginDesc(&textureType.desc, nullptr);
    manager->addSystemPluginDesc(&materialType.desc, nullptr);
    manager->addSystemPluginDesc(&markType.desc, nullptr);
    manager->addSystemPluginDesc(&gateType.desc, nullptr);

    add("SettingsOutput", {std::make_shared<DefIntParam>("img_width", kWidth),
                           std::make_shared<DefIntParam>("img_height", kHeight)});
    // At (0, -6, 0) looking along +y, z up.
    add("RenderView", {std::make_shared<DefTransformParam>(
                           "transform", Transform(Matrix(Vector(1.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f), Vector(0.0f, -1.0f, 0.0f)),
                                                  Vector(0.0f, -6.0f, 0.0f))),
                       std::make_shared<DefRealParam>("fov", 0.87f)});
    environment = add("SettingsEnvironment", {std::make_shared<DefIntParam>("use_bg", 1),
                                              std::make_shared<DefColorParam>("bg_color", Color(0.2f, 0.2f, 0.3f))});
    add("LightOmni", {std::make_shared<DefTransformParam>("transform", at(0.0f, -5.0f, 2.0f)),
                      std::make_shared<DefRealParam>("intensity", 30.0f),
                      std::make_shared<DefRealParam>("decay", 2.0f)});
    brdf = add("BRDFDiffuse", {std::make_shared<DefColorParam>("color", Color(0.9f, 0.1f, 0.1f))});
    auto brdfs = std::make_shared<DefPluginListParam>("brdfs");
    brdfs->setCount(1);
    brdfs->setPlugin(0, brdf);
    NyraPlugin* material = add("MtlKelvan", {brdfs});
    NyraPlugin* sphere = add("GeomSphere", {std::make_shared<DefRealParam>("radius", 0.7f)});
    node = add("Node", {std::make_shared<DefPluginParam>("geometry", sphere),
                        std::make_shared<DefPluginParam>("material", material),
                        std::make_shared<DefTransformParam>("transform", at(kLeft, 0.0f, 0.0f))});
    engine = add("RTEngine", {std::make_shared<DefIntParam>("separate_window", 0),
                              std::make_shared<DefIntParam>("samples_per_pixel", 1),
                              std::make_shared<DefIntParam>("gi_depth", 0)});
    ASSERT_TRUE(brdf && material && sphere && node && engine);
    rt = &static_cast<RTEngine*>(engine)->renderer;
    restarts.renderer = rt;
    rt->setListener(&restarts);

    frameBuffer.attach(renderer, &log);
    nfb = frameBuffer.nfb;
    scene = renderer.getScene();
    ASSERT_NE(scene, nullptr);
  }

  void TearDown() override {
    frameBuffer.detach(renderer);
    unsetenv("NYRA_RENDER_THREADS");
  }

  NyraPlugin* add(const char* type, const std::vector<std::shared_ptr<NyraPluginParameter>>& values) {
    NyraPlugin* p = renderer.new_plugin(type, std::wstring(L"/") + std::wstring(type, type + std::strlen(type)) +
                                                  std::to_wstring(++made));
    if (!p) return nullptr;
    for (const auto& v : values) {
      EXPECT_EQ(p->setParameter(v.get()), 1) << type << " " << v->getName();
      params.push_back(v);
    }
    return p;
  }

  // An edit through the scene, recorded while the render runs.
  void edit(InstanceID id, NyraPluginParameter& value, int type) {
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(encodeParamValue(bytes, &value, type, renderer.AdvancedPluginManager::getPluginManager()));
    ASSERT_EQ(scene->indirectParamValueChange(id, value.getName(), bytes.data(), type, bytes.size()), 1);
  }
  void commit() { ASSERT_TRUE(scene->commit()); }

  // Waits until the render threads applied everything recorded so far.
  bool applied() {
    const int recorded = renderer.commandQueue().nextPosition();
    return waitFor([&] { return rt->appliedSceneChangeIndex() >= recorded; });
  }
  // Waits for a restart after `before` restarts and then for `passes` passes of the new image.
  bool restartedAndRendered(size_t before, int passes = 8) {
    return waitFor([&] { return restarts.count() > before; }) &&
           waitFor([&] { return rt->getSamplesPerPixelReached() >= uint32_t(passes); });
  }

  Color pixel(int x, int y) {
    float rgba[4] = {};
    EXPECT_TRUE(nfb->getColor(x, y, rgba)) << x << ", " << y;
    return Color(rgba[0], rgba[1], rgba[2]);
  }
  // Whether the ball's lit side covers the pixel, in the ball's colour: its channel c well above
  // the other two (the background is grey-blue or black).
  bool ballIn(int x, int c) {
    const Color p = pixel(x, kCentreRow);
    const float v[3] = {p.r, p.g, p.b};
    return v[c] > 0.1f && v[c] > 3.0f * v[(c + 1) % 3] && v[c] > 3.0f * v[(c + 2) % 3];
  }

  // The test's plug-in types outlive the renderer, whose manager unregisters them when it goes.
  ProgramType<RTEngine> engineType;
  ProgramType<ProbeTexture> textureType;
  ProgramType<ProbeMaterial> materialType;
  ProgramType<ProbeMark> markType;
  ProgramType<ProbeGate> gateType;
  BasicNyraRenderer renderer;
  std::vector<std::shared_ptr<NyraPluginParameter>> params;
  int made = 0;
  NyraPlugin* environment = nullptr;
  NyraPlugin* brdf = nullptr;
  NyraPlugin* node = nullptr;
  NyraPlugin* engine = nullptr;
  RTRenderer* rt = nullptr;
  Restarts restarts;
  Log log;
  rt_testing::LiveFrameBuffer frameBuffer;
  NyraNFB* nfb = nullptr;
  NyraScene* scene = nullptr;
};

}  // namespace

TEST_F(LiveEdits, MovesColoursNewPluginsAndCommitsReachTheRunningRender) {
  renderer.render();
  ASSERT_TRUE(waitFor([&] { return log.has("Running RTEngine"); }));
  ASSERT_TRUE(waitFor([&] { return rt->getSamplesPerPixelReached() >= 8; }));
  ASSERT_TRUE(ballIn(kLeftPixel, 0)) << "the red ball on the left";
  ASSERT_FALSE(ballIn(kRightPixel, 0));

  // A move without a commit: the scene has it, nothing is rebuilt and the pass goes on.
  size_t before = restarts.count();
  const uint32_t stamp = rt->data()->imageBuffer.viewerLink.generation();
  DefTransformParam moved("transform", at(kRight, 0.0f, 0.0f));
  ::testing::internal::CaptureStdout();
  edit(node->getInstanceID(), moved, paramtype_transform);
  ASSERT_TRUE(applied());
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.find("Recompiling geometry"), std::string::npos) << out;
  EXPECT_EQ(restarts.count(), before);
  EXPECT_EQ(rt->data()->imageBuffer.viewerLink.generation(), stamp);

  // Its commit comes in the next block: the geometry is recompiled and the pass restarts.
  ::testing::internal::CaptureStdout();
  commit();
  ASSERT_TRUE(restartedAndRendered(before));
  out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Recompiling geometry\n"), std::string::npos) << out;
  EXPECT_EQ(restarts.last().stamp, stamp + 1);
  EXPECT_EQ(restarts.last().cursor, 0u);
  EXPECT_FALSE(ballIn(kLeftPixel, 0)) << "the ball left its old place";
  EXPECT_TRUE(ballIn(kRightPixel, 0)) << "the ball in its new place";

  // A colour: a restart without recompiling, and the ball takes the colour.
  before = restarts.count();
  DefColorParam green("color", Color(0.1f, 0.9f, 0.1f));
  ::testing::internal::CaptureStdout();
  edit(brdf->getInstanceID(), green, paramtype_color);
  commit();
  ASSERT_TRUE(restartedAndRendered(before));
  out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.find("Recompiling geometry"), std::string::npos) << out;
  EXPECT_EQ(restarts.last().stamp, stamp + 2);
  EXPECT_EQ(restarts.last().cursor, 0u);
  EXPECT_TRUE(ballIn(kRightPixel, 1)) << "the ball turned green";

  // A material and the texture it references, made in one batch (the material first): the
  // texture is begun before the material.
  constexpr InstanceID kMaterial = 7001, kTexture = 7002;
  before = restarts.count();
  scene->createPlugin(ProbeMaterial::pluginID, "material", kMaterial);
  scene->createPlugin(ProbeTexture::pluginID, "texture", kTexture);
  uint8_t reference[9] = {};
  std::memcpy(reference, &kTexture, 8);
  ASSERT_EQ(scene->indirectParamValueChange(kMaterial, "texture", reference, paramtype_texture, sizeof reference), 1);
  commit();
  ASSERT_TRUE(waitFor([&] { return restarts.count() > before; }));
  ASSERT_NE(scene->findPlugin(kMaterial), nullptr);
  ASSERT_NE(scene->findPlugin(kTexture), nullptr);
  const int textureBegun = hooks().at("ProbeTexture frameBegin");
  ASSERT_GE(hooks().at("ProbeTexture renderBegin"), 0);
  ASSERT_GE(textureBegun, 0);
  EXPECT_GT(hooks().at("ProbeMaterial renderBegin"), textureBegun);
  EXPECT_GT(hooks().at("ProbeMaterial frameBegin"), textureBegun);

  // The physical camera's motion-blur switch is not changed while the render runs.
  constexpr InstanceID kCamera = 7003;
  scene->createPlugin(2007012401, "camera", kCamera);
  commit();
  ASSERT_TRUE(applied());
  Plugin* camera = scene->findPlugin(kCamera);
  ASSERT_NE(camera, nullptr);
  before = restarts.count();
  const int32_t on = 1;
  ASSERT_EQ(scene->indirectParamValueChange(kCamera, "use_moblur", &on, paramtype_bool, 4), 1);
  ASSERT_EQ(scene->indirectParamValueChange(kCamera, "use_dof", &on, paramtype_bool, 4), 1);
  commit();
  ASSERT_TRUE(waitFor([&] { return restarts.count() > before; }));
  auto* part = static_cast<NyraPluginInterface*>(camera->newInterface(EXT_NYRA_PLUGIN));
  ASSERT_NE(part, nullptr);
  // A parameter never set reads as its default, false.
  auto value = [&](const char* name) {
    NyraPluginParameter* p = part->getParameter(name);
    return p ? p->getBool(0, 0.0) : 0;
  };
  EXPECT_EQ(value("use_moblur"), 0);
  EXPECT_EQ(value("use_dof"), 1) << "the block's other change is applied";

  renderer.cancel_render();
  EXPECT_TRUE(log.has("Closing RTEngine (cancelled)"));
}

// A scene text sent as a live edit tears the render's sequence down, loads the text and sets the
// sequence up again: the text's green ball on the right and its light before the red ball are in
// the running render's image, and the blocks after it are applied as before.
TEST_F(LiveEdits, ASceneTextRebuildsWhatTheRunningRenderTracesAndLaterBlocksApply) {
  renderer.render();
  ASSERT_TRUE(waitFor([&] { return rt->getSamplesPerPixelReached() >= 8; }));
  ASSERT_TRUE(ballIn(kLeftPixel, 0));
  ASSERT_FALSE(ballIn(kRightPixel, 1));

  const float redBefore = pixel(kLeftPixel, kCentreRow).r;
  size_t before = restarts.count();
  ASSERT_EQ(scene->loadSceneText(kGreenBallAndLight, &log, 1), 1);
  commit();
  ASSERT_TRUE(applied());
  ASSERT_TRUE(restartedAndRendered(before));
  ASSERT_NE(scene->findPlugin(8004), nullptr);
  EXPECT_TRUE(ballIn(kRightPixel, 1)) << "the text's green ball on the right";
  EXPECT_TRUE(ballIn(kLeftPixel, 0)) << "the red ball stays";
  EXPECT_GT(pixel(kLeftPixel, kCentreRow).r, 1.5f * redBefore) << "the text's light in front of the red ball";

  // The next block moves the red ball away and turns the green one red: both are applied.
  before = restarts.count();
  ::testing::internal::CaptureStdout();
  DefTransformParam away("transform", at(0.0f, 0.0f, 40.0f));
  edit(node->getInstanceID(), away, paramtype_transform);
  DefColorParam red("color", Color(0.9f, 0.1f, 0.1f));
  edit(8001, red, paramtype_color);
  commit();
  const bool moved = applied() && restartedAndRendered(before);
  const std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(moved);
  EXPECT_EQ(out.find("cannot be read"), std::string::npos) << out;
  EXPECT_FALSE(ballIn(kLeftPixel, 0)) << "the red ball moved away";
  EXPECT_TRUE(ballIn(kRightPixel, 0)) << "the text's ball turned red";
  renderer.cancel_render();
}

// A scene text holding a rectangle light is loaded whole, and its light reaches the running render.
TEST_F(LiveEdits, ASceneTextsRectangleLightLightsTheRunningRender) {
  renderer.render();
  ASSERT_TRUE(waitFor([&] { return rt->getSamplesPerPixelReached() >= 8; }));
  ASSERT_TRUE(ballIn(kLeftPixel, 0));
  const float redBefore = pixel(kLeftPixel, kCentreRow).r;
  const size_t before = restarts.count();
  ASSERT_EQ(scene->loadSceneText(kRectangleLight, &log, 1), 1);
  commit();
  ASSERT_TRUE(applied());
  ASSERT_TRUE(restartedAndRendered(before));
  ASSERT_NE(scene->findPlugin(8010), nullptr);
  EXPECT_TRUE(ballIn(kLeftPixel, 0));
  EXPECT_GT(pixel(kLeftPixel, kCentreRow).r, 1.5f * redBefore) << "the rectangle's light on the red ball";
  renderer.cancel_render();
}

// A scene text whose commit comes in a later block than the text: the threads take the text alone,
// which tears the sequence down, and still take the commit that sets it up again.
TEST_F(LiveEdits, ASceneTextAppliedBeforeItsCommitIsRebuiltWhenTheCommitComes) {
  renderer.render();
  ASSERT_TRUE(waitFor([&] { return rt->getSamplesPerPixelReached() >= 8; }));
  const size_t before = restarts.count();
  ASSERT_EQ(scene->loadSceneText(kGreenBallAndLight, &log, 1), 1);
  ASSERT_TRUE(applied()) << "the text alone is applied";
  std::this_thread::sleep_for(50ms);  // the threads ask for work while the sequence is down
  commit();
  ASSERT_TRUE(applied()) << "the commit reaches the threads";
  ASSERT_TRUE(restartedAndRendered(before));
  EXPECT_TRUE(ballIn(kRightPixel, 1)) << "the text's green ball on the right";
  EXPECT_TRUE(ballIn(kLeftPixel, 0)) << "the red ball stays";
  renderer.cancel_render();
  EXPECT_TRUE(log.has("Closing RTEngine (cancelled)"));
}

// A render cancelled between a scene text and its commit sets the torn-down sequence up again
// before the core ends it: each sequence the render began is ended once.
TEST_F(LiveEdits, ARenderCancelledBeforeARebuildsCommitEndsItsSequenceOnce) {
  renderer.render();
  ASSERT_TRUE(waitFor([&] { return rt->getSamplesPerPixelReached() >= 8; }));
  ASSERT_EQ(scene->loadSceneText(kGreenBallAndLight, &log, 1), 1);
  ASSERT_TRUE(applied());
  renderer.cancel_render();
  ASSERT_TRUE(waitFor([&] { return renderer.is_render_finished(); }));
  EXPECT_TRUE(log.has("Scene constructed in"));
  EXPECT_EQ(log.count("Render sequence finished"), log.count("Starting the render sequence"));
}

// Scene texts loaded and committed on another thread while the render is cancelled: each text the
// scene took (1) is applied whole, its mark deleted by the render's end with its colour or, loaded
// once the render has ended, in the scene with its colour; or a line says the records made as the
// render ended are not applied. A text refused (0) says why in a line.
TEST_F(LiveEdits, SceneTextsLoadedAsTheRenderIsCancelledAreAppliedWholeOrSaidDropped) {
  const auto markText = [](int i) {
    return "<?xml version=\"1.0\"?>\n<Scene>\n<Plugin type=\"ProbeMark\" instanceid=\"" + std::to_string(9000 + i) +
           "\">\n<Param name=\"color\" type=\"paramtype_color\">\n<value>\n<r> " + std::to_string(i + 1) +
           " </r>\n<g> 0 </g>\n<b> 0 </b>\n</value>\n</Param>\n</Plugin>\n</Scene>\n";
  };
  renderer.render();
  ASSERT_TRUE(waitFor([&] { return rt->getSamplesPerPixelReached() >= 1; }));
  std::atomic<bool> cancelled{false};
  std::vector<int> loaded;
  std::thread loader([&] {
    for (int after = 0; after < 20; after += cancelled.load()) {
      const int i = int(loaded.size());
      loaded.push_back(scene->loadSceneText(markText(i).c_str(), &log, 1));
      scene->commit();
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  renderer.cancel_render();
  ASSERT_TRUE(renderer.is_render_finished());
  cancelled.store(true);
  loader.join();
  int unapplied = 0;
  for (size_t k = 0; k < loaded.size(); k++) {
    const int i = int(k);
    const InstanceID id = InstanceID(9000 + i);
    const std::string deleted = "ProbeMark deleted " + std::to_string(id) + " ";
    const bool ended = hooks().at(deleted + std::to_string(i + 1)) >= 0;
    Plugin* left = scene->findPlugin(id);
    auto* mark = left ? static_cast<NyraPluginInterface*>(left->newInterface(EXT_NYRA_PLUGIN)) : nullptr;
    NyraPluginParameter* color = mark ? mark->getParameterList()->getParam("color") : nullptr;
    EXPECT_TRUE(!left || (color && int(color->getColor(0, 0.0).r) == i + 1)) << "text " << i << " half-applied";
    if (loaded[k] == 1 && !ended && !left) unapplied++;
  }
  const bool refused = log.has("The scene text is not loaded");
  EXPECT_EQ(refused, std::count(loaded.begin(), loaded.end(), 0) > 0);
  if (unapplied > 0) {
    EXPECT_TRUE([&] {
      std::lock_guard<std::mutex> hold(log.lock);
      for (const std::string& l : log.lines)
        if (l.find("scene change(s) recorded as the render ended are not applied") != std::string::npos)
          return true;
      return false;
    }()) << unapplied << " text(s) taken, neither applied nor said dropped";
  }
}

// A fifth of them under the sanitizers, whose shadow memory would be several times the 2 GB the
// plain run takes.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kManySpheres = 20000;
#else
constexpr int kManySpheres = 100000;
#endif
// A gate probe after every so many spheres.
constexpr int kSpheresPerProbe = 100;

std::shared_ptr<DefRealParam> tinyRadius() { return std::make_shared<DefRealParam>("radius", 0.004f); }
std::shared_ptr<DefIntParam> fewSubdivs() { return std::make_shared<DefIntParam>("subdivs", 3); }

// Cancels during a live edit's rebuild, while the rebuild is halfway through beginning the scene's
// plug-ins: the probe at the gate holds there until the cancel.
class LiveEditCancels : public LiveEdits {
 protected:
  // Renders, makes the edit, commits it and waits for its rebuild; arms the gate, makes the edit
  // again, commits it and cancels the render once the gate holds. Answers how many probes began
  // before the cancel.
  int cancelDuringRebuild(const std::function<void(int)>& edit, InstanceID gate) {
    renderer.render();
    EXPECT_TRUE(waitFor([&] { return rt->getSamplesPerPixelReached() >= 1; }, 300s));
    const size_t before = restarts.count();
    edit(1);
    commit();
    EXPECT_TRUE(waitFor([&] { return restarts.count() > before; }, 300s));
    EXPECT_TRUE(waitFor([&] { return rt->getSamplesPerPixelReached() >= 1; }, 300s));
    ProbeGate::arm(gate);
    edit(2);
    commit();
    EXPECT_TRUE(waitFor([] { return ProbeGate::held.load(); }, 300s)) << "the rebuild never reached the gate";
    renderer.cancel_render();
    EXPECT_TRUE(renderer.is_render_finished());
    EXPECT_TRUE(log.has("Closing RTEngine (cancelled)"));
    const int atCancel = ProbeGate::begunAtCancel.load();
    EXPECT_GT(atCancel, 0) << "the gate stood first";
    EXPECT_EQ(ProbeGate::begun.load(), atCancel) << "probes began after the cancel";
    return atCancel;
  }
  int setups() { return log.count("Starting the render sequence"); }
  size_t instances() { return size_t(renderer.AdvancedPluginManager::getPluginManager()->enumPlugins(nullptr)); }
};

// A scene of 100,000 small spheres, each a node's, a probe after every hundred: an edit of the
// environment settings takes the sequence down and sets it up again at its commit, every sphere
// making its mesh and every node handing it to the ray server. Cancelled halfway through the set-up,
// the run begins no more plug-ins (no thread traces what it left), and each sequence and frame the
// render began is ended once.
TEST_F(LiveEditCancels, ACancelStopsTheSetUpOfALargeScene) {
  std::vector<InstanceID> probes;
  for (int i = 0; i < kManySpheres; i++) {
    NyraPlugin* sphere = add("GeomSphere", {tinyRadius(), fewSubdivs()});
    ASSERT_TRUE(sphere && add("Node", {std::make_shared<DefPluginParam>("geometry", sphere),
                                       std::make_shared<DefTransformParam>(
                                           "transform", at(0.01f * float(i % 200) - 1.0f, 4.0f,
                                                           0.01f * float(i / 200) - 2.5f))}));
    if (i % kSpheresPerProbe == 0) {
      NyraPlugin* probe = add("ProbeGate", {});
      ASSERT_TRUE(probe);
      probes.push_back(probe->getInstanceID());
    }
  }
  const int begun = cancelDuringRebuild(
      [&](int n) {
        DefColorParam background("bg_color", Color(0.1f * float(n), 0.2f, 0.3f));
        edit(environment->getInstanceID(), background, paramtype_color);
      },
      probes[probes.size() / 2]);
  EXPECT_EQ(size_t(begun), probes.size() / 2) << "the set-up begins the scene in its order";
  EXPECT_EQ(setups(), 3);
  EXPECT_EQ(log.count("Render sequence finished"), setups());
  EXPECT_EQ(log.count("Rays traced in the frame"), 3) << "every frame begun is ended once";
}

// 100,000 spheres made by one commit's batch, a probe after every hundred: the commit begins each
// (making its mesh). Cancelled halfway through, the commit begins no more of them, and each
// sequence the render began is ended once.
TEST_F(LiveEditCancels, ACancelStopsACommitBeginningALargeBatch) {
  const PluginID sphereType = 200910191519ULL;
  const auto probeId = [](int n, int i) { return InstanceID(n) * 1000000 + InstanceID(kManySpheres + i); };
  const int begun = cancelDuringRebuild(
      [&](int n) {
        for (int i = 0; i < kManySpheres; i++) {
          const InstanceID id = InstanceID(n) * 1000000 + InstanceID(i);
          ASSERT_EQ(scene->createPlugin(sphereType, ("/batch" + std::to_string(id)).c_str(), id), nullptr);
          edit(id, *tinyRadius(), paramtype_float);
          edit(id, *fewSubdivs(), paramtype_int);
          if (i % kSpheresPerProbe == 0) {
            ASSERT_EQ(scene->createPlugin(ProbeGate::pluginID, ("/probe" + std::to_string(probeId(n, i))).c_str(),
                                          probeId(n, i)),
                      nullptr);
          }
        }
      },
      probeId(2, kManySpheres / 2));
  EXPECT_EQ(begun, kManySpheres / kSpheresPerProbe / 2) << "the commit begins the batch in its order";
  EXPECT_EQ(log.count("Render sequence finished"), setups());
}

// With GPU threads (the test module beside the program: two devices, GPU threads only) a rebuild
// deletes the module's instance with the sequence and makes a new one, as a geometry edit's new
// light manager does: each new instance starts as the first did and the running threads trace with
// it; each instance is stopped once.
TEST_F(LiveEdits, WithGpuThreadsARebuildStartsTheNewModuleInstanceForTheRunningThreads) {
  // The engine keeps the parameter object: it lives as long as the fixture's.
  auto useGpu = std::make_shared<DefIntParam>("use_opencl", 1);
  params.push_back(useGpu);
  ASSERT_EQ(engine->setParameter(useGpu.get()), 1);
  const auto started = [&] { return log.count("GpuHelm start"); };
  const auto stopped = [&] { return log.count("GpuHelm stop"); };
  renderer.render();
  ASSERT_TRUE(waitFor([&] { return rt->getSamplesPerPixelReached() >= 8; }));
  ASSERT_EQ(rt->lastSplit().gpuThreads, 2) << "no test module beside the program";
  ASSERT_EQ(rt->lastSplit().cpuThreads, 0);
  ASSERT_TRUE(ballIn(kLeftPixel, 0));
  ASSERT_EQ(started(), 1);

  size_t before = restarts.count();
  ASSERT_EQ(scene->loadSceneText(kGreenBallAndLight, &log, 1), 1);
  commit();
  ASSERT_TRUE(applied());
  ASSERT_TRUE(restartedAndRendered(before));
  EXPECT_EQ(started(), 2) << "the new instance is started";
  EXPECT_EQ(stopped(), 1) << "the first instance is stopped before it goes";
  EXPECT_EQ(rt->gpuDevices(), 2);
  EXPECT_TRUE(ballIn(kRightPixel, 1)) << "the text's green ball";
  EXPECT_TRUE(ballIn(kLeftPixel, 0)) << "the red ball stays";

  // A move recompiles the geometry and, with a GPU module, begins the light manager again.
  before = restarts.count();
  DefTransformParam away("transform", at(0.0f, 0.0f, 40.0f));
  edit(node->getInstanceID(), away, paramtype_transform);
  commit();
  ASSERT_TRUE(applied());
  ASSERT_TRUE(restartedAndRendered(before));
  EXPECT_EQ(started(), stopped() + 1) << "one instance runs";
  EXPECT_FALSE(ballIn(kLeftPixel, 0)) << "the red ball moved away";
  EXPECT_TRUE(ballIn(kRightPixel, 1));
  renderer.cancel_render();
  EXPECT_TRUE(log.has("Closing RTEngine (cancelled)"));
  EXPECT_EQ(stopped(), started());
}
