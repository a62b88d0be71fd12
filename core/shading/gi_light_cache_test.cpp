#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#include "core/shading/gi.h"
#include "core/shading/irradiance_map.h"
#include "core/shading/photon_map.h"

namespace NUtils {
namespace {

LightCache::Sample sample(double x, double y, double z, const Vector& n, float value, bool incoming = false,
                          const Vector& dir = Vector(0.0f, 0.0f, 0.0f)) {
  return LightCache::Sample{{x, y, z}, {n.x, n.y, n.z}, {value, value, value}, incoming ? 1 : 0, {dir.x, dir.y, dir.z}};
}

// Two faces of a thin wall at x = 0 (0.01 apart), one lit (1) and one dark (0), and a floor
// beside them.
void fillWall(LightCache& c) {
  for (int i = 0; i < 10; ++i) {
    const double y = 0.05 * i;
    c.add(sample(0.005, y, 0.5, Vector(1.0f, 0.0f, 0.0f), 1.0f));
    c.add(sample(-0.005, y, 0.5, Vector(-1.0f, 0.0f, 0.0f), 0.0f));
    c.add(sample(0.1, y, 0.0, Vector(0.0f, 0.0f, 1.0f), 0.25f, true));
  }
}

LightCache* newWall() {
  auto* c = new LightCache(0.05f, true, Vector(0.0f, 0.0f, 0.0f), 1.0f);
  fillWall(*c);
  return c;
}

TEST(LightCacheTest, LookupsStayOnTheirSideAndFacing) {
  const std::unique_ptr<LightCache> wall(newWall());
  const LightCache& c = *wall;
  const struct {
    const char* name;
    double p[3];
    Vector n;
    bool incoming;
    int filter;
    bool found;
    float value;
  } cases[] = {
      {"lit face, nearest", {0.004, 0.2, 0.5}, Vector(1.0f, 0.0f, 0.0f), false, 0, true, 1.0f},
      {"dark face, nearest", {-0.004, 0.2, 0.5}, Vector(-1.0f, 0.0f, 0.0f), false, 0, true, 0.0f},
      {"lit face, five nearest", {0.004, 0.2, 0.5}, Vector(1.0f, 0.0f, 0.0f), false, 1, true, 1.0f},
      {"dark face, fixed filter", {-0.004, 0.2, 0.5}, Vector(-1.0f, 0.0f, 0.0f), false, 2, true, 0.0f},
      {"floor: incoming light", {0.1, 0.2, 0.0}, Vector(0.0f, 0.0f, 1.0f), true, 1, true, 0.25f},
      {"floor: no outgoing light kept", {0.1, 0.2, 0.0}, Vector(0.0f, 0.0f, 1.0f), false, 1, false, 0.0f},
      {"facing away", {0.004, 0.2, 0.5}, Vector(0.0f, 1.0f, 0.0f), false, 1, false, 0.0f},
      {"far away", {3.0, 3.0, 3.0}, Vector(1.0f, 0.0f, 0.0f), false, 1, false, 0.0f},
      {"off the wall's plane", {0.2, 0.2, 0.5}, Vector(1.0f, 0.0f, 0.0f), false, 1, false, 0.0f},
  };
  for (const auto& k : cases) {
    Color r(-1.0f, -1.0f, -1.0f);
    ASSERT_EQ(c.lookup(k.p, k.n, k.incoming, k.filter, 5, 0.08f, r), k.found) << k.name;
    if (k.found) {
      EXPECT_NEAR(r.g, k.value, 1e-6) << k.name;
    }
  }
}

// A pane of glass at z = 1, whose points hold what rays saw through it and gathered nothing, above
// a diffuse floor at z = 0, whose hits brought both their samples. A look-up of outgoing light
// that is not to pass through such points leaves the pane's hits to be shaded, by every filter.
TEST(LightCacheTest, OutgoingLookupsCanLeavePointsThatGatheredNothingToBeShaded) {
  const Vector up(0.0f, 0.0f, 1.0f);
  LightCache floorOnly(0.05f, true, Vector(0.0f, 0.0f, 0.0f), 1.0f);
  LightCache c(0.05f, true, Vector(0.0f, 0.0f, 0.0f), 1.0f);
  for (int i = 0; i < 10; ++i) {
    const double x = 0.05 * i;
    for (LightCache* cache : {&floorOnly, &c}) {
      cache->add(sample(x, 0.0, 0.0, up, 0.5f));
      cache->add(sample(x, 0.0, 0.0, up, 0.25f, true));
    }
    c.add(sample(x, 0.0, 1.0, up, 2.0f));
  }
  EXPECT_FALSE(floorOnly.holdsUngathered());
  EXPECT_TRUE(c.holdsUngathered());
  const double pane[3] = {0.2, 0.0, 1.0}, floor[3] = {0.2, 0.0, 0.0};
  for (int filter = 0; filter < 3; ++filter) {
    const struct {
      const char* name;
      const double* p;
      bool incoming, notThroughUngathered, found;
      float value;
    } cases[] = {
        {"pane, not through it", pane, false, true, false, 0.0f},
        {"pane, through it", pane, false, false, true, 2.0f},
        {"floor, outgoing", floor, false, true, true, 0.5f},
        {"floor, incoming", floor, true, true, true, 0.25f},
    };
    for (const auto& k : cases) {
      Color r(-1.0f, -1.0f, -1.0f);
      ASSERT_EQ(c.lookup(k.p, up, k.incoming, filter, 5, 0.08f, r, k.notThroughUngathered), k.found)
          << k.name << ", filter " << filter;
      if (k.found) {
        EXPECT_NEAR(r.g, k.value, 1e-6) << k.name << ", filter " << filter;
      }
    }
  }
}

TEST(LightCacheTest, SamplesMergeIntoPointsAndPrefilterAverages) {
  LightCache c(0.1f, true, Vector(0.0f, 0.0f, 0.0f), 1.0f);
  const Vector up(0.0f, 0.0f, 1.0f);
  c.add(sample(0.0, 0.0, 0.0, up, 1.0f));
  c.add(sample(0.05, 0.0, 0.0, up, 3.0f));  // within the first point's radius
  c.add(sample(0.15, 0.0, 0.0, up, 5.0f));  // a point of its own
  c.add(sample(0.0, 0.0, 0.0, Vector(0.0f, 1.0f, 0.0f), 7.0f));  // facing another way
  ASSERT_EQ(c.size(), 3u);
  EXPECT_EQ(c.getPoints()[0].outCount, 2u);
  Color r;
  const double at[3] = {0.0, 0.0, 0.0};
  ASSERT_TRUE(c.lookup(at, up, false, 0, 1, 0.0f, r));
  EXPECT_NEAR(r.r, 2.0f, 1e-6);
  c.prefilter(2);
  ASSERT_TRUE(c.lookup(at, up, false, 0, 1, 0.0f, r));
  EXPECT_NEAR(r.r, 3.5f, 1e-6);  // the mean of 2 and 5
}

// A floor of two points 0.08 apart: one of 20 samples of light 1 on both sides, one of 3 samples of
// light 5 outgoing and of 20 incoming. Look-ups with a least count of 16 pass over the thin side's
// point, by every filter: they answer from the points that have enough, or nothing where none is
// near.
TEST(LightCacheTest, LookupsPassOverPointsOfTooFewSamples) {
  const Vector up(0.0f, 0.0f, 1.0f);
  LightCache c(0.05f, true, Vector(0.0f, 0.0f, 0.0f), 1.0f);
  for (int i = 0; i < 20; ++i) {
    c.add(sample(0.0, 0.0, 0.0, up, 1.0f));
    c.add(sample(0.0, 0.0, 0.0, up, 1.0f, true));
    c.add(sample(0.08, 0.0, 0.0, up, 5.0f, true));
    if (i < 3) c.add(sample(0.08, 0.0, 0.0, up, 5.0f));
  }
  ASSERT_EQ(c.size(), 2u);
  const double nearThin[3] = {0.07, 0.0, 0.0}, byThinOnly[3] = {0.17, 0.0, 0.0};
  const struct {
    const char* name;
    const double* p;
    bool incoming;
    int filter;
    uint32_t least;
    bool found;
    float value;
  } cases[] = {
      {"every point, nearest", nearThin, false, 0, 0, true, 5.0f},
      {"every point, mean of the nearest", nearThin, false, 1, 0, true, 3.0f},
      {"every point, within reach only the thin one", byThinOnly, false, 0, 0, true, 5.0f},
      {"enough samples, nearest", nearThin, false, 0, 16, true, 1.0f},
      {"enough samples, mean of the nearest", nearThin, false, 1, 16, true, 1.0f},
      {"enough samples, fixed filter", nearThin, false, 2, 16, true, 1.0f},
      {"enough samples, none within reach", byThinOnly, false, 1, 16, false, 0.0f},
      {"enough samples, its incoming side has them", nearThin, true, 0, 16, true, 5.0f},
      {"as many as the point has", nearThin, false, 0, 3, true, 5.0f},
  };
  for (const auto& k : cases) {
    c.setMinSamples(k.least);
    Color r(-1.0f, -1.0f, -1.0f);
    ASSERT_EQ(c.lookup(k.p, up, k.incoming, k.filter, 5, 0.1f, r), k.found) << k.name;
    if (k.found) {
      EXPECT_NEAR(r.g, k.value, 1e-5) << k.name;
    }
  }
}

// A point's directions: the mean of its incoming samples' directions weighted by their light;
// samples without one (a peer's) and outgoing samples add none. A look-up of directions takes the
// nearest point of its cell and those within two radii of it. A cache read back from its file has
// none.
TEST(LightCacheTest, PointsKeepTheMeanDirectionTheirBouncesFoundLightInAndFilesDoNot) {
  const std::string path = ::testing::TempDir() + "/cache_directions_" + std::to_string(::getpid()) + ".nylc";
  const Vector up(0.0f, 0.0f, 1.0f), side(1.0f, 0.0f, 0.0f);
  LightCache c(0.05f, true, Vector(0.0f, 0.0f, 0.0f), 1.0f);
  c.steerRays(true);
  c.add(sample(0.0, 0.0, 0.0, up, 3.0f, true, up));
  c.add(sample(0.01, 0.0, 0.0, up, 1.0f, true, side));
  c.add(sample(0.01, 0.0, 0.0, up, 8.0f, true));
  c.add(sample(0.0, 0.0, 0.0, up, 8.0f, false, side));
  c.add(sample(0.5, 0.0, 0.0, up, 1.0f, true));
  ASSERT_EQ(c.size(), 2u);
  const double at[3] = {0.02, 0.0, 0.0}, byUndirected[3] = {0.5, 0.0, 0.0};
  Vector mean;
  ASSERT_TRUE(c.meanDirection(at, up, mean));
  EXPECT_NEAR(mean.x, 0.25f, 1e-6);
  EXPECT_NEAR(mean.y, 0.0f, 1e-6);
  EXPECT_NEAR(mean.z, 0.75f, 1e-6);
  EXPECT_FALSE(c.meanDirection(at, side, mean)) << "facing another way";
  EXPECT_FALSE(c.meanDirection(byUndirected, up, mean)) << "a point of no directions";
  // A point of its own 0.08 from the first (radius 0.05), in the same cell, and one 0.14 away in
  // the next cell, within two radii of the second only.
  c.add(sample(0.08, 0.0, 0.0, up, 4.0f, true, side));
  c.add(sample(0.14, 0.0, 0.0, up, 8.0f, true, -up));
  ASSERT_EQ(c.size(), 4u);
  ASSERT_TRUE(c.meanDirection(at, up, mean));
  EXPECT_NEAR(mean.x, 0.625f, 1e-6) << "the first point and the one beside it";
  EXPECT_NEAR(mean.z, 0.375f, 1e-6);
  const double byBoth[3] = {0.09, 0.0, 0.0};
  ASSERT_TRUE(c.meanDirection(byBoth, up, mean));
  EXPECT_NEAR(mean.x, 0.3125f, 1e-6) << "the second point and both beside it";
  EXPECT_NEAR(mean.z, -0.3125f, 1e-6);
  c.setMinSamples(2);
  ASSERT_TRUE(c.meanDirection(at, up, mean)) << "the first point alone has enough samples";
  EXPECT_NEAR(mean.x, 0.25f, 1e-6);
  EXPECT_NEAR(mean.z, 0.75f, 1e-6);
  c.setMinSamples(4);
  EXPECT_FALSE(c.meanDirection(at, up, mean)) << "too few samples";
  c.setMinSamples(0);
  c.steerRays(false);
  EXPECT_FALSE(c.meanDirection(at, up, mean)) << "no steering";
  c.steerRays(true);
  ASSERT_TRUE(c.save(path));
  LightCache read(0.05f, true, Vector(0.0f, 0.0f, 0.0f), 1.0f);
  read.steerRays(true);
  std::string error;
  ASSERT_TRUE(read.load(path, error)) << error;
  std::remove(path.c_str());
  Color light;
  ASSERT_TRUE(read.lookup(at, up, true, 0, 1, 0.0f, light));
  EXPECT_NEAR(light.r, 4.0f, 1e-6);
  EXPECT_FALSE(read.meanDirection(at, up, mean));
}

// The merge in batches, its searches spread over threads while the samples go in one by one in
// order, makes the very points of a merge of one sample after another: samples on a lattice of
// half the points' radius (distances on it are exact, so that many samples lie at equal distances
// from two points, in one cell and in neighbouring cells),
// samples at random, faces turned away and samples that are not finite, in batches of any size.
TEST(LightCacheTest, BatchesMergeAsOneSampleAfterAnother) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> across(-0.4, 0.4);
  std::uniform_int_distribution<int> lattice(-100, 100), face(0, 3), kind(0, 9);
  const double step = 1.0 / 256.0;
  const float size = 1.0f / 128.0f;
  const Vector faces[4] = {Vector(0.0f, 0.0f, 1.0f), Vector(0.0f, 0.0f, -1.0f), Vector(0.0f, 0.6f, 0.8f),
                           Vector(1.0f, 0.0f, 0.0f)};
  std::vector<LightCache::Sample> samples;
  for (int i = 0; i < 60000; ++i) {
    const int k = kind(rng);
    const double x = k < 6 ? lattice(rng) * step : across(rng), y = k < 6 ? lattice(rng) * step : across(rng);
    const double z = k < 6 ? 0.5 : 0.5 + across(rng) * 0.001;
    samples.push_back(sample(x, y, z, faces[face(rng)], float(i % 13), i % 3 == 0));
    if (i % 5000 == 0) samples.back().p[1] = std::numeric_limits<double>::quiet_NaN();
  }
  for (const bool world : {false, true}) {
    LightCache one(size, world, Vector(0.0f, 0.0f, 0.0f), 1.0f), batched(size, world, Vector(0.0f, 0.0f, 0.0f), 1.0f);
    for (const LightCache::Sample& s : samples) one.add(s);
    std::uniform_int_distribution<size_t> batchSize(1, 20000);
    for (size_t first = 0; first < samples.size();) {
      const size_t end = std::min(samples.size(), first + batchSize(rng));
      batched.openBatch();
      std::vector<uint32_t> found(end - first);
      std::vector<std::thread> searches;
      for (size_t t = 0; t < 4; ++t)
        searches.emplace_back([&, t] {
          for (size_t i = first + t; i < end; i += 4) found[i - first] = batched.nearest(samples[i]);
        });
      for (std::thread& t : searches) t.join();
      batched.addFound(samples.data() + first, found.data(), found.size());
      batched.closeBatch();
      first = end;
    }
    const std::vector<LightCache::Point>& a = one.getPoints();
    const std::vector<LightCache::Point>& b = batched.getPoints();
    ASSERT_EQ(a.size(), b.size()) << (world ? "world scale" : "screen scale");
    EXPECT_GT(a.size(), 1000u);
    for (size_t i = 0; i < a.size(); ++i) {
      ASSERT_EQ(std::memcmp(a[i].p, b[i].p, sizeof a[i].p), 0) << i;
      ASSERT_EQ(a[i].outCount, b[i].outCount) << i;
      ASSERT_EQ(a[i].inCount, b[i].inCount) << i;
      ASSERT_EQ(std::memcmp(a[i].out, b[i].out, sizeof a[i].out), 0) << i;
      ASSERT_EQ(std::memcmp(a[i].in, b[i].in, sizeof a[i].in), 0) << i;
    }
  }
}

// Each sample falls in the nearest point within the points' radius that faces its way, else makes
// a point of its own, as a search of every point finds it; here most samples come as a hit brings
// them, its incoming light right after its outgoing light at one place (some of the second not
// finite, then given again, some facing another way), merged one by one and in batches.
TEST(LightCacheTest, SamplesFallInTheNearestPointAsASearchOfEveryPointFindsIt) {
  const float size = 0.05f;
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> across(-1.0, 1.0);
  std::uniform_int_distribution<int> kind(0, 9);
  const Vector faces[2] = {Vector(0.0f, 0.0f, 1.0f), Vector(1.0f, 0.0f, 0.0f)};
  std::vector<LightCache::Sample> samples;
  for (int i = 0; i < 4000; ++i) {
    const int k = kind(rng);
    LightCache::Sample s = sample(across(rng), across(rng), 0.0, faces[k % 2], float(i % 7) + 1.0f);
    samples.push_back(s);
    if (k >= 7) continue;
    s.incoming = 1;
    s.color[0] = s.color[1] = s.color[2] = float(i % 5) + 0.5f;
    if (k == 1) {  // at one place, facing another way
      s.n[0] = faces[0].x;
      s.n[1] = faces[0].y;
      s.n[2] = faces[0].z;
    }
    if (k == 0) {
      s.color[1] = std::numeric_limits<float>::infinity();
      samples.push_back(s);
      s.color[1] = 2.0f;
    }
    samples.push_back(s);
  }

  struct Expected {
    double p[3];
    float n[3];
    float sum[2][3];
    uint32_t count[2];
  };
  std::vector<Expected> expected;
  for (const LightCache::Sample& s : samples) {
    if (!std::isfinite(s.color[0]) || !std::isfinite(s.color[1]) || !std::isfinite(s.color[2])) continue;
    double best = double(size) * double(size);
    Expected* into = nullptr;
    for (Expected& pt : expected) {
      const double x = pt.p[0] - s.p[0], y = pt.p[1] - s.p[1], z = pt.p[2] - s.p[2], d = x * x + y * y + z * z;
      if (d < best && pt.n[0] * s.n[0] + pt.n[1] * s.n[1] + pt.n[2] * s.n[2] > 0.7f) {
        best = d;
        into = &pt;
      }
    }
    if (!into) {
      expected.push_back(Expected{{s.p[0], s.p[1], s.p[2]}, {s.n[0], s.n[1], s.n[2]}, {}, {}});
      into = &expected.back();
    }
    for (int k = 0; k < 3; ++k) into->sum[s.incoming][k] += s.color[k];
    ++into->count[s.incoming];
  }

  LightCache one(size, true, Vector(0.0f, 0.0f, 0.0f), 1.0f), batched(size, true, Vector(0.0f, 0.0f, 0.0f), 1.0f);
  for (const LightCache::Sample& s : samples) one.add(s);
  for (size_t first = 0; first < samples.size(); first += 1500) {
    const size_t end = std::min(samples.size(), first + 1500);
    batched.openBatch();
    std::vector<uint32_t> found;
    for (size_t i = first; i < end; ++i) found.push_back(batched.nearest(samples[i]));
    batched.addFound(samples.data() + first, found.data(), found.size());
    batched.closeBatch();
  }
  for (const LightCache* c : {&one, &batched}) {
    const std::vector<LightCache::Point>& got = c->getPoints();
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
      const Expected& e = expected[i];
      ASSERT_EQ(std::memcmp(got[i].p, e.p, sizeof e.p), 0) << i;
      ASSERT_EQ(got[i].outCount, e.count[0]) << i;
      ASSERT_EQ(got[i].inCount, e.count[1]) << i;
      ASSERT_EQ(std::memcmp(got[i].out, e.sum[0], sizeof e.sum[0]), 0) << i;
      ASSERT_EQ(std::memcmp(got[i].in, e.sum[1], sizeof e.sum[1]), 0) << i;
    }
  }
  // A cache emptied takes its last sample again as its first point.
  one.clear();
  one.add(samples.back());
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one.getPoints()[0].outCount + one.getPoints()[0].inCount, 1u);
}

