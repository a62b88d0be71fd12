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
    out.vertexTimeScale = !std::isfinite(s) ? 0.0f : s < -1.0f ? -1.0f : s > 1.0f ? 1.0f : s;
  }
  return out;
}

}  // namespace NUtils
