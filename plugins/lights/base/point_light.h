// The point-light base: a photometric light at one point, optionally with a size that softens
// its shadows; its pooled light samplers and its own evaluation through the DMC sampler.
#pragma once

#include "core/shading/services.h"
#include "plugins/framework/bsdf_plugin.h"
#include "plugins/lights/base/common_light.h"

namespace NUtils {

class PhotoPointLight;

// The run of a light's shadow samples at rc, as the light loop sizes the runs of lights with
// subdivs: a soft shadow takes subdivs² × subdivs_mult samples (one for subdivs of 0 or less), one
// on a pass that suppresses sampling unless the ray keeps soft shadows (flag 0x100), and one past
// a path's first hit; a hard shadow one sample.
RunAsk shadowRunAt(const NyraContext& rc, bool soft, int subdivs);
// The count a sampler of such a light answers (getSamplerFlags): subdivs² × subdivs_mult of the
// render's DMC sampler, at most the largest run, for a soft shadow; 0 for a hard one and on a pass
// that suppresses sampling unless the ray keeps soft shadows.
int shadowSamplerCount(const NyraContext& rc, bool soft, int subdivs);
// Whether flag 0x100 keeps a light's soft shadows on rc's pass, and the flag its shadow child then
// takes.
bool keepsSoftShadows(const NyraContext& rc);
constexpr int kChildKeepsSoftShadows = 0x80000;

// The light sampler of one shading point, taken from the pool of its render thread.
class PhotoPointLightSampler : public LightSampler {
public:
  int getSamplerFlags(const NyraContext&, int) override { return 0; }
  NyraContext* sampleLight(const NyraContext& rc, void* reserved, int& sequenceId, int& flags) override;
  float setupSampleDirection(const NyraContext& rc, NyraContext& child, float u) override;
  void getSampleColor(const NyraContext& child, LightSampleResult& result) override;
  float getPdf(const NyraContext&, const Vector&) override { return 1e18f; }

  PhotoPointLight* light = nullptr;
  int flags = 0;
  Color attenuation{0.0f, 0.0f, 0.0f};
  Color color{0.0f, 0.0f, 0.0f};
  Color shadowColor{0.0f, 0.0f, 0.0f};
  TracePoint shadowOrigin{0.0, 0.0, 0.0};
  Vector centreDirection{0.0f, 0.0f, 0.0f};
  // The vector from the shadow origin to the point of the current sample.
  Vector sampleVector{0.0f, 0.0f, 0.0f};

private:
  // Whether the samples' shadow rays are traced (the light's and the global shadows, or the
  // flags' shadow bit): fixed by sampleLight for its shading point.
  bool traced = false;
  // Whether every sample of the shading point takes one point of the light (samplePointFixed),
  // found by sampleLight: its vector and the end of its shadow segment.
  bool fixedPoint = false;
  Vector fixedVector{0.0f, 0.0f, 0.0f};
  float fixedEnd = 1.0f;
};

using PhotoPointLightSamplerElement = PoolElement<PhotoPointLightSampler>;

// One evaluation of a point light's direct light: the samples of the DMC sampler, each tracing
// a shadow ray towards a point on the light and evaluating the BRDF.
class SoftPointShadowSampler : public AdaptiveColorSampler {
public:
  SoftPointShadowSampler(const NyraContext& rc, BRDFSampler& brdf, PhotoPointLight& light, const Color& attenuation,
                         const Vector* frame, int flags);
  Color getSample(const NyraContext& rc, NyraContext& child, float u, float* weight) override;
  void multResult(float factor) override;

  TracePoint shadowOrigin{0.0, 0.0, 0.0};
  Vector centreDirection{0.0f, 0.0f, 0.0f};
  PhotoPointLight* light;
  BRDFSampler* brdf;
  Color attenuation;
  const Vector* frame;
  int flags;
  // What every sample of the shading point takes from the light: its colours there, its sample
  // flags and whether the shadow rays are traced.
  Color color{0.0f, 0.0f, 0.0f};
  Color shadowColor{0.0f, 0.0f, 0.0f};
  int lightSampleFlags = 0;
  bool traced = false;
  Color rawAccumulator{0.0f, 0.0f, 0.0f};
  Color diffuseAccumulator{0.0f, 0.0f, 0.0f};
  Color specularAccumulator{0.0f, 0.0f, 0.0f};
};

class PhotoPointLight : public PhotoLight {
public:
  // flags: lightNoPhotometricParams and lightNoShadowRadiusParams, as the type's table uses them.
  PhotoPointLight(NyraPluginDesc* desc, int flags);
  ~PhotoPointLight() override;

  // The photometric rows, then (unless lightNoShadowRadiusParams) shadowRadius and
  // areaSpeculars, and always shadowSubdivs.
  template <class T>
  static void pointParameters(ParamTable<T>& p, int flags);

