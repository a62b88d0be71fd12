// The flakes map: the class directions, the placement against a brute-force scan of the cells'
// flakes, the seamless tile, both modes, the sizes and the same buffers on any thread count.
#include "plugins/materials/brdfcarpaint/flakes_map.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "sdk/utils/thread_manager.h"

using namespace NUtils;

namespace {

TEST(FlakeClassDirection, MapsTheSquareToTheHemisphere) {
  const struct {
    float x, y;
    Vector want;
  } cases[] = {{0.5f, 0.5f, Vector(0.0f, 0.0f, 1.0f)},
               {1.0f, 0.5f, Vector(1.0f, 0.0f, 0.0f)},
               {0.5f, 1.0f, Vector(0.0f, 1.0f, 0.0f)},
               {0.0f, 0.5f, Vector(-1.0f, 0.0f, 0.0f)},
               {0.5f, 0.0f, Vector(0.0f, -1.0f, 0.0f)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << " " << c.y);
    const Vector d = flakeClassDirection(c.x, c.y);
    EXPECT_NEAR(d.x, c.want.x, 1e-6f);
    EXPECT_NEAR(d.y, c.want.y, 1e-6f);
    EXPECT_NEAR(d.z, c.want.z, 1e-6f);
  }
  // Centres of a 6 by 6 grid of classes. k = 0 gives (1/12, 1/12) and k = 35 gives (11/12, 11/12),
  // so no centre touches the square's border and z has to be strictly positive.
  for (int k = 0; k < 36; ++k) {
    const Vector d = flakeClassDirection((float(k / 6) + 0.5f) / 6.0f, (float(k % 6) + 0.5f) / 6.0f);
    EXPECT_NEAR(d.length(), 1.0f, 1e-6f) << k;
    EXPECT_GT(d.z, 0.0f) << k;
  }
}

// The flakes of every cell as the placement rule draws them.
struct Flake {
  // Position in tile units, where 1 is the full side of the tile.
  float x, y;
  // Class 0 to 35: six times the index along the first axis plus the index along the second.
  int cls;
};
// Repeats the draws in a fixed order: the count, then x, y and one seed for each flake. Any change
// in that order gives different flakes from the same seed.
std::vector<Flake> cellFlakes(const FlakeCellParams& p, int cells, int seed) {
  std::vector<Flake> flakes;
  for (int b = 0; b < cells; ++b)
    for (int a = 0; a < cells; ++a) {
      // Seeded from the cell and the map's seed alone, so a cell's flakes do not depend on the
      // cells visited before it.
      FlakeRandom r = FlakeRandom::cell(uint32_t(a), uint32_t(b), uint32_t(seed));
      const double u = r.uniform();
      // Inverts the cumulative table: with poisson[1] < u <= poisson[2] the loop stops at n = 1.
      // The bound of 9 also keeps the index at poisson[9] or below.
      int n = 0;
      while (n < 9 && u > p.poisson[n + 1]) ++n;
      for (int f = 0; f < n; ++f) {
        // x is drawn before y, since declarators in one declaration are evaluated from left to
        // right.
        const float x = float(double(a) + r.uniform()) / float(cells), y = float(double(b) + r.uniform()) / float(cells);
        // The class comes from a second generator seeded by one draw, so the cell's own sequence
        // moves on by exactly three draws a flake.
        FlakeRandom id{r.nextInt()};
        const double u1 = id.uniform(), u2 = id.uniform();
        // u1 = 0.5 and u2 = 0.2 give 6 * 3 + 1 = 19. The cap at 5 keeps a draw of 1.0 from
        // producing a class beyond 35.
        flakes.push_back({x, y, 6 * std::min(int(6 * u1), 5) + std::min(int(6 * u2), 5)});
      }
    }
  return flakes;
}

// The nearest flake of a texel over the tile and its eight neighbours.
struct Nearest {
  double d2;
  // Points into the caller's vector, which must stay alive and unchanged.
  const Flake* flake;
  // True when the nearest copy lies in one of the neighbouring tiles.
  bool wrapped;
};
Nearest nearestFlake(const std::vector<Flake>& flakes, float qx, float qy) {
  Nearest best{1e18, nullptr, false};
  for (const Flake& f : flakes)
    for (int dx = -1; dx <= 1; ++dx)
      for (int dy = -1; dy <= 1; ++dy) {
        const double ex = double(f.x + float(dx)) - qx, ey = double(f.y + float(dy)) - qy;
        const double d = ex * ex + ey * ey;
        // The strict comparison keeps the first copy found when two are equally near.
        if (d < best.d2) best = {d, &f, dx != 0 || dy != 0};
      }
  return best;
}

// 64 texels over 16 cells make four texels along a cell's side.
constexpr int kMap = 64, kCells = 16, kSeed = 7;
// Flake diameter in units of a cell.
constexpr float kSize = 0.8f;

FlakeCellParams cellParams(float density) {
  FlakeCellParams p;
  p.set(density, 0.01f, kSize);
  return p;
}

TEST(FlakesMap, TexelsHoldTheNearestFlakeOfTheSeamlessTile) {
  const FlakeCellParams p = cellParams(2.5f);
  const std::vector<Flake> flakes = cellFlakes(p, kCells, kSeed);
  // Too few flakes would leave many classes and the tile's edges untested.
  ASSERT_GT(flakes.size(), 100u);
  FlakesMap simple, directional;
  simple.build(kSize, p, nullptr, kMap, 0, kSeed);
  directional.build(kSize, p, nullptr, kMap, 1, kSeed);
  ASSERT_EQ(simple.bufferCount(), 1);
  // 36 classes at four channels a buffer fill nine buffers; the tenth, index 9, holds the mask.
  ASSERT_EQ(directional.bufferCount(), 10);
  EXPECT_EQ(simple.classCount, 0);
  EXPECT_EQ(directional.classCount, 36);
  int covered = 0, outside = 0, coveredAcrossTheEdge = 0;
  for (int row = 0; row < kMap; ++row)
    for (int i = 0; i < kMap; ++i) {
      SCOPED_TRACE(testing::Message() << "texel " << i << ", " << row);
      // A texel is sampled at its corner, i / 64, not at its centre.
      const Nearest n = nearestFlake(flakes, float(i) / kMap, float(row) / kMap);
      ASSERT_NE(n.flake, nullptr);
      // The distance is in tile units, so kCells turns it into cells before the comparison with
      // the radius, 0.4 of a cell or 1.6 texels.
      const bool inside = std::sqrt(n.d2) * kCells < 0.5 * kSize;
      const Vector h = flakeClassDirection((float(n.flake->cls / 6) + 0.5f) / 6.0f, (float(n.flake->cls % 6) + 0.5f) / 6.0f);
      // Simple: the nearest flake's normal everywhere, alpha for coverage (8 bits a channel, rounded).
      const AColor s = simple.texel(0, i, row);
      EXPECT_NEAR(s.color.r, 0.5f * h.x + 0.5f, 1.0f / 255);
      EXPECT_NEAR(s.color.g, 0.5f * h.y + 0.5f, 1.0f / 255);
      EXPECT_NEAR(s.color.b, h.z, 1.0f / 255);
      EXPECT_EQ(s.alpha, inside ? 1.0f : 0.0f);
      // Directional: the class's channel of its buffer and the mask, only where covered.
      const AColor c = directional.texel(n.flake->cls / 4, i, row);
      // Class 19 is looked up in buffer 19 / 4 = 4, channel 19 % 4 = 3, which is the alpha.
      const float channel[4] = {c.color.r, c.color.g, c.color.b, c.alpha};
      EXPECT_EQ(channel[n.flake->cls % 4], inside ? 1.0f : 0.0f);
      EXPECT_EQ(directional.texel(9, i, row).color.r, inside ? 1.0f : 0.0f);
      covered += inside;
      outside += !inside;
      if (inside && n.wrapped) ++coveredAcrossTheEdge;
    }
  // Both kinds of texel must occur, or the coverage checks above would have tested one outcome
  // only.
  EXPECT_GT(covered, 0);
  EXPECT_GT(outside, 0);
  // Flakes near one edge cover texels of the opposite one.
  EXPECT_GT(coveredAcrossTheEdge, 0);
}

TEST(FlakesMap, SizesAndAnEmptyDensity) {
  FlakesMap map;
  map.build(kSize, cellParams(1e-7f), nullptr, 1026, 0, 1);
  EXPECT_EQ(map.cellsPerSide, 256);
  // The size comes down to a whole number of texels a cell: 1026 / 256 gives 4, and 4 * 256 is
  // 1024.
  EXPECT_EQ(map.mapSize, 1024);
  ASSERT_EQ(map.bufferCount(), 1);
  EXPECT_EQ(map.bufferSide(0), 1024);
  for (float density : {1e-6f, 0.0f, -1.0f}) {
    SCOPED_TRACE(density);
    for (int mode : {0, 1}) {
      FlakesMap empty;
      empty.build(kSize, cellParams(density), nullptr, kMap, mode, kSeed);
      for (int b = 0; b < empty.bufferCount(); ++b)
        for (int row = 0; row < kMap; ++row)
          for (int i = 0; i < kMap; ++i) {
            const AColor c = empty.texel(b, i, row);
            ASSERT_EQ(c.color.r + c.color.g + c.color.b + c.alpha, 0.0f) << i << " " << row;
          }
    }
  }
  // A map smaller than one cell has no buffers; a rebuild replaces the old ones.
  map.build(kSize, cellParams(0.5f), nullptr, 3, 1, 1);
  EXPECT_EQ(map.mapSize, 0);
  EXPECT_EQ(map.bufferCount(), 0);
}

TEST(FlakesMap, SameBuffersOnOneAndEightThreads) {
  WinThreadManager manager;
  const FlakeCellParams p = cellParams(2.0f);
  for (int mode : {0, 1}) {
    SCOPED_TRACE(mode);
    FlakesMap one, eight, again;
    one.build(kSize, p, &manager, 128, mode, 5, 1);
    eight.build(kSize, p, &manager, 128, mode, 5, 8);
    // No manager and no thread count: the reference that both threaded builds have to match.
    again.build(kSize, p, nullptr, 128, mode, 5);
    ASSERT_EQ(one.bufferCount(), eight.bufferCount());
    for (int b = 0; b < one.bufferCount(); ++b)
      for (int row = 0; row < 128; ++row)
        for (int i = 0; i < 128; ++i) {
          const AColor x = one.texel(b, i, row), y = eight.texel(b, i, row), z = again.texel(b, i, row);
          // Exact comparison without a tolerance, so a result that depended on how the work was
          // split would show.
          ASSERT_TRUE(x.color == y.color && x.alpha == y.alpha) << b << ": " << i << " " << row;
          ASSERT_TRUE(x.color == z.color && x.alpha == z.alpha) << b << ": " << i << " " << row;
        }
  }
  manager.terminateThreads();
}

}  // namespace
