// The anisotropic glossy reflection samplers: BlinnBSDF (a normalised half-vector lobe) and
// WardBSDF (a Ward lobe), both over a tangent frame around the shading normal, oriented by a UVW
// generator or a reference axis, rotated and stretched by the anisotropy.
//
// A BRDF that embeds one (the plug-ins, a car paint's coat) sets the anisotropy fields and then
// calls initGlossy: the frame is built there, after the exponents.
#pragma once

#include <cmath>

#include "core/textures.h"
#include "plugins/materials/brdfbases/glossy_reflective.h"
#include "sdk/math/matrix.h"

namespace NUtils {

// The density of a Blinn lobe sample: the half vector's cosine cosT to the power e, times
// (e + 1) / 2, over |w|, w the view direction's doubled cosine to it. A half vector on the
// equator (cosT 0, and then w 0 for a view along the normal) has density 0, not 0/0.
inline float blinnSampleDensity(float cosT, float e, float w) {
  const float p = std::pow(cosT, e) * (e + 1.0f) * 0.5f;
  return p == 0.0f ? 0.0f : p / std::fabs(w);
}

class BlinnBSDF : public GlossyReflectiveBRDF {
 public:
  // The anisotropy of the point, its rotation (radians), the generator that orients it (null: the
  // reference axis) and the dark-edge fix; read by initGlossy.
  void setAnisotropy(float anisotropy, float rotation, UVWGenInterface* uvwgen, int fixDarkEdges);

  // The tangent frame at rc with normal n from the anisotropy fields: (U, V, n), U and V stretched.
  void initFrame(const NyraContext& rc, const Vector& n, Matrix& frame) const;

  // The lobe. sampleDirection draws a reflected direction for the sample (u, v) of the viewing
  // direction V with its probability; evalHighlight is the highlight value towards a light;
  // reflectionProbability the probability of sampling a direction.
  virtual void sampleDirection(Vector& dir, float u, float v, const Vector& view, float& prob);
  virtual float evalHighlight(const Vector& lightDir, const Vector& view);
  virtual float reflectionProbability(const Vector& dir, const Vector& view);
  float convertGlossiness(float glossiness) override;

  void setupLobe(const NyraContext& rc) override;
  float highlightValue(const NyraContext& rc, const Vector& lightDir) override { return evalHighlight(lightDir, rc.viewDir); }
  float sampleLobe(const NyraContext& rc, NyraContext& child, float uc) override;

  // The normalised half-vector lobe of exponent e for the direction d seen along v.
  float blinnLobe(const Vector& d, const Vector& v, float e) const;

  // The frame coordinates of a world direction (h = x U + y V + z n), normalised when longer than
  // minLength.
  Vector frameCoordinates(const Vector& h, float minLength) const;

  Matrix frame{Vector(1.0f, 0.0f, 0.0f), Vector(0.0f, 1.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f)};
  Matrix inverseFrame{Vector(1.0f, 0.0f, 0.0f), Vector(0.0f, 1.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f)};
  float anisotropy = 0.0f;
  float anisotropyRotation = 0.0f;
  UVWGenInterface* uvwgen = nullptr;
  Vector referenceAxis{0.0f, 0.0f, 1.0f};
  int fixDarkEdges = 1;
};

class WardBSDF : public BlinnBSDF {
 public:
  void sampleDirection(Vector& dir, float u, float v, const Vector& view, float& prob) override;
  float evalHighlight(const Vector& lightDir, const Vector& view) override;
  float reflectionProbability(const Vector& dir, const Vector& view) override;
  // The roughness (1 - g)^2: never negative.
  float convertGlossiness(float glossiness) override;
};

}  // namespace NUtils
