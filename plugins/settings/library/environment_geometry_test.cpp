// The environment geometry: built at the last contributor's report, rays leaving the scene see
// its objects front to back over the background, emptied at frame end.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/shading/interfaces.h"
#include "core/shading/rayserver.h"
#include "plugins/settings/library/environment_geometry.h"
#include "tests/shading/same_ray.h"

namespace nyra_Settings {
namespace {

// A surface of one colour that lets `through` of the light behind it pass.
struct Flat : MaterialInterface {
  Flat(Color c, float t) : color(c), through(t) {}
  PluginBase* getPlugin() override { return nullptr; }
  void shade(NyraContext& rc) override {
    rc.result.color = color * (1.0f - through);
    rc.result.transparency = Color(through, through, through);
    rc.result.alpha = Color(1.0f - through, 1.0f - through, 1.0f - through);
    rc.result.alphaTransparency = Color(through, through, through);
  }
  int getMtlID(const NyraContext&) override { return 0; }
  Color color;
  float through;
};

struct Surface : GeometryGenerator {
  explicit Surface(MaterialInterface* m) : material(m) {}
  void setIntersectionData(const RayQuery&, IntersectionData& data) override { data.material = material; }
  MaterialInterface* material;
};

// A square of side 4 around the z axis at height z.
void addSquare(RayServerInterface* server, Surface* owner, int id, float z) {
  const float a[3] = {-2, -2, z}, b[3] = {2, -2, z}, c[3] = {2, 2, z}, d[3] = {-2, 2, z};
  server->addStaticTriangle(static_cast<GeometryGenerator*>(owner), id, a, b, c);
  server->addStaticTriangle(static_cast<GeometryGenerator*>(owner), id + 1, a, c, d);
}

struct Background : SequenceDataBgMap {
  PluginBase* getPlugin() override { return nullptr; }
};

class EnvironmentGeometry : public ::testing::Test {
protected:
  void SetUp() override {
    sequence.numThreads = 2;
    background.records[SequenceDataBgMap::kBackground].color = Color(0.0f, 0.0f, 1.0f);
    background.records[SequenceDataBgMap::kBackground].multiplier = 0.5f;
    sequence.addInterface(&background, 0);
  }
  void TearDown() override { sequence.removeInterface(&background); }

  Color trace(SquenceDataEnvironmentGeometryImpl& g, double x, double z, float dz, int thread = 1) {
    NyraContext rc;
    rc.init(nullptr, thread);
    rc.setRay(TracePoint(x, 0.0, z), Vector(0.0f, 0.0f, dz));
    g.traceEnvironment(rc);
    EXPECT_FLOAT_EQ(rc.envResult.transparency.r, 1.0f);
    EXPECT_FLOAT_EQ(rc.envResult.alpha.r, 0.0f);
    return rc.envResult.color;
  }

