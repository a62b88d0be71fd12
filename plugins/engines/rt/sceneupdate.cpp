#include "plugins/engines/rt/sceneupdate.h"

#include <algorithm>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/camera.h"
#include "core/geom_gen.h"
#include "core/render_settings.h"
#include "core/scene_changes.h"
#include "core/shading/interfaces.h"
#include "plugins/engines/rt/imagebuffer.h"
#include "sdk/interfaces/nyra_plugin.h"
#include "sdk/interfaces/parameters.h"
#include "sdk/utils/progress.h"

namespace NUtils {

namespace {

void say(const char* format, ...) __attribute__((format(printf, 1, 2)));
void say(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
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
  say("New data index is %i         \r", int(reader.dataIndex()));

  const bool wasOn = scene->getSwitch();
  scene->setSwitch(false);
  Plugin* outputPlugin = nullptr;
  SceneChangeRecord record;
  SceneChangeReader::Step step;
  while ((step = reader.next(record)) == SceneChangeReader::Step::record) {
    if (!host.serverMode() && record.local) {
      say("SKIPPING CHANGE BECAUSE IT IS LOCAL\n");
      continue;
    }
    applyRecord(*scene, record, outputPlugin);
  }
  if (step == SceneChangeReader::Step::bad) {
    say("Scene-change record %i of %i is bad (%s); the rest of the block is dropped\n", reader.recordNumber() + 1,
        int(reader.count()), reader.error().c_str());
  }
  // The switch stays off through the commit, whose deletions go through the scene too.
  const bool committed = commitPending != 0;
  if (committed) commit(*scene, outputPlugin);
  scene->setSwitch(wasOn);
  return committed ? 1 : 0;
}

void RTSceneUpdate::applyRecord(NyraScene& scene, const SceneChangeRecord& r, Plugin*& outputPlugin) {
  NyraRenderer* core = host.coreRenderer();
  switch (r.kind) {
    case kSceneChangeDeleted: {
      Plugin* p = scene.findPlugin(r.instanceId);
      if (!p) return;
      if (!fullRebuild) {
        noteGeometryAndLights(p);
        deletedIds.append(r.instanceId);
        deletedSet.insert(r.instanceId, true);
        if (modifiedSet.contains(r.instanceId)) {
          modifiedIds.remove(r.instanceId);
          modifiedSet.erase(r.instanceId);
        }
      }
      if (changedCamera == p) changedCamera = nullptr;
      if (changedDofSettings == p) changedDofSettings = nullptr;
      if (changedCameraSettings == p) changedCameraSettings = nullptr;
      return;
    }
    case kSceneChangeIntroduced: {
      Plugin* p = scene.takeIntroducedPlugin();
      if (fullRebuild || !p) return;
      noteGeometryAndLights(p);
      if (NyraPluginInterface* part = pluginPart(p)) {
        part->renderBegin(core);
        part->frameBegin(core);
      }
      return;
    }
    case kSceneChangeCreated: {
      if (r.instanceId == host.settingsInstanceId()) return;
      scene.createPlugin(PluginID(r.typeId), r.text, r.instanceId);
      Plugin* p = scene.findPlugin(r.instanceId);
      if (!p) {
        say("Failed to create plugin %i (%s)", int(uint32_t(r.instanceId)), r.text);
        return;
      }
      if (!fullRebuild) {
        noteGeometryAndLights(p);
        createdIds.append(r.instanceId);
        createdSet.insert(r.instanceId, true);
      }
      const PluginID type = p->getPluginTypeID();
      if (type == kDofSettingsType) changedDofSettings = p;
      if (type == kCameraSettingsType) changedCameraSettings = p;
      if (type == kOutputSettingsType) outputPlugin = p;
      return;
    }
    case kSceneChangeParameter: {
      Plugin* p = scene.findPlugin(r.instanceId);
      const bool node = answers(p, EXT_GEOM_GEN);
      if (p && p->getPluginTypeID() == kPhysicalCameraType && std::strcmp(r.text, "use_moblur") == 0) return;
      if (node) {
        const NodeState before(p);
        scene.indirectParamValueChange(r.instanceId, r.text, r.value, r.paramType, r.valueSize);
        if (NodeState(p).differsFrom(before)) recompileGeometry = 1;
      } else {
        scene.indirectParamValueChange(r.instanceId, r.text, r.value, r.paramType, r.valueSize);
      }
      if (!fullRebuild && p) {
        if (!modifiedSet.contains(r.instanceId)) {
          modifiedIds.append(r.instanceId);
          modifiedSet.insert(r.instanceId, true);
        }
        if (answers(p, EXT_LIGHT)) rebuildLights = 1;
      }
      if (answers(p, EXT_RENDER_VIEW)) changedCamera = p;
      return;
    }
    case kSceneChangeRecompile:
      recompileGeometry = 1;
      return;
    case kSceneChangeFullRebuild:
      fullRebuild = 1;
      beginSceneRebuild(true);
      reconstructScene = 1;
      return;
    case kSceneChangeReconstruct:
      reconstructScene = 1;
      return;
    case kSceneChangeSceneOp:
      scene.renumberPlugin(r.value64, r.instanceId);
      return;
    case kSceneChangeCommit:
      commitPending = 1;
      return;
    case kSceneChangeLoadText:
      beginSceneRebuild(false);
      // A text that does not load logs why and leaves the scene as it was; it is reconstructed
      // either way.
      scene.loadSceneText(r.text, keptSequenceData ? keptSequenceData->progress : nullptr, 1);
      reconstructScene = 1;
      return;
    default:  // 9 and kinds above 10: nothing
      return;
  }
}

void RTSceneUpdate::commit(NyraScene& scene, Plugin* outputPlugin) {
  NyraRenderer* core = host.coreRenderer();
  RTSceneGpu* gpu = host.gpu();
  if (reconstructScene) constructScene();
  if (recompileGeometry) host.releaseGeometry();
  NyraSequenceData* s = host.sequenceData();
  NyraGlobalLightManager* lights = s ? s->globalLightManager : nullptr;
  const bool relight = rebuildLights || (gpu && recompileGeometry);
  if (relight && lights) {
    lights->frameEnd(core);
    lights->renderEnd(core);
  }
  for (int i = 0; i < deletedIds.count(); i++) {
    Plugin* p = scene.findPlugin(deletedIds[i]);
    if (!p) continue;
    if (gpu) gpu->pluginRemoved(p);
    if (!createdSet.contains(deletedIds[i])) {
      if (NyraPluginInterface* part = pluginPart(p)) {
        part->frameEnd(core);
        part->renderEnd(core);
      }
    }
    scene.deletePlugin(p, 0);
  }
  visitedSet.reset();
  for (int i = 0; i < createdIds.count(); i++) {
    Plugin* p = scene.findPlugin(createdIds[i]);
    if (p && !deletedSet.contains(createdIds[i])) initNewPlugin(p);
  }
  for (int i = 0; i < modifiedIds.count(); i++) {
    Plugin* p = scene.findPlugin(modifiedIds[i]);
    if (!p) continue;
    if (!createdSet.contains(modifiedIds[i])) {
      if (NyraPluginInterface* part = pluginPart(p)) {
        part->frameEnd(core);
        part->frameBegin(core);
      }
    }
    if (gpu) gpu->pluginChanged(p);
  }
  if (recompileGeometry) {
    say("Recompiling geometry\n");
    host.compileGeometry();
    if (gpu) gpu->geometryUpdate(s ? s->rayServer : nullptr);
  }
  if (gpu) gpu->geometryRecompiled(recompileGeometry ? 1 : 0);
  if (relight) {
    say("Rebuilding direct light manager\n");
    if (lights) {
      lights->renderBegin(core);
      lights->frameBegin(core);
    }
    if (gpu) gpu->lightUpdate(core);
  }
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
  if (outputPlugin) resizeForOutput(outputPlugin);
  if (gpu) gpu->sceneUpdate(core, 0);

  commitPending = recompileGeometry = fullRebuild = rebuildLights = reconstructScene = 0;
  changedCamera = changedDofSettings = changedCameraSettings = nullptr;
  createdIds.clear();
  modifiedIds.clear();
  deletedIds.clear();
  createdSet.reset();
  modifiedSet.reset();
  deletedSet.reset();
  if (!host.serverMode() && !host.distributed()) host.restartPass();
  host.onRestart();
}

void RTSceneUpdate::initNewPlugin(Plugin* plugin) {
  NyraPluginInterface* q = pluginPart(plugin);
  if (!q) return;
  const uint64_t id = plugin->getInstanceID();
  if (!createdSet.contains(id) || visitedSet.contains(id)) return;
  visitedSet.insert(id, true);

  if (NyraParameterList* list = q->getParameterList()) {
    NyraParameterListDesc* desc = list->getDesc();
    const int n = desc ? desc->getParamCount() : 0;
    for (int i = 0; i < n; i++) {
      const NyraParamDecl& decl = desc->getParamDecl(i);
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
  NyraCamera* camera = s ? s->renderCamera : nullptr;
  NyraCameraSampler* sampler = s ? s->cameraSampler : nullptr;
  auto* settings = static_cast<RenderSettingsInterface*>(plugin->newInterface(EXT_RENDER_SETTINGS));
  if (settings) settings->writeSettings(s);
  q->renderBegin(core);
  if (settings) settings->writeSecondarySettings(host.frameData());
  q->frameBegin(core);

  NyraCamera* nowCamera = s ? s->renderCamera : nullptr;
  NyraCameraSampler* nowSampler = s ? s->cameraSampler : nullptr;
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

void RTSceneUpdate::resizeForOutput(Plugin* plugin) {
  if (!plugin || !plugin->newInterface(EXT_RENDER_SETTINGS)) return;
  NyraFrameData* frame = host.frameData();
  if (!frame) return;
  // An empty region is the whole image.
  const int right = frame->rWidth > 0 ? frame->rLeft + frame->rWidth : frame->bmpWidth;
  const int bottom = frame->rHeight > 0 ? frame->rTop + frame->rHeight : frame->bmpHeight;
  host.restartImage(std::min(frame->bmpWidth, right), std::min(frame->bmpHeight, bottom), frame->rLeft, frame->rTop);
}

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
  tornDown.store(true, std::memory_order_release);
}

void RTSceneUpdate::constructScene() {
  reconstructScene = recompileGeometry = rebuildLights = fullRebuild = 0;
  const uint32_t elapsed = RTImageBuffer::tickCount() - sceneBuildStart;
  if (keptSequenceData && keptSequenceData->progress) {
    keptSequenceData->progress->logInfo("Scene constructed in %.1f seconds", elapsed * 0.001);
  }
  if (NyraScene* scene = host.scene()) changedCamera = scene->getRenderView();
  host.setupSequence(keptSequenceData);
  host.setupFrame(keptFrameData);
  if (RTSceneGpu* gpu = host.gpu()) {
    NyraSequenceData* s = host.sequenceData();
    gpu->geometryUpdate(s ? s->rayServer : nullptr);
    gpu->lightUpdate(host.coreRenderer());
  }
  host.enableRendererData();
  tornDown.store(false, std::memory_order_release);
}

}  // namespace NUtils
