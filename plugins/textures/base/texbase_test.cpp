// The texture bases: the common adjustments under both rules, the result cache, the outputs, the
// mapped placement and uv noise, the noise and its sharing, and the sine-perturbed generator.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "core/shading/shader_source.h"
#include "plugins/textures/base/common_texture.h"
#include "plugins/textures/base/random.h"
#include "plugins/textures/base/test_mapped_texture.h"
#include "plugins/textures/base/texture_test_kit.h"

namespace NyraTextureTest {
namespace {

using nyra_TestMappedTexture::UVWColorTexture;

// A common texture whose raw results the test sets; it counts its raw evaluations.
class RawTexture : public CommonTexture {
 public:
  static constexpr const char* typeName = "TestRawTexture";
  static constexpr PluginID pluginID = 2026121950;
  static constexpr InterfaceID mainInterface = EXT_TEXTURE;
  static void parameters(ParamTable<RawTexture>& p) { addCommonTextureParams(p); }
  explicit RawTexture(NyraPluginDesc* desc) : CommonTexture(desc, 0) { bindParameters(this); }

  AColor evalColor(const NyraContext&, bool& valid) override {
    // Only colour lookups are counted; evalBumpGradient leaves the counter alone, so the cache
    // test reads it as the number of times the cache was bypassed or missed.
    ++evaluations;
    valid = rawValid;
    return raw;
  }
  void evalColorBounds(AColor& l, AColor& h) override {
    l = low;
    h = high;
  }
  Vector evalBumpGradient(const NyraContext&, bool& valid) override {
    valid = rawValid;
    return gradient;
  }
  AColor raw{0.0f, 0.0f, 0.0f, 1.0f}, low{0.0f, 0.0f, 0.0f, 0.0f}, high{1.0f, 1.0f, 1.0f, 1.0f};
  Vector gradient{0.0f, 0.0f, 0.0f};
  bool rawValid = true;
  int evaluations = 0;
};

void expectColor(const AColor& c, const AColor& e, const char* what) {
  EXPECT_NEAR(c.color.r, e.color.r, 1e-6) << what;
  EXPECT_NEAR(c.color.g, e.color.g, 1e-6) << what;
  EXPECT_NEAR(c.color.b, e.color.b, 1e-6) << what;
  EXPECT_NEAR(c.alpha, e.alpha, 1e-6) << what;
}
// A tol of 0 asks for exact equality, which the noise table checks below use.
void expectVector(const Vector& v, const Vector& e, const char* what, double tol = 1e-6) {
  EXPECT_NEAR(v.x, e.x, tol) << what;
  EXPECT_NEAR(v.y, e.y, tol) << what;
  EXPECT_NEAR(v.z, e.z, tol) << what;
}

TEST(CommonTexture, AdjustmentsFollowTheRulesOfTheirApplication) {
  ConstTex half(AColor(0.5f, 0.5f, 0.5f, 1.0f)), offset(AColor(0.1f, 0.1f, 0.1f, 0.0f));
  ConstTex nouvw(AColor(1.0f, 0.0f, 0.0f, 0.2f));
  struct Case {
    const char* what;
    std::function<void(Made<RawTexture>&)> setup;
    AColor raw;
    bool valid;
    int rayFlags;
    AColor expected;
  };
  // Returns a setup that captures the settings by value, since it runs later, in the loop. It sets
  // compatibility_with to 0, 1 or 2, which the case names call max, maya and other rules.
  auto common = [&](int compat, int invert, int invertAlpha, int fromIntensity, PluginBase* mult, PluginBase* offs) {
    return [=](Made<RawTexture>& t) {
      t.setInt("compatibility_with", compat);
      t.setInt("invert", invert);
      t.setInt("invert_alpha", invertAlpha);
      t.setInt("alpha_from_intensity", fromIntensity);
      t.setPlugin("color_mult", mult);
      t.setPlugin("color_offset", offs);
    };
  };
  // The order of steps shows in the numbers. With raw 0.2 and multiplier 0.5, max gives 1 - 0.2 *
  // 0.5 = 0.9 and maya (1 - 0.2) * 0.5 = 0.4. The maya intensity is 0.3 * 0.5 + 0.59 * 0.2 + 0.11
  // * 0.1 = 0.279 of the raw colour, the max one (0.25 + 0.1 + 0.05) / 3 of the multiplied colour.
  // Both of those cases set invert_alpha without invert, and the alpha is not inverted. Unadjusted
  // values are negated, not taken from 1, and ignore multiplier and offset.
  const Case cases[] = {
      {"max: inversion clamps at 0, not at 1", common(0, 1, 0, 0, nullptr, nullptr), AColor(0.2f, 1.4f, -0.3f, 0.6f),
       true, 0, AColor(0.8f, 0.0f, 1.3f, 0.6f)},
      {"max: inverts after the multiplier", common(0, 1, 1, 0, &half, nullptr), AColor(0.2f, 0.2f, 0.2f, 1.0f), true, 0,
       AColor(0.9f, 0.9f, 0.9f, 0.0f)},
      {"maya: inverts before the multiplier", common(1, 1, 1, 0, &half, nullptr), AColor(0.2f, 0.2f, 0.2f, 1.0f), true,
       0, AColor(0.4f, 0.4f, 0.4f, 0.0f)},
      {"maya: weighted intensity before the multiplier", common(1, 0, 1, 1, &half, nullptr),
       AColor(0.5f, 0.2f, 0.1f, 1.0f), true, 0, AColor(0.25f, 0.1f, 0.05f, 0.279f)},
      {"max: mean intensity after the multiplier", common(0, 0, 1, 1, &half, nullptr), AColor(0.5f, 0.2f, 0.1f, 1.0f),
       true, 0, AColor(0.25f, 0.1f, 0.05f, 0.4f / 3.0f)},
      {"max: alpha from intensity 2 is opaque", common(0, 0, 1, 2, nullptr, nullptr), AColor(0.5f, 0.2f, 0.1f, 0.3f),
       true, 0, AColor(0.5f, 0.2f, 0.1f, 1.0f)},
      {"other rules: multipliers and offsets only", common(2, 1, 1, 1, &half, &offset),
       AColor(0.2f, 0.4f, 0.6f, 0.5f), true, 0, AColor(0.2f, 0.3f, 0.4f, 0.5f)},
      {"max: no result is transparent black", common(0, 0, 1, 0, &half, nullptr), AColor(0.2f, 0.4f, 0.6f, -1e18f),
       true, 0, AColor(0.0f, 0.0f, 0.0f, 0.0f)},
      {"maya: no result has alpha 0", common(1, 0, 1, 0, &half, nullptr), AColor(0.2f, 0.4f, 0.6f, -1e18f), true, 0,
       AColor(0.1f, 0.2f, 0.3f, 0.0f)},
      {"unadjusted values: raw, negated when inverted", common(0, 1, 1, 0, &half, &offset),
       AColor(0.2f, 0.4f, 0.6f, 0.5f), true, rayFlagUnadjusted, AColor(-0.2f, -0.4f, -0.6f, 0.5f)},
      {"alpha multiplier, then offset",
       [](Made<RawTexture>& t) {
         // 0.8 * 0.5 + 0.25 = 0.65; adding the offset first would give 0.525.
         t.setFloat("alpha_mult", 0.5f);
         t.setFloat("alpha_offset", 0.25f);
       },
       AColor(0.2f, 0.4f, 0.6f, 0.8f), true, 0, AColor(0.2f, 0.4f, 0.6f, 0.65f)},
      {"no uvw and no nouvw texture: mid grey", [](Made<RawTexture>& t) { t.setPlugin("nouvw_color", nullptr); },
       AColor(0.2f, 0.4f, 0.6f, 0.5f), false, 0, AColor(0.5f, 0.5f, 0.5f, 1.0f)},
      {"no uvw, max: the nouvw colour", [&](Made<RawTexture>& t) { t.setPlugin("nouvw_color", &nouvw); },
       AColor(0.2f, 0.4f, 0.6f, 0.5f), false, 0, AColor(1.0f, 0.0f, 0.0f, 0.2f)},
      {"no uvw, maya: the nouvw colour with its weighted intensity",
       [&](Made<RawTexture>& t) {
         // Neither alpha setting is touched here, yet the alpha becomes 0.3, the red weight times
         // 1, in place of the texture's own 0.2.
         t.setPlugin("nouvw_color", &nouvw);
         t.setInt("compatibility_with", 1);
       },
       AColor(0.2f, 0.4f, 0.6f, 0.5f), false, 0, AColor(1.0f, 0.0f, 0.0f, 0.3f)},
      {"no uvw: the default nouvw colour", [](Made<RawTexture>&) {}, AColor(0.2f, 0.4f, 0.6f, 0.5f), false, 0,
       AColor(0.5f, 0.5f, 0.5f, 1.0f)},
  };
  for (const Case& c : cases) {
    // A new texture per case keeps settings from leaking into the next one. The parameters go in
    // before frameBegin, while raw and rawValid are plain members read at the lookup.
    Made<RawTexture> t;
    c.setup(t);
    t->frameBegin(nullptr);
    t->raw = c.raw;
    t->rawValid = c.valid;
    NyraContext rc;
    rc.rayFlags = c.rayFlags;
    expectColor(t->getTexColor(rc), c.expected, c.what);
  }
}

TEST(CommonTexture, TheCacheEvaluatesOncePerSlotAndStamp) {
  RecordRenderer renderer;
  Made<RawTexture> t;
  t->renderBegin(&renderer);
  t->frameBegin(&renderer);
  t->raw = AColor(0.25f, 0.5f, 0.75f, 1.0f);
  NyraContext rc;
  rc.threadIndex = 1;
  rc.rayLevel = 3;
  rc.hitStamp = 17;
  struct Step {
    const char* what;
    int rayLevel, stamp, flags;
    bool frameBegin;
    int evaluations;
  };
  // The rows run in order on one texture and evaluations is the running total, so a row cannot be
  // moved or dropped without recounting those after it. Returning to level 3 at stamp 17 leaves
  // the count at 2: the lookup at level 0 did not displace the earlier entry. The two lookups
  // without caches at stamp 19 raise it to 4 and 5, and the next ordinary one to 6, because
  // neither of them stored its result; the one after that is served from the cache.
  const Step steps[] = {
      {"first lookup", 3, 17, 0, false, 1},
      {"same slot and stamp", 3, 17, 0, false, 1},
      {"another slot", 0, 17, 0, false, 2},
      {"the first slot again", 3, 17, 0, false, 2},
      {"a new stamp", 3, 18, 0, false, 3},
      {"no caches: evaluated", 3, 19, rayFlagNoCaches, false, 4},
      {"no caches: evaluated again", 3, 19, rayFlagNoCaches, false, 5},
      {"nothing was stored without caches", 3, 19, 0, false, 6},
      {"stored now", 3, 19, 0, false, 6},
      {"after frame begin", 3, 19, 0, true, 7},
      {"stamp 0 is never cached", 3, 0, 0, false, 8},
      {"stamp 0 again", 3, 0, 0, false, 9},
  };
  for (const Step& s : steps) {
    // The hook runs before the lookup of its own row, so the count of 7 at the unchanged stamp 19
    // shows that it empties the cache.
    if (s.frameBegin) t->frameBegin(&renderer);
    rc.rayLevel = s.rayLevel;
    rc.hitStamp = s.stamp;
    rc.rayFlags = s.flags;
    expectColor(t->getTexColor(rc), AColor(0.25f, 0.5f, 0.75f, 1.0f), s.what);
    EXPECT_EQ(t->evaluations, s.evaluations) << s.what;
  }
  // Invalid points are not cached; another thread has its own cache; a thread outside the table
  // evaluates without one.
  t->rawValid = false;
  rc.hitStamp = 40;
  t->getTexColor(rc);
  t->rawValid = true;
  t->getTexColor(rc);
  t->getTexColor(rc);
  // The table ended at 9. The invalid lookup makes 10, the first valid one at the same stamp 11,
  // and the second valid one is served from the cache.
  EXPECT_EQ(t->evaluations, 11);
  rc.threadIndex = 0;
  t->getTexColor(rc);
  rc.threadIndex = 7;
  t->getTexColor(rc);
  t->getTexColor(rc);
  // Thread 0 adds one evaluation and thread 7 two, one for each of its lookups, as nothing is kept
  // for it.
  EXPECT_EQ(t->evaluations, 14);
  t->renderEnd(&renderer);
  EXPECT_TRUE(t->resultCaches.empty());
}

TEST(CommonTexture, OutputsBoundsAndGradients) {
  Made<RawTexture> t;
  ConstTex mult(AColor(0.5f, 2.0f, -1.0f, 1.0f), Vector(1.0f, 0.0f, 0.0f));
  mult.low = AColor(0.5f, 1.0f, -1.0f, 1.0f);
  mult.high = AColor(1.0f, 2.0f, 1.0f, 1.0f);
  t.setPlugin("color_mult", &mult);
  t.setInt("invert", 1);
  t->frameBegin(nullptr);
  t->raw = AColor(0.2f, 0.4f, 0.6f, 0.25f);
  t->low = AColor(0.0f, 0.2f, 0.4f, 0.1f);
  t->high = AColor(0.5f, 0.6f, 0.8f, 0.3f);
  t->gradient = Vector(1.0f, 2.0f, 3.0f);
  NyraContext rc;
  NyraParameterList* list = t->getParameterList();
  auto* transparency = static_cast<TextureInterface*>(list->getOutputParam("out_transparency"));
  auto* alpha = static_cast<TextureFloatInterface*>(list->getOutputParam("out_alpha"));
  auto* intensity = static_cast<TextureFloatInterface*>(list->getOutputParam("out_intensity"));
  ASSERT_TRUE(transparency && alpha && intensity);
  // Inverted after the multiplier: (max(0, 1 - 0.1), max(0, 1 - 0.8), max(0, 1 + 0.6), 0.75).
  const AColor c = t->getTexColor(rc);
  // invert_alpha is left at its default, and 1 - 0.25 = 0.75 shows that the default inverts the
  // alpha too.
  expectColor(c, AColor(0.9f, 0.2f, 1.6f, 0.75f), "colour");
  expectColor(transparency->getTexColor(rc), AColor(0.25f, 0.25f, 0.25f, 1.0f), "transparency");
  EXPECT_FLOAT_EQ(alpha->getTexFloat(rc), 0.75f);
  EXPECT_FLOAT_EQ(intensity->getTexFloat(rc), (0.9f + 0.2f + 1.6f) / 3.0f);
  // Bounds: inverted (r 0.5..1, g 0.4..0.8, b 0.2..0.6, a 0.7..0.9), then the products with the
  // multiplier's intervals.
  AColor lo, hi;
  t->getTexColorBounds(lo, hi);
  // The blue interval 0.2..0.6 times -1..1 gives -0.6..0.6: its low end is the high colour bound
  // times the low multiplier bound. With a negative multiplier the product of the two low ends,
  // here -0.2, is not the minimum.
  expectColor(lo, AColor(0.25f, 0.4f, -0.6f, 0.7f), "low");
  expectColor(hi, AColor(1.0f, 1.6f, 0.6f, 0.9f), "high");
  float flo, fhi;
  alpha->getTexFloatBounds(flo, fhi);
  EXPECT_FLOAT_EQ(flo, 0.7f);
  EXPECT_FLOAT_EQ(fhi, 0.9f);
  intensity->getTexFloatBounds(flo, fhi);
  EXPECT_FLOAT_EQ(flo, (0.25f + 0.4f - 0.6f) / 3.0f);
  // Gradients: max rules negate on invert; the transparency's is negated again.
  expectVector(t->getColorBumpGradient(rc), Vector(-1.0f, -2.0f, -3.0f), "gradient");
  expectVector(transparency->getColorBumpGradient(rc), Vector(1.0f, 2.0f, 3.0f), "transparency gradient");
  expectVector(intensity->getFloatBumpGradient(rc), Vector(-1.0f, -2.0f, -3.0f), "intensity gradient");
  // Maya rules: the product rule with the multiplier, M = mean(0.5, 2, -1), T = mean of the raw rgb.
  t.setInt("compatibility_with", 1);
  t->frameBegin(nullptr);
  // M = 0.5 scales the negated gradient and T = 0.4 scales the multiplier's gradient (1, 0, 0),
  // which gives (-0.1, -1, -1.5). The max rules above left the multiplier out of the gradient.
  const float M = 1.5f / 3.0f, T = 1.2f / 3.0f;
  expectVector(t->getColorBumpGradient(rc), Vector(-1.0f * M + T, -2.0f * M, -3.0f * M), "maya gradient");
  // No uvw: the nouvw texture's gradient.
  ConstTex nouvw(AColor(0.0f, 0.0f, 0.0f, 1.0f), Vector(7.0f, 8.0f, 9.0f));
  t.setPlugin("nouvw_color", &nouvw);
  t->frameBegin(nullptr);
  t->rawValid = false;
  // The gradient arrives unchanged although invert is still 1 and the maya rules still apply.
  expectVector(t->getColorBumpGradient(rc), Vector(7.0f, 8.0f, 9.0f), "nouvw gradient");

  // The intensity output is a plug-in of its own with a float and an RT part.
  CommonIntensTex& it = t->intensityOut;
  EXPECT_EQ(it.newInterface(EXT_TEXTURE_FLOAT), static_cast<TextureFloatInterface*>(&it));
  EXPECT_EQ(it.newInterface(EXT_RTTEX), static_cast<RTTexInterface*>(&it));
  EXPECT_EQ(it.newInterface(EXT_TEXTURE), nullptr);
  // The bit above the low 32 makes this a different id; a comparison cut to 32 bits would wrongly
  // accept it.
  EXPECT_EQ(it.newInterface(EXT_TEXTURE_FLOAT | (InterfaceID(1) << 32)), nullptr);
  EXPECT_EQ(static_cast<TextureFloatInterface&>(it).getPlugin(), static_cast<PluginBase*>(&it));
  EXPECT_EQ(transparency->getPlugin(), nullptr);
  EXPECT_EQ(alpha->getPlugin(), nullptr);
  ShaderSource source;
  OCLData data;
  EXPECT_EQ(it.getRTTexSource("x", "y", "OCL", source, data), 0);
  EXPECT_EQ(it.getRTTexSource("x", "y", "MaterialDescriptor", source, data), 1);
  EXPECT_EQ(it.getRTTexFlags(), 0);
}

// A uvw generator answering a point, a footprint and a map that the test sets.
struct FixedGenerator : PluginBase, UVWGenInterface {
  // MappedTexture::frameBegin casts this result statically to UVWGenInterface, so the pointer
  // returned for that id has to be that very base.
  PluginInterface* newInterface(InterfaceID id) override {
    return id == EXT_UVWGEN ? static_cast<UVWGenInterface*>(this) : PluginBase::newInterface(id);
  }
  PluginBase* getPlugin() override { return this; }
  Vector getUVW(const NyraContext&, bool& valid) override {
    valid = ok;
    return uvw;
  }
  Vector getUVWDerivs(const NyraContext&, bool&) override { return duvw; }
  Transform getUVWTransform(const NyraContext&, bool& valid) override {
    valid = true;
    return map;
  }
  Vector uvw{0.0f, 0.0f, 0.0f}, duvw{0.0f, 0.0f, 0.0f};
  Transform map{1};
  bool ok = true;
};

using FlatTexture = UVWColorTexture<0>;
using FullTexture = UVWColorTexture<mappedTexture3DMapping | mappedTextureWrap | mappedTextureTile>;

TEST(MappedTexture, PlacementWrapAndMapping) {
  FixedGenerator gen;
  // The lookup colour has a blue of 1, so a result of 9 in each colour channel can only be the
  // nouvw colour of an invalid point.
  ConstTex marker(AColor(9.0f, 9.0f, 9.0f, 1.0f));
  const AColor none(9.0f, 9.0f, 9.0f, 1.0f);
  struct Case {
    const char* what;
    std::function<void(Made<FullTexture>&)> setup;
    Vector uvw;
    AColor expected;
  };
  auto placed = [](int type, float u, float v, float w, float h) {
    return [=](Made<FullTexture>& t) {
      t.setInt("placement_type", type);
      t.setFloat("u", u);
      t.setFloat("v", v);
      t.setFloat("w", w);
      t.setFloat("h", h);
    };
  };
  // The placed sector spans 0.25 to 0.75 on both axes, because 1 - v - h = 0.25. The centre maps
  // to (0.5 - 0.25) / 0.5 = 0.5, and 0.8 lies past the upper edge. Tiling takes 3.4 to 0.4 and so
  // to (0.4 - 0.25) / 0.5 = 0.3, while without it 3.4 is outside. Crop only scales and shifts: u =
  // 3 gives 3 * 0.5 + 0.25 = 1.75. Jitter stays at its default of 0, so the corner is given by u
  // and v themselves.
  const Case cases[] = {
      {"whole texture", [](Made<FullTexture>&) {}, Vector(0.3f, 0.7f, 0.0f), AColor(0.3f, 0.7f, 1.0f, 1.0f)},
      {"crop: (0, 0)", placed(1, 0.25f, 0.25f, 0.5f, 0.5f), Vector(0.0f, 0.0f, 0.0f), AColor(0.25f, 0.25f, 1.0f, 1.0f)},
      {"crop: (1, 1)", placed(1, 0.25f, 0.25f, 0.5f, 0.5f), Vector(1.0f, 1.0f, 0.0f), AColor(0.75f, 0.75f, 1.0f, 1.0f)},
      {"crop never invalidates", placed(1, 0.25f, 0.25f, 0.5f, 0.5f), Vector(3.0f, -2.0f, 0.0f),
       AColor(1.75f, -0.75f, 1.0f, 1.0f)},
      {"place: the centre", placed(2, 0.25f, 0.25f, 0.5f, 0.5f), Vector(0.5f, 0.5f, 0.0f), AColor(0.5f, 0.5f, 1.0f, 1.0f)},
      {"place: left of the sector", placed(2, 0.25f, 0.25f, 0.5f, 0.5f), Vector(0.1f, 0.5f, 0.0f), none},
      {"place: above 1 - v", placed(2, 0.25f, 0.25f, 0.5f, 0.5f), Vector(0.5f, 0.8f, 0.0f), none},
      {"place: the sector's corner", placed(2, 0.25f, 0.25f, 0.5f, 0.5f), Vector(0.25f, 0.25f, 0.0f),
       AColor(0.0f, 0.0f, 1.0f, 1.0f)},
      {"place: tile_u repeats u",
       [&](Made<FullTexture>& t) {
         placed(2, 0.25f, 0.25f, 0.5f, 0.5f)(t);
         t.setInt("tile_u", 1);
       },
       Vector(3.4f, 0.5f, 0.0f), AColor(0.3f, 0.5f, 1.0f, 1.0f)},
      {"place: without tile_u u stays", placed(2, 0.25f, 0.25f, 0.5f, 0.5f), Vector(3.4f, 0.5f, 0.0f), none},
      {"place: a sector without width holds nothing", placed(2, 0.25f, 0.25f, 0.0f, 0.5f), Vector(0.25f, 0.5f, 0.0f),
       none},
      {"wrap off: outside [-1, 1] is invalid", [](Made<FullTexture>& t) { t.setInt("wrap", 0); },
       Vector(1.2f, 0.5f, 0.0f), none},
      {"wrap off: the limit itself is valid", [](Made<FullTexture>& t) { t.setInt("wrap", 0); },
       Vector(-1.0f, 1.0f, 0.0f), AColor(-1.0f, 1.0f, 1.0f, 1.0f)},
      {"wrap on: passed on", [](Made<FullTexture>&) {}, Vector(1.2f, 0.5f, 0.0f), AColor(1.2f, 0.5f, 1.0f, 1.0f)},
  };
  for (const Case& c : cases) {
    Made<FullTexture> t;
    // FullTexture declares use_3d_mapping with a default of true, which would ignore the
    // generator's point; it is switched off to test the placement.
    t.setInt("use_3d_mapping", 0);
    t.setPlugin("uvwgen", &gen);
    t.setPlugin("nouvw_color", &marker);
    c.setup(t);
    // frameBegin fetches the generator's interface, so uvwgen must be set before it. The point
    // itself can follow, since computeUVW asks for it at each lookup.
    t->frameBegin(nullptr);
    gen.uvw = c.uvw;
    expectColor(t->getTexColor(NyraContext()), c.expected, c.what);
  }
}

TEST(MappedTexture, JitterPicksOneCornerPerTile) {
  // The same tile always gets the same pair; neighbours get other pairs.
  float a1, a2, b1, b2, c1, c2;
  tileRandom(3, 5, a1, a2);
  tileRandom(3, 5, b1, b2);
  tileRandom(4, 5, c1, c2);
  EXPECT_EQ(a1, b1);
  EXPECT_EQ(a2, b2);
  EXPECT_NE(a1, c1);
  for (float r : {a1, a2, c1, c2}) {
    EXPECT_GE(r, 0.0f);
    EXPECT_LT(r, 1.0f);
  }
  // Far tiles and extreme indices give numbers in range too.
  tileRandom(std::numeric_limits<int>::max(), std::numeric_limits<int>::min(), c1, c2);
  EXPECT_TRUE(c1 >= 0.0f && c1 < 1.0f && c2 >= 0.0f && c2 < 1.0f);

  FixedGenerator gen;
  Made<FullTexture> t;
  t.setInt("use_3d_mapping", 0);
  t.setPlugin("uvwgen", &gen);
  t.setInt("placement_type", 2);
  t.setInt("tile_u", 1);
  t.setInt("tile_v", 1);
  t.setFloat("w", 0.5f);
  t.setFloat("h", 0.5f);
  t.setFloat("jitter", 1.0f);
  t->frameBegin(nullptr);
  // The sector of tile (3, 5) starts at u = 0.5 r1 and ends at v = 1 - 0.5 r2.
  const float uE = 0.5f * a1, vE = 0.5f * a2;
  // The point sits half a sector inside: 0.25 from the left edge at uE and 0.25 below the top edge
  // at 1 - vE, which with w = h = 0.5 maps to the centre. The added tile indices 3 and 5 must be
  // removed again by tile_u and tile_v.
  gen.uvw = Vector(3.0f + uE + 0.25f, 5.0f + 1.0f - vE - 0.25f, 0.0f);
  Vector p, f;
  bool valid = false;
  t->computeUVW(NyraContext(), p, f, valid);
  ASSERT_TRUE(valid);
  EXPECT_NEAR(p.x, 0.5f, 1e-5);
  EXPECT_NEAR(p.y, 0.5f, 1e-5);
  // w = 1 keeps the corner at u.
  t.setFloat("w", 1.0f);
  t.setFloat("u", 0.0f);
  t->frameBegin(nullptr);
  // With h still 0.5 and jittered, the sector reaches from 0.5 - vE to 1 - vE. As vE is below 0.5,
  // v = 0.5 lies inside whatever r2 is.
  gen.uvw = Vector(3.0f, 5.5f, 0.0f);
  t->computeUVW(NyraContext(), p, f, valid);
  ASSERT_TRUE(valid);
  EXPECT_NEAR(p.x, 0.0f, 1e-6);
}

TEST(MappedTexture, UVNoiseAddsWholeAndFractionalLevels) {
  RecordRenderer renderer;
  FixedGenerator gen;
  // FlatTexture does not declare use_3d_mapping or wrap, so their members keep 0 and 1: the
  // generator's point is used and no range check rejects it.
  Made<FlatTexture> t;
  t.setPlugin("uvwgen", &gen);
  t.setInt("uv_noise_on", 1);
  t.setFloat("uv_noise_amount", 3.0f);
  t.setFloat("uv_noise_levels", 2.5f);
  t.setFloat("uv_noise_size", 0.5f);
  t.setFloat("un_noise_phase", 0.37f);
  // The shared noise hangs on the renderer, so unlike the placement tests this one needs a real
  // renderer and renderBegin; without noise uvNoiseSum returns 0.
  t->renderBegin(&renderer);
  t->frameBegin(&renderer);
  ASSERT_NE(t->getNoise(), nullptr);
  const PerlinNoise& n = *t->getNoise();
  NoiseParams params;
  params.frequency = 2.0f;
  // Two whole levels weighted by the amount, a half level weighted by 0.5 alone; phase 0 without
  // animation.
  auto sum = [&](float x) {
    return n.noise(params, 0, x, 0) * 3.0 + n.noise(params, 0, double(x * 2.0f), 0) * 3.0 / 2.0 +
           0.5 * n.noise(params, 0, double(x * 4.0f), 0) / 4.0;
  };
  gen.uvw = Vector(0.2f, 0.3f, 0.0f);
  // The same order as in computeUVW: v is shifted by the noise at the already shifted u.
  const float u = 0.2f + float(std::fabs(sum(0.3f) / 25.0));
  const float v = 0.3f + float(std::fabs(sum(u) / 25.0));
  // A sum of 0 would let the comparisons below pass without any distortion.
  ASSERT_GT(u, 0.2f);
  Vector p, f;
  bool valid = false;
  t->computeUVW(NyraContext(), p, f, valid);
  ASSERT_TRUE(valid);
  EXPECT_FLOAT_EQ(p.x, u);
  EXPECT_FLOAT_EQ(p.y, v);
  // Values above 1 wrap, others stay; a noise size of 0 adds nothing.
  gen.uvw = Vector(1.0f, -0.4f, 0.0f);
  t->computeUVW(NyraContext(), p, f, valid);
  // 1 plus a positive shift passes 1 and loses its whole part. The negative v can only rise,
  // because the shift is an absolute value, and it is not wrapped.
  EXPECT_LT(p.x, 1.0f);
  EXPECT_GE(p.y, -0.4f);
  t.setFloat("uv_noise_size", 0.0f);
  t->frameBegin(&renderer);
  gen.uvw = Vector(0.2f, 0.3f, 0.0f);
  t->computeUVW(NyraContext(), p, f, valid);
  EXPECT_EQ(p.x, 0.2f);
  EXPECT_EQ(p.y, 0.3f);
  t->renderEnd(&renderer);
}

TEST(MappedTexture, ThreeDMappingLogLineAndBumpFrame) {
  RecordRenderer renderer;
  {
    // 3D mapping without a generator: the hit point (or the ray direction without a hit), no footprint.
    Made<FullTexture> t;
    t->frameBegin(&renderer);
    NyraContext rc;
    rc.hasHit = true;
    rc.point = TracePoint(0.3, 0.4, 0.5);
    rc.dir = Vector(0.0f, 0.6f, 0.8f);
    // f starts as ones, so the expected zero footprint shows that computeUVW writes it even
    // without a generator.
    Vector p, f(1.0f, 1.0f, 1.0f);
    bool valid = false;
    t->computeUVW(rc, p, f, valid);
    EXPECT_TRUE(valid);
    expectVector(p, Vector(0.3f, 0.4f, 0.5f), "hit point");
    expectVector(f, Vector(0.0f, 0.0f, 0.0f), "footprint");
    rc.hasHit = false;
    t->computeUVW(rc, p, f, valid);
    expectVector(p, Vector(0.0f, 0.6f, 0.8f), "fallback point");
  }
  // Each frame without a generator logs one line.
  EXPECT_EQ(renderer.progress.lines.size(), 1u);
  {
    Made<FlatTexture> t;
    // Two frames without a generator add two warnings to the one from the first block; the third
    // frame, with a generator bound, adds none, hence 3 below.
    t->frameBegin(&renderer);
    t->frameBegin(&renderer);
    FixedGenerator gen;
    t.setPlugin("uvwgen", &gen);
    t->frameBegin(&renderer);
  }
  ASSERT_EQ(renderer.progress.warnings.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(renderer.progress.warnings[i], "[CommonMappedTexture] No uvw generator specified.\n");
    EXPECT_EQ(renderer.progress.levels[i], 19998);
  }

  // The bump gradient by differences ((u + v + 1) / 3 rises by du / 3 along u), taken into
  // shading space by the generator's inverse frame with unit columns.
  FixedGenerator gen;
  Made<FlatTexture> t;
  t.setPlugin("uvwgen", &gen);
  t->frameBegin(nullptr);
  gen.uvw = Vector(0.5f, 0.5f, 0.0f);
  gen.duvw = Vector(0.1f, 0.2f, 0.0f);
  // u rises by 0.1, the mean by 0.1 / 3, and dividing by the step gives 1 / 3 before the factor
  // -0.01. The v step of 0.2 gives the same slope, as blue is constant and the footprint cancels.
  const Vector g(-0.01f / 3.0f, -0.01f / 3.0f, 0.0f);
  struct Case {
    const char* what;
    Matrix m;
    Vector expected;
  };
  // The inverse of diag(2, 1, 1) has the first column (0.5, 0, 0), which becomes (1, 0, 0) at unit
  // length; for -2 it becomes (-1, 0, 0) and flips the sign. Two equal vectors make the
  // determinant 0.
  const Case cases[] = {
      {"diag(2, 1, 1) scales back to the identity", Matrix(Vector(2.0f, 0.0f, 0.0f), Vector(0.0f, 1.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f)), g},
      {"a flipped u axis flips the gradient's u", Matrix(Vector(-2.0f, 0.0f, 0.0f), Vector(0.0f, 1.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f)),
       Vector(-g.x, g.y, 0.0f)},
      {"a singular frame gives no gradient", Matrix(Vector(1.0f, 0.0f, 0.0f), Vector(1.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f)),
       Vector(0.0f, 0.0f, 0.0f)},
  };
  for (const Case& c : cases) {
    gen.map = Transform(c.m, Vector(0.0f, 0.0f, 0.0f));
    expectVector(t->getColorBumpGradient(NyraContext()), c.expected, c.what, 1e-6);
  }
}

TEST(PerlinNoise, ZeroOnTheLatticeAndPeriodic) {
  PerlinNoise n;
  NoiseParams p;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    float frequency;
    double x, y, z;
  };
  // Lattice points are judged after scaling: 2 at frequency 0.5 is 1. The last two rows have y and
  // z off the lattice and still expect exactly 0.
  const Case zeros[] = {
      {"origin", 1.0f, 0, 0, 0},          {"a lattice point", 1.0f, 1, 2, 3},
      {"scaled lattice point", 0.5f, 2, 0, 0}, {"negative lattice point", 1.0f, -3, -7, 5},
      {"beyond the int range", 1.0f, 1e12, 0.5, 0.5}, {"NaN", 1.0f, nan, 0.5, 0.5},
  };
  for (const Case& c : zeros) {
    p.frequency = c.frequency;
    EXPECT_EQ(n.noise(p, c.x, c.y, c.z), 0.0) << c.what;
  }
  p.frequency = 1.0f;
  const double a = n.noise(p, 0.3, 0.7, 0.2);
  // A value other than 0 gives the period checks below something to compare.
  EXPECT_NE(a, 0.0);
  EXPECT_LT(std::fabs(a), 1.5);
  EXPECT_NEAR(n.noise(p, 256.3, 0.7, 0.2), a, 1e-4);
  EXPECT_NEAR(n.noise(p, 0.3, 0.7 - 512.0, 0.2), a, 1e-4);
  // -0.5 lies in the cell of -1 with fraction 0.5, the cell of 255 after wrapping.
  EXPECT_NEAR(n.noise(p, -0.5, 0.25, 0.75), n.noise(p, 255.5, 0.25, 0.75), 1e-6);

