// A proxy written from a mesh renders through a scene node as the same mesh given to the static
// mesh plug-in: lit by an omni light, with the mesh's own normals, placed plainly and mirrored, still
// and motion blurred.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "plugins/geometry/meshfile/test_support.h"
#include "sdk/params/list_params.h"
#include "sdk/params/params.h"
#include "tests/plugins/origin_camera.h"

namespace {

using namespace NUtils;
using NUtils::testing::ListMesh;
using render_test::pluginDir;
using render_test::RenderTarget;
using render_test::SceneBuilder;

// A bumpy sheet 6 wide facing the camera at z = -6, with the normals of its height field.
ListMesh bumpySheet() {
  ListMesh m;
  constexpr int n = 8;
  for (int j = 0; j <= n; ++j) {
    for (int i = 0; i <= n; ++i) {
      const float x = -3.0f + 6.0f * float(i) / n, y = -3.0f + 6.0f * float(j) / n;
      const float z = -6.0f + 0.6f * std::sin(x) * std::cos(y);
      m.vertices.push_back(Vector(x, y, z));
      Vector normal(-0.6f * std::cos(x) * std::cos(y), 0.6f * std::sin(x) * std::sin(y), 1.0f);
      m.normals.push_back(normal / normal.length());
    }
  }
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) {
      const int a = j * (n + 1) + i, b = a + 1, c = a + n + 2, d = a + n + 1;
      m.faces.insert(m.faces.end(), {a, b, c, a, c, d});
    }
  }
  return m;
}

// A node transform that moves along x by `speed` per unit of scene time.
class MovingPlacement : public DefParamBase {
 public:
  MovingPlacement(const char* name, const Transform& at0, float speed) : DefParamBase(name), at0(at0), speed(speed) {}
  int getType(int, double) override { return paramtype_transform; }
  TraceTransform getTransform(int, double t) override {
    TraceTransform tm(at0);
    tm.offs.x += double(speed) * t;
    return tm;
  }
  Transform at0;
  float speed;
};

// The image of the mesh as a GeomStaticMesh (no proxy file) or as a GeomMeshFile of the file, under
// a node with the transform; with a speed, motion blurred while the node moves along x.
std::vector<float> render(const ListMesh& mesh, const std::string& proxy, const Transform& placement,
                          float speed = 0.0f) {
  constexpr int w = 32, h = 24;
  std::vector<float> image;
  RenderTarget target;
  {
    BasicNyraRenderer renderer;
    for (const char* lib : {"nyra_Settings", "nyra_Node", "nyra_GeomStaticMesh", "nyra_GeomMeshFile", "nyra_MtlKelvan",
                            "nyra_BRDFDiffuse", "nyra_LightOmni", "nyra_RenderView"})
      EXPECT_TRUE(renderer.load_library((pluginDir() + "/" + lib + ".so").c_str())) << lib;
    SceneBuilder scene{renderer, target};
    scene.output(w, h);
    scene.viewAndLight(1.2f, Vector(1.0f, 2.0f, 0.0f));
    NyraPlugin* material = scene.diffuseMaterial(Color(0.8f, 0.8f, 0.8f));
    NyraPlugin* geometry = scene.make(proxy.empty() ? "GeomStaticMesh" : "GeomMeshFile", L"/geometry");
    NyraPlugin* node = scene.make("Node", L"/node");
    if (!scene.complete) return image;
    if (proxy.empty()) {
      auto* verts = new DefVectorListParam("vertices");
      verts->setCount(int(mesh.vertices.size()));
      for (size_t i = 0; i < mesh.vertices.size(); ++i) (*verts)[int(i)] = mesh.vertices[i];
      scene.set(geometry, verts);
      auto* normals = new DefVectorListParam("normals");
      normals->setCount(int(mesh.normals.size()));
      for (size_t i = 0; i < mesh.normals.size(); ++i) (*normals)[int(i)] = mesh.normals[i];
      scene.set(geometry, normals);
      for (const char* name : {"faces", "faceNormals"}) {
        auto* faces = new DefIntListParam(name);
        faces->setCount(int(mesh.faces.size()));
        for (size_t i = 0; i < mesh.faces.size(); ++i) (*faces)[int(i)] = mesh.faces[i];
        scene.set(geometry, faces);
      }
    } else {
      scene.set(geometry, new DefStringParam("file", proxy.c_str()));
    }
    scene.set(node, new DefPluginParam("geometry", geometry));
    scene.set(node, new DefPluginParam("material", material));
    if (speed != 0.0f) {
      if (!scene.motionBlur(3)) return image;
      scene.set(node, new MovingPlacement("transform", placement, speed));
    } else {
      scene.set(node, new DefTransformParam("transform", placement));
    }
    EXPECT_TRUE(target.render(renderer));
  }
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const auto rgba = target.pixel(x, y);
      image.insert(image.end(), rgba.begin(), rgba.end());
    }
  }
  return image;
}

TEST(ProxyRender, AProxyRendersTheSamePixelsAsTheMeshItWasWrittenFrom) {
  const ListMesh mesh = bumpySheet();
  NUtils::testing::MemoryMesh voxels;
  NUtils::testing::addMeshVoxels(voxels, mesh, 3);
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("nyra-proxy-render-" + std::to_string(::getpid()) + ".nrmesh");
  ASSERT_EQ(voxels.writeToFile(file.string().c_str()), 1);
  struct Case {
    const char* name;
    Transform placement;
    float speed;
  } cases[] = {
      {"plain", Transform(Matrix(1), Vector(0.0f, 0.0f, 0.0f)), 0.0f},
      {"moving", Transform(Matrix(1), Vector(0.0f, 0.0f, 0.0f)), 1.5f},
      // Mirrored in x about the view's axis: the faces wind the other way in world space.
      {"mirrored", Transform(Matrix(Vector(-1.0f, 0.0f, 0.0f), Vector(0.0f, 1.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f)),
                             Vector(0.3f, 0.0f, 0.0f)),
       0.0f},
      {"mirrored and moving",
       Transform(Matrix(Vector(-1.0f, 0.0f, 0.0f), Vector(0.0f, 1.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f)),
                 Vector(0.3f, 0.0f, 0.0f)),
       -1.0f},
  };
  std::vector<float> still;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<float> want = render(mesh, "", c.placement, c.speed);
    if (still.empty()) still = want;
    if (c.speed != 0.0f && c.placement.offs.x == 0.0f) {
      // The blur shows: the moving sheet's edge is smeared across the view.
      int changed = 0;
      for (size_t i = 0; i < want.size(); i += 4) changed += std::fabs(want[i] - still[i]) > 0.01f ? 1 : 0;
      EXPECT_GT(changed, 24);
    }
    const std::vector<float> got = render(mesh, file.string(), c.placement, c.speed);
    ASSERT_EQ(want.size(), size_t(32 * 24 * 4));
    ASSERT_EQ(got.size(), want.size());
    int lit = 0;
    for (size_t i = 0; i < want.size(); i += 4) lit += want[i] > 0.05f ? 1 : 0;
    // The sheet fills most of the view and is lit unevenly.
    EXPECT_GT(lit, 32 * 24 / 2);
    for (size_t i = 0; i < want.size(); ++i) ASSERT_NEAR(got[i], want[i], 1e-4) << "pixel " << i / 4 << " channel " << i % 4;
  }
  std::filesystem::remove(file);
}

}  // namespace
