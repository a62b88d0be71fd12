// A plane and a mirror sphere under one point light, rendered on four threads through the shading
// context, and the calls the samplers and the light see on the way.
#include <gtest/gtest.h>

#include <limits>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/camera.h"
#include "core/records.h"
#include "core/renderer.h"
#include "core/shading/bump.h"
#include "core/shading/channels.h"
#include "core/shading/dmc_values.h"
#include "core/shading/interfaces.h"
#include "core/shading/renderer_shading.h"
#include "core/shading/services.h"
#include "core/shading/shader_source.h"
#include "core/shading/thread_context.h"
#include "core/shading/volume_multi.h"
#include "plugins/framework/bsdf_plugin.h"
#include "render/renderers.h"
#include "sdk/interfaces/context.h"
#include "sdk/interfaces/textures.h"
#include "sdk/params/params.h"
#include "sdk/plugman/plugin_manager.h"
#include "tests/plugins/record_renderer.h"
#include "tests/shading/same_ray.h"
#include "tests/shading/test_rayserver.h"

namespace NyraShadingTest {
namespace {

// Calls as (operation, thread index), in the order each thread made them.
struct CallLog {
  std::mutex lock;
  std::vector<std::vector<std::string>> perThread = std::vector<std::vector<std::string>>(8);
  // The system threads each thread index's calls came from.
  std::vector<std::vector<std::thread::id>> osThreads = std::vector<std::vector<std::thread::id>>(8);
  void add(int thread, const char* op) {
    std::lock_guard<std::mutex> g(lock);
    perThread[size_t(thread)].push_back(op);
    auto& ids = osThreads[size_t(thread)];
    if (std::find(ids.begin(), ids.end(), std::this_thread::get_id()) == ids.end())
      ids.push_back(std::this_thread::get_id());
  }
};
CallLog* gLog = nullptr;
void record(const NyraContext& rc, const char* op) {
  if (gLog) gLog->add(rc.threadIndex, op);
}

// Lambert: colour times the light times the cosine.
struct DiffuseSampler : BRDFSampler, BSDFSampler {
  Color color{0, 0, 0};
  Color getDiffuseColor(Color&) override { return color; }
  Color getLightMult(Color& m) override { return m; }
  Color eval(const NyraContext& rc, const Vector& dir, Color& lightColor, Color&, float, int) override {
    record(rc, "diffuse.eval");
    return color * lightColor * float(std::max(0.0, dot(rc.normal, dir)));
  }
  BRDFSampler* getBRDF(BSDFSide side) override { return side == bsdfSideFront ? this : nullptr; }
};

// A perfect mirror traced through the core's getNewContext/setupContext protocol.
struct MirrorSampler : BRDFSampler, BSDFSampler {
  Color reflect{0, 0, 0};
  Color getDiffuseColor(Color&) override { return Color(0, 0, 0); }
  Color getLightMult(Color& m) override { return m; }
  Color eval(const NyraContext& rc, const Vector&, Color&, Color&, float, int) override {
    record(rc, "mirror.eval");
    return Color(0, 0, 0);
  }
  NyraContext* getNewContext(const NyraContext& rc, int& samplerID, int) override {
    record(rc, "mirror.getNewContext");
    samplerID = 0x3001;
    return rc.newSpawnContext(2, reflect, 0x8002, rc.normal);
  }
  float setupContext(const NyraContext& rc, NyraContext& nrc, float, int) override {
    record(rc, "mirror.setupContext");
    const Vector v = rc.viewDir;
    const Vector r = v - rc.normal * float(2.0 * dot(v, rc.normal));
    nrc.setRay(rc.point, normalize(r), 1e-4, 1e18);
    return 1.0f;
  }
  BRDFSampler* getBRDF(BSDFSide) override { return this; }
};

class TestDiffuse : public SimpleBSDF<DiffuseSampler> {
 public:
  TestDiffuse() : SimpleBSDF(nullptr) {}
  void initBSDF(const NyraContext& rc, Element* e, int) override {
    record(rc, "diffuse.newBSDF");
    e->color = color;
  }
  void deleteBSDF(const NyraContext& rc, BSDFSampler* s) override {
    record(rc, "diffuse.deleteBSDF");
    SimpleBSDF::deleteBSDF(rc, s);
  }
  Color color{0.5f, 0.5f, 0.5f};
};

class TestMirror : public SimpleBSDF<MirrorSampler> {
 public:
  TestMirror() : SimpleBSDF(nullptr) {}
  void initBSDF(const NyraContext& rc, Element* e, int) override {
    record(rc, "mirror.newBSDF");
    e->reflect = reflect;
  }
  void deleteBSDF(const NyraContext& rc, BSDFSampler* s) override {
    record(rc, "mirror.deleteBSDF");
    SimpleBSDF::deleteBSDF(rc, s);
  }
  Color reflect{0.8f, 0.8f, 0.8f};
};

// A material whose one layer is the mirror.
class TestLayeredMaterial : public NyraMaterial {
 public:
  explicit TestLayeredMaterial(TestMirror* m) : NyraMaterial(nullptr), mirror(m) {}
  void shade(NyraContext& rc) override {
    record(rc, "material.shade");
    shadeWithBSDF(rc, *this, 0);
  }
  BSDFSampler* newBSDF(const NyraContext& rc, int) override {
    auto* e = pools.take(rc);
    if (!e) return nullptr;
    e->setNumBSDFs(rc, 1, 0);
    e->setTransparency(Color(0, 0, 0));
    e->setBSDF(0, mirror->newBSDF(rc, 0), Color(0, 0, 0), 0);
    return static_cast<BSDFSampler*>(e);
  }
  void deleteBSDF(const NyraContext& rc, BSDFSampler* s) override {
    BSDFInterface* owners[1] = {mirror};
    pools.giveBack(rc, s, owners);
  }
  TestMirror* mirror;
  LayeredPools<> pools;
};

// A point light with hard shadows through the light-sampler protocol.
class TestLight : public LightInterface, public LightSampler {
 public:
  PluginBase* getPlugin() override { return nullptr; }
  Color illuminate(const NyraContext&, BRDFSampler&, IrradSample*) override { return Color(0, 0, 0); }
  LightSampler* newLightSampler(const NyraContext& rc) override {
    record(rc, "light.newLightSampler");
    return this;
  }
  void deleteLightSampler(const NyraContext& rc, LightSampler*) override { record(rc, "light.deleteLightSampler"); }
  int getSamplerFlags(const NyraContext&, int) override { return 0; }
  NyraContext* sampleLight(const NyraContext& rc, void*, int& sequenceId, int& flags) override {
    record(rc, "light.sampleLight");
    sequenceId = 7;
    flags = lightFlagDiffuse | lightFlagShadows;
    return rc.newSpawnContext(1, Color(1, 1, 1), rayFlagShadow, rc.normal);
  }
  float setupSampleDirection(const NyraContext& rc, NyraContext& child, float) override {
    record(rc, "light.setupSampleDirection");
    const Vector l(pos[0] - rc.point.x, pos[1] - rc.point.y, pos[2] - rc.point.z);
    const float d = l.length();
    const Vector dir = l / d;
    if (dot(dir, rc.gnormal) < 1e-6) return 0.0f;
    child.traceUnitRay(rc.point, dir, 1e-4, d);
    return 1.0f;
  }
  void getSampleColor(const NyraContext& child, LightSampleResult& r) override {
    const float d2 = float(child.tmax * child.tmax);
    const Color t = child.result.transparency;
    r.unshadowedColor = intensity / d2;
    r.shadowedColor = r.unshadowedColor * Color(std::max(0.0f, 1 - t.r), std::max(0.0f, 1 - t.g), std::max(0.0f, 1 - t.b));
  }
  float getPdf(const NyraContext&, const Vector&) override { return 1e18f; }
  double pos[3] = {-4, -3, 6};
  Color intensity{60, 60, 60};
};

struct Scene {
  TestRayServer server;
  TestDiffuse floor;
  TestMirror mirror;
  TestLayeredMaterial ball{&mirror};
  TestLight light;
  GlobalLightManager lights;
  DMCSampler dmc;
  ShadingServices services;
  NyraPluginRenderer keyRenderer;  // the key the services are published under
  NyraRenderer* renderer = &keyRenderer;
  static constexpr int kThreads = 4;

  Scene() {
    auto plane = std::make_unique<TestShape>();
    plane->kind = TestShape::plane;
    plane->bsdf = &floor;
    server.add(std::move(plane));
    auto ball = std::make_unique<TestShape>();
    ball->kind = TestShape::sphere;
    ball->c[2] = 1;
    ball->material = &this->ball;
    server.add(std::move(ball));
    lights.addLight(&light);
    services.rayServer = &server;
    services.lightManager = &lights;
    services.dmcSampler = &dmc;
    services.environmentColor = Color(0.2f, 0.3f, 0.4f);
    services.renderThreads = kThreads;
    services.prepareContexts();
    setShadingServices(renderer, &services);
    floor.renderBegin(renderer);
    mirror.renderBegin(renderer);
    this->ball.pools.size(renderer);
  }
  ~Scene() {
    this->ball.pools.free();
    mirror.renderEnd(renderer);
    floor.renderEnd(renderer);
    setShadingServices(renderer, nullptr);
  }
};

constexpr int kW = 48, kH = 36;
const double kEye[3] = {0, -8, 2};

Vector cameraRay(int x, int y) {
  const double sx = (x + 0.5) / kW * 2 - 1, sy = 1 - (y + 0.5) / kH * 2;
  const Vector d(sx * 0.6, 1.0, sy * 0.45 - 0.12);
  return normalize(d);
}

// Reference: the same scene traced analytically in double precision.
struct Ref {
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
  // 0 sky, 1 lit floor, 2 shadowed floor, 3 mirror.
  static double trace(const double o[3], const double d[3], int level, double out[3], int* kind) {
    const double ts = sphereHit(o, d, 1e-4), tp = planeHit(o, d, 1e-4);
    if (ts < 0 && tp < 0) {
      out[0] = 0.2, out[1] = 0.3, out[2] = 0.4;
      if (kind) *kind = 0;
      return 0;
    }
    if (ts > 0 && (tp < 0 || ts < tp)) {
      if (kind) *kind = 3;
      const double p[3] = {o[0] + d[0] * ts, o[1] + d[1] * ts, o[2] + d[2] * ts};
      const double n[3] = {p[0], p[1], p[2] - 1};
      const double dn = d[0] * n[0] + d[1] * n[1] + d[2] * n[2];
      const double r[3] = {d[0] - 2 * dn * n[0], d[1] - 2 * dn * n[1], d[2] - 2 * dn * n[2]};
      double seen[3] = {0, 0, 0};
      if (level < 5) trace(p, r, level + 1, seen, nullptr);
      for (int k = 0; k < 3; ++k) out[k] = 0.8 * seen[k];
      return ts;
    }
    const double p[3] = {o[0] + d[0] * tp, o[1] + d[1] * tp, 0};
    const double l[3] = {-4 - p[0], -3 - p[1], 6 - p[2]};
    const double len = std::sqrt(l[0] * l[0] + l[1] * l[1] + l[2] * l[2]);
    const double ld[3] = {l[0] / len, l[1] / len, l[2] / len};
    const double blocker = sphereHit(p, ld, 1e-4);
    const bool shadowed = blocker > 0 && blocker < len;
    const double v = shadowed ? 0 : 0.5 * 60 / (len * len) * ld[2];
    if (kind) *kind = shadowed ? 2 : 1;
    out[0] = out[1] = out[2] = v;
    return tp;
  }
};

TEST(ShadingRender, PlaneAndMirrorSphereMatchTheReference) {
  CallLog log;
  gLog = &log;
  std::vector<Color> image(size_t(kW * kH));
  {
    Scene scene;
    std::vector<std::thread> threads;
    for (int t = 0; t < Scene::kThreads; ++t) {
      threads.emplace_back([&, t] {
        NyraContext rc;
        for (int y = t; y < kH; y += Scene::kThreads) {
          for (int x = 0; x < kW; ++x) {
            rc.init(&scene.services, t);
            rc.dmcSeed = uint32_t(y * kW + x);
            rc.setRay(TracePoint(kEye[0], kEye[1], kEye[2]), cameraRay(x, y), 0.0, 1e18);
            image[size_t(y * kW + x)] = rc.traceCurrentRay();
          }
        }
      });
    }
    for (auto& th : threads) th.join();
    // Every pooled sampler came back to the pool of its thread.
    for (int t = 0; t < Scene::kThreads; ++t) {
      EXPECT_EQ(scene.floor.pools.get(t)->inUse, 0);
      EXPECT_EQ(scene.mirror.pools.get(t)->inUse, 0);
      EXPECT_EQ(scene.ball.pools.pools.get(t)->inUse, 0);
    }
  }
  gLog = nullptr;

  int kinds[4] = {0, 0, 0, 0};
  int mirrorSeesFloor = 0;
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      const Vector d = cameraRay(x, y);
      const double dd[3] = {d.x, d.y, d.z};
      double want[3];
      int kind = 0;
      Ref::trace(kEye, dd, 0, want, &kind);
      kinds[kind]++;
      if (kind == 3 && std::fabs(want[0] - 0.8 * 0.2) > 1e-3) mirrorSeesFloor++;
      const Color got = image[size_t(y * kW + x)];
      ASSERT_NEAR(got.r, want[0], 2e-3) << "pixel " << x << "," << y << " kind " << kind;
      ASSERT_NEAR(got.g, want[1], 2e-3) << "pixel " << x << "," << y << " kind " << kind;
      ASSERT_NEAR(got.b, want[2], 2e-3) << "pixel " << x << "," << y << " kind " << kind;
    }
  }
  // The image holds each kind of area.
  EXPECT_GT(kinds[0], 20);
  EXPECT_GT(kinds[1], 20);
  EXPECT_GT(kinds[2], 5);
  EXPECT_GT(kinds[3], 20);
  EXPECT_GT(mirrorSeesFloor, 5);

  // The sampler protocol: every thread shaded, each thread index's calls came from its one worker
  // (never the thread that set the render up), and on each thread every BSDF taken was given back
  // on that thread after its light and forward trace.
  for (int t = 0; t < Scene::kThreads; ++t) {
    const auto& ops = log.perThread[size_t(t)];
    ASSERT_FALSE(ops.empty()) << "thread " << t;
    ASSERT_EQ(log.osThreads[size_t(t)].size(), 1u);
    EXPECT_NE(log.osThreads[size_t(t)][0], std::this_thread::get_id());
    for (int u = 0; u < t; ++u) EXPECT_NE(log.osThreads[size_t(t)][0], log.osThreads[size_t(u)][0]);
    int openDiffuse = 0, openMirror = 0;
    for (size_t i = 0; i < ops.size(); ++i) {
      const std::string& op = ops[i];
      if (op == "diffuse.newBSDF") openDiffuse++;
      if (op == "diffuse.deleteBSDF") openDiffuse--;
      if (op == "mirror.newBSDF") openMirror++;
      if (op == "mirror.deleteBSDF") openMirror--;
      ASSERT_GE(openDiffuse, 0);
      ASSERT_GE(openMirror, 0);
      if (op == "mirror.setupContext") {
        ASSERT_GT(i, 0u);
        EXPECT_EQ(ops[i - 1], "mirror.getNewContext");
      }
      if (op == "light.sampleLight") {
        ASSERT_GT(i, 0u);
        EXPECT_EQ(ops[i - 1], "light.newLightSampler");
      }
      if (op == "light.deleteLightSampler") {
        // The BRDF's eval of the sample comes between the sample set-up and the sampler's return,
        // unless the sample was below the surface.
        ASSERT_GE(i, 2u);
        EXPECT_TRUE(ops[i - 1] == "diffuse.eval" || ops[i - 1] == "mirror.eval" ||
                    ops[i - 1] == "light.setupSampleDirection")
            << ops[i - 1];
      }
    }
    EXPECT_EQ(openDiffuse, 0);
    EXPECT_EQ(openMirror, 0);
  }
  // One shading point of the sphere, in order.
  const auto& ops = log.perThread[0];
  auto it = std::find(ops.begin(), ops.end(), "material.shade");
  ASSERT_NE(it, ops.end());
  const std::vector<std::string> start(it, it + 6);
  const std::vector<std::string> want = {"material.shade", "mirror.newBSDF", "light.newLightSampler",
                                         "light.sampleLight", "light.setupSampleDirection", "mirror.eval"};
  EXPECT_EQ(start, want);
}

