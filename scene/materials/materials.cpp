#include "scene/materials/materials.h"

#include "scene/materials/material_io.h"
#include "scene/materials/scene_materials.h"
#include "scene/scene_xml_writer.h"
#include "scene/textures/record_io.h"

namespace KelNyraCore {

namespace {

using material_io::readCount;
using material_io::readOldName;

// A list of nested records: the count, then each record's type id and record.
template <typename P>
bool writeNestedList(QuickArchive& a, const std::vector<P>& list) {
    a.writeUInt(static_cast<unsigned>(list.size()));
    for (const auto& record : list) {
        a.writeInt(record->getTypeId());
        if (!record->write(a)) return false;
    }
    return true;
}

// A nested record for a stored type id, read to a bounded depth; empty when it cannot be read.
template <typename P, typename Factory>
P readNested(QuickArchive& a, Factory create) {
    unsigned typeId = 0;
    a.readUInt(typeId);
    if (archiveFailed(a)) return nullptr;
    P record = create(static_cast<int>(typeId));
    if (!record) return nullptr;
    records::NestingGuard guard;
    if (guard.tooDeep() || !record->read(a) || archiveFailed(a)) return nullptr;
    return record;
}

// Appends the stored records; false at the first one that cannot be read.
template <typename P, typename Factory>
bool readNestedList(QuickArchive& a, std::vector<P>& list, Factory create) {
    unsigned n = 0;
    if (!readCount(a, n)) return false;
    for (unsigned i = 0; i < n; ++i) {
        P record = readNested<P>(a, create);
        if (!record) return false;
        list.push_back(record);
    }
    return true;
}

template <typename P>
bool sameList(const std::vector<P>& mine, const std::vector<P>& theirs) {
    if (mine.size() != theirs.size()) return false;
    for (size_t i = 0; i < mine.size(); ++i)
        if (!mine[i]->isEqual(theirs[i])) return false;
    return true;
}

} // namespace

// MaterialLayeredBRDF

void MaterialLayeredBRDF::setDefaults() {
    brdfs.clear();
    records::setDefaults(*this);
}

bool MaterialLayeredBRDF::write(QuickArchive& a) {
    a.writeUInt(makeVersionWord(0, layout.version));
    return writeNestedList(a, brdfs) && records::writeFields(*this, a);
}

// Version 1 ends with the name of an old record without base part.
bool MaterialLayeredBRDF::read(QuickArchive& a) {
    const unsigned word = records::readWord(a);
    setDefaults();
    const unsigned version = records::acceptedVersion(word, a, 1, layout.version);
    if (!version || !readNestedList(a, brdfs, createBrdf) || !records::readFields(*this, a, version)) return false;
    if (version == 1) readOldName(a, name);
    return !archiveFailed(a);
}

std::shared_ptr<MaterialLayeredBRDF> MaterialLayeredBRDF::deepCopy() {
    auto copy = std::make_shared<MaterialLayeredBRDF>(*this);
    for (auto& layer : copy->brdfs) layer = layer->clone();
    return copy;
}

std::shared_ptr<BaseMaterial> MaterialLayeredBRDF::duplicate() {
    auto copy = deepCopy();
    copy->name = uniqueMaterialName(name);
    return copy;
}

std::shared_ptr<BaseMaterial> MaterialLayeredBRDF::clone() { return deepCopy(); }

bool MaterialLayeredBRDF::isEqual(std::shared_ptr<BaseMaterial> other) {
    if (!isSameType(other)) return false;
    auto& o = static_cast<MaterialLayeredBRDF&>(*other);
    return sameList(brdfs, o.brdfs) && records::equalFields(*this, o);
}

void MaterialLayeredBRDF::writeXml(SceneXMLWriter* w, std::wstring prefix) {
    const std::wstring plugin = assetUrl(prefix);
    for (const auto& layer : brdfs) layer->writeXml(w, plugin);
    w->beginAsset(plugin, getCategory(), L"defnrmat");
    w->beginPlugin(getPluginType(), getCategory());
    w->beginParameters();
    w->writeIntParam("double_sided", double_sided);
    w->beginListParam("brdfs", "plugin");
    for (const auto& layer : brdfs) w->writeListEntry(plugin + L"/" + layer->name);
    w->endListParam();
    w->endParameters();
    w->endPlugin();
    w->endAsset();
}

std::vector<std::shared_ptr<Base_BRDF>> MaterialLayeredBRDF::getBRDFsOfType(int brdfTypeId) const {
    std::vector<std::shared_ptr<Base_BRDF>> out;
    for (const auto& layer : brdfs)
        if (layer->getTypeId() == brdfTypeId) out.push_back(layer);
    return out;
}

// MaterialSingleBRDF

// The record has no form without its BRDF: such a material is refused and nothing written.
bool MaterialSingleBRDF::write(QuickArchive& a) {
    if (!brdf) return false;
    a.writeUInt(makeVersionWord(0, layout.version));
    a.writeInt(extra_int_1);
    a.writeInt(extra_int_2);
    a.writeInt(brdf->getTypeId());
    if (!brdf->write(a)) return false;
    return BaseMaterial::write(a);
}

// Version 1 stores the name of an old record without base part before the BRDF. The BRDF is
// replaced only once it has been read.
bool MaterialSingleBRDF::read(QuickArchive& a) {
    const unsigned version = records::acceptedVersion(records::readWord(a), a, 1, layout.version);
    if (!version) return false;
    a.readInt(extra_int_1);
    a.readInt(extra_int_2);
    if (version == 1) readOldName(a, name);
    if (archiveFailed(a)) return false;
    auto layer = readNested<std::shared_ptr<Base_BRDF>>(a, createBrdf);
    if (!layer) return false;
    brdf = layer;
    return version == 1 || BaseMaterial::read(a);
}

bool MaterialSingleBRDF::isEqual(std::shared_ptr<BaseMaterial> other) {
    if (!isSameType(other)) return false;
    auto& o = static_cast<MaterialSingleBRDF&>(*other);
    return records::slotEqual(brdf, o.brdf) && records::equalFields(*this, o);
}

// MaterialMulti

void MaterialMulti::setDefaults() {
    sub_materials.clear();
    records::setDefaults(*this);
}

bool MaterialMulti::write(QuickArchive& a) {
    a.writeUInt(makeVersionWord(0, layout.version));
    return writeNestedList(a, sub_materials) && BaseMaterial::write(a);
}

// Version 1 ends with the name of an old record without base part.
bool MaterialMulti::read(QuickArchive& a) {
    const unsigned version = records::acceptedVersion(records::readWord(a), a, 1, layout.version);
    if (!version || !readNestedList(a, sub_materials, createMaterial)) return false;
    if (version == 2) return BaseMaterial::read(a);
    readOldName(a, name);
    return !archiveFailed(a);
}

bool MaterialMulti::isEqual(std::shared_ptr<BaseMaterial> other) {
    if (!isSameType(other)) return false;
    return sameList(sub_materials, static_cast<MaterialMulti&>(*other).sub_materials);
}

} // namespace KelNyraCore
