// Texture records of the scene model, texture type ids 0 to 12.
//
// Each record reads and writes its versioned binary record, copies (sharing sub-records) and
// clones (deeply), compares itself exactly, and writes its renderer-plug-in asset after those of
// the records it references. Sub-records are stored in one of two forms: embedded (type id, then
// the record) for required slots, or as an optional slot (a presence byte first). A read that is
// refused (bad version word, unknown sub-record id, a record cut short) returns false. Each
// record's fields are its table (scene/record_fields.h).
#pragma once

#include <memory>
#include <string>

#include "scene/animated.h"
#include "scene/family_bases.h"
#include "scene/lights.h"
#include "scene/record_fields.h"
#include "scene/textures/bitmap_uvw.h"

namespace KelNyraCore {

namespace texture_defaults {
inline constexpr float tenth = 0.1f;
}

// An image (bitmap record) placed by a UVW generator. Both are required for writing; the record
// keeps their two type ids together before the two records.
class BitmapTexture : public Record<BitmapTexture, BaseTexture> {
public:
    static constexpr int TypeId = 0;
    static constexpr records::Layout layout{.version = 1, .plugin = L"TexBitmap"};

    BitmapTexture() { setDefaults(); }

    bool write(QuickArchive& archive) override;
    bool read(QuickArchive& archive) override;

    std::shared_ptr<BaseUVW> uvwgen;
    std::shared_ptr<BaseBitmap> bitmap;
    bool tile;

    template <class F>
    static void fields(F& field) {
        using T = BitmapTexture;
        field(&T::uvwgen, {.xml = "uvwgen", .slot = L"uvwgen", .as = records::Form::Embedded}, nullptr);
        field(&T::bitmap, {.xml = "bitmap", .slot = L"buffer", .as = records::Form::Embedded}, nullptr);
        field(&T::tile, {.xml = "tile"}, true);
    }
};

// Two colours and two indices of refraction, each optionally driven by a sub-texture.
class FresnelTexture : public Record<FresnelTexture, BaseTexture> {
public:
    static constexpr int TypeId = 1;
    static constexpr records::Layout layout{.version = 2, .plugin = L"TexFresnel"};

    FresnelTexture() { setDefaults(); }

    // The renderer's Fresnel texture is told to work the old way.
    void writeXml(SceneXMLWriter* writer, std::wstring baseUrl) override;

    std::shared_ptr<BaseTexture> black_color_tex;
    std::shared_ptr<BaseTexture> white_color_tex;
    std::shared_ptr<BaseTexture> fresnel_ior_tex;
    std::shared_ptr<BaseTexture> refract_ior_tex;
    NUtils::Color white_color;
    NUtils::Color black_color;
    float fresnel_ior;
    float refract_ior;
    float black_color_tex_mult;
    float white_color_tex_mult;
    float fresnel_ior_tex_mult;
    float refract_ior_tex_mult;

    template <class F>
    static void fields(F& field) {
        using T = FresnelTexture;
        const float grey = 65.0f / 255.0f;
        field(&T::white_color, {.xml = "white_color"}, records::white);
        field(&T::black_color, {.xml = "black_color"}, NUtils::Color(grey, grey, grey));
        field(&T::fresnel_ior, {.xml = "fresnel_ior"}, 1.55f);
        field(&T::refract_ior, {.xml = "refract_ior"}, 1.55f);
        field(&T::black_color_tex_mult, {.xml = "black_color_tex_mult", .since = 2}, 1.0f);
        field(&T::white_color_tex_mult, {.xml = "white_color_tex_mult", .since = 2}, 1.0f);
        field(&T::fresnel_ior_tex_mult, {.xml = "fresnel_ior_tex_mult", .since = 2}, 1.0f);
        field(&T::refract_ior_tex_mult, {.xml = "refract_ior_tex_mult", .since = 2}, 1.0f);
        field(&T::black_color_tex, {.xml = "black_color_tex", .since = 2, .slot = L"reflection_tex"}, nullptr);
        field(&T::white_color_tex, {.xml = "white_color_tex", .since = 2, .slot = L"refraction_tex"}, nullptr);
        field(&T::fresnel_ior_tex, {.xml = "fresnel_ior_tex", .since = 2, .slot = L"fresnel_ior_tex"}, nullptr);
        field(&T::refract_ior_tex, {.xml = "refract_ior_tex", .since = 2, .slot = L"refract_ior_tex"}, nullptr);
    }
};

// A texture whose only content is its UVW generator.
class UVWTexture : public Record<UVWTexture, BaseTexture> {
public:
    static constexpr int TypeId = 2;
    static constexpr records::Layout layout{.version = 1, .plugin = L"TexUVW"};

