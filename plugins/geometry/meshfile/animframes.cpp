/*
 * Turns a scene frame into a time in the file: speed and offset give a raw time x, which the
 * playback type then wraps or clamps. Files of at most one frame return the defaults first, which
 * also keeps the ping-pong period above zero.
 */
#include "plugins/geometry/meshfile/animframes.h"

#include <cmath>

namespace NUtils {

ProxyFrameChoice chooseProxyFrame(int numFrames, int animType, float speed, float offset, int frame) {
  ProxyFrameChoice c;
  if (numFrames <= 1) return c;
  c.animated = true;
  c.playbackRate = speed;
  const double n = numFrames;
  const double x = double(frame) * double(speed) + double(offset);
  double v;
  switch (animType) {
    case PROXY_ANIM_ONCE:
      v = x;
      if (!(n > v)) v = n - 1;
      if (v < 0) v = 0;
      break;
    case PROXY_ANIM_PINGPONG: {
      const double period = 2 * n - 2;
      // With 4 frames the period is 6: x = -1 leaves -1, wraps to 5 and shows 7 - 5 = 2.
      const double r = std::fmod(x, period);
      const double y = r >= 0 ? r : r + period;
      if (!(n > y)) {
        // The way back: 2n - 1 - y, so the turn shows the last frame twice.
        v = (2 * n - 1) - y;
        c.playbackRate = -speed;
      } else {
        v = y;
      }
      break;
    }
    case PROXY_ANIM_STILL:
      v = double(offset);
      if (!(n > v)) v = n - 1;
      if (v < 0) v = 0;
      c.playbackRate = 0.0f;
      break;
    default: {
      const double r = std::fmod(x, n);
      v = r >= 0 ? r : r + n;
      break;
    }
  }
  c.time = float(v);
  return c;
}

}  // namespace NUtils
