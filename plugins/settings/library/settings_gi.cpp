/*
 * Declares the parameters of the global illumination and caustics settings and copies their values
 * into the sequence record. Each writeSettings follows the same path: refresh the members from the
 * parameter list, return if there is no sequence, then copy member by member into a block of the
 * record. SettingsGI and SettingsDMCGI share the gi block but write different fields of it; the
 * other classes have a block of their own. The enable= texts in the tables are hints attached to
 * the parameters: writeSettings does not consult them, so disabled values are copied too.
 */
#include "plugins/settings/library/settings_gi.h"

#include <string>

#include "core/records.h"

namespace nyra_Settings {

namespace {

// The sequence record keeps its own copy of a text; none is the empty text.
std::string text(const CharString& s) {
  // The pointer is tested because constructing a std::string from a null char pointer is undefined
  // behaviour.
  const char* t = s.cstr();
  return t ? t : "";
}

}  // namespace

// The enable= texts refer to other parameters by name, as in ::on, so renaming a parameter means
// changing the texts that mention it as well. The compiler cannot notice a mismatch inside a
// string.
void SettingsGI::parameters(ParamTable<SettingsGI>& p) {
  using S = SettingsGI;
  p.addParamBool("on", &S::on, false, -1, nullptr, "displayName=(On)");
  p.addParamBool("refract_caustics", &S::refract_caustics, true, -1, nullptr,
                 "enable=(::on!=0), displayName=(Refractive Caustics)");
  p.addParamBool("reflect_caustics", &S::reflect_caustics, false, -1, nullptr,
                 "enable=(::on!=0), displayName=(Reflective Caustics)");
  p.addParamFloat("saturation", &S::saturation, 1.0f, -1, nullptr, "enable=(::on!=0), displayName=(Saturation)");
  p.addParamFloat("contrast", &S::contrast, 1.0f, -1, nullptr, "enable=(::on!=0), displayName=(Contrast)");
  p.addParamFloat("contrast_base", &S::contrast_base, 0.5f, -1, nullptr,
                  "enable=(::on!=0), displayName=(Contrast Base)");
  // The two engine lists are numbered alike except at 0, which is Irradiance Map here and None for
  // the secondary engine. The defaults of 0 and 2 therefore mean an irradiance map followed by
  // brute force.
  p.addParamInt("primary_engine", &S::primary_engine, 0, -1, nullptr,
                "enum=(0:Irradiance Map; 1:Photon Map; 2:Brute force; 3:Light Cache;), enable=(::on!=0), "
                "displayName=(Primary Engine)");
  p.addParamFloat("primary_multiplier", &S::primary_multiplier, 1.0f, -1, nullptr,
                  "enable=(::on!=0), displayName=(Primary Multiplier), minValue=(0.0), maxValue=(1.0), "
                  "spinStep=(0.05)");
  p.addParamInt("secondary_engine", &S::secondary_engine, 2, -1, nullptr,
                "enum=(0:None; 1:Photon Map; 2:Brute force; 3:Light Cache;), enable=(::on!=0), "
                "displayName=(Secondary Engine)");
  // Two conditions separated by a comma: the hint names both on and a secondary engine other than
  // None.
  p.addParamFloat("secondary_multiplier", &S::secondary_multiplier, 1.0f, -1, nullptr,
                  "enable=(::on!=0, ::secondary_engine!=0), displayName=(Secondary Multiplier), minValue=(0.0), "
                  "maxValue=(1.0), spinStep=(0.05)");
  // Declared for the scenes that set it; nothing reads it.
  p.addParamBool("save_maps_per_frame", nullptr, false, -1, nullptr,
                 "Whether maps should be saved per frame or at the end of rendering");
  // The ambient occlusion parameters carry no enable hint, so unlike their neighbours they are not
  // tied to the on switch.
  p.addParamBool("ao_on", &S::ao_on, false, -1, nullptr, "Whether Ambient Occlusion should be on or off");
  p.addParamFloat("ao_radius", &S::ao_radius, 10.0f, -1, nullptr, "Radius of ambient occlusion effect");
  p.addParamFloat("ao_amount", &S::ao_amount, 0.8f, -1, nullptr,
                  "Amount of Ambient occlusion 0.0 is no occlusion, 1.0 is full occlusion");
  p.addParamInt("ao_subdivs", &S::ao_subdivs, 8, -1, nullptr, "Number of ambient occlusion subdivisions");
  p.addParamBool("ray_distance_on", &S::ray_distance_on, false, -1, nullptr, "displayName=(Ray Distance On)");
  p.addParamFloat("ray_distance", &S::ray_distance, 100000.0f, -1, nullptr,
                  "enable=(::ray_distance_on!=0), displayName=(Ray Distance), minValue=(0.0), maxValue=(1e9f), "
                  "spinStep=(1.0)");
}

void SettingsGI::writeSettings(NyraSequenceData* sequence) {
  // The refresh asks for the values at time 0 and comes before the null test, so a call without a
  // sequence still updates the members. Copying before it would store the values of the previous
  // refresh.
  if (paramList) paramList->cacheParams(0.0, TracePoint(0.0, 0.0, 0.0));
  if (!sequence) return;
  // Only the fields named below are written. The block's dmcgi_subdivs and dmcgi_depth belong to
  // SettingsDMCGI::writeSettings, so clearing the whole block here would lose them if that node
  // had run earlier.
  NyraParams::GI& g = sequence->gi;
  g.on = on;
  g.refract_caustics = refract_caustics;
  g.reflect_caustics = reflect_caustics;
  g.saturation = saturation;
  g.contrast = contrast;
  g.contrast_base = contrast_base;
  // The cast keeps the enum numbers 0 to 3 unchanged. No range is checked, and a negative number
  // wraps: -1 becomes 4294967295 with a 32-bit unsigned.
  g.primary_engine = static_cast<unsigned>(primary_engine);
  g.primary_multiplier = primary_multiplier;
  g.secondary_engine = static_cast<unsigned>(secondary_engine);
  g.secondary_multiplier = secondary_multiplier;
  // The block's ambient-occlusion and ray-distance words.
  g.extra_int_1 = ao_on;
  g.extra_float_1 = ao_radius;
  // The numbered words are paired by type, not by parameter order: word 2 holds the subdivisions
  // as an int and the amount as a float, while the radius sits in float word 1. Code that reads
  // the block has to use the same layout.
  g.extra_int_2 = ao_subdivs;
  g.extra_float_2 = ao_amount;
  g.extra_int_3 = ray_distance_on;
  // Copied even when ray_distance_on is 0, so the default of 100000 is in the record of a scene
  // that sets no limit. The switch in extra_int_3 tells the two cases apart.
  g.extra_float_3 = ray_distance;
}

// The defaults given here are what a scene gets when it leaves a parameter out. Changing one
// changes the result of existing scenes that do not set it.
void SettingsIrradianceMap::parameters(ParamTable<SettingsIrradianceMap>& p) {
  using S = SettingsIrradianceMap;
  p.addParamInt("min_rate", &S::min_rate, -3, -1, nullptr, "displayName=(Min rate)");
  p.addParamInt("max_rate", &S::max_rate, 0, -1, nullptr, "displayName=(Max rate)");
  p.addParamInt("subdivs", &S::subdivs, 50, -1, nullptr, "displayName=(Subdivs)");
  p.addParamInt("interp_samples", &S::interp_samples, 20, -1, nullptr, "displayName=(Interp. samples)");
  p.addParamInt("calc_interp_samples", &S::calc_interp_samples, 15, -1, nullptr,
                "displayName=(Calc. interp. samples)");
  p.addParamInt("interp_frames", &S::interp_frames, 2, -1, nullptr, "displayName=(Interp. frames)");
  p.addParamFloat("color_threshold", &S::color_threshold, 0.3f, -1, nullptr, "displayName=(Color threshold)");
  p.addParamFloat("normal_threshold", &S::normal_threshold, 0.1f, -1, nullptr, "displayName=(Normal threshold)");
  p.addParamFloat("distance_threshold", &S::distance_threshold, 0.1f, -1, nullptr,
                  "displayName=(Distance threshold)");
  p.addParamBool("detail_enhancement", &S::detail_enhancement, false, -1, nullptr,
                 "displayName=(Detail enhancement)");
  // The three detail_ parameters are tied to detail_enhancement by their hints only; their values
  // go into the record in either case.
  p.addParamFloat("detail_radius", &S::detail_radius, 60.0f, -1, nullptr,
                  "displayName=(Detail radius [px]);enable=(::detail_enhancement=1)");
  p.addParamFloat("detail_subdivs_mult", &S::detail_subdivs_mult, 60.0f, -1, nullptr,
                  "displayName=(Detail subdivs mult);enable=(::detail_enhancement=1)");
  p.addParamInt("detail_scale", &S::detail_scale, 0, -1, nullptr,
                "displayName=(Detail scale);enable=(::detail_enhancement=1);enum=(0:Screen; 1:World)");
  p.addParamInt("randomize_samples", &S::randomize_samples, 1, -1, nullptr, "displayName=(Randomize samples)");
  p.addParamInt("interpolation_mode", &S::interpolation_mode, 1, -1, nullptr,
                "enum=(0:Weighted average; 1:Least-squares fit; 2:Local Delaunay triangulation; 3:Least-squares "
                "with Voronoi weights), displayName=(Interpolation mode)");
  // The labels contain brackets of their own inside enum=(...), so code that splits this text has
  // to pair the brackets and not stop at the first closing one.
  p.addParamInt("lookup_mode", &S::lookup_mode, 3, -1, nullptr,
                "enum=(0:Nearest (draft); 1:Quad-balanced (good); 2:Overlapping (very good/fast); 3:Density-based "
                "(best)), displayName=(Lookup mode)");
  // The file parameter's hint tests for ::mode=2, which is From file in this list. Renumbering the
  // modes would leave that hint pointing at the wrong one.
  p.addParamInt("mode", &S::mode, 0, -1, nullptr,
                "enum=(0:Single frame; 1:Multiframe incremental; 2:From file; 3:Add to current map; 4:Incremental "
                "add to current map; 5:Bucket mode), displayName=(Mode)");
  p.addParamBool("dont_delete", &S::dont_delete, true, -1, nullptr, "displayName=(Don't delete)");
  p.addParamString("file", &S::file, "", -1, nullptr, "enable=(::mode=2), displayName=(File)");
  p.addParamBool("show_samples", &S::show_samples, false, -1, nullptr, "displayName=(Show samples)");
  p.addParamBool("show_calc_phase", &S::show_calc_phase, true, -1, nullptr, "displayName=(Show calc phase)");
  // Enabled by show_calc_phase, which is on by default, so this switch can be set without changing
  // anything else first.
  p.addParamBool("show_direct_light", &S::show_direct_light, false, -1, nullptr,
                 "enable=(::show_calc_phase=1), displayName=(Show direct light)");
  p.addParamBool("multiple_views", &S::multiple_views, false, -1, nullptr, "displayName=(Use camera path)");
  p.addParamBool("multipass", &S::multipass, true, -1, nullptr, "displayName=(Multipass)");
  p.addParamBool("check_sample_visibility", &S::check_sample_visibility, false, -1, nullptr,
                 "displayName=(Check sample visibility)");
  p.addParamBool("auto_save", &S::auto_save, false, -1, nullptr, "displayName=(Auto save)");
  // Independent of file: this is the name for auto_save, while file belongs to mode 2. Both are
  // empty by default.
  p.addParamString("auto_save_file", &S::auto_save_file, "", -1, nullptr,
                   "enable=(::auto_save=1), displayName=(Auto save file)");
}

// Copies the members one to one, so a new parameter needs four changes: the member, its line in
// the table, the field in the record and the copy here. Without the copy the scene's value is read
// but never arrives in the record.
void SettingsIrradianceMap::writeSettings(NyraSequenceData* sequence) {
  if (paramList) paramList->cacheParams(0.0, TracePoint(0.0, 0.0, 0.0));
  if (!sequence) return;
  NyraParams::IrradianceMap& m = sequence->irradianceMap;
  m.min_rate = min_rate;
  m.max_rate = max_rate;
  m.subdivs = subdivs;
  m.interp_samples = interp_samples;
  m.calc_interp_samples = calc_interp_samples;
  m.color_threshold = color_threshold;
  m.normal_threshold = normal_threshold;
  m.distance_threshold = distance_threshold;
  m.show_samples = show_samples;
  m.interpolation_mode = interpolation_mode;
  m.mode = static_cast<unsigned>(mode);
  m.dont_delete = dont_delete;
  m.randomize_samples = randomize_samples;
  m.show_calc_phase = show_calc_phase;
  m.show_direct_light = show_direct_light;
  m.multipass = multipass;
  m.auto_save = auto_save;
  // Goes through text() because the record owns its string: it stays valid if the parameter's own
  // text changes later.
  m.auto_save_file = text(auto_save_file);
  m.lookup_mode = lookup_mode;
  m.check_sample_visibility = check_sample_visibility;
  // Not backed by a parameter: the word is set to 0 on each call, so no earlier value survives in
  // the record.
  m.extra_int_1 = 0;
  // Copied in every mode, not only From file; the reader of the record decides by mode whether the
  // name matters.
  m.file = text(file);
  m.detail_enhancement = detail_enhancement;
  m.detail_radius = detail_radius;
  m.detail_subdivs_mult = detail_subdivs_mult;
  m.detail_scale = detail_scale;
  m.interp_frames = interp_frames;
  m.multiple_views = multiple_views;
}

// Mode 3, progressive path tracing, turns off the hints for the filter, the prefilter and
// show_calc_phase. Parameters without ::mode in their hint, such as subdivs and depth, stay
// available in it.
void SettingsLightCache::parameters(ParamTable<SettingsLightCache>& p) {
  using S = SettingsLightCache;
  p.addParamInt("subdivs", &S::subdivs, 500, -1, nullptr, "displayName=(Subdivs)");
  p.addParamFloat("sample_size", &S::sample_size, 0.02f, -1, nullptr, "displayName=(Sample size)");
  // The filter type selects which size parameter the hints enable: 1 enables filter_samples and 2
  // enables filter_size. With the default of 1, filter_samples (5) is enabled and filter_size
  // (0.06) is not, though both are copied.
  p.addParamInt("filter_type", &S::filter_type, 1, -1, "0 - no filter; 1 - nearest; 2 - fixed",
                "enum=(0:None; 1:Nearest; 2:Fixed), displayName=(Filter type), enable=(::mode!=3)");
  p.addParamInt("filter_samples", &S::filter_samples, 5, -1, nullptr,
                "enable=(::filter_type=1, ::mode!=3), displayName=(Filter samples)");
  p.addParamFloat("filter_size", &S::filter_size, 0.06f, -1, nullptr,
                  "enable=(::filter_type=2, ::mode!=3), displayName=(Filter size)");
  p.addParamBool("prefilter", &S::prefilter, false, -1, nullptr, "displayName=(Prefilter), enable=(::mode!=3)");
  p.addParamInt("prefilter_samples", &S::prefilter_samples, 10, -1, nullptr,
                "enable=(::prefilter!=0, ::mode!=3), displayName=(Prefilter samples)");
  p.addParamInt("depth", &S::depth, 100, -1, nullptr, "displayName=(Depth)");
  p.addParamBool("show_calc_phase", &S::show_calc_phase, true, -1, nullptr,
                 "displayName=(Show calc. phase), enable=(::mode!=3)");
  p.addParamBool("store_direct_light", &S::store_direct_light, true, -1, nullptr,
                 "displayName=(Store direct light)");
  p.addParamBool("world_scale", &S::world_scale, false, -1, nullptr, "displayName=(World scale)");
  p.addParamInt("mode", &S::mode, 0, -1, nullptr,
                "enum=(0:Single frame; 1:Fly-through; 2:From File; 3:Progressive path tracing), displayName=(Mode)");
  // Here From File is mode 2, as for the irradiance map; the photon map and the caustics use mode
  // 1 for it. A hint cannot be carried over between these tables unchanged.
  p.addParamString("file", &S::file, "", -1, nullptr, "enable=(::mode=2), displayName=(File)");
  p.addParamBool("dont_delete", &S::dont_delete, true, -1, nullptr, "displayName=(Don't delete)");
  // On by default, unlike auto_save of the irradiance map, photon map and caustics, while
  // auto_save_file is still empty by default. Code that saves the map has to expect the pair of an
  // active switch and no name.
  p.addParamBool("auto_save", &S::auto_save, true, -1, nullptr, "displayName=(Auto save)");
  p.addParamString("auto_save_file", &S::auto_save_file, "", -1, nullptr,
                   "enable=(::auto_save=1), displayName=(Auto save file)");
  p.addParamInt("num_passes", &S::num_passes, 4, -1, nullptr, "displayName=(Number of passes)");
  p.addParamBool("use_for_glossy_rays", &S::use_for_glossy_rays, false, -1, nullptr,
                 "displayName=(Use for glossy rays)");
  p.addParamBool("adaptive_sampling", &S::adaptive_sampling, false, -1, nullptr, "displayName=(Adaptive sampling)");
  p.addParamBool("multiple_views", &S::multiple_views, false, -1, nullptr, "displayName=(Use camera path)");
  p.addParamInt("min_paths_per_sample", &S::min_paths_per_sample, 16, -1, nullptr,
                "min required stored gi paths before sample can be used for light calculations");
  p.addParamBool("adaptive_dirs_only", &S::adaptive_dirs_only, false, -1, nullptr,
                 "true if adaptive tracing should be used for modifying GI rays only, without using color from the "
                 "light cache");
}

// Copies without regard to mode or filter type, so the record also holds values that the chosen
// mode does not enable.
void SettingsLightCache::writeSettings(NyraSequenceData* sequence) {
  if (paramList) paramList->cacheParams(0.0, TracePoint(0.0, 0.0, 0.0));
  if (!sequence) return;
  NyraParams::LightCache& c = sequence->lightCache;
  // This count and the enum-like fields are unsigned in the record but int as parameters. The
  // default of 500 passes unchanged; a negative number would turn into a very large one.
  c.subdivs = static_cast<unsigned>(subdivs);
  c.sample_size = sample_size;
  c.filter_type = static_cast<unsigned>(filter_type);
  c.filter_size = filter_size;
  c.depth = depth;
  c.show_calc_phase = show_calc_phase;
  c.store_direct_light = store_direct_light;
  // A switch declared as a bool parameter but stored as unsigned, so it is 0 or 1 by the
  // parameter's declaration and not by a test here.
  c.world_scale = static_cast<unsigned>(world_scale);
  c.mode = static_cast<unsigned>(mode);
  c.file = text(file);
  c.dont_delete = dont_delete;
  c.auto_save = auto_save;
  c.auto_save_file = text(auto_save_file);
  c.filter_samples = filter_samples;
  c.prefilter = prefilter;
  c.prefilter_samples = prefilter_samples;
  c.use_for_glossy_rays = use_for_glossy_rays;
  c.num_passes = num_passes;
  c.adaptive_sampling = adaptive_sampling;
  c.adaptive_dirs_only = adaptive_dirs_only;
  c.min_paths_per_sample = min_paths_per_sample;
  c.multiple_views = multiple_views;
}

void SettingsPhotonMap::parameters(ParamTable<SettingsPhotonMap>& p) {
  using S = SettingsPhotonMap;
  p.addParamInt("bounces", &S::bounces, 10, -1, nullptr, "displayName=(Bounces)");
  p.addParamInt("max_photons", &S::max_photons, 30, -1, nullptr, "displayName=(Max photons)");
  p.addParamBool("prefilter", &S::prefilter, false, -1, nullptr, "displayName=(Prefilter)");
  p.addParamInt("prefilter_samples", &S::prefilter_samples, 10, -1, nullptr,
                "enable=(::prefilter=1), displayName=(Prefilter samples)");
  p.addParamInt("mode", &S::mode, 0, -1, nullptr, "enum=(0:New map; 1:From file), displayName=(Mode)");
  // From file is mode 1 in this table, and the hint has to follow that number.
  p.addParamString("file", &S::file, "", -1, nullptr, "enable=(::mode=1), displayName=(File)");
  p.addParamBool("auto_search_distance", &S::auto_search_distance, true, -1, nullptr,
                 "dispalyName=(Auto search distance)");
  // The hint enables this distance only when the automatic one is off. By default
  // auto_search_distance is on, so the declared 1e18 is disabled in the table but still copied.
  p.addParamFloat("search_distance", &S::search_distance, 1e18f, -1, nullptr,
                  "enable=(::auto_search_distance!=1), displayName=(Search distance)");
  p.addParamBool("convex_hull_estimate", &S::convex_hull_estimate, false, -1, nullptr,
                 "displayName=(Convex hull estimate)");
  p.addParamBool("dont_delete", &S::dont_delete, true, -1, nullptr, "displayName=(Don't delete)");
  p.addParamBool("auto_save", &S::auto_save, false, -1, nullptr, "displayName=(Auto save)");
  p.addParamString("auto_save_file", &S::auto_save_file, "", -1, nullptr, "enable=(::auto_save=1)");
  p.addParamBool("store_direct_light", &S::store_direct_light, true, -1, nullptr,
                 "displayName=(Store direct light)");
  p.addParamFloat("multiplier", &S::multiplier, 1.0f, -1, nullptr, "displayName=(Multiplier)");
  p.addParamFloat("max_density", &S::max_density, 0.0f, -1, nullptr, "displayName=(Max density)");
  p.addParamFloat("retrace_corners", &S::retrace_corners, 0.0f, -1, nullptr, "displayName=(Retrace corners)");
  // Tied to retrace_corners being above 0. As that defaults to 0.0, the 10 bounces are disabled
  // until a scene raises it; a value of 0.5, say, enables them.
  p.addParamInt("retrace_bounces", &S::retrace_bounces, 10, -1, nullptr,
                "enable=(::retrace_corners>0.0), displayName=(Retrace bounces)");
  p.addParamBool("show_calc_phase", &S::show_calc_phase, false, -1);
}

// Both the distance and the auto_search_distance flag go into the record, and no choice between
// them is made here. A reader that took search_distance alone would use 1e18 in a default scene.
void SettingsPhotonMap::writeSettings(NyraSequenceData* sequence) {
  if (paramList) paramList->cacheParams(0.0, TracePoint(0.0, 0.0, 0.0));
  if (!sequence) return;
  NyraParams::PhotonMap& m = sequence->photonMap;
  m.bounces = bounces;
  m.search_distance = search_distance;
  m.max_photons = max_photons;
  m.prefilter = prefilter;
  m.prefilter_samples = prefilter_samples;
  // Mode is 0 or 1 by the enum in the table; the cast adapts the type and does not limit the
  // value.
  m.mode = static_cast<unsigned>(mode);
  m.multiplier = multiplier;
  m.auto_search_distance = auto_search_distance;
  m.convex_hull_estimate = convex_hull_estimate;
  m.dont_delete = dont_delete;
  m.auto_save = auto_save;
  m.auto_save_file = text(auto_save_file);
  m.retrace_corners = retrace_corners;
  m.retrace_bounces = retrace_bounces;
  m.store_direct_light = store_direct_light;
  m.max_density = max_density;
  m.file = text(file);
  m.show_calc_phase = show_calc_phase;
}

// Has no block of its own: the two values land in the gi block next to the SettingsGI fields.
// Either node can run first, since neither writes the other's fields.
void SettingsDMCGI::writeSettings(NyraSequenceData* sequence) {
  if (paramList) paramList->cacheParams(0.0, TracePoint(0.0, 0.0, 0.0));
  if (!sequence) return;
  sequence->gi.dmcgi_subdivs = subdivs;
  sequence->gi.dmcgi_depth = depth;
}

// on defaults to true here, whereas SettingsGI declares it false, so a SettingsCaustics node that
// sets nothing switches caustics on. The other parameters except show_calc_phase are tied to on by
// their hints.
void SettingsCaustics::parameters(ParamTable<SettingsCaustics>& p) {
  using S = SettingsCaustics;
  p.addParamBool("on", &S::on, true, -1);
  p.addParamInt("max_photons", &S::max_photons, 30, -1, nullptr, "enable=(::on=1)");
  // Same default as the photon map's search distance, but there is no automatic switch beside it
  // here, so the number is the only distance the block receives.
  p.addParamFloat("search_distance", &S::search_distance, 1e18f, -1, nullptr, "enable=(::on=1)");
  p.addParamFloat("max_density", &S::max_density, 0.0f, -1, nullptr, "enable=(::on=1)");
  p.addParamFloat("multiplier", &S::multiplier, 1.0f, -1, nullptr, "enable=(::on=1)");
  p.addParamInt("mode", &S::mode, 0, -1, nullptr, "enable=(::on=1), enum=(0:New map; 1: From file)");
  // Enabled only with both on = 1 and mode = 1; with the default mode of 0, New map, the name is
  // disabled but still copied.
  p.addParamString("file", &S::file, "", -1, nullptr, "enable=(::on=1, ::mode=1)");
  p.addParamBool("dont_delete", &S::dont_delete, true, -1, nullptr, "enable=(::on=1)");
  p.addParamBool("auto_save", &S::auto_save, false, -1, nullptr, "enable=(::on=1)");
  p.addParamString("auto_save_file", &S::auto_save_file, "", -1, nullptr, "enable=(::on=1, ::auto_save=1)");
  p.addParamBool("show_calc_phase", &S::show_calc_phase, false, -1);
}

void SettingsCaustics::writeSettings(NyraSequenceData* sequence) {
  if (paramList) paramList->cacheParams(0.0, TracePoint(0.0, 0.0, 0.0));
  if (!sequence) return;
  NyraParams::Caustics& c = sequence->caustics;
  // With on at 0 the remaining fields are still filled, so a reader has to test this one first and
  // cannot take a filled block as a sign that caustics are active.
  c.on = on;
  c.search_distance = search_distance;
  c.max_photons = max_photons;
  c.multiplier = multiplier;
  c.max_density = max_density;
  c.mode = static_cast<unsigned>(mode);
  c.dont_delete = dont_delete;
  c.auto_save = auto_save;
  c.auto_save_file = text(auto_save_file);
  c.file = text(file);
  c.show_calc_phase = show_calc_phase;
}

}  // namespace nyra_Settings
