// Surfaces whose shader says no shadow ray passes them: once one is shaded so, the next shadow
// rays through it stop at the any-hit search, without a record or a shading.
#include <gtest/gtest.h>

#include <memory>

#include "core/camera.h"
#include "core/records.h"
#include "core/shading/core_rayserver.h"
#include "core/shading/interfaces.h"
#include "core/shading/renderer_shading.h"
#include "core/shading/services.h"
#include "sdk/interfaces/context.h"

namespace {

using namespace NUtils;

// A square at height z over x in [0.5, 3], y in [-1, 1], whose material lets `transparency`
// through to shadow rays, counts its shadings and says it stops every shadow ray when `says`.
struct Square : GeometryGenerator, MaterialInterface, Plugin, ShadowOpacityInterface {
  Square(float z, bool says, float transparency) : z(z), says(says), transparency(transparency) {}
  void setIntersectionData(const RayQuery&, IntersectionData& d) override {
    d.normal = d.gnormal = Vector(0.0f, 0.0f, 1.0f);
    d.material = this;
  }
  PluginInterface* newInterface(InterfaceID id) override {
    return id == EXT_SHADOW_OPACITY ? static_cast<ShadowOpacityInterface*>(this) : nullptr;
  }
  PluginBase* getPlugin() override { return static_cast<Plugin*>(this); }
  InterfaceID getInterfaceID() override { return EXT_MATERIAL; }
  int getMtlID(const NyraContext&) override { return 0; }
  void shade(NyraContext& rc) override {
    ++shaded;
    rc.result.transparency = Color(transparency, transparency, transparency);
  }
  bool blocksEveryShadowRay() override { return says; }
  void addTo(CoreRayServer& server, int firstId) {
    const float a[3] = {0.5f, -1, z}, b[3] = {3, -1, z}, c[3] = {3, 1, z}, d[3] = {0.5f, 1, z};
    server.addStaticTriangle(static_cast<GeometryGenerator*>(this), firstId, a, b, c);
    server.addStaticTriangle(static_cast<GeometryGenerator*>(this), firstId + 1, a, c, d);
  }

  float z;
  bool says;
  float transparency;
  int shaded = 0;
};

// The floor point (x, 0, 0) as a camera ray's hit.
NyraContext* floorPoint(ShadingServices& services, double x) {
  auto* rc = new NyraContext;
  rc->init(&services, 0);
  rc->setRay(0.0, 0.0, TraceRay{TracePoint(x, 0.0, 4.0), Vector(0.0f, 0.0f, -1.0f)}, 0, 0.0, 1e18, 0.0, nullptr,
             Color(1.0f, 1.0f, 1.0f));
  IntersectionData floor;
  floor.distance = 4.0;
  floor.point = TracePoint(x, 0.0, 0.0);
  floor.normal = floor.gnormal = Vector(0.0f, 0.0f, 1.0f);
  rc->setRayResult(1, &floor, 0);
  return rc;
}

// What a shadow ray from the floor point at x straight up to the light at height 2 lets through.
float throughAt(ShadingServices& services, double x) {
  std::unique_ptr<NyraContext> rc(floorPoint(services, x));
  NyraContext* child = rc->newSpawnContext(2, Color(1.0f, 1.0f, 1.0f), rayFlagShadow, rc->normal);
  const Color c = child->traceShadowRay(*rc, rc->point, Vector(0.0f, 0.0f, 1.0f), 1e-4, 2.0, 2, 2.0f);
  child->releaseContext();
  return c.g;
}

TEST(ShadowBlockers, ASurfaceThatSaysItStopsEveryShadowRayIsShadedOnceAndStillStopsThem) {
  struct Case {
    const char* what;
    bool says;
    float transparency;
    int shadings;  // of the square, over three shadow rays through it
    float through;
  };
  const Case cases[] = {
      {"says so and lets nothing through", true, 0.0f, 1, 0.0f},
      {"lets nothing through without saying so", false, 0.0f, 3, 0.0f},
      {"says so but lets half through", true, 0.5f, 3, 0.5f},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Square square(1.0f, k.says, k.transparency);
    CoreRayServer server;
    ShadingServices services;
    square.addTo(server, 1);
    server.buildAccelerators(1, nullptr, nullptr, nullptr);
    useRayServer(services, &server);
    services.prepareContexts();
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(throughAt(services, 2.0), k.through) << i;
    EXPECT_EQ(square.shaded, k.shadings);
    // A ray beside the square still reaches its light.
    EXPECT_FLOAT_EQ(throughAt(services, -2.0), 1.0f);
    // A ray stopped at its any-hit search counts as one ray traced.
    const uint64_t before = server.getRaysTracedCount();
    throughAt(services, 2.0);
    if (k.shadings == 1) {
      EXPECT_EQ(server.getRaysTracedCount() - before, 1u);
    }
    server.releaseAccelerators();
  }
}

TEST(ShadowBlockers, AKnownBlockerStopsRaysThroughOthersInFrontAndIsForgottenWithItsGeometry) {
  Square blocker(1.0f, true, 0.0f);
  Square half(0.5f, false, 0.5f);
  CoreRayServer server;
  ShadingServices services;
  const auto build = [&] {
    blocker.addTo(server, 1);
    half.addTo(server, 3);
    server.buildAccelerators(1, nullptr, nullptr, nullptr);
    useRayServer(services, &server);
    services.prepareContexts();
  };
  build();
  // The first ray shades both surfaces on its way; the next ones neither.
  EXPECT_FLOAT_EQ(throughAt(services, 2.0), 0.0f);
  EXPECT_EQ(blocker.shaded, 1);
  EXPECT_EQ(half.shaded, 1);
  EXPECT_FLOAT_EQ(throughAt(services, 2.0), 0.0f);
  EXPECT_EQ(blocker.shaded, 1);
  EXPECT_EQ(half.shaded, 1);

  // Geometry handed over again (the next frame) is not known until shaded again.
  server.releaseAccelerators();
  server.clearAll();
  build();
  EXPECT_FLOAT_EQ(throughAt(services, 2.0), 0.0f);
  EXPECT_EQ(blocker.shaded, 2);
  EXPECT_EQ(half.shaded, 2);
  server.releaseAccelerators();
}

}  // namespace
