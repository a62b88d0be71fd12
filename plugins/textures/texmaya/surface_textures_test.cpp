// The textures of nyra_TexMaya that read what the hit surface carries: vertex colours given as
// lists, a mesh's mapping channel, a colour set, and hair and fur strand data, on stand-in shade
// data and through the core on a mesh.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/mapped_surface.h"
#include "plugins/textures/base/texture_checks.h"
#include "plugins/textures/base/texture_test_kit.h"
#include "plugins/textures/base/uvw_render_kit.h"
#include "plugins/textures/texmaya/hair_textures.h"
#include "plugins/textures/texmaya/texmaya_test_kit.h"
#include "plugins/textures/texmaya/vertex_colors.h"
#include "sdk/params/list_params.h"

namespace {

using namespace NUtils;
using namespace nyra_TexMaya;
using NyraTextureTest::ConstTex;
using NyraTextureTest::expectColor;
using texmaya_test::Node;
using texmaya_test::point;

NyraContext hitAt(int face, float w0, float w1, float w2) {
  // The weights belong to the three corners of the face in order. The callers pass weights that
  // sum to 1, which the expected alphas rely on.
  NyraContext rc = point();
  rc.isData.faceIndex = face;
  rc.isData.weights[0] = w0;
  rc.isData.weights[1] = w1;
  rc.isData.weights[2] = w2;
  return rc;
}

struct VertexColorNode : Node<TexMeshVertexColor> {
  VertexColorNode(std::initializer_list<Color> c, std::initializer_list<float> a, std::initializer_list<int> f) {
    auto* colors = new DefColorListParam("colors");
    colors->setCount(int(c.size()));
    int i = 0;
    for (const Color& x : c) (*colors)[i++] = x;
    node.set(colors);
    auto* alphas = new DefFloatListParam("alphas");
    alphas->setCount(int(a.size()));
    i = 0;
    for (float x : a) (*alphas)[i++] = x;
    node.set(alphas);
    auto* faces = new DefIntListParam("faces");
    faces->setCount(int(f.size()));
    i = 0;
    for (int x : f) (*faces)[i++] = x;
    node.set(faces);
    // The lists are complete before begin runs, so the node starts its frame with all three of
    // them set.
    begin();
  }
};

TEST(VertexColors, CornerRules) {
  const Color red(1.0f, 0.0f, 0.0f), green(0.0f, 1.0f, 0.0f), blue(0.0f, 0.0f, 1.0f);
  // Face 0 is fully coloured, face 1 has its first corner missing (-1), face 2 indexes past the
  // colours on its last corner, face 3 lies beyond `faces`.
  VertexColorNode t({red, green, blue}, {0.5f, 0.25f}, {0, 1, 2, -1, 1, 2, 0, 1, 7});
  struct Case {
    const char* what;
    NyraContext rc;
    AColor color;
    float uncovered;
  };
  // A corner without a valid colour adds nothing to rgb, but its weight still enters alpha and is
  // reported as uncovered. For face 2 the blue corner has index 7, so blue is 0, alpha is 0.1 +
  // 0.075 + 0.5 = 0.675, and the uncovered share is 0.5.
  const Case cases[] = {
      {"covered", hitAt(0, 0.2f, 0.3f, 0.5f), AColor(0.2f, 0.3f, 0.5f, 0.2f * 0.5f + 0.3f * 0.25f + 0.5f), 0.0f},
      // alphas shorter than colours: blue keeps its colour with alpha 1.
      {"negative corner", hitAt(1, 0.2f, 0.3f, 0.5f), AColor(0.0f, 0.3f, 0.5f, 0.2f + 0.3f * 0.25f + 0.5f), 0.2f},
      {"past the colours", hitAt(2, 0.2f, 0.3f, 0.5f), AColor(0.2f, 0.3f, 0.0f, 0.2f * 0.5f + 0.3f * 0.25f + 0.5f), 0.5f},
      {"past the faces", hitAt(3, 0.2f, 0.3f, 0.5f), AColor(0.0f, 0.0f, 0.0f, 1.0f), 1.0f},
  };
  for (const Case& c : cases) {
    expectColor(t->getTexColor(c.rc), c.color, c.what, 1e-6f);
    // The node's float output is the summed weight of the corners that had no colour, 0 when fully
    // covered and 1 beyond the face list.
    EXPECT_NEAR(t->getTexFloat(c.rc), c.uncovered, 1e-6) << c.what;
  }
  AColor low, high;
  t->getTexColorBounds(low, high);
  // The low alpha is the smallest listed alpha, 0.25. The high alpha is 1, the value a colour
  // without a listed alpha takes.
  expectColor(low, AColor(0.0f, 0.0f, 0.0f, 0.25f), "low");
  expectColor(high, AColor(1.0f, 1.0f, 1.0f, 1.0f), "high");
  float lo, hi;
  t->getTexFloatBounds(lo, hi);
  EXPECT_EQ(lo, 0.0f);
  EXPECT_EQ(hi, 1.0f);
  EXPECT_NE(t->newInterface(EXT_TEXTURE_FLOAT), nullptr);
}

TEST(VertexColors, EmptyFacesGiveBlackWithTheWeightsAsAlpha) {
  // One white colour is present but no face refers to it, so black shows that colours are reached
  // through the face indices alone.
  VertexColorNode t({Color(1.0f, 1.0f, 1.0f)}, {}, {});
  const NyraContext rc = hitAt(0, 0.25f, 0.25f, 0.5f);
  expectColor(t->getTexColor(rc), AColor(0.0f, 0.0f, 0.0f, 1.0f), "colour");
  EXPECT_FLOAT_EQ(t->getTexFloat(rc), 1.0f);
  AColor low, high;
  t->getTexColorBounds(low, high);
  expectColor(low, AColor(0.0f, 0.0f, 0.0f, 1.0f), "low");
  expectColor(high, AColor(0.0f, 0.0f, 0.0f, 1.0f), "high");
  float lo, hi;
  t->getTexFloatBounds(lo, hi);
  EXPECT_EQ(hi, 0.0f);
}

TEST(VertexColors, DefaultFillsTheUncoveredShare) {
  VertexColorNode vc({Color(1.0f, 0.0f, 0.0f), Color(0.0f, 1.0f, 0.0f), Color(0.0f, 0.0f, 1.0f)}, {},
                     {0, 1, 2, -1, 1, 2});
  ConstTex grey(AColor(0.5f, 0.5f, 0.5f, 1.0f));
  Node<TexMeshVertexColorWithDefault> t;
  t.connect("vertex_color", &*vc.node).connect("default_color", &grey).begin();
  // Fully covered: exactly the vertex colour.
  const NyraContext covered = hitAt(0, 0.2f, 0.3f, 0.5f);
  const AColor exact = vc->getTexColor(covered);
  const AColor got = t->getTexColor(covered);
  // Compared exactly and not within a tolerance: a fully covered hit has to pass the vertex colour
  // through without any rounding from the default.
  EXPECT_EQ(got.color.r, exact.color.r);
  EXPECT_EQ(got.color.g, exact.color.g);
  EXPECT_EQ(got.color.b, exact.color.b);
  EXPECT_EQ(got.alpha, exact.alpha);
  // A missing corner of weight 0.2 takes 0.2 of the grey.
  expectColor(t->getTexColor(hitAt(1, 0.2f, 0.3f, 0.5f)), AColor(0.1f, 0.4f, 0.6f, 1.2f), "partly covered", 1e-6f);
  AColor low, high;
  t->getTexColorBounds(low, high);
  expectColor(low, AColor(0.0f, 0.0f, 0.0f, 1.0f), "low");
  // The upper bound follows the same sum with a full share of grey, 1 + 0.5 for the colours and 1
  // + 1 for alpha.
  expectColor(high, AColor(1.5f, 1.5f, 1.5f, 2.0f), "high");
}

// Shade data that answers the mapped-surface, colour-set and hair interfaces as asked.
struct StandInShadeData : PluginBase {
  struct Surface : MappedSurface {
    void getUVWTransform(Transform& result, const NyraContext&, int channel) override {
      // The offset encodes the channel number, so the resulting colour shows which channel was
      // asked for: channel 3 gives x = 0.3.
      result = Transform(Matrix(1), Vector(0.1f * float(channel), 0.2f, 0.3f));
    }
    float getLastVertexWeight(const NyraContext&, int) override { return weight; }
    float weight = 0.0f;
  } surface;
  struct Sets : VertexColorSetInterface {
    AColor getColorSetColor(const char* name, const NyraContext&, float& w) override {
      // Records the requested set name, and writes a null name as text because building a
      // std::string from null is undefined.
      asked = name ? name : "(null)";
      w = weight;
      return AColor(0.25f, 0.5f, 0.75f, 1.0f);
    }
    std::string asked;
    float weight = 0.0f;
  } sets;
  struct Fur : NyraFurSamplingInterface {
    float getDistanceAlongStrand(const NyraContext&) override { return 0.75f; }
  } fur;
  struct Hair : NyraMayaHairDataInterface {
    Color getHairColor(const NyraContext&) override { return Color(0.9f, 0.5f, 0.1f); }
    Color getHairIncandescence(const NyraContext&) override { return Color(2.0f, 0.0f, 0.0f); }
    Color getHairTransparency(const NyraContext&) override { return Color(0.3f, 0.3f, 0.3f); }
    void getHairShadingData(const NyraContext&, HairShadingRecord&) override {}
  } hair;
  bool mapped = true, colorSets = true, strands = true;
  // Each flag withdraws an interface at run time, so one object can play a mapped mesh, a hair
  // strand or a plain surface. The pointers lead to members, so this object must outlive the
  // contexts that refer to it.
  PluginInterface* newInterface(InterfaceID id) override {
    if (id == EXT_MAPPED_SURFACE && mapped) return &surface;
    if (id == EXT_VERTEX_COLOR_SETS && colorSets) return &sets;
    if (id == EXT_NYRA_FUR_SAMPLING && strands) return &fur;
    if (id == EXT_MAYA_HAIR_DATA && strands) return &hair;
    return PluginBase::newInterface(id);
  }
};

NyraContext onShadeData(PluginBase* shade) {
  NyraContext rc = point();
  // The context holds a bare pointer, so the caller keeps the shade data alive while the context
  // is in use.
  rc.isData.shadeData = shade;
  return rc;
}

TEST(VertexColors, ChannelAndColorSet) {
  StandInShadeData shade;
  ConstTex grey(AColor(0.5f, 0.5f, 0.5f, 1.0f));
  const NyraContext rc = onShadeData(&shade);

  Node<TexMeshVertexColorChannel> channel;
  channel.set("channelIndex", 3).connect("default_color", &grey).begin();
  expectColor(channel->getTexColor(rc), AColor(0.3f, 0.2f, 0.3f, 1.0f), "channel", 1e-6f);
  shade.surface.weight = 0.5f;
  // The mapped value gains the grey scaled by the last vertex weight: 0.3 + 0.5 * 0.5 = 0.55 in
  // red, and 1 + 0.5 = 1.5 in alpha.
  expectColor(channel->getTexColor(rc), AColor(0.55f, 0.45f, 0.55f, 1.5f), "weighted default", 1e-6f);

  Node<TexVertexColorDirect> direct;
  direct.node.set(new DefStringParam("color_set_name", "colorSet1"));
  direct.begin();
  // The default colour the scene did not set is not connected: the weight changes nothing.
  shade.sets.weight = 0.5f;
  expectColor(direct->getTexColor(rc), AColor(0.25f, 0.5f, 0.75f, 1.0f), "unset default");
  EXPECT_EQ(shade.sets.asked, "colorSet1");
  Node<TexVertexColorDirect> withDefault;
  withDefault.connect("default_color", &grey).begin();
  // Here the weight of 0.5 does count, because a default is connected: red is 0.25 + 0.5 * 0.5 =
  // 0.5 and alpha 1.5.
  expectColor(withDefault->getTexColor(rc), AColor(0.5f, 0.75f, 1.0f, 1.5f), "set default");
  // This node was given no set name, and the lookup receives a null pointer, not an empty string.
  EXPECT_EQ(shade.sets.asked, "(null)");

  // Shade data without the interfaces.
  shade.mapped = shade.colorSets = false;
  // The grey default is still connected and the weight still 0.5, yet the result is plain black:
  // without the interface the default is not mixed in either.
  expectColor(channel->getTexColor(rc), AColor(0.0f, 0.0f, 0.0f, 1.0f), "no mapped surface");
  expectColor(direct->getTexColor(rc), AColor(0.0f, 0.0f, 0.0f, 1.0f), "no colour sets");
  AColor low, high;
  direct->getTexColorBounds(low, high);
  // The colour set's values are not known ahead of shading, so the node reports a practically
  // unlimited range.
  EXPECT_EQ(low.color.r, -1e18f);
  EXPECT_EQ(high.alpha, 1e18f);
}

TEST(HairTextures, StrandValuesAndNeutralValuesElsewhere) {
  StandInShadeData hairData, mesh;
  // Both objects are of the same type. Withdrawing the strand interfaces turns this one into a
  // surface that is not hair.
  mesh.strands = false;
  Node<TexNyraFurSampler> fur;
  fur.begin();
  Node<TexMayaHairColor> color;
  color.begin();
  Node<TexMayaHairIncandescence> incandescence;
  incandescence.begin();
  Node<TexMayaHairTransparency> transparency;
  transparency.begin();
  TextureFloatInterface* distance = &fur->distance;
  // The distance output is an interface held inside the node and names no plugin of its own, so
  // code that calls getPlugin on it has to accept null.
  EXPECT_EQ(distance->getPlugin(), nullptr);
  EXPECT_FLOAT_EQ(distance->getTexFloat(onShadeData(&hairData)), 0.75f);
  EXPECT_FLOAT_EQ(distance->getTexFloat(onShadeData(&mesh)), 0.0f);
  EXPECT_FLOAT_EQ(distance->getTexFloat(point()), 0.0f);
  float lo, hi;
  distance->getTexFloatBounds(lo, hi);
  EXPECT_EQ(lo, 0.0f);
  EXPECT_EQ(hi, 1.0f);

  struct Row {
    TextureInterface* tex;
    AColor onHair;
  };
  const Row rows[] = {{&*color.node, AColor(0.9f, 0.5f, 0.1f, 1.0f)},
                      {&*incandescence.node, AColor(2.0f, 0.0f, 0.0f, 1.0f)},
                      {&*transparency.node, AColor(0.3f, 0.3f, 0.3f, 1.0f)}};
  for (const Row& r : rows) {
    expectColor(r.tex->getTexColor(onShadeData(&hairData)), r.onHair, "hair");
    // Off hair even alpha is 0, whereas a hair hit gives alpha 1, so the two cases can be told
    // apart when the hair colour is black.
    expectColor(r.tex->getTexColor(onShadeData(&mesh)), AColor(0.0f, 0.0f, 0.0f, 0.0f), "mesh");
    AColor low, high;
    r.tex->getTexColorBounds(low, high);
    expectColor(low, AColor(0.0f, 0.0f, 0.0f, 1.0f), "low");
    expectColor(high, AColor(1.0f, 1.0f, 1.0f, 1.0f), "high");
  }
}

// The square's corners (-3, -3), (3, -3), (3, 3), (-3, 3) coloured red, green, blue and white
// through the corner indices of its two triangles.
TEST(VertexColors, AMeshBlendsItsCornerColours) {
  // Declared outside the setup callback because the material is given its texture there and is
  // still needed while the image renders.
  uvw_render::TextureMaterial mtl;
  const auto pixels = uvw_render::render({"nyra_TexMaya"}, [&](render_test::OriginCamera& renderer,
                                                              const uvw_render::Setter& set) {
    NyraPlugin* node = uvw_render::addSquare(renderer, set, &mtl, Transform(1), 1, [](const Vector&) {
      return Vector(0.0f, 0.0f, 0.0f);
    });
    NyraPlugin* tex = renderer.new_plugin("TexMeshVertexColor", L"/vc");
    // A failed ASSERT returns from this callback alone and not from the test, so it guards the
    // dereferences below while the checks after the render still run.
    ASSERT_TRUE(node && tex);
    auto* colors = new DefColorListParam("colors");
    colors->setCount(4);
    (*colors)[0] = Color(1.0f, 0.0f, 0.0f);
    (*colors)[1] = Color(0.0f, 1.0f, 0.0f);
    (*colors)[2] = Color(0.0f, 0.0f, 1.0f);
    (*colors)[3] = Color(1.0f, 1.0f, 1.0f);
    set(tex, colors);
    auto* faces = new DefIntListParam("faces");
    faces->setCount(6);
    // Both triangles share corners 0 and 2, the diagonal from (-3, -3) to (3, 3). This order fixes
    // which formula applies on which side of it in the expected colours.
    const int f[6] = {0, 1, 2, 0, 2, 3};
    for (int i = 0; i < 6; ++i) (*faces)[i] = f[i];
    set(tex, faces);
    mtl.texture = static_cast<TextureInterface*>(tex->newInterface(EXT_TEXTURE));
  });
  // Checked with ASSERT because the loop below indexes the buffer by row and column and would read
  // past a shorter one.
  ASSERT_EQ(pixels.size(), size_t(uvw_render::kWidth * uvw_render::kHeight));
  int judged = 0;
  for (int y = 0; y < uvw_render::kHeight; ++y)
    for (int x = 0; x < uvw_render::kWidth; ++x) {
      const Vector d = uvw_render::pixelDirection(x, y);
      // Scales the view direction until it meets the plane z = -5. The camera sits at the origin,
      // so the scaled x and y are the hit position on the square.
      const float px = d.x * 5.0f / -d.z, py = d.y * 5.0f / -d.z;
      // Leaves out pixels near the square's outline at 3 and near the diagonal, where a pixel may
      // touch the background or both triangles and one exact colour cannot be expected.
      if (std::fabs(px) > 2.8f || std::fabs(py) > 2.8f || std::fabs(px - py) < 0.3f) continue;
      // Barycentric weights of the plane point in its triangle (x = y is the shared edge).
      const float s = (px + 3.0f) / 6.0f, t = (py + 3.0f) / 6.0f;
      Color want;
      // At (1.5, -1.5), s is 0.75 and t is 0.25, so red, green and blue weigh 0.25, 0.5 and 0.25.
      // At (-1.5, 1.5) the white corner weighs 0.5, which gives (0.75, 0.5, 0.75).
      if (s > t)  // corners 0, 1, 2
        want = Color(1.0f - s, s - t, t);
      else  // corners 0, 2, 3
        want = Color(1.0f - t, 0.0f, s) + Color(t - s, t - s, t - s);
      const Color& got = pixels[size_t(y * uvw_render::kWidth + x)];
      EXPECT_NEAR(got.r, want.r, 2e-3) << x << "," << y;
      EXPECT_NEAR(got.g, want.g, 2e-3) << x << "," << y;
      EXPECT_NEAR(got.b, want.b, 2e-3) << x << "," << y;
      ++judged;
    }
  // Guards against the skip condition rejecting nearly everything, which would let the test pass
  // without comparing colours.
  EXPECT_GT(judged, 300);
}

}  // namespace
