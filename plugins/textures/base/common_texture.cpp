/*
 * Turns the raw colour of a derived texture into its final one and keeps the result per render
 * thread. getTexColor looks in the cache, calls evalColor on a miss, settles missing uvw and very
 * negative alpha, then passes the colour through adjustColor and stores it. Bounds and bump
 * gradient take separate paths that never touch this cache. The output objects point back to the
 * texture and derive their values from its methods. The cache tables and the shared noise are
 * released in renderEnd, and frameBegin has to run before the lookups of a new frame.
 */
#include "plugins/textures/base/common_texture.h"

#include <algorithm>
#include <cstring>

#include "core/renderer.h"

namespace NUtils {

namespace {

// Only the low side is bounded: 1.5 becomes 0, while -0.5 becomes 1.5.
inline float invertComponent(float x) { return std::max(0.0f, 1.0f - x); }
inline float mean3(const AColor& c) { return (c.color.r + c.color.g + c.color.b) / 3.0f; }
inline float weightedIntensity(const AColor& c) { return 0.3f * c.color.r + 0.59f * c.color.g + 0.11f * c.color.b; }

void invertColor(AColor& c, bool alphaToo) {
  c.color.r = invertComponent(c.color.r);
  c.color.g = invertComponent(c.color.g);
  c.color.b = invertComponent(c.color.b);
  if (alphaToo) c.alpha = invertComponent(c.alpha);
}

// The interval [lo, hi] after an operation on its ends with the interval [a, b]: the smallest and
// the largest of the four results.
template <class Op>
void combineInterval(float& lo, float& hi, float a, float b, Op op) {
  // All four results are taken before lo and hi are overwritten. With mixed signs the extremes can
  // come from any pair: [-1, 2] times [-3, 4] gives 3, -4, -6 and 8, hence [-6, 8].
  const float v[4] = {op(lo, a), op(lo, b), op(hi, a), op(hi, b)};
  lo = *std::min_element(v, v + 4);
  hi = *std::max_element(v, v + 4);
}
const auto multiply = [](float x, float y) { return x * y; };
const auto add = [](float x, float y) { return x + y; };

// The rgb intervals of [low, high] combined with those of a connected texture's bounds.
template <class Op>
void combineColor(AColor& low, AColor& high, TextureInterface* tex, Op op) {
  // An unconnected texture leaves the intervals as they are. Alpha is left out because it has a
  // multiplier and an offset of its own.
  if (!tex) return;
  AColor l, h;
  tex->getTexColorBounds(l, h);
  combineInterval(low.color.r, high.color.r, l.color.r, h.color.r, op);
  combineInterval(low.color.g, high.color.g, l.color.g, h.color.g, op);
  combineInterval(low.color.b, high.color.b, l.color.b, h.color.b, op);
}

}  // namespace

// ---- outputs ----

AColor CommonTransparencyTex::getTexColor(const NyraContext& rc) {
  const float a = tex->getTexColor(rc).alpha;
  return AColor(1.0f - a, 1.0f - a, 1.0f - a, 1.0f);
}
void CommonTransparencyTex::getTexColorBounds(AColor& low, AColor& high) { tex->getTexColorBounds(low, high); }
Vector CommonTransparencyTex::getColorBumpGradient(const NyraContext& rc) { return -tex->getColorBumpGradient(rc); }

float CommonAlphaTex::getTexFloat(const NyraContext& rc) { return tex->getTexColor(rc).alpha; }
void CommonAlphaTex::getTexFloatBounds(float& low, float& high) {
  AColor lo, hi;
  tex->getTexColorBounds(lo, hi);
  low = lo.alpha;
  high = hi.alpha;
}

PluginInterface* CommonIntensTex::newInterface(InterfaceID id) {
  // The cast decides which base the returned pointer stands for, so a caller must cast it back to
  // the very interface it asked for.
  if (id == EXT_TEXTURE_FLOAT) return static_cast<TextureFloatInterface*>(this);
  if (id == EXT_RTTEX) return static_cast<RTTexInterface*>(this);
  return nullptr;
}
float CommonIntensTex::getTexFloat(const NyraContext& rc) { return mean3(tex->getTexColor(rc)); }
void CommonIntensTex::getTexFloatBounds(float& low, float& high) {
  AColor lo, hi;
  tex->getTexColorBounds(lo, hi);
  // The mean rises with each channel, so the means of the two ends enclose the mean of a colour
  // between them.
  low = mean3(lo);
  high = mean3(hi);
}
Vector CommonIntensTex::getFloatBumpGradient(const NyraContext& rc) { return tex->getColorBumpGradient(rc); }

int CommonIntensTex::getRTTexSource(const char*, const char*, const char* sourceKind, ShaderSource& source,
                                    OCLData& oclData) {
  if (!sourceKind || std::strcmp(sourceKind, "MaterialDescriptor") != 0) return 0;
  PluginBase* plugin = tex ? tex->getPlugin() : nullptr;
  if (auto* rt = plugin ? static_cast<RTTexInterface*>(plugin->newInterface(EXT_RTTEX)) : nullptr)
    rt->getRTTexSource("color", "", sourceKind, source, oclData);
  // Also reached when the texture has no plug-in or no such interface, so 1 does not tell that
  // source was added.
  return 1;
}

// ---- the texture ----

CommonTexture::CommonTexture(NyraPluginDesc* desc, int flags_) : NyraTexture(desc), flags(flags_) {
  // The outputs are members of the texture, so these back pointers live exactly as long as what
  // they point to.
  transparencyOut.tex = this;
  alphaOut.tex = this;
  intensityOut.tex = this;
  if (paramList) paramList->setOutputParamCache("out_intensity", static_cast<TextureFloatInterface*>(&intensityOut));
}

// Covers a texture destroyed without a renderEnd.
CommonTexture::~CommonTexture() { resultCaches.free(); }

AColor CommonTexture::adjustColor(const NyraContext& rc, AColor c, int compatibility) const {
  // The unadjusted path returns before the multipliers, offsets and alpha rules, and leaves alpha
  // alone. The sign change has no "1 -" and no bound at 0, so 0.3 becomes -0.3.
  if (rc.rayFlags & rayFlagUnadjusted) {
    if (invert) {
      c.color.r = -c.color.r;
      c.color.g = -c.color.g;
      c.color.b = -c.color.b;
    }
    return c;
  }
  // The place of the inversion changes the result. For a channel of 0.2 and a multiplier of 0.5,
  // inverting here gives (1 - 0.2) * 0.5 = 0.4, while inverting last gives 1 - 0.1 = 0.9. A
  // compatibility other than 0 or 1 gets only the multipliers and offsets.
  if (compatibility == 1) {
    if (invert) invertColor(c, invert_alpha != 0);
    if (alpha_from_intensity) c.alpha = weightedIntensity(c);
  }
  if (color_mult) {
    const AColor m = color_mult->getTexColor(rc);
    c.color.r *= m.color.r;
    c.color.g *= m.color.g;
    c.color.b *= m.color.b;
  }
  if (color_offset) {
    const AColor o = color_offset->getTexColor(rc);
    c.color.r += o.color.r;
    c.color.g += o.color.g;
    c.color.b += o.color.b;
  }
  // Under compatibility 1 this scales an alpha already taken from intensity; under 0 such an alpha
  // replaces the scaled one further down.
  if (alpha_mult) c.alpha *= alpha_mult->getTexFloat(rc);
  if (alpha_offset) c.alpha += alpha_offset->getTexFloat(rc);
  if (compatibility == 0) {
    if (invert) invertColor(c, invert_alpha != 0);
    if (alpha_from_intensity == 1) c.alpha = mean3(c);
    else if (alpha_from_intensity == 2) c.alpha = 1.0f;
  }
  return c;
}

AColor CommonTexture::getTexColor(const NyraContext& rc) {
  const bool useCache = !resultCaches.empty() && (rc.rayFlags & rayFlagNoCaches) == 0;
  if (useCache)
    if (const ResultEntry* e = resultCaches.find(rc)) return e->color;

  bool valid = true;
  AColor c = evalColor(rc, valid);
  // These returns bypass adjustColor and the cache, so invert, the multipliers and the offsets
  // have no effect on the substitute colour.
  if (!valid) {
    if (!nouvw_color) return AColor(0.5f, 0.5f, 0.5f, 1.0f);
    AColor n = nouvw_color->getTexColor(rc);
    if (compatibility_with == 1) n.alpha = weightedIntensity(n);
    return n;
  }
  // Under compatibility 0 such an alpha discards the colour and skips the adjustments, so an
  // offset or inversion cannot bring it back. Otherwise the colour is kept and adjusted with alpha
  // 0.
  if (c.alpha < -5e17f) {
    if (compatibility_with == 0) return AColor(0.0f, 0.0f, 0.0f, 0.0f);
    c.alpha = 0.0f;
  }
  c = adjustColor(rc, c, compatibility_with);
  // Unadjusted values are not what the cache holds.
  if (useCache && (rc.rayFlags & rayFlagUnadjusted) == 0)
    if (ResultEntry* e = resultCaches.store(rc)) e->color = c;
  return c;
}

void CommonTexture::getTexColorBounds(AColor& low, AColor& high) {
  evalColorBounds(low, high);
  if (invert) {
    // Inversion swaps the order of the ends, so they are sorted again: [0.2, 0.7] gives 0.8 and
    // 0.3, stored as [0.3, 0.8].
    auto flip = [](float& lo, float& hi) {
      const float a = invertComponent(lo), b = invertComponent(hi);
      lo = std::min(a, b);
      hi = std::max(a, b);
    };
    flip(low.color.r, high.color.r);
    flip(low.color.g, high.color.g);
    flip(low.color.b, high.color.b);
    if (invert_alpha) flip(low.alpha, high.alpha);
  }
  if (alpha_from_intensity) {
    low.alpha = mean3(low);
    high.alpha = mean3(high);
  }
  combineColor(low, high, color_mult, multiply);
  combineColor(low, high, color_offset, add);
  if (alpha_mult) {
    float l, h;
    alpha_mult->getTexFloatBounds(l, h);
    combineInterval(low.alpha, high.alpha, l, h, multiply);
  }
  if (alpha_offset) {
    float l, h;
    alpha_offset->getTexFloatBounds(l, h);
    combineInterval(low.alpha, high.alpha, l, h, add);
  }
}

Vector CommonTexture::getColorBumpGradient(const NyraContext& rc) {
  bool valid = true;
  Vector g = evalBumpGradient(rc, valid);
  if (!valid) return nouvw_color ? nouvw_color->getColorBumpGradient(rc) : Vector(0.0f, 0.0f, 0.0f);
  if (compatibility_with == 1) {
    if (invert) g = -g;
    if (color_mult) {
      // The flag is needed only for the call; validity was already settled by evalBumpGradient
      // above.
      bool rawValid = true;
      const float T = mean3(evalColor(rc, rawValid));
      const float M = mean3(color_mult->getTexColor(rc));
      const Vector G = color_mult->getColorBumpGradient(rc);
      // Product rule on the channel means: with T = 0.5 and M = 0.8 the result is 0.8 g + 0.5 G.
      g = g * M + G * T;
    }
  } else if (compatibility_with == 0) {
    if (invert) g = -g;
  }
  return g;
}

void CommonTexture::renderBegin(NyraRenderer* renderer) {
  resultCaches.create(renderer);
  // A noise still held from an earlier renderBegin is given back first, so that each acquisition
  // is matched by one release.
  if (noise) releaseSharedNoise(renderer, noise);
  noise = (flags & commonTextureNeedsNoise) ? getSharedNoise(renderer) : nullptr;
}

void CommonTexture::renderEnd(NyraRenderer* renderer) {
  resultCaches.free();
  if (noise) releaseSharedNoise(renderer, noise);
  noise = nullptr;
}

void CommonTexture::frameBegin(NyraRenderer* renderer) {
  NyraTexture::frameBegin(renderer);
  // Serves a frame begun without renderBegin. The keys are then cleared so that a result of the
  // previous frame cannot be found again.
  if (resultCaches.empty()) resultCaches.create(renderer);
  resultCaches.clearKeys();
}

}  // namespace NUtils
