/*
 * Maps one edge pair onto another by completing each pair with a scaled normal and multiplying the
 * target frame by the inverse of the source frame. The triangle form takes edge differences and
 * forwards them. The box distance stands apart and sums one term per axis. No state is kept, and
 * the transform writes its output only once the source frame has proved invertible.
 */
#include "plugins/geometry/meshbase/frames.h"

#include <cmath>

namespace NUtils {

namespace {

bool isZero(const Vector& v) { return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f; }

// (u x v) / sqrt((|u|^2 + |v|^2) / 2); zero when the half sum is 0.
Vector scaledNormal(const Vector& u, const Vector& v) {
  const float half = (u.lengthSqr() + v.lengthSqr()) * 0.5f;
  if (half == 0.0f) return Vector(0.0f, 0.0f, 0.0f);
  const float cx = float(double(u.y) * v.z - double(u.z) * v.y);
  const float cy = float(double(u.z) * v.x - double(u.x) * v.z);
  const float cz = float(double(u.x) * v.y - double(u.y) * v.x);
  // Dividing by the root mean square edge length makes the normal grow linearly: doubling both
  // edges doubles it, where the bare cross product would grow fourfold.
  const float s = std::sqrt(half);
  return Vector(cx / s, cy / s, cz / s);
}

}  // namespace

int computeEdgeFrameTransform(const Vector& e1, const Vector& e2, const Vector& f1In, const Vector& f2In,
                              Vector out[3]) {
  const Vector nE = scaledNormal(e1, e2);
  if (isZero(nE)) return 0;
  // Rows of the inverse of the matrix with columns e1, e2, nE.
  Vector r0 = crossf(e2, nE), r1 = crossf(nE, e1), r2 = crossf(e1, e2);
  const float det = dotf(e1, r0);
  // The finite test also stops overflowed or NaN edges before they reach the divisions.
  if (det == 0.0f || !std::isfinite(det)) return 0;
  r0 /= det;
  r1 /= det;
  r2 /= det;

  Vector f1 = f1In, f2 = f2In;
  Vector nF = scaledNormal(f1, f2);
  if (isZero(nF)) {
    auto unit = [](const Vector& v) {
      const float len = v.length();
      return len >= 1e-6f ? v / len : v;
    };
    if (!isZero(f1)) {
      const float L = f1.length();
      // A quarter turn about z, rescaled to length L: f1 = (1, 0, 0) gives f2 = (0, 1, 0).
      f2 = unit(Vector(-L * f1.y, L * f1.x, 0.0f)) * L;
      nF = Vector(0.0f, 0.0f, L);
    } else {
      const float L = f2.length();
      f1 = unit(Vector(L * f2.y, -L * f2.x, 0.0f)) * L;
      nF = Vector(0.0f, 0.0f, L);
    }
  }
  for (int j = 0; j < 3; ++j) out[j] = f1 * r0[j] + f2 * r1[j] + nF * r2[j];
  return 1;
}

int computeTriangleFrameTransform(const Vector& a0, const Vector& a1, const Vector& a2, const Vector& b0,
                                  const Vector& b1, const Vector& b2, Vector out[3]) {
  return computeEdgeFrameTransform(a1 - a0, a2 - a0, b1 - b0, b2 - b0, out);
}

float boxDistanceSquared(const StaticBox& box, const float p[3]) {
  float sum = 0.0f;
  for (int k = 0; k < 3; ++k) {
    if (p[k] < box.pmin[k]) {
      const float d = p[k] - box.pmin[k];
      sum += d * d;
    } else if (p[k] >= box.pmax[k]) {
      const float d = p[k] - box.pmax[k];
      sum += d * d;
    }
  }
  return sum;
}

}  // namespace NUtils
