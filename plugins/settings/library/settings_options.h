// SettingsOptions: the render's global switches (geometry, lights, materials, ray bias, thread
// priority), copied into the sequence record's options block.
#pragma once

#include "plugins/framework/plugin_library.h"

namespace nyra_Settings {
using namespace NUtils;

// A plain holder of values: the members have no effect until writeSettings() copies them, so a
// later change to one needs another call before the record shows it.
class SettingsOptions : public NyraRenderSettings {
public:
  static constexpr const char* typeName = "SettingsOptions";
  static constexpr PluginID pluginID = 2005112301;
  static constexpr InterfaceID mainInterface = EXT_RENDER_SETTINGS;

  static void parameters(ParamTable<SettingsOptions>& p);

  // Binding happens in the body because the members must be initialised before the parameter table
  // is tied to them.
  explicit SettingsOptions(NyraPluginDesc* desc) : NyraRenderSettings(desc) { bindParameters(this); }

  void writeSettings(NyraSequenceData* sequence) override;

  // On/off values are stored as int, since addParamBool takes int members here, next to true
  // integers such as mtl_maxDepth.
  int geom_displacement = 0, geom_doHidden = 0, light_doLights = 0, light_doDefaultLights = 0;
  int light_doHiddenLights = 0, light_doShadows = 0, light_onlyGI = 0, gi_dontRenderImage = 0;
  int mtl_reflectionRefraction = 0, mtl_limitDepth = 0, mtl_maxDepth = 0, mtl_doMaps = 0, mtl_filterMaps = 0;
  int mtl_filterMapsForSecondaryRays = 0, mtl_transpMaxLevels = 0;
  float mtl_transpCutoff = 0.0f;
  int mtl_override_on = 0, mtl_glossy = 0, geom_backfaceCull = 0;
  float ray_bias = 0.0f;
  int misc_lowThreadPriority = 0;
};

}  // namespace nyra_Settings
