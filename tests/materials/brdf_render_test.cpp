// A diffuse, a mirror and a glass sphere over a diffuse floor, each BRDF loaded from its library
// and wrapped in a small test material, traced through the plug-in renderer's contexts with the
// test ray server, against the scene traced analytically.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/shading/channels.h"
#include "core/shading/interfaces.h"
#include "core/shading/irradiance_map.h"
#include "core/shading/renderer_shading.h"
#include "plugins/framework/def_float_param.h"
#include "plugins/materials/brdfsss2/sss_bsdf.h"
#include "plugins/framework/bsdf_plugin.h"
#include "sdk/params/list_params.h"
#include "sdk/params/params.h"
#include "tests/materials/layer_material.h"
#include "tests/materials/material_fixtures.h"
#include "tests/materials/point_light.h"
#include "tests/shading/test_rayserver.h"

namespace NyraMaterialTest {
namespace {

using NyraShadingTest::TestRayServer;
using NyraShadingTest::TestShape;

const double kEnv[3] = {0.2, 0.3, 0.4};
constexpr double kFloorColor = 0.5;

// The scene in double precision: the unit sphere at (0, 0, 1) of the given kind over the floor z = 0.
struct Reference {
  enum Kind { diffuse, mirror, glass } kind;
  double sphereColor = 0.8;
  double ior = 1.5;

  static double sphereHit(const double o[3], const double d[3], double lo) {
    const double oc[3] = {o[0], o[1], o[2] - 1};
    const double b = oc[0] * d[0] + oc[1] * d[1] + oc[2] * d[2];
    const double disc = b * b - (oc[0] * oc[0] + oc[1] * oc[1] + oc[2] * oc[2] - 1);
    if (disc < 0) return -1;
    const double s = std::sqrt(disc);
    if (-b - s > lo) return -b - s;
    if (-b + s > lo) return -b + s;
    return -1;
  }
  static double planeHit(const double o[3], const double d[3], double lo) {
    if (d[2] == 0) return -1;
    const double t = -o[2] / d[2];
    return t > lo ? t : -1;
  }
  // Lambert of the point light at p with normal n, black in the sphere's shadow.
  static double lambert(const double p[3], const double n[3], double albedo) {
    const double l[3] = {PointLight::kPos[0] - p[0], PointLight::kPos[1] - p[1], PointLight::kPos[2] - p[2]};
    const double len = std::sqrt(l[0] * l[0] + l[1] * l[1] + l[2] * l[2]);
    const double ld[3] = {l[0] / len, l[1] / len, l[2] / len};
    const double c = ld[0] * n[0] + ld[1] * n[1] + ld[2] * n[2];
    if (c <= 0) return 0;
    const double blocker = sphereHit(p, ld, 1e-4);
    if (blocker > 0 && blocker < len) return 0;
    return albedo * PointLight::kPower / (len * len) * c;
  }
  // Refracts d about the unit normal n facing it with the ratio eta; false on total reflection.
  static bool refract(const double d[3], const double n[3], double eta, double out[3]) {
    const double c = -(d[0] * n[0] + d[1] * n[1] + d[2] * n[2]);
    const double k = 1 - eta * eta * (1 - c * c);
    if (k < 0) return false;
    for (int i = 0; i < 3; ++i) out[i] = eta * d[i] + (eta * c - std::sqrt(k)) * n[i];
    return true;
  }
  // The grey value seen along the ray (the environment is per channel: out holds all three).
  void trace(const double o[3], const double d[3], int level, bool inside, double out[3]) const {
    const double ts = sphereHit(o, d, 1e-4), tp = inside ? -1 : planeHit(o, d, 1e-4);
    if (ts < 0 && tp < 0) {
      for (int i = 0; i < 3; ++i) out[i] = kEnv[i];
      return;
    }
    if (ts > 0 && (tp < 0 || ts < tp)) {
      const double p[3] = {o[0] + d[0] * ts, o[1] + d[1] * ts, o[2] + d[2] * ts};
      double n[3] = {p[0], p[1], p[2] - 1};
      if (inside)
        for (double& v : n) v = -v;
      if (kind == diffuse) {
        const double v = lambert(p, n, 0.5);
        for (int i = 0; i < 3; ++i) out[i] = v;
        return;
      }
      double next[3];
      const double dn = d[0] * n[0] + d[1] * n[1] + d[2] * n[2];
      bool goesInside = inside;
      if (kind == mirror || !refract(d, n, inside ? ior : 1 / ior, next)) {
        for (int i = 0; i < 3; ++i) next[i] = d[i] - 2 * dn * n[i];
      } else {
        goesInside = !inside;
      }
      double seen[3] = {0, 0, 0};
      if (level < 5) trace(p, next, level + 1, goesInside, seen);
      for (int i = 0; i < 3; ++i) out[i] = sphereColor * seen[i];
      return;
    }
    const double p[3] = {o[0] + d[0] * tp, o[1] + d[1] * tp, 0};
    const double n[3] = {0, 0, 1};
    const double v = lambert(p, n, kFloorColor);
    for (int i = 0; i < 3; ++i) out[i] = v;
  }
};

struct Scene {
  RenderFixture f;
  TestRayServer server;
  PointLight light;
  std::unique_ptr<TestMaterial> floorMaterial, ballMaterial;

  // The sphere's BRDF of the given type with its parameters.
  bool build(const char* sphereType, const std::vector<NyraPluginParameter*>& params, int threads = 2) {
    for (const char* lib : {"BRDFDiffuse", "BRDFReflection", "BRDFRefraction", "BRDFBlinn", "BRDFPhong", "BRDFMirror",
                            "BRDFGlass", "BRDFSSS", "BRDFNyraMtl", "BRDFLayered",
                            "BRDFBump", "BRDFCarPaint", "BRDFSSS2"})
      if (!f.load(lib)) return false;
    Plugin* floorBRDF = f.make("BRDFDiffuse");
    Plugin* ballBRDF = f.make(sphereType);
    if (!floorBRDF || !ballBRDF) return false;
    auto* floorNP = static_cast<NyraPluginInterface*>(floorBRDF->newInterface(EXT_NYRA_PLUGIN));
    auto* ballNP = static_cast<NyraPluginInterface*>(ballBRDF->newInterface(EXT_NYRA_PLUGIN));
    floorNP->setParameter(&floorColor);
    for (NyraPluginParameter* p : params) ballNP->setParameter(p);
    if (configure) configure(*this, ballNP);
    if (inKelvan) {
      Plugin* mtl = f.load("MtlKelvan") ? f.make("MtlKelvan") : nullptr;
      if (!mtl) return false;
      kelvanBRDFs = std::make_unique<DefPluginListParam>("brdfs");
      kelvanBRDFs->setCount(1);
      kelvanBRDFs->setPlugin(0, ballBRDF);
      static_cast<NyraPluginInterface*>(mtl->newInterface(EXT_NYRA_PLUGIN))->setParameter(kelvanBRDFs.get());
      kelvan = static_cast<MaterialInterface*>(mtl->newInterface(EXT_MATERIAL));
      ballBSDFInterface = static_cast<BSDFInterface*>(ballBRDF->newInterface(EXT_BSDF));
    }
    floorMaterial = std::make_unique<TestMaterial>(static_cast<BSDFInterface*>(floorBRDF->newInterface(EXT_BSDF)));
    ballMaterial = std::make_unique<TestMaterial>(static_cast<BSDFInterface*>(ballBRDF->newInterface(EXT_BSDF)));
    if (!f.begin(threads)) return false;
    floorMaterial->pools.size(&f.renderer);
    ballMaterial->pools.size(&f.renderer);
    ShadingServices* s = f.services();
    if (!s || !s->lightManager) return false;
    s->lightManager->addLight(&light);
    s->environment = nullptr;
    s->environmentColor = Color(float(kEnv[0]), float(kEnv[1]), float(kEnv[2]));
    if (withFloor) {
      auto plane = std::make_unique<TestShape>();
      plane->kind = TestShape::plane;
      if (typeOnFloor) floorBSDF = static_cast<BSDFInterface*>(ballBRDF->newInterface(EXT_BSDF));
      plane->material = floorBSDF ? nullptr : (floorMtl ? floorMtl : floorMaterial.get());
      plane->bsdf = floorBSDF;
      server.add(std::move(plane));
    }
    auto ball = std::make_unique<TestShape>();
    ball->kind = ballKind;
    ball->radius = ballRadius;
    ball->c[2] = ballHeight;
    ball->material = ballBSDF ? nullptr : (kelvan ? kelvan : ballMaterial.get());
    ball->bsdf = ballBSDF;
    server.add(std::move(ball));
    setShadingRayServer(&f.renderer, &server);
    return true;
  }
  ~Scene() {
    if (!floorMaterial) return;
    setShadingRayServer(&f.renderer, nullptr);
    f.end();
    floorMaterial->pools.free();
    ballMaterial->pools.free();
  }
  // The colour of a camera ray on a render thread.
  Color trace(int thread, const double o[3], const double d[3]) { return result(thread, o, d).color; }
  // All that a camera ray on a render thread brought back (a colour of -1 without a context).
  ShadeResult result(int thread, const double o[3], const double d[3]) {
    NyraContext* rc = f.renderer.getContextAt(thread);
    if (!rc) {
      ShadeResult none;
      none.color = Color(-1, -1, -1);
      return none;
    }
    rc->origin = TracePoint(o[0], o[1], o[2]);
    rc->dir = Vector(d[0], d[1], d[2]);
    f.renderer.traceRay(*rc);
    return rc->result;
  }

  DefColorParam floorColor{"color", Color(float(kFloorColor), float(kFloorColor), float(kFloorColor))};
  // Without it nothing but the environment lies around the sphere.
  bool withFloor = true;
  // In place of the diffuse floor when set.
  BSDFInterface* floorBSDF = nullptr;
  MaterialInterface* floorMtl = nullptr;
  // The height of the sphere's centre.
  double ballHeight = 1;
  // The ball's shape and its radius (a box: half its side).
  TestShape::Kind ballKind = TestShape::sphere;
  double ballRadius = 1;
  // Called with the sphere's plug-in once its parameters are set, before the render begins.
  std::function<void(Scene&, NyraPluginInterface*)> configure;
  // A plug-in parameter that configure sets and the render outlives.
  std::unique_ptr<DefPluginParam> baseOfBump;
  // The sphere's BSDF in place of the given type's; the type's BSDF shades the floor when
  // typeOnFloor is set.
  BSDFInterface* ballBSDF = nullptr;
  bool typeOnFloor = false;
  // The sphere's BRDF as the one layer of a MtlKelvan in place of the test material.
  bool inKelvan = false;
  std::unique_ptr<DefPluginListParam> kelvanBRDFs;
  MaterialInterface* kelvan = nullptr;
  BSDFInterface* ballBSDFInterface = nullptr;
};

// Camera rays towards the sphere at several heights and one past it to the floor.
struct Ray {
  double o[3];
  double d[3];
};
std::vector<Ray> chosenRays() {
  std::vector<Ray> rays;
  for (double z : {1.0, 1.5, 0.5, 0.25, 1.8, 0.9}) {
    Ray r{{0.3 * (z - 1), -5, z}, {0, 1, 0}};
    rays.push_back(r);
  }
  const double s = std::sqrt(0.5);
  rays.push_back(Ray{{1.5, -4, 3}, {0, s, -s}});  // the floor beside the sphere
  return rays;
}

void expectMatches(Scene& scene, const Reference& ref) {
  int thread = 0;
  for (const Ray& r : chosenRays()) {
    double len = std::sqrt(r.d[0] * r.d[0] + r.d[1] * r.d[1] + r.d[2] * r.d[2]);
    const double d[3] = {r.d[0] / len, r.d[1] / len, r.d[2] / len};
    double want[3];
    ref.trace(r.o, d, 0, false, want);
    const Color got = scene.trace(thread, r.o, d);
    thread ^= 1;
    SCOPED_TRACE(testing::Message() << "ray from " << r.o[0] << "," << r.o[1] << "," << r.o[2]);
    EXPECT_NEAR(got.r, want[0], 2e-3);
    EXPECT_NEAR(got.g, want[1], 2e-3);
    EXPECT_NEAR(got.b, want[2], 2e-3);
  }
}

TEST(BRDFRender, DiffuseSphere) {
  Scene scene;
  DefColorParam color("color", Color(0.5f, 0.5f, 0.5f));
  ASSERT_TRUE(scene.build("BRDFDiffuse", {&color}));
  expectMatches(scene, Reference{Reference::diffuse});
  // Straight at the sphere: half the light at the cosine of (-4, -2, 5).
  const double o[3] = {0, -5, 1}, d[3] = {0, 1, 0};
  EXPECT_NEAR(scene.trace(0, o, d).r, 0.5 * 60.0 / 45.0 * 2.0 / std::sqrt(45.0), 1e-4);
}

TEST(BRDFRender, MirrorSphere) {
  Scene scene;
  DefColorParam color("color", Color(0.8f, 0.8f, 0.8f)), transparency("transparency", Color(1, 1, 1));
  DefFloatParam reflection("reflectionGlossiness", 1.0f), hilight("hilightGlossiness", 1.0f);
  ASSERT_TRUE(scene.build("BRDFReflection", {&color, &transparency, &reflection, &hilight}));
  expectMatches(scene, Reference{Reference::mirror});
  // Straight at the sphere the mirror sends the ray back into the environment.
  const double o[3] = {0, -5, 1}, d[3] = {0, 1, 0};
  const Color c = scene.trace(0, o, d);
  EXPECT_NEAR(c.r, 0.16, 1e-5);
  EXPECT_NEAR(c.g, 0.24, 1e-5);
  EXPECT_NEAR(c.b, 0.32, 1e-5);
}

TEST(BRDFRender, GlassSphere) {
  Scene scene;
  DefColorParam color("color", Color(0.8f, 0.8f, 0.8f));
  DefFloatParam ior("ior", 1.5f), glossiness("glossiness", 1.0f);
  ASSERT_TRUE(scene.build("BRDFRefraction", {&color, &ior, &glossiness}));
  Reference ref{Reference::glass};
  expectMatches(scene, ref);
  // Straight through the centre: the environment behind, tinted twice.
  const double o[3] = {0, -5, 1}, d[3] = {0, 1, 0};
  const Color c = scene.trace(1, o, d);
  EXPECT_NEAR(c.b, 0.64 * 0.4, 1e-5);
  EXPECT_EQ(TestVolumeFog::made.load() > 0, true);
}

}  // namespace
}  // namespace NyraMaterialTest

