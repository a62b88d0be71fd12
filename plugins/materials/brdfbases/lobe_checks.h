// A glossy sampler's rays against the density its light evaluation weighs, for the samplers'
// tests: the density integrates over the sphere to the share of rays the sampler keeps, the rays
// fall into each region of the sphere as often as the density says, and their probabilities are
// that density.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "sdk/math/vector.h"

namespace NUtils::lobe_checks {

// One ray of a sampler: kept or dropped, its direction and `rayProb`.
struct Ray {
  bool kept = false;
  Vector dir{0.0f, 0.0f, 1.0f};
  float prob = 0.0f;
};

struct Result {
  double integral = 0.0;  // of the density over the sphere (densities are per solid angle times 2 pi)
  double kept = 0.0;      // the share of the rays kept
  double estimate = 0.0;  // the mean over the rays of density(dir) / prob, 0 for a dropped one
  double worstBin = 0.0;  // the largest difference between a bin's share of the rays and its integral
};

// Checks density(dir) (times 2 pi) against the n rays ray(i) in 8 x 8 bins of the sphere: bands
// of the cosine with the unit axis and sectors about it. The integral is taken at the midpoints
// of a grid of 512 polar angles by 512 angles about the unit pole. A half-vector lobe has a
// peak of density 1 / |view.h| (integrable, but not on a grid) where a half vector normal to the
// view reflects it onto itself; the fold of the dark-edge fix brings it to the view's mirror
// image about the surface, which is where the pole belongs.
template <class Density, class Draw>
Result check(Density density, Draw ray, int n, const Vector& axis, const Vector& pole) {
  constexpr int kBins = 8, kRings = 512, kSectors = 512;
  constexpr double kPi = 3.141592653589793, kTwoPi = 2.0 * kPi;
  auto across = [](const Vector& w) {
    const Vector t = crossProduct(w, Vector(0.643782f, 0.98432f, 0.324632f));
    return t / t.length();
  };
  const Vector u = across(axis), v = crossProduct(axis, u);
  const Vector pu = across(pole), pv = crossProduct(pole, pu);
  auto binOf = [&](const Vector& d) {
    const double z = std::clamp(double(dot(d, axis)), -1.0, 1.0);
    double phi = std::atan2(double(dot(d, v)), double(dot(d, u)));
    if (phi < 0.0) phi += kTwoPi;
    const int band = std::min(kBins - 1, int((z + 1.0) * 0.5 * kBins));
    const int sector = std::min(kBins - 1, int(phi / kTwoPi * kBins));
    return band * kBins + sector;
  };
  Result r;
  std::vector<double> share(kBins * kBins, 0.0), drawn(kBins * kBins, 0.0);
  for (int i = 0; i < kRings; ++i) {
    const double theta = (i + 0.5) * kPi / kRings, z = std::cos(theta), s = std::sin(theta);
    // The cell's solid angle over 2 pi.
    const double cell = s * (kPi / kRings) * (kTwoPi / kSectors) / kTwoPi;
    for (int j = 0; j < kSectors; ++j) {
      const double phi = (j + 0.5) * kTwoPi / kSectors;
      const Vector d = pu * float(s * std::cos(phi)) + pv * float(s * std::sin(phi)) + pole * float(z);
      const double p = double(density(d)) * cell;
      r.integral += p;
      share[size_t(binOf(d))] += p;
    }
  }
  for (int i = 0; i < n; ++i) {
    const Ray x = ray(i);
    if (!x.kept) continue;
    r.kept += 1.0;
    drawn[size_t(binOf(x.dir))] += 1.0;
    if (x.prob > 0.0f) r.estimate += double(density(x.dir)) / double(x.prob);
  }
  r.kept /= n;
  r.estimate /= n;
  for (size_t k = 0; k < share.size(); ++k) r.worstBin = std::max(r.worstBin, std::fabs(drawn[k] / n - share[k]));
  return r;
}

// What a check must find: every ray kept by a sampler that keeps them all (else some dropped), and
// the integral, the rays' shares of the bins and the mean of density over `rayProb` agreeing
// with the share kept.
inline void expectRaysFollowTheDensity(const Result& r, bool keepsAll) {
  if (keepsAll)
    EXPECT_EQ(r.kept, 1.0);
  else
    EXPECT_LT(r.kept, 0.95);
  EXPECT_NEAR(r.integral, r.kept, 1e-3);
  EXPECT_NEAR(r.estimate, r.kept, 1.5e-3);
  EXPECT_LT(r.worstBin, 1.5e-3);
}

}  // namespace NUtils::lobe_checks
