// The snow texture: a surface colour covered by a snow colour where the shading normal points far
// enough along y, the cover thickening smoothly above a threshold.
#pragma once

#include "plugins/textures/base/mapped_texture.h"

namespace nyra_TexSnow {
using namespace NUtils;

class TexSnow : public MappedTexture {
 public:
  static constexpr const char* typeName = "TexSnow";
  static constexpr PluginID pluginID = 200801120;
  static constexpr InterfaceID mainInterface = EXT_TEXTURE;

  static void parameters(ParamTable<TexSnow>& p) {
    addMappedTextureParams(p, mappedTexture3DMapping | mappedTextureWrap);
    p.addParamTexture("snow_tex", &TexSnow::snow_tex);
    p.addParamTexture("surface_tex", &TexSnow::surface_tex);
    p.addParamTextureFloat("threshold", &TexSnow::threshold);
    p.addParamTextureFloat("depth_decay", &TexSnow::depth_decay);
    p.addParamTextureFloat("thickness", &TexSnow::thickness);
  }
  explicit TexSnow(NyraPluginDesc* desc) : MappedTexture(desc, mappedTexture3DMapping | mappedTextureWrap) {
    bindParameters(this);
  }

  AColor evalUVW(const NyraContext& rc, const Vector& uvw) override;
  void evalUVWBounds(AColor& low, AColor& high) override;
  Vector evalUVWBumpGradient(const NyraContext&, const Vector&, const Vector&) override {
    return Vector(0.0f, 0.0f, 0.0f);
  }

  TextureInterface* snow_tex = nullptr;
  TextureInterface* surface_tex = nullptr;
  TextureFloatInterface* threshold = nullptr;
  TextureFloatInterface* depth_decay = nullptr;
  TextureFloatInterface* thickness = nullptr;
};

}  // namespace nyra_TexSnow
