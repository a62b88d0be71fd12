// What a BRDF plug-in offers the layering material that holds it (the volume behind its surface
// and the short-circuit switch of its reflections and refractions), and what a material offers the
// scene node (its displacement description).
#pragma once

#include "sdk/interfaces/context.h"
#include "sdk/interfaces/textures.h"
#include "sdk/plugman/plugin_base.h"

namespace NUtils {

constexpr InterfaceID EXT_KAV_VOLUME_PROVIDER = 200910051538;
constexpr InterfaceID EXT_SHORT_CIRCUIT_REFLECT_REFRACT = 201101101001;

class KavVolumeProviderInterface : public PluginInterface {
 public:
  InterfaceID getInterfaceID() override { return EXT_KAV_VOLUME_PROVIDER; }
  const char* getInterfaceName() override { return "EXT_KAV_VOLUME_PROVIDER"; }
  virtual bool hasVolume() = 0;
  // The volume plug-in of the current render, or null.
  virtual PluginBase* getVolume() = 0;
};

// The switch is kept per render thread: the material sets it for the shading point of rc before
// it asks the BRDF for its sampler.
class ShortCircuitReflectRefractInterface : public PluginInterface {
 public:
  InterfaceID getInterfaceID() override { return EXT_SHORT_CIRCUIT_REFLECT_REFRACT; }
  const char* getInterfaceName() override { return "EXT_SHORT_CIRCUIT_REFLECT_REFRACT"; }
  virtual void setShortCircuit(const NyraContext& rc, int flag) = 0;
};

constexpr InterfaceID EXT_KAV_DISPLACEMENT_PROVIDER = 200910051536;

// The displacement description a material hands the scene node that displaces its geometry.
struct KavDisplacementSettings {
  TextureInterface* texColor = nullptr;
  TextureFloatInterface* texFloat = nullptr;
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

}  // namespace NUtils
