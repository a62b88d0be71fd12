// 3x3 single-precision matrix stored as three column vectors, and the free functions on it.
//
// f[j] is column j; the element in row i, column j is f[j][i]. M*v = f[0]*v.x + f[1]*v.y + f[2]*v.z.
#pragma once

#include <cmath>

#include "sdk/math/vector.h"

namespace NUtils {

struct Matrix {
  Vector f[3];

  // Leaves the nine components undefined.
  Matrix() = default;
  // 1 gives the identity, 0 the zero matrix; any other value leaves the components undefined.
  explicit Matrix(int i) {
    if (i == 1)
      makeIdentity();
    else if (i == 0)
      makeZero();
  }
  Matrix(const Vector& a, const Vector& b, const Vector& c) : f{a, b, c} {}

  // Column j; defined for 0, 1 and 2 only.
  Vector& operator[](int j) { return f[j]; }
  const Vector& operator[](int j) const { return f[j]; }

  void set(const Vector& a, const Vector& b, const Vector& c) {
    f[0] = a;
    f[1] = b;
    f[2] = c;
  }
  void setCol(int j, const Vector& v) { f[j] = v; }
  void setRow(int i, const Vector& v) {
    f[0][i] = v.x;
    f[1][i] = v.y;
    f[2][i] = v.z;
  }

  void makeZero() {
    f[0].makeZero();
    f[1].makeZero();
    f[2].makeZero();
  }
  void makeIdentity() {
    f[0].set(1.0f, 0.0f, 0.0f);
    f[1].set(0.0f, 1.0f, 0.0f);
    f[2].set(0.0f, 0.0f, 1.0f);
  }
  void makeDiagonal(const Vector& v) {
    makeZero();
    f[0].x = v.x;
    f[1].y = v.y;
    f[2].z = v.z;
  }
  // The outer product b * a^T: column j is b scaled by component j of a.
  void makeDotProd(const Vector& a, const Vector& b) {
    f[0] = b * a.x;
    f[1] = b * a.y;
    f[2] = b * a.z;
  }
  void makeTranspose() {
    swap(f[0].y, f[1].x);
    swap(f[0].z, f[2].x);
    swap(f[1].z, f[2].y);
  }

  // No singularity test: a zero determinant gives infinite or NaN components.
  void makeInverse() { *this = inverseWith(determinant()); }
  // A zero determinant gives the zero matrix and 0; otherwise (NaN included) the inverse and 1.
  int makeInverse0() {
    const double det = determinant();
    if (det == 0.0) {
      makeZero();
      return 0;
    }
    *this = inverseWith(det);
    return 1;
  }

  void addDiagonal(const Vector& v) {
    f[0].x += v.x;
    f[1].y += v.y;
    f[2].z += v.z;
  }
  // Adds m's transpose element by element in storage order, so m may be this matrix itself.
  void addTranspose(const Matrix& m) {
    for (int j = 0; j < 3; j++)
      for (int i = 0; i < 3; i++) f[j][i] += m.f[i][j];
  }

  // Turns each column by Vector::rotate.
  void rotate(const Vector& axis) {
    f[0].rotate(axis);
    f[1].rotate(axis);
    f[2].rotate(axis);
  }

  // Keeps each column's length and makes the directions the orthonormal basis of normalize(Matrix);
  // the direction of column 1 plays no part.
  inline void makeOrthogonal();
  inline void makeOrthonormal();

  void operator+=(const Matrix& m) {
    f[0] += m.f[0];
    f[1] += m.f[1];
    f[2] += m.f[2];
  }
  void operator-=(const Matrix& m) {
    f[0] -= m.f[0];
    f[1] -= m.f[1];
    f[2] -= m.f[2];
  }
  void operator*=(float k) {
    f[0] *= k;
    f[1] *= k;
    f[2] *= k;
  }

