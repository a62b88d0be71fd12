// The process-wide table of the scene's named materials: name to record, UUID text to name.
//
// Names are case-sensitive keys. The table hands out unique names, checks proposed names,
// resolves UUIDs and archives itself. It is used from the host thread only; nothing locks it.
#pragma once

#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "scene/materials/material_bases.h"

namespace KelNyraCore {

class MaterialReference;

class SceneMaterials : public KelvanSerializable {
public:
    using UuidMap = std::map<std::wstring, std::wstring>;

    SceneMaterials() = default;
    SceneMaterials(const SceneMaterials&) = default;
    SceneMaterials& operator=(const SceneMaterials&) = default;

    // Empties both maps (also how tests start from a known table).
    void clear();

    // False for an empty pointer or name, or a name already in the table. A material without a
    // UUID is filed under a new one (not written back into the record).
    bool addMaterial(const std::shared_ptr<BaseMaterial>& material);
    // The material's `name` already holds the new name. False when that name is taken by another
    // entry or the old name is not in the table.
    bool renameMaterial(const std::wstring& oldName, const std::shared_ptr<BaseMaterial>& material);
    bool removeMaterial(const std::wstring& name);

    std::shared_ptr<BaseMaterial> findMaterial(const std::wstring& name) const;
    // The material of the UUID entry of exactly this text, else of the first (in UUID order) equal
    // to it ignoring case.
    std::shared_ptr<BaseMaterial> findMaterialByUuid(const std::wstring& uuid) const;
    // The first UUID entry (in UUID order) whose name equals `name` ignoring case.
    UuidMap::const_iterator findUuidEntryOfName(const std::wstring& name) const;
    std::wstring findUuidOfName(const std::wstring& name) const;

    static std::wstring getDefaultMaterialName() { return L"Default_Nyra_Material"; }
    std::shared_ptr<BaseMaterial> getDefaultMaterial() const { return findMaterial(getDefaultMaterialName()); }
    // A deep copy of the named material under a new unique name; not added to the table.
    std::shared_ptr<BaseMaterial> duplicateMaterial(const std::wstring& name) const;

    // Adds a copy of the built-in default material (one diffuse layer named "Diffuse") under
    // getDefaultMaterialName(); nothing when that name is taken.
    void addDefaultMaterial();
    // A new reference to the named material's UUID entry (an empty UUID when it has none).
    std::shared_ptr<MaterialReference> createReference(const std::wstring& name) const;
    // The references in the table's material trees whose UUID equals `uuid` ignoring case; a
    // reference in several trees is listed once per tree.
    std::vector<std::shared_ptr<MaterialReference>> findReferencesTo(const std::wstring& uuid) const;
    // Keeps one UUID per name (the greatest); references to the others are pointed at it.
    void mergeDuplicateUuids();

    bool isNameFree(const std::wstring& name) const { return materialsByName.count(name) == 0; }
    // A free, non-empty name made from `name`: its stem (trailing digits dropped) sanitised, with
    // the smallest number appended that makes it free. A stem that sanitises to nothing is
    // replaced by "DefaultMaterial". The name is not reserved.
    std::wstring makeUniqueName(const std::wstring& name) const;
    bool validateName(const std::wstring& name, std::wstring& message) const;
    static std::wstring stripTrailingDigits(const std::wstring& name);
    static std::wstring sanitizeName(const std::wstring& name);

    void getMaterialNames(std::vector<std::wstring>& names) const;
    // The number of materials, or -1 when the two maps disagree in size.
    int getCount() const;
    void dump(std::wostream& out) const;

    bool write(QuickArchive& archive) override;
    bool read(QuickArchive& archive) override;
    virtual void writeXml(SceneXMLWriter* writer);

    const std::map<std::wstring, std::shared_ptr<BaseMaterial>>& materials() const { return materialsByName; }
    const UuidMap& uuids() const { return namesByUuid; }

private:
    // The UUID entry that names exactly `name` (case-sensitive), or the end.
    UuidMap::iterator findExactUuidEntry(const std::wstring& name);

    std::map<std::wstring, std::shared_ptr<BaseMaterial>> materialsByName;
    UuidMap namesByUuid;
};

// The one table of the process, created on first use.
std::shared_ptr<SceneMaterials> getSceneMaterials();

} // namespace KelNyraCore
