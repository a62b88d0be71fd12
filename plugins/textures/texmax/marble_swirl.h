// TexMarbleMax: bands of veins along u perturbed by noise, as the amount of a blending texture;
// TexSwirl: the (u, v) plane twisted about a centre, color1 and color2 mixed by noise octaves in it.
#pragma once

#include "plugins/textures/base/blending_texture.h"

namespace nyra_TexMax {
using namespace NUtils;

// Provides only a blend amount and its gradient. Evaluation relies on frameBegin having set the
// noise frequency and replaced a size of 0.
class TexMarbleMax : public Blending_Texture {
 public:
  static constexpr const char* typeName = "TexMarbleMax";
  static constexpr PluginID pluginID = 2008190601;
  static constexpr InterfaceID mainInterface = EXT_TEXTURE;

  static void parameters(ParamTable<TexMarbleMax>& p) {
    addBlendingTextureParams(p, mappedTexture3DMapping);
    p.addParamFloat("size", &TexMarbleMax::size, 70.0f, -1, "Size");
    p.addParamFloat("vein_width", &TexMarbleMax::vein_width, 0.02f, -1, "Vein width");
  }

  // The flags ask the base for 3D mapping and for the noise generator that getBlendAmount fetches.
  explicit TexMarbleMax(NyraPluginDesc* desc)
      : Blending_Texture(desc, mappedTexture3DMapping | commonTextureNeedsNoise) {
    bindParameters(this);
  }

  float getBlendAmount(const Vector& uvw, const Vector& uvwStep, int forGradient) override;
  Vector getBlendAmountGradient(const Vector& uvw, const Vector& uvwStep) override;
  void frameBegin(NyraRenderer* renderer) override;

  NoiseParams params;
  // Larger values stretch the pattern, as coordinates are multiplied by 500 / size, about 7.14 at
  // 70. frameBegin writes 1 into this field when it finds 0.
  float size = 70.0f;
  // Bands per unit of scaled x. At 0.02 a full cycle of 17 bands takes 850 scaled units, which is
  // about 119 in u at the default size.
  float vein_width = 0.02f;
};

// Evaluates in the mapped (u, v) only; the third noise coordinate comes from random_seed, not from
// uvw.
class TexSwirl : public MappedTexture {
 public:
  static constexpr const char* typeName = "TexSwirl";
  static constexpr PluginID pluginID = 2008140801;
  static constexpr InterfaceID mainInterface = EXT_TEXTURE;

  static void parameters(ParamTable<TexSwirl>& p) {
    addMappedTextureParams(p, 0);
    p.addParamTexture("color1", &TexSwirl::color1, AColor(1.0f, 1.0f, 1.0f, 1.0f), -1, "First color");
    p.addParamTexture("color2", &TexSwirl::color2, AColor(0.0f, 0.0f, 0.0f, 0.0f), -1, "Second color");
    p.addParamFloat("swirl_intensity", &TexSwirl::swirl_intensity, 2.0f, -1, "Swirl Intensity");
    p.addParamFloat("color_contrast", &TexSwirl::color_contrast, 0.4f, -1, "Color Contrast");
    p.addParamFloat("swirl_amount", &TexSwirl::swirl_amount, 1.0f, -1, "Swirl Amount");
    p.addParamInt("constant_detail", &TexSwirl::constant_detail, 4, -1, "Constant Detail");
    p.addParamFloat("center_x", &TexSwirl::center_x, -0.5f, -1, "Center Position X");
    p.addParamFloat("center_y", &TexSwirl::center_y, -0.5f, -1, "Center Position Y");
    p.addParamFloat("random_seed", &TexSwirl::random_seed, 0.0f, -1, "Random Seed");
    p.addParamFloat("twist", &TexSwirl::twist, 1.0f, -1, "Twist");
  }

  explicit TexSwirl(NyraPluginDesc* desc) : MappedTexture(desc, commonTextureNeedsNoise) { bindParameters(this); }

  AColor evalUVW(const NyraContext& rc, const Vector& uvw) override;
  void evalUVWBounds(AColor& low, AColor& high) override;
  // The slope is taken by differences of the evaluated colour, so it follows changes in evalUVW
  // without a formula of its own; the result is doubled.
  Vector evalUVWBumpGradient(const NyraContext& rc, const Vector& uvw, const Vector& duvw) override {
    return bumpGradientByDifferences(rc, uvw, duvw) * 2.0f;
  }
  void frameBegin(NyraRenderer* renderer) override;

  TextureInterface* color1 = nullptr;
  TextureInterface* color2 = nullptr;
  NoiseParams params;
  // Only its product with swirl_amount matters: 2 and 1 give the same image as 1 and 2.
  float swirl_intensity = 2.0f;
  // Weight of each octave relative to the one before: 0.4 gives 1, 0.4, 0.16, 0.064. Above 1 the
  // finer octaves outweigh the coarse ones.
  float color_contrast = 0.4f;
  float swirl_amount = 1.0f;
  // Full turns at distance 1 from the centre; a negative value turns the other way.
  float twist = 1.0f;
  // Added to u, so -0.5 puts the centre at u = 0.5. center_y works the same way on v.
  float center_x = -0.5f;
  float center_y = -0.5f;
  // Doubled with each octave like the other coordinates, so 0 keeps every octave in the plane z =
  // 0.
  float random_seed = 0.0f;
  // Number of octaves summed, up to kMaxDistortionOctaves.
  int constant_detail = 4;

 private:
  // Last detail value reported, kept across frames so that the same value is not logged at every
  // frame begin.
  float warnedDetail = 0.0f;
};

}  // namespace nyra_TexMax
