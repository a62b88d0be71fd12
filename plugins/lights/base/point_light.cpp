/*
 * Lights shading points from a point-like source, hard or softened by a shadow radius, and emits
 * photons from a point, a cone or a disc. Direct light takes two paths: evalDirect runs a
 * SoftPointShadowSampler through the DMC sampler and calls the BRDF itself, while newLightSampler
 * hands out a pooled sampler whose sampleLight, setupSampleDirection and getSampleColor are called
 * in that order. Both aim with samplePoint from the origin that shadowOriginAt gives. The sampler
 * pools are set up in renderBegin, reclaimed in frameEnd and deleted in renderEnd.
 */
#include "plugins/lights/base/point_light.h"

#include <algorithm>
#include <cmath>

#include "core/plugin_numbers.h"
#include "core/records.h"
#include "core/renderer.h"
#include "core/shading/samplers.h"

namespace NUtils {

namespace {

// The sequence record has no switches for highlights on GI rays: lights keep them there.
constexpr bool kSpecularOnGIRays = true;
// Ray flag that keeps soft-shadow sampling on the passes that suppress sampling.
constexpr int kKeepSoftShadows = 0x100;

// The transparency of a shadow child counts what was blocked: zero means fully visible, so
// setupSampleDirection clears it when it traces nothing.
Color visibilityOf(const NyraContext& child) { return oneMinusClamped(child.result.transparency); }

double rayBiasOf(const NyraContext& rc) { return rc.services ? rc.services->rayBias : 1e-4; }

}  // namespace

bool keepsSoftShadows(const NyraContext& rc) { return (rc.rayFlags & kKeepSoftShadows) != 0; }

// A hard light asks for one sample whatever its subdivisions, since each of its samples would use
// the same u and v.
RunAsk shadowRunAt(const NyraContext& rc, bool soft, int subdivs) {
  if (!soft) return RunAsk::samples(1);
  return RunAsk::subdivs(subdivs).orOne().onPrepass(RunAsk::Prepass::One, keepsSoftShadows(rc)).onePastTheFirstHit();
}

// Answers 0 for a hard light, and for a soft one on pass kind 3 unless the ray carries the keep
// flag; otherwise the count comes from the subdivisions.
int shadowSamplerCount(const NyraContext& rc, bool soft, int subdivs) {
  if (!soft || (rc.passKind == 3 && !keepsSoftShadows(rc))) return 0;
  return SampleRuns::of(rc).subdivsSamples(subdivs);
}

PhotoPointLight::PhotoPointLight(NyraPluginDesc* desc, int flags) : PhotoLight(desc) {
  if (flags & lightNoShadowRadiusParams) areaSpeculars = 1;
}

PhotoPointLight::~PhotoPointLight() { delete samplerPools; }

// Except for the hit kind tested first, the origin is moved along the geometric normal, not the
// bumped one: with a bias of 0.1 and the normal (0, 0, 1), a point at z = 2 starts its shadow rays
// at z = 2.1.
TracePoint PhotoPointLight::shadowOriginAt(const NyraContext& rc) const {
  if ((rc.hitKind & 3) == 2) return rc.point;
  const double b = shadowBias;
  return TracePoint(rc.point.x + double(rc.gnormal.x) * b, rc.point.y + double(rc.gnormal.y) * b,
                    rc.point.z + double(rc.gnormal.z) * b);
}

bool PhotoPointLight::tracesShadows(const NyraContext& rc) const {
  // Without services the global switch counts as on, so the light's own switch decides.
  const bool global = rc.services ? rc.services->shadowsOn != 0 : true;
  return shadows && global;
}

int PhotoPointLight::sampleFlags(const NyraContext& rc) const {
  int f = lightFlags;
  if ((rc.rayFlags & rayFlagGI) && !kSpecularOnGIRays) f &= ~lightFlagSpecular;
  return f;
}

bool PhotoPointLight::belowCutoff(const Color& att, const Color& c) const {
  // The sequence record has no exposure: the cut-off scale is 1.
  const float level = (att.r * c.r + att.g * c.g + att.b * c.b) / 3.0f;
  // Equality cuts too, so a threshold of 0 still drops a light whose attenuated colour is black.
  // An attenuation of 0.5 and the colour (3, 0, 0) give the level 0.5.
  return cutoffThreshold >= level;
}

namespace {

// A vector no longer than 1e-12 comes back unscaled rather than divided by nearly zero, so callers
// cannot rely on unit length for a light at the shading point.
Vector unitOrItself(const Vector& d) {
  const float len = d.length();
  return len > 1e-12f ? d / len : d;
}

}  // namespace

Vector PhotoPointLight::centreDirectionFrom(const NyraContext& rc) {
  Vector d;
  getLightDirection(d, rc);
  return unitOrItself(d);
}

// The direction holds until the next frameBegin, which clears centreFixed, so it has to be set
// after that call in each frame.
void PhotoPointLight::fixCentreDirection(const Vector& d) {
  fixedCentre = unitOrItself(d);
  centreFixed = true;
}

void PhotoPointLight::getLightDirection(Vector& result, const NyraContext& rc) {
  const TracePoint p = positionAt(rc.timeFraction);
  // Subtracted in double and only then narrowed, which keeps small distances exact far from the
  // world origin. The result points from the surface to the light and is not normalised.
  result = Vector(float(p.x - rc.point.x), float(p.y - rc.point.y), float(p.z - rc.point.z));
}

void PhotoPointLight::renderBegin(NyraRenderer* renderer) {
  PhotoLight::renderBegin(renderer);
  ShadingServices* services = getShadingServices(renderer);
  dmcSequenceId = services && services->dmcSampler ? services->dmcSampler->newSamplerId() : 0;
  shadowClampNotice.reset();
  if (!samplerPools) samplerPools = new PerThreadPools<PhotoPointLightSamplerElement>();
  // Pools can still be here from an earlier render that did not reach renderEnd, so they are freed
  // before being sized for this render's thread count.
  samplerPools->free();
  samplerPools->init(getRenderThreadCount(renderer));
}

void PhotoPointLight::frameBegin(NyraRenderer* renderer) {
  PhotoLight::frameBegin(renderer);
  // A radius up to 1e-6 counts as none; the samplers then take one fixed sample position and the
  // shadow is hard.
  softShadows = shadowRadius > 1e-6f;
  centreFixed = false;
  shadowClampNotice.check(renderer, this, "shadowSubdivs", shadowSubdivs);
}

void PhotoPointLight::prepareFrame(NyraRenderer* renderer, PluginNumbers& numbers) {
  PhotoLight::prepareFrame(renderer, numbers);
  checkSize(numbers, "shadowRadius", shadowRadius, true);
}

void PhotoPointLight::frameEnd(NyraRenderer* renderer) {
  PhotoLight::frameEnd(renderer);
  // Every sampler of the frame goes back, given back by the core or not; the blocks stay.
  if (samplerPools) samplerPools->reclaimAll();
}

void PhotoPointLight::renderEnd(NyraRenderer* renderer) {
  PhotoLight::renderEnd(renderer);
  delete samplerPools;
  samplerPools = nullptr;
}

// Attenuation and colours are worked out once for the shading point and shared by the samples that
// follow. Null means that the light is off, that no render has set up the pools, or that the
// thread has no pool.
LightSampler* PhotoPointLight::newLightSampler(const NyraContext& rc) {
  if (!enabled || !samplerPools) return nullptr;
  BlockPool<PhotoPointLightSamplerElement>* pool = samplerPools->get(rc.threadIndex);
  if (!pool) return nullptr;
  PhotoPointLightSamplerElement* s = pool->take();
  s->light = this;
  getAttenuation(s->attenuation, rc);
  s->color = getColorAt(rc);
  s->shadowColor = getShadowColorAt(rc);
  return s;
}

// The pool is picked by the context's thread index, so the sampler must be returned with the index
// it was taken with. Once renderEnd has deleted the pools, the call does nothing.
void PhotoPointLight::deleteLightSampler(const NyraContext& rc, LightSampler* sampler) {
  if (!sampler || !samplerPools) return;
  BlockPool<PhotoPointLightSamplerElement>* pool = samplerPools->get(rc.threadIndex);
  if (pool) pool->giveBack(static_cast<PhotoPointLightSamplerElement*>(sampler));
}

// Null tells the caller that the light adds nothing at this point. Otherwise the caller gets a
// child context, which it has to release, and the sequence id to sample it with.
NyraContext* PhotoPointLightSampler::sampleLight(const NyraContext& rc, void*, int& sequenceId, int& outFlags) {
  if (!light->enabled) return nullptr;
  if (light->belowCutoff(attenuation, color)) return nullptr;
  shadowOrigin = light->shadowOriginAt(rc);
  // When the sample point cannot move, its vector is found once here and reused by
  // setupSampleDirection; otherwise each sample finds its own.
  fixedPoint = !light->softShadows && light->samplePointFixed();
  if (fixedPoint) {
    fixedEnd = 1.0f;
    light->samplePoint(fixedVector, rc, shadowOrigin, 0.0f, 0.0f, fixedEnd, nullptr);
    // Below the surface: every sample would skip it.
    if (dot(fixedVector, rc.gnormal) < 1e-6) return nullptr;
  }
  // Its shadow rays read the child's ray, sample sequence and result alone.
  NyraContext* child = rc.newShadowSpawn(light->softShadows ? 2 : 1, color, rc.normal);
  // The shadow bit is taken from the caller's incoming flags and the other bits from the light.
  // The caller gets the bit back only if the light traces shadows, yet a request for it still
  // makes this sampler trace.
  flags = (light->sampleFlags(rc) & ~lightFlagShadows) | (outFlags & lightFlagShadows);
  const bool shadowsOn = light->tracesShadows(rc);
  outFlags = shadowsOn ? flags : (flags & ~lightFlagShadows);
  traced = shadowsOn || (flags & lightFlagShadows);
  sequenceId = light->dmcSequenceId;
  if (!light->areaSpeculars) centreDirection = light->centreDirectionAt(rc);
  return child;
}

// Returns 0 for a sample to skip, because its point lies below the surface or practically on the
// shadow origin, and 1 once the child's ray is set.
float PhotoPointLightSampler::setupSampleDirection(const NyraContext& rc, NyraContext& child, float u) {
  float end = fixedEnd;
  Vector l = fixedVector;
  if (!fixedPoint) {
    const float v = light->softShadows ? getDMCParam(child, 1) : 0.0f;
    end = 1.0f;
    light->samplePoint(l, rc, shadowOrigin, u, v, end, nullptr);
    if (dot(l, rc.gnormal) < 1e-6) return 0.0f;
  }
  const float d = l.length();
  if (d < 1e-6f) return 0.0f;
  sampleVector = l;
  const Vector dir = l / d;
  // A light without shadows lights the sample unshadowed: the direction is set, nothing traced.
  // The shadow rays of the pixel converge on the sampled point of the light.
  if (traced) {
    // samplePoint gives the end as a fraction of the distance, so the ray stops at end * d: a
    // vector of length 5 with end 1 is traced over 5 units.
    child.traceShadowRay(rc, shadowOrigin, dir, rayBiasOf(rc), double(end) * double(d), 2, end * d);
  } else {
    child.setRay(shadowOrigin, dir, 0.0, double(end) * double(d));
    child.result.transparency.makeZero();
  }
  return 1.0f;
}

// Reads the sample vector and the child's result, so it is valid only after setupSampleDirection
// has returned 1 for the same child.
void PhotoPointLightSampler::getSampleColor(const NyraContext& child, LightSampleResult& r) {
  Color visibility(1.0f, 1.0f, 1.0f);
  if (traced) visibility = visibilityOf(child);
  // The blocked share takes the shadow colour instead of turning black: visibility 0.25, colour 4,
  // shadow colour 1 and attenuation 0.5 give (1 + 0.75) * 0.5 = 0.875.
  r.shadowedColor = (visibility * color + oneMinusClamped(visibility) * shadowColor) * attenuation;
  r.unshadowedColor = color * attenuation;
  r.probLight = 1e18f;
  r.flags = flags;
  r.lightPoint = Vector(shadowOrigin.x + double(sampleVector.x), shadowOrigin.y + double(sampleVector.y),
                        shadowOrigin.z + double(sampleVector.z));
  r.reserved[0] = r.reserved[1] = r.reserved[2] = 0.0f;
  r.specularDir = light->areaSpeculars ? child.dir : centreDirection;
}

// Works out what stays the same for all samples of the point. The light, the BRDF and the frame
// are kept as pointers and must outlive the sampler.
SoftPointShadowSampler::SoftPointShadowSampler(const NyraContext& rc, BRDFSampler& brdf_, PhotoPointLight& light_,
                                               const Color& attenuation_, const Vector* frame_, int flags_)
    : light(&light_), brdf(&brdf_), attenuation(attenuation_), frame(frame_), flags(flags_) {
  shadowOrigin = light->shadowOriginAt(rc);
  if (!light->areaSpeculars) centreDirection = light->centreDirectionAt(rc);
  color = light->getColorAt(rc);
  shadowColor = light->getShadowColorAt(rc);
  lightSampleFlags = light->sampleFlags(rc);
  traced = light->tracesShadows(rc) || (flags & lightFlagShadows);
}

Color SoftPointShadowSampler::getSample(const NyraContext& rc, NyraContext& child, float u, float*) {
  const bool soft = light->softShadows != 0;
  const DMCSampler* dmc = rc.services ? rc.services->dmcSampler : nullptr;
  const float v = soft && dmc ? dmc->getValue(child, 1) : 0.0f;
  // With u and v both 0, a hard light does not depend on the random sequence.
  if (!soft) u = 0.0f;
  float end = 1.0f;
  Vector l;
  light->samplePoint(l, rc, shadowOrigin, u, v, end, frame);
  // The light chooses whether the bumped or the geometric normal decides that a sample lies below
  // the surface; such a sample is black and traces no ray.
  const Vector& n = light->bumpedBelowSurfaceCheck ? rc.normal : rc.gnormal;
  if (dot(l, n) < 1e-6) return Color(0.0f, 0.0f, 0.0f);
  const float d = l.length();
  if (d < 1e-6f) return Color(0.0f, 0.0f, 0.0f);
  const Vector dir = l / d;
  Color visibility(1.0f, 1.0f, 1.0f);
  if (traced) {
    // The shadow rays of the pixel converge on the sampled point of the light.
    child.traceShadowRay(rc, shadowOrigin, dir, rayBiasOf(rc), double(end) * double(d), 2, end * d);
    visibility = visibilityOf(child);
  }
  const Color& c = color;
  const Color& s = shadowColor;
  Color lit = (c * visibility + s * oneMinusClamped(visibility)) * attenuation;
  Color unlit = c * attenuation;
  const int f = lightSampleFlags;
  // Without area speculars the BRDF sees the direction to the light's centre for each sample,
  // while the shadow ray still goes to the sampled point.
  const Vector brdfDir = light->areaSpeculars ? dir : centreDirection;
  if (!light->channelIds[CommonLight::channelsRaw].empty())
    rawAccumulator += lit * float(std::max(0.0, dot(rc.normal, brdfDir)));
  if (!light->separateContributions) return brdf->eval(rc, brdfDir, lit, unlit, 1e18f, f);
  Color result(0.0f, 0.0f, 0.0f);
  if (f & lightFlagDiffuse) {
    // Diffuse and specular are evaluated apart so that each gets its own scale. The colours are
    // fresh copies for each call because eval takes them by non-const reference and may change
    // them.
    Color a = lit * light->diffuseContribution, b = unlit * light->diffuseContribution;
    const Color diffuse = brdf->eval(rc, brdfDir, a, b, 1e18f, lightFlagDiffuse);
    if (!light->channelIds[CommonLight::channelsDiffuse].empty()) diffuseAccumulator += diffuse;
    result += diffuse;
  }
  if (f & lightFlagSpecular) {
    Color a = lit * light->specularContribution, b = unlit * light->specularContribution;
    const Color specular = brdf->eval(rc, brdfDir, a, b, 1e18f, lightFlagSpecular);
    if (!light->channelIds[CommonLight::channelsSpecular].empty()) specularAccumulator += specular;
    result += specular;
  }
  return result;
}

// The channel sums are scaled together with the BRDF's light, so they stay in proportion to the
// shaded result.
void SoftPointShadowSampler::multResult(float factor) {
  brdf->multiplyLight(factor);
  rawAccumulator *= factor;
  diffuseAccumulator *= factor;
  specularAccumulator *= factor;
}

Color PhotoPointLight::evalDirect(const NyraContext& rc, BRDFSampler& brdf, IrradSample* skip, const Vector* frame) {
  // The early exits come before the child is spawned, so none of them has anything to release.
  if (!enabled || skip) return Color(0.0f, 0.0f, 0.0f);
  Color att;
  getAttenuation(att, rc);
  const Color c = getColorAt(rc);
  if (belowCutoff(att, c)) return Color(0.0f, 0.0f, 0.0f);
  DMCSampler* dmc = rc.services ? rc.services->dmcSampler : nullptr;
  if (!dmc) return Color(0.0f, 0.0f, 0.0f);
  SoftPointShadowSampler sampler(rc, brdf, *this, att, frame, lightFlags);
  // The sampler reads the child through its ray, its sample sequence and its result alone, as the
  // light loop's samplers do: the rest of its set-up waits for a trace that shades something.
  rc.deferShadowSpawns(true);
  NyraContext* child = rc.newShadowSpawn(softShadows ? 2 : 1, c, rc.normal);
  // Switched off again at once, so that the deferral covers this spawn alone.
  rc.deferShadowSpawns(false);
  if (keepsSoftShadows(rc)) child->rayFlags |= kChildKeepsSoftShadows;
  Color result(0.0f, 0.0f, 0.0f);
  dmc->sample(result, &sampler, rc, *child, shadowRunAt(rc, softShadows != 0, shadowSubdivs), dmcSequenceId);
  child->releaseContext();
  storeLightChannels(rc, channelIds, result, sampler.rawAccumulator, sampler.diffuseAccumulator,
                     sampler.specularAccumulator);
  return result;
}

namespace {

void startPhoton(NyraContext& P, const TracePoint& origin, const Vector& dir, float t) {
  P.setRay(origin, dir, 0.0, 1e18);
  P.timeFraction = t;
  P.rayWeight = Color(1.0f, 1.0f, 1.0f);
}

// Writes the origin's density first and the direction's second. Without the store flag the
// photon's bounds and normal stay untouched.
void storePhotonBounds(NyraContext& P, float first, float second) {
  if (!(P.rayFlags & photonFlagStoreBounds)) return;
  P.photonBounds[0] = first;
  P.photonBounds[1] = second;
  P.normal = Vector(0.0f, 0.0f, 0.0f);
}

}  // namespace

void PhotoPointLight::emitSpherePhoton(NyraContext& P, float weight) {
  const float m = photonMult(P, weight);
  const float u1 = P.getDMCValue();
  const float u2 = P.getDMCValue();
  const float t = photonTime(P);
  // A height uniform in [-1, 1] spreads directions evenly over the sphere: u1 = 0.25 gives z = 0.5
  // and r = 0.866.
  const float z = 1.0f - 2.0f * u1;
  const float r = std::sqrt(std::max(0.0f, 1.0f - z * z));
  const float phi = 6.2831855f * u2;
  startPhoton(P, positionAt(t), Vector(r * std::cos(phi), r * std::sin(phi), z), t);
  // The power is scaled by the solid angle in hemispheres: a full sphere is 4 pi / 2 pi = 2.
  P.photonPower = getColorAt(P) * (m * 2.0f);
  storePhotonBounds(P, 1.0f, kSphereDirDensity);
}

void PhotoPointLight::emitConePhoton(NyraContext& P, float weight, float cosHalf) {
  const float m = photonMult(P, weight);
  const float u1 = P.getDMCValue();
  const float u2 = P.getDMCValue();
  const float t = photonTime(P);
  const TraceTransform tm = transformAt(t);
  // Runs evenly from 1 on the axis to cosHalf at the rim, which covers the cap uniformly: cosHalf
  // = 0.5 and u1 = 0.5 give z = 0.75.
  const float z = 1.0f - u1 + u1 * cosHalf;
  const float r = std::sqrt(std::max(0.0f, 1.0f - z * z));
  const float phi = 6.2831855f * u2;
  // The cone is built around +z and then negated, so photons leave around the transform's negative
  // z axis. Normalising removes any scale in the matrix.
  startPhoton(P, tm.offs, normalize0(-(tm.m * Vector(r * std::cos(phi), r * std::sin(phi), z))), t);
  P.photonPower = getColorAt(P) * ((1.0f - cosHalf) * m);
  storePhotonBounds(P, 1.0f, coneDirDensity(cosHalf));
}

void PhotoPointLight::emitDiscPhoton(NyraContext& P, float weight, float radius, const Vector& direction) {
  const float m = photonMult(P, weight);
  const float u1 = P.getDMCValue();
  const float u2 = P.getDMCValue();
  const float t = photonTime(P);
  // The square root keeps the density even over the disc's area: for radius 2, u1 = 0.25 gives r =
  // 1, the circle that holds a quarter of the area.
  const float r = std::sqrt(u1) * radius;
  const float phi = 6.2831855f * u2;
  const Vector x = transform.m.f[0], y = transform.m.f[1];
  const Vector origin = transform.offs.toVector() + x * (std::cos(phi) * r) + y * (std::sin(phi) * r);
  // The given direction points towards the light, so the photons travel along its opposite, all
  // parallel.
  startPhoton(P, TracePoint(origin), -direction, t);
  P.photonPower = color * (radius * radius * 0.5f * 1.4142135f * m);
  storePhotonBounds(P, discOriginDensity(radius), kDeltaDirDensity);
}

// The inverse of the cap's solid angle in hemispheres: cosHalf = 0.5 gives 2, and a half sphere
// gives 1. A cap too narrow to divide by gets the delta density.
float PhotoPointLight::coneDirDensity(float cosHalf) {
  const float cap = 1.0f - cosHalf;
  return cap > 1e-12f ? 1.0f / cap : kDeltaDirDensity;
}

// One over the area, so radius 1 gives about 0.318; a zero radius gets a huge finite value instead
// of a division by zero.
float PhotoPointLight::discOriginDensity(float radius) {
  const float area = radius * radius * 3.1415927f;
  return area > 0.0f ? 1.0f / area : 1e18f;
}

// The origin's density does not depend on the record. The direction's is nonzero only if the
// record's ray runs towards the light within about 0.001 of the given direction, and it is 0 for a
// null record.
void PhotoPointLight::discPhotonBounds(const void* record, float radius, const Vector& direction, float& first,
                                       float& second) {
  first = discOriginDensity(radius);
  second = 0.0f;
  if (!record) return;
  const Vector d = static_cast<const NyraContext*>(record)->dir;
  if ((d - direction).lengthSqr() < 1e-6f) second = kDeltaDirDensity;
}

}  // namespace NUtils
