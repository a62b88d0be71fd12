// The leather texture: raised cells separated by creases. One jittered feature point to a cell;
// the spots around the two nearest points make one crease amount that blends the cell colour
// towards the crease colour.
#pragma once

#include "plugins/textures/base/mapped_texture.h"

namespace nyra_TexLeather {
using namespace NUtils;

class TexLeather : public MappedTexture {
 public:
  static constexpr const char* typeName = "TexLeather";
  static constexpr PluginID pluginID = 2006072901;
  static constexpr InterfaceID mainInterface = EXT_TEXTURE;

  static void parameters(ParamTable<TexLeather>& p);
  explicit TexLeather(NyraPluginDesc* desc);

  AColor evalUVW(const NyraContext& rc, const Vector& uvw) override;
  void evalUVWBounds(AColor& low, AColor& high) override;
  Vector evalUVWBumpGradient(const NyraContext& rc, const Vector& uvw, const Vector& duvw) override;
  void frameBegin(NyraRenderer* renderer) override;

  // The crease amount in [0, 1] at the uvw point.
  float creaseAmount(const Vector& uvw) const;

  TextureInterface* cell_color_tex = nullptr;
  TextureInterface* crease_color_tex = nullptr;
  Color cell_color{1.0f, 1.0f, 1.0f};
  Color crease_color{0.0f, 0.0f, 0.0f};
  float cell_color_tex_mult = 1.0f, crease_color_tex_mult = 1.0f;
  float size = 0.5f, density = 1.0f, spottyness = 0.1f, randomness = 0.5f, threshold = 0.83f;
  int creases = 1;
  // The frame's working values.
  float workingSize = 0.1f, workingDensity = 1.0f, workingThreshold = 0.83f;
  float thresholdCube = 0.571787f;
};

}  // namespace nyra_TexLeather
