/*
 * Shades a surface that lets light through, by direct light and by traced rays. SSSBRDF::init must
 * run first at a shading point, because it fixes the lobe, the volume and the colours that the
 * other methods read. Direct light goes through eval, which lights only the back side, while
 * traceForward hands a TranslucentSampler to the DMC sampler. Each getSample call picks an entry
 * direction, traces it, may scatter once inside the volume, and adds what it finds to the
 * sampler's sum. That sum stays free of the surface colour, which traceForward applies once at the
 * end.
 */
#include "plugins/materials/brdfbases/translucent.h"

#include <algorithm>
#include <cmath>

#include "core/shading/channels.h"
#include "plugins/materials/brdfbases/glass.h"
#include "plugins/materials/brdfbases/shading_maths.h"

namespace NUtils {

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr int kTranslucentSamplerID = 13075266;
constexpr int kRayEnvironmentWhenSkipped = 0x8000;

// The value of the context's current sample in a dimension.
float sampleValue(const NyraContext& rc, int dimension) {
  return DMCSampler::value(rc.dmcSeed, uint32_t(rc.dmcSequence), uint32_t(rc.dmcSample), uint32_t(dimension));
}

}  // namespace

// The side matters here: on the front the translucency colour is set to black, which silences
// getDiffuseColor, so init has to see the final rc.backSide. The surface colour is clamped to [0,
// 1], while the translucency colour is taken as given.
void SSSBRDF::init(const NyraContext& rc, const Color& color, float glossiness, float thick, float coeff,
                   float direction, int subdivs, const Color& translucency) {
  exponent = glossyExponent(glossiness);
  lobeThreshold = exponent;
  // An exponent of -1 stands for no lobe, and getSample then goes straight in along the inward
  // normal.
  glossy = exponent != -1.0f ? 1 : 0;
  thickness = thick;
  insideVolume = rc.currentVolume(nullptr);
  volumeScale = 1.0f;
  scatterCoeff = coeff;
  scatterDirection = direction;
  surfaceColor = Color(clamp01(color.r), clamp01(color.g), clamp01(color.b));
  numSubdivs = subdivs;
  translucencyColor = rc.backSide ? translucency : Color(0.0f, 0.0f, 0.0f);
}

// The light is multiplied in before it is zeroed, so the order counts. Zeroing leaves nothing for
// whatever uses lightMult next.
Color SSSBRDF::getDiffuseColor(Color& lightMult) {
  const Color r = lightMult * translucencyColor;
  lightMult.makeZero();
  return r;
}

Color SSSBRDF::getLightMult(Color& lightMult) { return getDiffuseColor(lightMult); }

Color SSSBRDF::eval(const NyraContext& rc, const Vector& dir, Color& lightColor, Color& origLightColor,
                    float probLight, int flags) {
  Color r(0.0f, 0.0f, 0.0f);
  if (rc.backSide && (flags & 1)) {
    // Twice the cosine, halved again below: at 60 degrees c is 1, so a light of 2 and a
    // translucency of 0.5 give 2 x 0.5 x 0.5 = 0.5. A light on the other side of the normal is cut
    // to 0.
    float c = float(2.0 * std::max(0.0, dot(dir, rc.normal)));
    if (rc.services && rc.services->lightManager && rc.services->lightManager->isGatheringPoint(rc)) {
      c = misWeighted(c, probLight);
    }
    r = lightColor * translucencyColor * (0.5f * c);
  }
  // Both lights are taken even when the result is black, on the front side or without the diffuse
  // bit.
  lightColor.makeZero();
  origLightColor.makeZero();
  return r;
}

