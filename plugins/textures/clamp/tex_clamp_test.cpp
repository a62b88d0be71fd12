// nyra_TexClamp as the plug-in manager loads it: TexClamp's order of limits, bounds and bump
// gradient, TexCondition's six relations, its selection, bounds and output `color`, and the
// result cache both keep.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "plugins/textures/base/texture_checks.h"
#include "plugins/textures/base/texture_test_kit.h"
#include "plugins/textures/clamp/tex_clamp.h"
#include "sdk/params/params.h"
#include "tests/plugins/loaded_library.h"

namespace {

using namespace NUtils;
using namespace nyra_TexClamp;
using NyraTextureTest::ConstFloatTex;
using NyraTextureTest::ConstTex;
using NyraTextureTest::expectColor;
using NyraTextureTest::Made;
using NyraTextureTest::RecordRenderer;

using Counted = NyraTextureTest::CountedTex;

// Stamp and level are what the cache test varies to tell lookups apart; the other tests take the
// defaults.
NyraContext point(int stamp = 1, int level = 0) {
  NyraContext rc;
  rc.hasHit = true;
  rc.hitStamp = stamp;
  rc.rayLevel = level;
  return rc;
}

TEST(ClampLibrary, TwoTypesNewestFirst) {
  plugin_testing::LoadedLibrary lib(NyraTextureTest::texturePluginPath("nyra_TexClamp.so").c_str());
  ASSERT_NE(lib.get(), nullptr);
  EXPECT_STREQ(lib.get()->getName(), "TexClamp");
  EXPECT_STREQ(lib.get()->getDescription(), "Clamp and comparison texture for Nyra");
  struct Param {
    const char* name;
    int type;
    const char* description;
  };
  struct Row {
    const char* name;
    PluginID id;
    std::vector<Param> params;
  };
  // The rows follow the order in which the library hands out its descriptors, the reverse of
  // construction, so TexCondition comes first although TexClamp is built first.
  const Row rows[] = {
      {"TexCondition",
       2007083100,
       {{"operation", paramtype_texture_int,
         "The condition check: 0 - equal, 1 - not equal, 2 - greater than, 3 - greater or equal, 4 - less than, 5 - "
         "less or equal"},
        {"op_a", paramtype_texture_float, "The first number to compare"},
        {"op_b", paramtype_texture_float, "The second number to compare"},
        {"result_true", paramtype_texture, "The color to return if the condition is true"},
        {"result_false", paramtype_texture, "The color to return if the condition is false"},
        {"color", paramtype_output_texture, "The resulting color"}}},
      {"TexClamp",
       20060727000ull,
       {{"texture", paramtype_texture, nullptr},
        {"min_color", paramtype_texture, nullptr},
        {"max_color", paramtype_texture, nullptr}}},
  };
  const auto descs = lib.descriptors();
  // Fatal on purpose: the loop indexes rows by descriptor, and a longer list would read past the
  // array.
  ASSERT_EQ(descs.size(), std::size(rows));
  for (size_t i = 0; i < descs.size(); ++i) {
    const Row& r = rows[i];
    SCOPED_TRACE(r.name);
    auto* d = static_cast<NyraPluginDesc*>(descs[i]);
    EXPECT_STREQ(d->getName(), r.name);
    EXPECT_EQ(d->getPluginID(), r.id);
    EXPECT_TRUE(d->supportsInterface(EXT_TEXTURE));
    EXPECT_TRUE(d->supportsInterface(EXT_NYRA_PLUGIN));
    EXPECT_FALSE(d->supportsInterface(EXT_TEXTURE_FLOAT));
    // Fatal for the same reason, as r.params is indexed by the declaration's position.
    ASSERT_EQ(d->paramListDesc->getParamCount(), int(r.params.size()));
    for (size_t k = 0; k < r.params.size(); ++k) {
      const NyraParamDecl& decl = d->paramListDesc->getParamDecl(int(k));
      const Param& p = r.params[k];
      EXPECT_EQ(decl.name, p.name);
      EXPECT_EQ(decl.type, p.type) << p.name;
      // The -1 is the count that each input passes when it is declared, and the output parameter
      // has to show the same.
      EXPECT_EQ(decl.count, -1) << p.name;
      EXPECT_FALSE(decl.hasDefault) << p.name;
      // A null description in the table stands for a parameter declared without one, which is the
      // case for TexClamp's three.
      EXPECT_EQ(decl.hasDescription, p.description != nullptr) << p.name;
      if (p.description) {
        EXPECT_EQ(decl.description, p.description);
      }
    }
    plugin_testing::Instance instance(lib, r.name);
    auto* texture = instance.as<TextureInterface>(EXT_TEXTURE);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->getPlugin(), static_cast<PluginBase*>(instance.plugin));
    if (i == 0) {
      // Only TexCondition has an output. Its constructor registers the object itself, so the
      // lookup must give the same interface pointer and not a wrapper.
      EXPECT_EQ(instance.nyra()->getParameterList()->getOutputParam("color"), static_cast<PluginInterface*>(texture));
    }
  }
}

