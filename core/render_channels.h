// What render-channel plug-ins and the shading of channels meet in the core: the render-channel
// interface the core registers channels through, the shade data of a hit with its object and
// material ids, and an object's properties (the matte word).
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

// The shade data of a hit (asked of the hit's shade instance): the node it belongs to and, when
// hasIds answers non-zero, its material and object ids.
constexpr InterfaceID EXT_SHADE_DATA = 0xFFFF0002;
class DefaultNyraShadeData : public PluginInterface {
 public:
  InterfaceID getInterfaceID() override { return EXT_SHADE_DATA; }
  const char* getInterfaceName() override { return "EXT_SHADE_DATA"; }
  virtual void* getNodeKey(const NyraContext& rc) = 0;
  virtual int getMtlID(const NyraContext& rc) = 0;
  virtual int hasIds(const NyraContext& rc) = 0;
  virtual int getObjectID(const NyraContext& rc) = 0;
};

// An object's properties as shading reads them (asked of the hit's shade instance).
constexpr InterfaceID EXT_OBJECT_PROPERTIES = 0xFFFF0003;
class ObjectPropertiesInterface : public PluginInterface {
 public:
  InterfaceID getInterfaceID() override { return EXT_OBJECT_PROPERTIES; }
  const char* getInterfaceName() override { return "EXT_OBJECT_PROPERTIES"; }
  // Non-zero: the object is a matte object.
  int matte = 0;
  float reflectionMultiplier = 1.0f;
};

}  // namespace NUtils
