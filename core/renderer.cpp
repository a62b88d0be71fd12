#include "core/renderer.h"

#include <climits>
#include <cstdlib>

#include "core/engine_frame.h"

#include "core/regions.h"
#include "core/distributed_internal.h"
#include "core/geom_gen.h"

#include "core/camera.h"
#include "core/color_mapping.h"
#include "core/mapped_surface.h"
#include "core/pixel_samples.h"
#include "core/plugin_references.h"
#include "core/render_channels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <mutex>
#include <type_traits>
#include <unordered_set>

#include "core/frame_buffer.h"
#include "core/render_settings.h"
#include "core/shading/bitmap_buffer.h"
#include "core/shading/channels.h"
#include "core/shading/core_rayserver.h"
#include "core/shading/dmc_values.h"
#include "core/shading/gi.h"
#include "core/shading/irradiance_map.h"
#include "core/shading/photon_map.h"
#include "core/shading/renderer_shading.h"
#include "core/shading/services.h"
#include "core/shading/volume_multi.h"
#include "sdk/interfaces/nyra_plugin.h"
#include "sdk/plugman/plugin_manager.h"
#include "sdk/region/output_region.h"
#include "sdk/region/region_data.h"
#include "sdk/region/region_done.h"
#include "sdk/utils/input_file.h"
#include "sdk/utils/memory.h"
#include "sdk/utils/progress.h"
#include "sdk/utils/thread_manager.h"

