// The pooled BSDF object of the standard material: one class template over the four reflection
// models (Phong, Blinn, Ward, TheNyra), the per-point set-up of its layers' weights, directions
// and lobe frame, the glossiness set-up, the shadow transparency, the samplers, the light
// evaluation, the traces, the three layer BRDFs and the two irradiance samplers.
#pragma once

#include <vector>

#include "core/shading/irradiance_map.h"
#include "core/shading/samplers.h"
#include "core/shading/services.h"
#include "plugins/framework/bsdf_plugin.h"
#include "sdk/interfaces/context.h"
#include "sdk/interfaces/textures.h"
#include "sdk/math/minmax.h"

namespace NUtils {

// What every sampler of the object starts with.
struct NyraMtlSampler : AdaptiveColorSampler {
  Color sum{0.0f, 0.0f, 0.0f};
  Color filter{0.0f, 0.0f, 0.0f};
  void multResult(float f) override { sum *= f; }
};

// Directions below the surface, the ray of the new context and the dim-distance blend, shared by
// the Ward, Blinn and Phong reflection samplers.
struct GlossyReflectionSampler : NyraMtlSampler {
  float lobeParam = 0.0f;
  const Matrix* frame = nullptr;
  const Matrix* frameInverse = nullptr;
  Vector normal{0.0f, 0.0f, 1.0f};
  Vector gnormal{0.0f, 0.0f, 1.0f};
  float side = 0.0f;
  float bendLimit = 0.0f;
  int dimOn = 0;
  float dimDistance = 1e18f;
  float dimFalloff = 0.0f;
  int fixDarkEdges = 1;
  int extraRayFlags = 0;

