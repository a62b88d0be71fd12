// Light tracing and bidirectional path tracing through the core: a small box of diffuse walls
// under an omni light of each decay rendered by light paths and by joined camera and light subpaths against the
// preview's camera paths, region by region; the same light split in two; a wall lit from behind;
// a fully transparent pane; camera rays that see only the environment; and the camera's view of
// light-path vertices.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/camera.h"
#include "plugins/engines/newgi/bidirectional.h"
#include "plugins/engines/newgi/engine_scene_test.h"
#include "plugins/engines/newgi/light_tracing.h"
#include "sdk/params/params.h"
#include "sdk/utils/testing/quiet_progress.h"

namespace {

using namespace plugin_testing;

constexpr int kW = 32, kH = 32;
// The light-path modes' side in the comparisons with the preview: four times the paths of a
// block of the preview's image, which halves their spread.
constexpr int kPathsSide = 64;

// A two-sided Lambert surface: albedo times the light times the cosine, letting `clear` through.
struct Matte : BRDFSampler, BSDFSampler, BSDFInterface {
  Color albedo{0.6f, 0.6f, 0.6f};
  Color clear{0.0f, 0.0f, 0.0f};
  Color getDiffuseColor(Color& m) override { return albedo * m; }
  Color getLightMult(Color& m) override { return albedo * m; }
  Color eval(const NyraContext& rc, const Vector& dir, Color& light, Color&, float, int) override {
    return albedo * light * float(std::max(0.0, dot(rc.normal, dir)));
  }
  Color getTransparency(const NyraContext&) override { return clear; }
  BRDFSampler* getBRDF(BSDFSide) override { return this; }
  PluginBase* getPlugin() override { return nullptr; }
  BSDFSampler* newBSDF(const NyraContext&, int) override { return this; }
  void deleteBSDF(const NyraContext&, BSDFSampler*) override {}
};

struct Scene : newgi_testing::EngineScene {
  std::vector<std::unique_ptr<Matte>> surfaces;
  NyraPluginInterface* lastLight = nullptr;
  int side;

  // A square image `side` pixels wide.
  explicit Scene(int threads, int side = kW) : EngineScene(side, side, threads), side(side) {
    for (const char* library : {"nyra_LightOmni.so", "nyra_LightSpot.so", "nyra_LightDirect.so"})
      EXPECT_TRUE(load(std::string(NYRA_PLUGIN_DIR) + "/" + library));
    sequence.bucketSize = 16;
    frame.fov = 1.2f;
    engine.writeSettings(&sequence);
  }
  Matte* matte(const Color& albedo) {
    surfaces.push_back(std::make_unique<Matte>());
    surfaces.back()->albedo = albedo;
    return surfaces.back().get();
  }
  void plane(double px, double py, double pz, double nx, double ny, double nz, BSDFInterface* surface) {
    auto s = std::make_unique<TestShape>();
    s->c[0] = px, s->c[1] = py, s->c[2] = pz;
    s->n[0] = nx, s->n[1] = ny, s->n[2] = nz;
    s->bsdf = surface;
    server.add(std::move(s));
  }
  void ball(double x, double y, double z, double r, BSDFInterface* surface) {
    auto s = std::make_unique<TestShape>();
    s->kind = TestShape::sphere;
    s->c[0] = x, s->c[1] = y, s->c[2] = z;
    s->radius = r;
    s->bsdf = surface;
    server.add(std::move(s));
  }
  void omni(double x, double y, double z, float intensity, double decay = 2.0) {
    NyraPluginInterface* light = add("LightOmni");
    ASSERT_NE(light, nullptr);
    lastLight = light;
    set(light, std::make_unique<DefTransformParam>("transform", Transform(Matrix(1), Vector(float(x), float(y), float(z)))));
    set(light, std::make_unique<DefRealParam>("intensity", intensity));
    set(light, std::make_unique<DefRealParam>("cutoffThreshold", 0.0));
    set(light, std::make_unique<DefRealParam>("decay", decay));
  }
  // A light of the type under the ceiling, shining down (its -z axis along -y).
  NyraPluginInterface* downwards(const char* type, float intensity) {
    NyraPluginInterface* light = add(type);
    EXPECT_NE(light, nullptr);
    if (!light) return nullptr;
    const Matrix down(Vector(1.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, -1.0f), Vector(0.0f, 1.0f, 0.0f));
    set(light, std::make_unique<DefTransformParam>("transform", Transform(down, Vector(0.0f, 1.4f, -3.0f))));
    set(light, std::make_unique<DefRealParam>("intensity", intensity));
    set(light, std::make_unique<DefRealParam>("cutoffThreshold", 0.0));
    return light;
  }
  // The box: floor, ceiling, a red and a green side wall, the back wall and a ball.
  void box() {
    Matte* grey = matte(Color(0.6f, 0.6f, 0.6f));
    plane(0, -1, 0, 0, 1, 0, grey);
    plane(0, 1.5, 0, 0, -1, 0, grey);
    plane(-1.5, 0, 0, 1, 0, 0, matte(Color(0.6f, 0.15f, 0.15f)));
    plane(1.5, 0, 0, -1, 0, 0, matte(Color(0.15f, 0.6f, 0.15f)));
    plane(0, 0, -5, 0, 0, 1, grey);
    ball(0.4, -0.4, -3.5, 0.6, matte(Color(0.5f, 0.5f, 0.3f)));
  }
  // The image rendered in the mode.
  std::vector<Color> image(int mode) {
    engine.renderer.mode = mode;
    EXPECT_TRUE(render());
    std::vector<Color> pixels(size_t(side * side));
    for (int y = 0; y < side; ++y)
      for (int x = 0; x < side; ++x) {
        float rgba[4] = {0, 0, 0, 0};
        nfb->getColor(x, y, rgba);
        pixels[size_t(y * side + x)] = Color(rgba[0], rgba[1], rgba[2]);
      }
    return pixels;
  }
};

// The mean brightness of the pixels in [x0, x1) x [y0, y1) of a square image.
double mean(const std::vector<Color>& image, int x0, int y0, int x1, int y1) {
  const int side = int(std::lround(std::sqrt(double(image.size()))));
  double sum = 0.0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const Color& c = image[size_t(y * side + x)];
      sum += (double(c.r) + c.g + c.b) / 3.0;
    }
  return sum / double((x1 - x0) * (y1 - y0));
}

