/*
 * Computes triangle normals and ray hits for the static and moving triangles of the ray trees. A
 * moving triangle goes through a fixed order: movingTriangleHittable puts its two ends in time
 * order, toEdgeForm turns vertices into a vertex and two edges, and intersectMovingTriangle and
 * getRayNormal then interpolate that edge form at the ray's time. The products run in double, over
 * vertices kept in float.
 */
#include "raytrees/triangles.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace NUtils {

namespace {

void cross(const double a[3], const double b[3], double out[3]) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}

double dot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

}  // namespace

double triangleNormalLength(const float a[3], const float b[3], const float c[3]) {
  const double e1[3] = {double(b[0]) - a[0], double(b[1]) - a[1], double(b[2]) - a[2]};
  const double e2[3] = {double(c[0]) - a[0], double(c[1]) - a[1], double(c[2]) - a[2]};
  double n[3];
  cross(e1, e2, n);
  return std::sqrt(dot(n, n));
}

bool movingTriangleHittable(const float s1[3], const float s2[3], const float s3[3], const float e1[3],
                            const float e2[3], const float e3[3], float t0, float t1, MovingTriangleKeys& keys) {
  const double a = triangleNormalLength(s1, s2, s3), b = triangleNormalLength(e1, e2, e3);
  // A NaN or infinite vertex carries through the cross product into the length, so this also turns
  // away bad coordinates.
  if (!std::isfinite(a) || !std::isfinite(b) || (a < kMinTriangleNormal && b < kMinTriangleNormal)) return false;
  // A triangle seen at one instant only, or at no defined time, is never hit.
  if (!std::isfinite(t0) || !std::isfinite(t1) || t0 == t1) return false;
  const bool forward = t0 < t1;
  // The keys point at the caller's arrays and copy no vertices, so they last only as long as
  // those. Times 5 and 2 give t0 = 2 and t1 = 5 with the ends swapped, which is the same motion.
  keys = forward ? MovingTriangleKeys{{s1, s2, s3}, {e1, e2, e3}, t0, t1}
                 : MovingTriangleKeys{{e1, e2, e3}, {s1, s2, s3}, t1, t0};
  return true;
}

namespace {

// The edge form interpolated at time tau, in single precision.
void interpolate(const SimpleMovingTriangle& t, float tau, float out[9]) {
  // Needs t0 != t1. With t0 = 2, t1 = 4 and tau = 3, f is 0.5.
  const float f = (tau - t.t0) / (t.t1 - t.t0);
  for (int k = 0; k < 9; ++k) out[k] = t.start[k] + (t.end[k] - t.start[k]) * f;
}

}  // namespace

void SimpleStaticTriangle::getRayNormal(double out[3], const RayQuery&) const {
  const double e1[3] = {double(p[3]) - p[0], double(p[4]) - p[1], double(p[5]) - p[2]};
  const double e2[3] = {double(p[6]) - p[0], double(p[7]) - p[1], double(p[8]) - p[2]};
  cross(e1, e2, out);
}

void SimpleMovingTriangle::getRayNormal(double out[3], const RayQuery& ray) const {
  float v[9];
  interpolate(*this, ray.time, v);
  const double e1[3] = {v[3], v[4], v[5]};
  const double e2[3] = {v[6], v[7], v[8]};
  cross(e1, e2, out);
}

// Run it exactly once per triangle, as a second run would subtract the first vertex from the
// edges. The motion is linear, so interpolated edges equal the edges between interpolated
// vertices.
void toEdgeForm(SimpleMovingTriangle& t) {
  for (float* v : {t.start, t.end}) {
    for (int k = 0; k < 3; ++k) {
      v[3 + k] -= v[k];
      v[6 + k] -= v[k];
    }
  }
}

