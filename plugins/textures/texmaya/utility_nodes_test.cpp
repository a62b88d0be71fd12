// The utility nodes of nyra_TexMaya on filled contexts: the contrast curve and its cache, the
// arithmetic and condition nodes, and the colour conversion and correction nodes, each with its
// values, bounds and the constants of unconnected inputs.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "plugins/textures/base/texture_checks.h"
#include "plugins/textures/base/texture_test_kit.h"
#include "plugins/textures/texmaya/texmaya_test_kit.h"
#include "plugins/textures/texmaya/utility_nodes.h"
#include "sdk/params/list_params.h"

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

using Counted = NyraTextureTest::CountedTex;

// Alpha stays 1 whatever the grey level, so the cache tests can compare whole colours.
AColor grey(float v) { return AColor(v, v, v, 1.0f); }

// Checks the bare curve first and the node second, so a failure shows whether the formula or the
// wiring around it is at fault.
TEST(TexMayaContrast, CurveValuesAndBounds) {
  struct Case {
    const char* what;
    float value, contrast, bias;
    float want;
  };
  // The first two rows mirror each other about the bias: 0.75 rises by 0.125 and 0.25 falls by the
  // same amount. The last row has contrast 1, where nothing may change.
  const Case cases[] = {
      {"above the bias", 0.75f, 2.0f, 0.5f, 0.875f},
      {"below the bias", 0.25f, 2.0f, 0.5f, 0.125f},
      {"at the bias", 0.5f, 2.0f, 0.5f, 0.5f},
      {"contrast 1 at bias 0.5 is the identity", 0.3f, 1.0f, 0.5f, 0.3f},
  };
  for (const Case& c : cases) EXPECT_NEAR(contrastChannel(c.value, c.contrast, c.bias), c.want, 1e-6) << c.what;
  // A bias of 0 or 1 stays finite.
  for (float b : {0.0f, 1.0f})
    for (float v : {0.0f, 0.5f, 1.0f}) EXPECT_TRUE(std::isfinite(contrastChannel(v, 2.0f, b))) << b << " " << v;
  Node<TexMayaContrast> none;
  none.begin();
  expectColor(none->getTexColor(point()), AColor(0.0f, 0.0f, 0.0f, 1.0f), "nothing connected");
  // One sample puts a channel above, below and exactly at the default bias of 0.5. The alpha of
  // 0.4 must come through without the curve.
  ConstTex value(AColor(0.75f, 0.25f, 0.5f, 0.4f));
  // Both ends differ from the sample, alpha included, so bounds derived from the sampled colour
  // would not pass.
  value.low = AColor(0.25f, 0.25f, 0.25f, 0.2f);
  value.high = AColor(0.75f, 0.75f, 0.75f, 0.9f);
  Node<TexMayaContrast> n;
  n.connect("value", &value).begin();
  expectColor(n->getTexColor(point()), AColor(0.875f, 0.125f, 0.5f, 0.4f), "per channel, alpha of the value");
  AColor lo, hi;
  n->getTexColorBounds(lo, hi);
  expectColor(lo, AColor(0.125f, 0.125f, 0.125f, 0.2f), "low");
  expectColor(hi, AColor(0.875f, 0.875f, 0.875f, 0.9f), "high");
}

