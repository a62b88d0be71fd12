// Particle systems placed by scene nodes and rendered through the core: disks, streaks, mesh
// copies and sprites seen by a camera at the origin looking down -z (field of view one radian),
// with a material that shows what the hit reports.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "core/mapped_surface.h"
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

// Red: the hit's position along a streak; green: 1 + the particle number; blue: 1 on the back
// side. With perParticle, the colour is the particle's diffuse colour read through the
// per-particle data of the hit's shade instance.
class ProbeMaterial : public render_test::OpaqueMaterial {
 public:
  Color look(const NyraContext& rc) override {
    if (!perParticle)
      return Color(rc.isData.hitParameter, 1.0f + float(rc.isData.particleIndex), rc.backSide ? 1.0f : 0.0f);
    PluginBase* si = rc.isData.shadeInstance;
    auto* data = si ? static_cast<NyraPerParticleDataInterface*>(si->newInterface(EXT_NYRA_PER_PARTICLE_DATA)) : nullptr;
    Color c(-1.0f, -1.0f, -1.0f);
    if (data) data->getParticleColor(c, rc);
    return c;
  }
  bool perParticle = false;
};

constexpr int kSize = 64;

Vector V(float x, float y, float z) { return Vector(x, y, z); }

template <class P, class T>
P* listParam(const char* name, const std::vector<T>& values) {
  auto* p = new P(name);
  p->setCount(int(values.size()));
  for (size_t i = 0; i < values.size(); ++i) (*p)[int(i)] = values[i];
  return p;
}

struct Cloud {
  int renderType = 6;
  std::vector<Vector> positions;
  std::vector<Vector> velocities;
  std::vector<float> radii;
  std::vector<Color> colors;
  float pointSize = 8.0f, lineWidth = 4.0f, tailLength = 1.0f, spriteSize = 2.0f;
  bool mesh = false;
  Transform node{Matrix(1), V(0.0f, 0.0f, 0.0f)};
};

class ParticleRender : public ::testing::Test {
 protected:
  void render(const Cloud& c) {
    OriginCamera renderer;
    for (const char* lib : {"nyra_Settings", "nyra_Node", "nyra_GeomStaticMesh", "nyra_GeomParticleInstance"})
      ASSERT_TRUE(renderer.load_library((pluginDir() + "/" + lib + ".so").c_str())) << lib;
    SceneBuilder scene{renderer, target};
    scene.output(kSize, kSize);
    scene.environment(Color(0.0f, 0.0f, 0.0f));
    NyraPlugin* cloud = scene.make("GeomParticleSystem", L"/cloud");
    NyraPlugin* node = scene.make("Node", L"/node");
    ASSERT_TRUE(scene.complete);
    if (c.mesh) {
      // The square [-1, 1]^2 in z = 0, facing +z.
      NyraPlugin* mesh = scene.make("GeomStaticMesh", L"/square");
      scene.set(mesh, listParam<DefVectorListParam>("vertices", std::vector<Vector>{V(-1, -1, 0), V(1, -1, 0), V(1, 1, 0), V(-1, 1, 0)}));
      scene.set(mesh, listParam<DefIntListParam>("faces", std::vector<int>{0, 1, 2, 0, 2, 3}));
      scene.set(cloud, new DefPluginParam("mesh", mesh));
    }
    scene.set(cloud, new DefIntParam("render_type", c.renderType));
    scene.set(cloud, listParam<DefVectorListParam>("positions", c.positions));
    if (!c.velocities.empty()) scene.set(cloud, listParam<DefVectorListParam>("velocities", c.velocities));
    if (!c.radii.empty()) scene.set(cloud, listParam<DefFloatListParam>("radii", c.radii));
    if (!c.colors.empty()) scene.set(cloud, listParam<DefColorListParam>("colors", c.colors));
    scene.set(cloud, new DefRealParam("point_size", c.pointSize));
    scene.set(cloud, new DefRealParam("line_width", c.lineWidth));
    scene.set(cloud, new DefRealParam("tail_length", c.tailLength));
    scene.set(cloud, new DefRealParam("sprite_size_x", c.spriteSize));
    scene.set(cloud, new DefRealParam("sprite_size_y", c.spriteSize));
    scene.set(node, new DefPluginParam("geometry", cloud));
    scene.set(node, new DefPluginParam("material", &material));
    scene.set(node, new DefTransformParam("transform", c.node));
    ASSERT_TRUE(target.render(renderer));
  }
  // The pixels of a region whose green channel (1 + particle number) is the given one.
  int count(int particle, int x0 = 0, int x1 = kSize) {
    int n = 0;
    for (int y = 0; y < kSize; ++y)
      for (int x = x0; x < x1; ++x) n += target.pixel(x, y)[1] == 1.0f + float(particle) ? 1 : 0;
    return n;
  }
  int rowWidth(int y, int x0, int x1) {
    int n = 0;
    for (int x = x0; x < x1; ++x) n += target.pixel(x, y)[1] != 0.0f ? 1 : 0;
    return n;
  }

  ProbeMaterial material;
  RenderTarget target;
};