int intersectMovingTriangle(SimpleMovingTriangle* t, RayQuery& ray, double segStart, double segEnd) {
  if (t->id == ray.skipId) return 0;
  const float tau = ray.time;
  // The product is positive only when tau lies outside the interval: for 0 to 1, tau = 2 gives 1 *
  // 2. Both end times still count.
  if ((tau - t->t1) * (tau - t->t0) > 0) return 0;
  float v[9];
  interpolate(*t, tau, v);
  const double p[3] = {v[0], v[1], v[2]};
  const double e1[3] = {v[3], v[4], v[5]};
  const double e2[3] = {v[6], v[7], v[8]};
  double n[3];
  cross(e1, e2, n);
  const double d[3] = {ray.direction[0], ray.direction[1], ray.direction[2]};
  const double g = d[0] * n[0] + d[1] * n[1] + d[2] * n[2];
  const int cull = ray.cullFlags & 3;
  if (cull == 1 && g >= 0) return 0;
  if (cull == 2 && g <= 0) return 0;
  const double w[3] = {p[0] - ray.origin[0], p[1] - ray.origin[1], p[2] - ray.origin[2]};
  const double h = n[0] * w[0] + n[1] * w[1] + n[2] * w[2];
  // The hit distance is h / g, and this tests it without dividing. With h = 6, g = 2 and a segment
  // 0 to 5 the product is 6 * -4, a hit. A ray parallel to the plane has g = 0 and gives h * h, so
  // it leaves here before the divisions by g.
  if ((h - segStart * g) * (h - segEnd * g) >= 0) return 0;
  double q[3];
  cross(w, d, q);
  const float fv = float((e2[0] * q[0] + e2[1] * q[1] + e2[2] * q[2]) / g);
  // True exactly for fv below 0 or above 1, as in 1.5 < 2.25.
  if (fv < fv * fv) return 0;
  const float fu = float(-(e1[0] * q[0] + e1[1] * q[1] + e1[2] * q[2]) / g);
  const float fw = 1.0f - fv - fu;
  // fw and fu add up to 1 - fv, which is not negative here, so equal signs mean both lie inside.
  // The negated form turns away NaN too.
  if (!(fw * fu >= 0)) return 0;
  ray.hit.distance = h / g;
  ray.hit.primitive = t;
  ray.hit.hitId = t->id;
  ray.hit.weights[0] = fw;
  ray.hit.weights[1] = fv;
  ray.hit.weights[2] = fu;
  return 1;
}

// Each weight is raised to the margin's share of its vertex's height over the opposite edge, and
// the three are scaled back to a sum of 1. A triangle too small for the margin takes its centre.
void weightsInside(const double p[9], double margin, double w[3]) {
  const double* e1 = p + 3;
  const double* e2 = p + 6;
  double n[3];
  cross(e1, e2, n);
  const double area2 = std::sqrt(dot(n, n));
  const double opposite[3][3] = {{e2[0] - e1[0], e2[1] - e1[1], e2[2] - e1[2]}, {e2[0], e2[1], e2[2]},
                                 {e1[0], e1[1], e1[2]}};
  double least[3], sum = 0.0;
  for (int i = 0; i < 3; ++i) {
    const double length = std::sqrt(dot(opposite[i], opposite[i]));
    // area2 / length is the vertex's height over that edge. With area2 = 12, length = 5 and margin
    // = 0.12 the least weight is 0.05.
    least[i] = area2 > 0.0 ? margin * length / area2 : 1.0;
    sum += least[i];
  }
  if (!(sum < 0.5)) {
    w[0] = w[1] = w[2] = 1.0 / 3.0;
    return;
  }
  double total = 0.0;
  for (int i = 0; i < 3; ++i) total += (w[i] = std::max(w[i], least[i]));
  // The excess comes off the weights above their least, in proportion.
  const double spare = total - sum, over = total - 1.0;
  // With every least 0.1, weights -0.2, 0.5, 0.7 are first raised to 0.1, 0.5, 0.7. The excess 0.3
  // over a spare of 1.0 then leaves 0.1, 0.38, 0.52.
  for (int i = 0; i < 3; ++i) w[i] -= spare > 0.0 ? (w[i] - least[i]) * (over / spare) : 0.0;
}


}  // namespace NUtils
