#include "scene/factories.h"

#include <array>

#include "scene/lights.h"
#include "scene/textures/bitmap_uvw.h"
#include "scene/textures/textures.h"

namespace KelNyraCore {

namespace {

const std::wstring kNoName;

const std::array<std::wstring, 13> kTextureNames = {
    L"Bitmap", L"Fresnel", L"UVW",    L"Noise", L"Checker", L"AColor", L"Grid",
    L"Cloth",  L"Bulge",   L"Invert", L"Blend", L"Ramp",    L"Sky",
};

const std::array<std::wstring, 9> kLightNames = {
    L"Infinite Direct Light", L"Positional Direct Light", L"Omni Light", L"Rectangle Light", L"Spot Light",
    L"Sun Light",             L"IES Light",               L"Sphere Light", L"Invalid Light",
};

const std::array<std::wstring, 3> kFilterNames = {L"No filter", L"Mip-map", L"Summed-area"};

const std::array<std::wstring, 4> kEnvironmentMappingNames = {L"angular", L"cubic", L"spherical", L"mirror_ball"};

template <size_t N>
const std::wstring& entry(const std::array<std::wstring, N>& table, int index) {
    return index >= 0 && static_cast<size_t>(index) < N ? table[static_cast<size_t>(index)] : kNoName;
}

} // namespace

std::shared_ptr<BaseTexture> createTexture(int typeId) {
    switch (typeId) {
    case BitmapTexture::TypeId: return std::make_shared<BitmapTexture>();
    case FresnelTexture::TypeId: return std::make_shared<FresnelTexture>();
    case UVWTexture::TypeId: return std::make_shared<UVWTexture>();
    case NoiseTexture::TypeId: return std::make_shared<NoiseTexture>();
    case CheckerTexture::TypeId: return std::make_shared<CheckerTexture>();
    case AColorTexture::TypeId: return std::make_shared<AColorTexture>();
    case GridTexture::TypeId: return std::make_shared<GridTexture>();
    case ClothTexture::TypeId: return std::make_shared<ClothTexture>();
    case BulgeTexture::TypeId: return std::make_shared<BulgeTexture>();
    case InvertTexture::TypeId: return std::make_shared<InvertTexture>();
    case BlendTexture::TypeId: return std::make_shared<BlendTexture>();
    case RampTexture::TypeId: return std::make_shared<RampTexture>();
    case SkyTexture::TypeId: return std::make_shared<SkyTexture>();
    default: return nullptr;
    }
}

std::shared_ptr<BaseUVW> createUVW(int typeId) {
    switch (typeId) {
    case GenPlanarWorldUVW::TypeId: return std::make_shared<GenPlanarWorldUVW>();
    case GenObjectUVW::TypeId: return std::make_shared<GenObjectUVW>();
    case GenEnvironmentUVW::TypeId: return std::make_shared<GenEnvironmentUVW>();
    case GenChannelUVW::TypeId: return std::make_shared<GenChannelUVW>();
    default: return nullptr;
    }
}

std::shared_ptr<BaseBitmap> createBitmap(int typeId) {
    return typeId == BitmapBuffer::TypeId ? std::make_shared<BitmapBuffer>() : nullptr;
}

std::shared_ptr<BaseLight> createLight(int typeId) {
    switch (typeId) {
    case MayaDirectLight::TypeId: return std::make_shared<MayaDirectLight>();
    case OmniLight::TypeId: return std::make_shared<OmniLight>();
    case RectangleLight::TypeId: return std::make_shared<RectangleLight>();
    case SpotLight::TypeId: return std::make_shared<SpotLight>();
    case SunLight::TypeId: return std::make_shared<SunLight>();
    case IESLight::TypeId: return std::make_shared<IESLight>();
    case SphereLight::TypeId: return std::make_shared<SphereLight>();
    default: return nullptr;
    }
}

std::shared_ptr<BaseTexture> createBitmapTexture(const std::wstring& path) {
    if (path.empty()) return nullptr;
    auto texture = std::dynamic_pointer_cast<BitmapTexture>(createTexture(BitmapTexture::TypeId));
    if (!texture) return nullptr;
    texture->uvwgen = createUVW(GenChannelUVW::TypeId);
    auto bitmap = std::dynamic_pointer_cast<BitmapBuffer>(createBitmap(BitmapBuffer::TypeId));
    if (!texture->uvwgen || !bitmap) return nullptr;
    bitmap->file = path;
    texture->bitmap = bitmap;
    return texture;
}

namespace {

void invert(NUtils::Color& c) { c = c.whiteComplement(); }
void invert(NUtils::AColor& c) { c.color = c.color.whiteComplement(); }

// Runs f on the texture as a T; a record of another class with the same type id is left alone.
template <typename T, typename F>
void as(BaseTexture& texture, F&& f) {
    if (auto* record = dynamic_cast<T*>(&texture)) f(*record);
}

} // namespace

void invertTextureColors(std::shared_ptr<BaseTexture> texture) {
    if (!texture) return;
    BaseTexture& t = *texture;
    switch (t.getTypeId()) {
    case FresnelTexture::TypeId:
        as<FresnelTexture>(t, [](FresnelTexture& f) {
            invert(f.white_color);
            invert(f.black_color);
            invertTextureColors(f.black_color_tex);
            invertTextureColors(f.white_color_tex);
        });
        break;
    case NoiseTexture::TypeId:
        as<NoiseTexture>(t, [](NoiseTexture& n) {
            invert(n.color1);
            invert(n.color2);
            invertTextureColors(n.color1_tex);
            invertTextureColors(n.color2_tex);
        });
        break;
    case CheckerTexture::TypeId:
        as<CheckerTexture>(t, [](CheckerTexture& c) {
            invertTextureColors(c.white_color);
            invertTextureColors(c.black_color);
        });
        break;
    case AColorTexture::TypeId: as<AColorTexture>(t, [](AColorTexture& c) { invert(c.texture); }); break;
    case GridTexture::TypeId:
        as<GridTexture>(t, [](GridTexture& g) {
            invertTextureColors(g.line_color);
            invertTextureColors(g.fill_color);
        });
        break;
    case ClothTexture::TypeId:
        as<ClothTexture>(t, [](ClothTexture& c) {
            invert(c.gap_color);
            invert(c.u_color);
            invert(c.v_color);
        });
        break;
    case InvertTexture::TypeId: as<InvertTexture>(t, [](InvertTexture& i) { invertTextureColors(i.texture); }); break;
    case BlendTexture::TypeId:
        as<BlendTexture>(t, [](BlendTexture& b) {
            invertTextureColors(b.color_a);
            invertTextureColors(b.color_b);
        });
        break;
    default: break;  // bitmap, UVW, bulge, ramp and sky textures have no colours of their own
    }
}

const std::wstring& textureTypeName(int typeId) { return entry(kTextureNames, typeId); }
const std::wstring& lightTypeName(int typeId) { return entry(kLightNames, typeId); }
const std::wstring& bitmapFilterName(int index) { return entry(kFilterNames, index); }
const std::wstring& environmentMappingName(int mappingType) { return entry(kEnvironmentMappingNames, mappingType); }

std::shared_ptr<SunLight>& defaultSunLight() {
    static std::shared_ptr<SunLight> sun = std::make_shared<SunLight>(L"Default", DEFAULT_SUN_ID);
    return sun;
}

} // namespace KelNyraCore
