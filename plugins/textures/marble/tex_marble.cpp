/*
 * Draws veins where a sine of the v coordinate is small, after shifting v by a sum of noise
 * octaves. evalUVW reads its shape inputs at each point, asks noiseSum for the shift, and then
 * returns vein, filler or a blend of them. frameBegin stores the progress callback that noiseSum
 * uses for its octave warning.
 */
#include "plugins/textures/marble/tex_marble.h"

#include <algorithm>
#include <cmath>

#include "core/renderer.h"
#include "plugins/textures/base/texture_inputs.h"
#include "plugins/textures/cellnoise/cell_noise.h"
#include "sdk/interfaces/context.h"
#include "sdk/utils/progress.h"

namespace nyra_TexMarble {

namespace {

// These stand in for unconnected inputs; evalUVW and evalUVWBounds share the filler and vein
// values, so change them here for both.
const AColor kFiller(1.0f, 1.0f, 1.0f, 1.0f);
const AColor kVein(0.3f, 0.0f, 0.0f, 1.0f);
const AColor kRipples(1.0f, 1.0f, 1.0f, 1.0f);

}  // namespace

void TexMarble::parameters(ParamTable<TexMarble>& p) {
  addMappedTextureParams(p, mappedTexture3DMapping | mappedTextureWrap);
  p.addParamTexture("filler_color_tex", &TexMarble::filler_color_tex);
  p.addParamTexture("vein_color_tex", &TexMarble::vein_color_tex);
  p.addParamTextureFloat("vein_width", &TexMarble::vein_width);
  p.addParamTextureFloat("diffusion", &TexMarble::diffusion);
  p.addParamTextureFloat("contrast", &TexMarble::contrast);
  p.addParamTextureFloat("amplitude", &TexMarble::amplitude);
  p.addParamTextureFloat("ratio", &TexMarble::ratio);
  p.addParamTexture("ripples", &TexMarble::ripples);
  p.addParamTextureFloat("depth_min", &TexMarble::depth_min);
  p.addParamTextureFloat("depth_max", &TexMarble::depth_max);
}

void TexMarble::frameBegin(NyraRenderer* renderer) {
  MappedTexture::frameBegin(renderer);
  NyraSequenceData* sequence = renderer ? renderer->getSequenceData() : nullptr;
  progress = sequence ? sequence->progress : nullptr;
}

bool TexMarble::noiseSum(const NyraContext& rc, const Vector& uvw, float& n) {
  const float dmin = inputFloat(depth_min, rc, 0.0f), dmax = inputFloat(depth_max, rc, 20.0f);
  const float r = inputFloat(ratio, rc, 0.707f);
  const AColor rip = inputColor(ripples, rc, kRipples);
  const float half = (dmin + dmax) * 0.5f;
  // The default depths 0 and 20 give 10 octaves. The range is tested before the conversion, so a
  // huge depth never overflows int, and NaN fails the first test and gives 0.
  int octaves = half >= 1.0f ? (half < float(maxOctaves) ? int(half) : maxOctaves) : 0;
  // exchange lets one thread alone print the warning; without a progress callback the flag stays
  // unset.
  if (half > float(maxOctaves) && progress && !warnedOctaves.exchange(true))
    progress->warning("TexMarble: %g octaves count as %d.\n", double(half), maxOctaves);
  const PerlinNoise* perlin = getNoise();
  if (octaves <= 0 || !perlin) return false;
  NoiseParams record(1);
  const double x = double(0.5f * uvw.x * rip.color.r), y = double(0.5f * uvw.y * rip.color.g),
               z = double(0.5f * uvw.z * rip.color.b);
  double f = 1.0, a = 1.0, sum = 0.0, weights = 0.0;
  for (int k = 0; k < octaves; ++k) {
    sum += a * perlin->noise(record, x * f, y * f, z * f);
    weights += a;
    f *= 1.5;
    a *= double(r);
  }
  // Weights can cancel: a ratio of -1 over two octaves sums to 1 - 1 = 0, and dividing by that is
  // avoided here.
  if (!(weights != 0.0)) return false;
  n = float(sum / weights);
  return true;
}

AColor TexMarble::evalUVW(const NyraContext& rc, const Vector& uvw) {
  const AColor filler = inputColor(filler_color_tex, rc, kFiller);
  const AColor vein = inputColor(vein_color_tex, rc, kVein);
  float w = std::min(1.0f, std::max(0.0f, inputFloat(vein_width, rc, 0.1f)));
  // Keeps the divisor 1 - w below from becoming 0.
  if (std::fabs(w - 1.0f) < 1e-5f) w = 0.99999f;
  float d = inputFloat(diffusion, rc, 0.5f);
  // Diffusion divides t further down. At 1e-5 the blend ends at t = 4e-5, practically a hard edge.
  if (std::fabs(d) < 1e-5f) d = 1e-5f;
  const float c = std::min(1.0f, std::max(0.0f, inputFloat(contrast, rc, 0.5f)));
  const float amp = inputFloat(amplitude, rc, 1.5f);
  float n = 0.0f;
  // Without octaves the sum has no weights: the filler everywhere.
  if (amp > 1e-5f && !noiseSum(rc, uvw, n)) return filler;
  const float v = 3.0f * amp * n + uvw.y;
  // The sine is 0 at integer v and 1 half way between, so a width of 0.1 colours a thin band
  // around each integer.
  const float s = float(std::sin(double(3.14159f * (v - std::floor(v)))));
  if (s < w) return vein;
  const float t = (s - w) / (1.0f - w);
  // With diffusion 0.1 the pure filler starts at t = 0.4; at the default 0.5 the limit is 2, which
  // t never reaches, so the blend goes on to the middle.
  if (t >= 4.0f * d) return filler;
  const float k = float(std::sin(double(0.25f * 1.57079f * t / d))) * (1.0f + c);
  // The two weights add up to 1 in both forms, and the forms agree at contrast 0.5. Since k can
  // reach 1 + c, a weight may leave [0, 1].
  const float kv = c < 0.5f ? 1.0f - k : 1.5f - c - k, kf = c < 0.5f ? k : k - 0.5f + c;
  return AColor(vein.color.r * kv + filler.color.r * kf, vein.color.g * kv + filler.color.g * kf,
                vein.color.b * kv + filler.color.b * kf, vein.alpha * kv + filler.alpha * kf);
}

void TexMarble::evalUVWBounds(AColor& lo, AColor& hi) {
  gatherInputBounds({{filler_color_tex, kFiller}, {vein_color_tex, kVein}}, lo, hi);
}

Vector TexMarble::evalUVWBumpGradient(const NyraContext& rc, const Vector& uvw, const Vector& duvw) {
  return finiteDifferenceBump(*this, rc, uvw, cellBumpStep(*this, rc, duvw));
}

}  // namespace nyra_TexMarble
