// TexMaskMax scales a texture by the intensity of a mask; TexMix blends color1 and color2 by a
// fixed amount or a mix texture's intensity, optionally through a smooth transition zone.
#pragma once

#include "plugins/framework/plugin_library.h"
#include "plugins/framework/texture_plugin.h"
#include "plugins/textures/base/blending_texture.h"

namespace nyra_TexMax {
using namespace NUtils;

// Samples its inputs afresh on every call and keeps no frame state. An unconnected texture falls
// back to white and an unconnected mask to a factor of 1.
class TexMaskMax : public NyraTexture {
 public:
  static constexpr const char* typeName = "TexMaskMax";
  static constexpr PluginID pluginID = 2009031701;
  static constexpr InterfaceID mainInterface = EXT_TEXTURE;

  static void parameters(ParamTable<TexMaskMax>& p) {
    p.addParamTexture("texture", &TexMaskMax::texture, AColor(1.0f, 1.0f, 1.0f, 1.0f), -1, "The base texture");
    p.addParamTexture("mask", &TexMaskMax::mask, AColor(1.0f, 1.0f, 1.0f, 1.0f), -1, "The mask texture");
    p.addParamBool("invert_mask", &TexMaskMax::invert_mask, false, -1, "true to invert the mask");
  }

  explicit TexMaskMax(NyraPluginDesc* desc) : NyraTexture(desc) { bindParameters(this); }

  AColor getTexColor(const NyraContext& rc) override;
  void getTexColorBounds(AColor& low, AColor& high) override;
  // The texture's own gradient times the mask factor; the mask counts as constant over the step.
  Vector getColorBumpGradient(const NyraContext& rc) override;

  TextureInterface* texture = nullptr;
  TextureInterface* mask = nullptr;
  // Turns an intensity i into 1 - i. It has no effect without a mask.
  int invert_mask = 0;

 private:
  float maskFactor(const NyraContext& rc) const;
};

// Supplies only the amount for the base's blend. It is registered as "TexMix", which differs from
// the class name.
class TexMixMax : public Blending_Texture_3d {
 public:
  static constexpr const char* typeName = "TexMix";
  static constexpr PluginID pluginID = 2008210701;
  static constexpr InterfaceID mainInterface = EXT_TEXTURE;

  static void parameters(ParamTable<TexMixMax>& p) {
    addBlending3dTextureParams(p);
    p.addParamTexture("mix_map", &TexMixMax::mix_map, AColor(0.5f, 0.5f, 0.5f, 1.0f), -1, "Mix amount texture");
    p.addParamFloat("mix_amount", &TexMixMax::mix_amount, 0.0f, -1, "Mix amount");
    p.addParamFloat("transition_upper", &TexMixMax::transition_upper, 0.7f, -1, "Transition zone - upper");
    p.addParamFloat("transition_lower", &TexMixMax::transition_lower, 0.3f, -1, "Transition zone - lower");
    p.addParamInt("use_curve", &TexMixMax::use_curve, 0, -1, "If true the blend curve is used");
  }

  explicit TexMixMax(NyraPluginDesc* desc) : Blending_Texture_3d(desc, 2) { bindParameters(this); }

  float getBlendAmount(const NyraContext& rc, bool& clamp) override;
  // The amount is treated as constant for bump, also when mix_map varies it.
  Vector getBlendAmountGradient(const NyraContext&) override { return Vector(0.0f, 0.0f, 0.0f); }

  TextureInterface* mix_map = nullptr;
  // Read only while mix_map is unset.
  float mix_amount = 0.0f;
  // The zone applies only with a mix_map and use_curve on. Intensities from this value up give 1,
  // those below transition_lower give 0.
  float transition_upper = 0.7f;
  float transition_lower = 0.3f;
  int use_curve = 0;
};

}  // namespace nyra_TexMax
