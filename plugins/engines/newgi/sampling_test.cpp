// The tracers' toolbox: the random generator's seeding and range, the layered BRDFs' average
// transparency and layer choice, cosine-weighted directions and the replacement BRDF.
#include "plugins/engines/newgi/sampling.h"

#include <gtest/gtest.h>

#include <cmath>

#include "sdk/interfaces/context.h"

using namespace NUtils;

namespace {

// A BRDF of a fixed transparency, or a stack of such layers with their weights; count < 0 says
// so without layers.
struct Layered : BRDFSampler {
  explicit Layered(float t = 0.0f) : transparency(t, t, t) {}
  Color transparency;
  Layered* layers[3] = {nullptr, nullptr, nullptr};
  Color weights[3];
  int count = 0;
  Color getDiffuseColor(Color& m) override { return m; }
  Color getLightMult(Color& m) override { return m; }
  Color eval(const NyraContext&, const Vector&, Color&, Color&, float, int) override { return Color(0, 0, 0); }
  Color getTransparency(const NyraContext&) override { return transparency; }
  int getNumSubBRDFs() override { return count; }
  BRDFSampler* getSubBRDF(int i, Color& w) override {
    if (i < 0 || i >= 3) return nullptr;
    w = weights[i];
    return layers[i];
  }
};

// A layer the core's layered BSDF holds: its own BRDF for both sides.
struct Sheet : Layered, BSDFSampler {
  using Layered::Layered;
  BRDFSampler* getBRDF(BSDFSide) override { return this; }
};

}  // namespace

TEST(NewGIRandom, SeedsStartTheStateAndRepeatTheirSequence) {
  NewGIRandom zero(0);
  // P = 0xB, whose upper bits are 0: sin 0 adds nothing.
  EXPECT_EQ(zero.lowWord(), 0xBu);
  EXPECT_EQ(zero.highWord(), 0u);
  NewGIRandom a(123 * 3 + 1), b(123 * 3 + 1), c(123 * 4 + 1), negative(-5);
  int differ = 0;
  double sum = 0.0;
  constexpr int kDraws = 20000;
  for (int i = 0; i < kDraws; ++i) {
    const float x = a.next();
    ASSERT_EQ(x, b.next());
    ASSERT_GE(x, 0.0f);
    ASSERT_LT(x, 1.0f);
    ASSERT_LT(negative.next(), 1.0f);
    ASSERT_LT(a.highWord(), 0x10000u);
    differ += x != c.next();
    sum += x;
  }
  EXPECT_GT(differ, kDraws - 10);
  EXPECT_NEAR(sum / kDraws, 0.5, 0.01);
  // Seeding again starts over.
  NewGIRandom again(123 * 3 + 1);
  b.seed(123 * 3 + 1);
  EXPECT_EQ(again.next(), b.next());
}

TEST(LayeredBRDFs, AverageTransparency) {
  NyraContext rc;
  Layered opaque(0.0f), half(0.5f), clear(1.0f), negative;
  negative.count = -1;
  Layered stack;
  stack.count = 3;
  stack.layers[0] = &half;
  stack.layers[2] = &opaque;
  // The null second layer is skipped.
  stack.weights[0] = Color(0.0f, 0.5f, 1.0f);
  stack.weights[2] = Color(0.5f, 0.5f, 0.5f);
  struct Case {
    const char* what;
    Layered* brdf;
    float expected;
  } cases[] = {
      {"opaque", &opaque, 0.0f},
      {"half", &half, 0.5f},
      {"clear", &clear, 1.0f},
      {"negative layer count", &negative, 1.0f},
      // Layer 1 lets (0.5, 0.75, 1) through, layer 3 (0.5, 0.5, 0.5).
      {"stack", &stack, (0.25f + 0.375f + 0.5f) / 3.0f},
  };
  for (const Case& c : cases) EXPECT_NEAR(averageTransparency(*c.brdf, rc), c.expected, 1e-6f) << c.what;
}

