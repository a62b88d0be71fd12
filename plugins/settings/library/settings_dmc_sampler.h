// SettingsDMCSampler: the settings of the DMC sampler, copied into the sequence record's DMC
// sampler block.
#pragma once

#include "plugins/framework/plugin_library.h"

namespace nyra_Settings {
using namespace NUtils;

// writeSettings refreshes the members, checks that the numbers are finite and then copies them.
// The check has no range limits, so a finite value such as a negative subdivs_mult goes into the
// record as it is.
class SettingsDMCSampler : public NyraRenderSettings {
public:
  static constexpr const char* typeName = "SettingsDMCSampler";
  static constexpr PluginID pluginID = 2005041201;
  static constexpr InterfaceID mainInterface = EXT_RENDER_SETTINGS;

  static void parameters(ParamTable<SettingsDMCSampler>& p) {
    using S = SettingsDMCSampler;
    p.addParamBool("time_dependent", &S::time_dependent, false, -1, nullptr, "displayName=(Time dependent)");
    p.addParamFloat("adaptive_amount", &S::adaptive_amount, 0.85f, -1, nullptr, "displayName=(Adaptive amount)");
    p.addParamFloat("adaptive_threshold", &S::adaptive_threshold, 0.005f, -1, nullptr,
                    "displayName=(Adaptive threshold)");
    p.addParamInt("adaptive_min_samples", &S::adaptive_min_samples, 8, -1, nullptr,
                  "displayName=(Adaptive min samples)");
    p.addParamFloat("subdivs_mult", &S::subdivs_mult, 1.0f, -1, nullptr, "displayName=(Subdivs multiplier)");
    // The default of 2 selects Schlick. The value is cast to unsigned on its way into the record,
    // so the numbers of the labels have to match what the sampler's reader expects.
    p.addParamInt("path_sampler_type", &S::path_sampler_type, 2, -1, nullptr,
                  "displayName=(Path sampler type); enum=(0: Legacy; 1: Latin super cube; 2: Schlick)");
  }

  explicit SettingsDMCSampler(NyraPluginDesc* desc) : NyraRenderSettings(desc) { bindParameters(this); }

  void writeSettings(NyraSequenceData* sequence) override;

  // Switches are held as int, as the parameter table binds them; the defaults that count are the
  // declared ones, such as 0.85 for adaptive_amount.
  int time_dependent = 0;
  float adaptive_amount = 0.0f, adaptive_threshold = 0.0f;
  int adaptive_min_samples = 0;
  float subdivs_mult = 0.0f;
  int path_sampler_type = 0;
};

}  // namespace nyra_Settings
