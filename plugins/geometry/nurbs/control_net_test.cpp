// Control nets: default and given knots, the net of a surface key, knot-insertion splits and the
// per-thread evaluator against an independent evaluation of the rational surface.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "plugins/geometry/nurbs/control_net.h"
#include "plugins/geometry/nurbs/nurbs_plugins.h"

namespace {

using namespace NUtils;

// Takes doubles and rounds each to float, so the tables below can mix integer, float and double
// literals without a cast at every call.
Vector V(double x, double y, double z) { return Vector(float(x), float(y), float(z)); }

// ---- An independent evaluation: Cox–de Boor basis functions over the whole knot vector.

double basis(const std::vector<double>& U, int i, int p, double t) {
  // Degree 0 is the indicator of the half-open span [U_i, U_i+1). At the last knot every such span
  // would answer 0, so there the one non-empty span that ends at t counts instead: for
  // {0,0,0,0,1,1,1,1} at t = 1 that is i = 3, and the basis still sums to 1.
  if (p == 0) {
    const double last = U.back();
    if (t == last) return U[size_t(i)] < t && U[size_t(i) + 1] == t ? 1.0 : 0.0;
    return U[size_t(i)] <= t && t < U[size_t(i) + 1] ? 1.0 : 0.0;
  }
  double r = 0.0;
  // The widths of the supports of the two lower-degree functions. Repeated knots make a width 0;
  // that term is then left out, the usual convention for 0/0, which would otherwise turn the whole
  // sum into NaN.
  const double a = U[size_t(i + p)] - U[size_t(i)], b = U[size_t(i + p + 1)] - U[size_t(i + 1)];
  if (a > 0.0) r += (t - U[size_t(i)]) / a * basis(U, i, p - 1, t);
  if (b > 0.0) r += (U[size_t(i + p + 1)] - t) / b * basis(U, i + 1, p - 1, t);
  return r;
}

// The Cartesian surface point of the net at (u, v).
void referencePoint(const ControlNet& net, double u, double v, double out[3]) {
  // Sums x, y, z and w in homogeneous form and divides once at the end; dividing point by point
  // would not give the rational surface.
  double sum[4] = {0, 0, 0, 0};
  for (int i = 0; i <= net.lastRow; ++i) {
    const double bu = basis(net.uKnots, i, net.uDegree, u);
    // A row whose u basis is zero adds nothing, so its columns are skipped. At most uDegree + 1
    // rows contribute at one parameter.
    if (bu == 0.0) continue;
    for (int j = 0; j <= net.lastColumn; ++j) {
      const double b = bu * basis(net.vKnots, j, net.vDegree, v);
      const HomogeneousPoint& p = net.at(i, j);
      sum[0] += b * p.x;
      sum[1] += b * p.y;
      sum[2] += b * p.z;
      sum[3] += b * p.w;
    }
  }
  // Outside the knot range every basis function is 0 and this becomes 0/0, so callers have to keep
  // u and v, including any finite-difference step, inside the domain.
  for (int k = 0; k < 3; ++k) out[k] = sum[k] / sum[3];
}

// A random rational patch of rows × columns points, degree 3 both ways, clamped on [0, 1] with
// random interior knots and weights in [0.5, 2].
ControlNet randomPatch(std::mt19937& rng, int rows, int columns) {
  std::uniform_real_distribution<double> coord(-2.0, 2.0), weight(0.5, 2.0), knot(0.05, 0.95);
  ControlNet net;
  // The default knots already start with four zeros, which stay. Everything from index 4 on is
  // replaced by the lambda below, because the default vector ends at count − 3 rather than at 1.
  net.allocate(3, 3, rows, columns, false, false);
  auto interior = [&](std::vector<double>& K, int count) {
    std::vector<double> inner;
    // A cubic with count points has count + 4 knots: four zeros, count − 4 interior ones and four
    // ones. Five points give one interior knot at index 4; four points give none and the loop does
    // not run.
    for (int i = 0; i < count - 4; ++i) inner.push_back(knot(rng));
    // Knots have to be non-decreasing, and the draws come in any order.
    std::sort(inner.begin(), inner.end());
    for (size_t i = 0; i < inner.size(); ++i) K[4 + i] = inner[i];
    for (size_t i = 4 + inner.size(); i < K.size(); ++i) K[i] = 1.0;
  };
  interior(net.uKnots, rows);
  interior(net.vKnots, columns);
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < columns; ++j) {
      const double w = weight(rng);
      // The coordinates are multiplied by w, so the Cartesian control points stay in [−2, 2]
      // whatever the weight. Braced initialisers are evaluated left to right, which fixes the
      // order in which x, y and z are drawn.
      net.at(i, j) = {coord(rng) * w, coord(rng) * w, coord(rng) * w, w};
    }
  return net;
}

