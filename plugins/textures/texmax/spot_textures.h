// Four noise blends: TexSpeckle's six clipped octaves, TexSmoke's phase-shifted |noise| octaves
// under an exponent, TexStucco's thresholded patches with a soft edge as wide as the footprint and
// TexSplat's product of smoothed threshold masks.
#pragma once

#include "plugins/textures/base/blending_texture.h"

namespace nyra_TexMax {
using namespace NUtils;

// The forward differences of the amount (flag 1), scaled.
Vector scaledAmountGradient(Blending_Texture& t, const Vector& uvw, const Vector& uvwStep, float scale);

// Declares blend textures that supply an amount per point and leave the mixing of colours to their
// common base. Frame begin prepares the state that look-ups read, so it must run before them and
// again after a parameter changes. Three of the classes also scale the base's gradient, each by
// the inverse of the factor its own look-up applies to the coordinates; a change to one of the two
// needs the matching change to the other.
class TexSpeckle : public Blending_Texture {
 public:
  static constexpr const char* typeName = "TexSpeckle";
  static constexpr PluginID pluginID = 2007110103;
  static constexpr InterfaceID mainInterface = EXT_TEXTURE;
  static void parameters(ParamTable<TexSpeckle>& p) {
    addBlendingTextureParams(p, mappedTexture3DMapping);
    p.addParamFloat("size", &TexSpeckle::size, 1.0f, -1, "Size");
  }
  explicit TexSpeckle(NyraPluginDesc* desc) : Blending_Texture(desc, mappedTexture3DMapping) { bindParameters(this); }
  float getBlendAmount(const Vector& uvw, const Vector& uvwStep, int forGradient) override;
  Vector getBlendAmountGradient(const Vector& uvw, const Vector& uvwStep) override {
    // The look-up multiplies uvw by 10 / size, and size * 0.1 is its reciprocal.
    return scaledAmountGradient(*this, uvw, uvwStep, size * 0.1f);
  }
  void frameBegin(NyraRenderer* renderer) override;
  NoiseParams params;
  float size = 1.0f;
};

// Sums noise magnitudes, whose folds at zero leave creases, and raises the sum to a power.
// Animating phase slides the octaves along separate directions, so the pattern changes shape
// instead of just drifting.
class TexSmoke : public Blending_Texture {
 public:
  static constexpr const char* typeName = "TexSmoke";
  static constexpr PluginID pluginID = 2007110102;
  static constexpr InterfaceID mainInterface = EXT_TEXTURE;
  static constexpr int kOffsets = 20;
  static void parameters(ParamTable<TexSmoke>& p) {
    addBlendingTextureParams(p, mappedTexture3DMapping);
    p.addParamFloat("size", &TexSmoke::size, 1.0f, -1, "Size");
    p.addParamInt("iterations", &TexSmoke::iterations, 5, -1, "Iterations");
    p.addParamFloat("phase", &TexSmoke::phase, 0.0f, -1, "Phase");
    p.addParamFloat("exponent", &TexSmoke::exponent, 1.5f, -1, "Exponent");
  }
  explicit TexSmoke(NyraPluginDesc* desc) : Blending_Texture(desc, mappedTexture3DMapping) { bindParameters(this); }
  float getBlendAmount(const Vector& uvw, const Vector& uvwStep, int forGradient) override;
  Vector getBlendAmountGradient(const Vector& uvw, const Vector& uvwStep) override {
    return scaledAmountGradient(*this, uvw, uvwStep, size);
  }
  void frameBegin(NyraRenderer* renderer) override;
  NoiseParams params;
  float size = 1.0f;
  float phase = 0.0f;
  // Applied to sums up to 1: with 1.5, a sum of 0.25 becomes 0.125. Larger sums return 1 without
  // it.
  float exponent = 1.5f;
  // Frame begin writes the limited count back here. Zero or less adds no octaves.
  int iterations = 5;
  // One direction per octave, drawn at frame begin; until then all are zero and phase has no
  // effect.
  Vector offsets[kOffsets] = {};
};

// Cuts a single noise octave at a threshold and ramps up from there. The noise scales the point
// through its frequency, so the look-up uses size only to bring the footprint into noise units.
class TexStucco : public Blending_Texture {
 public:
  static constexpr const char* typeName = "TexStucco";
  static constexpr PluginID pluginID = 2007110101;
  static constexpr InterfaceID mainInterface = EXT_TEXTURE;
  static void parameters(ParamTable<TexStucco>& p) {
    addBlendingTextureParams(p, mappedTexture3DMapping);
    p.addParamFloat("size", &TexStucco::size, 1.0f, -1, "Size");
    p.addParamFloat("thickness", &TexStucco::thickness, 4.0f, -1, "Thickness");
    p.addParamFloat("threshold", &TexStucco::threshold, 0.2f, -1, "Threshold");
  }
  explicit TexStucco(NyraPluginDesc* desc) : Blending_Texture(desc, mappedTexture3DMapping) { bindParameters(this); }
  float getBlendAmount(const Vector& uvw, const Vector& uvwStep, int forGradient) override;
  Vector getBlendAmountGradient(const Vector& uvw, const Vector& uvwStep) override {
    return scaledAmountGradient(*this, uvw, uvwStep, size);
  }
  void frameBegin(NyraRenderer* renderer) override;
  NoiseParams params;
  float size = 1.0f;
  // Compared with 0.4 * noise + 0.5, so for noise within -1 to 1 only values between 0.1 and 0.9
  // divide the surface.
  float threshold = 0.2f;
  // Ramp length above the threshold, to which half the footprint is added; a larger value lowers
  // the amount at a given noise level.
  float thickness = 4.0f;
};

// Multiplies one mask per octave and returns the complement, so spots from different octaves merge
// instead of adding up. It has no gradient override and uses the base's unscaled.
class TexSplat : public Blending_Texture {
 public:
  static constexpr const char* typeName = "TexSplat";
  static constexpr PluginID pluginID = 2007103001;
  static constexpr InterfaceID mainInterface = EXT_TEXTURE;
  static void parameters(ParamTable<TexSplat>& p) {
    addBlendingTextureParams(p, mappedTexture3DMapping);
    p.addParamFloat("size", &TexSplat::size, 1.0f, -1, "Size");
    p.addParamInt("iterations", &TexSplat::iterations, 4, -1, "Number of iterations for the fractal generator");
    p.addParamFloat("threshold", &TexSplat::threshold, 0.2f, -1, "Threshold");
    p.addParamFloat("smoothing", &TexSplat::smoothing, 0.02f, -1, "Transition smoothing");
  }
  explicit TexSplat(NyraPluginDesc* desc) : Blending_Texture(desc, mappedTexture3DMapping) { bindParameters(this); }
  float getBlendAmount(const Vector& uvw, const Vector& uvwStep, int forGradient) override;
  void frameBegin(NyraRenderer* renderer) override;
  NoiseParams params;
  float size = 1.0f;
  float threshold = 0.2f;
  // Half the width of the transition: 0.02 around threshold 0.2 blends from 0.18 to 0.22. Zero
  // gives a hard step.
  float smoothing = 0.02f;
  int iterations = 4;

 private:
  // Stays with the instance between frames for the octave-limit warning; it is a float because
  // that helper is given the count as one.
  float warnedIterations = 0.0f;
};

}  // namespace nyra_TexMax
