// One render thread's kernel against the bucket renderer: a ball and a box on an infinite floor
// before a mesh wall, all of MtlKelvan over the diffuse BRDF, under an omni light and a direct
// light with GI off. The kernel takes the image pixel level by pixel level through its camera
// packets, the engine's ray server and its shading; every pixel's mean must be the bucket
// renderer's pixel. The same through the pass control: packets of the engine's task, traced by
// the kernel and merged back, refine the core's frame buffer level by level.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "plugins/engines/rt/pixelpipes.h"
#include "plugins/engines/rt/renderdata.h"
#include "plugins/engines/rt/rt_test_util.h"
#include "plugins/lights/base/light_test_scene.h"
#include "raytrees/rayserver.h"
#include "sdk/params/list_params.h"
#include "sdk/utils/testing/quiet_progress.h"
#include "tests/plugins/scene_render.h"

namespace NUtils {
namespace {

constexpr int kWidth = 32, kHeight = 24;

// The wall's faces: the plane y = 2 facing the camera, as a mesh of two triangles.
struct WallOwner : GeometryGenerator {
  void setIntersectionData(const RayQuery&, IntersectionData& data) override {
    data.normal = data.gnormal = Vector(0.0f, -1.0f, 0.0f);
    data.material = material;
  }
  MaterialInterface* material = nullptr;
};

// Adds each pixel's colour of the sample lists.
struct PixelSums : RTSampleListReceiver {
  void receiveSampleList(uint32_t, uint32_t entries, uint32_t, const uint8_t* list, size_t length) override {
    ASSERT_EQ(length, sampleListLength(entries));
    for (uint32_t i = 0; i < entries; i++) {
      const uint8_t* e = list + 16 + 16 * i;
      const int x = e[0] | e[1] << 8, y = e[2] | e[3] << 8;
      ASSERT_TRUE(x < kWidth && y < kHeight) << x << ", " << y;
      float rgb[3];
      std::memcpy(rgb, e + 4, 12);
      Color& sum = sums[size_t(y * kWidth + x)];
      sum += Color(rgb[0], rgb[1], rgb[2]);
      counts[size_t(y * kWidth + x)]++;
    }
  }
  std::vector<Color> sums = std::vector<Color>(kWidth * kHeight, Color(0.0f, 0.0f, 0.0f));
  std::vector<int> counts = std::vector<int>(kWidth * kHeight, 0);
};

// The renderer as the pass control sees it: the core's sequence record (its frame buffer), 16
// paths a sample, a path limit with auto-stop.
struct PassHost : RTPassRenderer {
  NyraSequenceData* sequence = nullptr;
  int paths = 0;
  std::vector<int> stops;
  bool isDistributed() const override { return false; }
  bool hasLocalImage() const override { return true; }
  int renderThreadCount() const override { return 1; }
  void setFrameRegion(int, int, int, int) override {}
  bool autoStop() const override { return true; }
  bool stopped() const override { return !stops.empty(); }
  int maxPaths() const override { return paths; }
  RTTraceSettings traceSettings() const override {
    RTTraceSettings s;
    s.samplesPerPixel = 16;
    return s;
  }
  NyraSequenceData* sequenceData() override { return sequence; }
  void stopRendering(int reason) override { stops.push_back(reason); }
};

// Sends each sample list back through the core's result transfer, as a render server's are.
struct ResultTransfer : RTSampleListReceiver {
  ResultTransfer(NyraCore& c, int h) : core(c), handle(h) {}
  void receiveSampleList(uint32_t, uint32_t entries, uint32_t generation, const uint8_t* list,
                         size_t length) override {
    uint32_t answer[2];
    EXPECT_EQ(core.setRenderData(answer, handle, int(entries), 0, int(generation), list, length), kTaskWork);
  }
  NyraCore& core;
  int handle;
};

class KernelRender : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* lib : {"nyra_LightOmni.so", "nyra_LightDirect.so", "nyra_BRDFDiffuse.so", "nyra_MtlKelvan.so"})
      ASSERT_TRUE(scene.load(NyraLightTest::pluginPath(lib))) << lib;
    NyraPluginInterface* omni = scene.add("LightOmni");
    NyraPluginInterface* direct = scene.add("LightDirect");
    Plugin* diffusePlugin = scene.manager.newPlugin("BRDFDiffuse", nullptr, 0);
    Plugin* kelvanPlugin = scene.manager.newPlugin("MtlKelvan", nullptr, 0);
    ASSERT_TRUE(omni && direct && diffusePlugin && kelvanPlugin);
    auto* diffuse = static_cast<NyraPluginInterface*>(diffusePlugin->newInterface(EXT_NYRA_PLUGIN));
    scene.set(omni, std::make_unique<DefTransformParam>("transform", Transform(Matrix(1), Vector(-1.5f, -1.0f, 2.5f))));
    scene.set(omni, std::make_unique<DefColorParam>("color", Color(6.0f, 6.0f, 5.0f)));
    // The direct light shines along -z of its frame: down, away from the camera and to the left.
    const Vector w = normalize(Vector(0.6f, 0.5f, 1.0f));
    const Vector u = normalize(crossProduct(Vector(0.0f, 0.0f, 1.0f), w));
    scene.set(direct, std::make_unique<DefTransformParam>("transform", Transform(Matrix(u, crossProduct(w, u), w), Vector(0.0f, 0.0f, 0.0f))));
    scene.set(direct, std::make_unique<DefColorParam>("color", Color(0.3f, 0.4f, 0.5f)));
    scene.set(diffuse, std::make_unique<DefColorParam>("color", Color(0.8f, 0.7f, 0.6f)));
    auto brdfs = std::make_unique<DefPluginListParam>("brdfs");
    brdfs->setCount(1);
    brdfs->setPlugin(0, diffusePlugin);
    auto* kelvanPart = static_cast<NyraPluginInterface*>(kelvanPlugin->newInterface(EXT_NYRA_PLUGIN));
    scene.set(kelvanPart, std::move(brdfs));
    kelvan = static_cast<MaterialInterface*>(kelvanPlugin->newInterface(EXT_MATERIAL));
    ASSERT_NE(kelvan, nullptr);
    wall.material = kelvan;

