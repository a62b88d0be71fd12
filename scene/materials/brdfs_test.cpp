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

std::vector<unsigned char> baseRecord(const std::string& name, bool f1 = true, bool f2 = false, bool f3 = false) {
    return Bytes().word(4).text(name).byte(f1).byte(f2).byte(f3).v;
}

std::shared_ptr<BaseTexture> acolor(float r, float g, float b) {
    return std::make_shared<AColorTexture>(NUtils::AColor(r, g, b, 1.0f));
}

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
    for (int id : {0, 3, 64, -1, 5}) EXPECT_FALSE(createBrdf(id)) << id;
    const struct {
        int id;
        const wchar_t* type;
    } built[] = {{2, L"BRDFDiffuse"}, {32, L"BRDFLight"}};
    for (const auto& c : built) {
        auto b = createBrdf(c.id);
        ASSERT_TRUE(b) << c.id;
        EXPECT_EQ(b->getTypeId(), c.id);
        EXPECT_EQ(b->getPluginType(), c.type);
        EXPECT_EQ(b->name, c.type);
        EXPECT_EQ(b->getCategory(), L"BRDF");
        EXPECT_TRUE(b->baseFlag1);
        EXPECT_FALSE(b->baseFlag2 || b->baseFlag3);
    }
    const std::pair<int, int> kinds[] = {{32, 0}, {4, 1}, {8, 1}, {16, 1}, {2, 2}, {1, 3}, {0, -1}, {3, -1}, {64, -1}};
    for (const auto& [id, kind] : kinds) EXPECT_EQ(getLayerKind(id), kind) << id;
    EXPECT_EQ(getLayerKindName(0), L"Emissive");
    EXPECT_EQ(getLayerKindName(1), L"Reflection");
    EXPECT_EQ(getLayerKindName(2), L"Diffuse");
    EXPECT_EQ(getLayerKindName(3), L"Refraction");
    EXPECT_EQ(getLayerKindName(4), L"");
    EXPECT_EQ(getLayerKindName(0xFFFFFFFFu), L"");
}

TEST(BrdfBase, OlderBaseRecordsAndRefusals) {
    Diffuse_BRDF d;
    auto v2 = archiveOf(Bytes().word(2).text("Layer").byte(0).v);
    ASSERT_TRUE(d.Base_BRDF::read(v2));
    EXPECT_EQ(d.name, L"Layer");
    EXPECT_FALSE(d.baseFlag1);
    EXPECT_FALSE(d.baseFlag2);
    EXPECT_FALSE(d.baseFlag3);
    auto v1 = archiveOf(Bytes().word(1).text("Old").v);
    ASSERT_TRUE(d.Base_BRDF::read(v1));
    EXPECT_TRUE(d.baseFlag1);
    for (unsigned word : {0x00040001u, 0x00050000u}) {
        auto a = archiveOf(Bytes().u32(word).text("X").byte(1).byte(1).byte(1).v);
        EXPECT_FALSE(d.Base_BRDF::read(a)) << word;
    }
}

TEST(DiffuseBrdf, DefaultRecordAndXml) {
    Diffuse_BRDF d;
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
    l.doubleSided = 2;
    const auto bytes = recordBytes(l);
    EXPECT_EQ(std::vector<unsigned char>(bytes.end() - 4, bytes.end()), Bytes().i32(2).v);
    EXPECT_NE(xmlOf(l).find(L"label=\"doubleSided\">\n              <value>1</value>"), std::wstring::npos);
}

// A record with textures and values away from the defaults, for both kinds.
std::shared_ptr<Base_BRDF> sample(int typeId) {
    if (typeId == Diffuse_BRDF::TypeId) {
        auto d = std::make_shared<Diffuse_BRDF>();
        d->name = L"Paint";
        d->color = NUtils::Color(0.25f, 0.5f, 0.75f);
        d->colorTexture = acolor(1, 0, 0);
        d->transparencyTexture = createBitmapTexture(L"/maps/alpha & mask.png");
        d->transparencyTexMult = 0.5f;
        d->baseFlag2 = true;
        return d;
    }
    auto l = std::make_shared<Light_BRDF>();
    l->name = L"Glow";
    l->intensity = 4.0f;
    l->extraFloat = 0.5f;
    l->transparencyTexture = acolor(0, 0, 1);
    l->doubleSided = 0;
    return l;
}

