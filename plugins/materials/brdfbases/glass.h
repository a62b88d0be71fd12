// The glass samplers: the common base (transparency, shadows, alpha, the refracted ray with its
// relative index and total internal reflection, the exit colour at the depth limit), clear glass
// and frosted glass with its glossy lobe and dispersion.
//
// The core turns the normals of a hit to face the ray and sets backSide when it did; the
// samplers take the outward normal as the shading normal negated on a back-side hit.
#pragma once

#include "core/plugin_numbers.h"
#include "core/shading/samplers.h"
#include "sdk/interfaces/context.h"
#include "sdk/math/color.h"
#include "sdk/math/matrix.h"
#include "sdk/math/vector.h"

namespace NUtils {

class IrradianceMap;

// The channels of a BRDF's reflection or refraction: result, filter and raw colour (-1: off).
RenderChannelsInfo* reflectChannels();
RenderChannelsInfo* refractChannels();

// Sharp refraction of d about n with the relative index eta (inside over outside), carrying the
// two direction derivatives along. The ray enters when dot(n, d) < 0. Answers true on total
// internal reflection, out being d mirrored about n.
bool refractWithDerivatives(const Vector& d, const Vector& n, float eta, const Vector& dDx, const Vector& dDy,
                            Vector& out, Vector& outDx, Vector& outDy);

// Refraction of d through a lobe normal m (outward) with index eta. An entering ray beyond the
// critical angle bends with sinT 0.95; a leaving one is totally reflected: false.
bool refractThroughNormal(const Vector& d, const Vector& m, float eta, Vector& out);

// A direction of the Phong lobe of the exponent around the frame's third column, for the sample
// values uc (the cosine) and u (the angle).
Vector lobeDirection(const Matrix& frame, float uc, float u, float exponent);

// Glossiness to lobe exponent: -1 (sharp) above 0.9999, else 1/(1 - g)^3.5 - 1.
float glossyExponent(float glossiness);

// What a glass's index of refraction makes, for the plug-in's check of its numbers: the squares of
// the index and of its inverse, which the refraction takes in single precision (an index of 1e25
// or 1e-25 makes one of them infinite), and with dispersion (an Abbe number above 0) the squares
// of the indices at the ends of the sampled wavelengths. An index of 0 or below (or NaN) does not
// bend the ray and makes nothing.
void checkGlassIndex(PluginNumbers& numbers, float ior, float abbeNumber);

// What a glass plug-in hands its sampler besides the colours.
struct GlassSettings {
  float ior = 1.55f;
  float cutoff = 0.01f;
  int affectShadows = 0;
  int affectAlpha = 0;
  int traceRefractions = 1;
  int traceDepth = -1;  // -1: the global depth
  int exitColorOn = 0;
  Color reflectExitColor{0.0f, 0.0f, 0.0f};
  Color refractExitColor{0.0f, 0.0f, 0.0f};
  NyraVolume* volume = nullptr;
};

class GlassBRDFBase : public BRDFSampler, public BSDFSampler {
 public:
  // Fills the sampler for rc from the blended colour and transparency.
  void initGlass(const NyraContext& rc, const Color& color, const Color& transparency, const GlassSettings& s);

  Color getDiffuseColor(Color& lightMult) override;
  Color getLightMult(Color& lightMult) override;
  Color eval(const NyraContext& rc, const Vector& dir, Color& lightColor, Color& origLightColor, float probLight,
             int flags) override;
  void traceForward(NyraContext& rc, int doDiffuse) override;
  int getNumSamples(const NyraContext&, int) override { return 0; }
  Color getTransparency(const NyraContext&) override { return shadowTransparency ? refractionColor : transparencyColor; }
  Color getAlpha(const NyraContext& rc, int) override;
  NyraContext* getNewContext(const NyraContext& rc, int& samplerID, int doDiffuse) override;
  float setupContext(const NyraContext& rc, NyraContext& nrc, float uc, int doDiffuse) override;
  RenderChannelsInfo* getRenderChannels() override { return writeChannels ? refractChannels() : nullptr; }
  bool passesAlpha(const NyraContext& rc) const override { return alphaPasses(rc); }

