// The NURBS library as the plug-in manager loads it: its four types, the surface's settings,
// surface keys and caches, and the trims from each of their three sources, set through
// parameter objects as a scene sets them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/renderer.h"
#include "core/shading/services.h"
#include "plugins/geometry/nurbs/nurbs_instance.h"
#include "plugins/geometry/nurbs/nurbs_plugins.h"
#include "plugins/geometry/nurbs/nurbs_test_fixture.h"
#include "sdk/interfaces/parameters.h"
#include "sdk/params/list_params.h"
#include "sdk/params/params.h"
#include "sdk/plugman/plugin_manager.h"

namespace {

using namespace NUtils;
using namespace nurbs_test;

// The rows of `types` are compared with the library by index, so the order of the types and of
// each type's parameters is checked along with names, types and counts. A parameter added to or
// moved within a plug-in's table needs the same change here.
TEST_F(NurbsLibrary, EnumeratesItsFourTypesWithTheirIdsInterfacesAndTables) {
  EXPECT_STREQ(lib->getName(), "GeomStaticNURBS");
  EXPECT_STREQ(lib->getDescription(), "NURBS geometry for Nyra");
  CollectDescs all;
  // The descriptors come out in the reverse of the order in which geom_static_nurbs.cpp lists
  // them: the trimming region, listed last, is expected first, and the surface last.
  EXPECT_EQ(lib->enumDescs(&all), 4);
  // Asserted, because the loop below reads four descriptors by index.
  ASSERT_EQ(all.descs.size(), 4u);
  struct Row {
    const char* name;
    int type;
    int count;
  };
  const struct Type {
    const char* name;
    PluginID id;
    InterfaceID own;
    std::vector<Row> rows;
  } types[] = {
      {"TrimmingRegion", 2005022103, 2005210218, {{"innerCurves", paramtype_object, 0}, {"outerCurve", paramtype_object, -1}}},
      {"TrimmingRegionsComplex", 2009093001, 2009093002,
       {{"count", paramtype_int, 0}, {"cvs", paramtype_float, 0}, {"knots", paramtype_float, 0}}},
      {"NURBSCurve", 2005022101, 2005022114,
       {{"degree", paramtype_int, -1}, {"cvs", paramtype_vector, 0}, {"knotVector", paramtype_float, 0},
        {"boundary", paramtype_bool, 0}}},
      {"GeomStaticNURBS", 2005020101, EXT_STATIC_GEOM_SOURCE,
       {{"cvs", paramtype_vector, 0}, {"weights", paramtype_float, 0}, {"trims", paramtype_object, 0},
        {"listTrimCurves", paramtype_object, 0}, {"trimsComplex", paramtype_object, -1}, {"uKnots", paramtype_float, 0},
        {"vKnots", paramtype_float, 0}, {"maxSubdivDepth", paramtype_int, -1}, {"flatnessCoef", paramtype_float, -1},
        {"regularSubdiv", paramtype_bool, -1}, {"regularUSteps", paramtype_int, -1}, {"regularVSteps", paramtype_int, -1},
        {"uDirectionType", paramtype_int, -1}, {"vDirectionType", paramtype_int, -1}, {"uDegree", paramtype_int, -1},
        {"vDegree", paramtype_int, -1}, {"flipNormals", paramtype_bool, -1}, {"generateStatic", paramtype_bool, -1},
        {"primary_visibility", paramtype_bool, -1}}},
  };
  for (size_t i = 0; i < 4; ++i) {
    const Type& t = types[i];
    SCOPED_TRACE(t.name);
    PluginDesc* desc = all.descs[i];
    EXPECT_STREQ(desc->getName(), t.name);
    EXPECT_EQ(desc->getPluginID(), t.id);
    EXPECT_TRUE(desc->supportsInterface(EXT_NYRA_PLUGIN));
    EXPECT_TRUE(desc->supportsInterface(t.own));
    // Setting bit 32 leaves the low 32 bits of the id as they were. A comparison that cut ids to
    // 32 bits would take this one for the plug-in's own interface, so the answer must be no;
    // newInterface gets the same check below.
    EXPECT_FALSE(desc->supportsInterface(t.own | (InterfaceID(1) << 32)));
    if (t.own != EXT_STATIC_GEOM_SOURCE) {
      EXPECT_FALSE(desc->supportsInterface(EXT_STATIC_GEOM_SOURCE));
    } else {
      EXPECT_FALSE(desc->supportsInterface(NURBS_TRIMS_COMPLEX_INTERFACE_ID));
    }
    NyraParameterListDesc* table = static_cast<NyraPluginDesc*>(desc)->paramListDesc;
    // Asserted before the loop, which would otherwise ask the table for rows it does not have.
    ASSERT_EQ(table->getParamCount(), int(t.rows.size()));
    for (size_t k = 0; k < t.rows.size(); ++k) {
      const NyraParamDecl& d = table->getParamDecl(int(k));
      EXPECT_EQ(d.name, t.rows[k].name);
      EXPECT_EQ(d.type, t.rows[k].type) << d.name;
      EXPECT_EQ(d.count, t.rows[k].count) << d.name;
    }
    Plugin* plugin = manager.newPlugin(t.name, &host, 0);
    ASSERT_NE(plugin, nullptr);
    PluginInterface* own = plugin->newInterface(t.own);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->getPlugin(), static_cast<PluginBase*>(plugin));
    EXPECT_EQ(plugin->newInterface(t.own | (InterfaceID(1) << 32)), nullptr);
    auto* nyra = static_cast<PluginInterface*>(plugin->newInterface(EXT_NYRA_PLUGIN));
    ASSERT_NE(nyra, nullptr);
    EXPECT_STREQ(nyra->getInterfaceName(), "EXT_NYRA_PLUGIN");
  }
  // The curve and region plug-ins answer their own id from their plug-in interface.
  EXPECT_EQ(make<NURBSCurvePlugin>("NURBSCurve")->newInterface(EXT_NYRA_PLUGIN)->getInterfaceID(), 2005022114u);
  // A type has a plug-in id and a separate interface id. The answer expected here is the region's
  // interface id from the table above, not its plug-in id 2005022103.
  EXPECT_EQ(make<NURBSTrimmingRegionPlugin>("TrimmingRegion")->newInterface(EXT_NYRA_PLUGIN)->getInterfaceID(),
            2005210218u);
  Plugin* surface = manager.newPlugin("GeomStaticNURBS", &host, 0);
  EXPECT_STREQ(surface->newInterface(EXT_STATIC_GEOM_SOURCE)->getInterfaceName(), "EXT_STATIC_GEOM_SOURCE");
}

