// The 48-bit linear congruential generator of drand48 with every step perturbed by the sine of
// its state, and the per-tile random numbers of the mapped textures' placement jitter.
#pragma once

#include <cstdint>

namespace NUtils {

class SineRand48 {
 public:
  explicit SineRand48(uint64_t seed = 1) { setSeed(seed); }
  void setSeed(uint64_t seed) { state = seed & kMask48; }
  // One step: x = state * 0x5DEECE66D + 11 (mod 2^64); the new state is x plus the upper 32 bits
  // of the double sin(x >> 16, arithmetic), mod 2^48.
  uint64_t step();
  // The next number in [0, 1): the top 30 of the 48 state bits.
  double nextDouble() { return double(step() >> 18) * (1.0 / 1073741824.0); }
  float nextFloat() { return float(nextDouble()); }

  static constexpr uint64_t kMask48 = (uint64_t(1) << 48) - 1;
  uint64_t state = 0;
};

// The sequence textures draw their frame-start samples from: SineRand48 restarted at state 1 with
// one step taken.
class FrameSampleSequence {
 public:
  FrameSampleSequence() { restart(); }
  void restart() {
    rand.setSeed(1);
    rand.step();
  }
  float draw() { return rand.nextFloat(); }

 private:
  SineRand48 rand;
};

// Two random numbers in [0, 1) for the tile (iu, iv); the same tile always gets the same pair.
void tileRandom(int iu, int iv, float& r1, float& r2);

}  // namespace NUtils
