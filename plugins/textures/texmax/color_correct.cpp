/*
 * Corrects the colours of an input texture, or of a constant source colour when no texture is set,
 * in two different ways, and reduces a colour texture to one float. ColorCorrect runs optional
 * stages in a fixed order, each working on the result of the one before. ColorCorrection rewires
 * the channels, shifts hue and saturation, then adjusts lightness and clamps; its lookups use a
 * tint hue that frameBegin computes. Both pass the input's bump gradient through unchanged and
 * share one writer for their material descriptor.
 */
#include "plugins/textures/texmax/color_correct.h"

#include <cmath>
#include <cstring>

#include "core/shading/shader_source.h"
#include "plugins/textures/texmax/color_math.h"

namespace nyra_TexMax {

namespace {

constexpr const char* channelCodes =
    "0-red, 1-green, 2-blue, 3-alpha, 4-intensity, 5-in_red, 6-in_green, 7-in_blue, 8-in_alpha, 9-in_intensity, "
    "10-hsl_hue, 11-hsl_saturation, 12-hsl_lightness, 13-hsv_hue, 14-hsv_saturation, 15-hsv_value";
constexpr const char* rewireCodes =
    "0-red, 1-green, 2-blue, 3-alpha, 4-redinv, 5-greeninv, 6-blueinv, 7-alphainv, 8-monochrome, 9-One, 10-Zero";

// A float texture's value, or the declared default when the parameter is set to no texture.
inline float floatAt(TextureFloatInterface* tex, const NyraContext& rc, float fallback) {
  return tex ? tex->getTexFloat(rc) : fallback;
}

// Alpha is clamped to the same range as the colour channels. Both the preprocessing and the
// postprocessing stage end with this.
void clampStage(AColor& c, float lo, float hi, bool normalize) {
  c.color.r = clampValue(c.color.r, lo, hi, normalize);
  c.color.g = clampValue(c.color.g, lo, hi, normalize);
  c.color.b = clampValue(c.color.b, lo, hi, normalize);
  c.alpha = clampValue(c.alpha, lo, hi, normalize);
}

// The material-descriptor lines of the colour-correction textures: the source colour (raised to
// the gamma when there is one), the input texture's own lines, then the gamma. Other kinds: 0.
int writeDescriptor(Color c, bool hasGamma, float gamma, TextureInterface* input, const char* output,
                    const char* sourceKind, ShaderSource& source, OCLData& oclData) {
  // The null test must come first, as strcmp can't take a null pointer.
  if (!sourceKind || std::strcmp(sourceKind, "MaterialDescriptor") != 0) return 0;
  if (hasGamma) c = Color(powf(c.r, gamma), powf(c.g, gamma), powf(c.b, gamma));
  source.printf("color %g %g %g\n", double(c.r), double(c.g), double(c.b));
  RTTexInterface::getRTTexInterfaceSource(input, output, "", sourceKind, source, oclData);
  if (hasGamma) source.printf("gamma %g\n", double(gamma));
  return 1;
}

}  // namespace

// ---- ColorCorrect ----

void ColorCorrect::parameters(ParamTable<ColorCorrect>& p) {
  using C = ColorCorrect;
  p.addParamAColor("source_color", &C::source_color, AColor(0.0f, 0.0f, 0.0f, 0.0f), -1, "Source color");
  p.addParamTexture("texture_map", &C::texture_map, -1, "The texture being color corrected");
  p.addParamBool("preprocess", &C::preprocess, false, -1, "true to enable preprocessing");
  p.addParamFloat("pre_brightness", &C::pre_brightness, 0.0f, -1, "Added to the texture brightness");
  p.addParamFloat("pre_contrast", &C::pre_contrast, 1.0f, -1, "Contrast");
  p.addParamFloat("pre_gamma", &C::pre_gamma, 1.0f, -1, "Gamma");
  p.addParamBool("pre_mono", &C::pre_mono, false, -1, "true to convert to grayscale");
  p.addParamBool("pre_invert", &C::pre_invert, false, -1, "true to invert the input color");
  p.addParamBool("pre_unmult_alpha", &C::pre_unmult_alpha, false, -1, "true to unmultiply alpha");
  p.addParamBool("pre_clamp", &C::pre_clamp, false, -1, "true to clamp the input color");
  p.addParamFloat("pre_clamp_min", &C::pre_clamp_min, 0.0f, -1, "low clamp value");
  p.addParamFloat("pre_clamp_max", &C::pre_clamp_max, 1.0f, -1, "high clamp value");
  p.addParamBool("pre_clamp_normalize", &C::pre_clamp_normalize, false, -1,
                 "true to normalize the clamped input to 0.0-1.0");
  p.addParamBool("hsl_on", &C::hsl_on, false);
  p.addParamFloat("hsl_hue_offset", &C::hsl_hue_offset, 0.0f);
  // The hue gain is added to the hue, just like the offset, so its neutral value is 0. The
  // saturation, lightness and value gains multiply and are neutral at 1.
  p.addParamTextureFloat("hsl_hue_gain", &C::hsl_hue_gain, 0.0f);
  p.addParamTextureFloat("hsl_saturation_offset", &C::hsl_saturation_offset, 0.0f);
  p.addParamTextureFloat("hsl_saturation_gain", &C::hsl_saturation_gain, 1.0f);
  p.addParamTextureFloat("hsl_lightness_offset", &C::hsl_lightness_offset, 0.0f);
  p.addParamTextureFloat("hsl_lightness_gain", &C::hsl_lightness_gain, 1.0f);
  p.addParamBool("hsv_on", &C::hsv_on, false);
  p.addParamFloat("hsv_hue_offset", &C::hsv_hue_offset, 0.0f);
  p.addParamTextureFloat("hsv_hue_gain", &C::hsv_hue_gain, 0.0f);
  p.addParamTextureFloat("hsv_saturation_offset", &C::hsv_saturation_offset, 0.0f);
  p.addParamTextureFloat("hsv_saturation_gain", &C::hsv_saturation_gain, 1.0f);
  p.addParamTextureFloat("hsv_value_offset", &C::hsv_value_offset, 0.0f);
  p.addParamTextureFloat("hsv_value_gain", &C::hsv_value_gain, 1.0f);
  p.addParamBool("rgba_on", &C::rgba_on, false);
  p.addParamInt("red_channel", &C::red_channel, 0, -1, channelCodes);
  p.addParamTextureFloat("red_offset", &C::red_offset, 0.0f);
  p.addParamTextureFloat("red_gain", &C::red_gain, 1.0f);
  p.addParamInt("green_channel", &C::green_channel, 0, -1, channelCodes);
  p.addParamTextureFloat("green_offset", &C::green_offset, 0.0f);
  p.addParamTextureFloat("green_gain", &C::green_gain, 1.0f);
  p.addParamInt("blue_channel", &C::blue_channel, 0, -1, channelCodes);
  p.addParamTextureFloat("blue_offset", &C::blue_offset, 0.0f);
  p.addParamTextureFloat("blue_gain", &C::blue_gain, 1.0f);
  p.addParamInt("alpha_channel", &C::alpha_channel, 0, -1, channelCodes);
  p.addParamTextureFloat("alpha_offset", &C::alpha_offset, 0.0f);
  p.addParamTextureFloat("alpha_gain", &C::alpha_gain, 1.0f);
  p.addParamBool("premultiply_new_alpha", &C::premultiply_new_alpha, false);
  p.addParamBool("postprocess", &C::postprocess, false);
  p.addParamBool("post_mono", &C::post_mono, false);
  p.addParamBool("post_invert", &C::post_invert, false);
  p.addParamBool("post_clamp", &C::post_clamp, false);
  p.addParamFloat("post_clamp_min", &C::post_clamp_min, 0.0f);
  p.addParamFloat("post_clamp_max", &C::post_clamp_max, 1.0f);
  p.addParamBool("post_clamp_normalize", &C::post_clamp_normalize, false);
}

// The stages run in the order preprocess, HSL, HSV, channel selection, postprocess. The HSL and
// HSV values are worked out even when their stages are off, because the channel selection can read
// them.
AColor ColorCorrect::getTexColor(const NyraContext& rc) {
  AColor c = texture_map ? texture_map->getTexColor(rc) : source_color;
  // Keeps the colour as it came in, before any stage, for channel codes 5 to 9.
  const AColor in = c;
  // These references alias the fields of c, so writing r changes c, and assigning c.color changes
  // r, g and b.
  float& r = c.color.r;
  float& g = c.color.g;
  float& b = c.color.b;
  float& a = c.alpha;

  if (preprocess) {
    if (pre_mono) {
      r = g = b = mean3(r, g, b);
    } else if (pre_unmult_alpha && a > 1e-6f) {
      // Unmultiplying is skipped when the mono option is on, and also for an alpha near 0, where
      // the division would blow up.
      r /= a;
      g /= a;
      b /= a;
    }
    // The gamma is used directly as the exponent and applies to alpha too: with a gamma of 2, 0.5
    // becomes 0.25.
    if (pre_gamma != 1.0f) {
      r = powf(r, pre_gamma);
      g = powf(g, pre_gamma);
      b = powf(b, pre_gamma);
      a = powf(a, pre_gamma);
    }
    if (pre_invert) {
      r = 1.0f - r;
      g = 1.0f - g;
      b = 1.0f - b;
      a = 1.0f - a;
    }
    // Contrast scales around 0.5, which stays fixed, and brightness is added afterwards. With
    // contrast 2 and brightness 0.1, 0.75 becomes 0.25 * 2 + 0.5 + 0.1 = 1.1. The defaults of 1
    // and 0 change nothing.
    for (float* v : {&r, &g, &b, &a}) *v = (*v - 0.5f) * pre_contrast + 0.5f + pre_brightness;
    // Comes last, so that it also catches values that contrast and brightness pushed out of range.
    if (pre_clamp) clampStage(c, pre_clamp_min, pre_clamp_max, pre_clamp_normalize != 0);
  }

  HSL hsl = rgbToHSL(r, g, b);
  if (hsl_on) {
    // Hue is in degrees and wraps at 360: a hue of 350 with an offset of 30 gives 20.
    hsl.h = std::fmod(hsl.h + hsl_hue_offset + floatAt(hsl_hue_gain, rc, 0.0f), 360.0f);
    hsl.s = hsl.s * floatAt(hsl_saturation_gain, rc, 1.0f) + floatAt(hsl_saturation_offset, rc, 0.0f);
    hsl.l = hsl.l * floatAt(hsl_lightness_gain, rc, 1.0f) + floatAt(hsl_lightness_offset, rc, 0.0f);
    c.color = hslToRGB(hsl.h, hsl.s, hsl.l);
    // The stage makes the colour opaque. The incoming alpha is still available to the channel
    // selection through code 8.
    a = 1.0f;
  }

  // Works on the colour as the HSL stage left it, so with both stages on their changes add up.
  const float mn = std::min({r, g, b}), mx = std::max({r, g, b});
  float hv = 0.0f, sv = 0.0f, v = mx;
  // A grey colour has no hue, and for black the saturation would be 0 / 0. Both stay 0 in that
  // case, and only v carries the brightness.
  if (mx - mn > 0.0f) {
    sv = (mx - mn) / mx;
    hv = hueDegrees(r, g, b);
  }
  // Written as a negated comparison so that a NaN hue also becomes 0, not only a negative one.
  if (!(hv > 0.0f)) hv = 0.0f;
  if (hsv_on) {
    hv = std::fmod(hv + hsv_hue_offset + floatAt(hsv_hue_gain, rc, 0.0f), 360.0f);
    sv = sv * floatAt(hsv_saturation_gain, rc, 1.0f) + floatAt(hsv_saturation_offset, rc, 0.0f);
    v = v * floatAt(hsv_value_gain, rc, 1.0f) + floatAt(hsv_value_offset, rc, 0.0f);
    if (sv == 0.0f) {
      r = g = b = v;
    } else {
      // Splits the hue into sectors of 60 degrees and a fraction within the sector. A hue of 90
      // with saturation and value 1 gives x = 1.5, sector 1 and f = 0.5, so Q = 0.5, P = 0 and the
      // colour is (0.5, 1, 0).
      const float x = hv / 60.0f;
      const float i = std::floor(x);
      const float f = x - i;
      const float P = v * (1.0f - sv), Q = v * (1.0f - sv * f), T = v * (1.0f - sv * (1.0f - f));
      switch (static_cast<int>(i)) {
        case 0: c.color = Color(v, T, P); break;
        case 1: c.color = Color(Q, v, P); break;
        case 2: c.color = Color(P, v, T); break;
        case 3: c.color = Color(P, Q, v); break;
        case 4: c.color = Color(T, P, v); break;
        default: c.color = Color(v, P, Q); break;
      }
    }
    a = 1.0f;
  }

  if (rgba_on) {
    // A copy is needed because r, g, b and a are overwritten one after another below. Without it,
    // a green channel that picks red would read the new red.
    const AColor now = c;
    auto pick = [&](int code) -> float {
      switch (code) {
        case 0: return now.color.r;
        case 1: return now.color.g;
        case 2: return now.color.b;
        case 3: return now.alpha;
        case 4: return mean3(now);
        case 5: return in.color.r;
        case 6: return in.color.g;
        case 7: return in.color.b;
        case 8: return in.alpha;
        case 9: return mean3(in);
        // Hues are scaled from degrees to the range of the other channels: 180 gives 0.5. Codes 10
        // to 15 return the values after the HSL and HSV adjustments, when those stages are on.
        case 10: return hsl.h / 360.0f;
        case 11: return hsl.s;
        case 12: return hsl.l;
        case 13: return hv / 360.0f;
        case 14: return sv;
        case 15: return v;
        default: return 0.0f;
      }
    };
    // Each output channel is the picked value times its gain plus its offset. A picked 0.4 with
    // gain 2 and offset 0.1 gives 0.9.
    r = pick(red_channel) * floatAt(red_gain, rc, 1.0f) + floatAt(red_offset, rc, 0.0f);
    g = pick(green_channel) * floatAt(green_gain, rc, 1.0f) + floatAt(green_offset, rc, 0.0f);
    b = pick(blue_channel) * floatAt(blue_gain, rc, 1.0f) + floatAt(blue_offset, rc, 0.0f);
    a = pick(alpha_channel) * floatAt(alpha_gain, rc, 1.0f) + floatAt(alpha_offset, rc, 0.0f);
    // Uses the alpha just computed in this stage and scales only the colour, so it must follow the
    // line that sets a.
    if (premultiply_new_alpha) c.color *= a;
  }

  if (postprocess) {
    if (post_mono) r = g = b = mean3(r, g, b);
    // Unlike the inversion in preprocessing, this one leaves alpha alone. The clamp below does
    // include alpha.
    if (post_invert) {
      r = 1.0f - r;
      g = 1.0f - g;
      b = 1.0f - b;
    }
    if (post_clamp) clampStage(c, post_clamp_min, post_clamp_max, post_clamp_normalize != 0);
  }
  return c;
}

// Gains and offsets may come from textures and the clamps are optional, so no fixed range is
// claimed for the result.
void ColorCorrect::getTexColorBounds(AColor& low, AColor& high) { unboundedColor(low, high); }

Vector ColorCorrect::getColorBumpGradient(const NyraContext& rc) {
  return texture_map ? texture_map->getColorBumpGradient(rc) : Vector(0.0f, 0.0f, 0.0f);
}

// Of the settings, only the source colour and pre_gamma go into the descriptor, together with the
// input texture's own lines. A gamma of 1 would change nothing and is left out.
int ColorCorrect::getRTTexSource(const char* output, const char*, const char* sourceKind, ShaderSource& source,
                                 OCLData& oclData) {
  return writeDescriptor(source_color.color, pre_gamma != 1.0f, pre_gamma, texture_map, output, sourceKind, source,
                         oclData);
}

// ---- ColorCorrection ----

void ColorCorrection::parameters(ParamTable<ColorCorrection>& p) {
  using C = ColorCorrection;
  p.addParamAColor("source_color", &C::source_color, AColor(0.0f, 0.0f, 0.0f, 0.0f), -1, "Source color");
  p.addParamTexture("texture_map", &C::texture_map, -1, "The texture being color corrected");
  // The default codes 0 to 3 map each channel to itself, so the rewiring does nothing until one of
  // them is changed.
  p.addParamInt("rewire_red", &C::rewire_red, 0, -1, rewireCodes);
  p.addParamInt("rewire_green", &C::rewire_green, 1, -1, rewireCodes);
  p.addParamInt("rewire_blue", &C::rewire_blue, 2, -1, rewireCodes);
  p.addParamInt("rewire_alpha", &C::rewire_alpha, 3, -1, rewireCodes);
  p.addParamFloat("hue_shift", &C::hue_shift, 0.0f, -1, "added to the color hue");
  p.addParamFloat("saturation", &C::saturation, 0.0f, -1, "added to the color saturation");
  p.addParamAColor("hue_tint", &C::hue_tint, AColor(0.0f, 0.0f, 0.0f, 0.0f), -1, "Hue tint");
  p.addParamFloat("tint_strength", &C::tint_strength, 0.0f, -1, "default = 0");
  p.addParamFloat("brightness", &C::brightness, 0.0f, -1, "default = 0.0 - value is added to the texture brightness");
  p.addParamFloat("contrast", &C::contrast, 1.0f, -1, "default = 1.0f");
  p.addParamInt("lightness_mode", &C::lightness_mode, 0, -1, "Lightness mode (0 - standard, 1 - advanced)");
  p.addParamFloat("adv_brightness", &C::adv_brightness, 1.0f, -1, "Color multiplier");
  p.addParamFloat("adv_contrast", &C::adv_contrast, 1.0f, -1, "Color contrast");
  p.addParamFloat("adv_base", &C::adv_base, 1.0f, -1, "Contrast base");
  p.addParamFloat("adv_offset", &C::adv_offset, 0.0f, -1, "Color offset");
  p.addParamBool("adv_use_red", &C::adv_use_red, false, -1,
                 "true to use the red component ov the adv_rgb_* parameters");
  p.addParamBool("adv_use_green", &C::adv_use_green, false, -1,
                 "true to use the green component ov the adv_rgb_* parameters");
  p.addParamBool("adv_use_blue", &C::adv_use_blue, false, -1,
                 "true to use the blue component ov the adv_rgb_* parameters");
  p.addParamColor("adv_rgb_brightness", &C::adv_rgb_brightness, Color(1.0f, 1.0f, 1.0f), -1, "Color multiplier rgb");
  p.addParamColor("adv_rgb_contrast", &C::adv_rgb_contrast, Color(1.0f, 1.0f, 1.0f), -1, "Color contrast rgb");
  p.addParamColor("adv_rgb_base", &C::adv_rgb_base, Color(1.0f, 1.0f, 1.0f), -1, "Contrast base rgb");
  p.addParamColor("adv_rgb_offset", &C::adv_rgb_offset, Color(0.0f, 0.0f, 0.0f), -1, "Color offset rgb");
}

void ColorCorrection::frameBegin(NyraRenderer* renderer) {
  WithRTTex<NyraTexture>::frameBegin(renderer);
  // The tint is the same for the whole frame, so its hue is computed once here and not at each
  // lookup. getTexColor relies on it, so frameBegin has to run first.
  tintHue = hueDegrees(hue_tint.color.r, hue_tint.color.g, hue_tint.color.b);
}

namespace {

// The advanced lightness of one channel; a contrast or base of 0 skips the power step (its
// exponent or its quotient would be infinite).
inline float advancedLightness(float value, float mult, float contrastPower, float base, float offset) {
  // The multiplier comes before the power and the offset after it. With a multiplier of 1, a
  // contrast of 2 and a base of 1, 0.25 becomes its square root, 0.5. A value equal to the base
  // keeps its level through the power step.
  float x = value * mult;
  if (contrastPower != 1.0f && contrastPower != 0.0f && base != 0.0f) x = base * powf(x / base, 1.0f / contrastPower);
  return x + offset;
}

}  // namespace

AColor ColorCorrection::getTexColor(const NyraContext& rc) {
  const AColor in = texture_map ? texture_map->getTexColor(rc) : source_color;
  auto rewire = [&](int code) -> float {
    switch (code) {
      case 0: return in.color.r;
      case 1: return in.color.g;
      case 2: return in.color.b;
      case 3: return in.alpha;
      case 4: return 1.0f - in.color.r;
      case 5: return 1.0f - in.color.g;
      case 6: return 1.0f - in.color.b;
      case 7: return 1.0f - in.alpha;
      case 8: return mean3(in);
      case 9: return 1.0f;
      // Covers code 10, which stands for zero, as well as codes outside the list.
      default: return 0.0f;
    }
  };
  // All four channels are read from the untouched input, so they can be swapped freely. A goes
  // straight to the result; none of the later steps change it.
  const float R = rewire(rewire_red), G = rewire(rewire_green), B = rewire(rewire_blue), A = rewire(rewire_alpha);
  const HSL hsl = rgbToHSL(R, G, B);
  // Blends the shifted hue towards the tint hue. With a tint hue of 120, a strength of 0.25 and a
  // shifted hue of 40, the result is 30 + 30 = 60. At strength 1 the original hue and the shift no
  // longer count.
  const float h2 = tintHue * tint_strength + (hsl.h + hue_shift) * (1.0f - tint_strength);
  // The sum is held between 0 and 1: a saturation of 0.7 with 0.5 added gives 1, and a large
  // negative setting gives grey.
  const float s2 = std::max(0.0f, std::min(1.0f, hsl.s + saturation));
  Color c = hslToRGB(h2, s2, hsl.l);
  if (lightness_mode == 0) {
    // The same formula as in ColorCorrect's preprocessing, with 0.5 as the fixed point, but
    // applied to the colour only.
    for (float* v : {&c.r, &c.g, &c.b}) *v = (*v - 0.5f) * contrast + 0.5f + brightness;
  } else {
    // The common settings are applied to all three channels first. A channel whose own switch is
    // on then goes through the same function again with its own settings, so the two add up
    // instead of replacing each other.
    for (float* v : {&c.r, &c.g, &c.b}) *v = advancedLightness(*v, adv_brightness, adv_contrast, adv_base, adv_offset);
    if (adv_use_red)
      c.r = advancedLightness(c.r, adv_rgb_brightness.r, adv_rgb_contrast.r, adv_rgb_base.r, adv_rgb_offset.r);
    if (adv_use_green)
      c.g = advancedLightness(c.g, adv_rgb_brightness.g, adv_rgb_contrast.g, adv_rgb_base.g, adv_rgb_offset.g);
    if (adv_use_blue)
      c.b = advancedLightness(c.b, adv_rgb_brightness.b, adv_rgb_contrast.b, adv_rgb_base.b, adv_rgb_offset.b);
  }
  // Both lightness modes can leave the range 0 to 1, so the clamp follows them. It doesn't touch
  // alpha.
  for (float* v : {&c.r, &c.g, &c.b}) *v = std::min(1.0f, std::max(0.0f, *v));
  return AColor(c, A);
}

void ColorCorrection::getTexColorBounds(AColor& low, AColor& high) { unboundedColor(low, high); }

Vector ColorCorrection::getColorBumpGradient(const NyraContext& rc) {
  return texture_map ? texture_map->getColorBumpGradient(rc) : Vector(0.0f, 0.0f, 0.0f);
}

int ColorCorrection::getRTTexSource(const char* output, const char*, const char* sourceKind, ShaderSource& source,
                                    OCLData& oclData) {
  // Advanced lightness writes its contrast as a gamma; a contrast of 0 has none.
  const bool gamma = lightness_mode != 0 && adv_contrast != 0.0f;
  // The written gamma is the same exponent that advancedLightness uses: a contrast of 2 gives 0.5.
  // The condition also keeps the division away from a contrast of 0. Standard lightness passes 1,
  // which the writer ignores because the flag is off.
  return writeDescriptor(source_color.color, gamma, gamma ? 1.0f / adv_contrast : 1.0f, texture_map, output,
                         sourceKind, source, oclData);
}

// ---- ColorTextureToMono ----

float ColorTextureToMono::getTexFloat(const NyraContext& rc) {
  // A multiplier of 0 returns at once without evaluating the texture, as the product would be 0
  // anyway. With no texture, the multiplier itself is the result.
  if (value == 0.0f || !color_texture) return value;
  return mean3(color_texture->getTexColor(rc)) * value;
}

void ColorTextureToMono::getTexFloatBounds(float& low, float& high) {
  // Starting from 1 makes both bounds equal to value when there is no texture, which matches
  // getTexFloat. With a texture whose bounds average 0.2 and 0.8, a value of 0.5 gives 0.1 and
  // 0.4.
  low = high = 1.0f;
  if (color_texture) {
    AColor lo, hi;
    color_texture->getTexColorBounds(lo, hi);
    low = mean3(lo);
    high = mean3(hi);
  }
  low *= value;
  high *= value;
}

}  // namespace nyra_TexMax
