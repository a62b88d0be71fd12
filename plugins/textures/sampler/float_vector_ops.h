// TexFloatOp and TexVectorOp: arithmetic on two float textures (nine float outputs) and on two
// vector textures scaled by two float textures (nine float and vector outputs).
#pragma once

#include "plugins/framework/plugin_library.h"
#include "plugins/textures/sampler/output_objects.h"

namespace nyra_TexSampler {
using namespace NUtils;

enum class FloatOp { product, ratio, sum, difference, power, sine, cosine, minimum, maximum };

struct FloatOpTex : FloatOutput {
  explicit FloatOpTex(FloatOp op) : op(op) {}
  float getTexFloat(const NyraContext& rc) override;
  void getTexFloatBounds(float& low, float& high) override;
  Vector getFloatBumpGradient(const NyraContext& rc) override;
  FloatOp op;
  TextureFloatInterface* float_a = nullptr;
  TextureFloatInterface* float_b = nullptr;
};

class TexFloatOp : public NyraPlugin {
 public:
  static constexpr const char* typeName = "TexFloatOp";
  static constexpr PluginID pluginID = 2005072205;
  static constexpr InterfaceID mainInterface = EXT_NYRA_PLUGIN;

  static void parameters(ParamTable<TexFloatOp>& p);

  explicit TexFloatOp(NyraPluginDesc* desc) : NyraPlugin(desc) { bindParameters(this); }

  // Copies the frame's inputs into the outputs.
  void frameBegin(NyraRenderer* renderer) override;

  TextureFloatInterface* float_a = nullptr;
  TextureFloatInterface* float_b = nullptr;
  FloatOpTex product{FloatOp::product}, ratio{FloatOp::ratio}, sum{FloatOp::sum}, difference{FloatOp::difference},
      power{FloatOp::power}, sin{FloatOp::sine}, cos{FloatOp::cosine}, min{FloatOp::minimum}, max{FloatOp::maximum};
};

// The inputs of TexVectorOp as its outputs keep them.
struct VectorOpInputs {
  TextureVectorInterface* vector_a = nullptr;
  TextureVectorInterface* vector_b = nullptr;
  TextureFloatInterface* mult_a = nullptr;
  TextureFloatInterface* mult_b = nullptr;
};

// result_a and x, y, z read the first vector and multiplier, result_b the second; the rest all four.
enum class VectorOp { crossProduct, sum, difference, resultA, resultB };
enum class ScalarOp { dotProduct, x, y, z };

struct VectorOpTex : VectorOutput {
  explicit VectorOpTex(VectorOp op) : op(op) {}
  Vector getTexVector(const NyraContext& rc) override;
  void getTexVectorBounds(Vector& low, Vector& high) override;
  Vector getVectorBumpGradient(const NyraContext& rc) override;
  VectorOp op;
  VectorOpInputs in;
};

struct ScalarOpTex : FloatOutput {
  explicit ScalarOpTex(ScalarOp op) : op(op) {}
  float getTexFloat(const NyraContext& rc) override;
  void getTexFloatBounds(float& low, float& high) override;
  Vector getFloatBumpGradient(const NyraContext& rc) override;
  ScalarOp op;
  VectorOpInputs in;
};

class TexVectorOp : public NyraPlugin {
 public:
  static constexpr const char* typeName = "TexVectorOp";
  static constexpr PluginID pluginID = 2005072202;
  static constexpr InterfaceID mainInterface = EXT_NYRA_PLUGIN;

  static void parameters(ParamTable<TexVectorOp>& p);

  explicit TexVectorOp(NyraPluginDesc* desc) : NyraPlugin(desc) { bindParameters(this); }

  // Copies the frame's inputs into the outputs.
  void frameBegin(NyraRenderer* renderer) override;

  TextureVectorInterface* vector_a = nullptr;
  TextureVectorInterface* vector_b = nullptr;
  TextureFloatInterface* mult_a = nullptr;
  TextureFloatInterface* mult_b = nullptr;
  ScalarOpTex dot_product{ScalarOp::dotProduct};
  VectorOpTex cross_product{VectorOp::crossProduct}, sum{VectorOp::sum}, difference{VectorOp::difference},
      result_a{VectorOp::resultA}, result_b{VectorOp::resultB};
  ScalarOpTex x{ScalarOp::x}, y{ScalarOp::y}, z{ScalarOp::z};
};

}  // namespace nyra_TexSampler
