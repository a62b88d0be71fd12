// Wrapper material records: materials that hold other materials (and textures) and add one
// setting each: bump, two-sided, instance, linked, environment override, displacement, object
// exclusion, alpha contribution, angle blend, reference and toon lines.
//
// Copies share the nested records; `clone` and `duplicate` copy them (each class says where it
// differs). A nested material read from an archive is created from its stored type id and read to
// the nesting bound of the sub-records. Each record's fields are its table
// (scene/record_fields.h); the base record is a row of it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "scene/materials/material_bases.h"

namespace KelNyraCore {

// A bump map over one nested material; `write` needs the nested material. Version 2 starts with
// the name; version 1 is an old record without base part whose texture is an image path.
class MaterialBump : public MaterialRecord<MaterialBump> {
public:
    static constexpr int TypeId = 3;
    static constexpr records::Layout layout{.version = 3, .plugin = L"MtlBump"};

    MaterialBump() { setDefaults(); }

    // Over the current values.
    bool read(QuickArchive& archive) override;

    std::shared_ptr<BaseMaterial> base_mtl;
    std::shared_ptr<BaseTexture> bump_tex;
    float bump_tex_mult;

    template <class F>
    static void fields(F& field) {
        using M = MaterialBump;
        field(&M::bump_tex_mult, {.xml = "bump_tex_mult", .at = 1}, 1.0f);
        field(&M::bump_tex, {.xml = "bump_tex", .at = 3, .slot = L"bump_tex"}, nullptr);
        field(&M::base_mtl, {.xml = "base_mtl", .at = 2, .as = records::Form::Embedded}, nullptr);
        field(records::baseRecord, {.since = 3}, records::BaseDefaults::Reset);
    }
};

// Front and back materials with translucency and transparency. Copies of every kind share the
// textures; `clone` and `duplicate` copy the side materials. A read starts from the current values.
class Material2Sided : public MaterialRecord<Material2Sided> {
public:
    static constexpr int TypeId = 5;
    static constexpr records::Layout layout{.version = 3, .plugin = L"Mtl2Sided"};

    Material2Sided() { setDefaults(); }

    bool read(QuickArchive& a) override { return records::readInPlace(*this, a, layout.version); }

    std::shared_ptr<BaseMaterial> front;
    std::shared_ptr<BaseMaterial> back;
    std::shared_ptr<BaseTexture> translucency_tex;
    std::shared_ptr<BaseTexture> transparency_tex;
    NUtils::Color translucency;
    NUtils::Color transparency;
    float translucency_tex_mult;
    float transparency_tex_mult;
    bool force_1sided;

    template <class F>
    static void fields(F& field) {
        using M = Material2Sided;
        using records::Form;
        field(&M::front, {.xml = "front", .at = 1}, nullptr);
        field(&M::back, {.xml = "back", .at = 2}, nullptr);
        field(&M::translucency_tex, {.xml = "translucency_tex", .at = 3, .slot = L"translucency_tex", .as = Form::Shared},
              nullptr);
        field(&M::translucency, {.xml = "translucency", .at = 5}, records::black);
        field(&M::translucency_tex_mult, {.xml = "translucency_tex_mult", .at = 7}, 1.0f);
        field(&M::force_1sided, {.xml = "force_1sided", .at = 9}, false);
        field(&M::transparency_tex,
              {.xml = "transparency_tex", .at = 4, .since = 2, .slot = L"transparency_tex", .as = Form::Shared},
              nullptr);
        field(&M::transparency, {.xml = "transparency", .at = 6, .since = 2}, records::black);
        field(&M::transparency_tex_mult, {.xml = "transparency_tex_mult", .at = 8, .since = 2}, 1.0f);
        field(records::baseRecord, {.since = 3}, records::BaseDefaults::Keep);
    }
};

// The host modeller's two-sided kind: front, back and the single-sided switch. A read starts from
// the current values.
class MaterialSkp2Sided : public MaterialRecord<MaterialSkp2Sided> {
public:
    static constexpr int TypeId = 7;
    static constexpr records::Layout layout{.version = 1, .plugin = L"MtlSkp2Sided"};

