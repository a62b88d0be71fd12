// The sky texture and the process-wide default sun it stores. Every test restores the default sun.
#include <gtest/gtest.h>

#include <cstring>
#include <cwctype>

#include "scene/textures/texture_test_support.h"
#include "scene/textures/textures.h"

namespace KelNyraCore {
namespace {

using test::archiveOf;
using test::Bytes;
using test::recordBytes;

class Sky : public ::testing::Test {
protected:
    // The tests change the shared sun in place, so without this guard a turbidity set in one would
    // leak into the next.
    test::DefaultSunGuard guard;

    static std::vector<unsigned char> sunRecord(SunLight& sun) { return recordBytes(sun); }

    // The parameter block and identifier of a default sky.
    static Bytes& block(Bytes& b, const std::wstring& id) {
        // Eleven floats, three integers and two bytes make 58 bytes ahead of the identifier, which
        // is the last part of the block.
        b.f32(0).f32(0).f32(1);
        for (float f : {0.0f, 3.0f, 2.0f, 1.0f, 1.0f, 50.0f, 150.0f, 0.35f}) b.f32(f);
        b.i32(500).i32(1000).i32(8).byte(1).byte(0);
        return b.text(wstringToUtf8(id));
    }
};

// A new sky points at the shared sun itself, not at a copy. Its record therefore holds that sun
// once as the sky's own and once as the process-wide default, and ends with the flag byte 1.
TEST_F(Sky, DefaultRecordStoresTheDefaultSunTwice) {
    SkyTexture sky;
    EXPECT_EQ(sky.sun.get(), defaultSunLight().get());
    // 32 hex digits and four hyphens make 36 characters; an identifier with braces would have 38.
    EXPECT_EQ(sky.id.size(), 36u);
    EXPECT_NE(SkyTexture().id, sky.id);

    AnimatedTransform identity;
    const auto defaultSun = sunRecord(*defaultSunLight());
    Bytes expected;
    expected.word(3).byte(1).add(defaultSun);
    block(expected, sky.id).add(recordBytes(identity)).add(defaultSun).byte(1);
    EXPECT_EQ(recordBytes(sky), expected.v);
    // The bits are compared, so the default must be exactly the float nearest 0.35.
    unsigned ozone = 0;
    std::memcpy(&ozone, &sky.ozone, 4);
    EXPECT_EQ(ozone, 0x3EB33333u);

    auto a = archiveOf(expected.v);
    SkyTexture back;
    ASSERT_TRUE(back.read(a));
    EXPECT_EQ(a.getReadCursor(), expected.v.size());
    // The read first creates a separate sun for the stored one; the closing flag then swaps it for
    // the shared object, which is why the pointers match.
    EXPECT_EQ(back.sun.get(), defaultSunLight().get());
    EXPECT_EQ(back.id, sky.id);
    EXPECT_TRUE(back.isEqual(std::make_shared<SkyTexture>(sky)));
}

// The flag is decided by identifier, not by object or content. A separate sun with a matching
// identifier is written with flag 1, and reading drops that sun in favour of the shared one.
TEST_F(Sky, ASunWithTheDefaultIdentifierInOtherCaseReadsBackAsTheDefaultSun) {
    std::wstring lower = DEFAULT_SUN_ID;
    for (auto& ch : lower) ch = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(ch)));
    // The default identifier must contain a capital letter, or the lookalike would match it
    // exactly and the case folding would go untested.
    ASSERT_NE(lower, std::wstring(DEFAULT_SUN_ID));
    SkyTexture sky;
    sky.sun = std::make_shared<SunLight>(L"Lookalike", lower);
    const auto bytes = recordBytes(sky);
    EXPECT_EQ(bytes.back(), 1);
    auto a = archiveOf(bytes);
    SkyTexture back;
    ASSERT_TRUE(back.read(a));
    EXPECT_EQ(back.sun.get(), defaultSunLight().get());
}