namespace NyraMaterialTest {
namespace {

TEST(BRDFRender, DispersiveGlassAveragesItsWavelengthsToTheColour) {
  Scene scene;
  DefColorParam color("color", Color(0.8f, 0.8f, 0.8f));
  DefFloatParam ior("ior", 1.5f), glossiness("glossiness", 1.0f), abbe("dispersion", 30.0f);
  DefIntParam on("dispersion_on", 1), subdivs("subdivs", 32);
  ASSERT_TRUE(scene.build("BRDFRefraction", {&color, &ior, &glossiness, &abbe, &on, &subdivs}));
  // Every sample (the intensity hardly changes with the wavelength, so the adaptive sampling
  // would stop at its minimum); each sample draws its wavelength independently.
  scene.f.services()->dmcSampler->minSamples = 1024;
  // Straight through the centre every wavelength passes unbent; the weights of the sampled
  // wavelengths average to white.
  const double o[3] = {0, -5, 1}, d[3] = {0, 1, 0};
  const Color c = scene.trace(0, o, d);
  EXPECT_NEAR(c.r, 0.64 * 0.2, 0.64 * 0.2 * 0.1);
  EXPECT_NEAR(c.g, 0.64 * 0.3, 0.64 * 0.3 * 0.1);
  EXPECT_NEAR(c.b, 0.64 * 0.4, 0.64 * 0.4 * 0.1);
  // Off the centre the colours part: the rays of the ends of the spectrum leave in other
  // directions, so the pixel is no longer grey over the floor and sky it sees.
  const double o2[3] = {0, -5, 1.6};
  const Color e = scene.trace(1, o2, d);
  EXPECT_GT(std::fabs(e.r / 0.2f - e.b / 0.4f), 1e-3f);
}

}  // namespace
}  // namespace NyraMaterialTest

namespace NyraMaterialTest {
namespace {

// The glass sphere's image on four workers (samplers, pools and the fog made while every worker
// shades), then camera rays of chosen pixels through the renderer's pinhole camera.
TEST(BRDFRender, GlassSphereImageOnFourWorkers) {
  Scene scene;
  // Camera x to world x, camera y to world z, looking along world +y from (0, -8, 2).
  scene.f.frame.camToWorld = TraceTransform(Transform(
      Matrix(Vector(1.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f), Vector(0.0f, -1.0f, 0.0f)), Vector(0.0f, -8.0f, 2.0f)));
  scene.f.frame.fov = 1.0f;
  scene.f.sequence.bucketSize = 32;
  DefColorParam color("color", Color(0.8f, 0.8f, 0.8f));
  DefFloatParam ior("ior", 1.5f), glossiness("glossiness", 1.0f);
  TestVolumeFog::made = 0;
  ASSERT_TRUE(scene.build("BRDFRefraction", {&color, &ior, &glossiness}, 4));
  NyraImageData image;
  ASSERT_EQ(scene.f.renderer.renderImage(&image), 1);
  EXPECT_EQ(TestVolumeFog::made, 1);

  const int w = scene.f.renderer.imageWidth(), h = scene.f.renderer.imageHeight();
  ASSERT_GT(w, 0);
  const float scale = 2.0f * std::tan(scene.f.frame.fov * 0.5f) / float(w);
  const Reference ref{Reference::glass};
  const double eye[3] = {0, -8, 2};
  NyraContext* rc = scene.f.renderer.getContextAt(3);
  ASSERT_NE(rc, nullptr);
  int throughGlass = 0;
  for (int y = 0; y < h; y += 7) {
    for (int x = 0; x < w; x += 7) {
      const Vector local((float(x) + 0.5f - float(w) * 0.5f) * scale, (float(h) * 0.5f - float(y) - 0.5f) * scale,
                         -1.0f);
      const Vector d = normalize0(scene.f.frame.camToWorld.m * local);
      const double dd[3] = {d.x, d.y, d.z};
      double want[3];
      ref.trace(eye, dd, 0, false, want);
      if (Reference::sphereHit(eye, dd, 1e-4) > 0) ++throughGlass;
      scene.f.renderer.traceScreenRay(*rc, float(x) + 0.5f, float(y) + 0.5f);
      ASSERT_NEAR(rc->result.color.r, want[0], 2e-3) << "pixel " << x << "," << y;
      ASSERT_NEAR(rc->result.color.b, want[2], 2e-3) << "pixel " << x << "," << y;
    }
  }
  EXPECT_GT(throughGlass, 20);
}

}  // namespace
}  // namespace NyraMaterialTest

namespace NyraMaterialTest {
namespace {

// The mirror library's sphere shows the scene as the analytic mirror does.
TEST(ReflectionRender, MirrorSphereShowsTheScene) {
  Scene scene;
  DefColorParam color("color", Color(0.8f, 0.8f, 0.8f));
  ASSERT_TRUE(scene.build("BRDFMirror", {&color}));
  expectMatches(scene, Reference{Reference::mirror});
  const double o[3] = {0, -5, 1}, d[3] = {0, 1, 0};
  const Color c = scene.trace(0, o, d);
  EXPECT_NEAR(c.r, 0.16, 1e-5);
  EXPECT_NEAR(c.b, 0.32, 1e-5);
}

// Parallel rays along +y over x, z in [-1, 1] x [0, 2]: the sphere's front as an image.
constexpr int kGrid = 25;
double gridX(int i) { return -1.0 + 2.0 * (i + 0.5) / kGrid; }
double gridZ(int j) { return 2.0 * (j + 0.5) / kGrid; }

struct Image {
  std::vector<double> v = std::vector<double>(kGrid * kGrid, 0.0);
  double& at(int i, int j) { return v[size_t(j * kGrid + i)]; }
};

// The red channel of a Blinn sphere (a white mirror with a highlight) over the grid.
Image renderBlinn(float hilightGlossiness, float anisotropy) {
  Scene scene;
  DefColorParam color("color", Color(1, 1, 1));
  DefFloatParam reflection("reflectionGlossiness", 1.0f), hilight("hilightGlossiness", hilightGlossiness);
  DefFloatParam aniso("anisotropy", anisotropy);
  Image img;
  if (!scene.build("BRDFBlinn", {&color, &reflection, &hilight, &aniso})) {
    ADD_FAILURE() << "scene";
    return img;
  }
  for (int j = 0; j < kGrid; ++j)
    for (int i = 0; i < kGrid; ++i) {
      const double o[3] = {gridX(i), -5, gridZ(j)}, d[3] = {0, 1, 0};
      img.at(i, j) = scene.trace((i + j) & 1, o, d).r;
    }
  return img;
}

// The highlight alone: the render less the same sphere without a highlight.
Image highlight(float glossiness, float anisotropy) {
  Image lit = renderBlinn(glossiness, anisotropy), plain = renderBlinn(1.0f, anisotropy);
  for (size_t k = 0; k < lit.v.size(); ++k) lit.v[k] -= plain.v[k];
  return lit;
}

// The density (times 2 pi) with which a Blinn lobe of exponent e about the unit normal n draws
// the unit direction l seen along +y: its half vector's, of the two that reflect the view into l
// the one above the surface, over 4 |view.h|.
double blinnLobe(const double l[3], const double n[3], double e) {
  double h[3] = {l[0], l[1] - 1, l[2]};
  const double len = std::sqrt(h[0] * h[0] + h[1] * h[1] + h[2] * h[2]);
  for (double& x : h) x /= len;
  double z = h[0] * n[0] + h[1] * n[1] + h[2] * n[2];
  if (z < 0) z = -z;
  const double w = std::fabs(2 * h[1]);
  if (z <= 0 || w <= 0) return 0;
  return std::pow(z, e) * (e + 1) * 0.5 / w;
}

// Half the Blinn highlight of the point light seen along +y at the sphere point p: with the
// dark-edge fix (on by default) the lobe's density of the light's direction and of its mirror
// image below the surface, which the rays fold onto it.
double blinnReference(const double p[3], double e) {
  const double n[3] = {p[0], p[1], p[2] - 1};
  double l[3] = {PointLight::kPos[0] - p[0], PointLight::kPos[1] - p[1], PointLight::kPos[2] - p[2]};
  const double d2 = l[0] * l[0] + l[1] * l[1] + l[2] * l[2];
  for (double& x : l) x /= std::sqrt(d2);
  const double c = l[0] * n[0] + l[1] * n[1] + l[2] * n[2];
  if (c <= 0) return 0;
  const double m[3] = {l[0] - 2 * c * n[0], l[1] - 2 * c * n[1], l[2] - 2 * c * n[2]};
  return 0.5 * (blinnLobe(l, n, e) + blinnLobe(m, n, e)) * PointLight::kPower / d2;
}

struct Spot {
  double peak = 0;
  int pi = 0, pj = 0;
  int across = 0, up = 0;  // pixels above half the peak along the peak's row and column
};
Spot measure(Image& img) {
  Spot s;
  for (int j = 0; j < kGrid; ++j)
    for (int i = 0; i < kGrid; ++i)
      if (img.at(i, j) > s.peak) {
        s.peak = img.at(i, j);
        s.pi = i;
        s.pj = j;
      }
  for (int k = 0; k < kGrid; ++k) {
    s.across += img.at(k, s.pj) > 0.5 * s.peak;
    s.up += img.at(s.pi, k) > 0.5 * s.peak;
  }
  return s;
}

TEST(ReflectionRender, BlinnHighlightNarrowsAsGlossinessRises) {
  struct Case {
    float glossiness;
    Spot spot;
  };
  Case cases[] = {{0.5f, {}}, {0.7f, {}}};
  for (Case& c : cases) {
    SCOPED_TRACE(c.glossiness);
    Image img = highlight(c.glossiness, 0.0f);
    c.spot = measure(img);
    const double e = 1.0 / std::pow(1.0 - double(c.glossiness), 3.5) - 1.0;
    // The peak, its neighbours and a pixel off the spot against the reference.
    for (int di : {0, 1, -2, 6}) {
      const int i = c.spot.pi + di, j = c.spot.pj;
      const double x = gridX(i), z = gridZ(j);
      const double p[3] = {x, -std::sqrt(std::max(0.0, 1 - x * x - (z - 1) * (z - 1))), z};
      EXPECT_NEAR(img.at(i, j), blinnReference(p, e), 2e-3 + 1e-3 * blinnReference(p, e)) << "pixel " << i << "," << j;
    }
  }
  EXPECT_GT(cases[0].spot.across, cases[1].spot.across + 1);
  EXPECT_GT(cases[0].spot.up, cases[1].spot.up + 1);
  EXPECT_GT(cases[1].spot.peak, cases[0].spot.peak);
}

TEST(ReflectionRender, AnisotropicHighlightIsLongerAlongOneTangent) {
  Image iso = highlight(0.6f, 0.0f), aniso = highlight(0.6f, 0.6f);
  const Spot a = measure(iso), b = measure(aniso);
  // The tangent around the world z axis is stretched: the spot grows across and shrinks up.
  EXPECT_GT(b.across, a.across + 2);
  EXPECT_LT(b.up, a.up);
  EXPECT_GT(double(b.across) / b.up, 2.0 * double(a.across) / a.up);
}

// A floor that glows in a checker of squares of the given size, 0.1 and 0.9 (size 0: 0.9 all over).
double checker(double x, double y, double size = 0.25) {
  if (size == 0) return 0.9;
  const long k = long(std::floor(x / size)) + long(std::floor(y / size));
  return (k & 1) ? 0.9 : 0.1;
}
struct CheckerFloor : BSDFInterface {
  struct Sampler : BRDFSampler, BSDFSampler {
    Color getSelfIllumination(const NyraContext& rc) override {
      const float v = float(checker(rc.point.x, rc.point.y, size));
      return Color(v, v, v);
    }
    Color getDiffuseColor(Color&) override { return Color(0, 0, 0); }
    Color getLightMult(Color& m) override { return m; }
    Color eval(const NyraContext&, const Vector&, Color&, Color&, float, int) override { return Color(0, 0, 0); }
    BRDFSampler* getBRDF(BSDFSide) override { return this; }
    double size = 0.25;
  };
  explicit CheckerFloor(double size = 0.25) {
    for (Sampler& s : samplers) s.size = size;
  }
  PluginBase* getPlugin() override { return nullptr; }
  BSDFSampler* newBSDF(const NyraContext& rc, int) override { return &samplers[rc.threadIndex & 3]; }
  void deleteBSDF(const NyraContext&, BSDFSampler*) override {}
  Sampler samplers[4];
};

// The checker seen in the unit mirror sphere along +y at (x, z).
double mirroredChecker(double x, double z) {
  const double o[3] = {x, -5, z}, d[3] = {0, 1, 0};
  const double t = Reference::sphereHit(o, d, 1e-4);
  if (t < 0) return -1;
  const double p[3] = {x, -5 + t, z}, n[3] = {p[0], p[1], p[2] - 1};
  const double r[3] = {-2 * n[1] * n[0], 1 - 2 * n[1] * n[1], -2 * n[1] * n[2]};
  if (r[2] >= 0) return kEnv[0];
  const double s = -p[2] / r[2];
  return checker(p[0] + r[0] * s, p[1] + r[1] * s);
}

TEST(ReflectionRender, PhongReflectionBlursACheckerFloor) {
  CheckerFloor floor;
  struct Case {
    float glossiness;
    int between = 0;  // pixels between the two checker values
    double mean = 0;
  };
  Case cases[] = {{1.0f}, {0.75f}};
  const double z = 0.3;
  for (Case& c : cases) {
    SCOPED_TRACE(c.glossiness);
    Scene scene;
    scene.floorBSDF = &floor;
    DefColorParam color("color", Color(1, 1, 1));
    DefFloatParam reflection("reflectionGlossiness", c.glossiness), hilight("hilightGlossiness", 1.0f);
    ASSERT_TRUE(scene.build("BRDFPhong", {&color, &reflection, &hilight}));
    // Enough samples that the blur is not hidden by the noise of a few.
    scene.f.services()->dmcSampler->minSamples = 64;
    int n = 0;
    for (double x = -0.6; x <= 0.6; x += 0.02) {
      const double o[3] = {x, -5, z}, d[3] = {0, 1, 0};
      const double v = scene.trace(n & 1, o, d).r;
      if (c.glossiness == 1.0f) {
        EXPECT_NEAR(v, mirroredChecker(x, z), 1e-4) << "x " << x;
      }
      c.between += v > 0.25 && v < 0.75;
      c.mean += v;
      ++n;
    }
    c.mean /= n;
  }
  // The sharp reflection jumps between 0.1 and 0.9 at the squares' edges; the glossy one passes
  // through the values between, and keeps the light on average.
  EXPECT_EQ(cases[0].between, 0);
  EXPECT_GT(cases[1].between, 12);
  EXPECT_NEAR(cases[1].mean, cases[0].mean, 0.1);
}

}  // namespace
}  // namespace NyraMaterialTest

