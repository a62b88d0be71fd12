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

// Adds the digits of index in the base to r, reversed behind the point: the lowest weighs f, each
// next one the weight before it times 1 / base. A base given as a constant
// (std::integral_constant) turns the divisions into multiplications.
template <class Base>
constexpr double addReversedDigits(uint32_t index, Base base, double r, double f) {
  const double inv = 1.0 / double(base);
  while (index > 0) {
    r += double(index % base) * f;
    index /= base;
    f *= inv;
  }
  return r;
}

template <class Base>
inline double reversedDigits(uint32_t index, Base base) {
  return addReversedDigits(index, base, 0.0, 1.0 / double(base));
}

// The sums of the lowest Digits digits in the base of every index below base^Digits, and the
// weight of the digit above them: addReversedDigits' state after those digits (a sum stops early
// only where the digits left are zeros, which add nothing), from which the higher digits go on
// with the very same operations.
template <uint32_t Base, int Digits>
struct LowDigitSums {
  static constexpr uint32_t kCount = [] {
    uint32_t n = 1;
    for (int k = 0; k < Digits; ++k) n *= Base;
    return n;
  }();
  std::array<double, kCount> sums{};
  double nextWeight = 0.0;
};

template <uint32_t Base, int Digits>
inline constexpr LowDigitSums<Base, Digits> kLowDigitSums = [] {
  LowDigitSums<Base, Digits> t;
  const std::integral_constant<uint32_t, Base> base;
  for (uint32_t i = 0; i < t.kCount; ++i) t.sums[i] = addReversedDigits(i, base, 0.0, 1.0 / double(Base));
  const double inv = 1.0 / double(Base);
  t.nextWeight = inv;
  for (int k = 0; k < Digits; ++k) t.nextWeight *= inv;
  return t;
}();

// reversedDigits with the low digits read from their table.
template <uint32_t Base, int Digits>
inline double reversedDigitsByTable(uint32_t index) {
  const LowDigitSums<Base, Digits>& t = kLowDigitSums<Base, Digits>;
  return addReversedDigits(index / t.kCount, std::integral_constant<uint32_t, Base>(), t.sums[index % t.kCount],
                           t.nextWeight);
}

inline double radicalInverse(uint32_t index, uint32_t base) {
  using std::integral_constant;
  switch (base) {
    // In base 2 every partial sum of the digits is exact, so the reversed bits are the very sum.
    case 2: return double(reverseBits(index)) * (1.0 / 4294967296.0);
    // The base of the second dimension, which most samples ask for: its six low digits (the whole
    // index of most samples) from a table of 5.7 KB.
    case 3: return reversedDigitsByTable<3, 6>(index);
    case 5: return reversedDigits(index, integral_constant<uint32_t, 5>());
    case 7: return reversedDigits(index, integral_constant<uint32_t, 7>());
    case 11: return reversedDigits(index, integral_constant<uint32_t, 11>());
    case 13: return reversedDigits(index, integral_constant<uint32_t, 13>());
    default: return reversedDigits(index, base);
  }
}

// The offset that rotates a dimension of a sequence for a seed: a hash of the three, the value of
// the sequence's first sample (index 0).
[[gnu::always_inline]] inline double offset(uint32_t seed, uint32_t sequence, uint32_t dimension) {
  const uint64_t word =
      dimension < kDimensionWords.size() ? kDimensionWords[dimension] : mix64(uint64_t(dimension) + kDimensionSalt);
  const uint64_t h = mix64((uint64_t(seed) << 32 | sequence) ^ word);
  return double(uint32_t(h)) * (1.0 / 4294967296.0);
}

// The value of sample `index` of a dimension rotated by its offset (a loop over the samples of one
// sequence and seed takes the offset once).
[[gnu::always_inline]] inline float valueAt(double offset, uint32_t index, uint32_t dimension) {
  double r = offset;
  if (index > 0) r += radicalInverse(index, kPrimes[dimension % 16]);
  if (r >= 1.0) r -= 1.0;
  float f = float(r);
  if (f >= 1.0f) f = std::nextafter(1.0f, 0.0f);
  return f;
}

// The key of a run of a sequence for a seed, the first index of the run's samples `start`
// (SampleRuns::run picks where its fresh samples start by it): a hash of its own, which no
// dimension's rotation shares.
inline uint32_t runKey(uint32_t seed, uint32_t sequence, uint32_t start) {
  return uint32_t(mix64((uint64_t(seed) << 32 | sequence) ^ mix64(uint64_t(start) ^ 0xD1B54A32D192ED03ull)) >> 32);
}

// DMCSampler::value itself (the dimension is mostly a constant where it is inlined).
[[gnu::always_inline]] inline float value(uint32_t seed, uint32_t sequence, uint32_t index, uint32_t dimension) {
  return valueAt(offset(seed, sequence, dimension), index, dimension);
}

// A bijection of [0, count) picked by key: invertible steps on the bits below count's power of
// two (xor and add of the key, odd products, right shifts folded in), repeated until the value
// falls below count (cycle walking). Indices at or past count are their own image.
inline uint32_t shuffle(uint32_t index, uint32_t count, uint32_t key) {
  if (count < 2 || index >= count) return index;
  const uint32_t mask = ~0u >> __builtin_clz(count - 1);
  do {
    index ^= key;
    index *= 0xE170893Du;
    index ^= key >> 16;
    index ^= (index & mask) >> 4;
    index ^= key >> 8;
    index *= 0x0929EB3Fu;
    index ^= key >> 23;
    index ^= (index & mask) >> 1;
    index *= 1u | key >> 27;
    index *= 0x6935FA69u;
    index ^= (index & mask) >> 11;
    index *= 0x74DCB303u;
    index ^= (index & mask) >> 2;
    index *= 0x9E501CC3u;
    index ^= (index & mask) >> 2;
    index *= 0xC860A3DFu;
    index &= mask;
    index ^= index >> 5;
  } while (index >= count);
  return (index + key % count) % count;
}

}  // namespace NUtils::dmc
