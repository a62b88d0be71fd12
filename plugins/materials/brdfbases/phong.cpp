/*
 * Draws rays from a cosine-power lobe about the view's mirror direction and evaluates highlights
 * with the density of those same rays. setupLobe must set mirrorDir first; getNewContext then
 * builds the frame that sampleLobe draws in. Directions below the surface are folded back by a
 * half turn, and both the highlight and the ray probability count that fold through
 * phongPreimages, which keeps them in agreement.
 */
#include "plugins/materials/brdfbases/phong.h"

#include <algorithm>
#include <cmath>

#include "core/shading/services.h"
#include "plugins/materials/brdfbases/glass.h"

namespace NUtils {

namespace {

constexpr float kTwoPi = 6.2831855f;

double rayBias(const NyraContext& rc) { return rc.services ? rc.services->rayBias : 1e-4; }

}  // namespace

Vector phongHalfTurn(const Vector& d, const Vector& axis) { return -d + axis * float(2.0 * dot(axis, d)); }

bool phongTurned(const Vector& d, const Vector& axis, const Vector& n, const Vector& g) {
  if (dot(d, n) >= 0.0) return dot(d, g) < 0.0;
  // Below n, d is turned once; if its image lies below g, the second turn brings d back, so it
  // counts as not turned.
  return dot(phongHalfTurn(d, axis), g) >= 0.0;
}

int phongPreimages(const Vector& d, const Vector& axis, const Vector& n, const Vector& g) {
  return (phongTurned(d, axis, n, g) ? 0 : 1) + (phongTurned(phongHalfTurn(d, axis), axis, n, g) ? 1 : 0);
}

float PhongBSDF::convertGlossiness(float g) { return glossyExponent(g); }

void PhongBSDF::setupLobe(const NyraContext& rc) {
  const Vector v = rc.viewDir;
  mirrorDir = v - normal * float(2.0 * dot(normal, v));
  // The product is negative when the mirror direction leaves on the other side of the geometric
  // surface than the viewer's.
  if (-dot(v, geomNormal) * dot(mirrorDir, geomNormal) < 0.0) mirrorDir = v - geomNormal * float(2.0 * dot(geomNormal, v));
}

float PhongBSDF::rayDensity(const Vector& d, float e) const {
  const int n = phongPreimages(d, mirrorDir, normal, geomNormal);
  if (n == 0) return 0.0f;
  // The factor e + 1 normalises the lobe, so without folding it integrates to 1 in units of solid
  // angle over 2 pi.
  return std::pow(std::max(0.0f, float(dot(d, mirrorDir))), e) * (e + 1.0f) * float(n);
}

float PhongBSDF::highlightValue(const NyraContext&, const Vector& l) {
  float k = rayDensity(l, hilightExponent);
  const float c = float(dot(l, normal));
  if (softenEdge > 0.0f && c < softenEdge) k *= std::max(c, 0.0f) / softenEdge;
  return k;
}

NyraContext* PhongBSDF::getNewContext(const NyraContext& rc, int& id, int doDiffuse) {
  NyraContext* child = GlossyReflectiveBRDF::getNewContext(rc, id, doDiffuse);
  if (child) {
    const Matrix m = makeNormalMatrix(mirrorDir);
    lobeU = m.f[0];
    lobeV = m.f[1];
    lobeAxis = mirrorDir;
  }
  return child;
}

float PhongBSDF::sampleLobe(const NyraContext& rc, NyraContext& child, float uc) {
  const float e = reflectionExponent;
  const float u2 = getDMCParam(child, 1);
  // Inverts the lobe's cumulative distribution: with e = 3, uc = 0.0625 gives a cosine of 0.5.
  const float cosT = std::pow(uc, 1.0f / (1.0f + e));
  const float sinT = std::sqrt(std::max(0.0f, 1.0f - cosT * cosT));
  const float phi = kTwoPi * u2;
  Vector d = normalize0(lobeU * (std::cos(phi) * sinT) + lobeV * (std::sin(phi) * sinT) + lobeAxis * cosT);
  // Below the surface: the direction on the other side of the lobe axis.
  if (phongTurned(d, mirrorDir, normal, geomNormal)) d = phongHalfTurn(d, mirrorDir);
  // The power of uc is cosT to the e, here 4 x 0.125 = 0.5. The half turn keeps the angle to the
  // axis, so this still holds for a turned d and equals rayDensity.
  child.rayProb = (1.0f + e) * std::pow(uc, e / (1.0f + e)) * float(phongPreimages(d, mirrorDir, normal, geomNormal));
  setReflectDerivs(rc, child, d, 0, 1e18f);
  child.setRay(rc.point, d, rayBias(rc), child.tmax);
  return 1.0f;
}

}  // namespace NUtils
