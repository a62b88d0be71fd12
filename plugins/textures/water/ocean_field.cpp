/*
 * Simulates a periodic patch of ocean by shaping random waves in the frequency domain and
 * transforming them into height and sideways displacement grids. buildSpectrum fills the starting
 * waves, evolve turns their phases to a given time, and the build steps run the 2D transform and
 * record value ranges. The order matters: evolve writes a fresh spectrum into H, buildChoppy reads
 * it, and buildHeight then overwrites it with heights. Work is split by rows or blocks of lines,
 * with private scratch space and ranges for each worker. Lookups blend four grid cells and wrap at
 * the edges.
 */
#include "plugins/textures/water/ocean_field.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "sdk/utils/multithreaded_for.h"

namespace nyra_TexWater {

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kGravity = 9.81f;

// A power of two has a single set bit: 8 & 7 is 0, while 6 & 5 is 4.
bool transformable(int n) { return n >= 4 && (n & (n - 1)) == 0; }

// The tables of one transform length: the bit-reversed index pairs and the twiddles
// e^(-2 pi i k / n), k < n / 2, from a rotation recurrence in double precision.
struct FFTPlan {
  explicit FFTPlan(int n) : n(n), wr(size_t(n / 2)), wi(size_t(n / 2)) {
    // j counts in bit-reversed order by carrying from the top bit down. For n = 8 it runs 4, 2, 6,
    // 1, 5, 3, 7.
    for (int i = 1, j = 0; i < n; ++i) {
      int bit = n >> 1;
      for (; j & bit; bit >>= 1) j ^= bit;
      j ^= bit;
      // Keeping only i < j lists each pair once, since a second swap would undo the first. For n =
      // 8 that leaves (1, 4) and (3, 6).
      if (i < j) swaps.push_back({i, j});
    }
    const double angle = -2.0 * 3.14159265358979323846 / double(n);
    const double cr0 = std::cos(angle), ci0 = std::sin(angle);
    double cr = 1.0, ci = 0.0;
    for (int k = 0; k < n / 2; ++k) {
      wr[size_t(k)] = float(cr);
      wi[size_t(k)] = float(ci);
      // Held apart because the line for ci still needs the old cr.
      const double next = cr * cr0 - ci * ci0;
      ci = cr * ci0 + ci * cr0;
      cr = next;
    }
  }
  // Works in place and applies no 1/n scaling. The swaps must come first, as the butterflies
  // expect bit-reversed input.
  void run(float* re, float* im) const {
    for (const auto& [i, j] : swaps) {
      std::swap(re[i], re[j]);
      std::swap(im[i], im[j]);
    }
    for (int len = 2; len <= n; len <<= 1) {
      // step lets the shorter stages share the full-length twiddle table: for n = 8 and len = 4, k
      // = 1 reads entry 2, a quarter turn.
      const int half = len >> 1, step = n / len;
      for (int i = 0; i < n; i += len)
        for (int k = 0; k < half; ++k) {
          const float tr = wr[size_t(k * step)], ti = wi[size_t(k * step)];
          const int a = i + k, b = a + half;
          const float xr = re[b] * tr - im[b] * ti, xi = re[b] * ti + im[b] * tr;
          // Element b is written first because it needs a before the sum below changes it.
          re[b] = re[a] - xr;
          im[b] = im[a] - xi;
          re[a] += xr;
          im[a] += xi;
        }
    }
  }
  int n;
  std::vector<float> wr, wi;
  std::vector<std::pair<int, int>> swaps;
};

// One pass of a 2D transform, over the rows or the columns, in blocks of kBlock adjacent lines
// (so columns are read a cache line at a time); a worker copies a block into scratch arrays of
// its own and transforms every line on its own.
class FFTPass : public MultiThreadedFor {
 public:
  static constexpr int kBlock = 8;
  FFTPass(Complex* grid, int n, bool columns, int jobs)
      : grid(grid), n(n), columns(columns), plan(n), scratch(new float[size_t(2) * kBlock * size_t(jobs) * size_t(n)]) {}
  int blocks() const { return (n + kBlock - 1) / kBlock; }
  void body(int block, int worker) override {
    // Each worker owns 2 * kBlock lines of scratch, the real parts followed by the imaginary ones,
    // so worker must stay below the jobs given to the constructor.
    float* re = scratch.get() + size_t(2 * kBlock) * size_t(worker) * size_t(n);
    float* im = re + size_t(kBlock) * size_t(n);
    {
      // The last block is cut short when n is not a multiple of kBlock, as with n = 4.
      const int first = block * kBlock, count = std::min(kBlock, n - first);
      if (columns) {
        for (int k = 0; k < n; ++k) {
          const Complex* row = grid + size_t(k) * size_t(n) + size_t(first);
          for (int c = 0; c < count; ++c) {
            re[size_t(c) * size_t(n) + size_t(k)] = row[c].re;
            im[size_t(c) * size_t(n) + size_t(k)] = row[c].im;
          }
        }
      } else {
        for (int c = 0; c < count; ++c) {
          const Complex* row = grid + size_t(first + c) * size_t(n);
          for (int k = 0; k < n; ++k) {
            re[size_t(c) * size_t(n) + size_t(k)] = row[k].re;
            im[size_t(c) * size_t(n) + size_t(k)] = row[k].im;
          }
        }
      }
      // Rows and columns alike lie contiguous in scratch by now, so one plan serves both passes.
      for (int c = 0; c < count; ++c) plan.run(re + size_t(c) * size_t(n), im + size_t(c) * size_t(n));
      if (columns) {
        for (int k = 0; k < n; ++k) {
          Complex* row = grid + size_t(k) * size_t(n) + size_t(first);
          for (int c = 0; c < count; ++c)
            row[c] = Complex{re[size_t(c) * size_t(n) + size_t(k)], im[size_t(c) * size_t(n) + size_t(k)]};
        }
      } else {
        for (int c = 0; c < count; ++c) {
          Complex* row = grid + size_t(first + c) * size_t(n);
          for (int k = 0; k < n; ++k)
            row[k] = Complex{re[size_t(c) * size_t(n) + size_t(k)], im[size_t(c) * size_t(n) + size_t(k)]};
        }
      }
    }
  }
  const char* getThreadName() override { return columns ? "FFTCols" : "FFTRows"; }

