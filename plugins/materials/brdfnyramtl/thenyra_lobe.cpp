/*
 * Draws reflected directions from a glossy lobe and gives the density of such directions. Sampling
 * maps two numbers to a hemisphere point, takes the normalized difference from the local view
 * direction, pulls its z towards 1 by the glossiness g, and reflects d about the result. The
 * density query undoes these steps to recover the hemisphere point. Both then get the density from
 * the same derivative of the map, so a change to the warp must be made in the sampler, the inverse
 * and the derivative together.
 */
#include "plugins/materials/brdfnyramtl/thenyra_lobe.h"

#include <cmath>

namespace NUtils {

namespace {

constexpr float kTwoPi = 6.2831855f;

// The hemisphere point of the warp and what its derivatives need.
struct WarpPoint {
  float cosPhi, sinPhi, s, sqrtUc;
  Vector h;  // hemisphere point less the local view direction
};

// |dr/duc x dr/dvc| of the warp at w, the reflection of dv about m; frame (when not null) carries
// the local microfacet derivatives into the space of dv and m; dm is the dot of dv and m.
double jacobianArea(const WarpPoint& w, float g, float a, float b, float cPrime, float sigma, const Vector& dv,
                    const Vector& m, const Matrix* frame, float dm) {
  const Vector dp[2] = {Vector(w.cosPhi * (-0.5f / w.s), w.sinPhi * (-0.5f / w.s), 0.5f / w.sqrtUc),
                        Vector(-kTwoPi * w.s * w.sinPhi, kTwoPi * w.s * w.cosPhi, 0.0f)};
  const Vector& h = w.h;
  const float hl = h.length();
  const Vector hn = h / hl;
  const float kxy = std::sqrt(hn.x * hn.x + hn.y * hn.y);
  Vector dr[2];
  for (int i = 0; i < 2; ++i) {
    // The derivative of a normalized vector: the change of h over its length, less the part that
    // only alters the length.
    const Vector dh = dp[i] / hl - h * (float(dot(h, dp[i])) / (hl * hl * hl));
    const float dxy = hn.x * dh.x + hn.y * dh.y;
    const float da = dh.x / kxy - hn.x * dxy / (kxy * kxy * kxy);
    const float db = dh.y / kxy - hn.y * dxy / (kxy * kxy * kxy);
    const float dc = (1.0f - g) * dh.z;
    // Follows from sigma = sqrt(1 - cPrime^2), which keeps the warped vector at unit length.
    const float ds = -(cPrime / sigma) * dc;
    Vector dmv(da * sigma + a * ds, db * sigma + b * ds, dc);
    if (frame) dmv = *frame * dmv;
    dr[i] = m * (-2.0f * float(dot(dv, dmv))) - dmv * (2.0f * dm);
  }
  return crossProduct(dr[0], dr[1]).length();
}

}  // namespace

void sampleTheNyraLobe(Vector& r, float uc, float vc, float g, const Vector& d, const Matrix& F, float& density,
                       const Matrix& Finv) {
  const Vector l = Finv * d;
  const float phi = kTwoPi * vc;
  WarpPoint w;
  w.cosPhi = float(std::cos(double(phi)));
  w.sinPhi = float(std::sin(double(phi)));
  w.s = std::sqrt(1.0f - uc);
  w.sqrtUc = std::sqrt(uc);
  const Vector p(w.s * w.cosPhi, w.s * w.sinPhi, w.sqrtUc);
  w.h = p - l;
  const Vector hn = w.h / w.h.length();
  // Equals hn.z * (1-g) + g: with hn.z = 0.5 and g = 0.5 it is 0.75.
  const float cPrime = (hn.z * (1.0f - g) + 1.0f) - (1.0f - g);
  const float sPrime = std::sqrt(std::fmax(0.0f, 1.0f - cPrime * cPrime));
  const float kxy = std::sqrt(hn.x * hn.x + hn.y * hn.y);
  const float a = hn.x / kxy, b = hn.y / kxy;
  const Vector m = F * Vector(sPrime * a, sPrime * b, cPrime);
  const float dm = float(dot(d, m));
  r = d - m * (2.0f * dm);
  // The area is that covered by a unit square of uc and vc, so its inverse is the density, here
  // scaled by two pi.
  density = float(double(kTwoPi) / jacobianArea(w, g, a, b, cPrime, sPrime, d, m, &F, dm));
}

float theNyraLobeDensity(const Vector& dir, float g, const Vector& d, const Matrix& Finv) {
  const Vector l = Finv * d;
  const Vector q = Finv * (dir - d);
  const float ql = q.length();
  if (!(ql > 0.0f)) return 0.0f;
  const Vector mh = q / ql;
  // Inverts the sampler's cPrime: 0.75 with g = 0.5 gives back 0.5.
  const float c = (mh.z - 1.0f + (1.0f - g)) / (1.0f - g);
  // Written as a negation so that NaN is rejected as well.
  if (!(c >= 0.0f && c <= 1.0f)) return 0.0f;
  const float kxy = std::sqrt(mh.x * mh.x + mh.y * mh.y);
  if (!(kxy > 0.0f)) return 0.0f;
  const float a = mh.x / kxy, b = mh.y / kxy;
  const float sc = std::sqrt(1.0f - c * c);
  const Vector hh(sc * a, sc * b, c);
  const Vector p = l - hh * (2.0f * float(dot(l, hh)));
  // The sampler starts from points with z of at least 0, so this direction cannot be drawn.
  if (p.z < 0.0f) return 0.0f;
  WarpPoint w;
  w.sqrtUc = p.z;
  w.s = std::sqrt(std::fmax(0.0f, 1.0f - p.z * p.z));
  const float pxy = std::sqrt(p.x * p.x + p.y * p.y);
  if (!(pxy > 0.0f)) return 0.0f;
  w.cosPhi = p.x / pxy;
  w.sinPhi = p.y / pxy;
  w.h = p - l;
  const float dm = float(dot(l, mh));
  const double area = jacobianArea(w, g, a, b, mh.z, sc, l, mh, nullptr, dm);
  if (!(area > 0.0)) return 0.0f;
  return float(double(kTwoPi) / area);
}

}  // namespace NUtils
