/*
 * Lights the scene from a distant disc and hands its parameter block to whoever asks through
 * EXT_SUN. frameBegin fills the block and builds the SkyData from it, and the lighting, photon and
 * sampler code then reads both, so it has to run first. Direct light takes two routes: illuminate
 * runs a whole sampling loop with SunSampler, while SunLightSampler offers the same steps one by
 * one to an outside loop. Both routes draw directions, trace shadows and compute densities through
 * the same SunLight methods, which keeps their results consistent.
 */
#include "plugins/volumes/sunsky/sun_light.h"

#include <algorithm>
#include <cmath>

#include "core/renderer.h"
#include "core/shading/samplers.h"
#include "core/shading/services.h"
#include "plugins/lights/base/common_light.h"
#include "plugins/lights/base/light_math.h"
#include "plugins/lights/base/point_light.h"
#include "sdk/interfaces/context.h"

namespace nyra_sunsky {

namespace {

constexpr float kTwoPi = 6.2831855f;

Color clamp0(const Color& c) { return Color(std::max(c.r, 0.0f), std::max(c.g, 0.0f), std::max(c.b, 0.0f)); }

// What a shadow ray's blockers stopped, per component in [0, 1].
Color occlusionOf(const NyraContext& child) {
  // The field is read as the part that was blocked: 0 lets all the light through, 1 none. The
  // clamp keeps the weights in shadowed between 0 and 1.
  const Color& t = child.result.transparency;
  return Color(std::clamp(t.r, 0.0f, 1.0f), std::clamp(t.g, 0.0f, 1.0f), std::clamp(t.b, 0.0f, 1.0f));
}

// The blocked part is replaced by the shadow colour itself, which is not scaled by the light:
// light 4, occlusion 0.25 and shadow 1 give 0.75 * 4 + 0.25 = 3.25.
Color shadowed(const Color& o, const Color& light, const Color& shadow) {
  return clamp0(Color(1.0f, 1.0f, 1.0f) - o) * light + o * shadow;
}

// One evaluation of the sun's direct light: directions over the disc, each with its shadow ray.
class SunSampler : public AdaptiveColorSampler {
 public:
  // The biased point, the density and the flags are the same for all samples of one shading point,
  // so they are computed once. The light and the BRDF sampler are held by reference and have to
  // outlive this object.
  SunSampler(const NyraContext& rc, BRDFSampler& brdf, const SunLight& light, const Color& colour)
      : point(light.biasedPoint(rc)), light(light), brdf(brdf), colour(colour), pdf(light.lightPdf(rc)),
        flags(light.lightFlags()) {}

  Color getSample(const NyraContext& rc, NyraContext& child, float a, float*) override {
    const DMCSampler* dmc = rc.services ? rc.services->dmcSampler : nullptr;
    // The disc needs two numbers: the caller passes the first and the second is drawn here for the
    // child. Without a sampler the angle around the disc stays at 0.
    const float b = dmc ? dmc->getValue(child, 1) : 0.0f;
    const Vector d = light.discDirection(a, b);
    // A direction at or below the surface plane returns black before a shadow ray is spent on it.
    // This matters when the disc straddles the plane.
    if (dot(d, rc.normal) < 1e-6) return Color(0.0f, 0.0f, 0.0f);
    Color lit = colour;
    if (light.traceShadow(rc, child, point, d)) lit = shadowed(occlusionOf(child), colour, light.shadowColorAt(rc));
    Color unlit = colour;
    return brdf.eval(rc, d, lit, unlit, pdf, flags);
  }
  void multResult(float factor) override { brdf.multiplyLight(factor); }

