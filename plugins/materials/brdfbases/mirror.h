// The mirror reflection sampler: one reflected ray, the exit colour at the depth limit and the
// dim distance.
#pragma once

#include "plugins/materials/brdfbases/glossy_reflective.h"

namespace NUtils {

class MirrorBRDF : public BRDFSampler, public BSDFSampler {
 public:
  // Fills every field from the point's evaluated parameters; flags bit 0 makes the sampler answer
  // every side but 1.
  void init(const NyraContext& rc, const ReflectiveInputs& in, int flags);

  // Light passes below filtered by the transparency; a mirror reflects no direct light.
  Color getDiffuseColor(Color& lightMult) override;
  Color getLightMult(Color& lightMult) override { return getDiffuseColor(lightMult); }
  Color eval(const NyraContext& rc, const Vector& dir, Color& lightColor, Color& origLightColor, float probLight,
             int flags) override;
  void traceForward(NyraContext& rc, int doDiffuse) override;
  int getNumSamples(const NyraContext&, int) override { return 0; }
  Color getTransparency(const NyraContext&) override { return transparency; }
  Color adjustLightColor(const NyraContext& rc, const Color& c) override;
  NyraContext* getNewContext(const NyraContext& rc, int& samplerID, int doDiffuse) override;
  float setupContext(const NyraContext& rc, NyraContext& nrc, float uc, int doDiffuse) override;
  RenderChannelsInfo* getRenderChannels() override;

  BRDFSampler* getBRDF(BSDFSide side) override {
    return reflectiveSide(this, answerBySide, contextBackSide, side);
  }
  NyraVolume* getVolume(const NyraContext&) override { return nullptr; }

  Color reflectionColor{0.0f, 0.0f, 0.0f};
  Color exitColor{0.0f, 0.0f, 0.0f};
  Color transparency{1.0f, 1.0f, 1.0f};
  int noTrace = 1;
  int contextBackSide = 0;
  int answerBySide = 1;
  int traceReflections = 1;
  int dimOn = 0;
  int maxDepth = 5;
  float dimDistance = 1e18f;
  float dimFalloff = 0.0f;
  NyraContext* childContext = nullptr;
};

}  // namespace NUtils
