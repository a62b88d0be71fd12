// The tracing kernel of one render thread end to end: a bundle of an 8 x 4 image decoded into
// camera packets, traced through the engine's ray server, shaded, continued through a
// see-through floor and sent back as one sample list.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "plugins/engines/rt/imagebuffer.h"
#include "plugins/engines/rt/imagetask.h"
#include "plugins/engines/rt/quasirandom.h"
#include "plugins/engines/rt/rayserver.h"
#include "plugins/engines/rt/rt_test_util.h"
#include "plugins/engines/rt/shadertask.h"
#include "plugins/engines/rt/tracetask.h"

namespace NUtils {
namespace {

// A BRDF that only glows, letting `transparency` through.
struct Glow : BRDFSampler {
  Glow(const Color& g, const Color& t) : glow(g), transparency(t) {}
  Color getDiffuseColor(Color&) override { return Color(0.0f, 0.0f, 0.0f); }
  Color getLightMult(Color& m) override { return m; }
  Color eval(const NyraContext&, const Vector&, Color&, Color&, float, int) override { return Color(0.0f, 0.0f, 0.0f); }
  Color getTransparency(const NyraContext&) override { return transparency; }
  Color getSelfIllumination(const NyraContext&) override { return glow; }
  Color glow, transparency;
};

struct OneSided : BSDFInterface, BSDFSampler {
  explicit OneSided(Glow& b) : brdf(b) {}
  PluginBase* getPlugin() override { return nullptr; }
  BSDFSampler* newBSDF(const NyraContext&, int) override { return this; }
  void deleteBSDF(const NyraContext&, BSDFSampler*) override {}
  BRDFSampler* getBRDF(BSDFSide side) override { return side == bsdfSideFront ? &brdf : nullptr; }
  Glow& brdf;
};

// The owner of the floors' faces: faces 1 and 2 are the see-through floor z = 0, 3 and 4 the
// opaque one at z = -1.
struct Floors : GeometryGenerator {
  void setIntersectionData(const RayQuery&, IntersectionData& data) override {
    data.normal = data.gnormal = Vector(0.0f, 0.0f, 1.0f);
    data.bsdf = data.faceIndex <= 2 ? static_cast<BSDFInterface*>(&upper) : &lower;
  }
  Glow upperBRDF{Color(0.25f, 0.5f, 0.75f), Color(0.5f, 0.5f, 0.5f)};
  Glow lowerBRDF{Color(1.0f, 0.0f, 0.0f), Color(0.0f, 0.0f, 0.0f)};
  OneSided upper{upperBRDF}, lower{lowerBRDF};
};

struct Lists : RTSampleListReceiver {
  void receiveSampleList(uint32_t, uint32_t entries, uint32_t, const uint8_t* list, size_t length) override {
    // The entries, then their alphas.
    ASSERT_EQ(length, 16 + 20 * size_t(entries));
    ASSERT_EQ(list[9], kSampleListAlphas);
    for (uint32_t i = 0; i < entries; i++) {
      const uint8_t* e = list + 16 + 16 * i;
      Entry entry;
      entry.x = uint16_t(e[0] | e[1] << 8);
      entry.y = uint16_t(e[2] | e[3] << 8);
      std::memcpy(entry.rgb, e + 4, 12);
      std::memcpy(&entry.alpha, list + 16 + 16 * entries + 4 * i, 4);
      pixels.push_back(entry);
    }
  }
  struct Entry {
    uint16_t x, y;
    float rgb[3];
    float alpha;
  };
  std::vector<Entry> pixels;
};

// The camera at (1, 2, 3) looks down at the floors, which end at y = 2: the upper half of the
// image sees the sky.
struct Kernel {
  explicit Kernel(bool batch, bool lowerFloor = true) : core(8, 4) {
    initQuasiRandomTables();
    services.environmentColor = Color(0.0f, 0.0f, 0.125f);
    core.setPublishedServices(&services);
    for (float z : {0.0f, -1.0f}) {
      if (z != 0.0f && !lowerFloor) continue;
      const int id = z == 0.0f ? 1 : 3;
      const float a[3] = {-50, -50, z}, b[3] = {50, -50, z}, c[3] = {50, 2.0001f, z}, d[3] = {-50, 2.0001f, z};
      server.addStaticTriangle(static_cast<GeometryGenerator*>(&floors), id, a, b, c);
      server.addStaticTriangle(static_cast<GeometryGenerator*>(&floors), id + 1, a, c, d);
    }
    server.buildAccelerators(1, nullptr, nullptr, nullptr);
    if (batch) server.setGpuHook(&hook);
    image.width = 8;
    image.height = 4;
    image.allocate(1);
    image.ackEvents.push_back(std::make_unique<Event>());
    rt_test::uniformBundle(bundle, image.levelStart[64], 32, 2);
  }

