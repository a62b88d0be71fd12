// The triangle primitives the ray server stores, and their ray tests.
#pragma once

#include <cstdint>

#include "raytrees/primitives.h"

namespace NUtils {

// A triangle of the static tree: three vertices.
// One cache line per triangle, so a test touches one line.
class alignas(64) SimpleStaticTriangle : public RayTreePrimitive {
 public:
  static constexpr bool kRayTreeRules = true;

  int intersect(RayQuery&) override { return 0; }  // tested by its tree
  int getSize() const { return int(sizeof(*this)); }
  int getTypeFlags() const { return 256; }
  // Unnormalised geometric normal (P2 - P1) x (P3 - P1), in double.
  void getRayNormal(double out[3], const RayQuery& ray) const;
  void getVertices(const void*, float v[9]) const {
    for (int k = 0; k < 9; ++k) v[k] = p[k];
  }

  float p[9] = {};  // P1, P2, P3
};

// A triangle moving linearly from its start vertices (at t0) to its end vertices (at t1). Once
// its tree is built, the second and third vertex of each end hold the edges from the first.
class SimpleMovingTriangle : public RayTreePrimitive {
 public:
  int intersect(RayQuery&) override { return 0; }  // tested by its tree
  int getSize() const { return int(sizeof(*this)); }
  int getTypeFlags() const { return 512; }
  // Unnormalised normal of the edge form interpolated at the ray's time.
  void getRayNormal(double out[3], const RayQuery& ray) const;

  float start[9] = {};
  float end[9] = {};
  float t0 = 0;
  float t1 = 1;
};

// The ray tests: nonzero when the triangle is hit strictly inside (segStart, segEnd); the hit then
// fills the ray (distance, primitive, id, weights (1 - v - u, v, u) with v the second vertex's
// weight and u the third's).
inline int intersectStaticTriangle(SimpleStaticTriangle* t, RayQuery& ray, double segStart, double segEnd) {
  const float* p = t->p;
  const double e1[3] = {double(p[3]) - p[0], double(p[4]) - p[1], double(p[5]) - p[2]};
  const double e2[3] = {double(p[6]) - p[0], double(p[7]) - p[1], double(p[8]) - p[2]};
  const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
  const double d[3] = {ray.direction[0], ray.direction[1], ray.direction[2]};
  const double g = d[0] * n[0] + d[1] * n[1] + d[2] * n[2];
  const int cull = ray.cullFlags & 3;
  if (cull == 1 && g >= 0) return 0;
  if (cull == 2 && g <= 0) return 0;
  const double w[3] = {p[0] - ray.origin[0], p[1] - ray.origin[1], p[2] - ray.origin[2]};
  const double h = n[0] * w[0] + n[1] * w[1] + n[2] * w[2];
  if ((h - segStart * g) * (h - segEnd * g) >= 0) return 0;
  const double q[3] = {w[1] * d[2] - w[2] * d[1], w[2] * d[0] - w[0] * d[2], w[0] * d[1] - w[1] * d[0]};
  const double v = (e2[0] * q[0] + e2[1] * q[1] + e2[2] * q[2]) / g;
  if (v < v * v) return 0;
  const double u = -(e1[0] * q[0] + e1[1] * q[1] + e1[2] * q[2]) / g;
  if ((u - 1 + v) * u > 0 || t->id == ray.skipId) return 0;
  ray.hit.distance = h / g;
  ray.hit.primitive = t;
  ray.hit.hitId = t->id;
  ray.hit.weights[0] = float(1 - v - u);
  ray.hit.weights[1] = float(v);
  ray.hit.weights[2] = float(u);
  return 1;
}

int intersectMovingTriangle(SimpleMovingTriangle* t, RayQuery& ray, double segStart, double segEnd);

// Length of (b - a) x (c - a), in double from the float vertices.
double triangleNormalLength(const float a[3], const float b[3], const float c[3]);
// The normal length below which a triangle is degenerate.
inline constexpr double kMinTriangleNormal = double(1e-12f);
// A moving triangle's vertices at the start and end of its interval, in time order (t0 < t1).
struct MovingTriangleKeys {
  const float* start[3];
  const float* end[3];
  float t0, t1;
};
// Whether a moving triangle can be hit: finite, not degenerate at both ends (one degenerate end
// is kept) and of a time interval (finite times t0 != t1, in either order). If so, its keys in
// time order.
bool movingTriangleHittable(const float s1[3], const float s2[3], const float s3[3], const float e1[3],
                            const float e2[3], const float e3[3], float t0, float t1, MovingTriangleKeys& keys);

// Turns a moving triangle's vertices into the edge form its tree tests.
void toEdgeForm(SimpleMovingTriangle& t);

// How far inside its triangle's edges a hit moved onto it lies, over the hit's largest coordinate
// (at least 1).
constexpr double kOntoTriangleMargin = 1e-7;

// Weights of a triangle (its first vertex and two edges, in double) that lie inside it by at least
// `margin` from each edge, from weights that may lie outside (a hit the single-precision search
// took a hair beside its triangle).
void weightsInside(const double p[9], double margin, double w[3]);

}  // namespace NUtils
