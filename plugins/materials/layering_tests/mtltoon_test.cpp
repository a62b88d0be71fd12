// MtlToon rendered through the core: a line on the silhouette of a sphere, none on its interior,
// the line moved by a distortion texture;
// the table of its parameters and what it passes on of its base material.
#include "plugins/materials/mtltoon/mtltoon.h"

#include <mutex>

#include "core/shading/renderer_shading.h"
#include "plugins/materials/layering_tests/fakes.h"
#include "sdk/region/image_channels.h"
#include "sdk/region/region_data.h"
#include "sdk/region/region_done.h"
#include "tests/shading/test_rayserver.h"

namespace layering_test {
namespace {

using nyra_MtlToon::MtlToon;

constexpr int kWidth = 64, kHeight = 48;

// The colour of every pixel of the image.
class Collect : public RegionDoneCallback {
public:
  OutputRegion* newOutputRegion(int) override {
    auto* r = new NRRegionData;
    r->addChannel(&color);
    r->addChannel(&alpha);
    return r;
  }
  void deleteOutputRegion(OutputRegion* region, int) override { delete static_cast<NRRegionData*>(region); }
  void regionBegin(OutputRegion* region, int) override { static_cast<NRRegionData*>(region)->allocateBuffers(); }
  void regionDone(OutputRegion* region, int) override {
    auto* r = static_cast<NRRegionData*>(region);
    RegionRecord rect;
    r->getRegion(rect);
    std::lock_guard<std::mutex> guard(lock);
    for (int y = rect.y0; y < rect.y1; y++)
      for (int x = rect.x0; x < rect.x1; x++)
        pixels[x + y * kWidth] = *static_cast<Color*>(r->element(0, (x - rect.x0) + (y - rect.y0) * rect.width));
  }
  ImageChannel color{ImageChannel::kColor};
  ImageChannel alpha{ImageChannel::kAlpha};
  std::mutex lock;
  Color pixels[kWidth * kHeight];
};

class MtlToonTest : public MaterialFixture {
protected:
  void SetUp() override {
    toon = load<MtlToon>("nyra_MtlToon.so", "MtlToon");
    ASSERT_NE(toon, nullptr);
    base.sampler.glow = Color(1.0f, 1.0f, 1.0f);
    setOn(toon, std::make_unique<DefPluginParam>("base_mtl", &base));
    setOn(toon, std::make_unique<DefColorParam>("lineColor", Color(1.0f, 0.0f, 0.0f)));
    setOn(toon, std::make_unique<DefRealParam>("lineWidth", 3.0f));
    auto ball = std::make_unique<NyraShadingTest::TestShape>();
    ball->kind = NyraShadingTest::TestShape::sphere;
    ball->c[2] = -6;
    ball->radius = 2;
    ball->material = static_cast<MaterialInterface*>(toon);
    ball->bsdf = static_cast<BSDFInterface*>(toon);
    server.add(std::move(ball));
  }
  void render() {
    sequence = renderer.createSequenceData();
    sequence->numThreads = 2;
    sequence->imgWidth = kWidth;
    sequence->imgHeight = kHeight;
    sequence->regionDoneCallback = &sink;
    frame = renderer.createFrameData();
    ASSERT_EQ(renderer.beginSequence(sequence), 1);
    setShadingRayServer(&renderer, &server);
    ASSERT_EQ(renderer.beginFrame(frame), 1);
    inFrame = true;
    NyraImageData image;
    ASSERT_EQ(renderer.renderImage(&image), 1);
  }
  Color at(int x, int y) const { return sink.pixels[x + y * kWidth]; }

