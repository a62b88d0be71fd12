// A shading point of the standard material as its plug-in's set-up leaves it, for the tests and
// the benchmark of the BSDF object.
#pragma once

#include "plugins/framework/bsdf_plugin.h"
#include "plugins/materials/brdfnyramtl/nyramtl_bsdf.h"

namespace nyramtl_test {

using namespace NUtils;

// A point as the plug-in's set-up leaves it: opaque, white diffuse, no reflection or refraction.
template <class M>
inline void fill(PoolElement<M>& e, NyraContext& rc) {
  e.diffuseColor = Color(1.0f, 1.0f, 1.0f);
  e.reflectColor = e.refractColor = Color(0.0f, 0.0f, 0.0f);
  e.translucencyColor = Color(1.0f, 1.0f, 1.0f);
  e.transparency = Color(0.0f, 0.0f, 0.0f);
  e.traceReflections = e.traceRefractions = e.reflectTrace = e.refractTrace = 1;
  e.normal = e.sideNormal = e.gnormal = e.sideGNormal = Vector(0.0f, 0.0f, 1.0f);
  e.backSide = e.sideBackSide = 0;
  e.doubleSided = 1;
  e.refractIOR = e.fresnelIOR = 1.6f;
  e.refractMaxDepth = e.reflectMaxDepth = 5;
  e.fresnel = 0;
  e.reflectOnBack = 0;
  e.energyMode = 0;
  e.clampColors = 1;
  e.translucencyMode = 0;
  e.refractGlossiness = e.reflectGlossiness = e.hilightGlossiness = 1.0f;
  e.doHilights = 1;
  e.anisotropy = 0.0f;
  e.anisotropyRotation = 0.0f;
  e.anisotropyDerivation = 0;
  e.anisotropyAxis = 0;
  e.anisotropyUVWGen = nullptr;
  e.hilightSoften = 0.0f;
  e.refractAffectShadows = 0;
  e.fixDarkEdges = 1;
  e.dimDistanceOn = 0;
  e.volume = nullptr;
  rc.viewDir = rc.dir = Vector(0.0f, 0.0f, -1.0f);
  e.setupGlossiness(&rc);
}

}  // namespace nyramtl_test