    MaterialSkp2Sided() { setDefaults(); }

    bool read(QuickArchive& a) override { return records::readInPlace(*this, a, layout.version); }

    std::shared_ptr<BaseMaterial> front;
    std::shared_ptr<BaseMaterial> back;
    bool force_1sided;

    template <class F>
    static void fields(F& field) {
        using M = MaterialSkp2Sided;
        field(records::baseRecord, {}, records::BaseDefaults::Keep);
        field(&M::front, {.xml = "front"}, nullptr);
        field(&M::back, {.xml = "back"}, nullptr);
        field(&M::force_1sided, {.xml = "force_1sided"}, false);
    }
};

// A named stand-in for another material. Only the base part is archived (the source lives in
// memory only); it writes no XML and equals nothing, itself included.
class MaterialInstance : public BaseMaterial {
public:
    static constexpr int TypeId = 4;

    MaterialInstance() { MaterialInstance::setDefaults(); }
    explicit MaterialInstance(const std::shared_ptr<BaseMaterial>& from);
    MaterialInstance(const MaterialInstance&) = default;
    MaterialInstance& operator=(const MaterialInstance&) = default;
    MaterialInstance& operator=(const std::shared_ptr<BaseMaterial>& from);

    bool write(QuickArchive& archive) override;
    bool read(QuickArchive& archive) override;
    int getTypeId() override { return TypeId; }
    void setDefaults() override;
    std::shared_ptr<BaseMaterial> duplicate() override;
    std::shared_ptr<BaseMaterial> clone() override;
    bool isEqual(std::shared_ptr<BaseMaterial>) override { return false; }
    void writeXml(SceneXMLWriter*, std::wstring) override {}

    std::shared_ptr<BaseMaterial> source;
};

// A nested material tied to a material of the host model, named by a text or a number. Writes no
// XML of its own; `write` needs the nested material.
class MaterialLinked : public MaterialRecord<MaterialLinked> {
public:
    static constexpr int TypeId = 6;
    static constexpr records::Layout layout{.version = 1, .plugin = L""};

    // Kinds 0 and 1 name the host material by a text, kind 2 by a number.
    class IdData : public KelvanSerializable {
    public:
        static constexpr int NumberKind = 2;

        void setText(const std::wstring& t) {
            if (isText()) text = t;
        }
        std::wstring getText() const { return isText() ? text : std::wstring(); }
        void setNumber(int n) {
            if (kind == NumberKind) number = n;
        }
        int getNumber() const { return kind == NumberKind ? number : -1; }
        // Same kind, and the same number or the same text ignoring letter case.
        bool equals(const IdData& other) const;
        bool operator==(const IdData& other) const { return equals(other); }
        bool write(QuickArchive& archive) override;
        bool read(QuickArchive& archive) override;
        // Back to kind 2, number 0.
        void reset() {
            kind = NumberKind;
            number = 0;
            text.clear();
        }

        int kind = NumberKind;
        std::wstring text;
        int number = 0;

    private:
        bool isText() const { return kind == 0 || kind == 1; }
    };

    MaterialLinked() { setDefaults(); }

    void writeXml(SceneXMLWriter*, std::wstring) override {}

    std::shared_ptr<BaseMaterial> linkedMaterial;
    IdData id;

    template <class F>
    static void fields(F& field) {
        using M = MaterialLinked;
        field(&M::id, {}, IdData());
        field(&M::linkedMaterial, {.as = records::Form::Embedded}, nullptr);
        field(records::baseRecord, {}, records::BaseDefaults::Keep);
    }
};

// Replaces the background, GI, reflection and refraction environments for its nested material.
// Its XML is the nested material's, under the same parent path.
class MaterialOverrideEnvironment : public MaterialRecord<MaterialOverrideEnvironment> {
public:
    static constexpr int TypeId = 8;
    static constexpr records::Layout layout{.version = 1, .plugin = L"MtlOverrideEnvironment"};

