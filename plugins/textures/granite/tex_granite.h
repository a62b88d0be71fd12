// The granite texture: stone grains of three colours over a filler, soft spots around the two
// feature points nearest to the shading point (one jittered point to a cell), with optional
// creases between neighbouring grains.
#pragma once

#include "plugins/textures/base/mapped_texture.h"

namespace nyra_TexGranite {
using namespace NUtils;

class TexGranite : public MappedTexture {
 public:
  static constexpr const char* typeName = "TexGranite";
  static constexpr PluginID pluginID = 200712140;
  static constexpr InterfaceID mainInterface = EXT_TEXTURE;

  static void parameters(ParamTable<TexGranite>& p);
  explicit TexGranite(NyraPluginDesc* desc);

  AColor evalUVW(const NyraContext& rc, const Vector& uvw) override;
  void evalUVWBounds(AColor& low, AColor& high) override;
  Vector evalUVWBumpGradient(const NyraContext& rc, const Vector& uvw, const Vector& duvw) override;
  void frameBegin(NyraRenderer* renderer) override;

  TextureInterface* color1_tex = nullptr;
  TextureInterface* color2_tex = nullptr;
  TextureInterface* color3_tex = nullptr;
  TextureInterface* filler_color_tex = nullptr;
  float cell_size = 0.15f, density = 1.0f, spottyness = 0.3f, randomness = 1.0f, threshold = 0.5f, mix_ratio = 0.5f;
  int creases = 1;
  // The frame's working values.
  float cellSize = 0.03f, workingDensity = 1.0f, workingThreshold = 0.5f;
  float thresholdSquare = 0.0f, mixLow = 0.75f, mixHigh = 0.875f;
};

}  // namespace nyra_TexGranite
