/*
 * Builds, cuts and evaluates rational B-spline surfaces whose points are kept in homogeneous form,
 * with x, y and z multiplied by the weight w. A surface key is checked, transformed and turned
 * into a net, which can then be split or cut down to its domain by treating its rows or columns as
 * curves. For evaluation a workspace copies the net's row curves and their derivatives, and
 * surface values come from evaluating curves one way and blending the results the other way. The
 * workspace has to be built again after the net changes. Its scratch tables are overwritten by
 * each evaluation, so one workspace serves one evaluation at a time.
 */
#include "plugins/geometry/nurbs/control_net.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "plugins/geometry/nurbs/nurbs_plugins.h"

namespace NUtils {

namespace {

// alpha is the share of b: 0 gives a and 1 gives b. The weight is blended like the coordinates,
// which keeps the curve rational; the division by w is left to the caller.
HomogeneousPoint blend(const HomogeneousPoint& a, const HomogeneousPoint& b, double alpha) {
  const double beta = 1.0 - alpha;
  return {beta * a.x + alpha * b.x, beta * a.y + alpha * b.y, beta * a.z + alpha * b.z, beta * a.w + alpha * b.w};
}

// De Boor at t of the p + 1 - s values in e[s ... p], e[c] standing for point k − c; the value is
// left in e[s]. Levels run c upwards so that each reads its upper neighbour before it changes.
HomogeneousPoint deBoor(const double* U, int p, int k, int s, double t, HomogeneousPoint* e) {
  // A parameter on a knot (s = 1) needs one level less, since the point at e[0] has no influence
  // there.
  for (int level = 1; level <= p - s; ++level)
    for (int c = s; c <= p - level; ++c) {
      const int i = k - c;
      // The two knots always enclose the span from U[k] to U[k + 1], because i <= k and i + p -
      // level + 1 >= k + 1. The divisor is therefore positive as long as that span has some
      // extent. For p = 2 and c = 0 it is U[k + 2] - U[k] at level 1 and U[k + 1] - U[k] at level
      // 2.
      const double alpha = (t - U[i]) / (U[i + p - level + 1] - U[i]);
      e[c] = blend(e[c + 1], e[c], alpha);
    }
  return e[s];
}

// Room for the split table of degrees up to 7 on the stack; larger degrees take the heap.
constexpr int kStackTable = 64;

}  // namespace

// Needs a w other than zero; toCartesianOrRaw takes points that may have none.
Vector toCartesian(const HomogeneousPoint& p) {
  return Vector(float(p.x / p.w), float(p.y / p.w), float(p.z / p.w));
}

// (2, 4, 6) with w = 2 gives (1, 2, 3), while with w = 0 it comes back as (2, 4, 6), because there
// is nothing to divide by.
Vector toCartesianOrRaw(const HomogeneousPoint& p) {
  if (p.w == 0.0 || p.w == 1.0) return Vector(float(p.x), float(p.y), float(p.z));
  return toCartesian(p);
}

// Makes degree + count + 1 knots. Degree 3 with 5 points gives 0 to 8 when uniform, and otherwise
// 0 0 0 0 1 2 2 2 2, where the repeated end knots make the curve start and end on its outer
// points.
void defaultKnots(int degree, int count, bool uniform, std::vector<double>& knots) {
  const int m = degree + count;
  knots.assign(size_t(std::max(0, m + 1)), 0.0);
  for (int i = 0; i <= m; ++i) {
    if (uniform)
      knots[size_t(i)] = double(i);
    else
      knots[size_t(i)] = i <= degree ? 0.0 : (i < count ? double(i - degree) : double(count - degree));
  }
}

// Searches by halving for the last knot not above t, with KNOT_EPSILON of tolerance, so the knots
// must not decrease. Here m is the last knot index and n the last point index. With knots 0 0 0 0
// 1 2 2 2 2, p = 3 and n = 4, t = 1 gives k = 4 and atKnot = 1.
int findSpan(const double* U, int m, int p, int n, double t, int& atKnot) {
  int k = 0;
  if (m != 1) {
    int lo = 0, hi = m;
    while (hi != lo + 1) {
      const int mid = (lo + hi) / 2;
      if (U[mid] > t + KNOT_EPSILON)
        hi = mid;
      else
        lo = mid;
    }
    k = lo;
  }
  // The lower bound keeps the point index k - p from going negative, the upper one moves the end
  // of the domain into the last span. In the example above t = 2 finds knot 7 and is brought back
  // to 4.
  k = std::clamp(k, std::min(p, n), n);
  const double d = U[k] - t;
  // Tested after the clamp, against the knot actually returned. It is 1 at most, however often the
  // knot repeats, and stays 0 for degree 0, where a start at column 1 would pass over the only
  // value.
  atKnot = p > 0 && -KNOT_EPSILON < d && d < KNOT_EPSILON ? 1 : 0;
  return k;
}

// ---- Curves

HomogeneousPoint RationalCurve::evaluate(double t, HomogeneousPoint* table) const {
  // At or beyond the ends the outer points are returned without any blending. The negated
  // comparison also sends a NaN parameter to the first point instead of into the span search.
  if (!(knots[0] < t - KNOT_EPSILON)) return points[0];
  if (knots[size_t(lastKnot)] - KNOT_EPSILON <= t) return points[size_t(lastPoint)];
  int s = 0;
  const int k = findSpan(knots.data(), lastKnot, degree, lastPoint, t, s);
  // The caller's table needs degree + 1 entries and is overwritten.
  for (int c = s; c <= degree; ++c) table[c] = points[size_t(k - c)];
  return deBoor(knots.data(), degree, k, s, t, table);
}

// Keeps every level of the de Boor scheme, because its two outer edges are the new points of the
// halves. For degree 2 with knots 0 0 0 1 1 1 and t = 0.5, left gets the first point and two new
// ones, right two new ones and the last point. Neither output may be this curve, since its points
// and knots are still read after left is written.
void RationalCurve::splitAt(double t, RationalCurve& left, RationalCurve& right) const {
  const int p = degree, n = lastPoint;
  int s = 0;
  const int k = findSpan(knots.data(), lastKnot, p, n, t, s);

  // table[c * (p + 1) + level]: column c stands for point k − c.
  HomogeneousPoint local[kStackTable];
  std::vector<HomogeneousPoint> heap;
  HomogeneousPoint* table = local;
  if ((p + 1) * (p + 1) > kStackTable) {
    heap.resize(size_t((p + 1) * (p + 1)));
    table = heap.data();
  }
  auto cell = [&](int c, int level) -> HomogeneousPoint& { return table[c * (p + 1) + level]; };
  for (int c = s; c <= p; ++c) cell(c, 0) = points[size_t(k - c)];
  for (int level = 1; level <= p - s; ++level)
    for (int c = s; c <= p - level; ++c) {
      const int i = k - c;
      const double alpha = (t - knots[size_t(i)]) / (knots[size_t(i + p - level + 1)] - knots[size_t(i)]);
      cell(c, level) = blend(cell(c + 1, level - 1), cell(c, level - 1), alpha);
    }

  const int L = k - s;
  left.degree = p;
  left.lastPoint = L;
  left.lastKnot = L + p + 1;
  left.points.assign(points.begin(), points.begin() + (k - p + 1));
  for (int j = 1; j <= p - s; ++j) left.points.push_back(cell(p - j, j));
  left.knots.assign(knots.begin(), knots.begin() + (L + 1));
  // With t repeated p + 1 times the half ends exactly on the cut point, so evaluate can return its
  // last point there.
  left.knots.insert(left.knots.end(), size_t(p + 1), t);

  right.degree = p;
  right.lastPoint = n - k + p;
  right.lastKnot = n - k + 2 * p + 1;
  right.points.clear();
  // Starts with the final blended point, the same cell that closes the left half, so the halves
  // meet without a gap.
  for (int r = 0; r <= p - s - 1; ++r) right.points.push_back(cell(s, p - s - r));
  right.points.insert(right.points.end(), points.begin() + (k - s), points.begin() + (n + 1));
  right.knots.assign(size_t(p + 1), t);
  right.knots.insert(right.knots.end(), knots.begin() + (k + 1), knots.begin() + (lastKnot + 1));
}

// Works on the homogeneous values, so the result is not yet the derivative of the curve in space;
// NetEvalWorkspace::derivatives applies the quotient rule. The degree must be at least 1. Degree 2
// with knots 0 0 0 1 1 1 and x values 0, 1, 4 gives degree 1 with 2 and 6 over the knots 0 0 1 1.
void RationalCurve::derivative(RationalCurve& out) const {
  const int p = degree, n = lastPoint, m = lastKnot;
  out.degree = p - 1;
  out.lastPoint = n - 1;
  out.lastKnot = n + p - 1;
  out.points.assign(size_t(std::max(0, n)), HomogeneousPoint{});
  for (int i = 0; i < n; ++i) {
    const double f = double(p) / (knots[size_t(i + p + 1)] - knots[size_t(i + 1)]);
    const HomogeneousPoint& a = points[size_t(i)];
    const HomogeneousPoint& b = points[size_t(i + 1)];
    out.points[size_t(i)] = {f * (b.x - a.x), f * (b.y - a.y), f * (b.z - a.z), f * (b.w - a.w)};
  }
  out.knots.assign(knots.begin() + 1, knots.begin() + m);
}

// ---- Nets

void ControlNet::allocate(int uDeg, int vDeg, int rows, int columns, bool uUniform, bool vUniform) {
  uDegree = uDeg;
  vDegree = vDeg;
  lastRow = rows - 1;
  lastColumn = columns - 1;
  lastUKnot = uDeg + rows;
  lastVKnot = vDeg + columns;
  // Points lie row after row and start with w = 0, so they have to be filled in before they can be
  // divided by their weight.
  points.assign(size_t(std::max(0, rows)) * size_t(std::max(0, columns)), HomogeneousPoint{});
  defaultKnots(uDeg, rows, uUniform, uKnots);
  defaultKnots(vDeg, columns, vUniform, vKnots);
}

// A row runs along v and therefore takes the v degree and knots. Its points are adjacent in memory
// and are copied as one block.
void ControlNet::rowCurve(int row, RationalCurve& curve) const {
  curve.degree = vDegree;
  curve.lastPoint = lastColumn;
  curve.lastKnot = vDegree + lastColumn + 1;
  curve.points.assign(points.begin() + size_t(row) * size_t(lastColumn + 1),
                      points.begin() + size_t(row + 1) * size_t(lastColumn + 1));
  curve.knots.assign(vKnots.begin(), vKnots.begin() + (curve.lastKnot + 1));
}

// A column runs along u; its points lie a whole row apart and are collected one by one.
void ControlNet::columnCurve(int column, RationalCurve& curve) const {
  curve.degree = uDegree;
  curve.lastPoint = lastRow;
  curve.lastKnot = uDegree + lastRow + 1;
  curve.points.resize(size_t(lastRow + 1));
  for (int i = 0; i <= lastRow; ++i) curve.points[size_t(i)] = at(i, column);
  curve.knots.assign(uKnots.begin(), uKnots.begin() + (curve.lastKnot + 1));
}

void ControlNet::splitV(ControlNet& low, ControlNet& high) const { splitVAt(low, high, (vMin() + vMax()) * 0.5); }

void ControlNet::splitU(ControlNet& low, ControlNet& high) const { splitUAt(low, high, (uMin() + uMax()) * 0.5); }

void ControlNet::splitVAt(ControlNet& low, ControlNet& high, double t) const {
  RationalCurve curve, left, right;
  for (int i = 0; i <= lastRow; ++i) {
    rowCurve(i, curve);
    curve.splitAt(t, left, right);
    // How many points each half gets depends on the knots and t alone, so the first row settles
    // the size for all the others. The knots that allocate fills in are replaced by those of the
    // split.
    if (i == 0) {
      low.allocate(uDegree, vDegree, lastRow + 1, left.lastPoint + 1, false, false);
      high.allocate(uDegree, vDegree, lastRow + 1, right.lastPoint + 1, false, false);
      low.vKnots = left.knots;
      high.vKnots = right.knots;
    }
    std::copy(left.points.begin(), left.points.end(), &low.at(i, 0));
    std::copy(right.points.begin(), right.points.end(), &high.at(i, 0));
  }
  low.uKnots = uKnots;
  high.uKnots = uKnots;
}

// The same scheme with the directions exchanged: each column is cut, and the first one sizes both
// nets. Neither output may be the net itself, whose columns are read until the last pass.
void ControlNet::splitUAt(ControlNet& low, ControlNet& high, double t) const {
  RationalCurve curve, left, right;
  for (int j = 0; j <= lastColumn; ++j) {
    columnCurve(j, curve);
    curve.splitAt(t, left, right);
    if (j == 0) {
      low.allocate(uDegree, vDegree, left.lastPoint + 1, lastColumn + 1, false, false);
      high.allocate(uDegree, vDegree, right.lastPoint + 1, lastColumn + 1, false, false);
      low.uKnots = left.knots;
      high.uKnots = right.knots;
    }
    for (int k = 0; k <= left.lastPoint; ++k) low.at(k, j) = left.points[size_t(k)];
    for (int k = 0; k <= right.lastPoint; ++k) high.at(k, j) = right.points[size_t(k)];
  }
  low.vKnots = vKnots;
  high.vKnots = vKnots;
}

// Both bounds are read before anything is cut. The first cut drops what lies below a, and the
// second writes its lower part back into this net, which is possible because it reads from above
// and no longer from here.
void ControlNet::restrictU() {
  const double a = uMin(), b = uMax();
  ControlNet below, above, rest;
  splitUAt(below, above, a);
  above.splitUAt(*this, rest, b);
}

void ControlNet::restrictV() {
  const double a = vMin(), b = vMax();
  ControlNet below, above, rest;
  splitVAt(below, above, a);
  above.splitVAt(*this, rest, b);
}

void ControlNet::prepareWorkspace(NetEvalWorkspace& workspace) const { workspace.build(*this); }

// ---- Evaluation

void DirectionEvaluator::init(int deg, int curveCount, const std::vector<double>& directionKnots) {
  degree = deg;
  lastCurve = curveCount - 1;
  lastKnot = deg + curveCount;
  knots.assign(directionKnots.begin(), directionKnots.begin() + (lastKnot + 1));
}

// The curves of the family act as control points: those that matter at t are evaluated at
// cachedParameter and then blended along this direction. The caller sets cachedParameter first and
// handles the ends of the knot range itself. The two tables must be separate, because each curve
// overwrites inner while outer collects the results.
HomogeneousPoint DirectionEvaluator::evaluate(const RationalCurve* family, double t, HomogeneousPoint* outer,
                                              HomogeneousPoint* inner) const {
  int s = 0;
  const int k = findSpan(knots.data(), lastKnot, degree, lastCurve, t, s);
  for (int c = s; c <= degree; ++c) outer[c] = family[k - c].evaluate(cachedParameter, inner);
  return deBoor(knots.data(), degree, k, s, t, outer);
}

void NetEvalWorkspace::build(const ControlNet& net) {
  rowCurves.clear();
  rowDerivativeCurves.clear();
  columnDerivativeCurves.clear();
  // An empty net leaves no curves behind, and the evaluation functions must not be called on it,
  // as they index the first row without a test.
  if (net.empty()) return;
  pointDirection.init(net.uDegree, net.lastRow + 1, net.uKnots);
  rowCurves.resize(size_t(net.lastRow + 1));
  for (int i = 0; i <= net.lastRow; ++i) net.rowCurve(i, rowCurves[size_t(i)]);
  // A degree-0 direction has no derivative curves: the surface does not change along it.
  RationalCurve curve;
  if (net.uDegree > 0) {
    columnDerivativeCurves.resize(size_t(net.lastColumn + 1));
    for (int j = 0; j <= net.lastColumn; ++j) {
      net.columnCurve(j, curve);
      curve.derivative(columnDerivativeCurves[size_t(j)]);
    }
  }
  if (net.vDegree > 0) {
    rowDerivativeCurves.resize(size_t(net.lastRow + 1));
    for (int i = 0; i <= net.lastRow; ++i) rowCurves[size_t(i)].derivative(rowDerivativeCurves[size_t(i)]);
  }
  // The directions look swapped but are not: derivatives along u belong to the columns, and these
  // are combined across the net along v, with the v degree and knots. The v-derivative is the
  // mirror case.
  uDerivativeDirection.init(net.vDegree, net.lastColumn + 1, net.vKnots);
  vDerivativeDirection.init(net.uDegree, net.lastRow + 1, net.uKnots);
  // Rows and columns take turns as the inner curves, so both tables are sized for the larger of
  // the two degrees.
  const size_t table = size_t(std::max(net.uDegree, net.vDegree) + 1);
  outerTable.assign(table, HomogeneousPoint{});
  innerTable.assign(table, HomogeneousPoint{});
  uLow = net.uMin();
  uHigh = net.uMax();
  vLow = net.vMin();
  vHigh = net.vMax();
}

HomogeneousPoint NetEvalWorkspace::evaluatePoint(double u, double v) {
  DirectionEvaluator& d = pointDirection;
  d.cachedParameter = v;
  const std::vector<double>& K = d.knots;
  // Outside the knot range of u the first or last row is evaluated alone, which matches what a
  // single curve does at its ends.
  if (K[0] < u - KNOT_EPSILON) {
    if (u < K[size_t(d.lastKnot)] - KNOT_EPSILON)
      return d.evaluate(rowCurves.data(), u, outerTable.data(), innerTable.data());
    return rowCurves[size_t(d.lastCurve)].evaluate(v, innerTable.data());
  }
  return rowCurves[0].evaluate(v, innerTable.data());
}

void NetEvalWorkspace::derivatives(double u, double v, Vector& dPdu, Vector& dPdv) {
  // The homogeneous u-derivative combines the columns' derivatives along v, the v-derivative the
  // rows' derivatives along u; a direction without derivative curves contributes zero.
  HomogeneousPoint du{}, dv{};
  if (!columnDerivativeCurves.empty()) {
    DirectionEvaluator& d = uDerivativeDirection;
    d.cachedParameter = u;
    if (v <= d.knots[0] + KNOT_EPSILON)
      du = columnDerivativeCurves[0].evaluate(u, innerTable.data());
    else if (v >= d.knots[size_t(d.lastKnot)] - KNOT_EPSILON)
      du = columnDerivativeCurves[size_t(d.lastCurve)].evaluate(u, innerTable.data());
    else
      du = d.evaluate(columnDerivativeCurves.data(), v, outerTable.data(), innerTable.data());
  }
  const HomogeneousPoint S = evaluatePoint(u, v);
  const Vector P = toCartesian(S);
  const float w = float(S.w);
  // Quotient rule for x = X / w: x' = (X' - x w') / w. With X = 6, w = 2, X' = 4 and w' = 1, x is
  // 3 and x' is (4 - 3) / 2 = 0.5.
  dPdu = (Vector(float(du.x), float(du.y), float(du.z)) - P * float(du.w)) / w;
  if (!rowDerivativeCurves.empty()) {
    DirectionEvaluator& d = vDerivativeDirection;
    d.cachedParameter = v;
    if (u <= d.knots[0] + KNOT_EPSILON)
      dv = rowDerivativeCurves[0].evaluate(v, innerTable.data());
    else if (u >= d.knots[size_t(d.lastKnot)] - KNOT_EPSILON)
      dv = rowDerivativeCurves[size_t(d.lastCurve)].evaluate(v, innerTable.data());
    else
      dv = d.evaluate(rowDerivativeCurves.data(), u, outerTable.data(), innerTable.data());
  }
  dPdv = (Vector(float(dv.x), float(dv.y), float(dv.z)) - P * float(dv.w)) / w;
}

namespace {

// dPdu × dPdv, formed in double and rounded to float, divided by its length; false when the
// length is zero or not finite.
bool unitCross(const Vector& a, const Vector& b, Vector& n) {
  const Vector c(float(double(a.y) * b.z - double(a.z) * b.y), float(double(a.z) * b.x - double(a.x) * b.z),
                 float(double(a.x) * b.y - double(a.y) * b.x));
  const float len = length(c);
  // The negated test also catches a NaN length, which a test for len <= 0 would let through.
  if (!(len > 0.0f) || !std::isfinite(len)) return false;
  n = c / len;
  return std::isfinite(n.x) && std::isfinite(n.y) && std::isfinite(n.z);
}

}  // namespace

// Where the derivatives span no plane, as at a pole whose control points coincide, the normal is
// taken a little further in. The step leads toward the middle of the domain: for u = 0 in 0 to 4
// it is 2 * 2e-6 = 4e-6, a millionth of the width. dPdu and dPdv keep the values of the original
// place. If the second try fails too, the normal is the z axis.
void NetEvalWorkspace::evaluateFrame(double u, double v, Vector& normal, Vector& dPdu, Vector& dPdv) {
  derivatives(u, v, dPdu, dPdv);
  if (unitCross(dPdu, dPdv, normal)) return;
  constexpr double kNudge = 1e-6;
  const double u2 = u + ((uLow + uHigh) * 0.5 - u) * kNudge * 2.0;
  const double v2 = v + ((vLow + vHigh) * 0.5 - v) * kNudge * 2.0;
  Vector a, b;
  derivatives(u2, v2, a, b);
  if (!unitCross(a, b, normal)) normal = Vector(0.0f, 0.0f, 1.0f);
}

// ---- Trim curves

void CurveNet::init(int deg, int count, bool uniform) {
  degree = deg;
  lastIndex = count - 1;
  lastKnot = deg + count;
  cvs.assign(size_t(std::max(0, count)), Vector(0.0f, 0.0f, 0.0f));
  defaultKnots(deg, count, uniform, knots);
}

// The first and last knots, degree of them on each side, lie outside the domain. Degree 2 with 5
// uniform points has knots 0 to 7 and the domain 2 to 5.
void CurveNet::domain(double& a, double& b) const {
  a = knots[size_t(degree)];
  b = knots[size_t(lastKnot - degree)];
}

// ---- The net of a key

namespace {

// The span search relies on the order, and the split and evaluation divide by knot differences.
// The last line demands a domain of positive length, so knots that are all equal are refused.
bool validKnots(const std::vector<double>& knots, int degree, int last) {
  for (size_t i = 0; i < knots.size(); ++i)
    if (!std::isfinite(knots[i]) || (i > 0 && knots[i] < knots[i - 1])) return false;
  return knots[size_t(degree)] < knots[size_t(last - degree)];
}

}  // namespace

// Returns an empty string on success. Otherwise it returns the reason and leaves the net empty.
// The first row sets the number of columns, so every other row and the weights must have at least
// as many entries.
std::string buildControlNet(const NurbsSurfaceKey& key, const TraceTransform& transform, const NetSettings& settings,
                            ControlNet& net) {
  net = ControlNet();
  const int R = int(key.cvs.size());
  const int C = R > 0 ? int(key.cvs[0].size()) : 0;
  if (R == 0 || C == 0) return "the surface has no control vertices";
  // With 4 rows the degree can be 1 to 3. A higher one would leave too few points for a single
  // span.
  if (settings.uDegree < 1 || settings.uDegree >= R)
    return "uDegree " + std::to_string(settings.uDegree) + " needs more than it and at least 2 rows of control vertices";
  if (settings.vDegree < 1 || settings.vDegree >= C)
    return "vDegree " + std::to_string(settings.vDegree) +
           " needs more than it and at least 2 control vertices in each row";
  net.allocate(settings.uDegree, settings.vDegree, R, C, settings.uDirectionType != 0, settings.vDirectionType != 0);

  const Matrix& m = transform.m;
  const Vector offset = transform.offs.toVector();
  for (int i = 0; i < R; ++i)
    for (int j = 0; j < C; ++j) {
      double w = key.weights[size_t(i)][size_t(j)];
      // A weight of zero counts as 1, which also keeps the division below defined.
      if (w == 0.0) w = 1.0;
      const Vector& cv = key.cvs[size_t(i)][size_t(j)];
      const float wf = float(w);
      // The key's vertices are already multiplied by their weight, so this is undone before the
      // transform and done again after it. With x = 4, w = 2 and an offset of 10 the position is
      // 2, moves to 12 and is stored as 24; adding 10 to the 4 directly would end at 7.
      const Vector p(cv.x / wf, cv.y / wf, cv.z / wf);
      const Vector P = m[0] * p.x + m[1] * p.y + m[2] * p.z + offset;
      net.at(i, j) = {double(P.x) * w, double(P.y) * w, double(P.z) * w, w};
    }

  for (size_t i = 0; i < key.uKnots.size(); ++i) {
    if (int(i) > net.lastUKnot) {
      std::printf("FAIL: %s\n", "");
      std::fflush(stdout);
      continue;
    }
    net.uKnots[i] = key.uKnots[i];
  }
  // A shorter list leaves the default knots in the places after it, and surplus entries are not
  // read. The mixture still has to pass the check below.
  for (size_t i = 0; i < key.vKnots.size() && int(i) <= net.lastVKnot; ++i) net.vKnots[i] = key.vKnots[i];
  if (!validKnots(net.uKnots, net.uDegree, net.lastUKnot) || !validKnots(net.vKnots, net.vDegree, net.lastVKnot)) {
    net = ControlNet();
    return "the knots are not finite and non-decreasing around a domain of some extent";
  }
  // The cut comes after the knots are in place and checked, since it replaces both points and
  // knots. Only type 1 is cut; another nonzero type keeps its full uniform net.
  if (settings.uDirectionType == 1) net.restrictU();
  if (settings.vDirectionType == 1) net.restrictV();
  return {};
}

}  // namespace NUtils
