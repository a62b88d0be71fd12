/*
 * Blends the surface colour towards the snow colour by how far the shading normal's y exceeds the
 * threshold; unset inputs take fallbacks, whose two colours the bounds share.
 */
#include "plugins/textures/snow/tex_snow.h"

#include <cmath>

#include "plugins/textures/base/texture_inputs.h"
#include "sdk/interfaces/context.h"

namespace nyra_TexSnow {

namespace {

const AColor kSnow(1.0f, 1.0f, 1.0f, 1.0f);
const AColor kSurface(0.5f, 0.0f, 0.0f, 1.0f);

}  // namespace

AColor TexSnow::evalUVW(const NyraContext& rc, const Vector&) {
  const AColor snow = inputColor(snow_tex, rc, kSnow);
  const AColor surface = inputColor(surface_tex, rc, kSurface);
  const float th = inputFloat(threshold, rc, 0.5f);
  const float decay = inputFloat(depth_decay, rc, 5.0f);
  const float k = inputFloat(thickness, rc, 1.0f);
  // The smooth normal is the context's shading normal.
  const float ny = rc.normal.y;
  // The negated test also sends a NaN to the bare surface.
  if (!(ny > th)) return surface;
  const float b = (ny - th) * decay;
  // Rises from 0 at the threshold towards k: with unset inputs and ny = 0.75, b = 1.25 and w is
  // about 0.736.
  const float w = (1.0f - 1.0f / (2.0f * b * std::sqrt(b) + 1.0f)) * k;
  return blendColors(surface, snow, w);
}

void TexSnow::evalUVWBounds(AColor& lo, AColor& hi) {
  gatherInputBounds({{snow_tex, kSnow}, {surface_tex, kSurface}}, lo, hi);
}

}  // namespace nyra_TexSnow
