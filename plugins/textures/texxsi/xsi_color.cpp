/*
 * Evaluates a family of colour textures: HLS correction, invert and scale, weighted grey,
 * view-angle falloff, and conversions between scalars, alpha and vectors. An evaluation samples
 * its linked inputs at the shading context, uses a constant where a link is null, and then does
 * its arithmetic. The bounds methods work on the ends of the input ranges instead of a sample, so
 * a changed formula or fallback usually has to be changed there too.
 */
#include "plugins/textures/texxsi/xsi_color.h"

#include <algorithm>
#include <cmath>

#include "plugins/textures/base/texture_inputs.h"

namespace nyra_TexXSI {

namespace {

// One channel of the HLS to RGB conversion.
float hlsChannel(float m1, float m2, float h) {
  // Wraps any angle into one turn, as callers pass hues shifted by 120 degrees either way. The
  // floor handles negative angles too: -90 becomes 270.
  h = float((double(h) / 360.0 - std::floor(double(h) / 360.0)) * 360.0);
  if (h < 60.0f) return m1 + (m2 - m1) * h / 60.0f;
  if (h < 180.0f) return m2;
  if (h < 240.0f) return m1 + (m2 - m1) * (240.0f - h) / 60.0f;
  return m1;
}

// The per-channel order of two colours.
void orderBounds(const AColor& a, const AColor& b, AColor& low, AColor& high) {
  // low is written before high is computed, so a and b must not refer to low.
  low = AColor(std::min(a.color.r, b.color.r), std::min(a.color.g, b.color.g), std::min(a.color.b, b.color.b),
               std::min(a.alpha, b.alpha));
  high = AColor(std::max(a.color.r, b.color.r), std::max(a.color.g, b.color.g), std::max(a.color.b, b.color.b),
                std::max(a.alpha, b.alpha));
}

AColor scaled(const AColor& c, float k) { return AColor(c.color.r * k, c.color.g * k, c.color.b * k, c.alpha * k); }

float floatOf(TextureFloatInterface* t, const NyraContext& rc, float fallback) {
  return t ? t->getTexFloat(rc) : fallback;
}

}  // namespace

AColor xsiColorCorrect(const AColor& in, float gamma, float contrast, float hue, float saturation, float level) {
  float c[3] = {in.color.r, in.color.g, in.color.b};
  const float g = std::clamp(gamma, 0.001f, 20.0f);
  // fabs keeps pow from giving NaN for a negative channel with a fractional exponent. At gamma 1
  // the step is skipped and negative channels keep their sign.
  if (g != 1.0f)
    for (float& x : c) x = std::pow(std::fabs(x), 1.0f / g);
  // The clamp keeps 1/k finite and f above -1, so the divisors below stay away from zero for
  // channels in 0 to 1.
  const float k = std::clamp(1.0f - contrast, 1e-5f, 0.99999f);
  const float f = 1.0f / k - 2.0f;
  for (float& x : c) {
    const float e = (1.0f - 2.0f * x) * f;
    // Contrast 0.5 gives f = 0 and leaves x unchanged; higher values push channels away from 0.5.
    // With contrast 0.75, f is 2, so 0.25 becomes 0.25 / 2 = 0.125 and 0.75 becomes -1.75 / -2 =
    // 0.875.
    x = x < 0.5f ? x / (e + 1.0f) : (e - x) / (e - 1.0f);
  }
  // To HLS.
  const float r = c[0], gg = c[1], b = c[2];
  const float M = std::max({r, gg, b}), m = std::min({r, gg, b});
  float L = (M + m) / 2.0f, S, H;
  if (M == m) {
    S = 0.0f;
    H = -1.0f;
  } else {
    // For RGB (1, 0.5, 0), L is 0.5, S is 1 and H is 0.5 * 60 = 30 degrees.
    S = L <= 0.5f ? (M - m) / (M + m) : (M - m) / (2.0f - M - m);
    if (r == M) {
      H = (gg - b) / (M - m);
    } else if (gg == M) {
      H = (b - r) / (M - m) + 2.0f;
    } else {
      H = (r - gg) / (M - m) + 4.0f;
    }
    H *= 60.0f;
    if (H < 0.0f) H += 360.0f;
  }
  // The shift.
  H += hue;
  // One turn at most is added or removed here; hlsChannel wraps whatever a larger shift leaves
  // over.
  if (H < 0.0f) H += 360.0f;
  if (H > 360.0f) H -= 360.0f;
  S = std::clamp(S + saturation, 0.0f, 1.0f);
  L = std::clamp(L + level, 0.0f, 1.0f);
  // Back to RGB.
  if (S == 0.0f || H == -1.0f) return AColor(L, L, L, in.alpha);
  // With L 0.5, S 1 and H 30, m2 is 1 and m1 is 0. Red reads hue 150 and gets 1, green reads 30
  // and gets 0.5, blue reads -90 and gets 0.
  const float m2 = L <= 0.5f ? L * (1.0f + S) : L + S - L * S;
  const float m1 = 2.0f * L - m2;
  return AColor(hlsChannel(m1, m2, H + 120.0f), hlsChannel(m1, m2, H), hlsChannel(m1, m2, H - 120.0f), in.alpha);
}

AColor TexXSIColorCorrection::evalColor(const NyraContext& rc, bool&) {
  return correct(inputColor(xsi_color, rc, AColor(0.0f, 0.0f, 0.0f, 1.0f)));
}

void TexXSIColorCorrection::evalColorBounds(AColor& low, AColor& high) {
  if (!xsi_color) {
    low = AColor(0.0f, 0.0f, 0.0f, 0.0f);
    high = AColor(1.0f, 1.0f, 1.0f, 1.0f);
    return;
  }
  AColor l, h;
  xsi_color->getTexColorBounds(l, h);
  orderBounds(correct(l), correct(h), low, high);
}

AColor TexXSIColorMix::mix(const AColor& in) const {
  AColor c = in;
  if (xsi_invert)
    c = AColor(std::max(0.0f, 1.0f - c.color.r), std::max(0.0f, 1.0f - c.color.g), std::max(0.0f, 1.0f - c.color.b),
               std::max(0.0f, 1.0f - c.alpha));
  // Takes the input's alpha, so xsi_invert does not affect the colour when use_alpha is set.
  if (use_alpha) c.color = Color(in.alpha, in.alpha, in.alpha);
  c = scaled(c, xsi_scale);
  // Must follow the scaling, which multiplies alpha as well.
  if (fix_alpha_to_1) c.alpha = 1.0f;
  return c;
}

AColor TexXSIColorMix::evalColor(const NyraContext& rc, bool&) {
  return xsi_color ? mix(xsi_color->getTexColor(rc)) : AColor(0.0f, 0.0f, 0.0f, 1.0f);
}

void TexXSIColorMix::evalColorBounds(AColor& low, AColor& high) {
  if (!xsi_color) {
    low = AColor(0.0f, 0.0f, 0.0f, 0.0f);
    high = AColor(1.0f, 1.0f, 1.0f, 1.0f);
    return;
  }
  AColor l, h;
  xsi_color->getTexColorBounds(l, h);
  // Inversion or a negative scale swaps the ends, hence the reordering: 0.2 and 0.7 invert to 0.8
  // and 0.3.
  orderBounds(mix(l), mix(h), low, high);
}

AColor TexXSIIntensity::evalColor(const NyraContext& rc, bool&) {
  if (!xsi_color) return AColor(0.0f, 0.0f, 0.0f, 1.0f);
  const AColor c = xsi_color->getTexColor(rc);
  // The weights sum to 1, so a grey input keeps its value apart from factor. Alpha is not
  // multiplied.
  const float x = (0.299f * c.color.r + 0.587f * c.color.g + 0.114f * c.color.b) * factor;
  return AColor(x, x, x, c.alpha);
}

AColor TexXSIFalloff::getTexColor(const NyraContext& rc) {
  const AColor w = inputColor(white_color, rc, AColor(1.0f, 1.0f, 1.0f, 1.0f));
  const AColor b = inputColor(black_color, rc, AColor(0.0f, 0.0f, 0.0f, 0.0f));
  const double d = -(double(rc.dir.x) * rc.normal.x + double(rc.dir.y) * rc.normal.y + double(rc.dir.z) * rc.normal.z);
  // The absolute value treats both sides of the surface alike and keeps the base of pow
  // non-negative.
  const float c = float(std::fabs(d));
  const float u = std::pow(c, curve_falloff);
  // Facing the viewer, c is 1 and only the white input counts; edge-on, with a positive exponent,
  // only the black one does. For c 0.5 and exponent 2, u is 0.25, so the weights are 0.25 *
  // facing_refl and 0.75 * perp_refl.
  const float s = facing_refl * u, t = perp_refl * (1.0f - u);
  return AColor(w.color.r * s + b.color.r * t, w.color.g * s + b.color.g * t, w.color.b * s + b.color.b * t,
                w.alpha * s + b.alpha * t);
}

void TexXSIFalloff::getTexColorBounds(AColor& low, AColor& high) {
  gatherInputBounds({{white_color, AColor(1.0f, 1.0f, 1.0f, 1.0f)}, {black_color, AColor(0.0f, 0.0f, 0.0f, 1.0f)}}, low, high);
}

AColor TexXSIScalar2Color::evalUVW(const NyraContext& rc, const Vector&) {
  // A colour link takes precedence over a float link, and its own alpha is replaced. The bounds
  // method tests the links in the same order.
  if (clr_txt) {
    AColor c = clr_txt->getTexColor(rc);
    c.alpha = alpha;
    return c;
  }
  if (float_txt) {
    const float f = float_txt->getTexFloat(rc);
    return AColor(f, f, f, alpha);
  }
  return AColor(0.0f, 0.0f, 0.0f, alpha);
}

void TexXSIScalar2Color::evalUVWBounds(AColor& low, AColor& high) {
  if (clr_txt) {
    clr_txt->getTexColorBounds(low, high);
    low.alpha = high.alpha = alpha;
  } else if (float_txt) {
    float l = 0.0f, h = 0.0f;
    float_txt->getTexFloatBounds(l, h);
    low = AColor(l, l, l, alpha);
    high = AColor(h, h, h, alpha);
  } else {
    low = high = AColor(0.0f, 0.0f, 0.0f, alpha);
  }
}

AColor texXSIColor2Alpha::evalUVW(const NyraContext& rc, const Vector&) {
  AColor part(0.0f, 0.0f, 0.0f, 1.0f);
  if (clr_txt) {
    const float a = clr_txt->getTexColor(rc).alpha;
    part = AColor(a, a, a, a);
  }
  return scaled(part, floatOf(intensity_txt, rc, 1.0f));
}

void texXSIColor2Alpha::evalUVWBounds(AColor& low, AColor& high) {
  if (clr_txt) {
    AColor l, h;
    clr_txt->getTexColorBounds(l, h);
    const float a = l.alpha, b = l.alpha > h.alpha ? l.alpha : h.alpha;
    low = AColor(a, a, a, a);
    high = AColor(b, b, b, b);
  } else {
    low = high = AColor(0.0f, 0.0f, 0.0f, 1.0f);
  }
  if (intensity_txt) {
    float l = 0.0f, h = 0.0f;
    intensity_txt->getTexFloatBounds(l, h);
    // For non-negative ranges the matching ends give the extreme products: alpha 0.2 to 0.8 with
    // intensity 0.5 to 2 yields 0.1 to 1.6.
    low = scaled(low, l);
    high = scaled(high, h);
  }
}

AColor texXSIColor2Vector::evalUVW(const NyraContext& rc, const Vector&) {
  AColor c = inputColor(clr_txt, rc, AColor(0.0f, 0.0f, 0.0f, 1.0f));
  // Maps 0 to 1 onto -1 to 1, leaving alpha alone. It precedes the scaling so that 0.5 still means
  // zero: 0.75 becomes 0.5, then 1 at scale 2.
  if (method == 1) c.color = Color(2.0f * c.color.r - 1.0f, 2.0f * c.color.g - 1.0f, 2.0f * c.color.b - 1.0f);
  return scaled(c, floatOf(output_scale, rc, 1.0f));
}

void texXSIColor2Vector::evalUVWBounds(AColor& low, AColor& high) {
  // Matches the fallback colour of evalUVW, so both ends coincide when no colour is linked.
  low = high = AColor(0.0f, 0.0f, 0.0f, 1.0f);
  if (clr_txt) clr_txt->getTexColorBounds(low, high);
  if (method == 1) {
    low.color = Color(2.0f * low.color.r - 1.0f, 2.0f * low.color.g - 1.0f, 2.0f * low.color.b - 1.0f);
    high.color = Color(2.0f * high.color.r - 1.0f, 2.0f * high.color.g - 1.0f, 2.0f * high.color.b - 1.0f);
  }
  if (output_scale) {
    float l = 0.0f, h = 0.0f;
    output_scale->getTexFloatBounds(l, h);
    low = scaled(low, l);
    high = scaled(high, h);
  }
}

}  // namespace nyra_TexXSI
