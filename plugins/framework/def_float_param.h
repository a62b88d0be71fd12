// A settable float parameter that a plug-in hands to a plug-in it creates; it also stands where
// a float texture is expected.
#pragma once

#include <cmath>

#include "sdk/interfaces/parameters.h"
#include "sdk/interfaces/textures.h"

namespace NUtils {

class DefFloatParam : public NyraPluginParameter, public NyraSettableParamInterface, public TextureFloatInterface {
 public:
  // The name is not copied: it must outlive the parameter.
  DefFloatParam(const char* name, float value) : name(name), value(value) {}

  PluginInterface* newInterface(InterfaceID id) override {
    if (id == EXT_SETTABLE_PARAM) return static_cast<NyraSettableParamInterface*>(this);
    if (id == EXT_TEXTURE_FLOAT) return static_cast<TextureFloatInterface*>(this);
    return PluginBase::newInterface(id);
  }
  PluginBase* getPlugin() override { return this; }

  const char* getName() override { return name; }
  // Truncated toward zero; clamped to the int range, 0 for NaN.
  int getInt(int, double) override {
    if (!(value == value)) return 0;
    if (value >= 2147483647.0f) return 2147483647;
    if (value <= -2147483648.0f) return -2147483647 - 1;
    return int(value);
  }
  float getFloat(int, double) override { return value; }
  int getBool(int, double) override { return std::fabs(value) >= 1e-12f ? 1 : 0; }
  PluginBase* getObject(int, double, const char** = nullptr) override { return this; }
  int getType(int, double) override { return paramtype_float; }

  void setFloat(float v, int, double) override { value = v; }

  float getTexFloat(const NyraContext&) override { return value; }
  void getTexFloatBounds(float& low, float& high) override { low = high = value; }

 private:
  const char* name;
  float value;
};

}  // namespace NUtils
