// The material every surface takes while the render options override the materials.
#pragma once

#include "core/shading/samplers.h"

namespace NUtils {

// An opaque, two-sided grey diffuse (reflectance 0.5), lit by the lights and the indirect light.
class OverrideBSDF : public BRDFSampler, public BSDFSampler {
 public:
  static constexpr float kReflectance = 0.5f;

  explicit OverrideBSDF(const NyraContext& rc);

  BRDFSampler* getBRDF(BSDFSide) override { return this; }
  Color getDiffuseColor(Color& lightMult) override;
  Color getLightMult(Color& lightMult) override;
  Color eval(const NyraContext& rc, const Vector& dir, Color& lightColor, Color& origLightColor, float probLight,
             int flags) override;
  void traceForward(NyraContext& rc, int doDiffuse) override;

 private:
  Vector normal;
  // The point gathers indirect light: a light's sample is weighed against the GI rays that may
  // meet the light.
  bool gathering = false;
};

}  // namespace NUtils