TEST(TexClamp, LimitsInOrder) {
  struct Case {
    const char* what;
    // The flags decide what gets connected. The colours of unconnected inputs are still filled in,
    // and must have no effect.
    bool texture, min, max;
    AColor value, lo, hi, want;
  };
  const AColor mid(0.5f, 0.5f, 0.5f, 1.0f), grey6(0.6f, 0.6f, 0.6f, 1.0f), grey4(0.4f, 0.4f, 0.4f, 1.0f);
  // In the crossed case 0.5 is first raised to 0.6 and then lowered to 0.4; the opposite order
  // would give 0.6. In the channel case red is raised from 0.1 to 0.2, blue is lowered from 0.9 to
  // 0.8, and green and alpha pass. The last case shows that values outside [0, 1] are kept when no
  // limit is connected.
  const Case cases[] = {
      {"no texture: mid grey whatever the limits", false, true, true, mid, grey6, grey6, mid},
      {"crossed limits: the upper wins", true, true, true, mid, grey6, grey4, grey4},
      {"the alpha is raised too", true, true, false, AColor(0.5f, 0.5f, 0.5f, 0.2f), AColor(0.0f, 0.0f, 0.0f, 1.0f),
       mid, AColor(0.5f, 0.5f, 0.5f, 1.0f)},
      {"channel by channel", true, true, true, AColor(0.1f, 0.5f, 0.9f, 0.5f), AColor(0.2f, 0.2f, 0.2f, 0.0f),
       AColor(0.8f, 0.8f, 0.8f, 1.0f), AColor(0.2f, 0.5f, 0.8f, 0.5f)},
      {"only a texture", true, false, false, AColor(-1.0f, 2.0f, 0.5f, 3.0f), mid, mid, AColor(-1.0f, 2.0f, 0.5f, 3.0f)},
  };
  for (const Case& c : cases) {
    RecordRenderer renderer;
    ConstTex tex(c.value), lo(c.lo), hi(c.hi);
    Made<TexClamp> clamp;
    if (c.texture) clamp.setPlugin("texture", &tex);
    if (c.min) clamp.setPlugin("min_color", &lo);
    if (c.max) clamp.setPlugin("max_color", &hi);
    // The cached lookup runs between the render and frame calls, in the order a renderer makes
    // them.
    clamp->renderBegin(&renderer);
    clamp->frameBegin(&renderer);
    expectColor(clamp->getTexColor(point()), c.want, c.what);
    clamp->renderEnd(&renderer);
  }
}

