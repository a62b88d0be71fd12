// GeomMeshLoader: the sphere it makes a GeomStaticMesh of, frame by frame, and a node rendering it.
#include <cmath>

#include "plugins/geometry/meshbase/geom_test_scene.h"

namespace {

using namespace NyraGeomTest;

using SceneModifier = NyraSceneModifierInterface;
constexpr InterfaceID kSceneModifier = EXT_SCENE_MODIFIER;

// A renderer that also answers "EXT_PLUGIN_RENDERER" with a plug-in manager.
class ManagerRenderer : public RecordRenderer, public NyraPluginRendererInterface {
 public:
  ManagerRenderer(NyraSequenceData* sd, NyraFrameData* fd, PluginManager* manager)
      : RecordRenderer(sd, fd), manager(manager) {}
  // Only the plug-in renderer request is answered here; other ids go to the recording renderer.
  // This answer is what lets modifyScene reach the manager.
  PluginInterface* newInterface(InterfaceID id) override {
    if (id == EXT_PLUGIN_RENDERER) return static_cast<NyraPluginRendererInterface*>(this);
    return RecordRenderer::newInterface(id);
  }
  PluginBase* getPlugin() override { return this; }
  PluginManager* getPluginManager() override { return manager; }
  PluginManager* manager;
};

class GeomMeshLoaderTest : public GeomTestScene {
 protected:
  void SetUp() override {
    GeomTestScene::SetUp();
    // The mesh library is loaded along with the loader's because modifyScene creates a
    // GeomStaticMesh by its type name.
    load("nyra_GeomStaticMesh");
    load("nyra_Node");
    load("nyra_GeomMeshLoader");
    loader = create("GeomMeshLoader", "loader");
    ASSERT_NE(loader, nullptr);
    modifier = static_cast<SceneModifier*>(loader->newInterface(kSceneModifier));
    ASSERT_NE(modifier, nullptr);
  }
  int instanceCount() { return manager.getPluginManager()->enumPlugins(nullptr); }
  // The vertex list the mesh reads, at a time.
  VectorRefList vertices(double t) { return meshParameter("vertices")->getVectorList(t); }
  NyraPluginParameter* meshParameter(const char* name) {
    struct Find : EnumPluginCallback {
      int enumPlugin(Plugin* p) override {
        const char* type = p->getPluginTypeName();
        // A later match replaces an earlier one, so the lookup is unambiguous only while a single
        // GeomStaticMesh exists. Without one, meshParameter returns null.
        if (type && std::string(type) == "GeomStaticMesh") found = p;
        return 1;
      }
      Plugin* found = nullptr;
    } find;
    manager.getPluginManager()->enumPlugins(&find);
    if (!find.found) return nullptr;
    return static_cast<NyraPluginInterface*>(find.found->newInterface(EXT_NYRA_PLUGIN))->getParameter(name);
  }
  // Frame number and time are set separately: the number places the sphere's centre, the time
  // becomes the base from which velocities act.
  void frameAt(int number, double t) {
    frame.currentFrame = number;
    frame.t = t;
    loader->frameBegin(&pluginRenderer);
  }

