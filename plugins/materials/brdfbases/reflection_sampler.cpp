/*
 * Reflects light by a Phong, Blinn or Ward lobe, both as highlights from lights and as traced
 * rays. init turns glossiness into the exponents the lobes use and decides whether to skip the
 * reflection, so it must come first. An exponent of -1 marks a perfect mirror: no highlight and a
 * single unscattered ray. For the rays, getNewContext stores the frame, setupContext picks a
 * direction by shader type, and a weight of 0 drops a ray that would go below the geometric
 * surface.
 */
#include "plugins/materials/brdfbases/reflection_sampler.h"

#include <algorithm>
#include <cmath>

#include "core/shading/services.h"
#include "plugins/materials/brdfbases/blinn.h"
#include "plugins/materials/brdfbases/glass.h"
#include "plugins/materials/brdfbases/shading_maths.h"

namespace NUtils {

namespace {

constexpr float kTwoPi = 6.2831855f;
const ShadingServices::MaterialOptions kDefaultOptions;

const ShadingServices::MaterialOptions& options(const NyraContext& rc) {
  return rc.services ? rc.services->mtl : kDefaultOptions;
}
double rayBias(const NyraContext& rc) { return rc.services ? rc.services->rayBias : 1e-4; }
Color max0(const Color& c) { return Color(std::max(0.0f, c.r), std::max(0.0f, c.g), std::max(0.0f, c.b)); }

}  // namespace

// Reads shaderType, which init must have set. A glossiness of 0.8 gives 0.04 for Ward, where
// smaller is sharper; 0.75 gives 4^3.5 - 1 = 127 for Blinn, where larger is sharper. Values near 1
// become the mirror mark before the Blinn division can blow up.
float ReflectionBRDF::glossyToExponent(float g) {
  if (g > 0.9999f) return -1.0f;
  if (shaderType == ward) return (1.0f - g) * (1.0f - g);
  if (shaderType == blinn) return 1.0f / std::pow(1.0f - g, 3.5f) - 1.0f;
  return g;
}

void ReflectionBRDF::init(const NyraContext& rc, const Setup& s) {
  const ShadingServices::MaterialOptions& mtl = options(rc);
  shaderType = s.shaderType;
  color = s.color;
  reflectColor = s.color * max0(Color(1.0f, 1.0f, 1.0f) - s.opacity);
  passColor = s.traceReflections ? s.opacity : Color(1.0f, 1.0f, 1.0f);
  hilightExp = s.hilightGlossiness;
  reflectExp = s.reflectionGlossiness;
  numSamples = SampleRuns::of(rc).subdivsSamples(s.subdivs);
  anisotropy = s.anisotropy;
  rotation = s.rotation;
  uvwGen = s.uvwGen;
  backFacing = rc.backSide;
  twoSided = s.twoSided;
  traceReflections = s.traceReflections;
  samplerId = s.samplerId;
  const bool depthOut = rc.rayLevel >= mtl.maxDepth || ((rc.rayFlags & rayFlagGI) && !mtl.reflectCaustics) ||
                        !mtl.reflectionRefraction;
  // The cutoff is inclusive, so a black reflection is skipped even with a cutoff of 0.
  skip = ((reflectColor * rc.rayWeight).intensity() <= s.cutoff) || (!s.backSideAllowed && backFacing) || depthOut;
  if (skip) {
    reflectColor.makeZero();
    // The exponents are still raw glossiness here, which is why eval and getNewContext test skip
    // before using them. passColor stays set and goes on filtering the layers below.
    return;
  }
  if (shaderType == phong) {
    hilightExp = glossyExponent(hilightExp);
    reflectExp = glossyExponent(reflectExp);
  } else {
    hilightExp = glossyToExponent(hilightExp);
    reflectExp = glossyToExponent(reflectExp);
    // anisotropicFrame divides by 1 - |anisotropy|, so extreme values become a mirror with no
    // stretch.
    if (std::fabs(anisotropy) > 0.999999f) {
      hilightExp = reflectExp = -1.0f;
      anisotropy = 0.0f;
    }
  }
}

Color ReflectionBRDF::getDiffuseColor(Color& lightMult) {
  if (numSamples > 0) lightMult *= passColor;
  return Color(0.0f, 0.0f, 0.0f);
}

Color ReflectionBRDF::getLightMult(Color& lightMult) {
  // Taken before lightMult is filtered; the other order would tint the reflection by passColor as
  // well.
  const Color r = reflectColor * lightMult;
  if (numSamples > 0) lightMult *= passColor;
  return r;
}

Matrix ReflectionBRDF::anisotropicFrame(const NyraContext& rc) const {
  const Vector s = rc.normal, g = rc.gnormal;
  // A shading normal that faces away from the viewer cannot carry the lobe, so the geometric
  // normal stands in.
  const Vector n = dot(rc.viewDir, s) > 0.0 ? g : s;
  if (std::fabs(anisotropy) < 1e-6f) return makeNormalMatrix(n);
  Vector u, v;
  bool valid = false;
  Transform t;
  if (uvwGen) t = uvwGen->getUVWTransform(rc, valid);
  if (valid) {
    Matrix m = t.m;
    m.makeInverse0();
    u = m.f[0];
    v = m.f[1];
  } else {
    u = crossProduct(n, Vector(0.0f, 0.0f, 1.0f));
    v = crossProduct(u, n);
  }
  // Brings both axes into the plane of n, since texture axes need not lie in it.
  u = u - n * float(dot(u, n));
  v = v - n * float(dot(v, n));
  if (u.length() > 1e-12f) u = normalize(u);
  if (v.length() > 1e-12f) v = normalize(v);
  if (std::fabs(rotation) > 1e-6f) {
    const float c = std::cos(rotation), sn = std::sin(rotation);
    const Vector u2 = u * c - v * sn, v2 = v * c + u * sn;
    u = u2;
    v = v2;
  }
  // Parallel or zero axes span no plane, as when n is (0, 0, 1) without a texture transform; the
  // unstretched frame is used then.
  if (crossProduct(u, v).lengthSqr() < 1e-6f) return makeNormalMatrix(n);
  const float a = anisotropy;
  // The two scales are reciprocal: 0.5 stretches u by 2 and shrinks v to 0.5, and -0.5 does the
  // reverse.
  if (a > 0.0f) {
    u = u * (1.0f / (1.0f - a));
    v = v * (1.0f - a);
  } else {
    u = u * (1.0f + a);
    v = v * (1.0f / (1.0f + a));
  }
  return Matrix(u, v, n);
}

float ReflectionBRDF::evalLobe(const NyraContext& rc, const Vector& dir, const Vector& view) {
  // The rays take no direction below the geometric surface (sampleHalfVector drops them).
  if (dot(dir, rc.gnormal) < 0.0) return 0.0f;
  // Built afresh instead of read from frame, which only getNewContext fills.
  const Matrix frameInverse = inverse(anisotropicFrame(rc));
  if (shaderType == ward) return wardLobeDensity(dir, view, frameInverse, hilightExp);
  return blinnLobeDensity(dir, view, frameInverse, hilightExp);
}

Color ReflectionBRDF::eval(const NyraContext& rc, const Vector& dir, Color& lightColor, Color& origLightColor,
                           float probLight, int flags) {
  Color result(0.0f, 0.0f, 0.0f);
  if (!skip && hilightExp >= 0.0f && (flags & 2)) {
    float v;
    if (shaderType == phong) {
      const Vector r = mirror(rc.viewDir, rc.normal);
      v = std::pow(std::max(0.0f, float(dot(r, dir))), hilightExp) * (hilightExp + 1.0f);
    } else {
      v = evalLobe(rc, dir, rc.viewDir);
    }
    v = misWeighted(v, probLight) * 0.5f;
    result = reflectColor * lightColor * v;
  }
  // What passes on to the layers below is filtered whether or not there is a highlight.
  if (numSamples > 0) {
    lightColor *= passColor;
    origLightColor *= passColor;
  }
  return result;
}

int ReflectionBRDF::getNumSamples(const NyraContext& rc, int) {
  // Zero asks for no spread of samples, the same answer MirrorBRDF gives for its one ray.
  if (reflectExp < 0.0f || (rc.rayFlags & rayFlagCaustics) || rc.passKind == 3) return 0;
  return numSamples;
}

NyraContext* ReflectionBRDF::getNewContext(const NyraContext& rc, int& samplerID, int) {
  // Tests the field and not getNumSamples: a perfect mirror reports 0 there and still needs its
  // context.
  if (!traceReflections || skip || numSamples == 0) return nullptr;
  const Vector axis = shaderType == phong ? mirror(rc.viewDir, rc.normal) : rc.normal;
  NyraContext* nrc = rc.newSpawnContext(2, reflectColor, 0x9002, axis);
  if (!nrc) return nullptr;
  nrc->result.clear();
  nrc->envResult.clear();
  nrc->tmin = rayBias(rc);
  nrc->tmax = 1e18;
  samplerID = samplerId;
  // One frame serves all rays of this context; sampleHalfVector reads it, so it must be ready
  // before setupContext.
  if (shaderType != phong && reflectExp >= 0.0f) frame = anisotropicFrame(rc);
  return nrc;
}

// Picks a half vector around the frame's normal and reflects the view about it. Returns false when
// the direction falls below the geometric surface, and the caller then drops the ray.
bool ReflectionBRDF::sampleHalfVector(const NyraContext& rc, float uc, float u, Vector& dir, float& prob) {
  const Vector& view = rc.viewDir;
  const float phi = kTwoPi * u;
  float cosH, sinH;
  if (shaderType == ward) {
    // Ward's squared tangent is reflectExp times t. uc = 0 gives the normal itself; with 0.04 and
    // t = 1 the cosine is about 0.981.
    const float t = std::max(0.0f, -std::log(1.0f - uc));
    cosH = std::sqrt(1.0f / (reflectExp * t + 1.0f));
  } else {
    cosH = std::pow(uc, 1.0f / (reflectExp + 1.0f));
  }
  sinH = std::sqrt(std::max(0.0f, 1.0f - cosH * cosH));
  float stretch = 1.0f;
  const Vector h = frameHalfVector(frame, Vector(std::cos(phi) * sinH, std::sin(phi) * sinH, cosH), stretch);
  const float w = float(2.0 * dot(view, h));
  dir = view - h * w;
  if (shaderType == ward) {
    prob = wardSampleDensity(uc, cosH, reflectExp, w);
    // A density of 1e18 or more, the value mirror rays carry, is left unscaled.
    if (prob < 1e18f) prob *= stretch;
  } else {
    prob = blinnSampleDensity(cosH, reflectExp, w) * stretch;
  }
  return dot(dir, rc.gnormal) >= 0.0;
}

float ReflectionBRDF::setupContext(const NyraContext& rc, NyraContext& nrc, float uc, int) {
  const Vector view = rc.viewDir;
  Vector dir;
  if (reflectExp < 0.0f) {
    // Kept above the geometric surface: a ray about the shading normal that went below it would
    // meet the object's own inside.
    const Vector& n = mirrorNormal(view, rc.normal, rc.gnormal);
    dir = mirror(view, n);
    // The ray differentials are reflected about the same normal as the ray, so they describe the
    // neighbours of this very direction.
    nrc.dDdx = mirror(rc.dDdx, n);
    nrc.dDdy = mirror(rc.dDdy, n);
    nrc.rayProb = 1e18f;
  } else if (shaderType == phong) {
    const float n = reflectExp;
    dir = lobeDirection(makeNormalMatrix(mirror(view, rc.normal)), uc, getDMCParam(nrc, 1), n);
    // The power of uc equals the cosine to the n, so this is the lobe's own density at the drawn
    // angle.
    nrc.rayProb = (n + 1.0f) * std::pow(uc, n / (n + 1.0f));
    // Leaves before setRay, so the child has no new ray and the zero weight must be honoured.
    if (dot(dir, rc.gnormal) < 0.0) return 0.0f;
  } else {
    float prob = 1e18f;
    if (!sampleHalfVector(rc, uc, getDMCParam(nrc, 1), dir, prob)) return 0.0f;
    nrc.rayProb = prob;
  }
  nrc.setRay(rc.point, dir, rayBias(rc), 1e18);
  return 1.0f;
}

RenderChannelsInfo* ReflectionBRDF::getRenderChannels() { return reflectChannels(); }

BRDFSampler* ReflectionBRDF::getBRDF(BSDFSide side) {
  // A two-sided sampler answers for the side that was hit; otherwise it answers for the front,
  // whichever side that was.
  if (twoSided == 1) {
    if (side == bsdfSideFront) return backFacing ? nullptr : this;
    return backFacing ? this : nullptr;
  }
  return side == bsdfSideFront ? this : nullptr;
}

}  // namespace NUtils
