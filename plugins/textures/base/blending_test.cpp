// The blending bases: the 3D form's clamp and extrapolation against the 2D form's thresholds,
// which input is evaluated at the ends, the bounds, the bump of the mix with and without an
// amount gradient, and the 2D form's forward differences.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugins/textures/base/blending_texture.h"
#include "plugins/textures/base/texture_inputs.h"
#include "plugins/textures/base/texture_test_kit.h"

namespace NyraTextureTest {
namespace {

// A constant texture that counts its colour look-ups.
struct CountingTex : ConstTex {
  using ConstTex::ConstTex;
  // Counts before delegating, so the tests can tell which input a blend really evaluated.
  AColor getTexColor(const NyraContext& rc) override {
    ++lookups;
    return ConstTex::getTexColor(rc);
  }
  int lookups = 0;
};

// A context-driven blend whose amount, clamp answer and amount gradient the test sets.
class Fixed3d : public Blending_Texture_3d {
 public:
  static constexpr const char* typeName = "TestFixedBlend3d";
  static constexpr PluginID pluginID = 2026121970;
  static constexpr InterfaceID mainInterface = EXT_TEXTURE;
  static void parameters(ParamTable<Fixed3d>& p) { addBlending3dTextureParams(p); }
  explicit Fixed3d(NyraPluginDesc* desc) : Blending_Texture_3d(desc, 0) { bindParameters(this); }
  // The clamp answer goes back through the reference, which is how the base class learns whether
  // it may limit the amount to [0, 1].
  float getBlendAmount(const NyraContext&, bool& clamp) override {
    clamp = clampIt;
    return amount;
  }
  Vector getBlendAmountGradient(const NyraContext&) override { return gradient; }
  float amount = 0.0f;
  bool clampIt = true;
  Vector gradient{0.0f, 0.0f, 0.0f};
};

// A uvw-driven blend whose amount is fixed, or 2u + 5v + w^2 when `fixed` is off; it records the
// forGradient flags it is called with.
class Fixed2d : public Blending_Texture {
 public:
  static constexpr const char* typeName = "TestFixedBlend2d";
  static constexpr PluginID pluginID = 2026121971;
  static constexpr InterfaceID mainInterface = EXT_TEXTURE;
  static void parameters(ParamTable<Fixed2d>& p) { addBlendingTextureParams(p, 0); }
  explicit Fixed2d(NyraPluginDesc* desc) : Blending_Texture(desc, 0) { bindParameters(this); }
  // Each call is logged in order, so a test can check how often the amount was asked for and with
  // which flag. The step argument does not affect the amount.
  float getBlendAmount(const Vector& uvw, const Vector&, int forGradient) override {
    flags.push_back(forGradient);
    return fixed ? amount : 2.0f * uvw.x + 5.0f * uvw.y + uvw.z * uvw.z;
  }
  float amount = 0.0f;
  bool fixed = true;
  std::vector<int> flags;
};

void expectColor(const AColor& c, const AColor& e, const std::string& what) {
  EXPECT_NEAR(c.color.r, e.color.r, 1e-5) << what;
  EXPECT_NEAR(c.color.g, e.color.g, 1e-5) << what;
  EXPECT_NEAR(c.color.b, e.color.b, 1e-5) << what;
  EXPECT_NEAR(c.alpha, e.alpha, 1e-5) << what;
}
// The tolerance is a parameter because forward differences divide small float differences by small
// steps, which magnifies rounding.
void expectVector(const Vector& v, const Vector& e, const std::string& what, double tol = 1e-5) {
  EXPECT_NEAR(v.x, e.x, tol) << what;
  EXPECT_NEAR(v.y, e.y, tol) << what;
  EXPECT_NEAR(v.z, e.z, tol) << what;
}

// The channel averages are 0.4 and 0.466667, and the bump tests below rest on their difference of
// 0.066667. The differing alphas show that alpha is blended as well.
const AColor kCol1(0.2f, 0.4f, 0.6f, 1.0f);
const AColor kCol2(0.8f, 0.6f, 0.0f, 0.5f);

// Each case checks the colour and also how often each input was looked up: one look-up in total at
// an end, one per input in a true mix.
TEST(BlendingTexture, ThreeDClampsOrExtrapolatesTwoDSelects) {
  struct Case {
    const char* what;
    bool threeD;
    float amount;
    bool clamp;  // the 3D texture's answer
    AColor want;
    int lookups1, lookups2;
  };
  const AColor mid = blendColors(kCol1, kCol2, 0.3f);
  // This amount equals the 2D threshold, and the comparison there is strict, so both inputs are
  // still mixed.
  const AColor justBelow = blendColors(kCol1, kCol2, 0.999999f);
  // Unclamped at 1.5 the weights are -0.5 and 1.5, which gives the colour (1.1, 0.7, -0.3) with
  // alpha 0.25. Amounts outside [0, 1] select a single input in the 2D form, while the 3D form
  // does so only when clamping is on.
  const Case cases[] = {
      {"3D mix", true, 0.3f, true, mid, 1, 1},
      {"3D 1.5 clamped: color2 alone", true, 1.5f, true, kCol2, 0, 1},
      {"3D -0.5 clamped: color1 alone", true, -0.5f, true, kCol1, 1, 0},
      {"3D 1.5 unclamped extrapolates", true, 1.5f, false,
       AColor(-0.5f * 0.2f + 1.5f * 0.8f, -0.5f * 0.4f + 1.5f * 0.6f, -0.5f * 0.6f, -0.5f + 0.75f), 1, 1},
      {"3D within 1e-6 of 1: color2 alone", true, 1.0f - 5e-7f, true, kCol2, 0, 1},
      {"2D mix", false, 0.3f, true, mid, 1, 1},
      {"2D -0.2: color1 alone", false, -0.2f, true, kCol1, 1, 0},
      {"2D 1.7: color2 alone", false, 1.7f, true, kCol2, 0, 1},
      {"2D 0.999999 still mixes", false, 0.999999f, true, justBelow, 1, 1},
      {"2D above 0.999999: color2 alone", false, 0.9999995f, true, kCol2, 0, 1},
  };
  NyraContext rc;
  RecordRenderer renderer;
  for (const Case& c : cases) {
    // New textures for each case start the look-up counts at zero.
    CountingTex t1(kCol1), t2(kCol2);
    AColor got;
    if (c.threeD) {
      Made<Fixed3d> t;
      t.setPlugin("color1", &t1);
      t.setPlugin("color2", &t2);
      // The inputs are connected before frameBegin, and the tests below call it again whenever
      // they change an input. The amount is read at evaluation, so it can be set afterwards.
      t->frameBegin(&renderer);
      t->amount = c.amount;
      t->clampIt = c.clamp;
      bool valid = true;
      got = t->evalColor(rc, valid);
      EXPECT_TRUE(valid) << c.what;
    } else {
      Made<Fixed2d> t;
      t.setPlugin("color1", &t1);
      t.setPlugin("color2", &t2);
      t->frameBegin(&renderer);
      t->amount = c.amount;
      got = t->evalUVW(rc, Vector(0.0f, 0.0f, 0.0f));
    }
    expectColor(got, c.want, c.what);
    EXPECT_EQ(t1.lookups, c.lookups1) << c.what;
    EXPECT_EQ(t2.lookups, c.lookups2) << c.what;
  }
}

// Unset inputs act as opaque black for color1 and opaque white for color2, both in the colour and
// in the bounds.
TEST(BlendingTexture, UnsetInputsAndBounds) {
  NyraContext rc;
  Made<Fixed3d> t;
  t.setPlugin("color1", nullptr);
  t.setPlugin("color2", nullptr);
  RecordRenderer renderer;
  t->frameBegin(&renderer);
  bool valid = true;
  t->amount = 0.3f;
  // With black and white as the ends, the grey level equals the amount, here 0.3.
  expectColor(t->evalColor(rc, valid), AColor(0.3f, 0.3f, 0.3f, 1.0f), "grey mix of black and white");
  t->amount = 0.0f;
  expectColor(t->evalColor(rc, valid), AColor(0.0f, 0.0f, 0.0f, 1.0f), "opaque black");
  t->amount = 1.0f;
  expectColor(t->evalColor(rc, valid), AColor(1.0f, 1.0f, 1.0f, 1.0f), "opaque white");

  // The bounds differ from the texture's colour of 0.5, so a result built from the colour instead
  // of low and high would fail.
  ConstTex ranged(AColor(0.5f, 0.5f, 0.5f, 1.0f));
  ranged.low = AColor(0.2f, 0.2f, 0.2f, 1.0f);
  ranged.high = AColor(0.8f, 0.8f, 0.8f, 1.0f);
  Made<Fixed2d> u;
  u.setPlugin("color1", nullptr);
  u.setPlugin("color2", &ranged);
  u->frameBegin(&renderer);
  AColor lo, hi;
  // The unset color1 pulls the lower bound to black, and the upper one is the larger of 0 and 0.8.
  // The blend amount has no part in it.
  u->evalUVWBounds(lo, hi);
  expectColor(lo, AColor(0.0f, 0.0f, 0.0f, 1.0f), "2D lower");
  expectColor(hi, AColor(0.8f, 0.8f, 0.8f, 1.0f), "2D upper");
  t.setPlugin("color1", &ranged);
  t->frameBegin(&renderer);
  // Now color1 spans 0.2 to 0.8 and the unset color2 is white, so the range becomes 0.2 to 1.
  t->evalColorBounds(lo, hi);
  expectColor(lo, AColor(0.2f, 0.2f, 0.2f, 1.0f), "3D lower: color2 unset is white");
  expectColor(hi, AColor(1.0f, 1.0f, 1.0f, 1.0f), "3D upper");
}

// The gradient of the mix has two parts, the blended gradients of the inputs and the change of the
// amount itself; the steps below bring them in separately.
TEST(BlendingTexture, BumpOfTheMix) {
  NyraContext rc;
  CountingTex t1(kCol1, Vector(1.0f, 0.0f, 0.0f)), t2(kCol2, Vector(0.0f, 2.0f, 0.0f));
  Made<Fixed3d> t;
  t.setPlugin("color1", &t1);
  t.setPlugin("color2", &t2);
  RecordRenderer renderer;
  t->frameBegin(&renderer);
  t->amount = 0.25f;
  // Starts as false so that the check after the call proves that evalBumpGradient sets it.
  bool valid = false;
  // Weights of 0.75 and 0.25 on (1, 0, 0) and (0, 2, 0) give (0.75, 0.5, 0).
  expectVector(t->evalBumpGradient(rc, valid), Vector(0.75f, 0.5f, 0.0f), "no amount gradient");
  EXPECT_TRUE(valid);
  EXPECT_EQ(t1.lookups + t2.lookups, 0) << "no colour is looked up without an amount gradient";

  // i1 = 0.4, i2 = 0.466667: the amount gradient adds dA (i2 - i1).
  t->gradient = Vector(0.0f, 0.0f, 3.0f);
  // The z part is 3 x 0.066667 = 0.2, added to the unchanged mix from above.
  expectVector(t->evalBumpGradient(rc, valid), Vector(0.75f, 0.5f, 3.0f * (1.4f / 3.0f - 0.4f)), "amount gradient");
  // Clamped at 1 the mix is color2's gradient; unset inputs count as intensity 0 and 1.
  t->amount = 4.0f;
  // Cleared so that only the blended input gradients remain; the amount of 4 is clamped to 1
  // because clampIt is still on.
  t->gradient = Vector(0.0f, 0.0f, 0.0f);
  expectVector(t->evalBumpGradient(rc, valid), Vector(0.0f, 2.0f, 0.0f), "clamped amount");
  t.setPlugin("color1", nullptr);
  t.setPlugin("color2", nullptr);
  t->frameBegin(&renderer);
  t->amount = 0.5f;
  t->gradient = Vector(1.0f, 0.0f, 0.0f);
  // Without inputs the blended part is zero and the intensity difference is 1 - 0, so the amount
  // gradient comes through unchanged.
  expectVector(t->evalBumpGradient(rc, valid), Vector(1.0f, 0.0f, 0.0f), "unset inputs");
}

// The difference method needs no inputs and no frameBegin, so it is first called directly on the
// amount function.
TEST(BlendingTexture, ForwardDifferencesSkipZeroSteps) {
  Made<Fixed2d> t;
  t->fixed = false;
  const Vector uvw(0.1f, 0.2f, 0.5f);
  const Vector g = t->getBlendAmountGradient(uvw, Vector(0.01f, 0.0f, 0.02f));
  // In z the difference is (0.52^2 - 0.5^2) / 0.02 = 1.02, which is 2w plus the step. In y the
  // step is zero, so the term 5v leaves no trace.
  expectVector(g, Vector(2.0f, 0.0f, 2.0f * 0.5f + 0.02f), "x and z divided, y the plain zero difference", 1e-3);
  // One call at the point itself and one per axis, including the axis whose step is zero.
  EXPECT_EQ(t->flags, (std::vector<int>{1, 1, 1, 1}));

  // The 2D bump: the unclamped amount at the point, the colours' gradients and the differences.
  CountingTex t1(kCol1), t2(kCol2);
  t.setPlugin("color1", &t1);
  t.setPlugin("color2", &t2);
  RecordRenderer renderer;
  t->frameBegin(&renderer);
  // Drops the four flags logged above, so the next check sees only the calls of the bump
  // evaluation.
  t->flags.clear();
  NyraContext rc;
  const Vector b = t->evalUVWBumpGradient(rc, uvw, Vector(0.01f, 0.0f, 0.0f));
  // The amount gradient (2, 0, 0) times the intensity difference 0.066667 gives about 0.1333 in x.
  expectVector(b, Vector(2.0f * (1.4f / 3.0f - 0.4f), 0.0f, 0.0f), "2D bump", 1e-3);
  // The leading 0 is the request for the amount used in the mix; the four calls of the difference
  // method follow with 1.
  EXPECT_EQ(t->flags, (std::vector<int>{0, 1, 1, 1, 1}));
}

}  // namespace
}  // namespace NyraTextureTest
