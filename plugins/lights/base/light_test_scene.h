// A scene for the light tests: a light library loaded by the plug-in manager, a light instance
// with parameters, the bucket renderer with the analytic ray server of the shading tests and a
// Lambert surface.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/mapped_surface.h"
#include "core/records.h"
#include "core/renderer.h"
#include "core/shading/core_rayserver.h"
#include "core/shading/interfaces.h"
#include "core/shading/renderer_shading.h"
#include "core/shading/services.h"
#include "plugins/lights/base/nyra_light.h"
#include "sdk/interfaces/context.h"
#include "sdk/interfaces/nyra_plugin.h"
#include "sdk/params/params.h"
#include "sdk/plugman/plugin_manager.h"
#include "tests/shading/test_rayserver.h"

namespace NyraLightTest {

using namespace NUtils;
using NyraShadingTest::TestRayServer;
using NyraShadingTest::TestShape;

// Flags of a photon context: a diffuse photon; the light stores the photon's densities.
constexpr int kPhotonDiffuse = 0x400;
constexpr int kPhotonStoreBounds = 0x4000000;

// The scene's units as the sequence data answers them.
struct UnitsInfo : SequenceDataUnitsInfo {
  PluginBase* getPlugin() override { return nullptr; }
};

// Lambert: albedo times the light times the cosine; counts its evaluations.
struct Lambert : BRDFSampler, BSDFSampler, BSDFInterface {
  Color albedo{1.0f, 1.0f, 1.0f};
  std::atomic<int> evals{0};
  Color getDiffuseColor(Color&) override { return albedo; }
  Color getLightMult(Color& m) override { return m; }
  Color eval(const NyraContext& rc, const Vector& dir, Color& lightColor, Color&, float, int) override {
    ++evals;
    return albedo * lightColor * float(std::max(0.0, dot(rc.normal, dir)));
  }
  BRDFSampler* getBRDF(BSDFSide side) override { return side == bsdfSideFront ? this : nullptr; }
  PluginBase* getPlugin() override { return nullptr; }
  BSDFSampler* newBSDF(const NyraContext&, int) override { return this; }
  void deleteBSDF(const NyraContext&, BSDFSampler*) override {}
};

inline std::string pluginPath(const char* file) {
  const char* dir = std::getenv("NYRA_PLUGIN_DIR");
  return std::string(dir ? dir : ".") + "/" + file;
}

// The one type a light library registers: its library name, description, type id and the
// interfaces its descriptor answers for (EXT_LIGHT and EXT_NYRA_PLUGIN only). Null when absent.
inline PluginDesc* onlyLightType(DefaultPluginManager& manager, NyraPluginHost& host, const char* file,
                                 const char* name, const char* description, PluginID id) {
  PluginLibDesc* lib = manager.loadLibrary(pluginPath(file).c_str(), &host, nullptr);
  EXPECT_NE(lib, nullptr);
  if (!lib) return nullptr;
  EXPECT_STREQ(lib->getName(), name);
  EXPECT_STREQ(lib->getDescription(), description);
  struct One : EnumPluginDescCallback {
    int enumDesc(PluginDesc* d) override {
      desc = d;
      return 1;
    }
    PluginDesc* desc = nullptr;
  } one;
  EXPECT_EQ(lib->enumDescs(&one), 1);
  EXPECT_NE(one.desc, nullptr);
  if (!one.desc) return nullptr;
  EXPECT_EQ(one.desc->getPluginID(), id);
  EXPECT_TRUE(one.desc->supportsInterface(EXT_LIGHT));
  EXPECT_TRUE(one.desc->supportsInterface(EXT_NYRA_PLUGIN));
  EXPECT_FALSE(one.desc->supportsInterface(EXT_RTLIGHT));
  return one.desc;
}

// Every interface part a light plug-in hands out names its interface and the plug-in.
inline void expectLightParts(Plugin* plugin, std::initializer_list<InterfaceID> ids) {
  for (InterfaceID id : ids) {
    PluginInterface* part = plugin->newInterface(id);
    ASSERT_NE(part, nullptr) << id;
    EXPECT_EQ(part->getInterfaceID(), id);
    EXPECT_EQ(part->getPlugin(), static_cast<PluginBase*>(plugin));
  }
}

// A colour texture that reports the (u, v, w) the shade data of its context maps the point to
// (-1 everywhere without a mapped surface).
struct UVWTexture : PluginBase, TextureInterface {
  PluginInterface* newInterface(InterfaceID id) override {
    if (id == EXT_TEXTURE) return static_cast<TextureInterface*>(this);
    return PluginBase::newInterface(id);
  }
  PluginBase* getPlugin() override { return this; }
  AColor getTexColor(const NyraContext& rc) override {
    Vector uvw(-1.0f, -1.0f, -1.0f);
    if (rc.isData.shadeData)
      if (auto* m = static_cast<MappedSurface*>(rc.isData.shadeData->newInterface(EXT_MAPPED_SURFACE)))
        m->getUVW(uvw, rc, 1);
    return AColor(uvw.x, uvw.y, uvw.z, 1.0f);
  }
  void getTexColorBounds(AColor& lo, AColor& hi) override { lo = hi = AColor(0, 0, 0, 1); }
};

// A colour texture of a test: derived types give the colour.
struct TestTexture : PluginBase, TextureInterface {
  PluginInterface* newInterface(InterfaceID id) override {
    if (id == EXT_TEXTURE) return static_cast<TextureInterface*>(this);
    return PluginBase::newInterface(id);
  }
  PluginBase* getPlugin() override { return this; }
  void getTexColorBounds(AColor& lo, AColor& hi) override { lo = hi = AColor(0, 0, 0, 1); }
};

// An opaque surface of green 7, lit by nothing.
struct FlatMaterial : MaterialInterface {
  void shade(NyraContext& rc) override {
    rc.result.color = Color(0.0f, 7.0f, 0.0f);
    rc.result.alpha = Color(1.0f, 1.0f, 1.0f);
    rc.result.transparency = Color(0.0f, 0.0f, 0.0f);
  }
  int getMtlID(const NyraContext&) override { return 0; }
  PluginBase* getPlugin() override { return nullptr; }
};

// C / pi times the integral of cos cos' / r^2 over a w x hgt rectangle facing down at height h,
// centred above the origin, seen from the point (x, 0, 0) facing up: the Lambert shading of the
// rectangle's light of radiance C = 1, by the midpoint rule.
inline float rectangleShading(float w, float hgt, float h, float x) {
  const int n = 400;
  double sum = 0.0;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      const double px = (i + 0.5) / n * w - 0.5 * w - x, py = (j + 0.5) / n * hgt - 0.5 * hgt;
      const double r2 = px * px + py * py + double(h) * h;
      sum += double(h) * h / (r2 * r2);
    }
  return float(sum * w * hgt / (n * n) / 3.14159265358979323846);
}