// Drives one texture through hit, miss, bypass, growth and frame begin. The counter of the input
// tells a recomputation from a cached answer, and each count below builds on the ones before, so
// the steps cannot be reordered.
TEST(TexMayaContrast, TheResultCache) {
  RecordRenderer renderer;
  Counted value(grey(0.75f));
  Made<TexMayaContrast> tex;
  tex.setPlugin("value", &value);
  // The hooks are called by hand here, since the test needs a second frameBegin later on the same
  // texture.
  tex->renderBegin(&renderer);
  tex->frameBegin(&renderer);
  tex->getTexColor(point(7, 2));
  expectColor(tex->getTexColor(point(7, 2)), AColor(0.875f, 0.875f, 0.875f, 1.0f), "a hit");
  EXPECT_EQ(value.calls, 1) << "same index and key";
  // The input changes together with the key, so a stale answer would show up as 0.875. The new key
  // takes over the entry at index 2.
  value.color = grey(0.25f);
  expectColor(tex->getTexColor(point(8, 2)), AColor(0.125f, 0.125f, 0.125f, 1.0f), "another key");
  EXPECT_EQ(value.calls, 2);
  NyraContext bypass = point(8, 2);
  // Same index and key as the entry just stored, so only the flag can force the new grey of 0.5 to
  // be seen.
  bypass.rayFlags = rayFlagNoCaches;
  value.color = grey(0.5f);
  expectColor(tex->getTexColor(bypass), AColor(0.5f, 0.5f, 0.5f, 1.0f), "flag 0x400000");
  expectColor(tex->getTexColor(point(8, 2)), AColor(0.125f, 0.125f, 0.125f, 1.0f), "left alone by the bypass");
  // The bypass added one call and the lookup after it none: the 0.125 came from the entry,
  // although the input is now 0.5.
  EXPECT_EQ(value.calls, 3);
  // A deeper index grows the table; the skipped entries are empty.
  tex->getTexColor(point(9, 6));
  // Asserted rather than expected, because the next lines read through the pointer.
  ASSERT_NE(tex->cache.threadTable(0), nullptr);
  // Index 6 needs the entries 0 to 6, hence 7.
  EXPECT_EQ(tex->cache.threadTable(0)->count(), 7);
  // Key 0 marks an entry that holds no result.
  EXPECT_EQ((*tex->cache.threadTable(0))[4].key, 0u);
  tex->getTexColor(point(9, 4));
  // Three calls so far, one more for index 6 and one for index 4. Key 9 was already stored at
  // index 6, so this shows that a hit needs the index to match as well.
  EXPECT_EQ(value.calls, 5);
  // Nothing survives a frame begin.
  tex->frameBegin(&renderer);
  tex->getTexColor(point(8, 2));
  // Key 8 at index 2 was a hit before the frame begin; now it costs a sixth call.
  EXPECT_EQ(value.calls, 6);
  tex->renderEnd(&renderer);
}

TEST(TexMayaContrast, FourThreadsUseTheirOwnTables) {
  RecordRenderer renderer;
  // Set before renderBegin, so that the cache sees four threads when the render starts.
  renderer.sequence.numThreads = 4;
  ConstTex value(grey(0.75f));
  Made<TexMayaContrast> tex;
  tex.setPlugin("value", &value);
  tex->renderBegin(&renderer);
  tex->frameBegin(&renderer);
  ASSERT_EQ(tex->cache.threadCount(), 4);
  std::vector<std::thread> threads;
  // Workers count their mismatches here and the main thread checks the total after the joins. The
  // counter is atomic because all four may add to it at once.
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      // Keys start at 1, since 0 stands for an empty entry.
      for (int i = 1; i < 2000; ++i) {
        // The offset by t makes the threads visit the indices 0 to 4 out of step. The input is
        // constant, so every answer must be 0.875, whichever entry it came from.
        const AColor c = tex->getTexColor(point(i, (i + t) % 5, t));
        if (std::fabs(c.color.r - 0.875f) > 1e-6f) ++wrong;
      }
    });
  // The joins come before any check, so neither the counter nor the tables are read while a worker
  // still writes.
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong, 0);
  // The highest index used is 4, so each thread's own table ends with 5 entries.
  for (int t = 0; t < 4; ++t) EXPECT_EQ(tex->cache.threadTable(t)->count(), 5) << t;
  tex->renderEnd(&renderer);
}

