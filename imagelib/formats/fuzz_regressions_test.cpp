// Inputs the fuzz targets found; each once crashed, overran a buffer or stalled a reader.
#include <png.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imagelib/formats.h"
#include "imagelib/nrimg.h"
#include "imagelib/test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A TGA whose depth of 248 bits made a pixel wider than the reader's pixel buffer.
const Bytes kTgaWidePixel = {0x0a, 0xc8, 0x0a, 0x7a, 0x0a, 0xff, 0x28, 0xff, 0xff, 0xca, 0xca, 0x0a, 0x7a, 0x0a, 0x7a, 0xff, 0xff, 0xef, 0x1b, 0x1b, 0x1b, 0x1b, 0x1b, 0x6f, 0x1b, 0x1b, 0x1b, 0x1b, 0xee, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x1b};
// A PNG header claiming a large image over a few bytes of data.
const Bytes kPngLargeHeader = {0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00, 0x09, 0x00, 0x00, 0x00, 0x07, 0x10, 0x02, 0x00, 0x00, 0x00, 0x05, 0x69, 0xa1, 0x79, 0x03, 0x00, 0x60, 0x60, 0x00, 0x00, 0x4d, 0x41, 0x00, 0x00, 0xb1, 0x8f, 0x0b, 0xfc, 0xf7, 0xdc, 0x00, 0x00, 0x00, 0x07, 0x74, 0x49, 0x4d, 0x45, 0x07, 0xea, 0x0c, 0x13, 0x03, 0x2e, 0x20, 0xce, 0x78, 0x10, 0x89, 0x00, 0x00, 0x00, 0x50, 0x49, 0x44, 0x41, 0x54, 0x18, 0xd3, 0x9d, 0x8f, 0xc1, 0x0d, 0x80, 0x30, 0x0c, 0x03, 0xcf, 0x63, 0xcc, 0x0c, 0xdc, 0x29, 0xa2, 0x36, 0x20, 0x0e, 0x12, 0x10, 0x7a, 0x5d, 0x35, 0x79, 0x74, 0x57, 0xaa, 0x70, 0x02, 0xf8, 0xdb, 0x14, 0x01, 0x37, 0x55, 0x3a, 0xe2, 0x00, 0x00, 0x00, 0x25, 0x74, 0x45, 0x58, 0x74, 0x64, 0x61, 0x74, 0x65, 0x3a, 0x63, 0x72, 0x65, 0x61, 0x74, 0x65, 0x00, 0x32, 0x30, 0x32, 0x36, 0x2d, 0x31, 0x32, 0x2d, 0x31, 0x39, 0x54, 0x30, 0x33, 0x3a, 0x34, 0x36, 0x3a, 0x33, 0x32, 0x2b, 0x30, 0x30, 0x3a, 0x30, 0x30, 0x2c, 0xbd, 0x00, 0x99, 0x7e, 0x00, 0x00, 0x25, 0x74, 0x45, 0x58, 0x74, 0x64, 0x61, 0x74, 0x65, 0x3a, 0x6d, 0x6f, 0x64, 0x69, 0x66, 0x79, 0x00, 0x32, 0x30, 0x32, 0x36, 0x2d, 0x31, 0x32, 0x2d, 0x31, 0x39, 0x54, 0x30, 0x33, 0x3a, 0x34, 0x36, 0x3a, 0x33, 0x32, 0x2b, 0x30, 0x30, 0x3a, 0x30, 0x30, 0x5d, 0x23, 0x05, 0x25, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
// A PNG whose text chunk claims a length of 2 GB.
const Bytes kPngHugeChunk = {0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00, 0x09, 0x00, 0x00, 0x00, 0x07, 0x10, 0x02, 0x00, 0x00, 0x00, 0x05, 0x69, 0x2c, 0x74, 0x00, 0x00, 0x00, 0x04, 0x67, 0x41, 0x4d, 0x41, 0x00, 0x00, 0xb1, 0x8f, 0x0b, 0xfc, 0xf7, 0xdc, 0x00, 0x00, 0x00, 0x07, 0x74, 0x49, 0x4d, 0x45, 0x07, 0xea, 0x0c, 0x13, 0x03, 0x2e, 0x20, 0xce, 0x78, 0x10, 0x89, 0x00, 0x00, 0x00, 0x50, 0x49, 0x44, 0x41, 0x54, 0x18, 0xd3, 0x9d, 0x8f, 0xc1, 0x0d, 0x80, 0x30, 0x0c, 0x03, 0xcf, 0x12, 0xd3, 0x94, 0x75, 0xc8, 0x3e, 0x9d, 0x27, 0x9d, 0x27, 0xf3, 0x84, 0x07, 0x0f, 0x2a, 0x55, 0x80, 0xc2, 0x3d, 0x2d, 0x3b, 0xb1, 0x95, 0xc9, 0x0f, 0x14, 0x06, 0xcd, 0x67, 0x05, 0x80, 0x8f, 0x63, 0x5b, 0x18, 0xec, 0xa3, 0xfc, 0xad, 0x03, 0x7d, 0x91, 0xaf, 0xea, 0xd2, 0x63, 0xcc, 0x0c, 0xdc, 0x29, 0xa2, 0x36, 0x20, 0x0e, 0x12, 0x10, 0x7a, 0x5d, 0x35, 0x79, 0x74, 0x57, 0xaa, 0x70, 0x02, 0xf8, 0xdb, 0x14, 0x01, 0x37, 0x55, 0x3a, 0xe2, 0x00, 0x00, 0x00, 0x25, 0x74, 0x45, 0x58, 0x61, 0x64, 0x74, 0x74, 0x65, 0x3a, 0x63, 0x72, 0x65, 0x61, 0x74, 0x65, 0x00, 0x32, 0x30, 0x32, 0x36, 0x2d, 0x31, 0x32, 0x2d, 0x31, 0x39, 0x54, 0x30, 0x33, 0x3a, 0x34, 0x36, 0x3a, 0x33, 0x32, 0x2b, 0x30, 0x30, 0x3a, 0x30, 0x30, 0x2c, 0xbd, 0x00, 0x99, 0x7e, 0x00, 0x00, 0x25, 0x74, 0x45, 0x58, 0x74, 0x64, 0x61, 0x74, 0x65, 0x3a, 0x6d, 0x6f, 0x64, 0x69, 0x66, 0x79, 0x00, 0x32, 0x30, 0x32, 0x36, 0x2d, 0x31, 0x32, 0x2d, 0x31, 0x39, 0x54, 0x30, 0x33, 0x3a, 0x34, 0x35, 0x3a, 0x33, 0x32, 0x2b, 0x30, 0x30, 0x3a, 0x30, 0x30, 0x5d, 0x23, 0x05, 0x25, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
// A nrimg channel whose two dimensions multiply past 64-bit signed range.
const Bytes kNrimgHugeChannel = {0x4e, 0x59, 0x52, 0x41, 0x49, 0x4d, 0x47, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x03, 0x01, 0x00, 0x00, 0x60, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0xf5, 0x3a, 0x8f, 0x89, 0xfd, 0x7f, 0x00, 0x00, 0x02, 0x00, 0x4e, 0xe4, 0xad, 0xbe, 0xb6, 0xe9, 0xaa, 0x47, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xff, 0xff, 0x00, 0x00, 0x5f, 0x80, 0x00, 0x00, 0x16, 0xd0, 0x61, 0x65, 0x63, 0xe7, 0xe0, 0xe4, 0xe2, 0xe6, 0xe1, 0xe5, 0xe3, 0x17, 0x10, 0x14, 0x12, 0x16, 0x11, 0x15, 0x13, 0x97, 0x90, 0x94, 0x92, 0x96, 0x91, 0x95, 0x93, 0x57, 0x50, 0x54, 0x52, 0x56, 0x51, 0x55, 0x53, 0xd7, 0xd0, 0xd4, 0xd2, 0xd6, 0xd1, 0xd5, 0xd3, 0x07, 0x00, 0x48, 0x28, 0x04, 0x69, 0x00, 0x01, 0x00, 0x00, 0x28, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

TEST(FuzzRegressions, ReadersStayInsideTheirBuffers) {
  imgtest::TempDir dir;
  const struct {
    const char* name;
    const Bytes* bytes;
    ImgLoadFunc load;
  } cases[] = {{"x.tga", &kTgaWidePixel, tgaLoad}, {"x.png", &kPngLargeHeader, pngLoad},
               {"chunk.png", &kPngHugeChunk, pngLoad}};
  for (const auto& c : cases) {
    std::string path = dir.path(c.name);
    imgtest::writeBytes(path, *c.bytes);
    imgtest::RecordingSink sink;
    c.load(path.c_str(), &sink, nullptr);
    EXPECT_EQ(sink.outside, 0) << c.name;
  }
}

// Inputs kept as files beside the tests, each with the result code its reader gives.
TEST(FuzzRegressions, FixturesFailCleanly) {
  auto psdGroup = [](const char* p, ImgBuffer* s, ImgFileInfo* i) { return LoadPSDImage(p, "Group", "Default", s, i); };
  auto psdComposite = [](const char* p, ImgBuffer* s, ImgFileInfo* i) {
    return LoadPSDImage(p, "Composite", "Default", s, i);
  };
  const struct {
    const char* file;
    ImgLoadFunc load;
    int code;
  } cases[] = {
      // An RGB document with two planes: the merged composite read a third.
      {"psd-rgb-two-channels.psd", psdComposite, 3},
      {"psd-rgb-two-channels.psd", psdGroup, 3},
      // 115 bytes announcing 2304 x 11015 pixels without layers or a merged image: the missing
      // group was stored as transparent black over all of them (10 s); its merged image has no
      // compression the reader knows.
      {"psd-group-over-no-image.psd", psdGroup, 5},
      // 89 bytes announcing one row of 16777216 pixels with four of its bytes: the row was filled
      // with zeros and stored (6 s).
      {"bmp-wide-row-few-bytes.bmp", bmpLoad, 2},
      // 529 bytes of a 1-bit grey document of 6 x 29744 pixels, whose planes take no bytes: the
      // pixels came from nothing (each pixel now takes at least a bit of the file).
      {"psd-one-bit-grey.psd", psdComposite, 2},
      {"psd-one-bit-grey.psd", psdGroup, 2},
      // 16 bytes whose marker length runs 65 KB past the end: the library refilled its fake end
      // marker two bytes at a time, with a read each.
      {"jpeg-marker-past-the-end.jpg", jpegLoad, 3},
      // A TGA of 0 bits a pixel over 3584 x 65535 pixels: the loader stored pixels for minutes.
      {"tga-depth-zero.tga", tgaLoad, 3},
      // 235 bytes announcing 58945 x 768 CMYK pixels: the library padded them all.
      {"jpeg-tiny-for-its-size.jpg", jpegLoad, 3},
      // 310 bytes listing one LZW strip of 80 bytes for 65535 x 4096 16-bit RGB pixels: read as a
      // cut file before anything is allocated.
      {"tiff-slow-310-bytes.tif", tiffLoad, 2},
      // 292 bytes listing one strip of 80 bytes for 65535 x 4096 16-bit RGB pixels in compression
      // 65284, which no codec reads: the image and a strip buffer were allocated (38 s, 2.85 GB)
      // before the library refused the strip.
      {"tiff-unknown-compression-292-bytes.tif", tiffLoad, 5},
      // 134 bytes announcing 31232 x 5120 pixels of one channel-less packet: each row needs a byte.
      {"pic-slow-134-bytes.pic", picLoad, 2},
      // 840 bytes announcing 768 x 2304 verbatim pixels of four channels: every row was sought.
      {"sgi-verbatim-rows-missing.sgi", sgiLoad, 3},
      // 4609 bytes whose 512 run-length rows of 65535 pixels all point at one zero count: every
      // row was cleared and stored (9 s in the fuzz build).
      {"sgi-shared-rows.sgi", sgiLoad, 3},
      // 1111 bytes whose header gives an attribute of far more bytes than the file: the library
      // allocated and cleared it before reading.
      {"exr-huge-attribute.exr", exrLoad, 2},
      // 1155 bytes whose channel list runs past the size its header gives it: the library reads
      // channels until an empty name, and so read an attribute of 2 GB behind them (10 s).
      {"exr-channels-past-their-size.exr", exrLoad, 2},
      // 205 bytes announcing one line of 10420224 pixels: the library made its line buffers (4 s).
      {"exr-wide-line-few-bytes.exr", exrLoad, 2},
      // 389 bytes of a tiled file without a data window (the library's default of 64 x 64 pixels)
      // whose tiles are 16777216 rows high: read by lines, the library made a buffer of a row of
      // tiles, 4 GiB, for each slice of the frame buffer.
      {"exr-4gb-alloc-389-bytes.exr", exrLoad, 2},
      // 1164 bytes of a 16-bit RGB document of 9 x 7 pixels with two planes, a layer and a merged
      // image: refused as the two-plane document above, whichever part is read.
      {"psd-merged-composite.psd", psdComposite, 3},
      {"psd-merged-composite.psd", psdGroup, 3},
      // 93 bytes whose data window starts near x, y = 9e8: the frame buffer's corner was taken
      // as a pointer that wrapped below zero, on the float and on the RGBA path.
      {"exr-window-origin-overflow-93-bytes-float.exr", exrLoad, 2},
      {"exr-window-origin-overflow-93-bytes-rgba.exr", exrLoad, 2},
      // Arithmetic-coded files of 206 and 235 bytes announcing 58945 x 768 pixels: the library
      // decoded zero-filled scans for all of them (2.4 s and more).
      {"jpeg-arithmetic-slow-206-bytes.jpg", jpegLoad, 3},
      {"jpeg-arithmetic-tiny-for-its-size-235-bytes.jpg", jpegLoad, 3},
  };
  // Each is refused before anything is allocated for its image.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    std::string path = std::string(IMAGELIB_TESTDATA) + "/" + c.file;
    imgtest::RecordingSink sink;
    EXPECT_EQ(c.load(path.c_str(), &sink, nullptr).getCodeAt(0), c.code);
    EXPECT_EQ(sink.outside, 0);
    EXPECT_FALSE(sink.allocated);
  }
}

// The TIFF find above with each compression the library knows in its place: every one bounds what
// the strip's 80 bytes can decode to (or is one whose data bounds nothing), so the file is refused
// before the image or a strip buffer is allocated, whatever the codec.
TEST(FuzzRegressions, EveryTiffCompressionIsBoundedByItsData) {
  const Bytes find = imgtest::readBytes(std::string(IMAGELIB_TESTDATA) + "/tiff-unknown-compression-292-bytes.tif");
  ASSERT_EQ(find.size(), 292u);
  constexpr size_t kCompressionValue = 0x86;  // the value of the directory's compression entry
  ASSERT_EQ(find[kCompressionValue] | find[kCompressionValue + 1] << 8, 65284);
  const struct {
    const char* name;
    uint16_t compression;
    int code;  // 2: the data cannot fill the image; 5: a compression the reader does not read
  } cases[] = {
      {"LZW", 5, 2},         {"deflate", 8, 2},      {"old deflate", 32946, 2}, {"PackBits", 32773, 2},
      {"JPEG", 7, 2},        {"old JPEG", 6, 2},     {"LZMA", 34925, 2},        {"ZSTD", 50000, 2},
      {"PixarLog", 32909, 2}, {"ThunderScan", 32809, 2}, {"NeXT", 32766, 2},     {"CCITT RLE", 2, 2},
      {"CCITT RLEW", 32771, 2}, {"fax 3", 3, 2},     {"fax 4", 4, 2},           {"SGI LogLuv", 34676, 2},
      {"SGI LogLuv 24", 34677, 2}, {"WebP", 50001, 5}, {"LERC", 34887, 5},     {"JBIG", 34661, 5},
      {"JPEG 2000", 34712, 5}, {"JPEG XL", 50002, 5}, {"Pixar film", 32908, 5}, {"IT8 line work", 32896, 5},
  };
  imgtest::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bytes = find;
    bytes[kCompressionValue] = uint8_t(c.compression);
    bytes[kCompressionValue + 1] = uint8_t(c.compression >> 8);
    const std::string path = dir.path("find.tif");
    imgtest::writeBytes(path, bytes);
    imgtest::RecordingSink sink;
    EXPECT_EQ(tiffLoad(path.c_str(), &sink, nullptr).getCodeAt(0), c.code);
    EXPECT_FALSE(sink.allocated);
  }
}

TEST(FuzzRegressions, NrimgHugeDimensionsAreRefused) {
  NUtils::PMemStream s;
  s.open();
  int64_t written = 0;
  s.write(kNrimgHugeChannel.data(), int64_t(kNrimgHugeChannel.size()), written);
  RIFile file;
  if (file.open(&s).getCodeAt(0) != 0) return;
  struct Sink : RIFileTagSink {
    int onTag(const TagDirectoryRecord&) override { return 1; }
    bool onImageInfo(uint32_t, uint32_t, float) override { return true; }
    bool onEntryCount(uint32_t) override { return true; }
    bool onEntry(uint32_t, uint32_t, uint32_t, const char*) override { return true; }
    bool onChannel(const BlockBuffer&, int64_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                   uint32_t) override {
      return true;
    }
    bool onRecord104(const uint8_t*) override { return true; }
    bool onRecord20(const uint8_t*) override { return true; }
    bool onTripletImage(const BlockBuffer&, int64_t, uint32_t, uint32_t) override { return true; }
    bool onText(const RITextRecord&) override { return true; }
  } sink;
  EXPECT_LT(file.readAll(sink), 0);
}

TEST(FuzzRegressions, PngTooSmallForItsRowsAllocatesNothing) {
  // A valid 1 x 1 file whose header is patched to 16000 x 16000 (with a matching CRC).
  imgtest::TempDir dir;
  std::string path = dir.path("big.png");
  imgtest::writePng(path, 1, 1, PNG_COLOR_TYPE_RGB_ALPHA, 16, Bytes(8, 0x40), {}, {}, true);
  Bytes b = imgtest::readBytes(path);
  for (int at : {16, 20}) {
    b[size_t(at)] = 0;
    b[size_t(at) + 1] = 0;
    b[size_t(at) + 2] = 0x3E;
    b[size_t(at) + 3] = 0x80;
  }
  uLong crc = crc32(0, b.data() + 12, 17);
  for (int i = 0; i < 4; ++i) b[29 + size_t(i)] = uint8_t(crc >> (24 - 8 * i));
  imgtest::writeBytes(path, b);
  imgtest::RecordingSink sink;
  EXPECT_EQ(pngLoad(path.c_str(), &sink, nullptr).getCodeAt(0), 3);
  EXPECT_FALSE(sink.allocated);
}

int sleeps = 0;
void countSleep(int) { ++sleeps; }

TEST(FuzzRegressions, DamagedTiffFilesAreNotRetried) {
  // The TIFF library refuses an empty file with EINVAL; that is no reason to wait and retry.
  imgtest::TempDir dir;
  std::string path = dir.path("empty.tif");
  imgtest::writeBytes(path, {});
  RetrySleepFunc previous = setRetrySleep(countSleep);
  imgtest::RecordingSink sink;
  EXPECT_EQ(tiffLoad(path.c_str(), &sink, nullptr).getCodeAt(0), 1);
  ImgFileInfo info{};
  EXPECT_NE(tiffInfo(path.c_str(), &info).getCodeAt(0), 0);
  EXPECT_EQ(sleeps, 0);
  setRetrySleep(previous);
}

}  // namespace