    MaterialOverrideEnvironment() { setDefaults(); }

    void writeXml(SceneXMLWriter* writer, std::wstring prefix) override;

    std::shared_ptr<BaseMaterial> base_mtl;
    std::shared_ptr<BaseTexture> gi_tex;
    std::shared_ptr<BaseTexture> bg_tex;
    std::shared_ptr<BaseTexture> reflect_tex;
    std::shared_ptr<BaseTexture> refract_tex;
    NUtils::Color gi_color;
    NUtils::Color bg_color;
    NUtils::Color reflect_color;
    NUtils::Color refract_color;
    float bg_tex_mult;
    float gi_tex_mult;
    float reflect_tex_mult;
    float refract_tex_mult;
    bool override_bg;
    bool override_gi;
    bool override_reflect;
    bool override_refract;

    template <class F>
    static void fields(F& field) {
        using M = MaterialOverrideEnvironment;
        field(records::baseRecord, {}, records::BaseDefaults::Keep);
        field(&M::base_mtl, {}, nullptr);
        field(&M::bg_tex, {}, nullptr);
        field(&M::gi_tex, {}, nullptr);
        field(&M::reflect_tex, {}, nullptr);
        field(&M::refract_tex, {}, nullptr);
        field(&M::bg_color, {}, records::black);
        field(&M::gi_color, {}, records::black);
        field(&M::reflect_color, {}, records::black);
        field(&M::refract_color, {}, records::black);
        field(&M::bg_tex_mult, {}, 1.0f);
        field(&M::gi_tex_mult, {}, 1.0f);
        field(&M::reflect_tex_mult, {}, 1.0f);
        field(&M::refract_tex_mult, {}, 1.0f);
        field(&M::override_bg, {}, false);
        field(&M::override_gi, {}, false);
        field(&M::override_reflect, {}, false);
        field(&M::override_refract, {}, false);
    }
};

// Displacement settings for one nested material; its XML is the nested material's, under the
// record's own path.
class MaterialDisplaced : public MaterialRecord<MaterialDisplaced> {
public:
    static constexpr int TypeId = 9;
    static constexpr records::Layout layout{.version = 2, .plugin = L"MtlDisplaced"};

    MaterialDisplaced() { setDefaults(); }

    void writeXml(SceneXMLWriter* writer, std::wstring prefix) override;

    std::shared_ptr<BaseMaterial> base_mtl;
    std::shared_ptr<BaseTexture> displace_tex;
    float displace_tex_mult;
    float displace_shift;
    float displace_edge_length;
    int displace_max_subdivs;
    int displace_continuity;
    int displace_view_dependent;
    int displace_use_globals;

    template <class F>
    static void fields(F& field) {
        using M = MaterialDisplaced;
        field(records::baseRecord, {}, records::BaseDefaults::Keep);
        field(&M::base_mtl, {}, nullptr);
        field(&M::displace_tex, {}, nullptr);
        field(&M::displace_tex_mult, {}, 1.0f);
        field(&M::displace_shift, {.since = 2}, 0.0f);
        field(&M::displace_edge_length, {.since = 2}, 4.0f);
        field(&M::displace_max_subdivs, {.since = 2}, 256);
        field(&M::displace_continuity, {.since = 2}, 1);
        field(&M::displace_view_dependent, {.since = 2}, 1);
        field(&M::displace_use_globals, {.since = 2}, 1);
    }
};

// Leaves scene objects out of its nested material's reflections and refractions.
class MaterialObjectExclusion : public MaterialRecord<MaterialObjectExclusion> {
public:
    static constexpr int TypeId = 10;
    static constexpr records::Layout layout{.version = 3, .plugin = L"MtlObjectExclusion"};

