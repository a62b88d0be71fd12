// The values of the DMC sampler's sequences (DMCSampler::value), for the core's own sampling loops
// to inline: a seed's hashed offset plus the radical inverse of the index in the dimension's prime.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <type_traits>

namespace NUtils::dmc {

inline constexpr uint32_t kPrimes[16] = {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37, 41, 43, 47, 53};

constexpr uint64_t mix64(uint64_t h) {
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53ull;
  h ^= h >> 33;
  return h;
}

inline constexpr uint64_t kDimensionSalt = 0x9E3779B97F4A7C15ull;

// The mixed words of the first dimensions, which nearly every value asks for.
inline constexpr std::array<uint64_t, 32> kDimensionWords = [] {
  std::array<uint64_t, 32> w{};
  for (uint32_t d = 0; d < w.size(); ++d) w[d] = mix64(uint64_t(d) + kDimensionSalt);
  return w;
}();

// The bits of v in the opposite order.
constexpr uint32_t reverseBits(uint32_t v) {
  v = ((v >> 1) & 0x55555555u) | ((v & 0x55555555u) << 1);
  v = ((v >> 2) & 0x33333333u) | ((v & 0x33333333u) << 2);
  v = ((v >> 4) & 0x0F0F0F0Fu) | ((v & 0x0F0F0F0Fu) << 4);
  return __builtin_bswap32(v);
}

// The digits of index in the base, reversed behind the point. A base given as a constant
// (std::integral_constant) turns the divisions into multiplications.
template <class Base>
inline double reversedDigits(uint32_t index, Base base) {
  const double inv = 1.0 / double(base);
  double f = inv, r = 0.0;
  while (index > 0) {
    r += double(index % base) * f;
    index /= base;
    f *= inv;
  }
  return r;
}

inline double radicalInverse(uint32_t index, uint32_t base) {
  using std::integral_constant;
  switch (base) {
    // In base 2 every partial sum of the digits is exact, so the reversed bits are the very sum.
    case 2: return double(reverseBits(index)) * (1.0 / 4294967296.0);
    case 3: return reversedDigits(index, integral_constant<uint32_t, 3>());
    case 5: return reversedDigits(index, integral_constant<uint32_t, 5>());
    case 7: return reversedDigits(index, integral_constant<uint32_t, 7>());
    case 11: return reversedDigits(index, integral_constant<uint32_t, 11>());
    case 13: return reversedDigits(index, integral_constant<uint32_t, 13>());
    default: return reversedDigits(index, base);
  }
}

// What value() adds the radical inverse of each sample's index to: a hash of the seed, the sequence
// and the dimension in [0, 1). A loop over the samples of one sequence takes it once.
[[gnu::always_inline]] inline double offset(uint32_t seed, uint32_t sequence, uint32_t dimension) {
  const uint64_t word =
      dimension < kDimensionWords.size() ? kDimensionWords[dimension] : mix64(uint64_t(dimension) + kDimensionSalt);
  const uint64_t h = mix64((uint64_t(seed) << 32 | sequence) ^ word);
  return double(uint32_t(h)) * (1.0 / 4294967296.0);
}

// value() of sample `index` of the dimension whose offset() is given.
[[gnu::always_inline]] inline float valueAt(double offset, uint32_t index, uint32_t dimension) {
  // The first sample of a sequence (index 0) is its offset alone.
  double r = offset;
  if (index > 0) r += radicalInverse(index, kPrimes[dimension % 16]);
  if (r >= 1.0) r -= 1.0;
  float f = float(r);
  if (f >= 1.0f) f = std::nextafter(1.0f, 0.0f);
  return f;
}

// DMCSampler::value itself (the dimension is mostly a constant where it is inlined).
[[gnu::always_inline]] inline float value(uint32_t seed, uint32_t sequence, uint32_t index, uint32_t dimension) {
  return valueAt(offset(seed, sequence, dimension), index, dimension);
}


}  // namespace NUtils::dmc
