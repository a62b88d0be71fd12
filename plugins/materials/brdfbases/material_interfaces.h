// What a BRDF plug-in offers the layering material that holds it: the volume behind its surface
// and the short-circuit switch of its reflections and refractions.
#pragma once

#include "core/context.h"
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

}  // namespace NUtils
