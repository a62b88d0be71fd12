/*
 * Checks the frame record's archive bytes, its defaults and its XML. The archive tests turn a
 * record into bytes, look at fixed offsets or read the bytes back, and also feed in altered and
 * shortened copies. The XML tests write into a string stream and compare counts, order and a
 * golden document. The offsets follow from the row order in the record's field table, so a change
 * there has to be matched here.
 */
#include "scene/options/frame_data.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sstream>

#include "scene/scene_xml_writer.h"
#include "scene/test_support.h"

namespace KelNyraCore {
namespace {

using Bytes = std::vector<unsigned char>;
using test::archiveOf;
using test::bytesOf;

// Copies the bytes out because a value need not be aligned: the first double lies at offset 4. The
// caller must keep offset plus size within the bytes, as nothing is checked here.
template <typename T>
T valueAt(const Bytes& b, std::size_t offset) {
    T v;
    std::memcpy(&v, b.data() + offset, sizeof v);
    return v;
}

// Compares exactly, so it suits only offsets that survive the rounding to float, such as the zeros
// of an untouched transform.
bool sameTransform(const NUtils::TraceTransform& a, const NUtils::TraceTransform& b) {
    return a.m == b.m && a.offs.x == b.offs.x && a.offs.y == b.offs.y && a.offs.z == b.offs.z;
}

// The search resumes one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa".
std::size_t count(const std::wstring& text, const std::wstring& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::wstring::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(KelvanFrameData, NewRecordArchivesTo340Bytes) {
    KelvanFrameData f;
    const Bytes b = bytesOf(f);
    ASSERT_EQ(b.size(), 340u);
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 4), (Bytes{0, 0, 1, 0}));
    EXPECT_EQ(valueAt<double>(b, 4), 0.0);
    EXPECT_EQ(valueAt<double>(b, 12), 0.0);
    EXPECT_EQ(valueAt<double>(b, 20), 1.0);
    EXPECT_EQ(Bytes(b.begin() + 32, b.begin() + 128), Bytes(96, 0));  // both transforms
    EXPECT_EQ(valueAt<float>(b, 128 + 12), 200.0f);                   // dofFocalDist
    EXPECT_EQ(valueAt<float>(b, 176), 400.0f);                        // camHeight
    EXPECT_EQ(valueAt<int>(b, 320), 3);                               // fieldMask
    EXPECT_EQ(valueAt<float>(b, 336), 1.0f);                          // brightMult
}

TEST(KelvanFrameData, DefaultsIdentityAndCopies) {
    KelvanFrameData f;
    EXPECT_EQ(f.frameEnd, 1.0);
    EXPECT_EQ(f.dofAperture, 0.1f);
    EXPECT_EQ(f.camAutoFit, 1);
    EXPECT_EQ(f.camDist, 2.0f);
    EXPECT_EQ(f.zoomFractor, 1.0f);
    EXPECT_EQ(f.devAspect, 1.0f);
    // No table row covers extraPoint, so this zero comes from constructing the record and not from
    // setDefaults.
    EXPECT_EQ(f.extraPoint.x, 0.0);
    EXPECT_EQ(f.worldToCam.m, NUtils::Matrix(0));

    KelvanXMLSerializable& xml = f;
    EXPECT_EQ(xml.getPluginType(), L"FrameData");
    EXPECT_EQ(xml.getCategory(), L"settings");

    // setDefaults leaves extraPoint; copies carry it.
    f.extraPoint = NUtils::TracePoint(1.0, 2.0, 3.0);
    f.fov = 0.7f;
    f.setDefaults();
    EXPECT_EQ(f.extraPoint.z, 3.0);
    EXPECT_EQ(f.fov, 0.0f);
    KelvanFrameData g;
    g = f;
    EXPECT_EQ(g.extraPoint.y, 2.0);
}

TEST(KelvanFrameData, DeletedThroughItsPluginBaseOnce) {
    PluginBase* base = new KelvanFrameData();
    EXPECT_EQ(base->newInterface(1), nullptr);
    delete base;  // the sanitizer run reports a mismatched or double delete
    // Here the record is destroyed through a different base than above, which needs a virtual
    // destructor on that base as well.
    std::unique_ptr<KelvanSerializable> record = std::make_unique<KelvanFrameData>();
    record.reset();
}

TEST(KelvanFrameData, RoundTripKeepsDoublesAndRoundsTransformOffsets) {
    KelvanFrameData f;
    f.t = 1.5;
    // One third has no exact float, so getting it back unchanged shows that the archive keeps a
    // full double.
    f.frameStart = 1.0 / 3.0;
    f.currentFrame = 12;
    f.camToWorld.m = NUtils::Matrix(NUtils::Vector(1.0f, 0.0f, 0.0f), NUtils::Vector(0.0f, 0.0f, -1.0f), NUtils::Vector(0.0f, 1.0f, 0.0f));
    // Only 0.1 changes when rounded to float; -2.0 and 1e6 are exact in both types.
    f.camToWorld.offs = NUtils::TracePoint(0.1, -2.0, 1e6);
    f.background = NUtils::Color(0.25f, 0.5f, 0.75f);
    f.nyraRefractBackground = NUtils::Color(1.0f, 2.0f, 3.0f);
    f.rgnHeight = 0.5f;
    f.extraInt2 = -4;
    f.rHeight = 480;
    f.firstField = 1;
    f.brightMult = 0.5f;
    const Bytes b = bytesOf(f);

    KelvanFrameData back;
    // A value that is neither the default nor in the archive, so that a read touching extraPoint
    // would show.
    back.extraPoint = NUtils::TracePoint(9, 9, 9);
    QuickArchive a = archiveOf(b);
    ASSERT_TRUE(back.read(a));
    EXPECT_EQ(a.getReadCursor(), 340u);
    EXPECT_EQ(back.t, 1.5);
    EXPECT_EQ(back.frameStart, 1.0 / 3.0);
    EXPECT_EQ(back.currentFrame, 12);
    EXPECT_EQ(back.camToWorld.m, f.camToWorld.m);
    EXPECT_EQ(back.camToWorld.offs.x, static_cast<double>(0.1f));
    EXPECT_EQ(back.camToWorld.offs.z, 1e6);
    EXPECT_TRUE(sameTransform(back.worldToCam, f.worldToCam));
    EXPECT_EQ(back.background, f.background);
    EXPECT_EQ(back.nyraRefractBackground, f.nyraRefractBackground);
    EXPECT_EQ(back.rgnHeight, 0.5f);
    EXPECT_EQ(back.extraInt2, -4);
    EXPECT_EQ(back.rHeight, 480);
    EXPECT_EQ(back.firstField, 1);
    EXPECT_EQ(back.brightMult, 0.5f);
    EXPECT_EQ(back.extraPoint.x, 9.0);  // not stored, not reset
    // The rounding happens once: an offset already rounded to float archives to the same bytes
    // again.
    EXPECT_EQ(bytesOf(back), b);
}

TEST(KelvanFrameData, RefusedVersionWordsAndShortArchivesFailTheRead) {
    KelvanFrameData f;
    f.fov = 0.9f;
    const Bytes b = bytesOf(f);
    // The first word carries version 2; the second has the right version but a different first
    // byte.
    for (Bytes word : {Bytes{0, 0, 2, 0}, Bytes{1, 0, 1, 0}}) {
        // Starts from changed values, 0.9 and 5, so finding the defaults afterwards proves that
        // the reset comes before the refusal.
        KelvanFrameData back = f;
        back.camHeight = 5.0f;
        QuickArchive a = test::archiveWithWord(b, word);
        EXPECT_FALSE(back.read(a));
        EXPECT_EQ(back.fov, 0.0f);
        EXPECT_EQ(back.camHeight, 400.0f);
    }
    // The cuts fall inside the version word, inside worldToCam (bytes 32 to 79) and one byte
    // before the end.
    test::expectRefusedWhenCut(b, {3u, 40u, 339u}, [] { return KelvanFrameData(); });
}

TEST(KelvanFrameData, XmlIsOneFrameDataPluginWith26Parameters) {
    KelvanFrameData f;
    f.t = 2.5;
    f.fieldMask = 1;
    std::wostringstream out;
    SceneXMLWriter writer(&out);
    f.writeXml(&writer, L"/Opts");
    const std::wstring xml = out.str();

    EXPECT_EQ(xml.find(L"<Asset layout=\"\" renderer=\"nyra\" type=\"settings\" url=\"/Opts/FrameData\" >"),
              std::size_t(2));
    EXPECT_NE(xml.find(L"<nyraplugin name=\"FrameData\" type=\"settings\">"), std::wstring::npos);
    EXPECT_EQ(count(xml, L"<parameter "), 26u);
    const std::size_t first = xml.find(L"<parameter ");
    // The first parameter in the document is t, the table's first row.
    EXPECT_EQ(xml.find(L"name=\"t\"", first), xml.find(L"name=\"", first));
    EXPECT_LT(xml.rfind(L"name=\"fieldOrder\""), xml.rfind(L"name=\"firstField\""));
    EXPECT_NE(xml.find(L"<value>2.5</value>"), std::wstring::npos);
    // The two transforms are worldToCam and camToWorld; the six colours run from ambient to
    // nyraRefractBackground.
    EXPECT_EQ(count(xml, L"type=\"transform\""), 2u);
    EXPECT_EQ(count(xml, L"type=\"color\""), 6u);
    // These members have table rows without an XML name.
    for (const wchar_t* absent : {L"camHeight", L"dofFocalDist", L"bmpWidth", L"extraInt1", L"darkMult"})
        EXPECT_EQ(xml.find(absent), std::wstring::npos) << absent;
    EXPECT_EQ(xml.substr(xml.size() - 9), L"</Asset>\n");
}

TEST(KelvanFrameData, XmlOfANewRecordMatchesTheGoldenDocument) {
    KelvanFrameData f;
    std::wostringstream out;
    SceneXMLWriter writer(&out);
    f.writeXml(&writer, L"");
    EXPECT_EQ(out.str(), test::readGolden("scene/options/testdata/FrameData.xml"));
}

} // namespace
} // namespace KelNyraCore
