/*
 * Drives an OceanField through a render and reads it back as a colour. renderBegin sizes the
 * grids, frameBegin brings the fields to the frame's time through updateField, and the colour and
 * bounds lookups then only read them until renderEnd releases them. Wind, seed, patch size and
 * movement rate therefore act from the next updateField, while height_mult and choppy_mult are
 * applied at the lookup itself.
 */
#include "plugins/textures/water/tex_water.h"

#include <algorithm>
#include <cmath>

#include "core/mapped_surface.h"
#include "core/renderer.h"
#include "sdk/interfaces/context.h"
#include "sdk/utils/progress.h"
#include "sdk/utils/thread_manager.h"

namespace nyra_TexWater {

namespace {

// x modulo 1 into [0, 1).
float wrapUnit(float x) {
  // trunc rounds towards zero, so -0.25 leaves -0.25 and is lifted to 0.75. A tiny negative such
  // as -1e-9 rounds to exactly 1 when lifted; the last line turns that, and NaN, into 0 to keep
  // the range half open.
  float f = x - std::trunc(x);
  if (f < 0.0f) f += 1.0f;
  return f < 1.0f ? f : 0.0f;
}

}  // namespace

void TexWater::parameters(ParamTable<TexWater>& p) {
  p.addParamPlugin("uvwgen", &TexWater::uvwgen, EXT_UVWGEN);
  p.addParamFloat("height_mult", &TexWater::height_mult, 1.0f, -1, "multiplier for the height of the water");
  p.addParamBool("use_3d_mapping", &TexWater::use_3d_mapping, true);
  p.addParamFloat("wind_direction", &TexWater::wind_direction, 0.0f, -1, "direction of the wind");
  p.addParamFloat("wind_magnitude", &TexWater::wind_magnitude, 0.0f, -1, "magnitude of the wind");
  p.addParamFloat("wind_direction_mult", &TexWater::wind_direction_mult, 0.0f);
  p.addParamFloat("choppy_mult", &TexWater::choppy_mult, 0.0f);
  p.addParamFloat("movement_rate", &TexWater::movement_rate, 1.0f);
  p.addParamInt("seed", &TexWater::seed, 1, -1, "Used to produce different waters");
  p.addParamInt("resolution", &TexWater::resolution, 4, -1, "Resolution -> real resolution is 2^res");
  p.addParamFloat("patch_size", &TexWater::patch_size, 128.0f);
}

// Resolution 4 gives 1 << 9 = 512. The lower clamp of -5 keeps the shift count from going
// negative, the smallest side being 1.
int TexWater::gridSide() const { return 1 << (std::clamp(resolution, minResolution, maxResolution) + 5); }

int TexWater::effectiveResolution(ProgressCallback* progress) {
  // The exchange comes last in the condition, so a call without a progress leaves the flag clear
  // and a later one can still warn.
  if (resolution > maxResolution && progress && !warnedResolution.exchange(true))
    progress->warning("TexWater: resolution %d counts as %d.\n", resolution, maxResolution);
  return std::clamp(resolution, minResolution, maxResolution);
}

void TexWater::renderBegin(NyraRenderer* renderer) {
  NyraTexture::renderBegin(renderer);
  // Parameters are cached first because the resolution is read just below.
  if (NyraParameterList* list = getParameterList()) list->cacheParams(0.0, TracePoint(0.0, 0.0, 0.0));
  NyraSequenceData* sequence = renderer ? renderer->getSequenceData() : nullptr;
  effectiveResolution(sequence ? sequence->progress : nullptr);
  field.allocate(gridSide());
}

void TexWater::renderEnd(NyraRenderer* renderer) {
  field.release();
  NyraTexture::renderEnd(renderer);
}

void TexWater::frameBegin(NyraRenderer* renderer) {
  NyraTexture::frameBegin(renderer);
  uvwInterface = uvwgen ? static_cast<UVWGenInterface*>(uvwgen->newInterface(EXT_UVWGEN)) : nullptr;
  NyraSequenceData* sequence = renderer ? renderer->getSequenceData() : nullptr;
  const double time = renderer ? renderer->getFrameData().t : 0.0;
  updateField(time, sequence ? sequence->threadManager : nullptr, getNumProcessors());
}

void TexWater::updateField(double time, ThreadManager* pool, int jobs) {
  // Catches a resolution that changed since renderBegin.
  if (field.size() != gridSide()) field.allocate(gridSide());
  const float theta = wind_direction * 3.1415927f / 180.0f;
  const float wx = wind_magnitude * std::cos(theta), wy = wind_magnitude * std::sin(theta);
  // The patch lengths must be set before buildSpectrum, which compares them with the last ones to
  // decide whether to redraw the spectrum.
  field.Lx = field.Ly = patch_size;
  field.buildSpectrum(wx, wy, wind_direction_mult, seed);
  field.evolve(float(time) * 0.1f, movement_rate, pool, jobs);
  // Must run before buildHeight, which transforms H in place and so destroys the spectrum the
  // displacements are derived from.
  field.buildChoppy(pool, jobs);
  field.buildHeight(pool, jobs);
}

AColor TexWater::getTexColor(const NyraContext& rc) {
  float x = 0.0f, y = 0.0f;
  if (use_3d_mapping) {
    if (rc.hasHit) {
      Vector p = rc.point.toVector();
      PluginBase* instance = rc.isData.shadeInstance;
      if (auto* os = instance ? static_cast<ObjectShadeInstance*>(instance->newInterface(EXT_OBJECT_SHADE_INSTANCE))
                              : nullptr) {
        // A copy, because p is the output and must not alias the input.
        const Vector world = p;
        os->worldToObjectPoint(p, rc, world);
      }
      x = p.x, y = p.y;
    } else {
      x = rc.dir.x, y = rc.dir.y;
    }
  } else if (uvwInterface) {
    bool valid = false;
    const Vector uvw = uvwInterface->getUVW(rc, valid);
    if (!valid) return AColor(0.0f, 0.0f, 0.0f, 0.0f);
    x = uvw.x, y = uvw.y;
  }
  x = wrapUnit(x);
  y = wrapUnit(y);
  const float h = field.heightAt(x, y);
  float dx, dy;
  field.displacementAt(x, y, dx, dy);
  // With choppy_mult 40 a dx of 0.5 gives red 0.5 + 0.2 = 0.7. Blue has no bias, so troughs are
  // negative.
  return AColor(0.5f + 0.01f * choppy_mult * dx, 0.5f + 0.01f * choppy_mult * dy, 0.01f * height_mult * h, 1.0f);
}

void TexWater::getTexColorBounds(AColor& low, AColor& high) {
  const float c = choppy_mult * 0.01f;
  const float r0 = field.minDx * c + 0.5f, r1 = field.maxDx * c + 0.5f;
  const float g0 = field.minDy * c + 0.5f, g1 = field.maxDy * c + 0.5f;
  const float b0 = field.minH * height_mult, b1 = field.maxH * height_mult;
  // A negative multiplier turns a range round: the bounds still enclose it.
  low = AColor(std::min(r0, r1), std::min(g0, g1), std::min(b0, b1), 1.0f);
  high = AColor(std::max(r0, r1), std::max(g0, g1), std::max(b0, b1), 1.0f);
}

}  // namespace nyra_TexWater
