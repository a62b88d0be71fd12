/*
 * Checks the ribbon functions on one simple segment whose answers can be worked out by hand. Most
 * rays drop straight down on it, so the ribbon lies in the z = 0 plane, u follows y and v follows
 * x. The tests cover hits and misses for both corner shapes, the shared diagonal, vanishing
 * widths, normals built from earlier hits, and the two scalar helpers.
 */
#include "plugins/geometry/hair/hair_ribbon.h"

#include <gtest/gtest.h>

#include <cmath>

namespace NUtils {
namespace {

// A segment along x from 0 to 2, half as wide as radius r at both ends.
RibbonEnds segmentAlongX(float r = 0.5f) {
  RibbonEnds e;
  e.p0 = Vector(0.0f, 0.0f, 0.0f);
  e.p1 = Vector(2.0f, 0.0f, 0.0f);
  e.r10 = e.r11 = Vector(0.0f, r, 0.0f);
  e.r20 = e.r21 = Vector(0.0f, 0.0f, r);
  return e;
}

// Starting at z = 5 with a unit direction, the ray meets the ribbon at distance exactly 5, the
// number the interval cases are built around.
RibbonRay rayDown(double x, double y) {
  RibbonRay r;
  r.origin[0] = x;
  r.origin[1] = y;
  r.origin[2] = 5.0;
  r.direction[0] = 0.0;
  r.direction[1] = 0.0;
  r.direction[2] = -1.0;
  return r;
}

TEST(HairRibbon, Cases) {
  struct Case {
    const char* what;
    RibbonRay ray;
    bool hits;
    float u, v;  // checked on hits
  };
  // Running along x within the segment's own line makes the plane test's denominator zero.
  RibbonRay parallel = rayDown(-3.0, 0.0);
  parallel.direction[0] = 1.0;
  parallel.direction[2] = 0.0;
  parallel.origin[2] = 0.0;
  RibbonRay tooNear = rayDown(1.0, 0.1);
  // The hit lies exactly on the lower bound, which the open interval leaves out.
  tooNear.lower = 5.0;
  RibbonRay tooFar = rayDown(1.0, 0.1);
  tooFar.upper = 4.0;
  RibbonRay behindNearest = rayDown(1.0, 0.1);
  // A hit at the same distance as the nearest one so far does not replace it.
  behindNearest.nearest = 5.0;
  RibbonRay slanted = rayDown(1.5, 0.25);
  slanted.direction[1] = 0.6;
  slanted.direction[2] = -0.8;
  // Moves the start back so the ray crosses z = 0 at y = 0.25: it starts at y = -3.5 and gains
  // 0.75 in y for each unit it falls.
  slanted.origin[1] = 0.25 - 0.6 / 0.8 * 5.0;
  // Expected values are u = y / 0.5 and v = x / 2, so a ray at (0.5, 0.25) gives u 0.5 and v 0.25.
  // Positive y is the positive side because the side vector for a downward ray points along +y.
  const Case cases[] = {
      {"centre", rayDown(1.0, 0.0001), true, 0.0f, 0.5f},
      {"parallel to the segment", parallel, false, 0, 0},
      {"beside the ribbon", rayDown(1.0, 0.6), false, 0, 0},
      {"near the +side edge", rayDown(0.5, 0.499), true, 0.998f, 0.25f},
      {"near the -side edge", rayDown(1.5, -0.499), true, -0.998f, 0.75f},
      {"near the root", rayDown(0.001, 0.1), true, 0.2f, 0.0005f},
      {"near the tip", rayDown(1.999, -0.1), true, -0.2f, 0.9995f},
      {"past the tip", rayDown(2.01, 0.0), false, 0, 0},
      {"on the diagonal", rayDown(1.0, 0.0), true, 0.0f, 0.5f},
      {"on the diagonal off centre", rayDown(0.5, 0.25), true, 0.5f, 0.25f},
      {"before the interval", tooNear, false, 0, 0},
      {"after the interval", tooFar, false, 0, 0},
      {"behind the nearest hit", behindNearest, false, 0, 0},
  };
  const RibbonEnds e = segmentAlongX();
  // With equal widths at both ends the two corner tests must agree on every row, including the ray
  // on the diagonal.
  for (RibbonShape shape : {RibbonShape::Triangles, RibbonShape::Quad}) {
    for (const Case& c : cases) {
      RibbonHit hit;
      ASSERT_EQ(intersectRibbon(e, c.ray, shape, hit), c.hits) << c.what;
      if (!c.hits) continue;
      EXPECT_NEAR(hit.distance, 5.0, 1e-9) << c.what;
      EXPECT_NEAR(hit.u, c.u, 1e-3f) << c.what;
      EXPECT_NEAR(hit.v, c.v, 1e-3f) << c.what;
    }
  }
  // A slanted ray sees the ribbon turned towards it, still as wide as the hair.
  RibbonHit hit;
  ASSERT_TRUE(intersectRibbon(e, slanted, RibbonShape::Triangles, hit));
  EXPECT_NEAR(hit.v, 0.75f, 1e-4f);
  EXPECT_NEAR(hit.q0.length(), 0.5f, 1e-6f);
  // The side vector must be perpendicular to the ray; the ribbon has left the z = 0 plane to
  // achieve that.
  EXPECT_NEAR(dot(hit.q0, Vector(0.0f, 0.6f, -0.8f)), 0.0, 1e-6);
}

TEST(HairRibbon, DiagonalHitsCountOnce) {
  // Points along the shared diagonal A-C of the two triangles, and just beside it.
  const RibbonEnds e = segmentAlongX();
  for (double x : {0.25, 0.5, 1.0, 1.5, 1.75}) {
    // The diagonal runs from A at (0, 0.5) to C at (2, -0.5). The offsets below put the ray on it,
    // just inside triangle ABC and just inside ACD. A miss would mean that neither triangle, or
    // both, had claimed the ray.
    const double y = 0.5 - 0.5 * x;
    for (double dy : {0.0, 1e-7, -1e-7}) {
      RibbonHit hit;
      EXPECT_TRUE(intersectRibbon(e, rayDown(x, y + dy), RibbonShape::Triangles, hit)) << x << " " << dy;
    }
  }
}

TEST(HairRibbon, ZeroWidthMissesAndANarrowTipKeepsTheRootSide) {
  // Without width the corners collapse in pairs onto the axis, and the triangles' strict sign
  // tests fail even for a ray straight through it.
  RibbonEnds thin = segmentAlongX(0.0f);
  RibbonHit hit;
  EXPECT_FALSE(intersectRibbon(thin, rayDown(1.0, 0.0), RibbonShape::Triangles, hit));
  RibbonEnds pointed = segmentAlongX();
  // The ribbon becomes a triangle with its point at x = 2. Its half width is 0.375 at x = 0.5, so
  // y = 0.1 hits, but only 0.025 at x = 1.9, so y = 0.2 misses.
  pointed.r11 = pointed.r21 = Vector(0.0f, 0.0f, 0.0f);
  ASSERT_TRUE(intersectRibbon(pointed, rayDown(0.5, 0.1), RibbonShape::Triangles, hit));
  EXPECT_EQ(hit.q1, hit.q0);
  EXPECT_FALSE(intersectRibbon(pointed, rayDown(1.9, 0.2), RibbonShape::Triangles, hit));
}

TEST(HairRibbon, Normals) {
  const RibbonEnds e = segmentAlongX();
  const Vector d(0.0f, 0.0f, -1.0f);
  // Equal to d: these normals point the way the ray travels, not back towards its origin.
  const Vector facing(0.0f, 0.0f, -1.0f);
  const Vector geometric = ribbonGeometricNormal(e, d);
  EXPECT_NEAR(dot(normalize(geometric), facing), 1.0, 1e-6);
  RibbonHit middle, edge, otherEdge;
  ASSERT_TRUE(intersectRibbon(e, rayDown(1.0, 0.0001), RibbonShape::Triangles, middle));
  ASSERT_TRUE(intersectRibbon(e, rayDown(1.0, 0.4999), RibbonShape::Triangles, edge));
  ASSERT_TRUE(intersectRibbon(e, rayDown(1.0, -0.4999), RibbonShape::Triangles, otherEdge));
  // Flat normals face the ray wherever the ribbon is hit.
  const Vector flatMiddle = ribbonShadingNormal(e, middle, d, true);
  const Vector flatEdge = ribbonShadingNormal(e, edge, d, true);
  EXPECT_NEAR((flatMiddle - flatEdge).length(), 0.0f, 1e-6f);
  EXPECT_NEAR(dot(flatMiddle, facing), 1.0, 1e-6);
  // Rounded normals turn across the ribbon to the side vectors at its edges.
  EXPECT_NEAR(dot(ribbonShadingNormal(e, middle, d, false), facing), 1.0, 1e-3);
  for (float u : {-1.0f, 1.0f}) {
    // Editing u on a copied hit reaches the exact edge, where the facing part drops out and only
    // the side vector, signed by u, remains.
    RibbonHit at = middle;
    at.u = u;
    const Vector n = ribbonShadingNormal(e, at, d, false);
    EXPECT_NEAR((n - normalize(middle.q0) * u).length(), 0.0f, 1e-6f) << u;
  }
  const Vector up = ribbonShadingNormal(e, edge, d, false), down = ribbonShadingNormal(e, otherEdge, d, false);
  // u is 0.9998 here rather than 1, so a small facing part remains and the tolerance is wider than
  // above.
  EXPECT_NEAR(dot(up, normalize(edge.q0)), 1.0, 1e-3);
  EXPECT_NEAR(dot(down, normalize(edge.q0)), -1.0, 1e-3);
  // A u a rounding step past the edge still gives a unit normal.
  RibbonHit past = middle;
  past.u = 1.0000001f;
  EXPECT_NEAR(ribbonShadingNormal(e, past, d, false).length(), 1.0f, 1e-6f);
}

TEST(HairRibbon, ClosestApproachAndHairCoordinate) {
  // Only the 1.5 along x matters: 1.5 / 2 = 0.75. The 0.3 sideways offset does not move the
  // closest point along the segment.
  const double origin[3] = {1.5, 0.3, 5.0};
  EXPECT_NEAR(closestApproach(Vector(0.0f, 0.0f, 0.0f), Vector(2.0f, 0.0f, 0.0f), origin, Vector(0.0f, 0.0f, -1.0f)),
              0.75f, 1e-6f);
  // The segment runs along the ray, so no single point is closest and the result is exactly 0.
  EXPECT_EQ(closestApproach(Vector(0.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 2.0f), origin, Vector(0.0f, 0.0f, -1.0f)),
            0.0f);
  // Five knots make four segments, so the middle of segment 1 is 1.5 / 4 = 0.375. A single knot
  // has no segment and gives 0.
  struct Case {
    int segment, knots;
    float v, expected;
  } cases[] = {{0, 5, 0.0f, 0.0f}, {3, 5, 1.0f, 1.0f}, {1, 5, 0.5f, 0.375f}, {0, 2, 0.25f, 0.25f}, {0, 1, 0.5f, 0.0f}};
  for (const Case& c : cases) EXPECT_NEAR(hairCoordinate(c.segment, c.knots, c.v), c.expected, 1e-6f);
}

}  // namespace
}  // namespace NUtils