  // The vector from origin to the point of the light that (u, v) choose; end receives the end
  // of the shadow segment in units of that vector. frame is an optional basis {u, v, d}.
  virtual void samplePoint(Vector& result, const NyraContext& rc, const TracePoint& origin, float u, float v,
                           float& end, const Vector* frame) = 0;
  // Whether samplePoint without a frame gives one point for every u and v while the light has no
  // soft shadows: a shading point's samples then share it, and one below the surface leaves the
  // point unlit without a sample.
  virtual bool samplePointFixed() const { return false; }
  // The vector from the shading point towards the light's centre (not normalised); by default the
  // light's position at the context's time less the shading point.
  virtual void getLightDirection(Vector& result, const NyraContext& rc);
  // What multiplies the light at the shading point.
  virtual void getAttenuation(Color& result, const NyraContext& rc) = 0;

  void renderBegin(NyraRenderer* renderer) override;
  void renderEnd(NyraRenderer* renderer) override;
  void frameBegin(NyraRenderer* renderer) override;
  void frameEnd(NyraRenderer* renderer) override;
  // The shadow radius is a size of the light (0: none).
  void prepareFrame(NyraRenderer* renderer, PluginNumbers& numbers) override;

  // The light loop takes illuminate (evalDirect): its soft shadows' run and its render channels.
  bool illuminatesItself() override { return true; }
  LightSampler* newLightSampler(const NyraContext& rc) override;
  void deleteLightSampler(const NyraContext& rc, LightSampler* sampler) override;

  // The light's direct light at rc through the BRDF, with soft shadows when the light has a
  // size; its parts go to the light's render channels.
  Color evalDirect(const NyraContext& rc, BRDFSampler& brdf, IrradSample* skip, const Vector* frame);

  // Photons of the point-light shapes, leaving at the shared photon time with the light's colour
  // times the photon's multiplier (photonMult) times the shape's factor: from the light's position
  // uniformly over the sphere (factor 2, densities 1 and kSphereDirDensity); over the cap of the
  // cone of half angle acos(cosHalf) around the light's -z axis (factor 1 - cosHalf, densities 1
  // and coneDirDensity); along -direction from the disc of the radius in the light's x-y plane
  // around its origin (the frame's transform and colour; factor radius^2 / sqrt 2, densities
  // discOriginDensity and the delta kDeltaDirDensity). Direction densities are 2 pi times the
  // density per solid angle (1 for the uniform hemisphere).
  void emitSpherePhoton(NyraContext& P, float weight);
  void emitConePhoton(NyraContext& P, float weight, float cosHalf);
  void emitDiscPhoton(NyraContext& P, float weight, float radius, const Vector& direction);
  static constexpr float kSphereDirDensity = 0.5f;
  static constexpr float kDeltaDirDensity = 1e18f;
  // 1 / (1 - cosHalf); the delta for a cone of no angle.
  static float coneDirDensity(float cosHalf);
  // 1 / (pi radius^2); 1e18 for a disc of no area.
  static float discOriginDensity(float radius);
  // The densities for the disc's photon record (a ray arriving at the light): the origin density,
  // and the delta for a ray along `direction` (against the photons), else 0.
  static void discPhotonBounds(const void* record, float radius, const Vector& direction, float& first,
                               float& second);

  // Shared by the samplers: where shadow rays start, whether they are traced, the flags of the
  // samples and the cut-off.
  TracePoint shadowOriginAt(const NyraContext& rc) const;
  bool tracesShadows(const NyraContext& rc) const;
  int sampleFlags(const NyraContext& rc) const;
  bool belowCutoff(const Color& att, const Color& c) const;
  // The unit vector from the shading point towards the light's centre (the vector itself where it
  // has no length); the one fixed for the frame, where the light's direction is the same everywhere.
  Vector centreDirectionAt(const NyraContext& rc) { return centreFixed ? fixedCentre : centreDirectionFrom(rc); }
  // Fixes centreDirectionAt for the frame to the unit form of d (until the next frame begins).
  void fixCentreDirection(const Vector& d);

  // centreDirectionAt where it is not fixed.
  Vector centreDirectionFrom(const NyraContext& rc);

  float shadowRadius = 0.0f;
  int shadowSubdivs = 8;
  int softShadows = 0;
  int areaSpeculars = 0;
  PerThreadPools<PhotoPointLightSamplerElement>* samplerPools = nullptr;
  int dmcSequenceId = 0;
  // Whether this render has said that it clamps the shadow subdivs.
  SubdivsNotice shadowClampNotice;
  bool centreFixed = false;
  Vector fixedCentre{0.0f, 0.0f, 0.0f};
};

template <class T>
void PhotoPointLight::pointParameters(ParamTable<T>& p, int flags) {
  photoParameters(p, flags);
  if (!(flags & lightNoShadowRadiusParams)) {
    p.addParamFloat("shadowRadius", &PhotoPointLight::shadowRadius, 0.0f, -1,
                    "The size of the light; 0.0 is a point light, larger values produces soft (area) shadows");
    p.addParamBool("areaSpeculars", &PhotoPointLight::areaSpeculars, false, -1,
                   "If true, the hilights will match the shape of the light; if false, hilights will always be "
                   "calculated as from a point light");
  }
  p.addParamInt("shadowSubdivs", &PhotoPointLight::shadowSubdivs, 8, -1);
}

}  // namespace NUtils