// A diffuse photon context made from rc that stores its densities: sample k of the sequence of
// a seed.
inline NyraContext photonContext(const NyraContext& rc, uint32_t seed, int k) {
  NyraContext P = rc;
  P.rayFlags = kPhotonDiffuse | kPhotonStoreBounds;
  P.dmcSeed = seed;
  P.dmcSequence = 3;
  P.dmcSample = k;
  P.dmcDimension = 0;
  return P;
}

// One integral a light's photons estimate: the mean over the photons of f times `factor` over the
// photon's density (0 its origin's, 1 its direction's) must come to `integral`.
struct PhotonIntegral {
  const char* what;
  double (*f)(const NyraContext& photon);
  int density;
  double integral;
};

// Each case estimated over 4096 photons (photonContext samples 0 ... 4095) within 2 per cent:
// the light's reported densities must be the ones its photons are drawn by. factor: 2 pi for
// densities in the core's units (relative to uniform hemisphere sampling), 1 for a plain density
// per unit area.
inline void expectPhotonIntegrals(LightInterface& light, const NyraContext& rc, std::initializer_list<PhotonIntegral> cases,
                                  double factor) {
  for (const PhotonIntegral& c : cases) {
    double sum = 0.0;
    const int n = 4096;
    for (int k = 0; k < n; ++k) {
      NyraContext P = photonContext(rc, 11, k);
      light.emitPhoton(P, 1.0f);
      sum += c.f(P) * factor / P.photonBounds[c.density];
    }
    EXPECT_NEAR(sum / n, c.integral, 0.02 * c.integral) << c.what;
  }
}

