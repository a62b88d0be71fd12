// The output objects of the library's types: texture interfaces embedded in a plug-in instance and
// published under an output parameter's name. They name no owning plug-in (getPlugin answers
// null, so releasing one does nothing), hold only the input references their formula reads
// (copied from the instance at frame begin) and keep no result between calls.
#pragma once

#include <algorithm>
#include <initializer_list>

#include "sdk/interfaces/textures.h"

namespace nyra_TexSampler {
using namespace NUtils;

struct ColorOutput : TextureInterface {
  PluginBase* getPlugin() override { return nullptr; }
};
struct FloatOutput : TextureFloatInterface {
  PluginBase* getPlugin() override { return nullptr; }
};
struct VectorOutput : TextureVectorInterface {
  PluginBase* getPlugin() override { return nullptr; }
};

// The smallest and largest of op over the four pairs of ends of [alo, ahi] and [blo, bhi].
template <class Op>
inline void rangeOfEnds(float alo, float ahi, float blo, float bhi, Op op, float& lo, float& hi) {
  const float v[4] = {op(alo, blo), op(alo, bhi), op(ahi, blo), op(ahi, bhi)};
  lo = std::min(std::min(v[0], v[1]), std::min(v[2], v[3]));
  hi = std::max(std::max(v[0], v[1]), std::max(v[2], v[3]));
}

inline float mulOp(float a, float b) { return a * b; }

// The input's bounds, or [fallback, fallback] while it is unset.
inline void floatBounds(TextureFloatInterface* input, float fallback, float& lo, float& hi) {
  if (input) {
    input->getTexFloatBounds(lo, hi);
  } else {
    lo = hi = fallback;
  }
}
inline Vector gradientOf(TextureFloatInterface* input, const NyraContext& rc) {
  return input ? input->getFloatBumpGradient(rc) : Vector(0.0f, 0.0f, 0.0f);
}

}  // namespace nyra_TexSampler
