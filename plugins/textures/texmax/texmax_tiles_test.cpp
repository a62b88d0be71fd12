// TexTiles, TexBezierCurve and MtlObjBBox on filled contexts, and tiles rendered on a mesh plane.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "plugins/textures/base/texture_checks.h"
#include "plugins/textures/base/texture_test_kit.h"
#include "plugins/textures/base/uvw_render_kit.h"
#include "plugins/textures/texmax/bezier_curve.h"
#include "plugins/textures/texmax/mtl_obj_bbox.h"
#include "plugins/textures/texmax/tiles.h"
#include "sdk/params/list_params.h"
#include "tests/materials/material_fixtures.h"

namespace NyraTextureTest {
namespace {

using nyra_TexMax::MtlObjBBox;
using nyra_TexMax::MtlObjBBoxCache;
using nyra_TexMax::TexBezierCurve;
using nyra_TexMax::TexTiles;
using nyra_TexMax::TileRandom;

TEST(TexTiles, TheRandomSequenceOfItsTables) {
  TileRandom zero(0);
  EXPECT_EQ(zero.state(), 11u);
  EXPECT_NEAR(zero.draw(), 0.000989199616f, 1e-12);
  EXPECT_NEAR(zero.draw(), 0.292133301f, 1e-8);
  EXPECT_NEAR(zero.draw(), 0.800866365f, 1e-8);
  // A negative seed is sign-extended: not the 48-bit value of the same bits.
  TileRandom negative(-1);
  SineRand48 masked;
  masked.setSeed(uint64_t(int64_t(-1)));
  masked.step();
  EXPECT_NE(negative.state(), masked.state);
  EXPECT_NE(TileRandom(-1).draw(), TileRandom(1).draw());
}

Made<TexTiles>& layout(Made<TexTiles>& t, float across, float down, float gap) {
  t.setFloat("horizontal_count", across);
  t.setFloat("vertical_count", down);
  t.setFloat("horizontal_gap", gap);
  t.setFloat("vertical_gap", gap);
  return t;
}

TEST(TexTiles, HolesAndTheirTable) {
  {
    // Seed 0 draws 0.00099 first: with holes 1 the tile of key 0 is a hole.
    Made<TexTiles> t;
    t.setInt("holes", 1);
    t->frameBegin(nullptr);
    ASSERT_TRUE(t->holeTable.count(0));
    EXPECT_EQ(t->holeTable.at(0), 1);
  }
  ConstTex black(AColor(0.0f, 0.0f, 0.0f, 1.0f)), white(AColor(1.0f, 1.0f, 1.0f, 1.0f));
  for (int holes : {0, 100}) {
    Made<TexTiles> t;
    layout(t, 3.0f, 2.0f, 0.0f).setInt("holes", holes);
    t.setPlugin("color_mortar", &black);
    t.setPlugin("color_tiles", &white);
    t->frameBegin(nullptr);
    int mortar = 0, n = 0;
    for (float u = 0.05f; u < 1.0f; u += 0.1f)
      for (float v = 0.05f; v < 1.0f; v += 0.1f, ++n) mortar += t->evalUVW(NyraContext(), Vector(u, v, 0.0f)).color.r < 0.5f;
    EXPECT_EQ(mortar, holes == 0 ? 0 : n) << holes;
  }
  {
    // Column numColumns of a row and column 0 of the next share a key: one entry for both.
    Made<TexTiles> t;
    layout(t, 3.0f, 4.0f, 0.0f);
    t->frameBegin(nullptr);
    const int rows = t->numRows + 1, columns = t->numColumns + 1;
    EXPECT_EQ(int(t->holeTable.size()), rows * columns - t->numRows);
    EXPECT_EQ(int(t->rowShifts.size()), rows);
  }
  {
    // Too many tiles for the table: no holes, one warning.
    RecordRenderer renderer;
    Made<TexTiles> t;
    layout(t, 100000.0f, 100000.0f, 0.0f).setInt("holes", 50);
    t->frameBegin(&renderer);
    EXPECT_TRUE(t->holeTable.empty());
    int warned = 0;
    for (const std::string& line : renderer.progress.lines) warned += line.rfind("TexTiles:", 0) == 0;
    EXPECT_EQ(warned, 1);
  }
}

// The odd rows' offset of a preset, read off where the tile column changes along a row.
float oddRowOffset(int pattern) {
  Made<TexTiles> t;
  layout(t, 4.0f, 2.0f, 0.0f).setInt("pattern_type", pattern);
  t->frameBegin(nullptr);
  // Rows modified by a row change of 0.5 hold twice the tiles.
  const float across = pattern == 3 || pattern == 6 || pattern == 7 ? 8.0f : 4.0f;
  int key0 = 0, key = 0;
  float value = 0.0f;
  t->locateTile(Vector(0.0f, 0.75f, 0.0f), TexTiles::Mode::color, key0, value);
  for (float a = 1e-4f; a < 1.0f; a += 1e-4f) {
    t->locateTile(Vector(a, 0.75f, 0.0f), TexTiles::Mode::color, key, value);
    if (key != key0) return 1.0f - a * across;
  }
  return -1.0f;
}

TEST(TexTiles, ThePresetsShiftTheOddRows) {
  struct Case {
    int pattern;
    float offset;  // modulo one tile
  };
  for (const Case& c : {Case{1, 0.5f}, {3, 0.5f}, {4, 0.75f}, {5, 0.0f}, {6, 0.5f}, {7, 0.0f}, {0, 0.0f}, {-1, 0.0f},
                        {8, 0.0f}})
    EXPECT_NEAR(oddRowOffset(c.pattern), c.offset, 2e-3) << c.pattern;
}

TEST(TexTiles, SymmetryVoidCellsAndTheGuardedCounts) {
  ConstTex mortar(AColor(0.1f, 0.2f, 0.3f, 1.0f)), tiles(AColor(0.9f, 0.8f, 0.7f, 1.0f));
  NyraContext rc;
  {
    Made<TexTiles> t;
    layout(t, 3.0f, 2.0f, 8.0f).setPlugin("color_mortar", &mortar);
    t.setPlugin("color_tiles", &tiles);
    t->frameBegin(nullptr);
    for (float u = 0.013f; u < 1.0f; u += 0.07f)
      for (float v = 0.021f; v < 1.0f; v += 0.09f) {
        const AColor c = t->evalUVW(rc, Vector(u, v, 0.0f));
        expectColor(t->evalUVW(rc, Vector(-u, v, 0.0f)), c, "-u", 0.0);
        expectColor(t->evalUVW(rc, Vector(u + 1.0f, v, 0.0f)), c, "u + 1", 1e-6);
        expectColor(t->evalUVW(rc, Vector(u, -v, 0.0f)), c, "-v", 0.0);
      }
    AColor low, high;
    t->evalUVWBounds(low, high);
    EXPECT_EQ(low.alpha, -1e18f);
    EXPECT_EQ(high.color.r, 1e18f);
  }
  {
    // Every row changed by 0: every cell void.
    Made<TexTiles> t;
    t.setInt("row_modify", 1);
    t.setFloat("row_change", 0.0f);
    t->frameBegin(nullptr);
    expectColor(t->evalUVW(rc, Vector(0.3f, 0.6f, 0.0f)), AColor(0.0f, 0.0f, 0.0f, 0.0f), "void", 0.0);
    const Vector g = t->evalUVWBumpGradient(rc, Vector(0.3f, 0.6f, 0.0f), Vector(0.01f, 0.01f, 0.0f));
    EXPECT_EQ(g.x + g.y + g.z, 0.0f);
  }
  {
    // per_row 0 affects no row: the layout of no modification.
    Made<TexTiles> plain, zero;
    layout(plain, 3.0f, 2.0f, 5.0f);
    layout(zero, 3.0f, 2.0f, 5.0f).setInt("row_modify", 1);
    zero.setInt("per_row", 0);
    zero.setFloat("row_change", 0.5f);
    plain->frameBegin(nullptr);
    zero->frameBegin(nullptr);
    for (float u = 0.05f; u < 1.0f; u += 0.1f)
      expectColor(zero->evalUVW(rc, Vector(u, 0.7f, 0.0f)), plain->evalUVW(rc, Vector(u, 0.7f, 0.0f)), "per_row 0", 0.0);
  }
}

TEST(TexTiles, TheBumpGradientOfAnEdge) {
  ConstTex mortar(AColor(0.2f, 0.2f, 0.2f, 1.0f), Vector(1.0f, 2.0f, 3.0f));
  ConstTex tiles(AColor(0.8f, 0.8f, 0.8f, 1.0f), Vector(-1.0f, 0.5f, 0.25f));
  Made<TexTiles> t;
  layout(t, 2.0f, 2.0f, 10.0f).setPlugin("color_mortar", &mortar);
  t.setPlugin("color_tiles", &tiles);
  t->frameBegin(nullptr);
  NyraContext rc;
  const Vector step(0.02f, 0.02f, 0.0f);
  // Inside a tile, away from its edges: the tiles' own gradient.
  const Vector inside = t->evalUVWBumpGradient(rc, Vector(0.25f, 0.25f, 0.0f), step);
  EXPECT_NEAR(inside.x, -1.0f, 1e-6);
  EXPECT_NEAR(inside.y, 0.5f, 1e-6);
  // Just left of a tile's right edge: one step to the right is mortar.
  float right = 0.0f;
  for (float u = 0.25f; u < 0.5f; u += 0.001f) {
    int key;
    float value;
    if (t->locateTile(Vector(u + 0.02f, 0.25f, 0.0f), TexTiles::Mode::lenient, key, value) == 0) {
      right = u;
      break;
    }
  }
  ASSERT_GT(right, 0.25f);
  const Vector edge = t->evalUVWBumpGradient(rc, Vector(right, 0.25f, 0.0f), step);
  // gU = (0 - 1) / du, gx = -gU * 0.01, times the intensity step 0.6.
  EXPECT_NEAR(edge.x, -1.0f + 0.01f / 0.02f * 0.6f, 1e-5);
  EXPECT_NEAR(edge.z, 0.25f, 1e-6);
}

// The plane's u runs from about 0.1 to 1.9, v from 0.27 to 0.73: 2 x 1 tiles per unit square with
// gaps of 10, white tiles on black mortar.
TEST(TexTilesRender, MortarLinesLieWhereTheCountsAndGapsPutThem) {
  const std::vector<Color> pixels = uvw_render::renderPlane({"nyra_TexMax"}, "TexTiles", [](const uvw_render::PlaneScene& s) {
    s.set(s.tex, new DefRealParam("horizontal_count", 2.0));
    s.set(s.tex, new DefRealParam("vertical_count", 1.0));
    s.set(s.tex, new DefRealParam("horizontal_gap", 10.0));
    s.set(s.tex, new DefRealParam("vertical_gap", 10.0));
    s.set(s.tex, new DefAColorParam("color_mortar", AColor(0.0f, 0.0f, 0.0f, 1.0f)));
    s.set(s.tex, new DefAColorParam("color_tiles", AColor(1.0f, 1.0f, 1.0f, 1.0f)));
  });
  ASSERT_EQ(pixels.size(), size_t(uvw_render::kWidth * uvw_render::kHeight));
  const float W = 2.1f, H = 1.1f, e = W * 0.1f, f = H * 0.1f;
  int mortar = 0, tiles = 0;
  for (int y = 0; y < uvw_render::kHeight; ++y)
    for (int x = 0; x < uvw_render::kWidth; ++x) {
      const float u = uvw_render::planeU(x, y), v = uvw_render::planeV(x, y);
      const float a = u - std::floor(u), b = v - std::floor(v);
      // The view sees row 0 alone.
      const float fx = a * W - std::floor(a * W), fy = b * H - std::floor(b * H);
      const float mx = uvw_render::kPixelU * W, my = uvw_render::kPixelV * H;
      const bool clearTile = fx > e + mx && fx < 1.0f - e - mx && fy > f + my && fy < 1.0f - f - my;
      const bool clearMortar = (fx < e - mx || fx > 1.0f - e + mx) && fy > f + my && fy < 1.0f - f - my;
      const float p = pixels[size_t(y * uvw_render::kWidth + x)].r;
      if (clearTile) {
        ++tiles;
        EXPECT_NEAR(p, 1.0f, 1e-5) << x << "," << y;
      } else if (clearMortar) {
        ++mortar;
        EXPECT_NEAR(p, 0.0f, 1e-5) << x << "," << y;
      }
    }
  EXPECT_GT(tiles, 200);
  EXPECT_GT(mortar, 20);
}

// ---- TexBezierCurve ----

struct BoundedFloat : ConstFloatTex {
  BoundedFloat(float v, float lo, float hi) : ConstFloatTex(v) {
    low = lo;
    high = hi;
  }
};

Made<TexBezierCurve>& withPoints(Made<TexBezierCurve>& c, const std::vector<float>& points, const std::vector<int>& types) {
  auto* p = new DefFloatListParam("points");
  for (float v : points) p->table().append(v);
  c.set(p);
  auto* t = new DefIntListParam("types");
  for (int v : types) t->table().append(v);
  c.set(t);
  return c;
}

// The core begins a frame's plug-ins after those they refer to: a curve made before its input
// (a colour-to-float conversion of a grey of 0.8) finds the input's range at its frame begin, and
// its table of two nodes over that range makes the identity curve's bounds 0 and 0.8.
TEST(TexBezierCurve, FrameBeginsAfterAnInputMadeAfterIt) {
  NyraMaterialTest::RenderFixture f;
  ASSERT_TRUE(f.load("TexMax"));
  Plugin* curve = f.make("TexBezierCurve");
  Plugin* input = f.make("TexColorToFloat");
  ASSERT_TRUE(curve && input);
  auto* curvePart = static_cast<NyraPluginInterface*>(curve->newInterface(EXT_NYRA_PLUGIN));
  auto* inputPart = static_cast<NyraPluginInterface*>(input->newInterface(EXT_NYRA_PLUGIN));
  DefAColorParam grey("input", AColor(0.8f, 0.8f, 0.8f, 1.0f));
  inputPart->setParameter(&grey);
  DefPluginParam inputFloat("input_float", input);
  DefFloatListParam points("points");
  for (float v : {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f}) points.table().append(v);
  DefIntListParam types("types");
  types.table().append(0);
  types.table().append(0);
  DefIntParam nodes("num_bezier_points", 2);
  for (NyraPluginParameter* p : std::initializer_list<NyraPluginParameter*>{&inputFloat, &points, &types, &nodes})
    curvePart->setParameter(p);
  ASSERT_TRUE(f.begin(1));
  float lo = -1.0f, hi = -1.0f;
  static_cast<TextureFloatInterface*>(curve->newInterface(EXT_TEXTURE_FLOAT))->getTexFloatBounds(lo, hi);
  EXPECT_NEAR(lo, 0.0f, 1e-5f);
  EXPECT_NEAR(hi, 0.8f, 1e-5f);
}

TEST(TexBezierCurve, CurvesAndTheirEnds) {
  {
    // Two free points: the identity inside, flat outside whatever the end tangents.
    for (int tangents : {0, 1}) {
      Made<TexBezierCurve> c;
      withPoints(c, {0, 0, -0.5f, -0.5f, 0.5f, 0.5f, 1, 1, -0.5f, -0.5f, 0.5f, 0.5f}, {0, 0});
      c.setInt("use_end_tangents", tangents);
      c->frameBegin(nullptr);
      for (float x : {0.1f, 0.37f, 0.5f, 0.93f}) EXPECT_NEAR(c->curve(x), x, 1e-4) << x;
      EXPECT_EQ(c->curve(-1.0f), 0.0f);
      EXPECT_EQ(c->curve(2.0f), 1.0f);
    }
  }
  {
    // Two Bezier points along the diagonal with end tangents.
    Made<TexBezierCurve> c;
    withPoints(c, {0, 0, -0.5f, -0.5f, 0.5f, 0.5f, 1, 1, -0.5f, -0.5f, 0.5f, 0.5f}, {1, 1});
    c->frameBegin(nullptr);
    EXPECT_NEAR(c->curve(2.0f), 2.0f, 1e-6);
    EXPECT_NEAR(c->curve(-1.0f), -1.0f, 1e-6);
    EXPECT_NEAR(c->curve(0.5f), 0.5f, 1e-3);
  }
  {
    // One point: its y everywhere; 13 floats are two points.
    Made<TexBezierCurve> one;
    withPoints(one, {0.3f, 0.7f, 0, 0, 0, 0}, {0});
    one->frameBegin(nullptr);
    EXPECT_EQ(one->curve(-5.0f), 0.7f);
    EXPECT_EQ(one->curve(0.3f), 0.7f);
    Made<TexBezierCurve> thirteen;
    withPoints(thirteen, {0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 9}, {0, 0});
    thirteen->frameBegin(nullptr);
    EXPECT_EQ(thirteen->points.size(), 2u);
    // A missing type counts as free.
    Made<TexBezierCurve> untyped;
    withPoints(untyped, {0, 0, 0, 0, 0.5f, 0.5f, 1, 1, 0, 0, 0, 0}, {});
    untyped->frameBegin(nullptr);
    EXPECT_TRUE(untyped->points[0].free);
  }
  {
    // No points: the input passes through, and so do its bounds.
    BoundedFloat input(0.42f, 0.25f, 0.75f);
    Made<TexBezierCurve> c;
    c.setPlugin("input_float", &input);
    c->frameBegin(nullptr);
    EXPECT_EQ(c->getTexFloat(NyraContext()), 0.42f);
    float lo, hi;
    c->getTexFloatBounds(lo, hi);
    EXPECT_EQ(lo, 0.25f);
    EXPECT_EQ(hi, 0.75f);
  }
}

TEST(TexBezierCurve, TheNodeCacheFollowsTheInputRange) {
  struct Case {
    float high;
    int nodes;
    float cacheHigh;
  };
  for (const Case& k : {Case{3.0f, 768, 3.0f}, {0.05f, 256, 0.1f}, {1.0f, 256, 1.0f}}) {
    BoundedFloat input(0.5f, 0.0f, k.high);
    Made<TexBezierCurve> c;
    withPoints(c, {0, 0, 0, 0, 0.5f, 1, 1, 1, -0.5f, 0, 0, 0}, {1, 1});
    c.setPlugin("input_float", &input);
    c->frameBegin(nullptr);
    EXPECT_EQ(c->nodes, k.nodes) << k.high;
    EXPECT_EQ(c->cacheHigh, k.cacheHigh) << k.high;
    // The enlarged count is the frame's: the parameter keeps its value.
    EXPECT_EQ(c->num_bezier_points, 256);
  }
  // Below two nodes the cache still has a step.
  Made<TexBezierCurve> few;
  withPoints(few, {0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0}, {0, 0});
  few.setInt("num_bezier_points", 1);
  few->frameBegin(nullptr);
  EXPECT_EQ(few->nodes, 2);
  EXPECT_NEAR(few->curve(0.5f), 0.5f, 1e-5);
}

TEST(TexBezierCurve, ManyThreadsFillOneCache) {
  Made<TexBezierCurve> c;
  withPoints(c, {0, 0, 0, 0, 0.4f, 0.9f, 1, 1, -0.4f, 0.1f, 0, 0}, {1, 1});
  c->frameBegin(nullptr);
  std::vector<std::vector<float>> seen(4);
  std::vector<std::thread> threads;
  for (int k = 0; k < 4; ++k)
    threads.emplace_back([&, k] {
      for (int i = 1; i < 200; ++i) seen[size_t(k)].push_back(c->curve(float(i) / 200.0f));
    });
  for (std::thread& t : threads) t.join();
  for (int k = 1; k < 4; ++k) EXPECT_EQ(seen[size_t(k)], seen[0]);
  // A curve rising from 0 to 1 that overshoots a little before its end: the solved nodes span it.
  float lo, hi;
  c->getTexFloatBounds(lo, hi);
  EXPECT_EQ(lo, 0.0f);
  EXPECT_GE(hi, 1.0f);
  EXPECT_LT(hi, 1.1f);
}

// ---- MtlObjBBox ----

struct CountingMaterial : PluginBase, MaterialInterface {
  PluginInterface* newInterface(InterfaceID id) override {
    return id == EXT_MATERIAL ? static_cast<MaterialInterface*>(this) : PluginBase::newInterface(id);
  }
  PluginBase* getPlugin() override { return this; }
  void shade(NyraContext& rc) override {
    ++shaded;
    rc.result.color = Color(0.25f, 0.5f, 0.75f);
  }
  int getMtlID(const NyraContext&) override { return 0; }
  int shaded = 0;
};

TEST(MtlObjBBox, ShadesAsItsBaseAndRecordsItsBox) {
  RecordRenderer renderer;
  CountingMaterial base;
  Made<MtlObjBBox> first, second;
  first.setPlugin("base_mtl", &base);
  first.set(new DefVectorParam("bbox_min", Vector(-1.0f, -2.0f, -3.0f)));
  first.set(new DefVectorParam("bbox_max", Vector(1.0f, 2.0f, 3.0f)));
  first->renderBegin(&renderer);
  second->renderBegin(&renderer);
  ASSERT_NE(first->ownedCache(), nullptr);
  EXPECT_EQ(second->ownedCache(), nullptr);
  auto* cache = static_cast<MtlObjBBoxCache*>(renderer.newInterface(nyra_TexMax::EXT_MTL_OBJ_BBOX_CACHE));
  EXPECT_EQ(cache, first->ownedCache());
  first->frameBegin(&renderer);
  second->frameBegin(&renderer);

  NyraContext rc;
  rc.threadIndex = 1;
  rc.rayLevel = 9;
  rc.hitStamp = 5;
  first->shade(rc);
  EXPECT_EQ(base.shaded, 1);
  EXPECT_EQ(rc.result.color.g, 0.5f);
  // Slot 40 on a thread with 10 entries: 41 entries in a capacity of 60, the new ones unstamped.
  rc.rayLevel = 40;
  rc.hitStamp = 6;
  first->shade(rc);
  const Table<MtlObjBBoxCache::Entry>* table = cache->tables.threadTable(1);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->count(), 41);
  EXPECT_EQ(table->capacity(), 60);
  EXPECT_EQ((*table)[9].key, 5u);
  for (int i = 10; i < 40; ++i) EXPECT_EQ((*table)[i].key, 0u) << i;
  EXPECT_EQ((*table)[40].key, 6u);
  EXPECT_EQ((*table)[40].high.y, 2.0f);
  EXPECT_EQ((*table)[40].low.z, -3.0f);
  // Frame begin clears every stamp.
  first->frameBegin(&renderer);
  EXPECT_EQ((*cache->tables.threadTable(1))[40].key, 0u);

