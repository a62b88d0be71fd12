// nyra_TexRemap as the plug-in manager loads it, its curves (constant, linear, cosine ease and
// spline segments, sorting, the bias and the input and output ranges), the colour output of each
// type and the bounds of both outputs.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "plugins/textures/base/texture_checks.h"
#include "plugins/textures/base/texture_test_kit.h"
#include "plugins/textures/remap/tex_remap.h"
#include "sdk/params/params.h"
#include "tests/plugins/loaded_library.h"

namespace {

using namespace NUtils;
using nyra_TexRemap::TexRemap;
using NyraTextureTest::ConstFloatTex;
using NyraTextureTest::ConstTex;
using NyraTextureTest::expectColor;
using NyraTextureTest::Made;
using NyraTextureTest::RecordRenderer;

// A list whose elements are numbers, colours or plug-ins, as a scene's mixed lists are.
struct Element {
  // One element carries all its possible readings at once; the getter that is called picks which
  // one counts.
  float value = 0.0f;
  PluginBase* plugin = nullptr;
  AColor color{0.0f, 0.0f, 0.0f, 1.0f};
};
// Stands in for a scene parameter list. The time argument is ignored, so the list reads the same
// at any frame, and the getters answer an index out of range with zero or null.
class MixedList : public DefParamBase {
 public:
  MixedList(const char* name, std::vector<Element> e) : DefParamBase(name), elements(std::move(e)) {}
  int getCount(double) override { return int(elements.size()); }
  // An element reports itself as an object when it holds a plug-in and as a float otherwise, even
  // if its colour or integer reading is the one wanted.
  int getType(int i, double) override { return in(i) && elements[size_t(i)].plugin ? paramtype_object : paramtype_float; }
  float getFloat(int i, double) override { return in(i) ? elements[size_t(i)].value : 0.0f; }
  // Interpolation types are stored as floats and truncated back here, which is exact for the small
  // whole numbers used.
  int getInt(int i, double) override { return in(i) ? int(elements[size_t(i)].value) : 0; }
  AColor getAColor(int i, double) override { return in(i) ? elements[size_t(i)].color : AColor(0.0f, 0.0f, 0.0f, 0.0f); }
  PluginBase* getObject(int i, double, const char** = nullptr) override {
    return in(i) ? elements[size_t(i)].plugin : nullptr;
  }