class Brdfs : public ::testing::TestWithParam<int> {};

TEST_P(Brdfs, RoundTripCloneAndXml) {
    auto b = sample(GetParam());
    bool ok = false;
    const auto bytes = recordBytes(*b, &ok);
    ASSERT_TRUE(ok);
    auto back = createBrdf(GetParam());
    auto a = archiveOf(bytes);
    ASSERT_TRUE(back->read(a));
    EXPECT_EQ(a.getReadCursor(), bytes.size());
    EXPECT_TRUE(back->isEqual(b));
    EXPECT_EQ(back->name, b->name);
    EXPECT_EQ(back->baseFlag2, b->baseFlag2);
    EXPECT_EQ(recordBytes(*back), bytes);
    const std::wstring xml = xmlOf(*b);
    EXPECT_EQ(xml, golden(GetParam() == Diffuse_BRDF::TypeId ? "DiffusePaint.xml" : "LightGlow.xml"));
    EXPECT_EQ(xmlOf(*back), xml);

    // Copies share textures; clones do not. Names take no part in equality.
    auto copy = b->clone();
    EXPECT_TRUE(copy->isEqual(b));
    copy->name = L"Other";
    EXPECT_TRUE(copy->isEqual(b));
    invertTextureColors(GetParam() == Diffuse_BRDF::TypeId ? static_cast<Diffuse_BRDF&>(*copy).colorTexture
                                                           : static_cast<Light_BRDF&>(*copy).transparencyTexture);
    EXPECT_FALSE(copy->isEqual(b));
    EXPECT_EQ(recordBytes(*b), bytes);

    EXPECT_FALSE(b->isEqual(nullptr));
    EXPECT_FALSE(b->isEqual(createBrdf(GetParam() == 2 ? 32 : 2)));
}

TEST_P(Brdfs, RefusesDamagedRecords) {
    const auto bytes = recordBytes(*sample(GetParam()));
    auto wrong = bytes;
    wrong[2] = static_cast<unsigned char>(bytes[2] + 1);
    auto low = bytes;
    low[0] = 1;
    for (const auto& record : {wrong, low}) {
        auto a = archiveOf(record);
        auto b = createBrdf(GetParam());
        EXPECT_FALSE(b->read(a));
    }
    for (unsigned keep : {2u, 10u, 40u, static_cast<unsigned>(bytes.size()) - 1u}) {
        auto t = test::truncatedAfter(bytes, keep);
        EXPECT_FALSE(createBrdf(GetParam())->read(t.archive)) << keep;
    }
    // A present texture slot naming an id without a record.
    Bytes slot;
    slot.word(3).color(1, 1, 1).color(0, 0, 0).f32(1).f32(1).byte(1).i32(13);
    auto a = archiveOf(slot.v);
    EXPECT_FALSE(Diffuse_BRDF().read(a));
}

INSTANTIATE_TEST_SUITE_P(Kinds, Brdfs, ::testing::Values(Diffuse_BRDF::TypeId, Light_BRDF::TypeId),
                         [](const auto& info) { return info.param == 2 ? std::string("Diffuse") : std::string("Light"); });

TEST(DiffuseBrdf, OlderVersions) {
    {
        auto a = archiveOf(Bytes().word(1).color(1, 0, 0).color(0, 0, 0).f32(2).f32(1).text("/a.png").text("").v);
        Diffuse_BRDF d;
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
    b.extraFloat = 2.0f;
    EXPECT_FALSE(a.isEqual(std::make_shared<Light_BRDF>(b)));
    EXPECT_EQ(xmlOf(a), xmlOf(b));
    Diffuse_BRDF c, d;
    c.colorTexMult = d.colorTexMult = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(c.isEqual(std::make_shared<Diffuse_BRDF>(d)));
    Diffuse_BRDF e;
    e.colorTexture = acolor(1, 1, 1);
    Diffuse_BRDF shared(e);
    EXPECT_EQ(shared.colorTexture.get(), e.colorTexture.get());
    EXPECT_FALSE(Diffuse_BRDF().isEqual(std::make_shared<Diffuse_BRDF>(e)));
    EXPECT_FALSE(e.isEqual(std::make_shared<Diffuse_BRDF>()));
}

} // namespace
} // namespace KelNyraCore
