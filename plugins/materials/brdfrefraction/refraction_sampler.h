// The sampler of the refraction BRDF: a frosted (or sharp) glass with dispersion, or a
// translucent layer, chosen per shading point.
#pragma once

#include "plugins/materials/brdfbases/glass.h"
#include "plugins/materials/brdfbases/translucent.h"

namespace NUtils {

// The glass half: frosted glass traced through the core's sampling.
class MyGlossyGlassBRDF : public GlossyGlassBRDF {
 public:
  void traceForward(NyraContext& rc, int doDiffuse) override;
  int getNumSamples(const NyraContext& rc, int doDiffuse) override;
  int getSpawnRayKind(const NyraContext&) override { return 2; }
};

// Every operation goes to the translucency sampler when `translucent`, else to the glass.
class RefractionBRDF : public BSDFSampler, public BRDFSampler {
 public:
  // lightMult, like the other non-const references below, is handed on as it is, so what the
  // chosen half writes reaches the caller.
  Color getDiffuseColor(Color& lightMult) override { return inner().getDiffuseColor(lightMult); }
  Vector getDiffuseNormal(const NyraContext& rc) override { return inner().getDiffuseNormal(rc); }
  Color getLightMult(Color& lightMult) override { return inner().getLightMult(lightMult); }
  Color eval(const NyraContext& rc, const Vector& dir, Color& lightColor, Color& origLightColor, float probLight,
             int flags) override {
    return inner().eval(rc, dir, lightColor, origLightColor, probLight, flags);
  }
  void multiplyLight(float m) override { inner().multiplyLight(m); }
  void lightFinished(int i) override { inner().lightFinished(i); }
  bool useIrradianceMap() override { return inner().useIrradianceMap(); }
  void traceForward(NyraContext& rc, int doDiffuse) override { inner().traceForward(rc, doDiffuse); }
  int getNumSamples(const NyraContext& rc, int d) override { return inner().getNumSamples(rc, d); }
  Color getTransparency(const NyraContext& rc) override { return inner().getTransparency(rc); }
  Color adjustLightColor(const NyraContext& rc, const Color& c) override { return inner().adjustLightColor(rc, c); }
  Color getAlpha(const NyraContext& rc, int i) override { return inner().getAlpha(rc, i); }
  NyraContext* getNewContext(const NyraContext& rc, int& samplerID, int doDiffuse) override {
    return inner().getNewContext(rc, samplerID, doDiffuse);
  }
  float setupContext(const NyraContext& rc, NyraContext& nrc, float uc, int doDiffuse) override {
    return inner().setupContext(rc, nrc, uc, doDiffuse);
  }
  RenderChannelsInfo* getRenderChannels() override { return inner().getRenderChannels(); }
  int getNumSubBRDFs() override { return inner().getNumSubBRDFs(); }
  BRDFSampler* getSubBRDF(int i, Color& w) override { return inner().getSubBRDF(i, w); }
  Color getSelfIllumination(const NyraContext& rc) override { return inner().getSelfIllumination(rc); }

  // The caller gets the pointer the chosen half returns. This object does not put itself in
  // between, so later calls through that pointer need not pass through the forwarding here.
  BRDFSampler* getBRDF(BSDFSide side) override { return innerBSDF().getBRDF(side); }
  void traceBSDFForward(NyraContext& rc, int doDiffuse) override { innerBSDF().traceBSDFForward(rc, doDiffuse); }
  NyraVolume* getVolume(const NyraContext& rc) override { return innerBSDF().getVolume(rc); }

  // The flag is read again on each call, so the choice holds only while `translucent` stays the
  // same. The casts give both branches one type, which the conditional needs in order to yield a
  // reference to the member and not a copy.
  BRDFSampler& inner() { return translucent ? static_cast<BRDFSampler&>(sss) : static_cast<BRDFSampler&>(glass); }
  // Has to test the same flag as inner(). If the two disagreed, the volume and the side's BRDF
  // would come from one half while eval and the samples came from the other.
  BSDFSampler& innerBSDF() { return translucent ? static_cast<BSDFSampler&>(sss) : static_cast<BSDFSampler&>(glass); }

  // Set it before the first forwarded call for a point and leave it until the last. A change
  // between eval and multiplyLight would send the second call to a half that never saw the first.
  bool translucent = false;
  // Both halves live inside the object, so choosing one allocates nothing, and references from
  // inner() last as long as this object does.
  SSSBRDF sss;
  MyGlossyGlassBRDF glass;
  bool shortCircuit = false;
};

}  // namespace NUtils