// One light of a library in a one-thread render.
class LightScene {
 public:
  // The frame starts at the core's defaults; a test may change it before begin.
  LightScene(const char* library, const char* type) {
    frame.reset();
    lib = manager.loadLibrary(pluginPath(library).c_str(), &host, nullptr);
    if (lib) plugin = manager.newPlugin(type, &host, 0);
    if (plugin) {
      pluginPart = static_cast<NyraPluginInterface*>(plugin->newInterface(EXT_NYRA_PLUGIN));
      light = static_cast<LightInterface*>(plugin->newInterface(EXT_LIGHT));
    }
  }
  ~LightScene() {
    if (rendering) end();
    manager.deleteAll();
  }

  template <class P, class... A>
  void set(A&&... args) {
    params.push_back(std::make_unique<P>(std::forward<A>(args)...));
    ASSERT_NE(pluginPart, nullptr);
    ASSERT_EQ(pluginPart->setParameter(params.back().get()), 1);
  }
  void setFloat(const char* name, double v) { set<DefRealParam>(name, v); }
  void setInt(const char* name, int v) { set<DefIntParam>(name, v); }
  void setColor(const char* name, const Color& c) { set<DefColorParam>(name, c); }
  void setTransform(const Matrix& m, const Vector& offs) { set<DefTransformParam>("transform", Transform(m, offs)); }

  // A plane through p with the normal n, shaded by the Lambert surface.
  void addPlane(const Vector& p, const Vector& n) {
    auto s = std::make_unique<TestShape>();
    s->kind = TestShape::plane;
    s->c[0] = p.x, s->c[1] = p.y, s->c[2] = p.z;
    s->n[0] = n.x, s->n[1] = n.y, s->n[2] = n.z;
    s->bsdf = &lambert;
    server.add(std::move(s));
  }
  // An opaque ball without a surface of its own.
  void addBlocker(const Vector& c, double radius) {
    auto s = std::make_unique<TestShape>();
    s->kind = TestShape::sphere;
    s->c[0] = c.x, s->c[1] = c.y, s->c[2] = c.z;
    s->radius = radius;
    server.add(std::move(s));
  }

  // Starts the render and the frame: the light's render and frame hooks run.
  NyraContext& begin(int threads = 1) {
    renderer.init(&manager);
    sequence.numThreads = threads;
    EXPECT_EQ(renderer.beginSequence(&sequence), 1);
    setShadingRayServer(&renderer, &server);
    services = getShadingServices(&renderer);
    EXPECT_EQ(renderer.beginFrame(&frame), 1);
    rendering = true;
    return *renderer.getContextAt(0);
  }
  // begin, with every sample of the DMC sampler taken (no early stop).
  NyraContext& beginAllSamples() {
    NyraContext& rc = begin();
    services->dmcSampler->threshold = 0.0f;
    return rc;
  }
  // The light's illumination of the floor point (x, y, 0) seen from above; the Lambert surface's
  // count leaves out the camera ray's own shading.
  Color floorLight(float x, float y = 0.0f, uint32_t seed = 0) {
    NyraContext& rc = hitAt(Vector(x, y, 0.5f), Vector(0.0f, 0.0f, -1.0f));
    rc.dmcSeed = seed;
    lambert.evals = 0;
    return light->illuminate(rc, lambert, nullptr);
  }
  void end() {
    renderer.endFrame();
    renderer.endSequence();
    rendering = false;
  }

