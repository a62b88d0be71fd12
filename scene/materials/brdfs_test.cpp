/*
 * Checks the BRDF layer records against byte streams built by hand, field by field, and against
 * XML kept in golden files. Streams of the current and older versions go through read, and the
 * tests then look at single fields, the bytes written back, the read cursor and the XML. A table
 * of cases, with a factory of filled records behind it, runs the same round trip, refusal and
 * clone checks on each kind. Expected bytes follow the order of the field tables, so a moved
 * field, a changed default or a new version shows up here first.
 */
#include "scene/materials/brdfs.h"

#include <gtest/gtest.h>

#include <limits>

#include "scene/materials/scene_materials.h"
#include "scene/textures/bitmap_uvw.h"
#include "scene/textures/texture_test_support.h"
#include "scene/textures/textures.h"

namespace KelNyraCore {
namespace {

using test::archiveOf;
using test::Bytes;
using test::recordBytes;

// Builds a version 4 base record: version word, name, three flag bytes. The default flags are
// those of a new record. Current layouts store this block last, except Light, which puts
// doubleSided after it.
std::vector<unsigned char> baseRecord(const std::string& name, bool f1 = true, bool f2 = false, bool f3 = false) {
    return Bytes().word(4).text(name).byte(f1).byte(f2).byte(f3).v;
}

// Makes a new texture on each call, so two slots share one only when a test stores the same
// pointer in both. Alpha is fixed at 1.
std::shared_ptr<BaseTexture> acolor(float r, float g, float b) {
    return std::make_shared<AColorTexture>(NUtils::AColor(r, g, b, 1.0f));
}

// Writes the record inside an asset block, since its textures go out as assets before the plug-in.
// The prefix "/Mat" is part of the output, so changing it breaks the golden files.
std::wstring xmlOf(Base_BRDF& brdf) {
    std::wostringstream stream;
    SceneXMLWriter writer(&stream);
    writer.beginAssets();
    brdf.writeXml(&writer, L"/Mat");
    writer.endAssets();
    return stream.str();
}

std::wstring golden(const std::string& name) { return test::readGolden("scene/testdata/materials/" + name); }

TEST(BrdfFactory, TypeIdsNamesAndLayerKinds) {
    // 3 and 5 are sums of valid ids (1 + 2 and 1 + 4), so this shows that an id is matched whole
    // and not as a set of bits.
    for (int id : {0, 3, 64, -1, 5}) EXPECT_FALSE(createBrdf(id)) << id;
    const struct {
        int id;
        const wchar_t* type;
    } built[] = {{1, L"BRDFRefraction"}, {2, L"BRDFDiffuse"}, {4, L"BRDFReflection"},
                 {8, L"BRDFReflection"},  {16, L"BRDFReflection"}, {32, L"BRDFLight"}};
    for (const auto& c : built) {
        auto b = createBrdf(c.id);
        ASSERT_TRUE(b) << c.id;
        test::expectKind(*b, c.id, c.type, L"BRDF");
        // A new record is named after its plug-in type, which is why reads of versions without a
        // base record are later expected to give this name.
        EXPECT_EQ(b->name, c.type);
        EXPECT_TRUE(b->baseFlag1);
        EXPECT_FALSE(b->baseFlag2 || b->baseFlag3);
    }
    // Blinn, Phong and mirror share kind 1, and an unknown id gives -1.
    const std::pair<int, int> kinds[] = {{32, 0}, {4, 1}, {8, 1}, {16, 1}, {2, 2}, {1, 3}, {0, -1}, {3, -1}, {64, -1}};
    for (const auto& [id, kind] : kinds) EXPECT_EQ(getLayerKind(id), kind) << id;
    EXPECT_EQ(getLayerKindName(0), L"Emissive");
    EXPECT_EQ(getLayerKindName(1), L"Reflection");
    EXPECT_EQ(getLayerKindName(2), L"Diffuse");
    EXPECT_EQ(getLayerKindName(3), L"Refraction");
    EXPECT_EQ(getLayerKindName(4), L"");
    // This is -1 as an unsigned value, so the kind of an unknown id can be passed on and gives an
    // empty name.
    EXPECT_EQ(getLayerKindName(0xFFFFFFFFu), L"");
}

// The qualified calls read the base part alone, bypassing the override in Diffuse_BRDF. Version 2
// has one flag byte, which goes to baseFlag1.
TEST(BrdfBase, OlderBaseRecordsAndRefusals) {
    Diffuse_BRDF d;
    auto v2 = archiveOf(Bytes().word(2).text("Layer").byte(0).v);
    ASSERT_TRUE(d.Base_BRDF::read(v2));
    EXPECT_EQ(d.name, L"Layer");
    EXPECT_FALSE(d.baseFlag1);
    EXPECT_FALSE(d.baseFlag2);
    EXPECT_FALSE(d.baseFlag3);
    // Version 1 has a name and no flags. baseFlag1 was left false by the read before, so finding
    // it true shows that the base part is reset on each read.
    auto v1 = archiveOf(Bytes().word(1).text("Old").v);
    ASSERT_TRUE(d.Base_BRDF::read(v1));
    EXPECT_TRUE(d.baseFlag1);
    // A complete name and three flag bytes follow each word, so the refusal comes from the word
    // and not from missing data.
    for (unsigned word : {0x00040001u, 0x00050000u}) {
        auto a = archiveOf(Bytes().u32(word).text("X").byte(1).byte(1).byte(1).v);
        EXPECT_FALSE(d.Base_BRDF::read(a)) << word;
    }
}

TEST(DiffuseBrdf, DefaultRecordAndXml) {
    Diffuse_BRDF d;
    // The two zero bytes are the presence bytes of empty texture slots; nothing else is stored for
    // an empty slot.
    EXPECT_EQ(recordBytes(d), Bytes()
                                  .word(3)
                                  .color(0.5f, 0.5f, 0.5f)
                                  .color(0, 0, 0)
                                  .f32(1)
                                  .f32(1)
                                  .byte(0)
                                  .byte(0)
                                  .add(baseRecord("BRDFDiffuse"))
                                  .v);
    EXPECT_EQ(xmlOf(d), golden("BRDFDiffuse.xml"));
}

TEST(LightBrdf, DefaultRecordAndXml) {
    Light_BRDF l;
    // The four floats are intensity, extraFloat, colorTexMult and transparencyTexMult. The switch
    // stands after the base record because version 5 added it behind the version 4 layout.
    EXPECT_EQ(recordBytes(l), Bytes()
                                  .word(5)
                                  .color(1, 1, 1)
                                  .color(0, 0, 0)
                                  .f32(1)
                                  .f32(1)
                                  .f32(1)
                                  .f32(1)
                                  .byte(0)
                                  .byte(0)
                                  .add(baseRecord("BRDFLight"))
                                  .i32(1)
                                  .v);
    EXPECT_EQ(xmlOf(l), golden("BRDFLight.xml"));
    // The record keeps the stored number while the XML writes a switch as 0 or 1: a 2 comes back
    // as 2 in the last four bytes, but as 1 in the XML.
    l.doubleSided = 2;
    const auto bytes = recordBytes(l);
    EXPECT_EQ(std::vector<unsigned char>(bytes.end() - 4, bytes.end()), Bytes().i32(2).v);
    EXPECT_NE(xmlOf(l).find(L"label=\"doubleSided\">\n              <value>1</value>"), std::wstring::npos);
}

// A record with textures and values away from the defaults, for each kind.
std::shared_ptr<Base_BRDF> sample(int typeId) {
    // The values matter to the tests below: each sample has a texture that changes when inverted,
    // and fields outside the usual range where the XML treats them specially. Changing one means
    // changing its golden file.
    switch (typeId) {
    case Diffuse_BRDF::TypeId: {
        auto d = std::make_shared<Diffuse_BRDF>();
        d->name = L"Paint";
        d->color = NUtils::Color(0.25f, 0.5f, 0.75f);
        d->colorTexture = acolor(1, 0, 0);
        // The ampersand and the spaces put XML escaping of a path into the golden file.
        d->transparencyTexture = createBitmapTexture(L"/maps/alpha & mask.png");
        d->transparencyTexMult = 0.5f;
        d->baseFlag2 = true;
        return d;
    }
    case Light_BRDF::TypeId: {
        auto l = std::make_shared<Light_BRDF>();
        l->name = L"Glow";
        l->intensity = 4.0f;
        l->extraFloat = 0.5f;
        l->transparencyTexture = acolor(0, 0, 1);
        l->doubleSided = 0;
        return l;
    }
    case Phong_BRDF::TypeId:
    case Blinn_BRDF::TypeId: {
        // Blinn and Phong both derive from GlossyReflection_BRDF, so the unchecked cast holds for
        // the two ids of this case. The amount texture is not set, which keeps the default Fresnel
        // texture in the sample.
        auto r = std::static_pointer_cast<GlossyReflection_BRDF>(createBrdf(typeId));
        r->name = L"Gloss";
        // One component lies inside 0 to 1, one above and one below, so the golden file covers the
        // complement and its clamp.
        r->amount = NUtils::Color(0.25f, 1.5f, -1.0f);
        r->hilightGlossiness = 0.75f;
        r->anisotropy = 0.5f;
        r->extraInt = 9;
        r->colorTexture = acolor(0.25f, 0.5f, 1.0f);
        r->reflectionGlossinessTexture = acolor(0.5f, 0.5f, 0.5f);
        return r;
    }
    case Mirror_BRDF::TypeId: {
        auto m = std::make_shared<Mirror_BRDF>();
        m->name = L"Chrome";
        m->amount = NUtils::Color(0.5f, 0.5f, 0.5f);
        m->colorTexture = acolor(1, 1, 0);
        m->amountTexture = acolor(0.25f, 0.25f, 0.25f);
        return m;
    }
    case Glass_BRDF::TypeId: {
        auto g = std::make_shared<Glass_BRDF>();
        g->name = L"Clear";
        g->ior = 1.33f;
        // A switch value other than 1 must survive the round trip unchanged although the XML shows
        // it as on.
        g->affectShadows = 7;
        g->translucencyOn = 1;
        g->iorTexture = acolor(0.5f, 0.5f, 0.5f);
        g->transparencyTexture = acolor(0, 1, 0);
        g->translucencyTexture = acolor(1, 0, 1);
        g->extraInt = 6;
        return g;
    }
    // A new row in kBrdfs needs a case above, because the tests dereference the result without
    // checking it.
    default: return nullptr;
    }
}

// The name becomes the suffix of the test name, so it must be unique and made of letters, digits
// or underscores.
struct BrdfCase {
    int typeId;
    const char* name;
    const char* defaultGolden;  // a new record under the prefix "/Mat"
    const char* sampleGolden;   // the sample record
};

// Blinn and Phong share both golden files because only their type ids differ. Mirror has the same
// plug-in type but fewer parameters, so it needs files of its own.
const BrdfCase kBrdfs[] = {
    {1, "Glass", "BRDFRefraction.xml", "GlassClear.xml"},  {2, "Diffuse", "BRDFDiffuse.xml", "DiffusePaint.xml"},
    {4, "Blinn", "BRDFReflection.xml", "ReflectionGloss.xml"}, {8, "Phong", "BRDFReflection.xml", "ReflectionGloss.xml"},
    {16, "Mirror", "BRDFMirror.xml", "MirrorChrome.xml"},  {32, "Light", "BRDFLight.xml", "LightGlow.xml"},
};

class Brdfs : public ::testing::TestWithParam<BrdfCase> {};

// Takes a filled record through write, read and write again, then through clone, and compares
// fields, bytes and XML at each stage.
TEST_P(Brdfs, RoundTripCloneAndXml) {
    const BrdfCase& c = GetParam();
    auto fresh = createBrdf(c.typeId);
    EXPECT_EQ(xmlOf(*fresh), golden(c.defaultGolden));
    auto b = sample(c.typeId);
    bool ok = false;
    const auto bytes = recordBytes(*b, &ok);
    ASSERT_TRUE(ok);
    auto back = createBrdf(c.typeId);
    auto a = archiveOf(bytes);
    ASSERT_TRUE(back->read(a));
    // The read must end exactly where the write ended, or the next record in a longer archive
    // would start at the wrong byte.
    EXPECT_EQ(a.getReadCursor(), bytes.size());
    EXPECT_TRUE(back->isEqual(b));
    // Equality ignores the name and the base flags, so they are compared on their own.
    EXPECT_EQ(back->name, b->name);
    EXPECT_EQ(back->baseFlag2, b->baseFlag2);
    EXPECT_EQ(recordBytes(*back), bytes);
    const std::wstring xml = xmlOf(*b);
    EXPECT_EQ(xml, golden(c.sampleGolden));
    EXPECT_EQ(xmlOf(*back), xml);
    // Writing the XML changes neither the record nor its textures.
    EXPECT_EQ(recordBytes(*b), bytes);
    EXPECT_EQ(xmlOf(*b), xml);

    // Copies share textures; clones do not. Names take no part in equality.
    auto copy = b->clone();
    EXPECT_TRUE(copy->isEqual(b));
    copy->name = L"Other";
    copy->baseFlag3 = true;
    EXPECT_TRUE(copy->isEqual(b));
    // Write and read keep separate cursors in the archive, so the clone can be read back from it
    // directly. Its changed name and flag must not affect equality after the read either.
    QuickArchive scratch(1);
    copy->write(scratch);
    auto changed = createBrdf(c.typeId);
    ASSERT_TRUE(changed->read(scratch));
    EXPECT_TRUE(changed->isEqual(b));

    test::expectUnequalToOtherTypes(b, kBrdfs, sample);
}

TEST_P(Brdfs, RefusesDamagedRecords) {
    const BrdfCase& c = GetParam();
    const auto bytes = recordBytes(*sample(c.typeId));
    for (const auto& record : test::withRefusedVersionWords(bytes)) {
        auto a = archiveOf(record);
        EXPECT_FALSE(createBrdf(c.typeId)->read(a));
    }
    // The cuts run from inside the version word to one byte short of the end. The last one removes
    // the final base flag, or the end of doubleSided in a Light record, so even a failure in the
    // last field must make read return false.
    test::expectRefusedWhenCut(bytes, {2u, 10u, 40u, static_cast<unsigned>(bytes.size()) - 1u},
                               [&] { return createBrdf(c.typeId); });
}

// The prefix makes this suite Kinds/Brdfs, with tests such as RoundTripCloneAndXml/Glass. The
// plain tests under the name Brdfs form a separate suite.
INSTANTIATE_TEST_SUITE_P(Kinds, Brdfs, ::testing::ValuesIn(kBrdfs), [](const auto& info) { return std::string(info.param.name); });

// A texture id that cannot be built must fail the whole read. Its data has no known length, so the
// fields after it could not be found.
TEST(Brdfs, UnknownTextureIdInASlot) {
    Bytes slot;
    // After the colours and multipliers, the byte 1 opens the colour texture slot and 13 is the
    // type id inside it.
    slot.word(3).color(1, 1, 1).color(0, 0, 0).f32(1).f32(1).byte(1).i32(13);
    auto a = archiveOf(slot.v);
    EXPECT_FALSE(Diffuse_BRDF().read(a));
    Bytes gloss;
    gloss.word(6).color(1, 1, 1).color(1, 1, 1);
    // These are the two glossiness values and the cutoff. Then come subdivs, backSide and
    // extraInt, the four multipliers, and the colour texture slot with type id -1.
    for (int i = 0; i < 3; ++i) gloss.f32(1);
    gloss.i32(8).i32(0).i32(5);
    for (int i = 0; i < 4; ++i) gloss.f32(1);
    gloss.byte(1).i32(-1);
    auto g = archiveOf(gloss.v);
    EXPECT_FALSE(Phong_BRDF().read(g));
}

TEST(DiffuseBrdf, OlderVersions) {
    {
        // Version 1 ends in two image paths: the first gives a bitmap texture, the empty one gives
        // no texture.
        auto a = archiveOf(Bytes().word(1).color(1, 0, 0).color(0, 0, 0).f32(2).f32(1).text("/a.png").text("").v);
        Diffuse_BRDF d;
        // Set before the read so that the check below proves the reset: version 1 has no base
        // record that could clear it.
        d.baseFlag2 = true;
        ASSERT_TRUE(d.read(a));
        EXPECT_EQ(d.color, NUtils::Color(1, 0, 0));
        auto bitmap = std::dynamic_pointer_cast<BitmapTexture>(d.colorTexture);
        ASSERT_TRUE(bitmap);
        EXPECT_EQ(static_cast<BitmapBuffer&>(*bitmap->bitmap).file, L"/a.png");
        EXPECT_FALSE(d.transparencyTexture);
        EXPECT_EQ(d.name, L"BRDFDiffuse");
        EXPECT_FALSE(d.baseFlag2);
    }
    {
        // In version 2 a presence byte replaces each path. The colour slot is empty; the
        // transparency slot holds a type id and then the texture's own versioned record. The base
        // record came with version 3, so the name stays the default.
        auto a = archiveOf(Bytes().word(2).color(1, 1, 1).color(0, 0, 0).f32(1).f32(1).byte(0).byte(1).i32(5)
                               .word(1).acolor(1, 1, 1, 1).v);
        Diffuse_BRDF d;
        ASSERT_TRUE(d.read(a));
        EXPECT_TRUE(d.transparencyTexture);
        EXPECT_EQ(d.name, L"BRDFDiffuse");
    }
}

TEST(LightBrdf, OlderVersions) {
    {
        // Version 1 stores colour, intensity 3, transparency multiplier 0.5 and one path. The
        // fields that came later must show their defaults.
        auto a = archiveOf(Bytes().word(1).color(1, 0, 0).f32(3).f32(0.5f).text("").v);
        Light_BRDF l;
        l.doubleSided = 0;
        ASSERT_TRUE(l.read(a));
        EXPECT_EQ(l.intensity, 3.0f);
        EXPECT_EQ(l.transparencyTexMult, 0.5f);
        EXPECT_EQ(l.transparency, NUtils::Color(0, 0, 0));
        EXPECT_EQ(l.extraFloat, 1.0f);
        EXPECT_EQ(l.colorTexMult, 1.0f);
        EXPECT_FALSE(l.colorTexture || l.transparencyTexture);
        EXPECT_EQ(l.doubleSided, 1);
    }
    {
        // The second float is extraFloat, new in version 2. The colour path comes before the
        // transparency path.
        auto a = archiveOf(Bytes().word(2).color(1, 1, 1).color(0, 0, 0).f32(1).f32(2).f32(1).f32(1).text("").text("").v);
        Light_BRDF l;
        ASSERT_TRUE(l.read(a));
        EXPECT_EQ(l.extraFloat, 2.0f);
        EXPECT_FALSE(l.colorTexture || l.transparencyTexture);
    }
    {
        // Version 4 reads the base record but no switch: it stays on.
        auto a = archiveOf(Bytes().word(4).color(1, 1, 1).color(0, 0, 0).f32(1).f32(1).f32(1).f32(1).byte(0).byte(0)
                               .add(baseRecord("Lamp", false, true, false)).i32(0).v);
        // The archive has a 0 after the base record. Taking it for doubleSided would give 0, and
        // so would keeping the value set below, so the final 1 rules out both.
        Light_BRDF l;
        l.doubleSided = 0;
        ASSERT_TRUE(l.read(a));
        EXPECT_EQ(l.name, L"Lamp");
        EXPECT_FALSE(l.baseFlag1);
        EXPECT_TRUE(l.baseFlag2);
        EXPECT_EQ(l.doubleSided, 1);
    }
}

TEST(Brdfs, EqualityIsExact) {
    Light_BRDF a, b;
    // extraFloat has no XML parameter, so two records can be unequal and still give the same XML.
    b.extraFloat = 2.0f;
    EXPECT_FALSE(a.isEqual(std::make_shared<Light_BRDF>(b)));
    EXPECT_EQ(xmlOf(a), xmlOf(b));
    Diffuse_BRDF c, d;
    // NaN differs from itself, so a record holding one is unequal even to a copy with the same
    // bits.
    c.colorTexMult = d.colorTexMult = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(c.isEqual(std::make_shared<Diffuse_BRDF>(d)));
    Diffuse_BRDF e;
    e.colorTexture = acolor(1, 1, 1);
    Diffuse_BRDF shared(e);
    EXPECT_EQ(shared.colorTexture.get(), e.colorTexture.get());
    // Compared from both sides, since either record may be the one with the null slot.
    EXPECT_FALSE(Diffuse_BRDF().isEqual(std::make_shared<Diffuse_BRDF>(e)));
    EXPECT_FALSE(e.isEqual(std::make_shared<Diffuse_BRDF>()));
}

} // namespace
} // namespace KelNyraCore

