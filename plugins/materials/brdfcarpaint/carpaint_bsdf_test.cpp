// The car paint's shading point: the parameters a point takes, the four layers and what passes
// between them, the flakes layer's lobes, the pools and the flakes map's life over frames and
// renders; built directly over a renderer of the test fixtures.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "core/shading/services.h"
#include "plugins/framework/def_float_param.h"
#include "plugins/materials/brdfbases/lobe_checks.h"
#include "plugins/materials/brdfcarpaint/carpaint_plugin.h"
#include "sdk/params/params.h"
#include "tests/materials/material_fixtures.h"

using namespace NUtils;
using namespace NyraMaterialTest;
using nyra_BRDFCarPaint::BRDFCarPaint;

namespace {

struct CarPaintDesc {
  CarPaintDesc() { declareParameters<BRDFCarPaint>(params); }
  NyraParameterListDesc params;
  UserPluginDesc<BRDFCarPaint> desc{&params};
};

struct NotATexture : PluginBase {};

// A car paint over a begun renderer, and a context looking straight down at a +z surface.
struct Paint {
  RenderFixture f;
  CarPaintDesc d;
  BRDFCarPaint paint{&d.desc};
  std::vector<std::unique_ptr<NyraPluginParameter>> params;
  NyraContext rc;

  Paint() {
    set(new DefIntParam("flake_map_size", 64));
    set(new DefIntParam("mapping_type", 1));
  }
  void set(NyraPluginParameter* p) {
    params.emplace_back(p);
    paint.setParameter(p);
  }
  bool begin() {
    if (!f.begin(1)) return false;
    paint.renderBegin(&f.renderer);
    paint.frameBegin(&f.renderer);
    rc.init(f.services(), 0);
    rc.hasHit = true;
    rc.point = TracePoint(0.3, 0.2, 0.0);
    rc.normal = rc.gnormal = Vector(0.0f, 0.0f, 1.0f);
    look(Vector(0.0f, 0.0f, -1.0f));
    return true;
  }
  void look(const Vector& d) {
    rc.dir = d;
    rc.viewDir = d;
  }
  ~Paint() {
    if (!f.started) return;
    paint.frameEnd(&f.renderer);
    paint.renderEnd(&f.renderer);
  }
  // A point's BSDF, prepared for the front side and weighed for the context (with the layers'
  // own transparencies).
  CarPaintBSDF* point() {
    auto* b = static_cast<BRDFCarPaint::Element*>(paint.newBSDF(rc, 0));
    if (!b) return b;
    b->getBRDF(bsdfSideFront);
    b->getTransparency(rc);
    return b;
  }
  // The weight of layer i's answers (0 coat, 1 flakes, 2 glossy base, 3 diffuse base): the light
  // that reaches the layer times 1 minus its layer transparency.
  static float weight(CarPaintBSDF* b, int i) {
    Color w(-1.0f, -1.0f, -1.0f);
    b->getSubBRDF(i, w);
    return w.r;
  }
};

TEST(CarPaintPoint, TheCoatPassesLessLightTowardsGrazingAngles) {
  const struct {
    double cosine;  // |D . N|
    float strength;
    float want;  // (1 - strength)(1 - (1 - cosine)^5)
  } cases[] = {{1.0, 0.05f, 0.95f}, {1.0, 0.4f, 0.6f}, {0.5, 0.05f, 0.95f * (1.0f - 0.03125f)}, {0.0, 0.05f, 0.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.cosine << " " << c.strength);
    Paint p;
    p.set(new DefFloatParam("coat_strength", c.strength));
    p.set(new DefFloatParam("flake_density", 0.0f));
    ASSERT_TRUE(p.begin());
    const double s = std::sqrt(1.0 - c.cosine * c.cosine);
    p.look(Vector(float(s), 0.0f, float(-c.cosine)));
    CarPaintBSDF* b = p.point();
    ASSERT_NE(b, nullptr);
    // The coat answers for its Fresnel share and passes the rest to the glossy base (the flakes
    // cover nothing); it reflects all of its white, the layer weighs it.
    EXPECT_NEAR(Paint::weight(b, 0), 1.0f - c.want, 1e-5f);
    EXPECT_NEAR(Paint::weight(b, 1), 0.0f, 1e-6f);
    EXPECT_NEAR(Paint::weight(b, 2), c.want, 1e-5f);
    EXPECT_EQ(b->coat.reflectionColor, Color(1.0f, 1.0f, 1.0f));
    EXPECT_EQ(b->coat.transparency, Color(0.0f, 0.0f, 0.0f));
    p.paint.deleteBSDF(p.rc, b);
  }
}

TEST(CarPaintPoint, LayersByTracingAndRay) {
  {
    SCOPED_TRACE("traceReflections 0: both glossy layers pass everything and reflect nothing");
    Paint p;
    p.set(new DefIntParam("traceReflections", 0));
    p.set(new DefFloatParam("flake_density", 0.0f));
    ASSERT_TRUE(p.begin());
    CarPaintBSDF* b = p.point();
    ASSERT_NE(b, nullptr);
    for (BlinnBSDF* glossy : {&b->coat, static_cast<BlinnBSDF*>(&b->baseGlossy)}) {
      EXPECT_EQ(glossy->transparency, Color(1.0f, 1.0f, 1.0f));
      EXPECT_EQ(glossy->reflectionColor, Color(0.0f, 0.0f, 0.0f));
    }
    // Everything the coat's layer transparency does not pass reaches the bases through it.
    EXPECT_NEAR(Paint::weight(b, 0), 0.05f, 1e-6f);
    EXPECT_NEAR(Paint::weight(b, 2), 1.0f, 1e-6f);
    EXPECT_NEAR(Paint::weight(b, 3), 1.0f, 1e-6f);
    p.paint.deleteBSDF(p.rc, b);
  }
  {
    SCOPED_TRACE("traced: the glossy base passes 1 - base_reflection to the diffuse base");
    Paint p;
    p.set(new DefFloatParam("flake_density", 0.0f));
    p.set(new DefFloatParam("base_reflection", 0.25f));
    ASSERT_TRUE(p.begin());
    CarPaintBSDF* b = p.point();
    ASSERT_NE(b, nullptr);
    EXPECT_NEAR(Paint::weight(b, 2), 0.95f, 1e-6f);
    EXPECT_NEAR(Paint::weight(b, 3), 0.95f * 0.75f, 1e-6f);
    // The base glossy reflects the base colour's share that it does not pass.
    EXPECT_NEAR(b->baseGlossy.reflectionColor.r, 0.3f * 0.25f, 1e-6f);
    p.paint.deleteBSDF(p.rc, b);
  }
  {
    SCOPED_TRACE("a shadow ray: black layers, flake scale 0.01, no coat bump, whatever the parameters");
    Paint p;
    p.set(new DefFloatParam("flake_scale", 0.5f));
    p.set(new DefIntParam("coat_bump_type", 1));
    ASSERT_TRUE(p.begin());
    p.rc.rayFlags = rayFlagShadow;
    auto* b = static_cast<BRDFCarPaint::Element*>(p.paint.newBSDF(p.rc, 0));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->params.baseColor, Color(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(b->params.flakeColor, Color(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(b->params.coatColor, Color(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(b->params.flakeScale, 0.01f);
    EXPECT_EQ(b->params.coatGlossiness, 1.0f);
    EXPECT_EQ(b->params.coatBumpType, int(bumpNone));
    EXPECT_EQ(b->params.coatBump, Vector(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(b->baseDiffuse.diffuse, Color(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(b->flakes.lobeCount, 0);
    p.paint.deleteBSDF(p.rc, b);
  }
}

// doubleSided is a switch: any value but 0 makes every layer answer for the side the ray hit.
TEST(CarPaintPoint, EveryLayerAnswersForTheBackSideWhenDoubleSidedIsSet) {
  for (const int doubleSided : {0, 1, 2, -1}) {
    SCOPED_TRACE(doubleSided);
    Paint p;
    p.set(new DefIntParam("doubleSided", doubleSided));
    ASSERT_TRUE(p.begin());
    p.rc.backSide = 1;
    auto* b = static_cast<BRDFCarPaint::Element*>(p.paint.newBSDF(p.rc, 0));
    ASSERT_NE(b, nullptr);
    const bool back = doubleSided != 0;
    const std::pair<const char*, BSDFSampler*> layers[] = {
        {"coat", &b->coat}, {"glossy base", &b->baseGlossy}, {"flakes", &b->flakes}, {"diffuse base", &b->baseDiffuse}};
    for (const auto& [name, layer] : layers) {
      SCOPED_TRACE(name);
      EXPECT_EQ(layer->getBRDF(bsdfSideBack) != nullptr, back);
      EXPECT_EQ(layer->getBRDF(bsdfSideFront) != nullptr, !back);
    }
    p.paint.deleteBSDF(p.rc, b);
  }
}

TEST(CarPaintPoint, ColoursThatBindNoTextureTakeTheFixedValues) {
  NotATexture none;
  Paint p;
  p.set(new DefPluginParam("base_color", &none));
  p.set(new DefPluginParam("flake_color", &none));
  ASSERT_TRUE(p.begin());
  EXPECT_EQ(p.paint.baseColor, nullptr);
  auto* b = static_cast<BRDFCarPaint::Element*>(p.paint.newBSDF(p.rc, 0));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->params.baseColor, Color(0.5f, 0.5f, 0.5f));
  EXPECT_EQ(b->params.flakeColor, Color(0.7f, 0.7f, 0.7f));
  // The declared defaults where the scene sets nothing.
  EXPECT_FLOAT_EQ(b->params.coatStrength, 0.05f);
  p.paint.deleteBSDF(p.rc, b);
}

TEST(CarPaintPoint, FlakeOrientationBlendsTheLobeNormals) {
  for (float orientation : {0.0f, 1.0f}) {
    SCOPED_TRACE(orientation);
    Paint p;
    p.set(new DefFloatParam("flake_density", 6.0f));
    p.set(new DefFloatParam("flake_size", 2.0f));
    p.set(new DefFloatParam("flake_scale", 0.05f));
    p.set(new DefFloatParam("flake_orientation", orientation));
    ASSERT_TRUE(p.begin());
    p.rc.dPdx = Vector(0.05f, 0.0f, 0.0f);
    p.rc.dPdy = Vector(0.0f, 0.05f, 0.0f);
    CarPaintBSDF* b = p.point();
    ASSERT_NE(b, nullptr);
    const FlakesBSDF& fl = b->flakes;
    ASSERT_GT(fl.lobeCount, 1);
    int tilted = 0;
    for (int i = 0; i < fl.lobeCount; ++i) {
      const Vector& n = fl.lobeNormal[i];
      EXPECT_NEAR(n.length(), 1.0f, 1e-5f);
      if (orientation == 0.0f) {
        EXPECT_EQ(n, p.rc.normal) << i;
      } else {
        // The class direction in the triplanar frame of a +z face: (x, y) of the map's axes.
        const Vector h = flakeClassDirection(p.paint.flakesMap.classCentres[fl.lobeClass[i]][0],
                                             p.paint.flakesMap.classCentres[fl.lobeClass[i]][1]);
        EXPECT_NEAR(n.x, h.x, 1e-5f);
        EXPECT_NEAR(n.y, h.y, 1e-5f);
        EXPECT_NEAR(n.z, h.z, 1e-5f);
        tilted += n.z < 0.999f;
      }
    }
    if (orientation != 0.0f) {
      EXPECT_GT(tilted, 0);
    }
    // The layer passes what the flakes do not cover and is weighed by their coverage; each lobe
    // reflects the flake colour by its share of the coverage.
    const float coverage = 1.0f - fl.transparency.r;
    EXPECT_GT(coverage, 0.0f);
    EXPECT_NEAR(Paint::weight(b, 1), 0.95f * coverage, 1e-5f);
    for (int i = 0; i < fl.lobeCount; ++i)
      EXPECT_NEAR(fl.lobeColor[i].b, 0.8f * fl.lobeWeight[i] / coverage, 1e-5f) << i;
    p.paint.deleteBSDF(p.rc, b);
  }
}

TEST(CarPaintPoint, TheEleventhSamplerOfAThreadStartsASecondBlock) {
  Paint p;
  p.set(new DefFloatParam("flake_density", 0.0f));
  ASSERT_TRUE(p.begin());
  std::vector<BSDFSampler*> taken;
  for (int i = 0; i < 11; ++i) taken.push_back(p.paint.newBSDF(p.rc, 0));
  BlockPool<BRDFCarPaint::Element>* pool = p.paint.pools.get(0);
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(pool->inUse, 11);
  EXPECT_EQ(pool->sequence.count(), 11);
  EXPECT_EQ(pool->sequence.elementsPerBlock(), 10);
  auto* first = static_cast<BRDFCarPaint::Element*>(taken[0]);
  for (int i = 1; i < 10; ++i) EXPECT_EQ(static_cast<BRDFCarPaint::Element*>(taken[size_t(i)]), first + i) << i;
  EXPECT_NE(static_cast<BRDFCarPaint::Element*>(taken[10]), first + 10);
  for (BSDFSampler* s : taken) p.paint.deleteBSDF(p.rc, s);
  p.paint.deleteBSDF(p.rc, nullptr);
  EXPECT_EQ(pool->inUse, 0);
  // Render end frees the pools once: none are left for the next render end or the destructor.
  p.paint.renderEnd(&p.f.renderer);
  EXPECT_EQ(p.paint.pools.get(0), nullptr);
  EXPECT_EQ(p.paint.newBSDF(p.rc, 0), nullptr);
}

// The map of a render stays for its later frames whatever the parameters then; a new render
// builds it again.
TEST(CarPaintMap, BuiltAtTheFirstFrameOfEachRender) {
  Paint p;
  p.set(new DefFloatParam("flake_density", 3.0f));
  p.set(new DefIntParam("flake_filtering_mode", 0));
  ASSERT_TRUE(p.begin());
  const FlakesMap& map = p.paint.flakesMap;
  ASSERT_EQ(map.bufferCount(), 1);
  auto snapshot = [&] {
    std::vector<float> v;
    for (int y = 0; y < map.mapSize; ++y)
      for (int x = 0; x < map.mapSize; ++x) {
        const AColor c = map.texel(0, x, y);
        v.insert(v.end(), {c.color.r, c.color.g, c.color.b, c.alpha});
      }
    return v;
  };
  const std::vector<float> first = snapshot();
  p.set(new DefIntParam("flake_seed", 99));
  p.set(new DefIntParam("flake_filtering_mode", 1));
  p.paint.frameEnd(&p.f.renderer);
  p.paint.frameBegin(&p.f.renderer);
  EXPECT_EQ(map.bufferCount(), 1);
  EXPECT_TRUE(snapshot() == first);
  p.paint.frameEnd(&p.f.renderer);
  p.paint.renderEnd(&p.f.renderer);
  p.paint.renderBegin(&p.f.renderer);
  p.paint.frameBegin(&p.f.renderer);
  EXPECT_EQ(map.bufferCount(), 10);
  EXPECT_EQ(map.classCount, 36);
}

// A flake's rays against the flakes layer's light evaluation: the highlight eval gives a light
// (twice its value for a light of probability 1e18, which takes the whole weight) is the density
// of the directions the rays take, those below the geometric surface mirrored above it. So its
// integral is 1, the rays fall where it says, and their probability is it.
TEST(CarPaintFlakes, RaysFollowTheDensityTheHighlightWeighs) {
  const float s60 = std::sqrt(0.75f);
  struct Case {
    const char* what;
    float glossiness;
    Vector view, flake;
  };
  const Case cases[] = {
      {"glossiness 0.3 seen at 60 degrees", 0.3f, Vector(s60, 0.0f, -0.5f), Vector(0.0f, 0.0f, 1.0f)},
      {"a tilted flake of glossiness 0.6 seen grazing", 0.6f, normalize(Vector(0.9f, 0.0f, -0.3f)),
       normalize(Vector(-0.3f, 0.2f, 0.9f))},
  };
  constexpr int kRays = 16384;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ShadingServices services;
    NyraContext rc;
    rc.init(&services, 0);
    rc.hasHit = true;
    rc.dir = rc.viewDir = c.view;
    rc.normal = rc.gnormal = Vector(0.0f, 0.0f, 1.0f);
    FlakesBSDF flakes;
    flakes.lobeCount = 1;
    flakes.lobeWeight[0] = flakes.totalWeight = 1.0f;
    flakes.lobeNormal[0] = c.flake;
    flakes.lobeColor[0] = flakes.flakeColor = Color(1.0f, 1.0f, 1.0f);
    flakes.roughness = (1.0f - c.glossiness) * (1.0f - c.glossiness);
    int id = 0;
    NyraContext* child = flakes.getNewContext(rc, id, 1);
    ASSERT_NE(child, nullptr);
    auto density = [&](const Vector& d) {
      Color light(1, 1, 1), orig(1, 1, 1);
      return 2.0f * flakes.eval(rc, d, light, orig, 1e18f, 2).r;
    };
    auto ray = [&](int i) {
      child->dmcSample = i;
      lobe_checks::Ray r;
      r.kept = flakes.setupContext(rc, *child, (float(i) + 0.5f) / kRays, 1) > 0.0f;
      r.dir = child->dir;
      r.prob = child->rayProb;
      return r;
    };
    const Vector& g = rc.gnormal;
    const lobe_checks::Result r = lobe_checks::check(density, ray, kRays, g, c.view - g * float(2.0 * dot(c.view, g)));
    child->releaseContext();
    lobe_checks::expectRaysFollowTheDensity(r, true);
  }
}

}  // namespace
