// The two plug-in types of the loaded hair library: their descriptors, instances compiled into the
// render's ray server, the records their hits fill, the fur's texture contexts and the keys of
// explicit hair.
#include "plugins/geometry/hair/geom_hair.h"
#include "plugins/geometry/hair/geom_maya_hair.h"

#include <gtest/gtest.h>

#include <set>

#include "core/shading/core_rayserver.h"
#include "plugins/geometry/hair/hair_test_kit.h"
#include "plugins/geometry/meshbase/geom_test_scene.h"
#include "tests/plugins/loaded_library.h"

namespace {

using namespace NyraGeomTest;
using nyra_GeomHair::GeomHairInstance;
using nyra_GeomHair::GeomHairPlugin;
using nyra_GeomHair::GeomMayaHairPlugin;
using nyra_GeomHair::MayaHairInstance;
using nyra_GeomHair::MayaHairKeyTable;

TEST(HairLibrary, TwoGeometrySourceTypes) {
  plugin_testing::LoadedLibrary lib((std::string(std::getenv("NYRA_PLUGIN_DIR")) + "/nyra_GeomHair.so").c_str());
  ASSERT_NE(lib.get(), nullptr);
  EXPECT_STREQ(lib.get()->getName(), "HairPlugins");
  EXPECT_STREQ(lib.get()->getDescription(), "NyraFur and Maya hair standalone plug-ins.");
  struct Case {
    const char* name;
    PluginID id;
  } cases[] = {{"GeomHair", 2010011101}, {"GeomMayaHair", 2010021001}};
  for (const Case& c : cases) {
    NyraPluginDesc* d = lib.descriptor(c.name);
    ASSERT_NE(d, nullptr) << c.name;
    EXPECT_EQ(d->getPluginID(), c.id);
    EXPECT_TRUE(d->supportsInterface(EXT_STATIC_GEOM_SOURCE));
    EXPECT_TRUE(d->supportsInterface(EXT_NYRA_PLUGIN));
    EXPECT_FALSE(d->supportsInterface(EXT_STATIC_GEOM_SOURCE | (InterfaceID(1) << 32)));
    EXPECT_FALSE(d->supportsInterface(EXT_MESH_INFO));
  }
}

// A float texture that answers 1 and keeps the contexts it was read on with their hit data.
class RecordingTexture : public PluginBase, public TextureFloatInterface {
 public:
  PluginInterface* newInterface(InterfaceID id) override {
    return id == EXT_TEXTURE_FLOAT ? static_cast<TextureFloatInterface*>(this) : PluginBase::newInterface(id);
  }
  PluginBase* getPlugin() override { return this; }
  float getTexFloat(const NyraContext& rc) override {
    contexts.insert(&rc);
    last = rc.isData;
    lastPoint = rc.point;
    return 1.0f;
  }
  void getTexFloatBounds(float& lo, float& hi) override { lo = hi = 1.0f; }
  std::set<const NyraContext*> contexts;
  IntersectionData last;
  TracePoint lastPoint;
};

// The render's ray server, keeping the ids its primitives were added with.
struct CountingRayServer : CoreRayServer {
  int addStaticPrimitive(RayTreeBoxPrimitive<StaticBox>* p, RayTreePrimitive* owner, int id) override {
    staticIds.push_back(id);
    return CoreRayServer::addStaticPrimitive(p, owner, id);
  }
  int addMovingPrimitive(RayTreeBoxPrimitive<MovingBox>* p, RayTreePrimitive* owner, int id) override {
    movingIds.push_back(id);
    return CoreRayServer::addMovingPrimitive(p, owner, id);
  }
  std::vector<int> staticIds, movingIds;
};

class HairPluginTest : public GeomTestScene {
 protected:
  void SetUp() override {
    GeomTestScene::SetUp();
    sequence.rayServer = &core;
    services.rayServer = &core;
    sequence.numThreads = 3;
    load("nyra_GeomStaticMesh");
    load("nyra_GeomHair");
  }
  void TearDown() override {
    core.releaseAccelerators();
    for (auto& [source, g] : made) {
      g->clearGeometry(&renderer);
      source->deleteInstance(g);
    }
    core.clearAll();
    GeomTestScene::TearDown();
  }
  template <class T>
  T* instance(StaticGeomSourceInterface* source) {
    NyraStaticGeometry* g = source->newInstance(nullptr, nullptr, 1, nullptr, nullptr, translation(0.0), 5, nullptr, 1);
    if (g) made.emplace_back(source, g);
    return dynamic_cast<T*>(g);
  }
  // Compiles with one transform per step over the frame [0, 1].
  void compile(NyraStaticGeometry* g, const std::vector<TraceTransform>& tms) {
    const int n = int(tms.size());
    std::vector<double> times;
    for (int i = 0; i < n; ++i) times.push_back(n == 1 ? 0.0 : double(i) / double(n - 1));
    g->compileGeometry(&renderer, tms.data(), times.data(), n);
  }
  // Fur of one hair per face of the unit square, 0.5 long along +z, 0.02 thick.
  NyraPlugin* furOnSquare() {
    NyraPlugin* fur = create("GeomHair", "fur");
    setPlugin(fur, "mesh", unitSquare("square"));
    setInt(fur, "perFace", 1);
    setInt(fur, "hair_knots", 3);
    setFloat(fur, "length_base", 0.5f);
    setFloat(fur, "thickness_base", 0.02f);
    return fur;
  }
  static StaticGeomSourceInterface* source(NyraPlugin* p) {
    return static_cast<StaticGeomSourceInterface*>(p->newInterface(EXT_STATIC_GEOM_SOURCE));
  }

