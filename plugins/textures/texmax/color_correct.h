// The colour-correction textures: ColorCorrect (five optional stages over one input colour),
// ColorCorrection (rewiring, hue shift and tint, saturation, lightness) and ColorTextureToMono
// (the mean of a colour texture as a float).
#pragma once

#include "plugins/framework/plugin_library.h"
#include "plugins/framework/texture_plugin.h"

namespace nyra_TexMax {
using namespace NUtils;

// All settings live in the public fields below, which start at their member defaults and are then
// bound to parameters in the constructor. The class declares no destructor, so it releases none of
// the textures its pointers refer to.
class ColorCorrect : public WithRTTex<NyraTexture> {
 public:
  static constexpr const char* typeName = "ColorCorrect";
  static constexpr PluginID pluginID = 200905201;
  static constexpr InterfaceID mainInterface = EXT_TEXTURE;

  static void parameters(ParamTable<ColorCorrect>& p);

  // Member initialisers run before the constructor body, so every field already holds its default
  // when bindParameters receives the object.
  explicit ColorCorrect(NyraPluginDesc* desc) : WithRTTex<NyraTexture>(desc) { bindParameters(this); }

  AColor getTexColor(const NyraContext& rc) override;
  void getTexColorBounds(AColor& low, AColor& high) override;
  Vector getColorBumpGradient(const NyraContext& rc) override;
  int getRTTexSource(const char* output, const char* var, const char* sourceKind, ShaderSource& source,
                     OCLData& oclData) override;

  AColor source_color{0.0f, 0.0f, 0.0f, 0.0f};
  TextureInterface* texture_map = nullptr;
  // All five stage switches start at 0.
  int preprocess = 0, hsl_on = 0, hsv_on = 0, rgba_on = 0, postprocess = 0;
  float pre_brightness = 0.0f, pre_contrast = 1.0f, pre_gamma = 1.0f;
  int pre_mono = 0, pre_invert = 0, pre_unmult_alpha = 0, pre_clamp = 0;
  // These limits default to 0 and 1. With that range the normalising step of clampValue changes
  // nothing, as 0.4 gives (0.4 - 0) / (1 - 0) = 0.4; with limits 0.2 and 0.6 the same 0.4 becomes
  // 0.5.
  float pre_clamp_min = 0.0f, pre_clamp_max = 1.0f;
  int pre_clamp_normalize = 0;
  float hsl_hue_offset = 0.0f;
  // A null pointer is the starting state for each of these maps, so a map has to be tested before
  // it is called.
  TextureFloatInterface *hsl_hue_gain = nullptr, *hsl_saturation_offset = nullptr, *hsl_saturation_gain = nullptr,
                        *hsl_lightness_offset = nullptr, *hsl_lightness_gain = nullptr;
  float hsv_hue_offset = 0.0f;
  TextureFloatInterface *hsv_hue_gain = nullptr, *hsv_saturation_offset = nullptr, *hsv_saturation_gain = nullptr,
                        *hsv_value_offset = nullptr, *hsv_value_gain = nullptr;
  // The four selectors share the default 0, whereas the rewire fields of ColorCorrection default
  // to 0, 1, 2 and 3. Do not assume that the two groups use the same codes.
  int red_channel = 0, green_channel = 0, blue_channel = 0, alpha_channel = 0;
  TextureFloatInterface *red_offset = nullptr, *red_gain = nullptr, *green_offset = nullptr, *green_gain = nullptr,
                        *blue_offset = nullptr, *blue_gain = nullptr, *alpha_offset = nullptr, *alpha_gain = nullptr;
  int premultiply_new_alpha = 0, post_mono = 0, post_invert = 0, post_clamp = 0;
  float post_clamp_min = 0.0f, post_clamp_max = 1.0f;
  int post_clamp_normalize = 0;
};

class ColorCorrection : public WithRTTex<NyraTexture> {
 public:
  static constexpr const char* typeName = "ColorCorrection";
  static constexpr PluginID pluginID = 200808011;
  static constexpr InterfaceID mainInterface = EXT_TEXTURE;

