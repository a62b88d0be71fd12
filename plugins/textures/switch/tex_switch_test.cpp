// nyra_TexSwitch as the plug-in manager loads it, the switch tables of its five types over test
// nodes and hits, and two meshes under two nodes rendered through the core with one switching
// material.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/geom_gen.h"
#include "core/mapped_surface.h"
#include "plugins/textures/base/texture_checks.h"
#include "plugins/textures/base/texture_test_kit.h"
#include "plugins/textures/base/uvw_render_kit.h"
#include "plugins/textures/switch/tex_switch.h"
#include "sdk/params/list_params.h"
#include "tests/plugins/loaded_library.h"

namespace {

using namespace NUtils;
using namespace nyra_TexSwitch;
using NyraTextureTest::ConstFloatTex;
using NyraTextureTest::ConstTex;
using NyraTextureTest::Made;
using NyraTextureTest::RecordRenderer;

// A scene node whose geometry generator answers its key.
struct TestNode : PluginBase, GeomGenInterface {
  explicit TestNode(int key) : key(key) {}
  // The cast to GeomGenInterface selects the right base of an object that has two; every other id
  // falls through to PluginBase.
  PluginInterface* newInterface(InterfaceID id) override {
    return id == EXT_GEOM_GEN ? static_cast<GeomGenInterface*>(this) : PluginBase::newInterface(id);
  }
  PluginBase* getPlugin() override { return this; }
  int compileGeometry(NyraRenderer*) override { return 1; }
  int clearGeometry(NyraRenderer*) override { return 1; }
  // Ignores the context, so a test fixes in advance which key the node reports when a switch
  // builds its table.
  int getGeometry(const NyraContext&) override { return key; }
  int getMtlID(const NyraContext&) override { return 0; }
  int key;
};

// The shade data of a hit on an object of the node with that key.
struct TestHit : NyraShadeData, DefaultNyraShadeData {
  explicit TestHit(int key) : key(key) {}
  PluginInterface* newInterface(InterfaceID id) override {
    return id == EXT_DEFAULT_SHADE_DATA ? static_cast<DefaultNyraShadeData*>(this) : NyraShadeData::newInterface(id);
  }
  // A hit counts as lying on a TestNode when both carry the same number; a number that no listed
  // node has makes it a hit elsewhere.
  int getNodeKey(const NyraContext*) override { return key; }
  int key;
};

// A plug-in that answers no texture interface.
struct NoTexture : PluginBase {};

// Pairs one switch of type T with the renderer its frame calls take, so each case starts from
// fresh parameters. Set the lists before calling frameBegin: the table that the lookups use is
// built there, and a list set later has no effect until the next frameBegin.
template <class T>
struct Switch {
  RecordRenderer renderer;
  Made<T> sw;
  // Null entries are added like any other, so a list can hold a gap at a chosen position.
  void list(const char* name, const std::vector<PluginBase*>& plugins) {
    auto* p = new DefPluginListParam(name);
    for (PluginBase* b : plugins) p->addPlugin(b);
    sw.set(p);
  }
  // The number at position i belongs to the node at position i of the nodes list.
  void values(const std::vector<int>& v) {
    auto* p = new DefIntListParam("values");
    // The count must come first, because the loop below writes by index into elements that have to
    // exist.
    p->setCount(int(v.size()));
    for (size_t i = 0; i < v.size(); ++i) (*p)[int(i)] = v[i];
    sw.set(p);
  }
};

// The context keeps only a pointer to the hit, so the hit must outlive the returned context.
NyraContext hitOn(TestHit* hit) {
  NyraContext rc;
  rc.isData.shadeData = hit;
  return rc;
}

// Each case runs one switch through a whole frame: set the lists, begin the frame, look up, end
// the frame, look up again. The key is looked up among the nodes, and the texture at the same
// position gives the colour.
TEST(TexSwitch, SelectsByTheHitNodesKey) {
  // The keys are neither sorted nor equal to list positions, so a switch that confused a key with
  // an index, or reordered the nodes, would give the wrong colour.
  TestNode a(30), b(10), c(20);
  NoTexture plain;
  ConstTex red(AColor(1.0f, 0.0f, 0.0f, 1.0f)), green(AColor(0.0f, 1.0f, 0.0f, 1.0f)),
      blue(AColor(0.0f, 0.0f, 1.0f, 1.0f)), fallback(AColor(0.5f, 0.5f, 0.5f, 1.0f));
  struct Case {
    const char* what;
    std::vector<PluginBase*> nodes, textures;
    bool withDefault;
    int key;  // 0: no shade data
    AColor expected;
  };
  // Opaque black, with alpha 1, is the result when there is neither a match nor a default. It
  // differs from the fallback grey, so the two outcomes can't be confused.
  const AColor black(0.0f, 0.0f, 0.0f, 1.0f);
  const Case cases[] = {
      {"the first node", {&a, &b, &c}, {&red, &green, &blue}, true, 30, red.color},
      {"the second node", {&a, &b, &c}, {&red, &green, &blue}, true, 10, green.color},
      {"the third node", {&a, &b, &c}, {&red, &green, &blue}, true, 20, blue.color},
      {"a node not listed", {&a, &b, &c}, {&red, &green, &blue}, true, 99, fallback.color},
      {"a node not listed, no default", {&a, &b, &c}, {&red, &green, &blue}, false, 99, black},
      {"no shade data", {&a, &b, &c}, {&red, &green, &blue}, true, 0, fallback.color},
      // The shorter list counts: c has no texture.
      {"more nodes than textures", {&a, &b, &c}, {&red, &green}, true, 20, fallback.color},
      {"more textures than nodes", {&a}, {&red, &green, &blue}, true, 10, fallback.color},
      // A node left out keeps the positions of the others.
      {"a null node", {nullptr, &b}, {&red, &green}, true, 10, green.color},
      {"a node that is no generator", {&plain, &b}, {&red, &green}, true, 10, green.color},
      // A matching entry whose input is no texture gives opaque black, not the default.
      {"an entry that is no texture", {&a, &b}, {&red, &plain}, true, 10, black},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Switch<TexSwitch> s;
    s.list("nodes", k.nodes);
    s.list("textures", k.textures);
    // Without this call the parameter stays unset, which is what the case without a default needs.
    if (k.withDefault) s.sw.setPlugin("default_texture", &fallback);
    s.sw->frameBegin(&s.renderer);
    TestHit hit(k.key);
    // Key 0 leaves the context without the hit, so the switch has no shade data to ask for a node
    // key.
    const NyraContext rc = k.key ? hitOn(&hit) : NyraContext();
    NyraTextureTest::expectColor(s.sw->getTexColor(rc), k.expected, k.what);
    // After the frame every lookup takes the default.
    s.sw->frameEnd(&s.renderer);
    // Even a key that matched during the frame must no longer select its texture, so the expected
    // colour depends only on whether a default is set.
    NyraTextureTest::expectColor(s.sw->getTexColor(rc), k.withDefault ? fallback.color : black, "after the frame");
  }
}

// Bounds cover the listed inputs only, channel by channel, while gradients come from the one input
// that the hit selects. The colour and float switches go through the same steps.
TEST(TexSwitch, BoundsAndGradientsOfTheListedInputs) {
  TestNode a(1), b(2);
  ConstTex dark(AColor(0.1f, 0.2f, 0.3f, 1.0f), Vector(1.0f, 0.0f, 0.0f)), bright(AColor(0.9f, 0.8f, 0.7f, 0.5f));
  // The value 5 lies far outside both listed textures, so it would show up in the bounds if the
  // default were counted.
  ConstTex wide(AColor(5.0f, 5.0f, 5.0f, 5.0f));
  Switch<TexSwitch> s;
  s.sw.setPlugin("default_texture", &wide);
  s.sw->frameBegin(&s.renderer);
  AColor lo, hi;
  // An empty table: zero bounds, whatever the default.
  s.sw->getTexColorBounds(lo, hi);
  NyraTextureTest::expectColor(lo, AColor(0.0f, 0.0f, 0.0f, 0.0f), "empty low");
  NyraTextureTest::expectColor(hi, AColor(0.0f, 0.0f, 0.0f, 0.0f), "empty high");
  s.list("nodes", {&a, &b});
  s.list("textures", {&dark, &bright});
  // A second frameBegin, with no frameEnd in between, must rebuild the table from the lists set
  // since the first.
  s.sw->frameBegin(&s.renderer);
  s.sw->getTexColorBounds(lo, hi);
  // Each channel takes its own minimum: red, green and blue come from dark, but alpha comes from
  // bright, as 0.5 is below 1.0. The upper bound mixes the two the other way round.
  NyraTextureTest::expectColor(lo, AColor(0.1f, 0.2f, 0.3f, 0.5f), "low");
  NyraTextureTest::expectColor(hi, AColor(0.9f, 0.8f, 0.7f, 1.0f), "high");
  // Key 1 selects dark, whose gradient has x = 1; key 7 matches neither node, and its gradient is
  // zero.
  TestHit onA(1), elsewhere(7);
  const Vector g = s.sw->getColorBumpGradient(hitOn(&onA));
  EXPECT_EQ(g.x, 1.0f);
  const Vector none = s.sw->getColorBumpGradient(hitOn(&elsewhere));
  EXPECT_EQ(none.x, 0.0f);

  Switch<TexSwitchFloat> f;
  ConstFloatTex one(1.0f), three(3.0f);
  f.sw->frameBegin(&f.renderer);
  float flo, fhi;
  f.sw->getTexFloatBounds(flo, fhi);
  EXPECT_EQ(flo, 0.0f);
  EXPECT_EQ(fhi, 0.0f);
  f.list("nodes", {&a, &b});
  // The larger value stands first, so bounds taken by position instead of by comparison would come
  // out reversed.
  f.list("textures", {&three, &one});
  f.sw->frameBegin(&f.renderer);
  f.sw->getTexFloatBounds(flo, fhi);
  EXPECT_EQ(flo, 1.0f);
  EXPECT_EQ(fhi, 3.0f);
  EXPECT_EQ(f.sw->getTexFloat(hitOn(&onA)), 3.0f);
  // No default texture was set on this switch, so a hit that matches nothing reads 0.
  EXPECT_EQ(f.sw->getTexFloat(hitOn(&elsewhere)), 0.0f);
}

// The integer switch takes plain numbers instead of textures. The negative key shows that a key is
// only compared for equality and has no reserved sign.
TEST(TexSwitchInt, ValuesByNodeAndTheDefault) {
  TestNode a(4), b(-2);
  struct Case {
    const char* what;
    bool withValues;
    int key, expected;
  };
  const Case cases[] = {
      {"node b", true, -2, 7},
      {"node a", true, 4, 3},
      {"another node", true, 5, 11},
      // Without values every object gets the default.
      {"no values", false, -2, 11},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Switch<TexSwitchInt> s;
    s.list("nodes", {&a, &b});
    // Node a gets 3 and node b gets 7, by position; 11 differs from both, so a result of 11 can
    // only be the default.
    if (k.withValues) s.values({3, 7});
    s.sw.setInt("default", 11);
    s.sw->frameBegin(&s.renderer);
    TestHit hit(k.key);
    EXPECT_EQ(s.sw->getTexInt(hitOn(&hit)), k.expected);
  }
}

// Two ways of having no result both end in the identity: the matrix switch matches a node whose
// entry is no texture, and the transform switch has no lists at all.
TEST(TexSwitchMatrixAndTransform, IdentityWithoutASelection) {
  TestNode a(1);
  NoTexture plain;
  TestHit onA(1), elsewhere(2);
  Switch<TexSwitchMatrix> m;
  m.list("nodes", {&a});
  m.list("textures", {&plain});
  m.sw->frameBegin(&m.renderer);
  const Matrix got = m.sw->getTexMatrix(hitOn(&onA));
  // Two diagonal elements and one off the diagonal are enough to tell the identity from a zero
  // matrix.
  EXPECT_EQ(got[0].x, 1.0f);
  EXPECT_EQ(got[1].y, 1.0f);
  EXPECT_EQ(got[0].y, 0.0f);
  Switch<TexSwitchTransform> t;
  t.sw->frameBegin(&t.renderer);
  const Transform tm = t.sw->getTexTransform(hitOn(&elsewhere));
  EXPECT_EQ(tm.m[2].z, 1.0f);
  EXPECT_EQ(tm.offs.x, 0.0f);
}

// Loads the built library and compares what it declares with a fixed table, then creates one
// instance of each type. Names, ids, parameter order and parameter types are all pinned here, so a
// change to any of them in the plug-in needs a matching change in the rows.
TEST(SwitchLibrary, FiveTypesNewestFirst) {
  plugin_testing::LoadedLibrary lib(NyraTextureTest::texturePluginPath("nyra_TexSwitch.so").c_str());
  // A fatal check, since the lines below dereference the library.
  ASSERT_NE(lib.get(), nullptr);
  EXPECT_STREQ(lib.get()->getName(), "SwitchTextures");
  EXPECT_STREQ(lib.get()->getDescription(),
               "Textures that switch their output between different values based on the object being shaded");
  struct Row {
    const char* name;
    PluginID id;
    InterfaceID main;
    std::vector<std::pair<const char*, int>> params;
  };
  // The rows are compared by index, so they must stand in the order in which the library lists its
  // descriptors.
  const Row rows[] = {
      {"TexSwitchInt", 2009100803, EXT_TEXTURE_INT,
       {{"nodes", paramtype_object}, {"values", paramtype_int}, {"default", paramtype_int}}},
      {"TexSwitchTransform", 2010100106, EXT_TEXTURE_TRANSFORM,
       {{"nodes", paramtype_object}, {"textures", paramtype_object}, {"default_texture", paramtype_texture_transform}}},
      {"TexSwitchMatrix", 2010100105, EXT_TEXTURE_MATRIX,
       {{"nodes", paramtype_object}, {"textures", paramtype_object}, {"default_texture", paramtype_texture_matrix}}},
      {"TexSwitchFloat", 2009100802, EXT_TEXTURE_FLOAT,
       {{"nodes", paramtype_object}, {"textures", paramtype_object}, {"default_texture", paramtype_texture_float}}},
      {"TexSwitch", 2009100801, EXT_TEXTURE,
       {{"nodes", paramtype_object}, {"textures", paramtype_object}, {"default_texture", paramtype_texture}}},
  };
  const auto descs = lib.descriptors();
  // Must be fatal: the loop uses the descriptor index to read the rows, and a longer descriptor
  // list would run past their end.
  ASSERT_EQ(descs.size(), std::size(rows));
  for (size_t i = 0; i < descs.size(); ++i) {
    const Row& r = rows[i];
    SCOPED_TRACE(r.name);
    auto* d = static_cast<NyraPluginDesc*>(descs[i]);
    EXPECT_STREQ(d->getName(), r.name);
    EXPECT_EQ(d->getPluginID(), r.id);
    EXPECT_TRUE(d->supportsInterface(r.main));
    EXPECT_TRUE(d->supportsInterface(EXT_NYRA_PLUGIN));
    // Each type must also refuse an interface that isn't its own: TexSwitch is asked for the float
    // texture, the other four for the colour texture.
    EXPECT_FALSE(d->supportsInterface(r.main == EXT_TEXTURE ? EXT_TEXTURE_FLOAT : EXT_TEXTURE));
    // Fatal for the same reason as the descriptor count, as the loop indexes both parameter lists
    // with k.
    ASSERT_EQ(d->paramListDesc->getParamCount(), int(r.params.size()));
    for (size_t k = 0; k < r.params.size(); ++k) {
      const NyraParamDecl& decl = d->paramListDesc->getParamDecl(int(k));
      EXPECT_EQ(decl.name, r.params[k].first);
      EXPECT_EQ(decl.type, r.params[k].second) << decl.name;
      // List parameters are declared with count 0 and single values with -1. For TexSwitchInt,
      // nodes and values give 0 and default gives -1.
      EXPECT_EQ(decl.count, decl.name == "nodes" || decl.name == "textures" || decl.name == "values" ? 0 : -1)
          << decl.name;
      EXPECT_FALSE(decl.hasDescription) << decl.name;
    }
    plugin_testing::Instance instance(lib, r.name);
    ASSERT_NE(instance.plugin, nullptr);
    PluginInterface* main = instance.as<PluginInterface>(r.main);
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->getInterfaceID(), r.main);
    // The interface must lead back to the very object it was taken from. The cast brings both
    // pointers to the same base type before they are compared.
    EXPECT_EQ(main->getPlugin(), static_cast<PluginBase*>(instance.plugin));
  }
}