// The pooled sampler plug-in outside a render and across threads.
TEST(SimpleBSDFPools, BlocksReuseAndReturns) {
  Scene scene;
  NyraContext rc;
  rc.init(&scene.services, 1);
  TestDiffuse other;
  EXPECT_EQ(other.newBSDF(rc, 0), nullptr);  // no render begun
  other.deleteBSDF(rc, nullptr);

  std::vector<BSDFSampler*> held;
  for (int i = 0; i < 11; ++i) held.push_back(scene.floor.newBSDF(rc, 0));
  auto* pool = scene.floor.pools.get(1);
  EXPECT_EQ(pool->inUse, 11);
  EXPECT_EQ(pool->sequence.count(), 11);
  ASSERT_NE(pool->sequence.firstBlock(), nullptr);
  EXPECT_NE(pool->sequence.firstBlock()->next, nullptr);  // the eleventh made a second block
  BSDFSampler* last = held.back();
  scene.floor.deleteBSDF(rc, last);
  EXPECT_EQ(scene.floor.newBSDF(rc, 0), last);  // handed out again on the same thread

  // Given back with another thread's context: onto that thread's free list.
  NyraContext rc3;
  rc3.init(&scene.services, 3);
  scene.floor.deleteBSDF(rc3, held[0]);
  EXPECT_EQ(scene.floor.pools.get(3)->freeHead, static_cast<PoolElement<DiffuseSampler>*>(static_cast<DiffuseSampler*>(held[0])));
  EXPECT_EQ(scene.floor.newBSDF(rc3, 0), held[0]);

  scene.floor.renderEnd(scene.renderer);
  EXPECT_EQ(scene.floor.newBSDF(rc, 0), nullptr);
}

struct CountedSampler : DiffuseSampler {
  static int live;
  CountedSampler() { ++live; }
  ~CountedSampler() override { --live; }
};
int CountedSampler::live = 0;

class CountedBSDF : public SimpleBSDF<CountedSampler> {
 public:
  CountedBSDF() : SimpleBSDF(nullptr) {}
  void initBSDF(const NyraContext&, Element*, int) override {}
};

TEST(SimpleBSDFPools, EveryElementDestroyedOnceAtRenderEnd) {
  Scene scene;
  CountedBSDF b;
  b.renderBegin(scene.renderer);
  b.renderBegin(scene.renderer);  // a second begin frees the first table
  NyraContext rc;
  rc.init(&scene.services, Scene::kThreads - 1);
  for (int i = 0; i < 12; ++i) b.newBSDF(rc, 0);
  EXPECT_EQ(CountedSampler::live, 20);  // two blocks of ten, constructed with their blocks
  b.renderEnd(scene.renderer);
  EXPECT_EQ(CountedSampler::live, 0);
  b.renderEnd(scene.renderer);
  EXPECT_EQ(CountedSampler::live, 0);
}

TEST(Samplers, BaseBehaviour) {
  DiffuseSampler s;
  struct T : DiffuseSampler {
    Color getTransparency(const NyraContext&) override { return Color(0.2f, 1.5f, -0.5f); }
  } t;
  NyraContext rc;
  const Color a = t.getAlpha(rc, 0);
  EXPECT_FLOAT_EQ(a.r, 0.8f);
  EXPECT_FLOAT_EQ(a.g, 0.0f);
  EXPECT_FLOAT_EQ(a.b, 1.5f);
  EXPECT_TRUE(s.useIrradianceMap());
  EXPECT_EQ(s.getNumSamples(rc, 0), 0);
  int samplerID = 0;
  EXPECT_EQ(s.getNewContext(rc, samplerID, 0), nullptr);

  for (const Vector n : {Vector(0.0f, 0.0f, 1.0f), normalize(Vector(0.643782f, 0.98432f, 0.324632f)),
                         normalize(Vector(-1.0f, 2.0f, 0.5f))}) {
    const Matrix m = makeNormalMatrix(n);
    EXPECT_NEAR(m.f[0].length(), 1, 1e-6);
    EXPECT_NEAR(m.f[1].length(), 1, 1e-6);
    EXPECT_NEAR(dot(m.f[0], m.f[1]), 0, 1e-6);
    EXPECT_NEAR(dot(m.f[0], n), 0, 1e-6);
    EXPECT_NEAR(dot(crossProduct(m.f[0], m.f[1]), n), 1, 1e-5);  // right-handed u, v, n
  }
}

// A BSDF traced forward traces the BRDF of the side the ray sees and continues through that
// BRDF's transparency; a side without a BRDF lets everything through.
TEST(Samplers, ForwardTraceGoesOnThroughTheSeenSidesBRDF) {
  struct Face : DiffuseSampler {
    Color t;
    int traced = 0;
    void traceForward(NyraContext&, int) override { ++traced; }
    Color getTransparency(const NyraContext&) override { return t; }
  };
  struct TwoFaces : BSDFSampler {
    Face front, back;
    bool backless = false;
    BRDFSampler* getBRDF(BSDFSide side) override {
      if (side == bsdfSideBack) return backless ? nullptr : &back;
      return &front;
    }
  };
  struct Case {
    int backSide;
    bool backless;
    Color transparency;
    int frontTraced, backTraced;
  } cases[] = {
      {0, false, Color(0.25f, 0.25f, 0.25f), 1, 0},
      {1, false, Color(0.5f, 0.75f, 0.0f), 0, 1},
      {1, true, Color(1.0f, 1.0f, 1.0f), 0, 0},
  };
  for (const Case& c : cases) {
    TwoFaces bsdf;
    bsdf.front.t = Color(0.25f, 0.25f, 0.25f);
    bsdf.back.t = Color(0.5f, 0.75f, 0.0f);
    bsdf.backless = c.backless;
    NyraContext rc;  // no services: the ray through the surface sees a black, clear sky
    rc.backSide = c.backSide;
    bsdf.traceBSDFForward(rc, 1);
    EXPECT_EQ(bsdf.front.traced, c.frontTraced) << c.backSide << c.backless;
    EXPECT_EQ(bsdf.back.traced, c.backTraced) << c.backSide << c.backless;
    EXPECT_EQ(rc.result.transparency.r, c.transparency.r) << c.backSide << c.backless;
    EXPECT_EQ(rc.result.transparency.g, c.transparency.g) << c.backSide << c.backless;
    EXPECT_EQ(rc.result.transparency.b, c.transparency.b) << c.backSide << c.backless;
    EXPECT_EQ(rc.result.alpha.r, 1.0f - c.transparency.r) << c.backSide << c.backless;
  }
}

// The forward trace of a stack whose layers were picked for the seen side (the light's getBRDF)
// asks them no more; for another side it picks them for it.
TEST(LayeredBSDF, AForwardTraceAsksTheLayersOnlyForASideNotPicked) {
  struct Counted : DiffuseSampler {
    int asked = 0, traced = 0;
    BRDFSampler* getBRDF(BSDFSide) override {
      ++asked;
      return this;
    }
    void traceForward(NyraContext&, int) override { ++traced; }
  };
  Counted layer;
  LayeredBSDF l;
  NyraContext rc;  // no services: nothing is seen through the surface
  l.setNumBSDFs(rc, 1, 0);
  l.setBSDF(0, &layer, Color(0, 0, 0), 0);
  ASSERT_EQ(l.getBRDF(bsdfSideFront), &l);
  l.traceBSDFForward(rc, 1);
  EXPECT_EQ(layer.asked, 1);
  EXPECT_EQ(layer.traced, 1);
  rc.backSide = 1;
  l.traceBSDFForward(rc, 1);
  EXPECT_EQ(layer.asked, 2);
  EXPECT_EQ(layer.traced, 2);
}

TEST(LayeredBSDF, LayersShareTheLightInOrder) {
  DiffuseSampler red, blue;
  red.color = Color(1, 0, 0);
  blue.color = Color(0, 0, 1);
  LayeredBSDF l;
  NyraContext rc;
  l.setNumBSDFs(rc, 3, 0);
  EXPECT_EQ(l.getNumBSDFs(), 3);
  l.setBSDF(0, &red, Color(0.25f, 0.25f, 0.25f), 0);
  l.setBSDF(1, nullptr, Color(0.5f, 0.5f, 0.5f), 0);  // an empty layer passes half
  l.setBSDF(2, &blue, Color(0, 0, 0), 0);
  ASSERT_EQ(l.getBRDF(bsdfSideFront), &l);
  Color lc(1, 1, 1), olc(1, 1, 1);
  const Color c = l.eval(rc, Vector(0.0f, 0.0f, 1.0f), lc, olc, 1e18f, 1);
  // Each layer answers for what reaches it times 1 minus its layer transparency: the red top for
  // 0.75, the blue base for the 0.25 x 0.5 that the layers above pass by.
  EXPECT_FLOAT_EQ(c.r, 0.75f);
  EXPECT_FLOAT_EQ(c.b, 0.125f);
  EXPECT_EQ(l.getNumSubBRDFs(), 2);
  Color w;
  EXPECT_EQ(l.getSubBRDF(1, w), &blue);
  EXPECT_FLOAT_EQ(w.r, 0.125f);
  // The transparency is the BSDF's own plus what each layer's BRDF lets through of its share.
  EXPECT_TRUE(l.getTransparency(rc).isBlack());
  struct Clear : DiffuseSampler {
    Color getTransparency(const NyraContext&) override { return Color(1, 1, 1); }
  } clear;
  l.setBSDF(2, &clear, Color(0, 0, 0), 0);
  EXPECT_FLOAT_EQ(l.getTransparency(rc).r, 0.125f);
  l.setNumBSDFs(rc, 0, 0);
  EXPECT_EQ(l.getNumBSDFs(), 0);
  EXPECT_TRUE(l.getTransparency(rc).isBlack());  // no layer: opaque, as the materials set it
  l.setTransparency(Color(0.5f, 0.5f, 0.5f));
  EXPECT_FLOAT_EQ(l.getTransparency(rc).g, 0.5f);
}

// What a BRDF lets through is taken into [0, 1] before it weighs the layers below and the surface:
// a NaN share as none, above 1 as all, below 0 as none.
TEST(LayeredBSDF, BRDFTransparenciesOutOfRangeAreClamped) {
  struct Odd : DiffuseSampler {
    Color getTransparency(const NyraContext&) override {
      return Color(std::numeric_limits<float>::quiet_NaN(), 2.0f, -0.5f);
    }
  } top;
  DiffuseSampler base;
  NyraContext rc;
  rc.normal = Vector(0.0f, 0.0f, 1.0f);
  const auto expectShares = [](const Color& c, const char* what) {
    EXPECT_EQ(c.r, 0.0f) << what;
    EXPECT_EQ(c.g, 1.0f) << what;
    EXPECT_EQ(c.b, 0.0f) << what;
  };
  LayeredBSDF l;
  l.setNumBSDFs(rc, 2, 0);
  l.setBSDF(0, &top, Color(0, 0, 0), 0);
  l.setBSDF(1, &base, Color(0, 0, 0), 0);
  l.getBRDF(bsdfSideFront);
  l.getTransparency(rc);
  Color w;
  ASSERT_EQ(l.getSubBRDF(1, w), &base);
  expectShares(w, "the share of the layer below");
  LayeredBSDF alone;
  alone.setNumBSDFs(rc, 1, 0);
  alone.setBSDF(0, &top, Color(0, 0, 0), 0);
  alone.getBRDF(bsdfSideFront);
  expectShares(alone.getTransparency(rc), "what the surface lets through");
}

// A layer whose BRDF lets through what the hit's normal says, asked once per hit and normal: later
// picks of the same side for the same hit take the weights found before; another hit, another
// normal or another context are weighed anew.
TEST(LayeredBSDF, WeighsEachHitOnceAndAnewForAnotherHitNormalOrContext) {
  struct Seeing : DiffuseSampler {
    int asked = 0;
    Color getTransparency(const NyraContext& rc) override {
      ++asked;
      const float t = rc.normal.z > 0.0f ? 0.5f : 0.25f;
      return Color(t, t, t);
    }
  } top;
  DiffuseSampler base;
  base.color = Color(1, 1, 1);
  LayeredBSDF l;
  NyraContext rc;
  rc.normal = Vector(0.0f, 0.0f, 1.0f);
  rc.hitStamp = 7;
  l.setNumBSDFs(rc, 2, 0);
  l.setBSDF(0, &top, Color(0, 0, 0), 0);
  l.setBSDF(1, &base, Color(0, 0, 0), 0);
  // The weight of the base layer: what the top lets through.
  auto baseWeight = [&] {
    Color lc(1, 1, 1), olc(1, 1, 1);
    l.getBRDF(bsdfSideFront);
    return l.eval(rc, rc.normal, lc, olc, 1e18f, 1).r;
  };
  struct Case {
    const char* what;
    std::function<void()> change;
    float weight;
    int asked;
  };
  const Case cases[] = {
      {"the first pick", [] {}, 0.5f, 1},
      {"the same hit again", [] {}, 0.5f, 1},
      {"the normal turned", [&] { rc.normal = Vector(0.0f, 0.0f, -1.0f); }, 0.25f, 2},
      {"the same turned normal again", [] {}, 0.25f, 2},
      {"another hit", [&] { rc.normal = Vector(0.0f, 0.0f, 1.0f); rc.hitStamp = 8; }, 0.5f, 3},
  };
  for (const Case& c : cases) {
    c.change();
    EXPECT_FLOAT_EQ(baseWeight(), c.weight) << c.what;
    EXPECT_TRUE(l.getBSDFTransparency(rc).isBlack()) << c.what;  // the base is opaque
    EXPECT_EQ(top.asked, c.asked) << c.what;
  }
  // Another context with the same stamp and normal is weighed for itself.
  const NyraContext other = rc;
  Color lc(1, 1, 1), olc(1, 1, 1);
  l.getBRDF(bsdfSideFront);
  EXPECT_FLOAT_EQ(l.eval(other, other.normal, lc, olc, 1e18f, 1).r, 0.5f);
  EXPECT_EQ(top.asked, 4);
  Color w;
  ASSERT_EQ(l.getSubBRDF(1, w), &base);
  EXPECT_FLOAT_EQ(w.r, 0.5f);
  // A new stack weighs again.
  l.setNumBSDFs(rc, 2, 0);
  l.setBSDF(0, &top, Color(0, 0, 0), 0);
  l.setBSDF(1, &base, Color(0, 0, 0), 0);
  EXPECT_FLOAT_EQ(baseWeight(), 0.5f);
  EXPECT_EQ(top.asked, 5);
}

