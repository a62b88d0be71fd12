// A hard-edged mesh cube under MtlRoundEdges over a grey MtlDiffuse, rendered through the core
// face-on with parallel rays and a light at the camera: a band along the front face's edges,
// as wide as the radius, shades as if rounded; inside it the face is flat.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "plugins/textures/base/uvw_render_kit.h"

namespace {

using namespace NUtils;
using uvw_render::kHeight;
using uvw_render::kWidth;

// The cube [-1, 1]^3 moved to z = -5 (its front face at z = -4), one normal per side.
void addCube(render_test::OriginCamera& renderer, const uvw_render::Setter& set, NyraPlugin* material) {
  NyraPlugin* mesh = renderer.new_plugin("GeomStaticMesh", L"/cube");
  NyraPlugin* node = renderer.new_plugin("Node", L"/node");
  ASSERT_TRUE(mesh && node);
  const Vector corners[8] = {Vector(-1.0f, -1.0f, -1.0f), Vector(1.0f, -1.0f, -1.0f), Vector(1.0f, 1.0f, -1.0f),
                             Vector(-1.0f, 1.0f, -1.0f),  Vector(-1.0f, -1.0f, 1.0f), Vector(1.0f, -1.0f, 1.0f),
                             Vector(1.0f, 1.0f, 1.0f),    Vector(-1.0f, 1.0f, 1.0f)};
  const Vector normals[6] = {Vector(0.0f, 0.0f, -1.0f), Vector(0.0f, 0.0f, 1.0f),  Vector(0.0f, -1.0f, 0.0f),
                             Vector(0.0f, 1.0f, 0.0f),  Vector(-1.0f, 0.0f, 0.0f), Vector(1.0f, 0.0f, 0.0f)};
  const int sides[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {3, 7, 6, 2}, {0, 4, 7, 3}, {1, 2, 6, 5}};
  auto* verts = new DefVectorListParam("vertices");
  verts->setCount(8);
  for (int i = 0; i < 8; ++i) (*verts)[i] = corners[i];
  auto* norms = new DefVectorListParam("normals");
  norms->setCount(6);
  for (int i = 0; i < 6; ++i) (*norms)[i] = normals[i];
  auto* faces = new DefIntListParam("faces");
  auto* faceNormals = new DefIntListParam("faceNormals");
  faces->setCount(36);
  faceNormals->setCount(36);
  for (int s = 0; s < 6; ++s) {
    const int* q = sides[s];
    const int tri[6] = {q[0], q[1], q[2], q[0], q[2], q[3]};
    for (int k = 0; k < 6; ++k) {
      (*faces)[s * 6 + k] = tri[k];
      (*faceNormals)[s * 6 + k] = s;
    }
  }
  set(mesh, verts);
  set(mesh, norms);
  set(mesh, faces);
  set(mesh, faceNormals);
  set(node, new DefPluginParam("geometry", mesh));
  set(node, new DefPluginParam("material", material));
  set(node, new DefTransformParam("transform", Transform(Matrix(1), Vector(0.0f, 0.0f, -5.0f))));
}

// The parallel rays cover x in [-1.2, 1.2] and y in [-0.9, 0.9]: the front face from side to side.
constexpr float kFocal = 2.2f;

// The view of the cube, its material rounding with `radius` (none below 0).
std::vector<Color> renderCube(double radius) {
  return uvw_render::render(
      {"nyra_LightOmni", "nyra_MtlDiffuse", "nyra_MtlRoundEdges"},
      [&](render_test::OriginCamera& renderer, const uvw_render::Setter& set) {
        NyraPlugin* diffuse = renderer.new_plugin("MtlDiffuse", L"/diffuse");
        NyraPlugin* round = renderer.new_plugin("MtlRoundEdges", L"/round");
        NyraPlugin* light = renderer.new_plugin("LightOmni", L"/light");
        ASSERT_TRUE(diffuse && round && light);
        set(light, new DefRealParam("decay", 0.0));
        set(round, new DefPluginParam("base_mtl", diffuse));
        if (radius >= 0.0) set(round, new DefRealParam("radius", radius));
        addCube(renderer, set, round);
      },
      kFocal);
}

// The point of the front face under a pixel's centre.
void facePoint(int x, int y, float& px, float& py) {
  const Vector d = uvw_render::pixelDirection(x, y);
  px = d.x * kFocal;
  py = d.y * kFocal;
}

TEST(MtlRoundEdgesRender, BandAlongTheEdgesAsWideAsTheRadius) {
  const std::vector<Color> flat = renderCube(-1.0);
  ASSERT_EQ(flat.size(), size_t(kWidth * kHeight));
  const double radii[2] = {0.15, 0.3};
  int bands[2] = {0, 0};
  for (int k = 0; k < 2; ++k) {
    const double radius = radii[k];
    SCOPED_TRACE(radius);
    const std::vector<Color> rounded = renderCube(radius);
    ASSERT_EQ(rounded.size(), flat.size());
    int inBand = 0, inside = 0;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        float px, py;
        facePoint(x, y, px, py);
        const float edge = 1.0f - std::max(std::fabs(px), std::fabs(py));  // distance to the nearest edge
        if (edge <= 0.01f) continue;
        const size_t i = size_t(y * kWidth + x);
        ASSERT_GT(flat[i].r, 0.1f) << x << "," << y;
        if (edge > radius * 1.05) {
          ++inside;
          EXPECT_NEAR(rounded[i].r, flat[i].r, 1e-5f) << x << "," << y;
        } else if (edge < radius * 0.8) {
          // The normal turns away from the light at the camera.
          ++inBand;
          EXPECT_LT(rounded[i].r, flat[i].r * 0.995f) << x << "," << y;
        }
      }
    EXPECT_GT(inside, 100);
    // Both side edges of every row.
    EXPECT_GE(inBand, 2 * kHeight);
    bands[k] = inBand;
  }
  // Twice the radius, about twice the band.
  EXPECT_GE(bands[1], 2 * bands[0] - 2 * kHeight);
  EXPECT_GT(bands[1], bands[0]);
}

}  // namespace