// Two mesh squares side by side under two nodes share a material whose colour is a TexSwitch over
// the two nodes; a third square's node is not listed. The keys the nodes give at frame begin are
// the keys their objects' shade data give at shading time.
TEST(SwitchRender, EachNodeShowsItsOwnInput) {
  // The material and the three textures are declared outside the callback because the scene keeps
  // raw pointers to them while it renders.
  uvw_render::TextureMaterial mtl;
  ConstTex red(AColor(1.0f, 0.0f, 0.0f, 1.0f)), green(AColor(0.0f, 1.0f, 0.0f, 1.0f)),
      grey(AColor(0.5f, 0.5f, 0.5f, 1.0f));
  const auto pixels = uvw_render::render({"nyra_TexSwitch"}, [&](render_test::OriginCamera& renderer,
                                                                  const uvw_render::Setter& set) {
    // Squares of width 2 scaled from the kit's: x in [-3, -1], [-1, 1] and [1, 3].
    NyraPlugin* nodes[3];
    // The offsets put the square centres at x = -2, 0 and 2. The scale of one third brings the
    // width to 2, so neighbours touch at x = -1 and x = 1.
    for (int i = 0; i < 3; ++i) {
      const Transform tm(Matrix(Vector(1.0f / 3.0f, 0.0f, 0.0f), Vector(0.0f, 1.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f)),
                         Vector(-2.0f + 2.0f * float(i), 0.0f, 0.0f));
      nodes[i] = uvw_render::addSquare(renderer, set, &mtl, tm, 0, [](const Vector& p) { return p; });
      ASSERT_NE(nodes[i], nullptr);
    }
    NyraPlugin* sw = renderer.new_plugin("TexSwitch", L"/switch");
    ASSERT_NE(sw, nullptr);
    // Only the outer squares are listed. The third square therefore has list position 1 and takes
    // the second texture, green, while the middle one falls to the grey default.
    auto* listed = new DefPluginListParam("nodes");
    listed->addPlugin(nodes[0]);
    listed->addPlugin(nodes[2]);
    set(sw, listed);
    auto* textures = new DefPluginListParam("textures");
    textures->addPlugin(&red);
    textures->addPlugin(&green);
    set(sw, textures);
    set(sw, new DefPluginParam("default_texture", &grey));
    // The material reads the switch through its texture interface, so this comes after the switch
    // has been created.
    mtl.texture = static_cast<TextureInterface*>(sw->newInterface(EXT_TEXTURE));
  });
  // A wrong size must stop the test here, before the loops index the pixels.
  ASSERT_EQ(pixels.size(), size_t(uvw_render::kWidth * uvw_render::kHeight));
  int seen[3] = {0, 0, 0};
  for (int y = 0; y < uvw_render::kHeight; ++y)
    for (int x = 0; x < uvw_render::kWidth; ++x) {
      const Vector d = uvw_render::pixelDirection(x, y);
      // Extends the pixel's ray to depth 5 along -z, where the squares are expected. A direction
      // of (0.4, 0, -1) gives x = 2, the centre of the third square.
      const float worldX = d.x * 5.0f / -d.z;
      // Pixels within 0.05 of a shared edge get -1 and are skipped, since they may show either
      // neighbour. For example, x = 0.97 is skipped and x = 1.1 belongs to square 2.
      const int square = worldX < -1.05f ? 0 : worldX > 1.05f ? 2 : worldX > -0.95f && worldX < 0.95f ? 1 : -1;
      if (square < 0) continue;
      const Color expected = square == 0 ? red.color.color : square == 2 ? green.color.color : grey.color.color;
      const Color& p = pixels[size_t(y * uvw_render::kWidth + x)];
      // Red and green alone tell the three colours apart: (1, 0), (0, 1) and (0.5, 0.5).
      EXPECT_EQ(p.r, expected.r) << x << ", " << y;
      EXPECT_EQ(p.g, expected.g) << x << ", " << y;
      ++seen[square];
    }
  // Without this count the test would also pass if a square covered no tested pixel.
  for (int n : seen) EXPECT_GT(n, 50);
}

}  // namespace