TEST(TexPlusMinusAverage, ListsByOperation) {
  ConstTex a(AColor(0.2f, 0.4f, 0.6f, 1.0f)), b(AColor(0.1f, 0.1f, 0.1f, 1.0f));
  // Only the low of `a` and the high of `b` are moved away from their colours. Each operation then
  // has to pick the right end of the right input to reach the expected range.
  a.low = AColor(0.1f, 0.1f, 0.1f, 1.0f);
  b.high = AColor(0.3f, 0.3f, 0.3f, 1.0f);
  ConstFloatTex x(2.0f), y(0.5f);
  // A plug-in that offers no texture: it stands for a list element that cannot be evaluated but
  // still takes a place in the list.
  struct NoTexture : PluginBase {} none;
  struct Case {
    const char* what;
    int op;
    std::vector<PluginBase*> colors, floats;
    AColor color;
    float value;
    AColor lo, hi;
  };
  // Zero in all four channels: the answer for an empty list has alpha 0, unlike the constants of
  // the other nodes.
  const AColor clear(0.0f, 0.0f, 0.0f, 0.0f);
  // In the average row, red is (0.2 + 0.1) / 3 = 0.1 and alpha is (1 + 1) / 3, as the element in
  // the middle adds nothing yet counts. In the subtract row, the low of red is 0.1 - 0.3 = -0.2
  // and the high is 0.2 - 0.1 = 0.1.
  const Case cases[] = {
      {"empty lists", 1, {}, {}, clear, 0.0f, clear, clear},
      {"no operation: the first", 0, {&a, &b}, {&x, &y}, a.color, 2.0f, a.low, a.high},
      {"sum", 1, {&a, &b}, {&x, &y}, AColor(0.3f, 0.5f, 0.7f, 2.0f), 2.5f, AColor(0.2f, 0.2f, 0.2f, 2.0f),
       AColor(0.5f, 0.7f, 0.9f, 2.0f)},
      {"subtract from first: the alphas too", 2, {&a, &b}, {&x, &y}, AColor(0.1f, 0.3f, 0.5f, 0.0f), 1.5f,
       AColor(-0.2f, -0.2f, -0.2f, 0.0f), AColor(0.1f, 0.3f, 0.5f, 0.0f)},
      {"average over every element, the empty one too", 3, {&a, &none, &b}, {&x, nullptr, &y},
       AColor(0.1f, 0.5f / 3.0f, 0.7f / 3.0f, 2.0f / 3.0f), 2.5f / 3.0f, AColor(0.2f / 3.0f, 0.2f / 3.0f, 0.2f / 3.0f, 2.0f / 3.0f),
       AColor(0.5f / 3.0f, 0.7f / 3.0f, 0.9f / 3.0f, 2.0f / 3.0f)},
      {"another operation", 4, {&a}, {&x}, clear, 0.0f, clear, clear},
  };
  for (const Case& c : cases) {
    Node<TexPlusMinusAverage> n;
    auto* colors = new DefPluginListParam("input3D");
    for (PluginBase* p : c.colors) colors->addPlugin(p);
    auto* floats = new DefPluginListParam("input1D");
    for (PluginBase* p : c.floats) floats->addPlugin(p);
    n.node.set(colors);
    n.node.set(floats);
    // The lists are set before begin, so the node starts its frame with them in place.
    n.set("operation", c.op).begin();
    NyraParameterList* list = n->getParameterList();
    // The outputs are fetched through the parameter list, the way another node would reach them,
    // and not through the members.
    auto* out3 = static_cast<TextureInterface*>(list->getOutputParam("output3D"));
    auto* out2 = static_cast<TextureInterface*>(list->getOutputParam("output2D"));
    auto* out1 = static_cast<TextureFloatInterface*>(list->getOutputParam("output1D"));
    ASSERT_TRUE(out1 && out2 && out3);
    EXPECT_EQ(out3->getPlugin(), nullptr);
    expectColor(out3->getTexColor(point()), c.color, c.what);
    // input2D is never set in this test. Its output must stay at zero for every operation, the
    // average included, where the element count is 0.
    expectColor(out2->getTexColor(point()), clear, std::string(c.what) + ": the empty 2D list");
    EXPECT_NEAR(out1->getTexFloat(point()), c.value, 1e-6) << c.what;
    AColor lo, hi;
    out3->getTexColorBounds(lo, hi);
    expectColor(lo, c.lo, std::string(c.what) + ": low");
    expectColor(hi, c.hi, std::string(c.what) + ": high");
  }
}

