// The subsurface BRDFs' shading: the map owner and settings of a plug-in (SSSParams), the sampler
// that computes the prepass's irradiance samples, the dipole BSDF of a shading point with its
// single scattering, the phase-function BRDF and the subsurface volume, and the layered BSDF of
// the complex type (a Phong specular and a diffuse layer over the subsurface one).
#pragma once

#include "core/shading/samplers.h"
#include "core/shading/services.h"
#include "plugins/materials/brdfbases/phong.h"
#include "plugins/materials/brdfdiffuse/diffuse_sampler.h"
#include "plugins/materials/brdfsss2/illumination_map.h"
#include "sdk/interfaces/context.h"

namespace NUtils {

// Render channels the subsurface BRDFs write: the direct lighting and the subsurface result.
constexpr int kChannelLighting = 107;
constexpr int kChannelSSS = 133;

// A plug-in's subsurface settings, per-frame tables and illumination map; the owner of the map
// the core's prepass fills.
class SSSParams : public IrradianceMapOwner {
 public:
  int rate = -1;
  int mapWord = 0;
  int threads = 1;
  float accuracy = 1.0f;
  int mapIndex = -1;
  IlluminationMap tree;
  float ior = 1.33f;
  int subdivs = 8;
  float g = 0.0f;
  int mode = 1;
  int front = 1, back = 1, scatterGI = 0;
  int refractionDepth = 5;
  float lodThreshold = 4.0f;
  float blur = 1.2f;
  SSSFrameTables tables;

  // The map's set-up record: the words the core reads are the thresholds (0.4 and 100, so every
  // normal agrees), one interpolated sample and the prepass rate as both rates.
  IrradianceMapSettings mapSettings() const;

  IrradianceMap* newIrradianceMap() override;
  void deleteIrradianceMap(IrradianceMap* map) override;
  // Builds the tree from the finished map's samples.
  void irradianceMapDone(IrradianceMap** map) override;
};

// A diffuse BRDF of roughness r: light x colour x c^(1 - r) (2 - r) / 2, with c the cosine to
// the normal, weighted against the light's sampling at gathering points.
class DiffuseBRDFRoughness : public BRDFSampler, public BSDFSampler {
 public:
  void init(const NyraContext& rc, const Color& color, float roughness);
  Color getDiffuseColor(Color& lightMult) override;
  Color getLightMult(Color& lightMult) override;
  Color eval(const NyraContext& rc, const Vector& dir, Color& lightColor, Color& origLightColor, float probLight,
             int flags) override;
  BRDFSampler* getBRDF(BSDFSide side) override;
  NyraVolume* getVolume(const NyraContext&) override { return nullptr; }

  Color diffuse{0.0f, 0.0f, 0.0f};
  int gathering = 0;
  float roughness = 0.0f;
  int answerBackSide = 1;
  Vector normal{0.0f, 0.0f, 1.0f};
};

// The light of a prepass sample: the direct light (and with scatter GI the indirect light) on a
// white-normalised diffuse of the reflectance, written into the map's record.
class SSSLightMapSampler : public IrradianceSampler {
 public:
  SSSLightMapSampler(int flags, const Color& reflectance, int scatterGI)
      : flags(flags), reflectance(reflectance), scatterGI(scatterGI) {}
  Color getIrradiance(NyraContext& rc, int data, IrradianceSample* sample) override;

  int flags;
  Color reflectance;
  int scatterGI;
};

// The phase function's BRDF at a point inside the medium: Henyey-Greenstein of the plug-in's g.
class PhaseFunctionBRDF : public BRDFSampler, public BSDFSampler {
 public:
  PhaseFunctionBRDF(const Color& color, float g) : color(color), g(g) {}
  Color getDiffuseColor(Color& lightMult) override;
  Color getLightMult(Color& lightMult) override;
  Color eval(const NyraContext& rc, const Vector& dir, Color& lightColor, Color& origLightColor, float probLight,
             int flags) override;
  void traceForward(NyraContext& rc, int doDiffuse) override;
  Color getTransparency(const NyraContext&) override { return Color(0.5f, 0.5f, 0.5f); }
  BRDFSampler* getBRDF(BSDFSide) override { return this; }
  NyraVolume* getVolume(const NyraContext&) override { return nullptr; }

