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
#include "tests/plugins/record_renderer.h"

namespace {

using namespace NUtils;
using nyra_GeomStaticDisplacedMesh::DisplacedMeshInstance;
using nyra_GeomStaticDisplacedMesh::GeomDisplacedMesh;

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

  AdvancedPluginManager manager;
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
  NyraPlugin* mesh = manager.new_plugin("GeomStaticMesh", L"mesh");
  ASSERT_NE(mesh, nullptr);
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
  set(plugin, new DefPluginParam("mesh", mesh));
  auto* source = static_cast<StaticGeomSourceInterface*>(plugin->newInterface(EXT_STATIC_GEOM_SOURCE));
  ASSERT_NE(source, nullptr);
  NyraStaticGeometry* g = source->newInstance(nullptr, nullptr, 0, nullptr, nullptr, TraceTransform(Transform(1)), 0,
                                              nullptr, 1);
  const TraceTransform tm(Transform(1));
  const double time = 0.0;
  g->compileGeometry(&renderer, &tm, &time, 1);
  EXPECT_EQ(static_cast<DisplacedMeshInstance*>(g)->renderer, &renderer);
  server.buildAccelerators(1, nullptr, nullptr, nullptr);
  RayQuery ray;
  ray.origin[2] = 3.0;
  ray.setDirection(0.0f, 0.0f, -1.0f);
  EXPECT_TRUE(plugin_testing::traceFirst(server, ray, 0));
  EXPECT_NEAR(ray.hit.distance, 3.0, 1e-9);
  server.releaseAccelerators();
  server.clearAll();
  EXPECT_EQ(g->clearGeometry(&renderer), 0);
  EXPECT_EQ(static_cast<DisplacedMeshInstance*>(g)->renderer, nullptr);
  source->deleteInstance(g);
}

}  // namespace
