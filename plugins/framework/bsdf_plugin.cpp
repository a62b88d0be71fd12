/*
 * Checks a BSDF's parameters as each frame begins, and the numbers it derives from them only if
 * those passed.
 */
#include "plugins/framework/bsdf_plugin.h"

#include "core/renderer.h"

namespace NUtils {

void NyraBSDF::frameBegin(NyraRenderer* renderer) {
  NyraPlugin::frameBegin(renderer);
  PluginNumbers numbers(renderer ? renderer->getSequenceData() : nullptr, this);
  // Without a renderer the parameters are checked at time 0.
  if (numbers.checkParameters(paramList, renderer ? renderer->getFrameData().t : 0.0).passed()) checkNumbers(numbers);
}

}  // namespace NUtils
