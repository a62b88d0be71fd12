#include "scene/lights.h"

#include "scene/scene_xml_writer.h"

namespace KelNyraCore {

namespace {

const NUtils::Color kWhite(1.0f, 1.0f, 1.0f);
const NUtils::Color kBlack(0.0f, 0.0f, 0.0f);
constexpr float kCutoff = 0.005f;

NUtils::Transform identity() { return NUtils::Transform(1); }

// Typed reads in expression form, so a record's field list reads as one sequence.
struct Reader {
    QuickArchive& a;
    void operator()(NUtils::Color& v) { a.readColor(v); }
    void operator()(NUtils::Vector& v) { a.readVector(v); }
    void operator()(NUtils::Transform& v) { a.readTransform(v); }
    void operator()(float& v) { a.readFloat(v); }
    void operator()(unsigned& v) { a.readUInt(v); }
    void operator()(bool& v) { a.readBool(v); }
    void operator()(std::wstring& v) { a.readWString(v); }
    // Signed fields: read through readInt; the stored four bytes are the same either way.
    void operator()(int& v) { a.readInt(v); }
    template <typename... T>
    void all(T&... v) {
        ((*this)(v), ...);
    }
};

struct Writer {
    QuickArchive& a;
    void operator()(const NUtils::Color& v) { a.writeColor(v); }
    void operator()(const NUtils::Vector& v) { a.writeVector(v); }
    void operator()(const NUtils::Transform& v) { a.writeTransform(v); }
    void operator()(float v) { a.writeFloat(v); }
    void operator()(unsigned v) { a.writeUInt(v); }
    void operator()(int v) { a.writeInt(v); }
    void operator()(bool v) { a.writeBool(v); }
    void operator()(const std::wstring& v) { a.writeWString(v); }
    template <typename... T>
    void all(const T&... v) {
        ((*this)(v), ...);
    }
};

// Reads the version word after the reset; the accepted version, or 0 when the record is refused.
unsigned readVersion(QuickArchive& a, unsigned highest) {
    unsigned word = 0;
    a.readUInt(word);
    if (archiveFailed(a) || !versionAccepted(word, 1, highest)) return 0;
    return versionHighWord(word);
}

// The record frame every light with an XML form writes around its parameters.
template <typename F>
void writeLightAsset(SceneXMLWriter* w, BaseLight& light, const std::wstring& url, F&& parameters) {
    w->beginAsset(url, light.getCategory(), std::wstring());
    w->beginPlugin(light.getPluginType(), light.getCategory());
    w->beginParameters();
    parameters();
    w->endParameters();
    w->endPlugin();
    w->endAsset();
}

int asInt(unsigned v) { return static_cast<int>(v); }

} // namespace

// OmniLight

void OmniLight::setDefaults() {
    transform = identity();
    color = kWhite;
    shadowColor = kBlack;
    cutoffThreshold = kCutoff;
    shadowBias = 0.0f;
    shadowRadius = 0.0f;
    decay = 0.0f;
    intensity = 30.0f;
    extraFloat = 1.0f;
    units = 0;
    photonSubdivs = 500;
    causticSubdivs = 1000;
    shadowSubdivs = 8;
    extraInt = 3;
    enabled = true;
    shadows = true;
    affectDiffuse = true;
    affectSpecular = true;
}

bool OmniLight::write(QuickArchive& a) {
    a.writeUInt(makeVersionWord(0, 4));
    Writer{a}.all(color, shadowColor, cutoffThreshold, shadowBias, decay, intensity, extraFloat, units, photonSubdivs,
                  causticSubdivs, extraInt, enabled, shadows, shadowSubdivs, shadowRadius, transform, affectDiffuse,
                  affectSpecular);
    return true;
}

bool OmniLight::read(QuickArchive& a) {
    setDefaults();
    Reader r{a};
    const unsigned version = readVersion(a, 4);
    switch (version) {
    case 1:
        r.all(color, shadowBias, decay, intensity, extraFloat, photonSubdivs, causticSubdivs, extraInt, enabled);
        break;
    case 2:
        r.all(color, shadowBias, decay, intensity, extraFloat, photonSubdivs, causticSubdivs, extraInt, enabled,
              shadows, shadowSubdivs, shadowRadius, transform);
        break;
    case 3:
    case 4:
        r.all(color, shadowColor, cutoffThreshold, shadowBias, decay, intensity, extraFloat, units, photonSubdivs,
              causticSubdivs, extraInt, enabled, shadows, shadowSubdivs, shadowRadius, transform);
        if (version == 4) r.all(affectDiffuse, affectSpecular);
        break;
    default:
        return false;
    }
    return !archiveFailed(a);
}

bool OmniLight::isEqual(std::shared_ptr<BaseLight> other) {
    if (!isSameType(other)) return false;
    const auto& o = static_cast<const OmniLight&>(*other);
    return transform == o.transform && color == o.color && shadowColor == o.shadowColor &&
           cutoffThreshold == o.cutoffThreshold && shadowBias == o.shadowBias && shadowRadius == o.shadowRadius &&
           decay == o.decay && intensity == o.intensity && extraFloat == o.extraFloat && units == o.units &&
           photonSubdivs == o.photonSubdivs && causticSubdivs == o.causticSubdivs &&
           shadowSubdivs == o.shadowSubdivs && extraInt == o.extraInt && enabled == o.enabled &&
           shadows == o.shadows && affectDiffuse == o.affectDiffuse && affectSpecular == o.affectSpecular;
}

void OmniLight::writeXml(SceneXMLWriter* w, std::wstring baseUrl) {
    writeLightAsset(w, *this, baseUrl + L"/" + getPluginType(), [&] {
        w->writeColorParam("color", color);
        w->writeColorParam("shadowColor", shadowColor);
        w->writeFloatParam("cutoffThreshold", cutoffThreshold);
        w->writeFloatParam("shadowBias", shadowBias);
        w->writeFloatParam("decay", decay);
        w->writeFloatParam("intensity", intensity);
        w->writeFloatParam("shadowRadius", shadowRadius);
        w->writeIntParam("units", units);
        w->writeIntParam("photonSubdivs", asInt(photonSubdivs));
        w->writeIntParam("causticSubdivs", asInt(causticSubdivs));
        w->writeIntParam("shadowSubdivs", asInt(shadowSubdivs));
        w->writeBoolParam("enabled", enabled);
        w->writeBoolParam("shadows", shadows);
        w->writeBoolParam("affectDiffuse", affectDiffuse);
        w->writeBoolParam("affectSpecular", affectSpecular);
        w->writeTransformParam("transform", transform);
    });
}

// SpotLight

void SpotLight::setDefaults() {
    transform = identity();
    color = kWhite;
    shadowColor = kBlack;
    cutoffThreshold = kCutoff;
    barnDoorLeft = 20.0f;
    barnDoorRight = 20.0f;
    barnDoorTop = 20.0f;
    barnDoorBottom = 20.0f;
    intensity = 50.0f;
    decay = 0.0f;
    shadowBias = 0.0f;
    shadowRadius = 0.0f;
    coneAngle = 1.0f;
    penumbraAngle = 0.0f;
    extraFloat = 1.0f;
    units = 0;
    photonSubdivs = 500;
    causticSubdivs = 1000;
    shadowSubdivs = 8;
    extraInt = 3;
    enabled = true;
    shadows = true;
    barnDoor = false;
    affectDiffuse = true;
    affectSpecular = true;
}

bool SpotLight::write(QuickArchive& a) {
    a.writeUInt(makeVersionWord(0, 4));
    Writer{a}.all(color, shadowColor, cutoffThreshold, barnDoorLeft, barnDoorRight, barnDoorTop, barnDoorBottom,
                  shadowBias, decay, intensity, extraFloat, units, photonSubdivs, causticSubdivs, extraInt, enabled,
                  barnDoor, shadows, shadowSubdivs, shadowRadius, transform, coneAngle, penumbraAngle, affectDiffuse,
                  affectSpecular);
    return true;
}

bool SpotLight::read(QuickArchive& a) {
    setDefaults();
    Reader r{a};
    const unsigned version = readVersion(a, 4);
    switch (version) {
    case 1:
    case 2:
        r.all(color, shadowBias, decay, intensity, extraFloat, photonSubdivs, causticSubdivs, extraInt, enabled);
        if (version == 2) r.all(shadows, shadowSubdivs, shadowRadius, transform, coneAngle, penumbraAngle);
        break;
    case 3:
    case 4:
        r.all(color, shadowColor, cutoffThreshold, barnDoorLeft, barnDoorRight, barnDoorTop, barnDoorBottom,
              shadowBias, decay, intensity, extraFloat, units, photonSubdivs, causticSubdivs, extraInt, enabled,
              barnDoor, shadows, shadowSubdivs, shadowRadius, transform, coneAngle, penumbraAngle);
        if (version == 4) r.all(affectDiffuse, affectSpecular);
        break;
    default:
        return false;
    }
    return !archiveFailed(a);
}

bool SpotLight::isEqual(std::shared_ptr<BaseLight> other) {
    if (!isSameType(other)) return false;
    const auto& o = static_cast<const SpotLight&>(*other);
    return transform == o.transform && color == o.color && shadowColor == o.shadowColor &&
           cutoffThreshold == o.cutoffThreshold && barnDoorLeft == o.barnDoorLeft &&
           barnDoorRight == o.barnDoorRight && barnDoorTop == o.barnDoorTop && barnDoorBottom == o.barnDoorBottom &&
           intensity == o.intensity && decay == o.decay && shadowBias == o.shadowBias &&
           shadowRadius == o.shadowRadius && coneAngle == o.coneAngle && penumbraAngle == o.penumbraAngle &&
           extraFloat == o.extraFloat && units == o.units && photonSubdivs == o.photonSubdivs &&
           causticSubdivs == o.causticSubdivs && shadowSubdivs == o.shadowSubdivs && extraInt == o.extraInt &&
           enabled == o.enabled && shadows == o.shadows && barnDoor == o.barnDoor &&
           affectDiffuse == o.affectDiffuse && affectSpecular == o.affectSpecular;
}

void SpotLight::writeXml(SceneXMLWriter* w, std::wstring baseUrl) {
    writeLightAsset(w, *this, baseUrl + L"/" + getPluginType(), [&] {
        w->writeColorParam("color", color);
        w->writeColorParam("shadowColor", shadowColor);
        w->writeFloatParam("cutoffThreshold", cutoffThreshold);
        w->writeFloatParam("barnDoorLeft", barnDoorLeft);
        w->writeFloatParam("barnDoorRight", barnDoorRight);
        w->writeFloatParam("barnDoorTop", barnDoorTop);
        w->writeFloatParam("barnDoorBottom", barnDoorBottom);
        w->writeFloatParam("shadowBias", shadowBias);
        w->writeFloatParam("decay", decay);
        w->writeFloatParam("intensity", intensity);
        w->writeFloatParam("shadowRadius", shadowRadius);
        w->writeFloatParam("coneAngle", coneAngle);
        w->writeFloatParam("penumbraAngle", penumbraAngle);
        w->writeIntParam("units", units);
        w->writeIntParam("photonSubdivs", asInt(photonSubdivs));
        w->writeIntParam("causticSubdivs", asInt(causticSubdivs));
        w->writeIntParam("shadowSubdivs", asInt(shadowSubdivs));
        w->writeBoolParam("enabled", enabled);
        w->writeBoolParam("barnDoor", barnDoor);
        w->writeBoolParam("shadows", shadows);
        w->writeBoolParam("affectDiffuse", affectDiffuse);
        w->writeBoolParam("affectSpecular", affectSpecular);
        w->writeTransformParam("transform", transform);
    });
}

// MayaDirectLight

void MayaDirectLight::setDefaults() {
    transform.setValue(identity(), 0.0);
    color = kWhite;
    shadowColor = kBlack;
    shadowBias = 0.0f;
    shadowRadius = 0.0f;
    extraFloat1 = 1.0f;
    extraFloat2 = 1.0f;
    photonSubdivs = 500;
    causticSubdivs = 1000;
    shadowSubdivs = 8;
    extraInt = 3;
    enabled = true;
    shadows = true;
}

bool MayaDirectLight::write(QuickArchive& a) {
    a.writeUInt(makeVersionWord(0, 4));
    Writer{a}.all(color, shadowColor, shadowBias, extraFloat1, extraFloat2, causticSubdivs, photonSubdivs, extraInt,
                  enabled, shadows, shadowSubdivs, shadowRadius);
    return transform.write(a);
}

bool MayaDirectLight::read(QuickArchive& a) {
    setDefaults();
    Reader r{a};
    const unsigned version = readVersion(a, 4);
    if (version == 0) return false;
    r(color);
    if (version == 4) r(shadowColor);
    r.all(shadowBias, extraFloat1, extraFloat2, causticSubdivs, photonSubdivs, extraInt, enabled);
    if (version == 1) return !archiveFailed(a);
    r.all(shadows, shadowSubdivs, shadowRadius);
    if (version == 2) {
        NUtils::Transform plain = identity();
        r(plain);
        if (archiveFailed(a)) return false;
        transform.setValue(plain, 0.0);
        return true;
    }
    if (archiveFailed(a)) return false;
    return transform.read(a);
}

bool MayaDirectLight::isEqual(std::shared_ptr<BaseLight> other) {
    if (!isSameType(other)) return false;
    const auto& o = static_cast<const MayaDirectLight&>(*other);
    return color == o.color && shadowColor == o.shadowColor && shadowBias == o.shadowBias &&
           shadowRadius == o.shadowRadius && extraFloat1 == o.extraFloat1 && extraFloat2 == o.extraFloat2 &&
           photonSubdivs == o.photonSubdivs && causticSubdivs == o.causticSubdivs &&
           shadowSubdivs == o.shadowSubdivs && extraInt == o.extraInt && enabled == o.enabled &&
           shadows == o.shadows;
}

void MayaDirectLight::writeXml(SceneXMLWriter* w, std::wstring baseUrl) {
    writeLightAsset(w, *this, baseUrl + L"/" + getPluginType(), [&] {
        w->writeColorParam("color", color);
        w->writeColorParam("shadowColor", shadowColor);
        w->writeFloatParam("shadowBias", shadowBias);
        w->writeFloatParam("shadowRadius", shadowRadius);
        w->writeIntParam("causticSubdivs", asInt(causticSubdivs));
        w->writeIntParam("photonSubdivs", asInt(photonSubdivs));
        w->writeIntParam("shadowSubdivs", asInt(shadowSubdivs));
        w->writeBoolParam("enabled", enabled);
        w->writeBoolParam("shadows", shadows);
    });
}

// RectangleLight

void RectangleLight::setDefaults() {
    transform = identity();
    color = kWhite;
    shadowColor = kBlack;
    cutoffThreshold = kCutoff;
    u_size = 1.0f;
    v_size = 1.0f;
    intensity = 30.0f;
    shadowBias = 0.0f;
    extraFloat = 1.0f;
    units = 0;
    subdivs = 8;
    causticSubdivs = 1000;
    photonSubdivs = 500;
    extraInt = 3;
    storeWithIrradianceMap = false;
    doubleSided = false;
    invisible = false;
    lightPortal = false;
    noDecay = false;
    ignoreLightNormals = true;
    enabled = true;
    shadows = true;
    affectDiffuse = true;
    affectSpecular = true;
    affectReflections = true;
}

bool RectangleLight::write(QuickArchive& a) {
    a.writeUInt(makeVersionWord(0, 4));
    Writer{a}.all(color, shadowColor, cutoffThreshold, shadowBias, intensity, extraFloat, units, subdivs,
                  causticSubdivs, photonSubdivs, extraInt, doubleSided, invisible, lightPortal, noDecay, enabled,
                  storeWithIrradianceMap, ignoreLightNormals, shadows, transform, u_size, v_size, affectDiffuse,
                  affectSpecular, affectReflections);
    return true;
}

bool RectangleLight::read(QuickArchive& a) {
    setDefaults();
    Reader r{a};
    const unsigned version = readVersion(a, 4);
    switch (version) {
    case 1:
    case 2:
        r.all(color, shadowBias, intensity, extraFloat, subdivs, causticSubdivs, photonSubdivs, extraInt, doubleSided,
              invisible, lightPortal, noDecay, enabled, storeWithIrradianceMap, ignoreLightNormals);
        if (version == 2) r.all(shadows, transform, u_size, v_size);
        break;
    case 3:
    case 4:
        r.all(color, shadowColor, cutoffThreshold, shadowBias, intensity, extraFloat, units, subdivs, causticSubdivs,
              photonSubdivs, extraInt, doubleSided, invisible, lightPortal, noDecay, enabled, storeWithIrradianceMap,
              ignoreLightNormals, shadows, transform, u_size, v_size);
        if (version == 4) r.all(affectDiffuse, affectSpecular, affectReflections);
        break;
    default:
        return false;
    }
    return !archiveFailed(a);
}

bool RectangleLight::isEqual(std::shared_ptr<BaseLight> other) {
    if (!isSameType(other)) return false;
    const auto& o = static_cast<const RectangleLight&>(*other);
    return color == o.color && shadowColor == o.shadowColor && cutoffThreshold == o.cutoffThreshold &&
           intensity == o.intensity && shadowBias == o.shadowBias && subdivs == o.subdivs &&
           causticSubdivs == o.causticSubdivs && photonSubdivs == o.photonSubdivs && extraInt == o.extraInt &&
           doubleSided == o.doubleSided && invisible == o.invisible && lightPortal == o.lightPortal &&
           noDecay == o.noDecay && enabled == o.enabled && storeWithIrradianceMap == o.storeWithIrradianceMap &&
           ignoreLightNormals == o.ignoreLightNormals && extraFloat == o.extraFloat && units == o.units &&
           shadows == o.shadows && transform == o.transform && u_size == o.u_size && v_size == o.v_size &&
           affectDiffuse == o.affectDiffuse && affectSpecular == o.affectSpecular &&
           affectReflections == o.affectReflections;
}

void RectangleLight::writeXml(SceneXMLWriter* w, std::wstring baseUrl) {
    writeLightAsset(w, *this, baseUrl + L"/" + getPluginType(), [&] {
        w->writeColorParam("color", color);
        w->writeColorParam("shadowColor", shadowColor);
        w->writeFloatParam("cutoffThreshold", cutoffThreshold);
        w->writeFloatParam("shadowBias", shadowBias);
        w->writeFloatParam("intensity", intensity);
        w->writeFloatParam("u_size", u_size);
        w->writeFloatParam("v_size", v_size);
        w->writeIntParam("units", units);
        w->writeIntParam("photonSubdivs", asInt(photonSubdivs));
        w->writeIntParam("causticSubdivs", asInt(causticSubdivs));
        w->writeIntParam("subdivs", asInt(subdivs));
        w->writeBoolParam("enabled", enabled);
        w->writeBoolParam("doubleSided", doubleSided);
        w->writeBoolParam("invisible", invisible);
        w->writeBoolParam("lightPortal", lightPortal);
        w->writeBoolParam("noDecay", noDecay);
        w->writeBoolParam("storeWithIrradianceMap", storeWithIrradianceMap);
        w->writeBoolParam("ignoreLightNormals", ignoreLightNormals);
        w->writeBoolParam("shadows", shadows);
        w->writeBoolParam("affectDiffuse", affectDiffuse);
        w->writeBoolParam("affectSpecular", affectSpecular);
        w->writeBoolParam("affectReflections", affectReflections);
        w->writeTransformParam("transform", transform);
    });
}

// SunLight

SunLight::SunLight(const std::wstring& n, const std::wstring& i) {
    setDefaults();
    name = n;
    id = i;
}

void SunLight::setDefaults() {
    transform.setValue(identity(), 0.0);
    up_vector = NUtils::Vector(0.0f, 0.0f, 1.0f);
    shadowBias = 0.0f;
    turbidity = 3.0f;
    water_vapour = 2.0f;
    intensity_multiplier = 1.0f;
    size_multiplier = 1.0f;
    photon_radius = 50.0f;
    photon_emit_distance = 150.0f;
    ozone = 0.35f;
    photonSubdivs = 500;
    causticSubdivs = 1000;
    shadow_subdivs = 8;
    shadows = true;
    enabled = true;
    invisible = false;
    id = NUtils::createUuidString();
    name.clear();
}

std::shared_ptr<BaseLight> SunLight::clone() {
    auto copy = std::make_shared<SunLight>(*this);
    copy->id = NUtils::createUuidString();
    return copy;
}

bool SunLight::write(QuickArchive& a) {
    a.writeUInt(makeVersionWord(0, 4));
    Writer{a}.all(up_vector, shadowBias, turbidity, water_vapour, intensity_multiplier, size_multiplier, photon_radius,
                  photon_emit_distance, ozone, photonSubdivs, causticSubdivs, shadow_subdivs, shadows, id, name,
                  enabled, invisible);
    return transform.write(a);
}

bool SunLight::read(QuickArchive& a) {
    setDefaults();
    Reader r{a};
    const unsigned version = readVersion(a, 4);
    if (version == 0) return false;
    NUtils::Transform plain = identity();
    if (version < 4) r(plain);
    r.all(up_vector, shadowBias, turbidity, water_vapour, intensity_multiplier, size_multiplier, photon_radius,
          photon_emit_distance, ozone, photonSubdivs, causticSubdivs, shadow_subdivs, shadows);
    if (version >= 2) r.all(id, name);
    if (version >= 3) r.all(enabled, invisible);
    if (archiveFailed(a)) return false;
    if (version == 4) return transform.read(a);
    transform.setValue(plain, 0.0);
    return true;
}

bool SunLight::isEqual(std::shared_ptr<BaseLight> other) {
    if (!isSameType(other)) return false;
    const auto& o = static_cast<const SunLight&>(*other);
    return compareWide(id, o.id) == 0 && compareWide(name, o.name) == 0 && transform == o.transform &&
           shadowBias == o.shadowBias && turbidity == o.turbidity && ozone == o.ozone &&
           water_vapour == o.water_vapour && intensity_multiplier == o.intensity_multiplier &&
           size_multiplier == o.size_multiplier && shadow_subdivs == o.shadow_subdivs &&
           photon_radius == o.photon_radius && photon_emit_distance == o.photon_emit_distance &&
           up_vector == o.up_vector && photonSubdivs == o.photonSubdivs && causticSubdivs == o.causticSubdivs &&
           shadows == o.shadows && enabled == o.enabled && invisible == o.invisible;
}

void SunLight::writeXml(SceneXMLWriter* w, std::wstring /*baseUrl*/) {
    if (w->lightUrls.count(id)) return;
    std::wstring url = L"/" + getPluginType();
    if (!w->lightUrls.empty()) url += formatXmlNumber(static_cast<int>(w->lightUrls.size()));
    w->lightUrls[id] = url;
    writeLightAsset(w, *this, url, [&] {
        w->writeVectorParam("up_vector", up_vector);
        w->writeFloatParam("shadowBias", shadowBias);
        w->writeFloatParam("turbidity", turbidity);
        w->writeFloatParam("water_vapour", water_vapour);
        w->writeFloatParam("intensity_multiplier", intensity_multiplier);
        w->writeFloatParam("size_multiplier", size_multiplier);
        w->writeFloatParam("photon_radius", photon_radius);
        w->writeFloatParam("photon_emit_distance", photon_emit_distance);
        w->writeFloatParam("ozone", ozone);
        w->writeIntParam("photonSubdivs", photonSubdivs);
        w->writeIntParam("causticSubdivs", causticSubdivs);
        w->writeIntParam("shadow_subdivs", shadow_subdivs);
        w->writeBoolParam("enabled", enabled);
        w->writeBoolParam("shadows", shadows);
        w->writeBoolParam("invisible", invisible);
    });
}

// IESLight

void IESLight::setDefaults() {
    transform = identity();
    color = kWhite;
    shadowColor = kBlack;
    filter_color = kWhite;
    shadowBias = 0.0f;
    cutoffThreshold = kCutoff;
    intensity = 1.0f;
    photonSubdivs = 8;
    causticSubdivs = 1000;
    shadow_subdivs = 8;
    enabled = true;
    shadows = true;
    soft_shadows = false;
    ies_file.clear();
    affectDiffuse = true;
    affectSpecular = true;
}

bool IESLight::write(QuickArchive& a) {
    a.writeUInt(makeVersionWord(0, 3));
    Writer{a}.all(transform, color, shadowColor, filter_color, shadowBias, cutoffThreshold, photonSubdivs,
                  causticSubdivs, shadow_subdivs, enabled, shadows, soft_shadows, ies_file, affectDiffuse,
                  affectSpecular, intensity);
    return true;
}

bool IESLight::read(QuickArchive& a) {
    setDefaults();
    Reader r{a};
    const unsigned version = readVersion(a, 3);
    if (version == 0) return false;
    r.all(transform, color, shadowColor, filter_color, shadowBias, cutoffThreshold, photonSubdivs, causticSubdivs,
          shadow_subdivs, enabled, shadows, soft_shadows, ies_file);
    if (version >= 2) r.all(affectDiffuse, affectSpecular);
    if (version >= 3) r(intensity);
    return !archiveFailed(a);
}

bool IESLight::isEqual(std::shared_ptr<BaseLight> other) {
    if (!isSameType(other)) return false;
    const auto& o = static_cast<const IESLight&>(*other);
    return transform == o.transform && color == o.color && shadowColor == o.shadowColor &&
           filter_color == o.filter_color && shadowBias == o.shadowBias && cutoffThreshold == o.cutoffThreshold &&
           photonSubdivs == o.photonSubdivs && causticSubdivs == o.causticSubdivs &&
           shadow_subdivs == o.shadow_subdivs && enabled == o.enabled && shadows == o.shadows &&
           soft_shadows == o.soft_shadows && compareWide(ies_file, o.ies_file) == 0 &&
           affectDiffuse == o.affectDiffuse && affectSpecular == o.affectSpecular && intensity == o.intensity;
}

void IESLight::writeXml(SceneXMLWriter* w, std::wstring baseUrl) {
    writeLightAsset(w, *this, baseUrl + L"/" + getPluginType(), [&] {
        w->writeTransformParam("transform", transform);
        w->writeColorParam("color", color);
        w->writeColorParam("shadowColor", shadowColor);
        w->writeColorParam("filter_color", filter_color);
        w->writeFloatParam("shadowBias", shadowBias);
        w->writeFloatParam("cutoffThreshold", cutoffThreshold);
        w->writeFloatParam("intensity", intensity);
        w->writeIntParam("photonSubdivs", asInt(photonSubdivs));
        w->writeIntParam("causticSubdivs", asInt(causticSubdivs));
        w->writeIntParam("shadow_subdivs", asInt(shadow_subdivs));
        w->writeBoolParam("enabled", enabled);
        w->writeBoolParam("shadows", shadows);
        w->writeBoolParam("soft_shadows", soft_shadows);
        w->writeBoolParam("affectDiffuse", affectDiffuse);
        w->writeBoolParam("affectSpecular", affectSpecular);
        w->writeFileParam(std::wstring(L"ies_file"), std::wstring(ies_file), std::wstring());
    });
}

// SphereLight

void SphereLight::setDefaults() {
    transform = identity();
    color1 = kWhite;
    color2 = kBlack;
    value1 = 0.0f;
    value2 = kCutoff;
    value3 = 1.0f;
    value4 = 1.0f;
    count1 = 500;
    count2 = 1000;
    count3 = 0;
    count4 = 8;
    flag1 = true;
    flag2 = true;
    flag3 = false;
    flag4 = false;
    flag5 = false;
    flag6 = true;
    flag7 = true;
    flag8 = true;
}

bool SphereLight::write(QuickArchive& a) {
    a.writeUInt(makeVersionWord(0, 2));
    Writer{a}.all(transform, color1, color2, value1, value2, value3, value4, count1, count2, count3, count4, flag1,
                  flag2, flag3, flag4, flag5, flag6, flag7, flag8);
    return true;
}

bool SphereLight::read(QuickArchive& a) {
    setDefaults();
    Reader r{a};
    const unsigned version = readVersion(a, 2);
    if (version == 0) return false;
    r.all(transform, color1, color2, value1, value2, value3, value4, count1, count2, count3, count4, flag1, flag2,
          flag3, flag4, flag5);
    if (version == 2) r.all(flag6, flag7, flag8);
    return !archiveFailed(a);
}

bool SphereLight::isEqual(std::shared_ptr<BaseLight> other) {
    if (!isSameType(other)) return false;
    const auto& o = static_cast<const SphereLight&>(*other);
    return transform == o.transform && color1 == o.color1 && color2 == o.color2 && value1 == o.value1 &&
           value2 == o.value2 && value3 == o.value3 && value4 == o.value4 && count1 == o.count1 &&
           count2 == o.count2 && count3 == o.count3 && count4 == o.count4 && flag1 == o.flag1 && flag2 == o.flag2 &&
           flag3 == o.flag3 && flag4 == o.flag4 && flag5 == o.flag5 && flag6 == o.flag6 && flag7 == o.flag7 &&
           flag8 == o.flag8;
}

} // namespace KelNyraCore