    UVWTexture() { setDefaults(); }

    std::shared_ptr<BaseUVW> uvwgen;

    template <class F>
    static void fields(F& field) {
        field(&UVWTexture::uvwgen, {.xml = "uvwgen", .slot = L"uvwgen", .as = records::Form::Embedded}, nullptr);
    }
};

class NoiseTexture : public Record<NoiseTexture, BaseTexture> {
public:
    static constexpr int TypeId = 3;
    static constexpr records::Layout layout{.version = 1, .plugin = L"TexNoise"};

    NoiseTexture() { setDefaults(); }

    std::shared_ptr<BaseUVW> uvwgen;  // required for writing
    std::shared_ptr<BaseTexture> color1_tex;
    std::shared_ptr<BaseTexture> color2_tex;
    NUtils::Color color1;
    NUtils::Color color2;
    float persistence;
    float amplitude_ratio;
    float frequency_ratio;
    float frequency1;
    float amplitude1;
    float size;
    float mix_ratio;
    float bias;
    float color1_tex_mult;
    float color2_tex_mult;
    int octaves;
    int noiseType;
    int inflection;

    template <class F>
    static void fields(F& field) {
        using T = NoiseTexture;
        field(&T::uvwgen, {.xml = "uvwgen", .slot = L"uvwgen", .as = records::Form::Embedded}, nullptr);
        field(&T::color1_tex, {.xml = "color1_tex", .slot = L"color1_tex"}, nullptr);
        field(&T::color2_tex, {.xml = "color2_tex", .slot = L"color2_tex"}, nullptr);
        field(&T::color1, {.xml = "color1"}, records::white);
        field(&T::color2, {.xml = "color2"}, records::black);
        field(&T::persistence, {.xml = "persistence"}, 1.0f);
        field(&T::amplitude_ratio, {.xml = "amplitude_ratio"}, 1.0f);
        field(&T::frequency_ratio, {.xml = "frequency_ratio"}, 2.0f);
        field(&T::frequency1, {.xml = "frequency1"}, 1.0f);
        field(&T::amplitude1, {.xml = "amplitude1"}, 1.0f);
        field(&T::size, {.xml = "size"}, 1.0f);
        field(&T::mix_ratio, {.xml = "mix_ratio"}, 0.5f);
        field(&T::bias, {.xml = "bias"}, 0.0f);
        field(&T::color1_tex_mult, {.xml = "color1_tex_mult"}, 1.0f);
        field(&T::color2_tex_mult, {.xml = "color2_tex_mult"}, 1.0f);
        field(&T::octaves, {.xml = "octaves"}, 3);
        field(&T::noiseType, {.xml = "noiseType"}, 0);
        field(&T::inflection, {.xml = "inflection"}, 0);
    }
};

// A constant colour with alpha.
class AColorTexture : public Record<AColorTexture, BaseTexture> {
public:
    static constexpr int TypeId = 5;
    static constexpr records::Layout layout{.version = 1, .plugin = L"TexAColor"};

    AColorTexture() { setDefaults(); }
    explicit AColorTexture(const NUtils::AColor& color) : texture(color) {}

    NUtils::AColor texture;

    template <class F>
    static void fields(F& field) {
        field(&AColorTexture::texture, {.xml = "texture"}, NUtils::AColor(records::white));
    }
};

// Two sub-textures in a checker pattern. The defaults hold a planar-world generator and white
// and black colour textures.
class CheckerTexture : public Record<CheckerTexture, BaseTexture> {
public:
    static constexpr int TypeId = 4;
    static constexpr records::Layout layout{.version = 2, .plugin = L"TexChecker"};

    CheckerTexture() { setDefaults(); }

    std::shared_ptr<BaseUVW> uvwgen;
    std::shared_ptr<BaseTexture> white_color;
    std::shared_ptr<BaseTexture> black_color;
    float white_color_factor;
    float black_color_factor;
    bool tile_u;
    bool tile_v;