  CountingRayServer core;
  std::vector<std::pair<StaticGeomSourceInterface*, NyraStaticGeometry*>> made;
};

TEST_F(HairPluginTest, AFurWithoutMeshInformationMakesNoInstance) {
  NyraPlugin* strands = create("GeomMayaHair", "strands");
  struct Case {
    const char* what;
    PluginBase* mesh;
  } cases[] = {{"no mesh", nullptr}, {"a mesh of another kind", strands}};
  for (const Case& c : cases) {
    NyraPlugin* fur = create("GeomHair", c.what);
    if (c.mesh) setPlugin(fur, "mesh", c.mesh);
    fur->frameBegin(&renderer);
    EXPECT_EQ(source(fur)->newInstance(nullptr, nullptr, 1, nullptr, nullptr, translation(0.0), 0, nullptr, 1),
              nullptr)
        << c.what;
    fur->frameEnd(&renderer);
  }
  EXPECT_TRUE(progress.lines.empty());
}

TEST_F(HairPluginTest, OneStaticFurOrOneMovingFurPerInterval) {
  NyraPlugin* fur = furOnSquare();
  fur->frameBegin(&renderer);
  auto* one = instance<GeomHairInstance>(source(fur));
  ASSERT_NE(one, nullptr);
  compile(one, {translation(0.0)});
  EXPECT_NE(one->staticFur, nullptr);
  EXPECT_TRUE(one->movingFur.empty());
  auto* three = instance<GeomHairInstance>(source(fur));
  compile(three, {translation(0.0), translation(1.0), translation(2.0)});
  EXPECT_EQ(three->staticFur, nullptr);
  ASSERT_EQ(three->movingFur.size(), 2u);
  ASSERT_EQ(core.staticIds.size(), 1u);
  ASSERT_EQ(core.movingIds.size(), 2u);
  EXPECT_NE(core.movingIds[0], core.movingIds[1]);
  EXPECT_NE(core.movingIds[0], core.staticIds[0]);
  // Moving fur fills no packet of records itself.
  struct NoLanes : PacketHits {
    void getLaneHit(int, RayQuery&, IntersectionData&) override {}
    void setLaneRecord(int, const IntersectionData&) override {}
  } packet;
  const uint8_t lane = 0;
  EXPECT_THROW(three->movingFur[0]->primitive->setIntersectionDataPacket(packet, &lane, 1), std::logic_error);
  EXPECT_EQ(three->movingFur[1]->step, 1);
  fur->frameEnd(&renderer);
}

TEST_F(HairPluginTest, RaysHitTheFurWithTheRootsSurfaceAndBlurWithTheNode) {
  NyraPlugin* fur = furOnSquare();
  fur->frameBegin(&renderer);
  auto* still = instance<GeomHairInstance>(source(fur));
  compile(still, {translation(0.0)});
  auto* moving = instance<GeomHairInstance>(source(fur));
  compile(moving, {translation(0.0, 5.0), translation(2.0, 5.0)});
  core.buildAccelerators(1, nullptr, nullptr, nullptr);
  // The hair of face 0 stands at its root; rays across it along y at a quarter of its length.
  const Vector w = hairRootBarycentrics(0, 0);
  const Vector root = V(0, 0, 0) * w.x + V(1, 0, 0) * w.y + V(1, 1, 0) * w.z;
  struct Case {
    const char* what;
    double y0;     // the ray's start in y
    float time;
    double shift;  // where the node has moved the hair in x
  } cases[] = {{"static", -5.0, 0.0f, 0.0}, {"moving at the start", 2.0, 0.0f, 0.0}, {"moving at the end", 2.0, 1.0f, 2.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IntersectionData data;
    ASSERT_TRUE(cast(TracePoint(root.x + c.shift, c.y0, 0.125), Vector(0.0f, 1.0f, 0.0f), data, c.time));
    EXPECT_EQ(data.flags & 4, 4);
    EXPECT_NEAR(data.point.x, root.x + c.shift, 0.021);
    EXPECT_NEAR(data.point.z, 0.125, 1e-4);
    // The record names the root: its face and barycentrics, and the square below it.
    EXPECT_EQ(data.faceIndex, 0);
    EXPECT_FLOAT_EQ(data.weights[0], w.x);
    EXPECT_FLOAT_EQ(data.weights[1], w.y);
    EXPECT_NEAR(data.triangle[1].x, 1.0f, 1e-6f);
    // Seen from the front: both normals face the ray.
    EXPECT_LT(data.gnormal.y, 0.0f);
    EXPECT_LT(data.normal.y, 0.0f);
    rc.setRayResult(1, &data, 0);
    EXPECT_EQ(rc.backSide, 0);
    auto* sampling = static_cast<NyraFurSamplingInterface*>(rc.hitShadeData()->newInterface(EXT_NYRA_FUR_SAMPLING));
    ASSERT_NE(sampling, nullptr);
    EXPECT_NEAR(sampling->getDistanceAlongStrand(rc), 0.25f, 0.01f);
    // The shade instance places the hit on the hair's axis, in world space for flag 1.
    auto* base = static_cast<DefaultNyraShadeInstance*>(rc.isData.shadeInstance->newInterface(EXT_DEFAULT_SHADE_INSTANCE));
    ASSERT_NE(base, nullptr);
    Vector axis;
    base->getBasePoint(axis, rc, 1);
    EXPECT_NEAR(axis.x, root.x + c.shift, 1e-4f);
    EXPECT_NEAR(axis.y, root.y + (c.y0 > 0.0 ? 5.0f : 0.0f), 1e-4f);
    EXPECT_NEAR(axis.z, 0.125f, 0.01f);
    // Shading marks the hit as hair on the shade data's own path too.
    rc.isData.flags = 1;
    static_cast<Shadeable*>(rc.isData.shadeData)->shade(rc);
    EXPECT_EQ(rc.isData.flags & 4, 4);
  }
  // Moving fur is not where the ray's time does not place it.
  IntersectionData data;
  EXPECT_FALSE(cast(TracePoint(root.x + 2.0, 2.0, 0.125), Vector(0.0f, 1.0f, 0.0f), data, 0.0f));
  fur->frameEnd(&renderer);
}

TEST_F(HairPluginTest, TexturesAreReadAtTheRootOnTheExpandingThreadsContext) {
  NyraPlugin* fur = furOnSquare();
  RecordingTexture density;
  setPlugin(fur, "density_tex", &density);
  fur->frameBegin(&renderer);
  auto* plugin = static_cast<GeomHairPlugin*>(fur);
  ASSERT_EQ(plugin->contextCount(), 3);
  auto* g = instance<GeomHairInstance>(source(fur));
  compile(g, {translation(0.0, 0.0, 1.0)});
  // The boxes of the compile read the first context.
  EXPECT_EQ(density.contexts, (std::set<const NyraContext*>{plugin->threadContext(0)}));
  RecordingRegistry<StaticBox> registry;
  auto& primitive = *g->staticFur->primitive;
  primitive.expand(&registry, 2);
  for (int thread : {2, 1}) {
    density.contexts.clear();
    auto& face = *primitive.faces()[size_t(thread - 1)];
    face.expand(&registry, thread);
    EXPECT_EQ(density.contexts, (std::set<const NyraContext*>{plugin->threadContext(thread)}));
    // A surface hit at the root of the face's one hair, shaded as the square's surface.
    const Vector w = hairRootBarycentrics(face.start.faceIndex, 0);
    EXPECT_EQ(density.last.faceIndex, face.start.faceIndex);
    EXPECT_FLOAT_EQ(density.last.weights[1], w.y);
    const Vector root = face.start.v[0] * w.x + face.start.v[1] * w.y + face.start.v[2] * w.z;
    EXPECT_NEAR(density.lastPoint.z, 1.0, 1e-6);
    EXPECT_NEAR(density.lastPoint.x, root.x, 1e-6);
    EXPECT_EQ(density.last.shadeDataInterface, g->staticFur->shadeData.asShadeData());
    face.collapse(&registry, thread);
  }
  primitive.collapse(&registry, 2);
  fur->frameEnd(&renderer);
  EXPECT_EQ(plugin->contextCount(), 0);
}

TEST(MayaHairKeyTable, KeysByTimeAndCapacityInStepsOf128) {
  MayaHairKeyTable table;
  int made = 0;
  const auto make = [&](MayaHairKey&) { ++made; };
  const MayaHairKey* first = table.find(0.5, make);
  EXPECT_EQ(table.find(0.5 + 5e-9, make), first);
  EXPECT_NE(table.find(0.5 + 2e-8, make), first);
  EXPECT_EQ(made, 2);
  struct Case {
    int keys, capacity;
  } cases[] = {{128, 128}, {129, 256}, {256, 256}, {257, 384}};
  for (const Case& c : cases) {
    while (table.count() < c.keys) table.find(double(table.count()), make);
    EXPECT_EQ(table.capacity(), c.capacity) << c.keys;
  }
  // Keys keep their addresses as the table grows.
  EXPECT_EQ(table.find(0.5, make), first);
  table.clear();
  EXPECT_EQ(table.count(), 0);
}

TEST_F(HairPluginTest, MayaHairKeysReadTheListsOfTheirTime) {
  NyraPlugin* hair = create("GeomMayaHair", "strands");
  setInts(hair, "num_hair_vertices", {2, 3});
  setVectors(hair, "hair_vertices", {V(0, 0, 0), V(0, 1, 0), V(1, 0, 0), V(1, 1, 0), V(1, 2, 0)});
  set(hair, keep(std::make_unique<DefFloatListParam>("widths")));
  setFloat(hair, "opacity", 0.25f);
  hair->frameBegin(&renderer);
  auto* plugin = static_cast<GeomMayaHairPlugin*>(hair);
  const MayaHairKey* key = plugin->getKey(0.0);
  // No widths: every strand runs past the lists and is dropped, with one warning.
  EXPECT_EQ(key->strandCount(), 0);
  EXPECT_EQ(progress.lines.size(), 1u);
  EXPECT_EQ(key->constantTransparency, Color(0.75f, 0.75f, 0.75f));
  EXPECT_EQ(plugin->getKey(1e-9), key);
  hair->frameEnd(&renderer);
  EXPECT_EQ(plugin->keyTable().count(), 0);

  // Without lists: a key of no strands, nothing dropped, and a primitive that makes nothing.
  NyraPlugin* none = create("GeomMayaHair", "none");
  none->frameBegin(&renderer);
  EXPECT_EQ(static_cast<GeomMayaHairPlugin*>(none)->getKey(0.0)->strandCount(), 0);
  EXPECT_EQ(progress.lines.size(), 1u);
  auto* g = instance<MayaHairInstance>(source(none));
  compile(g, {translation(0.0)});
  RecordingRegistry<StaticBox> registry;
  EXPECT_EQ(g->staticHair->primitive.expand(&registry, 0), 0);
  EXPECT_TRUE(registry.inserted.empty());
  none->frameEnd(&renderer);
}

TEST_F(HairPluginTest, ExplicitStrandHitsCarryTheirStrandSegmentAndValues) {
  NyraPlugin* hair = create("GeomMayaHair", "strands");
  // Strand 1 runs up x = 1 in two segments, red at its root and blue at its tip.
  setInts(hair, "num_hair_vertices", {2, 3});
  setVectors(hair, "hair_vertices", {V(0, 0, 0), V(0, 1, 0), V(1, 0, 0), V(1, 1, 0), V(1, 3, 0)});
  auto widths = std::make_unique<DefFloatListParam>("widths");
  widths->setCount(5);
  for (int i = 0; i < 5; ++i) (*widths)[i] = 0.1f;
  set(hair, keep(std::move(widths)));
  auto colors = std::make_unique<DefColorListParam>("colors");
  colors->setCount(5);
  for (int i = 0; i < 5; ++i) (*colors)[i] = Color(0.0f, 0.0f, 0.0f);
  (*colors)[3] = Color(1.0f, 0.0f, 0.0f);
  (*colors)[4] = Color(0.0f, 0.0f, 1.0f);
  set(hair, keep(std::move(colors)));
  auto incandescence = std::make_unique<DefColorListParam>("incandescence");
  incandescence->setCount(5);
  set(hair, keep(std::move(incandescence)));
  setFloat(hair, "opacity", 0.4f);
  hair->frameBegin(&renderer);
  auto* g = instance<MayaHairInstance>(source(hair));
  compile(g, {translation(0.0, 0.0, -2.0)});
  core.buildAccelerators(1, nullptr, nullptr, nullptr);
  IntersectionData data;
  // A quarter along the second segment of strand 1, from y = 1 to 3.
  ASSERT_TRUE(cast(TracePoint(1.0, 1.5, 0.0), Vector(0.0f, 0.0f, -1.0f), data));
  EXPECT_EQ(data.particleIndex, 1);
  EXPECT_EQ(data.faceIndex, 1);
  EXPECT_NEAR(data.weights[0], 0.25f, 1e-5f);
  EXPECT_GT(data.gnormal.z, 0.0f);
  rc.setRayResult(1, &data, 0);
  EXPECT_EQ(rc.backSide, 0);
  auto* values = static_cast<NyraMayaHairDataInterface*>(rc.isData.shadeData->newInterface(EXT_MAYA_HAIR_DATA));
  ASSERT_NE(values, nullptr);
  const Color c = values->getHairColor(rc);
  EXPECT_NEAR(c.r, 0.75f, 1e-5f);
  EXPECT_NEAR(c.b, 0.25f, 1e-5f);
  HairShadingRecord record;
  values->getHairShadingData(rc, record);
  EXPECT_EQ(record.color, c);
  EXPECT_NEAR(record.transparency.g, 0.6f, 1e-6f);
  EXPECT_NEAR(record.tangent.y, 1.0f, 1e-5f);
  hair->frameEnd(&renderer);
}

TEST_F(HairPluginTest, MovingStrandsBlurWithTheNode) {
  NyraPlugin* hair = create("GeomMayaHair", "strands");
  setInts(hair, "num_hair_vertices", {2});
  setVectors(hair, "hair_vertices", {V(0, 0, 0), V(0, 1, 0)});
  auto widths = std::make_unique<DefFloatListParam>("widths");
  widths->setCount(2);
  (*widths)[0] = (*widths)[1] = 0.05f;
  set(hair, keep(std::move(widths)));
  for (const char* name : {"colors", "incandescence"}) {
    auto c = std::make_unique<DefColorListParam>(name);
    c->setCount(2);
    set(hair, keep(std::move(c)));
  }
  hair->frameBegin(&renderer);
  auto* g = instance<MayaHairInstance>(source(hair));
  // Steps at 0, 0.25 and 1 of the frame: the strand at x = 0, 1 and 4.
  std::vector<TraceTransform> tms = {translation(0.0, 0.0, -2.0), translation(1.0, 0.0, -2.0),
                                     translation(4.0, 0.0, -2.0)};
  const double times[3] = {0.0, 0.25, 1.0};
  g->compileGeometry(&renderer, tms.data(), times, 3);
  ASSERT_EQ(g->movingHair.size(), 2u);
  core.buildAccelerators(1, nullptr, nullptr, nullptr);
  struct Case {
    float time;
    double x;  // where the strand is then
  } cases[] = {{0.0f, 0.0}, {0.25f, 1.0}, {0.625f, 2.5}, {1.0f, 4.0}};
  for (const Case& c : cases) {
    IntersectionData data;
    EXPECT_TRUE(cast(TracePoint(c.x, 0.5, 0.0), Vector(0.0f, 0.0f, -1.0f), data, c.time)) << c.time;
    EXPECT_FALSE(cast(TracePoint(c.x + 0.5, 0.5, 0.0), Vector(0.0f, 0.0f, -1.0f), data, c.time)) << c.time;
  }
  // The hit's velocity is the strand's motion per unit of the frame's normalised time.
  IntersectionData data;
  ASSERT_TRUE(cast(TracePoint(0.5, 0.5, 0.0), Vector(0.0f, 0.0f, -1.0f), data, 0.125f));
  rc.setRayResult(1, &data, 0);
  auto* object = static_cast<ObjectShadeInstance*>(rc.isData.shadeInstance->newInterface(EXT_OBJECT_SHADE_INSTANCE));
  ASSERT_NE(object, nullptr);
  Vector velocity;
  object->getVelocity(velocity, rc);
  EXPECT_NEAR(velocity.x, 4.0f, 1e-4f);
  EXPECT_NEAR(velocity.y, 0.0f, 1e-5f);
  hair->frameEnd(&renderer);
}

}  // namespace
