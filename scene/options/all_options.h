// The record of all render options of a scene: the parameter, frame-data, stamp and physical-camera
// records and the settings they do not carry (environment overrides, image filter, output, render
// channels, colour-mapping switches and the file names of the global-illumination caches).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "scene/options/camera.h"
#include "scene/options/frame_data.h"
#include "scene/options/params.h"
#include "scene/options/stamp_info.h"

namespace KelNyraCore {

class BaseTexture;

class AllOptions : public KelvanOptionsBase {
public:
    // The archive form: family mark 1 in the low half of the version word.
    static constexpr unsigned kFamilyMark = 1;
    static constexpr unsigned kVersion = 23;
    // Paths hold at most this many characters; longer stored paths are cut when read.
    static constexpr std::size_t kMaxPathLength = records::kMaxPathLength;

    // Copies share the texture records.
    AllOptions();

    // Version 23. False when an embedded record or a texture fails to write.
    bool write(QuickArchive& archive) override;
    // Resets the record, then reads versions 0 to 9 and 16 to 23. False for any other version word,
    // when an embedded record or a texture fails to read or cannot be created, and when the
    // archive runs out.
    bool read(QuickArchive& archive) override;
    // Every member to its default; extra_float_1 and extra_float_2 keep what they hold.
    void setDefaults() override;

    // The 21 settings plug-ins of the options XML, each in an "Assets" element of its own, under
    // prefix + "/" + the plug-in type; the environment's holds the assets of its slot textures
    // first (under prefix + "/SettingsEnvironment/" + the slot name). Leaves the depth as it was.
    void writeXml(SceneXMLWriter* writer, std::wstring prefix) override;
    std::wstring getPluginType() override { return L"AllOptions"; }
    std::wstring getCategory() override { return L"settings"; }

    KelvanParams params;
    KelvanFrameData frameData;
    KelvanNFBStampInfo stampInfo;
    NUtils::Color bg_color{0.0f, 0.0f, 0.0f};
    NUtils::Color gi_color{0.0f, 0.0f, 0.0f};
    NUtils::Color reflect_color{0.0f, 0.0f, 0.0f};
    NUtils::Color refract_color{0.0f, 0.0f, 0.0f};
    NUtils::Color extra_color{0.0f, 0.0f, 0.0f};
    std::shared_ptr<BaseTexture> bg_texture;
    std::shared_ptr<BaseTexture> gi_texture;
    std::shared_ptr<BaseTexture> reflect_texture;
    std::shared_ptr<BaseTexture> refract_texture;
    // Render-channel ids (100 "Atmosphere" to 133 "SSS2"), in order, duplicates allowed.
    std::vector<unsigned> channel_ids;
    int use_gi = 0;
    int use_bg = 0;
    int use_reflect = 0;
    int use_refract = 0;
    int filter_type = 0;
    int img_height = 0;
    int img_width = 0;
    int override_fov = 0;
    int override_viewport = 0;
    int extra_int_1 = 0;
    int extra_int_2 = 0;
    int img_rawFile = 0;
    int save_render = 0;
    int extra_int_3 = 0;
    int override_focal_dist = 0;
    int extra_int_4 = 0;
    int extra_int_5 = 0;
    int extra_int_6 = 0;
    int extra_int_7 = 0;
    std::wstring extra_text;
    float extra_float_1 = 0.0f;  // not reset by setDefaults
    float extra_float_2 = 0.0f;  // not reset by setDefaults
    float fov = 0.0f;
    float gi_color_mult = 0.0f;
    float bg_color_mult = 0.0f;
    float reflect_color_mult = 0.0f;
    float refract_color_mult = 0.0f;
    float gi_tex_mult = 0.0f;
    float bg_tex_mult = 0.0f;
    float reflect_tex_mult = 0.0f;
    float refract_tex_mult = 0.0f;
    float filter_size = 0.0f;
    float img_aspect = 0.0f;
    float img_pixelAspect = 0.0f;
    float zdepth_black = 0.0f;
    float zdepth_white = 0.0f;
    int zdepth_clamp = 0;
    PhysicalCamera physicalCamera;
    int physical_camera_on = 0;
    int override_focal_length = 0;
    int gamma_correct_rgb = 0;
    int gamma_correct_ldr_textures = 0;
    float input_gamma = 0.0f;
    int extra_int_8 = 0;
    int do_animation = 0;
    int frame_rate = 0;
    float frames_per_second = 0.0f;
    int extra_int_9 = 0;
    int specify_film_width = 0;
    // File paths, at most kMaxPathLength characters each; a NUL ends a path.
    std::wstring img_file;
    std::wstring nrimg_file;
    std::wstring irradiance_map_file;
    std::wstring irradiance_map_auto_save_file;
    std::wstring light_cache_file;
    std::wstring light_cache_auto_save_file;
    std::wstring photon_map_file;
    std::wstring photon_map_auto_save_file;
    std::wstring caustics_file;
    std::wstring caustics_auto_save_file;
};

// The name the options XML gives a render channel id; the empty text for an id without one.
const wchar_t* renderChannelName(unsigned id);

} // namespace KelNyraCore