namespace NyraMaterialTest {
namespace {

// A ball lens of index 2.5 half its radius above the floor: its focus lies above the floor, so the
// floor is seen through it upside down.
constexpr double kGlassIor = 2.5;
constexpr double kLensHeight = 1.5;
constexpr double kFineChecker = 0.05;

// Where a ray straight down at (x, y) meets the floor after the clear glass sphere of index
// kGlassIor (false: it leaves upwards or misses the sphere).
bool throughGlass(double x, double y, double out[2]) {
  // In the frame of a sphere at (0, 0, 1), where Reference's sphere lies.
  const double lift = kLensHeight - 1;
  const double o[3] = {x, y, 5 - lift}, d[3] = {0, 0, -1};
  const double t = Reference::sphereHit(o, d, 1e-4);
  if (t < 0) return false;
  const double p[3] = {x, y, o[2] - t}, n[3] = {p[0], p[1], p[2] - 1};
  double inside[3];
  if (!Reference::refract(d, n, 1 / kGlassIor, inside)) return false;
  const double t2 = Reference::sphereHit(p, inside, 1e-4);
  const double q[3] = {p[0] + inside[0] * t2, p[1] + inside[1] * t2, p[2] + inside[2] * t2};
  const double n2[3] = {-q[0], -q[1], 1 - q[2]};
  double outside[3];
  if (!Reference::refract(inside, n2, kGlassIor, outside) || outside[2] >= 0) return false;
  const double s = -(q[2] + lift) / outside[2];
  out[0] = q[0] + outside[0] * s;
  out[1] = q[1] + outside[1] * s;
  return true;
}

struct GlassScene {
  CheckerFloor floor{kFineChecker};
  Scene scene;
  // Rays straight down at (x, 0) for x across the sphere's middle.
  std::vector<double> row(const char* type, std::initializer_list<NyraPluginParameter*> params, int minSamples) {
    std::vector<double> v;
    scene.floorBSDF = &floor;
    scene.ballHeight = kLensHeight;
    if (!scene.build(type, params)) {
      ADD_FAILURE() << "scene";
      return v;
    }
    scene.f.services()->dmcSampler->minSamples = minSamples;
    for (int i = 0; i < 41; ++i) {
      const double o[3] = {-0.4 + 0.02 * i, 0.013, 5}, d[3] = {0, 0, -1};
      v.push_back(scene.trace(i & 1, o, d).r);
    }
    return v;
  }
};

int between(const std::vector<double>& v) {
  int n = 0;
  for (double x : v) n += x > 0.2 && x < 0.8;
  return n;
}

TEST(GlassRender, ClearGlassShowsTheFloorInverted) {
  GlassScene g;
  DefFloatParam ior("ior", float(kGlassIor));
  const std::vector<double> row = g.row("BRDFGlass", {&ior}, 8);
  ASSERT_EQ(row.size(), 41u);
  int inverted = 0;
  for (int i = 0; i < 41; ++i) {
    const double x = -0.4 + 0.02 * i;
    double floorAt[2];
    ASSERT_TRUE(throughGlass(x, 0.013, floorAt)) << x;
    // The floor seen through the ball lies on the other side of the axis.
    if (std::fabs(x) > 0.05) inverted += (floorAt[0] * x < 0);
    EXPECT_NEAR(row[size_t(i)], checker(floorAt[0], floorAt[1], kFineChecker), 1e-4) << "x " << x;
  }
  EXPECT_EQ(inverted, 36);
}

TEST(GlassRender, FrostedGlassBlursTheFloorMoreAsGlossinessFalls) {
  struct Case {
    float glossiness;
    int between;
  };
  Case cases[] = {{1.0f, 0}, {0.98f, 0}, {0.95f, 0}};
  for (Case& c : cases) {
    SCOPED_TRACE(c.glossiness);
    GlassScene g;
    DefFloatParam ior("ior", float(kGlassIor)), glossiness("glossiness", c.glossiness);
    c.between = between(g.row("BRDFGlassGlossy", {&ior, &glossiness}, 64));
  }
  // Sharp, the row jumps between the squares' two values; frosted, it passes through the values
  // between, the more so the lower the glossiness.
  EXPECT_EQ(cases[0].between, 0);
  EXPECT_GE(cases[1].between, 3);
  EXPECT_GT(cases[2].between, cases[1].between + 5);
}

}  // namespace
}  // namespace NyraMaterialTest