namespace NUtils {

// Start-up.

namespace {
std::mutex g_coreLock;
bool g_started = false;
GUIHandler* g_guiHandler = nullptr;
}  // namespace

int nyraInit(int, GUIHandler* guiHandler) {
  std::lock_guard<std::mutex> lock(g_coreLock);
  if (!g_started) {
    g_started = true;
    g_guiHandler = guiHandler;
    setCoreGUIHandler(guiHandler);
  }
  return 1;
}

void nyraDone() {
  std::lock_guard<std::mutex> lock(g_coreLock);
  g_started = false;
  g_guiHandler = nullptr;
  setCoreGUIHandler(nullptr);
}

GUIHandler* nyraGetGUIHandler() {
  std::lock_guard<std::mutex> lock(g_coreLock);
  return g_guiHandler;
}

// Renderer interface and scene.

NyraRenderer::~NyraRenderer() = default;
ImageFunction::~ImageFunction() = default;


// The plug-in renderer.

NyraPluginRenderer::NyraPluginRenderer() = default;

NyraPluginRenderer::~NyraPluginRenderer() {
  frameShare.reset();
  detachShading(this);
  forgetKeptIrradianceMap(this);
  deleteWinThreadManager(static_cast<WinThreadManager*>(ownThreads));
}

void NyraPluginRenderer::init(PluginManager* manager) {
  pluginManager = manager;
  // The core's own plug-in types, so that scenes create them by type name.
  if (manager) {
    manager->addSystemPluginDesc(getVolumeMultiDesc(), nullptr);
    manager->addSystemPluginDesc(getBitmapBufferDesc(), nullptr);
  }
}

PluginInterface* NyraPluginRenderer::newInterface(InterfaceID id) {
  if (id == EXT_PLUGIN_RENDERER) return static_cast<NyraPluginRendererInterface*>(this);
  if (id == EXT_COMMAND_QUEUE) return &queueAccess;
  return NyraRenderer::newInterface(id);
}

NyraContext* NyraPluginRenderer::getContextAt(int i) {
  if (i < 0 || static_cast<size_t>(i) >= contexts.size()) return nullptr;
  return &contexts[i];
}

void NyraPluginRenderer::clearEnvironmentResult(NyraContext& rc) { rc.envResult.makeTransparent(); }

void NyraPluginRenderer::shadeEnvironment(NyraContext& rc) {
  rc.envResult.transparency = Color(1.0f, 1.0f, 1.0f);
  rc.envResult.alphaTransparency = Color(1.0f, 1.0f, 1.0f);
  rc.envResult.alpha = Color(0.0f, 0.0f, 0.0f);
  NyraSequenceData* sequence = getSequenceData();
  if (PluginInterface* g = sequence ? sequence->newInterface(EXT_SDATA_ENVIRONMENTGEOMETRY) : nullptr) {
    static_cast<SequenceDataEnvironmentGeometry*>(g)->traceEnvironment(rc);
    return;
  }
  PluginInterface* found = sequence ? sequence->newInterface(EXT_SDATA_BGMAP) : nullptr;
  rc.envResult.color = found ? static_cast<SequenceDataBgMap*>(found)->computeEnvironment(rc) : Color(0.0f, 0.0f, 0.0f);
}

namespace {

// The hit's shade data as the default shade data, or null.
DefaultNyraShadeData* hitDefaultShadeData(const NyraContext& rc) {
  PluginBase* shadeData = rc.hitShadeData();
  return shadeData ? static_cast<DefaultNyraShadeData*>(shadeData->newInterface(EXT_DEFAULT_SHADE_DATA)) : nullptr;
}

// Whether a hit gives G-buffer data: not where its shade data's flag is 0 (its node or geometry
// turned primary visibility off).
bool givesGBuffer(const NyraContext& rc) {
  DefaultNyraShadeData* data = hitDefaultShadeData(rc);
  return !data || data->getGBufferFlag(&rc);
}

// The object id of a hit that gives G-buffer data, for the node-id channels: its shade data's,
// else the render id.
int hitNodeId(const NyraContext& rc) {
  if (DefaultNyraShadeData* data = hitDefaultShadeData(rc)) return data->getObjectID(&rc);
  return rc.isData.objectId;
}

// op with the fragment as the NRFragment it is (known: its operations take direct, inline calls),
// else as a Fragment.
template <class Op>
inline void onFragment(Fragment* f, NRFragment* known, Op&& op) {
  if (known)
    op(known);
  else
    op(f);
}

// to->add(sample, Color(w, w, w), 0), inline between two NRFragments.
template <class F>
inline void addSample(F* to, Fragment* sample, NRFragment* sampleKnown, const Color& weight) {
  if constexpr (std::is_same_v<F, NRFragment>) {
    if (sampleKnown) {
      to->addUniform(sampleKnown, weight);
      return;
    }
  }
  to->add(sample, weight, 0);
}

}  // namespace

// A camera ray's hit writes its depth (-distance), normal and render id into the sample's
// fragment, and the channels the core fills: the depth sample (z, 1) of the z-depth channels
// (117), the object id of the node-id channels (116), the hit's screen motion over the frame's
// motion interval into the velocity channels (113); a miss writes the environment colour into
// the background channels (124). A hit that gives no G-buffer data writes nothing, nor one that
// let the ray by to what lies behind it, which wrote them.
void NyraPluginRenderer::setDefaultRenderChannels(NyraContext& rc) {
  Fragment* f = rc.fragment;
  if (!f || rc.rayLevel != 0) return;
  if (rc.channelFlags & channelFlagGBufferBehind) {
    rc.channelFlags &= ~channelFlagGBufferBehind;
    return;
  }
  if (rc.hasHit && !givesGBuffer(rc)) return;
  onFragment(f, exactNRFragment(f), [&](auto* g) {
    const bool hit = rc.hasHit;
    const float z = hit ? -static_cast<float>(rc.hitDistance) : -1e18f;
    if (hit) {
      g->setTriple(kAliasDepth, &z);
      g->setTriple(kAliasNormal, &rc.normal);
      int renderId = rc.isData.objectId;
      g->setTriple(kAliasObjectId, &renderId);
    }
    for (const DefaultChannel& ch : defaultChannels) {
      if (ch.alias == kChannelZDepth && hit) {
        const float sample[2] = {z, 1.0f};
        g->setChannel(ch.index, sample);
      } else if (ch.alias == kChannelNodeId && hit) {
        // Asked of the shade data only by an image that has the channel.
        const int nodeId = hitNodeId(rc);
        g->setChannel(ch.index, &nodeId);
      } else if (ch.alias == kChannelVelocity && hit) {
        const Vector velocity = hitScreenVelocity(rc, getSequenceData(), getFrameData());
        g->setChannel(ch.index, &velocity);
      } else if (ch.alias == kChannelBackground && !hit && !(rc.channels && rc.channels->has(kChannelBackground))) {
        g->setChannel(ch.index, &rc.result.color);
      }
    }
  });
}

namespace {

// Whether a camera ray met a surface: not where the surfaces it met let it by to nothing.
int cameraHit(NyraContext& rc) {
  const bool missed = (rc.channelFlags & channelFlagMissBehind) != 0;
  rc.channelFlags &= ~channelFlagMissBehind;
  return rc.hasHit && !missed ? 1 : 0;
}

// A new stamp for a hit or a miss: positive, never 0, wrapping before the int range ends.
int takeStamp(std::atomic<int>& counter) {
  int s = counter.fetch_add(1, std::memory_order_relaxed) & 0x7FFFFFFF;
  return s == 0x7FFFFFFF ? 1 : s + 1;
}

}  // namespace

bool NyraPluginRenderer::findIntersection(NyraContext&) { return false; }

void NyraPluginRenderer::shadeRayResult(NyraContext& rc) {
  NyraSequenceData* sequence = getSequenceData();
  if (sequence && sequence->intersectionShader) sequence->intersectionShader->shade(rc);
}

int NyraPluginRenderer::traceRay(NyraContext& rc) {
  // With a ray server the shading context traces and shades: materials, BSDFs, lights and the
  // rays they spawn.
  if (rc.services && rc.services->rayServer) {
    rc.dir = normalize0(rc.dir);
    rc.tmin = 0.0;
    rc.tmax = rc.services->maxRayDistance;
    rc.traceCurrentRay();
    setDefaultRenderChannels(rc);
    return cameraHit(rc);
  }
  if (findIntersection(rc)) {
    rc.hasHit = true;
    rc.hitStamp = takeStamp(stampCounter);
    rc.refPoint = rc.point;
    shadeRayResult(rc);
    setDefaultRenderChannels(rc);
    return 1;
  }
  rc.hasHit = false;
  rc.hitStamp = takeStamp(stampCounter);
  rc.hitDistance = 1e18;
  rc.hitObject = nullptr;
  clearEnvironmentResult(rc);
  shadeEnvironment(rc);
  rc.result = rc.envResult;
  setDefaultRenderChannels(rc);
  return 0;
}

double NyraPluginRenderer::getTimeInFrames(double time) {
  NyraSequenceData* sequence = getSequenceData();
  SequenceDataOutputOptions* options = getOutputOptions(sequence);
  const double fps = options ? options->fps : 30.0;
  return (time - (sequence ? sequence->startTime : 0.0)) * fps;
}

void NyraPluginRenderer::forEachPlugin(void (*call)(NyraPluginInterface*, NyraRenderer*)) {
  if (!pluginManager) return;
  struct Walk : EnumPluginCallback {
    void (*call)(NyraPluginInterface*, NyraRenderer*);
    NyraRenderer* renderer;
    int enumPlugin(Plugin* plugin) override {
      if (auto* part = static_cast<NyraPluginInterface*>(plugin->newInterface(EXT_NYRA_PLUGIN))) call(part, renderer);
      return 1;
    }
  } walk;
  walk.call = call;
  walk.renderer = this;
  pluginManager->enumPlugins(&walk);
}

bool NyraPluginRenderer::setupAborted() {
  NyraSequenceData* s = getSequenceData();
  return s && s->progress && s->progress->GetAbort();
}

void NyraPluginRenderer::forEachPluginReferencesFirst(void (*call)(NyraPluginInterface*, NyraRenderer*)) {
  if (!pluginManager || setupAborted()) return;
  // The instances a reference may name, then the walk: each instance after those its parameters
  // name (a cycle is cut where the walk meets an instance it is already inside of). Instances a
  // call makes are walked on in the manager's order, as the plain walk does.
  struct Instances : EnumPluginCallback {
    std::unordered_set<PluginBase*> all;
    int enumPlugin(Plugin* plugin) override {
      all.insert(plugin);
      return 1;
    }
  } instances;
  pluginManager->enumPlugins(&instances);
  struct Walk : EnumPluginCallback {
    void (*call)(NyraPluginInterface*, NyraRenderer*);
    NyraPluginRenderer* renderer;
    const std::unordered_set<PluginBase*>* instances;
    std::unordered_set<Plugin*> reached;
    bool stopped = false;
    void visit(Plugin* plugin) {
      if (stopped || (stopped = renderer->setupAborted())) return;
      if (!reached.insert(plugin).second) return;
      forEachReferenceParam(plugin, [this, plugin](NyraPluginInterface*, NyraPluginParameter* param) {
        forEachObject(param, [this, plugin](PluginBase* object) {
          if (object && object != plugin && instances->count(object)) visit(static_cast<Plugin*>(object));
        });
      });
      if (auto* part = static_cast<NyraPluginInterface*>(plugin->newInterface(EXT_NYRA_PLUGIN))) call(part, renderer);
    }
    int enumPlugin(Plugin* plugin) override {
      visit(plugin);
      return stopped ? 0 : 1;
    }
  } walk;
  walk.call = call;
  walk.renderer = this;
  walk.instances = &instances.all;
  pluginManager->enumPlugins(&walk);
}

void NyraPluginRenderer::forEachInterface(InterfaceID id, void (*call)(PluginInterface*, NyraRenderer*), bool setup) {
  if (!pluginManager) return;
  struct Walk : EnumPluginCallback {
    InterfaceID id;
    void (*call)(PluginInterface*, NyraRenderer*);
    NyraPluginRenderer* renderer;
    bool setup;
    int enumPlugin(Plugin* plugin) override {
      if (setup && renderer->setupAborted()) return 0;
      if (PluginInterface* part = plugin->newInterface(id)) call(part, renderer);
      return 1;
    }
  } walk;
  walk.id = id;
  walk.call = call;
  walk.renderer = this;
  walk.setup = setup;
  pluginManager->enumPlugins(&walk);
}

std::vector<std::vector<PluginInterface*>> NyraPluginRenderer::interfacesOf(std::initializer_list<InterfaceID> ids) {
  std::vector<std::vector<PluginInterface*>> found(ids.size());
  if (!pluginManager || setupAborted()) return found;
  // A set-up cancelled meanwhile gathers nothing.
  struct Walk : EnumPluginCallback {
    std::initializer_list<InterfaceID> ids;
    std::vector<std::vector<PluginInterface*>>* found;
    NyraPluginRenderer* renderer;
    int enumPlugin(Plugin* plugin) override {
      if (renderer->setupAborted()) return 0;
      auto parts = found->begin();
      for (InterfaceID id : ids) {
        if (PluginInterface* part = plugin->newInterface(id)) parts->push_back(part);
        ++parts;
      }
      return 1;
    }
  } walk;
  walk.ids = ids;
  walk.found = &found;
  walk.renderer = this;
  pluginManager->enumPlugins(&walk);
  if (setupAborted()) found.assign(ids.size(), {});
  return found;
}

int NyraPluginRenderer::registerIrradianceMap(IrradianceMapOwner* owner) {
  ShadingServices* shading = getShadingServices(this);
  if (!owner || !shading || !getSequenceData()) return -1;
  if (!shading->irradianceMaps) shading->irradianceMaps = new IrradianceMapRegistry();
  return shading->irradianceMaps->registerOwner(owner);
}

IrradianceMap* NyraPluginRenderer::getIrradianceMap(const NyraContext& rc, int index) {
  return NUtils::getIrradianceMap(rc, index);
}

void NyraPluginRenderer::renderBegin() {
  // Files the hooks read stop being read once the render is aborted.
  ReadAbortScope abortReads(getSequenceData() ? getSequenceData()->progress : nullptr);
  // The parts the set-up calls before every instance's renderBegin, gathered in one walk. The
  // scene modifiers first: what they add to the scene hears every hook of the render. They are
  // collected before any is called, since they add plug-ins, and the parts are gathered again
  // after them.
  enum { kModifiers, kViews, kSettings, kChannels };
  const std::initializer_list<InterfaceID> setup = {EXT_SCENE_MODIFIER, EXT_RENDER_VIEW, EXT_RENDER_SETTINGS,
                                                    EXT_RENDER_CHANNEL};
  std::vector<std::vector<PluginInterface*>> parts = interfacesOf(setup);
  sceneModifiers = parts[kModifiers];
  for (PluginInterface* p : sceneModifiers) static_cast<NyraSceneModifierInterface*>(p)->modifyScene(this);
  if (!sceneModifiers.empty()) parts = interfacesOf(setup);
  for (PluginInterface* p : parts[kViews]) static_cast<RenderViewExtension*>(p)->setupSequenceData(getSequenceData());
  for (PluginInterface* p : parts[kSettings]) static_cast<RenderSettingsInterface*>(p)->writeSettings(getSequenceData());
  for (PluginInterface* p : parts[kChannels])
    static_cast<RenderChannelInterface*>(p)->registerChannel(getSequenceData());
  forEachPluginReferencesFirst([](NyraPluginInterface* p, NyraRenderer* r) { p->renderBegin(r); });
  if (NyraSequenceData* s = getSequenceData()) {
    if (s->renderCamera) s->renderCamera->renderBegin(this);
    if (s->cameraSampler) s->cameraSampler->renderBegin(this);
    if (s->globalLightManager) s->globalLightManager->renderBegin(this);
  }
}

void NyraPluginRenderer::renderEnd() {
  NyraSequenceData* s = getSequenceData();
  if (s) {
    if (s->cameraSampler) s->cameraSampler->renderEnd(this);
    if (s->renderCamera) s->renderCamera->renderEnd(this);
  }
  forEachPlugin([](NyraPluginInterface* p, NyraRenderer* r) { p->renderEnd(r); });
  if (s && s->globalLightManager) s->globalLightManager->renderEnd(this);
  std::vector<PluginInterface*> modifiers;
  modifiers.swap(sceneModifiers);
  for (PluginInterface* p : modifiers) static_cast<NyraSceneModifierInterface*>(p)->restoreScene(this);
  // The channels belong to this render: none outlives it in the sequence's table.
  if (s)
    if (auto* channels = static_cast<SequenceDataOutputChannels*>(s->newInterface(EXT_SDATA_OUTPUT_CHANNELS)))
      channels->count = 0;
}

void NyraPluginRenderer::frameBegin() {
  ReadAbortScope abortReads(getSequenceData() ? getSequenceData()->progress : nullptr);
  if (NyraFrameData* frame = getCurrentFrameData()) {
    const std::vector<std::vector<PluginInterface*>> parts = interfacesOf({EXT_RENDER_VIEW, EXT_RENDER_SETTINGS});
    for (PluginInterface* p : parts[0]) static_cast<RenderViewExtension*>(p)->setupFrameData(frame);
    for (PluginInterface* p : parts[1]) static_cast<RenderSettingsInterface*>(p)->writeSecondarySettings(frame);
    // The lens values a render view's scene set (focal distance, aperture, rotation; an
    // orthographic view's width) hold over the depth-of-field settings': the views set the frame up
    // once more, the field of view kept as the settings left it.
    if (!parts[0].empty() && !parts[1].empty()) {
      const float fov = frame->fov;
      for (PluginInterface* p : parts[0]) static_cast<RenderViewExtension*>(p)->setupFrameData(frame);
      frame->fov = fov;
    }
  }
  if (!setupAborted()) framePluginsBegun = true;
  forEachPluginReferencesFirst([](NyraPluginInterface* p, NyraRenderer* r) { p->frameBegin(r); });
  // The lights' sample runs follow their subdivs at the frame's time.
  if (ShadingServices* shading = getPublishedServices(); shading && shading->lightManager)
    shading->lightManager->frameBegin(getFrameData().t, shading->dmcSampler ? *shading->dmcSampler : SampleRuns(),
                                      getSequenceData() ? getSequenceData()->progress : nullptr);
  if (NyraSequenceData* s = getSequenceData()) {
    if (s->renderCamera) s->renderCamera->frameBegin(this);
    if (s->cameraSampler) s->cameraSampler->frameBegin(this);
    compileGeometry();
    // The light manager's frame begins with the frame's geometry in place, so it may trace rays;
    // an engine's frame begins in renderImage, once the image is ready for it.
    if (s->globalLightManager && s->giEngineKind != 2) s->globalLightManager->frameBegin(this);
  }
}

void NyraPluginRenderer::frameEnd() {
  NyraSequenceData* s = getSequenceData();
  // The geometry is handed over again next frame. The server lets go of it (collapsing expanded
  // primitives) before the plug-ins hear of the frame's end and free their geometry.
  if (s && s->rayServer && s->progress)
    s->progress->logInfo("Rays traced in the frame: %llu",
                         static_cast<unsigned long long>(s->rayServer->getRaysTracedCount() + slaveRays));
  clearGeometry();
  if (s) {
    if (s->cameraSampler) s->cameraSampler->frameEnd(this);
    if (s->renderCamera) s->renderCamera->frameEnd(this);
  }
  if (framePluginsBegun) forEachPlugin([](NyraPluginInterface* p, NyraRenderer* r) { p->frameEnd(r); });
  framePluginsBegun = false;
  if (s && s->globalLightManager) s->globalLightManager->frameEnd(this);
}

int NyraPluginRenderer::compileGeometry() {
  NyraSequenceData* s = getSequenceData();
  if (!s || !s->rayServer) return 0;
  if (!setupAborted()) framePluginsBegun = true;
  // The generators hand the frame's geometry to the ray server, which is then built for the
  // render threads.
  forEachInterface(
      EXT_GEOM_GEN, [](PluginInterface* p, NyraRenderer* r) { static_cast<GeomGenInterface*>(p)->compileGeometry(r); },
      true);
  s->rayServer->buildAccelerators(s->renderThreadCount(), nullptr, s->progress, threads());
  return 1;
}

void NyraPluginRenderer::clearGeometry() {
  NyraSequenceData* s = getSequenceData();
  if (!s || !s->rayServer) return;
  // The server lets go of the geometry (collapsing expanded primitives) before the generators
  // free theirs.
  s->rayServer->releaseAccelerators();
  s->rayServer->clearAll();
  if (!framePluginsBegun) return;
  forEachInterface(EXT_GEOM_GEN, [](PluginInterface* p, NyraRenderer* r) {
    static_cast<GeomGenInterface*>(p)->clearGeometry(r);
  });
}

namespace {
void logImageSamplerClamps(const NyraSequenceData& sequence);
}  // namespace

int NyraPluginRenderer::beginSequence(NyraSequenceData* sequence) {
  if (!sequence) return 0;
  // What the last sequence's end left to delete goes now; a render cancelled meanwhile leaves it
  // to its own end.
  if (pluginManager && !(sequence->progress && sequence->progress->GetAbort())) pluginManager->deleteLeft();
  begunSequence = sequence;
  sequenceAsBegun = *sequence;
  // A record used again: its plug-ins' numbers are checked anew.
  sequence->numbersRefused = 0;
  sequence->textureValueLogged = 0;
  setCurrentSequenceData(sequence);
  abortLogged = false;
  const int n = sequence->renderThreadCount();
  contexts.assign(static_cast<size_t>(n), NyraContext());
  ShadingServices* shading = attachShading(this, sequence, pluginManager);
  // Every render traces through a ray server: the core's own unless the sequence brings one.
  if (!sequence->rayServer) {
    if (!coreRayServer) coreRayServer = std::make_unique<CoreRayServer>();
    sequence->rayServer = coreRayServer.get();
  }
  if (shading) useRayServer(*shading, sequence->rayServer);
  for (int i = 0; i < n; i++) {
    contexts[i].core = this;
    contexts[i].threadIndex = i;
    contexts[i].services = shading;
  }
  if (sequence->progress) sequence->progress->logInfo("Starting the render sequence (%i thread(s))", n);
  // The NewGI engine's mode comes from the environment, for the settings plug-ins to read.
  if (const char* text = std::getenv("NYRA_NEWGI_MODE")) {
    char* end = nullptr;
    const long mode = std::strtol(text, &end, 10);
    if (end != text && *end == '\0' && mode >= INT_MIN && mode <= INT_MAX) {
      newgiMode = std::make_unique<NewGIModeRecord>();
      newgiMode->mode = int(mode);
      if (!sequence->addInterface(newgiMode.get(), 0)) newgiMode.reset();
    } else if (sequence->progress) {
      sequence->progress->logWarning("NYRA_NEWGI_MODE is no integer: \"%s\"; no NewGI mode is set", text);
    }
  }
  // The scene's own lights answer through the core's manager unless the sequence brings one.
  if (!sequence->sceneLightManager) {
    if (!sceneLights) sceneLights = std::make_unique<DefaultGlobalLightManager>();
    sequence->sceneLightManager = sceneLights.get();
  }
  RayServerInterface* server = sequence->rayServer;
  renderBegin();
  // The settings plug-ins have written the sampler now.
  logImageSamplerClamps(*sequence);
  // A settings plug-in that put its own ray server in place has the geometry compiled into it.
  if (shading && sequence->rayServer != server) useRayServer(*shading, sequence->rayServer);
  // The settings plug-ins have written the DMC sampler's and the GI settings now.
  if (shading && shading->dmcSampler) shading->dmcSampler->configure(sequence->dmcSampler);
  if (shading) shading->configure(sequence->options);
  configureGI(shading, sequence);
  // In linear workflow the BRDFs raise their input colours to the colour mapping's gamma.
  if (shading) {
    shading->mtl.linearWorkflow = sequence->colorMapping.linearWorkflow != 0;
    shading->gamma = sequence->colorMapping.gamma;
  }
  logColorMappingType(sequence->colorMapping, sequence->progress);
  if (sequence->regionDoneCallback) sequence->regionDoneCallback->sequenceBegin(this);
  return 1;
}

int NyraPluginRenderer::beginFrame(NyraFrameData* frame) {
  NyraSequenceData* sequence = getSequenceData();
  if (!sequence || !frame) return 0;
  begunFrame = frame;
  frameAsBegun = *frame;
  currentFrameRecord = frame;
  setCurrentFrameData(frame);
  // The frame record tells the plug-ins the image's size from their frame begin on.
  int width = 0, height = 0;
  outputSize(sequence, width, height);
  frame->bmpWidth = width;
  frame->bmpHeight = height;
  // The slaves set up the scene and the frame while this process does.
  frameShare.reset();
  slaveRays = 0;
  if (!bucketFeed && !setupAborted()) {
    GIEngine* gi = contexts.empty() || !contexts[0].services ? nullptr : contexts[0].services->gi;
    frameShare = startClientShare(sequence, frame->currentFrame, static_cast<int>(contexts.size()), sequence->progress,
                                  gi && gi->sharesPaths());
  }
  frameBegin();
  cameraBasis = cameraFrameBasis(*frame);
  if (sequence->regionDoneCallback) sequence->regionDoneCallback->frameBegin(this);
  return 1;
}

int NyraPluginRenderer::endFrame() {
  NyraSequenceData* sequence = getSequenceData();
  if (!sequence || !currentFrameRecord) return 0;
  // Slaves the frame's image did not take end their jobs.
  endShare(frameShare);
  frameEnd();
  if (sequence->regionDoneCallback) sequence->regionDoneCallback->frameEnd(this);
  currentImageRecord = nullptr;
  return 1;
}

int NyraPluginRenderer::endSequence() {
  NyraSequenceData* sequence = getSequenceData();
  if (!sequence) return 0;
  frameShare.reset();
  // The maps go back through their owners while the owners exist.
  if (ShadingServices* shading = getShadingServices(this))
    if (shading->irradianceMaps) shading->irradianceMaps->release();
  renderEnd();
  if (coreRayServer && sequence->rayServer == coreRayServer.get()) {
    coreRayServer->clearAll();
    sequence->rayServer = nullptr;
  }
  if (sequence->regionDoneCallback) sequence->regionDoneCallback->sequenceEnd(this);
  if (newgiMode) {
    sequence->removeInterface(newgiMode.get());
    newgiMode.reset();
  }
  if (sequence->progress && sequence->progress->GetAbort()) noteAbort(sequence->progress);
  if (sequence->progress) sequence->progress->logInfo("Render sequence finished");
  if (sceneLights && sequence->sceneLightManager == sceneLights.get()) sequence->sceneLightManager = nullptr;
  contexts.clear();
  detachShading(this);
  currentFrameRecord = nullptr;
  currentImageRecord = nullptr;
  setCurrentFrameData(nullptr);
  setCurrentSequenceData(nullptr);
  return 1;
}

void NyraPluginRenderer::renewRecords(NyraSequenceData* sequence, NyraFrameData* frame) {
  if (sequence && sequence == begunSequence) {
    *sequence = sequenceAsBegun;
    if (auto* environment = static_cast<SequenceDataBgMap*>(sequence->newInterface(EXT_SDATA_BGMAP)))
      for (EnvironmentRecord& record : environment->records) record = EnvironmentRecord();
    if (SequenceDataOutputOptions* options = getOutputOptions(sequence)) options->reset();
    if (auto* units = static_cast<SequenceDataUnitsInfo*>(sequence->newInterface(EXT_SDATA_UNITSINFO))) {
      struct Defaults : SequenceDataUnitsInfo {
        PluginBase* getPlugin() override { return nullptr; }
      } defaults;
      units->metersScale = defaults.metersScale;
      units->photometricScale = defaults.photometricScale;
      units->upDirection = defaults.upDirection;
    }
    if (auto* stamp = static_cast<SequenceDataFrameStamp*>(sequence->newInterface(EXT_SDATA_FRAMESTAMP))) {
      stamp->setText(nullptr, 0);
      stamp->enabled = 0;
    }
    if (auto* volumes = static_cast<SequenceDataEnvironmentVolumes*>(sequence->newInterface(EXT_SDATA_ENVIRONMENT_VOLUMES)))
      volumes->clear();
  }
  if (frame && frame == begunFrame) {
    const int version = frame->version;
    *frame = frameAsBegun;
    frame->version = version;
  }
}

ThreadManager* NyraPluginRenderer::threads() {
  NyraSequenceData* sequence = getSequenceData();
  if (sequence && sequence->threadManager) return sequence->threadManager;
  if (!ownThreads) ownThreads = newWinThreadManager();
  return ownThreads;
}

int NyraPluginRenderer::traceScreenRay(NyraContext& rc, float x, float y) {
  rc.rayFlags = rayFlagCamera;
  NyraSequenceData* sequence = getSequenceData();
  rc.environmentVolumes =
      sequence ? static_cast<SequenceDataEnvironmentVolumes*>(sequence->newInterface(EXT_SDATA_ENVIRONMENT_VOLUMES))
               : nullptr;
  rc.volumeDepth = 0;
  rc.parent = nullptr;
  rc.identity = newContextIdentity();
  rc.hitObject = nullptr;
  rc.rayLevel = 0;
  rc.secondDepth = 0;
  rc.channelFlags = 1;
  rc.resultFlags = resultFlagAlphaContribution;
  rc.hitStamp = 0;
  rc.hasHit = false;
  rc.result.clear();
  rc.imagePos[0] = x;
  rc.imagePos[1] = y;
  double time = 0.0;
  float u = 0.0f, v = 0.0f;
  nextCameraSample(rc, time, u, v);
  rc.lensSample[0] = u;
  rc.lensSample[1] = v;
  Color weight(1.0f, 1.0f, 1.0f);
  if (!makeCameraRay(rc, x, y, time, u, v, weight)) {
    // No ray through this point of the image: nothing is seen there.
    rc.result.makeTransparent();
    return 0;
  }
  // Shading stores channel values in the context's channel fragment; the sample's fragment
  // takes those of its colour channels.
  RenderChannelFragment* stored = nullptr;
  if (rc.fragment && rc.threadIndex >= 0 && static_cast<size_t>(rc.threadIndex) < shadingFragments.size()) {
    ThreadChannelStore& own = shadingFragments[static_cast<size_t>(rc.threadIndex)];
    if (!own.made) {
      own.fragment = RenderChannelFragment(shadedAliases, shadedIndices);
      own.made = true;
    }
    stored = &own.fragment;
    stored->clear();
    rc.channels = stored;
  }
  int hit;
  if (rc.services && rc.services->rayServer) {
    // The camera's distance interval (its clipping), within the services' limit.
    rc.dir = normalize0(rc.dir);
    if (rc.tmax > rc.services->maxRayDistance) rc.tmax = rc.services->maxRayDistance;
    rc.traceCurrentRay();
    setDefaultRenderChannels(rc);
    hit = cameraHit(rc);
  } else {
    hit = traceRay(rc);
  }
  if (stored) {
    // What was stored under the channel's alias and at its own index.
    for (const DefaultChannel& ch : shadedChannels)
      if (stored->has(ch.alias) || stored->hasAt(ch.index)) {
        const Color value = stored->get(ch.alias) + stored->getAt(ch.index);
        rc.fragment->setChannel(ch.index, &value);
      }
    rc.channels = nullptr;
  }
  if (weight.r != 1.0f || weight.g != 1.0f || weight.b != 1.0f) rc.result.color *= weight;
  return hit;
}

namespace {

// The sub-pixel grids the image sampler asks for: the side of the first pass, the side of the
// pass a pixel gets when the first pass's colours spread by more than the threshold, and the
// adaptive subdivision's options: each ray through a point of its cell (jitter, else the cell's
// centre), and the finer pass also where the first samples see different surfaces (edges) or
// normals more than the normals' threshold (1 - the cosine of their angle) apart.
struct PixelGrid {
  int first, refined;
  float threshold;
  bool jitter = false, edges = false, normals = false;
  float normalsThreshold = 0.0f;
};

constexpr int kMaxGridSide = 256;
constexpr int kMaxGridRate = 8;  // 2^8 = kMaxGridSide

int subdivsSide(int subdivs) { return std::clamp(subdivs, 1, kMaxGridSide); }
// A subdivision rate r samples 2^r x 2^r per pixel; rates below 0 sample once.
int rateSide(int rate) { return rate <= 0 ? 1 : 1 << std::min(rate, kMaxGridRate); }

// The first pass of an adaptive sampler takes at least 2 x 2 rays (when its finer grid has that
// many), so that it can see how much the pixel varies.
PixelGrid adaptiveGrid(int first, int refined, float threshold) {
  refined = std::max(first, refined);
  return {std::min(std::max(first, 2), refined), refined, threshold};
}

PixelGrid pixelGrid(const NyraParams::ImageSampler& s) {
  switch (s.type) {
    case 1: return adaptiveGrid(subdivsSide(s.dmc_minSubdivs), subdivsSide(s.dmc_maxSubdivs), s.dmc_threshold);
    case 2: {
      PixelGrid g =
          adaptiveGrid(rateSide(s.subdivision_minRate), rateSide(s.subdivision_maxRate), s.subdivision_threshold);
      g.jitter = s.subdivision_jitter != 0;
      g.edges = s.subdivision_edges != 0;
      g.normals = s.subdivision_normals != 0;
      g.normalsThreshold = s.subdivision_normals_threshold;
      return g;
    }
    default: {
      const int n = subdivsSide(s.fixed_subdivs);
      return {n, n, 0.0f};
    }
  }
}

// The grid sides the sampler of the sequence's type clamps. A subdivision rate below 0 samples a
// pixel once, as 0 does, by its meaning: only a rate past the finest grid is clamped.
// The lens's and the shutter's subdivisions: each pixel takes at least their square of camera rays
// (the larger of the two effects that are on; 1 with neither).
int cameraEffectSubdivs(const NyraSequenceData& sequence) {
  int side = 1;
  if (sequence.dof.on) side = std::max(side, std::clamp(sequence.dof.subdivs, 1, kMaxGridSide));
  if (sequence.motionBlur.on) side = std::max(side, std::clamp(sequence.motionBlur.subdivs, 1, kMaxGridSide));
  return side;
}

void logImageSamplerClamps(const NyraSequenceData& sequence) {
  const NyraParams::ImageSampler& s = sequence.imageSampler;
  ProgressCallback* progress = sequence.progress;
  if (sequence.dof.on)
    logClampedCount(progress, "SettingsCameraDof subdivs", sequence.dof.subdivs, subdivsSide(sequence.dof.subdivs));
  if (sequence.motionBlur.on)
    logClampedCount(progress, "SettingsMotionBlur subdivs", sequence.motionBlur.subdivs,
                    subdivsSide(sequence.motionBlur.subdivs));
  switch (s.type) {
    case 1:
      logClampedCount(progress, "SettingsImageSampler dmc_minSubdivs", s.dmc_minSubdivs, subdivsSide(s.dmc_minSubdivs));
      logClampedCount(progress, "SettingsImageSampler dmc_maxSubdivs", s.dmc_maxSubdivs, subdivsSide(s.dmc_maxSubdivs));
      break;
    case 2:
      logClampedCount(progress, "SettingsImageSampler subdivision_minRate", s.subdivision_minRate,
                      std::min(s.subdivision_minRate, kMaxGridRate));
      logClampedCount(progress, "SettingsImageSampler subdivision_maxRate", s.subdivision_maxRate,
                      std::min(s.subdivision_maxRate, kMaxGridRate));
      break;
    default:
      logClampedCount(progress, "SettingsImageSampler fixed_subdivs", s.fixed_subdivs, subdivsSide(s.fixed_subdivs));
      break;
  }
}

// The sequence of the place an adaptive pixel's drawn samples start from among the cells its
// first samples left.
constexpr uint32_t kPixelRestSequence = 0x50495852u;
// The sequence of the points in their cells of a jittered pixel's samples (dimensions 0 and 1).
constexpr uint32_t kPixelJitterSequence = 0x4A495454u;

// What an adaptive pixel's first samples saw of the surfaces: whether two of them saw different
// ones (a hit and a miss, or the hits of two objects) or normals too far apart.
struct FirstSurfaces {
  bool seen = false, differ = false, hitSeen = false;
  bool firstHit = false;
  const void* firstObject = nullptr;
  Vector firstNormal{0.0f, 0.0f, 0.0f};

