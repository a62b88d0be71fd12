// Pixel types of the bitmap stores and their conversions to and from AColor.
#pragma once

#include <cmath>
#include <cstdint>

#include "sdk/math/color.h"

namespace NUtils {

// Every byte value / 255, so that unpacking divides nothing.
struct ByteFractions {
  float of[256];
  constexpr ByteFractions() : of() {
    for (int i = 0; i < 256; ++i) of[i] = float(i) / 255.0f;
  }
};
inline constexpr ByteFractions kByteFractions{};

// Turns a packed 0xAARRGGBB colour into an AColor (each byte / 255).
inline AColor unpackColor(uint32_t packed) {
  const float* f = kByteFractions.of;
  return AColor(f[(packed >> 16) & 0xff], f[(packed >> 8) & 0xff], f[packed & 0xff], f[packed >> 24]);
}

// 8 bits per channel in one word: blue bits 0-7, green 8-15, red 16-23, alpha 24-31.
struct RGB32Bmp {
  uint32_t word;

  static uint32_t toByte(float c) {
    float v = c * 256.0f;
    if (!(v > 0.0f)) return 0;  // negatives and NaN store 0
    if (v >= 255.0f) return 255;
    return static_cast<uint32_t>(v);
  }
  void set(const AColor& c) {
    word = toByte(c.color.b) | (toByte(c.color.g) << 8) | (toByte(c.color.r) << 16) | (toByte(c.alpha) << 24);
  }
  AColor get() const { return unpackColor(word); }
};

// Shared-exponent RGB: red bits 0-7, green 8-15, blue 16-23, exponent 24-31. Alpha reads as 1.
struct RGBE32Bmp {
  uint32_t word;

  void set(const AColor& c) {
    float m = c.color.r;
    if (c.color.g > m) m = c.color.g;
    if (c.color.b > m) m = c.color.b;
    if (!(m >= 1e-32f)) {
      word = 0;
      return;
    }
    int e = 0;
    float f = std::frexp(m, &e);
    float scale = f * 256.0f / m;
    auto byte = [scale](float v) -> uint32_t {
      float s = v * scale;
      if (!(s > 0.0f)) return 0;
      return s >= 255.0f ? 255u : static_cast<uint32_t>(s);
    };
    word = byte(c.color.r) | (byte(c.color.g) << 8) | (byte(c.color.b) << 16) | (uint32_t(uint8_t(e + 128)) << 24);
  }
  // Decodes mantissa bytes and an exponent byte (0 gives black).
  static AColor decode(uint32_t r, uint32_t g, uint32_t b, uint32_t e) {
    if (e == 0) return AColor(0.0f, 0.0f, 0.0f, 1.0f);
    float k = static_cast<float>(std::ldexp(1.0, int(e) - 136));
    return AColor(float(r) * k, float(g) * k, float(b) * k, 1.0f);
  }
  AColor get() const { return decode(word & 0xff, (word >> 8) & 0xff, (word >> 16) & 0xff, word >> 24); }
};

}  // namespace NUtils

// 16 bits per channel: red, green, blue, alpha.
struct RGB64Bmp {
  using AColor = NUtils::AColor;
  uint16_t c[4];

  static uint16_t toShort(float v) {
    float s = std::floor(v * 65536.0f);
    if (!(s > 0.0f)) return 0;
    return s >= 65535.0f ? 65535 : static_cast<uint16_t>(s);
  }
  void set(const AColor& v) {
    c[0] = toShort(v.color.r);
    c[1] = toShort(v.color.g);
    c[2] = toShort(v.color.b);
    c[3] = toShort(v.alpha);
  }
  AColor get() const {
    return AColor(float(c[0]) / 65535.0f, float(c[1]) / 65535.0f, float(c[2]) / 65535.0f, float(c[3]) / 65535.0f);
  }
};

namespace NUtils {

// Four floats, copied both ways.
struct AColorBmp {
  AColor c;
  void set(const AColor& v) { c = v; }
  AColor get() const { return c; }
};

}  // namespace NUtils

// Four floats of an EXR image, copied both ways.
struct AColorEXR {
  using AColor = NUtils::AColor;
  AColor c;
  void set(const AColor& v) { c = v; }
  AColor get() const { return c; }
};

static_assert(sizeof(NUtils::RGB32Bmp) == 4 && sizeof(NUtils::RGBE32Bmp) == 4 && sizeof(RGB64Bmp) == 8);
static_assert(sizeof(NUtils::AColorBmp) == 16 && sizeof(AColorEXR) == 16);
