/*
 * Drives RTSceneUpdate with blocks that a NyraScene and a SceneChangeQueue record, and checks what
 * it collects, what it rebuilds and in which order. Doubles for the plug-ins, light manager,
 * camera and host write their hook calls to one shared log, which the tests compare. The usual
 * path: make() places plug-ins unrecorded, an edit records a change, take() copies the new records
 * out as a block, and apply() hands it to the update. Without a commit record the collected state
 * stays readable; scene.commit() before take() makes the update act on it. apply() clears the log
 * first, so read it before the next block.
 */
#include "plugins/engines/rt/sceneupdate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <functional>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/camera.h"
#include "core/command_queue.h"
#include "core/geom_gen.h"
#include "core/render_settings.h"
#include "core/scene_changes.h"
#include "core/shading/interfaces.h"
#include "sdk/interfaces/nyra_plugin.h"
#include "sdk/params/params.h"
#include "sdk/plugman/plugin_manager.h"
#include "sdk/utils/progress.h"
#include "sdk/utils/testing/quiet_progress.h"

using namespace NUtils;

namespace {

// Points at the running fixture's log and is null between tests. It is global because the doubles'
// hooks have no reference to the fixture.
std::vector<std::string>* gLog = nullptr;
// The camera a settings plug-in's sequence write puts in place (null: it leaves the sequence's).
NyraCamera* gViewCamera = nullptr;
// Without a log the line is dropped, so a hook that runs outside a fixture's lifetime does no
// harm.
void note(const std::string& s) {
  if (gLog) gLog->push_back(s);
}

// Bits of a descriptor's mask, one for each optional interface a Probe can answer. The update
// classifies plug-ins by the interfaces they answer, so the mask decides whether a probe counts as
// geometry, light, view or settings; 0 leaves a plain plug-in such as the material or texture.
enum Answers { kAnswersGeom = 1, kAnswersLight = 2, kAnswersView = 4, kAnswersSettings = 8 };

// One descriptor stands for one plug-in type. The fixture fills its params after construction and
// before it registers the descriptor, and each Probe made from it copies the mask.
class ProbeDesc : public NyraPluginDesc {
public:
  ProbeDesc(const char* name, PluginID id, int answers) : NyraPluginDesc(&params), name(name), id(id), mask(answers) {}
  PluginID getPluginID() override { return id; }
  Plugin* newPlugin(NyraPluginHost*) override;
  void deletePlugin(Plugin* plugin) override { delete plugin; }
  bool supportsInterface(InterfaceID i) override { return i == EXT_NYRA_PLUGIN; }
  const char* getName() override { return name; }
  NyraParameterListDesc params;
  const char* name;
  PluginID id;
  int mask;
};

// A light tag: the engine only asks whether a plug-in answers the id.
class LightTag : public PluginInterface {
public:
  InterfaceID getInterfaceID() override { return EXT_LIGHT; }
  PluginBase* getPlugin() override { return nullptr; }
};

// A plug-in that answers the interfaces its descriptor names and logs every hook.
class Probe : public NyraPlugin, public GeomGenInterface, public RenderViewExtension, public RenderSettingsInterface {
public:
  explicit Probe(ProbeDesc* desc) : NyraPlugin(desc), mask(desc->mask) {}
  // An interface whose bit is missing falls through to the base class like an unknown id. The
  // light is answered by a member object because Probe itself does not derive from a light
  // interface; the other three are casts of this.
  PluginInterface* newInterface(InterfaceID id) override {
    if (id == EXT_GEOM_GEN && (mask & kAnswersGeom)) return static_cast<GeomGenInterface*>(this);
    if (id == EXT_LIGHT && (mask & kAnswersLight)) return &light;
    if (id == EXT_RENDER_VIEW && (mask & kAnswersView)) return static_cast<RenderViewExtension*>(this);
    if (id == EXT_RENDER_SETTINGS && (mask & kAnswersSettings)) return static_cast<RenderSettingsInterface*>(this);
    return NyraPlugin::newInterface(id);
  }
  PluginBase* getPlugin() override { return static_cast<NyraPlugin*>(this); }
  std::string me() const { return getName() ? getName() : "?"; }
  void renderBegin(NyraRenderer*) override { note("renderBegin " + me()); }
  void renderEnd(NyraRenderer*) override { note("renderEnd " + me()); }
  // The one logging hook here that also runs the base class's version, before it writes its line.
  // The other hooks only log.
  void frameBegin(NyraRenderer* r) override {
    NyraPlugin::frameBegin(r);
    note("frameBegin " + me());
  }
  void frameEnd(NyraRenderer*) override { note("frameEnd " + me()); }
  // Not logged, so a compileGeometry line in the log stands for the host's call and not for a
  // probe's.
  int compileGeometry(NyraRenderer*) override { return 1; }
  int clearGeometry(NyraRenderer*) override { return 1; }
  int getGeometry(const NyraContext&) override { return 0; }
  int getMtlID(const NyraContext&) override { return 0; }
  void setupSequenceData(NyraSequenceData*) override { note("setupSequenceData " + me()); }
  void setupFrameData(NyraFrameData*) override { note("setupFrameData " + me()); }
  // With gViewCamera set, writing the settings swaps the sequence's camera as a side effect. That
  // is how a test makes new settings bring another camera; with it null the camera stays as it
  // was.
  void writeSettings(NyraSequenceData* s) override {
    note("writeSettings " + me());
    if (s && gViewCamera) s->renderCamera = gViewCamera;
  }
  void writeSecondarySettings(NyraFrameData*) override { note("writeSecondarySettings " + me()); }

