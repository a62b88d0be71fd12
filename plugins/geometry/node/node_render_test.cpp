// A render of scene nodes: the core compiles every geometry generator at frame begin and clears it
// at frame end; a box and an infinite plane placed by nodes are seen by a camera at the origin.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/frame_buffer.h"
#include "core/records.h"
#include "core/shading/interfaces.h"
#include "render/renderers.h"
#include "sdk/interfaces/context.h"
#include "sdk/interfaces/nyra_plugin.h"
#include "sdk/params/list_params.h"
#include "sdk/params/params.h"
#include "tests/plugins/origin_camera.h"

namespace {

using namespace NUtils;

using render_test::OriginCamera;
using render_test::pluginDir;
using render_test::RenderTarget;
using render_test::SceneBuilder;

// A material that shades its surface in one colour.
class FlatMaterial : public render_test::OpaqueMaterial {
 public:
  explicit FlatMaterial(const Color& c) : color(c) {}
  Color look(const NyraContext&) override { return color; }
  Color color;
};

TEST(NodeRender, NodesOfABoxAndAPlaneAreCompiledEachFrameAndSeen) {
  constexpr int w = 32, h = 24;
  RenderTarget target;
  FlatMaterial red(Color(1.0f, 0.0f, 0.0f)), green(Color(0.0f, 1.0f, 0.0f));
  {
    OriginCamera renderer;
    for (const char* lib : {"nyra_Settings", "nyra_Node", "nyra_GeomBox", "nyra_GeomInfinitePlane"})
      ASSERT_TRUE(renderer.load_library((pluginDir() + "/" + lib + ".so").c_str())) << lib;
    SceneBuilder scene{renderer, target};
    scene.settings(w, h, Color(0.0f, 0.0f, 1.0f));
    NyraPlugin* box = scene.make("GeomBox", L"/box");
    NyraPlugin* plane = scene.make("GeomInfinitePlane", L"/plane");
    NyraPlugin* boxNode = scene.make("Node", L"/boxNode");
    NyraPlugin* planeNode = scene.make("Node", L"/planeNode");
    ASSERT_TRUE(scene.complete);
    // A box filling the left half of the view at z = -5 .. -4.
    scene.set(box, new DefRealParam("size_x", 200.0f));
    scene.set(box, new DefRealParam("size_y", 200.0f));
    scene.set(boxNode, new DefPluginParam("geometry", box));
    scene.set(boxNode, new DefPluginParam("material", &red));
    scene.set(boxNode, new DefTransformParam("transform", Transform(Matrix(1), Vector(-100.0f, 0.0f, -4.5f))));
    // A plane facing the camera behind it at z = -10.
    scene.set(plane, new DefVectorParam("normal", Vector(0.0f, 0.0f, 1.0f)));
    scene.set(planeNode, new DefPluginParam("geometry", plane));
    scene.set(planeNode, new DefPluginParam("material", &green));
    scene.set(planeNode, new DefTransformParam("transform", Transform(Matrix(1), Vector(0.0f, 0.0f, -10.0f))));

    ASSERT_TRUE(target.render(renderer));
  }
  ASSERT_EQ(target.nfb->getWidth(), w);
  ASSERT_EQ(target.nfb->getHeight(), h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // Pixel centres left of the middle see the box, the others the plane.
      const bool left = x < w / 2;
      float rgba[4] = {-1, -1, -1, -1};
      ASSERT_TRUE(target.nfb->getColor(x, y, rgba));
      ASSERT_NEAR(rgba[0], left ? 1.0f : 0.0f, 1e-5) << x << "," << y;
      ASSERT_NEAR(rgba[1], left ? 0.0f : 1.0f, 1e-5) << x << "," << y;
      ASSERT_NEAR(rgba[2], 0.0f, 1e-5) << x << "," << y;
    }
  }
}