TEST(MayaMultiplyDivide, OperationsAndDivisors) {
  struct Case {
    const char* what;
    int op;
    // When false, neither input is connected and the columns a and b play no part.
    bool connected;
    AColor a, b, want;
  };
  const AColor white(1.0f, 1.0f, 1.0f, 1.0f);
  // In the 1e-6 row, red has 1e-6 > 1e-7 and gives 0, green has 5e-7 < 0.25 and gives 2, and blue
  // has -1e-6 > -0.5 and gives 0. In the row below, -2e-6 is not above -1e-9, so the quotient 2e9
  // stands. For 0 / 0 and -0.5 / 0 that comparison is false, yet 0 is still expected.
  const Case cases[] = {
      {"nothing connected, multiply", 1, false, white, white, white},
      {"nothing connected, divide", 2, false, white, white, white},
      {"nothing connected, power", 3, false, white, white, white},
      {"nothing connected, operation 0", 0, false, white, white, white},
      {"multiply", 1, true, AColor(0.5f, 2.0f, -1.0f, 0.2f), AColor(0.5f, 0.25f, 3.0f, 0.3f),
       AColor(0.25f, 0.5f, -3.0f, 1.0f)},
      {"divide: 0.5 / 0, 0 / 0 and -0.5 / 0 give 0", 2, true, AColor(0.5f, 0.0f, -0.5f, 1.0f),
       AColor(0.0f, 0.0f, 0.0f, 1.0f), AColor(0.0f, 0.0f, 0.0f, 1.0f)},
      // 1e-6 A > B: a divisor far below its numerator (a negative one too) gives 0.
      {"divide: the 1e-6 test", 2, true, AColor(1.0f, 0.5f, -1.0f, 1.0f), AColor(1e-7f, 0.25f, -0.5f, 1.0f),
       AColor(0.0f, 2.0f, 0.0f, 1.0f)},
      {"divide: negative over negative", 2, true, AColor(-1.0f, -2.0f, 3.0f, 1.0f), AColor(-0.5f, -1e-9f, -1.0f, 1.0f),
       AColor(0.0f, 2e9f, 0.0f, 1.0f)},
      {"power", 3, true, AColor(4.0f, 2.0f, 9.0f, 1.0f), AColor(0.5f, 3.0f, 0.0f, 1.0f), AColor(2.0f, 8.0f, 1.0f, 1.0f)},
      {"operation 0 gives color1", 0, true, AColor(0.1f, 0.2f, 0.3f, 0.4f), white, AColor(0.1f, 0.2f, 0.3f, 1.0f)},
  };
  for (const Case& c : cases) {
    ConstTex a(c.a), b(c.b);
    Node<MultiplyDivide> n;
    if (c.connected) n.connect("color1", &a).connect("color2", &b);
    n.set("operation", c.op).begin();
    // The node and its output parameter are both asked, as each must give the same colour.
    expectColor(n->getTexColor(point()), c.want, c.what);
    auto* out = static_cast<TextureInterface*>(n->getParameterList()->getOutputParam("color"));
    ASSERT_NE(out, nullptr);
    expectColor(out->getTexColor(point()), c.want, std::string(c.what) + ": the output");
  }
  // Before its first frame the output is white: no inputs, operation 0.
  ConstTex black(AColor(0.0f, 0.0f, 0.0f, 1.0f));
  Made<MultiplyDivide> early;
  // Connected but with no frame begun: a white answer shows that evaluation does not read the
  // parameter's field directly.
  early.setPlugin("color1", &black);
  expectColor(early->getTexColor(point()), AColor(1.0f, 1.0f, 1.0f, 1.0f), "before the first frame");
  // Bounds over the corners of both inputs.
  ConstTex a(AColor(1.0f, 1.0f, 1.0f, 1.0f)), b(AColor(2.0f, 2.0f, 2.0f, 1.0f));
  // Red runs from -1 to 1 against 2 to 3. Its products are -2, -3, 2 and 3, so the lowest comes
  // from a low end times a high end; pairing low with low would give -2.
  a.low = AColor(-1.0f, 1.0f, 1.0f, 1.0f);
  b.high = AColor(3.0f, 4.0f, 2.0f, 1.0f);
  Node<MultiplyDivide> n;
  n.connect("color1", &a).connect("color2", &b).set("operation", 1).begin();
  AColor lo, hi;
  n->getTexColorBounds(lo, hi);
  expectColor(lo, AColor(-3.0f, 2.0f, 2.0f, 1.0f), "product: low");
  expectColor(hi, AColor(3.0f, 4.0f, 2.0f, 1.0f), "product: high");
}

