#include "core/pixel_samples.h"

#include <algorithm>
#include <cmath>

#include "core/camera.h"

namespace NUtils {

namespace {

// The points of one sign's line: `points` of them evenly spaced from the place t over the rest's
// samples whose weights have that sign, each cell taking the points that fall in it.
void drawLine(const std::vector<double>& weights, int from, double sign, double length, int points, double t,
              std::vector<PixelSamples::Drawn>& out) {
  if (points <= 0) return;
  const double step = length / points;
  const int cells = int(weights.size());
  int k = 0, last = -1;
  double end = 0.0;
  for (int s = from; s < cells && k < points; s++) {
    const double w = sign * weights[size_t(s)];
    if (!(w > 0.0)) continue;
    last = s;
    end += w;
    int picks = 0;
    while (k < points && (t + k) * step < end) {
      picks++;
      k++;
    }
    if (picks > 0) out.push_back({s, sign * picks * step});
  }
  if (k == points) return;
  // Points that rounding put past the line's end fall in its last cell.
  for (int s = cells - 1; last < 0 && s >= from; s--)
    if (sign * weights[size_t(s)] > 0.0) last = s;
  if (last < 0) return;
  if (out.empty() || out.back().sample != last) out.push_back({last, 0.0});
  out.back().weight += sign * (points - k) * step;
}

}  // namespace

void PixelSamples::setUp(int first, int side, ImageFilter* filter) {
  if (side != n || first != firstSide) {
    n = side;
    firstSide = first;
    firstCount = first * first;
    offsets.resize(size_t(n));
    for (int i = 0; i < n; i++) offsets[size_t(i)] = (static_cast<float>(i) + 0.5f) / static_cast<float>(n) - 0.5f;
    std::vector<char> taken(size_t(n * n), 0);
    cellsBySample.clear();
    for (int j = 0; j < first; j++)
      for (int i = 0; i < first; i++) {
        const int c = (2 * j + 1) * n / (2 * first) * n + (2 * i + 1) * n / (2 * first);
        cellsBySample.push_back(c);
        taken[size_t(c)] = 1;
      }
    for (int c = 0; c < n * n; c++)
      if (!taken[size_t(c)]) cellsBySample.push_back(c);
    weights.assign(size_t(n * n), 1.0);
  }
  total = 0.0;
  if (filter && n > 1) {
    for (int s = 0; s < n * n; s++) {
      const int c = cellsBySample[size_t(s)];
      weights[size_t(s)] = filter->getWeight(offsets[size_t(c % n)], offsets[size_t(c / n)]);
      total += weights[size_t(s)];
    }
  }
  // Without a filter, or with one whose weights sum to nothing, the samples count equally.
  if (!(std::fabs(total) > 1e-6)) {
    std::fill(weights.begin(), weights.end(), 1.0);
    total = double(n * n);
  }
}

void PixelSamples::draw(int fresh, double t, std::vector<Drawn>& out) const {
  out.clear();
  const int left = rest();
  if (fresh <= 0 || left <= 0) return;
  if (fresh >= left) {
    for (int s = firstCount; s < n * n; s++) out.push_back({s, weights[size_t(s)]});
    return;
  }
  double positive = 0.0, negative = 0.0;
  for (int s = firstCount; s < n * n; s++) {
    const double w = weights[size_t(s)];
    if (w > 0.0) positive += w;
    if (w < 0.0) negative -= w;
  }
  int up = positive > 0.0 ? fresh : 0, down = negative > 0.0 ? fresh : 0;
  if (up > 0 && down > 0) {
    // Each sign takes its share of the points, at least one.
    const int points = std::max(fresh, 2);
    up = int(std::clamp(std::lround(points * positive / (positive + negative)), 1L, long(points - 1)));
    down = points - up;
  }
  drawLine(weights, firstCount, 1.0, positive, up, t, out);
  drawLine(weights, firstCount, -1.0, negative, down, t, out);
}

}  // namespace NUtils