  // Bends r into the band of bendLimit above the shading, then the geometric surface.
  void bend(Vector& r) const;
  // With the dark-edge fix, a direction r on the far side of the geometric surface from the view
  // is mirrored about it; without it and without a bend limit, one within 0.001 of either surface
  // or beyond it is dropped.
  bool below(const Vector& r) const { return side * float(dot(r, gnormal)) > 0.0f; }
  Vector mirrored(const Vector& r) const { return r - gnormal * float(2.0 * dot(r, gnormal)); }
  bool dropped(const Vector& r) const {
    return side * float(dot(normal, r)) > -0.001f || side * float(dot(gnormal, r)) > -0.001f;
  }
  // The density (times 2 pi, as `rayProb`) of the directions the rays take, for a lobe that draws
  // r with the density lobe(r): with the fix the lobe's of r and of its mirror image, none below;
  // without it none where r is dropped. The highlight is this density, so that a light's samples
  // and the rays that reach the light estimate one integral.
  template <class Lobe>
  float rayDensity(const Vector& r, Lobe lobe) const {
    if (fixDarkEdges) return below(r) ? 0.0f : lobe(r) + lobe(mirrored(r));
    if (bendLimit == 0.0f && dropped(r)) return 0.0f;
    return lobe(r);
  }
  // The ray of nrc along r from the hit, with mirrored direction differentials.
  void setupRay(const NyraContext& rc, NyraContext& nrc, const Vector& r, double maxDist) const;
  // Traces nrc with the dim-distance blend and accumulates the sample.
  Color traceSample(NyraContext& nrc);
};

struct WardReflectionSampler : GlossyReflectionSampler {
  // The density of the directions the rays take, for the lobe parameter e and the view d.
  float rayDensity(const Vector& r, const Vector& d, float e) const;
  float setupReflectContext(const NyraContext& rc, NyraContext& nrc, float uc, int flags);
  Color getSample(const NyraContext& rc, NyraContext& nrc, float uc, float* weight) override;
};

struct BlinnReflectionSampler : GlossyReflectionSampler {
  float rayDensity(const Vector& r, const Vector& d, float e) const;
  float setupReflectContext(const NyraContext& rc, NyraContext& nrc, float uc, int flags);
  Color getSample(const NyraContext& rc, NyraContext& nrc, float uc, float* weight) override;
};

struct PhongReflectionSampler : GlossyReflectionSampler {
  Vector axisU{1.0f, 0.0f, 0.0f}, axisV{0.0f, 1.0f, 0.0f}, axis{0.0f, 0.0f, 1.0f};
  const Matrix* stretch = nullptr;
  const Matrix* stretchInverse = nullptr;
  Vector lobeAxis{0.0f, 0.0f, 1.0f};
  // The lobe's density of r for the exponent e, and that of the directions the rays take: as the
  // other lobes' with the fix or a bend limit, else with the half turns of the Phong lobes
  // (phongTurned).
  float lobeDensity(const Vector& r, float e) const;
  float rayDensity(const Vector& r, const Vector& d, float e) const;
  float setupReflectContext(const NyraContext& rc, NyraContext& nrc, float uc, int flags);
  Color getSample(const NyraContext& rc, NyraContext& nrc, float uc, float* weight) override;
};

// Always bends (band at most 0.1); no dim distance, no dark-edge fix, writes no weight.
struct TheNyraReflectionSampler : GlossyReflectionSampler {
  Color getSample(const NyraContext& rc, NyraContext& nrc, float uc, float* weight) override;
};

// Glossy refraction: a Phong lobe about the refracted direction.
struct PhongRefractionSampler : NyraMtlSampler {
  Color sum2{0.0f, 0.0f, 0.0f};
  Color spawnWeight{0.0f, 0.0f, 0.0f};
  float lobeParam = 0.0f;
  float ownDensity = 1.0f;
  Vector normalFrame[3];
  Vector axisU{1.0f, 0.0f, 0.0f}, axisV{0.0f, 1.0f, 0.0f}, axis{0.0f, 0.0f, 1.0f};
  Vector gnormal{0.0f, 0.0f, 1.0f};
  Color alphaResult{0.0f, 0.0f, 0.0f};
  // Aims nrc along the lobe sample at uc; 0 for a direction that does not enter the surface.
  float setupRefractContext(const NyraContext& rc, NyraContext& nrc, float uc) const;
  Color getSample(const NyraContext& rc, NyraContext& nrc, float uc, float* weight) override;
  void multResult(float f) override {
    sum *= f;
    sum2 *= f;
  }
};

// Cosine-weighted diffuse rays for brute-force indirect light.
struct DiffuseReflectionSampler : NyraMtlSampler {
  Vector axisU{1.0f, 0.0f, 0.0f}, axisV{0.0f, 1.0f, 0.0f}, axis{0.0f, 0.0f, 1.0f};
  Vector viewDir{0.0f, 0.0f, -1.0f};
  Vector gnormal{0.0f, 0.0f, 1.0f};
  // Aims nrc along the cosine sample at uc (the whole sphere, from z, on hit kind 2); 0 for a
  // direction more than 0.001 below the geometric normal.
  float setupDiffuseContext(const NyraContext& rc, NyraContext& nrc, float uc, float sphereZ) const;
  Color getSample(const NyraContext& rc, NyraContext& nrc, float uc, float* weight) override;
};

class DRR_BRDFSampler : public BRDFSampler, public BSDFSampler {};

// The parameter block of the BSDF object: what the plug-in's initBSDF fills, then the per-point
// working state of setupGlossiness and setupPoint. The irradiance samplers and the layers read it.
struct NyraMtlParams {
  Color diffuseColor, reflectColor, refractColor, translucencyColor;
  int traceReflections = 0;
  Color diffuseFilter, reflectFilter, refractFilter, translucencyFilter, refractTraceColor;
  Color transparency;
  int doubleSided = 0;
  const std::vector<int>* channelList = nullptr;
  Vector normal, gnormal;
  int backSide = 0;
  Vector sideNormal, sideGNormal;
  int sideBackSide = 0;
  bool refractTIR = false;
  int giSubdivs = 0;
  float roughness = 0.0f;
  float reflectGlossiness = 1.0f;
  int reflectSubdivs = 0;
  int fresnel = 0;
  int reflectActive = 0;
  int reflectMaxDepth = 0;
  Color reflectExitColor;
  float hilightGlossiness = 1.0f;
  int doHilights = 0;
  float fresnelIOR = 1.0f;
  int reflectTrace = 0;
  int reflectOnBack = 0;
  float refractGlossiness = 1.0f;
  int refractSubdivs = 0;
  float refractIOR = 1.0f;
  int traceRefractions = 0;
  int refractMaxDepth = 0;
  int refractTrace = 0;
  int refractAffectAlpha = 0;
  Color fogColor;
  float fogBias = 0.0f;
  float translucencyLightMult = 0.0f;
  float translucencyScatterDir = 0.0f;
  float translucencyScatterCoeff = 0.0f;
  float translucencyThickness = 0.0f;
  Color refractExitColor;
  int refractExitColorOn = 0;
  int refractAffectShadows = 0;
  int translucencyMode = 0;
  float anisotropy = 0.0f;
  float anisotropyRotation = 0.0f;
  int anisotropyDerivation = 0;
  int anisotropyAxis = 2;
  float hilightSoften = 0.0f;
  UVWGenInterface* anisotropyUVWGen = nullptr;
  int glossyRaysAsGI = 0;
  int glossyReflectCaustics = 0;
  int glossyRefractCaustics = 0;
  float cutoff = 0.0f;
  int useIrradianceMap_ = 0;
  int energyMode = 0;
  TextureInterface* environmentOverride = nullptr;
  int environmentPriority = 0;
  int fogOn = 0;
  NyraVolume* volume = nullptr;
  int clampColors = 0;
  int dimDistanceOn = 0;
  float dimDistance = 1e18f;
  float dimDistanceFalloff = 0.0f;
  int fixDarkEdges = 1;

