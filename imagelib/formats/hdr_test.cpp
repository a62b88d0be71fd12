/*
 * Assembles Radiance files byte by byte and checks what hdrLoad and hdrInfo make of them. The
 * tests join kHeader, a resolution line and pixel bytes with operator+, and the fixture's load
 * writes the result to disk, decodes it and returns the sink for pixel checks. Expected colours
 * follow byte * 2^(exponent - 136), so an exponent byte of 136 leaves the other three bytes as
 * they are.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "imagelib/formats.h"
#include "imagelib/test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// If the reader applied EXPOSURE=2, colours would be off by a factor of two. The empty line at the
// end closes the header, so a resolution line has to follow directly.
const Bytes kHeader = text("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\nEXPOSURE=2\n\n");

class HdrFiles : public ::testing::Test {
 protected:
  // Expects the given code from hdrLoad and returns the sink even after a failure, so a test can
  // see which pixels were stored before the reader gave up. Each call overwrites f.hdr.
  imgtest::RecordingSink load(const Bytes& bytes, int code = 0, ImgFileInfo* info = nullptr) {
    std::string path = dir.path("f.hdr");
    imgtest::writeBytes(path, bytes);
    imgtest::RecordingSink sink;
    EXPECT_EQ(hdrLoad(path.c_str(), &sink, info).getCodeAt(0), code);
    EXPECT_EQ(sink.outside, 0);
    return sink;
  }
  imgtest::TempDir dir;
};

TEST_F(HdrFiles, FlatScanlinesAndExponents) {
  // Width 3 is below 8: flat pixels. Exposure does not change the values.
  Bytes px = {1, 0, 0, 136, 9, 9, 9, 0, 128, 64, 32, 129, 2, 2, 2, 137, 0, 0, 0, 0, 1, 1, 1, 136};
  ImgFileInfo info{};
  imgtest::RecordingSink s = load(kHeader + text("-Y 2 +X 3\n") + px, 0, &info);
  EXPECT_EQ(s.width, 3);
  EXPECT_EQ(s.height, 2);
  EXPECT_EQ(s.at(0, 0).color.r, 1.0f);
  EXPECT_EQ(s.at(1, 0).color.g, 0.0f);  // exponent 0 is black
  // 128 * 2^(129 - 136) = 1, and blue is 32 / 128 = 0.25.
  EXPECT_EQ(s.at(2, 0).color.r, 1.0f);
  EXPECT_EQ(s.at(2, 0).color.b, 0.25f);
  EXPECT_EQ(s.at(0, 1).color.r, 4.0f);
  EXPECT_EQ(s.at(0, 1).alpha, 1.0f);
  EXPECT_EQ(info.bytesPerPixel, 16);
}

TEST_F(HdrFiles, RunLengthScanlines) {
  // Two scanlines of width 8: red as a run of 8, green literal, blue and exponent runs.
  Bytes line = {2, 2, 0, 8, 136, 5, 8, 1, 2, 3, 4, 5, 6, 7, 8, 136, 0, 136, 136};
  // 136 is 128 + 8, a run of eight fives for red; the plain 8 announces eight literal green bytes,
  // so x = 3 gets 4.
  imgtest::RecordingSink s = load(kHeader + text("-Y 2 +X 8\n") + line + line);
  EXPECT_EQ(s.at(7, 1).color.r, 5.0f);
  EXPECT_EQ(s.at(3, 0).color.g, 4.0f);
  EXPECT_EQ(s.at(3, 0).color.b, 0.0f);
  // A third byte of 128 or more starts flat data.
  Bytes flat;
  // 200 has its top bit set, so these four bytes are already the first pixel, and the reader stays
  // flat for the other 15.
  for (int i = 0; i < 16; ++i) flat.insert(flat.end(), {2, 2, 200, 136});
  imgtest::RecordingSink f = load(kHeader + text("-Y 2 +X 8\n") + flat);
  EXPECT_EQ(f.at(5, 1).color.b, 200.0f);
  // Once the render is aborted the reader stops before its first scanline.
  imgtest::AbortedRender aborted;
  EXPECT_EQ(load(kHeader + text("-Y 2 +X 8\n") + line + line, 2).floatWrites, 0);
}

TEST_F(HdrFiles, XFirstResolutionStoresScanlinesAsColumns) {
  Bytes px;
  for (int i = 0; i < 6; ++i)
    for (uint8_t v : {uint8_t(i + 1), uint8_t(0), uint8_t(0), uint8_t(136)}) px.push_back(v);
  // The first number counts scanlines and the second is their length: three columns of two pixels.
  // Reds 1 and 2 fill column 0, 3 and 4 column 1.
  imgtest::RecordingSink s = load(kHeader + text("+X 3 -Y 2\n") + px);
  EXPECT_EQ(s.width, 3);
  EXPECT_EQ(s.height, 2);
  EXPECT_EQ(s.at(0, 1).color.r, 2.0f);  // second pixel of the first scanline
  EXPECT_EQ(s.at(1, 0).color.r, 3.0f);
  std::string path = dir.path("x.hdr");
  imgtest::writeBytes(path, kHeader + text("+X 768 -Y 512\n"));
  ImgFileInfo info{};
  ASSERT_EQ(hdrInfo(path.c_str(), &info).getCodeAt(0), 0);
  EXPECT_EQ(info.width, 768);
  EXPECT_EQ(info.height, 512);
  imgtest::writeBytes(path, kHeader + text("-Y 512 +X 768\n"));
  ASSERT_EQ(hdrInfo(path.c_str(), &info).getCodeAt(0), 0);
  EXPECT_EQ(info.width, 768);
}

// A picture larger than the reader's blocks: literal runs and repeats cross block boundaries;
// cut inside its last scanline, the rows before it stay.
TEST_F(HdrFiles, LargeRunLengthPicture) {
  const int w = 300, h = 150;
  auto byteAt = [](int x, int y, int c) { return uint8_t((x * 7 + y * 13 + c * 29) % 251); };
  // Every fifth row has exponent 0 and must come out black whatever its colour bytes; elsewhere
  // 128 to 143 gives factors from 2^-8 to 2^7.
  auto exponentAt = [](int x, int y) { return uint8_t(y % 5 == 4 ? 0 : 128 + (x + y) % 16); };
  Bytes body;
  for (int y = 0; y < h; ++y) {
    body.insert(body.end(), {2, 2, uint8_t(w >> 8), uint8_t(w & 0xff)});
    for (int c = 0; c < 4; ++c) {
      if (c == 2) {  // blue: repeats of 127 and the rest
        for (int x = 0; x < w; x += 127) body.insert(body.end(), {uint8_t(128 + std::min(127, w - x)), uint8_t(y)});
        continue;
      }
      for (int x = 0; x < w; x += 128) {
        int n = std::min(128, w - x);
        body.push_back(uint8_t(n));
        for (int i = 0; i < n; ++i) body.push_back(c == 3 ? exponentAt(x + i, y) : byteAt(x + i, y, c));
      }
    }
  }
  Bytes file = kHeader + text("-Y 150 +X 300\n") + body;
  // A scanline takes 4 + 3 * 303 + 6 = 919 bytes, 137850 in all, so the reader must fill its
  // 65536-byte block at least three times.
  ASSERT_GT(body.size(), size_t(2 * 65536));
  auto expectRows = [&](const imgtest::RecordingSink& s, int rows) {
    for (int y = 0; y < rows; ++y)
      for (int x = 0; x < w; ++x) {
        uint8_t e = exponentAt(x, y);
        float f = e ? float(std::ldexp(1.0, e - 136)) : 0.0f;
        NUtils::AColor want(float(byteAt(x, y, 0)) * f, float(byteAt(x, y, 1)) * f, float(y) * f, 1.0f);
        NUtils::AColor got = s.at(x, y);
        ASSERT_EQ(got.color.r, want.color.r) << x << ", " << y;
        ASSERT_EQ(got.color.g, want.color.g) << x << ", " << y;
        ASSERT_EQ(got.color.b, want.color.b) << x << ", " << y;
        ASSERT_EQ(got.alpha, 1.0f);
      }
  };
  expectRows(load(file), h);
  // The 10 bytes cut off are exponents of the last row. A scanline is decoded whole before its
  // pixels are stored, so that row fails and the 149 above it remain.
  imgtest::RecordingSink cut = load(Bytes(file.begin(), file.end() - 10), 2);
  expectRows(cut, h - 1);
}

// hdrLoad returns 3 when the header or size line is bad and 2 when the pixel data is.
TEST_F(HdrFiles, DamagedFiles) {
  const struct {
    const char* name;
    Bytes bytes;
    int code;
  } cases[] = {
      {"no format line is fine", text("#?RADIANCE\n\n-Y 1 +X 1\n") + Bytes{1, 1, 1, 136}, 0},
      {"header without blank line", text("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n"), 3},
      {"no size", kHeader + text("hello\n"), 3},
      {"zero size", kHeader + text("-Y 0 +X 4\n"), 3},
      {"short flat data", kHeader + text("-Y 1 +X 2\n") + Bytes{1, 1, 1}, 2},
      {"wrong scanline width", kHeader + text("-Y 1 +X 8\n") + Bytes{2, 2, 0, 9}, 2},
      {"run past the scanline", kHeader + text("-Y 1 +X 8\n") + Bytes{2, 2, 0, 8, 137, 1}, 2},
      {"literal past the scanline", kHeader + text("-Y 1 +X 8\n") + Bytes{2, 2, 0, 8, 9, 1}, 2},
      {"zero count", kHeader + text("-Y 1 +X 8\n") + Bytes{2, 2, 0, 8, 0, 1}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    load(c.bytes, c.code);
  }
  std::string path = dir.path("h.hdr");
  imgtest::writeBytes(path, text("#?RADIANCE\n"));
  ImgFileInfo info{};
  // hdrInfo reports a bad header as 2, where hdrLoad gives 3.
  EXPECT_EQ(hdrInfo(path.c_str(), &info).getCodeAt(0), 2);
}

}  // namespace
