#include "core/image_save.h"

#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "imagelib/exrwrite.h"
#include "imagelib/nrimg.h"
#include "sdk/utils/stream.h"

namespace NUtils {

unsigned char imageByte(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 1.0f) return 255;
  return static_cast<unsigned char>(std::lround(v * 255.0f));
}

namespace {

constexpr const char* kSource = "saveImage";

// The pixels as the EXR writer reads them, a row at a time.
class FloatRows : public ImageRowSource {
 public:
  FloatRows(int w, int h, int channels, const float* pixels) : m_w(w), m_h(h), m_channels(channels), m_pixels(pixels) {}
  int getWidth() override { return m_w; }
  int getHeight() override { return m_h; }
  int readRect(int, int, const int* rect, int format, int rowStride, float* buffer, int, int, int) override {
    if (format != 303 || rect[0] < 0 || rect[1] < 0 || rect[2] > m_w || rect[3] > m_h) return 0;
    for (int y = rect[1]; y < rect[3]; y++) {
      float* out = reinterpret_cast<float*>(reinterpret_cast<char*>(buffer) + size_t(y - rect[1]) * rowStride);
      for (int x = rect[0]; x < rect[2]; x++, out += 4) {
        const float* p = m_pixels + (size_t(y) * m_w + x) * m_channels;
        out[0] = p[0];
        out[1] = p[1];
        out[2] = p[2];
        out[3] = m_channels == 4 ? p[3] : 1.0f;
      }
    }
    return 1;
  }

 private:
  int m_w, m_h, m_channels;
  const float* m_pixels;
};


void putBE16(std::vector<unsigned char>& out, unsigned v) {
  out.push_back(static_cast<unsigned char>(v >> 8));
  out.push_back(static_cast<unsigned char>(v));
}
void putBE32(std::vector<unsigned char>& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<unsigned char>(v >> s));
}
void putBEFloat(std::vector<unsigned char>& out, float f) {
  uint32_t v;
  std::memcpy(&v, &f, 4);
  putBE32(out, v);
}

// A SoftImage picture: the 104-byte header, one packet of 8-bit red, green, blue and alpha, and
// the rows top to bottom.
ErrorCode writePic(const char* path, int w, int h, int channels, const float* pixels) {
  if (w > 0xFFFF || h > 0xFFFF) return ErrorCode(kSource, 2, "Image too large for a SoftImage picture: %d x %d", w, h);
  std::vector<unsigned char> out;
  out.reserve(104 + 4 + size_t(w) * h * 4);
  putBE32(out, 0x5380F634u);
  putBEFloat(out, 3.71f);
  out.resize(out.size() + 80, 0);  // comment
  for (const char c : {'P', 'I', 'C', 'T'}) out.push_back(static_cast<unsigned char>(c));
  putBE16(out, unsigned(w));
  putBE16(out, unsigned(h));
  putBEFloat(out, 1.0f);  // pixel ratio
  putBE16(out, 3);        // both fields: a full frame
  putBE16(out, 0);
  const unsigned char packet[4] = {0, 8, 2, 0xF0};  // last packet, 8 bits, mixed run length, RGBA
  out.insert(out.end(), packet, packet + 4);
  // Each row as literal runs of at most 128 pixels (a count byte n - 1, then n pixels).
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x += 128) {
      const int n = std::min(128, w - x);
      out.push_back(static_cast<unsigned char>(n - 1));
      for (int i = x; i < x + n; i++) {
        const float* p = pixels + (size_t(y) * w + i) * channels;
        for (int c = 0; c < 3; c++) out.push_back(imageByte(p[c]));
        out.push_back(channels == 4 ? imageByte(p[3]) : 255);
      }
    }
  std::FILE* f = std::fopen(path, "wb");
  if (!f) return ErrorCode(kSource, 3, "Cannot create the file \"%s\"", path);
  const bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
  if (std::fclose(f) != 0 || !ok) return ErrorCode(kSource, 3, "Cannot write the file \"%s\"", path);
  return ErrorCode();
}

ErrorCode writeWithOIIO(const char* path, const std::string& suffix, int w, int h, int channels, const float* pixels) {
  // Formats without alpha get colour only; hdr and tif keep the range of floats.
  const bool colourOnly = suffix == "jpg" || suffix == "jpeg" || suffix == "hdr" || suffix == "bmp";
  const int outChannels = colourOnly ? 3 : channels;
  OIIO::TypeDesc type = OIIO::TypeDesc::UINT8;
  if (suffix == "hdr" || suffix == "tif" || suffix == "tiff") type = OIIO::TypeDesc::FLOAT;
  std::unique_ptr<OIIO::ImageOutput> out = OIIO::ImageOutput::create(path);
  if (!out) return ErrorCode(kSource, 4, "No writer for \"%s\": %s", path, OIIO::geterror().c_str());
  OIIO::ImageSpec spec(w, h, outChannels, type);
  if (outChannels == 4) {
    spec.alpha_channel = 3;
    // The colours are written as they are: the writers would divide them by the alpha.
    spec.attribute("oiio:UnassociatedAlpha", 1);
  }
  if (suffix == "jpg" || suffix == "jpeg") {
    spec.attribute("CompressionQuality", 95);
    spec.attribute("jpeg:subsampling", "4:4:4");
  }
  if (!out->open(path, spec)) return ErrorCode(kSource, 3, "Cannot create \"%s\": %s", path, out->geterror().c_str());
  const OIIO::stride_t pixelStride = OIIO::stride_t(channels) * sizeof(float);
  const bool written = out->write_image(OIIO::TypeDesc::FLOAT, pixels, pixelStride);
  std::string error = written ? std::string() : out->geterror();
  if (!out->close() && written) error = out->geterror();
  if (!written || !error.empty()) return ErrorCode(kSource, 3, "Cannot write \"%s\": %s", path, error.c_str());
  return ErrorCode();
}

