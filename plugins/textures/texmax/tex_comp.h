// TexCompMax: two colour textures combined component by component (alpha included) by one of seven
// operators, with the bump gradient of each operator's derivative rule.
#pragma once

#include "plugins/textures/base/common_texture.h"

namespace nyra_TexMax {
using namespace NUtils;

class TexCompMax : public CommonTexture {
 public:
  static constexpr const char* typeName = "TexCompMax";
  static constexpr PluginID pluginID = 2009040156;
  static constexpr InterfaceID mainInterface = EXT_TEXTURE;

  enum Operator { opAdd, opSubtract, opDifference, opMultiply, opDivide, opMinimum, opMaximum };

  static void parameters(ParamTable<TexCompMax>& p) {
    addCommonTextureParams(p);
    p.addParamTexture("sourceA", &TexCompMax::sourceA, -1, "Left hand side texture.");
    p.addParamTexture("sourceB", &TexCompMax::sourceB, -1, "Right hand side texture.");
    p.addParamInt("operator", &TexCompMax::op, 0, -1,
                  "0:Add, 1:Subtract, 2:Difference, 3:Multiply, 4:Divide, 5:Minimum, 6:Maximum");
  }

  explicit TexCompMax(NyraPluginDesc* desc) : CommonTexture(desc, 0) { bindParameters(this); }

  AColor evalColor(const NyraContext& rc, bool& valid) override;
  void evalColorBounds(AColor& low, AColor& high) override;
  Vector evalBumpGradient(const NyraContext& rc, bool& valid) override;

  TextureInterface* sourceA = nullptr;
  TextureInterface* sourceB = nullptr;
  int op = opAdd;  // the parameter "operator"
};

}  // namespace nyra_TexMax