// A stack asked again and again through one hit answers as a stack made anew for each question:
// its BSDFs are asked for their BRDFs at each getBRDF (its transparency asks too) and when a light
// sees another side or a changed stack, not for each light; getBRDF alone weighs by the layer
// transparencies even after a context weighed the layers, and a context whose normal turned is
// weighed for itself without a getBRDF between.
TEST(LayeredBSDF, AStackUsedThroughAHitAnswersAsOneMadeForEachQuestion) {
  // Lets through what the normal says; its back side is another BRDF.
  struct Seeing : DiffuseSampler {
    int asked = 0;
    DiffuseSampler back;
    BRDFSampler* getBRDF(BSDFSide side) override {
      ++asked;
      return side == bsdfSideFront ? this : &back;
    }
    Color getTransparency(const NyraContext& rc) override {
      const float t = rc.normal.z > 0.0f ? 0.5f : 0.25f;
      return Color(t, t, t);
    }
  };
  struct Stack {
    Seeing top;
    DiffuseSampler base;  // front only: shaded from behind through its front
    LayeredBSDF l;
    explicit Stack(const NyraContext& rc) {
      top.color = Color(0.25f, 0.0f, 0.0f);
      top.back.color = Color(0.0f, 0.5f, 0.0f);
      base.color = Color(0.0f, 0.0f, 1.0f);
      build(rc);
    }
    void build(const NyraContext& rc) {
      l.setNumBSDFs(rc, 2, 0);
      l.setBSDF(0, &top, Color(0.25f, 0.25f, 0.25f), 0);
      l.setBSDF(1, &base, Color(0, 0, 0), 0);
    }
  };
  enum Ask { pick, evaluate, through };
  // What a question answers: the colours and weights it gives, one after another.
  auto answer = [](LayeredBSDF& l, NyraContext& rc, Ask ask) {
    std::vector<float> a;
    auto put = [&](const Color& c) { a.insert(a.end(), {c.r, c.g, c.b}); };
    const BSDFSide side = rc.backSide ? bsdfSideBack : bsdfSideFront;
    if (ask == pick) {
      EXPECT_EQ(l.getBRDF(side), &l);
      Color lm(1, 1, 1), w;
      put(l.getDiffuseColor(lm));
      for (int i = 0; i < l.getNumSubBRDFs(); ++i) {
        l.getSubBRDF(i, w);
        put(w);
      }
    } else if (ask == evaluate) {
      Color lc(1, 1, 1), olc(1, 1, 1);
      put(l.eval(rc, rc.normal, lc, olc, 1e18f, 1));
      Color w;
      l.getSubBRDF(1, w);
      put(w);
    } else {
      put(l.getBSDFTransparency(rc));
    }
    return a;
  };
  NyraContext rc;
  rc.normal = Vector(0.0f, 0.0f, 1.0f);
  rc.hitStamp = 3;
  Stack kept(rc);
  struct Case {
    const char* what;
    std::function<void()> change;
    Ask ask;
    int asked;  // how often the kept stack asked its top BSDF for a BRDF so far
  };
  const Case cases[] = {
      {"the first pick", [] {}, pick, 1},
      {"a light through it", [] {}, evaluate, 1},
      {"the same side picked again", [] {}, pick, 2},
      {"another light", [] {}, evaluate, 2},
      {"its transparency", [] {}, through, 3},
      {"the normal turned", [&] { rc.normal = Vector(0.0f, 0.0f, -1.0f); }, evaluate, 3},
      {"picked with the turned normal", [] {}, pick, 4},
      {"the back side", [&] { rc.backSide = 1; }, evaluate, 5},
      {"the back side picked", [] {}, pick, 6},
      {"the back side's transparency", [] {}, through, 7},
      {"the front again", [&] { rc.backSide = 0; }, evaluate, 8},
      {"another hit", [&] { rc.hitStamp = 4; rc.normal = Vector(0.0f, 0.0f, 1.0f); }, through, 9},
      {"a changed stack", [&] { kept.build(rc); }, evaluate, 10},
  };
  for (const Case& c : cases) {
    c.change();
    Stack fresh(rc);
    EXPECT_EQ(answer(kept.l, rc, c.ask), answer(fresh.l, rc, c.ask)) << c.what;
    EXPECT_EQ(kept.top.asked, c.asked) << c.what;
  }
}

// A stack that answers no BRDF for its back side (shaded from behind through its front, as a
// two-sided material's layer is) keeps its layers' front BRDFs for a context that sees the back.
TEST(LayeredBSDF, AStackWithoutABackSideShadesTheBackWithItsFront) {
  struct FrontOnly : LayeredBSDF {
    BRDFSampler* getBRDF(BSDFSide side) override {
      return side == bsdfSideBack ? nullptr : LayeredBSDF::getBRDF(side);
    }
  } l;
  struct TwoFaced : DiffuseSampler {
    DiffuseSampler back;
    BRDFSampler* getBRDF(BSDFSide side) override { return side == bsdfSideFront ? this : &back; }
  } top;
  top.color = Color(1, 0, 0);
  top.back.color = Color(0, 1, 0);
  NyraContext rc;
  rc.normal = Vector(0.0f, 0.0f, 1.0f);
  rc.backSide = 1;
  rc.hitStamp = 5;
  l.setNumBSDFs(rc, 1, 0);
  l.setBSDF(0, &top, Color(0, 0, 0), 0);
  ASSERT_EQ(l.getBRDF(bsdfSideBack), nullptr);
  ASSERT_EQ(l.getBRDF(bsdfSideFront), &l);
  for (const char* when : {"first", "again"}) {
    Color lc(1, 1, 1), olc(1, 1, 1);
    const Color c = l.eval(rc, rc.normal, lc, olc, 1e18f, 1);
    EXPECT_EQ(c.r, 1.0f) << when;
    EXPECT_EQ(c.g, 0.0f) << when;
    Color w;
    EXPECT_EQ(l.getSubBRDF(0, w), &top) << when;
  }
}

// A stack nested in a stack goes back to its weights by layer transparency alone when the outer
// stack is asked for its BRDF again within a hit, as a stack made afresh has them.
TEST(LayeredBSDF, ANestedStackAnswersContextFreeQuestionsWithItsTransparencyWeights) {
  struct SeeThrough : DiffuseSampler {
    Color getTransparency(const NyraContext&) override { return Color(1, 1, 1); }
  };
  SeeThrough top;
  DiffuseSampler bottom;
  top.color = Color(0, 0, 0);
  bottom.color = Color(1, 1, 1);
  NyraContext rc;
  rc.normal = Vector(0.0f, 0.0f, 1.0f);
  rc.hitStamp = 9;
  auto diffuse = [&](bool weighedFirst) {
    LayeredBSDF inner, outer;
    inner.setNumBSDFs(rc, 2, 0);
    inner.setBSDF(0, &top, Color(0.5f, 0.5f, 0.5f), 0);
    inner.setBSDF(1, &bottom, Color(0, 0, 0), 0);
    outer.setNumBSDFs(rc, 1, 0);
    outer.setBSDF(0, &inner, Color(0, 0, 0), 0);
    outer.getBRDF(bsdfSideFront);
    if (weighedFirst) {
      Color lc(1, 1, 1), olc(1, 1, 1);
      outer.eval(rc, rc.normal, lc, olc, 1e18f, 1);  // weighs both stacks for the hit
      outer.getBRDF(bsdfSideFront);
    }
    Color m(1, 1, 1);
    return outer.getDiffuseColor(m);
  };
  const Color fresh = diffuse(false), again = diffuse(true);
  EXPECT_EQ(fresh.r, 0.5f);  // the bottom seen through half of the top's layer
  EXPECT_EQ(again.r, fresh.r);
  EXPECT_EQ(again.g, fresh.g);
  EXPECT_EQ(again.b, fresh.b);
}

// The radical inverse in every base, by reversed bits in base 2 and by a table of the low digits
// in base 3, is the digit-by-digit sum, to the last bit (the sequences, and so every image, stay as
// they were).
TEST(DMCSampler, TheRadicalInverseIsTheSumOfItsDigits) {
  auto digits = [](uint32_t index, uint32_t base) {
    const double inv = 1.0 / double(base);
    double f = inv, r = 0.0;
    for (; index > 0; index /= base, f *= inv) r += double(index % base) * f;
    return r;
  };
  std::vector<uint32_t> indices = {0u, 1u, 2u, 3u, 728u, 729u, 730u, 2186u, 2187u, 0x80000000u, 0xFFFFFFFFu,
                                   0xAAAAAAAAu, 0x12345678u};
  for (uint32_t i = 0; i < (1u << 16); ++i) indices.push_back(i);
  for (uint32_t i = 0, x = 1; i < 100000; ++i) indices.push_back(x = x * 1664525u + 1013904223u);
  for (uint32_t base : {2u, 3u, 5u, 7u, 11u, 13u, 17u, 53u})
    for (uint32_t i : indices) ASSERT_EQ(dmc::radicalInverse(i, base), digits(i, base)) << base << " " << i;
}

// A shuffle is a permutation of [0, count) for every key (each index taken once), keys give
// different orders, and indices at or past count, or counts below 2, stay as they are.
TEST(DMCSampler, AShuffleTakesEachIndexBelowItsCountOnce) {
  for (uint32_t count : {2u, 3u, 7u, 64u, 100u, 1000u, 4097u}) {
    std::vector<uint32_t> first;
    bool differs = false;
    for (uint32_t key : {0u, 1u, 0x9E3779B9u, 0xFFFFFFFFu}) {
      std::vector<uint32_t> order, seen(count, 0u);
      for (uint32_t i = 0; i < count; ++i) {
        const uint32_t j = dmc::shuffle(i, count, key);
        ASSERT_LT(j, count) << count << " " << key;
        ++seen[j];
        order.push_back(j);
      }
      for (uint32_t j = 0; j < count; ++j) ASSERT_EQ(seen[j], 1u) << count << " " << key << " " << j;
      if (first.empty()) first = order;
      differs = differs || order != first;
      EXPECT_EQ(dmc::shuffle(count, count, key), count);
      EXPECT_EQ(dmc::shuffle(count + 5, count, key), count + 5);
    }
    EXPECT_TRUE(differs) << count;
  }
  EXPECT_EQ(dmc::shuffle(0, 1, 7), 0u);
  EXPECT_EQ(dmc::shuffle(3, 0, 7), 3u);
}

TEST(DMCSampler, DeterministicStratifiedAndAdaptive) {
  // Same arguments, same value; values of one sequence cover [0, 1) evenly.
  EXPECT_EQ(DMCSampler::value(5, 7, 3, 1), DMCSampler::value(5, 7, 3, 1));
  EXPECT_NE(DMCSampler::value(5, 7, 3, 1), DMCSampler::value(6, 7, 3, 1));
  // Dimensions 31 and 32 lie on either side of the words the sampler keeps ready; 17, 32 and 33
  // take the same small bases as 1, 0 and 1.
  EXPECT_NE(DMCSampler::value(11, 3, 0, 31), DMCSampler::value(11, 3, 0, 32));
  for (uint32_t dim : {0u, 1u, 2u, 17u, 32u, 33u}) {
    int bins[16] = {0};
    for (uint32_t i = 0; i < 256; ++i) {
      const float v = DMCSampler::value(11, 3, i, dim);
      ASSERT_GE(v, 0.0f);
      ASSERT_LT(v, 1.0f);
      bins[int(v * 16)]++;
    }
    for (int b : bins) EXPECT_NEAR(b, 16, 3) << "dimension " << dim;
  }
  // A sampler that sums what it gave, as the BRDFs' and the lights' samplers do, and scales its sum
  // by the run's factors.
  struct Constant : AdaptiveColorSampler {
    int calls = 0;
    Color value, sum{0.0f, 0.0f, 0.0f};
    Color getSample(const NyraContext&, NyraContext&, float uc, float*) override {
      ++calls;
      const Color c = value.r < 0 ? Color(uc, uc, uc) : value;
      sum += c;
      return c;
    }
    void multResult(float f) override { sum *= f; }
  };
  DMCSampler dmc;
  NyraContext rc, nrc;
  Constant flat;
  flat.value = Color(0.5f, 0.5f, 0.5f);
  Color res;
  dmc.sample(res, &flat, rc, nrc, RunAsk::samples(64), 9);
  // A noiseless run ends after its first batch (the minimum, or the share the adaptive amount
  // leaves of a longer run: 1 - 0.85 of 64, rounded up) and the fewest fresh samples that keep it
  // no noisier than that batch: 10 (1 - 10/64) / (1 + 10/64), rounded up.
  EXPECT_EQ(dmc.firstSamples(64), 10);
  EXPECT_EQ(dmc.firstSamples(40), dmc.minSamples);
  EXPECT_EQ(dmc.firstSamples(5), 5);
  EXPECT_EQ(flat.calls, 18);
  EXPECT_FLOAT_EQ(res.r, 0.5f);
  EXPECT_FLOAT_EQ(flat.sum.r, 0.5f);
  Constant noisy;
  noisy.value = Color(-1, 0, 0);
  dmc.sample(res, &noisy, rc, nrc, RunAsk::samples(64), 9);
  EXPECT_EQ(noisy.calls, 64);
  EXPECT_NEAR(res.r, 0.5f, 0.02f);
  EXPECT_FLOAT_EQ(noisy.sum.r, res.r);
  // Samples a sampler marks invalid neither add nor count: the mean is over the valid ones.
  struct HalfValid : AdaptiveColorSampler {
    int calls = 0, valid = 0;
    float mult = -1.0f;
    bool none = false;
    Color getSample(const NyraContext&, NyraContext&, float, float*) override {
      if (none || ++calls % 2 == 0) {
        sampleValid = 0;
        return Color(0.0f, 0.0f, 0.0f);
      }
      ++valid;
      return Color(1.0f, 1.0f, 1.0f);
    }
    void multResult(float f) override { mult = f; }
  };
  HalfValid half;
  dmc.threshold = 0.0f;  // a run of them all
  dmc.sample(res, &half, rc, nrc, RunAsk::samples(16), 9);
  dmc.threshold = 0.01f;
  EXPECT_FLOAT_EQ(res.r, 1.0f);
  EXPECT_FLOAT_EQ(half.mult, 1.0f / float(half.valid));
  HalfValid none;
  none.none = true;
  dmc.sample(res, &none, rc, nrc, RunAsk::samples(16), 9);
  EXPECT_EQ(res.r, 0.0f);
  EXPECT_EQ(none.mult, 0.0f);
  // Each sample counts at the weight its sampler set. A single sample is the first of the
  // sequence a longer run draws, with the child context set up alike; an invalid one leaves black
  // and a factor of 0.
  struct First : AdaptiveColorSampler {
    float uc = -1.0f;
    uint32_t seed = 0;
    int sequence = -1, sample = -1, calls = 0;
    float mult = -1.0f;
    bool invalid = false;
    Color getSample(const NyraContext&, NyraContext& n, float u, float* weight) override {
      if (calls++ == 0) {
        uc = u;
        seed = n.dmcSeed;
        sequence = n.dmcSequence;
        sample = n.dmcSample;
      }
      *weight = 0.5f;
      if (invalid) sampleValid = 0;
      return Color(u, 2.0f * u, 3.0f);
    }
    void multResult(float f) override { mult = f; }
  };
  rc.dmcSeed = 1234;
  rc.rayLevel = 2;
  First one, many;
  dmc.sample(res, &one, rc, nrc, RunAsk::samples(1), 41);
  dmc.sample(res, &many, rc, nrc, RunAsk::samples(64), 41);
  EXPECT_FLOAT_EQ(res.b, 1.5f);  // every sample at the weight it set
  EXPECT_EQ(one.calls, 1);
  EXPECT_EQ(one.uc, many.uc);
  EXPECT_EQ(one.seed, many.seed);
  EXPECT_EQ(one.sequence, 41);
  EXPECT_EQ(one.sample, 0);
  EXPECT_EQ(one.mult, 1.0f);
  dmc.sample(res, &one, rc, nrc, RunAsk::samples(0), 41);  // no count is one sample
  EXPECT_EQ(res.r, 0.5f * one.uc);
  EXPECT_EQ(res.b, 1.5f);
  First dropped;
  dropped.invalid = true;
  dmc.sample(res, &dropped, rc, nrc, RunAsk::samples(1), 41);
  EXPECT_EQ(res.b, 0.0f);
  EXPECT_EQ(dropped.mult, 0.0f);
  First nothing;
  dmc.sample(res, &nothing, rc, nrc, RunAsk::subdivs(0), 41);  // a run of none takes no sample
  EXPECT_EQ(nothing.calls, 0);
  EXPECT_EQ(res.b, 0.0f);
  EXPECT_EQ(nothing.mult, 0.0f);
}

