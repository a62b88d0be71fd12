#include "plugins/materials/brdfbases/phong.h"

#include <algorithm>
#include <cmath>

#include "core/shading/services.h"
#include "plugins/materials/brdfbases/glass.h"

namespace NUtils {

namespace {

constexpr float kTwoPi = 6.2831855f;

double rayBias(const NyraContext& rc) { return rc.services ? rc.services->rayBias : 1e-4; }

// d turned half a turn about the unit axis r.
Vector halfTurn(const Vector& d, const Vector& r) { return -d + r * float(2.0 * dot(r, d)); }

}  // namespace

float PhongBSDF::convertGlossiness(float g) { return glossyExponent(g); }

void PhongBSDF::setupLobe(const NyraContext& rc) {
  const Vector v = rc.viewDir;
  mirrorDir = v - normal * float(2.0 * dot(normal, v));
  if (-dot(v, geomNormal) * dot(mirrorDir, geomNormal) < 0.0) mirrorDir = v - geomNormal * float(2.0 * dot(geomNormal, v));
}

float PhongBSDF::highlightValue(const NyraContext&, const Vector& l) {
  float k = std::pow(std::max(0.0f, float(dot(l, mirrorDir))), hilightExponent) * (hilightExponent + 1.0f);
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
  const float cosT = std::pow(uc, 1.0f / (1.0f + e));
  const float sinT = std::sqrt(std::max(0.0f, 1.0f - cosT * cosT));
  const float phi = kTwoPi * u2;
  child.rayProb = (1.0f + e) * std::pow(uc, e / (1.0f + e));
  Vector d = normalize0(lobeU * (std::cos(phi) * sinT) + lobeV * (std::sin(phi) * sinT) + lobeAxis * cosT);
  // Below the surface: the direction on the other side of the lobe axis.
  if (dot(d, normal) < 0.0) d = halfTurn(d, mirrorDir);
  if (dot(d, geomNormal) < 0.0) d = halfTurn(d, mirrorDir);
  setReflectDerivs(rc, child, d, 0, 1e18f);
  child.setRay(rc.point, d, rayBias(rc), child.tmax);
  return 1.0f;
}

}  // namespace NUtils
