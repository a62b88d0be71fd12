// The global-illumination settings: the switches, engines and multipliers (SettingsGI) and one
// type per engine or effect (SettingsIrradianceMap, SettingsLightCache, SettingsPhotonMap,
// SettingsDMCGI, SettingsCaustics). Each copies its values into its block of the sequence record.
#pragma once

#include "plugins/framework/plugin_library.h"
#include "sdk/params/charstring.h"

namespace nyra_Settings {
using namespace NUtils;

// The types here share one shape: parameters() describes the plug-in's parameters, the constructor
// binds an instance, and writeSettings() fills the record it is given. Adding a setting takes
// three matching edits: a member below, an entry in parameters() and a copy in writeSettings().
class SettingsGI : public NyraRenderSettings {
public:
  static constexpr const char* typeName = "SettingsGI";
  static constexpr PluginID pluginID = 2004121221;
  // The same interface is given by the sibling types in this header, so it marks the kind of
  // plug-in; typeName and pluginID are what tell one type from another.
  static constexpr InterfaceID mainInterface = EXT_RENDER_SETTINGS;

  static void parameters(ParamTable<SettingsGI>& p);

  // The base is built first, then the member initialisers below run, then this body. So
  // bindParameters(this) meets members that already exist and hold zero, and no initialiser
  // overwrites what binding does to them.
  explicit SettingsGI(NyraPluginDesc* desc) : NyraRenderSettings(desc) { bindParameters(this); }

  void writeSettings(NyraSequenceData* sequence) override;

  // Switches are kept as int like the engine choices, so a member's type does not show which
  // values it accepts; look in parameters() before adding a test on one of them.
  int on = 0, refract_caustics = 0, reflect_caustics = 0, primary_engine = 0, secondary_engine = 0;
  int ray_distance_on = 0, ao_on = 0, ao_subdivs = 0;
  float saturation = 0.0f, contrast = 0.0f, contrast_base = 0.0f, primary_multiplier = 0.0f;
  float secondary_multiplier = 0.0f, ray_distance = 0.0f, ao_amount = 0.0f, ao_radius = 0.0f;
};

// Declares numbers and two strings as members and no raw pointer, so it needs no destructor of its
// own, unlike SettingsOutput, which owns a frame stamp.
class SettingsIrradianceMap : public NyraRenderSettings {
public:
  static constexpr const char* typeName = "SettingsIrradianceMap";
  static constexpr PluginID pluginID = 2004121301;
  static constexpr InterfaceID mainInterface = EXT_RENDER_SETTINGS;

  static void parameters(ParamTable<SettingsIrradianceMap>& p);

  explicit SettingsIrradianceMap(NyraPluginDesc* desc) : NyraRenderSettings(desc) { bindParameters(this); }

  void writeSettings(NyraSequenceData* sequence) override;

  int min_rate = 0, max_rate = 0, subdivs = 0, interp_samples = 0, interp_frames = 0, calc_interp_samples = 0;
  int randomize_samples = 0, interpolation_mode = 0, lookup_mode = 0, mode = 0, dont_delete = 0;
  int show_samples = 0, show_calc_phase = 0, show_direct_light = 0, multiple_views = 0, multipass = 0;
  int check_sample_visibility = 0, auto_save = 0, detail_enhancement = 0, detail_scale = 0;
  float color_threshold = 0.0f, normal_threshold = 0.0f, distance_threshold = 0.0f, detail_radius = 0.0f;
  float detail_subdivs_mult = 0.0f;
  // Two independent strings: setting one leaves the other as it was.
  CharString auto_save_file, file;
};

class SettingsLightCache : public NyraRenderSettings {
public:
  static constexpr const char* typeName = "SettingsLightCache";
  static constexpr PluginID pluginID = 2004121303;
  static constexpr InterfaceID mainInterface = EXT_RENDER_SETTINGS;

  static void parameters(ParamTable<SettingsLightCache>& p);

  explicit SettingsLightCache(NyraPluginDesc* desc) : NyraRenderSettings(desc) { bindParameters(this); }

  void writeSettings(NyraSequenceData* sequence) override;