namespace KelNyraCore {
namespace {

// Older glossy and mirror records: Fresnel switch and index, image paths.
TEST(ReflectionBrdfs, OlderVersions) {
    // Builds the part common to glossy versions 1 to 5: both glossiness values, Fresnel index,
    // cutoff, subdivs, Fresnel switch, backSide and extraInt after the two colours. The version
    // argument changes only the word, so the caller must append what that version adds.
    auto v1 = [](int fresnelSwitch, float index, unsigned version = 1) {
        return Bytes().word(version).color(1, 1, 1).color(1, 1, 1).f32(0.5f).f32(0.75f).f32(index).f32(0.02f).i32(16)
            .i32(fresnelSwitch).i32(1).i32(3);
    };
    {
        // With the switch off the amount slot ends up empty, although a new record has a Fresnel
        // texture there: read drops that default first.
        auto a = archiveOf(v1(0, 1.8f).v);
        Phong_BRDF p;
        ASSERT_TRUE(p.read(a));
        EXPECT_FALSE(p.amountTexture);
        EXPECT_EQ(p.subdivs, 16);
        EXPECT_EQ(p.backSide, 1);
        EXPECT_EQ(p.extraInt, 3);
        EXPECT_EQ(p.name, L"BRDFReflection");
        EXPECT_EQ(a.getReadCursor(), a.getWriteCursor());
    }
    {
        // With the switch on, the stored index becomes fresnel_ior of a new Fresnel texture, whose
        // refract_ior keeps its own default.
        auto a = archiveOf(v1(1, 1.8f).v);
        Blinn_BRDF b;
        ASSERT_TRUE(b.read(a));
        auto fresnel = std::dynamic_pointer_cast<FresnelTexture>(b.amountTexture);
        ASSERT_TRUE(fresnel);
        EXPECT_EQ(fresnel->fresnel_ior, 1.8f);
        EXPECT_EQ(fresnel->refract_ior, 1.55f);
    }
    {
        // Version 2 adds three multipliers and three paths. Anisotropy starts with version 3, and
        // transparencyTexMult is in none of the older layouts, so both show defaults.
        auto a = archiveOf(v1(0, 1, 2).f32(2).f32(1).f32(1).text("/c.png").text("").text("").v);
        Phong_BRDF p;
        ASSERT_TRUE(p.read(a));
        EXPECT_EQ(p.colorTexMult, 2.0f);
        EXPECT_TRUE(std::dynamic_pointer_cast<BitmapTexture>(p.colorTexture));
        EXPECT_FALSE(p.hilightGlossinessTexture || p.reflectionGlossinessTexture);
        EXPECT_EQ(p.anisotropy, 0.0f);
        EXPECT_EQ(p.transparencyTexMult, 1.0f);
    }
    {
        // Version 5: texture slots and the base record; no amount slot, so no amount texture.
        auto a = archiveOf(v1(0, 1, 5).f32(1).f32(1).f32(1).byte(0).byte(0).byte(0).f32(0.25f).f32(0.5f)
                               .add(baseRecord("Old gloss")).v);
        Phong_BRDF p;
        ASSERT_TRUE(p.read(a));
        EXPECT_EQ(p.name, L"Old gloss");
        EXPECT_EQ(p.anisotropyRotation, 0.5f);
        EXPECT_FALSE(p.amountTexture);
    }

    // A version 1 mirror record: after the colours come the multiplier, Fresnel index 2, cutoff,
    // Fresnel switch, extraInt and the path of the amount texture.
    auto m1 = [](int fresnelSwitch) {
        return Bytes().word(1).color(1, 1, 1).color(1, 1, 1).f32(1).f32(2.0f).f32(0.01f).i32(fresnelSwitch).i32(1)
            .text("/m.png").v;
    };
    {
        auto a = archiveOf(m1(0));
        Mirror_BRDF m;
        ASSERT_TRUE(m.read(a));
        EXPECT_TRUE(std::dynamic_pointer_cast<BitmapTexture>(m.amountTexture));
        EXPECT_FALSE(m.colorTexture);
        EXPECT_EQ(m.colorTexMult, 1.0f);
    }
    {
        // The path is still read, which moves the cursor past it, but the Fresnel texture then
        // replaces the bitmap.
        auto a = archiveOf(m1(1));
        Mirror_BRDF m;
        ASSERT_TRUE(m.read(a));
        auto fresnel = std::dynamic_pointer_cast<FresnelTexture>(m.amountTexture);
        ASSERT_TRUE(fresnel);
        EXPECT_EQ(fresnel->fresnel_ior, 2.0f);
    }
    {
        // Version 3: the stored amount texture is read, then replaced by the Fresnel texture.
        auto a = archiveOf(Bytes().word(3).color(1, 1, 1).color(1, 1, 1).f32(1).f32(1.7f).f32(0.01f).i32(1).i32(1)
                               .f32(1).byte(1).i32(5).word(1).acolor(1, 1, 1, 1).byte(0).v);
        Mirror_BRDF m;
        ASSERT_TRUE(m.read(a));
        // The replaced texture must still be consumed in full, together with the empty colour slot
        // behind it. The base record starts at version 4, so the name below is the default.
        EXPECT_EQ(a.getReadCursor(), a.getWriteCursor());
        EXPECT_TRUE(std::dynamic_pointer_cast<FresnelTexture>(m.amountTexture));
        EXPECT_EQ(m.name, L"BRDFReflection");
    }
    {
        // The current layout has no Fresnel switch. The default texture is dropped before the
        // table is read, so an empty amount slot leaves no texture, unlike in a new record.
        Bytes b;
        b.word(5).color(1, 1, 1).color(1, 1, 1).f32(1).f32(0.01f).i32(1).f32(1).byte(0).byte(0).add(baseRecord("M"));
        auto a = archiveOf(b.v);
        Mirror_BRDF m;
        ASSERT_TRUE(m.read(a));
        EXPECT_FALSE(m.amountTexture);
        EXPECT_TRUE(Mirror_BRDF().amountTexture);
    }
}

// The amount is written as its complement, clamped at 0 only; a shared amount texture is written
// inverted through a copy.
TEST(ReflectionBrdfs, AmountComplementAndInvertedTexture) {
    Phong_BRDF p;
    p.amount = NUtils::Color(0.25f, 1.5f, -1.0f);
    auto shared = acolor(0.25f, 0.5f, 1.0f);
    p.amountTexture = shared;
    Blinn_BRDF b;
    b.amount = p.amount;
    b.amountTexture = shared;
    const std::wstring xml = xmlOf(p);
    // Both records hold the same texture. Inverting it in place would hand the second writer
    // colours that are already inverted, and one of these two comparisons would fail.
    EXPECT_EQ(xml, xmlOf(b));
    EXPECT_EQ(xml, xmlOf(p));
    // 1 - 0.25 gives 0.75, 1 - 1.5 gives -0.5 and is raised to 0, and 1 - (-1) gives 2, which has
    // no upper clamp.
    EXPECT_NE(xml.find(L"<r>0.75</r>\n                <g>0</g>\n                <b>2</b>"), std::wstring::npos);
    // The texture colour (0.25, 0.5, 1) inverted, as written for the amount texture.
    EXPECT_NE(xml.find(L"<r>0.75</r>\n                <g>0.5</g>\n                <b>0</b>"), std::wstring::npos);
    EXPECT_EQ(static_cast<AColorTexture&>(*shared).texture.color, NUtils::Color(0.25f, 0.5f, 1.0f));
    // Equal fields and equal XML are not enough: records of different types are never equal.
    EXPECT_FALSE(p.isEqual(std::make_shared<Blinn_BRDF>(b)));
}

TEST(GlassBrdf, OlderVersionsReadOverTheCurrentValues) {
    // The body of a version 1 record without its version word, from the colours to affectAlpha.
    // Later versions begin with the same fields, so the blocks below put their own word before it
    // and append the rest.
    Bytes v1;
    v1.color(0.5f, 0.5f, 0.5f).color(1, 1, 1).f32(1.4f).f32(1.55f).f32(0.001f).f32(1).f32(0.9f).i32(5).i32(4).i32(1)
        .i32(0);
    {
        Bytes b;
        // Version 4 adds three multipliers, the translucency fields with thickness 500, and four
        // presence bytes for the transparency, glossiness, ior and translucency textures.
        b.word(4).add(v1.v).f32(0.25f).f32(1).f32(1).i32(1).f32(500).f32(0).f32(1).f32(1).color(1, 1, 1)
            .byte(0).byte(0).byte(0).byte(0);
        auto a = archiveOf(b.v);
        Glass_BRDF g;
        ASSERT_TRUE(g.read(a));
        EXPECT_EQ(g.transparencyTexMult, 0.25f);
        // The colour multiplier, transparency and colour texture are not in version 4, so a new
        // record shows its defaults.
        EXPECT_EQ(g.colorTexMult, 1.0f);
        EXPECT_EQ(g.transparency, NUtils::Color(0, 0, 0));
        EXPECT_FALSE(g.colorTexture);
        EXPECT_EQ(g.name, L"BRDFRefraction");
        EXPECT_EQ(g.thickness, 500.0f);
        EXPECT_EQ(g.affectShadows, 1);

        // Into a used record: what the version lacks keeps the record's values, an empty slot byte
        // keeps the slot's texture.
        Glass_BRDF used;
        used.colorTexMult = 3.0f;
        used.colorTexture = acolor(1, 1, 1);
        used.iorTexture = acolor(0, 0, 0);
        used.name = L"Used";
        auto again = archiveOf(b.v);
        ASSERT_TRUE(used.read(again));
        EXPECT_EQ(used.colorTexMult, 3.0f);
        EXPECT_TRUE(used.colorTexture && used.iorTexture);
        // The name belongs to the base part, which is reset, and version 4 has no base record to
        // set it again.
        EXPECT_EQ(used.name, L"BRDFRefraction");
    }
    {
        Bytes b;
        b.word(2).add(v1.v).f32(0.5f).f32(1).f32(1).text("").text("/g.png").text("");
        Glass_BRDF g;
        g.thickness = 42.0f;
        g.transparencyTexture = acolor(1, 1, 1);
        auto a = archiveOf(b.v);
        ASSERT_TRUE(g.read(a));
        // An empty path clears the slot, whereas an empty presence byte in version 4 leaves the
        // old texture in place.
        EXPECT_FALSE(g.transparencyTexture);
        EXPECT_TRUE(std::dynamic_pointer_cast<BitmapTexture>(g.glossinessTexture));
        // Thickness first appears in version 3, so the value set before the read remains.
        EXPECT_EQ(g.thickness, 42.0f);
    }
}

TEST(Brdfs, ClonesDoNotShareTextures) {
    for (const BrdfCase& c : kBrdfs) {
        auto b = sample(c.typeId);
        const auto before = recordBytes(*b);
        auto copy = b->clone();
        // Inverting every texture of the clone leaves the source's textures as they were.
        QuickArchive a(1);
        copy->write(a);
        // The casts name unrelated types, so one matches per record, the glossy one for both Blinn
        // and Phong. Each picks a texture that sample fills with a colour inversion changes: (1,
        // 0, 0) becomes (0, 1, 1). A grey of 0.5 would stay the same and hide a shared texture.
        if (auto* d = dynamic_cast<Diffuse_BRDF*>(copy.get())) invertTextureColors(d->colorTexture);
        if (auto* l = dynamic_cast<Light_BRDF*>(copy.get())) invertTextureColors(l->transparencyTexture);
        if (auto* r = dynamic_cast<GlossyReflection_BRDF*>(copy.get())) invertTextureColors(r->colorTexture);
        if (auto* m = dynamic_cast<Mirror_BRDF*>(copy.get())) invertTextureColors(m->colorTexture);
        if (auto* g = dynamic_cast<Glass_BRDF*>(copy.get())) invertTextureColors(g->transparencyTexture);
        // Shows that the inversion took effect, without which the unchanged source bytes would
        // prove nothing.
        EXPECT_FALSE(copy->isEqual(b)) << c.name;
        EXPECT_EQ(recordBytes(*b), before) << c.name;
    }
}

} // namespace
} // namespace KelNyraCore