TEST_F(NurbsLibrary, ASurfaceWhoseSceneSetsNothingReadsTheDeclaredDefaults) {
  auto* s = make<GeomStaticNURBS>("GeomStaticNURBS");
  s->renderBegin(nullptr);
  s->frameBegin(nullptr);
  // Without control vertices a key still comes back, holding an empty grid. The call has to
  // precede the checks below, because creating the first key of a frame is what reads the settings
  // into the members.
  NurbsSurfaceKey* key = s->compileGeometry(0.0);
  ASSERT_NE(key, nullptr);
  EXPECT_TRUE(key->cvs.empty());
  EXPECT_EQ(s->maxSubdivDepth, 5);
  EXPECT_EQ(s->flatnessCoef, 0.01f);
  EXPECT_FALSE(s->regularSubdiv);
  EXPECT_EQ(s->regularUSteps, 20);
  EXPECT_EQ(s->regularVSteps, 20);
  EXPECT_EQ(s->uDegree, 3);
  EXPECT_EQ(s->vDegree, 3);
  EXPECT_EQ(s->uDirectionType, 0);
  EXPECT_EQ(s->flipNormals, 0);
  EXPECT_EQ(s->generateStatic, 0);
  EXPECT_EQ(s->primary_visibility, 1);
  EXPECT_TRUE(s->trimRegions.empty());
  // Settings set by the scene; they are read when a frame creates its first key.
  set<DefIntParam>(s, "uDegree", 2);
  set<DefRealParam>(s, "flatnessCoef", 0.5);
  // The frame has to end first. Time 0.0 already has a key in this frame, and asking for it again
  // would return that key and leave uDegree at 3 and flatnessCoef at 0.01.
  s->frameEnd(nullptr);
  s->frameBegin(nullptr);
  s->compileGeometry(0.0);
  EXPECT_EQ(s->uDegree, 2);
  EXPECT_EQ(s->flatnessCoef, 0.5f);
  s->renderEnd(nullptr);
}

