// The planar predicates of the trim geometry, the trim records and the packed trims decoder.
#include <gtest/gtest.h>

#include <vector>

#include "plugins/geometry/nurbs/packed_trims.h"
#include "plugins/geometry/nurbs/trim_predicates.h"

namespace {

using namespace NUtils;

// Counter-clockwise with area 1. The area test reverses it for the clockwise case, so the order of
// the corners matters as well as their positions.
const UVPolygon kUnitSquare = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};

TEST(TrimPredicates, OrientationAndTriangles) {
  const UVPoint o(0, 0), x(1, 0), y(0, 1), nearly(1, 1e-13);
  // The sign is that of the cross product of the steps from the first point to the other two: (1,
  // 0) × (0, 1) = 1 is a left turn, and swapping the last two points negates it.
  EXPECT_EQ(orientation(&o, &x, &y), 1);
  EXPECT_EQ(orientation(&o, &y, &x), -1);
  EXPECT_EQ(orientation(&o, &x, &nearly), 0);  // a cross product of 1e-13
  const UVPoint inside(0.2, 0.2), outside(1, 1), edge(0.5, 0);
  EXPECT_TRUE(pointStrictlyInTriangle(&o, &x, &y, &inside));
  EXPECT_TRUE(pointStrictlyInTriangle(&o, &y, &x, &inside));  // either winding
  EXPECT_FALSE(pointStrictlyInTriangle(&o, &x, &y, &outside));
  // (0.5, 0) lies on the side from o to x, and the strict test leaves the sides out.
  // pointInPolygon below takes the opposite view of its border.
  EXPECT_FALSE(pointStrictlyInTriangle(&o, &x, &y, &edge));
}

TEST(TrimPredicates, PointInPolygonCountsTheBorderAsInside) {
  // The two points just right of x = 1 bracket the tolerance: 1e-13 past the border still counts
  // as on it, 1e-9 past does not.
  struct Case {
    UVPoint p;
    bool inside;
  } cases[] = {
      {{0.5, 0.5}, true},  {{2, 0.5}, false},   {{0, 0}, true},       {{0.5, 0}, true},
      {{1 + 1e-13, 0.5}, true}, {{1 + 1e-9, 0.5}, false}, {{-0.5, -0.5}, false}, {{1, 1}, true},
  };
  for (const Case& c : cases) EXPECT_EQ(pointInPolygon(&kUnitSquare, &c.p), c.inside) << c.p.x << " " << c.p.y;
  const UVPolygon empty;
  const UVPoint any(0, 0);
  // A polygon without vertices contains nothing, not even the origin.
  EXPECT_FALSE(pointInPolygon(&empty, &any));
  // A concave polygon: the notch is outside.
  const UVPolygon u = {{0, 0}, {3, 0}, {3, 3}, {2, 3}, {2, 1}, {1, 1}, {1, 3}, {0, 3}};
  const UVPoint notch(1.5, 2), arm(0.5, 2);
  EXPECT_FALSE(pointInPolygon(&u, &notch));
  EXPECT_TRUE(pointInPolygon(&u, &arm));
}

TEST(TrimPredicates, SegmentsLinesAndPoints) {
  const UVPoint a(0, 0), b(2, 0), mid(1, 0), off(1, 1);
  // Strictly between excludes both end points. The point off has an x between the ends but is
  // rejected because it does not lie on the line.
  EXPECT_TRUE(pointStrictlyBetween(&a, &b, &mid));
  EXPECT_FALSE(pointStrictlyBetween(&a, &b, &a));
  EXPECT_FALSE(pointStrictlyBetween(&a, &b, &b));
  EXPECT_FALSE(pointStrictlyBetween(&a, &b, &off));
  const UVPoint c(0, 2), d(2, 2);
  UVPoint out;
  // The first two points give one line and the next two the other: y = x and y = 2 - x, which meet
  // at (1, 1).
  ASSERT_TRUE(lineIntersection(&a, &d, &c, &b, &out));
  EXPECT_DOUBLE_EQ(out.x, 1.0);
  EXPECT_DOUBLE_EQ(out.y, 1.0);
  EXPECT_FALSE(lineIntersection(&a, &b, &c, &d, &out));  // parallel
  const UVPoint down(1, -1), up(1, 1);
  // A proper crossing needs the ends of each segment on opposite sides of the other. Here they
  // meet at (1, 0), inside both; a shared touching point or a collinear overlap does not count.
  EXPECT_TRUE(segmentsCrossProperly(&a, &b, &down, &up));
  EXPECT_FALSE(segmentsCrossProperly(&a, &b, &mid, &up));  // touching
  const UVPoint far(3, 0);
  EXPECT_FALSE(segmentsCrossProperly(&a, &b, &mid, &far));  // overlapping
  // The comparison has a tolerance: offsets of 1e-13 in x and y still make the same point.
  const UVPoint close(1e-13, -1e-13);
  EXPECT_TRUE(pointsCoincide(&a, &close));
  EXPECT_FALSE(pointsCoincide(&a, &mid));
}

