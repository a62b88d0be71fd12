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

// A float texture of the sampled surface's uv, u + 10 v; it keeps the stamp of the last context.
class UVTexture : public PluginBase, public TextureFloatInterface {
 public:
  PluginInterface* newInterface(InterfaceID id) override {
    if (id == EXT_TEXTURE_FLOAT) return static_cast<TextureFloatInterface*>(this);
    return PluginBase::newInterface(id);
  }
  PluginBase* getPlugin() override { return this; }
  float getTexFloat(const NyraContext& rc) override {
    lastStamp = rc.hitStamp;
    auto* surface = rc.isData.shadeDataInterface
                        ? static_cast<MappedSurface*>(rc.isData.shadeDataInterface->newInterface(EXT_MAPPED_SURFACE))
                        : nullptr;
    if (!surface) return -1.0f;
    Vector uvw(0.0f, 0.0f, 0.0f);
    surface->getUVW(uvw, rc, 0);
    return uvw.x + 10.0f * uvw.y;
  }
  void getTexFloatBounds(float& lo, float& hi) override {
    lo = 0.0f;
    hi = 11.0f;
  }
  int lastStamp = 0;
};

class DisplacedMeshPlugin : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* dir = std::getenv("NYRA_PLUGIN_DIR");
    ASSERT_NE(dir, nullptr);
    ASSERT_TRUE(manager.load_library((std::string(dir) + "/nyra_GeomStaticMesh.so").c_str()));
    ASSERT_TRUE(manager.load_library((std::string(dir) + "/nyra_GeomStaticDisplacedMesh.so").c_str()));
    plugin = static_cast<GeomDisplacedMesh*>(manager.new_plugin("GeomDisplacedMesh", L"displaced"));
    ASSERT_NE(plugin, nullptr);
    sequence.rayServer = &server;
    sequence.progress = &log;
  }
  void TearDown() override {
    server.releaseAccelerators();
    server.clearAll();
    manager.clear();
  }
  void set(PluginBase* p, NyraPluginParameter* value) {
    params.emplace_back(value);
    ASSERT_EQ(static_cast<NyraPluginInterface*>(p->newInterface(EXT_NYRA_PLUGIN))->setParameter(value), 1)
        << value->getName();
  }

  // One triangle in z = 0, with a mapping channel of each id given.
  NyraPlugin* triangleMesh(const std::vector<int>& channels = {}) {
    NyraPlugin* mesh = manager.new_plugin("GeomStaticMesh", L"mesh");
    if (!mesh) return nullptr;
    mesh->setName("mesh");
    auto* v = new DefVectorListParam("vertices");
    v->setCount(3);
    (*v)[0] = Vector(-1.0f, -1.0f, 0.0f);
    (*v)[1] = Vector(2.0f, -1.0f, 0.0f);
    (*v)[2] = Vector(-1.0f, 2.0f, 0.0f);
    set(mesh, v);
    auto* f = new DefIntListParam("faces");
    f->setCount(3);
    for (int i = 0; i < 3; ++i) (*f)[i] = i;
    set(mesh, f);
    if (!channels.empty()) {
      auto* list = new MapChannelParam("map_channels");
      for (int id : channels) {
        NUtils::MapChannel c;
        c.idx = id;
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
  DisplacedMeshInstance* newInstance() {
    auto* source = static_cast<StaticGeomSourceInterface*>(plugin->newInterface(EXT_STATIC_GEOM_SOURCE));
    NyraStaticGeometry* g = source->newInstance(nullptr, nullptr, 0, nullptr, nullptr, TraceTransform(Transform(1)), 0,
                                                nullptr, 1);
    return static_cast<DisplacedMeshInstance*>(g);
  }
  void compile(DisplacedMeshInstance* g) {
    const TraceTransform tm(Transform(1));
    const double time = 0.0;
    g->compileGeometry(&renderer, &tm, &time, 1);
  }
  void drop(DisplacedMeshInstance* g) {
    server.releaseAccelerators();
    server.clearAll();
    g->clearGeometry(&renderer);
    static_cast<StaticGeomSourceInterface*>(plugin->newInterface(EXT_STATIC_GEOM_SOURCE))->deleteInstance(g);
  }

  AdvancedPluginManager manager;
  NUtils::testing::RecordingProgressCallback log;
  GeomDisplacedMesh* plugin = nullptr;
  std::vector<std::unique_ptr<NyraPluginParameter>> params;
  CoreRayServer server;
  NyraSequenceData sequence;
  NyraFrameData frame;
  plugin_testing::RecordRenderer renderer{&sequence, &frame};
};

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
  for (const auto& c : floats) set(plugin, new DefRealParam(c.name, c.value));
  set(plugin, new DefColorParam("min_bound", Color(0.1f, 0.2f, 0.3f)));
  set(plugin, new DefColorParam("max_bound", Color(0.7f, 0.8f, 0.9f)));
  set(plugin, new DefRealParam("displacement_tex_float", 0.5f));
  plugin->getDisplacementParams(p, &renderer);
  for (const auto& c : ints) EXPECT_EQ(p.*c.field, c.value) << c.name;
  for (const auto& c : floats) EXPECT_FLOAT_EQ(p.*c.field, c.value) << c.name;
  EXPECT_FLOAT_EQ(p.minBound.g, 0.2f);
  EXPECT_FLOAT_EQ(p.maxBound.b, 0.9f);
  ASSERT_NE(p.floatTex, nullptr);
  // The float texture's range from the bounds: the least of min_bound, the largest of max_bound.
  EXPECT_FLOAT_EQ(p.minDisplacement.z, 0.1f * 2.5f + 0.5f);
  EXPECT_FLOAT_EQ(p.maxDisplacement.z, 0.9f * 2.5f + 0.5f);
  // With globals the render's options replace the tessellation settings.
  sequence.displacement.amount = 2.0f;
  set(plugin, new DefIntParam("use_globals", 1));
  plugin->getDisplacementParams(p, &renderer);
  EXPECT_EQ(p.maxSubdivs, sequence.displacement.maxSubdivs);
  EXPECT_FLOAT_EQ(p.amount, 5.0f);
  EXPECT_FLOAT_EQ(p.shift, 1.0f);
}

TEST_F(DisplacedMeshPlugin, ANodesInstanceShowsTheMesh) {
  NyraPlugin* mesh = triangleMesh();
  ASSERT_NE(mesh, nullptr);
  set(plugin, new DefPluginParam("mesh", mesh));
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
    log.lines.clear();
    compile(g);
    EXPECT_EQ(log.lines, c.warnings);
    EXPECT_EQ(g->params.mapChannel, c.mapChannel);
    EXPECT_EQ(g->params.amount, c.amount);
    if (c.amount == 0.0f) {
      // Turned off: no vector or 2D displacement, the range collapsed to the shift.
      EXPECT_EQ(g->params.displacement2d, 0);
      EXPECT_EQ(g->params.vectorDisplacement, 0);
      EXPECT_EQ(g->params.maxDisplacement.z, 0.0f);
    }
    // Once per compile.
    log.lines.clear();
    compile(g);
    EXPECT_EQ(log.lines, c.warnings);
    drop(g);
  }
}