TEST(TexClamp, BoundsAndBumpGradient) {
  // Each input's gradient points along an axis of its own, so the result tells which input was
  // chosen.
  ConstTex tex(AColor(0.5f, 0.5f, 0.5f, 1.0f), Vector(1.0f, 0.0f, 0.0f));
  ConstTex lo(AColor(0.3f, 0.3f, 0.3f, 1.0f), Vector(0.0f, 1.0f, 0.0f));
  ConstTex hi(AColor(0.7f, 0.7f, 0.7f, 1.0f), Vector(0.0f, 0.0f, 1.0f));
  tex.low = AColor(0.0f, 0.2f, 0.4f, 0.0f);
  tex.high = AColor(1.0f, 0.6f, 0.8f, 1.0f);
  lo.low = AColor(0.3f, 0.3f, 0.3f, 0.5f);
  hi.high = AColor(0.7f, 0.7f, 0.7f, 0.9f);
  Made<TexClamp> clamp;
  AColor l, h;
  // Without a texture the bounds and the gradient come from constants and do not touch the cache,
  // so no frame has begun yet.
  clamp->getTexColorBounds(l, h);
  expectColor(l, AColor(0.5f, 0.5f, 0.5f, 1.0f), "unset: low");
  expectColor(h, AColor(0.5f, 0.5f, 0.5f, 1.0f), "unset: high");
  EXPECT_EQ(clamp->getColorBumpGradient(point()).x, 0.0f);
  clamp.setPlugin("texture", &tex);
  clamp.setPlugin("min_color", &lo);
  clamp.setPlugin("max_color", &hi);
  RecordRenderer renderer;
  clamp->frameBegin(&renderer);
  clamp->getTexColorBounds(l, h);
  // Channel by channel the low end is the larger of the two lows: max(0, 0.3), max(0.2, 0.3),
  // max(0.4, 0.3) and max(0, 0.5).
  expectColor(l, AColor(0.3f, 0.3f, 0.4f, 0.5f), "low raised");
  // The high end is the smaller of the two highs: min(1, 0.7), min(0.6, 0.7), min(0.8, 0.7) and
  // min(1, 0.9).
  expectColor(h, AColor(0.7f, 0.6f, 0.7f, 0.9f), "high lowered");
  // The gradient follows whole-colour intensities.
  struct Case {
    float intensity;
    Vector want;
  };
  // The limits have intensities 0.3 and 0.7: 0.5 lies between them and keeps the texture's
  // gradient, 0.1 takes that of min_color and 0.9 that of max_color.
  const Case cases[] = {{0.5f, Vector(1.0f, 0.0f, 0.0f)}, {0.1f, Vector(0.0f, 1.0f, 0.0f)},
                        {0.9f, Vector(0.0f, 0.0f, 1.0f)}};
  for (const Case& c : cases) {
    // The input can change between lookups without a new frame, because gradients are not cached.
    tex.color = AColor(c.intensity, c.intensity, c.intensity, 1.0f);
    const Vector g = clamp->getColorBumpGradient(point());
    EXPECT_EQ(g.x, c.want.x) << c.intensity;
    EXPECT_EQ(g.y, c.want.y) << c.intensity;
    EXPECT_EQ(g.z, c.want.z) << c.intensity;
  }
}

// An integer texture of a constant.
struct ConstIntTex : PluginBase, TextureIntInterface {
  explicit ConstIntTex(int v) : value(v) {}
  PluginInterface* newInterface(InterfaceID id) override {
    // The cast selects the integer interface among the two bases; other requests go to the plugin
    // base.
    return id == EXT_TEXTURE_INT ? static_cast<TextureIntInterface*>(this) : PluginBase::newInterface(id);
  }
  PluginBase* getPlugin() override { return this; }
  int getTexInt(const NyraContext&) override { return value; }
  int value;
};

TEST(TexCondition, SixRelationsAndTheRest) {
  struct Case {
    int operation;
    float a, b;
    bool holds;
  };
  // In float, 0.5 + 1e-13 rounds back to 0.5, so the first pair is equal, whereas 1 and 1.0001
  // differ by far more than the tolerance. The numbers 7 and -1 name no relation and must fail
  // even for equal operands.
  const Case cases[] = {
      {0, 0.5f, 0.5f + 1e-13f, true}, {0, 1.0f, 1.0001f, false}, {1, 1.0f, 1.0001f, true},
      {1, 0.25f, 0.25f, false},       {2, 2.0f, 1.0f, true},      {2, 1.0f, 1.0f, false},
      {3, 1.0f, 1.0f, true},          {3, 0.5f, 1.0f, false},     {4, 0.5f, 1.0f, true},
      {4, 1.0f, 1.0f, false},         {5, 1.0f, 1.0f, true},      {5, 2.0f, 1.0f, false},
      {7, 1.0f, 1.0f, false},         {-1, 1.0f, 1.0f, false},    {7, 0.0f, 1.0f, false},
  };
  const AColor yes(0.0f, 1.0f, 0.0f, 1.0f), no(1.0f, 0.0f, 0.0f, 1.0f);
  for (const Case& c : cases) {
    const std::string what = std::to_string(c.operation) + ": " + std::to_string(c.a) + ", " + std::to_string(c.b);
    // The relation is checked directly first and then through connected textures, so a failure
    // shows whether the comparison or the wiring is at fault.
    EXPECT_EQ(conditionHolds(c.operation, c.a, c.b), c.holds) << what;
    RecordRenderer renderer;
    ConstIntTex op(c.operation);
    ConstFloatTex a(c.a), b(c.b);
    ConstTex t(yes, Vector(1.0f, 0.0f, 0.0f)), f(no, Vector(0.0f, 1.0f, 0.0f));
    Made<TexCondition> cond;
    cond.setPlugin("operation", &op);
    cond.setPlugin("op_a", &a);
    cond.setPlugin("op_b", &b);
    cond.setPlugin("result_true", &t);
    cond.setPlugin("result_false", &f);
    cond->frameBegin(&renderer);
    expectColor(cond->getTexColor(point()), c.holds ? yes : no, what);
    // The true input slopes along x and the false one along y, so x alone tells them apart.
    EXPECT_EQ(cond->getColorBumpGradient(point()).x, c.holds ? 1.0f : 0.0f) << what;
  }
  // Nothing connected: 0 equals 0, and the unset true result is transparent black.
  RecordRenderer renderer;
  Made<TexCondition> empty;
  empty->frameBegin(&renderer);
  expectColor(empty->getTexColor(point()), AColor(0.0f, 0.0f, 0.0f, 0.0f), "nothing connected");
  EXPECT_EQ(empty->getColorBumpGradient(point()).x, 0.0f);
  AColor l, h;
  empty->getTexColorBounds(l, h);
  expectColor(l, AColor(0.0f, 0.0f, 0.0f, 0.0f), "unset bounds: low");
  expectColor(h, AColor(0.0f, 0.0f, 0.0f, 0.0f), "unset bounds: high");
  ConstTex t(AColor(0.2f, 0.4f, 0.6f, 1.0f));
  // The high end is set apart from the colour, so that the bounds cannot be mistaken for the
  // value.
  t.high = AColor(0.8f, 0.9f, 1.0f, 1.0f);
  Made<TexCondition> one;
  one.setPlugin("result_true", &t);
  one->frameBegin(&renderer);
  one->getTexColorBounds(l, h);
  // The unset false result counts as transparent black, which pulls the low end down to 0 although
  // the connected texture's colour is above that.
  expectColor(l, AColor(0.0f, 0.0f, 0.0f, 0.0f), "one result: low");
  expectColor(h, AColor(0.8f, 0.9f, 1.0f, 1.0f), "one result: high");
}

