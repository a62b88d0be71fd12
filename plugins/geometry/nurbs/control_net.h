// The rational B-spline surface in homogeneous form: control nets with their knot vectors, the
// curves they are cut into by knot insertion, the per-thread evaluator of points, normals and
// derivatives, and the net of one surface key in world space.
#pragma once

#include <string>
#include <vector>

#include "sdk/math/transform.h"
#include "sdk/math/vector.h"

namespace NUtils {

struct NurbsSurfaceKey;

// Tolerance of every parameter comparison: span search, knot hits and domain ends (strict).
constexpr double KNOT_EPSILON = 1e-12;

// A control point (w·x, w·y, w·z, w) or an evaluated value in the same form.
struct HomogeneousPoint {
  double x = 0.0, y = 0.0, z = 0.0, w = 0.0;
};

// (x/w, y/w, z/w), each quotient in double and rounded to float.
Vector toCartesian(const HomogeneousPoint& p);
// (x, y, z) rounded to float when w is exactly 0 or 1, else toCartesian.
Vector toCartesianOrRaw(const HomogeneousPoint& p);

// The default knot vector of `count` points of degree p (m = count + p + 1 entries): uniform
// 0, 1, ..., m − 1, or clamped uniform (p + 1 zeros, 1, 2, ..., then p + 1 copies of count − p).
void defaultKnots(int degree, int count, bool uniform, std::vector<double>& knots);

// A rational B-spline curve in homogeneous form.
struct RationalCurve {
  std::vector<HomogeneousPoint> points;  // 0 ... lastPoint
  int lastPoint = -1;
  int lastKnot = -1;  // lastPoint + degree + 1
  int degree = 0;
  std::vector<double> knots;  // 0 ... lastKnot

  // The curve cut at t by inserting t until its multiplicity is the degree: left covers the
  // knots up to t, right those from t. Both end in (start with) degree + 1 copies of t.
  void splitAt(double t, RationalCurve& left, RationalCurve& right) const;
  // The hodograph: degree − 1, one point fewer, the knots without the first and the last.
  void derivative(RationalCurve& out) const;
  // The value at t with the end shortcuts (t within KNOT_EPSILON of the first knot or below gives
  // the first point, of the last knot or beyond the last point); `table` holds degree + 1 points.
  HomogeneousPoint evaluate(double t, HomogeneousPoint* table) const;
};

// The span k of t in knots 0 ... m (the last index below m whose knot is at most t + ε, held in
// [degree, lastPoint] so that a parameter at or past the end of an unclamped vector reads no point
// outside the curve) and whether t lies on knot k (never for degree 0). Ends for a NaN t.
int findSpan(const double* knots, int lastKnot, int degree, int lastPoint, double t, int& atKnot);

class NetEvalWorkspace;

// A patch: rows along u (degree uDegree, uKnots), the points of a row along v (vDegree, vKnots).
class ControlNet {
public:
  // Frees what the net held and makes rows × columns points (all zero) with the default knots.
  void allocate(int uDegree, int vDegree, int rows, int columns, bool uUniform, bool vUniform);
  bool empty() const { return lastRow < 0 || lastColumn < 0; }

  HomogeneousPoint& at(int row, int column) { return points[size_t(row) * size_t(lastColumn + 1) + size_t(column)]; }
  const HomogeneousPoint& at(int row, int column) const {
    return points[size_t(row) * size_t(lastColumn + 1) + size_t(column)];
  }
  void setPoint(int row, int column, const HomogeneousPoint& p) { at(row, column) = p; }

  // The valid domain: [uKnots[uDegree], uKnots[lastUKnot − uDegree]] and the same in v.
  double uMin() const { return uKnots[size_t(uDegree)]; }
  double uMax() const { return uKnots[size_t(lastUKnot - uDegree)]; }
  double vMin() const { return vKnots[size_t(vDegree)]; }
  double vMax() const { return vKnots[size_t(lastVKnot - vDegree)]; }

  void rowCurve(int row, RationalCurve& curve) const;
  void columnCurve(int column, RationalCurve& curve) const;