// Divides without any special case for w, unlike toCartesianOrRaw, so it suits only points with a
// non-zero weight. Doing the division here keeps the evaluator tests from depending on
// toCartesian.
Vector cartesian(const HomogeneousPoint& p) { return Vector(p.x / p.w, p.y / p.w, p.z / p.w); }

// Checks each component without stopping the test, so one failure still shows the other two;
// `what` names the case inside a loop. A NaN fails for every tolerance, and a tolerance of 0
// demands equal values.
void expectNear(const Vector& a, const Vector& b, float tol, const std::string& what) {
  EXPECT_NEAR(a.x, b.x, tol) << what;
  EXPECT_NEAR(a.y, b.y, tol) << what;
  EXPECT_NEAR(a.z, b.z, tol) << what;
}

// ---- Knot vectors

TEST(NurbsKnots, DefaultVectors) {
  // Each vector has count + degree + 1 entries. Degree 3 with 5 points gives 9: four zeros, the
  // interior 1 and four copies of 5 − 3 = 2. When count is degree + 1 there is no interior knot,
  // and the ends are 0 and 1.
  struct Case {
    int degree, count;
    bool uniform;
    std::vector<double> knots;
  } cases[] = {
      {3, 5, false, {0, 0, 0, 0, 1, 2, 2, 2, 2}},
      {3, 4, false, {0, 0, 0, 0, 1, 1, 1, 1}},
      {2, 4, false, {0, 0, 0, 1, 2, 2, 2}},
      {3, 5, true, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
      {1, 2, false, {0, 0, 1, 1}},
  };
  for (const Case& c : cases) {
    std::vector<double> knots;
    defaultKnots(c.degree, c.count, c.uniform, knots);
    EXPECT_EQ(knots, c.knots) << c.degree << " " << c.count << " " << c.uniform;
  }
  CurveNet curve;
  curve.init(2, 4, false);
  EXPECT_EQ(curve.knots, (std::vector<double>{0, 0, 0, 1, 2, 2, 2}));
  // Start values that are not the expected answer, so a domain() that leaves its outputs untouched
  // fails. The domain runs from knots[2] to knots[4], that is 0 to 2.
  double a = -1, b = -1;
  curve.domain(a, b);
  EXPECT_EQ(a, 0.0);
  EXPECT_EQ(b, 2.0);
  EXPECT_EQ(curve.cvs.size(), 4u);
}

TEST(NurbsKnots, SpanSearchAndKnotHits) {
  // Knot 0.25 has index 4 and 0.5 has index 5. An offset of 5e-13 is inside KNOT_EPSILON and
  // counts as the knot from either side; 2e-12 is outside, so just below 0.25 the span drops to 3.
  // At t = 1 the search would reach index 8 but is held at the last point, 5, whose knot is 0.5,
  // hence no knot hit.
  const std::vector<double> U{0, 0, 0, 0, 0.25, 0.5, 1, 1, 1, 1};  // degree 3, 6 points
  struct Case {
    double t;
    int span, atKnot;
  } cases[] = {
      {0.1, 3, 0},          {0.25, 4, 1},           {0.25 + 5e-13, 4, 1}, {0.25 - 5e-13, 4, 1},
      {0.25 + 2e-12, 4, 0}, {0.25 - 2e-12, 3, 0},   {0.7, 5, 0},
      // Past the end of the vector the span stays on the last point.
      {1.0, 5, 0},          {5.0, 5, 0},
  };
  for (const Case& c : cases) {
    // −1 is neither of the legal answers 0 and 1, so a flag that was never written shows up.
    int s = -1;
    EXPECT_EQ(findSpan(U.data(), int(U.size()) - 1, 3, 5, c.t, s), c.span) << c.t;
    EXPECT_EQ(s, c.atKnot) << c.t;
  }
  int s = -1;
  // Every comparison with NaN is false, so a search driven by comparisons could run on or leave
  // the array. Only termination and a span within [degree, lastPoint] are required; the knot flag
  // is left open.
  const int k = findSpan(U.data(), int(U.size()) - 1, 3, 5, std::numeric_limits<double>::quiet_NaN(), s);
  EXPECT_GE(k, 3);
  EXPECT_LE(k, 5);
}

// ---- The net of a key

NurbsSurfaceKey gridKey(int rows, int columns, double weight = 1.0) {
  NurbsSurfaceKey key;
  // The outer index is the row (u) and the inner one the column (v), as in ControlNet. The knot
  // vectors are not filled, so a test that sets none gets the default knots.
  key.cvs.assign(size_t(rows), std::vector<Vector>(size_t(columns)));
  key.weights.assign(size_t(rows), std::vector<double>(size_t(columns), weight));
  // Points lie on the grid (j, i) with a varying height: row 1, column 2 gives 13 % 5 = 3, so z =
  // 0.75. They are stored already multiplied by the weight, the form in which buildControlNet
  // takes them.
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < columns; ++j)
      key.cvs[size_t(i)][size_t(j)] = Vector(float(j) * float(weight), float(i) * float(weight),
                                             float((i * 7 + j * 3) % 5) * 0.25f * float(weight));
  return key;
}

