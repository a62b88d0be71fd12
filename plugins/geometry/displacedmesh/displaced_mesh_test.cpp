// GeomDisplacedMesh: its parameters cached into the frame's displacement record, and the instance
// of a node, which renders the mesh it displaces.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/records.h"
#include "core/shading/core_rayserver.h"
#include "plugins/geometry/displacedmesh/displaced_mesh.h"
#include "plugins/geometry/displacedmesh/displaced_primitives.h"
#include "sdk/params/list_params.h"
#include "sdk/params/params.h"
#include "sdk/plugman/advanced_plugin_manager.h"
#include "tests/plugins/ray_server_testing.h"
#include "sdk/utils/testing/quiet_progress.h"
#include "tests/plugins/record_renderer.h"

namespace {

using namespace NUtils;
using nyra_GeomStaticDisplacedMesh::DisplacedMeshInstance;
using nyra_GeomStaticDisplacedMesh::GeomDisplacedMesh;
using nyra_GeomStaticDisplacedMesh::MeshEdgeTable;
using nyra_GeomStaticDisplacedMesh::StaticDisplacedMeshPrimitive;

// A float texture of the sampled surface's uv, u + 10 v; it keeps the stamp of the last context.
class UVTexture : public PluginBase, public TextureFloatInterface {
 public:
  // The cast picks the texture base of this object, which sits at its own address under multiple
  // inheritance; ids other than the float texture's fall through to the plug-in base.
  PluginInterface* newInterface(InterfaceID id) override {
    if (id == EXT_TEXTURE_FLOAT) return static_cast<TextureFloatInterface*>(this);
    return PluginBase::newInterface(id);
  }
  PluginBase* getPlugin() override { return this; }
  float getTexFloat(const NyraContext& rc) override {
    // Stored before the surface lookup, so a sample without a surface leaves its stamp too.
    lastStamp = rc.hitStamp;
    auto* surface = rc.isData.shadeDataInterface
                        ? static_cast<MappedSurface*>(rc.isData.shadeDataInterface->newInterface(EXT_MAPPED_SURFACE))
                        : nullptr;
    // With u and v in 0..1 the sum below is at least 0, so -1 in a result means the context
    // carried no mapped surface.
    if (!surface) return -1.0f;
    Vector uvw(0.0f, 0.0f, 0.0f);
    surface->getUVW(uvw, rc, 0);
    // The weight of 10 keeps the coordinates apart in a single number: uv (0.25, 0.5) reads 5.25,
    // while swapped coordinates would read 3.
    return uvw.x + 10.0f * uvw.y;
  }
  // The range over the unit uv square: 0 at (0, 0), and 1 + 10 = 11 at (1, 1).
  void getTexFloatBounds(float& lo, float& hi) override {
    lo = 0.0f;
    hi = 11.0f;
  }
  int lastStamp = 0;
};

// Fixture that drives the plug-in without a render: a test sets parameters, makes an instance,
// compiles it into the ray server, builds the accelerators if it traces, and ends with drop(). The
// plug-ins come from the shared libraries, the ray server and the records belong to the fixture,
// and the renderer is handed the addresses of those records.
class DisplacedMeshPlugin : public ::testing::Test {
 protected:
  void SetUp() override {
    // Checked for null before use, since building a std::string from a null pointer is undefined.
    const char* dir = std::getenv("NYRA_PLUGIN_DIR");
    ASSERT_NE(dir, nullptr);
    // The mesh library is needed as well, as triangleMesh() makes its source mesh from it.
    ASSERT_TRUE(manager.load_library((std::string(dir) + "/nyra_GeomStaticMesh.so").c_str()));
    ASSERT_TRUE(manager.load_library((std::string(dir) + "/nyra_GeomStaticDisplacedMesh.so").c_str()));
    plugin = static_cast<GeomDisplacedMesh*>(manager.new_plugin("GeomDisplacedMesh", L"displaced"));
    ASSERT_NE(plugin, nullptr);
    // The renderer was built with the address of this record, so filling it in here, after
    // construction, still reaches it.
    sequence.rayServer = &server;
    sequence.progress = &log;
  }
  // Same order as drop(): accelerators, then the server's contents, then the plug-ins. The
  // parameters outlive all of this, as they are only freed with the fixture's members.
  void TearDown() override {
    server.releaseAccelerators();
    server.clearAll();
    manager.clear();
  }
  // Takes ownership of the parameter before anything can fail, so a rejected one is still freed.
  // Setting a name again makes the new value count, while the older object stays in the list. A
  // failed assertion leaves only this helper, not the calling test.
  void set(PluginBase* p, NyraPluginParameter* value) {
    params.emplace_back(value);
    ASSERT_EQ(static_cast<NyraPluginInterface*>(p->newInterface(EXT_NYRA_PLUGIN))->setParameter(value), 1)
        << value->getName();
  }