// A tag file: the image information (width, height, pixel aspect 1), the colour as a
// three-float channel and, with four channels, the alpha as a float channel; zlib payloads.
ErrorCode writeNrimg(const char* path, int w, int h, int channels, const float* pixels) {
  const int64_t count = int64_t(w) * h;
  BlockBuffer colour, alpha;
  if (!colour.init(count, 12, 1 << 20) || (channels == 4 && !alpha.init(count, 4, 1 << 20)))
    return ErrorCode(kSource, 2, "No memory for the image of \"%s\"", path);
  for (int64_t i = 0; i < count; i++) {
    std::memcpy(colour.element(i), pixels + i * channels, 12);
    if (channels == 4) std::memcpy(alpha.element(i), pixels + i * channels + 3, 4);
  }
  PFileStream stream;
  if (stream.openForWrite(path, 0) != 0) return ErrorCode(kSource, 3, "Cannot create the file \"%s\"", path);
  RIFile file;
  ErrorCode e = file.create(&stream, true);
  const float aspect = 1.0f;
  uint32_t aspectBits;
  std::memcpy(&aspectBits, &aspect, 4);
  if (e.getCodeAt(0) == 0) e = file.WriteTagHeader(256, 0, uint32_t(w), uint32_t(h), aspectBits, 0, 0, 0, 0, 0);
  if (e.getCodeAt(0) == 0) e = file.WTChan(colour, 2, 0, 0, uint32_t(w), uint32_t(h), 0, 0, 0);
  if (e.getCodeAt(0) == 0 && channels == 4) e = file.WTChan(alpha, 1, 0, 0, uint32_t(w), uint32_t(h), 0, 0, 0);
  const bool closed = stream.close() == 0;
  if (e.error() && e.getCodeAt(0) != 0) {
    ErrorCode wrapped(e, kSource, 3, "Cannot write \"%s\"", path);
    return wrapped;
  }
  if (!closed) return ErrorCode(kSource, 3, "Cannot write the file \"%s\"", path);
  return ErrorCode();
}

}  // namespace

std::string imageFileSuffix(const char* path) {
  const char* slash = std::strrchr(path, '/');
  const char* name = slash ? slash + 1 : path;
  const char* dot = std::strrchr(name, '.');
  if (!dot || dot == name) return std::string();
  std::string s(dot + 1);
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

bool isSavedImageSuffix(const std::string& s) {
  static const char* const kSuffixes[] = {"png", "bmp", "tga", "hdr", "sgi", "rgb", "rgba",
                                          "jpg", "jpeg", "exr", "pic", "tif", "tiff", "nrimg"};
  return std::any_of(std::begin(kSuffixes), std::end(kSuffixes), [&](const char* k) { return s == k; });
}

ErrorCode saveImageFile(const char* path, int width, int height, int channels, const float* pixels) {
  if (!path || !*path) return ErrorCode(kSource, 1, "No file name");
  if (width <= 0 || height <= 0 || !pixels) return ErrorCode(kSource, 2, "No image to save to \"%s\"", path);
  if (channels != 3 && channels != 4) return ErrorCode(kSource, 2, "Cannot save %d channels", channels);
  const std::string suffix = imageFileSuffix(path);
  if (!isSavedImageSuffix(suffix))
    return ErrorCode(kSource, 1, "Unknown image file format \"%s\" of \"%s\"", suffix.c_str(), path);
  if (suffix == "exr") {
    FloatRows rows(width, height, channels, pixels);
    ErrorCode e = WriteEXRFile(path, &rows, 0, channels == 4 ? 1 : -1);
    if (e.error() && e.getCodeAt(0) != 0) {
      ErrorCode wrapped(e, kSource, 3, "Cannot write \"%s\"", path);
      return wrapped;
    }
    return ErrorCode();
  }
  if (suffix == "pic") return writePic(path, width, height, channels, pixels);
  if (suffix == "nrimg") return writeNrimg(path, width, height, channels, pixels);
  return writeWithOIIO(path, suffix, width, height, channels, pixels);
}

}  // namespace NUtils
