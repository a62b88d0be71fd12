// TexLayered: a stack of colour textures composited bottom up, each layer combined with the
// result of the layers below it by one of thirteen blend modes; an optional float texture scales
// the result. The layers are whole textures evaluated at the shading point.
#pragma once

#include <vector>

#include "plugins/framework/plugin_library.h"
#include "plugins/textures/base/common_texture.h"

namespace nyra_TexLayered {
using namespace NUtils;

enum BlendMode {
  blendNone = 0,
  blendOver,
  blendIn,
  blendOut,
  blendAdd,
  blendSubtract,
  blendMultiply,
  blendDifference,
  blendLighten,
  blendDarken,
  blendSaturate,
  blendDesaturate,
  blendIlluminate,
};

// The running result A after a layer of colour C with the mode; modes outside 0 to 12 leave it.
void blendLayer(int mode, AColor& A, const AColor& C);
// The bounds [lo, hi] of the running result after a layer bounded by [cl, ch] with the mode.
void blendLayerBounds(int mode, AColor& lo, AColor& hi, const AColor& cl, const AColor& ch);

class TexLayered : public CommonTexture {
 public:
  static constexpr const char* typeName = "TexLayered";
  static constexpr PluginID pluginID = 2006080801;
  static constexpr InterfaceID mainInterface = EXT_TEXTURE;

  static void parameters(ParamTable<TexLayered>& p) {
    addCommonTextureParams(p);
    p.addParamPlugin("textures", &TexLayered::layers, EXT_TEXTURE, 0);
    p.addParamInt("blend_modes", nullptr, 1, 0,
                  "0:None, 1:Over, 2:In, 3:Out, 4:Add, 5:Subtract, 6:Multiply, 7:Difference, 8:Lighten, 9:Darken, "
                  "10:Saturate, 11:Desaturate, 12:Illuminate");
    p.addParamTextureFloat("alpha", &TexLayered::alpha, -1);
  }

  explicit TexLayered(NyraPluginDesc* desc) : CommonTexture(desc, 0) { bindParameters(this); }

  // The layers' texture parts and their modes at the frame's time; a layer without a mode of its
  // own is Over.
  void frameBegin(NyraRenderer* renderer) override;
  void frameEnd(NyraRenderer* renderer) override;
  AColor evalColor(const NyraContext& rc, bool& valid) override;
  void evalColorBounds(AColor& low, AColor& high) override;
  Vector evalBumpGradient(const NyraContext&, bool&) override { return Vector(0.0f, 0.0f, 0.0f); }

  NyraPluginList layers;
  TextureFloatInterface* alpha = nullptr;

 private:
  // Built at frame begin, emptied at frame end; a null entry is a layer that is skipped.
  std::vector<TextureInterface*> layerTextures;
  std::vector<int> layerModes;
};

}  // namespace nyra_TexLayered