  MtlToon* toon = nullptr;
  FakeMaterial base;
  NyraShadingTest::TestRayServer server;
  Collect sink;
};

TEST_F(MtlToonTest, ALineOnTheSilhouetteAndNoneOnTheInterior) {
  render();
  // The sphere's outline lies 27.3 pixels from the image centre at (32, 24).
  const Color centre = at(32, 24), edge = at(58, 24), beside = at(32 + 27 - 8, 24), sky = at(63, 24);
  EXPECT_FLOAT_EQ(centre.r, 1.0f);
  EXPECT_FLOAT_EQ(centre.g, 1.0f);
  EXPECT_FLOAT_EQ(beside.g, 1.0f);
  EXPECT_FLOAT_EQ(edge.r, 1.0f);
  EXPECT_FLOAT_EQ(edge.g, 0.0f);
  EXPECT_TRUE(sky.isBlack());
}

TEST_F(MtlToonTest, ZeroOpacityLeavesTheColourAndMakesTheHitClear) {
  setOn(toon, std::make_unique<DefRealParam>("opacity", 0.0f));
  render();
  EXPECT_FLOAT_EQ(at(58, 24).g, 1.0f);
}

// A texture of the point's x; each hit's answer is kept under its stamp, as the textures'
// per-thread caches keep theirs.
class RampTexture : public Plugin, public TextureInterface {
public:
  PluginInterface* newInterface(InterfaceID id) override {
    return id == EXT_TEXTURE ? static_cast<TextureInterface*>(this) : nullptr;
  }
  PluginBase* getPlugin() override { return static_cast<Plugin*>(this); }
  AColor getTexColor(const NyraContext& rc) override {
    Kept& k = kept[size_t(rc.threadIndex) % 8];
    if (k.stamp != rc.hitStamp) k = Kept{rc.hitStamp, 50.0f * float(rc.point.x)};
    return AColor(k.value, k.value, k.value, 1.0f);
  }
  void getTexColorBounds(AColor& l, AColor& h) override { l = h = AColor(0, 0, 0, 1); }

private:
  struct Kept {
    int stamp = 0;
    float value = 0.0f;
  };
  Kept kept[8];
};

// A distortion texture moves the probes by its gradient across the hit: one that grows along x
// moves them all one way, so that the outline's line widens on one side of the sphere and
// narrows on the other (without the texture both sides have the same).
TEST_F(MtlToonTest, ADistortionTexturesGradientMovesTheLinesOneWay) {
  RampTexture ramp;
  setOn(toon, std::make_unique<DefPluginParam>("distortTex", &ramp));
  setOn(toon, std::make_unique<DefRealParam>("distortTexMult", 200.0f));
  render();
  int left = 0, right = 0;
  for (int x = 0; x < kWidth / 2; ++x) left += at(x, 24).r == 1.0f && at(x, 24).g == 0.0f;
  for (int x = kWidth / 2; x < kWidth; ++x) right += at(x, 24).r == 1.0f && at(x, 24).g == 0.0f;
  // Moved towards +x: on the left the probes all meet the sphere, on the right more of them miss.
  EXPECT_LT(left, right);
}

TEST_F(MtlToonTest, MarksItsContextsAndPassesOnItsBaseInterfaces) {
  FakeMaterial textured(true);
  setOn(toon, std::make_unique<DefPluginParam>("base_mtl", &textured));
  begin();
  NyraContext rc = context();
  BSDFSampler* s = toon->newBSDF(rc, 0);
  EXPECT_EQ(rc.toonMark, nyra_MtlToon::kToonMark);
  toon->deleteBSDF(rc, s);
  EXPECT_EQ(toon->newInterface(EXT_TEXTURE), static_cast<PluginInterface*>(static_cast<TextureInterface*>(&textured)));
  EXPECT_NE(toon->newInterface(nyra_MtlToon::EXT_TOON_MATERIAL_INTERFACE), nullptr);
  // With the silhouette factor off the factor is 1 whatever the parameter says.
  EXPECT_FLOAT_EQ(toon->silhouetteMult, 1.0f);
  // The frame ends while the base material it refers to still exists.
  end();
}

}  // namespace
}  // namespace layering_test
