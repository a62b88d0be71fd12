// SettingsImageSampler: how each pixel is sampled; copied into the sequence record's image
// sampler block.
#pragma once

#include "plugins/framework/plugin_library.h"

namespace nyra_Settings {
using namespace NUtils;

// Holds the settings of the three methods side by side, so switching type back and forth loses no
// values.
class SettingsImageSampler : public NyraRenderSettings {
public:
  static constexpr const char* typeName = "SettingsImageSampler";
  static constexpr PluginID pluginID = 2004121210;
  static constexpr InterfaceID mainInterface = EXT_RENDER_SETTINGS;

  static void parameters(ParamTable<SettingsImageSampler>& p);

  explicit SettingsImageSampler(NyraPluginDesc* desc) : NyraRenderSettings(desc) { bindParameters(this); }

  void writeSettings(NyraSequenceData* sequence) override;

  // The switches are int because addParamBool binds to int members here. The prefixes dmc_ and
  // subdivision_ go with types 1 and 2, while fixed_subdivs goes with type 0.
  int type = 0, fixed_subdivs = 0, dmc_minSubdivs = 0, dmc_maxSubdivs = 0, dmc_show_samples = 0;
  int subdivision_minRate = 0, subdivision_maxRate = 0, subdivision_jitter = 0, subdivision_edges = 0;
  int subdivision_normals = 0, subdivision_show_samples = 0;
  float dmc_threshold = 0.0f, subdivision_threshold = 0.0f, subdivision_normals_threshold = 0.0f;
};

}  // namespace nyra_Settings
