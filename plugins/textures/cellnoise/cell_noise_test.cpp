// The cell helpers: the hash and sequence words, the plane forms, the search orders and the search
// itself, the saturated cell coordinates and the finite-difference bump.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <tuple>

#include "plugins/textures/base/test_mapped_texture.h"
#include "plugins/textures/base/texture_test_kit.h"
#include "plugins/textures/cellnoise/cell_noise.h"

namespace NyraTextureTest {
namespace {

TEST(CellNoise, HashAndSequenceWordsWrapInThirtyTwoBits) {
  EXPECT_EQ(cellHash(0, 0, 0), 3935920993u);
  EXPECT_EQ(cellSeed(0, 0, 0), 3115334018u);
  // The state over 2^32: 3115334018 / 4294967296 is about 0.72535.
  EXPECT_NEAR(cellUniform(cellSeed(0, 0, 0)), 0.7253452, 1e-7);
  EXPECT_EQ(cellNext(0u), 179424671u);
  // The expected value is computed in 64 bits and then cut to 32, which must equal the product
  // that wraps as it goes.
  EXPECT_EQ(cellNext(0xFFFFFFFFu), uint32_t(0xFFFFFFFFull * 1217u + 179424671u));
  // The largest state gives 1 - 2^-32, which a double can hold but a float would round to 1.
  EXPECT_LT(cellUniform(0xFFFFFFFFu), 1.0);
  // The shift of y is logical: y = -1 adds 0x3FFFFFFF to the mix, so t = 0xC0000000 here.
  EXPECT_EQ(cellHash(0, -1, 0), 734090010u);
  // With x and z 0, the term -y is 1 and only the mix t carries the rest.
  EXPECT_EQ(cellHash(0, -1, 0), (1u + 0xC0000000u * 131779u + 1299689u) * 19394489u);
  struct Case {
    int x, y, z;
    uint32_t hash;
  };
  // The smallest int is written as a difference because the literal 2147483648 does not fit an
  // int.
  const Case cases[] = {{-1, -1, -1, 2641680220u}, {7, -3, 12, 1421524879u}, {2147483647, -2147483647 - 1, 5, 1360773797u}};
  for (const Case& c : cases) EXPECT_EQ(cellHash(c.x, c.y, c.z), c.hash) << c.x << " " << c.y << " " << c.z;
  EXPECT_EQ(cellSeed(7, -3, 12), 2740197608u);
}

TEST(CellNoise, PlaneFormsAreTheSpaceFormsAtZ0) {
  for (int x : {-5, -1, 0, 1, 3, 1000, -2147483647 - 1})
    for (int y : {-7, -1, 0, 2, 65536, 2147483647}) {
      const uint32_t ux = uint32_t(x), uy = uint32_t(y);
      const uint32_t t = ux ^ uy ^ (ux << 3) ^ (uy >> 2);
      // The hash multiplied out modulo 2^32: 280824811 is 131779 * 19394489, and subtracting
      // 359046303 is the same as adding 1299689 * 19394489, the hash of cell (0, 0, 0).
      EXPECT_EQ(cellHash2(x, y), t * 280824811u - uy * 19394489u - 359046303u) << x << " " << y;
      EXPECT_EQ(cellHash2(x, y), cellHash(x, y, 0));
      // With z = 0 the seed's z ^ h is just h, so both forms feed the same word to cellNext.
      EXPECT_EQ(cellSeed2(x, y), cellSeed(x, y, 0));
    }
}

TEST(CellNoise, SearchOrdersByBound) {
  const auto& order = cellSearchOrder3();
  // The home cell and its six face neighbours: all have bound 0, and squared length 1 puts the six
  // ahead of the edge and corner cells.
  const int start[7][3] = {{0, 0, 0}, {-1, 0, 0}, {0, -1, 0}, {0, 0, -1}, {0, 0, 1}, {0, 1, 0}, {1, 0, 0}};
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(order[i].dx, start[i][0]) << i;
    EXPECT_EQ(order[i].dy, start[i][1]) << i;
    EXPECT_EQ(order[i].dz, start[i][2]) << i;
  }
  std::map<int, int> perBound;
  std::set<std::tuple<int, int, int>> seen;
  // Works the bound out again, since squaredGap is local to its source file.
  auto gap = [](int c) { return std::abs(c) > 1 ? (std::abs(c) - 1) * (std::abs(c) - 1) : 0; };
  for (int i = 0; i < cellSearchLength3; ++i) {
    const CellOffset3& o = order[i];
    ++perBound[o.bound];
    seen.insert({o.dx, o.dy, o.dz});
    EXPECT_EQ(o.bound, gap(o.dx) + gap(o.dy) + gap(o.dz)) << i;
    if (i > 0) {
      const CellOffset3& p = order[i - 1];
      const int lp = p.dx * p.dx + p.dy * p.dy + p.dz * p.dz, lo = o.dx * o.dx + o.dy * o.dy + o.dz * o.dz;
      // The comparison is strict, so equal neighbours in the table would fail as well as swapped
      // ones.
      EXPECT_TRUE(p.bound < o.bound || (p.bound == o.bound && (lp < lo || (lp == lo && std::tie(p.dx, p.dy, p.dz) <
                                                                                          std::tie(o.dx, o.dy, o.dz)))))
          << i;
    }
  }
  EXPECT_EQ(seen.size(), size_t(343));
  // Along one axis three offsets have gap 0, two have gap 1 and two have gap 4. Bound 1 therefore
  // has 3 * 2 * 3 * 3 = 54 cells, and bound 5, one axis at 4 and another at 1, has 6 * 2 * 2 * 3 =
  // 72.
  const std::map<int, int> counts = {{0, 27}, {1, 54}, {2, 36}, {3, 8},  {4, 54},
                                     {5, 72}, {6, 24}, {8, 36}, {9, 24}, {12, 8}};
  EXPECT_EQ(perBound, counts);

