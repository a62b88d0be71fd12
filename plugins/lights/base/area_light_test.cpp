// The area-light base through a rectangle light of its own: the adaptive area estimate against
// the rectangle's irradiance, shadows, the light's own surface for its own and other lights'
// shadow rays, what rays that hit the surface see, portals, the evaluation marks, the core's
// sampler protocol and the irradiance-map record.
#include "plugins/lights/base/area_light.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "core/shading/irradiance_map.h"
#include "plugins/framework/plugin_library.h"
#include "plugins/lights/base/light_test_scene.h"

namespace NyraLightTest {
namespace {

constexpr float kPi = 3.1415927f;

class RectLight;

// Points spread uniformly over the rectangle: colour times cos' A / (pi r^2).
struct RectSampler : PhotoAreaLightSampler {
  float prepareSampling(const NyraContext&, float&) override { return 1.0f; }
  bool generateSample(const NyraContext& rc, float u, float v, AreaLightSample& s) override;
  float getMaxShadowDistance(const NyraContext&) override { return 1e18f; }
};

using RectSamplerElement = PoolElement<RectSampler>;

// A width x height rectangle around the light's origin in its x-y plane, emitting along -z.
class RectLight : public PhotoAreaLight, public MaterialInterface {
public:
  static constexpr const char* typeName = "TestRectLight";
  static constexpr PluginID pluginID = 2026121930;
  static constexpr InterfaceID mainInterface = EXT_LIGHT;
  static void parameters(ParamTable<RectLight>& p) {
    areaParameters(p, areaLightNoDecayParam | areaLightPortalParam | areaLightDoubleSidedParam);
  }
  explicit RectLight(NyraPluginDesc* desc)
      : PhotoAreaLight(desc, areaLightNoDecayParam | areaLightPortalParam | areaLightDoubleSidedParam) {
    bindParameters(this);
  }
  float getEmissionArea(int, double) override { return width * height * kPi; }
  float getDirectionPdf(const Vector& p, const Vector& dir, double) override {
    // The plane z = position.z, hit from p along dir.
    if (std::fabs(dir.z) < 1e-9f) return 1e18f;
    const float t = (position.z - p.z) / dir.z;
    if (!(t > 0.0f)) return 1e18f;
    const float c = std::fabs(dir.z);
    const float k = c / (t * t) * width * height;
    return k > 1e-6f ? 2.0f * kPi / k : 1e18f;
  }
  Color getRadiance(const NyraContext& rc, Color& transparency) override {
    transparency = Color(0.0f, 0.0f, 0.0f);
    return getColorAt(rc);
  }
  PhotoAreaLightSampler* newSampler(const NyraContext& rc) override {
    BlockPool<RectSamplerElement>* pool = pools.get(rc.threadIndex);
    if (!pool) return nullptr;
    RectSamplerElement* s = pool->take();
    s->light = this;
    return s;
  }
  void deleteSampler(const NyraContext& rc, PhotoAreaLightSampler* s) override {
    if (s) pools.get(rc.threadIndex)->giveBack(static_cast<RectSamplerElement*>(s));
  }
  void renderBegin(NyraRenderer* r) override {
    PhotoAreaLight::renderBegin(r);
    pools.init(getRenderThreadCount(r));
  }
  void renderEnd(NyraRenderer* r) override {
    PhotoAreaLight::renderEnd(r);
    pools.free();
  }
  Color illuminate(const NyraContext& rc, BRDFSampler& brdf, IrradSample* irradiance) override {
    RectSampler sampler;
    return illuminateArea(rc, brdf, irradiance, sampler);
  }
  void shade(NyraContext& rc) override { shadeSurface(rc); }
  int getMtlID(const NyraContext&) override { return 0; }
  PluginBase* getPlugin() override { return PhotoAreaLight::getPlugin(); }
  using PhotoAreaLight::getInterfaceID;
  using PhotoAreaLight::getInterfaceName;