// An empty sun, or a light that is not a sun, is not stored; the record reads back pointing at the
// default sun.
TEST_F(Sky, WithoutASunLight) {
    for (const auto& sun : {std::shared_ptr<BaseLight>(), createLight(2)}) {
        SkyTexture sky;
        sky.sun = sun;
        const auto bytes = recordBytes(sky);
        // The version word takes bytes 0 to 3, so byte 4 says whether a sun record follows.
        EXPECT_EQ(bytes[4], 0);
        EXPECT_EQ(bytes.back(), 0);
        auto a = archiveOf(bytes);
        SkyTexture back;
        ASSERT_TRUE(back.read(a));
        // Neither the presence byte nor the flag replaces the sun that setDefaults put in, so an
        // empty slot does not survive a round trip.
        EXPECT_EQ(back.sun.get(), defaultSunLight().get());
    }
    SkyTexture sky;
    sky.sun.reset();
    const std::wstring xml = test::assetsXml(sky);
    EXPECT_EQ(xml.find(L"SunLight"), std::wstring::npos);
    EXPECT_NE(xml.find(L"label=\"sun\">\n            </parameter>"), std::wstring::npos);
}

TEST_F(Sky, OlderVersions) {
    SunLight sun(L"Old", L"{11111111-2222-3333-4444-555555555555}");
    sun.turbidity = 5.0f;
    {
        // A version 1 record ends after the sun; the read returns there and the rest of the sky
        // keeps its defaults.
        auto a = archiveOf(Bytes().word(1).byte(1).add(sunRecord(sun)).v);
        SkyTexture sky;
        ASSERT_TRUE(sky.read(a));
        ASSERT_TRUE(sky.sun);
        EXPECT_NE(sky.sun.get(), defaultSunLight().get());
        EXPECT_TRUE(sky.sun->isEqual(std::make_shared<SunLight>(sun)));
        // The sky has a turbidity of its own, which stays at 3 although the sun's is 5.
        EXPECT_EQ(sky.turbidity, 3.0f);
        EXPECT_EQ(sky.id.size(), 36u);
    }
    {
        NUtils::Transform placed(1);
        placed.offs = NUtils::Vector(1.0f, 2.0f, 3.0f);
        Bytes b;
        // Version 2 stores one plain transform ahead of the parameter block, where version 3
        // stores an animated one after it.
        b.word(2).byte(0).transform(placed);
        block(b, L"{sky}");
        auto a = archiveOf(b.v);
        SkyTexture sky;
        // This extra key must vanish: the read clears the keys and sets the stored transform at
        // time 0, leaving one.
        sky.transform.setValue(NUtils::Transform(1), 1.0);
        ASSERT_TRUE(sky.read(a));
        EXPECT_EQ(a.getReadCursor(), b.v.size());
        EXPECT_EQ(sky.id, L"{sky}");
        EXPECT_EQ(sky.transform.getNumKeyFrames(), 1);
        EXPECT_EQ(sky.transform.getValue(0.0), placed);
        EXPECT_EQ(sky.sun.get(), defaultSunLight().get());
    }
}

TEST_F(Sky, ReadingACurrentRecordGivesTheDefaultSunTheStoredValues) {
    // The address is kept because the read must assign into the existing object; replacing it
    // would leave other holders of the default sun with the old values.
    SunLight* const object = defaultSunLight().get();
    object->turbidity = 7.0f;
    SkyTexture sky;
    const auto bytes = recordBytes(sky);
    object->turbidity = 3.0f;

    auto a = archiveOf(bytes);
    SkyTexture back;
    ASSERT_TRUE(back.read(a));
    EXPECT_EQ(defaultSunLight().get(), object);
    EXPECT_EQ(object->turbidity, 7.0f);
    EXPECT_EQ(object->id, DEFAULT_SUN_ID);
    EXPECT_EQ(object->name, L"Default");
}

// A record that does not read to its end leaves the default sun as it was.
TEST_F(Sky, ARefusedRecordLeavesTheDefaultSunAlone) {
    defaultSunLight()->turbidity = 7.0f;
    SkyTexture sky;
    const auto bytes = recordBytes(sky);
    defaultSunLight()->turbidity = 3.0f;
    const auto before = recordBytes(*defaultSunLight());
    // Cutting 1 byte removes just the closing flag, after both suns have been read in full;
    // cutting 20 also removes the 19 bytes before it.
    for (unsigned cut : {1u, 20u}) {
        auto t = test::truncatedAfter(bytes, static_cast<unsigned>(bytes.size()) - cut);
        SkyTexture back;
        EXPECT_FALSE(back.read(t.archive)) << cut;
        EXPECT_EQ(recordBytes(*defaultSunLight()), before) << cut;
    }
}

