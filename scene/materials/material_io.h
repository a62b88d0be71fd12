// Archive helpers shared by the material records: nested materials (embedded and optional), the
// name of an old record without base part, and count checks.
#pragma once

#include <memory>
#include <string>

#include "scene/materials/material_bases.h"
#include "scene/materials/scene_materials.h"
#include "scene/textures/record_io.h"

namespace KelNyraCore::material_io {

// The smallest nested record: its type id and a version word.
inline constexpr unsigned kMinNestedBytes = 8;

// The name of a record without a base record: an empty one becomes the default stem, and either
// way the table's unique name for it is taken.
inline void readOldName(QuickArchive& a, std::wstring& name) {
    std::wstring stored;
    a.readWString(stored);
    if (stored.empty()) stored = DEFAULT_MATERIAL_STEM;
    name = getSceneMaterials()->makeUniqueName(stored);
}

// A stored count that the bytes left can hold at `minBytes` per element.
inline bool readCount(QuickArchive& a, unsigned& n, unsigned minBytes = kMinNestedBytes) {
    a.readUInt(n);
    return !archiveFailed(a) && n <= archiveBytesLeft(a) / minBytes;
}

// The type id, then the material's own record.
inline bool writeMaterial(QuickArchive& a, const std::shared_ptr<BaseMaterial>& m) {
    a.writeInt(m->getTypeId());
    return m->write(a);
}

// A presence byte, then (when set) the embedded form.
inline bool writeOptionalMaterial(QuickArchive& a, const std::shared_ptr<BaseMaterial>& m) {
    a.writeBool(m != nullptr);
    return !m || writeMaterial(a, m);
}

// Creates the material of the stored type id, stores it in the slot and lets it read itself, to
// the nesting bound of the sub-records. A record that fails its read stays in the slot.
inline bool readMaterial(QuickArchive& a, std::shared_ptr<BaseMaterial>& slot) {
    int id = 0;
    a.readInt(id);
    if (archiveFailed(a)) return false;
    auto m = createMaterial(id);
    if (!m) return false;
    slot = m;
    records::NestingGuard guard;
    if (guard.tooDeep()) return false;
    return m->read(a) && !archiveFailed(a);
}

inline bool readOptionalMaterial(QuickArchive& a, std::shared_ptr<BaseMaterial>& slot) {
    bool present = false;
    a.readBool(present);
    if (archiveFailed(a)) return false;
    return !present || readMaterial(a, slot);
}

} // namespace KelNyraCore::material_io