namespace NyraMaterialTest {
namespace {

// A thin translucent floor over a glowing ball, seen from above: its front shows the light
// behind it through the surface, tinted by its colour; a thickness short of the ball shows black.
TEST(TranslucentRender, LightBehindShowsOnTheFront) {
  struct Case {
    const char* what;
    float thickness;
    float scale;  // of 0.9 x the colour
  };
  const Case cases[] = {{"the light behind", 1e18f, 1.0f}, {"thinner than the way to the light", 0.5f, 0.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CheckerFloor glow(0.0);
    Scene scene;
    scene.typeOnFloor = true;
    scene.ballBSDF = &glow;
    scene.ballHeight = -2;
    // Glossiness 1: every sample enters straight along the inward normal.
    DefColorParam color("color", Color(0.5f, 0.25f, 1.0f));
    DefFloatParam thickness("thickness", c.thickness), glossiness("glossiness", 1.0f);
    ASSERT_TRUE(scene.build("BRDFSSS", {&color, &thickness, &glossiness}));
    for (double x : {0.0, 0.3, -0.5}) {
      const double o[3] = {x, 0.1, 5}, d[3] = {0, 0, -1};
      const Color got = scene.trace(0, o, d);
      EXPECT_NEAR(got.r, 0.45 * c.scale, 1e-5) << x;
      EXPECT_NEAR(got.g, 0.225 * c.scale, 1e-5) << x;
      EXPECT_NEAR(got.b, 0.9 * c.scale, 1e-5) << x;
    }
    // Beside the ball nothing lies behind: black.
    const double o[3] = {3, 0, 5}, d[3] = {0, 0, -1};
    EXPECT_NEAR(scene.trace(0, o, d).b, 0.0, 1e-6);
  }
}

}  // namespace
}  // namespace NyraMaterialTest

namespace NyraMaterialTest {
namespace {

// A slab between z = -0.1 and z = 0, each face a plane facing out of it, seen from above with a
// point light below or above it. A translucent slab shows the light below on its top face, tinted
// by its colour and translucency; an opaque one, or light on the seen side, leaves it dark.
TEST(TranslucentRender, SlabLitFromBehindShowsTheLightOnItsFront) {
  constexpr double kBack = -0.1;
  const Color surface(0.5f, 1.0f, 0.8f), translucency(1.0f, 0.5f, 0.25f);
  struct Case {
    const char* type;
    bool layered;  // shaded through a one-layer material rather than as a BSDF of the hit
    double lightZ;
    bool lit;
  };
  const Case cases[] = {
      {"BRDFSSS", false, -3, true},  {"BRDFSSS", true, -3, true},   {"BRDFSSS", false, 3, false},
      {"BRDFDiffuse", false, -3, false}, {"BRDFDiffuse", true, -3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.type << (c.layered ? " in a material" : "") << ", light at z " << c.lightZ);
    RenderFixture f;
    TestRayServer server;
    PointLight light;
    light.pos[0] = 0.4;
    light.pos[1] = -0.2;
    light.pos[2] = c.lightZ;
    ASSERT_TRUE(f.load("BRDFSSS") && f.load("BRDFDiffuse"));
    Plugin* brdf = f.make(c.type);
    ASSERT_NE(brdf, nullptr);
    auto* np = static_cast<NyraPluginInterface*>(brdf->newInterface(EXT_NYRA_PLUGIN));
    DefColorParam color("color", surface), trans("translucency", translucency);
    DefFloatParam glossiness("glossiness", 1.0f);
    for (NyraPluginParameter* p : {static_cast<NyraPluginParameter*>(&color), static_cast<NyraPluginParameter*>(&trans),
                                   static_cast<NyraPluginParameter*>(&glossiness)})
      np->setParameter(p);
    auto* bsdf = static_cast<BSDFInterface*>(brdf->newInterface(EXT_BSDF));
    TestMaterial material(bsdf);
    ASSERT_TRUE(f.begin(1));
    material.pools.size(&f.renderer);
    f.services()->lightManager->addLight(&light);
    f.services()->environment = nullptr;
    for (double z : {0.0, kBack}) {
      auto face = std::make_unique<TestShape>();
      face->c[2] = z;
      face->n[2] = z == 0.0 ? 1 : -1;
      face->material = c.layered ? &material : nullptr;
      face->bsdf = c.layered ? nullptr : bsdf;
      server.add(std::move(face));
    }
    setShadingRayServer(&f.renderer, &server);
    for (double x : {0.0, 0.5, -0.7}) {
      NyraContext* rc = f.renderer.getContextAt(0);
      rc->origin = TracePoint(x, 0.1, 5);
      rc->dir = Vector(0.0f, 0.0f, -1.0f);
      f.renderer.traceRay(*rc);
      const Color got = rc->result.color;
      // The light on the bottom face under the ray, as its outward normal takes it.
      const double l[3] = {light.pos[0] - x, light.pos[1] - 0.1, light.pos[2] - kBack};
      const double d2 = l[0] * l[0] + l[1] * l[1] + l[2] * l[2];
      const double cosine = -l[2] / std::sqrt(d2);
      const double e = c.lit ? PointLight::kPower / d2 * cosine : 0.0;
      EXPECT_NEAR(got.r, e * surface.r * translucency.r, 1e-5) << x;
      EXPECT_NEAR(got.g, e * surface.g * translucency.g, 1e-5) << x;
      EXPECT_NEAR(got.b, e * surface.b * translucency.b, 1e-5) << x;
    }
    setShadingRayServer(&f.renderer, nullptr);
    f.end();
    material.pools.free();
  }
}

// The floor's shadow under a sphere of the standard material that refracts and lets refraction
// pass into shadows: the shadow ray enters the sphere and leaves it through its inside, where the
// test material's layer shades the one-sided (refractive) point through its front BRDF. Each surface passes 1 - 0.5 of
// the light (reflection 0.5 without Fresnel), so the floor sees a quarter of the light.
TEST(NyraMtlRender, RefractiveSphereShadowPassesLightThroughBothSurfaces) {
  for (int doubleSided : {1, 0}) {
    SCOPED_TRACE(doubleSided);
    Scene scene;
    DefColorParam refract("refract", Color(1, 1, 1)), reflect("reflect", Color(0.5f, 0.5f, 0.5f));
    DefIntParam shadows("refract_affect_shadows", 1), twoSided("option_double_sided", doubleSided);
    ASSERT_TRUE(scene.build("BRDFNyraMtl", {&refract, &reflect, &shadows, &twoSided}));
    // The floor point whose way to the light passes through the sphere's centre, seen at a grazing
    // angle below the sphere.
    const double p[3] = {0.8, 0.6, 0}, o[3] = {0.8, -4.4, 0.05};
    double d[3] = {p[0] - o[0], p[1] - o[1], p[2] - o[2]};
    const double len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    for (double& v : d) v /= len;
    const double l[3] = {PointLight::kPos[0] - p[0], PointLight::kPos[1] - p[1], PointLight::kPos[2] - p[2]};
    const double l2 = l[0] * l[0] + l[1] * l[1] + l[2] * l[2];
    const double unshadowed = kFloorColor * PointLight::kPower / l2 * l[2] / std::sqrt(l2);
    EXPECT_NEAR(scene.trace(0, o, d).r, 0.25 * unshadowed, 1e-4);
  }
}

}  // namespace
}  // namespace NyraMaterialTest

namespace NyraMaterialTest {
namespace {

// A glossy sphere over a glowing checker floor rendered as an image (the interpolation maps'
// prepass before it), then each pixel's camera ray traced again as the image traced it.
struct MapRender {
  std::vector<Color> pixels;
  uint64_t rays = 0;  // traced by the frames' prepasses and images
  int prepasses = 0, samples = 0;
};

constexpr int kMapWidth = 40, kMapHeight = 30;

MapRender renderSphere(const char* type, std::vector<NyraPluginParameter*> params, int interpolation, int threads,
                       int frames = 1) {
  MapRender out;
  CheckerFloor floor(0.25);
  Scene scene;
  scene.floorBSDF = &floor;
  scene.f.frame.camToWorld = TraceTransform(Transform(
      Matrix(Vector(1.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f), Vector(0.0f, -1.0f, 0.0f)), Vector(0.0f, -8.0f, 1.5f)));
  scene.f.frame.fov = 0.35f;
  scene.f.sequence.bucketSize = 8;
  struct Options : SequenceDataOutputOptions {
    PluginBase* getPlugin() override { return nullptr; }
  } options;
  options.imgWidth = kMapWidth;
  options.imgHeight = kMapHeight;
  scene.f.sequence.addInterface(&options, 0);
  if (getOutputOptions(&scene.f.sequence) != &options) return out;
  DefIntParam interp("interpolation_on", interpolation);
  params.push_back(&interp);
  if (!scene.build(type, params, threads)) return out;
  for (int frame = 0; frame < frames; ++frame) {
    if (frame > 0 && (scene.f.renderer.endFrame() != 1 || scene.f.renderer.beginFrame(&scene.f.frame) != 1)) return out;
    NyraImageData image;
    if (scene.f.renderer.renderImage(&image) != 1) return out;
  }
  out.rays = scene.server.getRaysTracedCount();
  if (IrradianceMapRegistry* maps = scene.f.services()->irradianceMaps) {
    out.prepasses = maps->prepassCount();
    for (int i = 0; i < maps->count(); ++i)
      if (IrradianceMap* m = maps->get(i)) out.samples += m->enumSamples(0, nullptr);
  }
  NyraContext* rc = scene.f.renderer.getContextAt(0);
  for (int y = 0; y < kMapHeight; ++y)
    for (int x = 0; x < kMapWidth; ++x) {
      rc->cameraSample = 0;
      rc->dmcSeed = uint32_t(y * kMapWidth + x) * 2654435761u;
      scene.f.renderer.traceScreenRay(*rc, float(x) + 0.5f, float(y) + 0.5f);
      out.pixels.push_back(rc->result.color);
    }
  return out;
}

struct Difference {
  double mean = 0, max = 0, p95 = 0;
};
Difference difference(const MapRender& a, const MapRender& b) {
  Difference d;
  if (a.pixels.size() != b.pixels.size() || a.pixels.empty()) return Difference{1e9, 1e9};
  for (size_t i = 0; i < a.pixels.size(); ++i) {
    const Color e = a.pixels[i] - b.pixels[i];
    const double v = (std::fabs(e.r) + std::fabs(e.g) + std::fabs(e.b)) / 3;
    d.mean += v;
    d.max = std::max(d.max, v);
  }
  d.mean /= double(a.pixels.size());
  std::vector<double> v;
  for (size_t i = 0; i < a.pixels.size(); ++i) {
    const Color e = a.pixels[i] - b.pixels[i];
    v.push_back((std::fabs(e.r) + std::fabs(e.g) + std::fabs(e.b)) / 3);
  }
  std::sort(v.begin(), v.end());
  d.p95 = v[v.size() * 95 / 100];
  return d;
}

// With interpolation the spheres' glossy reflection and refraction come from maps of sparse
// samples: the images stay within a few hundredths of the sampled ones (in the mean and for 95% of
// the pixels; a few pixels at the silhouette differ more, and the sampled glass has noise of its
// own: its rays inside the ball take one sample each) with a fraction of the rays; one prepass
// a frame; the image does not depend on the number of render threads.
TEST(InterpolationMapRender, GlossySpheresMatchTheirSampledImagesWithFewerRays) {
  DefColorParam color("color", Color(0.8f, 0.8f, 0.8f));
  DefFloatParam reflection("reflectionGlossiness", 0.7f), hilight("hilightGlossiness", 0.7f);
  DefFloatParam ior("ior", 1.5f), glossiness("glossiness", 0.6f);
  DefIntParam subdivs("subdivs", 12), minRate("imap_min_rate", -3), maxRate("imap_max_rate", -1);
  struct Case {
    const char* type;
    std::vector<NyraPluginParameter*> params;
  };
  const Case cases[] = {
      {"BRDFBlinn", {&color, &reflection, &hilight, &subdivs, &minRate, &maxRate}},
      {"BRDFGlassGlossy", {&color, &ior, &glossiness, &subdivs, &minRate, &maxRate}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    const MapRender sampled = renderSphere(c.type, c.params, 0, 4);
    const MapRender interpolated = renderSphere(c.type, c.params, 1, 4);
    ASSERT_EQ(sampled.pixels.size(), size_t(kMapWidth * kMapHeight));
    EXPECT_EQ(sampled.prepasses, 0);
    EXPECT_EQ(sampled.samples, 0);
    EXPECT_EQ(interpolated.prepasses, 1);
    EXPECT_GT(interpolated.samples, 20);
    const Difference d = difference(sampled, interpolated);
    EXPECT_LT(d.mean, 0.015);
    EXPECT_LT(d.p95, 0.065);
    EXPECT_LT(interpolated.rays * 3, sampled.rays);

    const MapRender one = renderSphere(c.type, c.params, 1, 1), eight = renderSphere(c.type, c.params, 1, 8);
    const Difference threads = difference(one, eight);
    EXPECT_LT(threads.max, 1e-4);
    EXPECT_EQ(one.samples, eight.samples);
  }
  // Every frame's image has its own prepass.
  const MapRender twoFrames = renderSphere(cases[0].type, cases[0].params, 1, 2, 2);
  EXPECT_EQ(twoFrames.prepasses, 2);
}

}  // namespace
}  // namespace NyraMaterialTest

namespace NyraMaterialTest {
namespace {

// A glowing checker floor that stores its value in a render channel.
constexpr int kFloorChannel = 107;
struct ChannelFloor : BSDFInterface {
  struct Sampler : CheckerFloor::Sampler {
    void traceForward(NyraContext& rc, int) override {
      if (rc.channels) rc.channels->store(kFloorChannel, getSelfIllumination(rc));
    }
  };
  PluginBase* getPlugin() override { return nullptr; }
  BSDFSampler* newBSDF(const NyraContext& rc, int) override { return &samplers[rc.threadIndex & 3]; }
  void deleteBSDF(const NyraContext&, BSDFSampler*) override {}
  Sampler samplers[4];
};

// A dispersive frosted glass ball over that floor, seen from above: with "affect_alpha" 2 the
// pixel's channels take the floor's channel that the glass's samples saw, as its colour takes
// their light; otherwise they take nothing of it.
TEST(GlassRender, DispersiveFrostedGlassCarriesItsSamplesChannels) {
  for (int affect : {2, 0}) {
    SCOPED_TRACE(affect);
    ChannelFloor floor;
    Scene scene;
    scene.floorBSDF = &floor;
    scene.ballHeight = 1.2;
    DefColorParam color("color", Color(0.8f, 0.8f, 0.8f));
    DefFloatParam ior("ior", 1.5f), glossiness("glossiness", 0.9f), abbe("dispersion", 30.0f);
    DefIntParam on("dispersion_on", 1), subdivs("subdivs", 8), alpha("affect_alpha", affect);
    ASSERT_TRUE(scene.build("BRDFGlassGlossy", {&color, &ior, &glossiness, &abbe, &on, &subdivs, &alpha}));
    scene.f.services()->dmcSampler->minSamples = 64;
    RenderChannelFragment channels({kFloorChannel, channelRefraction});
    NyraContext* rc = scene.f.renderer.getContextAt(0);
    rc->origin = TracePoint(0.05, 0.02, 5);
    rc->dir = Vector(0.0f, 0.0f, -1.0f);
    rc->channels = &channels;
    rc->channelFlags = 1;
    scene.f.renderer.traceRay(*rc);
    const Color seen = rc->result.color, gathered = channels.get(kFloorChannel);
    rc->channels = nullptr;
    ASSERT_GT(seen.r, 0.05f);
    if (affect == 2) {
      EXPECT_NEAR(gathered.r, seen.r, 0.15f * seen.r);
      EXPECT_NEAR(gathered.g, seen.g, 0.15f * seen.g);
      EXPECT_NEAR(gathered.b, seen.b, 0.15f * seen.b);
    } else {
      EXPECT_FALSE(channels.has(kFloorChannel));
    }
    // The glass's own refraction channel is written either way.
    EXPECT_NEAR(channels.get(channelRefraction).g, seen.g, 1e-4f);
  }
}

// Along the chosen rays the sphere shows the mirror's reference plus `share` of the diffuse one
// (the floor is the mirror reference's); answers how many rays see the diffuse sphere lit.
int expectMirrorOverDiffuse(Scene& scene, const Reference& mirror, double share) {
  const Reference diffuse{Reference::diffuse};
  int thread = 0, lit = 0;
  for (const Ray& r : chosenRays()) {
    const double len = std::sqrt(r.d[0] * r.d[0] + r.d[1] * r.d[1] + r.d[2] * r.d[2]);
    const double d[3] = {r.d[0] / len, r.d[1] / len, r.d[2] / len};
    double m[3], df[3];
    mirror.trace(r.o, d, 0, false, m);
    diffuse.trace(r.o, d, 0, false, df);
    const double ts = Reference::sphereHit(r.o, d, 1e-4), tp = Reference::planeHit(r.o, d, 1e-4);
    const bool sphere = ts > 0 && (tp < 0 || ts < tp);
    const Color got = scene.trace(thread, r.o, d);
    thread ^= 1;
    SCOPED_TRACE(testing::Message() << "ray from " << r.o[0] << "," << r.o[1] << "," << r.o[2]);
    EXPECT_NEAR(got.r, sphere ? m[0] + share * df[0] : m[0], 2e-3);
    EXPECT_NEAR(got.b, sphere ? m[2] + share * df[2] : m[2], 2e-3);
    lit += sphere && df[0] > 0.01;
  }
  return lit;
}

// The layered library's layers: a mirror of colour 0.8 over a diffuse of 0.5, the mirror's weight
// texture a grey of 0.5; the parameters alive as long as the scene.
struct HalfMirrorOverDiffuse {
  void configure(Scene& scene) {
    scene.configure = [this](Scene& s, NyraPluginInterface* layered) {
      Plugin* mirror = s.f.make("BRDFMirror");
      Plugin* diffuse = s.f.make("BRDFDiffuse");
      if (!mirror || !diffuse) return;
      static_cast<NyraPluginInterface*>(mirror->newInterface(EXT_NYRA_PLUGIN))->setParameter(&mirrorColor);
      static_cast<NyraPluginInterface*>(diffuse->newInterface(EXT_NYRA_PLUGIN))->setParameter(&diffuseColor);
      brdfs.addPlugin(mirror);
      brdfs.addPlugin(diffuse);
      weights.addPlugin(&half);
      layered->setParameter(&brdfs);
      layered->setParameter(&weights);
    };
  }
  GreyTexture half{0.5f};
  DefPluginListParam brdfs{"brdfs"}, weights{"weights"};
  DefColorParam mirrorColor{"color", Color(0.8f, 0.8f, 0.8f)}, diffuseColor{"color", Color(0.5f, 0.5f, 0.5f)};
};

// The layered library's sphere: the mirror answers for half the light and the diffuse below
// receives the other half: half the mirror sphere plus half the diffuse one wherever the sphere is
// seen; the floor and the sphere's shadow as before.
TEST(LayeredRender, MirrorOverDiffuseByTheWeight) {
  HalfMirrorOverDiffuse layers;
  Scene scene;
  layers.configure(scene);
  ASSERT_TRUE(scene.build("BRDFLayered", {}));
  ASSERT_EQ(layers.brdfs.count(), 2);
  Reference mirror{Reference::mirror};
  mirror.sphereColor = 0.5 * 0.8;
  expectMirrorOverDiffuse(scene, mirror, 0.5);
}

// The reflection and refraction channels of a mirror, a sharp reflection and a glass, traced by the
// core's sampling (the mirror and the glass in a layered material, the mirror also at the weight
// 0.5 of the layered library over a diffuse): along every ray that meets the sphere the part's
// channel is what the colour shows of its rays (the reference's reflection or refraction), its
// filter channel the part's colour times the layer's weight and its raw channel what the rays saw;
// the floor's rays leave them empty.
TEST(ChannelRender, SampledReflectionsAndRefractionsFillTheirChannels) {
  DefColorParam color("color", Color(0.8f, 0.8f, 0.8f)), transparency("transparency", Color(1, 1, 1));
  DefFloatParam ior("ior", 1.5f), glossiness("glossiness", 1.0f), reflection("reflectionGlossiness", 1.0f),
      hilight("hilightGlossiness", 1.0f);
  HalfMirrorOverDiffuse layers;
  struct Case {
    const char* type;
    std::vector<NyraPluginParameter*> params;
    bool inKelvan;
    Reference::Kind kind;
    double filter;
    bool colourIsThePart;  // else the colour adds the diffuse below
  };
  const Case cases[] = {
      {"BRDFMirror", {&color}, true, Reference::mirror, 0.8, true},
      {"BRDFReflection", {&color, &transparency, &reflection, &hilight}, false, Reference::mirror, 0.8, true},
      {"BRDFRefraction", {&color, &ior, &glossiness}, true, Reference::glass, 0.8, true},
      {"BRDFLayered", {}, false, Reference::mirror, 0.4, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    Scene scene;
    scene.inKelvan = c.inKelvan;
    if (std::string(c.type) == "BRDFLayered") layers.configure(scene);
    ASSERT_TRUE(scene.build(c.type, c.params));
    const bool reflects = c.kind == Reference::mirror;
    const int part = reflects ? channelReflection : channelRefraction;
    const int filter = reflects ? channelReflectionFilter : channelRefractionFilter;
    const int raw = reflects ? channelRawReflection : channelRawRefraction;
    Reference ref{c.kind};
    ref.sphereColor = c.filter;
    for (const Ray& r : chosenRays()) {
      const double len = std::sqrt(r.d[0] * r.d[0] + r.d[1] * r.d[1] + r.d[2] * r.d[2]);
      const double d[3] = {r.d[0] / len, r.d[1] / len, r.d[2] / len};
      const double ts = Reference::sphereHit(r.o, d, 1e-4), tp = Reference::planeHit(r.o, d, 1e-4);
      const bool sphere = ts > 0 && (tp < 0 || ts < tp);
      double want[3];
      ref.trace(r.o, d, 0, false, want);
      RenderChannelFragment channels({channelReflection, channelReflectionFilter, channelRawReflection,
                                      channelRefraction, channelRefractionFilter, channelRawRefraction});
      NyraContext* rc = scene.f.renderer.getContextAt(0);
      rc->channels = &channels;
      const Color colour = scene.trace(0, r.o, d);
      rc->channels = nullptr;
      SCOPED_TRACE(testing::Message() << "ray from " << r.o[0] << "," << r.o[1] << "," << r.o[2]);
      if (!sphere) {
        EXPECT_FALSE(channels.has(part) || channels.has(filter) || channels.has(raw));
        continue;
      }
      const Color seen = channels.get(part);
      if (c.colourIsThePart) {
        EXPECT_NEAR(colour.b, want[2], 2e-3);
      }
      EXPECT_NEAR(seen.r, want[0], 2e-3);
      EXPECT_NEAR(seen.b, want[2], 2e-3);
      EXPECT_NEAR(channels.get(filter).g, c.filter, 1e-5);
      EXPECT_NEAR(channels.get(raw).b, want[2] / c.filter, 3e-3);
      const int other = reflects ? channelRefraction : channelReflection;
      EXPECT_FALSE(channels.has(other));
    }
  }
}

// The sphere's material: a MtlLayeredBRDF of a mirror with the given parameters over a diffuse of
// 0.5, the parameters alive as long as the scene.
struct LayeredMirrorOverDiffuse {
  explicit LayeredMirrorOverDiffuse(std::vector<NyraPluginParameter*> mirrorParams) : mirrorParams(std::move(mirrorParams)) {}
  void configure(Scene& scene) {
    scene.configure = [this](Scene& s, NyraPluginInterface*) {
      Plugin* mirror = s.f.make("BRDFMirror");
      Plugin* diffuse = s.f.make("BRDFDiffuse");
      Plugin* layered = s.f.load("MtlLayeredBRDF") ? s.f.make("MtlLayeredBRDF") : nullptr;
      if (!mirror || !diffuse || !layered) return;
      auto* mirrorNP = static_cast<NyraPluginInterface*>(mirror->newInterface(EXT_NYRA_PLUGIN));
      for (NyraPluginParameter* p : mirrorParams) mirrorNP->setParameter(p);
      static_cast<NyraPluginInterface*>(diffuse->newInterface(EXT_NYRA_PLUGIN))->setParameter(&diffuseColor);
      brdfs.addPlugin(mirror);
      brdfs.addPlugin(diffuse);
      static_cast<NyraPluginInterface*>(layered->newInterface(EXT_NYRA_PLUGIN))->setParameter(&brdfs);
      s.kelvan = static_cast<MaterialInterface*>(layered->newInterface(EXT_MATERIAL));
    };
  }
  std::vector<NyraPluginParameter*> mirrorParams;
  DefPluginListParam brdfs{"brdfs"};
  DefColorParam diffuseColor{"color", Color(0.5f, 0.5f, 0.5f)};
};

// A mirror of colour 0.8 over the diffuse, both layers entered at full weight: the opaque mirror
// hides the diffuse below it: the mirror sphere wherever the sphere is seen; the floor and the
// sphere's shadow as before.
TEST(LayeredRender, LayeredMaterialStacksItsLayersAtFullWeight) {
  DefColorParam mirrorColor("color", Color(0.8f, 0.8f, 0.8f));
  LayeredMirrorOverDiffuse layers({&mirrorColor});
  Scene scene;
  layers.configure(scene);
  ASSERT_TRUE(scene.build("BRDFDiffuse", {}));
  ASSERT_NE(scene.kelvan, nullptr);
  expectMatches(scene, Reference{Reference::mirror});
}

// A half-transparent mirror of colour 0.5: what the mirror lets through lights the diffuse below,
// so both layers show; the diffuse is opaque, so the stack still casts the sphere's full shadow.
TEST(LayeredRender, LayeredMaterialShowsWhatTheMirrorLetsThrough) {
  DefColorParam mirrorColor("color", Color(0.5f, 0.5f, 0.5f)), mirrorTransparency("transparency", Color(0.5f, 0.5f, 0.5f));
  LayeredMirrorOverDiffuse layers({&mirrorColor, &mirrorTransparency});
  Scene scene;
  layers.configure(scene);
  ASSERT_TRUE(scene.build("BRDFDiffuse", {}));
  ASSERT_NE(scene.kelvan, nullptr);
  // The mirror reflects its colour of what its transparency leaves: 0.25.
  Reference mirror{Reference::mirror};
  mirror.sphereColor = 0.25;
  EXPECT_GE(expectMirrorOverDiffuse(scene, mirror, 0.5), 2) << "rays that see the diffuse layer lit";
}

// The floor of the double-sided material over a one-sided layered diffuse: seen from below and
// lit from below it shows what it shows from above lit from above, at the same points.
TEST(DoubleSidedRender, FloorSeenFromBehindIsLitAsFromTheFront) {
  DefPluginListParam brdfs("brdfs");
  DefIntParam oneSided("double_sided", 0);
  DefColorParam grey("color", Color(0.5f, 0.5f, 0.5f));
  std::unique_ptr<DefPluginParam> base;
  Scene scene;
  scene.configure = [&](Scene& s, NyraPluginInterface*) {
    Plugin* diffuse = s.f.make("BRDFDiffuse");
    Plugin* layered = s.f.load("MtlLayeredBRDF") ? s.f.make("MtlLayeredBRDF") : nullptr;
    Plugin* sided = s.f.load("MtlDoubleSided") ? s.f.make("MtlDoubleSided") : nullptr;
    if (!diffuse || !layered || !sided) return;
    static_cast<NyraPluginInterface*>(diffuse->newInterface(EXT_NYRA_PLUGIN))->setParameter(&grey);
    brdfs.addPlugin(diffuse);
    auto* layeredNP = static_cast<NyraPluginInterface*>(layered->newInterface(EXT_NYRA_PLUGIN));
    layeredNP->setParameter(&brdfs);
    layeredNP->setParameter(&oneSided);
    base = std::make_unique<DefPluginParam>("base_mtl", layered);
    static_cast<NyraPluginInterface*>(sided->newInterface(EXT_NYRA_PLUGIN))->setParameter(base.get());
    s.floorMtl = static_cast<MaterialInterface*>(sided->newInterface(EXT_MATERIAL));
  };
  ASSERT_TRUE(scene.build("BRDFDiffuse", {}));
  ASSERT_NE(scene.floorMtl, nullptr);
  // Points outside the sphere's shadow.
  for (double x : {-2.0, 3.0}) {
    SCOPED_TRACE(x);
    const double s = std::sqrt(0.5);
    const double above[3] = {x, -4, 4}, below[3] = {x, -4, -4};
    const double down[3] = {0, s, -s}, up[3] = {0, s, s};
    const Color front = scene.trace(0, above, down);
    scene.light.pos[2] = -PointLight::kPos[2];
    const Color back = scene.trace(1, below, up);
    scene.light.pos[2] = PointLight::kPos[2];
    EXPECT_GT(front.r, 0.05f);
    EXPECT_NEAR(back.r, front.r, 1e-4f);
    EXPECT_NEAR(back.b, front.b, 1e-4f);
  }
}

}  // namespace
}  // namespace NyraMaterialTest

namespace NyraMaterialTest {
namespace {

// A constant world-space normal map on the floor: the floor is lit like a plane tilted to the
// map's normal, and channel 131 holds that normal in the frame of the ray's differentials.
TEST(BumpRender, NormalMappedFloorIsLitLikeATiltedPlane) {
  const double s = std::sqrt(0.5);
  // The map's normal (s, 0, s) encoded as a colour.
  struct Colour : GreyTexture {
    Colour() : GreyTexture(0.0f) {}
    AColor getTexColor(const NyraContext&) override { return AColor(float(0.5 + 0.5 * std::sqrt(0.5)), 0.5f, float(0.5 + 0.5 * std::sqrt(0.5)), 1.0f); }
  } tilted;
  DefColorParam diffuseColor("color", Color(0.5f, 0.5f, 0.5f));
  DefIntParam mapType("map_type", 4);
  DefPluginParam bumpTex("bump_tex_color", &tilted);
  Scene scene;
  scene.typeOnFloor = true;
  scene.configure = [&](Scene& sc, NyraPluginInterface* bump) {
    Plugin* diffuse = sc.f.make("BRDFDiffuse");
    if (!diffuse) return;
    static_cast<NyraPluginInterface*>(diffuse->newInterface(EXT_NYRA_PLUGIN))->setParameter(&diffuseColor);
    sc.baseOfBump = std::make_unique<DefPluginParam>("base_brdf", diffuse);
    bump->setParameter(sc.baseOfBump.get());
  };
  ASSERT_TRUE(scene.build("BRDFBump", {&mapType, &bumpTex}));
  const double n[3] = {s, 0, s};
  for (const double x : {-2.0, -1.0, 1.5}) {
    SCOPED_TRACE(x);
    const double p[3] = {x, -2.0, 0.0}, o[3] = {x, -2.0, 5.0}, d[3] = {0, 0, -1};
    double l[3] = {PointLight::kPos[0] - p[0], PointLight::kPos[1] - p[1], PointLight::kPos[2] - p[2]};
    const double d2 = l[0] * l[0] + l[1] * l[1] + l[2] * l[2];
    const double c = (l[0] * n[0] + l[1] * n[1] + l[2] * n[2]) / std::sqrt(d2);
    NyraContext* rc = scene.f.renderer.getContextAt(0);
    ASSERT_NE(rc, nullptr);
    RenderChannelFragment channels({channelBumpNormal});
    rc->channels = &channels;
    rc->dPdx = Vector(0.01f, 0.0f, 0.0f);
    rc->dPdy = Vector(0.0f, 0.01f, 0.0f);
    const Color got = scene.trace(0, o, d);
    rc->channels = nullptr;
    EXPECT_NEAR(got.r, kFloorColor * PointLight::kPower / d2 * std::max(0.0, c), 1e-4);
    const Color v = channels.get(channelBumpNormal);
    EXPECT_NEAR(v.r, -s, 1e-4);
    EXPECT_NEAR(v.g, 0.0, 1e-4);
    EXPECT_NEAR(v.b, s, 1e-4);
  }
}

}  // namespace
}  // namespace NyraMaterialTest

namespace NyraMaterialTest {
namespace {

// Squares of side 0.5; at y = -2.25 the squares with x in [0, 0.5) are black, [0.5, 1) white:
// inside the squares the floor shades as a plain one; beside an edge along y the normal leans down
// the step, along x only, and the floor is lit like a plane tilted to the bump normal that channel
// 131 reports.
void expectCheckerBumpLighting(Scene& scene) {
  const struct {
    double x;
    int lean;  // the sign of the bumped normal's x, 0 for none
  } points[] = {{0.25, 0}, {0.75, 0}, {0.495, -1}, {0.995, 1}};
  for (const auto& pt : points) {
    SCOPED_TRACE(pt.x);
    const double p[3] = {pt.x, -2.25, 0.0}, o[3] = {pt.x, -2.25, 5.0}, d[3] = {0, 0, -1};
    const double l[3] = {PointLight::kPos[0] - p[0], PointLight::kPos[1] - p[1], PointLight::kPos[2] - p[2]};
    const double d2 = l[0] * l[0] + l[1] * l[1] + l[2] * l[2];
    const double lit = kFloorColor * PointLight::kPower / d2, flat = lit * l[2] / std::sqrt(d2);
    NyraContext* rc = scene.f.renderer.getContextAt(0);
    ASSERT_NE(rc, nullptr);
    RenderChannelFragment channels({channelBumpNormal});
    rc->channels = &channels;
    rc->dPdx = Vector(0.01f, 0.0f, 0.0f);
    rc->dPdy = Vector(0.0f, 0.01f, 0.0f);
    const Color got = scene.trace(0, o, d);
    rc->channels = nullptr;
    // The screen frame of these differentials mirrors x.
    const Color v = channels.get(channelBumpNormal);
    const double n[3] = {-v.r, v.g, v.b};
    EXPECT_NEAR(v.g, 0.0, 1e-4);
    EXPECT_NEAR(got.r, lit * std::max(0.0, (l[0] * n[0] + l[1] * n[1] + l[2] * n[2]) / std::sqrt(d2)), 1e-4);
    if (pt.lean == 0) {
      EXPECT_NEAR(n[0], 0.0, 1e-6);
      EXPECT_NEAR(got.r, flat, 1e-4);
    } else {
      EXPECT_GT(n[0] * pt.lean, 0.2);
      EXPECT_GT(std::fabs(got.r - flat), 0.1 * flat);
    }
  }
}

// A checker height map (black low, white high) bumps the floor through a planar-world generator and
// the ray's differentials.
TEST(BumpRender, CheckerHeightMapShadesAlongTheSquaresEdges) {
  DefColorParam diffuseColor("color", Color(0.5f, 0.5f, 0.5f));
  DefIntParam mapType("map_type", 0);
  DefFloatParam mult("bump_tex_mult", 0.005f);
  DefPluginParam uvwgen("uvwgen", nullptr), bumpTex("bump_tex_color", nullptr);
  Scene scene;
  scene.typeOnFloor = true;
  scene.configure = [&](Scene& sc, NyraPluginInterface* bump) {
    Plugin* diffuse = sc.f.make("BRDFDiffuse");
    if (!sc.f.load("TexChecker") || !sc.f.load("UVWGenPlanarWorld") || !diffuse) return;
    Plugin* checker = sc.f.make("TexChecker");
    Plugin* planar = sc.f.make("UVWGenPlanarWorld");
    if (!checker || !planar) return;
    static_cast<NyraPluginInterface*>(diffuse->newInterface(EXT_NYRA_PLUGIN))->setParameter(&diffuseColor);
    uvwgen.setUserObject(planar, 0, 0.0);
    static_cast<NyraPluginInterface*>(checker->newInterface(EXT_NYRA_PLUGIN))->setParameter(&uvwgen);
    bumpTex.setUserObject(checker, 0, 0.0);
    bump->setParameter(&bumpTex);
    sc.baseOfBump = std::make_unique<DefPluginParam>("base_brdf", diffuse);
    bump->setParameter(sc.baseOfBump.get());
  };
  ASSERT_TRUE(scene.build("BRDFBump", {&mapType, &mult}));
  expectCheckerBumpLighting(scene);
}

// The same checker height map as the bump of a layered material over a diffuse floor: the direct
// light follows the bumped normal as under the bump BRDF.
TEST(BumpRender, LayeredMaterialsBumpTurnsTheDirectLight) {
  DefColorParam diffuseColor("color", Color(0.5f, 0.5f, 0.5f));
  DefIntParam bumpOn("bump_on", 1);
  DefFloatParam mult("bump_tex_mult", 0.005f);
  DefPluginParam uvwgen("uvwgen", nullptr), bumpTex("bump_tex", nullptr);
  DefPluginListParam brdfs("brdfs");
  Scene scene;
  scene.configure = [&](Scene& sc, NyraPluginInterface*) {
    Plugin* diffuse = sc.f.make("BRDFDiffuse");
    if (!sc.f.load("TexChecker") || !sc.f.load("UVWGenPlanarWorld") || !sc.f.load("MtlKelvan") || !diffuse) return;
    Plugin* checker = sc.f.make("TexChecker");
    Plugin* planar = sc.f.make("UVWGenPlanarWorld");
    Plugin* kelvan = sc.f.make("MtlKelvan");
    if (!checker || !planar || !kelvan) return;
    static_cast<NyraPluginInterface*>(diffuse->newInterface(EXT_NYRA_PLUGIN))->setParameter(&diffuseColor);
    uvwgen.setUserObject(planar, 0, 0.0);
    static_cast<NyraPluginInterface*>(checker->newInterface(EXT_NYRA_PLUGIN))->setParameter(&uvwgen);
    bumpTex.setUserObject(checker, 0, 0.0);
    brdfs.addPlugin(diffuse);
    auto* np = static_cast<NyraPluginInterface*>(kelvan->newInterface(EXT_NYRA_PLUGIN));
    for (NyraPluginParameter* p : std::initializer_list<NyraPluginParameter*>{&brdfs, &bumpOn, &mult, &bumpTex})
      np->setParameter(p);
    sc.floorMtl = static_cast<MaterialInterface*>(kelvan->newInterface(EXT_MATERIAL));
  };
  ASSERT_TRUE(scene.build("BRDFDiffuse", {}));
  ASSERT_NE(scene.floorMtl, nullptr);
  expectCheckerBumpLighting(scene);
}

// A car-paint sphere (flakes mapped triplanar, fine differentials per camera ray) over the floor.
struct CarPaintSphere {
  std::vector<std::unique_ptr<NyraPluginParameter>> params;
  Scene scene;
  bool build(float density, float coatStrength) {
    params.emplace_back(new DefIntParam("mapping_type", 1));
    params.emplace_back(new DefIntParam("flake_map_size", 64));
    params.emplace_back(new DefIntParam("subdivs", 1));
    params.emplace_back(new DefFloatParam("flake_density", density));
    params.emplace_back(new DefFloatParam("flake_size", 1.0f));
    params.emplace_back(new DefFloatParam("flake_orientation", 0.6f));
    params.emplace_back(new DefFloatParam("coat_strength", coatStrength));
    params.emplace_back(new DefFloatParam("coat_glossiness", 0.95f));
    std::vector<NyraPluginParameter*> list;
    for (auto& p : params) list.push_back(p.get());
    return scene.build("BRDFCarPaint", list, 1);
  }
  // The grey of a camera ray along +y through (x, z).
  float trace(double x, double z) {
    NyraContext* rc = scene.f.renderer.getContextAt(0);
    if (!rc) return -1.0f;
    rc->dPdx = Vector(0.01f, 0.0f, 0.0f);
    rc->dPdy = Vector(0.0f, 0.0f, 0.01f);
    const double o[3] = {x, -5.0, z}, d[3] = {0.0, 1.0, 0.0};
    return scene.trace(0, o, d).intensity();
  }
};

// The flakes sparkle: the pixels of a patch vary far more than those of the same paint without
// flakes; the coat shows the light's highlight where the sphere mirrors it towards the camera,
// and nowhere else, against the same paint without a coat.
TEST(CarPaintRender, FlakesSparkleAndTheCoatShowsTheHighlight) {
  auto patchVariance = [](CarPaintSphere& s) {
    double sum = 0.0, sum2 = 0.0;
    int n = 0;
    for (int j = 0; j < 12; ++j)
      for (int i = 0; i < 12; ++i) {
        const double v = s.trace(-0.1 + 0.01 * i, 1.1 + 0.01 * j);
        sum += v;
        sum2 += v * v;
        ++n;
      }
    const double mean = sum / n;
    return sum2 / n - mean * mean;
  };
  CarPaintSphere flakes, plain;
  ASSERT_TRUE(flakes.build(3.0f, 0.05f));
  ASSERT_TRUE(plain.build(0.0f, 0.05f));
  const double withFlakes = patchVariance(flakes), without = patchVariance(plain);
  EXPECT_GT(withFlakes, 20.0 * without + 1e-6) << withFlakes << " " << without;

  // The sphere's normal halfway between the view (-y) and the light mirrors the light.
  CarPaintSphere noCoat;
  ASSERT_TRUE(noCoat.build(0.0f, 0.0f));
  double h[3] = {0, 0, 0};
  for (int it = 0; it < 20; ++it) {  // the point and its light direction, refined together
    const double p[3] = {h[0], h[1], 1.0 + h[2]};
    const double ld[3] = {PointLight::kPos[0] - p[0], PointLight::kPos[1] - p[1], PointLight::kPos[2] - p[2]};
    const double len = std::sqrt(ld[0] * ld[0] + ld[1] * ld[1] + ld[2] * ld[2]);
    double m[3] = {ld[0] / len, ld[1] / len - 1.0, ld[2] / len};
    const double ml = std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]);
    for (int k = 0; k < 3; ++k) h[k] = m[k] / ml;
  }
  const float atHighlight = plain.trace(h[0], 1.0 + h[2]) - noCoat.trace(h[0], 1.0 + h[2]);
  const float away = plain.trace(0.4, 0.7) - noCoat.trace(0.4, 0.7);
  EXPECT_GT(atHighlight, 0.2f) << atHighlight;
  EXPECT_LT(std::fabs(away), 0.2f * atHighlight) << away;
}

// A uniform GI skylight of 1: GI rays see white, the others the background.
struct GISkylight : EnvironmentSource {
  Color background{0.0f, 0.0f, 0.0f};
  Color getEnvironment(const NyraContext& rc) override {
    return (rc.rayFlags & rayFlagGI) ? Color(1.0f, 1.0f, 1.0f) : background;
  }
};

// A white car paint without flakes on the plane z = 0, alone under the GI skylight and without
// lights, seen straight down.
struct WhitePaintUnderSky {
  RenderFixture f;
  TestRayServer server;
  GISkylight sky;
  std::unique_ptr<TestMaterial> material;
  std::vector<std::unique_ptr<NyraPluginParameter>> params;

