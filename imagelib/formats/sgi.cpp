// Silicon Graphics images: 8- or 16-bit channels (16-bit keep their high byte), verbatim or
// run-length rows, bottom row first in the file. Saved verbatim, 8 bits a channel.
#include <sys/stat.h>

#include <cstring>
#include <vector>

#include "imagelib/formats.h"
#include "imagelib/formats/bytes.h"
#include "imagelib/formats/limits.h"
#include "imagelib/formats/writing.h"
#include "sdk/utils/input_file.h"

using NUtils::ErrorCode;

struct SGIHeader {
  uint16_t magic;
  uint8_t storage;
  uint8_t bytesPerChannel;
  uint16_t dimension;
  uint16_t xSize, ySize, zSize;
  uint32_t minValue, maxValue, unused;
  char name[80];
  uint32_t colourMap;
};

bool ReadSGIHeader(FILE* f, SGIHeader* h) {
  if (!f) return false;
  uint8_t b[512];
  if (std::fread(b, 1, 512, f) != 512) return false;
  h->magic = be16(b);
  h->storage = b[2];
  h->bytesPerChannel = b[3];
  h->dimension = be16(b + 4);
  h->xSize = be16(b + 6);
  h->ySize = be16(b + 8);
  h->zSize = be16(b + 10);
  h->minValue = be32(b + 12);
  h->maxValue = be32(b + 16);
  h->unused = be32(b + 20);
  std::memcpy(h->name, b + 24, 80);
  h->colourMap = be32(b + 104);
  return true;
}

uint32_t ReadU32BE(FILE* f) {
  uint8_t b[4] = {};
  if (std::fread(b, 1, 4, f) != 4) return 0;
  return be32(b);
}

namespace {

// One sample: a byte, or the high byte of a big-endian 16-bit value. -1 at the end of the file.
int readSample(FILE* f, const SGIHeader* h) {
  int c = std::fgetc(f);
  if (c == EOF) return -1;
  if (h->bytesPerChannel != 1 && std::fgetc(f) == EOF) return -1;
  return c;
}

}  // namespace

// Rows hold exactly x size samples; what the file does not deliver stays 0.
void ReadSGIRowVerbatim(FILE* f, const SGIHeader* h, long offset, int* row) {
  std::memset(row, 0, sizeof(int) * h->xSize);
  if (std::fseek(f, offset, SEEK_SET) != 0) return;
  for (int x = 0; x < h->xSize; ++x) {
    int v = readSample(f, h);
    if (v < 0) return;
    row[x] = v;
  }
}

void ReadSGIRowRLE(FILE* f, const SGIHeader* h, long offset, int* row) {
  std::memset(row, 0, sizeof(int) * h->xSize);
  if (std::fseek(f, offset, SEEK_SET) != 0) return;
  int x = 0;
  while (x < h->xSize) {
    int count = std::fgetc(f);
    if (count == EOF) return;
    if (h->bytesPerChannel != 1) {
      int low = std::fgetc(f);
      if (low == EOF) return;
      count = ((count << 8) | low) & 0xFFFF;
    }
    int n = count & 0x7F;
    if (n == 0) return;
    if (n > h->xSize - x) n = h->xSize - x;  // runs never pass the row
    if (count & 0x80) {
      for (int i = 0; i < n; ++i) {
        int v = readSample(f, h);
        if (v < 0) return;
        row[x++] = v;
      }
    } else {
      int v = readSample(f, h);
      if (v < 0) return;
      for (int i = 0; i < n; ++i) row[x++] = v;
    }
  }
}

namespace {

void fillInfo(ImgFileInfo* info, const SGIHeader& h) {
  if (!info) return;
  *info = ImgFileInfo{};
  info->width = h.xSize;
  info->height = h.ySize;
  info->bitsPerPixel = (h.bytesPerChannel == 1 ? 1 : 2) * h.zSize * 8;
  info->channels = h.zSize;
}

ErrorCode readHeaderChecked(FILE* f, SGIHeader& h) {
  if (!ReadSGIHeader(f, &h) || h.magic != 474) return MakeImgError(3);
  return ErrorCode();
}

}  // namespace

ErrorCode sgiInfo(const char* path, ImgFileInfo* info) {
  ScopedFile file(OpenFileRetry(path, "rb"));
  if (file.isNotOpen()) return makeOpenError();
  SGIHeader h;
  ErrorCode r = readHeaderChecked(file, h);
  if (r.getCodeAt(0) != 0) return r;
  fillInfo(info, h);
  return ErrorCode();
}

