/*
 * Turns noise at a surface point into a mix of two colours. Once a frame, frameBegin derives the
 * noise scale and the threshold from the parameters, and evalUVW reads only those derived values,
 * so a changed parameter shows after the next frameBegin. Bounds use the same fallback colours as
 * evaluation, which keeps the two in step while an input is unset.
 */
#include "plugins/textures/rock/tex_rock.h"

#include <algorithm>
#include <cmath>

#include "plugins/textures/base/texture_inputs.h"
#include "plugins/textures/cellnoise/cell_noise.h"

namespace nyra_TexRock {

namespace {

const AColor kColor1(0.235f, 0.0f, 0.0f, 1.0f);
const AColor kColor2(1.0f, 1.0f, 1.0f, 1.0f);

}  // namespace

void TexRock::parameters(ParamTable<TexRock>& p) {
  addMappedTextureParams(p, mappedTexture3DMapping | mappedTextureWrap);
  p.addParamTexture("color1_tex", &TexRock::color1_tex);
  p.addParamTexture("color2_tex", &TexRock::color2_tex);
  p.addParamFloat("grain_size", &TexRock::grain_size, 0.01f);
  p.addParamFloat("diffusion", &TexRock::diffusion, 1.0f);
  p.addParamFloat("mix_ratio", &TexRock::mix_ratio, 0.5f);
}

TexRock::TexRock(NyraPluginDesc* desc) : MappedTexture(desc, mappedTexture3DMapping | mappedTextureWrap), rockNoise(1) {
  bindParameters(this);
}

void TexRock::frameBegin(NyraRenderer* renderer) {
  MappedTexture::frameBegin(renderer);
  // The floor keeps the scale above zero, because evalUVW divides by it.
  grainScale = 2.0f * std::max(1e-9f, grain_size);
  // The ratio steps at 0.3 and at 0.7; the steps shape the pattern.
  mixRatio = mix_ratio;
  if (mixRatio <= 0.3f)
    mixRatio = mixRatio / 0.3f * 0.4f;
  else if (mixRatio >= 0.7f)
    mixRatio = (mixRatio - 0.7f) * 0.4f / 0.3f + 0.6f;
  // Two linear pieces meet at 0.55 for a ratio of 0.5. A mix_ratio of 0.3 is remapped to 0.4 and
  // gives 0.44; 1 stays 1 and gives 1.
  mixThreshold = mixRatio < 0.5f ? 2.0f * 0.55f * mixRatio : 0.55f + 2.0f * 0.45f * (mixRatio - 0.5f);
}

AColor TexRock::evalUVW(const NyraContext& rc, const Vector& uvw) {
  const AColor c1 = inputColor(color1_tex, rc, kColor1);
  const AColor c2 = inputColor(color2_tex, rc, kColor2);
  const PerlinNoise* perlin = getNoise();
  const double n = perlin ? perlin->noise(rockNoise, double(uvw.x / grainScale), double(uvw.y / grainScale),
                                          double(uvw.z / grainScale))
                          : 0.0;
  const float t = float((n + 1.0) * 0.5);
  const float d = t - mixThreshold;
  // With diffusion 0 this test always fails, so the division by it is never reached.
  if (std::fabs(d) < 0.5f * diffusion) return blendColors(c2, c1, d / diffusion + 0.5f);
  return t < mixThreshold ? c2 : c1;
}

void TexRock::evalUVWBounds(AColor& lo, AColor& hi) {
  gatherInputBounds({{color1_tex, kColor1}, {color2_tex, kColor2}}, lo, hi);
}

Vector TexRock::evalUVWBumpGradient(const NyraContext& rc, const Vector& uvw, const Vector& duvw) {
  return finiteDifferenceBump(*this, rc, uvw, cellBumpStep(*this, rc, duvw));
}

}  // namespace nyra_TexRock
