/*
 * Composites a list of textures from first to last into one running colour. frameBegin resolves
 * the layers and their modes into two parallel arrays, evalColor folds them with blendLayer, and
 * frameEnd empties them, so lookups belong between those two calls. evalColorBounds walks the same
 * arrays and folds intervals with blendLayerBounds. A new blend mode therefore touches the colour
 * switch, the alpha switch and the bounds.
 */
#include "plugins/textures/layered/tex_layered.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "core/renderer.h"
#include "plugins/textures/base/frame_lists.h"
#include "plugins/textures/base/texture_inputs.h"

namespace nyra_TexLayered {

namespace {

// A is the result so far, C the layer's channel and a the layer's alpha. Many modes fade from A to
// a combined value by a: Over with A 0.2, C 0.8 and a 0.25 gives 0.15 + 0.2 = 0.35. Illuminate
// doubles the product, so a C of 0.5 leaves A as it was.
float blendChannel(int mode, float A, float C, float a) {
  switch (mode) {
    case blendNone:
      return C;
    case blendOver:
      return A * (1.0f - a) + C * a;
    case blendIn:
      return A * a;
    case blendOut:
      return A * (1.0f - a);
    case blendAdd:
      return A + C * a;
    case blendSubtract:
      return A - C * a;
    case blendMultiply:
      return A * (1.0f - a) + C * A * a;
    case blendDifference:
      return A * (1.0f - a) + std::fabs(C - A) * a;
    case blendLighten:
      return A * (1.0f - a) + std::max(C, A) * a;
    case blendDarken:
      return A * (1.0f - a) + std::min(C, A) * a;
    case blendSaturate:
      return A + C * A * a;
    case blendDesaturate:
      return A - C * A * a;
    case blendIlluminate:
      return A * (1.0f - a) + 2.0f * C * A * a;
    default:
      return A;
  }
}

// The smallest and largest of f over every corner of the operands' intervals.
struct Interval {
  float lo, hi;
};
// Corners are enough because each function passed in is linear in each argument taken alone, so
// its extremes lie at interval ends. Unused operands default to [0, 0] and merely repeat the same
// values. A function that bends within an interval would need more than its corners.
template <class F>
Interval range(F f, Interval p, Interval q, Interval r = {0.0f, 0.0f}, Interval s = {0.0f, 0.0f}) {
  Interval out{1e30f, -1e30f};
  for (float a : {p.lo, p.hi})
    for (float b : {q.lo, q.hi})
      for (float c : {r.lo, r.hi})
        for (float d : {s.lo, s.hi}) {
          const float v = f(a, b, c, d);
          out.lo = std::min(out.lo, v);
          out.hi = std::max(out.hi, v);
        }
  return out;
}


}  // namespace

void blendLayer(int mode, AColor& A, const AColor& C) {
  // Colours are weighted by the layer's alpha, not by the alpha accumulated in A.
  const float a = C.alpha;
  for (int k = 0; k < 3; ++k) colorChannel(A, k) = blendChannel(mode, colorChannel(A, k), colorChannel(C, k), a);
  switch (mode) {
    case blendNone:
      A.alpha = a;
      break;
    case blendOver:
      // Coverage adds up through what stays uncovered: 0.5 over 0.5 gives 1 - 0.5 * 0.5 = 0.75.
      A.alpha = 1.0f - (1.0f - A.alpha) * (1.0f - a);
      break;
    case blendIn:
      A.alpha *= a;
      break;
    case blendOut:
      A.alpha *= 1.0f - a;
      break;
    // The remaining modes change colour only and keep the alpha from below.
    default:
      break;
  }
}

void blendLayerBounds(int mode, AColor& lo, AColor& hi, const AColor& cl, const AColor& ch) {
  if (mode == blendNone) {
    lo = cl;
    hi = ch;
    return;
  }
  if (mode < blendOver || mode > blendSubtract) {
    for (int k = 0; k < 4; ++k) {
      colorChannel(lo, k) = std::min(colorChannel(lo, k), colorChannel(cl, k));
      colorChannel(hi, k) = std::max(colorChannel(hi, k), colorChannel(ch, k));
    }
    return;
  }
  const Interval x{cl.alpha, ch.alpha};
  Interval widened[4];
  for (int k = 0; k < 4; ++k) {
    const Interval A{colorChannel(lo, k), colorChannel(hi, k)};
    const Interval C{colorChannel(cl, k), colorChannel(ch, k)};
    // Alpha keeps this value for Add and Subtract, matching blendLayer, which leaves alpha alone
    // in those modes.
    Interval r = A;
    if (k < 3) {
      switch (mode) {
        case blendOver:
          // The layer's alpha goes in twice as independent operands, xa and y. The range can come
          // out wider than the real one, but not narrower.
          r = range([](float c, float xa, float a, float y) { return c * xa + a * (1.0f - y); }, C, x, A, x);
          break;
        case blendIn:
          r = range([](float a, float xa, float, float) { return a * xa; }, A, x);
          break;
        case blendOut:
          r = range([](float a, float xa, float, float) { return a * (1.0f - xa); }, A, x);
          break;
        case blendAdd:
          r = range([](float a, float c, float xa, float) { return a + c * xa; }, A, C, x);
          break;
        // Only Subtract arrives here, as the checks above have dealt with the modes outside Over
        // to Subtract.
        default:
          r = range([](float a, float c, float xa, float) { return a - c * xa; }, A, C, x);
          break;
      }
    } else if (mode == blendOver) {
      r = range([](float a, float xa, float, float) { return 1.0f - (1.0f - a) * (1.0f - xa); }, A, x);
    } else if (mode == blendIn) {
      r = range([](float a, float xa, float, float) { return a * xa; }, A, x);
    } else if (mode == blendOut) {
      r = range([](float a, float xa, float, float) { return a * (1.0f - xa); }, A, x);
    }
    // The old interval is kept inside the new one, so a layer in these modes can only widen the
    // bounds.
    widened[k] = Interval{std::min(A.lo, r.lo), std::max(A.hi, r.hi)};
  }
  for (int k = 0; k < 4; ++k) {
    colorChannel(lo, k) = widened[k].lo;
    colorChannel(hi, k) = widened[k].hi;
  }
}

void TexLayered::frameBegin(NyraRenderer* renderer) {
  CommonTexture::frameBegin(renderer);
  // Without a renderer the modes are read at time 0.
  const double t = renderer ? renderer->getFrameData().t : 0.0;
  // Null entries stay in place so that index i still pairs a layer with its own mode.
  layerTextures.assign(size_t(layers.count()), nullptr);
  for (int i = 0; i < layers.count(); ++i)
    if (PluginBase* p = layers[i]) layerTextures[size_t(i)] = static_cast<TextureInterface*>(p->newInterface(EXT_TEXTURE));
  NyraPluginParameter* modes = getParameter("blend_modes");
  const int m = frameListCount(modes, t);
  // Sized for the longer of the two lists, so the copy below and the lookups by layer index both
  // stay in range. Three layers with one mode give that mode, then Over twice.
  layerModes.assign(std::max(layerTextures.size(), size_t(m)), blendOver);
  for (int i = 0; i < m; ++i) layerModes[size_t(i)] = modes->getInt(i, t);
}

void TexLayered::frameEnd(NyraRenderer* renderer) {
  CommonTexture::frameEnd(renderer);
  // Once this is empty, evalColor has no layer to visit and returns zero.
  layerTextures.clear();
  layerTextures.shrink_to_fit();
  layerModes.clear();
  layerModes.shrink_to_fit();
}

AColor TexLayered::evalColor(const NyraContext& rc, bool&) {
  AColor A(0.0f, 0.0f, 0.0f, 0.0f);
  for (size_t i = 0; i < layerTextures.size(); ++i)
    if (TextureInterface* layer = layerTextures[i]) blendLayer(layerModes[i], A, layer->getTexColor(rc));
  // Subtract and Desaturate can take a channel below zero. Clamping waits until the last layer, so
  // later layers still work on the negative value.
  for (int k = 0; k < 3; ++k) colorChannel(A, k) = std::max(0.0f, colorChannel(A, k));
  if (alpha) {
    const float f = alpha->getTexFloat(rc);
    A.color *= f;
    // This equals A.alpha * f, so alpha scales like the colour: 0.5 with f of 0.5 gives 0.25.
    A.alpha = f - (1.0f - A.alpha) * f;
  }
  return A;
}

void TexLayered::evalColorBounds(AColor& low, AColor& high) {
  // With no layers evalColor stays at zero, and the alpha texture cannot change that, since f - (1
  // - 0) * f is 0 as well.
  if (layerTextures.empty()) {
    low = high = AColor(0.0f, 0.0f, 0.0f, 0.0f);
    return;
  }
  low = AColor(1e18f, 1e18f, 1e18f, 1e18f);
  high = AColor(-1e18f, -1e18f, -1e18f, -1e18f);
  for (size_t i = 0; i < layerTextures.size(); ++i) {
    TextureInterface* layer = layerTextures[i];
    // Skips the same layers as evalColor, so both fold the same sequence.
    if (!layer) continue;
    AColor cl, ch;
    layer->getTexColorBounds(cl, ch);
    blendLayerBounds(layerModes[i], low, high, cl, ch);
  }
}

}  // namespace nyra_TexLayered
