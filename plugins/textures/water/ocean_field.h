// The animated ocean of the water texture: a wind-driven wave spectrum with seeded Gaussian
// amplitudes, evolved to a time and turned into a periodic height field and two horizontal
// displacement fields by two-dimensional FFTs whose row and column passes run on a thread pool.
#pragma once

#include <cstdint>
#include <vector>

#include "plugins/textures/base/random.h"

namespace NUtils {
class ProgressCallback;
class ThreadManager;
}  // namespace NUtils

namespace nyra_TexWater {
using namespace NUtils;

// The water's generator: texbase's sine-perturbed drand48, seeded by one step from the seed itself.
class WaterRandom {
 public:
  void seed(int seed);
  float uniform() { return rand.nextFloat(); }
  // Two normal deviates by the polar method.
  void gaussianPair(float& g1, float& g2);

 private:
  SineRand48 rand;
};

struct Complex {
  float re = 0.0f, im = 0.0f;
};

// An in-place radix-2 transform of length n (a power of two of at least 4; anything else is left
// as it is) with exponent sign -1 and no normalisation.
void fft(float* re, float* im, int n);
// The transform of every row, then of every column, of an n x n grid, element (i, j) at i n + j;
// each pass runs on `jobs` workers of the pool (null: on the calling thread).
void fft2d(Complex* grid, int n, ThreadManager* pool, int jobs);

class OceanField {
 public:
  // n x n zeroed grids; the spectrum is out of date.
  void allocate(int n);
  void release();
  int size() const { return n; }

  // The initial spectrum for the wind (wx, wy) and direction weight m, drawn from the generator
  // seeded with seed; kept while none of them nor the patch lengths changed.
  void buildSpectrum(float wx, float wy, float m, int seed);
  // H0 moved to the time t at the rate. This and the passes below run their rows on `jobs`
  // workers of the pool (null: on the calling thread).
  void evolve(float t, float rate, ThreadManager* pool, int jobs);
  // The displacement fields from H (before H is transformed), transformed, with their ranges.
  void buildChoppy(ThreadManager* pool, int jobs);
  // H transformed into the height field, with its range.
  void buildHeight(ThreadManager* pool, int jobs);

  // Bilinear lookups on the unit square of the grid (x, y in [0, 1)).
  float heightAt(float x, float y) const;
  void displacementAt(float x, float y, float& dx, float& dy) const;

  float Lx = 128.0f, Ly = 128.0f;
  std::vector<Complex> H, H0, Dx, Dy;
  float maxH = 0.0f, minH = 0.0f, minDx = 0.0f, minDy = 0.0f, maxDx = 0.0f, maxDy = 0.0f;

 private:
  void waveVector(int i, int j, float& kx, float& ky) const;
  float bilinear(const std::vector<Complex>& grid, bool imaginary, float x, float y) const;

  int n = 0;
  bool outOfDate = true;
  float lastWx = 0.0f, lastWy = 0.0f, lastM = 0.0f, lastLx = 0.0f, lastLy = 0.0f;
  int lastSeed = 0;
};

}  // namespace nyra_TexWater