TEST_F(NurbsLibrary, NewInstanceHandsTheNodesValuesOnInOrder) {
  auto* s = make<GeomStaticNURBS>("GeomStaticNURBS");
  s->renderBegin(nullptr);
  auto* source = static_cast<StaticGeomSourceInterface*>(s->newInterface(EXT_STATIC_GEOM_SOURCE));
  ASSERT_NE(source, nullptr);
  // Distinct addresses with no object behind them. The test holds as long as the instance stores
  // these pointers without following them.
  auto* material = reinterpret_cast<MaterialInterface*>(0x1000);
  auto* bsdf = reinterpret_cast<BSDFInterface*>(0x2000);
  auto* volume = reinterpret_cast<VolumetricInterface*>(0x3000);
  auto* lights = reinterpret_cast<NyraPluginList*>(0x4000);
  const char* text = "attr=1;";
  // The node key 33 and the object id 55 differ so that exchanged arguments would show. The
  // closing 1 is the primary visibility.
  NyraStaticGeometry* g = source->newInstance(material, bsdf, 33, volume, lights, TraceTransform(), 55, text, 1);
  auto* instance = static_cast<StaticNurbsInstance*>(g);
  EXPECT_EQ(instance->surface, s);
  EXPECT_EQ(instance->material, material);
  EXPECT_EQ(instance->bsdf, bsdf);
  EXPECT_EQ(instance->nodeKey, 33);
  // The thread count is not an argument of newInstance. It comes from the surface, whose render
  // began without a renderer and therefore counts one thread.
  EXPECT_EQ(instance->threadCount, 1);
  EXPECT_EQ(instance->volume, volume);
  EXPECT_EQ(instance->lightList, lights);
  EXPECT_EQ(instance->objectID, 55);
  ASSERT_NE(instance->userAttributes.find("attr"), nullptr);
  EXPECT_STREQ(instance->userAttributes.find("attr")->storage(), "1");
  // The instance keeps the address of the surface's list and not a copy, so caches added when the
  // number of threads grows are visible to it as well.
  EXPECT_EQ(instance->threadCaches, &s->threadCaches);
  EXPECT_EQ(instance->primaryVisibility, 1);
  // The instance goes before renderEnd, since it points at the surface and at the cache list that
  // the end of the render empties.
  source->deleteInstance(g);
  s->renderEnd(nullptr);
}

TEST_F(NurbsLibrary, CachesFollowTheRenderThreadsAlsoWhenTheirNumberGrows) {
  NyraPluginRenderer renderer;
  renderer.init(&manager);
  NyraSequenceData sequence;
  sequence.numThreads = 2;
  auto* s = make<GeomStaticNURBS>("GeomStaticNURBS");
  ASSERT_EQ(renderer.beginSequence(&sequence), 1);
  ASSERT_EQ(s->threadCaches.size(), 2u);
  s->threadCaches[1]->entries.setCount(3);
  // Marks the last entry of cache 1. The check after the growth then shows two things: the entry
  // is still there to be read, and its stamp went from 9 to 0.
  s->threadCaches[1]->entries[2].stamp = 9;
  ShadingServices* services = getShadingServices(&renderer);
  ASSERT_NE(services, nullptr);
  services->renderThreads = 6;  // the renderer now reports more threads than at render begin
  s->frameBegin(&renderer);
  ASSERT_EQ(s->threadCaches.size(), 6u);
  for (NurbsThreadCache* c : s->threadCaches) {
    ASSERT_NE(c, nullptr);
    // Each cache has to start at a multiple of 128 bytes: an address such as 0x1080 passes, 0x1040
    // does not.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(c) % 128, 0u);
  }
  EXPECT_EQ(s->threadCaches[1]->entries[2].stamp, 0);  // every entry's stamp reset
  s->frameEnd(&renderer);
  // Back to the number the sequence began with. The surface holds six caches at this point, and
  // ending the sequence must release them all, whatever number is reported now.
  services->renderThreads = 2;
  renderer.endSequence();
  EXPECT_TRUE(s->threadCaches.empty());
}