  int mask;
  LightTag light;
};

// Defined here because Probe must be complete before it can be created, and Probe's constructor in
// turn needs the complete ProbeDesc.
Plugin* ProbeDesc::newPlugin(NyraPluginHost*) { return new Probe(this); }

// Logs the begin and end hooks with the prefix "lights", which tells a restart of the light
// manager apart from the hooks of a light plug-in. The shading calls return black and leave no
// trace.
class Lights : public NyraGlobalLightManager {
public:
  void renderBegin(NyraRenderer*) override { note("lights renderBegin"); }
  void renderEnd(NyraRenderer*) override { note("lights renderEnd"); }
  void frameBegin(NyraRenderer*) override { note("lights frameBegin"); }
  void frameEnd(NyraRenderer*) override { note("lights frameEnd"); }
  Color evalLight(const NyraContext&, BRDFSampler&) override { return Color(0.0f, 0.0f, 0.0f); }
  Color evalDiffuse(const NyraContext&) override { return Color(0.0f, 0.0f, 0.0f); }
  int isGatheringPoint(const NyraContext&) override { return 0; }
  Color getRayContribution(const NyraContext&) override { return Color(0.0f, 0.0f, 0.0f); }
};

// Its log lines start with the camera's name, as in "first frameEnd", whereas a probe's name comes
// last, as in "frameEnd light". Host casts the camera it is given to Cam to read that name, so a
// camera put into the test sequence has to be a Cam.
class Cam : public NyraCamera {
public:
  explicit Cam(const char* name) : name(name) {}
  int computeRay(double, double, double, float, float, TraceRay&, double&, double&, Vector*, Color*) override { return 0; }
  void renderBegin(NyraRenderer*) override { note(name + " renderBegin"); }
  void renderEnd(NyraRenderer*) override { note(name + " renderEnd"); }
  void frameBegin(NyraRenderer*) override { note(name + " frameBegin"); }
  void frameEnd(NyraRenderer*) override { note(name + " frameEnd"); }
  std::string name;
};

// Index messages of the last applied block; apply() empties it together with the log.
std::vector<std::string> gIndexLines;

class Progress : public NUtils::testing::QuietProgressCallback {
public:
  // Formats into 256 bytes, so a longer message is cut at 255 characters. The expected messages
  // have to stay below that to compare equal.
  int DumpMsg(int, int, const char* format, ...) override {
    char buffer[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    // The block's index line is kept apart from the calls the tests compare.
    if (std::string(buffer).rfind("New data index is", 0) == 0)
      gIndexLines.push_back(buffer);
    else
      note(std::string("progress ") + buffer);
    return 1;
  }
};

// Plays the engine's renderer with one sequence record and one frame record that it owns. Teardown
// and set-up only flip the two flags and log, so the log shows the order of a rebuild without a
// real renderer behind it.
class Host : public RTSceneHost {
public:
  // There is no core renderer. The scene, the records and the set-up and teardown calls, which by
  // default go through it, are overridden below.
  NyraRenderer* coreRenderer() override { return nullptr; }
  NyraScene* scene() override { return theScene; }
  bool serverMode() const override { return server; }
  bool distributed() const override { return false; }
  // Instance 99 is reserved in these tests for the engine's own settings; the case table expects
  // records that create or delete it to have no effect.
  uint64_t settingsInstanceId() const override { return 99; }
  // The callback runs after the index is stored, so it sees the scene and the log exactly as
  // another thread could find them once the index is out.
  void setSceneChangeIndex(int index) override {
    sceneIndex = index;
    if (published) published();
  }
  void restartPass() override { note("restartPass"); }
  void restartImage(int w, int h, int x, int y) override {
    note("restartImage " + std::to_string(w) + "x" + std::to_string(h) + "+" + std::to_string(x) + "+" +
         std::to_string(y));
  }
  void enableRendererData() override { note("enable"); }
  void onRestart() override { note("onRestart"); }
  void setCameraRaySampler(NyraCamera* camera, int mode) override {
    note("setCameraRaySampler " + (camera ? static_cast<Cam*>(camera)->name : std::string("none")) + " " +
         std::to_string(mode));
  }
  // Null while the sequence is down, as frameData() is while the frame is down. The update must
  // therefore remember both records before the teardown in order to set them up again.
  NyraSequenceData* sequenceData() override { return sequenceUp ? &sequence : nullptr; }
  NyraFrameData* frameData() override { return frameUp ? &frame : nullptr; }
  void releaseGeometry() override { note("releaseGeometry"); }
  void compileGeometry() override { note("compileGeometry"); }
  void teardownFrame() override {
    note("teardownFrame");
    frameUp = false;
  }
  void teardownSequence() override {
    note("teardownSequence");
    sequenceUp = false;
  }
  // Logs a question mark when it is handed a record other than the host's own. A plain
  // setupSequence line thus proves that the kept record came back; setupFrame does the same for
  // the frame.
  void setupSequence(NyraSequenceData* s) override {
    note(s == &sequence ? "setupSequence" : "setupSequence ?");
    sequenceUp = true;
  }
  void setupFrame(NyraFrameData* f) override {
    note(f == &frame ? "setupFrame" : "setupFrame ?");
    frameUp = true;
  }

