#include "scene/materials/brdfs.h"

#include "scene/factories.h"
#include "scene/textures/record_io.h"
#include "scene/textures/textures.h"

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

// The amount texture of the older reflection records: a Fresnel texture of the stored index when
// the Fresnel switch is on.
void applyFresnelSwitch(int fresnelSwitch, float fresnelIndex, std::shared_ptr<BaseTexture>& amountTexture) {
    if (!fresnelSwitch) return;
    auto fresnel = std::make_shared<FresnelTexture>();
    fresnel->fresnel_ior = fresnelIndex;
    amountTexture = fresnel;
}

// The renderer sees the amount texture inverted; a copy is inverted so the record stays as it is.
void writeInvertedXml(SceneXMLWriter* w, const std::shared_ptr<BaseTexture>& texture, const std::wstring& url) {
    if (!texture) return;
    auto inverted = texture->clone();
    invertTextureColors(inverted);
    inverted->writeXml(w, url);
}

NUtils::Color complement(const NUtils::Color& c) { return c.whiteComplement(); }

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

// GlossyReflection_BRDF (Phong and Blinn)

void GlossyReflection_BRDF::setDefaults() {
    setBaseDefaults();
    color = NUtils::Color(1.0f, 1.0f, 1.0f);
    amount = NUtils::Color(1.0f, 1.0f, 1.0f);
    hilightGlossiness = 1.0f;
    reflectionGlossiness = 1.0f;
    cutoff = 0.01f;
    hilightGlossinessTexMult = 1.0f;
    reflectionGlossinessTexMult = 1.0f;
    colorTexMult = 1.0f;
    transparencyTexMult = 1.0f;
    anisotropy = 0.0f;
    anisotropyRotation = 0.0f;
    subdivs = 8;
    extraInt = 5;
    backSide = 0;
    hilightGlossinessTexture.reset();
    reflectionGlossinessTexture.reset();
    colorTexture.reset();
    amountTexture = std::make_shared<FresnelTexture>();
}

void GlossyReflection_BRDF::deepenTextures() {
    records::deepen(hilightGlossinessTexture);
    records::deepen(reflectionGlossinessTexture);
    records::deepen(colorTexture);
    records::deepen(amountTexture);
}

bool GlossyReflection_BRDF::write(QuickArchive& a) {
    a.writeUInt(makeVersionWord(0, 6));
    a.writeColor(color);
    a.writeColor(amount);
    a.writeFloat(hilightGlossiness);
    a.writeFloat(reflectionGlossiness);
    a.writeFloat(cutoff);
    a.writeInt(subdivs);
    a.writeInt(backSide);
    a.writeInt(extraInt);
    a.writeFloat(colorTexMult);
    a.writeFloat(hilightGlossinessTexMult);
    a.writeFloat(reflectionGlossinessTexMult);
    a.writeFloat(transparencyTexMult);
    if (!writeOptional(a, colorTexture) || !writeOptional(a, hilightGlossinessTexture) ||
        !writeOptional(a, reflectionGlossinessTexture) || !writeOptional(a, amountTexture))
        return false;
    a.writeFloat(anisotropy);
    a.writeFloat(anisotropyRotation);
    return Base_BRDF::write(a);
}