TraceTransform identity() { return TraceTransform(Transform(Matrix(1), V(0.0f, 0.0f, 0.0f))); }

TEST(NurbsNet, WeightsTransformAndKnots) {
  NurbsSurfaceKey key = gridKey(4, 4);
  // The key holds premultiplied coordinates: (2, 4, 6) with weight 2 is the Cartesian point (1, 2,
  // 3). The net must therefore keep 2, 4, 6 and not multiply by the weight again.
  key.cvs[1][2] = V(2.0f, 4.0f, 6.0f);
  key.weights[1][2] = 2.0;
  key.weights[2][1] = 0.0;
  ControlNet net;
  // An empty string means success. The check is an ASSERT because the lines after it index into
  // the net.
  ASSERT_EQ(buildControlNet(key, identity(), NetSettings{}, net), "");
  EXPECT_EQ(net.lastRow, 3);
  EXPECT_EQ(net.lastColumn, 3);
  // The last knot index is rows + degree = 4 + 3 = 7, so there are eight knots.
  EXPECT_EQ(net.lastUKnot, 7);
  EXPECT_EQ(net.uKnots, (std::vector<double>{0, 0, 0, 0, 1, 1, 1, 1}));
  EXPECT_EQ(net.vKnots, net.uKnots);
  const HomogeneousPoint p = net.at(1, 2);
  EXPECT_EQ(p.x, 2.0);
  EXPECT_EQ(p.y, 4.0);
  EXPECT_EQ(p.z, 6.0);
  EXPECT_EQ(p.w, 2.0);
  // Weight 0 is weight 1.
  EXPECT_EQ(net.at(2, 1).w, 1.0);
  EXPECT_EQ(net.at(2, 1).x, double(key.cvs[2][1].x));

  // The transform moves the Cartesian points; the weights stay.
  const TraceTransform moved(Transform(Matrix(V(0, 1, 0), V(-1, 0, 0), V(0, 0, 2)), V(1, 2, 3)));
  ControlNet placed;
  ASSERT_EQ(buildControlNet(key, moved, NetSettings{}, placed), "");
  const Vector q = toCartesian(placed.at(1, 2));
  expectNear(q, Vector(1.0f - 2.0f, 2.0f + 1.0f, 3.0f + 6.0f), 1e-6f, "transformed point");
  EXPECT_EQ(placed.at(1, 2).w, 2.0);
}

TEST(NurbsNet, GivenKnots) {
  NurbsSurfaceKey key = gridKey(4, 4);
  // Five knots for a vector of eight: they replace the first five entries, and the clamped
  // defaults 1, 1, 1 remain behind them.
  key.uKnots = {-1, -0.5, -0.25, 0, 0.5};
  ControlNet net;
  ASSERT_EQ(buildControlNet(key, identity(), NetSettings{}, net), "");
  EXPECT_EQ(net.uKnots, (std::vector<double>{-1, -0.5, -0.25, 0, 0.5, 1, 1, 1}));

  // Knots past the last index are dropped: u knots with a printed line each, v knots silently.
  key.uKnots = {0, 0, 0, 0, 1, 1, 1, 1, 9, 9};
  key.vKnots = {0, 0, 0, 0, 2, 2, 2, 2, 7, 7, 7};
  // The capture has to start before the build and is ended by GetCapturedStdout, so only the
  // output of this one call is compared.
  testing::internal::CaptureStdout();
  ASSERT_EQ(buildControlNet(key, identity(), NetSettings{}, net), "");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "FAIL: \nFAIL: \n");
  EXPECT_EQ(net.uKnots.size(), 8u);
  EXPECT_EQ(net.uKnots.back(), 1.0);
  EXPECT_EQ(net.vKnots, (std::vector<double>{0, 0, 0, 0, 2, 2, 2, 2}));
}