  NyraScene* theScene = nullptr;
  bool server = false;
  int sceneIndex = -1;
  std::function<void()> published;  // called as the index is set
  NyraSequenceData sequence;
  NyraFrameData frame;
  // Both start true: the tests begin in the middle of a running render, where an edit finds
  // something to tear down.
  bool sequenceUp = true, frameUp = true;
};

constexpr PluginID kNode = 1001, kLight = 1002, kMtl = 1003, kTex = 1004, kView = 1005, kOther = 1006;

// The member order matters. The descriptors come before the manager that holds them, the manager
// before the scene built on it, and the host before the update that keeps a reference to it.
// Destruction runs the other way round, so each outlives its user.
struct Update : ::testing::Test {
  Update()
      : node("Node", kNode, kAnswersGeom), light("Light", kLight, kAnswersLight), mtl("Mtl", kMtl, 0), tex("Tex", kTex, 0),
        view("View", kView, kAnswersView), dof("Dof", RTSceneUpdate::kDofSettingsType, kAnswersSettings),
        output("Output", RTSceneUpdate::kOutputSettingsType, kAnswersSettings),
        physical("PhysicalCamera", RTSceneUpdate::kPhysicalCameraType, 0), other("Other", kOther, 0),
        scene(&manager), update(host) {
    gLog = &log;
    // Parameters go into the descriptors before these are registered and before a plug-in is made
    // from them.
    node.params.addParamPlugin("geometry", 0);
    node.params.addParamTransform("transform", Transform(Matrix(1), Vector(0.0f, 0.0f, 0.0f)));
    node.params.addParamBool("visible", true);
    node.params.addParamInt("label", 0);
    light.params.addParamFloat("intensity", 1.0f);
    mtl.params.addParamTexture("texture");
    tex.params.addParamColor("color", Color(1.0f, 1.0f, 1.0f));
    view.params.addParamFloat("fov", 1.0f);
    dof.params.addParamInt("on", 0);
    physical.params.addParamBool("use_moblur", false);
    other.params.addParamBool("use_moblur", false);
    for (ProbeDesc* d : {&node, &light, &mtl, &tex, &view, &dof, &output, &physical, &other})
      manager.addSystemPluginDesc(d, nullptr);
    host.theScene = &scene;
    host.sequence.globalLightManager = &lights;
    host.sequence.progress = &progress;
    // The region reaches past the image on purpose: it starts at 10 and is 700 wide in a 640-pixel
    // image, so 640 - 10 = 630 columns remain. An image restarted on it is 630x100 at 10,20.
    host.frame.bmpWidth = 640;
    host.frame.bmpHeight = 480;
    host.frame.rLeft = 10;
    host.frame.rTop = 20;
    host.frame.rWidth = 700;
    host.frame.rHeight = 100;
    queue.setRecording(true);
    scene.setCommandQueue(&queue);
  }
  // The plug-ins are deleted while their descriptors and the log still exist. Only then are the
  // globals cleared, so the next test inherits neither a dead log nor a camera from this one.
  ~Update() override {
    manager.deleteAll();
    gLog = nullptr;
    gViewCamera = nullptr;
  }

  // Creates the plug-in directly, with the scene's switch off, so no creation record reaches the
  // next block. The update then sees it as part of the scene before the batch. With the switch on,
  // createPlugin records the creation and the plug-in appears when the block is applied.
  Plugin* make(PluginID type, const char* name, InstanceID id) {
    scene.setSwitch(false);
    Plugin* p = scene.createPlugin(type, name, id);
    scene.setSwitch(true);
    return p;
  }
  // The block of what the scene recorded since the last one.
  std::vector<uint8_t> take() {
    // The first call, with a null buffer, only asks for the size, and a negative answer counts as
    // an empty block. The second copies the same range, from position up to the cursor. Moving
    // position to the cursor makes the next block start where this one ended.
    int cursor = position;
    std::vector<uint8_t> block(size_t(std::max(queue.copySceneChangesToBuffer(nullptr, position, cursor), 0)));
    queue.copySceneChangesToBuffer(block.data(), position, cursor);
    position = cursor;
    return block;
  }
  // Clears the log and index lines first, so what a test reads afterwards belongs to this block
  // alone. The standard output is captured on each call, since the update prints its rebuild
  // messages and bad-record lines there.
  int apply(const std::vector<uint8_t>& block, std::string* out = nullptr) {
    log.clear();
    gIndexLines.clear();
    ::testing::internal::CaptureStdout();
    const int r = update.applySceneChanges(block.data(), block.size());
    const std::string text = ::testing::internal::GetCapturedStdout();
    if (out) *out = text;
    return r;
  }
  // The value travels as four bytes whatever the type, which also fits the bool parameters the
  // tests change.
  void setInt(InstanceID id, const char* name, int32_t v, int type = paramtype_int) {
    ASSERT_EQ(scene.indirectParamValueChange(id, name, &v, type, 4), 1);
  }
  void setTransform(InstanceID id, float x) {
    TraceTransform t(Transform(Matrix(1), Vector(x, 0.0f, 0.0f)));
    DefTransformParam p("transform", t);
    std::vector<uint8_t> bytes;
    encodeParamValue(bytes, &p, paramtype_transform, &manager);
    ASSERT_EQ(scene.indirectParamValueChange(id, "transform", bytes.data(), paramtype_transform, bytes.size()), 1);
  }
  // Returns -1 when the instance holds no parameter of that name, which here means it was never
  // changed: the default of 0 declared for "label" does not show up. The instance must exist,
  // because the result of findPlugin is used unchecked.
  int valueOf(InstanceID id, const char* name) {
    auto* part = static_cast<NyraPluginInterface*>(scene.findPlugin(id)->newInterface(EXT_NYRA_PLUGIN));
    NyraPluginParameter* p = part->getParameter(name);
    return p ? p->getInt(0, 0.0) : -1;
  }
  bool logged(const std::string& s) const { return std::find(log.begin(), log.end(), s) != log.end(); }
  // A missing line gives log.size(), one past the last index. So at(a) < at(b) proves that a was
  // logged, but not b; where b matters, a test has to check it separately.
  int at(const std::string& s) const { return int(std::find(log.begin(), log.end(), s) - log.begin()); }

