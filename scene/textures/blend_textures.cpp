// Textures built on sub-texture slots: blend, noise, invert, checker; and the constant colour.
#include "scene/textures/bitmap_uvw.h"
#include "scene/textures/record_io.h"
#include "scene/textures/textures.h"

namespace KelNyraCore {

using namespace records;

namespace {

const NUtils::Color kWhite(1.0f, 1.0f, 1.0f);
const NUtils::Color kBlack(0.0f, 0.0f, 0.0f);

std::wstring sub(const std::wstring& url, const wchar_t* slot) { return url + L"/" + slot; }

} // namespace

// BlendTexture

void BlendTexture::setDefaults() {
    color_a.reset();
    color_b.reset();
    color_a_factor = 1.0f;
    color_b_factor = 1.0f;
    blend_amount = 0.5f;
}

// Each factor is stored only behind its present slot.
bool BlendTexture::write(QuickArchive& a) {
    a.writeUInt(makeVersionWord(0, 2));
    if (!writeOptional(a, color_a)) return false;
    if (color_a) a.writeFloat(color_a_factor);
    if (!writeOptional(a, color_b)) return false;
    if (color_b) a.writeFloat(color_b_factor);
    a.writeFloat(blend_amount);
    return true;
}

bool BlendTexture::read(QuickArchive& a) {
    const unsigned word = readWord(a);
    setDefaults();
    const unsigned version = acceptedVersion(word, a, 1, 2);
    if (!version) return false;
    if (!readOptional(a, color_a)) return false;
    if (version == 2 && color_a) a.readFloat(color_a_factor);
    if (!readOptional(a, color_b)) return false;
    if (version == 2 && color_b) a.readFloat(color_b_factor);
    a.readFloat(blend_amount);
    return !archiveFailed(a);
}

std::shared_ptr<BaseTexture> BlendTexture::clone() {
    auto copy = std::make_shared<BlendTexture>(*this);
    deepen(copy->color_a);
    deepen(copy->color_b);
    return copy;
}

bool BlendTexture::isEqual(std::shared_ptr<BaseTexture> other) {
    if (!isSameType(other)) return false;
    const auto& o = static_cast<const BlendTexture&>(*other);
    return slotEqual(color_a, o.color_a) && slotEqual(color_b, o.color_b) && color_a_factor == o.color_a_factor &&
           color_b_factor == o.color_b_factor && blend_amount == o.blend_amount;
}

void BlendTexture::writeXml(SceneXMLWriter* w, std::wstring baseUrl) {
    const std::wstring url = baseUrl + L"/" + getPluginType();
    const std::wstring aUrl = sub(url, L"color_a"), bUrl = sub(url, L"color_b");
    writeSubXml(w, color_a, aUrl);
    writeSubXml(w, color_b, bUrl);
    writeAsset(w, *this, url, [&] {
        w->writePluginParam(L"color_a", color_a, aUrl);
        w->writePluginParam(L"color_b", color_b, bUrl);
        w->writeFloatParam("blend_amount", blend_amount);
    });
}

// NoiseTexture

void NoiseTexture::setDefaults() {
    uvwgen.reset();
    color1_tex.reset();
    color2_tex.reset();
    color1 = kWhite;
    color2 = kBlack;
    persistence = 1.0f;
    amplitude_ratio = 1.0f;
    frequency_ratio = 2.0f;
    frequency1 = 1.0f;
    amplitude1 = 1.0f;
    size = 1.0f;
    mix_ratio = 0.5f;
    bias = 0.0f;
    color1_tex_mult = 1.0f;
    color2_tex_mult = 1.0f;
    octaves = 3;
    noiseType = 0;
    inflection = 0;
}

bool NoiseTexture::write(QuickArchive& a) {
    if (!uvwgen) return false;
    a.writeUInt(makeVersionWord(0, 1));
    if (!writeEmbedded(a, uvwgen) || !writeOptional(a, color1_tex) || !writeOptional(a, color2_tex)) return false;
    a.writeColor(color1);
    a.writeColor(color2);
    for (float v : {persistence, amplitude_ratio, frequency_ratio, frequency1, amplitude1, size, mix_ratio, bias,
                    color1_tex_mult, color2_tex_mult})
        a.writeFloat(v);
    a.writeInt(octaves);
    a.writeInt(noiseType);
    a.writeInt(inflection);
    return true;
}

bool NoiseTexture::read(QuickArchive& a) {
    const unsigned word = readWord(a);
    setDefaults();
    if (!acceptedVersion(word, a, 1, 1)) return false;
    if (!readEmbedded(a, uvwgen) || !readOptional(a, color1_tex) || !readOptional(a, color2_tex)) return false;
    a.readColor(color1);
    a.readColor(color2);
    for (float* v : {&persistence, &amplitude_ratio, &frequency_ratio, &frequency1, &amplitude1, &size, &mix_ratio,
                     &bias, &color1_tex_mult, &color2_tex_mult})
        a.readFloat(*v);
    a.readInt(octaves);
    a.readInt(noiseType);
    a.readInt(inflection);
    return !archiveFailed(a);
}

std::shared_ptr<BaseTexture> NoiseTexture::clone() {
    auto copy = std::make_shared<NoiseTexture>(*this);
    deepen(copy->uvwgen);
    deepen(copy->color1_tex);
    deepen(copy->color2_tex);
    return copy;
}

bool NoiseTexture::isEqual(std::shared_ptr<BaseTexture> other) {
    if (!isSameType(other)) return false;
    const auto& o = static_cast<const NoiseTexture&>(*other);
    return slotEqual(uvwgen, o.uvwgen) && slotEqual(color1_tex, o.color1_tex) && slotEqual(color2_tex, o.color2_tex) &&
           color1 == o.color1 && color2 == o.color2 && persistence == o.persistence &&
           amplitude_ratio == o.amplitude_ratio && frequency_ratio == o.frequency_ratio &&
           frequency1 == o.frequency1 && amplitude1 == o.amplitude1 && size == o.size && mix_ratio == o.mix_ratio &&
           bias == o.bias && color1_tex_mult == o.color1_tex_mult && color2_tex_mult == o.color2_tex_mult &&
           octaves == o.octaves && noiseType == o.noiseType && inflection == o.inflection;
}

void NoiseTexture::writeXml(SceneXMLWriter* w, std::wstring baseUrl) {
    const std::wstring url = baseUrl + L"/" + getPluginType();
    const std::wstring uvwUrl = sub(url, L"uvwgen"), c1Url = sub(url, L"color1_tex"), c2Url = sub(url, L"color2_tex");
    writeSubXml(w, uvwgen, uvwUrl);
    writeSubXml(w, color1_tex, c1Url);
    writeSubXml(w, color2_tex, c2Url);
    writeAsset(w, *this, url, [&] {
        w->writePluginParam(L"uvwgen", uvwgen, uvwUrl);
        w->writePluginParam(L"color1_tex", color1_tex, c1Url);
        w->writePluginParam(L"color2_tex", color2_tex, c2Url);
        w->writeColorParam("color1", color1);
        w->writeColorParam("color2", color2);
        w->writeFloatParam("persistence", persistence);
        w->writeFloatParam("amplitude_ratio", amplitude_ratio);
        w->writeFloatParam("frequency_ratio", frequency_ratio);
        w->writeFloatParam("frequency1", frequency1);
        w->writeFloatParam("amplitude1", amplitude1);
        w->writeFloatParam("size", size);
        w->writeFloatParam("mix_ratio", mix_ratio);
        w->writeFloatParam("bias", bias);
        w->writeFloatParam("color1_tex_mult", color1_tex_mult);
        w->writeFloatParam("color2_tex_mult", color2_tex_mult);
        w->writeIntParam("octaves", octaves);
        w->writeIntParam("noiseType", noiseType);
        w->writeIntParam("inflection", inflection);
    });
}

// InvertTexture

void InvertTexture::setDefaults() {
    texture.reset();
    invert_alpha = false;
}

bool InvertTexture::write(QuickArchive& a) {
    if (!texture) return false;
    a.writeUInt(makeVersionWord(0, 1));
    if (!writeEmbedded(a, texture)) return false;
    a.writeBool(invert_alpha);
    return true;
}

bool InvertTexture::read(QuickArchive& a) {
    const unsigned word = readWord(a);
    setDefaults();
    if (!acceptedVersion(word, a, 1, 1)) return false;
    if (!readEmbedded(a, texture)) return false;
    a.readBool(invert_alpha);
    return !archiveFailed(a);
}

std::shared_ptr<BaseTexture> InvertTexture::clone() {
    auto copy = std::make_shared<InvertTexture>(*this);
    deepen(copy->texture);
    return copy;
}

bool InvertTexture::isEqual(std::shared_ptr<BaseTexture> other) {
    if (!isSameType(other)) return false;
    const auto& o = static_cast<const InvertTexture&>(*other);
    return slotEqual(texture, o.texture) && invert_alpha == o.invert_alpha;
}

void InvertTexture::writeXml(SceneXMLWriter* w, std::wstring baseUrl) {
    const std::wstring url = baseUrl + L"/" + getPluginType(), textureUrl = sub(url, L"base_texture");
    writeSubXml(w, texture, textureUrl);
    writeAsset(w, *this, url, [&] {
        w->writePluginParam(L"texture", texture, textureUrl);
        w->writeBoolParam("invert_alpha", invert_alpha);
    });
}

// AColorTexture

void AColorTexture::setDefaults() { texture = NUtils::AColor(kWhite); }

bool AColorTexture::write(QuickArchive& a) {
    a.writeUInt(makeVersionWord(0, 1));
    a.writeAColor(texture);
    return true;
}

bool AColorTexture::read(QuickArchive& a) {
    const unsigned word = readWord(a);
    setDefaults();
    if (!acceptedVersion(word, a, 1, 1)) return false;
    a.readAColor(texture);
    return !archiveFailed(a);
}

std::shared_ptr<BaseTexture> AColorTexture::clone() { return std::make_shared<AColorTexture>(*this); }

bool AColorTexture::isEqual(std::shared_ptr<BaseTexture> other) {
    if (!isSameType(other)) return false;
    const auto& o = static_cast<const AColorTexture&>(*other);
    return texture.color == o.texture.color && texture.alpha == o.texture.alpha;
}

void AColorTexture::writeXml(SceneXMLWriter* w, std::wstring baseUrl) {
    writeAsset(w, *this, baseUrl + L"/" + getPluginType(), [&] { w->writeAColorParam("texture", texture); });
}

// CheckerTexture

void CheckerTexture::setDefaults() {
    white_color = std::make_shared<AColorTexture>(NUtils::AColor(kWhite));
    black_color = std::make_shared<AColorTexture>(NUtils::AColor(kBlack));
    white_color_factor = 1.0f;
    black_color_factor = 1.0f;
    uvwgen = createUVW(GenPlanarWorldUVW::TypeId);
    tile_u = true;
    tile_v = true;
}

bool CheckerTexture::write(QuickArchive& a) {
    if (!uvwgen || !white_color || !black_color) return false;
    a.writeUInt(makeVersionWord(0, 2));
    if (!writeEmbedded(a, uvwgen) || !writeEmbedded(a, white_color) || !writeEmbedded(a, black_color)) return false;
    a.writeBool(tile_u);
    a.writeBool(tile_v);
    a.writeFloat(white_color_factor);
    a.writeFloat(black_color_factor);
    return true;
}

bool CheckerTexture::read(QuickArchive& a) {
    const unsigned word = readWord(a);
    setDefaults();
    const unsigned version = acceptedVersion(word, a, 1, 2);
    if (!version) return false;
    if (!readEmbedded(a, uvwgen) || !readEmbedded(a, white_color) || !readEmbedded(a, black_color)) return false;
    a.readBool(tile_u);
    a.readBool(tile_v);
    if (version == 2) {
        a.readFloat(white_color_factor);
        a.readFloat(black_color_factor);
    }
    return !archiveFailed(a);
}

std::shared_ptr<BaseTexture> CheckerTexture::clone() {
    auto copy = std::make_shared<CheckerTexture>(*this);
    deepen(copy->uvwgen);
    deepen(copy->white_color);
    deepen(copy->black_color);
    return copy;
}

bool CheckerTexture::isEqual(std::shared_ptr<BaseTexture> other) {
    if (!isSameType(other)) return false;
    const auto& o = static_cast<const CheckerTexture&>(*other);
    return slotEqual(uvwgen, o.uvwgen) && slotEqual(white_color, o.white_color) &&
           slotEqual(black_color, o.black_color) && tile_u == o.tile_u && tile_v == o.tile_v &&
           white_color_factor == o.white_color_factor && black_color_factor == o.black_color_factor;
}

void CheckerTexture::writeXml(SceneXMLWriter* w, std::wstring baseUrl) {
    const std::wstring url = baseUrl + L"/" + getPluginType();
    const std::wstring uvwUrl = sub(url, L"uvwgen"), whiteUrl = sub(url, L"white_color"),
                       blackUrl = sub(url, L"black_color");
    writeSubXml(w, uvwgen, uvwUrl);
    writeSubXml(w, white_color, whiteUrl);
    writeSubXml(w, black_color, blackUrl);
    writeAsset(w, *this, url, [&] {
        w->writePluginParam(L"uvwgen", uvwgen, uvwUrl);
        w->writePluginParam(L"white_color", white_color, whiteUrl);
        w->writePluginParam(L"black_color", black_color, blackUrl);
        w->writeBoolParam("tile_u", tile_u);
        w->writeBoolParam("tile_v", tile_v);
    });
}

} // namespace KelNyraCore
