// Colour arithmetic the Max-style textures share: hue, lightness and saturation conversions, the
// clamp with its normalisation, intensity and interval products.
#pragma once

#include <algorithm>
#include <cmath>

#include "sdk/math/color.h"

namespace nyra_TexMax {
using namespace NUtils;

inline float mean3(float r, float g, float b) { return (r + g + b) / 3.0f; }
inline float mean3(const Color& c) { return mean3(c.r, c.g, c.b); }
inline float mean3(const AColor& c) { return mean3(c.color); }

// The hue of (r, g, b) in degrees, [0, 360); 0 for a grey.
inline float hueDegrees(float r, float g, float b) {
  const float mn = std::min({r, g, b}), mx = std::max({r, g, b});
  if (mx == mn) return 0.0f;
  const float d = mx - mn;
  float h;
  if (r == mx)
    h = (g - b) / d;
  else if (g == mx)
    h = 2.0f + (b - r) / d;
  else
    h = 4.0f + (r - g) / d;
  h *= 60.0f;
  return h < 0.0f ? h + 360.0f : h;
}

struct HSL {
  float h, s, l;  // h in degrees
};

inline HSL rgbToHSL(float r, float g, float b) {
  const float mn = std::min({r, g, b}), mx = std::max({r, g, b});
  HSL c{0.0f, 0.0f, 0.5f * (mn + mx)};
  if (mx != mn) {
    const float d = mx - mn;
    c.s = c.l <= 0.5f ? d / (2.0f * c.l) : d / (2.0f - 2.0f * c.l);
    c.h = hueDegrees(r, g, b);
  }
  return c;
}

// Back from hue (degrees), saturation and lightness; the hue positions are wrapped once.
inline Color hslToRGB(float h, float s, float l) {
  const float q = l < 0.5f ? (1.0f + s) * l : l + s - l * s;
  const float p = 2.0f * l - q;
  const float t = h / 360.0f;
  auto channel = [&](float x) {
    if (x < 0.0f) x += 1.0f;
    if (x > 1.0f) x -= 1.0f;
    if (x < 1.0f / 6.0f) return p + (q - p) * 6.0f * x;
    if (x < 0.5f) return q;
    if (x < 2.0f / 3.0f) return p + (q - p) * 6.0f * (2.0f / 3.0f - x);
    return p;
  };
  return Color(channel(t + 1.0f / 3.0f), channel(t), channel(t - 1.0f / 3.0f));
}

// A value held in [lo, hi] and, with normalize, mapped onto [0, 1]; an empty range maps to 0.
inline float clampValue(float v, float lo, float hi, bool normalize) {
  v = std::min(hi, std::max(lo, v));
  if (!normalize) return v;
  return hi == lo ? 0.0f : (v - lo) / (hi - lo);
}

// The smallest and largest of the products of two intervals.
inline void intervalProduct(float alo, float ahi, float blo, float bhi, float& lo, float& hi) {
  const float v[4] = {alo * blo, alo * bhi, ahi * blo, ahi * bhi};
  lo = *std::min_element(v, v + 4);
  hi = *std::max_element(v, v + 4);
}

// The bounds a colour texture reports when it does not track its range.
inline void unboundedColor(AColor& low, AColor& high) {
  low = AColor(-1e18f, -1e18f, -1e18f, -1e18f);
  high = AColor(1e18f, 1e18f, 1e18f, 1e18f);
}

}  // namespace nyra_TexMax