TEST(NurbsNet, KeysWithoutANetAreRefused) {
  NurbsSurfaceKey empty;
  // Each key breaks one rule and is otherwise valid. The all-zero vector is non-decreasing, so
  // only the empty domain can refuse it, and the NaN needs its own check because it compares false
  // with both neighbours.
  NurbsSurfaceKey decreasing = gridKey(4, 4);
  decreasing.vKnots = {0, 0, 0, 0, 1, 0.5, 1, 1};
  NurbsSurfaceKey flat = gridKey(4, 4);
  flat.uKnots = {0, 0, 0, 0, 0, 0, 0, 0};
  NurbsSurfaceKey nan = gridKey(4, 4);
  nan.uKnots = {0, 0, 0, std::nan(""), 1, 1, 1, 1};
  // With 3 rows and 4 columns the default degree 3 is too high in u only; u degree 2 is valid, so
  // the next case fails on the v degree alone.
  const NurbsSurfaceKey small = gridKey(3, 4);
  struct Case {
    const NurbsSurfaceKey* key;
    NetSettings settings;
    const char* what;
  } cases[] = {
      {&empty, {}, "no grid"},
      {&small, {}, "uDegree 3 with 3 rows"},
      {&small, {2, 0, 0, 0}, "vDegree 0"},
      {&small, {-1, 3, 0, 0}, "negative degree"},
      {&decreasing, {}, "decreasing knots"},
      {&flat, {}, "an empty domain"},
      {&nan, {}, "a knot that is not a number"},
  };
  for (const Case& c : cases) {
    ControlNet net;
    // Only the presence of a reason is checked, not its wording, and the net must be empty
    // whenever one is given.
    EXPECT_NE(buildControlNet(*c.key, identity(), c.settings, net), "") << c.what;
    EXPECT_TRUE(net.empty()) << c.what;
  }
}

TEST(NurbsNet, CutToTheDomainKeepsTheSurface) {
  const NurbsSurfaceKey key = gridKey(6, 5);
  ControlNet uncut, cut;
  // Direction type 2 gives uniform knots without a cut, type 1 the same knots cut to the domain.
  // In u there are 6 + 3 + 1 = 10 knots 0 ... 9 with domain [3, 6]; in v there are 8 knots 0 ... 7
  // with domain [2, 5].
  ASSERT_EQ(buildControlNet(key, identity(), NetSettings{3, 2, 2, 2}, uncut), "");
  ASSERT_EQ(buildControlNet(key, identity(), NetSettings{3, 2, 1, 1}, cut), "");
  // Uniform knots: the domain is [p, n] in both nets; the cut one is clamped there.
  EXPECT_EQ(uncut.uMin(), 3.0);
  EXPECT_EQ(uncut.uMax(), 6.0);
  EXPECT_EQ(cut.uMin(), 3.0);
  EXPECT_EQ(cut.uMax(), 6.0);
  EXPECT_EQ(cut.vMin(), 2.0);
  EXPECT_EQ(cut.vMax(), 5.0);
  // Degree 3 needs four equal knots at each end for the cut net to be clamped.
  for (int i = 0; i <= 3; ++i) {
    EXPECT_EQ(cut.uKnots[size_t(i)], 3.0);
    EXPECT_EQ(cut.uKnots[size_t(cut.lastUKnot - i)], 6.0);
  }
  NetEvalWorkspace a, b;
  uncut.prepareWorkspace(a);
  cut.prepareWorkspace(b);
  // The samples include both domain ends. In the uncut net u = 6 lies well before the last knot,
  // 9, and the span is held at the last point; in the cut net it is the last knot itself. Both
  // routes have to agree.
  for (double u : {3.0, 3.3, 4.5, 5.999, 6.0})
    for (double v : {2.0, 2.7, 4.1, 5.0}) {
      const Vector pa = cartesian(a.evaluatePoint(u, v)), pb = cartesian(b.evaluatePoint(u, v));
      expectNear(pa, pb, 1e-5f, "at " + std::to_string(u) + ", " + std::to_string(v));
    }
}

