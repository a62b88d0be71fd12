/*
 * Writes JPEG files with imgtest::writeJpeg and reads them back through jpegLoad and jpegInfo.
 * Colours are compared within a few steps because the coding is lossy, while sizes, alpha and
 * error codes must match exactly. Damaged files are made by cutting or patching the bytes of a
 * good one.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "imagelib/formats.h"
#include "imagelib/test_support.h"

namespace {

using imgtest::RecordingSink;

class JpegFiles : public ::testing::Test {
 protected:
  imgtest::TempDir dir;
};

TEST_F(JpegFiles, GreyAndRgbRowsTopFirst) {
  const int w = 16, h = 8;
  for (int components : {1, 3}) {
    std::vector<uint8_t> samples;
    // RGB is (30, 90, 150) in the top half and (220, 170, 120) below, so a picture stored bottom
    // first would swap the 30 and 220 checked at rows 1 and 6.
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < components; ++c) samples.push_back(uint8_t(y < h / 2 ? 30 + 60 * c : 220 - 50 * c));
    std::string path = dir.path("f" + std::to_string(components) + ".jpg");
    imgtest::writeJpeg(path, w, h, components, samples);
    RecordingSink sink;
    ImgFileInfo info{};
    ASSERT_EQ(jpegLoad(path.c_str(), &sink, &info).getCodeAt(0), 0);
    EXPECT_EQ(sink.width, w);
    EXPECT_EQ(sink.packedWrites, w * h);
    EXPECT_EQ(info.channels, components);
    EXPECT_EQ(info.bitsPerPixel, components * 8);
    EXPECT_EQ(info.bytesPerPixel, components * 4);
    EXPECT_NEAR(sink.at(3, 1).color.r * 255, 30, 3);
    EXPECT_NEAR(sink.at(3, 6).color.r * 255, 220, 3);
    if (components == 3) {
      EXPECT_NEAR(sink.at(3, 6).color.b * 255, 120, 3);
    }
    EXPECT_EQ(sink.at(0, 0).alpha, 1.0f);
    // jpegInfo reports fixed depth and channels for both files, unlike jpegLoad, which reports the
    // file's own components.
    ImgFileInfo header{};
    ASSERT_EQ(jpegInfo(path.c_str(), &header).getCodeAt(0), 0);
    EXPECT_EQ(header.bitsPerPixel, 128);
    EXPECT_EQ(header.channels, 4);
    EXPECT_EQ(header.height, h);
    // Once the render is aborted the reader stops before its first row.
    imgtest::AbortedRender aborted;
    RecordingSink stopped;
    EXPECT_EQ(jpegLoad(path.c_str(), &stopped, nullptr).getCodeAt(0), 2);
    EXPECT_EQ(stopped.packedWrites, 0);
  }
}

TEST_F(JpegFiles, CmykBecomesOpaqueRgb) {
  // Inks as an Adobe file stores them (inverted): cyan only gives (0, 255, 255).
  std::vector<uint8_t> samples;
  // Red is (0 * 255 + 127) / 255 = 0 and green (255 * 255 + 127) / 255 = 255. If the Adobe marker
  // went unseen, k would become 0 and green black.
  for (int i = 0; i < 64; ++i) samples.insert(samples.end(), {0, 255, 255, 255});
  std::string path = dir.path("cmyk.jpg");
  imgtest::writeJpeg(path, 8, 8, 4, samples);
  RecordingSink sink;
  ASSERT_EQ(jpegLoad(path.c_str(), &sink, nullptr).getCodeAt(0), 0);
  EXPECT_NEAR(sink.at(2, 2).color.r, 0.0f, 0.02f);
  EXPECT_NEAR(sink.at(2, 2).color.g, 1.0f, 0.02f);
  EXPECT_EQ(sink.at(2, 2).alpha, 1.0f);
}

TEST_F(JpegFiles, DamagedFilesReturnErrorsInsteadOfExiting) {
  std::vector<uint8_t> samples(32 * 32 * 3);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = uint8_t(std::rand());
  std::string good = dir.path("good.jpg");
  imgtest::writeJpeg(good, 32, 32, 3, samples, 90);
  std::vector<uint8_t> bytes = imgtest::readBytes(good);
  std::vector<uint8_t> headerOnly(bytes.begin(), bytes.begin() + 4);
  // Byte 3 is the code of the marker that follows the two-byte start of image.
  std::vector<uint8_t> badMarker = bytes;
  badMarker[3] = 0xC3;  // lossless frames are not supported by the library
  for (const auto& b : {headerOnly, badMarker}) {
    std::string path = dir.path("bad.jpg");
    imgtest::writeBytes(path, b);
    RecordingSink sink;
    EXPECT_EQ(jpegLoad(path.c_str(), &sink, nullptr).getCodeAt(0), 3);
    ImgFileInfo info{};
    EXPECT_EQ(jpegInfo(path.c_str(), &info).getCodeAt(0), 3);
  }
  // Scan data cut short still decodes (the library pads the missing rows).
  std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + long(bytes.size() * 2 / 3));
  std::string path = dir.path("cut.jpg");
  imgtest::writeBytes(path, cut);
  RecordingSink sink;
  // The reader's size check passes too: 32 x 32 is 1024 pixels, which it allows from one byte of
  // file upwards.
  EXPECT_EQ(jpegLoad(path.c_str(), &sink, nullptr).getCodeAt(0), 0);
  EXPECT_EQ(sink.outside, 0);
}

}  // namespace
