/*
 * Refracts rays through glass and writes the light, alpha and render channels they bring back.
 * After initGlass, getNewContext works out the index ratio and the refracted direction and spawns
 * a ray, setupContext aims that ray for a sample, and writeResult stores the outcome in rc.result.
 * The frosted glass builds on the same steps, scattering the direction around a lobe and, with
 * dispersion, drawing a wavelength per sample. The index ratio, the refracted direction and the
 * total reflection flag are kept in the object between these calls, so setupContext relies on
 * getNewContext having run for the same point.
 */
#include "plugins/materials/brdfbases/glass.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/shading/channels.h"
#include "core/shading/services.h"
#include "plugins/materials/brdfbases/dispersion.h"
#include "plugins/materials/brdfbases/interpolation_map.h"
#include "plugins/materials/brdfbases/shading_maths.h"

namespace NUtils {

namespace {

constexpr float kTwoPi = 6.2831855f;
// Rays past maxDepth may still go on, unbent; this second limit ends them.
constexpr int kMaxSpawnDepth = 150;
constexpr int kRayNoRefractionChannels = 0x4;
constexpr int kRayGlossyRefracted = 0x1000;
constexpr int kRayAlphaNotPassed = 0x40000;

double rayBias(const NyraContext& rc) { return rc.services ? rc.services->rayBias : 1e-4; }

// The global material switches (their defaults outside a render).
const ShadingServices::MaterialOptions& options(const NyraContext& rc) {
  static const ShadingServices::MaterialOptions defaults;
  return rc.services ? rc.services->mtl : defaults;
}

}  // namespace

RenderChannelsInfo* reflectChannels() {
  // Built on the first call and shared by all callers, so the returned pointer stays valid and
  // must not be freed.
  static RenderChannelsInfo info = [] {
    RenderChannelsInfo i;
    i.reflection[0] = channelReflection;
    i.reflection[1] = channelReflectionFilter;
    i.reflection[2] = channelRawReflection;
    return i;
  }();
  return &info;
}

RenderChannelsInfo* refractChannels() {
  static RenderChannelsInfo info = [] {
    RenderChannelsInfo i;
    i.refraction[0] = channelRefraction;
    i.refraction[1] = channelRefractionFilter;
    i.refraction[2] = channelRawRefraction;
    return i;
  }();
  return &info;
}

// Returns true for total internal reflection, with the mirrored ray in out. eta is the index
// inside over the index outside, whichever way the ray goes; d and n0 are expected to be unit
// vectors.
bool refractWithDerivatives(const Vector& d, const Vector& n0, float eta, const Vector& dDx, const Vector& dDy,
                            Vector& out, Vector& outDx, Vector& outDy) {
  Vector n = n0;
  // A ray against the normal is entering and needs the inverse ratio. Otherwise the normal is
  // flipped, so that cosI is not negative in either case.
  if (dot(n, d) < 0.0) {
    eta = 1.0f / eta;
  } else {
    n = -n;
  }
  const float cosI = float(-dot(d, n));
  // The squared cosine of the refracted angle. Leaving with eta 1.5, cosI 0.8 gives 1 - 0.36 *
  // 2.25 = 0.19 and refracts; cosI 0.6 gives -0.44 and reflects.
  const float k = 1.0f - (1.0f - cosI * cosI) * eta * eta;
  // The margin above 0 also keeps the division by sk in the derivatives bounded.
  if (k > 1e-6f) {
    const float sk = std::sqrt(k);
    out = d * eta + n * (eta * cosI - sk);
    // d(cosI) = -dD.n and d(sqrt k) = eta^2 cosI d(cosI) / sqrt k.
    const auto derive = [&](const Vector& dd) {
      const float dc = float(-dot(dd, n));
      return dd * eta + n * (eta * dc - eta * eta * cosI * dc / sk);
    };
    outDx = derive(dDx);
    outDy = derive(dDy);
    return false;
  }
  // The normal appears twice in each product, so its flip above makes no difference here.
  out = d - n * float(2.0 * dot(d, n));
  outDx = dDx - n * float(2.0 * dot(dDx, n));
  outDy = dDy - n * float(2.0 * dot(dDy, n));
  return true;
}

// Refracts about a sampled normal m, without derivatives. Returns false, leaving out unset, when a
// leaving ray is totally reflected.
bool refractThroughNormal(const Vector& d, const Vector& m, float eta, Vector& out) {
  const Vector c = crossProduct(m, d);
  // The sine is almost 0: the ray runs along m and goes straight on, and normalising the cross
  // product below would be unstable.
  if (c.lengthSqr() < 1e-6f) {
    out = d;
    return true;
  }
  const float s = c.length();
  const double cosI = dot(d, m);
  const bool entering = cosI < 0.0;
  // The part of d that is perpendicular to m, as a unit vector; the result is built from it and m.
  const Vector t = normalize(crossProduct(c, m));
  // For s = 0.6 and eta = 1.5, entering gives 0.4 and leaving gives 0.9.
  float sinT = entering ? s / eta : s * eta;
  float cosT;
  if (sinT > 1.0f) {
    if (!entering) return false;
    // An entering ray overshoots only when eta is below 1. It is not dropped but held at a grazing
    // angle: the cosine is -sqrt(1 - 0.95^2).
    sinT = 0.95f;
    cosT = -0.31224993f;
  } else {
    cosT = std::sqrt(1.0f - sinT * sinT);
    if (entering) cosT = -cosT;
  }
  out = normalize(m * cosT + t * sinT);
  return true;
}

Vector lobeDirection(const Matrix& frame, float uc, float u, float exponent) {
  const float phi = kTwoPi * u;
  // A higher exponent pulls the direction towards the frame's third axis: with uc = 0.5, an
  // exponent of 0 gives a cosine of 0.5, while 278.5 gives about 0.9975, some 4 degrees off. An
  // exponent of -1 would divide by 0, so sharp glass must not come here with it.
  const float cosT = std::pow(uc, 1.0f / (exponent + 1.0f));
  const float sinT = std::sqrt(std::max(0.0f, 1.0f - cosT * cosT));
  return frame * Vector(std::cos(phi) * sinT, std::sin(phi) * sinT, cosT);
}

// Maps glossiness to a lobe exponent: 0 gives 0, a uniform hemisphere, and 0.8 gives about 278.5.
// The value -1 marks sharp glass, and callers test for it as exponent < 0.
float glossyExponent(float g) {
  if (g > 0.9999f) return -1.0f;
  return 1.0f / std::pow(1.0f - g, 3.5f) - 1.0f;
}

void checkGlassIndex(PluginNumbers& numbers, float ior, float abbe) {
  // Written as a negation so that NaN returns here too; initGlass replaces such an index by 1.
  if (!(ior > 0.0f)) return;
  const std::string source = PluginNumbers::named("ior", ior);
  numbers.checkMade("ior squared", ior * ior, source).checkMade("inverse ior squared", 1.0f / (ior * ior), source);
  if (!(abbe > 0.0f)) return;
  const std::string dispersive = source + " and " + PluginNumbers::named("dispersion", abbe);
  // The index moves in one direction with wavelength, so the two ends of the range bound all the
  // values between.
  for (float wavelength : {kDispersionFirstWavelength, kDispersionFirstWavelength + kDispersionWavelengthRange}) {
    const float eta = cauchyIOR(wavelength, ior, abbe);
    numbers.checkMade("dispersive ior squared", eta * eta, dispersive);
  }
}

// The glass base.

void GlassBRDFBase::initGlass(const NyraContext& rc, const Color& color, const Color& transparency,
                              const GlassSettings& s) {
  const ShadingServices::MaterialOptions& mtl = options(rc);
  transparencyColor = clamp01(transparency);
  // Refraction gets only what the straight-through transparency leaves: a colour of 0.8 with a
  // transparency of 0.25 gives 0.6.
  refractionColor = clamp01(color * oneMinusClamped(transparencyColor));
  if (rc.rayFlags & rayFlagCaustics) refractionColor *= getCausticsMultiplier(rc);
  // An index of 0 or below (or NaN) has no meaning: the glass does not bend.
  relativeIor = s.ior > 0.0f ? s.ior : 1.0f;
  cutoff = s.cutoff;
  // Set for shadow rays only. It makes getLightMult and alphaFor use the refraction colour, so
  // light passes the glass as a tinted, unbent shadow.
  shadowTransparency = (s.affectShadows && (rc.rayFlags & rayFlagShadow)) ? 1 : 0;
  spawnDistance = s.affectShadows ? rc.rayProb : 1e18f;
  affectAlpha = s.affectAlpha;
  traceRefractions = s.traceRefractions;
  exitColorOn = s.exitColorOn;
  glassVolume = s.volume;
  // A depth of -1 means the global one; limitDepth imposes the global one even on a material with
  // its own.
  maxDepth = (s.traceDepth == -1 || mtl.limitDepth) ? mtl.maxDepth : s.traceDepth;
  writeChannels = (rc.rayFlags & kRayNoRefractionChannels) ? 0 : 1;
  reflectExitColor = s.reflectExitColor;
  refractExitColor = s.refractExitColor;
  totalInternalReflection = false;
}

// Glass adds no diffuse light of its own; it only dims what lies behind by the transparency.
Color GlassBRDFBase::getDiffuseColor(Color& lightMult) {
  lightMult *= transparencyColor;
  return Color(0.0f, 0.0f, 0.0f);
}

Color GlassBRDFBase::getLightMult(Color& lightMult) {
  lightMult *= shadowTransparency ? refractionColor : transparencyColor;
  return Color(0.0f, 0.0f, 0.0f);
}

Color GlassBRDFBase::eval(const NyraContext&, const Vector&, Color& lightColor, Color& origLightColor, float, int) {
  lightColor *= transparencyColor;
  origLightColor *= transparencyColor;
  return Color(0.0f, 0.0f, 0.0f);
}

// Tells whether the alpha found behind the glass replaces the glass's own. This takes a ray at
// secondDepth 0 with none of the listed flags, and it excludes shadow rays handled by
// shadowTransparency.
bool GlassBRDFBase::alphaPasses(const NyraContext& rc) const {
  return !shadowTransparency && affectAlpha != 0 && rc.secondDepth == 0 &&
         !(rc.rayFlags & (rayFlagGI | rayFlagCaustics | kRayGlossyRefracted | kRayAlphaNotPassed));
}

// Picks the alpha to store: for tinted shadows the complement of the refraction colour (0.6 gives
// 0.4), then the alpha seen behind where it passes, else the complement of the transparency.
Color GlassBRDFBase::alphaFor(const NyraContext& rc, const Color& incoming) const {
  if (shadowTransparency) return oneMinusClamped(refractionColor);
  return alphaPasses(rc) ? incoming : oneMinusClamped(transparencyColor);
}

void GlassBRDFBase::passAlpha(NyraContext& rc, const Color& seen) {
  const Color t = getTransparency(rc);
  // Only the share not already transparent takes the alpha behind: t = 0.25 with seen = 1 gives
  // 0.75, and seen = 0 gives 0. This overwrites what writeResult stored, so it has to come after
  // it.
  rc.result.alpha = oneMinusClamped(t) * seen;
  rc.result.alphaTransparency = t;
  rc.shadingFlags |= shadingFlagOwnAlpha;
}

Color GlassBRDFBase::getAlpha(const NyraContext& rc, int) { return alphaFor(rc, oneMinusClamped(getTransparency(rc))); }

// Replaces the material's own index by the ratio of the two volumes at the surface. The ratio is
// inside over outside in both directions, since the refraction functions invert it for entering
// rays. Without a volume, the index set by initGlass stays.
void GlassBRDFBase::updateRelativeIor(const NyraContext& rc) {
  if (!glassVolume) return;
  const bool entering = (dot(rc.viewDir, rc.gnormal) < 0.0) != backHit(rc);
  NyraVolume* outer;
  if (entering) {
    outer = rc.currentVolume(nullptr);
  } else {
    // The ray leaves a glass it is not currently travelling in, as can happen where volumes
    // overlap, so the surface must not bend it.
    if (rc.currentVolume(nullptr) != glassVolume) {
      relativeIor = 1.0f;
      return;
    }
    outer = rc.currentVolume(glassVolume);
  }
  const float inside = glassVolume->getIOR(rc);
  const float outside = outer ? outer->getIOR(rc) : 1.0f;
  // Glass of 1.5 inside a medium of 1.33 gives about 1.128; an index that is not positive on
  // either side gives no bend.
  relativeIor = (inside > 0.0f && outside > 0.0f) ? inside / outside : 1.0f;
}

void GlassBRDFBase::refractRay(const NyraContext& rc) {
  totalInternalReflection = false;
  // From maxDepth on the ray goes straight through with its parent's derivatives, and is not
  // reported as totally reflected.
  if (rc.rayLevel < maxDepth) {
    totalInternalReflection = refractWithDerivatives(rc.viewDir, outwardNormal(rc), relativeIor, rc.dDdx, rc.dDdy,
                                                     refractedDir, refractedDirDx, refractedDirDy);
  } else {
    refractedDir = rc.viewDir;
    refractedDirDx = rc.dDdx;
    refractedDirDy = rc.dDdy;
  }
}

NyraContext* GlassBRDFBase::getNewContext(const NyraContext& rc, int&, int) {
  if (!traceRefractions) return nullptr;
  const ShadingServices::MaterialOptions& mtl = options(rc);
  if (rc.rayLevel >= kMaxSpawnDepth) return nullptr;
  // The comparison includes equality, so a ray with no weight left is stopped even at a cutoff of
  // 0.
  if (cutoff >= (refractionColor * rc.rayWeight).intensity()) return nullptr;
  if ((rc.rayFlags & rayFlagGI) && !mtl.refractCaustics) return nullptr;
  if (!mtl.reflectionRefraction) return nullptr;
  // Must precede refractRay, which bends by the ratio found here.
  updateRelativeIor(rc);
  refractRay(rc);
  // A totally reflected ray is one level deeper whatever the glass's kind: the core keeps kind 0
  // at the parent's depth, and light trapped by reflection inside the glass would recurse
  // without end.
  const int kind = totalInternalReflection ? std::max(1, getSpawnRayKind(rc)) : getSpawnRayKind(rc);
  NyraContext* nrc =
      rc.newSpawnContext(kind, refractionColor, totalInternalReflection ? 0x8002 : 0x8004, refractedDir);
  if (!nrc) return nullptr;
  nrc->rayProb = spawnDistance;
  // Every channel passes through: the refracted ray's reach the pixel where this ray's do.
  if (affectAlpha == 2) nrc->channelFlags |= rc.channelFlags & 1;
  // A ray through the surface travels in the glass's volume, or leaves it for the enclosing one.
  if (glassVolume && !totalInternalReflection) {
    // The same test as in updateRelativeIor; the two must agree, or the ray would bend for one
    // side and carry the volume of the other.
    const bool entering = (dot(rc.viewDir, rc.gnormal) < 0.0) != backHit(rc);
    if (entering)
      nrc->volume = glassVolume;
    else if (rc.currentVolume(nullptr) == glassVolume)
      nrc->volume = rc.currentVolume(glassVolume);
  }
  return nrc;
}

// Clear glass has a single direction, so the sample number is ignored and the weight is 1.
float GlassBRDFBase::setupContext(const NyraContext& rc, NyraContext& nrc, float, int) {
  nrc.dDdx = refractedDirDx;
  nrc.dDdy = refractedDirDy;
  // The bias starts the ray a little way off, so that it does not hit the surface it leaves.
  nrc.setRay(rc.point, refractedDir, rayBias(rc), 1e18);
  return 1.0f;
}

// raw is the light before the glass's colour, which is multiplied in here; callers must not apply
// it beforehand.
void GlassBRDFBase::writeResult(NyraContext& rc, const Color& raw, const Color& alpha) {
  const Color t = getTransparency(rc);
  rc.result.transparency = t;
  rc.result.color = raw * refractionColor;
  rc.result.alpha = alpha;
  rc.result.alphaTransparency = t;
  if (RenderChannelsInfo* ch = getRenderChannels()) writeRenderChannels(rc, ch->refraction, rc.result.color, refractionColor, raw);
}

// Ends the path at maxDepth with a fixed colour instead of a traced ray. Returns true when it has
// written the result, and the caller must then stop.
bool GlassBRDFBase::exitColorStep(NyraContext& rc) {
  if (rc.rayLevel < maxDepth) return false;
  if (!exitColorOn && reflectExitColor.isBlack()) return false;
  updateRelativeIor(rc);
  // Refracts directly, because refractRay goes straight at this depth and could not tell total
  // reflection from transmission.
  totalInternalReflection = refractWithDerivatives(rc.viewDir, outwardNormal(rc), relativeIor, rc.dDdx, rc.dDdy,
                                                   refractedDir, refractedDirDx, refractedDirDy);
  Color e(0.0f, 0.0f, 0.0f);
  if (totalInternalReflection)
    e = reflectExitColor;
  else if (traceRefractions && exitColorOn)
    e = refractExitColor;
  writeResult(rc, e, alphaFor(rc, oneMinusClamped(getTransparency(rc))));
  return true;
}

void GlassBRDFBase::traceRefraction(NyraContext& rc, int doDiffuse) {
  if (!alphaPasses(rc)) {
    BRDFSampler::traceForward(rc, doDiffuse);
    return;
  }
  // Without a refracted ray nothing is seen through the glass: its share stays opaque.
  Color seen(1.0f, 1.0f, 1.0f);
  traceSamples(rc, doDiffuse, &seen);
  passAlpha(rc, seen);
}

// The exit colour comes first, since it replaces tracing altogether.
void GlassBRDFBase::traceForward(NyraContext& rc, int doDiffuse) {
  if (exitColorStep(rc)) return;
  traceRefraction(rc, doDiffuse);
}

// Frosted glass.

void GlossyGlassBRDF::initGlossy(float glossiness, int subdivs, float abbeNumber) {
  this->subdivs = subdivs;
  exponent = glossyExponent(glossiness);
  abbe = abbeNumber;
  // Clears the map, so one that is to be used has to be set after this call.
  interpolationMap = nullptr;
  // An Abbe number of 0 has no dispersion (the index would be infinite).
  dispersionOn = abbe > 0.0f ? 1 : 0;
}

int GlossyGlassBRDF::samplesAt(const NyraContext& rc) const { return SampleRuns::of(rc).subdivsSamples(subdivs); }

int GlossyGlassBRDF::getNumSamples(const NyraContext& rc, int) {
  // A totally reflected ray has one direction and no lobe to sample. The flag comes from
  // getNewContext, so a count asked for earlier may differ.
  if (totalInternalReflection) return 0;
  // Tested before sharpness, because even sharp glass needs several samples to cover the
  // wavelengths.
  if (dispersionOn) return samplesAt(rc);
  if ((rc.rayFlags & rayFlagCaustics) || exponent < 0.0f || (rc.passKind == 3 && !interpolationMap)) return 0;
  return samplesAt(rc);
}

NyraContext* GlossyGlassBRDF::getNewContext(const NyraContext& rc, int& samplerID, int doDiffuse) {
  NyraContext* nrc = GlassBRDFBase::getNewContext(rc, samplerID, doDiffuse);
  // Sharp glass without dispersion refracts along refractedDir and reads no lobe frame.
  if (nrc && !(exponent < 0.0f && !dispersionOn)) {
    // Built once per point and reused by the samples that setupContext aims.
    normalFrame = makeNormalMatrix(outwardNormal(rc));
    viewFrame = makeNormalMatrix(rc.viewDir);
  }
  // A sharp refraction is the clear glass's ray one level deeper: where the alpha passes this
  // surface it passes the surfaces the ray meets next (the far side of a ball) as well.
  if (nrc && exponent < 0.0f && !dispersionOn && !totalInternalReflection && alphaPasses(rc))
    nrc->secondDepth = rc.secondDepth;
  return nrc;
}

// Aims one sample and returns its weight: 1 to trace it, 0 to drop it because no valid refraction
// exists.
float GlossyGlassBRDF::setupContext(const NyraContext& rc, NyraContext& nrc, float uc, int) {
  Vector dir;
  const Vector d = rc.viewDir;
  if ((exponent < 0.0f && !dispersionOn) || totalInternalReflection) {
    dir = refractedDir;
    nrc.dDdx = refractedDirDx;
    nrc.dDdy = refractedDirDy;
  } else if (!dispersionOn) {
    // At a ratio of 1 a tilted normal bends nothing and frosted glass would look clear, so the
    // other branch scatters the view direction itself.
    if (std::fabs(relativeIor - 1.0f) > 0.001f) {
      const Vector m = lobeDirection(normalFrame, uc, getDMCParam(nrc, 1), exponent);
      if (rc.rayLevel >= maxDepth) {
        dir = d;
      } else if (!refractThroughNormal(d, m, relativeIor, dir)) {
        return 0.0f;
      }
      nrc.dDdx = refractedDirDx;
      nrc.dDdy = refractedDirDy;
    } else {
      dir = lobeDirection(viewFrame, uc, getDMCParam(nrc, 1), exponent);
      nrc.dDdx = rc.dDdx;
      nrc.dDdy = rc.dDdy;
    }
    nrc.rayFlags |= kRayGlossyRefracted;
  } else {
    // The marker -1 cannot shape a lobe, so sharp glass uses the exponent of the highest
    // glossiness that is not sharp, about 1e14, which practically returns the normal.
    const float e = exponent < 0.0f ? glossyExponent(0.9999f) : exponent;
    const Vector m = lobeDirection(normalFrame, uc, getDMCParam(nrc, 1), e);
    // A wavelength of 0 means none has been drawn yet. Once drawn, it stays with the ray through
    // later dispersive surfaces.
    const bool chosen = rc.wavelength == 0.0f;
    // A sample of 0.5 gives 0.385 + 0.325 * 0.5 = 0.5475 micrometres. The lobe uses parameter 1
    // and the wavelength parameter 2, so the two do not share a number.
    const float lambda = chosen ? kDispersionFirstWavelength + kDispersionWavelengthRange * getDMCParam(nrc, 2)
                                : rc.wavelength;
    const float eta = cauchyIOR(lambda, relativeIor, abbe);
    if (!refractThroughNormal(d, m, eta, dir)) return 0.0f;
    const Vector g = backHit(rc) ? -rc.gnormal : rc.gnormal;
    const double s = dot(dir, g);
    // A tilted normal can send the ray to the wrong side of the real surface; such a sample is
    // dropped.
    if (!rc.backSide ? s > 0.0 : s < 0.0) return 0.0f;
    // The spectral weights are applied only where the wavelength is drawn; doing it again at the
    // next surface would tint the ray twice. The ray weight follows the filter.
    if (chosen) {
      nrc.wavelength = lambda;
      nrc.filter = refractionColor * spectralWeights(lambda);
      nrc.rayWeight = rc.rayWeight * nrc.filter;
    }
    nrc.dDdx = refractedDirDx;
    nrc.dDdy = refractedDirDy;
  }
  nrc.setRay(rc.point, dir, rayBias(rc), 1e18);
  return 1.0f;
}

namespace {

// Averages the dispersive samples: the light without the glass's colour, and the alpha behind.
// With `channels`, each sample's ray also gathers its render channels, which are summed there
// weighted by the sample's colour multiplier.
class DispersionIntegrator : public AdaptiveColorSampler {
 public:
  DispersionIntegrator(GlossyGlassBRDF& s, int doDiffuse, RenderChannelFragment* channels)
      : sampler(s), doDiffuse(doDiffuse), channels(channels) {
    if (channels) {
      // The copy takes over the set of channels, and clear then removes the light already in it.
      sampleChannels = *channels;
      sampleChannels.clear();
    }
  }
  Color getSample(const NyraContext& rc, NyraContext& nrc, float uc, float* weight) override {
    const float w = sampler.setupContext(rc, nrc, uc, doDiffuse);
    *weight = w;
    if (w == 0.0f) return Color(0.0f, 0.0f, 0.0f);
    if (channels) {
      // Cleared before each traced sample, as the previous sample's light has already been merged
      // and would be counted again.
      sampleChannels.clear();
      nrc.channels = &sampleChannels;
    }
    const Color c = nrc.traceCurrentRay() * nrc.filter;
    if (channels) {
      nrc.channels = nullptr;
      channels->merge(sampleChannels, nrc.filter, 0);
    }
    const Color& f = sampler.refractionColor;
    // The glass's colour is divided out because writeResult multiplies it back: 0.3 through a red
    // of 0.6 is kept as 0.5. A channel with almost no colour stays 0, which avoids a division by
    // 0.
    if (f.r > 1e-6f) lightSum.r += c.r / f.r;
    if (f.g > 1e-6f) lightSum.g += c.g / f.g;
    if (f.b > 1e-6f) lightSum.b += c.b / f.b;
    alphaSum += nrc.result.alpha;
    return c;
  }
  // These sums are kept beside the sampler's own, so they need the same scaling, and the gathered
  // channels with them.
  void multResult(float x) override {
    if (x == 1.0f) return;
    lightSum *= x;
    alphaSum *= x;
    if (channels) channels->scale(Color(x, x, x), 0);
  }
  GlossyGlassBRDF& sampler;
  int doDiffuse;
  // Where the samples' channels go (a cleared store of the point's channels), null for nowhere.
  RenderChannelFragment* channels;
  RenderChannelFragment sampleChannels;
  Color lightSum{0.0f, 0.0f, 0.0f};
  Color alphaSum{0.0f, 0.0f, 0.0f};
};

}  // namespace

// Tries the cases in order: exit colour, interpolation map, plain refraction, and last the
// dispersive sampling done here with its own integrator.
void GlossyGlassBRDF::traceForward(NyraContext& rc, int doDiffuse) {
  if (exitColorStep(rc)) return;
  if (interpolationMap) {
    GlossyIrrIntegrator<GlossyGlassBRDF> integrator(this, doDiffuse, refractionColor, getNumSamples(rc, doDiffuse));
    const Color r = interpolationMap->lookup(rc, &integrator, exponent, &refractionColor, 0);
    writeResult(rc, r, alphaFor(rc, oneMinusClamped(getTransparency(rc))));
    return;
  }
  if (!dispersionOn) {
    traceRefraction(rc, doDiffuse);
    return;
  }
  int id = 0;
  // Has to run before getNumSamples below, which reads the total reflection flag it sets.
  NyraContext* nrc = getNewContext(rc, id, doDiffuse);
  if (!nrc) {
    writeResult(rc, Color(0.0f, 0.0f, 0.0f), alphaFor(rc, oneMinusClamped(getTransparency(rc))));
    return;
  }
  // A ray whose channels reach the pixel carries those its samples gather.
  RenderChannelFragment gathered;
  const bool accumulate = (nrc->channelFlags & 1) && rc.channels;
  if (accumulate) {
    // Gathered apart from rc.channels, so that scaling the samples does not scale light already
    // stored there.
    gathered = *rc.channels;
    gathered.clear();
  }
  DispersionIntegrator integrator(*this, doDiffuse, accumulate ? &gathered : nullptr);
  const int n = getNumSamples(rc, doDiffuse);
  if (rc.services && rc.services->dmcSampler) {
    // The sampler's mean is not used: it includes the glass's colour, while writeResult needs the
    // light without it, from the integrator.
    Color mean;
    rc.services->dmcSampler->sample(mean, &integrator, rc, *nrc, RunAsk::samples(n), id);
  }
  if (accumulate) rc.channels->merge(gathered, Color(1.0f, 1.0f, 1.0f), 0);
  writeResult(rc, adjustLightColor(rc, integrator.lightSum), alphaFor(rc, integrator.alphaSum));
  // Comes after writeResult, whose plain alpha it replaces with the share scaled by the
  // transparency.
  if (alphaPasses(rc)) passAlpha(rc, integrator.alphaSum);
  // The earlier returns hold no context, so this is the one place that has to release it.
  nrc->releaseContext();
}

}  // namespace NUtils
