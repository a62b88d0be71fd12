// Process-wide quasi-random tables of the interactive engine: a scrambled base-2 permutation of
// 65536 entries and a scrambled base-3 digit table of 59049 entries, built the same in every process,
// with the lookups that hash a sample's identity into them.
#pragma once

#include <cstdint>

namespace NUtils {

inline constexpr uint32_t kPerm2Count = 65536;
inline constexpr uint32_t kDigits3Count = 59049;

// Builds both tables once per process (thread-safe); later calls return at once.
void initQuasiRandomTables();

// The tables themselves, for callers that check them; null before initQuasiRandomTables.
const uint16_t* quasiRandomPerm2();
const uint16_t* quasiRandomDigits3();

// The table index of a sample identity: (a << 8) + b + ((d >> 1) + c) * ((b >> 16) * 239 + 1024).
inline uint32_t quasiRandomHash(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  return (a << 8) + b + ((d >> 1) + c) * ((b >> 16) * 239u + 1024u);
}

// A value in [0, 1): even d gives the base-2 value, odd d the base-3 value of the same pair.
// The last argument is ignored.
double getQuasiRandomSample(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t spare);
// The same with 16-bit resolution.
float getQuasiRandomSampleF(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t spare);
// Both single-precision values of one pair: base 2 in u, base 3 in v; d's low bit is not used.
void getQuasiRandomSample2D(uint32_t a, uint32_t b, uint32_t c, uint32_t d, float& u, float& v);

// A 24-bit hash of integer pixel coordinates (0 for the origin).
uint32_t hashPixel(int x, int y);

uint16_t reverseBits16(uint16_t v);
uint32_t reverseBits32(uint32_t v);

}  // namespace NUtils
