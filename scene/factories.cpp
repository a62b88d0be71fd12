/*
 * Creates scene records from their type ids, inverts texture colours in place and looks up display
 * names. The create functions pass a family's list of record types to createRecord, which gives an
 * empty pointer when no type has the id. Inversion picks the colour members by type id and calls
 * itself for sub-textures. The name tables are indexed by position, so the order of their entries
 * must follow the ids.
 */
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

// Names reach further than records: ids 1 and 8 have a name here, but createLight gives an empty
// pointer for them.
const std::array<std::wstring, 9> kLightNames = {
    L"Infinite Direct Light", L"Positional Direct Light", L"Omni Light", L"Rectangle Light", L"Spot Light",
    L"Sun Light",             L"IES Light",               L"Sphere Light", L"Invalid Light",
};

const std::array<std::wstring, 3> kFilterNames = {L"No filter", L"Mip-map", L"Summed-area"};

const std::array<std::wstring, 4> kEnvironmentMappingNames = {L"angular", L"cubic", L"spherical", L"mirror_ball"};

template <size_t N>
const std::wstring& entry(const std::array<std::wstring, N>& table, int index) {
    // The result is a reference, so the fallback has to be the static kNoName; a temporary empty
    // string would be gone on return.
    return index >= 0 && static_cast<size_t>(index) < N ? table[static_cast<size_t>(index)] : kNoName;
}

} // namespace

std::shared_ptr<BaseTexture> createTexture(int typeId) { return createRecord<BaseTexture>(TextureTypes(), typeId); }

std::shared_ptr<BaseUVW> createUVW(int typeId) {
    return createRecord<BaseUVW>(RecordTypes<GenPlanarWorldUVW, GenObjectUVW, GenEnvironmentUVW, GenChannelUVW>(),
                                 typeId);
}

std::shared_ptr<BaseBitmap> createBitmap(int typeId) {
    return createRecord<BaseBitmap>(RecordTypes<BitmapBuffer>(), typeId);
}

std::shared_ptr<BaseLight> createLight(int typeId) {
    return createRecord<BaseLight>(
        RecordTypes<MayaDirectLight, OmniLight, RectangleLight, SpotLight, SunLight, IESLight, SphereLight>(), typeId);
}

// Only the path is stored; the image file is not opened here, so a path that names no file still
// gives a texture.
std::shared_ptr<BaseTexture> createBitmapTexture(const std::wstring& path) {
    if (path.empty()) return nullptr;
    // The factory returns the family base, and the cast is needed to reach the uvwgen and bitmap
    // members.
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
// Only the colour part is replaced; whatever else the AColor holds stays as it was.
void invert(NUtils::AColor& c) { c.color = c.color.whiteComplement(); }
// The recursive step: a sub-texture goes through the same type switch as its parent and is changed
// in place, so other holders of that record see the change too.
void invert(std::shared_ptr<BaseTexture>& sub) { invertTextureColors(sub); }

// Inverts the named colours and colour sub-textures of the texture as a T, in the order named; a
// record of another class with the same type id is left alone.
template <typename T, typename... Members>
void invertFields(BaseTexture& texture, Members T::*... members) {
    if (auto* record = dynamic_cast<T*>(&texture)) (invert(record->*members), ...);
}

} // namespace

// Bitmap, UVW, bulge, ramp and sky textures have no colours of their own.
void invertTextureColors(std::shared_ptr<BaseTexture> texture) {
    // This also ends the recursion for a record whose sub-texture pointer is empty.
    if (!texture) return;
    BaseTexture& t = *texture;
    using F = FresnelTexture;
    using N = NoiseTexture;
    switch (t.getTypeId()) {
    case F::TypeId: return invertFields<F>(t, &F::white_color, &F::black_color, &F::black_color_tex, &F::white_color_tex);
    case N::TypeId: return invertFields<N>(t, &N::color1, &N::color2, &N::color1_tex, &N::color2_tex);
    case CheckerTexture::TypeId:
        return invertFields<CheckerTexture>(t, &CheckerTexture::white_color, &CheckerTexture::black_color);
    case AColorTexture::TypeId: return invertFields<AColorTexture>(t, &AColorTexture::texture);
    case GridTexture::TypeId: return invertFields<GridTexture>(t, &GridTexture::line_color, &GridTexture::fill_color);
    case ClothTexture::TypeId:
        return invertFields<ClothTexture>(t, &ClothTexture::gap_color, &ClothTexture::u_color, &ClothTexture::v_color);
    case InvertTexture::TypeId: return invertFields<InvertTexture>(t, &InvertTexture::texture);
    case BlendTexture::TypeId: return invertFields<BlendTexture>(t, &BlendTexture::color_a, &BlendTexture::color_b);
    default: return;
    }
}

const std::wstring& textureTypeName(int typeId) { return entry(kTextureNames, typeId); }
const std::wstring& lightTypeName(int typeId) { return entry(kLightNames, typeId); }
const std::wstring& bitmapFilterName(int index) { return entry(kFilterNames, index); }
const std::wstring& environmentMappingName(int mappingType) { return entry(kEnvironmentMappingNames, mappingType); }

// The sun is created on the first call, and C++ guarantees that this happens once even when
// threads race. Callers get a reference to the shared pointer itself, so assigning to it replaces
// the default sun for the whole process.
std::shared_ptr<SunLight>& defaultSunLight() {
    static std::shared_ptr<SunLight> sun = std::make_shared<SunLight>(L"Default", DEFAULT_SUN_ID);
    return sun;
}

} // namespace KelNyraCore
