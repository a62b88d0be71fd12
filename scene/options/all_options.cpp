/*
 * Stores the render options of a scene in a versioned binary archive, reads them back and resets
 * them to their defaults. Two lists, headFields and tailFields, name the stored members with the
 * version that introduced each and its default; resetting, writing and reading all walk these same
 * lists, so the order of the calls is the archive layout. The render-channel ids sit between the
 * two lists and are handled by hand. Reading starts with a full reset, which is why members newer
 * than the stored record end up with defaults.
 */
#include "scene/options/all_options.h"

#include <algorithm>
#include <array>

#include "scene/factories.h"

namespace KelNyraCore {

namespace {

constexpr unsigned kFirstChannel = 100;
constexpr unsigned kLastChannel = 133;

// The index is the id minus 100, so entry 25 is "Alpha" (id 125) and entry 26 is "RGB color" (id
// 126). The array takes its size from the two limits: raising kLastChannel without adding a name
// would leave a null pointer at the end, which renderChannelName would then return.
const wchar_t* const kChannelNames[kLastChannel - kFirstChannel + 1] = {
    L"Atmosphere",      L"Diffuse",           L"Reflection",     L"Refraction",        L"Self-illumination",
    L"Shadow",          L"Specular",          L"Lighting",       L"GI",                L"Caustics",
    L"Raw GI",          L"Raw Light",         L"Raw Shadow",     L"Velocity",          L"RenderID",
    L"Material ID",     L"Node ID",           L"ZDepth",         L"Reflection Filter", L"Raw Reflection",
    L"Refraction Filter", L"Raw Refraction",  L"Real Color",     L"Normals",           L"Background",
    L"Alpha",           L"RGB color",         L"Wire Color",     L"Matte Shadow",      L"Total Light",
    L"Raw Total Light", L"Bump Normal",       L"Sample Rate",    L"SSS2",
};

// Versions 10 to 15 are refused, as is anything above kVersion. Raising kVersion is enough to have
// a new version accepted here.
bool acceptedVersion(unsigned version) { return version <= 9 || (version >= 16 && version <= AllOptions::kVersion); }

using A = AllOptions;
using records::Form;

// The record after its version word, in archive order: the embedded option records and the
// settings up to the render channels (the channel list is the record's own code), then the paths
// and the settings later versions added. The embedded records' defaults (with this record's
// changes to the parameter block) and the two extra floats, which setDefaults leaves alone, have
// no default here.
void headFields(auto& field) {
    field(&A::params, {});
    field(&A::frameData, {});
    field(&A::stampInfo, {});
    field(&A::physicalCamera, {.since = 5});
    field(&A::bg_texture, {}, nullptr);
    field(&A::gi_texture, {}, nullptr);
    field(&A::bg_color, {}, records::black);
    field(&A::gi_color, {}, NUtils::Color(0.8f, 0.8980392f, 1.0f));
    field(&A::use_gi, {}, 0);
    field(&A::use_bg, {}, 0);
    field(&A::filter_type, {}, 5);
    field(&A::img_height, {}, 600);
    field(&A::img_width, {}, 800);
    field(&A::override_fov, {}, 0);
    field(&A::override_viewport, {}, 0);
    field(&A::extra_int_2, {}, 0);
    field(&A::extra_int_1, {}, 0);
    field(&A::img_rawFile, {}, 0);
    field(&A::save_render, {}, 0);
    field(&A::override_focal_dist, {.since = 2}, 1);
    field(&A::extra_int_4, {.since = 3}, 1);
    field(&A::physical_camera_on, {.since = 5}, 0);
    field(&A::override_focal_length, {.since = 6}, 0);
    field(&A::fov, {}, 45.0f);
    field(&A::gi_color_mult, {}, 1.0f);
    field(&A::bg_color_mult, {}, 1.0f);
    field(&A::gi_tex_mult, {}, 1.0f);
    field(&A::bg_tex_mult, {}, 1.0f);
    field(&A::filter_size, {}, 1.5f);
    field(&A::img_pixelAspect, {}, 1.0f);
    field(&A::img_aspect, {}, 1.333f);
    field(&A::zdepth_black, {.since = 4}, 0.0f);
    field(&A::zdepth_white, {.since = 4}, 1000.0f);
    field(&A::zdepth_clamp, {.since = 4}, 1);
}

// Swapping two entries would still leave writing and reading in step with each other, but archives
// stored earlier would load into the wrong members. A version 17 record holds no input_gamma, for
// example, so that member reads as 2.2.
void tailFields(auto& field) {
    field(&A::img_file, {.as = Form::Path}, std::wstring());
    field(&A::nrimg_file, {.as = Form::Path}, std::wstring());
    field(&A::irradiance_map_file, {.as = Form::Path}, std::wstring());
    field(&A::irradiance_map_auto_save_file, {.as = Form::Path}, std::wstring());
    field(&A::light_cache_file, {.as = Form::Path}, std::wstring());
    field(&A::light_cache_auto_save_file, {.as = Form::Path}, std::wstring());
    field(&A::photon_map_file, {.as = Form::Path}, std::wstring());
    field(&A::photon_map_auto_save_file, {.as = Form::Path}, std::wstring());
    field(&A::caustics_file, {.as = Form::Path}, std::wstring());
    field(&A::caustics_auto_save_file, {.as = Form::Path}, std::wstring());
    field(&A::extra_color, {.since = 1}, NUtils::Color(0.5f, 0.5f, 0.5f));
    field(&A::extra_int_3, {.since = 1}, 1);
    field(&A::gamma_correct_rgb, {.since = 7}, 0);
    field(&A::gamma_correct_ldr_textures, {.since = 7}, 0);
    field(&A::do_animation, {.since = 8}, 0);
    field(&A::frame_rate, {.since = 8}, 0);
    field(&A::frames_per_second, {.since = 8}, 30.0f);
    field(&A::reflect_color, {.since = 9}, records::black);
    field(&A::refract_color, {.since = 9}, records::black);
    field(&A::reflect_color_mult, {.since = 9}, 1.0f);
    field(&A::refract_color_mult, {.since = 9}, 1.0f);
    field(&A::reflect_tex_mult, {.since = 9}, 1.0f);
    field(&A::refract_tex_mult, {.since = 9}, 1.0f);
    field(&A::use_reflect, {.since = 9}, 0);
    field(&A::use_refract, {.since = 9}, 0);
    field(&A::reflect_texture, {.since = 9}, nullptr);
    field(&A::refract_texture, {.since = 9}, nullptr);
    field(&A::extra_int_5, {.since = 16}, 0);
    field(&A::extra_float_1, {.since = 17});
    field(&A::extra_float_2, {.since = 17});
    field(&A::input_gamma, {.since = 18}, 2.2f);
    field(&A::extra_int_8, {.since = 19}, 1);
    field(&A::extra_int_6, {.since = 20}, 1);
    field(&A::extra_int_7, {.since = 20}, 0);
    field(&A::extra_text, {.since = 20}, std::wstring());
    field(&A::extra_int_9, {.since = 22}, 0);
    field(&A::specify_film_width, {.since = 23}, 0);
}

// The lists are function templates, which cannot be passed as arguments without fixing their type.
// Wrapped in a generic lambda, one list can be handed to each helper, which calls it with a
// visitor of its own.
const auto kHead = [](auto& field) { headFields(field); };
const auto kTail = [](auto& field) { tailFields(field); };

} // namespace

const wchar_t* renderChannelName(unsigned id) {
    if (id < kFirstChannel || id > kLastChannel) return L"";
    return kChannelNames[id - kFirstChannel];
}

// The member initialisers have already run, and they are what gives extra_float_1 and
// extra_float_2 their first value of zero.
AllOptions::AllOptions() { AllOptions::setDefaults(); }

void AllOptions::setDefaults() {
    params.setDefaults();
    // These changes have to follow params.setDefaults(), which would otherwise overwrite them.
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
    physicalCamera.setDefaults();
    // "RGB color" and "Alpha".
    channel_ids = {126, 125};
    records::setDefaults(*this, kHead);
    records::setDefaults(*this, kTail);
}

bool AllOptions::write(QuickArchive& a) {
    // The newest form is written whatever version the record was read from. After a failure the
    // archive keeps what was already written, so its contents are no complete record.
    a.writeUInt(makeVersionWord(kFamilyMark, kVersion));
    if (!records::writeFields(*this, a, kHead)) return false;
    a.writeSize(static_cast<unsigned>(channel_ids.size()));
    // Ids are stored unchecked: 140 would be written here and dropped by the next read.
    for (unsigned id : channel_ids) a.writeUInt(id);
    return records::writeFields(*this, a, kTail);
}

bool AllOptions::read(QuickArchive& a) {
    setDefaults();
    unsigned word = 0;
    a.readUInt(word);
    if (a.failed() || versionLowWord(word) != kFamilyMark) return false;
    const unsigned v = versionHighWord(word);
    // From here on a failed read leaves a mixture of stored values and defaults in the record.
    if (!acceptedVersion(v) || !records::readFields(*this, a, v, kHead)) return false;

    // Records up to version 20 add their channels to the default list; later ones replace it.
    // Old lists often repeat the defaults, so an id already listed is not added twice.
    const unsigned count = a.readSize();
    // Each id takes four bytes, so a larger count cannot be genuine. With 166 bytes left at most
    // 41 ids fit. Dividing the bytes, instead of multiplying the count, cannot overflow.
    if (a.failed() || count > archiveBytesLeft(a) / 4) return false;
    if (v >= 21) channel_ids.clear();
    for (unsigned i = 0; i < count; ++i) {
        unsigned id = 0;
        a.readUInt(id);
        // Must come before the range check, which would drop 8.
        if (v == 0 && id == 8) id = 123;
        if (id < kFirstChannel || id > kLastChannel) continue;
        // The search also covers ids added by this loop, so a stored 101, 101 gives one 101.
        if (v <= 20 && std::find(channel_ids.begin(), channel_ids.end(), id) != channel_ids.end()) continue;
        channel_ids.push_back(id);
    }
    return records::readFields(*this, a, v, kTail);
}

} // namespace KelNyraCore
