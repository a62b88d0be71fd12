/*
 * Describes the image sampler's parameters and copies their values into the sequence record's
 * imageSampler block. The table in parameters() ties names to members; writeSettings() refreshes
 * those members for time 0 and then copies them one by one. Three sampling methods share the
 * block, with the type value telling them apart, so settings of the methods not chosen are copied
 * too.
 */
#include "plugins/settings/library/settings_image_sampler.h"

#include "core/records.h"

namespace nyra_Settings {

void SettingsImageSampler::parameters(ParamTable<SettingsImageSampler>& p) {
  using S = SettingsImageSampler;
  // The numbers in this list are the contract for type: the enable hints below compare against
  // them, and so does the show-samples choice in writeSettings(). Renumbering one means changing
  // all three.
  p.addParamInt("type", &S::type, 0, -1, nullptr,
                "enum=(0:Fixed rate; 1:Adaptive DMC; 2:Adaptive subdivision;), displayName=(Sampler Type)");
  p.addParamInt("fixed_subdivs", &S::fixed_subdivs, 1, -1, nullptr, "enable=(::type=0), displayName=(Subdivs)");
  p.addParamInt("dmc_minSubdivs", &S::dmc_minSubdivs, 1, -1, nullptr, "enable=(::type=1), displayName=(Min subdivs)");
  p.addParamInt("dmc_maxSubdivs", &S::dmc_maxSubdivs, 4, -1, nullptr, "enable=(::type=1), displayName=(Max subdivs)");
  p.addParamFloat("dmc_threshold", &S::dmc_threshold, 0.01f, -1, nullptr, "enable=(::type=1), displayName=(Threshold)");
  p.addParamBool("dmc_show_samples", &S::dmc_show_samples, false, -1, nullptr,
                 "enable=(::type=1), displayName=(Show samples)");
  // The first -1 is the default rate, the second the argument that the other entries also pass as
  // -1. The rate has to stay a signed integer.
  p.addParamInt("subdivision_minRate", &S::subdivision_minRate, -1, -1, nullptr,
                "enable=(::type=2), displayName=(Min rate)");
  p.addParamInt("subdivision_maxRate", &S::subdivision_maxRate, 2, -1, nullptr,
                "enable=(::type=2), displayName=(Max rate)");
  p.addParamBool("subdivision_jitter", &S::subdivision_jitter, true, -1, nullptr,
                 "enable=(::type=2), displayName=(Jitter)");
  p.addParamFloat("subdivision_threshold", &S::subdivision_threshold, 0.15f, -1, nullptr,
                  "enable=(::type=2), displayName=(Threshold)");
  p.addParamBool("subdivision_edges", &S::subdivision_edges, false, -1, nullptr,
                 "enable=(::type=2), displayName=(Edges)");
  p.addParamBool("subdivision_normals", &S::subdivision_normals, false, -1, nullptr,
                 "enable=(::type=2), displayName=(Normals)");
  p.addParamFloat("subdivision_normals_threshold", &S::subdivision_normals_threshold, 0.1f, -1, nullptr,
                  "enable=(::type=2), displayName=(Normals threshold)");
  p.addParamBool("subdivision_show_samples", &S::subdivision_show_samples, false, -1, nullptr,
                 "enable=(::type=2), displayName=(Show samples)");
}

void SettingsImageSampler::writeSettings(NyraSequenceData* sequence) {
  // The refresh comes before the null test, so the members are brought up to date even when there
  // is no sequence to fill.
  if (paramList) paramList->cacheParams(0.0, TracePoint(0.0, 0.0, 0.0));
  if (!sequence) return;
  NyraParams::ImageSampler& s = sequence->imageSampler;
  s.type = type;
  s.fixed_subdivs = fixed_subdivs;
  s.dmc_minSubdivs = dmc_minSubdivs;
  s.dmc_maxSubdivs = dmc_maxSubdivs;
  s.dmc_threshold = dmc_threshold;
  s.subdivision_minRate = subdivision_minRate;
  s.subdivision_maxRate = subdivision_maxRate;
  s.subdivision_threshold = subdivision_threshold;
  s.subdivision_jitter = subdivision_jitter;
  // The block has one show-samples field for two parameters, so the type picks the source. With
  // type 1 and dmc_show_samples set it is 1; with type 0 it is 0 even if both parameters are set.
  s.subdivision_show_samples = type == 1 ? dmc_show_samples : type == 2 ? subdivision_show_samples : 0;
  s.subdivision_edges = subdivision_edges;
  s.subdivision_normals = subdivision_normals;
  s.subdivision_normals_threshold = subdivision_normals_threshold;
}

}  // namespace nyra_Settings
