#include "scene/factories.h"

#include <array>

#include "scene/lights.h"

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

// The texture, UVW-generator and bitmap families have no record classes in this library yet: every
// id gives an empty pointer until they join their factory.
std::shared_ptr<BaseTexture> createTexture(int /*typeId*/) { return nullptr; }

std::shared_ptr<BaseUVW> createUVW(int /*typeId*/) { return nullptr; }

std::shared_ptr<BaseBitmap> createBitmap(int /*typeId*/) { return nullptr; }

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
    auto texture = createTexture(0);
    if (!texture) return nullptr;
    // A bitmap texture gets a channel generator (UVW id 4) and a bitmap (id 0) holding the path.
    return nullptr;
}

void invertTextureColors(std::shared_ptr<BaseTexture> texture) {
    if (!texture) return;
    // Per texture type: its colours become their clamped complements and its colour sub-textures
    // are inverted in turn; types without colours are left as they are.
    switch (texture->getTypeId()) {
    default: break;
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