// ---- Splits

HomogeneousPoint hp(double x, double y, double z, double w = 1.0) { return {x * w, y * w, z * w, w}; }

TEST(NurbsSplit, CubicBezierHalvesAreDeCasteljau) {
  RationalCurve c;
  // The counts are set by hand and must match the arrays: lastKnot = lastPoint + degree + 1 = 3 +
  // 3 + 1 = 7.
  c.degree = 3;
  c.lastPoint = 3;
  c.lastKnot = 7;
  c.points = {hp(0, 0, 0), hp(1, 2, 0), hp(3, 2, 1), hp(4, 0, 2)};
  c.knots = {0, 0, 0, 0, 1, 1, 1, 1};
  RationalCurve left, right;
  c.splitAt(0.5, left, right);
  EXPECT_EQ(left.knots, (std::vector<double>{0, 0, 0, 0, 0.5, 0.5, 0.5, 0.5}));
  EXPECT_EQ(right.knots, (std::vector<double>{0.5, 0.5, 0.5, 0.5, 1, 1, 1, 1}));
  ASSERT_EQ(left.lastPoint, 3);
  ASSERT_EQ(right.lastPoint, 3);
  // Combines x, y and z without the weights, which is correct here only because every weight is 1.
  auto mix = [&](double a, double b, double cc, double d) {
    const HomogeneousPoint* P = c.points.data();
    return Vector(float(a * P[0].x + b * P[1].x + cc * P[2].x + d * P[3].x),
                  float(a * P[0].y + b * P[1].y + cc * P[2].y + d * P[3].y),
                  float(a * P[0].z + b * P[1].z + cc * P[2].z + d * P[3].z));
  };
  // The rows are the repeated midpoints of the control polygon. Both halves share the curve point
  // at 1/2, with factors 1/8, 3/8, 3/8, 1/8: it ends the left half and starts the right one.
  const Vector expectedLeft[] = {mix(1, 0, 0, 0), mix(0.5, 0.5, 0, 0), mix(0.25, 0.5, 0.25, 0),
                                 mix(0.125, 0.375, 0.375, 0.125)};
  const Vector expectedRight[] = {mix(0.125, 0.375, 0.375, 0.125), mix(0, 0.25, 0.5, 0.25), mix(0, 0, 0.5, 0.5),
                                  mix(0, 0, 0, 1)};
  for (int i = 0; i < 4; ++i) {
    expectNear(toCartesian(left.points[size_t(i)]), expectedLeft[i], 1e-6f, "left " + std::to_string(i));
    expectNear(toCartesian(right.points[size_t(i)]), expectedRight[i], 1e-6f, "right " + std::to_string(i));
  }
}

TEST(NurbsSplit, AtAnInteriorKnotAndWithWeights) {
  RationalCurve c;
  c.degree = 3;
  c.lastPoint = 4;
  c.lastKnot = 8;
  c.points = {hp(0, 0, 0, 1), hp(1, 2, 0, 2), hp(2, -1, 1, 0.5), hp(3, 1, 0, 1.5), hp(4, 0, 2, 1)};
  c.knots = {0, 0, 0, 0, 1, 2, 2, 2, 2};
  RationalCurve left, right;
  // Knot 1 occurs once, so two insertions bring it to multiplicity 3. The five points become
  // seven, and the halves share the middle one, which leaves four points each.
  c.splitAt(1.0, left, right);
  EXPECT_EQ(left.knots, (std::vector<double>{0, 0, 0, 0, 1, 1, 1, 1}));
  EXPECT_EQ(right.knots, (std::vector<double>{1, 1, 1, 1, 2, 2, 2, 2}));
  EXPECT_EQ(left.lastPoint, 3);
  EXPECT_EQ(right.lastPoint, 3);
  // Scratch space for evaluate, which needs degree + 1 points.
  HomogeneousPoint table[4];
  for (double t : {0.1, 0.5, 0.9, 1.0})
    expectNear(cartesian(left.evaluate(t, table)), cartesian(c.evaluate(t, table)), 1e-6f, "left " + std::to_string(t));
  for (double t : {1.0, 1.2, 1.75, 1.99})
    expectNear(cartesian(right.evaluate(t, table)), cartesian(c.evaluate(t, table)), 1e-6f,
               "right " + std::to_string(t));
}