void SSSBRDF::traceForward(NyraContext& rc, int) {
  NyraContext* nrc = rc.newSpawnContext(5, surfaceColor, 0x9004, -rc.normal);
  // Without a spawned context rc.result is left as it was.
  if (!nrc) return;
  // None for caustics rays and on a pass that suppresses sampling.
  const RunAsk ask = RunAsk::subdivs((rc.rayFlags & rayFlagCaustics) ? 0 : numSubdivs).onPrepass(RunAsk::Prepass::None);
  TranslucentSampler sampler(rc, *this, surfaceColor);
  // A run sized to none leaves the sampler's sum at 0.
  if (rc.services && rc.services->dmcSampler) {
    // The returned mean is not used; the result is read from sampler.sum, which the sampler also
    // rescales through multResult.
    Color mean;
    rc.services->dmcSampler->sample(mean, &sampler, rc, *nrc, ask, kTranslucentSamplerID);
  }
  const Color r = sampler.sum * surfaceColor;
  nrc->releaseContext();
  rc.result.color = r;
  rc.result.transparency.makeZero();
  rc.result.alpha = Color(1.0f, 1.0f, 1.0f);
  rc.result.alphaTransparency.makeZero();
  if (rc.channels) {
    rc.channels->store(channelRefraction, r);
    rc.channels->store(channelRefractionFilter, surfaceColor);
    // The raw channel gets the sum before the surface colour, so raw times filter equals the
    // refraction channel.
    rc.channels->store(channelRawRefraction, sampler.sum);
  }
}

// Takes a copy of the parameters and builds the frames once per shading point. The inward
// direction is the negated shading normal on either side, whereas the diffuse and geometric
// normals are turned to the viewer.
TranslucentSampler::TranslucentSampler(const NyraContext& rc, const TranslucentParams& p, const Color& surface)
    : surfaceColor(surface), params(p), backSide(rc.backSide) {
  // The diffuse normal turned to the side the ray sees, on a copy: the context keeps its own.
  const Vector diffuseNormal = rc.backSide ? -rc.normal : rc.normal;
  inward = -rc.normal;
  diffuseFrame = makeNormalMatrix(diffuseNormal);
  inwardFrame = makeNormalMatrix(inward);
  geomNormal = rc.backSide ? -rc.gnormal : rc.gnormal;
  // Without a volume the defaults stay, density 1 and logarithm 0, which getSample treats as no
  // scattering.
  if (params.insideVolume) {
    maxDensity = params.insideVolume->getMaxDensity(rc);
    logDensity = std::log(maxDensity);
  }
}

