/*
 * Shades one surface point with a reflection lobe, a refraction lobe and a diffuse base, and draws
 * the rays that feed them. setupGlossiness must run first, as it stores the context that
 * setupPoint dereferences; getBRDF then picks the side and calls setupPoint, which turns the
 * material settings into filters, directions and a lobe frame for this hit. After that a caller
 * either evaluates lights through eval, traces everything at once through traceForward, or walks
 * the layers, whose getNewContext and setupContext prepare one ray at a time. Both routes share
 * the samplers, which store a density in rayProb; the light terms use the matching lobe density,
 * so a light reached both ways can be weighted rather than counted twice.
 */
#include "plugins/materials/brdfnyramtl/nyramtl_bsdf.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "core/shading/channels.h"

#include "plugins/geometry/meshbase/shadeiface.h"
#include "plugins/materials/brdfbases/blinn.h"
#include "plugins/materials/brdfbases/phong.h"
#include "plugins/materials/brdfbases/shading_maths.h"
#include "plugins/materials/brdfnyramtl/thenyra_lobe.h"
#include "plugins/materials/bump/bump.h"

namespace NUtils {

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kFar = 1e18f;
constexpr int kUVWQueryFlag = 0x40000000;

inline Vector dotScaled(const Vector& v, double k) { return v * float(k); }

// The mirror image of v about the unit vector h, the dot in double.
inline Vector reflectAbout(const Vector& v, const Vector& h) { return v - h * float(2.0 * dot(v, h)); }

// A vector no longer than eps comes back as it is, so callers may receive a non-unit, almost zero
// vector. reflectAbout then changes next to nothing, which is what the differentials need when a
// ray goes straight on.
inline Vector normalizeGuard(const Vector& v, float eps) {
  const float l = v.length();
  return l > eps ? v / l : v;
}

// Zero gives 0, not a side. initLobeSampler then also gets a bend limit of 0, so bend returns
// before it uses the missing side.
inline float sign(double x) { return x < 0.0 ? -1.0f : (x > 0.0 ? 1.0f : 0.0f); }

inline float mean(const Color& c) { return (c.r + c.g + c.b) / 3.0f; }

// The mean of a filter weighted by a path weight.
inline float weightedMean(const Color& f, const Color& w) { return (f.r * w.r + f.g * w.g + f.b * w.b) / 3.0f; }

// x p^2 / (4 x^2 + p^2) for the term x and the light's probability p; 0 where that is 0/0. In
// double, so that a point light's p of 1e18 overflows nothing.
inline float weighLight(float x, float p) {
  // Callers pass half a lobe density as x, so 4 x^2 is the squared density of the traced rays and
  // the quotient is a squared-density weight between light and ray sampling. With x 0.5 and p 1,
  // den is 2 and the result 0.25, half the term; with p at 1e18 the term stays 0.5.
  const double p2 = double(p) * double(p), den = 4.0 * double(x) * double(x) + p2;
  return den > 0.0 ? float(double(x) * p2 / den) : 0.0f;
}

// A context spawned at rc's hit aimed along d up to maxDist, past the core's ray bias (the spawned
// context's own hit point moves with each ray it traces).
inline void aimSpawned(const NyraContext& rc, NyraContext& nrc, const Vector& d, double maxDist) {
  // Sets neither the differentials nor rayProb; callers that need particular values for them set
  // them themselves.
  nrc.dir = nrc.viewDir = d;
  nrc.origin = rc.point;
  nrc.tmin = nrc.services ? nrc.services->rayBias : 1e-4;
  nrc.tmax = maxDist;
}

// The shortest trace distance of the traces: the core's ray bias past the surface.
inline double traceStart(const NyraContext& rc) { return rc.services ? rc.services->rayBias : 1e-4; }

inline double maxRayDistance(const NyraContext& rc) {
  return rc.services ? rc.services->maxRayDistance : double(kFar);
}

// The direction differentials of nrc: those of rc mirrored about the half vector of r.
inline void mirrorDerivs(const NyraContext& rc, NyraContext& nrc, const Vector& r) {
  // For unit vectors, r minus the view direction is the normal of the plane mirror that would send
  // the view ray along r. A glossy direction therefore gets the differentials of a slightly tilted
  // mirror.
  const Vector hh = normalizeGuard(r - rc.viewDir, 1e-6f);
  nrc.dDdx = reflectAbout(rc.dDdx, hh);
  nrc.dDdy = reflectAbout(rc.dDdy, hh);
}

// Adaptive sampling of s at nrc, a run of the glossy subdivs (none for caustics rays, nor on a pass
// that suppresses sampling unless the run makes a map's sample `forMap`); the sampler's own sums
// carry the result.
inline void runSampler(const NyraContext& rc, NyraContext& nrc, AdaptiveColorSampler& s, int subdivs, bool forMap,
                       int id) {
  // Without a sampler nothing is traced and s keeps the sums it came with, so those must have been
  // cleared by the init call before this runs.
  if (!rc.services || !rc.services->dmcSampler) return;
  const RunAsk ask = RunAsk::subdivs((rc.rayFlags & rayFlagCaustics) ? 0 : subdivs)
                         .onPrepass(forMap ? RunAsk::Prepass::All : RunAsk::Prepass::None);
  // The sampler wants a colour to write to, but the callers read s.sum afterwards, so this one is
  // dropped.
  Color scratch;
  rc.services->dmcSampler->sample(scratch, &s, rc, nrc, ask, id);
}

// A traced ray the dim distance blends: one that hit a surface (the core's hit-kind bits mark
// only whole-sphere sampling).
inline bool dimmedHit(const NyraContext& nrc) { return nrc.hasHit; }

// Refraction goes straight on beyond refractMaxDepth when no exit colour is set, so that limit
// does not end a path. This one does.
constexpr int kMaxTraceDepth = 150;
constexpr int kReflectIrradianceId = 159729069;
constexpr int kRefractIrradianceId = 0x989543;

// The setup methods receive their first random number as uc and draw the second here as dimension
// 1. Without a sampler object the value is computed from the context's seed, sequence and sample
// number, so it stays repeatable.
inline float dmcValue(const NyraContext& nrc, int dimension) {
  if (nrc.services && nrc.services->dmcSampler) return nrc.services->dmcSampler->getValue(nrc, dimension);
  return DMCSampler::value(nrc.dmcSeed, uint32_t(nrc.dmcSequence), uint32_t(nrc.dmcSample), uint32_t(dimension));
}

// The inverse by cofactors rounded to float over the determinant rounded to float; a singular m
// answers false and leaves out untouched.
bool cofactorInverse(const Matrix& m, Matrix& out) {
  // The three cross products divided by the determinant are the inverse, transposed. That is why
  // the result is assembled from all the x parts, then the y parts, then the z parts.
  const Vector r0 = crossProduct(m.f[1], m.f[2]);
  const Vector r1 = crossProduct(m.f[2], m.f[0]);
  const Vector r2 = crossProduct(m.f[0], m.f[1]);
  const float det = float(dot(m.f[0], r0));
  // Written as a negated comparison so that a NaN determinant is turned away as well.
  if (!(std::fabs(det) > 1e-30f)) return false;
  out = Matrix(Vector(r0.x / det, r1.x / det, r2.x / det), Vector(r0.y / det, r1.y / det, r2.y / det),
               Vector(r0.z / det, r1.z / det, r2.z / det));
  return true;
}

Matrix identity() {
  Matrix m;
  m.makeIdentity();
  return m;
}

// The cosine power of a Phong or Blinn lobe; 0^0 counts as 1.
inline float lobePow(float c, float n) { return n == 0.0f ? 1.0f : std::pow(c, n); }

}  // namespace

// ---- The samplers -------------------------------------------------------------------------------

void GlossyReflectionSampler::bend(Vector& r) const {
  // Squeezes directions near or below the surface into a thin band above it instead of dropping
  // them. A height (the cosine on the viewer's side) from -1 up to the limit maps linearly to 0 up
  // to the limit: with limit 0.1, a height of -0.45 becomes 0.1 * 0.55 / 1.1 = 0.05, while 0.1
  // stays 0.1 and anything higher is untouched. The geometric normal comes second, so its bound is
  // the one that holds exactly at the end.
  if (bendLimit == 0.0f) return;
  for (const Vector* N : {&normal, &gnormal}) {
    const float c = float(dot(*N, r));
    if (side * c > -bendLimit)
      r = r - *N * (c + side * bendLimit * (1.0f - (side * c + bendLimit) / (1.0f + bendLimit)));
  }
}

// Leaves rayProb alone; the lobe setup has to store the density itself.
void GlossyReflectionSampler::setupRay(const NyraContext& rc, NyraContext& nrc, const Vector& r,
                                       double maxDist) const {
  const Vector& d = rc.viewDir;
  const Vector hh = normalizeGuard(r - d, 1e-6f);
  nrc.dDdx = reflectAbout(rc.dDdx, hh);
  nrc.dDdy = reflectAbout(rc.dDdy, hh);
  nrc.dir = nrc.viewDir = r;
  nrc.origin = rc.point;
  nrc.tmin = rc.services ? rc.services->rayBias : 0.0;
  nrc.tmax = maxDist;
}

// The sum takes the radiance without the filter while the return value has it. The irradiance
// samplers hand on the sum, so traceForward can store a raw reflection and apply reflectFilter
// once.
Color GlossyReflectionSampler::traceSample(NyraContext& nrc) {
  Color c = nrc.traceCurrentRay();
  const float fade = dimDistance * dimFalloff;
  // Hits in the last stretch before the dim distance fade to the environment. With distance 100
  // and falloff 0.2 the fade is 20 long, and a hit at 90 gives t = 0.5, an even mix. The ray was
  // cut at the dim distance by setupRay, which keeps t from going below 0; the test on fade avoids
  // a division by zero.
  if (dimOn && dimmedHit(nrc) && nrc.hitDistance > double(dimDistance - fade) && fade > 1e-6f) {
    const Color e = nrc.environment();
    const float t = float((double(dimDistance) - nrc.hitDistance) / double(fade));
    c = c * t + e * (1.0f - t);
  }
  sum += c;
  return c * filter;
}

