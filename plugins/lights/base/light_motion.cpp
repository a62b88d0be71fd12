#include "plugins/lights/base/light_motion.h"

#include <cmath>

namespace NUtils {

TracePoint lightPositionAt(const TracePoint* p, int n, double t) {
  if (!p || n <= 0) return TracePoint(0.0, 0.0, 0.0);
  if (n == 1) return p[0];
  const double f = double(n - 1) * t;
  int k = int(std::floor(f));
  if (k < 0) k = 0;
  if (k > n - 1) k = n - 1;
  double w = f - k;
  if (k == n - 1) {
    k = n - 2;
    w = 1.0;
  }
  if (t < 0.0) w = 0.0;  // before the shutter: the first sample
  const TracePoint& a = p[k];
  const TracePoint& b = p[k + 1];
  return TracePoint((1 - w) * a.x + w * b.x, (1 - w) * a.y + w * b.y, (1 - w) * a.z + w * b.z);
}

Color lightColorAt(const Color* c, int n, float t) {
  if (!c || n <= 0) return Color(0.0f, 0.0f, 0.0f);
  if (n == 1) return c[0];
  const int k = n - 1;
  const float f = float(k) * t;
  int i = int(std::floor(f));
  if (i < 0) i = 0;
  if (i >= k) return c[k];
  const float w = t < 0.0f ? 0.0f : f - float(i);
  return c[i] * (1.0f - w) + c[i + 1] * w;
}

}  // namespace NUtils
