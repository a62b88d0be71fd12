// The trim geometry of the partition as tables of worked cases: loop differences with their codes,
// cuts at partition lines, cell classification, duplicate removal and ear clipping, the crossed
// cell's visible part, and trim curves flattened into clockwise loops clipped to the domain.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "plugins/geometry/nurbs/partition.h"
#include "plugins/geometry/nurbs/trim_loops.h"
#include "plugins/geometry/nurbs/trim_predicates.h"

namespace {

using namespace NUtils;

// Keeps the points in the order written and adds no closing point, so the winding of a loop is
// decided where it is typed.
UVPolygon poly(std::initializer_list<std::pair<double, double>> pts) {
  UVPolygon p;
  for (const auto& [x, y] : pts) p.emplace_back(x, y);
  return p;
}

// %g prints six significant digits, so 2 + 5e-13 comes out as 2. A comparison through this text
// ignores rounding but is strict about the number of vertices, their order and which one comes
// first.
std::string text(const UVPolygon& p) {
  std::string s;
  for (const UVPoint& q : p) {
    char b[64];
    std::snprintf(b, sizeof b, "(%g,%g)", q.x, q.y);
    s += b;
  }
  return s;
}

// The size check comes first because the loop indexes both lists. A failed ASSERT leaves only this
// helper; the test that called it runs on.
void expectLoops(const std::vector<UVPolygon>& got, const std::vector<UVPolygon>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(text(got[i]), text(want[i])) << i;
}

// Its edges give 0, 0, (2 + 2) * (0 - 2) = -8 and 0 in twiceSignedArea: twice the area 4, negative
// for this winding.
const UVPolygon kSquare = poly({{0, 0}, {0, 2}, {2, 2}, {2, 0}});  // clockwise

// In these cases code 0 comes with a cut outline, 1 with nothing left of the first loop, 2 with a
// second loop lying wholly inside the first, and 3 with loops that share no area, where the first
// is returned whole. Code 2 appends nothing although area remains, so a caller has to look at the
// code and not just at the list.
TEST(LoopDifference, WorkedCasesAndTheirCodes) {
  const struct {
    const char* what;
    UVPolygon b;
    int code;
    std::vector<UVPolygon> result;
  } cases[] = {
      {"identical squares", kSquare, 1, {}},
      {"small square inside", poly({{0.5, 0.5}, {0.5, 1.5}, {1.5, 1.5}, {1.5, 0.5}}), 2, {}},
      {"disjoint", poly({{5, 5}, {5, 6}, {6, 6}, {6, 5}}), 3, {kSquare}},
      {"overlapping squares", poly({{1, 1}, {1, 3}, {3, 3}, {3, 1}}), 0, {poly({{0, 0}, {0, 2}, {1, 2}, {1, 1}, {2, 1}, {2, 0}})}},
      {"a vertex on an edge and a crossing", poly({{1, 1}, {1.5, 1.5}, {2, 1}, {2.5, 0.5}, {1.5, 0.2}}), 0,
       {poly({{0, 0}, {0, 2}, {2, 2}, {2, 1}, {1.5, 1.5}, {1, 1}, {1.5, 0.2}, {2, 0.35}, {2, 0}})}},
      {"a triangle touching an edge from outside", poly({{2, 1}, {3, 2}, {3, 0}}), 3, {kSquare}},
  };
  // In the vertex-on-an-edge case the second loop's side from (2.5, 0.5) to (1.5, 0.2) meets x = 2
  // halfway, hence the expected point (2, 0.35). Its vertex (2, 1) already lies on the square's
  // right side and needs no computed crossing.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<UVPolygon> out = {poly({{9, 9}})};  // results are appended
    EXPECT_EQ(loopDifference(kSquare, c.b, out), c.code);
    // Guards the read of out[0], which would be undefined on an empty list.
    ASSERT_GE(out.size(), size_t(1));
    EXPECT_EQ(text(out[0]), "(9,9)");
    out.erase(out.begin());
    ASSERT_EQ(out.size(), c.result.size());
    for (size_t i = 0; i < out.size(); ++i) {
      // The crossing point may carry rounding in its last digits.
      ASSERT_EQ(out[i].size(), c.result[i].size());
      for (size_t k = 0; k < out[i].size(); ++k) {
        EXPECT_NEAR(out[i][k].x, c.result[i][k].x, 1e-12) << k;
        EXPECT_NEAR(out[i][k].y, c.result[i][k].y, 1e-12) << k;
      }
    }
  }
}

