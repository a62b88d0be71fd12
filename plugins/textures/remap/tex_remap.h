// TexRemap: an input value or colour mapped through curves of points: a value through the float
// curve or the colour curve, a colour channel by channel through the red, green and blue curves,
// or through the hue, saturation and value curves. A point holds a constant or a texture
// evaluated at the shading point. The float output is `out_value`, the colour output `out_color`.
#pragma once

#include <vector>

#include "plugins/framework/plugin_library.h"
#include "plugins/framework/texture_plugin.h"

namespace nyra_TexRemap {
using namespace NUtils;

struct CurvePoint {
  float position = 0.0f;
  TextureFloatInterface* floatTexture = nullptr;
  float floatValue = 0.0f;
  TextureInterface* colorTexture = nullptr;
  AColor colorValue{0.0f, 0.0f, 0.0f, 1.0f};
  // 0 constant, 1 linear, 2 cosine ease, 3 cubic spline; any other value is linear.
  int type = 0;
};

using Curve = std::vector<CurvePoint>;

// A curve's value at x as weights of at most four of its points: the sum of weight[j] times the
// value of point index[j].
struct CurveWeights {
  int count = 0;
  int index[4] = {0, 0, 0, 0};
  float weight[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};
CurveWeights curveWeights(const Curve& curve, float x);

enum RemapCurve { curveFloat, curveColor, curveRed, curveGreen, curveBlue, curveHue, curveSaturation, curveValue };

class TexRemap : public NyraTexture, public TextureFloatInterface {
 public:
  static constexpr const char* typeName = "TexRemap";
  static constexpr PluginID pluginID = 200704170;
  static constexpr InterfaceID mainInterface = EXT_TEXTURE;

  static void parameters(ParamTable<TexRemap>& p);

  explicit TexRemap(NyraPluginDesc* desc);

  PluginInterface* newInterface(InterfaceID id) override {
    if (id == EXT_TEXTURE_FLOAT) return static_cast<TextureFloatInterface*>(this);
    return NyraTexture::newInterface(id);
  }
  PluginBase* getPlugin() override { return static_cast<Plugin*>(this); }

  AColor getTexColor(const NyraContext& rc) override;
  void getTexColorBounds(AColor& low, AColor& high) override;
  Vector getColorBumpGradient(const NyraContext&) override { return Vector(0.0f, 0.0f, 0.0f); }
  float getTexFloat(const NyraContext& rc) override;
  void getTexFloatBounds(float& low, float& high) override;
  Vector getFloatBumpGradient(const NyraContext&) override { return Vector(0.0f, 0.0f, 0.0f); }

  // The curves at the frame's time, sorted by position; the input range kept open and the bias
  // exponent made.
  void frameBegin(NyraRenderer* renderer) override;

  TextureFloatInterface* input_value = nullptr;
  TextureInterface* input_color = nullptr;
  int type = 0;
  float input_bias = 0.0f;
  float input_min = 0.0f, input_max = 1.0f, output_min = 0.0f, output_max = 1.0f;
  int alpha_from_intensity = 0;
  float biasExponent = 1.0f;
  Curve curves[8];

 private:
  float remap(float c) const { return (1.0f - c) * output_min + c * output_max; }
  float normalise(float v) const { return (v - input_min) / (input_max - input_min); }
  // The normalised input value with the bias applied.
  float biasedInput(const NyraContext& rc) const;
  float floatCurve(int curve, float x, const NyraContext& rc) const;
  AColor colorCurve(float x, const NyraContext& rc) const;
  // The bounds of a float curve's values (and of the colour curve's) before the output remap.
  void floatCurveBounds(int curve, float& low, float& high) const;
  void colorCurveBounds(AColor& low, AColor& high) const;
};

}  // namespace nyra_TexRemap
