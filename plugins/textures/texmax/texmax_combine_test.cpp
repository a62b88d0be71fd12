// The conversion, tint, combination and composite textures of nyra_TexMax: values, bounds by
// interval arithmetic, bump gradients by the product and quotient rules, and their shader text.
#include <vector>

#include "plugins/textures/texmax/texmax_test_kit.h"

namespace NyraTextureTest {
namespace {

// A constant texture whose bounds are given apart from its colour.
ConstTex ranged(AColor c, AColor low, AColor high, Vector g = V(0, 0, 0)) {
  // The two bounds are stored as given, without ordering them. Several tests rely on this and pass
  // a lower bound above the upper one in some channels.
  ConstTex t(c, g);
  t.low = low;
  t.high = high;
  return t;
}

// Unlike the value, which is a mean, the bounds are the extremes over the colour channels: the
// smallest of (0.3, 0.1, 0.5) and the largest of (0.2, 0.9, 0.4). The alphas of 0 and 1 would
// widen the range if they counted.
TEST(TexColorToFloat, MeanBoundsAndGradient) {
  NyraContext rc;
  TexMaxInstance none("TexColorToFloat");
  ASSERT_TRUE(none.made());
  none.setPlugin("input", nullptr).begin();
  // Set to -1 because 0 is the wanted answer; leaving them at 0 would hide a method that writes
  // nothing.
  float lo = -1, hi = -1;
  EXPECT_EQ(none.floatTex()->getTexFloat(rc), 0.0f);
  none.floatTex()->getTexFloatBounds(lo, hi);
  EXPECT_EQ(lo, 0.0f);
  EXPECT_EQ(hi, 0.0f);
  expectVector(none.floatTex()->getFloatBumpGradient(rc), V(0, 0, 0), "no input");

  // The float-texture parameter binds the plug-in's colour interface.
  ConstTex input = ranged(AColor(0.3f, 0.6f, 0.9f, 1), AColor(0.3f, 0.1f, 0.5f, 0), AColor(0.2f, 0.9f, 0.4f, 1),
                          V(1, 2, 3));
  TexMaxInstance tex("TexColorToFloat");
  tex.setPlugin("input", &input).begin();
  EXPECT_NEAR(tex.floatTex()->getTexFloat(rc), 0.6f, 1e-6f);
  tex.floatTex()->getTexFloatBounds(lo, hi);
  // Exact comparison works because a bound is one of the input's channels, passed on without
  // arithmetic.
  EXPECT_EQ(lo, 0.1f);
  EXPECT_EQ(hi, 0.9f);
  expectVector(tex.floatTex()->getFloatBumpGradient(rc), V(1, 2, 3), "the input's gradient");
  // This plug-in offers the float interface and no colour interface, so callers must check for
  // null before using it as a colour texture.
  EXPECT_EQ(tex.color(), nullptr);
}

TEST(TexFloatToColor, GreyBoundsGradientAndSource) {
  NyraContext rc;
  TexMaxInstance none("TexFloatToColor");
  ASSERT_TRUE(none.made());
  none.setPlugin("input", nullptr).begin();
  // A missing input counts as the float 0, and alpha stays 1, so the result is opaque black and
  // not transparent.
  expectColor(none.color()->getTexColor(rc), AColor(0, 0, 0, 1), "no input");
  AColor lo, hi;
  none.color()->getTexColorBounds(lo, hi);
  expectColor(lo, AColor(0, 0, 0, 1), "no input, lower");
  expectColor(hi, AColor(0, 0, 0, 1), "no input, upper");
  // Having nothing to describe still counts as success: the answer is 1 with an empty text. That
  // differs from the refusal for OCL further down, which answers 0.
  EXPECT_EQ(none.source("MaterialDescriptor").answer, 1);
  EXPECT_EQ(none.source("MaterialDescriptor").text, "");

  ConstFloatTex input(0.25f, V(0, 1, 0));
  input.low = -1.0f;
  input.high = 2.0f;
  TexMaxInstance tex("TexFloatToColor");
  tex.setPlugin("input", &input).begin();
  expectColor(tex.color()->getTexColor(rc), AColor(0.25f, 0.25f, 0.25f, 1), "grey of the float");
  tex.color()->getTexColorBounds(lo, hi);
  // The float's range is passed on unclamped, below 0 and above 1, while alpha is held at 1 in
  // both bounds.
  expectColor(lo, AColor(-1, -1, -1, 1), "lower");
  expectColor(hi, AColor(2, 2, 2, 1), "upper");
  expectVector(tex.color()->getColorBumpGradient(rc), V(0, 1, 0), "the float's gradient");

  // The float texture's source is asked for "float" with no variable.
  SourceTex source;
  TexMaxInstance forwarding("TexFloatToColor");
  forwarding.setPlugin("input", &source).begin();
  const auto md = forwarding.source("MaterialDescriptor", "result", "color");
  EXPECT_EQ(md.answer, 1);
  EXPECT_EQ(md.text, golden("float_to_color.md"));
  // The connected input can supply OpenCL text, as the combine tests show, so this refusal is the
  // converter's own.
  const auto ocl = forwarding.source("OCL");
  EXPECT_EQ(ocl.answer, 0);
  EXPECT_EQ(ocl.text, "");
}

// Mode 0 takes A's alpha, 0.5, mode 1 takes B's, 0.25, and mode 2 the product, 0.125. The colours
// are multiplied in the same way whatever the mode.
TEST(TexRGBMultiplyMax, ProductsInEveryAlphaMode) {
  struct Case {
    int mode;
    float alpha;
  };
  // Mode 7 is out of range: the alphas multiply.
  const Case cases[] = {{0, 0.5f}, {1, 0.25f}, {2, 0.125f}, {7, 0.125f}, {-1, 0.125f}};
  NyraContext rc;
  for (const Case& c : cases) {
    const std::string what = "alpha_mode " + std::to_string(c.mode);
    TexMaxInstance unconnected("TexRGBMultiplyMax");
    ASSERT_TRUE(unconnected.made());
    unconnected.setInt("alpha_mode", c.mode).begin();
    expectColor(unconnected.color()->getTexColor(rc), AColor(1, 1, 1, 1), what + " with the defaults");

    ConstTex a = ranged(AColor(0.5f, 1, 1, 0.5f), AColor(0, 0, 0, 0.5f), AColor(2, 2, 2, 1));
    // B's range crosses zero, so multiplying lower by lower and upper by upper is not enough. With
    // A in [0, 2] and B in [-1, 1], the lowest product is 2 * -1 = -2, from A's upper and B's
    // lower end.
    ConstTex b = ranged(AColor(1, 0.5f, 1, 0.25f), AColor(-1, -1, -1, -1), AColor(1, 1, 1, 0.25f));
    TexMaxInstance tex("TexRGBMultiplyMax");
    tex.setPlugin("color_a", &a).setPlugin("color_b", &b).setInt("alpha_mode", c.mode).begin();
    expectColor(tex.color()->getTexColor(rc), AColor(0.5f, 0.5f, 1, c.alpha), what);
    AColor lo, hi;
    tex.color()->getTexColorBounds(lo, hi);
    // Alpha bounds: A's [0.5, 1], B's [-1, 0.25], their product [-1, 0.25].
    const float alphaLo = c.mode == 0 ? 0.5f : -1.0f;
    // Testing for mode 0 alone is enough because B's own alpha range and the product's range are
    // the same for these numbers. Changing A's upper alpha from 1 would separate modes 1 and 2 and
    // call for another branch.
    const float alphaHi = c.mode == 0 ? 1.0f : 0.25f;
    expectColor(lo, AColor(-2, -2, -2, alphaLo), what + " lower");
    expectColor(hi, AColor(2, 2, 2, alphaHi), what + " upper");
  }
}

// With intensities of 0.5 for A and 0.25 for B, the gradient is gA * 0.25 + gB * 0.5 = (0.25, 0.5,
// 0). A source set to null counts as white with no gradient, so the other source's gradient passes
// through at full strength.
TEST(TexRGBMultiplyMax, ProductRuleGradient) {
  ConstTex a(AColor(0.5f, 0.5f, 0.5f, 1), V(1, 0, 0));
  ConstTex b(AColor(0.25f, 0.25f, 0.25f, 1), V(0, 1, 0));
  struct Case {
    const char* what;
    ConstTex *a, *b;
    Vector want;
  };
  const Case cases[] = {
      {"both: the product rule", &a, &b, V(0.25f, 0.5f, 0)},
      {"only color_a", &a, nullptr, V(1, 0, 0)},
      {"only color_b", nullptr, &b, V(0, 1, 0)},
      {"neither", nullptr, nullptr, V(0, 0, 0)},
  };
  NyraContext rc;
  for (const Case& c : cases) {
    TexMaxInstance tex("TexRGBMultiplyMax");
    ASSERT_TRUE(tex.made());
    tex.setPlugin("color_a", c.a).setPlugin("color_b", c.b).begin();
    expectVector(tex.color()->getColorBumpGradient(rc), c.want, c.what);
  }
}

// The three tints are the columns of a matrix: the result is red * r + green * g + blue * b. By
// default they are the pure primaries, which leaves the colour alone. Alpha is passed on and the
// gradient ignores the tints.
TEST(TexRGBTintMax, TintMatrixAndBounds) {
  NyraContext rc;
  ConstTex input = ranged(AColor(0.1f, 0.2f, 0.3f, 0.4f), AColor(0, 0.5f, 1, 0.2f), AColor(1, 0, 0.5f, 0.8f),
                          V(3, 2, 1));
  TexMaxInstance plain("TexRGBTintMax");
  ASSERT_TRUE(plain.made());
  plain.setPlugin("texture", &input).begin();
  expectColor(plain.color()->getTexColor(rc), input.color, "default tints keep the colour");
  expectVector(plain.color()->getColorBumpGradient(rc), V(3, 2, 1), "the gradient is not tinted");

  TexMaxInstance swap("TexRGBTintMax");
  // Red goes to the blue output and blue to the red one; green keeps its default tint.
  swap.setPlugin("texture", &input).setColor("red", Color(0, 0, 1)).setColor("blue", Color(1, 0, 0)).begin();
  expectColor(swap.color()->getTexColor(rc), AColor(0.3f, 0.2f, 0.1f, 0.4f), "red and blue swapped");
  AColor lo, hi;
  swap.color()->getTexColorBounds(lo, hi);
  // The input's bounds are crossed in green and blue, and the result is put in order for each
  // channel. Output red follows input blue, given as 1 to 0.5, and so has the bounds 0.5 and 1.
  expectColor(lo, AColor(0.5f, 0, 0, 0.2f), "swapped lower");
  expectColor(hi, AColor(1, 0.5f, 1, 0.8f), "swapped upper");

  TexMaxInstance none("TexRGBTintMax");
  // Without a texture the result is the sum of the tints. With the default blue, (0.5, 0, 0) +
  // (0.5, 1, 0) + (0, 0, 1) is exactly white, which also shows that the unset tint takes part.
  none.setPlugin("texture", nullptr).setColor("red", Color(0.5f, 0, 0)).setColor("green", Color(0.5f, 1, 0)).begin();
  expectColor(none.color()->getTexColor(rc), AColor(1, 1, 1, 1), "no texture tints white");
  none.color()->getTexColorBounds(lo, hi);
  expectColor(lo, AColor(1, 1, 1, 1), "no texture: the sums of the tints");
  expectColor(hi, AColor(1, 1, 1, 1), "no texture: the sums of the tints");
}

// The result is color * (1 - alpha * m) + rgb * m, with alpha held to [0, 1]. In the first row the
// colour keeps 1 - 0.5 * 0.5 = 0.75, so red is 0.2 * 0.75 + 0.5 = 0.65. The texture's colour is
// not multiplied by its alpha, and the sum may exceed 1, as the 1.2 shows.
TEST(TexCombineColor, BlendInvertAndConstant) {
  struct Case {
    const char* what;
    AColor texture;
    float multiplier;
    int invert;
    AColor want;
    // The texture's gradient times the multiplier, negated by the inversion. It depends neither on
    // alpha nor on whether the inverted colour was stopped at 0.
    Vector gradient;
  };
  const Case cases[] = {
      {"blend", AColor(1, 0, 0, 0.5f), 0.5f, 0, AColor(0.65f, 0.3f, 0.45f, 1), V(0.5f, 1, 0)},
      {"inverted", AColor(1, 0, 0, 0.5f), 0.5f, 1, AColor(0.35f, 0.7f, 0.55f, 1), V(-0.5f, -1, 0)},
      {"multiplier 0", AColor(1, 0, 0, 0.5f), 0.0f, 0, AColor(0.2f, 0.4f, 0.6f, 1), V(0, 0, 0)},
      {"multiplier 0, inverted", AColor(1, 0, 0, 0.5f), 0.0f, 1, AColor(0.2f, 0.4f, 0.6f, 1), V(0, 0, 0)},
      {"alpha above 1 counts as 1", AColor(1, 0, 0, 1.5f), 1.0f, 0, AColor(1, 0, 0, 1), V(1, 2, 0)},
      {"alpha below 0 counts as 0", AColor(1, 0, 0, -0.5f), 1.0f, 0, AColor(1.2f, 0.4f, 0.6f, 1), V(1, 2, 0)},
      {"inversion stops at 0", AColor(1, 0, 0, -0.5f), 1.0f, 1, AColor(0, 0.6f, 0.4f, 1), V(-1, -2, 0)},
  };
  NyraContext rc;
  for (const Case& c : cases) {
    ConstTex t(c.texture, V(1, 2, 0));
    TexMaxInstance tex("TexCombineColor");
    ASSERT_TRUE(tex.made());
    tex.setColor("color", Color(0.2f, 0.4f, 0.6f)).setPlugin("texture", &t);
    tex.setFloat("texture_multiplier", c.multiplier).setInt("result_invert", c.invert).begin();
    expectColor(tex.color()->getTexColor(rc), c.want, c.what);
    expectVector(tex.color()->getColorBumpGradient(rc), c.gradient, c.what);
  }
  // Unset, the texture binds its default white: the blend reaches white. Set to no texture, the
  // colour shows.
  TexMaxInstance unset("TexCombineColor");
  unset.setColor("color", Color(0.2f, 0.4f, 0.6f)).begin();
  expectColor(unset.color()->getTexColor(rc), AColor(1, 1, 1, 1), "the default texture");
  TexMaxInstance none("TexCombineColor");
  // Inversion belongs to the blend: with no texture, as with a multiplier of 0, the plain colour
  // comes back even though result_invert is set.
  none.setColor("color", Color(0.2f, 0.4f, 0.6f)).setPlugin("texture", nullptr).setInt("result_invert", 1).begin();
  expectColor(none.color()->getTexColor(rc), AColor(0.2f, 0.4f, 0.6f, 1), "no texture, not inverted");
  AColor lo, hi;
  none.color()->getTexColorBounds(lo, hi);
  expectColor(lo, AColor(0.2f, 0.4f, 0.6f, 1), "no texture, lower");
  expectColor(hi, AColor(0.2f, 0.4f, 0.6f, 1), "no texture, upper");
}

TEST(TexCombineColorFamily, BoundsOfTheBlends) {
  // Texture bounds [(0, 0.5, 1, 0.2), (1, 1, 1, 0.6)], colour (0.2, 0.4, 0.6).
  ConstTex t = ranged(AColor(0.5f, 0.5f, 0.5f, 0.5f), AColor(0, 0.5f, 1, 0.2f), AColor(1, 1, 1, 0.6f));
  struct Case {
    const char* what;
    const char* type;
    float multiplier;
    int invert;
    // In the rows without inversion, the lower bound is the channel-wise minimum of the two C(lo)
    // values and the upper one the maximum of the two C(hi) values. The inverted row's numbers are
    // the ordered channels of 1 - C(lo, 0.2) = (0.82, 0.39, -0.04) and 1 - C(hi, 1) = (0.4, 0.3,
    // 0.2), with the negative one raised to 0.
    AColor low, high;
  };
  // TexCombineColor with m = 0.5: C(rgb, a) = color (1 - a/2) + rgb/2.
  //   C(lo, 0.2) = (0.18, 0.61, 1.04), C(lo, 0.6) = (0.14, 0.53, 0.92)
  //   C(hi, 1) = (0.6, 0.7, 0.8), C(hi, 0.6) = (0.64, 0.78, 0.92)
  // TexCombineColorLightMtl with r = 2: C(rgb, a) = 2 (color (1 - a) + rgb a).
  //   C(lo, 0.2) = (0.32, 0.84, 1.36), C(lo, 0.6) = (0.16, 0.92, 1.68)
  //   C(hi, 1) = (2, 2, 2), C(hi, 0.6) = (1.36, 1.52, 1.68)
  const Case cases[] = {
      {"combine", "TexCombineColor", 0.5f, 0, AColor(0.14f, 0.53f, 0.92f, 1), AColor(0.64f, 0.78f, 0.92f, 1)},
      {"combine inverted", "TexCombineColor", 0.5f, 1, AColor(0.4f, 0.3f, 0, 1), AColor(0.82f, 0.39f, 0.2f, 1)},
      {"light material", "TexCombineColorLightMtl", 2.0f, 0, AColor(0.16f, 0.84f, 1.36f, 1), AColor(2, 2, 2, 1)},
  };
  for (const Case& c : cases) {
    TexMaxInstance tex(c.type);
    ASSERT_TRUE(tex.made()) << c.type;
    tex.setColor("color", Color(0.2f, 0.4f, 0.6f)).setPlugin("texture", &t);
    // The two types name their multiplier differently, and the invert flag is passed to
    // TexCombineColor alone. The light-material row therefore has no use for its invert column.
    if (std::string(c.type) == "TexCombineColor")
      tex.setFloat("texture_multiplier", c.multiplier).setInt("result_invert", c.invert);
    else
      tex.setFloat("result_multiplier", c.multiplier);
    tex.begin();
    AColor lo, hi;
    tex.color()->getTexColorBounds(lo, hi);
    expectColor(lo, c.low, std::string(c.what) + " lower");
    expectColor(hi, c.high, std::string(c.what) + " upper");
  }
}

// Here the texture's colour is weighted by its alpha, unlike in TexCombineColor: 2 * (1 * 0.75 + 0
// * 0.25) = 1.5. The gradient takes the multiplier but not the alpha.
TEST(TexCombineColorLightMtl, CompositeByTheTexturesAlpha) {
  NyraContext rc;
  ConstTex t(AColor(0, 0, 0, 0.25f), V(1, 0, 0));
  TexMaxInstance tex("TexCombineColorLightMtl");
  ASSERT_TRUE(tex.made());
  tex.setColor("color", Color(1, 1, 1)).setPlugin("texture", &t).setFloat("result_multiplier", 2).begin();
  expectColor(tex.color()->getTexColor(rc), AColor(1.5f, 1.5f, 1.5f, 1), "composite");
  expectVector(tex.color()->getColorBumpGradient(rc), V(2, 0, 0), "gradient times the multiplier");
  TexMaxInstance none("TexCombineColorLightMtl");
  // Without a texture the multiplier of 2 must not show: the colour is returned as it was set, not
  // doubled.
  none.setColor("color", Color(1, 1, 1)).setPlugin("texture", nullptr).setFloat("result_multiplier", 2).begin();
  expectColor(none.color()->getTexColor(rc), AColor(1, 1, 1, 1), "no texture: no multiplier");
  const auto ocl = tex.source("OCL");
  EXPECT_EQ(ocl.answer, 0);
  EXPECT_EQ(ocl.text, "");
}

// The value is value * (1 - m) + intensity * m, here 0.25 + 0.5 * intensity. The intensity is
// raised to 0 if negative, whether or not texture_clamp is set; the flag adds the limit at 1. So 2
// gives 1.25 without the flag and 0.75 with it.
TEST(TexCombineFloat, IntensityBlendAndBounds) {
  struct Case {
    const char* what;
    AColor texture;
    int clamp;
    float want;
  };
  const Case cases[] = {
      {"unclamped", AColor(2, 2, 2, 1), 0, 1.25f},
      {"clamped to 1", AColor(2, 2, 2, 1), 1, 0.75f},
      {"never below 0", AColor(-1, -1, -1, 1), 0, 0.25f},
  };
  NyraContext rc;
  for (const Case& c : cases) {
    ConstTex t = ranged(c.texture, AColor(-1, 0.5f, 3, 0), AColor(0.5f, 4, 2, 1), V(0, 0, 2));
    TexMaxInstance tex("TexCombineFloat");
    ASSERT_TRUE(tex.made());
    tex.setFloat("value", 0.5).setPlugin("texture", &t).setFloat("texture_multiplier", 0.5);
    tex.setInt("texture_clamp", c.clamp).begin();
    EXPECT_NEAR(tex.floatTex()->getTexFloat(rc), c.want, 1e-6f) << c.what;
    // The gradient is (0, 0, 2) * 0.5 in all three rows, even where the intensity was clamped.
    expectVector(tex.floatTex()->getFloatBumpGradient(rc), V(0, 0, 1), c.what);
    // a = max(0, min(-1, 0.5, 3)) = 0, b = max(0.5, 4, 2) = 4 (1 with the clamp).
    float lo, hi;
    tex.floatTex()->getTexFloatBounds(lo, hi);
    // The bounds go through the same blend as the value: 0.25 + 0.5 * 0 = 0.25 below, and 0.25 +
    // 0.5 * 4 = 2.25 above. They come from the texture's stated range and not from the row's
    // colour.
    EXPECT_NEAR(lo, 0.25f, 1e-6f) << c.what;
    EXPECT_NEAR(hi, c.clamp ? 0.75f : 2.25f, 1e-6f) << c.what;
  }
  TexMaxInstance none("TexCombineFloat");
  // The multiplier is left at its default, and with no texture it plays no part: the value and
  // both bounds are exactly 0.5.
  none.setFloat("value", 0.5).setPlugin("texture", nullptr).begin();
  EXPECT_EQ(none.floatTex()->getTexFloat(rc), 0.5f);
  float lo, hi;
  none.floatTex()->getTexFloatBounds(lo, hi);
  EXPECT_EQ(lo, 0.5f);
  EXPECT_EQ(hi, 0.5f);
}

TEST(TexCombineSource, MaterialDescriptorAndOpenCLAgainstGoldenTexts) {
  SourceTex source;
  // A texture that supplies no OpenCL text. Asking a combining texture for its OpenCL source then
  // fails as a whole instead of leaving the input out.
  ConstTex plain(AColor(1, 0, 0, 1));
  struct Case {
    const char* what;
    const char* type;
    const char* kind;
    PluginBase* texture;
    float multiplier;
    int flag;  // result_invert or texture_clamp
    int answer;
    // Null marks a row that must be refused, with answer 0 and an empty text. The colour rows for
    // no texture and for multiplier 0 share one golden text, although their invert flags differ,
    // so neither the flag nor the unused texture may leave a trace in it.
    const char* golden;
  };
  const Case cases[] = {
      {"colour, descriptor, forwarding", "TexCombineColor", "MaterialDescriptor", &source, 0.5f, 0, 1, "combine_color.md"},
      {"colour, descriptor, no texture", "TexCombineColor", "MaterialDescriptor", nullptr, 0.5f, 0, 1,
       "combine_color_none.md"},
      {"colour, OpenCL, active and inverted", "TexCombineColor", "OCL", &source, 0.5f, 1, 1, "combine_color.cl"},
      {"colour, OpenCL, no texture", "TexCombineColor", "OCL", nullptr, 0.5f, 1, 1, "combine_color_none.cl"},
      {"colour, OpenCL, multiplier 0", "TexCombineColor", "OCL", &source, 0.0f, 0, 1, "combine_color_none.cl"},
      {"colour, OpenCL, a texture without source", "TexCombineColor", "OCL", &plain, 0.5f, 0, 0, nullptr},
      {"light material, descriptor", "TexCombineColorLightMtl", "MaterialDescriptor", &source, 0.5f, 0, 1,
       "combine_light_mtl.md"},
      {"float, descriptor", "TexCombineFloat", "MaterialDescriptor", &source, 0.5f, 0, 1, "combine_float.md"},
      {"float, OpenCL, active and clamped", "TexCombineFloat", "OCL", &source, 0.5f, 1, 1, "combine_float.cl"},
      {"float, OpenCL, no texture", "TexCombineFloat", "OCL", nullptr, 0.5f, 1, 1, "combine_float_none.cl"},
      {"float, OpenCL, a texture without source", "TexCombineFloat", "OCL", &plain, 0.5f, 0, 0, nullptr},
  };
  for (const Case& c : cases) {
    TexMaxInstance tex(c.type);
    ASSERT_TRUE(tex.made()) << c.type;
    // The id is fixed so that text depending on it would be the same in every run. The cast has to
    // come before the shift, since shifting a 32-bit int by 32 places is undefined in C++.
    tex.plugin()->setInstanceID((InstanceID(0x12345) << 32) | 7);
    const bool isFloat = std::string(c.type) == "TexCombineFloat";
    if (isFloat) {
      tex.setFloat("value", 0.25).setFloat("texture_multiplier", c.multiplier).setInt("texture_clamp", c.flag);
    } else {
      tex.setColor("color", Color(0.2f, 0.4f, 0.6f));
      // For the light material neither the row's multiplier nor its flag is read; the multiplier
      // is a constant 2, and its golden text has to match that.
      if (std::string(c.type) == "TexCombineColor")
        tex.setFloat("texture_multiplier", c.multiplier).setInt("result_invert", c.flag);
      else
        tex.setFloat("result_multiplier", 2);
    }
    tex.setPlugin("texture", c.texture).begin();
    const auto s = tex.source(c.kind, "result", "bumpVector");
    EXPECT_EQ(s.answer, c.answer) << c.what;
    // The conditional also keeps a null name from being passed to golden().
    EXPECT_EQ(s.text, c.golden ? golden(c.golden) : std::string()) << c.what;
  }
}

// Operators 0 to 6 are add, subtract, difference, multiply, divide, minimum and maximum, applied
// to alpha as well. The gradient follows from intensities: divide gives (gA * iB - gB * iA) / (iB
// * iB) = (4, -8, 0), while minimum and maximum take the gradient of the source that wins.
TEST(TexCompMax, OperatorsOnConstants) {
  const AColor A(0.5f, 0.5f, 0.5f, 1), B(0.25f, 0.25f, 0.25f, 1);
  struct Case {
    int op;
    AColor want;
    Vector gradient;  // gA = (1, 0, 0), gB = (0, 1, 0), iA = 0.5, iB = 0.25
  };
  const Case cases[] = {
      {0, AColor(0.75f, 0.75f, 0.75f, 2), V(1, 1, 0)},
      {1, AColor(0.25f, 0.25f, 0.25f, 0), V(1, -1, 0)},
      {2, AColor(0.25f, 0.25f, 0.25f, 0), V(1, -1, 0)},
      {3, AColor(0.125f, 0.125f, 0.125f, 1), V(0.25f, 0.5f, 0)},
      {4, AColor(2, 2, 2, 1), V(0.25f / 0.0625f, -0.5f / 0.0625f, 0)},
      {5, AColor(0.25f, 0.25f, 0.25f, 1), V(0, 1, 0)},
      {6, AColor(0.5f, 0.5f, 0.5f, 1), V(1, 0, 0)},
      // Unknown operators: invalid, so the framework's nouvw colour shows; zero gradient.
      {7, AColor(0.5f, 0.5f, 0.5f, 1), V(0, 0, 0)},
      {-1, AColor(0.5f, 0.5f, 0.5f, 1), V(0, 0, 0)},
  };
  NyraContext rc;
  for (const Case& c : cases) {
    const std::string what = "operator " + std::to_string(c.op);
    ConstTex a(A, V(1, 0, 0)), b(B, V(0, 1, 0));
    TexMaxInstance tex("TexCompMax");
    ASSERT_TRUE(tex.made());
    tex.setPlugin("sourceA", &a).setPlugin("sourceB", &b).setInt("operator", c.op);
    tex.begin();
    expectColor(tex.color()->getTexColor(rc), c.want, what);
    expectVector(tex.color()->getColorBumpGradient(rc), c.gradient, what);
    // A second instance with a blue nouvw_color is needed for the unknown operators: the default
    // grey equals source A in the first check, so that check alone could not tell the two apart.
    TexMaxInstance none("TexCompMax");
    none.setInt("operator", c.op).setAColor("nouvw_color", AColor(0, 0, 1, 1));
    none.begin();
    // Missing sources count as zero in colour and alpha, which gives 0 for the valid operators
    // except divide, where the zero denominator gives 1. An unknown operator shows the nouvw
    // colour.
    const AColor empty = c.op == 4 ? AColor(1, 1, 1, 1) : c.op > 6 || c.op < 0 ? AColor(0, 0, 1, 1) : AColor(0, 0, 0, 0);
    expectColor(none.color()->getTexColor(rc), empty, what + " without sources");
  }
}

// The test for a zero denominator is made per channel, alpha included, and holds for 0 / 0 as
// well: green in the first row is 1 like the others. For equal intensities the quotient rule alone
// would give (2, -2, 0), but the wanted gradient is zero, so this case is treated apart.
TEST(TexCompMax, DivideAndItsGradientNearZero) {
  struct Case {
    const char* what;
    AColor a, b;
    AColor want;
    Vector gradient;
  };
  const Case cases[] = {
      {"a zero denominator gives 1", AColor(0.5f, 0, 0.5f, 1), AColor(0, 0, 0, 0), AColor(1, 1, 1, 1), V(0, 0, 0)},
      {"equal intensities give no gradient", AColor(0.5f, 0.5f, 0.5f, 1), AColor(0.5f, 0.5f, 0.5f, 2),
       AColor(1, 1, 1, 0.5f), V(0, 0, 0)},
  };
  NyraContext rc;
  for (const Case& c : cases) {
    ConstTex a(c.a, V(1, 0, 0)), b(c.b, V(0, 1, 0));
    TexMaxInstance tex("TexCompMax");
    ASSERT_TRUE(tex.made());
    tex.setPlugin("sourceA", &a).setPlugin("sourceB", &b).setInt("operator", 4).begin();
    expectColor(tex.color()->getTexColor(rc), c.want, c.what);
    expectVector(tex.color()->getColorBumpGradient(rc), c.gradient, c.what);
  }
}

// The operator is applied to the ends of both ranges, and the smallest and largest results are
// kept. For red in multiply, [-1, 1] and [2, 3] give -2, -3, 2 and 3, hence [-3, 3]. For red in
// subtract, the lower bound pairs A's lower end with B's upper one: -1 - 3 = -4.
TEST(TexCompMax, BoundsCombineTheCorners) {
  // The colours are zero because this test never evaluates them; the wanted numbers come from the
  // two ranges alone.
  ConstTex a = ranged(AColor(0, 0, 0, 0), AColor(-1, 0, 1, 0), AColor(1, 2, 3, 1));
  ConstTex b = ranged(AColor(0, 0, 0, 0), AColor(2, -1, 0, 0.5f), AColor(3, 1, 0.5f, 1));
  struct Case {
    const char* what;
    ConstTex *a, *b;
    int op;
    AColor low, high;
  };
  const Case cases[] = {
      {"subtract", &a, &b, 1, AColor(-4, -1, 0.5f, -1), AColor(-1, 3, 3, 0.5f)},
      {"multiply", &a, &b, 3, AColor(-3, -2, 0, 0), AColor(3, 2, 1.5f, 1)},
      {"maximum", &a, &b, 6, AColor(2, 0, 1, 0.5f), AColor(3, 2, 3, 1)},
      {"only sourceB: zero bounds for A", nullptr, &b, 1, AColor(-3, -1, -0.5f, -1), AColor(-2, 1, 0, -0.5f)},
      {"only sourceA: zero bounds for B", &a, nullptr, 0, AColor(-1, 0, 1, 0), AColor(1, 2, 3, 1)},
      {"an unknown operator", &a, &b, 9, AColor(0, 0, 0, 0), AColor(0, 0, 0, 0)},
  };
  for (const Case& c : cases) {
    TexMaxInstance tex("TexCompMax");
    ASSERT_TRUE(tex.made());
    // A null source is set on purpose in two rows. Its range is [0, 0], so subtracting B's red
    // range of [2, 3] from it gives [-3, -2].
    tex.setPlugin("sourceA", c.a).setPlugin("sourceB", c.b).setInt("operator", c.op);
    tex.begin();
    AColor lo, hi;
    tex.color()->getTexColorBounds(lo, hi);
    expectColor(lo, c.low, std::string(c.what) + " lower");
    expectColor(hi, c.high, std::string(c.what) + " upper");
  }
}

}  // namespace
}  // namespace NyraTextureTest
