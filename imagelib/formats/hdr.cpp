// Radiance RGBE pictures: text header, resolution line, then flat or run-length scanlines. Saved
// top row first, run-length encoded where the width allows it.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "imagelib/formats.h"
#include "imagelib/formats/limits.h"
#include "imagelib/formats/writing.h"
#include "imagelib/pixels.h"
#include "sdk/utils/input_file.h"

using NUtils::AColor;
using NUtils::ErrorCode;

namespace {

struct RgbeHeaderInfo {
  int valid = 0;  // 1 program type, 2 gamma, 4 exposure
  char programType[16] = {};
  float gamma = 1.0f;
  float exposure = 1.0f;
};

int readError() {
  std::fputs("RGBE read error\n", stderr);
  return -1;
}

int formatError(const char* text) {
  std::fprintf(stderr, "RGBE bad file format: %s\n", text);
  return -1;
}

// Reads the header; scanlineLength and scanlineCount come from the resolution line, and
// xFirst tells whether the scanlines run along Y (the picture is stored column by column).
int readRgbeHeader(FILE* f, int& scanlineLength, int& scanlineCount, bool& xFirst, RgbeHeaderInfo* info) {
  RgbeHeaderInfo local;
  RgbeHeaderInfo& h = info ? *info : local;
  h = RgbeHeaderInfo{};
  char line[128];
  if (!std::fgets(line, sizeof(line), f)) return readError();
  if (line[0] == '#' && line[1] == '?') {
    h.valid |= 1;
    for (int i = 0; i < 15 && line[i + 2] && line[i + 2] != ' ' && line[i + 2] != '\n'; ++i)
      h.programType[i] = line[i + 2];
    if (!std::fgets(line, sizeof(line), f)) return readError();
  }
  while (line[0] != '\n') {
    if (line[0] == 0) return formatError("no FORMAT specifier found");
    float v;
    if (std::sscanf(line, "GAMMA=%g", &v) == 1) {
      h.gamma = v;
      h.valid |= 2;
    } else if (std::sscanf(line, "EXPOSURE=%g", &v) == 1) {
      h.exposure = v;
      h.valid |= 4;
    }
    if (!std::fgets(line, sizeof(line), f)) return readError();
  }
  if (!std::fgets(line, sizeof(line), f)) return readError();
  char s1, s2;
  int first, second;
  if (std::sscanf(line, "%cY %d %cX %d", &s1, &first, &s2, &second) == 4) {
    xFirst = false;
  } else if (std::sscanf(line, "%cX %d %cY %d", &s1, &first, &s2, &second) == 4) {
    xFirst = true;
  } else {
    return formatError("missing image size specifier");
  }
  if (first <= 0 || second <= 0) return formatError("missing image size specifier");
  scanlineLength = second;
  scanlineCount = first;
  return 0;
}

// Multipliers 2^(E - 136) of every exponent byte; exponent 0 is black.
struct ExponentTable {
  float scale[256];
  ExponentTable() {
    scale[0] = 0.0f;
    for (int e = 1; e < 256; ++e) scale[e] = float(std::ldexp(1.0, e - 136));
  }
};

inline void rgbeToFloat(const unsigned char* p, float* out) {
  static const ExponentTable table;
  float f = table.scale[p[3]];
  out[0] = float(p[0]) * f;
  out[1] = float(p[1]) * f;
  out[2] = float(p[2]) * f;
}

// Reads the file in blocks so that runs of a few bytes cost no library call each.
class BlockReader {
 public:
  explicit BlockReader(FILE* f) : f_(f), block_(65536) {}

  // Copies n bytes out; false when the file ends first.
  bool read(unsigned char* out, size_t n) {
    while (n > 0) {
      if (pos_ == end_ && !refill()) return false;
      size_t here = std::min(n, end_ - pos_);
      std::memcpy(out, block_.data() + pos_, here);
      pos_ += here;
      out += here;
      n -= here;
    }
    return true;
  }

