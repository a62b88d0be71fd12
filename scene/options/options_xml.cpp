// The options XML: one "Assets" element per renderer settings plug-in, 21 in all, each holding the
// plug-in's asset with its parameters; the environment's also holds the assets of the textures in
// its four slots, before its own.
#include <any>

#include "scene/options/all_options.h"
#include "scene/scene_xml_writer.h"

namespace KelNyraCore {

namespace {

int asInt(unsigned v) { return static_cast<int>(v); }

// The renderer numbers the two first filter kinds the other way round.
int filterTypeValue(int stored) {
    if (stored == 1) return 2;
    if (stored == 2) return 1;
    return stored;
}

// Writes one settings plug-in element: its own "Assets" element, one asset, one plug-in and the
// parameters; the destructor closes what the constructor opened.
class SettingsElement {
public:
    // The "Assets" element stays open when assets of other records go before the plug-in's own.
    SettingsElement(SceneXMLWriter& writer, const std::wstring& url, const std::wstring& type,
                    const std::wstring& category, bool assetsOpen = false)
        : w(writer) {
        if (!assetsOpen) w.beginAssets();
        w.beginAsset(url, category, std::wstring());
        w.beginPlugin(type, category);
        w.beginParameters();
    }
    ~SettingsElement() {
        w.endParameters();
        w.endPlugin();
        w.endAsset();
        w.endAssets();
    }
    SettingsElement(const SettingsElement&) = delete;
    SettingsElement& operator=(const SettingsElement&) = delete;

    void i(const wchar_t* name, int v) { w.writeIntParam(name, v); }
    void f(const wchar_t* name, float v) { w.writeParam(name, v); }
    void b(const wchar_t* name, int flag) { w.writeBoolParam(name, flag != 0); }
    void c(const wchar_t* name, const NUtils::Color& v) { w.writeColorParam(name, v); }
    void file(const wchar_t* name, const std::wstring& path) { w.writeFileParam(name, records::clippedPath(path)); }

    // User-data rows, with their label when they have one.
    void userI(const wchar_t* name, int v) { w.writeIntParam(name, v, L"", true); }
    void userF(const wchar_t* name, float v) { w.writeParam(name, v, L"", true); }
    void userB(const wchar_t* name, int flag, const wchar_t* label = L"") {
        w.writeBoolParam(name, flag != 0, label, true);
    }
    void userFile(const wchar_t* name, const std::wstring& path, const wchar_t* label) {
        w.writeFileParam(name, records::clippedPath(path), label, true);
    }

