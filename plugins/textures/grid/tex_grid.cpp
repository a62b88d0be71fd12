/*
 * Draws grid lines by measuring the share of fill and blending two colours by it. Point lookups go
 * through fillAt, which gives 0 or 1; footprint lookups go through fillOver, which integrates the
 * fill exactly. Both use the half widths set in frameBegin, so a width change needs a new
 * frameBegin.
 */
#include "plugins/textures/grid/tex_grid.h"

#include <algorithm>
#include <cmath>

#include "plugins/textures/base/texture_inputs.h"

namespace nyra_TexGrid {

namespace {

const AColor kLine(1.0f, 1.0f, 1.0f, 1.0f);
const AColor kFill(0.0f, 0.0f, 0.0f, 1.0f);

float cellFraction(float x) {
  const float f = x - std::trunc(x);
  // trunc rounds towards zero, so negative x leaves a negative remainder: -0.25 becomes 0.75.
  return f < 0.0f ? f + 1.0f : f;
}

// The fill met from the cell's start to t (in [0, 1)), and from 0 to x over whole cells.
double bandIntegral(double t, double half, double fill) {
  // With half 0.05 and fill 0.9, t of 0.02 gives 0, 0.5 gives 0.45 and 0.97 gives 0.9.
  if (t < half) return 0.0;
  if (t <= 1.0 - half) return t - half;
  return fill;
}
double runningFill(double x, double half, double fill) {
  // floor keeps x - f non-negative for negative x too: -0.5 gives -0.9 + 0.45 = -0.45. Only
  // differences of these values are used.
  const double f = std::floor(x);
  return f * fill + bandIntegral(x - f, half, fill);
}

}  // namespace

void TexGrid::parameters(ParamTable<TexGrid>& p) {
  addMappedTextureParams(p, 0);
  p.addParamTexture("line_color", &TexGrid::line_color);
  p.addParamTexture("fill_color", &TexGrid::fill_color);
  p.addParamFloat("u_width", &TexGrid::u_width, 0.1f);
  p.addParamFloat("v_width", &TexGrid::v_width, 0.1f);
}

void TexGrid::frameBegin(NyraRenderer* renderer) {
  MappedTexture::frameBegin(renderer);
  halfU = u_width * 0.5f;
  halfV = v_width * 0.5f;
}

float TexGrid::fillAt(const Vector& uvw) const {
  const float fu = cellFraction(uvw.x), fv = cellFraction(uvw.y);
  return fu >= halfU && fu <= 1.0f - halfU && fv >= halfV && fv <= 1.0f - halfV ? 1.0f : 0.0f;
}

float TexGrid::fillOver(const Vector& uvw, const Vector& duvw) const {
  const float fw = duvw.x, fh = duvw.y;
  // The area is the divisor below, so one side of zero is enough to fall back to the point.
  if (std::fabs(fw * fh) < 1e-12f) return fillAt(uvw);
  const double wu = 1.0 - double(u_width), wv = 1.0 - double(v_width);
  const float uLo = uvw.x - fw * 0.5f, uHi = uvw.x + fw * 0.5f, vLo = uvw.y - fh * 0.5f, vHi = uvw.y + fh * 0.5f;
  const double fuLo = runningFill(uLo, halfU, wu), fuHi = runningFill(uHi, halfU, wu);
  const double fvLo = runningFill(vLo, halfV, wv), fvHi = runningFill(vHi, halfV, wv);
  // Fill needs both u and v inside their bands, so the area integral is a product, taken at four
  // corners. A negative side flips the sign above and below the division alike.
  const double h = (fuLo * fvLo - fuHi * fvLo - fuLo * fvHi + fuHi * fvHi) / (double(fw) * double(fh));
  // Held in [0, 1]; a footprint that makes no number (NaN) gives no fill.
  return h > 1.0 ? 1.0f : (h >= 0.0 ? float(h) : 0.0f);
}

AColor TexGrid::mix(const NyraContext& rc, float fill) const {
  return blendColors(inputColor(line_color, rc, kLine), inputColor(fill_color, rc, kFill), fill);
}

AColor TexGrid::evalUVW(const NyraContext& rc, const Vector& uvw) { return mix(rc, fillAt(uvw)); }

AColor TexGrid::evalUVWFiltered(const NyraContext& rc, const Vector& uvw, const Vector& duvw) {
  return mix(rc, fillOver(uvw, duvw));
}

void TexGrid::evalUVWBounds(AColor& lo, AColor& hi) {
  // The share stays in [0, 1], so the two inputs' bounds enclose each blend.
  gatherInputBounds({{line_color, kLine}, {fill_color, kFill}}, lo, hi);
}

}  // namespace nyra_TexGrid
