// Windows bitmaps: 1, 4, 8, 24 and 32 bits per pixel, uncompressed, bottom-up or top-down. Saved
// as 24-bit bottom-up files of the colour.
#include <sys/stat.h>

#include <cstring>
#include <new>
#include <vector>

#include "imagelib/formats.h"
#include "imagelib/formats/bytes.h"
#include "imagelib/formats/limits.h"
#include "imagelib/formats/writing.h"
#include "sdk/utils/input_file.h"

using NUtils::ErrorCode;

namespace {

// Header fields that readHeader has already checked: load and fillInfo take a supported depth, no
// compression and a nonzero size as given. The height keeps the sign it has in the file, because
// load picks the row order from it; sizes go through absHeight.
struct BmpHeader {
  uint32_t dataOffset;
  uint32_t infoSize;
  int32_t width, height;
  int bits;
  uint32_t compression;
  uint32_t colours;
};

// Leaves the file at byte 54, where the palette starts when the info header has the plain 40
// bytes; load reads on from there.
BmpHeader readHeader(FILE* f) {
  uint8_t file[14], info[40];
  readExact(f, file, 14);
  // The bytes 'B' (0x42) and 'M' (0x4D), read little-endian.
  if (le16(file) != 0x4D42) raise(3);
  readExact(f, info, 40);
  BmpHeader h;
  h.dataOffset = le32(file + 10);
  h.infoSize = le32(info);
  h.width = int32_t(le32(info + 4));
  h.height = int32_t(le32(info + 8));
  h.bits = le16(info + 14);
  h.compression = le32(info + 16);
  h.colours = le32(info + 32);
  if (h.compression != 0) raise(5);
  if (h.bits != 1 && h.bits != 4 && h.bits != 8 && h.bits != 24 && h.bits != 32) raise(5);
  // INT32_MIN has no positive counterpart, so absHeight could not negate it.
  if (h.width <= 0 || h.height == 0 || h.height == INT32_MIN) raise(3);
  return h;
}

int absHeight(const BmpHeader& h) { return h.height < 0 ? -h.height : h.height; }

void fillInfo(ImgFileInfo* info, const BmpHeader& h) {
  if (!info) return;
  *info = ImgFileInfo{};
  info->width = h.width;
  info->height = absHeight(h);
  info->bitsPerPixel = h.bits;
  info->channels = h.bits / 8;
}

ErrorCode load(const char* path, ImgBuffer* sink, ImgFileInfo* info) {
  ScopedFile file(OpenFileRetry(path, "rb"));
  if (file.isNotOpen()) return makeOpenError();
  return catchImgErrors([&]() -> ErrorCode {
    BmpHeader h = readHeader(file);
    int width = h.width, height = absHeight(h);
    // The palette: at most 2^bits entries of blue, green, red and a fourth byte.
    uint32_t palette[256];
    for (uint32_t& c : palette) c = 0xFF000000u;  // indices past the palette read opaque black
    if (h.bits <= 8) {
      uint32_t entries = 1u << h.bits;
      if (h.colours != 0 && h.colours < entries) entries = h.colours;
      // A longer info header pushes the palette back: with infoSize 124 it starts at byte 138.
      if (h.infoSize > 40 && std::fseek(file, long(14 + h.infoSize), SEEK_SET) != 0) raise(2);
      uint8_t raw[256 * 4] = {};
      // Counts whole entries, so a palette cut short still loads if at least one entry arrives.
      size_t got = std::fread(raw, 4, entries, file);
      if (got == 0) raise(2);
      bool anyAlpha = false;
      // The fourth byte is taken as alpha only if some entry has it nonzero; otherwise every
      // palette colour would come out fully transparent.
      for (size_t i = 0; i < got; ++i) anyAlpha |= raw[4 * i + 3] != 0;
      for (size_t i = 0; i < got; ++i)
        palette[i] = packRGBA(raw[4 * i + 2], raw[4 * i + 1], raw[4 * i], anyAlpha ? raw[4 * i + 3] : 255);
    }
    // Filled before the size and length checks, so a file refused below still reports its
    // dimensions.
    fillInfo(info, h);
    if (!imageSizeAcceptable(width, height)) raise(4);
    // Rows are padded to whole 32-bit words: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 = 3
    // words, 12 bytes.
    size_t rowSize = ((size_t(h.bits) * size_t(width) + 31) / 32) * 4;
    // A file without the bytes of every pixel (the last row may lack its padding) is cut, and is
    // refused before anything is allocated.
    struct stat st {};
    const int64_t lastRow = (int64_t(h.bits) * width + 7) / 8;
    if (fstat(fileno(file), &st) != 0 ||
        int64_t(h.dataOffset) + int64_t(rowSize) * (height - 1) + lastRow > int64_t(st.st_size))
      raise(2);
    sink->setSize(width, height);
    if (!sink->allocate()) raise(4);
    if (std::fseek(file, long(h.dataOffset), SEEK_SET) != 0) raise(2);
    std::vector<uint8_t> row(rowSize);
    // 32-bit images whose alpha bytes are all 0 are opaque: a second pass stores them so.
    bool anyAlpha = false;
    // Whether any alpha byte is set is known only after the last row, so the first pass stores
    // alpha as read and the second, if needed, overwrites every pixel with 255.
    for (int pass = 0; pass < (h.bits == 32 ? 2 : 1); ++pass) {
      if (pass == 1) {
        if (anyAlpha) break;
        if (std::fseek(file, long(h.dataOffset), SEEK_SET) != 0) raise(2);
      }
      for (int r = 0; r < height; ++r) {
        if (NUtils::readAborted()) raise(2);
        size_t got = std::fread(row.data(), 1, rowSize, file);
        if (got == 0) raise(2);
        // Clears what a short last row leaves of the previous row in the shared buffer.
        if (got < rowSize) std::memset(row.data() + got, 0, rowSize - got);
        // With height 2, the first row in the file goes to y = 1; a negative height keeps file
        // order.
        int y = h.height > 0 ? height - 1 - r : r;
        for (int x = 0; x < width; ++x) {
          uint32_t c;
          switch (h.bits) {
            case 1:
              // The leftmost pixel is the highest bit: x = 6 shifts by 1.
              c = palette[(row[size_t(x) / 8] >> (7 - x % 8)) & 1];
              break;
            case 4:
              // The even pixel is the high half: 0x23 at x = 2 and 3 gives indices 2 and 3.
              c = palette[(x % 2 == 0) ? row[size_t(x) / 2] >> 4 : row[size_t(x) / 2] & 0x0F];
              break;
            case 8:
              c = palette[row[size_t(x)]];
              break;
            case 24: {
              const uint8_t* p = &row[size_t(x) * 3];
              c = packRGB(p[2], p[1], p[0]);
              break;
            }
            default: {
              const uint8_t* p = &row[size_t(x) * 4];
              anyAlpha |= p[3] != 0;
              c = packRGBA(p[2], p[1], p[0], pass == 1 ? 255 : p[3]);
              break;
            }
          }
          sink->setPixelPacked(x, y, c);
        }
      }
    }
    return ErrorCode();
  });
}

}  // namespace

