// The shade data of a hit as textures ask it for mapping: the interface part that names no
// plug-in, the shade-data object and its mapped-surface interface (EXT_MAPPED_SURFACE), through
// which uvw generators find a hit's texture coordinates.
#pragma once

#include "sdk/math/transform.h"
#include "sdk/math/vector.h"
#include "sdk/plugman/plugin_base.h"

namespace NUtils {

class NyraContext;

constexpr InterfaceID EXT_MAPPED_SURFACE = 0x77780010;

// An interface part of an object: it names no plug-in.
class ShadePart : public PluginInterface {
 public:
  PluginBase* getPlugin() override { return nullptr; }
};

class NyraShadeData : public PluginBase {};

class MappedSurface : public ShadePart {
 public:
  InterfaceID getInterfaceID() override { return EXT_MAPPED_SURFACE; }
  const char* getInterfaceName() override { return "EXT_MAPPED_SURFACE"; }
  // The uvw derivatives (matrix) and the uvw point (offset) of a channel at the hit.
  virtual void getUVWTransform(Transform& result, const NyraContext& rc, int channel) = 0;
  virtual void getUVW(Vector& result, const NyraContext& rc, int channel) {
    Transform t;
    getUVWTransform(t, rc, channel);
    result = t.offs;
  }
  virtual float getLastVertexWeight(const NyraContext&, int) { return 0.0f; }
};

}  // namespace NUtils
