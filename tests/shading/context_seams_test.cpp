// What engines with contexts of their own build on: sample values from a context's path vertex,
// the per-thread data the core hands out by thread index, the core's bodies of the ray set-up,
// spawn set-up and volume operations.
#include <gtest/gtest.h>

#include <vector>

#include "core/camera.h"
#include "core/renderer.h"
#include "core/shading/interfaces.h"
#include "core/shading/samplers.h"
#include "core/shading/services.h"
#include "sdk/interfaces/context.h"

namespace NyraShadingTest {
namespace {

using namespace NUtils;

// A path vertex answering 0.5 + d / 100 for dimension d and counting its next samples.
struct TestVertex : NyraPathVertex {
  int word = 0;
  int next = 0;
  int setWord(int w) override { return word = w; }
  float nextSample() override { return 0.25f + 0.01f * float(++next); }
  float sampleAt(int d) const override { return 0.5f + 0.01f * float(d); }
};

struct SamplerStub : LightSampler {
  int getSamplerFlags(const NyraContext&, int) override { return 0; }
  NyraContext* sampleLight(const NyraContext&, void*, int&, int&) override { return nullptr; }
  float setupSampleDirection(const NyraContext&, NyraContext&, float) override { return 0.0f; }
  void getSampleColor(const NyraContext&, LightSampleResult&) override {}
  float getPdf(const NyraContext&, const Vector&) override { return 0.0f; }
};

TEST(ContextSeams, SampleValuesComeFromThePathVertex) {
  NyraContext rc;
  rc.dmcSeed = 77;
  rc.dmcSequence = 5;
  rc.dmcSample = 3;
  DMCSampler dmc;
  SamplerStub light;
  const float own = DMCSampler::value(77, 5, 3, 2);
  EXPECT_EQ(rc.getDMCParam(2), own);
  EXPECT_EQ(dmc.getValue(rc, 2), own);
  EXPECT_EQ(light.getDMCParam(rc, 2), own);
  EXPECT_EQ(rc.getDMCValue(), DMCSampler::value(77, 5, 3, 3));

  TestVertex vertex;
  rc.pathVertex = &vertex;
  EXPECT_EQ(rc.getDMCParam(2), 0.52f);
  EXPECT_EQ(dmc.getValue(rc, 7), 0.57f);
  EXPECT_EQ(light.getDMCParam(rc, 1), 0.51f);
  EXPECT_EQ(rc.getDMCValue(), 0.26f);
  EXPECT_EQ(rc.getDMCValue(), 0.27f);
  EXPECT_EQ(vertex.weight(), 1.0f);
}

TEST(ContextSeams, ThreadDataByIndexFromTheCore) {
  NyraPluginRenderer renderer;
  ShadingServices services;
  services.renderThreads = 3;
  services.prepareContexts();
  EXPECT_EQ(renderer.getThreadData(0), nullptr) << "no services published";
  setShadingServices(&renderer, &services);
  EXPECT_EQ(renderer.getPublishedServices(), &services);
  for (int i = 0; i < 3; ++i) {
    NyraThreadData* td = renderer.getThreadData(i);
    ASSERT_NE(td, nullptr) << i;
    EXPECT_EQ(td, services.getThreadData(i));
    EXPECT_EQ(td->threadIndex, i);
    EXPECT_EQ(td->services, &services);
  }
  EXPECT_EQ(renderer.getThreadData(3), nullptr);
  EXPECT_EQ(renderer.getThreadData(-1), nullptr);

  // Reservations from any thread's data are consecutive blocks of the one source.
  const uint32_t a = renderer.getThreadData(0)->reserveIds(10);
  const uint32_t b = renderer.getThreadData(2)->reserveIds(4);
  const uint32_t c = renderer.getThreadData(1)->reserveIds(1);
  EXPECT_EQ(b, a + 10);
  EXPECT_EQ(c, b + 4);

  // Each advance takes a new stamp, never 0, that the context stamps its hit with.
  NyraThreadData* td = renderer.getThreadData(1);
  std::vector<int> stamps;
  for (int i = 0; i < 3; ++i) {
    td->advanceHitStamp();
    stamps.push_back(td->getHitStamp());
    EXPECT_GT(stamps.back(), 0);
  }
  EXPECT_NE(stamps[0], stamps[1]);
  EXPECT_NE(stamps[1], stamps[2]);

  setShadingServices(&renderer, nullptr);
  EXPECT_EQ(renderer.getThreadData(0), nullptr);
}

TEST(ContextSeams, RaySetUp) {
  const Vector derivs[4] = {Vector(1.0f, 0.0f, 0.0f), Vector(0.0f, 1.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f), Vector(1.0f, 1.0f, 0.0f)};
  struct Case {
    const char* what;
    Vector dir;
    const Vector* derivatives;
    Vector unit;
    Vector dDdy;
  } cases[] = {
      {"scaled direction", Vector(0.0f, 3.0f, 4.0f), derivs, Vector(0.0f, 0.6f, 0.8f), Vector(1.0f, 1.0f, 0.0f)},
      {"direction below 1e-12", Vector(1e-13f, 0.0f, 0.0f), nullptr, Vector(0.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 0.0f)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NyraContext rc;
    rc.rayFlags = 0x100;
    IntersectionData hit;
    hit.distance = 2.0;
    rc.setRayResult(1, &hit, 0);
    TraceRay ray;
    ray.p = TracePoint(1.0, 2.0, 3.0);
    ray.dir = c.dir;
    rc.setRay(7.25, 8.5, ray, 0x2, 0.5, 9.0, 0.75, c.derivatives, Color(0.5f, 1.0f, 1.0f));
    EXPECT_EQ(rc.rayFlags, 0x102);
    EXPECT_EQ(rc.imagePos[0], 7.25);
    EXPECT_EQ(rc.imageX, 7);
    EXPECT_EQ(rc.imageY, 8);
    EXPECT_EQ(rc.origin.z, 3.0);
    EXPECT_NEAR(rc.dir.y, c.unit.y, 1e-6f);
    EXPECT_NEAR(rc.dir.z, c.unit.z, 1e-6f);
    EXPECT_EQ(rc.viewDir, rc.dir);
    EXPECT_EQ(rc.tmin, 0.5);
    EXPECT_EQ(rc.tmax, 9.0);
    EXPECT_EQ(rc.timeFraction, 0.75);
    EXPECT_EQ(rc.dDdy, c.dDdy);
    EXPECT_EQ(rc.filter, Color(0.5f, 1.0f, 1.0f));
    EXPECT_FALSE(rc.hasHit) << "the earlier hit is gone";
  }
}

TEST(ContextSeams, SpawnSetUpIntoAContextOfTheCallersOwn) {
  ShadingServices services;
  services.prepareContexts();
  NyraContext root;
  root.init(&services, 0);
  root.point = TracePoint(0.0, 0.0, 1.0);
  NyraContext* spawned = root.newSpawnContext(1, Color(0.5f, 0.5f, 0.5f), rayFlagReflection, root.normal);
  ASSERT_NE(spawned, nullptr);
  // A context the caller owns, set up from a spawned one, is not given back with it: releasing
  // it leaves it alone (the address sanitizer sees a delete of the stack object otherwise).
  NyraContext own;
  spawned->initSpawnContext(own, 1, Color(0.5f, 1.0f, 1.0f), rayFlagGI, root.normal);
  EXPECT_EQ(own.parent, spawned);
  EXPECT_EQ(own.rayLevel, 2);
  EXPECT_EQ(own.giDepth, 1);
  EXPECT_EQ(own.rayWeight, Color(0.25f, 0.5f, 0.5f));
  EXPECT_EQ(own.origin.z, 1.0);
  own.releaseContext();
  EXPECT_EQ(own.parent, spawned);
  spawned->releaseContext();
}

// A spawn set up into a context that held a hit and a result of its own takes everything of its
// parent's that it does not set itself (on either side of the record and the result, and the
// parent's hit tangents), and starts with an empty record and a cleared result.
TEST(ContextSeams, SpawnTakesItsParentButNotAHitOrResult) {
  NyraContext parent;
  IntersectionData hit;
  hit.distance = 2.0;
  hit.point = TracePoint(0.0, 0.0, -2.0);
  hit.normal = hit.gnormal = Vector(0.0f, 0.6f, 0.8f);
  parent.dir = parent.viewDir = Vector(0.0f, 0.0f, -1.0f);
  parent.setRayResult(1, &hit, 0);
  parent.fadeCoefficient = 0.25f;
  parent.envOverride = reinterpret_cast<TextureInterface*>(0x40);
  parent.lensSample[1] = 0.75f;
  parent.envResult.color = Color(1.0f, 2.0f, 3.0f);
  parent.photonPower = Color(4.0f, 5.0f, 6.0f);
  parent.result.color = Color(7.0f, 7.0f, 7.0f);

  NyraContext used;
  IntersectionData earlier;
  earlier.distance = 9.0;
  earlier.faceIndex = 12;
  earlier.material = reinterpret_cast<MaterialInterface*>(0x80);
  used.setRayResult(1, &earlier, 0);
  used.result.color = Color(8.0f, 8.0f, 8.0f);
  used.result.alpha = Color(1.0f, 1.0f, 1.0f);

  parent.initSpawnContext(used, 1, Color(1.0f, 1.0f, 1.0f), rayFlagReflection, parent.normal);
  EXPECT_EQ(used.fadeCoefficient, 0.25f);
  EXPECT_EQ(used.envOverride, parent.envOverride);
  EXPECT_EQ(used.lensSample[1], 0.75f);
  EXPECT_EQ(used.envResult.color, Color(1.0f, 2.0f, 3.0f));
  EXPECT_EQ(used.photonPower, Color(4.0f, 5.0f, 6.0f));
  EXPECT_EQ(used.surfaceTangent(0), parent.surfaceTangent(0));
  EXPECT_EQ(used.surfaceTangent(1), parent.surfaceTangent(1));
  EXPECT_EQ(used.origin.z, -2.0);
  EXPECT_FALSE(used.hasHit);
  EXPECT_EQ(used.isData.material, nullptr);
  EXPECT_EQ(used.isData.faceIndex, 0);
  EXPECT_EQ(used.isData.distance, 1e18);
  EXPECT_EQ(used.result.color, Color(0.0f, 0.0f, 0.0f));
  EXPECT_EQ(used.result.alpha, Color(0.0f, 0.0f, 0.0f));
}

TEST(ContextSeams, CoreVolumeFollowsEnteringAndLeaving) {
  NyraVolume* glass = reinterpret_cast<NyraVolume*>(0x100);
  NyraVolume* water = reinterpret_cast<NyraVolume*>(0x200);
  NyraContext outer;
  outer.volume = glass;
  NyraContext rc;
  rc.parent = &outer;
  rc.volume = glass;
  rc.openVolume(water, 1, 0, 0);
  EXPECT_EQ(rc.volume, glass) << "mode 0 keeps the volume";
  rc.openVolume(water, 1, 1, 0);
  EXPECT_EQ(rc.volume, water);
  rc.openVolume(glass, -1, 1, 0);
  EXPECT_EQ(rc.volume, water) << "leaving a volume the ray is not in";
  rc.openVolume(water, -1, 1, 0);
  EXPECT_EQ(rc.volume, glass) << "back in the volume around it";
}

}  // namespace
}  // namespace NyraShadingTest