TEST(LoopSplit, SquaresAndTheCShape) {
  std::vector<UVPolygon> low, high;
  // The first argument picks the coordinate that is cut, 0 for x and 1 for y; the second is the
  // position of the line.
  splitLoop(0, 1.0, kSquare, low, high);
  expectLoops(high, {poly({{2, 2}, {2, 0}, {1, 0}, {1, 2}})});
  // The low piece is expected to carry its first vertex twice. The zero-length edge adds no area,
  // and a piece of this shape is fed to the crossed-cell test below.
  expectLoops(low, {poly({{0, 0}, {0, 0}, {0, 2}, {1, 2}, {1, 0}})});
  // Emptied between cuts so that the checks that follow see the pieces of one cut only.
  low.clear();
  high.clear();
  const UVPolygon c = poly({{0, 0}, {0, 3}, {3, 3}, {3, 2}, {1, 2}, {1, 1}, {3, 1}, {3, 0}});
  // The line x = 2 runs through both arms of the C. The spine stays one low piece of area 5 and
  // the arms become two separate high pieces of area 1 each, together the 7 of the whole.
  splitLoop(0, 2.0, c, low, high);
  expectLoops(low, {poly({{0, 0}, {0, 0}, {0, 3}, {2, 3}, {2, 2}, {1, 2}, {1, 1}, {2, 1}, {2, 0}})});
  ASSERT_EQ(high.size(), size_t(2));
  EXPECT_EQ(text(high[0]) + text(high[1]), text(poly({{3, 3}, {3, 2}, {2, 2}, {2, 3}})) + text(poly({{3, 1}, {3, 0}, {2, 0}, {2, 1}})));
  // The pieces have to keep the clockwise winding of the loop they came from, since
  // triangulateLoop yields nothing for a counter-clockwise one.
  for (const UVPolygon& p : high) EXPECT_LT(twiceSignedArea(&p), 0.0);
  // A cut across the rows (at u = 0.5) of the square (0.2, 0.2) .. (0.8, 0.8).
  const UVPolygon s = poly({{0.2, 0.2}, {0.2, 0.8}, {0.8, 0.8}, {0.8, 0.2}});
  low.clear();
  high.clear();
  splitLoop(1, 0.5, s, low, high);
  ASSERT_EQ(low.size(), size_t(1));
  ASSERT_EQ(high.size(), size_t(1));
  // Each half is 0.6 wide and 0.3 high. Areas are compared here instead of vertices, so the
  // starting vertex and repeated points do not matter.
  EXPECT_NEAR(twiceSignedArea(&low[0]), -2.0 * 0.6 * 0.3, 1e-12);
  EXPECT_NEAR(twiceSignedArea(&high[0]), -2.0 * 0.6 * 0.3, 1e-12);
  for (const UVPoint& p : low[0]) EXPECT_LE(p.y, 0.5);
  for (const UVPoint& p : high[0]) EXPECT_GE(p.y, 0.5);
}

