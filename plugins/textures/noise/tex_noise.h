// The noise texture of host scenes: two colours, each under a texture of its own, blended by a
// gradient noise (a single sample, an octave sum, a sum of absolute values, or marble). Its own
// noise tables and point lookup; none of the common texture outputs or adjustments.
#pragma once

#include <array>

#include "plugins/framework/plugin_library.h"
#include "plugins/framework/texture_plugin.h"

namespace nyra_TexNoise {
using namespace NUtils;

// The octave parameters, one block that the noise generator reads at each evaluation.
struct OctaveParams {
  float persistence = 1.0f;
  float amplitude_ratio = 1.0f;
  float frequency_ratio = 2.0f;
  float frequency1 = 1.0f;
  float amplitude1 = 1.0f;
  int octaves = 3;
  int noiseType = 0;
  float size = 1.0f;
  int inflection = 0;
};

class NoiseGenerator {
 public:
  // Octave sums beyond this add nothing a float can hold.
  static constexpr int maxOctaves = 64;

  // The tables of the 15-bit sequence seeded 3: the same in every instance and run.
  explicit NoiseGenerator(const OctaveParams& params);

  Vector gradientAt(int x, int y, int z) const;
  // 0 on every lattice point, roughly within [-1, 1] elsewhere.
  float noise(float x, float y, float z) const;
  // The octave value of the noise types other than 0.
  float octaveNoise(float x, float y, float z) const;

  const OctaveParams& params;
  std::array<int, 256> permutation;
  std::array<Vector, 256> gradients;
};

class TexNoise : public NyraTexture, public OctaveParams {
 public:
  static constexpr const char* typeName = "TexNoise";
  static constexpr PluginID pluginID = 200501110;
  static constexpr InterfaceID mainInterface = EXT_TEXTURE;

  static void parameters(ParamTable<TexNoise>& p);
  explicit TexNoise(NyraPluginDesc* desc) : NyraTexture(desc), generator(*this) { bindParameters(this); }

  AColor getTexColor(const NyraContext& rc) override;
  void getTexColorBounds(AColor& low, AColor& high) override;
  Vector getColorBumpGradient(const NyraContext&) override { return Vector(0.0f, 0.0f, 0.0f); }

  void renderBegin(NyraRenderer* renderer) override;
  void frameBegin(NyraRenderer* renderer) override;

  // The point the noise is taken at, before the size.
  Vector lookupPoint(const NyraContext& rc) const;

  PluginBase* uvwgen = nullptr;
  float mix_ratio = 0.5f, bias = 0.0f;
  Color color1{1.0f, 1.0f, 1.0f}, color2{0.0f, 0.0f, 0.0f};
  TextureInterface* color1_tex = nullptr;
  TextureInterface* color2_tex = nullptr;
  float color1_tex_mult = 1.0f, color2_tex_mult = 1.0f;
  int use_3d_mapping = 1;
  UVWGenInterface* uvwInterface = nullptr;
  NoiseGenerator generator;

 private:
  bool warnedOctaves = false;
};

}  // namespace nyra_TexNoise
