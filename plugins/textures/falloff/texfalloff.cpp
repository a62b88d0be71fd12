// nyra_TexFalloff ("Falloff"): the falloff texture with the angular blend (type 5) between
// "angle_start" and "angle_stop" besides the types of the Max-style library's falloff, which
// registers the same type id and name.
#include "plugins/framework/plugin_library.h"
#include "plugins/textures/base/falloff.h"

namespace nyra_TexFalloff {
using namespace NUtils;

class TexFalloff : public FalloffTexture {
 public:
  static constexpr const char* typeName = "TexFalloff";
  static constexpr PluginID pluginID = 2007110201;
  static constexpr InterfaceID mainInterface = EXT_TEXTURE;

  static void parameters(ParamTable<TexFalloff>& p) {
    addFalloffParams(p,
                     "Type (0 - towards/away, 1 - perpendicular/parallel, 2 - Fresnel, 3 - shadow/light, 4 - distance "
                     "blend) 5 - Angular blend",
                     true);
  }

  explicit TexFalloff(NyraPluginDesc* desc) : FalloffTexture(desc, true) { bindParameters(this); }
};

}  // namespace nyra_TexFalloff

NYRA_LISTED_PLUGIN(TexFalloffDesc, nyra_TexFalloff::TexFalloff)
NYRA_PLUGIN_LIST_LIBRARY("Falloff", "Falloff texture plugins for Nyra")
