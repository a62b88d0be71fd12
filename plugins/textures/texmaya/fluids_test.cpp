// The fluid textures of nyra_TexMaya: voxel-grid sampling in both interpolations, the procedural
// shapes, the product of two sources and the transformed texture with its noise.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/mapped_surface.h"
#include "plugins/textures/base/texture_checks.h"
#include "plugins/textures/base/texture_test_kit.h"
#include "plugins/textures/texmaya/fluids.h"
#include "plugins/textures/texmaya/texmaya_test_kit.h"
#include "sdk/params/list_params.h"

namespace {

using namespace NUtils;
using namespace nyra_TexMaya;
using NyraTextureTest::ConstFloatTex;
using NyraTextureTest::ConstTex;
using texmaya_test::Node;
using texmaya_test::point;

// A grid ready to sample once built: the constructor sets every parameter first and calls begin()
// last. The sizes and the list go in as given, without a check that they agree, which lets a test
// hand over a mismatched pair.
struct Grid : Node<TexMayaFluid> {
  Grid(int sx, int sy, int sz, const std::vector<float>& v, int interpolation = 0) {
    set("size_x", sx).set("size_y", sy).set("size_z", sz).set("interpolation_type", interpolation);
    auto* values = new DefFloatListParam("values");
    values->setCount(int(v.size()));
    for (size_t i = 0; i < v.size(); ++i) (*values)[int(i)] = v[i];
    node.set(values);
    begin();
  }
  float at(double x, double y, double z) {
    const double p[3] = {x, y, z};
    return node->getFluidValue(p);
  }
};

TEST(FluidGrid, LinearSampling) {
  // Two voxels along x (0 and 1), one along y and z: centres at x = -0.25 and 0.25.
  Grid g(2, 1, 1, {0.0f, 1.0f});
  struct Case {
    double x, y, z;
    float v;
  };
  // Each axis spans [-0.5, 0.5], so x lies at (x + 0.5) * 2 voxels and the blend starts half a
  // voxel in: 0.125 gives 1.25 - 0.5 = 0.75. Past the outer centres the end voxel's value holds up
  // to the face, as at -0.5 and 0.4. Outside is 0, as at x = 0.51 and y = -0.6; z = 7 still
  // samples, because a single layer leaves z out.
  const Case cases[] = {
      {-0.25, 0.0, 0.0, 0.0f}, {0.0, 0.0, 0.0, 0.5f},   {0.125, 0.3, 0.0, 0.75f},
      {-0.5, 0.0, 0.0, 0.0f},  {0.5, 0.0, 0.0, 1.0f},   {0.4, 0.0, 0.0, 1.0f},
      {0.51, 0.0, 0.0, 0.0f},  {0.0, 0.0, 7.0, 0.5f},   {0.0, -0.6, 0.0, 0.0f},
  };
  for (const Case& c : cases) EXPECT_NEAR(g.at(c.x, c.y, c.z), c.v, 1e-6) << c.x << "," << c.y << "," << c.z;
  float lo, hi;
  g->getFluidValueBounds(lo, hi);
  EXPECT_EQ(lo, 0.0f);
  EXPECT_EQ(hi, 1.0f);
  // Along z too: two layers of 0 and 2.
  Grid layered(1, 1, 2, {0.0f, 2.0f});
  // z = 0 lies halfway between the layer centres at -0.25 and 0.25, so the result is (0 + 2) / 2 =
  // 1; the face z = -0.5 in the next check holds the first layer's 0.
  EXPECT_NEAR(layered.at(0.3, -0.2, 0.0), 1.0f, 1e-6);
  EXPECT_NEAR(layered.at(0.0, 0.0, -0.5), 0.0f, 1e-6);
}

TEST(FluidGrid, QuadraticSampling) {
  Grid g(3, 1, 1, {0.0f, 1.0f, 0.0f}, 1);
  // At the middle voxel's centre t = 1.5: neighbours 0, 1, 2 with f = 0.5.
  const float a = 0.0f, b = 1.0f, c = 0.0f, f = 0.5f;
  // With these numbers 0.5 + 0.5 * (1 + 0.5 * (0 - 1)) = 0.75: the quadratic curve rounds off the
  // peak, where the linear lookup would return the voxel's own 1.
  EXPECT_NEAR(g.at(0.0, 0.0, 0.0), (a + b) / 2 + f * ((b - a) + f * ((a + c) / 2 - b)), 1e-6);
  // The face t = n is inside for the linear lookup, outside for the quadratic one.
  EXPECT_EQ(g.at(0.5, 0.0, 0.0), 0.0f);
  // The last voxel is 3 rather than 0, so a face wrongly taken as outside would show.
  Grid linear(3, 1, 1, {0.0f, 1.0f, 3.0f});
  EXPECT_NEAR(linear.at(0.5, 0.0, 0.0), 3.0f, 1e-6);
  // With one layer z has no influence in either lookup.
  for (int interpolation : {0, 1}) {
    Grid flat(2, 2, 1, {0.1f, 0.4f, 0.7f, 0.9f}, interpolation);
    EXPECT_EQ(flat.at(0.1, 0.2, -0.4), flat.at(0.1, 0.2, 0.45)) << interpolation;
    // Even z = 3, far beyond the cube, has to match z = 0, in contrast to x and y, where leaving
    // the cube gives 0.
    EXPECT_EQ(flat.at(0.1, 0.2, 3.0), flat.at(0.1, 0.2, 0.0)) << interpolation;
  }
}

TEST(FluidGrid, MismatchedListsAndSizesGiveAnEmptyGrid) {
  // The negative sizes are the subtle case: -2 * -2 * 1 = 4 equals the four elements given, so
  // comparing the product with the count is not enough and the signs matter as well. The first
  // case needs 2 * 2 * 2 = 8 elements and gets 7.
  struct Case {
    const char* what;
    int sx, sy, sz;
    size_t n;
  };
  // 65536^2 wraps to 0 in 32 bits, and 2^16 * 2^16 * 2 to 0 as well: only 64 bits tell.
  const Case cases[] = {
      {"one element too few", 2, 2, 2, 7},
      {"zero size", 0, 4, 1, 0},
      {"negative sizes", -2, -2, 1, 4},
      {"a product that wraps in 32 bits", 65536, 65536, 1, 0},
  };
  for (const Case& c : cases) {
    Grid g(c.sx, c.sy, c.sz, std::vector<float>(c.n, 1.0f));
    EXPECT_EQ(g->values.count, 0) << c.what;
    EXPECT_EQ(g.at(0.0, 0.0, 0.0), 0.0f) << c.what;
    // Both start at 5 so that an empty grid has to write its bounds; leaving them untouched would
    // fail.
    float lo = 5.0f, hi = 5.0f;
    g->getFluidValueBounds(lo, hi);
    EXPECT_EQ(lo, 0.0f) << c.what;
    EXPECT_EQ(hi, 0.0f) << c.what;
  }
}

TEST(FluidGrid, ColoursAndTheTextureAtTheWorldPoint) {
  Node<TexMayaFluid> g;
  g.set("size_x", 1).set("size_y", 1).set("size_z", 1);
  auto* colors = new DefColorListParam("color_values");
  colors->setCount(1);
  (*colors)[0] = Color(0.2f, 0.4f, 0.6f);
  g.node.set(colors);
  g.begin();
  NyraContext rc = point();
  rc.point = TracePoint(0.1, 0.1, 0.1);
  NyraTextureTest::expectColor(g->getTexColor(rc), AColor(0.2f, 0.4f, 0.6f, 1.0f), "inside");
  rc.point = TracePoint(2.0, 0.0, 0.0);
  // Outside the grid the colour falls to black, but alpha stays 1.
  NyraTextureTest::expectColor(g->getTexColor(rc), AColor(0.0f, 0.0f, 0.0f, 1.0f), "outside");
  // The frame renders in its scene space, the world less its offset: the grid stays in the world.
  g.renderer.frame.sceneOffset = TracePoint(100.0, -50.0, 7.0);
  // The offset was set after begin(), so the lookup has to use the frame's current value; the
  // context needs its core set to reach it.
  rc.core = &g.renderer;
  rc.point = TracePoint(0.1 - 100.0, 0.1 + 50.0, 0.1 - 7.0);
  NyraTextureTest::expectColor(g->getTexColor(rc), AColor(0.2f, 0.4f, 0.6f, 1.0f), "inside, under a scene offset");
  // The same numbers as the first inside point, now read in scene space: adding the offset gives
  // world (100.1, -49.9, 7.1), far outside the unit cube.
  rc.point = TracePoint(0.1, 0.1, 0.1);
  NyraTextureTest::expectColor(g->getTexColor(rc), AColor(0.0f, 0.0f, 0.0f, 1.0f), "a scene point there");
  EXPECT_NE(g->newInterface(EXT_MAYA_FLUID_TEXTURE), nullptr);
  EXPECT_NE(g->newInterface(EXT_TEXTURE_FLOAT), nullptr);
}

TEST(FluidProcedural, Shapes) {
  struct Case {
    int type;
    float fade;
    double x, y, z;
    float v;
  };
  // On the axis at z' = 0.1: 5 * 0.1 * sin(0.463648); at the centre it is clamped to 1.
  const float coneAt = float(2.5 * 2.0 * 0.1 * std::sin(0.463648));
  // Types 1 to 3 expect 0.5 minus the x, y or z coordinate and types 5 to 7 expect 0.5 plus it: x
  // = 0.25 gives 0.25 for type 1 and 0.75 for type 5. For type 9 a fade of 0.5 takes up the outer
  // 0.5 * 0.5 = 0.25 before a face, so x = 0.375, which is 0.125 from the face, gives 0.5. Unknown
  // types (-1 and 12) and a NaN coordinate give 0 rather than a stray value.
  const Case cases[] = {
      {0, 0.0f, 0.4, 0.4, 0.4, 1.0f},       {0, 0.0f, 0.6, 0.0, 0.0, 0.0f},
      {1, 0.0f, 0.25, 0.0, 0.0, 0.25f},     {2, 0.0f, 0.0, -0.5, 0.0, 1.0f},
      {3, 0.0f, 0.0, 0.0, 0.5, 0.0f},       {5, 0.0f, 0.25, 0.0, 0.0, 0.75f},
      {6, 0.0f, 0.0, 0.1, 0.0, 0.6f},       {7, 0.0f, 0.0, 0.0, -0.3, 0.2f},
      {4, 0.0f, 0.0, 0.0, 0.0, 1.0f},       {4, 0.0f, 0.5, 0.5, 0.0, 0.0f},
      {8, 0.0f, 0.25, 0.0, 0.0, 0.5f},      {8, 0.0f, 0.5, 0.1, 0.0, 0.0f},
      {9, 0.0f, 0.49, -0.49, 0.49, 1.0f},   {9, 0.5f, 0.0, 0.0, 0.0, 1.0f},
      {9, 0.5f, 0.5, 0.0, 0.0, 0.0f},       {9, 0.5f, 0.375, 0.0, 0.0, 0.5f},
      {10, 0.0f, 0.0, 0.0, 0.0, 1.0f},       {10, 0.0f, 0.0, 0.0, -0.4, coneAt},    {10, 0.0f, 0.0, 0.0, -0.5, 0.0f},
      {10, 0.0f, 0.4, 0.0, -0.4, 0.0f},     {11, 0.0f, 0.0, 0.0, 0.0, 0.0f},
      {-1, 0.0f, 0.0, 0.0, 0.0, 0.0f},      {12, 0.0f, 0.0, 0.0, 0.0, 0.0f},
      {0, 0.0f, std::nan(""), 0.0, 0.0, 0.0f},
  };
  for (const Case& c : cases) {
    const double p[3] = {c.x, c.y, c.z};
    EXPECT_NEAR(fluidShape(c.type, c.fade, p), c.v, 1e-5) << "type " << c.type << " at " << c.x << "," << c.y << ","
                                                          << c.z;
  }
  // The double cone along its axis: symmetric in z.
  const double up[3] = {0.0, 0.0, 0.25}, down[3] = {0.0, 0.0, -0.25};
  // The value has to be positive before the two sides are compared, since two zeros would be equal
  // without showing any symmetry.
  EXPECT_GT(fluidShape(11, 0.0f, up), 0.0f);
  EXPECT_EQ(fluidShape(11, 0.0f, up), fluidShape(11, 0.0f, down));
}

// A stand-in source with a fixed value and bounds.
struct FixedSource : PluginBase, MayaFluidTextureInterface {
  FixedSource(float v, float l, float h) : value(v), low(l), high(h) {}
  // The cast picks the fluid interface's own base subobject, which a caller needs when it casts
  // the returned pointer back; other ids go on to PluginBase.
  PluginInterface* newInterface(InterfaceID id) override {
    return id == EXT_MAYA_FLUID_TEXTURE ? static_cast<MayaFluidTextureInterface*>(this) : PluginBase::newInterface(id);
  }
  PluginBase* getPlugin() override { return this; }
  // Keeps the point it was asked for, so a test can check the space the calling texture converted
  // to, and not just the value that came back.
  float getFluidValue(const double p[3]) override {
    last[0] = p[0];
    last[1] = p[1];
    last[2] = p[2];
    return value;
  }
  void getFluidValueBounds(float& l, float& h) override {
    l = low;
    h = high;
  }
  Color getFluidColor(const double*) override { return Color(0.3f, 0.2f, 0.1f); }
  void getFluidColorBounds(Color& l, Color& h) override {
    l = Color(0.0f, 0.0f, 0.0f);
    h = Color(0.5f, 0.5f, 0.5f);
  }
  float value, low, high;
  // The last point passed to getFluidValue; zeros until the first call.
  double last[3] = {0.0, 0.0, 0.0};
};

TEST(FluidCombined, ProductOfTwoSources) {
  FixedSource a(0.5f, 0.2f, 0.8f), b(0.25f, 0.5f, 2.0f);
  Node<TexMayaFluidCombined> both;
  both.connect("tex1", &a).connect("tex2", &b).begin();
  const double p[3] = {0.0, 0.0, 0.0};
  // 0.5 * 0.25 = 0.125.
  EXPECT_FLOAT_EQ(both->getFluidValue(p), 0.125f);
  float lo, hi;
  both->getFluidValueBounds(lo, hi);
  // The bounds multiply end by end: 0.2 * 0.5 = 0.1 and 0.8 * 2 = 1.6.
  EXPECT_FLOAT_EQ(lo, 0.1f);
  EXPECT_FLOAT_EQ(hi, 1.6f);
  Node<TexMayaFluidCombined> one;
  one.connect("tex2", &b).begin();
  // An unconnected source counts as a factor of 1 for the value, so b's 0.25 comes through
  // unchanged.
  EXPECT_FLOAT_EQ(one->getFluidValue(p), 0.25f);
  one->getFluidValueBounds(lo, hi);
  // The bounds treat the missing source differently from the value: the low end drops to 0
  // although b reports 0.5, while the high end stays at b's 2.
  EXPECT_FLOAT_EQ(lo, 0.0f);
  EXPECT_FLOAT_EQ(hi, 2.0f);
  Color cl, ch;
  one->getFluidColorBounds(cl, ch);
  // With one source the colour's high bound is 0, although b reports 0.5: colour has no neutral
  // factor for the missing side.
  EXPECT_EQ(ch.r, 0.0f);
}

TEST(FluidTransformed, PlacesScalesAndModulates) {
  FixedSource source(0.5f, 0.0f, 1.0f);
  Node<TexMayaFluidTransformed> t;
  // Object space scaled by 2 and moved by (1, 0, 0): world (3, 2, 0) is object (1, 1, 0).
  t.node.set(new DefTransformParam("object_to_world", Transform(Matrix(Vector(2.0f, 0.0f, 0.0f), Vector(0.0f, 2.0f, 0.0f), Vector(0.0f, 0.0f, 2.0f)), Vector(1.0f, 0.0f, 0.0f))));
  t.connect("fluid_tex", &source).setFloat("fluid_value_scale", 4.0f).begin();
  NyraContext rc = point();
  rc.point = TracePoint(3.0, 2.0, 0.0);
  // The source's 0.5 times the scale of 4.
  EXPECT_FLOAT_EQ(t->getTexFloat(rc), 2.0f);
  EXPECT_NEAR(source.last[0], 1.0, 1e-12);
  EXPECT_NEAR(source.last[1], 1.0, 1e-12);
  NyraTextureTest::expectColor(t->getTexColor(rc), AColor(0.3f, 0.2f, 0.1f, 1.0f), "colour");
  float lo, hi;
  t->getTexFloatBounds(lo, hi);
  EXPECT_EQ(hi, 1.0f);  // the scale does not count

  // Noise: gain 0.5 and a noise of mean 0.2 give 1 - 0.5 + 0.5 * 0.2 = 0.6 of the value; the noise
  // is looked up at the object point scaled by the container's size.
  struct PointNoise : ConstTex {
    using ConstTex::ConstTex;
    // Records the point and the shade instance as they stand during the lookup, because the caller
    // may put the context back afterwards. The mean of the colour it returns is (0.1 + 0.2 + 0.3)
    // / 3 = 0.2.
    AColor getTexColor(const NyraContext& c) override {
      at = c.point;
      instance = c.isData.shadeInstance;
      return color;
    }
    TracePoint at{0.0, 0.0, 0.0};
    PluginBase* instance = nullptr;
  } noise(AColor(0.1f, 0.2f, 0.3f, 1.0f));
  ConstFloatTex gain(0.5f), none(0.0f);
  PluginBase someInstance;
  Node<TexMayaFluidTransformed> noisy;
  noisy.node.set(new DefTransformParam("object_to_world", Transform(Matrix(Vector(2.0f, 0.0f, 0.0f), Vector(0.0f, 2.0f, 0.0f), Vector(0.0f, 0.0f, 2.0f)), Vector(1.0f, 0.0f, 0.0f))));
  noisy.connect("fluid_tex", &source).connect("noise_tex", &noise).connect("noise_gain", &gain);
  noisy.set("noise_tex_on", 1).setFloat("noise_size_x", 3.0f).begin();
  rc.isData.shadeInstance = &someInstance;
  const TracePoint before = rc.point;
  // Preset to a non-null pointer, so the null expected below can come from nothing but the lookup
  // itself.
  noise.instance = &someInstance;
  EXPECT_NEAR(noisy->getTexFloat(rc), 0.5f * 0.6f, 1e-6);
  // The object point is (1, 1, 0): x is scaled by noise_size_x to 3, while y has no size set and
  // stays 1.
  EXPECT_NEAR(noise.at.x, 3.0, 1e-9);
  EXPECT_NEAR(noise.at.y, 1.0, 1e-9);
  // The noise is looked up with no shade instance, even though the caller's context carries one.
  EXPECT_EQ(noise.instance, nullptr);
  // The caller's context must come back with its own shading point, not the scaled noise point.
  EXPECT_EQ(rc.point.x, before.x);

  struct Row {
    const char* what;
    int on;
    ConstFloatTex* g;
  };
  // Both rows must leave the value unmodulated, 0.5 * 3 = 1.5: with the noise off the gain of 0.5
  // is not applied, and a gain of 0 makes the factor 1 - 0 + 0 * 0.2 = 1.
  for (const Row& r : {Row{"noise off", 0, &gain}, Row{"zero gain", 1, &none}}) {
    Node<TexMayaFluidTransformed> plain;
    plain.connect("fluid_tex", &source).connect("noise_tex", &noise).connect("noise_gain", r.g);
    plain.set("noise_tex_on", r.on).setFloat("fluid_value_scale", 3.0f).begin();
    EXPECT_FLOAT_EQ(plain->getTexFloat(point()), 1.5f) << r.what;
  }
  // No source: 0 and opaque black.
  Node<TexMayaFluidTransformed> empty;
  empty.begin();
  EXPECT_EQ(empty->getTexFloat(point()), 0.0f);
  NyraTextureTest::expectColor(empty->getTexColor(point()), AColor(0.0f, 0.0f, 0.0f, 1.0f), "no source");
}

// The frame renders in its scene space, the world less its offset: the container stands in the
// world, wherever the frame's offset puts the shading point.
TEST(FluidTransformed, TheContainerStandsInTheWorldWhateverTheSceneOffset) {
  FixedSource source(0.5f, 0.0f, 1.0f);
  Node<TexMayaFluidTransformed> t;
  t.node.set(new DefTransformParam("object_to_world", Transform(Matrix(Vector(2.0f, 0.0f, 0.0f), Vector(0.0f, 2.0f, 0.0f), Vector(0.0f, 0.0f, 2.0f)), Vector(1.0f, 0.0f, 0.0f))));
  t.connect("fluid_tex", &source);
  t.renderer.frame.sceneOffset = TracePoint(100.0, -50.0, 7.0);
  t.begin();
  NyraContext rc = point();
  rc.core = &t.renderer;
  rc.point = TracePoint(3.0 - 100.0, 2.0 + 50.0, -7.0);  // world (3, 2, 0), object (1, 1, 0)
  // The returned value does not matter here; the call is made for the point it leaves in
  // source.last.
  t->getTexFloat(rc);
  EXPECT_NEAR(source.last[0], 1.0, 1e-9);
  EXPECT_NEAR(source.last[1], 1.0, 1e-9);
  EXPECT_NEAR(source.last[2], 0.0, 1e-9);
}

TEST(FluidTransformed, ASingularTransformMapsToTheCentre) {
  FixedSource source(0.5f, 0.0f, 1.0f);
  Node<TexMayaFluidTransformed> t;
  // A zero matrix has no inverse, so no object point can be derived from the world point. The
  // lookup must fall back to the origin instead of passing on infinities or NaN.
  t.node.set(new DefTransformParam("object_to_world", Transform(Matrix(0), Vector(1.0f, 2.0f, 3.0f))));
  t.connect("fluid_tex", &source).begin();
  NyraContext rc = point();
  rc.point = TracePoint(7.0, -3.0, 2.0);
  // The source's value still comes through. Since source.last starts as zeros, this check is the
  // one that shows the source was asked at all.
  EXPECT_FLOAT_EQ(t->getTexFloat(rc), 0.5f);
  for (double c : source.last) EXPECT_EQ(c, 0.0);
}

}  // namespace
