#include "plugins/settings/library/settings_dmc_sampler.h"

#include "core/plugin_numbers.h"
#include "core/records.h"

namespace nyra_Settings {

void SettingsDMCSampler::writeSettings(NyraSequenceData* sequence) {
  if (paramList) paramList->cacheParams(0.0, TracePoint(0.0, 0.0, 0.0));
  if (!sequence) return;
  // A number that is not finite would reach every sample count and early stop of the render.
  PluginNumbers(sequence, this).checkParameters(paramList, 0.0);
  NyraParams::DMCSampler& s = sequence->dmcSampler;
  s.time_dependent = time_dependent;
  s.adaptive_amount = adaptive_amount;
  s.adaptive_threshold = adaptive_threshold;
  s.adaptive_min_samples = adaptive_min_samples;
  s.subdivs_mult = subdivs_mult;
  s.path_sampler_type = static_cast<unsigned>(path_sampler_type);
}

}  // namespace nyra_Settings
