#include "scene/options/stamp_info.h"

#include <gtest/gtest.h>

#include <cstring>

#include "scene/test_support.h"

namespace KelNyraCore {
namespace {

using Bytes = std::vector<unsigned char>;
using test::archiveOf;
using test::bytesOf;

Bytes le32(unsigned v) { return {Bytes::value_type(v), Bytes::value_type(v >> 8), Bytes::value_type(v >> 16), 0}; }

TEST(KelvanNFBStampInfo, NewRecordArchivesTo131Bytes) {
    KelvanNFBStampInfo s;
    const std::string text = "Nyra Core %nyracore | Render Time %rendertime |";
    ASSERT_EQ(text.size(), 47u);
    EXPECT_EQ(s.stampText, text);

    Bytes expected{0, 0, 2, 0};
    expected.resize(16, 0);
    for (auto part : {le32(47), Bytes(text.begin(), text.end()), le32(60), Bytes(60, 0)})
        expected.insert(expected.end(), part.begin(), part.end());
    EXPECT_EQ(bytesOf(s), expected);

    KelvanXMLSerializable& xml = s;
    EXPECT_EQ(xml.getPluginType(), L"NFBStampInfo");
    EXPECT_EQ(xml.getCategory(), L"settings");
}

TEST(KelvanNFBStampInfo, RoundTripOfBothVersions) {
    KelvanNFBStampInfo s;
    s.stampInt1 = -1;
    s.stampInt2 = 2;
    s.stampInt3 = 3;
    s.stampText = "Zeit \xe2\x8f\xb1 %rendertime \xf0\x9f\x8e\xa5";
    for (int i = 0; i < 60; ++i) s.stampBytes[i] = static_cast<unsigned char>(i * 7);
    const Bytes v2 = bytesOf(s);

    // Version 1 keeps the 60 bytes without their length.
    Bytes v1 = v2;
    v1[2] = 1;
    const std::size_t blob = v1.size() - 64;
    v1.erase(v1.begin() + blob, v1.begin() + blob + 4);

    for (const Bytes& record : {v2, v1}) {
        KelvanNFBStampInfo back;
        QuickArchive a = archiveOf(record);
        ASSERT_TRUE(back.read(a));
        EXPECT_EQ(a.getReadCursor(), record.size());
        EXPECT_TRUE(static_cast<NUtils::NyraNFBStampInfo&>(back) == s);
    }
    EXPECT_EQ(v1.size() + 4, v2.size());
}

TEST(KelvanNFBStampInfo, EmptyStoredTextStaysEmpty) {
    KelvanNFBStampInfo s;
    s.stampText.clear();
    KelvanNFBStampInfo back;
    QuickArchive a = archiveOf(bytesOf(s));
    ASSERT_TRUE(back.read(a));
    EXPECT_EQ(back.stampText, "");
}

TEST(KelvanNFBStampInfo, ByteBlocksOfOtherLengths) {
    // A 64-byte block fills the 60 bytes with its first 60 and is skipped to its end; a shorter
    // block fills the first bytes and leaves the rest zero.
    for (unsigned stored : {64u, 10u}) {
        Bytes record{0, 0, 2, 0};
        record.resize(16, 0);
        for (auto part : {le32(1), Bytes{'x'}, le32(stored)}) record.insert(record.end(), part.begin(), part.end());
        for (unsigned i = 0; i < stored; ++i) record.push_back(static_cast<unsigned char>(i + 1));
        const Bytes next = le32(0xABCD);
        record.insert(record.end(), next.begin(), next.end());

        KelvanNFBStampInfo back;
        back.stampBytes.fill(0xEE);
        QuickArchive a = archiveOf(record);
        ASSERT_TRUE(back.read(a));
        for (unsigned i = 0; i < 60; ++i)
            ASSERT_EQ(back.stampBytes[i], i < stored ? i + 1 : 0) << stored << " " << i;
        unsigned following = 0;
        a.readUInt(following);
        EXPECT_EQ(following, 0xABCDu) << stored;
    }
}

TEST(KelvanNFBStampInfo, RefusedVersionWordsAndShortArchivesFailTheRead) {
    KelvanNFBStampInfo s;
    s.stampText = "custom";
    s.stampInt2 = 5;
    const Bytes b = bytesOf(s);
    for (Bytes word : {Bytes{0, 0, 3, 0}, Bytes{1, 0, 2, 0}}) {
        KelvanNFBStampInfo back = s;
        QuickArchive a = test::archiveWithWord(b, word);
        EXPECT_FALSE(back.read(a));
        EXPECT_EQ(back.stampText, KelvanNFBStampInfo::kDefaultText);
        EXPECT_EQ(back.stampInt2, 0);
    }
    test::expectRefusedWhenCut(b, {3u, 20u, static_cast<unsigned>(b.size() - 1)}, [] { return KelvanNFBStampInfo(); });
}

} // namespace
} // namespace KelNyraCore
