/*
 * Draws glossy reflection directions and evaluates the densities with which they are drawn, using
 * a tangent frame whose stretched axes carry the anisotropy. setupLobe builds that frame and its
 * inverse from the fields left by setAnisotropy, so it has to run before any sampling or
 * evaluation. Sampling sends a half vector through the frame and reflects the view about it;
 * evaluation goes back through the inverse to find the half vector of a given direction. The Ward
 * class replaces only the draw, the density and the glossiness conversion, and shares the frame
 * and the handling of directions below the surface.
 */
#include "plugins/materials/brdfbases/blinn.h"

#include <algorithm>
#include <cmath>

#include "core/shading/services.h"
#include "plugins/materials/brdfbases/glass.h"

namespace NUtils {

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr int kRayUVWLookup = 0x40000000;
const Vector kAxis1(0.643782f, 0.98432f, 0.324632f);
const Vector kAxis2(0.432902f, 0.43223f, 0.908953f);

double rayBias(const NyraContext& rc) { return rc.services ? rc.services->rayBias : 1e-4; }

// A unit tangent of n: n x k1, or n x k2 where k1 lies along n.
Vector tangentOf(const Vector& n) {
  Vector u = crossProduct(n, kAxis1);
  if (u.lengthSqr() < 1e-12f) u = crossProduct(n, kAxis2);
  return normalize0(u);
}

Vector normalizeIfLonger(const Vector& v, float minLength) {
  const float len = v.length();
  return len > minLength ? v / len : v;
}

// The soft edge of a highlight towards a light at cosine c with the normal.
float softEdge(float k, float softenEdge, float c) {
  // With an edge of 1 a cosine of 0.5 halves k, and a negative cosine gives 0; an edge of 0 leaves
  // k as it is, even below the surface.
  if (softenEdge > 0.0f && c < softenEdge) k *= std::max(c, 0.0f) / softenEdge;
  return k;
}

}  // namespace

void BlinnBSDF::setAnisotropy(float a, float rotation, UVWGenInterface* generator, int fixEdges) {
  anisotropy = a;
  anisotropyRotation = rotation;
  uvwgen = generator;
  // Any axis set earlier is lost here, so a different reference axis must be assigned after this
  // call.
  referenceAxis = Vector(0.0f, 0.0f, 1.0f);
  fixDarkEdges = fixEdges;
}

void BlinnBSDF::initFrame(const NyraContext& rc, const Vector& n, Matrix& out) const {
  const float a = anisotropy;
  // An unstretched lobe is symmetric about n, so the generator, the axis and the rotation are not
  // consulted.
  if (std::fabs(a) < 1e-6f) {
    const Vector u = tangentOf(n);
    out = Matrix(u, normalize0(crossProduct(n, u)), n);
    return;
  }
  Vector r = referenceAxis;
  if (uvwgen) {
    // The flag is raised on the caller's own context, which the generator sees through rc, and
    // must be put back right after the lookup.
    NyraContext& w = const_cast<NyraContext&>(rc);
    const int keep = w.rayFlags;
    w.rayFlags |= kRayUVWLookup;
    bool valid = false;
    const Transform t = uvwgen->getUVWTransform(rc, valid);
    w.rayFlags = keep;
    if (valid) {
      // The world direction the generator maps onto its v axis.
      const double det = mixed(t.m.f[0], t.m.f[1], t.m.f[2]);
      // A singular mapping gives a zero axis, which makes both tangents vanish and leads to the
      // rebuild further down.
      r = det == 0.0 ? Vector(0.0f, 0.0f, 0.0f) : inverse(t.m).f[1];
    }
  }
  Vector t1 = normalizeIfLonger(crossProduct(n, r), 1e-12f);
  Vector t2 = normalizeIfLonger(crossProduct(t1, n), 1e-12f);
  if (std::fabs(anisotropyRotation) > 1e-6f) {
    const float c = std::cos(anisotropyRotation), s = std::sin(anisotropyRotation);
    // Both results need the old t1 and t2, hence the temporaries. A quarter turn gives t1 = -t2
    // and t2 = t1.
    const Vector r1 = t1 * c - t2 * s;
    const Vector r2 = t2 * c + t1 * s;
    t1 = r1;
    t2 = r2;
  }
  // Reached when the axis is zero or lies along n. The replacement tangents are not rotated.
  if (crossProduct(t1, t2).lengthSqr() < 1e-6f) {
    t1 = tangentOf(n);
    t2 = normalize0(crossProduct(n, t1));
  }
  // The two factors are reciprocal, so the frame keeps its volume: 0.5 doubles t1 and halves t2,
  // -0.5 does the reverse. An anisotropy of 1 or -1 would divide by zero; setupLobe excludes both.
  if (a <= 0.0f) {
    t1 = t1 * (1.0f + a);
    t2 = t2 / (1.0f + a);
  } else {
    t1 = t1 / (1.0f - a);
    t2 = t2 * (1.0f - a);
  }
  out = Matrix(t1, t2, n);
}