// The width in pixels of a length l at distance d.
float pixels(float l, float d) { return l * float(kSize) / (d * 2.0f * std::tan(0.5f)); }

TEST_F(ParticleRender, DisksKeepTheirPixelSizeAtAnyDistance) {
  Cloud c;
  // Particle 0 at distance 5 on the left, particle 1 at distance 20 on the right.
  c.positions = {V(0, 0, 0), V(-1.2f, 0, -5), V(4.8f, 0, -20)};
  render(c);
  const int near = count(0, 0, kSize / 2), far = count(1, kSize / 2, kSize);
  // A disk of point_size times the distance times the pixel angle's sine: about 7.3 pixels wide.
  const float d = 8.0f * std::sin(1.0f / kSize) * pixels(1.0f, 1.0f);
  const float area = 3.1415927f * d * d / 4.0f;
  EXPECT_NEAR(float(near), area, 0.25f * area);
  EXPECT_NEAR(float(far), area, 0.25f * area);
  EXPECT_LE(std::abs(near - far), 8);
}

TEST_F(ParticleRender, StreaksRunFromTheParticleToTheirTailAndNeedAVelocity) {
  Cloud c;
  c.renderType = 9;
  c.lineWidth = 6.0f;
  c.tailLength = 2.5f;
  // Particle 0 moves along -x, so its tail (0.8 x 2.5 x 2 = 4 long) runs along +x from x = -2;
  // particle 1 stands still and draws nothing.
  c.positions = {V(0, 0, 0), V(-2.0f, 0.0f, -10.0f), V(0.0f, 2.0f, -10.0f)};
  c.velocities = {V(0, 0, 0), V(-2.0f, 0, 0), V(0, 0, 0)};
  render(c);
  EXPECT_EQ(count(1), 0);
  const int y = kSize / 2;
  const int x0 = int(kSize / 2 - pixels(2.0f, 10.0f)), x1 = int(kSize / 2 + pixels(2.0f, 10.0f));
  float previous = -1.0f;
  int seen = 0;
  for (int x = x0; x <= x1; ++x) {
    const auto p = target.pixel(x, y);
    if (p[1] != 1.0f) continue;
    EXPECT_GE(p[0], previous) << x;
    previous = p[0];
    ++seen;
  }
  EXPECT_GT(seen, int(pixels(4.0f, 10.0f)) - 3);
  EXPECT_LT(target.pixel(x0 + 1, y)[0], 0.1f);
  EXPECT_GT(target.pixel(x1 - 1, y)[0], 0.9f);
}

TEST_F(ParticleRender, SpheresScaleTheMeshAndSpritesIgnoreRadii) {
  Cloud c;
  c.mesh = true;
  c.positions = {V(0, 0, 0), V(-2.5f, 0, -10), V(2.5f, 0, -10)};
  c.radii = {0.0f, 1.0f, 0.5f};
  c.renderType = 7;
  render(c);
  const int y = kSize / 2;
  EXPECT_NEAR(rowWidth(y, 0, kSize / 2), pixels(2.0f, 10.0f), 1.5f);
  EXPECT_NEAR(rowWidth(y, kSize / 2, kSize), pixels(1.0f, 10.0f), 1.5f);
  EXPECT_GT(count(0), 0);
  EXPECT_GT(count(1), 0);
  // Sprites of 2 x 2 facing the camera, whatever the radii.
  c.renderType = 8;
  render(c);
  EXPECT_NEAR(rowWidth(y, 0, kSize / 2), pixels(2.0f, 10.0f), 1.5f);
  EXPECT_NEAR(rowWidth(y, kSize / 2, kSize), pixels(2.0f, 10.0f), 1.5f);
}

TEST_F(ParticleRender, AMirroringNodeKeepsTheTrianglesFacingOutward) {
  Cloud c;
  c.mesh = true;
  c.renderType = 7;
  c.positions = {V(0, 0, 0), V(0, 0, -10)};
  for (float mirror : {1.0f, -1.0f}) {
    c.node = Transform(Matrix(V(mirror, 0, 0), V(0, 1, 0), V(0, 0, 1)), V(0, 0, 0));
    render(c);
    const auto p = target.pixel(kSize / 2, kSize / 2);
    EXPECT_EQ(p[1], 1.0f) << mirror;
    EXPECT_EQ(p[2], 0.0f) << mirror;
  }
}

TEST_F(ParticleRender, PerParticleColoursReachTheMaterial) {
  material.perParticle = true;
  Cloud c;
  c.positions = {V(0, 0, 0), V(-2.0f, 0, -10), V(2.0f, 0, -10)};
  c.colors = {Color(9, 9, 9), Color(1, 0, 0), Color(0, 0.5f, 1)};
  render(c);
  const int y = kSize / 2;
  const int dx = int(pixels(2.0f, 10.0f));
  const auto left = target.pixel(kSize / 2 - dx, y), right = target.pixel(kSize / 2 + dx, y);
  EXPECT_EQ(left[0], 1.0f);
  EXPECT_EQ(left[2], 0.0f);
  EXPECT_EQ(right[1], 0.5f);
  EXPECT_EQ(right[2], 1.0f);
}

}  // namespace
