// The bulge texture: in every unit tile of uv space a smooth bulge rising from 0 at its margins to 1
// at the tile's centre, the bulges parted by flat gaps of u_width and v_width.
#pragma once

#include "plugins/textures/base/mapped_texture.h"

namespace nyra_TexBulge {
using namespace NUtils;

class TexBulge : public MappedTexture {
 public:
  static constexpr const char* typeName = "TexBulge";
  static constexpr PluginID pluginID = 200505137;
  static constexpr InterfaceID mainInterface = EXT_TEXTURE;

  static void parameters(ParamTable<TexBulge>& p) {
    addMappedTextureParams(p, 0);
    p.addParamFloat("u_width", &TexBulge::u_width, 0.1f);
    p.addParamFloat("v_width", &TexBulge::v_width, 0.1f);
  }
  explicit TexBulge(NyraPluginDesc* desc) : MappedTexture(desc, 0) { bindParameters(this); }

  AColor evalUVW(const NyraContext& rc, const Vector& uvw) override;
  void evalUVWBounds(AColor& low, AColor& high) override {
    low = AColor(0.0f, 0.0f, 0.0f, 1.0f);
    high = AColor(1.0f, 1.0f, 1.0f, 1.0f);
  }

  float u_width = 0.1f, v_width = 0.1f;
};

}  // namespace nyra_TexBulge