float wardHalfVectorDensity(float z, float alpha, float w) {
  if (std::fabs(alpha) < 1e-6f || z < 0.001f || std::fabs(w) < 1e-6f) return 0.0f;
  z = std::min(z, 1.0f);
  return std::exp(-(1.0f / (z * z) - 1.0f) / alpha) / (alpha * z * z * z * std::fabs(w));
}

float wardSampleDensity(float u, float cosT, float alpha, float w) {
  if (std::fabs(alpha) < 1e-6f || std::fabs(w) < 1e-6f) return 1e18f;
  if (cosT < 0.001f) return 0.0f;
  return (1.0f - u) / (alpha * cosT * cosT * cosT * std::fabs(w));
}

Vector frameHalfVector(const Matrix& frame, const Vector& l, float& stretch) {
  const Vector m = frame * l;
  const float len = m.length();
  const float det = float(std::fabs(mixed(frame.f[0], frame.f[1], frame.f[2])));
  stretch = det > 0.0f ? len * len * len / det : 0.0f;
  return len > 1e-12f ? m / len : m;
}

Vector lobeHalfVector(const Vector& d, const Vector& v, const Matrix& frameInverse, Vector& local, float& stretch) {
  Vector h = normalize0(d - v);
  const Vector l = frameInverse * h;
  const float len = l.length();
  stretch = 0.0f;
  local = Vector(0.0f, 0.0f, 0.0f);
  // Written as a negation so that a NaN length leaves here too.
  if (!(len > 1e-12f)) return local;
  local = l / len;
  // h and -h reflect the view into the same direction, but the samplers draw only cosines from 0
  // up, so the density is looked up on that side.
  if (local.z < 0.0f) {
    local = -local;
    h = -h;
  }
  // The same factor as in frameHalfVector, expressed through the inverse, as |M l| is 1 / len.
  // With axes stretched by 2, 0.5 and 1, a half vector along the first has len 0.5 and a factor of
  // 8 either way.
  stretch = float(std::fabs(mixed(frameInverse.f[0], frameInverse.f[1], frameInverse.f[2]))) / (len * len * len);
  return h;
}

float blinnLobeDensity(const Vector& d, const Vector& v, const Matrix& frameInverse, float e) {
  Vector local;
  float stretch = 0.0f;
  const Vector h = lobeHalfVector(d, v, frameInverse, local, stretch);
  if (local.z < 1e-6f) return 0.0f;
  const float w = 2.0f * float(dot(h, v));
  if (std::fabs(w) < 1e-6f) return 0.0f;
  return blinnSampleDensity(std::min(local.z, 1.0f), e, w) * stretch;
}

float wardLobeDensity(const Vector& d, const Vector& v, const Matrix& frameInverse, float alpha) {
  Vector local;
  float stretch = 0.0f;
  const Vector h = lobeHalfVector(d, v, frameInverse, local, stretch);
  return wardHalfVectorDensity(local.z, alpha, 2.0f * float(dot(h, v))) * stretch;
}

void BlinnBSDF::setupLobe(const NyraContext& rc) {
  // Such a stretch would flatten the frame, so the lobe becomes an isotropic mirror. The field
  // itself is overwritten, which initFrame relies on just below.
  if (std::fabs(anisotropy) > 0.999999f) {
    hilightExponent = reflectionExponent = -1.0f;
    anisotropy = 0.0f;
  }
  initFrame(rc, normal, frame);
  inverseFrame = inverse(frame);
}

float BlinnBSDF::convertGlossiness(float g) { return glossyExponent(g); }

float BlinnBSDF::lobeDensity(const Vector& d, const Vector& v, float e) const {
  return blinnLobeDensity(d, v, inverseFrame, e);
}

