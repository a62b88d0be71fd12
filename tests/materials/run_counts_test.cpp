// The runs that plug-ins size by their subdivs at a shading point: a camera ray meets the plane
// z = 0, shaded by a BRDF from its library (or by a diffuse BRDF whose colour is the dirt
// texture), and the rays that leave the plane are counted where the ray server traces them.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/plugin_numbers.h"
#include "core/shading/irradiance_map.h"
#include "plugins/framework/def_float_param.h"
#include "sdk/params/params.h"
#include "sdk/utils/testing/quiet_progress.h"
#include "tests/materials/layer_material.h"
#include "tests/materials/material_fixtures.h"
#include "tests/shading/test_rayserver.h"

namespace NyraMaterialTest {
namespace {

using NyraShadingTest::TestRayServer;
using NyraShadingTest::TestShape;
using Params = std::vector<std::unique_ptr<NyraPluginParameter>>;

// Counts the rays that start on the plane: those of the runs at its hits (the camera's start
// above it).
struct HitRays : TestRayServer {
  int traceRay(RayQuery& ray, int thread, IntersectCallback* cb, double stepOffset) override {
    if (std::fabs(ray.origin[2]) < 1e-3) fromHits.fetch_add(1, std::memory_order_relaxed);
    return TestRayServer::traceRay(ray, thread, cb, stepOffset);
  }
  std::atomic<uint64_t> fromHits{0};
};

// A plug-in whose runs are counted: its library and type, the parameter that sizes its run and
// the values that make it trace.
struct Subject {
  const char* library;
  const char* type;
  const char* parameter;
  std::function<void(Params&)> values = [](Params&) {};
  // A texture shades the plane through a diffuse BRDF's colour.
  bool texture = false;
  // Traced through its interpolation map: the map's prepass of a one-pixel image places one
  // sample at the pixel's hit, which the image's hits then read.
  bool map = false;
  // The rays a hit takes without a run of its own: a glass refracts one, and the core's forward
  // trace of a BRDF with lobes (the flakes) takes one at least.
  uint64_t least = 0;
  // Its run needs what the plane has not (the far side of an object): only its lines are read.
  bool counted = true;
};

Color grey(float v) { return Color(v, v, v); }

// The standard material's values with one glossy layer, its colour and glossiness named, and no
// diffuse.
std::function<void(Params&)> glossyLayer(const char* colour, const char* glossiness) {
  return [colour, glossiness](Params& p) {
    p.emplace_back(new DefColorParam("diffuse", grey(0.0f)));
    p.emplace_back(new DefColorParam(colour, grey(1.0f)));
    p.emplace_back(new DefFloatParam(glossiness, 0.7f));
  };
}

const Subject kSubjects[] = {
    {.library = "BRDFBlinn", .type = "BRDFBlinn", .parameter = "subdivs"},
    {.library = "BRDFBlinn",
     .type = "BRDFBlinn",
     .parameter = "subdivs",
     .values = [](Params& p) { p.emplace_back(new DefIntParam("imap_min_rate", 0)); },
     .map = true},
    // Its transparency is what it reflects.
    {.library = "BRDFReflection",
     .type = "BRDFReflection",
     .parameter = "subdivs",
     .values = [](Params& p) { p.emplace_back(new DefColorParam("transparency", grey(1.0f))); }},
    {.library = "BRDFGlass", .type = "BRDFGlassGlossy", .parameter = "subdivs", .least = 1},
    {.library = "BRDFRefraction", .type = "BRDFRefraction", .parameter = "subdivs", .least = 1},
    {.library = "BRDFCarPaint",
     .type = "BRDFCarPaint",
     .parameter = "subdivs",
     .values =
         [](Params& p) {
           // The flakes alone trace: the coat is black and the glossy base does not reflect.
           p.emplace_back(new DefColorParam("coat_color", grey(0.0f)));
           p.emplace_back(new DefFloatParam("base_reflection", 0.0f));
           p.emplace_back(new DefColorParam("flake_color", grey(1.0f)));
           p.emplace_back(new DefFloatParam("flake_density", 3.0f));
           p.emplace_back(new DefFloatParam("flake_size", 1.0f));
           p.emplace_back(new DefIntParam("flake_map_size", 64));
           p.emplace_back(new DefIntParam("mapping_type", 1));
         },
     .least = 1},
    {.library = "BRDFNyraMtl",
     .type = "BRDFNyraMtl",
     .parameter = "reflect_subdivs",
     .values = glossyLayer("reflect", "reflect_glossiness")},
    {.library = "BRDFNyraMtl",
     .type = "BRDFNyraMtl",
     .parameter = "refract_subdivs",
     .values = glossyLayer("refract", "refract_glossiness")},
    {.library = "BRDFSSS", .type = "BRDFSSS", .parameter = "subdivs"},
    {.library = "BRDFSSS2", .type = "BRDFSSS2", .parameter = "subdivs", .counted = false},
    // The specular layer alone: no scattering.
    {.library = "BRDFSSS2",
     .type = "BRDFSSS2Complex",
     .parameter = "specular_subdivs",
     .values =
         [](Params& p) {
           p.emplace_back(new DefIntParam("trace_reflections", 1));
           p.emplace_back(new DefIntParam("front_scatter", 0));
           p.emplace_back(new DefIntParam("back_scatter", 0));
           p.emplace_back(new DefIntParam("single_scatter", 0));
         }},
    {.library = "BRDFSSS2", .type = "BRDFSSS2Complex", .parameter = "subdivs", .counted = false},
    {.library = "TexDirt", .type = "TexDirt", .parameter = "subdivs", .texture = true},
};

// One subject on the plane, under a DMC sampler of subdivs_mult `mult` whose runs never end early.
struct PlaneScene {
  // What the sequence record points to outlives it.
  NUtils::testing::WarningLog log;
  struct Options : SequenceDataOutputOptions {
    PluginBase* getPlugin() override { return nullptr; }
  } options;
  RenderFixture f;
  HitRays server;
  std::unique_ptr<TestMaterial> material;
  Params params;
  Plugin* subject = nullptr;

