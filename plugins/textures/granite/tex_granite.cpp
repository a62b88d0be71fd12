/*
 * Computes a colour by weighting two grains over a filler. frameBegin turns the raw parameters
 * into working values, so it has to run before lookups and again after a parameter change. evalUVW
 * scales the point into cell space, gives the two points it gets there a colour and a strength
 * each, and turns their distances into weights. The bounds draw on the same four inputs, and the
 * bump hands the texture itself to a finite difference helper.
 */
#include "plugins/textures/granite/tex_granite.h"

#include <algorithm>
#include <cmath>

#include "plugins/textures/base/texture_inputs.h"
#include "plugins/textures/cellnoise/cell_noise.h"

namespace nyra_TexGranite {

namespace {

// Fallbacks for the colour inputs, shared by evalUVW and evalUVWBounds so that both describe the
// same colours.
const AColor kColor1(0.0f, 0.0f, 0.0f, 1.0f);
const AColor kColor2(0.549f, 0.784f, 0.392f, 1.0f);
const AColor kColor3(0.627f, 0.824f, 0.823f, 1.0f);
const AColor kFiller(0.588f, 0.294f, 0.196f, 1.0f);

}  // namespace

void TexGranite::parameters(ParamTable<TexGranite>& p) {
  addMappedTextureParams(p, mappedTexture3DMapping | mappedTextureWrap);
  p.addParamTexture("color1_tex", &TexGranite::color1_tex);
  p.addParamTexture("color2_tex", &TexGranite::color2_tex);
  p.addParamTexture("color3_tex", &TexGranite::color3_tex);
  p.addParamTexture("filler_color_tex", &TexGranite::filler_color_tex);
  p.addParamFloat("cell_size", &TexGranite::cell_size, 0.15f);
  p.addParamFloat("density", &TexGranite::density, 1.0f);
  p.addParamFloat("mix_ratio", &TexGranite::mix_ratio, 0.5f);
  p.addParamFloat("spottyness", &TexGranite::spottyness, 0.3f);
  p.addParamFloat("randomness", &TexGranite::randomness, 1.0f);
  p.addParamFloat("threshold", &TexGranite::threshold, 0.5f);
  p.addParamBool("creases", &TexGranite::creases, true);
}

TexGranite::TexGranite(NyraPluginDesc* desc) : MappedTexture(desc, mappedTexture3DMapping | mappedTextureWrap) {
  bindParameters(this);
}

void TexGranite::frameBegin(NyraRenderer* renderer) {
  MappedTexture::frameBegin(renderer);
  // The floors keep the divisions by cellSize and workingDensity in evalUVW away from zero when a
  // parameter is zero or negative.
  cellSize = std::max(0.2f * cell_size, 1e-9f);
  workingDensity = std::max(density, 1e-9f);
  cellGrainThreshold(threshold, 2, workingThreshold, thresholdSquare);
  // mixLow and mixHigh split the draw in evalUVW: below mixLow is color1, up to mixHigh color3,
  // above it color2. A ratio of 0 gives 1 and 1, which leaves color1 alone; 0.2 gives 0.9 and
  // 0.95. Both branches meet at 0.75 and 0.875 for a ratio of 0.5.
  if (mix_ratio < 0.5f) {
    mixLow = 1.0f - 0.5f * mix_ratio;
    mixHigh = mixLow + 0.25f * mix_ratio;
  } else {
    mixLow = 0.75f;
    mixHigh = (mix_ratio - 0.5f) * 0.25f + 0.875f;
  }
}

AColor TexGranite::evalUVW(const NyraContext& rc, const Vector& uvw) {
  const AColor colors[3] = {inputColor(color1_tex, rc, kColor1), inputColor(color2_tex, rc, kColor2),
                            inputColor(color3_tex, rc, kColor3)};
  const AColor filler = inputColor(filler_color_tex, rc, kFiller);

  const Vector q(uvw.x / cellSize, uvw.y / cellSize, uvw.z / cellSize);
  NearestTwoPoints n = nearestJitteredPoints(q, randomness);
  n.f1 *= 2.0f;
  n.f2 *= 2.0f;
  int index[2];
  float strength[2];
  const uint32_t states[2] = {n.state1, n.state2};
  for (int k = 0; k < 2; ++k) {
    // One draw from the point's own state sets both colour and strength, so a grain keeps them
    // wherever it is seen. With spottyness 0.3 a draw of 0.25 gives strength 0.7, and 0.75 gives
    // exactly 1.
    const float a = float(cellUniform(cellNext(states[k])));
    index[k] = a < mixLow ? 0 : (a < mixHigh ? 2 : 1);
    strength[k] = 2.0f * spottyness * (a - 0.75f) + 1.0f;
  }
  const float D = workingDensity;
  float J = 0.0f, I = 0.0f;
  if (n.f1 < D) {
    J = strength[0] * (1.0f - std::sqrt(n.f1 / D));
    if (n.f2 < D) {
      I = strength[1] * (1.0f - std::sqrt(n.f2 / D));
      if (creases) {
        J = std::fabs(I - J);
        I = 0.0f;
      }
    }
  }
  auto level = [&](float x) {
    // With the later 1 - level this branch reduces to x * (0.5 + workingThreshold): at 0.5 the
    // weight is x itself, at 0.2 it is 0.7 * x.
    if (workingThreshold <= 0.5f) return (0.5f - workingThreshold) + (1.0f - x) * (0.5f + workingThreshold);
    return cellThresholdRamp(1.0f - x, thresholdSquare);
  };
  const float N = std::clamp(1.0f - level(J), 0.0f, 1.0f);
  const float O = std::clamp(1.0f - level(I), 0.0f, 1.0f);
  const AColor &a = colors[index[0]], &b = colors[index[1]];
  // The filler takes the remainder, so the three weights sum to one.
  const float f = 1.0f - N - O;
  return AColor(a.color.r * N + b.color.r * O + filler.color.r * f, a.color.g * N + b.color.g * O + filler.color.g * f,
                a.color.b * N + b.color.b * O + filler.color.b * f, a.alpha * N + b.alpha * O + filler.alpha * f);
}

void TexGranite::evalUVWBounds(AColor& lo, AColor& hi) {
  gatherInputBounds({{color1_tex, kColor1}, {color2_tex, kColor2}, {color3_tex, kColor3}, {filler_color_tex, kFiller}},
                    lo, hi);
}

Vector TexGranite::evalUVWBumpGradient(const NyraContext& rc, const Vector& uvw, const Vector& duvw) {
  return finiteDifferenceBump(*this, rc, uvw, cellBumpStep(*this, rc, duvw));
}

}  // namespace nyra_TexGranite
