// SettingsUnitsInfo: the scene's scale and up direction, copied into the core's units record.
#pragma once

#include "plugins/framework/plugin_library.h"

namespace nyra_Settings {
using namespace NUtils;

// The parameter table ties each name to a member, the constructor binds the instance to that
// table, and writeSettings reads the members.
class SettingsUnitsInfo : public NyraRenderSettings {
public:
  static constexpr const char* typeName = "SettingsUnitsInfo";
  static constexpr PluginID pluginID = 2007041202;
  static constexpr InterfaceID mainInterface = EXT_RENDER_SETTINGS;

  static void parameters(ParamTable<SettingsUnitsInfo>& p) {
    // For a scene modelled in centimetres this is 0.01, so a distance of 250 becomes 2.5 metres.
    p.addParamFloat("meters_scale", &SettingsUnitsInfo::meters_scale, 1.0f, -1,
                    "The number by which a 3d distance must be multiplied to covert it into meters.");
    p.addParamFloat("photometric_scale", &SettingsUnitsInfo::photometric_scale, 0.001f, -1,
                    "The number by which the power of photometric lights should be scaled when rendering.");
    p.addParamVector("scene_upDir", &SettingsUnitsInfo::scene_upDir, Vector(0.0f, 0.0f, 1.0f), -1,
                     "The 'up' direction for the scene.");
  }

  explicit SettingsUnitsInfo(NyraPluginDesc* desc) : NyraRenderSettings(desc) { bindParameters(this); }

  void writeSettings(NyraSequenceData* sequence) override;

  // The declared defaults of 1, 0.001 and +z stand in parameters(); these zeros are only the
  // members' initial values.
  float meters_scale = 0.0f, photometric_scale = 0.0f;
  Vector scene_upDir{0.0f, 0.0f, 0.0f};
};

}  // namespace nyra_Settings