  ASSERT_EQ(n.gradients.count(), 256);
  ASSERT_EQ(n.permutation.count(), 256);
  std::vector<int> seen(256, 0);
  for (int i = 0; i < 256; ++i) {
    EXPECT_NEAR(length(n.gradients[i]), 1.0f, 1e-6) << i;
    seen[size_t(n.permutation[i])]++;
  }
  // 256 entries with each value seen once make a true permutation, so no lattice index is doubled
  // or left out.
  for (int i = 0; i < 256; ++i) EXPECT_EQ(seen[size_t(i)], 1) << i;
  EXPECT_EQ(n.permutation[0], 160);
  EXPECT_EQ(n.permutation[255], 128);
  expectVector(n.gradients[0], Vector(-0.21515f, -0.946627f, -0.240017f), "first gradient", 0);
  expectVector(n.gradients[3], Vector(0.311809f, 0.601349f, -0.735632f), "fourth gradient", 0);
  expectVector(n.gradients[255], Vector(0.707417f, 0.644714f, 0.289663f), "last gradient", 0);

  Table<float> perm(256), grad(768);
  fillNoiseTables(perm, grad);
  ASSERT_EQ(perm.count(), 256);
  ASSERT_EQ(grad.count(), 768);
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(perm[i], float(n.permutation[i]));
    EXPECT_EQ(grad[3 * i + 1], n.gradients[i].y);
  }
}