  // One triangle in z = 0 (or the faces given over the vertices given), with a mapping channel
  // of each id given.
  NyraPlugin* triangleMesh(const std::vector<int>& channels = {}, const std::vector<Vector>& vertices = {},
                           const std::vector<int>& faces = {}) {
    NyraPlugin* mesh = manager.new_plugin("GeomStaticMesh", L"mesh");
    if (!mesh) return nullptr;
    // The warnings about a map channel quote this name.
    mesh->setName("mesh");
    // The default is a right triangle with legs of 3 along x and y, covering x + y <= 1 from the
    // corner (-1, -1). Expected hits and weights in the tests follow from these numbers.
    const std::vector<Vector> corners =
        vertices.empty() ? std::vector<Vector>{Vector(-1.0f, -1.0f, 0.0f), Vector(2.0f, -1.0f, 0.0f),
                                               Vector(-1.0f, 2.0f, 0.0f)}
                         : vertices;
    const std::vector<int> list = faces.empty() ? std::vector<int>{0, 1, 2} : faces;
    auto* v = new DefVectorListParam("vertices");
    v->setCount(int(corners.size()));
    for (size_t i = 0; i < corners.size(); ++i) (*v)[int(i)] = corners[i];
    set(mesh, v);
    auto* f = new DefIntListParam("faces");
    f->setCount(int(list.size()));
    for (size_t i = 0; i < list.size(); ++i) (*f)[int(i)] = list[i];
    set(mesh, f);
    // Without ids the mesh gets no map_channels parameter at all, which is how the tests get a
    // mesh lacking every channel.
    if (!channels.empty()) {
      auto* list = new MapChannelParam("map_channels");
      for (int id : channels) {
        NUtils::MapChannel c;
        c.idx = id;
        // The three corners get uv (0, 0), (1, 0) and (0, 1), for one face only, whatever faces
        // were passed; channels therefore go with the default triangle.
        for (int i = 0; i < 3; ++i) {
          c.verts.append(Vector(float(i == 1), float(i == 2), 0.0f));
          c.faces.append(i);
        }
        list->addChannel(c);
      }
      set(mesh, list);
    }
    return mesh;
  }
  // Makes an instance of the current plug-in and casts it down to the concrete class, so tests can
  // look at its cached parameters and primitives. It has to go back through drop(), which calls
  // the matching deleteInstance.
  DisplacedMeshInstance* newInstance() {
    auto* source = static_cast<StaticGeomSourceInterface*>(plugin->newInterface(EXT_STATIC_GEOM_SOURCE));
    NyraStaticGeometry* g = source->newInstance(nullptr, nullptr, 0, nullptr, nullptr, TraceTransform(Transform(1)), 0,
                                                nullptr, 1);
    return static_cast<DisplacedMeshInstance*>(g);
  }
  // Compiles a single motion sample at time 0 with the identity transform. Tests that need a
  // mirrored or moving node call compileGeometry themselves.
  void compile(DisplacedMeshInstance* g) {
    const TraceTransform tm(Transform(1));
    const double time = 0.0;
    g->compileGeometry(&renderer, &tm, &time, 1);
  }
  // A displacement of 0.5 along the normals with world-space edges of 10.
  void displaceByHalf() {
    set(plugin, new DefRealParam("displacement_tex_float", 0.5f));
    set(plugin, new DefIntParam("use_globals", 0));
    set(plugin, new DefIntParam("view_dep", 0));
    set(plugin, new DefRealParam("edge_length", 10.0f));
  }
  // The first hit of a ray down from (x, y, 3) at a time, its record filled by its geometry.
  bool traceDown(float x, float y, float time, IntersectionData& data) {
    // Starting at z = 3, a hit on the undisplaced plane z = 0 is at distance 3, and one on a
    // surface lifted by 0.5 at 2.5.
    RayQuery ray;
    ray.origin[0] = x;
    ray.origin[1] = y;
    ray.origin[2] = 3.0;
    ray.setDirection(0.0f, 0.0f, -1.0f);
    ray.time = time;
    // On a miss the record is left as the caller passed it.
    if (!plugin_testing::traceFirst(server, ray, 0)) return false;
    // A primitive without a filler still counts as a hit, with the record untouched.
    GeometryGenerator* filler = ray.hit.primitive->getRecordFiller();
    if (filler) filler->setIntersectionData(ray, data);
    return true;
  }
  // The server lets go of the geometry before the instance clears it, and the instance is deleted
  // last. The pointer is dangling afterwards, as are references to its primitives.
  void drop(DisplacedMeshInstance* g) {
    server.releaseAccelerators();
    server.clearAll();
    g->clearGeometry(&renderer);
    static_cast<StaticGeomSourceInterface*>(plugin->newInterface(EXT_STATIC_GEOM_SOURCE))->deleteInstance(g);
  }