Color TranslucentSampler::getSample(const NyraContext& rc, NyraContext& nrc, float uc, float* weight) {
  // r2 picks the entry lobe and its polar angle, r3 the entry azimuth, r4 the distance to the
  // scattering point and r1 the azimuth after it. The uc argument is kept for the side and angle
  // of the scattering.
  const float r1 = sampleValue(nrc, 1), r2 = sampleValue(nrc, 2), r3 = sampleValue(nrc, 3), r4 = sampleValue(nrc, 4);
  Vector d;
  if (!params.glossy) {
    d = inward;
  } else if (r2 < params.lobeThreshold) {
    d = lobeDirection(inwardFrame, r2 / params.lobeThreshold, r3, params.exponent);
  } else {
    // Stretches the rest of r2 back over [0, 1) for a cosine-weighted direction. With threshold 0
    // and r2 = 0.36, the cosine is 0.6 and the sine 0.8.
    const float q = (r2 - params.lobeThreshold) / (1.0f - params.lobeThreshold);
    const float cosT = std::sqrt(q), sinT = std::sqrt(std::max(0.0f, 1.0f - q)), phi = kTwoPi * r3;
    d = -(diffuseFrame * Vector(std::cos(phi) * sinT, std::sin(phi) * sinT, cosT));
  }
  // A bumped normal or a wide lobe can point back out of the geometric surface; such a direction
  // gets weight 0 and adds nothing to the sum.
  if (dot(d, geomNormal) > 0.0) {
    *weight = 0.0f;
    return Color(0.0f, 0.0f, 0.0f);
  }
  if (backSide) {
    if (!rc.services || !rc.services->giOn) return Color(0.0f, 0.0f, 0.0f);
    const double bias = rc.services->rayBias;
    nrc.origin = rc.point;
    const Color c = nrc.traceUnitDir(d, bias, 1e18);
    sum += c;
    return c;
  }
  const TracePoint o = rc.point;
  const double bias = rc.services ? rc.services->rayBias : 1e-4;
  nrc.dDdx.makeZero();
  nrc.dDdy.makeZero();
  // Without the lobe every sample enters along the same direction, so the first trace is kept in
  // exitColor and exitDistance and reused. With the lobe the direction changes and each sample
  // traces again.
  if (params.glossy || firstSample) {
    // The bit is cleared for this trace only; keep is either 0 or that bit, so the OR restores it
    // just where it was set.
    const int keep = nrc.rayFlags & kRayEnvironmentWhenSkipped;
    nrc.rayFlags &= ~kRayEnvironmentWhenSkipped;
    const Color seen = nrc.traceUnitRay(o, d, bias, double(params.thickness));
    nrc.rayFlags |= keep;
    // Nothing within the thickness counts as black at the full thickness, which still leaves room
    // for a scattering point before it.
    if (!nrc.hasHit) {
      exitDistance = params.thickness;
      exitColor.makeZero();
    } else {
      const double dx = nrc.point.x - o.x, dy = nrc.point.y - o.y, dz = nrc.point.z - o.z;
      exitDistance = std::sqrt(dx * dx + dy * dy + dz * dz);
      exitColor = seen;
    }
    firstSample = false;
  }
  // Above 1 the logarithm is positive, and dividing ln(r4) by it would give a negative distance.
  if (maxDensity > 1.0f) {
    sum += exitColor;
    return exitColor;
  }
  Color c = exitColor;
  if (!(logDensity > -1e-6f)) {
    // Solves density^t = r4 for t: density 0.5 and r4 = 0.25 give t = 2. If the far side is nearer
    // than that, the light passes unscattered and exitColor stands.
    const float t = std::log(r4) / logDensity;
    if (!(double(t) > exitDistance)) {
      const float phi = kTwoPi * r1, k = params.scatterCoeff + 1.0f, s = params.scatterDirection;
      Vector dir;
      // uc below s sends the ray back toward the entry side, otherwise it goes deeper, and uc is
      // rescaled within its part. With s = 0.25, uc = 0.0625 and k = 2 the cosine is 0.25^(1/2) =
      // 0.5.
      if (uc <= s) {
        const float cosT = std::pow(uc / s, 1.0f / k), sinT = std::sqrt(std::max(0.0f, 1.0f - cosT * cosT));
        dir = -(inwardFrame * Vector(std::cos(phi) * sinT, std::sin(phi) * sinT, cosT));
      } else {
        const float cosT = std::pow((uc - s) / (1.0f - s), 1.0f / k), sinT = std::sqrt(std::max(0.0f, 1.0f - cosT * cosT));
        dir = inwardFrame * Vector(std::cos(phi) * sinT, std::sin(phi) * sinT, cosT);
      }
      const TracePoint p(o.x + double(d.x) * t, o.y + double(d.y) * t, o.z + double(d.z) * t);
      c = nrc.traceUnitRay(p, dir, 0.0, 1e18);
      if (params.insideVolume) {
        // The volume is sampled over the segment from the scattering point back to the entry
        // point. The result is reset first because the trace above has just used the same context.
        nrc.point = rc.point;
        nrc.segmentStart = p;
        nrc.segmentEnd = rc.point;
        nrc.result.makeTransparent();
        params.insideVolume->sampleVolume(nrc);
        // exp(t x logDensity) gives r4 back, so the factor is volumeScale / r4, or 4 for r4 = 0.25
        // and a scale of 1.
        const float f = params.volumeScale / std::exp(t * logDensity);
        c = c * nrc.result.transparency * f;
      }
    }
  }
  sum += c;
  return c * surfaceColor;
}

}  // namespace NUtils