 private:
  bool refill() {
    pos_ = 0;
    end_ = std::fread(block_.data(), 1, block_.size(), f_);
    return end_ > 0;
  }

  FILE* f_;
  size_t pos_ = 0, end_ = 0;
  std::vector<unsigned char> block_;
};

// Decodes scanlines one at a time; once flat data starts, the rest of the picture is flat.
class ScanlineReader {
 public:
  ScanlineReader(FILE* f, int width) : in_(f), width_(width), flat_(width < 8 || width > 32767) {}

  int read(float* out) {
    if (flat_) return readFlat(out, width_);
    unsigned char rgbe[4];
    if (!in_.read(rgbe, 4)) return readError();
    if (rgbe[0] != 2 || rgbe[1] != 2 || (rgbe[2] & 0x80)) {
      flat_ = true;
      rgbeToFloat(rgbe, out);
      return readFlat(out + 3, width_ - 1);
    }
    if ((int(rgbe[2]) << 8 | rgbe[3]) != width_) return formatError("wrong scanline width");
    if (buffer_.empty()) buffer_.resize(size_t(width_) * 4);
    for (int c = 0; c < 4; ++c) {
      unsigned char* p = &buffer_[size_t(c) * size_t(width_)];
      unsigned char* end = p + width_;
      while (p < end) {
        unsigned char nv[2];
        if (!in_.read(nv, 2)) return readError();
        int n = nv[0];
        if (n > 128) {
          n -= 128;
          if (n > end - p) return formatError("bad scanline data");
          std::memset(p, nv[1], size_t(n));
          p += n;
        } else {
          if (n == 0 || n > end - p) return formatError("bad scanline data");
          *p++ = nv[1];
          if (n > 1 && !in_.read(p, size_t(n - 1))) return readError();
          p += n - 1;
        }
      }
    }
    const unsigned char* r = buffer_.data();
    const unsigned char* g = r + width_;
    const unsigned char* b = g + width_;
    const unsigned char* e = b + width_;
    for (int i = 0; i < width_; ++i) {
      unsigned char px[4] = {r[i], g[i], b[i], e[i]};
      rgbeToFloat(px, out + 3 * i);
    }
    return 0;
  }

 private:
  int readFlat(float* out, int count) {
    unsigned char px[4];
    for (int i = 0; i < count; ++i) {
      if (!in_.read(px, 4)) return readError();
      rgbeToFloat(px, out + 3 * i);
    }
    return 0;
  }

  BlockReader in_;
  int width_;
  bool flat_;
  std::vector<unsigned char> buffer_;
};

void fillInfo(ImgFileInfo* info, int width, int height) {
  if (!info) return;
  info->width = width;
  info->height = height;
  info->bitsPerPixel = 32;
  info->channels = 4;
  info->bytesPerPixel = 16;
}

}  // namespace

ErrorCode hdrInfo(const char* path, ImgFileInfo* info) {
  ScopedFile file(OpenFileRetry(path, "rb"));
  if (file.isNotOpen()) return makeOpenError();
  int length, count;
  bool xFirst;
  if (readRgbeHeader(file, length, count, xFirst, nullptr) != 0) return MakeImgError(2);
  if (xFirst)
    fillInfo(info, count, length);
  else
    fillInfo(info, length, count);
  return ErrorCode();
}

