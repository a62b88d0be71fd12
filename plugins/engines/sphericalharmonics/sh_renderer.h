// ShRenderer: the global light manager of "SphericalHarmonicsRenderer", which shades scenes from a
// baked .nrsh file. It holds the renderer plug-in's settings.
#pragma once

#include <string>

#include "core/renderer.h"

namespace nyra_SphericalHarmonics {
using namespace NUtils;

class ShRenderer : public NyraGlobalLightManager {
 public:
  PluginInterface* newInterface(InterfaceID) override { return nullptr; }
  Color evalLight(const NyraContext&, BRDFSampler&) override { return Color(0.0f, 0.0f, 0.0f); }
  Color evalDiffuse(const NyraContext&) override { return Color(0.0f, 0.0f, 0.0f); }
  int isGatheringPoint(const NyraContext&) override { return 0; }
  Color getRayContribution(const NyraContext&) override { return Color(1.0f, 1.0f, 1.0f); }

  std::string fileName;
  int sampleEnvironment = 1;
  int subdivs = 30;
  int isHemispherical = 1;
  int precalcLightPerFrame = 1;
  int applyFiltering = 0;
  float filterStrength = 0.5f;
};

}  // namespace nyra_SphericalHarmonics
