/*
 * Checks the light records against bytes laid out by hand and against golden XML. The
 * parameterised tests take one row per light type and go through createLight, so write, read,
 * compare, clone and refusal are covered for the seven types alike. The tests after them use
 * OldRecord to lay out earlier versions and read them, some into a light that already holds other
 * values, to show that missing fields return to their defaults. Where a byte count is asserted on
 * such a record, it comes before the read, so a record built wrongly fails first.
 */
#include "scene/lights.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "scene/factories.h"
#include "scene/scene_xml_writer.h"
#include "scene/test_support.h"

namespace KelNyraCore {
namespace {

using test::archiveBytes;
using test::archiveOf;

// One row per light type that createLight can build. defaultBytes is exact, so a field added to a
// table without a new size here fails the first test.
struct LightCase {
    int typeId;
    const char* golden;        // file under scene/testdata/lights
    unsigned defaultBytes;     // archive bytes of a default record
    unsigned char versionByte; // third byte of the version word
};

// Default record sizes: the sun's holds its 36-character identifier and one animated key; the
// Maya-style direct light's 62 fixed bytes are followed by a one-key animated transform (68).
const LightCase kLights[] = {
    {0, "MayaLightDirect.xml", 62 + 68, 4},
    {2, "LightOmni.xml", 124, 4},
    {3, "LightRectangle.xml", 131, 4},
    {4, "LightSpot.xml", 149, 4},
    {5, "SunLight.xml", 175, 4},
    {6, "LightIES.xml", 121, 3},
    {7, "SphereLight.xml", 116, 2},
};

void PrintTo(const LightCase& c, std::ostream* os) { *os << c.golden; }

class LightRecords : public ::testing::TestWithParam<LightCase> {};

// Follows one default light through create, write, read back, compare, export and clone. The
// ASSERTs guard the later steps, since a null light or a short byte array would make those crash.
TEST_P(LightRecords, CreateWriteReadCompareAndXml) {
    const LightCase& c = GetParam();
    auto light = createLight(c.typeId);
    ASSERT_TRUE(light);
    EXPECT_EQ(light->getTypeId(), c.typeId);
    EXPECT_EQ(light->getCategory(), L"light");

    QuickArchive archive(1);
    ASSERT_TRUE(light->write(archive));
    auto bytes = archiveBytes(archive);
    ASSERT_EQ(bytes.size(), c.defaultBytes);
    // The version word is stored as 0, 0, version, 0; an omni light starts with 0 0 4 0.
    EXPECT_EQ(bytes[0], 0);
    EXPECT_EQ(bytes[1], 0);
    EXPECT_EQ(bytes[2], c.versionByte);
    EXPECT_EQ(bytes[3], 0);

    auto back = createLight(c.typeId);
    ASSERT_TRUE(back->read(archive));
    EXPECT_TRUE(back->isEqual(light));
    EXPECT_TRUE(light->isEqual(back));
    // Reading must end exactly at the end of the record, or whatever follows it in a larger
    // archive would be read from the wrong place.
    EXPECT_EQ(archive.getReadCursor(), c.defaultBytes);

    // Suns carry a new identity in every fresh record; the golden file shows the one written here.
    EXPECT_EQ(lightAssetsXml(light), test::readGolden(std::string("scene/testdata/lights/") + c.golden));

    auto copy = light->clone();
    EXPECT_EQ(copy->getTypeId(), c.typeId);
    EXPECT_NE(copy.get(), light.get());
    // A cloned sun has a new id and so differs from its source; clones of the other types are
    // equal.
    EXPECT_EQ(copy->isEqual(light), c.typeId != SunLight::TypeId);

    test::expectUnequalToOtherTypes(light, kLights, createLight);
}

// Takes a good record and damages its version word only, so a refusal can come from nothing else.
TEST_P(LightRecords, RefusesBadVersionWordsAndKeepsDefaults) {
    const LightCase& c = GetParam();
    auto pristine = createLight(c.typeId);
    QuickArchive good(1);
    pristine->write(good);
    auto bytes = archiveBytes(good);

    const unsigned highest = c.versionByte;
    // For a light at version 4 this tries 5 and 0, the nearest values on each side of the accepted
    // range.
    for (unsigned word : {highest + 1u, 0u}) {
        auto changed = bytes;
        changed[2] = static_cast<unsigned char>(word);
        auto archive = archiveOf(changed);
        auto light = createLight(c.typeId);
        EXPECT_FALSE(light->read(archive)) << "version " << word;
        // Only the four bytes of the version word have been read, so the refusal comes before any
        // field.
        EXPECT_EQ(archive.getReadCursor(), 4u);
    }
    auto lowSet = bytes;
    // The version byte stays right here; the first byte alone, 1 in place of 0, is enough for a
    // refusal.
    lowSet[0] = 1;
    auto archive = archiveOf(lowSet);
    EXPECT_FALSE(createLight(c.typeId)->read(archive));
}

TEST_P(LightRecords, RefusesRecordsCutShortByTheArchiveEnd) {
    const LightCase& c = GetParam();
    QuickArchive good(1);
    createLight(c.typeId)->write(good);
    auto bytes = archiveBytes(good);
    // The cuts leave nothing, part of the version word, just that word, 16 bytes of fields, and
    // all but the last byte. The last cut is the narrowest: for a light that ends in one-byte
    // flags, a single field is lost.
    test::expectRefusedWhenCut(bytes, {0u, 3u, 4u, 20u, static_cast<unsigned>(bytes.size()) - 1u},
                               [&] { return createLight(c.typeId); });
    auto whole = test::truncatedAfter(bytes, static_cast<unsigned>(bytes.size()));
    EXPECT_TRUE(createLight(c.typeId)->read(whole.archive));
}

// Drops the last four characters, the .xml ending, since a test name may hold only letters, digits
// and underscores: LightOmni.xml becomes LightOmni.
INSTANTIATE_TEST_SUITE_P(AllTypes, LightRecords, ::testing::ValuesIn(kLights),
                         [](const auto& info) { return std::string(info.param.golden).substr(0, std::string(info.param.golden).size() - 4); });

TEST(LightFactory, TypeIdsWithoutRecords) {
    // A type number may have a display name and still no class: 1 and 8 have names, but
    // createLight returns null for them.
    for (int id : {1, 8, 9, -1, -2}) EXPECT_FALSE(createLight(id)) << id;
    EXPECT_EQ(lightTypeName(1), L"Positional Direct Light");
    EXPECT_EQ(lightTypeName(8), L"Invalid Light");
    EXPECT_EQ(lightTypeName(7), L"Sphere Light");
    EXPECT_EQ(lightTypeName(9), L"");
    EXPECT_EQ(lightTypeName(-1), L"");
}

// Writes an older record field by field, in the order the reader expects for that version.
struct OldRecord {
    QuickArchive a{1};
    // The version word must come first, so the constructor writes it; the calls after it append
    // one field each and return the record for chaining.
    explicit OldRecord(unsigned version) { a.writeUInt(makeVersionWord(0, version)); }
    OldRecord& c(float r, float g, float b) { a.writeColor(NUtils::Color(r, g, b)); return *this; }
    OldRecord& f(float v) { a.writeFloat(v); return *this; }
    OldRecord& u(unsigned v) { a.writeUInt(v); return *this; }
    OldRecord& i(int v) { a.writeInt(v); return *this; }
    OldRecord& b(bool v) { a.writeBool(v); return *this; }
    OldRecord& t(const NUtils::Transform& v) { a.writeTransform(v); return *this; }
    OldRecord& v(float x, float y, float z) { a.writeVector(NUtils::Vector(x, y, z)); return *this; }
    OldRecord& w(const std::wstring& s) { a.writeWString(s); return *this; }
    unsigned size() { return a.getWriteCursor(); }
};

// Identity with an offset of (x, 2, 3); a different x from one record to the next shows that the
// transform came from the record just read.
NUtils::Transform shifted(float x) {
    NUtils::Transform t(1);
    t.offs = NUtils::Vector(x, 2.0f, 3.0f);
    return t;
}

// Current records built field by field in the documented order, with distinct values: reading one
// and writing it again must give the same bytes, so read and write both follow that order.
TEST(LightRecordLayout, CurrentRecordsFollowTheDocumentedFieldOrder) {
    NUtils::Transform t = shifted(11);
    t.m.f[1] = NUtils::Vector(0.5f, 2.0f, 0.25f);
    AnimatedTransform keyed;
    // Two keys, at 0 and 2.5, so a reader that stopped after the first would leave bytes behind.
    keyed.setValue(shifted(12), 0.0);
    keyed.setValue(shifted(13), 2.5);
    auto keys = [&](OldRecord& r) { keyed.write(r.a); };

    std::vector<std::pair<int, OldRecord*>> records;
    OldRecord omni(4);
    omni.c(0.1f, 0.2f, 0.3f).c(0.4f, 0.5f, 0.6f).f(1).f(2).f(3).f(4).f(5).i(6).u(7).u(8).i(9).b(false).b(true).u(10)
        .f(11).t(t).b(false).b(true);
    OldRecord spot(4);
    spot.c(0.1f, 0.2f, 0.3f).c(0.4f, 0.5f, 0.6f).f(1).f(2).f(3).f(4).f(5).f(6).f(7).f(8).f(9).i(10).u(11).u(12).i(13)
        .b(false).b(true).b(false).u(14).f(15).t(t).f(16).f(17).b(false).b(true);
    OldRecord maya(4);
    maya.c(0.1f, 0.2f, 0.3f).c(0.4f, 0.5f, 0.6f).f(1).f(2).f(3).u(4).u(5).i(6).b(false).b(true).u(7).f(8);
    keys(maya);
    OldRecord rect(4);
    rect.c(0.1f, 0.2f, 0.3f).c(0.4f, 0.5f, 0.6f).f(1).f(2).f(3).f(4).i(5).u(6).u(7).u(8).i(9).b(true).b(false).b(true)
        .b(false).b(true).b(true).b(false).b(false).t(t).f(10).f(11).b(false).b(true).b(false);
    OldRecord sun(4);
    sun.v(0.1f, 0.2f, 0.3f).f(1).f(2).f(3).f(4).f(5).f(6).f(7).f(8).i(9).i(10).i(11).b(false).w(L"the-id").w(L"Noon")
        .b(false).b(true);
    keys(sun);
    OldRecord ies(3);
    ies.t(t).c(0.1f, 0.2f, 0.3f).c(0.4f, 0.5f, 0.6f).c(0.7f, 0.8f, 0.9f).f(1).f(2).u(3).u(4).u(5).b(false).b(true)
        .b(true).w(L"/ies/\u00e9.ies").b(false).b(true).f(6);
    OldRecord sphere(2);
    sphere.t(t).c(0.1f, 0.2f, 0.3f).c(0.4f, 0.5f, 0.6f).f(1).f(2).f(3).f(4).u(5).u(6).u(7).u(8).b(false).b(true)
        .b(true).b(false).b(true).b(false).b(true).b(false);
    records = {{2, &omni}, {4, &spot}, {0, &maya}, {3, &rect}, {5, &sun}, {6, &ies}, {7, &sphere}};

    for (auto& [typeId, record] : records) {
        auto light = createLight(typeId);
        const auto stored = archiveBytes(record->a);
        ASSERT_TRUE(light->read(record->a)) << typeId;
        // A cursor short of the end would mean a stored field that the table lacks.
        EXPECT_EQ(record->a.getReadCursor(), stored.size()) << typeId;
        QuickArchive again(1);
        ASSERT_TRUE(light->write(again));
        EXPECT_EQ(archiveBytes(again), stored) << typeId;
        auto fresh = createLight(typeId);
        EXPECT_FALSE(fresh->isEqual(light)) << typeId;
    }
}

TEST(OmniLight, OlderVersionsKeepDefaultsOfMissingFields) {
    OldRecord v1(1);
    v1.c(0.5f, 0.25f, 1.0f).f(0.1f).f(2).f(40).f(7).u(11).u(12).u(99).b(false);
    ASSERT_EQ(v1.size(), 45u);
    OmniLight l;
    // Set to white beforehand: version 1 has no shadowColor, so the read must bring back black
    // rather than keep this.
    l.shadowColor = NUtils::Color(1.0f, 1.0f, 1.0f);
    ASSERT_TRUE(l.read(v1.a));
    EXPECT_EQ(l.color, NUtils::Color(0.5f, 0.25f, 1.0f));
    EXPECT_EQ(l.shadowBias, 0.1f);
    EXPECT_EQ(l.decay, 2.0f);
    EXPECT_EQ(l.intensity, 40.0f);
    EXPECT_EQ(l.extraFloat, 7.0f);
    EXPECT_EQ(l.photonSubdivs, 11u);
    EXPECT_EQ(l.causticSubdivs, 12u);
    EXPECT_EQ(l.extraInt, 99);
    EXPECT_FALSE(l.enabled);
    EXPECT_EQ(l.shadowColor, NUtils::Color(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(l.cutoffThreshold, 0.005f);
    EXPECT_EQ(l.units, 0);
    EXPECT_TRUE(l.shadows);
    EXPECT_EQ(l.shadowSubdivs, 8u);
    EXPECT_EQ(l.shadowRadius, 0.0f);
    EXPECT_EQ(l.transform, NUtils::Transform(1));
    EXPECT_TRUE(l.affectDiffuse);
    EXPECT_TRUE(l.affectSpecular);

    OldRecord v2(2);
    v2.c(1.0f, 1.0f, 1.0f).f(0).f(0).f(30).f(1).u(500).u(1000).u(3).b(true).b(false).u(16).f(0.5f).t(shifted(4));
    // Version 2 adds 57 bytes to the 45 of version 1: the shadows flag, shadowSubdivs,
    // shadowRadius and a 48-byte transform.
    ASSERT_EQ(v2.size(), 102u);
    ASSERT_TRUE(l.read(v2.a));
    EXPECT_FALSE(l.shadows);
    EXPECT_EQ(l.shadowSubdivs, 16u);
    EXPECT_EQ(l.shadowRadius, 0.5f);
    EXPECT_EQ(l.transform, shifted(4));

    OldRecord v3(3);
    v3.c(1.0f, 1.0f, 1.0f).c(0.5f, 0.0f, 0.0f).f(0.01f).f(0).f(0).f(30).f(1).i(2).u(500).u(1000).u(3).b(true).b(true).u(8).f(0).t(
        shifted(1));
    ASSERT_EQ(v3.size(), 122u);
    l.affectDiffuse = false;
    ASSERT_TRUE(l.read(v3.a));
    EXPECT_EQ(l.shadowColor, NUtils::Color(0.5f, 0.0f, 0.0f));
    EXPECT_EQ(l.cutoffThreshold, 0.01f);
    EXPECT_EQ(l.units, 2);
    EXPECT_TRUE(l.affectDiffuse);
    EXPECT_TRUE(l.affectSpecular);
}

TEST(OmniLight, ComparesEveryFieldExactly) {
    auto a = std::make_shared<OmniLight>();
    auto b = std::make_shared<OmniLight>();
    b->extraInt = 4;
    EXPECT_FALSE(a->isEqual(b));
    b = std::make_shared<OmniLight>();
    b->extraFloat = 2;
    EXPECT_FALSE(a->isEqual(b));
    // NaN is not equal to itself, so a light that holds one differs even from its own clone.
    a->intensity = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(a->isEqual(a->clone()));
    // A failed read leaves the defaults, whatever the record held before.
    a->color = NUtils::Color(0.0f, 1.0f, 0.0f);
    QuickArchive bad(1);
    bad.writeUInt(makeVersionWord(0, 5));
    EXPECT_FALSE(a->read(bad));
    // This can hold only if the NaN intensity and the green color are both gone.
    EXPECT_TRUE(a->isEqual(std::make_shared<OmniLight>()));
}

TEST(SpotLight, OlderVersions) {
    OldRecord v2(2);
    // The last two values are the cone and penumbra angles, after the transform; they bring the
    // 102 bytes of an omni record of this version to 110.
    v2.c(1.0f, 1.0f, 1.0f).f(0).f(0).f(50).f(1).u(500).u(1000).u(3).b(true).b(true).u(8).f(0).t(shifted(5)).f(30).f(5);
    ASSERT_EQ(v2.size(), 110u);
    SpotLight l;
    ASSERT_TRUE(l.read(v2.a));
    EXPECT_EQ(l.transform, shifted(5));
    EXPECT_EQ(l.coneAngle, 30.0f);
    EXPECT_EQ(l.penumbraAngle, 5.0f);
    EXPECT_EQ(l.shadowColor, NUtils::Color(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(l.cutoffThreshold, 0.005f);
    EXPECT_EQ(l.barnDoorLeft, 20.0f);
    EXPECT_EQ(l.barnDoorBottom, 20.0f);
    EXPECT_FALSE(l.barnDoor);
    EXPECT_EQ(l.units, 0);

    // Versions 3 and 4 store the bools as enabled, barnDoor, shadows.
    SpotLight src;
    src.enabled = true;
    src.barnDoor = true;
    src.shadows = false;
    QuickArchive a(1);
    src.write(a);
    auto bytes = archiveBytes(a);
    // The fields before the flags take 80 bytes: 4 for the version, 24 for two colors, 16 for the
    // barn doors and 36 for nine more four-byte values.
    EXPECT_EQ(bytes[80], 1);
    EXPECT_EQ(bytes[81], 1);
    EXPECT_EQ(bytes[82], 0);

    auto other = std::make_shared<SpotLight>();
    other->barnDoorTop = 21;
    EXPECT_FALSE(std::make_shared<SpotLight>()->isEqual(other));
}

TEST(MayaDirectLight, OlderVersionsAndTransformHandling) {
    OldRecord v1(1);
    v1.c(0.5f, 0.5f, 0.5f).f(0.25f).f(2).f(3).u(100).u(200).u(5).b(false);
    ASSERT_EQ(v1.size(), 41u);
    MayaDirectLight l;
    ASSERT_TRUE(l.read(v1.a));
    // The first of the two stored numbers, 100, is causticSubdivs; the omni light stores
    // photonSubdivs first.
    EXPECT_EQ(l.causticSubdivs, 100u);
    EXPECT_EQ(l.photonSubdivs, 200u);
    EXPECT_EQ(l.shadowColor, NUtils::Color(0.0f, 0.0f, 0.0f));
    EXPECT_TRUE(l.shadows);
    EXPECT_EQ(l.shadowSubdivs, 8u);
    EXPECT_EQ(l.shadowRadius, 0.0f);
    EXPECT_EQ(l.transform.getValue(0.0), NUtils::Transform(1));

    OldRecord v2(2);
    v2.c(1.0f, 1.0f, 1.0f).f(0).f(1).f(1).u(1000).u(500).u(3).b(true).b(false).u(4).f(0.5f).t(shifted(7));
    ASSERT_EQ(v2.size(), 50u + 48u);
    ASSERT_TRUE(l.read(v2.a));
    // The stored transform took the place of the identity key at time 0; two keys here would mean
    // it was added beside it.
    EXPECT_EQ(l.transform.getNumKeyFrames(), 1);
    EXPECT_EQ(l.transform.getValue(0.0), shifted(7));
    EXPECT_FALSE(l.shadows);

    OldRecord v3(3);
    v3.c(1.0f, 1.0f, 1.0f).f(0).f(1).f(1).u(1000).u(500).u(3).b(true).b(true).u(8).f(0);
    AnimatedTransform keyed;
    // The only key is at time 1, so the equality below also shows that the default key at time 0
    // did not survive the read.
    keyed.setValue(shifted(1), 1.0);
    keyed.write(v3.a);
    ASSERT_TRUE(l.read(v3.a));
    EXPECT_EQ(l.shadowColor, NUtils::Color(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(l.transform, keyed);

    // A refused nested transform record refuses the light.
    OldRecord v4(4);
    v4.c(1.0f, 1.0f, 1.0f).c(0.0f, 0.0f, 0.0f).f(0).f(1).f(1).u(1000).u(500).u(3).b(true).b(true).u(8).f(0).u(makeVersionWord(0, 2));
    EXPECT_FALSE(l.read(v4.a));

    // The placement is neither compared nor written.
    auto a = std::make_shared<MayaDirectLight>();
    auto b = std::make_shared<MayaDirectLight>();
    b->transform.setValue(shifted(3), 0.0);
    EXPECT_TRUE(a->isEqual(b));
}

TEST(RectangleLight, OlderVersions) {
    OldRecord v1(1);
    // The seven flags run doubleSided, invisible, lightPortal, noDecay, enabled,
    // storeWithIrradianceMap, ignoreLightNormals. The last is false here against a default of
    // true.
    v1.c(1.0f, 0.0f, 0.0f).f(0.5f).f(10).f(1).u(4).u(1000).u(500).u(3).b(true).b(true).b(false).b(true).b(true).b(false).b(
        false);
    ASSERT_EQ(v1.size(), 51u);
    RectangleLight l;
    ASSERT_TRUE(l.read(v1.a));
    EXPECT_EQ(l.color, NUtils::Color(1.0f, 0.0f, 0.0f));
    EXPECT_EQ(l.subdivs, 4u);
    EXPECT_TRUE(l.doubleSided);
    EXPECT_TRUE(l.invisible);
    EXPECT_TRUE(l.noDecay);
    EXPECT_FALSE(l.ignoreLightNormals);
    EXPECT_EQ(l.shadowColor, NUtils::Color(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(l.cutoffThreshold, 0.005f);
    EXPECT_EQ(l.units, 0);
    EXPECT_TRUE(l.shadows);
    EXPECT_EQ(l.transform, NUtils::Transform(1));
    EXPECT_EQ(l.u_size, 1.0f);
    EXPECT_EQ(l.v_size, 1.0f);
    EXPECT_TRUE(l.affectDiffuse && l.affectSpecular && l.affectReflections);

    OldRecord v2(2);
    v2.c(1.0f, 1.0f, 1.0f).f(0).f(30).f(1).u(8).u(1000).u(500).u(3).b(false).b(false).b(false).b(false).b(true).b(false).b(
        true);
    // The version 2 tail: shadows, transform, u_size and v_size, 57 bytes after the first 51.
    v2.b(false).t(shifted(2)).f(3).f(4);
    ASSERT_EQ(v2.size(), 108u);
    ASSERT_TRUE(l.read(v2.a));
    EXPECT_FALSE(l.shadows);
    EXPECT_EQ(l.transform, shifted(2));
    EXPECT_EQ(l.u_size, 3.0f);
    EXPECT_EQ(l.v_size, 4.0f);
    EXPECT_EQ(l.units, 0);
}

TEST(SunLight, IdentityAndOlderVersions) {
    auto a = std::make_shared<SunLight>();
    auto b = std::make_shared<SunLight>();
    EXPECT_EQ(a->id.size(), 36u);
    EXPECT_NE(a->id, b->id);
    EXPECT_FALSE(a->isEqual(b));
    EXPECT_FALSE(a->isEqual(a->clone()));

    QuickArchive archive(1);
    a->name = L"Sun \u00e9";
    ASSERT_TRUE(a->write(archive));
    // Reading replaces b's own id with the stored one, which is what makes the two equal.
    ASSERT_TRUE(b->read(archive));
    EXPECT_TRUE(b->isEqual(a));
    EXPECT_EQ(b->name, L"Sun \u00e9");

    OldRecord v1(1);
    // Versions before 4 start with the plain transform, ahead of up_vector; version 1 also ends at
    // shadows, with no id, name or flags after it.
    v1.t(shifted(9)).v(0.0f, 1.0f, 0.0f).f(0).f(4).f(2).f(1).f(1).f(50).f(150).f(0.3f).i(500).i(1000).i(8).b(false);
    SunLight s;
    const std::wstring freshId = s.id;
    ASSERT_TRUE(s.read(v1.a));
    EXPECT_EQ(s.transform.getValue(0.0), shifted(9));
    EXPECT_EQ(s.up_vector, NUtils::Vector(0.0f, 1.0f, 0.0f));
    EXPECT_EQ(s.turbidity, 4.0f);
    EXPECT_FALSE(s.shadows);
    EXPECT_NE(s.id, freshId);  // a version-1 record leaves a fresh identifier
    EXPECT_EQ(s.id.size(), 36u);
    EXPECT_TRUE(s.name.empty());
    EXPECT_TRUE(s.enabled);
    EXPECT_FALSE(s.invisible);

    OldRecord v3(3);
    v3.t(shifted(1)).v(0.0f, 0.0f, 1.0f).f(0).f(3).f(2).f(1).f(1).f(50).f(150).f(0.35f).i(500).i(1000).i(8).b(true);
    v3.w(L"stored-id").w(L"North").b(false).b(true);
    ASSERT_TRUE(s.read(v3.a));
    EXPECT_EQ(s.id, L"stored-id");
    EXPECT_EQ(s.name, L"North");
    EXPECT_FALSE(s.enabled);
    EXPECT_TRUE(s.invisible);
    EXPECT_EQ(s.transform.getValue(0.0), shifted(1));
}

TEST(SunLight, WrittenOncePerWriter) {
    SunLight first(L"a", L"id-1");
    SunLight second(L"b", L"id-2");
    std::wostringstream out;
    SceneXMLWriter w(&out);
    first.writeXml(&w, L"/ignored");
    const auto once = out.str();
    // The id is already in lightUrls, so this call returns before it writes.
    first.writeXml(&w, L"/ignored");
    EXPECT_EQ(out.str(), once);
    second.writeXml(&w, L"");
    EXPECT_EQ(w.lightUrls.at(L"id-1"), L"/SunLight");
    // The number is the count of suns already recorded: none gives /SunLight, one gives
    // /SunLight1.
    EXPECT_EQ(w.lightUrls.at(L"id-2"), L"/SunLight1");
    EXPECT_NE(out.str().find(L"url=\"/SunLight1\" >"), std::wstring::npos);
    EXPECT_EQ(out.str().find(L"transform"), std::wstring::npos);

    // The light table belongs to the writer, so a new one starts again even on the same stream.
    SceneXMLWriter fresh(&out);
    EXPECT_TRUE(fresh.lightUrls.empty());
}

TEST(SunLight, DefaultSun) {
    auto& sun = defaultSunLight();
    ASSERT_TRUE(sun);
    EXPECT_EQ(sun->name, L"Default");
    EXPECT_EQ(sun->id, L"{8E1F4B72-3D5A-4C96-B0E7-61A2F9C8D315}");
    EXPECT_EQ(sun->turbidity, 3.0f);
}

TEST(IESLight, OlderVersionsAndPath) {
    OldRecord v1(1);
    v1.t(shifted(1)).c(1.0f, 1.0f, 1.0f).c(0.0f, 0.0f, 0.0f).c(1.0f, 0.5f, 1.0f).f(0).f(0.005f).u(8).u(1000).u(8).b(true).b(true).b(true).w(
        L"/lights/a.ies");
    IESLight l;
    // Must not survive the read: version 1 has no intensity, so the default of 1 returns.
    l.intensity = 5;
    ASSERT_TRUE(l.read(v1.a));
    EXPECT_EQ(l.ies_file, L"/lights/a.ies");
    EXPECT_EQ(l.filter_color, NUtils::Color(1.0f, 0.5f, 1.0f));
    EXPECT_TRUE(l.soft_shadows);
    EXPECT_EQ(l.intensity, 1.0f);
    EXPECT_TRUE(l.affectDiffuse && l.affectSpecular);

    auto a = std::make_shared<IESLight>();
    auto b = std::make_shared<IESLight>();
    // The paths differ in letter case alone, which is enough to make the lights unequal.
    a->ies_file = L"/x/Lamp.ies";
    b->ies_file = L"/x/lamp.ies";
    EXPECT_FALSE(a->isEqual(b));

    // Holds an ampersand and angle brackets, which must be escaped in XML text; the slashes and
    // spaces stay as they are.
    a->ies_file = L"/x/R&D <1>.ies";
    const auto xml = lightAssetsXml(a);
    EXPECT_NE(xml.find(L"<value>/x/R&amp;D &lt;1&gt;.ies</value>"), std::wstring::npos);
    // The archive stores ies_file before the affect flags, but the XML goes by place: 15 for
    // affectSpecular, 16 for ies_file.
    EXPECT_LT(xml.find(L"name=\"affectSpecular\""), xml.find(L"name=\"ies_file\""));
    EXPECT_NE(xml.find(L"handler=\"FileBrowserHandler\""), std::wstring::npos);
}

TEST(SphereLight, VersionOneKeepsLaterFlags) {
    OldRecord v1(1);
    v1.t(shifted(1)).c(1.0f, 1.0f, 1.0f).c(0.0f, 0.0f, 0.0f).f(0).f(0.005f).f(1).f(1).u(500).u(1000).u(0).u(8);
    v1.b(true).b(true).b(false).b(false).b(true);
    // 4 + 48 + 24 + 32 + 5: version word, transform, two colors, eight four-byte values and five
    // flags.
    ASSERT_EQ(v1.size(), 113u);
    SphereLight l;
    // Cleared so that a true value afterwards can come only from the defaults set by the read.
    l.flag6 = l.flag7 = l.flag8 = false;
    ASSERT_TRUE(l.read(v1.a));
    EXPECT_TRUE(l.flag5);
    EXPECT_TRUE(l.flag6 && l.flag7 && l.flag8);
    EXPECT_EQ(l.transform, shifted(1));
    // The enclosing element is still written, with no asset inside.
    EXPECT_EQ(lightAssetsXml(std::make_shared<SphereLight>()), L"  <Assets>\n  </Assets>\n");
    EXPECT_EQ(l.getPluginType(), L"");
}

} // namespace
} // namespace KelNyraCore
