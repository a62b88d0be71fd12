// TexClamp limits a colour texture channel by channel between two other colour textures;
// TexCondition compares two float textures by a chosen relation and gives one of two colour
// textures, published as its output `color` too. Both keep their results in the per-thread cache.
#pragma once

#include "plugins/framework/plugin_library.h"
#include "plugins/textures/base/cached_texture.h"

namespace nyra_TexClamp {
using namespace NUtils;

class TexClamp : public CachedColorTexture {
 public:
  static constexpr const char* typeName = "TexClamp";
  static constexpr PluginID pluginID = 20060727000ull;
  static constexpr InterfaceID mainInterface = EXT_TEXTURE;

  static void parameters(ParamTable<TexClamp>& p) {
    p.addParamTexture("texture", &TexClamp::texture, -1);
    p.addParamTexture("min_color", &TexClamp::min_color, -1);
    p.addParamTexture("max_color", &TexClamp::max_color, -1);
  }

  explicit TexClamp(NyraPluginDesc* desc) : CachedColorTexture(desc) { bindParameters(this); }

  // The texture's colour raised to min_color and then lowered to max_color, channel by channel
  // (the upper limit wins where they cross); mid grey without a texture.
  AColor getTexColor(const NyraContext& rc) override;
  void getTexColorBounds(AColor& low, AColor& high) override;
  // The gradient of whichever input the whole-colour intensities select.
  Vector getColorBumpGradient(const NyraContext& rc) override;

  TextureInterface* texture = nullptr;
  TextureInterface* min_color = nullptr;
  TextureInterface* max_color = nullptr;
};

// The relation of `operation`: 0 equal (within 1e-12), 1 not equal, 2 greater, 3 greater or equal,
// 4 less, 5 less or equal; any other value never holds.
bool conditionHolds(int operation, float a, float b);

class TexCondition : public CachedColorTexture {
 public:
  static constexpr const char* typeName = "TexCondition";
  static constexpr PluginID pluginID = 2007083100;
  static constexpr InterfaceID mainInterface = EXT_TEXTURE;

  static void parameters(ParamTable<TexCondition>& p) {
    p.addParamTextureInt("operation", &TexCondition::operation, -1,
                         "The condition check: 0 - equal, 1 - not equal, 2 - greater than, 3 - greater or equal, 4 "
                         "- less than, 5 - less or equal");
    p.addParamTextureFloat("op_a", &TexCondition::op_a, -1, "The first number to compare");
    p.addParamTextureFloat("op_b", &TexCondition::op_b, -1, "The second number to compare");
    p.addParamTexture("result_true", &TexCondition::result_true, -1, "The color to return if the condition is true");
    p.addParamTexture("result_false", &TexCondition::result_false, -1,
                      "The color to return if the condition is false");
    p.addOutputParamTexture("color", nullptr, "The resulting color");
  }

  explicit TexCondition(NyraPluginDesc* desc) : CachedColorTexture(desc) {
    bindParameters(this);
    if (paramList) paramList->setOutputParamCache("color", static_cast<TextureInterface*>(this));
  }

  AColor getTexColor(const NyraContext& rc) override;
  // The union of the two results' bounds, an unset one counting (0, 0, 0, 0).
  void getTexColorBounds(AColor& low, AColor& high) override;
  Vector getColorBumpGradient(const NyraContext& rc) override;

  TextureIntInterface* operation = nullptr;
  TextureFloatInterface* op_a = nullptr;
  TextureFloatInterface* op_b = nullptr;
  TextureInterface* result_true = nullptr;
  TextureInterface* result_false = nullptr;

 private:
  // The result texture the condition selects at the context (null when unset).
  TextureInterface* selected(const NyraContext& rc) const;
};

}  // namespace nyra_TexClamp