  void see(const PixelGrid& grid, bool hit, const NyraContext& rc) {
    // The object that stands for the hit instance (a node's instance), else the hit's shade data,
    // else its material (a primitive may be a single triangle).
    const IntersectionData& d = rc.isData;
    const void* object = !hit               ? nullptr
                         : d.shadeInstance ? static_cast<const void*>(d.shadeInstance)
                         : d.shadeData     ? static_cast<const void*>(d.shadeData)
                         : d.material      ? static_cast<const void*>(d.material)
                                           : static_cast<const void*>(d.bsdf);
    if (!seen) {
      seen = true;
      firstHit = hit;
      firstObject = object;
    } else if (grid.edges && (hit != firstHit || object != firstObject)) {
      differ = true;
    }
    if (!grid.normals || !hit) return;
    const Vector n = normalize0(rc.normal);
    if (!hitSeen) {
      hitSeen = true;
      firstNormal = n;
    } else if (1.0f - dotf(n, firstNormal) > grid.normalsThreshold) {
      differ = true;
    }
  }
};

// The path seed of a pixel's camera samples.
uint32_t pixelSeed(int x, int y, int frame) {
  uint64_t h = (uint64_t(uint32_t(x)) << 32) ^ uint64_t(uint32_t(y)) * 0x9E3779B97F4A7C15ull ^ uint64_t(uint32_t(frame)) << 17;
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  return uint32_t(h);
}


// The spread of the colours a pixel's first samples give, component by component.
struct ColorSpread {
  Color lo{1e30f, 1e30f, 1e30f}, hi{-1e30f, -1e30f, -1e30f};
  void see(const Color& c) {
    lo = Color(std::min(lo.r, c.r), std::min(lo.g, c.g), std::min(lo.b, c.b));
    hi = Color(std::max(hi.r, c.r), std::max(hi.g, c.g), std::max(hi.b, c.b));
  }
  float spread() const { return std::max({hi.r - lo.r, hi.g - lo.g, hi.b - lo.b, 0.0f}); }
};

}  // namespace

// The samples a bucket's pixels take from their neighbours' under an image filter that reaches past
// the pixel. A sample of pixel p's cell c weighs in pixel q by the filter at the cell's centre from
// q's centre, times what the sample stands for of its cell (1, or a drawn sample's share of the
// rest's cells over its own cell's weight, so that in expectation each cell weighs once). What an
// adaptive pixel leaves out of the rest for q is made up by the mean of its first samples, weighed
// by the rest's weights for q less the drawn samples': the neighbours' part of q stays unbiased, and
// a region of one colour keeps it exactly. Only the colours go over (colour, alpha, the
// transparencies and the colour channels); the rest of a pixel is its own samples'.
class NyraPluginRenderer::FilterSpill {
public:
  int reach = 0;

