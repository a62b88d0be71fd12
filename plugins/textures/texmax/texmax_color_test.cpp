// The colour-correction, conversion, tint, combination and composite textures of nyra_TexMax:
// their formula tables, bounds, bump gradients and shader text.
#include <cmath>
#include <functional>
#include <vector>

#include "plugins/textures/texmax/texmax_test_kit.h"

namespace NyraTextureTest {
namespace {

using Configure = std::function<void(TexMaxInstance&)>;

struct ColorCase {
  const char* what;
  AColor input;
  // May be empty, in which case the texture keeps its declared defaults apart from the input map.
  Configure setup;
  AColor want;
};

// Runs each case on a fresh instance whose texture_map is a constant of the case's input.
void runColorCases(const char* type, const std::vector<ColorCase>& cases) {
  for (const ColorCase& c : cases) {
    // Declared before the texture that is given its address, so it is destroyed after it.
    ConstTex input(c.input);
    TexMaxInstance tex(type);
    ASSERT_TRUE(tex.made()) << type;
    tex.setPlugin("texture_map", &input);
    // Runs after texture_map is set and before begin(), so a case could replace even the map. The
    // check is needed because calling an empty std::function throws.
    if (c.setup) c.setup(tex);
    tex.begin();
    NyraContext rc;
    expectColor(tex.color()->getTexColor(rc), c.want, c.what);
  }
}

TEST(ColorCorrect, StagesAndChannelCodes) {
  // The mean and the HSL lightness of this colour are both 0.4, while its HSV value is 0.6. Rows
  // built on it can tell value from lightness, but not lightness from mean.
  const AColor red(1, 0, 0, 1), mixed(0.2f, 0.4f, 0.6f, 0.3f);
  const std::vector<ColorCase> cases = {
      {"every stage off passes the input", AColor(0.2f, 0.4f, 0.6f, 0.8f), nullptr, AColor(0.2f, 0.4f, 0.6f, 0.8f)},
      {"stages need preprocess", mixed, [](TexMaxInstance& t) { t.setFloat("pre_gamma", 2).setInt("pre_invert", 1); },
       mixed},
      {"gamma 2 squares colour and alpha", AColor(0.5f, 0.25f, 1, 0.5f),
       [](TexMaxInstance& t) { t.setInt("preprocess", 1).setFloat("pre_gamma", 2); }, AColor(0.25f, 0.0625f, 1, 0.25f)},
      {"gamma then invert inverts alpha too", AColor(0.5f, 0.25f, 1, 0.5f),
       [](TexMaxInstance& t) { t.setInt("preprocess", 1).setFloat("pre_gamma", 2).setInt("pre_invert", 1); },
       AColor(0.75f, 0.9375f, 0, 0.75f)},
      {"mono wins over unmultiply", AColor(0.3f, 0.6f, 0.9f, 0.5f),
       [](TexMaxInstance& t) { t.setInt("preprocess", 1).setInt("pre_mono", 1).setInt("pre_unmult_alpha", 1); },
       AColor(0.6f, 0.6f, 0.6f, 0.5f)},
      {"unmultiply divides by alpha", AColor(0.2f, 0.4f, 0.1f, 0.5f),
       [](TexMaxInstance& t) { t.setInt("preprocess", 1).setInt("pre_unmult_alpha", 1); },
       AColor(0.4f, 0.8f, 0.2f, 0.5f)},
      {"unmultiply skips an alpha of 1e-6", AColor(0.2f, 0.4f, 0.1f, 1e-6f),
       [](TexMaxInstance& t) { t.setInt("preprocess", 1).setInt("pre_unmult_alpha", 1); },
       AColor(0.2f, 0.4f, 0.1f, 1e-6f)},
      {"contrast and brightness reach alpha", AColor(0.75f, 0.5f, 0.25f, 1),
       [](TexMaxInstance& t) { t.setInt("preprocess", 1).setFloat("pre_contrast", 2).setFloat("pre_brightness", 0.1); },
       AColor(1.1f, 0.6f, 0.1f, 1.6f)},
      {"clamp and normalise", AColor(0, 0.4f, 1, 0.5f),
       [](TexMaxInstance& t) {
         // The range [0.2, 0.6] is stretched to [0, 1] after clamping, alpha included: 0.4 gives
         // (0.4 - 0.2) / 0.4 = 0.5, and the alpha of 0.5 gives 0.75.
         t.setInt("preprocess", 1).setInt("pre_clamp", 1).setFloat("pre_clamp_min", 0.2).setFloat("pre_clamp_max", 0.6);
         t.setInt("pre_clamp_normalize", 1);
       },
       AColor(0, 0.5f, 1, 0.75f)},
      {"normalising an empty clamp range gives 0", AColor(0, 0.4f, 1, 0.5f),
       [](TexMaxInstance& t) {
         // With equal limits the stretch would divide by zero; the rule is that colour and alpha
         // become 0 instead.
         t.setInt("preprocess", 1).setInt("pre_clamp", 1).setFloat("pre_clamp_min", 0.5).setFloat("pre_clamp_max", 0.5);
         t.setInt("pre_clamp_normalize", 1);
       },
       AColor(0, 0, 0, 0)},
      {"hsl at its defaults keeps rgb, alpha 1", mixed, [](TexMaxInstance& t) { t.setInt("hsl_on", 1); },
       AColor(0.2f, 0.4f, 0.6f, 1)},
      {"hsl hue 120 turns red green", red, [](TexMaxInstance& t) { t.setInt("hsl_on", 1).setFloat("hsl_hue_offset", 120); },
       AColor(0, 1, 0, 1)},
      {"hsl hue gain adds like an offset", red,
       [](TexMaxInstance& t) { t.setInt("hsl_on", 1).setFloat("hsl_hue_offset", 60).setFloat("hsl_hue_gain", 60); },
       AColor(0, 1, 0, 1)},
      {"hsl hue on a grey changes nothing", AColor(0.5f, 0.5f, 0.5f, 0.2f),
       [](TexMaxInstance& t) { t.setInt("hsl_on", 1).setFloat("hsl_hue_offset", 120); }, AColor(0.5f, 0.5f, 0.5f, 1)},
      {"hsl hue -30 wraps the hue positions once", red,
       [](TexMaxInstance& t) { t.setInt("hsl_on", 1).setFloat("hsl_hue_offset", -30); }, AColor(1, 0, 0.5f, 1)},
      {"hsl saturation gain 0 and lightness", mixed,
       [](TexMaxInstance& t) {
         // Gain comes before offset: the lightness of 0.4 becomes 0.4 * 0.5 + 0.1 = 0.3. With
         // saturation 0 the three channels all take that value.
         t.setInt("hsl_on", 1).setFloat("hsl_saturation_gain", 0).setFloat("hsl_lightness_gain", 0.5);
         t.setFloat("hsl_lightness_offset", 0.1);
       },
       AColor(0.3f, 0.3f, 0.3f, 1)},
      {"hsv hue 120 turns red green", red, [](TexMaxInstance& t) { t.setInt("hsv_on", 1).setFloat("hsv_hue_offset", 120); },
       AColor(0, 1, 0, 1)},
      {"hsv hue -30 takes the last row", red,
       [](TexMaxInstance& t) { t.setInt("hsv_on", 1).setFloat("hsv_hue_offset", -30); }, AColor(1, 0, 0.5f, 1)},
      {"hsv saturation gain 0 gives the maximum", mixed,
       [](TexMaxInstance& t) { t.setInt("hsv_on", 1).setFloat("hsv_saturation_gain", 0); }, AColor(0.6f, 0.6f, 0.6f, 1)},
      {"hsv value gain and offset", mixed,
       [](TexMaxInstance& t) { t.setInt("hsv_on", 1).setFloat("hsv_value_gain", 0.5).setFloat("hsv_value_offset", 0.2); },
       AColor(0.5f * 0.2f / 0.6f, 0.5f * 0.4f / 0.6f, 0.5f, 1)},
      {"rgba codes 0 copy red everywhere", mixed, [](TexMaxInstance& t) { t.setInt("rgba_on", 1); },
       AColor(0.2f, 0.2f, 0.2f, 0.2f)},
      {"codes 2, 1, 0 and 3 swap red and blue", mixed,
       [](TexMaxInstance& t) {
         // Codes 0 to 3 read the current red, green, blue and alpha. A code left unset is 0, so
         // alpha_channel has to be set to 3 to keep alpha; the row before this one shows red
         // landing there otherwise.
         t.setInt("rgba_on", 1).setInt("red_channel", 2).setInt("green_channel", 1).setInt("blue_channel", 0);
         t.setInt("alpha_channel", 3);
       },
       AColor(0.6f, 0.4f, 0.2f, 0.3f)},
      {"codes 5 to 8 give back the input whatever came before", mixed,
       [](TexMaxInstance& t) {
         // These stages are set to change the colour strongly, so that getting the input back
         // proves that codes 5 to 8 read the values from before the first stage.
         t.setInt("preprocess", 1).setFloat("pre_gamma", 2).setInt("pre_invert", 1).setInt("hsl_on", 1);
         t.setFloat("hsl_hue_offset", 77).setInt("hsv_on", 1).setFloat("hsv_value_gain", 3);
         t.setInt("rgba_on", 1).setInt("red_channel", 5).setInt("green_channel", 6).setInt("blue_channel", 7);
         t.setInt("alpha_channel", 8);
       },
       mixed},
      {"codes 16 and -1 pick 0, 4 and 9 intensities", AColor(0.3f, 0.6f, 0.9f, 0.5f),
       [](TexMaxInstance& t) {
         // Inversion turns the colour into (0.7, 0.4, 0.1). Code 4 is the mean of that, 0.4, while
         // code 9 is the mean of the untouched input, 0.6. The two differ only because a stage ran
         // in between. Codes outside the known range, here 16 and -1, give 0.
         t.setInt("preprocess", 1).setInt("pre_invert", 1);
         t.setInt("rgba_on", 1).setInt("red_channel", 16).setInt("green_channel", -1).setInt("blue_channel", 4);
         t.setInt("alpha_channel", 9);
       },
       AColor(0, 0, 0.4f, 0.6f)},
      {"codes 10 to 15 with gains and offsets", red,
       [](TexMaxInstance& t) {
         // Red turned by 90 degrees has hue 90 / 360 = 0.25 in both models, HSL lightness 0.5 and
         // HSV saturation 1. Codes 10, 12, 13 and 14 read these in that order.
         t.setInt("hsl_on", 1).setFloat("hsl_hue_offset", 90).setInt("rgba_on", 1);
         t.setInt("red_channel", 10).setInt("green_channel", 12).setInt("blue_channel", 13).setInt("alpha_channel", 14);
         // Gains and offsets act on the value the code picked: 0.25 * 2 = 0.5, 0.5 + 0.25 = 0.75,
         // 0.25 * 0.5 = 0.125 and 1 - 0.5 = 0.5.
         t.setFloat("red_gain", 2).setFloat("green_offset", 0.25).setFloat("blue_gain", 0.5).setFloat("alpha_offset", -0.5);
       },
       AColor(0.5f, 0.75f, 0.125f, 0.5f)},
      {"codes 11 and 15 with premultiplied new alpha", AColor(0.2f, 0.4f, 0.6f, 0.5f),
       [](TexMaxInstance& t) {
         // Code 11 is the HSL saturation, 0.4 / 0.8 = 0.5, and code 15 the HSV value, 0.6. Code 3
         // puts the alpha of 0.5 into blue.
         t.setInt("rgba_on", 1).setInt("red_channel", 11).setInt("green_channel", 15).setInt("blue_channel", 3);
         // The colour channels are multiplied by the new alpha of 0.5, giving 0.25, 0.3 and 0.25.
         // Alpha itself is not multiplied again.
         t.setInt("alpha_channel", 8).setInt("premultiply_new_alpha", 1);
       },
       AColor(0.25f, 0.3f, 0.25f, 0.5f)},
      {"post invert leaves alpha", mixed, [](TexMaxInstance& t) { t.setInt("postprocess", 1).setInt("post_invert", 1); },
       AColor(0.8f, 0.6f, 0.4f, 0.3f)},
      {"post mono and clamp", AColor(0.2f, 0.4f, 1.2f, 1.5f),
       [](TexMaxInstance& t) { t.setInt("postprocess", 1).setInt("post_mono", 1).setInt("post_clamp", 1); },
       AColor(0.6f, 0.6f, 0.6f, 1)},
  };
  runColorCases("ColorCorrect", cases);
}

// The bounds are wide constants and do not follow the source colour, so a caller learns no real
// range from them.
TEST(ColorCorrect, SourceColourBoundsAndGradient) {
  TexMaxInstance tex("ColorCorrect");
  ASSERT_TRUE(tex.made());
  tex.setAColor("source_color", AColor(0.1f, 0.2f, 0.3f, 0.4f)).begin();
  NyraContext rc;
  expectColor(tex.color()->getTexColor(rc), AColor(0.1f, 0.2f, 0.3f, 0.4f), "source colour without a texture");
  expectVector(tex.color()->getColorBumpGradient(rc), V(0, 0, 0), "no texture, no gradient");
  // Started at 0 so that bounds left unwritten would fail the comparison.
  AColor lo(0, 0, 0, 0), hi(0, 0, 0, 0);
  tex.color()->getTexColorBounds(lo, hi);
  expectColor(lo, AColor(-1e18f, -1e18f, -1e18f, -1e18f), "lower bound");
  expectColor(hi, AColor(1e18f, 1e18f, 1e18f, 1e18f), "upper bound");
  // The texture's gradient, not corrected.
  ConstTex input(AColor(1, 0, 0, 1), V(1, 2, 3));
  // The same instance is begun a second time. The map now takes the place of the source colour,
  // and hsl_on is set to show that a correcting stage leaves the gradient alone.
  tex.setPlugin("texture_map", &input).setInt("hsl_on", 1).begin();
  expectVector(tex.color()->getColorBumpGradient(rc), V(1, 2, 3), "the texture's gradient");
}

// Rewiring comes first, then hue, saturation and lightness. The hue tint blends hue angles along
// the plain number line: halfway from red at 0 to blue at 240 is 120, green, and not the shorter
// way round through magenta.
TEST(ColorCorrection, RewireHueTintSaturationLightness) {
  const AColor red(1, 0, 0, 1), mixed(0.2f, 0.4f, 0.6f, 0.3f);
  const std::vector<ColorCase> cases = {
      {"defaults keep the input, alpha unclamped", AColor(0.2f, 0.4f, 0.6f, 1.5f), nullptr, AColor(0.2f, 0.4f, 0.6f, 1.5f)},
      {"rewire to inverses", mixed,
       [](TexMaxInstance& t) {
         // Codes 4 to 7 are one minus red, green, blue and alpha, so 0.2 gives 0.8 and the alpha
         // of 0.3 gives 0.7.
         t.setInt("rewire_red", 4).setInt("rewire_green", 5).setInt("rewire_blue", 6).setInt("rewire_alpha", 7);
       },
       AColor(0.8f, 0.6f, 0.4f, 0.7f)},
      {"rewire to mono, one and zero", mixed,
       [](TexMaxInstance& t) {
         // Code 8 is the mean of the input's colour, 0.4; 9 is the constant one and 10 the
         // constant zero. Note that one comes before zero in the numbering.
         t.setInt("rewire_red", 8).setInt("rewire_green", 10).setInt("rewire_blue", 9).setInt("rewire_alpha", 9);
       },
       AColor(0.4f, 0, 1, 1)},
      {"unknown rewire codes give 0", mixed,
       [](TexMaxInstance& t) { t.setInt("rewire_red", 11).setInt("rewire_green", -1).setInt("rewire_alpha", 12); },
       AColor(0, 0, 0.6f, 0)},
      {"hue shift 120 turns red green", red, [](TexMaxInstance& t) { t.setFloat("hue_shift", 120); }, AColor(0, 1, 0, 1)},
      {"full tint takes the tint's hue", red,
       [](TexMaxInstance& t) {
         // At full strength the tint's hue replaces the colour's own, so the shift of 50 leaves no
         // trace: the result is pure blue.
         t.setAColor("hue_tint", AColor(0, 0, 1, 1)).setFloat("tint_strength", 1).setFloat("hue_shift", 50);
       },
       AColor(0, 0, 1, 1)},
      {"a grey tint has hue 0", AColor(0, 1, 0, 1),
       [](TexMaxInstance& t) { t.setAColor("hue_tint", AColor(0.3f, 0.3f, 0.3f, 1)).setFloat("tint_strength", 1); },
       AColor(1, 0, 0, 1)},
      {"half tint", red,
       [](TexMaxInstance& t) { t.setAColor("hue_tint", AColor(0, 0, 1, 1)).setFloat("tint_strength", 0.5); },
       AColor(0, 1, 0, 1)},
      {"saturation -1 gives grey of the lightness", mixed, [](TexMaxInstance& t) { t.setFloat("saturation", -1); },
       AColor(0.4f, 0.4f, 0.4f, 0.3f)},
      {"saturation is held at 1", AColor(0.4f, 0.5f, 0.6f, 1), [](TexMaxInstance& t) { t.setFloat("saturation", 5); },
       AColor(0, 0.5f, 1, 1)},
      {"standard lightness, clamped", mixed,
       [](TexMaxInstance& t) { t.setFloat("contrast", 2).setFloat("brightness", 0.2); }, AColor(0.1f, 0.5f, 0.9f, 0.3f)},
      {"brightness 1 clamps at 1", mixed, [](TexMaxInstance& t) { t.setFloat("brightness", 1); }, AColor(1, 1, 1, 0.3f)},
      {"advanced lightness at its defaults", mixed, [](TexMaxInstance& t) { t.setInt("lightness_mode", 1); }, mixed},
      {"advanced contrast 2 takes square roots", mixed,
       [](TexMaxInstance& t) {
         // Brightness multiplies first, then the power 1 / contrast is applied, then the offset is
         // added: red is (0.2 * 0.5) to the power 0.5, plus 0.1, about 0.416. Alpha keeps its 0.3.
         t.setInt("lightness_mode", 1).setFloat("adv_contrast", 2).setFloat("adv_brightness", 0.5);
         t.setFloat("adv_offset", 0.1);
       },
       AColor(std::sqrt(0.1f) + 0.1f, std::sqrt(0.2f) + 0.1f, std::sqrt(0.3f) + 0.1f, 0.3f)},
      {"advanced contrast 0 skips the power", mixed,
       [](TexMaxInstance& t) { t.setInt("lightness_mode", 1).setFloat("adv_contrast", 0).setFloat("adv_brightness", 2); },
       AColor(0.4f, 0.8f, 1, 0.3f)},
      {"advanced base 0 skips the power", mixed,
       [](TexMaxInstance& t) { t.setInt("lightness_mode", 2).setFloat("adv_contrast", 2).setFloat("adv_base", 0); },
       mixed},
      {"advanced per channel for red and blue", mixed,
       [](TexMaxInstance& t) {
         // Green has no switch set, so its brightness of 3 and offset of 0.5 must not show and it
         // stays 0.4. Red becomes 0.2 * 2 = 0.4, and blue the square root of 0.6 plus 0.1.
         t.setInt("lightness_mode", 1).setInt("adv_use_red", 1).setInt("adv_use_blue", 1);
         t.setColor("adv_rgb_brightness", Color(2, 3, 1)).setColor("adv_rgb_offset", Color(0, 0.5f, 0.1f));
         t.setColor("adv_rgb_contrast", Color(1, 1, 2));
       },
       AColor(0.4f, 0.4f, std::sqrt(0.6f) + 0.1f, 0.3f)},
  };
  runColorCases("ColorCorrection", cases);
}

TEST(ColorTextureToMono, MeanTimesValue) {
  struct Case {
    const char* what;
    float value;
    bool texture;
    float want, low, high;
  };
  const Case cases[] = {
      {"value 0 gives 0 whatever the texture", 0.0f, true, 0.0f, 0.0f, 0.0f},
      {"no texture gives the value, bounds 1 times it", 2.0f, false, 2.0f, 2.0f, 2.0f},
      {"the mean times the value", 2.0f, true, 1.2f, 0.4f, 1.6f},
  };
  for (const Case& c : cases) {
    ConstTex input(AColor(0.3f, 0.6f, 0.9f, 1));
    input.low = AColor(0.1f, 0.2f, 0.3f, 0);
    input.high = AColor(0.7f, 0.8f, 0.9f, 1);
    TexMaxInstance tex("ColorTextureToMono");
    ASSERT_TRUE(tex.made());
    tex.setFloat("value", c.value).setPlugin("color_texture", c.texture ? &input : nullptr).begin();
    NyraContext rc;
    EXPECT_NEAR(tex.floatTex()->getTexFloat(rc), c.want, 1e-6f) << c.what;
    // No case wants -1, so a bound that was never written is noticed.
    float lo = -1, hi = -1;
    tex.floatTex()->getTexFloatBounds(lo, hi);
    EXPECT_NEAR(lo, c.low, 1e-6f) << c.what;
    EXPECT_NEAR(hi, c.high, 1e-6f) << c.what;
  }
}

// The descriptor holds the source colour, then the map's own text, then a gamma line if an
// exponent applies. The colour in the text already has that exponent applied.
TEST(ColorCorrectSource, MaterialDescriptorLines) {
  // The lambdas marked [&] capture this object by reference and run later in the loop, so it has
  // to stay alive as long as the case list.
  SourceTex source;
  struct Case {
    const char* what;
    const char* type;
    Configure setup;
    const char* want;
  };
  const std::vector<Case> cases = {
      {"ColorCorrect without gamma", "ColorCorrect",
       [](TexMaxInstance& t) { t.setAColor("source_color", AColor(0.5f, 0.25f, 1, 1)); }, "color 0.5 0.25 1\n"},
      {"ColorCorrect with gamma, preprocess off, forwarding", "ColorCorrect",
       [&](TexMaxInstance& t) {
         // preprocess is left off on purpose. The descriptor applies pre_gamma all the same, 0.5
         // becoming 0.25, whereas evaluating the colour ignores the gamma until the stage is
         // switched on.
         t.setAColor("source_color", AColor(0.5f, 0.25f, 1, 1)).setFloat("pre_gamma", 2).setPlugin("texture_map", &source);
       },
       "color 0.25 0.0625 1\ntexture bumpVector\ngamma 2\n"},
      {"ColorCorrection standard lightness", "ColorCorrection",
       [&](TexMaxInstance& t) {
         // The contrast of 2 is set but lightness_mode is not, so the colour stays as it is and no
         // gamma line appears.
         t.setAColor("source_color", AColor(0.25f, 0.5f, 1, 1)).setFloat("adv_contrast", 2).setPlugin("texture_map", &source);
       },
       "color 0.25 0.5 1\ntexture bumpVector\n"},
      {"ColorCorrection advanced lightness", "ColorCorrection",
       [&](TexMaxInstance& t) {
         // The exponent is 1 / adv_contrast = 0.5: 0.25 becomes 0.5, and 0.5 becomes 0.707107. The
         // gamma line gives that exponent, not the contrast.
         t.setAColor("source_color", AColor(0.25f, 0.5f, 1, 1)).setInt("lightness_mode", 1).setFloat("adv_contrast", 2);
         t.setPlugin("texture_map", &source);
       },
       "color 0.5 0.707107 1\ntexture bumpVector\ngamma 0.5\n"},
      {"ColorCorrection advanced contrast 0 has no gamma", "ColorCorrection",
       [](TexMaxInstance& t) {
         // A contrast of 0 has no reciprocal, so the power is skipped and its line is left out.
         t.setAColor("source_color", AColor(0.25f, 0.5f, 1, 1)).setInt("lightness_mode", 1).setFloat("adv_contrast", 0);
       },
       "color 0.25 0.5 1\n"},
  };
  for (const Case& c : cases) {
    TexMaxInstance tex(c.type);
    ASSERT_TRUE(tex.made()) << c.type;
    c.setup(tex);
    tex.begin();
    // The second argument does not appear in the wanted texts, but the third does: the map's line
    // carries it.
    const auto md = tex.source("MaterialDescriptor", "ignored", "bumpVector");
    EXPECT_EQ(md.answer, 1) << c.what;
    EXPECT_EQ(md.text, c.want) << c.what;
    // The kind is compared with its case, so the lower-case spelling is as unknown as OCL here. A
    // refusal is answer 0 and no text at all, not a partial one.
    for (const char* kind : {"OCL", "materialdescriptor"}) {
      const auto other = tex.source(kind);
      EXPECT_EQ(other.answer, 0) << c.what << " " << kind;
      EXPECT_EQ(other.text, "") << c.what << " " << kind;
    }
  }
}

}  // namespace
}  // namespace NyraTextureTest
