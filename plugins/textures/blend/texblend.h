// TexBlend mixes two colour textures by a float texture, linearly or compositing the second over
// the first by its alpha, with a per-thread result cache; TexBlendBumpNormal merges two
// tangent-space normal maps and two bump maps into one tangent-space normal encoded as a colour.
#pragma once

#include "plugins/framework/plugin_library.h"
#include "plugins/framework/texture_plugin.h"
#include "plugins/textures/base/cached_texture.h"

namespace nyra_TexBlend {
using namespace NUtils;

// Asks no more inputs than the weight calls for: at weight 0 color_a alone, at weight 1 without
// composite color_b alone. Weights within about 1e-6 of either end count as that end.
class TexBlend : public CachedColorTexture {
 public:
  static constexpr const char* typeName = "TexBlend";
  static constexpr PluginID pluginID = 2004120201;
  static constexpr InterfaceID mainInterface = EXT_TEXTURE;

  static void parameters(ParamTable<TexBlend>& p) {
    p.addParamTexture("color_a", &TexBlend::color_a, -1);
    p.addParamTexture("color_b", &TexBlend::color_b, -1);
    p.addParamTextureFloat("blend_amount", &TexBlend::blend_amount, -1);
    p.addParamBool("composite", &TexBlend::composite, false, -1,
                   "If true, color_b will be composited over color_a with the given weight, taking its alpha into "
                   "account");
  }

  explicit TexBlend(NyraPluginDesc* desc) : CachedColorTexture(desc) { bindParameters(this); }

  // Compositing takes color_b's colour as already multiplied by its alpha. With A white, B 0.2 at
  // alpha 0.5 and weight 1, the result is 0.2 + (1 - 0.5) * 1 = 0.7.
  AColor getTexColor(const NyraContext& rc) override;
  void getTexColorBounds(AColor& low, AColor& high) override;
  // Follows the product rule: the weighted gradients of both colours plus the weight's own
  // gradient times the difference in intensity. With composite, A's share is scaled by B's alpha
  // too.
  Vector getColorBumpGradient(const NyraContext& rc) override;

  // An unset color_a counts as black, an unset color_b as white and an unset blend_amount as 0, so
  // a texture with nothing set is black.
  TextureInterface* color_a = nullptr;
  TextureInterface* color_b = nullptr;
  TextureFloatInterface* blend_amount = nullptr;
  int composite = 0;
};

// Normals are encoded as 0.5 * n + 0.5, so the flat normal (0, 0, 1) is the colour (0.5, 0.5, 1).
class TexBlendBumpNormal : public NyraTexture {
 public:
  static constexpr const char* typeName = "TexBlendBumpNormal";
  static constexpr PluginID pluginID = 2010022401;
  static constexpr InterfaceID mainInterface = EXT_TEXTURE;

  static void parameters(ParamTable<TexBlendBumpNormal>& p) {
    p.addParamTexture("normalMap1", &TexBlendBumpNormal::normalMap1, -1, "First tangent space normal map.");
    p.addParamTextureFloat("normalMapWeight1", &TexBlendBumpNormal::normalMapWeight1, 1.0f, -1,
                           "Weight of first tangent space normal map.");
    p.addParamTexture("normalMap2", &TexBlendBumpNormal::normalMap2, -1, "Second tangent space normal map.");
    p.addParamTextureFloat("normalMapWeight2", &TexBlendBumpNormal::normalMapWeight2, 1.0f, -1,
                           "Weight of second tangent space normal map.");
    p.addParamTexture("bumpMap1", &TexBlendBumpNormal::bumpMap1, -1, "First bump map.");
    p.addParamTextureFloat("bumpMapWeight1", &TexBlendBumpNormal::bumpMapWeight1, 1.0f, -1, "Weight of first bump map.");
    p.addParamTexture("bumpMap2", &TexBlendBumpNormal::bumpMap2, -1, "Second bump map.");
    p.addParamTextureFloat("bumpMapWeight2", &TexBlendBumpNormal::bumpMapWeight2, 1.0f, -1,
                           "Weight of second bump map.");
    // With sharpen each normal is weighted by 1 - z, so flat maps add nothing and do not dilute a
    // tilted one. Without it the normals are summed as they are.
    p.addParamBool("sharpen", &TexBlendBumpNormal::sharpen, true, -1);
  }

  // The default member initialisers have run before the body, so bindParameters sees null inputs
  // and sharpen at 1.
  explicit TexBlendBumpNormal(NyraPluginDesc* desc) : NyraTexture(desc) { bindParameters(this); }

  AColor getTexColor(const NyraContext& rc) override;
  void getTexColorBounds(AColor& low, AColor& high) override {
    low = AColor(0.0f, 0.0f, 0.0f, 1.0f);
    high = AColor(1.0f, 1.0f, 1.0f, 1.0f);
  }

  TextureInterface* normalMap1 = nullptr;
  TextureInterface* normalMap2 = nullptr;
  TextureInterface* bumpMap1 = nullptr;
  TextureInterface* bumpMap2 = nullptr;
  TextureFloatInterface* normalMapWeight1 = nullptr;
  TextureFloatInterface* normalMapWeight2 = nullptr;
  TextureFloatInterface* bumpMapWeight1 = nullptr;
  TextureFloatInterface* bumpMapWeight2 = nullptr;
  int sharpen = 1;
};

}  // namespace nyra_TexBlend