  // A bucket's pixels, whose neighbours' samples weigh in them, from the fragments of maker.
  void begin(const RegionRecord& rect, FragmentManager* fragments) {
    x0 = rect.x0;
    y0 = rect.y0;
    width = rect.width;
    height = rect.height;
    maker = fragments;
    spills.assign(size_t(std::max(0, width * height)), nullptr);
    prepared = false;
    enabled = false;
  }

  // The weights of the grid's cells in each neighbour, once a bucket (every pixel of an image
  // samples the same grid). The pixel's own cells weigh as samples weighs them; a filter whose own
  // cells sum to nothing sends nothing over.
  void prepare(const PixelSamples& samples, ImageFilter* filter) {
    if (prepared && side == samples.side() && first == samples.first()) return;
    prepared = true;
    side = samples.side();
    first = samples.first();
    const int span = 2 * reach + 1, cells = side * side;
    weights.assign(size_t(span * span * cells), 0.0f);
    restSums.assign(size_t(span * span), 0.0);
    taken.assign(size_t(span * span), 0.0);
    all = samples.sum();
    enabled = false;
    if (!filter || reach < 1) return;
    // The filter's weights of the pixel's own cells to those samples gives them.
    double own = 0.0;
    for (int c = 0; c < cells; c++) own += filter->getWeight(samples.offset(c % side), samples.offset(c / side));
    if (!(std::fabs(own) > 1e-6)) return;
    const double scale = samples.sum() / own;
    for (int dy = -reach; dy <= reach; dy++)
      for (int dx = -reach; dx <= reach; dx++) {
        if (dx == 0 && dy == 0) continue;
        const int d = (dy + reach) * span + dx + reach;
        for (int c = 0; c < cells; c++) {
          const double w =
              scale * filter->getWeight(double(samples.offset(c % side)) - dx, double(samples.offset(c / side)) - dy);
          weights[size_t(d * cells + c)] = static_cast<float>(w);
          all += double(static_cast<float>(w));
        }
        for (int s = first; s < cells; s++) restSums[size_t(d)] += weights[size_t(d * cells + samples.cellOf(s))];
      }
    enabled = std::fabs(all) > 1e-6;
  }

