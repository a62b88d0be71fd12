/*
 * Builds two shuffled digit tables once per process and turns hashed sample identities into values
 * in [0, 1) through them. The ready flag is set last, so a thread that sees it set also sees both
 * tables. The sample lookups read the tables without testing the flag, so initQuasiRandomTables
 * must have finished before them; hashPixel uses just the rotation constants and works without it.
 */
#include "plugins/engines/rt/quasirandom.h"

#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <utility>

namespace NUtils {
namespace {

// The 48-bit linear congruential generator of the drand48 family; a draw is rounded to float.
class Lcg48 {
 public:
  explicit Lcg48(uint64_t seed) : m_state(seed) {}
  float draw() {
    m_state = (m_state * 0x5DEECE66Dull + 11u) & ((1ull << 48) - 1);
    // The top 30 of the 48 bits become a fraction of 2^30. The double is below 1, but rounding to
    // float can give exactly 1.
    return float(double(m_state >> 18) * (1.0 / 1073741824.0));
  }

 private:
  uint64_t m_state;
};

// The scrambled radix table of `levels` digits in base `base`: each level appends one digit to
// every entry, the digit order shuffled per entry by the generator.
std::unique_ptr<uint16_t[]> buildTable(uint32_t base, int levels, uint64_t seed, bool invert) {
  uint32_t count = 1;
  for (int i = 0; i < levels; i++) count *= base;
  auto table = std::make_unique<uint16_t[]>(count);
  auto scratch = std::make_unique<uint16_t[]>(count);
  Lcg48 rng(seed);
  // The order left by one entry's shuffle is where the next one starts, so resetting this array
  // per entry would change the tables.
  uint32_t digits[3] = {0, 1, 2};
  table[0] = 0;
  uint32_t m = 1;
  for (int level = 0; level < levels; level++) {
    for (uint32_t i = 0; i < m; i++) {
      for (uint32_t j = 0; j + 1 < base; j++) {
        const float u = rng.draw();
        uint32_t k = uint32_t(float(base - j) * u) + j;
        // A draw of exactly 1 would index one past the last digit.
        if (k >= base) k = base - 1;
        std::swap(digits[j], digits[k]);
      }
      // The new digit is the highest of the index but the lowest of the value, so neighbouring
      // indices get values far apart. Writing into table directly would fail: the j = 0 slot is
      // entry i itself, still read for j = 1.
      for (uint32_t j = 0; j < base; j++) scratch[i + j * m] = uint16_t(table[i] * base + digits[j]);
    }
    m *= base;
    std::copy(scratch.get(), scratch.get() + m, table.get());
  }
  if (invert) {
    for (uint32_t i = 0; i < count; i++) scratch[table[i]] = uint16_t(i);
    std::swap(table, scratch);
  }
  return table;
}

struct QuasiRandomTables {
  std::unique_ptr<uint16_t[]> digits3;
  std::unique_ptr<uint16_t[]> perm2;
  const double cosAngle = double(std::cos(-0.40142572f));
  const double sinAngle = double(std::sin(-0.40142572f));
  std::mutex buildLock;
  std::atomic<bool> ready{false};
};

QuasiRandomTables& tables() {
  static QuasiRandomTables t;
  return t;
}

}  // namespace

uint16_t reverseBits16(uint16_t v) {
  uint32_t x = v;
  // Swaps bytes, then nibbles, pairs and single bits: 0x0001 becomes 0x0100, 0x1000, 0x4000 and
  // 0x8000.
  x = ((x >> 8) & 0x00FF) | ((x & 0x00FF) << 8);
  x = ((x >> 4) & 0x0F0F) | ((x & 0x0F0F) << 4);
  x = ((x >> 2) & 0x3333) | ((x & 0x3333) << 2);
  x = ((x >> 1) & 0x5555) | ((x & 0x5555) << 1);
  return uint16_t(x);
}

uint32_t reverseBits32(uint32_t x) {
  x = (x >> 16) | (x << 16);
  x = ((x >> 8) & 0x00FF00FFu) | ((x & 0x00FF00FFu) << 8);
  x = ((x >> 4) & 0x0F0F0F0Fu) | ((x & 0x0F0F0F0Fu) << 4);
  x = ((x >> 2) & 0x33333333u) | ((x & 0x33333333u) << 2);
  x = ((x >> 1) & 0x55555555u) | ((x & 0x55555555u) << 1);
  return x;
}

void initQuasiRandomTables() {
  QuasiRandomTables& t = tables();
  if (t.ready.load(std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> hold(t.buildLock);
  // Another thread may have built the tables while this one waited; the lock already orders that
  // write, so a relaxed load is enough.
  if (t.ready.load(std::memory_order_relaxed)) return;
  // A failed allocation throws before ready is set and the lock is released by the guard.
  auto perm2 = buildTable(2, 16, 1, true);
  auto digits3 = buildTable(3, 10, 2, false);
  t.perm2 = std::move(perm2);
  t.digits3 = std::move(digits3);
  t.ready.store(true, std::memory_order_release);
}

const uint16_t* quasiRandomPerm2() {
  QuasiRandomTables& t = tables();
  return t.ready.load(std::memory_order_acquire) ? t.perm2.get() : nullptr;
}

const uint16_t* quasiRandomDigits3() {
  QuasiRandomTables& t = tables();
  return t.ready.load(std::memory_order_acquire) ? t.digits3.get() : nullptr;
}

double getQuasiRandomSample(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t) {
  const QuasiRandomTables& t = tables();
  const uint32_t h = quasiRandomHash(a, b, c, d);
  const uint32_t v = (uint32_t(t.perm2[h & 0xFFFF]) << 16) + t.perm2[h >> 16];
  if (!(d & 1)) return double(v) / 4294967296.0;
  const uint32_t w = reverseBits32(v);
  // The sum is at most 59049 x 59049 - 1 = 3486784400, which fits 32 bits and keeps the quotient
  // below 1.
  const uint32_t sum = uint32_t(t.digits3[w % kDigits3Count]) * kDigits3Count + t.digits3[(w / kDigits3Count) % kDigits3Count];
  return double(sum) / 3486784401.0;
}

float getQuasiRandomSampleF(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t) {
  const QuasiRandomTables& t = tables();
  const uint16_t v = t.perm2[quasiRandomHash(a, b, c, d) & 0xFFFF];
  if (!(d & 1)) return float(v) / 65536.0f;
  // Reversed values reach 65535, so the remainder folds the top 6487 onto the first entries.
  return float(t.digits3[reverseBits16(v) % kDigits3Count]) / float(kDigits3Count);
}

void getQuasiRandomSample2D(uint32_t a, uint32_t b, uint32_t c, uint32_t d, float& u, float& v) {
  const QuasiRandomTables& t = tables();
  const uint16_t p = t.perm2[quasiRandomHash(a, b, c, d) & 0xFFFF];
  u = float(p) / 65536.0f;
  v = float(t.digits3[reverseBits16(p) % kDigits3Count]) / float(kDigits3Count);
}

uint32_t hashPixel(int x, int y) {
  const QuasiRandomTables& t = tables();
  const double r0 = double(x) * t.cosAngle - double(y) * t.sinAngle;
  const double f = r0 - std::floor(r0);
  const double r = std::sin(f * 227.0 * double(3.14159274f)) * 16777215.0;
  // The sine may be negative: going through int32_t wraps a floor of -2 to 0xFFFFFE, where a
  // direct cast to unsigned would be undefined.
  return uint32_t(int32_t(std::floor(r))) & 0xFFFFFFu;
}

}  // namespace NUtils
