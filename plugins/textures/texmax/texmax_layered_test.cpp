// The layered, output and normal-map textures of nyra_TexMax.
#include <vector>

#include "plugins/textures/texmax/texmax_test_kit.h"

namespace NyraTextureTest {
namespace {

// A layered texture of the given layers, codes and opacities (empty lists left unset).
struct Layered {
  // The texture is created but not begun, so a test can check made() and must call begin() itself
  // once the lists are in place. A code list such as {1, c.code} is matched to the layers by
  // position, the first entry belonging to the bottom layer.
  Layered(std::initializer_list<PluginBase*> layers, std::initializer_list<int> codes,
          std::initializer_list<float> opacities)
      : tex("TexLayeredMax") {
    tex.instance.set(pluginList("textures", layers));
    if (codes.size()) tex.instance.set(intList("blend_modes", codes));
    if (opacities.size()) tex.instance.set(floatList("opacities", opacities));
  }
  TexMaxInstance tex;
};

TEST(TexLayeredMax, EveryBlendCode) {
  // Base A = (0.2, 0.4, 0.8, 1); the second layer C = (0.6, 0.3, 0.5, 0.5) with opacity 0.5.
  struct Case {
    int code;
    AColor want;
  };
  // A is also the wanted colour of the last group of rows: those codes, -1 among them, must leave
  // the colour below unchanged.
  const AColor A(0.2f, 0.4f, 0.8f, 1);
  // Limits differ by code. Code 2 keeps blue at 0.8 + 0.25 = 1.05, code 3 raises red 0.2 - 0.3 to
  // 0, and code 10 holds blue 0.8 / 0.5 at 1. Code 6 is 1 + (C - 1) / A in alpha too: blue 1 - 0.5
  // / 0.8 = 0.375, alpha 1 - 0.5 / 1 = 0.5, while red and green fall below 0 and come out as 0.
  const Case cases[] = {
      {0, AColor(0.45f, 0.45f, 0.85f, 1)},     {1, AColor(0.325f, 0.425f, 0.825f, 1)},
      {2, AColor(0.5f, 0.55f, 1.05f, 1)},      {3, AColor(0, 0.25f, 0.55f, 1)},
      {4, AColor(0.2f, 0.275f, 0.525f, 1)},    {5, AColor(0.16f, 0.26f, 0.6f, 1)},
      {6, AColor(0, 0, 0.375f, 0.5f)},         {8, AColor(0.25f, 0.4f, 0.8f, 1)},
      {9, AColor(0.68f, 0.58f, 0.9f, 1)},      {10, AColor(0.5f, 0.4f / 0.7f, 1, 1)},
      {14, AColor(0.24f, 0.24f, 0.8f, 1)},     {15, AColor(0.2496f, 0.304f, 0.8f, 1)},
      {16, AColor(0.36f, 0.24f, 0.8f, 1)},     {19, AColor(0.4f, 0.1f, 0.3f, 1)},
      {20, AColor(0.56f, 0.46f, 0.5f, 1)},     {22, AColor(0.26f, 0.46f, 1, 1)},
      {7, A}, {11, A}, {12, A}, {13, A}, {17, A}, {18, A}, {21, A}, {23, A}, {24, A}, {25, A}, {-1, A},
  };
  for (const Case& c : cases) {
    // The layers are handed over as plain pointers, so they are declared before the texture and
    // outlive it.
    ConstTex base(A), top(AColor(0.6f, 0.3f, 0.5f, 0.5f));
    Layered l({&base, &top}, {1, c.code}, {1.0f, 0.5f});
    ASSERT_TRUE(l.tex.made());
    l.tex.begin();
    NyraContext rc;
    expectColor(l.tex.color()->getTexColor(rc), c.want, "code " + std::to_string(c.code));
  }
}

// The lists of a row run in parallel: entry i of masks, codes and opacities belongs to layer i. An
// empty vector leaves its parameter unset, which is how the rows reach the values used for missing
// entries.
TEST(TexLayeredMax, LayersMasksMissingEntriesAndAlpha) {
  // The mask's channels average (0.3 + 0.6 + 0.6) / 3 = 0.5, so the mask rows expect a weight of
  // one half. With opacity 0.5 on top the weight is 0.25, and red over blue gives (0.25, 0, 0.75).
  ConstTex blue(AColor(0, 0, 1, 1)), red(AColor(1, 0, 0, 1)), mask(AColor(0.3f, 0.6f, 0.6f, 1));
  ConstFloatTex half(0.5f);
  struct Case {
    const char* what;
    std::vector<PluginBase*> layers, masks;
    std::vector<int> codes;
    std::vector<float> opacities;
    PluginBase* alpha;
    AColor want;
  };
  // In the row with the empty entry, red must take code 1 from its own position 2. If the codes
  // were counted over the present layers, red would take code 2 and the result would be (1, 0, 1).
  // In the row of missing codes two averages follow each other: blue and red give (0.5, 0, 0.5),
  // then blue again gives (0.25, 0, 0.75).
  const Case cases[] = {
      {"no layers", {}, {}, {}, {}, nullptr, AColor(0, 0, 0, 0)},
      {"one layer, whatever its code", {&blue}, {}, {5}, {}, nullptr, AColor(0, 0, 1, 1)},
      {"red over blue by the default code averages", {&blue, &red}, {}, {}, {}, nullptr, AColor(0.5f, 0, 0.5f, 1)},
      {"code 0: red", {&blue, &red}, {}, {1, 0}, {}, nullptr, AColor(1, 0, 0, 1)},
      {"code 2 adds", {&blue, &red}, {}, {1, 2}, {}, nullptr, AColor(1, 0, 1, 1)},
      {"an empty entry is skipped and is not the first", {nullptr, &blue, &red}, {}, {2, 2, 1}, {}, nullptr,
       AColor(0.5f, 0, 0.5f, 1)},
      {"missing codes and opacities are 1", {&blue, &red, &blue}, {}, {0}, {1.0f}, nullptr,
       AColor(0.25f, 0, 0.75f, 1)},
      {"a mask weighs like an opacity", {&blue, &red}, {nullptr, &mask}, {1, 0}, {}, nullptr,
       AColor(0.5f, 0, 0.5f, 1)},
      {"mask and opacity multiply", {&blue, &red}, {nullptr, &mask}, {1, 0}, {1.0f, 0.5f}, nullptr,
       AColor(0.25f, 0, 0.75f, 1)},
      {"the alpha texture halves colour and alpha", {&blue, &red}, {}, {1, 0}, {}, &half, AColor(0.5f, 0, 0, 0.5f)},
  };
  for (const Case& c : cases) {
    TexMaxInstance tex("TexLayeredMax");
    ASSERT_TRUE(tex.made());
    auto layers = std::make_unique<DefPluginListParam>("textures");
    // Null pointers are added as well, because dropping them would shift the later layers against
    // their codes, masks and opacities.
    for (PluginBase* p : c.layers) layers->addPlugin(p);
    // The instance takes over ownership of the list, so the list has to be filled before this
    // move. The layer list is set even when it is empty.
    tex.instance.set(std::move(layers));
    if (!c.masks.empty()) {
      auto masks = std::make_unique<DefPluginListParam>("masks");
      for (PluginBase* p : c.masks) masks->addPlugin(p);
      tex.instance.set(std::move(masks));
    }
    if (!c.codes.empty()) {
      auto codes = std::make_unique<DefIntListParam>("blend_modes");
      for (int v : c.codes) codes->table().append(v);
      tex.instance.set(std::move(codes));
    }
    if (!c.opacities.empty()) {
      auto opacities = std::make_unique<DefFloatListParam>("opacities");
      for (float v : c.opacities) opacities->table().append(v);
      tex.instance.set(std::move(opacities));
    }
    if (c.alpha) tex.setPlugin("alpha", c.alpha);
    tex.begin();
    NyraContext rc;
    expectColor(tex.color()->getTexColor(rc), c.want, c.what);
  }
}

// The bounds are worked out from the layers' own bounds with opacities unset, which count as 1.
// Code 2's lower alpha is 0.5 * 0.5 = 0.25, code 4's upper colour is 1 + 0.4 * 1 = 1.4, and code
// 5's lower colour subtracts the top's upper bound: 0 - 0.4 * 1 = -0.4.
TEST(TexLayeredMax, BoundsByCode) {
  ConstTex base(AColor(0.5f, 0.5f, 0.5f, 1)), top(AColor(0.3f, 0.3f, 0.3f, 1));
  // The bounds are set apart from the constant colours, so a wanted value can be traced to low and
  // high alone.
  base.low = AColor(0, 0, 0, 0.5f);
  base.high = AColor(1, 1, 1, 1);
  top.low = AColor(0.2f, 0.2f, 0.2f, 0.5f);
  top.high = AColor(0.4f, 0.4f, 0.4f, 1);
  struct Case {
    int code;
    AColor low, high;
  };
  const Case cases[] = {
      {0, AColor(0.2f, 0.2f, 0.2f, 0.5f), AColor(0.4f, 0.4f, 0.4f, 1)},  // the layer's bounds
      {1, AColor(0, 0, 0, 0.5f), AColor(1, 1, 1, 1)},                     // C + A (1 - Ca)
      {2, AColor(0, 0, 0, 0.25f), AColor(1, 1, 1, 1)},                    // A Ca
      {3, AColor(0, 0, 0, 0), AColor(1, 1, 1, 1)},                        // A (1 - Ca)
      {4, AColor(0, 0, 0, 0.5f), AColor(1.4f, 1.4f, 1.4f, 1)},            // A + C Ca
      {5, AColor(-0.4f, -0.4f, -0.4f, 0.5f), AColor(1, 1, 1, 1)},         // A - C Ca
      {9, AColor(0, 0, 0, 0.5f), AColor(1, 1, 1, 1)},                     // the union
  };
  for (const Case& c : cases) {
    Layered l({&base, &top}, {0, c.code}, {});
    ASSERT_TRUE(l.tex.made());
    l.tex.begin();
    AColor lo, hi;
    l.tex.color()->getTexColorBounds(lo, hi);
    expectColor(lo, c.low, "lower, code " + std::to_string(c.code));
    expectColor(hi, c.high, "upper, code " + std::to_string(c.code));
  }
  Layered none({}, {}, {});
  none.tex.begin();
  // Both start at 1 so that the zeros below prove that the call writes its results even without
  // layers.
  AColor lo(1, 1, 1, 1), hi(1, 1, 1, 1);
  none.tex.color()->getTexColorBounds(lo, hi);
  expectColor(lo, AColor(0, 0, 0, 0), "no layers, lower");
  expectColor(hi, AColor(0, 0, 0, 0), "no layers, upper");
}

// Where a blend depends on the colours, the gradient uses channel means in their place. Code 5
// weighs the base's gradient by 1 - 0.5 + 0.5 * 0.5 = 0.75 and the top's by 0.5 * mean(A). Code 4
// takes the darker side, mean(C) Ca = 0.25 against 7/15, and code 8 the lighter, which is the
// base. Code 19 gives the top's gradient minus the base's because mean(C) is the larger.
TEST(TexLayeredMax, BumpGradientByCode) {
  // Base A = (0.2, 0.4, 0.8, 1) with gradient (1, 0, 0); top C = (0.6, 0.3, 0.6, 0.5) with
  // gradient (0, 1, 0) and opacity 0.5: mean(A) = 7/15, mean(C) = 0.5.
  const float mA = 1.4f / 3.0f;
  struct Case {
    int code;
    Vector want;
  };
  const Case cases[] = {
      {0, V(0.75f, 0.5f, 0)},
      {1, V(0.875f, 0.25f, 0)},
      {2, V(1, 0.5f, 0)},
      {3, V(1, -0.5f, 0)},
      {4, V(0.5f, 0.25f, 0)},
      {5, V(0.75f, mA * 0.5f, 0)},
      {6, V(0, 0, 0)},  // its colour's mean is negative
      {8, V(1, 0, 0)},
      {9, V(0.5f, 1 - mA, 0)},
      {19, V(-1, 1, 0)},
      {14, V(1, 0, 0)},
  };
  for (const Case& c : cases) {
    ConstTex base(AColor(0.2f, 0.4f, 0.8f, 1), V(1, 0, 0)), top(AColor(0.6f, 0.3f, 0.6f, 0.5f), V(0, 1, 0));
    Layered l({&base, &top}, {1, c.code}, {1.0f, 0.5f});
    ASSERT_TRUE(l.tex.made());
    l.tex.begin();
    NyraContext rc;
    expectVector(l.tex.color()->getColorBumpGradient(rc), c.want, "code " + std::to_string(c.code));
  }
  // Code 6 over a base whose mean stays positive: (dL E - G (mean(C) - 1)) / E^2 with E = 0.8.
  ConstTex light(AColor(0.8f, 0.8f, 0.8f, 1), V(1, 0, 0)), top(AColor(0.6f, 0.3f, 0.6f, 0.5f), V(0, 1, 0));
  // In that formula dL is the top's gradient and G the base's: x = 0.5 / 0.64 = 0.78125 and y =
  // 0.8 / 0.64 = 1.25. The mean is 1 - 0.5 / 0.8 = 0.375, above 0, so the gradient is kept.
  Layered six({&light, &top}, {1, 6}, {1.0f, 0.5f});
  six.tex.begin();
  NyraContext at;
  expectVector(six.tex.color()->getColorBumpGradient(at), V(0.78125f, 1.25f, 0), "code 6");
  // A negative mean of the accumulated colour gives no gradient, while the colour is output at 0.
  ConstTex base(AColor(0.2f, 0.4f, 0.8f, 1), V(1, 0, 0)), big(AColor(2, 2, 2, 1), V(0, 1, 0));
  Layered negative({&base, &big}, {1, 3}, {});
  negative.tex.begin();
  NyraContext rc;
  expectVector(negative.tex.color()->getColorBumpGradient(rc), V(0, 0, 0), "a negative mean");
  expectColor(negative.tex.color()->getTexColor(rc), AColor(0, 0, 0, 1), "negative channels output at 0");
}

// The two factors act on different outputs: bump_amount multiplies the gradient, and alpha_mult
// the alpha alone, 0.8 * 0.5 = 0.4, with the colour channels left as they are.
TEST(TexOutput, PassesTheTextureAndScalesItsBump) {
  NyraContext rc;
  struct Case {
    const char* what;
    float amount;
    Vector gradient;
  };
  const Case cases[] = {{"amount 2", 2.0f, V(2, -4, 6)}, {"amount 0", 0.0f, V(0, 0, 0)}};
  SourceTex source(AColor(0.2f, 0.4f, 0.6f, 0.8f));
  source.gradient = V(1, -2, 3);
  for (const Case& c : cases) {
    TexMaxInstance tex("TexOutput");
    ASSERT_TRUE(tex.made());
    tex.setPlugin("texmap", &source).setFloat("bump_amount", c.amount).setFloat("alpha_mult", 0.5).begin();
    expectColor(tex.color()->getTexColor(rc), AColor(0.2f, 0.4f, 0.6f, 0.4f), c.what);
    expectVector(tex.color()->getColorBumpGradient(rc), c.gradient, c.what);
    // The source is the texture's, unchanged.
    EXPECT_EQ(tex.source("OCL", "v", "color").text, "v = sample_color();\n") << c.what;
  }
  TexMaxInstance none("TexOutput");
  // Without a texture the answers are opaque white and a zero gradient, and the source request is
  // refused with 0 and no text.
  none.setPlugin("texmap", nullptr).begin();
  expectColor(none.color()->getTexColor(rc), AColor(1, 1, 1, 1), "no texture");
  expectVector(none.color()->getColorBumpGradient(rc), V(0, 0, 0), "no texture");
  EXPECT_EQ(none.source("OCL").answer, 0);
  EXPECT_EQ(none.source("OCL").text, "");
}

// A flip replaces a channel by 1 minus its value, and the swap exchanges red and green; blue and
// alpha pass through. With all three set, (0.2, 0.7) becomes (0.8, 0.3) and then (0.3, 0.8).
TEST(TexNormalMapFlip, FlipsAndSwap) {
  struct Case {
    const char* what;
    int flipRed, flipGreen, swap;
    AColor want;
  };
  const Case cases[] = {
      {"no options", 0, 0, 0, AColor(0.2f, 0.7f, 0.9f, 1)},
      {"flip red", 1, 0, 0, AColor(0.8f, 0.7f, 0.9f, 1)},
      {"flip green", 0, 1, 0, AColor(0.2f, 0.3f, 0.9f, 1)},
      {"swap", 0, 0, 1, AColor(0.7f, 0.2f, 0.9f, 1)},
      {"all three: the swap after the flips", 1, 1, 1, AColor(0.3f, 0.8f, 0.9f, 1)},
  };
  NyraContext rc;
  // The input has a gradient of its own, so the zero wanted in each row shows that it is not
  // passed on. Its lower bound differs from the colours, so the bounds check cannot pass by
  // returning the colour.
  ConstTex normals(AColor(0.2f, 0.7f, 0.9f, 1), V(1, 1, 1));
  normals.low = AColor(0.1f, 0.1f, 0.1f, 1);
  for (const Case& c : cases) {
    TexMaxInstance tex("TexNormalMapFlip");
    ASSERT_TRUE(tex.made());
    tex.setPlugin("texmap", &normals).setInt("flip_red", c.flipRed).setInt("flip_green", c.flipGreen);
    tex.setInt("swap_redgreen", c.swap).begin();
    expectColor(tex.color()->getTexColor(rc), c.want, c.what);
    expectVector(tex.color()->getColorBumpGradient(rc), V(0, 0, 0), c.what);
    AColor lo, hi;
    tex.color()->getTexColorBounds(lo, hi);
    expectColor(lo, normals.low, std::string(c.what) + ": the bounds are the texture's");
  }
  TexMaxInstance none("TexNormalMapFlip");
  // A flip leaves the stand-by normal as it is, since 1 - 0.5 is 0.5 again.
  none.setPlugin("texmap", nullptr).setInt("flip_red", 1).begin();
  expectColor(none.color()->getTexColor(rc), AColor(0.5f, 0.5f, 1, 1), "no texture: the unperturbed normal");
  AColor lo, hi;
  none.color()->getTexColorBounds(lo, hi);
  expectColor(lo, AColor(0.5f, 0.5f, 1, 1), "no texture, lower");
  expectColor(hi, AColor(0.5f, 0.5f, 1, 1), "no texture, upper");
}

// A request for bumpVector is passed to the texture as normalVector, while color keeps its name. A
// uvw request is answered with 1 and no text, and a null variable name is refused with 0.
TEST(TexNormalMapFlip, ForwardsItsSourceAsNormals) {
  SourceTex normals;
  TexMaxInstance tex("TexNormalMapFlip");
  ASSERT_TRUE(tex.made());
  tex.setPlugin("texmap", &normals).setInt("flip_red", 1).setInt("swap_redgreen", 1).begin();
  struct Case {
    const char* output;
    const char* var;
    int answer;
    const char* text;
  };
  const Case cases[] = {
      {"color", "c", 1, "c = sample_color();\n"},
      {"bumpVector", "n", 1, "n = sample_normalVector();\n"},
      {"uvw", "u", 1, ""},
      {"color", nullptr, 0, ""},
  };
  for (const Case& c : cases) {
    // A new source for each row keeps the text of earlier rows out of the comparison.
    ShaderSource s;
    OCLData data;
    EXPECT_EQ(tex.rt()->getRTTexSource(c.output, c.var, "OCL", s, data), c.answer) << c.output;
    EXPECT_EQ(s.text(), c.text) << c.output;
  }
}

}  // namespace
}  // namespace NyraTextureTest