TEST(NurbsSplit, PatchHalvesEvaluateLikeTheWhole) {
  std::mt19937 rng(7);
  const ControlNet net = randomPatch(rng, 5, 6);
  ControlNet lowU, highU, lowV, highV;
  net.splitU(lowU, highU);
  net.splitV(lowV, highV);
  EXPECT_EQ(lowU.uMax(), 0.5);
  EXPECT_EQ(highU.uMin(), 0.5);
  // A split in u may change only the u knots.
  EXPECT_EQ(lowU.vKnots, net.vKnots);
  EXPECT_EQ(lowV.vMax(), 0.5);
  EXPECT_EQ(highV.vMin(), 0.5);
  NetEvalWorkspace whole, a, b, c, d;
  net.prepareWorkspace(whole);
  lowU.prepareWorkspace(a);
  highU.prepareWorkspace(b);
  lowV.prepareWorkspace(c);
  highV.prepareWorkspace(d);
  std::uniform_real_distribution<double> t(0.0, 1.0);
  for (int n = 0; n < 50; ++n) {
    const double u = t(rng), v = t(rng);
    const Vector p = cartesian(whole.evaluatePoint(u, v));
    // A half is valid only on its own part of the domain, so the parameter chooses which one to
    // ask. The halves keep the parameters of the whole and need no remapping.
    expectNear(cartesian((u <= 0.5 ? a : b).evaluatePoint(u, v)), p, 2e-5f, "u half");
    expectNear(cartesian((v <= 0.5 ? c : d).evaluatePoint(u, v)), p, 2e-5f, "v half");
  }
}

TEST(NurbsSplit, MiddleOfTheKnotRange) {
  ControlNet net;
  net.allocate(1, 2, 2, 5, false, false);
  // Replaces the default v knots and must keep their number, 5 + 2 + 1 = 8. The middle of the
  // range is (2 + 6) / 2 = 4, which is not a knot, so the cut has to follow the parameter value
  // and not the middle index.
  net.vKnots = {2, 2, 2, 2.5, 5.5, 6, 6, 6};
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 5; ++j) net.at(i, j) = hp(j, i, 0);
  ControlNet low, high;
  net.splitV(low, high);
  EXPECT_EQ(low.vMin(), 2.0);
  EXPECT_EQ(low.vMax(), 4.0);
  EXPECT_EQ(high.vMin(), 4.0);
  EXPECT_EQ(high.vMax(), 6.0);
}

TEST(NurbsSplit, CartesianForms) {
  struct Case {
    HomogeneousPoint p;
    Vector raw, divided;
  } cases[] = {
      {{2, 4, 6, 1}, V(2, 4, 6), V(2, 4, 6)},
      {{2, 4, 6, 2}, V(1, 2, 3), V(1, 2, 3)},
  };
  for (const Case& c : cases) {
    expectNear(toCartesianOrRaw(c.p), c.raw, 0.0f, "raw");
    expectNear(toCartesian(c.p), c.divided, 0.0f, "divided");
  }
  // Weight 0 is tried only with the raw form, since toCartesian would divide by zero.
  expectNear(toCartesianOrRaw({2, 4, 6, 0}), V(2, 4, 6), 0.0f, "weight 0");
}

TEST(NurbsSplit, DerivativeCurve) {
  RationalCurve c;
  c.degree = 3;
  c.lastPoint = 4;
  c.lastKnot = 8;
  c.points = {hp(0, 0, 0), hp(1, 2, 0), hp(2, -1, 1), hp(3, 1, 0), hp(4, 0, 2)};
  c.knots = {0, 0, 0, 0, 1, 3, 3, 3, 3};
  RationalCurve d;
  c.derivative(d);
  EXPECT_EQ(d.degree, 2);
  EXPECT_EQ(d.lastPoint, 3);
  EXPECT_EQ(d.knots, (std::vector<double>{0, 0, 0, 1, 3, 3, 3}));
  for (int i = 0; i < 4; ++i) {
    // The hodograph factor p / (U[i+p+1] − U[i+1]). For these knots it is 3, 1, 1 and 1.5 for i =
    // 0 ... 3, so a derivative that assumed evenly spaced knots would fail.
    const double f = 3.0 / (c.knots[size_t(i + 4)] - c.knots[size_t(i + 1)]);
    EXPECT_DOUBLE_EQ(d.points[size_t(i)].x, f * (c.points[size_t(i + 1)].x - c.points[size_t(i)].x)) << i;
    // All weights are 1, so their differences vanish. Points of a derivative curve are therefore
    // not points to divide by w.
    EXPECT_DOUBLE_EQ(d.points[size_t(i)].w, 0.0) << i;
  }
}

