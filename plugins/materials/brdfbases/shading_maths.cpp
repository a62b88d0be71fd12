/*
 * Works out refracted directions, dielectric reflectance, surface tangents and matrix inverses for
 * shading. The direction refractDir returns serves as the t of fresnelCoeff, so a caller refracts
 * first and then passes the same normal and index on. Nothing is kept between calls; results come
 * back by value or through reference arguments.
 */
#include "plugins/materials/brdfbases/shading_maths.h"

#include <cmath>

#include "core/shading/samplers.h"

namespace NUtils {

Vector refractDir(const Vector& d, const Vector& n, float ior, bool& internalReflection) {
  internalReflection = false;
  const Vector c = crossProduct(n, d);
  const float s2 = c.lengthSqr();
  // Negated so that a NaN length also returns d; past this line s is at least about 0.001 and can
  // divide.
  if (!(s2 >= 1e-6f)) return d;
  const double dn = dot(d, n);
  const bool entering = dn < 0.0;
  const float s = std::sqrt(s2);
  // (n x d) x n is d without its normal part, so over the sine it is a unit tangent.
  const Vector t = crossProduct(c, n) / s;
  float sinT = entering ? s / ior : s * ior;
  float cosT;
  if (sinT > 1.0f) {
    if (!entering) {
      internalReflection = true;
      return d - n * float(2.0 * dn);
    }
    sinT = 0.95f;
    cosT = 0.31224993f;
  } else {
    cosT = std::sqrt(1.0f - sinT * sinT);
  }
  if (entering) cosT = -cosT;
  return normalize(n * cosT + t * sinT);
}

float fresnelCoeff(const Vector& v, const Vector& n, const Vector& t, float ior) {
  if (std::fabs(ior - 1.0f) < 1e-6f) return 0.0f;
  const double cosI = -dot(v, n);
  const double cosT = -dot(t, n);
  // Rounding can lift a cosine just above 1; the head-on formula then answers, 0.04 for index 1.5.
  if (cosI > 1.0 || cosT > 1.0) {
    const float r = (ior - 1.0f) / (ior + 1.0f);
    return r * r;
  }
  // Grazing incidence (or a refracted direction along the surface) reflects everything.
  if (cosI == 0.0 || cosT == 0.0) return 1.0f;
  const double a = ior * cosT / cosI;
  const double b = ior * cosI / cosT;
  const double rs = (a - 1.0) / (a + 1.0);
  const double rp = (b - 1.0) / (b + 1.0);
  return float((rs * rs + rp * rp) * 0.5);
}

void computeTangentVectors(const Vector& n, Vector& u, Vector& v) {
  const Matrix m = makeNormalMatrix(n);
  u = m.f[0];
  v = m.f[1];
}

int makeInverse(Matrix& m) {
  const Vector& a = m.f[0];
  const Vector& b = m.f[1];
  const Vector& c = m.f[2];
  // Cofactors of the rows of the inverse.
  const double r0[3] = {double(b.y) * c.z - double(c.y) * b.z, double(c.x) * b.z - double(b.x) * c.z,
                        double(b.x) * c.y - double(c.x) * b.y};
  const double det = double(a.x) * r0[0] + double(a.y) * r0[1] + double(a.z) * r0[2];
  if (det == 0.0) {
    m.makeZero();
    return 0;
  }
  const float id = float(det);
  const double r1[3] = {double(c.y) * a.z - double(a.y) * c.z, double(a.x) * c.z - double(c.x) * a.z,
                        double(c.x) * a.y - double(a.x) * c.y};
  const double r2[3] = {double(a.y) * b.z - double(b.y) * a.z, double(b.x) * a.z - double(a.x) * b.z,
                        double(a.x) * b.y - double(b.x) * a.y};
  // Column j of the inverse holds element j of each cofactor row.
  Matrix r;
  for (int j = 0; j < 3; ++j)
    r.f[j] = Vector(float(r0[j] / id), float(r1[j] / id), float(r2[j] / id));
  // a, b and c refer into m, so m is overwritten only once r is complete.
  m = r;
  return 1;
}

}  // namespace NUtils