namespace {

// The end of a Ward or Blinn lobe sample r of density rayProb: mirrored above the geometric
// surface with the dark-edge fix (its density then also the lobe's of the other direction that
// leads there), bent into the band, or rejected below the surface.
template <class Lobe>
float finishLobeSample(const GlossyReflectionSampler& s, const NyraContext& rc, NyraContext& nrc, Vector r, Lobe lobe) {
  // The dark-edge fix comes first, then bending, then rejection; the first one enabled decides
  // alone.
  if (s.fixDarkEdges) {
    const bool folded = s.below(r);
    const Vector other = s.mirrored(r);
    if (folded) r = other;
    // Two draws end in the same ray, the direction itself and its mirror image below the surface,
    // so their densities add: 3 for one and 0.5 for the other make 3.5. A density of kFar stands
    // for a mirror-like ray and is left as it is.
    if (nrc.rayProb < kFar) nrc.rayProb += lobe(folded ? r : other);
  } else if (s.bendLimit != 0.0f) {
    s.bend(r);
  } else if (s.dropped(r)) {
    // The context has not been aimed at this point, so a caller that gets 0 must not trace it.
    return 0.0f;
  }
  s.setupRay(rc, nrc, r, s.dimOn ? double(s.dimDistance) : double(kFar));
  return 1.0f;
}

}  // namespace

// The exponent or roughness comes in as e instead of being read from lobeParam, because highlights
// may use another glossiness than the traced rays. The lambda lets the base class evaluate the
// bare lobe at whichever directions it needs.
float WardReflectionSampler::rayDensity(const Vector& r, const Vector& d, float e) const {
  return GlossyReflectionSampler::rayDensity(r,
                                             [&](const Vector& m) { return wardLobeDensity(m, d, *frameInverse, e); });
}

// Draws a half vector around the normal in the stretched frame and mirrors the view direction
// about it.
float WardReflectionSampler::setupReflectContext(const NyraContext& rc, NyraContext& nrc, float uc, int) {
  const Vector& d = rc.viewDir;
  const float a = lobeParam;
  const float vc = dmcValue(nrc, 1);
  // Inverts the Ward distribution: the squared tangent of the half angle is a * t. Glossiness 0.8
  // gives a = 0.04; a uc of 0.632 gives t = 1 and a cosine of sqrt(1 / 1.04), about 0.98. A uc of
  // 0 gives the normal itself, the plain mirror direction.
  const float t = std::max(0.0f, -std::log(1.0f - uc));
  const float cosT = std::sqrt(1.0f / (1.0f + a * t));
  const float sinT = std::sqrt(std::max(0.0f, 1.0f - cosT * cosT));
  const double phi = double(kTwoPi * vc);
  const float cp = float(std::cos(phi)), sp = float(std::sin(phi));
  float stretch = 1.0f;
  const Vector h = frameHalfVector(*frame, Vector(cp * sinT, sp * sinT, cosT), stretch);
  const float k = float(2.0 * dot(h, d));
  Vector r = d - h * k;
  nrc.rayProb = wardSampleDensity(uc, cosT, a, k);
  // frameHalfVector reports through stretch how much the anisotropic frame changes the density.
  // The kFar marker is kept unscaled so that later comparisons with it still work.
  if (nrc.rayProb < kFar) nrc.rayProb *= stretch;
  return finishLobeSample(*this, rc, nrc, r, [&](const Vector& m) { return wardLobeDensity(m, d, *frameInverse, a); });
}

Color WardReflectionSampler::getSample(const NyraContext& rc, NyraContext& nrc, float uc, float* weight) {
  const float w = setupReflectContext(rc, nrc, uc, 0);
  *weight = w;
  // A rejected sample has no ray set up, so this returns before traceSample could follow a stale
  // direction.
  if (w == 0.0f) return Color(0.0f, 0.0f, 0.0f);
  return traceSample(nrc);
}

namespace {

// Undoes the anisotropic stretch, then evaluates (n + 1) cos^n about the lobe axis. Directions at
// right angles to the axis or behind it have no density, and the cap at 1 stops rounding in the
// dot product from inflating high powers.
float phongDensity(const Vector& r, const Matrix& stretchInverse, const Vector& lobeAxis, float n) {
  const Vector q = normalize(stretchInverse * r);
  const float c = float(dot(q, lobeAxis));
  if (c < 1e-6f) return 0.0f;
  return lobePow(std::min(1.0f, c), n) * (n + 1.0f);
}

}  // namespace

float BlinnReflectionSampler::rayDensity(const Vector& r, const Vector& d, float e) const {
  return GlossyReflectionSampler::rayDensity(r,
                                             [&](const Vector& m) { return blinnLobeDensity(m, d, *frameInverse, e); });
}

// Like the Ward setup, but the half vector follows a cosine power, so a larger lobeParam means a
// tighter lobe here and a wider one there.
float BlinnReflectionSampler::setupReflectContext(const NyraContext& rc, NyraContext& nrc, float uc, int) {
  const Vector& d = rc.viewDir;
  const float n = lobeParam;
  const float vc = dmcValue(nrc, 1);
  const float cosT = std::pow(uc, 1.0f / (n + 1.0f));
  const float sinT = std::sqrt(std::max(0.0f, 1.0f - cosT * cosT));
  const double phi = double(kTwoPi * vc);
  const float cp = float(std::cos(phi)), sp = float(std::sin(phi));
  float stretch = 1.0f;
  const Vector h = frameHalfVector(*frame, Vector(cp * sinT, sp * sinT, cosT), stretch);
  // Positive when the half vector faces the viewer, hence the plus sign in the mirror formula
  // further down.
  const float k = float(-2.0 * dot(h, d));
  nrc.rayProb = blinnSampleDensity(cosT, n, k) * stretch;
  Vector r = d + h * k;
  return finishLobeSample(*this, rc, nrc, r, [&](const Vector& m) { return blinnLobeDensity(m, d, *frameInverse, n); });
}

Color BlinnReflectionSampler::getSample(const NyraContext& rc, NyraContext& nrc, float uc, float* weight) {
  const float w = setupReflectContext(rc, nrc, uc, 0);
  *weight = w;
  if (w == 0.0f) return Color(0.0f, 0.0f, 0.0f);
  return traceSample(nrc);
}

float PhongReflectionSampler::lobeDensity(const Vector& r, float e) const {
  return phongDensity(r, *stretchInverse, lobeAxis, e);
}

float PhongReflectionSampler::rayDensity(const Vector& r, const Vector&, float e) const {
  // Has to account for the same redirections as setupReflectContext. With neither the dark-edge
  // fix nor bending, a direction below the surface is swapped for its half turn about the lobe
  // axis: r counts its own density unless it would be turned away, plus that of its image if the
  // image would be turned into r. With no anisotropy the two have equal density, so a direction
  // whose image is turned counts double.
  if (fixDarkEdges || bendLimit != 0.0f)
    return GlossyReflectionSampler::rayDensity(r, [&](const Vector& m) { return lobeDensity(m, e); });
  const Vector t = phongHalfTurn(r, lobeAxis);
  return (phongTurned(r, lobeAxis, normal, gnormal) ? 0.0f : lobeDensity(r, e)) +
         (phongTurned(t, lobeAxis, normal, gnormal) ? lobeDensity(t, e) : 0.0f);
}

// Samples about the mirror direction itself, not about a half vector as Ward and Blinn do. It
// returns 1 on every path, since directions below the surface are redirected instead of rejected.
float PhongReflectionSampler::setupReflectContext(const NyraContext& rc, NyraContext& nrc, float uc, int) {
  const float n = lobeParam;
  const float vc = dmcValue(nrc, 1);
  // With n = 3 and uc = 0.0625 the cosine is 0.0625^(1/4) = 0.5.
  const float cosT = std::pow(uc, 1.0f / (n + 1.0f));
  const float sinT = std::sqrt(std::max(0.0f, 1.0f - cosT * cosT));
  const double phi = double(kTwoPi * vc);
  const float cp = float(std::cos(phi)), sp = float(std::sin(phi));
  // Equals (n + 1) cos^n, written in terms of uc: for n = 3 and uc = 0.0625 that is 4 * 0.125 =
  // 0.5. Densities here are per solid angle times two pi, the same scale the diffuse sampler uses.
  nrc.rayProb = (n + 1.0f) * std::pow(uc, n / (n + 1.0f));
  // axisU and axisV may carry the anisotropic stretch, so the sum is not of unit length by itself.
  Vector r = normalize(axisU * (cp * sinT) + axisV * (sp * sinT) + axis * cosT);
  if (fixDarkEdges) {
    // The rays' density of r is the lobe's of r and of its mirror image: one of them was drawn.
    const bool folded = below(r);
    const Vector other = mirrored(r);
    if (folded) r = other;
    nrc.rayProb += lobeDensity(folded ? r : other, n);
  } else if (bendLimit != 0.0f) {
    bend(r);
  } else {
    // Below the surfaces: the direction on the other side of the lobe axis. The rays' density of
    // r is the lobe's of each of r and its half-turned image that the turns lead to r.
    const Vector t = phongHalfTurn(r, lobeAxis);
    if (phongTurned(r, lobeAxis, normal, gnormal)) {
      r = t;
      // If the image lies below as well, it is traced regardless but adds nothing: a draw of the
      // image would itself be turned to the other side. rayDensity reaches the same figure for
      // this case.
      if (!phongTurned(r, lobeAxis, normal, gnormal)) nrc.rayProb += lobeDensity(r, n);
    } else if (phongTurned(t, lobeAxis, normal, gnormal)) {
      nrc.rayProb += lobeDensity(t, n);
    }
  }
  setupRay(rc, nrc, r, dimOn ? double(dimDistance) : double(kFar));
  return 1.0f;
}