    shape(NyraShadingTest::TestShape::plane, 0.0, 0.0, 0.0, 1.0);
    shape(NyraShadingTest::TestShape::sphere, -0.6, 0.3, 0.5, 0.5);
    shape(NyraShadingTest::TestShape::box, 0.7, 0.6, 0.35, 0.35);

    // A camera at (0, -4, 1.5) looking along +y and a little down.
    const Vector back = normalize(Vector(0.0f, -1.0f, 0.3f));
    const Vector right(1.0f, 0.0f, 0.0f);
    Transform camToWorld(Matrix(right, crossProduct(back, right), back), Vector(0.0f, -4.0f, 1.5f));
    Transform worldToCam = camToWorld;
    worldToCam.makeInverse();
    scene.frame.bmpWidth = kWidth;
    scene.frame.bmpHeight = kHeight;
    scene.frame.fov = 1.1f;
    scene.frame.camToWorld = TraceTransform(camToWorld);
    scene.frame.worldToCam = TraceTransform(worldToCam);
    scene.sequence.numThreads = 1;
    initQuasiRandomTables();
  }

  void shape(NyraShadingTest::TestShape::Kind kind, double x, double y, double z, double size) {
    auto s = std::make_unique<NyraShadingTest::TestShape>();
    s->kind = kind;
    s->c[0] = x, s->c[1] = y, s->c[2] = z;
    s->radius = size;
    s->material = kelvan;
    shapes.push_back(std::move(s));
  }

  // The scene's shapes and the wall's two faces into a ray server, built for one thread.
  template <class Server>
  void fill(Server& server) {
    int id = 1;
    for (const auto& s : shapes) {
      s->id = id;
      s->owner = static_cast<GeometryGenerator*>(s.get());
      server.addUnboundedPrimitive(s.get(), static_cast<GeometryGenerator*>(s.get()), id++);
    }
    const float a[3] = {-30, 2, -1}, b[3] = {30, 2, -1}, c[3] = {30, 2, 30}, d[3] = {-30, 2, 30};
    server.addStaticTriangle(static_cast<GeometryGenerator*>(&wall), id, a, b, c);
    server.addStaticTriangle(static_cast<GeometryGenerator*>(&wall), id + 1, a, c, d);
    server.buildAccelerators(1, nullptr, nullptr, nullptr);
  }

  bool beginFrame(RayServerInterface& server) {
    if (!scene.renderer.beginSequence(&scene.sequence)) return false;
    setShadingRayServer(&scene.renderer, &server);
    ShadingServices* s = getShadingServices(&scene.renderer);
    if (!s) return false;
    s->environment = nullptr;
    s->environmentColor = Color(0.05f, 0.1f, 0.2f);
    s->giOn = 0;
    return scene.renderer.beginFrame(&scene.frame) != 0;
  }
  void endFrame() {
    scene.renderer.endFrame();
    scene.renderer.endSequence();
  }

  // The bucket renderer's image: a grid of 16 x 16 camera rays a pixel through the core's server.
  std::vector<Color> bucketImage() {
    DefaultRayServer core;
    fill(core);
    scene.sequence.imageSampler.type = 0;
    scene.sequence.imageSampler.fixed_subdivs = 16;
    std::vector<Color> pixels;
    if (!beginFrame(core)) return pixels;
    NyraImageData image;
    const bool ok = scene.renderer.renderImage(&image) != 0;
    endFrame();
    if (!ok) return pixels;
    for (int y = 0; y < kHeight; y++)
      for (int x = 0; x < kWidth; x++) {
        float rgb[3] = {-1, -1, -1};
        scene.pixel(nullptr, x, y, rgb);
        pixels.push_back(Color(rgb[0], rgb[1], rgb[2]));
      }
    return pixels;
  }

  // The kernel's image: `levels` pixel levels, each a bundle of `spp` samples a pixel, through one
  // thread's camera packets, trace and shading tasks over the engine's server, which is the
  // core's shading server (so the kernel's shadow rays alone find the blockers of the lights).
  std::vector<Color> kernelImage(int levels, int spp) {
    RTRayserver engine;
    fill(engine);
    std::vector<Color> pixels;
    if (!beginFrame(engine)) return pixels;
    RTImageBuffer image;
    image.width = kWidth;
    image.height = kHeight;
    image.allocate(1);
    image.ackEvents.push_back(std::make_unique<Event>());
    PixelSums sums;
    ShadingServices* services = getShadingServices(&scene.renderer);
    for (int level = 0; level < levels; level++) {
      RenderDataPacket bundle;
      rt_test::uniformBundle(bundle, image.levelStart[64] + uint64_t(level) * kWidth * kHeight, kWidth * kHeight,
                             uint32_t(spp));
      EXPECT_EQ(rt_test::runThreadKernel(image, engine, &scene.renderer, services->lightManager, &sums, bundle), nullptr);
    }
    endFrame();
    for (size_t i = 0; i < sums.sums.size(); i++) {
      EXPECT_EQ(sums.counts[i], levels) << "pixel " << i;
      const float n = float(std::max(sums.counts[i], 1));
      pixels.push_back(sums.sums[i] / n);
    }
    return pixels;
  }

  // The engine's image through the core with the RT renderer as its global light manager, on
  // `threads` render threads with their default pipelines, until the path limit of `passes` passes
  // of 16 paths stops it. Each pixel's sample count goes to `samples`.
  std::vector<Color> engineImage(int threads, int passes, std::vector<uint32_t>& samples, rt_test::StopReasons& stops) {
    RTRayserver server;
    fill(server);
    RTRenderer engine;
    NUtils::testing::QuietProgressCallback progress;
    scene.sequence.numThreads = threads;
    scene.sequence.progress = &progress;
    scene.sequence.globalLightManager = &engine;
    scene.sequence.giEngineKind = 2;
    scene.sequence.rayServer = &server;
    engine.separateWindow = 0;
    engine.setStopCallback(&stops);
    engine.setSamplesPerPixel(16);
    engine.setMaskThreshold(0.0f);  // every pixel in every pass
    engine.setMaxPaths(passes * 16);
    engine.setAutoStop(1);
    std::vector<Color> pixels;
    if (beginFrame(server)) {
      NyraImageData image;
      EXPECT_TRUE(scene.renderer.renderImage(&image));
      pixels = frameImage();
    }
    endFrame();
    const SubSamplesBuffer<RTBufferColor>& acc = engine.data()->imageBuffer.viewerLink.accumulationImage();
    samples.clear();
    for (int y = 0; y < kHeight; y++)
      for (int x = 0; x < kWidth; x++) samples.push_back(acc.elements()[y * acc.header()->width + x].count);
    scene.sequence.globalLightManager = nullptr;
    scene.sequence.giEngineKind = 0;
    scene.sequence.rayServer = nullptr;
    scene.sequence.progress = nullptr;
    return pixels;
  }

  // The frame buffer's colour image.
  std::vector<Color> frameImage() {
    std::vector<Color> pixels;
    for (int y = 0; y < kHeight; y++)
      for (int x = 0; x < kWidth; x++) {
        float rgb[3] = {-1, -1, -1};
        EXPECT_TRUE(scene.pixel(nullptr, x, y, rgb));
        pixels.push_back(Color(rgb[0], rgb[1], rgb[2]));
      }
    return pixels;
  }

  plugin_testing::SceneRender scene{kWidth, kHeight};
  std::vector<std::unique_ptr<NyraShadingTest::TestShape>> shapes;
  WallOwner wall;
  MaterialInterface* kelvan = nullptr;
};