    template <class F>
    static void fields(F& field) {
        using T = CheckerTexture;
        using records::Form;
        auto planar = [] { return createUVW(GenPlanarWorldUVW::TypeId); };
        auto white = [] { return std::make_shared<AColorTexture>(NUtils::AColor(records::white)); };
        auto black = [] { return std::make_shared<AColorTexture>(NUtils::AColor(records::black)); };
        field(&T::uvwgen, {.xml = "uvwgen", .slot = L"uvwgen", .as = Form::Embedded}, planar);
        field(&T::white_color, {.xml = "white_color", .slot = L"white_color", .as = Form::Embedded}, white);
        field(&T::black_color, {.xml = "black_color", .slot = L"black_color", .as = Form::Embedded}, black);
        field(&T::tile_u, {.xml = "tile_u"}, true);
        field(&T::tile_v, {.xml = "tile_v"}, true);
        field(&T::white_color_factor, {.since = 2}, 1.0f);
        field(&T::black_color_factor, {.since = 2}, 1.0f);
    }
};

class GridTexture : public Record<GridTexture, BaseTexture> {
public:
    static constexpr int TypeId = 6;
    static constexpr records::Layout layout{.version = 2, .plugin = L"TexGrid"};

    GridTexture() { setDefaults(); }

    std::shared_ptr<BaseUVW> uvwgen;
    std::shared_ptr<BaseTexture> line_color;
    std::shared_ptr<BaseTexture> fill_color;
    float extraFloat1;  // stored and compared; no XML parameter
    float extraFloat2;
    float u_width;
    float v_width;

    template <class F>
    static void fields(F& field) {
        using T = GridTexture;
        using records::Form;
        field(&T::uvwgen, {.xml = "uvwgen", .slot = L"uvwgen", .as = Form::Embedded}, nullptr);
        field(&T::line_color, {.xml = "line_color", .slot = L"line_color", .as = Form::Embedded}, nullptr);
        field(&T::fill_color, {.xml = "fill_color", .slot = L"fill_color", .as = Form::Embedded}, nullptr);
        field(&T::extraFloat1, {.since = 2}, 1.0f);
        field(&T::extraFloat2, {.since = 2}, 1.0f);
        field(&T::u_width, {.xml = "u_width"}, texture_defaults::tenth);
        field(&T::v_width, {.xml = "v_width"}, texture_defaults::tenth);
    }
};

class ClothTexture : public Record<ClothTexture, BaseTexture> {
public:
    static constexpr int TypeId = 7;
    static constexpr records::Layout layout{.version = 2, .plugin = L"TexCloth"};

    ClothTexture() { setDefaults(); }

    // The one tile switch is written as both "tile_u" and "tile_v".
    void writeXml(SceneXMLWriter* writer, std::wstring baseUrl) override;

    std::shared_ptr<BaseUVW> uvwgen;
    NUtils::AColor gap_color;
    NUtils::AColor u_color;
    NUtils::AColor v_color;
    float u_width;
    float v_width;
    bool tile;

    template <class F>
    static void fields(F& field) {
        using T = ClothTexture;
        field(&T::uvwgen, {.xml = "uvwgen", .slot = L"uvwgen", .as = records::Form::Embedded}, nullptr);
        field(&T::gap_color, {.xml = "gap_color"}, NUtils::AColor(records::white));
        field(&T::u_color, {.xml = "u_color"}, NUtils::AColor(records::black));
        field(&T::v_color, {.xml = "v_color"}, NUtils::AColor(records::white));
        field(&T::u_width, {.xml = "u_width"}, texture_defaults::tenth);
        field(&T::v_width, {.xml = "v_width"}, texture_defaults::tenth);
        field(&T::tile, {.xml = "tile_u", .since = 2}, true);
    }
};

class BulgeTexture : public Record<BulgeTexture, BaseTexture> {
public:
    static constexpr int TypeId = 8;
    static constexpr records::Layout layout{.version = 1, .plugin = L"TexBulge"};

    BulgeTexture() { setDefaults(); }

    std::shared_ptr<BaseUVW> uvwgen;
    float u_width;
    float v_width;

    template <class F>
    static void fields(F& field) {
        using T = BulgeTexture;
        field(&T::uvwgen, {.xml = "uvwgen", .slot = L"uvwgen", .as = records::Form::Embedded}, nullptr);
        field(&T::u_width, {.xml = "u_width"}, texture_defaults::tenth);
        field(&T::v_width, {.xml = "v_width"}, texture_defaults::tenth);
    }
};

// The colours of its sub-texture inverted (required for writing).
class InvertTexture : public Record<InvertTexture, BaseTexture> {
public:
    static constexpr int TypeId = 9;
    static constexpr records::Layout layout{.version = 1, .plugin = L"TexInvert"};

