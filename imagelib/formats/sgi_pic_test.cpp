/*
 * Builds small image files byte by byte in memory and checks what two readers, sgiLoad and
 * picLoad, make of them. A test composes a file from the helper functions and hands it to the
 * fixture, which writes it to a temporary directory, runs the reader on it and checks the returned
 * code. The recorded pixels come back to the test, which compares them as packed ARGB words.
 * Malformed files are checked by their error code alone.
 */
#include <gtest/gtest.h>

#include <vector>

#include "imagelib/formats.h"
#include "imagelib/test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// High byte first: 474 becomes 0x01, 0xDA.
void be16(Bytes& b, int v) {
  b.push_back(uint8_t(v >> 8));
  b.push_back(uint8_t(v));
}
void be32(Bytes& b, uint32_t v) {
  be16(b, int(v >> 16));
  be16(b, int(v & 0xffff));
}

// Padding to 512 bytes puts whatever a test appends next at the offset where the reader looks for
// verbatim rows or for the run-length tables.
Bytes sgiHeader(int storage, int bpc, int x, int y, int z) {
  Bytes b;
  be16(b, 474);
  b.push_back(uint8_t(storage));
  b.push_back(uint8_t(bpc));
  be16(b, 3);
  be16(b, x);
  be16(b, y);
  be16(b, z);
  b.resize(512, 0);
  return b;
}

// Adding 0.5 rounds to the nearest byte, so a channel stored as 18 / 255 comes back as 18 even if
// the float lies just below it. Channels must lie in 0 to 1, or they spill into their neighbours.
uint32_t packed(const NUtils::AColor& c) {
  auto byte = [](float v) { return uint32_t(v * 255.0f + 0.5f); };
  return (byte(c.alpha) << 24) | (byte(c.color.r) << 16) | (byte(c.color.g) << 8) | byte(c.color.b);
}

class SgiPic : public ::testing::Test {
 protected:
  imgtest::RecordingSink load(ImgLoadFunc f, const Bytes& bytes, int code = 0, ImgFileInfo* info = nullptr) {
    std::string path = dir.path("f");
    imgtest::writeBytes(path, bytes);
    imgtest::RecordingSink sink;
    EXPECT_EQ(f(path.c_str(), &sink, info).getCodeAt(0), code);
    EXPECT_EQ(sink.outside, 0);
    return sink;
  }
  imgtest::TempDir dir;
};

TEST_F(SgiPic, SgiVerbatimPlanesBottomRowFirst) {
  // 2 x 2 RGB, one byte per sample: planes of rows, the file's first row is the bottom one.
  Bytes b = sgiHeader(0, 1, 2, 2, 3);
  // Red is 1, 2 below 3, 4; green and blue follow alike. Bottom left is therefore (1, 10, 100), or
  // 0x010A64, and top right (4, 40, 130), or 0x042882.
  b.insert(b.end(), {1, 2, 3, 4, 10, 20, 30, 40, 100, 110, 120, 130});
  ImgFileInfo info{};
  imgtest::RecordingSink s = load(sgiLoad, b, 0, &info);
  EXPECT_EQ(packed(s.at(0, 1)), 0xFF010A64u);
  EXPECT_EQ(packed(s.at(1, 0)), 0xFF042882u);
  EXPECT_EQ(info.bitsPerPixel, 24);
  EXPECT_EQ(info.channels, 3);
  // Two-byte samples keep their high byte.
  Bytes w = sgiHeader(0, 2, 1, 1, 1);
  w.insert(w.end(), {0x12, 0x34});
  EXPECT_EQ(packed(load(sgiLoad, w).at(0, 0)), 0xFF121212u);
  // Once the render is aborted the reader stops before its first row.
  imgtest::AbortedRender aborted;
  EXPECT_EQ(load(sgiLoad, b, 2).packedWrites, 0);
}

TEST_F(SgiPic, SgiRunLengthRowsAreBoundedByTheRow) {
  // 4 x 1 grey: a run of 3, a literal of 1; a second file whose run of 100 would overflow.
  for (int overflow : {0, 1}) {
    Bytes b = sgiHeader(1, 1, 4, 1, 1);
    // 0x64 announces 100 samples for a row of 4, so the reader cuts the run to 4. In 0x81 the high
    // bit marks a literal and the low bits count 1.
    Bytes row = overflow ? Bytes{0x64, 7, 0} : Bytes{0x03, 9, 0x81, 5, 0};
    // One row of one channel has one start and one length, 4 bytes each, so its data begins at 512
    // + 8 = 520.
    be32(b, 520);
    be32(b, uint32_t(row.size()));
    b.resize(520, 0);
    b.insert(b.end(), row.begin(), row.end());
    imgtest::RecordingSink s = load(sgiLoad, b);
    EXPECT_EQ(packed(s.at(0, 0)), overflow ? 0xFF070707u : 0xFF090909u);
    EXPECT_EQ(packed(s.at(3, 0)), overflow ? 0xFF070707u : 0xFF050505u);
  }
  // A first count unit of 0 stores nothing.
  Bytes empty = sgiHeader(1, 1, 2, 1, 1);
  be32(empty, 520);
  be32(empty, 1);
  empty.resize(520, 0);
  empty.push_back(0);
  EXPECT_EQ(packed(load(sgiLoad, empty).at(1, 0)), 0xFF000000u);
}

