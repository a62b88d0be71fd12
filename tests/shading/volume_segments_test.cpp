// Volumes along rays through the core: the segment each volume samples, its result laid over what
// lies behind, the sequence's environment volumes and the volumes on shadow rays.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/records.h"
#include "core/shading/core_rayserver.h"
#include "core/shading/interfaces.h"
#include "core/shading/renderer_shading.h"
#include "core/shading/services.h"
#include "sdk/interfaces/context.h"
#include "tests/shading/test_rayserver.h"

namespace NyraShadingTest {
namespace {

// Lets `pass` through and adds `glow`; records the segments it was given and the ray flags.
struct SegmentVolume : NyraVolume {
  SegmentVolume(float pass, float glow, bool idle = false) : pass(pass), glow(glow), idle(idle) {}
  void sampleVolume(NyraContext& rc) override {
    starts.push_back(rc.segmentStart);
    ends.push_back(rc.segmentEnd);
    flags.push_back(rc.rayFlags);
    if (idle) return;
    rc.result.transparency = rc.result.alphaTransparency = Color(pass, pass, pass);
    rc.result.alpha = Color(1 - pass, 1 - pass, 1 - pass);
    rc.result.color = Color(glow, glow, glow);
  }
  float getIOR(const NyraContext&) override { return 1.0f; }
  float pass, glow;
  bool idle;
  std::vector<TracePoint> starts, ends;
  std::vector<int> flags;
};

// An opaque grey surface that lets `pass` through to shadow rays.
struct Grey : MaterialInterface {
  PluginBase* getPlugin() override { return nullptr; }
  int getMtlID(const NyraContext&) override { return 0; }
  void shade(NyraContext& rc) override {
    if (rc.rayFlags & rayFlagShadow) {
      rc.result.transparency = Color(pass, pass, pass);
      return;
    }
    rc.result.color = Color(0.8f, 0.8f, 0.8f);
    rc.result.alpha = Color(1, 1, 1);
  }
  float pass = 1.0f;
};

struct VolumeList : SequenceDataEnvironmentVolumes {
  PluginBase* getPlugin() override { return nullptr; }
};

struct Scene {
  Scene() {
    services.rayServer = &server;
    services.environmentColor = Color(0.5f, 0.5f, 0.5f);
    services.rayBias = 0.0;
    services.prepareContexts();
    auto plane = std::make_unique<TestShape>();
    plane->c[2] = -2;  // z = -2, seen from the origin looking down
    plane->material = &grey;
    server.add(std::move(plane));
  }
  // A ray from the origin, straight down (hitting the plane at distance 2) or up (a miss).
  NyraContext& ray(bool down, double tmax = 10) {
    rc.init(&services, 0);
    rc.setRay(TracePoint(0, 0, 0), Vector(0.0f, 0.0f, down ? -1.0f : 1.0f), 0.5, tmax);
    return rc;
  }
  TestRayServer server;
  Grey grey;
  ShadingServices services;
  NyraContext rc;
};

TEST(VolumeSegments, EachVolumeSamplesItsSegmentOverWhatLiesBehind) {
  struct Case {
    const char* name;
    bool down;
    bool environment;  // the volumes as the sequence's environment list, else the ray's own volume
    int volumes;
    bool idle;
    float color;  // expected colour
    double end;   // expected segment end along z
  };
  // Over the plane (0.8) and the environment (0.5): 0.1 + 0.5 x behind per volume.
  const Case cases[] = {
      {"own volume, hit", true, false, 1, false, 0.1f + 0.5f * 0.8f, -2.0},
      {"own volume, miss", false, false, 1, false, 0.1f + 0.5f * 0.5f, 10.0},
      {"a volume that writes nothing", true, false, 1, true, 0.8f, -2.0},
      {"environment, two in list order", true, true, 2, false, 0.1f + 0.5f * (0.1f + 0.5f * 0.8f), -2.0},
      {"environment, miss", false, true, 1, false, 0.1f + 0.5f * 0.5f, 10.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene s;
    SegmentVolume a(0.5f, 0.1f, c.idle), b(0.5f, 0.1f, c.idle);
    VolumeList list;
    NyraContext& rc = s.ray(c.down);
    if (c.environment) {
      list.append(&a);
      if (c.volumes > 1) list.append(&b);
      rc.environmentVolumes = &list;
    } else {
      rc.volume = &a;
    }
    const Color got = rc.traceCurrentRay();
    EXPECT_NEAR(got.r, c.color, 1e-6);
    ASSERT_EQ(a.starts.size(), 1u);
    EXPECT_DOUBLE_EQ(a.starts[0].z, c.down ? -0.5 : 0.5);  // the ray's start, tmin along it
    EXPECT_DOUBLE_EQ(a.ends[0].z, c.end);
    EXPECT_EQ(b.starts.size(), c.volumes > 1 ? 1u : 0u);
    // The ray's own volume hides the environment's.
    if (!c.environment) {
      list.append(&b);
      rc.environmentVolumes = &list;
      s.ray(c.down).traceCurrentRay();
      EXPECT_EQ(b.starts.size(), 0u);
    }
  }
}

TEST(VolumeSegments, ShadowRaysMultiplyInTheVolumesUnlessTheyArePlain) {
  struct Case {
    const char* name;
    int extraFlags;
    bool environment;
    float surfacePass;
    float through;
  };
  // Two segments (to the plane, then from it to the ray's end) of 0.5 each, and the plane's 0.5.
  const Case cases[] = {
      {"atmospheric", 0, true, 0.5f, 0.125f},
      {"plain shadow skips the environment", rayFlagNoEnvironmentVolumes, true, 0.5f, 0.5f},
      {"the ray's own volume stays", rayFlagNoEnvironmentVolumes, false, 0.5f, 0.125f},
      {"an opaque surface ends the ray", 0, true, 0.0f, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene s;
    s.grey.pass = c.surfacePass;
    SegmentVolume v(0.5f, 0.3f);
    VolumeList list;
    list.append(&v);
    NyraContext& rc = s.ray(true);
    rc.rayFlags = rayFlagShadow | c.extraFlags;
    if (c.environment)
      rc.environmentVolumes = &list;
    else
      rc.volume = &v;
    rc.traceCurrentRay();
    EXPECT_NEAR(rc.transmitted.r, c.through, 1e-6);
    EXPECT_NEAR(rc.result.transparency.r, 1 - c.through, 1e-6);
    for (int f : v.flags) EXPECT_NE(f & rayFlagShadow, 0);
  }
}

// A shadow ray in which the core's server finds nothing still passes the volumes along it, up to
// its end.
TEST(VolumeSegments, ShadowRaysMeetingNothingInTheCoresServerPassTheirVolumes) {
  CoreRayServer server;
  server.buildAccelerators(1, nullptr, nullptr, nullptr);
  ShadingServices services;
  useRayServer(services, &server);
  services.rayBias = 0.0;
  services.prepareContexts();
  for (float pass : {0.5f, 0.0f}) {
    SCOPED_TRACE(pass);
    SegmentVolume v(pass, 0.3f);
    VolumeList list;
    list.append(&v);
    NyraContext rc;
    rc.init(&services, 0);
    rc.setRay(TracePoint(0, 0, 0), Vector(0.0f, 0.0f, 1.0f), 0.5, 10);
    rc.rayFlags = rayFlagShadow;
    rc.environmentVolumes = &list;
    rc.traceCurrentRay();
    ASSERT_EQ(v.ends.size(), 1u);
    EXPECT_EQ(v.starts[0].z, 0.5);
    EXPECT_EQ(v.ends[0].z, 10.0);
    EXPECT_EQ(rc.transmitted, Color(pass, pass, pass));
    EXPECT_EQ(rc.result.transparency, Color(1 - pass, 1 - pass, 1 - pass));
  }
  server.releaseAccelerators();
  server.clearAll();
}

TEST(VolumeSegments, ChildrenMadeByAVolumeCountTheScatteringDepth) {
  ShadingServices services;
  services.prepareContexts();
  NyraContext rc;
  rc.init(&services, 0);
  NyraContext* scatter = rc.newSpawnContext(3, Color(1, 1, 1), 0x808000, Vector(0.0f, 0.0f, 1.0f));
  NyraContext* deeper = scatter->newSpawnContext(3, Color(1, 1, 1), 0x808000, Vector(0.0f, 0.0f, 1.0f));
  NyraContext* reflect = deeper->newSpawnContext(1, Color(1, 1, 1), rayFlagReflection, Vector(0.0f, 0.0f, 1.0f));
  EXPECT_EQ(scatter->volumeDepth, 1);
  EXPECT_EQ(deeper->volumeDepth, 2);
  EXPECT_EQ(reflect->volumeDepth, 2);
  EXPECT_EQ(scatter->rayLevel, 1);
  reflect->releaseContext();
  deeper->releaseContext();
  scatter->releaseContext();
}

}  // namespace
}  // namespace NyraShadingTest
