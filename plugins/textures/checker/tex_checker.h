// The checker texture: squares of side 0.5 in uv space in two colours with a contrast, an exact box
// filter for footprint lookups, and the shader source of its colour, of the colour used for bump
// mapping and of its bump vector for the interactive engine.
#pragma once

#include "core/shading/interfaces.h"
#include "plugins/textures/base/mapped_texture.h"

namespace nyra_TexChecker {
using namespace NUtils;

class TexChecker : public MappedTexture, public RTTexInterface {
 public:
  static constexpr const char* typeName = "TexChecker";
  static constexpr PluginID pluginID = 2004110502;
  static constexpr InterfaceID mainInterface = EXT_TEXTURE;

  static void parameters(ParamTable<TexChecker>& p);
  explicit TexChecker(NyraPluginDesc* desc) : MappedTexture(desc, 0) { bindParameters(this); }

  PluginInterface* newInterface(InterfaceID id) override;
  PluginBase* getPlugin() override { return MappedTexture::getPlugin(); }

  AColor evalUVW(const NyraContext& rc, const Vector& uvw) override;
  AColor evalUVWFiltered(const NyraContext& rc, const Vector& uvw, const Vector& duvw) override;
  void evalUVWBounds(AColor& low, AColor& high) override;
  Vector evalUVWBumpGradient(const NyraContext& rc, const Vector& uvw, const Vector& duvw) override;
  void frameBegin(NyraRenderer* renderer) override;

  int getRTTexSource(const char* output, const char* var, const char* sourceKind, ShaderSource& source,
                     OCLData& oclData) override;

  // The share of white at a point (0 or 1) and over the footprint's box around it (in [0, 1]).
  static float whiteAt(const Vector& uvw);
  static float whiteOver(const Vector& uvw, const Vector& duvw);

  TextureInterface* white_color = nullptr;
  TextureInterface* black_color = nullptr;
  TextureFloatInterface* contrast = nullptr;
  // Whether the scene set black_color; while unset its range is opaque black.
  bool blackSet = false;

 private:
  AColor mix(const NyraContext& rc, float white) const;
  bool writeSource(const char* output, const char* var, ShaderSource& source, OCLData& oclData);
};

}  // namespace nyra_TexChecker
