// The marble texture: veins across the v direction of the mapping, bent by a fractal sum of the
// shared gradient noise; every shape parameter is a float texture looked up per shading point.
#pragma once

#include <atomic>

#include "plugins/textures/base/mapped_texture.h"

namespace nyra_TexMarble {
using namespace NUtils;

class TexMarble : public MappedTexture {
 public:
  static constexpr const char* typeName = "TexMarble";
  static constexpr PluginID pluginID = 200712100;
  static constexpr InterfaceID mainInterface = EXT_TEXTURE;
  // Octaves beyond this weigh nothing a float holds; each is a noise lookup.
  static constexpr int maxOctaves = 64;

  static void parameters(ParamTable<TexMarble>& p);
  explicit TexMarble(NyraPluginDesc* desc) : MappedTexture(desc, mappedTexture3DMapping | mappedTextureWrap) {
    bindParameters(this);
  }

  AColor evalUVW(const NyraContext& rc, const Vector& uvw) override;
  void evalUVWBounds(AColor& low, AColor& high) override;
  Vector evalUVWBumpGradient(const NyraContext& rc, const Vector& uvw, const Vector& duvw) override;
  void frameBegin(NyraRenderer* renderer) override;

  // The normalised octave sum of the noise at the point, or false where there are no octaves.
  bool noiseSum(const NyraContext& rc, const Vector& uvw, float& n);

  TextureInterface* filler_color_tex = nullptr;
  TextureInterface* vein_color_tex = nullptr;
  TextureFloatInterface* vein_width = nullptr;
  TextureFloatInterface* diffusion = nullptr;
  TextureFloatInterface* contrast = nullptr;
  TextureFloatInterface* amplitude = nullptr;
  TextureFloatInterface* ratio = nullptr;
  TextureInterface* ripples = nullptr;
  TextureFloatInterface* depth_min = nullptr;
  TextureFloatInterface* depth_max = nullptr;

 private:
  ProgressCallback* progress = nullptr;
  std::atomic<bool> warnedOctaves{false};
};

}  // namespace nyra_TexMarble