TEST(PerlinNoise, OneSharedNoiseForTwoTexturesUntilBothRenderEnds) {
  RecordRenderer renderer;
  Made<FlatTexture> a, b;
  Made<RawTexture> plain;
  a->renderBegin(&renderer);
  b->renderBegin(&renderer);
  plain->renderBegin(&renderer);
  ASSERT_NE(a->noise, nullptr);
  EXPECT_EQ(a->noise, b->noise);
  // RawTexture is built with flags 0 and gets no noise, so it is not counted among the two
  // holders.
  EXPECT_EQ(plain->getNoise(), nullptr);
  EXPECT_EQ(renderer.newInterface(EXT_COMMON_TEXTURE_NOISE), a->noise);
  EXPECT_EQ(a->noise->refCount, 2);
  a->renderEnd(&renderer);
  // a drops its pointer at its own renderEnd, while the renderer keeps the noise because b still
  // holds it.
  EXPECT_EQ(a->getNoise(), nullptr);
  EXPECT_NE(renderer.newInterface(EXT_COMMON_TEXTURE_NOISE), nullptr);
  b->renderEnd(&renderer);
  plain->renderEnd(&renderer);
  EXPECT_EQ(renderer.newInterface(EXT_COMMON_TEXTURE_NOISE), nullptr);
  // A new render builds new tables.
  a->renderBegin(&renderer);
  EXPECT_EQ(a->noise->refCount, 1);
  a->renderEnd(&renderer);
  EXPECT_EQ(renderer.newInterface(EXT_COMMON_TEXTURE_NOISE), nullptr);
}

TEST(SineRand48, DrawsTheTopThirtyStateBits) {
  // Restarted at state 1, the first step is not drawn.
  SineRand48 g(1);
  g.step();
  // These values pin the sequence for seed 1; FrameSampleSequence begins the same way, so they are
  // also its first three draws.
  EXPECT_FLOAT_EQ(g.nextFloat(), 0.867552161f);
  EXPECT_FLOAT_EQ(g.nextFloat(), 0.416382492f);
  EXPECT_FLOAT_EQ(g.nextFloat(), 0.426733166f);
  SineRand48 h(uint64_t(1) << 50);
  // Bit 50 lies above the 48 state bits, so setSeed masks it away.
  EXPECT_EQ(h.state, 0u);
}

}  // namespace
}  // namespace NyraTextureTest
