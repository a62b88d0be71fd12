// The rock texture: a two-colour grain. Gradient noise at the scaled point against a threshold
// from the mix ratio: the second colour well below it, the first well above, a linear blend in a
// band of the diffusion's width.
#pragma once

#include "plugins/textures/base/mapped_texture.h"

namespace nyra_TexRock {
using namespace NUtils;

class TexRock : public MappedTexture {
 public:
  static constexpr const char* typeName = "TexRock";
  static constexpr PluginID pluginID = 200712200;
  static constexpr InterfaceID mainInterface = EXT_TEXTURE;

  static void parameters(ParamTable<TexRock>& p);
  explicit TexRock(NyraPluginDesc* desc);

  AColor evalUVW(const NyraContext& rc, const Vector& uvw) override;
  void evalUVWBounds(AColor& low, AColor& high) override;
  Vector evalUVWBumpGradient(const NyraContext& rc, const Vector& uvw, const Vector& duvw) override;
  void frameBegin(NyraRenderer* renderer) override;

  TextureInterface* color1_tex = nullptr;
  TextureInterface* color2_tex = nullptr;
  float grain_size = 0.01f, diffusion = 1.0f, mix_ratio = 0.5f;
  // The frame's values: the doubled grain size, the remapped mix ratio and the threshold.
  float grainScale = 0.02f, mixRatio = 0.5f, mixThreshold = 0.55f;
  NoiseParams rockNoise;
};

}  // namespace nyra_TexRock