// The mean brightness of block (bx, by) of an n x n grid over a square image.
double blockMean(const std::vector<Color>& image, int n, int bx, int by) {
  const int side = int(std::lround(std::sqrt(double(image.size()))));
  return mean(image, bx * side / n, by * side / n, (bx + 1) * side / n, (by + 1) * side / n);
}

// The whole image's mean and each block's of a 4 x 4 grid agree within `tolerance` of a (the
// blocks within `blocks`, when given); a and b are square, of any sides.
void expectSameLight(const std::vector<Color>& a, const std::vector<Color>& b, double tolerance, double blocks = 0.0) {
  const double ma = blockMean(a, 1, 0, 0), mb = blockMean(b, 1, 0, 0);
  EXPECT_GT(ma, 0.01);
  EXPECT_NEAR(mb, ma, tolerance * ma);
  if (blocks == 0.0) blocks = tolerance;
  for (int by = 0; by < 4; ++by)
    for (int bx = 0; bx < 4; ++bx) {
      const double pa = blockMean(a, 4, bx, by), pb = blockMean(b, 4, bx, by);
      EXPECT_NEAR(pb, pa, blocks * pa) << "block " << bx << "," << by;
    }
}

TEST(LightPaths, TheBoxAgreesWithThePreviewForEachDecay) {
  // Light paths fall off as the light's direct light does, whatever its decay.
  for (double decay : {0.0, 1.0, 2.0}) {
    SCOPED_TRACE(decay);
    Scene preview(8);
    preview.box();
    preview.omni(0.0, 0.5, -3.0, 3.0f, decay);
    const std::vector<Color> a = preview.image(nyra_NewGI::modePreview);
    for (int mode : {nyra_NewGI::modeLightTracing, nyra_NewGI::modeBidirectional}) {
      SCOPED_TRACE(mode);
      Scene paths(8, kPathsSide);
      paths.box();
      paths.omni(0.0, 0.5, -3.0, 3.0f, decay);
      expectSameLight(a, paths.image(mode), 0.04);
    }
  }
}

