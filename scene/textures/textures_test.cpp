// Every texture type id: create, write, read back, compare, clone, XML against golden files, and
// the refusals of damaged records.
#include "scene/textures/textures.h"

#include <gtest/gtest.h>

#include <functional>

#include "scene/textures/bitmap_uvw.h"
#include "scene/textures/texture_test_support.h"

namespace KelNyraCore {
namespace {

using test::archiveOf;
using test::recordBytes;

// Returned as the base type so the result fits a texture slot directly; a test that needs the
// colour back has to cast to AColorTexture.
std::shared_ptr<BaseTexture> acolor(float r, float g, float b, float a) {
    return std::make_shared<AColorTexture>(NUtils::AColor(r, g, b, a));
}

// Returns the concrete type, so a case can set fields before the pointer converts to BaseTexture.
template <typename T>
std::shared_ptr<T> make() {
    return std::make_shared<T>();
}

// One writable record per type, with sub-records in its slots and fields away from the defaults.
std::shared_ptr<BaseTexture> sample(int typeId) {
    switch (typeId) {
    case BitmapTexture::TypeId: {
        auto t = make<BitmapTexture>();
        auto channel = make<GenChannelUVW>();
        channel->uvw_channel = 2;
        t->uvwgen = channel;
        auto buffer = make<BitmapBuffer>();
        // The ampersand and the space put XML escaping of the path under the golden comparison.
        buffer->file = L"/maps/brick & stone.png";
        t->bitmap = buffer;
        t->tile = false;
        return t;
    }
    case FresnelTexture::TypeId: {
        auto t = make<FresnelTexture>();
        auto noise = make<NoiseTexture>();
        // A noise record requires a generator for writing, so the nested one needs its own
        // although the Fresnel slot holding it is optional.
        noise->uvwgen = make<GenPlanarWorldUVW>();
        t->white_color_tex = noise;
        // The blue of 2.0 lies above 1 on purpose: if writing clamped it, the record read back
        // would no longer equal this one.
        t->white_color = NUtils::Color(1.0f, 0.25f, 2.0f);
        t->refract_ior_tex_mult = 0.5f;
        return t;
    }
    case UVWTexture::TypeId: {
        auto t = make<UVWTexture>();
        auto env = make<GenEnvironmentUVW>();
        env->mapping_type = 3;
        t->uvwgen = env;
        return t;
    }
    case NoiseTexture::TypeId: {
        auto t = make<NoiseTexture>();
        t->uvwgen = make<GenPlanarWorldUVW>();
        t->color1_tex = acolor(0.5f, 0.5f, 0.5f, 1.0f);
        t->octaves = 5;
        t->bias = -0.25f;
        return t;
    }
    case CheckerTexture::TypeId: {
        // The default checker already fills its three embedded slots, so it can be written without
        // setting any of them.
        auto t = make<CheckerTexture>();
        t->tile_v = false;
        // This factor has no XML parameter, so only the byte and equality checks can notice when
        // it is lost.
        t->black_color_factor = 0.5f;
        return t;
    }
    case AColorTexture::TypeId: return acolor(0.5f, 0.25f, 1.0f, 0.75f);
    case GridTexture::TypeId: {
        auto t = make<GridTexture>();
        t->uvwgen = make<GenObjectUVW>();
        t->line_color = acolor(1.0f, 0.0f, 0.0f, 1.0f);
        t->fill_color = make<CheckerTexture>();
        t->extraFloat2 = 0.5f;
        t->u_width = 0.2f;
        return t;
    }
    case ClothTexture::TypeId: {
        auto t = make<ClothTexture>();
        t->uvwgen = make<GenChannelUVW>();
        t->u_color.alpha = 0.5f;
        t->tile = false;
        return t;
    }
    case BulgeTexture::TypeId: {
        auto t = make<BulgeTexture>();
        t->uvwgen = make<GenObjectUVW>();
        t->u_width = 0.2f;
        t->v_width = 0.3f;
        return t;
    }
    case InvertTexture::TypeId: {
        auto t = make<InvertTexture>();
        t->texture = acolor(1.0f, 1.0f, 1.0f, 0.5f);
        t->invert_alpha = true;
        return t;
    }
    case BlendTexture::TypeId: {
        // One slot is filled and one left empty, which covers both values of the presence byte.
        // color_b_factor has to keep its default here: it is not stored behind an empty slot, so
        // another value would be lost on the way back.
        auto t = make<BlendTexture>();
        t->color_a = acolor(0.0f, 0.0f, 1.0f, 1.0f);
        t->color_a_factor = 0.75f;
        t->blend_amount = 0.25f;
        return t;
    }
    case RampTexture::TypeId: {
        auto t = make<RampTexture>();
        t->uvwgen = make<GenPlanarWorldUVW>();
        // A default blend has two empty slots and is still writable, because both are optional.
        t->colors = make<BlendTexture>();
        t->positions = 0.75f;
        t->interpolation = 2;
        return t;
    }
    case SkyTexture::TypeId: {
        auto t = make<SkyTexture>();
        // A sun of the sample's own, with a fixed identifier, keeps the XML repeatable and leaves
        // the shared default sun untouched by the change of turbidity.
        auto sun = std::make_shared<SunLight>(L"Sun", L"{00000000-1111-2222-3333-444444444444}");
        sun->turbidity = 4.0f;
        t->sun = sun;
        t->ozone = 0.5f;
        t->shadow_subdivs = 16;
        return t;
    }
    // An id without a case gives null, so a new entry in kTextures also needs a case above; two of
    // the tests dereference the result unchecked.
    default: return nullptr;
    }
}

// One row drives each parameterised test. The golden file name also serves as the printed value
// and, without its extension, as the test name.
struct TextureCase {
    int typeId;
    const wchar_t* pluginType;
    const char* golden;  // under scene/testdata/textures
};

// The plug-in names are spelled out instead of being read from each record's layout, so an
// accidental change of a layout makes a test fail.
const TextureCase kTextures[] = {
    {0, L"TexBitmap", "TexBitmap.xml"},   {1, L"TexFresnel", "TexFresnel.xml"}, {2, L"TexUVW", "TexUVW.xml"},
    {3, L"TexNoise", "TexNoise.xml"},     {4, L"TexChecker", "TexChecker.xml"}, {5, L"TexAColor", "TexAColor.xml"},
    {6, L"TexGrid", "TexGrid.xml"},       {7, L"TexCloth", "TexCloth.xml"},     {8, L"TexBulge", "TexBulge.xml"},
    {9, L"TexInvert", "TexInvert.xml"},   {10, L"TexBlend", "TexBlend.xml"},   {11, L"TexRamp", "TexRamp.xml"},
    {12, L"TexSky", "TexSky.xml"},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TextureCase; without it a failure would show the raw bytes of the struct.
void PrintTo(const TextureCase& c, std::ostream* os) { *os << c.golden; }

class TextureRecords : public ::testing::TestWithParam<TextureCase> {
protected:
    // Built before and destroyed after each test body. Reading a current sky record overwrites the
    // values of the process-wide default sun, which would otherwise carry over into later tests.
    test::DefaultSunGuard sunGuard;
};

TEST_P(TextureRecords, CreateWriteReadCompareCloneAndXml) {
    const TextureCase& c = GetParam();
    auto fresh = createTexture(c.typeId);
    ASSERT_TRUE(fresh);
    test::expectKind(*fresh, c.typeId, c.pluginType, L"texture");

    auto texture = sample(c.typeId);
    ASSERT_TRUE(texture);
    bool ok = false;
    // These bytes are the reference for the rest of the test: the record read back and the source,
    // once its XML is written, must both reproduce them.
    const auto bytes = recordBytes(*texture, &ok);
    ASSERT_TRUE(ok);

    auto back = createTexture(c.typeId);
    auto archive = archiveOf(bytes);
    ASSERT_TRUE(back->read(archive));
    // The read must consume the whole record; a cursor short of the end would mean that write
    // stores something read does not take.
    EXPECT_EQ(archive.getReadCursor(), bytes.size());
    EXPECT_TRUE(back->isEqual(texture));
    EXPECT_TRUE(texture->isEqual(back));
    // Catches a field that isEqual overlooks but the binary record holds.
    EXPECT_EQ(recordBytes(*back), bytes);

    const std::wstring xml = test::assetsXml(*texture);
    EXPECT_EQ(xml, test::readGolden(std::string("scene/testdata/textures/") + c.golden));
    EXPECT_EQ(test::assetsXml(*back), xml);

    // Writing either form leaves the record as it was.
    EXPECT_EQ(recordBytes(*texture), bytes);

    auto copy = texture->clone();
    EXPECT_NE(copy.get(), texture.get());
    EXPECT_EQ(copy->getTypeId(), c.typeId);
    // A sky's clone carries an identifier of its own.
    EXPECT_EQ(copy->isEqual(texture), c.typeId != SkyTexture::TypeId);

    test::expectUnequalToOtherTypes(texture, kTextures, sample);
}

TEST_P(TextureRecords, RefusesBadVersionWords) {
    const TextureCase& c = GetParam();
    const auto bytes = recordBytes(*sample(c.typeId));
    // The version sits in the upper half of a little-endian word, so version 2 is stored as 00 00
    // 02 00 and byte 2 holds the number.
    const unsigned current = bytes[2];
    // Each pair changes one byte. For version 2 the cases are version 3, version 0, and a non-zero
    // lower half through byte 0 or byte 1.
    for (const auto& [offset, value] : {std::pair{2u, current + 1}, {2u, 0u}, {0u, 1u}, {1u, 0x80u}}) {
        auto changed = bytes;
        changed[offset] = static_cast<unsigned char>(value);
        auto archive = archiveOf(changed);
        auto texture = createTexture(c.typeId);
        EXPECT_FALSE(texture->read(archive)) << offset << " " << value;
        // The refusal comes right after the four-byte version word, before any field is read.
        EXPECT_EQ(archive.getReadCursor(), 4u);
        // Two new skies differ even with default values, since each draws its own identifier;
        // hence the exemption.
        EXPECT_TRUE(texture->isEqual(createTexture(c.typeId)) || c.typeId == SkyTexture::TypeId)
            << "a refused record holds the defaults";
    }
}

TEST_P(TextureRecords, RefusesRecordsCutShortByTheArchiveEnd) {
    const TextureCase& c = GetParam();
    const auto bytes = recordBytes(*sample(c.typeId));
    const unsigned n = static_cast<unsigned>(bytes.size());
    // The cuts leave nothing, part of the version word, the word alone, a few bytes more, half the
    // record, and all but the last byte.
    test::expectRefusedWhenCut(bytes, {0u, 3u, 4u, 5u, 9u, n / 2, n - 1}, [&] { return createTexture(c.typeId); });
    // The counter-check: with the full length the same helper yields a readable record, so the
    // refusals above come from the cut.
    auto whole = test::truncatedAfter(bytes, n);
    EXPECT_TRUE(createTexture(c.typeId)->read(whole.archive));
}

// A deep copy: changing the clone's sub-records leaves the source as it was.
TEST_P(TextureRecords, CloneSharesNoSubRecord) {
    const TextureCase& c = GetParam();
    auto texture = sample(c.typeId);
    const auto before = recordBytes(*texture);
    auto copy = texture->clone();
    // Inversion changes colours only, and not in all types. The blocks below therefore edit what
    // it leaves alone: the checker's generator, the bitmap's path and the sky's sun.
    invertTextureColors(copy);
    if (auto* checker = dynamic_cast<CheckerTexture*>(copy.get())) {
        // The cast relies on the sample keeping the checker's default planar-world generator.
        static_cast<GenProjectionUVW&>(*checker->uvwgen).uvwComponents.x_offset = 9.0f;
        static_cast<GenProjectionUVW&>(*checker->uvwgen).uvwTransform.offs.x = 9.0f;
    }
    if (auto* bitmap = dynamic_cast<BitmapTexture*>(copy.get()))
        static_cast<BitmapBuffer&>(*bitmap->bitmap).file = L"other.png";
    if (auto* sky = dynamic_cast<SkyTexture*>(copy.get())) static_cast<SunLight&>(*sky->sun).ozone = 1.0f;
    // Sub-records are written inside their owner's record, so an object shared with the clone
    // would show up here as changed bytes.
    EXPECT_EQ(recordBytes(*texture), before);
}

// Test names may not contain a dot, so the four characters of ".xml" are dropped: "TexBitmap.xml"
// becomes "TexBitmap".
INSTANTIATE_TEST_SUITE_P(AllTypes, TextureRecords, ::testing::ValuesIn(kTextures), [](const auto& info) {
    return std::string(info.param.golden).substr(0, std::string(info.param.golden).size() - 4);
});

TEST(TextureFactory, IdsWithoutRecordsAndNames) {
    // 13 is the first id past the table. An unknown id yields a null pointer, so callers have to
    // check the result.
    for (int id : {-1, 13, -2, 100}) EXPECT_FALSE(createTexture(id)) << id;
    for (int id : {2, 5, -1}) EXPECT_FALSE(createUVW(id)) << id;
    for (int id : {1, -1}) EXPECT_FALSE(createBitmap(id)) << id;
    for (const TextureCase& c : kTextures) {
        EXPECT_EQ(L"Tex" + textureTypeName(c.typeId), c.pluginType);
        EXPECT_EQ(createTexture(c.typeId)->getPluginType(), c.pluginType);
    }
    auto bitmap = createBitmap(0);
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(bitmap->getPluginType(), L"BitmapBuffer");
}

TEST(TextureFactory, BitmapTextureForAPath) {
    // An empty path gives no texture at all, not one with an empty file name.
    EXPECT_FALSE(createBitmapTexture(L""));
    auto texture = std::dynamic_pointer_cast<BitmapTexture>(createBitmapTexture(L"C:\\a.png"));
    ASSERT_TRUE(texture);
    ASSERT_TRUE(texture->uvwgen);
    EXPECT_EQ(texture->uvwgen->getTypeId(), GenChannelUVW::TypeId);
    auto bitmap = std::dynamic_pointer_cast<BitmapBuffer>(texture->bitmap);
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(bitmap->file, L"C:\\a.png");
    EXPECT_TRUE(texture->tile);
    QuickArchive a(1);
    // Writing succeeds only if both required slots, generator and bitmap, are filled.
    EXPECT_TRUE(texture->write(a));
}

TEST(InvertTextureColors, ReplacesColoursByTheirClampedComplements) {
    auto fresnel = std::make_shared<FresnelTexture>();
    fresnel->white_color = NUtils::Color(1.0f, 0.25f, 2.0f);
    fresnel->black_color_tex = acolor(0.25f, 0.5f, 1.0f, 0.5f);
    invertTextureColors(fresnel);
    // Each channel becomes 1 - c, kept within 0..1: 1 gives 0, 0.25 gives 0.75, and 2 would give
    // -1 and ends at 0. Alpha is not inverted.
    EXPECT_EQ(fresnel->white_color, NUtils::Color(0.0f, 0.75f, 0.0f));
    EXPECT_EQ(static_cast<AColorTexture&>(*fresnel->black_color_tex).texture.color, NUtils::Color(0.75f, 0.5f, 0.0f));
    EXPECT_EQ(static_cast<AColorTexture&>(*fresnel->black_color_tex).texture.alpha, 0.5f);

    auto invert = std::make_shared<InvertTexture>();
    invert->texture = acolor(1.0f, 1.0f, 1.0f, 0.5f);
    invertTextureColors(invert);
    const auto& inner = static_cast<AColorTexture&>(*invert->texture).texture;
    EXPECT_EQ(inner.color, NUtils::Color(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(inner.alpha, 0.5f);

    // Twice gives colours within 0..1 back.
    auto cloth = std::make_shared<ClothTexture>();
    // The values must lie within 0..1 for this to hold: 2 would become 0 and then 1. Quarters are
    // exact in binary, so exact comparison works.
    cloth->u_color = NUtils::AColor(0.25f, 0.5f, 0.75f, 0.25f);
    invertTextureColors(cloth);
    invertTextureColors(cloth);
    EXPECT_EQ(cloth->u_color.color, NUtils::Color(0.25f, 0.5f, 0.75f));
    EXPECT_EQ(cloth->gap_color.color, NUtils::Color(1.0f, 1.0f, 1.0f));
    EXPECT_EQ(cloth->u_color.alpha, 0.25f);
    // A null texture is accepted; the check is that the call returns.
    invertTextureColors(nullptr);
}

// Which records each type's inversion reaches: the colours of their own and those of their
// colour sub-textures; the others are left as they are.
TEST(InvertTextureColors, EveryTypeId) {
    const NUtils::Color white(1.0f, 1.0f, 1.0f), black(0.0f, 0.0f, 0.0f);
    // The cast is unchecked, so use this only on slots known to hold an AColorTexture.
    auto colourOf = [](const std::shared_ptr<BaseTexture>& t) { return static_cast<AColorTexture&>(*t).texture.color; };

    auto noise = std::make_shared<NoiseTexture>();
    // color1_tex stays empty, so the inversion also has to pass over a null slot.
    noise->color2_tex = acolor(1, 1, 1, 1);
    invertTextureColors(noise);
    EXPECT_EQ(noise->color1, black);
    EXPECT_EQ(noise->color2, white);
    EXPECT_EQ(colourOf(noise->color2_tex), black);

    auto checker = std::make_shared<CheckerTexture>();
    // The checker has no colours of its own; its default white and black sub-textures trade
    // values.
    invertTextureColors(checker);
    EXPECT_EQ(colourOf(checker->white_color), black);
    EXPECT_EQ(colourOf(checker->black_color), white);

    auto grid = std::make_shared<GridTexture>();
    grid->line_color = acolor(1, 1, 1, 1);
    grid->fill_color = acolor(0, 0, 0, 1);
    invertTextureColors(grid);
    EXPECT_EQ(colourOf(grid->line_color), black);
    EXPECT_EQ(colourOf(grid->fill_color), white);

    auto blend = std::make_shared<BlendTexture>();
    blend->color_b = acolor(0, 0, 0, 1);
    invertTextureColors(blend);
    EXPECT_EQ(colourOf(blend->color_b), white);

    // Bitmap, UVW, bulge, ramp and sky: nothing, not even sub-textures.
    auto ramp = std::make_shared<RampTexture>();
    // Ramp is tested apart from the loop below because its sample holds a blend with empty slots,
    // where an inversion reaching the sub-texture would leave no trace.
    ramp->colors = acolor(1, 1, 1, 1);
    invertTextureColors(ramp);
    EXPECT_EQ(colourOf(ramp->colors), white);
    for (int id : {0, 2, 8, 12}) {
        // The same object is written before and after; a second sky sample would differ by its
        // identifier alone.
        auto t = sample(id);
        const auto before = recordBytes(*t);
        invertTextureColors(t);
        EXPECT_EQ(recordBytes(*t), before) << id;
    }
}

} // namespace
} // namespace KelNyraCore