  bool active() const { return enabled; }
  // The sum of the weights a pixel's samples and its neighbours' take in it.
  double total() const { return all; }

  // A new pixel's samples.
  void startPixel() { std::fill(taken.begin(), taken.end(), 0.0); }

  // Pixel (x, y)'s sample of cell c, standing for share of it (rest: one of the rest's cells).
  void add(int x, int y, Fragment* sample, int c, double share, bool rest) {
    const int cells = side * side;
    eachNeighbour(x, y, [&](int d, Fragment* f) {
      const double w = double(weights[size_t(d * cells + c)]) * share;
      if (w == 0.0) return;
      if (rest) taken[size_t(d)] += w;
      const float wf = static_cast<float>(w);
      if (f) f->add(sample, Color(wf, wf, wf), 0);
    });
  }

  // Pixel (x, y) drew part of its rest: the mean of its first samples makes up, in each neighbour,
  // the rest's weight the drawn samples did not take.
  void makeUp(int x, int y, Fragment* mean) {
    eachNeighbour(x, y, [&](int d, Fragment* f) {
      const float w = static_cast<float>(restSums[size_t(d)] - taken[size_t(d)]);
      if (w != 0.0f && f) f->add(mean, Color(w, w, w), 0);
    });
  }

  // The bucket's pixel (x, y)'s neighbours' samples (null: none came).
  Fragment* at(int x, int y) const { return spills[size_t((y - y0) * width + (x - x0))]; }

  // Gives the fragments back.
  void end() {
    for (Fragment*& f : spills)
      if (f) {
        maker->deleteFragment(f);
        f = nullptr;
      }
  }

  ~FilterSpill() {
    if (maker) end();
  }

private:
  // each(d, spill) for the bucket's pixels within the reach of pixel (x, y), but itself: d, the
  // neighbour's place in the weights, and its fragment (made at its first sample; null when none
  // could be made).
  template <class Each>
  void eachNeighbour(int x, int y, Each&& each) {
    const int span = 2 * reach + 1;
    for (int dy = -reach; dy <= reach; dy++) {
      const int qy = y + dy - y0;
      if (qy < 0 || qy >= height) continue;
      for (int dx = -reach; dx <= reach; dx++) {
        const int qx = x + dx - x0;
        if (qx < 0 || qx >= width || (dx == 0 && dy == 0)) continue;
        each((dy + reach) * span + dx + reach, spill(qx, qy));
      }
    }
  }

  Fragment* spill(int qx, int qy) {
    Fragment*& f = spills[size_t(qy * width + qx)];
    if (!f && maker) {
      f = maker->newFragment();
      if (f) f->reset(0);
    }
    return f;
  }

