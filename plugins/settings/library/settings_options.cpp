/*
 * Describes the render's global switches and limits and hands their values to the sequence record.
 * parameters() gives each one a name, a member and a default; writeSettings() refreshes the
 * members for time 0 and copies them into the options block. No value is checked or combined on
 * the way, so the record gets what the parameters hold.
 */
#include "plugins/settings/library/settings_options.h"

#include "core/records.h"

namespace nyra_Settings {

void SettingsOptions::parameters(ParamTable<SettingsOptions>& p) {
  using S = SettingsOptions;
  // The third argument is the default, and it differs from the zero in the header for the switches
  // that start on, such as this one.
  p.addParamBool("geom_displacement", &S::geom_displacement, true);
  p.addParamBool("geom_doHidden", &S::geom_doHidden, true);
  p.addParamBool("light_doLights", &S::light_doLights, true);
  p.addParamBool("light_doDefaultLights", &S::light_doDefaultLights, true);
  p.addParamBool("light_doHiddenLights", &S::light_doHiddenLights, true);
  p.addParamBool("light_doShadows", &S::light_doShadows, true);
  p.addParamBool("light_onlyGI", &S::light_onlyGI, false);
  p.addParamBool("gi_dontRenderImage", &S::gi_dontRenderImage, false, -1, "Don't render final image");
  p.addParamBool("mtl_reflectionRefraction", &S::mtl_reflectionRefraction, true);
  // The limit and its depth are separate values. By default the switch is false and the depth 5,
  // and both are copied as they are, so a reader of the record has to test mtl_limitDepth before
  // using mtl_maxDepth.
  p.addParamBool("mtl_limitDepth", &S::mtl_limitDepth, false, -1, "Limit max depth");
  p.addParamInt("mtl_maxDepth", &S::mtl_maxDepth, 5, -1, "Max. ray depth for reflections and refractions");
  p.addParamBool("mtl_doMaps", &S::mtl_doMaps, true);
  p.addParamBool("mtl_filterMaps", &S::mtl_filterMaps, true);
  p.addParamBool("mtl_filterMapsForSecondaryRays", &S::mtl_filterMapsForSecondaryRays, true, -1,
                 "false to turn off filtering for glossy and GI rays");
  p.addParamInt("mtl_transpMaxLevels", &S::mtl_transpMaxLevels, 50, -1, "Max. transparency levels");
  p.addParamFloat("mtl_transpCutoff", &S::mtl_transpCutoff, 0.001f, -1, "Transparency cutoff");
  p.addParamBool("mtl_override_on", &S::mtl_override_on, false, -1, "Override material");
  p.addParamBool("mtl_glossy", &S::mtl_glossy, true, -1, "Glossy effects");
  p.addParamBool("geom_backfaceCull", &S::geom_backfaceCull, false, -1,
                 "If true, back faces will be invisible to camera and shadow rays");
  p.addParamFloat("ray_bias", &S::ray_bias, 0.0f, -1, "Secondary ray bias");
  p.addParamBool("misc_lowThreadPriority", &S::misc_lowThreadPriority, false);
}

void SettingsOptions::writeSettings(NyraSequenceData* sequence) {
  // Without this call the copies below would use whatever the members held before. It is skipped
  // when there is no parameter list.
  if (paramList) paramList->cacheParams(0.0, TracePoint(0.0, 0.0, 0.0));
  if (!sequence) return;
  // A reference, not a copy: the assignments below change the sequence's own block.
  NyraParams::Options& o = sequence->options;
  // Each entry of the table has one assignment here, but in another order, so compare the two by
  // name when adding an option; a missing line leaves the record's old value in place.
  o.geom_displacement = geom_displacement;
  o.geom_doHidden = geom_doHidden;
  o.light_doLights = light_doLights;
  o.light_doShadows = light_doShadows;
  o.light_doDefaultLights = light_doDefaultLights;
  o.light_onlyGI = light_onlyGI;
  o.light_doHiddenLights = light_doHiddenLights;
  o.mtl_reflectionRefraction = mtl_reflectionRefraction;
  o.mtl_limitDepth = mtl_limitDepth;
  o.mtl_maxDepth = mtl_maxDepth;
  o.mtl_doMaps = mtl_doMaps;
  o.mtl_filterMaps = mtl_filterMaps;
  o.mtl_filterMapsForSecondaryRays = mtl_filterMapsForSecondaryRays;
  o.mtl_transpMaxLevels = mtl_transpMaxLevels;
  o.mtl_transpCutoff = mtl_transpCutoff;
  o.mtl_glossy = mtl_glossy;
  o.gi_dontRenderImage = gi_dontRenderImage;
  o.mtl_override_on = mtl_override_on;
  o.ray_bias = ray_bias;
  o.misc_lowThreadPriority = misc_lowThreadPriority;
  o.geom_backfaceCull = geom_backfaceCull;
}

}  // namespace nyra_Settings
