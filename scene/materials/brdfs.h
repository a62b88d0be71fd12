// BRDF layer records: refraction, diffuse, reflection (Phong, Blinn, mirror) and emissive layers.
//
// Each record resets itself before a read, keeps its texture slots as optional sub-records
// (a presence byte first), shares textures between copies and copies them in `clone`, compares
// exactly and writes one renderer plug-in after the assets of its textures. Each record's fields
// are its table (scene/record_fields.h); the layouts of older versions are the records' own code.
#pragma once

#include <memory>
#include <string>

#include "scene/materials/material_bases.h"
#include "scene/record_fields.h"
#include "scene/textures/textures.h"

namespace KelNyraCore {

class Diffuse_BRDF : public Record<Diffuse_BRDF, Base_BRDF> {
public:
    static constexpr int TypeId = 2;
    static constexpr records::Layout layout{.version = 3, .plugin = L"BRDFDiffuse"};

    Diffuse_BRDF() { setDefaults(); }

    // Version 1 stores the two textures as image paths.
    bool read(QuickArchive& archive) override;

    NUtils::Color color;
    NUtils::Color transparency;
    float colorTexMult;
    float transparencyTexMult;
    std::shared_ptr<BaseTexture> colorTexture;
    std::shared_ptr<BaseTexture> transparencyTexture;

    template <class F>
    static void fields(F& field) {
        using B = Diffuse_BRDF;
        field(&B::color, {.xml = "color"}, NUtils::Color(0.5f, 0.5f, 0.5f));
        field(&B::transparency, {.xml = "transparency"}, records::black);
        field(&B::colorTexMult, {.xml = "color_tex_mult"}, 1.0f);
        field(&B::transparencyTexMult, {.xml = "transparency_tex_mult"}, 1.0f);
        field(&B::colorTexture, {.xml = "color_tex", .since = 2, .slot = L"color_texture"}, nullptr);
        field(&B::transparencyTexture, {.xml = "transparency_tex", .since = 2, .slot = L"transparency_texture"},
              nullptr);
        field(records::baseRecord, {.since = 3}, records::BaseDefaults::Reset);
    }
};

class Light_BRDF : public Record<Light_BRDF, Base_BRDF> {
public:
    static constexpr int TypeId = 32;
    static constexpr records::Layout layout{.version = 5, .plugin = L"BRDFLight"};

    Light_BRDF() { setDefaults(); }

    // Versions 1 and 2 store the textures as image paths (version 1 the transparency only).
    bool read(QuickArchive& archive) override;

    NUtils::Color color;
    NUtils::Color transparency;
    float intensity;
    float extraFloat;  // stored and compared; no XML parameter
    float transparencyTexMult;
    float colorTexMult;
    std::shared_ptr<BaseTexture> transparencyTexture;
    std::shared_ptr<BaseTexture> colorTexture;
    int doubleSided;  // 0 off, any other value on

    template <class F>
    static void fields(F& field) {
        using B = Light_BRDF;
        using records::Form;
        field(&B::color, {.xml = "color", .at = 1}, records::white);
        field(&B::transparency, {.xml = "transparency", .at = 2, .since = 2}, records::black);
        field(&B::intensity, {.xml = "intensity", .at = 3}, 1.0f);
        field(&B::extraFloat, {.since = 2}, 1.0f);
        field(&B::colorTexMult, {.xml = "color_tex_mult", .at = 5, .since = 2}, 1.0f);
        field(&B::transparencyTexMult, {.xml = "transparency_tex_mult", .at = 4}, 1.0f);
        field(&B::colorTexture, {.xml = "color_tex", .at = 7, .since = 3, .slot = L"color_texture"}, nullptr);
        field(&B::transparencyTexture, {.xml = "transparency_tex", .at = 8, .since = 3, .slot = L"transp_texture"},
              nullptr);
        field(records::baseRecord, {.since = 4}, records::BaseDefaults::Reset);
        field(&B::doubleSided, {.xml = "doubleSided", .at = 6, .since = 5, .as = Form::Switch}, 1);
    }
};

// The glossy reflection layer. Phong and Blinn records have the same fields, record and XML; only
// their type ids differ. The stored amount is written to the renderer as its complement
// "transparency", and the amount texture with inverted colours (a copy is inverted). The table
// is the layout of version 6; older versions are read by the record's own code.
class GlossyReflection_BRDF : public FieldRecord<GlossyReflection_BRDF, Base_BRDF> {
public:
    static constexpr records::Layout layout{.version = 6, .plugin = L"BRDFReflection"};

    bool read(QuickArchive& archive) override;

