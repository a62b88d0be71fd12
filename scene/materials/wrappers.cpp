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
using records::readOptional;
using records::slotEqual;
using records::writeOptional;
using MaterialPtr = std::shared_ptr<BaseMaterial>;

constexpr unsigned word(unsigned version) { return version << 16; }

void duplicateSlot(MaterialPtr& m) {
    if (m) m = m->duplicate();
}
void cloneSlot(MaterialPtr& m) {
    if (m) m = m->clone();
}

template <typename R>
MaterialPtr renamed(std::shared_ptr<R> copy, const std::wstring& name) {
    copy->name = getSceneMaterials()->makeUniqueName(name);
    return copy;
}

bool sameColor(const NUtils::Color& a, const NUtils::Color& b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

std::wstring slotPath(const std::wstring& own, const wchar_t* slot) { return own + L"/" + slot; }

// The records on this thread's stack of one operation; a revisit means the references form a cycle.
class Visit {
public:
    Visit(std::vector<const void*>& active, const void* record) : stack(active) {
        entered = std::find(stack.begin(), stack.end(), record) == stack.end();
        if (entered) stack.push_back(record);
    }
    ~Visit() {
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
    thread_local std::vector<const void*> active;
    return active;
}
std::vector<const void*>& referencesBeingCompared() {
    thread_local std::vector<const void*> active;
    return active;
}

} // namespace

// MaterialBump

void MaterialBump::setDefaults() {
    setBaseDefaults();
    bump_tex_mult = 1.0f;
    bump_tex.reset();
    base_mtl.reset();
}

bool MaterialBump::write(QuickArchive& a) {
    if (!base_mtl) return false;
    a.writeUInt(word(3));
    a.writeFloat(bump_tex_mult);
    if (!writeOptional(a, bump_tex)) return false;
    if (!writeMaterial(a, base_mtl)) return false;
    return BaseMaterial::write(a);
}

bool MaterialBump::read(QuickArchive& a) {
    const unsigned version = records::acceptedVersion(records::readWord(a), a, 1, 3);
    if (!version) return false;
    if (version == 1) {
        readOldName(a, name);
        std::wstring path;
        a.readWString(path);
        a.readFloat(bump_tex_mult);
        if (archiveFailed(a)) return false;
        bump_tex = path.empty() ? nullptr : createBitmapTexture(path);
        MaterialPtr nested;
        if (!readMaterial(a, nested)) return false;
        base_mtl = nested;
        return true;
    }
    if (version == 2) a.readWString(name);
    a.readFloat(bump_tex_mult);
    if (archiveFailed(a) || !readOptional(a, bump_tex) || !readMaterial(a, base_mtl)) return false;
    return version == 2 || BaseMaterial::read(a);
}

MaterialPtr MaterialBump::clone() {
    auto copy = std::make_shared<MaterialBump>(*this);
    cloneSlot(copy->base_mtl);
    records::deepen(copy->bump_tex);
    return copy;
}

MaterialPtr MaterialBump::duplicate() {
    auto copy = std::make_shared<MaterialBump>(*this);
    duplicateSlot(copy->base_mtl);
    records::deepen(copy->bump_tex);
    return renamed(copy, name);
}

bool MaterialBump::isEqual(MaterialPtr other) {
    if (!isSameType(other)) return false;
    const auto& o = static_cast<const MaterialBump&>(*other);
    return slotEqual(bump_tex, o.bump_tex) && slotEqual(base_mtl, o.base_mtl) && bump_tex_mult == o.bump_tex_mult;
}

void MaterialBump::writeXml(SceneXMLWriter* w, std::wstring prefix) {
    const std::wstring own = prefix + L"/" + name, tex = slotPath(own, L"bump_tex");
    records::writeSubXml(w, base_mtl, own);
    records::writeSubXml(w, bump_tex, tex);
    records::writeAsset(w, *this, own, [&] {
        w->writeFloatParam("bump_tex_mult", bump_tex_mult);
        w->writePluginParam(L"base_mtl", base_mtl, own);
        w->writePluginParam(L"bump_tex", bump_tex, tex);
    });
}

// Material2Sided

void Material2Sided::setDefaults() {
    front.reset();
    back.reset();
    translucency_tex.reset();
    transparency_tex.reset();
    translucency = NUtils::Color(0.0f, 0.0f, 0.0f);
    transparency = NUtils::Color(0.0f, 0.0f, 0.0f);
    translucency_tex_mult = 1.0f;
    transparency_tex_mult = 1.0f;
    force_1sided = false;
}

bool Material2Sided::write(QuickArchive& a) {
    a.writeUInt(word(3));
    if (!writeOptionalMaterial(a, front) || !writeOptionalMaterial(a, back)) return false;
    if (!writeOptional(a, translucency_tex)) return false;
    a.writeColor(translucency);
    a.writeFloat(translucency_tex_mult);
    a.writeBool(force_1sided);
    if (!writeOptional(a, transparency_tex)) return false;
    a.writeColor(transparency);
    a.writeFloat(transparency_tex_mult);
    return BaseMaterial::write(a);
}

bool Material2Sided::read(QuickArchive& a) {
    const unsigned version = records::acceptedVersion(records::readWord(a), a, 1, 3);
    if (!version) return false;
    if (!readOptionalMaterial(a, front) || !readOptionalMaterial(a, back) || !readOptional(a, translucency_tex))
        return false;
    a.readColor(translucency);
    a.readFloat(translucency_tex_mult);
    a.readBool(force_1sided);
    if (archiveFailed(a)) return false;
    if (version == 1) return true;
    if (!readOptional(a, transparency_tex)) return false;
    a.readColor(transparency);
    a.readFloat(transparency_tex_mult);
    if (archiveFailed(a)) return false;
    return version == 2 || BaseMaterial::read(a);
}

MaterialPtr Material2Sided::clone() {
    auto copy = std::make_shared<Material2Sided>(*this);
    cloneSlot(copy->front);
    cloneSlot(copy->back);
    return copy;
}

MaterialPtr Material2Sided::duplicate() {
    auto copy = std::make_shared<Material2Sided>(*this);
    duplicateSlot(copy->front);
    duplicateSlot(copy->back);
    return renamed(copy, name);
}

bool Material2Sided::isEqual(MaterialPtr other) {
    if (!isSameType(other)) return false;
    const auto& o = static_cast<const Material2Sided&>(*other);
    return slotEqual(front, o.front) && slotEqual(back, o.back) && slotEqual(translucency_tex, o.translucency_tex) &&
           slotEqual(transparency_tex, o.transparency_tex) && force_1sided == o.force_1sided &&
           sameColor(translucency, o.translucency) && sameColor(transparency, o.transparency) &&
           translucency_tex_mult == o.translucency_tex_mult && transparency_tex_mult == o.transparency_tex_mult;
}

void Material2Sided::writeXml(SceneXMLWriter* w, std::wstring prefix) {
    const std::wstring own = prefix + L"/" + name;
    const std::wstring translucencyPath = slotPath(own, L"translucency_tex");
    const std::wstring transparencyPath = slotPath(own, L"transparency_tex");
    records::writeSubXml(w, front, own);
    records::writeSubXml(w, back, own);
    records::writeSubXml(w, translucency_tex, translucencyPath);
    records::writeSubXml(w, transparency_tex, transparencyPath);
    records::writeAsset(w, *this, own, [&] {
        w->writePluginParam(L"front", front, own);
        w->writePluginParam(L"back", back, own);
        w->writePluginParam(L"translucency_tex", translucency_tex, translucencyPath);
        w->writePluginParam(L"transparency_tex", transparency_tex, transparencyPath);
        w->writeColorParam("translucency", translucency);
        w->writeColorParam("transparency", transparency);
        w->writeFloatParam("translucency_tex_mult", translucency_tex_mult);
        w->writeFloatParam("transparency_tex_mult", transparency_tex_mult);
        w->writeBoolParam("force_1sided", force_1sided);
    });
}

// MaterialSkp2Sided

void MaterialSkp2Sided::setDefaults() {
    front.reset();
    back.reset();
    force_1sided = false;
}

bool MaterialSkp2Sided::write(QuickArchive& a) {
    a.writeUInt(word(1));
    if (!BaseMaterial::write(a)) return false;
    if (!writeOptionalMaterial(a, front) || !writeOptionalMaterial(a, back)) return false;
    a.writeBool(force_1sided);
    return true;
}

bool MaterialSkp2Sided::read(QuickArchive& a) {
    if (!records::acceptedVersion(records::readWord(a), a, 1, 1)) return false;
    if (!BaseMaterial::read(a) || !readOptionalMaterial(a, front) || !readOptionalMaterial(a, back)) return false;
    a.readBool(force_1sided);
    return !archiveFailed(a);
}

MaterialPtr MaterialSkp2Sided::clone() {
    auto copy = std::make_shared<MaterialSkp2Sided>(*this);
    cloneSlot(copy->front);
    cloneSlot(copy->back);
    return copy;
}

MaterialPtr MaterialSkp2Sided::duplicate() {
    auto copy = std::make_shared<MaterialSkp2Sided>(*this);
    duplicateSlot(copy->front);
    duplicateSlot(copy->back);
    return renamed(copy, name);
}

bool MaterialSkp2Sided::isEqual(MaterialPtr other) {
    if (!isSameType(other)) return false;
    const auto& o = static_cast<const MaterialSkp2Sided&>(*other);
    return slotEqual(front, o.front) && slotEqual(back, o.back) && force_1sided == o.force_1sided;
}

void MaterialSkp2Sided::writeXml(SceneXMLWriter* w, std::wstring prefix) {
    const std::wstring own = prefix + L"/" + name;
    records::writeSubXml(w, front, own);
    records::writeSubXml(w, back, own);
    records::writeAsset(w, *this, own, [&] {
        w->writePluginParam(L"front", front, own);
        w->writePluginParam(L"back", back, own);
        w->writeBoolParam("force_1sided", force_1sided);
    });
}

// MaterialInstance

MaterialInstance::MaterialInstance(const MaterialPtr& from) : source(from) {
    if (from) name = from->name;
}

MaterialInstance& MaterialInstance::operator=(const MaterialPtr& from) {
    if (from.get() != this) {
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
    a.writeUInt(word(1));
    return BaseMaterial::write(a);
}

bool MaterialInstance::read(QuickArchive& a) {
    return records::acceptedVersion(records::readWord(a), a, 1, 1) && BaseMaterial::read(a);
}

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
    if (archiveFailed(a) || stored > static_cast<unsigned>(NumberKind)) return false;
    kind = static_cast<int>(stored);
    text.clear();
    number = 0;
    if (isText())
        a.readWString(text);
    else
        a.readInt(number);
    return !archiveFailed(a);
}

// MaterialLinked

void MaterialLinked::setDefaults() {
    id.reset();
    linkedMaterial.reset();
}

bool MaterialLinked::write(QuickArchive& a) {
    if (!linkedMaterial) return false;
    a.writeUInt(word(1));
    if (!id.write(a) || !writeMaterial(a, linkedMaterial)) return false;
    return BaseMaterial::write(a);
}

bool MaterialLinked::read(QuickArchive& a) {
    const unsigned stored = records::readWord(a);
    setDefaults();
    if (stored != word(1) || archiveFailed(a)) return false;
    return id.read(a) && readMaterial(a, linkedMaterial) && BaseMaterial::read(a);
}

MaterialPtr MaterialLinked::clone() {
    auto copy = std::make_shared<MaterialLinked>(*this);
    cloneSlot(copy->linkedMaterial);
    return copy;
}

MaterialPtr MaterialLinked::duplicate() {
    auto copy = std::make_shared<MaterialLinked>(*this);
    duplicateSlot(copy->linkedMaterial);
    return renamed(copy, name);
}

bool MaterialLinked::isEqual(MaterialPtr other) {
    if (!isSameType(other)) return false;
    const auto& o = static_cast<const MaterialLinked&>(*other);
    return slotEqual(linkedMaterial, o.linkedMaterial) && id.equals(o.id);
}

// MaterialOverrideEnvironment

void MaterialOverrideEnvironment::setDefaults() {
    base_mtl.reset();
    gi_tex.reset();
    bg_tex.reset();
    reflect_tex.reset();
    refract_tex.reset();
    gi_color = bg_color = reflect_color = refract_color = NUtils::Color(0.0f, 0.0f, 0.0f);
    bg_tex_mult = gi_tex_mult = reflect_tex_mult = refract_tex_mult = 1.0f;
    override_bg = override_gi = override_reflect = override_refract = false;
}

bool MaterialOverrideEnvironment::write(QuickArchive& a) {
    a.writeUInt(word(1));
    if (!BaseMaterial::write(a) || !writeOptionalMaterial(a, base_mtl)) return false;
    for (const auto* tex : {&bg_tex, &gi_tex, &reflect_tex, &refract_tex})
        if (!writeOptional(a, *tex)) return false;
    for (const auto* c : {&bg_color, &gi_color, &reflect_color, &refract_color}) a.writeColor(*c);
    for (float m : {bg_tex_mult, gi_tex_mult, reflect_tex_mult, refract_tex_mult}) a.writeFloat(m);
    for (bool b : {override_bg, override_gi, override_reflect, override_refract}) a.writeBool(b);
    return true;
}

bool MaterialOverrideEnvironment::read(QuickArchive& a) {
    const unsigned stored = records::readWord(a);
    setDefaults();
    if (stored != word(1) || archiveFailed(a)) return false;
    if (!BaseMaterial::read(a) || !readOptionalMaterial(a, base_mtl)) return false;
    for (auto* tex : {&bg_tex, &gi_tex, &reflect_tex, &refract_tex})
        if (!readOptional(a, *tex)) return false;
    for (auto* c : {&bg_color, &gi_color, &reflect_color, &refract_color}) a.readColor(*c);
    for (auto* m : {&bg_tex_mult, &gi_tex_mult, &reflect_tex_mult, &refract_tex_mult}) a.readFloat(*m);
    for (auto* b : {&override_bg, &override_gi, &override_reflect, &override_refract}) a.readBool(*b);
    return !archiveFailed(a);
}

MaterialPtr MaterialOverrideEnvironment::clone() {
    auto copy = std::make_shared<MaterialOverrideEnvironment>(*this);
    cloneSlot(copy->base_mtl);
    for (auto* tex : {&copy->gi_tex, &copy->bg_tex, &copy->reflect_tex, &copy->refract_tex}) records::deepen(*tex);
    return copy;
}

MaterialPtr MaterialOverrideEnvironment::duplicate() {
    auto copy = std::make_shared<MaterialOverrideEnvironment>(*this);
    duplicateSlot(copy->base_mtl);
    for (auto* tex : {&copy->gi_tex, &copy->bg_tex, &copy->reflect_tex, &copy->refract_tex}) records::deepen(*tex);
    return renamed(copy, name);
}

bool MaterialOverrideEnvironment::isEqual(MaterialPtr other) {
    if (!isSameType(other)) return false;
    const auto& o = static_cast<const MaterialOverrideEnvironment&>(*other);
    return slotEqual(base_mtl, o.base_mtl) && slotEqual(bg_tex, o.bg_tex) && slotEqual(gi_tex, o.gi_tex) &&
           slotEqual(reflect_tex, o.reflect_tex) && slotEqual(refract_tex, o.refract_tex) &&
           bg_tex_mult == o.bg_tex_mult && gi_tex_mult == o.gi_tex_mult && reflect_tex_mult == o.reflect_tex_mult &&
           refract_tex_mult == o.refract_tex_mult && sameColor(bg_color, o.bg_color) &&
           sameColor(gi_color, o.gi_color) && sameColor(reflect_color, o.reflect_color) &&
           sameColor(refract_color, o.refract_color) && override_bg == o.override_bg &&
           override_gi == o.override_gi && override_reflect == o.override_reflect &&
           override_refract == o.override_refract;
}

void MaterialOverrideEnvironment::writeXml(SceneXMLWriter* w, std::wstring prefix) {
    records::writeSubXml(w, base_mtl, prefix);
}

// MaterialDisplaced

void MaterialDisplaced::setDefaults() {
    base_mtl.reset();
    displace_tex.reset();
    displace_tex_mult = 1.0f;
    displace_shift = 0.0f;
    displace_edge_length = 4.0f;
    displace_max_subdivs = 256;
    displace_continuity = 1;
    displace_view_dependent = 1;
    displace_use_globals = 1;
}

bool MaterialDisplaced::write(QuickArchive& a) {
    a.writeUInt(word(2));
    if (!BaseMaterial::write(a) || !writeOptionalMaterial(a, base_mtl) || !writeOptional(a, displace_tex))
        return false;
    a.writeFloat(displace_tex_mult);
    a.writeFloat(displace_shift);
    a.writeFloat(displace_edge_length);
    a.writeInt(displace_max_subdivs);
    a.writeInt(displace_continuity);
    a.writeInt(displace_view_dependent);
    a.writeInt(displace_use_globals);
    return true;
}

bool MaterialDisplaced::read(QuickArchive& a) {
    const unsigned stored = records::readWord(a);
    setDefaults();
    const unsigned version = records::acceptedVersion(stored, a, 1, 2);
    if (!version) return false;
    if (!BaseMaterial::read(a) || !readOptionalMaterial(a, base_mtl) || !readOptional(a, displace_tex)) return false;
    a.readFloat(displace_tex_mult);
    if (version == 2) {
        a.readFloat(displace_shift);
        a.readFloat(displace_edge_length);
        a.readInt(displace_max_subdivs);
        a.readInt(displace_continuity);
        a.readInt(displace_view_dependent);
        a.readInt(displace_use_globals);
    }
    return !archiveFailed(a);
}

MaterialPtr MaterialDisplaced::clone() {
    auto copy = std::make_shared<MaterialDisplaced>(*this);
    cloneSlot(copy->base_mtl);
    records::deepen(copy->displace_tex);
    return copy;
}

MaterialPtr MaterialDisplaced::duplicate() {
    auto copy = std::make_shared<MaterialDisplaced>(*this);
    duplicateSlot(copy->base_mtl);
    records::deepen(copy->displace_tex);
    return renamed(copy, name);
}

bool MaterialDisplaced::isEqual(MaterialPtr other) {
    if (!isSameType(other)) return false;
    const auto& o = static_cast<const MaterialDisplaced&>(*other);
    return slotEqual(base_mtl, o.base_mtl) && slotEqual(displace_tex, o.displace_tex) &&
           displace_tex_mult == o.displace_tex_mult && displace_shift == o.displace_shift &&
           displace_edge_length == o.displace_edge_length && displace_max_subdivs == o.displace_max_subdivs &&
           displace_continuity == o.displace_continuity && displace_view_dependent == o.displace_view_dependent &&
           displace_use_globals == o.displace_use_globals;
}

void MaterialDisplaced::writeXml(SceneXMLWriter* w, std::wstring prefix) {
    records::writeSubXml(w, base_mtl, prefix + L"/" + name);
}

// MaterialObjectExclusion

void MaterialObjectExclusion::setDefaults() {
    base_mtl.reset();
    mode = 0;
    objects.clear();
    short_circuit = true;
}

bool MaterialObjectExclusion::write(QuickArchive& a) {
    a.writeUInt(word(3));
    a.writeInt(mode);
    if (!writeOptionalMaterial(a, base_mtl)) return false;
    a.writeUInt(static_cast<unsigned>(objects.size()));
    for (const auto& object : objects) a.writeWString(object);
    if (!BaseMaterial::write(a)) return false;
    a.writeBool(short_circuit);
    return true;
}

bool MaterialObjectExclusion::read(QuickArchive& a) {
    const unsigned stored = records::readWord(a);
    setDefaults();
    const unsigned version = records::acceptedVersion(stored, a, 1, 3);
    if (!version) return false;
    a.readInt(mode);
    if (archiveFailed(a) || !readOptionalMaterial(a, base_mtl)) return false;
    unsigned n = 0;
    if (!readCount(a, n, 4)) return false;  // a name is at least its byte count
    objects.reserve(n);
    for (unsigned i = 0; i < n; ++i) {
        std::wstring object;
        a.readWString(object);
        if (archiveFailed(a)) return false;
        objects.push_back(std::move(object));
    }
    if (version == 1) return true;
    if (!BaseMaterial::read(a)) return false;
    if (version == 3) a.readBool(short_circuit);
    return !archiveFailed(a);
}

MaterialPtr MaterialObjectExclusion::clone() {
    auto copy = std::make_shared<MaterialObjectExclusion>(*this);
    cloneSlot(copy->base_mtl);
    return copy;
}

MaterialPtr MaterialObjectExclusion::duplicate() {
    auto copy = std::make_shared<MaterialObjectExclusion>(*this);
    duplicateSlot(copy->base_mtl);
    return renamed(copy, name);
}

bool MaterialObjectExclusion::isEqual(MaterialPtr other) {
    if (!isSameType(other)) return false;
    const auto& o = static_cast<const MaterialObjectExclusion&>(*other);
    if (!slotEqual(base_mtl, o.base_mtl) || objects.size() != o.objects.size()) return false;
    for (size_t i = 0; i < objects.size(); ++i)
        if (!records::equalNoCase(objects[i], o.objects[i])) return false;
    return mode == o.mode && short_circuit == o.short_circuit;
}

void MaterialObjectExclusion::writeXml(SceneXMLWriter* w, std::wstring prefix) {
    const std::wstring own = prefix + L"/" + name;
    records::writeSubXml(w, base_mtl, own);
    records::writeAsset(w, *this, own, [&] {
        w->writePluginParam(L"base_mtl", base_mtl, own);
        w->writeIntParam("mode", mode);
        w->writeBoolParam("short_circuit", short_circuit);
        w->beginListParam("objects", "");
        for (const auto& object : objects) w->writeStringListEntry(wstringToUtf8(object));
        w->endListParam();
    });
}

// MaterialAlphaContribution

void MaterialAlphaContribution::setDefaults() {
    base_mtl.reset();
    alpha_tex.reset();
    alpha_tex_mult = 1.0f;
    alpha = 1.0f;
}

bool MaterialAlphaContribution::write(QuickArchive& a) {
    a.writeUInt(word(1));
    if (!BaseMaterial::write(a) || !writeOptionalMaterial(a, base_mtl) || !writeOptional(a, alpha_tex)) return false;
    a.writeFloat(alpha_tex_mult);
    a.writeFloat(alpha);
    return true;
}

bool MaterialAlphaContribution::read(QuickArchive& a) {
    const unsigned stored = records::readWord(a);
    setDefaults();
    if (!records::acceptedVersion(stored, a, 1, 1)) return false;
    if (!BaseMaterial::read(a) || !readOptionalMaterial(a, base_mtl) || !readOptional(a, alpha_tex)) return false;
    a.readFloat(alpha_tex_mult);
    a.readFloat(alpha);
    return !archiveFailed(a);
}

MaterialPtr MaterialAlphaContribution::clone() {
    auto copy = std::make_shared<MaterialAlphaContribution>(*this);
    cloneSlot(copy->base_mtl);
    records::deepen(copy->alpha_tex);
    return copy;
}

MaterialPtr MaterialAlphaContribution::duplicate() {
    auto copy = std::make_shared<MaterialAlphaContribution>(*this);
    duplicateSlot(copy->base_mtl);
    records::deepen(copy->alpha_tex);
    return renamed(copy, name);
}

bool MaterialAlphaContribution::isEqual(MaterialPtr other) {
    if (!isSameType(other)) return false;
    const auto& o = static_cast<const MaterialAlphaContribution&>(*other);
    return slotEqual(base_mtl, o.base_mtl) && slotEqual(alpha_tex, o.alpha_tex) &&
           alpha_tex_mult == o.alpha_tex_mult && alpha == o.alpha;
}

void MaterialAlphaContribution::writeXml(SceneXMLWriter* w, std::wstring prefix) {
    const std::wstring own = prefix + L"/" + name, tex = slotPath(own, L"alpha_tex");
    records::writeSubXml(w, base_mtl, own);
    records::writeSubXml(w, alpha_tex, tex);
    records::writeAsset(w, *this, own, [&] {
        w->writeFloatParam("alpha", alpha);
        w->writeFloatParam("alpha_tex_mult", alpha_tex_mult);
        w->writePluginParam(L"base_mtl", base_mtl, own);
        w->writePluginParam(L"alpha_tex", alpha_tex, tex);
    });
}

// MaterialAngleBlend

void MaterialAngleBlend::setDefaults() {
    mtl_one.reset();
    mtl_two.reset();
    start_angle = 75.0f;
    stop_angle = 150.0f;
}

bool MaterialAngleBlend::write(QuickArchive& a) {
    a.writeUInt(word(1));
    if (!BaseMaterial::write(a) || !writeOptionalMaterial(a, mtl_one) || !writeOptionalMaterial(a, mtl_two))
        return false;
    a.writeFloat(start_angle);
    a.writeFloat(stop_angle);
    return true;
}

bool MaterialAngleBlend::read(QuickArchive& a) {
    const unsigned stored = records::readWord(a);
    setDefaults();
    if (!records::acceptedVersion(stored, a, 1, 1)) return false;
    if (!BaseMaterial::read(a) || !readOptionalMaterial(a, mtl_one) || !readOptionalMaterial(a, mtl_two))
        return false;
    a.readFloat(start_angle);
    a.readFloat(stop_angle);
    return !archiveFailed(a);
}

MaterialPtr MaterialAngleBlend::clone() {
    auto copy = std::make_shared<MaterialAngleBlend>(*this);
    cloneSlot(copy->mtl_one);
    cloneSlot(copy->mtl_two);
    return copy;
}

MaterialPtr MaterialAngleBlend::duplicate() {
    auto copy = std::make_shared<MaterialAngleBlend>(*this);
    duplicateSlot(copy->mtl_one);
    duplicateSlot(copy->mtl_two);
    return renamed(copy, name);
}

bool MaterialAngleBlend::isEqual(MaterialPtr other) {
    if (!isSameType(other)) return false;
    const auto& o = static_cast<const MaterialAngleBlend&>(*other);
    return slotEqual(mtl_one, o.mtl_one) && slotEqual(mtl_two, o.mtl_two) && start_angle == o.start_angle &&
           stop_angle == o.stop_angle;
}

void MaterialAngleBlend::writeXml(SceneXMLWriter* w, std::wstring prefix) {
    const std::wstring own = prefix + L"/" + name;
    records::writeSubXml(w, mtl_one, own);
    records::writeSubXml(w, mtl_two, own);
    records::writeAsset(w, *this, own, [&] {
        w->writePluginParam(L"mtl_one", mtl_one, own);
        w->writePluginParam(L"mtl_two", mtl_two, own);
        w->writeFloatParam("start_angle", start_angle);
        w->writeFloatParam("stop_angle", stop_angle);
    });
}

// MaterialReference

void MaterialReference::setDefaults() {
    setBaseDefaults();
    referenced_uuid.clear();
    referenced_mtl.reset();
}

bool MaterialReference::write(QuickArchive& a) {
    Visit visit(referencesBeingWritten(), this);
    if (visit.cycle()) return false;
    a.writeUInt(word(2));
    if (!BaseMaterial::write(a)) return false;
    a.writeWString(referenced_uuid);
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
    return version == 1 || readOptionalMaterial(a, referenced_mtl);
}

MaterialPtr MaterialReference::duplicate() { return std::make_shared<MaterialReference>(*this); }
MaterialPtr MaterialReference::clone() { return std::make_shared<MaterialReference>(*this); }

bool MaterialReference::isEqual(MaterialPtr other) {
    if (!isSameType(other)) return false;
    const auto& o = static_cast<const MaterialReference&>(*other);
    if (!records::equalNoCase(referenced_uuid, o.referenced_uuid)) return false;
    Visit visit(referencesBeingCompared(), this);
    if (visit.cycle()) return false;
    const auto table = getSceneMaterials();
    const auto mine = table->findMaterialByUuid(referenced_uuid);
    const auto theirs = table->findMaterialByUuid(o.referenced_uuid);
    if (!mine || !theirs) return !mine && !theirs;
    return mine->isEqual(theirs) && theirs->isEqual(mine);
}

// MaterialToon

void MaterialToon::setDefaults() {
    base_mtl.reset();
    color = NUtils::Color(0.0f, 0.0f, 0.0f);
    color_tex.reset();
    color_tex_mult = 1.0f;
    distort = 0.0f;
    distort_tex.reset();
    distort_tex_mult = 1.0f;
    opacity = 1.0f;
    opacity_tex.reset();
    opacity_tex_mult = 1.0f;
    width = 1.5f;
    width_tex.reset();
    width_tex_mult = 1.0f;
    z_threshold = 0.95f;
    trace_bias = 0.02f;
    normal_threshold = 0.7f;
    line_units = 1.0f;
    do_secondary = true;
    divide_by_distance = false;
    do_silhouette_mult = false;
    silhouette_mult = 1.5f;
}

bool MaterialToon::write(QuickArchive& a) {
    a.writeUInt(word(2));
    if (!writeOptionalMaterial(a, base_mtl)) return false;
    const struct {
        float value, mult;
        const std::shared_ptr<BaseTexture>& tex;
    } groups[] = {{width, width_tex_mult, width_tex},
                  {opacity, opacity_tex_mult, opacity_tex},
                  {distort, distort_tex_mult, distort_tex}};
    for (const auto& g : groups) {
        a.writeFloat(g.value);
        a.writeFloat(g.mult);
        if (!writeOptional(a, g.tex)) return false;
    }
    a.writeColor(color);
    a.writeFloat(color_tex_mult);
    if (!writeOptional(a, color_tex)) return false;
    for (float f : {z_threshold, trace_bias, normal_threshold, line_units}) a.writeFloat(f);
    a.writeBool(do_secondary);
    a.writeBool(divide_by_distance);
    if (!BaseMaterial::write(a)) return false;
    a.writeBool(do_silhouette_mult);
    a.writeFloat(silhouette_mult);
    return true;
}

bool MaterialToon::read(QuickArchive& a) {
    const unsigned stored = records::readWord(a);
    setDefaults();
    const unsigned version = records::acceptedVersion(stored, a, 1, 2);
    if (!version || !readOptionalMaterial(a, base_mtl)) return false;
    const struct {
        float& value;
        float& mult;
        std::shared_ptr<BaseTexture>& tex;
    } groups[] = {{width, width_tex_mult, width_tex},
                  {opacity, opacity_tex_mult, opacity_tex},
                  {distort, distort_tex_mult, distort_tex}};
    for (const auto& g : groups) {
        a.readFloat(g.value);
        a.readFloat(g.mult);
        if (archiveFailed(a) || !readOptional(a, g.tex)) return false;
    }
    a.readColor(color);
    a.readFloat(color_tex_mult);
    if (archiveFailed(a) || !readOptional(a, color_tex)) return false;
    for (float* f : {&z_threshold, &trace_bias, &normal_threshold, &line_units}) a.readFloat(*f);
    a.readBool(do_secondary);
    a.readBool(divide_by_distance);
    if (archiveFailed(a) || !BaseMaterial::read(a)) return false;
    if (version == 2) {
        a.readBool(do_silhouette_mult);
        a.readFloat(silhouette_mult);
    }
    return !archiveFailed(a);
}

MaterialPtr MaterialToon::clone() {
    auto copy = std::make_shared<MaterialToon>(*this);
    duplicateSlot(copy->base_mtl);
    for (auto* tex : {&copy->color_tex, &copy->distort_tex, &copy->opacity_tex, &copy->width_tex})
        records::deepen(*tex);
    return copy;
}

MaterialPtr MaterialToon::duplicate() {
    const std::wstring own = name;
    auto copy = std::static_pointer_cast<MaterialToon>(clone());
    return renamed(copy, own);
}

bool MaterialToon::isEqual(MaterialPtr other) {
    if (!isSameType(other)) return false;
    const auto& o = static_cast<const MaterialToon&>(*other);
    return slotEqual(base_mtl, o.base_mtl) && slotEqual(color_tex, o.color_tex) && slotEqual(width_tex, o.width_tex) &&
           slotEqual(opacity_tex, o.opacity_tex) && slotEqual(distort_tex, o.distort_tex) && width == o.width &&
           width_tex_mult == o.width_tex_mult && opacity == o.opacity && opacity_tex_mult == o.opacity_tex_mult &&
           distort == o.distort && distort_tex_mult == o.distort_tex_mult && sameColor(color, o.color) &&
           color_tex_mult == o.color_tex_mult && z_threshold == o.z_threshold && trace_bias == o.trace_bias &&
           normal_threshold == o.normal_threshold && line_units == o.line_units && do_secondary == o.do_secondary &&
           divide_by_distance == o.divide_by_distance && do_silhouette_mult == o.do_silhouette_mult &&
           silhouette_mult == o.silhouette_mult;
}

void MaterialToon::writeXml(SceneXMLWriter* w, std::wstring prefix) {
    const std::wstring own = prefix + L"/" + name;
    const std::wstring colorPath = slotPath(own, L"color_tex"), distortPath = slotPath(own, L"distort_tex");
    const std::wstring opacityPath = slotPath(own, L"opacity_tex"), widthPath = slotPath(own, L"width_tex");
    records::writeSubXml(w, base_mtl, own);
    records::writeSubXml(w, color_tex, colorPath);
    records::writeSubXml(w, distort_tex, distortPath);
    records::writeSubXml(w, opacity_tex, opacityPath);
    records::writeSubXml(w, width_tex, widthPath);
    records::writeAsset(w, *this, own, [&] {
        w->writePluginParam(L"base_mtl", base_mtl, own);
        w->writePluginParam(L"color_tex", color_tex, colorPath);
        w->writePluginParam(L"distort_tex", distort_tex, distortPath);
        w->writePluginParam(L"opacity_tex", opacity_tex, opacityPath);
        w->writePluginParam(L"width_tex", width_tex, widthPath);
        w->writeColorParam("color", color);
        const struct {
            const char* param;
            float value;
        } floats[] = {{"color_tex_mult", color_tex_mult},   {"distort", distort},
                      {"distort_tex_mult", distort_tex_mult}, {"opacity", opacity},
                      {"opacity_tex_mult", opacity_tex_mult}, {"width", width},
                      {"width_tex_mult", width_tex_mult},   {"z_threshold", z_threshold},
                      {"trace_bias", trace_bias},           {"normal_threshold", normal_threshold},
                      {"line_units", line_units},           {"silhouette_mult", silhouette_mult}};
        for (const auto& f : floats) w->writeFloatParam(f.param, f.value);
        w->writeBoolParam("do_secondary", do_secondary);
        w->writeBoolParam("divide_by_distance", divide_by_distance);
        w->writeBoolParam("do_silhouette_mult", do_silhouette_mult);
    });
}

} // namespace KelNyraCore
