/*
 * Checks how pixels are written by format number: the byte size of a format, the rounding to 8 and
 * 16 bits, the colour of an integer id, and four store functions. For the stores, a lambda fixes
 * the value, stored() writes it to the middle of a guarded buffer, and the bytes are compared with
 * expected ones.
 */
#include "sdk/utils/pixels.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace NUtils {
namespace {

TEST(Pixels, FormatSizes) {
  struct Case {
    int format, size;
  } cases[] = {{100, 1}, {101, 2}, {102, 4}, {103, 2}, {104, 4}, {200, 3}, {201, 6}, {202, 6},
               {203, 12}, {300, 4}, {301, 8}, {302, 8}, {303, 16}, {999, 0}, {0, 0}, {105, 0}};
  for (const Case& c : cases) EXPECT_EQ(pixelFormatSize(c.format), c.size) << c.format;
}

TEST(Pixels, QuantisationAndIdColours) {
  // The results fit a scale of 256, truncation and a clamp to 0..255: 0.5 gives 128, 0.999 gives
  // 255.7 and so 255, and 1.0 gives 256, which is clamped to 255.
  EXPECT_EQ(quantize8(1.0f), 255);
  EXPECT_EQ(quantize8(0.5f), 128);
  EXPECT_EQ(quantize8(-1.0f), 0);
  EXPECT_EQ(quantize8(0.999f), 255);
  EXPECT_EQ(quantize8(7.0f), 255);
  EXPECT_EQ(quantize16(1.0f), 65535);
  EXPECT_EQ(quantize16(0.5f), 32768);
  EXPECT_EQ(quantize16(0.0f), 0);

  // The id's bits go to red, green and blue in turn; a channel's first bit counts 1/2, its next
  // 1/4. So 8, the fourth bit, is red again at 0.25, and 24 set bits give each channel 255/256.
  struct Case {
    int id;
    float r, g, b;
  } cases[] = {{1, 0.5f, 0, 0}, {2, 0, 0.5f, 0}, {4, 0, 0, 0.5f}, {8, 0.25f, 0, 0}, {0, 0, 0, 0},
               {7, 0.5f, 0.5f, 0.5f}, {0xffffff, 255 / 256.0f, 255 / 256.0f, 255 / 256.0f}};
  for (const Case& c : cases) {
    float rgb[3];
    idColor(c.id, rgb);
    EXPECT_EQ(rgb[0], c.r) << c.id;
    EXPECT_EQ(rgb[1], c.g) << c.id;
    EXPECT_EQ(rgb[2], c.b) << c.id;
  }
}

// Stores pixel 1 of a three-pixel buffer and returns its bytes; checks pixels 0 and 2 stay as
// they were.
std::vector<unsigned char> stored(int format, void (*storeFn)(void*, int, int, float, bool), bool swap = false) {
  int size = pixelFormatSize(format);
  // 48 bytes hold three pixels of the widest format, 16 bytes each. A format of size 0 has no
  // pixel 1, so every byte is then checked for the filler and the result is empty.
  std::vector<unsigned char> buffer(48, 0xee);
  storeFn(buffer.data(), format, 1, 0.75f, swap);
  for (int i = 0; i < 48; i++) {
    if (i < size || i >= 2 * size) {
      EXPECT_EQ(buffer[i], 0xee) << "format " << format << " byte " << i;
    }
  }
  return std::vector<unsigned char>(buffer.begin() + size, buffer.begin() + 2 * size);
}

template <class T>
std::vector<unsigned char> bytesOf(std::initializer_list<T> values) {
  std::vector<unsigned char> out(values.size() * sizeof(T));
  std::memcpy(out.data(), values.begin(), out.size());
  return out;
}

TEST(Pixels, StoresFollowTheFormatTable) {
  using B = std::vector<unsigned char>;
  // Lambdas without captures convert to the plain function pointer that stored() takes, so each
  // value has to be written inside its lambda.
  auto fromFloat = [](void* b, int f, int i, float a, bool s) { storePixelFromFloat(b, f, i, 0.5f, a, s); };
  auto fromFloat2 = [](void* b, int f, int i, float a, bool s) {
    const float xy[2] = {0.25f, -0.75f};
    storePixelFromFloat2(b, f, i, xy, a, s);
  };
  auto fromInt = [](void* b, int f, int i, float a, bool s) { storePixelFromInt(b, f, i, 0x10203 | 1, a, s); };
  auto fromInt1 = [](void* b, int f, int i, float a, bool s) { storePixelFromInt(b, f, i, 1, a, s); };
  auto fromColor = [](void* b, int f, int i, float a, bool s) {
    const float rgb[3] = {1.0f, 0.5f, 0.0f};
    storePixelFromColor(b, f, i, rgb, a, s);
  };

  // Float 0.5, alpha 0.75.
  EXPECT_EQ(stored(100, fromFloat), (B{128}));
  EXPECT_EQ(stored(101, fromFloat), bytesOf<uint16_t>({32768}));
  EXPECT_EQ(stored(104, fromFloat), bytesOf<float>({0.5f}));
  EXPECT_EQ(stored(200, fromFloat), (B{128, 128, 128}));
  EXPECT_EQ(stored(203, fromFloat), bytesOf<float>({0.5f, 0.5f, 0.5f}));
  EXPECT_EQ(stored(300, fromFloat), (B{128, 128, 128, 192}));
  EXPECT_EQ(stored(301, fromFloat), bytesOf<uint16_t>({32768, 32768, 32768, 49152}));
  EXPECT_EQ(stored(303, fromFloat), bytesOf<float>({0.5f, 0.5f, 0.5f, 0.75f}));
  // These formats take no float: pixel 1 must still hold the filler. For 999 both sides are empty.
  for (int untouched : {102, 103, 202, 302, 999}) {
    EXPECT_EQ(stored(untouched, fromFloat), B(pixelFormatSize(untouched), 0xee)) << untouched;
  }

  // Two floats (0.25, -0.75): mean -0.25.
  EXPECT_EQ(stored(100, fromFloat2), (B{64}));  // q8(-0.25 + 0.5)
  // The single float takes the mean unshifted, while the formats with several channels shift each
  // part by 0.5: 0.25 becomes 0.75, in 8 bits 192, and -0.75 becomes -0.25, which 8 bits clamp to
  // 0 and floats keep.
  EXPECT_EQ(stored(104, fromFloat2), bytesOf<float>({-0.25f}));
  EXPECT_EQ(stored(200, fromFloat2), (B{192, 0, 0}));
  EXPECT_EQ(stored(200, fromFloat2, true), (B{0, 0, 192}));
  EXPECT_EQ(stored(303, fromFloat2), bytesOf<float>({0.75f, -0.25f, 0.0f, 0.75f}));
  EXPECT_EQ(stored(102, fromFloat2), B(4, 0xee));

  // Integer ids.
  EXPECT_EQ(stored(100, fromInt), (B{0x03}));
  EXPECT_EQ(stored(101, fromInt), bytesOf<uint16_t>({0x0203}));
  EXPECT_EQ(stored(102, fromInt), bytesOf<int32_t>({0x10203}));
  EXPECT_EQ(stored(104, fromInt), bytesOf<float>({float(0x10203)}));
  // Colour formats store the id's colour instead: id 1 is (0.5, 0, 0).
  EXPECT_EQ(stored(200, fromInt1), (B{128, 0, 0}));
  EXPECT_EQ(stored(200, fromInt1, true), (B{0, 0, 128}));
  // Swap exchanges the first and third channels in the 8- and 16-bit formats tested here; the
  // float formats ignore it.
  EXPECT_EQ(stored(203, fromInt1, true), bytesOf<float>({0.5f, 0.0f, 0.0f}));
  EXPECT_EQ(stored(300, fromInt1), (B{128, 0, 0, 192}));

  // Colour (1, 0.5, 0): mean 0.5.
  EXPECT_EQ(stored(100, fromColor), (B{128}));
  EXPECT_EQ(stored(104, fromColor), bytesOf<float>({0.5f}));
  EXPECT_EQ(stored(200, fromColor), (B{255, 128, 0}));
  EXPECT_EQ(stored(200, fromColor, true), (B{0, 128, 255}));
  EXPECT_EQ(stored(201, fromColor, true), bytesOf<uint16_t>({0, 32768, 65535}));
  EXPECT_EQ(stored(203, fromColor, true), bytesOf<float>({1.0f, 0.5f, 0.0f}));
  EXPECT_EQ(stored(301, fromColor), bytesOf<uint16_t>({65535, 32768, 0, 49152}));
  EXPECT_EQ(stored(303, fromColor, true), bytesOf<float>({1.0f, 0.5f, 0.0f, 0.75f}));
  EXPECT_EQ(stored(102, fromColor), B(4, 0xee));
}

}  // namespace
}  // namespace NUtils
