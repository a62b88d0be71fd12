// The sphere fade as the plug-in manager loads it: its types, and camera rays onto a floor
// shaded through it (coverage of the spheres, the empty colour, reflections, the shader it
// replaces) and through the core's environment volumes.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>

#include "plugins/framework/def_float_param.h"
#include "plugins/volumes/volume_test_scene.h"
#include "sdk/params/list_params.h"
#include "sdk/params/params.h"

namespace NyraVolumeTest {
namespace {

constexpr InterfaceID kGizmoInterface = 0x2010002018;

// A flat colour that lets `pass` through.
struct Flat : MaterialInterface {
  PluginBase* getPlugin() override { return nullptr; }
  int getMtlID(const NyraContext&) override { return 0; }
  void shade(NyraContext& rc) override {
    rc.result.transparency = Color(pass, pass, pass);
    rc.result.alphaTransparency = rc.result.transparency;
    rc.result.alpha = Color(1 - pass, 1 - pass, 1 - pass);
    rc.result.color = (rc.rayFlags & rayFlagShadow) ? Color(0, 0, 0) : color;
  }
  Color color{0.2f, 0.4f, 0.6f};
  float pass = 0.0f;
};

// A perfect mirror.
struct Mirror : MaterialInterface {
  PluginBase* getPlugin() override { return nullptr; }
  int getMtlID(const NyraContext&) override { return 0; }
  void shade(NyraContext& rc) override {
    rc.result.alpha = Color(1, 1, 1);
    if (rc.rayFlags & rayFlagShadow) return;
    const Vector d = rc.dir - rc.normal * (2.0f * float(dot(rc.dir, rc.normal)));
    NyraContext* child = rc.newSpawnContext(1, Color(1, 1, 1), rayFlagReflection, rc.normal);
    rc.result.color = child->traceUnitRay(rc.point, d, 1e-4, 1e18);
    child->releaseContext();
  }
};

// Shades as the core would and counts its calls.
struct Counting : NyraIntersectionShader {
  void shade(NyraContext& rc) override {
    ++calls;
    rc.shadeSurface();
  }
  int calls = 0;
};

struct Sphere {
  double x, y, z;
  float r;
};

// The fade with its gizmos over the floor z = 0 of `floor`.
struct FadeScene {
  FadeScene(const std::vector<Sphere>& spheres, float falloff, bool affectAlpha = false) {
    ok = s.load("spherefade") != nullptr;
    // The gizmo's matrix scales by 2, which its radius does not follow.
    const Matrix scale(Vector(2.0f, 0.0f, 0.0f), Vector(0.0f, 2.0f, 0.0f), Vector(0.0f, 0.0f, 2.0f));
    for (const Sphere& g : spheres) {
      transforms.push_back(std::make_unique<DefTransformParam>(
          "transform", Transform(scale, Vector(float(g.x), float(g.y), float(g.z)))));
      radii.push_back(std::make_unique<DefFloatParam>("radius", g.r));
      Plugin* gizmo = s.make("SphereFadeGizmo", {transforms.back().get(), radii.back().get()});
      ok = ok && gizmo;
      gizmos.addPlugin(gizmo);
    }
    gizmos.addPlugin(nullptr);  // skipped
    fallOff = std::make_unique<DefFloatParam>("falloff", falloff);
    alpha = std::make_unique<DefIntParam>("affect_alpha", affectAlpha ? 1 : 0);
    fade = s.make("SphereFade", {&gizmos, &empty, fallOff.get(), alpha.get()});
    ok = ok && fade;
  }
  bool begin() {
    if (!ok || !s.begin(Color(0.1f, 0.1f, 0.1f))) return false;
    s.plane(0, 0, &floor, 0, 1);
    return true;
  }
  // The camera ray straight down onto (x, y, 0).
  NyraContext& down(double x, double y = 0) { return s.shoot(TracePoint(x, y, 5), Vector(0.0f, 0.0f, -1.0f)); }

