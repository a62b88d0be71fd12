#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <string>

#include "core/shading/gi.h"

namespace NUtils {
namespace {

LightCache::Sample sample(double x, double y, double z, const Vector& n, float value, bool incoming = false) {
  return LightCache::Sample{{x, y, z}, {n.x, n.y, n.z}, {value, value, value}, incoming ? 1 : 0};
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

std::string readAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void writeAll(const std::string& path, const std::string& data) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(data.data(), std::streamsize(data.size()));
}

TEST(LightCacheTest, FilesRoundTripAndDamagedOnesAreRefused) {
  const std::string path = ::testing::TempDir() + "/cache_test.nylc";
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
  const uint32_t version = 9, world = 7;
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

}  // namespace
}  // namespace NUtils