TEST_F(NurbsLibrary, SurfaceKeysAreReadOncePerTimeAndFrameAndCheckTheirShape) {
  auto* s = make<GeomStaticNURBS>("GeomStaticNURBS");
  const Vector v(1.0f, 2.0f, 3.0f);
  // The type of the value decides the type of the grid: a Vector gives rows of Vector for the
  // vertices, 0.5f rows of float for the weights, as the two parameters need.
  auto grid = [](int rows, int columns, auto value) {
    return std::vector<std::vector<decltype(value)>>(size_t(rows), std::vector<decltype(value)>(size_t(columns), value));
  };
  auto* cvs = set<NestedListParam<Vector>>(s, "cvs", grid(7, 4, v));
  set<NestedListParam<float>>(s, "weights", grid(7, 4, 0.5f));
  auto* u = set<DefFloatListParam>(s, "uKnots");
  u->setCount(2);
  (*u)[0] = 0.25f;
  (*u)[1] = 0.75f;
  s->frameBegin(nullptr);
  NurbsSurfaceKey* key = s->compileGeometry(0.5);
  ASSERT_EQ(key->cvs.size(), 7u);
  EXPECT_EQ(key->cvs[6][3].z, 3.0f);
  EXPECT_EQ(key->weights[2][1], 0.5);
  // 0.25 and 0.75 are exact in binary, so knots that went through float compare equal to the
  // double literals.
  EXPECT_EQ(key->uKnots, (std::vector<double>{0.25, 0.75}));
  // An unchanged pointer alone would not prove that nothing was read, since a key could be
  // refilled in place. The parameter's own read counter settles it.
  const int reads = cvs->reads;
  EXPECT_EQ(s->compileGeometry(0.5), key);  // the same key, nothing read again
  EXPECT_EQ(cvs->reads, reads);
  EXPECT_EQ(s->surfaceKeys.count(), 1);
  // The next double above 0.5 still rounds to 0.5 as a float. Two keys therefore show that times
  // are compared exactly and in double precision, without a tolerance.
  s->compileGeometry(std::nextafter(0.5, 1.0));  // another time, another key
  EXPECT_EQ(s->surfaceKeys.count(), 2);
  s->frameEnd(nullptr);
  // Ending the frame drops the keys, so a later frame asking for the same time reads the
  // parameters afresh.
  EXPECT_EQ(s->surfaceKeys.count(), 0);

  // The next frame reads into the kept storage: 5 rows over the old 7.
  params.clear();
  s = make<GeomStaticNURBS>("GeomStaticNURBS");
  set<NestedListParam<Vector>>(s, "cvs", grid(7, 4, v));
  set<NestedListParam<float>>(s, "weights", grid(7, 4, 1.0f));
  s->frameBegin(nullptr);
  s->compileGeometry(0.0);
  s->frameEnd(nullptr);
  set<NestedListParam<Vector>>(s, "cvs", grid(5, 4, v));
  set<NestedListParam<float>>(s, "weights", grid(5, 4, 1.0f));
  s->frameBegin(nullptr);
  key = s->compileGeometry(0.0);
  // The key sits in slot 0 again, which held 7 rows in the frame before. Both grids must report 5;
  // rows 5 and 6 left over from the old frame would become part of the new surface.
  EXPECT_EQ(key, &s->surfaceKeys[0]);
  EXPECT_EQ(key->cvs.size(), 5u);
  EXPECT_EQ(key->weights.size(), 5u);
}

