#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/camera.h"
#include "core/command_queue.h"
#include "core/renderer.h"
#include "core/scene_changes.h"
#include "plugins/framework/plugin_library.h"
#include "sdk/params/params.h"
#include "sdk/plugman/plugin_manager.h"

using namespace NUtils;

namespace {

class Knob : public NyraPlugin {
public:
  static constexpr const char* typeName = "Knob";
  static constexpr PluginID pluginID = 2026122001;
  static constexpr InterfaceID mainInterface = EXT_NYRA_PLUGIN;
  static void parameters(ParamTable<Knob>& p) {
    p.addParamInt("n", &Knob::n, 1);
    p.addParamPlugin("link", &Knob::link, 0);
  }
  explicit Knob(NyraPluginDesc* desc) : NyraPlugin(desc) { bindParameters(this); }
  int n = 0;
  PluginBase* link = nullptr;
};

class View : public NyraPlugin, public RenderViewExtension {
public:
  static constexpr const char* typeName = "View";
  static constexpr PluginID pluginID = 2026122002;
  static constexpr InterfaceID mainInterface = EXT_RENDER_VIEW;
  static void parameters(ParamTable<View>&) {}
  explicit View(NyraPluginDesc* desc) : NyraPlugin(desc) {}
  PluginInterface* newInterface(InterfaceID id) override {
    if (id == EXT_RENDER_VIEW) return static_cast<RenderViewExtension*>(this);
    return NyraPlugin::newInterface(id);
  }
  PluginBase* getPlugin() override { return static_cast<NyraPlugin*>(this); }
  void setupSequenceData(NyraSequenceData*) override {}
  void setupFrameData(NyraFrameData*) override {}
};

struct SceneFixture : ::testing::Test {
  SceneFixture() : knob(&knobParams), view(&viewParams), scene(&manager) {
    declareParameters<Knob>(knobParams);
    declareParameters<View>(viewParams);
    manager.addSystemPluginDesc(&knob, nullptr);
    manager.addSystemPluginDesc(&view, nullptr);
  }
  ~SceneFixture() override { manager.deleteAll(); }

  int setInt(InstanceID id, const char* name, int32_t v) {
    return scene.indirectParamValueChange(id, name, &v, paramtype_int, 4);
  }
  int valueOf(InstanceID id, const char* name) {
    auto* part = static_cast<NyraPluginInterface*>(scene.findPlugin(id)->newInterface(EXT_NYRA_PLUGIN));
    NyraPluginParameter* p = part->getParameter(name);
    return p ? p->getInt(0, 0.0) : -1;
  }

  NyraParameterListDesc knobParams, viewParams;
  UserPluginDesc<Knob> knob;
  UserPluginDesc<View> view;
  DefaultPluginManager manager;
  NyraScene scene;
};

}  // namespace

TEST_F(SceneFixture, EditsApplyAtOnceWithoutARecordingQueue) {
  const InstanceID id = 0x500000001ull;
  Plugin* p = scene.createPlugin(Knob::pluginID, "knob1", id);
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(p->getName(), "knob1");
  EXPECT_EQ(scene.findPlugin(id), p);
  {
    // A make under a taken id answers null and says so on standard error; the id keeps its
    // instance.
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(scene.createPlugin(View::pluginID, "again", id), nullptr);
    EXPECT_EQ(scene.createPlugin(777, "unknown", 0), nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "The plug-in \"again\" is not made: instance id 21474836481 is taken by a Knob\n");
    EXPECT_EQ(scene.findPlugin(id), p);
  }

  EXPECT_EQ(setInt(id, "n", 5), 1);
  EXPECT_EQ(valueOf(id, "n"), 5);
  EXPECT_EQ(setInt(id, "n", 6), 1);  // the scene's earlier object is replaced
  EXPECT_EQ(valueOf(id, "n"), 6);
  EXPECT_EQ(setInt(id, "undeclared", 1), 0);
  EXPECT_EQ(setInt(id + 1, "n", 1), 0);
  EXPECT_EQ(scene.indirectParamValueChange(id, "n", "\1\2", paramtype_int, 2), 0);
  EXPECT_EQ(valueOf(id, "n"), 6);

  // A reference by instance id.
  Plugin* other = scene.createPlugin(Knob::pluginID, "knob2", 0);
  ASSERT_NE(other, nullptr);
  std::vector<uint8_t> ref(9, 0);
  const uint64_t otherId = other->getInstanceID();
  std::memcpy(ref.data(), &otherId, 8);
  ASSERT_EQ(scene.indirectParamValueChange(id, "link", ref.data(), paramtype_object, ref.size()), 1);
  auto* part = static_cast<NyraPluginInterface*>(p->newInterface(EXT_NYRA_PLUGIN));
  EXPECT_EQ(part->getParameter("link")->getObject(0, 0.0), static_cast<PluginBase*>(other));

  EXPECT_EQ(scene.deletePlugin(p, 0), 1);
  EXPECT_EQ(scene.findPlugin(id), nullptr);
  EXPECT_EQ(scene.deletePlugin(nullptr, 0), 0);
}