Color PhongReflectionSampler::getSample(const NyraContext& rc, NyraContext& nrc, float uc, float* weight) {
  setupReflectContext(rc, nrc, uc, 0);
  *weight = 1.0f;
  return traceSample(nrc);
}

// Traces by itself instead of through traceSample, so the dim distance has no effect on this lobe.
// The weight pointer is ignored and keeps the caller's value.
Color TheNyraReflectionSampler::getSample(const NyraContext& rc, NyraContext& nrc, float uc, float*) {
  const float vc = dmcValue(nrc, 1);
  Vector r;
  float density = 0.0f;
  sampleTheNyraLobe(r, uc, vc, lobeParam, rc.viewDir, *frame, density, *frameInverse);
  nrc.rayProb = density;
  bend(r);
  mirrorDerivs(rc, nrc, r);
  const Color c = nrc.traceUnitDir(r, traceStart(nrc), double(kFar));
  sum += c;
  return c * filter;
}

// Phong lobe about the refracted direction. The axes come from an unstretched frame, so the
// direction needs no normalising here.
float PhongRefractionSampler::setupRefractContext(const NyraContext& rc, NyraContext& nrc, float uc) const {
  const float n = lobeParam;
  const float vc = dmcValue(nrc, 1);
  const float cosT = std::pow(uc, 1.0f / (n + 1.0f));
  const float sinT = std::sqrt(std::max(0.0f, 1.0f - cosT * cosT));
  const double phi = double(kTwoPi * vc);
  const float cp = float(std::cos(phi)), sp = float(std::sin(phi));
  const float density = (n + 1.0f) * std::pow(uc, n / (n + 1.0f));
  const Vector t = axisU * (cp * sinT) + axisV * (sp * sinT) + axis * cosT;
  // initRefractionSamplers orients gnormal so that transmitted directions have a dot of zero or
  // less; anything else would come out on the wrong side and is rejected.
  if (dot(t, gnormal) > 0.0) return 0.0f;
  nrc.dDdx.makeZero();
  nrc.dDdy.makeZero();
  // ownDensity is 0 when refraction affects shadows. refractionLight yields nothing in that case,
  // so the ray inherits its parent's density, as the sharp refraction does, instead of being
  // weighted against a light term that is not there.
  nrc.rayProb = ownDensity != 0.0f ? density : rc.rayProb;
  aimSpawned(rc, nrc, t, double(kFar));
  return 1.0f;
}

Color PhongRefractionSampler::getSample(const NyraContext& rc, NyraContext& nrc, float uc, float* weight) {
  *weight = setupRefractContext(rc, nrc, uc);
  if (*weight == 0.0f) return Color(0.0f, 0.0f, 0.0f);
  const Color c = nrc.traceCurrentRay();
  sum += c;
  // The alpha met behind the surface is summed beside the colour, since traceRefraction needs it
  // to work out how much background still shows.
  sum2 += nrc.result.alpha;
  return c * filter;
}

// Picks between whole-sphere and hemisphere sampling by the hit kind. The sphere branch uses
// sphereZ and the hemisphere branch uses uc, so callers supply both.
float DiffuseReflectionSampler::setupDiffuseContext(const NyraContext& rc, NyraContext& nrc, float uc,
                                                    float sphereZ) const {
  const float vc = dmcValue(nrc, 1);
  const double phi = double(kTwoPi * vc);
  const float cp = float(std::cos(phi)), sp = float(std::sin(phi));
  Vector dir;
  if ((rc.hitKind & 3) == 2) {
    const float z = sphereZ;
    const float s = std::sqrt(std::max(0.0f, 1.0f - z * z));
    dir = Vector(s * cp, s * sp, z);
    // A uniform sphere has density 1 / (4 pi); times two pi that is 0.5.
    nrc.rayProb = 0.5f;
  } else {
    // Cosine-weighted: a uc of 0.25 gives height 0.5, radius 0.866 and a density of 2 * 0.5 = 1.
    // diffuseWeight relies on this same 2 cos when it weights lights.
    const float z = std::sqrt(uc);
    const float s = std::sqrt(1.0f - uc);
    dir = axisU * (s * cp) + axisV * (s * sp) + axis * z;
    nrc.rayProb = 2.0f * z;
    // Directions drawn about the shading normal can dip under the real surface. The small negative
    // margin keeps those that merely graze it.
    if (dot(dir, gnormal) <= double(-0.001f)) return 0.0f;
  }
  nrc.dDdx.makeZero();
  nrc.dDdy.makeZero();
  aimSpawned(rc, nrc, dir, maxRayDistance(rc));
  return 1.0f;
}

Color DiffuseReflectionSampler::getSample(const NyraContext& rc, NyraContext& nrc, float uc, float* weight) {
  *weight = setupDiffuseContext(rc, nrc, uc, 1.0f - 2.0f * uc);
  if (*weight == 0.0f) return Color(0.0f, 0.0f, 0.0f);
  const Color c = nrc.traceCurrentRay();
  sum += c;
  return c * filter;
}

// ---- The BSDF object ------------------------------------------------------------------------------

template <class S>
BRDFSampler* DRR_BRDF<S>::getBRDF(BSDFSide side) {
  // A single-sided material answers the front request for hits on either side and keeps the hit's
  // backSide. A double-sided one answers the request that matches the side hit and gives null for
  // the other, so one hit is not shaded twice.
  if (!doubleSided) {
    if (side == bsdfSideBack) return nullptr;
    sideNormal = normal;
    sideGNormal = gnormal;
    sideBackSide = backSide;
  } else if (side == bsdfSideFront) {
    if (backSide != 0) return nullptr;
    sideNormal = normal;
    sideGNormal = gnormal;
    sideBackSide = backSide;
  } else {
    if (backSide == 0) return nullptr;
    // With both normals flipped and the back-side mark cleared, the rest of the code handles this
    // hit as a front hit.
    sideNormal = -normal;
    sideGNormal = -gnormal;
    sideBackSide = 0;
  }
  // setupPoint reads the three side fields, so they must be set before this call.
  setupPoint();
  return static_cast<BRDFSampler*>(this);
}

// Runs before getBRDF and keeps rc by pointer, so the context must outlive the shading of this
// hit. A glossiness of 0.99999 or more turns the lobe off in favour of a sharp ray, which also
// keeps the exponent formula away from its division by zero at 1.
template <class S>
void DRR_BRDF<S>::setupGlossiness(NyraContext* rc) {
  shadeContext = rc;
  const float g = reflectGlossiness;
  if (g >= 0.99999f) {
    baseReflectGlossyOn = 0;
  } else {
    baseReflectGlossyOn = 1;
    baseReflectLobeParam = glossinessToLobeParam(std::clamp(g, 0.0f, 1.0f));
  }
  const float h = hilightGlossiness;
  if (h >= 0.99999f) {
    baseHilightGlossyOn = 0;
  } else {
    // Switching highlights off clears this flag and leaves traced glossy reflections as they are.
    baseHilightGlossyOn = doHilights;
    baseHilightLobeParam = glossinessToLobeParam(std::clamp(h, 0.0f, 1.0f));
  }
  const float q = refractGlossiness;
  if (q >= 0.99999f) {
    refractGlossyOn = 0;
  } else {
    refractGlossyOn = 1;
    // Glossiness 0.75 gives 1 / 0.25^3.5 - 1 = 128 - 1 = 127; glossiness 0 gives exponent 0, a
    // lobe spread evenly over the hemisphere.
    refractLobeExponent = 1.0f / std::pow(1.0f - std::clamp(q, 0.0f, 1.0f), 3.5f) - 1.0f;
  }
}

