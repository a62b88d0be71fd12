// Wrapper material records: materials that hold other materials (and textures) and add one
// setting each: bump, two-sided, instance, linked, environment override, displacement, object
// exclusion, alpha contribution, angle blend, reference and toon lines.
//
// Copies share the nested records; `clone` and `duplicate` copy them (each class says where it
// differs). A nested material read from an archive is created from its stored type id and read to
// the nesting bound of the sub-records.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "scene/materials/material_bases.h"

namespace KelNyraCore {

// A bump map over one nested material; `write` needs the nested material.
class MaterialBump : public BaseMaterial {
public:
    static constexpr int TypeId = 3;

    MaterialBump() { MaterialBump::setDefaults(); }

    bool write(QuickArchive& archive) override;
    bool read(QuickArchive& archive) override;
    int getTypeId() override { return TypeId; }
    void setDefaults() override;
    std::shared_ptr<BaseMaterial> duplicate() override;
    std::shared_ptr<BaseMaterial> clone() override;
    bool isEqual(std::shared_ptr<BaseMaterial> other) override;
    void writeXml(SceneXMLWriter* writer, std::wstring prefix) override;
    std::wstring getPluginType() override { return L"MtlBump"; }

    std::shared_ptr<BaseMaterial> base_mtl;
    std::shared_ptr<BaseTexture> bump_tex;
    float bump_tex_mult;
};

// Front and back materials with translucency and transparency. Copies of every kind share the
// textures; `clone` and `duplicate` copy the side materials.
class Material2Sided : public BaseMaterial {
public:
    static constexpr int TypeId = 5;

    Material2Sided() { Material2Sided::setDefaults(); }

    bool write(QuickArchive& archive) override;
    bool read(QuickArchive& archive) override;
    int getTypeId() override { return TypeId; }
    void setDefaults() override;
    std::shared_ptr<BaseMaterial> duplicate() override;
    std::shared_ptr<BaseMaterial> clone() override;
    bool isEqual(std::shared_ptr<BaseMaterial> other) override;
    void writeXml(SceneXMLWriter* writer, std::wstring prefix) override;
    std::wstring getPluginType() override { return L"Mtl2Sided"; }

    std::shared_ptr<BaseMaterial> front;
    std::shared_ptr<BaseMaterial> back;
    std::shared_ptr<BaseTexture> translucency_tex;
    std::shared_ptr<BaseTexture> transparency_tex;
    NUtils::Color translucency;
    NUtils::Color transparency;
    float translucency_tex_mult;
    float transparency_tex_mult;
    bool force_1sided;
};

// The host modeller's two-sided kind: front, back and the single-sided switch.
class MaterialSkp2Sided : public BaseMaterial {
public:
    static constexpr int TypeId = 7;

    MaterialSkp2Sided() { MaterialSkp2Sided::setDefaults(); }

    bool write(QuickArchive& archive) override;
    bool read(QuickArchive& archive) override;
    int getTypeId() override { return TypeId; }
    void setDefaults() override;
    std::shared_ptr<BaseMaterial> duplicate() override;
    std::shared_ptr<BaseMaterial> clone() override;
    bool isEqual(std::shared_ptr<BaseMaterial> other) override;
    void writeXml(SceneXMLWriter* writer, std::wstring prefix) override;
    std::wstring getPluginType() override { return L"MtlSkp2Sided"; }

    std::shared_ptr<BaseMaterial> front;
    std::shared_ptr<BaseMaterial> back;
    bool force_1sided;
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
class MaterialLinked : public BaseMaterial {
public:
    static constexpr int TypeId = 6;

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

    MaterialLinked() { MaterialLinked::setDefaults(); }

    bool write(QuickArchive& archive) override;
    bool read(QuickArchive& archive) override;
    int getTypeId() override { return TypeId; }
    void setDefaults() override;
    std::shared_ptr<BaseMaterial> duplicate() override;
    std::shared_ptr<BaseMaterial> clone() override;
    bool isEqual(std::shared_ptr<BaseMaterial> other) override;
    void writeXml(SceneXMLWriter*, std::wstring) override {}

    std::shared_ptr<BaseMaterial> linkedMaterial;
    IdData id;
};

// Replaces the background, GI, reflection and refraction environments for its nested material.
// Its XML is the nested material's, under the same parent path.
class MaterialOverrideEnvironment : public BaseMaterial {
public:
    static constexpr int TypeId = 8;

    MaterialOverrideEnvironment() { MaterialOverrideEnvironment::setDefaults(); }

    bool write(QuickArchive& archive) override;
    bool read(QuickArchive& archive) override;
    int getTypeId() override { return TypeId; }
    void setDefaults() override;
    std::shared_ptr<BaseMaterial> duplicate() override;
    std::shared_ptr<BaseMaterial> clone() override;
    bool isEqual(std::shared_ptr<BaseMaterial> other) override;
    void writeXml(SceneXMLWriter* writer, std::wstring prefix) override;
    std::wstring getPluginType() override { return L"MtlOverrideEnvironment"; }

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
};

// Displacement settings for one nested material; its XML is the nested material's, under the
// record's own path.
class MaterialDisplaced : public BaseMaterial {
public:
    static constexpr int TypeId = 9;

