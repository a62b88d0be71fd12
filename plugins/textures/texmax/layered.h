// TexLayeredMax: a list of textures stacked in order, each weighted by its mask's intensity and
// its opacity and blended by its code; an optional float texture scales the result.
#pragma once

#include <vector>

#include "plugins/textures/base/common_texture.h"

namespace nyra_TexMax {
using namespace NUtils;

class TexLayeredMax : public CommonTexture {
 public:
  static constexpr const char* typeName = "TexLayeredMax";
  static constexpr PluginID pluginID = 2008072702;
  static constexpr InterfaceID mainInterface = EXT_TEXTURE;

  static void parameters(ParamTable<TexLayeredMax>& p) {
    addCommonTextureParams(p);
    p.addParamPlugin("textures", &TexLayeredMax::textures, EXT_TEXTURE, 0);
    p.addParamPlugin("masks", &TexLayeredMax::masks, EXT_TEXTURE, 0);
    p.addParamInt("blend_modes", nullptr, 1, 0,
                  "0:None, 1:Over, 2:In, 3:Out, 4:Add, 5:Subtract, 6:Multiply, 7:Difference, 8:Lighten, 9:Darken, "
                  "10:Saturate, 11:Desaturate, 12:Illuminate");
    p.addParamFloat("opacities", nullptr, 1.0f, 0, "The opacity of each texture");
    p.addParamTextureFloat("alpha", &TexLayeredMax::alpha, -1);
  }

  explicit TexLayeredMax(NyraPluginDesc* desc) : CommonTexture(desc, 0) { bindParameters(this); }

  void frameBegin(NyraRenderer* renderer) override;
  void frameEnd(NyraRenderer* renderer) override;
  AColor evalColor(const NyraContext& rc, bool& valid) override;
  void evalColorBounds(AColor& low, AColor& high) override;
  Vector evalBumpGradient(const NyraContext& rc, bool& valid) override;

  NyraPluginList textures;
  NyraPluginList masks;
  TextureFloatInterface* alpha = nullptr;

 private:
  // One layer's colour and weight; false for a layer without a texture.
  bool layer(const NyraContext& rc, size_t i, AColor& c, float& e) const;

  // Built at frame begin, emptied at frame end.
  std::vector<TextureInterface*> layerTextures;
  std::vector<TextureInterface*> layerMasks;
  std::vector<int> blendModes;
  std::vector<float> opacities;
};

}  // namespace nyra_TexMax
