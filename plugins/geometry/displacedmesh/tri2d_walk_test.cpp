// Rays through the prisms of 2D-displaced triangles: the height field over a face met where the
// map puts it, across tiles, at negative and mirrored uvs, below a water level, at a cell's
// diagonal, skipping the cell a ray leaves and inside the ray's interval only; moving prisms
// within their interval.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "plugins/geometry/displacedmesh/tri2d_primitives.h"

namespace {

using namespace NUtils;

class Sampler : public TextureSampler {
 public:
  explicit Sampler(std::function<float(float, float)> f) : f(std::move(f)) {}
  float sample(float u, float v, int) override { return f(u, v); }
  std::function<float(float, float)> f;
};

// 1 on the cells of a 4 x 4 checker of the uv square whose column and row add up to an odd
// number: the map of resolution 9 has two texels a square.
float checker(float u, float v) {
  const int a = int(std::floor(4.0f * u + 1e-4f)), b = int(std::floor(4.0f * v + 1e-4f));
  return ((a + b) & 1) ? 1.0f : 0.0f;
}

struct Map {
  Map(std::function<float(float, float)> f, int resolution, float amount, float shift, float water = -1e30f)
      : sampler(std::move(f)) {
    DisplacementMap2d::Settings s;
    s.sampler = &sampler;
    s.resolution = resolution;
    s.amount = amount;
    s.shift = shift;
    s.clip = water > -1e29f ? 1 : 0;
    s.waterLevel = water;
    map.init(s, nullptr, nullptr, 1);
    map.buildTree(nullptr);
    map.cellIdBase = 1000;
    map.cellIdCount = map.size * map.size;
  }
  Sampler sampler;
  DisplacementMap2d map;
};

// The square [0, 4]^2 of z = 0 as its lower-right triangle (corners (0, 0), (4, 0), (4, 4)),
// displaced along +z, with the uvs of its corners.
void square(StaticDisplacedTri2d& t, DisplacementMap2d& map, const float u[3], const float v[3]) {
  const Vector p[3] = {Vector(0.0f, 0.0f, 0.0f), Vector(4.0f, 0.0f, 0.0f), Vector(4.0f, 4.0f, 0.0f)};
  for (int k = 0; k < 3; ++k) {
    t.p[k] = p[k];
    t.n[k] = Vector(0.0f, 0.0f, 1.0f);
    t.u[k] = u[k];
    t.v[k] = v[k];
  }
  t.mirror = uvMirrorFlag(p, u, v);
  map.setupTriangle(t);
}

RayQuery rayFrom(const Vector& o, const Vector& d) {
  RayQuery ray;
  for (int k = 0; k < 3; ++k) ray.origin[k] = (&o.x)[k];
  ray.setDirection(d.x, d.y, d.z);
  ray.segStart = 0.0;
  ray.segEnd = 1e18;
  ray.resetHit();
  return ray;
}

TEST(Tri2dWalk, RaysMeetTheHeightFieldWhereTheMapPutsIt) {
  const auto constant = [](float, float) { return 0.5f; };
  const auto ramp = [](float u, float) { return u - std::floor(u); };
  const struct {
    const char* name;
    std::function<float(float, float)> f;
    float u[3], v[3];
    // The expected height at world (x, y).
    std::function<float(float, float)> height;
    int mirror;
  } cases[] = {
      {"a constant texture", constant, {0.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 1.0f}, [](float, float) { return 1.25f; }, 0},
      // u from 0.5 to 2.5: the face crosses two tile lines.
      {"across tiles", ramp, {0.5f, 2.5f, 2.5f}, {0.0f, 0.0f, 0.5f},
       [](float x, float) {
         const float u = 0.5f + x / 2.0f;
         return 2.0f * (u - std::floor(u)) + 0.25f;
       },
       0},
      {"negative uvs", ramp, {-1.75f, -1.25f, -1.25f}, {-3.0f, -3.0f, -2.5f},
       [](float x, float) {
         const float u = -1.75f + x / 8.0f;
         return 2.0f * (u - std::floor(u)) + 0.25f;
       },
       0},
      // u falls as x grows: the mapping runs against the face.
      {"mirrored uvs", ramp, {0.75f, 0.25f, 0.25f}, {0.0f, 0.0f, 0.5f},
       [](float x, float) { return 2.0f * (0.75f - x / 8.0f) + 0.25f; }, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Map m(c.f, 65, 2.0f, 0.25f);
    StaticDisplacedTri2d t;
    square(t, m.map, c.u, c.v);
    EXPECT_EQ(t.mirror, c.mirror);
    int hits = 0;
    for (int i = 0; i < 40; ++i) {
      // Points inside the triangle (y < x), away from the tile lines of the ramp.
      const float x = 0.3f + 0.09f * float(i), y = 0.2f * x;
      const float fx = (0.5f + x / 2.0f) - std::floor(0.5f + x / 2.0f);
      if (std::string(c.name) == "across tiles" && (fx < 0.02f || fx > 0.98f)) continue;
      RayQuery ray = rayFrom(Vector(x, y, 10.0f), Vector(0.0f, 0.0f, -1.0f));
      ASSERT_EQ(t.intersect(ray), 1) << x;
      ++hits;
      EXPECT_NEAR(10.0 - ray.hit.distance, c.height(x, y), 0.05) << x;
      EXPECT_EQ(ray.hit.primitive, &t);
      // The weights are those of the point under the ray.
      EXPECT_NEAR(4.0f * (ray.hit.weights[1] + ray.hit.weights[2]), x, 1e-3f);
      EXPECT_NEAR(4.0f * ray.hit.weights[2], y, 1e-3f);
      // The geometric normal faces the ray, mirrored mapping or not.
      float U = 0.0f, V = 0.0f;
      for (int k = 0; k < 3; ++k) {
        U += t.u[k] * ray.hit.weights[k];
        V += t.v[k] * ray.hit.weights[k];
      }
      EXPECT_GT(tri2dGeometricNormal(t, tri2dHitDataAt(U, V)).z, 0.0f);
    }
    EXPECT_GT(hits, 30);
  }
}

TEST(Tri2dWalk, CellsBelowTheWaterLevelAreLeftOutAndTheWalkGoesOn) {
  // A checker of squares at heights 0 and 1 with the water at 0.5.
  Map m(checker, 9, 1.0f, 0.0f, 0.5f);
  StaticDisplacedTri2d t;
  const float u[3] = {0.0f, 1.0f, 1.0f}, v[3] = {0.0f, 0.0f, 1.0f};
  square(t, m.map, u, v);
  // Straight down on a low square: under the water, nothing; on a high one: its top.
  RayQuery low = rayFrom(Vector(0.25f, 0.2f, 10.0f), Vector(0.0f, 0.0f, -1.0f));
  EXPECT_EQ(t.intersect(low), 0);
  RayQuery high = rayFrom(Vector(1.25f, 0.2f, 10.0f), Vector(0.0f, 0.0f, -1.0f));
  ASSERT_EQ(t.intersect(high), 1);
  EXPECT_NEAR(high.hit.distance, 9.0, 1e-4);
  // A rising ray meets the wall up to the high square below the water (x = 0.738) and goes on
  // to the wall down from it, which it meets above the water (x = 1.737).
  const Vector o(0.2f, 0.1f, 0.45f), d(1.0f, 0.0f, 0.05f);
  RayQuery across = rayFrom(o, d);
  ASSERT_EQ(t.intersect(across), 1);
  EXPECT_NEAR(0.2 + across.hit.distance, 1.7366, 0.01);
  Map dry(checker, 9, 1.0f, 0.0f);
  StaticDisplacedTri2d wet;
  square(wet, dry.map, u, v);
  RayQuery first = rayFrom(o, d);
  ASSERT_EQ(wet.intersect(first), 1);
  EXPECT_NEAR(0.2 + first.hit.distance, 0.738, 0.01);
  RayQuery down = rayFrom(Vector(0.25f, 0.2f, 10.0f), Vector(0.0f, 0.0f, -1.0f));
  ASSERT_EQ(wet.intersect(down), 1);
  EXPECT_NEAR(down.hit.distance, 10.0, 1e-4);
}

TEST(Tri2dWalk, TheRaysIntervalTheCellItLeavesAndTheDiagonalsTie) {
  Map m([](float, float) { return 0.5f; }, 9, 2.0f, 0.0f);
  StaticDisplacedTri2d t;
  const float u[3] = {0.0f, 1.0f, 1.0f}, v[3] = {0.0f, 0.0f, 1.0f};
  square(t, m.map, u, v);
  const struct {
    const char* name;
    double start, end, current;
    int skipCell;  // -1: none; else the id of the cell under the ray
    bool hit;
  } cases[] = {
      {"inside the interval", 0.0, 20.0, 1e18, -1, true},
      {"the hit lies past the interval's end", 0.0, 8.5, 1e18, -1, false},
      {"the hit lies before its start", 9.5, 20.0, 1e18, -1, false},
      {"a nearer hit is kept", 0.0, 20.0, 8.0, -1, false},
      {"the cell the ray leaves", 0.0, 20.0, 1e18, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // (2.75, 1.75), texel (5.5, 3.5), lies on the diagonal of cell (5, 3) of the 8 x 8 map.
    RayQuery ray = rayFrom(Vector(2.75f, 1.75f, 10.0f), Vector(0.0f, 0.0f, -1.0f));
    ray.segStart = c.start;
    ray.segEnd = c.end;
    ray.hit.distance = c.current;
    if (c.skipCell >= 0) ray.skipId = m.map.cellId(5, 3);
    EXPECT_EQ(t.intersect(ray), c.hit ? 1 : 0);
    if (!c.hit) {
      EXPECT_EQ(ray.hit.primitive, nullptr);
      EXPECT_EQ(ray.hit.distance, c.current);
      continue;
    }
    EXPECT_NEAR(ray.hit.distance, 9.0, 1e-5);
    EXPECT_EQ(ray.hit.hitId, m.map.cellId(5, 3));
    // Both triangles of the cell meet the ray at once: the first wins.
    Tri2dRay walk = tri2dRayOf(rayFrom(Vector(2.75f, 1.75f, 10.0f), Vector(0.0f, 0.0f, -1.0f)), &t);
    ASSERT_TRUE(tri2dCrossPrism(t, walk));
    EXPECT_EQ(walk.hit.flag, 0.0f);
    EXPECT_EQ(walk.hit.cu, 5.0f);
    EXPECT_EQ(walk.hit.cv, 3.0f);
    EXPECT_NEAR(walk.hit.s + walk.hit.t, 1.0f, 1e-5f);
  }
}

TEST(Tri2dWalk, AMovingPrismIsHitWhereItIsWithinItsInterval) {
  Map m([](float, float) { return 0.5f; }, 9, 2.0f, 0.0f);
  MovingDisplacedTri2d t;
  const Vector p0[3] = {Vector(0.0f, 0.0f, 0.0f), Vector(4.0f, 0.0f, 0.0f), Vector(4.0f, 4.0f, 0.0f)};
  Vector p1[3], n[3];
  for (int k = 0; k < 3; ++k) {
    p1[k] = p0[k] + Vector(0.0f, 0.0f, 2.0f);  // rises by 2 over [0.5, 1]
    n[k] = Vector(0.0f, 0.0f, 1.0f);
  }
  t.init(p0, n, p1, n, 0.5f, 1.0f);
  const float u[3] = {0.0f, 1.0f, 1.0f}, v[3] = {0.0f, 0.0f, 1.0f};
  for (int k = 0; k < 3; ++k) {
    t.u[k] = u[k];
    t.v[k] = v[k];
  }
  m.map.setupTriangle(t);
  const struct {
    float time;
    bool hit;
    double distance;
  } rays[] = {{0.5f, true, 9.0}, {0.75f, true, 8.0}, {1.0f, true, 7.0}, {0.49f, false, 0.0}, {1.01f, false, 0.0}};
  for (const auto& r : rays) {
    SCOPED_TRACE(r.time);
    RayQuery ray = rayFrom(Vector(3.0f, 1.0f, 10.0f), Vector(0.0f, 0.0f, -1.0f));
    ray.time = r.time;
    EXPECT_EQ(t.intersect(ray), r.hit ? 1 : 0);
    if (r.hit) {
      EXPECT_NEAR(ray.hit.distance, r.distance, 1e-4);
      EXPECT_EQ(ray.hit.primitive, &t);
    }
  }
  MovingBox box;
  t.getBBox(box);
  EXPECT_FLOAT_EQ(box.tmin, 0.5f);
  // The split halves bound their side's corners at both ends of the interval.
  MovingBox left, right;
  t.splitBBox(0, 2.0f, left, right);
  EXPECT_FLOAT_EQ(left.base.pmax[0], 2.0f);
  EXPECT_FLOAT_EQ(right.base.pmin[0], 2.0f);
  EXPECT_FLOAT_EQ(right.base.pmax[0], 4.0f);
  EXPECT_GT(right.velocity.pmax[2], 3.9f);
}

}  // namespace
