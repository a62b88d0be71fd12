// Texture records of the scene model, texture type ids 0 to 12.
//
// Each record reads and writes its versioned binary record, copies (sharing sub-records) and
// clones (deeply), compares itself exactly, and writes its renderer-plug-in asset after those of
// the records it references. Sub-records are stored in one of two forms: embedded (type id, then
// the record) for required slots, or as an optional slot (a presence byte first). A read that is
// refused (bad version word, unknown sub-record id, a record cut short) returns false.
#pragma once

#include <memory>
#include <string>

#include "scene/animated.h"
#include "scene/family_bases.h"

namespace KelNyraCore {

// Declares the operations every texture record overrides.
#define KEL_TEXTURE_RECORD(Class, Id, Type)                                                                \
public:                                                                                                    \
    static constexpr int TypeId = Id;                                                                      \
    Class() { setDefaults(); }                                                                             \
    bool write(QuickArchive& archive) override;                                                           \
    bool read(QuickArchive& archive) override;                                                            \
    void setDefaults() override;                                                                           \
    int getTypeId() override { return TypeId; }                                                            \
    std::shared_ptr<BaseTexture> clone() override;                                                         \
    bool isEqual(std::shared_ptr<BaseTexture> other) override;                                             \
    void writeXml(SceneXMLWriter* writer, std::wstring baseUrl) override;                                  \
    std::wstring getPluginType() override { return Type; }

// An image (bitmap record) placed by a UVW generator. Both are required for writing.
class BitmapTexture : public BaseTexture {
    KEL_TEXTURE_RECORD(BitmapTexture, 0, L"TexBitmap")

    std::shared_ptr<BaseUVW> uvwgen;
    std::shared_ptr<BaseBitmap> bitmap;
    bool tile;
};

// Two colours and two indices of refraction, each optionally driven by a sub-texture.
class FresnelTexture : public BaseTexture {
    KEL_TEXTURE_RECORD(FresnelTexture, 1, L"TexFresnel")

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
};

// A texture whose only content is its UVW generator.
class UVWTexture : public BaseTexture {
    KEL_TEXTURE_RECORD(UVWTexture, 2, L"TexUVW")

    std::shared_ptr<BaseUVW> uvwgen;
};

class NoiseTexture : public BaseTexture {
    KEL_TEXTURE_RECORD(NoiseTexture, 3, L"TexNoise")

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
};

// Two sub-textures in a checker pattern. The defaults hold a planar-world generator and white
// and black colour textures.
class CheckerTexture : public BaseTexture {
    KEL_TEXTURE_RECORD(CheckerTexture, 4, L"TexChecker")

    std::shared_ptr<BaseUVW> uvwgen;
    std::shared_ptr<BaseTexture> white_color;
    std::shared_ptr<BaseTexture> black_color;
    float white_color_factor;
    float black_color_factor;
    bool tile_u;
    bool tile_v;
};

// A constant colour with alpha.
class AColorTexture : public BaseTexture {
    KEL_TEXTURE_RECORD(AColorTexture, 5, L"TexAColor")

    explicit AColorTexture(const NUtils::AColor& color) : texture(color) {}

    NUtils::AColor texture;
};

class GridTexture : public BaseTexture {
    KEL_TEXTURE_RECORD(GridTexture, 6, L"TexGrid")

    std::shared_ptr<BaseUVW> uvwgen;
    std::shared_ptr<BaseTexture> line_color;
    std::shared_ptr<BaseTexture> fill_color;
    float extraFloat1;  // stored and compared; no XML parameter
    float extraFloat2;
    float u_width;
    float v_width;
};

class ClothTexture : public BaseTexture {
    KEL_TEXTURE_RECORD(ClothTexture, 7, L"TexCloth")

    std::shared_ptr<BaseUVW> uvwgen;
    NUtils::AColor gap_color;
    NUtils::AColor u_color;
    NUtils::AColor v_color;
    float u_width;
    float v_width;
    bool tile;  // written as both "tile_u" and "tile_v"
};

class BulgeTexture : public BaseTexture {
    KEL_TEXTURE_RECORD(BulgeTexture, 8, L"TexBulge")

    std::shared_ptr<BaseUVW> uvwgen;
    float u_width;
    float v_width;
};

// The colours of its sub-texture inverted (required for writing).
class InvertTexture : public BaseTexture {
    KEL_TEXTURE_RECORD(InvertTexture, 9, L"TexInvert")

    std::shared_ptr<BaseTexture> texture;
    bool invert_alpha;
};

// Two optional sub-textures mixed by an amount.
class BlendTexture : public BaseTexture {
    KEL_TEXTURE_RECORD(BlendTexture, 10, L"TexBlend")

    std::shared_ptr<BaseTexture> color_a;
    std::shared_ptr<BaseTexture> color_b;
    float color_a_factor;  // stored with a present slot; no XML parameter
    float color_b_factor;
    float blend_amount;
};

class RampTexture : public BaseTexture {
    KEL_TEXTURE_RECORD(RampTexture, 11, L"TexRamp")

    std::shared_ptr<BaseUVW> uvwgen;     // required for writing
    std::shared_ptr<BaseTexture> colors; // required for writing
    float positions;
    float u_wave;
    float v_wave;
    int type;
    int interpolation;
};

// A sky driven by a sun light. A new sky refers to the process-wide default sun; its record
// stores that default sun too, and reading a current record gives the default sun the stored
// values. The sun parameters of its own and the identifier live only in the binary record.
class SkyTexture : public BaseTexture {
    KEL_TEXTURE_RECORD(SkyTexture, 12, L"TexSky")

    std::shared_ptr<BaseLight> sun;
    AnimatedTransform transform;
    NUtils::Vector up_vector;
    float shadowBias;
    float turbidity;
    float water_vapour;
    float intensity_multiplier;
    float size_multiplier;
    float photon_radius;
    float photon_emit_distance;
    float ozone;
    int photonSubdivs;
    int causticSubdivs;
    int shadow_subdivs;
    bool shadows;
    bool invisible;
    std::wstring id;
};

#undef KEL_TEXTURE_RECORD

} // namespace KelNyraCore
