// The plug-in renderer traces its rays through the shading context once a ray server is set.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "core/mapped_surface.h"
#include "core/records.h"
#include "core/renderer.h"
#include "core/shading/interfaces.h"
#include "core/shading/renderer_shading.h"
#include "sdk/region/region_data.h"
#include "sdk/region/region_done.h"
#include "sdk/region/test_channels.h"
#include "tests/plugins/loaded_library.h"
#include "tests/shading/test_rayserver.h"

namespace NyraShadingTest {
namespace {

// Glows with a fixed colour on its front and is empty behind.
struct Glow : BRDFSampler, BSDFSampler {
  Color getDiffuseColor(Color&) override { return Color(0, 0, 0); }
  Color getLightMult(Color& m) override { return m; }
  Color eval(const NyraContext&, const Vector&, Color&, Color&, float, int) override { return Color(0, 0, 0); }
  Color getSelfIllumination(const NyraContext&) override { return Color(0.25f, 0.5f, 0.75f); }
  BRDFSampler* getBRDF(BSDFSide side) override { return side == bsdfSideFront ? this : nullptr; }
};
struct GlowBSDF : BSDFInterface {
  PluginBase* getPlugin() override { return nullptr; }
  BSDFSampler* newBSDF(const NyraContext&, int) override { return &sampler; }
  void deleteBSDF(const NyraContext&, BSDFSampler*) override {}
  Glow sampler;
};

// Renders one image of the frame with the server's shapes through a renderer begun for its
// sequence (the frame stays the renderer's until endFrame).
void renderImageOf(NyraPluginRenderer& renderer, TestRayServer& server, NyraFrameData& frame) {
  setShadingRayServer(&renderer, &server);
  frame.reset();
  ASSERT_EQ(renderer.beginFrame(&frame), 1);
  NyraImageData image;
  ASSERT_EQ(renderer.renderImage(&image), 1);
}

TEST(RendererShading, RaysGoThroughTheContextWithARayServer) {
  NyraPluginRenderer renderer;
  renderer.init(nullptr);
  NyraSequenceData sequence;
  sequence.numThreads = 2;
  ASSERT_EQ(renderer.beginSequence(&sequence), 1);
  ShadingServices* services = getShadingServices(&renderer);
  ASSERT_NE(services, nullptr);
  EXPECT_EQ(services->renderThreads, 2);
  NyraContext* rc = renderer.getContextAt(1);
  ASSERT_NE(rc, nullptr);
  EXPECT_EQ(rc->services, services);

  TestRayServer server;
  GlowBSDF glow;
  auto ball = std::make_unique<TestShape>();
  ball->kind = TestShape::sphere;
  ball->bsdf = &glow;
  server.add(std::move(ball));
  setShadingRayServer(&renderer, &server);

  rc->origin = TracePoint(0, -5, 0);
  rc->dir = Vector(0.0f, 2.0f, 0.0f);  // the renderer's rays need not be of unit length
  EXPECT_EQ(renderer.traceRay(*rc), 1);
  EXPECT_FLOAT_EQ(rc->hitDistance, 4.0);
  EXPECT_FLOAT_EQ(rc->result.color.b, 0.75f);
  EXPECT_FLOAT_EQ(rc->result.alpha.r, 1.0f);
  // A miss takes the renderer's environment (black without a background).
  rc->dir = Vector(0.0f, 0.0f, 1.0f);
  EXPECT_EQ(renderer.traceRay(*rc), 0);
  EXPECT_TRUE(rc->result.color.isBlack());
  EXPECT_FLOAT_EQ(rc->result.transparency.r, 1.0f);

  ASSERT_EQ(renderer.endSequence(), 1);
  EXPECT_EQ(getShadingServices(&renderer), nullptr);
}

// Counts the hits it shades and shades them as the core does.
struct CountingShader : NyraIntersectionShader {
  int hits = 0;
  void shade(NyraContext& rc) override {
    ++hits;
    NyraIntersectionShader::shade(rc);
  }
};

// The sequence's intersection shader shades the hits of traced rays (its base the surface), but
// not those of shadow rays; spawned contexts take no channel fragment.
TEST(RendererShading, TracedHitsGoThroughTheIntersectionShader) {
  NyraPluginRenderer renderer;
  renderer.init(nullptr);
  NyraSequenceData sequence;
  sequence.numThreads = 1;
  CountingShader shader;
  sequence.intersectionShader = &shader;
  ASSERT_EQ(renderer.beginSequence(&sequence), 1);
  TestRayServer server;
  GlowBSDF glow;
  auto ball = std::make_unique<TestShape>();
  ball->kind = TestShape::sphere;
  ball->bsdf = &glow;
  server.add(std::move(ball));
  setShadingRayServer(&renderer, &server);
  NyraContext* rc = renderer.getContextAt(0);
  ASSERT_NE(rc, nullptr);
  rc->origin = TracePoint(0, -5, 0);
  rc->dir = Vector(0.0f, 1.0f, 0.0f);
  EXPECT_EQ(renderer.traceRay(*rc), 1);
  EXPECT_EQ(shader.hits, 1);
  EXPECT_FLOAT_EQ(rc->result.color.b, 0.75f);

  rc->fragment = reinterpret_cast<Fragment*>(rc);  // any non-null marker
  NyraContext* child = rc->newSpawnContext(1, Color(1.0f, 1.0f, 1.0f), rayFlagShadow, Vector(0.0f, 0.0f, 1.0f));
  EXPECT_EQ(child->fragment, nullptr);
  child->origin = TracePoint(0, -5, 0);
  child->dir = Vector(0.0f, 1.0f, 0.0f);
  child->tmax = 100;
  child->traceCurrentRay();
  EXPECT_EQ(shader.hits, 1);
  child->releaseContext();
  rc->fragment = nullptr;
  ASSERT_EQ(renderer.endSequence(), 1);
}

// A shade data that gives its hits the G-buffer id 40 when its flag asks for one.
struct GBufferShadeData : PluginBase {
  struct Part : DefaultNyraShadeData {
    int getGBufferFlag(const NyraContext*) override { return flag; }
    int getObjectID(const NyraContext*) override { return 40; }
    int flag = 1;
  } part;
  PluginInterface* newInterface(InterfaceID id) override { return id == EXT_DEFAULT_SHADE_DATA ? &part : nullptr; }
};

// A shape whose hits carry the render id 7 and a shade data (or none).
struct IdShape : TestShape {
  PluginBase* shadeData = nullptr;
  void setIntersectionData(const RayQuery& r, IntersectionData& data) override {
    TestShape::setIntersectionData(r, data);
    data.objectId = 7;
    data.shadeData = shadeData;
  }
};

// A camera sample writes the node id of its hit into the image's node-id channel: the shade
// data's G-buffer id, else the hit's render id; a miss, and a hit whose shade data's flag asks for
// no G-buffer data, write none.
TEST(RendererShading, CameraSamplesWriteTheNodeIdOfTheirHit) {
  plugin_testing::TestSequence sequence;
  sequence.numThreads = 1;
  sequence.options.imgWidth = 2;
  sequence.options.imgHeight = 2;
  regiontest::TestChannel nodeIds{kElementInt, 116, "ObjectID", regiontest::TestChannel::kOwnValue};
  sequence.channels.append(&nodeIds);
  NyraPluginRenderer renderer;
  renderer.init(nullptr);
  ASSERT_EQ(renderer.beginSequence(&sequence), 1);
  TestRayServer server;
  GlowBSDF glow;
  GBufferShadeData gbuffer;
  IdShape* ball = static_cast<IdShape*>(server.add(std::make_unique<IdShape>()));
  ball->kind = TestShape::sphere;
  ball->bsdf = &glow;
  // The image's channels are the renderer's from its image on.
  NyraFrameData frame;
  renderImageOf(renderer, server, frame);

  NRRegionData region;
  region.addChannel(&nodeIds);
  region.setRegion(0, 0, 1, 1);
  region.allocateBuffers();
  NyraContext* rc = renderer.getContextAt(0);
  ASSERT_NE(rc, nullptr);
  const struct {
    const char* name;
    bool shadeData;
    int flag;
    bool hit;
    int id;
  } cases[] = {
      {"G-buffer id", true, 1, true, 40},
      {"shade data without G-buffer data", true, 0, true, -1},
      {"no shade data", false, 1, true, 7},
      {"a miss", true, 1, false, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ball->shadeData = c.shadeData ? &gbuffer : nullptr;
    gbuffer.part.flag = c.flag;
    Fragment* sample = region.newFragment();
    const int unset = -1;
    sample->setChannel(0, &unset);
    const float noDepth = 1.0f;
    sample->setTriple(kAliasDepth, &noDepth);
    rc->fragment = sample;
    rc->rayLevel = 0;
    rc->origin = TracePoint(0, -5, 0);
    rc->dir = c.hit ? Vector(0.0f, 1.0f, 0.0f) : Vector(0.0f, 0.0f, 1.0f);
    EXPECT_EQ(renderer.traceRay(*rc), c.hit ? 1 : 0);
    rc->fragment = nullptr;
    int id = 0;
    sample->getChannel(0, &id);
    EXPECT_EQ(id, c.id);
    // The hit's depth goes with its G-buffer data: the ball's front lies 4 from the origin.
    float depth = 0.0f;
    sample->getTriple(kAliasDepth, &depth);
    EXPECT_EQ(depth, c.id == -1 ? noDepth : -4.0f);
    region.deleteFragment(sample);
  }
  renderer.endFrame();
  ASSERT_EQ(renderer.endSequence(), 1);
}


// The regions a render reports done, and the highest progress it reported.
struct RegionsSeen : RegionDoneCallback {
  OutputRegion* newOutputRegion(int) override { return new NRRegionData; }
  void deleteOutputRegion(OutputRegion* region, int) override { delete static_cast<NRRegionData*>(region); }
  void regionBegin(OutputRegion* region, int) override { static_cast<NRRegionData*>(region)->allocateBuffers(); }
  void regionDone(OutputRegion* region, int) override {
    RegionRecord rect;
    region->getRegion(rect);
    std::lock_guard<std::mutex> guard(lock);
    done.push_back(rect);
  }
  std::mutex lock;
  std::vector<RegionRecord> done;
};
struct Progress : plugin_testing::Log {
  void SetTotal(int t) override { total = t; }
  void SetProgress(int p) override {
    int seen = highest.load();
    while (p > seen && !highest.compare_exchange_weak(seen, p)) {
    }
  }
  int total = 0;
  std::atomic<int> highest{0};
};

// The last buckets, fewer than the threads, are rendered in pieces that the threads share: every
// pixel is rendered once, each piece lies within its bucket, and the progress counts buckets.
TEST(RendererShading, TheLastBucketsAreSharedInPieces) {
  struct Case {
    int width, height, bucket, threads;
    bool pieces;
  } cases[] = {
      {40, 24, 16, 4, true},   // 3 x 2 buckets, the last ones narrower
      {64, 64, 64, 3, true},   // one bucket for three threads
      {16, 16, 16, 1, false},  // one thread: nothing to share
      {32, 32, 8, 2, false},   // pieces no smaller than 8 pixels: 8 x 8 buckets stay whole
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height << ", buckets of " << c.bucket << ", "
                                    << c.threads << " threads");
    plugin_testing::TestSequence sequence;
    Progress progress;
    sequence.progress = &progress;
    sequence.numThreads = c.threads;
    sequence.bucketSize = c.bucket;
    sequence.options.imgWidth = c.width;
    sequence.options.imgHeight = c.height;
    RegionsSeen sink;
    sequence.regionDoneCallback = &sink;
    NyraPluginRenderer renderer;
    renderer.init(nullptr);
    ASSERT_EQ(renderer.beginSequence(&sequence), 1);
    TestRayServer server;
    NyraFrameData frame;
    renderImageOf(renderer, server, frame);
    renderer.endFrame();
    renderer.endSequence();

    std::vector<int> covered(size_t(c.width * c.height), 0);
    for (const RegionRecord& r : sink.done) {
      ASSERT_LT(r.x0, r.x1);
      ASSERT_LT(r.y0, r.y1);
      EXPECT_EQ(r.x0 / c.bucket, (r.x1 - 1) / c.bucket);
      EXPECT_EQ(r.y0 / c.bucket, (r.y1 - 1) / c.bucket);
      const bool whole = r.x1 - r.x0 == std::min(c.bucket, c.width - r.x0) && r.y1 - r.y0 == std::min(c.bucket, c.height - r.y0);
      if (!whole) {
        EXPECT_GE(r.x1 - r.x0, std::min(8, c.width - r.x0));
        EXPECT_GE(r.y1 - r.y0, std::min(8, c.height - r.y0));
      }
      for (int y = r.y0; y < r.y1; ++y)
        for (int x = r.x0; x < r.x1; ++x) ++covered[size_t(y * c.width + x)];
    }
    EXPECT_EQ(std::count(covered.begin(), covered.end(), 1), c.width * c.height);
    const int buckets = ((c.width + c.bucket - 1) / c.bucket) * ((c.height + c.bucket - 1) / c.bucket);
    EXPECT_EQ(int(sink.done.size()) > buckets, c.pieces) << sink.done.size() << " regions";
    EXPECT_EQ(progress.total, buckets);
    EXPECT_EQ(progress.highest.load(), buckets);
  }
}

}  // namespace
}  // namespace NyraShadingTest