TEST(LayeredBRDFs, ALayerIsChosenInProportionToTheLightItTakes) {
  NyraContext rc;
  Layered single(0.3f);
  Color weight;
  float inverse = 0.0f, u = 0.4f;
  EXPECT_EQ(chooseSubBRDF(single, u, rc, weight, inverse), &single);
  EXPECT_EQ(inverse, 1.0f);
  EXPECT_EQ(weight.g, 1.0f);
  EXPECT_EQ(u, 0.4f);

  // A clear top layer (it lets all through: share 0), a half-weight opaque one (it lets half
  // through: share 0.5) and an opaque one below (what the others let through: share 0.5). A
  // chosen layer is weighed by what reaches it times 1 minus its weight: the half-weight one by
  // 0.5, the one below by the 0.5 that reaches it.
  Layered clear(1.0f), opaque(0.0f), bottom(0.0f);
  Layered stack;
  stack.count = 3;
  stack.layers[0] = &clear;
  stack.layers[1] = &opaque;
  stack.layers[2] = &bottom;
  stack.weights[0] = Color(0.0f, 0.0f, 0.0f);
  stack.weights[1] = Color(0.5f, 0.5f, 0.5f);
  stack.weights[2] = Color(0.0f, 0.0f, 0.0f);
  struct Case {
    float u;
    Layered* chosen;
    float inverse, weight, rescaled;
  } cases[] = {
      {0.0f, &opaque, 2.0f, 0.5f, 0.0f},
      {0.25f, &opaque, 2.0f, 0.5f, 0.5f},
      {0.5f, &bottom, 2.0f, 0.5f, 0.0f},
      {0.75f, &bottom, 2.0f, 0.5f, 0.5f},
      {1.0f, nullptr, 1.0f, 1.0f, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.u);
    float v = c.u;
    EXPECT_EQ(chooseSubBRDF(stack, v, rc, weight, inverse), c.chosen);
    if (!c.chosen) continue;
    EXPECT_FLOAT_EQ(inverse, c.inverse);
    EXPECT_FLOAT_EQ(weight.r, c.weight);
    EXPECT_NEAR(v, c.rescaled, 1e-6f);
  }
  Layered negative;
  negative.count = -2;
  u = 0.1f;
  EXPECT_EQ(chooseSubBRDF(negative, u, rc, weight, inverse), nullptr);
}

TEST(LayeredBRDFs, TheCoresLayeredBSDFIsChosenByItsLayerTransparencies) {
  // An opaque top of layer transparency 0.5 over an opaque base: each takes half of the light, and
  // each is weighed by what reaches it times 1 minus its layer transparency, 0.5 (the stack's own
  // weights, what the core weighs each layer's answers by, are not layer transparencies).
  NyraContext rc;
  Sheet top(0.0f), base(0.0f);
  LayeredBSDF stack;
  stack.setNumBSDFs(rc, 2, 0);
  stack.setBSDF(0, &top, Color(0.5f, 0.5f, 0.5f), 0);
  stack.setBSDF(1, &base, Color(0.0f, 0.0f, 0.0f), 0);
  ASSERT_EQ(stack.getBRDF(bsdfSideFront), &stack);
  CoreLayers layers(stack);
  EXPECT_FLOAT_EQ(averageTransparency(layers, rc), 0.0f);
  struct Case {
    float u;
    BRDFSampler* chosen;
    float rescaled;
  } cases[] = {{0.2f, &top, 0.4f}, {0.7f, &base, 0.4f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.u);
    Color weight(0.0f, 0.0f, 0.0f);
    float u = c.u, inverse = 0.0f;
    EXPECT_EQ(layers.real(chooseSubBRDF(layers, u, rc, weight, inverse)), c.chosen);
    EXPECT_FLOAT_EQ(inverse, 2.0f);
    EXPECT_FLOAT_EQ(weight.g, 0.5f);
    EXPECT_NEAR(u, c.rescaled, 1e-6f);
  }
}

TEST(LayeredBRDFs, ABRDFOtherThanTheCoresLayeredBSDFAnswersForItself) {
  // Parts of weight 0 that let through what they do not reflect, here all of it, as the standard
  // material hands out its reflection and refraction: the BRDF's own transparency counts.
  NyraContext rc;
  Layered reflection(1.0f), refraction(1.0f), material(0.0f);
  material.count = 2;
  material.layers[0] = &reflection;
  material.layers[1] = &refraction;
  material.weights[0] = material.weights[1] = Color(0.0f, 0.0f, 0.0f);
  CoreLayers layers(material);
  for (float t : {0.0f, 0.25f}) {
    SCOPED_TRACE(t);
    material.transparency = Color(t, t, t);
    EXPECT_FLOAT_EQ(averageTransparency(layers, rc), t);
    Color weight(0.0f, 0.0f, 0.0f);
    float u = 0.7f, inverse = 0.0f;
    EXPECT_EQ(layers.real(chooseSubBRDF(layers, u, rc, weight, inverse)), &material);
    EXPECT_EQ(inverse, 1.0f);
    EXPECT_EQ(weight.r + weight.g + weight.b, 3.0f);
    EXPECT_EQ(u, 0.7f);
  }
}