  bool build(float baseReflection, const Color& background) {
    if (!f.load("BRDFCarPaint")) return false;
    Plugin* paint = f.make("BRDFCarPaint");
    if (!paint) return false;
    params.emplace_back(new DefColorParam("base_color", Color(1.0f, 1.0f, 1.0f)));
    params.emplace_back(new DefColorParam("coat_color", Color(1.0f, 1.0f, 1.0f)));
    params.emplace_back(new DefFloatParam("flake_density", 0.0f));
    params.emplace_back(new DefFloatParam("base_reflection", baseReflection));
    params.emplace_back(new DefIntParam("flake_map_size", 64));
    auto* np = static_cast<NyraPluginInterface*>(paint->newInterface(EXT_NYRA_PLUGIN));
    for (auto& p : params) np->setParameter(p.get());
    material = std::make_unique<TestMaterial>(static_cast<BSDFInterface*>(paint->newInterface(EXT_BSDF)));
    if (!f.begin(1)) return false;
    material->pools.size(&f.renderer);
    ShadingServices* s = f.services();
    if (!s || !s->dmcSampler) return false;
    sky.background = background;
    s->environment = &sky;
    s->giOn = 1;
    auto plane = std::make_unique<TestShape>();
    plane->material = material.get();
    server.add(std::move(plane));
    setShadingRayServer(&f.renderer, &server);
    return true;
  }
  ~WhitePaintUnderSky() {
    if (!material) return;
    setShadingRayServer(&f.renderer, nullptr);
    f.end();
    material->pools.free();
  }
  Color pixel() {
    NyraContext* rc = f.renderer.getContextAt(0);
    if (!rc) return Color(-1.0f, -1.0f, -1.0f);
    rc->origin = TracePoint(0.3, 0.2, 5.0);
    rc->dir = Vector(0.0f, 0.0f, -1.0f);
    f.renderer.traceRay(*rc);
    return rc->result.color;
  }
};

// Straight on the coat passes 1 - coat_strength (0.95) and the glossy base its own transparency
// 1 - base_reflection: with a black background the pixel is the diffuse base's share, each layer's
// transparency counted once.
TEST(CarPaintRender, UnderAWhiteSkyTheDiffuseBaseTakesWhatTheCoatAndGlossyBasePass) {
  const struct {
    float baseReflection, diffuse;
  } cases[] = {{0.0f, 0.95f}, {0.5f, 0.475f}, {1.0f, 0.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.baseReflection);
    WhitePaintUnderSky paint;
    ASSERT_TRUE(paint.build(c.baseReflection, Color(0.0f, 0.0f, 0.0f)));
    const Color got = paint.pixel();
    EXPECT_NEAR(got.r, c.diffuse, 1e-4f);
    EXPECT_NEAR(got.g, c.diffuse, 1e-4f);
    EXPECT_NEAR(got.b, c.diffuse, 1e-4f);
  }
}

// With a white background too, what the coat, the glossy base and the diffuse base reflect of the
// light reaching them adds up to at most the light.
TEST(CarPaintRender, UnderAWhiteSkyAndBackgroundThePixelStaysAtMostOne) {
  for (float baseReflection : {0.0f, 0.5f, 1.0f}) {
    SCOPED_TRACE(baseReflection);
    WhitePaintUnderSky paint;
    ASSERT_TRUE(paint.build(baseReflection, Color(1.0f, 1.0f, 1.0f)));
    const Color got = paint.pixel();
    EXPECT_LE(got.r, 1.0f + 1e-4f);
    // The coat alone reflects 0.05 of the white background.
    EXPECT_GE(got.r, 0.05f - 1e-4f);
  }
}

}  // namespace
}  // namespace NyraMaterialTest

namespace NyraMaterialTest {
namespace {

// The standard material as the one layer of a MtlKelvan.
bool buildStandard(Scene& scene, const std::vector<NyraPluginParameter*>& params) {
  scene.inKelvan = true;
  return scene.build("BRDFNyraMtl", params);
}

// The camera ray (o, d) through the unit glass sphere at (0, 0, 1) of index ior: the point and
// direction it leaves the sphere with; false when it misses.
bool throughSphere(const double o[3], const double d[3], double ior, double p[3], double out[3]) {
  const double t1 = Reference::sphereHit(o, d, 1e-9);
  if (t1 < 0) return false;
  const double a[3] = {o[0] + d[0] * t1, o[1] + d[1] * t1, o[2] + d[2] * t1};
  const double n1[3] = {a[0], a[1], a[2] - 1};
  double in[3];
  if (!Reference::refract(d, n1, 1 / ior, in)) return false;
  const double t2 = Reference::sphereHit(a, in, 1e-9);
  for (int i = 0; i < 3; ++i) p[i] = a[i] + in[i] * t2;
  const double n2[3] = {-p[0], -p[1], -(p[2] - 1)};
  return Reference::refract(in, n2, ior, out);
}

TEST(NyraMtlRender, GlassSphereShowsTheFloorWhereSnellsLawSendsTheRays) {
  CheckerFloor floor;
  Scene scene;
  scene.floorBSDF = &floor;
  DefColorParam refract("refract", Color(1, 1, 1));
  DefFloatParam ior("refract_ior", 1.5f);
  ASSERT_TRUE(buildStandard(scene, {&refract, &ior}));
  int checked = 0, sawFloor = 0;
  for (double x = -0.7; x <= 0.7; x += 0.1) {
    for (double z = 0.35; z <= 1.65; z += 0.1) {
      const double o[3] = {x, -5, z}, d[3] = {0, 1, 0};
      double p[3], e[3];
      if (!throughSphere(o, d, 1.5, p, e)) continue;
      double want[3] = {kEnv[0], kEnv[1], kEnv[2]};
      if (e[2] < 0) {
        const double s = -p[2] / e[2];
        const double fx = p[0] + e[0] * s, fy = p[1] + e[1] * s;
        // Skip rays that land beside a checker edge.
        const double u = fx / 0.25 - std::floor(fx / 0.25), v = fy / 0.25 - std::floor(fy / 0.25);
        if (std::min({u, 1 - u, v, 1 - v}) < 0.02) continue;
        want[0] = want[1] = want[2] = checker(fx, fy);
        ++sawFloor;
      }
      const Color got = scene.trace(checked & 1, o, d);
      ++checked;
      SCOPED_TRACE(testing::Message() << "ray at x " << x << ", z " << z);
      EXPECT_NEAR(got.r, want[0], 1e-3);
      EXPECT_NEAR(got.b, want[2], 1e-3);
    }
  }
  EXPECT_GT(checked, 100);
  EXPECT_GT(sawFloor, 40);
}

// The unpolarised Fresnel reflectance of a dielectric of index n at the incidence cosine c.
double fresnel(double c, double n) {
  const double s = std::sqrt(1 - c * c) / n;
  const double t = std::sqrt(1 - s * s);
  const double rs = (c - n * t) / (c + n * t), rp = (t - n * c) / (t + n * c);
  return 0.5 * (rs * rs + rp * rp);
}

// A glass ball, and a floor of the same glass, with nothing behind them: with the alpha taken from
// the refraction a surface seen by a camera ray takes the alpha its refracted rays see (the
// environment's, 0) by its BRDF's rule; off, the opaque alpha of a surface that lets nothing through
// by its transparency. The glass plug-ins pass the alpha on primary paths only: a sharp refraction
// (of the frosted glass too) stays on the path and passes the ball's far side; the frosted glass's
// glossy rays meet it on a secondary path, which gives them its opaque alpha; the floor, one face,
// passes the environment's. The standard material keeps 1 less
// what passes: Fresnel's reflection at the front (its back reflects nothing by default).
TEST(GlassAlphaRender, GlassWithNothingBehindItTakesTheAlphaItsRefractionsSee) {
  struct Case {
    const char* type;
    const char* param;
    int value;
    bool inKelvan;
    float glossiness;
    // The alpha through the ball's centre and on the floor, at 45 degrees.
    double ball, floor;
  };
  const double c45 = std::sqrt(0.5), straight = fresnel(1.0, 1.5), slanted = fresnel(c45, 1.5);
  const Case cases[] = {
      {"BRDFGlass", "affect_alpha", 0, false, 1.0f, 1.0, 1.0},
      {"BRDFGlass", "affect_alpha", 1, false, 1.0f, 0.0, 0.0},
      {"BRDFGlass", "affect_alpha", 1, true, 1.0f, 0.0, 0.0},
      {"BRDFGlass", "affect_alpha", 2, false, 1.0f, 0.0, 0.0},
      {"BRDFGlassGlossy", "affect_alpha", 0, false, 1.0f, 1.0, 1.0},
      {"BRDFGlassGlossy", "affect_alpha", 1, true, 1.0f, 0.0, 0.0},
      {"BRDFGlassGlossy", "affect_alpha", 1, false, 0.8f, 1.0, 0.0},
      {"BRDFRefraction", "affect_alpha", 0, true, 1.0f, 1.0, 1.0},
      {"BRDFRefraction", "affect_alpha", 1, true, 1.0f, 0.0, 0.0},
      {"BRDFRefraction", "affect_alpha", 1, true, 0.8f, 1.0, 0.0},
      {"BRDFNyraMtl", "refract_affect_alpha", 0, true, 1.0f, 1.0, 1.0},
      {"BRDFNyraMtl", "refract_affect_alpha", 1, true, 1.0f, straight, slanted},
      {"BRDFNyraMtl", "refract_affect_alpha", 2, false, 1.0f, straight, slanted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.type << " " << c.param << " " << c.value << " glossiness " << c.glossiness
                                    << (c.inKelvan ? " in MtlKelvan" : ""));
    for (bool onFloor : {false, true}) {
      Scene scene;
      scene.withFloor = onFloor;
      scene.typeOnFloor = onFloor;
      scene.inKelvan = c.inKelvan;
      DefIntParam mode(c.param, c.value), fresnelOn("fresnel", 1);
      DefFloatParam ior("ior", 1.5f), glossiness("glossiness", c.glossiness), refractIor("refract_ior", 1.5f);
      DefColorParam refract("refract", Color(1, 1, 1)), reflect("reflect", Color(1, 1, 1)),
          diffuse("diffuse", Color(0, 0, 0));
      std::vector<NyraPluginParameter*> params{&mode};
      if (std::string(c.type) == "BRDFNyraMtl")
        params.insert(params.end(), {&refract, &reflect, &diffuse, &refractIor, &fresnelOn});
      else
        params.insert(params.end(), {&ior, &glossiness});
      ASSERT_TRUE(scene.build(c.type, params));
      if (onFloor) {
        // Down onto the floor beside the ball, through it into the environment below.
        const double o[3] = {1.5, -4, 3}, d[3] = {0, c45, -c45};
        const ShadeResult r = scene.result(0, o, d);
        SCOPED_TRACE("the floor");
        EXPECT_NEAR(r.alpha.r, c.floor, 1e-3);
        EXPECT_NEAR(r.alpha.b, c.floor, 1e-3);
        continue;
      }
      const double d[3] = {0, 1, 0}, centre[3] = {0, -5, 1}, side[3] = {0.3, -5, 1.4};
      const ShadeResult r = scene.result(0, centre, d);
      SCOPED_TRACE("the ball");
      EXPECT_NEAR(r.alpha.r, c.ball, 1e-3);
      EXPECT_NEAR(r.alpha.b, c.ball, 1e-3);
      // The colour is the glass's whatever the alpha: the environment through it.
      EXPECT_GT(r.color.b, 0.1f);
      // Off the centre the rays bend and still see the environment alone; the standard material
      // reflects more there.
      const ShadeResult s = scene.result(1, side, d);
      if (c.ball == 0.0 || c.ball == 1.0)
        EXPECT_NEAR(s.alpha.g, c.ball, 1e-3);
      else
        EXPECT_GT(s.alpha.g, c.ball);
    }
  }
}

TEST(NyraMtlRender, FresnelReflectionGrowsTowardTheRim) {
  Scene scene;
  DefColorParam reflect("reflect", Color(1, 1, 1)), diffuse("diffuse", Color(0, 0, 0));
  DefFloatParam ior("refract_ior", 1.5f);
  DefIntParam fresnelOn("fresnel", 1);
  ASSERT_TRUE(buildStandard(scene, {&reflect, &diffuse, &ior, &fresnelOn}));
  // The upper half of the sphere mirrors the sky, weighted by the Fresnel term of the incidence.
  double last = 0;
  for (double z : {1.05, 1.3, 1.5, 1.7, 1.85, 1.95}) {
    const double o[3] = {0, -5, z}, d[3] = {0, 1, 0};
    const double c = std::sqrt(1 - (z - 1) * (z - 1));
    const Color got = scene.trace(0, o, d);
    SCOPED_TRACE(z);
    EXPECT_NEAR(got.b, kEnv[2] * fresnel(c, 1.5), 1e-4);
    EXPECT_NEAR(got.r, kEnv[0] * fresnel(c, 1.5), 1e-4);
    EXPECT_GT(got.b, last);
    last = got.b;
  }
  EXPECT_GT(last, 4 * kEnv[2] * fresnel(1.0, 1.5));
}

// A slab between the planes z = 0 and z = top of the standard material, the sphere far away.
void makeSlab(Scene& scene, double top) {
  TestShape& bottom = *scene.server.shapes[0];
  bottom.material = scene.kelvan;
  bottom.bsdf = nullptr;
  bottom.n[2] = -1;
  auto upper = std::make_unique<TestShape>();
  upper->kind = TestShape::plane;
  upper->c[2] = top;
  upper->material = scene.kelvan;
  scene.server.add(std::move(upper));
}

TEST(NyraMtlRender, AbsorptionThroughASlabFollowsTheFogPowerOfItsThickness) {
  const float fog[3] = {0.5f, 0.7f, 0.9f};
  for (double thickness : {0.5, 2.0}) {
    SCOPED_TRACE(thickness);
    Scene scene;
    scene.ballHeight = 50;
    DefColorParam refract("refract", Color(1, 1, 1)), fogColor("fog_color", Color(fog[0], fog[1], fog[2]));
    DefIntParam unitScale("fog_unit_scale_on", 0);
    ASSERT_TRUE(buildStandard(scene, {&refract, &fogColor, &unitScale}));
    makeSlab(scene, thickness);
    for (const double* d : {(const double[3]){0, 0, -1}, (const double[3]){0.28, 0, -0.96}}) {
      const double o[3] = {0.3, 0.2, 5};
      // The index bends the ray inside; its way through the slab is the thickness over the
      // cosine of the refracted angle.
      const double sinIn = std::sqrt(1 - d[2] * d[2]) / 1.6;
      const double path = thickness / std::sqrt(1 - sinIn * sinIn);
      const Color got = scene.trace(0, o, d);
      EXPECT_NEAR(got.r, kEnv[0] * std::pow(fog[0], path), 1e-4);
      EXPECT_NEAR(got.g, kEnv[1] * std::pow(fog[1], path), 1e-4);
      EXPECT_NEAR(got.b, kEnv[2] * std::pow(fog[2], path), 1e-4);
    }
  }
}

TEST(NyraMtlRender, TranslucentSlabLitFromBehindGlowsInItsColour) {
  struct Case {
    int translucency;
    Color refract;
    bool glows;
  };
  const Case cases[] = {{1, Color(1, 1, 1), true}, {0, Color(1, 1, 1), false}, {1, Color(0, 0, 0), false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "translucency " << c.translucency << ", refract " << c.refract.r);
    Scene scene;
    scene.ballHeight = 50;
    DefColorParam refract("refract", c.refract), fogColor("fog_color", Color(0.5f, 0.5f, 0.5f));
    DefColorParam color("translucency_color", Color(1.0f, 0.5f, 0.25f));
    DefIntParam mode("translucency", c.translucency), unitScale("fog_unit_scale_on", 0);
    ASSERT_TRUE(buildStandard(scene, {&refract, &fogColor, &color, &mode, &unitScale}));
    makeSlab(scene, 1.0);
    scene.f.services()->environmentColor = Color(0, 0, 0);
    // From below, the light just above the slab (the core samples the shadow rays of a point
    // inside the slab in its fog, all the way to the light).
    scene.light.pos[0] = scene.light.pos[1] = 0.4;
    scene.light.pos[2] = 1.5;
    NyraContext* rc = scene.f.renderer.getContextAt(0);
    Color sum(0, 0, 0);
    for (int i = 0; i < 64; ++i) {
      rc->dmcSeed = uint32_t(i * 7919 + 1);
      rc->origin = TracePoint(0.1 * (i % 8), 0.1 * (i / 8), -5);
      rc->dir = Vector(0.0f, 0.0f, 1.0f);
      scene.f.renderer.traceRay(*rc);
      sum += rc->result.color;
    }
    const Color mean = sum / 64.0f;
    if (!c.glows) {
      EXPECT_LT(mean.r, 1e-6f);
      continue;
    }
    EXPECT_GT(mean.r, 0.05f);
    EXPECT_NEAR(mean.g / mean.r, 0.5f, 1e-3f);
    EXPECT_NEAR(mean.b / mean.r, 0.25f, 1e-3f);
  }
}

// A camera ray at the sphere point seen along +y at (x, z), its hit taken but not shaded.
NyraContext* hitSphere(Scene& scene, double x, double z) {
  NyraContext* rc = scene.f.renderer.getContextAt(0);
  rc->origin = TracePoint(x, -5, z);
  rc->dir = rc->viewDir = Vector(0.0f, 1.0f, 0.0f);
  rc->tmin = 0;
  rc->tmax = 1e18;
  IntersectionData data;
  if (!rc->findIntersection(*rc, data)) return nullptr;
  rc->setRayResult(true, &data, 0);
  return rc;
}

// The mean of n rays of a layer, aimed by its setupContext, each weighted by its filter.
Color layerMean(NyraContext& rc, BRDFSampler& layer, int n) {
  int id = 0;
  NyraContext* nrc = layer.getNewContext(rc, id, 0);
  if (!nrc) return Color(-1, -1, -1);
  Color sum(0, 0, 0);
  for (int i = 0; i < n; ++i) {
    nrc->dmcSequence = 77;
    nrc->dmcSample = i;
    const float w = layer.setupContext(rc, *nrc, DMCSampler::value(rc.dmcSeed, 77, uint32_t(i), 0), 0);
    if (w != 0.0f) sum += nrc->traceCurrentRay() * nrc->filter * w;
  }
  nrc->releaseContext();
  return sum / float(n);
}

TEST(NyraMtlRender, GlossyTracesConvergeToTheMeansOfTheLayersSampledRays) {
  struct Case {
    const char* what;
    int layer;
    Color reflect, refract;
  };
  const Case cases[] = {{"reflection", 0, Color(0.8f, 0.8f, 0.8f), Color(0, 0, 0)},
                        {"refraction", 1, Color(0, 0, 0), Color(1, 1, 1)}};
  for (int type : {0, 1, 2}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.what << ", brdf_type " << type);
      Scene scene;
      DefColorParam reflect("reflect", c.reflect), refract("refract", c.refract), diffuse("diffuse", Color(0, 0, 0));
      DefFloatParam gloss("reflect_glossiness", 0.75f), refractGloss("refract_glossiness", 0.75f);
      DefIntParam model("brdf_type", type), subdivs("reflect_subdivs", 40), refractSubdivs("refract_subdivs", 40);
      DefIntParam depth("refract_depth", 1);
      ASSERT_TRUE(buildStandard(scene, {&reflect, &refract, &diffuse, &gloss, &refractGloss, &model, &subdivs,
                                        &refractSubdivs, &depth}));
      scene.f.services()->dmcSampler->minSamples = 1600;
      for (const double* at : {(const double[2]){0.2, 1.4}, (const double[2]){-0.3, 0.6}}) {
        NyraContext* rc = hitSphere(scene, at[0], at[1]);
        ASSERT_NE(rc, nullptr);
        BSDFSampler* bsdf = scene.ballBSDFInterface->newBSDF(*rc, 0);
        ASSERT_NE(bsdf, nullptr);
        BRDFSampler* brdf = bsdf->getBRDF(bsdfSideFront);
        ASSERT_NE(brdf, nullptr);
        rc->result.clear();
        brdf->traceForward(*rc, 0);
        const Color traced = rc->result.color;
        Color weight(1, 1, 1);
        BRDFSampler* layer = brdf->getSubBRDF(c.layer, weight);
        ASSERT_NE(layer, nullptr);
        const Color sampled = layerMean(*rc, *layer, 1600);
        scene.ballBSDFInterface->deleteBSDF(*rc, bsdf);
        EXPECT_GT(traced.b, 0.05f);
        EXPECT_NEAR(traced.r, sampled.r, 0.03f * sampled.r + 1e-3f);
        EXPECT_NEAR(traced.b, sampled.b, 0.03f * sampled.b + 1e-3f);
      }
    }
  }
}

}  // namespace
}  // namespace NyraMaterialTest