  int x0 = 0, y0 = 0, width = 0, height = 0, side = 0, first = 0;
  bool prepared = false, enabled = false;
  FragmentManager* maker = nullptr;
  std::vector<Fragment*> spills;
  // weights[d * cells + c]: cell c's weight in the neighbour d = (dy + reach) * span + dx + reach
  // away; the rest's cells' sums per neighbour, and the pixel's drawn samples' of them.
  std::vector<float> weights;
  std::vector<double> restSums, taken;
  double all = 0.0;
};

int NyraPluginRenderer::filterReach() {
  const NyraSequenceData* sequence = getSequenceData();
  ImageFilter* filter = sequence ? sequence->imageFilter : nullptr;
  if (!filter) return 0;
  const float radius = filter->getRadius();
  if (!(radius > 0.5f)) return 0;
  return static_cast<int>(std::min(std::ceil(double(radius) - 0.5), double(kFilterReachMax)));
}

void NyraPluginRenderer::sampleImage(NyraContext& rc, OutputRegion* region, int x, int y, FragmentList& pixel) {
  PixelTaken taken;
  if (samplePixel(rc, region, x, y, pixel, nullptr, taken)) finishPixel(pixel, taken, nullptr, 0.0);
}

// The pixel's weighted mean over its grid of camera rays through the centres of the cells (one ray
// through the pixel centre for a grid of 1), each sample weighed by the image filter at its cell's
// offset from the pixel centre (PixelSamples). A fixed grid takes every cell. An adaptive
// sampler's grid is its finer one, whose first samples, one in each cell of its first pass, decide
// only how many of the other cells follow: all of them where the first samples' colours (or the
// colours the render channels give for anti-aliasing) spread by more than the threshold, else the
// fewest that leave the pixel no noisier than the first samples' mean alone, drawn from a place the
// pixel's hash picks as PixelSamples draws them, each standing for its share of the rest, so the
// pixel's mean is the whole grid's in expectation: a pixel's value is never chosen by what its
// first samples saw. Each camera ray samples into one sample fragment, reset as a fresh sample for
// it, that the render channels write into; the pixel's total fragment and its hit fragment (id 0,
// the samples that hit something) take the weighted samples (finishPixel divides them by the sum of
// the grid's weights).
bool NyraPluginRenderer::samplePixel(NyraContext& rc, OutputRegion* region, int x, int y, FragmentList& pixel,
                                     FilterSpill* spill, PixelTaken& taken) {
  const NyraSequenceData* sequence = getSequenceData();
  const PixelGrid grid = pixelGrid(sequence ? sequence->imageSampler : NyraParams::ImageSampler());
  ImageFilter* filter = sequence ? sequence->imageFilter : nullptr;
  // The samples' fragments come from the region (or the list's own maker).
  FragmentManager* maker = region ? static_cast<FragmentManager*>(region) : pixel.manager;
  Fragment* total = pixel.getFragment(kFragmentTotalId);
  if (!total || !maker) return false;
  rc.dmcSeed = pixelSeed(x, y, getFrameData().currentFrame);
  const int n = grid.refined, cells = n * n;
  // Each cell's camera ray splits into as many rays through the lens and the shutter as make the
  // pixel take at least the effects' subdivisions squared (of its finer grid), each standing for
  // its share of the cell.
  const int effect = sequence ? cameraEffectSubdivs(*sequence) : 1;
  const int split = effect > 1 ? std::max(1, (effect * effect + cells - 1) / cells) : 1;
  // Only an adaptive sampler looks at how much its first samples' colours spread.
  const bool adaptive = grid.refined > grid.first;
  // The grid's cells in the order the samples take them and their weights (laid out once for the
  // grids a thread samples with).
  thread_local PixelSamples samples;
  samples.setUp(adaptive ? grid.first : n, n, filter);
  if (spill) {
    spill->prepare(samples, filter);
    if (!spill->active()) spill = nullptr;
  }
  if (spill) spill->startPixel();
  const int first = samples.first();
  rc.cameraSamples = cells * split;
  NRFragment* const totalKnown = exactNRFragment(total);
  onFragment(total, totalKnown, [](auto* t) {
    t->reset(0);
    t->setId(kFragmentTotalId);
  });
  Fragment* front = nullptr;
  NRFragment* frontKnown = nullptr;
  // The spread of the first samples' colours, and of the colours of each render channel that takes
  // part in the decision.
  ColorSpread colors;
  thread_local std::vector<ColorSpread> channelSpreads;
  channelSpreads.assign(adaptive ? aaChannels.size() : 0, ColorSpread());
  // The image's colour mapping: of each sample before the filter takes it, else of the pixel.
  ImageColorMapping* const mapping = imageMapping.get();
  const bool mapSamples = mapping && mapping->mapsImage() && mapping->perSample();
  // One fragment takes the samples in turn, reset for each.
  Fragment* sample = maker->newFragment();
  if (!sample) return false;
  NRFragment* const sampleKnown = exactNRFragment(sample);
  // The mean of an adaptive pixel's first samples, which makes up in the neighbours for the rest it
  // leaves out.
  Fragment* mean = spill && adaptive ? maker->newFragment() : nullptr;
  if (mean) mean->reset(0);
  const float meanWeight = 1.0f / static_cast<float>(first * split);
  FirstSurfaces surfaces;
  // Camera ray r of sample number s, weighed by w, standing for share of its cell.
  auto takeRay = [&](int s, int r, double w, double share) {
    const int c = samples.cellOf(s);
    onFragment(sample, sampleKnown, [](auto* f) { f->reset(1); });
    rc.fragment = sample;
    rc.cameraSample = r;
    float px = static_cast<float>(x) + 0.5f + samples.offset(c % n),
          py = static_cast<float>(y) + 0.5f + samples.offset(c / n);
    if (grid.jitter) {
      px += (dmc::value(rc.dmcSeed, kPixelJitterSequence, uint32_t(r), 0) - 0.5f) / static_cast<float>(n);
      py += (dmc::value(rc.dmcSeed, kPixelJitterSequence, uint32_t(r), 1) - 0.5f) / static_cast<float>(n);
    }
    const int hit = traceScreenRay(rc, px, py);
    rc.fragment = nullptr;
    // The colour mapping takes the background's samples only when it affects the background.
    const bool mapped = mapping && (hit || mapping->mapsBackground());
    if (adaptive && s < first) {
      // The sampler compares the colours as the mapping shows them, the channels' as their
      // callbacks give them for anti-aliasing.
      colors.see(mapped ? mapping->mapColor(rc.result.color) : rc.result.color);
      for (size_t i = 0; i < aaChannels.size(); i++)
        if (const void* value = sample->getChannelData(aaChannels[i].index)) {
          Color c(0.0f, 0.0f, 0.0f);
          aaChannels[i].callback->getColorContribution(c, value);
          channelSpreads[i].see(c);
        }
      if (grid.edges || grid.normals) surfaces.see(grid, hit != 0, rc);
    }
    onFragment(sample, sampleKnown, [&](auto* f) {
      f->setColor(rc.result.color);
      f->setTriple(kAliasAlpha, &rc.result.alpha);
      f->setTriple(kAliasTransparency, &rc.result.transparency);
      f->setTriple(kAliasAlphaTransparency, &rc.result.alphaTransparency);
    });
    if (mapped && mapSamples) sample->mapColors(mapping, 0, 0.0, 0.0);
    const float wf = static_cast<float>(w);
    const Color weight(wf, wf, wf);
    onFragment(total, totalKnown, [&](auto* t) { addSample(t, sample, sampleKnown, weight); });
    if (spill) {
      spill->add(x, y, sample, c, share, s >= first);
      if (mean && s < first) mean->add(sample, Color(meanWeight, meanWeight, meanWeight), 0);
    }
    if (!hit) return;
    if (!front) {
      front = pixel.getFragment(0);
      frontKnown = exactNRFragment(front);
      if (front && front->getId() != 0) front->setId(0);
    }
    if (front) onFragment(front, frontKnown, [&](auto* t) { addSample(t, sample, sampleKnown, weight); });
  };
  // Sample number s, weighed by w: its camera rays.
  auto take = [&](int s, double w) {
    const double own = samples.weight(s), share = own != 0.0 ? w / own : 1.0;
    for (int k = 0; k < split; k++) takeRay(s, s * split + k, w / split, share / split);
  };
  for (int s = 0; s < first; s++) take(s, samples.weight(s));
  const int rest = samples.rest();
  float spread = colors.spread();
  for (const ColorSpread& c : channelSpreads) spread = std::max(spread, c.spread());
  const int fresh = rest == 0 || spread > grid.threshold || surfaces.differ ? rest : SampleRuns::leastFresh(first, cells);
  thread_local std::vector<PixelSamples::Drawn> drawn;
  // The place the drawn samples start from, the same whatever the first samples saw.
  const double place = double(dmc::runKey(rc.dmcSeed, kPixelRestSequence, 0)) * 0x1p-32;
  samples.draw(fresh, place, drawn);
  for (const PixelSamples::Drawn& d : drawn) take(d.sample, d.weight);
  if (mean) {
    if (fresh < rest) spill->makeUp(x, y, mean);
    maker->deleteFragment(mean);
  }
  maker->deleteFragment(sample);
  taken.total = total;
  taken.front = front;
  taken.sum = samples.sum();
  taken.traced = first + int(drawn.size());
  taken.cells = cells;
  return true;
}

void NyraPluginRenderer::finishPixel(FragmentList& pixel, const PixelTaken& taken, Fragment* spill, double all) {
  const NyraSequenceData* sequence = getSequenceData();
  Fragment* total = taken.total;
  Fragment* front = taken.front;
  const float norm = static_cast<float>(1.0 / taken.sum);
  if (norm != 1.0f) {
    total->scale(Color(norm, norm, norm), 0);
    if (front) front->scale(Color(norm, norm, norm), 0);
  }
  if (spill) {
    // The colours: the own samples' weighed ones and the neighbours' over all their weights.
    const float keep = static_cast<float>(taken.sum / all), over = static_cast<float>(1.0 / all);
    for (int alias : {kAliasColor, kAliasAlpha, kAliasTransparency, kAliasExtraColor, kAliasAlphaTransparency}) {
      Color own(0.0f, 0.0f, 0.0f), theirs(0.0f, 0.0f, 0.0f);
      total->getTriple(alias, &own);
      spill->getTriple(alias, &theirs);
      const Color mixed = own * keep + theirs * over;
      total->setTriple(alias, &mixed);
    }
    for (const DefaultChannel& ch : shadedChannels) {
      RegionChannelCallback* callback = outputChannels[size_t(ch.index)];
      void* own = total->getChannelData(ch.index);
      const void* theirs = spill->getChannelData(ch.index);
      if (!callback || !own || !theirs) continue;
      callback->multiplyFragmentValue(own, Color(keep, keep, keep), 0);
      callback->addFragmentValue(own, theirs, Color(over, over, over), 1, 0);
    }
  }
  // A kernel's negative lobes (or its float zero at the neighbours' centres) take the weighed
  // alpha past 0 or 1 at a hard edge; a coverage lies within them. The colours keep their lobes.
  Color alpha(0.0f, 0.0f, 0.0f);
  total->getTriple(kAliasAlpha, &alpha);
  const Color covered(std::clamp(alpha.r, 0.0f, 1.0f), std::clamp(alpha.g, 0.0f, 1.0f), std::clamp(alpha.b, 0.0f, 1.0f));
  total->setTriple(kAliasAlpha, &covered);
  ImageColorMapping* const mapping = imageMapping.get();
  if (mapping && mapping->mapsImage() && !mapping->perSample()) mapping->mapPixel(pixel);
  // Shown samples: the pixel is the share of its grid's cells that were traced, opaque.
  if (sequence && sequence->imageSampler.subdivision_show_samples) {
    const float r = static_cast<float>(taken.traced) / static_cast<float>(taken.cells);
    const Color rate(r, r, r), opaque(1.0f, 1.0f, 1.0f), none(0.0f, 0.0f, 0.0f);
    total->setTriple(kAliasColor, &rate);
    total->setTriple(kAliasAlpha, &opaque);
    total->setTriple(kAliasTransparency, &none);
  }
}

namespace {

// The channels of the core's own regions: the image colour (alias 126) and the alpha (alias 2),
// both resolved from the pixel's total fragment.
class TotalChannel : public RegionChannelCallback {
public:
  TotalChannel(int alias, const char* name) : alias(alias), name(name) {}
  void fillEmpty(void* block, int count) override { std::memset(block, 0, static_cast<size_t>(count) * 12); }
  void initFragmentValue(void*, int) override {}
  void setFragmentValue(void*, const void*) override {}
  void addFragmentValue(void*, const void*, const Color&, int, int) override {}
  void multiplyFragmentValue(void*, const Color&, int) override {}
  void setFragmentValueFromColor(void*, const Color&) override {}
  void mapFragmentValue(void*, Fragment*, ColorMapper*, int, double, double) override {}
  void resolvePixel(int, int, void* element, Fragment*, Fragment* total, float, int) override {
    if (!element) return;
    Color c(0.0f, 0.0f, 0.0f);
    if (total) total->getTriple(alias == kAliasAlpha ? kAliasAlpha : kAliasColor, &c);
    std::memcpy(element, &c, sizeof(c));
  }
  int getElementType() override { return kElementColor; }
  int getAlias() override { return alias; }
  const char* getName() override { return name; }
  int getFlags() override { return kChannelNoFragmentData; }
  void getColorContribution(Color& out, const void*) override { out.makeZero(); }

private:
  int alias;
  const char* name;
};

TotalChannel g_colorChannel(kAliasImageColor, "RGB color");
TotalChannel g_alphaChannel(kAliasAlpha, "Alpha");

}  // namespace

// The buckets of one image, taken in order by the workers of one run. The last buckets, fewer than
// the workers, are cut into pieces as the workers take them, so that the workers that would wait
// for the others' last buckets share them (slaves and the network's buckets take them whole).
class NyraPluginRenderer::BucketJob : public MultiThreaded, public SharedBuckets {
public:
  NyraPluginRenderer* renderer;
  RegionDoneCallback* sink;
  ProgressCallback* progress;
  int markBuckets;
  int x0, y0, x1, y1, size, columns, total;
  // The buckets in the order of the sequence's generator; empty: row by row.
  std::vector<RegionRecord> ordered;
  std::atomic<int> next{0};
  std::atomic<int> finished{0};
  // A slave's render: the buckets come from the network.
  BucketFeed* feed = nullptr;
  std::mutex deliverLock;
  // The workers of the run (the contexts the threads render on).
  int workers = 1;
  // How many pixels past its own a sample weighs in under the image filter.
  int reach = 0;
  // The pieces of cut buckets not taken yet, and per cut bucket how many of its pieces are still to
  // render: the bucket counts as finished with its last piece.
  struct Piece {
    RegionRecord rect;
    std::atomic<int>* left;
  };
  std::mutex pieceLock;
  std::vector<Piece> pieces;
  std::deque<std::atomic<int>> piecesLeft;

  bool aborted(int* abortWord) const {
    return (abortWord && __atomic_load_n(abortWord, __ATOMIC_ACQUIRE) != 0) || (progress && progress->GetAbort());
  }

  bool aborted() override { return aborted(nullptr); }

  bool takeBucket(RegionRecord& rect) override {
    if (aborted()) return false;
    const int b = next.fetch_add(1);
    if (b >= total) return false;
    if (!ordered.empty()) {
      rect = ordered[static_cast<size_t>(b)];
    } else {
      place(rect, x0 + (b % columns) * size, y0 + (b / columns) * size, size, size, x1, y1);
    }
    return true;
  }

  bool deliverBlock(const RegionRecord& rect, const char* block, int bytes, int slot) override {
    if (sink) {
      OutputRegion* region = sink->newOutputRegion(slot);
      if (!region) return false;
      region->setRegion(rect);
      std::lock_guard<std::mutex> guard(deliverLock);
      if (!region->setBuffer(block, bytes)) {
        sink->deleteOutputRegion(region, slot);
        return false;
      }
      RegionRecord got;
      region->getRegion(got);
      if (got.x0 != rect.x0 || got.y0 != rect.y0 || got.x1 != rect.x1 || got.y1 != rect.y1) {
        sink->deleteOutputRegion(region, slot);
        return false;
      }
      sink->regionDone(region, slot);
      sink->deleteOutputRegion(region, slot);
    }
    const int done = finished.fetch_add(1) + 1;
    if (progress) progress->SetProgress(done);
    return true;
  }

  // A worker's next bucket or piece of one; `left` is the cut bucket's count of pieces to render
  // (none for a whole bucket).
  bool takeLocal(RegionRecord& rect, std::atomic<int>*& left) {
    left = nullptr;
    std::lock_guard<std::mutex> guard(pieceLock);
    if (!pieces.empty()) return !aborted() && takePiece(rect, left);
    if (!takeBucket(rect)) return false;
    if (workers < 2 || total - next.load() >= workers) return true;
    // Pieces of a quarter of the bucket's width and height, at least 8 pixels.
    const int sideX = std::max(8, (rect.width + 3) / 4), sideY = std::max(8, (rect.height + 3) / 4);
    const int across = (rect.width + sideX - 1) / sideX, down = (rect.height + sideY - 1) / sideY;
    if (across * down < 2) return true;
    std::atomic<int>& count = piecesLeft.emplace_back(across * down);
    // Taken from the back: the bucket's first piece is handed out first.
    for (int k = across * down - 1; k >= 0; --k) {
      RegionRecord piece = rect;
      place(piece, rect.x0 + (k % across) * sideX, rect.y0 + (k / across) * sideY, sideX, sideY, rect.x1, rect.y1);
      pieces.push_back(Piece{piece, &count});
    }
    return takePiece(rect, left);
  }

