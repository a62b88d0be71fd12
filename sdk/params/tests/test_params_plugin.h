// What the parameter test plug-in shows the tests: its bound members as the last cacheParams left
// them, through an interface looked up by id. The other parameters are read with getParam.
#pragma once

#include "sdk/interfaces/parameters.h"
#include "sdk/interfaces/textures.h"
#include "sdk/plugman/plugin_base.h"

namespace NyraParamsTest {

constexpr PluginID kParamsPluginID = 2026121931;
constexpr InterfaceID EXT_PARAMS_TEST = 202612190031ULL;

struct BoundMembers {
  int intValue;
  int boolValue;
  float floatValue;
  NUtils::Color color;
  NUtils::TextureInterface* tex;
  NUtils::TextureFloatInterface* texFloat;
  PluginBase* plugin;
  NUtils::NyraPluginList plugins;
  int animInt;
  float animFloat;
  NUtils::TextureFloatInterface* animTex;
};

class ParamsTestInterface : public PluginInterface {
public:
  InterfaceID getInterfaceID() override { return EXT_PARAMS_TEST; }
  const char* getInterfaceName() override { return "EXT_PARAMS_TEST"; }
  virtual BoundMembers members() = 0;
};

}  // namespace NyraParamsTest
