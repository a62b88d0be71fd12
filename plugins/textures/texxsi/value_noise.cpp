#include "plugins/textures/texxsi/value_noise.h"

#include <cmath>
#include <cstdint>

namespace nyra_TexXSI {

namespace {

// The lattice index of a coordinate and the spline weights of its fraction.
uint32_t lattice(float c, float w[3]) {
  float s = c + 39999.5f;
  // Truncation is a floor only for non-negative values, and the integer must exist.
  if (!(s >= 0.0f)) s = 0.0f;
  if (s > 1e9f) s = 1e9f;
  const int32_t i = int32_t(s);
  const float f = s - float(i);
  w[0] = 0.5f - f + 0.5f * f * f;
  w[2] = 0.5f * f * f;
  w[1] = 1.0f - w[0] - w[2];
  return uint32_t(i);
}

}  // namespace

float valueNoise(float x, float y, float z) {
  float wx[3], wy[3], wz[3];
  const uint32_t ix = lattice(x, wx), iy = lattice(y, wy), iz = lattice(z, wz);
  // Unsigned arithmetic wraps modulo 2^32, a multiple of the table size.
  const uint32_t base = ix * 1341u + iy * 719u + iz * 2031u;
  float sum = 0.0f;
  for (uint32_t j = 0; j < 3; ++j)
    for (uint32_t k = 0; k < 3; ++k) {
      const float wjk = wx[j] * wy[k];
      for (uint32_t l = 0; l < 3; ++l)
        sum += wjk * wz[l] * kValueNoiseTable[(base + 1341u * j + 719u * k + 2031u * l) & 0xFFFFu];
    }
  return sum;
}

}  // namespace nyra_TexXSI