 private:
  Complex* grid;
  int n;
  bool columns;
  FFTPlan plan;
  std::unique_ptr<float[]> scratch;
};

// The spectrum is stored with zero frequency at n / 2 instead of 0. That shift shows up after the
// transform as a factor of -1 on every other cell, which this sign cancels.
float checkerSign(int i, int j) { return ((i + j) & 1) ? -1.0f : 1.0f; }

// Runs row(i, worker) for every row of an n-row grid on `jobs` workers of the pool (the calling
// thread, worker 0, without one).
template <class Row>
void forRows(int n, ThreadManager* pool, int jobs, const Row& row) {
  struct Job : MultiThreadedFor {
    explicit Job(const Row& row) : row(row) {}
    void body(int i, int worker) override { row(i, worker); }
    const Row& row;
  } job(row);
  job.run(jobs > 1 ? pool : nullptr, n, jobs);
}

// Per-worker ranges merged after a pass.
struct Range {
  // The limits start inverted, so the first value sets both and a worker that got no rows does not
  // affect the merge.
  float low = 1e18f, high = -1e18f;
  void add(float v) {
    low = std::min(low, v);
    high = std::max(high, v);
  }
};

}  // namespace

void WaterRandom::seed(int seed) {
  rand.state = uint64_t(int64_t(seed));
  rand.step();
}

// Marsaglia's polar method: a random point inside the unit circle yields two independent normal
// values. s = 0 is rejected because of the logarithm and the division, so the number of uniform
// draws varies.
void WaterRandom::gaussianPair(float& g1, float& g2) {
  double x1, x2, s;
  do {
    x1 = 2.0 * double(uniform()) - 1.0;
    x2 = 2.0 * double(uniform()) - 1.0;
    s = x1 * x1 + x2 * x2;
  } while (s >= 1.0 || s == 0.0);
  const double f = std::sqrt(-2.0 * std::log(s) / s);
  g1 = float(x1 * f);
  g2 = float(x2 * f);
}

// Other lengths leave the arrays untouched, without any report.
void fft(float* re, float* im, int n) {
  if (transformable(n)) FFTPlan(n).run(re, im);
}

void fft2d(Complex* grid, int n, ThreadManager* pool, int jobs) {
  if (!transformable(n)) return;
  // More workers than blocks would be idle: n = 64 has 8 blocks, so at most 8 jobs.
  jobs = std::clamp(jobs, 1, (n + FFTPass::kBlock - 1) / FFTPass::kBlock);
  if (jobs < 2) pool = nullptr;
  FFTPass rows(grid, n, false, jobs);
  rows.run(pool, rows.blocks(), jobs);
  // The column pass reads what the row pass wrote in every row, so the rows must be finished
  // first.
  FFTPass cols(grid, n, true, jobs);
  cols.run(pool, cols.blocks(), jobs);
}

