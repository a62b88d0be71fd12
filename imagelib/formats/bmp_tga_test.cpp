#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "imagelib/formats.h"
#include "imagelib/test_support.h"

namespace {

using imgtest::RecordingSink;
using Bytes = std::vector<uint8_t>;

void put16(Bytes& b, int v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
void put32(Bytes& b, int64_t v) {
  put16(b, int(v & 0xffff));
  put16(b, int((v >> 16) & 0xffff));
}

// A BMP with the given palette (4 bytes per entry) and rows as stored in the file.
Bytes bmp(int width, int height, int bits, const Bytes& palette, const Bytes& rows, int compression = 0) {
  Bytes b = {'B', 'M'};
  put32(b, 54 + int64_t(palette.size() + rows.size()));
  put32(b, 0);
  put32(b, 54 + int64_t(palette.size()));
  put32(b, 40);
  put32(b, width);
  put32(b, height);
  put16(b, 1);
  put16(b, bits);
  put32(b, compression);
  put32(b, int64_t(rows.size()));
  put32(b, 2835);
  put32(b, 2835);
  put32(b, int64_t(palette.size() / 4));
  put32(b, 0);
  b.insert(b.end(), palette.begin(), palette.end());
  b.insert(b.end(), rows.begin(), rows.end());
  return b;
}

uint32_t packed(const NUtils::AColor& c) {
  auto byte = [](float v) { return uint32_t(v * 255.0f + 0.5f); };
  return (byte(c.alpha) << 24) | (byte(c.color.r) << 16) | (byte(c.color.g) << 8) | byte(c.color.b);
}

class SelfDecoded : public ::testing::Test {
 protected:
  RecordingSink load(ImgLoadFunc f, const Bytes& bytes, int expectCode = 0, ImgFileInfo* info = nullptr) {
    std::string path = dir.path("f");
    imgtest::writeBytes(path, bytes);
    RecordingSink sink;
    EXPECT_EQ(f(path.c_str(), &sink, info).getCodeAt(0), expectCode);
    EXPECT_EQ(sink.outside, 0);
    return sink;
  }
  imgtest::TempDir dir;
};

TEST_F(SelfDecoded, BmpOneBitRowsArePaddedToFourBytes) {
  // 7 x 2, bottom row first; the palette's fourth bytes are all 0, so the image is opaque.
  Bytes palette = {0, 0, 0, 0, 255, 255, 255, 0};
  Bytes rows = {0x80, 0, 0, 0, 0x7E, 0, 0, 0};
  RecordingSink s = load(bmpLoad, bmp(7, 2, 1, palette, rows));
  EXPECT_EQ(packed(s.at(0, 1)), 0xFFFFFFFFu);  // first file row lands at the bottom
  EXPECT_EQ(packed(s.at(1, 1)), 0xFF000000u);
  EXPECT_EQ(packed(s.at(0, 0)), 0xFF000000u);
  EXPECT_EQ(packed(s.at(6, 0)), 0xFFFFFFFFu);
}

TEST_F(SelfDecoded, BmpFourAndEightBitPalettes) {
  Bytes palette;
  for (int i = 0; i < 16; ++i) palette.insert(palette.end(), {uint8_t(i), uint8_t(2 * i), uint8_t(3 * i), 0x80});
  Bytes rows = {0x01, 0x23, 0x45, 0x67, 0x80, 0, 0, 0};  // 9 pixels in 8-byte rows
  RecordingSink s = load(bmpLoad, bmp(9, 1, 4, palette, rows));
  EXPECT_EQ(packed(s.at(3, 0)), 0x80090603u);  // palette alpha kept when some entry has one
  EXPECT_EQ(packed(s.at(8, 0)), 0x80181008u);
  Bytes pal8(256 * 4, 0);
  pal8[200 * 4 + 2] = 77;
  RecordingSink s8 = load(bmpLoad, bmp(1, 1, 8, pal8, {200, 0, 0, 0}));
  EXPECT_EQ(packed(s8.at(0, 0)), 0xFF4D0000u);
  // Indices past a short palette read black.
  RecordingSink s2 = load(bmpLoad, bmp(2, 1, 8, {1, 2, 3, 0}, {0, 9, 0, 0}));
  EXPECT_EQ(packed(s2.at(0, 0)), 0xFF030201u);
  EXPECT_EQ(packed(s2.at(1, 0)), 0xFF000000u);
}

TEST_F(SelfDecoded, BmpTrueColourAndAlpha) {
  RecordingSink s24 = load(bmpLoad, bmp(1, 1, 24, {}, {1, 2, 3, 0}));
  EXPECT_EQ(packed(s24.at(0, 0)), 0xFF030201u);
  RecordingSink zero = load(bmpLoad, bmp(2, 1, 32, {}, {1, 2, 3, 0, 4, 5, 6, 0}));
  EXPECT_EQ(packed(zero.at(1, 0)), 0xFF060504u);  // all-zero alpha bytes: opaque
  RecordingSink some = load(bmpLoad, bmp(2, 1, 32, {}, {1, 2, 3, 0, 4, 5, 6, 9}));
  EXPECT_EQ(packed(some.at(0, 0)), 0x00030201u);
  EXPECT_EQ(packed(some.at(1, 0)), 0x09060504u);
  // A reader run for a render that was aborted stops before its first row.
  imgtest::AbortedRender aborted;
  EXPECT_EQ(load(bmpLoad, bmp(1, 1, 24, {}, {1, 2, 3, 0}), 2).packedWrites, 0);
}

TEST_F(SelfDecoded, BmpTopDownLoadsTheRightWayUp) {
  RecordingSink s = load(bmpLoad, bmp(1, -2, 24, {}, {1, 1, 1, 0, 2, 2, 2, 0}));
  EXPECT_EQ(s.height, 2);
  EXPECT_EQ(packed(s.at(0, 0)), 0xFF010101u);
  EXPECT_EQ(packed(s.at(0, 1)), 0xFF020202u);
}

TEST_F(SelfDecoded, BmpInformationAndErrors) {
  std::string path = dir.path("i.bmp");
  imgtest::writeBytes(path, bmp(3, 2, 8, Bytes(1024, 0), Bytes(8, 0)));
  ImgFileInfo info{};
  EXPECT_EQ(bmpInfo(path.c_str(), &info).getCodeAt(0), 5);
  imgtest::writeBytes(path, bmp(3, 2, 24, {}, Bytes(24, 0)));
  ASSERT_EQ(bmpInfo(path.c_str(), &info).getCodeAt(0), 0);
  EXPECT_EQ(info.bitsPerPixel, 24);
  EXPECT_EQ(info.channels, 3);
  const struct {
    const char* name;
    Bytes bytes;
    int code;
  } cases[] = {
      {"short header", Bytes{'B', 'M', 0}, 2},
      {"wrong magic", [] {
         Bytes b = bmp(1, 1, 24, {}, {0, 0, 0, 0});
         b[0] = 'X';
         return b;
       }(), 3},
      {"compressed", bmp(1, 1, 8, Bytes(8, 0), {0, 0, 0, 0}, 1), 5},
      {"16 bits", bmp(1, 1, 16, {}, {0, 0, 0, 0}), 5},
      {"no rows", bmp(2, 2, 24, {}, {}), 2},
      {"no palette", [] {
         Bytes b = bmp(1, 1, 8, {}, {});
         b.resize(54);
         return b;
       }(), 2},
      {"huge", bmp(1 << 20, 1 << 20, 24, {}, {0}), 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    load(bmpLoad, c.bytes, c.code);
  }
  // A file without the bytes of every pixel is cut, refused before anything is allocated; the last
  // row may lack its padding. Three rows of three 24-bit pixels take 12 + 12 + 9 bytes.
  EXPECT_FALSE(load(bmpLoad, bmp(16384, 16384, 24, {}, {0}), 2).allocated);
  EXPECT_FALSE(load(bmpLoad, bmp(3, 3, 24, {}, Bytes(32, 7)), 2).allocated);
  EXPECT_EQ(load(bmpLoad, bmp(3, 3, 24, {}, Bytes(33, 7))).packedWrites, 9);
}

Bytes tga(int type, int width, int height, int depth, int descriptor, const Bytes& data, int idLength = 0) {
  Bytes b = {uint8_t(idLength), 0, uint8_t(type), 0, 0, 0, 0, 0, 0, 0, 0, 0};
  put16(b, width);
  put16(b, height);
  b.push_back(uint8_t(depth));
  b.push_back(uint8_t(descriptor));
  b.insert(b.end(), size_t(idLength), 'i');
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

TEST_F(SelfDecoded, TgaRowAndColumnOrders) {
  Bytes data = {1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4};  // 2 x 2, 24 bits
  const struct {
    int descriptor;
    uint32_t topLeft;
  } cases[] = {{0x00, 0xFF030303}, {0x20, 0xFF010101}, {0x10, 0xFF040404}, {0x30, 0xFF020202}};
  for (const auto& c : cases) {
    RecordingSink s = load(tgaLoad, tga(2, 2, 2, 24, c.descriptor, data, 3));
    EXPECT_EQ(packed(s.at(0, 0)), c.topLeft) << c.descriptor;
  }
  RecordingSink grey = load(tgaLoad, tga(3, 2, 1, 8, 0x20, {7, 9}));
  EXPECT_EQ(packed(grey.at(1, 0)), 0xFF090909u);
  RecordingSink bgra = load(tgaLoad, tga(2, 1, 1, 32, 0x28, {1, 2, 3, 4}));
  EXPECT_EQ(packed(bgra.at(0, 0)), 0x04030201u);
}

TEST_F(SelfDecoded, TgaRunLengthPacketsSpanRows) {
  // 3 x 2 top-down: a run of 4 crosses the row end, then 2 raw pixels; a last run of 3 is cut to 0.
  Bytes data = {0x83, 5, 5, 5, 0x01, 6, 6, 6, 7, 7, 7, 0x82, 9, 9, 9};
  ImgFileInfo info{};
  RecordingSink s = load(tgaLoad, tga(10, 3, 2, 24, 0x20, data), 0, &info);
  EXPECT_EQ(packed(s.at(2, 0)), 0xFF050505u);
  EXPECT_EQ(packed(s.at(0, 1)), 0xFF050505u);
  EXPECT_EQ(packed(s.at(1, 1)), 0xFF060606u);
  EXPECT_EQ(packed(s.at(2, 1)), 0xFF070707u);
  EXPECT_EQ(s.packedWrites, 6);
  EXPECT_EQ(info.bitsPerPixel, 24);
  // A run longer than the whole image stops at its last pixel.
  RecordingSink big = load(tgaLoad, tga(11, 2, 1, 8, 0x20, {0xFF, 3}));
  EXPECT_EQ(big.packedWrites, 2);
  load(tgaLoad, tga(10, 3, 2, 24, 0x20, {0x83, 5, 5}), 2);
  // Once the render is aborted the reader stops at the end of a row.
  imgtest::AbortedRender aborted;
  EXPECT_EQ(load(tgaLoad, tga(10, 3, 2, 24, 0x20, data), 2).packedWrites, 3);
}

TEST_F(SelfDecoded, TgaSixteenBitPixels) {
  // 5-5-5 red (0x7C00) and green with the attribute bit (0x83E0).
  RecordingSink noAlpha = load(tgaLoad, tga(2, 2, 1, 16, 0x20, {0x00, 0x7C, 0xE0, 0x03}));
  EXPECT_EQ(packed(noAlpha.at(0, 0)), 0xFFFF0000u);
  EXPECT_EQ(packed(noAlpha.at(1, 0)), 0xFF00FF00u);
  RecordingSink alpha = load(tgaLoad, tga(2, 2, 1, 16, 0x21, {0x00, 0x7C, 0xE0, 0x83}));
  EXPECT_EQ(packed(alpha.at(0, 0)), 0x00FF0000u);
  EXPECT_EQ(packed(alpha.at(1, 0)), 0xFF00FF00u);
}

TEST_F(SelfDecoded, TgaErrors) {
  load(tgaLoad, Bytes(10, 0), 3);
  load(tgaLoad, tga(1, 1, 1, 8, 0, {0}), 3);
  load(tgaLoad, tga(2, 2, 2, 24, 0, {1, 2, 3}), 2);
  std::string path = dir.path("h.tga");
  imgtest::writeBytes(path, tga(2, 5, 4, 32, 0, {}));
  ImgFileInfo info{};
  ASSERT_EQ(tgaInfo(path.c_str(), &info).getCodeAt(0), 0);
  EXPECT_EQ(info.width, 5);
  EXPECT_EQ(info.channels, 4);
  EXPECT_EQ(info.bytesPerPixel, 4);
}

}  // namespace