// A geometry source that makes a GeomStaticMesh for the render: the sphere (at render begin) and
// the mesh loader (a scene modifier the core runs around the render). Each makes a sphere of radius
// 2 that a node places in front of the camera; the mesh is gone with the render.
TEST(NodeRender, SourcesMakeTheirMeshForTheRenderedScene) {
  struct Case {
    const char* library;
    const char* type;
    std::vector<std::pair<const char*, float>> floats;
    std::vector<std::pair<const char*, int>> ints;
  } cases[] = {
      {"nyra_GeomSphere", "GeomSphere", {{"radius", 2.0f}}, {{"subdivs", 16}}},
      {"nyra_GeomMeshLoader", "GeomMeshLoader", {{"sphere_size", 2.0f}, {"bbox_size", 0.0f}},
       {{"sphere_segments", 16}, {"num_spheres", 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    constexpr int w = 32, h = 24;
    RenderTarget target;
    FlatMaterial red(Color(1.0f, 0.0f, 0.0f));
    {
      OriginCamera renderer;
      for (const char* lib : {"nyra_Settings", "nyra_Node", "nyra_GeomStaticMesh", c.library})
        ASSERT_TRUE(renderer.load_library((pluginDir() + "/" + lib + ".so").c_str())) << lib;
      SceneBuilder scene{renderer, target};
      scene.settings(w, h, Color(0.0f, 0.0f, 1.0f));
      NyraPlugin* source = scene.make(c.type, L"/source");
      NyraPlugin* node = scene.make("Node", L"/node");
      ASSERT_TRUE(scene.complete);
      for (const auto& [name, value] : c.floats) scene.set(source, new DefRealParam(name, value));
      for (const auto& [name, value] : c.ints) scene.set(source, new DefIntParam(name, value));
      scene.set(node, new DefPluginParam("geometry", source));
      scene.set(node, new DefPluginParam("material", &red));
      scene.set(node, new DefTransformParam("transform", Transform(Matrix(1), Vector(0.0f, 0.0f, -8.0f))));
      ASSERT_TRUE(target.render(renderer));
      int meshes = 0;
      struct Count : EnumPluginCallback {
        int* n;
        int enumPlugin(Plugin* p) override {
          const char* type = p->getPluginTypeName();
          if (type && std::string(type) == "GeomStaticMesh") ++*n;
          return 1;
        }
      } count;
      count.n = &meshes;
      renderer.AdvancedPluginManager::getPluginManager()->enumPlugins(&count);
      EXPECT_EQ(meshes, 0);
    }
    float rgba[4] = {-1, -1, -1, -1};
    // The middle of the view sees the sphere, a corner the background.
    ASSERT_TRUE(target.nfb->getColor(w / 2, h / 2, rgba));
    EXPECT_NEAR(rgba[0], 1.0f, 1e-5);
    EXPECT_NEAR(rgba[2], 0.0f, 1e-5);
    ASSERT_TRUE(target.nfb->getColor(0, 0, rgba));
    EXPECT_NEAR(rgba[0], 0.0f, 1e-5);
    EXPECT_NEAR(rgba[2], 1.0f, 1e-5);
  }
}

// A new user's scene: a mesh under a node with a material, an omni light, a render view and the
// output settings, and no other settings. The core's own ray server traces it; the mesh is lit,
// copied into the server or expanded there when the first ray reaches it, alike.
TEST(NodeRender, AMeshWithALightAndACameraAndNoOtherSettingsIsRenderedLit) {
  constexpr int w = 32, h = 24;
  std::vector<float> images[2];
  for (int dynamic : {0, 1}) {
    SCOPED_TRACE(dynamic);
    RenderTarget target;
    {
      BasicNyraRenderer renderer;
      for (const char* lib : {"nyra_Settings", "nyra_Node", "nyra_GeomStaticMesh", "nyra_MtlKelvan", "nyra_BRDFDiffuse",
                              "nyra_LightOmni", "nyra_RenderView"})
        ASSERT_TRUE(renderer.load_library((pluginDir() + "/" + lib + ".so").c_str())) << lib;
      SceneBuilder scene{renderer, target};
      scene.output(w, h);
      scene.viewAndLight(1.0f, Vector(0.0f, 0.0f, 0.0f));
      NyraPlugin* material = scene.diffuseMaterial(Color(0.8f, 0.8f, 0.8f));
      NyraPlugin* mesh = scene.make("GeomStaticMesh", L"/mesh");
      NyraPlugin* node = scene.make("Node", L"/node");
      ASSERT_TRUE(scene.complete);
      render_test::setLeftSquare(scene, mesh);
      scene.set(mesh, new DefIntParam("dynamic_geometry", dynamic));
      scene.set(node, new DefPluginParam("geometry", mesh));
      scene.set(node, new DefPluginParam("material", material));
      scene.set(node, new DefTransformParam("transform", Transform(Matrix(1), Vector(0.0f, 0.0f, 0.0f))));

      ASSERT_TRUE(target.render(renderer));
    }
    ASSERT_EQ(target.nfb->getWidth(), w);
    ASSERT_EQ(target.nfb->getHeight(), h);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        float rgba[4] = {-1, -1, -1, -1};
        ASSERT_TRUE(target.nfb->getColor(x, y, rgba));
        if (x < w / 2) {
          EXPECT_GT(rgba[0], 0.05f) << x << "," << y;
          EXPECT_NEAR(rgba[3], 1.0f, 1e-5) << x << "," << y;
        } else {
          EXPECT_NEAR(rgba[0], 0.0f, 1e-6) << x << "," << y;
        }
        images[dynamic].insert(images[dynamic].end(), rgba, rgba + 4);
      }
    }
    // The light faces the middle of the mesh more squarely than its far corner.
    float middle[4], corner[4];
    ASSERT_TRUE(target.nfb->getColor(w / 2 - 1, h / 2, middle));
    ASSERT_TRUE(target.nfb->getColor(0, 0, corner));
    EXPECT_GT(middle[0], corner[0]);
  }
  ASSERT_EQ(images[0].size(), images[1].size());
  for (size_t i = 0; i < images[0].size(); ++i) EXPECT_NEAR(images[0][i], images[1][i], 1e-5) << i;
}

}  // namespace
