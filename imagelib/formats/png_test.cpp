/*
 * Checks the PNG reader from file to pixels: a test writes a small picture, loads it through
 * pngLoad, pngInfo or the general entry points, then compares the recorded pixels, the header
 * information and the error code. The codes expected are those decode returns: 2 for an aborted
 * read, 3 for damaged data, 5 for a colour type it does not take; 1 is a file that cannot be
 * opened. An environment variable and an aborted render outlast a single load, so the order of
 * steps matters where they are used.
 */
#include <png.h>

#include <gtest/gtest.h>

#include "imagelib/buffers.h"
#include "imagelib/formats.h"
#include "imagelib/test_support.h"

namespace {

using imgtest::RecordingSink;

class PngFiles : public ::testing::Test {
 protected:
  imgtest::TempDir dir;
};

TEST_F(PngFiles, EightBitColourTypes) {
  const struct {
    const char* name;
    int colorType, channels;
    std::vector<uint8_t> samples;  // 2 x 1 pixels
    // Packed as alpha, red, green, blue from the top byte down: grey 10 is 0x0A in all three
    // colours under alpha 0xFF. The last rgba pixel has alpha 0 and still keeps its colour 4, 5,
    // 6.
    uint32_t first, second;
  } cases[] = {
      {"grey", PNG_COLOR_TYPE_GRAY, 1, {10, 200}, 0xFF0A0A0A, 0xFFC8C8C8},
      {"rgb", PNG_COLOR_TYPE_RGB, 3, {1, 2, 3, 4, 5, 6}, 0xFF010203, 0xFF040506},
      {"rgba", PNG_COLOR_TYPE_RGB_ALPHA, 4, {1, 2, 3, 128, 4, 5, 6, 0}, 0x80010203, 0x00040506},
  };
  for (const auto& c : cases) {
    std::string path = dir.path(std::string(c.name) + ".png");
    imgtest::writePng(path, 2, 1, c.colorType, 8, c.samples);
    RecordingSink sink;
    ImgFileInfo info{};
    ASSERT_EQ(pngLoad(path.c_str(), &sink, &info).getCodeAt(0), 0) << c.name;
    EXPECT_EQ(sink.width, 2);
    // Samples of 8 bits go through setPixelPacked, once for each pixel.
    EXPECT_EQ(sink.packedWrites, 2);
    EXPECT_EQ(info.channels, c.channels);
    EXPECT_EQ(info.bitsPerPixel, 8 * c.channels);
    for (int x = 0; x < 2; ++x) {
      NUtils::AColor want = NUtils::unpackColor(x ? c.second : c.first);
      EXPECT_EQ(sink.at(x, 0).color.r, want.color.r) << c.name;
      EXPECT_EQ(sink.at(x, 0).color.b, want.color.b) << c.name;
      EXPECT_EQ(sink.at(x, 0).alpha, want.alpha) << c.name;
    }
  }
}

TEST_F(PngFiles, SixteenBitGreyIsStoredAsFloats) {
  std::string path = dir.path("g16.png");
  // Samples are big-endian pairs, so the second pixel is 0x1234 = 4660, divided by 65535.
  imgtest::writePng(path, 2, 1, PNG_COLOR_TYPE_GRAY, 16, {0xFF, 0xFF, 0x12, 0x34});
  RecordingSink sink;
  ASSERT_EQ(pngLoad(path.c_str(), &sink, nullptr).getCodeAt(0), 0);
  EXPECT_EQ(sink.floatWrites, 2);
  EXPECT_EQ(sink.at(0, 0).color.g, 1.0f);
  EXPECT_EQ(sink.at(1, 0).color.r, float(0x1234) / 65535.0f);
  EXPECT_EQ(sink.at(1, 0).alpha, 1.0f);
  ImgFileInfo info{};
  ASSERT_EQ(pngInfo(path.c_str(), &info).getCodeAt(0), 0);
  EXPECT_EQ(info.bitsPerPixel, 16);
  EXPECT_EQ(info.bytesPerPixel, 2);
}

TEST_F(PngFiles, SixteenBitFilesGetSixteenBitBuffersUnlessAskedOtherwise) {
  std::string path = dir.path("rgb16.png");
  imgtest::writePng(path, 1, 1, PNG_COLOR_TYPE_RGB, 16, {0, 1, 0, 2, 0, 3});
  // Kind 3 is expected for the 16-bit file and 0 for 8 bits; "0" and "yes" must act as if the
  // variable were unset.
  const struct {
    const char* value;
    int kind;
  } cases[] = {{nullptr, 3}, {"1", 0}, {"10", 0}, {"0", 3}, {"yes", 3}};
  for (const auto& c : cases) {
    if (c.value)
      setenv("NYRA_TEXTURES_LOAD_16BIT_AS_8BIT", c.value, 1);
    else
      unsetenv("NYRA_TEXTURES_LOAD_16BIT_AS_8BIT");
    EXPECT_EQ(getBitmapBufferKind(path.c_str()), c.kind) << (c.value ? c.value : "unset");
  }
  // The last case leaves "yes" set for the whole process, so it is cleared before the 8-bit check
  // and later tests.
  unsetenv("NYRA_TEXTURES_LOAD_16BIT_AS_8BIT");
  std::string p8 = dir.path("rgb8.png");
  imgtest::writePng(p8, 1, 1, PNG_COLOR_TYPE_RGB, 8, {0, 1, 2});
  EXPECT_EQ(getBitmapBufferKind(p8.c_str()), 0);
}

TEST_F(PngFiles, PaletteLoadsExpandedButHasNoInformation) {
  std::string path = dir.path("pal.png");
  // 0x1B is 00 01 10 11 in binary: four 2-bit pixels with indices 0 to 3. The transparency list
  // stops at index 2, so index 3 stays opaque.
  imgtest::writePng(path, 4, 1, PNG_COLOR_TYPE_PALETTE, 2, {0x1B}, {255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 9, 9},
                    {255, 255, 100});
  ImgFileInfo info{};
  // Without a sink the palette is not expanded, so channelsOf sees the palette type and gives 0.
  EXPECT_EQ(pngInfo(path.c_str(), &info).getCodeAt(0), 5);
  RecordingSink sink;
  ASSERT_EQ(pngLoad(path.c_str(), &sink, nullptr).getCodeAt(0), 0);
  EXPECT_EQ(sink.at(0, 0).color.r, 1.0f);       // index 0
  EXPECT_EQ(sink.at(1, 0).color.g, 1.0f);       // index 1
  EXPECT_EQ(sink.at(2, 0).color.b, 1.0f);       // index 2
  EXPECT_EQ(sink.at(2, 0).alpha, 100.0f / 255);  // from the transparency chunk
  EXPECT_EQ(sink.at(3, 0).alpha, 1.0f);
}

TEST_F(PngFiles, GreyWithAlphaIsNotSupported) {
  std::string path = dir.path("ga.png");
  imgtest::writePng(path, 1, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, {1, 2});
  RecordingSink sink;
  // Expansion leaves grey with alpha as it is, so loading fails just as reading the information
  // does.
  EXPECT_EQ(pngLoad(path.c_str(), &sink, nullptr).getCodeAt(0), 5);
  ImgFileInfo info{};
  EXPECT_EQ(pngInfo(path.c_str(), &info).getCodeAt(0), 5);
}

TEST_F(PngFiles, InterlacedRowsComeOutInOrder) {
  std::string path = dir.path("adam7.png");
  std::vector<uint8_t> samples;
  for (int i = 0; i < 81; ++i) samples.push_back(uint8_t(i));
  imgtest::writePng(path, 9, 9, PNG_COLOR_TYPE_GRAY, 8, samples, {}, {}, true);
  RecordingSink sink;
  ASSERT_EQ(pngLoad(path.c_str(), &sink, nullptr).getCodeAt(0), 0);
  // Odd rows arrive only in the last Adam7 pass, so row 7 is right only if all passes were merged
  // before storing.
  EXPECT_EQ(sink.at(4, 7).color.r, float(7 * 9 + 4) / 255.0f);
  // Once the render is aborted the reader stops between rows, of each pass or of a plain file.
  const std::string plain = dir.path("plain.png");
  imgtest::writePng(plain, 9, 9, PNG_COLOR_TYPE_GRAY, 8, samples);
  // Stays in force to the end of the test, so the load that must succeed comes before it.
  imgtest::AbortedRender aborted;
  for (const std::string& file : {path, plain}) {
    RecordingSink stopped;
    EXPECT_EQ(pngLoad(file.c_str(), &stopped, nullptr).getCodeAt(0), 2) << file;
    EXPECT_EQ(stopped.packedWrites, 0);
  }
}

TEST_F(PngFiles, DamagedFilesReturnErrors) {
  std::string good = dir.path("good.png");
  std::vector<uint8_t> samples(64 * 64 * 3);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = uint8_t(i * 7);
  imgtest::writePng(good, 64, 64, PNG_COLOR_TYPE_RGB, 8, samples);
  std::vector<uint8_t> bytes = imgtest::readBytes(good);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  std::vector<uint8_t> truncated(bytes.begin(), bytes.begin() + long(bytes.size() / 2));
  std::vector<uint8_t> flipped = bytes;
  // Starts past the signature and IHDR, which take the first 33 bytes, so the size is still read
  // and the damage is met later.
  for (size_t i = 60; i < flipped.size() - 20; i += 13) flipped[i] ^= 0x5A;
  // The signature alone passes the first check; the library then fails on reading the missing
  // header chunk.
  std::vector<uint8_t> headerOnly(bytes.begin(), bytes.begin() + 8);
  for (const Case& c : {Case{"truncated", truncated}, Case{"flipped", flipped}, Case{"signature", headerOnly}}) {
    std::string path = dir.path(std::string(c.name) + ".png");
    imgtest::writeBytes(path, c.bytes);
    RecordingSink sink;
    EXPECT_EQ(pngLoad(path.c_str(), &sink, nullptr).getCodeAt(0), 3) << c.name;
    EXPECT_EQ(sink.outside, 0);
  }
  std::string notPng = dir.path("x.png");
  imgtest::writeBytes(notPng, {1, 2, 3});
  RecordingSink sink;
  EXPECT_EQ(pngLoad(notPng.c_str(), &sink, nullptr).getCodeAt(0), 3);
  EXPECT_EQ(pngLoad(dir.path("missing.png").c_str(), &sink, nullptr).getCodeAt(0), 1);
}

TEST_F(PngFiles, PngNamedTgaLoadsThroughTheContent) {
  std::string path = dir.path("picture.tga");
  imgtest::writePng(path, 1, 1, PNG_COLOR_TYPE_RGB, 8, {9, 8, 7});
  RecordingSink sink;
  ImgFileInfo info{};
  ASSERT_EQ(LoadImageFile(path.c_str(), nullptr, nullptr, &sink, &info).getCodeAt(0), 0);
  EXPECT_EQ(info.channels, 3);
  // Red is 9, the first sample written, so the content was decoded in PNG's order despite the
  // name.
  EXPECT_EQ(sink.at(0, 0).color.r, 9.0f / 255.0f);
}

}  // namespace
