/*
 * Blends two inputs by an amount that the derived classes supply, for colours, bounds and bump
 * gradients. BlendInputs holds the arithmetic shared by both forms; the 3D form takes its amount
 * from the context and clamps it on request, the 2D form takes it from uvw. Close to either end
 * the colour methods evaluate a single input, which spares the other's look-up.
 */
#include "plugins/textures/base/blending_texture.h"

#include <cmath>

#include "plugins/textures/base/texture_inputs.h"

namespace NUtils {

namespace {

inline float intensity(const AColor& c) { return (c.color.r + c.color.g + c.color.b) / 3.0f; }

}  // namespace

AColor BlendInputs::mixColor(const NyraContext& rc, float a) const {
  return blendColors(inputColor(color1, rc, blendColor1Fallback()), inputColor(color2, rc, blendColor2Fallback()), a);
}

// Covers the full range of both inputs, with an unset one standing in as its fallback colour; the
// amount is not consulted.
void BlendInputs::bounds(AColor& low, AColor& high) const {
  gatherInputBounds({{color1, blendColor1Fallback()}, {color2, blendColor2Fallback()}}, low, high);
}

Vector BlendInputs::mixedGradient(const NyraContext& rc, float a) const {
  const Vector none(0.0f, 0.0f, 0.0f);
  const Vector g1 = color1 ? color1->getColorBumpGradient(rc) : none;
  const Vector g2 = color2 ? color2->getColorBumpGradient(rc) : none;
  return g1 + (g2 - g1) * a;
}

// The product rule on (1 - a) * c1 + a * c2 leaves the term dA * (c2 - c1), taken here on
// intensities.
Vector BlendInputs::addAmountGradient(const NyraContext& rc, const Vector& mixed, const Vector& dA) const {
  // The limit is on the squared length, so gradients up to 1e-6 long skip both colour look-ups.
  if (dA.lengthSqr() <= 1e-12f) return mixed;
  const float i1 = color1 ? intensity(color1->getTexColor(rc)) : 0.0f;
  const float i2 = color2 ? intensity(color2->getTexColor(rc)) : 1.0f;
  return mixed + dA * (i2 - i1);
}

Vector BlendInputs::bumpGradient(const NyraContext& rc, float a, const Vector& dA) const {
  return addAmountGradient(rc, mixedGradient(rc, a), dA);
}

float Blending_Texture_3d::clampedAmount(const NyraContext& rc) {
  bool clamp = true;
  float a = getBlendAmount(rc, clamp);
  // fmax also turns a NaN amount into 0.
  if (clamp) a = a > 1.0f ? 1.0f : std::fmax(a, 0.0f);
  return a;
}

AColor Blending_Texture_3d::evalColor(const NyraContext& rc, bool&) {
  const float a = clampedAmount(rc);
  // The absolute value matters: an unclamped -0.5 must reach mixColor and extrapolate, not count
  // as color1 alone.
  if (std::fabs(a) < 1e-6f) return inputColor(color1, rc, blendColor1Fallback());
  if (std::fabs(a - 1.0f) < 1e-6f) return inputColor(color2, rc, blendColor2Fallback());
  return mixColor(rc, a);
}

Vector Blending_Texture_3d::evalBumpGradient(const NyraContext& rc, bool& valid) {
  valid = true;
  const float a = clampedAmount(rc);
  const Vector mixed = mixedGradient(rc, a);
  return addAmountGradient(rc, mixed, getBlendAmountGradient(rc));
}

AColor Blending_Texture::colorAt(const NyraContext& rc, float a) const {
  // One-sided tests, unlike the 3D form's: an amount of -0.2 yields color1 and 1.7 yields color2.
  if (a < 1e-6f) return inputColor(color1, rc, blendColor1Fallback());
  if (a > 0.999999f) return inputColor(color2, rc, blendColor2Fallback());
  return mixColor(rc, a);
}

AColor Blending_Texture::evalUVW(const NyraContext& rc, const Vector& uvw) {
  return colorAt(rc, getBlendAmount(uvw, Vector(0.0f, 0.0f, 0.0f), 0));
}

AColor Blending_Texture::evalUVWFiltered(const NyraContext& rc, const Vector& uvw, const Vector& uvwStep) {
  return colorAt(rc, getBlendAmount(uvw, uvwStep, 0));
}

Vector Blending_Texture::evalUVWBumpGradient(const NyraContext& rc, const Vector& uvw, const Vector& uvwStep) {
  const float a = getBlendAmount(uvw, uvwStep, 0);
  const Vector dA = getBlendAmountGradient(uvw, uvwStep);
  return bumpGradient(rc, a, dA);
}

// Forward differences, one axis at a time, against the amount at uvw.
Vector Blending_Texture::getBlendAmountGradient(const Vector& uvw, const Vector& uvwStep) {
  const float a0 = getBlendAmount(uvw, uvwStep, 1);
  Vector result(0.0f, 0.0f, 0.0f);
  for (int k = 0; k < 3; ++k) {
    Vector p = uvw;
    p[k] += uvwStep[k];
    const float d = getBlendAmount(p, uvwStep, 1) - a0;
    // A zero step leaves the point unmoved, so the plain difference is kept and a division by zero
    // avoided.
    result[k] = uvwStep[k] != 0.0f ? d / uvwStep[k] : d;
  }
  return result;
}

}  // namespace NUtils