TEST_F(NurbsLibrary, AGridOfTheWrongShapePrintsItsMistakeAndKeepsNoRows) {
  const Vector v(1.0f, 2.0f, 3.0f);
  struct Case {
    const char* what;
    std::vector<std::vector<Vector>> cvs;
    std::vector<std::vector<float>> weights;
    bool mistake;
    // Rows expected in both grids. After a mistake neither keeps any, not even the rows that were
    // in order.
    size_t rows;
  } cases[] = {
      {"3 rows of 4 with 3 rows of 4 weights", {{v, v, v, v}, {v, v, v, v}, {v, v, v, v}}, {{1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}}, false, 3},
      {"3 rows of vertices, 2 of weights", {{v, v}, {v, v}, {v, v}}, {{1, 1}, {1, 1}}, true, 0},
      {"vertex rows of 4, 4 and 3", {{v, v, v, v}, {v, v, v, v}, {v, v, v}}, {{1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1}}, true, 0},
      {"weight rows of 4, 4 and 5", {{v, v, v, v}, {v, v, v, v}, {v, v, v, v}}, {{1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1, 1}}, true, 0},
      {"both empty", {}, {}, false, 0},
      {"one empty row in both", {{}}, {{}}, false, 1},
  };
  // Agreement between vertices and weights is not enough. In the case of rows of 4, 4 and 3 the
  // two grids match row by row, yet it is a mistake, because the rows of one grid must be equally
  // long. A single empty row is well formed and counts as one row.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto* s = make<GeomStaticNURBS>("GeomStaticNURBS");
    set<NestedListParam<Vector>>(s, "cvs", c.cvs);
    set<NestedListParam<float>>(s, "weights", c.weights);
    auto* k = set<DefFloatListParam>(s, "vKnots");
    k->setCount(1);
    (*k)[0] = 2.0f;
    s->frameBegin(nullptr);
    // The capture spans this one call, and the whole text is compared, so a message printed twice
    // would fail as well.
    testing::internal::CaptureStdout();
    NurbsSurfaceKey* key = s->compileGeometry(0.0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, c.mistake ? "Mistake in NURBS.\n" : "");
    EXPECT_EQ(key->cvs.size(), c.rows);
    EXPECT_EQ(key->weights.size(), c.rows);
    EXPECT_EQ(key->vKnots, (std::vector<double>{2.0}));  // knots are read all the same
  }
}

TEST_F(NurbsLibrary, CurvesSwapTheirFirstTwoComponentsAndRegionsCollectTheirCurves) {
  // The point given as (0.25, 0.75) must be stored with x 0.75 and y 0.25. The two values differ
  // because equal ones would hide the exchange.
  NURBSCurvePlugin* c = curve({{0.25f, 0.75f}}, true, 2);
  ASSERT_EQ(c->curve.cvs.size(), 1u);
  EXPECT_EQ(c->curve.cvs[0].x, 0.75f);
  EXPECT_EQ(c->curve.cvs[0].y, 0.25f);
  EXPECT_EQ(c->curve.cvs[0].z, 1.0f);
  EXPECT_EQ(c->curve.degree, 2);
  EXPECT_TRUE(c->curve.boundary);
  auto* knots = set<DefFloatListParam>(c, "knotVector");
  knots->setCount(2);
  (*knots)[0] = 0.1f;
  (*knots)[1] = 0.3f;
  // The curve reads its parameters in frameBegin, so knots set after the curve was made need
  // another call to show up.
  c->frameBegin(nullptr);
  // 0.1f widened to double is not the double 0.1. The expected values therefore take the same way
  // through float as the knots.
  EXPECT_EQ(c->curve.knots, (std::vector<double>{double(0.1f), double(0.3f)}));
  // An unset curve keeps the declared degree 3 and counts as an island.
  auto* bare = make<NURBSCurvePlugin>("NURBSCurve");
  bare->frameBegin(nullptr);
  EXPECT_EQ(bare->curve.degree, 3);
  EXPECT_TRUE(bare->curve.boundary);

  // Two holes: the first a curve and a plug-in of another type, the second empty.
  auto* region = make<NURBSTrimmingRegionPlugin>("TrimmingRegion");
  auto* other = make<TrimsComplexPlugin>("TrimmingRegionsComplex");
  NURBSCurvePlugin* outer = square(0, 1, true);
  // The outer list holds the holes, each inner list the curves of one hole. A plug-in that is no
  // curve is left out of its hole, while a hole without curves keeps its place, so the region
  // still ends up with two.
  set<NestedListParam<PluginBase*>>(region, "innerCurves",
                                    std::vector<std::vector<PluginBase*>>{{c, other}, {}});
  set<DefPluginParam>(region, "outerCurve", outer);
  region->frameBegin(nullptr);
  ASSERT_EQ(region->innerCurves.size(), 2u);
  EXPECT_EQ(region->innerCurves[0], (std::vector<NURBSCurvePlugin*>{c}));
  EXPECT_TRUE(region->innerCurves[1].empty());
  EXPECT_EQ(region->outerCurves, (std::vector<NURBSCurvePlugin*>{outer}));
}

