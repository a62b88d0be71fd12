// The ambient light: its colour reaches the diffuse part of every point's BRDF from the direction
// of the shading normal, unshadowed, on the rays its mode allows.
#include <cmath>

#include "core/records.h"
#include "core/renderer.h"
#include "core/shading/services.h"
#include "plugins/lights/max/max_lights.h"
#include "sdk/interfaces/context.h"

namespace nyra_MaxLights {

// Shading gets the ambient colour by two routes: straight from illuminate, or through a sampler
// that carries the colour and the normal into the later sampling calls. Both take the colour from
// ambientColor, so the mode, distance and exposure rules hold for both. Samplers come from pools
// picked by rc.threadIndex, which renderBegin must have set up before newLightSampler runs;
// renderEnd frees them.
void LightAmbientMax::parameters(ParamTable<LightAmbientMax>& p) {
  p.addParamBool("enabled", &LightAmbientMax::enabled, true, -1, "true if the light is enabled");
  p.addParamInt("mode", &LightAmbientMax::mode, 0, -1, "light mode");
  p.addParamFloat("gi_min_distance", &LightAmbientMax::giMinDistance, 0.0f, -1, "minimal distance for gi rays");
  p.addParamTexture("color", &LightAmbientMax::colorTex, AColor(0.5f, 0.5f, 0.5f, 1.0f), -1, "The ambient color");
  p.addParamBool("compensate_exposure", &LightAmbientMax::compensateExposure, true, -1,
                 "true to compensate for camera exposure");
}

void LightAmbientMax::renderBegin(NyraRenderer* renderer) {
  NyraLight::renderBegin(renderer);
  samplerPools.init(getRenderThreadCount(renderer));
}

void LightAmbientMax::renderEnd(NyraRenderer* renderer) {
  samplerPools.free();
  NyraLight::renderEnd(renderer);
}

void LightAmbientMax::frameBegin(NyraRenderer* renderer) {
  NyraLight::frameBegin(renderer);
  checkParameters(renderer, enabled != 0);
  textureValues.prepare(renderer ? renderer->getSequenceData() : nullptr, this);
}

void LightAmbientMax::frameEnd(NyraRenderer* renderer) {
  NyraLight::frameEnd(renderer);
  samplerPools.reclaimAll();
}

Color LightAmbientMax::ambientColor(const NyraContext& rc) const {
  const Color black(0.0f, 0.0f, 0.0f);
  // Mode 1 blacks out the GI rays and mode 2 all the others; any other value lights both kinds.
  if (rc.rayFlags & rayFlagGI) {
    if (mode == 1) return black;
    const double dx = rc.point.x - rc.origin.x, dy = rc.point.y - rc.origin.y, dz = rc.point.z - rc.origin.z;
    // With a minimum of 2, a GI hit 1.5 from the ray's origin is black and one at 2.5 goes on. The
    // test includes equality, so the default 0 still drops a ray of no length.
    if (double(giMinDistance) >= std::sqrt(dx * dx + dy * dy + dz * dz)) return black;
  } else if (mode == 2) {
    return black;
  }
  if (!colorTex) return black;
  const Color c = textureValues.finite(colorTex->getTexColor(rc).color, "color");
  if (!compensateExposure) return c;
  return divideByExposure(c, sequenceExposureColor(rc.core ? rc.core->getSequenceData() : nullptr));
}

Color LightAmbientMax::illuminate(const NyraContext& rc, BRDFSampler& brdf, IrradSample*) {
  if (!enabled) return Color(0.0f, 0.0f, 0.0f);
  Color c = ambientColor(rc);
  Color unshadowed = c;
  return brdf.eval(rc, rc.normal, c, unshadowed, 1e18f, lightFlagDiffuse);
}

LightSampler* LightAmbientMax::newLightSampler(const NyraContext& rc) {
  BlockPool<LightAmbientMaxSamplerElement>* pool = samplerPools.get(rc.threadIndex);
  if (!pool) return nullptr;
  LightAmbientMaxSamplerElement* s = pool->take();
  // The colour is worked out here because getSampleColor sees only the child context. A disabled
  // light still hands out a sampler, a black one. Both fields are set on every take, so nothing
  // depends on what the element held before.
  s->color = enabled ? ambientColor(rc) : Color(0.0f, 0.0f, 0.0f);
  s->normal = rc.normal;
  return s;
}

void LightAmbientMax::deleteLightSampler(const NyraContext& rc, LightSampler* sampler) {
  if (!sampler) return;
  // The element goes to the pool of rc.threadIndex, so the context must have the same index as the
  // one given to newLightSampler. The cast holds only for samplers made there.
  if (BlockPool<LightAmbientMaxSamplerElement>* pool = samplerPools.get(rc.threadIndex))
    pool->giveBack(static_cast<LightAmbientMaxSamplerElement*>(sampler));
}

NyraContext* LightAmbientMaxSampler::sampleLight(const NyraContext& rc, void*, int&, int& flags) {
  // Only these two flags change; the caller's others pass through.
  flags = (flags & ~lightFlagShadows) | lightFlagDiffuse;
  return rc.newSpawnContext(0, Color(1.0f, 1.0f, 1.0f), rayFlagShadow, normal);
}

float LightAmbientMaxSampler::setupSampleDirection(const NyraContext& rc, NyraContext& child, float) {
  child.setRay(rc.point, normal, 0.0, 1e18);
  return 1.0f;
}

void LightAmbientMaxSampler::getSampleColor(const NyraContext& child, LightSampleResult& r) {
  r.shadowedColor = color;
  r.unshadowedColor = color;
  r.probLight = 1e18f;
  r.flags = lightFlagDiffuse;
  // The light has no position of its own, so the origin of the child's ray stands for it.
  r.lightPoint = child.origin.toVector();
  r.reserved[0] = r.reserved[1] = r.reserved[2] = 0.0f;
  r.specularDir = normal;
}

}  // namespace nyra_MaxLights
