/*
 * Turns a reflectance and a radius into the dipole's scattering coefficients.
 * SSSFrameTables::compute bisects for the reduced albedo behind each tabulated reflectance;
 * DipoleCoefficients::compute reads it back through albedoOf, so the frame's tables have to be
 * computed first. profile then needs nothing but the coefficients of its point.
 */
#include "plugins/materials/brdfsss2/sss_tables.h"

#include <algorithm>
#include <cmath>

#include "core/records.h"

namespace NUtils {

float diffuseFresnelReflectance(float eta) {
  // Both fits give 0.0017 at eta = 1, so switching between them leaves no step.
  if (eta < 1.0f) return -0.4399f + 0.7099f / eta - 0.3319f / (eta * eta) + 0.0636f / (eta * eta * eta);
  return -1.4399f / (eta * eta) + 0.7099f / eta + 0.6681f + 0.0636f * eta;
}

double singleScatterH(float eta) {
  // The logarithm of (n + 1) / (n - 1) below grows without bound as n nears 1, hence the constant.
  if (eta < 1.000001f) return 0.073856026;
  const double n = eta, n2 = n * n, r = std::sqrt(n2 - 1.0);
  return (2.0 * n * r - 1.7725887222397811 + 2.1588830833596724 * n2 + ((n - r) * n2 + r) * std::log((n + 1.0) / (n - 1.0)) +
          (6.0 * n2 - 4.0) * std::log((r - n) * n + 1.0)) /
         24.0;
}

float sssUnitsFactor(const SequenceDataUnitsInfo* units, float scale) {
  double u = 100.0 * (units ? units->metersScale : 1.0);
  // A zero, negative or tiny scale leaves u undivided.
  if (scale > 9.999999747378752e-6f) u /= scale;
  return float(u);
}

double dipoleReflectance(double a, double A) {
  // The result rises from 0 at a = 0 to 1 at a = 1, where s is 0; the bisection in
  // SSSFrameTables::compute relies on that.
  const double s = std::sqrt(3.0 * (1.0 - a));
  return 0.5 * a * (1.0 + std::exp(-(4.0 / 3.0) * A * s)) * std::exp(-s);
}

void SSSFrameTables::compute(float u, float ior, float phase, int mode) {
  unitColor = Color(1.0f / u, 1.0f / u, 1.0f / u);
  fdr = diffuseFresnelReflectance(ior);
  A = (1.0f + fdr) / (1.0f - fdr);
  g = phase;
  singleScatterWeight = float(2.0 * singleScatterH(ior) * (1.0 - double(phase)));
  for (int i = 0; i < kAlbedoEntries; ++i) {
    const double want = double(i) / 128.0;
    float lo = 0.0f, hi = 1.0f, mid = 0.5f;
    for (int step = 0; step < 65; ++step) {
      mid = 0.5f * (lo + hi);
      double R = dipoleReflectance(mid, A);
      // The fraction is sigma_s / sigma_t written in the reduced albedo, the same ratio
      // DipoleCoefficients::compute stores as alpha.
      if (mode) R += double(singleScatterWeight) * mid / ((1.0 - mid) * (1.0 - phase) + mid);
      const double d = R - want;
      if (d < -1e-5) {
        lo = mid;
      } else if (d > 1e-5) {
        hi = mid;
      } else {
        break;
      }
    }
    for (float& e : reducedAlbedo[i]) e = mid;
  }
}

float SSSFrameTables::albedoOf(float x, int c) const {
  if (x <= 1e-6f) return reducedAlbedo[0][c];
  if (x >= 0.999999f) return reducedAlbedo[kAlbedoEntries - 1][c];
  const float y = 128.0f * x;
  // The clamp keeps j + 1 inside the table; x = 10.25 / 128 gives j = 10 and f = 0.25.
  const int j = std::min(int(std::floor(y)), kAlbedoEntries - 2);
  const float f = y - float(j);
  return (1.0f - f) * reducedAlbedo[j][c] + f * reducedAlbedo[j + 1][c];
}

void DipoleCoefficients::compute(const SSSFrameTables& t, const Color& R, const Color& radius, float blurLimit) {
  float r[3] = {radius.r, radius.g, radius.b};
  // Zero radii don't count towards the minimum. If all are zero, m stays huge and the widening
  // below, which divides by m, is not entered.
  float m = 1e18f;
  for (float v : r)
    if (v != 0.0f) m = std::min(m, v);
  float factor = 1.0f;
  if (blurLimit > m) {
    for (float& v : r) v *= blurLimit / m;
    factor = m / blurLimit;
  }
  radiusFactor = Color(factor, factor, factor);
  const float refl[3] = {R.r, R.g, R.b};
  const float g = t.g;
  for (int c = 0; c < 3; ++c) {
    // A radius of 0.001 or less, after widening, yields 0, which also zeroes the channel's
    // extinction, source depths and profile.
    const float tr = r[c] > 0.001f ? 1.0f / r[c] : 0.0f;
    const float a = t.albedoOf(refl[c], c);
    // An albedo that rounds to 1 (white with no single scattering) would divide by zero.
    const float absorbed = std::max(1.0f - a, 1e-6f);
    // Solves sigma_tr = sqrt(3 sigma_a sigma_t') for sigma_t', with sigma_a = (1 - a) sigma_t'.
    const float stp = tr / std::sqrt(3.0f * absorbed);
    const float ssp = stp * a;
    const float sa = absorbed * stp;  // (1 - a) / a x sigma_s', finite at a = 0
    const float d = stp > 0.001f ? 1.0f / (3.0f * stp) : 0.0f;
    const float ss = g < 1.0f ? ssp / (1.0f - g) : ssp;
    const float st = sa + ss;
    channel(sigmaTr, c) = tr;
    channel(alphaPrime, c) = a;
    channel(sigmaTPrime, c) = stp;
    channel(sigmaSPrime, c) = ssp;
    channel(sigmaA, c) = sa;
    channel(Rd, c) = float(dipoleReflectance(a, t.A));
    channel(D, c) = d;
    channel(sigmaSHalf, c) = 0.5f * ss;
    channel(sigmaT, c) = st;
    channel(alpha, c) = st > 0.001f ? ss / st : (ss < 0.001f ? 1.0f : 0.0f);
    channel(zr, c) = 3.0f * d;
    channel(zv, c) = 3.0f * d + 4.0f * t.A * d;
  }
}

float DipoleCoefficients::profile(int c, float d2) const {
  const float str = channel(sigmaTr, c), r = channel(zr, c), v = channel(zv, c);
  const float dr = std::sqrt(r * r + d2), dv = std::sqrt(v * v + d2);
  const float a = dr > 0.0f ? r * (str * dr + 1.0f) * std::exp(-str * dr) / (dr * dr * dr) : 0.0f;
  const float b = dv > 0.0f ? v * (str * dv + 1.0f) * std::exp(-str * dv) / (dv * dv * dv) : 0.0f;
  // There is no 1 / pi in this scale: integrated over the plane, the unclamped profile gives pi x
  // Rd.
  return std::max(0.0f, channel(alphaPrime, c) * 0.25f * (a + b));
}

Vector sssRefract(const Vector& d, const Vector& N, float eta, bool* mirrored) {
  if (mirrored) *mirrored = false;
  const float m = float(dot(d, N));
  const Vector tangential = d - N * m;
  const float s = float(crossProduct(N, d).length());
  // Near the normal the tangential part is too short to normalise, so the direction passes unbent.
  if (s * s < 1e-6f) return d;
  const Vector t = tangential / float(tangential.length());
  float sp = m < 0.0f ? s / eta : s * eta;
  float nc;
  if (sp > 1.0f) {
    if (m >= 0.0f) {
      if (mirrored) *mirrored = true;
      return d - N * (2.0f * m);
    }
    // Entering has no mirror case, so the sine is capped and nc is the matching cosine, negative
    // to keep going against N.
    sp = 0.95f;
    nc = -0.31224993f;
  } else {
    nc = std::sqrt(1.0f - sp * sp);
    if (m < 0.0f) nc = -nc;
  }
  return normalize(N * nc + t * sp);
}

}  // namespace NUtils