 private:
  static void swap(float& a, float& b) {
    const float t = a;
    a = b;
    b = t;
  }
  double determinant() const { return mixed(f[0], f[1], f[2]); }
  Matrix inverseWith(double det) const {
    Matrix r;
    r.setRow(0, crossProduct(f[1], f[2]) / det);
    r.setRow(1, crossProduct(f[2], f[0]) / det);
    r.setRow(2, crossProduct(f[0], f[1]) / det);
    return r;
  }
};

inline Matrix operator-(const Matrix& m) { return Matrix(-m.f[0], -m.f[1], -m.f[2]); }
inline Matrix operator+(const Matrix& a, const Matrix& b) {
  return Matrix(a.f[0] + b.f[0], a.f[1] + b.f[1], a.f[2] + b.f[2]);
}
inline Matrix operator*(const Matrix& m, float k) { return Matrix(m.f[0] * k, m.f[1] * k, m.f[2] * k); }
inline Matrix operator*(float k, const Matrix& m) { return m * k; }

// Each element summed in double precision and rounded once.
inline Matrix operator*(const Matrix& a, const Matrix& b) {
  Matrix r;
  for (int j = 0; j < 3; j++)
    for (int i = 0; i < 3; i++)
      r.f[j][i] = static_cast<float>(double(a.f[0][i]) * b.f[j][0] + double(a.f[1][i]) * b.f[j][1] +
                                     double(a.f[2][i]) * b.f[j][2]);
  return r;
}

// Formed with Vector operations, each scaled column and the partial sum rounded.
inline Vector operator*(const Matrix& m, const Vector& v) {
  return (m.f[0] * v.x + m.f[1] * v.y) + m.f[2] * v.z;
}
// The row vector v times m, that is m^T * v, each component a double-precision dot product.
inline Vector operator*(const Vector& v, const Matrix& m) {
  return Vector(dot(v, m.f[0]), dot(v, m.f[1]), dot(v, m.f[2]));
}

inline bool operator!=(const Matrix& a, const Matrix& b) {
  return a.f[0] != b.f[0] || a.f[1] != b.f[1] || a.f[2] != b.f[2];
}
inline bool operator==(const Matrix& a, const Matrix& b) {
  return a.f[0] == b.f[0] && a.f[1] == b.f[1] && a.f[2] == b.f[2];
}

// Namespace math functions on matrices.

inline Matrix transpose(const Matrix& m) {
  Matrix r(m);
  r.makeTranspose();
  return r;
}

// No singularity test. The determinant is dot(f0, f1 x f2) with the cross product rounded to
// float, so it can differ in the last bits from Matrix::makeInverse's.
inline Matrix inverse(const Matrix& m) {
  const Vector c12 = crossProduct(m.f[1], m.f[2]);
  const double det = dot(m.f[0], c12);
  Matrix r;
  r.setRow(0, c12 / det);
  r.setRow(1, crossProduct(m.f[2], m.f[0]) / det);
  r.setRow(2, crossProduct(m.f[0], m.f[1]) / det);
  return r;
}

// The cofactor matrix, det(m) times the transposed inverse; nothing is divided.
inline Matrix normalTransformMatrix(const Matrix& m) {
  return Matrix(crossProduct(m.f[1], m.f[2]), crossProduct(m.f[2], m.f[0]), crossProduct(m.f[0], m.f[1]));
}

// Rotation matrices; under M*v they turn a vector by -a about the axis in a right-handed frame.
inline Matrix makeRotMatrixX(float a) {
  const float c = static_cast<float>(std::cos(double(a)));
  const float s = static_cast<float>(std::sin(double(a)));
  return Matrix(Vector(1.0f, 0.0f, 0.0f), Vector(0.0f, c, -s), Vector(0.0f, s, c));
}
inline Matrix makeRotMatrixY(float a) {
  const float c = static_cast<float>(std::cos(double(a)));
  const float s = static_cast<float>(std::sin(double(a)));
  return Matrix(Vector(c, 0.0f, s), Vector(0.0f, 1.0f, 0.0f), Vector(-s, 0.0f, c));
}
inline Matrix makeRotMatrixZ(float a) {
  const float c = static_cast<float>(std::cos(double(a)));
  const float s = static_cast<float>(std::sin(double(a)));
  return Matrix(Vector(c, -s, 0.0f), Vector(s, c, 0.0f), Vector(0.0f, 0.0f, 1.0f));
}

// The outer product b * a^T, as Matrix::makeDotProd(a, b).
inline Matrix dotMatrix(const Vector& a, const Vector& b) {
  Matrix r;
  r.makeDotProd(a, b);
  return r;
}

// Each column turned by the free rotate(c, w).
inline Matrix rotate(const Matrix& m, const Vector& w) {
  return Matrix(rotate(m.f[0], w), rotate(m.f[1], w), rotate(m.f[2], w));
}

// The orthonormal basis e0 = f0/|f0|, e1 = (f2 x f0)/|f2 x f0|, e2 = e0 x e1. No guard: a zero column
// or f0 parallel to f2 gives NaN components.
inline Matrix normalize(const Matrix& m) {
  const Vector e0 = normalize(m.f[0]);
  const Vector e1 = normalize(crossProduct(m.f[2], m.f[0]));
  return Matrix(e0, e1, crossProduct(e0, e1));
}

inline void Matrix::makeOrthogonal() {
  const Matrix e = normalize(*this);
  f[0] = e.f[0] * length(f[0]);
  f[1] = e.f[1] * length(f[1]);
  f[2] = e.f[2] * length(f[2]);
}

inline void Matrix::makeOrthonormal() { *this = normalize(*this); }

}  // namespace NUtils
