/*
 * Refreshes the colour mapping parameters, checks them and copies them into the render's records.
 * writeSettings fills the sequence block, and writeSecondarySettings puts the two multipliers into
 * the frame record.
 */
#include "plugins/settings/library/settings_color_mapping.h"

#include "core/plugin_numbers.h"
#include "core/records.h"

namespace nyra_Settings {

void SettingsColorMapping::writeSettings(NyraSequenceData* sequence) {
  if (paramList) paramList->cacheParams(0.0, TracePoint(0.0, 0.0, 0.0));
  // The refresh comes before this test, so a call without a record still updates the members.
  if (!sequence) return;
  // The curves take no multiplier below 0, and the output gamma inverts a gamma above 0.
  PluginNumbers(sequence, this)
      .checkParameters(paramList, 0.0)
      .require(dark_mult >= 0.0f, "dark_mult", dark_mult, "is negative")
      .require(bright_mult >= 0.0f, "bright_mult", bright_mult, "is negative")
      .require(gamma > 0.0f, "gamma", gamma, "is not positive");
  NyraParams::ColorMapping& m = sequence->colorMapping;
  m.type = static_cast<unsigned>(type);
  m.affect_background = affect_background;
  m.clamp_output = clamp_output;
  m.subpixel_mapping = subpixel_mapping;
  m.gamma = gamma;
  m.adaptation_only = adaptation_only;
  m.clamp_level = clamp_level;
  m.linearWorkflow = linearWorkflow;
}

// The multipliers travel only by this route: writeSettings checks them but does not store them in
// the sequence block.
void SettingsColorMapping::writeSecondarySettings(NyraFrameData* frame) {
  if (paramList) paramList->cacheParams(0.0, TracePoint(0.0, 0.0, 0.0));
  if (!frame) return;
  frame->darkMult = dark_mult;
  frame->brightMult = bright_mult;
}

}  // namespace nyra_Settings
