// The core's default irradiance map: samples placed in prepass passes, interpolated look-ups, the
// sampler asked where no sample reaches, refinement where the samples' colours differ, the
// enumeration, and the packed colours.
#include "core/shading/irradiance_map.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "sdk/interfaces/context.h"

using namespace NUtils;

namespace {

// Answers a colour of the point, counting its calls.
struct FieldSampler : IrradianceSampler {
  std::function<Color(const TracePoint&)> field;
  int calls = 0;
  Color getIrradiance(NyraContext& rc, int, IrradianceSample* sample) override {
    ++calls;
    const Color c = field(rc.point);
    if (sample) writeIrradianceRecord(*sample, c);
    return c;
  }
};

// A hit on the plane z = 0 seen from above, one pixel 0.1 wide there.
NyraContext hitAt(double x, double y, int passKind, const Vector& normal = Vector(0.0f, 0.0f, 1.0f), double z = 0) {
  NyraContext rc;
  rc.hasHit = true;
  rc.point = TracePoint(x, y, z);
  rc.normal = normal;
  rc.dir = Vector(0.0f, 0.0f, -1.0f);
  rc.hitDistance = 1.0;
  rc.dPdx = Vector(0.1f, 0.0f, 0.0f);
  rc.passKind = passKind;
  return rc;
}

struct Counter : EnumIrradianceSamplesCallback {
  int stopAfter = 1 << 30, seen = 0;
  int enumSample(IrradianceSample*) override { return ++seen < stopAfter ? 1 : 0; }
};

std::unique_ptr<IrradianceMap, void (*)(IrradianceMap*)> makeMap(float colorThreshold) {
  std::unique_ptr<IrradianceMap, void (*)(IrradianceMap*)> map(newDefaultIrradianceMap(), deleteDefaultIrradianceMap);
  IrradianceMapSettings s;
  s.colorThreshold = colorThreshold;
  s.normalThreshold = 0.4f;
  s.interpSamples = 8;
  EXPECT_EQ(map->init(2, s, 1), 1);
  return map;
}

// One pass of look-ups 0.2 apart over [0, 2] x [0, 2] (a pass of step 2 pixels).
void placeGrid(IrradianceMap& map, FieldSampler& sampler, float step, double spacing) {
  map.beginPass(step);
  for (double x = 0; x <= 2.0001; x += spacing)
    for (double y = 0; y <= 2.0001; y += spacing) {
      NyraContext rc = hitAt(x, y, 3);
      map.lookup(rc, &sampler, 0.0f, nullptr, 0);
    }
  map.endPass();
}

TEST(IrradianceMap, LookupsInterpolateTheSamplesAndAskTheSamplerWhereNoneAgree) {
  auto map = makeMap(10.0f);
  FieldSampler sampler;
  sampler.field = [](const TracePoint& p) { return Color(float(p.x), float(p.y), 1.0f); };
  placeGrid(*map, sampler, 2.0f, 0.2);
  map->finish(0x7FFF);
  EXPECT_EQ(sampler.calls, 121);
  EXPECT_EQ(map->enumSamples(0, nullptr), 121);
  Counter all, five;
  five.stopAfter = 5;
  EXPECT_EQ(map->enumSamples(0, &all), 121);
  EXPECT_EQ(map->enumSamples(0, &five), 5);

  // Between the samples: their weighted mean, without the sampler.
  for (double x : {0.3, 0.9, 1.5})
    for (double y : {0.1, 1.1}) {
      NyraContext rc = hitAt(x, y, 0);
      const Color c = map->lookup(rc, &sampler, 0.0f, nullptr, 0);
      EXPECT_NEAR(c.r, x, 0.02) << x << "," << y;
      EXPECT_NEAR(c.g, y, 0.02) << x << "," << y;
    }
  EXPECT_EQ(sampler.calls, 121);

  // Where no sample agrees the sampler answers, and the image keeps nothing.
  const float turned = 0.6f, slightly = 0.1f;
  struct Case {
    const char* what;
    NyraContext rc;
    float exponent;
  };
  const Case cases[] = {
      {"beyond the samples", hitAt(5, 5, 0), 0.0f},
      {"a normal turned beyond the threshold", hitAt(1, 1, 0, Vector(std::sin(turned), 0.0f, std::cos(turned))), 0.0f},
      {"a narrow lobe's normal turned slightly",
       hitAt(1, 1, 0, Vector(std::sin(slightly), 0.0f, std::cos(slightly))), 1e4f},
      {"off the samples' plane", hitAt(1, 1, 0, Vector(0.0f, 0.0f, 1.0f), 0.2), 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NyraContext rc = c.rc;
    const int before = sampler.calls;
    const Color got = map->lookup(rc, &sampler, c.exponent, nullptr, 0);
    EXPECT_EQ(sampler.calls, before + 1);
    EXPECT_FLOAT_EQ(got.r, float(rc.point.x));
  }
  // The same normal slightly turned is still interpolated for a wide lobe.
  NyraContext wide = hitAt(1, 1, 0, Vector(std::sin(slightly), 0.0f, std::cos(slightly)));
  const int before = sampler.calls;
  map->lookup(wide, &sampler, 0.0f, nullptr, 0);
  EXPECT_EQ(sampler.calls, before);
  EXPECT_EQ(map->enumSamples(0, nullptr), 121);
}

// The samples the second pass placed, and those of them farther than `reach` from the step in the
// colours at x = `edge`.
struct SecondPass : EnumIrradianceSamplesCallback {
  SecondPass(float edge, float reach) : edge(edge), reach(reach) {}
  int enumSample(IrradianceSample* s) override {
    if (s->pass == 1) {
      ++count;
      farFromEdge += std::fabs(s->position[0] - edge) > reach;
    }
    return 1;
  }
  float edge, reach;
  int count = 0, farFromEdge = 0;
};

// A finer pass adds samples only where the coarse samples' colours differ by more than the
// threshold: along the edge of a step.
TEST(IrradianceMap, AFinerPassRefinesWhereColoursDiffer) {
  auto map = makeMap(0.25f);
  FieldSampler sampler;
  sampler.field = [](const TracePoint& p) { return p.x < 1.05 ? Color(0.2f, 0.2f, 0.2f) : Color(1.0f, 1.0f, 1.0f); };
  placeGrid(*map, sampler, 2.0f, 0.2);
  EXPECT_EQ(map->enumSamples(0, nullptr), 121);
  placeGrid(*map, sampler, 1.0f, 0.1);
  map->finish(0x7FFF);
  SecondPass edge(1.05f, 0.35f);
  map->enumSamples(0, &edge);
  EXPECT_GT(edge.count, 10);
  EXPECT_EQ(edge.farFromEdge, 0);
  // Nothing is placed after the map is finished.
  placeGrid(*map, sampler, 0.5f, 0.05);
  EXPECT_EQ(map->enumSamples(0, nullptr), 121 + edge.count);
}

// The prepass's own grid: a pass of step s looks up at the pixels ((i + ½)·s, (j + ½)·s), so each
// position of the finer pass lies between the coarser pass's samples, never on one. Over a step in
// the colours, the colour threshold alone decides whether the finer pass adds samples there.
TEST(IrradianceMap, ThePrepassGridsFinerPassRefinesByTheColourThreshold) {
  struct Case {
    float threshold;
    bool refines;
  };
  for (const Case c : {Case{0.25f, true}, Case{100.0f, false}}) {
    SCOPED_TRACE(c.threshold);
    auto map = makeMap(c.threshold);
    FieldSampler sampler;
    sampler.field = [](const TracePoint& p) { return p.x < 2.1 ? Color(0.2f, 0.2f, 0.2f) : Color(1.0f, 1.0f, 1.0f); };
    // 40 x 40 pixels, 0.1 wide each (hitAt's footprint): passes of 4 and 2 pixels.
    for (const float step : {4.0f, 2.0f}) {
      map->beginPass(step);
      for (double i = 0.5; i * step < 40.0; ++i)
        for (double j = 0.5; j * step < 40.0; ++j) {
          NyraContext rc = hitAt(0.1 * i * step, 0.1 * j * step, 3);
          map->lookup(rc, &sampler, 0.0f, nullptr, 0);
        }
      map->endPass();
    }
    map->finish(0x7FFF);
    SecondPass fine(2.1f, 0.7f);
    map->enumSamples(0, &fine);
    EXPECT_EQ(map->enumSamples(0, nullptr), 100 + fine.count);
    if (c.refines)
      EXPECT_GE(fine.count, 20);
    else
      EXPECT_EQ(fine.count, 0);
    EXPECT_EQ(fine.farFromEdge, 0);
  }
}

// A map of the given modes holding the samples: on the plane z = 0 seen from above, each at
// (x, y) with its radius and a grey colour.
struct Placed {
  double x, y;
  float radius, grey;
};
std::unique_ptr<IrradianceMap, void (*)(IrradianceMap*)> mapOf(int lookup, int interpolation, int interpSamples,
                                                                const std::vector<Placed>& placed) {
  IrradianceMapOptions options;
  options.lookupMode = lookup;
  options.interpolationMode = interpolation;
  std::unique_ptr<IrradianceMap, void (*)(IrradianceMap*)> map(newDefaultIrradianceMap(options),
                                                               deleteDefaultIrradianceMap);
  IrradianceMapSettings s;
  s.interpSamples = interpSamples;
  EXPECT_EQ(map->init(1, s, 0), 1);
  std::vector<IrradianceSample> samples;
  for (const Placed& p : placed) {
    IrradianceSample sample{};
    sample.position[0] = sample.point[0] = float(p.x);
    sample.position[1] = sample.point[1] = float(p.y);
    sample.normal[2] = 1.0f;
    sample.dir[2] = -1.0f;
    sample.radius = p.radius;
    for (float& c : sample.color) c = p.grey;
    writeIrradianceRecord(sample, Color(p.grey, p.grey, p.grey));
    samples.push_back(sample);
  }
  EXPECT_EQ(map->addSamples(samples.data(), int(samples.size())), int(samples.size()));
  map->finish(0x7FFF);
  return map;
}

float greyAt(IrradianceMap& map, double x, double y) {
  NyraContext rc = hitAt(x, y, 0);
  return map.lookup(rc, nullptr, 0.0f, nullptr, 0).r;
}

// Which of the samples that reach a hit at the origin a look-up takes, through the weighted average.
// A coarse sample (0.1 away, radius 0.6: weight 5/6) and a fine one (0.05 away, radius 0.06: 1/6)
// with one to take: the heaviest is the coarse one, the nearest the fine one; overlapping takes both.
// Four samples close by in one quadrant (grey 1) and one farther in each other quadrant (0) with
// four to take: quad-balanced takes the nearest of each quadrant.
TEST(IrradianceMap, EachLookupModeTakesItsSamples) {
  const std::vector<Placed> twoSizes = {{0.1, 0.0, 0.6f, 0.8f}, {0.05, 0.0, 0.06f, 0.2f}};
  std::vector<Placed> oneSided;
  for (int i = 0; i < 4; ++i) oneSided.push_back({0.02 + 0.01 * i, 0.02, 1.0f, 1.0f});
  for (const auto& [x, y] : {std::pair{-0.3, 0.3}, std::pair{-0.3, -0.3}, std::pair{0.3, -0.3}})
    oneSided.push_back({x, y, 1.0f, 0.0f});
  // The quadrants' nearest: the nearest of the four (0.02, 0.02), weight 1 - |p|, and the three.
  const float near = float(1.0 - std::hypot(0.02, 0.02)), far = float(1.0 - std::hypot(0.3, 0.3));
  struct Case {
    const char* name;
    int lookup, count;
    const std::vector<Placed>& samples;
    float grey;
  };
  const Case cases[] = {
      {"density-based", kLookupDensity, 1, twoSizes, 0.8f},
      {"nearest", kLookupNearest, 1, twoSizes, 0.2f},
      {"overlapping", kLookupOverlapping, 1, twoSizes, (5.0f / 6 * 0.8f + 1.0f / 6 * 0.2f)},
      {"density-based, one-sided", kLookupDensity, 4, oneSided, 1.0f},
      {"nearest, one-sided", kLookupNearest, 4, oneSided, 1.0f},
      {"quad-balanced, one-sided", kLookupQuadBalanced, 4, oneSided, near / (near + 3 * far)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto map = mapOf(c.lookup, kInterpolateAverage, c.count, c.samples);
    EXPECT_NEAR(greyAt(*map, 0.0, 0.0), c.grey, 1e-5f);
  }
}

// A field that grows along x, sampled on a grid 0.2 apart over [0, 2] x [0, 2] (radius 0.3), looked
// up beside the grid's edge, where every sample that reaches lies on one side: the weighted average
// is pulled inwards (0.0727 at x = 0.05), while the plane fitted by least squares, its Voronoi
// form and the Delaunay triangle give the field's own value.
TEST(IrradianceMap, TheFitsAndTheTriangleGiveALinearFieldWhereTheAverageCannot) {
  std::vector<Placed> grid;
  for (int i = 0; i <= 10; ++i)
    for (int j = 0; j <= 10; ++j) grid.push_back({0.2 * i, 0.2 * j, 0.3f, float(0.5 + 0.2 * i)});
  struct Case {
    const char* name;
    int interpolation;
    double tolerance;
  };
  for (const Case& c : {Case{"least squares", kInterpolateLeastSquares, 1e-5},
                        Case{"Delaunay", kInterpolateDelaunay, 1e-5}, Case{"Voronoi", kInterpolateVoronoi, 1e-5},
                        Case{"weighted average", kInterpolateAverage, -1}}) {
    SCOPED_TRACE(c.name);
    auto map = mapOf(kLookupDensity, c.interpolation, 20, grid);
    for (const auto& [x, y] : {std::pair{0.05, 1.0}, std::pair{0.05, 0.03}, std::pair{1.13, 0.77}}) {
      const float want = float(0.5 + x), got = greyAt(*map, x, y);
      if (c.tolerance > 0) {
        EXPECT_NEAR(got, want, c.tolerance) << x << "," << y;
      } else if (x < 0.1) {
        EXPECT_GT(got - want, 0.01) << x << "," << y;
      }
    }
  }
}

// Of the triangles of samples that hold the hit, the Delaunay one: A (-1, 0), B (1, 0), C (0, 0.5)
// and D (0, -3), whose circle about A, B and C leaves D outside. The hit (0.1, 0.1) lies in ABC,
// where C weighs 0.2, and in BCD, where it would weigh 0.8.
TEST(IrradianceMap, TheDelaunayTriangleHoldingTheHitBlendsItsCorners) {
  const std::vector<Placed> samples = {{-1, 0, 10.0f, 0.0f}, {1, 0, 10.0f, 0.0f}, {0, 0.5, 10.0f, 1.0f},
                                       {0, -3, 10.0f, 0.0f}};
  auto map = mapOf(kLookupOverlapping, kInterpolateDelaunay, 4, samples);
  EXPECT_NEAR(greyAt(*map, 0.1, 0.1), 0.2f, 1e-5f);
}

}  // namespace

// A bucket map: a sample placed through one bucket's pixels serves that bucket only; the map
// counts and enumerates every bucket's samples.
TEST(IrradianceMap, BucketMapsKeepEachBucketsSamplesToItself) {
  std::unique_ptr<IrradianceMap, void (*)(IrradianceMap*)> map(
      newBucketIrradianceMap(IrradianceMapOptions(), 32, 16, 16, 16), deleteDefaultIrradianceMap);
  IrradianceMapSettings s;
  s.interpSamples = 8;
  ASSERT_EQ(map->init(2, s, 0), 1);
  FieldSampler sampler;
  sampler.field = [](const TracePoint&) { return Color(0.5f, 0.5f, 0.5f); };
  const auto at = [](float px, int passKind) {
    NyraContext rc = hitAt(1.0, 1.0, passKind);
    rc.imagePos[0] = px;
    rc.imagePos[1] = 4.0f;
    return rc;
  };
  map->beginPass(1.0f);
  NyraContext left = at(3.0f, 3);
  map->lookup(left, &sampler, 0.0f, nullptr, 0);
  map->endPass();
  EXPECT_EQ(sampler.calls, 1);
  // The left bucket's point again, and past the image's edge (the nearest bucket): interpolated.
  for (float px : {10.0f, -50.0f}) {
    NyraContext rc = at(px, 0);
    map->lookup(rc, &sampler, 0.0f, nullptr, 0);
    EXPECT_EQ(sampler.calls, 1) << px;
  }
  // The same point seen through the right bucket has no sample there.
  map->beginPass(1.0f);
  NyraContext right = at(20.0f, 3);
  map->lookup(right, &sampler, 0.0f, nullptr, 0);
  map->endPass();
  map->finish(0x7FFF);
  EXPECT_EQ(sampler.calls, 2);
  EXPECT_EQ(map->enumSamples(0, nullptr), 2);
  Counter first;
  first.stopAfter = 1;
  EXPECT_EQ(map->enumSamples(0, &first), 1);
  EXPECT_LT(map->nearestSample(right), 1e-6);
}