// Bricks whose keys coincide (2^19 bricks apart along each axis) share their cells, here 70000
// points in one brick: look-ups still find each point, not its namesakes far away.
TEST(LightCacheTest, BricksThatShareAKeyStillLookUpTheirOwnPoints) {
  const float size = 1.0f / 128.0f;
  const double cell = 2.0 * double(size), apart = std::ldexp(cell, 21);
  LightCache c(size, true, Vector(0.0f, 0.0f, 0.0f), 1.0f);
  std::vector<LightCache::Point> points(70000);
  for (size_t i = 0; i < points.size(); ++i) {
    LightCache::Point& pt = points[i];
    pt = LightCache::Point{};
    pt.p[0] = double(i) * apart + (double(i % 4) + 0.5) * cell;
    pt.p[1] = (double(i / 4 % 4) + 0.5) * cell;
    pt.p[2] = (double(i / 16 % 4) + 0.5) * cell;
    pt.n[2] = 1.0f;
    pt.out[0] = pt.out[1] = pt.out[2] = float(i % 1000);
    pt.outCount = 1;
  }
  c.assign(points);
  const Vector up(0.0f, 0.0f, 1.0f);
  for (size_t i = 0; i < points.size(); i += 997) {
    Color r;
    ASSERT_TRUE(c.lookup(points[i].p, up, false, 0, 1, 0.0f, r)) << i;
    EXPECT_EQ(r.r, float(i % 1000)) << i;
  }
}