bool GlossyReflection_BRDF::read(QuickArchive& a) {
    const unsigned word = records::readWord(a);
    setDefaults();
    const unsigned version = records::acceptedVersion(word, a, 1, 6);
    if (!version) return false;
    amountTexture.reset();
    a.readColor(color);
    a.readColor(amount);
    a.readFloat(hilightGlossiness);
    a.readFloat(reflectionGlossiness);
    if (version == 6) {
        a.readFloat(cutoff);
        a.readInt(subdivs);
        a.readInt(backSide);
        a.readInt(extraInt);
        a.readFloat(colorTexMult);
        a.readFloat(hilightGlossinessTexMult);
        a.readFloat(reflectionGlossinessTexMult);
        a.readFloat(transparencyTexMult);
        if (!readOptional(a, colorTexture) || !readOptional(a, hilightGlossinessTexture) ||
            !readOptional(a, reflectionGlossinessTexture) || !readOptional(a, amountTexture))
            return false;
        a.readFloat(anisotropy);
        a.readFloat(anisotropyRotation);
        return !archiveFailed(a) && Base_BRDF::read(a);
    }
    float fresnelIndex = 0.0f;
    int fresnelSwitch = 0;
    a.readFloat(fresnelIndex);
    a.readFloat(cutoff);
    a.readInt(subdivs);
    a.readInt(fresnelSwitch);
    a.readInt(backSide);
    a.readInt(extraInt);
    if (version >= 2) {
        a.readFloat(colorTexMult);
        a.readFloat(hilightGlossinessTexMult);
        a.readFloat(reflectionGlossinessTexMult);
    }
    if (version == 2 || version == 3) {
        readPathTexture(a, colorTexture);
        readPathTexture(a, hilightGlossinessTexture);
        readPathTexture(a, reflectionGlossinessTexture);
    } else if (version >= 4 && (!readOptional(a, colorTexture) || !readOptional(a, hilightGlossinessTexture) ||
                                !readOptional(a, reflectionGlossinessTexture))) {
        return false;
    }
    if (version >= 3) {
        a.readFloat(anisotropy);
        a.readFloat(anisotropyRotation);
    }
    if (archiveFailed(a)) return false;
    applyFresnelSwitch(fresnelSwitch, fresnelIndex, amountTexture);
    return version < 5 || Base_BRDF::read(a);
}

bool GlossyReflection_BRDF::isEqual(std::shared_ptr<Base_BRDF> other) {
    if (!isSameType(other)) return false;
    const auto& o = static_cast<const GlossyReflection_BRDF&>(*other);
    return slotEqual(hilightGlossinessTexture, o.hilightGlossinessTexture) &&
           slotEqual(reflectionGlossinessTexture, o.reflectionGlossinessTexture) &&
           slotEqual(colorTexture, o.colorTexture) && slotEqual(amountTexture, o.amountTexture) &&
           color == o.color && amount == o.amount && hilightGlossiness == o.hilightGlossiness &&
           reflectionGlossiness == o.reflectionGlossiness && cutoff == o.cutoff &&
           hilightGlossinessTexMult == o.hilightGlossinessTexMult &&
           reflectionGlossinessTexMult == o.reflectionGlossinessTexMult && colorTexMult == o.colorTexMult &&
           transparencyTexMult == o.transparencyTexMult && anisotropy == o.anisotropy &&
           anisotropyRotation == o.anisotropyRotation && subdivs == o.subdivs && extraInt == o.extraInt &&
           backSide == o.backSide;
}

void GlossyReflection_BRDF::writeXml(SceneXMLWriter* w, std::wstring prefix) {
    const std::wstring plugin = prefix + L"/" + name;
    const std::wstring colorName = sub(plugin, L"color_texture"), hilightName = sub(plugin, L"hilight_glossiness_texture"),
                       reflectionName = sub(plugin, L"reflection_glossiness_texture"),
                       amountName = sub(plugin, L"transparency_texture");
    records::writeSubXml(w, colorTexture, colorName);
    records::writeSubXml(w, hilightGlossinessTexture, hilightName);
    records::writeSubXml(w, reflectionGlossinessTexture, reflectionName);
    writeInvertedXml(w, amountTexture, amountName);
    records::writeAsset(w, *this, plugin, [&] {
        w->writeColorParam("color", color);
        w->writeColorParam("transparency", complement(amount));
        w->writeFloatParam("hilightGlossiness", hilightGlossiness);
        w->writeFloatParam("reflectionGlossiness", reflectionGlossiness);
        w->writeFloatParam("cutoff", cutoff);
        w->writeIntParam("subdivs", subdivs);
        w->writeIntParam("back_side", backSide);
        w->writeFloatParam("color_tex_mult", colorTexMult);
        w->writeFloatParam("hilightGlossiness_tex_mult", hilightGlossinessTexMult);
        w->writeFloatParam("reflectionGlossiness_tex_mult", reflectionGlossinessTexMult);
        w->writeFloatParam("transparency_tex_mult", transparencyTexMult);
        w->writeFloatParam("anisotropy", anisotropy);
        w->writeFloatParam("anisotropy_rotation", anisotropyRotation);
        w->writePluginParam(L"color_tex", colorTexture, colorName);
        w->writePluginParam(L"hilightGlossiness_tex", hilightGlossinessTexture, hilightName);
        w->writePluginParam(L"reflectionGlossiness_tex", reflectionGlossinessTexture, reflectionName);
        w->writePluginParam(L"transparency_tex", amountTexture, amountName);
    });
}