  // The colour the camera sees along a ray from o in the direction d, on a render thread.
  Color shade(const Vector& o, const Vector& d, int thread = 0) {
    NyraContext& rc = *renderer.getContextAt(thread);
    rc.origin = TracePoint(o);
    rc.dir = d;
    renderer.traceRay(rc);
    return rc.result.color;
  }
  // The context after the camera ray, holding its hit.
  NyraContext& hitAt(const Vector& o, const Vector& d) {
    shade(o, d);
    return *renderer.getContextAt(0);
  }

  DefaultPluginManager manager;
  NyraPluginHost host;
  PluginLibDesc* lib = nullptr;
  Plugin* plugin = nullptr;
  NyraPluginInterface* pluginPart = nullptr;
  LightInterface* light = nullptr;
  std::vector<std::unique_ptr<NyraPluginParameter>> params;
  TestRayServer server;
  Lambert lambert;
  NyraPluginRenderer renderer;
  NyraSequenceData sequence;
  NyraFrameData frame;
  ShadingServices* services = nullptr;
  bool rendering = false;
};

// The sampler of a point light placed by the test straight above the floor point at the origin
// (the floor z = 0 added). From above, its samples are taken; those of a light whose samples all
// take one point aim straight up at it, whatever u. From below the floor, such a light gives no
// shadow child at all, and any other light (soft, or hard with samples that move) a child whose
// sample is skipped.
inline void expectTheSurfaceSideDecidesTheSamples(LightScene& s, bool onePoint) {
  NyraContext& rc = s.hitAt(Vector(0.0f, 0.0f, 0.5f), Vector(0.0f, 0.0f, -1.0f));
  LightSampler* sampler = s.light->newLightSampler(rc);
  ASSERT_NE(sampler, nullptr);
  int id = 0, flags = 0;
  NyraContext* child = sampler->sampleLight(rc, nullptr, id, flags);
  ASSERT_NE(child, nullptr);
  for (float u : {0.1f, 0.9f}) {
    ASSERT_EQ(sampler->setupSampleDirection(rc, *child, u), 1.0f);
    if (onePoint) {
      EXPECT_NEAR(normalize0(child->dir).z, 1.0f, 1e-6f) << u;
    }
  }
  child->releaseContext();
  rc.normal = rc.gnormal = Vector(0.0f, 0.0f, -1.0f);
  child = sampler->sampleLight(rc, nullptr, id, flags);
  if (onePoint) {
    EXPECT_EQ(child, nullptr);
  } else {
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(sampler->setupSampleDirection(rc, *child, 0.5f), 0.0f);
    child->releaseContext();
  }
  s.light->deleteLightSampler(rc, sampler);
}

