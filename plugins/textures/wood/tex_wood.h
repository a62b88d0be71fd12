// The wood texture: growth rings around a centre of the uv plane whose widths grow outward and
// vary at random, bent by a fractal sum of the shared noise, with grain dots from the plane cell
// hash laid over them. The ring table is rebuilt at every frame begin.
#pragma once

#include <atomic>
#include <memory>

#include "plugins/textures/base/mapped_texture.h"
#include "plugins/textures/base/noise.h"

namespace nyra_TexWood {
using namespace NUtils;

class TexWood : public MappedTexture {
 public:
  static constexpr const char* typeName = "TexWood";
  static constexpr PluginID pluginID = 200711300;
  static constexpr InterfaceID mainInterface = EXT_TEXTURE;
  static constexpr int maxOctaves = 64;
  // The most rings a table holds (10 / layer_size beyond it counts as this many).
  static constexpr int maxRings = 1 << 20;

  static void parameters(ParamTable<TexWood>& p);
  explicit TexWood(NyraPluginDesc* desc) : MappedTexture(desc, mappedTexture3DMapping | mappedTextureWrap) {
    bindParameters(this);
  }

  AColor evalUVW(const NyraContext& rc, const Vector& uvw) override;
  void evalUVWBounds(AColor& low, AColor& high) override;
  Vector evalUVWBumpGradient(const NyraContext& rc, const Vector& uvw, const Vector& duvw) override;
  void frameBegin(NyraRenderer* renderer) override;
  void frameEnd(NyraRenderer* renderer) override;

  // The position within its ring of a radius: 0 at the ring's inner boundary, 1 at its outer.
  float ringPosition(float radius) const;
  // The normalised noise term w at the point (0 where no noise applies).
  float noiseTerm(const Vector& uvw) const;

  TextureInterface* filler_color_tex = nullptr;
  TextureInterface* vein_color_tex = nullptr;
  TextureInterface* grain_color_tex = nullptr;
  float vein_spread = 0.25f, layer_size = 0.05f, randomness = 0.5f, age = 20.0f;
  float grain_contr = 0.5f, grain_spacing = 0.01f, center_u = 0.5f, center_v = -0.5f;
  float amplitude_x = 0.0f, amplitude_y = 0.0f, ratio = 0.35f;
  float ripples_x = 1.0f, ripples_y = 1.0f, ripples_z = 1.0f, depth_min = 0.0f, depth_max = 8.0f;

  int ringCount = 0;
  std::unique_ptr<float[]> ringBounds;
  float grainRadiusSquare = 0.16f;
  float grainSpacing = 0.01f;
  NoiseParams woodNoise{1};
  int octaves = 0;

 private:
  ProgressCallback* progress = nullptr;
  std::atomic<bool> warnedOctaves{false}, warnedRings{false};
};

}  // namespace nyra_TexWood
