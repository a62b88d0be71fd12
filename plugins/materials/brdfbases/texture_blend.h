// The texture blends of the reflective and glass plug-ins' set-up.
#pragma once

#include <algorithm>
#include <cmath>

#include "core/shading/services.h"
#include "sdk/interfaces/context.h"
#include "sdk/interfaces/textures.h"

namespace NUtils {

// What lookup() answers while the context's path weight is multiplied by m; the weight comes back
// exactly.
template <class Lookup>
auto lookUpWeighted(const NyraContext& rc, float m, Lookup&& lookup) {
  NyraContext& w = const_cast<NyraContext&>(rc);
  const Color keep = w.rayWeight;
  w.rayWeight *= m;
  const auto value = lookup();
  w.rayWeight = keep;
  return value;
}

// A colour parameter under its texture: base x (1 - a m) + max(0, texture) x m, a the texture's
// alpha clamped to [0, 1], the texture looked up with the path weight multiplied by m. No
// texture, or m below 1e-12: the base. clampTexture false takes the texture's colour as it is.
inline Color blendTextureColor(const NyraContext& rc, const Color& base, TextureInterface* tex, float m,
                               bool clampTexture = true) {
  if (!tex || !(m >= 1e-12f)) return base;
  const AColor t = lookUpWeighted(rc, m, [&] { return tex->getTexColor(rc); });
  const float a = std::min(1.0f, std::max(0.0f, t.alpha));
  const Color c = clampTexture ? Color(std::max(0.0f, t.color.r), std::max(0.0f, t.color.g), std::max(0.0f, t.color.b))
                               : t.color;
  return base * (1.0f - a * m) + c * m;
}

// A base colour under a texture with two multipliers: base x (1 - m a) + m x tm x texture, the
// texture's colour as it is (unclamped) scaled by its own multiplier tm, a its alpha clamped to
// [0, 1], the texture looked up with the path weight multiplied by m. No texture, or m below 1e-12:
// the base.
inline Color combineColorTexture(const NyraContext& rc, TextureInterface* tex, const Color& base, float tm, float m) {
  if (!tex || !(m >= 1e-12f)) return base;
  const AColor t = lookUpWeighted(rc, m, [&] { return tex->getTexColor(rc); });
  const float a = std::min(1.0f, std::max(0.0f, t.alpha));
  return base * (1.0f - m * a) + t.color * (tm * m);
}

// A float parameter under its texture: max(0, texture) m + (1 - m) base (the texture as it is
// with clampTexture false).
inline float blendTextureFloat(const NyraContext& rc, float base, TextureFloatInterface* tex, float m,
                               bool clampTexture = true) {
  if (!tex || !(m >= 1e-12f)) return base;
  const float t = lookUpWeighted(rc, m, [&] { return tex->getTexFloat(rc); });
  return (clampTexture ? std::max(t, 0.0f) : t) * m + (1.0f - m) * base;
}

// A filter colour of linear workflow: raised to the gamma when it is not 1 (a NaN gamma counts
// as not 1).
inline Color linearWorkflowColor(const NyraContext& rc, const Color& c) {
  if (!rc.services || !rc.services->mtl.linearWorkflow) return c;
  const float g = rc.services->gamma;
  if (g == 1.0f) return c;
  return Color(std::pow(c.r, g), std::pow(c.g, g), std::pow(c.b, g));
}

}  // namespace NUtils
