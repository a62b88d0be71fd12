/*
 * Applies blocks of scene-change records to a scene that is being rendered, then brings the render
 * in line with it. applySceneChanges decodes a block and hands its records to applyRecord, which
 * edits the scene at once and collects ids and flags. A commit record makes commit act on them
 * once the block has been read: it ends and begins the affected plug-ins in place or, when
 * tearDown has ended the frame and sequence, has constructScene set them up again. What was
 * collected stays in the object across blocks until a commit or a teardown clears it.
 */
#include "plugins/engines/rt/sceneupdate.h"

#include <algorithm>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <unordered_map>
#include <unordered_set>

#include "core/camera.h"
#include "core/geom_gen.h"
#include "core/render_channels.h"
#include "core/render_settings.h"
#include "core/scene_changes.h"
#include "core/shading/interfaces.h"
#include "plugins/engines/rt/imagebuffer.h"
#include "plugins/geometry/meshbase/geomsource.h"
#include "sdk/interfaces/nyra_plugin.h"
#include "sdk/interfaces/parameters.h"
#include "sdk/region/region_done.h"
#include "sdk/utils/debug.h"
#include "sdk/utils/progress.h"

namespace NUtils {

namespace {

// The attribute lets the compiler check the arguments against the format. It sits on a declaration
// of its own because GCC does not take it after the declarator of a definition.
void say(const char* format, ...) __attribute__((format(printf, 1, 2)));
void say(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  // Flushed at once, so that a message shows even when stdout is a buffered pipe or file.
  std::fflush(stdout);
}

NyraPluginInterface* pluginPart(Plugin* p) {
  return p ? static_cast<NyraPluginInterface*>(p->newInterface(EXT_NYRA_PLUGIN)) : nullptr;
}

bool answers(Plugin* p, InterfaceID id) { return p && p->newInterface(id); }

// What of a scene node decides its geometry: its geometry object, transform and visibility.
struct NodeState {
  PluginBase* geometry = nullptr;
  TraceTransform transform;
  bool visible = true;

  explicit NodeState(Plugin* node) {
    transform.m.makeIdentity();
    transform.spare = 0.0f;
    transform.offs = TracePoint(0.0, 0.0, 0.0);
    NyraPluginInterface* part = pluginPart(node);
    if (!part) return;
    if (NyraPluginParameter* g = part->getParameter("geometry")) geometry = g->getObject(0, 0.0);
    if (NyraPluginParameter* t = part->getParameter("transform")) transform = t->getTransform(0, 0.0);
    if (NyraPluginParameter* v = part->getParameter("visible")) visible = v->getBool(0, 0.0) != 0;
  }