TEST(SampleRuns, AnEarlyEndWeighsEachPartByItsShareOfTheRun) {
  // A run of 64 whose first 10 samples give `first` and whose later ones give `later`: the caller
  // and a sampler that sums alike both end with the run's estimate.
  SampleRuns runs;
  struct Case {
    const char* what;
    float first, later;
    int taken;
    float estimate;
  } cases[] = {
      // Settled on its first samples: the fewest fresh ones, the parts at 10/64 and 54/64 whatever
      // the fresh ones show (a mean of all 18 would be 0.72 here, dark against the run's 0.89).
      {"a run that settles early", 0.25f, 1.0f, 18, 0.25f * 10.0f / 64.0f + 54.0f / 64.0f},
      // No light in the first samples says nothing of the rest: every sample is taken.
      {"a run whose first samples are black", 0.0f, 1.0f, 64, 54.0f / 64.0f},
      {"a run of one light", 0.5f, 0.5f, 18, 0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int taken = 0;
    float sampler = 0.0f;
    auto take = [&](int i, bool&) {
      ++taken;
      const float v = i < 10 ? c.first : c.later;
      sampler += v;
      return Color(v, v, v);
    };
    const Color estimate = runs.run(64, true, 1.0f, 0, take, [&](float f) { sampler *= f; });
    EXPECT_EQ(taken, c.taken);
    EXPECT_FLOAT_EQ(estimate.r, c.estimate);
    EXPECT_FLOAT_EQ(sampler, c.estimate);
  }
  // Samples that do not count are left out of their part's mean: the parts keep their weights.
  int i0 = 0;
  const Color half = runs.run(
      64, true, 1.0f, 0,
      [&](int i, bool& counts) {
        ++i0;
        counts = i % 2 == 0;
        return Color(i < 10 ? 0.25f : 1.0f, 0.0f, 0.0f);
      },
      [](float) {});
  EXPECT_EQ(i0, 18);
  EXPECT_FLOAT_EQ(half.r, 0.25f * 10.0f / 64.0f + 54.0f / 64.0f);
  // Not adaptive: the mean of all.
  const Color all = runs.run(
      5, false, 1.0f, 0, [](int i, bool&) { return Color(float(i), 0.0f, 0.0f); }, [](float) {});
  EXPECT_FLOAT_EQ(all.r, 2.0f);
}

TEST(SampleRuns, AnEarlyEndKeepsTheMeanOnTheCoresOwnSequence) {
  // A diffuse floor under a white sky with a black ring far above that hides 1/16 of the
  // cosine-weighted hemisphere: the GI gather's rays at u = sin^2 of their angle from the normal
  // hit the ring on one sixteenth of u. A run's first samples seldom meet it and so end the run
  // early; fresh samples that went on in the sequence's order filled the gaps the first ones left,
  // and the floor read 1.7 % dark. Each case is the mean over many runs (pixels) of their estimates.
  SampleRuns runs;
  const uint32_t sequence = 0x47490001;
  struct Case {
    const char* what;
    int total;
    float ringFrom;
  } cases[] = {{"the ring high above", 64, 0.25f}, {"the ring near the horizon", 64, 0.9f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int tries = 20000;
    double sum = 0.0;
    int early = 0;
    for (int r = 0; r < tries; ++r) {
      const uint32_t seed = uint32_t(dmc::mix64(uint64_t(r) + 77));
      const double offset = dmc::offset(seed, sequence, 0);
      int taken = 0;
      const Color e = runs.run(
          c.total, true, 1.0f, dmc::runKey(seed, sequence, 0),
          [&](int i, bool&) {
            ++taken;
            const float u = dmc::valueAt(offset, uint32_t(i), 0);
            const float seen = u >= c.ringFrom && u < c.ringFrom + 1.0f / 16.0f ? 0.0f : 0.8f;
            return Color(seen, seen, seen);
          },
          [](float) {});
      sum += e.r;
      if (taken < c.total) ++early;
    }
    EXPECT_GT(early, tries / 4);
    EXPECT_NEAR(sum / tries / 0.75, 1.0, 0.003);
  }
}

TEST(SampleRuns, RunsThatEndEarlyMostlyMeetTheThreshold) {
  // Runs of evenly spread samples (mean 0.2, standard deviation width / sqrt(12)): each run's
  // standard error, known from the counts it took, should be below the threshold in nearly every
  // run. Going by its first samples' variance as it comes, about half the runs ended above it.
  SampleRuns runs;
  std::mt19937 random(20261230);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  struct Case {
    float width;
    int total;
    bool mostlyEarly;  // whether the threshold lets most runs end early
  } cases[] = {{0.25f, 256, true}, {0.05f, 64, true}, {0.1f, 64, false}, {0.25f, 64, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "width " << c.width << ", " << c.total << " samples");
    const double variance = double(c.width) * c.width / 12.0;
    const int first = runs.firstSamples(c.total), tries = 400;
    int above = 0, early = 0;
    for (int r = 0; r < tries; ++r) {
      int taken = 0;
      runs.run(
          c.total, true, 1.0f, uint32_t(r),
          [&](int, bool&) {
            ++taken;
            const float v = 0.2f + c.width * (unit(random) - 0.5f);
            return Color(v, v, v);
          },
          [](float) {});
      const double share = double(first) / c.total, fresh = taken - first;
      const double error = std::sqrt(variance * (share * share / first + (1.0 - share) * (1.0 - share) / fresh));
      if (error > runs.threshold) ++above;
      if (taken < c.total) ++early;
    }
    EXPECT_LE(above, tries / 20);
    if (c.mostlyEarly) {
      EXPECT_GT(early, tries / 2);
    }
  }
}

TEST(SampleRuns, RunsOfSkewedSamplesRarelyEndAboveTheThreshold) {
  // Light's samples are skewed: most are dim, a few bright. Log-normal ones (log-deviation 1) whose
  // whole run of 64 lands at about half the threshold: going by the first samples' variance at its
  // upper 95 % bound, about 45 % of the runs ended above the threshold; still many runs end early.
  SampleRuns runs;
  std::mt19937 random(20261231);
  std::lognormal_distribution<double> skewed(std::log(0.02), 1.0);
  const double variance = (std::exp(1.0) - 1.0) * std::exp(2.0 * std::log(0.02) + 1.0);
  const int total = 64, first = runs.firstSamples(total), tries = 400;
  int above = 0, early = 0;
  for (int r = 0; r < tries; ++r) {
    int taken = 0;
    runs.run(
        total, true, 1.0f, uint32_t(r),
        [&](int, bool&) {
          ++taken;
          const float v = float(skewed(random));
          return Color(v, v, v);
        },
        [](float) {});
    const double share = double(first) / total, fresh = taken - first;
    const double error = std::sqrt(variance * (share * share / first + (1.0 - share) * (1.0 - share) / fresh));
    if (error > runs.threshold) ++above;
    if (taken < total) ++early;
  }
  EXPECT_LE(above, tries / 5);
  EXPECT_GT(early, tries / 4);
}

TEST(SampleRuns, NestedRunsShareTheirCameraSample) {
  NyraContext rc;
  struct Case {
    float split;
    int asked, taken;
  } cases[] = {
      {1.0f, 64, 64}, {8.0f, 64, 8}, {10.0f, 64, 7}, {100.0f, 64, 1},
      {std::numeric_limits<float>::infinity(), 64, 1}, {1.0f, 0, 1}, {0.0f, 16, 16},
  };
  for (const Case& c : cases) {
    rc.sampleSplit = c.split;
    EXPECT_EQ(SampleRuns::runLength(rc, c.asked), c.taken) << c.split << " " << c.asked;
  }
  // A run hands its samples' contexts its split times its count; a path's (infinite) stays so.
  struct Split : AdaptiveColorSampler {
    float seen = 0.0f;
    int calls = 0;
    Color getSample(const NyraContext&, NyraContext& nrc, float, float*) override {
      ++calls;
      seen = nrc.sampleSplit;
      return Color(0.0f, 0.0f, 0.0f);
    }
    void multResult(float) override {}
  };
  DMCSampler dmc;
  NyraContext nrc;
  Color res;
  rc.sampleSplit = 4.0f;
  Split inner;
  dmc.sample(res, &inner, rc, nrc, RunAsk::samples(64), 9);
  EXPECT_EQ(inner.calls, 16);
  EXPECT_EQ(inner.seen, 64.0f);
  rc.sampleSplit = std::numeric_limits<float>::infinity();
  Split path;
  dmc.sample(res, &path, rc, nrc, RunAsk::samples(64), 9);
  EXPECT_EQ(path.calls, 1);
  EXPECT_TRUE(std::isinf(path.seen));
}

TEST(SampleRuns, ARunsCountIsSizedByTheCoresRules) {
  using P = RunAsk::Prepass;
  struct Case {
    const char* what;
    RunAsk ask;
    float mult, split;
    int passKind, giDepth;
    int count;
    bool adaptive;
  } cases[] = {
      {"a count", RunAsk::samples(64), 1.0f, 1.0f, 0, 0, 64, true},
      {"no count is one sample", RunAsk::samples(0), 1.0f, 1.0f, 0, 0, 1, false},
      {"a whole run", RunAsk::samples(64).whole(), 1.0f, 1.0f, 0, 0, 64, false},
      {"subdivs squared times the multiplier", RunAsk::subdivs(8), 0.5f, 1.0f, 0, 0, 32, true},
      {"at most 65536", RunAsk::subdivs(300), 1.0f, 1.0f, 0, 0, SampleRuns::kMaxSamples, true},
      {"no subdivs, none", RunAsk::subdivs(0), 1.0f, 1.0f, 0, 0, 0, false},
      {"no subdivs, or one", RunAsk::subdivs(0).orOne(), 1.0f, 1.0f, 0, 0, 1, false},
      {"a prepass takes what is asked", RunAsk::samples(64), 1.0f, 1.0f, 3, 0, 64, true},
      {"one on a prepass", RunAsk::samples(64).onPrepass(P::One), 1.0f, 1.0f, 3, 0, 1, false},
      {"none on a prepass", RunAsk::subdivs(8).onPrepass(P::None), 1.0f, 1.0f, 3, 0, 0, false},
      {"kept on a prepass", RunAsk::subdivs(8).onPrepass(P::None, true), 1.0f, 1.0f, 3, 0, 64, true},
      {"not a prepass", RunAsk::subdivs(8).onPrepass(P::None), 1.0f, 1.0f, 0, 0, 64, true},
      {"at the first hit", RunAsk::subdivs(8).onePastTheFirstHit(), 1.0f, 1.0f, 0, 0, 64, true},
      {"past the first hit", RunAsk::subdivs(8).onePastTheFirstHit(), 1.0f, 1.0f, 0, 1, 1, false},
      {"over the split", RunAsk::subdivs(8), 1.0f, 4.0f, 0, 0, 16, true},
      // Adaptive on the count it takes: a split that leaves one sample leaves nothing to end.
      {"split to one", RunAsk::subdivs(8), 1.0f, 64.0f, 0, 0, 1, false},
      {"a path", RunAsk::subdivs(8), 1.0f, std::numeric_limits<float>::infinity(), 0, 0, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SampleRuns runs;
    runs.subdivsMult = c.mult;
    NyraContext rc;
    rc.sampleSplit = c.split;
    rc.passKind = c.passKind;
    rc.giDepth = c.giDepth;
    const RunSize sized = runs.size(rc, c.ask);
    EXPECT_EQ(sized.count, c.count);
    EXPECT_EQ(sized.adaptive, c.adaptive);
  }
}

TEST(DMCSampler, ContextsSharingASeedTakeConsecutiveSharesOfOneSequence) {
  // The values a run hands its sampler, and the seed and sample its samples' contexts keep.
  struct Values : AdaptiveColorSampler {
    std::vector<float> u;
    std::vector<std::pair<uint32_t, int>> keys;
    Color getSample(const NyraContext&, NyraContext& nrc, float uc, float*) override {
      u.push_back(uc);
      keys.emplace_back(nrc.dmcSeed, nrc.dmcSample);
      return Color(float(u.size() % 3), 0.0f, 0.0f);  // never settles early
    }
    void multResult(float) override {}
  };
  DMCSampler dmc;
  dmc.threshold = 0.0f;
  NyraContext rc, nrc;
  rc.dmcSeed = 99;
  Values whole, first, second;
  Color res;
  dmc.sample(res, &whole, rc, nrc, RunAsk::samples(16), 5);
  dmc.sample(res, &first, rc, nrc, RunAsk::samples(8), 5);
  rc.dmcSample = 1;  // the next camera sample of the pixel, say
  dmc.sample(res, &second, rc, nrc, RunAsk::samples(8), 5);
  ASSERT_EQ(whole.u.size(), 16u);
  for (size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(first.u[i], whole.u[i]) << i;
    EXPECT_EQ(second.u[i], whole.u[8 + i]) << i;
    EXPECT_EQ(second.keys[i], whole.keys[8 + i]) << i;
  }
  EXPECT_NE(first.u[0], second.u[0]);
}

TEST(DMCSampler, TakesTheSettingsOfItsRecord) {
  NyraParams::DMCSampler record;
  record.adaptive_amount = 0.5f;
  record.adaptive_threshold = 0.002f;
  record.adaptive_min_samples = 3;
  record.subdivs_mult = 1.5f;
  DMCSampler dmc;
  dmc.configure(record);
  EXPECT_EQ(dmc.adaptiveAmount, 0.5f);
  EXPECT_EQ(dmc.threshold, 0.002f);
  EXPECT_EQ(dmc.minSamples, 3);
  EXPECT_EQ(dmc.firstSamples(64), 32);
  EXPECT_EQ(dmc.subdivsSamples(3), 14);  // 9 x 1.5, rounded up
  EXPECT_EQ(dmc.subdivsSamples(0), 0);
  EXPECT_EQ(dmc.subdivsSamples(-2), 0);
  EXPECT_EQ(dmc.subdivsSamples(1000), DMCSampler::kMaxSamples);
  // Values out of range are mended: the amount into [0, 1], no negative threshold, at least one
  // sample, and a multiplier that is not positive and finite counts as 1.
  record.adaptive_amount = 4.0f;
  record.adaptive_threshold = -1.0f;
  record.adaptive_min_samples = 0;
  record.subdivs_mult = std::nanf("");
  dmc.configure(record);
  EXPECT_EQ(dmc.adaptiveAmount, 1.0f);
  EXPECT_EQ(dmc.threshold, 0.0f);
  EXPECT_EQ(dmc.minSamples, 1);
  EXPECT_EQ(dmc.subdivsSamples(3), 9);
  record.subdivs_mult = -2.0f;
  dmc.configure(record);
  EXPECT_EQ(dmc.subdivsSamples(3), 9);
}

TEST(LightLoop, ASamplersOwnCountIsTakenWholeElseTheLightsSubdivsSetAnAdaptiveRun) {
  // Every sample gives the same light, so an adaptive run settles as soon as it may.
  struct Sampler : LightSampler {
    int own = 0, setups = 0;
    NyraContext child;
    int getSamplerFlags(const NyraContext&, int) override { return own; }
    NyraContext* sampleLight(const NyraContext&, void*, int& sequenceId, int& flags) override {
      sequenceId = 3;
      flags = lightFlagDiffuse;
      return &child;
    }
    float setupSampleDirection(const NyraContext&, NyraContext& c, float) override {
      ++setups;
      c.dir = Vector(0.0f, 0.0f, 1.0f);
      return 1.0f;
    }
    void getSampleColor(const NyraContext&, LightSampleResult& r) override {
      r.shadowedColor = r.unshadowedColor = Color(0.5f, 0.5f, 0.5f);
    }
    float getPdf(const NyraContext&, const Vector&) override { return 1e18f; }
  };
  struct Brdf : BRDFSampler {
    float factor = 1.0f;
    Color getDiffuseColor(Color&) override { return Color(0.0f, 0.0f, 0.0f); }
    Color getLightMult(Color& m) override { return m; }
    Color eval(const NyraContext&, const Vector&, Color& c, Color&, float, int) override { return c; }
    void multiplyLight(float f) override { factor *= f; }
  };
  // firstWeight: what the BRDF's light of the first samples is multiplied by in the end.
  struct Case {
    const char* what;
    int own, subdivs, passKind;
    int samples;
    float firstWeight;
  } cases[] = {
      {"the sampler's own count, whole, over the light's subdivs", 20, 8, 0, 20, 1.0f / 20.0f},
      {"the sampler's own count is one on a pass that suppresses sampling", 20, 8, 3, 1, 1.0f},
      // The first 10 of 64 and 8 fresh ones, each part weighed by its share of the 64.
      {"subdivs squared, ended once the light has settled", 0, 8, 0, 18, 1.0f / 64.0f},
      {"subdivs squared, fewer than the first batch", 0, 2, 0, 4, 1.0f / 4.0f},
      {"no samples for subdivs 0", 0, 0, 0, 0, 1.0f},
      {"one sample for a light without subdivs", 0, GlobalLightManager::kNoSubdivs, 0, 1, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DMCSampler dmc;
    ShadingServices services;
    services.dmcSampler = &dmc;
    NyraContext rc;
    rc.init(&services, 0);
    rc.passKind = c.passKind;
    Sampler sampler;
    sampler.own = c.own;
    Brdf brdf;
    const Color lit = runLightSampler(rc, brdf, sampler, c.subdivs);
    EXPECT_EQ(sampler.setups, c.samples);
    EXPECT_FLOAT_EQ(lit.g, c.samples > 0 ? 0.5f : 0.0f);
    // The BRDF's light follows the run's weights.
    EXPECT_FLOAT_EQ(brdf.factor, c.firstWeight);
  }
}

TEST(ShaderSource, IndentsAndFormatsWithoutTheLocale) {
  ShaderSource s;
  s.printf("float f(%d) {\n", 2);
  s.indent(1);
  s.printf("return %f;\n", 0.5);
  s.append("x;\n");
  s.deindent(1);
  s.append("}\n");
  EXPECT_EQ(s.text(), "float f(2) {\n\treturn 0.500000;\n\tx;\n}\n");
}

TEST(ShaderSource, NamedFunctionsAreHeldOnceInTheOrderAdded) {
  ShaderSource s;
  EXPECT_EQ(s.findFunctionIndex("f"), -1);
  EXPECT_EQ(s.addFunction("f", "float f() { return 1.0f; }\n"), 0);
  EXPECT_EQ(s.addFunction("g", "float g() { return 2.0f; }\n"), 1);
  // A second body under a name already held is not taken.
  EXPECT_EQ(s.addFunction("f", "other"), 0);
  EXPECT_EQ(s.addFunction(nullptr, "x"), -1);
  EXPECT_EQ(s.findFunctionIndex("g"), 1);
  EXPECT_EQ(s.findFunctionIndex(nullptr), -1);
  ASSERT_EQ(s.getFunctionCount(), 2);
  EXPECT_STREQ(s.getFunctionName(0), "f");
  EXPECT_STREQ(s.getFunctionBody(0), "float f() { return 1.0f; }\n");
  EXPECT_EQ(s.getFunctionName(2), nullptr);
  EXPECT_EQ(s.getFunctionBody(-1), nullptr);

  // Another source: its functions this one lacks, in its order; with append also its text,
  // indented as this source's own.
  ShaderSource scratch;
  scratch.addFunction("h", "h body");
  scratch.addFunction("f", "f again");
  scratch.append("x = h();\n");
  s.appendShaderSourceFunctions(scratch);
  ASSERT_EQ(s.getFunctionCount(), 3);
  EXPECT_STREQ(s.getFunctionName(2), "h");
  EXPECT_STREQ(s.getFunctionBody(0), "float f() { return 1.0f; }\n");
  EXPECT_EQ(s.length(), 0u);
  s.append("{\n");
  s.indent(1);
  s.append(scratch);
  s.deindent(1);
  s.append("}\n");
  EXPECT_EQ(s.text(), "{\n\tx = h();\n}\n");
  EXPECT_EQ(s.length(), s.text().size());
  EXPECT_EQ(s.getFunctionCount(), 3);
  s.append(s);
  EXPECT_EQ(s.text(), "{\n\tx = h();\n}\n{\n\tx = h();\n}\n");
  // Clearing the functions keeps the text; clearing the text keeps the functions.
  scratch.clearFunctions();
  EXPECT_EQ(scratch.getFunctionCount(), 0);
  EXPECT_EQ(scratch.text(), "x = h();\n");
  s.clear();
  EXPECT_EQ(s.getFunctionCount(), 3);
}

TEST(OCLData, IncludesAndFloatArraysInOneBuffer) {
  OCLData data;
  data.addIncludeFile("noise.cl");
  data.addIncludeFile("matrix.cl");
  data.addIncludeFile("noise.cl");
  data.addIncludeFile(nullptr);
  data.addIncludeFile("");
  ASSERT_EQ(data.getIncludeFileCount(), 2);
  EXPECT_STREQ(data.getIncludeFile(0), "noise.cl");
  EXPECT_STREQ(data.getIncludeFile(1), "matrix.cl");
  EXPECT_EQ(data.getIncludeFile(2), nullptr);

  EXPECT_EQ(data.getFloatArrayOffset("perm"), -1);
  EXPECT_EQ(data.addFloat(0.5f), 0);
  const float perm[3] = {1, 2, 3}, grad[2] = {4, 5};
  EXPECT_EQ(data.addFloatArray("perm", perm, 3), 1);
  EXPECT_EQ(data.addFloat(-1.0f), 4);
  EXPECT_EQ(data.addFloatArray("grad", grad, 2), 5);
  // A name already present keeps its array.
  EXPECT_EQ(data.addFloatArray("perm", grad, 2), 1);
  // Refused: no name, no values for a count, a negative count.
  EXPECT_EQ(data.addFloatArray(nullptr, perm, 3), -1);
  EXPECT_EQ(data.addFloatArray("x", nullptr, 3), -1);
  EXPECT_EQ(data.addFloatArray("y", perm, -1), -1);
  EXPECT_EQ(data.addFloatArray("empty", nullptr, 0), 7);
  EXPECT_EQ(data.getFloatArrayOffset("grad"), 5);
  EXPECT_EQ(data.getData(), (std::vector<float>{0.5f, 1, 2, 3, -1.0f, 4, 5}));
  ASSERT_EQ(data.getFloatArrayCount(), 3);
  EXPECT_STREQ(data.getFloatArrayName(1), "grad");
  EXPECT_EQ(data.getFloatArrayOffsetAt(1), 5);
  EXPECT_EQ(data.getFloatArraySize(1), 2);
  EXPECT_EQ(data.getFloatArrayName(3), nullptr);
  EXPECT_EQ(data.getFloatArrayOffsetAt(-1), -1);
  EXPECT_EQ(data.getFloatArraySize(3), 0);
}

TEST(OCLData, BitmapFilesOnceEachWithTheirIdentifiers) {
  OCLData data;
  // A path longer than any fixed buffer is kept whole.
  const std::string longPath = "/maps/" + std::string(600, 'a') + ".png";
  struct Case {
    const char* what;
    const char* path;
    float gamma;
    int index;
  };
  const Case cases[] = {
      {"the first file", "/maps/wood.png", 1.0f, 0},
      {"another file", "/maps/stone.png", 2.2f, 1},
      {"the first file again", "/maps/wood.png", 1.0f, 0},
      {"the first file with another gamma", "/maps/wood.png", 2.2f, 2},
      {"a long path", longPath.c_str(), 1.0f, 3},
      {"no path", nullptr, 1.0f, -1},
      {"an empty path", "", 1.0f, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(data.addBitmapFile(c.path, c.gamma), c.index) << c.what;
  ASSERT_EQ(data.getBitmapFileCount(), 4);
  EXPECT_STREQ(data.getBitmapFile(1), "/maps/stone.png");
  EXPECT_EQ(data.getBitmapGamma(2), 2.2f);
  EXPECT_EQ(data.getBitmapFile(3), longPath);
  EXPECT_EQ(data.getBitmapFile(4), nullptr);
  EXPECT_EQ(data.getBitmapGamma(-1), 1.0f);
  CharString id;
  EXPECT_EQ(data.getBitmapIdentifier(1, id), 1);
  EXPECT_STREQ(id.cstr(), "bitmapImage1");
  EXPECT_EQ(data.getBitmapIdentifier(4, id), 0);
  EXPECT_EQ(id.cstr(), nullptr);
}

// A plug-in whose RT part writes its output name and variable.
struct SourceWriter : PluginBase, TextureInterface, RTTexInterface {
  PluginInterface* newInterface(InterfaceID id) override {
    if (id == EXT_RTTEX) return static_cast<RTTexInterface*>(this);
    if (id == EXT_TEXTURE) return static_cast<TextureInterface*>(this);
    return PluginBase::newInterface(id);
  }
  PluginBase* getPlugin() override { return this; }
  AColor getTexColor(const NyraContext&) override { return AColor(0, 0, 0, 0); }
  void getTexColorBounds(AColor&, AColor&) override {}
  int getRTTexSource(const char* output, const char* var, const char*, ShaderSource& s, OCLData&) override {
    s.printf("%s=%s;\n", var, output);
    return 1;
  }
};

TEST(ShaderSource, TheCoreAsksThePluginBehindATextureInterface) {
  SourceWriter writer;
  struct NoSource : PluginBase {
    PluginBase* getPlugin() { return this; }
  } silent;
  struct Part : TextureInterface {
    PluginBase* owner = nullptr;
    PluginBase* getPlugin() override { return owner; }
    AColor getTexColor(const NyraContext&) override { return AColor(0, 0, 0, 0); }
    void getTexColorBounds(AColor&, AColor&) override {}
  } orphan, ofSilent;
  ofSilent.owner = &silent;
  OCLData data;
  ShaderSource s;
  EXPECT_EQ(RTTexInterface::getRTTexInterfaceSource(static_cast<TextureInterface*>(&writer), "color", "c", "OCL", s, data), 1);
  EXPECT_EQ(RTTexInterface::getRTTexInterfaceSource(static_cast<RTTexInterface*>(&writer), "uvw", "u", "OCL", s, data), 1);
  EXPECT_EQ(RTTexInterface::getRTTexInterfaceSource(nullptr, "color", "c", "OCL", s, data), 0);
  EXPECT_EQ(RTTexInterface::getRTTexInterfaceSource(&orphan, "color", "c", "OCL", s, data), 0);
  EXPECT_EQ(RTTexInterface::getRTTexInterfaceSource(&ofSilent, "color", "c", "OCL", s, data), 0);
  EXPECT_EQ(s.text(), "c=color;\nu=uvw;\n");
  EXPECT_EQ(writer.getRTTexFlags(), 0);
}

TEST(ShadingContext, EveryHitAndMissTakesANewStampAndHitsSetTheReferencePoint) {
  NyraContext rc;
  IntersectionData data;
  data.point = TracePoint(1.5, -2.0, 3.0);
  std::vector<int> stamps;
  for (bool hit : {true, false, true, false}) {
    rc.setRayResult(hit, hit ? &data : nullptr, hit ? 1 : 0);
    stamps.push_back(rc.hitStamp);
    EXPECT_EQ(rc.hasHit, hit);
  }
  for (size_t i = 0; i < stamps.size(); ++i) {
    EXPECT_NE(stamps[i], 0);
    for (size_t j = 0; j < i; ++j) EXPECT_NE(stamps[i], stamps[j]);
  }
  EXPECT_EQ(rc.refPoint.x, 1.5);
  EXPECT_EQ(rc.refPoint.y, -2.0);
  EXPECT_EQ(rc.refPoint.z, 3.0);
  // A record filled under the stamp its ray carried hands that stamp to the context.
  data.hitStamp = stamps.back() + 1000;
  rc.setRayResult(true, &data, 1);
  EXPECT_EQ(rc.hitStamp, data.hitStamp);
}

TEST(ShadingContext, HitsCarryTwoUnitTangentsOfTheirNormal) {
  const Vector normals[] = {Vector(0.0f, 0.0f, 1.0f), Vector(0.0f, 0.0f, -3.0f), Vector(1.0f, 2.0f, 3.0f), Vector(-5.0f, 0.1f, 0.0f)};
  NyraContext rc;
  for (const Vector& n : normals) {
    IntersectionData data;
    data.normal = data.gnormal = n;
    rc.setRayResult(true, &data, 1);
    const Vector& t0 = rc.surfaceTangent(0);
    const Vector& t1 = rc.surfaceTangent(1);
    EXPECT_NEAR(t0.length(), 1.0f, 1e-6f);
    EXPECT_NEAR(t1.length(), 1.0f, 1e-6f);
    EXPECT_NEAR(dot(t0, t1), 0.0f, 1e-6f);
    EXPECT_NEAR(dot(t0, rc.normal), 0.0f, 1e-6f);
    EXPECT_NEAR(dot(t1, rc.normal), 0.0f, 1e-6f);
  }
  IntersectionData none;
  none.normal = none.gnormal = Vector(0.0f, 0.0f, 0.0f);
  rc.setRayResult(true, &none, 1);
  EXPECT_EQ(rc.surfaceTangent(0).length(), 0.0f);
  rc.setRayResult(false, nullptr, 0);
  EXPECT_EQ(rc.surfaceTangent(1).length(), 0.0f);
}

TEST(ShadingContext, TangentsReadLateAreThoseOfTheNormalTheHitTook) {
  const Vector normals[] = {Vector(0.0f, 0.0f, 1.0f), Vector(1.0f, 2.0f, 3.0f), Vector(-5.0f, 0.1f, 0.0f)};
  const Vector other(0.3f, -0.9f, 0.2f);
  auto hit = [](NyraContext& rc, const Vector& n) {
    IntersectionData data;
    data.normal = data.gnormal = n;
    rc.setRayResult(true, &data, 1);
  };
  auto expectTangents = [](const NyraContext& rc, const Vector (&want)[2]) {
    EXPECT_EQ(rc.surfaceTangent(0), want[0]);
    EXPECT_EQ(rc.surfaceTangent(1), want[1]);
  };
  for (const Vector& n : normals) {
    SCOPED_TRACE(n.x);
    NyraContext eager;
    hit(eager, n);
    const Vector took = eager.normal;
    const Vector want[2] = {eager.surfaceTangent(0), eager.surfaceTangent(1)};
    // Read after the normal was flipped and bumped.
    NyraContext late;
    hit(late, n);
    late.flipNormal();
    late.normal = other;
    expectTangents(late, want);
    // A child spawned before anyone read them reads them, then its parent.
    NyraContext parent;
    hit(parent, n);
    NyraContext* child = parent.newSpawnContext(1, Color(1.0f, 1.0f, 1.0f), 0, parent.normal);
    child->normal = other;
    parent.flipNormal();
    expectTangents(*child, want);
    expectTangents(parent, want);
    child->releaseContext();
    // A child spawned after its parent read them.
    child = parent.newSpawnContext(1, Color(1.0f, 1.0f, 1.0f), 0, parent.normal);
    expectTangents(*child, want);
    child->releaseContext();
    // An unread hit followed by another: the tangents are the second's; a miss has none.
    NyraContext next;
    hit(next, other);
    hit(next, n);
    expectTangents(next, want);
    hit(next, other);
    next.setRayResult(false, nullptr, 0);
    EXPECT_EQ(next.surfaceTangent(0), Vector(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(next.surfaceTangent(1), Vector(0.0f, 0.0f, 0.0f));
    // A point inside a volume takes the tangents of its normal.
    next.setPseudoHit(TracePoint(0.0, 0.0, 0.0), took, 1.0);
    next.normal = other;
    expectTangents(next, want);
  }
}

TEST(ShadingContext, AThreadsOwnContextLeavesTheTracedContextAlone) {
  // Without a render the context has the renderer's core and no services.
  plugin_testing::RecordRenderer renderer(nullptr, nullptr);
  ThreadShadingContext own(&renderer, 3);
  EXPECT_EQ(own.context().core, &renderer);
  EXPECT_EQ(own.context().services, nullptr);
  EXPECT_EQ(own.context().threadIndex, 0);
  EXPECT_FALSE(own.context().hasHit);
  ThreadShadingContext none(nullptr, 0);
  EXPECT_EQ(none.context().core, nullptr);
}

TEST(FrameViewFactors, FieldOfViewWidthAndCameraAtTheStart) {
  NyraFrameData frame;
  frame.reset();
  frame.fov = float(M_PI / 2.0);
  frame.bmpWidth = 0;
  EXPECT_NEAR(frameFovFactor(frame), 2.0f, 1e-6f);
  EXPECT_EQ(frameImageWidth(frame), 1);
  frame.zoomFractor = 2.0f;
  frame.bmpWidth = 640;
  EXPECT_NEAR(frameFovFactor(frame), 1.0f, 1e-6f);
  EXPECT_EQ(frameImageWidth(frame), 640);
  // A camera sampler that moves the camera by the time: at the start without motion blur too.
  struct Moving : NyraCameraSampler {
    void transformPoint(TracePoint& out, const TracePoint& in, double x) override {
      out = TracePoint(in.x + 1.0 + x, in.y, in.z);
    }
  } sampler;
  frame.camToWorld = TraceTransform(Transform(Matrix(1), Vector(0.0f, 2.0f, 0.0f)));
  NyraSequenceData sequence;
  sequence.cameraSampler = &sampler;
  EXPECT_EQ(cameraOriginAtStart(&sequence, frame).x, 0.0);
  sequence.motionBlur.on = 1;
  EXPECT_EQ(cameraOriginAtStart(&sequence, frame).x, 1.0);
  EXPECT_EQ(cameraOriginAtStart(&sequence, frame).y, 2.0);
  EXPECT_EQ(cameraOriginAtStart(nullptr, frame).x, 0.0);
}

TEST(FrameViewFactors, CameraOriginAndAxesAtATimeOfTheInterval) {
  // A sampler that moves the camera along x by the time and turns directions a quarter turn about
  // z at time 1 (linearly in angle).
  struct Turning : NyraCameraSampler {
    void transformPoint(TracePoint& out, const TracePoint& in, double x) override {
      out = TracePoint(in.x + 4.0 * x, in.y, in.z);
    }
    void transformDirection(Vector& out, const Vector& in, double x) override {
      const float a = float(x * M_PI / 2.0);
      out = Vector(in.x * std::cos(a) - in.y * std::sin(a), in.x * std::sin(a) + in.y * std::cos(a), in.z);
    }
  } sampler;
  NyraFrameData frame;
  frame.reset();
  frame.camToWorld = TraceTransform(Transform(Matrix(1), Vector(1.0f, 0.0f, 0.0f)));
  NyraSequenceData sequence;
  sequence.cameraSampler = &sampler;
  struct Case {
    int motionBlur;
    double x;
    double originX;
    Vector axis0;
  };
  for (const Case& c : {Case{0, 1.0, 1.0, Vector(1.0f, 0.0f, 0.0f)}, Case{1, 0.0, 1.0, Vector(1.0f, 0.0f, 0.0f)},
                        Case{1, 0.5, 3.0, Vector(0.70710677f, 0.70710677f, 0.0f)},
                        Case{1, 1.0, 5.0, Vector(0.0f, 1.0f, 0.0f)}}) {
    sequence.motionBlur.on = c.motionBlur;
    EXPECT_EQ(cameraMoves(&sequence), c.motionBlur != 0);
    EXPECT_NEAR(cameraOriginAt(&sequence, frame, c.x).x, c.originX, 1e-12) << c.x;
    Vector axes[3];
    cameraAxesAt(&sequence, frame, c.x, axes);
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(axes[0][k], c.axis0[k], 1e-6f) << c.x;
      EXPECT_NEAR(axes[2][k], k == 2 ? 1.0f : 0.0f, 1e-6f) << c.x;
    }
  }
  EXPECT_FALSE(cameraMoves(nullptr));
}

}  // namespace
}  // namespace NyraShadingTest

namespace NyraShadingTest {
namespace {

struct TestFog : Plugin, VolumetricInterface {
  TestFog(float ior, float density, Color add) : ior(ior), density(density), add(add) {}
  PluginInterface* newInterface(InterfaceID id) override {
    return id == EXT_VOLUMETRIC ? static_cast<VolumetricInterface*>(this) : Plugin::newInterface(id);
  }
  PluginDesc* getPluginDesc() override { return nullptr; }
  PluginBase* getPlugin() override { return this; }
  void sampleVolume(NyraContext& rc) override {
    rc.result.color = rc.result.color * 0.5f + add;
  }
  float getIOR(const NyraContext&) override { return ior; }
  float getMaxDensity(const NyraContext&) override { return density; }
  float ior, density;
  Color add;
};

struct ListParam : NyraPluginParameter {
  std::vector<PluginBase*> items;
  const char* getName() override { return "volumes"; }
  int getCount(double) override { return int(items.size()); }
  PluginBase* getObject(int i, double, const char**) override { return items[size_t(i)]; }
};

TEST(VolumeMulti, ChainsItsVolumesInListOrder) {
  PluginDesc* desc = getVolumeMultiDesc();
  ASSERT_STREQ(desc->getName(), "VolumeMulti");
  Plugin* multi = desc->newPlugin(nullptr);
  ASSERT_NE(multi, nullptr);
  auto* vol = static_cast<VolumetricInterface*>(multi->newInterface(EXT_VOLUMETRIC));
  ASSERT_NE(vol, nullptr);
  NyraContext rc;
  EXPECT_FLOAT_EQ(vol->getIOR(rc), 1.0f);  // no volumes yet

  TestFog a(1.33f, 0.5f, Color(1, 0, 0)), b(1.5f, 0.25f, Color(0, 1, 0));
  ListParam list;
  list.items = {&a, nullptr, &b};  // a null entry is left out
  auto* plugin = static_cast<NyraPluginInterface*>(multi->newInterface(EXT_NYRA_PLUGIN));
  ASSERT_NE(plugin, nullptr);
  ASSERT_EQ(plugin->setParameter(&list), 1);
  EXPECT_FLOAT_EQ(vol->getIOR(rc), 1.33f);
  EXPECT_FLOAT_EQ(vol->getMaxDensity(rc), 0.75f);
  rc.result.color = Color(4, 4, 4);
  vol->sampleVolume(rc);  // a, then b
  EXPECT_FLOAT_EQ(rc.result.color.r, 1.5f);
  EXPECT_FLOAT_EQ(rc.result.color.g, 2.0f);
  EXPECT_FLOAT_EQ(rc.result.color.b, 1.0f);
  desc->deletePlugin(multi);
}

// Spawned contexts, volumes along the path and the relative index of refraction.
TEST(ShadingContext, SpawnsAndVolumes) {
  ShadingServices services;
  services.renderThreads = 2;
  services.maxRayLevel = 3;
  services.prepareContexts();
  NyraContext rc;
  rc.init(&services, 1);
  rc.point = TracePoint(1, 2, 3);
  rc.rayLevel = 1;
  rc.rayWeight = Color(0.5f, 0.5f, 0.5f);
  NyraContext* c = rc.newSpawnContext(2, Color(0.5f, 1, 1), 0x8010, rc.normal);
  EXPECT_EQ(c->parent, &rc);
  EXPECT_EQ(c->rayLevel, 2);
  EXPECT_EQ(c->giDepth, 1);
  EXPECT_EQ(c->rayFlags, 0x8010);
  EXPECT_EQ(c->origin.x, 1.0);
  EXPECT_FLOAT_EQ(c->rayWeight.r, 0.25f);
  EXPECT_FLOAT_EQ(c->filter.r, 0.5f);
  NyraContext* same = rc.newSpawnContext(0, Color(1, 1, 1), 0x8, rc.normal);
  EXPECT_EQ(same->rayLevel, 1);
  c->releaseContext();
  NyraContext* again = rc.newSpawnContext(2, Color(1, 1, 1), 0x8002, rc.normal);
  EXPECT_EQ(again, c);  // the thread's store gives the released context again
  again->releaseContext();
  same->releaseContext();

  // Without services a context spawns from the heap.
  NyraContext bare;
  NyraContext* heap = bare.newSpawnContext(1, Color(1, 1, 1), 0, bare.normal);
  EXPECT_EQ(heap->rayLevel, 1);
  heap->releaseContext();

  // Entering glass of 1.5 from water of 1.33, and leaving it again.
  TestFog water(1.33f, 0, Color(0, 0, 0)), glass(1.5f, 0, Color(0, 0, 0));
  NyraContext inWater;
  inWater.volume = &water;
  NyraContext inGlass;
  inGlass.parent = &inWater;
  inGlass.volume = &glass;
  EXPECT_FLOAT_EQ(inWater.getRelativeIOR(1.5f), 1.33f / 1.5f);
  inGlass.backSide = 1;
  EXPECT_EQ(inGlass.currentVolume(nullptr), &glass);
  EXPECT_EQ(inGlass.currentVolume(&glass), &water);
  EXPECT_FLOAT_EQ(inGlass.getRelativeIOR(1.5f), 1.5f / 1.33f);
  EXPECT_FLOAT_EQ(NyraContext().getRelativeIOR(1.5f), 1.0f / 1.5f);

  // flipNormal undoes itself.
  NyraContext f;
  f.normal = Vector(0.0f, 0.0f, 1.0f);
  f.flipNormal();
  EXPECT_EQ(f.normal.z, -1.0f);
  f.flipNormal();
  EXPECT_EQ(f.normal.z, 1.0f);
  EXPECT_EQ(f.normalFlipped, 0);
}

TEST(RenderChannels, FragmentsKeepTheirSetAndBuffersAverage) {
  RenderChannelFragment f({channelReflection, channelMaterialId});
  f.store(channelReflection, Color(1, 2, 3));
  f.store(channelRefraction, Color(9, 9, 9));  // not in the set
  f.store(channelMaterialId, Color(7, 7, 7));
  EXPECT_FALSE(f.has(channelRefraction));
  f.scale(Color(0.5f, 0.5f, 0.5f), 1);  // the material id stays
  EXPECT_FLOAT_EQ(f.get(channelReflection).b, 1.5f);
  EXPECT_FLOAT_EQ(f.get(channelMaterialId).r, 7.0f);
  RenderChannelBuffer buf(channelReflection, 2, 2);
  buf.addFragment(1, 1, f, 1.0f);
  RenderChannelFragment g({channelReflection});
  g.store(channelReflection, Color(0, 0, 0));
  buf.addFragment(1, 1, g, 1.0f);
  buf.addFragment(5, 5, g, 1.0f);  // outside: ignored
  EXPECT_FLOAT_EQ(buf.getPixel(1, 1).r, 0.25f);
  EXPECT_FLOAT_EQ(buf.getPixel(0, 0).r, 0.0f);
}

TEST(RenderChannels, FragmentsAddressTheirChannelsAndClearByArgument) {
  RenderChannelFragment f({channelReflection, channelMaterialId, channelBumpNormal, channelReflection});
  EXPECT_EQ(f.address(channelRefraction), nullptr);  // not in the set
  Color* reflection = f.address(channelReflection);
  ASSERT_NE(reflection, nullptr);
  EXPECT_TRUE(f.has(channelReflection)) << "addressed: set from black";
  EXPECT_FLOAT_EQ(reflection->r, 0.0f);
  f.store(channelMaterialId, Color(7, 7, 7));
  f.storeBumpNormal(Vector(0.0f, 0.0f, 1.0f), Vector(0.0f, 1.0f, 0.0f));
  *reflection += Color(1, 2, 3);
  f.store(channelReflection, Color(1, 1, 1));  // counted once though listed twice
  EXPECT_EQ(f.address(channelReflection), reflection) << "stable while others are stored";
  EXPECT_FLOAT_EQ(f.get(channelReflection).g, 3.0f);
  // 1: what follows the shading result goes; the material id and the bump normal stay.
  f.clear(1);
  EXPECT_FALSE(f.has(channelReflection));
  EXPECT_FLOAT_EQ(f.get(channelReflection).r, 0.0f);
  EXPECT_TRUE(f.has(channelMaterialId));
  EXPECT_TRUE(f.has(channelBumpNormal));
  f.clear(0);
  EXPECT_FALSE(f.has(channelMaterialId));
  EXPECT_FALSE(f.has(channelBumpNormal));
  f.store(channelReflection, Color(0.5f, 0, 0));
  EXPECT_FLOAT_EQ(f.get(channelReflection).r, 0.5f) << "cleared channels start again from black";
}

TEST(ContextFlags, AlphaContributionFollowsTheCameraPathAndHitsClearTheShadingFlags) {
  NyraContext camera;
  camera.resultFlags = resultFlagAlphaContribution;
  camera.shadingFlags = shadingFlagMatte;
  NyraContext through, reflected;
  camera.initSpawnContext(through, 0, Color(1, 1, 1), rayFlagCamera, camera.normal);
  camera.initSpawnContext(reflected, 1, Color(1, 1, 1), rayFlagReflection, camera.normal);
  EXPECT_EQ(through.resultFlags, resultFlagAlphaContribution);
  EXPECT_EQ(reflected.resultFlags, 0);
  struct Holder : PluginBase {} props;
  camera.surfaceProperties = &props;
  camera.setRayResult(0, nullptr, 0);
  EXPECT_EQ(camera.shadingFlags, 0);
  EXPECT_EQ(camera.surfaceProperties, nullptr);
  EXPECT_EQ(camera.getSurfaceProperties(), nullptr);
  Color unshadowed(1, 1, 1), shadowed(1, 1, 1);
  camera.evalMatte(unshadowed, shadowed);  // no light manager: none
  EXPECT_FLOAT_EQ(unshadowed.r + shadowed.g, 0.0f);
}

}  // namespace
}  // namespace NyraShadingTest

namespace NyraShadingTest {
namespace {

// A surface that lets half the light through on its front and all of it on its back.
struct HalfSampler : DiffuseSampler {
  Color getTransparency(const NyraContext&) override { return Color(0.5f, 0.5f, 0.5f); }
};
class TestHalf : public SimpleBSDF<HalfSampler> {
 public:
  TestHalf() : SimpleBSDF(nullptr) {}
  void initBSDF(const NyraContext&, Element* e, int) override { e->color = Color(0, 0, 0); }
};

class NoSamplerMaterial : public NyraMaterial {
 public:
  NoSamplerMaterial() : NyraMaterial(nullptr) {}
  void shade(NyraContext& rc) override { shadeWithBSDF(rc, *this, 0); }
  BSDFSampler* newBSDF(const NyraContext&, int) override { return nullptr; }
  void deleteBSDF(const NyraContext&, BSDFSampler*) override {}
};

TEST(ShadingRender, TransparencyAndShadowThroughASurface) {
  TestRayServer server;
  TestDiffuse floor;
  TestHalf half;
  TestLight light;
  light.pos[0] = 0, light.pos[1] = 0, light.pos[2] = 10;
  GlobalLightManager lights;
  lights.addLight(&light);
  ShadingServices services;
  services.rayServer = &server;
  services.lightManager = &lights;
  services.environmentColor = Color(0.2f, 0.4f, 0.6f);
  services.prepareContexts();
  NyraPluginRenderer keyRenderer;  // the key the services are published under
  NyraRenderer* renderer = &keyRenderer;
  setShadingServices(renderer, &services);
  floor.renderBegin(renderer);
  half.renderBegin(renderer);
  auto plane = std::make_unique<TestShape>();
  plane->bsdf = &floor;
  server.add(std::move(plane));
  auto ball = std::make_unique<TestShape>();
  ball->kind = TestShape::sphere;
  ball->c[2] = 3;
  ball->bsdf = &half;
  server.add(std::move(ball));

  NyraContext rc;
  // Through the sphere's front (half) and back (all) into the sky, seen from the side.
  rc.init(&services, 0);
  rc.setRay(TracePoint(0, -10, 3), Vector(0.0f, 1.0f, 0.0f));
  Color c = rc.traceCurrentRay();
  EXPECT_NEAR(c.b, 0.3f, 1e-6);
  EXPECT_NEAR(rc.result.transparency.r, 0.5f, 1e-6);
  EXPECT_NEAR(rc.result.alpha.r, 0.5f, 1e-6);
  // The floor under the sphere gets half the light: 0.5 (colour) * 60/100 * cos 0 * 0.5.
  rc.init(&services, 0);
  rc.setRay(TracePoint(0, -1e-3, 1), normalize(Vector(0.0f, 1e-3f, -1.0f)));
  c = rc.traceCurrentRay();
  EXPECT_NEAR(c.r, 0.5f * 0.6f * 0.5f, 1e-4);
  // A sky ray: the environment, fully transparent.
  rc.init(&services, 0);
  rc.setRay(TracePoint(0, -10, 3), Vector(0.0f, 0.0f, 1.0f));
  c = rc.traceCurrentRay();
  EXPECT_FLOAT_EQ(c.g, 0.4f);
  EXPECT_FLOAT_EQ(rc.result.alpha.r, 0.0f);

  // A material without a sampler leaves a shadow ray's result untouched.
  NoSamplerMaterial none;
  NyraContext s;
  s.rayFlags = rayFlagShadow;
  s.result.transparency = Color(0.25f, 0.25f, 0.25f);
  none.shade(s);
  EXPECT_FLOAT_EQ(s.result.transparency.r, 0.25f);

  half.renderEnd(renderer);
  floor.renderEnd(renderer);
  setShadingServices(renderer, nullptr);
}

// A light's own surface (its plug-in answers for a light) that lets `lets` of a ray through and
// sends back `glow`; shadow rays pass it as if it were not there.
class LightSurface : public NyraMaterial, public LightInterface {
 public:
  LightSurface(Color lets, Color glow) : NyraMaterial(nullptr), lets(lets), glow(glow) {}
  PluginInterface* newInterface(InterfaceID id) override {
    if (id == EXT_LIGHT) return static_cast<LightInterface*>(this);
    return NyraMaterial::newInterface(id);
  }
  PluginBase* getPlugin() override { return NyraMaterial::getPlugin(); }
  Color illuminate(const NyraContext&, BRDFSampler&, IrradSample*) override { return Color(0, 0, 0); }
  void shade(NyraContext& rc) override {
    if (rc.rayFlags & rayFlagShadow) {
      rc.result.clear();
      return;
    }
    rc.result.color = glow;
    rc.result.transparency = rc.result.alphaTransparency = lets;
    rc.result.alpha = Color(1, 1, 1) - lets;
  }
  BSDFSampler* newBSDF(const NyraContext&, int) override { return nullptr; }
  void deleteBSDF(const NyraContext&, BSDFSampler*) override {}
  Color lets, glow;
};

// An opaque white surface that keeps the ray that reached it.
class RayProbe : public NyraMaterial {
 public:
  RayProbe() : NyraMaterial(nullptr) {}
  void shade(NyraContext& rc) override {
    seen = rc;
    NyraMaterial::shadeOpaqueBlack(rc);
    rc.result.color = Color(1, 1, 1);
  }
  BSDFSampler* newBSDF(const NyraContext&, int) override { return nullptr; }
  void deleteBSDF(const NyraContext&, BSDFSampler*) override {}
  NyraContext seen;
};

// A ray that passes lights' surfaces goes on as the same ray, however many it passes: behind them
// it has its density, its place in the sample sequence and its depths (a GI ray's bounce count
// among them), and it sees each surface's glow through the ones before it. A shadow ray passes
// them all to a blocker behind.
TEST(ShadingRender, ARayPassingLightSurfacesGoesOnAsTheSameRay) {
  struct Case {
    const char* what;
    int surfaces;
    float lets;
  } const cases[] = {
      {"one invisible light", 1, 1.0f},
      {"a hundred invisible lights", 100, 1.0f},
      {"a hundred glowing half-clear surfaces", 100, 0.9f},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const Color glow(0.01f, 0.02f, 0.03f);
    LightSurface surface(Color(k.lets, k.lets, k.lets), glow);
    RayProbe probe;
    TestRayServer server;
    ShadingServices services;
    services.rayServer = &server;
    services.maxRayLevel = 3;
    services.prepareContexts();
    // Lights' surfaces at z = 1 ... n facing the ray, the probe behind them.
    for (int i = 1; i <= k.surfaces + 1; ++i) {
      auto plane = std::make_unique<TestShape>();
      plane->c[2] = i;
      plane->n[2] = -1;
      plane->material = i <= k.surfaces ? static_cast<MaterialInterface*>(&surface) : &probe;
      server.add(std::move(plane));
    }

    const RayState ray;
    NyraContext rc;
    rc.init(&services, 0);
    ray.setOn(rc);
    rc.setRay(TracePoint(0, 0, 0), Vector(0.0f, 0.0f, 1.0f), 1e-4, 1e18);
    const Color c = rc.traceCurrentRay();
    const NyraContext& behind = probe.seen;
    ASSERT_TRUE(behind.hasHit);
    EXPECT_NEAR(behind.hitDistance, k.surfaces + 1, 1e-9);
    ray.expectOn(behind);
    const double through = std::pow(double(k.lets), k.surfaces);
    EXPECT_NEAR(behind.rayWeight.g, through, 1e-5);
    // Each glow through the surfaces before it, and the white probe through all of them.
    const double glows = k.lets == 1.0f ? k.surfaces : (1.0 - through) / (1.0 - double(k.lets));
    EXPECT_NEAR(c.r, glows * 0.01 + through, 1e-4);
    EXPECT_NEAR(c.b, glows * 0.03 + through, 1e-4);
    EXPECT_EQ(rc.result.transparency.g, 0.0f);
    EXPECT_EQ(rc.result.alpha.g, 1.0f);
    // The ray that met them holds the first.
    EXPECT_NEAR(rc.hitDistance, 1.0, 1e-9);

    // A shadow ray towards a light past the probe passes the surfaces and stops at the probe.
    probe.seen.hasHit = false;
    NyraContext* shadow = rc.newSpawnContext(1, Color(1, 1, 1), rayFlagShadow, rc.normal);
    shadow->traceUnitRay(TracePoint(0, 0, 0), Vector(0.0f, 0.0f, 1.0f), 1e-4, k.surfaces + 2);
    EXPECT_TRUE(shadow->transmitted.isBlack());
    EXPECT_TRUE(probe.seen.hasHit);
    shadow->releaseContext();
  }
}

// An opaque surface whose shading stores `light` in the light channel at kLightIndex and its id in
// the material-id channel, as a lit surface and a light's channel list do; or, `lets` above 0, a
// clear surface that stores the same and lets that much of the ray through to what lies behind.
class ChannelSurface : public NyraMaterial {
 public:
  static constexpr int kLightIndex = 7;
  ChannelSurface(Color light, Color id, float lets = 0.0f) : NyraMaterial(nullptr), light(light), id(id), lets(lets) {}
  void shade(NyraContext& rc) override {
    if (rc.rayFlags & rayFlagShadow) {
      rc.result.clear();
      return;
    }
    if (rc.channels) {
      rc.channels->storeAt(kLightIndex, light);
      rc.channels->store(channelMaterialId, id);
    }
    NyraMaterial::shadeOpaqueBlack(rc);
    rc.result.color = light;
    if (lets > 0.0f) traceThrough(rc, Color(lets, lets, lets));
  }
  BSDFSampler* newBSDF(const NyraContext&, int) override { return nullptr; }
  void deleteBSDF(const NyraContext&, BSDFSampler*) override {}
  Color light, id;
  float lets;
};

// What a camera ray sees past the surfaces it passes (a portal or an invisible light, which let it
// by whole; a clear surface, which lets some of it by) keeps its light channels, weighed as its
// colour is, as the colour does; the material id is the first surface's that stores one. The continuation had no
// channel sink: the light seen through a window's portal was in no light channel.
TEST(ShadingRender, TheChannelsOfWhatARayPassesToKeepTheirLight) {
  const Color behind(0.5f, 0.25f, 0.125f), behindId(0.0f, 1.0f, 0.0f);
  struct Case {
    const char* what;
    float lightLets;  // a light's surface in front, letting this through (0: none)
    float clearLets;  // a clear surface in front of that, letting this through (0: none)
  } const cases[] = {
      {"past a portal or an invisible light", 1.0f, 0.0f},
      {"past a half-clear light surface", 0.5f, 0.0f},
      {"past a clear surface", 0.0f, 0.25f},
      {"past a clear surface and an invisible light behind it", 1.0f, 0.25f},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    LightSurface surface(Color(k.lightLets, k.lightLets, k.lightLets), Color(0, 0, 0));
    const Color frontLight(0.01f, 0.02f, 0.04f), frontId(1.0f, 0.0f, 0.0f);
    ChannelSurface clear(frontLight, frontId, k.clearLets), far(behind, behindId);
    TestRayServer server;
    ShadingServices services;
    services.rayServer = &server;
    services.prepareContexts();
    const auto plane = [&](float z, MaterialInterface* m) {
      auto p = std::make_unique<TestShape>();
      p->c[2] = z;
      p->n[2] = -1;
      p->material = m;
      server.add(std::move(p));
    };
    if (k.clearLets > 0.0f) plane(1.0f, &clear);
    if (k.lightLets > 0.0f) plane(2.0f, &surface);
    plane(3.0f, &far);

    RenderChannelFragment f({channelMaterialId}, {ChannelSurface::kLightIndex});
    NyraContext rc;
    rc.init(&services, 0);
    rc.channelFlags = 1;
    rc.channels = &f;
    rc.setRay(TracePoint(0, 0, 0), Vector(0.0f, 0.0f, 1.0f), 1e-4, 1e18);
    const Color c = rc.traceCurrentRay();
    rc.channels = nullptr;
    const float through = (k.clearLets > 0.0f ? k.clearLets : 1.0f) * (k.lightLets > 0.0f ? k.lightLets : 1.0f);
    const Color front = k.clearLets > 0.0f ? frontLight : Color(0, 0, 0);
    const Color expected = front + behind * through;
    // The beauty and the light channel agree.
    EXPECT_NEAR(c.r, expected.r, 1e-6f);
    EXPECT_NEAR(c.b, expected.b, 1e-6f);
    const Color light = f.getAt(ChannelSurface::kLightIndex);
    EXPECT_NEAR(light.r, expected.r, 1e-6f);
    EXPECT_NEAR(light.g, expected.g, 1e-6f);
    EXPECT_NEAR(light.b, expected.b, 1e-6f);
    const Color id = f.get(channelMaterialId);
    const Color firstId = k.clearLets > 0.0f ? frontId : behindId;
    EXPECT_EQ(id.r, firstId.r);
    EXPECT_EQ(id.g, firstId.g);
  }
}

}  // namespace
}  // namespace NyraShadingTest

namespace NyraShadingTest {
namespace {

struct ConstTex : TextureInterface {
  explicit ConstTex(Color c) : c(c) {}
  PluginBase* getPlugin() override { return nullptr; }
  AColor getTexColor(const NyraContext&) override { return AColor(c.r, c.g, c.b, 1.0f); }
  void getTexColorBounds(AColor& lo, AColor& hi) override { lo = hi = AColor(c.r, c.g, c.b, 1.0f); }
  Color c;
};

TEST(ShadingContext, EnvironmentOverrideReachesSpawnedRays) {
  TestRayServer server;  // empty: every ray leaves the scene
  ShadingServices services;
  services.rayServer = &server;
  services.environmentColor = Color(0.1f, 0.1f, 0.1f);
  services.prepareContexts();
  ConstTex red(Color(1, 0, 0)), green(Color(0, 1, 0));
  NyraContext rc;
  rc.init(&services, 0);
  EXPECT_EQ(rc.setEnvironmentOverride(&red, 2, false), 1);
  EXPECT_EQ(rc.setEnvironmentOverride(&green, 1, false), 0);  // lower priority: refused
  NyraContext* child = rc.newSpawnContext(2, Color(1, 1, 1), 0x8002, rc.normal);
  EXPECT_FLOAT_EQ(child->traceUnitDir(Vector(0.0f, 0.0f, 1.0f), 0.0, 1e18).r, 1.0f);
  child->releaseContext();
  EXPECT_EQ(rc.setEnvironmentOverride(&green, 1, true), 1);
  child = rc.newSpawnContext(2, Color(1, 1, 1), 0x8002, rc.normal);
  EXPECT_FLOAT_EQ(child->traceUnitDir(Vector(0.0f, 0.0f, 1.0f), 0.0, 1e18).g, 1.0f);
  child->releaseContext();
  rc.setEnvironmentOverride(nullptr, 0, false);
  child = rc.newSpawnContext(2, Color(1, 1, 1), 0x8002, rc.normal);
  EXPECT_FLOAT_EQ(child->traceUnitDir(Vector(0.0f, 0.0f, 1.0f), 0.0, 1e18).g, 0.1f);
  child->releaseContext();
}

}  // namespace
}  // namespace NyraShadingTest

namespace NyraShadingTest {
namespace {

// The plug-in renderer with the scene of the first test: its buckets shade on four workers, and its
// own pinhole camera rays give the reference's colours.
TEST(ShadingRender, TheRendererShadesThroughItsCamera) {
  NyraPluginRenderer renderer;
  renderer.init(nullptr);
  NyraSequenceData sequence;
  sequence.numThreads = 4;
  sequence.bucketSize = 32;
  ASSERT_EQ(renderer.beginSequence(&sequence), 1);

  TestRayServer server;
  TestDiffuse floor;
  TestMirror mirror;
  TestLayeredMaterial ballMaterial(&mirror);
  TestLight light;
  auto plane = std::make_unique<TestShape>();
  plane->bsdf = &floor;
  server.add(std::move(plane));
  auto ball = std::make_unique<TestShape>();
  ball->kind = TestShape::sphere;
  ball->c[2] = 1;
  ball->material = &ballMaterial;
  server.add(std::move(ball));
  setShadingRayServer(&renderer, &server);
  ShadingServices* services = getShadingServices(&renderer);
  ASSERT_NE(services, nullptr);
  services->lightManager->addLight(&light);
  services->environment = nullptr;
  services->environmentColor = Color(0.2f, 0.3f, 0.4f);
  floor.renderBegin(&renderer);
  mirror.renderBegin(&renderer);
  ballMaterial.pools.size(&renderer);

  NyraFrameData frame;
  frame.reset();
  // Camera x to world x, camera y to world z, looking along world +y from the eye.
  frame.camToWorld = TraceTransform(Transform(Matrix(Vector(1.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f),
                                                     Vector(0.0f, -1.0f, 0.0f)),
                                              Vector(0.0f, -8.0f, 2.0f)));
  frame.fov = 1.0f;
  ASSERT_EQ(renderer.beginFrame(&frame), 1);
  NyraImageData image;
  ASSERT_EQ(renderer.renderImage(&image), 1);

  const int w = renderer.imageWidth(), h = renderer.imageHeight();
  ASSERT_GT(w, 0);
  const float scale = 2.0f * std::tan(frame.fov * 0.5f) / float(w);
  int kinds[4] = {0, 0, 0, 0};
  NyraContext* rc = renderer.getContextAt(2);
  ASSERT_NE(rc, nullptr);
  for (int y = 0; y < h; y += 5) {
    for (int x = 0; x < w; x += 5) {
      const Vector local((float(x) + 0.5f - float(w) * 0.5f) * scale, (float(h) * 0.5f - float(y) - 0.5f) * scale, -1.0f);
      const Vector d = normalize0(frame.camToWorld.m * local);
      const double dd[3] = {d.x, d.y, d.z};
      double want[3];
      int kind = 0;
      Ref::trace(kEye, dd, 0, want, &kind);
      kinds[kind]++;
      EXPECT_EQ(renderer.traceScreenRay(*rc, float(x) + 0.5f, float(y) + 0.5f), kind == 0 ? 0 : 1);
      ASSERT_NEAR(rc->result.color.r, want[0], 2e-3) << "pixel " << x << "," << y << " kind " << kind;
      ASSERT_NEAR(rc->result.color.b, want[2], 2e-3) << "pixel " << x << "," << y << " kind " << kind;
    }
  }
  EXPECT_GT(kinds[0], 100);
  EXPECT_GT(kinds[1], 100);
  EXPECT_GT(kinds[2], 10);
  EXPECT_GT(kinds[3], 100);
  renderer.endFrame();

  ballMaterial.pools.free();
  mirror.renderEnd(&renderer);
  floor.renderEnd(&renderer);
  renderer.endSequence();
}

// Gives a fixed colour through illuminate, without a light sampler.
struct FlatLight : LightInterface {
  explicit FlatLight(Color c) : color(c) {}
  PluginBase* getPlugin() override { return nullptr; }
  Color illuminate(const NyraContext&, BRDFSampler&, IrradSample*) override { return color; }
  Color color;
};

// The core's light manager answers the direct light of the context's lights, in order.
TEST(DefaultGlobalLightManager, EvaluatesTheLightsOfTheContext) {
  DefaultGlobalLightManager manager;
  DiffuseSampler brdf;
  NyraContext rc;
  EXPECT_TRUE(manager.evalLight(rc, brdf).isBlack());  // outside a render

  FlatLight a(Color(0.25f, 0.0f, 0.0f)), b(Color(0.0f, 0.5f, 0.0f));
  GlobalLightManager lights;
  ShadingServices services;
  services.lightManager = &lights;
  rc.init(&services, 0);
  EXPECT_TRUE(manager.evalLight(rc, brdf).isBlack());  // no lights
  lights.addLight(&a);
  lights.addLight(&b);
  const Color c = manager.evalLight(rc, brdf);
  EXPECT_FLOAT_EQ(c.r, 0.25f);
  EXPECT_FLOAT_EQ(c.g, 0.5f);
  EXPECT_FLOAT_EQ(c.b, 0.0f);
  // A copy reaches the same lights.
  DefaultGlobalLightManager copy(manager);
  EXPECT_FLOAT_EQ(copy.evalLight(rc, brdf).g, 0.5f);
}

// Every renderer's plug-in manager knows the core's "VolumeMulti" by its type name.
TEST(VolumeMulti, TheRendererAddsItToItsPluginManager) {
  DefaultPluginManager manager;
  EXPECT_EQ(manager.getPluginDesc("VolumeMulti"), nullptr);
  NyraPluginRenderer renderer;
  renderer.init(&manager);
  EXPECT_EQ(manager.getPluginDesc("VolumeMulti"), getVolumeMultiDesc());
  EXPECT_EQ(manager.getPluginDescByID(kVolumeMultiID), getVolumeMultiDesc());
  renderer.init(&manager);  // once only
  struct Count : EnumPluginDescCallback {
    int n = 0;
    int enumDesc(PluginDesc* d) override {
      if (d == getVolumeMultiDesc()) n++;
      return 1;
    }
  } count;
  manager.enumPluginDescs(&count);
  EXPECT_EQ(count.n, 1);
  Plugin* p = manager.newPlugin("VolumeMulti", nullptr, 0);
  ASSERT_NE(p, nullptr);
  EXPECT_NE(p->newInterface(EXT_VOLUMETRIC), nullptr);
  manager.deletePlugin(p);

  BasicNyraRenderer scripted;
  NyraPlugin* fog = scripted.new_plugin("VolumeMulti", L"/fog");
  ASSERT_NE(fog, nullptr);
  EXPECT_EQ(scripted.find_plugin(L"/FOG"), fog);
  scripted.clear();
}

// The script renderer with the scene of the first test: the mirror is the test BSDF library's,
// the ray server, the floor and the light are handed over when the render begins, and the default
// frame buffer's colour image holds the reference's colours.
class ShadingSceneRenderer : public BasicNyraRenderer {
 public:
  void setupFrameData(NyraFrameData* frame, NyraSequenceData* sequence) override {
    BasicNyraRenderer::setupFrameData(frame, sequence);
    frame->camToWorld = camToWorld();
    frame->fov = 1.0f;
  }
  void renderBegin() override {
    BasicNyraRenderer::renderBegin();
    setShadingRayServer(this, &server);
    ShadingServices* services = getShadingServices(this);
    if (services) services->lightManager->addLight(&light);
    floor.renderBegin(this);
  }
  void renderEnd() override {
    for (int t = 0; floor.pools.get(t); ++t, ++poolsAtEnd) inUseAtEnd += floor.pools.get(t)->inUse;
    floor.renderEnd(this);
    BasicNyraRenderer::renderEnd();
  }
  // Camera x to world x, camera y to world z, looking along world +y from the eye.
  static TraceTransform camToWorld() {
    return TraceTransform(Transform(Matrix(Vector(1.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f), Vector(0.0f, -1.0f, 0.0f)),
                                    Vector(0.0f, -8.0f, 2.0f)));
  }

  TestRayServer server;
  TestDiffuse floor;
  TestLight light;
  int poolsAtEnd = 0, inUseAtEnd = 0;
};

TEST(ShadingRender, TheScriptRendererFillsTheDefaultFrameBuffer) {
  constexpr int w = 64, h = 48;
  NyraNFB* nfb = newDefaultNyraNFB(nullptr, 0);
  RegionDoneCallback* sink = nfb->newRegionDoneCallback(1);
  std::vector<std::unique_ptr<NyraPluginParameter>> params;
  {
    ShadingSceneRenderer renderer;
    ASSERT_TRUE(renderer.load_library((std::string(NYRA_SHADING_PLUGIN_DIR) + "/nyra_*.so").c_str()));
    ASSERT_TRUE(renderer.load_library((std::string(NYRA_RENDER_PLUGIN_DIR) + "/nyra_*.so").c_str()));
    NyraPlugin* settings = renderer.new_plugin("TestRenderSettings", L"/settings");
    NyraPlugin* mirror = renderer.new_plugin("TestMirrorBSDF", L"/mirror");
    ASSERT_NE(settings, nullptr);
    ASSERT_NE(mirror, nullptr);
    params.push_back(std::make_unique<DefIntParam>("width", w));
    params.push_back(std::make_unique<DefIntParam>("height", h));
    params.push_back(std::make_unique<DefColorParam>("background", Color(0.2f, 0.3f, 0.4f)));
    for (auto& p : params) settings->setParameter(p.get());
    params.push_back(std::make_unique<DefColorParam>("tint", Color(0.8f, 0.8f, 0.8f)));
    mirror->setParameter(params.back().get());

    auto plane = std::make_unique<TestShape>();
    plane->bsdf = &renderer.floor;
    renderer.server.add(std::move(plane));
    auto ball = std::make_unique<TestShape>();
    ball->kind = TestShape::sphere;
    ball->c[2] = 1;
    ball->bsdf = static_cast<BSDFInterface*>(mirror->newInterface(EXT_BSDF));
    ASSERT_NE(ball->bsdf, nullptr);
    renderer.server.add(std::move(ball));

    renderer.setMainRegionSink(sink);
    renderer.render();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!renderer.is_render_finished() && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(renderer.is_render_finished());
    EXPECT_GT(renderer.poolsAtEnd, 0);
    EXPECT_EQ(renderer.inUseAtEnd, 0);  // every floor sampler came back
  }

  ASSERT_EQ(nfb->getWidth(), w);
  ASSERT_EQ(nfb->getHeight(), h);
  const TraceTransform cam = ShadingSceneRenderer::camToWorld();
  const float scale = 2.0f * std::tan(0.5f) / float(w);
  int kinds[4] = {0, 0, 0, 0};
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const Vector local((float(x) + 0.5f - float(w) * 0.5f) * scale, (float(h) * 0.5f - float(y) - 0.5f) * scale, -1.0f);
      const Vector d = normalize0(cam.m * local);
      const double dd[3] = {d.x, d.y, d.z};
      double want[3];
      int kind = 0;
      Ref::trace(kEye, dd, 0, want, &kind);
      kinds[kind]++;
      float rgba[4] = {-1, -1, -1, -1};
      ASSERT_TRUE(nfb->getColor(x, y, rgba));
      for (int k = 0; k < 3; ++k) {
        ASSERT_NEAR(rgba[k], want[k], 2e-3) << "pixel " << x << "," << y << " kind " << kind;
      }
      ASSERT_FLOAT_EQ(rgba[3], kind == 0 ? 0.0f : 1.0f) << "pixel " << x << "," << y;
    }
  }
  EXPECT_GT(kinds[0], 100);
  EXPECT_GT(kinds[1], 100);
  EXPECT_GT(kinds[2], 10);
  EXPECT_GT(kinds[3], 100);
  nfb->deleteRegionDoneCallback(sink);
  deleteDefaultNyraNFB(nfb);
}

// Bending a by the bump vector towards c (a + a x b, rescaled to |a|) gives c's direction, from
// either sign of a; c perpendicular to a gives no bump.
TEST(BumpVector, TurnsTheVectorTowardsTheTarget) {
  const float s = std::sqrt(0.5f);
  struct Case {
    const char* what;
    Vector a, c;
  } const cases[] = {
      {"a quarter turn less a bit", Vector(0.0f, 0.0f, 1.0f), Vector(0.9f, 0.0f, 0.1f)},
      {"an eighth turn about x", Vector(0.0f, 0.0f, 1.0f), Vector(0.0f, -s, s)},
      {"a long a and a short c", Vector(0.0f, 3.0f, 0.0f), Vector(0.1f, 0.2f, -0.05f)},
      {"the same vector", Vector(0.6f, 0.0f, 0.8f), Vector(0.6f, 0.0f, 0.8f)},
  };
  for (const Case& k : cases) {
    for (float sign : {1.0f, -1.0f}) {
      SCOPED_TRACE(testing::Message() << k.what << " sign " << sign);
      const Vector a = k.a * sign;
      const Vector b = getBumpVector(a, k.c);
      EXPECT_NEAR(dot(b, a), 0.0, 1e-6);
      // Bending +a (whichever sign the bump vector was taken for) reaches c.
      const Vector v = k.a + crossProduct(k.a, b);
      const Vector want = k.c / k.c.length();
      const Vector got = v / v.length();
      EXPECT_NEAR(got.x, want.x, 1e-6);
      EXPECT_NEAR(got.y, want.y, 1e-6);
      EXPECT_NEAR(got.z, want.z, 1e-6);
    }
  }
  const Vector zero(0.0f, 0.0f, 0.0f);
  for (const Vector& c : {Vector(1.0f, 0.0f, 0.0f), zero}) {
    const Vector b = getBumpVector(Vector(0.0f, 0.0f, 1.0f), c);
    EXPECT_EQ(b.x, 0.0f);
    EXPECT_EQ(b.y, 0.0f);
    EXPECT_EQ(b.z, 0.0f);
  }
  EXPECT_EQ(getBumpVector(zero, Vector(0.0f, 0.0f, 1.0f)).z, 0.0f);
}

}  // namespace
}  // namespace NyraShadingTest
