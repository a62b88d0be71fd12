// TexAColorOp, two colours scaled by two multipliers and combined into fourteen outputs (its own
// colour chosen by `mode`), and Float3ToAColor, a colour assembled from three floats and an alpha.
#pragma once

#include "core/shading/interfaces.h"
#include "plugins/framework/plugin_library.h"
#include "plugins/framework/texture_plugin.h"
#include "plugins/textures/sampler/output_objects.h"

namespace nyra_TexSampler {
using namespace NUtils;

// The inputs of TexAColorOp as an output object keeps them.
struct ColorOpInputs {
  TextureInterface* color_a = nullptr;
  TextureInterface* color_b = nullptr;
  TextureFloatInterface* mult_a = nullptr;
  TextureFloatInterface* mult_b = nullptr;
  TextureFloatInterface* result_alpha = nullptr;
};

// The colour outputs of TexAColorOp.
enum class ColorOp { product, sum, difference, absDifference, resultA, resultB, power, division, minimum, maximum };
// Its float outputs: the channels of the first scaled colour and its intensity.
enum class ChannelOp { red, green, blue, alpha, intensity };

struct ColorOpTex : ColorOutput {
  explicit ColorOpTex(ColorOp op) : op(op) {}
  AColor getTexColor(const NyraContext& rc) override;
  void getTexColorBounds(AColor& low, AColor& high) override;
  Vector getColorBumpGradient(const NyraContext& rc) override;
  ColorOp op;
  ColorOpInputs in;
};

struct ChannelOpTex : FloatOutput {
  explicit ChannelOpTex(ChannelOp op) : op(op) {}
  float getTexFloat(const NyraContext& rc) override;
  void getTexFloatBounds(float& low, float& high) override;
  Vector getFloatBumpGradient(const NyraContext& rc) override;
  ChannelOp op;
  ColorOpInputs in;
};

// The intensity output: also a small plug-in of its own whose shader text stands for color_a.
class IntensityTex : public PluginBase, public ChannelOpTex, public RTTexInterface {
 public:
  IntensityTex() : ChannelOpTex(ChannelOp::intensity) {}
  PluginInterface* newInterface(InterfaceID id) override;
  PluginBase* getPlugin() override { return this; }
  using ChannelOpTex::getInterfaceID;
  using ChannelOpTex::getInterfaceName;
  // "float" in the material descriptor: the text of color_a, answered 1; otherwise nothing and 0.
  int getRTTexSource(const char* output, const char* var, const char* sourceKind, ShaderSource& source,
                     OCLData& oclData) override;
};

class TexAColorOp : public WithRTTex<NyraTexture> {
 public:
  static constexpr const char* typeName = "TexAColorOp";
  static constexpr PluginID pluginID = 2005072206;
  static constexpr InterfaceID mainInterface = EXT_NYRA_PLUGIN;

  static void parameters(ParamTable<TexAColorOp>& p);

  explicit TexAColorOp(NyraPluginDesc* desc);

  // Copies the frame's inputs into the outputs.
  void frameBegin(NyraRenderer* renderer) override;

  // The output `mode` selects (read at each call).
  AColor getTexColor(const NyraContext& rc) override { return selected().getTexColor(rc); }
  void getTexColorBounds(AColor& low, AColor& high) override { selected().getTexColorBounds(low, high); }
  Vector getColorBumpGradient(const NyraContext& rc) override { return selected().getColorBumpGradient(rc); }

  // "color" in the material descriptor: the text of color_a, answered 1; otherwise nothing and 0.
  int getRTTexSource(const char* output, const char* var, const char* sourceKind, ShaderSource& source,
                     OCLData& oclData) override;

  TextureInterface* color_a = nullptr;
  TextureInterface* color_b = nullptr;
  TextureFloatInterface* mult_a = nullptr;
  TextureFloatInterface* mult_b = nullptr;
  TextureFloatInterface* result_alpha = nullptr;
  int mode = 0;
  ColorOpTex product{ColorOp::product}, sum{ColorOp::sum}, difference{ColorOp::difference},
      absDifference{ColorOp::absDifference}, result_a{ColorOp::resultA}, result_b{ColorOp::resultB},
      power{ColorOp::power}, division{ColorOp::division}, minimum{ColorOp::minimum}, maximum{ColorOp::maximum};
  ChannelOpTex red{ChannelOp::red}, green{ChannelOp::green}, blue{ChannelOp::blue}, alpha{ChannelOp::alpha};
  IntensityTex intensity;

 private:
  ColorOpTex& selected();
};

// The colour of Float3ToAColor.
struct Float3ToAColorTex : ColorOutput {
  AColor getTexColor(const NyraContext& rc) override;
  void getTexColorBounds(AColor& low, AColor& high) override;
  Vector getColorBumpGradient(const NyraContext& rc) override;
  TextureFloatInterface* channels[4] = {nullptr, nullptr, nullptr, nullptr};
  int invert = 0;
};

class Float3ToAColor : public NyraTexture {
 public:
  static constexpr const char* typeName = "Float3ToAColor";
  static constexpr PluginID pluginID = 2005081818;
  static constexpr InterfaceID mainInterface = EXT_TEXTURE;

  static void parameters(ParamTable<Float3ToAColor>& p);

  explicit Float3ToAColor(NyraPluginDesc* desc) : NyraTexture(desc) { bindParameters(this); }

  void frameBegin(NyraRenderer* renderer) override;

  AColor getTexColor(const NyraContext& rc) override { return color.getTexColor(rc); }
  void getTexColorBounds(AColor& low, AColor& high) override { color.getTexColorBounds(low, high); }
  Vector getColorBumpGradient(const NyraContext& rc) override { return color.getColorBumpGradient(rc); }

  Float3ToAColorTex color;
  TextureFloatInterface* float1 = nullptr;
  TextureFloatInterface* float2 = nullptr;
  TextureFloatInterface* float3 = nullptr;
  TextureFloatInterface* alpha = nullptr;
  int invert = 0;
};

}  // namespace nyra_TexSampler
