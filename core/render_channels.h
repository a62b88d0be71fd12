// What render-channel plug-ins and the shading of channels meet in the core: the render-channel
// interface the core registers channels through and the surface properties of a hit (GI and
// caustics multipliers, alpha contribution, matte surface). The shade data of a hit (its node, ids and user
// attributes) is in core/mapped_surface.h.
#pragma once

#include "sdk/math/color.h"
#include "sdk/plugman/plugin_base.h"

namespace NUtils {

class NyraContext;
class NyraSequenceData;

// Bits of NyraContext::channelFlags past bit 0 (the ray's channels reach the pixel).
// channelFlagGBufferBehind: the camera ray's hit let it by unchanged, and what lies behind wrote
// the sample's G-buffer; channelFlagMissBehind: behind it the ray met nothing.
constexpr int channelFlagGBufferBehind = 0x2;
constexpr int channelFlagMissBehind = 0x4;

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
// surface, in this order: the GI and caustics multipliers, the alpha contribution, the matte
// surface and its settings, the validity word, the GI surface id and quality multiplier.
// The core reads receiveGI (what the diffuse light of the hit is scaled by), generateCaustics
// (what reflective and refractive BRDFs pass on to caustic photons, ray flag 0x20),
// receiveCaustics (the caustics photon map's light at the hit) and matteSurface (the channels
// that leave matte objects alone); the rest is the wrapping material's own.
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
  float alphaContribution = 1.0f;
  // Non-zero: the surface is a matte (it shows the background in place of its own shading).
  int matteSurface = 0;
  int shadows = 0;
  int affectAlpha = 0;
  Color shadowTint{0.0f, 0.0f, 0.0f};
  float shadowBrightness = 1.0f;
  float reflectionAmount = 1.0f;
  float refractionAmount = 1.0f;
  float giAmount = 1.0f;
  int noGIOnOtherMattes = 1;
  // 1 once the owner has set the record for the frame.
  int propertiesValid = 0;
  int giSurfaceId = 0;
  float giQualityMultiplier = 1.0f;
};
using ObjectPropertiesInterface = DefaultNyraSurfaceProperties;

}  // namespace NUtils
