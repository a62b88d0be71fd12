// The Lambert / rough (Oren-Nayar) diffuse sampler of the diffuse BRDF plug-ins.
#pragma once

#include "core/shading/samplers.h"
#include "sdk/interfaces/context.h"
#include "sdk/math/color.h"
#include "sdk/math/matrix.h"
#include "sdk/math/vector.h"

namespace NUtils {

// One object plays both roles: getBRDF() returns this same object, so it serves one side at a time
// and the last call decides which normal eval() sees.
class MyDiffuseBRDF : public BRDFSampler, public BSDFSampler {
 public:
  // Fills the sampler for the shading point of rc; sigma is the roughness (0 for Lambert).
  void init(const NyraContext& rc, const Color& color, const Color& transp, float sigma, int twoSidedFlag,
            int useIrrMap);

  // lightMult is read and then overwritten with its value times the transparency.
  Color getDiffuseColor(Color& lightMult) override;
  Color getLightMult(Color& lightMult) override;
  Color eval(const NyraContext& rc, const Vector& dir, Color& lightColor, Color& origLightColor, float probLight,
             int flags) override;
  bool useIrradianceMap() override { return useIrradianceMapFlag != 0; }
  void traceForward(NyraContext& rc, int doDiffuse) override;
  int getNumSamples(const NyraContext&, int) override { return 0; }
  Color getTransparency(const NyraContext&) override { return transparency; }
  NyraContext* getNewContext(const NyraContext& rc, int& samplerID, int doDiffuse) override;
  float setupContext(const NyraContext& rc, NyraContext& nrc, float uc, int doDiffuse) override;

  BRDFSampler* getBRDF(BSDFSide side) override;

  // Already multiplied by the opacity and clamped, so callers must not apply it again.
  Color diffuse{0.0f, 0.0f, 0.0f};
  Color transparency{0.0f, 0.0f, 0.0f};
  int gatherWeighting = 0;
  int twoSided = 1;
  // Set only when getNewContext() returns a context.
  Matrix frame;
  int backFacing = 0;
  // The pair 1 and 0 reduces the rough formula to Lambert.
  float orenA = 1.0f, orenB = 0.0f;
  bool rough = false;
  int useIrradianceMapFlag = 1;
  // The normal of the side last chosen; normal itself keeps the value from init().
  Vector bsdfNormal{0.0f, 0.0f, 1.0f};
  Vector normal{0.0f, 0.0f, 1.0f};
};

}  // namespace NUtils
