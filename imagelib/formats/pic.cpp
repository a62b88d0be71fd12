// Softimage PIC pictures: a chain of channel packets per row, raw, run-length or mixed. Saved as
// one packet of 8-bit red, green, blue and alpha in literal runs.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "imagelib/formats.h"
#include "imagelib/formats/bytes.h"
#include "imagelib/formats/limits.h"
#include "imagelib/formats/writing.h"
#include "sdk/utils/input_file.h"

using NUtils::ErrorCode;

struct PICChannelPacket {
  int size;      // bits per channel
  int type;      // 0 raw, 1 pure run-length, 2 mixed run-length
  int channels;  // 0x80 red, 0x40 green, 0x20 blue, 0x10 alpha
};

int ReadBigEndian(FILE* f, int n) {
  int v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | readU8(f);
  return v;
}

ErrorCode ReadPICHeader(FILE* f, ImgFileInfo* info, std::vector<PICChannelPacket>& packets) {
  return catchImgErrors([&]() -> ErrorCode {
    if (uint32_t(ReadBigEndian(f, 4)) != 0x5380F634u) raise(3);
    if (std::fseek(f, 88, SEEK_SET) != 0) raise(3);
    if (uint32_t(ReadBigEndian(f, 4)) != 0x50494354u) raise(3);
    info->width = ReadBigEndian(f, 2);
    info->height = ReadBigEndian(f, 2);
    for (int i = 0; i < 8; ++i) readU8(f);
    int mask = 0;
    int chained;
    do {
      chained = readU8(f);
      PICChannelPacket p;
      p.size = readU8(f);
      p.type = readU8(f);
      p.channels = readU8(f);
      mask |= p.channels;
      if (p.type & 0xF0) raise(5);
      if (p.size != 8) raise(5);
      packets.push_back(p);
      if (packets.size() > 64) raise(3);
    } while (chained != 0);
    if (mask & ~0xF0) raise(5);
    int count = 0;
    for (int bit : {0x80, 0x40, 0x20, 0x10}) count += (mask & bit) ? 1 : 0;
    info->bitsPerPixel = 8 * count;
    info->channels = count;
    info->bytesPerPixel = count;
    return ErrorCode();
  });
}

void ReadPICPacketRow(const PICChannelPacket* packet, uint32_t* row, int width, FILE* f, const int* shifts,
                      int count) {
  auto readValue = [&]() {
    uint32_t v = 0;
    for (int i = 0; i < count; ++i) v |= uint32_t(readU8(f)) << shifts[i];
    return v;
  };
  int x = 0;
  switch (packet->type & 0x0F) {
    case 0:
      for (; x < width; ++x) row[x] |= readValue();
      return;
    case 1:
      while (x < width) {
        int c = readU8(f);
        uint32_t v = readValue();
        if (c > width - x) raise(2);
        for (int i = 0; i < c; ++i) row[x++] |= v;
      }
      return;
    case 2:
      while (x < width) {
        int c = readU8(f);
        if (c < 128) {
          if (c + 1 > width - x) raise(2);
          for (int i = 0; i <= c; ++i) row[x++] |= readValue();
        } else {
          int k = c == 128 ? ReadBigEndian(f, 2) : c - 127;
          uint32_t v = readValue();
          if (k > width - x) raise(2);
          for (int i = 0; i < k; ++i) row[x++] |= v;
        }
      }
      return;
    default:
      raise(5);
  }
}

ErrorCode picInfo(const char* path, ImgFileInfo* info) {
  ScopedFile file(OpenFileRetry(path, "rb"));
  if (file.isNotOpen()) return makeOpenError();
  ImgFileInfo local{};
  std::vector<PICChannelPacket> packets;
  ErrorCode r = ReadPICHeader(file, info ? info : &local, packets);
  return r;
}

namespace {

// The fewest bytes one row of a packet takes, and never none: raw pixels, or runs of the most
// pixels their kind allows (255 pure, 65535 mixed), each taking a count byte and a value at least.
int64_t leastRowBytes(const PICChannelPacket& p, int64_t width) {
  int64_t count = 0;
  for (int bit : {0x80, 0x40, 0x20, 0x10}) count += (p.channels & bit) ? 1 : 0;
  switch (p.type & 0x0F) {
    case 0: return std::max<int64_t>(1, width * count);
    case 1: return (width + 254) / 255 * (1 + count);
    case 2: return (width + 65534) / 65535 * (1 + count);
    default: raise(5);
  }
}

}  // namespace