  bool build(const Subject& s, int subdivs, float mult) {
    if (!f.load(s.library)) return false;
    if (!(subject = f.make(s.type))) return false;
    Plugin* shading = subject;
    if (s.texture) {
      if (!f.load("BRDFDiffuse") || !(shading = f.make("BRDFDiffuse"))) return false;
      params.emplace_back(new DefPluginParam("color_tex", subject));
      setOn(shading, *params.back());
    }
    s.values(params);
    params.emplace_back(new DefIntParam(s.parameter, subdivs));
    if (s.map) params.emplace_back(new DefIntParam("interpolation_on", 1));
    for (size_t i = s.texture ? 1 : 0; i < params.size(); ++i) setOn(subject, *params[i]);
    material = std::make_unique<TestMaterial>(static_cast<BSDFInterface*>(shading->newInterface(EXT_BSDF)));
    f.sequence.progress = &log;
    f.sequence.dmcSampler.subdivs_mult = mult;
    f.sequence.dmcSampler.adaptive_threshold = 0.0f;
    // The map's prepass and image: one pixel, seen from above.
    options.imgWidth = options.imgHeight = 1;
    f.sequence.addInterface(&options, 0);
    f.frame.camToWorld = TraceTransform(Transform(Matrix(1), Vector(0.3f, 0.2f, 5.0f)));
    f.frame.fov = 0.1f;
    if (!f.begin(1)) return false;
    material->pools.size(&f.renderer);
    auto plane = std::make_unique<TestShape>();
    plane->material = material.get();
    server.add(std::move(plane));
    setShadingRayServer(&f.renderer, &server);
    return true;
  }
  static void setOn(Plugin* plugin, NyraPluginParameter& p) {
    static_cast<NyraPluginInterface*>(plugin->newInterface(EXT_NYRA_PLUGIN))->setParameter(&p);
  }
  ~PlaneScene() {
    if (!material) return;
    setShadingRayServer(&f.renderer, nullptr);
    f.end();
    material->pools.free();
  }
  // The rays that leave the plane for one camera ray straight down (through the map: for the
  // frame's prepass and image).
  uint64_t raysOfAHit(bool map) {
    const uint64_t before = server.fromHits.load();
    if (map) {
      NyraImageData image;
      if (f.renderer.renderImage(&image) != 1) return ~uint64_t(0);
    } else {
      NyraContext* rc = f.renderer.getContextAt(0);
      if (!rc) return ~uint64_t(0);
      rc->origin = TracePoint(0.3, 0.2, 5.0);
      rc->dir = Vector(0.0f, 0.0f, -1.0f);
      f.renderer.traceRay(*rc);
    }
    return server.fromHits.load() - before;
  }
  // The lines of clamped counts the render has written.
  std::vector<std::string> clampLines() const {
    std::vector<std::string> lines;
    for (const std::string& w : log.warnings)
      if (w.find("is clamped to") != std::string::npos) lines.push_back(w);
    return lines;
  }
};

// Subdivs 8 take 64 rays, twice as many under a subdivs_mult of 2, a part rounded up; subdivs past
// the largest run take that run, negative ones no run of their own, each such count with its line,
// once per render.
TEST(PluginRuns, SubdivsSquaredTimesTheMultiplierAtMostTheLargestRun) {
  struct Count {
    int subdivs;
    float mult;
    uint64_t rays;
    const char* line;  // after the plug-in's label and the parameter; null for none
  } const counts[] = {
      {8, 1.0f, 64, nullptr},
      {8, 2.0f, 128, nullptr},
      {3, 1.5f, 14, nullptr},
      {300, 1.0f, 65536, "^2 * subdivs_mult 90000 is clamped to 65536"},
      {2147483647, 1.0f, 65536, "^2 * subdivs_mult 4611686014132420609 is clamped to 65536"},
      {-3, 1.0f, 0, " -3 is clamped to 0"},
  };
  for (const Subject& s : kSubjects) {
    for (const Count& c : counts) {
      SCOPED_TRACE(::testing::Message() << s.type << (s.map ? " through its map" : "") << " " << s.parameter << " "
                                      << c.subdivs << " under subdivs_mult " << c.mult);
      PlaneScene scene;
      ASSERT_TRUE(scene.build(s, c.subdivs, c.mult));
      const uint64_t rays = scene.raysOfAHit(s.map);
      if (s.counted) {
        EXPECT_EQ(rays, c.rays > 0 ? c.rays : s.least);
      }
      if (s.map) {
        const IrradianceMapRegistry* maps = scene.f.services()->irradianceMaps;
        ASSERT_NE(maps, nullptr);
        ASSERT_EQ(maps->count(), 1);
        EXPECT_EQ(maps->get(0)->enumSamples(0, nullptr), 1);
      }
      // A second frame says nothing again.
      ASSERT_EQ(scene.f.renderer.endFrame(), 1);
      ASSERT_EQ(scene.f.renderer.beginFrame(&scene.f.frame), 1);
      const std::string label = pluginLabel(scene.subject, "") + " " + s.parameter;
      EXPECT_EQ(scene.clampLines(), c.line ? std::vector<std::string>{label + c.line} : std::vector<std::string>{});
    }
  }
}

}  // namespace
}  // namespace NyraMaterialTest
