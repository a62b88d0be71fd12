#include "scene/materials/materials.h"

#include "scene/materials/material_io.h"
#include "scene/materials/scene_materials.h"
#include "scene/scene_xml_writer.h"
#include "scene/textures/record_io.h"

namespace KelNyraCore {

namespace {

using material_io::readCount;
using material_io::readOldName;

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

} // namespace

// MaterialLayeredBRDF

void MaterialLayeredBRDF::setDefaults() {
    setBaseDefaults();
    brdfs.clear();
    double_sided = 1;
    extra_int_1 = 0;
    extra_int_2 = 1;
    extra_int_3 = 1;
    extra_int_4 = 0;
}

bool MaterialLayeredBRDF::write(QuickArchive& a) {
    a.writeUInt(makeVersionWord(0, 4));
    a.writeUInt(static_cast<unsigned>(brdfs.size()));
    for (const auto& layer : brdfs) {
        a.writeInt(layer->getTypeId());
        if (!layer->write(a)) return false;
    }
    a.writeInt(double_sided);
    a.writeInt(extra_int_1);
    a.writeInt(extra_int_2);
    a.writeInt(extra_int_3);
    if (!BaseMaterial::write(a)) return false;
    a.writeInt(extra_int_4);
    return true;
}

bool MaterialLayeredBRDF::read(QuickArchive& a) {
    const unsigned word = records::readWord(a);
    setDefaults();
    const unsigned version = records::acceptedVersion(word, a, 1, 4);
    if (!version) return false;
    unsigned n = 0;
    if (!readCount(a, n)) return false;
    for (unsigned i = 0; i < n; ++i) {
        auto layer = readNested<std::shared_ptr<Base_BRDF>>(a, createBrdf);
        if (!layer) return false;
        brdfs.push_back(layer);
    }
    a.readInt(double_sided);
    a.readInt(extra_int_1);
    if (version == 1) {
        readOldName(a, name);
        return !archiveFailed(a);
    }
    if (version >= 3) {
        a.readInt(extra_int_2);
        a.readInt(extra_int_3);
    }
    if (archiveFailed(a)) return false;
    const bool base = BaseMaterial::read(a);
    if (version == 4) a.readInt(extra_int_4);
    return base && !archiveFailed(a);
}

std::shared_ptr<MaterialLayeredBRDF> MaterialLayeredBRDF::deepCopy() {
    auto copy = std::make_shared<MaterialLayeredBRDF>(*this);
    for (auto& layer : copy->brdfs) layer = layer->clone();
    return copy;
}

std::shared_ptr<BaseMaterial> MaterialLayeredBRDF::duplicate() {
    auto copy = deepCopy();
    copy->name = getSceneMaterials()->makeUniqueName(name);
    return copy;
}

std::shared_ptr<BaseMaterial> MaterialLayeredBRDF::clone() { return deepCopy(); }

bool MaterialLayeredBRDF::isEqual(std::shared_ptr<BaseMaterial> other) {
    if (!isSameType(other)) return false;
    const auto& o = static_cast<const MaterialLayeredBRDF&>(*other);
    if (brdfs.size() != o.brdfs.size()) return false;
    for (size_t i = 0; i < brdfs.size(); ++i)
        if (!brdfs[i]->isEqual(o.brdfs[i])) return false;
    return double_sided == o.double_sided && extra_int_1 == o.extra_int_1 && extra_int_2 == o.extra_int_2 &&
           extra_int_3 == o.extra_int_3 && extra_int_4 == o.extra_int_4;
}

void MaterialLayeredBRDF::writeXml(SceneXMLWriter* w, std::wstring prefix) {
    const std::wstring plugin = prefix + L"/" + name;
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

void MaterialSingleBRDF::setDefaults() {
    setBaseDefaults();
    extra_int_1 = 0;
    extra_int_2 = 0;
}

// The record has no form without its BRDF: such a material is refused and nothing written.
bool MaterialSingleBRDF::write(QuickArchive& a) {
    if (!brdf) return false;
    a.writeUInt(makeVersionWord(0, 2));
    a.writeInt(extra_int_1);
    a.writeInt(extra_int_2);
    a.writeInt(brdf->getTypeId());
    if (!brdf->write(a)) return false;
    return BaseMaterial::write(a);
}

bool MaterialSingleBRDF::read(QuickArchive& a) {
    const unsigned version = records::acceptedVersion(records::readWord(a), a, 1, 2);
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

std::shared_ptr<BaseMaterial> MaterialSingleBRDF::duplicate() {
    auto copy = std::make_shared<MaterialSingleBRDF>(*this);
    copy->name = getSceneMaterials()->makeUniqueName(name);
    return copy;
}

std::shared_ptr<BaseMaterial> MaterialSingleBRDF::clone() { return std::make_shared<MaterialSingleBRDF>(*this); }

bool MaterialSingleBRDF::isEqual(std::shared_ptr<BaseMaterial> other) {
    if (!isSameType(other)) return false;
    const auto& o = static_cast<const MaterialSingleBRDF&>(*other);
    return records::slotEqual(brdf, o.brdf) && extra_int_1 == o.extra_int_1 && extra_int_2 == o.extra_int_2;
}

// MaterialMulti

void MaterialMulti::setDefaults() {
    setBaseDefaults();
    sub_materials.clear();
}

bool MaterialMulti::write(QuickArchive& a) {
    a.writeUInt(makeVersionWord(0, 2));
    a.writeUInt(static_cast<unsigned>(sub_materials.size()));
    for (const auto& material : sub_materials) {
        a.writeInt(material->getTypeId());
        if (!material->write(a)) return false;
    }
    return BaseMaterial::write(a);
}

bool MaterialMulti::read(QuickArchive& a) {
    const unsigned version = records::acceptedVersion(records::readWord(a), a, 1, 2);
    if (!version) return false;
    unsigned n = 0;
    if (!readCount(a, n)) return false;
    for (unsigned i = 0; i < n; ++i) {
        auto material = readNested<std::shared_ptr<BaseMaterial>>(a, createMaterial);
        if (!material) return false;
        sub_materials.push_back(material);
    }
    if (version == 1) {
        readOldName(a, name);
        return !archiveFailed(a);
    }
    return BaseMaterial::read(a);
}

std::shared_ptr<BaseMaterial> MaterialMulti::duplicate() {
    auto copy = std::make_shared<MaterialMulti>(*this);
    copy->name = getSceneMaterials()->makeUniqueName(name);
    return copy;
}

std::shared_ptr<BaseMaterial> MaterialMulti::clone() { return std::make_shared<MaterialMulti>(*this); }

bool MaterialMulti::isEqual(std::shared_ptr<BaseMaterial> other) {
    if (!isSameType(other)) return false;
    const auto& o = static_cast<const MaterialMulti&>(*other);
    if (sub_materials.size() != o.sub_materials.size()) return false;
    for (size_t i = 0; i < sub_materials.size(); ++i)
        if (!sub_materials[i]->isEqual(o.sub_materials[i])) return false;
    return true;
}

} // namespace KelNyraCore
