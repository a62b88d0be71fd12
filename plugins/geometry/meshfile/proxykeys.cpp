/*
 * Turns a node's object-to-world keys into the keys a proxy is traced with, and turns such keys
 * back into the velocity of a hit point. A result marked as moving holds at least two keys, so a
 * velocity lookup finds a pair to difference.
 */
#include "plugins/geometry/meshfile/proxykeys.h"

#include <cmath>

namespace NUtils {

ProxyKeys prepareProxyKeys(const TraceTransform* keys, const double* times, int count, float scale, bool animated,
                           float playbackRate, const ProxyMotion& motion) {
  ProxyKeys out;
  if (!keys || !times || count <= 0) return out;
  out.transforms.assign(keys, keys + count);
  out.times.assign(times, times + count);
  if (scale != 1.0f)
    for (TraceTransform& t : out.transforms)
      for (Vector& column : t.m.f) column *= scale;
  out.moving = motion.motionBlur && (count > 1 || animated);
  if (out.moving && count == 1) {
    if (motion.frameEnd > motion.frameStart) {
      out.transforms.push_back(out.transforms[0]);
      out.times = {motion.frameStart, motion.frameEnd};
    } else {
      out.moving = false;
    }
  }
  if (out.moving) {
    const float s = motion.duration * playbackRate;
    // The finite test comes first because NaN fails both comparisons and would pass through the
    // clamp. A duration of 0.5 at rate 3 gives 1.5, stored as 1.
    out.vertexTimeScale = !std::isfinite(s) ? 0.0f : s < -1.0f ? -1.0f : s > 1.0f ? 1.0f : s;
  }
  return out;
}

Vector proxyHitVelocity(const ProxyKeys& keys, int keyIndex, const Vector& p, const Vector& velocity, double interval) {
  const int count = int(keys.transforms.size());
  if (count == 0 || int(keys.times.size()) != count) return Vector(0.0f, 0.0f, 0.0f);
  if (count == 1) return keys.transforms[0].m * (velocity * float(interval));
  // Key count - 2 is the last one with a successor: with three keys, index 5 becomes 1.
  const int k = keyIndex < 0 ? 0 : keyIndex > count - 2 ? count - 2 : keyIndex;
  const double d = keys.times[size_t(k) + 1] - keys.times[size_t(k)];
  if (!(d > 0.0)) return Vector(0.0f, 0.0f, 0.0f);
  const TracePoint a = keys.transforms[size_t(k)] * TracePoint(p);
  const TracePoint b = keys.transforms[size_t(k) + 1] * TracePoint(p + velocity * float(d));
  const double s = interval / d;
  return Vector((b.x - a.x) * s, (b.y - a.y) * s, (b.z - a.z) * s);
}

}  // namespace NUtils
