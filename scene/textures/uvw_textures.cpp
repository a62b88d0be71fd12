// Textures placed by a UVW generator and held as embedded sub-records: bitmap, UVW, ramp, bulge,
// grid and cloth; and the Fresnel texture with its optional sub-texture slots.
#include "scene/textures/record_io.h"
#include "scene/textures/textures.h"

namespace KelNyraCore {

using namespace records;

namespace {

const NUtils::Color kWhite(1.0f, 1.0f, 1.0f);
constexpr float kTenth = 0.1f;

std::wstring sub(const std::wstring& url, const wchar_t* slot) { return url + L"/" + slot; }

} // namespace

// BitmapTexture

void BitmapTexture::setDefaults() {
    uvwgen.reset();
    bitmap.reset();
    tile = true;
}

// The two required sub-records are grouped: both type ids, then both records.
bool BitmapTexture::write(QuickArchive& a) {
    if (!uvwgen || !bitmap) return false;
    a.writeUInt(makeVersionWord(0, 1));
    a.writeInt(uvwgen->getTypeId());
    a.writeInt(bitmap->getTypeId());
    if (!uvwgen->write(a) || !bitmap->write(a)) return false;
    a.writeBool(tile);
    return true;
}

bool BitmapTexture::read(QuickArchive& a) {
    setDefaults();
    if (!acceptedVersion(readWord(a), a, 1, 1)) return false;
    if (!createFromId(a, uvwgen) || !createFromId(a, bitmap)) return false;
    if (!readSub(a, uvwgen) || !readSub(a, bitmap)) return false;
    a.readBool(tile);
    return !archiveFailed(a);
}

std::shared_ptr<BaseTexture> BitmapTexture::clone() {
    auto copy = std::make_shared<BitmapTexture>(*this);
    deepen(copy->uvwgen);
    deepen(copy->bitmap);
    return copy;
}

bool BitmapTexture::isEqual(std::shared_ptr<BaseTexture> other) {
    if (!isSameType(other)) return false;
    const auto& o = static_cast<const BitmapTexture&>(*other);
    return slotEqual(uvwgen, o.uvwgen) && slotEqual(bitmap, o.bitmap) && tile == o.tile;
}

void BitmapTexture::writeXml(SceneXMLWriter* w, std::wstring baseUrl) {
    const std::wstring url = baseUrl + L"/" + getPluginType();
    const std::wstring uvwUrl = sub(url, L"uvwgen"), bitmapUrl = sub(url, L"buffer");
    writeSubXml(w, uvwgen, uvwUrl);
    writeSubXml(w, bitmap, bitmapUrl);
    writeAsset(w, *this, url, [&] {
        w->writePluginParam(L"uvwgen", uvwgen, uvwUrl);
        w->writePluginParam(L"bitmap", bitmap, bitmapUrl);
        w->writeBoolParam("tile", tile);
    });
}

// FresnelTexture

void FresnelTexture::setDefaults() {
    black_color_tex.reset();
    white_color_tex.reset();
    fresnel_ior_tex.reset();
    refract_ior_tex.reset();
    white_color = kWhite;
    const float grey = 65.0f / 255.0f;
    black_color = NUtils::Color(grey, grey, grey);
    fresnel_ior = 1.55f;
    refract_ior = 1.55f;
    black_color_tex_mult = 1.0f;
    white_color_tex_mult = 1.0f;
    fresnel_ior_tex_mult = 1.0f;
    refract_ior_tex_mult = 1.0f;
}

bool FresnelTexture::write(QuickArchive& a) {
    a.writeUInt(makeVersionWord(0, 2));
    a.writeColor(white_color);
    a.writeColor(black_color);
    a.writeFloat(fresnel_ior);
    a.writeFloat(refract_ior);
    a.writeFloat(black_color_tex_mult);
    a.writeFloat(white_color_tex_mult);
    a.writeFloat(fresnel_ior_tex_mult);
    a.writeFloat(refract_ior_tex_mult);
    return writeOptional(a, black_color_tex) && writeOptional(a, white_color_tex) &&
           writeOptional(a, fresnel_ior_tex) && writeOptional(a, refract_ior_tex);
}

bool FresnelTexture::read(QuickArchive& a) {
    setDefaults();
    const unsigned version = acceptedVersion(readWord(a), a, 1, 2);
    if (!version) return false;
    a.readColor(white_color);
    a.readColor(black_color);
    a.readFloat(fresnel_ior);
    a.readFloat(refract_ior);
    if (version == 2) {
        a.readFloat(black_color_tex_mult);
        a.readFloat(white_color_tex_mult);
        a.readFloat(fresnel_ior_tex_mult);
        a.readFloat(refract_ior_tex_mult);
        if (!readOptional(a, black_color_tex) || !readOptional(a, white_color_tex) ||
            !readOptional(a, fresnel_ior_tex) || !readOptional(a, refract_ior_tex))
            return false;
    }
    return !archiveFailed(a);
}

std::shared_ptr<BaseTexture> FresnelTexture::clone() {
    auto copy = std::make_shared<FresnelTexture>(*this);
    deepen(copy->black_color_tex);
    deepen(copy->white_color_tex);
    deepen(copy->fresnel_ior_tex);
    deepen(copy->refract_ior_tex);
    return copy;
}

bool FresnelTexture::isEqual(std::shared_ptr<BaseTexture> other) {
    if (!isSameType(other)) return false;
    const auto& o = static_cast<const FresnelTexture&>(*other);
    return slotEqual(black_color_tex, o.black_color_tex) && slotEqual(white_color_tex, o.white_color_tex) &&
           slotEqual(fresnel_ior_tex, o.fresnel_ior_tex) && slotEqual(refract_ior_tex, o.refract_ior_tex) &&
           white_color == o.white_color && black_color == o.black_color && fresnel_ior == o.fresnel_ior &&
           refract_ior == o.refract_ior && black_color_tex_mult == o.black_color_tex_mult &&
           white_color_tex_mult == o.white_color_tex_mult && fresnel_ior_tex_mult == o.fresnel_ior_tex_mult &&
           refract_ior_tex_mult == o.refract_ior_tex_mult;
}

void FresnelTexture::writeXml(SceneXMLWriter* w, std::wstring baseUrl) {
    const std::wstring url = baseUrl + L"/" + getPluginType();
    const std::wstring blackUrl = sub(url, L"reflection_tex"), whiteUrl = sub(url, L"refraction_tex"),
                       fresnelUrl = sub(url, L"fresnel_ior_tex"), refractUrl = sub(url, L"refract_ior_tex");
    writeSubXml(w, black_color_tex, blackUrl);
    writeSubXml(w, white_color_tex, whiteUrl);
    writeSubXml(w, fresnel_ior_tex, fresnelUrl);
    writeSubXml(w, refract_ior_tex, refractUrl);
    writeAsset(w, *this, url, [&] {
        w->writeColorParam("white_color", white_color);
        w->writeColorParam("black_color", black_color);
        w->writeFloatParam("fresnel_ior", fresnel_ior);
        w->writeFloatParam("refract_ior", refract_ior);
        w->writeFloatParam("black_color_tex_mult", black_color_tex_mult);
        w->writeFloatParam("white_color_tex_mult", white_color_tex_mult);
        w->writeFloatParam("fresnel_ior_tex_mult", fresnel_ior_tex_mult);
        w->writeFloatParam("refract_ior_tex_mult", refract_ior_tex_mult);
        w->writePluginParam(L"black_color_tex", black_color_tex, blackUrl);
        w->writePluginParam(L"white_color_tex", white_color_tex, whiteUrl);
        w->writePluginParam(L"fresnel_ior_tex", fresnel_ior_tex, fresnelUrl);
        w->writePluginParam(L"refract_ior_tex", refract_ior_tex, refractUrl);
        w->writeBoolParam("old_way", true);
    });
}

// UVWTexture

void UVWTexture::setDefaults() { uvwgen.reset(); }

// The record has no form for a missing generator: such a texture is refused and nothing written.
bool UVWTexture::write(QuickArchive& a) {
    if (!uvwgen) return false;
    a.writeUInt(makeVersionWord(0, 1));
    return writeEmbedded(a, uvwgen);
}

bool UVWTexture::read(QuickArchive& a) {
    const unsigned word = readWord(a);
    setDefaults();
    if (!acceptedVersion(word, a, 1, 1)) return false;
    return readEmbedded(a, uvwgen);
}

std::shared_ptr<BaseTexture> UVWTexture::clone() {
    auto copy = std::make_shared<UVWTexture>(*this);
    deepen(copy->uvwgen);
    return copy;
}

bool UVWTexture::isEqual(std::shared_ptr<BaseTexture> other) {
    if (!isSameType(other)) return false;
    return slotEqual(uvwgen, static_cast<const UVWTexture&>(*other).uvwgen);
}

void UVWTexture::writeXml(SceneXMLWriter* w, std::wstring baseUrl) {
    const std::wstring url = baseUrl + L"/" + getPluginType(), uvwUrl = sub(url, L"uvwgen");
    writeSubXml(w, uvwgen, uvwUrl);
    writeAsset(w, *this, url, [&] { w->writePluginParam(L"uvwgen", uvwgen, uvwUrl); });
}

// RampTexture

void RampTexture::setDefaults() {
    uvwgen.reset();
    colors.reset();
    positions = 0.5f;
    u_wave = 0.0f;
    v_wave = 0.0f;
    type = 0;
    interpolation = 1;
}

// Both sub-records are required; a ramp without them is refused and nothing written.
bool RampTexture::write(QuickArchive& a) {
    if (!uvwgen || !colors) return false;
    a.writeUInt(makeVersionWord(0, 1));
    if (!writeEmbedded(a, uvwgen) || !writeEmbedded(a, colors)) return false;
    a.writeFloat(positions);
    a.writeFloat(u_wave);
    a.writeFloat(v_wave);
    a.writeInt(type);
    a.writeInt(interpolation);
    return true;
}

bool RampTexture::read(QuickArchive& a) {
    const unsigned word = readWord(a);
    setDefaults();
    if (!acceptedVersion(word, a, 1, 1)) return false;
    if (!readEmbedded(a, uvwgen) || !readEmbedded(a, colors)) return false;
    a.readFloat(positions);
    a.readFloat(u_wave);
    a.readFloat(v_wave);
    a.readInt(type);
    a.readInt(interpolation);
    return !archiveFailed(a);
}

std::shared_ptr<BaseTexture> RampTexture::clone() {
    auto copy = std::make_shared<RampTexture>(*this);
    deepen(copy->uvwgen);
    deepen(copy->colors);
    return copy;
}

bool RampTexture::isEqual(std::shared_ptr<BaseTexture> other) {
    if (!isSameType(other)) return false;
    const auto& o = static_cast<const RampTexture&>(*other);
    return slotEqual(uvwgen, o.uvwgen) && slotEqual(colors, o.colors) && positions == o.positions &&
           u_wave == o.u_wave && v_wave == o.v_wave && type == o.type && interpolation == o.interpolation;
}

void RampTexture::writeXml(SceneXMLWriter* w, std::wstring baseUrl) {
    const std::wstring url = baseUrl + L"/" + getPluginType();
    const std::wstring uvwUrl = sub(url, L"uvwgen"), colorsUrl = sub(url, L"colors");
    writeSubXml(w, uvwgen, uvwUrl);
    writeSubXml(w, colors, colorsUrl);
    writeAsset(w, *this, url, [&] {
        w->writePluginParam(L"uvwgen", uvwgen, uvwUrl);
        w->writePluginParam(L"colors", colors, colorsUrl);
        w->writeFloatParam("positions", positions);
        w->writeFloatParam("u_wave", u_wave);
        w->writeFloatParam("v_wave", v_wave);
        w->writeIntParam("type", type);
        w->writeIntParam("interpolation", interpolation);
    });
}

// BulgeTexture

void BulgeTexture::setDefaults() {
    uvwgen.reset();
    u_width = kTenth;
    v_width = kTenth;
}

// A bulge without its generator is refused before anything is written.
bool BulgeTexture::write(QuickArchive& a) {
    if (!uvwgen) return false;
    a.writeUInt(makeVersionWord(0, 1));
    if (!writeEmbedded(a, uvwgen)) return false;
    a.writeFloat(u_width);
    a.writeFloat(v_width);
    return true;
}

bool BulgeTexture::read(QuickArchive& a) {
    const unsigned word = readWord(a);
    setDefaults();
    if (!acceptedVersion(word, a, 1, 1)) return false;
    if (!readEmbedded(a, uvwgen)) return false;
    a.readFloat(u_width);
    a.readFloat(v_width);
    return !archiveFailed(a);
}

std::shared_ptr<BaseTexture> BulgeTexture::clone() {
    auto copy = std::make_shared<BulgeTexture>(*this);
    deepen(copy->uvwgen);
    return copy;
}

bool BulgeTexture::isEqual(std::shared_ptr<BaseTexture> other) {
    if (!isSameType(other)) return false;
    const auto& o = static_cast<const BulgeTexture&>(*other);
    return slotEqual(uvwgen, o.uvwgen) && u_width == o.u_width && v_width == o.v_width;
}

void BulgeTexture::writeXml(SceneXMLWriter* w, std::wstring baseUrl) {
    const std::wstring url = baseUrl + L"/" + getPluginType(), uvwUrl = sub(url, L"uvwgen");
    writeSubXml(w, uvwgen, uvwUrl);
    writeAsset(w, *this, url, [&] {
        w->writePluginParam(L"uvwgen", uvwgen, uvwUrl);
        w->writeFloatParam("u_width", u_width);
        w->writeFloatParam("v_width", v_width);
    });
}

// GridTexture

void GridTexture::setDefaults() {
    uvwgen.reset();
    line_color.reset();
    fill_color.reset();
    extraFloat1 = 1.0f;
    extraFloat2 = 1.0f;
    u_width = kTenth;
    v_width = kTenth;
}

bool GridTexture::write(QuickArchive& a) {
    if (!uvwgen || !line_color || !fill_color) return false;
    a.writeUInt(makeVersionWord(0, 2));
    if (!writeEmbedded(a, uvwgen) || !writeEmbedded(a, line_color) || !writeEmbedded(a, fill_color)) return false;
    a.writeFloat(extraFloat1);
    a.writeFloat(extraFloat2);
    a.writeFloat(u_width);
    a.writeFloat(v_width);
    return true;
}

bool GridTexture::read(QuickArchive& a) {
    const unsigned word = readWord(a);
    setDefaults();
    const unsigned version = acceptedVersion(word, a, 1, 2);
    if (!version) return false;
    if (!readEmbedded(a, uvwgen) || !readEmbedded(a, line_color) || !readEmbedded(a, fill_color)) return false;
    if (version == 2) {
        a.readFloat(extraFloat1);
        a.readFloat(extraFloat2);
    }
    a.readFloat(u_width);
    a.readFloat(v_width);
    return !archiveFailed(a);
}

std::shared_ptr<BaseTexture> GridTexture::clone() {
    auto copy = std::make_shared<GridTexture>(*this);
    deepen(copy->uvwgen);
    deepen(copy->line_color);
    deepen(copy->fill_color);
    return copy;
}

bool GridTexture::isEqual(std::shared_ptr<BaseTexture> other) {
    if (!isSameType(other)) return false;
    const auto& o = static_cast<const GridTexture&>(*other);
    return slotEqual(uvwgen, o.uvwgen) && slotEqual(line_color, o.line_color) && slotEqual(fill_color, o.fill_color) &&
           extraFloat1 == o.extraFloat1 && extraFloat2 == o.extraFloat2 && u_width == o.u_width &&
           v_width == o.v_width;
}

void GridTexture::writeXml(SceneXMLWriter* w, std::wstring baseUrl) {
    const std::wstring url = baseUrl + L"/" + getPluginType();
    const std::wstring uvwUrl = sub(url, L"uvwgen"), lineUrl = sub(url, L"line_color"),
                       fillUrl = sub(url, L"fill_color");
    writeSubXml(w, uvwgen, uvwUrl);
    writeSubXml(w, line_color, lineUrl);
    writeSubXml(w, fill_color, fillUrl);
    writeAsset(w, *this, url, [&] {
        w->writePluginParam(L"uvwgen", uvwgen, uvwUrl);
        w->writePluginParam(L"line_color", line_color, lineUrl);
        w->writePluginParam(L"fill_color", fill_color, fillUrl);
        w->writeFloatParam("u_width", u_width);
        w->writeFloatParam("v_width", v_width);
    });
}

// ClothTexture

void ClothTexture::setDefaults() {
    uvwgen.reset();
    gap_color = NUtils::AColor(kWhite);
    u_color = NUtils::AColor(NUtils::Color(0.0f, 0.0f, 0.0f));
    v_color = NUtils::AColor(kWhite);
    u_width = kTenth;
    v_width = kTenth;
    tile = true;
}

bool ClothTexture::write(QuickArchive& a) {
    if (!uvwgen) return false;
    a.writeUInt(makeVersionWord(0, 2));
    if (!writeEmbedded(a, uvwgen)) return false;
    a.writeAColor(gap_color);
    a.writeAColor(u_color);
    a.writeAColor(v_color);
    a.writeFloat(u_width);
    a.writeFloat(v_width);
    a.writeBool(tile);
    return true;
}

bool ClothTexture::read(QuickArchive& a) {
    const unsigned word = readWord(a);
    setDefaults();
    const unsigned version = acceptedVersion(word, a, 1, 2);
    if (!version) return false;
    if (!readEmbedded(a, uvwgen)) return false;
    a.readAColor(gap_color);
    a.readAColor(u_color);
    a.readAColor(v_color);
    a.readFloat(u_width);
    a.readFloat(v_width);
    if (version == 2) a.readBool(tile);
    return !archiveFailed(a);
}

std::shared_ptr<BaseTexture> ClothTexture::clone() {
    auto copy = std::make_shared<ClothTexture>(*this);
    deepen(copy->uvwgen);
    return copy;
}

namespace {
bool same(const NUtils::AColor& a, const NUtils::AColor& b) { return a.color == b.color && a.alpha == b.alpha; }
} // namespace

bool ClothTexture::isEqual(std::shared_ptr<BaseTexture> other) {
    if (!isSameType(other)) return false;
    const auto& o = static_cast<const ClothTexture&>(*other);
    return slotEqual(uvwgen, o.uvwgen) && same(gap_color, o.gap_color) && same(u_color, o.u_color) &&
           same(v_color, o.v_color) && u_width == o.u_width && v_width == o.v_width && tile == o.tile;
}

void ClothTexture::writeXml(SceneXMLWriter* w, std::wstring baseUrl) {
    const std::wstring url = baseUrl + L"/" + getPluginType(), uvwUrl = sub(url, L"uvwgen");
    writeSubXml(w, uvwgen, uvwUrl);
    writeAsset(w, *this, url, [&] {
        w->writePluginParam(L"uvwgen", uvwgen, uvwUrl);
        w->writeAColorParam("gap_color", gap_color);
        w->writeAColorParam("u_color", u_color);
        w->writeAColorParam("v_color", v_color);
        w->writeFloatParam("u_width", u_width);
        w->writeFloatParam("v_width", v_width);
        w->writeBoolParam("tile_u", tile);
        w->writeBoolParam("tile_v", tile);
    });
}

} // namespace KelNyraCore