namespace NyraMaterialTest {
namespace {

// A subsurface ball (a unit sphere, or another shape) over the floor rendered as an image (the
// map's prepass before it); then camera rays aimed at chosen points of it.
struct SSSBall {
  double cam[3] = {0.0, -8.0, 1.5};
  Scene scene;
  std::vector<std::unique_ptr<NyraPluginParameter>> params;
  std::vector<Color> image;

  bool render(const char* type, std::vector<NyraPluginParameter*> list) {
    scene.f.frame.camToWorld = TraceTransform(Transform(camera, Vector(float(cam[0]), float(cam[1]), float(cam[2]))));
    scene.f.frame.fov = 0.35f;
    scene.f.sequence.bucketSize = 8;
    options.imgWidth = kMapWidth;
    options.imgHeight = kMapHeight;
    scene.f.sequence.addInterface(&options, 0);
    if (getOutputOptions(&scene.f.sequence) != &options) return false;
    params.emplace_back(new DefIntParam("prepass_rate", 0));
    for (auto& p : params) list.push_back(p.get());
    if (!scene.build(type, list, 2)) return false;
    NyraImageData data;
    if (scene.f.renderer.renderImage(&data) != 1) return false;
    NyraContext* rc = scene.f.renderer.getContextAt(0);
    for (int y = 0; y < kMapHeight; ++y)
      for (int x = 0; x < kMapWidth; ++x) {
        rc->cameraSample = 0;
        scene.f.renderer.traceScreenRay(*rc, float(x) + 0.5f, float(y) + 0.5f);
        image.push_back(rc->result.color);
      }
    return true;
  }
  // The sphere's normal at angle alpha (degrees) from the light's direction towards the camera's.
  void normalAt(double alpha, double n[3]) const {
    double L[3] = {PointLight::kPos[0], PointLight::kPos[1], PointLight::kPos[2] - 1.0};
    double V[3] = {cam[0], cam[1], cam[2] - 1.0};
    auto unit = [](double v[3]) {
      const double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
      for (int k = 0; k < 3; ++k) v[k] /= l;
    };
    unit(L);
    unit(V);
    const double lv = L[0] * V[0] + L[1] * V[1] + L[2] * V[2];
    double U[3] = {V[0] - lv * L[0], V[1] - lv * L[1], V[2] - lv * L[2]};
    unit(U);
    const double a = alpha * M_PI / 180.0;
    for (int k = 0; k < 3; ++k) n[k] = std::cos(a) * L[k] + std::sin(a) * U[k];
  }
  // The camera ray to the sphere's point of normal angle alpha, with the channels it writes.
  Color trace(double alpha, RenderChannelFragment* channels = nullptr) {
    double n[3];
    normalAt(alpha, n);
    const double p[3] = {n[0], n[1], 1.0 + n[2]};
    double d[3] = {p[0] - cam[0], p[1] - cam[1], p[2] - cam[2]};
    const double l = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    NyraContext* rc = scene.f.renderer.getContextAt(0);
    rc->rayFlags = rayFlagCamera;
    rc->rayLevel = 0;
    rc->channels = channels;
    for (double& v : d) v /= l;
    const Color c = scene.trace(0, cam, d);
    rc->channels = nullptr;
    return c;
  }
  struct Options : SequenceDataOutputOptions {
    PluginBase* getPlugin() override { return nullptr; }
  } options;
  Matrix camera{Vector(1.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f), Vector(0.0f, -1.0f, 0.0f)};
};

// A cube of side 1 on the floor lit from -x, seen from the camera between -x and -y: the light
// scattered under the lit face reaches round the edge into the unlit face towards the camera,
// farther for a larger radius and less far when scale 0.5 makes the object look larger; a plain
// diffuse leaves that face black.
TEST(SSSRender, CubeLitFromOneSideBleedsRoundToTheUnlitSide) {
  struct Profile {
    double reach = -1.0;  // the mean brightness 0.02 to 0.3 into the unlit face
    double far = -1.0;    // the same 0.3 to 0.5 in
  };
  auto profileOf = [](const char* type, float radius, float scale) {
    Profile out;
    SSSBall s;
    s.scene.ballKind = TestShape::box;
    s.scene.ballRadius = 0.5;
    s.scene.ballHeight = 0.5;
    s.scene.light.pos[0] = -6.0, s.scene.light.pos[1] = 0.0, s.scene.light.pos[2] = 0.5;
    const float h = std::sqrt(0.5f);
    s.cam[0] = -5.5, s.cam[1] = -5.5, s.cam[2] = 1.5;
    s.camera = Matrix(Vector(h, -h, 0.0f), Vector(0.0f, 0.0f, 1.0f), Vector(-h, -h, 0.0f));
    DefColorParam r("scatter_radius", Color(radius, radius, radius));
    DefFloatParam mult("scatter_radius_mult", 1.0f);
    DefFloatParam sc("scale", scale);
    DefColorParam white("diffuse_reflectance", Color(0.8f, 0.8f, 0.8f));
    DefColorParam color("color", Color(0.8f, 0.8f, 0.8f));
    if (!s.render(type, {&r, &mult, &sc, &white, &color})) return out;
    for (const Color& c : s.image)
      if (!std::isfinite(c.r) || !std::isfinite(c.g) || !std::isfinite(c.b)) return out;
    // Rays from the camera to points of the face y = -0.5 at height 0.5, u in from its -x edge.
    auto seen = [&](double u) {
      const double p[3] = {-0.5 + u, -0.5, 0.5};
      double d[3] = {p[0] - s.cam[0], p[1] - s.cam[1], p[2] - s.cam[2]};
      const double l = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
      for (double& v : d) v /= l;
      NyraContext* rc = s.scene.f.renderer.getContextAt(0);
      rc->rayFlags = rayFlagCamera;
      rc->rayLevel = 0;
      return double(s.scene.trace(0, s.cam, d).intensity());
    };
    double reach = 0.0, far = 0.0;
    for (double u : {0.02, 0.1, 0.2, 0.3}) reach += seen(u) / 4.0;
    for (double u : {0.3, 0.4, 0.5}) far += seen(u) / 3.0;
    out.reach = reach;
    out.far = far;
    return out;
  };
  const Profile diffuse = profileOf("BRDFDiffuse", 10.0f, 1.0f);
  const Profile near = profileOf("BRDFSSS2", 10.0f, 1.0f), wide = profileOf("BRDFSSS2", 30.0f, 1.0f);
  const Profile larger = profileOf("BRDFSSS2", 30.0f, 0.5f);
  EXPECT_EQ(diffuse.reach, 0.0);
  EXPECT_GT(near.reach, 1e-3) << near.reach;
  // The light fades into the face; a wider radius carries more of it farther.
  EXPECT_LT(near.far, 0.5 * near.reach) << near.far << " " << near.reach;
  EXPECT_GT(wide.reach, 1.5 * near.reach) << wide.reach << " " << near.reach;
  EXPECT_GT(wide.far, 3.0 * near.far + 1e-6) << wide.far << " " << near.far;
  // scale 0.5 halves the radius in scene units: 15 of the 30 centimetres.
  EXPECT_LT(larger.reach, wide.reach) << larger.reach << " " << wide.reach;
  EXPECT_LT(larger.far, 0.5 * wide.far) << larger.far << " " << wide.far;
  EXPECT_GT(larger.reach, near.reach) << larger.reach << " " << near.reach;
}

// Every single-scatter mode renders without NaN (mode 3 through the complex type's volume); the
// subsurface result goes to channel 133 and the complex type moves its direct light out of 107.
TEST(SSSRender, ScatterModesAndChannels) {
  const struct {
    const char* type;
    int mode;
  } cases[] = {{"BRDFSSS2", 1}, {"BRDFSSS2", 2}, {"BRDFSSS2Complex", 2}, {"BRDFSSS2Complex", 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.type << " " << c.mode);
    SSSBall s;
    DefIntParam mode("single_scatter", c.mode);
    DefIntParam subdivs("subdivs", 2);
    DefColorParam r("scatter_radius", Color(20.0f, 10.0f, 5.0f));
    ASSERT_TRUE(s.render(c.type, {&mode, &subdivs, &r}));
    int lit = 0;
    for (const Color& px : s.image) {
      ASSERT_TRUE(std::isfinite(px.r) && std::isfinite(px.g) && std::isfinite(px.b));
      ASSERT_GE(std::min(px.r, std::min(px.g, px.b)), 0.0f);
      lit += px.intensity() > 0.0f;
    }
    EXPECT_GT(lit, 100);
    RenderChannelFragment channels({kChannelLighting, kChannelSSS});
    const Color seen = s.trace(30.0, &channels);
    EXPECT_GT(seen.intensity(), 0.01f);
    const Color sss = channels.get(kChannelSSS), lighting = channels.get(kChannelLighting);
    EXPECT_GT(sss.intensity(), 0.0f);
    if (std::string(c.type) == "BRDFSSS2") {
      // No specular, no diffuse layer, no GI: the subsurface result is all that is seen.
      EXPECT_NEAR(sss.r, seen.r, 1e-4f * seen.r);
      EXPECT_EQ(lighting, Color(0.0f, 0.0f, 0.0f));
    } else {
      EXPECT_LT(lighting.r, 0.0f);
    }
  }
}

}  // namespace
}  // namespace NyraMaterialTest

