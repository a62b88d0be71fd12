// Record layouts of the texture records: default and hand-built records byte for byte, older
// versions, sub-record forms and their refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "scene/textures/bitmap_uvw.h"
#include "scene/textures/texture_test_support.h"
#include "scene/textures/textures.h"

namespace KelNyraCore {
namespace {

using test::archiveOf;
using test::Bytes;
using test::recordBytes;

// Stored as the bits 0x3DCCCCCD, the form in which the bulge row below spells the same value.
constexpr float kTenth = 0.1f;

// Taken from the generator's own writer, so the tests using it check where the generator's record
// sits in a texture, not how that record is laid out.
std::vector<unsigned char> planarRecord() {
    GenPlanarWorldUVW g;
    return recordBytes(g);
}

// Built by hand, independent of the colour texture's writer: a version word and four floats, 20
// bytes.
std::vector<unsigned char> acolorRecord(float r, float g, float b, float a) {
    return Bytes().word(1).acolor(r, g, b, a).v;
}

// The object that matches acolorRecord for the same four values.
std::shared_ptr<BaseTexture> acolor(float r, float g, float b, float a) {
    return std::make_shared<AColorTexture>(NUtils::AColor(r, g, b, a));
}

TEST(TextureLayouts, DefaultRecordsThatCanBeWritten) {
    const float grey = 65.0f / 255.0f;
    // Records are compared byte for byte, so the quotient has to round to exactly this float.
    EXPECT_EQ(grey, 0.25490198f);
    const struct {
        int typeId;
        std::vector<unsigned char> bytes;
    } cases[] = {
        {FresnelTexture::TypeId, Bytes()
                                     .word(2)
                                     .color(1, 1, 1)
                                     .color(grey, grey, grey)
                                     .f32(1.55f)
                                     .f32(1.55f)
                                     .f32(1)
                                     .f32(1)
                                     .f32(1)
                                     .f32(1)
                                     .byte(0)
                                     .byte(0)
                                     .byte(0)
                                     .byte(0)
                                     .v},
        {AColorTexture::TypeId, acolorRecord(1, 1, 1, 1)},
        {BlendTexture::TypeId, Bytes().word(2).byte(0).byte(0).u32(0x3F000000).v},
        {CheckerTexture::TypeId, Bytes()
                                     .word(2)
                                     .i32(0)
                                     .add(planarRecord())
                                     .i32(5)
                                     .add(acolorRecord(1, 1, 1, 1))
                                     .i32(5)
                                     .add(acolorRecord(0, 0, 0, 1))
                                     .byte(1)
                                     .byte(1)
                                     .f32(1)
                                     .f32(1)
                                     .v},
    };
    // Each row is checked in both directions: the default object must write these bytes, and a new
    // object must read them back to an equal texture.
    for (const auto& c : cases) {
        auto t = createTexture(c.typeId);
        bool ok = false;
        EXPECT_EQ(recordBytes(*t, &ok), c.bytes) << c.typeId;
        EXPECT_TRUE(ok);
        auto a = archiveOf(c.bytes);
        auto back = createTexture(c.typeId);
        EXPECT_TRUE(back->read(a)) << c.typeId;
        EXPECT_TRUE(back->isEqual(t)) << c.typeId;
    }
    // The version word takes 4 bytes, two colours 24, six floats 24 and four empty slots one byte
    // each, 56 in all.
    EXPECT_EQ(recordBytes(*createTexture(FresnelTexture::TypeId)).size(), 56u);
    // 4 bytes of version word, two presence bytes and the 4-byte blend amount; neither factor is
    // stored, since both slots are empty.
    EXPECT_EQ(recordBytes(*createTexture(BlendTexture::TypeId)).size(), 10u);
}

// Records with a required slot that is empty are refused and the archive is left unchanged.
TEST(TextureLayouts, DefaultRecordsWithoutRequiredSubRecordsAreNotWritten) {
    for (int id : {BitmapTexture::TypeId, UVWTexture::TypeId, NoiseTexture::TypeId, GridTexture::TypeId,
                   ClothTexture::TypeId, BulgeTexture::TypeId, InvertTexture::TypeId, RampTexture::TypeId}) {
        QuickArchive a(1);
        // Four bytes are already in the archive, so a writer that put out its version word before
        // checking its slots would move the cursor to 8.
        a.writeInt(77);
        EXPECT_FALSE(createTexture(id)->write(a)) << id;
        EXPECT_EQ(a.getWriteCursor(), 4u) << id;
    }
    // The checker's defaults hold its sub-records, but a caller may empty them.
    CheckerTexture checker;
    // Emptying one required slot is enough, even though the generator and the other colour are
    // still set.
    checker.black_color.reset();
    bool ok = true;
    EXPECT_TRUE(recordBytes(checker, &ok).empty());
    EXPECT_FALSE(ok);
}

TEST(TextureLayouts, RecordsWithSubRecords) {
    const auto planar = planarRecord();
    // Generator and buffer records come from their own writers, as with planarRecord; only the
    // texture's part around them is spelled out by hand.
    GenObjectUVW object;
    const auto objectRecord = recordBytes(object);
    GenChannelUVW channel;
    const auto channelRecord = recordBytes(channel);
    BitmapBuffer buffer;
    const auto bufferRecord = recordBytes(buffer);

    BitmapTexture bitmap;
    bitmap.uvwgen = std::make_shared<GenPlanarWorldUVW>();
    bitmap.bitmap = std::make_shared<BitmapBuffer>();
    UVWTexture uvw;
    uvw.uvwgen = std::make_shared<GenChannelUVW>();
    BulgeTexture bulge;
    bulge.uvwgen = std::make_shared<GenObjectUVW>();
    NoiseTexture noise;
    noise.uvwgen = std::make_shared<GenPlanarWorldUVW>();
    ClothTexture cloth;
    cloth.uvwgen = std::make_shared<GenChannelUVW>();
    InvertTexture invert;
    invert.texture = acolor(1, 1, 1, 1);
    GridTexture grid;
    grid.uvwgen = std::make_shared<GenPlanarWorldUVW>();
    // Line and fill get different colours so that a writer or reader that swaps the two slots is
    // caught.
    grid.line_color = acolor(1, 0, 0, 1);
    grid.fill_color = acolor(0, 1, 0, 1);
    RampTexture ramp;
    ramp.uvwgen = std::make_shared<GenPlanarWorldUVW>();
    ramp.colors = acolor(0, 0, 1, 1);
    BlendTexture blend;
    blend.color_a = acolor(1, 1, 1, 1);
    // A factor other than the default 1 shows that the stored value is the one read back.
    blend.color_a_factor = 0.5f;

    Bytes noiseBytes;
    // After the generator come two empty slot bytes and two colours, then ten floats and three
    // integers: 86 bytes besides the generator's record, with the version word and the generator's
    // type id counted.
    noiseBytes.word(1).i32(0).add(planar).byte(0).byte(0).color(1, 1, 1).color(0, 0, 0);
    for (float f : {1.0f, 1.0f, 2.0f, 1.0f, 1.0f, 1.0f, 0.5f, 0.0f, 1.0f, 1.0f}) noiseBytes.f32(f);
    noiseBytes.i32(3).i32(0).i32(0);

    const struct {
        const char* name;
        BaseTexture& texture;
        std::vector<unsigned char> bytes;
    } cases[] = {
        // The bitmap texture groups its two type ids before the two records.
        {"bitmap", bitmap, Bytes().word(1).i32(0).i32(0).add(planar).add(bufferRecord).byte(1).v},
        {"uvw", uvw, Bytes().word(1).i32(4).add(channelRecord).v},
        {"bulge", bulge, Bytes().word(1).i32(1).add(objectRecord).u32(0x3DCCCCCD).u32(0x3DCCCCCD).v},
        {"noise", noise, noiseBytes.v},
        {"cloth", cloth,
         Bytes()
             .word(2)
             .i32(4)
             .add(channelRecord)
             .acolor(1, 1, 1, 1)
             .acolor(0, 0, 0, 1)
             .acolor(1, 1, 1, 1)
             .f32(kTenth)
             .f32(kTenth)
             .byte(1)
             .v},
        {"invert", invert, Bytes().word(1).i32(5).add(acolorRecord(1, 1, 1, 1)).byte(0).v},
        {"grid", grid,
         Bytes()
             .word(2)
             .i32(0)
             .add(planar)
             .i32(5)
             .add(acolorRecord(1, 0, 0, 1))
             .i32(5)
             .add(acolorRecord(0, 1, 0, 1))
             .f32(1)
             .f32(1)
             .f32(kTenth)
             .f32(kTenth)
             .v},
        {"ramp", ramp,
         Bytes().word(1).i32(0).add(planar).i32(5).add(acolorRecord(0, 0, 1, 1)).f32(0.5f).f32(0).f32(0).i32(0).i32(1).v},
        // A factor follows only a present slot.
        {"blend", blend, Bytes().word(2).byte(1).i32(5).add(acolorRecord(1, 1, 1, 1)).f32(0.5f).byte(0).f32(0.5f).v},
    };
    // 4 bytes of version word, 4 of type id, the 20-byte colour record and one closing byte.
    EXPECT_EQ(recordBytes(invert).size(), 29u);
    for (const auto& c : cases) {
        bool ok = false;
        EXPECT_EQ(recordBytes(c.texture, &ok), c.bytes) << c.name;
        EXPECT_TRUE(ok) << c.name;
        auto a = archiveOf(c.bytes);
        // The new texture is created from the type id, so a row needs no reader code of its own.
        auto back = createTexture(c.texture.getTypeId());
        ASSERT_TRUE(back->read(a)) << c.name;
        // Equality alone would not notice bytes left unread; inside a parent record these would be
        // taken for the parent's next field.
        EXPECT_EQ(a.getReadCursor(), c.bytes.size()) << c.name;
        // isEqual takes a shared pointer, and the texture is a plain local, so a clone stands in
        // for it. The clone is deep, so the comparison goes by content and not by shared
        // sub-records.
        EXPECT_TRUE(back->isEqual(c.texture.clone())) << c.name;
    }
}

// Older record versions read with the defaults for what they lack.
TEST(TextureLayouts, OlderVersions) {
    const auto planar = planarRecord();
    const auto white = acolorRecord(1, 1, 1, 1);
    const auto black = acolorRecord(0, 0, 0, 1);

    {
        auto a = archiveOf(Bytes().word(1).color(0.5f, 0.5f, 0.5f).color(0, 0, 0).f32(1.3f).f32(1.4f).v);
        // A version word, two colours and two floats: 4 + 24 + 8 = 36 bytes, with no multipliers
        // and no slots.
        EXPECT_EQ(a.getWriteCursor(), 36u);
        FresnelTexture f;
        // Set to a value that is not the default, to show that reading an old record resets the
        // fields it lacks instead of leaving them alone.
        f.white_color_tex_mult = 3.0f;
        ASSERT_TRUE(f.read(a));
        EXPECT_EQ(f.white_color, NUtils::Color(0.5f, 0.5f, 0.5f));
        EXPECT_EQ(f.refract_ior, 1.4f);
        EXPECT_EQ(f.white_color_tex_mult, 1.0f);
        EXPECT_FALSE(f.white_color_tex);
    }
    {
        // Version 1 goes from each colour record straight to the next presence byte. A reader
        // expecting a factor would swallow that byte and lose its place.
        auto a = archiveOf(Bytes().word(1).byte(1).i32(5).add(white).byte(1).i32(5).add(black).f32(0.25f).v);
        BlendTexture b;
        ASSERT_TRUE(b.read(a));
        EXPECT_TRUE(b.color_a && b.color_b);
        EXPECT_EQ(b.blend_amount, 0.25f);
        EXPECT_EQ(b.color_a_factor, 1.0f);
        EXPECT_EQ(b.color_b_factor, 1.0f);
        // The cursor must end exactly at the end of the data, which shows that no factor was
        // looked for.
        EXPECT_EQ(a.getReadCursor(), a.getWriteCursor());
    }
    {
        // Version 1 ends with the two tiling bytes and has no factors. Black is stored ahead of
        // white, and the two bytes differ, so the checks below show which member each position
        // fills.
        auto a = archiveOf(Bytes().word(1).i32(0).add(planar).i32(5).add(black).i32(5).add(white).byte(0).byte(1).v);
        CheckerTexture c;
        ASSERT_TRUE(c.read(a));
        EXPECT_FALSE(c.tile_u);
        EXPECT_TRUE(c.tile_v);
        EXPECT_EQ(c.white_color_factor, 1.0f);
        // The first stored colour lands in white_color whatever its value, here black.
        EXPECT_TRUE(c.white_color->isEqual(acolor(0, 0, 0, 1)));
        EXPECT_EQ(a.getReadCursor(), a.getWriteCursor());
    }
    {
        // Version 1 follows the colours directly with the widths. Reading the extra floats here
        // would take 0.5 and 0.25 for them and leave nothing for the widths.
        auto a = archiveOf(
            Bytes().word(1).i32(0).add(planar).i32(5).add(white).i32(5).add(black).f32(0.5f).f32(0.25f).v);
        GridTexture g;
        ASSERT_TRUE(g.read(a));
        EXPECT_EQ(g.extraFloat1, 1.0f);
        EXPECT_EQ(g.extraFloat2, 1.0f);
        EXPECT_EQ(g.u_width, 0.5f);
        EXPECT_EQ(g.v_width, 0.25f);
        // Written again, it is a current record with the two extra floats before the widths.
        const auto again = recordBytes(g);
        EXPECT_EQ(again, Bytes()
                             .word(2)
                             .i32(0)
                             .add(planar)
                             .i32(5)
                             .add(white)
                             .i32(5)
                             .add(black)
                             .f32(1)
                             .f32(1)
                             .f32(0.5f)
                             .f32(0.25f)
                             .v);
    }
    {
        // Version 1 stores three colours and two floats but no tiling byte.
        auto a = archiveOf(Bytes()
                               .word(1)
                               .i32(0)
                               .add(planar)
                               .acolor(1, 0, 0, 1)
                               .acolor(0, 1, 0, 1)
                               .acolor(0, 0, 1, 1)
                               .f32(0.5f)
                               .f32(0.5f)
                               .v);
        ClothTexture c;
        // Cleared beforehand so that the true found after the read can have come only from the
        // defaults.
        c.tile = false;
        ASSERT_TRUE(c.read(a));
        EXPECT_TRUE(c.tile);
        // The three colours differ, so the blue one shows that v_color is the third in the record.
        EXPECT_EQ(c.v_color.color, NUtils::Color(0, 0, 1));
        // Writing produces a current record, whose last byte is the tiling flag that the old one
        // lacked.
        EXPECT_EQ(recordBytes(c).back(), 1);
    }
}

// Sub-record type ids without a record, and sub-records that do not read.
TEST(TextureLayouts, RefusesUnknownSubRecordIds) {
    const auto planar = planarRecord();
    const auto white = acolorRecord(1, 1, 1, 1);
    // typeId chooses the texture that reads the bytes; the ids inside the bytes name its
    // sub-records. Most rows fail on an id with no record behind it, the last two on a sub-record
    // whose version is refused.
    const struct {
        const char* name;
        int typeId;
        std::vector<unsigned char> bytes;
    } cases[] = {
        {"bitmap with UVW id 2", 0, Bytes().word(1).i32(2).i32(0).add(planar).v},
        {"bitmap with bitmap id 1", 0, Bytes().word(1).i32(0).i32(1).add(planar).v},
        {"uvw id 2", 2, Bytes().word(1).i32(2).add(planar).v},
        {"uvw id 5", 2, Bytes().word(1).i32(5).add(planar).v},
        {"uvw id -1", 2, Bytes().word(1).i32(-1).v},
        {"ramp colours id -1", 11, Bytes().word(1).i32(0).add(planar).i32(-1).v},
        {"fresnel slot id 13", 1, Bytes().word(2).color(1, 1, 1).color(0, 0, 0).f32(1).f32(1).f32(1).f32(1).f32(1).f32(1)
                                      .byte(1).i32(13).v},
        {"blend slot id -1", 10, Bytes().word(2).byte(1).i32(-1).v},
        {"invert id 13", 9, Bytes().word(1).i32(13).add(white).byte(0).v},
        {"noise without generator", 3, Bytes().word(1).i32(2).v},
        {"checker with a bad colour record", 4, Bytes().word(2).i32(0).add(planar).i32(5).word(2).v},
        {"grid with a bad generator record", 6, Bytes().word(2).i32(0).word(7).v},
    };
    for (const auto& c : cases) {
        auto a = archiveOf(c.bytes);
        EXPECT_FALSE(createTexture(c.typeId)->read(a)) << c.name;
    }

    // What was read before the refusal stays.
    RampTexture ramp;
    // The index picks the ramp row, whose generator is complete and whose colour id is -1, so
    // inserting or moving rows above it breaks this check.
    auto a = archiveOf(cases[5].bytes);
    EXPECT_FALSE(ramp.read(a));
    // A created sub-record goes into its slot at once and a failure does not undo it. The
    // generator therefore remains, while the id -1 creates nothing and leaves the colour slot
    // empty.
    EXPECT_TRUE(ramp.uvwgen);
    EXPECT_FALSE(ramp.colors);
}

// Nested sub-records are read to a bounded depth; a deeper archive is refused, not a crash.
TEST(TextureLayouts, NestingDepthIsBounded) {
    // `depth` invert records, one inside the other, around a colour texture.
    auto nested = [](int depth) {
        Bytes b;
        // Each level is a version word and the type id of its child, so the innermost names the
        // colour texture and the others name another invert record.
        for (int i = 0; i < depth; ++i) b.word(1).i32(i == depth - 1 ? AColorTexture::TypeId : InvertTexture::TypeId);
        b.add(acolorRecord(1, 1, 1, 1));
        // An invert record ends with one byte after its child, so the closing bytes of all levels
        // pile up at the end. For depth 2 the order is word, invert id, word, colour id, colour
        // record, 0, 0.
        for (int i = 0; i < depth; ++i) b.byte(0);
        return b.v;
    };
    // The outermost record is read directly and not counted, so depth 50 gives 49 inner inverts
    // and the colour, 50 levels against a limit of 100. The second depth is far past the limit and
    // would need a very deep recursion if nothing stopped it.
    for (const auto& [depth, readable] : {std::pair{50, true}, {100000, false}}) {
        auto a = archiveOf(nested(depth));
        InvertTexture t;
        // The refusal has to come back as a plain false through all the levels already entered;
        // each guard lowers the thread's count on the way out, so later reads start from zero
        // again.
        EXPECT_EQ(t.read(a), readable) << depth;
    }
}

TEST(TextureEquality, ExactFloatsSlotsAndIdentity) {
    auto a = std::make_shared<RampTexture>();
    auto b = std::make_shared<RampTexture>();
    // Both ramps have empty slots, and an empty slot equals another empty one.
    EXPECT_TRUE(a->isEqual(b));
    b->interpolation = 2;
    EXPECT_FALSE(a->isEqual(b));
    // Put back to the default first, so that the NaN set next is the only thing that can make the
    // two differ.
    b->interpolation = 1;
    // Both sides get the same NaN, yet a NaN never compares equal to itself. A texture holding one
    // is therefore unequal even to an exact copy.
    a->u_wave = b->u_wave = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(a->isEqual(b));

    auto blendA = std::make_shared<BlendTexture>();
    auto blendB = std::make_shared<BlendTexture>();
    // The factor counts in the comparison although its slot is empty and the record would not
    // store it.
    blendB->color_a_factor = 0.5f;
    EXPECT_FALSE(blendA->isEqual(blendB));
    blendB->color_a_factor = 1.0f;
    blendB->color_a = acolor(1, 1, 1, 1);
    EXPECT_FALSE(blendA->isEqual(blendB));
    // Both directions are tried because slotEqual branches on its own side: a set slot asks its
    // sub-record to compare itself with null, an empty one just tests whether the other is empty.
    EXPECT_FALSE(blendB->isEqual(blendA));

    auto u1 = std::make_shared<UVWTexture>();
    auto u2 = std::make_shared<UVWTexture>();
    EXPECT_TRUE(u1->isEqual(u2));
    u2->uvwgen = std::make_shared<GenChannelUVW>();
    EXPECT_FALSE(u1->isEqual(u2));
    EXPECT_FALSE(u2->isEqual(u1));
    // Textures of different types are unequal, whatever their fields hold.
    EXPECT_FALSE(u1->isEqual(std::make_shared<RampTexture>()));

    auto g1 = std::make_shared<GridTexture>();
    auto g2 = std::make_shared<GridTexture>();
    g2->extraFloat2 = 2.0f;
    EXPECT_FALSE(g1->isEqual(g2));

    auto c1 = std::make_shared<ClothTexture>();
    auto c2 = std::make_shared<ClothTexture>();
    // Alpha is compared as well as the three colour channels, here and in the colour texture
    // below.
    c2->u_color.alpha = 0.5f;
    EXPECT_FALSE(c1->isEqual(c2));
    EXPECT_FALSE(acolor(1, 1, 1, 1)->isEqual(acolor(1, 1, 1, 0.5f)));

    auto k1 = std::make_shared<CheckerTexture>();
    auto k2 = std::make_shared<CheckerTexture>();
    EXPECT_TRUE(k1->isEqual(k2));
    k2->black_color_factor = 2.0f;
    EXPECT_FALSE(k1->isEqual(k2));
}

// Copies share their sub-records; clones do not.
TEST(TextureCopies, CopiesShareClonesDoNot) {
    BitmapTexture t;
    t.uvwgen = std::make_shared<GenChannelUVW>();
    t.bitmap = std::make_shared<BitmapBuffer>();
    // Copying duplicates the pointers only, so a change made to a sub-record through the copy also
    // shows in the original.
    BitmapTexture copy(t);
    EXPECT_EQ(copy.uvwgen.get(), t.uvwgen.get());
    BitmapTexture assigned;
    assigned = t;
    EXPECT_EQ(assigned.bitmap.get(), t.bitmap.get());
    auto clone = std::static_pointer_cast<BitmapTexture>(t.clone());
    // The clone needs generator and buffer objects of its own; the checks below make sure that
    // they still hold equal content.
    EXPECT_NE(clone->uvwgen.get(), t.uvwgen.get());
    EXPECT_NE(clone->bitmap.get(), t.bitmap.get());
    EXPECT_TRUE(clone->uvwgen->isEqual(t.uvwgen));
    EXPECT_TRUE(clone->bitmap->isEqual(t.bitmap));
    // The sub-records are equal at this point, so the tiling flag alone must make the textures
    // differ.
    clone->tile = false;
    EXPECT_FALSE(clone->isEqual(std::make_shared<BitmapTexture>(t)));
}

// Sub-assets come first, under the parent's url and the slot's url name.
TEST(TextureXml, SubAssetUrls) {
    const struct {
        std::shared_ptr<BaseTexture> texture;
        std::vector<const wchar_t*> lines;  // in order of appearance
    } cases[] = {
        {[] {
             // Each texture is built by a lambda called on the spot, since its slots have to be
             // filled before it goes into the table.
             auto b = std::make_shared<BlendTexture>();
             b->color_a = acolor(1, 1, 1, 1);
             return b;
         }(),
         {L"url=\"/TexBlend/color_a/TexAColor\"", L"url=\"/TexBlend\"", L"<value>/TexBlend/color_a/TexAColor</value>"}},
        {[] {
             // The url uses the slot's url name, which need not be the member's name: the member
             // texture appears as base_texture.
             auto i = std::make_shared<InvertTexture>();
             i->texture = acolor(1, 1, 1, 1);
             return i;
         }(),
         {L"url=\"/TexInvert/base_texture/TexAColor\"", L"url=\"/TexInvert\"",
          L"<value>/TexInvert/base_texture/TexAColor</value>"}},
        {[] {
             // Both slots are filled to fix their order too: the sub-asset under reflection_tex
             // comes before the one under refraction_tex, and the parameter values follow the same
             // order.
             auto f = std::make_shared<FresnelTexture>();
             f->black_color_tex = acolor(1, 1, 1, 1);
             f->white_color_tex = acolor(1, 1, 1, 1);
             return f;
         }(),
         {L"url=\"/TexFresnel/reflection_tex/TexAColor\"", L"url=\"/TexFresnel/refraction_tex/TexAColor\"",
          L"url=\"/TexFresnel\"", L"<value>/TexFresnel/reflection_tex/TexAColor</value>",
          L"<value>/TexFresnel/refraction_tex/TexAColor</value>", L"name=\"old_way\""}},
        {[] {
             // Here the member bitmap appears under the url name buffer.
             auto b = std::make_shared<BitmapTexture>();
             b->uvwgen = std::make_shared<GenChannelUVW>();
             b->bitmap = std::make_shared<BitmapBuffer>();
             return b;
         }(),
         {L"url=\"/TexBitmap/uvwgen/UVWGenChannel\"", L"url=\"/TexBitmap/buffer/BitmapBuffer\"",
          L"url=\"/TexBitmap\"", L"<value>/TexBitmap/uvwgen/UVWGenChannel</value>",
          L"<value>/TexBitmap/buffer/BitmapBuffer</value>"}},
        {std::make_shared<CheckerTexture>(),
         {L"url=\"/TexChecker/uvwgen/UVWGenPlanarWorld\"", L"url=\"/TexChecker/white_color/TexAColor\"",
          L"url=\"/TexChecker/black_color/TexAColor\"", L"url=\"/TexChecker\""}},
    };
    for (const auto& c : cases) {
        const std::wstring xml = test::assetsXml(*c.texture);
        // Each search starts where the previous line was found, so a line that exists only earlier
        // in the document counts as missing. This is what checks that sub-assets precede their
        // parent.
        size_t at = 0;
        for (const wchar_t* line : c.lines) {
            // The closing quote in a pattern matters: without it, the parent's url would already
            // match at the start of a sub-asset's url.
            const size_t found = xml.find(line, at);
            // The loop cannot go on after a miss, because the next search would start from npos
            // and fail as well, hiding the line that was really missing.
            ASSERT_NE(found, std::wstring::npos) << c.texture->getTypeId() << ": " << testing::PrintToString(line);
            at = found;
        }
    }
    // An empty slot is a parameter line and its closing line, nothing else.
    NoiseTexture noise;
    // XML is written even though the noise texture has no generator, a state in which its binary
    // record is refused.
    const std::wstring xml = test::assetsXml(noise);
    EXPECT_NE(xml.find(L"label=\"color1_tex\">\n            </parameter>"), std::wstring::npos);
    EXPECT_NE(xml.find(L"<parameter type=\"integer\" name=\"inflection\""), std::wstring::npos);
}

} // namespace
} // namespace KelNyraCore