    NUtils::Color color;
    NUtils::Color amount;
    float hilightGlossiness;
    float reflectionGlossiness;
    float cutoff;
    float hilightGlossinessTexMult;
    float reflectionGlossinessTexMult;
    float colorTexMult;
    float transparencyTexMult;
    float anisotropy;
    float anisotropyRotation;
    int subdivs;
    int extraInt;  // stored and compared; no XML parameter
    int backSide;
    std::shared_ptr<BaseTexture> hilightGlossinessTexture;
    std::shared_ptr<BaseTexture> reflectionGlossinessTexture;
    std::shared_ptr<BaseTexture> colorTexture;
    std::shared_ptr<BaseTexture> amountTexture;  // a default Fresnel texture in a new record

    template <class F>
    static void fields(F& field) {
        using B = GlossyReflection_BRDF;
        using records::Form;
        auto fresnel = [] { return std::make_shared<FresnelTexture>(); };
        field(&B::color, {.xml = "color", .at = 1}, records::white);
        field(&B::amount, {.xml = "transparency", .at = 2, .as = Form::Complement}, records::white);
        field(&B::hilightGlossiness, {.xml = "hilightGlossiness", .at = 3}, 1.0f);
        field(&B::reflectionGlossiness, {.xml = "reflectionGlossiness", .at = 4}, 1.0f);
        field(&B::cutoff, {.xml = "cutoff", .at = 5}, 0.01f);
        field(&B::subdivs, {.xml = "subdivs", .at = 6}, 8);
        field(&B::backSide, {.xml = "back_side", .at = 7}, 0);
        field(&B::extraInt, {}, 5);
        field(&B::colorTexMult, {.xml = "color_tex_mult", .at = 8}, 1.0f);
        field(&B::hilightGlossinessTexMult, {.xml = "hilightGlossiness_tex_mult", .at = 9}, 1.0f);
        field(&B::reflectionGlossinessTexMult, {.xml = "reflectionGlossiness_tex_mult", .at = 10}, 1.0f);
        field(&B::transparencyTexMult, {.xml = "transparency_tex_mult", .at = 11}, 1.0f);
        field(&B::colorTexture, {.xml = "color_tex", .at = 14, .slot = L"color_texture"}, nullptr);
        field(&B::hilightGlossinessTexture,
              {.xml = "hilightGlossiness_tex", .at = 15, .slot = L"hilight_glossiness_texture"}, nullptr);
        field(&B::reflectionGlossinessTexture,
              {.xml = "reflectionGlossiness_tex", .at = 16, .slot = L"reflection_glossiness_texture"}, nullptr);
        field(&B::amountTexture,
              {.xml = "transparency_tex", .at = 17, .slot = L"transparency_texture", .as = Form::Inverted}, fresnel);
        field(&B::anisotropy, {.xml = "anisotropy", .at = 12}, 0.0f);
        field(&B::anisotropyRotation, {.xml = "anisotropy_rotation", .at = 13}, 0.0f);
        field(records::baseRecord, {}, records::BaseDefaults::Reset);
    }

protected:
    GlossyReflection_BRDF() = default;
};

class Phong_BRDF : public TypedRecord<Phong_BRDF, GlossyReflection_BRDF> {
public:
    static constexpr int TypeId = 8;
    Phong_BRDF() { setDefaults(); }
};

class Blinn_BRDF : public TypedRecord<Blinn_BRDF, GlossyReflection_BRDF> {
public:
    static constexpr int TypeId = 4;
    Blinn_BRDF() { setDefaults(); }
};

// The sharp reflection layer; amount and amount texture as in the glossy records. The table is
// the layout of version 5; older versions are read by the record's own code.
class Mirror_BRDF : public Record<Mirror_BRDF, Base_BRDF> {
public:
    static constexpr int TypeId = 16;
    static constexpr records::Layout layout{.version = 5, .plugin = L"BRDFReflection"};

    Mirror_BRDF() { setDefaults(); }

    bool read(QuickArchive& archive) override;

    NUtils::Color color;
    NUtils::Color amount;
    float transparencyTexMult;
    float colorTexMult;
    float cutoff;
    int extraInt;  // stored and compared; no XML parameter
    std::shared_ptr<BaseTexture> amountTexture;  // a default Fresnel texture in a new record
    std::shared_ptr<BaseTexture> colorTexture;

    template <class F>
    static void fields(F& field) {
        using B = Mirror_BRDF;
        using records::Form;
        auto fresnel = [] { return std::make_shared<FresnelTexture>(); };
        field(&B::color, {.xml = "color", .at = 1}, records::white);
        field(&B::amount, {.xml = "transparency", .at = 2, .as = Form::Complement}, records::white);
        field(&B::transparencyTexMult, {.xml = "transparency_tex_mult", .at = 4}, 1.0f);
        field(&B::cutoff, {.xml = "cutoff", .at = 5}, 0.01f);
        field(&B::extraInt, {}, 1);
        field(&B::colorTexMult, {.xml = "color_tex_mult", .at = 3}, 1.0f);
        field(&B::amountTexture,
              {.xml = "transparency_tex", .at = 6, .slot = L"transparency_texture", .as = Form::Inverted}, fresnel);
        field(&B::colorTexture, {.xml = "color_tex", .at = 7, .slot = L"color_texture"}, nullptr);
        field(records::baseRecord, {}, records::BaseDefaults::Reset);
    }
};

// The refraction layer. A read resets only the base part: the fields an older record lacks keep
// the values the record held. The table is the layout of versions 5 and 6; older versions are
// read by the record's own code.
class Glass_BRDF : public Record<Glass_BRDF, Base_BRDF> {
public:
    static constexpr int TypeId = 1;
    static constexpr records::Layout layout{.version = 6, .plugin = L"BRDFRefraction"};