// Mirror_BRDF

void Mirror_BRDF::setDefaults() {
    setBaseDefaults();
    color = NUtils::Color(1.0f, 1.0f, 1.0f);
    amount = NUtils::Color(1.0f, 1.0f, 1.0f);
    transparencyTexMult = 1.0f;
    colorTexMult = 1.0f;
    cutoff = 0.01f;
    extraInt = 1;
    amountTexture = std::make_shared<FresnelTexture>();
    colorTexture.reset();
}

bool Mirror_BRDF::write(QuickArchive& a) {
    a.writeUInt(makeVersionWord(0, 5));
    a.writeColor(color);
    a.writeColor(amount);
    a.writeFloat(transparencyTexMult);
    a.writeFloat(cutoff);
    a.writeInt(extraInt);
    a.writeFloat(colorTexMult);
    if (!writeOptional(a, amountTexture) || !writeOptional(a, colorTexture)) return false;
    return Base_BRDF::write(a);
}

bool Mirror_BRDF::read(QuickArchive& a) {
    const unsigned word = records::readWord(a);
    setDefaults();
    const unsigned version = records::acceptedVersion(word, a, 1, 5);
    if (!version) return false;
    amountTexture.reset();
    a.readColor(color);
    a.readColor(amount);
    a.readFloat(transparencyTexMult);
    float fresnelIndex = 0.0f;
    int fresnelSwitch = 0;
    if (version < 5) a.readFloat(fresnelIndex);
    a.readFloat(cutoff);
    if (version < 5) a.readInt(fresnelSwitch);
    a.readInt(extraInt);
    if (version <= 2) {
        readPathTexture(a, amountTexture);
        if (version == 2) {
            a.readFloat(colorTexMult);
            readPathTexture(a, colorTexture);
        }
    } else {
        a.readFloat(colorTexMult);
        if (!readOptional(a, amountTexture) || !readOptional(a, colorTexture)) return false;
    }
    if (archiveFailed(a)) return false;
    if (version < 5) applyFresnelSwitch(fresnelSwitch, fresnelIndex, amountTexture);
    return version < 4 || Base_BRDF::read(a);
}

std::shared_ptr<Base_BRDF> Mirror_BRDF::clone() {
    auto copy = std::make_shared<Mirror_BRDF>(*this);
    records::deepen(copy->amountTexture);
    records::deepen(copy->colorTexture);
    return copy;
}

bool Mirror_BRDF::isEqual(std::shared_ptr<Base_BRDF> other) {
    if (!isSameType(other)) return false;
    const auto& o = static_cast<const Mirror_BRDF&>(*other);
    return slotEqual(amountTexture, o.amountTexture) && slotEqual(colorTexture, o.colorTexture) &&
           color == o.color && amount == o.amount && transparencyTexMult == o.transparencyTexMult &&
           cutoff == o.cutoff && extraInt == o.extraInt && colorTexMult == o.colorTexMult;
}

void Mirror_BRDF::writeXml(SceneXMLWriter* w, std::wstring prefix) {
    const std::wstring plugin = prefix + L"/" + name;
    const std::wstring amountName = sub(plugin, L"transparency_texture"), colorName = sub(plugin, L"color_texture");
    writeInvertedXml(w, amountTexture, amountName);
    records::writeSubXml(w, colorTexture, colorName);
    records::writeAsset(w, *this, plugin, [&] {
        w->writeColorParam("color", color);
        w->writeColorParam("transparency", complement(amount));
        w->writeFloatParam("color_tex_mult", colorTexMult);
        w->writeFloatParam("transparency_tex_mult", transparencyTexMult);
        w->writeFloatParam("cutoff", cutoff);
        w->writePluginParam(L"transparency_tex", amountTexture, amountName);
        w->writePluginParam(L"color_tex", colorTexture, colorName);
    });
}

// Glass_BRDF