// Sizes and zeroes all four grids. outOfDate forces the next buildSpectrum to run even with
// unchanged parameters.
void OceanField::allocate(int side) {
  n = side;
  const size_t count = size_t(n) * size_t(n);
  for (std::vector<Complex>* g : {&H, &H0, &Dx, &Dy}) g->assign(count, Complex{});
  outOfDate = true;
  maxH = minH = minDx = minDy = maxDx = maxDy = 0.0f;
}

void OceanField::release() {
  // Swapping with an empty vector gives the memory back, which clear() would not do.
  for (std::vector<Complex>* g : {&H, &H0, &Dx, &Dy}) std::vector<Complex>().swap(*g);
  n = 0;
}

// Cell n / 2 is the zero wave, with negative frequencies below it. For n = 8 and Lx = 100, i = 5
// gives kx = 6.283 / 100 = 0.063. Lx and Ly must not be zero.
void OceanField::waveVector(int i, int j, float& kx, float& ky) const {
  kx = float(i - n / 2) * kTwoPi / Lx;
  ky = float(j - n / 2) * kTwoPi / Ly;
}

void OceanField::buildSpectrum(float wx, float wy, float m, int seed) {
  const auto same = [](float a, float b) { return std::fabs(a - b) < 1e-6f; };
  // Compares with the values of the last rebuild, not the last call, so small changes add up until
  // they trigger a new spectrum.
  if (!outOfDate && same(m, lastM) && same(wx, lastWx) && same(wy, lastWy) && same(Lx, lastLx) && same(Ly, lastLy) &&
      seed == lastSeed)
    return;
  outOfDate = false;
  lastM = m, lastWx = wx, lastWy = wy, lastLx = Lx, lastLy = Ly, lastSeed = seed;
  WaterRandom random;
  random.seed(seed);
  const float w2 = wx * wx + wy * wy;
  const float L = w2 / kGravity;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      float kx, ky;
      waveVector(i, j, kx, ky);
      const float k2 = kx * kx + ky * ky;
      float P = 0.0f;
      // The zero wave and a calm wind would divide by zero, so they get no energy.
      if (k2 != 0.0f && !(w2 < 1e-6f)) {
        const float kw = kx * wx + ky * wy;
        // Squared cosine of the angle between wave and wind. The weight 1 + m * (c - 1) ignores
        // direction at m = 0; across the wind, where c = 0, m = 0.5 halves the energy.
        const float c = kw * kw / (k2 * w2);
        // Phillips spectrum: the first exponential suppresses waves much longer than L, and the
        // last one damps short waves.
        P = 0.0081f * std::exp(-1.0f / (k2 * L * L)) / (k2 * k2) * (1.0f + m * (c - 1.0f)) * std::exp(-std::sqrt(k2));
        // A direction weight above 1 turns the spectrum negative across the wind: no waves there.
        if (!(P > 0.0f)) P = 0.0f;
      }
      float g1, g2;
      // Drawn even where P is 0, so each cell keeps its random numbers when the wind changes. The
      // loop order is part of the result for a given seed.
      random.gaussianPair(g1, g2);
      // 1 / sqrt(2) splits the energy P evenly between the real and imaginary parts.
      const float a = std::sqrt(P) * 0.70710677f;
      H0[size_t(i) * size_t(n) + size_t(j)] = Complex{g1 * a, g2 * a};
    }
}

// Starts from H0 and not from the previous H, so any time can be computed directly and H becomes a
// spectrum again after buildHeight has overwritten it.
void OceanField::evolve(float t, float rate, ThreadManager* pool, int jobs) {
  const float tau = -t * rate;
  jobs = std::clamp(jobs, 1, std::max(n, 1));
  forRows(n, pool, jobs, [&](int i, int) {
    for (int j = 0; j < n; ++j) {
      float kx, ky;
      waveVector(i, j, kx, ky);
      // Deep-water dispersion: long waves oscillate more slowly, and k = 1 gives sqrt(9.81) = 3.13
      // radians per unit of time.
      const float omega = std::sqrt(kGravity * std::sqrt(kx * kx + ky * ky));
      const float phi = omega * tau, c = std::cos(phi), s = std::sin(phi);
      const size_t e = size_t(i) * size_t(n) + size_t(j);
      const Complex h0 = H0[e];
      H[e] = Complex{h0.re * c - h0.im * s, h0.re * s + h0.im * c};
    }
  });
}