float BlinnBSDF::rayDensity(const Vector& d, const Vector& v, float e) const {
  const double dg = dot(d, geomNormal);
  if (fixDarkEdges) {
    if (dg < 0.0) return 0.0f;
    return lobeDensity(d, v, e) + lobeDensity(d - geomNormal * float(2.0 * dg), v, e);
  }
  if (softenEdge == 0.0f && dg <= 0.0) return 0.0f;
  return lobeDensity(d, v, e);
}

float BlinnBSDF::evalHighlight(const Vector& l, const Vector& v) {
  return softEdge(rayDensity(l, v, hilightExponent), softenEdge, float(dot(l, normal)));
}

void BlinnBSDF::sampleDirection(Vector& d, float u, float v, const Vector& view, float& prob) {
  const float e = reflectionExponent;
  // Inverts the cumulative distribution of the cosine power: for e = 3, u = 0.0625 gives a cosine
  // of 0.5. An exponent of -1, the mirror, would divide by zero.
  const float cosT = std::pow(u, 1.0f / (1.0f + e));
  const float sinT = std::sqrt(std::max(0.0f, 1.0f - cosT * cosT));
  const float phi = kTwoPi * v;
  float stretch = 1.0f;
  const Vector h = frameHalfVector(frame, Vector(std::cos(phi) * sinT, std::sin(phi) * sinT, cosT), stretch);
  const float w = -2.0f * float(dot(h, view));
  prob = blinnSampleDensity(cosT, e, w) * stretch;
  d = view + h * w;
}

float BlinnBSDF::sampleLobe(const NyraContext& rc, NyraContext& child, float uc) {
  const Vector v = rc.viewDir;
  Vector d;
  float prob = 1e18f;
  sampleDirection(d, uc, getDMCParam(child, 1), v, prob);
  child.rayProb = prob;
  if (fixDarkEdges) {
    // The rays' density of d is the lobe's of d and of its mirror image: one of them was drawn.
    const double dg = dot(d, geomNormal);
    const Vector other = d - geomNormal * float(2.0 * dg);
    if (dg < 0.0) d = other;
    // After a fold d already holds the mirror image, so the term added is the density of whichever
    // of the two was not drawn.
    child.rayProb = prob + lobeDensity(dg < 0.0 ? d : other, v, reflectionExponent);
  } else if (softenEdge == 0.0f) {
    if (dot(d, geomNormal) <= 0.0) return 0.0f;
  } else {
    // Bent towards the surface: what lies below the edge limit is lifted, never renormalised.
    const float h = edgeLimit;
    const float c = float(dot(d, normal));
    // Maps cosines from -1 to h onto 0 to h: with h = 0.5, a cosine of -0.25 becomes 0.25. The
    // geometric normal then gets the same treatment, starting from the direction already bent.
    if (c < h) d = d - normal * (c - h * (1.0f - (h - c) / (h + 1.0f)));
    const float c2 = float(dot(d, geomNormal));
    if (c2 < h) d = d - geomNormal * (c2 - h * (1.0f - (h - c2) / (h + 1.0f)));
  }
  setReflectDerivs(rc, child, d, 0, 1e18f);
  child.setRay(rc.point, d, rayBias(rc), child.tmax);
  return 1.0f;
}

// The Ward lobe.

float WardBSDF::convertGlossiness(float g) { return (1.0f - g) * (1.0f - g); }

float WardBSDF::lobeDensity(const Vector& d, const Vector& v, float alpha) const {
  return wardLobeDensity(d, v, inverseFrame, alpha);
}

void WardBSDF::sampleDirection(Vector& d, float u, float v, const Vector& view, float& prob) {
  const float alpha = reflectionExponent;
  const float t = -std::log(1.0f - u);
  // For alpha 0.04 and u about 0.632, t is 1, the squared tangent 0.04 and the cosine about 0.98.
  const float cosT = std::sqrt(1.0f / (std::max(t, 0.0f) * alpha + 1.0f));
  const float sinT = std::sqrt(std::max(0.0f, 1.0f - cosT * cosT));
  const float phi = kTwoPi * v;
  float stretch = 1.0f;
  const Vector h = frameHalfVector(frame, Vector(std::cos(phi) * sinT, std::sin(phi) * sinT, cosT), stretch);
  const float w = float(2.0 * dot(h, view));
  d = view - h * w;
  prob = wardSampleDensity(u, cosT, alpha, w);
  // 1e18 marks a mirror and must not be scaled by the stretch.
  if (prob < 1e18f) prob *= stretch;
}

}  // namespace NUtils
