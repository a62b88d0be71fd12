// UVWGenObjectBBox: the position of the shading point inside the bounding box of the object it
// lies on, in the object's own space: (0, 0, 0) at the box's minimum corner, (1, 1, 1) at its
// maximum corner.
#pragma once

#include "plugins/textures/base/uvwgen_base.h"

namespace nyra_TexMax {
using namespace NUtils;

class UVWGenObjectBBox : public UVWGenBase {
 public:
  static constexpr const char* typeName = "UVWGenObjectBBox";
  static constexpr PluginID pluginID = 2007110302;
  // The descriptor names no interface but the plug-in's own; instances answer EXT_UVWGEN.
  static constexpr InterfaceID mainInterface = EXT_NYRA_PLUGIN;

  static void parameters(ParamTable<UVWGenObjectBBox>& p) { addUVWGenParams(p); }

  explicit UVWGenObjectBBox(NyraPluginDesc* desc) : UVWGenBase(desc) { bindParameters(this); }

  Transform getBaseTransform(const NyraContext& rc, bool& valid) override;
};

}  // namespace nyra_TexMax