// A host that got the instance's parameter object from the scene reads it after any number of
// changes replaced it (the engine applies changes on its own thread), also once the instance has
// a new id and once it is deleted; the scene holds no more than the current object of each
// parameter and the one it replaced.
TEST_F(SceneFixture, AParameterObjectGotFromTheSceneLivesWhileTheHostHoldsIt) {
  const InstanceID id = 0x500000003ull;
  Plugin* p = scene.createPlugin(Knob::pluginID, "knob", id);
  ASSERT_NE(p, nullptr);
  auto* part = static_cast<NyraPluginInterface*>(p->newInterface(EXT_NYRA_PLUGIN));
  EXPECT_EQ(scene.getParameter(id, "n"), nullptr);
  ASSERT_EQ(setInt(id, "n", 5), 1);
  std::shared_ptr<NyraPluginParameter> held = scene.getParameter(id, "n");
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(held.get(), part->getParameter("n"));
  const std::weak_ptr<NyraPluginParameter> watched = held;
  for (int v : {6, 7, 8}) ASSERT_EQ(setInt(id, "n", v), 1);
  EXPECT_EQ(held->getInt(0, 0.0), 5);
  EXPECT_EQ(valueOf(id, "n"), 8);
  held.reset();
  EXPECT_TRUE(watched.expired());  // nothing of the earlier changes is kept

  ASSERT_EQ(scene.renumberPlugin(id + 1, id), 1);
  held = scene.getParameter(id + 1, "n");
  ASSERT_EQ(setInt(id + 1, "n", 9), 1);
  EXPECT_EQ(held->getInt(0, 0.0), 8);
  EXPECT_EQ(valueOf(id + 1, "n"), 9);
  std::shared_ptr<NyraPluginParameter> last = scene.getParameter(id + 1, "n");
  EXPECT_EQ(scene.deletePlugin(p, 0), 1);
  EXPECT_EQ(held->getInt(0, 0.0), 8);
  EXPECT_EQ(last->getInt(0, 0.0), 9);
  EXPECT_EQ(scene.getParameter(id + 1, "n"), nullptr);
}

// An object the host set on the instance itself stays the host's: answered, not owned.
TEST_F(SceneFixture, AParameterTheHostSetIsAnsweredWithoutOwnership) {
  const InstanceID id = 0x500000004ull;
  Plugin* p = scene.createPlugin(Knob::pluginID, "knob", id);
  ASSERT_NE(p, nullptr);
  auto* part = static_cast<NyraPluginInterface*>(p->newInterface(EXT_NYRA_PLUGIN));
  ASSERT_EQ(setInt(id, "n", 5), 1);
  DefIntParam own("n", 11);
  ASSERT_EQ(part->setParameter(&own), 1);
  const std::shared_ptr<NyraPluginParameter> got = scene.getParameter(id, "n");
  EXPECT_EQ(got.get(), &own);
  EXPECT_EQ(got.use_count(), 0);
  EXPECT_EQ(scene.getParameter(id, "missing"), nullptr);
  EXPECT_EQ(scene.getParameter(id + 100, "n"), nullptr);
  EXPECT_EQ(scene.deletePlugin(p, 0), 1);
}