  const int plane[21][3] = {{0, 0, 0},  {-1, 0, 0}, {1, 0, 0},  {0, -1, 0}, {0, 1, 0},   {-1, 1, 0},  {-1, -1, 0},
                            {1, -1, 0}, {1, 1, 0},  {-1, 2, 1}, {0, 2, 1},  {1, 2, 1},   {-1, -2, 1}, {0, -2, 1},
                            {1, -2, 1}, {-2, 1, 1}, {-2, 0, 1}, {-2, -1, 1}, {2, 1, 1},  {2, 0, 1},   {2, -1, 1}};
  for (int i = 0; i < cellSearchLength2; ++i) {
    EXPECT_EQ(cellSearchOrder2()[i].dx, plane[i][0]) << i;
    EXPECT_EQ(cellSearchOrder2()[i].dy, plane[i][1]) << i;
    EXPECT_EQ(cellSearchOrder2()[i].bound, plane[i][2]) << i;
  }
}

TEST(CellNoise, SearchStopsWhenTheTrackedDistanceReachesTheNextBound) {
  struct Case {
    double tracked;
    int visits3, visits2;
  };
  // An empty neighbourhood keeps its sentinel and visits every entry.
  const Case cases[] = {{1e99, 343, 21}, {0.5, 27, 9}, {1.0, 27, 9}, {1.5, 81, 21}, {4.5, 27 + 54 + 36 + 8 + 54, 21}};
  // At 1.0 the search already stops before the cells of bound 1, as the distance must be greater
  // than the bound. At 1.5 it takes them in too: 27 + 54 = 81 in space, 9 + 12 = 21 in the plane.
  for (const Case& c : cases) {
    int n3 = 0, n2 = 0;
    searchCells3(10, -20, 30, c.tracked, [&](int, int, int) { ++n3; });
    searchCells2(10, -20, c.tracked, [&](int, int) { ++n2; });
    EXPECT_EQ(n3, c.visits3) << c.tracked;
    EXPECT_EQ(n2, c.visits2) << c.tracked;
  }
  // The tracked distance is read after each visit; cells at the ends of the int range wrap.
  double tracked = 1e99;
  int visits = 0;
  searchCells3(2147483647, 0, -2147483647 - 1, tracked, [&](int x, int, int z) {
    if (++visits == 1) {
      EXPECT_EQ(x, 2147483647);
      EXPECT_EQ(z, -2147483647 - 1);
    }
    // Lowered during the first visit, yet the other 26 cells of bound 0 are still visited, since
    // 0.25 > 0. The search ends at the first cell of bound 1.
    tracked = 0.25;
  });
  EXPECT_EQ(visits, 27);
}

TEST(CellNoise, CellCoordinatesSaturate) {
  struct Case {
    float q;
    int cell;
  };
  const float inf = std::numeric_limits<float>::infinity();
  // -0.5 goes to cell -1, not 0, so cells stay one unit wide across the origin.
  const Case cases[] = {{0.0f, 0},
                        {2.999f, 2},
                        {-0.5f, -1},
                        {-3.0f, -3},
                        {1e20f, std::numeric_limits<int>::max()},
                        {-1e20f, std::numeric_limits<int>::min()},
                        {inf, std::numeric_limits<int>::max()},
                        {-inf, std::numeric_limits<int>::min()},
                        {std::nanf(""), 0}};
  for (const Case& c : cases) EXPECT_EQ(cellCoordinate(c.q), c.cell) << c.q;
}

TEST(CellNoise, FiniteDifferenceBumpDividesByNonZeroSteps) {
  // The test texture's colour is (u, v, 1): its intensity rises by 1/3 per unit of u and of v.
  Made<nyra_TestMappedTexture::UVWColorTexture<0>> tex;
  NyraContext rc;
  struct Case {
    int rayFlags;
    Vector step, expected;
  };
  // A step of 0 leaves its difference undivided, and that difference is 0 since the point has not
  // moved. With a step of -0.25 the intensity falls by 0.25 / 3, and dividing by the negative step
  // turns the slope back to +1/3.
  const Case cases[] = {{0, Vector(0.1f, 0.2f, 0.3f), Vector(1.0f / 3.0f, 1.0f / 3.0f, 0.0f)},
                        {rayFlagShadow, Vector(0.5f, 0.25f, 1.0f), Vector(1.0f / 3.0f, 1.0f / 3.0f, 0.0f)},
                        {0, Vector(0.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 0.0f)},
                        {0, Vector(0.0f, 0.3f, 0.0f), Vector(0.0f, 1.0f / 3.0f, 0.0f)},
                        {0, Vector(-0.25f, 0.0f, 0.0f), Vector(1.0f / 3.0f, 0.0f, 0.0f)}};
  for (const Case& c : cases) {
    rc.rayFlags = c.rayFlags;
    const Vector g = finiteDifferenceBump(*tex, rc, Vector(0.4f, 0.6f, 0.0f), c.step);
    EXPECT_NEAR(g.x, c.expected.x, 1e-5) << c.step.x;
    EXPECT_NEAR(g.y, c.expected.y, 1e-5) << c.step.y;
    EXPECT_NEAR(g.z, c.expected.z, 1e-5) << c.step.z;
  }
  // Four lookups each: the point and one step along each axis.
  EXPECT_EQ(tex->lookups.load(), 4 * int(std::size(cases)));
}

TEST(CellNoise, BumpStepWithoutAFootprint) {
  Made<nyra_TestMappedTexture::UVWColorTexture<mappedTexture3DMapping>> tex;
  tex->frameBegin(nullptr);
  NyraContext rc;
  rc.dPdx = Vector(0.01f, -0.02f, 0.0f);
  rc.dPdy = Vector(0.03f, 0.0f, 0.0f);
  // 3D mapping without a generator: the extent of the position differentials, 1e-4 where none.
  const Vector s = cellBumpStep(*tex, rc, Vector(0.0f, 0.0f, 0.0f));
  // The magnitudes are added, so the sign of -0.02 in y does not matter: x is 0.01 + 0.03 and y is
  // 0.02 + 0. In z both differentials are 0, which brings in the fallback.
  EXPECT_FLOAT_EQ(s.x, 0.04f);
  EXPECT_FLOAT_EQ(s.y, 0.02f);
  EXPECT_FLOAT_EQ(s.z, 1e-4f);
  // A mapping through a generator hands its footprint on as it is.
  tex.setInt("use_3d_mapping", 0);
  // Begins a new frame after the parameter change and before the step is asked for again.
  tex->frameBegin(nullptr);
  // The 0 in y must come back as 0, not as 1e-4: finiteDifferenceBump copes with a zero step by
  // not dividing.
  const Vector f = cellBumpStep(*tex, rc, Vector(0.5f, 0.0f, 0.25f));
  EXPECT_EQ(f.x, 0.5f);
  EXPECT_EQ(f.y, 0.0f);
  EXPECT_EQ(f.z, 0.25f);
}

}  // namespace
}  // namespace NyraTextureTest
