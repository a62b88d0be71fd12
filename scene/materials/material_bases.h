// The two record families of the material scene model: BRDF layers and materials, their base parts
// (a name and three flags; a name and a UUID text), the type-id factories and the layer kinds.
#pragma once

#include <memory>
#include <string>

#include "scene/family_bases.h"
#include "scene/record_fields.h"

namespace KelNyraCore {

// What the two families share: a base record of the family's own that the concrete records embed
// (`BaseRecord`), a name that also names the record's asset, and no XML or plug-in type of the
// base's own.
template <typename F>
class NamedRecordFamily : public RecordFamily<F> {
public:
    using BaseRecord = F;

    void writeXml(SceneXMLWriter*, std::wstring) override {}
    std::wstring getPluginType() override { return std::wstring(); }
    std::wstring assetUrl(const std::wstring& prefix) { return prefix + L"/" + name; }

    std::wstring name;
};

// One shading layer of a material. Its base part is the layer's name (the renderer plug-in name)
// and three flags that are only kept, copied and archived.
class Base_BRDF : public NamedRecordFamily<Base_BRDF> {
public:
    Base_BRDF() { setBaseDefaults(); }

    // The base record (version 4: name and the three flags); concrete records embed it.
    bool write(QuickArchive& archive) override;
    bool read(QuickArchive& archive) override;
    std::wstring getCategory() override { return L"BRDF"; }

    // The name becomes the record's plug-in type, the flags true, false, false.
    void setBaseDefaults();

    bool baseFlag1;
    bool baseFlag2;
    bool baseFlag3;
};

// A whole material. Its base part is its name (the key of the scene material table) and its UUID
// text. Copies take the name only: a copied material never carries its source's UUID.
class BaseMaterial : public NamedRecordFamily<BaseMaterial> {
public:
    BaseMaterial() { setBaseDefaults(); }
    BaseMaterial(const BaseMaterial& other) : NamedRecordFamily(other) {}
    BaseMaterial& operator=(const BaseMaterial& other) {
        NamedRecordFamily::operator=(other);
        return *this;
    }

    virtual std::shared_ptr<BaseMaterial> duplicate() = 0;

    // The base record (version 2: name and UUID); concrete records embed it. An empty stored name
    // becomes a fresh unique name.
    bool write(QuickArchive& archive) override;
    bool read(QuickArchive& archive) override;
    std::wstring getCategory() override { return L"material"; }

    // A fresh unique name made from "DefaultMaterial"; the UUID emptied.
    void setBaseDefaults();

    std::wstring uuid;
};

// A name the scene material table does not hold yet, made from the given one.
std::wstring uniqueMaterialName(const std::wstring& stem);

// A material record type from its table: `duplicate` is a copy whose nested materials are
// duplicates and whose textures are copies, under a new unique name.
template <typename Self>
class MaterialRecord : public Record<Self, BaseMaterial> {
public:
    std::shared_ptr<BaseMaterial> duplicate() override {
        auto copy = std::make_shared<Self>(static_cast<Self&>(*this));
        records::deepenFields(*copy, records::Copy::Duplicate);
        copy->name = uniqueMaterialName(this->name);
        return copy;
    }
};

// A new record for a BRDF type id (1, 2, 4, 8, 16, 32), else an empty pointer.
std::shared_ptr<Base_BRDF> createBrdf(int typeId);
// A new record for a material type id (0 to 14), else empty.
std::shared_ptr<BaseMaterial> createMaterial(int typeId);

// 0 emissive, 1 reflection, 2 diffuse, 3 refraction; -1 for an id that is no BRDF kind.
int getLayerKind(int brdfTypeId);
// "Emissive", "Reflection", "Diffuse", "Refraction"; the empty text for any other kind.
std::wstring getLayerKindName(unsigned layerKind);

// The name a material gets when none is stored: the stem of every default name.
inline constexpr const wchar_t* DEFAULT_MATERIAL_STEM = L"DefaultMaterial";

} // namespace KelNyraCore
