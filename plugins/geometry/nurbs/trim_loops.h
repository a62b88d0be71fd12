// The trim geometry of the partition: trim regions flattened into clockwise loops of the parameter
// domain, the cut of a cell's loops at a split line, the classification of cells against them, the
// difference of a region's outer pieces and its holes and the ear clipping of what remains.
// Points are domain points (x along v, y along u); loops are closed implicitly; every operation
// appends to the caller's lists and never clears them.
#pragma once

#include <vector>

#include "plugins/geometry/nurbs/trim_records.h"

namespace NUtils {

class TriCallback;
class TrimsFlatnessEvaluatorInterface;

// The part of one trim region inside one cell: its outer pieces and its holes' pieces.
struct LoopRegion {
  std::vector<UVPolygon> outer;
  std::vector<UVPolygon> inner;
};

// Where a cell lies against its trims.
enum class TrimState { Crossing = 1, Inside = 2, Outside = 3 };

// The domain of a patch or cell: lower v, lower u, upper v, upper u.
struct DomainBox {
  double x0 = 0.0, y0 = 0.0, x1 = 0.0, y1 = 0.0;
};

// The line a split cuts along: axis 0 the line x = c (a cut along the rows, at a value of v),
// axis 1 the line y = c (a cut across the rows, at a value of u). The low side holds the points up
// to and including the line.
void splitLoop(int axis, double c, const UVPolygon& loop, std::vector<UVPolygon>& low, std::vector<UVPolygon>& high);
void splitLoopList(int axis, double c, const std::vector<UVPolygon>& loops, std::vector<UVPolygon>& low,
                   std::vector<UVPolygon>& high);
// Region i of both children comes from region i of the parent (holes first, then the outer loops).
void splitRegions(int axis, double c, const std::vector<LoopRegion>& regions, std::vector<LoopRegion>& low,
                  std::vector<LoopRegion>& high);
// The pieces of a loop inside the domain box.
void clipLoopToDomain(const DomainBox& box, const UVPolygon& loop, std::vector<UVPolygon>& out);

// Whether every edge of the polygon lies on the box's border (no point strictly inside).
bool polygonOnCellBorder(const DomainBox& box, const UVPolygon& polygon);
// The state of a cell from its regions; regions that do not reach into the cell are removed.
TrimState classifyTrims(const DomainBox& box, std::vector<LoopRegion>& regions);
// The number of loop points the regions hold.
size_t trimPointCount(const std::vector<LoopRegion>& regions);

// The parts of loop a outside loop b, both clockwise, appended to out: 0 when the loops cross or
// touch (the traced clockwise loops appended), 1 when a lies inside b, 2 when b lies inside a
// without touching it, 3 when they are disjoint (a appended unchanged).
int loopDifference(const UVPolygon& a, const UVPolygon& b, std::vector<UVPolygon>& out);
// a with the hole b joined to it by a bridge edge from a vertex of b to a vertex of a it sees: one
// clockwise polygon whose ear clipping covers a less b. False when no bridge is found.
bool bridgeHole(const UVPolygon& a, const UVPolygon& b, UVPolygon& out);
// Removes runs of points closer than 1e-12 in both coordinates to the run's first point.
void removeRepeatedVertices(UVPolygon& polygon);
// Ear clipping of a clockwise polygon into counter-clockwise triangles; stops where no ear is left.
void triangulateLoop(const UVPolygon& polygon, TriCallback& callback);
// The visible part of a crossed cell: each region's outer pieces less its holes, triangulated.
void tessellateCrossedCell(std::vector<LoopRegion>& regions, TriCallback& callback);

// Twice the signed area under which a loop is dropped (1e-12 in single precision).
constexpr double kLoopAreaLimit = 9.999999960041972e-13;
// The flattening of a trim curve stops halving a segment shorter than this fraction of the
// curve's domain, whatever the flatness measure says (a tolerance of 0 or below never passes).
constexpr double kSmallestTrimStep = 1.0 / 65536.0;

// The flattened curve: its points from the start of its domain to its end, both included.
void sampleTrimCurve(const TrimCurve& curve, const std::vector<Vector>& cvs, const std::vector<double>& knots,
                     TrimsFlatnessEvaluatorInterface& evaluator, double tolerance, UVPolygon& polyline);
// A straight curve along an edge of the box as a detour one unit outside it; empty otherwise.
void straightBoundaryDetour(const std::vector<Vector>& cvs, int degree, const DomainBox& box, UVPolygon& piece);
void buildBoundaryLoop(const TrimRegion& region, const DomainBox& box, TrimsFlatnessEvaluatorInterface& evaluator,
                       double tolerance, UVPolygon& loop);
void buildHoleLoop(const TrimLoop& hole, TrimsFlatnessEvaluatorInterface& evaluator, double tolerance, UVPolygon& loop);
// The regions of a patch's domain: every boundary and hole flattened, made clockwise and clipped
// to the box; a region whose boundary has no area is left empty with its holes.
void buildTrimLoops(const std::vector<TrimRegion>& regions, const DomainBox& box,
                    TrimsFlatnessEvaluatorInterface& evaluator, double tolerance, std::vector<LoopRegion>& out);

}  // namespace NUtils
