/*
 * Computes a channel-wise clamp and a two-way selection over connected textures. Each colour
 * lookup runs its inputs inside a callback given to the shared cache, so a repeated lookup can
 * skip them, while bounds and bump gradients are worked out anew on each call. Unconnected inputs
 * fall back to fixed constants, and the order of limits, lower before upper, is the same for
 * colours and gradients.
 */
#include "plugins/textures/clamp/tex_clamp.h"

#include <cmath>

#include "plugins/textures/base/texture_inputs.h"

namespace nyra_TexClamp {

namespace {

const AColor kGrey(0.5f, 0.5f, 0.5f, 1.0f), kClear(0.0f, 0.0f, 0.0f, 0.0f);
const Vector kZero(0.0f, 0.0f, 0.0f);

// With fmax and fmin a NaN channel yields to the other operand, so a connected limit replaces it.
AColor maxColor(const AColor& a, const AColor& b) {
  return AColor(std::fmax(a.color.r, b.color.r), std::fmax(a.color.g, b.color.g), std::fmax(a.color.b, b.color.b),
                std::fmax(a.alpha, b.alpha));
}
AColor minColor(const AColor& a, const AColor& b) {
  return AColor(std::fmin(a.color.r, b.color.r), std::fmin(a.color.g, b.color.g), std::fmin(a.color.b, b.color.b),
                std::fmin(a.alpha, b.alpha));
}
float intensity(const AColor& c) { return (c.color.r + c.color.g + c.color.b) / 3.0f; }

}  // namespace

AColor TexClamp::getTexColor(const NyraContext& rc) {
  if (!texture) return kGrey;
  return cachedColor(rc, [&] {
    AColor v = texture->getTexColor(rc);
    if (min_color) v = maxColor(v, min_color->getTexColor(rc));
    if (max_color) v = minColor(v, max_color->getTexColor(rc));
    return v;
  });
}

void TexClamp::getTexColorBounds(AColor& low, AColor& high) {
  inputBounds(texture, kGrey, low, high);
  AColor l, h;
  if (min_color) {
    min_color->getTexColorBounds(l, h);
    low = maxColor(low, l);
  }
  if (max_color) {
    max_color->getTexColorBounds(l, h);
    high = minColor(high, h);
  }
}

Vector TexClamp::getColorBumpGradient(const NyraContext& rc) {
  if (!texture) return kZero;
  Vector g = texture->getColorBumpGradient(rc);
  float I = intensity(texture->getTexColor(rc));
  if (min_color) {
    const float m = intensity(min_color->getTexColor(rc));
    if (I < m) {
      // The raised intensity must be kept, because the upper limit is compared with the result of
      // the lower one. With intensities 0.5, limits 0.6 and 0.4, the upper input's gradient wins.
      I = m;
      g = min_color->getColorBumpGradient(rc);
    }
  }
  if (max_color && I > intensity(max_color->getTexColor(rc))) g = max_color->getColorBumpGradient(rc);
  return g;
}

bool conditionHolds(int operation, float a, float b) {
  // The difference is taken in double, so the small tolerance is not lost to float rounding. A NaN
  // operand fails all six relations, "not equal" included.
  const double d = double(a) - double(b);
  switch (operation) {
    case 0:
      return std::fabs(d) < 1e-12;
    case 1:
      return std::fabs(d) >= 1e-12;
    case 2:
      return a > b;
    case 3:
      return a >= b;
    case 4:
      return a < b;
    case 5:
      return a <= b;
    default:
      return false;
  }
}

TextureInterface* TexCondition::selected(const NyraContext& rc) const {
  const float a = inputFloat(op_a, rc, 0.0f);
  const float b = inputFloat(op_b, rc, 0.0f);
  // With nothing connected this compares 0 with 0 for equality and so selects result_true.
  const int k = operation ? operation->getTexInt(rc) : 0;
  return conditionHolds(k, a, b) ? result_true : result_false;
}

AColor TexCondition::getTexColor(const NyraContext& rc) {
  return cachedColor(rc, [&] { return inputColor(selected(rc), rc, kClear); });
}

void TexCondition::getTexColorBounds(AColor& low, AColor& high) {
  gatherInputBounds({{result_true, kClear}, {result_false, kClear}}, low, high);
}

Vector TexCondition::getColorBumpGradient(const NyraContext& rc) {
  TextureInterface* t = selected(rc);
  // An unset result is flat, in line with its constant colour.
  return t ? t->getColorBumpGradient(rc) : kZero;
}

}  // namespace nyra_TexClamp
