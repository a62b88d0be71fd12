// Textures that wrap one texture, texmap: TexOutput passes it through the common output
// adjustments and scales its bump; TexNormalMapFlip flips and swaps a normal map's red and green.
#pragma once

#include "plugins/textures/base/common_texture.h"

namespace nyra_TexMax {
using namespace NUtils;

// Declares two wrappers that read a single input texture and differ in what they do to its result.
// Each lists its parameters as pointers to members in a static table and binds them to the
// instance in its constructor, so a renamed or retyped member must be changed in the table too.
// The texture pointer may be null, and the evaluation methods then answer with the same colour
// that the table gives as the texture's default: white for one class, a flat normal for the other.
class TexOutput : public WithRTTex<CommonTexture> {
 public:
  static constexpr const char* typeName = "TexOutput";
  static constexpr PluginID pluginID = 2007110401;
  static constexpr InterfaceID mainInterface = EXT_TEXTURE;

  static void parameters(ParamTable<TexOutput>& p) {
    addCommonTextureParams(p);
    p.addParamTexture("texmap", &TexOutput::texmap, AColor(1.0f, 1.0f, 1.0f, 1.0f), -1, "The texture");
    p.addParamFloat("bump_amount", &TexOutput::bump_amount, 1.0f, -1,
                    "Bump amount if the texture is used for bump mapping");
  }

  explicit TexOutput(NyraPluginDesc* desc) : WithRTTex<CommonTexture>(desc, 0) { bindParameters(this); }

  AColor evalColor(const NyraContext& rc, bool& valid) override;
  void evalColorBounds(AColor& low, AColor& high) override;
  Vector evalBumpGradient(const NyraContext& rc, bool& valid) override;
  int getRTTexSource(const char* output, const char* var, const char* sourceKind, ShaderSource& source,
                     OCLData& oclData) override;

  TextureInterface* texmap = nullptr;
  // Multiplies the wrapped texture's bump gradient, so 0 flattens it and a negative value inverts
  // the relief.
  float bump_amount = 1.0f;
};

// Reads the map as colour data: the flips and the swap change channel values, while the gradient
// interface reports no relief.
class TexNormalMap : public WithRTTex<CommonTexture> {
 public:
  // The registered name differs from the class name; look-ups by name must use this string.
  static constexpr const char* typeName = "TexNormalMapFlip";
  static constexpr PluginID pluginID = 2009021701;
  static constexpr InterfaceID mainInterface = EXT_TEXTURE;

  static void parameters(ParamTable<TexNormalMap>& p) {
    addCommonTextureParams(p);
    p.addParamTexture("texmap", &TexNormalMap::texmap, AColor(0.5f, 0.5f, 1.0f, 1.0f), -1, "The texture");
    p.addParamBool("flip_red", &TexNormalMap::flip_red, false, -1, "true to flip the texture red channel");
    p.addParamBool("flip_green", &TexNormalMap::flip_green, false, -1, "true to flip the texture green channel");
    p.addParamBool("swap_redgreen", &TexNormalMap::swap_redgreen, false, -1, "true to swap the red and green channels");
  }

  explicit TexNormalMap(NyraPluginDesc* desc) : WithRTTex<CommonTexture>(desc, 0) { bindParameters(this); }

  AColor evalColor(const NyraContext& rc, bool& valid) override;
  void evalColorBounds(AColor& low, AColor& high) override;
  // A normal map holds directions rather than heights, so its colour slopes are no relief; valid
  // is left as the caller set it.
  Vector evalBumpGradient(const NyraContext&, bool&) override { return Vector(0.0f, 0.0f, 0.0f); }
  int getRTTexSource(const char* output, const char* var, const char* sourceKind, ShaderSource& source,
                     OCLData& oclData) override;

  // Kept as int although they are registered as bool parameters; the code tests them only for
  // being non-zero.
  int flip_red = 0, flip_green = 0, swap_redgreen = 0;
  TextureInterface* texmap = nullptr;
};

}  // namespace nyra_TexMax
