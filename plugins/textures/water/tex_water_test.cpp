// The water texture: its library, the calm defaults, the FFT against a direct transform, the
// spectrum's repeatability on any number of threads, the wind's direction, the time, the wrap and
// the limits.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "plugins/textures/base/texture_checks.h"
#include "plugins/textures/base/texture_test_kit.h"
#include "plugins/textures/water/tex_water.h"
#include "sdk/interfaces/context.h"
#include "sdk/utils/thread_manager.h"

namespace NyraTextureTest {
namespace {

using nyra_TexWater::Complex;
using nyra_TexWater::TexWater;

TEST(TexWater, LoadsWithItsNameIdAndParameters) {
  const int fl = paramtype_float, in = paramtype_int, b = paramtype_bool;
  expectTextureLibrary({"nyra_TexWater.so", "TexWater", "Water Texture plugin for Nyra", 2007010701, -1,
                        {{"uvwgen", paramtype_object},
                         {"height_mult", fl, 1},
                         {"use_3d_mapping", b, 1},
                         {"wind_direction", fl, 0},
                         {"wind_magnitude", fl, 0},
                         {"wind_direction_mult", fl, 0},
                         {"choppy_mult", fl, 0},
                         {"movement_rate", fl, 1},
                         {"seed", in, 1},
                         {"resolution", in, 4},
                         {"patch_size", fl, 128}}});
}

TEST(WaterFFT, MatchesADirectTransform) {
  const int n = 8;
  std::vector<Complex> grid(size_t(n * n));
  for (int i = 0; i < n * n; ++i) grid[size_t(i)] = Complex{std::sin(0.7f * float(i)), std::cos(1.3f * float(i * i % 11))};
  const std::vector<Complex> input = grid;
  nyra_TexWater::fft2d(grid.data(), n, nullptr, 3);
  const double pi = 3.14159265358979323846;
  for (int u = 0; u < n; ++u)
    for (int v = 0; v < n; ++v) {
      std::complex<double> sum = 0.0;
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
          const Complex& x = input[size_t(i * n + j)];
          sum += std::complex<double>(x.re, x.im) * std::polar(1.0, -2.0 * pi * double(u * i + v * j) / n);
        }
      EXPECT_NEAR(grid[size_t(u * n + v)].re, sum.real(), 1e-4) << u << " " << v;
      EXPECT_NEAR(grid[size_t(u * n + v)].im, sum.imag(), 1e-4) << u << " " << v;
    }
  // Lengths that are not powers of two of at least 4 stay untransformed.
  for (int m : {2, 6}) {
    std::vector<float> re(size_t(m), 1.0f), im(size_t(m), 0.5f);
    nyra_TexWater::fft(re.data(), im.data(), m);
    for (int k = 0; k < m; ++k) EXPECT_EQ(re[size_t(k)], 1.0f) << m;
  }
}

struct Water {
  explicit Water(int resolution = 0) {
    tex.setInt("resolution", resolution);
    tex.setFloat("patch_size", 50.0f);
  }
  ~Water() {
    if (begun) tex->renderEnd(&renderer);
  }
  Water& windy(float magnitude = 12.0f, float direction = 30.0f) {
    tex.setFloat("wind_magnitude", magnitude);
    tex.setFloat("wind_direction", direction);
    tex.setFloat("choppy_mult", 40.0f);
    tex.setFloat("height_mult", 30.0f);
    return *this;
  }
  // Render begin (once) and the frame at time t on the pool with the share count.
  Water& frame(double t, NUtils::ThreadManager* pool = nullptr, int jobs = 1) {
    if (!begun) tex->renderBegin(&renderer);
    begun = true;
    tex->frameBegin(nullptr);
    tex->updateField(t, pool, jobs);
    return *this;
  }
  AColor at(float x, float y) {
    NyraContext rc;
    rc.hasHit = true;
    rc.point = TracePoint(x, y, 0.0);
    return tex->getTexColor(rc);
  }
  RecordRenderer renderer;
  Made<TexWater> tex;
  bool begun = false;
};

TEST(TexWater, CalmDefaults) {
  Water water(4);  // the default grid of 512 a side
  water.frame(0.0);
  ASSERT_EQ(water.tex->field.size(), 512);
  for (float x : {0.0f, 0.13f, 0.5f, 0.99f, -3.3f})
    expectColor(water.at(x, 0.37f), AColor(0.5f, 0.5f, 0.0f, 1.0f), std::to_string(x));
  AColor lo, hi;
  water.tex->getTexColorBounds(lo, hi);
  expectColor(lo, AColor(0.5f, 0.5f, 0.0f, 1.0f), "low");
  expectColor(hi, AColor(0.5f, 0.5f, 0.0f, 1.0f), "high");
}

bool sameField(const nyra_TexWater::OceanField& a, const nyra_TexWater::OceanField& b) {
  if (a.size() != b.size()) return false;
  for (size_t e = 0; e < a.H.size(); ++e)
    if (a.H[e].re != b.H[e].re || a.Dx[e].im != b.Dx[e].im || a.Dy[e].im != b.Dy[e].im) return false;
  return true;
}

TEST(TexWater, TheSameWavesForTheSameSeedOnAnyNumberOfThreads) {
  NUtils::WinThreadManager* pool = NUtils::newWinThreadManager();
  Water one, eight, again, other;
  one.windy().frame(2.5, nullptr, 1);
  eight.windy().frame(2.5, pool, 8);
  again.windy().frame(2.5, pool, 3);
  other.windy();
  other.tex.setInt("seed", 2);
  other.frame(2.5, pool, 8);
  EXPECT_TRUE(sameField(one.tex->field, eight.tex->field));
  EXPECT_TRUE(sameField(one.tex->field, again.tex->field));
  EXPECT_FALSE(sameField(one.tex->field, other.tex->field));
  // Waves: the height is not flat, and every colour lies within the bounds.
  const auto& f = one.tex->field;
  EXPECT_GT(f.maxH - f.minH, 1e-3f);
  AColor lo, hi;
  one.tex->getTexColorBounds(lo, hi);
  for (float x = 0.01f; x < 1.0f; x += 0.07f)
    for (float y = 0.02f; y < 1.0f; y += 0.09f) {
      const AColor c = one.at(x, y);
      EXPECT_TRUE(c.color.r >= lo.color.r && c.color.r <= hi.color.r && c.color.b >= lo.color.b &&
                  c.color.b <= hi.color.b)
          << x << " " << y;
    }
  // A changed seed takes effect at the next frame begin of the same render.
  one.tex.setInt("seed", 2);
  one.frame(2.5, pool, 8);
  EXPECT_TRUE(sameField(one.tex->field, other.tex->field));
  NUtils::deleteWinThreadManager(pool);
}

TEST(TexWater, TimeWrapAndChoppiness) {
  // The waves move with time unless movement_rate is 0.
  Water moving, still;
  moving.windy().frame(0.0);
  const AColor before = moving.at(0.3f, 0.6f);
  moving.frame(10.0);
  EXPECT_GT(std::fabs(moving.at(0.3f, 0.6f).color.b - before.color.b), 1e-6f);
  still.windy().tex.setFloat("movement_rate", 0.0f);
  still.frame(0.0);
  const AColor frozen = still.at(0.3f, 0.6f);
  still.frame(10.0);
  expectColor(still.at(0.3f, 0.6f), frozen, "movement_rate 0");
  // One unit square of the mapping repeats.
  expectColor(moving.at(-0.25f, 0.4f), moving.at(0.75f, 0.4f), "x -0.25 and 0.75");
  expectColor(moving.at(0.1f, -1.25f), moving.at(0.1f, 0.75f), "y -1.25 and 0.75");
  // Without choppiness red and green stay at 0.5.
  Water calmSides;
  calmSides.windy().tex.setFloat("choppy_mult", 0.0f);
  calmSides.frame(1.0);
  const AColor c = calmSides.at(0.42f, 0.17f);
  EXPECT_EQ(c.color.r, 0.5f);
  EXPECT_EQ(c.color.g, 0.5f);
}

TEST(TexWater, WavesRunAlongTheWind) {
  // A wind along x with full direction weight: no energy in waves across it, and the height
  // changes much more along x than along y.
  Water water(1);
  water.windy(20.0f, 0.0f).tex.setFloat("wind_direction_mult", 1.0f);
  water.frame(1.0);
  const auto& f = water.tex->field;
  const int n = f.size();
  for (int j = 0; j < n; ++j) {
    const Complex& h0 = f.H0[size_t(n / 2 * n + j)];  // kx = 0
    EXPECT_EQ(h0.re, 0.0f) << j;
    EXPECT_EQ(h0.im, 0.0f) << j;
  }
  double alongX = 0.0, alongY = 0.0;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      const float h = f.H[size_t(i * n + j)].re;
      alongX += std::pow(f.H[size_t(((i + 1) % n) * n + j)].re - h, 2);
      alongY += std::pow(f.H[size_t(i * n + (j + 1) % n)].re - h, 2);
    }
  EXPECT_GT(alongX, 3.0 * alongY);
  // A direction weight above 1 gives no waves across the wind instead of non-finite ones.
  Water strong(0);
  strong.windy(20.0f, 0.0f).tex.setFloat("wind_direction_mult", 3.0f);
  strong.frame(1.0);
  for (const Complex& h : strong.tex->field.H) ASSERT_TRUE(std::isfinite(h.re));
}

TEST(TexWater, MappingAndResolutionLimits) {
  // Without 3D mapping the uvw generator's point is used; an invalid one gives transparent black.
  Water water;
  water.windy().tex.setInt("use_3d_mapping", 0);
  water.frame(1.0);
  expectColor(water.at(0.2f, 0.2f), water.at(0.7f, 0.9f), "no generator: (0, 0) everywhere");
  // The grid side and the one warning for a resolution beyond 7.
  Water big;
  big.tex.setInt("resolution", 9);
  big.tex->getParameterList()->cacheParams(0.0, TracePoint(0.0, 0.0, 0.0));
  EXPECT_EQ(big.tex->gridSide(), 4096);
  LineProgress progress;
  EXPECT_EQ(big.tex->effectiveResolution(&progress), 7);
  EXPECT_EQ(big.tex->effectiveResolution(&progress), 7);
  ASSERT_EQ(progress.lines.size(), size_t(1));
  EXPECT_NE(progress.lines[0].find("resolution 9 counts as 7"), std::string::npos);
}

}  // namespace
}  // namespace NyraTextureTest