TEST(LightPaths, TheBoxUnderASpotOrAParallelBeamAgreesWithThePreview) {
  // Each light's densities weigh its paths: the cone's, and the beam's parallel light from a disc.
  struct Case {
    const char* type;
    const char* parameter;
    double value;
    float intensity;
  };
  for (const Case& c : {Case{"LightSpot", "coneAngle", 1.6, 3.0f}, Case{"LightDirect", "beamRadius", 1.2, 0.5f}}) {
    SCOPED_TRACE(c.type);
    const auto light = [&](Scene& s) {
      s.box();
      if (NyraPluginInterface* l = s.downwards(c.type, c.intensity))
        s.set(l, std::make_unique<DefRealParam>(c.parameter, c.value));
    };
    Scene preview(8);
    light(preview);
    const std::vector<Color> a = preview.image(nyra_NewGI::modePreview);
    for (int mode : {nyra_NewGI::modeLightTracing, nyra_NewGI::modeBidirectional}) {
      SCOPED_TRACE(mode);
      Scene paths(8, kPathsSide);
      light(paths);
      // The blocks these lights reach only by bounces vary by up to some 9 per cent from render
      // to render (the image's mean by under 1).
      expectSameLight(a, paths.image(mode), 0.03, 0.15);
    }
  }
}

TEST(LightPaths, ALightSwitchedOffAddsNothing) {
  // The box under the omni light, and under it beside a second one switched off.
  Scene preview(8);
  preview.box();
  preview.omni(0.0, 0.5, -3.0, 3.0f);
  const std::vector<Color> a = preview.image(nyra_NewGI::modePreview);
  for (int mode : {nyra_NewGI::modeLightTracing, nyra_NewGI::modeBidirectional}) {
    SCOPED_TRACE(mode);
    Scene paths(8, kPathsSide);
    paths.box();
    paths.omni(0.0, 0.5, -3.0, 3.0f);
    paths.omni(0.5, 0.0, -2.0, 3.0f);
    paths.set(paths.lastLight, std::make_unique<DefIntParam>("enabled", 0));
    expectSameLight(a, paths.image(mode), 0.04);
  }
}

// What a render tells its progress callback, in order: "title ...", "total n" and "progress n".
class ProgressRecord : public NUtils::testing::QuietProgressCallback {
 public:
  void SetTotal(int total) override { record("total " + std::to_string(total)); }
  void SetProgress(int progress) override { record("progress " + std::to_string(progress)); }
  void SetProgTitle(const char* title) override { record(std::string("title ") + title); }
  std::vector<std::string> events;

 private:
  void record(const std::string& event) {
    std::lock_guard<std::mutex> g(lock);
    events.push_back(event);
  }
  std::mutex lock;
};

TEST(LightPaths, TheProgressCountsTheFirstWorkersLightPathsOrEveryVisit) {
  // Light tracing: the first worker's share of the 200 paths a pixel (the frame's paths over the
  // workers); the bidirectional mode: the frame's 200 visits a pixel. The image's total and title,
  // then its progress, rising to the total.
  constexpr int side = 16, pixels = side * side;
  struct Case {
    int mode, threads, total;
  };
  for (const Case& c : {Case{nyra_NewGI::modeLightTracing, 1, pixels * 200},
                        Case{nyra_NewGI::modeLightTracing, 3, pixels * 200 / 3},
                        Case{nyra_NewGI::modeBidirectional, 1, pixels * 200},
                        Case{nyra_NewGI::modeBidirectional, 3, pixels * 200}}) {
    SCOPED_TRACE(::testing::Message() << "mode " << c.mode << ", " << c.threads << " threads");
    Scene scene(c.threads, side);
    scene.box();
    scene.omni(0.0, 0.5, -3.0, 3.0f);
    ProgressRecord progress;
    scene.sequence.progress = &progress;
    scene.image(c.mode);
    const std::vector<std::string>& e = progress.events;
    const auto total = std::find(e.begin(), e.end(), "total " + std::to_string(c.total));
    ASSERT_NE(total, e.end()) << ::testing::PrintToString(e);
    ASSERT_LT(total + 2, e.end());
    EXPECT_EQ(total[1], "title Rendering image");
    int last = -1;
    for (auto it = total + 2; it != e.end(); ++it) {
      ASSERT_EQ(it->rfind("progress ", 0), 0u) << *it;
      const int value = std::stoi(it->substr(9));
      EXPECT_GE(value, last);
      last = value;
    }
    EXPECT_EQ(last, c.total);
  }
}

