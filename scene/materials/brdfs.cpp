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

// What the older reflection records store instead of an amount texture: a Fresnel switch and index.
struct FresnelSwitch {
    int on = 0;
    float index = 0.0f;
};

// A reflection layer's read, from the defaults without the default amount texture (a stored slot
// or an older record's Fresnel switch gives it). The current version follows the table; an older
// one is read by `readOlder(version, fresnel)` (false when a sub-record fails), then its Fresnel
// switch gives the amount texture and, from version `baseSince` on, the base record follows.
template <typename R, typename Older>
bool readReflection(R& r, QuickArchive& a, unsigned baseSince, Older readOlder) {
    const unsigned word = records::readWord(a);
    r.setDefaults();
    const unsigned version = records::acceptedVersion(word, a, 1, R::layout.version);
    if (!version) return false;
    r.amountTexture.reset();
    if (version == R::layout.version) return records::readFields(r, a, version);
    FresnelSwitch fresnel;
    if (!readOlder(version, fresnel) || archiveFailed(a)) return false;
    if (fresnel.on) {
        auto texture = std::make_shared<FresnelTexture>();
        texture->fresnel_ior = fresnel.index;
        r.amountTexture = texture;
    }
    return version < baseSince || r.Base_BRDF::read(a);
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
    return readReflection(*this, a, 5, [&](unsigned version, FresnelSwitch& fresnel) {
        a.readColor(color);
        a.readColor(amount);
        a.readFloat(hilightGlossiness);
        a.readFloat(reflectionGlossiness);
        a.readFloat(fresnel.index);
        a.readFloat(cutoff);
        a.readInt(subdivs);
        a.readInt(fresnel.on);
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
        return true;
    });
}

// Mirror_BRDF

bool Mirror_BRDF::read(QuickArchive& a) {
    return readReflection(*this, a, 4, [&](unsigned version, FresnelSwitch& fresnel) {
        a.readColor(color);
        a.readColor(amount);
        a.readFloat(transparencyTexMult);
        a.readFloat(fresnel.index);
        a.readFloat(cutoff);
        a.readInt(fresnel.on);
        a.readInt(extraInt);
        if (version > 2) {
            a.readFloat(colorTexMult);
            return readOptional(a, amountTexture) && readOptional(a, colorTexture);
        }
        readPathTexture(a, amountTexture);
        if (version == 2) {
            a.readFloat(colorTexMult);
            readPathTexture(a, colorTexture);
        }
        return true;
    });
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