// Shadow rays see the plain transparency plus, when refraction affects shadows, the part of the
// refraction colour that reflection leaves over. Any other ray gets just the transparency.
template <class S>
Color DRR_BRDF<S>::getTransparency(const NyraContext& rc) {
  const Color& R = transparency;
  const bool override_ = rc.services && rc.services->mtl.glossyHilightOverride;
  if (!(rc.rayFlags & rayFlagShadow) || !refractAffectShadows || override_) return R;
  Color C = reflectColor;
  if (fresnel) {
    const Vector N = rc.backSide ? -rc.normal : rc.normal;
    const Vector& d = rc.viewDir;
    const float eta = fresnelIOR;
    const Vector X = crossProduct(N, d);
    const float s2 = X.lengthSqr();
    bool weigh = true;
    Vector e = d;
    // Close to head-on the direction counts as unbent, which also avoids dividing by a vanishing
    // sine below.
    if (s2 >= 1e-6f) {
      const float s = std::sqrt(s2);
      const bool entering = dot(d, N) < 0.0;
      // The unit tangent along which the view ray travels; with the normal it spans the plane of
      // incidence.
      const Vector p = crossProduct(X, N) / s;
      // With an index of 1.5, a sine of 0.6 becomes 0.4 on entering, while 0.8 becomes 1.2 on
      // leaving, which no angle has.
      float sinT = entering ? s / eta : s * eta;
      if (sinT > 1.0f) {
        if (entering) {
          // Entering with a sine above 1 needs an index below 1. A steep fixed direction stands in
          // for the missing one; its parts 0.312 and 0.95 already have unit length.
          e = normalize(N * -0.31224993f + p * 0.95f);
        } else {
          // Total internal reflection: the reflection colour keeps its full strength, so less
          // light passes.
          weigh = false;
        }
      } else {
        const float ct = std::sqrt(1.0f - sinT * sinT);
        e = normalize(N * (entering ? -ct : ct) + p * sinT);
      }
    }
    if (weigh) {
      double F = 0.0;
      if (std::fabs(eta - 1.0f) >= 1e-6f) {
        const double c1 = -dot(d, N), c2 = -dot(e, N);
        // Rounding can push a cosine past 1. The head-on formula takes over then: for an index of
        // 1.5, (0.5 / 2.5)^2 = 0.04. With an index of 1, F remains 0 and reflection takes nothing.
        if (c1 > 1.0 || c2 > 1.0) {
          F = double((eta - 1.0f) / (eta + 1.0f));
          F *= F;
        } else {
          const double a = c2 / c1, b = c1 / c2;
          const double r1 = (a * eta - 1.0) / (a * eta + 1.0), r2 = (b * eta - 1.0) / (b * eta + 1.0);
          // The mean of the two polarisations' reflectances. Head-on with an index of 1.5 both
          // terms are 0.2, which again gives 0.04.
          F = (r1 * r1 + r2 * r2) * 0.5;
        }
      }
      C *= float(std::clamp(F, 0.0, 1.0));
    }
  }
  const Color& T = refractColor;
  Color t;
  if (energyMode) {
    t = T * (1.0f - mean(C));
  } else {
    t = Color(T.r * std::max(0.0f, 1.0f - C.r), T.g * std::max(0.0f, 1.0f - C.g), T.b * std::max(0.0f, 1.0f - C.b));
  }
  // Refraction fills just what the transparency left opaque: 0.2 with a refraction share of 0.5
  // gives 0.2 + 0.5 * 0.8 = 0.6, so the sum stays at or below 1 for inputs in that range.
  return Color(R.r + t.r * std::max(0.0f, 1.0f - R.r), R.g + t.g * std::max(0.0f, 1.0f - R.g),
               R.b + t.b * std::max(0.0f, 1.0f - R.b));
}

template <class S>
void DRR_BRDF<S>::setupPoint() {
  // Starts from the material settings on every call and writes its results to other fields, so a
  // later call for another side does not build on changed values. The order matters: media,
  // directions, Fresnel, then the energy split, each using the one before.
  NyraContext& rc = *shadeContext;
  const ShadingServices* sv = rc.services;
  diffuseMIS = (sv && sv->lightManager) ? sv->lightManager->isGatheringPoint(rc) : 0;

  diffuseFilter = diffuseColor;
  reflectFilter = reflectColor;
  refractFilter = refractColor;
  translucencyFilter = translucencyColor;
  reflectActive = traceReflections;
  // These are copies because total internal reflection may overwrite them below, while the base
  // values from setupGlossiness must survive.
  reflectGlossyOn = baseReflectGlossyOn;
  reflectLobeParam = baseReflectLobeParam;
  hilightGlossyOn = baseHilightGlossyOn;
  hilightLobeParam = baseHilightLobeParam;

  if (clampColors) {
    // On GI rays a filter of exactly 1 would let light bounce without loss; at 0.95, twenty
    // bounces keep about 36 percent.
    const float fmax = (rc.rayFlags & rayFlagGI) ? 0.95f : 1.0f;
    clampColor(diffuseFilter, 0.0f, fmax);
    clampColor(reflectFilter, 0.0f, fmax);
    clampColor(refractFilter, 0.0f, fmax);
    clampColor(translucencyFilter, 0.0f, 1.0f);
  }

  relativeIOR = refractIOR;
  relativeFresnelIOR = fresnelIOR;
  lightSum = lightTotal = Color(0.0f, 0.0f, 0.0f);

  // The media on both sides of the surface.
  NyraVolume* v = rc.currentVolume(nullptr);
  // On the front side the ray still travels in the surrounding medium, so the index becomes
  // relative to it: 1.5 inside a medium of 1.33 gives about 1.13. On the back side, when the ray
  // is in this object's own volume, the medium beyond it takes that role.
  if (!sideBackSide) {
    if (v) {
      const float ior = v->getIOR(rc);
      relativeIOR /= ior;
      relativeFresnelIOR /= ior;
    }
  } else if (v && v == (rc.isData.volume ? rc.isData.volume : volume)) {
    if (NyraVolume* o = rc.currentVolume(v)) {
      const float ior = o->getIOR(rc);
      relativeIOR /= ior;
      relativeFresnelIOR /= ior;
    }
  } else if (v) {
    relativeIOR = relativeFresnelIOR = v->getIOR(rc) / v->getIOR(rc);
  }

  // The mirror direction, about the geometric normal where the shading normal would send it
  // through the surface.
  const Vector& d = rc.viewDir;
  const Vector& n = sideNormal;
  const Vector& g = sideGNormal;
  reflectDir = d - n * float(2.0 * dot(d, n));
  Vector m = n;
  if (float(-dot(d, g)) * float(dot(reflectDir, g)) < 0.0f) {
    reflectDir = d - g * float(2.0 * dot(d, g));
    // Remembers the normal the mirror used, so refraction below bends about the same one.
    m = g;
  }

  // The refracted direction is needed for Fresnel even when the refraction filter is black, since
  // fresnelCoeff takes it as input.
  if (refractFilter.r * refractFilter.r + refractFilter.g * refractFilter.g + refractFilter.b * refractFilter.b >
          1e-6f ||
      fresnel) {
    refractedDir = refractDir(d, m, relativeIOR, refractTIR);
  } else {
    refractTIR = false;
    refractedDir = -m;
  }

  // Light that cannot leave is handed to the reflection: it takes over the refraction filter and
  // the traceRefractions switch, and is traced as a sharp mirror without highlights. At the
  // refraction depth limit the reflection is switched off instead.
  if (refractTIR) {
    if (rc.rayLevel < refractMaxDepth) {
      fresnelFactor = 1.0f;
      reflectFilter = refractFilter;
      refractFilter = Color(0.0f, 0.0f, 0.0f);
      reflectActive = traceRefractions;
      reflectGlossyOn = 0;
      reflectLobeParam = 1.0f;
      hilightGlossyOn = 0;
    } else {
      fresnelFactor = 0.0f;
    }
    relativeIOR = relativeFresnelIOR = 1.0f;
  } else if (sideBackSide && !reflectOnBack) {
    fresnelFactor = 0.0f;
  } else if (!fresnel) {
    fresnelFactor = 1.0f;
  } else if (std::fabs(relativeFresnelIOR - 1.0f) < 1e-6f) {
    fresnelFactor = 0.0f;
  } else {
    const float f = fresnelCoeff(d, sideNormal, refractedDir, relativeFresnelIOR);
    fresnelFactor = f > 1.0f ? 1.0f : std::max(f, 0.0f);
  }
  // Must come before the energy split, so that refraction and diffuse gain what Fresnel takes
  // away: a white reflection with factor 0.04 leaves them 0.96.
  reflectFilter *= fresnelFactor;

  if (reflectTrace) {
    // Mode 0 works per channel and shifts the hue: a reflection of (0.9, 0, 0) leaves (0.1, 1, 1).
    // The other mode takes the mean and leaves 0.7 of every channel.
    if (energyMode == 0) {
      refractFilter.r *= std::max(0.0f, 1.0f - reflectFilter.r);
      refractFilter.g *= std::max(0.0f, 1.0f - reflectFilter.g);
      refractFilter.b *= std::max(0.0f, 1.0f - reflectFilter.b);
    } else {
      refractFilter *= 1.0f - mean(reflectFilter);
    }
  }

  // lightsFarSide tests the same condition; the two must stay in step. Modes other than 1 skip
  // this on rays already marked translucent.
  if (sideBackSide &&
      (translucencyMode == 1 || (translucencyMode != 0 && !(rc.rayFlags & rayFlagTranslucent)))) {
    reflectFilter = Color(0.0f, 0.0f, 0.0f);
    if (translucencyMode == 1 || translucencyMode == 3) {
      diffuseFilter = translucencyFilter;
      refractFilter = Color(0.0f, 0.0f, 0.0f);
    } else {
      // Glossiness divides the light between a refraction and a diffuse part: at 0.25, a quarter
      // is refracted and three quarters are diffuse.
      refractFilter = translucencyFilter * refractGlossiness;
      diffuseFilter = translucencyFilter * (1.0f - refractGlossiness);
    }
  } else {
    // Diffuse gets the remainder: a reflection of 0.3 and a refraction of 0.5 leave 0.2.
    // Components that are not traced take no share.
    Color t(0.0f, 0.0f, 0.0f);
    if (reflectTrace) t += reflectFilter;
    if (refractTrace) t += refractFilter;
    if (energyMode == 0) {
      diffuseFilter.r *= std::max(0.0f, 1.0f - t.r);
      diffuseFilter.g *= std::max(0.0f, 1.0f - t.g);
      diffuseFilter.b *= std::max(0.0f, 1.0f - t.b);
    } else {
      diffuseFilter *= 1.0f - mean(t);
    }
  }

  if (!reflectTrace) {
    refractTraceColor = refractFilter;
  } else {
    // Divides the reflection's share back out for the layered route: a refraction filter of 0.48
    // beside a reflection of 0.04 gives 0.5. A full reflection gives 0 instead of dividing by
    // nothing. Uses the final filters, so it has to follow the translucency step.
    auto share = [](float rf, float rl) { return rl < 0.999999f ? rf / (1.0f - rl) : 0.0f; };
    refractTraceColor = Color(share(refractFilter.r, reflectFilter.r), share(refractFilter.g, reflectFilter.g),
                              share(refractFilter.b, reflectFilter.b));
  }

  setupLobeFrame(rc);
  setupPointDone();
}

