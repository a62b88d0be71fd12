// The render's ray server, hosted by the settings library: created at render begin with the
// ray-caster settings as its options, put on the sequence data (where the geometry plug-ins find
// it) and handed to the renderer, which traces every ray through it. The core builds it after the
// frame-begin hooks and empties it before the frame-end hooks, while its geometry still exists.
#pragma once

#include <memory>

#include "core/renderer.h"
#include "plugins/settings/raytrees/dynhandler.h"

namespace nyra_Settings {
using namespace NUtils;

class RayServerHost {
public:
  RayServerHost() = default;
  RayServerHost(const RayServerHost&) = delete;
  RayServerHost& operator=(const RayServerHost&) = delete;
  ~RayServerHost();

  // Hosts a new server, unless the sequence already has one (then nothing is hosted).
  void begin(NyraRenderer* renderer, const RayServerOptions& options);
  // Takes the server back from the sequence and the renderer and deletes it.
  void end();
  HostedRayServer* server() const { return server_.get(); }

private:
  std::unique_ptr<HostedRayServer> server_;
  NyraRenderer* renderer_ = nullptr;
  NyraSequenceData* sequence_ = nullptr;
};

}  // namespace nyra_Settings
