// Limits every reader applies before it allocates for a decoded image.
#pragma once

#include <cstdint>

// Largest pixel count a reader accepts (the sink holds up to 16 bytes per pixel).
inline constexpr int64_t kMaxImagePixels = int64_t(1) << 28;

inline bool imageSizeAcceptable(int64_t width, int64_t height) {
  return width > 0 && height > 0 && width <= INT32_MAX && height <= INT32_MAX && width * height <= kMaxImagePixels;
}