TEST_F(NurbsLibrary, TrimsComeFromTheFirstUsableSourceInOrder) {
  // Packed trims: the worked example's shape.
  auto* packed = make<TrimsComplexPlugin>("TrimmingRegionsComplex");
  auto* count = set<DefIntListParam>(packed, "count");
  for (int v : {1, 1, 1, 4, 6, 3, -1, 0, 1, 3, 4, 2, -1, -1}) {
    count->setCount(count->count() + 1);
    (*count)[count->count() - 1] = v;
  }
  auto* cvs = set<DefFloatListParam>(packed, "cvs");
  cvs->setCount(14);
  for (int i = 0; i < 14; ++i) (*cvs)[i] = float(i);
  auto* knots = set<DefFloatListParam>(packed, "knots");
  knots->setCount(10);
  for (int i = 0; i < 10; ++i) (*knots)[i] = float(i);

  auto* region = make<NURBSTrimmingRegionPlugin>("TrimmingRegion");
  set<DefPluginParam>(region, "outerCurve", square(0, 1, true));
  // The region gathers its curve in its own frameBegin. This has to happen before a surface reads
  // the region, or there would be no outer curve to copy.
  region->frameBegin(nullptr);
  NURBSCurvePlugin* island = square(0, 4, true);

  struct Case {
    const char* what;
    PluginBase* complex;
    bool withTrims, withList;
    size_t regions;
    size_t outerCurves;  // of region 0
  } cases[] = {
      {"packed trims win over both others", packed, true, true, 1, 1},
      {"a plug-in without the packed interface falls through to trims", region, true, true, 2, 1},
      {"trims win over the curve list", nullptr, true, true, 2, 1},
      {"the curve list last", nullptr, false, true, 1, 1},
      {"no trims at all", nullptr, false, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto* s = make<GeomStaticNURBS>("GeomStaticNURBS");
    // In the second case this is a trimming region, which lacks the packed interface. The surface
    // must then go on to the next source instead of ending up without trims.
    if (c.complex) set<DefPluginParam>(s, "trimsComplex", c.complex);
    // The region is listed twice so that this source shows as 2 regions, where the curve list with
    // its single island gives 1.
    if (c.withTrims) setPlugins(s, "trims", {region, region});
    if (c.withList) setPlugins(s, "listTrimCurves", {island});
    s->frameBegin(nullptr);
    s->compileGeometry(0.0);
    ASSERT_EQ(s->trimRegions.size(), c.regions);
    // The last case has no regions, so there is no region 0 to look at.
    if (c.regions) {
      EXPECT_EQ(s->trimRegions[0].outer.size(), c.outerCurves);
    }
  }
}

TEST_F(NurbsLibrary, TrimsRegionsCopyTheirCurvesAndBadEntriesStayEmpty) {
  auto* a = square(0, 10, true);
  auto* h1 = square(1, 2, false);
  auto* h2 = square(3, 4, false);
  auto* h3 = square(5, 6, false);
  auto* first = make<NURBSTrimmingRegionPlugin>("TrimmingRegion");
  set<DefPluginParam>(first, "outerCurve", a);
  first->frameBegin(nullptr);
  auto* second = make<NURBSTrimmingRegionPlugin>("TrimmingRegion");
  set<DefPluginParam>(second, "outerCurve", a);
  // The holes have 2 and 3 curves, so the index [1][2] used below exists in the second one alone.
  // h1 and h2 appear in both, which shows that loops may share a curve plug-in.
  set<NestedListParam<PluginBase*>>(second, "innerCurves",
                                    std::vector<std::vector<PluginBase*>>{{h1, h2}, {h1, h2, h3}});
  second->frameBegin(nullptr);
  auto* s = make<GeomStaticNURBS>("GeomStaticNURBS");
  // Three regions, then an empty entry and one that is no trimming region.
  setPlugins(s, "trims", {first, second, first, nullptr, h1});
  s->frameBegin(nullptr);
  s->compileGeometry(0.0);
  // There is one region per list entry. The empty entry and the curve h1 keep places 3 and 4 as
  // regions without curves, so a region has the same index as its entry in the list.
  ASSERT_EQ(s->trimRegions.size(), 5u);
  ASSERT_EQ(s->trimRegions[1].inners.size(), 2u);
  EXPECT_EQ(s->trimRegions[1].inners[0].size(), 2u);
  ASSERT_EQ(s->trimRegions[1].inners[1].size(), 3u);
  EXPECT_EQ(s->trimRegions[1].inners[1][2].cvs[0].x, 5.0f);
  EXPECT_TRUE(s->trimRegions[3].outer.empty());
  EXPECT_TRUE(s->trimRegions[4].outer.empty());
  EXPECT_TRUE(s->trimRegions[4].inners.empty());
  // The regions hold copies: the curve plug-in changing later leaves them as they were.
  h3->curve.cvs[0].x = 99.0f;
  EXPECT_EQ(s->trimRegions[1].inners[1][2].cvs[0].x, 5.0f);
  // An empty list empties the regions in the next frame that reads them.
  s->frameEnd(nullptr);
  setPlugins(s, "trims", {});
  s->frameBegin(nullptr);
  s->compileGeometry(0.0);
  EXPECT_TRUE(s->trimRegions.empty());
}

// The curve list nested by enclosure: what regions come out, by the curves' outer vertices.
TEST_F(NurbsLibrary, ACurveListIsNestedByEnclosure) {
  struct Region {
    float outer;               // the first coordinate of its curve's first vertex
    std::vector<float> holes;  // the same of its holes
  };
  // Builds a fresh surface for each list, so no trims carry over between the cases, and reduces
  // the regions to the numbers that identify their curves.
  auto regionsOf = [&](std::initializer_list<NURBSCurvePlugin*> list) {
    auto* s = make<GeomStaticNURBS>("GeomStaticNURBS");
    auto* p = setPlugins(s, "listTrimCurves", {});
    for (NURBSCurvePlugin* c : list) p->addPlugin(c);
    s->frameBegin(nullptr);
    s->compileGeometry(0.0);
    std::vector<Region> out;
    for (const TrimRegion& r : s->trimRegions) {
      // -1 stands for a missing curve or vertex. The squares used here start at 0 or above, so it
      // cannot be mistaken for one of them.
      Region e{r.outer.empty() || r.outer[0].cvs.empty() ? -1.0f : r.outer[0].cvs[0].x, {}};
      for (const TrimLoop& h : r.inners) e.holes.push_back(h.empty() || h[0].cvs.empty() ? -1.0f : h[0].cvs[0].x);
      out.push_back(e);
    }
    // lastTrimIndex is the index of the last region, which makes it -1 when there are none.
    EXPECT_EQ(s->lastTrimIndex, int(out.size()) - 1);
    return out;
  };
  auto expect = [](const std::vector<Region>& got, const std::vector<Region>& want) {
    // ASSERT_EQ leaves by a plain return, so a wrong size ends this lambda before the loop indexes
    // `got`, and the test goes on with its next case.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(got[i].outer, want[i].outer) << i;
      EXPECT_EQ(got[i].holes, want[i].holes) << i;
    }
  };
  // Four squares, each inside the one before: 0 to 10, 1 to 9, 2 to 8 and 3 to 4. A and C are
  // islands, B and D holes. The first number also names the square in the expected regions.
  NURBSCurvePlugin* A = square(0, 10, true);
  NURBSCurvePlugin* B = square(1, 9, false);
  NURBSCurvePlugin* C = square(2, 8, true);
  NURBSCurvePlugin* D = square(3, 4, false);
  {
    SCOPED_TRACE("island, hole, island");
    // B cuts A. C lies inside A too, but with B in between, so it is no second hole of A and only
    // starts region 2.
    expect(regionsOf({A, B, C}), {{0, {1}}, {2, {}}});
  }
  {
    SCOPED_TRACE("a hole before its island cuts nothing");
    // The same two curves as island and hole, but B is met when no island is there to take it. The
    // order of the list therefore matters.
    expect(regionsOf({B, A}), {{0, {}}});
  }
  {
    SCOPED_TRACE("an island right inside an island is its hole and a region of its own");
    expect(regionsOf({A, C}), {{0, {2}}, {2, {}}});
  }
  {
    SCOPED_TRACE("a hole inside no island, an island inside it");
    expect(regionsOf({B, C}), {{2, {}}});
  }
  {
    SCOPED_TRACE("a hole inside a hole belongs to no region");
    expect(regionsOf({A, B, D}), {{0, {1}}});
  }
  {
    SCOPED_TRACE("identical curves: the second goes below the first");
    NURBSCurvePlugin* A2 = square(0, 10, true);
    A2->curve.cvs[0].z = 1.0f;
    // Equal outlines count as enclosing each other, so the order of the list decides: A2 becomes a
    // hole of A and also a region of its own, and A is not put below A2.
    expect(regionsOf({A, A2}), {{0, {0}}, {0, {}}});
  }
  {
    SCOPED_TRACE("other plug-ins and empty entries change nothing");
    auto* s = make<GeomStaticNURBS>("GeomStaticNURBS");
    auto* other = make<TrimsComplexPlugin>("TrimmingRegionsComplex");
    // Without the foreign plug-ins and the empty entry this is the list A, B, C of the first case,
    // which gives two regions.
    setPlugins(s, "listTrimCurves", {other, A, nullptr, B, other, C});
    s->frameBegin(nullptr);
    s->compileGeometry(0.0);
    EXPECT_EQ(s->trimRegions.size(), 2u);
  }
  {
    SCOPED_TRACE("an empty list");
    auto* s = make<GeomStaticNURBS>("GeomStaticNURBS");
    setPlugins(s, "listTrimCurves", {});
    s->frameBegin(nullptr);
    s->compileGeometry(0.0);
    EXPECT_TRUE(s->trimRegions.empty());
    EXPECT_EQ(s->lastTrimIndex, -1);
  }
}