TEST(TexCondition2, RelationsWithTheTolerance) {
  struct Case {
    int op;
    float a, b;
    bool holds;
  };
  // The first six rows differ by about 5e-7, inside the tolerance: the values count as equal, so
  // the strict relations fail and the inclusive ones hold. The next six lie well outside it, and
  // the last two use operations that do not exist.
  const Case cases[] = {
      {0, 0.3f, 0.3000005f, true},  {1, 0.3f, 0.3000005f, false}, {2, 0.3f, 0.3000005f, false},
      {3, 0.3f, 0.3000005f, true},  {4, 0.3f, 0.3000005f, false}, {5, 0.3f, 0.3000005f, true},
      {0, 1.0f, 1.1f, false},       {1, 1.0f, 1.1f, true},        {2, 1.1f, 1.0f, true},
      {3, 1.0f, 1.1f, false},       {4, 1.0f, 1.1f, true},        {5, 1.1f, 1.0f, false},
      {6, 1.0f, 1.0f, false},       {-1, 1.0f, 1.0f, false},
  };
  // The alphas differ too, so a result mixing the colour of one branch with the alpha of the other
  // would be caught.
  const AColor yes(0.0f, 1.0f, 0.0f, 1.0f), no(1.0f, 0.0f, 0.0f, 0.5f);
  for (const Case& c : cases) {
    const std::string what = std::to_string(c.op) + ": " + std::to_string(c.a) + " vs " + std::to_string(c.b);
    // The relation is checked on its own first, then through the node with the same numbers.
    EXPECT_EQ(condition2Holds(c.op, c.a, c.b), c.holds) << what;
    ConstFloatTex a(c.a), b(c.b);
    Counted t(yes), f(no);
    Node<TexCondition2> n;
    n.connect("first_term", &a).connect("second_term", &b).connect("color_if_true", &t).connect("color_if_false", &f);
    n.set("operation", c.op).begin();
    expectColor(n->getTexColor(point()), c.holds ? yes : no, what);
    EXPECT_EQ(t.calls + f.calls, 1) << "only the chosen colour is asked: " << what;
  }
  Node<TexCondition2> unset;
  // Operation 6 never holds, which forces the false branch without any terms connected.
  unset.set("operation", 6).begin();
  expectColor(unset->getTexColor(point()), AColor(1.0f, 1.0f, 1.0f, 1.0f), "unconnected false colour");
  AColor lo, hi;
  // The range still includes black, though this operation can return only the white constant: the
  // bounds do not look at the condition.
  unset->getTexColorBounds(lo, hi);
  expectColor(lo, AColor(0.0f, 0.0f, 0.0f, 1.0f), "low of the two constants");
  expectColor(hi, AColor(1.0f, 1.0f, 1.0f, 1.0f), "high of the two constants");
  Node<TexCondition2> equal;
  equal.begin();
  expectColor(equal->getTexColor(point()), AColor(0.0f, 0.0f, 0.0f, 1.0f), "0 equals 0: the true constant");
}