// Points of the screen-scale cache on two floors, on both sides of the origin and across many
// levels, and look-ups beside them: the nearest point found through the cells is the one a search
// of every point finds, on one thread and on many at once, before and after more samples arrive.
TEST(LightCacheTest, LookupsFindTheNearestPointOfEverySearchOnManyThreads) {
  LightCache c(0.01f, false, Vector(0.0f, 0.0f, 0.0f), 1.0f);
  const Vector up(0.0f, 0.0f, 1.0f);
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> across(-6.0, 6.0);
  const double floors[2] = {-0.75, 0.3};
  auto addSamples = [&](int n) {
    for (int i = 0; i < n; ++i)
      c.add(sample(across(rng), across(rng), floors[i % 2], up, float(i % 97) + 1.0f));
  };
  std::vector<std::array<double, 3>> queries;
  for (int i = 0; i < 400; ++i) queries.push_back({across(rng), across(rng), floors[i % 2] + 0.001});

  // The nearest point a search of every point finds: of the query's level or the levels beside
  // it, facing the same way, its plane within a radius and itself within two radii.
  auto expected = [&](const double q[3], bool& found) {
    const double d = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]);
    const int level = int(std::floor(std::log2(d)));
    const double r = double(0.01f) * 2.0 * std::tan(0.5) * std::ldexp(1.0, level);
    double best = 4.0 * r * r;
    float value = 0.0f;
    found = false;
    for (const LightCache::Point& pt : c.getPoints()) {
      const double dx = pt.p[0] - q[0], dy = pt.p[1] - q[1], dz = pt.p[2] - q[2];
      const double d2 = dx * dx + dy * dy + dz * dz;
      if (std::abs(pt.level - level) > 1 || pt.outCount == 0 || std::fabs(dz) > r || d2 >= best) continue;
      best = d2;
      value = pt.out[0] / float(pt.outCount);
      found = true;
    }
    return value;
  };
  auto check = [&](int threads) {
    std::vector<Color> got(queries.size());
    std::vector<char> hit(queries.size());
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
      workers.emplace_back([&, t] {
        for (size_t i = size_t(t); i < queries.size(); i += size_t(threads))
          hit[i] = c.lookup(queries[i].data(), up, false, 0, 1, 0.0f, got[i]);
      });
    for (auto& w : workers) w.join();
    int answered = 0;
    for (size_t i = 0; i < queries.size(); ++i) {
      bool found = false;
      const float value = expected(queries[i].data(), found);
      ASSERT_EQ(bool(hit[i]), found) << "query " << i << " on " << threads << " thread(s)";
      if (found) {
        EXPECT_FLOAT_EQ(got[i].r, value) << "query " << i;
      }
      answered += found;
    }
    EXPECT_GT(answered, 40);  // the case is not vacuous
  };
  addSamples(20000);
  check(4);
  check(1);
  addSamples(20000);
  check(4);
}

