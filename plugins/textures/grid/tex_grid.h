// The grid texture: lines of one colour centred on the integer values of u and of v over a fill of
// another colour, with an exact box filter for footprint lookups.
#pragma once

#include "plugins/textures/base/mapped_texture.h"

namespace nyra_TexGrid {
using namespace NUtils;

class TexGrid : public MappedTexture {
 public:
  static constexpr const char* typeName = "TexGrid";
  static constexpr PluginID pluginID = 2005051303;
  static constexpr InterfaceID mainInterface = EXT_TEXTURE;

  static void parameters(ParamTable<TexGrid>& p);
  explicit TexGrid(NyraPluginDesc* desc) : MappedTexture(desc, 0) { bindParameters(this); }

  AColor evalUVW(const NyraContext& rc, const Vector& uvw) override;
  AColor evalUVWFiltered(const NyraContext& rc, const Vector& uvw, const Vector& duvw) override;
  void evalUVWBounds(AColor& low, AColor& high) override;
  void frameBegin(NyraRenderer* renderer) override;

  // The share of fill at a point, and over the box of the footprint around it (in [0, 1]).
  float fillAt(const Vector& uvw) const;
  float fillOver(const Vector& uvw, const Vector& duvw) const;

  TextureInterface* line_color = nullptr;
  TextureInterface* fill_color = nullptr;
  float u_width = 0.1f, v_width = 0.1f;
  float halfU = 0.05f, halfV = 0.05f;

 private:
  AColor mix(const NyraContext& rc, float fill) const;
};

}  // namespace nyra_TexGrid
