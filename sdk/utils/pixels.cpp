/*
 * Converts floats, float pairs, integers and colours into one pixel of a packed buffer. Each
 * public store routine first reduces its input to a Source, holding a mono value, a colour and
 * perhaps the raw integer; store then picks what the format needs, quantises it and writes it at
 * the pixel's offset.
 */
#include "sdk/utils/pixels.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace NUtils {

int pixelFormatSize(int format) {
  switch (format) {
    case 100: return 1;
    case 101: return 2;
    case 102: return 4;
    case 103: return 2;
    case 104: return 4;
    case 200: return 3;
    case 201: return 6;
    case 202: return 6;
    case 203: return 12;
    case 300: return 4;
    case 301: return 8;
    case 302: return 8;
    case 303: return 16;
    default: return 0;
  }
}

unsigned char quantize8(float v) {
  if (!(v > 0.0f)) return 0;  // also NaN
  if (v >= 1.0f) return 255;
  // Steps are equally wide: 0.5 gives 128 and 0.999 gives 255. The returns above also keep
  // infinities and huge values away from this cast, where they would be undefined.
  int q = static_cast<int>(v * 256.0f);
  return static_cast<unsigned char>(q > 255 ? 255 : q);
}

unsigned short quantize16(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 1.0f) return 65535;
  int q = static_cast<int>(v * 65536.0f);
  return static_cast<unsigned short>(q > 65535 ? 65535 : q);
}

void idColor(int id, float rgb[3]) {
  unsigned n = static_cast<unsigned>(id);
  for (int c = 0; c < 3; c++) {
    unsigned value = 0;
    for (int k = 0; k < 8; k++) {
      // Id 9 has bits 0 and 3 set, so red becomes 128 + 64 = 192, stored as 0.75. The highest bit
      // read is 3 * 7 + 2 = 23, so ids that differ only above it share a colour.
      if (n & (1u << (3 * k + c))) value |= 128u >> k;
    }
    rgb[c] = static_cast<float>(value) / 256.0f;
  }
}

namespace {

// What a source maps to in one pixel: a mono value for the one-component codes and a colour for
// the others.
struct Source {
  float mono;
  float rgb[3];
  bool hasInt = false;
  int intValue = 0;
};

template <class T>
void put(unsigned char* p, int component, T value) {
  // Copying bytes lets a component sit at an address not aligned for its type.
  std::memcpy(p + component * sizeof(T), &value, sizeof(T));
}

void store(void* buffer, int format, int index, const Source& s, float alpha, bool swapRB) {
  int size = pixelFormatSize(format);
  if (!buffer || size == 0) return;
  // The offset is widened before multiplying, as a large index times 16 bytes can exceed an int.
  unsigned char* p = static_cast<unsigned char*>(buffer) + static_cast<ptrdiff_t>(index) * size;
  int first = swapRB ? 2 : 0, third = swapRB ? 0 : 2;
  switch (format) {
    case 100:
      // Integers keep their low bits instead of being clamped: 300 is stored as 44.
      p[0] = s.hasInt ? static_cast<unsigned char>(s.intValue & 0xff) : quantize8(s.mono);
      break;
    case 101:
      put<uint16_t>(p, 0, s.hasInt ? static_cast<uint16_t>(s.intValue & 0xffff) : quantize16(s.mono));
      break;
    case 102:
      // Other sources leave this format's pixel as it was.
      if (s.hasInt) put<int32_t>(p, 0, s.intValue);
      break;
    case 104:
      put<float>(p, 0, s.hasInt ? static_cast<float>(s.intValue) : s.mono);
      break;
    case 200:
    case 300:
      p[first] = quantize8(s.rgb[0]);
      p[1] = quantize8(s.rgb[1]);
      p[third] = quantize8(s.rgb[2]);
      if (format == 300) p[3] = quantize8(alpha);
      break;
    case 201:
    case 301:
      put<uint16_t>(p, first, quantize16(s.rgb[0]));
      put<uint16_t>(p, 1, quantize16(s.rgb[1]));
      put<uint16_t>(p, third, quantize16(s.rgb[2]));
      if (format == 301) put<uint16_t>(p, 3, quantize16(alpha));
      break;
    case 203:
    case 303:
      // Float colours stay in red, green, blue order whatever swapRB says.
      put<float>(p, 0, s.rgb[0]);
      put<float>(p, 1, s.rgb[1]);
      put<float>(p, 2, s.rgb[2]);
      if (format == 303) put<float>(p, 3, alpha);
      break;
    default:
      break;  // 103, 202 and 302 are not written
  }
}

}  // namespace

void storePixelFromFloat(void* buffer, int format, int index, float value, float alpha, bool swapRB) {
  Source s{value, {value, value, value}};
  store(buffer, format, index, s, alpha, swapRB);
}

void storePixelFromFloat2(void* buffer, int format, int index, const float xy[2], float alpha, bool swapRB) {
  float mean = (xy[0] + xy[1]) * 0.5f;
  // The offset centres signed pairs on mid-grey: (0, 0) gives 0.5 in red and green, which is 128
  // in 8 bits.
  Source s{mean, {xy[0] + 0.5f, xy[1] + 0.5f, 0.0f}};
  // The one-component integer codes show the mean around mid-grey; the float code stores it as it is.
  if (format == 100 || format == 101) s.mono = mean + 0.5f;
  store(buffer, format, index, s, alpha, swapRB);
}

void storePixelFromInt(void* buffer, int format, int index, int value, float alpha, bool swapRB) {
  Source s{0.0f, {}};
  // Colour formats show the pseudo-colour, while one-component formats take the integer itself
  // through hasInt.
  idColor(value, s.rgb);
  s.hasInt = true;
  s.intValue = value;
  store(buffer, format, index, s, alpha, swapRB);
}

void storePixelFromColor(void* buffer, int format, int index, const float rgb[3], float alpha, bool swapRB) {
  // Mono is the plain mean, without luminance weights: pure red gives 1/3, or 85 in 8 bits.
  Source s{(rgb[0] + rgb[1] + rgb[2]) / 3.0f, {rgb[0], rgb[1], rgb[2]}};
  store(buffer, format, index, s, alpha, swapRB);
}

}  // namespace NUtils
