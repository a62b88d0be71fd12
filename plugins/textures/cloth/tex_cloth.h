// The cloth texture: a plain weave. Each unit cell of uv space holds two threads along v (u_color)
// and two along u (v_color) over a gap colour, each shaded as a round yarn that dips under the
// threads it crosses; waves, noise jitter and width and brightness spreads make it irregular.
#pragma once

#include "plugins/textures/base/mapped_texture.h"

namespace nyra_TexCloth {
using namespace NUtils;

class TexCloth : public MappedTexture {
 public:
  static constexpr const char* typeName = "TexCloth";
  static constexpr PluginID pluginID = 200505130;
  static constexpr InterfaceID mainInterface = EXT_TEXTURE;

  static void parameters(ParamTable<TexCloth>& p);
  explicit TexCloth(NyraPluginDesc* desc) : MappedTexture(desc, 0), clothNoise(1) { bindParameters(this); }

  AColor evalUVW(const NyraContext& rc, const Vector& uvw) override;
  void evalUVWBounds(AColor& low, AColor& high) override;

  TextureInterface* gap_color = nullptr;
  TextureInterface* u_color = nullptr;
  TextureInterface* v_color = nullptr;
  TextureFloatInterface* u_width = nullptr;
  TextureFloatInterface* v_width = nullptr;
  TextureFloatInterface* u_wave = nullptr;
  TextureFloatInterface* v_wave = nullptr;
  TextureFloatInterface* randomness = nullptr;
  TextureFloatInterface* width_spread = nullptr;
  TextureFloatInterface* bright_spread = nullptr;
  NoiseParams clothNoise;
};

}  // namespace nyra_TexCloth
