/*
 * Drives the list parameters and map channels through the parameter interface and through archive
 * round trips. Records are written to a QuickArchive and read into objects with contents or names
 * of their own, which shows what a read replaces and what a refused one leaves alone. Byte counts
 * and handles are spelled out, so a change to a record's layout or to the open and close protocol
 * fails here.
 */
#include "scene/list_params.h"

#include <gtest/gtest.h>

#include "scene/map_channels.h"
#include "scene/test_support.h"

namespace KelNyraCore {
namespace {

using test::archiveBytes;


// The table holds base pointers, so each query goes through the virtual interface. The material
// and channel lists are expected to answer type 10000 at the top level.
TEST(ListParams, AnswerTheCoreParameterInterface) {
    DefSerialVectorListParam vecs("tverts");
    vecs.append(NUtils::Vector(1.0f, 2.0f, 3.0f));
    DefSerialIntListParam ints("faces");
    DefStringListParam strings("names", {L"a", L"b"});
    DefPluginPairListParam pairs("pairs");
    DefMultiMtlParam mtls("mtls");
    DefGeomMapChannel channels("channels");
    const struct {
        NUtils::NyraPluginParameter* param;
        const char* name;
        int count;
        int type;
    } cases[] = {
        {&vecs, "tverts", 1, 4},  {&ints, "faces", 0, 0},  {&strings, "names", 2, 9},
        {&pairs, "pairs", 0, 12}, {&mtls, "mtls", 0, 10000}, {&channels, "channels", 0, 10000},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(c.param->getName(), c.name);
        EXPECT_EQ(c.param->getCount(0.0), c.count) << c.name;
        EXPECT_EQ(c.param->getType(0, 0.0), c.type) << c.name;
    }
    EXPECT_EQ(static_cast<NUtils::NyraPluginParameter&>(vecs).getVectorList(0.0).size(), 1);
}

TEST(SerialLists, EmptyVectorListRecord) {
    DefSerialVectorListParam list("tverts");
    QuickArchive a(1);
    ASSERT_TRUE(list.write(a));
    // Little-endian words: version with 1 in its high half, count 0, element size 12, blob length
    // 0, name length 6, then the letters; 26 bytes in all.
    const std::vector<unsigned char> expected = {0, 0, 1, 0, 0, 0, 0, 0, 12, 0, 0, 0, 0, 0, 0, 0,
                                                 6, 0, 0, 0, 't', 'v', 'e', 'r', 't', 's'};
    EXPECT_EQ(archiveBytes(a), expected);
    DefSerialVectorListParam back("other");
    back.append(NUtils::Vector(1.0f, 2.0f, 3.0f));
    ASSERT_TRUE(back.read(a));
    EXPECT_EQ(back.getCount(0.0), 0);
    EXPECT_STREQ(back.getName(), "tverts");
}

TEST(SerialLists, RoundTripAndOpenLists) {
    DefSerialIntListParam ints("faces");
    for (int v : {0, 1, 2, -7}) ints.append(v);
    DefSerialVectorListParam vecs("tverts");
    vecs.append(NUtils::Vector(0.5f, 1.0f, -2.0f));
    QuickArchive a(1);
    ints.write(a);
    vecs.write(a);
    // Each record has 16 fixed bytes (version, count, element size, blob length), its elements, a
    // 4-byte name length and the name: 41 for the four ints, 38 for the one vector, 79 together.
    EXPECT_EQ(a.getWriteCursor(), (16u + 16u + 4u + 5u) + (16u + 12u + 4u + 6u));

    DefSerialIntListParam ib("x");
    DefSerialVectorListParam vb("y");
    // The records lie back to back, so they must be read in the order written.
    ASSERT_TRUE(ib.read(a));
    ASSERT_TRUE(vb.read(a));
    EXPECT_EQ(ib.getCount(0.0), 4);
    EXPECT_EQ(ib.getInt(3, 0.0), -7);
    EXPECT_EQ(ib.getIntList(0.0).size(), 4);
    EXPECT_EQ(vb.getVector(0, 0.0), NUtils::Vector(0.5f, 1.0f, -2.0f));
    EXPECT_EQ(vb.getType(0, 0.0), 4);
    EXPECT_EQ(ib.getType(0, 0.0), 0);
    // Indices outside the list give the base answers instead of reading past it.
    EXPECT_EQ(ib.getInt(4, 0.0), 0);
    EXPECT_EQ(ib.getInt(-1, 0.0), 0);
    EXPECT_EQ(vb.getVector(1, 0.0), NUtils::Vector(0.0f, 0.0f, 0.0f));

    ib.openList(0);
    EXPECT_EQ(ib.getCount(0.0), -1);
    ib.closeList(0);
    EXPECT_EQ(ib.getCount(0.0), 4);

    // Growing again after a shrink gives zeroed elements, not the old ones.
    ib.setCount(1);
    ib.setCount(3);
    EXPECT_EQ(ib.getInt(1, 0.0), 0);
    EXPECT_EQ(ib.getInt(2, 0.0), 0);
    // A negative count empties the list; the zeroing loop then starts at 3, past the new count,
    // and does nothing.
    ib.setCount(-2);
    EXPECT_EQ(ib.getCount(0.0), 0);
}

TEST(SerialLists, RefusedRecords) {
    // An int-list record read into a vector list fails at the element size, list untouched.
    DefSerialIntListParam ints("faces");
    ints.append(5);
    QuickArchive a(1);
    ints.write(a);
    DefSerialVectorListParam vecs("tverts");
    vecs.append(NUtils::Vector(1.0f, 1.0f, 1.0f));
    EXPECT_FALSE(vecs.read(a));
    EXPECT_EQ(vecs.getCount(0.0), 1);

    struct Case {
        const char* what;
        unsigned word, count, size, blobLength;
    };
    // Each case trips a different check: the version; the blob length, as two ints need 8 bytes
    // and 4 are stored; and the count, which 17 bytes left limit to (17 - 4) / 4 = 3.
    const Case cases[] = {
        {"version 2", makeVersionWord(0, 2), 1, 4, 4},
        {"byte length differs", makeVersionWord(0, 1), 2, 4, 4},
        {"count beyond the archive", makeVersionWord(0, 1), 0x7fffffffu, 4, 4},
    };
    for (const Case& c : cases) {
        QuickArchive b(1);
        b.writeUInt(c.word);
        b.writeSize(c.count);
        b.writeSize(c.size);
        b.writeSize(c.blobLength);
        b.writeInt(9);
        b.writeString("faces");
        DefSerialIntListParam list("x");
        list.append(3);
        EXPECT_FALSE(list.read(b)) << c.what;
        EXPECT_EQ(list.size(), 1) << c.what;
    }

    // A record cut short, even within its name, leaves the list and its name as they were.
    auto bytes = archiveBytes(a);
    // The whole record is 16 + 4 + 4 + 5 = 29 bytes: 6 cuts into the count, 14 into the blob
    // length, and 28 drops the last letter of the name.
    for (unsigned keep : {6u, 14u, static_cast<unsigned>(bytes.size()) - 1}) {
        auto t = test::truncatedAfter(bytes, keep);
        DefSerialIntListParam list("x");
        list.append(3);
        EXPECT_FALSE(list.read(t.archive)) << keep;
        EXPECT_EQ(list.size(), 1) << keep;
        EXPECT_EQ(list.getInt(0, 0.0), 3) << keep;
        EXPECT_STREQ(list.getName(), "x") << keep;
    }
}

TEST(StringList, Protocol) {
    // Wide texts are stored as UTF-8, so U+00E9 takes the two bytes C3 A9 and the three-letter
    // text takes five.
    DefStringListParam list("names", {L"a", L"\u00e9t\u00e9"});
    list.addString(std::string("c"));
    EXPECT_EQ(list.getCount(0.0), 3);
    EXPECT_STREQ(list.getString(1, 0.0), "\xc3\xa9t\xc3\xa9");
    EXPECT_EQ(list.getString(3, 0.0), nullptr);
    EXPECT_EQ(list.getString(-1, 0.0), nullptr);
    list.openList(0);
    EXPECT_EQ(list.getCount(0.0), -1);
    EXPECT_EQ(list.getType(0, 0.0), 9);
}

TEST(PluginPairList, Protocol) {
    PluginBase pa, pb;
    PluginBase* a = &pa;
    PluginBase* b = &pb;
    DefPluginPairListParam list("pairs");
    list.addPair("FIRST", a);
    list.addPair("second", b);
    EXPECT_EQ(list.findPlugin("first"), a);
    EXPECT_EQ(list.findPlugin("third"), nullptr);
    EXPECT_EQ(list.getCount(0.0), 2);
    EXPECT_EQ(list.getType(0, 0.0), 12);

    // Opening index 1 selects the second pair; position 0 is then its name and position 1 its
    // plug-in, and the wrong getter for a position gives null.
    EXPECT_EQ(list.openList(1), 1);
    EXPECT_EQ(list.getCount(0.0), 2);
    EXPECT_STREQ(list.getString(0, 0.0), "second");
    EXPECT_EQ(list.getObject(1, 0.0), b);
    EXPECT_EQ(list.getString(1, 0.0), nullptr);
    EXPECT_EQ(list.getType(0, 0.0), 9);
    EXPECT_EQ(list.getType(1, 0.0), 10);
    EXPECT_EQ(list.getType(2, 0.0), 10000);
    EXPECT_EQ(list.openList(0), 0);
    EXPECT_EQ(list.getCount(0.0), -1);
    // Both opens must be closed, or the loop below would start under the top level and select
    // nothing.
    list.closeList(0);
    list.closeList(0);

    // An index outside the list still opens a level: the getters give null, yet the type stays 9,
    // as it depends on depth and position alone.
    for (int index : {5, -1}) {
        list.openList(index);
        EXPECT_EQ(list.getString(0, 0.0), nullptr);
        EXPECT_EQ(list.getObject(1, 0.0), nullptr);
        EXPECT_EQ(list.getType(0, 0.0), 9);
        list.closeList(0);
    }
}

TEST(MultiMtlList, Protocol) {
    PluginBase p1, p2;
    PluginBase* m1 = &p1;
    PluginBase* m2 = &p2;
    DefMultiMtlParam list("mtls");
    EXPECT_EQ(list.addMaterial(nullptr, 1), 0);
    EXPECT_EQ(list.addMaterial(m1, -1), 0);
    EXPECT_EQ(list.addMaterial(m1, 4), 1);
    EXPECT_EQ(list.addMaterial(m2, 9), 1);
    EXPECT_EQ(list.getCount(0.0), 2);
    const int handle = list.openList(0);
    // The handle is negative as an int, hence the comparison as unsigned.
    EXPECT_EQ(static_cast<unsigned>(handle), 0xDEADBEEFu);
    EXPECT_EQ(list.getCount(0.0), 2);
    EXPECT_EQ(list.getInt(0, 0.0), 4);
    EXPECT_EQ(list.getInt(1, 0.0), -1);
    EXPECT_EQ(list.getObject(1, 0.0), m1);
    EXPECT_EQ(list.openList(1), 0);
    EXPECT_EQ(list.getCount(0.0), -1);
    // Closing with 0 leaves the inner level; closing with the outer handle also clears the
    // selection, so the getters fall back to -1 and null.
    list.closeList(0);
    list.closeList(handle);
    EXPECT_EQ(list.getInt(0, 0.0), -1);
    EXPECT_EQ(list.getObject(1, 0.0), nullptr);
    list.closeList(handle);  // nothing open: no effect
    EXPECT_EQ(list.getCount(0.0), 2);
}

TEST(MapChannels, ChannelRecordAndClone) {
    GeomMapChannel channel(3);
    ASSERT_TRUE(channel.faces && channel.tverts);
    EXPECT_EQ(channel.tracker.size(), 2u);
    QuickArchive empty(1);
    ASSERT_TRUE(channel.write(empty));
    // Version, number, flag, empty int list (16 + 4 + 5), flag, empty vector list (16 + 4 + 6).
    EXPECT_EQ(empty.getWriteCursor(), 4u + 4u + 1u + 25u + 1u + 26u);

    // Each face appends three ints, so the second face starts at element 3, whose value is 2.
    channel.addFace(0, 1, 2, 0.0);
    channel.addFace(2, 3, 0, 0.0);
    for (int i = 0; i < 4; ++i) channel.addTVert(NUtils::Vector(float(i), 0.0f, 1.0f), 0.0);
    EXPECT_EQ(channel.faces->getCount(0.0), 6);
    EXPECT_EQ(channel.faces->getInt(3, 0.0), 2);

    auto copy = channel.clone();
    EXPECT_EQ(copy->channel, 3);
    EXPECT_NE(copy->faces, channel.faces);
    EXPECT_EQ(copy->faces->getCount(0.0), 6);
    EXPECT_EQ(copy->tverts->getVector(3, 0.0), NUtils::Vector(3.0f, 0.0f, 1.0f));
    copy->addFace(7, 7, 7, 0.0);
    EXPECT_EQ(channel.faces->getCount(0.0), 6);

    // Without a vertex list: flag 0, read back as null and written again the same.
    channel.tverts = nullptr;
    QuickArchive a(1);
    ASSERT_TRUE(channel.write(a));
    // This channel starts as number 1 with both lists, so the read has to change the number and
    // drop the vertex list.
    GeomMapChannel back(1);
    ASSERT_TRUE(back.read(a));
    EXPECT_EQ(back.channel, 3);
    EXPECT_EQ(back.tverts, nullptr);
    EXPECT_EQ(back.faces->getCount(0.0), 6);
    QuickArchive again(1);
    back.write(again);
    EXPECT_EQ(archiveBytes(again), archiveBytes(a));
}

TEST(MapChannels, ParameterProtocolAndRecord) {
    DefGeomMapChannel param("map_channels");
    auto c1 = std::make_shared<GeomMapChannel>(1);
    c1->addTVert(NUtils::Vector(0.5f, 0.5f, 0.0f), 0.0);
    c1->addFace(0, 0, 0, 0.0);
    auto c2 = std::make_shared<GeomMapChannel>(7);
    // addChannel() returns the position, while findChannel() looks for the number, here 7 at
    // position 1.
    EXPECT_EQ(param.addChannel(c1), 0);
    EXPECT_EQ(param.addChannel(c2), 1);
    EXPECT_EQ(param.findChannel(7), c2);
    EXPECT_EQ(param.findChannel(2), nullptr);
    EXPECT_EQ(param.getChannel(2), nullptr);

    // Nothing selected yet: the channel-level queries answer nothing.
    EXPECT_EQ(param.getVectorList(0.0).size(), 0);
    EXPECT_EQ(param.getCount(0.0), 2);
    // The first open selects a channel. No list inside it is chosen yet, so the count is 0 and
    // getInt() gives the channel's number.
    EXPECT_EQ(static_cast<unsigned>(param.openList(0)), 0xDEAFBABEu);
    EXPECT_EQ(param.getCount(0.0), 0);
    EXPECT_EQ(param.getInt(0, 0.0), 1);
    // Within a channel, index 1 opens the vertices and index 2 the face ints: one face makes 3.
    EXPECT_EQ(static_cast<unsigned>(param.openList(1)), 0xDEAFBABEu);
    EXPECT_EQ(param.getCount(0.0), 1);
    EXPECT_EQ(param.getVectorList(0.0).size(), 1);
    param.closeList(0);
    param.openList(2);
    EXPECT_EQ(param.getCount(0.0), 3);
    EXPECT_EQ(param.getIntList(0.0).size(), 3);
    param.closeList(0);
    param.closeList(0);
    // One close more than there were opens; an empty stack ignores it.
    param.closeList(0);
    EXPECT_EQ(param.getCount(0.0), 2);

    QuickArchive a(1);
    ASSERT_TRUE(param.write(a));
    DefGeomMapChannel back("old");
    back.addChannel(std::make_shared<GeomMapChannel>(99));
    ASSERT_TRUE(back.read(a));
    EXPECT_STREQ(back.getName(), "map_channels");
    EXPECT_EQ(back.findChannel(99), nullptr);
    ASSERT_TRUE(back.getChannel(1));
    EXPECT_EQ(back.getChannel(1)->channel, 7);
    EXPECT_EQ(back.getChannel(0)->tverts->getCount(0.0), 1);

    auto bytes = archiveBytes(a);
    // The cut falls in the name of the last channel's vertex list, so the failure has to travel up
    // through two nested reads.
    auto t = test::truncatedAfter(bytes, static_cast<unsigned>(bytes.size()) - 2);
    EXPECT_FALSE(DefGeomMapChannel("x").read(t.archive));
}

} // namespace
} // namespace KelNyraCore