ErrorCode hdrLoad(const char* path, ImgBuffer* sink, ImgFileInfo* info) {
  if (!sink) return MakeImgError(6);
  ScopedFile file(OpenFileRetry(path, "rb"));
  if (file.isNotOpen()) return makeOpenError();
  int length, count;
  bool xFirst;
  if (readRgbeHeader(file, length, count, xFirst, nullptr) != 0) return MakeImgError(3);
  int width = xFirst ? count : length, height = xFirst ? length : count;
  fillInfo(info, width, height);
  if (!imageSizeAcceptable(width, height)) return MakeImgError(4);
  // Even run-length scanlines need two bytes per 127 pixels of each component: a file that
  // cannot hold its pixels ends early, so it is refused before anything is allocated.
  std::fseek(file, 0, SEEK_END);
  long fileSize = std::ftell(file);
  std::fseek(file, 0, SEEK_SET);
  if (readRgbeHeader(file, length, count, xFirst, nullptr) != 0) return MakeImgError(3);
  if (int64_t(width) * height > int64_t(fileSize) * 64 + 4096) return MakeImgError(2);
  sink->setSize(width, height);
  if (!sink->allocate()) return MakeImgError(4);
  std::vector<float> scanline(size_t(length) * 3);
  ScanlineReader reader(file, length);
  for (int i = 0; i < count; ++i) {
    if (NUtils::readAborted() || reader.read(scanline.data()) != 0) return MakeImgError(2);
    const float* p = scanline.data();
    // Scanlines along X are rows; scanlines along Y (an X-first resolution line) are columns.
    if (xFirst)
      for (int j = 0; j < length; ++j, p += 3) sink->setPixel(i, j, AColor(p[0], p[1], p[2], 1.0f));
    else
      for (int j = 0; j < length; ++j, p += 3) sink->setPixel(j, i, AColor(p[0], p[1], p[2], 1.0f));
  }
  return ErrorCode();
}

namespace {

// Run-length codes of one component of a scanline: runs of 4 to 127 equal bytes as 128 + n and
// the byte, everything between as literals of at most 128 bytes (n, then n bytes).
void encodeRuns(const uint8_t* d, size_t n, ByteRow& out) {
  auto runAt = [&](size_t i) {
    size_t r = 1;
    while (i + r < n && r < 127 && d[i + r] == d[i]) ++r;
    return r;
  };
  size_t i = 0;
  while (i < n) {
    const size_t run = runAt(i);
    if (run >= 4) {
      out.u8(unsigned(128 + run));
      out.u8(d[i]);
      i += run;
      continue;
    }
    const size_t start = i;
    while (i < n && i - start < 128 && runAt(i) < 4) ++i;
    out.u8(unsigned(i - start));
    out.put(d + start, i - start);
  }
}

// A component as RGBE holds it: negatives and NaN 0, at most the largest value below 2^127 (an
// exponent byte of 255).
float rgbeComponent(float v) {
  constexpr float kLargest = 0x1.fffffep126f;
  if (!(v > 0.0f)) return 0.0f;
  return v < kLargest ? v : kLargest;
}

}  // namespace

ErrorCode hdrSave(const char* path, const ImgFloatImage& image) {
  ImgRows rows(image);
  OutputFile file("hdrSave", path);
  if (!file.get()) return file.openError();
  ByteRow header;
  header.text("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n");
  header.text(("-Y " + std::to_string(image.height) + " +X " + std::to_string(image.width) + "\n").c_str());
  file.write(header);
  const size_t w = size_t(image.width);
  const bool runLength = image.width >= 8 && image.width <= 32767;
  std::vector<uint8_t> planes(w * 4);  // the scanline's red, green, blue and exponent bytes
  ByteRow line;
  for (int y = 0; y < image.height; ++y) {
    line.bytes.clear();
    const float* p = rows.row(y);
    for (size_t x = 0; x < w; ++x, p += image.channels) {
      NUtils::RGBE32Bmp rgbe;
      rgbe.set(NUtils::AColor(rgbeComponent(p[0]), rgbeComponent(p[1]), rgbeComponent(p[2]), 1.0f));
      for (size_t c = 0; c < 4; ++c) {
        const uint8_t byte = uint8_t(rgbe.word >> (8 * c));
        if (runLength)
          planes[c * w + x] = byte;
        else
          line.u8(byte);
      }
    }
    if (runLength) {
      line.u8(2);
      line.u8(2);
      line.be16(unsigned(w));
      for (size_t c = 0; c < 4; ++c) encodeRuns(&planes[c * w], w, line);
    }
    file.write(line);
  }
  return file.finish();
}
