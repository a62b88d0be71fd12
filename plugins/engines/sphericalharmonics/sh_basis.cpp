/*
 * Evaluates the real spherical harmonics, with z as the polar axis, and does the numeric work
 * built on them. ShRecurrence computes its factors once in init; eval then fills a coefficient set
 * band by band, and both the sample table and the cone projector call it. The projector scales
 * each band by a factor that it recomputes for the angle of every call. The free functions keep no
 * state, though stratifiedDirections advances the generator it is given.
 */
#include "plugins/engines/sphericalharmonics/sh_basis.h"

#include <algorithm>
#include <cmath>

namespace nyra_SphericalHarmonics {

namespace {
// The constant band 0 value, 1 / (2 * sqrt(pi)).
constexpr float kY00 = 0.28209478f;
}

// Entries at negative m stay 0 and are not read, because eval uses one factor for both +m and -m.
void ShRecurrence::init(int highest) {
  L = std::max(0, highest);
  A.assign(size_t(shCount(L)), 0.0f);
  B.assign(size_t(shCount(L)), 0.0f);
  if (L < 1) return;
  const float a10 = float(double(kY00) * 1.7320508075688772);
  A[size_t(shIndex(1, 0))] = a10;
  A[size_t(shIndex(1, 1))] = -a10;
  for (int l = 2; l <= L; ++l) {
    const double dl = l;
    // Orders l and l - 1 build on band l - 1 alone, so their B stays 0. For l = 2 the factors are
    // -1.118 and 2.236, and at m = 0 they are 1.936 with B = -1.118.
    A[size_t(shIndex(l, l))] = float(-std::sqrt((2.0 * dl + 1.0) / (2.0 * dl)));
    A[size_t(shIndex(l, l - 1))] = float(std::sqrt(2.0 * dl + 1.0));
    A[size_t(shIndex(l, 0))] = float(std::sqrt(4.0 * dl * dl - 1.0) / dl);
    const float fl = float(l);
    B[size_t(shIndex(l, 0))] = (1.0f / fl - 1.0f) * std::sqrt((2.0f * fl + 1.0f) / (2.0f * fl - 3.0f));
    for (int m = 1; m <= l - 2; ++m) {
      const float fm = float(m);
      A[size_t(shIndex(l, m))] = std::sqrt((4.0f * fl * fl - 1.0f) / (fl * fl - fm * fm));
      B[size_t(shIndex(l, m))] = -std::sqrt(((fl - 1.0f) * (fl - 1.0f) - fm * fm) * (2.0f * fl + 1.0f) /
                                            ((2.0f * fl - 3.0f) * (fl * fl - fm * fm)));
    }
  }
}

void ShRecurrence::eval(const Vector& d, float* out) const {
  const float x = d.x, y = d.y, z = d.z;
  out[0] = kY00;
  if (L < 1) return;
  out[shIndex(1, 0)] = a(1, 0) * z;
  out[shIndex(1, -1)] = a(1, 1) * y;
  out[shIndex(1, 1)] = a(1, 1) * x;
  // Bands must rise, since each reads the one or two bands below it from `out`.
  for (int l = 2; l <= L; ++l) {
    const float pp = out[shIndex(l - 1, l - 1)], pn = out[shIndex(l - 1, -(l - 1))];
    // The pair (+l, -l) behaves like the cosine and sine of l times the azimuth; multiplying by x
    // and y adds one more angle.
    out[shIndex(l, l)] = (pp * x - pn * y) * a(l, l);
    out[shIndex(l, -l)] = (pp * y + pn * x) * a(l, l);
    out[shIndex(l, l - 1)] = a(l, l - 1) * z * pp;
    out[shIndex(l, -(l - 1))] = a(l, l - 1) * z * pn;
    out[shIndex(l, 0)] = a(l, 0) * z * out[shIndex(l - 1, 0)] + b(l, 0) * out[shIndex(l - 2, 0)];
    for (int m = 1; m <= l - 2; ++m) {
      out[shIndex(l, m)] = a(l, m) * z * out[shIndex(l - 1, m)] + b(l, m) * out[shIndex(l - 2, m)];
      out[shIndex(l, -m)] = a(l, m) * z * out[shIndex(l - 1, -m)] + b(l, m) * out[shIndex(l - 2, -m)];
    }
  }
}

void ShSampleTable::init(int highest, const std::vector<Vector>& directions) {
  L = std::max(0, highest);
  K = shCount(L);
  n = int(directions.size());
  values.assign(size_t(n) * size_t(K), 0.0f);
  const ShRecurrence recurrence(L);
  for (int i = 0; i < n; ++i) recurrence.eval(directions[size_t(i)], values.data() + size_t(i) * size_t(K));
}

int stratifiedDirectionCount(int n, bool hemisphere) {
  const int k = hemisphere ? n / 2 : n;
  // An odd n rounds down over the hemisphere: 5 gives 5 * 2 = 10, and 1 gives 0.
  if (n < 1 || k < 1) return 0;
  return n * k;
}

std::vector<Vector> stratifiedDirections(int n, bool hemisphere, NUtils::Rand15& random) {
  std::vector<Vector> out;
  const int k = hemisphere ? n / 2 : n;
  if (n < 1 || k < 1) return out;
  out.reserve(size_t(n) * size_t(k));
  for (int s = 0; s < n; ++s)
    for (int i = 0; i < k; ++i) {
      // Two draws per direction, azimuth first; another order would give other directions for the
      // same seed.
      const double u1 = random.next() / 32767.0;
      const double u2 = random.next() / 32767.0;
      // Equal steps of r are equal areas of the sphere, as y = 1 - 2r. Over the hemisphere i stays
      // below n / 2, so r is at most 0.5 and y at least 0. For n = 4, i = 1, u2 = 0.5: r = 0.375,
      // y = 0.25.
      const double r = (u2 + i) / n;
      const double phi = 6.2831854820251465 * (u1 + s) / n;
      const double v = std::sqrt(r * (1.0 - r));
      out.emplace_back(2.0 * v * std::cos(phi), 1.0 - 2.0 * r, 2.0 * v * std::sin(phi));
    }
  return out;
}

void ShConeProjector::init(int highest, float angle) {
  if (ready) return;
  ready = true;
  L = std::max(0, highest);
  recurrence.init(L);
  c.assign(size_t(L + 1), 0.0f);
  basis.assign(size_t(shCount(L)), 0.0f);
  coeffs.assign(size_t(shCount(L)), 0.0f);
  setAngle(angle);
}

void ShConeProjector::setAngle(float angle) {
  theta = std::max(angle, minAngle);
  // The mean of the Legendre polynomial of each degree over the cap cos >= t.
  const float t = std::cos(theta);
  c[0] = 1.0f;
  if (L >= 1) c[1] = (1.0f + t) / 2.0f;
  // With t = 0.5 the factors run 1, 0.75, 0.375, 0.046875; as the cap narrows they all approach 1.
  for (int l = 1; l <= L - 1; ++l)
    c[size_t(l + 1)] = (float(2 * l + 1) * t * c[size_t(l)] - float(l - 1) * c[size_t(l - 1)]) / float(l + 2);
}

const float* ShConeProjector::project(const Vector& d, float angle) {
  // Without an earlier init only band 0 is projected, so callers that want more must call init
  // first.
  if (!ready) init(0, angle);
  setAngle(angle);
  recurrence.eval(d, basis.data());
  for (int l = 0; l <= L; ++l)
    for (int m = -l; m <= l; ++m) coeffs[size_t(shIndex(l, m))] = c[size_t(l)] * basis[size_t(shIndex(l, m))];
  // Points into the projector's own storage: the next project overwrites it and release ends its
  // use.
  return coeffs.data();
}

void ShConeProjector::release() {
  // Allows a later init to choose another highest band.
  ready = false;
  c.clear();
  basis.clear();
  coeffs.clear();
}

float bandWindowWeight(int l, int L, float strength) {
  // Lower strength widens the window and damps less: for L = 2, band 2 gets 0.5 at strength 1 and
  // 0.933 at strength 0.
  const float W = float(L + 2) + float(L + 2) * 2.0f * (1.0f - strength);
  const float q = float(l) * 3.1415927f / W;
  return float((std::cos(double(q)) + 1.0) / 2.0);
}

void applyBandWindow(float* data, int64_t count, int L, int K, int C, float strength) {
  if (!data || count < 1 || K < 1 || C < 1) return;
  for (int l = 1; l <= L && shIndex(l, -l) < K; ++l) {
    const float w = bandWindowWeight(l, L, strength);
    // K may end inside a band: with K = 6, band 2 (indices 4 to 8) stops at 5.
    const int last = std::min(K - 1, shIndex(l, l));
    for (int64_t f = 0; f < count; ++f) {
      float* fn = data + f * K * C;
      for (int j = shIndex(l, -l); j <= last; ++j)
        for (int ch = 0; ch < C; ++ch) fn[j * C + ch] *= w;
    }
  }
}

void interpolateTransfer(const float* F, const int corner[3], const float b[3], int C, int K, float* out) {
  if (C < 1 || K < 1) return;
  const size_t stride = size_t(K) * size_t(C);
  const float* f0 = F + size_t(corner[0]) * stride;
  const float* f1 = F + size_t(corner[1]) * stride;
  const float* f2 = F + size_t(corner[2]) * stride;
  // Channels are interleaved and share the weights, so one flat loop covers them all. The weights
  // are used as given, not normalised.
  for (size_t j = 0; j < stride; ++j) out[j] = b[0] * f0[j] + b[1] * f1[j] + b[2] * f2[j];
}

void rayBarycentrics(const Vector& o, const Vector& d, const Vector& p0, const Vector& p1, const Vector& p2,
                     float out[3]) {
  const Vector e1 = p1 - p0, e2 = p2 - p0;
  const Vector P = NUtils::crossProduct(d, e2);
  // The ray must cross the plane: det is 0 for a parallel ray or a flat triangle. A weight below 0
  // means the crossing lies outside the triangle.
  const float det = float(NUtils::dot(e1, P));
  const Vector T = o - p0;
  const float u = float(NUtils::dot(T, P)) / det;
  const Vector Q = NUtils::crossProduct(T, e1);
  const float v = float(NUtils::dot(d, Q)) / det;
  out[0] = 1.0f - u - v;
  out[1] = u;
  out[2] = v;
}

ShHitColor encodeHitColor(const Color& c) {
  ShHitColor code;
  const float M = std::max(std::fabs(c.r), std::max(std::fabs(c.g), std::fabs(c.b)));
  // A colour that is not a finite number has no code: it is stored as black.
  if (!(M >= 1e-32f) || !std::isfinite(M)) return code;
  int e = 0;
  // M = f * 2^e with f in [0.5, 1), so the largest component maps to a magnitude of 64 up to 128.
  // Colour (1, 0.5, -0.25) has e = 1 and scale 64, giving bytes 64, 32, -16 and exponent 129.
  const float f = std::frexp(M, &e);
  const float scale = f * 128.0f / M;
  const float v[3] = {c.r, c.g, c.b};
  for (int k = 0; k < 3; ++k) code.rgb[k] = int8_t(std::clamp(v[k] * scale, -128.0f, 127.0f));
  code.exponent = uint8_t((e + 128) & 0xFF);
  return code;
}

Color decodeHitColor(const ShHitColor& code) {
  // 135 is the bias 128 plus 7 for the factor 128: exponent 129 gives 1/64, which turns 64, 32,
  // -16 back into 1, 0.5, -0.25.
  const float scale = std::ldexp(1.0f, int(code.exponent) - 135);
  return Color(code.rgb[0] * scale, code.rgb[1] * scale, code.rgb[2] * scale);
}

}  // namespace nyra_SphericalHarmonics
