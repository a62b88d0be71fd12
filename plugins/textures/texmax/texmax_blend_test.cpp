// The blending textures of nyra_TexMax: the mask's factor and bounds, the mix amount with its
// smooth transition zone.
#include <string>

#include "plugins/textures/texmax/texmax_test_kit.h"

namespace NyraTextureTest {
namespace {

// The mask's factor is the mean of its red, green and blue: (0.2 + 0.4 + 0.6) / 3 = 0.4, or 1 -
// 0.4 = 0.6 when inverted. The mask's alpha of 1 stays out; averaged in, it would give 0.55.
TEST(TexMaskMax, ScalesByTheMaskIntensity) {
  struct Case {
    const char* what;
    bool withMask;
    int invert;
    AColor want;
  };
  const Case cases[] = {
      {"mask intensity 0.4", true, 0, AColor(0.4f, 0.2f, 0.0f, 0.4f)},
      {"inverted: 0.6", true, 1, AColor(0.6f, 0.3f, 0.0f, 0.6f)},
      {"no mask, inverted or not: the base", false, 1, AColor(1.0f, 0.5f, 0.0f, 1.0f)},
  };
  NyraContext rc;
  for (const Case& c : cases) {
    // The base's alpha of 1 makes the wanted alpha equal to the factor, and the gradient check
    // below reads the factor from there. With another base alpha the two would drift apart.
    ConstTex base(AColor(1.0f, 0.5f, 0.0f, 1.0f), V(1, 2, 3));
    ConstTex mask(AColor(0.2f, 0.4f, 0.6f, 1.0f), V(9, 9, 9));
    TexMaxInstance tex("TexMaskMax");
    ASSERT_TRUE(tex.made());
    tex.setPlugin("texture", &base).setPlugin("mask", c.withMask ? &mask : nullptr).setInt("invert_mask", c.invert);
    tex.begin();
    expectColor(tex.color()->getTexColor(rc), c.want, c.what);
    // The gradient is the base's scaled by the same factor; the mask's own does not enter.
    const float m = c.want.alpha;
    expectVector(tex.color()->getColorBumpGradient(rc), V(m, 2 * m, 3 * m), c.what);
  }

  // Without a base: white scaled; the declared defaults are white too.
  ConstTex mask(AColor(0.2f, 0.4f, 0.6f, 1.0f));
  TexMaxInstance bare("TexMaskMax");
  // Setting a null plug-in differs from leaving the parameter unset: null removes the declared
  // default, while the later instance without any setters keeps it.
  bare.setPlugin("texture", nullptr).setPlugin("mask", &mask).begin();
  expectColor(bare.color()->getTexColor(rc), AColor(0.4f, 0.4f, 0.4f, 0.4f), "white base");
  expectVector(bare.color()->getColorBumpGradient(rc), V(0, 0, 0), "no base gradient");
  TexMaxInstance defaults("TexMaskMax");
  defaults.begin();
  expectColor(defaults.color()->getTexColor(rc), AColor(1, 1, 1, 1), "defaults");
}

// The factor's range runs from the smallest colour channel of the mask's lower bound, 0.2, to the
// largest of its upper bound, 0.9. Both passes of the loop want these same numbers. The base's
// alpha is 1 at both ends, so the alpha bounds show the range itself.
TEST(TexMaskMax, BoundsOverTheMaskRange) {
  ConstTex base(AColor(0.5f, 0.5f, 0.5f, 1.0f));
  base.low = AColor(0, 0, 0, 1);
  base.high = AColor(1, 1, 1, 1);
  ConstTex mask(AColor(0.3f, 0.3f, 0.3f, 1.0f));
  mask.low = AColor(0.2f, 0.5f, 0.3f, 1);
  mask.high = AColor(0.4f, 0.9f, 0.6f, 1);
  for (int invert : {0, 1}) {
    TexMaxInstance tex("TexMaskMax");
    tex.setPlugin("texture", &base).setPlugin("mask", &mask).setInt("invert_mask", invert).begin();
    AColor lo, hi;
    tex.color()->getTexColorBounds(lo, hi);
    expectColor(lo, AColor(0, 0, 0, 0.2f), "lower, invert " + std::to_string(invert));
    expectColor(hi, AColor(0.9f, 0.9f, 0.9f, 0.9f), "upper, invert " + std::to_string(invert));
  }
  TexMaxInstance unmasked("TexMaskMax");
  unmasked.setPlugin("texture", &base).setPlugin("mask", nullptr).begin();
  AColor lo, hi;
  unmasked.color()->getTexColorBounds(lo, hi);
  expectColor(lo, AColor(0, 0, 0, 1), "no mask: the base's lower");
  expectColor(hi, AColor(1, 1, 1, 1), "no mask: the base's upper");
}

// With a map, its intensity is the amount and mix_amount is ignored. The curve takes t = (0.4 -
// 0.3) / (0.7 - 0.3) = 0.25 to t * t * (3 - 2t) = 0.15625. With crossed bounds it becomes a step
// at the lower one. Without a map the curve is not applied: 0.35 stays 0.35 although use_curve is
// 1.
TEST(TexMix, AmountAndTransitionZone) {
  struct Case {
    const char* what;
    float intensity;  // of the mix map; below 0: no mix map
    float mixAmount;
    int useCurve;
    float lower, upper;
    float want;  // the amount the colour shows
  };
  const Case cases[] = {
      {"the map's intensity", 0.25f, 0.9f, 0, 0.3f, 0.7f, 0.25f},
      {"curve at the lower bound", 0.3f, 0, 1, 0.3f, 0.7f, 0.0f},
      {"curve below the zone", 0.29f, 0, 1, 0.3f, 0.7f, 0.0f},
      {"curve in the middle", 0.5f, 0, 1, 0.3f, 0.7f, 0.5f},
      {"curve at a quarter: smoothstep", 0.4f, 0, 1, 0.3f, 0.7f, 0.15625f},
      {"curve at the upper bound", 0.7f, 0, 1, 0.3f, 0.7f, 1.0f},
      {"bounds crossed: below the lower", 0.5f, 0, 1, 0.6f, 0.4f, 0.0f},
      {"bounds crossed: from the lower on", 0.6f, 0, 1, 0.6f, 0.4f, 1.0f},
      {"no map: mix_amount", -1, 0.35f, 1, 0.3f, 0.7f, 0.35f},
      {"no map: mix_amount clamped", -1, 1.4f, 0, 0.3f, 0.7f, 1.0f},
  };
  NyraContext rc;
  const AColor c1(0.2f, 0.4f, 0.6f, 1.0f), c2(1.0f, 0.0f, 0.2f, 0.0f);
  for (const Case& c : cases) {
    ConstTex one(c1), two(c2);
    const float i = c.intensity;
    // The channels differ but their mean is i, so reading red or blue alone, or averaging in the
    // alpha of 0.5, would miss the wanted amount. For a negative i the map is built but not
    // connected.
    ConstTex map(AColor(i - 0.1f, i, i + 0.1f, 0.5f));
    TexMaxInstance tex("TexMix");
    ASSERT_TRUE(tex.made());
    tex.setPlugin("color1", &one).setPlugin("color2", &two).setPlugin("mix_map", i < 0 ? nullptr : &map);
    tex.setFloat("mix_amount", c.mixAmount).setInt("use_curve", c.useCurve);
    tex.setFloat("transition_lower", c.lower).setFloat("transition_upper", c.upper).begin();
    const float a = c.want;
    // Alpha is mixed like the colours. For an amount of 0.25, red is 0.2 * 0.75 + 1 * 0.25 = 0.4
    // and alpha is 0.75.
    const AColor want(c1.color.r * (1 - a) + c2.color.r * a, c1.color.g * (1 - a) + c2.color.g * a,
                      c1.color.b * (1 - a) + c2.color.b * a, c1.alpha * (1 - a) + c2.alpha * a);
    expectColor(tex.color()->getTexColor(rc), want, c.what);
  }
  // The declared defaults: a grey map, no curve: the even mix of white and transparent black.
  TexMaxInstance defaults("TexMix");
  defaults.begin();
  expectColor(defaults.color()->getTexColor(rc), AColor(0.5f, 0.5f, 0.5f, 0.5f), "defaults");
}

}  // namespace
}  // namespace NyraTextureTest
