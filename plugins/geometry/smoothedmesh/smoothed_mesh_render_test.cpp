// Smoothed meshes placed by scene nodes and rendered through the core: a displaced flat square and
// a cube of quads seen by a camera at the origin, with a material that shows the hit.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/shading/interfaces.h"
#include "sdk/interfaces/context.h"
#include "sdk/params/list_params.h"
#include "sdk/params/params.h"
#include "tests/plugins/origin_camera.h"

namespace {

using namespace NUtils;
using render_test::OriginCamera;
using render_test::pluginDir;
using render_test::RenderTarget;
using render_test::SceneBuilder;

// Shows the hit: red the hit point's z + 10, green and blue the unit shading normal's z and x
// (turned towards the camera).
class HitMaterial : public render_test::OpaqueMaterial {
 public:
  Color look(const NyraContext& rc) override { return Color(float(rc.point.z) + 10.0f, rc.normal.z, rc.normal.x); }
};

struct Mesh {
  std::vector<Vector> vertices;
  std::vector<int> faces;
  std::vector<int> hidden;  // per face the invisible slots
};

constexpr int kSize = 32;

class SmoothedMeshRender : public ::testing::Test {
 protected:
  // Renders the mesh as a smoothed mesh at z = depth; float < 0 means no displacement texture.
  void render(const Mesh& m, float depth, float texValue, float amount, float shift) {
    OriginCamera renderer;
    for (const char* lib : {"nyra_Settings", "nyra_Node", "nyra_GeomStaticMesh", "nyra_GeomStaticSmoothedMesh"})
      ASSERT_TRUE(renderer.load_library((pluginDir() + "/" + lib + ".so").c_str())) << lib;
    SceneBuilder scene{renderer, target};
    scene.output(kSize, kSize);
    scene.environment(Color(0.0f, 0.0f, 0.0f));
    NyraPlugin* mesh = scene.make("GeomStaticMesh", L"/mesh");
    NyraPlugin* smooth = scene.make("GeomStaticSmoothedMesh", L"/smooth");
    NyraPlugin* node = scene.make("Node", L"/node");
    ASSERT_TRUE(scene.complete);
    auto* v = new DefVectorListParam("vertices");
    v->setCount(int(m.vertices.size()));
    for (size_t i = 0; i < m.vertices.size(); ++i) (*v)[int(i)] = m.vertices[i];
    scene.set(mesh, v);
    auto* f = new DefIntListParam("faces");
    f->setCount(int(m.faces.size()));
    for (size_t i = 0; i < m.faces.size(); ++i) (*f)[int(i)] = m.faces[i];
    scene.set(mesh, f);
    const int n = int(m.faces.size() / 3);
    auto* e = new DefIntListParam("edge_visibility");
    e->setCount((n + 9) / 10);
    for (int i = 0; i < (n + 9) / 10; ++i) (*e)[i] = 0;
    for (int i = 0; i < n; ++i) (*e)[i / 10] |= (7 & ~m.hidden[size_t(i)]) << (3 * (i % 10));
    scene.set(mesh, e);
    scene.set(smooth, new DefPluginParam("mesh", mesh));
    if (texValue >= 0.0f) scene.set(smooth, new DefRealParam("displacement_tex_float", texValue));
    scene.set(smooth, new DefRealParam("displacement_amount", amount));
    scene.set(smooth, new DefRealParam("displacement_shift", shift));
    scene.set(node, new DefPluginParam("geometry", smooth));
    scene.set(node, new DefPluginParam("material", &material));
    scene.set(node, new DefTransformParam("transform", Transform(Matrix(1), Vector(0.0f, 0.0f, depth))));
    ASSERT_TRUE(target.render(renderer));
  }

  HitMaterial material;
  RenderTarget target;
};

TEST_F(SmoothedMeshRender, AFlatSquareIsSeenAtItsDisplacement) {
  // The square [-4, 4]^2 facing the camera at z = -8 as one quad; the constant float texture
  // 0.3 (its own bounds) with amount 2 and shift 0.1 moves it 0.7 towards the camera.
  Mesh square{{Vector(-4.0f, -4.0f, 0.0f), Vector(4.0f, -4.0f, 0.0f), Vector(4.0f, 4.0f, 0.0f), Vector(-4.0f, 4.0f, 0.0f)}, {0, 1, 2, 0, 2, 3}, {4, 1}};
  render(square, -8.0f, 0.3f, 2.0f, 0.1f);
  int seen = 0;
  for (int y = kSize / 4; y < 3 * kSize / 4; ++y) {
    for (int x = kSize / 4; x < 3 * kSize / 4; ++x) {
      const auto c = target.pixel(x, y);
      ASSERT_NEAR(c[0], 10.0f - 8.0f + 0.7f, 1e-3f) << x << "," << y;
      ASSERT_NEAR(c[1], 1.0f, 1e-3f) << x << "," << y;
      ++seen;
    }
  }
  EXPECT_EQ(seen, kSize * kSize / 4);
}

TEST_F(SmoothedMeshRender, ACubeOfQuadsIsSeenRounded) {
  // The cube [-1, 1]^3 at z = -5 facing the camera; its front face spans about 7.8 pixels from
  // the image's centre.
  Mesh cube;
  for (int i = 0; i < 8; ++i)
    cube.vertices.push_back(Vector(i & 1 ? 1.0f : -1.0f, i & 2 ? 1.0f : -1.0f, i & 4 ? 1.0f : -1.0f));
  const int quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 6, 7, 3}};
  for (const auto& q : quads) {
    cube.faces.insert(cube.faces.end(), {q[0], q[1], q[2], q[0], q[2], q[3]});
    cube.hidden.push_back(4);
    cube.hidden.push_back(1);
  }
  render(cube, -5.0f, -1.0f, 1.0f, 0.0f);
  const int c = kSize / 2;
  // The middle sees the front, facing the camera, nearer than 5 but not nearer than the face.
  const auto mid = target.pixel(c, c);
  EXPECT_NEAR(mid[1], 1.0f, 0.02f);
  EXPECT_GT(mid[0], 10.0f - 5.0f);
  EXPECT_LT(mid[0], 10.0f - 4.0f);
  // The normal turns gradually towards the sides along the middle row: no facet and no crease.
  float previous = mid[2];
  int hits = 0;
  for (int x = c; x < kSize; ++x) {
    const auto p = target.pixel(x, c);
    if (p[0] == 0.0f) break;
    ++hits;
    EXPECT_GE(p[2], previous - 1e-3f) << x;
    EXPECT_LT(p[2] - previous, 0.5f) << x;
    previous = p[2];
  }
  EXPECT_GT(hits, 4);
  // Inside the flat cube's front face near its corner the rounded cube is not seen.
  const auto corner = target.pixel(c + 7, c + 7);
  EXPECT_EQ(corner[0], 0.0f);
}

}  // namespace
