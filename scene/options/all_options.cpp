#include "scene/options/all_options.h"

#include <algorithm>
#include <array>

#include "scene/factories.h"

namespace KelNyraCore {

namespace {

constexpr unsigned kFirstChannel = 100;
constexpr unsigned kLastChannel = 133;

const wchar_t* const kChannelNames[kLastChannel - kFirstChannel + 1] = {
    L"Atmosphere",      L"Diffuse",           L"Reflection",     L"Refraction",        L"Self-illumination",
    L"Shadow",          L"Specular",          L"Lighting",       L"GI",                L"Caustics",
    L"Raw GI",          L"Raw Light",         L"Raw Shadow",     L"Velocity",          L"RenderID",
    L"Material ID",     L"Node ID",           L"ZDepth",         L"Reflection Filter", L"Raw Reflection",
    L"Refraction Filter", L"Raw Refraction",  L"Real Color",     L"Normals",           L"Background",
    L"Alpha",           L"RGB color",         L"Wire Color",     L"Matte Shadow",      L"Total Light",
    L"Raw Total Light", L"Bump Normal",       L"Sample Rate",    L"SSS2",
};

bool acceptedVersion(unsigned version) { return version <= 9 || (version >= 16 && version <= AllOptions::kVersion); }

using A = AllOptions;
using records::Form;

// The record after its version word, in archive order: the embedded option records and the
// settings up to the render channels (the channel list is the record's own code), then the paths
// and the settings later versions added. Defaults live in setDefaults, beside the parameter
// block's own changes.
void headFields(auto& field) {
    field(&A::params, {});
    field(&A::frameData, {});
    field(&A::stampInfo, {});
    field(&A::physicalCamera, {.since = 5});
    field(&A::bg_texture, {});
    field(&A::gi_texture, {});
    field(&A::bg_color, {});
    field(&A::gi_color, {});
    field(&A::use_gi, {});
    field(&A::use_bg, {});
    field(&A::filter_type, {});
    field(&A::img_height, {});
    field(&A::img_width, {});
    field(&A::override_fov, {});
    field(&A::override_viewport, {});
    field(&A::extra_int_2, {});
    field(&A::extra_int_1, {});
    field(&A::img_rawFile, {});
    field(&A::save_render, {});
    field(&A::override_focal_dist, {.since = 2});
    field(&A::extra_int_4, {.since = 3});
    field(&A::physical_camera_on, {.since = 5});
    field(&A::override_focal_length, {.since = 6});
    field(&A::fov, {});
    field(&A::gi_color_mult, {});
    field(&A::bg_color_mult, {});
    field(&A::gi_tex_mult, {});
    field(&A::bg_tex_mult, {});
    field(&A::filter_size, {});
    field(&A::img_pixelAspect, {});
    field(&A::img_aspect, {});
    field(&A::zdepth_black, {.since = 4});
    field(&A::zdepth_white, {.since = 4});
    field(&A::zdepth_clamp, {.since = 4});
}

void tailFields(auto& field) {
    field(&A::img_file, {.as = Form::Path});
    field(&A::nrimg_file, {.as = Form::Path});
    field(&A::irradiance_map_file, {.as = Form::Path});
    field(&A::irradiance_map_auto_save_file, {.as = Form::Path});
    field(&A::light_cache_file, {.as = Form::Path});
    field(&A::light_cache_auto_save_file, {.as = Form::Path});
    field(&A::photon_map_file, {.as = Form::Path});
    field(&A::photon_map_auto_save_file, {.as = Form::Path});
    field(&A::caustics_file, {.as = Form::Path});
    field(&A::caustics_auto_save_file, {.as = Form::Path});
    field(&A::extra_color, {.since = 1});
    field(&A::extra_int_3, {.since = 1});
    field(&A::gamma_correct_rgb, {.since = 7});
    field(&A::gamma_correct_ldr_textures, {.since = 7});
    field(&A::do_animation, {.since = 8});
    field(&A::frame_rate, {.since = 8});
    field(&A::frames_per_second, {.since = 8});
    field(&A::reflect_color, {.since = 9});
    field(&A::refract_color, {.since = 9});
    field(&A::reflect_color_mult, {.since = 9});
    field(&A::refract_color_mult, {.since = 9});
    field(&A::reflect_tex_mult, {.since = 9});
    field(&A::refract_tex_mult, {.since = 9});
    field(&A::use_reflect, {.since = 9});
    field(&A::use_refract, {.since = 9});
    field(&A::reflect_texture, {.since = 9});
    field(&A::refract_texture, {.since = 9});
    field(&A::extra_int_5, {.since = 16});
    field(&A::extra_float_1, {.since = 17});
    field(&A::extra_float_2, {.since = 17});
    field(&A::input_gamma, {.since = 18});
    field(&A::extra_int_8, {.since = 19});
    field(&A::extra_int_6, {.since = 20});
    field(&A::extra_int_7, {.since = 20});
    field(&A::extra_text, {.since = 20});
    field(&A::extra_int_9, {.since = 22});
    field(&A::specify_film_width, {.since = 23});
}

const auto kHead = [](auto& field) { headFields(field); };
const auto kTail = [](auto& field) { tailFields(field); };

} // namespace

const wchar_t* renderChannelName(unsigned id) {
    if (id < kFirstChannel || id > kLastChannel) return L"";
    return kChannelNames[id - kFirstChannel];
}

AllOptions::AllOptions() { AllOptions::setDefaults(); }

void AllOptions::setDefaults() {
    params.setDefaults();
    params.imageSampler.type = 2;
    params.imageSampler.filter_on = 1;
    params.lightCache.adaptive_sampling = 0;
    params.options.mtl_limitDepth = 1;
    params.options.mtl_maxDepth = 2;
    params.caustics.search_distance = 20.0f;
    params.dmcSampler.adaptive_threshold = 0.01f;
    params.lightCache.file.clear();
    params.lightCache.auto_save_file.clear();

    frameData.setDefaults();
    stampInfo.setDefaults();
    channel_ids.clear();

    use_bg = use_gi = use_reflect = use_refract = 0;
    bg_color.makeZero();
    gi_color = NUtils::Color(0.8f, 0.8980392f, 1.0f);
    reflect_color.makeZero();
    refract_color.makeZero();
    extra_color = NUtils::Color(0.5f, 0.5f, 0.5f);
    bg_texture.reset();
    gi_texture.reset();
    reflect_texture.reset();
    refract_texture.reset();
    bg_color_mult = gi_color_mult = reflect_color_mult = refract_color_mult = 1.0f;
    bg_tex_mult = gi_tex_mult = reflect_tex_mult = refract_tex_mult = 1.0f;
    filter_type = 5;
    filter_size = 1.5f;
    override_fov = 0;
    fov = 45.0f;
    override_focal_dist = 1;
    img_width = 800;
    img_height = 600;
    img_aspect = 1.333f;
    img_pixelAspect = 1.0f;
    override_viewport = 0;
    img_rawFile = 0;
    save_render = 0;
    do_animation = 0;
    frame_rate = 0;
    frames_per_second = 30.0f;
    zdepth_black = 0.0f;
    zdepth_white = 1000.0f;
    zdepth_clamp = 1;
    gamma_correct_rgb = 0;
    gamma_correct_ldr_textures = 0;
    input_gamma = 2.2f;
    physical_camera_on = 0;
    override_focal_length = 0;
    specify_film_width = 0;
    extra_int_1 = 0;
    extra_int_2 = 0;
    extra_int_3 = 1;
    extra_int_4 = 1;
    extra_int_5 = 0;
    extra_int_6 = 1;
    extra_int_7 = 0;
    extra_int_8 = 1;
    extra_int_9 = 0;
    extra_text.clear();

    physicalCamera.setDefaults();
    channel_ids = {126, 125};
    for (std::wstring* path : {&img_file, &nrimg_file, &irradiance_map_file, &irradiance_map_auto_save_file,
                               &light_cache_file, &light_cache_auto_save_file, &photon_map_file,
                               &photon_map_auto_save_file, &caustics_file, &caustics_auto_save_file})
        path->clear();
}

bool AllOptions::write(QuickArchive& a) {
    a.writeUInt(makeVersionWord(kFamilyMark, kVersion));
    if (!records::writeFields(*this, a, kHead)) return false;
    a.writeSize(static_cast<unsigned>(channel_ids.size()));
    for (unsigned id : channel_ids) a.writeUInt(id);
    return records::writeFields(*this, a, kTail);
}

bool AllOptions::read(QuickArchive& a) {
    setDefaults();
    unsigned word = 0;
    a.readUInt(word);
    if (a.failed() || versionLowWord(word) != kFamilyMark) return false;
    const unsigned v = versionHighWord(word);
    if (!acceptedVersion(v) || !records::readFields(*this, a, v, kHead)) return false;

    // Records up to version 20 add their channels to the default list; later ones replace it.
    // Old lists often repeat the defaults, so an id already listed is not added twice.
    const unsigned count = a.readSize();
    if (a.failed() || count > archiveBytesLeft(a) / 4) return false;
    if (v >= 21) channel_ids.clear();
    for (unsigned i = 0; i < count; ++i) {
        unsigned id = 0;
        a.readUInt(id);
        if (v == 0 && id == 8) id = 123;
        if (id < kFirstChannel || id > kLastChannel) continue;
        if (v <= 20 && std::find(channel_ids.begin(), channel_ids.end(), id) != channel_ids.end()) continue;
        channel_ids.push_back(id);
    }
    return records::readFields(*this, a, v, kTail);
}

} // namespace KelNyraCore
