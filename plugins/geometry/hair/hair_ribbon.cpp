/*
 * Tests a ray against one hair segment, treated as a flat ribbon turned to face that ray, and
 * derives the normals and coordinates of the hit. Side vectors come first: the intersection builds
 * the ribbon's four corners from them and stores them in the hit, and the shading normal later
 * blends them by the hit's u and v. No state is kept between calls, so the shading step needs the
 * same segment ends and ray direction as the test.
 */
#include "plugins/geometry/hair/hair_ribbon.h"

#include <algorithm>
#include <cmath>

namespace NUtils {

namespace {

struct D3 {
  double x, y, z;
  D3() : x(0), y(0), z(0) {}
  D3(double a, double b, double c) : x(a), y(b), z(c) {}
  explicit D3(const Vector& v) : x(v.x), y(v.y), z(v.z) {}
  D3 operator+(const D3& o) const { return {x + o.x, y + o.y, z + o.z}; }
  D3 operator-(const D3& o) const { return {x - o.x, y - o.y, z - o.z}; }
  D3 operator*(double f) const { return {x * f, y * f, z * f}; }
  double dot(const D3& o) const { return x * o.x + y * o.y + z * o.z; }
  D3 cross(const D3& o) const { return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x}; }
  double lengthSqr() const { return dot(*this); }
  Vector toVector() const { return Vector(x, y, z); }
};

// v scaled to length len when it has a length, else v itself.
D3 scaledTo(const D3& v, double len) {
  const double l = std::sqrt(v.lengthSqr());
  return l > 0.0 ? v * (len / l) : v;
}

// The side vectors at the two ends, each as long as the hair's mean radius there; rho1 is the
// squared radius at p1.
void sideVectors(const RibbonEnds& e, const D3& d, D3& q0, D3& q1, double& rho1) {
  const D3 R10(e.r10), R20(e.r20), R11(e.r11), R21(e.r21);
  // Squared lengths are averaged, so radii 0.3 and 0.4 give sqrt(0.125), about 0.354.
  const double rho0 = (R10.lengthSqr() + R20.lengthSqr()) * 0.5;
  rho1 = (R11.lengthSqr() + R21.lengthSqr()) * 0.5;
  // The radius vectors' cross product is the hair's axis at the knot; crossing it with d gives a
  // side perpendicular to both. Its length depends on the angle between them, hence the rescaling.
  q0 = R10.cross(R20).cross(d);
  q1 = R11.cross(R21).cross(d);
  if (rho0 > 0.0) q0 = scaledTo(q0, std::sqrt(rho0));
  if (rho1 > 0.0) q1 = scaledTo(q1, std::sqrt(rho1));
}

}  // namespace

void ribbonSideVectors(const RibbonEnds& e, const Vector& direction, Vector& q0, Vector& q1) {
  D3 a, b;
  double rho1 = 0.0;
  sideVectors(e, D3(direction), a, b, rho1);
  q0 = a.toVector();
  q1 = rho1 > 0.0 ? b.toVector() : q0;
}

