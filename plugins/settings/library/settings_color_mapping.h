// SettingsColorMapping: how rendered colours are mapped to the output. The mapping goes into the
// sequence record; the dark and bright multipliers into each frame's record.
#pragma once

#include "plugins/framework/plugin_library.h"

namespace nyra_Settings {
using namespace NUtils;

// The members are a cache of the parameter list, and both write methods refresh them before
// reading. The range checks sit in writeSettings alone: multipliers of 0 pass, while gamma has to
// be above 0.
class SettingsColorMapping : public NyraRenderSettings {
public:
  static constexpr const char* typeName = "SettingsColorMapping";
  static constexpr PluginID pluginID = 2006031300;
  static constexpr InterfaceID mainInterface = EXT_RENDER_SETTINGS;

  static void parameters(ParamTable<SettingsColorMapping>& p) {
    using S = SettingsColorMapping;
    // The number is stored in the record as an unsigned value, so the order of the enum labels is
    // part of the scene format: 6 has to stay Reinhard.
    p.addParamInt("type", &S::type, 0, -1, nullptr,
                  "enum=(0: Linear; 1: Exponential; 2: HSV exponential; 3: Intensity exponential; 4: Gamma "
                  "correction; 5: Intensity gamma; 6: Reinhard)");
    p.addParamBool("affect_background", &S::affect_background, true);
    p.addParamFloat("dark_mult", &S::dark_mult, 1.0f);
    p.addParamFloat("bright_mult", &S::bright_mult, 1.0f);
    p.addParamFloat("gamma", &S::gamma, 1.0f);
    p.addParamBool("subpixel_mapping", &S::subpixel_mapping, false);
    p.addParamBool("clamp_output", &S::clamp_output, false);
    // Copied whether or not clamp_output is set; the reader of the record has to look at both.
    p.addParamFloat("clamp_level", &S::clamp_level, 1.0f, -1,
                    "The level at which colors will be clamped if clamping is on");
    p.addParamBool("adaptation_only", &S::adaptation_only, false);
    p.addParamBool("linearWorkflow", &S::linearWorkflow, false, -1, "true to enforce linear workflow");
  }

  explicit SettingsColorMapping(NyraPluginDesc* desc) : NyraRenderSettings(desc) { bindParameters(this); }

  void writeSettings(NyraSequenceData* sequence) override;
  // Refreshes the members first.
  void writeSecondarySettings(NyraFrameData* frame) override;

  int type = 0, subpixel_mapping = 0, clamp_output = 0, adaptation_only = 0, affect_background = 0;
  // The initial gamma of 0 is outside the range writeSettings accepts, while the declared default
  // of 1 is inside it, so the refresh has to come before the check.
  float dark_mult = 0.0f, bright_mult = 0.0f, clamp_level = 0.0f, gamma = 0.0f;
  int linearWorkflow = 0;
};

}  // namespace nyra_Settings
