/*
 * Shades a surface as plain grey diffuse: the constructor copies the hit's normal and whether it
 * gathers indirect light, eval answers for one light's sample, and traceForward writes a fully
 * opaque result into the context.
 */
#include "core/shading/override_material.h"

#include <algorithm>

#include "core/shading/interfaces.h"
#include "core/shading/services.h"
#include "sdk/interfaces/context.h"

namespace NUtils {

OverrideBSDF::OverrideBSDF(const NyraContext& rc)
    : normal(rc.normal),
      gathering(rc.services && rc.services->lightManager && rc.services->lightManager->isGatheringPoint(rc)) {}

Color OverrideBSDF::getDiffuseColor(Color& lightMult) {
  const Color c = lightMult * kReflectance;
  lightMult.makeZero();
  return c;
}

Color OverrideBSDF::getLightMult(Color& lightMult) { return getDiffuseColor(lightMult); }

Color OverrideBSDF::eval(const NyraContext&, const Vector& dir, Color& lightColor, Color& origLightColor,
                         float probLight, int flags) {
  Color result(0.0f, 0.0f, 0.0f);
  if (flags & lightFlagDiffuse) {
    // The light times the reflectance over pi, times the cosine and pi (the light's units).
    const float c = std::max(0.0f, float(dot(dir, normal)));
    // Outside gathering, a light of 1 met at 60 degrees gives c = 0.5 and 0.5 * 0.5 = 0.25; a
    // light below the surface gives 0.
    const float u = gathering ? lightSampleWeight(2.0f * c, probLight) * 0.5f : c;
    result = lightColor * (kReflectance * u);
  }
  // Zeroed whatever the flags, so a caller that goes on with these colours carries no light past
  // this surface.
  lightColor.makeZero();
  origLightColor.makeZero();
  return result;
}

void OverrideBSDF::traceForward(NyraContext& rc, int doDiffuse) {
  const Color reflectance(kReflectance, kReflectance, kReflectance);
  rc.result.color = doDiffuse ? rc.evalDiffuseFor(reflectance) * kReflectance : Color(0.0f, 0.0f, 0.0f);
  rc.result.transparency.makeZero();
  rc.result.alpha.makeWhite();
  rc.result.alphaTransparency.makeZero();
}

}  // namespace NUtils