TEST(LoopSplit, LoopsThatDoNotCrossTheLine) {
  const struct {
    const char* what;
    UVPolygon loop;
    double line;
    bool toHigh;
  } cases[] = {
      {"wholly low", kSquare, 3.0, false},
      {"wholly high", kSquare, -1.0, true},
      {"touching at a vertex", poly({{0, 0}, {1, 1}, {2, 0}, {1, -1}}), 2.0, false},
      {"an edge on the line", kSquare, 2.0, false},
      {"every point on the line, vertex 0 above it", poly({{1.0 + 5e-13, 0}, {1, 1}, {1, 2}}), 1.0, true},
      {"every point on the line, vertex 0 below it", poly({{1.0 - 5e-13, 0}, {1, 1}, {1, 2}}), 1.0, false},
  };
  // The two cases with every point on the line use offsets of 5e-13, half the tolerance of 1e-12.
  // No vertex then counts as off the line, and the unrounded side of vertex 0 decides where the
  // loop goes.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<UVPolygon> low, high;
    splitLoop(0, c.line, c.loop, low, high);
    // The loop has to arrive unchanged, with no doubled first vertex as in a real cut, and the
    // other list must stay empty.
    expectLoops(c.toHigh ? high : low, {c.loop});
    EXPECT_TRUE((c.toHigh ? low : high).empty());
  }
}