  NyraSequenceData sequence;
  Background background;
  Flat glass{Color(1.0f, 0.0f, 0.0f), 0.5f}, wall{Color(0.0f, 1.0f, 0.0f), 0.0f};
  Surface glassSurface{&glass}, wallSurface{&wall};
};

TEST_F(EnvironmentGeometry, ComposesTheObjectsFrontToBackOverTheBackground) {
  SquenceDataEnvironmentGeometryImpl g(&sequence, 3);
  EXPECT_EQ(g.threadCount, 2);
  addSquare(g.getRayServer(), &glassSurface, 1, 5.0f);
  addSquare(g.getRayServer(), &wallSurface, 3, 10.0f);
  g.contributorDone();
  g.contributorDone();
  // Not built before the third report: only the background.
  Color c = trace(g, 0.0, 0.0, 1.0f);
  EXPECT_FLOAT_EQ(c.b, 0.5f);
  EXPECT_FLOAT_EQ(c.r, 0.0f);
  g.contributorDone();
  g.contributorDone();  // beyond the expected count: nothing

  struct Case {
    double x, z;
    float dz;
    Color expected;
  } cases[] = {
      // Through the glass onto the wall: half the glass's red, half of the wall's green.
      {0.0, 0.0, 1.0f, Color(0.5f, 0.5f, 0.0f)},
      // From above the wall hides everything behind it.
      {0.0, 20.0, -1.0f, Color(0.0f, 1.0f, 0.0f)},
      // Between the two: the wall, looking up; the background through the glass, looking down.
      {0.0, 7.0, 1.0f, Color(0.0f, 1.0f, 0.0f)},
      {0.0, 7.0, -1.0f, Color(0.5f, 0.0f, 0.25f)},
      // Beside both squares: the background.
      {3.0, 0.0, 1.0f, Color(0.0f, 0.0f, 0.5f)},
  };
  for (const Case& k : cases) {
    for (int thread : {0, 1}) {
      const Color got = trace(g, k.x, k.z, k.dz, thread);
      EXPECT_FLOAT_EQ(got.r, k.expected.r) << k.x << " " << k.z << " " << k.dz;
      EXPECT_FLOAT_EQ(got.g, k.expected.g) << k.x << " " << k.z << " " << k.dz;
      EXPECT_FLOAT_EQ(got.b, k.expected.b) << k.x << " " << k.z << " " << k.dz;
    }
  }

  // Render threads trace at once, each with its own index.
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int thread : {0, 1}) {
    threads.emplace_back([&, thread] {
      for (int i = 0; i < 200; ++i) {
        NyraContext rc;
        rc.init(nullptr, thread);
        rc.setRay(TracePoint(0.0, 0.0, 0.0), Vector(0.0f, 0.0f, 1.0f));
        g.traceEnvironment(rc);
        if (rc.envResult.color.r != 0.5f || rc.envResult.color.g != 0.5f) ++wrong;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);

  // The frame's end empties the server; the next frame's contributors fill it again.
  g.frameEnd();
  EXPECT_FLOAT_EQ(trace(g, 0.0, 0.0, 1.0f).b, 0.5f);
  addSquare(g.getRayServer(), &wallSurface, 3, 10.0f);
  for (int i = 0; i < 3; ++i) g.contributorDone();
  const Color again = trace(g, 0.0, 0.0, 1.0f);
  EXPECT_FLOAT_EQ(again.g, 1.0f);
  EXPECT_FLOAT_EQ(again.b, 0.0f);
}

TEST_F(EnvironmentGeometry, StopsAtTheTransparencyLimits) {
  // Ten glass panes: each lets half through. With a depth limit of 2 only two are seen.
  sequence.options.mtl_transpMaxLevels = 2;
  SquenceDataEnvironmentGeometryImpl g(&sequence, 1);
  for (int i = 0; i < 10; ++i) addSquare(g.getRayServer(), &glassSurface, 10 + 2 * i, 1.0f + float(i));
  g.contributorDone();
  Color c = trace(g, 0.0, 0.0, 1.0f);
  EXPECT_FLOAT_EQ(c.r, 0.5f + 0.25f);
  EXPECT_FLOAT_EQ(c.b, 0.25f * 0.5f);  // the background through what was composed
  // A cutoff above the remaining transparency stops at the first pane.
  sequence.options.mtl_transpMaxLevels = 50;
  sequence.options.mtl_transpCutoff = 0.6f;
  c = trace(g, 0.0, 0.0, 1.0f);
  EXPECT_FLOAT_EQ(c.r, 0.5f);
}

// The objects are shaded for the ray that left the scene: a GI ray keeps its bounce count, the
// density its direction was drawn with and its place in the sample sequence.
TEST_F(EnvironmentGeometry, TheObjectsSeeTheRayThatLeftTheScene) {
  struct Probe : Flat {
    Probe() : Flat(Color(1.0f, 1.0f, 1.0f), 0.0f) {}
    void shade(NyraContext& rc) override {
      seen = rc;
      Flat::shade(rc);
    }
    NyraContext seen;
  } probe;
  Surface probeSurface{&probe};
  SquenceDataEnvironmentGeometryImpl g(&sequence, 1);
  addSquare(g.getRayServer(), &probeSurface, 1, 5.0f);
  g.contributorDone();
  const NyraShadingTest::RayState ray;
  NyraContext rc;
  rc.init(nullptr, 0);
  ray.setOn(rc);
  rc.setRay(TracePoint(0.0, 0.0, 0.0), Vector(0.0f, 0.0f, 1.0f));
  g.traceEnvironment(rc);
  EXPECT_FLOAT_EQ(rc.envResult.color.g, 1.0f);
  ASSERT_TRUE(probe.seen.hasHit);
  ray.expectOn(probe.seen);
}

TEST_F(EnvironmentGeometry, WithoutABackgroundRecordTheObjectsAloneAreSeen) {
  sequence.removeInterface(&background);
  SquenceDataEnvironmentGeometryImpl g(&sequence, 1);
  EXPECT_EQ(g.bgMap, nullptr);
  addSquare(g.getRayServer(), &glassSurface, 1, 5.0f);
  g.contributorDone();
  const Color c = trace(g, 0.0, 0.0, 1.0f);
  EXPECT_FLOAT_EQ(c.r, 0.5f);
  EXPECT_FLOAT_EQ(c.b, 0.0f);
  sequence.addInterface(&background, 0);
}

}  // namespace
}  // namespace nyra_Settings