// The sampler of a light that is a 2 x 2 square 2 above the floor point at the origin, facing
// down, in a scene begun with every sample: each of 2048 samples lies on the square with its
// normal, the density getPdf answers for a sample's direction is the one the sample reports, and
// 2 pi over it, averaged, estimates the square's solid angle; a direction that misses the square,
// or meets its back from above, has none.
inline void expectSquareSamplerDensities(LightScene& s) {
  NyraContext& rc = s.hitAt(Vector(0.0f, 0.0f, 0.5f), Vector(0.0f, 0.0f, -1.0f));
  LightSampler* sampler = s.light->newLightSampler(rc);
  ASSERT_NE(sampler, nullptr);
  const int n = 2048;
  double sum = 0.0;
  for (int k = 0; k < n; ++k) {
    int id = 0, flags = 0;
    NyraContext* child = sampler->sampleLight(rc, nullptr, id, flags);
    ASSERT_NE(child, nullptr);
    child->dmcSequence = id;
    child->dmcSample = k;
    child->dmcDimension = 0;
    ASSERT_EQ(sampler->setupSampleDirection(rc, *child, (float(k) + 0.5f) / float(n)), 1.0f);
    LightSampleResult r;
    sampler->getSampleColor(*child, r);
    EXPECT_NEAR(r.lightPoint.z, 2.0f, 1e-5f);
    EXPECT_FLOAT_EQ(r.reserved[2], -1.0f);
    const float pdf = sampler->getPdf(rc, normalize0(child->dir));
    EXPECT_NEAR(pdf, r.probLight, 1e-3f * r.probLight) << k;
    sum += 2.0 * 3.14159265358979323846 / pdf;
    child->releaseContext();
  }
  const double solidAngle = 4.0 * std::asin(0.2);
  EXPECT_NEAR(sum / n, solidAngle, 0.02 * solidAngle);
  EXPECT_EQ(sampler->getPdf(rc, normalize0(Vector(2.0f, 0.0f, 1.0f))), 0.0f);
  NyraContext& above = s.hitAt(Vector(0.0f, 0.0f, 3.0f), Vector(0.0f, 0.0f, -1.0f));
  above.point = TracePoint(0.0, 0.0, 3.0);
  EXPECT_EQ(sampler->getPdf(above, Vector(0.0f, 0.0f, -1.0f)), 0.0f);
  s.light->deleteLightSampler(rc, sampler);
}

// What camera rays see of a light that is a 2 x 1 rectangle 2 above the floor around the z axis,
// facing down, of colour (0.5, 2, 1), in the scenes make() gives (one for each case, begun here
// with every sample and the core's ray server): its colour in front, nothing of an invisible
// light, the back of a one-sided light black and of a double-sided one its colour, nothing beside
// it. Its own shadow rays pass its surface, so the floor point at x = 0.3 gets all its light.
template <class Make>
void expectRectangleSeenByCameraRays(Make make) {
  struct Case {
    const char* what;
    int invisible, doubleSided;
    bool fromBelow;
    float color;  // green seen by the camera ray
  } cases[] = {
      {"front", 0, 0, true, 2.0f},
      {"invisible", 1, 0, true, 0.0f},
      {"single-sided back", 0, 0, false, 0.0f},
      {"double-sided back", 0, 1, false, 2.0f},
  };
  bool first = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CoreRayServer core;
    auto scene = make();
    LightScene& s = *scene;
    s.setColor("color", Color(0.5f, 2.0f, 1.0f));
    s.setInt("invisible", c.invisible);
    s.setInt("doubleSided", c.doubleSided);
    s.setFloat("cutoffThreshold", 0.0);
    s.sequence.rayServer = &core;
    s.beginAllSamples();
    // The floor point comes from the analytic server; then the core's server holds the emitter.
    NyraContext& rc = s.hitAt(Vector(0.3f, 0.0f, 0.5f), Vector(0.0f, 0.0f, -1.0f));
    setShadingRayServer(&s.renderer, &core);
    if (first) {
      const float expected = 2.0f * rectangleShading(2.0f, 1.0f, 2.0f, 0.3f);
      EXPECT_NEAR(s.light->illuminate(rc, s.lambert, nullptr).g, expected, 0.05f * expected);
    }
    const Color seen = c.fromBelow ? s.shade(Vector(0.1f, 0.1f, 1.0f), Vector(0.0f, 0.0f, 1.0f))
                                   : s.shade(Vector(0.1f, 0.1f, 3.0f), Vector(0.0f, 0.0f, -1.0f));
    EXPECT_NEAR(seen.g, c.color, 1e-5f);
    EXPECT_EQ(s.shade(Vector(1.2f, 0.0f, 1.0f), Vector(0.0f, 0.0f, 1.0f)).g, 0.0f);
    first = false;
  }
}