  void run() { ASSERT_EQ(rt_test::runThreadKernel(image, server, &core, nullptr, &lists, bundle), nullptr); }

  rt_test::FrameCore core;
  ShadingServices services;
  Floors floors;
  rt_test::ClaimingHook hook;
  RTRayserver server;
  RTImageBuffer image;
  RenderDataPacket bundle;
  Lists lists;
};

TEST(TracingKernel, EveryPixelGetsWhatItsRaysSee) {
  Kernel k(false);
  k.run();
  ASSERT_EQ(k.lists.pixels.size(), 32u);
  for (const Lists::Entry& e : k.lists.pixels) {
    SCOPED_TRACE(testing::Message() << e.x << ", " << e.y);
    if (e.y < 2) {
      // The sky.
      EXPECT_EQ(e.rgb[0], 0.0f);
      EXPECT_EQ(e.rgb[2], 0.125f);
    } else {
      // The upper floor's glow and half of the lower floor's, seen through it.
      EXPECT_FLOAT_EQ(e.rgb[0], 0.75f);
      EXPECT_FLOAT_EQ(e.rgb[1], 0.5f);
      EXPECT_FLOAT_EQ(e.rgb[2], 0.75f);
    }
  }
  EXPECT_EQ(k.server.getRaysTracedCount(), 64u + 32u) << "the camera rays and the continuations of the floor half";
}

TEST(TracingKernel, EachPixelsAlphaIsWhatItsSurfacesCover) {
  // The sky is no surface: alpha 0 whatever its colour. The see-through floor covers half of a
  // pixel and shows what lies behind it over the other half.
  struct Case {
    bool lowerFloor;
    float floorAlpha;
  } cases[] = {{true, 1.0f}, {false, 0.5f}};
  for (const Case& c : cases) {
    Kernel k(false, c.lowerFloor);
    k.run();
    ASSERT_EQ(k.lists.pixels.size(), 32u);
    for (const Lists::Entry& e : k.lists.pixels) {
      SCOPED_TRACE(testing::Message() << e.x << ", " << e.y << (c.lowerFloor ? " over the lower floor" : " alone"));
      EXPECT_EQ(e.alpha, e.y < 2 ? 0.0f : c.floorAlpha);
    }
  }
}

TEST(TracingKernel, BatchTracingGivesTheSingleFormsImage) {
  Kernel single(false), batch(true);
  single.run();
  batch.run();
  ASSERT_EQ(batch.lists.pixels.size(), single.lists.pixels.size());
  for (size_t i = 0; i < single.lists.pixels.size(); i++) {
    EXPECT_EQ(batch.lists.pixels[i].x, single.lists.pixels[i].x);
    for (int c = 0; c < 3; c++) EXPECT_EQ(batch.lists.pixels[i].rgb[c], single.lists.pixels[i].rgb[c]) << i;
    EXPECT_EQ(batch.lists.pixels[i].alpha, single.lists.pixels[i].alpha) << i;
  }
}

}  // namespace
}  // namespace NUtils