  Color color;
  float g;
};

// One in-scattering sample along a ray inside the medium: a distance drawn by the smallest
// extinction, the light there through the phase function from both sides.
class SSSSingleScatterSampler : public AdaptiveColorSampler {
 public:
  SSSSingleScatterSampler(const Color& sigmaT, const PhaseFunctionBRDF& phase, float exitDistance)
      : sigmaT(sigmaT), phase(phase), exitDistance(exitDistance) {}
  Color getSample(const NyraContext& rc, NyraContext& nrc, float uc, float* weight) override;
  void multResult(float) override {}

  Color sigmaT;
  PhaseFunctionBRDF phase;
  float exitDistance;
};

// What the subsurface volume reads of its plug-in at a point.
class SSSVolumeSource {
 public:
  virtual ~SSSVolumeSource() = default;
  virtual const SSSParams& sssParams() const = 0;
  // The reflectance and the radius (scene units) at rc.
  virtual void volumeColors(const NyraContext& rc, Color& reflectance, Color& radius) = 0;
};

// The medium of single-scatter mode 3: the absorption of the subsurface coefficients along a
// segment and, in mode 2, the in-scattered light.
class FastSSS2Volume : public NyraVolume {
 public:
  void sampleVolume(NyraContext& rc) override;
  float getIOR(const NyraContext&) override { return source ? source->sssParams().ior : 1.0f; }
  float getMaxDensity(const NyraContext& rc) override;
  DipoleCoefficients coefficientsAt(const NyraContext& rc) const;

  SSSVolumeSource* source = nullptr;
};

class FastSSS2BSDF : public DiffuseBRDFRoughness {
 public:
  // Sets the point up from the reflectance R and the radius (in centimetres, divided by the
  // units factor u); volume: the medium of mode 3, or null.
  void init(const NyraContext& rc, SSSParams* params, const Color& R, const Color& radius, float u, int rate,
            NyraVolume* volume);
  // The colour of the point: diffuse (secondary rays), the prepass's, or the final image's.
  Color shade(NyraContext& rc, int flags);
  // The single-scattered light; the ambient share is added into X.
  Color singleScatter(NyraContext& rc, int flags, Color& X);
  // The illumination map's irradiance at the point during the prepass, front and back.
  Color prepassIrradiance(NyraContext& rc);

  Color getDiffuseColor(Color& lightMult) override;
  Color getLightMult(Color& lightMult) override;
  Color eval(const NyraContext& rc, const Vector& dir, Color& lightColor, Color& origLightColor, float probLight,
             int flags) override;
  void multiplyLight(float m) override { accumulated *= m; }
  void lightFinished(int) override {
    total += accumulated;
    accumulated.makeZero();
  }
  void traceForward(NyraContext& rc, int doDiffuse) override;
  Color getTransparency(const NyraContext& rc) override;
  BRDFSampler* getBRDF(BSDFSide side) override { return side == bsdfSideBack ? nullptr : this; }
  NyraVolume* getVolume(const NyraContext&) override { return volume; }

  SSSParams* params = nullptr;
  Color reflectance{0.0f, 0.0f, 0.0f};
  DipoleCoefficients k;
  int simple = 0;
  int backSide = 0;
  NyraVolume* volume = nullptr;
  Color accumulated{0.0f, 0.0f, 0.0f};
  Color total{0.0f, 0.0f, 0.0f};
};

// The complex type's layered BSDF: specular, diffuse and subsurface layers.
class FastSSS2ComplexBSDF : public LayeredBSDF {
 public:
  void traceForward(NyraContext& rc, int doDiffuse) override;
  RenderChannelsInfo* getRenderChannels() override { return nullptr; }
  // One-sided, but with the subsurface volume the layers answer the back too: the refracted ray
  // that leaves the volume there is the subsurface layer's to trace, which the layers above it,
  // answering no front from behind, would otherwise hide.
  BRDFSampler* getBRDF(BSDFSide side) override {
    return side == bsdfSideBack && !subsurfaceLayer.volume ? nullptr : LayeredBSDF::getBRDF(side);
  }

  MyDiffuseBRDF diffuseLayer;
  PhongBSDF specularLayer;
  FastSSS2BSDF subsurfaceLayer;
};

// The Fresnel weight of the complex type's specular layer for the ray d at the normal N.
float sssFresnelWeight(const Vector& d, const Vector& N, float ior);

}  // namespace NUtils