void Glass_BRDF::setDefaults() {
    setBaseDefaults();
    color = NUtils::Color(1.0f, 1.0f, 1.0f);
    transparency = NUtils::Color(0.0f, 0.0f, 0.0f);
    fogColor = NUtils::Color(1.0f, 1.0f, 1.0f);
    translucency = NUtils::Color(1.0f, 1.0f, 1.0f);
    ior = 1.55f;
    extraFloat = 1.55f;
    cutoff = 0.001f;
    fogColorMult = 1.0f;
    glossiness = 1.0f;
    colorTexMult = 1.0f;
    transparencyTexMult = 1.0f;
    glossinessTexMult = 1.0f;
    iorTexMult = 1.0f;
    translucencyTexMult = 1.0f;
    thickness = 1000.0f;
    scatterCoeff = 0.0f;
    scatterDirection = 1.0f;
    subdivs = 8;
    extraInt = 5;
    affectShadows = 0;
    affectAlpha = 0;
    translucencyOn = 0;
    colorTexture.reset();
    transparencyTexture.reset();
    glossinessTexture.reset();
    iorTexture.reset();
    translucencyTexture.reset();
}

bool Glass_BRDF::write(QuickArchive& a) {
    a.writeUInt(makeVersionWord(0, 6));
    a.writeColor(color);
    a.writeColor(fogColor);
    a.writeFloat(ior);
    a.writeFloat(extraFloat);
    a.writeFloat(cutoff);
    a.writeFloat(fogColorMult);
    a.writeFloat(glossiness);
    a.writeInt(extraInt);
    a.writeInt(subdivs);
    a.writeInt(affectShadows);
    a.writeInt(affectAlpha);
    a.writeFloat(colorTexMult);
    a.writeFloat(glossinessTexMult);
    a.writeFloat(iorTexMult);
    a.writeInt(translucencyOn);
    a.writeFloat(thickness);
    a.writeFloat(scatterCoeff);
    a.writeFloat(scatterDirection);
    a.writeFloat(translucencyTexMult);
    a.writeColor(translucency);
    if (!writeOptional(a, colorTexture) || !writeOptional(a, glossinessTexture) || !writeOptional(a, iorTexture) ||
        !writeOptional(a, translucencyTexture))
        return false;
    a.writeColor(transparency);
    a.writeFloat(transparencyTexMult);
    if (!writeOptional(a, transparencyTexture)) return false;
    return Base_BRDF::write(a);
}

// Only the base part is reset: what an older record lacks keeps the record's values.
bool Glass_BRDF::read(QuickArchive& a) {
    const unsigned word = records::readWord(a);
    setBaseDefaults();
    const unsigned version = records::acceptedVersion(word, a, 1, 6);
    if (!version) return false;
    a.readColor(color);
    a.readColor(fogColor);
    a.readFloat(ior);
    a.readFloat(extraFloat);
    a.readFloat(cutoff);
    a.readFloat(fogColorMult);
    a.readFloat(glossiness);
    a.readInt(extraInt);
    a.readInt(subdivs);
    a.readInt(affectShadows);
    a.readInt(affectAlpha);
    if (version == 1) return !archiveFailed(a);
    a.readFloat(version >= 5 ? colorTexMult : transparencyTexMult);
    a.readFloat(glossinessTexMult);
    a.readFloat(iorTexMult);
    if (version == 2 || version == 3) {
        readPathTexture(a, transparencyTexture);
        readPathTexture(a, glossinessTexture);
        readPathTexture(a, iorTexture);
    }
    if (version >= 3) {
        a.readInt(translucencyOn);
        a.readFloat(thickness);
        a.readFloat(scatterCoeff);
        a.readFloat(scatterDirection);
        a.readFloat(translucencyTexMult);
        a.readColor(translucency);
    }
    if (version == 3) readPathTexture(a, translucencyTexture);
    if (version == 4 && (!readOptional(a, transparencyTexture) || !readOptional(a, glossinessTexture) ||
                         !readOptional(a, iorTexture) || !readOptional(a, translucencyTexture)))
        return false;
    if (version >= 5) {
        if (!readOptional(a, colorTexture) || !readOptional(a, glossinessTexture) || !readOptional(a, iorTexture) ||
            !readOptional(a, translucencyTexture))
            return false;
        a.readColor(transparency);
        a.readFloat(transparencyTexMult);
        if (!readOptional(a, transparencyTexture)) return false;
    }
    if (archiveFailed(a)) return false;
    return version < 6 || Base_BRDF::read(a);
}