// The photons of a light that is a 2 x 1 rectangle 2 above the floor around the z axis, facing
// down, of green 2, in a scene begun at rc: they leave the rectangle downwards carrying the colour
// times the area over 2 pi, with the densities 2 pi / area and twice the cosine (which integrate
// to the area and the hemisphere) and the normal; a ray that reaches the front gets the same
// densities, one that reaches the back none.
inline void expectRectanglePhotons(LightInterface& light, const NyraContext& rc) {
  const float pi = 3.1415927f;
  for (int k = 0; k < 64; ++k) {
    NyraContext P = photonContext(rc, 17, k);
    light.emitPhoton(P, 1.0f);
    EXPECT_NEAR(P.origin.z, 2.0, 1e-6);
    EXPECT_LE(std::fabs(P.origin.x), 1.0 + 1e-6);
    EXPECT_LE(std::fabs(P.origin.y), 0.5 + 1e-6);
    EXPECT_LT(P.dir.z, 0.0f);
    EXPECT_NEAR(P.photonPower.g, 2.0f * 2.0f / (2.0f * pi), 1e-5f);
    EXPECT_NEAR(P.photonBounds[0], pi, 1e-5f);
    EXPECT_NEAR(P.photonBounds[1], -2.0f * P.dir.z, 1e-5f);
    EXPECT_FLOAT_EQ(P.normal.z, -1.0f);
  }
  const double twoPi = 2.0 * 3.14159265358979323846;
  expectPhotonIntegrals(
      light, rc,
      {{"the area", [](const NyraContext&) { return 1.0; }, 0, 2.0},
       {"x squared over the area", [](const NyraContext& P) { return P.origin.x * P.origin.x; }, 0, 2.0 / 3.0},
       {"the hemisphere", [](const NyraContext&) { return 1.0; }, 1, twoPi},
       {"the cosine", [](const NyraContext& P) { return -double(P.dir.z); }, 1, 0.5 * twoPi}},
      twoPi);
  for (float up : {1.0f, -1.0f}) {
    NyraContext hit = rc;
    hit.normal = Vector(0.0f, 0.0f, -1.0f);
    hit.dir = Vector(0.0f, 0.6f * up, 0.8f * up);
    float area = -1.0f, dir = -1.0f;
    light.getPhotonBounds(&hit, area, dir);
    EXPECT_FLOAT_EQ(area, up > 0.0f ? pi : 0.0f);
    EXPECT_FLOAT_EQ(dir, up > 0.0f ? 1.6f : 0.0f);
  }
}

// One sample of a light through the core's sampler protocol at rc: the light's sampler,
// sampleLight (with the flags given, which it answers in `flags`), the direction at u and the
// sample's colour in `result`; `ok` once each step gave one. The child and the sampler are given
// back when it goes.
struct CoreLightSample {
  CoreLightSample(LightInterface& light, NyraContext& rc, float u, int flagsIn = 0)
      : light(light), rc(rc), flags(flagsIn) {
    take(u);
  }
  ~CoreLightSample() {
    if (child) child->releaseContext();
    if (sampler) light.deleteLightSampler(rc, sampler);
  }
  CoreLightSample(const CoreLightSample&) = delete;
  CoreLightSample& operator=(const CoreLightSample&) = delete;
  void take(float u) {
    sampler = light.newLightSampler(rc);
    ASSERT_NE(sampler, nullptr);
    child = sampler->sampleLight(rc, nullptr, id, flags);
    ASSERT_NE(child, nullptr);
    ASSERT_EQ(sampler->setupSampleDirection(rc, *child, u), 1.0f);
    sampler->getSampleColor(*child, result);
    ok = true;
  }

  LightInterface& light;
  NyraContext& rc;
  LightSampler* sampler = nullptr;
  NyraContext* child = nullptr;
  int id = 0, flags = 0;
  LightSampleResult result;
  bool ok = false;
};

}  // namespace NyraLightTest
