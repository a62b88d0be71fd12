/*
 * Computes two noise patterns: an amount that varies in bands along u, and a mix of two colours
 * over a plane twisted about a centre. Both read the generator from getNoise through noiseAt,
 * which gives 0 when there is none. Each frameBegin sets the noise frequency, so it has to run
 * before evaluation.
 */
#include "plugins/textures/texmax/marble_swirl.h"

#include <cmath>

#include "plugins/textures/base/texture_inputs.h"
#include "plugins/textures/texmax/noise_max.h"

namespace nyra_TexMax {

namespace {

float noiseAt(const PerlinNoise* noise, const NoiseParams& params, float x, float y, float z) {
  return noise ? float(noise->noise(params, x, y, z)) : 0.0f;
}

// A NaN fails the comparison and fmax then picks 0, so the result is always within [0, 1].
inline float clamp01(float v) { return v > 1.0f ? 1.0f : std::fmax(v, 0.0f); }

}  // namespace

float TexMarbleMax::getBlendAmount(const Vector& uvw, const Vector&, int) {
  const PerlinNoise* noise = getNoise();
  const float k = 500.0f / size;
  const float X = uvw.x * k, Y = uvw.y * k, Z = uvw.z * k;
  const float g = (10000.0f + X) * vein_width + 7.0f * noiseAt(noise, params, X / 100.0f, Y / 200.0f, Z / 200.0f);
  // The band index, held within the int range (NaN at 0).
  const double gt = std::trunc(double(g));
  // The limits are applied before the cast because converting an out-of-range double to an integer
  // is undefined.
  const long long i = gt == gt ? static_cast<long long>(std::fmax(std::fmin(gt, 2147483647.0), -2147483648.0)) : 0;
  // For a negative i the remainder is zero or negative, so it falls into the first branch.
  const long long h = i % 17;
  if (h < 4) return 0.7f + 0.2f * noiseAt(noise, params, X / 70.0f, Y / 50.0f, Z / 50.0f);
  if (h >= 9 && h <= 11) return 0.2f * (noiseAt(noise, params, X / 100.0f, Y / 100.0f, X / 100.0f) + 1.0f);
  // b is the position within the cycle of 17 bands. With X = 0, a vein_width of 0.02 and no noise,
  // g = 200, h = 13 and b = 13, so w is about 0.385 and the amount about 0.515. w reaches 1 at b =
  // 4 and towards b = 17.
  const float b = g - 17.0f * float(i / 17);
  const float w = std::fabs(b - 10.5f) * 0.1538462f;
  return 0.4f + 0.2f * noiseAt(noise, params, X / 100.0f, Y / 100.0f, X / 100.0f) + 0.3f * w;
}

Vector TexMarbleMax::getBlendAmountGradient(const Vector& uvw, const Vector& uvwStep) {
  // The factor is the inverse of k / 100, the scale of the noise lookup along x: 14 for a size of
  // 70.
  return Blending_Texture::getBlendAmountGradient(uvw, uvwStep) * (size * 100.0f / 500.0f);
}

void TexMarbleMax::frameBegin(NyraRenderer* renderer) {
  Blending_Texture::frameBegin(renderer);
  // getBlendAmount divides by size.
  if (size == 0.0f) size = 1.0f;
  params.frequency = 1.0f;
}

AColor TexSwirl::evalUVW(const NyraContext& rc, const Vector& uvw) {
  const PerlinNoise* noise = getNoise();
  const float dx = center_x + uvw.x, dy = center_y + uvw.y;
  // The angle grows with the squared distance from the centre: with twist 1, a distance of 0.5
  // turns by a quarter circle.
  const float alpha = 6.2831855f * twist * (dx * dx + dy * dy);
  const float c = std::cos(alpha), s = std::sin(alpha);
  const float xr = dx * c + dy * s, yr = dy * c - dx * s;
  float sum = 0.0f, a = 1.0f, X = yr, Y = xr, Z = random_seed;
  // A detail of zero or less sums no octaves and leaves t at 0.
  const int n = constant_detail < kMaxDistortionOctaves ? constant_detail : kMaxDistortionOctaves;
  for (int i = 0; i < n; ++i) {
    sum += a * noiseAt(noise, params, X, Y, Z);
    a *= color_contrast;
    X *= 2.0f;
    Y *= 2.0f;
    Z *= 2.0f;
  }
  const float t = swirl_amount * swirl_intensity * sum;
  const AColor m = blendColors(inputColor(color1, rc, blendColor1Fallback()),
                               inputColor(color2, rc, blendColor2Fallback()), t);
  return AColor(clamp01(m.color.r), clamp01(m.color.g), clamp01(m.color.b), clamp01(m.alpha));
}

void TexSwirl::evalUVWBounds(AColor& low, AColor& high) {
  // Holds for any inputs because evalUVW clamps each channel.
  low = AColor(0.0f, 0.0f, 0.0f, 0.0f);
  high = AColor(1.0f, 1.0f, 1.0f, 1.0f);
}

void TexSwirl::frameBegin(NyraRenderer* renderer) {
  MappedTexture::frameBegin(renderer);
  params.frequency = 1.0f;
  warnOctaveLimit(renderer, typeName, float(constant_detail), warnedDetail);
}

}  // namespace nyra_TexMax
