// GeomSphere: the mesh it hands a GeomStaticMesh of the scene, rendering it through a node, and the
// mesh's lifetime over a render.
#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "plugins/geometry/meshbase/geom_test_scene.h"

namespace {

using namespace NyraGeomTest;

class GeomSphereTest : public GeomTestScene {
 protected:
  void SetUp() override {
    GeomTestScene::SetUp();
    load("nyra_GeomStaticMesh");
    load("nyra_Node");
    load("nyra_GeomSphere");
    sphere = create("GeomSphere", "sphere");
    ASSERT_NE(sphere, nullptr);
  }
  int instanceCount() { return manager.getPluginManager()->enumPlugins(nullptr); }
  // The mesh's parameter of that name, reached through the sphere.
  NyraPluginParameter* meshParam(const char* name) {
    auto* source = static_cast<StaticGeomSourceInterface*>(sphere->newInterface(EXT_STATIC_GEOM_SOURCE));
    if (!source || source->getPlugin() == sphere) return nullptr;
    auto* mesh = static_cast<NyraPluginInterface*>(source->getPlugin()->newInterface(EXT_NYRA_PLUGIN));
    return mesh ? mesh->getParameter(name) : nullptr;
  }

  NyraPlugin* sphere = nullptr;
  TestMaterial material{true, false};
};

TEST_F(GeomSphereTest, DefaultSphereBecomesAStaticMeshThatANodeRenders) {
  const int before = instanceCount();
  sphere->renderBegin(&renderer);
  EXPECT_EQ(instanceCount(), before + 1);
  // A second render begin replaces the mesh.
  sphere->renderBegin(&renderer);
  EXPECT_EQ(instanceCount(), before + 1);
  NyraPluginParameter* vertices = meshParam("vertices");
  NyraPluginParameter* faces = meshParam("faces");
  ASSERT_TRUE(vertices && faces);
  EXPECT_EQ(vertices->getCount(0.0), 81);
  EXPECT_EQ(faces->getCount(0.0), 3 * 112);  // 2 x 8 x 8, less the poles' 16 of no area
  // The plug-in interface stays the sphere's own.
  EXPECT_EQ(sphere->newInterface(EXT_NYRA_PLUGIN), static_cast<NyraPluginInterface*>(sphere));

  NyraPlugin* node = create("Node", "sphere node");
  setPlugin(node, "geometry", sphere);
  setPlugin(node, "material", &material);
  setTransform(node, "transform", translation(0, 0, 2));
  node->renderBegin(&renderer);
  node->frameBegin(&renderer);
  ASSERT_EQ(geomGen(node)->compileGeometry(&renderer), 1);
  build();
  IntersectionData data;
  ASSERT_TRUE(cast(TracePoint(0.3, 0.2, 10), V(0, 0, -1), data));
  EXPECT_NEAR(data.distance, 8.0 - std::sqrt(1.0 - 0.13), 0.05);
  EXPECT_GT(data.gnormal.z / data.gnormal.length(), 0.8f);
  EXPECT_FALSE(cast(TracePoint(1.2, 0.0, 10), V(0, 0, -1), data));
  geomGen(node)->clearGeometry(&renderer);
  server.clearAll();

  // Render end deletes the mesh; the sphere answers for itself again.
  const int withMesh = instanceCount();
  sphere->renderEnd(&renderer);
  EXPECT_EQ(instanceCount(), withMesh - 1);
  EXPECT_EQ(sphere->newInterface(EXT_STATIC_GEOM_SOURCE),
            static_cast<StaticGeomSourceInterface*>(static_cast<NyraStaticGeomSource*>(sphere)));
}

TEST_F(GeomSphereTest, DegenerateFacesLeaveByRadius) {
  struct Case {
    float radius;
    int faces;
  };
  // The poles' faces have no area at any radius (their two pole corners are one point).
  for (const Case& c : {Case{1.0f, 112}, Case{0.001f, 112}, Case{0.0f, 0}}) {
    SCOPED_TRACE(c.radius);
    setFloat(sphere, "radius", c.radius);
    sphere->renderBegin(&renderer);
    ASSERT_NE(meshParam("faces"), nullptr);
    EXPECT_EQ(meshParam("faces")->getCount(0.0), 3 * c.faces);
    EXPECT_EQ(meshParam("vertices")->getCount(0.0), 81);
    VectorRefList normals = meshParam("normals")->getVectorList(0.0);
    ASSERT_EQ(normals.size(), 81);
    if (c.faces == 0) {
      EXPECT_EQ(normals[40].length(), 0.0f);
    }
    sphere->renderEnd(&renderer);
  }
}

TEST_F(GeomSphereTest, TheMeshIsClosedAtItsPolesAndSeam) {
  // Every edge between two corner positions is shared by exactly two faces. The pole rows' corners
  // and the seam column's lay a few 1e-8 apart (from the rounded angles), and rays passed through
  // the cracks between their faces.
  for (const int subdivs : {3, 8, 24}) {
    SCOPED_TRACE(subdivs);
    setInt(sphere, "subdivs", subdivs);
    sphere->renderBegin(&renderer);
    ASSERT_NE(meshParam("faces"), nullptr);
    VectorRefList v = meshParam("vertices")->getVectorList(0.0);
    IntRefList f = meshParam("faces")->getIntList(0.0);
    std::map<std::array<float, 3>, int> position;
    std::vector<int> at(size_t(v.size()));
    for (int i = 0; i < v.size(); ++i)
      at[size_t(i)] = position.emplace(std::array<float, 3>{v[i].x, v[i].y, v[i].z}, int(position.size())).first->second;
    std::map<std::pair<int, int>, int> edges;
    for (int i = 0; i + 2 < f.size(); i += 3)
      for (int k = 0; k < 3; ++k) {
        const int a = at[size_t(f[i + k])], b = at[size_t(f[i + (k + 1) % 3])];
        ++edges[{std::min(a, b), std::max(a, b)}];
      }
    for (const auto& [edge, faces] : edges) EXPECT_EQ(faces, 2) << edge.first << " " << edge.second;
    sphere->renderEnd(&renderer);
  }
}

TEST_F(GeomSphereTest, SeamVerticesAndUVWFollowTheNormals) {
  setInt(sphere, "subdivs", 4);
  sphere->renderBegin(&renderer);
  VectorRefList v = meshParam("vertices")->getVectorList(0.0);
  VectorRefList n = meshParam("normals")->getVectorList(0.0);
  ASSERT_EQ(v.size(), 25);
  // Row 2 (the equator), columns 0 and 4: one position, two vertices, normals of their own side.
  EXPECT_NEAR((v[10] - v[14]).length(), 0.0f, 1e-6f);
  EXPECT_NEAR(v[10].x, 1.0f, 1e-6f);
  EXPECT_GT(n[10].y, 0.0f);
  EXPECT_LT(n[14].y, 0.0f);
  NyraPluginParameter* channels = meshParam("map_channels");
  ASSERT_NE(channels, nullptr);
  ASSERT_EQ(channels->getCount(0.0), 1);
  channels->openList(0);
  EXPECT_EQ(channels->getInt(0, 0.0), 1);
  channels->openList(1);
  VectorRefList uvw = channels->getVectorList(0.0);
  channels->closeList(0);
  channels->closeList(0);
  ASSERT_EQ(uvw.size(), 25);
  for (int i = 0; i < 25; ++i) {
    EXPECT_NEAR(uvw[i].x, std::asin(n[i].x) / 3.1415927f + 0.5f, 1e-6f);
    EXPECT_NEAR(uvw[i].y, std::asin(n[i].y) / 3.1415927f + 0.5f, 1e-6f);
    EXPECT_EQ(uvw[i].z, 0.0f);
  }
  sphere->renderEnd(&renderer);
}

TEST_F(GeomSphereTest, SubdivisionsPastTheListsOrMemoryAreRefusedWithOneLine) {
  // 46341 overflows the 32-bit vertex count, 18919 the face-index count; 2^31-1 overflows both.
  for (const int subdivs : {46341, 18919, 2147483647}) {
    SCOPED_TRACE(subdivs);
    progress.lines.clear();
    setInt(sphere, "subdivs", subdivs);
    const int before = instanceCount();
    sphere->renderBegin(&renderer);
    EXPECT_EQ(instanceCount(), before);
    ASSERT_EQ(progress.lines.size(), 1u);
    EXPECT_EQ(progress.lines[0], "GeomSphere \"sphere\": a mesh of " + std::to_string(subdivs) +
                                     " subdivisions does not fit in memory - the sphere is not rendered");
    auto* source = static_cast<StaticGeomSourceInterface*>(sphere->newInterface(EXT_STATIC_GEOM_SOURCE));
    EXPECT_EQ(source->newInstance(nullptr, nullptr, 1, nullptr, nullptr, translation(0), 0, nullptr, 1), nullptr);
    sphere->renderEnd(&renderer);
  }
  // The next render with a size that fits has its mesh again.
  setInt(sphere, "subdivs", 8);
  sphere->renderBegin(&renderer);
  ASSERT_NE(meshParam("vertices"), nullptr);
  EXPECT_EQ(meshParam("vertices")->getCount(0.0), 81);
  sphere->renderEnd(&renderer);
}

TEST_F(GeomSphereTest, FewerThanThreeSubdivisionsAreTakenAsThreeWithOneLine) {
  // One subdivision or none leaves faces of no area, two a flat diamond: three is the coarsest
  // mesh that encloses the sphere's middle.
  NyraPlugin* node = create("Node", "sphere node");
  setPlugin(node, "geometry", sphere);
  setPlugin(node, "material", &material);
  setTransform(node, "transform", translation(0, 0, 2));
  for (const int subdivs : {-5, 0, 1, 2, 3}) {
    SCOPED_TRACE(subdivs);
    progress.lines.clear();
    setInt(sphere, "subdivs", subdivs);
    sphere->renderBegin(&renderer);
    if (subdivs < 3) {
      ASSERT_EQ(progress.lines.size(), 1u);
      EXPECT_EQ(progress.lines[0], "GeomSphere \"sphere\" (instance " +
                                       std::to_string(static_cast<Plugin*>(sphere)->getInstanceID()) +
                                       ") subdivs " + std::to_string(subdivs) + " is clamped to 3");
    } else {
      EXPECT_TRUE(progress.lines.empty());
    }
    ASSERT_NE(meshParam("vertices"), nullptr);
    EXPECT_EQ(meshParam("vertices")->getCount(0.0), 16);
    EXPECT_EQ(meshParam("faces")->getCount(0.0), 3 * 12);

    node->renderBegin(&renderer);
    node->frameBegin(&renderer);
    ASSERT_EQ(geomGen(node)->compileGeometry(&renderer), 1);
    build();
    // Seen from the side, from above and along the seam.
    IntersectionData data;
    EXPECT_TRUE(cast(TracePoint(10, 0.1, 2.1), V(-1, 0, 0), data));
    EXPECT_TRUE(cast(TracePoint(0.1, 0.1, 10), V(0, 0, -1), data));
    EXPECT_TRUE(cast(TracePoint(0.1, 10, 2.1), V(0, -1, 0), data));
    geomGen(node)->clearGeometry(&renderer);
    server.clearAll();
    node->renderEnd(&renderer);
    sphere->renderEnd(&renderer);
  }
}

TEST_F(GeomSphereTest, WithoutSceneAccessThereIsNoGeometry) {
  sequence.scene.reset();
  const int before = instanceCount();
  sphere->renderBegin(&renderer);
  EXPECT_EQ(instanceCount(), before);
  ASSERT_EQ(progress.lines.size(), 1u);
  EXPECT_EQ(progress.lines[0], "GeomSphere requires scene access that is not provided - GeomSphere is not available");
  auto* source = static_cast<StaticGeomSourceInterface*>(sphere->newInterface(EXT_STATIC_GEOM_SOURCE));
  EXPECT_EQ(source->newInstance(nullptr, nullptr, 1, nullptr, nullptr, translation(0), 0, nullptr, 1), nullptr);
  sphere->renderEnd(&renderer);
}

}  // namespace