  std::vector<std::string> log;
  ProbeDesc node, light, mtl, tex, view, dof, output, physical, other;
  DefaultPluginManager manager;
  NyraScene scene;
  SceneChangeQueue queue;
  // The queue position up to which records have been taken. After a block is applied, the host's
  // scene index is expected to equal it.
  int position = 0;
  Lights lights;
  Progress progress;
  Host host;
  RTSceneUpdate update;
};

}  // namespace

// Each case applies one edit without a commit record, so the flags and id lists the edit caused
// are still there to compare. Instances 7 and 8 exist only to be deleted, and 6 to be handed back.
TEST_F(Update, EveryRecordKindCollectsWhatItsKindAsks) {
  make(kNode, "node", 1);
  make(kLight, "light", 2);
  make(kView, "view", 3);
  make(RTSceneUpdate::kPhysicalCameraType, "camera", 4);
  make(kOther, "other", 5);
  Plugin* back = make(kNode, "back", 6);
  make(kNode, "doomed node", 7);
  make(kLight, "doomed light", 8);
  // The four numbers are the expected recompileGeometry, rebuildLights, fullRebuild and
  // reconstructScene, in that order. The two lists are the expected created and modified ids.
  struct Case {
    const char* what;
    std::function<void()> edit;
    int recompile, lights, rebuild, reconstruct;
    std::vector<uint64_t> created, modified;
    std::function<bool()> check;
  };
  using V = std::vector<uint64_t>;
  // The order matters, because the scene carries over from case to case: instance 11 is created in
  // one and changed in a later one, and the full rebuild comes last because it empties the scene.
  // Where a case tears the sequence down, the new plug-ins are begun first and leave the list. New
  // light 14 thus gives reconstruct 1 with an empty created list, while texture 10 stays listed.
  const std::vector<Case> cases = {
      // A deleted plug-in goes at its record, once the sequence (whose set-up holds it) is down.
      {"a node deleted", [&] { scene.deletePlugin(scene.findPlugin(7), 0); }, 0, 0, 0, 1, {}, {},
       [&] { return !scene.findPlugin(7) && at("teardownSequence") < int(log.size()); }},
      {"a light deleted", [&] { scene.deletePlugin(scene.findPlugin(8), 0); }, 0, 0, 0, 1, {}, {},
       [&] { return !scene.findPlugin(8) && at("teardownSequence") < int(log.size()); }},
      {"an unknown instance deleted", [&] { queue.recordDeleted(77); }, 0, 0, 0, 0, {}, {}, nullptr},
      {"the engine's own settings deleted", [&] { queue.recordDeleted(99); }, 0, 0, 0, 0, {}, {}, nullptr},
      {"a node handed back", [&] { scene.introducePlugin(back); }, 1, 0, 0, 0, {}, {},
       [&] { return logged("renderBegin back") && logged("frameBegin back"); }},
      {"a texture created", [&] { scene.createPlugin(kTex, "tex", 10); }, 0, 0, 0, 0, V{10}, {},
       [&] { return scene.findPlugin(10) != nullptr; }},
      {"the engine's own settings created", [&] { scene.createPlugin(kTex, "engine", 99); }, 0, 0, 0, 0, {}, {},
       [&] { return scene.findPlugin(99) == nullptr; }},
      {"a depth-of-field plug-in created", [&] { scene.createPlugin(RTSceneUpdate::kDofSettingsType, "dof", 11); }, 0,
       0, 0, 0, V{11}, {}, [&] { return update.changedDofSettings == scene.findPlugin(11); }},
      // Settings other than the camera's are written with the sequence's set-up.
      {"output settings created", [&] { scene.createPlugin(RTSceneUpdate::kOutputSettingsType, "output", 13); }, 0,
       0, 0, 1, {}, {}, [&] { return logged("renderBegin output") && logged("teardownSequence"); }},
      {"a light created", [&] { scene.createPlugin(kLight, "new light", 14); }, 0, 0, 0, 1, {}, {},
       [&] { return logged("renderBegin new light") && at("renderBegin new light") < at("teardownSequence"); }},
      // A node reads every parameter as its geometry is compiled.
      {"a node's label changed", [&] { setInt(1, "label", 4); }, 1, 0, 0, 0, {}, V{1},
       [&] { return valueOf(1, "label") == 4; }},
      {"a node moved", [&] { setTransform(1, 2.0f); }, 1, 0, 0, 0, {}, V{1}, nullptr},
      {"a node hidden", [&] { setInt(1, "visible", 0, paramtype_bool); }, 1, 0, 0, 0, {}, V{1}, nullptr},
      {"a light's intensity changed", [&] { setInt(2, "intensity", 3); }, 0, 1, 0, 0, {}, V{2},
       [&] { return valueOf(2, "intensity") == 3; }},
      {"the render view changed", [&] { setInt(3, "fov", 2); }, 0, 0, 0, 0, {}, V{3},
       [&] { return update.changedCamera == scene.findPlugin(3); }},
      {"settings changed", [&] { setInt(11, "on", 1); }, 0, 0, 0, 1, {}, {},
       [&] { return valueOf(11, "on") == 1 && logged("teardownSequence"); }},
      {"use_moblur of the physical camera", [&] { setInt(4, "use_moblur", 1, paramtype_bool); }, 0, 0, 0, 0, {}, {},
       [&] { return valueOf(4, "use_moblur") == -1; }},
      {"use_moblur of another plug-in", [&] { setInt(5, "use_moblur", 1, paramtype_bool); }, 0, 0, 0, 0, {}, V{5},
       [&] { return valueOf(5, "use_moblur") == 1; }},
      {"geometry to recompile", [&] { queue.record(kSceneChangeRecompile, 0, 0, nullptr, 0); }, 1, 0, 0, 0, {}, {},
       nullptr},
      {"a scene to reconstruct", [&] { queue.record(kSceneChangeReconstruct, 0, 0, nullptr, 0); }, 0, 0, 0, 1, {}, {},
       [&] { return logged("teardownSequence"); }},
      {"an instance renumbered", [&] { scene.renumberPlugin(50, 5); }, 0, 0, 0, 0, {}, {},
       [&] { return scene.findPlugin(50) && !scene.findPlugin(5); }},
      {"nothing, and kinds above 10",
       [&] {
         // Records to be ignored, with and without a payload. They must still be stepped over, and
         // the scene index must still move past them.
         queue.record(kSceneChangeNothing, 0, 1, "x", 1);
         queue.record(11, 0, 1, nullptr, 0);
         queue.record(127, 0, 1, nullptr, 0);
       },
       0, 0, 0, 0, {}, {}, nullptr},
      {"a scene text", [&] { queue.record(kSceneChangeLoadText, 0, 0, "nrscene 1\n", 11); }, 0, 0, 0, 1, {}, {},
       [&] { return logged("teardownFrame") && logged("teardownSequence") && scene.findPlugin(2); }},
      {"a full rebuild", [&] { queue.record(kSceneChangeFullRebuild, 0, 0, nullptr, 0); }, 0, 0, 1, 1, {}, {},
       [&] { return scene.findPlugin(2) == nullptr && host.sequence.giEngineKind == 2; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A case that tore the sequence down leaves it down, as no commit follows. The next one has to
    // start with it standing, since a second teardown would be skipped and its log line would be
    // missing.
    if (update.sceneDown()) update.constructScene();
    // A commit would clear these. Without one they would add up over the cases and hide which edit
    // set them.
    update.recompileGeometry = update.rebuildLights = update.fullRebuild = update.reconstructScene = 0;
    update.createdIds.clear();
    update.modifiedIds.clear();
    update.createdSet.reset();
    update.modifiedSet.reset();
    host.sequenceUp = host.frameUp = true;
    c.edit();
    // Returns 0 because the block holds no commit record, even where the edit itself already tore
    // the sequence down.
    EXPECT_EQ(apply(take()), 0);
    EXPECT_EQ(update.recompileGeometry, c.recompile);
    EXPECT_EQ(update.rebuildLights, c.lights);
    EXPECT_EQ(update.fullRebuild, c.rebuild);
    EXPECT_EQ(update.reconstructScene, c.reconstruct);
    auto ids = [](const PluginIdList& l) {
      V v;
      for (int i = 0; i < l.count(); i++) v.push_back(l[i]);
      return v;
    };
    EXPECT_EQ(ids(update.createdIds), c.created);
    EXPECT_EQ(ids(update.modifiedIds), c.modified);
    // The list keeps the order and the set answers membership; both must hold the id.
    for (uint64_t id : c.created) EXPECT_TRUE(update.createdSet.contains(id));
    if (c.check) {
      EXPECT_TRUE(c.check());
    }
    EXPECT_EQ(host.sceneIndex, position);
  }
}

TEST_F(Update, LocalRecordsAreSkippedUnlessTheEngineIsARenderServer) {
  make(kNode, "node", 1);
  // The order of the two rounds matters. The first must leave the label unset, so valueOf gives
  // -1; the second sets it to 8, after which -1 could no longer be seen.
  for (bool server : {false, true}) {
    SCOPED_TRACE(server);
    host.server = server;
    const int32_t v = server ? 8 : 7;
    // The last argument marks the record as local. It goes straight to the queue because the
    // scene's own calls used here offer no such mark.
    queue.recordParameter(1, "label", paramtype_int, &v, 4, true);
    std::string out;
    apply(take(), &out);
    EXPECT_EQ(out.find("SKIPPING CHANGE BECAUSE IT IS LOCAL\n") != std::string::npos, !server);
    EXPECT_EQ(valueOf(1, "label"), server ? 8 : -1);
  }
}

TEST_F(Update, APlugInCreatedAndDeletedInOneBatchIsNeverInitialised) {
  scene.createPlugin(kTex, "brief", 10);
  queue.recordDeleted(10);  // the instance does not exist yet when the host deletes it
  scene.commit();
  std::vector<uint8_t> block = take();
  // The deletion must find the plug-in: it follows the creation in the same block.
  EXPECT_EQ(apply(block), 1);
  EXPECT_EQ(scene.findPlugin(10), nullptr);
  EXPECT_FALSE(logged("renderBegin brief"));
  EXPECT_FALSE(logged("frameEnd brief"));
  EXPECT_FALSE(logged("renderEnd brief"));
  // The commit still restarts the pass, although no plug-in is left to begin.
  EXPECT_TRUE(logged("restartPass"));
}

TEST_F(Update, AMaterialAndTheTextureItReferencesInitialiseTextureFirst) {
  // One batch: the material first, then its texture and the reference.
  scene.createPlugin(kMtl, "mtl", 22);
  scene.createPlugin(kTex, "tex", 23);
  // A reference travels as nine bytes: the instance id in the first eight, the last one left at
  // zero here.
  std::vector<uint8_t> ref(9, 0);
  const uint64_t texId = 23;
  std::memcpy(ref.data(), &texId, 8);
  ASSERT_EQ(scene.indirectParamValueChange(22, "texture", ref.data(), paramtype_texture, ref.size()), 1);
  scene.commit();
  EXPECT_EQ(apply(take()), 1);
  // Both lines must be present before their order is compared, because at() gives log.size() for a
  // missing one.
  ASSERT_LT(at("renderBegin tex"), int(log.size()));
  ASSERT_LT(at("renderBegin mtl"), int(log.size()));
  // The texture must be through both its render and frame begin before the material starts,
  // although the material was created first and has the lower id.
  EXPECT_LT(at("frameBegin tex"), at("renderBegin mtl"));
  EXPECT_EQ(std::count(log.begin(), log.end(), "renderBegin tex"), 1);  // visited once
  EXPECT_FALSE(logged("frameEnd mtl"));  // created in the batch: not refreshed as modified
}

// Another thread takes the index for the block applied and then looks up what the block made.
TEST_F(Update, TheIndexIsSetOnlyOnceTheBlockAndItsCommitAreApplied) {
  scene.createPlugin(kTex, "tex", 10);
  scene.commit();
  bool made = false;
  std::vector<std::string> before;
  // Takes a snapshot at the moment the index is set. If it equals the final log, no logged hook or
  // restart came after the index.
  host.published = [&] {
    made = scene.findPlugin(10) != nullptr;
    before = log;
  };
  EXPECT_EQ(apply(take()), 1);
  EXPECT_EQ(host.sceneIndex, position);
  EXPECT_TRUE(made) << "the plug-in the block made";
  ASSERT_TRUE(logged("frameBegin tex") && logged("onRestart"));
  EXPECT_EQ(before, log) << "the new plug-in begun and the pass restarted before the index";
}

// The block's index is a line of the render's log, not of the standard output.
TEST_F(Update, TheBlocksIndexGoesToTheRendersLog) {
  scene.createPlugin(kTex, "tex", 10);
  scene.commit();
  std::string out;
  EXPECT_EQ(apply(take(), &out), 1);
  // Exactly one line for the block, carrying the same position the host is given as its index.
  EXPECT_EQ(gIndexLines, std::vector<std::string>{"New data index is " + std::to_string(position)});
  EXPECT_EQ(out.find("New data index"), std::string::npos) << out;
}

TEST_F(Update, ABlockWithoutACommitIsAppliedWithTheNextBlocksCommit) {
  make(kNode, "node", 1);
  make(kLight, "light", 2);
  setTransform(1, 5.0f);
  std::string out;
  EXPECT_EQ(apply(take(), &out), 0);
  EXPECT_EQ(out.find("Recompiling geometry"), std::string::npos);
  // The move is collected but no hook has run: neither the node nor the geometry is touched before
  // a commit.
  EXPECT_TRUE(log.empty());

  // The second block only names the light. The node's hooks and the recompilation in the expected
  // log can therefore come only from what the first block left waiting.
  setInt(2, "intensity", 1);
  scene.commit();
  EXPECT_EQ(apply(take(), &out), 1);
  EXPECT_NE(out.find("Recompiling geometry\n"), std::string::npos);
  EXPECT_NE(out.find("Rebuilding direct light manager\n"), std::string::npos);
  // The changed plug-ins end and begin again whole (what a plug-in reads at its render's begin
  // changes too), the last changed ending first.
  const std::vector<std::string> expected = {
      "releaseGeometry",    "lights frameEnd",   "lights renderEnd", "frameEnd light",     "renderEnd light",
      "frameEnd node",      "renderEnd node",    "renderBegin node", "frameBegin node",    "renderBegin light",
      "frameBegin light",   "compileGeometry",   "lights renderBegin", "lights frameBegin", "restartPass",
      "onRestart",
  };
  // Comparing the whole log also rules out extra work: a parameter change on a node and a light
  // must not tear down the frame or the sequence.
  EXPECT_EQ(log, expected);
  // The commit has to leave nothing behind, or the next one would repeat this work.
  EXPECT_EQ(update.recompileGeometry + update.rebuildLights + update.commitPending, 0);
  EXPECT_EQ(update.modifiedIds.count(), 0);
  EXPECT_EQ(update.modifiedSet.size(), 0);
}

TEST_F(Update, ARecordThatDoesNotFitEndsTheBlockAndNothingOfItIsApplied) {
  make(kNode, "node", 1);
  setInt(1, "label", 3);
  scene.commit();
  std::vector<uint8_t> block = take();
  // The commit record's payload size runs past the block.
  const uint32_t lie = 1000;
  // The commit record is the last in the block and has no payload, so its header fills the final
  // kSceneChangeRecordHeaderBytes bytes.
  const size_t commitAt = block.size() - kSceneChangeRecordHeaderBytes;
  // The four-byte payload size sits at offset 21 of the record header. A size of 1000 points past
  // the end of the block, as nothing follows this header.
  std::memcpy(block.data() + commitAt + 21, &lie, 4);
  std::string out;
  EXPECT_EQ(apply(block, &out), 0);
  EXPECT_NE(out.find("Scene-change record 2 of 2 is bad"), std::string::npos);
  EXPECT_EQ(valueOf(1, "label"), 3);  // the record before it was applied
  EXPECT_EQ(update.commitPending, 0);
  // The scene's switch is off while records are applied, so that they are not recorded again; it
  // must come back on when a bad record ends the block early too.
  EXPECT_TRUE(scene.getSwitch());  // restored

  // A header that cannot be read changes nothing, not even the index.
  host.sceneIndex = -1;
  // Four bytes are too few for the block's header, so the block is dropped before a record is
  // looked at.
  EXPECT_EQ(apply(std::vector<uint8_t>(4)), 0);
  EXPECT_EQ(host.sceneIndex, -1);
}

TEST_F(Update, AReconstructionSetsTheKeptSequenceAndFrameUpAgain) {
  make(kView, "view", 3);
  make(kLight, "light", 2);
  // Marks the view to survive the reset. The light is not marked, so its id 2 is free when the
  // later record creates it again.
  scene.keepOnReset(3);
  queue.record(kSceneChangeFullRebuild, 0, 0, nullptr, 0);
  scene.createPlugin(kLight, "light", 2);  // recreated after the reset
  scene.createPlugin(RTSceneUpdate::kOutputSettingsType, "output", 12);
  scene.commit();
  EXPECT_EQ(apply(take()), 1);
  EXPECT_NE(scene.findPlugin(2), nullptr);
  const int setup = at("setupSequence");
  EXPECT_LT(at("teardownFrame"), at("teardownSequence"));
  EXPECT_LT(at("teardownSequence"), setup);
  // The three steps must follow one another directly: sequence, frame, then the renderer data
  // switched on.
  EXPECT_EQ(at("setupFrame"), setup + 1);
  EXPECT_EQ(at("enable"), setup + 2);
  // The elapsed time is part of the compared text, so the test counts on a construction too short
  // to show in one decimal.
  EXPECT_LT(at("progress Scene constructed in 0.0 seconds"), setup);
  // After a full rebuild the later records are not collected: nothing is initialised one by one.
  EXPECT_FALSE(logged("renderBegin light"));
  // The render view the scene answers is set up again, and the output settings resize the image.
  EXPECT_TRUE(logged("setupSequenceData view"));
  EXPECT_TRUE(logged("setupFrameData view"));
  EXPECT_TRUE(logged("restartImage 630x100+10+20"));
}

TEST_F(Update, ANewOutputRestartsTheImageOnTheFramesRectangleAsTheBucketsCoverIt) {
  struct Case {
    // The rows give each side as start and extent, while the expected line reads width x height +
    // left + top. The row -50, 100, 200, 1000 covers columns -50 to 50 and rows 200 to 1200. Cut
    // to 640x480 that leaves 0 to 50 and 200 to 480, hence 50x280+0+200.
    int left, width, top, height;
    const char* restart;
  };
  const Case cases[] = {
      // No rectangle: the whole image.
      {0, 0, 0, 0, "restartImage 640x480+0+0"},
      // A side without its extent reaches the image's far edge.
      {0, 100, 0, 0, "restartImage 100x480+0+0"},
      {400, 0, 0, 0, "restartImage 240x480+400+0"},
      {0, 0, 300, 100, "restartImage 640x100+0+300"},
      {150, 100, 60, 120, "restartImage 100x120+150+60"},
      // Clipped to the image.
      {-50, 100, 200, 1000, "restartImage 50x280+0+200"},
      {10, 700, 20, 100, "restartImage 630x100+10+20"},
  };
  // Each case creates another output-settings plug-in, since its arrival is what restarts the
  // image. The ids run from 20 to 26 so that none meets an instance an earlier case left in the
  // scene.
  InstanceID id = 20;
  for (const Case& c : cases) {
    host.frame.rLeft = c.left;
    host.frame.rWidth = c.width;
    host.frame.rTop = c.top;
    host.frame.rHeight = c.height;
    scene.createPlugin(RTSceneUpdate::kOutputSettingsType, "output", id++);
    scene.commit();
    EXPECT_EQ(apply(take()), 1);
    EXPECT_TRUE(logged(c.restart)) << c.restart;
  }
}

TEST_F(Update, NewSettingsAreWrittenAgainAroundTheCameraAndANewCameraGetsTheRaySampler) {
  Cam first("first"), second("second");
  host.sequence.renderCamera = &first;
  scene.createPlugin(RTSceneUpdate::kDofSettingsType, "dof", 11);
  scene.commit();
  EXPECT_EQ(apply(take()), 1);
  // Depth-of-field settings do not take the sequence down. They are begun like a new plug-in, each
  // write coming before the matching begin hook, and then written a second time with the camera
  // ended before and begun after, so that the camera starts from the new values.
  const std::vector<std::string> settings = {
      "writeSettings dof", "renderBegin dof", "writeSecondarySettings dof", "frameBegin dof",
      // reapplied once the batch's plug-ins are initialised
      "first frameEnd", "first renderEnd", "writeSettings dof", "writeSecondarySettings dof", "first renderBegin",
      "first frameBegin", "restartPass", "onRestart",
  };
  EXPECT_EQ(log, settings);

  // Created settings that put another camera in place.
  gViewCamera = &second;
  // Writing dof2 replaces the camera while the plug-in is being begun. The update has to notice
  // that, hand the new camera to the ray sampler with mode 0, and begin the new camera instead of
  // the first.
  scene.createPlugin(RTSceneUpdate::kDofSettingsType, "dof2", 31);
  scene.commit();
  EXPECT_EQ(apply(take()), 1);
  EXPECT_EQ(host.sequence.renderCamera, &second);
  const int sampler = at("setCameraRaySampler second 0");
  ASSERT_LT(sampler, int(log.size()));
  // The sampler is set directly after the plug-in's last begin hook and directly before the
  // camera's first, so the neighbouring positions are compared and not just the order.
  EXPECT_EQ(at("frameBegin dof2"), sampler - 1);
  EXPECT_EQ(at("second renderBegin"), sampler + 1);
  EXPECT_EQ(at("second frameBegin"), sampler + 2);
  EXPECT_FALSE(logged("first renderBegin"));
}

TEST_F(Update, ASceneTextBuildsItsInstancesAndABadOneChangesNothing) {
  make(kTex, "tex", 5);
  const std::string text =
      "<Scene>\n<Plugin type=\"Mtl\" instanceid=\"20\">\n<Param name=\"texture\" type=\"paramtype_texture\">\n"
      "<value> 5 </value>\n</Param>\n</Plugin>\n<Plugin type=\"Node\" instanceid=\"21\">\n"
      "<Param name=\"label\" type=\"paramtype_int\">\n<value> 4 </value>\n</Param>\n</Plugin>\n</Scene>\n";
  // Recorded while the render runs, applied by the engine.
  ASSERT_EQ(scene.loadSceneText(text.c_str(), &progress, 1), 1);
  // Loading with the switch on records the text and returns 1, but makes no instance until the
  // engine applies the block.
  EXPECT_EQ(scene.findPlugin(21), nullptr);
  scene.commit();
  EXPECT_EQ(apply(take()), 1);
  ASSERT_NE(scene.findPlugin(20), nullptr);
  ASSERT_NE(scene.findPlugin(21), nullptr);
  EXPECT_EQ(valueOf(21, "label"), 4);
  auto* material = static_cast<NyraPluginInterface*>(scene.findPlugin(20)->newInterface(EXT_NYRA_PLUGIN));
  ASSERT_NE(material->getParameter("texture"), nullptr);
  // The text names the texture as instance 5, which only the scene holds; the reference must
  // resolve to that very plug-in.
  EXPECT_EQ(material->getParameter("texture")->getObject(0, 0.0), static_cast<PluginBase*>(scene.findPlugin(5)));
  EXPECT_TRUE(logged("teardownSequence"));
  EXPECT_LT(at("teardownSequence"), at("setupSequence"));

  // The second plug-in names a texture neither the text nor the scene holds: the text is refused
  // as it is recorded, and the node before it is not made.
  const std::string bad =
      "<Scene>\n<Plugin type=\"Node\" instanceid=\"30\"/>\n<Plugin type=\"Mtl\" instanceid=\"31\">\n"
      "<Param name=\"texture\" type=\"paramtype_texture\">\n<value> 99 </value>\n</Param>\n</Plugin>\n</Scene>\n";
  log.clear();
  const int before = queue.nextPosition();
  EXPECT_EQ(scene.loadSceneText(bad.c_str(), &progress, 1), 0);
  // An unchanged queue position shows that the refused text left no record for the engine to
  // apply.
  EXPECT_EQ(queue.nextPosition(), before);
  EXPECT_EQ(scene.findPlugin(30), nullptr);
  EXPECT_TRUE(logged("progress The scene text is not loaded: line 4: parameter texture refers to instance 99, which "
                     "neither the text nor the scene holds"));

  // Text that is no plug-in scene XML is refused at once and not recorded.
  log.clear();
  const int recorded = queue.nextPosition();
  EXPECT_EQ(scene.loadSceneText("<Scene>\n<Plugin type=\"Node\" instanceid=\"40\">\n</Scene>\n", &progress, 1), 0);
  EXPECT_EQ(queue.nextPosition(), recorded);
  EXPECT_TRUE(logged("progress The scene text is not loaded: line 3: </Scene> closes <Plugin>"));
}

// A text is made as it is recorded; the records before it may change the scene before the engine
// loads it: then the text loads into the scene as those records left it.
TEST_F(Update, ASceneTextLoadsIntoTheSceneTheEarlierRecordsLeave) {
  make(kNode, "node", 21);
  // Instance 40 is made by the record before the text, which names it too; instance 21, which the
  // text names, is renumbered before the text comes.
  scene.createPlugin(kNode, "made first", 40);
  // The new id comes first: instance 21 becomes 22, and 21 is free by the time the text is loaded.
  ASSERT_EQ(scene.renumberPlugin(22, 21), 1);
  const std::string text =
      "<Scene>\n<Plugin type=\"Node\" instanceid=\"40\">\n<Param name=\"label\" type=\"paramtype_int\">\n"
      "<value> 4 </value>\n</Param>\n</Plugin>\n<Plugin type=\"Node\" instanceid=\"21\">\n"
      "<Param name=\"label\" type=\"paramtype_int\">\n<value> 5 </value>\n</Param>\n</Plugin>\n</Scene>\n";
  ASSERT_EQ(scene.loadSceneText(text.c_str(), &progress, 1), 1);
  scene.commit();
  EXPECT_EQ(apply(take()), 1);
  ASSERT_NE(scene.findPlugin(40), nullptr);
  // The name shows that the text changed the instance already there and did not replace it.
  EXPECT_EQ(std::string(scene.findPlugin(40)->getName()), "made first");
  EXPECT_EQ(valueOf(40, "label"), 4);
  ASSERT_NE(scene.findPlugin(21), nullptr);
  // No instance 21 is left, so the text makes a new node, named after its type and id because the
  // text gives no name.
  EXPECT_EQ(std::string(scene.findPlugin(21)->getName()), "/Node@21");
  EXPECT_EQ(valueOf(21, "label"), 5);
  EXPECT_NE(scene.findPlugin(22), nullptr);
  EXPECT_EQ(valueOf(22, "label"), -1) << "the renumbered instance keeps its values";
  // A text whose ids changed their meaning between recording and loading must still load without a
  // refusal.
  EXPECT_TRUE(std::none_of(log.begin(), log.end(),
                           [](const std::string& l) { return l.rfind("progress The scene text is not loaded", 0) == 0; }));
}
