/*
 * Steps the sine-perturbed generator, and seeds a fresh one from a hash of the tile's indices so
 * that equal tiles give equal pairs.
 */
#include "plugins/textures/base/random.h"

#include <cmath>
#include <cstring>

namespace NUtils {

namespace {

// The cosine and sine of -23 degrees, taken in single precision once.
const float kAngle = -0.401425719f;
const double kCos = double(std::cos(kAngle));
const double kSin = double(std::sin(kAngle));

}  // namespace

uint64_t SineRand48::step() {
  const uint64_t x = state * 0x5DEECE66Dull + 11u;
  const double y = double(int64_t(x) >> 16);
  const double s = std::sin(y);
  uint64_t bits;
  std::memcpy(&bits, &s, sizeof bits);
  state = (x + (bits >> 32)) & kMask48;
  return state;
}

void tileRandom(int iu, int iv, float& r1, float& r2) {
  const double d = double(iu) * kCos - double(iv) * kSin;
  double t = d - std::trunc(d);
  if (t < 0.0) t += 1.0;
  const double f = std::floor(std::sin(t * 713.1415522098541) * 16777215.0);
  // The sine can be negative; the cast through int64_t keeps that defined, and the mask leaves 24
  // bits, so -1 becomes 0xFFFFFF.
  SineRand48 g(uint64_t(int64_t(f)) & 0xFFFFFFu);
  g.step();
  r1 = g.nextFloat();
  r2 = g.nextFloat();
}

}  // namespace NUtils