  float width = 2.0f, height = 1.0f;
  PerThreadPools<RectSamplerElement> pools;
};

bool RectSampler::generateSample(const NyraContext& rc, float u, float v, AreaLightSample& s) {
  auto* l = static_cast<RectLight*>(light);
  const Vector p = l->position + Vector((u - 0.5f) * l->width, (v - 0.5f) * l->height, 0.0f);
  s.vector = p - Vector(float(origin.x), float(origin.y), float(origin.z));
  const float d = s.vector.length();
  s.length = d;
  s.dir = s.vector / d;
  s.cosine = float(dot(rc.gnormal, s.dir));
  if (!(s.cosine >= 1e-6f)) return false;
  const float c = -float(dot(l->surfaceNormal, s.dir));
  if (c < 1e-6f) return false;
  const float k = c / (d * d) * l->width * l->height;
  s.density = k > 1e-6f ? 2.0f * kPi / k : 1e18f;
  s.color = l->areaColorAt(rc);
  if (!l->noDecay) s.color *= k / kPi;
  s.extra = p;
  s.lightNormal = l->surfaceNormal;
  return true;
}

// A scene of the shading tests' ray server with one or two rectangle lights made from the class.
struct AreaScene {
  AreaScene() : scene("none.so", "none") {
    scene.addPlane(Vector(0.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f));
  }
  ~AreaScene() {
    if (begun) {
      for (auto& l : lights) {
        l->frameEnd(&scene.renderer);
        l->renderEnd(&scene.renderer);
      }
    }
  }
  RectLight& add(const Vector& at) {
    auto light = std::make_unique<RectLight>(&desc);
    set(*light, new DefTransformParam("transform", Transform(Matrix(1), at)));
    set(*light, new DefRealParam("cutoffThreshold", 0.0));
    lights.push_back(std::move(light));
    return *lights.back();
  }
  void set(RectLight& l, NyraPluginParameter* p) {
    values.emplace_back(p);
    ASSERT_EQ(l.setParameter(p), 1);
  }
  // The light's own surface as a plane through it.
  void addSurfaceOf(RectLight& l, const Vector& at) {
    auto s = std::make_unique<TestShape>();
    s->c[2] = at.z;
    s->material = &l;
    scene.server.add(std::move(s));
  }
  void begin() {
    scene.begin();
    scene.services->dmcSampler->threshold = 0.0f;  // every sample is taken
    for (auto& l : lights) {
      l->renderBegin(&scene.renderer);
      l->frameBegin(&scene.renderer);
    }
    begun = true;
  }
  // The light's evaluation at the floor point (x, y, 0), seen from above.
  Color lightAt(RectLight& l, float x, float y = 0.0f, uint32_t seed = 0) {
    NyraContext& rc = scene.hitAt(Vector(x, y, 0.5f), Vector(0.0f, 0.0f, -1.0f));
    rc.dmcSeed = seed;
    return l.illuminate(rc, scene.lambert, nullptr);
  }

