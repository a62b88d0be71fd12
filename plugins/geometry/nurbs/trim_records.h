// The trims of a NURBS surface once read, whatever form the scene gave them in: curves of the
// parameter domain grouped into loops and regions, and the points and polygons the trim geometry
// works with. All records are plain values: copies are deep.
#pragma once

#include <vector>

#include "sdk/math/vector.h"

namespace NUtils {

// One NURBS curve of the parameter domain. A control vertex (x, y, w) stands for the point
// (x / w, y / w) with weight w; `boundary` marks an island (true) or a hole.
struct TrimCurve {
  std::vector<Vector> cvs;
  std::vector<double> knots;
  int degree = 0;
  bool boundary = false;
};

// Curves that, taken in order, form one closed boundary.
using TrimLoop = std::vector<TrimCurve>;

// A trimming region: its outer boundary and its holes, in the order they were read.
struct TrimRegion {
  TrimLoop outer;
  std::vector<TrimLoop> inners;
};

// A point of the parameter domain.
struct UVPoint {
  UVPoint() = default;
  UVPoint(double x_, double y_) : x(x_), y(y_) {}
  double x = 0.0;
  double y = 0.0;
};

// An open polyline or a closed polygon (the last point joins the first).
using UVPolygon = std::vector<UVPoint>;

// The control polygon of a curve: each vertex (x, y, w) as (x / w, y / w), divided in single
// precision; a vertex of weight 0 is taken with weight 1.
UVPolygon controlPolygon(const TrimCurve& curve);

}  // namespace NUtils