  // Whether the geometry differs; a NaN in a transform counts as a difference.
  bool differsFrom(const NodeState& o) const {
    if (geometry != o.geometry || visible != o.visible) return true;
    for (int c = 0; c < 3; c++) {
      const Vector a = transform.m[c], b = o.transform.m[c];
      if (!(a.x == b.x && a.y == b.y && a.z == b.z)) return true;
    }
    return !(transform.offs.x == o.transform.offs.x && transform.offs.y == o.transform.offs.y &&
             transform.offs.z == o.transform.offs.z);
  }
};

}  // namespace

// The host's defaults.

NyraScene* RTSceneHost::scene() {
  // The defaults here go through coreRenderer(). Without one the getters answer null and the other
  // calls do nothing, so callers have to test what they get.
  NyraRenderer* core = coreRenderer();
  auto* access = core ? static_cast<NyraRendererSceneAccess*>(core->newInterface(EXT_NYRARENDERER_SCENEACCESS)) : nullptr;
  return access ? access->getScene() : nullptr;
}

NyraSequenceData* RTSceneHost::sequenceData() {
  NyraRenderer* core = coreRenderer();
  return core ? core->getSequenceData() : nullptr;
}

NyraFrameData* RTSceneHost::frameData() {
  NyraRenderer* core = coreRenderer();
  return core ? core->getCurrentFrameData() : nullptr;
}

void RTSceneHost::releaseGeometry() {
  if (NyraRenderer* core = coreRenderer()) core->clearGeometry();
}

void RTSceneHost::compileGeometry() {
  if (NyraRenderer* core = coreRenderer()) core->compileGeometry();
}

void RTSceneHost::teardownFrame() {
  if (NyraRenderer* core = coreRenderer()) core->endFrame();
}

void RTSceneHost::teardownSequence() {
  if (NyraRenderer* core = coreRenderer()) core->endSequence();
}

void RTSceneHost::renewRecords(NyraSequenceData* sequence, NyraFrameData* frame) {
  if (NyraRenderer* core = coreRenderer()) core->renewRecords(sequence, frame);
}

// A null record is passed over as well: constructScene hands in the kept pointers, which stay
// unset when there was no record to keep at the teardown.
void RTSceneHost::setupSequence(NyraSequenceData* sequence) {
  if (NyraRenderer* core = coreRenderer(); core && sequence) core->beginSequence(sequence);
}

void RTSceneHost::setupFrame(NyraFrameData* frame) {
  if (NyraRenderer* core = coreRenderer(); core && frame) core->beginFrame(frame);
}

// Applying a block.

void RTSceneUpdate::noteGeometryAndLights(Plugin* p) {
  if (answers(p, EXT_GEOM_GEN)) recompileGeometry = 1;
  if (answers(p, EXT_LIGHT)) rebuildLights = 1;
}

// Tells whether a plug-in takes part in the setup of the whole sequence, so that changing it needs
// a teardown instead of an end and begin in place. The engine's own settings instance is exempt,
// so editing its parameters does not rebuild the scene.
bool RTSceneUpdate::sequenceWide(Plugin* p) const {
  if (!p || p->getInstanceID() == host.settingsInstanceId()) return false;
  return answers(p, EXT_RENDER_SETTINGS) || answers(p, EXT_RENDER_CHANNEL) || answers(p, EXT_SCENE_MODIFIER);
}

// Wider than sequenceWide: creating or introducing a light or a view tears the scene down, while
// changing a parameter of an existing one is handled in place by commit.
bool RTSceneUpdate::comesWithTheSequence(Plugin* p) const {
  return answers(p, EXT_LIGHT) || answers(p, EXT_RENDER_VIEW) || sequenceWide(p);
}

// Ends the frame before the render, the reverse of cameraBegin. Code that rewrites the camera's
// data goes between the two calls, so that the camera begins again with the new values.
void RTSceneUpdate::cameraEnd() {
  NyraSequenceData* s = host.sequenceData();
  if (!s || !s->renderCamera) return;
  s->renderCamera->frameEnd(host.coreRenderer());
  s->renderCamera->renderEnd(host.coreRenderer());
}

void RTSceneUpdate::cameraBegin() {
  NyraSequenceData* s = host.sequenceData();
  if (!s || !s->renderCamera) return;
  s->renderCamera->renderBegin(host.coreRenderer());
  s->renderCamera->frameBegin(host.coreRenderer());
}

// Returns 1 when a commit was carried out, and 0 when the block was unreadable or held edits
// without a commit. Edits without a commit stay collected, so a batch can stretch over several
// blocks.
int RTSceneUpdate::applySceneChanges(const void* block, size_t length) {
  NyraScene* scene = host.scene();
  SceneChangeReader reader(block, length);
  if (!scene || !reader.headerValid()) {
    say("The scene-change block cannot be read (%zu bytes); nothing of it is applied\n", length);
    return 0;
  }
  // Other threads take the index for "applied up to here": it is published once the block's edits
  // and its commit are in the scene, and also when a record throws, so no block is applied twice.
  struct PublishIndex {
    RTSceneHost& host;
    int index;
    ~PublishIndex() { host.setSceneChangeIndex(index); }
  } publish{host, int(reader.dataIndex())};
  // The render's log line (the debug output without a progress callback); while the scene is
  // rebuilt, the sequence's own record is the one kept.
  NyraSequenceData* sequence = host.sequenceData();
  if (!sequence || !sequence->progress) sequence = keptSequenceData;
  if (sequence && sequence->progress)
    sequence->progress->logInfo("New data index is %i", int(reader.dataIndex()));
  else
    NUtils::debugPrintf("New data index is %i\n", int(reader.dataIndex()));

  // The switch is put back to what it was rather than turned on, as it may have been off already.
  const bool wasOn = scene->getSwitch();
  scene->setSwitch(false);
  SceneChangeRecord record;
  SceneChangeReader::Step step;
  while ((step = reader.next(record)) == SceneChangeReader::Step::record) {
    if (!host.serverMode() && record.local) {
      say("SKIPPING CHANGE BECAUSE IT IS LOCAL\n");
      continue;
    }
    applyRecord(*scene, record);
  }
  if (step == SceneChangeReader::Step::bad) {
    say("Scene-change record %i of %i is bad (%s); the rest of the block is dropped\n", reader.recordNumber() + 1,
        int(reader.count()), reader.error().c_str());
  }
  // The switch stays off through the commit, whose deletions go through the scene too.
  const bool committed = commitPending != 0;
  if (committed) commit(*scene);
  scene->setSwitch(wasOn);
  return committed ? 1 : 0;
}

// Edits the scene straight away and notes what commit has to do about it. While the scene is down
// most cases stop after the edit, since constructScene sets everything up again and there is
// nothing to update in place.
void RTSceneUpdate::applyRecord(NyraScene& scene, const SceneChangeRecord& r) {
  NyraRenderer* core = host.coreRenderer();
  switch (r.kind) {
    case kSceneChangeDeleted: {
      Plugin* p = scene.findPlugin(r.instanceId);
      if (!p) return;
      if (r.instanceId == host.settingsInstanceId()) {
        say("The engine's own settings plug-in is not deleted while it renders\n");
        return;
      }
      // commit dereferences these three pointers, so they must let go of the plug-in before it is
      // deleted.
      if (changedCamera == p) changedCamera = nullptr;
      if (changedDofSettings == p) changedDofSettings = nullptr;
      if (changedCameraSettings == p) changedCameraSettings = nullptr;
      if (!sceneDown() && createdSet.contains(r.instanceId)) {
        // Made in this batch and not begun yet: nothing of the render holds it.
        createdIds.remove(r.instanceId);
        createdSet.erase(r.instanceId);
        // An instance can be in both collections, as a parameter record for a newly created
        // plug-in also lists it as modified.
        if (modifiedSet.erase(r.instanceId)) modifiedIds.remove(r.instanceId);
      } else {
        // The compiled scene, the light list and what other plug-ins took from it at their begin
        // let go of it before it goes.
        tearDown(scene, false);
      }
      scene.deletePlugin(p, 0);
      return;
    }
    case kSceneChangeIntroduced: {
      // The plug-in is taken from the scene even while the scene is down; the begin calls below
      // are then left to the reconstruction.
      Plugin* p = scene.takeIntroducedPlugin();
      if (sceneDown() || !p) return;
      noteGeometryAndLights(p);
      if (NyraPluginInterface* part = pluginPart(p)) {
        // An introduced plug-in begins here and not at the commit. It is therefore not put into
        // createdIds, which would begin it a second time.
        part->renderBegin(core);
        part->frameBegin(core);
      }
      // This comes after the begin calls, so that the teardown ends a plug-in that has begun. The
      // flags noted above are cleared by it, as a rebuild covers them.
      if (comesWithTheSequence(p)) tearDown(scene, false);
      return;
    }
    case kSceneChangeCreated: {
      if (r.instanceId == host.settingsInstanceId()) return;
      // What the make answers, never the instance that holds the id already (the scene says whose).
      const NyraScene::HeldPlugin made = scene.createHeldPlugin(PluginID(r.typeId), r.text, r.instanceId);
      Plugin* p = made.plugin;
      if (!p) {
        say("Failed to create plugin %llu (%s)\n", static_cast<unsigned long long>(r.instanceId), r.text);
        return;
      }
      const PluginID type = p->getPluginTypeID();
      // Noted before the test for a scene that is down, because commit writes these settings again
      // after a reconstruction too.
      if (type == kDofSettingsType) changedDofSettings = p;
      if (type == kCameraSettingsType) changedCameraSettings = p;
      if (sceneDown()) return;
      noteGeometryAndLights(p);
      // The id has to be listed before the teardown below, which begins the plug-ins in createdIds
      // before it ends the sequence.
      createdIds.append(r.instanceId);
      createdSet.insert(r.instanceId, true);
      // The camera's settings are written again around the camera.
      const bool cameraSettings = type == kDofSettingsType || type == kCameraSettingsType;
      if (!cameraSettings && comesWithTheSequence(p)) tearDown(scene, false);
      return;
    }
    case kSceneChangeParameter: {
      Plugin* p = scene.findPlugin(r.instanceId);
      // A change of this one parameter on the physical camera is dropped: it neither reaches the
      // scene nor marks the camera as changed.
      if (p && p->getPluginTypeID() == kPhysicalCameraType && std::strcmp(r.text, "use_moblur") == 0) return;
      scene.indirectParamValueChange(r.instanceId, r.text, r.value, r.paramType, r.valueSize);
      if (sceneDown() || !p) return;
      // A node reads its parameters as its geometry is compiled.
      if (answers(p, EXT_GEOM_GEN)) recompileGeometry = 1;
      // The list keeps the order and the set answers lookups; both must hold the same ids. Ten
      // parameter records for one plug-in leave a single entry, so it is restarted once.
      if (!modifiedSet.contains(r.instanceId)) {
        modifiedIds.append(r.instanceId);
        modifiedSet.insert(r.instanceId, true);
      }
      if (answers(p, EXT_LIGHT)) rebuildLights = 1;
      // A view is tested first, so a plug-in that is also sequence-wide is handled by commit's
      // camera step and does not cause a teardown.
      if (answers(p, EXT_RENDER_VIEW)) {
        changedCamera = p;
      } else if (sequenceWide(p)) {
        tearDown(scene, false);
      }
      return;
    }
    case kSceneChangeRecompile:
      recompileGeometry = 1;
      return;
    case kSceneChangeFullRebuild:
      // The teardown goes first because it clears or sets the other flags for a rebuild. With true
      // it also empties the scene through reset, even if an earlier record had already taken it
      // down.
      tearDown(scene, true);
      fullRebuild = 1;
      return;
    case kSceneChangeReconstruct:
      tearDown(scene, false);
      return;
    case kSceneChangeSceneOp:
      // The instance changes from instanceId to value64. The collected ids follow only when the
      // scene accepted the new number, or commit would look up an id that finds nothing.
      if (scene.renumberPlugin(r.value64, r.instanceId)) renumberCollected(r.instanceId, r.value64);
      return;
    case kSceneChangeCommit:
      commitPending = 1;
      return;
    case kSceneChangeLoadText:
      // The render lets go of the scene before the text is loaded into it, and what the text
      // brings in begins with the sequence at the commit.
      tearDown(scene, false);
      // A text that does not load logs why and leaves the scene as it was; it is reconstructed
      // either way.
      scene.loadSceneText(r.text, keptSequenceData ? keptSequenceData->progress : nullptr, 1);
      return;
    default:  // 9 and kinds above 10: nothing
      return;
  }
}

// Replaces an id in both collections, since one instance may be created and modified in the same
// batch. The new id goes to the end of its list; that is harmless to the begin order, which is
// worked out from references and not from list positions.
void RTSceneUpdate::renumberCollected(uint64_t from, uint64_t to) {
  for (auto [list, set] : {std::pair{&createdIds, &createdSet}, std::pair{&modifiedIds, &modifiedSet}}) {
    if (!set->erase(from)) continue;
    list->remove(from);
    list->append(to);
    set->insert(to, true);
  }
}

// Can be called by several records of a batch: the first call ends the render's use of the scene,
// and later ones at most reset it. New plug-ins begin first, because ending the sequence ends them
// too. The smaller flags and the modified ids are dropped, as reconstruction begins everything
// anew.
void RTSceneUpdate::tearDown(NyraScene& scene, bool resetScene) {
  if (!sceneDown()) {
    beginCreated(scene);
    beginSceneRebuild(resetScene);
  } else if (resetScene) {
    scene.reset();
  }
  reconstructScene = 1;
  recompileGeometry = rebuildLights = 0;
  modifiedIds.clear();
  modifiedSet.reset();
}

void RTSceneUpdate::beginCreated(NyraScene& scene) {
  // The visited set belongs to one pass. It keeps a plug-in that was begun as a reference of an
  // earlier one from being begun again when the loop reaches its own id.
  visitedSet.reset();
  // A cancelled render begins no more plug-ins: its end ends every plug-in, begun or not.
  for (int i = 0; i < createdIds.count() && !host.cancelled(); i++)
    if (Plugin* p = scene.findPlugin(createdIds[i])) initNewPlugin(p);
  createdIds.clear();
  createdSet.reset();
}

// Works out which plug-ins commit must end and begin again, and whether geometry or lights follow.
// It spreads from the modified plug-ins to those that refer to them, then sorts the result by
// reference. With a changed texture T, a material M using T and a node N using M, T and M are
// rerun in that order, while N is passed over.
RTSceneUpdate::Rerun RTSceneUpdate::dependentsOfChanges(NyraScene& scene) {
  Rerun rerun;
  if (modifiedIds.count() == 0) return rerun;
  // Who refers to what through plug-in-valued parameters, once for the commit.
  std::unordered_map<PluginBase*, std::vector<Plugin*>> referrers;
  std::unordered_map<PluginBase*, std::vector<PluginBase*>> references;
  scene.forEachReference([&](Plugin* from, PluginBase* to) {
    if (to == from) return;
    referrers[to].push_back(from);
    references[from].push_back(to);
  });
  std::unordered_set<PluginBase*> affected;
  std::vector<Plugin*> reached;
  // What the batch made is begun as it is, after what it refers to.
  auto made = [&](Plugin* p) { return createdSet.contains(p->getInstanceID()); };
  for (int i = 0; i < modifiedIds.count(); i++)
    if (Plugin* p = scene.findPlugin(modifiedIds[i]); p && !made(p) && affected.insert(p).second) reached.push_back(p);
  // The vector grows inside the loop, so it is walked by index; iterators would be invalidated by
  // push_back.
  for (size_t i = 0; i < reached.size(); i++) {
    Plugin* changed = reached[i];
    const bool geometry = answers(changed, EXT_STATIC_GEOM_SOURCE) || answers(changed, EXT_GEOM_GEN);
    for (Plugin* r : referrers[changed]) {
      if (affected.count(r) || made(r)) continue;
      // A node holds its material, volume and lights and asks them as it shades: it takes what
      // its geometry is made of again as the geometry is compiled.
      if (answers(r, EXT_GEOM_GEN) && !answers(r, EXT_LIGHT)) {
        // The geometry is compiled again only if what the node refers to is itself geometry; a
        // changed material leaves it alone.
        rerun.geometry = rerun.geometry || geometry;
        continue;
      }
      if (sequenceWide(r)) {
        // The order is left incomplete here, which does no harm: commit tears the scene down on
        // this flag and does not use the order.
        rerun.sequence = true;
        return rerun;
      }
      affected.insert(r);
      reached.push_back(r);
    }
  }
  // Referenced plug-ins first.
  std::unordered_set<PluginBase*> placed;
  // Depth-first placement: if A and B both changed and A refers to B, place(A) places B first and
  // the order is B, A. A plug-in is marked before its references are followed, so a cycle ends
  // instead of recursing forever.
  std::function<void(Plugin*)> place = [&](Plugin* p) {
    if (!placed.insert(p).second) return;
    // affected was filled from Plugin pointers alone, so casting a member back to Plugin is valid.
    for (PluginBase* to : references[p])
      if (affected.count(to)) place(static_cast<Plugin*>(to));
    rerun.order.push_back(p);
  };
  for (Plugin* p : reached) place(p);
  for (Plugin* p : rerun.order) {
    rerun.geometry = rerun.geometry || answers(p, EXT_STATIC_GEOM_SOURCE) || answers(p, EXT_GEOM_GEN);
    rerun.lights = rerun.lights || answers(p, EXT_LIGHT);
  }
  return rerun;
}

// Brings the render up to date with the collected changes, by reconstruction if the scene is down
// and in place otherwise. Camera, settings and the final GPU update follow on both paths.
void RTSceneUpdate::commit(NyraScene& scene) {
  NyraRenderer* core = host.coreRenderer();
  RTSceneGpu* gpu = host.gpu();
  Rerun rerun;
  if (!sceneDown()) {
    rerun = dependentsOfChanges(scene);
    // After this the scene is down, so the next test takes the reconstruction path.
    if (rerun.sequence) tearDown(scene, false);
  }
  if (sceneDown()) {
    constructScene();
    resizeForOutput();
  } else {
    if (rerun.geometry) recompileGeometry = 1;
    if (rerun.lights) rebuildLights = 1;
    // The compiled geometry is released before the plug-ins it was made from are ended.
    if (recompileGeometry) host.releaseGeometry();
    NyraSequenceData* s = host.sequenceData();
    NyraGlobalLightManager* lights = s ? s->globalLightManager : nullptr;
    // With a GPU scene the lights are also redone after a geometry compile, even if no light
    // changed.
    const bool relight = rebuildLights || (gpu && recompileGeometry);
    if (relight && lights) {
      // The light manager ends before the plug-ins and begins again after the geometry is
      // compiled, so it does not span a time in which its lights are ended.
      lights->frameEnd(core);
      lights->renderEnd(core);
    }
    // The changed plug-ins and their dependents end, the new ones begin, then the changed ones
    // begin again: after what they refer to, before what refers to them.
    for (auto p = rerun.order.rbegin(); p != rerun.order.rend(); ++p) {
      if (NyraPluginInterface* part = pluginPart(*p)) {
        part->frameEnd(core);
        part->renderEnd(core);
      }
    }
    beginCreated(scene);
    for (Plugin* p : rerun.order) {
      if (host.cancelled()) break;  // as beginCreated
      if (NyraPluginInterface* part = pluginPart(p)) {
        part->renderBegin(core);
        part->frameBegin(core);
      }
      if (gpu) gpu->pluginChanged(p);
    }
    if (recompileGeometry) {
      say("Recompiling geometry\n");
      host.compileGeometry();
      if (gpu) gpu->geometryUpdate(s ? s->rayServer : nullptr);
    }
    // Called on each in-place commit, with 0 when the geometry was kept.
    if (gpu) gpu->geometryRecompiled(recompileGeometry ? 1 : 0);
    if (relight) {
      say("Rebuilding direct light manager\n");
      if (lights) {
        lights->renderBegin(core);
        lights->frameBegin(core);
      }
      if (gpu) gpu->lightUpdate(core);
    }
  }
  NyraSequenceData* s = host.sequenceData();
  // After a reconstruction this is the view the scene now holds, set by constructScene, so the
  // camera is set up again on that path as well.
  if (changedCamera) {
    if (auto* view = static_cast<RenderViewExtension*>(changedCamera->newInterface(EXT_RENDER_VIEW))) {
      cameraEnd();
      view->setupSequenceData(s);
      view->setupFrameData(host.frameData());
      cameraBegin();
    }
  }
  if (changedDofSettings) reapplySettingsPlugin(changedDofSettings);
  if (changedCameraSettings) reapplySettingsPlugin(changedCameraSettings);
  if (gpu) gpu->sceneUpdate(core, 0);

  // A commitPending left set would make the next block commit without a commit record, and
  // leftover flags or pointers would repeat work for a change already handled.
  commitPending = recompileGeometry = fullRebuild = rebuildLights = reconstructScene = 0;
  changedCamera = changedDofSettings = changedCameraSettings = nullptr;
  createdIds.clear();
  modifiedIds.clear();
  createdSet.reset();
  modifiedSet.reset();
  if (!host.serverMode() && !host.distributed()) host.restartPass();
  host.onRestart();
}

// Begins one plug-in of the batch after the batch's plug-ins it refers to. If createdIds holds
// node N and then its mesh M, the call for N begins M first, and the later call for M returns at
// the visited test. Plug-ins from outside the batch have begun already and are passed over.
void RTSceneUpdate::initNewPlugin(Plugin* plugin) {
  NyraPluginInterface* q = pluginPart(plugin);
  if (!q) return;
  const uint64_t id = plugin->getInstanceID();
  if (!createdSet.contains(id) || visitedSet.contains(id)) return;
  // Marked before the recursion, so that two new plug-ins referring to each other do not recurse
  // without end.
  visitedSet.insert(id, true);

  if (NyraParameterList* list = q->getParameterList()) {
    NyraParameterListDesc* desc = list->getDesc();
    const int n = desc ? desc->getParamCount() : 0;
    for (int i = 0; i < n; i++) {
      const NyraParamDecl& decl = desc->getParamDecl(i);
      // This range test relies on the order of the enumerators: the types that can hold an object
      // must lie between these two.
      if (decl.type < paramtype_object || decl.type > paramtype_texture_transform) continue;
      NyraPluginParameter* param = list->getParam(decl.name.c_str());
      if (!param) continue;
      const int count = param->getCount(0.0);
      // A referenced parameter object that is no plug-in of the scene is passed over.
      auto visit = [&](int index) {
        PluginBase* object = param->getObject(index, 0.0);
        NyraScene* scene = host.scene();
        if (!object || !scene) return;
        // The scene's instances are Plugins; anything else is not created in a batch.
        for (int k = 0; k < createdIds.count(); k++) {
          Plugin* candidate = scene->findPlugin(createdIds[k]);
          if (candidate && static_cast<PluginBase*>(candidate) == object) {
            initNewPlugin(candidate);
            return;
          }
        }
      };
      // A negative count is taken as a single value and read at index 0; an empty list has a count
      // of 0 and visits nothing.
      if (count < 0) {
        visit(0);
      } else {
        for (int k = 0; k < count; k++) visit(k);
      }
    }
  }

  NyraRenderer* core = host.coreRenderer();
  NyraSequenceData* s = host.sequenceData();
  if (auto* view = static_cast<RenderViewExtension*>(plugin->newInterface(EXT_RENDER_VIEW))) view->setupSequenceData(s);
  // Remembered after the view wrote its data, so the comparison below reacts to what the settings
  // and begin calls replace, not to the view's own setup.
  NyraCamera* camera = s ? s->renderCamera : nullptr;
  NyraCameraSampler* sampler = s ? s->cameraSampler : nullptr;
  auto* settings = static_cast<RenderSettingsInterface*>(plugin->newInterface(EXT_RENDER_SETTINGS));
  // Sequence settings are written before renderBegin and the frame's before frameBegin, so each
  // begin call already sees them.
  if (settings) settings->writeSettings(s);
  q->renderBegin(core);
  if (settings) settings->writeSecondarySettings(host.frameData());
  q->frameBegin(core);

  NyraCamera* nowCamera = s ? s->renderCamera : nullptr;
  NyraCameraSampler* nowSampler = s ? s->cameraSampler : nullptr;
  // A new camera takes precedence over a new sampler. When neither was replaced, the function
  // returns without beginning the camera.
  if (nowCamera != camera) {
    host.setCameraRaySampler(nowCamera, 0);
  } else if (nowSampler != sampler) {
    host.setCameraRaySampler(nowCamera, 2);
  } else {
    return;
  }
  cameraBegin();
}

void RTSceneUpdate::reapplySettingsPlugin(Plugin* plugin) {
  auto* settings = plugin ? static_cast<RenderSettingsInterface*>(plugin->newInterface(EXT_RENDER_SETTINGS)) : nullptr;
  if (!settings) return;
  cameraEnd();
  settings->writeSettings(host.sequenceData());
  settings->writeSecondarySettings(host.frameData());
  cameraBegin();
}

// Gives the output and the engine's image the current frame size after a reconstruction, which may
// have changed it. Without frame data nothing is resized.
void RTSceneUpdate::resizeForOutput() {
  NyraFrameData* frame = host.frameData();
  if (!frame) return;
  // The frame buffer takes the image's size, as the core gives it before an image.
  if (NyraSequenceData* s = host.sequenceData(); s && s->regionDoneCallback)
    s->regionDoneCallback->imageSize(frame->bmpWidth, frame->bmpHeight);
  // The frame's region of the image, as the core's buckets would cover it.
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  NyraPluginRenderer::frameArea(frame, frame->bmpWidth, frame->bmpHeight, x0, y0, x1, y1);
  // The area comes as corners, while the call takes a size and an offset: x0 = 100 and x1 = 740
  // give a width of 640 at 100.
  host.restartImage(x1 - x0, y1 - y0, x0, y0);
}

// Ends the frame, then the sequence, and keeps both records so that constructScene can set them up
// again. A missing record is skipped and the pointer kept earlier is left as it was.
void RTSceneUpdate::beginSceneRebuild(bool resetScene) {
  NyraSequenceData* s = host.sequenceData();
  if (s) s->giEngineKind = 2;
  if (NyraFrameData* f = host.frameData()) {
    keptFrameData = f;
    host.teardownFrame();
  }
  if (s) {
    keptSequenceData = s;
    host.teardownSequence();
  }
  if (resetScene) {
    if (NyraScene* scene = host.scene()) scene->reset();
  }
  sceneBuildStart = RTImageBuffer::tickCount();
  // Stored last with release order: a thread that reads the flag with acquire and sees it set also
  // sees the kept records and the finished teardown.
  tornDown.store(true, std::memory_order_release);
}

// Counterpart of beginSceneRebuild: sets up the sequence and then the frame from the kept records,
// and hands geometry and lights to the GPU scene. The flags can be cleared at once, as this covers
// what they ask for.
void RTSceneUpdate::constructScene() {
  reconstructScene = recompileGeometry = rebuildLights = fullRebuild = 0;
  // Covers the time from the end of the teardown to this point, thus the edits in between but not
  // the setup below. The unsigned difference stays right if the tick counter wraps once; 1500
  // ticks are logged as 1.5 seconds.
  const uint32_t elapsed = RTImageBuffer::tickCount() - sceneBuildStart;
  if (keptSequenceData && keptSequenceData->progress) {
    keptSequenceData->progress->logInfo("Scene constructed in %.1f seconds", elapsed * 0.001);
  }
  if (NyraScene* scene = host.scene()) changedCamera = scene->getRenderView();
  // What the plug-ins wrote into the records is written again by those the scene now holds.
  host.renewRecords(keptSequenceData, keptFrameData);
  host.setupSequence(keptSequenceData);
  host.setupFrame(keptFrameData);
  if (RTSceneGpu* gpu = host.gpu()) {
    NyraSequenceData* s = host.sequenceData();
    gpu->geometryUpdate(s ? s->rayServer : nullptr);
    gpu->lightUpdate(host.coreRenderer());
  }
  host.enableRendererData();
  // Cleared last, so that the scene counts as down until the sequence, the frame and the GPU data
  // are in place.
  tornDown.store(false, std::memory_order_release);
}

}  // namespace NUtils
