// The colour model of the colour-noise and remapping textures: RGB to hue (degrees, [0, 360)),
// saturation and value, and back; single precision.
#pragma once

#include <cmath>

namespace NUtils {

struct HSV {
  float h = 0.0f, s = 0.0f, v = 0.0f;
};

inline HSV rgbToHsv(float r, float g, float b) {
  HSV c;
  const float mx = std::fmax(r, std::fmax(g, b)), mn = std::fmin(r, std::fmin(g, b)), d = mx - mn;
  c.v = mx;
  if (d > 0.0f) {
    c.s = d / mx;
    float h;
    if (mx == r)
      h = (g - b) / d;
    else if (mx == g)
      h = (b - r) / d + 2.0f;
    else
      h = (r - g) / d + 4.0f;
    h *= 60.0f;
    if (h < 0.0f) h += 360.0f;
    c.h = h;
  }
  return c;
}

inline void hsvToRgb(const HSV& c, float& r, float& g, float& b) {
  if (c.s == 0.0f) {
    r = g = b = c.v;
    return;
  }
  const float x = c.h / 60.0f;
  const float i = std::floor(x), f = x - i;
  const float p = c.v * (1.0f - c.s), q = c.v * (1.0f - c.s * f), t = c.v * (1.0f - c.s * (1.0f - f));
  // A hue outside [0, 360) (or NaN) takes the last sector, as the largest does.
  switch (x >= 0.0f && x < 6.0f ? int(i) : 5) {
    case 0: r = c.v, g = t, b = p; break;
    case 1: r = q, g = c.v, b = p; break;
    case 2: r = p, g = c.v, b = t; break;
    case 3: r = p, g = q, b = c.v; break;
    case 4: r = t, g = p, b = c.v; break;
    default: r = c.v, g = p, b = q; break;
  }
}

}  // namespace NUtils
