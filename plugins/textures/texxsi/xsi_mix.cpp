/*
 * Computes colours by stacking layers over a base, interpolating gradient stops, adjusting bitmap
 * samples, blending masked layers and turning normal-map texels into vectors. Apart from the
 * normal map, the textures prepare their working state in frameBegin: compact arrays of layers or
 * stops, a bitmap interface, and scaled settings. The evaluation and bounds methods read that
 * state, so frameBegin has to run before them, and a later parameter edit that is held in it shows
 * up only after the next frameBegin. Numbered parameters such as color1 are declared without a
 * member and tied to array elements in the constructors. Unconnected inputs mostly read as
 * transparent black or are skipped.
 */
#include "plugins/textures/texxsi/xsi_mix.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/mapped_surface.h"
#include "core/renderer.h"
#include "sdk/interfaces/context.h"
#include "sdk/utils/progress.h"

namespace nyra_TexXSI {

namespace {

// Runs one formula over red, green, blue and alpha alike, with a separate weight for each channel.
// The formula is a plain function pointer, so only lambdas without captures fit; mode 6 of
// color8Blend captures a luminance and has to build its colour by hand.
AColor perChannel(const AColor& b, const AColor& c, const AColor& w, float (*f)(float, float, float)) {
  return AColor(Color(f(b.color.r, c.color.r, w.color.r), f(b.color.g, c.color.g, w.color.g),
                      f(b.color.b, c.color.b, w.color.b)),
                f(b.alpha, c.alpha, w.alpha));
}

// The weights add up to 1, so a grey keeps its own value: 0.5 in each channel gives 0.5. Alpha
// plays no part.
float lum(const AColor& c) { return 0.299f * c.color.r + 0.587f * c.color.g + 0.114f * c.color.b; }
float clamp01(float x) { return std::clamp(x, 0.0f, 1.0f); }

// An unconnected texture reads as transparent black, which spares callers a null check.
AColor colorOf(TextureInterface* t, const NyraContext& rc) {
  return t ? t->getTexColor(rc) : AColor(0.0f, 0.0f, 0.0f, 0.0f);
}

// Only ever enlarges the range, so low and high must hold valid values before the first call. A
// null texture leaves them unchanged.
void widen(AColor& low, AColor& high, TextureInterface* t) {
  if (!t) return;
  AColor l, h;
  t->getTexColorBounds(l, h);
  low = AColor(Color(std::min(low.color.r, l.color.r), std::min(low.color.g, l.color.g), std::min(low.color.b, l.color.b)),
               std::min(low.alpha, l.alpha));
  high = AColor(Color(std::max(high.color.r, h.color.r), std::max(high.color.g, h.color.g),
                      std::max(high.color.b, h.color.b)),
                std::max(high.alpha, h.alpha));
}

// Alpha is multiplied along with the colour, so a weight or mask fades both together.
AColor scaled(const AColor& c, float k) { return AColor(c.color * k, c.alpha * k); }

// Builds the parameter names, for example "color" and 3 give "color3". Declaration and binding
// both use it, so the names cannot drift apart.
std::string numbered(const char* name, int i) { return std::string(name) + std::to_string(i); }

}  // namespace

// Blends layer c over base b, with w as a weight per channel. Modes differ in what a zero weight
// means: modes 0 to 3 then give the base (mode 3 clamped), while mode 4 multiplies by the weight
// and gives 0. An unknown mode returns the base unchanged.
AColor color8Blend(int mode, const AColor& b, const AColor& c, const AColor& w) {
  switch (mode) {
    case 0: return perChannel(b, c, w, [](float b, float c, float w) { return b * (1.0f - c * w) + c * w; });
    // Plain interpolation: b = 0.2, c = 0.8, w = 0.25 gives 0.15 + 0.2 = 0.35. Mode 14 reuses it.
    case 1: return perChannel(b, c, w, [](float b, float c, float w) { return b * (1.0f - w) + c * w; });
    case 2: return perChannel(b, c, w, [](float b, float c, float w) { return b + c * w; });
    // The sum of mode 2 held to 0..1, so 0.75 + 0.5 gives 1 here and 1.25 there.
    case 3: return perChannel(b, c, w, [](float b, float c, float w) { return clamp01(b + c * w); });
    case 4: return perChannel(b, c, w, [](float b, float c, float w) { return b * c * w; });
    case 5: return perChannel(b, c, w, [](float b, float c, float w) { return clamp01(b * c * w); });
    case 6: {
      // Lighter: the layer by its luminance.
      const float t = lum(c);
      // The luminance of the whole layer colour scales the weight of every channel, alpha
      // included. A grey layer of 0.5 at weight 1 over black gives 0.5 * 0.5 = 0.25.
      auto f = [t](float b, float c, float w) { return c * (w * t) + b * (1.0f - w * t); };
      return AColor(Color(f(b.color.r, c.color.r, w.color.r), f(b.color.g, c.color.g, w.color.g),
                          f(b.color.b, c.color.b, w.color.b)),
                    f(b.alpha, c.alpha, w.alpha));
    }
    // The weight scales the layer before the comparison, so for a non-negative base a weight of 0
    // gives 0 here, while the maximum in mode 8 then keeps the base.
    case 7: return perChannel(b, c, w, [](float b, float c, float w) { return std::min(b, c * w); });
    case 8: return perChannel(b, c, w, [](float b, float c, float w) { return std::max(b, c * w); });
    case 9: return perChannel(b, c, w, [](float b, float c, float w) { return std::fabs(c * w - b); });
    case 10:
      return perChannel(b, c, w, [](float b, float c, float w) {
        const float x = c * w;
        // The weighted layer picks the branch here, whereas in mode 11 the base does. With x =
        // 0.25 and b = 0.6 this gives 2 * 0.25 * 0.6 = 0.3, and mode 11 gives 1 - 2 * 0.4 * 0.75 =
        // 0.4.
        return x < 0.5f ? 2.0f * x * b : 1.0f - 2.0f * (1.0f - x) * (1.0f - b);
      });
    case 11:
      return perChannel(b, c, w, [](float b, float c, float w) {
        const float x = c * w;
        return b < 0.5f ? 2.0f * b * x : 1.0f - 2.0f * (1.0f - b) * (1.0f - x);
      });
    // Algebraically the same as mode 0: b = 0.5 and c * w = 0.5 give 0.75 in both.
    case 12: return perChannel(b, c, w, [](float b, float c, float w) { return b + c * w - c * w * b; });
    case 13:
      return perChannel(b, c, w, [](float b, float c, float w) {
        const float x = c * w;
        return x < 0.5f ? x * (b + 0.5f) : b - 0.5f - x * (b + 0.5f);
      });
    case 14:
      // A layer counts as empty only if both alpha and luminance are below 1e-4, and then the base
      // passes through. Opaque black has alpha 1 and is still mixed in.
      if (c.alpha >= 1e-4f || lum(c) >= 1e-4f) return color8Blend(1, b, c, w);
      return b;
    case 15: {
      // Layer alpha reduces the weight of the three colour channels only; the alpha channel is
      // mixed with w.alpha alone. With alpha 0.5 and weight 1, the colour is half base and half
      // layer.
      const float k = c.alpha;
      return AColor(Color(b.color.r * (1.0f - w.color.r * k) + c.color.r * w.color.r * k,
                          b.color.g * (1.0f - w.color.g * k) + c.color.g * w.color.g * k,
                          b.color.b * (1.0f - w.color.b * k) + c.color.b * w.color.b * k),
                    b.alpha * (1.0f - w.alpha) + c.alpha * w.alpha);
    }
    case 16:
      // Without this test an empty layer would multiply the base to black. An opaque black layer
      // still does so.
      if (c.alpha >= 1e-4f || lum(c) >= 1e-4f) return color8Blend(4, b, c, w);
      return b;
    default: return b;
  }
}

// ---- TexColor8Mix ----

void TexColor8Mix::parameters(ParamTable<TexColor8Mix>& p) {
  addMappedTextureParams(p, 0);
  p.addParamTexture("base_color", &TexColor8Mix::base_color, -1, "Defines the base (ambient) color to use while mixing");
  // Parameter names count from 1, array elements from 0. The null member pointers are deliberate
  // gaps that the constructor fills through setParamCache, and only the first layer carries help
  // text.
  for (int i = 1; i <= kLayers; ++i) {
    const bool first = i == 1;
    // The declaration keeps its own copy of the name.
    const std::string color = numbered("color", i), mode = numbered("mode", i), weight = numbered("weight", i),
                      alpha = numbered("alpha", i), inuse = numbered("inuse", i);
    p.addParamTexture(color.c_str(), nullptr, -1,
                      first ? "Defines the compositing color. When using a texture, this parameter is used to define "
                              "the image."
                            : nullptr);
    p.addParamInt(mode.c_str(), nullptr, 0, -1,
                  first ? "Mix type: 0 (Mix), 1(RGB Intensity), 2(Hide/Reveal), 3(Add), 4(Add Compensate (Blend)), "
                          "5(Add Bound), 6(Lighter), 7(Darker), 8(Soft Light), 9(Hard Light), 10(Difference), 11(Hue "
                          "Offset), 12(Screen)"
                        : nullptr);
    p.addParamTexture(weight.c_str(), nullptr, -1,
                      first ? "Defines the mix layer\u2019s intensity in relation to the base color." : nullptr);
    p.addParamBool(alpha.c_str(), nullptr, false, -1, first ? "Multiply weight by Alpha" : nullptr);
    // Off by default, so connecting a colour is not enough: frameBegin takes over only layers with
    // this switch on.
    p.addParamBool(inuse.c_str(), nullptr, false, -1, first ? "Computes this color, weight, and mixing mode." : nullptr);
  }
}

TexColor8Mix::TexColor8Mix(NyraPluginDesc* desc) : MappedTexture(desc, 0) {
  bindParameters(this);
  // Without a parameter list there is nothing to attach to, and the layer fields keep their
  // initial values.
  if (!paramList) return;
  for (int i = 0; i < kLayers; ++i) {
    Layer& l = params[size_t(i)];
    // Each call hands over the address of one field in params. frameBegin reads these fields
    // without anything here assigning them, so their values arrive through these addresses and the
    // elements must stay where they are.
    paramList->setParamCache(numbered("color", i + 1).c_str(), &l.color);
    paramList->setParamCache(numbered("mode", i + 1).c_str(), &l.mode);
    paramList->setParamCache(numbered("weight", i + 1).c_str(), &l.weight);
    paramList->setParamCache(numbered("alpha", i + 1).c_str(), &l.alpha);
    paramList->setParamCache(numbered("inuse", i + 1).c_str(), &l.inuse);
  }
}

// Packs the layers in use to the front of active, keeping their order: with only layers 2 and 5
// on, they land in slots 0 and 1 and count is 2. Evaluation then loops over count alone. Resetting
// count first makes a repeated call rebuild the list and not append to it.
void TexColor8Mix::frameBegin(NyraRenderer* renderer) {
  MappedTexture::frameBegin(renderer);
  count = 0;
  for (const Layer& l : params)
    if (l.inuse) active[size_t(count++)] = l;
}

AColor TexColor8Mix::evalUVW(const NyraContext& rc, const Vector&) {
  // Without a base the result is transparent black, whatever the layers hold.
  if (!base_color) return AColor(0.0f, 0.0f, 0.0f, 0.0f);
  AColor r = base_color->getTexColor(rc);
  // The starting weight is full for colour but 0 for alpha. Until a weight texture replaces it, an
  // interpolating mode such as 1 therefore leaves the alpha of the base untouched.
  AColor w(Color(1.0f, 1.0f, 1.0f), 0.0f);
  for (int i = 0; i < count; ++i) {
    const Layer& l = active[size_t(i)];
    // A layer without a colour is passed over entirely: its weight texture is not sampled either,
    // so the weight carried to the next layer does not change.
    if (!l.color) continue;
    const AColor c = l.color->getTexColor(rc);
    // A layer without a weight texture keeps the weight the layer before it left.
    if (l.weight) w = l.weight->getTexColor(rc);
    // The scaled weight is what carries over. Two layers with this switch on, alpha 0.5 each and
    // no weight textures, are blended with colour weights 0.5 and then 0.25.
    if (l.alpha) w = scaled(w, c.alpha);
    r = color8Blend(l.mode, r, c, w);
  }
  return r;
}

AColor TexColor8Mix::evalUVWFiltered(const NyraContext& rc, const Vector& uvw, const Vector&) {
  // The five evaluations at one point of deterministic inputs are one.
  return evalUVW(rc, uvw);
}

// Starts from colours 0 to 1 with alpha 1 and lets the layers extend that range. It reads active,
// so it reflects the layers chosen by the last frameBegin.
void TexColor8Mix::evalUVWBounds(AColor& low, AColor& high) {
  low = AColor(0.0f, 0.0f, 0.0f, 1.0f);
  high = AColor(1.0f, 1.0f, 1.0f, 1.0f);
  for (int i = 0; i < count; ++i) widen(low, high, active[size_t(i)].color);
}

// ---- TexXSIGradient ----

void TexXSIGradient::parameters(ParamTable<TexXSIGradient>& p) {
  addMappedTextureParams(p, 0);
  for (int i = 1; i <= kStops; ++i) p.addParamTexture(numbered("color", i).c_str(), nullptr, -1);
  // A position of -1 marks a stop as unused. By default only stops 1 and 2 take part, at 0 and 1,
  // and the rest join when given a position.
  for (int i = 1; i <= kStops; ++i)
    p.addParamFloat(numbered("pos_color", i).c_str(), nullptr, i == 1 ? 0.0f : (i == 2 ? 1.0f : -1.0f), -1);
  p.addParamInt("gradient_type", &TexXSIGradient::gradient_type, 0, -1,
                "Gradient type: 0 (Vertical), 1(Horizontal), 2(Radial Wave), 3(RadialRainbow), 4(DiagonalDown), "
                "5(DiagonalUp)");
  p.addParamBool("invert_direction", &TexXSIGradient::invert_direction, false, 1, "Inverts gradient directions if true");
  p.addParamBool("clip", &TexXSIGradient::clip, false, -1,
                 "If true, the gradient ends at the edge of the outermost color. Otherwise the outermost color bleeds "
                 "over the untextured portion of the object");
  p.addParamBool("alpha_output", &TexXSIGradient::alpha_output, false, -1,
                 "If true, copies the gradient\u2019s alpha channel into the RGB channels, creating a grayscale image.");
  p.addParamTextureFloat("alpha_factor", &TexXSIGradient::alpha_factor, -1,
                         "Determines the factor by which the Alpha is multiplied when it is copied into the RGB "
                         "channels");
  // The default of -1 means no scalar input; frameBegin compares against exactly that value.
  p.addParamFloat("input", &TexXSIGradient::input, -1.0f, -1,
                  "Especially for XSI Gradient Mixer, when input type is scalar");
}

TexXSIGradient::TexXSIGradient(NyraPluginDesc* desc) : MappedTexture(desc, 0) {
  bindParameters(this);
  if (!paramList) return;
  for (int i = 0; i < kStops; ++i) {
    // Colours and positions sit in two parallel arrays, so one index must name the same stop in
    // both; frameBegin joins them into Stop entries.
    paramList->setParamCache(numbered("color", i + 1).c_str(), &colors[size_t(i)]);
    paramList->setParamCache(numbered("pos_color", i + 1).c_str(), &positions[size_t(i)]);
  }
}

// Maps a surface point to the position looked up among the stops. For u and v in 0..1 the known
// types stay within 0..1; an unknown type yields -1, and evalUVW rejects it by its own check on
// the type.
double TexXSIGradient::gradientValue(int type, double u, double v) {
  switch (type) {
    case 0: return v;
    case 1: return u;
    // Distance from the centre, scaled so that a corner gives 1: sqrt(2 * (0.25 + 0.25)). The
    // middle of an edge gives about 0.707.
    case 2: return std::sqrt(2.0 * ((u - 0.5) * (u - 0.5) + (v - 0.5) * (v - 0.5)));
    case 3: {
      // Besides being the right value for this row, the early return covers the centre, where r is
      // 0 and the division below would be 0 / 0.
      if (v == 0.5) return 0.5;
      const double r = std::sqrt((u - 0.5) * (u - 0.5) + (v - 0.5) * (v - 0.5));
      // The angle from the direction of falling v, as a share of a half turn, so left and right
      // mirror each other. Rounding can push the ratio slightly past 1, where acos returns NaN;
      // the clamp prevents that.
      return std::acos(std::clamp((0.5 - v) / r, -1.0, 1.0)) / 3.1415927410125732;
    }
    case 4: return (u + v) * 0.5;
    // Runs along the other diagonal: u = 0, v = 1 gives 0, and u = 1, v = 0 gives 1.
    case 5: return std::fabs((1.0 + u - v) * 0.5);
    default: return -1.0;
  }
}

// Collects the used stops, sorts them by position and, with a scalar input, works out once which
// two stops it falls between. evalUVW depends on the ascending order for its end checks and its
// search.
void TexXSIGradient::frameBegin(NyraRenderer* renderer) {
  MappedTexture::frameBegin(renderer);
  count = 0;
  for (int i = 0; i < kStops; ++i)
    if (positions[size_t(i)] != -1.0f) stops[size_t(count++)] = Stop{colors[size_t(i)], positions[size_t(i)]};
  // Clears the slots past count, so no texture pointer from an earlier frame stays behind.
  for (int i = count; i < kStops; ++i) stops[size_t(i)] = Stop{};
  // Pairwise exchange: equal positions keep no particular order.
  for (int i = 0; i < count; ++i)
    for (int j = i + 1; j < count; ++j)
      if (stops[size_t(j)].position < stops[size_t(i)].position) std::swap(stops[size_t(i)], stops[size_t(j)]);
  if (input != -1.0f) {
    inputMode = true;
    inputIndex = 0;
    // Other negative values count as an input and are clamped: -0.5 becomes 0.
    const float x = std::clamp(input, 0.0f, 1.0f);
    inputFraction = x;
    int k = 1;
    // Finds the first stop clearly above x. Starting at 1 keeps k - 1 valid. With stops at 0, 0.5
    // and 1, an input of 0.25 stops at k = 1 with fraction 0.25 / 0.5 = 0.5; an input of 1 finds
    // none and selects the last stop.
    for (; k < count; ++k)
      if (stops[size_t(k)].position - x >= 1e-4f) break;
    if (k < count) {
      inputIndex = k;
      const float span = stops[size_t(k)].position - stops[size_t(k - 1)].position;
      // Two stops at one position would divide by zero; a fraction of 1 takes the colour of the
      // upper one.
      inputFraction = span != 0.0f ? (x - stops[size_t(k - 1)].position) / span : 1.0f;
    } else {
      inputIndex = count;
    }
  }
}

// A stop that has a position but no texture is not skipped: it contributes transparent black.
// Indexes outside the used stops give the same.
AColor TexXSIGradient::stopColor(const NyraContext& rc, int i) const {
  return i >= 0 && i < count ? colorOf(stops[size_t(i)].color, rc) : AColor(0.0f, 0.0f, 0.0f, 0.0f);
}

AColor TexXSIGradient::evalUVW(const NyraContext& rc, const Vector& uvw) {
  if (count == 0) return AColor(0.0f, 0.0f, 0.0f, 0.0f);
  // The scalar input replaces the surface point, so gradient type, inversion, clipping and alpha
  // output have no effect on this path.
  if (inputMode) {
    if (inputIndex <= 0) return stopColor(rc, 0);
    if (inputIndex >= count) return stopColor(rc, count - 1);
    const float h = inputFraction;
    const AColor a = stopColor(rc, inputIndex - 1), b = stopColor(rc, inputIndex);
    return AColor(b.color * h + a.color * (1.0f - h), b.alpha * h + a.alpha * (1.0f - h));
  }
  double t = gradientValue(gradient_type, uvw.x, uvw.y);
  if (gradient_type < 0 || gradient_type > 5) return AColor(0.0f, 0.0f, 0.0f, 0.0f);
  // Inverting before the end checks means that clipping and bleeding follow the flipped direction
  // too.
  if (invert_direction) t = 1.0 - t;
  const float first = stops[0].position, last = stops[size_t(count - 1)].position;
  if (t < first) return clip ? AColor(0.0f, 0.0f, 0.0f, 0.0f) : stopColor(rc, 0);
  if (t > last) return clip ? AColor(0.0f, 0.0f, 0.0f, 0.0f) : stopColor(rc, count - 1);
  // With a single stop the search below would leave n at 1, which is past the last used entry.
  if (count == 1) return stopColor(rc, 0);
  int n = 1;
  // Ends with the highest n whose lower neighbour is at or below t. With stops at 0, 0.5 and 1, t
  // = 0.75 gives n = 2 and a weight of 0.5.
  for (int k = 1; k < count; ++k)
    if (t >= stops[size_t(k - 1)].position) n = k;
  AColor c0 = stopColor(rc, n - 1), c1 = stopColor(rc, n);
  // Replaces both end colours with their scaled alpha before they are interpolated. The factor is
  // sampled once and applies to both ends.
  if (alpha_output) {
    const float f = alpha_factor ? alpha_factor->getTexFloat(rc) : 1.0f;
    const float a0 = c0.alpha * f, a1 = c1.alpha * f;
    c0 = AColor(Color(a0, a0, a0), a0);
    c1 = AColor(Color(a1, a1, a1), a1);
  }
  // A zero span can arise only when the last two stops coincide, because for an earlier pair the
  // search would have moved on to the next stop.
  const double span = double(stops[size_t(n)].position) - double(stops[size_t(n - 1)].position);
  // Two stops at one position: the upper stop's colour there.
  const float w = span > 0.0 ? float((t - stops[size_t(n - 1)].position) / span) : 1.0f;
  return AColor(c0.color + (c1.color - c0.color) * w, c0.alpha + (c1.alpha - c0.alpha) * w);
}

void TexXSIGradient::evalUVWBounds(AColor& low, AColor& high) {
  low = AColor(0.0f, 0.0f, 0.0f, 1.0f);
  high = AColor(1.0f, 1.0f, 1.0f, 1.0f);
  for (int i = 0; i < count; ++i) widen(low, high, stops[size_t(i)].color);
}

// ---- TexXSIBitmap ----

void TexXSIBitmap::parameters(ParamTable<TexXSIBitmap>& p) {
  addMappedTextureParams(p, 1);
  p.addParamPlugin("bitmap", &TexXSIBitmap::bitmap, EXT_BITMAP_BUFFER, -1);
  p.addParamFloat("hue", &TexXSIBitmap::hue, 0.0f, -1,
                  "Controls a 360 degrees hue shift through HLS color space spectrum without modifying the intensity "
                  "or saturation of the color.");
  p.addParamFloat("saturation", &TexXSIBitmap::saturation, 100.0f, -1,
                  "Adjusts the saturation or amount of \u201cpigment\u201d in a color.");
  p.addParamFloat("gain", &TexXSIBitmap::gain, 100.0f, -1,
                  "Increases and decreases the contrast levels between light and dark colors. 0.5 = no change in "
                  "contrast.");
  p.addParamFloat("brightness", &TexXSIBitmap::brightness, 0.0f, -1,
                  "Controls the brightness of the image clip. A negative value darkens the image and a positive value "
                  "brightens it.");
  p.addParamBool("rgba_to_grayscl", &TexXSIBitmap::rgba_to_grayscl, false, -1,
                 "If true, converts the image to a gray scale (black and white) image.");
  p.addParamBool("flip_u", &TexXSIBitmap::flip_u, false, -1, "Flip horizontal");
  p.addParamBool("flip_v", &TexXSIBitmap::flip_v, false, -1, "Flip vertical");
  p.addParamBool("enable_effects", &TexXSIBitmap::enable_effects, false, -1, "Enable effects");
  p.addParamFloat("exposure", &TexXSIBitmap::exposure, 0.0f, -1, "HDR exposure");
}

// Fetches the bitmap interface and turns the percentage settings into factors, so effect() does
// not repeat that for each sample. A missing bitmap is only logged, and only if a progress object
// can be reached; evaluation then returns transparent black.
void TexXSIBitmap::frameBegin(NyraRenderer* renderer) {
  MappedTexture::frameBegin(renderer);
  buffer = bitmap ? static_cast<BitmapBufferInterface*>(bitmap->newInterface(EXT_BITMAP_BUFFER)) : nullptr;
  if (!buffer && renderer && renderer->getSequenceData() && renderer->getSequenceData()->progress)
    renderer->getSequenceData()->progress->logWarning("[TexXSIBitmap] No bitmap buffer specified.\n");
  // Saturation and gain stop at 1, so they can only reduce: 50 becomes 0.5, and 250 becomes 1.
  // Brightness is an offset and may be negative.
  frameSaturation = std::clamp(saturation * 0.01f, 0.0f, 1.0f);
  frameGain = std::clamp(gain * 0.01f, 0.0f, 1.0f);
  frameBrightness = std::clamp(brightness * 0.01f, -1.0f, 1.0f);
}

// Splits the colour into hue, saturation and maximum, shifts the hue, rebuilds the colour and then
// applies saturation, gain and brightness. For (1, 0.5, 0) the hue is 30; a shift of 120 gives
// 150, which is sector 2 with f = 0.5, and the rebuilt colour is (0, 1, 0.5).
Color TexXSIBitmap::effect(const Color& in) const {
  if (!enable_effects) return in;
  const float r = in.r, g = in.g, b = in.b;
  const float mx = std::max({r, g, b}), mn = std::min({r, g, b}), d = mx - mn;
  float s = 0.0f, h = 0.0f;
  // A grey has no spread between its channels, so hue and saturation stay 0 and the divisions by d
  // are avoided.
  if (d > 0.0f) {
    s = d / mx;
    if (r == mx)
      h = (g - b) / d;
    else if (g == mx)
      h = (b - r) / d + 2.0f;
    else
      h = (r - g) / d + 4.0f;
    h *= 60.0f;
    // Red as maximum with more blue than green gives a negative angle: (1, 0, 0.5) gives -30,
    // which becomes 330.
    if (h < 0.0f) h += 360.0f;
  }
  h += hue;
  if (h >= 360.0f) h -= 360.0f;
  Color c(mx, mx, mx);
  // With zero saturation the colour stays grey at the maximum, whatever the hue shift.
  if (s != 0.0f) {
    const float x = h / 60.0f;
    const float fi = std::floor(x);
    const float f = x - fi;
    const float p = mx * (1.0f - s), q = mx * (1.0f - s * f), t = mx * (1.0f - s * (1.0f - f));
    // Past the last sector (a hue still at or beyond 360 after the one wrap) the last assignment holds.
    const int i = fi >= 0.0f && fi < 6.0f ? int(fi) : 5;
    switch (i) {
      case 0: c = Color(mx, t, p); break;
      case 1: c = Color(q, mx, p); break;
      case 2: c = Color(p, mx, t); break;
      case 3: c = Color(p, q, mx); break;
      case 4: c = Color(t, p, mx); break;
      default: c = Color(mx, p, q); break;
    }
  }
  // Taken from the colour after the hue shift, since it is the grey that the saturation step pulls
  // towards. A factor of 0 sets all channels to L, and 1 leaves them alone.
  const float L = 0.3f * c.r + 0.59f * c.g + 0.11f * c.b;
  // Order matters: gain scales the desaturated value and brightness is added last, unscaled. With
  // v = 0.8, L = 0.4, saturation 0.5, gain 0.5 and brightness 0.1 the steps are 0.6, 0.3 and 0.4.
  // The result is not clamped.
  auto adjust = [&](float v) { return ((v - L) * frameSaturation + L) * frameGain + frameBrightness; };
  return Color(adjust(c.r), adjust(c.g), adjust(c.b));
}

AColor TexXSIBitmap::finish(const AColor& c) const {
  // Each unit of exposure doubles the result, alpha included, and 0 leaves it unchanged. This
  // applies even when effects are disabled.
  const float k = std::exp2(exposure);
  return AColor(effect(c.color) * k, c.alpha * k);
}

AColor TexXSIBitmap::evalUVW(const NyraContext&, const Vector& uvw) {
  if (!buffer) return AColor(0.0f, 0.0f, 0.0f, 0.0f);
  // Flipping mirrors the coordinate before tiling is handed to the buffer, so 0.25 becomes 0.75.
  const float uv[2] = {flip_u ? 1.0f - uvw.x : uvw.x, flip_v ? 1.0f - uvw.y : uvw.y};
  AColor c;
  buffer->getBitmapColor(c, uv, tile);
  return finish(c);
}

AColor TexXSIBitmap::evalUVWFiltered(const NyraContext&, const Vector& uvw, const Vector& footprint) {
  if (!buffer) return AColor(0.0f, 0.0f, 0.0f, 0.0f);
  const float uv[2] = {flip_u ? 1.0f - uvw.x : uvw.x, flip_v ? 1.0f - uvw.y : uvw.y};
  // The first two footprint components serve as filter widths in u and v. They are extents and not
  // positions, so flipping does not alter them.
  const float widths[2] = {footprint.x, footprint.y};
  AColor c;
  buffer->getFilteredBitmapColor(c, uv, widths, tile);
  return finish(c);
}

void TexXSIBitmap::evalUVWBounds(AColor& low, AColor& high) {
  // Matches evalUVW, which returns transparent black everywhere without a buffer.
  if (!buffer) {
    low = high = AColor(0.0f, 0.0f, 0.0f, 0.0f);
    return;
  }
  buffer->getBitmapColorBounds(low, high);
}

// ---- TexXSILayered ----

namespace {

const char* const kMaskModes =
    "Combination of following 0:NoMask, 1:InvertMask, 2:MaskConnectionPoint,\t\t\t\t\t\t\t\t\t\t  4:InputAlphaMask, "
    "8:IntensityMask, 16:ThresholdMask";
const char* const kBlendModes =
    "0:Over, 1:In, 2:Out, 3:Plus, 4:BoundedPlus, 5:Hide-Reveal(Multiply),\t\t\t\t\t\t\t\t\t\t  6:Hide-Reveal Bonded, "
    "7:Difference, 8:Darken, 9:Lighten, 10:Hard Light,\t\t\t\t\t\t\t\t\t\t  11:Soft Light, 12:Screen, 13:Overlay, "
    "14:Blend";

// Alpha is multiplied by itself as well: 0.5 becomes 0.25. The values that layerChannel receives
// as ba and la are these squared alphas.
AColor premultiplied(const AColor& c) { return AColor(c.color * c.alpha, c.alpha * c.alpha); }

// Blends one channel of inputs already multiplied by alpha. Only modes 0 to 2 look at ba and la:
// mode 0 lets la hide the base, while modes 1 and 2 keep the layer where the base is present or
// absent. Several other modes compute a full-strength result and interpolate from the base to it
// by w.
float layerChannel(int mode, float b, float l, float w, float ba, float la) {
  switch (mode) {
    case 0: return l * w + b * (1.0f - la * w);
    case 1: return l * ba * w + b * (1.0f - w);
    case 2: return l * (1.0f - ba) * w + b * (1.0f - w);
    case 3: return l * w + b;
    case 4: return std::min(1.0f, l * w + b);
    case 5: return l * w * b + b * (1.0f - w);
    case 6: return std::min(1.0f, l * w * b + b * (1.0f - w));
    case 7: return std::fabs(l * w - b);
    case 8: return std::min(b, l) * w + b * (1.0f - w);
    case 9: return std::max(b, l) * w + b * (1.0f - w);
    case 10: return (l < 0.5f ? 2.0f * l * b : 1.0f - 2.0f * (1.0f - l) * (1.0f - b)) * w + b * (1.0f - w);
    case 11:
      // Both branches meet at l = 0.5, where each gives 0.5 * b + 0.25, so there is no step at the
      // switch.
      return (l < 0.5f ? 2.0f * l * (0.5f * b + 0.25f) : 1.0f - 2.0f * (1.0f - l) * (0.75f - 0.5f * b)) * w +
             b * (1.0f - w);
    case 12: return l * w + b - b * l * w;
    case 13: return (b < 0.5f ? 2.0f * b * (l * w) : 1.0f - 2.0f * (1.0f - b) * (1.0f - l * w)) + b * (1.0f - w);
    // Expands to the same value as mode 12.
    case 14: return l * w + b * (1.0f - l * w);
    default: return b;
  }
}

AColor minOf(const AColor& a, const AColor& b) {
  return AColor(Color(std::min(a.color.r, b.color.r), std::min(a.color.g, b.color.g), std::min(a.color.b, b.color.b)),
                std::min(a.alpha, b.alpha));
}
AColor maxOf(const AColor& a, const AColor& b) {
  return AColor(Color(std::max(a.color.r, b.color.r), std::max(a.color.g, b.color.g), std::max(a.color.b, b.color.b)),
                std::max(a.alpha, b.alpha));
}

}  // namespace

AColor xsiLayerBlend(int mode, const AColor& r, const AColor& l, float w) {
  // Returns r before any multiplication by alpha. Leaving this to the default branch of
  // layerChannel would return the multiplied base instead.
  if (mode < 0 || mode > 14) return r;
  const AColor b = premultiplied(r), p = premultiplied(l);
  const float ba = b.alpha, la = p.alpha;
  return AColor(Color(layerChannel(mode, b.color.r, p.color.r, w, ba, la), layerChannel(mode, b.color.g, p.color.g, w, ba, la),
                      layerChannel(mode, b.color.b, p.color.b, w, ba, la)),
                layerChannel(mode, b.alpha, p.alpha, w, ba, la));
}

void TexXSILayered::parameters(ParamTable<TexXSILayered>& p) {
  addCommonTextureParams(p);
  p.addParamPlugin("textures", &TexXSILayered::textures, EXT_TEXTURE, 0);
  p.addParamPlugin("mask_textures", &TexXSILayered::mask_textures, EXT_TEXTURE_FLOAT, 0);
  // The list parameters have no member to bind to; frameBegin looks them up by name, so these
  // strings must match the ones used there.
  p.addParamInt("mask_modes", nullptr, 1, 0, kMaskModes);
  p.addParamInt("blend_modes", nullptr, 1, 0, kBlendModes);
  p.addParamTextureFloat("alpha", &TexXSILayered::alpha, -1);
  p.addParamFloat("weights", nullptr, 1.0f, 0, "Weight list");
  p.addParamFloat("maskthresholds", nullptr, 1.0f, 0, "Layer threshold list");
}

// Gathers the parallel lists into one Layer per texture. The texture list sets the number of
// layers; a shorter list is filled up with blend mode 0, mask mode 0, weight 1 and threshold 0.
// Three textures with weights 0.5 and 0.7 give the third layer weight 1.
void TexXSILayered::frameBegin(NyraRenderer* renderer) {
  CommonTexture::frameBegin(renderer);
  const double t = renderer ? renderer->getFrameData().t : 0.0;
  const int n = textures.count(), k = mask_textures.count();
  layers.assign(size_t(n), Layer{});
  NyraParameterList* list = getParameterList();
  auto listParam = [&](const char* name, int& count) {
    NyraPluginParameter* param = list ? list->getParam(name) : nullptr;
    count = param ? param->getCount(t) : 0;
    if (count < 0) count = 1;  // a single value counts as one entry
    return param;
  };
  int nb = 0, nm = 0, nw = 0, nt = 0;
  NyraPluginParameter* blends = listParam("blend_modes", nb);
  NyraPluginParameter* masks = listParam("mask_modes", nm);
  NyraPluginParameter* weights = listParam("weights", nw);
  NyraPluginParameter* thresholds = listParam("maskthresholds", nt);
  for (int i = 0; i < n; ++i) {
    Layer& l = layers[size_t(i)];
    // An empty entry keeps its slot, so the indexes of the other lists still line up; evaluation
    // skips it.
    if (PluginBase* p = textures[i]) l.texture = static_cast<TextureInterface*>(p->newInterface(EXT_TEXTURE));
    if (i < k)
      if (PluginBase* p = mask_textures[i]) l.mask = static_cast<TextureFloatInterface*>(p->newInterface(EXT_TEXTURE_FLOAT));
    // A parameter that was not found has count 0, so the index test also keeps its null pointer
    // from being used.
    l.blendMode = i < nb ? blends->getInt(i, t) : 0;
    l.maskMode = i < nm ? masks->getInt(i, t) : 0;
    l.weight = i < nw ? weights->getFloat(i, t) : 1.0f;
    l.threshold = i < nt ? thresholds->getFloat(i, t) : 0.0f;
  }
}

// Drops the layers along with the interface pointers they hold. Until the next frameBegin the
// evaluation sees an empty stack.
void TexXSILayered::frameEnd(NyraRenderer* renderer) {
  CommonTexture::frameEnd(renderer);
  layers.clear();
  layers.shrink_to_fit();
}

// Scales colour and alpha by a factor chosen through the bits of maskMode. Bit 2 together with a
// mask texture uses the sampled v; otherwise the layer's threshold takes that role. Bits 4, 8 and
// 16 are tested in that order and the first one set wins.
AColor TexXSILayered::masked(const Layer& layer, const AColor& c, float v) {
  const int M = layer.maskMode;
  // Channel average times alpha: (0.9, 0.6, 0.3) with alpha 0.5 gives 0.3. Against a threshold of
  // 0.25, bit 16 then yields 1.
  const float intensity = (c.color.r + c.color.g + c.color.b) / 3.0f * c.alpha;
  float m;
  if (layer.mask && (M & 2)) {
    if (M & 4)
      m = c.alpha;
    else if (M & 8)
      m = intensity;
    else if (M & 16)
      m = v <= intensity ? 1.0f : 0.0f;
    else
      m = v;
  } else {
    if (M == 0) return c;
    const float t = layer.threshold;
    if (M & 4)
      m = c.alpha;
    else if (M & 8)
      m = intensity;
    else if (M & 16)
      m = t <= intensity ? 1.0f : 0.0f;
    else if (M & 2)
      m = t;
    else
      m = 0.0f;
  }
  // Inversion comes last and applies to whichever factor was chosen. With bit 1 alone the factor 0
  // turns into 1, so the colour passes unchanged.
  if (M & 1) m = 1.0f - m;
  return scaled(c, m);
}

AColor TexXSILayered::evalColor(const NyraContext& rc, bool& valid) {
  valid = true;
  AColor r(0.0f, 0.0f, 0.0f, 1.0f);
  // The first layer is taken as it is; its blend mode, mask and weight are not used. Without it
  // the stack starts from opaque black.
  if (!layers.empty() && layers[0].texture) r = layers[0].texture->getTexColor(rc);
  for (size_t i = 1; i < layers.size(); ++i) {
    const Layer& l = layers[i];
    if (!l.texture) continue;
    // The mask texture is evaluated only when bit 2 asks for it; otherwise masked() never reads v.
    const float v = l.mask && (l.maskMode & 2) ? l.mask->getTexFloat(rc) : 0.0f;
    r = xsiLayerBlend(l.blendMode, r, masked(l, l.texture->getTexColor(rc), v), l.weight);
  }
  if (alpha) r = scaled(r, alpha->getTexFloat(rc));
  return r;
}

// Pushes the low and high ends of each layer through the same masked() and xsiLayerBlend calls as
// evalColor, so a change to the blending carries over to the bounds.
void TexXSILayered::evalColorBounds(AColor& low, AColor& high) {
  low = high = AColor(0.0f, 0.0f, 0.0f, 0.0f);
  if (!layers.empty() && layers[0].texture) layers[0].texture->getTexColorBounds(low, high);
  for (size_t i = 1; i < layers.size(); ++i) {
    const Layer& l = layers[i];
    if (!l.texture) continue;
    AColor ll, lh;
    l.texture->getTexColorBounds(ll, lh);
    const bool byMask = l.mask && (l.maskMode & 2);
    float vLow = 0.0f, vHigh = 0.0f;
    if (byMask) l.mask->getTexFloatBounds(vLow, vHigh);
    AColor nl = low, nh = high;
    auto pairings = [&](float v) {
      const AColor a = masked(l, ll, v), b = masked(l, lh, v);
      // Crossed pairs are needed because not every mode grows with both inputs. In mode 7, with
      // opaque inputs from 0 to 1 at weight 1, low with low and high with high both give 0, and
      // only the crossed pairs reach 1.
      for (const auto& [x, y] : {std::pair{low, a}, {high, b}, {low, b}, {high, a}}) {
        const AColor c = xsiLayerBlend(l.blendMode, x, y, l.weight);
        nl = minOf(nl, c);
        nh = maxOf(nh, c);
      }
    };
    // Seeds the range with a real blend result and not with the previous range, so a layer that
    // covers what lies below can also narrow it.
    nl = nh = xsiLayerBlend(l.blendMode, low, masked(l, ll, vLow), l.weight);
    pairings(vLow);
    // The mask value moves the factor too, and bit 1 reverses its direction, so both ends of the
    // mask range are tried.
    if (byMask) pairings(vHigh);
    low = nl;
    high = nh;
  }
}

// ---- TexXSINormalMap ----

void TexXSINormalMap::parameters(ParamTable<TexXSINormalMap>& p) {
  addMappedTextureParams(p, 0);
  p.addParamTexture("xsi_color", &TexXSINormalMap::xsi_color, -1, "Color or Texture");
  p.addParamTexture("tangents", &TexXSINormalMap::tangents, -1, "Vertex color map");
  p.addParamTexture("dir_tex", &TexXSINormalMap::dir_tex, -1, "Direction texture of type (r, 0, 0)");
  p.addParamInt("TangentsAreUnbiased", &TexXSINormalMap::TangentsAreUnbiased, 0, -1, "Unbiased Tangents");
}

AColor TexXSINormalMap::evalUVW(const NyraContext& rc, const Vector&) {
  // Biased input maps 0..1 to -1..1, so 0.5 becomes 0; unbiased input passes through unchanged.
  // Despite its name, the flag governs the normal map and the direction texture as well.
  const float s = TangentsAreUnbiased ? 1.0f : 2.0f, o = TangentsAreUnbiased ? 0.0f : 0.5f;
  auto decode = [&](const Color& c) { return Vector((c.r - o) * s, (c.g - o) * s, (c.b - o) * s); };
  const Vector n = decode(xsi_color ? xsi_color->getTexColor(rc).color : Color(0.0f, 0.0f, 0.0f));
  // A missing tangent texture gives a zero vector directly. Decoding black would give (-1, -1, -1)
  // in the biased case, which would pass for a real tangent.
  Vector T = tangents ? decode(tangents->getTexColor(rc).color) : Vector(0.0f, 0.0f, 0.0f);
  // The fallback of 1 makes k equal to 1 with either encoding. In the biased case a sampled 0
  // gives k = -1, which reverses both the T and B terms.
  const float d = dir_tex ? dir_tex->getTexColor(rc).color.r : 1.0f;
  const float k = s * (d - o);
  Vector N = rc.normal;
  PluginBase* instance = rc.isData.shadeInstance;
  auto* os = instance ? static_cast<ObjectShadeInstance*>(instance->newInterface(EXT_OBJECT_SHADE_INSTANCE)) : nullptr;
  if (os) {
    // A separate vector receives the result, so T is not overwritten while it is still being read.
    Vector t;
    os->worldToObjectVector(t, rc, T);
    T = t;
  }
  // The operand order fixes which way B points; swapping it would mirror the y part of the normal
  // map.
  Vector B = crossProduct(N, T);
  const float nl = N.length(), tl = T.length(), bl = B.length();
  Vector V;
  // B has no length if T is zero, N is zero or the two are parallel. A positive bl therefore also
  // guarantees that nl can be divided by.
  if (tl > 0.0f && bl > 0.0f) {
    N = N / nl;
    T = T / tl;
    B = B / bl;
    V = T * (k * n.x) + B * (k * n.y) + N * n.z;
  } else {
    // Without a usable tangent frame only the normal term remains.
    V = nl > 0.0f ? N * (n.z / nl) : Vector(0.0f, 0.0f, 0.0f);
  }
  if (os) {
    Vector w;
    os->objectToWorldVector(w, rc, V);
    V = w;
  }
  // Returns the signed components as they are, without packing them into 0..1 or normalising V.
  return AColor(Color(V.x, V.y, V.z), 0.0f);
}

void TexXSINormalMap::evalUVWBounds(AColor& low, AColor& high) {
  AColor cl(0.0f, 0.0f, 0.0f, 0.0f), ch(1.0f, 1.0f, 1.0f, 1.0f), tl = cl, th = ch;
  if (xsi_color) xsi_color->getTexColorBounds(cl, ch);
  if (tangents) tangents->getTexColorBounds(tl, th);
  low = minOf(cl, tl);
  high = maxOf(ch, th);
}

}  // namespace nyra_TexXSI