// ---- Evaluation

TEST(NurbsEvaluation, BilinearPatch) {
  ControlNet net;
  // With the default knots {0, 0, 1, 1} in both directions the patch is simply (u, v, 0), so the
  // derivatives are the x and y axes. The +z normal fixes the order of the cross product, dPdu ×
  // dPdv.
  net.allocate(1, 1, 2, 2, false, false);
  net.at(0, 0) = hp(0, 0, 0);
  net.at(0, 1) = hp(0, 1, 0);
  net.at(1, 0) = hp(1, 0, 0);
  net.at(1, 1) = hp(1, 1, 0);
  NetEvalWorkspace w;
  net.prepareWorkspace(w);
  for (double u : {0.0, 0.25, 0.5, 1.0})
    for (double v : {0.0, 0.5, 0.8, 1.0}) {
      Vector n, du, dv;
      w.evaluateFrame(u, v, n, du, dv);
      const std::string at = std::to_string(u) + ", " + std::to_string(v);
      expectNear(du, V(1, 0, 0), 1e-6f, "dPdu " + at);
      expectNear(dv, V(0, 1, 0), 1e-6f, "dPdv " + at);
      expectNear(n, V(0, 0, 1), 1e-6f, "normal " + at);
      expectNear(cartesian(w.evaluatePoint(u, v)), Vector(u, v, 0), 1e-6f, "point " + at);
    }
}

TEST(NurbsEvaluation, RandomRationalCubicPatches) {
  std::mt19937 rng(11);
  // Stays 0.02 away from the ends so that the steps of 1e-5 below never leave [0, 1], where the
  // reference is undefined.
  std::uniform_real_distribution<double> t(0.02, 0.98);
  for (int patch = 0; patch < 6; ++patch) {
    // Rows alternate between 5 and 6, and columns go through 6, 5 and 4, so the two directions
    // often differ in size and some patches have no interior v knot.
    const ControlNet net = randomPatch(rng, 5 + patch % 2, 6 - patch % 3);
    NetEvalWorkspace w;
    net.prepareWorkspace(w);
    std::vector<std::pair<double, double>> params;
    for (int n = 0; n < 30; ++n) params.emplace_back(t(rng), t(rng));
    // With four columns vKnots[4] is already the end knot 1, and v + h would leave the domain, so
    // 0.5 is used instead.
    params.emplace_back(net.uKnots[4], net.lastColumn > 3 ? net.vKnots[4] : 0.5);  // on interior knots
    for (auto [u, v] : params) {
      double ref[3];
      referencePoint(net, u, v, ref);
      const Vector p = cartesian(w.evaluatePoint(u, v));
      const std::string at = "patch " + std::to_string(patch) + " at " + std::to_string(u) + ", " + std::to_string(v);
      expectNear(p, Vector(ref[0], ref[1], ref[2]), 1e-5f, at);

      Vector n, du, dv;
      w.evaluateFrame(u, v, n, du, dv);
      // Central differences of the reference surface. A cubic stays twice differentiable across a
      // simple interior knot, so the samples placed on knots can be checked the same way.
      const double h = 1e-5;
      double a[3], b[3], c[3], d[3];
      referencePoint(net, u + h, v, a);
      referencePoint(net, u - h, v, b);
      referencePoint(net, u, v + h, c);
      referencePoint(net, u, v - h, d);
      const Vector cu((a[0] - b[0]) / (2 * h), (a[1] - b[1]) / (2 * h), (a[2] - b[2]) / (2 * h));
      const Vector cv((c[0] - d[0]) / (2 * h), (c[1] - d[1]) / (2 * h), (c[2] - d[2]) / (2 * h));
      // Scales with the larger derivative but never falls below 2e-3, so short derivatives are not
      // held to a bound finer than the differences and float rounding allow.
      const float tol = 2e-3f * std::max(1.0f, std::max(length(cu), length(cv)));
      expectNear(du, cu, tol, "dPdu " + at);
      expectNear(dv, cv, tol, "dPdv " + at);
      // The normal is tested by its properties, unit length and right angles to both derivatives.
      // These do not fix its sign; the bilinear patch does.
      EXPECT_NEAR(length(n), 1.0f, 1e-5f) << at;
      EXPECT_NEAR(dot(n, du), 0.0f, 1e-3f * length(du)) << at;
      EXPECT_NEAR(dot(n, dv), 0.0f, 1e-3f * length(dv)) << at;
    }
  }
}