  // Under pieceLock: the last piece waiting.
  bool takePiece(RegionRecord& rect, std::atomic<int>*& left) {
    rect = pieces.back().rect;
    left = pieces.back().left;
    pieces.pop_back();
    return true;
  }

  // rect becomes the w x h pixels at (x, y), clipped at (right, bottom).
  static void place(RegionRecord& rect, int x, int y, int w, int h, int right, int bottom) {
    rect.x0 = x;
    rect.y0 = y;
    rect.x1 = std::min(x + w, right);
    rect.y1 = std::min(y + h, bottom);
    rect.width = rect.x1 - rect.x0;
    rect.height = rect.y1 - rect.y0;
  }

  void threadProc(int* abortWord, int* progressCount, int index, int) override {
    NyraContext* table = renderer->getContextAt(index);
    if (!table) return;
    // The thread shades from a copy on its own stack, given back at the end: the renderer's
    // contexts lie side by side, and a thread writing its own on every ray slows the threads whose
    // contexts neighbour it (a fifth of the time of a short render's buckets on 5 threads).
    NyraContext rc = *table;
    int mine = 0;
    while (!aborted(abortWord)) {
      RegionRecord rect;
      std::atomic<int>* left = nullptr;
      if (feed ? !feed->take(rect) : !takeLocal(rect, left)) break;
      renderBucket(rc, rect, abortWord, index);
      __atomic_store_n(progressCount, ++mine, __ATOMIC_RELAXED);
      if (left && left->fetch_sub(1) != 1) continue;
      const int done = finished.fetch_add(1) + 1;
      if (progress) progress->SetProgress(done);
    }
    *table = rc;
  }

  // The bucket's pixels, each of its own samples; false when an abort cut it.
  bool renderOwn(NyraContext& rc, const RegionRecord& rect, OutputRegion* region, int* abortWord) {
    for (int y = rect.y0; y < rect.y1; y++) {
      if (aborted(abortWord)) return false;
      for (int x = rect.x0; x < rect.x1; x++) {
        FragmentList pixel(region);
        renderer->sampleImage(rc, region, x, y, pixel);
        if (region) region->writePixel(x, y, pixel);
        pixel.clear();
      }
    }
    return true;
  }

  // The bucket's pixels under a filter that reaches `reach` pixels past a pixel: the bucket samples
  // the pixels around it as far (inside the image or not), whose samples weigh in the bucket's
  // pixels as its own do, so that a pixel's value is the same whatever bucket renders it. False
  // when an abort cut it (nothing is written then).
  bool renderFiltered(NyraContext& rc, const RegionRecord& rect, OutputRegion* region, int* abortWord) {
    FragmentManager* maker = region;
    if (!maker) return renderOwn(rc, rect, region, abortWord);
    thread_local NyraPluginRenderer::FilterSpill spill;
    spill.reach = reach;
    spill.begin(rect, maker);
    thread_local std::vector<FragmentList> lists;
    thread_local std::vector<PixelTaken> taken;
    const size_t count = size_t(rect.width) * size_t(rect.height);
    lists.assign(count, FragmentList(region));
    taken.assign(count, PixelTaken());
    std::vector<char> sampled(count, 0);
    FragmentList outside(region);
    bool whole = true;
    for (int y = rect.y0 - reach; y < rect.y1 + reach && whole; y++) {
      if (aborted(abortWord)) {
        whole = false;
        break;
      }
      for (int x = rect.x0 - reach; x < rect.x1 + reach; x++) {
        const bool inside = x >= rect.x0 && x < rect.x1 && y >= rect.y0 && y < rect.y1;
        const size_t i = inside ? size_t(y - rect.y0) * size_t(rect.width) + size_t(x - rect.x0) : 0;
        PixelTaken here;
        FragmentList& pixel = inside ? lists[i] : outside;
        const bool ok = renderer->samplePixel(rc, region, x, y, pixel, &spill, here);
        if (inside) {
          taken[i] = here;
          sampled[i] = ok;
        } else {
          outside.clear();
        }
      }
    }
    const bool spilled = spill.active();
    for (int y = rect.y0; y < rect.y1; y++)
      for (int x = rect.x0; x < rect.x1; x++) {
        const size_t i = size_t(y - rect.y0) * size_t(rect.width) + size_t(x - rect.x0);
        FragmentList& pixel = lists[i];
        if (whole && sampled[i]) {
          renderer->finishPixel(pixel, taken[i], spilled ? spill.at(x, y) : nullptr, spill.total());
          region->writePixel(x, y, pixel);
        }
        pixel.clear();
      }
    spill.end();
    return whole;
  }

