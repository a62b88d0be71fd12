// TexNoiseMax: color1 and color2 blended by phase-animated Perlin noise, regular, fractal or
// turbulent, between a low and a high threshold; filtered look-ups fade the octaves finer than
// the footprint into their mean. It writes its OpenCL as one noise function per instance.
#pragma once

#include "plugins/textures/base/blending_texture.h"
#include "plugins/textures/texmax/gradient_noise.h"

namespace nyra_TexMax {
using namespace NUtils;

// The phase noise: a whole phase picks a lattice offset, a fractional one cross-fades two.
float phaseNoise(const PerlinNoise* noise, const NoiseParams& params, const Vector& q, float phase);

class TexNoise : public WithRTTex<Blending_Texture> {
 public:
  static constexpr const char* typeName = "TexNoiseMax";
  static constexpr PluginID pluginID = 2007110104;
  static constexpr InterfaceID mainInterface = EXT_TEXTURE;

  static void parameters(ParamTable<TexNoise>& p) {
    addBlendingTextureParams(p, mappedTexture3DMapping);
    p.addParamFloat("size", &TexNoise::size, 1.0f, -1, "Size");
    p.addParamFloat("phase", &TexNoise::phase, 0.0f, -1, "Phase");
    p.addParamFloat("iterations", &TexNoise::iterations, 3.0f, -1, "Number of iterations for the fractal generator");
    p.addParamFloat("low", &TexNoise::low, 0.0f, -1, "Low threshold");
    p.addParamFloat("high", &TexNoise::high, 1.0f, -1, "High threshold");
    p.addParamInt("type", &TexNoise::type, 0, -1, "0: regular, 1: fractal, 2: turbulence");
  }

  explicit TexNoise(NyraPluginDesc* desc)
      : WithRTTex<Blending_Texture>(desc, mappedTexture3DMapping | commonTextureNeedsNoise) {
    bindParameters(this);
  }

  float getBlendAmount(const Vector& uvw, const Vector& uvwStep, int forGradient) override;
  Vector getBlendAmountGradient(const Vector& uvw, const Vector& uvwStep) override;
  void frameBegin(NyraRenderer* renderer) override;
  int getRTTexSource(const char* output, const char* var, const char* sourceKind, ShaderSource& source,
                     OCLData& oclData) override;

  // The mean of the phase noise's magnitude over the library's samples; 0 until a frame begins.
  static float meanPhaseNoise();

  NoiseParams params;
  float size = 1.0f;
  float phase = 0.0f;
  float low = 0.0f;
  float high = 1.0f;
  float iterations = 3.0f;
  int type = 0;
  float averageAmount = 0.0f;

 private:
  void addNoiseFunction(ShaderSource& source, OCLData& oclData, int id) const;
  float warnedIterations = 0.0f;
};

}  // namespace nyra_TexMax