  VolumeScene s;
  Flat floor;
  DefPluginListParam gizmos{"gizmos"};
  DefColorParam empty{"empty_color", Color(0.5f, 0.5f, 0.5f)};
  std::vector<std::unique_ptr<DefTransformParam>> transforms;
  std::vector<std::unique_ptr<DefFloatParam>> radii;
  std::unique_ptr<DefFloatParam> fallOff;
  std::unique_ptr<DefIntParam> alpha;
  Plugin* fade = nullptr;
  bool ok = false;
};

TEST(SphereFadeLibrary, ListsTheGizmoFirst) {
  VolumeScene s;
  PluginLibDesc* lib = s.load("spherefade");
  ASSERT_NE(lib, nullptr);
  EXPECT_STREQ(lib->getName(), "SphereFade");
  EXPECT_STREQ(lib->getDescription(), "SphereFade plugin for Nyra");
  DescList all;
  lib->enumDescs(&all);
  ASSERT_EQ(all.descs.size(), 2u);
  EXPECT_STREQ(all.descs[0]->getName(), "SphereFadeGizmo");
  EXPECT_EQ(all.descs[0]->getPluginID(), PluginID(201004021));
  EXPECT_TRUE(all.descs[0]->supportsInterface(kGizmoInterface));
  EXPECT_STREQ(all.descs[1]->getName(), "SphereFade");
  EXPECT_EQ(all.descs[1]->getPluginID(), PluginID(201004020));
  EXPECT_TRUE(all.descs[1]->supportsInterface(EXT_RENDER_SETTINGS));
  EXPECT_TRUE(all.descs[1]->supportsInterface(EXT_NYRA_PLUGIN));
  EXPECT_FALSE(all.descs[1]->supportsInterface(EXT_VOLUMETRIC));
  const char* fadeParams[] = {"gizmos", "empty_color", "affect_alpha", "falloff"};
  const NyraParameterListDesc* p = static_cast<NyraPluginDesc*>(all.descs[1])->paramListDesc;
  ASSERT_EQ(p->getParamCount(), 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(p->getParamDecl(i).name, fadeParams[i]);
  Plugin* fade = s.make("SphereFade");
  auto* v = fade ? static_cast<VolumetricInterface*>(fade->newInterface(EXT_VOLUMETRIC)) : nullptr;
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->newVolume(nullptr), static_cast<NyraVolume*>(v));
  NyraContext rc;
  EXPECT_FLOAT_EQ(v->getIOR(rc), 1.0f);
  EXPECT_FLOAT_EQ(v->getMaxDensity(rc), 1.0f);
}

TEST(SphereFade, CoverageOfTheSpheres) {
  struct Case {
    const char* name;
    std::vector<Sphere> spheres;
    float falloff;
    double x;
    float q;
  };
  const Case cases[] = {
      {"the centre keeps its shading", {{0, 0, 0, 1}}, 0.2f, 0.0, 1.0f},
      {"the solid core", {{0, 0, 0, 1}}, 0.2f, 0.79, 1.0f},
      {"half way through the band", {{0, 0, 0, 1}}, 0.2f, 0.9, 0.5f},
      {"the rim itself", {{0, 0, 0, 1}}, 0.2f, 1.0, 0.0f},
      {"outside", {{0, 0, 0, 1}}, 0.2f, 2.0, 0.0f},
      {"two bands of 0.6 clamp to 1", {{0, 0, 0, 1}, {1.76, 0, 0, 1}}, 0.2f, 0.88, 1.0f},
      {"two bands of 0.3 add", {{0, 0, 0, 1}, {1.88, 0, 0, 1}}, 0.2f, 0.94, 0.6f},
      {"the centre ignores the transform's scale", {{3, 0, 0, 1}}, 0.2f, 3.9, 0.5f},
      {"falloff 0 is a hard rim, inside", {{0, 0, 0, 1}}, 0.0f, 1.0, 1.0f},
      {"falloff 0 is a hard rim, outside", {{0, 0, 0, 1}}, 0.0f, 1.001, 0.0f},
      {"a negative falloff too", {{0, 0, 0, 1}}, -0.5f, 0.999, 1.0f},
  };
  const Color C(0.2f, 0.4f, 0.6f), E(0.5f, 0.5f, 0.5f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FadeScene f(c.spheres, c.falloff);
    ASSERT_TRUE(f.begin());
    const Color got = f.down(c.x).result.color;
    const Color want = C * c.q + E * (1.0f - c.q);
    EXPECT_NEAR(got.r, want.r, 1e-5);
    EXPECT_NEAR(got.g, want.g, 1e-5);
    EXPECT_NEAR(got.b, want.b, 1e-5);
  }
}

// The frame renders in its scene space, the world less the frame's scene offset; the gizmos' centres
// are world places.
TEST(SphereFade, TheSpheresStandInTheWorldWhateverTheSceneOffset) {
  const Color C(0.2f, 0.4f, 0.6f), E(0.5f, 0.5f, 0.5f);
  FadeScene f({{103, 50, 0, 1}}, 0.2f);
  f.s.frame.sceneOffset = TracePoint(100.0, 50.0, 0.0);
  ASSERT_TRUE(f.begin());
  for (const auto& [x, q] : {std::pair{3.0, 1.0f}, {3.9, 0.5f}, {103.0, 0.0f}}) {
    SCOPED_TRACE(x);
    const Color got = f.down(x).result.color, want = C * q + E * (1.0f - q);
    EXPECT_NEAR(got.r, want.r, 1e-5);
    EXPECT_NEAR(got.b, want.b, 1e-5);
  }
}

TEST(SphereFade, WithoutGizmosEveryOpaqueHitIsTheEmptyColour) {
  for (bool affectAlpha : {false, true}) {
    SCOPED_TRACE(affectAlpha);
    FadeScene f({}, 0.2f, affectAlpha);
    ASSERT_TRUE(f.begin());
    for (double x : {0.0, 1.5, -7.0}) {
      const NyraContext& rc = f.down(x, 0.5 * x);
      EXPECT_EQ(rc.result.color, Color(0.5f, 0.5f, 0.5f));
      EXPECT_EQ(rc.result.alpha, affectAlpha ? Color(0, 0, 0) : Color(1, 1, 1));
    }
    // A fully transparent surface outside every sphere gives nothing.
    f.floor.pass = 1.0f;
    EXPECT_EQ(f.down(0).result.color, Color(0, 0, 0));
  }
  // In the band alpha follows the coverage.
  FadeScene f({{0, 0, 0, 1}}, 0.2f, true);
  ASSERT_TRUE(f.begin());
  EXPECT_NEAR(f.down(0.9).result.alpha.r, 0.5f, 1e-5);
}

TEST(SphereFade, TheCamerasColourMultiplierDividesTheEmptyColour) {
  FadeScene f({}, 0.2f);
  ASSERT_TRUE(f.begin());
  f.s.camera.multiplier = Color(2.0f, 0.5f, 0.0f);
  const Color got = f.down(0).result.color;
  EXPECT_FLOAT_EQ(got.r, 0.25f);
  EXPECT_FLOAT_EQ(got.g, 1.0f);
  EXPECT_EQ(got.b, 0.0f);
}

// A mirror x = 3 facing the camera inside a sphere; what it reflects lies outside every sphere.
TEST(SphereFade, ReflectionsAreNeverFaded) {
  FadeScene f({{3, 0, 0.25, 0.5}}, 0.2f);
  Counting previous;
  f.s.sequence.intersectionShader = &previous;
  ASSERT_TRUE(f.begin());
  Mirror mirror;
  auto wall = std::make_unique<TestShape>();
  wall->c[0] = 3;
  wall->n[0] = -1;
  wall->n[2] = 0;
  wall->material = &mirror;
  f.s.server.add(std::move(wall));
  NyraSequenceData& seq = f.s.sequence;
  EXPECT_NE(seq.intersectionShader, &previous);
  // Written again in the same render: the replaced shader stays remembered.
  auto* settings = static_cast<RenderSettingsInterface*>(f.fade->newInterface(EXT_RENDER_SETTINGS));
  ASSERT_NE(settings, nullptr);
  settings->writeSettings(&seq);
  const Color got = f.s.shoot(TracePoint(0, 0, 1), normalize(Vector(1.0f, 0.0f, -0.25f))).result.color;
  EXPECT_NEAR(got.r, 0.2f, 1e-5);
  EXPECT_NEAR(got.b, 0.6f, 1e-5);
  // The mirror (inside the sphere) and the ray it reflects were shaded by the shader the fade
  // replaced.
  EXPECT_EQ(previous.calls, 2);
  // Render end gives the slot back.
  f.s.end();
  EXPECT_EQ(seq.intersectionShader, &previous);
}

TEST(SphereFade, AsAVolumeCameraRaysSeeTheEmptyColour) {
  FadeScene f({}, 0.2f, true);
  ASSERT_TRUE(f.ok);
  auto* v = static_cast<VolumetricInterface*>(f.fade->newInterface(EXT_VOLUMETRIC));
  f.s.sequence.volumes.append(v);
  ASSERT_TRUE(f.begin());
  // A camera ray into the sky, past every surface.
  const NyraContext& sky = f.s.shoot(TracePoint(0, 0, 1), Vector(0.0f, 0.0f, 1.0f));
  EXPECT_EQ(sky.result.color, Color(0.5f, 0.5f, 0.5f));
  EXPECT_EQ(sky.result.alpha, Color(0, 0, 0));
  // Deeper rays and hits of kind 1 or 2 are left alone.
  struct Case {
    int level, kind;
    bool fades;
  } cases[] = {{0, 0, true}, {1, 0, false}, {0, 1, false}, {0, 2, false}};
  for (const Case& c : cases) {
    NyraContext rc;
    rc.rayLevel = c.level;
    rc.hitKind = c.kind;
    rc.result.makeTransparent();
    v->sampleVolume(rc);
    EXPECT_EQ(rc.result.color, c.fades ? Color(0.5f, 0.5f, 0.5f) : Color(0, 0, 0));
    EXPECT_EQ(rc.result.transparency, c.fades ? Color(0, 0, 0) : Color(1, 1, 1));
  }
}

}  // namespace
}  // namespace NyraVolumeTest