  void renderBucket(NyraContext& rc, const RegionRecord& rect, int* abortWord, int index) {
    OutputRegion* region = sink ? sink->newOutputRegion(index) : nullptr;
    // Without a region of the callback's the core samples into one of its own.
    std::unique_ptr<NRRegionData> own;
    if (!region) {
      own = std::make_unique<NRRegionData>();
      // The sequence's channels first, so that a channel's index is its place in the table.
      for (RegionChannelCallback* channel : renderer->outputChannels)
        if (channel) own->addChannel(channel);
      own->addChannel(&g_colorChannel);
      own->addChannel(&g_alphaChannel);
      own->setRegion(rect.x0, rect.y0, rect.x1, rect.y1);
      own->allocateBuffers();
      region = own.get();
    } else {
      region->setRegion(rect);
    }
    if (sink && markBuckets) sink->markRegion(Color(1.0f, 1.0f, 1.0f), index, rect.x0, rect.y0, rect.x1, rect.y1);
    if (sink) sink->regionBegin(region, index);
    const bool cut = reach > 0 ? !renderFiltered(rc, rect, region, abortWord) : !renderOwn(rc, rect, region, abortWord);
    if (feed) feed->rendered(rect, region, !cut);
    if (!sink) return;
    // A bucket cut by an abort is not reported done.
    if (!cut) sink->regionDone(region, index);
    if (!own) sink->deleteOutputRegion(region, index);
  }
};

void NyraPluginRenderer::outputSize(NyraSequenceData* sequence, int& width, int& height) {
  SequenceDataOutputOptions* options = getOutputOptions(sequence);
  width = options ? options->imgWidth : 640;
  height = options ? options->imgHeight : 480;
}

bool NyraPluginRenderer::imageSizeFits(NyraSequenceData* sequence) {
  int width = 0, height = 0;
  outputSize(sequence, width, height);
  ProgressCallback* progress = sequence ? sequence->progress : nullptr;
  if (width <= 0 || height <= 0) {
    if (progress) progress->logError("The image size %i x %i is not positive; nothing is rendered", width, height);
    return false;
  }
  // The frame buffer keeps four floats a pixel and three for each render channel.
  auto* table =
      sequence ? static_cast<SequenceDataOutputChannels*>(sequence->newInterface(EXT_SDATA_OUTPUT_CHANNELS)) : nullptr;
  const size_t channels = table && table->count > 0 ? static_cast<size_t>(table->count) : 0;
  if (!allocationFits(int64_t(width) * height, sizeof(float) * (4 + 3 * channels))) {
    if (progress)
      progress->logError("An image of %i x %i pixels does not fit in memory; nothing is rendered", width, height);
    return false;
  }
  return true;
}

int NyraPluginRenderer::renderImage(NyraImageData* image) {
  NyraSequenceData* sequence = getSequenceData();
  if (!sequence || !currentFrameRecord) return 0;
  currentImageRecord = image;
  // The hooks have done the frame's work (a bake): no image is rendered.
  if (sequence->options.gi_dontRenderImage) {
    if (sequence->progress) sequence->progress->logInfo("The frame's image is not rendered");
    return 1;
  }
  if (!imageSizeFits(sequence) || !numbersFit(sequence)) return 0;
  // The settings plug-ins write the output options at render begin.
  outputSize(sequence, imgWidth, imgHeight);
  // The frame record tells the shading plug-ins the image's size.
  currentFrameRecord->bmpWidth = imgWidth;
  currentFrameRecord->bmpHeight = imgHeight;
  cameraBasis = cameraFrameBasis(*currentFrameRecord);
  RegionDoneCallback* sink = sequence->regionDoneCallback;
  ProgressCallback* progress = sequence->progress;
  NyraGlobalLightManager* lights = sequence->globalLightManager;
  // The channels of this image and those the core writes itself.
  outputChannels.clear();
  defaultChannels.clear();
  shadedChannels.clear();
  aaChannels.clear();
  if (auto* table = static_cast<SequenceDataOutputChannels*>(sequence->newInterface(EXT_SDATA_OUTPUT_CHANNELS))) {
    for (int i = 0; i < table->count; i++) {
      auto* channel = static_cast<RegionChannelCallback*>(table->elements[i]);
      outputChannels.push_back(channel);
      if (!channel || (channel->getFlags() & kChannelNoFragmentData)) continue;
      const int alias = channel->getAlias(), type = channel->getElementType();
      if ((alias == kChannelZDepth && type == kElementFloat) || (alias == kChannelNodeId && type == kElementInt) ||
          (alias == kChannelBackground && type == kElementColor) || (alias == kChannelVelocity && type == kElementVector))
        defaultChannels.push_back(DefaultChannel{i, alias});
      // Colour channels take what shading stores under their alias in the context's channel fragment,
      // and may take part in the adaptive samplers' decision (their callbacks' colours for it).
      if (type == kElementColor) {
        shadedChannels.push_back(DefaultChannel{i, alias});
        aaChannels.push_back(AAChannel{i, channel});
      }
    }
  }
  shadingFragments.clear();
  shadedAliases.clear();
  shadedIndices.clear();
  if (!shadedChannels.empty()) {
    for (const DefaultChannel& ch : shadedChannels) {
      shadedAliases.push_back(ch.alias);
      shadedIndices.push_back(ch.index);
    }
    shadingFragments.resize(contexts.size());
  }
  cameraMultiplier = sequence->renderCamera ? sequence->renderCamera->getColorMultiplier() : Color(1.0f, 1.0f, 1.0f);
  // The colour mapping of the sequence with the frame's multipliers, none where it changes nothing.
  imageMapping = std::make_unique<ImageColorMapping>(sequence->colorMapping, currentFrameRecord->darkMult,
                                                     currentFrameRecord->brightMult);
  if (!imageMapping->changesColors()) imageMapping.reset();
  // The photons first: the light cache's and the irradiance map's rays may look them up.
  if (PhotonMaps* photons = contexts.empty() || !contexts[0].services ? nullptr : contexts[0].services->photons)
    if (!photons->prepareFrame(this, contexts, threads(), progress)) return prepassFailed(progress);
  // The light cache's paths go through the frame's camera before the image.
  if (GIEngine* gi = contexts.empty() || !contexts[0].services ? nullptr : contexts[0].services->gi)
    if (!gi->prepareFrame(this, contexts, threads(), progress, imgWidth, imgHeight, frameShare.get(), pathFeed))
      return prepassFailed(progress);
  // Then the registered irradiance maps take their samples.
  if (IrradianceMapRegistry* maps = contexts.empty() || !contexts[0].services ? nullptr : contexts[0].services->irradianceMaps)
    if (!maps->prepass(this, contexts, threads(), progress, imgWidth, imgHeight)) return prepassFailed(progress);
  // A render cancelled before its image began leaves the frame buffer as it was: its settings
  // may not even have given the image its size.
  if (setupAborted()) return prepassFailed(progress);
  imageBegin();
  const bool engine = sequence->giEngineKind == 2 && lights;
  if (lights && !engine) lights->imageBegin(this);
  if (sink) {
    sink->imageBegin(this);
    sink->imageSize(imgWidth, imgHeight);
  }
  if (engine) {
    // The engine renders the image in its frame hook or its image hook, which follows it, into
    // the sized frame buffer; no buckets. The client's slaves ask this core's task for work
    // meanwhile.
    if (frameShare) frameShare->openTask(*this);
    lights->frameBegin(this);
    lights->imageBegin(this);
    if (frameShare) frameShare->finish();
    const int stopped = progress && progress->GetAbort();
    if (sink) sink->imageEnd(this);
    lights->imageEnd(this);
    imageEnd();
    if (stopped) noteAbort(progress);
    return stopped ? 0 : 1;
  }

  // The frame's region, within the image; an empty region renders the whole image.
  int x0 = 0, y0 = 0, x1 = imgWidth, y1 = imgHeight;
  frameArea(x0, y0, x1, y1);
  BucketJob job;
  job.renderer = this;
  job.sink = sink;
  job.progress = progress;
  job.markBuckets = sequence->markBuckets;
  job.x0 = x0;
  job.y0 = y0;
  job.x1 = x1;
  job.y1 = y1;
  job.size = sequence->bucketSize > 0 ? sequence->bucketSize : 64;
  job.workers = static_cast<int>(contexts.size());
  job.reach = filterReach();
  // At most one bucket a pixel, so the counts fit an int once the image size fits.
  job.columns = x1 > x0 ? static_cast<int>((int64_t(x1) - x0 + job.size - 1) / job.size) : 0;
  const int rows = y1 > y0 ? static_cast<int>((int64_t(y1) - y0 + job.size - 1) / job.size) : 0;
  job.total = job.columns * rows;
  if (sequence->regionsGenerator && x1 > x0 && y1 > y0) {
    if (orderedRegions(x0, y0, x1, y1, job.ordered)) {
      job.total = static_cast<int>(job.ordered.size());
    } else if (progress) {
      progress->logWarning("The bucket order refused a bucket size of %i x %i; rendering row by row",
                           sequence->regionsSizeX, sequence->regionsSizeY);
    }
  }
  int abort = 0;
  if (bucketFeed) {
    // A slave renders the buckets its client asks for, as they come.
    job.feed = bucketFeed;
    abort = threads()->run(static_cast<int>(contexts.size()), &job, progress, 0);
  } else if (job.total > 0) {
    if (progress) {
      progress->logInfo("Rendering image %i x %i in %i bucket(s)", x1 - x0, y1 - y0, job.total);
      progress->SetTotal(job.total);
      progress->SetProgress(0);
    }
    std::unique_ptr<ClientShare> share = std::move(frameShare);
    if (!share)
      share = startClientShare(sequence, currentFrameRecord->currentFrame, static_cast<int>(contexts.size()), progress);
    if (share) share->open(job);
    abort = threads()->run(static_cast<int>(contexts.size()), &job, progress, 0);
    if (share) {
      // Buckets a slave took but did not bring back render here.
      std::vector<RegionRecord> left = share->finish();
      endShare(share);
      if (!left.empty() && !abort && !(progress && progress->GetAbort())) {
        job.ordered = std::move(left);
        job.total = static_cast<int>(job.ordered.size());
        job.next.store(0);
        abort = threads()->run(static_cast<int>(contexts.size()), &job, progress, 0);
      }
    }
    if (progress && progress->GetAbort()) abort = 1;
    if (abort) noteAbort(progress);
  }
  if (sink) sink->imageEnd(this);
  if (lights) lights->imageEnd(this);
  imageEnd();
  return abort ? 0 : 1;
}

void NyraPluginRenderer::noteAbort(ProgressCallback* progress) {
  if (!progress || abortLogged) return;
  abortLogged = true;
  progress->logInfo("Rendering aborted");
}

void NyraPluginRenderer::endShare(std::unique_ptr<ClientShare>& share) {
  if (!share) return;
  share->finish();
  slaveRays += share->raysTraced();
  share.reset();
}

int NyraPluginRenderer::prepassFailed(ProgressCallback* progress) {
  if (progress && progress->GetAbort()) noteAbort(progress);
  return 0;
}

int NyraPluginRenderer::renderServers() const { return frameShare ? frameShare->serving() : 0; }

void NyraPluginRenderer::frameArea(int& x0, int& y0, int& x1, int& y1) const {
  frameArea(currentFrameRecord, imgWidth, imgHeight, x0, y0, x1, y1);
}

void NyraPluginRenderer::frameArea(const NyraFrameData* frame, int width, int height, int& x0, int& y0, int& x1,
                                   int& y1) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  x0 = y0 = 0;
  x1 = width;
  y1 = height;
  if (!frame) return;
  // Reckoned in 64 bits: the region's far edges may lie past what an int holds.
  x0 = static_cast<int>(std::clamp<int64_t>(frame->rLeft, 0, width));
  y0 = static_cast<int>(std::clamp<int64_t>(frame->rTop, 0, height));
  if (frame->rWidth > 0) x1 = static_cast<int>(std::clamp<int64_t>(int64_t(frame->rLeft) + frame->rWidth, 0, width));
  if (frame->rHeight > 0)
    y1 = static_cast<int>(std::clamp<int64_t>(int64_t(frame->rTop) + frame->rHeight, 0, height));
}

bool NyraPluginRenderer::orderedRegions(int x0, int y0, int x1, int y1, std::vector<RegionRecord>& out) {
  NyraSequenceData* sequence = getSequenceData();
  RegsGen* order = sequence ? sequence->regionsGenerator : nullptr;
  if (!order ||
      order->init(x0, y0, x1 - x0, y1 - y0, sequence->regionsSizeX, sequence->regionsSizeY, sequence->regionsMode) != 0)
    return false;
  order->generate();
  order->reset(sequence->regionsReverse);
  int index = 0;
  while (const Region* r = order->getNext(&index)) {
    RegionRecord rect;
    rect.x0 = r->x0;
    rect.y0 = r->y0;
    rect.x1 = r->x1;
    rect.y1 = r->y1;
    rect.width = r->width;
    rect.height = r->height;
    out.push_back(rect);
  }
  return true;
}

std::vector<RegionRecord> NyraPluginRenderer::frameRegions() {
  int x0, y0, x1, y1;
  frameArea(x0, y0, x1, y1);
  std::vector<RegionRecord> regions;
  if (x1 <= x0 || y1 <= y0) return regions;
  if (getSequenceData() && getSequenceData()->regionsGenerator && orderedRegions(x0, y0, x1, y1, regions))
    return regions;
  regions.clear();
  const NyraSequenceData* sequence = getSequenceData();
  const int size = sequence && sequence->bucketSize > 0 ? sequence->bucketSize : 64;
  for (int y = y0; y < y1; y += size)
    for (int x = x0; x < x1; x += size) {
      RegionRecord rect;
      rect.x0 = x;
      rect.y0 = y;
      rect.x1 = std::min(x1, x + size);
      rect.y1 = std::min(y1, y + size);
      rect.width = rect.x1 - rect.x0;
      rect.height = rect.y1 - rect.y0;
      regions.push_back(rect);
    }
  return regions;
}

// The light manager.

DefaultGlobalLightManager::~DefaultGlobalLightManager() = default;
Color DefaultGlobalLightManager::evalLight(const NyraContext& rc, BRDFSampler& sampler) {
  return rc.coreDirectLight(sampler);
}
Color DefaultGlobalLightManager::evalDiffuse(const NyraContext& rc) { return rc.coreDiffuse(); }
int DefaultGlobalLightManager::isGatheringPoint(const NyraContext&) { return 0; }
Color DefaultGlobalLightManager::getRayContribution(const NyraContext&) { return Color(0.0f, 0.0f, 0.0f); }
Color DefaultGlobalLightManager::evalIndirect(NyraContext&, const Color&) { return Color(0.0f, 0.0f, 0.0f); }
int DefaultGlobalLightManager::saveIrradianceMap(int, const char*, ProgressCallback*) { return 0; }
int DefaultGlobalLightManager::resetIrradianceMap() { return 1; }
void DefaultGlobalLightManager::getIrradianceMapInfo(int& samples, unsigned& bytes) {
  samples = 0;
  bytes = 0;
}
void DefaultGlobalLightManager::resetPhotonMaps() {}
int DefaultGlobalLightManager::saveCausticsPhotonMap(const char*) { return 0; }
void DefaultGlobalLightManager::getCausticsPhotonMapInfo(int& photons, unsigned& bytes) {
  photons = 0;
  bytes = 0;
}
int DefaultGlobalLightManager::saveGlobalPhotonMap(const char*) { return 0; }
void DefaultGlobalLightManager::getGlobalPhotonMapInfo(int& photons, unsigned& bytes) {
  photons = 0;
  bytes = 0;
}
void DefaultGlobalLightManager::resetLightCache() {}
int DefaultGlobalLightManager::saveLightCache(const char*) { return 0; }
void DefaultGlobalLightManager::getLightCacheInfo(int& samples, unsigned& bytes) {
  samples = 0;
  bytes = 0;
}

DefaultGlobalLightManager* newDefaultGlobalLightManager() { return new DefaultGlobalLightManager(); }
void deleteDefaultGlobalLightManager(DefaultGlobalLightManager* manager) { delete manager; }

}  // namespace NUtils