TEST_F(DisplacedMeshPlugin, The2DSamplerReadsTheTextureOnAContextOfEachRenderThread) {
  sequence.numThreads = 3;
  UVTexture texture;
  set(plugin, new DefPluginParam("mesh", triangleMesh({0})));
  set(plugin, new DefPluginParam("displacement_tex_float", &texture));
  set(plugin, new DefRealParam("filter_blur", 0.25f));
  DisplacedMeshInstance* g = newInstance();
  compile(g);
  EXPECT_EQ(g->samplerContextCount(), 0);  // 3D displacement samples no map
  EXPECT_EQ(g->sample(0.5f, 0.5f, 0), 0.0f);

  set(plugin, new DefIntParam("displace_2d", 1));
  for (int filter : {0, 1}) {
    SCOPED_TRACE(filter);
    set(plugin, new DefIntParam("filter_texture", filter));
    compile(g);
    ASSERT_EQ(g->samplerContextCount(), 3);
    for (int i = 0; i < 3; ++i) {
      NyraContext* rc = g->samplerContext(i);
      EXPECT_EQ(rc->rayInfo, 0x20001);
      // The filter's square in uv: (blur, 0, 0) and (0, blur, 0), or point sampling.
      EXPECT_EQ(rc->dPdx.x, filter ? 0.25f : 0.0f);
      EXPECT_EQ(rc->dPdy.y, filter ? 0.25f : 0.0f);
      EXPECT_EQ(rc->dPdx.y, 0.0f);
      EXPECT_EQ(g->samplerContext(i), rc);
      if (i > 0) {
        EXPECT_NE(g->samplerContext(i - 1), rc);
      }
    }
  }
  // Each sample sees its own uv and takes a new stamp; an index without a context gives 0.
  EXPECT_FLOAT_EQ(g->sample(0.25f, 0.5f, 1), 5.25f);
  const int stamp = texture.lastStamp;
  EXPECT_FLOAT_EQ(g->sample(0.75f, 0.0f, 2), 0.75f);
  EXPECT_NE(texture.lastStamp, stamp);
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
  ASSERT_EQ(map->size, 4);
  EXPECT_FLOAT_EQ(map->height(3, 2), -2.0f * (0.75f + 10.0f * 0.5f) + 1.0f);
  ASSERT_NE(map->root, nullptr);
  EXPECT_EQ(g->params.minDisplacement.x, 0.0f);
  EXPECT_FLOAT_EQ(g->params.minDisplacement.z, -2.0f * (0.75f + 7.5f) + 1.0f);
  EXPECT_FLOAT_EQ(g->params.maxDisplacement.z, 1.0f);
  g->clearGeometry(&renderer);
  EXPECT_EQ(g->samplerContextCount(), 0);
  EXPECT_EQ(g->sampleMap(), nullptr);
  drop(g);
}

}  // namespace