    MaterialDisplaced() { MaterialDisplaced::setDefaults(); }

    bool write(QuickArchive& archive) override;
    bool read(QuickArchive& archive) override;
    int getTypeId() override { return TypeId; }
    void setDefaults() override;
    std::shared_ptr<BaseMaterial> duplicate() override;
    std::shared_ptr<BaseMaterial> clone() override;
    bool isEqual(std::shared_ptr<BaseMaterial> other) override;
    void writeXml(SceneXMLWriter* writer, std::wstring prefix) override;
    std::wstring getPluginType() override { return L"MtlDisplaced"; }

    std::shared_ptr<BaseMaterial> base_mtl;
    std::shared_ptr<BaseTexture> displace_tex;
    float displace_tex_mult;
    float displace_shift;
    float displace_edge_length;
    int displace_max_subdivs;
    int displace_continuity;
    int displace_view_dependent;
    int displace_use_globals;
};

// Leaves scene objects out of its nested material's reflections and refractions.
class MaterialObjectExclusion : public BaseMaterial {
public:
    static constexpr int TypeId = 10;

    MaterialObjectExclusion() { MaterialObjectExclusion::setDefaults(); }

    bool write(QuickArchive& archive) override;
    bool read(QuickArchive& archive) override;
    int getTypeId() override { return TypeId; }
    void setDefaults() override;
    std::shared_ptr<BaseMaterial> duplicate() override;
    std::shared_ptr<BaseMaterial> clone() override;
    bool isEqual(std::shared_ptr<BaseMaterial> other) override;
    void writeXml(SceneXMLWriter* writer, std::wstring prefix) override;
    std::wstring getPluginType() override { return L"MtlObjectExclusion"; }

    std::shared_ptr<BaseMaterial> base_mtl;
    int mode;
    std::vector<std::wstring> objects;  // compared ignoring letter case, in order
    bool short_circuit;
};

// How much its nested material contributes to the alpha channel.
class MaterialAlphaContribution : public BaseMaterial {
public:
    static constexpr int TypeId = 11;

    MaterialAlphaContribution() { MaterialAlphaContribution::setDefaults(); }

    bool write(QuickArchive& archive) override;
    bool read(QuickArchive& archive) override;
    int getTypeId() override { return TypeId; }
    void setDefaults() override;
    std::shared_ptr<BaseMaterial> duplicate() override;
    std::shared_ptr<BaseMaterial> clone() override;
    bool isEqual(std::shared_ptr<BaseMaterial> other) override;
    void writeXml(SceneXMLWriter* writer, std::wstring prefix) override;
    std::wstring getPluginType() override { return L"MtlAlphaContribution"; }

    std::shared_ptr<BaseMaterial> base_mtl;
    std::shared_ptr<BaseTexture> alpha_tex;
    float alpha_tex_mult;
    float alpha;
};

// Blends two nested materials by angle. Equality compares the nested materials' values, so a
// record equals its clone and its archived copy.
class MaterialAngleBlend : public BaseMaterial {
public:
    static constexpr int TypeId = 12;

    MaterialAngleBlend() { MaterialAngleBlend::setDefaults(); }

    bool write(QuickArchive& archive) override;
    bool read(QuickArchive& archive) override;
    int getTypeId() override { return TypeId; }
    void setDefaults() override;
    std::shared_ptr<BaseMaterial> duplicate() override;
    std::shared_ptr<BaseMaterial> clone() override;
    bool isEqual(std::shared_ptr<BaseMaterial> other) override;
    void writeXml(SceneXMLWriter* writer, std::wstring prefix) override;
    std::wstring getPluginType() override { return L"MtlAngleBlend"; }

    std::shared_ptr<BaseMaterial> mtl_one;
    std::shared_ptr<BaseMaterial> mtl_two;
    float start_angle;
    float stop_angle;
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
class MaterialToon : public BaseMaterial {
public:
    static constexpr int TypeId = 14;

    MaterialToon() { MaterialToon::setDefaults(); }

    bool write(QuickArchive& archive) override;
    bool read(QuickArchive& archive) override;
    int getTypeId() override { return TypeId; }
    void setDefaults() override;
    std::shared_ptr<BaseMaterial> duplicate() override;
    std::shared_ptr<BaseMaterial> clone() override;
    bool isEqual(std::shared_ptr<BaseMaterial> other) override;
    void writeXml(SceneXMLWriter* writer, std::wstring prefix) override;
    std::wstring getPluginType() override { return L"MtlToon"; }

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
};

} // namespace KelNyraCore
