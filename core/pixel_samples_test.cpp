// The weights of a pixel's camera samples: over every place an adaptive pixel's draw can start
// from, each cell of the rest is expected to weigh its filter weight (so the pixel's expected value
// is the fixed grid's), and every draw's weights sum to the rest's (so a pixel of one colour keeps
// it), for grids of a few sizes under each filter shape, negative lobes included.
#include "core/pixel_samples.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/camera.h"
#include "plugins/filters/kernels.h"

using namespace NUtils;

namespace {

// A kernel of a given shape of the offset.
class Shape : public ImageFilter {
 public:
  explicit Shape(std::function<double(double, double)> f) : f(std::move(f)) {}
  float getRadius() override { return 1.0f; }
  float getWeight(double x, double y) override { return float(f(x, y)); }
  std::function<double(double, double)> f;
};

struct Kernel {
  std::string name;
  std::shared_ptr<ImageFilter> filter;  // null: no filter
};

template <class K>
std::shared_ptr<ImageFilter> sized(float radius) {
  auto k = std::make_shared<K>();
  k->radius = radius;
  return k;
}

std::vector<Kernel> kernels() {
  auto mitchell = std::make_shared<MitchellNetravaliFilter>();
  // Its negative lobe, between half its radius and its radius, lies within the pixel.
  mitchell->radius = 0.5f;
  return {
      {"none", nullptr},
      {"box", sized<BoxFilter>(0.75f)},
      {"narrow box", sized<BoxFilter>(0.2f)},
      {"disc", sized<DiscFilter>(0.5f)},
      {"triangle", sized<TriangleFilter>(0.75f)},
      {"narrow triangle", sized<TriangleFilter>(0.3f)},
      {"lanczos", sized<LanczosFilter>(0.75f)},
      {"sinc", sized<SincLanczosFilter>(2.0f)},
      {"mitchell-netravali, negative lobe", mitchell},
      {"gaussian", std::make_shared<Shape>([](double x, double y) { return std::exp(-(x * x + y * y) / 0.05); })},
      // Negative away from the centre: the rest's cells of both signs.
      {"negative ring", std::make_shared<Shape>([](double x, double y) { return 1.0 - 12.0 * (x * x + y * y); })},
      // Negative at the centre, positive beyond: the first samples weigh both ways.
      {"negative centre", std::make_shared<Shape>([](double x, double y) { return 8.0 * (x * x + y * y) - 0.6; })},
  };
}

// The places (0 <= t < 1) where a draw of `fresh` changes: where a point meets the end of a cell on
// its sign's line. The draw is the same between two of them.
std::vector<double> breaks(const PixelSamples& p, int fresh) {
  std::vector<double> t{0.0, 1.0};
  double length[2] = {0.0, 0.0};
  for (int s = p.first(); s < p.cells(); s++) length[p.weight(s) < 0.0] += std::fabs(p.weight(s));
  // Every point count a line can take: the points are fresh (or 2) shared between the signs.
  for (int sign = 0; sign < 2; sign++) {
    if (length[sign] <= 0.0) continue;
    for (int points = 1; points <= std::max(fresh, 2); points++) {
      const double step = length[sign] / points;
      double end = 0.0;
      for (int s = p.first(); s < p.cells(); s++) {
        const double w = p.weight(s);
        if (w == 0.0 || (w < 0.0) != (sign == 1)) continue;
        end += std::fabs(w);
        const double place = end / step;
        t.push_back(place - std::floor(place));
      }
    }
  }
  std::sort(t.begin(), t.end());
  return t;
}

struct Grid {
  int first, side;
};

TEST(PixelSamples, TheFirstSamplesLieOneInEachCellOfTheFirstPassAndEveryCellOnce) {
  PixelSamples p;
  p.setUp(2, 4, nullptr);
  EXPECT_EQ(p.first(), 4);
  EXPECT_EQ(p.rest(), 12);
  const int want[16] = {5, 7, 13, 15, 0, 1, 2, 3, 4, 6, 8, 9, 10, 11, 12, 14};
  for (int s = 0; s < 16; s++) EXPECT_EQ(p.cellOf(s), want[s]) << s;
  EXPECT_FLOAT_EQ(p.offset(0), -0.375f);
  EXPECT_FLOAT_EQ(p.offset(3), 0.375f);
  EXPECT_DOUBLE_EQ(p.sum(), 16.0);
  // A fixed grid takes its cells row by row, weighed by the filter at their centres.
  TriangleFilter tent;
  tent.radius = 0.75f;
  p.setUp(3, 3, &tent);
  double sum = 0.0;
  for (int s = 0; s < 9; s++) {
    EXPECT_EQ(p.cellOf(s), s);
    const double w = tent.getWeight(p.offset(s % 3), p.offset(s / 3));
    EXPECT_DOUBLE_EQ(p.weight(s), w) << s;
    sum += w;
  }
  EXPECT_DOUBLE_EQ(p.sum(), sum);
  // Weights that sum to nothing count equally; so does a single cell.
  Shape zero([](double x, double) { return x; });
  p.setUp(2, 4, &zero);
  EXPECT_DOUBLE_EQ(p.weight(0), 1.0);
  EXPECT_DOUBLE_EQ(p.sum(), 16.0);
  p.setUp(1, 1, &tent);
  EXPECT_DOUBLE_EQ(p.weight(0), 1.0);
  EXPECT_DOUBLE_EQ(p.sum(), 1.0);
}

// Over every place, each cell of the rest weighs its filter weight on average; every draw's weights
// sum to the rest's and name each sample once. A draw of all the rest takes each with its weight.
TEST(PixelSamples, EachCellWeighsItsFilterWeightOnAverageAndEveryDrawSumsToTheRest) {
  const Grid grids[] = {{2, 4}, {2, 3}, {2, 5}, {2, 8}, {4, 8}, {3, 6}};
  for (const Kernel& k : kernels())
    for (const Grid& g : grids) {
      PixelSamples p;
      p.setUp(g.first, g.side, k.filter.get());
      const int rest = p.rest();
      double restWeight = 0.0, scale = 0.0;
      for (int s = p.first(); s < p.cells(); s++) {
        restWeight += p.weight(s);
        scale += std::fabs(p.weight(s));
      }
      std::set<int> counts{1, 2, 3, rest / 2, rest - 1, rest};
      for (int fresh : counts) {
        if (fresh < 1 || fresh > rest) continue;
        SCOPED_TRACE(k.name + ", " + std::to_string(g.first) + " in " + std::to_string(g.side) + ", " +
                     std::to_string(fresh) + " of " + std::to_string(rest));
        std::vector<double> expected(size_t(p.cells()), 0.0);
        std::vector<PixelSamples::Drawn> drawn;
        // A draw of all the rest is the same from every place.
        const std::vector<double> t = fresh < rest ? breaks(p, fresh) : std::vector<double>{0.0, 1.0};
        for (size_t i = 0; i + 1 < t.size(); i++) {
          const double chance = t[i + 1] - t[i];
          if (chance <= 1e-12) continue;
          p.draw(fresh, 0.5 * (t[i] + t[i + 1]), drawn);
          double sum = 0.0;
          std::set<int> seen;
          for (const PixelSamples::Drawn& d : drawn) {
            ASSERT_GE(d.sample, p.first());
            ASSERT_LT(d.sample, p.cells());
            EXPECT_TRUE(seen.insert(d.sample).second) << "sample " << d.sample << " drawn twice";
            // A drawn sample keeps its cell's sign; none is drawn of no weight unless all are.
            if (fresh < rest) {
              EXPECT_GT(d.weight * p.weight(d.sample), 0.0) << d.sample;
            }
            expected[size_t(d.sample)] += chance * d.weight;
            sum += d.weight;
          }
          EXPECT_NEAR(sum, restWeight, 1e-9 * scale) << "at " << t[i];
          if (fresh == rest) {
            EXPECT_EQ(drawn.size(), size_t(rest));
          } else {
            // At most the points there are: fresh, or one of each sign.
            EXPECT_LE(drawn.size(), size_t(std::max(fresh, 2)));
          }
        }
        for (int s = p.first(); s < p.cells(); s++)
          EXPECT_NEAR(expected[size_t(s)], p.weight(s), 1e-9 * scale) << "sample " << s << " cell " << p.cellOf(s);
      }
    }
}

// Equal weights draw `fresh` of the rest, evenly spread over it from the place, each standing for
// rest / fresh of the cells.
TEST(PixelSamples, EqualWeightsDrawEvenlySpreadSamplesOfEqualShare) {
  PixelSamples p;
  p.setUp(2, 4, nullptr);
  std::vector<PixelSamples::Drawn> drawn;
  p.draw(3, 0.0, drawn);
  ASSERT_EQ(drawn.size(), 3u);
  const int want[3] = {4, 8, 12};
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(drawn[size_t(i)].sample, want[i]);
    EXPECT_DOUBLE_EQ(drawn[size_t(i)].weight, 4.0);
  }
  p.draw(3, 0.99, drawn);
  ASSERT_EQ(drawn.size(), 3u);
  EXPECT_EQ(drawn[0].sample, 7);
  // No fresh samples, none drawn.
  p.draw(0, 0.5, drawn);
  EXPECT_TRUE(drawn.empty());
}

}  // namespace