TEST_F(SceneFixture, WhileTheQueueRecordsEditsAreRecordedUntilTheSwitchIsOff) {
  const InstanceID id = 0x500000002ull;
  Plugin* p = scene.createPlugin(Knob::pluginID, "knob", id);
  ASSERT_TRUE(setInt(id, "n", 1));
  SceneChangeQueue queue;
  scene.setCommandQueue(&queue);
  EXPECT_FALSE(scene.recordsEdits());  // the queue is not recording
  queue.setRecording(true);
  ASSERT_TRUE(scene.recordsEdits());

  EXPECT_EQ(scene.createPlugin(Knob::pluginID, "new", id + 1), nullptr);
  EXPECT_EQ(setInt(id, "n", 9), 1);
  EXPECT_EQ(setInt(id, "n\1", 9), 1);  // not checked against the type until applied
  EXPECT_EQ(scene.indirectParamValueChange(id, "n", "\1", paramtype_int, 1), 0);  // never applicable
  EXPECT_EQ(scene.renumberPlugin(id + 5, id), 1);
  EXPECT_EQ(scene.deletePlugin(p, 0), 1);
  EXPECT_TRUE(scene.commit());
  EXPECT_EQ(scene.findPlugin(id), p);
  EXPECT_EQ(scene.findPlugin(id + 1), nullptr);
  EXPECT_EQ(valueOf(id, "n"), 1);

  int cursor = 0;
  std::vector<uint8_t> block(size_t(queue.copySceneChangesToBuffer(nullptr, 0, cursor)));
  queue.copySceneChangesToBuffer(block.data(), 0, cursor);
  SceneChangeReader reader(block.data(), block.size());
  const std::vector<int> kinds = {kSceneChangeCreated, kSceneChangeParameter, kSceneChangeParameter,
                                  kSceneChangeSceneOp, kSceneChangeDeleted,   kSceneChangeCommit};
  for (int kind : kinds) {
    SceneChangeRecord r;
    ASSERT_EQ(reader.next(r), SceneChangeReader::Step::record);
    EXPECT_EQ(r.kind, kind);
  }

  scene.setSwitch(false);  // as the engine applies the records
  EXPECT_EQ(setInt(id, "n", 9), 1);
  EXPECT_EQ(valueOf(id, "n"), 9);
  EXPECT_EQ(queue.nextPosition(), int(kinds.size()));
  // The host's edits on another thread meanwhile are still recorded.
  std::thread host([&] {
    EXPECT_TRUE(scene.recordsEdits());
    EXPECT_EQ(setInt(id, "n", 5), 1);
  });
  host.join();
  EXPECT_EQ(valueOf(id, "n"), 9);
  EXPECT_EQ(queue.nextPosition(), int(kinds.size()) + 1);
  scene.setSwitch(true);
  EXPECT_TRUE(scene.recordsEdits());
}

TEST_F(SceneFixture, RenumberResetRenderViewAndIntroducedPlugins) {
  Plugin* a = scene.createPlugin(Knob::pluginID, "a", 11);
  Plugin* b = scene.createPlugin(Knob::pluginID, "b", 12);
  Plugin* v = scene.createPlugin(View::pluginID, "view", 13);
  ASSERT_TRUE(a && b && v);
  EXPECT_EQ(scene.getRenderView(), v);

  EXPECT_EQ(scene.renumberPlugin(0, 11), 0);
  EXPECT_EQ(scene.renumberPlugin(12, 11), 0);  // in use
  EXPECT_EQ(scene.renumberPlugin(21, 99), 0);  // unknown
  ASSERT_TRUE(setInt(11, "n", 3));
  EXPECT_EQ(scene.renumberPlugin(21, 11), 1);
  EXPECT_EQ(scene.findPlugin(21), a);
  EXPECT_EQ(scene.findPlugin(11), nullptr);
  EXPECT_EQ(valueOf(21, "n"), 3);
  EXPECT_EQ(setInt(21, "n", 4), 1);

  scene.introducePlugin(b);
  scene.introducePlugin(a);
  EXPECT_EQ(scene.takeIntroducedPlugin(), b);
  EXPECT_EQ(scene.takeIntroducedPlugin(), a);
  EXPECT_EQ(scene.takeIntroducedPlugin(), nullptr);

  scene.keepOnReset(21);
  scene.introducePlugin(b);
  scene.reset();
  EXPECT_EQ(scene.findPlugin(21), a);
  EXPECT_EQ(scene.findPlugin(12), nullptr);
  EXPECT_EQ(scene.getRenderView(), nullptr);
  EXPECT_EQ(scene.takeIntroducedPlugin(), nullptr);
}

// A render's end deletes the scene's instances on its own thread (deleteAll); the host's deletion of
// one it took out meanwhile is not the host's: it answers 0 and leaves the parameter values of the
// instance made under that id since.
TEST_F(SceneFixture, ADeletionOfAnInstanceARenderEndTookOutLeavesTheIdsNewInstance) {
  const InstanceID id = 31;
  Plugin* old = scene.createPlugin(Knob::pluginID, "old", id);
  ASSERT_NE(old, nullptr);
  PluginHold whileDeleting = manager.holdPlugin(id);  // the render's end deleting it outside the lock
  manager.deleteAll();
  Plugin* made = scene.createPlugin(Knob::pluginID, "new", id);
  ASSERT_NE(made, nullptr);
  ASSERT_EQ(setInt(id, "n", 7), 1);
  EXPECT_EQ(scene.deletePlugin(old, 0), 0);
  whileDeleting.release();
  EXPECT_EQ(scene.findPlugin(id), made);
  EXPECT_EQ(valueOf(id, "n"), 7);
  EXPECT_EQ(scene.deletePlugin(made, 0), 1);
  EXPECT_EQ(scene.findPlugin(id), nullptr);
}