TEST(CosineDirections, AreUnitOverTheNormalsHemisphereAndCosineWeighted) {
  const Vector normals[] = {Vector(0.0f, 0.0f, 1.0f), Vector(0.0f, 0.0f, -1.0f), Vector(-1.0f, 0.0f, 0.0f),
                            normalize0(Vector(1.0f, 1.0f, 0.0f)), normalize0(Vector(0.3f, -0.9f, 0.2f)),
                            normalize0(Vector(1.0f, 1.0f, 1.0f))};
  for (const Vector& n : normals) {
    SCOPED_TRACE(::testing::Message() << n.x << " " << n.y << " " << n.z);
    NewGIRandom random(7);
    double cosines = 0.0, squares = 0.0;
    Vector mean(0.0f, 0.0f, 0.0f);
    constexpr int kDraws = 20000;
    for (int i = 0; i < kDraws; ++i) {
      const Vector d = cosineDirection(n, random);
      ASSERT_NEAR(d.length(), 1.0f, 1e-4f);
      const double c = dot(d, n);
      ASSERT_GE(c, -1e-6);
      cosines += c;
      squares += c * c;
      mean += d;
    }
    // A cosine-weighted hemisphere: E[cos] = 2/3, E[cos^2] = 1/2, no tangential drift.
    EXPECT_NEAR(cosines / kDraws, 2.0 / 3.0, 0.01);
    EXPECT_NEAR(squares / kDraws, 0.5, 0.01);
    const Vector tangential = mean / float(kDraws) - n * float(cosines / kDraws);
    EXPECT_LT(tangential.length(), 0.02f);
  }
  // Straight up the tangent is (0, 1, 0): the direction of u1, u2 is sqrt(u1) up and the rest
  // along (-sin, cos) of 2 pi u2.
  NewGIRandom random(11), copy(11);
  const Vector d = cosineDirection(Vector(0.0f, 0.0f, 1.0f), random);
  const float u1 = copy.next(), u2 = copy.next();
  const float r = std::sqrt(1.0f - u1), phi = 6.2831855f * u2;
  EXPECT_NEAR(d.z, std::sqrt(u1), 1e-6f);
  EXPECT_NEAR(d.y, r * std::cos(phi), 1e-6f);
  EXPECT_NEAR(d.x, -r * std::sin(phi), 1e-6f);
}

TEST(ReplacementBRDF, PassesColoursOnAndReflectsNothing) {
  ReplacementBRDFSampler& b = replacementBRDF();
  EXPECT_EQ(&b, &replacementBRDF());
  NyraContext rc;
  rc.normal = Vector(0.0f, 1.0f, 0.0f);
  Color c(0.2f, 0.4f, 0.6f), orig(1.0f, 1.0f, 1.0f);
  EXPECT_EQ(b.getDiffuseColor(c).g, 0.4f);
  EXPECT_EQ(b.getLightMult(c).b, 0.6f);
  EXPECT_EQ(b.adjustLightColor(rc, c).r, 0.2f);
  EXPECT_EQ(b.getDiffuseNormal(rc).y, 1.0f);
  EXPECT_TRUE(b.eval(rc, Vector(0.0f, 0.0f, 1.0f), c, orig, 1.0f, 0).isBlack());
  EXPECT_TRUE(b.getTransparency(rc).isBlack());
  EXPECT_TRUE(b.getSelfIllumination(rc).isBlack());
  const Color alpha = b.getAlpha(rc, 0);
  EXPECT_EQ(alpha.r + alpha.g + alpha.b, 3.0f);
  int id = 0;
  EXPECT_EQ(b.getNewContext(rc, id, 1), nullptr);
  EXPECT_EQ(b.setupContext(rc, rc, 0.5f, 1), 0.0f);
  EXPECT_EQ(b.getNumSamples(rc, 0), 0);
  EXPECT_EQ(b.getNumSubBRDFs(), 0);
  EXPECT_EQ(b.getSubBRDF(0, c), nullptr);
  EXPECT_EQ(b.getRenderChannels(), nullptr);
  // Tracing forward adds nothing.
  rc.result.color = Color(0.5f, 0.5f, 0.5f);
  b.traceForward(rc, 1);
  EXPECT_EQ(rc.result.color.r, 0.5f);
}
