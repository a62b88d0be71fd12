// Byte-level reading for the readers that decode files themselves. Failures are thrown as an
// ImgError holding an image error code and turned into a result at each reader's entry.
#pragma once

#include <cstdint>
#include <cstdio>

#include "imagelib/imglib.h"

struct ImgError {
  int code;
};

[[noreturn]] inline void raise(int code) { throw ImgError{code}; }

// Reads exactly n bytes or raises code.
inline void readExact(FILE* f, void* buffer, size_t n, int code = 2) {
  if (n && std::fread(buffer, 1, n, f) != n) raise(code);
}

inline uint8_t readU8(FILE* f, int code = 2) {
  int c = std::fgetc(f);
  if (c == EOF) raise(code);
  return uint8_t(c);
}

inline uint16_t readU16BE(FILE* f, int code = 2) {
  uint8_t b[2];
  readExact(f, b, 2, code);
  return uint16_t((b[0] << 8) | b[1]);
}

inline uint32_t readU32BEChecked(FILE* f, int code = 2) {
  uint8_t b[4];
  readExact(f, b, 4, code);
  return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
}

inline uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t le32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline uint16_t be16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
inline uint32_t be32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

inline uint32_t packGrey(uint32_t g) { return 0xFF000000u | g * 0x010101u; }
inline uint32_t packRGB(uint32_t r, uint32_t g, uint32_t b) { return 0xFF000000u | (r << 16) | (g << 8) | b; }
inline uint32_t packRGBA(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  return (a << 24) | (r << 16) | (g << 8) | b;
}

// Runs body, turning a raised ImgError into its result.
template <class Body>
NUtils::ErrorCode catchImgErrors(Body&& body) {
  try {
    return body();
  } catch (const ImgError& e) {
    return MakeImgError(e.code);
  } catch (const std::bad_alloc&) {
    return MakeImgError(4);
  }
}
