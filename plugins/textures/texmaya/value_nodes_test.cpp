// The value conversion, range, vector and temperature nodes of nyra_TexMaya on filled contexts,
// and a plane coloured by a temperature through the core.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "plugins/textures/base/texture_checks.h"
#include "plugins/textures/base/texture_test_kit.h"
#include "plugins/textures/base/uvw_render_kit.h"
#include "plugins/textures/texmaya/texmaya_test_kit.h"
#include "plugins/textures/texmaya/value_nodes.h"

namespace {

using namespace NUtils;
using namespace nyra_TexMaya;
using NyraTextureTest::ConstFloatTex;
using NyraTextureTest::ConstTex;
using NyraTextureTest::expectColor;
using NyraTextureTest::Made;
using NyraTextureTest::RecordRenderer;
using texmaya_test::Node;
using texmaya_test::point;

// A vector texture with one fixed value, so the expected colour is known exactly. It implements
// the interface directly and answers its id in newInterface, which lets it be connected like a
// plug-in.
struct ConstVectorTex : PluginBase, TextureVectorInterface {
  explicit ConstVectorTex(Vector v) : value(v) {}
  PluginInterface* newInterface(InterfaceID id) override {
    return id == EXT_TEXTURE_VECTOR ? static_cast<TextureVectorInterface*>(this) : PluginBase::newInterface(id);
  }
  PluginBase* getPlugin() override { return this; }
  Vector getTexVector(const NyraContext&) override { return value; }
  // Both ends equal the value, as a constant has no spread.
  void getTexVectorBounds(Vector& l, Vector& h) override { l = h = value; }
  Vector value;
};

// A fixed transform in place of a real transform texture, used to feed the pass-through, product
// and distance nodes.
struct ConstTransformTex : PluginBase, TextureTransformInterface {
  explicit ConstTransformTex(Transform t) : value(t) {}
  PluginInterface* newInterface(InterfaceID id) override {
    return id == EXT_TEXTURE_TRANSFORM ? static_cast<TextureTransformInterface*>(this) : PluginBase::newInterface(id);
  }
  PluginBase* getPlugin() override { return this; }
  Transform getTexTransform(const NyraContext&) override { return value; }
  Transform value;
};

// A uvw generator whose result and validity the test sets by hand. The default uvw has components
// below 0 and above 1, so any clamping in the node would show.
struct Generator : PluginBase, UVWGenInterface {
  PluginInterface* newInterface(InterfaceID id) override {
    return id == EXT_UVWGEN ? static_cast<UVWGenInterface*>(this) : PluginBase::newInterface(id);
  }
  PluginBase* getPlugin() override { return this; }
  Vector getUVW(const NyraContext&, bool& v) override {
    // Reports validity through the reference while still returning the uvw, so the node has to
    // look at the flag and not at the value.
    v = valid;
    return uvw;
  }
  Vector getUVWDerivs(const NyraContext&, bool&) override { return Vector(0.0f, 0.0f, 0.0f); }
  Transform getUVWTransform(const NyraContext&, bool&) override { return Transform(1); }
  Vector uvw{1.5f, -0.5f, 2.0f};
  bool valid = true;
};

// Compares component by component, so a failure names the label and shows which axis is off.
void expectVector(const Vector& got, const Vector& want, const std::string& what, double tol = 1e-6) {
  EXPECT_NEAR(got.x, want.x, tol) << what;
  EXPECT_NEAR(got.y, want.y, tol) << what;
  EXPECT_NEAR(got.z, want.z, tol) << what;
}

TEST(ValueNodes, WrappedValues) {
  ConstFloatTex hundred(100.0f);
  // Lowering just the low end gives the constant a spread of -10..100, which the scaled and the
  // flipped bounds below depend on.
  hundred.low = -10.0f;
  Node<TexMayaConversion> conv;
  conv.connect("input", &hundred).setFloat("conversion_factor", 0.0254f).begin();
  EXPECT_NEAR(conv->getTexFloat(point()), 2.54f, 1e-5);
  float lo, hi;
  conv->getTexFloatBounds(lo, hi);
  // -10 times 0.0254 is -0.254, and 100 times 0.0254 is 2.54.
  EXPECT_NEAR(lo, -0.254f, 1e-6);
  EXPECT_NEAR(hi, 2.54f, 1e-5);
  Node<TexMayaConversion> flipped;
  flipped.connect("input", &hundred).setFloat("conversion_factor", -1.0f).begin();
  flipped->getTexFloatBounds(lo, hi);
  // The factor -1 turns -10..100 into 10..-100; the node has to return the ends in ascending
  // order.
  EXPECT_EQ(lo, -100.0f);
  EXPECT_EQ(hi, 10.0f);
  Node<TexMayaConversion> none;
  // A factor other than 1 shows that the zero comes from the missing input and not from the
  // multiplication.
  none.setFloat("conversion_factor", 5.0f).begin();
  EXPECT_EQ(none->getTexFloat(point()), 0.0f);

  Node<FloatToTex> f;
  f.connect("input", &hundred).begin();
  EXPECT_EQ(f->getTexFloat(point()), 100.0f);
  // Nothing is connected and no frame begun: the null input alone must lead to 0.
  Made<FloatToTex> f0;
  EXPECT_EQ(f0->getTexFloat(point()), 0.0f);

  Made<TransformToTex> identity;
  const Transform t = identity->getTexTransform(point());
  // The first and last columns and the offset are enough to tell the identity from a zero or
  // shifted transform.
  expectVector(t.m.f[0], Vector(1.0f, 0.0f, 0.0f), "identity column 0");
  expectVector(t.m.f[2], Vector(0.0f, 0.0f, 1.0f), "identity column 2");
  expectVector(t.offs, Vector(0.0f, 0.0f, 0.0f), "identity offset");
  // An identity matrix with a distinct offset: the fallback has a zero offset, so finding (1, 2,
  // 3) proves that the input was used.
  ConstTransformTex moved(Transform(Matrix(1), Vector(1.0f, 2.0f, 3.0f)));
  Node<TransformToTex> passed;
  passed.connect("input", &moved).begin();
  expectVector(passed->getTexTransform(point()).offs, Vector(1.0f, 2.0f, 3.0f), "passed through");

  ConstVectorTex v(Vector(-1.0f, 2.0f, 0.5f));
  Node<TexVectorToColor> vc;
  vc.connect("input", &v).begin();
  // Negative components and components above 1 must survive, and alpha must be 1.
  expectColor(vc->getTexColor(point()), AColor(-1.0f, 2.0f, 0.5f, 1.0f), "unclamped vector");
  Made<TexVectorToColor> vc0;
  expectColor(vc0->getTexColor(point()), AColor(0.0f, 0.0f, 0.0f, 1.0f), "no vector");
}

TEST(ValueNodes, UvwGeneratorAsTexture) {
  Generator gen;
  ConstTex texture(AColor(0.3f, 0.3f, 0.3f, 1.0f));
  // A plug-in that adds no interface of its own, for the case where the connection exists but no
  // generator can be found.
  struct NoGenerator : PluginBase {} nothing;
  struct Case {
    const char* what;
    PluginBase* input;
    bool valid;
    AColor want;
  };
  const Case cases[] = {
      {"a generator: its uvw unclamped", &gen, true, AColor(1.5f, -0.5f, 2.0f, 1.0f)},
      {"an invalid uvw", &gen, false, AColor(0.0f, 0.0f, 0.0f, 1.0f)},
      {"a plug-in that is no generator", &nothing, true, AColor(0.0f, 0.0f, 0.0f, 1.0f)},
      {"a colour texture, which answers the same id", &texture, true, AColor(0.0f, 0.0f, 0.0f, 1.0f)},
      {"nothing connected", nullptr, true, AColor(0.0f, 0.0f, 0.0f, 1.0f)},
  };
  for (const Case& c : cases) {
    // The generator is shared by all cases, so its flag is set again each time.
    gen.valid = c.valid;
    Node<TexUVWGenToTexture> n;
    if (c.input) n.connect("input", c.input);
    // begin has to come after connecting, because the node looks up its generator when the frame
    // begins.
    n.begin();
    expectColor(n->getTexColor(point()), c.want, c.what);
    AColor lo, hi;
    n->getTexColorBounds(lo, hi);
    // The range is the same in every case, with or without a generator; one low colour channel and
    // the high alpha stand for the rest.
    EXPECT_EQ(lo.color.r, -1e18f);
    EXPECT_EQ(hi.alpha, 1e18f);
  }
}

TEST(RangeNodes, SetRange) {
  struct Case {
    const char* what;
    float value, oldMin, oldMax, newMin, newMax;
    float want;
  };
  // Each want follows newMin + (value - oldMin) / (oldMax - oldMin) * (newMax - newMin); the
  // reversed range gives 10 + 0.25 * (0 - 10) = 7.5. In the empty range the value equals the old
  // minimum, so the fraction is 0 and newMin remains.
  const Case cases[] = {
      {"inside the range", 0.25f, 0.0f, 1.0f, 0.0f, 10.0f, 2.5f},
      {"not clamped", 2.0f, 0.0f, 1.0f, 0.0f, 10.0f, 20.0f},
      {"an empty old range maps its point to the new minimum", 0.5f, 0.5f, 0.5f, 3.0f, 10.0f, 3.0f},
      {"a reversed new range", 0.25f, 0.0f, 1.0f, 10.0f, 0.0f, 7.5f},
  };
  for (const Case& c : cases) {
    // One constant texture per input, with equal channels, so that a single number describes each
    // case.
    ConstTex v(AColor(c.value, c.value, c.value, 1.0f)), a(AColor(c.oldMin, c.oldMin, c.oldMin, 1.0f)),
        b(AColor(c.oldMax, c.oldMax, c.oldMax, 1.0f)), cc(AColor(c.newMin, c.newMin, c.newMin, 1.0f)),
        d(AColor(c.newMax, c.newMax, c.newMax, 1.0f));
    Node<TexSetRange> n;
    n.connect("value", &v).connect("oldMin", &a).connect("oldMax", &b).connect("newMin", &cc).connect("newMax", &d);
    n.begin();
    expectColor(n->getTexColor(point()), AColor(c.want, c.want, c.want, 1.0f), c.what, 1e-4);
    AColor lo, hi;
    n->getTexColorBounds(lo, hi);
    // The bounds only have to enclose the sampled value; the tolerance allows for rounding in the
    // corner arithmetic.
    EXPECT_LE(lo.color.r, c.want + 1e-4f) << c.what;
    EXPECT_GE(hi.color.r, c.want - 1e-4f) << c.what;
  }
  // With all five inputs at zero the old range is empty, so this also checks that no NaN from 0 /
  // 0 appears.
  Node<TexSetRange> none;
  none.begin();
  expectColor(none->getTexColor(point()), AColor(0.0f, 0.0f, 0.0f, 1.0f), "nothing connected");
  // A value ranging over [0, 1] into 0..10: the bounds take every corner.
  ConstTex v(AColor(0.5f, 0.5f, 0.5f, 1.0f)), b(AColor(1.0f, 1.0f, 1.0f, 1.0f)), d(AColor(10.0f, 10.0f, 10.0f, 1.0f));
  v.low = AColor(0.0f, 0.0f, 0.0f, 1.0f);
  v.high = AColor(1.0f, 1.0f, 1.0f, 1.0f);
  Node<TexSetRange> ranged;
  // oldMin and newMin stay unconnected and count as zero, so the corners run from 0 to 10.
  ranged.connect("value", &v).connect("oldMax", &b).connect("newMax", &d).begin();
  AColor lo, hi;
  ranged->getTexColorBounds(lo, hi);
  expectColor(lo, AColor(0.0f, 0.0f, 0.0f, 1.0f), "ranged low");
  expectColor(hi, AColor(10.0f, 10.0f, 10.0f, 1.0f), "ranged high");
}

TEST(RangeNodes, VectorProducts) {
  ConstTex three(AColor(3.0f, 0.0f, 0.0f, 1.0f)), two(AColor(2.0f, 0.0f, 0.0f, 1.0f));
  // The alpha of 0.5 must not come through: the cases that use this input expect 1.
  ConstTex x(AColor(1.0f, 0.0f, 0.0f, 1.0f)), y(AColor(0.0f, 1.0f, 0.0f, 1.0f)), a(AColor(1.0f, 2.0f, 3.0f, 0.5f));
  // Doubles each axis and moves x by 1, so a result shows whether the offset was applied: (1, 2,
  // 3) becomes (2, 4, 6) as a direction and (3, 4, 6) as a point.
  ConstTransformTex scale(Transform(Matrix(Vector(2.0f, 0.0f, 0.0f), Vector(0.0f, 2.0f, 0.0f), Vector(0.0f, 0.0f, 2.0f)),
                                    Vector(1.0f, 0.0f, 0.0f)));
  struct Case {
    const char* what;
    int op, normalize;
    PluginBase *in1, *in2;
    bool transformed;
    AColor want;
  };
  // The inverse length of (1, 2, 3). Uniform doubling does not change the direction, so the
  // normalised product (2, 4, 6) is also (1, 2, 3) times this.
  const float n3 = 1.0f / std::sqrt(14.0f);
  const Case cases[] = {
      {"dot", 1, 0, &three, &two, false, AColor(6.0f, 6.0f, 6.0f, 1.0f)},
      {"dot of normalised inputs", 1, 1, &three, &two, false, AColor(1.0f, 1.0f, 1.0f, 1.0f)},
      {"cross", 2, 0, &x, &y, false, AColor(0.0f, 0.0f, 1.0f, 1.0f)},
      {"cross of zero length stays zero", 2, 1, &x, &x, false, AColor(0.0f, 0.0f, 0.0f, 1.0f)},
      {"no operation", 0, 0, &a, &x, false, AColor(1.0f, 2.0f, 3.0f, 1.0f)},
      {"vector matrix product", 3, 0, &a, nullptr, true, AColor(2.0f, 4.0f, 6.0f, 1.0f)},
      {"vector matrix product, normalised", 3, 1, &a, nullptr, true, AColor(n3, 2.0f * n3, 3.0f * n3, 1.0f)},
      {"point matrix product ignores normalize", 4, 1, &a, nullptr, true, AColor(3.0f, 4.0f, 6.0f, 1.0f)},
      {"without a transform: the identity", 4, 0, &a, nullptr, false, AColor(1.0f, 2.0f, 3.0f, 1.0f)},
      {"operation 7", 7, 0, &a, &x, false, AColor(1.0f, 0.0f, 0.0f, 1.0f)},
  };
  for (const Case& c : cases) {
    Node<TexVectorProduct> n;
    // A null entry leaves the input unconnected, which makes the node use its own fallback.
    if (c.in1) n.connect("input1", c.in1);
    if (c.in2) n.connect("input2", c.in2);
    if (c.transformed) n.connect("transform", &scale);
    n.set("operation", c.op).set("normalize", c.normalize).begin();
    expectColor(n->getTexColor(point()), c.want, c.what);
  }
  struct BoundsCase {
    const char* what;
    int op, normalize;
    AColor lo, hi;
  };
  // Despite their names, these two hold both ends: the constructor sets the value and the lines
  // below raise the high end, giving (1,0,0)..(2,1,0) and (0,1,0)..(0,3,0).
  ConstTex lo1(AColor(1.0f, 0.0f, 0.0f, 1.0f)), lo2(AColor(0.0f, 1.0f, 0.0f, 1.0f));
  lo1.high = AColor(2.0f, 1.0f, 0.0f, 1.0f);
  lo2.high = AColor(0.0f, 3.0f, 0.0f, 1.0f);
  // The four pairings of ends have dots 0, 0, 1 and 3 and cross products with z of 1, 3, 2 and 6,
  // which gives 0..3 and 1..6. The matrix and normalised cases expect fixed ranges that do not
  // depend on the inputs.
  const BoundsCase bounds[] = {
      {"dot", 1, 0, AColor(0.0f, 0.0f, 0.0f, 1.0f), AColor(3.0f, 3.0f, 3.0f, 1.0f)},
      {"cross", 2, 0, AColor(0.0f, 0.0f, 1.0f, 1.0f), AColor(0.0f, 0.0f, 6.0f, 1.0f)},
      {"matrix", 3, 0, AColor(-1e18f, -1e18f, -1e18f, 1.0f), AColor(1e18f, 1e18f, 1e18f, 1.0f)},
      {"normalised", 2, 1, AColor(-1.0f, -1.0f, -1.0f, 1.0f), AColor(1.0f, 1.0f, 1.0f, 1.0f)},
      {"another operation", 9, 0, AColor(1.0f, 0.0f, 0.0f, 1.0f), AColor(1.0f, 0.0f, 0.0f, 1.0f)},
  };
  for (const BoundsCase& c : bounds) {
    Node<TexVectorProduct> n;
    n.connect("input1", &lo1).connect("input2", &lo2).set("operation", c.op).set("normalize", c.normalize).begin();
    AColor l, h;
    n->getTexColorBounds(l, h);
    // The label is built per end, so a failure tells which end of which operation is off.
    expectColor(l, c.lo, std::string(c.what) + ": low");
    expectColor(h, c.hi, std::string(c.what) + ": high");
  }
}

TEST(RangeNodes, DistanceBetween) {
  ConstTex p(AColor(3.0f, 4.0f, 0.0f, 1.0f));
  ConstTransformTex moved(Transform(Matrix(1), Vector(1.0f, 0.0f, 0.0f)));
  Node<TexDistanceBetween> none;
  none.begin();
  // Both points fall back to the origin and both transforms to the identity, so the distance is
  // exactly 0.
  EXPECT_EQ(none->getTexFloat(point()), 0.0f);
  Node<TexDistanceBetween> one;
  one.connect("point1", &p).begin();
  // The second point is the origin, so this is the length of (3, 4, 0).
  EXPECT_FLOAT_EQ(one->getTexFloat(point()), 5.0f);
  Node<TexDistanceBetween> shifted;
  shifted.connect("transform1", &moved).begin();
  // No points are connected, so the first origin is carried to (1, 0, 0) while the second stays
  // put.
  EXPECT_FLOAT_EQ(shifted->getTexFloat(point()), 1.0f);
  float lo, hi;
  shifted->getTexFloatBounds(lo, hi);
  EXPECT_EQ(lo, -1e18f);
  EXPECT_EQ(hi, 1e18f);
}

TEST(TemperatureNode, BlackBodyColours) {
  struct Case {
    float kelvin;
    AColor want;
  };
  // The first three cases share one colour, because everything below 1000 K is raised to it. The
  // others run from reddish to bluish: red is the largest channel up to 5000 K and blue from 6500
  // K. The alpha of 0.5 has to pass through unchanged.
  const Case cases[] = {
      {-5.0f, AColor(1.0f, 0.14f, 0.0f, 0.5f)},  {0.0f, AColor(1.0f, 0.14f, 0.0f, 0.5f)},
      {1000.0f, AColor(1.0f, 0.14f, 0.0f, 0.5f)}, {3000.0f, AColor(1.0f, 0.60f, 0.26f, 0.5f)},
      {5000.0f, AColor(1.0f, 0.97f, 0.83f, 0.5f)}, {6500.0f, AColor(0.78f, 0.92f, 1.0f, 0.5f)},
      {10000.0f, AColor(0.46f, 0.72f, 1.0f, 0.5f)},
  };
  for (const Case& c : cases) {
    ConstTex in(AColor(c.kelvin, c.kelvin, c.kelvin, 0.5f));
    Node<TexTemperatureToColor> n;
    n.connect("input", &in).begin();
    // The wanted colours are given to two decimals, so the tolerance lies just above 0.01.
    expectColor(n->getTexColor(point()), c.want, std::to_string(c.kelvin) + " K", 0.011);
  }
  // The temperature scales the input's mean; huge and NaN temperatures stay finite.
  ConstTex three(AColor(2.0f, 3.0f, 4.0f, 1.0f));
  Node<TexTemperatureToColor> scaled;
  scaled.connect("input", &three).setFloat("temperature", 1000.0f).begin();
  // The mean of 2, 3 and 4 is 3, times 1000 is 3000 K, so the colour matches the 3000 K case
  // above.
  expectColor(scaled->getTexColor(point()), AColor(1.0f, 0.60f, 0.26f, 1.0f), "3 x 1000", 0.011);
  // 1e30 is held at the upper temperature limit and NaN falls to the lower one, so both reach the
  // spectrum sum as ordinary numbers.
  for (float t : {1e30f, NAN}) {
    ConstTex hot(AColor(t, t, t, 1.0f));
    Node<TexTemperatureToColor> n;
    n.connect("input", &hot).begin();
    const AColor c = n->getTexColor(point());
    EXPECT_TRUE(std::isfinite(c.color.r) && std::isfinite(c.color.g) && std::isfinite(c.color.b)) << t;
    // The largest channel is divided by itself, so it must be 1 at both extremes.
    EXPECT_FLOAT_EQ(std::max({c.color.r, c.color.g, c.color.b}), 1.0f) << t;
  }
  Node<TexTemperatureToColor> none;
  none.begin();
  expectColor(none->getTexColor(point()), AColor(0.0f, 0.0f, 0.0f, 1.0f), "no input");
  // Bounds: each end on its own, not reordered.
  ConstTex ranged(AColor(3000.0f, 3000.0f, 3000.0f, 1.0f));
  // The ends carry different alphas, 0.2 and 0.9, so the test can tell that each keeps its own.
  ranged.low = AColor(1000.0f, 1000.0f, 1000.0f, 0.2f);
  ranged.high = AColor(10000.0f, 10000.0f, 10000.0f, 0.9f);
  Node<TexTemperatureToColor> b;
  b.connect("input", &ranged).begin();
  AColor lo, hi;
  b->getTexColorBounds(lo, hi);
  expectColor(lo, AColor(1.0f, 0.14f, 0.0f, 0.2f), "low end", 0.011);
  // Red falls from 1 at 1000 K to 0.46 at 10000 K, so sorting the ends per channel would fail
  // here.
  expectColor(hi, AColor(0.46f, 0.72f, 1.0f, 0.9f), "high end", 0.011);
}

// A plane coloured by a temperature of 3000 K shows that black body's colour.
TEST(TemperatureNode, APlaneShowsTheBlackBodyColour) {
  // Declared outside the setup callback because the scene receives its address; it has to live
  // until the rendering is done.
  ConstTex kelvin(AColor(3000.0f, 3000.0f, 3000.0f, 1.0f));
  const std::vector<Color> pixels =
      uvw_render::renderPlane({"nyra_TexMaya"}, "TexTemperatureToColor", [&](const uvw_render::PlaneScene& s) {
        // Connects the constant to the node under test, leaving its temperature factor at the
        // default of 1, so 3000 is taken as kelvin.
        s.set(s.tex, new DefPluginParam("input", &kelvin));
      });
  // An ASSERT, not an EXPECT: the checks below index the pixels and must not run on an image of
  // the wrong size.
  ASSERT_EQ(pixels.size(), size_t(uvw_render::kWidth * uvw_render::kHeight));
  const int judged = uvw_render::forInnerPlanePixels([&](int x, int y, size_t i) {
    // Red is the largest channel at 3000 K and therefore 1, which permits a much tighter tolerance
    // than the two-decimal values for green and blue.
    EXPECT_NEAR(pixels[i].r, 1.0f, 1e-5) << x << "," << y;
    EXPECT_NEAR(pixels[i].g, 0.60f, 0.011) << x << "," << y;
    EXPECT_NEAR(pixels[i].b, 0.26f, 0.011) << x << "," << y;
  });
  // Guards against an empty pass: if the plane were missing from the image, no pixel would be
  // compared and the checks above could not fail.
  EXPECT_GT(judged, 200);
}

}  // namespace
