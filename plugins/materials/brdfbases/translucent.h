// Translucency: a BRDF that lights the back side of a surface diffusely with a translucency
// colour and gathers the light that passes into the object through a short random walk.
#pragma once

#include "core/shading/samplers.h"
#include "core/shading/services.h"
#include "sdk/interfaces/context.h"
#include "sdk/math/color.h"
#include "sdk/math/matrix.h"
#include "sdk/math/vector.h"

namespace NUtils {

// The entry lobe and the walk inside the object.
struct TranslucentParams {
  int glossy = 0;           // 1 when the entry lobe is in use
  float exponent = -1.0f;   // entry-lobe exponent, -1 for none
  float lobeThreshold = -1.0f;  // chance of the entry lobe (the exponent itself)
  float thickness = 1e18f;
  NyraVolume* insideVolume = nullptr;
  float volumeScale = 1.0f;
  float scatterCoeff = 0.0f;      // exponent of the scattering lobe
  float scatterDirection = 1.0f;  // chance of scattering back toward the entry side
};

class SSSBRDF : public BRDFSampler, public TranslucentParams, public BSDFSampler {
 public:
  // color: the surface colour; translucency: the back side's light colour.
  void init(const NyraContext& rc, const Color& color, float glossiness, float thickness, float scatterCoeff,
            float scatterDirection, int subdivs, const Color& translucency);

  Color getDiffuseColor(Color& lightMult) override;
  Color getLightMult(Color& lightMult) override;
  Color eval(const NyraContext& rc, const Vector& dir, Color& lightColor, Color& origLightColor, float probLight,
             int flags) override;
  void traceForward(NyraContext& rc, int doDiffuse) override;
  Color getAlpha(const NyraContext&, int) override { return Color(1.0f, 1.0f, 1.0f); }

  // Either side: the core asks for the BRDF of the side the ray sees, and the back side is lit.
  BRDFSampler* getBRDF(BSDFSide) override { return this; }
  // The back side is shaded with the geometry's normals, so lights outside the object reach it.
  bool lightsFarSide() override { return true; }
  NyraVolume* getVolume(const NyraContext&) override { return nullptr; }

  Color surfaceColor{1.0f, 1.0f, 1.0f};
  Color translucencyColor{0.0f, 0.0f, 0.0f};
  int numSubdivs = 8;
};

// The samples of one translucent shading point.
class TranslucentSampler : public AdaptiveColorSampler {
 public:
  TranslucentSampler(const NyraContext& rc, const TranslucentParams& params, const Color& surfaceColor);

  Color getSample(const NyraContext& rc, NyraContext& nrc, float uc, float* weight) override;
  void multResult(float x) override { sum *= x; }

  Color sum{0.0f, 0.0f, 0.0f};
  Color surfaceColor;
  Matrix diffuseFrame;  // around the diffuse normal, turned to the side the ray sees
  Matrix inwardFrame;   // around the negated shading normal
  Vector geomNormal;
  TranslucentParams params;
  Vector inward;
  bool firstSample = true;
  double exitDistance = 0.0;
  Color exitColor{0.0f, 0.0f, 0.0f};
  float maxDensity = 1.0f;
  float logDensity = 0.0f;
  int backSide = 0;
};

}  // namespace NUtils