// Look-ups of directions on many threads at once, each asking for the same points first, answer
// as one thread alone does.
TEST(LightCacheTest, LookupsOfDirectionsOnManyThreadsAnswerAsOneThread) {
  const Vector up(0.0f, 0.0f, 1.0f);
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> across(-1.0, 1.0);
  std::vector<LightCache::Sample> samples;
  for (int i = 0; i < 4000; ++i) {
    const Vector d = normalize0(Vector(float(across(rng)), float(across(rng)), 1.0f));
    samples.push_back(sample(across(rng), across(rng), 0.0, up, float(i % 13) + 1.0f, true, d));
  }
  std::vector<std::array<double, 3>> queries;
  for (int i = 0; i < 300; ++i) queries.push_back({across(rng), across(rng), 0.001});
  auto answers = [&](int threads) {
    LightCache c(0.02f, true, Vector(0.0f, 0.0f, 0.0f), 1.0f);
    c.steerRays(true);
    for (const LightCache::Sample& s : samples) c.add(s);
    std::vector<std::vector<Vector>> got(size_t(threads), std::vector<Vector>(queries.size()));
    std::vector<std::vector<char>> hit(size_t(threads), std::vector<char>(queries.size()));
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
      workers.emplace_back([&, t] {
        for (size_t i = 0; i < queries.size(); ++i)
          hit[size_t(t)][i] = c.meanDirection(queries[i].data(), up, got[size_t(t)][i]);
      });
    for (auto& w : workers) w.join();
    for (int t = 1; t < threads; ++t) {
      EXPECT_EQ(hit[size_t(t)], hit[0]) << "thread " << t;
      for (size_t i = 0; i < queries.size(); ++i)
        EXPECT_TRUE(got[size_t(t)][i] == got[0][i]) << "query " << i << " on thread " << t;
    }
    return std::make_pair(hit[0], got[0]);
  };
  const auto alone = answers(1), together = answers(8);
  ASSERT_EQ(together.first, alone.first);
  int answered = 0;
  for (size_t i = 0; i < queries.size(); ++i) {
    if (!alone.first[i]) continue;
    ++answered;
    EXPECT_TRUE(together.second[i] == alone.second[i]) << "query " << i;
  }
  EXPECT_GT(answered, 200);  // the case is not vacuous
}