// Each pixel of the kernel's image lies within 2e-3 + 0.2 x its spread of the bucket renderer's,
// the spread being how far the bucket image's pixel lies from its 8 neighbours: on flat ground the
// two agree closely, across an edge (a shadow's included) the two sample sets of 256 and 128 rays
// cover the pixel a little differently. A shadow the kernel missed or a light counted twice is 0.1
// to 0.3 off.
void expectTheBucketImage(const std::vector<Color>& got, const std::vector<Color>& want) {
  ASSERT_EQ(got.size(), want.size());
  auto largest = [](const Color& a, const Color& b) {
    return std::max({std::fabs(a.r - b.r), std::fabs(a.g - b.g), std::fabs(a.b - b.b)});
  };
  float contrast = 0.0f;
  int flat = 0;
  for (int y = 0; y < kHeight; y++)
    for (int x = 0; x < kWidth; x++) {
      const size_t i = size_t(y * kWidth + x);
      float spread = 0.0f;
      for (int dy = -1; dy <= 1; dy++)
        for (int dx = -1; dx <= 1; dx++) {
          const int nx = std::clamp(x + dx, 0, kWidth - 1), ny = std::clamp(y + dy, 0, kHeight - 1);
          spread = std::max(spread, largest(want[i], want[size_t(ny * kWidth + nx)]));
        }
      contrast = std::max(contrast, spread);
      const float d = largest(got[i], want[i]);
      SCOPED_TRACE(::testing::Message() << "pixel " << x << ", " << y << " spread " << spread);
      EXPECT_LT(d, 2e-3f + 0.2f * spread);
      if (spread < 0.05f) flat++;
    }
  EXPECT_GT(flat, kWidth * kHeight / 4) << "pixels held to within 0.012";
  EXPECT_GT(contrast, 0.3f) << "the image has its edges and shadows";
}

