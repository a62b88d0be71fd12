#include "plugins/framework/nyra_plugin.h"

namespace NUtils {

void nyraPluginFrameBegin(NyraPluginInterface* plugin, NyraRenderer* /*renderer*/) {
  if (!plugin) return;
  // The renderer's frame time reaches the plug-ins once the renderer classes keep frame data;
  // until then every frame is cached at time 0.
  if (NyraParameterList* list = plugin->getParameterList()) list->cacheParams(0.0, TracePoint(0.0, 0.0, 0.0));
}

}  // namespace NUtils