TEST_F(NurbsLibrary, EnclosureTestsControlVerticesAgainstTheControlPolygon) {
  NURBSCurvePlugin* a = curve({{0, 0}, {0, 4}, {4, 4}, {4, 0}}, true);
  // Vertices (2, 2, 2), (2, 6, 2), (4, 4, 1) after the exchange: the polygon (1, 1), (1, 3), (4, 4).
  NURBSCurvePlugin* b = make<NURBSCurvePlugin>("NURBSCurve");
  // Set by hand to give each vertex its own third component, which divides the other two: (2, 6,
  // 2) becomes (1, 3).
  auto* cvs = set<DefVectorListParam>(b, "cvs");
  cvs->setCount(3);
  (*cvs)[0] = Vector(2.0f, 2.0f, 2.0f);
  (*cvs)[1] = Vector(6.0f, 2.0f, 2.0f);
  (*cvs)[2] = Vector(4.0f, 4.0f, 1.0f);
  b->frameBegin(nullptr);
  EXPECT_TRUE(a->encloses(*b));  // (4, 4) is a vertex of a's polygon
  // The vertex (0, 0) of a lies outside the triangle of b, and one vertex outside is enough for a
  // no.
  EXPECT_FALSE(b->encloses(*a));
  NURBSCurvePlugin* empty = make<NURBSCurvePlugin>("NURBSCurve");
  empty->frameBegin(nullptr);
  // A curve without vertices has none that could lie outside, so it counts as enclosed; as a
  // polygon it encloses nothing.
  EXPECT_TRUE(a->encloses(*empty));
  EXPECT_FALSE(empty->encloses(*a));
}

}  // namespace