std::shared_ptr<Base_BRDF> Glass_BRDF::clone() {
    auto copy = std::make_shared<Glass_BRDF>(*this);
    for (auto* slot : {&copy->colorTexture, &copy->transparencyTexture, &copy->glossinessTexture, &copy->iorTexture,
                       &copy->translucencyTexture})
        records::deepen(*slot);
    return copy;
}

bool Glass_BRDF::isEqual(std::shared_ptr<Base_BRDF> other) {
    if (!isSameType(other)) return false;
    const auto& o = static_cast<const Glass_BRDF&>(*other);
    return slotEqual(colorTexture, o.colorTexture) && slotEqual(transparencyTexture, o.transparencyTexture) &&
           slotEqual(glossinessTexture, o.glossinessTexture) && slotEqual(iorTexture, o.iorTexture) &&
           slotEqual(translucencyTexture, o.translucencyTexture) && color == o.color &&
           transparency == o.transparency && fogColor == o.fogColor && translucency == o.translucency &&
           ior == o.ior && extraFloat == o.extraFloat && cutoff == o.cutoff && fogColorMult == o.fogColorMult &&
           glossiness == o.glossiness && colorTexMult == o.colorTexMult &&
           transparencyTexMult == o.transparencyTexMult && glossinessTexMult == o.glossinessTexMult &&
           iorTexMult == o.iorTexMult && translucencyTexMult == o.translucencyTexMult && thickness == o.thickness &&
           scatterCoeff == o.scatterCoeff && scatterDirection == o.scatterDirection && subdivs == o.subdivs &&
           extraInt == o.extraInt && affectShadows == o.affectShadows && affectAlpha == o.affectAlpha &&
           translucencyOn == o.translucencyOn;
}

void Glass_BRDF::writeXml(SceneXMLWriter* w, std::wstring prefix) {
    const std::wstring plugin = prefix + L"/" + name;
    const std::wstring transparencyName = sub(plugin, L"transparency_texture"), colorName = sub(plugin, L"color_texture"),
                       glossyName = sub(plugin, L"glossy_texture"), iorName = sub(plugin, L"ior_texture"),
                       translucencyName = sub(plugin, L"translucency_texture");
    records::writeSubXml(w, transparencyTexture, transparencyName);
    records::writeSubXml(w, colorTexture, colorName);
    records::writeSubXml(w, glossinessTexture, glossyName);
    records::writeSubXml(w, iorTexture, iorName);
    records::writeSubXml(w, translucencyTexture, translucencyName);
    records::writeAsset(w, *this, plugin, [&] {
        w->writeColorParam("color", color);
        w->writeColorParam("transparency", transparency);
        w->writeColorParam("fog_color", fogColor);
        w->writeColorParam("translucency", translucency);
        w->writeBoolParam("affect_shadows", affectShadows != 0);
        w->writeBoolParam("affect_alpha", affectAlpha != 0);
        w->writeBoolParam("translucency_on", translucencyOn != 0);
        w->writeFloatParam("ior", ior);
        w->writeFloatParam("fog_color_mult", fogColorMult);
        w->writeFloatParam("glossiness", glossiness);
        w->writeFloatParam("glossiness_tex_mult", glossinessTexMult);
        w->writeFloatParam("ior_tex_mult", iorTexMult);
        w->writeFloatParam("translucency_tex_mult", translucencyTexMult);
        w->writeFloatParam("scatter_coeff", scatterCoeff);
        w->writeFloatParam("scatter_direction", scatterDirection);
        w->writeFloatParam("thickness", thickness);
        w->writeFloatParam("transparency_tex_mult", transparencyTexMult);
        w->writeFloatParam("cutoff", cutoff);
        w->writeFloatParam("color_tex_mult", colorTexMult);
        w->writeIntParam("subdivs", subdivs);
        w->writePluginParam(L"transparency_tex", transparencyTexture, transparencyName);
        w->writePluginParam(L"color_tex", colorTexture, colorName);
        w->writePluginParam(L"glossiness_tex", glossinessTexture, glossyName);
        w->writePluginParam(L"ior_texture", iorTexture, iorName);
        w->writePluginParam(L"translucency_tex", translucencyTexture, translucencyName);
    });
}

} // namespace KelNyraCore
