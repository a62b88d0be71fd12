// TexFalloff of the Max-style library: the falloff types 0 to 4 without the angular blend.
#pragma once

#include "plugins/textures/base/falloff.h"

namespace nyra_TexMax {
using namespace NUtils;

class TexFalloff : public FalloffTexture {
 public:
  static constexpr const char* typeName = "TexFalloff";
  static constexpr PluginID pluginID = 2007110201;
  static constexpr InterfaceID mainInterface = EXT_TEXTURE;

  static void parameters(ParamTable<TexFalloff>& p) {
    addFalloffParams(p,
                     "Type (0 - towards/away, 1 - perpendicular/parallel, 2 - Fresnel, 3 - shadow/light, 4 - distance "
                     "blend)",
                     false);
  }

  explicit TexFalloff(NyraPluginDesc* desc) : FalloffTexture(desc, false) { bindParameters(this); }
};

}  // namespace nyra_TexMax
