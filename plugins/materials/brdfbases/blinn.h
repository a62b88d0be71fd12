// The anisotropic glossy reflection samplers: BlinnBSDF (a normalised half-vector lobe) and
// WardBSDF (a Ward lobe), both over a tangent frame around the shading normal, oriented by a UVW
// generator or a reference axis, rotated and stretched by the anisotropy.
//
// A BRDF that embeds one (the plug-ins, a car paint's coat) sets the anisotropy fields and then
// calls initGlossy: the frame is built there, after the exponents.
#pragma once

#include <cmath>

#include "plugins/materials/brdfbases/glossy_reflective.h"
#include "sdk/interfaces/textures.h"
#include "sdk/math/matrix.h"

namespace NUtils {

// The half-vector lobes. A lobe draws its half vector in the coordinates of a frame M (the
// tangents, stretched by the anisotropy, and the normal) as the unit l, which lies along M l in the
// world; the direction is the view reflected about it. Densities are per solid angle times 2 pi,
// as the core's `rayProb`.

// The density of a Blinn lobe sample: the half vector's cosine cosT to the power e, times
// (e + 1) / 2, over |w|, w the view direction's doubled cosine to it. A half vector on the
// equator (cosT 0, and then w 0 for a view along the normal) has density 0, not 0/0.
inline float blinnSampleDensity(float cosT, float e, float w) {
  const float p = std::pow(cosT, e) * (e + 1.0f) * 0.5f;
  return p == 0.0f ? 0.0f : p / std::fabs(w);
}

// The density of a Ward lobe of roughness alpha at a direction whose half vector has the cosine z
// with the lobe's normal and the doubled cosine w with the view: the half vector's
// exp(-tan^2 / alpha) / (pi alpha z^3) over 2 |w|. 0 for a roughness of 0, a half vector within
// 0.001 of the equator, or one the view grazes (|w| below 1e-6).
float wardHalfVectorDensity(float z, float alpha, float w);

// The same for a sample drawn at u, whose half vector lies at tan^2 = -alpha log(1 - u), so that
// exp(-tan^2 / alpha) is 1 - u; a roughness of 0 is a mirror and a half vector the view grazes
// one too (1e18, the density that takes the whole weight).
float wardSampleDensity(float u, float cosT, float alpha, float w);

// The unit world half vector of the frame coordinates l (unit), and the factor by which the map
// l -> M l / |M l| scales densities there: |M l|^3 / |det M| (1 for an orthonormal frame).
Vector frameHalfVector(const Matrix& frame, const Vector& l, float& stretch);

// The unit half vector that reflects the view v into d, of the two that do the one on the lobe's
// side of the frame, with its unit frame coordinates `local` and the density factor of the
// stretch there; zero (and a factor 0) where d is v or the frame is singular.
Vector lobeHalfVector(const Vector& d, const Vector& v, const Matrix& frameInverse, Vector& local, float& stretch);

// The densities with which a Blinn lobe of exponent e and a Ward lobe of roughness alpha draw the
// direction d seen along v.
float blinnLobeDensity(const Vector& d, const Vector& v, const Matrix& frameInverse, float e);
float wardLobeDensity(const Vector& d, const Vector& v, const Matrix& frameInverse, float alpha);

class BlinnBSDF : public GlossyReflectiveBRDF {
 public:
  // The anisotropy of the point, its rotation (radians), the generator that orients it (null: the
  // reference axis) and the dark-edge fix; read by initGlossy.
  void setAnisotropy(float anisotropy, float rotation, UVWGenInterface* uvwgen, int fixDarkEdges);

  // The tangent frame at rc with normal n from the anisotropy fields: (U, V, n), U and V stretched.
  void initFrame(const NyraContext& rc, const Vector& n, Matrix& frame) const;

  // The lobe. sampleDirection draws a reflected direction for the sample (u, v) of the viewing
  // direction V with its density; lobeDensity is the density with which the lobe of parameter e
  // draws the direction d, before anything is done about directions below the surface.
  virtual void sampleDirection(Vector& dir, float u, float v, const Vector& view, float& prob);
  virtual float lobeDensity(const Vector& d, const Vector& view, float e) const;
  float convertGlossiness(float glossiness) override;

  // The density of the directions the rays take: with the dark-edge fix a direction below the
  // geometric surface is mirrored above it, so one above is drawn as itself or as its mirror image
  // and one below never; without the fix (and no soft edge) one below is dropped. It is both the
  // highlight towards a light (with the soft edge) and the rays' probability, so that a light's
  // samples and the rays that reach the light estimate one integral.
  float rayDensity(const Vector& d, const Vector& view, float e) const;
  float evalHighlight(const Vector& lightDir, const Vector& view);
  float reflectionProbability(const Vector& dir, const Vector& view) const {
    return rayDensity(dir, view, reflectionExponent);
  }

  void setupLobe(const NyraContext& rc) override;
  float highlightValue(const NyraContext& rc, const Vector& lightDir) override { return evalHighlight(lightDir, rc.viewDir); }
  float sampleLobe(const NyraContext& rc, NyraContext& child, float uc) override;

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
  float lobeDensity(const Vector& d, const Vector& view, float alpha) const override;
  // The roughness (1 - g)^2: never negative.
  float convertGlossiness(float glossiness) override;
};

}  // namespace NUtils
