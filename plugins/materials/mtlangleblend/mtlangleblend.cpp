/*
 * Chooses between two materials by the angle between the view and the normal. Below the start
 * angle or above the stop angle the chosen material's own sampler is returned as it is; in
 * between, a pooled two-layer sampler mixes both with a weight from blend. The angles are read in
 * degrees and turned into radians in place when a render or frame begins. deleteBSDF repeats the
 * choice from the context to find out who owns the sampler, so both calls must see the same angle
 * and limits.
 */
#include "plugins/materials/mtlangleblend/mtlangleblend.h"

#include <algorithm>
#include <cmath>

#include "core/renderer.h"

namespace nyra_MtlAngleBlend {

namespace {

constexpr float kPi = 3.1415927f;
const float kHalfPi = kPi / 2.0f;
const float kDegToRad = kPi / 180.0f;
const float kTwoPi = 2.0f * kPi;

// The parameter comes first and the ends after it: lerp(0.25, 0, 4) is 1.
float lerp(float u, float a, float b) { return a + (b - a) * u; }
// The standard normal density, with its peak of about 0.3989 at x = 0.
float gauss(float x) { return std::exp(-x * x / 2.0f) / std::sqrt(kTwoPi); }

}  // namespace

// Maps the position u between the two angles to a weight. The result is not held to 0..1, and
// several functions do not start at 0 or end at 1.
float blend(float u, int function) {
  switch (function) {
    case 0: return u;
    case 1: {
      const float x = 1.0f - u;
      // For u below 1 the weight climbs from gauss(1) = 0.242 towards 0.399; at u = 1, x is 0 and
      // the other branch gives 0.601.
      return x > 0.0f ? gauss(x) : 1.0f - gauss(x);
    }
    // Covers the sigmoid from -4 to 2 and so runs from about 0.018 to 0.881, not symmetric about u
    // = 0.5.
    case 2: return 1.0f / (1.0f + std::exp(-lerp(u, -4.0f, 2.0f)));
    case 3: return 2.0f * std::exp(-std::exp(-lerp(u, -1.5f, 0.0f)));
    case 4: return std::pow(lerp(u, 0.0f, 4.0f), 0.333333f) / 2.0f;
    case 5: {
      // x runs from -2 to 2, so the weight goes from -7 through 1 at u = 0.5 up to 9.
      const float x = 2.0f * lerp(u, -1.0f, 1.0f);
      return x * x * x + 1.0f;
    }
    case 6: {
      const float x = lerp(u, -5.0f, 5.0f);
      // The constants bring the ends to exact values: x = -5 gives (25 - 125 + 100) / 250 = 0 and
      // x = 5 gives 250 / 250 = 1. The middle, x = 0, gives 0.4.
      return (x * x + x * x * x + 100.0f) / 250.0f;
    }
    default: return 0.5f;
  }
}

void MtlAngleBlend::parameters(ParamTable<MtlAngleBlend>& p) {
  p.addParamPlugin("mtl_one", nullptr, EXT_MATERIAL, -1, "the first material to be blended");
  p.addParamPlugin("mtl_two", nullptr, EXT_MATERIAL, -1, "the second material to be blended");
  p.addParamFloat("start_angle", &MtlAngleBlend::startAngle, 25.0f, -1,
                  "angle where blending begins ( degrees ) - anything before this will be material one only");
  p.addParamFloat("stop_angle", &MtlAngleBlend::stopAngle, 75.0f, -1,
                  "angle where blending ends ( degrees ) - anything after this will be material two only");
  p.addParamInt("blend_function", &MtlAngleBlend::blendFunction, 0, -1,
                "The function to use to blend the materials. 0:Linear 1:Normal Distribution 2:Sigmoid 3:Gompertz 4:Cube "
                "Root 5:Cubic 6: Cubic Polynomial");
  p.addParamBool("flip_view_dir", &MtlAngleBlend::flipViewDir, false, -1,
                 "If this is true we will flip the view direction prior to doing calculations on it");
}

// Own interfaces win, then the first material's, then the second's. The forwarded ones follow
// whatever resolve last stored.
PluginInterface* MtlAngleBlend::newInterface(InterfaceID id) {
  if (PluginInterface* own = NyraMaterial::newInterface(id)) return own;
  if (PluginInterface* one = interfaceOfMaterial(mtlOne, id)) return one;
  return interfaceOfMaterial(mtlTwo, id);
}

void MtlAngleBlend::resolve(double t) {
  // Scales the members in place, so cacheParams must have reloaded the degrees before each call. A
  // second call without it would turn 25 degrees into 0.436 and then 0.0076.
  startAngle *= kDegToRad;
  stopAngle *= kDegToRad;
  mtlOne = parameterInterface<MaterialInterface>(this, "mtl_one", EXT_MATERIAL, t);
  bsdfOne = parameterInterface<BSDFInterface>(this, "mtl_one", EXT_BSDF, t);
  mtlTwo = parameterInterface<MaterialInterface>(this, "mtl_two", EXT_MATERIAL, t);
  bsdfTwo = parameterInterface<BSDFInterface>(this, "mtl_two", EXT_BSDF, t);
}

void MtlAngleBlend::renderBegin(NyraRenderer*) {
  if (NyraParameterList* params = getParameterList()) params->cacheParams(0.0, TracePoint(0.0, 0.0, 0.0));
  resolve(0.0);
}

void MtlAngleBlend::frameBegin(NyraRenderer* renderer) {
  NyraMaterial::frameBegin(renderer);
  if (NyraParameterList* params = getParameterList()) params->cacheParams(0.0, TracePoint(0.0, 0.0, 0.0));
  NyraSequenceData* sequence = renderer ? renderer->getSequenceData() : nullptr;
  mtlID = sequence ? sequence->newMaterialID() : 0;
  resolve(renderer ? renderer->getFrameData().t : 0.0);
  pools.size(renderer);
}

// Flipping the view turns an angle a into 180 degrees minus a, so 30 becomes 150. Both vectors are
// normalized here, so their lengths do not matter.
float MtlAngleBlend::angle(const NyraContext& rc) const {
  const Vector v = flipViewDir ? -rc.viewDir : rc.viewDir;
  const float c = static_cast<float>(dot(normalize(rc.normal), normalize(v)));
  if (std::fabs(c) < 1e-6f) return kHalfPi;
  return std::acos(c);
}

BSDFSampler* MtlAngleBlend::newBSDF(const NyraContext& rc, int flags) {
  // Both materials are required even where the angle would select only one.
  if (!bsdfOne || !bsdfTwo) return nullptr;
  const float d = angle(rc);
  // Both comparisons are strict, so a hit exactly at the start or stop angle gets the layered
  // sampler.
  if (startAngle > d) return bsdfOne->newBSDF(rc, flags);
  if (d > stopAngle) return bsdfTwo->newBSDF(rc, flags);
  auto* e = pools.take(rc);
  if (!e) return nullptr;
  e->setNumBSDFs(rc, 2, 0);
  e->setTransparency(Color(0.0f, 0.0f, 0.0f));
  BSDFSampler* s1 = bsdfOne->newBSDF(rc, flags);
  BSDFSampler* s2 = bsdfTwo->newBSDF(rc, flags);
  const float hi = std::max(startAngle, stopAngle), lo = std::min(startAngle, stopAngle);
  // When the two angles are equal the division would be 0 / 0, so the middle is used instead. With
  // limits of 25 and 75 degrees, a hit at 60 gives u = 0.7.
  const float u = hi != lo ? (d - lo) / (hi - lo) : 0.5f;
  const float m = blend(u, blendFunction);
  e->setBSDF(0, s1, Color(m, m, m), 0);
  e->setBSDF(1, s2, Color(0.0f, 0.0f, 0.0f), 0);
  return static_cast<BSDFSampler*>(e);
}

void MtlAngleBlend::deleteBSDF(const NyraContext& rc, BSDFSampler* sampler) {
  if (!sampler || !bsdfOne || !bsdfTwo) return;
  // Must reach the same branch as newBSDF did; otherwise a sub-material's sampler would be handed
  // to the pool or a pool element to a sub-material.
  const float d = angle(rc);
  if (startAngle > d) {
    bsdfOne->deleteBSDF(rc, sampler);
    return;
  }
  if (d > stopAngle) {
    bsdfTwo->deleteBSDF(rc, sampler);
    return;
  }
  // In layer order, so the pool can return each layer's sampler to the material that made it.
  BSDFInterface* owners[2] = {bsdfOne, bsdfTwo};
  pools.giveBack(rc, sampler, owners);
}

}  // namespace nyra_MtlAngleBlend
