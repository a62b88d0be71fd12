/*
 * Blends a cell colour towards a crease colour by an amount computed from the two nearest jittered
 * points. frameBegin derives the working size, density and threshold from the parameters, and
 * creaseAmount reads those instead of the raw values, so it must run again after a parameter
 * changes. evalUVW mixes the two colours by that amount, and the bump gradient comes from finite
 * differences on the same texture.
 */
#include "plugins/textures/leather/tex_leather.h"

#include <algorithm>
#include <cmath>

#include "plugins/materials/brdfbases/texture_blend.h"
#include "plugins/textures/base/texture_inputs.h"
#include "plugins/textures/cellnoise/cell_noise.h"
#include "sdk/interfaces/context.h"

namespace nyra_TexLeather {

namespace {

// The multiplier scales the texture's range only; without a texture the plain colour is both ends.
void sideBounds(TextureInterface* tex, float mult, const Color& plain, AColor& lo, AColor& hi) {
  if (tex) {
    tex->getTexColorBounds(lo, hi);
    lo *= mult;
    hi *= mult;
  } else {
    lo = hi = AColor(plain, 1.0f);
  }
}

}  // namespace

void TexLeather::parameters(ParamTable<TexLeather>& p) {
  addMappedTextureParams(p, mappedTextureWrap);
  p.addParamTexture("cell_color_tex", &TexLeather::cell_color_tex);
  p.addParamTexture("crease_color_tex", &TexLeather::crease_color_tex);
  p.addParamColor("cell_color", &TexLeather::cell_color, Color(1.0f, 1.0f, 1.0f));
  p.addParamColor("crease_color", &TexLeather::crease_color, Color(0.0f, 0.0f, 0.0f));
  p.addParamFloat("cell_color_tex_mult", &TexLeather::cell_color_tex_mult, 1.0f);
  p.addParamFloat("crease_color_tex_mult", &TexLeather::crease_color_tex_mult, 1.0f);
  p.addParamFloat("size", &TexLeather::size, 0.5f);
  p.addParamFloat("density", &TexLeather::density, 1.0f);
  p.addParamFloat("spottyness", &TexLeather::spottyness, 0.1f);
  p.addParamFloat("randomness", &TexLeather::randomness, 0.5f);
  p.addParamFloat("threshold", &TexLeather::threshold, 0.83f);
  p.addParamBool("creases", &TexLeather::creases, true);
}

TexLeather::TexLeather(NyraPluginDesc* desc) : MappedTexture(desc, mappedTextureWrap) { bindParameters(this); }

void TexLeather::frameBegin(NyraRenderer* renderer) {
  MappedTexture::frameBegin(renderer);
  // The floors keep the divisions in creaseAmount away from 0, and a negative size or density ends
  // up there too. The default size 0.5 gives 0.1.
  workingSize = std::max(0.2f * size, 1e-9f);
  workingDensity = std::max(density, 1e-9f);
  cellGrainThreshold(threshold, 3, workingThreshold, thresholdCube);
}

float TexLeather::creaseAmount(const Vector& uvw) const {
  const Vector q(uvw.x / workingSize, uvw.y / workingSize, uvw.z / workingSize);
  NearestTwoPoints n = nearestJitteredPoints(q, randomness);
  n.f1 *= 2.0f;
  n.f2 *= 2.0f;
  // Varies each spot by its point's random state: at spottyness 0.1 a random value of 0.25 gives
  // 0.9, and 0.75 gives exactly 1.
  auto strength = [&](uint32_t state) {
    return 2.0f * spottyness * (float(cellUniform(cellNext(state))) - 0.75f) + 1.0f;
  };
  const float D = workingDensity;
  float S = 1.0f;
  if (n.f1 < D) {
    // A spot is strongest at its point and fades to 0 where f1 reaches D. Where two spots overlap,
    // creases takes their difference: J = 0.6 and I = 0.5 give S = 0.9, so equal spots leave a
    // full crease between them. Without creases both are subtracted, giving -0.1, which is why the
    // result is clamped at the end.
    const float J = strength(n.state1) * (1.0f - std::sqrt(n.f1 / D));
    if (n.f2 >= D) {
      S = 1.0f - J;
    } else {
      const float I = strength(n.state2) * (1.0f - std::sqrt(n.f2 / D));
      S = creases ? 1.0f - std::fabs(I - J) : 1.0f - J - I;
    }
  }
  // S = 1 gives 1 on the linear branch whatever the threshold; at a threshold of 0.3, S = 0 gives
  // 0.2.
  const float H = workingThreshold <= 0.5f ? (0.5f - workingThreshold) + S * (workingThreshold + 0.5f)
                                           : cellThresholdRamp(S, thresholdCube);
  return std::clamp(H, 0.0f, 1.0f);
}

AColor TexLeather::evalUVW(const NyraContext& rc, const Vector& uvw) {
  const Color cell = combineColorTexture(rc, cell_color_tex, cell_color, 1.0f, cell_color_tex_mult);
  const Color crease = combineColorTexture(rc, crease_color_tex, crease_color, 1.0f, crease_color_tex_mult);
  const float v = creaseAmount(uvw);
  return AColor(cell.r + (crease.r - cell.r) * v, cell.g + (crease.g - cell.g) * v, cell.b + (crease.b - cell.b) * v,
                1.0f - v);
}

void TexLeather::evalUVWBounds(AColor& lo, AColor& hi) {
  AColor l1, h1, l2, h2;
  sideBounds(cell_color_tex, cell_color_tex_mult, cell_color, l1, h1);
  sideBounds(crease_color_tex, crease_color_tex_mult, crease_color, l2, h2);
  // The crease amount stays in [0, 1], so a blended colour lies within the union of both ranges.
  widenBounds(l1, h1, l2, h2);
  lo = l1;
  hi = h1;
}

Vector TexLeather::evalUVWBumpGradient(const NyraContext& rc, const Vector& uvw, const Vector& duvw) {
  return finiteDifferenceBump(*this, rc, uvw, cellBumpStep(*this, rc, duvw));
}

}  // namespace nyra_TexLeather
