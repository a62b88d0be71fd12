// The cumulative Poisson table of the scattered-point patterns (cellular noise, car-paint flakes).
#pragma once

#include <algorithm>
#include <cmath>

namespace NUtils {

// table[k] = P(X <= k) for a Poisson X of mean lambda (at least 0.05), k = 0 .. 10, with table[10]
// held at 1 so that a draw never counts more than ten.
inline void cumulativePoisson(double lambda, double table[11]) {
  const double l = std::max(lambda, 0.05);
  double factorial = 1.0;
  for (int k = 0; k <= 10; ++k) {
    if (k > 0) factorial *= double(k);
    table[k] = 1.0 / ((1.0 / std::pow(l, double(k))) * std::exp(l) * factorial);
  }
  for (int k = 1; k <= 10; ++k) table[k] += table[k - 1];
  table[10] = 1.0;
}

}  // namespace NUtils