    SceneXMLWriter& w;
};

struct EnvironmentSlot {
    const wchar_t* slot;  // url part of the slot's texture
    const wchar_t* use;
    const wchar_t* color;
    const wchar_t* tex;
    const wchar_t* mult;
    int useFlag;
    const NUtils::Color& colorValue;
    const std::shared_ptr<BaseTexture>& texture;
    float colorMult;
    float texMult;
};

} // namespace

void AllOptions::writeXml(SceneXMLWriter* writer, std::wstring urlPrefix) {
    SceneXMLWriter& w = *writer;
    const std::wstring category = getCategory();
    auto urlOf = [&](const std::wstring& type) { return urlPrefix + L"/" + type; };
    const NUtils::NyraParams& p = params;
    const NUtils::NyraFrameData& fd = frameData;

    {
        SettingsElement e(w, urlOf(L"SettingsImageSampler"), L"SettingsImageSampler", category);
        const auto& s = p.imageSampler;
        e.i(L"type", s.type);
        e.i(L"fixed_subdivs", s.fixed_subdivs);
        e.i(L"dmc_minSubdivs", s.dmc_minSubdivs);
        e.i(L"dmc_maxSubdivs", s.dmc_maxSubdivs);
        e.f(L"dmc_threshold", s.dmc_threshold);
        e.i(L"subdivision_minRate", s.subdivision_minRate);
        e.i(L"subdivision_maxRate", s.subdivision_maxRate);
        e.b(L"subdivision_jitter", s.subdivision_jitter);
        e.f(L"subdivision_threshold", s.subdivision_threshold);
        e.b(L"subdivision_edges", s.subdivision_edges);
        e.b(L"subdivision_normals", s.subdivision_normals);
        e.f(L"subdivision_normals_threshold", s.subdivision_normals_threshold);
        e.b(L"subdivision_show_samples", s.subdivision_show_samples);
    }
    {
        SettingsElement e(w, urlOf(L"SettingsImageFilter"), L"SettingsImageFilter", category);
        e.b(L"on", p.imageSampler.filter_on);
        e.i(L"type", filterTypeValue(filter_type));
        e.f(L"size", filter_size);
    }
    {
        SettingsElement e(w, urlOf(L"SettingsCamera"), L"SettingsCamera", category);
        e.i(L"type", p.camera.type);
        e.f(L"height", fd.camHeight);
        e.f(L"dist", fd.camDist);
        e.f(L"fov", fov);
        e.b(L"auto_fit", fd.camAutoFit);
        e.f(L"curve", fd.camCurve);
        e.userB(L"override_fov", override_fov);
    }
    {
        SettingsElement e(w, urlOf(L"SettingsCameraDof"), L"SettingsCameraDof", category);
        const auto& d = p.dof;
        // The record keeps whether the focus comes from the camera; the renderer wants the override.
        e.userB(L"override_focal_dist", override_focal_dist == 0);
        e.b(L"on", d.on);
        e.f(L"aperture", fd.dofAperture);
        e.f(L"center_bias", d.center_bias);
        e.f(L"focal_dist", fd.dofFocalDist);
        e.b(L"sides_on", d.sides_on);
        e.i(L"sides_num", d.sides_num);
        e.f(L"rotation", fd.dofRotation);
        e.f(L"anisotropy", d.anisotropy);
        e.i(L"subdivs", d.subdivs);
    }
    {
        SettingsElement e(w, urlOf(L"SettingsMotionBlur"), L"SettingsMotionBlur", category);
        const auto& m = p.motionBlur;
        e.b(L"on", m.on);
        e.i(L"geom_samples", m.geom_samples);
        e.i(L"low_samples", m.low_samples);
        e.f(L"duration", m.duration);
        e.i(L"subdivs", m.subdivs);
        e.f(L"bias", m.bias);
        e.f(L"interval_center", m.interval_center);
    }
    {
        SettingsElement e(w, urlOf(L"SettingsGI"), L"SettingsGI", category);
        const auto& g = p.gi;
        e.b(L"on", g.on);
        e.b(L"refract_caustics", g.refract_caustics);
        e.b(L"reflect_caustics", g.reflect_caustics);
        e.f(L"saturation", g.saturation);
        e.f(L"contrast", g.contrast);
        e.f(L"contrast_base", g.contrast_base);
        e.i(L"primary_engine", asInt(g.primary_engine));
        e.f(L"primary_multiplier", g.primary_multiplier);
        e.i(L"secondary_engine", asInt(g.secondary_engine));
        e.f(L"secondary_multiplier", g.secondary_multiplier);
        e.b(L"save_maps_per_frame", g.save_maps_per_frame);
    }
    {
        SettingsElement e(w, urlOf(L"SettingsIrradianceMap"), L"SettingsIrradianceMap", category);
        const auto& m = p.irradianceMap;
        e.i(L"min_rate", m.min_rate);
        e.i(L"max_rate", m.max_rate);
        e.i(L"subdivs", m.subdivs);
        e.i(L"interp_samples", m.interp_samples);
        e.i(L"calc_interp_samples", m.calc_interp_samples);
        e.i(L"interp_frames", m.interp_frames);
        e.f(L"color_threshold", m.color_threshold);
        e.f(L"normal_threshold", m.normal_threshold);
        e.f(L"distance_threshold", m.distance_threshold);
        e.b(L"detail_enhancement", m.detail_enhancement);
        e.f(L"detail_radius", m.detail_radius);
        e.f(L"detail_subdivs_mult", m.detail_subdivs_mult);
        e.i(L"detail_scale", m.detail_scale);
        e.b(L"randomize_samples", m.randomize_samples);
        e.i(L"interpolation_mode", m.interpolation_mode);
        e.i(L"lookup_mode", m.lookup_mode);
        e.i(L"mode", asInt(m.mode));
        e.b(L"dont_delete", m.dont_delete);
        e.file(L"file", irradiance_map_file);
        e.b(L"show_samples", m.show_samples);
        e.b(L"show_calc_phase", m.show_calc_phase);
        e.b(L"show_direct_light", m.show_direct_light);
        e.b(L"multiple_views", m.multiple_views);
        e.b(L"multipass", m.multipass);
        e.b(L"check_sample_visibility", m.check_sample_visibility);
        e.b(L"auto_save", m.auto_save);
        e.file(L"auto_save_file", irradiance_map_auto_save_file);
    }
    {
        SettingsElement e(w, urlOf(L"SettingsPhotonMap"), L"SettingsPhotonMap", category);
        const auto& m = p.photonMap;
        e.i(L"bounces", m.bounces);
        e.i(L"max_photons", m.max_photons);
        e.b(L"prefilter", m.prefilter);
        e.i(L"prefilter_samples", m.prefilter_samples);
        e.i(L"mode", asInt(m.mode));
        e.file(L"file", photon_map_file);
        e.b(L"auto_search_distance", m.auto_search_distance);
        e.f(L"search_distance", m.search_distance);
        e.b(L"convex_hull_estimate", m.convex_hull_estimate);
        e.b(L"dont_delete", m.dont_delete);
        e.b(L"auto_save", m.auto_save);
        e.file(L"auto_save_file", photon_map_auto_save_file);
        e.b(L"store_direct_light", m.store_direct_light);
        e.f(L"multiplier", m.multiplier);
        e.f(L"max_density", m.max_density);
        e.f(L"retrace_corners", m.retrace_corners);
        e.i(L"retrace_bounces", m.retrace_bounces);
        e.b(L"show_calc_phase", m.show_calc_phase);
        e.userB(L"search_distance_toggle", m.auto_search_distance);
    }
    {
        SettingsElement e(w, urlOf(L"SettingsLightCache"), L"SettingsLightCache", category);
        const auto& c = p.lightCache;
        e.i(L"subdivs", asInt(c.subdivs));
        e.f(L"sample_size", c.sample_size);
        e.i(L"filter_type", asInt(c.filter_type));
        e.i(L"filter_samples", c.filter_samples);
        e.f(L"filter_size", c.filter_size);
        e.b(L"prefilter", c.prefilter);
        e.i(L"prefilter_samples", c.prefilter_samples);
        e.i(L"depth", c.depth);
        e.b(L"show_calc_phase", c.show_calc_phase);
        e.b(L"store_direct_light", c.store_direct_light);
        e.i(L"world_scale", asInt(c.world_scale));
        e.i(L"mode", asInt(c.mode));
        e.file(L"file", light_cache_file);
        e.b(L"dont_delete", c.dont_delete);
        e.b(L"auto_save", c.auto_save);
        e.file(L"auto_save_file", light_cache_auto_save_file);
        e.i(L"num_passes", c.num_passes);
        e.b(L"use_for_glossy_rays", c.use_for_glossy_rays);
        e.b(L"adaptive_sampling", c.adaptive_sampling);
        e.b(L"multiple_views", c.multiple_views);
        e.i(L"min_paths_per_sample", c.min_paths_per_sample);
        e.b(L"adaptive_dirs_only", c.adaptive_dirs_only);
    }
    {
        SettingsElement e(w, urlOf(L"SettingsCaustics"), L"SettingsCaustics", category);
        const auto& c = p.caustics;
        e.b(L"on", c.on);
        e.i(L"max_photons", c.max_photons);
        e.f(L"search_distance", c.search_distance);
        e.f(L"max_density", c.max_density);
        e.f(L"multiplier", c.multiplier);
        e.i(L"mode", asInt(c.mode));
        e.file(L"file", caustics_file);
        e.b(L"dont_delete", c.dont_delete);
        e.b(L"auto_save", c.auto_save);
        e.file(L"auto_save_file", caustics_auto_save_file);
        e.b(L"show_calc_phase", c.show_calc_phase);
    }
    {
        SettingsElement e(w, urlOf(L"SettingsRaycaster"), L"SettingsRaycaster", category);
        const auto& r = p.raycaster;
        e.i(L"maxLevels", r.maxLevels);
        e.f(L"minLeafSize", r.minLeafSize);
        e.f(L"faceLevelCoef", r.faceLevelCoef);
        e.i(L"dynMemLimit", asInt(r.dynMemLimit));
        e.i(L"optLevel", r.optLevel);
    }
    {
        SettingsElement e(w, urlOf(L"SettingsRegionsGenerator"), L"SettingsRegionsGenerator", category);
        const auto& r = p.regions;
        e.i(L"xc", r.xc);
        e.i(L"yc", r.yc);
        e.i(L"xymeans", r.xymeans);
        e.i(L"seqtype", r.seqtype);
        e.i(L"reverse", r.reverse);
    }
    {
        SettingsElement e(w, urlOf(L"SettingsDMCGI"), L"SettingsDMCGI", category);
        e.i(L"subdivs", p.gi.dmcgi_subdivs);
        e.i(L"depth", p.gi.dmcgi_depth);
    }
    {
        SettingsElement e(w, urlOf(L"SettingsDMCSampler"), L"SettingsDMCSampler", category);
        const auto& s = p.dmcSampler;
        e.b(L"time_dependent", s.time_dependent);
        e.f(L"adaptive_amount", s.adaptive_amount);
        e.f(L"adaptive_threshold", s.adaptive_threshold);
        e.i(L"adaptive_min_samples", s.adaptive_min_samples);
        e.f(L"subdivs_mult", s.subdivs_mult);
        e.i(L"path_sampler_type", asInt(s.path_sampler_type));
    }
    {
        SettingsElement e(w, urlOf(L"SettingsColorMapping"), L"SettingsColorMapping", category);
        const auto& m = p.colorMapping;
        e.userB(L"gamma_correct_rgb", gamma_correct_rgb);
        e.userB(L"gamma_correct_ldr_textures", gamma_correct_ldr_textures);
        e.userF(L"input_gamma", input_gamma);
        e.i(L"type", asInt(m.type));
        e.b(L"affect_background", m.affect_background);
        e.f(L"dark_mult", fd.darkMult);
        e.f(L"bright_mult", fd.brightMult);
        e.f(L"gamma", m.gamma);
        e.b(L"subpixel_mapping", m.subpixel_mapping);
        e.b(L"clamp_output", m.clamp_output);
        e.f(L"clamp_level", m.clamp_level);
        e.b(L"adaptation_only", m.adaptation_only);
        e.b(L"linearWorkflow", m.linearWorkflow);
    }
    {
        SettingsElement e(w, urlOf(L"SettingsRenderChannels"), L"SettingsRenderChannels", category);
        e.b(L"zdepth_clamp", zdepth_clamp);
        e.f(L"zdepth_black", zdepth_black);
        e.f(L"zdepth_white", zdepth_white);
        w.beginListParam(L"channel_names", L"string", L"NFB Channels");
        for (unsigned id : channel_ids) w.writeListEntry(renderChannelName(id));
        w.endListParam();
    }
    {
        SettingsElement e(w, urlOf(L"SettingsOptions"), L"SettingsOptions", category);
        const auto& o = p.options;
        e.b(L"geom_displacement", o.geom_displacement);
        e.b(L"geom_doHidden", o.geom_doHidden);
        e.b(L"light_doLights", o.light_doLights);
        e.b(L"light_doDefaultLights", o.light_doDefaultLights);
        e.b(L"light_doHiddenLights", o.light_doHiddenLights);
        e.b(L"light_doShadows", o.light_doShadows);
        e.b(L"light_onlyGI", o.light_onlyGI);
        e.b(L"gi_dontRenderImage", o.gi_dontRenderImage);
        e.b(L"mtl_reflectionRefraction", o.mtl_reflectionRefraction);
        e.b(L"mtl_limitDepth", o.mtl_limitDepth);
        e.i(L"mtl_maxDepth", o.mtl_maxDepth);
        e.b(L"mtl_doMaps", o.mtl_doMaps);
        e.b(L"mtl_filterMaps", o.mtl_filterMaps);
        e.b(L"mtl_filterMapsForSecondaryRays", o.mtl_filterMapsForSecondaryRays);
        e.i(L"mtl_transpMaxLevels", o.mtl_transpMaxLevels);
        e.f(L"mtl_transpCutoff", o.mtl_transpCutoff);
        e.b(L"mtl_override_on", o.mtl_override_on);
        e.b(L"mtl_glossy", o.mtl_glossy);
        e.b(L"geom_backfaceCull", o.geom_backfaceCull);
        e.f(L"ray_bias", o.ray_bias);
        e.b(L"misc_lowThreadPriority", o.misc_lowThreadPriority);
    }
    {
        SettingsElement e(w, urlOf(L"SettingsDefaultDisplacement"), L"SettingsDefaultDisplacement", category);
        const auto& d = p.displacement;
        e.b(L"override_on", d.override_on);
        e.f(L"edgeLength", d.edgeLength);
        e.b(L"viewDependent", d.viewDependent);
        e.i(L"maxSubdivs", d.maxSubdivs);
        e.b(L"tightBounds", d.tightBounds);
        e.f(L"amount", d.amount);
        e.b(L"relative", d.relative);
    }
    {
        const std::wstring envUrl = urlOf(L"SettingsEnvironment");
        const EnvironmentSlot slots[] = {
            {L"bg_texture", L"use_bg", L"bg_color", L"bg_tex", L"bg_mult", use_bg, bg_color, bg_texture,
             bg_color_mult, bg_tex_mult},
            {L"gi_texture", L"use_gi", L"gi_color", L"gi_tex", L"gi_mult", use_gi, gi_color, gi_texture,
             gi_color_mult, gi_tex_mult},
            {L"reflect_texture", L"use_reflect", L"reflect_color", L"reflect_tex", L"reflect_mult", use_reflect,
             reflect_color, reflect_texture, reflect_color_mult, reflect_tex_mult},
            {L"refract_texture", L"use_refract", L"refract_color", L"refract_tex", L"refract_mult", use_refract,
             refract_color, refract_texture, refract_color_mult, refract_tex_mult},
        };
        w.beginAssets();
        for (const EnvironmentSlot& s : slots)
            if (s.texture) s.texture->writeXml(&w, envUrl + L"/" + s.slot);
        SettingsElement e(w, envUrl, L"SettingsEnvironment", category, true);
        for (const EnvironmentSlot& s : slots) {
            e.b(s.use, s.useFlag);
            e.c(s.color, s.colorValue);
            w.writePluginParam(s.tex, std::any(s.texture), envUrl + L"/" + s.slot);
            e.f(s.mult, s.texture ? s.texMult : s.colorMult);
        }
    }
    {
        SettingsElement e(w, urlOf(L"SettingsOutput"), L"SettingsOutput", category);
        e.i(L"img_width", img_width);
        e.i(L"img_height", img_height);
        e.f(L"img_pixelAspect", img_pixelAspect);
        e.file(L"img_file", img_file);
        e.b(L"img_rawFile", img_rawFile);
        e.f(L"frames_per_second", frames_per_second);
        e.f(L"rgn_left", fd.rgnLeft);
        e.f(L"rgn_width", fd.rgnWidth);
        e.f(L"rgn_top", fd.rgnTop);
        e.f(L"rgn_height", fd.rgnHeight);
        e.i(L"bmp_width", fd.bmpWidth);
        e.i(L"bmp_height", fd.bmpHeight);
        e.i(L"r_left", fd.rLeft);
        e.i(L"r_width", fd.rWidth);
        e.i(L"r_top", fd.rTop);
        e.i(L"r_height", fd.rHeight);
        e.userFile(L"nrimg_file", nrimg_file, L"NRImage Output File");
        e.userB(L"override_viewport", override_viewport, L"Override Viewport");
        e.userB(L"do_animation", do_animation);
        e.userB(L"save_render", save_render);
        e.userI(L"frame_rate", frame_rate);
    }
    {
        // Written from the camera's fields; the camera record's own XML is not used.
        SettingsElement e(w, urlOf(L"CameraPhysical"), L"CameraPhysical", category);
        const PhysicalCamera& c = physicalCamera;
        e.b(L"on", physical_camera_on);
        e.i(L"type", c.type);
        e.f(L"film_width", c.film_width);
        e.f(L"focal_length", c.focal_length.getValue(0.0));
        e.f(L"zoom_factor", c.zoom_factor);
        e.f(L"distortion", c.distortion);
        e.f(L"f_number", c.f_number);
        e.f(L"lens_shift", c.lens_shift);
        e.f(L"shutter_speed", c.shutter_speed);
        e.f(L"shutter_angle", c.shutter_angle);
        e.f(L"shutter_offset", c.shutter_offset);
        e.f(L"latency", c.latency);
        e.f(L"ISO", c.ISO);
        e.b(L"specify_focus", c.specify_focus);
        e.f(L"focus_distance", c.focus_distance.getValue(0.0));
        e.b(L"targeted", c.targeted);
        e.f(L"target_distance", c.target_distance);
        e.f(L"dof_display_threshold", c.dof_display_threshold);
        e.b(L"exposure", c.exposure);
        e.c(L"white_balance", c.white_balance);
        e.b(L"vignetting", c.vignetting);
        e.b(L"blades_enable", c.blades_enable);
        e.i(L"blades_num", c.blades_num);
        e.f(L"blades_rotation", c.blades_rotation);
        e.f(L"center_bias", c.center_bias);
        e.f(L"anisotropy", c.anisotropy);
        e.b(L"use_dof", c.use_dof);
        e.b(L"use_moblur", c.use_moblur);
        e.i(L"subdivs", c.subdivs);
        e.userB(L"specify_film_width", specify_film_width);
        e.userB(L"override_focal_length", override_focal_length);
    }
}

} // namespace KelNyraCore
