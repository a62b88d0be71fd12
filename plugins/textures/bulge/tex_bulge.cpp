#include "plugins/textures/bulge/tex_bulge.h"

#include <cmath>

namespace nyra_TexBulge {

namespace {

// The position across the bulge of one axis, 0 to 1 between its gaps; 0 in a gap. A gap of 1 or
// more leaves no bulge (the map would divide by 0 at a width of exactly 1).
float across(float x, float width) {
  float f = x - std::trunc(x);
  if (f < 0.0f) f += 1.0f;
  const float half = 0.5f * width;
  if (!(width < 1.0f) || f < half || f > 1.0f - half) return 0.0f;
  return 0.5f - (0.5f - f) * (0.5f / (0.5f - half));
}

}  // namespace

AColor TexBulge::evalUVW(const NyraContext&, const Vector& uvw) {
  const float bu = across(uvw.x, u_width), bv = across(uvw.y, v_width);
  const float value = 16.0f * bu * (1.0f - bu) * bv * (1.0f - bv);
  return AColor(value, value, value, 1.0f);
}

}  // namespace nyra_TexBulge