  LightScene scene;
  struct Params : NyraParameterListDesc {
    Params() { declareParameters<RectLight>(*this); }
  } params;
  UserPluginDesc<RectLight> desc{&params};
  std::vector<std::unique_ptr<RectLight>> lights;
  std::vector<std::unique_ptr<NyraPluginParameter>> values;
  bool begun = false;
};

TEST(PhotoAreaLight, TheAreaEstimateMeetsTheRectanglesLightAndSettlesWithSubdivs) {
  const float xs[] = {0.0f, 0.7f, 1.5f, 3.0f};
  double error[2] = {0.0, 0.0};
  const int subdivs[2] = {2, 16};
  for (int k = 0; k < 2; ++k) {
    AreaScene s;
    RectLight& light = s.add(Vector(0.0f, 0.0f, 2.0f));
    s.set(light, new DefIntParam("subdivs", subdivs[k]));
    s.begin();
    for (float x : xs)
      for (uint32_t seed = 1; seed <= 4; ++seed) {
        const float expected = rectangleShading(2.0f, 1.0f, 2.0f, x);
        const float got = s.lightAt(light, x, 0.0f, seed * 7919u).g;
        if (k == 1) {
          EXPECT_NEAR(got, expected, 0.03f * expected) << x;
        }
        error[k] += std::pow((got - expected) / expected, 2.0);
      }
  }
  EXPECT_LT(error[1], 0.25 * error[0]);

  AreaScene s;
  RectLight& light = s.add(Vector(0.0f, 0.0f, 2.0f));
  s.set(light, new DefIntParam("subdivs", 0));
  s.begin();
  EXPECT_TRUE(s.lightAt(light, 0.0f).isBlack());
  EXPECT_EQ(s.scene.lambert.evals.load(), 0);
}

TEST(PhotoAreaLight, ItsOwnShadowRaysPassItsSurfaceWhileOtherLightsAreStopped) {
  AreaScene s;
  RectLight& near = s.add(Vector(0.0f, 0.0f, 2.0f));
  RectLight& far = s.add(Vector(0.0f, 0.0f, 3.0f));
  s.set(near, new DefIntParam("subdivs", 4));
  // The light's surface a little in front of it, where its own shadow rays cross it.
  s.addSurfaceOf(near, Vector(0.0f, 0.0f, 1.95f));
  s.begin();
  const float expected = rectangleShading(2.0f, 1.0f, 2.0f, 0.0f);
  EXPECT_NEAR(s.lightAt(near, 0.0f).g, expected, 0.03f * expected);
  EXPECT_TRUE(s.lightAt(far, 0.0f).isBlack());

  // A shadow ray ends short of its point of the light: a surface through the light's points is
  // not met, so the floor's camera ray and each of the 16 samples trace once.
  AreaScene on;
  RectLight& lit = on.add(Vector(0.0f, 0.0f, 2.0f));
  on.set(lit, new DefIntParam("subdivs", 4));
  on.addSurfaceOf(lit, Vector(0.0f, 0.0f, 2.0f));
  on.begin();
  const uint64_t before = on.scene.server.traced.load();
  EXPECT_NEAR(on.lightAt(lit, 0.0f).g, expected, 0.03f * expected);
  EXPECT_EQ(on.scene.server.traced.load() - before, 17u);

  // A ball under the light casts its shadow.
  AreaScene b;
  RectLight& light = b.add(Vector(0.0f, 0.0f, 2.0f));
  b.scene.addBlocker(Vector(0.0f, 0.0f, 1.0f), 0.9);
  b.begin();
  EXPECT_TRUE(b.lightAt(light, 0.0f).isBlack());
  EXPECT_GT(b.lightAt(light, 4.0f).g, 0.0f);
}

struct SurfaceCase {
  const char* what;
  int rayFlags;
  bool back;
  int invisible, doubleSided, affectReflections;
  int rayLevel;
  // Expected (colour is the radiance times the weight, or 0), transparency and alpha green.
  bool lit;
  float transparency, alpha;
};

TEST(PhotoAreaLight, WhatRaysThatHitTheSurfaceSee) {
  const SurfaceCase cases[] = {
      {"camera ray", rayFlagCamera, false, 0, 0, 1, 1, true, 0, 1},
      {"invisible from the camera", rayFlagCamera, false, 1, 0, 1, 1, false, 1, 0},
      // An invisible light is seen by reflections alone: every other ray passes it, and its
      // samples carry its diffuse light.
      {"invisible to reflections", rayFlagReflection, false, 1, 0, 1, 1, true, 0, 1},
      {"invisible and hidden from reflections", rayFlagReflection, false, 1, 0, 0, 1, false, 1, 0},
      {"an invisible light's back to reflections", rayFlagReflection, true, 1, 0, 1, 1, false, 1, 0},
      {"an invisible double-sided light's back to reflections", rayFlagReflection, true, 1, 1, 1, 1, true, 0, 1},
      {"invisible from refractions", rayFlagRefraction, false, 1, 0, 1, 1, false, 1, 0},
      {"invisible from GI rays", rayFlagGI, false, 1, 0, 1, 1, false, 1, 0},
      {"invisible from another light's shadow ray", rayFlagShadow, false, 1, 0, 1, 1, false, 1, 0},
      {"single-sided back face", rayFlagCamera, true, 0, 0, 1, 1, false, 0, 1},
      {"double-sided back face", rayFlagCamera, true, 0, 1, 1, 1, true, 0, 1},
      {"hidden from reflections", rayFlagReflection, false, 0, 0, 0, 1, false, 1, 0},
      {"hidden at the depth limit stops", rayFlagReflection, false, 0, 0, 0, 5, false, 0, 1},
      {"caustic rays pass", rayFlagCaustics, false, 0, 0, 1, 1, false, 1, 0},
      {"another light's shadow ray", rayFlagShadow, false, 0, 0, 1, 1, false, 0, 1},
  };
  for (const SurfaceCase& c : cases) {
    SCOPED_TRACE(c.what);
    AreaScene s;
    RectLight& light = s.add(Vector(0.0f, 0.0f, 2.0f));
    s.set(light, new DefColorParam("color", Color(0.5f, 2.0f, 1.0f)));
    s.set(light, new DefIntParam("invisible", c.invisible));
    s.set(light, new DefIntParam("doubleSided", c.doubleSided));
    s.set(light, new DefIntParam("affectReflections", c.affectReflections));
    s.begin();
    NyraContext& rc = *s.scene.renderer.getContextAt(0);
    rc.rayFlags = c.rayFlags;
    rc.rayLevel = c.rayLevel;
    rc.parent = nullptr;
    rc.origin = TracePoint(0.0, 0.0, c.back ? 3.0 : 0.0);
    rc.dir = Vector(0.0f, 0.0f, c.back ? -1.0f : 1.0f);
    rc.point = TracePoint(0.0, 0.0, 2.0);
    rc.rayProb = 1e18f;  // not sampled by a BRDF: full weight
    light.shadeSurface(rc);
    EXPECT_FLOAT_EQ(rc.result.color.g, c.lit ? 2.0f : 0.0f);
    EXPECT_FLOAT_EQ(rc.result.transparency.g, c.transparency);
    EXPECT_FLOAT_EQ(rc.result.alpha.g, c.alpha);
  }
}

TEST(PhotoAreaLight, ARaySampledByTheBRDFIsWeighedAgainstTheLightsDensity) {
  AreaScene s;
  RectLight& light = s.add(Vector(0.0f, 0.0f, 2.0f));
  s.begin();
  NyraContext& rc = *s.scene.renderer.getContextAt(0);
  rc.rayFlags = rayFlagReflection;
  rc.origin = TracePoint(0.0, 0.0, 0.0);
  rc.dir = Vector(0.0f, 0.0f, 1.0f);
  const float p = light.getLightPdf(rc);  // 2 pi r^2 / A = 4 pi
  EXPECT_NEAR(p, 4.0f * kPi, 1e-4f);
  for (float b : {p, 3.0f * p}) {
    rc.rayProb = b;
    light.shadeSurface(rc);
    EXPECT_NEAR(rc.result.color.g, b * b / (p * p + b * b), 1e-5f) << b;
  }
}

// The environment of a test: one colour in every direction.
struct SkyTexture : TestTexture {
  AColor getTexColor(const NyraContext&) override { return AColor(0.2f, 0.5f, 0.8f, 1.0f); }
};

// A portal 2 high over the floor, under the sky; `beyond` puts a surface of green 7 at z = 3
// over it, `blocked` a ball between it and the floor's origin.
struct PortalScene : AreaScene {
  PortalScene(int portal, bool beyond, bool blocked = false) : portal(add(Vector(0.0f, 0.0f, 2.0f))) {
    set(this->portal, new DefIntParam("lightPortal", portal));
    if (beyond) {
      auto shape = std::make_unique<TestShape>();
      shape->c[2] = 3.0;
      shape->material = &flat;
      scene.server.add(std::move(shape));
    }
    // It hides the whole portal from the floor's origin, and lies under it.
    if (blocked) scene.addBlocker(Vector(0.0f, 0.0f, 1.25f), 0.7);
  }
  // The floor's origin under the sky, seen from above (by a ray past portals).
  NyraContext& floor() {
    NyraContext& rc = scene.hitAt(Vector(0.0f, 0.0f, 0.5f), Vector(0.0f, 0.0f, -1.0f));
    rc.setEnvironmentOverride(&sky, 0, true);
    if (pastPortals) rc.rayFlags |= rayFlagThroughPortals;
    return rc;
  }
  // The portal's light at the floor's origin through the light's own evaluation, or through the
  // core's loop over its sampler.
  Color light(bool coreLoop) {
    NyraContext& rc = floor();
    if (!coreLoop) return portal.illuminate(rc, scene.lambert, nullptr);
    LightSampler* sampler = portal.newLightSampler(rc);
    const Color c = runLightSampler(rc, scene.lambert, *sampler, 8);
    portal.deleteLightSampler(rc, sampler);
    return c;
  }
  RectLight& portal;
  SkyTexture sky;
  FlatMaterial flat;
  bool pastPortals = false;
};

TEST(PhotoAreaLight, APortalsSamplesCarryWhatLiesBeyondIt) {
  // Through the opening of radiance 1 the floor gets `shading`: the sky's green 0.5 times that, or
  // the surface's 7 beyond a portal; a simple portal carries the sky alone. They were white (1),
  // or black where the portal's ray met the portal; a simple portal's sky shone through the
  // surface beyond it. Where GI rays are gathered, and past portals already, the samples bring the
  // sky alone: the GI rays bring the surface. Each sample shaded the surface, and its light, the
  // portals' samples again: stacked portals inside the room multiplied the rays at every bounce.
  const float shading = rectangleShading(2.0f, 1.0f, 2.0f, 0.0f);
  enum At { plain, gathered, pastPortals };
  struct Case {
    const char* what;
    int portal;
    bool beyond, blocked, shadows;
    At at;
    float green;
  } const cases[] = {
      {"the sky through a portal", 1, false, false, true, plain, 0.5f},
      {"the sky through a simple portal", 2, false, false, true, plain, 0.5f},
      {"a surface beyond a portal", 1, true, false, true, plain, 7.0f},
      // A simple portal carries the sky alone, and no more of it than what lies beyond lets by.
      {"a surface beyond a simple portal hides the sky", 2, true, false, true, plain, 0.0f},
      {"a ball in the way", 1, false, true, true, plain, 0.0f},
      {"a ball in the way of a simple portal", 2, false, true, true, plain, 0.0f},
      {"shadows off: nothing in the way", 1, false, true, false, plain, 0.5f},
      {"the sky where GI rays are gathered", 1, false, false, true, gathered, 0.5f},
      {"a surface beyond, where GI rays are gathered", 1, true, false, true, gathered, 0.0f},
      {"a surface beyond, past portals already", 1, true, false, true, pastPortals, 0.0f},
      {"shadows off, a surface beyond, where GI rays are gathered", 1, true, false, false, gathered, 0.0f},
  };
  for (const Case& c : cases) {
    for (bool coreLoop : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (coreLoop ? ", the core's loop" : ", the light's own"));
      PortalScene s(c.portal, c.beyond, c.blocked);
      s.set(s.portal, new DefIntParam("shadows", c.shadows));
      // A portal's colour is not its light, nor does the cut-off drop it.
      s.set(s.portal, new DefColorParam("color", Color(0.0f, 0.0f, 0.0f)));
      s.set(s.portal, new DefRealParam("cutoffThreshold", 1e6));
      s.set(s.portal, new DefColorParam("shadowColor", Color(1.0f, 1.0f, 1.0f)));
      s.begin();
      s.scene.services->giOn = c.at == gathered;
      s.pastPortals = c.at == pastPortals;
      const Color got = s.light(coreLoop);
      EXPECT_NEAR(got.g, c.green * shading, 0.03f * c.green * shading + 1e-6f);
      if (c.green == 0.5f) {
        EXPECT_NEAR(got.b / got.g, 1.6f, 1e-3f);
      }
    }
  }
  // They light what the GI rays through the opening would: no highlights.
  PortalScene s(1, false);
  s.begin();
  NyraContext& rc = s.floor();
  LightSampler* sampler = s.portal.newLightSampler(rc);
  int id = 0, flags = 0;
  NyraContext* child = sampler->sampleLight(rc, nullptr, id, flags);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(flags & (lightFlagDiffuse | lightFlagSpecular), lightFlagDiffuse);
  child->releaseContext();
  s.portal.deleteLightSampler(rc, sampler);
}

// A clear pane: it lets the ray by whole, as a fully transparent material does.
struct ClearMaterial : MaterialInterface {
  void shade(NyraContext& rc) override { traceThrough(rc, Color(1.0f, 1.0f, 1.0f)); }
  int getMtlID(const NyraContext&) override { return 0; }
  PluginBase* getPlugin() override { return nullptr; }
};

TEST(PhotoAreaLight, APortalsSampleReportsTheLightBeyondWhateverLetsItBy) {
  // A light at z = 3 beyond the portal shares the portal's directions: the sample reports both
  // densities together. Past a clear pane or an invisible light on the way it reported the
  // portal's alone, and the BRDF weighed it as if the light beyond had no samples.
  for (const char* between : {"nothing", "a clear pane", "an invisible light"}) {
    SCOPED_TRACE(between);
    PortalScene s(1, false);
    RectLight& beyond = s.add(Vector(0.0f, 0.0f, 3.0f));
    s.addSurfaceOf(beyond, Vector(0.0f, 0.0f, 3.0f));
    ClearMaterial clear;
    if (between[2] == 'c') {
      auto pane = std::make_unique<TestShape>();
      pane->c[2] = 2.5;
      pane->material = &clear;
      s.scene.server.add(std::move(pane));
    } else if (between[2] == 'i') {
      RectLight& hidden = s.add(Vector(0.0f, 0.0f, 2.5f));
      s.set(hidden, new DefIntParam("invisible", 1));
      s.addSurfaceOf(hidden, Vector(0.0f, 0.0f, 2.5f));
    }
    s.begin();
    const CoreLightSample sample(s.portal, s.floor(), 0.3f);
    ASSERT_TRUE(sample.ok);
    const LightSampleResult& r = sample.result;
    const Vector o(0.0f, 0.0f, 0.0f);
    const double q = s.portal.getDirectionPdf(o, r.specularDir, 0.0), p = beyond.getDirectionPdf(o, r.specularDir, 0.0);
    EXPECT_NEAR(r.probLight, std::sqrt(q * q + p * p), 1e-3 * r.probLight);
  }
}

struct PortalRayCase {
  const char* what;
  int portal;
  int rayFlags;
  bool back, beyond;
  // Expected green (as a multiple of the weight 1/2 for `weighed`, else plain), transparency
  // and alpha.
  float green;
  bool weighed;
  float transparency, alpha;
  // The portal is `invisible` and not `affectReflections`, which a portal, never seen, ignores.
  bool hidden = false;
};

TEST(PhotoAreaLight, RaysThatMeetAPortalSeeWhatLiesBeyondIt) {
  // A ray sampled with the portal's own density weighs half: the portal's samples carry the rest.
  // What lies beyond gives the alpha, as to a camera ray that passes: the sky's 0, a surface's 1.
  const int areaShadow = rayFlagShadow | rayFlagAreaLightShadow;
  const PortalRayCase cases[] = {
      {"a camera ray sees through", 1, rayFlagCamera, false, false, 0.0f, false, 1.0f, 0.0f},
      {"a camera ray sees through a simple portal", 2, rayFlagCamera, false, false, 0.0f, false, 1.0f, 0.0f},
      {"a GI ray sees the sky", 1, rayFlagGI, false, false, 0.5f, true, 0.0f, 0.0f},
      // The portal's samples bring the sky alone where GI rays are gathered.
      {"a GI ray sees the surface beyond whole", 1, rayFlagGI, false, true, 7.0f, false, 0.0f, 1.0f},
      // The portal's samples light no reflection: a reflection sees what lies beyond whole.
      {"a reflection sees the sky", 1, rayFlagReflection, false, false, 0.5f, false, 0.0f, 0.0f},
      {"a GI ray's reflection sees the surface", 1, rayFlagGI | rayFlagReflection, false, true, 7.0f, false, 0.0f, 1.0f},
      {"a hidden portal's reflection", 1, rayFlagReflection, false, false, 0.5f, false, 0.0f, 0.0f, true},
      {"a hidden portal's refraction", 1, rayFlagRefraction, false, false, 0.5f, false, 0.0f, 0.0f, true},
      {"a refraction sees the surface beyond", 1, rayFlagRefraction, false, true, 7.0f, false, 0.0f, 1.0f},
      // A simple portal lets a reflection by: the core takes it on as the same ray.
      {"a reflection passes a simple portal", 2, rayFlagReflection, false, true, 0.0f, false, 1.0f, 0.0f},
      {"a reflection passes a simple portal to the sky", 2, rayFlagReflection, false, false, 0.0f, false, 1.0f, 0.0f},
      {"a GI ray sees the sky of a simple portal", 2, rayFlagGI, false, false, 0.5f, true, 0.0f, 0.0f},
      // The surface is seen whole, as without the portal, which carries only the sky it hides.
      {"a GI ray past a simple portal", 2, rayFlagGI, false, true, 7.0f, false, 0.0f, 1.0f},
      {"a GI ray from behind passes", 1, rayFlagGI, true, false, 0.0f, false, 1.0f, 0.0f},
      // An area light's samples through the opening share it with the portal's: they pass.
      {"an area light's shadow ray passes", 1, areaShadow, false, false, 0.0f, false, 1.0f, 0.0f},
      {"an area light's shadow ray from behind", 1, areaShadow, true, false, 0.0f, false, 1.0f, 0.0f},
      {"a simple portal lets an area light's shadow ray by", 2, areaShadow, false, false, 0.0f, false, 1.0f, 0.0f},
      {"a point light's shadow ray passes", 1, rayFlagShadow, false, false, 0.0f, false, 1.0f, 0.0f},
  };
  for (const PortalRayCase& c : cases) {
    SCOPED_TRACE(c.what);
    PortalScene s(c.portal, c.beyond);
    s.set(s.portal, new DefIntParam("invisible", c.hidden));
    s.set(s.portal, new DefIntParam("affectReflections", !c.hidden));
    s.begin();
    NyraContext& rc = *s.scene.renderer.getContextAt(0);
    rc.clear();
    rc.rayFlags = c.rayFlags;
    rc.rayLevel = 1;
    rc.parent = nullptr;
    rc.setEnvironmentOverride(&s.sky, 0, true);
    rc.origin = TracePoint(0.0, 0.0, c.back ? 2.5 : 0.0);
    rc.dir = Vector(0.0f, 0.0f, c.back ? -1.0f : 1.0f);
    rc.tmin = 0.0;
    rc.tmax = 1e18;
    rc.point = TracePoint(0.0, 0.0, 2.0);
    rc.hitDistance = c.back ? 0.5 : 2.0;
    rc.rayProb = s.portal.getLightPdf(rc);
    s.portal.shadeSurface(rc);
    EXPECT_NEAR(rc.result.color.g, c.weighed ? 0.5f * c.green : c.green, 1e-5f);
    EXPECT_FLOAT_EQ(rc.result.transparency.g, c.transparency);
    EXPECT_FLOAT_EQ(rc.result.alpha.g, c.alpha);
  }
}

TEST(PerThreadMarks, TablesGrowInStepsAndHoldTheirIdentities) {
  PerThreadMarks marks(2);
  EXPECT_EQ(marks.capacity(0), 0);
  // A table grows only for a depth beyond it, to the next multiple of the step above the depth.
  const int grown[][2] = {{0, 30}, {28, 30}, {29, 30}, {30, 60}, {59, 60}, {60, 90}};
  for (const auto& g : grown) {
    marks.set(1, g[0], 77u, 1);
    EXPECT_EQ(marks.capacity(1), g[1]) << g[0];
    EXPECT_TRUE(marks.isInside(1, g[0], 77u));
  }
  // A first depth one below a multiple of the step takes a whole step more.
  PerThreadMarks fresh(1);
  fresh.set(0, 29, 5u, 1);
  EXPECT_EQ(fresh.capacity(0), 60);
  EXPECT_TRUE(marks.isInside(1, 0, 77u));
  EXPECT_FALSE(marks.isInside(1, 0, 78u));
  EXPECT_FALSE(marks.isInside(0, 0, 77u));
  EXPECT_FALSE(marks.isInside(1, 1, 0u));  // new entries are empty
  marks.set(1, 0, 77u, 0);
  EXPECT_FALSE(marks.isInside(1, 0, 77u));
  marks.set(5, 0, 1u, 1);  // outside the threads: ignored
  EXPECT_FALSE(marks.isInside(5, 0, 1u));
}

TEST(PhotoAreaLight, TheCoresSamplerLoopGetsTheLightsSamples) {
  AreaScene s;
  RectLight& light = s.add(Vector(0.0f, 0.0f, 2.0f));
  s.begin();
  NyraContext& rc = s.scene.hitAt(Vector(0.3f, 0.0f, 0.5f), Vector(0.0f, 0.0f, -1.0f));
  LightSampleResult r;
  {
    const CoreLightSample sample(light, rc, 0.25f);
    ASSERT_TRUE(sample.ok);
    EXPECT_TRUE(light.isMarked(rc));
    EXPECT_EQ(sample.id, light.dmcSequenceId);
    EXPECT_EQ(sample.flags & (lightFlagDiffuse | lightFlagSpecular), lightFlagDiffuse | lightFlagSpecular);
    r = sample.result;
  }
  // The sample's point on the light, its density and the unshadowed colour of its geometry.
  EXPECT_NEAR(r.lightPoint.z, 2.0f, 1e-6f);
  const Vector l = r.lightPoint - Vector(0.3f, 0.0f, 0.0f);
  const float c = l.z / l.length();
  EXPECT_NEAR(r.probLight, 2.0f * kPi * l.lengthSqr() / (c * 2.0f), 1e-3f * r.probLight);
  EXPECT_NEAR(r.shadowedColor.g, c * 2.0f / (kPi * l.lengthSqr()), 1e-5f);
  EXPECT_FLOAT_EQ(r.reserved[2], -1.0f);
  EXPECT_FALSE(light.isMarked(rc));

  // Reflections alone see an invisible light: its samples keep their density (for the highlight,
  // shared with the BRDF's reflections) and carry its diffuse light whole; hidden from reflections
  // too, they take the whole weight.
  s.set(light, new DefIntParam("invisible", 1));
  light.frameBegin(&s.scene.renderer);
  {
    const CoreLightSample invisible(light, rc, 0.25f);
    ASSERT_TRUE(invisible.ok);
    EXPECT_FLOAT_EQ(invisible.result.probLight, r.probLight);
    EXPECT_TRUE(invisible.result.ungathered);
    EXPECT_FALSE(invisible.result.unreflected);
    EXPECT_FLOAT_EQ(invisible.result.shadowedColor.g, r.shadowedColor.g);
  }
  s.set(light, new DefIntParam("affectReflections", 0));
  light.frameBegin(&s.scene.renderer);
  {
    const CoreLightSample hidden(light, rc, 0.25f);
    ASSERT_TRUE(hidden.ok);
    EXPECT_EQ(hidden.result.probLight, 1e18f);
    EXPECT_FLOAT_EQ(hidden.result.shadowedColor.g, r.shadowedColor.g);
  }

  // Off, the light hands out nothing.
  s.set(light, new DefIntParam("enabled", 0));
  light.frameBegin(&s.scene.renderer);
  EXPECT_EQ(light.newLightSampler(rc), nullptr);
  EXPECT_TRUE(light.illuminate(rc, s.scene.lambert, nullptr).isBlack());
}

// A surface whose highlight answers four times its diffuse light, so that what each of a light's
// contributions scales shows apart.
struct TwoLobes : Lambert {
  Color eval(const NyraContext& rc, const Vector& dir, Color& lightColor, Color&, float, int flags) override {
    const float lobes = (flags & lightFlagDiffuse ? 1.0f : 0.0f) + (flags & lightFlagSpecular ? 4.0f : 0.0f);
    return lightColor * (lobes * float(std::max(0.0, dot(rc.normal, dir))));
  }
};

TEST(PhotoAreaLight, ItsDiffuseAndSpecularContributionsScaleTheirLightOnEveryPath) {
  struct Case {
    float diffuse, specular;
  } cases[] = {{1.0f, 1.0f}, {0.5f, 1.0f}, {1.0f, 0.25f}, {2.0f, 3.0f}, {0.0f, 1.0f}, {1.0f, 0.0f}};
  // The light's own evaluation, and the core's light loop over its sampler.
  for (bool coreLoop : {false, true}) {
    SCOPED_TRACE(coreLoop ? "the core's light loop" : "illuminate");
    float whole = 0.0f;
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.diffuse << " " << c.specular);
      AreaScene s;
      RectLight& light = s.add(Vector(0.0f, 0.0f, 2.0f));
      s.set(light, new DefIntParam("subdivs", 4));
      s.set(light, new DefRealParam("diffuse_contribution", c.diffuse));
      s.set(light, new DefRealParam("specular_contribution", c.specular));
      s.begin();
      NyraContext& rc = s.scene.hitAt(Vector(0.3f, 0.0f, 0.5f), Vector(0.0f, 0.0f, -1.0f));
      rc.dmcSeed = 17u;
      TwoLobes brdf;
      LightInterface* lights[1] = {&light};
      const float got = (coreLoop ? evalLightList(rc, brdf, lights, 1) : light.illuminate(rc, brdf, nullptr)).g;
      // The same samples each time: the light scaled as the two lobes share it.
      if (c.diffuse == 1.0f && c.specular == 1.0f) whole = got;
      ASSERT_GT(whole, 0.0f);
      EXPECT_NEAR(got, whole * (c.diffuse + 4.0f * c.specular) / 5.0f, 1e-5f * whole);
    }
  }
}

TEST(PhotoAreaLight, IrradianceMapSamplesGetThePackedLightAndGradients) {
  AreaScene s;
  RectLight& light = s.add(Vector(0.0f, 0.0f, 2.0f));
  s.begin();
  IrradianceSample sample{};
  NyraContext& rc = s.scene.hitAt(Vector(0.5f, 0.0f, 0.5f), Vector(0.0f, 0.0f, -1.0f));
  // Stored with the map only when the light says so.
  EXPECT_TRUE(light.illuminate(rc, s.scene.lambert, &sample).isBlack());
  s.set(light, new DefIntParam("storeWithIrradianceMap", 1));
  light.frameBegin(&s.scene.renderer);
  rc.giDepth = 1;
  const Color c = light.illuminate(rc, s.scene.lambert, &sample);
  EXPECT_GT(c.g, 0.0f);
  EXPECT_EQ(sample.irradiance, packIrradiance(c));
  // The light lies towards -x: its gradient lies along y.
  EXPECT_NE(sample.cleared[1], 0u);
  // A value below 1e-32 packs to 0.
  EXPECT_EQ(packIrradiance(Color(1e-33f, 0.0f, -1e-33f)), 0u);
}

}  // namespace
}  // namespace NyraLightTest
