/*
 * Writes small synthetic images with WriteEXRFile and reads them back, through OpenEXR itself or
 * through exrLoad, to check pixels, channel types, header attributes and error codes. The expected
 * pixels come from the same formula that fed the writer, so float files can be compared exactly.
 * Output options travel through the process-wide settings, which the fixture resets around each of
 * its tests. The attribute and number parsers are also called directly, without a file.
 */
#include "imagelib/exrwrite.h"

#include <OpenEXR/ImfBoxAttribute.h>
#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFloatAttribute.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfInputFile.h>
#include <OpenEXR/ImfIntAttribute.h>
#include <OpenEXR/ImfMatrixAttribute.h>
#include <OpenEXR/ImfStringAttribute.h>
#include <OpenEXR/ImfThreading.h>
#include <OpenEXR/ImfVecAttribute.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "imagelib/test_support.h"
#include "sdk/utils/testing/refused_threads.h"
#include "sdk/utils/thread_manager.h"

namespace {

// Row source whose pixels can be recomputed from their position. It fills just the row rect[1],
// which suits a writer that asks for one row at a time, and it refuses row failAt; the default of
// -1 matches no row.
class PatternSource : public ImageRowSource {
 public:
  PatternSource(int w, int h, int failAt = -1) : w_(w), h_(h), failAt_(failAt) {}
  int getWidth() override { return w_; }
  int getHeight() override { return h_; }
  int readRect(int, int, const int* rect, int format, int rowStride, float* buffer, int, int, int) override {
    EXPECT_EQ(format, 303);
    EXPECT_EQ(rowStride, 16 * w_);
    if (rect[1] == failAt_) return 0;
    for (int x = rect[0]; x < rect[2]; ++x) {
      // Indexed from the buffer's start, not from rect[0]; the two agree because the writer asks
      // for full rows starting at column 0.
      float* p = buffer + 4 * x;
      p[0] = value(x, rect[1], 0);
      p[1] = value(x, rect[1], 1);
      p[2] = value(x, rect[1], 2);
      p[3] = value(x, rect[1], 3);
    }
    return 1;
  }
  // Differs by column, row and channel, so swapped channels or shifted rows show up as wrong
  // values.
  static float value(int x, int y, int c) { return 0.1f * float(x) + 1.37f * float(y) - 0.5f * float(c) + 1e-7f; }

 private:
  int w_, h_, failAt_;
};

// Reads every channel of a file through OpenEXR's float reader.
std::vector<float> readFloats(const std::string& path, int& w, int& h, int& channels) {
  Imf::InputFile file(path.c_str());
  const Imath::Box2i& dw = file.header().dataWindow();
  w = dw.max.x - dw.min.x + 1;
  h = dw.max.y - dw.min.y + 1;
  channels = 0;
  for (auto it = file.header().channels().begin(); it != file.header().channels().end(); ++it) ++channels;
  // -7 marks what the file did not supply: it is both the initial content and the slice fill
  // value, so a missing channel reads as -7 rather than as a plausible 0 or 1.
  std::vector<float> px(size_t(w) * h * 4, -7.0f);
  Imf::FrameBuffer fb;
  const char* names[4] = {"R", "G", "B", "A"};
  // The slices place pixel (x, y) at 16 * x + 16 * w * y bytes from the base, with no shift for
  // the window's origin, so the data window must start at (0, 0).
  for (int c = 0; c < 4; ++c)
    fb.insert(names[c], Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(px.data() + c), 16, size_t(16) * w, 1, 1, -7.0));
  file.setFrameBuffer(fb);
  file.readPixels(dw.min.y, dw.max.y);
  return px;
}

class ExrWriting : public ::testing::Test {
 protected:
  // The settings outlive a test, so they are reset before and after; otherwise a compression or
  // attribute text set by one test would leak into the next write.
  void SetUp() override { exrWriteSettings() = EXRWriteSettings(); }
  void TearDown() override { exrWriteSettings() = EXRWriteSettings(); }
  imgtest::TempDir dir;
};

