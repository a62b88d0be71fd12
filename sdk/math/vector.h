// Three-component single-precision vector and the free functions on it.
//
// Arithmetic is done in double precision and every stored component is rounded to float. A single
// +, -, * or / of two floats rounds identically either way, so those are written in float; sums of
// products are formed in double and rounded once.
#pragma once

#include <cmath>

namespace NUtils {

// The float nearest 1e-12 and the float nearest 1e-6, the length thresholds of the guarded
// operations.
inline constexpr float kTinyLength = 1e-12f;
inline constexpr float kTurnThreshold = 1e-6f;

struct Vector {
  float x, y, z;

  // Leaves the components undefined, so arrays are allocated without touching their memory.
  Vector() = default;
  Vector(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
  Vector(double x_, double y_, double z_)
      : x(static_cast<float>(x_)), y(static_cast<float>(y_)), z(static_cast<float>(z_)) {}

  void set(float x_, float y_, float z_) {
    x = x_;
    y = y_;
    z = z_;
  }
  void makeZero() { x = y = z = 0.0f; }

  // Defined for 0, 1 and 2 only.
  float& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
  const float& operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }

  void operator+=(const Vector& b) {
    x += b.x;
    y += b.y;
    z += b.z;
  }
  void operator-=(const Vector& b) {
    x -= b.x;
    y -= b.y;
    z -= b.z;
  }
  void operator*=(float f) {
    x *= f;
    y *= f;
    z *= f;
  }
  void operator/=(float f) {
    x /= f;
    y /= f;
    z /= f;
  }
  void operator/=(double d) { *this /= static_cast<float>(d); }

  Vector operator-() const { return Vector(-x, -y, -z); }

  float lengthSqr() const {
    return static_cast<float>(double(x) * x + double(y) * y + double(z) * z);
  }
  // The sum of squares is rounded to float before the root is taken.
  float length() const { return static_cast<float>(std::sqrt(double(lengthSqr()))); }

  // No guard: the zero vector gives NaN components.
  Vector getUnitVector() const {
    const float len = length();
    return Vector(x / len, y / len, z / len);
  }
  // The zero vector below the threshold; a length at the threshold (or NaN) divides.
  Vector getUnitVector0() const {
    const float len = length();
    if (len < kTinyLength) return Vector(0.0f, 0.0f, 0.0f);
    return Vector(x / len, y / len, z / len);
  }
  void makeNormalized() { *this /= length(); }
  // Divides only above the threshold; a shorter vector stays as it is.
  void makeNormalized0() {
    const float len = length();
    if (len > kTinyLength) *this /= len;
  }
  void setSize(float size) {
    const float len = length();
    if (len > kTinyLength) *this *= static_cast<float>(double(size) / len);
  }

  // First-order turn v + v x axis, rescaled to the length v had; unchanged when the turned vector
  // is not longer than 1e-6. Turns the opposite way from the free rotate(v, w).
  inline void rotate(const Vector& axis);
};

inline Vector operator+(const Vector& a, const Vector& b) {
  Vector r(a);
  r += b;
  return r;
}
inline Vector operator-(const Vector& a, const Vector& b) {
  Vector r(a);
  r -= b;
  return r;
}
inline Vector operator*(const Vector& v, float f) {
  Vector r(v);
  r *= f;
  return r;
}
inline Vector operator*(float f, const Vector& v) { return v * f; }
inline Vector operator/(const Vector& v, float f) {
  Vector r(v);
  r /= f;
  return r;
}
inline Vector operator/(const Vector& v, double d) {
  Vector r(v);
  r /= d;
  return r;
}

// Not rounded to float.
inline double dot(const Vector& a, const Vector& b) {
  return double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z;
}

inline Vector crossProduct(const Vector& a, const Vector& b) {
  return Vector(double(a.y) * b.z - double(b.y) * a.z, double(a.z) * b.x - double(b.z) * a.x,
                double(a.x) * b.y - double(b.x) * a.y);
}

// The same two in single precision, for directions and frames that need no more.
inline float dotf(const Vector& a, const Vector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vector crossf(const Vector& a, const Vector& b) {
  return Vector(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

inline bool operator==(const Vector& a, const Vector& b) {
  return a.x == b.x && a.y == b.y && a.z == b.z;
}
inline bool operator!=(const Vector& a, const Vector& b) {
  return a.x != b.x || a.y != b.y || a.z != b.z;
}

inline void Vector::rotate(const Vector& axis) {
  const float len = length();
  Vector t = crossProduct(*this, axis);
  t += *this;
  const float turned = t.length();
  if (turned > kTurnThreshold) *this = (t * len) / turned;
}

// Namespace math functions on vectors.

inline float length(const Vector& v) { return v.length(); }
inline float lengthSqr(const Vector& v) { return v.lengthSqr(); }

// No guard: the zero vector gives NaN components.
inline Vector normalize(const Vector& v) { return v / v.length(); }

// A copy of v when its length is below 1e-6 (not zeroed); otherwise v divided by its length.
inline Vector normalize0(const Vector& v) {
  const float len = v.length();
  if (len < kTurnThreshold) return v;
  return v / len;
}

inline Vector vabs(const Vector& v) { return Vector(std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)); }

inline Vector mul(const Vector& a, const Vector& b) { return Vector(a.x * b.x, a.y * b.y, a.z * b.z); }

// (a x b) . c in one double-precision expression, not rounded.
inline double mixed(const Vector& a, const Vector& b, const Vector& c) {
  return (double(a.y) * b.z - double(b.y) * a.z) * c.x + (double(a.z) * b.x - double(b.z) * a.x) * c.y +
         (double(a.x) * b.y - double(b.x) * a.y) * c.z;
}

// Component indices; ties keep the lower index and a NaN never wins nor loses its place.
inline int minComponent(const Vector& v) {
  int i = 0;
  if (std::fabs(v.x) > std::fabs(v.y)) i = 1;
  if (std::fabs(v[i]) > std::fabs(v.z)) i = 2;
  return i;
}
inline int maxComponent(const Vector& v) {
  int i = 0;
  if (std::fabs(v.x) < std::fabs(v.y)) i = 1;
  if (std::fabs(v[i]) < std::fabs(v.z)) i = 2;
  return i;
}
inline int maxRealComponent(const Vector& v) {
  int i = 0;
  if (v.x < v.y) i = 1;
  if (v[i] < v.z) i = 2;
  return i;
}

inline float minValue(const Vector& v) {
  if (v.y > v.x) return v.z <= v.x ? v.z : v.x;
  return v.z <= v.y ? v.z : v.y;
}
inline float maxValue(const Vector& v) {
  if (v.y < v.x) return v.z >= v.x ? v.z : v.x;
  return v.z >= v.y ? v.z : v.y;
}

// The turn v + w x v, rescaled to the length of v; a copy of v when the turned vector is shorter
// than 1e-6. Turns the opposite way from the member Vector::rotate.
inline Vector rotate(const Vector& v, const Vector& w) {
  const float len = v.length();
  const Vector t = crossProduct(w, v) + v;
  const float turned = t.length();
  if (turned < kTurnThreshold) return v;
  return (t * len) / turned;
}

}  // namespace NUtils
