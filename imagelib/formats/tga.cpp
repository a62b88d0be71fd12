// Targa images: true-colour and grey, raw or run-length, in any of the four row and column orders.
// Saved as raw 24- or 32-bit bottom-up files with the version 2 extension area and footer.
#include <vector>

#include "imagelib/formats.h"
#include "imagelib/formats/bytes.h"
#include "imagelib/formats/limits.h"
#include "imagelib/formats/writing.h"
#include "sdk/utils/input_file.h"

using NUtils::ErrorCode;

namespace {

struct TgaHeader {
  int idLength, mapType, type, mapLength, mapEntryBits, width, height, depth, descriptor;
};

TgaHeader readHeader(FILE* f) {
  uint8_t b[18];
  readExact(f, b, 18, 3);
  return {b[0], b[1], b[2], le16(b + 5), b[7], le16(b + 12), le16(b + 14), b[16], b[17]};
}

void fillInfo(ImgFileInfo* info, const TgaHeader& h) {
  if (!info) return;
  info->width = h.width;
  info->height = h.height;
  info->bitsPerPixel = h.depth;
  info->channels = h.depth / 8;
  info->bytesPerPixel = h.depth / 8;
}

// Bytes of one stored pixel: 15- and 16-bit pixels are two bytes of 5-5-5(-1).
int pixelBytes(int depth) { return (depth == 15 || depth == 16) ? 2 : depth / 8; }

uint32_t decodePixel(const uint8_t* p, int depth, bool attributeAlpha) {
  if (depth == 15 || depth == 16) {
    uint32_t v = le16(p);
    auto five = [](uint32_t c) { return (c << 3) | (c >> 2); };
    uint32_t a = (depth == 16 && attributeAlpha) ? ((v & 0x8000) ? 255u : 0u) : 255u;
    return packRGBA(five((v >> 10) & 31), five((v >> 5) & 31), five(v & 31), a);
  }
  switch (depth / 8 * 8) {
    case 8:
      return packGrey(p[0]);
    case 24:
      return packRGB(p[2], p[1], p[0]);
    case 32:
      return packRGBA(p[2], p[1], p[0], p[3]);
    default:
      return 0;
  }
}

}  // namespace

ErrorCode tgaInfo(const char* path, ImgFileInfo* info) {
  ScopedFile file(OpenFileRetry(path, "rb"));
  if (file.isNotOpen()) return makeOpenError();
  return catchImgErrors([&]() -> ErrorCode {
    fillInfo(info, readHeader(file));
    return ErrorCode();
  });
}

ErrorCode tgaLoad(const char* path, ImgBuffer* sink, ImgFileInfo* info) {
  if (!sink) return MakeImgError(6);
  ScopedFile file(OpenFileRetry(path, "rb"));
  if (file.isNotOpen()) return makeOpenError();
  return catchImgErrors([&]() -> ErrorCode {
    TgaHeader h = readHeader(file);
    long skip = h.idLength;
    if (h.mapType == 1) skip += long(h.mapLength) * ((h.mapEntryBits + 7) / 8);
    if (std::fseek(file, skip, SEEK_CUR) != 0) raise(2);
    if (h.type != 2 && h.type != 3 && h.type != 10 && h.type != 11) raise(3);
    if (h.width == 0 || h.height == 0) raise(3);
    if (pixelBytes(h.depth) == 0) raise(3);  // fewer than 8 bits a pixel: no pixel would use a byte
    if (!imageSizeAcceptable(h.width, h.height)) raise(4);
    // A file too short for its pixels (raw, or packets of at most 128) ends early: refuse it first.
    long here = std::ftell(file);
    std::fseek(file, 0, SEEK_END);
    int64_t left = std::ftell(file) - here;
    std::fseek(file, here, SEEK_SET);
    int64_t pixels = int64_t(h.width) * h.height, bytesEach = pixelBytes(h.depth);
    if (bytesEach > 0 && pixels * bytesEach > left * (h.type >= 9 ? 128 : 1)) raise(2);
    sink->setSize(h.width, h.height);
    if (!sink->allocate()) raise(4);
    bool topDown = (h.descriptor & 0x20) != 0, rightToLeft = (h.descriptor & 0x10) != 0;
    bool attributeAlpha = (h.descriptor & 0x0F) != 0;
    int bytes = pixelBytes(h.depth);
    int64_t total = int64_t(h.width) * h.height, stored = 0;
    int x = rightToLeft ? h.width - 1 : 0, y = topDown ? 0 : h.height - 1;
    auto put = [&](uint32_t c) {
      sink->setPixelPacked(x, y, c);
      ++stored;
      x += rightToLeft ? -1 : 1;
      if (x < 0 || x >= h.width) {
        x = rightToLeft ? h.width - 1 : 0;
        y += topDown ? 1 : -1;
        if (NUtils::readAborted()) raise(2);
      }
    };
    uint8_t p[32] = {};  // depth / 8 bytes, at most 31
    auto readPixel = [&]() -> uint32_t {
      readExact(file, p, size_t(bytes));
      return decodePixel(p, h.depth, attributeAlpha);
    };
    if (h.type == 2 || h.type == 3) {
      while (stored < total) put(readPixel());
    } else {
      while (stored < total) {
        int head = readU8(file);
        int64_t n = (head & 127) + 1;
        if (n > total - stored) n = total - stored;  // a packet never runs past the last pixel
        if (head >= 128) {
          uint32_t c = readPixel();
          for (int64_t i = 0; i < n; ++i) put(c);
        } else {
          for (int64_t i = 0; i < n; ++i) put(readPixel());
        }
      }
    }
    fillInfo(info, h);
    return ErrorCode();
  });
}

ErrorCode tgaSave(const char* path, const ImgFloatImage& image) {
  const int bytes = image.hasAlpha() ? 4 : 3;
  // The footer's offset of the extension area is 32 bits.
  const uint64_t dataSize = uint64_t(image.width) * uint64_t(image.height) * uint64_t(bytes);
  if (image.width > 0xFFFF || image.height > 0xFFFF || 18 + dataSize > UINT32_MAX)
    return imageTooLarge("tgaSave", "a Targa file", image);
  ImgRows rows(image);
  OutputFile file("tgaSave", path);
  if (!file.get()) return file.openError();
  ByteRow header;
  header.u8(0);  // no image id
  header.u8(0);  // no colour map
  header.u8(2);  // raw true colour
  header.zeros(5 + 4);  // colour map specification, origin
  header.le16(unsigned(image.width));
  header.le16(unsigned(image.height));
  header.u8(unsigned(bytes * 8));
  header.u8(image.hasAlpha() ? 8 : 0);  // alpha bits; bottom row first, left to right
  file.write(header);
  static const int kBGRA[4] = {2, 1, 0, 3};
  std::vector<uint8_t> row(size_t(image.width) * size_t(bytes));
  for (int y = image.height - 1; y >= 0; --y) {
    byteRow(image, rows.row(y), kBGRA, bytes, row.data());
    file.write(row.data(), row.size());
  }
  // The extension area tells readers whether the alpha is unassociated (3) or absent (0); the
  // footer points at it.
  ByteRow tail;
  tail.le16(495);
  tail.zeros(492);
  tail.u8(image.hasAlpha() ? 3 : 0);
  tail.le32(uint32_t(18 + dataSize));
  tail.le32(0);  // no developer directory
  tail.text("TRUEVISION-XFILE.");
  tail.u8(0);
  file.write(tail);
  return file.finish();
}