    MaterialObjectExclusion() { setDefaults(); }

    std::shared_ptr<BaseMaterial> base_mtl;
    int mode;
    std::vector<std::wstring> objects;  // compared ignoring letter case, in order
    bool short_circuit;

    template <class F>
    static void fields(F& field) {
        using M = MaterialObjectExclusion;
        field(&M::mode, {.xml = "mode", .at = 2}, 0);
        field(&M::base_mtl, {.xml = "base_mtl", .at = 1}, nullptr);
        field(&M::objects, {.xml = "objects", .at = 4, .as = records::Form::NoCase}, std::vector<std::wstring>());
        field(records::baseRecord, {.since = 2}, records::BaseDefaults::Keep);
        field(&M::short_circuit, {.xml = "short_circuit", .at = 3, .since = 3}, true);
    }
};

// How much its nested material contributes to the alpha channel.
class MaterialAlphaContribution : public MaterialRecord<MaterialAlphaContribution> {
public:
    static constexpr int TypeId = 11;
    static constexpr records::Layout layout{.version = 1, .plugin = L"MtlAlphaContribution"};

    MaterialAlphaContribution() { setDefaults(); }

    std::shared_ptr<BaseMaterial> base_mtl;
    std::shared_ptr<BaseTexture> alpha_tex;
    float alpha_tex_mult;
    float alpha;

    template <class F>
    static void fields(F& field) {
        using M = MaterialAlphaContribution;
        field(records::baseRecord, {}, records::BaseDefaults::Keep);
        field(&M::base_mtl, {.xml = "base_mtl", .at = 3}, nullptr);
        field(&M::alpha_tex, {.xml = "alpha_tex", .at = 4, .slot = L"alpha_tex"}, nullptr);
        field(&M::alpha_tex_mult, {.xml = "alpha_tex_mult", .at = 2}, 1.0f);
        field(&M::alpha, {.xml = "alpha", .at = 1}, 1.0f);
    }
};

// Blends two nested materials by angle. Equality compares the nested materials' values, so a
// record equals its clone and its archived copy.
class MaterialAngleBlend : public MaterialRecord<MaterialAngleBlend> {
public:
    static constexpr int TypeId = 12;
    static constexpr records::Layout layout{.version = 1, .plugin = L"MtlAngleBlend"};

    MaterialAngleBlend() { setDefaults(); }

    std::shared_ptr<BaseMaterial> mtl_one;
    std::shared_ptr<BaseMaterial> mtl_two;
    float start_angle;
    float stop_angle;

    template <class F>
    static void fields(F& field) {
        using M = MaterialAngleBlend;
        field(records::baseRecord, {}, records::BaseDefaults::Keep);
        field(&M::mtl_one, {.xml = "mtl_one"}, nullptr);
        field(&M::mtl_two, {.xml = "mtl_two"}, nullptr);
        field(&M::start_angle, {.xml = "start_angle"}, 75.0f);
        field(&M::stop_angle, {.xml = "stop_angle"}, 150.0f);
    }
};

// Stands for a material of the scene table, named by its UUID. Writing embeds the table's
// material (refreshing `referenced_mtl`); reading restores the embedded copy. References that lead
// back to a reference being written or compared answer false instead of recursing.
class MaterialReference : public BaseMaterial {
public:
    static constexpr int TypeId = 13;

    MaterialReference() { MaterialReference::setDefaults(); }
    // The cache is not copied; assignment keeps the target's.
    MaterialReference(const MaterialReference& other) : BaseMaterial(other), referenced_uuid(other.referenced_uuid) {}
    MaterialReference& operator=(const MaterialReference& other) {
        if (this != &other) {
            BaseMaterial::operator=(other);
            referenced_uuid = other.referenced_uuid;
        }
        return *this;
    }

