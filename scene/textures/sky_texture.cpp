#include "scene/factories.h"
#include "scene/lights.h"
#include "scene/textures/record_io.h"
#include "scene/textures/textures.h"

namespace KelNyraCore {

using namespace records;

namespace {

// The sun light a sky holds, or null when it holds none or another kind of light.
std::shared_ptr<SunLight> sunOf(const std::shared_ptr<BaseLight>& light) {
    if (!light || light->getTypeId() != SunLight::TypeId) return nullptr;
    return std::dynamic_pointer_cast<SunLight>(light);
}

} // namespace

void SkyTexture::setDefaults() {
    transform.setValue(records::identity, 0.0);
    sun = defaultSunLight();
    records::setDefaults(*this);
}

// The record carries the sky's sun (when it is a sun light), its own parameter block, the
// transform, the process-wide default sun and whether the sky's sun is that default sun. A failed
// sun record does not stop the writing; it only makes the result false.
bool SkyTexture::write(QuickArchive& a) {
    const std::shared_ptr<SunLight>& fallback = defaultSunLight();
    if (!fallback) return false;
    const auto light = sunOf(sun);
    a.writeUInt(makeVersionWord(0, 3));
    a.writeBool(light != nullptr);
    const bool sunWritten = !light || light->write(a);
    records::writeFields(*this, a);
    if (!transform.write(a)) return false;
    if (!fallback->write(a)) return false;
    a.writeBool(light && equalNoCase(light->id, fallback->id));
    return sunWritten;
}

// Reading a current record gives the process-wide default sun the stored values, and points the
// sky at that shared sun when the record says its sun was the default one. The default sun is
// changed only once the whole record has been read.
bool SkyTexture::read(QuickArchive& a) {
    const unsigned word = readWord(a);
    setDefaults();
    // The stored keys replace the whole transform, not only the key at time 0.
    transform.setDefaults();
    const unsigned version = acceptedVersion(word, a, 1, 3);
    if (!version) return false;

    bool present = false;
    a.readBool(present);
    if (archiveFailed(a)) return false;
    if (present) {
        sun = createLight(SunLight::TypeId);
        if (!sun->read(a) || archiveFailed(a)) return false;
    }
    if (version == 1) return true;

    NUtils::Transform plain(1);
    if (version == 2) a.readTransform(plain);
    if (!records::readFields(*this, a, version)) return false;
    if (version == 2) {
        transform.setValue(plain, 0.0);
        return true;
    }

    if (!transform.read(a)) return false;
    SunLight stored;
    if (!stored.read(a) || archiveFailed(a)) return false;
    bool sunIsDefault = false;
    a.readBool(sunIsDefault);
    if (archiveFailed(a)) return false;

    std::shared_ptr<SunLight>& fallback = defaultSunLight();
    if (fallback)
        *fallback = stored;
    else
        fallback = std::make_shared<SunLight>(stored);
    if (sunIsDefault) sun = fallback;
    return true;
}

std::shared_ptr<BaseTexture> SkyTexture::clone() {
    auto copy = std::make_shared<SkyTexture>(*this);
    deepen(copy->sun);
    copy->id = NUtils::createUuidString();
    return copy;
}

bool SkyTexture::isEqual(std::shared_ptr<BaseTexture> other) {
    if (!isSameType(other)) return false;
    auto& o = static_cast<SkyTexture&>(*other);
    return slotEqual(sun, o.sun) && transform == o.transform && records::equalFields(*this, o);
}

// The sun writes its asset once per document (with an empty base url); the sky's reference is the
// url the writer's light table holds for the sun's identifier.
void SkyTexture::writeXml(SceneXMLWriter* w, std::wstring baseUrl) {
    const std::wstring url = assetUrl(baseUrl);
    if (sun) sun->writeXml(w, std::wstring());
    std::wstring sunUrl;
    if (const auto light = sunOf(sun)) {
        const auto found = w->lightUrls.find(light->id);
        if (found != w->lightUrls.end()) sunUrl = found->second;
    }
    writeAsset(w, *this, url, [&] { w->writePluginParam(L"sun", sun, sunUrl); });
}

} // namespace KelNyraCore