// A cache read from a file takes the file's sample size and view for its points' radii.
TEST(LightCacheTest, AReadCacheLooksUpWithTheRadiiOfItsFile) {
  const std::string path = ::testing::TempDir() + "nyra_radius_cache_" + std::to_string(::getpid());
  const Vector up(0.0f, 0.0f, 1.0f);
  LightCache saved(0.02f, false, Vector(0.0f, 0.0f, 0.0f), 1.0f);
  saved.add(sample(0.0, 0.0, -1.5, up, 2.0f));
  ASSERT_TRUE(saved.save(path));
  LightCache read(0.002f, false, Vector(0.0f, 0.0f, 0.0f), 0.5f);
  std::string error;
  ASSERT_TRUE(read.load(path, error)) << error;
  std::remove(path.c_str());
  // At 1.5 from the eye (level 0) a point's radius is 0.02 x 2 tan 0.5: a look-up 1.5 radii away
  // finds it within two radii, as in the saved cache.
  const double r = 0.02 * 2.0 * std::tan(0.5);
  const double at[3] = {1.5 * r, 0.0, -1.5};
  for (const LightCache* c : {&saved, &read}) {
    Color found;
    ASSERT_TRUE(c->lookup(at, up, false, 0, 1, 0.0f, found));
    EXPECT_FLOAT_EQ(found.r, 2.0f);
  }
}