    InvertTexture() { setDefaults(); }

    std::shared_ptr<BaseTexture> texture;
    bool invert_alpha;

    template <class F>
    static void fields(F& field) {
        using T = InvertTexture;
        field(&T::texture, {.xml = "texture", .slot = L"base_texture", .as = records::Form::Embedded}, nullptr);
        field(&T::invert_alpha, {.xml = "invert_alpha"}, false);
    }
};

// Two optional sub-textures mixed by an amount. Each factor is stored only behind its present slot.
class BlendTexture : public Record<BlendTexture, BaseTexture> {
public:
    static constexpr int TypeId = 10;
    static constexpr records::Layout layout{.version = 2, .plugin = L"TexBlend"};

    BlendTexture() { setDefaults(); }

    bool write(QuickArchive& archive) override;
    bool read(QuickArchive& archive) override;

    std::shared_ptr<BaseTexture> color_a;
    std::shared_ptr<BaseTexture> color_b;
    float color_a_factor;  // no XML parameter
    float color_b_factor;
    float blend_amount;

    template <class F>
    static void fields(F& field) {
        using T = BlendTexture;
        field(&T::color_a, {.xml = "color_a", .slot = L"color_a"}, nullptr);
        field(&T::color_a_factor, {}, 1.0f);
        field(&T::color_b, {.xml = "color_b", .slot = L"color_b"}, nullptr);
        field(&T::color_b_factor, {}, 1.0f);
        field(&T::blend_amount, {.xml = "blend_amount"}, 0.5f);
    }
};

class RampTexture : public Record<RampTexture, BaseTexture> {
public:
    static constexpr int TypeId = 11;
    static constexpr records::Layout layout{.version = 1, .plugin = L"TexRamp"};

    RampTexture() { setDefaults(); }

    std::shared_ptr<BaseUVW> uvwgen;     // required for writing
    std::shared_ptr<BaseTexture> colors; // required for writing
    float positions;
    float u_wave;
    float v_wave;
    int type;
    int interpolation;

    template <class F>
    static void fields(F& field) {
        using T = RampTexture;
        field(&T::uvwgen, {.xml = "uvwgen", .slot = L"uvwgen", .as = records::Form::Embedded}, nullptr);
        field(&T::colors, {.xml = "colors", .slot = L"colors", .as = records::Form::Embedded}, nullptr);
        field(&T::positions, {.xml = "positions"}, 0.5f);
        field(&T::u_wave, {.xml = "u_wave"}, 0.0f);
        field(&T::v_wave, {.xml = "v_wave"}, 0.0f);
        field(&T::type, {.xml = "type"}, 0);
        field(&T::interpolation, {.xml = "interpolation"}, 1);
    }
};

// A sky driven by a sun light. A new sky refers to the process-wide default sun; its record
// stores that default sun too, and reading a current record gives the default sun the stored
// values. The sun parameters of its own and the identifier live only in the binary record; the
// table holds them, the sun and the transform are the sky's own code.
class SkyTexture : public Record<SkyTexture, BaseTexture>, public SunParameters {
public:
    static constexpr int TypeId = 12;
    static constexpr records::Layout layout{.version = 3, .plugin = L"TexSky"};

    SkyTexture() { setDefaults(); }

    bool write(QuickArchive& archive) override;
    bool read(QuickArchive& archive) override;
    void setDefaults() override;
    // A deep copy with a new identifier.
    std::shared_ptr<BaseTexture> clone() override;
    bool isEqual(std::shared_ptr<BaseTexture> other) override;
    void writeXml(SceneXMLWriter* writer, std::wstring baseUrl) override;

    std::shared_ptr<BaseLight> sun;
    AnimatedTransform transform;
    bool invisible;
    std::wstring id;

    template <class F>
    static void fields(F& field) {
        sunFields(field);
        field(&SkyTexture::invisible, {}, false);
        field(&SkyTexture::id, {.as = records::Form::NoCase}, NUtils::createUuidString);
    }
};

// Every texture record type, by type id.
using TextureTypes = RecordTypes<BitmapTexture, FresnelTexture, UVWTexture, NoiseTexture, CheckerTexture, AColorTexture,
                                 GridTexture, ClothTexture, BulgeTexture, InvertTexture, BlendTexture, RampTexture,
                                 SkyTexture>;

} // namespace KelNyraCore
