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

// A path as the record keeps it: up to its first NUL and at most kMaxPathLength characters.
std::wstring clippedPath(const std::wstring& path) {
    const std::size_t end = std::min(path.find(L'\0'), AllOptions::kMaxPathLength);
    return path.substr(0, end);
}

bool acceptedVersion(unsigned version) { return version <= 9 || (version >= 16 && version <= AllOptions::kVersion); }

bool writeTextureSlot(QuickArchive& a, const std::shared_ptr<BaseTexture>& texture) {
    a.writeBool(static_cast<bool>(texture));
    if (!texture) return true;
    a.writeInt(texture->getTypeId());
    return texture->write(a);
}

// A presence byte, and for a present texture its type id and its own record. A failed texture
// read leaves the texture in the slot as far as it was read.
bool readTextureSlot(QuickArchive& a, std::shared_ptr<BaseTexture>& texture) {
    bool present = false;
    a.readBool(present);
    if (a.failed()) return false;
    if (!present) return true;
    int typeId = -1;
    a.readInt(typeId);
    if (a.failed()) return false;
    texture = createTexture(typeId);
    if (!texture) return false;
    return texture->read(a);
}

} // namespace

const wchar_t* renderChannelName(unsigned id) {
    if (id < kFirstChannel || id > kLastChannel) return L"";
    return kChannelNames[id - kFirstChannel];
}

AllOptions::AllOptions() { AllOptions::setDefaults(); }

std::wstring* AllOptions::pathMembers(int i) {
    std::wstring* const paths[] = {&img_file,           &nrimg_file,
                                   &irradiance_map_file, &irradiance_map_auto_save_file,
                                   &light_cache_file,    &light_cache_auto_save_file,
                                   &photon_map_file,     &photon_map_auto_save_file,
                                   &caustics_file,       &caustics_auto_save_file};
    return paths[i];
}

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
    for (int i = 0; i < 10; ++i) pathMembers(i)->clear();
}

bool AllOptions::write(QuickArchive& a) {
    a.writeUInt(makeVersionWord(kFamilyMark, kVersion));
    if (!params.write(a) || !frameData.write(a) || !stampInfo.write(a) || !physicalCamera.write(a)) return false;
    if (!writeTextureSlot(a, bg_texture) || !writeTextureSlot(a, gi_texture)) return false;

    a.writeColor(bg_color);
    a.writeColor(gi_color);
    for (int v : {use_gi, use_bg, filter_type, img_height, img_width, override_fov, override_viewport, extra_int_2,
                  extra_int_1, img_rawFile, save_render, override_focal_dist, extra_int_4, physical_camera_on,
                  override_focal_length})
        a.writeInt(v);
    for (float v : {fov, gi_color_mult, bg_color_mult, gi_tex_mult, bg_tex_mult, filter_size, img_pixelAspect,
                    img_aspect, zdepth_black, zdepth_white})
        a.writeFloat(v);
    a.writeInt(zdepth_clamp);

    a.writeSize(static_cast<unsigned>(channel_ids.size()));
    for (unsigned id : channel_ids) a.writeUInt(id);
    for (int i = 0; i < 10; ++i) a.writeWString(clippedPath(*pathMembers(i)));

    a.writeColor(extra_color);
    a.writeInt(extra_int_3);
    a.writeInt(gamma_correct_rgb);
    a.writeInt(gamma_correct_ldr_textures);
    a.writeInt(do_animation);
    a.writeInt(frame_rate);
    a.writeFloat(frames_per_second);
    a.writeColor(reflect_color);
    a.writeColor(refract_color);
    for (float v : {reflect_color_mult, refract_color_mult, reflect_tex_mult, refract_tex_mult}) a.writeFloat(v);
    a.writeInt(use_reflect);
    a.writeInt(use_refract);
    if (!writeTextureSlot(a, reflect_texture) || !writeTextureSlot(a, refract_texture)) return false;

    a.writeInt(extra_int_5);
    a.writeFloat(extra_float_1);
    a.writeFloat(extra_float_2);
    a.writeFloat(input_gamma);
    a.writeInt(extra_int_8);
    a.writeInt(extra_int_6);
    a.writeInt(extra_int_7);
    a.writeWString(extra_text);
    a.writeInt(extra_int_9);
    a.writeInt(specify_film_width);
    return true;
}

bool AllOptions::read(QuickArchive& a) {
    setDefaults();
    unsigned word = 0;
    a.readUInt(word);
    if (a.failed() || versionLowWord(word) != kFamilyMark) return false;
    const unsigned v = versionHighWord(word);
    if (!acceptedVersion(v)) return false;

    if (!params.read(a) || !frameData.read(a) || !stampInfo.read(a)) return false;
    if (v >= 5 && !physicalCamera.read(a)) return false;
    if (!readTextureSlot(a, bg_texture) || !readTextureSlot(a, gi_texture)) return false;

    a.readColor(bg_color);
    a.readColor(gi_color);
    for (int* f : {&use_gi, &use_bg, &filter_type, &img_height, &img_width, &override_fov, &override_viewport,
                   &extra_int_2, &extra_int_1, &img_rawFile, &save_render})
        a.readInt(*f);
    if (v >= 2) a.readInt(override_focal_dist);
    if (v >= 3) a.readInt(extra_int_4);
    if (v >= 5) a.readInt(physical_camera_on);
    if (v >= 6) a.readInt(override_focal_length);
    for (float* f : {&fov, &gi_color_mult, &bg_color_mult, &gi_tex_mult, &bg_tex_mult, &filter_size,
                     &img_pixelAspect, &img_aspect})
        a.readFloat(*f);
    if (v >= 4) {
        a.readFloat(zdepth_black);
        a.readFloat(zdepth_white);
        a.readInt(zdepth_clamp);
    }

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

    for (int i = 0; i < 10; ++i) {
        std::wstring path;
        a.readWString(path);
        *pathMembers(i) = clippedPath(path);
    }

    if (v >= 1) {
        a.readColor(extra_color);
        a.readInt(extra_int_3);
    }
    if (v >= 7) {
        a.readInt(gamma_correct_rgb);
        a.readInt(gamma_correct_ldr_textures);
    }
    if (v >= 8) {
        a.readInt(do_animation);
        a.readInt(frame_rate);
        a.readFloat(frames_per_second);
    }
    if (v >= 9) {
        a.readColor(reflect_color);
        a.readColor(refract_color);
        for (float* f : {&reflect_color_mult, &refract_color_mult, &reflect_tex_mult, &refract_tex_mult})
            a.readFloat(*f);
        a.readInt(use_reflect);
        a.readInt(use_refract);
        if (!readTextureSlot(a, reflect_texture) || !readTextureSlot(a, refract_texture)) return false;
    }
    if (v >= 16) a.readInt(extra_int_5);
    if (v >= 17) {
        a.readFloat(extra_float_1);
        a.readFloat(extra_float_2);
    }
    if (v >= 18) a.readFloat(input_gamma);
    if (v >= 19) a.readInt(extra_int_8);
    if (v >= 20) {
        a.readInt(extra_int_6);
        a.readInt(extra_int_7);
        a.readWString(extra_text);
    }
    if (v >= 22) a.readInt(extra_int_9);
    if (v >= 23) a.readInt(specify_film_width);
    return !a.failed();
}

} // namespace KelNyraCore
