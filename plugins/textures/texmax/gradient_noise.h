// The distortion noise of the gradient textures (TexGradient, TexGradRamp): regular, fractal or
// turbulent Perlin noise passed through a low and a high threshold with a smoothing zone. The
// settings are prepared at every frame begin from the scene's values, kept apart from the cached
// parameters: the size becomes a scale, the thresholds are ordered and the smoothing becomes the
// half width of its zone.
#pragma once

#include "plugins/textures/base/noise.h"

namespace NUtils {
class NyraRenderer;
}

namespace nyra_TexMax {
using namespace NUtils;

// Octaves summed at the most, whatever a scene asks for.
constexpr int kMaxDistortionOctaves = 64;

// Logs "[owner] N noise levels asked for; 64 are summed." once for each value of levels above
// kMaxDistortionOctaves (warned holds the last value logged).
void warnOctaveLimit(NyraRenderer* renderer, const char* owner, float levels, float& warned);

class GradientDistortion {
 public:
  // From the scene's values: type 0 regular, 1 fractal, 2 turbulence (other: no noise). The
  // renderer's log gets one warning when levels first asks for more than kMaxDistortionOctaves.
  void prepare(int type, float size, float levels, float phase, float low, float high, float smooth,
               NyraRenderer* renderer, const char* owner);

  // The noise at p (the caller's noise point), thresholded; 0 without a noise generator.
  float value(const PerlinNoise* noise, double x, double y, double z) const;
  // The threshold step on a raw noise value n in [-1, 1]; n itself when the thresholds are equal.
  float threshold(float n) const;

  NoiseParams params;  // frequency 1
  int type = 0;
  float scale = 0.0f;  // 20 / size, 0 for a size of 0
  float levels = 4.0f;
  float phase = 0.0f;
  float low = 0.0f, high = 1.0f;
  float smooth = 0.0f;  // half width of the smoothing zone

 private:
  float warnedLevels = 0.0f;
};

}  // namespace nyra_TexMax