    bool write(QuickArchive& archive) override;
    bool read(QuickArchive& archive) override;
    int getTypeId() override { return TypeId; }
    void setDefaults() override;
    std::shared_ptr<BaseMaterial> duplicate() override;
    std::shared_ptr<BaseMaterial> clone() override;
    bool isEqual(std::shared_ptr<BaseMaterial> other) override;
    void writeXml(SceneXMLWriter*, std::wstring) override {}

    std::wstring referenced_uuid;
    std::shared_ptr<BaseMaterial> referenced_mtl;  // cache: the table's material at the last write, or the one read
};

// Toon lines over one nested material. `clone` gives the nested material a new unique name (it
// duplicates it), like `duplicate`.
class MaterialToon : public MaterialRecord<MaterialToon> {
public:
    static constexpr int TypeId = 14;
    static constexpr records::Layout layout{.version = 2, .plugin = L"MtlToon"};

    MaterialToon() { setDefaults(); }

    std::shared_ptr<BaseMaterial> clone() override;

    std::shared_ptr<BaseMaterial> base_mtl;
    NUtils::Color color;
    std::shared_ptr<BaseTexture> color_tex;
    float color_tex_mult;
    float distort;
    std::shared_ptr<BaseTexture> distort_tex;
    float distort_tex_mult;
    float opacity;
    std::shared_ptr<BaseTexture> opacity_tex;
    float opacity_tex_mult;
    float width;
    std::shared_ptr<BaseTexture> width_tex;
    float width_tex_mult;
    float z_threshold;
    float trace_bias;
    float normal_threshold;
    float line_units;
    bool do_secondary;
    bool divide_by_distance;
    bool do_silhouette_mult;
    float silhouette_mult;

    template <class F>
    static void fields(F& field) {
        using M = MaterialToon;
        field(&M::base_mtl, {.xml = "base_mtl", .at = 1}, nullptr);
        field(&M::width, {.xml = "width", .at = 12}, 1.5f);
        field(&M::width_tex_mult, {.xml = "width_tex_mult", .at = 13}, 1.0f);
        field(&M::width_tex, {.xml = "width_tex", .at = 5, .slot = L"width_tex"}, nullptr);
        field(&M::opacity, {.xml = "opacity", .at = 10}, 1.0f);
        field(&M::opacity_tex_mult, {.xml = "opacity_tex_mult", .at = 11}, 1.0f);
        field(&M::opacity_tex, {.xml = "opacity_tex", .at = 4, .slot = L"opacity_tex"}, nullptr);
        field(&M::distort, {.xml = "distort", .at = 8}, 0.0f);
        field(&M::distort_tex_mult, {.xml = "distort_tex_mult", .at = 9}, 1.0f);
        field(&M::distort_tex, {.xml = "distort_tex", .at = 3, .slot = L"distort_tex"}, nullptr);
        field(&M::color, {.xml = "color", .at = 6}, records::black);
        field(&M::color_tex_mult, {.xml = "color_tex_mult", .at = 7}, 1.0f);
        field(&M::color_tex, {.xml = "color_tex", .at = 2, .slot = L"color_tex"}, nullptr);
        field(&M::z_threshold, {.xml = "z_threshold", .at = 14}, 0.95f);
        field(&M::trace_bias, {.xml = "trace_bias", .at = 15}, 0.02f);
        field(&M::normal_threshold, {.xml = "normal_threshold", .at = 16}, 0.7f);
        field(&M::line_units, {.xml = "line_units", .at = 17}, 1.0f);
        field(&M::do_secondary, {.xml = "do_secondary", .at = 19}, true);
        field(&M::divide_by_distance, {.xml = "divide_by_distance", .at = 20}, false);
        field(records::baseRecord, {}, records::BaseDefaults::Keep);
        field(&M::do_silhouette_mult, {.xml = "do_silhouette_mult", .at = 21, .since = 2}, false);
        field(&M::silhouette_mult, {.xml = "silhouette_mult", .at = 18, .since = 2}, 1.5f);
    }
};

} // namespace KelNyraCore
