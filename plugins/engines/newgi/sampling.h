// The path tracers' toolbox: the engine's random generator (one per worker), the average
// transparency and stochastic sub-BRDF choice of layered BRDFs, cosine-weighted directions and the
// do-nothing BRDF that stands in for a surface's own.
#pragma once

#include <cstdint>

#include "core/shading/interfaces.h"
#include "core/shading/samplers.h"
#include "sdk/math/color.h"
#include "sdk/math/vector.h"

namespace NUtils {

class NyraContext;

// A 48-bit linear congruential state (multiplier 0x5DEECE66D, increment 0xB) whose every step
// also mixes in the sine of the step's value. Not thread-safe: each worker owns one.
class NewGIRandom {
 public:
  NewGIRandom() { seed(0); }
  explicit NewGIRandom(int32_t s) { seed(s); }
  void seed(int32_t s);
  // A value in [0, 1): 30 bits of the new state.
  float next();
  uint32_t lowWord() const { return low; }
  uint32_t highWord() const { return high; }

 private:
  void step(uint64_t p);
  double last = 0.0;
  uint32_t low = 0, high = 0;  // the state's bits 0-31 and 32-47
};

// The mean over the three components of what the BRDF lets through: its transparency, or for a
// layered BRDF the product of its layers' (each layer's weight w letting w + (1 - w) x its
// transparency through); 1 for a BRDF that counts its layers negative.
float averageTransparency(BRDFSampler& brdf, const NyraContext& rc);

// One layer of a layered BRDF, chosen by u in proportion to the light each layer takes (what
// the layers above it let through times what it stops): u is rescaled into [0, 1) within the
// chosen layer's share, weight is what the layers above let through times 1 minus the layer's
// weight (its layer transparency) and inverseProbability the inverse of the share. A BRDF without layers is its own choice (weight 1, inverse probability
// 1); null when u lies past the last share or the count is negative.
BRDFSampler* chooseSubBRDF(BRDFSampler& brdf, float& u, const NyraContext& rc, Color& weight,
                           float& inverseProbability);

// A BRDF as the layer choice reads layers: the core's layered BSDF gives each layer with its layer
// transparency. Any other BRDF answers for itself, whatever layers it hands out (the standard
// material's parts of weight 0, which let through all that they do not reflect).
class CoreLayers final : public BRDFSampler {
 public:
  explicit CoreLayers(BRDFSampler& layered) : layered(layered) {}
  Color getDiffuseColor(Color& m) override { return layered.getDiffuseColor(m); }
  Color getLightMult(Color& m) override { return layered.getLightMult(m); }
  Color eval(const NyraContext& rc, const Vector& dir, Color& light, Color& orig, float prob, int flags) override {
    return layered.eval(rc, dir, light, orig, prob, flags);
  }
  Color getTransparency(const NyraContext& rc) override { return layered.getTransparency(rc); }
  int getNumSubBRDFs() override;
  BRDFSampler* getSubBRDF(int i, Color& weight) override;
  // The layered BRDF itself where the choice answers this view.
  BRDFSampler* real(BRDFSampler* chosen) { return chosen == this ? &layered : chosen; }

 private:
  BRDFSampler& layered;
};

// A direction over the hemisphere of the unit normal n, cosine-weighted, from two values of the
// generator.
Vector cosineDirection(const Vector& n, NewGIRandom& random);

struct IntersectionData;
// The nearest surface along the context's ray past the surface the ray starts on: a hit within
// 1e-6 (squared distance) of the ray's origin is stepped over by raising the ray's start by 1e-6,
// five times more at each further try, up to 6.25e-4 (a ray leaving an emitter from its own
// surface). False when nothing is hit.
bool findIntersectionPast(NyraContext& rc, IntersectionData& data);

// Stands in for a surface's BRDF where no layer was chosen: reflects nothing, lets nothing
// through, passes colours on unchanged. Stateless; one shared instance.
class ReplacementBRDFSampler final : public BRDFSampler {
 public:
  Color getDiffuseColor(Color& lightMult) override { return lightMult; }
  Vector getDiffuseNormal(const NyraContext& rc) override;
  Color getLightMult(Color& lightMult) override { return lightMult; }
  Color eval(const NyraContext&, const Vector&, Color&, Color&, float, int) override { return Color(0.0f, 0.0f, 0.0f); }
  void traceForward(NyraContext&, int) override {}
};

// The shared replacement sampler.
ReplacementBRDFSampler& replacementBRDF();

// The BSDF interface of the context's hit: the surface's, else its material's; null for neither.
BSDFInterface* hitBSDF(const NyraContext& rc);

}  // namespace NUtils
