/*
 * Evaluates a piecewise cubic curve at the value of an input texture, mostly by interpolating in a
 * table. frameBegin copies the control points and sizes the table; lookups then go through curve,
 * which asks node for table entries, and node calls solve for those still missing. frameEnd drops
 * the table but keeps the points, so curve then solves directly.
 */
#include "plugins/textures/texmax/bezier_curve.h"

#include <algorithm>
#include <cmath>

#include "core/renderer.h"

namespace nyra_TexMax {

namespace {

// Marks a table entry not yet computed. node treats anything below -1e17 as unsolved, so curve
// values must stay above that.
constexpr float kUnsolved = -1e18f;

}  // namespace

void TexBezierCurve::frameBegin(NyraRenderer* renderer) {
  NyraTextureFloat::frameBegin(renderer);
  const double t = renderer ? renderer->getFrameData().t : 0.0;
  NyraParameterList* list = getParameterList();
  NyraPluginParameter* pointParam = list ? list->getParam("points") : nullptr;
  NyraPluginParameter* typeParam = list ? list->getParam("types") : nullptr;
  const FloatRefList values = pointParam ? pointParam->getFloatList(t) : FloatRefList();
  const IntRefList types = typeParam ? typeParam->getIntList(t) : IntRefList();
  points.clear();
  // Integer division drops an incomplete last point: 13 floats give 2 points.
  const int n = values.isValid() ? values.size() / 6 : 0;
  for (int i = 0; i < n; ++i) {
    const float* v = values.data() + 6 * i;
    // A point without a type entry is free.
    const bool free = !types.isValid() || i >= types.size() || types[i] == 0;
    points.push_back(Point{v[0], v[1], v[2], v[3], v[4], v[5], free});
  }
  minX = maxX = 0.0f;
  if (!points.empty()) {
    minX = maxX = points[0].x;
    for (const Point& p : points) {
      minX = std::min(minX, p.x);
      maxX = std::max(maxX, p.x);
    }
  }
  cacheLow = 0.0f;
  cacheHigh = 1.0f;
  if (input_float) input_float->getTexFloatBounds(cacheLow, cacheHigh);
  cacheLow = 0.0f;
  // The input's lower bound is discarded and the table starts at 0. The upper bound is kept
  // between 0.1 and 50, which limits the table's size.
  cacheHigh = std::clamp(cacheHigh, 0.1f, 50.0f);
  // Fewer than two nodes have no step between them.
  nodes = std::max(2, num_bezier_points);
  // Keeps the density constant over a wider range: 256 nodes and an upper bound of 4 give 1024.
  if (cacheHigh > 1.0f) nodes = std::max(2, int(float(nodes) * (cacheHigh - cacheLow)));
  cache = std::make_unique<std::atomic<float>[]>(size_t(nodes));
  for (int i = 0; i < nodes; ++i) cache[size_t(i)].store(kUnsolved, std::memory_order_relaxed);
}

void TexBezierCurve::frameEnd(NyraRenderer*) {
  cache.reset();
  nodes = 0;
}

// Finds the segment around x, then bisects its parameter t until the cubic's x meets the wanted x,
// and returns y there. This relies on x growing with t. The caller must ensure at least two
// points.
float TexBezierCurve::solve(float x) const {
  size_t j = 0;
  while (j < points.size() && points[j].x < x) ++j;
  if (j == 0) j = 1;
  if (j >= points.size()) j = points.size() - 1;
  const Point& a = points[j - 1];
  const Point& d = points[j];
  const float p0x = a.x, p0y = a.y, p3x = d.x, p3y = d.y;
  const float p1x = a.free ? p0x : p0x + a.rightDx, p1y = a.free ? p0y : p0y + a.rightDy;
  const float p2x = d.free ? p3x : p3x + d.leftDx, p2y = d.free ? p3y : p3y + d.leftDy;
  const float cx = 3.0f * (p1x - p0x), bx = 3.0f * (p2x - p1x) - cx, ax = p3x - p0x - cx - bx;
  const float cy = 3.0f * (p1y - p0y), by = 3.0f * (p2y - p1y) - cy, ay = p3y - p0y - cy - by;
  float lo = 0.0f, hi = 1.0f, y = p0y;
  // The interval halves from 1 to below 1e-6, which takes 20 rounds.
  do {
    const float t = (lo + hi) * 0.5f;
    const float bxT = ((ax * t + bx) * t + cx) * t + p0x;
    y = ((ay * t + by) * t + cy) * t + p0y;
    if (x <= bxT)
      hi = t;
    else
      lo = t;
  } while (hi - lo >= 1e-6f);
  return y;
}

// Threads may solve the same entry at once; they store the same value, so relaxed atomics suffice.
float TexBezierCurve::node(int i) {
  std::atomic<float>& entry = cache[size_t(i)];
  const float cached = entry.load(std::memory_order_relaxed);
  if (cached >= -1e17f) return cached;
  const float xi = cacheLow + float(i) * (cacheHigh - cacheLow) / float(nodes - 1);
  float v;
  if (xi < minX + 1e-6f)
    v = points.front().y;
  else if (xi > maxX - 1e-6f)
    v = points.back().y;
  else
    v = solve(xi);
  entry.store(v, std::memory_order_relaxed);
  return v;
}

float TexBezierCurve::curve(float x) {
  if (points.empty()) return x;
  if (points.size() == 1) return points[0].y;
  if (x < minX + 1e-6f) {
    const Point& p = points.front();
    // Continues along the tangent's slope; a zero dx would divide by zero, so the end stays flat.
    if (use_end_tangents && !p.free && p.rightDx != 0.0f) return p.y + p.rightDy * (x - p.x) / p.rightDx;
    return p.y;
  }
  if (x > maxX - 1e-6f) {
    const Point& p = points.back();
    if (use_end_tangents && !p.free && p.leftDx != 0.0f) return p.y + p.leftDy * (x - p.x) / p.leftDx;
    return p.y;
  }
  if (cache && cacheLow < x && x < cacheHigh && cacheHigh - cacheLow <= 1e6f) {
    const float step = (cacheHigh - cacheLow) / float(nodes - 1);
    const float f = (x - cacheLow) / (cacheHigh - cacheLow) * float(nodes - 1);
    const int i0 = std::max(0, int(std::floor(f)));
    // At the last node both indices coincide, which avoids reading past the table.
    const int i1 = i0 + 1 >= nodes ? nodes - 1 : i0 + 1;
    const float y0 = node(i0), y1 = node(i1);
    const float x0 = cacheLow + float(i0) * step;
    return y0 + (x - x0) / step * (y1 - y0);
  }
  return solve(x);
}

float TexBezierCurve::getTexFloat(const NyraContext& rc) {
  return curve(input_float ? input_float->getTexFloat(rc) : 0.0f);
}

void TexBezierCurve::getTexFloatBounds(float& low, float& high) {
  if (points.empty()) {
    // The curve passes its input through.
    low = high = 0.0f;
    if (input_float) input_float->getTexFloatBounds(low, high);
    return;
  }
  low = 1e18f;
  high = -1e18f;
  if (!cache) return;
  // Reading through node solves every missing entry, so this call fills the whole table.
  for (int i = 0; i < nodes; ++i) {
    const float v = node(i);
    low = std::min(low, v);
    high = std::max(high, v);
  }
}

Vector TexBezierCurve::getFloatBumpGradient(const NyraContext& rc) {
  return input_float ? input_float->getFloatBumpGradient(rc) : Vector(0.0f, 0.0f, 0.0f);
}

}  // namespace nyra_TexMax
