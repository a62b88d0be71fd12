/*
 * Holds the defaults and the archive form of the two base records, and the factories that make a
 * record from its type id. One field table per family serves both writing and reading, so the two
 * keep the same order. A nested material is read through readSlot and material_io, which calls
 * createMaterial here and then the new record's own read, so deep trees recurse through this code.
 */
#include "scene/materials/material_bases.h"

#include "scene/materials/brdfs.h"
#include "scene/materials/materials.h"
#include "scene/materials/scene_materials.h"
#include "scene/materials/wrappers.h"
#include "scene/materials/material_io.h"
#include "scene/textures/record_io.h"

namespace KelNyraCore {

namespace {

// The base records' fields, in archive order; their defaults are setBaseDefaults.
const auto kBrdfBase = [](auto& field) {
    // The order is the stored layout. A new field goes at the end with a higher `since`, together
    // with the version word in write and the upper bound in read. A version 3 record supplies the
    // name, baseFlag1 and baseFlag2; baseFlag3 keeps its default.
    field(&Base_BRDF::name, {});
    field(&Base_BRDF::baseFlag1, {.since = 2});
    field(&Base_BRDF::baseFlag2, {.since = 3});
    field(&Base_BRDF::baseFlag3, {.since = 4});
};

const auto kMaterialBase = [](auto& field) {
    field(&BaseMaterial::name, {});
    field(&BaseMaterial::uuid, {.since = 2});
};

} // namespace

std::wstring uniqueMaterialName(const std::wstring& stem) { return getSceneMaterials()->makeUniqueName(stem); }

// Material slots in the field tables

bool records::writeSlot(QuickArchive& a, const std::shared_ptr<BaseMaterial>& slot, Form form) {
    // The embedded form has no presence byte and dereferences the pointer, so such a slot must
    // hold a material when written. Reading must use the same form as writing.
    return form == Form::Embedded ? material_io::writeMaterial(a, slot) : material_io::writeOptionalMaterial(a, slot);
}

bool records::readSlot(QuickArchive& a, std::shared_ptr<BaseMaterial>& slot, Form form) {
    return form == Form::Embedded ? material_io::readMaterial(a, slot) : material_io::readOptionalMaterial(a, slot);
}

void records::copySlot(std::shared_ptr<BaseMaterial>& slot, Copy how) {
    // The slot gets its own copy in place of the shared original. A duplicate takes a new unique
    // name; an empty slot stays empty.
    if (slot) slot = how == Copy::Clone ? slot->clone() : slot->duplicate();
}

// Base_BRDF

void Base_BRDF::setBaseDefaults() {
    // Called from the constructor, this virtual call reaches the base version, which returns an
    // empty text. The concrete plug-in type is found only when this runs on a finished object, as
    // in read.
    name = getPluginType();
    baseFlag1 = true;
    baseFlag2 = false;
    baseFlag3 = false;
}

bool Base_BRDF::write(QuickArchive& a) {
    a.writeUInt(makeVersionWord(0, 4));
    return records::writeFields(*this, a, kBrdfBase);
}

bool Base_BRDF::read(QuickArchive& a) {
    setBaseDefaults();
    // A version of 0 means the record was refused, and then no field is read.
    const unsigned version = records::acceptedVersion(records::readWord(a), a, 1, 4);
    return version && records::readFields(*this, a, version, kBrdfBase);
}

// BaseMaterial

void BaseMaterial::setBaseDefaults() {
    name = getSceneMaterials()->makeUniqueName(DEFAULT_MATERIAL_STEM);
    uuid.clear();
}

bool BaseMaterial::write(QuickArchive& a) {
    a.writeUInt(makeVersionWord(0, 2));
    return records::writeFields(*this, a, kMaterialBase);
}

bool BaseMaterial::read(QuickArchive& a) {
    const unsigned version = records::acceptedVersion(records::readWord(a), a, 1, 2);
    if (!version || !records::readFields(*this, a, version, kMaterialBase)) return false;
    if (name.empty()) name = getSceneMaterials()->makeUniqueName(DEFAULT_MATERIAL_STEM);
    return true;
}

// Factories and layer kinds

std::shared_ptr<Base_BRDF> createBrdf(int typeId) {
    return createRecord<Base_BRDF>(BrdfTypes(), typeId);
}

std::shared_ptr<BaseMaterial> createMaterial(int typeId) {
    // A material type missing from this list cannot be loaded: createMaterial gives an empty
    // pointer and readMaterial fails.
    return createRecord<BaseMaterial>(
        RecordTypes<MaterialSingleBRDF, MaterialLayeredBRDF, MaterialMulti, MaterialBump, MaterialInstance,
                    Material2Sided, MaterialLinked, MaterialSkp2Sided, MaterialOverrideEnvironment, MaterialDisplaced,
                    MaterialObjectExclusion, MaterialAlphaContribution, MaterialAngleBlend, MaterialReference,
                    MaterialToon>(),
        typeId);
}

// The result indexes the names in getLayerKindName, so both must change together. Ids 4, 8 and 16
// share kind 1, and id 1 gives 3, "Refraction".
int getLayerKind(int brdfTypeId) {
    switch (brdfTypeId) {
    case 32: return 0;
    case 4:
    case 8:
    case 16: return 1;
    case 2: return 2;
    case 1: return 3;
    default: return -1;
    }
}

std::wstring getLayerKindName(unsigned layerKind) {
    static const wchar_t* const names[] = {L"Emissive", L"Reflection", L"Diffuse", L"Refraction"};
    // The parameter is unsigned, so a -1 from getLayerKind arrives as a huge number, fails the
    // test and gives the empty text.
    return layerKind < 4 ? names[layerKind] : L"";
}

} // namespace KelNyraCore