// Needs H as evolve left it, so it has to run before buildHeight.
void OceanField::buildChoppy(ThreadManager* pool, int jobs) {
  jobs = std::clamp(jobs, 1, std::max(n, 1));
  forRows(n, pool, jobs, [&](int i, int) {
    for (int j = 0; j < n; ++j) {
      float kx, ky;
      waveVector(i, j, kx, ky);
      const float k = std::sqrt(kx * kx + ky * ky);
      const size_t e = size_t(i) * size_t(n) + size_t(j);
      // The zero wave has no direction, so its cell is cleared instead of dividing by k = 0.
      Dx[e] = k != 0.0f ? Complex{0.0f, -(kx / k) * H[e].im} : Complex{};
      Dy[e] = k != 0.0f ? Complex{0.0f, -(ky / k) * H[e].im} : Complex{};
    }
  });
  fft2d(Dx.data(), n, pool, jobs);
  fft2d(Dy.data(), n, pool, jobs);
  std::vector<Range> rx(static_cast<size_t>(jobs)), ry(static_cast<size_t>(jobs));
  forRows(n, pool, jobs, [&](int i, int worker) {
    for (int j = 0; j < n; ++j) {
      const float f = 0.29f * checkerSign(i, j);
      const size_t e = size_t(i) * size_t(n) + size_t(j);
      Dx[e] = Complex{Dx[e].re * f, Dx[e].im * f};
      Dy[e] = Complex{Dy[e].re * f, Dy[e].im * f};
      // The ranges cover the imaginary part because displacementAt reads that one.
      rx[size_t(worker)].add(Dx[e].im);
      ry[size_t(worker)].add(Dy[e].im);
    }
  });
  minDx = minDy = 1e18f;
  maxDx = maxDy = -1e18f;
  for (int a = 0; a < jobs; ++a) {
    minDx = std::min(minDx, rx[size_t(a)].low), maxDx = std::max(maxDx, rx[size_t(a)].high);
    minDy = std::min(minDy, ry[size_t(a)].low), maxDy = std::max(maxDy, ry[size_t(a)].high);
  }
}

// Transforms H in place, so a second call without evolve in between would transform the heights
// themselves.
void OceanField::buildHeight(ThreadManager* pool, int jobs) {
  jobs = std::clamp(jobs, 1, std::max(n, 1));
  fft2d(H.data(), n, pool, jobs);
  std::vector<Range> rh(static_cast<size_t>(jobs));
  forRows(n, pool, jobs, [&](int i, int worker) {
    for (int j = 0; j < n; ++j) {
      Complex& h = H[size_t(i) * size_t(n) + size_t(j)];
      // Only the real part gets its sign corrected; heightAt does not use the other.
      h.re *= checkerSign(i, j);
      rh[size_t(worker)].add(h.re);
    }
  });
  minH = 1e18f;
  maxH = -1e18f;
  for (const Range& r : rh) minH = std::min(minH, r.low), maxH = std::max(maxH, r.high);
}

float OceanField::bilinear(const std::vector<Complex>& grid, bool imaginary, float x, float y) const {
  if (n <= 0) return 0.0f;
  const float X = x * float(n), Y = y * float(n);
  // x = 1 would index column n; the limit makes it the last column with fx = 1, which yields
  // column 0.
  const int c = std::min(int(X), n - 1), r = std::min(int(Y), n - 1);
  const float fx = X - float(c), fy = Y - float(r);
  const int c1 = c + 1 == n ? 0 : c + 1, r1 = r + 1 == n ? 0 : r + 1;
  const auto at = [&](int row, int col) {
    const Complex& v = grid[size_t(row) * size_t(n) + size_t(col)];
    return imaginary ? v.im : v.re;
  };
  return ((1.0f - fx) * (1.0f - fy) * at(r, c) + (1.0f - fx) * fy * at(r1, c) + fx * (1.0f - fy) * at(r, c1) +
          fx * fy * at(r1, c1)) *
         0.25f;
}

float OceanField::heightAt(float x, float y) const { return bilinear(H, false, x, y); }

void OceanField::displacementAt(float x, float y, float& dx, float& dy) const {
  dx = bilinear(Dx, true, x, y);
  dy = bilinear(Dy, true, x, y);
}

}  // namespace nyra_TexWater