TEST(Bidirectional, CameraRaysThatMeetNothingSeeTheEnvironmentWhole) {
  // Nothing but the environment, with a light and without: every camera path is one escaped
  // vertex of weight 1.
  for (bool light : {true, false}) {
    SCOPED_TRACE(light);
    Scene scene(4);
    scene.environment(Color(0.3f, 0.2f, 0.1f));
    if (light) scene.omni(0.0, 0.5, -3.0, 3.0f);
    const std::vector<Color> image = scene.image(nyra_NewGI::modeBidirectional);
    for (size_t i = 0; i < image.size(); ++i) {
      ASSERT_NEAR(image[i].r, 0.3f, 1e-5f) << i;
      ASSERT_NEAR(image[i].b, 0.1f, 1e-5f) << i;
    }
  }
}

TEST(Bidirectional, WithoutLightsOnlyTheEnvironmentIsSeen) {
  Scene scene(4);
  scene.box();
  scene.environment(Color(0.5f, 0.5f, 0.5f));
  const std::vector<Color> image = scene.image(nyra_NewGI::modeBidirectional);
  // The box is open behind the camera only: the walls stay black, whatever the camera vertex is.
  EXPECT_EQ(mean(image, 0, 0, kW, kH), 0.0);
}

// Subpaths of single visits, traced on the scene's first render thread.
struct Visits {
  Scene& scene;
  NyraContext rc;
  std::unique_ptr<CameraView> view;
  SplatBuffer splats;
  NewGIRandom random{7};
  std::unique_ptr<BidirectionalTracer> tracer;
  explicit Visits(Scene& s) : scene(s) {
    EXPECT_TRUE(scene.renderer.beginSequence(&scene.sequence));
    setShadingRayServer(&scene.renderer, &scene.server);
    EXPECT_TRUE(scene.renderer.beginFrame(&scene.frame));
    rc = *scene.renderer.getContextAt(0);
    view = std::make_unique<CameraView>(&scene.renderer, rc);
    tracer = std::make_unique<BidirectionalTracer>(&scene.renderer, *view, splats, random);
  }
  ~Visits() {
    tracer.reset();
    scene.renderer.endFrame();
    scene.renderer.endSequence();
  }
};

TEST(Bidirectional, CameraWalksGoOnAsOftenAsTheSurfaceReflects) {
  // A wall across the whole view and nothing behind the camera: a camera walk goes on from the
  // wall with the wall's albedo as its chance, then escapes. Every pixel's walks share their
  // sample indices; over the image the share that go on must be the albedo, not the share of one
  // pixel's thresholds below it.
  for (float albedo : {0.15f, 0.6f}) {
    SCOPED_TRACE(albedo);
    Scene scene(1);
    scene.plane(0, 0, -2.0, 0, 0, 1, scene.matte(Color(albedo, albedo, albedo)));
    Visits visits(scene);
    int walks = 0, onwards = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x)
        for (int k = 0; k < 200; ++k) {
          visits.tracer->visit(visits.rc, x, y, k, uint32_t(walks));
          const int count = visits.tracer->cameraPath.count;
          ASSERT_TRUE(count == 2 || count == 3) << count;
          ++walks;
          onwards += count == 3;
        }
    EXPECT_NEAR(double(onwards) / walks, albedo, 0.002);
  }
}

TEST(Bidirectional, ALightSubpathsIndexIsAScrambleOfItsVisit) {
  // A bijection of the frame's visits...
  for (uint64_t visits : {1ull, 2ull, 3ull, 1000ull, 1024ull, 204800ull}) {
    SCOPED_TRACE(visits);
    std::vector<bool> seen(visits, false);
    for (uint64_t v = 0; v < visits; ++v) {
      const uint32_t i = lightSubpathIndex(v, visits);
      ASSERT_LT(i, visits);
      ASSERT_FALSE(seen[i]) << v;
      seen[i] = true;
    }
  }
  // ... that gives the 200 visits of a pixel of a 32 x 32 image, a pixel count apart, indices of
  // many residues modulo the pixel count, not one.
  const uint64_t pixels = 1024, visits = pixels * 200;
  for (uint64_t pixel : {0ull, 1ull, 517ull, 1023ull}) {
    std::vector<bool> residue(pixels, false);
    int distinct = 0;
    for (uint64_t k = 0; k < 200; ++k) {
      const uint32_t r = lightSubpathIndex(pixel + k * pixels, visits) % pixels;
      distinct += !residue[r];
      residue[r] = true;
    }
    EXPECT_GT(distinct, 150) << pixel;
  }
}

