/*
 * Asks the hit's shade data for its fur interface on every lookup and gives distance 0 when either
 * is missing.
 */
#include "plugins/textures/texmaya/hair_textures.h"

#include "core/mapped_surface.h"

namespace nyra_TexMaya {

float DistanceAlongStrandTex::getTexFloat(const NyraContext& rc) {
  PluginBase* shade = rc.hitShadeData();
  auto* fur = shade ? static_cast<NyraFurSamplingInterface*>(shade->newInterface(EXT_NYRA_FUR_SAMPLING)) : nullptr;
  return fur ? fur->getDistanceAlongStrand(rc) : 0.0f;
}

}  // namespace nyra_TexMaya
