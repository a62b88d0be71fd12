/*
 * Archives, copies, compares and exports the materials that wrap or point at another one. Their
 * records open with a version word, which lets the readers accept older layouts. A
 * MaterialReference stores a UUID and looks its target up in the process-wide table when it is
 * written or compared. Because targets can lead back to the reference, both operations use a Visit
 * on a stack of their own to end the recursion.
 */
#include "scene/materials/wrappers.h"

#include <algorithm>

#include "scene/materials/material_io.h"
#include "scene/materials/scene_materials.h"
#include "scene/scene_xml_writer.h"
#include "scene/textures/record_io.h"
#include "sdk/kelcore/text.h"

namespace KelNyraCore {

namespace {

using namespace material_io;
using MaterialPtr = std::shared_ptr<BaseMaterial>;

constexpr unsigned word(unsigned version) { return makeVersionWord(0, version); }

// The records on this thread's stack of one operation; a revisit means the references form a cycle.
class Visit {
public:
    Visit(std::vector<const void*>& active, const void* record) : stack(active) {
        // For a chain from A to B and back to A, the second visit of A finds it on the stack and
        // reports a cycle.
        entered = std::find(stack.begin(), stack.end(), record) == stack.end();
        if (entered) stack.push_back(record);
    }
    ~Visit() {
        // Only a visit that pushed may pop; visits nest as scopes do, so the last element is then
        // its own.
        if (entered) stack.pop_back();
    }
    Visit(const Visit&) = delete;
    Visit& operator=(const Visit&) = delete;
    bool cycle() const { return !entered; }

private:
    std::vector<const void*>& stack;
    bool entered;
};

std::vector<const void*>& referencesBeingWritten() {
    // One stack for each thread, so two threads handling the same record are not taken for a
    // cycle. Writing and comparing have separate stacks for the same reason.
    thread_local std::vector<const void*> active;
    return active;
}
std::vector<const void*>& referencesBeingCompared() {
    thread_local std::vector<const void*> active;
    return active;
}

} // namespace

// MaterialBump

bool MaterialBump::read(QuickArchive& a) {
    const unsigned version = records::acceptedVersion(records::readWord(a), a, 1, layout.version);
    if (!version) return false;
    if (version == 1) {
        readOldName(a, name);
        std::wstring path;
        a.readWString(path);
        a.readFloat(bump_tex_mult);
        if (archiveFailed(a)) return false;
        // Version 1 stored the texture as a file path, with an empty path meaning no texture.
        bump_tex = path.empty() ? nullptr : createBitmapTexture(path);
        // Read into a local first, so base_mtl is replaced only when the nested material was read
        // in full.
        MaterialPtr nested;
        if (!readMaterial(a, nested)) return false;
        base_mtl = nested;
        return true;
    }
    if (version == 2) a.readWString(name);
    return records::readFields(*this, a, version);
}

// MaterialInstance

MaterialInstance::MaterialInstance(const MaterialPtr& from) : source(from) {
    if (from) name = from->name;
}

MaterialInstance& MaterialInstance::operator=(const MaterialPtr& from) {
    // Taking itself as source would make the record own itself, and its reference count would
    // never reach zero.
    if (from.get() != this) {
        // A null pointer clears the source but keeps the name.
        if (from) name = from->name;
        source = from;
    }
    return *this;
}

void MaterialInstance::setDefaults() {
    setBaseDefaults();
    source.reset();
}

bool MaterialInstance::write(QuickArchive& a) {
    // The source is not part of the record, and read leaves it as it was.
    a.writeUInt(word(1));
    return BaseMaterial::write(a);
}

bool MaterialInstance::read(QuickArchive& a) {
    return records::acceptedVersion(records::readWord(a), a, 1, 1) && BaseMaterial::read(a);
}

// The copy shares the source with this instance; the source itself is not copied.
MaterialPtr MaterialInstance::duplicate() { return std::make_shared<MaterialInstance>(*this); }
MaterialPtr MaterialInstance::clone() { return std::make_shared<MaterialInstance>(*this); }

// MaterialLinked::IdData

bool MaterialLinked::IdData::equals(const IdData& other) const {
    if (kind != other.kind) return false;
    if (kind == NumberKind) return number == other.number;
    return records::equalNoCase(text, other.text);
}

bool MaterialLinked::IdData::write(QuickArchive& a) {
    a.writeUInt(word(1));
    a.writeUInt(static_cast<unsigned>(kind));
    if (isText()) {
        a.writeWString(text);
        return true;
    }
    if (kind != NumberKind) return false;
    a.writeInt(number);
    return true;
}

bool MaterialLinked::IdData::read(QuickArchive& a) {
    if (records::readWord(a) != word(1) || archiveFailed(a)) return false;
    unsigned stored = 0;
    a.readUInt(stored);
    // Checked as an unsigned number before the cast, so a huge stored value cannot turn into a
    // negative kind.
    if (archiveFailed(a) || stored > static_cast<unsigned>(NumberKind)) return false;
    kind = static_cast<int>(stored);
    // Both values are reset because only one is read; the other must not keep data of an earlier
    // kind.
    text.clear();
    number = 0;
    if (isText())
        a.readWString(text);
    else
        a.readInt(number);
    return !archiveFailed(a);
}

// MaterialOverrideEnvironment and MaterialDisplaced

void MaterialOverrideEnvironment::writeXml(SceneXMLWriter* w, std::wstring prefix) {
    records::writeSubXml(w, base_mtl, prefix);
}

void MaterialDisplaced::writeXml(SceneXMLWriter* w, std::wstring prefix) {
    records::writeSubXml(w, base_mtl, assetUrl(prefix));
}

// MaterialReference

void MaterialReference::setDefaults() {
    setBaseDefaults();
    referenced_uuid.clear();
    referenced_mtl.reset();
}

bool MaterialReference::write(QuickArchive& a) {
    // Comes before the first byte, so a revisited reference writes nothing and its failure passes
    // up to the outer one.
    Visit visit(referencesBeingWritten(), this);
    if (visit.cycle()) return false;
    a.writeUInt(word(2));
    if (!BaseMaterial::write(a)) return false;
    a.writeWString(referenced_uuid);
    // Looked up afresh at each write, so the archive gets the table's current target and not an
    // old cached one.
    referenced_mtl = getSceneMaterials()->findMaterialByUuid(referenced_uuid);
    if (writeOptionalMaterial(a, referenced_mtl)) return true;
    // A target that cannot be written (one that leads back here) is not kept: the cache would
    // otherwise hold the material that holds this reference.
    referenced_mtl.reset();
    return false;
}

bool MaterialReference::read(QuickArchive& a) {
    const unsigned version = records::acceptedVersion(records::readWord(a), a, 1, 2);
    if (!version || !BaseMaterial::read(a)) return false;
    a.readWString(referenced_uuid);
    if (archiveFailed(a)) return false;
    // A version 1 record ends after the UUID, so the cached target is left alone.
    return version == 1 || readOptionalMaterial(a, referenced_mtl);
}

// The copy points at the same UUID and cached target; the target is not duplicated.
MaterialPtr MaterialReference::duplicate() { return std::make_shared<MaterialReference>(*this); }
MaterialPtr MaterialReference::clone() { return std::make_shared<MaterialReference>(*this); }

bool MaterialReference::isEqual(MaterialPtr other) {
    if (!isSameType(other)) return false;
    const auto& o = static_cast<const MaterialReference&>(*other);
    if (!records::equalNoCase(referenced_uuid, o.referenced_uuid)) return false;
    Visit visit(referencesBeingCompared(), this);
    // A cycle counts as unequal, which ends the recursion.
    if (visit.cycle()) return false;
    const auto table = getSceneMaterials();
    // UUIDs that differ only in case can still name two materials, as an exact entry wins, so the
    // targets are compared as well.
    const auto mine = table->findMaterialByUuid(referenced_uuid);
    const auto theirs = table->findMaterialByUuid(o.referenced_uuid);
    // Two unresolved references are equal; one resolved and one not are unequal.
    if (!mine || !theirs) return !mine && !theirs;
    return mine->isEqual(theirs) && theirs->isEqual(mine);
}

// MaterialToon

MaterialPtr MaterialToon::clone() {
    auto copy = std::make_shared<MaterialToon>(*this);
    // The copy constructor alone would leave pointer fields shared with this record.
    records::deepenFields(*copy, records::Copy::Duplicate);
    return copy;
}

} // namespace KelNyraCore
