// SettingsRaycaster: the limits of the ray server's acceleration trees, copied into the sequence
// record's ray-caster block.
#pragma once

#include "plugins/framework/plugin_library.h"

namespace nyra_Settings {
using namespace NUtils;

class SettingsRaycaster : public NyraRenderSettings {
public:
  static constexpr const char* typeName = "SettingsRaycaster";
  static constexpr PluginID pluginID = 2005052801;
  static constexpr InterfaceID mainInterface = EXT_RENDER_SETTINGS;

  // Ties each parameter name to the member that receives its value and gives the default for a
  // scene that sets nothing: 60 levels, a coefficient of 2.0, 500 megabytes.
  static void parameters(ParamTable<SettingsRaycaster>& p) {
    using S = SettingsRaycaster;
    p.addParamInt("maxLevels", &S::maxLevels, 60, -1, "Max. tree depth");
    p.addParamFloat("minLeafSize", &S::minLeafSize, 0.0f, -1, "Min. voxel size");
    p.addParamFloat("faceLevelCoef", &S::faceLevelCoef, 2.0f, -1,
                    "Balance coefficient between depth and faces per voxel");
    p.addParamInt("dynMemLimit", &S::dynMemLimit, 500, -1, "Limit for dynamic geometry, in megabytes");
    p.addParamInt("optLevel", &S::optLevel, 0, -1, "Optimization level (must be 0)");
  }

  explicit SettingsRaycaster(NyraPluginDesc* desc) : NyraRenderSettings(desc) { bindParameters(this); }

  void writeSettings(NyraSequenceData* sequence) override;

  // These zeros are not the defaults, which stand in the table above. writeSettings caches the
  // parameters before it reads the members, so code that uses them earlier must not count on the
  // scene's values being here.
  int maxLevels = 0;
  float minLeafSize = 0.0f, faceLevelCoef = 0.0f;
  int dynMemLimit = 0, optLevel = 0;
};

}  // namespace nyra_Settings
