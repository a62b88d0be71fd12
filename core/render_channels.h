// What render-channel plug-ins and the shading of channels meet in the core: the render-channel
// interface the core registers channels through and the surface properties of a hit (GI and
// caustics multipliers, the matte word). The shade data of a hit (its node, ids and user
// attributes) is in core/mapped_surface.h.
#pragma once

#include "sdk/plugman/plugin_base.h"

namespace NUtils {

class NyraContext;
class NyraSequenceData;

// A render channel: the core calls registerChannel of every instance that answers it once per
// sequence, after the settings are written. The instance appends its region-channel callbacks to
// the sequence's output-channel table; getChannelIndex is the position of its (first) callback
// there, -1 when the registration failed.
constexpr InterfaceID EXT_RENDER_CHANNEL = 2005101401;
class RenderChannelInterface : public PluginInterface {
 public:
  InterfaceID getInterfaceID() override { return EXT_RENDER_CHANNEL; }
  const char* getInterfaceName() override { return nullptr; }
  virtual void registerChannel(NyraSequenceData* sequence) = 0;
  virtual int getChannelIndex() = 0;
};

// The surface properties of a hit: what an object (asked through the hit's shade instance) or the
// material being shaded (published in NyraContext::surfaceProperties) tells shading about the
// surface. The GI and caustics multipliers come first, then the matte word. generateCaustics
// scales what reflective and refractive BRDFs pass on to caustic photons (ray flag 0x20).
constexpr InterfaceID EXT_SURFACE_PROPERTIES = 0xFFFF0003;
constexpr InterfaceID EXT_OBJECT_PROPERTIES = EXT_SURFACE_PROPERTIES;
class DefaultNyraSurfaceProperties : public PluginInterface {
 public:
  InterfaceID getInterfaceID() override { return EXT_SURFACE_PROPERTIES; }
  const char* getInterfaceName() override { return "EXT_OBJECT_PROPERTIES"; }
  float generateGI = 1.0f;
  float receiveGI = 1.0f;
  float generateCaustics = 1.0f;
  float receiveCaustics = 1.0f;
  // Non-zero: the object is a matte object.
  int matte = 0;
};
using ObjectPropertiesInterface = DefaultNyraSurfaceProperties;

}  // namespace NUtils