  // Several names also occur in the sibling types (subdivs, mode, dont_delete, auto_save), but
  // each type has its own copy, and a change to one instance does not carry over to another.
  int subdivs = 0, filter_type = 0, filter_samples = 0, prefilter = 0, prefilter_samples = 0, depth = 0;
  int show_calc_phase = 0, store_direct_light = 0, world_scale = 0, mode = 0, dont_delete = 0, auto_save = 0;
  int num_passes = 0, use_for_glossy_rays = 0, adaptive_sampling = 0, multiple_views = 0;
  int min_paths_per_sample = 0, adaptive_dirs_only = 0;
  float sample_size = 0.0f, filter_size = 0.0f;
  CharString file, auto_save_file;
};

class SettingsPhotonMap : public NyraRenderSettings {
public:
  static constexpr const char* typeName = "SettingsPhotonMap";
  static constexpr PluginID pluginID = 2005041200;
  static constexpr InterfaceID mainInterface = EXT_RENDER_SETTINGS;

  static void parameters(ParamTable<SettingsPhotonMap>& p);

  explicit SettingsPhotonMap(NyraPluginDesc* desc) : NyraRenderSettings(desc) { bindParameters(this); }

  void writeSettings(NyraSequenceData* sequence) override;

  // The members are not grouped by type here. C++ initialises them in this order, which matters if
  // an initialiser ever comes to use another member.
  int bounces = 0, max_photons = 0, prefilter = 0, prefilter_samples = 0, mode = 0;
  CharString file;
  int auto_search_distance = 0;
  float search_distance = 0.0f;
  int convex_hull_estimate = 0, dont_delete = 0, auto_save = 0;
  CharString auto_save_file;
  int store_direct_light = 0;
  float multiplier = 0.0f, max_density = 0.0f, retrace_corners = 0.0f;
  int retrace_bounces = 0, show_calc_phase = 0;
};

// The smallest of these types, and a good model for the pattern: two members, each tied to a name
// and a default by the table that follows.
class SettingsDMCGI : public NyraRenderSettings {
public:
  static constexpr const char* typeName = "SettingsDMCGI";
  static constexpr PluginID pluginID = 2004121302;
  static constexpr InterfaceID mainInterface = EXT_RENDER_SETTINGS;

  static void parameters(ParamTable<SettingsDMCGI>& p) {
    // The 8 is the parameter's default, and the member pointer says where the value belongs. The
    // table is defined in the header, so editing it rebuilds each source file that includes it.
    p.addParamInt("subdivs", &SettingsDMCGI::subdivs, 8, -1, nullptr, "displayName=(Subdivs)");
    p.addParamInt("depth", &SettingsDMCGI::depth, 3, -1, nullptr, "displayName=(Depth)");
  }

  explicit SettingsDMCGI(NyraPluginDesc* desc) : NyraRenderSettings(desc) { bindParameters(this); }

  void writeSettings(NyraSequenceData* sequence) override;

  // These zeros are starting values, not the parameter defaults, which are 8 and 3 in
  // parameters(). Change a default there.
  int subdivs = 0, depth = 0;
};

class SettingsCaustics : public NyraRenderSettings {
public:
  static constexpr const char* typeName = "SettingsCaustics";
  static constexpr PluginID pluginID = 2005061700;
  static constexpr InterfaceID mainInterface = EXT_RENDER_SETTINGS;

  static void parameters(ParamTable<SettingsCaustics>& p);

  explicit SettingsCaustics(NyraPluginDesc* desc) : NyraRenderSettings(desc) { bindParameters(this); }

  void writeSettings(NyraSequenceData* sequence) override;

  // A switch of its own: nothing in this header links it to SettingsGI::on or to refract_caustics
  // and reflect_caustics there.
  int on = 0, max_photons = 0;
  float search_distance = 0.0f, max_density = 0.0f, multiplier = 0.0f;
  int mode = 0;
  CharString file, auto_save_file;
  int dont_delete = 0, auto_save = 0, show_calc_phase = 0;
};

}  // namespace nyra_Settings
