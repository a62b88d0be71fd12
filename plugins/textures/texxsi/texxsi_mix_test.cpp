// The compositing textures of the XSI-style library on filled contexts (the mix's and the layered
// texture's blend tables, the gradient's stops, the bitmap's effects, the normal map's frame) and
// rendered through the core on a mesh plane with xsiUVWGenChannel.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/mapped_surface.h"
#include "imagelib/test_files.h"
#include "plugins/textures/base/texture_test_kit.h"
#include "plugins/textures/base/uvw_render_kit.h"
#include "plugins/textures/texxsi/xsi_mix.h"
#include "sdk/params/list_params.h"

namespace NyraTextureTest {
namespace {

using nyra_TexXSI::TexColor8Mix;
using nyra_TexXSI::TexXSIBitmap;
using nyra_TexXSI::TexXSIGradient;
using nyra_TexXSI::TexXSILayered;
using nyra_TexXSI::TexXSINormalMap;

// Uses EXPECT and not ASSERT, so one failing channel does not hide the others, and `what` tells
// which row of a case table failed. The tolerance is absolute and applies to alpha too.
void near4(const AColor& got, const AColor& want, const std::string& what, float eps = 1e-5f) {
  EXPECT_NEAR(got.color.r, want.color.r, eps) << what;
  EXPECT_NEAR(got.color.g, want.color.g, eps) << what;
  EXPECT_NEAR(got.color.b, want.color.b, eps) << what;
  EXPECT_NEAR(got.alpha, want.alpha, eps) << what;
}

// Serves the tests whose inputs are constant textures, where the position has no influence on the
// result.
const Vector kUVW(0.5f, 0.5f, 0.0f);

TEST(TexColor8Mix, BlendFunctionsByMode) {
  ConstTex base(AColor(0.4f, 0.6f, 0.2f, 0.5f)), layer(AColor(0.5f, 0.25f, 1.0f, 0.8f)),
      weight(AColor(0.5f, 1.0f, 0.5f, 0.5f)), clear(AColor(0.0f, 0.0f, 0.0f, 0.0f));
  // The wanted values can be worked out by hand from B and C W. Mode 0 in red is 1 - (1 - 0.4)(1 -
  // 0.25) = 0.55, mode 4 is 0.4 * 0.25 = 0.1, mode 9 is |0.4 - 0.25| = 0.15, and mode 10 is twice
  // the product, 0.2. Mode 15 also scales the colour weight by the layer's alpha: 0.4 * (1 - 0.5 *
  // 0.8) + 0.25 * 0.8 = 0.44, while its alpha uses the weight alone, 0.25 + 0.4 = 0.65.
  struct Case {
    int mode;
    ConstTex* color;
    AColor want;
  };
  // B = (0.4, 0.6, 0.2, 0.5), C W = (0.25, 0.25, 0.5, 0.4).
  const Case cases[] = {
      {0, &layer, AColor(0.55f, 0.7f, 0.6f, 0.7f)},
      {12, &layer, AColor(0.55f, 0.7f, 0.6f, 0.7f)},
      {4, &layer, AColor(0.1f, 0.15f, 0.1f, 0.2f)},
      {9, &layer, AColor(0.15f, 0.35f, 0.3f, 0.1f)},
      {10, &layer, AColor(0.2f, 0.3f, 0.2f, 0.4f)},
      {13, &layer, AColor(0.225f, 0.275f, -0.65f, 0.4f)},
      {15, &layer, AColor(0.44f, 0.32f, 0.52f, 0.65f)},
      // Transparent black leaves the result alone in the masked modes.
      {14, &clear, AColor(0.4f, 0.6f, 0.2f, 0.5f)},
      {16, &clear, AColor(0.4f, 0.6f, 0.2f, 0.5f)},
      {99, &layer, AColor(0.4f, 0.6f, 0.2f, 0.5f)},
  };
  // Each row gets a fresh texture, so no parameter carries over from the row before. The -0.65
  // wanted for mode 13 also pins down that results are not clamped at 0, and the row for mode 99
  // that an unknown mode keeps the base.
  for (const Case& c : cases) {
    Made<TexColor8Mix> t;
    t.setPlugin("base_color", &base);
    t.setPlugin("color1", c.color);
    t.setPlugin("weight1", &weight);
    t.setInt("mode1", c.mode);
    // Without this flag the layer would be ignored and each row would return the base.
    t.setInt("inuse1", 1);
    t->frameBegin(nullptr);
    near4(t->evalUVW(NyraContext(), kUVW), c.want, "mode " + std::to_string(c.mode));
  }
}

TEST(TexColor8Mix, LayersInUseTheCarriedWeightAndTheBase) {
  ConstTex base(AColor(0.4f, 0.6f, 0.2f, 0.5f)), red(AColor(1.0f, 0.0f, 0.0f, 1.0f)), half(AColor(0.5f, 0.5f, 0.5f, 0.5f));
  NyraContext rc;
  {
    // Nothing in use: the base, alpha included.
    Made<TexColor8Mix> t;
    t.setPlugin("base_color", &base);
    // Connecting a colour is not enough to put a layer in use; inuse1 is left unset on purpose.
    t.setPlugin("color1", &red);
    t->frameBegin(nullptr);
    near4(t->evalUVW(rc, kUVW), AColor(0.4f, 0.6f, 0.2f, 0.5f), "none in use");
  }
  {
    // Mode 1 without a weight texture: the colour fully, the base's alpha (weight (1, 1, 1, 0)).
    Made<TexColor8Mix> t;
    t.setPlugin("base_color", &base);
    t.setPlugin("color3", &red);
    t.setInt("mode3", 1);
    t.setInt("inuse3", 1);
    t->frameBegin(nullptr);
    // Counts the layers in use, not the highest slot: slot 3 alone gives 1.
    EXPECT_EQ(t->count, 1);
    near4(t->evalUVW(rc, kUVW), AColor(1.0f, 0.0f, 0.0f, 0.5f), "mode 1, no weight");
  }
  {
    // The second layer has no weight: it blends with the first one's.
    Made<TexColor8Mix> t;
    t.setPlugin("base_color", &base);
    t.setPlugin("color1", &red);
    t.setPlugin("weight1", &half);
    t.setInt("mode1", 1);
    t.setInt("inuse1", 1);
    t.setPlugin("color2", &red);
    t.setInt("mode2", 1);
    t.setInt("inuse2", 1);
    t->frameBegin(nullptr);
    // (0.4, 0.6, 0.2) -> (0.7, 0.3, 0.1) -> (0.85, 0.15, 0.05); alpha 0.5 -> 0.75 -> 0.875.
    near4(t->evalUVW(rc, kUVW), AColor(0.85f, 0.15f, 0.05f, 0.875f), "carried weight");
  }
  // With neither a base nor a layer the result is transparent black, alpha 0 and not 1.
  Made<TexColor8Mix> none;
  none->frameBegin(nullptr);
  near4(none->evalUVW(rc, kUVW), AColor(0.0f, 0.0f, 0.0f, 0.0f), "no base");
}

TEST(TexXSIGradient, StopsShapesClipAndInput) {
  ConstTex a(AColor(1.0f, 0.0f, 0.0f, 1.0f)), b(AColor(0.0f, 1.0f, 0.0f, 0.5f)), c(AColor(0.0f, 0.0f, 1.0f, 1.0f));
  NyraContext rc;
  {
    // Two stops without positions span 0 to 1. At v = 0.25 the mix is three quarters of the first
    // colour and one quarter of the second, so alpha is 0.75 * 1 + 0.25 * 0.5 = 0.875. The u of
    // 0.9 has no effect in this default shape.
    Made<TexXSIGradient> t;
    t.setPlugin("color1", &a);
    t.setPlugin("color2", &b);
    t->frameBegin(nullptr);
    near4(t->evalUVW(rc, Vector(0.9f, 0.25f, 0.0f)), AColor(0.75f, 0.25f, 0.0f, 0.875f), "vertical");
    near4(t->evalUVW(rc, Vector(0.0f, 1.5f, 0.0f)), AColor(0.0f, 1.0f, 0.0f, 0.5f), "bleeds past the end");
    t.setInt("clip", 1);
    t.setInt("invert_direction", 1);
    // The frame is begun again after the changes so that the texture takes them up. Inverting
    // turns 0.25 into 0.75, which swaps the shares of the two colours; clipping gives transparent
    // black at 1.5, where the end colour showed before.
    t->frameBegin(nullptr);
    near4(t->evalUVW(rc, Vector(0.0f, 1.5f, 0.0f)), AColor(0.0f, 0.0f, 0.0f, 0.0f), "clipped");
    near4(t->evalUVW(rc, Vector(0.0f, 0.25f, 0.0f)), AColor(0.25f, 0.75f, 0.0f, 0.625f), "inverted");
  }
  {
    // Stops 0.5, 0.5, 0.2 sort by exchange to c, b, a: the two equal ones reversed.
    Made<TexXSIGradient> t;
    t.setPlugin("color1", &a);
    t.setPlugin("color2", &b);
    t.setPlugin("color3", &c);
    // The positions are out of order on purpose. 0.35 lies halfway between 0.2 and 0.5, hence
    // equal parts of c and b; the lookup at exactly 0.5 then tells which of the two equal stops
    // ends up on top.
    t.setFloat("pos_color1", 0.5f);
    t.setFloat("pos_color2", 0.5f);
    t.setFloat("pos_color3", 0.2f);
    t->frameBegin(nullptr);
    EXPECT_EQ(t->count, 3);
    near4(t->evalUVW(rc, Vector(0.0f, 0.35f, 0.0f)), AColor(0.0f, 0.5f, 0.5f, 0.75f), "between c and b");
    // Exactly at the doubled position: the upper stop's colour.
    near4(t->evalUVW(rc, Vector(0.0f, 0.5f, 0.0f)), AColor(1.0f, 0.0f, 0.0f, 1.0f), "at the doubled stop");
  }
  {
    // The gradient mixer's input replaces uv.
    Made<TexXSIGradient> t;
    t.setPlugin("color1", &a);
    t.setPlugin("color2", &b);
    // The lookup below is at uv (0, 0), which alone would give the pure first colour, so a mix of
    // 0.25 and 0.75 can only come from the input.
    t.setFloat("input", 0.75f);
    t->frameBegin(nullptr);
    near4(t->evalUVW(rc, Vector(0.0f, 0.0f, 0.0f)), AColor(0.25f, 0.75f, 0.0f, 0.625f), "input");
  }
  {
    // The alpha copied into the colour, times the factor.
    ConstFloatTex two(2.0f);
    // Halfway between the stops alpha is (1 + 0.5) / 2 = 0.75, and the factor 2 makes it 1.5 in
    // all four channels, so the output is not clamped at 1.
    Made<TexXSIGradient> t;
    t.setPlugin("color1", &a);
    t.setPlugin("color2", &b);
    t.setInt("alpha_output", 1);
    t.setPlugin("alpha_factor", &two);
    t->frameBegin(nullptr);
    near4(t->evalUVW(rc, Vector(0.0f, 0.5f, 0.0f)), AColor(1.5f, 1.5f, 1.5f, 1.5f), "alpha output");
  }
  // Checks the mapping from uv to gradient position by itself, without building a texture.
  struct Shape {
    int type;
    double u, v, want;
  };
  // Type 0 returns v and type 1 returns u. For (0.2, 0.9) type 4 wants the mean of u and v, 0.55,
  // and type 5 the mean of u and 1 - v, 0.15. The unknown type 9 has to return -1, a value outside
  // the gradient's range.
  for (const Shape& s : {Shape{0, 0.2, 0.9, 0.9}, {1, 0.2, 0.9, 0.2}, {2, 1.0, 0.5, std::sqrt(0.5)},
                         {3, 0.5, 0.5, 0.5}, {3, 0.9, 0.5, 0.5}, {3, 0.5, 0.0, 0.0}, {4, 0.2, 0.9, 0.55},
                         {5, 0.2, 0.9, 0.15}, {9, 0.2, 0.9, -1.0}})
    EXPECT_NEAR(TexXSIGradient::gradientValue(s.type, s.u, s.v), s.want, 1e-6) << s.type;
}

// A bitmap buffer whose colour at (u, v) is (u, v, 0.25, 0.5); it counts filtered lookups.
struct UVBuffer : PluginBase, BitmapBufferInterface {
  PluginInterface* newInterface(InterfaceID id) override {
    return id == EXT_BITMAP_BUFFER ? static_cast<BitmapBufferInterface*>(this) : PluginBase::newInterface(id);
  }
  PluginBase* getPlugin() override { return this; }
  // As red is u and green is v, a flip shows directly in the colour: u = 0.2 flipped reads 0.8.
  // The constant blue and the alpha of 0.5 show whether other channels were touched.
  void getBitmapColor(AColor& r, const float* uv, int) override { r = AColor(Color(uv[0], uv[1], 0.25f), 0.5f); }
  void getFilteredBitmapColor(AColor& r, const float* uv, const float*, int tile) override {
    ++filtered;
    getBitmapColor(r, uv, tile);
  }
  void getBitmapColorBounds(AColor& low, AColor& high) override {
    low = AColor(0.0f, 0.0f, 0.0f, 0.0f);
    high = AColor(1.0f, 1.0f, 1.0f, 1.0f);
  }
  int getWidth() override { return 1; }
  int getHeight() override { return 1; }
  int filtered = 0;
};

TEST(TexXSIBitmap, FlipsEffectsAndExposure) {
  UVBuffer buffer;
  NyraContext rc;
  struct Case {
    const char* what;
    int flipU, flipV, effects;
    float hue, saturation, exposure;
    AColor want;
  };
  // The weighted sum is 0.06 + 0.354 + 0.0275 = 0.4415, wanted in all three colour channels once
  // saturation is 0, with alpha left at 0.5.
  const float grey = 0.3f * 0.2f + 0.59f * 0.6f + 0.11f * 0.25f;
  const Case cases[] = {
      {"plain", 0, 0, 0, 0, 100, 0, AColor(0.2f, 0.6f, 0.25f, 0.5f)},
      {"flipped u", 1, 0, 0, 0, 100, 0, AColor(0.8f, 0.6f, 0.25f, 0.5f)},
      {"flipped v", 0, 1, 0, 0, 100, 0, AColor(0.2f, 0.4f, 0.25f, 0.5f)},
      {"effects at their defaults", 0, 0, 1, 0, 100, 0, AColor(0.2f, 0.6f, 0.25f, 0.5f)},
      {"hue 360", 0, 0, 1, 360, 100, 0, AColor(0.2f, 0.6f, 0.25f, 0.5f)},
      {"saturation 200 as 100", 0, 0, 1, 0, 200, 0, AColor(0.2f, 0.6f, 0.25f, 0.5f)},
      {"saturation 0: grey", 0, 0, 1, 0, 0, 0, AColor(grey, grey, grey, 0.5f)},
      {"exposure 1 doubles alpha too", 0, 0, 0, 0, 100, 1, AColor(0.4f, 1.2f, 0.5f, 1.0f)},
  };
  // The exposure row leaves enable_effects at 0, so it also shows that exposure does not depend on
  // that switch: 2 to the power 1 doubles 0.6 to 1.2, with no clamp at 1. A saturation of 200 has
  // to give the same as 100.
  for (const Case& c : cases) {
    Made<TexXSIBitmap> t;
    t.setPlugin("bitmap", &buffer);
    t.setInt("flip_u", c.flipU);
    t.setInt("flip_v", c.flipV);
    t.setInt("enable_effects", c.effects);
    t.setFloat("hue", c.hue);
    t.setFloat("saturation", c.saturation);
    t.setFloat("exposure", c.exposure);
    t->frameBegin(nullptr);
    near4(t->evalUVW(rc, Vector(0.2f, 0.6f, 0.0f)), c.want, c.what);
  }
  // A hue of 120 turns the hue wheel a third.
  Made<TexXSIBitmap> turned;
  // Calls effect directly on a colour, so no bitmap is needed; pure red has to become pure green.
  turned.setInt("enable_effects", 1);
  turned.setFloat("hue", 120.0f);
  turned->frameBegin(nullptr);
  near4(AColor(turned->effect(Color(1.0f, 0.0f, 0.0f)), 1.0f), AColor(0.0f, 1.0f, 0.0f, 1.0f), "hue 120");
  // Without a buffer: nothing, and one line.
  RecordRenderer renderer;
  Made<TexXSIBitmap> none;
  none->frameBegin(&renderer);
  near4(none->evalUVW(rc, Vector(0.2f, 0.6f, 0.0f)), AColor(0.0f, 0.0f, 0.0f, 0.0f), "no buffer");
  // Counted after the lookup has run, so a message repeated at each lookup would fail the test
  // just as a missing one would.
  int said = 0;
  for (const std::string& line : renderer.progress.lines)
    said += line.find("[TexXSIBitmap] No bitmap buffer specified.\n") != std::string::npos;
  EXPECT_EQ(said, 1);
}

// A float texture that counts its calls.
struct CountedFloat : ConstFloatTex {
  explicit CountedFloat(float v) : ConstFloatTex(v) {}
  float getTexFloat(const NyraContext& rc) override {
    // Counts before delegating, so the value stays that of the constant texture and only the
    // number of calls is added.
    ++calls;
    return ConstFloatTex::getTexFloat(rc);
  }
  int calls = 0;
};

TEST(TexXSILayered, MasksBlendsAndShortLists) {
  ConstTex halfBase(AColor(0.8f, 0.4f, 0.2f, 0.5f)), opaque(AColor(0.2f, 0.6f, 1.0f, 1.0f)),
      black(AColor(0.0f, 0.0f, 0.0f, 1.0f)), white(AColor(1.0f, 1.0f, 1.0f, 1.0f)),
      grey(AColor(0.5f, 0.5f, 0.5f, 1.0f)), darker(AColor(0.49f, 0.49f, 0.49f, 1.0f)), bright(AColor(0.8f, 0.8f, 0.8f, 1.0f));
  // mask02 and mask03 take part in single rows. extra is placed behind the last layer in every row
  // and must never be evaluated; its value of 0.9 would disturb the results if it were used.
  CountedFloat mask02(0.2f), mask03(0.3f), extra(0.9f);
  struct Case {
    const char* what;
    std::vector<PluginBase*> textures;
    std::vector<PluginBase*> masks;
    std::vector<int> blends, maskModes;
    std::vector<float> weights, thresholds;
    AColor want;
  };
  // In the Over 0.5 row the base's red is 0.8 * 0.5 = 0.4, and half of it plus half of 0.2 gives
  // 0.3; alpha is 0.5 * 0.25 + 0.5 * 1 = 0.625. The inverted mask 0.2 acts as 0.8 and is applied
  // twice, 0.8 * 0.8 = 0.64. Grey 0.5 passes a threshold of 0.5, while 0.49 does not. With mask
  // mode 18 the mask's 0.3 replaces the threshold, since 0.9 would reject the grey. The last row
  // shows that weight 0 does not turn an Overlay layer off.
  const Case cases[] = {
      {"one texture", {&opaque}, {}, {}, {}, {}, {}, AColor(0.2f, 0.6f, 1.0f, 1.0f)},
      {"opaque over opaque", {&halfBase, &opaque}, {}, {0, 0}, {}, {1, 1}, {}, AColor(0.2f, 0.6f, 1.0f, 1.0f)},
      // The base premultiplied by its alpha; its alpha squared.
      {"half base under Over 0.5", {&halfBase, &opaque}, {}, {0, 0}, {}, {1, 0.5f}, {}, AColor(0.3f, 0.4f, 0.55f, 0.625f)},
      // Mask 0.25 through the colour and again through the alpha.
      {"threshold as mask", {&black, &white}, {}, {0, 3}, {0, 2}, {}, {0, 0.25f}, AColor(0.0625f, 0.0625f, 0.0625f, 1.0625f)},
      {"inverted mask texture", {&black, &white}, {nullptr, &mask02}, {0, 3}, {0, 3}, {}, {}, AColor(0.64f, 0.64f, 0.64f, 1.64f)},
      {"threshold not above intensity", {&black, &grey}, {}, {0, 3}, {0, 16}, {}, {0, 0.5f}, AColor(0.5f, 0.5f, 0.5f, 2.0f)},
      {"below the threshold", {&black, &darker}, {}, {0, 3}, {0, 16}, {}, {0, 0.5f}, AColor(0.0f, 0.0f, 0.0f, 1.0f)},
      {"mask texture in the comparison", {&black, &grey}, {nullptr, &mask03}, {0, 3}, {0, 18}, {}, {0, 0.9f}, AColor(0.5f, 0.5f, 0.5f, 2.0f)},
      {"short lists: Over with weight 1", {&black, &grey}, {}, {}, {}, {}, {}, AColor(0.5f, 0.5f, 0.5f, 1.0f)},
      {"Overlay at weight 0", {&bright, &black}, {}, {0, 13}, {}, {1, 0}, {}, AColor(1.4f, 1.4f, 1.4f, 2.0f)},
  };
  for (const Case& c : cases) {
    Made<TexXSILayered> t;
    auto* textures = new DefPluginListParam("textures");
    for (PluginBase* p : c.textures) textures->addPlugin(p);
    t.set(textures);
    auto* masks = new DefPluginListParam("mask_textures");
    for (PluginBase* p : c.masks) masks->addPlugin(p);
    // Fills the list up to the number of layers with nulls, so that the extra masks land past the
    // last layer. Without the padding they would sit on real layers and be asked for a value.
    for (size_t i = c.masks.size(); i < c.textures.size(); ++i) masks->addPlugin(nullptr);
    masks->addPlugin(&extra);  // beyond the layers: never asked
    masks->addPlugin(&extra);
    masks->addPlugin(&extra);
    t.set(masks);
    // The lists below may be empty or shorter than the layers, and are passed on just as the row
    // gives them, since missing entries are part of what is tested.
    auto* blends = new DefIntListParam("blend_modes");
    for (int v : c.blends) blends->table().append(v);
    t.set(blends);
    auto* modes = new DefIntListParam("mask_modes");
    for (int v : c.maskModes) modes->table().append(v);
    t.set(modes);
    auto* weights = new DefFloatListParam("weights");
    for (float v : c.weights) weights->table().append(v);
    t.set(weights);
    auto* thresholds = new DefFloatListParam("maskthresholds");
    for (float v : c.thresholds) thresholds->table().append(v);
    t.set(thresholds);
    t->frameBegin(nullptr);
    bool valid = false;
    near4(t->evalColor(NyraContext(), valid), c.want, c.what);
  }
  // Covers all the rows at once, because extra is shared and its count is never reset.
  EXPECT_EQ(extra.calls, 0);
  // No layers: the start value, scaled by alpha.
  ConstFloatTex half(0.5f);
  Made<TexXSILayered> empty;
  // The start value has alpha 1, so a factor of 0.5 leaves (0, 0, 0, 0.5) even though there is no
  // layer to scale.
  empty.setPlugin("alpha", &half);
  empty->frameBegin(nullptr);
  bool valid = false;
  near4(empty->evalColor(NyraContext(), valid), AColor(0.0f, 0.0f, 0.0f, 0.5f), "empty");
}

// Turns vectors a quarter about z on the way into object space.
struct TurnedInstance : PluginBase, ObjectShadeInstance {
  PluginInterface* newInterface(InterfaceID id) override {
    return id == EXT_OBJECT_SHADE_INSTANCE ? static_cast<ObjectShadeInstance*>(this) : PluginBase::newInterface(id);
  }
  void getObjectPoint(Vector& r, const NyraContext&) override { r = Vector(0.0f, 0.0f, 0.0f); }
  // Must stay the exact inverse of objectToWorldVector: (1, 0, 0) goes to (0, -1, 0) here and
  // comes back as (1, 0, 0) there. Points are not turned, only vectors.
  void worldToObjectVector(Vector& r, const NyraContext&, const Vector& v) override { r = Vector(v.y, -v.x, v.z); }
  void worldToObjectPoint(Vector& r, const NyraContext&, const Vector& p) override { r = p; }
  void objectToWorldVector(Vector& r, const NyraContext&, const Vector& v) override { r = Vector(-v.y, v.x, v.z); }
  void objectToWorldPoint(Vector& r, const NyraContext&, const Vector& p) override { r = p; }
  void getVelocity(Vector& r, const NyraContext&) override { r = Vector(0.0f, 0.0f, 0.0f); }
  void getTracePoint(TracePoint& r, const NyraContext&) override { r = TracePoint(0.0, 0.0, 0.0); }
};

TEST(TexXSINormalMap, BothDecodingsTheDirectionAndTheObjectFrame) {
  // In the biased form a channel c stands for 2c - 1, so 0.5 is 0 and 1 is 1: (0.5, 0.5, 1)
  // decodes to (0, 0, 1). The unbiased form takes the channels as they are, which is why upRaw has
  // zeros instead of halves.
  ConstTex up(AColor(0.5f, 0.5f, 1.0f, 1.0f)), upRaw(AColor(0.0f, 0.0f, 1.0f, 1.0f)), alongT(AColor(1.0f, 0.5f, 0.5f, 1.0f)),
      alongB(AColor(0.5f, 1.0f, 0.5f, 1.0f)), tangentX(AColor(1.0f, 0.5f, 0.5f, 1.0f)), dirZero(AColor(0.0f, 0.0f, 0.0f, 1.0f));
  TurnedInstance turned;
  struct Case {
    const char* what;
    ConstTex* map;
    int unbiased;
    ConstTex* dir;
    bool instance;
    Vector want;
  };
  // The rows with an instance want the same vectors as those without. A vector taken into object
  // space and back ends where it began, while a conversion done only one way would turn the result
  // by a quarter and swap x and y.
  const Case cases[] = {
      {"biased up", &up, 0, nullptr, false, Vector(0.0f, 0.0f, 1.0f)},
      {"unbiased up", &upRaw, 1, nullptr, false, Vector(0.0f, 0.0f, 1.0f)},
      {"along the tangent", &alongT, 0, nullptr, false, Vector(1.0f, 0.0f, 0.0f)},
      {"along the bitangent", &alongB, 0, nullptr, false, Vector(0.0f, 1.0f, 0.0f)},
      {"direction red 0 turns the tangent", &alongT, 0, &dirZero, false, Vector(-1.0f, 0.0f, 0.0f)},
      {"through the object frame", &alongT, 0, nullptr, true, Vector(1.0f, 0.0f, 0.0f)},
      {"bitangent through the object frame", &alongB, 0, nullptr, true, Vector(0.0f, 1.0f, 0.0f)},
  };
  for (const Case& c : cases) {
    Made<TexXSINormalMap> t;
    t.setPlugin("xsi_color", c.map);
    t.setPlugin("tangents", &tangentX);
    if (c.dir) t.setPlugin("dir_tex", c.dir);
    t.setInt("TangentsAreUnbiased", c.unbiased);
    // The tangent texture is decoded the same way: raw (1, 0, 0) when unbiased.
    ConstTex rawTangent(AColor(1.0f, 0.0f, 0.0f, 1.0f));
    // Replaces the tangent set above. Read without the bias, (1, 0.5, 0.5) would be a slanted
    // vector and not the x axis.
    if (c.unbiased) t.setPlugin("tangents", &rawTangent);
    t->frameBegin(nullptr);
    NyraContext rc;
    rc.normal = Vector(0.0f, 0.0f, 1.0f);
    // Set only where the row asks for it; the other rows run with a context that has no instance.
    if (c.instance) rc.isData.shadeInstance = &turned;
    const AColor got = t->evalUVW(rc, kUVW);
    // The result is a vector stored in a colour, and its alpha is wanted as 0 although the map's
    // alpha is 1.
    near4(got, AColor(Color(c.want.x, c.want.y, c.want.z), 0.0f), c.what);
  }
  // No tangent: the normal term alone.
  Made<TexXSINormalMap> bare;
  bare.setPlugin("xsi_color", &up);
  bare->frameBegin(nullptr);
  NyraContext rc;
  // The length of 2 is deliberate: the wanted (0, 0, 1) shows that the result is normalised.
  rc.normal = Vector(0.0f, 0.0f, 2.0f);
  near4(bare->evalUVW(rc, kUVW), AColor(0.0f, 0.0f, 1.0f, 0.0f), "no tangent");
}

// ---- Renders on a mesh plane through xsiUVWGenChannel ----

// Sets the texture's generator to xsiUVWGenChannel on the plane's channel 1.
void xsiChannel(const uvw_render::PlaneScene& s) {
  NyraPlugin* channel = s.renderer.new_plugin("xsiUVWGenChannel", L"/xsichannel");
  // ASSERT leaves only this helper, so after a failure the calling scene set-up still goes on, but
  // the test is marked as failed.
  ASSERT_NE(channel, nullptr);
  s.set(channel, new DefIntParam("uvw_channel", 1));
  s.set(s.tex, new DefPluginParam("uvwgen", channel));
}

// A 4 x 2 image, each texel its own colour, alpha 1.
struct Image {
  Image() {
    std::vector<uint8_t> bytes;
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 4; ++x) {
        // Each channel value is a whole number of 255ths: 0, 1/3, 2/3 and 1 become 0, 85, 170 and
        // 255, while 0.2 is 51 and 0.6 is 153. Storing in 8 bits thus loses nothing, and the
        // render can be compared with texel() directly.
        const AColor t = texel(x, y);
        for (float v : {t.color.r, t.color.g, t.color.b, t.alpha}) bytes.push_back(uint8_t(std::lround(v * 255.0f)));
      }
    imgtest::writePng(path(), 4, 2, 6, 8, bytes);
  }
  static AColor texel(int x, int y) { return AColor(Color(x / 3.0f, y == 0 ? 1.0f : 0.2f, 0.6f), 1.0f); }
  std::string path() const { return dir.path("image.png"); }
  // Being a member, the directory exists before the constructor body calls path() to write the
  // image.
  imgtest::TempDir dir;
};

// Pixels whose footprint straddles a texel edge of a 4 x 2 image are not judged.
bool onTexelEdge(int x, int y) {
  // Coordinates are scaled to texels, 4 across and 2 down, so edges fall on whole numbers. The
  // pixel size is scaled by the same factors, so a pixel is rejected when it lies less than one
  // pixel width or height from an edge.
  const float tu = uvw_render::planeU(x, y) * 4.0f, tv = uvw_render::planeV(x, y) * 2.0f;
  return std::fabs(tu - std::round(tu)) < 4.0f * uvw_render::kPixelU ||
         std::fabs(tv - std::round(tv)) < 2.0f * uvw_render::kPixelV;
}

TEST(TexXSIRender, TheBitmapShowsItsImageFlippedAndExposed) {
  const Image image;
  struct Case {
    int flipU;
    float exposure;
  };
  // The flip and the exposure are each varied alone against the plain first case, so a failure
  // points to one of them.
  for (const Case& c : {Case{0, 0.0f}, Case{1, 0.0f}, Case{0, 1.0f}}) {
    SCOPED_TRACE(std::to_string(c.flipU) + " " + std::to_string(c.exposure));
    const std::vector<Color> pixels =
        uvw_render::renderPlane({"nyra_TexXSI"}, "TexXSIBitmap", [&](const uvw_render::PlaneScene& s) {
          xsiChannel(s);
          NyraPlugin* bitmap = s.renderer.new_plugin("BitmapBuffer", L"/bitmap");
          ASSERT_NE(bitmap, nullptr);
          s.set(bitmap, new DefStringParam("file", image.path().c_str()));
          s.set(bitmap, new DefIntParam("filter_type", 0));
          s.set(s.tex, new DefPluginParam("bitmap", bitmap));
          s.set(s.tex, new DefIntParam("flip_u", c.flipU));
          s.set(s.tex, new DefRealParam("exposure", c.exposure));
        });
    // Has to be fatal, because the loops below index the pixels by the full width and height.
    ASSERT_EQ(pixels.size(), size_t(uvw_render::kWidth * uvw_render::kHeight));
    int judged = 0;
    for (int y = 0; y < uvw_render::kHeight; ++y)
      for (int x = 0; x < uvw_render::kWidth; ++x) {
        const float u = uvw_render::planeU(x, y), v = uvw_render::planeV(x, y);
        // Within the first tile: the channel generator's tiles alternate beyond it.
        if (u >= 1.0f || onTexelEdge(x, y)) continue;
        const float su = c.flipU ? 1.0f - u : u;
        // Row 0 of the image is shown at the upper half, v above 0.5. With the flip u = 0.3 reads
        // 0.7, and 0.7 * 4 = 2.8 gives texel 2; min keeps a coordinate of exactly 1 on the last
        // texel.
        const AColor want = Image::texel(std::min(3, int(su * 4.0f)), v > 0.5f ? 0 : 1);
        const float k = std::exp2(c.exposure);
        const Color& p = pixels[size_t(y * uvw_render::kWidth + x)];
        ++judged;
        // The tolerance is below one 8-bit step, 1/255 or about 0.0039, so a neighbouring value
        // would fail. At exposure 1 blue is wanted as 1.2, so the pixels must come back unclamped.
        EXPECT_NEAR(p.r, want.color.r * k, 2e-3) << x << "," << y;
        EXPECT_NEAR(p.g, want.color.g * k, 2e-3) << x << "," << y;
        EXPECT_NEAR(p.b, want.color.b * k, 2e-3) << x << "," << y;
      }
    // Keeps the test from passing because nearly all pixels were skipped.
    EXPECT_GT(judged, 100);
  }
}

// A float texture of the shading point: 1 above the plane's middle (world y > 0), 0 below.
struct UpperHalf : PluginBase, TextureFloatInterface {
  PluginInterface* newInterface(InterfaceID id) override {
    return id == EXT_TEXTURE_FLOAT ? static_cast<TextureFloatInterface*>(this) : PluginBase::newInterface(id);
  }
  PluginBase* getPlugin() override { return this; }
  // Depends on the hit point and not on uv, so the layered render needs no uvw generator on its
  // texture.
  float getTexFloat(const NyraContext& rc) override { return rc.point.y > 0.0 ? 1.0f : 0.0f; }
  void getTexFloatBounds(float& l, float& h) override {
    l = 0.0f;
    h = 1.0f;
  }
  Vector getFloatBumpGradient(const NyraContext&) override { return Vector(0.0f, 0.0f, 0.0f); }
};

TEST(TexXSIRender, ALayeredTextureShowsEachLayerWhereTheMaskSays) {
  // The base red, a green layer through the inverted mask: green below, red above.
  ConstTex red(AColor(1.0f, 0.0f, 0.0f, 1.0f)), green(AColor(0.0f, 1.0f, 0.0f, 1.0f));
  // The mask and the two colours belong to the test and not to the scene callback, because the
  // render still reads them after the callback has returned.
  UpperHalf mask;
  const std::vector<Color> pixels =
      uvw_render::renderPlane({"nyra_TexXSI"}, "TexXSILayered", [&](const uvw_render::PlaneScene& s) {
        auto* textures = new DefPluginListParam("textures");
        textures->addPlugin(&red);
        textures->addPlugin(&green);
        s.set(s.tex, textures);
        auto* masks = new DefPluginListParam("mask_textures");
        // Masks are matched to layers by position. The null stands for the base, which has no
        // mask, and moves the real mask to the second layer; the 0 in the modes list does the same
        // there.
        masks->addPlugin(nullptr);
        masks->addPlugin(&mask);
        s.set(s.tex, masks);
        auto* modes = new DefIntListParam("mask_modes");
        modes->table().append(0);
        modes->table().append(3);
        s.set(s.tex, modes);
      });
  ASSERT_EQ(pixels.size(), size_t(uvw_render::kWidth * uvw_render::kHeight));
  int below = 0, above = 0;
  for (int y = 0; y < uvw_render::kHeight; ++y)
    for (int x = 0; x < uvw_render::kWidth; ++x) {
      const float v = uvw_render::planeV(x, y);
      // Leaves out a narrow band round the middle, where one pixel can see both sides of the
      // mask's step.
      if (std::fabs(v - 0.5f) < 0.03f) continue;
      const Color& p = pixels[size_t(y * uvw_render::kWidth + x)];
      if (v < 0.5f) {
        ++below;
        EXPECT_NEAR(p.g, 1.0f, 1e-4) << x << "," << y;
        EXPECT_NEAR(p.r, 0.0f, 1e-4) << x << "," << y;
      } else {
        ++above;
        EXPECT_NEAR(p.r, 1.0f, 1e-4) << x << "," << y;
        EXPECT_NEAR(p.g, 0.0f, 1e-4) << x << "," << y;
      }
    }
  // Both halves have to be judged, otherwise a picture of one colour could pass.
  EXPECT_GT(below, 100);
  EXPECT_GT(above, 100);
}

TEST(TexXSIRender, AGradientShowsItsStopsAlongV) {
  const std::vector<Color> pixels =
      uvw_render::renderPlane({"nyra_TexXSI"}, "TexXSIGradient", [&](const uvw_render::PlaneScene& s) {
        xsiChannel(s);
        // The stops are given as plain colours here, where the tests above connected texture
        // plug-ins.
        s.set(s.tex, new DefAColorParam("color1", AColor(1.0f, 0.0f, 0.0f, 1.0f)));
        s.set(s.tex, new DefAColorParam("color2", AColor(0.0f, 0.0f, 1.0f, 1.0f)));
      });
  ASSERT_EQ(pixels.size(), size_t(uvw_render::kWidth * uvw_render::kHeight));
  for (int y = 0; y < uvw_render::kHeight; ++y)
    for (int x = 0; x < uvw_render::kWidth; ++x) {
      const float v = uvw_render::planeV(x, y);
      const Color& p = pixels[size_t(y * uvw_render::kWidth + x)];
      // Between the two default stops red falls and blue rises by 1 over the whole height: v =
      // 0.25 wants red 0.75 and blue 0.25. The slope of 1 lets the tolerance be given in pixel
      // heights, two of them. No pixel is skipped, since the ramp has no edges and does not depend
      // on u.
      EXPECT_NEAR(p.r, 1.0f - v, 2.0f * uvw_render::kPixelV) << x << "," << y;
      EXPECT_NEAR(p.b, v, 2.0f * uvw_render::kPixelV) << x << "," << y;
    }
}

}  // namespace
}  // namespace NyraTextureTest
