// The Phong glossy reflection sampler: a cosine-power lobe around the mirror direction of the view.
// A BRDF that embeds one (a subsurface BRDF's specular layer) fills it through initGlossy.
#pragma once

#include "plugins/materials/brdfbases/glossy_reflective.h"

namespace NUtils {

// A Phong lobe keeps its directions above the surfaces by turning one below the shading normal n
// half a turn about the lobe axis (which keeps its angle to the axis), and then again one below
// the geometric normal g. phongTurned is true where that leaves d turned; the density of the
// directions the rays take is then, at d, the lobe's density of each of d and its half-turned
// image that the turns lead to d.
Vector phongHalfTurn(const Vector& d, const Vector& axis);
bool phongTurned(const Vector& d, const Vector& axis, const Vector& n, const Vector& g);
// How many of d and its half-turned image the turns lead to d (0, 1 or 2).
int phongPreimages(const Vector& d, const Vector& axis, const Vector& n, const Vector& g);

class PhongBSDF : public GlossyReflectiveBRDF {
 public:
  float convertGlossiness(float glossiness) override;
  // The mirror direction of the view, taken about the geometric normal where the shading normal
  // would reflect below the surface.
  void setupLobe(const NyraContext& rc) override;
  float highlightValue(const NyraContext& rc, const Vector& lightDir) override;
  int spawnKind() const override { return 3; }
  Vector spawnAxis() const override { return mirrorDir; }
  // The reflected ray, then the sampling frame around the mirror direction.
  NyraContext* getNewContext(const NyraContext& rc, int& samplerID, int doDiffuse) override;
  float sampleLobe(const NyraContext& rc, NyraContext& child, float uc) override;

  // The density (times 2 pi, as `rayProb`) of the directions the rays take, which is the
  // highlight too (with the soft edge): the lobe's density of d times its preimages under the
  // turns, so that a light's samples and the rays that reach the light estimate one integral.
  float rayDensity(const Vector& d, float e) const;

  Vector lobeU{1.0f, 0.0f, 0.0f}, lobeV{0.0f, 1.0f, 0.0f}, lobeAxis{0.0f, 0.0f, 1.0f};
  Vector mirrorDir{0.0f, 0.0f, 1.0f};
};

}  // namespace NUtils
