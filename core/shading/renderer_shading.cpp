/*
 * Keeps one heap block per renderer, holding its shading services together with the lights,
 * sampler and environment they point to. attachShading drops the renderer's earlier block, fills a
 * new one, stores it in a locked map and only then publishes it; detachShading takes it out again.
 * The ray server is set separately, on services already attached.
 */
#include "core/shading/renderer_shading.h"

#include "core/shading/core_rayserver.h"

#include <map>
#include <memory>
#include <mutex>

#include "core/records.h"
#include "core/renderer.h"
#include "core/shading/interfaces.h"
#include "sdk/interfaces/context.h"
#include "sdk/plugman/plugin_manager.h"

namespace NUtils {

namespace {

// The environment the renderer gives a ray that leaves the scene.
class RendererEnvironment : public EnvironmentSource {
 public:
  explicit RendererEnvironment(NyraRenderer* r) : renderer(r) {}
  Color getEnvironment(const NyraContext& rc) override {
    // The colour comes back in the context's own envResult, so the caller's context is written to
    // although it arrives const.
    NyraContext& c = const_cast<NyraContext&>(rc);
    renderer->shadeEnvironment(c);
    return c.envResult.color;
  }
  NyraRenderer* renderer;
};

// What every render thread reads at every shading point, on spans of its own: no write to a heap
// neighbour takes its lines from the readers.
struct Attached {
  alignas(kThreadSlotAlign) ShadingServices services;
  alignas(kThreadSlotAlign) GlobalLightManager lights;
  alignas(kThreadSlotAlign) DMCSampler dmc;
  alignas(kThreadSlotAlign) std::unique_ptr<RendererEnvironment> environment;
};

std::mutex attachLock;
std::map<NyraRenderer*, std::unique_ptr<Attached>>& attachedByRenderer() {
  static std::map<NyraRenderer*, std::unique_ptr<Attached>> m;
  return m;
}

}  // namespace

ShadingServices* attachShading(NyraRenderer* renderer, NyraSequenceData* sequence, ::PluginManager* manager) {
  if (!renderer) return nullptr;
  detachShading(renderer);
  auto a = std::make_unique<Attached>();
  a->environment = std::make_unique<RendererEnvironment>(renderer);
  ShadingServices& s = a->services;
  s.renderThreads = sequence ? sequence->renderThreadCount() : 1;
  s.progress = sequence ? sequence->progress : nullptr;
  s.lightManager = &a->lights;
  s.dmcSampler = &a->dmc;
  s.environment = a->environment.get();
  s.prepareContexts();
  if (manager) {
    struct Lights : EnumPluginCallback {
      GlobalLightManager* lights;
      int enumPlugin(Plugin* plugin) override {
        if (plugin) lights->addLight(static_cast<LightInterface*>(plugin->newInterface(EXT_LIGHT)));
        return 1;
      }
    } walk;
    walk.lights = &a->lights;
    manager->enumPlugins(&walk);
  }
  // Taken before the move empties a; the block itself stays put on the heap, so this pointer and
  // those inside the services hold.
  ShadingServices* result = &a->services;
  {
    std::lock_guard<std::mutex> g(attachLock);
    attachedByRenderer()[renderer] = std::move(a);
  }
  setShadingServices(renderer, result);
  return result;
}

void detachShading(NyraRenderer* renderer) {
  // Outlives the lock and the unpublishing below, so the block is freed only on return.
  std::unique_ptr<Attached> gone;
  {
    std::lock_guard<std::mutex> g(attachLock);
    auto it = attachedByRenderer().find(renderer);
    if (it == attachedByRenderer().end()) return;
    gone = std::move(it->second);
    attachedByRenderer().erase(it);
  }
  setShadingServices(renderer, nullptr);
}

void useRayServer(ShadingServices& services, RayServerInterface* server) {
  services.rayServer = server;
  // Null for a null server or one of another type, so no earlier core server stays behind.
  services.coreRayServer = dynamic_cast<CoreRayServer*>(server);
}

void setShadingRayServer(NyraRenderer* renderer, RayServerInterface* server) {
  // Without attached services the call does nothing, and a new attach starts from new services, so
  // the server must be set after each attach.
  if (ShadingServices* s = getShadingServices(renderer)) useRayServer(*s, server);
}

}  // namespace NUtils
