/*
 * Derives a scalar from the mean of a texture's three colour channels and uses it either to scale
 * another texture or as the amount of a blend. The mask's factor applies to colour, alpha and bump
 * gradient alike.
 */
#include "plugins/textures/texmax/mask_mix.h"

#include <algorithm>

#include "plugins/textures/base/texture_inputs.h"
#include "plugins/textures/texmax/color_math.h"

namespace nyra_TexMax {

namespace {

const AColor white(1.0f, 1.0f, 1.0f, 1.0f);

AColor scaled(const AColor& c, float m) { return AColor(c.color.r * m, c.color.g * m, c.color.b * m, c.alpha * m); }

}  // namespace

float TexMaskMax::maskFactor(const NyraContext& rc) const {
  if (!mask) return 1.0f;
  const float i = mean3(mask->getTexColor(rc));
  return invert_mask ? 1.0f - i : i;
}

AColor TexMaskMax::getTexColor(const NyraContext& rc) {
  const float m = maskFactor(rc);
  return scaled(inputColor(texture, rc, white), m);
}

Vector TexMaskMax::getColorBumpGradient(const NyraContext& rc) {
  const float m = maskFactor(rc);
  return (texture ? texture->getColorBumpGradient(rc) : Vector(0.0f, 0.0f, 0.0f)) * m;
}

void TexMaskMax::getTexColorBounds(AColor& low, AColor& high) {
  AColor cmin, cmax;
  inputBounds(texture, white, cmin, cmax);
  if (!mask) {
    low = cmin;
    high = cmax;
    return;
  }
  AColor mmin, mmax;
  mask->getTexColorBounds(mmin, mmax);
  const float lo = std::min({mmin.color.r, mmin.color.g, mmin.color.b});
  const float hi = std::max({mmax.color.r, mmax.color.g, mmax.color.b});
  low = high = scaled(cmin, lo);
  // All four products of the ends are needed, since a negative colour bound reverses which factor
  // gives the extreme.
  for (const AColor& c : {scaled(cmax, lo), scaled(cmin, hi), scaled(cmax, hi)}) widenBounds(low, high, c, c);
}

float TexMixMax::getBlendAmount(const NyraContext& rc, bool&) {
  // The fixed amount bypasses the transition zone.
  if (!mix_map) return mix_amount;
  const float a = mean3(mix_map->getTexColor(rc));
  if (!use_curve) return a;
  if (a < transition_lower) return 0.0f;
  if (a >= transition_upper) return 1.0f;
  // Equal limits never get here, as one of the two tests above has returned, so the divisor is not
  // zero. With limits 0.3 and 0.7, an intensity of 0.4 gives t = 0.25 and an amount of about
  // 0.156.
  const float t = (a - transition_lower) / (transition_upper - transition_lower);
  return t * t * (3.0f - 2.0f * t);
}

}  // namespace nyra_TexMax
