// The shading services of a renderer's sequence: made when the sequence begins, filled from the
// scene (lights) and the renderer (environment), given a ray server by whoever builds one.
#pragma once

#include "core/shading/services.h"
#include "sdk/interfaces/nyra_api.h"

class PluginManager;

namespace NUtils {

class NyraRenderer;
class NyraSequenceData;
class RayServerInterface;

// Makes and publishes the services of the renderer for the sequence: the sequence's thread count,
// the lights among the manager's instances (those answering EXT_LIGHT) and an environment that
// the renderer's shadeEnvironment gives. Replaces services attached before.
NYRA_API ShadingServices* attachShading(NyraRenderer* renderer, NyraSequenceData* sequence, ::PluginManager* manager);
// Unpublishes and frees them.
NYRA_API void detachShading(NyraRenderer* renderer);
// The ray server the renderer's rays are traced through (null: the renderer's own tracing).
NYRA_API void setShadingRayServer(NyraRenderer* renderer, RayServerInterface* server);
// The same for services at hand: the server, and the core's own server's any-hit search when it
// is that one.
NYRA_API void useRayServer(ShadingServices& services, RayServerInterface* server);

}  // namespace NUtils