    Glass_BRDF() { setDefaults(); }

    bool read(QuickArchive& archive) override;

    NUtils::Color color;
    NUtils::Color transparency;
    NUtils::Color fogColor;
    NUtils::Color translucency;
    float ior;
    float extraFloat;  // stored and compared; no XML parameter
    float cutoff;
    float fogColorMult;
    float glossiness;
    float colorTexMult;
    float transparencyTexMult;
    float glossinessTexMult;
    float iorTexMult;
    float translucencyTexMult;
    float thickness;
    float scatterCoeff;
    float scatterDirection;
    int subdivs;
    int extraInt;  // stored and compared; no XML parameter
    int affectShadows;  // switches: 0 off, any other value on
    int affectAlpha;
    int translucencyOn;
    std::shared_ptr<BaseTexture> colorTexture;
    std::shared_ptr<BaseTexture> transparencyTexture;
    std::shared_ptr<BaseTexture> glossinessTexture;
    std::shared_ptr<BaseTexture> iorTexture;
    std::shared_ptr<BaseTexture> translucencyTexture;

    template <class F>
    static void fields(F& field) {
        using B = Glass_BRDF;
        using records::Form;
        field(&B::color, {.xml = "color", .at = 1}, records::white);
        field(&B::fogColor, {.xml = "fog_color", .at = 3}, records::white);
        field(&B::ior, {.xml = "ior", .at = 8}, 1.55f);
        field(&B::extraFloat, {}, 1.55f);
        field(&B::cutoff, {.xml = "cutoff", .at = 18}, 0.001f);
        field(&B::fogColorMult, {.xml = "fog_color_mult", .at = 9}, 1.0f);
        field(&B::glossiness, {.xml = "glossiness", .at = 10}, 1.0f);
        field(&B::extraInt, {}, 5);
        field(&B::subdivs, {.xml = "subdivs", .at = 20}, 8);
        field(&B::affectShadows, {.xml = "affect_shadows", .at = 5, .as = Form::Switch}, 0);
        field(&B::affectAlpha, {.xml = "affect_alpha", .at = 6, .as = Form::Switch}, 0);
        field(&B::colorTexMult, {.xml = "color_tex_mult", .at = 19}, 1.0f);
        field(&B::glossinessTexMult, {.xml = "glossiness_tex_mult", .at = 11}, 1.0f);
        field(&B::iorTexMult, {.xml = "ior_tex_mult", .at = 12}, 1.0f);
        field(&B::translucencyOn, {.xml = "translucency_on", .at = 7, .as = Form::Switch}, 0);
        field(&B::thickness, {.xml = "thickness", .at = 16}, 1000.0f);
        field(&B::scatterCoeff, {.xml = "scatter_coeff", .at = 14}, 0.0f);
        field(&B::scatterDirection, {.xml = "scatter_direction", .at = 15}, 1.0f);
        field(&B::translucencyTexMult, {.xml = "translucency_tex_mult", .at = 13}, 1.0f);
        field(&B::translucency, {.xml = "translucency", .at = 4}, records::white);
        field(&B::colorTexture, {.xml = "color_tex", .at = 22, .slot = L"color_texture"}, nullptr);
        field(&B::glossinessTexture, {.xml = "glossiness_tex", .at = 23, .slot = L"glossy_texture"}, nullptr);
        field(&B::iorTexture, {.xml = "ior_texture", .at = 24, .slot = L"ior_texture"}, nullptr);
        field(&B::translucencyTexture, {.xml = "translucency_tex", .at = 25, .slot = L"translucency_texture"},
              nullptr);
        field(&B::transparency, {.xml = "transparency", .at = 2}, records::black);
        field(&B::transparencyTexMult, {.xml = "transparency_tex_mult", .at = 17}, 1.0f);
        field(&B::transparencyTexture, {.xml = "transparency_tex", .at = 21, .slot = L"transparency_texture"},
              nullptr);
        field(records::baseRecord, {.since = 6}, records::BaseDefaults::Reset);
    }
};

// Every BRDF record type, by type id.
using BrdfTypes = RecordTypes<Glass_BRDF, Diffuse_BRDF, Blinn_BRDF, Phong_BRDF, Mirror_BRDF, Light_BRDF>;

} // namespace KelNyraCore
