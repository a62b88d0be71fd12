#include "scene/materials/brdfs.h"

#include "scene/factories.h"
#include "scene/textures/record_io.h"
#include "scene/textures/textures.h"

namespace KelNyraCore {

using records::readOptional;

namespace {

// An image path of the oldest records: a bitmap texture for it, or no texture for an empty path.
void readPathTexture(QuickArchive& a, std::shared_ptr<BaseTexture>& slot) {
    std::wstring path;
    a.readWString(path);
    slot = createBitmapTexture(path);
}

// The amount texture of the older reflection records: a Fresnel texture of the stored index when
// the Fresnel switch is on.
void applyFresnelSwitch(int fresnelSwitch, float fresnelIndex, std::shared_ptr<BaseTexture>& amountTexture) {
    if (!fresnelSwitch) return;
    auto fresnel = std::make_shared<FresnelTexture>();
    fresnel->fresnel_ior = fresnelIndex;
    amountTexture = fresnel;
}

// The start of a reflection layer's read: the defaults without the default amount texture (a
// stored slot or an older record's Fresnel switch gives it). The version read, 0 when refused.
template <typename R>
unsigned startReflectionRead(R& r, QuickArchive& a) {
    const unsigned word = records::readWord(a);
    r.setDefaults();
    const unsigned version = records::acceptedVersion(word, a, 1, R::layout.version);
    if (version) r.amountTexture.reset();
    return version;
}

} // namespace

// Diffuse_BRDF

bool Diffuse_BRDF::read(QuickArchive& a) {
    const unsigned version = records::readFromDefaults(*this, a, layout.version);
    if (!version) return false;
    if (version == 1) {
        readPathTexture(a, colorTexture);
        readPathTexture(a, transparencyTexture);
    }
    return !archiveFailed(a);
}

// Light_BRDF

// Version 1 stores color, intensity and the transparency multiplier (the fields its table rows
// give it), then the transparency texture's path.
bool Light_BRDF::read(QuickArchive& a) {
    const unsigned version = records::readFromDefaults(*this, a, layout.version);
    if (!version) return false;
    if (version == 2) readPathTexture(a, colorTexture);
    if (version <= 2) readPathTexture(a, transparencyTexture);
    return !archiveFailed(a);
}

// GlossyReflection_BRDF (Phong and Blinn)

bool GlossyReflection_BRDF::read(QuickArchive& a) {
    const unsigned version = startReflectionRead(*this, a);
    if (!version) return false;
    if (version == layout.version) return records::readFields(*this, a, version);
    a.readColor(color);
    a.readColor(amount);
    a.readFloat(hilightGlossiness);
    a.readFloat(reflectionGlossiness);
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

// Mirror_BRDF

bool Mirror_BRDF::read(QuickArchive& a) {
    const unsigned version = startReflectionRead(*this, a);
    if (!version) return false;
    if (version == layout.version) return records::readFields(*this, a, version);
    a.readColor(color);
    a.readColor(amount);
    a.readFloat(transparencyTexMult);
    float fresnelIndex = 0.0f;
    int fresnelSwitch = 0;
    a.readFloat(fresnelIndex);
    a.readFloat(cutoff);
    a.readInt(fresnelSwitch);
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
    applyFresnelSwitch(fresnelSwitch, fresnelIndex, amountTexture);
    return version < 4 || Base_BRDF::read(a);
}

// Glass_BRDF

// Only the base part is reset: what an older record lacks keeps the record's values.
bool Glass_BRDF::read(QuickArchive& a) {
    const unsigned word = records::readWord(a);
    setBaseDefaults();
    const unsigned version = records::acceptedVersion(word, a, 1, layout.version);
    if (!version) return false;
    if (version >= 5) return records::readFields(*this, a, version);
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
    a.readFloat(transparencyTexMult);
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
    return !archiveFailed(a);
}

} // namespace KelNyraCore
