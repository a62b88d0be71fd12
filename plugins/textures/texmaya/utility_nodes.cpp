/*
 * Evaluates the arithmetic, comparison and colour-correction nodes. Most come as a pair of
 * methods: one computes the value at a shading point, the other gives bounds, and both substitute
 * the same constants for unconnected inputs, so a changed default must be changed in both. The
 * work is done by small functions on single channels or list elements. Nodes with separate output
 * textures feed them in two ways: TexPlusMinusAverage hands out pointers in its constructor, while
 * MultiplyDivide copies its inputs in frameBegin, which must therefore run before its result is
 * read.
 */
#include "plugins/textures/texmaya/utility_nodes.h"

#include <algorithm>
#include <cmath>

#include "plugins/textures/base/hsv.h"
#include "plugins/textures/base/texture_inputs.h"

namespace nyra_TexMaya {

namespace {

// kClear is zero in alpha as well and serves as the starting value of sums; the other two are
// opaque and stand in for unconnected inputs.
const AColor kClear(0.0f, 0.0f, 0.0f, 0.0f), kBlack(0.0f, 0.0f, 0.0f, 1.0f), kWhite(1.0f, 1.0f, 1.0f, 1.0f);


// The least and the greatest of f over the four pairs of the two intervals' ends.
template <class F>
void cornerRange(F f, float a0, float a1, float b0, float b1, float& low, float& high) {
  // Correct for an f that is monotonic in each argument over the intervals, since its extremes
  // then lie at corners. For a product over [-1, 2] and [3, 4] the corners are -3, -4, 6 and 8,
  // giving -4 to 8; pairing low with low would miss the -4.
  const float v[4] = {f(a0, b0), f(a0, b1), f(a1, b0), f(a1, b1)};
  low = std::min({v[0], v[1], v[2], v[3]});
  high = std::max({v[0], v[1], v[2], v[3]});
}

}  // namespace

// ---- contrast ----

float contrastChannel(float v, float c, float b) {
  // Keeps both b and 1 - b away from zero, as each is used as a divisor below.
  b = std::clamp(b, 1e-6f, 1.0f - 1e-6f);
  // The bias is the pivot that maps to 0.5, and each side is shaped separately. With v = 0.75, c =
  // 2, b = 0.5: x = 0.5, d = 0.5, q = 0.25, and the result is 0.875.
  if (v > b) {
    const float x = 1.0f - (v - b) / (1.0f - b);
    const float d = 1.0f - std::pow(x, 0.5f / b);
    const float q = std::pow(1.0f - d, c);
    return (1.0f - q) * 0.5f + 0.5f;
  }
  // Mirror image of the branch above, with b and 1 - b exchanged: v = 0.25, c = 2, b = 0.5 gives
  // 0.125. At v = b, x and q are 1 and the result is exactly 0.5, so the two halves meet.
  const float x = 1.0f - (b - v) / b;
  const float d = 1.0f - std::pow(x, 0.5f / (1.0f - b));
  const float q = std::pow(1.0f - d, c);
  return 0.5f - (1.0f - q) * 0.5f;
}

AColor TexMayaContrast::computeTexColor(const NyraContext& rc) {
  const AColor V = inputColor(value, rc, AColor(0.0f, 0.0f, 0.0f, 1.0f));
  const AColor C = inputColor(contrast, rc, AColor(2.0f, 2.0f, 2.0f, 1.0f));
  const AColor B = inputColor(bias, rc, AColor(0.5f, 0.5f, 0.5f, 1.0f));
  AColor r;
  for (int k = 0; k < 3; ++k) colorChannel(r, k) = contrastChannel(colorChannel(V, k), colorChannel(C, k), colorChannel(B, k));
  // Contrast leaves alpha alone; it comes straight from the value input.
  r.alpha = V.alpha;
  return r;
}

// Picks the extreme corners directly instead of trying all combinations. For values in 0 to 1 the
// result rises with the value and falls as the bias rises, so the low end pairs the least value
// with the greatest bias.
void TexMayaContrast::getTexColorBounds(AColor& low, AColor& high) {
  AColor vl, vh, cl, ch, bl, bh;
  inputBounds(value, AColor(0.0f, 0.0f, 0.0f, 1.0f), vl, vh);
  inputBounds(contrast, AColor(2.0f, 2.0f, 2.0f, 1.0f), cl, ch);
  inputBounds(bias, AColor(0.5f, 0.5f, 0.5f, 1.0f), bl, bh);
  for (int k = 0; k < 3; ++k) {
    const float v0 = colorChannel(vl, k), v1 = colorChannel(vh, k), b0 = colorChannel(bl, k), b1 = colorChannel(bh, k);
    // More contrast pushes a value away from 0.5. Above the bias the lowest result thus needs the
    // least contrast, and below it the greatest; the next line chooses the opposite way.
    colorChannel(low, k) = contrastChannel(v0, v0 > b1 ? colorChannel(cl, k) : colorChannel(ch, k), b1);
    colorChannel(high, k) = contrastChannel(v1, v1 > b0 ? colorChannel(ch, k) : colorChannel(cl, k), b0);
  }
  low.alpha = vl.alpha;
  high.alpha = vh.alpha;
}

// ---- arithmetic and condition ----

namespace {

// The plus-minus-average of a list's values (value(i, v) is false for an element that does not
// answer), over a value type with +=, -= and /=.
template <class V, class Value>
V plusMinusAverage(int op, const NyraPluginList& list, V zero, Value value) {
  const int n = list.count();
  // An empty list yields zero and also keeps the average from dividing by zero.
  if (n == 0) return zero;
  V first = zero, rest = zero, v = zero;
  switch (op) {
    case 0:
      return value(0, v) ? v : zero;
    case 1:
    case 3:
      for (int i = 0; i < n; ++i)
        if (value(i, v)) first += v;
      // Divides by the list's length, including elements that did not answer: 2, 4 and one silent
      // element average to 2. The bounds version counts the same way.
      if (op == 3) first /= float(n);
      return first;
    case 2:
      // The later elements are summed first and subtracted once: 10, 3, 2 gives 10 - 5 = 5. If the
      // first does not answer, the subtraction starts from zero.
      if (value(0, v)) first += v;
      for (int i = 1; i < n; ++i)
        if (value(i, v)) rest += v;
      first -= rest;
      return first;
    default:
      return zero;
  }
}

// The same over bounds: bounds(i, lo, hi) gives element i's bounds (zero for both when it does
// not answer).
template <class V, class Bounds>
void plusMinusAverageBounds(int op, const NyraPluginList& list, V zero, Bounds bounds, V& low, V& high) {
  // Set before any return, so an empty list or an unknown operation leaves zero bounds, matching
  // the value version.
  low = high = zero;
  const int n = list.count();
  if (n == 0) return;
  V l = zero, h = zero;
  switch (op) {
    case 0:
      bounds(0, low, high);
      return;
    case 1:
    case 3:
      for (int i = 0; i < n; ++i) {
        bounds(i, l, h);
        low += l;
        high += h;
      }
      if (op == 3) {
        low /= float(n);
        high /= float(n);
      }
      return;
    // Subtraction crosses the ends over: [5, 6] minus [1, 2] runs from 5 - 2 = 3 to 6 - 1 = 5.
    case 2: {
      bounds(0, low, high);
      for (int i = 1; i < n; ++i) {
        bounds(i, l, h);
        low -= h;
        high -= l;
      }
      return;
    }
    default:
      return;
  }
}

// Null for an empty slot; the callers also treat a null interface as an element that does not
// answer.
template <class I>
I* element(const NyraPluginList& list, int i, InterfaceID id) {
  PluginBase* p = list[i];
  return p ? static_cast<I*>(p->newInterface(id)) : nullptr;
}

}  // namespace

float TexPlusMinusAverage1d::getTexFloat(const NyraContext& rc) {
  return plusMinusAverage(*operation, *list, 0.0f, [&](int i, float& v) {
    auto* t = element<TextureFloatInterface>(*list, i, EXT_TEXTURE_FLOAT);
    if (t) v = t->getTexFloat(rc);
    return t != nullptr;
  });
}

void TexPlusMinusAverage1d::getTexFloatBounds(float& low, float& high) {
  plusMinusAverageBounds(
      *operation, *list, 0.0f,
      [&](int i, float& l, float& h) {
        // Needed on every call, because the caller reuses the same two variables: without it a
        // silent element would add its predecessor's bounds again.
        l = h = 0.0f;
        if (auto* t = element<TextureFloatInterface>(*list, i, EXT_TEXTURE_FLOAT)) t->getTexFloatBounds(l, h);
      },
      low, high);
}

AColor TexPlusMinusAverage3d::getTexColor(const NyraContext& rc) {
  return plusMinusAverage(*operation, *list, kClear, [&](int i, AColor& v) {
    auto* t = element<TextureInterface>(*list, i, EXT_TEXTURE);
    if (t) v = t->getTexColor(rc);
    return t != nullptr;
  });
}

void TexPlusMinusAverage3d::getTexColorBounds(AColor& low, AColor& high) {
  plusMinusAverageBounds(
      *operation, *list, kClear,
      [&](int i, AColor& l, AColor& h) {
        l = h = kClear;
        if (auto* t = element<TextureInterface>(*list, i, EXT_TEXTURE)) t->getTexColorBounds(l, h);
      },
      low, high);
}

// Each output points at this object's own list and at the one shared operation, so values set
// later are seen without copying. The pointers refer to members and are valid only as long as this
// object lives.
TexPlusMinusAverage::TexPlusMinusAverage(NyraPluginDesc* desc) : NyraPlugin(desc) {
  output1D.list = &input1D;
  output2D.list = &input2D;
  output3D.list = &input3D;
  output1D.operation = output2D.operation = output3D.operation = &operation;
  bindParameters(this);
}

namespace {

float multiplyDivide(int op, float a, float b) {
  switch (op) {
    case 1:
      return a * b;
    case 2:
      // A zero divisor gives 0 as a numerator far above its divisor does.
      return b == 0.0f || 1e-6f * a > b ? 0.0f : a / b;
    case 3:
      return std::pow(a, b);
    // Passes the first operand through; getTexColorBounds has a matching branch that returns the
    // bounds of color1.
    default:
      return a;
  }
}

}  // namespace

AColor MultiplyDivideTex::getTexColor(const NyraContext& rc) {
  // White is the neutral second operand for multiplication and power, so leaving color2
  // unconnected keeps color1 as it is.
  const AColor A = inputColor(color1, rc, kWhite), B = inputColor(color2, rc, kWhite);
  AColor r;
  for (int k = 0; k < 3; ++k) colorChannel(r, k) = multiplyDivide(operation, colorChannel(A, k), colorChannel(B, k));
  r.alpha = 1.0f;
  return r;
}

void MultiplyDivideTex::getTexColorBounds(AColor& low, AColor& high) {
  AColor al, ah, bl, bh;
  inputBounds(color1, kWhite, al, ah);
  inputBounds(color2, kWhite, bl, bh);
  if (operation < 1 || operation > 3) {
    low = al;
    high = ah;
  } else {
    const int op = operation;
    for (int k = 0; k < 3; ++k)
      cornerRange(
          [op](float a, float b) {
            return op == 1 ? a * b : op == 2 ? a / b : std::pow(a, b);
          },
          colorChannel(al, k), colorChannel(ah, k), colorChannel(bl, k), colorChannel(bh, k), colorChannel(low, k), colorChannel(high, k));
  }
  low.alpha = high.alpha = 1.0f;
}

// The result texture holds its own copies, so a parameter changed after this call reaches it at
// the next frameBegin.
void MultiplyDivide::frameBegin(NyraRenderer* renderer) {
  NyraTexture::frameBegin(renderer);
  result.color1 = color1;
  result.color2 = color2;
  result.operation = operation;
}

// Compares with an absolute tolerance: 1 and 1.0000005 count as equal, and neither as greater.
// Around 100 the spacing of floats exceeds the tolerance, so the comparisons become exact there.
// An unknown operation is false and so selects color_if_false.
bool condition2Holds(int operation, float a, float b) {
  const float eps = 1e-6f;
  switch (operation) {
    case 0:
      return std::fabs(a - b) < eps;
    case 1:
      return std::fabs(a - b) > eps;
    case 2:
      return a - eps > b;
    case 3:
      return a + eps >= b;
    case 4:
      return b > a + eps;
    case 5:
      return b >= a - eps;
    default:
      return false;
  }
}

AColor TexCondition2::getTexColor(const NyraContext& rc) {
  const float a = inputFloat(first_term, rc, 0.0f), b = inputFloat(second_term, rc, 0.0f);
  // Evaluates just the chosen colour. With both terms unconnected 0 is compared with 0, so
  // operation 0 picks color_if_true.
  return condition2Holds(operation, a, b) ? inputColor(color_if_true, rc, kBlack)
                                          : inputColor(color_if_false, rc, kWhite);
}

void TexCondition2::getTexColorBounds(AColor& low, AColor& high) {
  // Covers both colours whatever the terms are, since the outcome may change from point to point.
  gatherInputBounds({{color_if_true, kBlack}, {color_if_false, kWhite}}, low, high);
}

// ---- colour conversion and correction ----

Color mayaHsvToRgb(float h, float s, float v) {
  // Hue is in degrees; exactly 360 is still converted, anything above it is black. Saturation is
  // capped at 1 while value passes unchanged, so brightness above 1 survives.
  if (h > 360.0f) return Color(0.0f, 0.0f, 0.0f);
  HSV hsv;
  hsv.h = h;
  hsv.s = std::min(1.0f, s);
  hsv.v = v;
  Color c;
  hsvToRgb(hsv, c.r, c.g, c.b);
  return c;
}

namespace {

AColor hsvToRgbColor(const AColor& c) { return AColor(mayaHsvToRgb(c.color.r, c.color.g, c.color.b), c.alpha); }
AColor rgbToHsvColor(const AColor& c) {
  const HSV hsv = rgbToHsv(c.color.r, c.color.g, c.color.b);
  return AColor(hsv.h, hsv.s, hsv.v, c.alpha);
}
// The weights add up to 1, so white gives 1 and pure green 0.59. None is negative, which lets the
// bounds of TexLuminance be taken from the colour bounds directly.
float luminance(const AColor& c) { return 0.3f * c.color.r + 0.59f * c.color.g + 0.11f * c.color.b; }

}  // namespace

AColor TexHSVToRGB::getTexColor(const NyraContext& rc) { return hsvToRgbColor(inputColor(inHsv, rc, kBlack)); }

void TexHSVToRGB::getTexColorBounds(AColor& low, AColor& high) {
  inputBounds(inHsv, kBlack, low, high);
  low = hsvToRgbColor(low);
  high = hsvToRgbColor(high);
}

AColor TexRGBToHSV::getTexColor(const NyraContext& rc) { return rgbToHsvColor(inputColor(inRgb, rc, kBlack)); }

void TexRGBToHSV::getTexColorBounds(AColor& low, AColor& high) {
  inputBounds(inRgb, kBlack, low, high);
  low = rgbToHsvColor(low);
  high = rgbToHsvColor(high);
}

float TexLuminance::getTexFloat(const NyraContext& rc) { return input ? luminance(input->getTexColor(rc)) : 0.0f; }

void TexLuminance::getTexFloatBounds(float& low, float& high) {
  // Zero ends make an unconnected input report 0 to 0, in agreement with getTexFloat.
  AColor l(0.0f, 0.0f, 0.0f, 0.0f), h(0.0f, 0.0f, 0.0f, 0.0f);
  if (input) input->getTexColorBounds(l, h);
  low = luminance(l);
  high = luminance(h);
}

namespace {

// The cut-off avoids dividing by zero and also sends negative gammas to 0. An input of 0.25 with
// gamma 2 gives 0.5.
float gammaChannel(float i, float g) { return g < 1e-6f ? 0.0f : std::pow(i, 1.0f / g); }

}  // namespace

AColor GammaTex::getTexColor(const NyraContext& rc) {
  const AColor I = inputColor(input, rc, kWhite), G = inputColor(gamma, rc, kWhite);
  return AColor(gammaChannel(I.color.r, G.color.r), gammaChannel(I.color.g, G.color.g),
                gammaChannel(I.color.b, G.color.b), 1.0f);
}

void GammaTex::getTexColorBounds(AColor& low, AColor& high) {
  AColor il, ih, gl, gh;
  inputBounds(input, kWhite, il, ih);
  inputBounds(gamma, kWhite, gl, gh);
  // All corners are needed because the effect of gamma reverses at 1: going from gamma 1 to 2
  // raises 0.25 to 0.5 but lowers 4 to 2.
  for (int k = 0; k < 3; ++k)
    cornerRange(gammaChannel, colorChannel(il, k), colorChannel(ih, k), colorChannel(gl, k), colorChannel(gh, k), colorChannel(low, k),
                colorChannel(high, k));
  low.alpha = high.alpha = 1.0f;
}

AColor TexColorAndAlpha::getTexColor(const NyraContext& rc) {
  AColor c = inputColor(color_input, rc, kBlack);
  // Replaces the alpha that came with the colour; without an alpha input the result is opaque.
  c.alpha = inputFloat(alpha_input, rc, 1.0f);
  return c;
}

void TexColorAndAlpha::getTexColorBounds(AColor& low, AColor& high) {
  inputBounds(color_input, kBlack, low, high);
  // Must come before the next line, which overwrites this default when an alpha texture is
  // connected.
  low.alpha = high.alpha = 1.0f;
  if (alpha_input) alpha_input->getTexFloatBounds(low.alpha, high.alpha);
}

Vector TexColorAndAlpha::getColorBumpGradient(const NyraContext& rc) {
  // A connected colour decides the bump alone; the alpha texture is consulted only in its absence,
  // and with neither the surface stays flat.
  if (color_input) return color_input->getColorBumpGradient(rc);
  if (alpha_input) return alpha_input->getFloatBumpGradient(rc);
  return Vector(0.0f, 0.0f, 0.0f);
}

}  // namespace nyra_TexMaya
