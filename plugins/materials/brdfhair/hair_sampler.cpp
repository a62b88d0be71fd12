/*
 * Keeps one object as both the BSDF and the BRDF sampler of a strand, so both roles share the same
 * fields. init has to run first, because it fills the colours, the strand direction and the
 * transparency that later calls read. getBRDF then sets the light multiplier for the side asked
 * for, and eval and the two colour queries scale the light they are handed by it. traceForward
 * writes its colour, transparency and alpha into the context's result.
 */
#include "plugins/materials/brdfhair/hair_sampler.h"

#include <algorithm>
#include <cmath>

#include "plugins/geometry/meshbase/shadeiface.h"
#include "plugins/materials/brdfbases/glass.h"

namespace NUtils {

namespace {

inline Color clamp01(const Color& c) {
  return Color(std::clamp(c.r, 0.0f, 1.0f), std::clamp(c.g, 0.0f, 1.0f), std::clamp(c.b, 0.0f, 1.0f));
}

inline Color oneMinusClamped(const Color& c) {
  return Color(std::max(0.0f, 1.0f - c.r), std::max(0.0f, 1.0f - c.g), std::max(0.0f, 1.0f - c.b));
}

// M of a side: (T + 1) / 2 for the front, 2T / (T + 1) for the back.
Color sideMult(const Color& t, BSDFSide side) {
  // The two factors multiply to T, so light that crosses both sides is dimmed by T once: T = 0.5
  // gives 0.75 and about 0.667.
  if (side == bsdfSideFront) return Color((t.r + 1.0f) * 0.5f, (t.g + 1.0f) * 0.5f, (t.b + 1.0f) * 0.5f);
  return Color(2.0f * t.r / (t.r + 1.0f), 2.0f * t.g / (t.g + 1.0f), 2.0f * t.b / (t.b + 1.0f));
}

}  // namespace

void MayaHairBSDF::init(const NyraContext& rc, const Color& s0, float specularPower) {
  HairShadingRecord strand;
  strand.color = Color(1.0f, 1.0f, 1.0f);
  strand.tangent = rc.normal;
  PluginBase* data = rc.isData.shadeData;
  if (auto* hair = data ? static_cast<NyraMayaHairDataInterface*>(data->newInterface(EXT_MAYA_HAIR_DATA)) : nullptr)
    hair->getHairShadingData(rc, strand);
  transparency = clamp01(strand.transparency);
  // Both colours are scaled by what the strand does not let through: a transparency of 0.25 leaves
  // 0.75 of each.
  const Color pass = oneMinusClamped(transparency);
  diffuse = clamp01(strand.color) * pass;
  specular = clamp01(s0) * pass;
  direction = strand.tangent;
  power = specularPower;
  lightMult = sideMult(transparency, bsdfSideFront);
}

Color MayaHairBSDF::getDiffuseColor(Color& m) {
  const Color c = m * diffuse;
  m *= lightMult;
  return c;
}

Color MayaHairBSDF::getLightMult(Color& m) {
  const Color c = m * (diffuse + specular);
  m *= lightMult;
  return c;
}

Color MayaHairBSDF::eval(const NyraContext& rc, const Vector& L, Color& lightColor, Color& origLightColor, float,
                         int flags) {
  if (dot(rc.normal, L) < 0.0) return Color(0.0f, 0.0f, 0.0f);
  Color d = (flags & 1) ? diffuse : Color(0.0f, 0.0f, 0.0f);
  Color s(0.0f, 0.0f, 0.0f);
  if ((flags & 2) && !(rc.rayFlags & rayFlagNoCaustics)) {
    const float a = float(dot(L, direction)), m = float(dot(rc.viewDir, direction));
    // For unit vectors this is the cosine of the difference between the angles that L and the view
    // direction make with the strand: a = m = 0.6 gives 0.64 + 0.36 = 1, the full highlight.
    const float c = std::sqrt(1.0f - a * a) * std::sqrt(1.0f - m * m) + a * m;
    s = specular * powf(std::max(0.0f, c), power);
  }
  // Uses the incoming light before the next lines dim it for whatever lies behind the strand.
  const Color result = (d + s) * lightColor;
  lightColor *= lightMult;
  origLightColor *= lightMult;
  return result;
}

void MayaHairBSDF::traceForward(NyraContext& rc, int doDiffuse) {
  rc.result.color = doDiffuse ? diffuse * rc.evalDiffuseFor(diffuse) : Color(0.0f, 0.0f, 0.0f);
  rc.result.transparency = transparency;
  rc.result.alpha = oneMinusClamped(transparency);
  rc.result.alphaTransparency = transparency;
}

RenderChannelsInfo* MayaHairBSDF::getRenderChannels() { return reflectChannels(); }

BRDFSampler* MayaHairBSDF::getBRDF(BSDFSide side) {
  // Changes the shared multiplier, so a BRDF pointer obtained earlier for the other side now uses
  // this side's value too.
  lightMult = sideMult(transparency, side);
  return this;
}

}  // namespace NUtils
