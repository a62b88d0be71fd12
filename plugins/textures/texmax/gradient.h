// TexGradient: the three-colour gradient, linear along v or radial around the centre of the uv
// square, from color3 through color2 (at middle) to color1, optionally disturbed by noise; it
// writes its OpenCL for the interactive engine.
#pragma once

#include "plugins/textures/base/mapped_texture.h"
#include "plugins/textures/texmax/gradient_noise.h"

namespace nyra_TexMax {
using namespace NUtils;

class TexGradient : public WithRTTex<MappedTexture> {
 public:
  static constexpr const char* typeName = "TexGradient";
  static constexpr PluginID pluginID = 2007110202;
  static constexpr InterfaceID mainInterface = EXT_TEXTURE;

  static void parameters(ParamTable<TexGradient>& p);

  explicit TexGradient(NyraPluginDesc* desc) : WithRTTex<MappedTexture>(desc, commonTextureNeedsNoise) {
    bindParameters(this);
  }

  void frameBegin(NyraRenderer* renderer) override;
  AColor evalUVW(const NyraContext& rc, const Vector& uvw) override;
  void evalUVWBounds(AColor& low, AColor& high) override;
  Vector evalUVWBumpGradient(const NyraContext& rc, const Vector& uvw, const Vector& duvw) override;
  int getRTTexSource(const char* output, const char* var, const char* sourceKind, ShaderSource& source,
                     OCLData& oclData) override;

  // The gradient position at (u, v), the noise included.
  float position(double u, double v) const;

  float middle = 0.5f;
  TextureInterface* color1 = nullptr;
  TextureInterface* color2 = nullptr;
  TextureInterface* color3 = nullptr;
  int type = 0;
  float noise_amount = 0.0f, noise_size = 1.0f;
  int noise_type = 0;
  float noise_iterations = 4.0f, noise_phase = 0.0f, noise_low = 0.0f, noise_high = 1.0f, noise_smooth = 0.0f;
  int has_textures = 0;
  GradientDistortion distortion;

 private:
  void pairAt(float t, TextureInterface*& low, TextureInterface*& high, float& l) const;
  void addFunctions(ShaderSource& source, int id, int permOffset, int gradOffset) const;
};

}  // namespace nyra_TexMax