TEST(ClampAndCondition, TheResultCache) {
  // Both types run through the same steps, since they share the cache of their common base.
  for (int type = 0; type < 2; ++type) {
    SCOPED_TRACE(type == 0 ? "TexClamp" : "TexCondition");
    RecordRenderer renderer;
    Counted input(AColor(0.25f, 0.25f, 0.25f, 1.0f));
    Made<TexClamp> clamp;
    Made<TexCondition> cond;
    // The explicit cast gives the conditional a common type; pointers to the two unrelated classes
    // would not convert to each other.
    CachedColorTexture* tex = type == 0 ? static_cast<CachedColorTexture*>(clamp.plugin.get()) : cond.plugin.get();
    if (type == 0)
      clamp.setPlugin("texture", &input);
    else
      cond.setPlugin("result_true", &input);
    // One input is enough for either type: TexClamp passes its texture through without limits, and
    // TexCondition with nothing else connected finds 0 equal to 0 and selects result_true.
    tex->renderBegin(&renderer);
    tex->frameBegin(&renderer);
    const NyraContext deep = point(5, 40);
    // The first call evaluates the input and the second must be answered from the cache, so the
    // counter stops at 1.
    tex->getTexColor(deep);
    tex->getTexColor(deep);
    EXPECT_EQ(input.calls, 1) << "the same level and stamp";
    tex->getTexColor(point(5, 39));
    EXPECT_EQ(input.calls, 2) << "another level";
    tex->getTexColor(point(6, 40));
    EXPECT_EQ(input.calls, 3) << "another stamp";
    NyraContext uncached = point(6, 40);
    // The flag bypasses the cache both ways: the input is evaluated although an entry for this
    // stamp and level exists, and that entry is not replaced.
    uncached.rayFlags = rayFlagNoCaches;
    // The new colour makes a fresh evaluation distinguishable from the stored 0.25.
    input.color = AColor(0.75f, 0.75f, 0.75f, 1.0f);
    expectColor(tex->getTexColor(uncached), input.color, "no caches");
    EXPECT_EQ(input.calls, 4);
    // This still shows the value stored by the third evaluation, and the counter stays at 4.
    expectColor(tex->getTexColor(point(6, 40)), AColor(0.25f, 0.25f, 0.25f, 1.0f), "the entry stays");
    // Beginning a frame drops the entries, so the same stamp and level now give 0.75 and cost the
    // fifth evaluation.
    tex->frameBegin(&renderer);
    expectColor(tex->getTexColor(point(6, 40)), input.color, "a new frame empties it");
    EXPECT_EQ(input.calls, 5);
    tex->renderEnd(&renderer);
  }
}

}  // namespace