  // Built from the fixture's inherited sequence, frame and manager, which exist before this member
  // is initialised. It keeps a pointer to frame, so frameAt's changes are seen through it.
  ManagerRenderer pluginRenderer{&sequence, &frame, manager.getPluginManager()};
  NyraPlugin* loader = nullptr;
  SceneModifier* modifier = nullptr;
  TestMaterial material{true, false};
};

TEST_F(GeomMeshLoaderTest, SphereMovesWithTheFrameNumberAndItsVelocities) {
  const int before = instanceCount();
  modifier->modifyScene(&pluginRenderer);
  EXPECT_EQ(instanceCount(), before + 1);
  ASSERT_NE(meshParameter("vertices"), nullptr);
  for (int f : {0, 10}) {
    SCOPED_TRACE(f);
    // The time stays at 2.0 while the number goes from 0 to 10, so the centre's move from x = 0 to
    // x = 1 comes from the number alone.
    frameAt(f, 2.0);
    VectorRefList v = vertices(2.0);
    ASSERT_EQ(v.size(), 961);
    const float cx = 0.1f * float(f);
    // The poles: rows 0 and 30.
    for (int j = 0; j < 31; ++j) {
      // All 31 vertices of a pole row fall on one point, 3 below or above the centre, which is the
      // default sphere size.
      EXPECT_NEAR((v[j] - Vector(cx, 0, -3)).length(), 0.0f, 1e-5f);
      EXPECT_NEAR((v[930 + j] - Vector(cx, 0, 3)).length(), 0.0f, 1e-5f);
    }
    // Half a unit of time later every vertex moved by (0, 1.5, 0).
    VectorRefList later = vertices(2.5);
    // A stride of 97 samples ten vertices, 0 to 873. The expected shift is the velocity 3 times
    // the half unit of time.
    for (int k = 0; k < 961; k += 97) EXPECT_NEAR((later[k] - v[k] - Vector(0, 1.5f, 0)).length(), 0.0f, 1e-5f);
  }
  // 30 x 30 cells with two triangles of three corners each make 5400 indices.
  EXPECT_EQ(meshParameter("faces")->getCount(0.0), 5400);
  EXPECT_EQ(meshParameter("faceNormals")->getCount(0.0), 5400);
  EXPECT_EQ(meshParameter("normals")->getCount(0.0), 961);
  modifier->restoreScene(&pluginRenderer);
  EXPECT_EQ(instanceCount(), before);
}

TEST_F(GeomMeshLoaderTest, SeamColumnsShareThePositionButNotTheUVW) {
  setInt(loader, "sphere_segments", 3);
  setInt(loader, "num_spheres", 2);
  setFloat(loader, "bbox_size", 1.0f);
  modifier->modifyScene(&pluginRenderer);
  frameAt(0, 0.0);
  VectorRefList v = vertices(0.0);
  ASSERT_EQ(v.size(), 961);
  NyraPluginParameter* channels = meshParameter("map_channels");
  // The lists nest: the first open enters channel 0, whose first item is its index, and the second
  // enters that channel's vertex list. The two closes below undo the two opens.
  channels->openList(0);
  EXPECT_EQ(channels->getInt(0, 0.0), 0);
  channels->openList(1);
  VectorRefList uvw = channels->getVectorList(0.0);
  channels->closeList(0);
  channels->closeList(0);
  ASSERT_EQ(uvw.size(), 961);
  // Row 15 is the equator, where the seam columns lie at the full radius. Its u is 15 / 30, hence
  // 2.5 after the scaling by 5, while v runs from 0 to 5 across the row.
  const int row = 31 * 15;
  EXPECT_NEAR((v[row] - v[row + 30]).length(), 0.0f, 1e-5f);
  EXPECT_EQ(uvw[row].y, 0.0f);
  EXPECT_EQ(uvw[row + 30].y, 5.0f);
  EXPECT_NEAR(uvw[row].x, 2.5f, 1e-6f);
  modifier->restoreScene(&pluginRenderer);
}

TEST_F(GeomMeshLoaderTest, NodeRendersTheLoadedSphere) {
  modifier->modifyScene(&pluginRenderer);
  // The frame has to begin on the loader before the node compiles, because that call fills the
  // mesh's lists. Frame 10 puts the centre at x = 1.
  frameAt(10, 0.0);
  NyraPlugin* node = create("Node", "loader node");
  setPlugin(node, "geometry", loader);
  setPlugin(node, "material", &material);
  setTransform(node, "transform", translation(0));
  node->renderBegin(&pluginRenderer);
  node->frameBegin(&pluginRenderer);
  ASSERT_EQ(geomGen(node)->compileGeometry(&pluginRenderer), 1);
  build();
  IntersectionData data;
  ASSERT_TRUE(cast(TracePoint(1.0, 0.0, 10.0), V(0, 0, -1), data));
  // The ray starts at z = 10 straight above the centre and meets the pole at z = 3, a distance of
  // 7.
  EXPECT_NEAR(data.distance, 7.0, 1e-4);
  // The node gives its instance back first; restoreScene then deletes the mesh that instance came
  // from.
  geomGen(node)->clearGeometry(&pluginRenderer);
  modifier->restoreScene(&pluginRenderer);
}

TEST_F(GeomMeshLoaderTest, WithoutThePluginRendererThereIsNoMesh) {
  const int before = instanceCount();
  // The fixture's plain renderer offers no plug-in renderer interface, so modifyScene returns
  // before it has a manager and the instance count stays the same.
  modifier->modifyScene(&renderer);
  EXPECT_EQ(instanceCount(), before);
  auto* source = static_cast<StaticGeomSourceInterface*>(loader->newInterface(EXT_STATIC_GEOM_SOURCE));
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->newInstance(nullptr, nullptr, 1, nullptr, nullptr, translation(0), 0, nullptr, 1), nullptr);
  // With no manager stored, restoreScene has nothing to delete and returns at once.
  modifier->restoreScene(&renderer);
}

}  // namespace