  static void parameters(ParamTable<ColorCorrection>& p);

  explicit ColorCorrection(NyraPluginDesc* desc) : WithRTTex<NyraTexture>(desc) { bindParameters(this); }

  // tintHue is refreshed here, so this has to run before the first sample of a frame. Until then
  // the field holds 0, and a later change to hue_tint has no effect on it before the next frame
  // begins.
  void frameBegin(NyraRenderer* renderer) override;
  AColor getTexColor(const NyraContext& rc) override;
  void getTexColorBounds(AColor& low, AColor& high) override;
  Vector getColorBumpGradient(const NyraContext& rc) override;
  int getRTTexSource(const char* output, const char* var, const char* sourceKind, ShaderSource& source,
                     OCLData& oclData) override;

  TextureInterface* texture_map = nullptr;
  int rewire_red = 0, rewire_green = 1, rewire_blue = 2, rewire_alpha = 3;
  float hue_shift = 0.0f, saturation = 0.0f;
  AColor source_color{0.0f, 0.0f, 0.0f, 0.0f};
  // By hueDegrees a tint of (0, 0.5, 1) lies at 60 * (4 + (0 - 0.5) / 1) = 210 degrees. The black
  // default has no hue of its own and gives 0.
  AColor hue_tint{0.0f, 0.0f, 0.0f, 0.0f};
  float tint_strength = 0.0f;
  // The hue of hue_tint in degrees, computed at every frame begin.
  float tintHue = 0.0f;
  float brightness = 0.0f, contrast = 1.0f;
  int lightness_mode = 0;
  // The scalar set and the per-channel set below start from matching defaults, 1, 1, 1 and 0, so
  // an untouched object holds the same numbers in both.
  float adv_brightness = 1.0f, adv_contrast = 1.0f, adv_base = 1.0f, adv_offset = 0.0f;
  Color adv_rgb_brightness{1.0f, 1.0f, 1.0f}, adv_rgb_contrast{1.0f, 1.0f, 1.0f}, adv_rgb_base{1.0f, 1.0f, 1.0f},
      adv_rgb_offset{0.0f, 0.0f, 0.0f};
  int adv_use_red = 0, adv_use_green = 0, adv_use_blue = 0;
};

// Derives from NyraTextureFloat directly, without the WithRTTex wrapper of the two classes above,
// and declares no getRTTexSource.
class ColorTextureToMono : public NyraTextureFloat {
 public:
  static constexpr const char* typeName = "ColorTextureToMono";
  static constexpr PluginID pluginID = 2009072801;
  // The library registers it as a colour texture, although its instances answer EXT_TEXTURE_FLOAT.
  static constexpr InterfaceID mainInterface = EXT_TEXTURE;

  // Each name is tied to a field through a member pointer. The default of value is repeated in the
  // member initialiser below, so the two should change together.
  static void parameters(ParamTable<ColorTextureToMono>& p) {
    p.addParamFloat("value", &ColorTextureToMono::value, 0.0f);
    p.addParamTexture("color_texture", &ColorTextureToMono::color_texture, AColor(0.0f, 0.0f, 0.0f, 0.0f));
  }

  explicit ColorTextureToMono(NyraPluginDesc* desc) : NyraTextureFloat(desc) { bindParameters(this); }

  float getTexFloat(const NyraContext& rc) override;
  void getTexFloatBounds(float& low, float& high) override;
  // The gradient is zero whatever color_texture holds, and the input is not evaluated for it.
  // TexColorToFloat, by contrast, passes on the gradient of its input.
  Vector getFloatBumpGradient(const NyraContext&) override { return Vector(0.0f, 0.0f, 0.0f); }

  float value = 0.0f;
  TextureInterface* color_texture = nullptr;
};

}  // namespace nyra_TexMax