  // The halves at the middle of the v (u) range, or at t: each child an exact patch of its half.
  void splitV(ControlNet& low, ControlNet& high) const;
  void splitU(ControlNet& low, ControlNet& high) const;
  void splitVAt(ControlNet& low, ControlNet& high, double t) const;
  void splitUAt(ControlNet& low, ControlNet& high, double t) const;

  // Cuts the net down to its valid domain in u (v): the surface keeps its parameters and its
  // points there, and the knot vector starts and ends with full-multiplicity knots.
  void restrictU();
  void restrictV();

  // Fills the evaluator of one render thread for this net.
  void prepareWorkspace(NetEvalWorkspace& workspace) const;

  std::vector<HomogeneousPoint> points;  // lastRow + 1 rows of lastColumn + 1 points
  int uDegree = 0;
  int vDegree = 0;
  int lastRow = -1;
  int lastColumn = -1;
  int lastUKnot = 0;
  int lastVKnot = 0;
  std::vector<double> uKnots;
  std::vector<double> vKnots;
};

// How one direction combines a family of curves: the direction's degree and knots, and the
// parameter at which the curves of the family are evaluated next.
struct DirectionEvaluator {
  double cachedParameter = 0.0;
  int lastCurve = -1;
  int lastKnot = -1;
  int degree = 0;
  std::vector<double> knots;

  void init(int degree, int curveCount, const std::vector<double>& directionKnots);
  // The de Boor combination at t of the family's values at cachedParameter.
  HomogeneousPoint evaluate(const RationalCurve* family, double t, HomogeneousPoint* outer,
                            HomogeneousPoint* inner) const;
};

// The evaluator of one net for one render thread: the rows as curves in v with their v- and the
// columns' u-derivatives, precomputed so that evaluation allocates nothing. Evaluation writes
// the cached parameters and scratch tables, so a workspace belongs to one thread.
class NetEvalWorkspace {
public:
  void build(const ControlNet& net);
  bool empty() const { return rowCurves.empty(); }

  // The homogeneous surface value at (u, v).
  HomogeneousPoint evaluatePoint(double u, double v);
  // The unit normal dPdu × dPdv and both first derivatives of the Cartesian surface at (u, v).
  // Where the cross product has no length (a collapsed edge, a pole) the normal is taken a
  // millionth of the domain towards its centre; where it has none there either, (0, 0, 1).
  void evaluateFrame(double u, double v, Vector& normal, Vector& dPdu, Vector& dPdv);

private:
  void derivatives(double u, double v, Vector& dPdu, Vector& dPdv);

  std::vector<RationalCurve> rowCurves;
  DirectionEvaluator pointDirection;
  std::vector<RationalCurve> rowDerivativeCurves;
  std::vector<RationalCurve> columnDerivativeCurves;
  DirectionEvaluator uDerivativeDirection;
  DirectionEvaluator vDerivativeDirection;
  std::vector<HomogeneousPoint> outerTable, innerTable;
  double uLow = 0.0, uHigh = 0.0, vLow = 0.0, vHigh = 0.0;
};

// The evaluation form of one trim curve: points (x, y, w) of the parameter domain.
struct CurveNet {
  std::vector<Vector> cvs;
  int lastIndex = -1;
  int lastKnot = -1;
  int degree = 0;
  std::vector<double> knots;

  void init(int degree, int count, bool uniform);
  void domain(double& a, double& b) const;
};

// The surface settings a net is built with.
struct NetSettings {
  int uDegree = 3, vDegree = 3;
  int uDirectionType = 0, vDirectionType = 0;
};

// The world-space net of a surface key: default knots (uniform for a direction type other than
// 0), the given knots over them (u knots past the last index print "FAIL: \n" and are dropped,
// v knots are dropped silently), weights folded in (0 taken as 1), the transform applied in single
// precision, and, for direction type 1, the cut to the valid domain. A key the net cannot be
// built from leaves the net empty and answers why: no grid, a degree below 1 or not below the
// point count of its direction, knots that are not finite and non-decreasing or an empty domain.
std::string buildControlNet(const NurbsSurfaceKey& key, const TraceTransform& transform,
                            const NetSettings& settings, ControlNet& net);

}  // namespace NUtils
