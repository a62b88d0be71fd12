#include "core/renderer.h"
#include "sdk/interfaces/nyra_plugin.h"

namespace NUtils {

void nyraPluginFrameBegin(NyraPluginInterface* plugin, NyraRenderer* renderer) {
  if (!plugin) return;
  // The members take their values at the frame's time (0 without a renderer).
  const double time = renderer ? renderer->getFrameData().t : 0.0;
  if (NyraParameterList* list = plugin->getParameterList()) list->cacheParams(time, TracePoint(0.0, 0.0, 0.0));
}

}  // namespace NUtils