template <class S>
void DRR_BRDF<S>::setupLobeFrame(NyraContext& rc) {
  const Vector& n = sideNormal;
  const float A = std::fabs(anisotropy);
  // No anisotropy, an amount too close to 1 for the stretch 1 / (1 - A), or NaN: the plain frame
  // of the normal serves, and its transpose is its inverse.
  if (A < 1e-12f || A >= 0.999999f || !(A == A)) {
    lobeFrame = makeNormalMatrix(n);
    lobeFrameInverse = transpose(lobeFrame);
    anisotropyMatrix = anisotropyMatrixInverse = identity();
    return;
  }
  Vector t, s;
  if (anisotropyDerivation == 0) {
    // Axes outside 0 to 2 take the nearest local axis.
    const int axisIndex = std::clamp(anisotropyAxis, 0, 2);
    const Vector e(axisIndex == 0 ? 1.0f : 0.0f, axisIndex == 1 ? 1.0f : 0.0f, axisIndex == 2 ? 1.0f : 0.0f);
    Vector a = e;
    PluginBase* inst = rc.isData.shadeInstance;
    // Without a shade instance the axis stays as given and is taken as a world direction.
    if (auto* osi = inst ? static_cast<ObjectShadeInstance*>(inst->newInterface(EXT_OBJECT_SHADE_INSTANCE)) : nullptr)
      osi->objectToWorldVector(a, rc, e);
    t = crossProduct(n, a);
    s = crossProduct(t, n);
  } else {
    bool valid = false;
    Transform tm;
    if (anisotropyUVWGen) {
      const int flags = rc.rayFlags;
      // The flag marks the context just for this query; the old flags go back straight afterwards
      // so that later rays do not inherit it.
      rc.rayFlags |= kUVWQueryFlag;
      tm = anisotropyUVWGen->getUVWTransform(rc, valid);
      rc.rayFlags = flags;
    }
    if (valid) {
      Matrix inv = tm.m;
      makeInverse(inv);
      const Vector a = inv.f[1];
      t = crossProduct(n, a);
      s = crossProduct(n, t);
    } else {
      t = Vector(1.0f, 0.0f, 0.0f);
      s = Vector(0.0f, 1.0f, 0.0f);
    }
  }
  // A reference axis parallel to the normal leaves tangents of almost no length. They pass through
  // here unscaled and the check below replaces them.
  t = normalizeGuard(t, 1e-12f);
  s = normalizeGuard(s, 1e-12f);
  if (anisotropyRotation != 0.0f) {
    const float th = anisotropyRotation * 3.1415927f / 180.0f;
    const float st = std::sin(th), ct = std::cos(th);
    // Both new tangents depend on both old ones, so the old pair is kept. At 90 degrees t becomes
    // -s0 and s becomes t0.
    const Vector t0 = t, s0 = s;
    t = t0 * ct - s0 * st;
    s = s0 * ct + t0 * st;
  }
  // A degenerate frame, or one that does not span space with the normal (tangents from an invalid
  // UVW transform on a normal without z), takes the normal's own tangents.
  if (crossProduct(t, s).lengthSqr() < 1e-6f || std::fabs(dot(crossProduct(t, s), n)) < 1e-6)
    computeTangentVectors(n, t, s);
  // The frame before stretching, needed below to isolate the stretch as a matrix of its own.
  const Matrix F(t, s, n);
  if (anisotropy > 0.0f) {
    // One tangent grows by the factor the other shrinks by, so the frame's volume is unchanged:
    // 0.5 gives k = 2, doubling t and halving s, and -0.5 does the reverse.
    const float k = 1.0f / (1.0f - anisotropy);
    t = t * k;
    s = s / k;
  } else {
    const float k = 1.0f / (1.0f + anisotropy);
    t = t / k;
    s = s * k;
  }
  lobeFrame = Matrix(t, s, n);
  Matrix Finv;
  // If either inverse fails, all four matrices fall back together, so that no lobe sees a
  // stretched frame with an unstretched inverse.
  if (!cofactorInverse(lobeFrame, lobeFrameInverse) || !cofactorInverse(F, Finv)) {
    lobeFrame = makeNormalMatrix(n);
    lobeFrameInverse = transpose(lobeFrame);
    anisotropyMatrix = anisotropyMatrixInverse = identity();
    return;
  }
  // Goes from the plain frame to the stretched one in world space. Phong applies it to its own
  // tangents about the mirror direction, where lobeFrame would not fit.
  anisotropyMatrix = lobeFrame * Finv;
  if (!cofactorInverse(anisotropyMatrix, anisotropyMatrixInverse)) anisotropyMatrixInverse = identity();
}

// Gives the sampler pointers to this object's frames, so it may not outlive the object, and the
// next setupPoint changes what it sees. The bend band is no wider than the view direction's own
// cosine: at 0.05 a limit of 0.1 drops to 0.05.
template <class S>
void DRR_BRDF<S>::initLobeSampler(GlossyReflectionSampler& s, float limit) {
  s.sum = Color(0.0f, 0.0f, 0.0f);
  s.filter = reflectFilter;
  s.lobeParam = reflectLobeParam;
  s.normal = sideNormal;
  s.gnormal = sideGNormal;
  s.frame = &lobeFrame;
  s.frameInverse = &lobeFrameInverse;
  const double x = dot(shadeContext->viewDir, s.gnormal);
  s.side = sign(x);
  s.bendLimit = std::min(float(std::fabs(x)), limit);
}

// Softening fades the highlight towards the edge of the lit area: with hilightSoften 0.2, a light
// cosine of 0.05 keeps a quarter of the value.
template <class S>
void DRR_BRDF<S>::finishHilight(Color* out, float value, float cosLight, float p, bool soften) const {
  if (soften && hilightSoften > 0.0f && cosLight < hilightSoften)
    value *= std::max(0.0f, cosLight) / hilightSoften;
  *out = reflectFilter * weighLight(value, p);
}

// ---- Media, light terms and the irradiance samplers ------------------------------------------------

void NyraMtlParams::passMedium(const NyraContext& rc, NyraContext& nrc) const {
  // Front hits enter this volume. Back hits leave it only if it is the medium the ray is in, and
  // otherwise the ray keeps its volume, which matters where objects overlap.
  if (!volume) return;
  if (!sideBackSide)
    nrc.volume = volume;
  else if (rc.currentVolume(nullptr) == volume)
    nrc.volume = rc.currentVolume(volume);
}

// Setting 2 marks glossy rays as GI everywhere, any other non-zero setting only below a GI ray.
// The GI depth is raised when a context is passed in; the irradiance samplers pass none.
int NyraMtlParams::glossyFlags(const NyraContext& rc, int caustics, NyraContext* countDepth) const {
  int f = caustics ? 0 : rayFlagNoCaustics;
  if (glossyRaysAsGI != 0 && (glossyRaysAsGI == 2 || rc.giDepth > 0)) {
    f |= rayFlagGI;
    if (countDepth) ++countDepth->giDepth;
  }
  return f;
}

// Roughness 0 gives the plain cosine c; roughness 1 gives 0.5 for any c above 0. At gathering
// points the result is also weighted against the diffuse rays, whose density is 2c: c = 0.5 and p
// = 1 halve it.
float NyraMtlParams::diffuseWeight(float c, float p) const {
  float k = std::pow(c, 1.0f - roughness) * (2.0f - roughness) * 0.5f;
  if (diffuseMIS) {
    const float den = 4.0f * c * c + p * p;
    k = den > 0.0f ? k * p * p / den : 0.0f;
  }
  return k;
}

// Light shining through from the outer side into the glossy refraction lobe, seen from the back
// side. Nothing is returned when refraction affects shadows, which matches the inherited density
// of the refraction rays.
Color NyraMtlParams::refractionLight(const Vector& dir, float p) const {
  if (!sideBackSide || refractTIR || !refractGlossyOn || !(mean(refractFilter) > 1e-6f) || refractAffectShadows)
    return Color(0.0f, 0.0f, 0.0f);
  const float cn = float(dot(dir, sideNormal));
  if (!(cn > 0.0f)) return Color(0.0f, 0.0f, 0.0f);
  const float e = refractLobeExponent;
  const float ct = std::max(0.0f, float(dot(dir, refractedDir)));
  float k = std::pow(ct, e) * (e + 1.0f) * 0.5f;
  // Fades lights near the horizon instead of cutting them off: a cosine of 0.05 keeps half, and
  // from 0.1 on the full term counts.
  if (cn < 0.1f) k *= cn * 10.0f;
  return refractFilter * weighLight(k, p);
}

// The sampler must already be initialised by the caller. A non-null rec means the sample goes into
// a map, which lets sampling run even on a pass that suppresses it.
template <class S>
Color ReflectionIrradianceSampler<S>::getIrradiance(NyraContext& rc, int, IrradianceSample* rec) {
  NyraMtlParams& p = *params;
  S& s = *sampler;
  const int f = s.extraRayFlags | 0x9002 | p.glossyFlags(rc, p.glossyReflectCaustics, nullptr);
  NyraContext* nrc = rc.newSpawnContext(2, p.reflectFilter, f, p.sideNormal);
  nrc->spawnVector = -nrc->spawnVector;
  nrc->setEnvironmentOverride(p.environmentOverride, p.environmentPriority, true);
  runSampler(rc, *nrc, s, p.reflectSubdivs, rec != nullptr, kReflectIrradianceId);
  const Color result = s.sum;
  nrc->releaseContext();
  if (rec) writeIrradianceRecord(*rec, result);
  return result;
}

