// Bucket orders: the layouts, the example orders and the hand-out of the buckets.
#include "core/regions.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using namespace NUtils;
using Cells = std::vector<std::pair<int, int>>;

// The generators in sequence-type order.
std::vector<std::unique_ptr<RegsGen>> allGenerators() {
  // The position in this list must equal the sequence type, because the example cases use the type
  // as an index.
  std::vector<std::unique_ptr<RegsGen>> g;
  g.push_back(std::make_unique<TBRegsGen>());
  g.push_back(std::make_unique<LRRegsGen>());
  g.push_back(std::make_unique<TBCheckerRegsGen>());
  g.push_back(std::make_unique<SpiralRegsGen>());
  g.push_back(std::make_unique<TriangleRegsGen>());
  g.push_back(std::make_unique<HilbertRegsGen>());
  return g;
}

// The grid cells of a generator's order, laid out as nx x ny cells of 10 x 10 pixels.
Cells order(RegsGen& g, int nx, int ny) {
  // Mode 0 with areas that are exact multiples of 10 gives exactly nx by ny cells, and the zero
  // origin lets x0 / 10 and y0 / 10 recover column and row.
  EXPECT_EQ(g.init(0, 0, nx * 10, ny * 10, 10, 10, 0), 0);
  g.generate();
  Cells cells;
  for (int i = 0; i < g.getCount(); i++) cells.emplace_back(g.getRegion(i)->x0 / 10, g.getRegion(i)->y0 / 10);
  return cells;
}

TEST(RegsGen, NamesAndSequenceTypes) {
  const std::vector<std::string> names = {"Top->Bottom", "Left->Right", "Checker",
                                          "Spiral",      "Triangulation", "Hilbert curve"};
  auto gens = allGenerators();
  for (size_t i = 0; i < gens.size(); i++) {
    char buffer[32];
    EXPECT_EQ(gens[i]->getName(buffer, sizeof buffer), 0);
    EXPECT_EQ(buffer, names[i]);
    EXPECT_EQ(gens[i]->getSequenceType(), static_cast<int>(i));
  }
  // Four bytes hold three characters and the terminator, so the name has to be cut to fit.
  char shortBuffer[4];
  TBRegsGen().getName(shortBuffer, sizeof shortBuffer);
  EXPECT_STREQ(shortBuffer, "Top");
}

// Compares complete visiting orders, so a change in tie handling or in the swapping of regions
// shows up even when every cell is still visited.
TEST(RegsGen, ExampleOrders) {
  struct Case {
    int type, nx, ny;
    Cells cells;
  };
  const std::vector<Case> cases = {
      {0, 3, 2, {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}}},
      {1, 3, 2, {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {2, 1}}},
      {2, 3, 3, {{0, 0}, {2, 0}, {1, 1}, {0, 2}, {2, 2}, {1, 0}, {0, 1}, {2, 1}, {1, 2}}},
      {3, 3, 3, {{1, 1}, {1, 2}, {2, 2}, {2, 1}, {2, 0}, {1, 0}, {0, 0}, {0, 1}, {0, 2}}},
      {3, 4, 3, {{1, 1}, {1, 2}, {2, 2}, {2, 1}, {2, 0}, {1, 0}, {0, 0}, {0, 1}, {0, 2}, {3, 2}, {3, 1}, {3, 0}}},
      // Worked by hand: the lower-left half (edges inside) takes (0,0), (1,1), (0,1) and keeps
      // their order, since its left quarter holds all three; (1,0) is left for the upper half.
      {4, 2, 2, {{0, 0}, {1, 1}, {0, 1}, {1, 0}}},
      // Also by hand: the left quarter refined twice, then the bottom cell, the right quarter and
      // the top.
      {4, 3, 3, {{0, 0}, {0, 1}, {1, 1}, {1, 2}, {0, 2}, {2, 2}, {2, 1}, {2, 0}, {1, 0}}},
      {5, 2, 2, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}},
      {5, 4, 4, {{0, 0}, {0, 1}, {1, 1}, {1, 0}, {2, 0}, {3, 0}, {3, 1}, {2, 1},
                 {2, 2}, {3, 2}, {3, 3}, {2, 3}, {1, 3}, {1, 2}, {0, 2}, {0, 3}}},
  };
  for (const Case& c : cases) {
    // Fresh generators for each case keep an earlier layout from influencing the result.
    auto gens = allGenerators();
    SCOPED_TRACE("type " + std::to_string(c.type) + " " + std::to_string(c.nx) + "x" + std::to_string(c.ny));
    EXPECT_EQ(order(*gens[static_cast<size_t>(c.type)], c.nx, c.ny), c.cells);
  }
}

