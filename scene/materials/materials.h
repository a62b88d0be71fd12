// Material records: the layered material (a stack of BRDF layers), the single-BRDF material and
// the multi material (a list of nested materials).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "scene/materials/material_bases.h"

namespace KelNyraCore {

// The main material: BRDF layers, first layer first, and a double-sided switch. Copies share the
// layers; `clone` and `duplicate` copy them.
class MaterialLayeredBRDF : public BaseMaterial {
public:
    static constexpr int TypeId = 1;

    MaterialLayeredBRDF() { MaterialLayeredBRDF::setDefaults(); }

    bool write(QuickArchive& archive) override;
    bool read(QuickArchive& archive) override;
    int getTypeId() override { return TypeId; }
    void setDefaults() override;
    std::shared_ptr<BaseMaterial> duplicate() override;
    std::shared_ptr<BaseMaterial> clone() override;
    bool isEqual(std::shared_ptr<BaseMaterial> other) override;
    void writeXml(SceneXMLWriter* writer, std::wstring prefix) override;
    std::wstring getPluginType() override { return L"MtlKelvan"; }

    // The layers of one BRDF type id, in layer order (shared, not copied).
    std::vector<std::shared_ptr<Base_BRDF>> getBRDFsOfType(int brdfTypeId) const;

    std::vector<std::shared_ptr<Base_BRDF>> brdfs;  // never holds an empty pointer
    int double_sided;
    int extra_int_1;  // stored, copied and compared; never written to the renderer
    int extra_int_2;
    int extra_int_3;
    int extra_int_4;

private:
    std::shared_ptr<MaterialLayeredBRDF> deepCopy();
};

// A material of exactly one BRDF. Copies, clones and duplicates share the BRDF record; a read
// starts from the current values.
class MaterialSingleBRDF : public BaseMaterial {
public:
    static constexpr int TypeId = 0;

    MaterialSingleBRDF() { MaterialSingleBRDF::setDefaults(); }

    bool write(QuickArchive& archive) override;
    bool read(QuickArchive& archive) override;
    int getTypeId() override { return TypeId; }
    void setDefaults() override;
    std::shared_ptr<BaseMaterial> duplicate() override;
    std::shared_ptr<BaseMaterial> clone() override;
    bool isEqual(std::shared_ptr<BaseMaterial> other) override;
    void writeXml(SceneXMLWriter*, std::wstring) override {}
    std::wstring getPluginType() override { return L"MtlSingleBRDF"; }

    std::shared_ptr<Base_BRDF> brdf;  // required for writing; setDefaults keeps it
    int extra_int_1;
    int extra_int_2;
};

// An ordered list of nested materials of any kind. Copies, clones and duplicates share them; a
// read appends to the list it holds.
class MaterialMulti : public BaseMaterial {
public:
    static constexpr int TypeId = 2;

    MaterialMulti() { MaterialMulti::setDefaults(); }

    bool write(QuickArchive& archive) override;
    bool read(QuickArchive& archive) override;
    int getTypeId() override { return TypeId; }
    void setDefaults() override;
    std::shared_ptr<BaseMaterial> duplicate() override;
    std::shared_ptr<BaseMaterial> clone() override;
    bool isEqual(std::shared_ptr<BaseMaterial> other) override;
    void writeXml(SceneXMLWriter*, std::wstring) override {}
    std::wstring getPluginType() override { return L"MtlMulti"; }

    std::vector<std::shared_ptr<BaseMaterial>> sub_materials;  // never holds an empty pointer
};

} // namespace KelNyraCore
