// The frame choice of animated proxies.
#include "plugins/geometry/meshfile/animframes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace NUtils {
namespace {

TEST(ProxyFrames, EachPlaybackTypeFollowsItsFormula) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    int frames, type;
    float speed, offset;
    int frame;
    float time, rate;
    bool animated;
  };
  // Each row gives the inputs, then the expected time, rate and animated flag. "Loop from an
  // offset" works out as 3 * 0.5 + 1.25 = 2.75; "loop backwards" reaches -2, which wraps to -2 + 5
  // = 3. A NaN in ping-pong fails the test for the way out, so its rate is -1.
  const Case cases[] = {
      {"one frame", 1, PROXY_ANIM_LOOP, 2, 3, 7, 0, 1, false},
      {"no frames", 0, PROXY_ANIM_PINGPONG, 2, 3, 7, 0, 1, false},
      {"loop", 5, PROXY_ANIM_LOOP, 1, 0, 12, 2, 1, true},
      {"loop backwards", 5, PROXY_ANIM_LOOP, -1, 0, 2, 3, -1, true},
      {"loop from an offset at half speed", 5, PROXY_ANIM_LOOP, 0.5f, 1.25f, 3, 2.75f, 0.5f, true},
      {"an unknown type loops", 5, 9, 1, 0, 12, 2, 1, true},
      {"once past the end", 5, PROXY_ANIM_ONCE, 1, 0, 9, 4, 1, true},
      {"once before the start", 5, PROXY_ANIM_ONCE, 1, 0, -3, 0, 1, true},
      {"once inside", 5, PROXY_ANIM_ONCE, 1, 0.5f, 2, 2.5f, 1, true},
      {"still past the end", 5, PROXY_ANIM_STILL, 1, 7.5f, 3, 4, 0, true},
      {"still", 5, PROXY_ANIM_STILL, 3, 1.5f, 3, 1.5f, 0, true},
      {"still below the start", 5, PROXY_ANIM_STILL, 1, -2, 3, 0, 0, true},
      {"ping-pong from below zero", 4, PROXY_ANIM_PINGPONG, 1, 0, -1, 2, -1, true},
      {"NaN offset, loop", 5, PROXY_ANIM_LOOP, 1, nan, 3, nan, 1, true},
      {"NaN offset, once: the last frame", 5, PROXY_ANIM_ONCE, 1, nan, 3, 4, 1, true},
      {"NaN offset, ping-pong", 5, PROXY_ANIM_PINGPONG, 1, nan, 3, nan, -1, true},
      {"NaN offset, still: the last frame", 5, PROXY_ANIM_STILL, 1, nan, 3, 4, 0, true},
  };
  for (const Case& c : cases) {
    const ProxyFrameChoice got = chooseProxyFrame(c.frames, c.type, c.speed, c.offset, c.frame);
    // NaN compares unequal even to itself, so an expected NaN needs a check of its own.
    if (std::isnan(c.time)) {
      EXPECT_TRUE(std::isnan(got.time)) << c.name;
    } else {
      EXPECT_FLOAT_EQ(got.time, c.time) << c.name;
    }
    EXPECT_FLOAT_EQ(got.playbackRate, c.rate) << c.name;
    EXPECT_EQ(got.animated, c.animated) << c.name;
  }
  // Ping-pong over four frames: the turn shows the last frame twice and the way back ends at 2.
  const float shown[] = {0, 1, 2, 3, 3, 2, 0, 1};
  // Eight frames run through one whole period of 6 and two frames into the next.
  for (int f = 0; f < 8; ++f) {
    const ProxyFrameChoice got = chooseProxyFrame(4, PROXY_ANIM_PINGPONG, 1, 0, f);
    EXPECT_FLOAT_EQ(got.time, shown[f]) << "frame " << f;
    // Frames 3 and 4 both show time 3, but only frame 4 is on the way back: at y = 3 the frame
    // count 4 is still greater, so the rate stays positive.
    EXPECT_FLOAT_EQ(got.playbackRate, f == 4 || f == 5 ? -1.0f : 1.0f) << "frame " << f;
  }
}

}  // namespace
}  // namespace NUtils