  Vector reflectDir, refractedDir;
  NyraContext* shadeContext = nullptr;
  float fresnelFactor = 0.0f, relativeIOR = 1.0f, relativeFresnelIOR = 1.0f;
  int reflectGlossyOn = 0;
  float reflectLobeParam = 1.0f;
  int hilightGlossyOn = 0;
  float hilightLobeParam = 1.0f;
  int baseReflectGlossyOn = 0;
  float baseReflectLobeParam = 1.0f;
  int baseHilightGlossyOn = 0;
  float baseHilightLobeParam = 1.0f;
  int refractGlossyOn = 0;
  float refractLobeExponent = 1.0f;
  Matrix lobeFrame, lobeFrameInverse, anisotropyMatrix, anisotropyMatrixInverse;
  int diffuseMIS = 0;
  Color lightSum, lightTotal;

  // A ray that nrc sends through the surface travels in the material's volume when it enters
  // and in the enclosing medium when it leaves the material's.
  void passMedium(const NyraContext& rc, NyraContext& nrc) const;
  // The ray flags a glossy spawn adds: no caustics, and GI by glossyRaysAsGI (counting the GI
  // depth of nrc when countDepth is set).
  int glossyFlags(const NyraContext& rc, int caustics, NyraContext* countDepth) const;
  // The diffuse weight of a light at cosine c, weighed against the light's probability p at a
  // gathering point.
  float diffuseWeight(float c, float p) const;
  // The glossy refraction of a light from dir reaching the back side (black elsewhere).
  Color refractionLight(const Vector& dir, float p) const;
};

// Glossy reflection gathered by adaptive sampling of the model's reflection sampler.
template <class S>
class ReflectionIrradianceSampler : public IrradianceSampler {
 public:
  Color getIrradiance(NyraContext& rc, int data, IrradianceSample* rec) override;
  NyraMtlParams* params = nullptr;
  S* sampler = nullptr;  // the object's reflectSampler
};

// Glossy refraction gathered by adaptive sampling of the object's refraction sampler.
class RefractionIrradianceSampler : public IrradianceSampler {
 public:
  Color getIrradiance(NyraContext& rc, int data, IrradianceSample* rec) override;
  NyraMtlParams* params = nullptr;
  Vector lobeAxis{0.0f, 0.0f, 1.0f};
  float exponent = 0.0f, ior = 1.0f;
  NyraVolume* volume = nullptr;
  int extraRayFlags = 0;
  PhongRefractionSampler* sampler = nullptr;  // the object's refractSampler
};

template <class S>
class DRR_BRDF;

// The three layers of the object, each a BRDF for one component; owner is linked when the
// object is built.

// The reflection and refraction layers: each takes the light its filter (a member of the object)
// keeps and passes the rest on, and samples as often as the core's rule makes of its subdivisions
// (SampleRuns::subdivsSamples).
template <class S, Color NyraMtlParams::*filter, int NyraMtlParams::*subdivs>
class FilterLayerBRDF : public BRDFSampler {
 public:
  Color getDiffuseColor(Color&) override { return Color(0.0f, 0.0f, 0.0f); }
  Color getLightMult(Color& lightMult) override {
    lightMult *= oneMinusClamped(owner->*filter);
    return owner->*filter;
  }
  int getNumSamples(const NyraContext& rc, int) override { return SampleRuns::of(rc).subdivsSamples(owner->*subdivs); }
  Color getTransparency(const NyraContext&) override { return oneMinusClamped(owner->*filter); }
  DRR_BRDF<S>* owner = nullptr;