bool intersectRibbon(const RibbonEnds& e, const RibbonRay& ray, RibbonShape shape, RibbonHit& hit) {
  const D3 P0(e.p0), P1(e.p1);
  const D3 O(ray.origin[0], ray.origin[1], ray.origin[2]);
  const D3 d(ray.direction[0], ray.direction[1], ray.direction[2]);
  const D3 s = P1 - P0;
  const D3 n = s.cross(d.cross(s));
  const double den = n.dot(d);
  // den equals |s x d| squared, so it is zero for a ray parallel to the segment or a segment of no
  // length.
  if (den == 0.0) return false;
  const double h = -(O - P0).dot(n) / den;
  // Both comparisons are strict and written so that a NaN distance is rejected too.
  if (!((h - ray.lower) * (h - ray.upper) < 0.0) || !(h < ray.nearest)) return false;

  double rho1 = 0.0;
  D3 q0, q1;
  sideVectors(e, d, q0, q1, rho1);

  const D3 A = P0 + q0 - O, B = P1 + q1 - O, C = P1 - q1 - O, D = P0 - q0 - O;
  // Each value's sign tells on which side of that edge the ray passes; inside the ribbon they
  // agree.
  const double eAB = d.dot(A.cross(B)), eBC = d.dot(B.cross(C)), eCA = d.dot(C.cross(A));
  const double eCD = d.dot(C.cross(D)), eDA = d.dot(D.cross(A));
  double ue = eCD, vf = eDA;
  if (shape == RibbonShape::Triangles) {
    // The diagonal A-C belongs to triangle ABC only, so a hit on it counts once.
    const bool abc = eAB * eBC > 0.0 && eBC * eCA >= 0.0;
    const bool acd = -eCA * eCD > 0.0 && eCD * eDA > 0.0;
    if (abc == acd) return false;
    // Matching signs keep the ratios below within 0 to 1.
    if (eAB * eCD < 0.0) ue = -ue;
    if (eDA * eBC < 0.0) vf = -vf;
  } else {
    if (!(eAB * eCD >= 0.0 && eDA * eBC >= 0.0 && eAB * eDA >= 0.0 && eCD * eBC >= 0.0)) return false;
  }
  const double uden = eAB + ue, vden = eBC + vf;
  hit.distance = h;
  // With edge values AB 0.5 and CD 1.5, u is (1.5 / 2 - 0.5) * 2 = 0.5.
  hit.u = uden != 0.0 ? float((ue / uden - 0.5) * 2.0) : 0.0f;
  hit.v = vden != 0.0 ? float(vf / vden) : 0.0f;
  hit.q0 = q0.toVector();
  // The corners keep the zero q1, but shading at v = 1 needs a side direction.
  hit.q1 = rho1 > 0.0 ? q1.toVector() : hit.q0;
  return true;
}

Vector ribbonGeometricNormal(const RibbonEnds& e, const Vector& direction) {
  const D3 s = D3(e.p1) - D3(e.p0), d(direction);
  return s.cross(d.cross(s)).toVector();
}

Vector ribbonShadingNormal(const RibbonEnds& e, const RibbonHit& hit, const Vector& direction, bool flatNormals) {
  const D3 d(direction);
  const D3 a0 = D3(e.r10).cross(D3(e.r20)), a1 = D3(e.r11).cross(D3(e.r21));
  const D3 m0 = a0.cross(d.cross(a0));
  // Perpendicular radius vectors of length r give r^4 here, so the root's normal takes over at
  // about r = 0.001.
  const D3 m1 = a1.lengthSqr() > 1e-12 ? a1.cross(d.cross(a1)) : m0;
  const double v = hit.v;
  const D3 m = scaledTo(m1, 1.0) * v + scaledTo(m0, 1.0) * (1.0 - v);
  if (flatNormals) return m.toVector();
  const D3 q = scaledTo(D3(hit.q1) * v + D3(hit.q0) * (1.0 - v), 1.0);
  // A u rounded past 1 would make the square root NaN.
  const double u = std::clamp(double(hit.u), -1.0, 1.0);
  return (q * u + scaledTo(m, 1.0) * std::sqrt(1.0 - u * u)).toVector();
}

float closestApproach(const Vector& a, const Vector& b, const double origin[3], const Vector& direction) {
  const D3 s = D3(b) - D3(a), d(direction);
  if (std::sqrt(s.cross(d).lengthSqr()) < 0.001) return 0.0f;
  const D3 w = D3(origin[0], origin[1], origin[2]) - D3(a);
  const double aa = d.dot(d), bb = d.dot(s), cc = s.dot(s);
  const double den = cc * aa - bb * bb;
  if (std::fabs(den) < 0.001) return 0.0f;
  // The result is not clamped: it leaves 0 to 1 when the closest point lies beyond an end.
  return float((s.dot(w) * aa - w.dot(d) * bb) / den);
}

float hairCoordinate(int segment, int knots, float v) {
  if (knots < 2) return 0.0f;
  const float n = float(knots - 1);
  return (float(segment) / n) * (1.0f - v) + (float(segment + 1) / n) * v;
}

}  // namespace NUtils
