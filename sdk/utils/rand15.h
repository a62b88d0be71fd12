// The pseudo-random sequence of a C run time whose rand() gives 15 bits: state = state * 214013 +
// 2531011, each draw bits 16 to 30 of the new state. One generator per user, never process-wide.
#pragma once

#include <cstdint>

namespace NUtils {

class Rand15 {
 public:
  static constexpr int maxValue = 0x7fff;

  explicit Rand15(uint32_t seed = 1) : state(seed) {}
  void seed(uint32_t s) { state = s; }
  // The next draw, 0 to 32767.
  int next() {
    state = state * 214013u + 2531011u;
    return int((state >> 16) & 0x7fffu);
  }

  uint32_t state;
};

}  // namespace NUtils
