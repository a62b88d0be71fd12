// The Phong glossy reflection sampler: a cosine-power lobe around the mirror direction of the view.
// A BRDF that embeds one (a subsurface BRDF's specular layer) fills it through initGlossy.
#pragma once

#include "plugins/materials/brdfbases/glossy_reflective.h"

namespace NUtils {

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

  Vector lobeU{1.0f, 0.0f, 0.0f}, lobeV{0.0f, 1.0f, 0.0f}, lobeAxis{0.0f, 0.0f, 1.0f};
  Vector mirrorDir{0.0f, 0.0f, 1.0f};
};

}  // namespace NUtils
