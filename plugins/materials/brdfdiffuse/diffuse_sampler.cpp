/*
 * Computes the light a diffuse surface reflects and the part it lets through. init() stores
 * clamped colours, normals and roughness coefficients for one shading point; getBRDF() then
 * chooses the side and sets bsdfNormal, which eval() uses for each light. Light colours are passed
 * by reference and leave filtered by the transparency. For bounce rays getNewContext() must run
 * before setupContext(), because it builds the frame that turns local directions into world ones.
 */
#include "plugins/materials/brdfdiffuse/diffuse_sampler.h"

#include <algorithm>
#include <cmath>

#include "core/shading/services.h"
#include "plugins/materials/brdfbases/shading_maths.h"

namespace NUtils {

namespace {

Color mul(const Color& a, const Color& b) { return Color(a.r * b.r, a.g * b.g, a.b * b.b); }

constexpr int kDiffuseSamplerID = int(0x894032ACu);

// Twice the rough (Oren-Nayar) response to light along dir with cosine t (c: t clamped at 0) for
// the viewer opposite viewDir. Kept out of line: the Lambert evaluation per light stays small.
[[gnu::noinline]] float orenNayar(const Vector& viewDir, const Vector& dir, const Vector& n, float t, float c,
                                  float orenA, float orenB) {
  // The vector to the viewer, turned onto the normal's side so that its angle never exceeds 90
  // degrees.
  Vector w = -viewDir;
  if (dot(w, n) < 0.0f) w = -w;
  // Rounding can push the dot product just above 1, where acos gives NaN.
  const float cr = std::min(1.0f, float(dot(w, n)));
  const float thetaI = std::acos(t), thetaR = std::acos(cr);
  const float alpha = std::max(thetaI, thetaR), beta = std::min(thetaI, thetaR);
  const Vector pl = dir - n * t;
  const Vector pv = w - n * cr;
  const float lens = float(length(pl)) * float(length(pv));
  // A direction along the normal has no azimuth, and dividing by its tiny length would blow up.
  // The value 1 hardly matters then, as tan(beta) is about 0 for light from above.
  float cosPhi = lens < 1e-6f ? 1.0f : float(dot(pl, pv)) / lens;
  cosPhi = std::max(0.0f, cosPhi);
  return 2.0f * c * (orenA + orenB * std::sin(alpha) * std::tan(beta) * cosPhi);
}

}  // namespace

void MyDiffuseBRDF::init(const NyraContext& rc, const Color& color, const Color& transp, float sigma,
                         int twoSidedFlag, int useIrrMap) {
  transparency = clamp01(transp);
  // 1 - transparency needs no clamp of its own: the transparency lies in [+0, 1] now.
  const Color opacity(1.0f - transparency.r, 1.0f - transparency.g, 1.0f - transparency.b);
  // Colour 0.8 with transparency 0.5 is stored as 0.4; full transparency leaves no diffuse.
  diffuse = clamp01(mul(color, opacity));
  normal = rc.normalFlipped ? -rc.normal : rc.normal;
  bsdfNormal = normal;
  gatherWeighting = (rc.services && rc.services->lightManager) ? rc.services->lightManager->isGatheringPoint(rc) : 0;
  twoSided = twoSidedFlag;
  useIrradianceMapFlag = useIrrMap;
  backFacing = rc.backSide;
  // A sigma of 1 gives A = 1 - 0.5 / 1.33 = 0.624 and B = 0.45 / 1.09 = 0.413. Zero or below means
  // Lambert.
  if (sigma > 0.0f) {
    const double s = double(sigma) * double(sigma);
    orenA = float(1.0 - 0.5 * s / (s + 0.33));
    orenB = float(0.45 * s / (s + 0.09));
    rough = true;
  } else {
    orenA = 1.0f;
    orenB = 0.0f;
    rough = false;
  }
}

Color MyDiffuseBRDF::getDiffuseColor(Color& lightMult) {
  // Taken before lightMult is filtered, so the reflection uses the incoming light.
  const Color r = mul(diffuse, lightMult);
  lightMult = mul(lightMult, transparency);
  return r;
}

Color MyDiffuseBRDF::getLightMult(Color& lightMult) { return getDiffuseColor(lightMult); }

Color MyDiffuseBRDF::eval(const NyraContext& rc, const Vector& dir, Color& lightColor, Color& origLightColor,
                          float probLight, int flags) {
  Color result(0.0f, 0.0f, 0.0f);
  if (flags & 1) {
    const float t = floatMin(1.0f, floatMax(-1.0f, float(dot(dir, bsdfNormal))));
    const float c = floatMax(0.0f, t);
    // u is twice the cosine, the scale of rayProb in setupContext(), and is halved again below: at
    // 60 degrees u = 1 and the factor is 0.5.
    float u = rough ? orenNayar(rc.viewDir, dir, bsdfNormal, t, c, orenA, orenB) : 2.0f * c;
    if (gatherWeighting) u = misWeighted(u, probLight);
    result = mul(diffuse, lightColor) * (u * 0.5f);
  }
  // Outside the flag test, so light is filtered even when no diffuse is asked for.
  lightColor = mul(lightColor, transparency);
  origLightColor = mul(origLightColor, transparency);
  return result;
}

void MyDiffuseBRDF::traceForward(NyraContext& rc, int doDiffuse) {
  rc.result.transparency = transparency;
  rc.result.alpha = oneMinusClamped(transparency);
  rc.result.alphaTransparency = transparency;
  rc.result.color = doDiffuse ? mul(rc.evalDiffuseFor(diffuse), diffuse) : Color(0.0f, 0.0f, 0.0f);
}

NyraContext* MyDiffuseBRDF::getNewContext(const NyraContext& rc, int& samplerID, int doDiffuse) {
  if (!doDiffuse || rc.backSide) return nullptr;
  NyraContext* nrc = rc.newSpawnContext(2, diffuse, 0x8010, rc.normal);
  if (!nrc) return nullptr;
  frame = makeNormalMatrix(rc.normal);
  nrc->result.color.makeZero();
  nrc->envResult.color.makeZero();
  nrc->tmin = 0.0;
  nrc->tmax = 1e18;
  samplerID = kDiffuseSamplerID;
  return nrc;
}

float MyDiffuseBRDF::setupContext(const NyraContext& rc, NyraContext& nrc, float uc, int) {
  const float d = getDMCParam(nrc, 1);
  // The square root gives a cosine-weighted direction: uc = 0.25 yields cosine 0.5, 60 degrees
  // from the normal.
  const float cosTheta = std::sqrt(uc), sinTheta = std::sqrt(std::max(0.0f, 1.0f - uc));
  const float phi = 2.0f * 3.14159265358979f * d;
  const Vector local(std::cos(phi) * sinTheta, std::sin(phi) * sinTheta, cosTheta);
  const Vector world = frame * local;
  // The cosine density cos / pi relative to the uniform hemisphere's 1 / (2 pi).
  nrc.rayProb = 2.0f * cosTheta;
  // A shading normal can tilt directions below the real surface; 0 rejects them and no ray is set.
  if (dot(world, rc.gnormal) < 0.0f) return 0.0f;
  nrc.setRay(rc.point, world, rc.services ? rc.services->rayBias : 1e-4, 1e18);
  return 1.0f;
}

BRDFSampler* MyDiffuseBRDF::getBRDF(BSDFSide side) {
  if (twoSided == 1) {
    if (side == bsdfSideFront) {
      if (backFacing) return nullptr;
      bsdfNormal = normal;
      return this;
    }
    if (!backFacing) return nullptr;
    bsdfNormal = -normal;
    return this;
  }
  // One-sided: the front answers even for a back hit, with the normal unturned.
  if (side == bsdfSideBack) return nullptr;
  bsdfNormal = normal;
  return this;
}

}  // namespace NUtils