TEST(TrimPredicates, CornerSideTestFollowsItsTable) {
  // The corner at a = (0, 0) between b = (1, 0) and c = (0, 1): s0 is the side of c against b-a.
  const UVPoint a(0, 0), b(1, 0), c(0, 1);
  // With this corner the sides can be read off the signs: y > 0 is c's side of b-a, and x > 0 is
  // b's side of c-a. leftOfAC is thus on c's side of b-a but across c-a.
  const UVPoint inCorner(0.5, 0.5), belowAB(0.5, -0.5), leftOfAC(-0.5, 0.5), outside(-0.5, -0.5);
  struct Case {
    const char* what;
    UVPoint p, q;
    bool expected;
  } cases[] = {
      {"p on c's side of b-a, q not: p's side of c-a", inCorner, belowAB, true},
      {"p on c's side of b-a, q not, p across c-a", leftOfAC, belowAB, false},
      {"both on c's side, p on b's side of c-a: q across c-a", inCorner, leftOfAC, true},
      {"both on c's side and both inside", inCorner, inCorner, false},
      {"both on c's side, p across c-a: q not across", leftOfAC, inCorner, true},
      {"neither on c's side of b-a", belowAB, outside, false},
      {"only q on c's side: q's side of c-a", belowAB, inCorner, true},
      {"only q on c's side, q across c-a", belowAB, leftOfAC, false},
  };
  // When just one of p and q is on c's side of b-a, the answer is whether that point is also on
  // b's side of c-a. In the rows with both on c's side, it is whether c-a separates them.
  for (const Case& k : cases) EXPECT_EQ(cornerSideTest(&a, &b, &c, &k.p, &k.q), k.expected) << k.what;
}

TEST(TrimPredicates, SignedAreaAndIndexQuads) {
  EXPECT_DOUBLE_EQ(twiceSignedArea(&kUnitSquare), 2.0);
  // Reversing the vertex order flips the winding and so only the sign of the area.
  const UVPolygon clockwise(kUnitSquare.rbegin(), kUnitSquare.rend());
  EXPECT_DOUBLE_EQ(twiceSignedArea(&clockwise), -2.0);
  const UVPolygon empty;
  EXPECT_EQ(twiceSignedArea(&empty), 0.0);
  IndexQuad q;
  EXPECT_FALSE(q.complete());
  // An index of -1 marks an empty slot. Four equal indices still make a complete quad, so
  // completeness asks whether the slots are filled, not whether they differ.
  q.index[0] = q.index[1] = q.index[2] = q.index[3] = 4;
  EXPECT_TRUE(q.complete());
  q.reset();
  EXPECT_EQ(q.index[2], -1);
}