TEST(Bidirectional, ARenderIsRepeatable) {
  // Each visit's light subpath follows from the visit, not from the order the workers take
  // them: a second render in the process gives the same image, up to the order of the splat sums.
  std::vector<Color> images[2];
  for (std::vector<Color>& image : images) {
    Scene scene(8);
    scene.box();
    scene.omni(0.0, 0.5, -3.0, 3.0f);
    image = scene.image(nyra_NewGI::modeBidirectional);
  }
  EXPECT_GT(mean(images[0], 0, 0, kW, kH), 0.1);
  for (size_t i = 0; i < images[0].size(); ++i) {
    ASSERT_NEAR(images[1][i].r, images[0][i].r, 1e-4f * images[0][i].r) << i;
    ASSERT_NEAR(images[1][i].g, images[0][i].g, 1e-4f * images[0][i].g) << i;
  }
}

TEST(Bidirectional, SubpathsEndAtEmittersEscapesAndEightVertices) {
  struct Case {
    const char* name;
    int walls;  // 0 none, 1 a surface without a BSDF ahead, 2 a closed white box
    int cameraCount, lightCount, cameraLastFlags;
  };
  const Case cases[] = {
      // An escape is the camera path's last vertex; the light path does not count its own.
      {"nothing to meet", 0, 2, 1, vertexEscaped},
      // A surface without a BSDF is an emitter: the camera path ends on it.
      {"an emitter ahead", 1, 2, 1, vertexEmitterHit},
      // White walls never end a walk: both subpaths stop at 8 vertices.
      {"a closed white box", 2, 8, 8, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene scene(1);
    scene.omni(0.0, 0.0, -2.0, 1.0f);
    if (c.walls == 1) scene.plane(0, 0, -4.0, 0, 0, 1, nullptr);
    if (c.walls == 2) {
      Matte* white = scene.matte(Color(1.0f, 1.0f, 1.0f));
      for (int axis = 0; axis < 3; ++axis)
        for (double side : {-1.0, 1.0}) {
          double p[3] = {0, 0, -2.0}, n[3] = {0, 0, 0};
          p[axis] += side * 3.0;
          n[axis] = -side;
          scene.plane(p[0], p[1], p[2], n[0], n[1], n[2], white);
        }
    }
    Visits visits(scene);
    for (int k = 0; k < 20; ++k) {
      visits.tracer->visit(visits.rc, kW / 2, kH / 2, k, uint32_t(k));
      const PathRecord& camera = visits.tracer->cameraPath;
      ASSERT_EQ(camera.count, c.cameraCount) << k;
      EXPECT_EQ(camera.vertices[camera.count - 1].flags & (vertexEscaped | vertexEmitterHit), c.cameraLastFlags) << k;
      EXPECT_EQ(visits.tracer->lightPath.count, c.lightCount) << k;
    }
  }
}

TEST(LightTracing, ALightSplitInTwoHalvesGivesTheSameImage) {
  Scene one(4), two(4);
  one.box();
  one.omni(0.0, 0.5, -3.0, 3.0f);
  two.box();
  two.omni(0.0, 0.5, -3.0, 1.5f);
  two.omni(0.0, 0.5, -3.0, 1.5f);
  const std::vector<Color> a = one.image(nyra_NewGI::modeLightTracing);
  const std::vector<Color> b = two.image(nyra_NewGI::modeLightTracing);
  EXPECT_GT(mean(a, 0, 0, kW, kH), 0.1);
  // The same paths leave the one light or either half: only the order of the sums differs.
  for (size_t i = 0; i < a.size(); ++i) {
    ASSERT_NEAR(b[i].r, a[i].r, 1e-4f * (1.0f + a[i].r)) << i;
    ASSERT_NEAR(b[i].g, a[i].g, 1e-4f * (1.0f + a[i].g)) << i;
  }
}

TEST(LightTracing, AFullyTransparentPaneChangesNothing) {
  Scene open(4), pane(4);
  for (Scene* s : {&open, &pane}) {
    s->box();
    s->omni(0.0, 0.5, -3.0, 3.0f);
  }
  Matte* glass = pane.matte(Color(0.6f, 0.6f, 0.6f));
  glass->clear = Color(1.0f, 1.0f, 1.0f);
  pane.plane(0, 0, -1.0, 0, 0, 1, glass);
  expectSameLight(open.image(nyra_NewGI::modeLightTracing), pane.image(nyra_NewGI::modeLightTracing), 0.04);
}

TEST(LightTracing, OnlyTheLitSideOfASurfaceIsSeen) {
  struct Case {
    const char* name;
    double lightZ;
    bool lit;
  };
  // A wall across the view 2 in front of the camera, the light on the camera's side or behind.
  for (const Case& c : {Case{"lit side towards the camera", -1.0, true}, Case{"lit side away", -3.0, false}}) {
    SCOPED_TRACE(c.name);
    Scene scene(4);
    scene.plane(0, 0, -2.0, 0, 0, 1, scene.matte(Color(0.6f, 0.6f, 0.6f)));
    scene.omni(0.0, 0.0, c.lightZ, 1.0f);
    const std::vector<Color> image = scene.image(nyra_NewGI::modeLightTracing);
    const double m = mean(image, 0, 0, kW, kH);
    if (c.lit)
      EXPECT_GT(m, 0.05);
    else
      EXPECT_EQ(m, 0.0);
  }
}

TEST(LightTracing, NoLightsAddNothing) {
  Scene scene(4);
  scene.box();
  scene.environment(Color(0.3f, 0.3f, 0.3f));
  const std::vector<Color> image = scene.image(nyra_NewGI::modeLightTracing);
  EXPECT_EQ(mean(image, 0, 0, kW, kH), 0.0);
}

// Maps a point to the image position (x, y) of its first two coordinates.
struct FlatCamera : NyraCamera {
  int computeRay(double, double, double, float, float, TraceRay&, double&, double&, Vector*, Color*) override { return 0; }
  int mapPointToScreen(const NyraContext&, const TracePoint& p, float& sx, float& sy) override {
    sx = float(p.x);
    sy = float(p.y);
    return 1;
  }
};

// FlatCamera's rays: parallel, along -z through (x, y, 0), a pixel apart.
struct ParallelFlatCamera : FlatCamera {
  int computeRay(double x, double y, double, float, float, TraceRay& ray, double& minDistance, double& maxDistance,
                 Vector derivatives[4], Color*) override {
    ray.p = TracePoint(x, y, 0.0);
    ray.dir = Vector(0.0f, 0.0f, -1.0f);
    minDistance = 0.0;
    maxDistance = 1e18;
    derivatives[0] = Vector(1.0f, 0.0f, 0.0f);
    derivatives[1] = Vector(0.0f, 1.0f, 0.0f);
    derivatives[2] = derivatives[3] = Vector(0.0f, 0.0f, 0.0f);
    return 1;
  }
};

TEST(CameraView, AnEmissionPointAtTheImagesVeryCornerIsNotSplatted) {
  // Emission points of a light's surface under the camera at the origin, splatted where the flat
  // camera maps them: all but the one at exactly (0, 0) and the one facing away.
  Scene scene(1);
  ParallelFlatCamera camera;
  scene.sequence.renderCamera = &camera;
  Visits visits(scene);
  struct Case {
    Vector position, normal;
    bool seen;
  } cases[] = {
      {Vector(0.0f, 0.0f, -1.0f), Vector(0.0f, 0.0f, 1.0f), false},
      {Vector(0.0f, 0.5f, -1.0f), Vector(0.0f, 0.0f, 1.0f), true},
      {Vector(0.5f, 0.0f, -1.0f), Vector(0.0f, 0.0f, 1.0f), true},
      {Vector(3.0f, 4.0f, -1.0f), Vector(0.0f, 0.0f, 1.0f), true},
      {Vector(3.0f, 4.0f, -1.0f), Vector(0.0f, 0.0f, -1.0f), false},
  };
  for (const Case& c : cases) {
    float x = -1.0f, y = -1.0f;
    Color splat(0.0f, 0.0f, 0.0f);
    const bool seen =
        visits.view->emissionSplat(visits.rc, c.position, c.normal, 2.0f, Color(1.0f, 1.0f, 1.0f), x, y, splat);
    EXPECT_EQ(seen, c.seen) << c.position.x << "," << c.position.y;
    if (!seen) continue;
    EXPECT_EQ(x, c.position.x);
    EXPECT_EQ(y, c.position.y);
    EXPECT_GT(splat.g, 0.0f);
  }
}

// A Matte that records the directions it is evaluated towards.
struct RecordingMatte : Matte {
  std::vector<Vector> directions;
  Color eval(const NyraContext& rc, const Vector& dir, Color& light, Color& original, float p, int f) override {
    directions.push_back(dir);
    return Matte::eval(rc, dir, light, original, p, f);
  }
};

TEST(Bidirectional, OnlyPairsBelowEightVerticesAreJoinedAndACoincidentLightVertexEndsItsRow) {
  // Two subpaths of 8 vertices made by hand, the camera's at z = -2 and the light's at z = -4,
  // every surface facing +z. A light vertex's BRDF is evaluated towards each camera vertex it
  // is joined to: its directions tell the pairs.
  struct Case {
    const char* name;
    int light, camera;  // light vertex `light` moved `offset` along z from camera vertex `camera`
    float offset;
  } cases[] = {{"apart", -1, 0, 0.0f},
               {"light vertex 3 within 1e-6 of camera vertex 2", 3, 2, 5e-7f},
               {"light vertex 3 just beyond 1e-6 of camera vertex 2", 3, 2, 2e-6f},
               {"light vertex 0 within 1e-6 of camera vertex 5", 0, 5, 5e-7f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene scene(1);
    Visits visits(scene);
    BidirectionalTracer& tracer = *visits.tracer;
    RecordingMatte mattes[2][8];
    Vector places[2][8];
    for (int side = 0; side < 2; ++side) {
      PathRecord& path = side == 0 ? tracer.cameraPath : tracer.lightPath;
      path.reset();
      path.count = 8;
      for (int k = 0; k < 8; ++k) {
        places[side][k] = side == 0 ? Vector(-1.0f + 0.3f * k, 0.2f * k - 0.7f, -2.0f)
                                    : Vector(1.0f - 0.25f * k, 0.5f - 0.3f * k, -4.0f);
        if (side == 0 && k == 0) places[0][0] = visits.view->position.toVector();
      }
    }
    if (c.light >= 0) places[1][c.light] = places[0][c.camera] + Vector(0.0f, 0.0f, c.offset);
    for (int side = 0; side < 2; ++side) {
      PathRecord& path = side == 0 ? tracer.cameraPath : tracer.lightPath;
      for (int k = 0; k < 8; ++k) {
        PathVertex& v = path.vertices[k];
        v.position = places[side][k];
        v.layerWeight = Color(1.0f, 1.0f, 1.0f);
        v.inverseChoice = 1.0f;
        v.areaDensity = 1.0f;
        v.dirDensity = 2.0f;
        (side == 0 ? tracer.cameraBeta : tracer.lightBeta)[k] = Color(1.0f, 1.0f, 1.0f);
        if (k == 0) continue;  // the camera and a point light
        v.normal = Vector(0.0f, 0.0f, 1.0f);
        v.brdf = v.chosenBRDF = &mattes[side][k];
        v.context = visits.rc.newSpawnContext(0, Color(1.0f, 1.0f, 1.0f), 0, v.normal);
        v.context->point = TracePoint(v.position);
        v.context->normal = v.context->gnormal = v.normal;
      }
    }
    tracer.lightCount = 1;
    visits.splats.scratch = Color(1.0f, 1.0f, 1.0f);
    tracer.connectAll(Color(1.0f, 1.0f, 1.0f));
    // The pairs joined: row i holds the light vertices j >= 1 joined to camera vertex i.
    std::vector<std::vector<int>> rows(8);
    for (int j = 1; j < 8; ++j)
      for (const Vector& d : mattes[1][j].directions)
        for (int i = 0; i < 8; ++i)
          if ((normalize0(places[0][i] - places[1][j]) - d).lengthSqr() < 1e-8f) rows[size_t(i)].push_back(j);
    for (int i = 0; i < 8; ++i)
      for (int j : rows[size_t(i)]) EXPECT_LT(i + j, 8) << i << "," << j;
    // Joined camera vertices to every light vertex they see, up to seven vertices.
    const auto upTo = [](int n) {
      std::vector<int> r;
      for (int j = 1; j <= n; ++j) r.push_back(j);
      return r;
    };
    for (int i = 1; i < 8; ++i) {
      std::vector<int> want = upTo(7 - i);
      if (c.light == 3 && i == 2) want = upTo(c.offset < 1e-6f ? 2 : 5);
      if (c.light == 3 && i != 2) want.erase(std::remove(want.begin(), want.end(), 3), want.end());  // grazing
      if (c.light == 0 && i == 5) want.clear();
      EXPECT_EQ(rows[size_t(i)], want) << "camera vertex " << i;
    }
  }
}

// A light with a surface that answers fixed densities: 2 pi over its area, 2 cos.
struct SurfaceLight : LightInterface {
  PluginBase* getPlugin() override { return nullptr; }
  Color illuminate(const NyraContext&, BRDFSampler&, IrradSample*) override { return Color(0.0f, 0.0f, 0.0f); }
  void getPhotonBounds(const void* ray, float& first, float& second) override {
    const auto* rc = static_cast<const NyraContext*>(ray);
    first = 0.5f;
    second = 2.0f * float(std::fabs(dot(rc->normal, rc->dir)));
  }
};

TEST(Bidirectional, ACameraPathMeetsTheLightsWhenTheChosenOneEmitsNothing) {
  // A camera ray straight onto a light's surface, with no light subpath: the hit counts while the
  // scene has lights (the chosen one gave no light path), not in a scene without any.
  for (int lights : {2, 0}) {
    SCOPED_TRACE(lights);
    Scene scene(1);
    Visits visits(scene);
    BidirectionalTracer& tracer = *visits.tracer;
    SurfaceLight emitter;
    tracer.lightPath.reset();
    PathRecord& camera = tracer.cameraPath;
    camera.reset();
    camera.count = 2;
    PathVertex& eye = camera.vertices[0];
    eye.position = visits.view->position.toVector();
    eye.direction = Vector(0.0f, 0.0f, -1.0f);
    eye.areaDensity = 1.0f;
    eye.dirDensity = 1.0f;
    PathVertex& hit = camera.vertices[1];
    hit.position = eye.position + Vector(0.0f, 0.0f, -2.0f);
    hit.normal = Vector(0.0f, 0.0f, 1.0f);
    hit.colour = Color(0.5f, 0.5f, 0.5f);
    hit.flags = vertexEmitterHit;
    hit.emitter = &emitter;
    hit.context = visits.rc.newSpawnContext(0, Color(1.0f, 1.0f, 1.0f), 0, hit.normal);
    hit.context->point = TracePoint(hit.position);
    hit.context->normal = hit.normal;
    hit.context->dir = eye.direction;
    tracer.cameraBeta[0] = tracer.cameraBeta[1] = Color(1.0f, 1.0f, 1.0f);
    tracer.lightCount = lights;
    const Color c = tracer.connectAll(Color(1.0f, 1.0f, 1.0f));
    if (lights > 0)
      EXPECT_GT(c.g, 0.0f);
    else
      EXPECT_EQ(c.g, 0.0f);
    EXPECT_LE(c.g, 0.5f);
  }
}

TEST(CameraView, PointsOutsideTheImageOrAtItsVeryCornerAreNotSeen) {
  TestSequence sequence;
  sequence.options.imgWidth = kW;
  sequence.options.imgHeight = kH;
  FlatCamera camera;
  sequence.renderCamera = &camera;
  NyraPluginRenderer renderer;
  renderer.init(nullptr);
  NyraFrameData frame;
  frame.reset();
  ASSERT_TRUE(renderer.beginSequence(&sequence));
  ASSERT_TRUE(renderer.beginFrame(&frame));
  const NyraContext* rc = renderer.getContextAt(0);
  ASSERT_NE(rc, nullptr);
  CameraView view(&renderer, *rc);
  struct Case {
    double x, y;
    bool seen;
  };
  const Case cases[] = {{0.0, 0.0, false}, {0.0, 0.5, true},   {0.5, 0.0, true},  {31.5, 31.5, true},
                        {-0.01, 3.0, false}, {3.0, -0.01, false}, {32.5, 3.0, false}, {3.0, 32.5, false}};
  for (const Case& c : cases) {
    float x = -1.0f, y = -1.0f;
    EXPECT_EQ(view.project(*rc, TracePoint(c.x, c.y, -1.0), x, y), c.seen) << c.x << "," << c.y;
  }
  renderer.endFrame();
  renderer.endSequence();
}

}  // namespace