TEST(ColourNodes, HsvAndRgb) {
  struct Case {
    AColor in, rgb;
  };
  // Hue 360 gives magenta and not red because it falls in the last sector instead of wrapping to
  // 0. Just above it, 360.5 gives black but keeps its alpha of 0.3. Saturation 2 acts as 1, and
  // saturation 0 gives a grey of the value whatever the hue.
  const Case toRgb[] = {
      {AColor(0.0f, 1.0f, 1.0f, 0.5f), AColor(1.0f, 0.0f, 0.0f, 0.5f)},
      {AColor(120.0f, 1.0f, 1.0f, 1.0f), AColor(0.0f, 1.0f, 0.0f, 1.0f)},
      {AColor(240.0f, 1.0f, 1.0f, 1.0f), AColor(0.0f, 0.0f, 1.0f, 1.0f)},
      {AColor(360.0f, 1.0f, 1.0f, 1.0f), AColor(1.0f, 0.0f, 1.0f, 1.0f)},
      {AColor(360.5f, 1.0f, 1.0f, 0.3f), AColor(0.0f, 0.0f, 0.0f, 0.3f)},
      {AColor(0.0f, 2.0f, 1.0f, 1.0f), AColor(1.0f, 0.0f, 0.0f, 1.0f)},
      {AColor(60.0f, 0.0f, 0.4f, 1.0f), AColor(0.4f, 0.4f, 0.4f, 1.0f)},
      {AColor(-60.0f, 1.0f, 1.0f, 1.0f), AColor(1.0f, 0.0f, 1.0f, 1.0f)},
  };
  for (const Case& c : toRgb) {
    ConstTex in(c.in);
    Node<TexHSVToRGB> n;
    n.connect("inHsv", &in).begin();
    expectColor(n->getTexColor(point()), c.rgb, "hsv " + std::to_string(c.in.color.r));
  }
  // Here the field `rgb` holds the expected hue, saturation and value. In the last row blue is the
  // largest channel, so the hue is 240 + 60 * (0 - 0.5) / 1 = 210.
  const Case toHsv[] = {
      {AColor(1.0f, 0.0f, 1.0f, 0.7f), AColor(300.0f, 1.0f, 1.0f, 0.7f)},
      {AColor(0.5f, 0.5f, 0.5f, 1.0f), AColor(0.0f, 0.0f, 0.5f, 1.0f)},
      {AColor(0.0f, 0.0f, 0.0f, 1.0f), AColor(0.0f, 0.0f, 0.0f, 1.0f)},
      {AColor(0.0f, 0.5f, 1.0f, 1.0f), AColor(210.0f, 1.0f, 1.0f, 1.0f)},
  };
  for (const Case& c : toHsv) {
    ConstTex in(c.in);
    Node<TexRGBToHSV> n;
    n.connect("inRgb", &in).begin();
    // The tolerance is wider because hues reach the hundreds: near 300 neighbouring floats are
    // already about 3e-5 apart.
    expectColor(n->getTexColor(point()), c.rgb, "rgb", 1e-4);
  }
  // Unconnected: black with alpha 1 both ways; the bounds convert each end.
  Node<TexHSVToRGB> h;
  h.begin();
  expectColor(h->getTexColor(point()), AColor(0.0f, 0.0f, 0.0f, 1.0f), "hsv unconnected");
  Node<TexRGBToHSV> r;
  r.begin();
  expectColor(r->getTexColor(point()), AColor(0.0f, 0.0f, 0.0f, 1.0f), "rgb unconnected");
  ConstTex in(AColor(1.0f, 0.0f, 1.0f, 1.0f));
  // Only the low is set; the high stays at the colour (1, 0, 1), whose hue is 300.
  in.low = AColor(0.5f, 0.5f, 0.5f, 0.5f);
  Node<TexRGBToHSV> b;
  b.connect("inRgb", &in).begin();
  AColor lo, hi;
  b->getTexColorBounds(lo, hi);
  expectColor(lo, AColor(0.0f, 0.0f, 0.5f, 0.5f), "low converted");
  expectColor(hi, AColor(300.0f, 1.0f, 1.0f, 1.0f), "high converted", 1e-4);
}

