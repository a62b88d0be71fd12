// Material records: the layered material (a stack of BRDF layers), the single-BRDF material and
// the multi material (a list of nested materials).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "scene/materials/material_bases.h"

namespace KelNyraCore {

// The main material: BRDF layers, first layer first, and a double-sided switch. Copies share the
// layers; `clone` and `duplicate` copy them. The layers come first in the record, before the
// table's fields.
class MaterialLayeredBRDF : public MaterialRecord<MaterialLayeredBRDF> {
public:
    static constexpr int TypeId = 1;
    static constexpr records::Layout layout{.version = 4, .plugin = L"MtlKelvan"};

    MaterialLayeredBRDF() { setDefaults(); }

    bool write(QuickArchive& archive) override;
    bool read(QuickArchive& archive) override;
    void setDefaults() override;
    std::shared_ptr<BaseMaterial> duplicate() override;
    std::shared_ptr<BaseMaterial> clone() override;
    bool isEqual(std::shared_ptr<BaseMaterial> other) override;
    void writeXml(SceneXMLWriter* writer, std::wstring prefix) override;

    // The layers of one BRDF type id, in layer order (shared, not copied).
    std::vector<std::shared_ptr<Base_BRDF>> getBRDFsOfType(int brdfTypeId) const;

    std::vector<std::shared_ptr<Base_BRDF>> brdfs;  // never holds an empty pointer
    int double_sided;
    int extra_int_1;  // stored, copied and compared; never written to the renderer
    int extra_int_2;
    int extra_int_3;
    int extra_int_4;

    template <class F>
    static void fields(F& field) {
        using M = MaterialLayeredBRDF;
        field(&M::double_sided, {}, 1);
        field(&M::extra_int_1, {}, 0);
        field(&M::extra_int_2, {.since = 3}, 1);
        field(&M::extra_int_3, {.since = 3}, 1);
        field(records::baseRecord, {.since = 2}, records::BaseDefaults::Reset);
        field(&M::extra_int_4, {.since = 4}, 0);
    }

private:
    std::shared_ptr<MaterialLayeredBRDF> deepCopy();
};

// A material of exactly one BRDF. Copies, clones and duplicates share the BRDF record; a read
// starts from the current values.
class MaterialSingleBRDF : public MaterialRecord<MaterialSingleBRDF> {
public:
    static constexpr int TypeId = 0;
    static constexpr records::Layout layout{.version = 2, .plugin = L"MtlSingleBRDF"};

    MaterialSingleBRDF() { setDefaults(); }

    bool write(QuickArchive& archive) override;
    bool read(QuickArchive& archive) override;
    bool isEqual(std::shared_ptr<BaseMaterial> other) override;
    void writeXml(SceneXMLWriter*, std::wstring) override {}

    std::shared_ptr<Base_BRDF> brdf;  // required for writing; setDefaults keeps it
    int extra_int_1;
    int extra_int_2;

    template <class F>
    static void fields(F& field) {
        field(&MaterialSingleBRDF::extra_int_1, {}, 0);
        field(&MaterialSingleBRDF::extra_int_2, {}, 0);
        field(records::baseRecord, {}, records::BaseDefaults::Reset);
    }
};

// An ordered list of nested materials of any kind. Copies, clones and duplicates share them; a
// read appends to the list it holds.
class MaterialMulti : public MaterialRecord<MaterialMulti> {
public:
    static constexpr int TypeId = 2;
    static constexpr records::Layout layout{.version = 2, .plugin = L"MtlMulti"};

    MaterialMulti() { setDefaults(); }

    bool write(QuickArchive& archive) override;
    bool read(QuickArchive& archive) override;
    void setDefaults() override;
    bool isEqual(std::shared_ptr<BaseMaterial> other) override;
    void writeXml(SceneXMLWriter*, std::wstring) override {}

    std::vector<std::shared_ptr<BaseMaterial>> sub_materials;  // never holds an empty pointer

    template <class F>
    static void fields(F& field) {
        field(records::baseRecord, {}, records::BaseDefaults::Reset);
    }
};

} // namespace KelNyraCore