TEST(TrimClassification, CellsAgainstTheirRegions) {
  const DomainBox cell{0, 0, 2, 2};
  const UVPolygon outline = kSquare;
  const UVPolygon inside = poly({{0.5, 0.5}, {0.5, 1.5}, {1.5, 1.5}, {1.5, 0.5}});
  const struct {
    const char* what;
    std::vector<LoopRegion> regions;
    TrimState state;
    size_t left;
  } cases[] = {
      {"no regions", {}, TrimState::Outside, 0},
      {"a region covering the cell", {LoopRegion{{outline}, {}}}, TrimState::Inside, 1},
      {"a region crossing the cell", {LoopRegion{{inside}, {}}}, TrimState::Crossing, 1},
      {"a region with a hole in the cell", {LoopRegion{{outline}, {inside}}}, TrimState::Crossing, 1},
      {"a hole covering the cell", {LoopRegion{{outline}, {outline}}}, TrimState::Outside, 0},
      {"a region with no outer piece here", {LoopRegion{{}, {inside}}}, TrimState::Outside, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // classifyTrims removes regions that leave nothing in the cell, so it works on a copy and the
    // table stays constant. The count in `left` checks that removal.
    std::vector<LoopRegion> regions = c.regions;
    EXPECT_EQ(classifyTrims(cell, regions), c.state);
    EXPECT_EQ(regions.size(), c.left);
  }
  EXPECT_FALSE(polygonOnCellBorder(cell, UVPolygon()));
  // The long sides run along the cell's lines y = 0 and y = 2, but the corners stand at x = -1 and
  // x = 3, off the cell's border.
  EXPECT_FALSE(polygonOnCellBorder(cell, poly({{-1, 0}, {-1, 2}, {3, 2}, {3, 0}})));
}

// Records what a tessellation emits. The area is signed, so a clockwise triangle would lower the
// sum instead of passing unnoticed, and both members accumulate over calls: each case needs a
// fresh object.
struct Collect : TriCallback {
  void addTriangle(const UVPoint* a, const UVPoint* b, const UVPoint* c) override {
    tris.push_back(poly({{a->x, a->y}, {b->x, b->y}, {c->x, c->y}}));
    // Half the cross product of the two edges from a: for (0, 0), (2, 0), (0, 2) it is 0.5 * (2 *
    // 2 - 0 * 0) = 2.
    area += 0.5 * ((b->x - a->x) * (c->y - a->y) - (c->x - a->x) * (b->y - a->y));
  }
  std::vector<UVPolygon> tris;
  double area = 0.0;
};

TEST(EarClipping, SquaresAndTheLShape) {
  Collect square;
  triangulateLoop(kSquare, square);
  ASSERT_EQ(square.tris.size(), size_t(2));
  // The first ear is vertex 0 between its predecessor (2, 0) and its successor (0, 2). Taken as
  // vertex, predecessor, successor, a corner of a clockwise loop becomes a counter-clockwise
  // triangle.
  EXPECT_EQ(text(square.tris[0]), text(poly({{0, 0}, {2, 0}, {0, 2}})));
  EXPECT_NEAR(square.area, 4.0, 1e-12);  // counter-clockwise triangles
  Collect reversed;
  // The same square wound the other way gives no triangles at all, so callers must pass clockwise
  // loops.
  triangulateLoop(poly({{0, 0}, {2, 0}, {2, 2}, {0, 2}}), reversed);
  EXPECT_TRUE(reversed.tris.empty());
  // The L's reflex corner (1, 1) lies on the diagonal of the first corner's ear: that ear waits.
  Collect l;
  triangulateLoop(poly({{0, 0}, {0, 2}, {1, 2}, {1, 1}, {2, 1}, {2, 0}}), l);
  // A simple loop of n vertices falls into n - 2 triangles: six give four here, four gave two
  // above.
  EXPECT_EQ(l.tris.size(), size_t(4));
  EXPECT_NEAR(l.area, 3.0, 1e-12);
  for (const UVPolygon& t : l.tris) EXPECT_GT(twiceSignedArea(&t), 0.0);
}

TEST(EarClipping, RepeatedPointsAreRemovedByRuns) {
  UVPolygon p = poly({{0, 0}, {0, 2}, {0, 2}, {0, 2 + 5e-13}, {2, 2}, {2, 0}, {0, 0}});
  removeRepeatedVertices(p);
  EXPECT_EQ(text(p), text(poly({{0, 0}, {0, 2}, {2, 2}, {2, 0}, {0, 0}})));  // last repeats first: kept
  // The first two points are exactly 1e-12 apart. The tolerance band is open at its ends, so they
  // count as different and both stay.
  UVPolygon apart = poly({{0, 0}, {1e-12, 0}, {1, 1}});
  removeRepeatedVertices(apart);
  EXPECT_EQ(apart.size(), size_t(3));
}

// The visible part of a crossed cell: an outer piece less its holes; a hole that touches nothing
// leaves exactly that hole.
TEST(CrossedCell, OuterPiecesLessTheirHoles) {
  // Area 0.25; the second hole in the table is 0.6 by 0.6, area 0.36, and the crossing one
  // overlaps the square in a unit square.
  const UVPolygon hole = poly({{0.5, 0.5}, {0.5, 1.0}, {1.0, 1.0}, {1.0, 0.5}});
  const struct {
    const char* what;
    LoopRegion region;
    double area;
  } cases[] = {
      {"no holes, a doubled vertex", LoopRegion{{poly({{0, 0}, {0, 0}, {0, 2}, {2, 2}, {2, 0}})}, {}}, 4.0},
      {"a hole crossing the piece", LoopRegion{{kSquare}, {poly({{1, 1}, {1, 3}, {3, 3}, {3, 1}})}}, 3.0},
      {"a small hole inside", LoopRegion{{kSquare}, {hole}}, 4.0 - 0.25},
      {"two small holes inside", LoopRegion{{kSquare}, {hole, poly({{1.2, 1.2}, {1.2, 1.8}, {1.8, 1.8}, {1.8, 1.2}})}}, 4.0 - 0.25 - 0.36},
      {"a hole enclosing the piece", LoopRegion{{hole}, {kSquare}}, 0.0},
      {"a disjoint hole", LoopRegion{{kSquare}, {poly({{5, 5}, {5, 6}, {6, 6}, {6, 5}})}}, 4.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<LoopRegion> regions = {c.region};
    Collect out;
    tessellateCrossedCell(regions, out);
    // Only the signed sum is compared, which leaves the tessellator free in how it cuts up the
    // piece.
    EXPECT_NEAR(out.area, c.area, 1e-9);
  }
}

// A flat measure: the surface point of a domain point is the point itself.
struct PlaneMeasure : TrimsFlatnessEvaluatorInterface {
  double evaluate(const Vector& a, const Vector& b, const Vector& m) override {
    ++calls;
    // A constant of 0 or more replaces the real measure, which lets a test force "flat"; the
    // negative default selects the distance below.
    if (constant >= 0.0) return constant;
    // The distance of m from the chord a-b.
    const Vector ab = b - a, am = m - a;
    const double len = std::sqrt(dot(ab, ab));
    // When a and b coincide there is no chord to divide by, so the distance of m from a is used.
    // For a = (0, 0), b = (2, 0), m = (1, 1) the quotient is 2 / 2 = 1.
    return len > 0.0 ? std::fabs(double(ab.x) * am.y - double(ab.y) * am.x) / len : std::sqrt(dot(am, am));
  }
  void domainToSurface(Vector& out, const Vector& p) override { out = Vector(p.x / p.z, p.y / p.z, 0.0f); }
  double constant = -1.0;
  int calls = 0;
};

// Weights are 1 and the knot vector stays empty; only the corner-knot test below fills it in.
TrimCurve line(std::initializer_list<std::pair<float, float>> pts, int degree = 1) {
  TrimCurve c;
  c.degree = degree;
  for (const auto& [x, y] : pts) c.cvs.push_back(Vector(x, y, 1.0f));
  return c;
}

TEST(TrimCurves, FlatCurvesKeepTheirElevenStartSamples) {
  PlaneMeasure flat;
  flat.constant = 0.0;
  const TrimCurve curve = line({{0.2f, 0.2f}, {0.5f, 0.8f}, {0.8f, 0.2f}}, 2);
  UVPolygon pts;
  sampleTrimCurve(curve, curve.cvs, curve.knots, flat, 0.01, pts);
  // The measure 0 lies below the tolerance 0.01, so no span is refined and the count is that of
  // the start samples.
  ASSERT_EQ(pts.size(), size_t(11));
  EXPECT_NEAR(pts.front().x, 0.2, 1e-6);
  EXPECT_NEAR(pts.back().x, 0.8, 1e-6);
  for (size_t i = 1; i < pts.size(); ++i) EXPECT_GT(pts[i].x, pts[i - 1].x);
  // A measure equal to the tolerance is not flat; a tolerance of 0 stops at the smallest step.
  for (double tolerance : {0.0, -1.0}) {
    PlaneMeasure always;
    always.constant = 0.0;
    sampleTrimCurve(curve, curve.cvs, curve.knots, always, tolerance, pts);
    // Loose bounds: refinement must go far beyond the eleven start samples and still come to an
    // end.
    EXPECT_GT(pts.size(), size_t(1000));
    EXPECT_LT(pts.size(), size_t(300000));
  }
  // Too few control points, or no degree: nothing.
  for (const TrimCurve& bad : {line({{0, 0}, {1, 1}}, 2), line({{0, 0}, {1, 1}}, 0)}) {
    // pts still holds the many points of the loop above, so an empty result also shows that the
    // call clears its output. A curve of degree 2 needs three control points and the first one
    // here has two.
    sampleTrimCurve(bad, bad.cvs, bad.knots, flat, 0.01, pts);
    EXPECT_TRUE(pts.empty());
  }
}

TEST(TrimCurves, LoopsAreClockwiseClippedAndDetouredAlongTheDomain) {
  const DomainBox box{0, 0, 1, 1};
  PlaneMeasure measure;
  // A counter-clockwise boundary square and a counter-clockwise hole: both stored clockwise.
  TrimRegion r;
  r.outer = {line({{0.1f, 0.1f}, {0.9f, 0.1f}}), line({{0.9f, 0.1f}, {0.9f, 0.9f}}), line({{0.9f, 0.9f}, {0.1f, 0.9f}}),
             line({{0.1f, 0.9f}, {0.1f, 0.1f}})};
  r.inners = {{line({{0.4f, 0.4f}, {0.6f, 0.4f}}), line({{0.6f, 0.4f}, {0.6f, 0.6f}}), line({{0.6f, 0.6f}, {0.4f, 0.6f}}),
               line({{0.4f, 0.6f}, {0.4f, 0.4f}})}};
  std::vector<LoopRegion> out;
  buildTrimLoops({r}, box, measure, 0.01, out);
  ASSERT_EQ(out.size(), size_t(1));
  ASSERT_EQ(out[0].outer.size(), size_t(1));
  ASSERT_EQ(out[0].inner.size(), size_t(1));
  // The square is 0.8 by 0.8. Its corners were given in single precision, hence the wider
  // tolerance.
  EXPECT_NEAR(twiceSignedArea(&out[0].outer[0]), -2.0 * 0.64, 1e-5);
  EXPECT_NEAR(twiceSignedArea(&out[0].inner[0]), -2.0 * 0.04, 1e-5);
  // Four straight curves along the domain's edges: the loop covers the domain, the cell inside.
  TrimRegion edges;
  edges.outer = {line({{0, 0}, {0, 1}}), line({{0, 1}, {1, 1}}), line({{1, 1}, {1, 0}}), line({{1, 0}, {0, 0}})};
  // `out` still holds the region from before. Reading the new area at out[0] relies on the list
  // being rebuilt, not extended.
  buildTrimLoops({edges}, box, measure, 0.01, out);
  ASSERT_EQ(out[0].outer.size(), size_t(1));
  EXPECT_NEAR(twiceSignedArea(&out[0].outer[0]), -2.0, 1e-9);
  std::vector<LoopRegion> regions = out;
  EXPECT_EQ(classifyTrims(box, regions), TrimState::Inside);
  UVPolygon detour;
  // The curve lies on the domain's edge x = 0. Its detour leaves the box to x = -1 and returns,
  // keeping both end points.
  straightBoundaryDetour(edges.outer[0].cvs, 1, box, detour);
  EXPECT_EQ(text(detour), text(poly({{0, 0}, {-1, 0}, {-1, 1}, {0, 1}})));
  // A boundary of no area drops the region and its holes.
  TrimRegion flatRegion;
  // Out and back along one line encloses nothing. The region's entry remains in the list but
  // empty, which is why out[0] can still be read.
  flatRegion.outer = {line({{0.2f, 0.2f}, {0.8f, 0.2f}}), line({{0.8f, 0.2f}, {0.2f, 0.2f}})};
  flatRegion.inners = r.inners;
  buildTrimLoops({flatRegion}, box, measure, 0.01, out);
  EXPECT_TRUE(out[0].outer.empty());
  EXPECT_TRUE(out[0].inner.empty());
}

// A single closed curve with a corner knot of multiplicity equal to its degree is two pieces
// meeting at the corner's control point.
TEST(TrimCurves, ACornerKnotSplitsASingleCurve) {
  const DomainBox box{0, 0, 1, 1};
  PlaneMeasure measure;
  measure.constant = 0.0;
  TrimCurve c = line({{0.2f, 0.2f}, {0.2f, 0.8f}, {0.8f, 0.8f}, {0.8f, 0.2f}, {0.2f, 0.2f}}, 2);
  // Five control points of degree 2 need 5 + 2 + 1 = 8 knots. The inner knot 1 occurs twice, so
  // the curve passes through the third control point, (0.8, 0.8).
  c.knots = {0, 0, 0, 1, 1, 2, 2, 2};
  TrimRegion r;
  r.outer = {c};
  UVPolygon loop;
  buildBoundaryLoop(r, box, measure, 0.01, loop);
  // Two pieces of 11 samples, each appended from its second point.
  ASSERT_EQ(loop.size(), size_t(20));
  bool corner = false;
  for (const UVPoint& p : loop) corner = corner || (std::fabs(p.x - 0.8) < 1e-6 && std::fabs(p.y - 0.8) < 1e-6);
  EXPECT_TRUE(corner);
  // A knot of multiplicity degree + 1 is no corner.
  c.knots = {0, 0, 0, 1, 1, 1, 2, 2};
  r.outer = {c};
  buildBoundaryLoop(r, box, measure, 0.01, loop);
  EXPECT_EQ(loop.size(), size_t(10));
}

}  // namespace