TEST(ColourNodes, LuminanceGammaAndColourWithAlpha) {
  ConstTex white(AColor(1.0f, 1.0f, 1.0f, 1.0f));
  Node<TexLuminance> lum;
  lum.connect("input", &white).begin();
  // Compared exactly: the channel weights must add up to 1 without a rounding error for white.
  EXPECT_EQ(lum->getTexFloat(point()), 1.0f);
  // Both sides are brought to PluginInterface by way of TextureFloatInterface, so the comparison
  // is between the same base of the same object.
  EXPECT_EQ(static_cast<PluginInterface*>(lum->getParameterList()->getOutputParam("luminance")),
            static_cast<PluginInterface*>(static_cast<TextureFloatInterface*>(lum.node.plugin.get())));
  Node<TexLuminance> noLum;
  noLum.begin();
  EXPECT_EQ(noLum->getTexFloat(point()), 0.0f);
  float l, h;
  noLum->getTexFloatBounds(l, h);
  EXPECT_EQ(l, 0.0f);
  EXPECT_EQ(h, 0.0f);

  struct GammaCase {
    const char* what;
    AColor input, gamma, want;
  };
  // Each row tests one gamma per channel. Gamma 1 leaves 0.5 alone, 0.5 squares it to 0.25, and 0,
  // -1 and 1e-7 give 0. The input alpha of 0.2 must come out as 1.
  const GammaCase gammas[] = {
      {"2.2 on 0.5", AColor(0.5f, 0.5f, 0.5f, 0.2f), AColor(2.2f, 1.0f, 0.0f, 1.0f),
       AColor(std::pow(0.5f, 1.0f / 2.2f), 0.5f, 0.0f, 1.0f)},
      {"negative gamma", AColor(0.5f, 0.5f, 0.5f, 1.0f), AColor(-1.0f, 0.5f, 1e-7f, 1.0f), AColor(0.0f, 0.25f, 0.0f, 1.0f)},
  };
  for (const GammaCase& c : gammas) {
    ConstTex in(c.input), g(c.gamma);
    Node<Gamma> n;
    n.connect("input", &in).connect("gamma", &g).begin();
    auto* out = static_cast<TextureInterface*>(n->getParameterList()->getOutputParam("color"));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->getPlugin(), nullptr);
    // Read from the output parameter, since the node has no colour method to call.
    expectColor(out->getTexColor(point()), c.want, c.what);
  }
  Node<Gamma> unset;
  unset.begin();
  auto* out = static_cast<TextureInterface*>(unset->getParameterList()->getOutputParam("color"));
  // With both inputs missing the result is white, not black.
  expectColor(out->getTexColor(point()), AColor(1.0f, 1.0f, 1.0f, 1.0f), "gamma unconnected");

  // The gradients of the two inputs point along different axes, so one component is enough to tell
  // whose gradient the node returned.
  ConstFloatTex alpha(0.3f, Vector(0.0f, 2.0f, 0.0f));
  alpha.low = 0.1f;
  ConstTex color(AColor(0.2f, 0.4f, 0.6f, 1.0f), Vector(1.0f, 0.0f, 0.0f));
  Node<TexColorAndAlpha> onlyAlpha;
  onlyAlpha.connect("alpha_input", &alpha).begin();
  expectColor(onlyAlpha->getTexColor(point()), AColor(0.0f, 0.0f, 0.0f, 0.3f), "only alpha");
  EXPECT_EQ(onlyAlpha->getColorBumpGradient(point()).y, 2.0f);
  AColor lo, hi;
  // The colour part of the range stays black at both ends; just the alpha follows its input, from
  // 0.1 to 0.3.
  onlyAlpha->getTexColorBounds(lo, hi);
  expectColor(lo, AColor(0.0f, 0.0f, 0.0f, 0.1f), "only alpha: low");
  expectColor(hi, AColor(0.0f, 0.0f, 0.0f, 0.3f), "only alpha: high");
  Node<TexColorAndAlpha> both;
  both.connect("alpha_input", &alpha).connect("color_input", &color).begin();
  // The 0.3 replaces the colour's own alpha of 1 and is not multiplied into the colour.
  expectColor(both->getTexColor(point()), AColor(0.2f, 0.4f, 0.6f, 0.3f), "both");
  // With both connected the gradient is the colour's, along x.
  EXPECT_EQ(both->getColorBumpGradient(point()).x, 1.0f);
  Node<TexColorAndAlpha> neither;
  neither.begin();
  // Alpha falls back to 1 here, so an unconnected node is opaque black and not fully transparent.
  expectColor(neither->getTexColor(point()), AColor(0.0f, 0.0f, 0.0f, 1.0f), "neither");
}

}  // namespace
