// TexGradRamp: colour keys (constants or textures) at positions along one of twelve gradient
// shapes over the uv square, blended by seven interpolation codes, with an optional distortion
// noise of the gradient value.
#pragma once

#include <vector>

#include "plugins/textures/base/mapped_texture.h"
#include "plugins/textures/texmax/gradient_noise.h"

namespace nyra_TexMax {
using namespace NUtils;

struct GradientKey {
  float position = 0.0f;
  TextureInterface* texture = nullptr;
  float r = 0.0f, g = 0.0f, b = 0.0f, a = 1.0f;
  int interpolation = 0;
};

class TexGradRamp : public MappedTexture {
 public:
  static constexpr const char* typeName = "TexGradRamp";
  static constexpr PluginID pluginID = 200806241;
  static constexpr InterfaceID mainInterface = EXT_TEXTURE;

  static void parameters(ParamTable<TexGradRamp>& p);

  explicit TexGradRamp(NyraPluginDesc* desc) : MappedTexture(desc, commonTextureNeedsNoise) { bindParameters(this); }

  void frameBegin(NyraRenderer* renderer) override;
  AColor evalUVW(const NyraContext& rc, const Vector& uvw) override;
  void evalUVWBounds(AColor& low, AColor& high) override;

  // The keys of the frame, sorted by position.
  const std::vector<GradientKey>& getKeys() const { return keys; }

  int gradient_type = 0;
  int noise_type = 0;
  float noise_amount = 0.0f, noise_size = 1.0f, noise_levels = 4.0f, noise_phase = 0.0f, noise_treshold_low = 0.0f,
        noise_treshold_high = 0.0f, noise_smooth = 0.0f;
  TextureInterface* texture_map = nullptr;
  GradientDistortion distortion;

 private:
  AColor keyColor(const NyraContext& rc, int k) const;
  AColor blend(const NyraContext& rc, int k, float w0, float w1) const;
  AColor lookup(const NyraContext& rc, double x, double y, int mode, float n, bool wrapOff) const;
  AColor pong(const NyraContext& rc, double x, double y, float n, bool wrapOff) const;
  AColor sweep(const NyraContext& rc, double x, double y, float n, bool wrapOff) const;

  std::vector<GradientKey> keys;
};

}  // namespace nyra_TexMax