 protected:
  // The layer's light, result, under the light colour; both light colours keep what the filter passes.
  Color passOn(Color result, Color& lightColor, Color& origLightColor) {
    result *= lightColor;
    const Color pass = oneMinusClamped(owner->*filter);
    lightColor *= pass;
    origLightColor *= pass;
    return result;
  }
};

template <class S>
class ReflectBRDF : public FilterLayerBRDF<S, &NyraMtlParams::reflectFilter, &NyraMtlParams::reflectSubdivs> {
 public:
  Color eval(const NyraContext& rc, const Vector& dir, Color& lightColor, Color& origLightColor, float probLight,
             int flags) override;
  NyraContext* getNewContext(const NyraContext& rc, int& samplerID, int doDiffuse) override;
  float setupContext(const NyraContext& rc, NyraContext& nrc, float uc, int doDiffuse) override;
};

template <class S>
class RefractBRDF : public FilterLayerBRDF<S, &NyraMtlParams::refractFilter, &NyraMtlParams::refractSubdivs> {
 public:
  Color eval(const NyraContext& rc, const Vector& dir, Color& lightColor, Color& origLightColor, float probLight,
             int flags) override;
  NyraContext* getNewContext(const NyraContext& rc, int& samplerID, int doDiffuse) override;
  float setupContext(const NyraContext& rc, NyraContext& nrc, float uc, int doDiffuse) override;
};

template <class S>
class DiffuseBRDF_name_in_use : public BRDFSampler {
 public:
  Color getDiffuseColor(Color& lightMult) override;
  Color getLightMult(Color& lightMult) override { return getDiffuseColor(lightMult); }
  Color eval(const NyraContext& rc, const Vector& dir, Color& lightColor, Color& origLightColor, float probLight,
             int flags) override;
  int getNumSamples(const NyraContext&, int) override;
  NyraContext* getNewContext(const NyraContext& rc, int& samplerID, int doDiffuse) override;
  float setupContext(const NyraContext& rc, NyraContext& nrc, float uc, int doDiffuse) override;
  DRR_BRDF<S>* owner = nullptr;
};

// The BSDF object of one point.
template <class S>
class DRR_BRDF : public DRR_BRDFSampler, public NyraMtlParams {
 public:
  DRR_BRDF();
  DRR_BRDF(const DRR_BRDF&) = delete;
  DRR_BRDF& operator=(const DRR_BRDF&) = delete;

  // BRDFSampler.
  Color getDiffuseColor(Color& lightMult) override;
  Vector getDiffuseNormal(const NyraContext&) override { return sideNormal; }
  Color getLightMult(Color& lightMult) override;
  Color eval(const NyraContext& rc, const Vector& dir, Color& lightColor, Color& origLightColor, float probLight,
             int flags) override;
  void multiplyLight(float k) override { lightSum *= k; }
  void lightFinished(int last) override;
  bool useIrradianceMap() override { return useIrradianceMap_ != 0; }
  void traceForward(NyraContext& rc, int doDiffuse) override;
  Color getTransparency(const NyraContext& rc) override;
  int getNumSubBRDFs() override;
  BRDFSampler* getSubBRDF(int i, Color& weight) override;
  // The back of a translucent point is lit by the lights on the surface's own side.
  bool lightsFarSide() override;