  AdvancedPluginManager manager;
  NUtils::testing::RecordingProgressCallback log;
  GeomDisplacedMesh* plugin = nullptr;
  // Keeps each parameter handed to a plug-in alive. Members are destroyed in reverse order, but
  // TearDown has already cleared the plug-ins by then.
  std::vector<std::unique_ptr<NyraPluginParameter>> params;
  CoreRayServer server;
  NyraSequenceData sequence;
  NyraFrameData frame;
  // Declared after the two records whose addresses it takes.
  plugin_testing::RecordRenderer renderer{&sequence, &frame};
};

// One record is filled three times: from the defaults, from values set on the plug-in, and with
// the render's global options switched on.
TEST_F(DisplacedMeshPlugin, ParametersAreCachedIntoTheRecord) {
  DisplacementParams p;
  // The declared defaults, without globals.
  set(plugin, new DefIntParam("use_globals", 0));
  plugin->getDisplacementParams(p, &renderer);
  EXPECT_EQ(p.amount, 1.0f);
  EXPECT_EQ(p.maxSubdivs, 256);
  EXPECT_EQ(p.resolution, 256);
  EXPECT_EQ(p.precision, 8);
  EXPECT_FLOAT_EQ(p.filterBlur, 0.001f);
  EXPECT_EQ(p.waterLevel, -1e30f);
  // Pairs each parameter name with the record field it should land in, so the same table both sets
  // the values and checks them. The values for max_subdivs, resolution and precision differ from
  // the defaults checked above, so a parameter that is not read shows up.
  const struct {
    const char* name;
    int value;
    int DisplacementParams::*field;
  } ints[] = {
      {"view_dep", 0, &DisplacementParams::viewDependent},     {"max_subdivs", 17, &DisplacementParams::maxSubdivs},
      {"keep_continuity", 1, &DisplacementParams::keepContinuity},
      {"vector_displacement", 1, &DisplacementParams::vectorDisplacement},
      {"map_channel", 3, &DisplacementParams::mapChannel},     {"use_bounds", 1, &DisplacementParams::useBounds},
      {"displace_2d", 1, &DisplacementParams::displacement2d}, {"resolution", 512, &DisplacementParams::resolution},
      {"precision", 4, &DisplacementParams::precision},        {"tight_bounds", 1, &DisplacementParams::tightBounds},
      {"filter_texture", 1, &DisplacementParams::filterTexture},
  };
  for (const auto& c : ints) set(plugin, new DefIntParam(c.name, c.value));
  const struct {
    const char* name;
    float value;
    float DisplacementParams::*field;
  } floats[] = {{"displacement_amount", 2.5f, &DisplacementParams::amount},
                {"displacement_shift", 0.5f, &DisplacementParams::shift},
                {"edge_length", 7.0f, &DisplacementParams::edgeLength},
                {"water_level", -2.0f, &DisplacementParams::waterLevel},
                {"filter_blur", 0.25f, &DisplacementParams::filterBlur}};
  // All values are set before the record is filled again, because the bounds checked below depend
  // on amount and shift together.
  for (const auto& c : floats) set(plugin, new DefRealParam(c.name, c.value));
  set(plugin, new DefColorParam("min_bound", Color(0.1f, 0.2f, 0.3f)));
  set(plugin, new DefColorParam("max_bound", Color(0.7f, 0.8f, 0.9f)));
  set(plugin, new DefRealParam("displacement_tex_float", 0.5f));
  plugin->getDisplacementParams(p, &renderer);
  for (const auto& c : ints) EXPECT_EQ(p.*c.field, c.value) << c.name;
  for (const auto& c : floats) EXPECT_FLOAT_EQ(p.*c.field, c.value) << c.name;
  // One channel of each bound is enough to see that the colour arrived; the channels differ, so a
  // mix-up would show.
  EXPECT_FLOAT_EQ(p.minBound.g, 0.2f);
  EXPECT_FLOAT_EQ(p.maxBound.b, 0.9f);
  ASSERT_NE(p.floatTex, nullptr);
  // The float texture's range from the bounds: the least of min_bound, the largest of max_bound.
  EXPECT_FLOAT_EQ(p.minDisplacement.z, 0.1f * 2.5f + 0.5f);
  // Bounds are scaled and shifted like the texture: 0.1 * 2.5 + 0.5 = 0.75 at the low end and 0.9
  // * 2.5 + 0.5 = 2.75 at the high end.
  EXPECT_FLOAT_EQ(p.maxDisplacement.z, 0.9f * 2.5f + 0.5f);
  // With globals the render's options replace the tessellation settings.
  sequence.displacement.amount = 2.0f;
  set(plugin, new DefIntParam("use_globals", 1));
  // The global amount multiplies the plug-in's own amount and shift, 2.5 * 2 = 5 and 0.5 * 2 = 1,
  // whereas the subdivision limit is replaced outright, so the 17 set above is gone.
  plugin->getDisplacementParams(p, &renderer);
  EXPECT_EQ(p.maxSubdivs, sequence.displacement.maxSubdivs);
  EXPECT_FLOAT_EQ(p.amount, 5.0f);
  EXPECT_FLOAT_EQ(p.shift, 1.0f);
}

TEST_F(DisplacedMeshPlugin, ANodesInstanceShowsTheMesh) {
  NyraPlugin* mesh = triangleMesh();
  ASSERT_NE(mesh, nullptr);
  set(plugin, new DefPluginParam("mesh", mesh));
  // No displacement texture is set, so the mesh should be hit in its own plane, 3 below the ray's
  // origin.
  DisplacedMeshInstance* g = newInstance();
  compile(g);
  EXPECT_EQ(g->renderer, &renderer);
  server.buildAccelerators(1, nullptr, nullptr, nullptr);
  RayQuery ray;
  ray.origin[2] = 3.0;
  ray.setDirection(0.0f, 0.0f, -1.0f);
  EXPECT_TRUE(plugin_testing::traceFirst(server, ray, 0));
  EXPECT_NEAR(ray.hit.distance, 3.0, 1e-9);
  server.releaseAccelerators();
  server.clearAll();
  // The server was emptied first, as in drop(). Clearing also resets the renderer pointer, which
  // tells a compiled instance from a cleared one.
  EXPECT_EQ(g->clearGeometry(&renderer), 0);
  EXPECT_EQ(g->renderer, nullptr);
  // A second clear and a compile after the clear free nothing twice.
  EXPECT_EQ(g->clearGeometry(&renderer), 0);
  compile(g);
  EXPECT_EQ(g->renderer, &renderer);
  drop(g);
}

TEST_F(DisplacedMeshPlugin, ACompileWarnsOfAMissingMeshOrMapChannelOnce) {
  const std::string missing = "map_channel with index 2 for vector/2d displacement, specified in plug-in "
                              "\"displaced\" not present in underlying mesh \"mesh\" !";
  // Each case asks for map channel 2. The flag is null for plain 3D displacement, which needs no
  // channel; the last two columns are the channel and amount expected in the instance after the
  // compile.
  const struct {
    const char* name;
    bool mesh;
    std::vector<int> channels;
    const char* flag;  // vector or 2D displacement
    std::vector<std::string> warnings;
    int mapChannel;
    float amount;
  } cases[] = {
      {"no mesh", false, {}, "vector_displacement", {"displaced has no underlying mesh !"}, 2, 1.0f},
      {"the channel is there", true, {5, 2}, "displace_2d", {}, 2, 1.0f},
      {"3D displacement reads no channel", true, {}, nullptr, {}, 2, 1.0f},
      {"another channel stands in", true, {3}, "vector_displacement",
       {missing, "Using map channel with index 3 instead !"}, 3, 1.0f},
      {"no channel at all", true, {}, "displace_2d", {missing, "Turning off displacement for displaced !"}, 2, 0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts with a fresh plug-in, so no mesh or flag carries over from the case before.
    // The plug-ins go before the parameters they were given, and the pointer made in SetUp is
    // replaced since its plug-in is gone.
    manager.clear();
    params.clear();
    plugin = static_cast<GeomDisplacedMesh*>(manager.new_plugin("GeomDisplacedMesh", L"displaced"));
    ASSERT_NE(plugin, nullptr);
    plugin->setName("displaced");  // the warnings name the plug-ins by their instance names
    if (c.mesh) set(plugin, new DefPluginParam("mesh", triangleMesh(c.channels)));
    set(plugin, new DefIntParam("map_channel", 2));
    set(plugin, new DefRealParam("displacement_tex_float", 0.5f));
    if (c.flag) set(plugin, new DefIntParam(c.flag, 1));
    DisplacedMeshInstance* g = newInstance();
    // Emptied after the instance is made, so only lines logged by the compile are compared.
    log.lines.clear();
    compile(g);
    EXPECT_EQ(log.lines, c.warnings);
    // The substitute channel goes into the instance's cached parameters: asked for 2 with only 3
    // present, the instance uses 3.
    EXPECT_EQ(g->params.mapChannel, c.mapChannel);
    EXPECT_EQ(g->params.amount, c.amount);
    if (c.amount == 0.0f) {
      // Turned off: no vector or 2D displacement, the range collapsed to the shift.
      EXPECT_EQ(g->params.displacement2d, 0);
      EXPECT_EQ(g->params.vectorDisplacement, 0);
      // With the texture at 0.5 and an amount of 1 the maximum would be 0.5; with the amount at 0
      // only the shift is left, which is 0 here.
      EXPECT_EQ(g->params.maxDisplacement.z, 0.0f);
    }
    // Once per compile.
    log.lines.clear();
    // The same warnings have to come again, which shows that the fallback is not written back to
    // the plug-in: it still asks for channel 2.
    compile(g);
    EXPECT_EQ(log.lines, c.warnings);
    drop(g);
  }
}

TEST_F(DisplacedMeshPlugin, The2DSamplerReadsTheTextureOnAContextOfEachRenderThread) {
  // Set before the compile, which makes one sampler context per render thread.
  sequence.numThreads = 3;
  UVTexture texture;
  set(plugin, new DefPluginParam("mesh", triangleMesh({0})));
  set(plugin, new DefPluginParam("displacement_tex_float", &texture));
  set(plugin, new DefRealParam("filter_blur", 0.25f));
  DisplacedMeshInstance* g = newInstance();
  compile(g);
  // Also covers sampling without contexts: the result is 0 and the texture is not read.
  EXPECT_EQ(g->samplerContextCount(), 0);  // 3D displacement samples no map
  EXPECT_EQ(g->sample(0.5f, 0.5f, 0), 0.0f);

  set(plugin, new DefIntParam("displace_2d", 1));
  for (int filter : {0, 1}) {
    SCOPED_TRACE(filter);
    set(plugin, new DefIntParam("filter_texture", filter));
    // Compiled again without a clear in between, so the contexts have to follow the changed filter
    // setting and still number three.
    compile(g);
    ASSERT_EQ(g->samplerContextCount(), 3);
    for (int i = 0; i < 3; ++i) {
      NyraContext* rc = g->samplerContext(i);
      EXPECT_EQ(rc->rayInfo, 0x20001);
      // The filter's square in uv: (blur, 0, 0) and (0, blur, 0), or point sampling.
      EXPECT_EQ(rc->dPdx.x, filter ? 0.25f : 0.0f);
      EXPECT_EQ(rc->dPdy.y, filter ? 0.25f : 0.0f);
      EXPECT_EQ(rc->dPdx.y, 0.0f);
      // Asking twice for an index gives the same context, and neighbouring indices give different
      // ones, so render threads do not write into each other's context.
      EXPECT_EQ(g->samplerContext(i), rc);
      if (i > 0) {
        EXPECT_NE(g->samplerContext(i - 1), rc);
      }
    }
  }
  // Each sample sees its own uv and takes a new stamp; an index without a context gives 0.
  EXPECT_FLOAT_EQ(g->sample(0.25f, 0.5f, 1), 5.25f);
  // Kept to compare with the next sample, taken on another context: stamps have to differ across
  // contexts too, not just within one.
  const int stamp = texture.lastStamp;
  EXPECT_FLOAT_EQ(g->sample(0.75f, 0.0f, 2), 0.75f);
  EXPECT_NE(texture.lastStamp, stamp);
  // With three threads the valid indices are 0 to 2, so 3 is the first one past the end.
  EXPECT_EQ(g->sample(0.5f, 0.5f, 3), 0.0f);
  EXPECT_EQ(g->sample(0.5f, 0.5f, -1), 0.0f);

  // The frame's sample map reads the texture through them; its range bounds the displacement,
  // ordered for a negative amount.
  set(plugin, new DefIntParam("resolution", 5));
  set(plugin, new DefRealParam("displacement_amount", -2.0f));
  set(plugin, new DefRealParam("displacement_shift", 1.0f));
  compile(g);
  DisplacementMap2d* map = g->sampleMap();
  ASSERT_NE(map, nullptr);
  // A resolution of 5 gives a map 4 samples wide, so sample i lies at i / 4 in uv.
  ASSERT_EQ(map->size, 4);
  // Sample (3, 2) is at uv (0.75, 0.5), where the texture reads 0.75 + 5 = 5.75; scaled by -2 and
  // shifted by 1 the height is -10.5.
  EXPECT_FLOAT_EQ(map->height(3, 2), -2.0f * (0.75f + 10.0f * 0.5f) + 1.0f);
  ASSERT_NE(map->root, nullptr);
  EXPECT_EQ(g->params.minDisplacement.x, 0.0f);
  // The largest sample, at (3, 3), reads 8.25 and becomes the minimum, -15.5, because the amount
  // is negative. The range comes from the samples in the map: the texture's declared maximum of 11
  // would give -21.
  EXPECT_FLOAT_EQ(g->params.minDisplacement.z, -2.0f * (0.75f + 7.5f) + 1.0f);
  // Sample (0, 0) reads 0, which leaves the shift of 1 as the maximum.
  EXPECT_FLOAT_EQ(g->params.maxDisplacement.z, 1.0f);
  g->clearGeometry(&renderer);
  EXPECT_EQ(g->samplerContextCount(), 0);
  EXPECT_EQ(g->sampleMap(), nullptr);
  drop(g);
}

TEST_F(DisplacedMeshPlugin, TheDisplacedMeshIsHitAtItsHeightWithTheRecordOfItsFace) {
  set(plugin, new DefPluginParam("mesh", triangleMesh({0})));
  displaceByHalf();
  // The mirrored matrices negate x, which reverses the winding of the face in world space; 3D and
  // 2D displacement both have to cope with that.
  const struct {
    const char* name;
    Matrix m;
    int twoD;
  } cases[] = {
      {"identity", Matrix(1), 0},
      {"mirrored", Matrix(Vector(-1.0f, 0.0f, 0.0f), Vector(0.0f, 1.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f)), 0},
      {"2D", Matrix(1), 1},
      {"2D mirrored", Matrix(Vector(-1.0f, 0.0f, 0.0f), Vector(0.0f, 1.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f)), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    set(plugin, new DefIntParam("displace_2d", c.twoD));
    DisplacedMeshInstance* g = newInstance();
    const TraceTransform tm(Transform(c.m, Vector(0.0f, 0.0f, 0.0f)));
    const double time = 0.0;
    g->compileGeometry(&renderer, &tm, &time, 1);
    EXPECT_EQ(g->primitiveCount(), 1);
    server.buildAccelerators(1, nullptr, nullptr, nullptr);
    IntersectionData data;
    // Mirrors the ray along with the mesh: x is -0.5 for the identity and 0.5 for the mirror, so
    // the object-space point is (-0.5, -0.5) in each case.
    const float x = c.m.f[0].x * -0.5f;
    ASSERT_TRUE(traceDown(x, -0.5f, 0.0f, data));
    EXPECT_NEAR(data.distance, 2.5, 1e-5);
    EXPECT_EQ(data.faceIndex, 0);
    EXPECT_NEAR(data.weights[0] + data.weights[1] + data.weights[2], 1.0f, 1e-5f);
    // The face point of the weights lies under the ray.
    const Vector object(-1.0f + 3.0f * data.weights[1], -1.0f + 3.0f * data.weights[2], 0.0f);
    // The weights of corners 1 and 2 scale the legs of 3 from the corner (-1, -1). At this point
    // both are 1/6, as -1 + 3 / 6 = -0.5.
    EXPECT_NEAR(object.x, -0.5f, 1e-4f);
    EXPECT_NEAR(object.y, -0.5f, 1e-4f);
    // Both normals face the side the mesh's normal points to, mirrored or not.
    EXPECT_GT(data.gnormal.z, 0.0f);
    EXPECT_GT(data.normal.z, 0.0f);
    EXPECT_EQ(data.shadeInstance != nullptr, true);
    drop(g);
  }
}

TEST_F(DisplacedMeshPlugin, ThreeMotionSamplesGiveTwoMovingPrimitivesThatBlur) {
  set(plugin, new DefPluginParam("mesh", triangleMesh({0})));
  displaceByHalf();
  for (int twoD : {0, 1}) {
    SCOPED_TRACE(twoD ? "2D" : "3D");
    set(plugin, new DefIntParam("displace_2d", twoD));
    DisplacedMeshInstance* g = newInstance();
    // First a compile with one motion sample, which makes a single static primitive of the kind
    // chosen by displace_2d.
    compile(g);
    EXPECT_EQ(g->primitiveCount(), 1);
    EXPECT_EQ(g->staticPrimitive != nullptr, twoD == 0);
    EXPECT_EQ(g->staticPrimitive2d != nullptr, twoD == 1);
    // The triangle moves 2 along x over the frame.
    const TraceTransform tms[3] = {TraceTransform(Transform(Matrix(1), Vector(0.0f, 0.0f, 0.0f))),
                                   TraceTransform(Transform(Matrix(1), Vector(1.0f, 0.0f, 0.0f))),
                                   TraceTransform(Transform(Matrix(1), Vector(2.0f, 0.0f, 0.0f)))};
    const double times[3] = {0.0, 0.5, 1.0};
    // The static primitive from the first compile must leave the server before the instance is
    // compiled again with motion.
    server.releaseAccelerators();
    server.clearAll();
    g->compileGeometry(&renderer, tms, times, 3);
    // Each primitive spans the interval between two neighbouring samples, so three samples give
    // two.
    EXPECT_EQ(g->primitiveCount(), 2);
    ASSERT_EQ(g->movingPrimitives.size() + g->movingPrimitives2d.size(), 2u);
    // The second primitive covers the second half of the frame, 0.5 to 1, which is read back from
    // its bounding box.
    MovingBox box;
    if (twoD) {
      g->movingPrimitives2d[1]->getBBox(box);
    } else {
      g->movingPrimitives[1]->getBBox(box);
    }
    EXPECT_FLOAT_EQ(box.tmin, 0.5f);
    EXPECT_FLOAT_EQ(box.tmax, 1.0f);
    server.buildAccelerators(1, nullptr, nullptr, nullptr);
    // At y = -0.5 the face reaches x = 1.5 plus its offset.
    const struct {
      // The offset is twice the time, so the face's right edge at y = -0.5 lies at 1.5 + 2t: 1.5
      // at time 0, 2 at 0.25, 2.5 at 0.5, 3 at 0.75 and 3.5 at 1. The two in-between times miss
      // only if the position is interpolated within an interval rather than taken from its end.
      float time;
      float x;
      bool hit;
    } rays[] = {{0.0f, 1.4f, true}, {0.0f, 2.4f, false}, {0.5f, 2.4f, true},
                {1.0f, 3.4f, true}, {0.25f, 2.4f, false}, {0.75f, 3.4f, false}};
    for (const auto& r : rays) {
      SCOPED_TRACE(std::to_string(r.time) + " " + std::to_string(r.x));
      IntersectionData data;
      EXPECT_EQ(traceDown(r.x, -0.5f, r.time, data), r.hit);
      if (r.hit) {
        EXPECT_NEAR(data.distance, 2.5, 1e-4);
        // The face index is that of the mesh, whichever of the two moving primitives was hit.
        EXPECT_EQ(data.faceIndex, 0);
        EXPECT_GT(data.gnormal.z, 0.0f);
        EXPECT_GT(data.normal.z, 0.0f);
      }
    }
    drop(g);
  }
}

TEST_F(DisplacedMeshPlugin, FacesKeepTheirIdsAcrossCollapsesAndDegenerateFacesMakeNoChild) {
  // A square of two faces and a face whose corners lie on a line.
  const std::vector<Vector> v = {Vector(0.0f, 0.0f, 0.0f), Vector(1.0f, 0.0f, 0.0f), Vector(1.0f, 1.0f, 0.0f),
                                 Vector(0.0f, 1.0f, 0.0f), Vector(2.0f, 0.0f, 0.0f)};
  set(plugin, new DefPluginParam("mesh", triangleMesh({}, v, {0, 1, 2, 0, 4, 1, 0, 2, 3})));
  displaceByHalf();
  DisplacedMeshInstance* g = newInstance();
  compile(g);
  // An assertion, because the next line dereferences the pointer.
  ASSERT_NE(g->staticPrimitive, nullptr);
  StaticDisplacedMeshPrimitive& p = *g->staticPrimitive;
  plugin_testing::RecordingRegistry<StaticBox> registry;
  // The return value is the size in bytes of the children made, two here, as the face on a line
  // makes none.
  EXPECT_EQ(p.expand(&registry, 0), 2 * int(sizeof(StaticDisplacedTriangle)));
  // Ids are reserved for all three faces, including the degenerate one, so that an id is the first
  // id plus the face index.
  ASSERT_EQ(registry.reserves, std::vector<int>{3});
  ASSERT_EQ(registry.inserts.size(), 2u);
  const std::vector<int> ids = {registry.inserts[0].id, registry.inserts[1].id};
  // Id 501 belongs to the degenerate face and stays unused; closing the gap would shift the ids of
  // later faces.
  EXPECT_EQ(ids, (std::vector<int>{500, 502}));
  // Child and face numbering differ after a skipped face: child 1 is face 2.
  EXPECT_EQ(p.faceOf(&p.child(1)), 2);
  EXPECT_EQ(p.collapse(&registry, 0), 2 * int(sizeof(StaticDisplacedTriangle)));
  EXPECT_EQ(p.childCount(), 0);
  ASSERT_EQ(registry.removed.size(), 1u);
  // Expanding again reuses the block of ids reserved the first time, so the faces come back under
  // the same ids. The registry's list of inserts keeps growing, hence four entries, the last two
  // from this expansion.
  p.expand(&registry, 0);
  EXPECT_EQ(registry.reserves.size(), 1u);
  ASSERT_EQ(registry.inserts.size(), 4u);
  EXPECT_EQ(registry.inserts[2].id, 500);
  EXPECT_EQ(registry.inserts[3].id, 502);
  p.collapse(&registry, 0);
  drop(g);
}

// Edges are matched by their vertex pair in either direction, and a record holds at most two
// faces.
TEST(MeshEdges, EachSharedEdgeIsOneRecordWhateverTheOrderOfItsVertices) {
  // Faces 0 and 1 share 1-2 (listed 1, 2 and 2, 1); face 2 lists it as 1, 2 too, a third face.
  const int faces[] = {0, 1, 2, 2, 1, 3, 1, 2, 4};
  // Faces go in from the last to the first: face 2 adds three edges; face 1 joins 1-2 and adds 1-3
  // and 3-2; face 0 finds 1-2 full and adds three of its own. That makes 8 records.
  MeshEdgeTable t;
  t.build(faces, 3);
  // Faces visited from the last: face 2 makes 1-2, 2-4 and 4-1.
  EXPECT_EQ(t.edges.size(), 3u + 2u + 3u);
  // Entry 3 * face + k is the edge from the face's corner k to the next corner, wrapping round
  // after the last.
  const int shared = t.faceEdges[3 * 1 + 0];  // face 1, edge 2-1
  EXPECT_EQ(t.faceEdges[3 * 2 + 0], shared);
  EXPECT_EQ(t.edges[size_t(shared)].faceCount, 2);
  // The first face visited takes slot 0, so face 2 comes before face 1.
  EXPECT_EQ(t.edges[size_t(shared)].face0, 2);
  EXPECT_EQ(t.edges[size_t(shared)].face1, 1);
  // The opposite vertex is the corner of the face that is not on the edge: 3 in face 1, which is
  // (2, 1, 3).
  EXPECT_EQ(t.edges[size_t(shared)].opposite1, 3);
  // Face 0's 1-2 meets a record that already joins two faces: one of its own.
  const int own = t.faceEdges[3 * 0 + 1];
  EXPECT_NE(own, shared);
  EXPECT_EQ(t.edges[size_t(own)].faceCount, 1);
  // The extra record describes face 0 alone, whose corner off the edge 1-2 is vertex 0.
  EXPECT_EQ(t.edges[size_t(own)].opposite0, 0);
}

}  // namespace
