// Textures that blend a constant with a texture and describe themselves to the interactive engine.
#pragma once

#include "plugins/framework/plugin_library.h"
#include "plugins/framework/texture_plugin.h"

namespace nyra_TexMax {
using namespace NUtils;

// color blended with a texture by texture_multiplier and the texture's alpha, optionally inverted.
class TexCombineColor : public WithRTTex<NyraTexture> {
 public:
  static constexpr const char* typeName = "TexCombineColor";
  static constexpr PluginID pluginID = 2009031702;
  static constexpr InterfaceID mainInterface = EXT_TEXTURE;

  // Binds the parameter names to the fields. The defaults of the colour and the numbers appear
  // again in the member initialisers below and should be kept equal to them.
  static void parameters(ParamTable<TexCombineColor>& p) {
    using C = TexCombineColor;
    p.addParamColor("color", &C::color, Color(0.0f, 0.0f, 0.0f), -1, "The color value");
    p.addParamTexture("texture", &C::texture, AColor(1.0f, 1.0f, 1.0f, 1.0f), -1, "The texture");
    p.addParamFloat("texture_multiplier", &C::texture_multiplier, 1.0f, -1,
                    "The texture multiplier (blends between the value and the texture)");
    // Declared as a boolean but stored in an int, which the code tests for being non-zero.
    p.addParamBool("result_invert", &C::result_invert, false, -1, "true to invert the result");
  }

  explicit TexCombineColor(NyraPluginDesc* desc) : WithRTTex<NyraTexture>(desc) { bindParameters(this); }

  // The result always has alpha 1; the texture's alpha is used up in the blend.
  AColor getTexColor(const NyraContext& rc) override;
  // Takes no shading context, so the range has to come from the input's own bounds. Without a
  // texture both ends equal the constant colour.
  void getTexColorBounds(AColor& low, AColor& high) override;
  Vector getColorBumpGradient(const NyraContext& rc) override;
  // Writes a parameter list when sourceKind is MaterialDescriptor and assignments to var
  // otherwise. The output argument is ignored.
  int getRTTexSource(const char* output, const char* var, const char* sourceKind, ShaderSource& source,
                     OCLData& oclData) override;

  Color color{0.0f, 0.0f, 0.0f};
  // Null means that no texture is connected, and the methods test for it before sampling. The
  // class never deletes it.
  TextureInterface* texture = nullptr;
  // Not limited to 0 to 1. At 1 an opaque texture replaces the constant completely; at 0 sampling
  // returns the constant without calling the texture.
  float texture_multiplier = 1.0f;
  int result_invert = 0;
};

// A texture composited over color by its own alpha, the whole scaled by result_multiplier.
class TexCombineColorLightMtl : public WithRTTex<NyraTexture> {
 public:
  static constexpr const char* typeName = "TexCombineColorLightMtl";
  static constexpr PluginID pluginID = 2009052002;
  static constexpr InterfaceID mainInterface = EXT_TEXTURE;

  static void parameters(ParamTable<TexCombineColorLightMtl>& p) {
    using C = TexCombineColorLightMtl;
    p.addParamColor("color", &C::color, Color(0.0f, 0.0f, 0.0f), -1, "The color value");
    p.addParamTexture("texture", &C::texture, AColor(1.0f, 1.0f, 1.0f, 1.0f), -1, "The texture");
    p.addParamFloat("result_multiplier", &C::result_multiplier, 1.0f, -1, "A multiplier for the final result");
  }

  explicit TexCombineColorLightMtl(NyraPluginDesc* desc) : WithRTTex<NyraTexture>(desc) { bindParameters(this); }

  AColor getTexColor(const NyraContext& rc) override;
  void getTexColorBounds(AColor& low, AColor& high) override;
  // The texture's gradient times result_multiplier, or zero without a texture; neither the
  // constant nor alpha enters.
  Vector getColorBumpGradient(const NyraContext& rc) override;
  int getRTTexSource(const char* output, const char* var, const char* sourceKind, ShaderSource& source,
                     OCLData& oclData) override;

  Color color{0.0f, 0.0f, 0.0f};
  TextureInterface* texture = nullptr;
  // Scales the blend after both parts are added. Sampling uses it only when a texture is
  // connected, as the constant alone is returned unscaled, and the bounds follow the same rule.
  float result_multiplier = 1.0f;
};

// value blended with the intensity of a colour texture (never below 0, with texture_clamp never
// above 1).
class TexCombineFloat : public WithRTTex<NyraTextureFloat> {
 public:
  static constexpr const char* typeName = "TexCombineFloat";
  static constexpr PluginID pluginID = 2008113001;
  // The interface names the output, a float; the input is still a colour texture, reduced to the
  // mean of its three channels.
  static constexpr InterfaceID mainInterface = EXT_TEXTURE_FLOAT;

  static void parameters(ParamTable<TexCombineFloat>& p) {
    using C = TexCombineFloat;
    p.addParamFloat("value", &C::value, 0.0f, -1, "The scalar value");
    p.addParamTexture("texture", &C::texture, AColor(0.0f, 0.0f, 0.0f, 1.0f), -1, "The texture");
    p.addParamFloat("texture_multiplier", &C::texture_multiplier, 1.0f, -1,
                    "The texture multiplier (blends between the value and the texture)");
    p.addParamBool("texture_clamp", &C::texture_clamp, false, -1,
                   "true if the texture should be clamped to 1 from above (it is always clamped to 0 from below)");
  }

  explicit TexCombineFloat(NyraPluginDesc* desc) : WithRTTex<NyraTextureFloat>(desc) { bindParameters(this); }

  float getTexFloat(const NyraContext& rc) override;
  void getTexFloatBounds(float& low, float& high) override;
  // Forwards the colour texture's gradient scaled by the multiplier, and gives zero when the
  // multiplier is 0 or no texture is set.
  Vector getFloatBumpGradient(const NyraContext& rc) override;
  int getRTTexSource(const char* output, const char* var, const char* sourceKind, ShaderSource& source,
                     OCLData& oclData) override;

  float value = 0.0f;
  TextureInterface* texture = nullptr;
  // The constant is weighted by 1 minus this number, whatever the texture's alpha. At 1 only the
  // intensity remains, at 0.5 both count equally, and a value above 1 gives the constant a
  // negative weight.
  float texture_multiplier = 1.0f;
  // Limits the intensity before the blend, not the result, so a large value can still push the
  // output above 1.
  int texture_clamp = 0;
};

}  // namespace nyra_TexMax
