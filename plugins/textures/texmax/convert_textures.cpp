/*
 * Turns colours into floats and back, multiplies two colours and maps one colour through three
 * tints, calling the connected inputs on every sample and storing nothing. A missing input counts
 * as 0 in the two converters and as opaque white in the product and the tint. Each bounds method
 * carries its input ranges through the mapping used for sampling, fallback included, so the two
 * have to be changed together.
 */
#include "plugins/textures/texmax/convert_textures.h"

#include <algorithm>
#include <cstring>

#include "core/shading/shader_source.h"
#include "plugins/textures/base/texture_inputs.h"
#include "plugins/textures/texmax/color_math.h"

namespace nyra_TexMax {

namespace {

// White is neutral in the product, leaving the other colour unchanged.
const AColor white(1.0f, 1.0f, 1.0f, 1.0f);

}  // namespace

// ---- TexColorToFloat ----

float TexColorToFloat::getTexFloat(const NyraContext& rc) { return input ? mean3(input->getTexColor(rc)) : 0.0f; }

void TexColorToFloat::getTexFloatBounds(float& low, float& high) {
  // Set first so that a missing input reports the single value 0, the same as sampling.
  low = high = 0.0f;
  if (!input) return;
  AColor lo, hi;
  input->getTexColorBounds(lo, hi);
  // The mean cannot leave the span of the channel extremes. The range may be wider than needed: a
  // low colour of (0.1, 0.4, 0.7) gives 0.1 although its mean is 0.4.
  low = std::min({lo.color.r, lo.color.g, lo.color.b});
  high = std::max({hi.color.r, hi.color.g, hi.color.b});
}

Vector TexColorToFloat::getFloatBumpGradient(const NyraContext& rc) {
  return input ? input->getColorBumpGradient(rc) : Vector(0.0f, 0.0f, 0.0f);
}

// ---- TexFloatToColor ----

AColor TexFloatToColor::getTexColor(const NyraContext& rc) {
  const float f = input ? input->getTexFloat(rc) : 0.0f;
  return AColor(f, f, f, 1.0f);
}

void TexFloatToColor::getTexColorBounds(AColor& low, AColor& high) {
  // The zeros stand when there is no input, matching the 0 that getTexColor falls back to.
  float lo = 0.0f, hi = 0.0f;
  if (input) input->getTexFloatBounds(lo, hi);
  low = AColor(lo, lo, lo, 1.0f);
  high = AColor(hi, hi, hi, 1.0f);
}

Vector TexFloatToColor::getColorBumpGradient(const NyraContext& rc) {
  return input ? input->getFloatBumpGradient(rc) : Vector(0.0f, 0.0f, 0.0f);
}

int TexFloatToColor::getRTTexSource(const char*, const char*, const char* sourceKind, ShaderSource& source,
                                    OCLData& oclData) {
  // A null kind is rejected before strcmp could read it.
  if (!sourceKind || std::strcmp(sourceKind, "MaterialDescriptor") != 0) return 0;
  RTTexInterface::getRTTexInterfaceSource(input, "float", "", sourceKind, source, oclData);
  return 1;
}

// ---- TexRGBMultiply ----

AColor TexRGBMultiply::getTexColor(const NyraContext& rc) {
  const AColor a = inputColor(color_a, rc, white), b = inputColor(color_b, rc, white);
  const float alpha = alpha_mode == 0 ? a.alpha : alpha_mode == 1 ? b.alpha : a.alpha * b.alpha;
  return AColor(a.color * b.color, alpha);
}

void TexRGBMultiply::getTexColorBounds(AColor& low, AColor& high) {
  AColor alo, ahi, blo, bhi;
  inputBounds(color_a, white, alo, ahi);
  inputBounds(color_b, white, blo, bhi);
  // All four products are compared because negative ends change the order: -1 to 2 times 3 to 4
  // gives -3, -4, 6 and 8, so the range is -4 to 8, where multiplying low by low would give -3.
  intervalProduct(alo.color.r, ahi.color.r, blo.color.r, bhi.color.r, low.color.r, high.color.r);
  intervalProduct(alo.color.g, ahi.color.g, blo.color.g, bhi.color.g, low.color.g, high.color.g);
  intervalProduct(alo.color.b, ahi.color.b, blo.color.b, bhi.color.b, low.color.b, high.color.b);
  // Has to follow the same choice of alpha as getTexColor.
  if (alpha_mode == 0) {
    low.alpha = alo.alpha;
    high.alpha = ahi.alpha;
  } else if (alpha_mode == 1) {
    low.alpha = blo.alpha;
    high.alpha = bhi.alpha;
  } else {
    intervalProduct(alo.alpha, ahi.alpha, blo.alpha, bhi.alpha, low.alpha, high.alpha);
  }
}

Vector TexRGBMultiply::getColorBumpGradient(const NyraContext& rc) {
  // The missing side is constant white, with mean 1 and no gradient, so the product rule reduces
  // to the gradient of the connected side.
  if (color_a && !color_b) return color_a->getColorBumpGradient(rc);
  if (color_b && !color_a) return color_b->getColorBumpGradient(rc);
  // By now both inputs are set or both are null, so testing one is enough.
  if (!color_a) return Vector(0.0f, 0.0f, 0.0f);
  const float ia = mean3(color_a->getTexColor(rc));
  const Vector ga = color_a->getColorBumpGradient(rc);
  const float ib = mean3(color_b->getTexColor(rc));
  const Vector gb = color_b->getColorBumpGradient(rc);
  // The product rule, with each colour reduced to its mean. Means of 0.5 for color_a and 0.2 for
  // color_b give 0.2 * ga + 0.5 * gb.
  return ga * ib + gb * ia;
}

// ---- TexRGBTint ----

AColor TexRGBTint::getTexColor(const NyraContext& rc) {
  const AColor c = inputColor(texture, rc, white);
  // Each input channel weighs one tint colour. With red set to (0, 0, 1), green to (0, 1, 0) and
  // blue to (1, 0, 0), the input (0.2, 0.5, 0.1) becomes (0.1, 0.5, 0.2).
  return AColor(red * c.color.r + green * c.color.g + blue * c.color.b, c.alpha);
}

void TexRGBTint::getTexColorBounds(AColor& low, AColor& high) {
  if (!texture) {
    // White input weighs each tint by 1, so the range shrinks to their sum.
    low = high = AColor(red + green + blue, 1.0f);
    return;
  }
  AColor lo, hi;
  texture->getTexColorBounds(lo, hi);
  const Color dlo = red * lo.color.r + green * lo.color.g + blue * lo.color.b;
  const Color dhi = red * hi.color.r + green * hi.color.g + blue * hi.color.b;
  // A negative tint channel can put the mapped high end below the low one, so the ends are sorted
  // per channel. Alpha bypasses the tint and keeps its input range.
  low = AColor(std::min(dlo.r, dhi.r), std::min(dlo.g, dhi.g), std::min(dlo.b, dhi.b), lo.alpha);
  high = AColor(std::max(dlo.r, dhi.r), std::max(dlo.g, dhi.g), std::max(dlo.b, dhi.b), hi.alpha);
}

Vector TexRGBTint::getColorBumpGradient(const NyraContext& rc) {
  // Passed on unchanged: the tint colours do not scale the bump.
  return texture ? texture->getColorBumpGradient(rc) : Vector(0.0f, 0.0f, 0.0f);
}

}  // namespace nyra_TexMax
