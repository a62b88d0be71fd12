/*
 * Blends evenly spaced motion samples linearly at a time in [0, 1]. Positions and transforms share
 * one interval search, while colours do their own in float; times outside the range take the
 * nearest end sample.
 */
#include "plugins/lights/base/light_motion.h"

#include <cmath>

namespace NUtils {

// Needs n >= 2, which the callers ensure by returning early. Five samples at t = 0.6 give f = 2.4,
// so k = 2 and w = 0.4.
int motionSampleInterval(int n, double t, double& w) {
  const double f = double(n - 1) * t;
  int k = int(std::floor(f));
  if (k < 0) k = 0;
  if (k > n - 1) k = n - 1;
  w = f - k;
  // At t = 1 the last interval is used with full weight, so that reading k + 1 stays inside the
  // array.
  if (k == n - 1) {
    k = n - 2;
    w = 1.0;
  }
  if (!(t >= 0.0)) w = 0.0;  // before the shutter: the first sample
  return k;
}

TracePoint lightPositionAt(const TracePoint* p, int n, double t) {
  if (!p || n <= 0) return TracePoint(0.0, 0.0, 0.0);
  if (n == 1) return p[0];
  double w = 0.0;
  const int k = motionSampleInterval(n, t, w);
  const TracePoint& a = p[k];
  const TracePoint& b = p[k + 1];
  return TracePoint((1 - w) * a.x + w * b.x, (1 - w) * a.y + w * b.y, (1 - w) * a.z + w * b.z);
}

TraceTransform lightTransformAt(const TraceTransform* tm, int n, double t) {
  if (!tm || n <= 0) return TraceTransform(Transform(Matrix(1), Vector(0.0f, 0.0f, 0.0f)));
  if (n == 1) return tm[0];
  double w = 0.0;
  const int k = motionSampleInterval(n, t, w);
  const TraceTransform& a = tm[k];
  const TraceTransform& b = tm[k + 1];
  // Starting from a copy keeps the earlier sample's value for whatever the blend does not set.
  TraceTransform r = a;
  const float wf = float(w);
  for (int i = 0; i < 3; ++i) r.m.f[i] = a.m.f[i] * (1.0f - wf) + b.m.f[i] * wf;
  r.offs = TracePoint((1 - w) * a.offs.x + w * b.offs.x, (1 - w) * a.offs.y + w * b.offs.y,
                      (1 - w) * a.offs.z + w * b.offs.z);
  return r;
}

Color lightColorAt(const Color* c, int n, float t) {
  if (!c || n <= 0) return Color(0.0f, 0.0f, 0.0f);
  if (n == 1) return c[0];
  const int k = n - 1;
  const float f = float(k) * t;
  int i = int(std::floor(f));
  if (i < 0) i = 0;
  // Returns before c[i + 1] could run past the end. Three colours at t = 0.75 give i = 1 and w =
  // 0.5, the mean of the last two.
  if (i >= k) return c[k];
  const float w = t < 0.0f ? 0.0f : f - float(i);
  return c[i] * (1.0f - w) + c[i + 1] * w;
}

}  // namespace NUtils