ErrorCode picLoad(const char* path, ImgBuffer* sink, ImgFileInfo* info) {
  if (!sink) return MakeImgError(6);
  ScopedFile file(OpenFileRetry(path, "rb"));
  if (file.isNotOpen()) return makeOpenError();
  ImgFileInfo header{};
  std::vector<PICChannelPacket> packets;
  ErrorCode r = ReadPICHeader(file, &header, packets);
  if (r.getCodeAt(0) != 0) return r;
  if (info) *info = header;
  return catchImgErrors([&]() -> ErrorCode {
    int w = header.width, h = header.height;
    if (w == 0 || h == 0) raise(3);
    if (!imageSizeAcceptable(w, h)) raise(4);
    // The rows must fit in what the file has left, as a cut file would not; a packet without
    // channels would decode nothing from it.
    int64_t rowBytes = 0;
    for (const PICChannelPacket& p : packets) rowBytes += leastRowBytes(p, w);
    const long data = std::ftell(file);
    if (std::fseek(file, 0, SEEK_END) != 0) raise(2);
    const long end = std::ftell(file);
    if (data < 0 || end < data || std::fseek(file, data, SEEK_SET) != 0) raise(2);
    if (rowBytes * h > int64_t(end - data)) raise(2);
    for (const PICChannelPacket& p : packets)
      if ((p.channels & 0xF0) == 0) raise(3);
    sink->setSize(w, h);
    if (!sink->allocate()) raise(4);
    std::vector<uint32_t> row(static_cast<size_t>(w));
    for (int y = 0; y < h; ++y) {
      if (NUtils::readAborted()) raise(2);
      std::fill(row.begin(), row.end(), 0u);
      for (const PICChannelPacket& p : packets) {
        int shifts[4], count = 0;
        if (p.channels & 0x80) shifts[count++] = 16;
        if (p.channels & 0x40) shifts[count++] = 8;
        if (p.channels & 0x20) shifts[count++] = 0;
        if (p.channels & 0x10) shifts[count++] = 24;
        ReadPICPacketRow(&p, row.data(), w, file, shifts, count);
      }
      for (int x = 0; x < w; ++x) sink->setPixelPacked(x, y, row[size_t(x)]);
    }
    return ErrorCode();
  });
}

// The 104-byte header, one mixed run-length packet of red, green, blue and alpha, and the rows top
// to bottom, each as literal runs of at most 128 pixels (a count byte n - 1, then n pixels).
ErrorCode picSave(const char* path, const ImgFloatImage& image) {
  if (image.width > 0xFFFF || image.height > 0xFFFF) return imageTooLarge("picSave", "a SoftImage picture", image);
  ImgRows rows(image);
  OutputFile file("picSave", path);
  if (!file.get()) return file.openError();
  ByteRow header;
  header.be32(0x5380F634u);
  header.beFloat(3.71f);
  header.zeros(80);  // comment
  header.text("PICT");
  header.be16(unsigned(image.width));
  header.be16(unsigned(image.height));
  header.beFloat(1.0f);  // pixel ratio
  header.be16(3);        // both fields: a full frame
  header.be16(0);
  const uint8_t packet[4] = {0, 8, 2, 0xF0};  // last packet, 8 bits, mixed run length, RGBA
  header.put(packet, 4);
  file.write(header);
  static const int kRGBA[4] = {0, 1, 2, 3};
  std::vector<uint8_t> pixels(size_t(image.width) * 4);
  ByteRow row;
  for (int y = 0; y < image.height; ++y) {
    byteRow(image, rows.row(y), kRGBA, 4, pixels.data());
    row.bytes.clear();
    for (int x = 0; x < image.width; x += 128) {
      const int n = std::min(128, image.width - x);
      row.u8(unsigned(n - 1));
      row.put(pixels.data() + size_t(x) * 4, size_t(n) * 4);
    }
    file.write(row);
  }
  return file.finish();
}