// The bucket renderer's pixel: the mean of a 16 x 16 grid of camera rays through it; the kernel's:
// the mean of 8 levels of 16 quasi-random samples.
TEST_F(KernelRender, EveryPixelsMeanIsTheBucketRenderersPixel) {
  const std::vector<Color> want = bucketImage();
  ASSERT_EQ(want.size(), size_t(kWidth * kHeight));
  expectTheBucketImage(kernelImage(8, 16), want);
}

// Packets of the engine's task, through the core's getRenderData, traced by one thread's kernel
// and sent back through the core's result transfer, cycle by cycle as render thread 0 runs them.
// After the first level each 8 x 8 tile has its sample at its top-left pixel and the bilinear
// preview fills the frame buffer between; after 8 passes of 16 paths (the first the 64 tile levels)
// the path limit stops the render and the frame buffer holds the bucket renderer's image. A noise
// threshold of 0 keeps every pixel in the adaptive sweeps.
TEST_F(KernelRender, PacketsOfTheTaskRefineTheFrameBufferLevelByLevelToTheBucketImage) {
  constexpr int kPasses = 8;
  const std::vector<Color> want = bucketImage();
  ASSERT_EQ(want.size(), size_t(kWidth * kHeight));
  RTRayserver engine;
  fill(engine);
  ASSERT_TRUE(beginFrame(engine));
  PassHost host;
  host.sequence = &scene.sequence;
  host.paths = kPasses * 16;
  RTRendererData data(&host);
  RTImageBuffer& image = data.imageBuffer;
  image.start(kWidth, kHeight, 0, &host, 0, 0);
  image.setMaskThreshold(0.0f);
  data.taskHandle = scene.renderer.registerDistributedTask(&data);
  ASSERT_GE(data.taskHandle, 1);
  ResultTransfer transfer(scene.renderer, data.taskHandle);
  GlobalLightManager* lights = getShadingServices(&scene.renderer)->lightManager;
  const SubSamplesBuffer<RTBufferColor>& acc = image.viewerLink.accumulationImage();
  const int stride = acc.header()->width;
  auto mean = [&](int x, int y) { return recordMean(acc.elements()[y * stride + x]); };

  int packets = 0, waits = 0;
  for (;;) {
    image.update(true, 0);
    uint64_t requester = 0;
    void* block = nullptr;
    int length = 0;
    const int answer = scene.renderer.getRenderData(&requester, data.taskHandle, 0, 0, 0, &block, &length, 0);
    if (answer == kTaskStop) break;
    ASSERT_LT(waits, 3) << "the stop is reported on the update after the last results";
    if (answer == kTaskWait) {
      waits++;
      continue;
    }
    ASSERT_EQ(answer, kTaskWork);
    RenderDataPacket packet;
    ASSERT_TRUE(packet.view(block, size_t(length)));
    const char* error = rt_test::runThreadKernel(image, engine, &scene.renderer, lights, &transfer, packet);
    std::free(block);
    ASSERT_EQ(error, nullptr) << error;
    ASSERT_LT(++packets, 1000);
    if (packets != 1) continue;

    // The first level: one sample a tile, at its top-left pixel.
    ASSERT_TRUE(image.harvest());
    for (int y = 0; y < kHeight; y++)
      for (int x = 0; x < kWidth; x++)
        ASSERT_EQ(acc.elements()[y * stride + x].count, x % 8 == 0 && y % 8 == 0 ? 1u : 0u) << x << ", " << y;
    // The preview: linear between the sampled pixels, and beyond the last sampled row and column
    // their colours.
    const std::vector<Color> preview = frameImage();
    const int lastX = 8 * ((kWidth - 1) / 8), lastY = 8 * ((kHeight - 1) / 8);
    float detail = 0.0f;
    for (int y = 0; y < kHeight; y++)
      for (int x = 0; x < kWidth; x++) {
        const int x0 = std::min(x / 8 * 8, lastX), y0 = std::min(y / 8 * 8, lastY);
        const int x1 = std::min(x0 + 8, lastX), y1 = std::min(y0 + 8, lastY);
        const float fx = x1 > x0 ? float(x - x0) / 8.0f : 0.0f, fy = y1 > y0 ? float(y - y0) / 8.0f : 0.0f;
        const Color top = mean(x0, y0) * (1.0f - fx) + mean(x1, y0) * fx;
        const Color bottom = mean(x0, y1) * (1.0f - fx) + mean(x1, y1) * fx;
        const Color expected = top * (1.0f - fy) + bottom * fy;
        const Color& got = preview[size_t(y * kWidth + x)];
        EXPECT_NEAR(got.r, expected.r, 1e-5f) << x << ", " << y;
        EXPECT_NEAR(got.g, expected.g, 1e-5f) << x << ", " << y;
        EXPECT_NEAR(got.b, expected.b, 1e-5f) << x << ", " << y;
        detail = std::max(detail, std::fabs(got.r - want[size_t(y * kWidth + x)].r));
      }
    EXPECT_GT(detail, 0.05f) << "the preview is coarser than the image";
  }
  ASSERT_FALSE(host.stops.empty());
  EXPECT_EQ(host.stops.front(), 2);
  EXPECT_EQ(image.viewerLink.passes(), uint32_t(kPasses));
  for (int y = 0; y < kHeight; y++)
    for (int x = 0; x < kWidth; x++) ASSERT_EQ(acc.elements()[y * stride + x].count, uint32_t(kPasses)) << x << ", " << y;
  const std::vector<Color> got = frameImage();
  for (int y = 0; y < kHeight; y++)
    for (int x = 0; x < kWidth; x++) {
      const Color m = mean(x, y), &f = got[size_t(y * kWidth + x)];
      ASSERT_NEAR(f.r, m.r, 1e-6f) << "the frame buffer shows the last harvest, " << x << ", " << y;
      ASSERT_NEAR(f.b, m.b, 1e-6f) << x << ", " << y;
    }
  expectTheBucketImage(got, want);
  scene.renderer.unregisterDistributedTask(data.taskHandle);
  endFrame();
}