TEST_F(ExrWriting, FloatChannelsReadBackExactly) {
  std::string path = dir.path("out.exr");
  // Setting 0 selects ZIP. PXR24, setting 6, could not pass the exact comparison, since it rounds
  // 32-bit floats to 24 bits.
  for (int compression : {0, 1, 2, 3, 5}) {
    exrWriteSettings().compression = compression;
    PatternSource source(7, 5);
    ASSERT_EQ(WriteEXRFile(path.c_str(), &source, 0, 0).getCodeAt(0), 0);
    int w, h, channels;
    std::vector<float> px = readFloats(path, w, h, channels);
    ASSERT_EQ(w, 7);
    ASSERT_EQ(h, 5);
    EXPECT_EQ(channels, 4);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < 4; ++c)
          ASSERT_EQ(px[(size_t(y) * w + x) * 4 + c], PatternSource::value(x, y, c)) << compression;
  }
}

TEST_F(ExrWriting, HalfChannelsAndNoAlpha) {
  std::string path = dir.path("half.exr");
  exrWriteSettings().bitsPerChannel = 16;
  PatternSource source(3, 2);
  // A negative alpha channel makes the writer declare R, G and B alone.
  ASSERT_EQ(WriteEXRFile(path.c_str(), &source, 0, -1).getCodeAt(0), 0);
  Imf::InputFile file(path.c_str());
  EXPECT_EQ(file.header().channels().findChannel("R")->type, Imf::HALF);
  EXPECT_EQ(file.header().channels().findChannel("A"), nullptr);
  int w, h, channels;
  std::vector<float> px = readFloats(path, w, h, channels);
  EXPECT_EQ(channels, 3);
  // Pixel (1, 1) of a 3-wide image is number 1 * 3 + 1 = 4, and + 1 picks green. The expected
  // value goes through half too, because the file holds the rounded number.
  EXPECT_EQ(px[4 * 4 + 1], float(Imath::half(PatternSource::value(1, 1, 1))));
  EXPECT_EQ(px[3], -7.0f);  // no alpha channel: the fill value
}

TEST_F(ExrWriting, ExtraAttributesAndCamera) {
  std::string path = dir.path("attr.exr");
  // The value's spelling picks the type: 2 is an int, 2.0 a float, four integers a Box2i, and nine
  // numbers a float matrix even when all are whole. Spaces around names, values and separators are
  // trimmed.
  exrWriteSettings().extraAttributes = "gain=2; win=(0, 0, 639, 479) ;note=\"hello\"; f=2.0; m=(1,2,3,4,5,6,7,8,9)";
  exrWriteSettings().writeCamera = true;
  exrWriteSettings().cameraFov = 45.0f;
  exrWriteSettings().cameraTransform[15] = 1.0f;
  PatternSource source(2, 2);
  ASSERT_EQ(WriteEXRFile(path.c_str(), &source, 0, 0).getCodeAt(0), 0);
  Imf::InputFile file(path.c_str());
  const Imf::Header& h = file.header();
  ASSERT_NE(h.findTypedAttribute<Imf::IntAttribute>("gain"), nullptr);
  EXPECT_EQ(h.findTypedAttribute<Imf::IntAttribute>("gain")->value(), 2);
  auto* win = h.findTypedAttribute<Imf::Box2iAttribute>("win");
  ASSERT_NE(win, nullptr);
  EXPECT_EQ(win->value().max, Imath::V2i(639, 479));
  EXPECT_EQ(h.findTypedAttribute<Imf::StringAttribute>("note")->value(), "hello");
  EXPECT_EQ(h.findTypedAttribute<Imf::FloatAttribute>("f")->value(), 2.0f);
  EXPECT_EQ(h.findTypedAttribute<Imf::M33fAttribute>("m")->value()[2][2], 9.0f);
  EXPECT_EQ(h.findTypedAttribute<Imf::FloatAttribute>("cameraFov")->value(), 45.0f);
  EXPECT_EQ(h.findTypedAttribute<Imf::M44fAttribute>("cameraTransform")->value()[3][3], 1.0f);
  EXPECT_EQ(h.findTypedAttribute<Imf::IntAttribute>("cameraProjection")->value(), 0);
}

TEST_F(ExrWriting, FailingSourcesAndFiles) {
  std::string path = dir.path("part.exr");
  // Rows 0 and 1 are written, then row 2 stops the loop; the error comes back as a result, not
  // through an exception.
  PatternSource failing(4, 4, 2);
  NUtils::ErrorCode r = WriteEXRFile(path.c_str(), &failing, 0, 0);
  EXPECT_EQ(r.getCodeAt(0), 7);
  EXPECT_STREQ(r.getImgErrorText(), "error writing file");
  PatternSource source(2, 2);
  EXPECT_EQ(WriteEXRFile(dir.path("no/such/dir/x.exr").c_str(), &source, 0, 0).getCodeAt(0), 7);
  // The header already holds a compression attribute of its own type, so inserting an int under
  // that name throws inside OpenEXR, and the writer turns that into code 7.
  exrWriteSettings().extraAttributes = "compression=3";  // a standard attribute of another type
  EXPECT_EQ(WriteEXRFile(path.c_str(), &source, 0, 0).getCodeAt(0), 7);
}

