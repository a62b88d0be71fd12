// The hair strand sampler: a constant diffuse term in the strand colour, a specular term of the
// angles between the strand and the light and view directions, light through by the strand
// transparency.
#pragma once

#include "core/shading/samplers.h"
#include "sdk/interfaces/context.h"

namespace NUtils {

class MayaHairBSDF : public BRDFSampler, public BSDFSampler {
 public:
  // The strand data at rc (opaque white along the shading normal when its shade data carry none)
  // with the specular colour S0; M is the front side's until getBRDF asks for a side.
  void init(const NyraContext& rc, const Color& specular, float power);

  Color getDiffuseColor(Color& lightMult) override;
  Color getLightMult(Color& lightMult) override;
  Color eval(const NyraContext& rc, const Vector& dir, Color& lightColor, Color& origLightColor, float probLight,
             int flags) override;
  void traceForward(NyraContext& rc, int doDiffuse) override;
  Color getTransparency(const NyraContext&) override { return lightMult; }
  RenderChannelsInfo* getRenderChannels() override;

  BRDFSampler* getBRDF(BSDFSide side) override;
  NyraVolume* getVolume(const NyraContext&) override { return nullptr; }

  Color diffuse{0.0f, 0.0f, 0.0f};
  Color transparency{0.0f, 0.0f, 0.0f};
  Vector direction{0.0f, 0.0f, 1.0f};
  Color specular{0.0f, 0.0f, 0.0f};
  float power = 1.0f;
  Color lightMult{0.0f, 0.0f, 0.0f};
};

}  // namespace NUtils
