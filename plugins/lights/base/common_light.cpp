/*
 * Prepares a light's per-frame state and answers colour, shadow and transform queries while
 * shading. Render begin reads the output-channel indices, which frame begin then uses to decide
 * whether diffuse and specular light are kept apart. Frame begin moves the transform into scene
 * space, inverts it and, with motion blur, fills parallel lists with one entry per sample time.
 * PhotoLight runs that common step first, because its units conversion needs the sample count, and
 * then stores converted colours. Shading queries blend those lists at the ray's time, or fall back
 * to the single frame value when there are no samples.
 */
#include "plugins/lights/base/common_light.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/plugin_numbers.h"
#include "core/records.h"
#include "core/renderer.h"
#include "core/shading/channels.h"
#include "plugins/lights/base/light_motion.h"

namespace NUtils {

// Points map as p' = f[0]*x + f[1]*y + f[2]*z + offs, so the inverse offset is the old offset sent
// through the inverted matrix and negated. With an identity matrix and offs (1, 2, 3) it is (-1,
// -2, -3).
TraceTransform invertLightTransform(const TraceTransform& t) {
  TraceTransform r;
  r.m = t.m;
  r.m.makeInverse0();
  r.spare = 0.0f;
  const Matrix& m = r.m;
  r.offs = TracePoint(-(double(m.f[0].x) * t.offs.x + double(m.f[1].x) * t.offs.y + double(m.f[2].x) * t.offs.z),
                      -(double(m.f[0].y) * t.offs.x + double(m.f[1].y) * t.offs.y + double(m.f[2].y) * t.offs.z),
                      -(double(m.f[0].z) * t.offs.x + double(m.f[1].z) * t.offs.y + double(m.f[2].z) * t.offs.z));
  return r;
}

CommonLight::CommonLight(NyraPluginDesc* desc) : NyraLight(desc) {
  transform = TraceTransform(Transform(Matrix(1), Vector(0.0f, 0.0f, 0.0f)));
  inverseTransform = transform;
}

TraceTransform CommonLight::transformAt(double t) const {
  // The empty test matters as well as the count: frame begin clears the lists when it has no frame
  // data, and the single transform then answers.
  if (mbSampleCount > 1 && !mbTransforms.empty()) return lightTransformAt(mbTransforms.data(), int(mbTransforms.size()), t);
  return transform;
}

TraceTransform CommonLight::inverseAt(double t) const {
  // Blends the stored per-sample inverses, so no matrix is inverted while shading.
  if (mbSampleCount > 1 && !mbInverseTransforms.empty())
    return lightTransformAt(mbInverseTransforms.data(), int(mbInverseTransforms.size()), t);
  return inverseTransform;
}

float CommonLight::photonTime(NyraContext&) { return photonEmissionTime(false, 1.0f, 0.0f); }

float CommonLight::photonMult(const NyraContext& P, float weight) const {
  if (!enabled) return 0.0f;
  return weight * ((P.rayFlags & photonFlagDiffuse) ? diffuseMult : causticMult);
}

// Needs low <= high, as std::clamp does. The flag is set only when a message is really logged, so
// a clamp made without a progress sink does not use up the one message of the render.
int CommonLight::clampCount(NyraRenderer* renderer, const char* parameter, int asked, int low, int high) {
  const int used = std::clamp(asked, low, high);
  NyraSequenceData* sequence = renderer ? renderer->getSequenceData() : nullptr;
  if (used != asked && !countClampSaid && sequence && sequence->progress) {
    countClampSaid = true;
    logClampedPluginCount(sequence->progress, this, parameter, asked, used);
  }
  return used;
}

// The order of names must match the channelsAll to channelsSpecular enum and the parts array in
// storeLightChannels, since the three are tied only by index. Each list is cleared first, so a
// missing parameter leaves it empty instead of keeping old ids. The lists are read at time 0 and
// are not animated.
void readLightChannelIds(NyraPlugin& light, std::vector<int> (&channelIds)[4]) {
  static const char* const names[4] = {"channels", "channels_raw", "channels_diffuse", "channels_specular"};
  for (int k = 0; k < 4; ++k) {
    std::vector<int>& ids = channelIds[k];
    ids.clear();
    NyraPluginParameter* param = light.getParameter(names[k]);
    if (!param) continue;
    const int count = param->getCount(0.0);
    for (int i = 0; i < count; ++i) {
      PluginBase* plugin = param->getObject(i, 0.0);
      if (!plugin) continue;
      auto* channel = static_cast<RenderChannelInterface*>(plugin->newInterface(EXT_RENDER_CHANNEL));
      // A channel whose registration failed (index -1) is not in the image.
      const int index = channel ? channel->getChannelIndex() : -1;
      if (index >= 0) ids.push_back(index);
    }
  }
}

// Does nothing when the context has no channel sink. An index that stands in several lists, or
// twice in one, is stored to once per entry.
void storeLightChannels(const NyraContext& rc, const std::vector<int> (&ids)[4], const Color& all, const Color& raw,
                        const Color& diffuse, const Color& specular) {
  RenderChannelFragment* sink = rc.channels;
  if (!sink) return;
  const Color* parts[4] = {&all, &raw, &diffuse, &specular};
  for (int k = 0; k < 4; ++k)
    for (int index : ids[k]) sink->storeAt(index, *parts[k]);
}

// The channel ids have to be read before frameBegin, which tests whether the diffuse and specular
// lists are empty.
void CommonLight::renderBegin(NyraRenderer* renderer) {
  NyraLight::renderBegin(renderer);
  countClampSaid = false;
  readLightChannelIds(*this, channelIds);
}

void CommonLight::renderEnd(NyraRenderer* renderer) {
  for (std::vector<int>& ids : channelIds) ids.clear();
  NyraLight::renderEnd(renderer);
}

void CommonLight::frameBegin(NyraRenderer* renderer) {
  NyraLight::frameBegin(renderer);
  textureValues.prepare(renderer ? renderer->getSequenceData() : nullptr, this);
  // The light lives in the frame's scene space, with the geometry and the camera rays.
  const NyraFrameData* frame = renderer ? &renderer->getFrameData() : nullptr;
  // Changes transform in place, so the inverse below must be taken afterwards to belong to the
  // shifted light.
  if (frame) subtractOffset(transform, frame->sceneOffset);
  inverseTransform = invertLightTransform(transform);
  // The sequence record has no light mode that forces lights on: `enabled` is the parameter's.
  lightFlags = (affectDiffuse ? lightFlagDiffuse : 0) | (affectSpecular ? lightFlagSpecular : 0);
  // A contribution of practically zero switches its component off just as the affect parameter
  // does, whatever that parameter says.
  if (std::fabs(diffuseContribution) < 1e-6f) lightFlags &= ~lightFlagDiffuse;
  if (std::fabs(specularContribution) < 1e-6f) lightFlags &= ~lightFlagSpecular;
  // Stays off only when both contributions are 1 and neither list has a channel. A diffuse
  // contribution of 0.5 turns it on, and so does one entry in channels_specular with both
  // contributions at 1.
  separateContributions = std::fabs(diffuseContribution - 1.0f) > 1e-6f ||
                          std::fabs(specularContribution - 1.0f) > 1e-6f || !channelIds[channelsDiffuse].empty() ||
                          !channelIds[channelsSpecular].empty();

  mbSampleCount = determineMotionBlurSamples(renderer ? renderer->getSequenceData() : nullptr, nsamples);
  if (mbSampleCount <= 1 || !frame) {
    mbPositions.clear();
    mbTransforms.clear();
    mbInverseTransforms.clear();
    return;
  }
  const int n = mbSampleCount;
  mbPositions.assign(size_t(n), TracePoint(0.0, 0.0, 0.0));
  mbTransforms.assign(size_t(n), transform);
  mbInverseTransforms.assign(size_t(n), inverseTransform);
  NyraPluginParameter* param = paramList ? paramList->getParam("transform") : nullptr;
  // Index i means the same sample time in the three lists, so one time gives a matching position,
  // transform and inverse. The parameter is read afresh at that time, hence the scene offset is
  // subtracted again for each sample.
  for (int i = 0; i < n; ++i) {
    // Without the parameter the light stays at the world origin, as its static transform does.
    TraceTransform t = TraceTransform(Transform(Matrix(1), Vector(0.0f, 0.0f, 0.0f)));
    if (param) t = param->getTransform(0, motionSampleTime(*frame, i, n));
    subtractOffset(t, frame->sceneOffset);
    mbTransforms[size_t(i)] = t;
    mbPositions[size_t(i)] = t.offs;
    mbInverseTransforms[size_t(i)] = invertLightTransform(t);
  }
}

// The factor is worked out from c before c is scaled, because photometric units divide by the
// colour's average. The emission area is asked for only with units 1 to 4. With default units and
// intensity 2, colour (1, 0.5, 0) becomes (2, 1, 0) and the shadow colour doubles too.
void PhotoLight::applyUnits(Color& c, float intensityValue, int motionSample, double time, float scaleFlux,
                            float scaleRadiance, Color& shadow, float& factor, bool keepColor) {
  const bool photometric = units >= lightUnitsLumens && units <= lightUnitsWattsPerArea;
  const float area = photometric ? getEmissionArea(motionSample, time) : 1.0f;
  factor = lightUnitsFactor(units, intensityValue, c, scaleFlux, scaleRadiance, area);
  if (!keepColor) c *= factor;
  shadow *= factor;
}

void PhotoLight::frameBegin(NyraRenderer* renderer) {
  CommonLight::frameBegin(renderer);
  // The parameters, then the colours the units conversion makes of them.
  PluginNumbers numbers = checkParameters(renderer, enabled != 0);
  // Must come before applyUnits, which may call the light type's getEmissionArea.
  prepareFrame(renderer, numbers);
  NyraSequenceData* sequence = renderer ? renderer->getSequenceData() : nullptr;
  float scaleFlux = 1.0f, scaleRadiance = 1.0f;
  if (auto* info = sequence ? static_cast<SequenceDataUnitsInfo*>(sequence->newInterface(EXT_SDATA_UNITSINFO)) : nullptr) {
    scaleRadiance = float(info->photometricScale);
    // Flux is also divided by the square of the scene's metre scale: photometricScale 1 with
    // metersScale 0.01 gives 1 / 0.0001 = 10000. Without the units interface both scales stay 1.
    scaleFlux = float(info->photometricScale / (info->metersScale * info->metersScale));
  }
  hasColorTexture = colorTex != nullptr || intensityTex != nullptr;
  // applyUnits overwrites color, so the value asked for is kept for the message below.
  const Color asked = color;
  // Without motion samples, a light with an intensity texture keeps its colour unscaled, because
  // colorBeforeLevelAt multiplies it by the texture at each shading point. The shadow colour is
  // scaled either way.
  applyUnits(color, intensity, 0, 0.0, scaleFlux, scaleRadiance, shadowColor, intensityFactor,
             intensityTex != nullptr && mbSampleCount <= 1);
  const std::string source = PluginNumbers::named("color", asked) + " and " + PluginNumbers::named("intensity", intensity);
  numbers.checkMade("light colour", color, source).checkMade("shadow colour", shadowColor, source);

  if (mbSampleCount < 2) {
    // Empty lists make the queries use the single converted colours and drop samples left from an
    // earlier frame.
    mbColors.clear();
    mbShadowColors.clear();
    mbIntensityFactors.clear();
    return;
  }
  const int n = mbSampleCount;
  mbColors.assign(size_t(n), Color(0.0f, 0.0f, 0.0f));
  mbShadowColors.assign(size_t(n), Color(0.0f, 0.0f, 0.0f));
  mbIntensityFactors.assign(size_t(n), 0.0f);
  NyraPluginParameter* colorParam = paramList ? paramList->getParam("color") : nullptr;
  NyraPluginParameter* intensityParam = paramList ? paramList->getParam("intensity") : nullptr;
  NyraPluginParameter* shadowParam = paramList ? paramList->getParam("shadowColor") : nullptr;
  // Each sample is converted by itself, since the factor depends on that sample's own colour and
  // intensity; shading then blends finished colours. A missing parameter counts as white,
  // intensity 1 or a black shadow.
  for (int i = 0; i < n; ++i) {
    const double t = motionSampleTime(renderer->getFrameData(), i, n);
    Color c = colorParam ? colorParam->getColor(0, t) : Color(1.0f, 1.0f, 1.0f);
    const float value = intensityParam ? intensityParam->getFloat(0, t) : 1.0f;
    Color s = shadowParam ? shadowParam->getColor(0, t) : Color(0.0f, 0.0f, 0.0f);
    float factor = 0.0f;
    applyUnits(c, value, 1, t, scaleFlux, scaleRadiance, s, factor);
    mbColors[size_t(i)] = c;
    mbShadowColors[size_t(i)] = s;
    mbIntensityFactors[size_t(i)] = factor;
    numbers.checkMade("light colour", c, "color and intensity at a motion sample");
  }
}

Color PhotoLight::colorBeforeLevelAt(const NyraContext& rc) const {
  if (hasColorTexture) {
    // Each texture's value, then their product with the number it multiplies, which finite
    // values can overflow.
    if (colorTex && intensityTex) {
      const Color c = textureValues.finite(colorTex->getTexColor(rc).color, "color_tex");
      return textureValues.finite(c * textureValues.finite(intensityTex->getTexFloat(rc), "intensity_tex"),
                                  "color_tex times intensity_tex");
    }
    if (colorTex)
      return textureValues.finite(textureValues.finite(colorTex->getTexColor(rc).color, "color_tex") * intensity,
                                  "color_tex times intensity");
    // Reached only with an intensity texture: hasColorTexture is set and colorTex is null.
    return textureValues.finite(color * textureValues.finite(intensityTex->getTexFloat(rc), "intensity_tex"),
                                "intensity_tex times color");
  }
  // Meant for a light with motion samples, as getColorAt ensures; with an empty list lightColorAt
  // returns black.
  return lightColorAt(mbColors.data(), int(mbColors.size()), float(rc.timeFraction));
}

// The texture wins over motion samples, and the global light level is not applied here.
Color PhotoLight::getShadowColorAt(const NyraContext& rc) const {
  if (shadowColorTex) return textureValues.finite(shadowColorTex->getTexColor(rc).color, "shadowColor_tex");
  if (mbSampleCount > 1 && !mbShadowColors.empty())
    return lightColorAt(mbShadowColors.data(), int(mbShadowColors.size()), float(rc.timeFraction));
  return shadowColor;
}

}  // namespace NUtils
