// The base of every light plug-in: a renderer plug-in that the core finds by its EXT_LIGHT
// interface, and the helpers that make the record a light hands the interactive engine through
// EXT_RTLIGHT (core/shading/interfaces.h).
#pragma once

#include <cstdint>

#include "core/geom_gen.h"
#include "core/plugin_numbers.h"
#include "core/shading/interfaces.h"
#include "plugins/lights/base/accel_light.h"
#include "sdk/interfaces/nyra_plugin.h"
#include "sdk/math/color.h"
#include "sdk/math/vector.h"

namespace NUtils {

// Makes a record of the type with a block of `words` zeroed words (word 0 the type).
RTLightData* newRTLightRecord(int type, int words);
void deleteRTLightRecord(RTLightData* record);
// Writes a float into a word of the block.
void setRTLightWord(RTLightData& record, int word, float value);
// The record of the directional (v its unit direction) and omni (v its position) types: v,
// colour, 1.0, shadow bias in words 1 to 8.
RTLightData* newVectorRTLightRecord(int type, const Vector& v, const Color& color, float shadowBias);
// Prints "LIGHT: x,y,z" with words 1-3 and "LIGHT_SHADOW_BIAS: b" with word 8 to standard output.
void printRTLightRecord(const RTLightData& record);

// Every light: the plug-in part, the light interface and a geometry-generator part that this
// base never hands out and that generates nothing (lights with geometry answer EXT_GEOM_GEN
// themselves).
class NyraLight : public NyraPlugin, public LightInterface, public GeomGenInterface {
public:
  explicit NyraLight(NyraPluginDesc* desc) : NyraPlugin(desc) {}

  int compileGeometry(NyraRenderer*) override { return 0; }
  int clearGeometry(NyraRenderer*) override { return 0; }
  int getGeometry(const NyraContext&) override { return 0; }
  int getMtlID(const NyraContext&) override { return 0; }
  int getObjectID(const NyraContext&) override { return 0; }

  PluginInterface* newInterface(InterfaceID id) override {
    if (id == EXT_LIGHT) return static_cast<LightInterface*>(this);
    return NyraPlugin::newInterface(id);
  }
  // The owner of each interface part.
  PluginBase* getPlugin() override { return this; }

  // The check of a light's numbers at frame begin, once its parameters are cached: a light that is
  // on refuses the render for a parameter that is not finite as the scene set it (the check goes
  // on with what the light makes of them); one that is off checks without the sequence, which
  // refuses nothing.
  PluginNumbers checkParameters(NyraRenderer* renderer, bool on);
  // The check of one of the light's sizes (a radius, a half edge): refused when negative, when 0
  // unless `zeroFits` (a size the light takes as none), or when its square overflows single
  // precision, which the light's distances and areas are taken in.
  static void checkSize(PluginNumbers& numbers, const char* what, float value, bool zeroFits);
  using NyraPlugin::getInterfaceID;
  using NyraPlugin::getInterfaceName;
};

}  // namespace NUtils
