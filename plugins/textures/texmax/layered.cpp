/*
 * Folds a list of textures, first to last, into one accumulated colour. At frame begin the plugin
 * lists and list parameters become four parallel arrays in which index i means the same layer;
 * evaluation only reads them, and frame end empties them. layer samples one entry with its weight,
 * and blendLayer merges it into the accumulator. The bump gradient repeats that fold and carries a
 * derivative beside the colour, so a change to a blend formula has to be made in both places. The
 * bounds walk the same arrays with ranges instead of samples.
 */
#include "plugins/textures/texmax/layered.h"

#include <algorithm>
#include <cmath>

#include "plugins/textures/base/texture_inputs.h"
#include "plugins/textures/texmax/color_math.h"
#include "plugins/textures/texmax/list_params.h"

namespace nyra_TexMax {

namespace {

std::vector<TextureInterface*> textureParts(const NyraPluginList& list) {
  // An empty list entry keeps a null slot, so later textures stay aligned with their masks, codes
  // and opacities.
  std::vector<TextureInterface*> parts(size_t(list.count()), nullptr);
  for (int i = 0; i < list.count(); ++i)
    if (PluginBase* p = list[i]) parts[size_t(i)] = static_cast<TextureInterface*>(p->newInterface(EXT_TEXTURE));
  return parts;
}

// One channel of the accumulator after a layer of colour c and weight e (codes 0 and 1 need the
// layer's alpha: blendLayer).
float blendChannel(int code, float a, float c, float e) {
  switch (code) {
    case 2:
      return a + c * e;
    case 3:
      return a - c * e;
    case 4:
      // The weight enters twice, once on c and once in the mix: a = 0.8, c = 0.5, e = 0.5 gives
      // 0.25 * 0.5 + 0.4 = 0.525. The e * e in evalBumpGradient follows from this.
      return std::min(c * e, a) * e + a * (1.0f - e);
    case 5:
      return c * a * e + a * (1.0f - e);
    case 6:
      // The guard avoids dividing by an accumulator near zero. The result can be negative: a = 0.5
      // and c = 0.2 give 1 - 0.8 / 0.5 = -0.6. e plays no part here.
      return std::fabs(a) > 1e-6f ? 1.0f - (1.0f - c) / a : 0.0f;
    case 8:
      return std::max(c * e, a) * e + a * (1.0f - e);
    case 9:
      return 1.0f - (1.0f - c) * (1.0f - a);
    case 10:
      // The test on c keeps the divisor above zero. a = 0.3 and c = 0.5 give 0.6.
      return c > 0.999999f ? 1.0f : std::min(1.0f, a / (1.0f - c));
    case 14:
      // Multiplies for a dark accumulator and screens for a bright one; both halves give c at a =
      // 0.5. Code 16 is the same formula with a and c exchanged.
      return a <= 0.5f ? 2.0f * a * c : c + (2.0f * a - 1.0f) - (2.0f * a - 1.0f) * c;
    case 15: {
      if (c <= 0.5f) return a - (1.0f - 2.0f * c) * a * (1.0f - a);
      // The polynomial and the square root both give 0.5 at a = 0.25, so the curve has no jump
      // there.
      const float d = a <= 0.25f ? ((16.0f * a - 12.0f) * a + 4.0f) * a : std::sqrt(a);
      return a + (2.0f * c - 1.0f) * (d - a);
    }
    case 16:
      return c <= 0.5f ? 2.0f * c * a : a + (2.0f * c - 1.0f) - (2.0f * c - 1.0f) * a;
    case 19:
      return std::fabs(c - a);
    case 20:
      return c + a - 2.0f * a * c;
    case 22:
      return a + a * c * e;
    default:
      // A code without a case leaves the accumulator as it was.
      return a;
  }
}

void blendLayer(int code, AColor& A, const AColor& C, float e) {
  if (code == 0) {
    // The layer's colour is not multiplied by its own alpha, so it is taken as premultiplied. Over
    // an empty accumulator the result is C.color * e with alpha e * C.alpha.
    const float k = 1.0f - e * C.alpha;
    A.color = C.color * e + A.color * k;
    A.alpha = 1.0f - (1.0f - A.alpha) * k;
    return;
  }
  if (code == 1) {
    // This is the average of the old accumulator and what code 0 would give; the accumulated alpha
    // stays unchanged.
    A.color = (C.color * e + A.color * (2.0f - e * C.alpha)) * 0.5f;
    return;
  }
  A.color.r = blendChannel(code, A.color.r, C.color.r, e);
  A.color.g = blendChannel(code, A.color.g, C.color.g, e);
  A.color.b = blendChannel(code, A.color.b, C.color.b, e);
  // Of the codes that go channel by channel, only 6 changes the accumulated alpha.
  if (code == 6) A.alpha = blendChannel(6, A.alpha, C.alpha, e);
}

// The smallest and largest of f over every combination of the ends of its operands' ranges.
template <class F>
void rangeOf(float& lo, float& hi, F f, float a0, float a1, float b0, float b1, float c0, float c1) {
  // Starts inverted, so the first combination replaces both ends.
  lo = 1e18f;
  hi = -1e18f;
  for (float a : {a0, a1})
    for (float b : {b0, b1})
      for (float c : {c0, c1}) {
        // Testing the ends is enough only while f is linear in each operand taken alone, as the
        // formulas passed below are. For a * (1 - ca) with a in [0, 1] and ca in [0.2, 0.5] the
        // ends give 0 to 0.8. Operands a formula does not use are passed as 0, 0.
        const float v = f(a, b, c);
        lo = std::min(lo, v);
        hi = std::max(hi, v);
      }
}

}  // namespace

void TexLayeredMax::frameBegin(NyraRenderer* renderer) {
  CommonTexture::frameBegin(renderer);
  layerTextures = textureParts(textures);
  layerMasks = textureParts(masks);
  const size_t layers = layerTextures.size();
  NyraPluginParameter* codes = getParameter("blend_modes");
  const int codeCount = listEntryCount(codes);
  // Sized to at least the number of layers, because evaluation indexes it without a check. Three
  // textures with the single code 5 give 5, 1, 1.
  blendModes.assign(std::max(layers, size_t(codeCount)), 1);
  for (int i = 0; i < codeCount; ++i) blendModes[size_t(i)] = codes->getInt(i, 0.0);
  NyraPluginParameter* opacity = getParameter("opacities");
  const int opacityCount = listEntryCount(opacity);
  // Layers without an entry of their own count as fully opaque.
  opacities.assign(std::max(layers, size_t(opacityCount)), 1.0f);
  for (int i = 0; i < opacityCount; ++i) opacities[size_t(i)] = opacity->getFloat(i, 0.0);
}

void TexLayeredMax::frameEnd(NyraRenderer* renderer) {
  CommonTexture::frameEnd(renderer);
  layerTextures.clear();
  layerMasks.clear();
  blendModes.clear();
  opacities.clear();
}

bool TexLayeredMax::layer(const NyraContext& rc, size_t i, AColor& c, float& e) const {
  TextureInterface* tex = layerTextures[i];
  // c and e are left unset here, so callers must skip the layer on false.
  if (!tex) return false;
  c = tex->getTexColor(rc);
  // The mask list may be shorter than the texture list; a layer without a mask has weight 1 before
  // its opacity. A mask intensity of 0.5 with an opacity of 0.8 gives 0.4.
  TextureInterface* mask = i < layerMasks.size() ? layerMasks[i] : nullptr;
  e = mask ? mean3(mask->getTexColor(rc)) : 1.0f;
  e *= opacities[i];
  return true;
}

AColor TexLayeredMax::evalColor(const NyraContext& rc, bool&) {
  AColor A(0.0f, 0.0f, 0.0f, 0.0f);
  bool first = true;
  for (size_t i = 0; i < layerTextures.size(); ++i) {
    AColor C;
    float e;
    if (!layer(rc, i, C, e)) continue;
    // The first layer that has a texture is laid down with code 0 whatever its own code, since the
    // accumulator is still black and transparent and a product with it would stay black. Skipped
    // layers do not count as the first.
    blendLayer(first ? 0 : blendModes[i], A, C, e);
    first = false;
  }
  // Negative channels are cut only after the last layer, so a later layer still sees them. Values
  // above 1 are kept.
  AColor result(std::max(0.0f, A.color.r), std::max(0.0f, A.color.g), std::max(0.0f, A.color.b), A.alpha);
  if (alpha) {
    const float m = alpha->getTexFloat(rc);
    result.color *= m;
    // Equals result.alpha * m: an alpha of 0.5 with m = 0.8 gives 0.4.
    result.alpha = m - (1.0f - result.alpha) * m;
  }
  return result;
}

Vector TexLayeredMax::evalBumpGradient(const NyraContext& rc, bool&) {
  AColor A(0.0f, 0.0f, 0.0f, 0.0f);
  Vector G(0.0f, 0.0f, 0.0f);
  bool first = true;
  for (size_t i = 0; i < layerTextures.size(); ++i) {
    AColor C;
    float e;
    if (!layer(rc, i, C, e)) continue;
    const Vector dL = layerTextures[i]->getColorBumpGradient(rc);
    const int code = first ? 0 : blendModes[i];
    first = false;
    // Both means describe the state before this layer is merged, which the derivatives below need;
    // blendLayer therefore comes last in the loop. Comparisons use the mean of the channels, while
    // the colour is blended per channel.
    const float mA = mean3(A), mC = mean3(C);
    switch (code) {
      case 0:
        G = G * (1.0f - e * C.alpha) + dL * e;
        break;
      case 1:
        G = (G * (2.0f - e * C.alpha) + dL * e) * 0.5f;
        break;
      case 2:
        G = G + dL * e;
        break;
      case 3:
        G = G - dL * e;
        break;
      case 4:
        // When the accumulator is the smaller one, the blend returns it unchanged and G stays as
        // it is.
        if (mA > mC * e) G = G * (1.0f - e) + dL * (e * e);
        break;
      case 5:
        // The product rule applied to c * a * e + a * (1 - e).
        G = G * (1.0f - e) + (G * mC + dL * mA) * e;
        break;
      case 6:
        // The quotient rule applied to 1 - (1 - c) / a, with the same guard as the colour, whose
        // value is a constant 0 there.
        G = std::fabs(mA) > 1e-6f ? (dL * mA - G * (mC - 1.0f)) / (mA * mA) : Vector(0.0f, 0.0f, 0.0f);
        break;
      case 8:
        if (mA < mC * e) G = G * (1.0f - e) + dL * (e * e);
        break;
      case 9:
        G = G * (1.0f - mC) + dL * (1.0f - mA);
        break;
      case 19:
        G = mA > mC ? G - dL : dL - G;
        break;
      default:
        break;
    }
    blendLayer(code, A, C, e);
  }
  // evalColor cuts negative colour to 0, which is flat, so there is no slope to report.
  if (mean3(A) < 0.0f) G = Vector(0.0f, 0.0f, 0.0f);
  return G;
}

void TexLayeredMax::evalColorBounds(AColor& low, AColor& high) {
  low = high = AColor(0.0f, 0.0f, 0.0f, 0.0f);
  bool any = false;
  AColor lo(1e18f, 1e18f, 1e18f, 1e18f), hi(-1e18f, -1e18f, -1e18f, -1e18f);
  for (size_t i = 0; i < layerTextures.size(); ++i) {
    TextureInterface* tex = layerTextures[i];
    if (!tex) continue;
    any = true;
    AColor cl, ch;
    tex->getTexColorBounds(cl, ch);
    const int code = blendModes[i];
    if (code == 0) {
      lo = cl;
      hi = ch;
      continue;
    }
    AColor nl = lo, nh = hi;
    float* nlc[3] = {&nl.color.r, &nl.color.g, &nl.color.b};
    float* nhc[3] = {&nh.color.r, &nh.color.g, &nh.color.b};
    const float alo[3] = {lo.color.r, lo.color.g, lo.color.b}, ahi[3] = {hi.color.r, hi.color.g, hi.color.b};
    const float clo[3] = {cl.color.r, cl.color.g, cl.color.b}, chi[3] = {ch.color.r, ch.color.g, ch.color.b};
    const float a0 = cl.alpha, a1 = ch.alpha;
    if (code >= 1 && code <= 5) {
      for (int k = 0; k < 3; ++k) {
        switch (code) {
          case 1:
            rangeOf(
                *nlc[k], *nhc[k], [](float c, float a, float ca) { return c + a * (1.0f - ca); }, clo[k], chi[k],
                alo[k], ahi[k], a0, a1);
            break;
          case 2:
            rangeOf(
                *nlc[k], *nhc[k], [](float a, float ca, float) { return a * ca; }, alo[k], ahi[k], a0, a1, 0.0f, 0.0f);
            break;
          case 3:
            rangeOf(
                *nlc[k], *nhc[k], [](float a, float ca, float) { return a * (1.0f - ca); }, alo[k], ahi[k], a0, a1,
                0.0f, 0.0f);
            break;
          case 4:
            rangeOf(
                *nlc[k], *nhc[k], [](float a, float c, float ca) { return a + c * ca; }, alo[k], ahi[k], clo[k], chi[k],
                a0, a1);
            break;
          case 5:
            rangeOf(
                *nlc[k], *nhc[k], [](float a, float c, float ca) { return a - c * ca; }, alo[k], ahi[k], clo[k], chi[k],
                a0, a1);
            break;
        }
      }
      if (code == 1)
        rangeOf(
            nl.alpha, nh.alpha, [](float aa, float ca, float) { return 1.0f - (1.0f - aa) * (1.0f - ca); }, lo.alpha,
            hi.alpha, a0, a1, 0.0f, 0.0f);
      else if (code == 2)
        rangeOf(
            nl.alpha, nh.alpha, [](float aa, float ca, float) { return aa * ca; }, lo.alpha, hi.alpha, a0, a1, 0.0f,
            0.0f);
      else if (code == 3)
        rangeOf(
            nl.alpha, nh.alpha, [](float aa, float ca, float) { return aa * (1.0f - ca); }, lo.alpha, hi.alpha, a0, a1,
            0.0f, 0.0f);
    } else {
      nl = cl;
      nh = ch;
    }
    widenBounds(lo, hi, nl, nh);
  }
  // With no texture at all, the zeros set at the top stand and the inverted starting range is not
  // handed out.
  if (any) {
    low = lo;
    high = hi;
  }
}

}  // namespace nyra_TexMax
