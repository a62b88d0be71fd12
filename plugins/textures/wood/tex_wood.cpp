/*
 * Colours a uv point by where it falls between two growth rings, then lays grain dots over the
 * result. frameBegin derives the octave count, the dot radius and the table of ring boundaries
 * from the parameters; evaluation only reads them. evalUVW bends the point with noiseTerm, wraps
 * it into the unit square, turns its distance from the centre into a ring position with
 * ringPosition and blends vein into filler by it. frameEnd drops the table.
 */
#include "plugins/textures/wood/tex_wood.h"

#include <cmath>
#include <new>

#include "core/renderer.h"
#include "plugins/textures/base/random.h"
#include "plugins/textures/base/texture_inputs.h"
#include "plugins/textures/cellnoise/cell_noise.h"
#include "sdk/interfaces/context.h"
#include "sdk/utils/progress.h"

namespace nyra_TexWood {

namespace {

// Fallback colours, each handed both to the lookup in evalUVW and to evalUVWBounds, so the two
// agree on an input without a texture.
const AColor kFiller(0.82f, 0.62f, 0.47f, 1.0f);
const AColor kVein(0.15f, 0.07f, 0.03f, 1.0f);
const AColor kGrain(0.11f, 0.03f, 0.0f, 1.0f);

AColor scaled(const AColor& c, float k) { return AColor(c.color.r * k, c.color.g * k, c.color.b * k, c.alpha * k); }

}  // namespace

void TexWood::parameters(ParamTable<TexWood>& p) {
  // These flags repeat the ones the constructor gives MappedTexture; keep both in step.
  addMappedTextureParams(p, mappedTexture3DMapping | mappedTextureWrap);
  p.addParamTexture("filler_color_tex", &TexWood::filler_color_tex);
  p.addParamTexture("vein_color_tex", &TexWood::vein_color_tex);
  p.addParamFloat("vein_spread", &TexWood::vein_spread, 0.25f);
  p.addParamFloat("layer_size", &TexWood::layer_size, 0.05f);
  p.addParamFloat("randomness", &TexWood::randomness, 0.5f);
  p.addParamFloat("age", &TexWood::age, 20.0f);
  p.addParamTexture("grain_color_tex", &TexWood::grain_color_tex);
  p.addParamFloat("grain_contr", &TexWood::grain_contr, 0.5f);
  p.addParamFloat("grain_spacing", &TexWood::grain_spacing, 0.01f);
  p.addParamFloat("center_u", &TexWood::center_u, 0.5f);
  p.addParamFloat("center_v", &TexWood::center_v, -0.5f);
  p.addParamFloat("amplitude_x", &TexWood::amplitude_x, 0.0f);
  p.addParamFloat("amplitude_y", &TexWood::amplitude_y, 0.0f);
  p.addParamFloat("ratio", &TexWood::ratio, 0.35f);
  p.addParamFloat("ripples_x", &TexWood::ripples_x, 1.0f);
  p.addParamFloat("ripples_y", &TexWood::ripples_y, 1.0f);
  p.addParamFloat("ripples_z", &TexWood::ripples_z, 1.0f);
  p.addParamFloat("depth_min", &TexWood::depth_min, 0.0f);
  p.addParamFloat("depth_max", &TexWood::depth_max, 8.0f);
}

void TexWood::frameBegin(NyraRenderer* renderer) {
  MappedTexture::frameBegin(renderer);
  NyraSequenceData* sequence = renderer ? renderer->getSequenceData() : nullptr;
  progress = sequence ? sequence->progress : nullptr;

  grainSpacing = std::fmax(grain_spacing, 0.004f);
  // The dot radius of 0.004 in uv, expressed in grain cells: the default spacing 0.01 gives 0.4,
  // squared 0.16. The floor on the spacing keeps it at one cell or less.
  const float r = 0.004f / grainSpacing;
  grainRadiusSquare = r * r;

  const float half = (depth_min + depth_max) * 0.5f;
  // The mean of the two depths, truncated: 0 and 8 give 4 octaves. Means below 1 and NaN give 0,
  // and the range is tested before the cast because converting an oversized float to int is
  // undefined.
  octaves = half >= 1.0f ? (half < float(maxOctaves) ? int(half) : maxOctaves) : 0;
  if (half > float(maxOctaves) && progress && !warnedOctaves.exchange(true))
    progress->warning("TexWood: %g octaves count as %d.\n", double(half), maxOctaves);
  woodNoise.i5 = octaves;

  // Cleared before the early return below, so a layer size without a table cannot leave the
  // previous frame's rings in place.
  ringBounds.reset();
  ringCount = 0;
  const float rings = 10.0f / layer_size;
  if (!(layer_size > 0.0f) || !(rings >= 1.0f)) return;  // a layer above 10, of 0 or below, or NaN: no table
  if (rings > float(maxRings)) {
    if (progress && !warnedRings.exchange(true))
      progress->warning("TexWood: a layer size of %g asks for %g rings; %d are built.\n", double(layer_size),
                        double(rings), maxRings);
    ringCount = maxRings;
  } else {
    ringCount = int(rings);
    if (float(ringCount) > rings) --ringCount;
  }
  ringBounds.reset(new float[size_t(ringCount)]);
  const float L = layer_size, A = age, R = randomness;
  // With the defaults the first width is 0.05 - 0.5 - 0.003 = -0.453, and each next one grows by
  // 0.05 * 0.05 * 21 = 0.0525 before the random factor. The boundaries thus first run below zero
  // and only later climb through the visible radii.
  const float first = float(double(L) - 0.5 - 0.5 / (8.0 * double(A)));
  FrameSampleSequence random;
  float sum = 0.0f;
  for (int i = 0; i < ringCount; ++i) {
    const float base = first + float(i) * L * L * (A + 1.0f);
    const float u = random.draw();
    // The factor runs from 1 - R/2 up to 1 + 1.5 R: exactly 1 without randomness, 0.75 to 1.75 at
    // R = 0.5.
    sum += base * ((1.0f - R) * 0.5f + 0.5f + R * 2.0f * u);
    ringBounds[size_t(i)] = sum;
  }
}

void TexWood::frameEnd(NyraRenderer*) {
  ringBounds.reset();
  ringCount = 0;
}

// Without a table, or with a single ring, the answer is 1 everywhere, which makes the wood one
// even blend near the filler.
float TexWood::ringPosition(float rho) const {
  const int n = ringCount;
  if (n <= 1 || !ringBounds) return 1.0f;
  const float* B = ringBounds.get();
  // The outermost ring has no end: past its outer boundary the position exceeds 1 and the vein
  // keeps fading.
  if (rho >= B[n - 2]) return (rho - B[n - 2]) / (B[n - 1] - B[n - 2]);
  float prev = 0.0f;
  for (int i = 0; i < n; ++i) {
    // For boundaries -0.135, 0.090, 0.675 a radius of 0.3 lies in the third ring at 0.21 / 0.585 =
    // 0.36. A radius of 0.05 falls in the second, whose inner edge is negative, at 0.185 / 0.225 =
    // 0.82.
    if (prev <= rho && rho < B[i]) return (rho - prev) / (B[i] - prev);
    prev = B[i];
  }
  // A NaN radius fails every comparison and ends here.
  return 1.0f;
}

float TexWood::noiseTerm(const Vector& uvw) const {
  if ((amplitude_x <= 1e-5f && amplitude_y <= 1e-5f) || ratio >= 0.99999f) return 0.0f;
  const PerlinNoise* perlin = getNoise();
  // Without octaves the sum has no weights: no noise term.
  if (octaves <= 0 || !perlin) return 0.0f;
  const double x = double(ripples_x * uvw.x), y = double(ripples_y * uvw.y), z = double(ripples_z * uvw.z);
  double f = 1.0, sum = 0.0, weights = 0.0;
  for (int k = 0; k < octaves; ++k) {
    // Each octave doubles the frequency but has the same weight, so the sum is a plain average.
    sum += perlin->noise(woodNoise, x * f, y * f, z * f);
    weights += 1.0;
    f *= 2.0;
  }
  const float n = float(sum / weights);
  // Moves the average from around 0 to around a half, scaled down by ratio: n = 0 at ratio 0.35
  // gives 0.325.
  return (1.0f - ratio) * 0.5f * (n + 1.0f);
}

AColor TexWood::evalUVW(const NyraContext& rc, const Vector& uvw) {
  const AColor filler = inputColor(filler_color_tex, rc, kFiller);
  const AColor vein = inputColor(vein_color_tex, rc, kVein);
  const float w = noiseTerm(uvw);
  const float u = amplitude_x * w + uvw.x, v = amplitude_y * w + uvw.y;
  // Wrapped after bending, so rings and grain both repeat with the unit square.
  const float fu = u - std::floor(u), fv = v - std::floor(v);
  const float du = center_u - fu, dv = center_v - fv;
  const float t = ringPosition(std::sqrt(du * du + dv * dv));
  // The vein's share is 1 at a ring's inner edge and falls outward; with a spread of 0.25 it is
  // 0.25 / 2.25 = 0.11 at the outer edge.
  const float T = vein_spread / (2.0f * t + vein_spread);
  AColor color = blendColors(filler, vein, T);
  if (grain_contr > 1e-5f) {
    const AColor grain = inputColor(grain_color_tex, rc, kGrain);
    const float g = grainSpacing > 1e-9f ? grainSpacing : 1e-9f;
    const float a = fu / g, b = fv / g;
    float F = 1e10f;
    searchCells2(cellCoordinate(a), cellCoordinate(b), F, [&](int cx, int cy) {
      // One dot per cell, its x and y offsets drawn from two successive seeds of the cell. F keeps
      // the smallest squared distance, in cells.
      const uint32_t s0 = cellSeed2(cx, cy), s1 = cellNext(s0);
      const float px = float(double(cx) + cellUniform(s0)) - a, py = float(double(cy) + cellUniform(s1)) - b;
      F = std::fmin(F, px * px + py * py);
    });
    if (F < grainRadiusSquare) {
      // Full contrast at the dot's centre, fading to none at its rim: F = 0.04 against 0.16 is
      // half way out, so contrast 0.5 gives 0.25.
      const float k = (1.0f - std::sqrt(F / grainRadiusSquare)) * grain_contr;
      color = blendColors(color, grain, k);
    }
  }
  return color;
}

void TexWood::evalUVWBounds(AColor& lo, AColor& hi) {
  gatherInputBounds({{filler_color_tex, kFiller}, {vein_color_tex, kVein}}, lo, hi);
  AColor gl, gh;
  inputBounds(grain_color_tex, kGrain, gl, gh);
  widenBounds(lo, hi, scaled(gl, grain_contr), scaled(gh, grain_contr));
}

Vector TexWood::evalUVWBumpGradient(const NyraContext& rc, const Vector& uvw, const Vector& duvw) {
  return finiteDifferenceBump(*this, rc, uvw, cellBumpStep(*this, rc, duvw));
}

}  // namespace nyra_TexWood
