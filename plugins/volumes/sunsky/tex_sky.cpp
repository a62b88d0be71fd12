/*
 * Evaluates a sky model as an environment texture. The start of each frame fills one parameter
 * block, from the linked sun if it answers EXT_SUN and otherwise from the texture's own values,
 * and initialises the sky data from it. Colour, bounds and shader source are then all answered
 * from that data, so frameBegin must run first; until then they give black or 0.
 */
#include "plugins/volumes/sunsky/tex_sky.h"

#include "core/records.h"
#include "core/renderer.h"
#include "sdk/interfaces/context.h"

namespace nyra_sunsky {

Vector unitOrSelf(const Vector& v) {
  const float len = v.length();
  return len > 0.0f ? v / len : v;
}

float photometricScaleOf(NyraRenderer* renderer) {
  NyraSequenceData* sequence = renderer ? renderer->getSequenceData() : nullptr;
  auto* units = sequence ? static_cast<SequenceDataUnitsInfo*>(sequence->newInterface(EXT_SDATA_UNITSINFO)) : nullptr;
  return units ? float(units->photometricScale) : 1.0f;
}

void TexSky::frameBegin(NyraRenderer* renderer) {
  WithRTTex<NyraTexture>::frameBegin(renderer);
  sunInterface = sun ? static_cast<NyraSunInterface*>(sun->newInterface(EXT_SUN)) : nullptr;
  // Starts from defaults, so a field that neither branch writes can't keep its value from the
  // previous frame.
  params = SunSkyParams();
  if (sunInterface) {
    const NyraFrameData* frame = renderer ? &renderer->getFrameData() : nullptr;
    sunInterface->getSunParams(frame ? frame->t : 0.0, params, frame ? frame->sceneOffset : TracePoint(0.0, 0.0, 0.0), 1);
  } else {
    params.sunDir = unitOrSelf(transform.m.f[2]);
    params.upDir = unitOrSelf(up_vector);
    params.turbidity = turbidity;
    params.sizeMultiplier = size_multiplier;
    params.intensityMultiplier = intensity_multiplier;
    params.ozone = ozone;
    params.waterVapour = water_vapour;
    params.invisible = invisible;
    params.skyModel = sky_model;
    params.horizIllum = horiz_illum;
  }
  // Set after both branches, so the scale comes from this renderer's sequence even when the sun
  // filled the block.
  params.photometricScale = photometricScaleOf(renderer);
  // Allocated once and initialised again each frame, so the pointer from skyData() stays the same
  // between frames.
  if (!sky) sky = std::make_unique<SkyData>();
  sky->init(params);
}

AColor TexSky::getTexColor(const NyraContext& rc) {
  if (!sky) return AColor(0.0f, 0.0f, 0.0f, 1.0f);
  return AColor(sky->evalForContext(rc), 1.0f);
}

void TexSky::getTexColorBounds(AColor& low, AColor& high) {
  low = AColor(0.0f, 0.0f, 0.0f, 0.0f);
  high = AColor(sky ? sky->sunColor : Color(0.0f, 0.0f, 0.0f), 1.0f);
}

int TexSky::getRTTexSource(const char* part, const char* result, const char* scope, ShaderSource& source,
                           OCLData& data) {
  return sky ? sky->getSource(part, result, scope, source, data) : 0;
}

}  // namespace nyra_sunsky
