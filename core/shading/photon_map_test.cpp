// The photon map's density estimate: an evenly lit floor, the photons of the other side of a wall,
// an edge, the nearest photons against a search of all of them, and merging by the density limit.
#include "core/shading/photon_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace NUtils {
namespace {

Photon photonAt(double x, double y, double z, const Vector& n, float power) {
  Photon ph{};
  ph.p[0] = x;
  ph.p[1] = y;
  ph.p[2] = z;
  ph.n[0] = ph.dir[0] = n.x;
  ph.n[1] = ph.dir[1] = n.y;
  ph.n[2] = ph.dir[2] = n.z;
  ph.power[0] = ph.power[1] = ph.power[2] = power;
  return ph;
}

// Photons of the given power each spread at random over [0, 1]^2 at z = 0, facing up.
void floorPhotons(PhotonMap& map, int count, float power, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  for (int i = 0; i < count; ++i) map.add(photonAt(u(rng), u(rng), 0.0, Vector(0.0f, 0.0f, 1.0f), power));
}

TEST(PhotonMapTest, AnEvenlyLitFloorGivesItsIrradianceOverPi) {
  // 40000 photons of 1/40000 each: irradiance 1 over the unit square.
  PhotonMap map;
  floorPhotons(map, 40000, 1.0f / 40000.0f, 1);
  map.build(0.0f);
  struct Case {
    const char* name;
    PhotonEstimate e;
  };
  PhotonEstimate disk;
  disk.maxPhotons = 200;
  PhotonEstimate hull = disk;
  hull.convexHull = true;
  PhotonEstimate doubled = disk;
  doubled.multiplier = 2.0f;
  const Case cases[] = {{"disk", disk}, {"convex hull", hull}, {"multiplier", doubled}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    double sum = 0.0;
    int n = 0;
    for (double x = 0.2; x <= 0.8; x += 0.1)
      for (double y = 0.2; y <= 0.8; y += 0.1) {
        const double p[3] = {x, y, 0.0};
        Color e;
        ASSERT_TRUE(map.lookup(p, Vector(0.0f, 0.0f, 1.0f), c.e, e));
        sum += e.r;
        ++n;
      }
    EXPECT_NEAR(sum / n * M_PI, c.e.multiplier, 0.04 * c.e.multiplier);
  }
  // At the floor's edge the disk reaches past the photons; their hull does not.
  const double edge[3] = {0.0, 0.5, 0.0};
  Color d, h;
  ASSERT_TRUE(map.lookup(edge, Vector(0.0f, 0.0f, 1.0f), disk, d));
  ASSERT_TRUE(map.lookup(edge, Vector(0.0f, 0.0f, 1.0f), hull, h));
  EXPECT_LT(d.r * M_PI, 0.65);
  EXPECT_NEAR(h.r * M_PI, 1.0, 0.15);
}

TEST(PhotonMapTest, PhotonsOfTheWallsOtherSideAndFarAwayDoNotCount) {
  PhotonMap map;
  floorPhotons(map, 10000, 1.0f, 2);
  // Just under the floor, facing down: the other side of a thin slab.
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  for (int i = 0; i < 10000; ++i) map.add(photonAt(u(rng), u(rng), -1e-3, Vector(0.0f, 0.0f, -1.0f), 100.0f));
  map.build(0.0f);
  PhotonEstimate e;
  e.maxPhotons = 400;
  const double p[3] = {0.5, 0.5, 0.0};
  Color up, down;
  ASSERT_TRUE(map.lookup(p, Vector(0.0f, 0.0f, 1.0f), e, up));
  ASSERT_TRUE(map.lookup(p, Vector(0.0f, 0.0f, -1.0f), e, down));
  EXPECT_NEAR(down.r / up.r, 100.0, 15.0);
  // Beyond the search distance nothing answers; a wall at right angles has no photon facing it.
  e.searchDistance = 0.5;
  const double far[3] = {3.0, 0.5, 0.0};
  Color none;
  EXPECT_FALSE(map.lookup(far, Vector(0.0f, 0.0f, 1.0f), e, none));
  EXPECT_FALSE(map.lookup(p, Vector(1.0f, 0.0f, 0.0f), e, none));
  EXPECT_FALSE(PhotonMap().lookup(p, Vector(0.0f, 0.0f, 1.0f), e, none));
}

TEST(PhotonMapTest, TheEstimateTakesTheNearestPhotonsOfAll) {
  std::mt19937 rng(4);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  PhotonMap map;
  std::vector<Photon> all;
  for (int i = 0; i < 5000; ++i) {
    // Points in a slab, each of its own power, so that the sum tells which photons were taken.
    const Photon ph = photonAt(u(rng), u(rng), 0.05 * u(rng), Vector(0.0f, 0.0f, 1.0f), float(1 + i % 97));
    all.push_back(ph);
    map.add(ph);
  }
  map.build(0.0f);
  for (int q = 0; q < 50; ++q) {
    const double p[3] = {u(rng), u(rng), 0.0};
    for (int k : {1, 7, 30}) {
      std::vector<std::pair<double, float>> d;
      for (const Photon& ph : all)
        d.emplace_back((ph.p[0] - p[0]) * (ph.p[0] - p[0]) + (ph.p[1] - p[1]) * (ph.p[1] - p[1]) +
                           (ph.p[2] - p[2]) * (ph.p[2] - p[2]),
                       ph.power[0]);
      std::sort(d.begin(), d.end());
      double power = 0.0;
      for (int i = 0; i < k; ++i) power += d[size_t(i)].second;
      const double expected = power / (M_PI * d[size_t(k - 1)].first) / M_PI;
      PhotonEstimate e;
      e.maxPhotons = k;
      Color c;
      ASSERT_TRUE(map.lookup(p, Vector(0.0f, 0.0f, 1.0f), e, c));
      EXPECT_NEAR(c.r, expected, 1e-3 * expected) << "query " << q << " k " << k;
    }
  }
}

TEST(PhotonMapTest, TheDensityLimitMergesPhotonsAndKeepsTheirPower) {
  PhotonMap map;
  floorPhotons(map, 20000, 0.5f, 5);
  map.build(0.05f);
  ASSERT_GT(map.size(), 100u);
  ASSERT_LT(map.size(), 2000u);
  double total = 0.0;
  const std::vector<Photon>& kept = map.getPhotons();
  for (const Photon& ph : kept) total += ph.power[1];
  EXPECT_NEAR(total, 10000.0, 1e-3);
  for (size_t i = 0; i < kept.size(); ++i)
    for (size_t j = i + 1; j < kept.size(); ++j) {
      const double dx = kept[i].p[0] - kept[j].p[0], dy = kept[i].p[1] - kept[j].p[1];
      ASSERT_GE(dx * dx + dy * dy, 0.05 * 0.05 * (1.0 - 1e-9));
    }
  // The merged map still sees the floor's irradiance away from its edges.
  const double p[3] = {0.5, 0.5, 0.0};
  PhotonEstimate e;
  e.maxPhotons = 50;
  Color c;
  ASSERT_TRUE(map.lookup(p, Vector(0.0f, 0.0f, 1.0f), e, c));
  EXPECT_NEAR(c.r * M_PI, 10000.0, 1500.0);
}

}  // namespace
}  // namespace NUtils