 private:
  bool in(int i) const { return i >= 0 && size_t(i) < elements.size(); }
  std::vector<Element> elements;
};

// One curve point as the tests write it. The fields are filled by position, so a colour point must
// also give a value and a null texture before its colour.
struct Point {
  float position, value;
  int type;
  PluginBase* texture = nullptr;
  AColor color{0.0f, 0.0f, 0.0f, 1.0f};
};

// A plug-in instance with the renderer its frames begin on. Set the parameters and curves first,
// then call begin(), since that is when the plug-in reads them.
struct Remap {
  Made<TexRemap> tex;
  RecordRenderer renderer;
  // The curve of a prefix ("float", "color", "red", ...).
  Remap& curve(const std::string& prefix, const std::vector<Point>& points) {
    // Splits the points into the three parallel lists the plug-in expects, equal in length so that
    // no point is dropped.
    std::vector<Element> positions, values, types;
    for (const Point& p : points) {
      positions.push_back({p.position});
      values.push_back({p.value, p.texture, p.color});
      types.push_back({float(p.type)});
    }
    tex.set(new MixedList((prefix + "_positions").c_str(), positions));
    // The colour curve's list is the one that doesn't follow the prefix_values pattern.
    tex.set(new MixedList((prefix == "color" ? "color_colors" : prefix + "_values").c_str(), values));
    tex.set(new MixedList((prefix + "_types").c_str(), types));
    // Returning the object lets several curves and begin() be chained in one statement.
    return *this;
  }
  Remap& begin() {
    tex->frameBegin(&renderer);
    return *this;
  }
};

// A context marked as a hit, with its other fields left at their defaults; the constant textures
// used here need no more.
NyraContext point() {
  NyraContext rc;
  rc.hasHit = true;
  return rc;
}

// Goes through the built shared library instead of the linked class, so it covers the
// registration, the parameter table and the interfaces of a created instance.
TEST(TexRemap, LoadsWithItsTableAndOutputs) {
  plugin_testing::LoadedLibrary lib(NyraTextureTest::texturePluginPath("nyra_TexRemap.so").c_str());
  ASSERT_NE(lib.get(), nullptr);
  EXPECT_STREQ(lib.get()->getName(), "TexRemap");
  EXPECT_STREQ(lib.get()->getDescription(), "Remap Texture plugin for Nyra");
  const auto descs = lib.descriptors();
  ASSERT_EQ(descs.size(), size_t(1));
  auto* desc = static_cast<NyraPluginDesc*>(descs[0]);
  EXPECT_EQ(desc->getPluginID(), PluginID(200704170));
  EXPECT_TRUE(desc->supportsInterface(EXT_TEXTURE));
  EXPECT_TRUE(desc->supportsInterface(EXT_NYRA_PLUGIN));
  // The descriptor doesn't announce the float interface, yet the instance below does return it
  // from newInterface.
  EXPECT_FALSE(desc->supportsInterface(EXT_TEXTURE_FLOAT));
  struct Row {
    const char* name;
    int type, count;
    const char* description;
  };
  // Listed in the order parameters() declares them, since the comparison goes by index. A null
  // description means that the declaration must carry none.
  std::vector<Row> rows = {
      {"type", paramtype_int, -1, "type of conversion: 0:RemapValue, 1:RemapColor, 2:RemapHSV."},
      {"input_value", paramtype_texture_float, -1, nullptr},
      {"input_color", paramtype_texture, -1, nullptr},
      {"input_bias", paramtype_float, -1, nullptr},
      {"input_min", paramtype_float, -1, nullptr},
      {"input_max", paramtype_float, -1, nullptr},
      {"output_min", paramtype_float, -1, nullptr},
      {"output_max", paramtype_float, -1, nullptr},
      {"float_positions", paramtype_float, 0, "positions of the given float values"},
      {"float_values", paramtype_texture_float, 0, "the given float values"},
      {"float_types", paramtype_int, 0, "interpolation types for the floats"},
      {"color_positions", paramtype_float, 0, "the given float values"},
      {"color_colors", paramtype_texture, 0, "the given colors"},
      {"color_types", paramtype_int, 0, "interpolation types for the colors"},
  };
  static const std::string channels[6] = {"red", "green", "blue", "hue", "saturation", "value"};
  // The rows keep bare character pointers, so these strings must outlive the loop that builds
  // them.
  static std::string texts[6][3];
  static std::string names[6][3];
  for (int c = 0; c < 6; ++c) {
    names[c][0] = channels[c] + "_positions";
    names[c][1] = channels[c] + "_values";
    names[c][2] = channels[c] + "_types";
    texts[c][0] = "positions of the given values for the " + channels[c] + " channel";
    texts[c][1] = "the given values for the " + channels[c] + " channel";
    texts[c][2] = "interpolation types for the " + channels[c] + " channel";
    rows.push_back({names[c][0].c_str(), paramtype_float, 0, texts[c][0].c_str()});
    rows.push_back({names[c][1].c_str(), paramtype_float, 0, texts[c][1].c_str()});
    rows.push_back({names[c][2].c_str(), paramtype_int, 0, texts[c][2].c_str()});
  }
  rows.push_back({"alpha_from_intensity", paramtype_bool, -1,
                  "If true, the resulting alpha is the color intensity; otherwise the alpha is taken from the colors"});
  rows.push_back({"out_value", paramtype_output_texture_float, -1,
                  "the output value, depending on input_value/input_color and float params"});
  rows.push_back({"out_color", paramtype_output_texture, -1,
                  "the output color, depending on input_value and color params"});
  NyraParameterListDesc* params = desc->paramListDesc;
  // An assertion and not an expectation: the loop below indexes the declarations by row, so a
  // differing count has to stop the test. There are 35 rows: 14 above, 18 for the channels and 3
  // at the end.
  ASSERT_EQ(params->getParamCount(), int(rows.size()));
  for (size_t i = 0; i < rows.size(); ++i) {
    const NyraParamDecl& d = params->getParamDecl(int(i));
    SCOPED_TRACE(rows[i].name);
    EXPECT_EQ(d.name, rows[i].name);
    EXPECT_EQ(d.type, rows[i].type);
    EXPECT_EQ(d.count, rows[i].count);
    EXPECT_EQ(d.hasDescription, rows[i].description != nullptr);
    if (rows[i].description) {
      EXPECT_EQ(d.description, rows[i].description);
    }
  }
  // Index 8 is float_positions and index 5 is input_max, so a parameter inserted ahead of them
  // shifts these two checks.
  EXPECT_FLOAT_EQ(params->getParamDecl(8).floatValue, 0.5f);
  EXPECT_FLOAT_EQ(params->getParamDecl(5).floatValue, 1.0f);
  plugin_testing::Instance instance(lib, "TexRemap");
  auto* color = instance.as<TextureInterface>(EXT_TEXTURE);
  auto* value = instance.as<TextureFloatInterface>(EXT_TEXTURE_FLOAT);
  ASSERT_TRUE(color && value);
  // Both interfaces must lead back to the same plug-in object, although they are different base
  // subobjects of it.
  EXPECT_EQ(color->getPlugin(), static_cast<PluginBase*>(instance.plugin));
  EXPECT_EQ(value->getPlugin(), static_cast<PluginBase*>(instance.plugin));
  NyraParameterList* list = instance.nyra()->getParameterList();
  // The outputs are registered in the constructor, so they can be read before any frame has begun.
  EXPECT_EQ(list->getOutputParam("out_value"), static_cast<PluginInterface*>(value));
  EXPECT_EQ(list->getOutputParam("out_color"), static_cast<PluginInterface*>(color));
}

// Runs the float output over segment types, end conditions, bias and ranges, then checks the
// members that frameBegin rewrites.
TEST(TexRemap, FloatCurves) {
  ConstFloatTex seven(0.7f);
  // The trailing fields default to no bias and to ranges of 0 to 1, so a row lists them only as
  // far as the last one it changes.
  struct Case {
    const char* what;
    std::vector<Point> points;
    float input, want;
    float bias = 0.0f, inMin = 0.0f, inMax = 1.0f, outMin = 0.0f, outMax = 1.0f;
  };
  const std::vector<Point> line = {{0.0f, 0.0f, 1}, {1.0f, 1.0f, 1}};
  const std::vector<Point> ease = {{0.0f, 0.0f, 2}, {1.0f, 1.0f, 2}};
  // With two points both tangents are half the rise, 0.5. At 0.25 that gives 0.125 + 0.09375 -
  // 0.015625 = 0.203125.
  const std::vector<Point> spline2 = {{0.0f, 0.0f, 3}, {1.0f, 1.0f, 3}};
  // Symmetric about its middle point, so 0.5 on the way up and 1.5 on the way down must give the
  // same 0.5625.
  const std::vector<Point> spline3 = {{0.0f, 0.0f, 3}, {1.0f, 1.0f, 3}, {2.0f, 0.0f, 3}};
  const std::vector<Point> tent = {{0.0f, 0.0f, 1}, {1.0f, 1.0f, 1}, {2.0f, 0.0f, 1}};
  // At position 1 the segment ending there wins and is constant, so the answer is the first
  // point's 0.3 and not 0.9.
  const std::vector<Point> steps = {{0.0f, 0.3f, 0}, {1.0f, 0.9f, 0}};
  // The expected values follow from the normalised input. An input of 3 in the range 2 to 6 is (3
  // - 2) / 4 = 0.25. With both ends at 0.5, an input of 0.5 normalises to 0 and meets the first
  // point, while 0.6 lands far beyond 1 and holds the last.
  const Case cases[] = {
      {"no points: output_min", {}, 0.4f, 0.2f, 0.0f, 0.0f, 1.0f, 0.2f, 0.8f},
      {"one point, below it", {{0.5f, 0.7f, 0}}, 0.0f, 0.7f},
      {"one point, above it", {{0.5f, 0.7f, 0}}, 2.0f, 0.7f},
      {"a textured point", {{0.5f, 0.0f, 0, &seven}}, 0.3f, 0.7f},
      {"linear", line, 0.25f, 0.25f},
      {"linear with bias 0.5", line, 0.25f, 0.6299605f, 0.5f},
      {"bias below -0.99 is -0.99", line, 0.99f, 0.1353330f, -5.0f},
      {"cosine ease, middle", ease, 0.5f, 0.5f},
      {"cosine ease, a quarter", ease, 0.25f, 0.1464466f},
      {"spline of two points", spline2, 0.25f, 0.203125f},
      {"spline, rising segment", spline3, 0.5f, 0.5625f},
      {"spline, falling segment", spline3, 1.5f, 0.5625f},
      {"points out of order", {{1.0f, 1.0f, 1}, {0.0f, 0.0f, 1}}, 0.25f, 0.25f},
      {"at a later point: the linear segment ending there", tent, 1.0f, 1.0f},
      {"at a later point: the constant segment before it", steps, 1.0f, 0.3f},
      {"beyond the last point", tent, 7.0f, 0.0f},
      {"the input range", line, 3.0f, 0.25f, 0.0f, 2.0f, 6.0f},
      {"an inverted output range", line, 0.25f, 0.75f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f},
      {"an equal input range is opened by 1e-6", line, 0.5f, 0.0f, 0.0f, 0.5f, 0.5f},
      {"and above it is beyond", line, 0.6f, 1.0f, 0.0f, 0.5f, 0.5f},
  };
  for (const Case& c : cases) {
    // A new instance for each case, because frameBegin overwrites input_max and input_bias and
    // those changes would carry over.
    Remap r;
    ConstFloatTex input(c.input);
    r.tex.setPlugin("input_value", &input);
    r.tex.setFloat("input_bias", c.bias);
    r.tex.setFloat("input_min", c.inMin);
    r.tex.setFloat("input_max", c.inMax);
    r.tex.setFloat("output_min", c.outMin);
    r.tex.setFloat("output_max", c.outMax);
    // begin() comes last: the bias exponent and the opened input range are worked out there from
    // the parameters set above.
    r.curve("float", c.points).begin();
    EXPECT_NEAR(r.tex->getTexFloat(point()), c.want, 2e-6) << c.what;
    EXPECT_FALSE(std::isnan(r.tex->getTexFloat(point()))) << c.what;
  }
  // The values moved at frame begin stay moved.
  Remap r;
  // No curve is needed here, as the checks read the adjusted members and not an output.
  r.tex.setFloat("input_bias", -5.0f);
  r.tex.setFloat("input_min", 0.5f);
  r.tex.setFloat("input_max", 0.5f);
  r.begin();
  EXPECT_FLOAT_EQ(r.tex->input_bias, -0.99f);
  EXPECT_FLOAT_EQ(r.tex->input_max, 0.5f + 1e-6f);
  // Far from 0 the range still opens.
  Remap far;
  // At this size adding 1e-6 leaves the float unchanged, so this reaches the nextafter branch.
  far.tex.setFloat("input_min", 1e8f);
  far.tex.setFloat("input_max", 1e8f);
  far.begin();
  EXPECT_GT(far.tex->input_max, far.tex->input_min);
}

// Checks the colour output for each type with an output range of 0.2 to 0.8, so a curve value c
// comes out as 0.2 + 0.6c.
TEST(TexRemap, ColourOutputByType) {
  const AColor red(1.0f, 0.0f, 0.0f, 1.0f), blue(0.0f, 0.0f, 1.0f, 1.0f);
  struct Case {
    const char* what;
    int type;
    AColor input;
    // When false, input_color stays unset and types 1 and 2 fall back on opaque black.
    bool withInput;
    std::vector<std::pair<std::string, std::vector<Point>>> curves;
    AColor want;
    int alphaFromIntensity = 0;
  };
  const std::vector<Point> identity = {{0.0f, 0.0f, 1}, {1.0f, 1.0f, 1}};
  const std::vector<Point> reverse = {{0.0f, 1.0f, 1}, {1.0f, 0.0f, 1}};
  // Type 0 at input 0.25 mixes red and blue to (0.75, 0, 0.25, 1), which becomes (0.65, 0.2, 0.35,
  // 0.8). In type 1 a red of 0.2 is reversed to 0.8 and becomes 0.68, a channel without points
  // gives 0.2, and alpha stays at 0.3. In the grey case a saturation of -1/3 remaps to 0, so the
  // hue no longer matters, and a value of 0.3 reverses to 0.7 and gives 0.62.
  const Case cases[] = {
      {"type 0 without points: output_min and output_max", 0, AColor(), false, {},
       AColor(0.2f, 0.2f, 0.2f, 0.8f)},
      {"type 0 along a colour curve", 0, AColor(), false,
       {{"color", {{0.0f, 0.0f, 1, nullptr, red}, {1.0f, 0.0f, 1, nullptr, blue}}}}, AColor(0.65f, 0.2f, 0.35f, 0.8f)},
      {"a type outside 0 to 2 is type 0", 5, AColor(), false, {}, AColor(0.2f, 0.2f, 0.2f, 0.8f)},
      {"type 1 channel by channel", 1, AColor(0.2f, 0.4f, 0.6f, 0.3f), true,
       {{"red", reverse}, {"blue", {{0.5f, 0.7f, 0}}}}, AColor(0.68f, 0.2f, 0.62f, 0.3f)},
      {"type 1 without an input", 1, AColor(), false, {{"red", reverse}}, AColor(0.8f, 0.2f, 0.2f, 1.0f)},
      {"type 1, alpha from intensity", 1, AColor(0.2f, 0.4f, 0.6f, 0.3f), true, {{"red", reverse}},
       AColor(0.68f, 0.2f, 0.2f, 0.36f), 1},
      {"type 2, grey: the remapped value", 2, AColor(0.3f, 0.3f, 0.3f, 0.4f), true,
       {{"saturation", {{0.0f, -1.0f / 3.0f, 0}}}, {"value", reverse}}, AColor(0.62f, 0.62f, 0.62f, 0.4f)},
      // Hue 0.5 is 180 degrees; saturation and value remap to 0.8.
      {"type 2, red turned to cyan", 2, AColor(1.0f, 0.0f, 0.0f, 1.0f), true,
       {{"hue", {{0.0f, 0.5f, 0}}}, {"saturation", identity}, {"value", identity}}, AColor(0.16f, 0.8f, 0.8f, 1.0f)},
  };
  for (const Case& c : cases) {
    Remap r;
    ConstTex input(c.input);
    if (c.withInput) r.tex.setPlugin("input_color", &input);
    ConstFloatTex quarter(0.25f);
    r.tex.setPlugin("input_value", &quarter);
    r.tex.setInt("type", c.type);
    // The bias applies to type 0 alone.
    r.tex.setFloat("input_bias", c.type == 0 || c.type == 5 ? 0.0f : 0.5f);
    r.tex.setFloat("output_min", 0.2f);
    r.tex.setFloat("output_max", 0.8f);
    r.tex.setInt("alpha_from_intensity", c.alphaFromIntensity);
    // Curves not named in the row stay empty, and begin() then reads the named ones.
    for (const auto& [prefix, points] : c.curves) r.curve(prefix, points);
    r.begin();
    expectColor(r.tex->getTexColor(point()), c.want, c.what);
  }
}

// Compares the reported bounds of both outputs for constant and textured points, an inverted
// output range and each colour type, and ends with a spline that leaves its points' range.
TEST(TexRemap, BoundsHoldConstantAndTexturedPointsInOrder) {
  ConstFloatTex ranged(0.5f);
  // The bounds are set apart from the constant 0.5, so a result built from the constant instead of
  // the texture's bounds would show.
  ranged.low = 0.1f;
  ranged.high = 0.9f;
  ConstTex input(AColor(0.5f, 0.5f, 0.5f, 0.5f));
  // Alpha has its own range of 0.25 to 0.75, which types 1 and 2 must pass on without the output
  // remap.
  input.low = AColor(0.0f, 0.0f, 0.0f, 0.25f);
  input.high = AColor(1.0f, 1.0f, 1.0f, 0.75f);
  const AColor red(1.0f, 0.0f, 0.0f, 1.0f), blue(0.0f, 0.0f, 1.0f, 0.5f);
  struct Case {
    const char* what;
    int type;
    std::vector<std::pair<std::string, std::vector<Point>>> curves;
    float outMin, outMax;
    float lo, hi;             // the float output
    AColor colorLo, colorHi;  // the colour output
    int alphaFromIntensity = 0;
  };
  // The float bounds always come from the float curve, so rows that fill another curve expect both
  // at output_min. In the last row only red has points, so alpha runs from 0.3 / 3 = 0.1 to 0.6 /
  // 3 = 0.2.
  const Case cases[] = {
      {"no points", 0, {}, 0.2f, 0.8f, 0.2f, 0.2f, AColor(0.2f, 0.2f, 0.2f, 0.8f), AColor(0.2f, 0.2f, 0.2f, 0.8f)},
      {"constant points", 0, {{"float", {{0.0f, 0.2f, 1}, {1.0f, 0.6f, 1}}}}, 0.0f, 1.0f, 0.2f, 0.6f,
       AColor(0.0f, 0.0f, 0.0f, 1.0f), AColor(0.0f, 0.0f, 0.0f, 1.0f)},
      {"a textured point beside a constant", 0, {{"float", {{0.0f, 0.5f, 1}, {1.0f, 0.0f, 1, &ranged}}}}, 0.0f, 1.0f,
       0.1f, 0.9f, AColor(0.0f, 0.0f, 0.0f, 1.0f), AColor(0.0f, 0.0f, 0.0f, 1.0f)},
      {"an inverted output range comes out ordered", 0, {{"float", {{0.0f, 0.2f, 1}, {1.0f, 0.6f, 1}}}}, 1.0f, 0.0f,
       0.4f, 0.8f, AColor(1.0f, 1.0f, 1.0f, 0.0f), AColor(1.0f, 1.0f, 1.0f, 0.0f)},
      {"colour points", 0, {{"color", {{0.0f, 0.0f, 1, nullptr, red}, {1.0f, 0.0f, 1, nullptr, blue}}}}, 0.0f, 1.0f,
       0.0f, 0.0f, AColor(0.0f, 0.0f, 0.0f, 0.5f), AColor(1.0f, 0.0f, 1.0f, 1.0f)},
      {"type 1: channel curves, the input's alpha", 1, {{"red", {{0.0f, 0.2f, 1}, {1.0f, 0.6f, 1}}}}, 0.0f, 1.0f, 0.0f,
       0.0f, AColor(0.2f, 0.0f, 0.0f, 0.25f), AColor(0.6f, 0.0f, 0.0f, 0.75f)},
      {"type 2: from 0 to the value curve's top", 2, {{"value", {{0.0f, 0.3f, 1}, {1.0f, 0.7f, 1}}}}, 0.0f, 1.0f,
       0.0f, 0.0f, AColor(0.0f, 0.0f, 0.0f, 0.25f), AColor(0.7f, 0.7f, 0.7f, 0.75f)},
      {"alpha from intensity", 1, {{"red", {{0.0f, 0.3f, 1}, {1.0f, 0.6f, 1}}}}, 0.0f, 1.0f, 0.0f, 0.0f,
       AColor(0.3f, 0.0f, 0.0f, 0.1f), AColor(0.6f, 0.0f, 0.0f, 0.2f), 1},
  };
  for (const Case& c : cases) {
    Remap r;
    // Set for type 0 too, where the input colour must have no effect on the bounds.
    r.tex.setPlugin("input_color", &input);
    r.tex.setInt("type", c.type);
    r.tex.setFloat("output_min", c.outMin);
    r.tex.setFloat("output_max", c.outMax);
    r.tex.setInt("alpha_from_intensity", c.alphaFromIntensity);
    for (const auto& [prefix, points] : c.curves) r.curve(prefix, points);
    r.begin();
    float lo, hi;
    r.tex->getTexFloatBounds(lo, hi);
    EXPECT_NEAR(lo, c.lo, 1e-6) << c.what;
    EXPECT_NEAR(hi, c.hi, 1e-6) << c.what;
    AColor cl, ch;
    r.tex->getTexColorBounds(cl, ch);
    expectColor(cl, c.colorLo, std::string(c.what) + ": low");
    expectColor(ch, c.colorHi, std::string(c.what) + ": high");
  }
  // A spline between values 0 and 1 rises to 1.0625 past its middle point: the bounds hold it.
  Remap r;
  ConstFloatTex at(1.5f);
  r.tex.setPlugin("input_value", &at);
  // At 1.5 the segment joins two points of value 1 but starts with a tangent of 0.5 taken from the
  // first point. Halfway along, that adds 0.5 * 0.125 = 0.0625.
  r.curve("float", {{0.0f, 0.0f, 3}, {1.0f, 1.0f, 3}, {2.0f, 1.0f, 3}}).begin();
  const float v = r.tex->getTexFloat(point());
  EXPECT_NEAR(v, 1.0625f, 1e-6);
  float lo, hi;
  r.tex->getTexFloatBounds(lo, hi);
  // Inequalities, because the spline margin is a limit and not the exact peak: the bounds here are
  // about -0.296 and 1.296.
  EXPECT_LE(lo, 0.0f);
  EXPECT_GE(hi, v);
}

}  // namespace
