// The colour inputs of a texture: looked up at the shading context with the texture's own fallback
// where the input is unset, their bounds gathered channel by channel, and the linear blend of two
// colours on all four channels.
#pragma once

#include <cmath>
#include <initializer_list>

#include "sdk/interfaces/textures.h"

namespace NUtils {

// Channel k of a colour: red, green and blue for 0 to 2, the alpha for 3.
inline float& colorChannel(AColor& c, int k) {
  return k == 0 ? c.color.r : k == 1 ? c.color.g : k == 2 ? c.color.b : c.alpha;
}
inline float colorChannel(const AColor& c, int k) { return colorChannel(const_cast<AColor&>(c), k); }

// The input's colour at the context, or the fallback when the input is unset.
inline AColor inputColor(TextureInterface* input, const NyraContext& rc, const AColor& fallback) {
  return input ? input->getTexColor(rc) : fallback;
}

// The float input's value at the context, or the fallback when the input is unset.
inline float inputFloat(TextureFloatInterface* input, const NyraContext& rc, float fallback) {
  return input ? input->getTexFloat(rc) : fallback;
}

// The input's bounds, or the fallback as both when the input is unset.
inline void inputBounds(TextureInterface* input, const AColor& fallback, AColor& low, AColor& high) {
  if (input) {
    input->getTexColorBounds(low, high);
  } else {
    low = fallback;
    high = fallback;
  }
}

// Widens [low, high] channel by channel to hold [l, h].
inline void widenBounds(AColor& low, AColor& high, const AColor& l, const AColor& h) {
  low = AColor(std::fmin(low.color.r, l.color.r), std::fmin(low.color.g, l.color.g), std::fmin(low.color.b, l.color.b),
               std::fmin(low.alpha, l.alpha));
  high = AColor(std::fmax(high.color.r, h.color.r), std::fmax(high.color.g, h.color.g),
                std::fmax(high.color.b, h.color.b), std::fmax(high.alpha, h.alpha));
}

// The bounds of a set of inputs, each unset one counting as its fallback.
struct BoundsInput {
  TextureInterface* input;
  AColor fallback;
};
inline void gatherInputBounds(std::initializer_list<BoundsInput> inputs, AColor& low, AColor& high) {
  low = AColor(1e18f, 1e18f, 1e18f, 1e18f);
  high = AColor(-1e18f, -1e18f, -1e18f, -1e18f);
  for (const BoundsInput& i : inputs) {
    AColor l, h;
    inputBounds(i.input, i.fallback, l, h);
    widenBounds(low, high, l, h);
  }
}

// a (1 - t) + b t on all four channels.
inline AColor blendColors(const AColor& a, const AColor& b, float t) {
  const float s = 1.0f - t;
  return AColor(a.color.r * s + b.color.r * t, a.color.g * s + b.color.g * t, a.color.b * s + b.color.b * t,
                a.alpha * s + b.alpha * t);
}

}  // namespace NUtils