TEST_F(SgiPic, SgiOffsetsOutsideTheFileAreRejected) {
  Bytes b = sgiHeader(1, 1, 4, 1, 1);
  // The start lies far beyond the 520 bytes of the file.
  be32(b, 1u << 30);
  be32(b, 4);
  load(sgiLoad, b, 3);
  // 4 rows of 3 channels need 12 * 8 = 96 bytes of tables, and the file ends with its header.
  Bytes noTables = sgiHeader(1, 1, 4, 4, 3);
  load(sgiLoad, noTables, 3);
  Bytes bad = sgiHeader(0, 1, 1, 1, 1);
  bad[0] = 0;
  load(sgiLoad, bad, 3);
  load(sgiLoad, Bytes(100, 0), 3);
}

// Each packet is preceded by a byte that is 1 while another follows and 0 before the last.
Bytes picFile(int w, int h, const std::vector<Bytes>& packets, const Bytes& data) {
  Bytes b;
  be32(b, 0x5380F634u);
  b.resize(88, 0);
  be32(b, 0x50494354u);
  be16(b, w);
  be16(b, h);
  b.resize(104, 0);
  for (size_t i = 0; i < packets.size(); ++i) {
    b.push_back(i + 1 < packets.size() ? 1 : 0);
    b.insert(b.end(), packets[i].begin(), packets[i].end());
  }
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

TEST_F(SgiPic, PicMixedPackets) {
  // RGB mixed run-length then alpha raw, 3 x 2 pixels.
  Bytes data = {
      0x81, 1, 2, 3,                                  // row 0: run of 2 of (1, 2, 3)
      0x00, 4, 5, 6,                                  // one literal
      9, 8, 7,                                        // alpha raw
      128, 0, 3, 50, 60, 70,                          // row 1: long run of 3
      1, 1, 1,                                        // alpha
  };
  ImgFileInfo info{};
  imgtest::RecordingSink s =
      load(picLoad, picFile(3, 2, {{8, 2, 0xE0}, {8, 0, 0x10}}, data), 0, &info);
  EXPECT_EQ(packed(s.at(1, 0)), 0x08010203u);
  EXPECT_EQ(packed(s.at(2, 0)), 0x07040506u);
  EXPECT_EQ(packed(s.at(2, 1)), 0x01323C46u);
  EXPECT_EQ(info.channels, 4);
  EXPECT_EQ(info.bitsPerPixel, 32);
  // Pure run-length: count then value.
  imgtest::RecordingSink pure = load(picLoad, picFile(2, 1, {{8, 1, 0x80}}, {2, 200}));
  // No packet carries alpha here, so it stays 0.
  EXPECT_EQ(packed(pure.at(1, 0)), 0x00C80000u);
  imgtest::AbortedRender aborted;
  EXPECT_EQ(load(picLoad, picFile(2, 1, {{8, 1, 0x80}}, {2, 200}), 2).packedWrites, 0);
}

TEST_F(SgiPic, PicLongRunOf256) {
  // 128 announces a two-byte count, here 0x0100 = 256, more than one byte can hold.
  Bytes data = {128, 0x01, 0x00, 5};
  imgtest::RecordingSink s = load(picLoad, picFile(256, 1, {{8, 2, 0x40}}, data));
  EXPECT_EQ(packed(s.at(255, 0)), 0x00000500u);
}

TEST_F(SgiPic, PicErrors) {
  // Packets the reader does not support give 5, pixel data that overruns a row or ends early gives
  // 2, and a wrong identifier gives 3.
  const struct {
    const char* name;
    Bytes bytes;
    int code;
  } cases[] = {
      {"size 16", picFile(1, 1, {{8, 0, 0x80}, {16, 0, 0x40}}, {}), 5},
      {"channel bit 0x08", picFile(1, 1, {{8, 0, 0x88}}, {}), 5},
      {"type bits", picFile(1, 1, {{8, 0x12, 0x80}}, {}), 5},
      {"type 3", picFile(1, 1, {{8, 3, 0x80}}, {1}), 5},
      {"run past the row", picFile(2, 1, {{8, 1, 0x80}}, {3, 1}), 2},
      {"literal past the row", picFile(2, 1, {{8, 2, 0x80}}, {2, 1, 1, 1}), 2},
      {"short data", picFile(2, 1, {{8, 0, 0x80}}, {1}), 2},
      {"wrong identifier", [] {
         Bytes b = picFile(1, 1, {{8, 0, 0x80}}, {1});
         b[88] = 'X';
         return b;
       }(), 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    load(picLoad, c.bytes, c.code);
  }
}

}  // namespace
