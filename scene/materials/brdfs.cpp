#include "scene/materials/brdfs.h"

#include "scene/factories.h"
#include "scene/textures/record_io.h"

namespace KelNyraCore {

using records::readOptional;
using records::slotEqual;
using records::writeOptional;

namespace {

// An image path of the oldest records: a bitmap texture for it, or no texture for an empty path.
void readPathTexture(QuickArchive& a, std::shared_ptr<BaseTexture>& slot) {
    std::wstring path;
    a.readWString(path);
    slot = createBitmapTexture(path);
}

std::wstring sub(const std::wstring& name, const wchar_t* slot) { return name + L"/" + slot; }

} // namespace

// Diffuse_BRDF

void Diffuse_BRDF::setDefaults() {
    setBaseDefaults();
    color = NUtils::Color(0.5f, 0.5f, 0.5f);
    transparency = NUtils::Color(0.0f, 0.0f, 0.0f);
    colorTexMult = 1.0f;
    transparencyTexMult = 1.0f;
    colorTexture.reset();
    transparencyTexture.reset();
}

bool Diffuse_BRDF::write(QuickArchive& a) {
    a.writeUInt(makeVersionWord(0, 3));
    a.writeColor(color);
    a.writeColor(transparency);
    a.writeFloat(colorTexMult);
    a.writeFloat(transparencyTexMult);
    if (!writeOptional(a, colorTexture) || !writeOptional(a, transparencyTexture)) return false;
    return Base_BRDF::write(a);
}

bool Diffuse_BRDF::read(QuickArchive& a) {
    const unsigned word = records::readWord(a);
    setDefaults();
    const unsigned version = records::acceptedVersion(word, a, 1, 3);
    if (!version) return false;
    a.readColor(color);
    a.readColor(transparency);
    a.readFloat(colorTexMult);
    a.readFloat(transparencyTexMult);
    if (version == 1) {
        readPathTexture(a, colorTexture);
        readPathTexture(a, transparencyTexture);
    } else if (!readOptional(a, colorTexture) || !readOptional(a, transparencyTexture)) {
        return false;
    }
    if (archiveFailed(a)) return false;
    return version < 3 || Base_BRDF::read(a);
}

std::shared_ptr<Base_BRDF> Diffuse_BRDF::clone() {
    auto copy = std::make_shared<Diffuse_BRDF>(*this);
    records::deepen(copy->colorTexture);
    records::deepen(copy->transparencyTexture);
    return copy;
}

bool Diffuse_BRDF::isEqual(std::shared_ptr<Base_BRDF> other) {
    if (!isSameType(other)) return false;
    const auto& o = static_cast<const Diffuse_BRDF&>(*other);
    return slotEqual(colorTexture, o.colorTexture) && slotEqual(transparencyTexture, o.transparencyTexture) &&
           color == o.color && transparency == o.transparency && colorTexMult == o.colorTexMult &&
           transparencyTexMult == o.transparencyTexMult;
}

void Diffuse_BRDF::writeXml(SceneXMLWriter* w, std::wstring prefix) {
    const std::wstring plugin = prefix + L"/" + name;
    const std::wstring colorName = sub(plugin, L"color_texture"), transparencyName = sub(plugin, L"transparency_texture");
    records::writeSubXml(w, colorTexture, colorName);
    records::writeSubXml(w, transparencyTexture, transparencyName);
    records::writeAsset(w, *this, plugin, [&] {
        w->writeColorParam("color", color);
        w->writeColorParam("transparency", transparency);
        w->writeFloatParam("color_tex_mult", colorTexMult);
        w->writeFloatParam("transparency_tex_mult", transparencyTexMult);
        w->writePluginParam(L"color_tex", colorTexture, colorName);
        w->writePluginParam(L"transparency_tex", transparencyTexture, transparencyName);
    });
}

// Light_BRDF

void Light_BRDF::setDefaults() {
    setBaseDefaults();
    color = NUtils::Color(1.0f, 1.0f, 1.0f);
    transparency = NUtils::Color(0.0f, 0.0f, 0.0f);
    intensity = 1.0f;
    extraFloat = 1.0f;
    transparencyTexMult = 1.0f;
    colorTexMult = 1.0f;
    transparencyTexture.reset();
    colorTexture.reset();
    doubleSided = 1;
}

bool Light_BRDF::write(QuickArchive& a) {
    a.writeUInt(makeVersionWord(0, 5));
    a.writeColor(color);
    a.writeColor(transparency);
    a.writeFloat(intensity);
    a.writeFloat(extraFloat);
    a.writeFloat(colorTexMult);
    a.writeFloat(transparencyTexMult);
    if (!writeOptional(a, colorTexture) || !writeOptional(a, transparencyTexture)) return false;
    if (!Base_BRDF::write(a)) return false;
    a.writeInt(doubleSided);
    return true;
}

bool Light_BRDF::read(QuickArchive& a) {
    const unsigned word = records::readWord(a);
    setDefaults();
    const unsigned version = records::acceptedVersion(word, a, 1, 5);
    if (!version) return false;
    a.readColor(color);
    if (version == 1) {
        a.readFloat(intensity);
        a.readFloat(transparencyTexMult);
        readPathTexture(a, transparencyTexture);
        return !archiveFailed(a);
    }
    a.readColor(transparency);
    a.readFloat(intensity);
    a.readFloat(extraFloat);
    a.readFloat(colorTexMult);
    a.readFloat(transparencyTexMult);
    if (version == 2) {
        readPathTexture(a, colorTexture);
        readPathTexture(a, transparencyTexture);
    } else if (!readOptional(a, colorTexture) || !readOptional(a, transparencyTexture)) {
        return false;
    }
    if (archiveFailed(a)) return false;
    if (version < 4) return true;
    if (!Base_BRDF::read(a)) return false;
    if (version == 5) a.readInt(doubleSided);
    return !archiveFailed(a);
}

std::shared_ptr<Base_BRDF> Light_BRDF::clone() {
    auto copy = std::make_shared<Light_BRDF>(*this);
    records::deepen(copy->colorTexture);
    records::deepen(copy->transparencyTexture);
    return copy;
}

bool Light_BRDF::isEqual(std::shared_ptr<Base_BRDF> other) {
    if (!isSameType(other)) return false;
    const auto& o = static_cast<const Light_BRDF&>(*other);
    return slotEqual(colorTexture, o.colorTexture) && slotEqual(transparencyTexture, o.transparencyTexture) &&
           color == o.color && transparency == o.transparency && intensity == o.intensity &&
           extraFloat == o.extraFloat && transparencyTexMult == o.transparencyTexMult &&
           colorTexMult == o.colorTexMult && doubleSided == o.doubleSided;
}

void Light_BRDF::writeXml(SceneXMLWriter* w, std::wstring prefix) {
    const std::wstring plugin = prefix + L"/" + name;
    const std::wstring colorName = sub(plugin, L"color_texture"), transparencyName = sub(plugin, L"transp_texture");
    records::writeSubXml(w, colorTexture, colorName);
    records::writeSubXml(w, transparencyTexture, transparencyName);
    records::writeAsset(w, *this, plugin, [&] {
        w->writeColorParam("color", color);
        w->writeColorParam("transparency", transparency);
        w->writeFloatParam("intensity", intensity);
        w->writeFloatParam("transparency_tex_mult", transparencyTexMult);
        w->writeFloatParam("color_tex_mult", colorTexMult);
        w->writeBoolParam("doubleSided", doubleSided != 0);
        w->writePluginParam(L"color_tex", colorTexture, colorName);
        w->writePluginParam(L"transparency_tex", transparencyTexture, transparencyName);
    });
}

} // namespace KelNyraCore