// Runs a step once, as the manager deletes an instance (after the deletion, while the deleting
// thread is still in the scene's call): where the deletion observer of a script runs.
struct InTheGap : PluginDeletionObserver {
  InTheGap() { setPluginDeletionObserver(this); }
  ~InTheGap() { setPluginDeletionObserver(nullptr); }
  void pluginDeleting(Plugin*) override {}
  void pluginDeleted(const void*) override {
    if (step) std::exchange(step, nullptr)();
  }
  std::function<void()> step;
};

// A deletion lets go of the id's parameter objects before the manager frees the id: an instance
// another thread makes under the id in the gap, and the value it sets there, stay whole; the scene
// holds that value.
TEST_F(SceneFixture, AnInstanceMadeUnderTheIdOfOneBeingDeletedKeepsItsValue) {
  const std::pair<const char*, std::function<void(Plugin*)>> deletions[] = {
      {"deletePlugin", [this](Plugin* p) { EXPECT_EQ(scene.deletePlugin(p, 0), 1); }},
      {"reset", [this](Plugin*) { scene.reset(); }},
  };
  for (const auto& [what, deletion] : deletions) {
    SCOPED_TRACE(what);
    constexpr InstanceID id = 41;
    Plugin* old = scene.createPlugin(Knob::pluginID, "old", id);
    ASSERT_NE(old, nullptr);
    ASSERT_EQ(setInt(id, "n", 9), 1);
    Plugin* made = nullptr;
    InTheGap gap;
    gap.step = [&] {
      std::thread other([&] {
        made = scene.createPlugin(Knob::pluginID, "new", id);
        EXPECT_EQ(setInt(id, "n", 7), 1);
      });
      other.join();
    };
    deletion(old);
    ASSERT_NE(made, nullptr);
    ASSERT_EQ(scene.findPlugin(id), made);
    const std::shared_ptr<NyraPluginParameter> value = scene.getParameter(id, "n");
    ASSERT_NE(value, nullptr);
    ASSERT_GT(value.use_count(), 1) << "the scene holds the value the new instance took";
    EXPECT_EQ(value->getInt(0, 0.0), 7);
    EXPECT_EQ(valueOf(id, "n"), 7);
    EXPECT_EQ(scene.deletePlugin(made, 0), 1);
  }
}

// Counts the instances the manager deletes.
struct CountedDeletions : PluginDeletionObserver {
  CountedDeletions() { setPluginDeletionObserver(this); }
  ~CountedDeletions() { setPluginDeletionObserver(nullptr); }
  void pluginDeleting(Plugin*) override {}
  void pluginDeleted(const void*) override { count++; }
  std::atomic<int> count{0};
};

// The host makes instances under explicit ids, renumbers, edits and deletes them through the scene
// while a render's end makes instances under generated ids and deletes everything, over and over:
// every instance made is deleted once.
TEST_F(SceneFixture, HostEditsWhileARenderEndDeletesEverythingDeleteEachInstanceOnce) {
  CountedDeletions deletions;
  constexpr InstanceID kIds = 6;
  std::atomic<int> made{0};
  std::atomic<bool> done{false};
  std::thread renderEnd([&] {
    for (int round = 0; round < 3000; ++round) {
      if (manager.newPluginByID(Knob::pluginID, nullptr, 0)) made++;
      if (manager.newPluginByID(Knob::pluginID, nullptr, 0)) made++;
      manager.deleteAll();
    }
    done = true;
  });
  for (InstanceID step = 0; !done; ++step) {
    const InstanceID id = 1 + step % kIds;
    if (scene.createPlugin(Knob::pluginID, "knob", id)) made++;
    setInt(id, "n", int32_t(step));
    scene.renumberPlugin(1 + (step + 2) % kIds, id);
    const NyraScene::HeldPlugin held = scene.holdPlugin(1 + (step + 4) % kIds);
    if (held.plugin) scene.deletePlugin(held.plugin, 0);
  }
  renderEnd.join();
  manager.deleteAll();
  EXPECT_EQ(deletions.count.load(), made.load());
}