// Rows of 512 KiB reach OpenEXR in bands of 16: every band, the last one short, reads back, with
// no worker (none can start), with two and with one per processor; a row that cannot be read in a
// later band fails the file; other threads see OpenEXR's pool without threads.
TEST_F(ExrWriting, WideImagesGoInBands) {
  std::string path = dir.path("wide.exr");
  // Uncompressed blocks hold one row, so 37 rows make 37 blocks and, at 18.5 MiB, the image is
  // large enough for the workers. The bands are 16, 16 and 5 rows.
  exrWriteSettings().compression = 1;
  // The limits must rise: workers stay alive between writes and a write starts just the missing
  // ones, so an unrestricted first round would leave nothing to refuse later. The other images in
  // these tests are too small to start any.
  for (int allowed : {0, 2, -1}) {
    SCOPED_TRACE(allowed);
    PatternSource source(32768, 37);
    g_refusedThreads = 0;
    g_threadsAllowed = allowed;
    const int code = WriteEXRFile(path.c_str(), &source, 0, 0).getCodeAt(0);
    // Lifted before the assertion, which leaves the test on failure and would otherwise keep the
    // limit in force for later tests.
    g_threadsAllowed = -1;
    ASSERT_EQ(code, 0);
    if (allowed >= 0 && NUtils::renderThreadLimit() > allowed) {
      // One refusal, however many workers are missing, because the writer stops trying at the
      // first thread that cannot start.
      EXPECT_EQ(g_refusedThreads.load(), 1);
    }
    EXPECT_EQ(Imf::globalThreadCount(), 0);
    int w, h, channels;
    std::vector<float> px = readFloats(path, w, h, channels);
    ASSERT_EQ(h, 37);
    for (int y = 0; y < h; ++y)
      for (int x : {0, 1, 16383, 32767})
        for (int c = 0; c < 4; ++c) ASSERT_EQ(px[(size_t(y) * w + x) * 4 + c], PatternSource::value(x, y, c)) << y;
  }
  // Row 20 lies in the second band: rows 16 to 19 are still written as a short band before the
  // write ends.
  PatternSource failing(32768, 37, 20);
  EXPECT_EQ(WriteEXRFile(path.c_str(), &failing, 0, 0).getCodeAt(0), 7);
  EXPECT_EQ(Imf::globalThreadCount(), 0);
}

struct AttrCase {
  const char* text;
  int code;
  const char* message;
};

// Positions count from the first character that is not a space, so in "  a=" the missing value is
// at 2, not 4. Quotes do not shield a semicolon: "note='a;b'" splits there, and the leftover b'
// meets the end of the text at 10 without an equals sign.
TEST(ExrAttributes, ErrorsAndPositions) {
  const AttrCase cases[] = {
      {"=1", -1, "attribute name expected at position 0"},
      {"  a=", -2, "attribute value expected at position 2"},
      {"a=1=2", -4, "Unexpected token '=' at position 3"},
      {"a", -3, "Unexpected end of stream at position 1"},
      {";a=1", -4, "Unexpected token ';' at position 0"},
      {"note='a;b'", -3, "Unexpected end of stream at position 10"},
      {"a=1;; ;  ", 0, ""},
  };
  for (const auto& c : cases) {
    Imf::Header h(1, 1);
    // The + 1 copies the terminating zero, which is where the parser stops.
    std::vector<char> text(c.text, c.text + std::strlen(c.text) + 1);
    NUtils::ErrorCode e = WriteEXRExtraAttributes(h, text.data());
    EXPECT_EQ(e.getCodeAt(0), c.code) << c.text;
    if (c.code != 0) {
      EXPECT_STREQ(e.firstRecord()->message, c.message) << c.text;
      EXPECT_STREQ(e.firstRecord()->source, "<unnamed>::WriteEXRExtraAttributes");
    }
  }
  Imf::Header h(1, 1);
  char text[] = "note='a;b'";
  WriteEXRExtraAttributes(h, text);
  // Attributes parsed before the error stay in the header. The opening quote stays as well, since
  // quotes are removed just when the same one ends the value.
  EXPECT_EQ(h.findTypedAttribute<Imf::StringAttribute>("note")->value(), "'a");
}