 private:
  TracePoint point;
  const SunLight& light;
  BRDFSampler& brdf;
  Color colour;
  float pdf;
  int flags;
};

}  // namespace

void SunLight::parameters(ParamTable<SunLight>& p) {
  sharedParameters(p);
  p.addParamBool("shadows", &SunLight::shadows, true, -1, "true if the light casts shadows and false otherwise");
  p.addParamBool("atmos_shadows", &SunLight::atmos_shadows, true, -1,
                 "true if the light casts shadows from atmosperics and false otherwise");
  p.addParamFloat("shadowBias", &SunLight::shadowBias, 0.0f, -1,
                  "Shadow offset from the surface. Helps to prevent polygonal shadow artifacts on low-poly surfaces.");
  p.addParamInt("shadow_subdivs", &SunLight::shadow_subdivs, 8);
  p.addParamColor("shadow_color", &SunLight::shadow_color, Color(0.0f, 0.0f, 0.0f), -1,
                  "The shadow color. Anything but black is not physically accurate.");
  p.addParamTexture("shadow_color_tex", &SunLight::shadow_color_tex, -1,
                    "A color texture that if present will override the shadowColor parameter");
  p.addParamFloat("photon_radius", &SunLight::photon_radius, 50.0f);
  p.addParamInt("photonSubdivs", &SunLight::photonSubdivs, 500);
  p.addParamInt("causticSubdivs", &SunLight::causticSubdivs, 1000);
  p.addParamFloat("diffuseMult", &SunLight::diffuseMult, 1.0f);
  p.addParamFloat("causticMult", &SunLight::causticMult, 1.0f);
  p.addParamBool("enabled", &SunLight::enabled, true, -1,
                 "true if the light is casting light (turned on) and false otherwise; it only makes sense to use this "
                 "parameter if it is animated, or if another object depends on this node but it must not be rendered");
  p.addParamBool("affectDiffuse", &SunLight::affectDiffuse, true, -1,
                 "true if the light produces diffuse lighting and false otherwise");
  p.addParamBool("affectSpecular", &SunLight::affectSpecular, true, -1,
                 "true if the light produces specular hilights and false otherwise");
}

SunLight::~SunLight() { delete samplerPools; }

// Each cast picks one base of the light, and with several bases that can change the pointer's
// address, so the pointer must be converted to the requested interface before it is returned.
PluginInterface* SunLight::newInterface(InterfaceID id) {
  if (id == EXT_SUN) return static_cast<NyraSunInterface*>(this);
  if (id == EXT_RTLIGHT) return static_cast<RTLightInterface*>(this);
  return NyraLight::newInterface(id);
}

void SunLight::renderBegin(NyraRenderer* renderer) {
  NyraLight::renderBegin(renderer);
  ShadingServices* services = getShadingServices(renderer);
  dmcSequenceId = services && services->dmcSampler ? services->dmcSampler->newSamplerId() : 0;
  shadowClampNotice.reset();
}

// The pointer is cleared because the destructor deletes it too, and because newLightSampler tests
// it.
void SunLight::renderEnd(NyraRenderer* renderer) {
  delete samplerPools;
  samplerPools = nullptr;
  NyraLight::renderEnd(renderer);
}

void SunLight::frameBegin(NyraRenderer* renderer) {
  NyraLight::frameBegin(renderer);
  const NyraFrameData* frame = renderer ? &renderer->getFrameData() : nullptr;
  // With cacheFirst at 0 the parameters are used as they stand. The scene offset makes the sun's
  // position relative to the frame's origin.
  getSunParams(frame ? frame->t : 0.0, params, frame ? frame->sceneOffset : TracePoint(0.0, 0.0, 0.0), 0);
  // getSunParams resets the whole block, including this scale, so the scale has to be set after
  // that call and before the sky is initialised from the block.
  params.photometricScale = photometricScaleOf(renderer);
  if (!sky) sky = std::make_unique<SkyData>();
  sky->init(params);
  if (!samplerPools) samplerPools = new PerThreadPools<SunLightSamplerElement>();
  // There is one pool for each render thread, and the samplers find theirs by thread index.
  samplerPools->init(getRenderThreadCount(renderer));
  shadowClampNotice.check(renderer, this, "shadow_subdivs", shadow_subdivs);
}

void SunLight::getSunParams(double time, SunSkyParams& block, const TracePoint& point, int cacheFirst) {
  if (cacheFirst)
    if (NyraParameterList* list = getParameterList()) list->cacheParams(time, point);
  // Starting from the defaults matters for the fields that are not always set below: a black
  // shadow colour, for example, leaves shadowColorTex null.
  block = SunSkyParams();
  // The third axis of the light's transform points towards the sun.
  block.sunDir = unitOrSelf(transform.m.f[2]);
  block.upDir = unitOrSelf(up_vector);
  block.turbidity = turbidity;
  block.sizeMultiplier = size_multiplier;
  block.intensityMultiplier = intensity_multiplier;
  block.ozone = ozone;
  block.waterVapour = water_vapour;
  block.shadowBias = shadowBias;
  block.shadowSubdivs = shadow_subdivs;
  // A texture wins over the plain colour. A colour with a mean above 1e-6 is wrapped in the
  // light's own shadowTexture, so the block then points into this light and must not outlive it.
  if (shadow_color_tex) {
    block.shadowColorTex = shadow_color_tex;
  } else if ((shadow_color.r + shadow_color.g + shadow_color.b) / 3.0f > 1e-6f) {
    shadowTexture.color = AColor(shadow_color, 1.0f);
    block.shadowColorTex = &shadowTexture;
  }
  // A sun that is switched off also loses its visible disc.
  block.invisible = invisible || !enabled;
  const double dx = transform.offs.x - target_transform.offs.x, dy = transform.offs.y - target_transform.offs.y,
               dz = transform.offs.z - target_transform.offs.z;
  block.targetDistance = float(std::sqrt(dx * dx + dy * dy + dz * dz));
  block.photonRadius = photon_radius;
  // Positions live in the frame's scene space, relative to its origin point.
  block.sunPosition =
      Vector(float(transform.offs.x - point.x), float(transform.offs.y - point.y), float(transform.offs.z - point.z));
  block.skyModel = sky_model;
  block.horizIllum = horiz_illum;
  block.affectDiffuse = affectDiffuse;
  block.affectSpecular = affectSpecular;
}

// The limit corresponds to a disc radius of about 0.08 degrees. A radius of 0.27 degrees has a
// cosine of about 0.999989 and counts as soft.
bool SunLight::softShadows() const { return sky && !(sky->cosSunRadius > 0.999999f); }

// The horizon is the plane of the shaded surface, not the ground. A centre below it by up to the
// disc's radius still counts, since part of the disc shows: for 0.27 degrees the dot product may
// fall to about -0.0047. The sky must exist, so callers test it first.
bool SunLight::aboveHorizon(const NyraContext& rc) const {
  const float c = sky->cosSunRadius;
  return -std::sqrt(std::max(0.0f, 1.0f - c * c)) <= float(dot(rc.normal, params.sunDir));
}

// The point moves along the normal by shadowBias scene units. Hits whose two low kind bits equal 2
// keep their own point.
TracePoint SunLight::biasedPoint(const NyraContext& rc) const {
  if (shadowBias == 0.0f || (rc.hitKind & 3) == 2) return rc.point;
  const double b = shadowBias;
  return TracePoint(rc.point.x + double(rc.normal.x) * b, rc.point.y + double(rc.normal.y) * b,
                    rc.point.z + double(rc.normal.z) * b);
}

int SunLight::lightFlags() const {
  return (affectDiffuse ? lightFlagDiffuse : 0) | (affectSpecular ? lightFlagSpecular : 0);
}

// The density is relative to the uniform hemisphere: its solid angle 2 pi over the disc's 2 pi (1
// - c), about 90000 for a radius of 0.27 degrees. The value 1e18 stands for a disc too small to
// hit by chance, or one that the sky does not show to this ray, being invisible or left out on GI
// rays.
float SunLight::lightPdf(const NyraContext& rc) const {
  const float c = sky->cosSunRadius;
  if (c > 0.999999f || params.invisible || (rc.rayFlags & rayFlagGI)) return 1e18f;
  return 1.0f / (1.0f - c);
}

// The cosine runs linearly from the disc's edge at a = 0 to its centre at a = 1, which spreads
// directions evenly over its solid angle. The angles are turned into a world direction by the axes
// of the sun's frame.
Vector SunLight::discDirection(float a, float b) const {
  const float c = sky->cosSunRadius;
  const float cosTheta = c + (1.0f - c) * a;
  const float sinTheta = std::sqrt(std::max(0.0f, 1.0f - cosTheta * cosTheta));
  const float phi = kTwoPi * b;
  const Matrix& f = sky->sunFrame.m;
  return f.f[0] * (sinTheta * std::sin(phi)) + f.f[1] * (sinTheta * std::cos(phi)) + f.f[2] * cosTheta;
}

// False means that no ray was traced and the child's result says nothing about shadows, so callers
// have to treat the light as unblocked.
bool SunLight::traceShadow(const NyraContext& rc, NyraContext& child, const TracePoint& from, const Vector& d) const {
  const bool global = rc.services ? rc.services->shadowsOn != 0 : true;
  if (!shadows || !global) return false;
  setReflectDerivs(rc, child, d, 1, 1e18f);
  // The extra flag applies to this trace alone. The flags are put back because lightPdf may later
  // read them from the same child.
  const int saved = child.rayFlags;
  // Without atmospheric shadows the ray does not see the environment volumes.
  if (!atmos_shadows) child.rayFlags |= rayFlagNoEnvironmentVolumes;
  child.traceUnitRay(from, d, rc.services ? rc.services->rayBias : 1e-4, 1e18);
  child.rayFlags = saved;
  return true;
}

Color SunLight::shadowColorAt(const NyraContext& rc) const {
  return params.shadowColorTex ? params.shadowColorTex->getTexColor(rc).color : Color(0.0f, 0.0f, 0.0f);
}

Color SunLight::illuminate(const NyraContext& rc, BRDFSampler& brdf, IrradSample* skip) {
  // The order counts: aboveHorizon reads the sky's data, so the test for a missing sky comes
  // before it.
  if (!enabled || skip || !sky || !aboveHorizon(rc)) return Color(0.0f, 0.0f, 0.0f);
  DMCSampler* dmc = rc.services ? rc.services->dmcSampler : nullptr;
  if (!dmc) return Color(0.0f, 0.0f, 0.0f);
  // The stored light colour has a mean of illuminance / 2 pi, and doubling it gives illuminance /
  // pi. The same factor appears in the sampler, in parallelLight and in the engine's record.
  const Color colour = brdf.adjustLightColor(rc, sky->sunLightColor * 2.0f);
  // A sun of a size has soft shadows of its shadow subdivs; a hard shadow takes one sample. The
  // child is of kind 2 where the run samples the disc.
  const bool soft = softShadows();
  const bool sampled = soft && shadow_subdivs > 0 && (keepsSoftShadows(rc) || rc.passKind != 3);
  SunSampler sampler(rc, brdf, *this, colour);
  // All the samples reuse this one child context, so it is released only after the sampling has
  // ended.
  NyraContext* child = rc.newSpawnContext(sampled ? 2 : 1, colour, rayFlagShadow, rc.normal);
  Color result(0.0f, 0.0f, 0.0f);
  dmc->sample(result, &sampler, rc, *child, shadowRunAt(rc, soft, shadow_subdivs), dmcSequenceId);
  child->releaseContext();
  return result;
}

int SunLight::getNumPhotons() { return lightPhotonCount(enabled != 0, photonSubdivs); }
int SunLight::getNumCausticPhotons() { return lightPhotonCount(enabled != 0, causticSubdivs); }

void SunLight::emitPhoton(NyraContext& P, float factor) {
  if (!sky) return;
  const float m = factor * ((P.rayFlags & photonFlagDiffuse) ? diffuseMult : causticMult);
  // The draws go to direction, time and position in this order. Moving one of them would hand the
  // others different values.
  const float r1 = P.getDMCValue(), r2 = P.getDMCValue();
  const float t = CommonLight::photonTime(P);
  const float r4 = P.getDMCValue(), r5 = P.getDMCValue();
  const Vector d = discDirection(r1, r2);
  const Matrix& f = sky->sunFrame.m;
  // The square root spreads the points evenly over the disc's area: r4 = 0.25 lands at half the
  // radius.
  const float rho = std::sqrt(r4) * params.photonRadius, a = kTwoPi * r5;
  // The point q lies on a disc of the photon radius, square to the sun's axis and the target's
  // distance down from the sun.
  const Vector q = params.sunPosition - f.f[2] * params.targetDistance +
                   (f.f[0] * std::sin(a) + f.f[1] * std::cos(a)) * rho;
  // Stepping back from q along d and shooting along -d makes the photon pass through q whatever
  // its direction, so a soft sun does not widen the covered disc at that distance.
  const Vector origin = q + d * params.targetDistance;
  P.setRay(TracePoint(origin.x, origin.y, origin.z), -d, 0.0, 1e18);
  P.timeFraction = t;
  P.rayWeight = Color(1.0f, 1.0f, 1.0f);
  // The power grows with the area of the photon disc and the solid angle of the sun, so doubling
  // the radius gives four times the power per photon.
  P.photonPower = sky->sunColor * (params.photonRadius * params.photonRadius * m * (1.0f - sky->cosSunRadius));
  if (P.rayFlags & photonFlagStoreBounds) {
    // This is the density of q over the photon disc's area, about 0.000127 for a radius of 50.
    P.photonBounds[0] = 1.0f / (3.14159265f * params.photonRadius * params.photonRadius);
    P.photonBounds[1] = 1e18f;
    P.normal = Vector(0.0f, 0.0f, 0.0f);
  }
}

LightSampler* SunLight::newLightSampler(const NyraContext& rc) {
  // A null result means that this light has no sampler to offer at the moment. Otherwise the
  // sampler goes back through deleteLightSampler, with a context of the same thread index, so that
  // it returns to the pool it came from.
  if (!enabled || !samplerPools || !sky) return nullptr;
  BlockPool<SunLightSamplerElement>* pool = samplerPools->get(rc.threadIndex);
  if (!pool) return nullptr;
  SunLightSamplerElement* s = pool->take();
  // Pool elements are reused, so the light is set at each take.
  s->light = this;
  return s;
}

void SunLight::deleteLightSampler(const NyraContext& rc, LightSampler* sampler) {
  if (!sampler || !samplerPools) return;
  if (BlockPool<SunLightSamplerElement>* pool = samplerPools->get(rc.threadIndex))
    pool->giveBack(static_cast<SunLightSamplerElement*>(sampler));
}

bool SunLight::parallelLight(Vector& towards, Color& colour) {
  if (!enabled || !sky) return false;
  // The disc's centre, and the colour its illuminate gives the BRDF.
  towards = unitOrSelf(transform.m.f[2]);
  colour = sky->sunLightColor * 2.0f;
  return true;
}

RTLightData* SunLight::newRTLightData() {
  RTLightData* r = newRTLightRecord(rtLightSun, 10);
  const Vector w = unitOrSelf(transform.m.f[2]);
  const Color c = sky ? sky->sunLightColor * 2.0f : Color(0.0f, 0.0f, 0.0f);
  // The nine values fill words 1 to 9 of the ten. Without a sky the colour is black and the cosine
  // 1, a sun without size.
  const float values[9] = {w.x, w.y, w.z, c.r, c.g, c.b, 1.0f, shadowBias, sky ? sky->cosSunRadius : 1.0f};
  for (int i = 0; i < 9; ++i) setRTLightWord(*r, i + 1, values[i]);
  return r;
}

void SunLight::deleteRTLightData(RTLightData* record) { deleteRTLightRecord(record); }

// ---- the light sampler ----

int SunLightSampler::getSamplerFlags(const NyraContext& rc, int) {
  return shadowSamplerCount(rc, light->softShadows(), light->shadow_subdivs);
}

// This has to come first for a shading point: it stores the colour, flags, origin and axes that
// the later steps read. Null means that the sun adds nothing here, being below the surface or
// practically black.
NyraContext* SunLightSampler::sampleLight(const NyraContext& rc, void*, int& sequenceId, int& outFlags) {
  if (!light->skyData() || !light->aboveHorizon(rc)) return nullptr;
  color = light->skyData()->sunLightColor * 2.0f;
  if (color.r * color.r + color.g * color.g + color.b * color.b < 1e-12f) return nullptr;
  flags = lightFlagShadows | light->lightFlags();
  outFlags = flags;
  sequenceId = light->dmcSequenceId;
  origin = light->biasedPoint(rc);
  const Matrix& f = light->skyData()->sunFrame.m;
  u = f.f[0];
  v = f.f[1];
  w = f.f[2];
  return rc.newSpawnContext(2, color, rayFlagShadow, rc.normal);
}

float SunLightSampler::setupSampleDirection(const NyraContext& rc, NyraContext& child, float a) {
  const float b = getDMCParam(child, 1);
  const Vector d = light->discDirection(a, b);
  // A return of 0 rejects the sample and 1 accepts it.
  if (dot(d, rc.normal) < 1e-6) return 0.0f;
  // Where no shadow ray is traced, the child still needs its ray, because getSampleColor reads its
  // origin and direction. Zero in transparency there means nothing was blocked.
  if (!light->traceShadow(rc, child, origin, d)) {
    child.setRay(origin, d, 0.0, 1e18);
    child.result.transparency.makeZero();
  }
  shadowColor = light->shadowColorAt(rc);
  return 1.0f;
}

void SunLightSampler::getSampleColor(const NyraContext& child, LightSampleResult& r) {
  r.shadowedColor = shadowed(occlusionOf(child), color, shadowColor);
  r.unshadowedColor = color;
  r.probLight = light->lightPdf(child);
  r.flags = flags;
  // The shadow ray's origin projected along the sun onto the plane through its position.
  const SkyData& s = *light->skyData();
  const Vector o(float(child.origin.x), float(child.origin.y), float(child.origin.z));
  // In the sun's frame the z axis runs along the sun's direction, so dropping z projects the
  // point: local (3, 4, -90) becomes (3, 4, 0) before it is taken back to world space.
  const Vector local = s.sunFrameInverse.m * o + s.sunFrameInverse.offs;
  r.lightPoint = s.sunFrame.m * Vector(local.x, local.y, 0.0f) + s.sunFrame.offs;
  r.reserved[0] = r.reserved[1] = r.reserved[2] = 0.0f;
  r.specularDir = child.dir;
}

// The density is constant inside the disc and 0 outside. A disc too small to sample gives 1e18 for
// any direction. It reads the axis w, which sampleLight stores.
float SunLightSampler::getPdf(const NyraContext&, const Vector& dir) {
  const float c = light->skyData()->cosSunRadius;
  if (c > 0.999999f) return 1e18f;
  return float(dot(dir, w)) > c ? 1.0f / (1.0f - c) : 0.0f;
}

}  // namespace nyra_sunsky
