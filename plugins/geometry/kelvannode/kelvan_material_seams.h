// What the integration node asks of the integration's layered material: its displacement
// description. The layout is the material's ("EXT_KAV_DISPLACEMENT_PROVIDER"): the node reaches
// it only through the interface id.
#pragma once

#include "core/textures.h"
#include "sdk/plugman/plugin_base.h"

namespace nyra_KelvanNode {

constexpr InterfaceID EXT_KAV_DISPLACEMENT_PROVIDER = 200910051536;

struct KavDisplacementSettings {
  NUtils::TextureInterface* texColor = nullptr;
  NUtils::TextureFloatInterface* texFloat = nullptr;
  float amount = 1.0f;
  float shift = 0.0f;
  float waterLevel = 1e30f;
  float edgeLength = 4.0f;
  int useGlobals = 1;
  int viewDependent = 1;
  int continuity = 1;
  int maxSubdivs = 256;
};

class KavDisplacementProviderInterface : public PluginInterface {
 public:
  InterfaceID getInterfaceID() override { return EXT_KAV_DISPLACEMENT_PROVIDER; }
  const char* getInterfaceName() override { return "EXT_KAV_DISPLACEMENT_PROVIDER"; }
  virtual bool isDisplacementOn() = 0;
  virtual void getDisplacementSettings(KavDisplacementSettings& out) = 0;
};

}  // namespace nyra_KelvanNode
