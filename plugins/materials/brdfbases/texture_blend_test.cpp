// The texture blends of the plug-ins' set-up.
#include "plugins/materials/brdfbases/texture_blend.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace NUtils;

namespace {

// A texture of a fixed value that records the path weight it was looked up with.
struct FixedTexture : TextureInterface, TextureFloatInterface {
  // One value serves both interfaces: the colour look-up returns it whole, the float look-up only
  // its red channel.
  AColor value;
  // Starts at 0 and is overwritten by each look-up, so it holds the weight of the latest one.
  Color seenWeight{0, 0, 0};
  PluginBase* getPlugin() override { return nullptr; }
  AColor getTexColor(const NyraContext& rc) override {
    seenWeight = rc.rayWeight;
    return value;
  }
  void getTexColorBounds(AColor& lo, AColor& hi) override { lo = hi = value; }
  float getTexFloat(const NyraContext& rc) override {
    seenWeight = rc.rayWeight;
    return value.color.r;
  }
  void getTexFloatBounds(float& lo, float& hi) override { lo = hi = value.color.r; }
};

TEST(TextureBlend, ColourAndFloat) {
  struct Case {
    const char* what;
    AColor tex;
    float mult;
    Color colour;
    float value;
  };
  const Color base(1.0f, 0.0f, 0.0f);
  // In the last case red is 1 x (1 - 0.5) + 0.5 x 0.5 = 0.75, and the float is 0.5 x 0.5 + 0.5 x
  // 0.25 = 0.375. The float blend never reads alpha, so the first case gives 0 there although its
  // alpha is 0.5.
  const Case cases[] = {
      {"alpha 0.5, multiplier 1: half each", AColor(0.0f, 0.0f, 1.0f, 0.5f), 1.0f, Color(0.5f, 0.0f, 1.0f), 0.0f},
      {"multiplier 0 ignores the texture", AColor(0.0f, 0.0f, 1.0f, 1.0f), 0.0f, base, 0.25f},
      {"negative texture values count as 0", AColor(-1.0f, 0.5f, 0.0f, 1.0f), 1.0f, Color(0.0f, 0.5f, 0.0f), 0.0f},
      {"multiplier 0.5", AColor(0.5f, 0.0f, 0.0f, 1.0f), 0.5f, Color(0.75f, 0.0f, 0.0f), 0.375f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NyraContext rc;
    rc.rayWeight = Color(0.5f, 0.5f, 0.5f);
    FixedTexture t;
    t.value = c.tex;
    EXPECT_EQ(blendTextureColor(rc, base, &t, c.mult), c.colour);
    EXPECT_FLOAT_EQ(blendTextureFloat(rc, 0.25f, &t, c.mult), c.value);
    // At multiplier 0 both blends return before the look-up, so there is no weight to compare.
    // Otherwise this is the weight the float look-up saw, since it ran last.
    if (c.mult > 0.0f) {
      EXPECT_EQ(t.seenWeight, Color(0.5f, 0.5f, 0.5f) * c.mult);
    }
    // The blends scale the weight in place during the look-up, so the caller's value has to be
    // back afterwards.
    EXPECT_EQ(rc.rayWeight, Color(0.5f, 0.5f, 0.5f));
  }
  NyraContext rc;
  // Without a texture the base is returned untouched, so exact equality holds for the float too.
  EXPECT_EQ(blendTextureColor(rc, base, nullptr, 1.0f), base);
  EXPECT_EQ(blendTextureFloat(rc, 0.25f, nullptr, 1.0f), 0.25f);
}

TEST(TextureBlend, LinearWorkflow) {
  ShadingServices services;
  NyraContext rc;
  rc.init(&services, 0);
  const Color c(0.5f, 0.25f, 1.0f);
  services.gamma = 2.2f;
  // Gamma is already 2.2 here, but the colour stays as it is until the linear workflow switch is
  // set.
  EXPECT_EQ(linearWorkflowColor(rc, c), c);
  services.mtl.linearWorkflow = 1;
  // Blue is 1, which any power leaves at 1, so only red and green can show the gamma.
  const Color g = linearWorkflowColor(rc, c);
  EXPECT_FLOAT_EQ(g.r, std::pow(0.5f, 2.2f));
  EXPECT_FLOAT_EQ(g.g, std::pow(0.25f, 2.2f));
  services.gamma = 1.0f;
  EXPECT_EQ(linearWorkflowColor(rc, c), c);
}

}  // namespace

namespace {

TEST(TextureBlend, CombineColorTextureWithTwoMultipliers) {
  struct Case {
    const char* what;
    AColor tex;
    float texMult, mult;
    Color expected;
  };
  const Color base(0.5f, 0.25f, 1.0f);
  // In the case where the multiplier weighs both, red is 0.5 x (1 - 0.5) + 0.2 x (2 x 0.5) = 0.45:
  // the texture multiplier enters the second term but never the share taken from the base.
  const Case cases[] = {
      {"opaque texture replaces the base", AColor(0.2f, 0.4f, 0.6f, 1.0f), 1.0f, 1.0f, Color(0.2f, 0.4f, 0.6f)},
      {"transparent texture adds to the base", AColor(0.2f, 0.4f, 0.6f, 0.0f), 1.0f, 1.0f, Color(0.7f, 0.65f, 1.6f)},
      {"the texture multiplier scales the colour only", AColor(0.2f, 0.4f, 0.6f, 1.0f), 2.0f, 1.0f,
       Color(0.4f, 0.8f, 1.2f)},
      {"the multiplier weighs both", AColor(0.2f, 0.4f, 0.6f, 1.0f), 2.0f, 0.5f, Color(0.45f, 0.525f, 1.1f)},
      {"alpha above 1 counts as 1", AColor(0.2f, 0.4f, 0.6f, 4.0f), 1.0f, 1.0f, Color(0.2f, 0.4f, 0.6f)},
      {"negative colours stay", AColor(-1.0f, 0.0f, 0.0f, 1.0f), 1.0f, 1.0f, Color(-1.0f, 0.0f, 0.0f)},
      {"a multiplier below 1e-12 keeps the base", AColor(0.2f, 0.4f, 0.6f, 1.0f), 1.0f, 1e-13f, base},
  };
  for (const Case& c : cases) {
    FixedTexture t;
    t.value = c.tex;
    NyraContext rc;
    rc.rayWeight = Color(1.0f, 0.5f, 0.25f);
    const Color r = combineColorTexture(rc, &t, base, c.texMult, c.mult);
    EXPECT_NEAR(r.r, c.expected.r, 1e-6) << c.what;
    EXPECT_NEAR(r.g, c.expected.g, 1e-6) << c.what;
    EXPECT_NEAR(r.b, c.expected.b, 1e-6) << c.what;
    // Below 1e-12 the texture is not looked up and seenWeight stays 0, which would not match 0.5 x
    // mult.
    if (c.mult >= 1e-12f) {
      EXPECT_FLOAT_EQ(t.seenWeight.g, 0.5f * c.mult) << c.what;
    }
    EXPECT_EQ(rc.rayWeight.b, 0.25f) << c.what;
  }
  NyraContext rc;
  const Color r = combineColorTexture(rc, nullptr, base, 1.0f, 1.0f);
  EXPECT_EQ(r.g, base.g);
}

}  // namespace