ErrorCode bmpInfo(const char* path, ImgFileInfo* info) {
  ScopedFile file(OpenFileRetry(path, "rb"));
  if (file.isNotOpen()) return makeOpenError();
  return catchImgErrors([&]() -> ErrorCode {
    BmpHeader h = readHeader(file);
    // Stricter than bmpLoad: palette images load, but asking for their information alone gives
    // error 5.
    if (h.bits != 24 && h.bits != 32) raise(5);
    fillInfo(info, h);
    return ErrorCode();
  });
}

ErrorCode bmpLoad(const char* path, ImgBuffer* sink, ImgFileInfo* info) {
  if (!sink) return MakeImgError(6);
  return load(path, sink, info);
}

ErrorCode bmpSave(const char* path, const ImgFloatImage& image) {
  const uint64_t rowSize = (uint64_t(image.width) * 3 + 3) / 4 * 4;
  const uint64_t dataSize = rowSize * uint64_t(image.height);
  // The file stores both sizes in 32 bits. The sums are 64-bit so they cannot wrap before this
  // test, which runs before the output is opened.
  if (54 + dataSize > UINT32_MAX) return imageTooLarge("bmpSave", "a Windows bitmap", image);
  ImgRows rows(image);
  OutputFile file("bmpSave", path);
  if (!file.get()) return file.openError();
  ByteRow header;
  header.text("BM");
  header.le32(uint32_t(54 + dataSize));
  header.le32(0);
  header.le32(54);  // the pixels follow both headers
  header.le32(40);
  header.le32(uint32_t(image.width));
  header.le32(uint32_t(image.height));  // positive: the bottom row first
  header.le16(1);
  header.le16(24);
  header.le32(0);  // uncompressed
  header.le32(uint32_t(dataSize));
  header.zeros(16);  // no resolution, no palette
  file.write(header);
  static const int kBGR[3] = {2, 1, 0};
  std::vector<uint8_t> row(rowSize, 0);
  // Counts down to match the positive height in the header, which load reads as bottom row first.
  for (int y = image.height - 1; y >= 0; --y) {
    byteRow(image, rows.row(y), kBGR, 3, row.data());
    file.write(row.data(), row.size());
  }
  return file.finish();
}