TEST(ExrAttributes, ValueTypes) {
  Imf::Header h(1, 1);
  // One fractional item turns the whole tuple to floats, so b becomes a Box2f with max (1, 1.5).
  // Five items fit no tuple type, and the text is kept as a string, parentheses included.
  char text[] = "i=(2);f=(2.5);b=(0, 0, 1, 1.5);v=(1,2);w=(1.5,2,3);five=(1,2,3,4,5);s=abc;q='x'";
  ASSERT_EQ(WriteEXRExtraAttributes(h, text).getCodeAt(0), 0);
  EXPECT_EQ(h.findTypedAttribute<Imf::IntAttribute>("i")->value(), 2);
  EXPECT_EQ(h.findTypedAttribute<Imf::FloatAttribute>("f")->value(), 2.5f);
  EXPECT_EQ(h.findTypedAttribute<Imf::Box2fAttribute>("b")->value().max.y, 1.5f);
  EXPECT_EQ(h.findTypedAttribute<Imf::V2iAttribute>("v")->value().y, 2);
  EXPECT_EQ(h.findTypedAttribute<Imf::V3fAttribute>("w")->value().x, 1.5f);
  EXPECT_EQ(h.findTypedAttribute<Imf::StringAttribute>("five")->value(), "(1,2,3,4,5)");
  EXPECT_EQ(h.findTypedAttribute<Imf::StringAttribute>("s")->value(), "abc");
  EXPECT_EQ(h.findTypedAttribute<Imf::StringAttribute>("q")->value(), "x");
}

TEST(ExrAttributes, NumberRules) {
  const struct {
    const char* text;
    // Acceptance rests on the first character and the permitted set after it, not on a full
    // grammar. A lone "-" passes and reads as 0, "3-" is a float read up to the 3, and ".5" is
    // refused because it starts with neither sign nor digit.
    bool isInt, isFloat;
    float value;
  } cases[] = {{"12", true, true, 12}, {"-", true, true, 0},       {"+3", true, true, 3},
               {"2.0", false, true, 2}, {"1e3", false, true, 1000}, {".5", false, false, 0},
               {"", false, false, 0},   {"1x", false, false, 0},    {"3-", false, true, 3}};
  for (const auto& c : cases) {
    int i = -99;
    float f = -99;
    EXPECT_EQ(ParseInt(c.text, &i), c.isInt) << c.text;
    EXPECT_EQ(ParseFloat(c.text, &f), c.isFloat) << c.text;
    if (c.isFloat) {
      EXPECT_EQ(f, c.value) << c.text;
    }
  }
}

}  // namespace

#include "imagelib/formats.h"

namespace {

// Round trip through exrLoad rather than OpenEXR's own reader, so writer and loader must agree on
// row order and channel order.
TEST_F(ExrWriting, FloatFilesLoadBackExactly) {
  std::string path = dir.path("exact.exr");
  PatternSource source(6, 4);
  ASSERT_EQ(WriteEXRFile(path.c_str(), &source, 0, 0).getCodeAt(0), 0);
  imgtest::RecordingSink sink;
  ASSERT_EQ(exrLoad(path.c_str(), &sink, nullptr).getCodeAt(0), 0);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) {
      EXPECT_EQ(sink.at(x, y).color.g, PatternSource::value(x, y, 1));
      EXPECT_EQ(sink.at(x, y).alpha, PatternSource::value(x, y, 3));
    }
  // Without an alpha channel alpha reads 1.
  ASSERT_EQ(WriteEXRFile(path.c_str(), &source, 0, -1).getCodeAt(0), 0);
  // A fresh sink, so that alpha recorded by the first load cannot be mistaken for this one's.
  imgtest::RecordingSink noAlpha;
  ASSERT_EQ(exrLoad(path.c_str(), &noAlpha, nullptr).getCodeAt(0), 0);
  EXPECT_EQ(noAlpha.at(1, 1).alpha, 1.0f);
  EXPECT_EQ(noAlpha.at(1, 1).color.r, PatternSource::value(1, 1, 0));
}

}  // namespace
