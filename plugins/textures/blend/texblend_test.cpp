// TexBlend and TexBlendBumpNormal on filled contexts: the blend and composite values, which inputs
// are evaluated, the result cache, bounds and bump gradient; the merged normal.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "plugins/textures/base/texture_test_kit.h"
#include "plugins/textures/blend/texblend.h"

namespace NyraTextureTest {
namespace {

using nyra_TexBlend::TexBlend;
using nyra_TexBlend::TexBlendBumpNormal;

using Counted = NyraTextureTest::CountedTex;

// A float texture of a constant with a gradient.
struct Weight : PluginBase, TextureFloatInterface {
  explicit Weight(float w, Vector g = Vector(0.0f, 0.0f, 0.0f)) : value(w), gradient(g) {}
  // The cast selects the TextureFloatInterface base, whose address may differ from the object's
  // own under multiple inheritance. Other ids are left to PluginBase.
  PluginInterface* newInterface(InterfaceID id) override {
    return id == EXT_TEXTURE_FLOAT ? static_cast<TextureFloatInterface*>(this) : PluginBase::newInterface(id);
  }
  PluginBase* getPlugin() override { return this; }
  float getTexFloat(const NyraContext&) override { return value; }
  void getTexFloatBounds(float& l, float& h) override { l = h = value; }
  Vector getFloatBumpGradient(const NyraContext&) override { return gradient; }
  // Read afresh at each lookup, so a test can change it between lookups and tell a cached result
  // from a new one.
  float value;
  Vector gradient;
};

// A tolerance of 0 demands exact equality, which the bounds checks use because their values are
// picked, not computed.
void expectColor(const AColor& got, const AColor& want, double tolerance, const std::string& what) {
  EXPECT_NEAR(got.color.r, want.color.r, tolerance) << what;
  EXPECT_NEAR(got.color.g, want.color.g, tolerance) << what;
  EXPECT_NEAR(got.color.b, want.color.b, tolerance) << what;
  EXPECT_NEAR(got.alpha, want.alpha, tolerance) << what;
}

// Sets the stamp and the ray level, the two values by which the cache test tells one lookup from
// another.
NyraContext point(int stamp = 1, int level = 0) {
  NyraContext rc;
  rc.hasHit = true;
  rc.hitStamp = stamp;
  rc.rayLevel = level;
  return rc;
}

TEST(TexBlend, BlendAndCompositeValues) {
  // With B at 0.2 and alpha 0.5, compositing over white gives 0.2 + 0.5 * 1 = 0.7 and alpha 0.5 +
  // 0.5 * 1 = 1, which no plain blend at weight 1 would give.
  const AColor white(1.0f, 1.0f, 1.0f, 1.0f), half(0.2f, 0.2f, 0.2f, 0.5f);
  struct Case {
    const char* what;
    // Which inputs are attached. The weight w matters only where the third flag is set; otherwise
    // the texture sees no blend_amount.
    bool a, b, weight;
    float w;
    int composite;
    AColor want;
    int callsA, callsB;
  };
  // The last row shows that the weight is not clamped: 1 * (1 - 1.5) + 0.2 * 1.5 = -0.2, and alpha
  // 1 * (1 - 1.5) + 0.5 * 1.5 = 0.25. Both inputs are needed there, as for a weight strictly
  // inside the range.
  const Case cases[] = {
      {"nothing set", false, false, false, 0.0f, 0, AColor(0.0f, 0.0f, 0.0f, 1.0f), 0, 0},
      {"only the weight, 1", false, false, true, 1.0f, 0, AColor(1.0f, 1.0f, 1.0f, 1.0f), 0, 0},
      {"only A: A, B never asked", true, true, false, 0.0f, 0, white, 1, 0},
      {"weight 1 without composite: B, A never asked", true, true, true, 1.0f, 0, half, 0, 1},
      {"composite over A at weight 1", true, true, true, 1.0f, 1, AColor(0.7f, 0.7f, 0.7f, 1.0f), 1, 1},
      {"5e-7 counts as 0", true, true, true, 0.0000005f, 0, white, 1, 0},
      {"0.9999995 counts as 1 without composite", true, true, true, 0.9999995f, 0, half, 0, 1},
      {"0.9999995 composites", true, true, true, 0.9999995f, 1, AColor(0.7f, 0.7f, 0.7f, 1.0f), 1, 1},
      {"1.5 extrapolates", true, true, true, 1.5f, 0, AColor(-0.2f, -0.2f, -0.2f, 0.25f), 1, 1},
  };
  for (const Case& c : cases) {
    RecordRenderer renderer;
    // Made anew for each case, so the call counts start at zero and one lookup gives the exact
    // number of evaluations.
    Counted A(white), B(half);
    Weight w(c.w);
    Made<TexBlend> tex;
    if (c.a) tex.setPlugin("color_a", &A);
    if (c.b) tex.setPlugin("color_b", &B);
    if (c.weight) tex.setPlugin("blend_amount", &w);
    tex.setInt("composite", c.composite);
    tex->renderBegin(&renderer);
    tex->frameBegin(&renderer);
    NyraContext rc = point();
    expectColor(tex->getTexColor(rc), c.want, 1e-5, c.what);
    EXPECT_EQ(A.calls, c.callsA) << c.what;
    EXPECT_EQ(B.calls, c.callsB) << c.what;
    tex->renderEnd(&renderer);
  }
}

// A's call count tells hits from evaluations: 1 after two lookups at the first point, 2 after the
// shallower one, 3 after the uncached one.
TEST(TexBlend, TheResultCache) {
  RecordRenderer renderer;
  // Blending black to white makes the result equal to the weight, so a colour shows directly which
  // weight it was computed with.
  Counted A(AColor(0.0f, 0.0f, 0.0f, 1.0f)), B(AColor(1.0f, 1.0f, 1.0f, 1.0f));
  Weight w(0.5f);
  Made<TexBlend> tex;
  tex.setPlugin("color_a", &A);
  tex.setPlugin("color_b", &B);
  tex.setPlugin("blend_amount", &w);
  tex->renderBegin(&renderer);
  tex->frameBegin(&renderer);
  NyraContext deep = point(5, 40);
  // Ray depth 40 on a thread whose cache is empty: the cache grows to it and keeps the result.
  tex->getTexColor(deep);
  expectColor(tex->getTexColor(deep), AColor(0.5f, 0.5f, 0.5f, 1.0f), 1e-6, "cached");
  EXPECT_EQ(A.calls, 1);
  // The same stamp at a shallower depth is a slot of its own.
  NyraContext shallow = point(5, 39);
  tex->getTexColor(shallow);
  EXPECT_EQ(A.calls, 2);
  // Ray flag 0x400000 evaluates in full and leaves the cache alone.
  NyraContext uncached = point(6, 40);
  uncached.rayFlags = rayFlagNoCaches;
  // Changed after the entry for stamp 5 was stored at 0.5: from here 0.25 means a fresh evaluation
  // and 0.5 a cached one.
  w.value = 0.25f;
  expectColor(tex->getTexColor(uncached), AColor(0.25f, 0.25f, 0.25f, 1.0f), 1e-6, "no caches");
  expectColor(tex->getTexColor(deep), AColor(0.5f, 0.5f, 0.5f, 1.0f), 1e-6, "still the old entry");
  // The uncached lookup added one call and the repeat of the first point none.
  EXPECT_EQ(A.calls, 3);
  // A new frame empties it.
  tex->frameBegin(&renderer);
  // The stamp and depth are those of the stored entry, so the new weight can show only because the
  // entry is gone.
  expectColor(tex->getTexColor(deep), AColor(0.25f, 0.25f, 0.25f, 1.0f), 1e-6, "after a new frame");
  tex->renderEnd(&renderer);
}

TEST(TexBlend, BoundsAndBumpGradient) {
  RecordRenderer renderer;
  // A's gradient lies along x, B's along y and the weight's along z, so each component of the
  // result isolates one term of the sum.
  ConstTex A(AColor(0.2f, 0.4f, 0.6f, 1.0f), Vector(1.0f, 0.0f, 0.0f));
  ConstTex B(AColor(0.8f, 0.1f, 0.3f, 0.5f), Vector(0.0f, 2.0f, 0.0f));
  Weight w(0.25f, Vector(0.0f, 0.0f, 4.0f));
  for (int composite : {0, 1}) {
    Made<TexBlend> tex;
    tex.setPlugin("color_a", &A);
    tex.setPlugin("color_b", &B);
    tex.setPlugin("blend_amount", &w);
    tex.setInt("composite", composite);
    tex->renderBegin(&renderer);
    tex->frameBegin(&renderer);
    AColor low, high;
    tex->getTexColorBounds(low, high);
    // The bounds are taken per channel over both inputs, alpha included: red has its low from A
    // and its high from B, green the other way round. They are the same with and without
    // composite.
    expectColor(low, AColor(0.2f, 0.1f, 0.3f, 0.5f), 0.0, "low");
    expectColor(high, AColor(0.8f, 0.4f, 0.6f, 1.0f), 0.0, "high");
    NyraContext rc = point();
    const Vector g = tex->getColorBumpGradient(rc);
    // Intensities 0.4 (A) and 0.4 (B).
    if (!composite) {
      // x is A's gradient times 1 - 0.25 and y is B's 2 times 0.25. z vanishes because both
      // intensities are 0.4: (0.2 + 0.4 + 0.6) / 3 and (0.8 + 0.1 + 0.3) / 3.
      EXPECT_NEAR(g.x, 0.75f, 1e-6);
      EXPECT_NEAR(g.y, 0.5f, 1e-6);
      EXPECT_NEAR(g.z, 4.0f * (0.4f - 0.4f), 1e-6);
    } else {
      // A now counts with 1 - weight * B's alpha = 0.875, and the weight's gradient meets 0.4 -
      // 0.5 * 0.4 = 0.2, giving z = 0.8.
      EXPECT_NEAR(g.x, 1.0f - 0.25f * 0.5f, 1e-6);
      EXPECT_NEAR(g.y, 0.5f, 1e-6);
      EXPECT_NEAR(g.z, 4.0f * (0.4f - 0.5f * 0.4f), 1e-6);
    }
    tex->renderEnd(&renderer);
  }
  // Unset inputs bound by black and white.
  Made<TexBlend> empty;
  AColor low, high;
  empty->getTexColorBounds(low, high);
  expectColor(low, AColor(0.0f, 0.0f, 0.0f, 1.0f), 0.0, "unset low");
  expectColor(high, AColor(1.0f, 1.0f, 1.0f, 1.0f), 0.0, "unset high");
}

TEST(TexBlendBumpNormal, MergedNormals) {
  RecordRenderer renderer;
  NyraContext rc = point();
  // The length of 2 must not show: counted at full length, the unset bump maps would raise the
  // unsharpened sum above four times (0, 0, 1).
  rc.normal = Vector(0.0f, 0.0f, 2.0f);
  struct Case {
    const char* what;
    int sharpen;
    // The colour (1, 0.5, 0.5) decodes to the normal (1, 0, 0). Its z of 0 gives it the full
    // weight of 1 while the flat inputs weigh 0, so with sharpen the same colour comes back.
    // Without sharpen, four flat normals sum to z = 4, encoded as 4 * 0.5 + 0.5 = 2.5.
    AColor map1;
    AColor want;
  };
  // Unset normal maps are (0, 0, 1); unset bump maps leave N, which without a mapped surface is
  // (0, 0, 1) too: with sharpen each weighs 1 - z = 0, and the empty sum becomes (0, 0, 1).
  const Case cases[] = {
      {"nothing set, sharpened", 1, AColor(0.5f, 0.5f, 1.0f, 1.0f), AColor(0.5f, 0.5f, 1.0f, 1.0f)},
      {"nothing set, not sharpened: four times (0, 0, 1)", 0, AColor(0.5f, 0.5f, 1.0f, 1.0f),
       AColor(0.5f, 0.5f, 2.5f, 1.0f)},
      {"a map tilted to x, sharpened", 1, AColor(1.0f, 0.5f, 0.5f, 1.0f), AColor(1.0f, 0.5f, 0.5f, 1.0f)},
  };
  for (const Case& c : cases) {
    ConstTex map(c.map1);
    Made<TexBlendBumpNormal> tex;
    tex.setPlugin("normalMap1", &map);
    tex.setInt("sharpen", c.sharpen);
    tex->frameBegin(&renderer);
    expectColor(tex->getTexColor(rc), c.want, 1e-6, c.what);
  }
  Made<TexBlendBumpNormal> tex;
  AColor low, high;
  tex->getTexColorBounds(low, high);
  expectColor(low, AColor(0.0f, 0.0f, 0.0f, 1.0f), 0.0, "low");
  expectColor(high, AColor(1.0f, 1.0f, 1.0f, 1.0f), 0.0, "high");
}

}  // namespace
}  // namespace NyraTextureTest
