/*
 * Custom reads for the two lights with a keyed transform, plus the sun's construction, cloning and
 * XML. Old records hold a plain transform, which both reads turn into one key at time 0.
 */
#include "scene/lights.h"

#include "scene/scene_xml_writer.h"

namespace KelNyraCore {

// MayaDirectLight

bool MayaDirectLight::read(QuickArchive& a) {
    const unsigned version = records::readFromDefaults(*this, a, layout.version);
    if (!version) return false;
    // Version 1 stores no transform, so the identity default stays.
    if (version == 2) {
        NUtils::Transform plain = records::identity;
        a.readTransform(plain);
        if (archiveFailed(a)) return false;
        transform.setValue(plain, 0.0);
    }
    return true;
}

// SunLight

SunLight::SunLight(const std::wstring& n, const std::wstring& i) {
    setDefaults();
    name = n;
    id = i;
}

std::shared_ptr<BaseLight> SunLight::clone() {
    auto copy = std::make_shared<SunLight>(*this);
    copy->id = NUtils::createUuidString();
    return copy;
}

bool SunLight::read(QuickArchive& a) {
    setDefaults();
    const unsigned version = records::acceptedVersion(records::readWord(a), a, 1, layout.version);
    if (!version) return false;
    NUtils::Transform plain = records::identity;
    // Versions 1 to 3 start with the plain transform, so it must be consumed before readFields.
    if (version < 4) a.readTransform(plain);
    if (!records::readFields(*this, a, version)) return false;
    if (version < 4) transform.setValue(plain, 0.0);
    return true;
}

void SunLight::writeXml(SceneXMLWriter* w, std::wstring /*baseUrl*/) {
    if (w->lightUrls.count(id)) return;
    std::wstring url = L"/" + getPluginType();
    // The first sun gets /SunLight; the second, with one entry recorded, gets /SunLight1.
    if (!w->lightUrls.empty()) url += formatXmlNumber(static_cast<int>(w->lightUrls.size()));
    w->lightUrls[id] = url;
    records::writeXml(w, *this, url);
}

} // namespace KelNyraCore