namespace NyraMaterialTest {
namespace {

// A MtlDiffuse floor under the diffuse sphere: by default the Lambert grey of the analytic scene;
// with a white reflection a mirror showing the sphere and the environment; with a white
// transparency the environment below it.
TEST(DiffuseMaterialRender, LambertMirrorAndTransparentFloors) {
  const double s = std::sqrt(0.5), q = std::sqrt(13.0);
  const Ray past{{1.5, -4, 3}, {0, s, -s}};           // the floor beside the sphere
  const Ray toSphere{{0, -3, 3}, {0, 2 / q, -3 / q}};  // mirrored up into the sphere
  enum Want { lambert, mirrored, environment };
  struct Case {
    const char* what;
    Color reflection, transparency;
    Want want;
  } const cases[] = {
      {"defaults", Color(0, 0, 0), Color(0, 0, 0), lambert},
      {"white reflection", Color(1, 1, 1), Color(0, 0, 0), mirrored},
      {"white transparency", Color(0, 0, 0), Color(1, 1, 1), environment},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DefColorParam reflection("reflection", c.reflection), transparency("transparency", c.transparency);
    Scene scene;
    scene.configure = [&](Scene& sc, NyraPluginInterface*) {
      Plugin* floor = sc.f.load("MtlDiffuse") ? sc.f.make("MtlDiffuse") : nullptr;
      if (!floor) return;
      auto* np = static_cast<NyraPluginInterface*>(floor->newInterface(EXT_NYRA_PLUGIN));
      np->setParameter(&reflection);
      np->setParameter(&transparency);
      sc.floorMtl = static_cast<MaterialInterface*>(floor->newInterface(EXT_MATERIAL));
    };
    ASSERT_TRUE(scene.build("BRDFDiffuse", {}));
    ASSERT_NE(scene.floorMtl, nullptr);
    for (const Ray& r : {past, toSphere}) {
      const double hit = Reference::planeHit(r.o, r.d, 1e-4);
      const double p[3] = {r.o[0] + r.d[0] * hit, r.o[1] + r.d[1] * hit, 0.0};
      const double up[3] = {r.d[0], r.d[1], -r.d[2]};
      double want[3] = {kEnv[0], kEnv[1], kEnv[2]};
      const double n[3] = {0, 0, 1};
      if (c.want == lambert) {
        for (double& v : want) v = Reference::lambert(p, n, kFloorColor);
      } else if (c.want == mirrored) {
        Reference{Reference::diffuse}.trace(p, up, 1, false, want);
      }
      const Color got = scene.trace(0, r.o, r.d);
      EXPECT_NEAR(got.r, want[0], 2e-3);
      EXPECT_NEAR(got.g, want[1], 2e-3);
      EXPECT_NEAR(got.b, want[2], 2e-3);
    }
    if (c.want == mirrored) {
      // The sphere is seen in the mirror: not the environment.
      const Color got = scene.trace(1, toSphere.o, toSphere.d);
      EXPECT_GT(std::fabs(got.b - kEnv[2]), 0.05);
    }
  }
}

}  // namespace
}  // namespace NyraMaterialTest
