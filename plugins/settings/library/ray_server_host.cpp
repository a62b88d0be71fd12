/*
 * Lends one ray server to the renderer and its sequence data while this object keeps ownership, so
 * end() withdraws both pointers before deleting the server. SettingsRaycaster calls begin() at
 * render begin and end() at render end, and the destructor covers a render that was never ended.
 */
#include "plugins/settings/library/ray_server_host.h"

#include "core/shading/renderer_shading.h"
#include "plugins/settings/library/settings_raycaster.h"

namespace nyra_Settings {

RayServerHost::~RayServerHost() { end(); }

void RayServerHost::begin(NyraRenderer* renderer, const RayServerOptions& options) {
  // Has to come first: a server still hosted on this sequence would otherwise make the check below
  // refuse the new one.
  end();
  NyraSequenceData* sequence = renderer ? renderer->getSequenceData() : nullptr;
  if (!sequence || sequence->rayServer) return;
  server_ = std::make_unique<HostedRayServer>();
  server_->setOptions(&options);
  renderer_ = renderer;
  sequence_ = sequence;
  sequence->rayServer = server_.get();
  setShadingRayServer(renderer, server_.get());
}

void RayServerHost::end() {
  if (!server_) return;
  if (sequence_ && sequence_->rayServer == server_.get()) sequence_->rayServer = nullptr;
  setShadingRayServer(renderer_, nullptr);
  server_.reset();
  renderer_ = nullptr;
  sequence_ = nullptr;
}

// SettingsRaycaster hosts the render's ray server with its values as the options.
void SettingsRaycaster::renderBegin(NyraRenderer* renderer) {
  if (paramList) paramList->cacheParams(0.0, TracePoint(0.0, 0.0, 0.0));
  RayServerOptions options;
  options.maxLevels = maxLevels;
  options.faceLevelCoef = faceLevelCoef;
  options.minLeafSize = minLeafSize;
  options.optLevel = optLevel;
  host.begin(renderer, options);
}

void SettingsRaycaster::renderEnd(NyraRenderer*) { host.end(); }

}  // namespace nyra_Settings