ErrorCode sgiLoad(const char* path, ImgBuffer* sink, ImgFileInfo* info) {
  if (!sink) return MakeImgError(6);
  ScopedFile file(OpenFileRetry(path, "rb"));
  if (file.isNotOpen()) return makeOpenError();
  SGIHeader h;
  ErrorCode r = readHeaderChecked(file, h);
  if (r.getCodeAt(0) != 0) return r;
  fillInfo(info, h);
  int w = h.xSize, ht = h.ySize, z = h.zSize;
  if (w == 0 || ht == 0 || z == 0) return MakeImgError(3);
  if (!imageSizeAcceptable(w, ht)) return MakeImgError(4);
  int channels = z > 4 ? 4 : z;
  struct stat st;
  if (fstat(fileno(file), &st) != 0) return MakeImgError(2);
  long fileSize = long(st.st_size);
  // Verbatim rows are stored whole: a file too short for the channels read is cut.
  if (h.storage != 1 && 512 + int64_t(w) * ht * channels * (h.bytesPerChannel == 1 ? 1 : 2) > int64_t(fileSize))
    return MakeImgError(3);
  // A run-length count and its sample make at most 127 samples, so rows stored whole never make
  // more than 64 samples a byte of the file: a header that needs more (its rows shared or ended
  // early) is refused before anything is allocated.
  if (h.storage == 1 && int64_t(w) * ht * channels > int64_t(fileSize) * 64) return MakeImgError(3);
  sink->setSize(w, ht);
  if (!sink->allocate()) return MakeImgError(4);
  std::vector<uint32_t> starts, lengths;
  if (h.storage == 1) {
    size_t n = size_t(ht) * size_t(z);
    // Both tables must lie inside the file, and so must every row they point at.
    if (512 + long(n) * 8 > fileSize) return MakeImgError(3);
    starts.resize(n);
    lengths.resize(n);
    for (auto& s : starts) s = ReadU32BE(file);
    for (auto& l : lengths) l = ReadU32BE(file);
    for (size_t i = 0; i < n; ++i)
      if (starts[i] < 512 || long(starts[i]) + long(lengths[i]) > fileSize) return MakeImgError(3);
  }
  std::vector<int> rows(size_t(w) * size_t(channels));
  long bpc = h.bytesPerChannel == 1 ? 1 : 2;
  for (int y = ht - 1; y >= 0; --y) {
    if (NUtils::readAborted()) return MakeImgError(2);
    int fileRow = ht - 1 - y;
    for (int c = 0; c < channels; ++c) {
      int* row = &rows[size_t(c) * size_t(w)];
      if (h.storage == 1)
        ReadSGIRowRLE(file, &h, long(starts[size_t(fileRow) + size_t(c) * size_t(ht)]), row);
      else
        ReadSGIRowVerbatim(file, &h, 512 + (long(w) * (long(ht) * c + fileRow)) * bpc, row);
    }
    for (int x = 0; x < w; ++x) {
      auto s = [&](int c) { return uint32_t(rows[size_t(c) * size_t(w) + size_t(x)]); };
      uint32_t p;
      switch (channels) {
        case 1:
          p = packGrey(s(0));
          break;
        case 2:  // grey and alpha
          p = packRGBA(s(0), s(0), s(0), s(1));
          break;
        case 3:
          p = packRGB(s(0), s(1), s(2));
          break;
        default:
          p = packRGBA(s(0), s(1), s(2), s(3));
          break;
      }
      sink->setPixelPacked(x, y, p);
    }
  }
  return ErrorCode();
}

// A verbatim file: the 512-byte header, then each channel's rows bottom to top (the image's rows
// are read once for each channel).
ErrorCode sgiSave(const char* path, const ImgFloatImage& image) {
  if (image.width > 0xFFFF || image.height > 0xFFFF) return imageTooLarge("sgiSave", "a Silicon Graphics image", image);
  ImgRows rows(image);
  OutputFile file("sgiSave", path);
  if (!file.get()) return file.openError();
  ByteRow header;
  header.be16(474);
  header.u8(0);  // verbatim
  header.u8(1);  // a byte a sample
  header.be16(3);
  header.be16(unsigned(image.width));
  header.be16(unsigned(image.height));
  header.be16(unsigned(image.channels));
  header.be32(0);    // smallest sample
  header.be32(255);  // largest sample
  header.zeros(4 + 80);  // unused, no name
  header.be32(0);        // plain samples, no colour map
  header.zeros(404);
  file.write(header);
  std::vector<uint8_t> row(size_t(image.width));
  for (int c = 0; c < image.channels; ++c)
    for (int y = image.height - 1; y >= 0; --y) {
      byteRow(image, rows.row(y), &c, 1, row.data());
      file.write(row.data(), row.size());
    }
  return file.finish();
}
