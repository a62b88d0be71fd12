// Textures that convert or recombine the output of other textures: colour to float, float to
// colour, the channel product of two colours and the 3x3 tint of one.
#pragma once

#include "plugins/framework/plugin_library.h"
#include "plugins/framework/texture_plugin.h"

namespace nyra_TexMax {
using namespace NUtils;

// The mean of a colour texture's red, green and blue.
class TexColorToFloat : public NyraTextureFloat {
 public:
  static constexpr const char* typeName = "TexColorToFloat";
  static constexpr PluginID pluginID = 2009042401;
  static constexpr InterfaceID mainInterface = EXT_TEXTURE_FLOAT;

  // Declared as a float texture, bound as a colour texture.
  static void parameters(ParamTable<TexColorToFloat>& p) {
    p.addParamTextureFloat("input", &TexColorToFloat::input, 0.0f, -1, "The color value");
  }

  explicit TexColorToFloat(NyraPluginDesc* desc) : NyraTextureFloat(desc) { bindParameters(this); }

  float getTexFloat(const NyraContext& rc) override;
  void getTexFloatBounds(float& low, float& high) override;
  Vector getFloatBumpGradient(const NyraContext& rc) override;

  TextureInterface* input = nullptr;
};

// A float texture as a grey colour; its shader source is the float texture's.
class TexFloatToColor : public WithRTTex<NyraTexture> {
 public:
  static constexpr const char* typeName = "TexFloatToColor";
  static constexpr PluginID pluginID = 2009041701;
  static constexpr InterfaceID mainInterface = EXT_TEXTURE;

  static void parameters(ParamTable<TexFloatToColor>& p) {
    p.addParamTextureFloat("input", &TexFloatToColor::input, 0.0f, -1, "The float value");
  }

  explicit TexFloatToColor(NyraPluginDesc* desc) : WithRTTex<NyraTexture>(desc) { bindParameters(this); }

  AColor getTexColor(const NyraContext& rc) override;
  void getTexColorBounds(AColor& low, AColor& high) override;
  Vector getColorBumpGradient(const NyraContext& rc) override;
  int getRTTexSource(const char* output, const char* var, const char* sourceKind, ShaderSource& source,
                     OCLData& oclData) override;

  TextureFloatInterface* input = nullptr;
};

// The channel product of two colour textures; alpha_mode picks the alpha: 0 color_a's, 1
// color_b's, anything else their product.
class TexRGBMultiply : public NyraTexture {
 public:
  static constexpr const char* typeName = "TexRGBMultiplyMax";
  static constexpr PluginID pluginID = 2009032302;
  static constexpr InterfaceID mainInterface = EXT_TEXTURE;

  static void parameters(ParamTable<TexRGBMultiply>& p) {
    p.addParamTexture("color_a", &TexRGBMultiply::color_a, AColor(1.0f, 1.0f, 1.0f, 1.0f), -1, "The first texture");
    p.addParamTexture("color_b", &TexRGBMultiply::color_b, AColor(1.0f, 1.0f, 1.0f, 1.0f), -1, "The second texture");
    p.addParamInt("alpha_mode", &TexRGBMultiply::alpha_mode, 2, -1,
                  "Alpha mode (0 - from color_a, 1 - from color_b, 2 - multiply");
  }

  explicit TexRGBMultiply(NyraPluginDesc* desc) : NyraTexture(desc) { bindParameters(this); }

  AColor getTexColor(const NyraContext& rc) override;
  void getTexColorBounds(AColor& low, AColor& high) override;
  Vector getColorBumpGradient(const NyraContext& rc) override;

  TextureInterface* color_a = nullptr;
  TextureInterface* color_b = nullptr;
  int alpha_mode = 2;
};

// A colour texture's red, green and blue mapped onto three tint colours.
class TexRGBTint : public NyraTexture {
 public:
  static constexpr const char* typeName = "TexRGBTintMax";
  static constexpr PluginID pluginID = 2009032301;
  static constexpr InterfaceID mainInterface = EXT_TEXTURE;

  static void parameters(ParamTable<TexRGBTint>& p) {
    p.addParamTexture("texture", &TexRGBTint::texture, AColor(1.0f, 1.0f, 1.0f, 1.0f), -1, "The texture");
    p.addParamColor("red", &TexRGBTint::red, Color(1.0f, 0.0f, 0.0f), -1, "The red color");
    p.addParamColor("green", &TexRGBTint::green, Color(0.0f, 1.0f, 0.0f), -1, "The green color");
    p.addParamColor("blue", &TexRGBTint::blue, Color(0.0f, 0.0f, 1.0f), -1, "The blue color");
  }

  explicit TexRGBTint(NyraPluginDesc* desc) : NyraTexture(desc) { bindParameters(this); }

  AColor getTexColor(const NyraContext& rc) override;
  void getTexColorBounds(AColor& low, AColor& high) override;
  Vector getColorBumpGradient(const NyraContext& rc) override;

  Color red{1.0f, 0.0f, 0.0f}, green{0.0f, 1.0f, 0.0f}, blue{0.0f, 0.0f, 1.0f};
  TextureInterface* texture = nullptr;
};

}  // namespace nyra_TexMax