TEST(NurbsEvaluation, DomainEndsTakeTheBoundaryCurves) {
  std::mt19937 rng(3);
  const ControlNet net = randomPatch(rng, 5, 5);
  NetEvalWorkspace w;
  net.prepareWorkspace(w);
  RationalCurve first, last;
  net.rowCurve(0, first);
  net.rowCurve(net.lastRow, last);
  HomogeneousPoint table[4];
  for (double v : {0.0, 0.3, 0.77, 1.0}) {
    struct Case {
      double u;
      const RationalCurve* row;
    } cases[] = {{0.0, &first}, {5e-13, &first}, {-1.0, &first}, {1.0, &last}, {1.0 - 5e-13, &last}, {3.0, &last}};
    for (const Case& c : cases) {
      const HomogeneousPoint p = w.evaluatePoint(c.u, v), q = c.row->evaluate(v, table);
      // Exact equality is intended: at an end the result is the boundary row's own value, with no
      // blending in u that could round differently.
      EXPECT_EQ(p.x, q.x) << c.u << " " << v;
      EXPECT_EQ(p.w, q.w) << c.u << " " << v;
    }
  }
  // Within 1e-12 of an interior knot: the value of the knot itself.
  const double k = net.uKnots[4];
  const Vector atKnot = cartesian(w.evaluatePoint(k, 0.4));
  // For components of ordinary size 1e-9 is finer than the spacing of floats, about 6e-8 just
  // below 1, so in effect the same float is required on both sides of the knot.
  expectNear(cartesian(w.evaluatePoint(k + 5e-13, 0.4)), atKnot, 1e-9f, "just above the knot");
  expectNear(cartesian(w.evaluatePoint(k - 5e-13, 0.4)), atKnot, 1e-9f, "just below the knot");
}

TEST(NurbsEvaluation, NormalsStayFinite) {
  // A patch whose first row collapses to one point (a pole) and a degree-1 patch that is a line.
  ControlNet pole;
  pole.allocate(2, 2, 3, 3, false, false);
  for (int j = 0; j < 3; ++j) {
    // All points of row 0 coincide, so at u = 0 dPdv is zero and the cross product has no length.
    // A step towards the centre of the domain finds a usable normal.
    pole.at(0, j) = hp(0, 0, 1);
    pole.at(1, j) = hp(j - 1.0, 1, 0.5);
    pole.at(2, j) = hp(2.0 * (j - 1.0), 2, 0);
  }
  ControlNet line;
  line.allocate(1, 1, 2, 2, false, false);
  // Both points of each row coincide, so dPdv is zero everywhere. Stepping inwards does not help,
  // and only the constant (0, 0, 1) is left.
  line.at(0, 0) = line.at(0, 1) = hp(0, 0, 0);
  line.at(1, 0) = line.at(1, 1) = hp(1, 0, 0);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const ControlNet* net;
    double u, v;
  } cases[] = {{&pole, 0.0, 0.5}, {&pole, 0.0, 0.0}, {&line, 0.5, 0.5}, {&pole, nan, 0.5}, {&pole, 0.5, nan}};
  for (const Case& c : cases) {
    NetEvalWorkspace w;
    c.net->prepareWorkspace(w);
    Vector n, du, dv;
    w.evaluateFrame(c.u, c.v, n, du, dv);
    // Only the normal has to be finite and of unit length, even for a NaN parameter; the
    // derivatives are not checked.
    EXPECT_TRUE(std::isfinite(n.x) && std::isfinite(n.y) && std::isfinite(n.z)) << c.u << " " << c.v;
    EXPECT_NEAR(length(n), 1.0f, 1e-5f) << c.u << " " << c.v;
  }
  // At the pole the normal is the limit of the normals around it.
  NetEvalWorkspace w;
  pole.prepareWorkspace(w);
  Vector n, du, dv, nearby;
  w.evaluateFrame(0.0, 0.5, n, du, dv);
  w.evaluateFrame(1e-4, 0.5, nearby, du, dv);
  // Above 0.999 the two normals are less than about 2.6 degrees apart. The limit here is along (0,
  // −1, −2), so the constant (0, 0, 1) would give a negative product and fail.
  EXPECT_GT(dot(n, nearby), 0.999f);
}

}  // namespace