  // Without a base: black, opaque alpha, no BSDF, nothing recorded.
  NyraContext other;
  other.result.color = Color(1.0f, 1.0f, 1.0f);
  second->shade(other);
  EXPECT_EQ(other.result.color.r, 0.0f);
  EXPECT_EQ(other.result.alpha.g, 1.0f);
  EXPECT_EQ(second->newBSDF(other, 0), nullptr);

  // Only the owner takes the cache away.
  second->renderEnd(&renderer);
  EXPECT_NE(renderer.newInterface(nyra_TexMax::EXT_MTL_OBJ_BBOX_CACHE), nullptr);
  first->renderEnd(&renderer);
  EXPECT_EQ(renderer.newInterface(nyra_TexMax::EXT_MTL_OBJ_BBOX_CACHE), nullptr);
  // An owner destroyed in its render leaves the renderer no cache either.
  {
    Made<MtlObjBBox> short_lived;
    short_lived->renderBegin(&renderer);
    EXPECT_NE(renderer.newInterface(nyra_TexMax::EXT_MTL_OBJ_BBOX_CACHE), nullptr);
  }
  EXPECT_EQ(renderer.newInterface(nyra_TexMax::EXT_MTL_OBJ_BBOX_CACHE), nullptr);
}

}  // namespace
}  // namespace NyraTextureTest
