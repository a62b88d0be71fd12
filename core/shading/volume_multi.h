// Volumes as plug-ins: the EXT_VOLUMETRIC interface and the core's "VolumeMulti" type, which
// chains the volumes of its "volumes" list.
#pragma once

#include <vector>

#include "core/shading/samplers.h"
#include "sdk/interfaces/nyra_api.h"
#include "sdk/plugman/plugin_base.h"

namespace NUtils {

constexpr InterfaceID EXT_VOLUMETRIC = 0x2005072410;
constexpr PluginID kVolumeMultiID = 2026121923;

// What a volume plug-in answers. It embeds a volume; newVolume hands out a volume for the object
// that binds it (null: none) and deleteVolume takes it back. The base answers the embedded volume
// and ignores its release; a plug-in that makes a volume per binding overrides both.
class VolumetricInterface : public PluginInterface, public NyraVolume {
 public:
  InterfaceID getInterfaceID() override { return EXT_VOLUMETRIC; }
  const char* getInterfaceName() override { return "EXT_VOLUMETRIC"; }
  virtual NyraVolume* newVolume(PluginBase* /*contextObject*/) { return this; }
  virtual void deleteVolume(NyraVolume* /*volume*/) {}
};

// The descriptor of "VolumeMulti": every volume of the list samples the segment in list order; the
// index of refraction is the first volume's (1 without one); the maximum density is the sum.
// The renderer adds it to the plug-in manager as a system descriptor.
NYRA_API PluginDesc* getVolumeMultiDesc();

}  // namespace NUtils