// Stored counts larger than the archive can hold: the identifier's length, the transform's keys.
TEST_F(Sky, RefusesOutOfRangeCounts) {
    Bytes longId;
    longId.word(3).byte(0);
    block(longId, L"");
    // An empty identifier is stored as its four-byte length alone, so dropping four bytes makes
    // room for the huge length.
    longId.v.resize(longId.v.size() - 4);
    longId.u32(0xFFFFFFF0u).add(std::vector<unsigned char>(64, 0));

    Bytes manyKeys;
    manyKeys.word(3).byte(0);
    block(manyKeys, L"{sky}").word(1).u32(0x7FFFFFFFu).u32(8).add(std::vector<unsigned char>(64, 0));

    for (const auto& bytes : {longId.v, manyKeys.v}) {
        auto a = archiveOf(bytes);
        SkyTexture sky;
        EXPECT_FALSE(sky.read(a));
    }
}

TEST_F(Sky, EqualityComparesIdentifiersIgnoringCase) {
    auto a = std::make_shared<SkyTexture>();
    // The copy keeps the identifier and shares the sun, so the two skies start out equal.
    auto b = std::make_shared<SkyTexture>(*a);
    EXPECT_TRUE(a->isEqual(b));
    for (auto& ch : b->id) ch = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(ch)));
    EXPECT_TRUE(a->isEqual(b));
    auto clone = a->clone();
    // A clone gets a fresh identifier, which alone makes it unequal to its source.
    EXPECT_FALSE(a->isEqual(clone));
    auto& cloned = static_cast<SkyTexture&>(*clone);
    EXPECT_NE(cloned.sun.get(), a->sun.get());
    // Equality covers the sky's identifier and the sun's, so both are set back to the source's
    // values.
    cloned.id = a->id;
    static_cast<SunLight&>(*cloned.sun).id = defaultSunLight()->id;
    EXPECT_TRUE(a->isEqual(clone));
    b->transform.setValue(NUtils::Transform(0), 2.0);
    EXPECT_FALSE(a->isEqual(b));
}

// All textures go through one writer, because the table that lets skies share a sun's url belongs
// to the writer.
std::wstring documentOf(std::initializer_list<std::shared_ptr<BaseTexture>> textures) {
    std::wostringstream stream;
    SceneXMLWriter writer(&stream);
    writer.beginDocument("kavmat");
    writer.beginAssets();
    for (const auto& t : textures) t->writeXml(&writer, L"/Sky");
    writer.endAssets();
    writer.endDocument();
    return stream.str();
}

size_t count(const std::wstring& text, const std::wstring& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::wstring::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST_F(Sky, TwoSkiesSharingOneSunWriteOneSunAsset) {
    auto sun = std::make_shared<SunLight>(L"Sun", L"{00000000-1111-2222-3333-444444444444}");
    auto first = std::make_shared<SkyTexture>();
    auto second = std::make_shared<SkyTexture>();
    first->sun = sun;
    second->sun = sun;
    const std::wstring xml = documentOf({first, second});
    EXPECT_EQ(xml, test::readGolden("scene/testdata/textures/TwoSkiesOneSun.xml"));
    EXPECT_EQ(count(xml, L"type=\"light\" url=\"/SunLight\""), 1u);
    EXPECT_EQ(count(xml, L"<value>/SunLight</value>"), 2u);

    second->sun = std::make_shared<SunLight>(L"Other", L"{99999999-1111-2222-3333-444444444444}");
    const std::wstring two = documentOf({first, second});
    // The closing quote in the pattern keeps /SunLight1 from being counted as /SunLight.
    EXPECT_EQ(count(two, L"url=\"/SunLight\""), 1u);
    EXPECT_EQ(count(two, L"url=\"/SunLight1\""), 1u);
    EXPECT_EQ(count(two, L"<value>/SunLight1</value>"), 1u);
}

} // namespace
} // namespace KelNyraCore
