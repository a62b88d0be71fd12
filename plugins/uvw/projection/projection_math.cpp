/*
 * Turns a local point into uvw and, from the same intermediate values, the analytic derivatives of
 * uvw. project() widens the point to double and picks a helper by type; the helpers compute in
 * double and hand their rows to fromRows, which narrows them to float. screenJacobian stands
 * apart: it gets its derivatives by inverting a pixel footprint instead of differentiating a
 * formula. The derivative rows are written out by hand, so a change to a coordinate's formula
 * needs the matching change in its row.
 */
#include "plugins/uvw/projection/projection_math.h"

#include <cmath>

namespace nyra_UVWGenProjection {

namespace {

struct D3 {
  double x = 0.0, y = 0.0, z = 0.0;
};

Vector v(const D3& d) { return Vector(float(d.x), float(d.y), float(d.z)); }

// Rows follow the uvw components, so jacobian * dp is the change of uvw for a small step dp, and a
// caller can chain an inner matrix on the right.
Projection fromRows(const D3& uvw, const D3& du, const D3& dv, const D3& dw) {
  Projection r;
  r.uvw = v(uvw);
  r.jacobian.setRow(0, v(du));
  r.jacobian.setRow(1, v(dv));
  r.jacobian.setRow(2, v(dw));
  return r;
}

// The azimuth atan2(x, z) and its derivatives by x and z (0 on the y axis).
void azimuth(double x, double z, double& phi, double& dx, double& dz) {
  // The angle is 0 towards +z and grows towards +x: (3, 0, 0) gives pi/2.
  phi = std::atan2(x, z);
  const double q = x * x + z * z;
  dx = q > 0.0 ? z / q : 0.0;
  dz = q > 0.0 ? -x / q : 0.0;
}

// 0: x, 1: y, 2: z, by the strict rule: x or y only when strictly the largest, z otherwise.
int dominant(double ax, double ay, double az) {
  // A tie for the largest falls through to z even where z is the smallest: (1, 1, 0.5) returns 2.
  if (ax > ay && ax > az) return 0;
  if (ay > ax && ay > az) return 1;
  return 2;
}

Projection spherical(double x, double y, double z, float uAngle, float vAngle) {
  const double pi = double(3.1415927f);
  const double r = std::sqrt(x * x + y * y + z * z);
  D3 uvw{0.5, 0.5, r}, du, dv, dw;
  if (!(r > 0.0)) return fromRows(uvw, du, dv, dw);
  double phi, px, pz;
  azimuth(x, z, phi, px, pz);
  // Rounding can push y / r just past 1, where acos would return NaN.
  const double c = std::fmin(1.0, std::fmax(-1.0, y / r));
  const double theta = std::acos(c);
  // With angles pi and pi/2, (3, 0, 0) has phi = pi/2 and theta = pi/2, so u = 0.25 + 0.5 = 0.75
  // and v = 0.5.
  uvw.x = phi / (2.0 * uAngle) + 0.5;
  uvw.y = (pi * 0.5 - theta) / (2.0 * vAngle) + 0.5;
  du = {px / (2.0 * uAngle), 0.0, pz / (2.0 * uAngle)};
  const double s = std::sqrt(1.0 - c * c);
  // s is the sine of theta and the divisor below; at a pole it is 0 and dv keeps its zeros.
  if (s > 0.0) {
    const double r3 = r * r * r;
    const double tx = x * y / (r3 * s), ty = -(1.0 / r - y * y / r3) / s, tz = y * z / (r3 * s);
    dv = {-tx / (2.0 * vAngle), -ty / (2.0 * vAngle), -tz / (2.0 * vAngle)};
  }
  dw = {x / r, y / r, z / r};
  return fromRows(uvw, du, dv, dw);
}

Projection cylindrical(double x, double y, double z, float uAngle) {
  double phi, px, pz;
  azimuth(x, z, phi, px, pz);
  const double rho = std::sqrt(x * x + y * y);
  // u divides by uAngle itself, not twice it: with pi, (1, 0, 0) gives 0.5 + 0.5 = 1, where the
  // spherical type gives 0.75.
  const D3 uvw{phi / uAngle + 0.5, y * 0.5 + 0.5, rho};
  const D3 du{px / uAngle, 0.0, pz / uAngle}, dv{0.0, 0.5, 0.0};
  const D3 dw = rho > 0.0 ? D3{x / rho, y / rho, 0.0} : D3{};
  return fromRows(uvw, du, dv, dw);
}

Projection ball(double x, double y, double z) {
  const double pi = double(3.1415927f);
  const double r = std::sqrt(x * x + y * y + z * z);
  const double rho = std::sqrt(x * x + y * y);
  D3 uvw{0.5, 0.5, 0.0}, du, dv, dw;
  if (!(rho > 0.0) || !(r > 0.0)) return fromRows(uvw, du, dv, dw);
  // x̂/ρ̂ and ŷ/ρ̂ are x/ρ and y/ρ; t runs from 0 towards +z to 1 towards -z.
  const double a = x / rho, b = y / rho;
  const double zh = std::fmin(1.0, std::fmax(-1.0, z / r));
  const double t = std::acos(zh) / pi;
  // The direction in the xy plane, pushed out from the centre by t: (0, 1, -1) has t = 0.75 and b
  // = 1, so v = 0.875.
  uvw.x = a * t * 0.5 + 0.5;
  uvw.y = b * t * 0.5 + 0.5;
  const double rho3 = rho * rho * rho, r3 = r * r * r;
  const D3 da{y * y / rho3, -x * y / rho3, 0.0}, db{-x * y / rho3, x * x / rho3, 0.0};
  const D3 dzh{-z * x / r3, -z * y / r3, 1.0 / r - z * z / r3};
  const double dtdz = -1.0 / (pi * std::sqrt(1.0 - zh * zh));
  const D3 dt{dtdz * dzh.x, dtdz * dzh.y, dtdz * dzh.z};
  // Product rule on a * t, as both the direction and the angle change with the point.
  du = {(da.x * t + a * dt.x) * 0.5, (da.y * t + a * dt.y) * 0.5, (da.z * t + a * dt.z) * 0.5};
  dv = {(db.x * t + b * dt.x) * 0.5, (db.y * t + b * dt.y) * 0.5, (db.z * t + b * dt.z) * 0.5};
  return fromRows(uvw, du, dv, dw);
}

Projection cubic(double x, double y, double z) {
  const double p[3] = {x, y, z};
  const int face = dominant(std::fabs(x), std::fabs(y), std::fabs(z));
  const double c = p[face];
  const double sigma = c > 0.0 ? 1.0 : -1.0;
  const double r = std::sqrt(x * x + y * y + z * z);
  // The face's u and v axes: X (z, y), Y (x, z), Z (x, y).
  static constexpr int kAxes[3][2] = {{2, 1}, {0, 2}, {0, 1}};
  const int ia = kAxes[face][0], ib = kAxes[face][1];
  double du[3] = {0.0, 0.0, 0.0}, dv[3] = {0.0, 0.0, 0.0};
  D3 uvw{0.5, 0.5, sigma * r}, dw;
  if (r > 0.0) dw = {sigma * x / r, sigma * y / r, sigma * z / r};
  if (c != 0.0) {
    // sigma / c is 1 / |c|, so opposite faces get the same u and v and differ in the sign of w:
    // (3, 1, 1) and (-3, 1, 1) both give 2/3, 2/3.
    uvw.x = sigma * p[ia] / (2.0 * c) + 0.5;
    uvw.y = sigma * p[ib] / (2.0 * c) + 0.5;
    du[ia] = sigma / (2.0 * c);
    du[face] = -sigma * p[ia] / (2.0 * c * c);
    dv[ib] = sigma / (2.0 * c);
    dv[face] = -sigma * p[ib] / (2.0 * c * c);
  }
  return fromRows(uvw, D3{du[0], du[1], du[2]}, D3{dv[0], dv[1], dv[2]}, dw);
}

Projection triplanar(double x, double y, double z, const Vector& m) {
  // Just the magnitudes of m are compared, so it need not be unit length. The derivatives below
  // take the chosen plane as fixed.
  const int plane = dominant(std::fabs(m.x), std::fabs(m.y), std::fabs(m.z));
  const D3 h{0.5, 0.0, 0.0};
  switch (plane) {
    case 0: return fromRows(D3{z * 0.5 + 0.5, y * 0.5 + 0.5, x * 0.5}, D3{0.0, 0.0, 0.5}, D3{0.0, 0.5, 0.0}, h);
    case 1:
      return fromRows(D3{x * 0.5 + 0.5, z * 0.5 + 0.5, y * 0.5}, h, D3{0.0, 0.0, 0.5}, D3{0.0, 0.5, 0.0});
    default:
      return fromRows(D3{x * 0.5 + 0.5, y * 0.5 + 0.5, z * 0.5}, h, D3{0.0, 0.5, 0.0}, D3{0.0, 0.0, 0.5});
  }
}

}  // namespace

Projection project(int type, const Vector& p, const Vector& m, float uAngle, float vAngle) {
  const double x = p.x, y = p.y, z = p.z;
  switch (type) {
    case 1:
      return fromRows(D3{x * 0.5 + 0.5, y * 0.5 + 0.5, z * 0.5 + 0.5}, D3{0.5, 0.0, 0.0}, D3{0.0, 0.5, 0.0},
                      D3{0.0, 0.0, 0.5});
    case 2: return spherical(x, y, z, uAngle, vAngle);
    case 3: return cylindrical(x, y, z, uAngle);
    case 4: return ball(x, y, z);
    case 5: return cubic(x, y, z);
    case 6: return triplanar(x, y, z, m);
    default: return Projection();
  }
}

Matrix screenJacobian(const Vector& dPdx, const Vector& dPdy, const Vector& dir, float su, float sv, float h) {
  // The columns map a pixel step right, a pixel step up and a unit of distance to a position
  // change; the inverse therefore has the derivatives of those three by position as its rows.
  Matrix b(dPdx, -dPdy, normalize0(dir));
  b.makeInverse0();
  // Row i of the inverse scaled by the i-th factor: each column's components scaled alike.
  const Vector scale(su, sv, h);
  for (int j = 0; j < 3; ++j) b.f[j] = Vector(b.f[j].x * scale.x, b.f[j].y * scale.y, b.f[j].z * scale.z);
  return b;
}

}  // namespace nyra_UVWGenProjection
