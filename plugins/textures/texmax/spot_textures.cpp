/*
 * Computes four blend amounts from Perlin noise, each after a frame begin that has replaced a zero
 * size and set the noise frequency. Two textures scale the point by size themselves and keep the
 * frequency at 1; the other two pass the point on unscaled and set the frequency to 1/size. Doing
 * both would apply size twice.
 */
#include "plugins/textures/texmax/spot_textures.h"

#include <cmath>

#include "plugins/textures/base/random.h"
#include "plugins/textures/texmax/gradient_noise.h"

namespace nyra_TexMax {

namespace {

float noiseAt(const PerlinNoise* noise, const NoiseParams& params, const Vector& p) {
  return noise ? float(noise->noise(params, p.x, p.y, p.z)) : 0.0f;
}

inline float clampUnit(float v) { return v > 1.0f ? 1.0f : (v < -1.0f ? -1.0f : v); }

}  // namespace

// The qualified call bypasses virtual dispatch. The overrides call this helper, so a virtual call
// would come back to them and recurse without end.
Vector scaledAmountGradient(Blending_Texture& t, const Vector& uvw, const Vector& uvwStep, float scale) {
  return t.Blending_Texture::getBlendAmountGradient(uvw, uvwStep) * scale;
}

float TexSpeckle::getBlendAmount(const Vector& uvw, const Vector&, int forGradient) {
  const PerlinNoise* noise = getNoise();
  Vector p = uvw * (10.0f / size);
  float sum = 0.0f, F = 1.0f;
  // Each term lies in 0 to 1/F, so six octaves sum to at most 1.96875, and zero noise gives
  // 0.984375.
  for (int i = 0; i < 6; ++i) {
    const float m = clampUnit(1.65f * noiseAt(noise, params, p));
    sum += (0.5f * m + 0.5f) / F;
    F *= 2.0f;
    p = p * 2.0f;
  }
  // Gradient look-ups get the raw sum, since clamping would flatten the differences wherever the
  // amount has reached 1.
  return forGradient ? sum : std::fmin(1.0f, sum);
}

void TexSpeckle::frameBegin(NyraRenderer* renderer) {
  Blending_Texture::frameBegin(renderer);
  if (size == 0.0f) size = 1.0f;
  params.frequency = 1.0f;
}

float TexSmoke::getBlendAmount(const Vector& uvw, const Vector&, int) {
  const PerlinNoise* noise = getNoise();
  Vector p = uvw / size;
  float sum = 0.0f, F = 1.0f, s = 1.0f;
  for (int i = 0; i < iterations && i < kOffsets; ++i) {
    // Phase moves finer octaves faster: the first three shift by 1, 2.4 and 5.76 times phase along
    // their own offsets.
    sum += std::fabs(noiseAt(noise, params, p + offsets[i] * (phase * s))) / F;
    s *= 2.4f;
    F *= 2.0f;
    p = p * 2.0f;
  }
  return sum > 1.0f ? 1.0f : std::pow(sum, exponent);
}

void TexSmoke::frameBegin(NyraRenderer* renderer) {
  Blending_Texture::frameBegin(renderer);
  if (size == 0.0f) size = 1.0f;
  params.frequency = 1.0f;
  // Keeps the count inside the offsets array; 20 or more becomes 19.
  if (iterations >= kOffsets) iterations = kOffsets - 1;
  FrameSampleSequence sequence;
  for (int i = 0; i < iterations; ++i) {
    const float r1 = sequence.draw(), r2 = sequence.draw(), r3 = sequence.draw();
    offsets[i] = Vector(2.0f * r1 - 1.0f, 2.0f * r2 - 1.0f, 2.0f * r3 - 1.0f);
  }
}

float TexStucco::getBlendAmount(const Vector& uvw, const Vector& uvwStep, int) {
  const float e = std::fmax(std::fmax(std::fabs(uvwStep.x), std::fabs(uvwStep.y)), std::fabs(uvwStep.z)) / size;
  float l = 0.4f * noiseAt(getNoise(), params, uvw) + 0.5f;
  if (l < threshold) return 0.0f;
  l = (l - threshold) / (0.5f * e + thickness);
  if (l >= 1.0f) return 1.0f;
  // The three pieces join smoothly: at 0.2 both sides give 0.125 and at 0.8 both give 0.875, with
  // slope 1.25 at each joint.
  if (l < 0.2f) return 3.125f * l * l;
  if (l < 0.8f) return 0.625f * (2.0f * l - 0.2f);
  return 1.0f - 3.125f * (1.0f - l) * (1.0f - l);
}

void TexStucco::frameBegin(NyraRenderer* renderer) {
  Blending_Texture::frameBegin(renderer);
  if (size == 0.0f) size = 0.0001f;
  params.frequency = 1.0f / size;
}

float TexSplat::getBlendAmount(const Vector& uvw, const Vector&, int) {
  const PerlinNoise* noise = getNoise();
  const float lo = threshold - smoothing, hi = threshold + smoothing;
  float a = 1.0f;
  Vector q = uvw;
  for (int i = 0; i < iterations && i < kMaxDistortionOctaves; ++i) {
    // h is the noise stretched, clipped and moved into 0 to 1. With threshold 0.2 and smoothing
    // 0.02, h = 0.2 gives m = 0.5, and two such octaves return 1 - 0.25 = 0.75.
    const float h = std::fmin(1.0f, 0.5f * clampUnit(1.65f * noiseAt(noise, params, q)) + 0.5f);
    float m;
    if (h < lo) {
      m = 0.0f;
    } else if (h > hi) {
      m = 1.0f;
    } else if (hi > lo) {
      const float t = (h - lo) / (hi - lo);
      m = t * t * (3.0f - 2.0f * t);
    } else {
      // No smoothing: a hard step, 1 from the threshold on.
      m = 1.0f;
    }
    a *= m;
    q = q * 2.0f;
  }
  // One octave below the band makes the product 0 and the amount 1; with no iterations the amount
  // is 0.
  return 1.0f - a;
}

void TexSplat::frameBegin(NyraRenderer* renderer) {
  Blending_Texture::frameBegin(renderer);
  if (size == 0.0f) size = 0.0001f;
  params.frequency = 1.0f / size;
  warnOctaveLimit(renderer, typeName, float(iterations), warnedIterations);
}

}  // namespace nyra_TexMax
