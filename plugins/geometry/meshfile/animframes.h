// The frame of an animated proxy file shown at a scene frame.
#pragma once

namespace NUtils {

enum ProxyAnimType : int {
  PROXY_ANIM_LOOP = 0,
  PROXY_ANIM_ONCE = 1,
  PROXY_ANIM_PINGPONG = 2,
  PROXY_ANIM_STILL = 3,
};

struct ProxyFrameChoice {
  // The reader's current time, in file frames.
  float time = 0.0f;
  // File frames the proxy advances per scene frame (negative on ping-pong's way back, 0 when
  // still); vertex velocities are scaled by it.
  float playbackRate = 1.0f;
  // Whether the file has more than one frame.
  bool animated = false;
};

// The time in a file of numFrames frames at scene frame `frame`: loop (any unknown type too),
// once, ping-pong or still, at `speed` file frames per scene frame from `offset`. Computed in
// double precision with the comparisons as the formulas write them: a NaN value becomes the last
// frame where a clamp tests "not below the frame count" and stays NaN elsewhere (the reader then
// shows frame 0).
ProxyFrameChoice chooseProxyFrame(int numFrames, int animType, float speed, float offset, int frame);

}  // namespace NUtils