TEST(TrimRecords, ControlPolygonsAndDeepCopies) {
  TrimCurve curve;
  // The points are homogeneous, so the first is (2 / 2, 4 / 2) = (1, 2). Dividing by the second's
  // weight of 0 would give infinities.
  curve.cvs = {Vector(2.0f, 4.0f, 2.0f), Vector(1.0f, 1.0f, 0.0f)};  // weight 2; weight 0 taken as 1
  const UVPolygon polygon = controlPolygon(curve);
  ASSERT_EQ(polygon.size(), 2u);
  EXPECT_EQ(polygon[0].x, 1.0);
  EXPECT_EQ(polygon[0].y, 2.0);
  EXPECT_EQ(polygon[1].x, 1.0);
  TrimRegion region;
  region.outer.push_back(curve);
  region.inners.resize(1);
  region.inners[0].push_back(curve);
  TrimRegion copy = region;
  // The copy is changed at both levels, a vertex in the outer loop and a knot in a hole, since
  // sharing at either one would show up in the source region.
  copy.outer[0].cvs[0].x = 9.0f;
  copy.inners[0][0].knots.push_back(1.0);
  EXPECT_EQ(region.outer[0].cvs[0].x, 2.0f);
  EXPECT_TRUE(region.inners[0][0].knots.empty());
  std::vector<TrimRegion> list(3, region);
  list.resize(1);
  EXPECT_EQ(list[0].outer.size(), 1u);
  // Growing again after the shrink must append empty regions; the loops of the removed ones must
  // not reappear.
  list.resize(3);
  EXPECT_TRUE(list[2].outer.empty());
  EXPECT_TRUE(list[2].inners.empty());
}

std::vector<TrimRegion> decode(const std::vector<int>& counts, const std::vector<float>& cvs,
                               const std::vector<float>& knots, bool* complete = nullptr) {
  // Two regions are there beforehand so that a decoder that appended to the list, or left it alone
  // on failure, would give a wrong size.
  std::vector<TrimRegion> regions(2);  // replaced entirely
  const bool ok = decodePackedTrims(counts.data(), int(counts.size()), cvs.data(), int(cvs.size()), knots.data(),
                                    int(knots.size()), regions);
  if (complete) *complete = ok;
  return regions;
}

std::vector<float> sequence(int n, float start) {
  std::vector<float> v;
  for (int i = 0; i < n; ++i) v.push_back(start + float(i));
  return v;
}

TEST(PackedTrims, TheWorkedExampleDecodesIntoARegionWithOneHole) {
  // One region; tag 1 opens the outer block with one run, whose header gives 4 vertices, 6 knots
  // and degree 3, and -1 ends the run. Tag 0 opens a hole the same way with 3, 4 and 2. The last
  // -1, where a tag would stand, ends the region.
  const std::vector<int> counts = {1, 1, 1, 4, 6, 3, -1, 0, 1, 3, 4, 2, -1, -1};
  bool complete = false;
  const std::vector<TrimRegion> regions = decode(counts, sequence(14, 0.25f), sequence(10, 10.0f), &complete);
  EXPECT_TRUE(complete);
  ASSERT_EQ(regions.size(), 1u);
  ASSERT_EQ(regions[0].outer.size(), 1u);
  const TrimCurve& outer = regions[0].outer[0];
  EXPECT_EQ(outer.degree, 3);
  ASSERT_EQ(outer.cvs.size(), 4u);
  EXPECT_EQ(outer.cvs[0].x, 0.25f);  // stored in the order given, weight 1
  EXPECT_EQ(outer.cvs[0].y, 1.25f);
  EXPECT_EQ(outer.cvs[0].z, 1.0f);
  EXPECT_EQ(outer.cvs[3].y, 7.25f);
  // The list stores 6 knots, 10 to 15; the decoder repeats the first and the last, which gives 4 +
  // 3 + 1 = 8.
  EXPECT_EQ(outer.knots, (std::vector<double>{10, 10, 11, 12, 13, 14, 15, 15}));
  EXPECT_FALSE(outer.boundary);
  ASSERT_EQ(regions[0].inners.size(), 1u);
  ASSERT_EQ(regions[0].inners[0].size(), 1u);
  const TrimCurve& hole = regions[0].inners[0][0];
  EXPECT_EQ(hole.degree, 2);
  ASSERT_EQ(hole.cvs.size(), 3u);
  // The outer curve used up entries 0 to 7 as four x, y pairs, so the hole starts at entry 8. Both
  // lists are read straight through across blocks.
  EXPECT_EQ(hole.cvs[0].x, 8.25f);
  EXPECT_EQ(hole.knots, (std::vector<double>{16, 16, 17, 18, 19, 19}));
}