Color RefractionIrradianceSampler::getIrradiance(NyraContext& rc, int, IrradianceSample* rec) {
  NyraMtlParams& p = *params;
  PhongRefractionSampler& s = *sampler;
  int f = extraRayFlags | 0x9004 | p.glossyFlags(rc, p.glossyRefractCaustics, nullptr);
  if (p.translucencyMode) f |= rayFlagTranslucent;
  NyraContext* nrc = rc.newSpawnContext(2, p.refractFilter, f, lobeAxis);
  nrc->setEnvironmentOverride(p.environmentOverride, p.environmentPriority, true);
  p.passMedium(rc, *nrc);
  runSampler(rc, *nrc, s, p.refractSubdivs, rec != nullptr, kRefractIrradianceId);
  const Color result = s.sum;
  // Left on the sampler for traceRefraction, which reads it after this returns.
  s.alphaResult = s.sum2;
  nrc->releaseContext();
  if (rec) writeIrradianceRecord(*rec, result);
  return result;
}

// ---- Light evaluation, the traces and the forward trace -----------------------------------------

template <class S>
DRR_BRDF<S>::DRR_BRDF() {
  // The samplers and layers hold raw pointers back into this object, so they are valid only while
  // it stays at the address where it was built.
  reflectIrradianceSampler.params = this;
  reflectIrradianceSampler.sampler = &reflectSampler;
  refractIrradianceSampler.params = this;
  refractIrradianceSampler.sampler = &refractSampler;
  reflectLayer.owner = this;
  refractLayer.owner = this;
  diffuseLayer.owner = this;
}

// The light that passes on to whatever lies behind is scaled by the transparency, after the
// returned colour has used the full amount.
template <class S>
Color DRR_BRDF<S>::getDiffuseColor(Color& lightMult) {
  const Color c = diffuseFilter * lightMult;
  lightMult *= transparency;
  return c;
}

// Unlike getDiffuseColor this also counts the reflection and refraction filters, as long as their
// glossiness is below 1 and lights can therefore reach them directly.
template <class S>
Color DRR_BRDF<S>::getLightMult(Color& lightMult) {
  Color sum = diffuseFilter;
  if (hilightGlossiness < 0.999999f) sum += reflectFilter;
  if (refractGlossiness < 0.999999f) sum += refractFilter;
  const Color c = sum * lightMult;
  lightMult *= transparency;
  return c;
}

// On GI rays highlights count as caustics and appear only when the renderer's reflectCaustics
// setting is on; without services it counts as off.
template <class S>
Color DRR_BRDF<S>::hilightLight(int rayFlags, float cosLight, const Vector& dir, float p) {
  Color h(0.0f, 0.0f, 0.0f);
  const int reflectCaustics = (shadeContext && shadeContext->services) ? shadeContext->services->mtl.reflectCaustics : 0;
  if (hilightGlossyOn && (!(rayFlags & rayFlagGI) || reflectCaustics)) evalHilight(&h, cosLight, dir, p);
  return h;
}

// Bit 1 of flags asks for the diffuse term, bit 2 for the highlight and refraction terms. The
// light is dimmed by the transparency after its use here, so surfaces behind receive the rest, and
// the result is gathered in lightSum until lightFinished.
template <class S>
Color DRR_BRDF<S>::eval(const NyraContext& rc, const Vector& dir, Color& lightColor, Color& origLightColor, float p,
                        int flags) {
  const float c = std::max(0.0f, float(dot(sideNormal, dir)));
  Color result(0.0f, 0.0f, 0.0f);
  if (flags & 1) result = diffuseFilter * diffuseWeight(c, p);
  if ((flags & 2) && !(rc.rayFlags & rayFlagNoCaustics)) {
    result += hilightLight(shadeContext ? shadeContext->rayFlags : rc.rayFlags, c, dir, p);
    result += refractionLight(dir, p);
  }
  result *= lightColor;
  lightColor *= transparency;
  origLightColor *= transparency;
  lightSum += result;
  return result;
}

// Moves the sum of the light just done into the total. The channels are written once, after the
// last light.
template <class S>
void DRR_BRDF<S>::lightFinished(int last) {
  lightTotal += lightSum;
  lightSum = Color(0.0f, 0.0f, 0.0f);
  if (!last) return;
  RenderChannelFragment* channels = shadeContext ? shadeContext->channels : nullptr;
  if (!channels || !channelList) return;
  for (int id : *channelList) channels->store(id, lightTotal);
}

// Counts reflection and refraction; the diffuse layer is reached by asking getSubBRDF for index 2
// explicitly.
template <class S>
int DRR_BRDF<S>::getNumSubBRDFs() {
  reflectLayer.owner = this;
  refractLayer.owner = this;
  return 2;
}

template <class S>
BRDFSampler* DRR_BRDF<S>::getSubBRDF(int i, Color& weight) {
  weight = Color(0.0f, 0.0f, 0.0f);
  switch (i) {
    case 0: return &reflectLayer;
    case 1: return &refractLayer;
    case 2: return &diffuseLayer;
    default: return nullptr;
  }
}

template <class S>
bool DRR_BRDF<S>::lightsFarSide() {
  if (!sideBackSide || translucencyMode == 0) return false;
  return translucencyMode == 1 || !(shadeContext && (shadeContext->rayFlags & rayFlagTranslucent));
}

// Returns the colour without reflectFilter; traceForward applies it. The depth test precedes the
// cutoff, so faint reflections also show the exit colour, and a black filter is skipped even with
// a cutoff of 0.
template <class S>
Color DRR_BRDF<S>::traceReflection() {
  NyraContext& rc = *shadeContext;
  if (!reflectActive) return Color(0.0f, 0.0f, 0.0f);
  if (rc.rayLevel >= reflectMaxDepth) return reflectExitColor;
  if (cutoff >= weightedMean(reflectFilter, rc.rayWeight)) return Color(0.0f, 0.0f, 0.0f);
  if (reflectGlossyOn) {
    initReflectionSampler(reflectSampler);
    reflectSampler.extraRayFlags = 0;
    reflectIrradianceSampler.params = this;
    return reflectIrradianceSampler.getIrradiance(rc, 0, nullptr);
  }
  // A mirror ray is one level deeper (kind 1): the core keeps kind 0 at the parent's depth.
  NyraContext* nrc = rc.newSpawnContext(1, reflectFilter, 0x8002, reflectDir);
  nrc->setEnvironmentOverride(environmentOverride, environmentPriority, true);
  mirrorDerivs(rc, *nrc, reflectDir);
  // A mirror ray has no spread, so its density is set huge and the weights treat it as certain.
  nrc->rayProb = kFar;
  nrc->spawnVector = -nrc->spawnVector;
  const float maxDist = dimDistanceOn ? dimDistance : kFar;
  Color c = nrc->traceUnitDir(reflectDir, traceStart(rc), double(maxDist));
  const float f = dimDistanceFalloff * dimDistance;
  if (dimDistanceOn && dimmedHit(*nrc) && nrc->hitDistance > double(dimDistance - f)) {
    const Color e = nrc->environment();
    // With no falloff to speak of the hit keeps its colour, as the mix would divide by almost
    // zero.
    if (f > 1e-6f) {
      const float t = float((double(dimDistance) - nrc->hitDistance) / double(f));
      c = c * t + e * (1.0f - t);
    }
  }
  nrc->releaseContext();
  return c;
}

// Serves both the irradiance route and the layered route, so the sums, filter and axes must be set
// here before either draws a ray.
template <class S>
void DRR_BRDF<S>::initRefractionSamplers(const Vector& axis, float ior) {
  RefractionIrradianceSampler& r = refractIrradianceSampler;
  r.params = this;
  r.lobeAxis = axis;
  r.exponent = refractLobeExponent;
  r.ior = ior;
  r.volume = volume;
  r.extraRayFlags = 0;
  PhongRefractionSampler& s = refractSampler;
  s.sum = s.sum2 = s.alphaResult = Color(0.0f, 0.0f, 0.0f);
  s.filter = refractFilter;
  s.spawnWeight = refractTraceColor;
  s.lobeParam = refractLobeExponent;
  s.ownDensity = refractAffectShadows ? 0.0f : 1.0f;
  const Matrix m = makeNormalMatrix(axis);
  s.axisU = m.f[0];
  s.axisV = m.f[1];
  s.axis = axis;
  const Matrix nf = makeNormalMatrix(sideNormal);
  for (int i = 0; i < 3; ++i) s.normalFrame[i] = nf.f[i];
  // Turned so that transmitted directions have a negative dot with it. On the back side rays leave
  // along the geometric normal, so it is flipped; total internal reflection flips it again.
  Vector g = sideGNormal;
  if (refractTIR) g = -g;
  if (sideBackSide) g = -g;
  s.gnormal = g;
}

