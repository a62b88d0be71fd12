/*
 * Checks the bitmap buffer and the UVW generators through their archive bytes, XML, equality,
 * ordering and refused reads. Expected bytes are built by hand and expected XML comes from golden
 * files. The generator cases run from one table of type ids, with a helper that moves a generator
 * off its defaults so that a lost or kept value shows. Version 1 records are spelled out byte by
 * byte, since writing produces the current layout.
 */
#include "scene/textures/bitmap_uvw.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "scene/textures/texture_test_support.h"

namespace KelNyraCore {
namespace {

using test::archiveOf;
using test::Bytes;
using test::recordBytes;

// Resolved under NYRA_SOURCE_DIR, or under the working directory when that is not set.
std::wstring golden(const std::string& name) { return test::readGolden("scene/testdata/textures/" + name); }

// BitmapBuffer

TEST(BitmapBuffer, DefaultRecordBytesAndRoundTrip) {
    BitmapBuffer b;
    EXPECT_EQ(b.getTypeId(), 0);
    EXPECT_EQ(b.getCategory(), L"bitmap");
    // Version word, filter type, blur, gamma, then a zero length for the empty path: five values
    // of 4 bytes, 20 in all. The path comes last because the field table lists it last.
    EXPECT_EQ(recordBytes(b), Bytes().word(1).i32(1).f32(0.15f).f32(1.0f).u32(0).v);

    b.file = L"/maps/Brick \u00e9 & <stone>.png";
    b.filter_type = 2;
    b.filter_blur = 0.5f;
    b.gamma = 2.2f;
    QuickArchive a(1);
    ASSERT_TRUE(b.write(a));
    BitmapBuffer back;
    ASSERT_TRUE(back.read(a));
    EXPECT_TRUE(back.isEqual(std::make_shared<BitmapBuffer>(b)));
    EXPECT_EQ(back.file, b.file);
    // Equal cursors show that the read consumed exactly what the write produced.
    EXPECT_EQ(a.getReadCursor(), a.getWriteCursor());
}

TEST(BitmapBuffer, EqualityIgnoresLetterCaseOfThePathOnly) {
    auto a = std::make_shared<BitmapBuffer>();
    auto b = std::make_shared<BitmapBuffer>();
    a->file = L"/Maps/Wood.PNG";
    b->file = L"/maps/wood.png";
    EXPECT_TRUE(a->isEqual(b));
    EXPECT_FALSE(a->isEqual(nullptr));
    // NaN compares unequal to every number, so a NaN gamma must make the records differ although
    // the paths still match.
    b->gamma = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(a->isEqual(b));
    b->gamma = 1.0f;
    b->file = L"/maps/wood2.png";
    EXPECT_FALSE(a->isEqual(b));
}

TEST(BitmapBuffer, OrderingByPathThenFilterBlurGamma) {
    BitmapBuffer a, b;
    a.file = L"A.png";
    b.file = L"b.png";
    EXPECT_TRUE(a < b);
    EXPECT_FALSE(b < a);
    // Now the paths tie without regard to case, and with equal filters and gamma neither record is
    // less. The filter type then decides, 1 against 2.
    b.file = L"a.PNG";
    EXPECT_FALSE(a < b);
    b.filter_type = 2;
    EXPECT_TRUE(a < b);
    b.filter_type = a.filter_type;
    // Filter type and blur are equal again, so gamma decides: 0.5 sorts before the default 1.0.
    b.gamma = 0.5f;
    EXPECT_TRUE(b < a);
}

TEST(BitmapBuffer, RefusedRecordsKeepTheCurrentValues) {
    BitmapBuffer source;
    source.file = L"/maps/a.png";
    const auto bytes = recordBytes(source);

    auto wrongVersion = bytes;
    // The third byte of the record holds the version; 2 is one above what the buffer accepts.
    wrongVersion[2] = 2;
    auto lowWord = bytes;
    // The low half of the version word must be zero, so a mark there is refused even with the
    // right version.
    lowWord[0] = 1;
    for (const auto& record : {wrongVersion, lowWord}) {
        BitmapBuffer target;
        target.file = L"kept";
        target.gamma = 3.0f;
        auto a = archiveOf(record);
        EXPECT_FALSE(target.read(a));
        EXPECT_EQ(target.file, L"kept");
        EXPECT_EQ(target.gamma, 3.0f);
        // A refused word stops the read at once: just its 4 bytes are consumed.
        EXPECT_EQ(a.getReadCursor(), 4u);
    }
    // The cuts fall inside the version word, right after it, inside filter_blur (bytes 8 to 11),
    // and one byte before the end of the path.
    for (unsigned keep : {2u, 4u, 10u, static_cast<unsigned>(bytes.size()) - 1u}) {
        auto t = test::truncatedAfter(bytes, keep);
        BitmapBuffer target;
        target.file = L"kept";
        EXPECT_FALSE(target.read(t.archive)) << keep;
        EXPECT_EQ(target.file, L"kept") << keep;
        EXPECT_EQ(target.filter_blur, 0.15f);
    }
}

TEST(BitmapBuffer, Xml) {
    BitmapBuffer b;
    EXPECT_EQ(test::assetsXml(b), golden("BitmapBuffer.xml"));
    // An entity already in the path stays as it is and is not escaped twice, while bare angle
    // brackets are escaped.
    b.file = L"C:/a&amp;b<c>.png";
    const std::wstring xml = test::assetsXml(b);
    EXPECT_NE(xml.find(L"handler=\"FileBrowserHandler\""), std::wstring::npos);
    EXPECT_NE(xml.find(L"<value>C:/a&amp;b&lt;c&gt;.png</value>"), std::wstring::npos);
}

// UVW generators

struct GeneratorCase {
    int typeId;
    const wchar_t* pluginType;
    const char* golden;
    // Size of a default record, including the 4-byte version word.
    unsigned defaultBytes;
    unsigned version;
};

// Transforms are 48 bytes, matrices 36 and component records 52.
const GeneratorCase kGenerators[] = {
    {0, L"UVWGenPlanarWorld", "UVWGenPlanarWorld.xml", 4 + 48 + 52, 1},
    {1, L"UVWGenObject", "UVWGenObject.xml", 4 + 48 + 52, 1},
    {3, L"UVWGenEnvironment", "UVWGenEnvironment.xml", 4 + 36 + 4 + 52, 2},
    {4, L"UVWGenChannel", "UVWGenChannel.xml", 4 + 48 + 48 + 12 + 52 + 52, 2},
};

// GoogleTest finds this by argument type and prints the golden file name for a failing case
// instead of raw bytes.
void PrintTo(const GeneratorCase& c, std::ostream* os) { *os << c.golden; }

class Generators : public ::testing::TestWithParam<GeneratorCase> {};

// A generator with every field away from its default.
std::shared_ptr<BaseUVW> changedGenerator(int typeId) {
    auto g = createUVW(typeId);
    TransformComponents c;
    c.x_rotation = 30.0f;
    c.y_scale = 2.0f;
    c.z_offset = -1.5f;
    c.y_mirror = 1;
    if (auto* ch = dynamic_cast<GenChannelUVW*>(g.get())) {
        ch->uvwComponents = c;
        ch->texComponents = c;
        // Sets the two component records apart, so that swapping them in a read or write would
        // show.
        ch->texComponents.z_rotation = 90.0f;
        // Must follow the component edits; without it the stored transforms would stay at
        // identity, their default.
        ch->updateTransformComponents();
        ch->wrap_u = 1;
        ch->wrap_v = 2;
        ch->uvw_channel = 3;
    } else if (auto* env = dynamic_cast<GenEnvironmentUVW*>(g.get())) {
        env->uvwComponents = c;
        env->updateTransformComponents();
        env->mapping_type = 3;
    } else if (auto* p = dynamic_cast<GenProjectionUVW*>(g.get())) {
        // The shared base matches both the planar-world and the object generator.
        p->uvwComponents = c;
        p->updateTransformComponents();
    }
    return g;
}

TEST_P(Generators, CreateWriteReadCompareAndXml) {
    const GeneratorCase& c = GetParam();
    auto g = createUVW(c.typeId);
    ASSERT_TRUE(g);
    test::expectKind(*g, c.typeId, c.pluginType, L"uvw");

    const auto bytes = recordBytes(*g);
    ASSERT_EQ(bytes.size(), c.defaultBytes);
    EXPECT_EQ(std::vector<unsigned char>(bytes.begin(), bytes.begin() + 4), Bytes().word(c.version).v);
    EXPECT_EQ(test::assetsXml(*g), golden(c.golden));

    auto changed = changedGenerator(c.typeId);
    // Makes sure the round trip below starts from something other than the defaults that a fresh
    // generator already has.
    EXPECT_FALSE(changed->isEqual(g));
    QuickArchive a(1);
    ASSERT_TRUE(changed->write(a));
    auto back = createUVW(c.typeId);
    ASSERT_TRUE(back->read(a));
    EXPECT_TRUE(back->isEqual(changed));
    EXPECT_EQ(a.getReadCursor(), a.getWriteCursor());

    auto copy = changed->clone();
    EXPECT_NE(copy.get(), changed.get());
    EXPECT_TRUE(copy->isEqual(changed));

    test::expectUnequalToOtherTypes(g, kGenerators, createUVW);
}

TEST_P(Generators, RefusesBadWordsAndRecordsCutShort) {
    const GeneratorCase& c = GetParam();
    const auto bytes = recordBytes(*changedGenerator(c.typeId));
    // Confirms that the version sits in the third byte, the one raised to make a refused word.
    ASSERT_EQ(unsigned{bytes[2]}, c.version);
    for (const auto& record : test::withRefusedVersionWords(bytes)) {
        auto a = archiveOf(record);
        EXPECT_FALSE(createUVW(c.typeId)->read(a));
        EXPECT_EQ(a.getReadCursor(), 4u);
    }
    // Keeping 30 bytes cuts inside the first field of each generator: a transform covers bytes 4
    // to 51, the environment matrix 4 to 39. The lambda gives a fresh generator for each cut.
    test::expectRefusedWhenCut(bytes, {0u, 4u, 30u, static_cast<unsigned>(bytes.size()) - 1u},
                               [&] { return createUVW(c.typeId); });
}

// Test names are the golden file names without the four characters of ".xml", for example
// UVWGenObject.
INSTANTIATE_TEST_SUITE_P(AllTypes, Generators, ::testing::ValuesIn(kGenerators), [](const auto& info) {
    return std::string(info.param.golden).substr(0, std::string(info.param.golden).size() - 4);
});

TEST(Generators, RefusedReadsKeepValuesExceptTheObjectGenerator) {
    for (int id : {0, 1, 3, 4}) {
        auto g = changedGenerator(id);
        auto before = g->clone();
        auto bytes = recordBytes(*g);
        // Version 9 is above the layout version of all four generators.
        bytes[2] = 9;
        auto a = archiveOf(bytes);
        EXPECT_FALSE(g->read(a));
        // The object generator resets before it checks the version, so it alone loses its values
        // and equals a new one; the others still equal the clone.
        EXPECT_EQ(g->isEqual(before), id != GenObjectUVW::TypeId) << id;
        EXPECT_EQ(g->isEqual(createUVW(id)), id == GenObjectUVW::TypeId) << id;

        // A record cut short leaves them as they were, too.
        auto t = test::truncatedAfter(recordBytes(*createUVW(id)), 40);
        // Built anew because the first refused read has put the object generator back to its
        // defaults. The 40 bytes kept end inside the first transform, or for the environment
        // generator right after its matrix.
        g = changedGenerator(id);
        EXPECT_FALSE(g->read(t.archive));
        EXPECT_EQ(g->isEqual(before), id != GenObjectUVW::TypeId) << id;
    }
}

TEST(Generators, ChannelVersionOneReadsTwoRotationsAndTwoMirrors) {
    GenChannelUVW g;
    // Version 1 carries neither this offset nor the z rotation below, so both must survive the
    // read.
    g.uvwComponents.z_offset = 7.0f;
    g.texComponents.z_rotation = 5.0f;
    NUtils::Transform t(1);
    t.offs = NUtils::Vector(1.0f, 2.0f, 3.0f);
    // After the two transforms come the x and y rotations, the x and y mirrors, then wrap_u 1,
    // wrap_v 0 and channel 2.
    auto a = archiveOf(Bytes().word(1).transform(t).identityTransform().f32(30.0f).f32(45.0f).i32(1).i32(0)
                           .i32(1).i32(0).i32(2).v);
    ASSERT_TRUE(g.read(a));
    EXPECT_EQ(g.uvwTransform, t);
    EXPECT_EQ(g.texComponents.x_rotation, 30.0f);
    EXPECT_EQ(g.texComponents.y_rotation, 45.0f);
    EXPECT_EQ(g.texComponents.x_mirror, 1);
    EXPECT_EQ(g.texComponents.y_mirror, 0);
    EXPECT_EQ(g.texComponents.z_rotation, 5.0f);
    EXPECT_EQ(g.uvwComponents.z_offset, 7.0f);
    EXPECT_EQ(g.wrap_u, 1);
    EXPECT_EQ(g.wrap_v, 0);
    EXPECT_EQ(g.uvw_channel, 2);
    EXPECT_EQ(a.getReadCursor(), a.getWriteCursor());
}

TEST(Generators, EnvironmentVersionOneReadsRotationsZThenX) {
    GenEnvironmentUVW g;
    Bytes b;
    b.word(1);
    // Ones at indexes 0, 4 and 8 of the nine floats make the identity matrix.
    for (int i = 0; i < 9; ++i) b.f32(i == 0 || i == 4 || i == 8 ? 1.0f : 0.0f);
    // Different values, 10 and 20 for the rotations and 1 and 0 for the mirrors, show that z is
    // read before x.
    auto a = archiveOf(b.i32(0).f32(10.0f).f32(20.0f).i32(1).i32(0).v);
    ASSERT_TRUE(g.read(a));
    EXPECT_EQ(g.mapping_type, 0);
    EXPECT_EQ(g.uvwComponents.z_rotation, 10.0f);
    EXPECT_EQ(g.uvwComponents.x_rotation, 20.0f);
    EXPECT_EQ(g.uvwComponents.z_mirror, 1);
    EXPECT_EQ(g.uvwComponents.x_mirror, 0);
    EXPECT_EQ(a.getReadCursor(), a.getWriteCursor());
}

TEST(Generators, EnvironmentMappingNames) {
    GenEnvironmentUVW g;
    const struct {
        int type;
        const wchar_t* value;
    } cases[] = {{0, L"<value>angular</value>"}, {2, L"<value>spherical</value>"},
                 {3, L"<value>mirror_ball</value>"}, {7, L"<value></value>"}, {-1, L"<value></value>"}};
    // Types 7 and -1 have no name and must give an empty value.
    for (const auto& c : cases) {
        g.mapping_type = c.type;
        EXPECT_NE(test::assetsXml(g).find(c.value), std::wstring::npos) << c.type;
    }
}

// The XML shows the transform recomputed from the components without storing it.
TEST(Generators, XmlShowsComponentsAndLeavesTheRecordAsItWas) {
    GenChannelUVW g;
    g.texComponents.x_offset = 4.0f;
    g.uvwComponents.x_scale = 3.0f;
    const auto before = recordBytes(g);
    const std::wstring xml = test::assetsXml(g);
    EXPECT_NE(xml.find(L"<x_scale>3</x_scale>"), std::wstring::npos);
    EXPECT_NE(xml.find(L"<x>4</x>"), std::wstring::npos);
    EXPECT_EQ(recordBytes(g), before);
    // Still identity although the component offset is 4: the recomputed placement went to the XML
    // alone.
    EXPECT_EQ(g.texTransform, NUtils::Transform(1));
}

} // namespace
} // namespace KelNyraCore