  // Either side: the core asks for the BRDF of the side the ray sees, and glass refracts from both.
  BRDFSampler* getBRDF(BSDFSide) override { return this; }
  NyraVolume* getVolume(const NyraContext&) override { return glassVolume; }

  // The kind of the contexts spawned for refracted rays.
  virtual int getSpawnRayKind(const NyraContext&) { return 0; }

  // The alpha of the surface for the alpha coming from behind it.
  Color alphaFor(const NyraContext& rc, const Color& incoming) const;
  // Whether the alpha seen through the glass is the surface's (affectAlpha, on a ray that passes
  // alpha on).
  bool alphaPasses(const NyraContext& rc) const;
  // The core's sampling of the refracted rays; the alpha they see passed on where alphaPasses.
  void traceRefraction(NyraContext& rc, int doDiffuse);
  // Writes the alpha seen through the glass, over the share it refracts, as the surface's own;
  // what its transparency lets through shows the alpha behind it.
  void passAlpha(NyraContext& rc, const Color& seen);
  // relativeIor for rc's ray from the glass volume and the one outside (kept without a volume).
  void updateRelativeIor(const NyraContext& rc);
  // refractedDir and its derivatives for rc's ray (the ray itself past the depth limit).
  void refractRay(const NyraContext& rc);
  // At the depth limit with an exit colour: writes the result and answers true.
  bool exitColorStep(NyraContext& rc);
  // Writes the result colour raw x refractionColor with transparency, alpha and channels.
  void writeResult(NyraContext& rc, const Color& raw, const Color& alpha);

  static bool backHit(const NyraContext& rc) { return rc.backSide != 0; }
  static Vector outwardNormal(const NyraContext& rc) { return backHit(rc) ? -rc.normal : rc.normal; }

  Color refractionColor{0.0f, 0.0f, 0.0f};
  Color transparencyColor{0.0f, 0.0f, 0.0f};
  Color reflectExitColor{0.0f, 0.0f, 0.0f};
  Color refractExitColor{0.0f, 0.0f, 0.0f};
  float relativeIor = 1.55f;
  float cutoff = 0.01f;
  Vector refractedDir{0.0f, 0.0f, 1.0f};
  Vector refractedDirDx{0.0f, 0.0f, 0.0f}, refractedDirDy{0.0f, 0.0f, 0.0f};
  int shadowTransparency = 0;
  int affectAlpha = 0;
  float spawnDistance = 1e18f;
  int traceRefractions = 1;
  int exitColorOn = 0;
  bool totalInternalReflection = false;
  NyraVolume* glassVolume = nullptr;
  int maxDepth = 5;
  int writeChannels = 1;
};

// Clear glass: one sharp refracted ray.
class GlassBRDF : public GlassBRDFBase {};

// Frosted glass: the refracted ray spread by a lobe of normals, optionally dispersive.
class GlossyGlassBRDF : public GlassBRDFBase {
 public:
  // After initGlass: glossiness (1 when glossy effects are off), subdivs and the Abbe number
  // (below 0 or 0: no dispersion).
  void initGlossy(float glossiness, int subdivs, float abbeNumber);

  void traceForward(NyraContext& rc, int doDiffuse) override;
  int getNumSamples(const NyraContext& rc, int doDiffuse) override;
  NyraContext* getNewContext(const NyraContext& rc, int& samplerID, int doDiffuse) override;
  float setupContext(const NyraContext& rc, NyraContext& nrc, float uc, int doDiffuse) override;
  int getSpawnRayKind(const NyraContext& rc) override { return (dispersionOn && rc.wavelength == 0.0f) ? 2 : 1; }

  // The samples of a run of its subdivs at rc: the core's rule (SampleRuns::subdivsSamples).
  int samplesAt(const NyraContext& rc) const;

  int subdivs = 8;
  float exponent = -1.0f;
  Matrix normalFrame, viewFrame;
  int dispersionOn = 0;
  float abbe = -1.0f;
  // The plug-in's interpolation map for the point's render, null for none.
  IrradianceMap* interpolationMap = nullptr;
};

}  // namespace NUtils