// T is the share of background still visible. It is multiplied by what the traced ray left
// uncovered, 0.75 for an alpha of 0.25, and then by the refraction filter.
template <class S>
Color DRR_BRDF<S>::traceSharpRefraction(NyraContext& rc, int flags, const Vector& D, Color& T) {
  // One level deeper (kind 1), as the mirror ray.
  NyraContext* nrc = rc.newSpawnContext(1, refractFilter, flags, D);
  if (refractAffectAlpha == 2) nrc->channelFlags |= rc.channelFlags & 1;
  nrc->setEnvironmentOverride(environmentOverride, environmentPriority, true);
  if (refractAffectShadows) nrc->rayProb = rc.rayProb;
  passMedium(rc, *nrc);
  // A ray whose channels reach the pixel gathers its own, composited below.
  RenderChannelFragment gathered;
  if ((nrc->channelFlags & 1) && rc.channels) {
    gathered = *rc.channels;
    gathered.clear();
    nrc->channels = &gathered;
  }
  const Color c = nrc->traceUnitDir(D, traceStart(rc), double(kFar));
  T *= oneMinusClamped(nrc->result.alpha);
  if (refractAffectAlpha == 2) {
    ShadeResult& R = nrc->result;
    ShadeResult& P = rc.result;
    // The ray's result is filtered first and then laid behind the parent's. The channels and
    // colours use the parent's transparency before it is reduced: with 0.5, a ray colour of 0.4
    // adds 0.2.
    R.color *= refractFilter;
    R.transparency *= refractFilter;
    R.alpha *= refractFilter;
    R.alphaTransparency *= refractFilter;
    if (nrc->channels) nrc->channels->scale(refractFilter, 1);
    if (rc.channels && nrc->channels) rc.channels->merge(*nrc->channels, P.transparency, 1);
    P.color += R.color * P.transparency;
    P.transparency *= R.transparency;
    P.alpha += R.alpha * P.alphaTransparency;
    P.alphaTransparency *= R.alphaTransparency;
  }
  // The fragment lives on this stack frame, so the context must let go of it before it is
  // released.
  nrc->channels = nullptr;
  nrc->releaseContext();
  T *= refractFilter;
  return c;
}

template <class S>
Color DRR_BRDF<S>::traceRefraction(Color& T) {
  NyraContext& rc = *shadeContext;
  // Nothing shows through when refraction is not traced, so T becomes 0 and the surface counts as
  // opaque for alpha.
  if (!traceRefractions || rc.rayLevel >= kMaxTraceDepth || cutoff >= weightedMean(refractFilter, rc.rayWeight)) {
    T = Color(0.0f, 0.0f, 0.0f);
    return Color(0.0f, 0.0f, 0.0f);
  }
  if (rc.rayLevel >= refractMaxDepth) {
    if (refractExitColorOn) return refractExitColor;
    // Past the depth limit the ray carries on unbent along the view direction.
    return traceSharpRefraction(rc, 0x8004, rc.viewDir, T);
  }
  if (!refractGlossyOn) return traceSharpRefraction(rc, translucencyMode ? 0x8044 : 0x8004, refractedDir, T);
  // In translucency mode 1 the lobe points straight against the normal instead of along the
  // refracted direction.
  initRefractionSamplers(translucencyMode == 1 ? -sideNormal : refractedDir, relativeIOR);
  const Color c = refractIrradianceSampler.getIrradiance(rc, 0, nullptr);
  T *= oneMinusClamped(refractSampler.alphaResult);
  T *= refractFilter;
  return c;
}

// Traces both components unfiltered and applies the filters here, so raw and filtered channels
// come from the same rays. T starts at 1 and is reduced by traceRefraction.
template <class S>
void DRR_BRDF<S>::traceForward(NyraContext& rc, int doDiffuse) {
  const Color R = traceReflection();
  const Color Rw = R * reflectFilter;
  Color T(1.0f, 1.0f, 1.0f);
  const Color F = traceRefraction(T);
  const Color Fw = F * refractFilter;
  const Color D = doDiffuse ? rc.evalDiffuseFor(diffuseFilter) * diffuseFilter : Color(0.0f, 0.0f, 0.0f);
  const Color total = (Fw + Rw) + D;
  if (RenderChannelFragment* ch = rc.channels) {
    ch->store(channelReflection, Rw);
    ch->store(channelReflectionFilter, reflectFilter);
    ch->store(channelRawReflection, R);
    // Refraction channels are written for the camera ray alone.
    if (rc.rayLevel == 0) {
      ch->store(channelRefraction, Fw);
      ch->store(channelRefractionFilter, refractFilter);
      ch->store(channelRawRefraction, F);
    }
    ch->storeBumpNormal(screenSpaceNormal(rc, sideNormal) * (1.0f - mean(transparency)), sideNormal);
    if (channelList)
      for (int id : *channelList) ch->store(id, total);
  }
  rc.result.color = total;
  rc.result.transparency = transparency;
  // With refraction in the alpha, opacity is whatever T lost on the way, and the flag marks that
  // this alpha was set here. Otherwise it follows the transparency: 0.25 gives an alpha of 0.75.
  if (refractAffectAlpha) {
    rc.result.alpha = oneMinusClamped(T);
    rc.result.alphaTransparency = Color(0.0f, 0.0f, 0.0f);
    rc.shadingFlags |= shadingFlagOwnAlpha;
  } else {
    rc.result.alphaTransparency = transparency;
    rc.result.alpha = oneMinusClamped(transparency);
  }
}

// ---- The layers -------------------------------------------------------------------------------------

template <class S>
Color ReflectBRDF<S>::eval(const NyraContext& rc, const Vector& dir, Color& lightColor, Color& origLightColor,
                           float p, int flags) {
  DRR_BRDF<S>& o = *this->owner;
  Color result(0.0f, 0.0f, 0.0f);
  const float c = std::max(0.0f, float(dot(dir, o.sideNormal)));
  if ((flags & 2) && !(rc.rayFlags & rayFlagNoCaustics)) result += o.hilightLight(rc.rayFlags, c, dir, p);
  return this->passOn(result, lightColor, origLightColor);
}

// Applies the same tests as traceReflection, but answers null where that would return the exit
// colour. It also initialises the sampler that setupContext uses, so the two must be called in
// this order.
template <class S>
NyraContext* ReflectBRDF<S>::getNewContext(const NyraContext& rc, int&, int) {
  DRR_BRDF<S>& o = *this->owner;
  if (!o.reflectActive || rc.rayLevel >= o.reflectMaxDepth) return nullptr;
  if (o.cutoff >= weightedMean(o.reflectFilter, rc.rayWeight)) return nullptr;
  if (!o.reflectGlossyOn) return rc.newSpawnContext(1, o.reflectFilter, 0x8002, o.reflectDir);
  S& s = o.reflectSampler;
  o.initReflectionSampler(s);
  s.extraRayFlags = 0;
  o.reflectIrradianceSampler.params = &o;
  // This lobe offers no glossy rays through the layers; setupContext gives weight 0 for the same
  // case.
  if constexpr (std::is_same_v<S, TheNyraReflectionSampler>) {
    return nullptr;
  } else {
    Vector v;
    if constexpr (std::is_same_v<S, PhongReflectionSampler>)
      v = s.normal;
    else
      v = s.frame->f[2];
    NyraContext* nrc = rc.newSpawnContext(2, s.filter, 0x9002, v);
    nrc->rayFlags |= s.extraRayFlags | o.glossyFlags(rc, o.glossyReflectCaustics, nrc);
    return nrc;
  }
}

template <class S>
float ReflectBRDF<S>::setupContext(const NyraContext& rc, NyraContext& nrc, float uc, int doDiffuse) {
  DRR_BRDF<S>& o = *this->owner;
  if (o.reflectGlossyOn) {
    if constexpr (std::is_same_v<S, TheNyraReflectionSampler>)
      return 0.0f;
    else
      return o.reflectSampler.setupReflectContext(rc, nrc, uc, doDiffuse);
  }
  // A sharp mirror ray needs no random numbers, so uc goes unused.
  nrc.setEnvironmentOverride(o.environmentOverride, o.environmentPriority, true);
  mirrorDerivs(rc, nrc, o.reflectDir);
  nrc.rayProb = kFar;
  aimSpawned(rc, nrc, o.reflectDir, double(kFar));
  return 1.0f;
}

template <class S>
Color RefractBRDF<S>::eval(const NyraContext& rc, const Vector& dir, Color& lightColor, Color& origLightColor,
                           float p, int flags) {
  DRR_BRDF<S>& o = *this->owner;
  Color result(0.0f, 0.0f, 0.0f);
  if ((flags & 2) && !(rc.rayFlags & rayFlagNoCaustics)) result = o.refractionLight(dir, p);
  return this->passOn(result, lightColor, origLightColor);
}

// Chooses between a straight ray past the depth limit, a sharp one and a glossy one. setupContext
// repeats that choice, so the conditions must match. Spawn weights use refractTraceColor, which
// does not contain the reflection's share.
template <class S>
NyraContext* RefractBRDF<S>::getNewContext(const NyraContext& rc, int&, int) {
  DRR_BRDF<S>& o = *this->owner;
  if (!o.traceRefractions || rc.rayLevel >= kMaxTraceDepth) return nullptr;
  if (o.cutoff >= weightedMean(o.refractFilter, rc.rayWeight)) return nullptr;
  NyraContext* nrc = nullptr;
  if (rc.rayLevel >= o.refractMaxDepth) {
    if (o.refractExitColorOn) return nullptr;
    nrc = rc.newSpawnContext(1, o.refractTraceColor, 0x8004, rc.viewDir);
  } else if (!o.refractGlossyOn) {
    nrc = rc.newSpawnContext(1, o.refractTraceColor, o.translucencyMode ? 0x8044 : 0x8004, o.refractedDir);
  } else {
    o.initRefractionSamplers(o.translucencyMode == 1 ? -o.sideNormal : o.refractedDir, o.refractIOR);
    const PhongRefractionSampler& s = o.refractSampler;
    nrc = rc.newSpawnContext(2, s.spawnWeight, 0x9004, s.axis);
    nrc->rayFlags |= o.refractIrradianceSampler.extraRayFlags | o.glossyFlags(rc, o.glossyRefractCaustics, nrc);
    if (o.translucencyMode) nrc->rayFlags |= rayFlagTranslucent;
  }
  if (o.refractAffectAlpha == 2) nrc->channelFlags |= rc.channelFlags & 1;
  o.passMedium(rc, *nrc);
  return nrc;
}