std::string readAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void writeAll(const std::string& path, const std::string& data) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(data.data(), std::streamsize(data.size()));
}

TEST(LightCacheTest, FilesRoundTripAndDamagedOnesAreRefused) {
  const std::string path = ::testing::TempDir() + "/cache_test_" + std::to_string(::getpid()) + ".nylc";
  const std::unique_ptr<LightCache> wall(newWall());
  const LightCache& c = *wall;
  ASSERT_TRUE(c.save(path));
  LightCache back(1.0f, false, Vector(0.0f, 0.0f, 0.0f), 0.5f);
  std::string error;
  ASSERT_TRUE(back.load(path, error)) << error;
  ASSERT_EQ(back.size(), c.size());
  for (size_t i = 0; i < c.size(); ++i)
    EXPECT_EQ(std::memcmp(&back.getPoints()[i], &c.getPoints()[i], sizeof(LightCache::Point)), 0) << i;
  const std::string good = readAll(path);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  auto with = [&](size_t at, const void* bytes, size_t n) {
    std::string d = good;
    d.replace(at, n, static_cast<const char*>(bytes), n);
    return d;
  };
  const uint32_t version = 9, world = 7, reserved = 1;
  const uint64_t count = c.size() + 1;
  const float longNormal = 3.0f;
  const int32_t level = 5;
  const struct {
    const char* name;
    std::string data;
    const char* says;
  } cases[] = {
      {"empty", "", "is not a light cache file"},
      {"another file", std::string(100, 'x'), "is not a light cache file"},
      {"cut short", good.substr(0, good.size() - 5), "is damaged"},
      {"header only, half", good.substr(0, 30), "is damaged"},
      {"longer", good + "!", "is damaged"},
      {"version", with(8, &version, 4), "version 9"},
      {"world flag", with(12, &world, 4), "is damaged"},
      {"count", with(48, &count, 8), "is damaged"},
      {"reserved word", with(56, &reserved, 4), "is damaged"},
      {"not a number", with(60 + 72 + 40, &nan, 4), "is damaged"},
      {"normal too long", with(60 + 24, &longNormal, 4), "is damaged"},
      {"level in world scale", with(60 + 36, &level, 4), "is damaged"},
  };
  for (const auto& k : cases) {
    writeAll(path, k.data);
    const std::unique_ptr<LightCache> kept(newWall());
    error.clear();
    EXPECT_FALSE(kept->load(path, error)) << k.name;
    EXPECT_NE(error.find(k.says), std::string::npos) << k.name << ": " << error;
    EXPECT_EQ(kept->size(), c.size()) << k.name;
  }
  EXPECT_FALSE(back.load(path + ".missing", error));
  EXPECT_NE(error.find("cannot open"), std::string::npos);
  std::remove(path.c_str());
}

// A cache path that names a pipe is refused at once, and each cache's line says why.
TEST(LightCacheTest, CacheFilesThatAreNoRegularFilesSayWhy) {
  const std::string fifo = ::testing::TempDir() + "/cache_pipe_" + std::to_string(::getpid());
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string lightCache, photons, irradiance;
  LightCache cache(1.0f, false, Vector(0.0f, 0.0f, 0.0f), 0.5f);
  EXPECT_FALSE(cache.load(fifo, lightCache));
  PhotonMap map;
  EXPECT_FALSE(map.load(fifo, photons));
  std::vector<IrradianceSample> samples;
  EXPECT_FALSE(loadIrradianceSamples(fifo, samples, irradiance));
  for (const std::string* error : {&lightCache, &photons, &irradiance})
    EXPECT_NE(error->find("not a regular file"), std::string::npos) << *error;
  std::remove(fifo.c_str());
}

}  // namespace
}  // namespace NUtils