  // BSDFSampler.
  BRDFSampler* getBRDF(BSDFSide side) override;
  NyraVolume* getVolume(const NyraContext&) override { return volume; }

  // The working values of the side getBRDF chose.
  virtual void setupPoint();
  // Records the context and turns the glossiness values into lobe switches and parameters.
  virtual void setupGlossiness(NyraContext* rc);
  // The colour seen in the reflection and through the surface, before their filters; the
  // refraction multiplies transparency by what passes for the alpha.
  virtual Color traceReflection();
  virtual Color traceRefraction(Color& transparency);
  virtual float glossinessToLobeParam(float g) = 0;
  virtual void initReflectionSampler(S& sampler) = 0;
  // The model's highlight for the unit light direction dir, weighted against direction sampling.
  virtual void evalHilight(Color* out, float cosLight, const Vector& dir, float probLight) = 0;
  virtual void setupPointDone() {}

  // Fills the fields of the Ward, Blinn and TheNyra samplers that they share.
  void initLobeSampler(GlossyReflectionSampler& s, float limit);
  // value * p^2 / (4 value^2 + p^2) times reflectFilter, after the soft edge of all but TheNyra.
  void finishHilight(Color* out, float value, float cosLight, float probLight, bool soften) const;
  // Fills the glossy refraction samplers about axis; ior is what the irradiance sampler keeps.
  void initRefractionSamplers(const Vector& axis, float ior);
  // The model's highlight for a light from dir, unless rayFlags ask for none.
  Color hilightLight(int rayFlags, float cosLight, const Vector& dir, float p);

  S reflectSampler;
  ReflectionIrradianceSampler<S> reflectIrradianceSampler;
  RefractionIrradianceSampler refractIrradianceSampler;
  PhongRefractionSampler refractSampler;
  DiffuseReflectionSampler diffuseSampler;
  ReflectBRDF<S> reflectLayer;
  RefractBRDF<S> refractLayer;
  DiffuseBRDF_name_in_use<S> diffuseLayer;

 private:
  // The lobe frame and the anisotropic stretch of setupPoint.
  void setupLobeFrame(NyraContext& rc);
  // A sharp ray through the surface with flags F along D.
  Color traceSharpRefraction(NyraContext& rc, int flags, const Vector& D, Color& transparency);
};

class PhongBRDF : public DRR_BRDF<PhongReflectionSampler> {
 public:
  float glossinessToLobeParam(float g) override;
  void initReflectionSampler(PhongReflectionSampler& s) override;
  void evalHilight(Color* out, float cosLight, const Vector& dir, float probLight) override;
};

class BlinnBRDF : public DRR_BRDF<BlinnReflectionSampler> {
 public:
  float glossinessToLobeParam(float g) override;
  void initReflectionSampler(BlinnReflectionSampler& s) override;
  void evalHilight(Color* out, float cosLight, const Vector& dir, float probLight) override;
};

class WardBRDF : public DRR_BRDF<WardReflectionSampler> {
 public:
  float glossinessToLobeParam(float g) override;
  void initReflectionSampler(WardReflectionSampler& s) override;
  void evalHilight(Color* out, float cosLight, const Vector& dir, float probLight) override;
};

class TheNyraBRDF : public DRR_BRDF<TheNyraReflectionSampler> {
 public:
  float glossinessToLobeParam(float g) override;
  void initReflectionSampler(TheNyraReflectionSampler& s) override;
  void evalHilight(Color* out, float cosLight, const Vector& dir, float probLight) override;
};

extern template class DRR_BRDF<PhongReflectionSampler>;
extern template class DRR_BRDF<BlinnReflectionSampler>;
extern template class DRR_BRDF<WardReflectionSampler>;
extern template class DRR_BRDF<TheNyraReflectionSampler>;
extern template class ReflectionIrradianceSampler<PhongReflectionSampler>;
extern template class ReflectionIrradianceSampler<BlinnReflectionSampler>;
extern template class ReflectionIrradianceSampler<WardReflectionSampler>;
extern template class ReflectionIrradianceSampler<TheNyraReflectionSampler>;

}  // namespace NUtils
