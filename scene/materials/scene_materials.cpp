/*
 * Keeps two maps in step, one from name to material and one from UUID to name, so a UUID lookup
 * takes two steps and succeeds only if the stored name is exactly a key of the first map. Adding,
 * renaming and removing change both maps. Reading an archive of version 1 rebuilds the UUID
 * entries through addMaterial, while version 2 restores both maps as stored, which lets them
 * disagree. References hold only a UUID as their link, so they survive a rename and have to be
 * repointed when UUIDs are merged.
 */
#include "scene/materials/scene_materials.h"

#include <algorithm>
#include <iterator>

#include "scene/materials/brdfs.h"
#include "scene/materials/material_search.h"
#include "scene/materials/materials.h"
#include "scene/materials/wrappers.h"
#include "scene/textures/record_io.h"

namespace KelNyraCore {

namespace {

// Only the ASCII digits count, whatever the locale, so digits of other scripts stay in a name.
bool isDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

// The smallest record of a material in an archive: its type id and a version word.
constexpr unsigned kMinMaterialBytes = 8;
// The smallest UUID entry: two empty wide texts.
constexpr unsigned kMinUuidEntryBytes = 8;

} // namespace

void SceneMaterials::clear() {
    materialsByName.clear();
    namesByUuid.clear();
}

bool SceneMaterials::addMaterial(const std::shared_ptr<BaseMaterial>& material) {
    // Every check comes before the first insertion, so a refused material leaves both maps as they
    // were.
    if (!material || material->name.empty() || !isNameFree(material->name)) return false;
    materialsByName.emplace(material->name, material);
    const std::wstring uuid = material->uuid.empty() ? NUtils::createUuidString() : material->uuid;
    namesByUuid.emplace(uuid, material->name);
    return true;
}

// Scans every entry because the map is ordered by UUID, not by name. An entry stored as "WOOD" can
// serve the material "Wood", but not while another material is keyed "WOOD".
SceneMaterials::UuidMap::iterator SceneMaterials::findExactUuidEntry(const std::wstring& name) {
    for (auto it = namesByUuid.begin(); it != namesByUuid.end(); ++it)
        if (it->second == name) return it;
    // A table read as stored may name a material in other letter case; take such an entry only
    // when it does not name another material of the table.
    for (auto it = namesByUuid.begin(); it != namesByUuid.end(); ++it)
        if (compareWideNoCase(it->second, name) == 0 && !materialsByName.count(it->second)) return it;
    return namesByUuid.end();
}

bool SceneMaterials::renameMaterial(const std::wstring& oldName, const std::shared_ptr<BaseMaterial>& material) {
    if (!material) return false;
    const std::wstring& newName = material->name;
    // An unchanged name skips the check, so the call can also put another record under the name it
    // already has.
    if (newName != oldName && !isNameFree(newName)) return false;
    auto entry = materialsByName.find(oldName);
    if (entry == materialsByName.end()) return false;
    materialsByName.erase(entry);
    // Must run before the new name is inserted. With an entry stored as "WOOD", a rename from
    // "Wood" to "WOOD" finds it here, but once "WOOD" is a key the fallback would skip it.
    auto uuid = findExactUuidEntry(oldName);
    materialsByName.emplace(newName, material);
    // Only the name changes; the UUID key stays, so references to it still resolve.
    if (uuid != namesByUuid.end()) uuid->second = newName;
    return true;
}

bool SceneMaterials::removeMaterial(const std::wstring& name) {
    auto entry = materialsByName.find(name);
    if (entry == materialsByName.end()) return false;
    materialsByName.erase(entry);
    auto uuid = findExactUuidEntry(name);
    if (uuid != namesByUuid.end()) namesByUuid.erase(uuid);
    return true;
}

std::shared_ptr<BaseMaterial> SceneMaterials::findMaterial(const std::wstring& name) const {
    auto it = materialsByName.find(name);
    return it == materialsByName.end() ? nullptr : it->second;
}

std::shared_ptr<BaseMaterial> SceneMaterials::findMaterialByUuid(const std::wstring& uuid) const {
    auto it = namesByUuid.find(uuid);
    // UUIDs name the same material whatever their letter case, as references compare them; an
    // entry of exactly this text comes first.
    if (it == namesByUuid.end())
        it = std::find_if(namesByUuid.begin(), namesByUuid.end(),
                          [&](const auto& entry) { return compareWideNoCase(entry.first, uuid) == 0; });
    // The name is matched with its letter case, so an entry that names no key of the table gives
    // null.
    return it == namesByUuid.end() ? nullptr : findMaterial(it->second);
}

SceneMaterials::UuidMap::const_iterator SceneMaterials::findUuidEntryOfName(const std::wstring& name) const {
    for (auto it = namesByUuid.begin(); it != namesByUuid.end(); ++it)
        if (compareWideNoCase(it->second, name) == 0) return it;
    return namesByUuid.end();
}

std::wstring SceneMaterials::findUuidOfName(const std::wstring& name) const {
    auto it = findUuidEntryOfName(name);
    return it == namesByUuid.end() ? std::wstring() : it->first;
}

// The copy's name is set by the record's own duplicate(), not here.
std::shared_ptr<BaseMaterial> SceneMaterials::duplicateMaterial(const std::wstring& name) const {
    auto material = findMaterial(name);
    return material ? material->duplicate() : nullptr;
}

// "123" gives an empty text, so callers must be ready for one.
std::wstring SceneMaterials::stripTrailingDigits(const std::wstring& name) {
    size_t end = name.size();
    while (end > 0 && isDigit(name[end - 1])) --end;
    return name.substr(0, end);
}

std::wstring SceneMaterials::sanitizeName(const std::wstring& name) {
    std::wstring out = name;
    for (auto& c : out)
        if (c == L' ') c = L'_';
    // Runs after the spaces are replaced and leaves an empty name empty: "1 a b" becomes "1_a_b",
    // then "a1_a_b".
    if (!out.empty() && isDigit(out[0])) out.insert(out.begin(), L'a');
    return out;
}

std::wstring SceneMaterials::makeUniqueName(const std::wstring& name) const {
    // Digits are dropped before sanitising. "7" thus gives an empty stem and takes the default;
    // the other way round it would become "a7" and then "a".
    std::wstring stem = sanitizeName(stripTrailingDigits(name));
    if (stem.empty()) stem = DEFAULT_MATERIAL_STEM;
    std::wstring candidate = stem;
    // At most size() + 1 candidates can be tried before one is free.
    for (unsigned long long n = 1; !isNameFree(candidate); ++n) candidate = stem + std::to_wstring(n);
    return candidate;
}

bool SceneMaterials::validateName(const std::wstring& name, std::wstring& message) const {
    // An empty name counts as free unless a record is stored under it, so it needs the separate
    // check below.
    if (!isNameFree(name)) {
        message = L"The name, \"" + name + L"\", is already in use";
        return false;
    }
    if (name.empty()) {
        message = L"A name must have at least one character";
        return false;
    }
    message.clear();
    return true;
}

void SceneMaterials::getMaterialNames(std::vector<std::wstring>& names) const {
    names.clear();
    for (const auto& entry : materialsByName) names.push_back(entry.first);
}

int SceneMaterials::getCount() const {
    // Only the sizes are compared; a match does not prove that each UUID entry names a material.
    return materialsByName.size() == namesByUuid.size() ? static_cast<int>(materialsByName.size()) : -1;
}

void SceneMaterials::dump(std::wostream& out) const {
    // Prints the key beside the record's own name, so a record whose name was changed without
    // renameMaterial shows two different names.
    for (const auto& [key, material] : materialsByName) out << key << L' ' << material->name << std::endl;
    out << L"Beginning UUIDs" << std::endl;
    for (const auto& [uuid, name] : namesByUuid) out << uuid << L' ' << name << std::endl;
}

// The layout is version word, material count, type id and record for each material, then the UUID
// count and pairs. A record that fails to write, such as a reference in a cycle, stops the call
// with the earlier bytes already in the archive.
bool SceneMaterials::write(QuickArchive& a) {
    a.writeUInt(makeVersionWord(0, 2));
    a.writeUInt(static_cast<unsigned>(materialsByName.size()));
    for (const auto& entry : materialsByName) {
        a.writeInt(entry.second->getTypeId());
        if (!entry.second->write(a)) return false;
    }
    a.writeUInt(static_cast<unsigned>(namesByUuid.size()));
    for (const auto& [uuid, name] : namesByUuid) {
        a.writeWString(uuid);
        a.writeWString(name);
    }
    return true;
}

// Counts are checked against the bytes the archive still holds before anything is read.
bool SceneMaterials::read(QuickArchive& a) {
    // Runs before the version is checked, so a refused archive still empties the table, and a
    // failure further on leaves whatever was read up to then.
    clear();
    const unsigned version = records::acceptedVersion(records::readWord(a), a, 1, 2);
    if (!version) return false;
    unsigned count = 0;
    a.readUInt(count);
    // Dividing the bytes left avoids overflow: a count of 0x40000000 times 8 would wrap to 0 in 32
    // bits and pass.
    if (archiveFailed(a) || count > archiveBytesLeft(a) / kMinMaterialBytes) return false;
    for (unsigned i = 0; i < count; ++i) {
        unsigned typeId = 0;
        a.readUInt(typeId);
        if (archiveFailed(a)) return false;
        auto material = createMaterial(static_cast<int>(typeId));
        if (!material || !material->read(a) || archiveFailed(a)) return false;
        if (version == 1) {
            // Refuses an empty or repeated name and files the UUID, since version 1 stores no UUID
            // list.
            if (!addMaterial(material)) return false;
        } else {
            // A second record of the same name is dropped, but its bytes have been consumed, so
            // the next record still starts in the right place.
            materialsByName.emplace(material->name, material);
        }
    }
    if (version == 1) return true;
    a.readUInt(count);
    if (archiveFailed(a) || count > archiveBytesLeft(a) / kMinUuidEntryBytes) return false;
    for (unsigned i = 0; i < count; ++i) {
        std::wstring uuid, name;
        a.readWString(uuid);
        a.readWString(name);
        if (archiveFailed(a)) return false;
        // Names are not checked against the materials just read, which is why findExactUuidEntry
        // has its fallback for letter case.
        namesByUuid.emplace(uuid, name);
    }
    return true;
}

void SceneMaterials::writeXml(SceneXMLWriter* writer) {
    for (const auto& entry : materialsByName) entry.second->writeXml(writer, std::wstring());
}

std::shared_ptr<SceneMaterials> getSceneMaterials() {
    // Initialised once, on the first call; every caller shares this table, not a copy.
    static const std::shared_ptr<SceneMaterials> table = std::make_shared<SceneMaterials>();
    return table;
}

// Default material and references

void SceneMaterials::addDefaultMaterial() {
    // A prototype built once and never put in the table itself, so its own name does not take up a
    // key.
    static const std::shared_ptr<MaterialLayeredBRDF> nyraDefault = [] {
        auto diffuse = std::make_shared<Diffuse_BRDF>();
        diffuse->name = L"Diffuse";
        auto m = std::make_shared<MaterialLayeredBRDF>();
        m->brdfs = {diffuse};
        m->name = L"Default_Nyra_Material_Actual";
        return m;
    }();
    auto copy = nyraDefault->duplicate();
    // Has to come before addMaterial, which files the record under the name it carries at that
    // moment.
    copy->name = getDefaultMaterialName();
    addMaterial(copy);
}

std::shared_ptr<MaterialReference> SceneMaterials::createReference(const std::wstring& name) const {
    auto reference = std::make_shared<MaterialReference>();
    reference->referenced_uuid = findUuidOfName(name);
    return reference;
}

std::vector<std::shared_ptr<MaterialReference>> SceneMaterials::findReferencesTo(const std::wstring& uuid) const {
    std::vector<std::shared_ptr<MaterialReference>> out;
    std::vector<std::wstring> names;
    getMaterialNames(names);
    for (const auto& name : names) {
        const auto material = findMaterial(name);
        if (!material) continue;
        for (const auto& found : findMaterialOfType(material, MaterialReference::TypeId)) {
            // The cast is unchecked and relies on findMaterialOfType returning only records of the
            // type id asked for.
            auto reference = std::static_pointer_cast<MaterialReference>(found);
            if (compareWideNoCase(reference->referenced_uuid, uuid) == 0) out.push_back(reference);
        }
    }
    return out;
}

// Works from a snapshot grouped by exact name, so entries can be erased from namesByUuid during
// the walk.
void SceneMaterials::mergeDuplicateUuids() {
    std::multimap<std::wstring, std::wstring> uuidsOfName;
    for (const auto& [uuid, name] : namesByUuid) uuidsOfName.emplace(name, uuid);
    std::vector<std::wstring> names;
    getMaterialNames(names);
    for (const auto& name : names) {
        const auto [first, last] = uuidsOfName.equal_range(name);
        if (std::distance(first, last) < 2) continue;
        // Equal keys keep their insertion order, which is ascending UUID order here, so the last
        // is the greatest. For {a}, {b} and {c} under one name, {c} stays and references to {a}
        // and {b} move to it.
        const std::wstring kept = std::prev(last)->second;
        for (auto it = first; it != std::prev(last); ++it) {
            for (const auto& reference : findReferencesTo(it->second)) {
                reference->referenced_uuid = kept;
                reference->referenced_mtl = findMaterialByUuid(kept);
            }
            namesByUuid.erase(it->second);
        }
    }
}

} // namespace KelNyraCore
