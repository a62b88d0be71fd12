// Affine transform in single precision (a point p maps to m*p + offs), and its stored form with a
// double-precision offset.
#pragma once

#include "sdk/math/matrix.h"
#include "sdk/math/vector.h"

namespace NUtils {

struct Transform {
  Matrix m;
  Vector offs;

  // Leaves m and offs undefined.
  Transform() = default;
  // 1 gives the identity, 0 the zero transform; any other value leaves the components undefined.
  explicit Transform(int i) {
    if (i == 1)
      makeIdentity();
    else if (i == 0)
      makeZero();
  }
  Transform(const Matrix& m_, const Vector& offs_) : m(m_), offs(offs_) {}

  void makeZero() {
    m.makeZero();
    offs.makeZero();
  }
  void makeIdentity() {
    m.makeIdentity();
    offs.makeZero();
  }
  // No singularity test. The result maps m*p + offs back to p.
  void makeInverse() {
    m.makeInverse();
    offs = (-m) * offs;
  }
  // The direction v transformed: m*v, without the offset.
  Vector transformVec(const Vector& v) const { return m * v; }

  void operator+=(const Transform& t) {
    m += t.m;
    offs += t.offs;
  }
  void operator-=(const Transform& t) {
    m -= t.m;
    offs -= t.offs;
  }
  void operator*=(float k) {
    m *= k;
    offs *= k;
  }
};

// The composition: applying a*b equals applying b, then a.
inline Transform operator*(const Transform& a, const Transform& b) {
  return Transform(a.m * b.m, a.m * b.offs + a.offs);
}
inline Transform operator*(const Transform& t, float k) { return Transform(k * t.m, k * t.offs); }
inline Transform operator*(float k, const Transform& t) { return t * k; }
inline Transform operator+(const Transform& a, const Transform& b) { return Transform(a.m + b.m, a.offs + b.offs); }
inline Transform operator-(const Transform& t) { return Transform(-t.m, -t.offs); }

// The point p transformed.
inline Vector operator*(const Transform& t, const Vector& p) { return t.m * p + t.offs; }
// (v + offs) * m = m^T * (v + offs): the offset is added before the transposed matrix is applied.
inline Vector operator*(const Vector& v, const Transform& t) { return (v + t.offs) * t.m; }

inline bool operator!=(const Transform& a, const Transform& b) { return a.m != b.m || a.offs != b.offs; }
inline bool operator==(const Transform& a, const Transform& b) { return a.m == b.m && a.offs == b.offs; }

// The inverse matrix (free inverse of a Matrix) with the offset (-m') * offs. No singularity test.
inline Transform inverse(const Transform& t) {
  const Matrix mi = inverse(t.m);
  return Transform(mi, (-mi) * t.offs);
}

// A point in double precision.
struct TracePoint {
  double x, y, z;

  // Leaves the components undefined.
  TracePoint() = default;
  TracePoint(double x_, double y_, double z_) : x(x_), y(y_), z(z_) {}
  TracePoint(const Vector& v) : x(v.x), y(v.y), z(v.z) {}

  // Each component rounded to float.
  Vector toVector() const { return Vector(x, y, z); }
};

// A transform with a double-precision offset: the stored form of transform parameter values.
struct TraceTransform {
  Matrix m;
  float spare;  // copied along; no operation reads it
  TracePoint offs;

  // Leaves the components undefined.
  TraceTransform() = default;
  TraceTransform(const Transform& t) : m(t.m), spare(0.0f), offs(t.offs) {}

  // Exact for a value made from a Transform, since widening a float and rounding it back is exact.
  Transform toTransform() const { return Transform(m, offs.toVector()); }
};

// The point p transformed in double precision: the matrix widened to double, then the offset added.
inline TracePoint operator*(const TraceTransform& t, const TracePoint& p) {
  const Matrix& m = t.m;
  return TracePoint(double(m.f[0].x) * p.x + double(m.f[1].x) * p.y + double(m.f[2].x) * p.z + t.offs.x,
                    double(m.f[0].y) * p.x + double(m.f[1].y) * p.y + double(m.f[2].y) * p.z + t.offs.y,
                    double(m.f[0].z) * p.x + double(m.f[1].z) * p.y + double(m.f[2].z) * p.z + t.offs.z);
}

}  // namespace NUtils