TEST(PackedTrims, BlocksRunsAndHeadersAsTheFormatGivesThem) {
  EXPECT_TRUE(decode({0}, {1, 2}, {3}).empty());
  // Each region is closed by its own -1, even an empty one.
  std::vector<TrimRegion> two = decode({2, -1, -1}, {}, {});
  ASSERT_EQ(two.size(), 2u);
  EXPECT_TRUE(two[1].outer.empty());
  EXPECT_TRUE(two[1].inners.empty());
  // A second outer block replaces the first; tag 7 is skipped; two headers in one run.
  const std::vector<TrimRegion> r =
      decode({1, 1, 1, 1, 0, 1, -1, 7, 1, 1, 1, 0, 1, 1, 0, 2, -1, -1}, sequence(6, 0), {});
  ASSERT_EQ(r.size(), 1u);
  ASSERT_EQ(r[0].outer.size(), 2u);
  // The replaced block still consumed its vertex, entries 0 and 1, so the second block begins at
  // entry 2.
  EXPECT_EQ(r[0].outer[0].cvs[0].x, 2.0f);  // the second block's first curve
  EXPECT_EQ(r[0].outer[1].degree, 2);
  // A header without knots holds [0, 0] and takes no knot value.
  const std::vector<TrimRegion> k = decode({1, 1, 1, 1, 0, 1, 1, 2, 1, -1, -1}, sequence(4, 0), {5, 6});
  ASSERT_EQ(k.size(), 1u);
  ASSERT_EQ(k[0].outer.size(), 2u);
  EXPECT_EQ(k[0].outer[0].knots, (std::vector<double>{0, 0}));
  // 5 is the first value in the knot list, which shows that the curve before it took none.
  EXPECT_EQ(k[0].outer[1].knots, (std::vector<double>{5, 5, 6, 6}));
  // A negative run count is no run.
  const std::vector<TrimRegion> g = decode({1, 1, -4, -1}, {}, {});
  // The -1 after the -4 is read as the end of the region, not as the end of a run.
  ASSERT_EQ(g.size(), 1u);
  EXPECT_TRUE(g[0].outer.empty());
}

TEST(PackedTrims, ShortOrNegativeListsStopTheDecodingAndKeepCompletedRegions) {
  struct Case {
    const char* what;
    std::vector<int> counts;
    std::vector<float> cvs, knots;
    size_t kept;
  } cases[] = {
      {"count list cut inside the second region", {2, 1, 1, 1, 0, 1, -1, -1, 1, 1}, {1, 2}, {}, 1},
      {"count list cut inside a curve header", {1, 1, 1, 2}, {1, 2, 3, 4}, {}, 0},
      {"more vertices than cvs holds", {2, -1, 1, 1, 3, 0, 1, -1, -1}, {1, 2, 3, 4}, {}, 1},
      {"more knots than knots holds", {1, 1, 1, 1, 5, 1, -1, -1}, {1, 2}, {1, 2}, 0},
      {"a negative vertex count", {2, -1, 1, 1, -5, 0, 1, -1, -1}, {1, 2}, {}, 1},
      {"a negative knot count", {1, 1, 1, 1, -2, 1, -1, -1}, {1, 2}, {}, 0},
      {"a huge region count", {2000000000, -1}, {}, {}, 1},
      {"a huge vertex count", {1, 1, 1, 1000000000, 0, 1, -1, -1}, {1, 2}, {}, 0},
      {"no count at all", {}, {}, {}, 0},
  };
  // A region is kept once its closing -1 has been read. With the huge region count, the single -1
  // completes one empty region before the list runs out, so the size follows what was decoded, not
  // what was announced.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bool complete = true;
    const std::vector<TrimRegion> r = decode(c.counts, c.cvs, c.knots, &complete);
    EXPECT_FALSE(complete);
    EXPECT_EQ(r.size(), c.kept);
  }
}

}  // namespace
