/*
 * Sums Perlin noise and remaps it between two thresholds with smoothed corners. prepare has to run
 * before value, because it sets the frequency, orders the thresholds and derives the half width
 * that threshold reads. value adds up the octaves and hands the sum to threshold; both are const
 * and leave the settings alone. scale and phase are only stored here: value does not apply them to
 * the point it is given.
 */
#include "plugins/textures/texmax/gradient_noise.h"

#include <cmath>
#include <utility>

#include "core/records.h"
#include "core/renderer.h"
#include "sdk/utils/progress.h"

namespace nyra_TexMax {

void warnOctaveLimit(NyraRenderer* renderer, const char* owner, float levels, float& warned) {
  // The negated comparison also returns for a NaN level count.
  if (!(levels > float(kMaxDistortionOctaves)) || levels == warned) return;
  // Set before the log is looked up, so a call without a progress log still uses up the message
  // for this value.
  warned = levels;
  NyraSequenceData* sequence = renderer ? renderer->getSequenceData() : nullptr;
  if (sequence && sequence->progress)
    sequence->progress->logWarning("[%s] %g noise levels asked for; %d are summed.\n", owner, double(levels),
                                   kMaxDistortionOctaves);
}

void GradientDistortion::prepare(int noiseType, float size, float noiseLevels, float noisePhase, float lowValue,
                                 float highValue, float smoothing, NyraRenderer* renderer, const char* owner) {
  params.frequency = 1.0f;
  type = noiseType;
  levels = noiseLevels;
  phase = noisePhase;
  low = lowValue;
  high = highValue;
  if (low > high) std::swap(low, high);
  scale = size != 0.0f ? 20.0f / size : 0.0f;
  // Thresholds 0.2 and 0.6 with a smoothing of 0.5 give 0.1. At a smoothing of 1 the two zones
  // meet in the middle and no linear part is left.
  smooth = (high - low) * 0.5f * smoothing;
  if (type == 1 || type == 2) warnOctaveLimit(renderer, owner, levels, warnedLevels);
}

float GradientDistortion::value(const PerlinNoise* noise, double x, double y, double z) const {
  if (!noise) return 0.0f;
  auto at = [&](float f) {
    return float(noise->noise(params, x * double(f), y * double(f), z * double(f)));
  };
  float res = 0.0f;
  if (type == 0) {
    res = at(1.0f);
  } else if (type == 1 || type == 2) {
    const bool turbulence = type == 2;
    float f = 1.0f, L = levels;
    // With levels 2.5 the octaves at f = 1 and 2 weigh 1 and 1/2, and the remainder of 0.5 adds
    // the one at f = 4 with weight 0.5 / 4 = 0.125.
    for (int octave = 0; L >= 1.0f && octave < kMaxDistortionOctaves; ++octave) {
      const float n = at(f);
      res += (turbulence ? std::fabs(n) : n) / f;
      f *= 2.0f;
      L -= 1.0f;
    }
    // The remainder weighs the next octave; beyond the octave limit there is none.
    if (L > 0.0f && L < 1.0f) {
      const float n = at(f);
      res += L * (turbulence ? std::fabs(n) : n) / f;
    }
  }
  return threshold(res);
}

float GradientDistortion::threshold(float n) const {
  if (!(low < high)) return n;
  // The thresholds live in [0, 1], so the noise is moved there from [-1, 1] first.
  const float e = (n + 1.0f) * 0.5f, s = smooth, span = high - low;
  float f;
  if (e < low - s) {
    f = 0.0f;
  } else if (e > high + s) {
    f = 1.0f;
  } else if (e < low + s) {
    const float d = (e - (low - s)) / (2.0f * s);
    // Eases in from 0 at low - s to s / span at low + s, where it meets the linear part without a
    // step. s is above 0 whenever this branch is reached.
    f = (e - low) * d * d * (3.0f - 2.0f * d) / span;
  } else if (e < high - s) {
    f = (e - low) / span;
  } else if (s == 0.0f) {
    // Without smoothing this is the upper threshold itself.
    f = 1.0f;
  } else {
    float d = (e - (high - s)) / (2.0f * s);
    d = d * d * (3.0f - 2.0f * d);
    f = (e - low) * (1.0f - d) / span + d;
  }
  // Goes back to the noise range: f = 0.5 between 0.2 and 0.6 gives 0.4, returned as -0.2.
  return 2.0f * (low * (1.0f - f) + high * f) - 1.0f;
}

}  // namespace nyra_TexMax
