/*
 * Shades subsurface scattering by splitting it into parts. During the prepass, irradiance is
 * sampled at front hits and, past them, at the far side; when the map is done, SSSParams turns it
 * into a tree. In the final pass init derives the coefficients of the hit, eval adds what each
 * light gives directly, and shade adds the tree look-up, single scattering and indirect light.
 * Single scattering is a formula in eval, a sampled ray inside the object, or a ray traced through
 * FastSSS2Volume. Shadow rays get their attenuation from getTransparency or from the volume.
 */
#include "plugins/materials/brdfsss2/sss_bsdf.h"

#include <algorithm>
#include <cmath>

#include "core/mapped_surface.h"
#include "core/shading/channels.h"
#include "sdk/records/render_blocks.h"

namespace NUtils {

namespace {

constexpr int kSingleScatterSequence = 16409922;
// A ray with any of these flags sets simple in init and so takes the plain diffuse path.
constexpr int kNoSimpleShading = 0x40030;

float maxOf(const Color& c) { return std::max(c.r, std::max(c.g, c.b)); }
float meanOf(const Color& c) { return (c.r + c.g + c.b) / 3.0f; }

// Without services or a light manager the result is black, so callers need no check of their own.
Color lightAt(const NyraContext& rc, BRDFSampler& brdf) {
  return rc.services && rc.services->lightManager ? rc.services->lightManager->eval(rc, brdf) : Color(0.0f, 0.0f, 0.0f);
}

int gatheringAt(const NyraContext& rc) {
  return rc.services && rc.services->lightManager ? rc.services->lightManager->isGatheringPoint(rc) : 0;
}

// value x k / (4c^2 + k) with k the light's probability squared, in double (a point light's 1e18).
float gatherWeighted(float value, float c, float probLight) {
  // With c = 1 and probLight = 2 the weight is 4 / (4 + 4) = 0.5; with a probability of 1e18 it is
  // practically 1, so such a light keeps its full value.
  const double k = double(probLight) * double(probLight);
  return float(double(value) * k / (4.0 * double(c) * double(c) + k));
}

// The single-scattering run: the subdivs' at the camera ray's hit, one sample past it and on a
// pass that suppresses sampling.
RunAsk singleScatterRun(const NyraContext& rc, int subdivs) {
  return RunAsk::subdivs(rc.rayLevel > 0 ? 1 : subdivs).orOne().onPrepass(RunAsk::Prepass::One);
}

}  // namespace

// ---- The map owner ---------------------------------------------------------------------------------

IrradianceMapSettings SSSParams::mapSettings() const {
  IrradianceMapSettings s;
  s.colorThreshold = 0.4f;
  s.normalThreshold = 100.0f;
  s.reserved2 = 0.0f;
  s.reserved3 = 0.8f;
  s.reserved4 = 0;
  s.interpSamples = 1;
  s.reserved6 = 15;
  s.reserved7 = 1;
  s.reserved8 = 0;
  s.reserved9 = mapWord;
  s.reserved10 = 0;
  s.reserved11 = 0;
  s.reserved12 = 1;
  // Equal minimum and maximum rates leave a single sampling density, the one that init also uses
  // for the blur.
  s.minRate = rate;
  s.maxRate = rate;
  return s;
}

IrradianceMap* SSSParams::newIrradianceMap() {
  IrradianceMap* map = newDefaultIrradianceMap();
  // The map may be null, and is then returned as it is.
  if (map) map->init(threads, mapSettings(), 1);
  return map;
}

void SSSParams::deleteIrradianceMap(IrradianceMap* map) { deleteDefaultIrradianceMap(map); }

// Builds the look-up tree from the finished map. A null map clears the tree, so that look-ups give
// black instead of the samples of an earlier frame.
void SSSParams::irradianceMapDone(IrradianceMap** map) {
  if (map && *map) {
    tree.build(*map, accuracy);
  } else {
    tree.clear();
  }
}

// ---- Diffuse -------------------------------------------------------------------------------------

void DiffuseBRDFRoughness::init(const NyraContext& rc, const Color& color, float r) {
  diffuse = color;
  roughness = r;
  // Asked once per hit and kept, so eval need not query the light manager for each light.
  gathering = gatheringAt(rc);
  answerBackSide = 1;
  normal = rc.normal;
}

Color DiffuseBRDFRoughness::getDiffuseColor(Color& lightMult) {
  const Color c = diffuse * lightMult;
  // The layer takes all the light it is offered, and the zero tells the caller that nothing is
  // left.
  lightMult.makeZero();
  return c;
}

Color DiffuseBRDFRoughness::getLightMult(Color& lightMult) { return getDiffuseColor(lightMult); }

Color DiffuseBRDFRoughness::eval(const NyraContext&, const Vector& L, Color& lightColor, Color& origLightColor,
                                 float probLight, int flags) {
  Color r(0.0f, 0.0f, 0.0f);
  if (flags & 1) {
    const float c = float(std::max(0.0, dot(L, normal)));
    // Roughness 0 gives the plain cosine c; roughness 1 gives c^0 x 1 x 0.5, a flat 0.5 at any
    // angle.
    float v = std::pow(c, 1.0f - roughness) * (2.0f - roughness) * 0.5f;
    if (gathering) v = gatherWeighted(v, c, probLight);
    r = lightColor * diffuse * v;
  }
  lightColor.makeZero();
  origLightColor.makeZero();
  return r;
}

// init sets answerBackSide, so by default both sides are answered; clearing it restricts the
// answer to the front.
BRDFSampler* DiffuseBRDFRoughness::getBRDF(BSDFSide side) {
  return (answerBackSide || side == bsdfSideFront) ? this : nullptr;
}

// ---- Prepass samples -------------------------------------------------------------------------------

Color SSSLightMapSampler::getIrradiance(NyraContext& rc, int, IrradianceSample* sample) {
  // Finds irradiance by lighting a white-independent diffuse surface: it shades with the
  // reflectance and then divides it out again. The caller's rc is altered on the way, so flags,
  // kind and level are put back before returning.
  if (flags == 0) return Color(0.0f, 0.0f, 0.0f);
  DiffuseBRDFRoughness brdf;
  brdf.init(rc, reflectance, 0.0f);
  // Has to follow init, which sets the shading normal.
  brdf.normal = brdf.getDiffuseNormal(rc);
  const int savedFlags = rc.rayFlags, savedKind = rc.hitKind;
  rc.rayFlags |= 0x900 | (scatterGI ? 0 : 0x200000);
  ++rc.rayLevel;
  rc.hitKind = (rc.hitKind & ~3) | 1;
  Color I = lightAt(rc, brdf);
  // Indirect light enters the samples only with scatterGI; shade leaves out its own indirect term
  // in that case.
  if (scatterGI) {
    rc.result.color = reflectance * rc.evalDiffuseFor(reflectance);
    rc.result.transparency = Color(0.0f, 0.0f, 0.0f);
    rc.result.alpha = Color(1.0f, 1.0f, 1.0f);
    I += rc.result.color;
  }
  // Reflected light 0.2 at reflectance 0.5 is irradiance 0.4. Channels at or below 1e-6 are left
  // undivided.
  for (int c = 0; c < 3; ++c)
    if (channel(reflectance, c) > 1e-6f) channel(I, c) /= channel(reflectance, c);
  if (sample) {
    writeIrradianceRecord(*sample, I);
    sample->point[0] = float(rc.point.x), sample->point[1] = float(rc.point.y), sample->point[2] = float(rc.point.z);
  }
  rc.rayFlags = savedFlags;
  rc.hitKind = savedKind;
  --rc.rayLevel;
  return I;
}

// ---- Single scattering -----------------------------------------------------------------------------

Color PhaseFunctionBRDF::getDiffuseColor(Color& lightMult) {
  const Color c = color * lightMult;
  lightMult.makeZero();
  return c;
}

Color PhaseFunctionBRDF::getLightMult(Color& lightMult) { return getDiffuseColor(lightMult); }

// The Henyey-Greenstein function without its 1 / 4 pi. For g = 0 it is 1 in all directions; for g
// = 0.5 it is 0.75 / 0.125 = 6 straight ahead and about 0.22 straight back. Only directions on the
// normal's side count, so the whole sphere takes two calls with the normal flipped between them.
Color PhaseFunctionBRDF::eval(const NyraContext& rc, const Vector& dir, Color& lightColor, Color& origLightColor,
                              float probLight, int flags) {
  Color r(0.0f, 0.0f, 0.0f);
  if (dot(rc.normal, dir) >= 0.0 && (flags & 1)) {
    const double cosine = dot(dir, rc.dir), gg = double(g) * g;
    double p = (1.0 - gg) / std::pow(1.0 + gg - 2.0 * double(g) * cosine, 1.5);
    if (gatheringAt(rc)) {
      const double s2 = double(probLight) * probLight;
      p = p * s2 / (0.25 + s2);
    }
    r = color * lightColor * float(p);
  }
  lightColor.makeZero();
  origLightColor.makeZero();
  return r;
}

void PhaseFunctionBRDF::traceForward(NyraContext& rc, int doDiffuse) {
  rc.result.color = doDiffuse ? rc.evalDiffuse() : Color(0.0f, 0.0f, 0.0f);
  rc.result.transparency = Color(0.0f, 0.0f, 0.0f);
  rc.result.alpha = Color(1.0f, 1.0f, 1.0f);
}

// Picks a scattering depth with density smin x exp(-smin t), using the least absorbed channel. For
// smin = 2 and u = 0.5, t is about 0.35 and the density 1. That channel's weight is then 1 / smin
// and no other exceeds it, so the weights stay bounded.
Color SSSSingleScatterSampler::getSample(const NyraContext&, NyraContext& child, float u, float*) {
  const float smin = std::min(sigmaT.r, std::min(sigmaT.g, sigmaT.b));
  // The negated tests also catch NaN; u = 0 would put the point at infinity.
  if (!(smin > 0.0f) || !(u > 0.0f)) return Color(0.0f, 0.0f, 0.0f);
  const float t = -std::log(u) / smin;
  // A depth past the exit lies outside the object and counts as a black sample.
  if (t > exitDistance) return Color(0.0f, 0.0f, 0.0f);
  const float pdf = smin * u;
  const Color w(std::exp(-sigmaT.r * t) / pdf, std::exp(-sigmaT.g * t) / pdf, std::exp(-sigmaT.b * t) / pdf);
  if (meanOf(w) < 0.001f) return Color(0.0f, 0.0f, 0.0f);
  child.hitDistance = t;
  child.point = TracePoint(child.origin.x + double(child.dir.x) * t, child.origin.y + double(child.dir.y) * t,
                           child.origin.z + double(child.dir.z) * t);
  child.refPoint = child.point;
  Color L = lightAt(child, phase);
  // phase sees only one side of the normal, so the lights are evaluated once per side. The second
  // flip restores the child.
  child.flipNormal();
  L += lightAt(child, phase);
  child.flipNormal();
  return L * w * 0.5f;
}

// ---- The volume ------------------------------------------------------------------------------------

DipoleCoefficients FastSSS2Volume::coefficientsAt(const NyraContext& rc) const {
  DipoleCoefficients k;
  // Without a source the default-constructed coefficients are returned.
  if (!source) return k;
  Color R, radius;
  source->volumeColors(rc, R, radius);
  k.compute(source->sssParams().tables, R, radius, 0.0f);
  return k;
}

// The transmittance over unit length of the channel that absorbs least: sigmaT of 1, 2 and 4 gives
// exp(-1), about 0.37.
float FastSSS2Volume::getMaxDensity(const NyraContext& rc) {
  const DipoleCoefficients k = coefficientsAt(rc);
  return std::exp(-std::min(k.sigmaT.r, std::min(k.sigmaT.g, k.sigmaT.b)));
}

void FastSSS2Volume::sampleVolume(NyraContext& rc) {
  if (!source) return;
  const SSSParams& sp = source->sssParams();
  const DipoleCoefficients k = coefficientsAt(rc);
  const double dx = rc.segmentEnd.x - rc.segmentStart.x, dy = rc.segmentEnd.y - rc.segmentStart.y,
               dz = rc.segmentEnd.z - rc.segmentStart.z;
  double d = std::sqrt(dx * dx + dy * dy + dz * dz);
  float scale = 1.0f;
  const bool shadow = (rc.rayFlags & rayFlagShadow) != 0;
  // A shadow ray runs straight, so its length is turned into that of a refracted path of the same
  // depth: d x c is the depth, and sqrt(q) is the cosine inside. With c = 0.6 and an ior of 1.5
  // the factor is about 0.71; at c = 1 it is 1.
  if (shadow) {
    const double c = std::fabs(dot(rc.dir, rc.normal));
    const double eta = sp.ior;
    const double q = 1.0 - (1.0 - c * c) / (eta * eta);
    scale = float(c);
    d = q > 0.0 ? d * c / std::sqrt(q) : d;
  }
  const Color Tr(std::exp(-k.sigmaT.r * float(d)), std::exp(-k.sigmaT.g * float(d)), std::exp(-k.sigmaT.b * float(d)));
  rc.result.color.makeZero();
  rc.result.transparency = Tr * scale;
  rc.result.alphaTransparency = rc.result.transparency;
  rc.result.alpha = Color(std::max(0.0f, 1.0f - Tr.r * scale), std::max(0.0f, 1.0f - Tr.g * scale),
                          std::max(0.0f, 1.0f - Tr.b * scale));
  // Shadow rays need only the transmittance set above. In-scattered light is added for other rays,
  // and only in mode 2.
  if (sp.mode != 2 || shadow || !rc.services || !rc.services->dmcSampler) return;
  NyraContext* child = rc.newSameContext(1);
  if (!child) return;
  child->rayFlags |= 0x1004;
  child->setRay(rc.segmentStart, rc.dir, 0.0, 1e18);
  child->origin = rc.segmentStart;
  // The normal opposes the ray, so that the sampler's two evaluations cover the backward and the
  // forward half of the sphere.
  child->normal = child->gnormal = -rc.dir;
  SSSSingleScatterSampler cb(k.sigmaT, PhaseFunctionBRDF(k.sigmaSHalf, sp.g), float(d));
  Color result(0.0f, 0.0f, 0.0f);
  rc.services->dmcSampler->sample(result, &cb, rc, *child, singleScatterRun(rc, sp.subdivs), kSingleScatterSequence);
  rc.result.color = result;
  child->releaseContext();
}

// ---- The subsurface BSDF ---------------------------------------------------------------------------

void FastSSS2BSDF::init(const NyraContext& rc, SSSParams* p, const Color& R, const Color& radius, float u, int rate,
                        NyraVolume* v) {
  volume = v;
  params = p;
  reflectance = R;
  Vector fx, fy;
  rc.hitDerivatives(fx, fy);
  // The hit's size on the surface, taken as the larger of its two derivatives.
  const float footprint = std::sqrt(std::max(float(dot(fx, fx)), float(dot(fy, fy))));
  // The blur follows the spacing of the prepass samples: at rate -1 the factor 2^1 doubles it, and
  // a blur setting of 1.2 gives 4.8 footprints.
  const float blur = 2.0f * (p ? p->blur : 1.2f) * std::ldexp(1.0f, -rate) * footprint;
  const float inv = u != 0.0f ? 1.0f / u : 0.0f;
  k.compute(p ? p->tables : SSSFrameTables(), R, radius * inv, blur);
  backSide = rc.backSide;
  accumulated.makeZero();
  total.makeZero();
  // The full model runs only for camera rays at level 0 without the excluded flags; other hits are
  // shaded as plain diffuse.
  simple = ((rc.rayFlags & kNoSimpleShading) || rc.rayLevel > 0 || !(rc.rayFlags & rayFlagCamera)) ? 1 : 0;
  const int mode = p ? p->mode : 0;
  Color d;
  if (simple || rc.passKind == 3) {
    d = R;
  } else {
    d = mode >= 1 ? k.alpha * (p ? p->tables.singleScatterWeight : 0.0f) : Color(0.0f, 0.0f, 0.0f);
    // Matches shade, which adds the indirect term with Rd only when scatterGI is off.
    if (!(p && p->scatterGI)) d += k.Rd;
  }
  DiffuseBRDFRoughness::init(rc, d, 0.0f);
}

Color FastSSS2BSDF::getDiffuseColor(Color& lightMult) { return DiffuseBRDFRoughness::getDiffuseColor(lightMult); }
Color FastSSS2BSDF::getLightMult(Color& lightMult) { return DiffuseBRDFRoughness::getDiffuseColor(lightMult); }

Color FastSSS2BSDF::eval(const NyraContext& rc, const Vector& L, Color& lightColor, Color& origLightColor,
                         float probLight, int flags) {
  if (simple) return DiffuseBRDFRoughness::eval(rc, L, lightColor, origLightColor, probLight, flags);
  const double c = dot(rc.normal, L);
  if (!(flags & 1) || c < 0.0 || !params) return Color(0.0f, 0.0f, 0.0f);
  Color value(0.0f, 0.0f, 0.0f);
  // Closed single scattering for mode 1: both directions are refracted and the phase function is
  // taken between them. Seen and lit head-on with an ior of 1.5 and g = 0, q and bb are 1.5 and f
  // = (1.5 / 4) / 3 = 0.125. Grazing directions return black first.
  if (params->mode == 1) {
    const double b = -dot(rc.normal, rc.dir);
    if (b < 1e-6 || c < 1e-6 || b + c < 1e-6) return Color(0.0f, 0.0f, 0.0f);
    const float eta = params->ior, g = params->g;
    const Vector Tv = sssRefract(rc.dir, rc.normal, eta), Tl = sssRefract(-L, rc.normal, eta);
    const double p = (1.0 - double(g) * g) / std::pow(1.0 + double(g) * g - 2.0 * g * dot(-Tl, Tv), 1.5);
    const double q = std::sqrt(std::max(0.0, double(eta) * eta - 1.0 + c * c));
    const double bb = std::sqrt(std::max(0.0, double(eta) * eta - 1.0 + b * b));
    const double f = c * (q / 4.0) / (bb + q) * p;
    value = k.alpha * lightColor * float(f);
  }
  // The share of Rd that the map does not cover is lit as plain diffuse. With a radiusFactor of
  // 0.75, a quarter is added here and shade takes three quarters from the tree.
  if (meanOf(k.radiusFactor) < 0.999999f) {
    const Color rest(1.0f - k.radiusFactor.r, 1.0f - k.radiusFactor.g, 1.0f - k.radiusFactor.b);
    value += k.Rd * lightColor * rest * float(c);
  }
  if (gathering) {
    const float w = gatherWeighted(1.0f, float(c), probLight);
    value *= w;
  }
  accumulated += value;
  lightColor.makeZero();
  origLightColor.makeZero();
  return value;
}

Color FastSSS2BSDF::prepassIrradiance(NyraContext& rc) {
  Color F(0.0f, 0.0f, 0.0f);
  // Needs a registered map and a front hit; otherwise the irradiance is black.
  if (!params || params->mapIndex < 0 || rc.backSide) return F;
  IrradianceMap* map = getIrradianceMap(rc, params->mapIndex);
  if (!map) return F;
  const int savedKind = rc.hitKind;
  rc.hitKind = (rc.hitKind & ~3) | 2;
  if (params->front) {
    SSSLightMapSampler sampler(1, reflectance, params->scatterGI);
    F = map->lookup(rc, &sampler, 0.0f, &reflectance, 0);
  }
  if (params->back) {
    if (NyraContext* copy = rc.newSameContext(0)) {
      // Starts just past the hit, so that the copy finds the next surface along the ray and not
      // the same one.
      copy->tmin = rc.hitDistance + (rc.services ? rc.services->rayBias : 1e-4);
      IntersectionData hit;
      if (copy->findIntersection(*copy, hit)) {
        copy->setRayResult(true, &hit, 2);
        // Only a surface met from inside is the far side of the object; a front hit belongs to
        // something else and adds nothing.
        if (copy->backSide) {
          SSSLightMapSampler sampler(1, reflectance, params->scatterGI);
          F += map->lookup(*copy, &sampler, 0.0f, &reflectance, 0);
        }
      }
      copy->releaseContext();
    }
  }
  // rc belongs to the caller, so the changed hit kind is undone.
  rc.hitKind = savedKind;
  return F;
}

// Returns the light scattered along the refracted ray and adds the indirect part to X separately,
// because shade keeps X out of the subsurface channel. Mode 1 gives only X here, its direct part
// being in eval.
Color FastSSS2BSDF::singleScatter(NyraContext& rc, int flags, Color& X) {
  const int mode = params ? params->mode : 0;
  if (mode == 0) return Color(0.0f, 0.0f, 0.0f);
  if (rc.passKind != 3 && flags) X += k.alpha * params->tables.singleScatterWeight * rc.evalDiffuse();
  if (mode != 2) return Color(0.0f, 0.0f, 0.0f);
  // Without a volume there is nothing to do in the prepass or at a back side; with one the ray
  // must still be carried on.
  if (!volume && (rc.passKind == 3 || backSide)) return Color(0.0f, 0.0f, 0.0f);
  float eta = params->ior;
  // The normals face the ray: a back-side hit leaves the object, unless they were turned back to
  // the geometry's side.
  const bool entering = ((dot(rc.dir, rc.gnormal) < 0.0) != (rc.backSide != 0)) != (rc.normalFlipped != 0);
  // The volume of this surface: the hit's binding, else the plug-in's own.
  const NyraVolume* own = rc.isData.volume ? rc.isData.volume : volume;
  if (NyraVolume* current = rc.currentVolume(nullptr)) {
    // Entering from a medium of 1.33 with an ior of 1.5 gives a ratio of about 1.13, not 1.5.
    // Media that report no positive index leave the plain ior.
    if (entering) {
      const float outside = current->getIOR(rc);
      if (outside > 0.0f) eta = params->ior / outside;
    } else if (current != own) {
      // Leaving while another volume is the current one: the ray goes on unbent.
      eta = 1.0f;
    } else if (NyraVolume* below = rc.currentVolume(current)) {
      const float other = below->getIOR(rc);
      if (other > 0.0f) eta = params->ior / other;
    }
  }
  Vector T = sssRefract(rc.dir, rc.normal, eta);
  // A vanishing vector is left alone, since normalising it would divide by zero.
  if (T.length() > 1e-12f) T = normalize(T);
  NyraContext* child = rc.newSpawnContext(1, Color(1.0f, 1.0f, 1.0f), 0x8004, T);
  if (!child) return Color(0.0f, 0.0f, 0.0f);
  // The refracted ray starts past the ray bias, so that it does not meet the surface it leaves.
  const double bias = rc.services ? rc.services->rayBias : 1e-4;
  Color out(0.0f, 0.0f, 0.0f);
  if (volume) {
    // The refracted ray travels in the plug-in's volume, or leaves it for the enclosing one.
    if (entering)
      child->volume = volume;
    else if (rc.currentVolume(nullptr) == volume)
      child->volume = rc.currentVolume(volume);
    // Bounds the recursion: from level 150 on the result is black. From refractionDepth on, the
    // ray goes straight through and is no longer bent.
    if (rc.rayLevel < 150) {
      if (rc.rayLevel >= params->refractionDepth) T = rc.dir;
      out = child->traceUnitDir(T, bias, 1e18);
    }
    // From the spawn on, each way out of this method has to release the child.
    child->releaseContext();
    return out;
  }
  if (!rc.services || !rc.services->dmcSampler) {
    child->releaseContext();
    return out;
  }
  child->setRay(rc.point, T, bias, 1e18);
  IntersectionData hit;
  // No far surface means no closed path through the object, and so no scattering.
  if (!child->findIntersection(*child, hit)) {
    child->releaseContext();
    return out;
  }
  child->setRayResult(true, &hit, 2);
  child->hitKind = (child->hitKind & ~3) | 2;
  child->normal = child->gnormal = rc.normal;
  if (child->backSide) child->flipNormal();
  // The distance to the far hit limits the sampled depth, so scattering points stay between the
  // two surfaces.
  SSSSingleScatterSampler cb(k.sigmaT, PhaseFunctionBRDF(k.sigmaSHalf, params->g), float(child->hitDistance));
  rc.services->dmcSampler->sample(out, &cb, rc, *child, singleScatterRun(rc, params->subdivs), kSingleScatterSequence);
  child->releaseContext();
  return out;
}

// Takes one of three ways: plain diffuse for simple hits, irradiance from the map for the prepass,
// and the full sum for the final image. With flags at 0 the indirect term of the first way is left
// out.
Color FastSSS2BSDF::shade(NyraContext& rc, int flags) {
  Color X(0.0f, 0.0f, 0.0f);
  if (simple) {
    Color colour = flags ? diffuse * rc.evalDiffuseFor(diffuse) : Color(0.0f, 0.0f, 0.0f);
    rc.result.color = colour;
    rc.result.transparency = Color(0.0f, 0.0f, 0.0f);
    rc.result.alpha = Color(1.0f, 1.0f, 1.0f);
    // Even a simple hit must continue the ray through the volume, or the object would look solid
    // to secondary rays.
    if (params && params->mode == 2 && volume) {
      colour += singleScatter(rc, flags, X);
      colour += X;
    }
    return colour;
  }
  if (rc.passKind == 3) {
    const Color F = prepassIrradiance(rc);
    const Color E = rc.evalDiffuse();
    // X stays black here, as singleScatter does not add to it in the prepass.
    return (F + E) * k.Rd + singleScatter(rc, flags, X);
  }
  const Color S = singleScatter(rc, flags, X);
  Color M(0.0f, 0.0f, 0.0f);
  // Skips the tree walk where its product would be negligible, on back sides, and when neither
  // scatter direction is on.
  if (params && maxOf(k.radiusFactor) > 1e-6f && maxOf(k.Rd) > 0.001f && !backSide && (params->front || params->back)) {
    // The hit point serves as the look-up position unless the shade instance supplies a base
    // point.
    Vector base(float(rc.point.x), float(rc.point.y), float(rc.point.z));
    PluginBase* instance = rc.isData.shadeInstance;
    if (auto* dsi = instance ? static_cast<DefaultNyraShadeInstance*>(instance->newInterface(EXT_DEFAULT_SHADE_INSTANCE))
                             : nullptr)
      dsi->getBasePoint(base, rc, 1);
    // The map's samples lie where the prepass hit the surfaces: in the frame's scene space.
    const float P[3] = {base.x, base.y, base.z};
    M = params->tree.lookup(P, k) * k.Rd * k.radiusFactor;
  }
  // With scatterGI the samples already hold the indirect light, so adding it here would count it
  // twice.
  if (!(params && params->scatterGI)) X += k.Rd * rc.evalDiffuse();
  const Color T = S + M;
  // Indirect light in X is kept out of this channel but is part of the returned colour.
  if (rc.channels) rc.channels->store(kChannelSSS, T);
  return T + X;
}

void FastSSS2BSDF::traceForward(NyraContext& rc, int doDiffuse) {
  rc.result.transparency = Color(0.0f, 0.0f, 0.0f);
  rc.result.alpha = Color(1.0f, 1.0f, 1.0f);
  rc.result.alphaTransparency = Color(0.0f, 0.0f, 0.0f);
  // Shadow rays and rays of negligible weight end here with an opaque black result, before any
  // costly shading.
  if (meanOf(rc.rayWeight) < 1e-6f || (rc.rayFlags & rayFlagShadow)) {
    rc.result.color.makeZero();
    return;
  }
  rc.result.color = shade(rc, doDiffuse);
  // Set again because shading can write to rc.result, as the simple path does.
  rc.result.transparency = Color(0.0f, 0.0f, 0.0f);
  rc.result.alpha = Color(1.0f, 1.0f, 1.0f);
  rc.result.alphaTransparency = Color(0.0f, 0.0f, 0.0f);
  if (rc.channels) rc.channels->store(kChannelSSS, total);
}

// Concerns shadow rays only. At the front the surface blocks, unless a volume in mode 2 is there
// to do the attenuation outside the prepass. At the back without a volume, the path from the ray's
// origin is attenuated here.
Color FastSSS2BSDF::getTransparency(const NyraContext& rc) {
  if (!(rc.rayFlags & rayFlagShadow)) return Color(0.0f, 0.0f, 0.0f);
  const int mode = params ? params->mode : 0;
  if (!backSide) return (mode == 2 && rc.passKind != 3 && volume) ? Color(1.0f, 1.0f, 1.0f) : Color(0.0f, 0.0f, 0.0f);
  if (volume) return Color(1.0f, 1.0f, 1.0f);
  const double dx = rc.point.x - rc.origin.x, dy = rc.point.y - rc.origin.y, dz = rc.point.z - rc.origin.z;
  const float d = float(std::sqrt(dx * dx + dy * dy + dz * dz));
  const float c = float(std::fabs(dot(rc.dir, rc.normal)));
  const float eta = params ? params->ior : 1.0f;
  const float q = 1.0f - (1.0f - c * c) / (eta * eta);
  // The same correction to the refracted path as in sampleVolume. With c = 0.6, eta = 1.5, d = 1
  // and sigmaT = 2, f is about 0.71 and the result about 0.6 x 0.24 = 0.15.
  const float f = q > 0.0f ? c / std::sqrt(q) : 0.0f;
  return Color(c * std::exp(-k.sigmaT.r * d * f), c * std::exp(-k.sigmaT.g * d * f), c * std::exp(-k.sigmaT.b * d * f));
}

// ---- The complex type's layers ---------------------------------------------------------------------

void FastSSS2ComplexBSDF::traceForward(NyraContext& rc, int doDiffuse) {
  LayeredBSDF::traceForward(rc, doDiffuse);
  if (rc.channels) rc.channels->store(kChannelLighting, -subsurfaceLayer.total);
}

// Unpolarised Fresnel reflectance, the mean of the two squared polarisation terms. Head-on with
// eta = 1.5 both terms are (0.5 / 2.5)^2 = 0.04.
float sssFresnelWeight(const Vector& d, const Vector& N, float eta) {
  bool mirrored = false;
  const Vector T = sssRefract(d, N, eta, &mirrored);
  if (mirrored) return 1.0f;  // total reflection
  if (std::fabs(eta - 1.0f) < 1e-6f) return 0.0f;
  const double ci = -dot(d, N), ct = -dot(T, N);
  // Rounding can push a cosine just above 1; the head-on formula is used then.
  if (ci > 1.0 || ct > 1.0) {
    const double r = (double(eta) - 1.0) / (double(eta) + 1.0);
    return float(r * r);
  }
  const double a = eta * ct / ci, b = eta * ci / ct;
  return float(((a - 1.0) / (a + 1.0)) * ((a - 1.0) / (a + 1.0)) / 2.0 + ((b - 1.0) / (b + 1.0)) * ((b - 1.0) / (b + 1.0)) / 2.0);
}

}  // namespace NUtils