// The RT renderer on one and four render threads, its threads asking the engine's task for work
// until the path limit stops the render: every pixel has its 8 passes on both, the two images are
// the same up to the order of the sums (1e-5 of a colour; a sample of 128 more or less moves an
// edge pixel by 1e-3 and more), and both are the bucket renderer's image.
TEST_F(KernelRender, OnOneAndFourRenderThreadsTheEngineRendersTheSameImage) {
  constexpr int kPasses = 8;
  const std::vector<Color> want = bucketImage();
  ASSERT_EQ(want.size(), size_t(kWidth * kHeight));
  std::vector<Color> images[2];
  for (int k = 0; k < 2; k++) {
    const int threads = k == 0 ? 1 : 4;
    SCOPED_TRACE(::testing::Message() << threads << " render threads");
    std::vector<uint32_t> samples;
    rt_test::StopReasons stops;
    images[k] = engineImage(threads, kPasses, samples, stops);
    ASSERT_EQ(images[k].size(), want.size());
    ASSERT_FALSE(stops.reasons.empty());
    EXPECT_EQ(stops.reasons.front(), 2);
    for (size_t i = 0; i < samples.size(); i++) ASSERT_EQ(samples[i], uint32_t(kPasses)) << "pixel " << i;
    expectTheBucketImage(images[k], want);
  }
  double largest = 0.0;
  for (size_t i = 0; i < want.size(); i++) {
    const Color& a = images[0][i];
    const Color& b = images[1][i];
    for (const auto& [p, q] : {std::pair{a.r, b.r}, std::pair{a.g, b.g}, std::pair{a.b, b.b}}) {
      const double relative = std::fabs(double(p) - double(q)) / std::max({std::fabs(double(p)), std::fabs(double(q)), 1e-3});
      largest = std::max(largest, relative);
      EXPECT_LE(relative, 1e-5) << "pixel " << i % kWidth << ", " << i / kWidth;
    }
  }
  std::printf("one against four threads: largest relative difference %g\n", largest);
}

}  // namespace
}  // namespace NUtils