// Each generator is reused for all grids, which also exercises init() replacing an existing
// layout.
TEST(RegsGen, EveryOrderVisitsEveryBucketOnce) {
  // Single rows and columns, unequal sides and sizes that are no power of two are the shapes where
  // the checker, spiral and Hilbert orders must step over positions outside the grid.
  const std::vector<std::pair<int, int>> grids = {{1, 1}, {1, 5}, {5, 1}, {2, 3}, {4, 4}, {5, 7}, {8, 3}, {13, 9}};
  for (auto& g : allGenerators())
    for (auto [nx, ny] : grids) {
      SCOPED_TRACE(std::to_string(g->getSequenceType()) + ": " + std::to_string(nx) + "x" + std::to_string(ny));
      const Cells cells = order(*g, nx, ny);
      ASSERT_EQ(cells.size(), static_cast<size_t>(nx * ny));
      // The size alone proves little, as it comes from getCount(); a repeated cell would make the
      // set smaller than the list.
      const std::set<std::pair<int, int>> distinct(cells.begin(), cells.end());
      EXPECT_EQ(distinct.size(), cells.size());
    }
}

TEST(RegsGen, LayoutInPixelsAndInRegions) {
  TBRegsGen g;
  // Gives (100 + 47) / 48 = 3 columns and (50 + 47) / 48 = 2 rows. The last region starts 96
  // pixels across and 48 down, which leaves 4 by 2 pixels, and the origin (5, 7) is added to its
  // corners.
  ASSERT_EQ(g.init(5, 7, 100, 50, 48, 48, 0), 0);
  g.generate();
  ASSERT_EQ(g.getCount(), 6);
  const Region* last = g.getRegion(5);
  EXPECT_EQ(last->width, 4);
  EXPECT_EQ(last->height, 2);
  EXPECT_EQ(last->x0, 5 + 96);
  EXPECT_EQ(last->y1, 7 + 50);
  EXPECT_EQ(g.getRegion(0)->x1, 5 + 48);

  // Mode 1 takes the sizes as numbers of columns and rows: 100 / 3 = 33 and 50 / 2 = 25, with the
  // spare pixel going to the last column, index 2.
  ASSERT_EQ(g.init(0, 0, 100, 50, 3, 2, 1), 0);
  g.generate();
  ASSERT_EQ(g.getCount(), 6);
  EXPECT_EQ(g.getRegion(0)->width, 33);
  EXPECT_EQ(g.getRegion(0)->height, 25);
  EXPECT_EQ(g.getRegion(2)->width, 34);
  EXPECT_EQ(g.getRegion(6), nullptr);
  EXPECT_EQ(g.getRegion(-1), nullptr);
}

// Two kinds of refusal are told apart: an empty area or an unknown mode drops the layout, whereas
// a bad size leaves the previous one in place.
TEST(RegsGen, RefusesAnEmptyAreaAnotherModeAndSizesBelowOne) {
  TBRegsGen g;
  int index = 42;
  EXPECT_EQ(g.init(0, 0, 0, 50, 48, 48, 0), -1);
  EXPECT_EQ(g.getCount(), 0);
  EXPECT_EQ(g.getNext(&index), nullptr);
  // With no regions getNext() returns before it writes the index.
  EXPECT_EQ(index, 42);
  EXPECT_EQ(g.init(0, 0, 100, 50, 48, 48, 2), -1);

  ASSERT_EQ(g.init(0, 0, 100, 50, 48, 48, 0), 0);
  g.generate();
  // A zero width, a negative height and a zero column count, the last one in mode 1.
  for (auto [sx, sy, mode] : std::vector<std::tuple<int, int, int>>{{0, 48, 0}, {48, -1, 0}, {0, 2, 1}}) {
    EXPECT_EQ(g.init(0, 0, 100, 50, sx, sy, mode), -1);
    EXPECT_EQ(g.getCount(), 6);  // the previous layout stays
    EXPECT_EQ(g.getRegion(5)->width, 4);
  }
}

TEST(RegsGen, HandsOutForwardReverseAndNearest) {
  TBRegsGen g;
  ASSERT_EQ(g.init(0, 0, 30, 20, 10, 10, 0), 0);
  g.generate();
  int index = 0;
  EXPECT_EQ(g.getNext(&index), nullptr);  // no reset yet: the cursor is negative
  EXPECT_EQ(index, -1);
  for (int reverse : {0, 1}) {
    // The pass before this one leaves every region taken, so the second direction depends on
    // reset() clearing the marks as well as moving the cursor.
    g.reset(reverse);
    std::vector<int> seen;
    while (g.getNext(&index)) seen.push_back(index);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(seen, reverse ? std::vector<int>({5, 4, 3, 2, 1, 0}) : std::vector<int>({0, 1, 2, 3, 4, 5}));
  }
  g.reset(0);
  std::vector<int> nearest;
  while (g.getNearest(&index)) nearest.push_back(index);
  // No point is set, so distances run from (0, 0) to the region centres. Regions 1 and 3 tie at 15
  // * 15 + 5 * 5 = 250, and the higher index wins; the rest follow with 450, 650 and 850.
  EXPECT_EQ(nearest, std::vector<int>({0, 3, 1, 4, 2, 5}));
  EXPECT_EQ(index, -1);
  // The keys are still zero after generate(), so the search from index 3 matches at once, although
  // that region is already taken.
  EXPECT_EQ(g.findNext(0, &index, 2), g.getRegion(3));
  EXPECT_EQ(index, 3);
  // Starting after -1 covers the whole array, and no region has key 1.
  EXPECT_EQ(g.findNext(1, &index, -1), nullptr);
  EXPECT_EQ(index, -1);
}

}  // namespace
