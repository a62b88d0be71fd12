/*
 * Computes one colour of a procedural weave for one uv point. evalUVW reads its inputs, shifts the
 * point by waves and noise, folds it into one unit cell, picks at most one visible thread there
 * and shades that thread against the gap colour. evalUVWBounds reports a range from the same
 * colour inputs and defaults.
 */
#include "plugins/textures/cloth/tex_cloth.h"

#include <cmath>

#include "plugins/textures/base/texture_inputs.h"

namespace nyra_TexCloth {

namespace {

// Defaults shared by evalUVW and evalUVWBounds; change them in one place so the bounds keep
// matching the colours.
const AColor kGap(0.0f, 0.0f, 0.0f, 1.0f);
const AColor kU(1.0f, 1.0f, 1.0f, 1.0f);
const AColor kV(0.0f, 0.0f, 0.0f, 1.0f);

float sine(float x) { return float(std::sin(double(x))); }

float cellFraction(float x) {
  // trunc rounds towards zero, so negative input leaves a negative remainder: -0.3125 becomes
  // 0.6875, and the weave tiles across zero.
  const float f = x - std::trunc(x);
  return f < 0.0f ? f + 1.0f : f;
}

}  // namespace

void TexCloth::parameters(ParamTable<TexCloth>& p) {
  addMappedTextureParams(p, 0);
  p.addParamTexture("gap_color", &TexCloth::gap_color);
  p.addParamTexture("u_color", &TexCloth::u_color);
  p.addParamTexture("v_color", &TexCloth::v_color);
  p.addParamTextureFloat("u_width", &TexCloth::u_width);
  p.addParamTextureFloat("v_width", &TexCloth::v_width);
  p.addParamTextureFloat("u_wave", &TexCloth::u_wave);
  p.addParamTextureFloat("v_wave", &TexCloth::v_wave);
  p.addParamTextureFloat("randomness", &TexCloth::randomness);
  p.addParamTextureFloat("width_spread", &TexCloth::width_spread);
  p.addParamTextureFloat("bright_spread", &TexCloth::bright_spread);
}

AColor TexCloth::evalUVW(const NyraContext& rc, const Vector& uvw) {
  const AColor gap = inputColor(gap_color, rc, kGap);
  AColor threadU = inputColor(u_color, rc, kU);
  AColor threadV = inputColor(v_color, rc, kV);
  float uWidth = inputFloat(u_width, rc, 0.75f), vWidth = inputFloat(v_width, rc, 0.75f);
  const float uWave = inputFloat(u_wave, rc, 0.0f), vWave = inputFloat(v_wave, rc, 0.0f);
  const float jitter = inputFloat(randomness, rc, 0.0f);
  const float widthSpread = inputFloat(width_spread, rc, 0.0f);
  const float brightSpread = inputFloat(bright_spread, rc, 0.0f);
  const float u = uvw.x, v = uvw.y;

  // Both waves read the unshifted u and v, with one period per cell: u_wave 0.1 at v = 0.25 moves
  // su by -0.1.
  float su = u - uWave * sine(6.28318f * v);
  float sv = v + vWave * sine(6.28318f * u);
  const PerlinNoise* perlin = getNoise();
  if (perlin && (jitter > 1e-5f || brightSpread > 1e-5f)) {
    const float n = float(perlin->noise(clothNoise, u, v, 0.0));
    if (jitter > 1e-5f) {
      su += jitter * n;
      sv += jitter * n;
    }
    if (brightSpread > 1e-5f) {
      // Maps noise from -1..1 to 0..brightSpread: n = 0 with a spread of 0.6 blends 0.3 of the gap
      // in.
      const float t = (n + 1.0f) * 0.5f * brightSpread;
      threadU = blendColors(threadU, gap, t);
      threadV = blendColors(threadV, gap, t);
    }
  }
  if (perlin && widthSpread > 1e-5f) {
    const float m = float(perlin->noise(clothNoise, 0.2f * u, 0.2f * v, 0.0));
    const float t = (m + 1.0f) * 0.5f * widthSpread;
    uWidth -= t;
    // The two sets share the spread: at 0.5, t = 0.1 takes 0.1 from uWidth and 0.4 from vWidth.
    vWidth -= widthSpread - t;
  }

  // Two threads share the cell in each direction, so a width of 0.75 covers 0.375 of it.
  const float hu = 0.5f * uWidth, hv = 0.5f * vWidth;
  const float fu = cellFraction(su), fv = cellFraction(sv);
  const bool secondV = fv > 0.5f && double(fv) < double(hv) + 0.5;
  const bool secondU = fu > 0.5f && double(fu) < double(hu) + 0.5;
  // The visible thread: its colour, its width, the coordinate across it and the one along its run.
  const AColor* thread = nullptr;
  float width = 0.0f, x = 0.0f, a = 0.0f;
  // The order of the tests decides which thread lies on top, and it swaps between the halves to
  // make the weave: at fv = 0.7 the u_color thread wins for fu = 0.2, the v_color one for fu =
  // 0.7.
  if (fu < 0.5f) {
    if (fv < hv) {
      // This run starts in the previous cell, at fu = 0.875 for hu = 0.375, where the last branch
      // gives a = 0. Both formulas give 0.2 at the cell border, so the shading has no seam.
      thread = &threadV, width = hv, x = fv, a = (fu + 0.5f - hu) / (1.0f - hu);
    } else if (fu < hu) {
      thread = &threadU, width = hu, x = fu, a = (fv - hv) / (1.0f - hv);
    } else if (secondV) {
      thread = &threadV, width = hv, x = fv - 0.5f, a = (fu - hu) / (1.0f - hu);
    }
  } else {
    if (secondV) {
      thread = &threadV, width = hv, x = fv - 0.5f, a = (fu - hu) / (1.0f - hu);
    } else if (secondU) {
      // Shifts fv by half a cell so the run rises steadily across the border: 0.875 becomes 0.375,
      // 0 becomes 0.5.
      const float g = fv < 0.5f ? fv + 0.5f : fv - 0.5f;
      thread = &threadU, width = hu, x = fu - 0.5f, a = (g - hv) / (1.0f - hv);
    } else if (fv < hv) {
      thread = &threadV, width = hv, x = fv, a = (fu - 0.5f - hu) / (1.0f - hu);
    }
  }
  if (!thread) return gap;
  // A round yarn: full colour along its middle, the gap at its edges and where it dips.
  const float q = width * 0.5f;
  // The strict band tests pick a thread only if its width is above zero, so q is never zero here.
  // With width 0.375 and x = 0.09375, d is 0.5 and the factor 0.866.
  const float d = std::fabs(q - x) / q;
  const float s = std::sqrt(1.0f - d * d) * sine(3.1415927f * a);
  return blendColors(gap, *thread, s);
}

void TexCloth::evalUVWBounds(AColor& lo, AColor& hi) {
  gatherInputBounds({{gap_color, kGap}, {u_color, kU}, {v_color, kV}}, lo, hi);
}

}  // namespace nyra_TexCloth
