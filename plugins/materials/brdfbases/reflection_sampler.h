// The sampler of the reflection BRDF: a Blinn, Phong or Ward lobe, or a mirror when the
// glossiness is above 0.9999. The core's normals face the ray, so the samplers use them as they
// are on either side.
#pragma once

#include "core/shading/samplers.h"
#include "sdk/interfaces/context.h"
#include "sdk/interfaces/textures.h"
#include "sdk/math/color.h"
#include "sdk/math/matrix.h"
#include "sdk/math/vector.h"

namespace NUtils {

class ReflectionBRDF : public BRDFSampler, public BSDFSampler {
 public:
  enum ShaderType { blinn = 0, phong = 1, ward = 2 };

  struct Setup {
    Color color{1.0f, 1.0f, 1.0f};
    Color opacity{1.0f, 1.0f, 1.0f};  // max(0, 1 - transparency)
    float reflectionGlossiness = 0.8f;
    float hilightGlossiness = 0.8f;
    int subdivs = 8;
    float cutoff = 0.01f;
    int backSideAllowed = 0;  // "back_side"
    float anisotropy = 0.0f;
    UVWGenInterface* uvwGen = nullptr;
    float rotation = 0.0f;  // radians
    int twoSided = 1;
    int traceReflections = 1;
    int samplerId = 0;
    int shaderType = blinn;
  };
  void init(const NyraContext& rc, const Setup& s);

  Color getDiffuseColor(Color& lightMult) override;
  Color getLightMult(Color& lightMult) override;
  Color eval(const NyraContext& rc, const Vector& dir, Color& lightColor, Color& origLightColor, float probLight,
             int flags) override;
  int getNumSamples(const NyraContext& rc, int doDiffuse) override;
  Color getTransparency(const NyraContext&) override { return passColor; }
  NyraContext* getNewContext(const NyraContext& rc, int& samplerID, int doDiffuse) override;
  float setupContext(const NyraContext& rc, NyraContext& nrc, float uc, int doDiffuse) override;
  RenderChannelsInfo* getRenderChannels() override;
  BRDFSampler* getBRDF(BSDFSide side) override;

  // Blinn and Ward: a reflected direction through a half vector drawn from the lobe (false when
  // it is below the geometric normal), with its probability.
  virtual bool sampleHalfVector(const NyraContext& rc, float uc, float u, Vector& dir, float& prob);
  // Blinn and Ward: the density with which the rays take the light direction dir, seen along
  // view (0 below the geometric surface, where the rays are dropped).
  virtual float evalLobe(const NyraContext& rc, const Vector& dir, const Vector& view);
  // The lobe parameter of a glossiness for this sampler's type; -1 for a mirror.
  virtual float glossyToExponent(float glossiness);

  // The frame of the anisotropic lobe at rc.
  Matrix anisotropicFrame(const NyraContext& rc) const;
  static Vector mirror(const Vector& v, const Vector& n) { return v - n * float(2.0 * dot(v, n)); }

  Color reflectColor{0.0f, 0.0f, 0.0f};
  Color color{1.0f, 1.0f, 1.0f};
  Color passColor{1.0f, 1.0f, 1.0f};
  int backFacing = 0;
  int twoSided = 1;
  int traceReflections = 1;
  float hilightExp = -1.0f, reflectExp = -1.0f;
  int numSamples = 64;
  int samplerId = 0;
  int skip = 0;
  float anisotropy = 0.0f, rotation = 0.0f;
  UVWGenInterface* uvwGen = nullptr;
  int shaderType = blinn;
  Matrix frame;  // of the lobe, built by getNewContext
};

}  // namespace NUtils