template <class S>
float RefractBRDF<S>::setupContext(const NyraContext& rc, NyraContext& nrc, float uc, int) {
  DRR_BRDF<S>& o = *this->owner;
  const bool exhausted = rc.rayLevel >= o.refractMaxDepth;
  if (exhausted || !o.refractGlossyOn) {
    if (o.refractAffectShadows) nrc.rayProb = rc.rayProb;
    nrc.setEnvironmentOverride(o.environmentOverride, o.environmentPriority, true);
    aimSpawned(rc, nrc, exhausted ? rc.viewDir : o.refractedDir, double(kFar));
    return 1.0f;
  }
  // Relies on the sampler state left by getNewContext for the same hit.
  return o.refractSampler.setupRefractContext(rc, nrc, uc);
}

// Uses the plain diffuseColor, not the reduced diffuseFilter, so any reduction has to arrive in
// lightMult. Zeroing it ends the chain: nothing is left for a layer behind.
template <class S>
Color DiffuseBRDF_name_in_use<S>::getDiffuseColor(Color& lightMult) {
  const Color c = owner->diffuseColor * lightMult;
  lightMult = Color(0.0f, 0.0f, 0.0f);
  return c;
}

template <class S>
Color DiffuseBRDF_name_in_use<S>::eval(const NyraContext&, const Vector& dir, Color& lightColor,
                                       Color& origLightColor, float p, int flags) {
  DRR_BRDF<S>& o = *owner;
  Color result(0.0f, 0.0f, 0.0f);
  const float c = std::max(0.0f, float(dot(dir, o.sideNormal)));
  if (flags & 1) result = o.diffuseColor * o.diffuseWeight(c, p);
  result *= lightColor;
  lightColor = origLightColor = Color(0.0f, 0.0f, 0.0f);
  return result;
}

template <class S>
int DiffuseBRDF_name_in_use<S>::getNumSamples(const NyraContext&, int) {
  return owner->giSubdivs;
}

template <class S>
NyraContext* DiffuseBRDF_name_in_use<S>::getNewContext(const NyraContext& rc, int&, int doDiffuse) {
  if (!doDiffuse) return nullptr;
  DRR_BRDF<S>& o = *owner;
  DiffuseReflectionSampler& s = o.diffuseSampler;
  s.sum = Color(0.0f, 0.0f, 0.0f);
  const Matrix m = makeNormalMatrix(o.sideNormal);
  s.axisU = m.f[0];
  s.axisV = m.f[1];
  s.axis = o.sideNormal;
  s.filter = o.diffuseColor;
  // Turned to point against the normal, whichever side the ray came from.
  s.viewDir = dot(rc.viewDir, o.sideNormal) > 0.0 ? -rc.viewDir : rc.viewDir;
  s.gnormal = o.sideGNormal;
  NyraContext* nrc = rc.newSpawnContext(2, s.filter, 0x8010, rc.normal);
  if ((rc.hitKind & 3) != 2) nrc->spawnVector = -nrc->spawnVector;
  return nrc;
}

// Maps uc from 0 to 1 onto heights from -1 to 1. getSample runs through the same range the other
// way, which gives the same even spread over the sphere.
template <class S>
float DiffuseBRDF_name_in_use<S>::setupContext(const NyraContext& rc, NyraContext& nrc, float uc, int) {
  return owner->diffuseSampler.setupDiffuseContext(rc, nrc, uc, (uc - 0.5f) * 2.0f);
}

// The template bodies live in this source file, so every lobe used elsewhere has to be
// instantiated by name. A new lobe needs an entry in this list and in the ones at the end.
template class DRR_BRDF<PhongReflectionSampler>;
template class DRR_BRDF<BlinnReflectionSampler>;
template class DRR_BRDF<WardReflectionSampler>;
template class DRR_BRDF<TheNyraReflectionSampler>;
template class ReflectionIrradianceSampler<PhongReflectionSampler>;
template class ReflectionIrradianceSampler<BlinnReflectionSampler>;
template class ReflectionIrradianceSampler<WardReflectionSampler>;
template class ReflectionIrradianceSampler<TheNyraReflectionSampler>;

// ---- The models -----------------------------------------------------------------------------------

namespace {

// Grows without bound towards 1, but setupGlossiness stops at 0.99999, where the result is about
// 3e17 and still fits a float.
float exponentOf(float g) { return 1.0f / std::pow(1.0f - g, 3.5f) - 1.0f; }

template <class B, class S>
void copyDim(const B& b, S& s) {
  if (b.dimDistanceOn) {
    s.dimOn = 1;
    s.dimDistance = b.dimDistance;
    s.dimFalloff = b.dimDistanceFalloff;
  } else {
    s.dimOn = 0;
  }
  s.fixDarkEdges = b.fixDarkEdges;
}

}  // namespace

float PhongBRDF::glossinessToLobeParam(float g) { return exponentOf(g); }
float BlinnBRDF::glossinessToLobeParam(float g) { return exponentOf(g); }
// A roughness, not an exponent: smaller means sharper, and glossiness 0.8 gives 0.04.
float WardBRDF::glossinessToLobeParam(float g) { return (1.0f - g) * (1.0f - g); }
float TheNyraBRDF::glossinessToLobeParam(float g) { return g; }

void PhongBRDF::initReflectionSampler(PhongReflectionSampler& s) {
  s.sum = Color(0.0f, 0.0f, 0.0f);
  s.filter = reflectFilter;
  s.lobeParam = reflectLobeParam;
  s.normal = sideNormal;
  s.gnormal = sideGNormal;
  const Vector& R = reflectDir;
  // Any vector not parallel to R yields a tangent. The second one steps in when R happens to line
  // up with the first, as it cannot be parallel to both.
  Vector u0 = crossProduct(R, Vector(0.6437820196151733f, 0.9843199849128723f, 0.3246319890022278f));
  if (u0.lengthSqr() < 1e-12f) u0 = crossProduct(R, Vector(0.4329020082950592f, 0.43222999572753906f, 0.9089530110359192f));
  const Vector u = normalize(u0);
  const Vector v = normalize(crossProduct(R, u));
  s.axisU = anisotropyMatrix * u;
  s.axisV = anisotropyMatrix * v;
  s.axis = s.lobeAxis = R;
  s.stretch = &anisotropyMatrix;
  s.stretchInverse = &anisotropyMatrixInverse;
  // The side is taken from the mirror direction, which leaves the surface while the view direction
  // runs into it. The minus sign brings it to the convention bend expects.
  const double x = dot(R, s.gnormal);
  s.side = -sign(x);
  s.bendLimit = std::min(float(std::fabs(x)), hilightSoften);
  copyDim(*this, s);
}

void BlinnBRDF::initReflectionSampler(BlinnReflectionSampler& s) {
  initLobeSampler(s, hilightSoften);
  copyDim(*this, s);
}

void WardBRDF::initReflectionSampler(WardReflectionSampler& s) {
  initLobeSampler(s, hilightSoften);
  copyDim(*this, s);
}

// The bend limit is fixed, so hilightSoften does not touch this lobe, and neither the dim distance
// nor the dark-edge setting is copied.
void TheNyraBRDF::initReflectionSampler(TheNyraReflectionSampler& s) { initLobeSampler(s, 0.1f); }

// Works on a local sampler, so a light evaluated between rays does not reset the sums of
// reflectSampler. Halving the density gives the term weighLight expects, as that doubles it again
// to compare it with p.
void WardBRDF::evalHilight(Color* out, float cosLight, const Vector& dir, float p) {
  WardReflectionSampler s;
  initReflectionSampler(s);
  const float value = s.rayDensity(dir, shadeContext->viewDir, hilightLobeParam) * 0.5f;
  finishHilight(out, value, cosLight, p, true);
}

void BlinnBRDF::evalHilight(Color* out, float cosLight, const Vector& dir, float p) {
  BlinnReflectionSampler s;
  initReflectionSampler(s);
  const float value = s.rayDensity(dir, shadeContext->viewDir, std::max(0.0f, hilightLobeParam)) * 0.5f;
  finishHilight(out, value, cosLight, p, true);
}

void PhongBRDF::evalHilight(Color* out, float cosLight, const Vector& dir, float p) {
  PhongReflectionSampler s;
  initReflectionSampler(s);
  const float value = s.rayDensity(dir, shadeContext->viewDir, hilightLobeParam) * 0.5f;
  finishHilight(out, value, cosLight, p, true);
}

// Needs no sampler, as the density comes straight from the lobe function; softening is turned off.
void TheNyraBRDF::evalHilight(Color* out, float cosLight, const Vector& dir, float p) {
  const float value = 0.5f * theNyraLobeDensity(dir, hilightLobeParam, shadeContext->viewDir, lobeFrameInverse);
  finishHilight(out, value, cosLight, p, false);
}

template class ReflectBRDF<PhongReflectionSampler>;
template class ReflectBRDF<BlinnReflectionSampler>;
template class ReflectBRDF<WardReflectionSampler>;
template class ReflectBRDF<TheNyraReflectionSampler>;
template class RefractBRDF<PhongReflectionSampler>;
template class RefractBRDF<BlinnReflectionSampler>;
template class RefractBRDF<WardReflectionSampler>;
template class RefractBRDF<TheNyraReflectionSampler>;
template class DiffuseBRDF_name_in_use<PhongReflectionSampler>;
template class DiffuseBRDF_name_in_use<BlinnReflectionSampler>;
template class DiffuseBRDF_name_in_use<WardReflectionSampler>;
template class DiffuseBRDF_name_in_use<TheNyraReflectionSampler>;

}  // namespace NUtils
