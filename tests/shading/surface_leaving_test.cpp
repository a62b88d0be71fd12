// Rays that leave a surface where separate meshes meet: a floor, a wall standing on its edge and a
// floor of another mesh beside it in the same plane, traced through the core's ray server.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "core/shading/core_rayserver.h"
#include "core/shading/interfaces.h"
#include "core/shading/renderer_shading.h"
#include "core/shading/services.h"
#include "sdk/interfaces/context.h"

namespace {

using namespace NUtils;

// A mesh of its own whose surface's shading leaves the result alone.
struct Mesh : GeometryGenerator, MaterialInterface {
  explicit Mesh(const Vector& n) : n(n) {}
  void setIntersectionData(const RayQuery&, IntersectionData& d) override {
    d.normal = d.gnormal = n;
    d.material = this;
  }
  PluginBase* getPlugin() override { return nullptr; }
  int getMtlID(const NyraContext&) override { return 0; }
  void shade(NyraContext&) override {}
  // The quad a, b, c, d as two triangles.
  void addQuad(CoreRayServer& server, int firstId, const float a[3], const float b[3], const float c[3],
               const float d[3]) {
    server.addStaticTriangle(static_cast<GeometryGenerator*>(this), firstId, a, b, c);
    server.addStaticTriangle(static_cast<GeometryGenerator*>(this), firstId + 1, a, c, d);
  }
  Vector n;
};

TEST(SurfaceLeaving, ARayLeavingAFloorMeetsTheNextMeshHoweverNearAndNeverTheFloorsOwnPlane) {
  // The floor z = 0 over x, y in [-1, 1]; a wall x = 1 (facing -x) standing on its edge; a floor
  // of its own beside it over y in [1, 3]. Each mesh numbers its faces from 0.
  Mesh floor(Vector(0.0f, 0.0f, 1.0f)), wall(Vector(-1.0f, 0.0f, 0.0f)), beside(Vector(0.0f, 0.0f, 1.0f));
  CoreRayServer server;
  const float f0[3] = {-1, -1, 0}, f1[3] = {1, -1, 0}, f2[3] = {1, 1, 0}, f3[3] = {-1, 1, 0};
  floor.addQuad(server, 0, f0, f1, f2, f3);
  const float w0[3] = {1, -1, 0}, w1[3] = {1, 1, 0}, w2[3] = {1, 1, 2}, w3[3] = {1, -1, 2};
  wall.addQuad(server, 0, w0, w1, w2, w3);
  const float b0[3] = {-1, 1, 0}, b1[3] = {1, 1, 0}, b2[3] = {1, 3, 0}, b3[3] = {-1, 3, 0};
  beside.addQuad(server, 0, b0, b1, b2, b3);
  server.buildAccelerators(1, nullptr, nullptr, nullptr);
  ShadingServices services;
  useRayServer(services, &server);
  services.prepareContexts();

  struct Case {
    const char* what;
    double x, y;  // the floor point the ray leaves
    Vector dir;
    bool hits;  // the wall, near / dir.x away
  };
  const double near = 2e-5, seam = 1e-9;
  const Case cases[] = {
      // A ray offset of 1e-4 took the start past the wall, and the ray left the room through it.
      {"into the wall from beside it", 1.0 - near, 0.0, Vector(1.0f, 0.0f, 1.0f), true},
      {"into the wall at a low angle", 1.0 - near, 0.3, Vector(1.0f, 0.0f, 0.01f), true},
      {"away from the wall", 1.0 - near, 0.0, Vector(-1.0f, 0.0f, 0.01f), false},
      {"over the seam to the floor beside", 0.2, 1.0 - seam, Vector(0.0f, 1.0f, 0.001f), false},
      {"up from the seam", -0.4, 1.0 - seam, Vector(0.0f, 0.0f, 1.0f), false},
      {"along the floor at a low angle", -0.5, -0.5, Vector(-1.0f, -0.7f, 1e-4f), false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // The floor point as a ray's hit from above, and a ray that leaves it.
    NyraContext rc;
    rc.init(&services, 0);
    rc.setRay(TracePoint(k.x, k.y, 4.0), Vector(0.0f, 0.0f, -1.0f));
    rc.traceCurrentRay();
    ASSERT_TRUE(rc.hasHit);
    ASSERT_EQ(rc.isData.material, static_cast<MaterialInterface*>(&floor));
    NyraContext* child = rc.newSpawnContext(2, Color(1.0f, 1.0f, 1.0f), rayFlagGI, rc.normal);
    const Vector d = normalize0(k.dir);
    child->setRay(rc.point, d, services.rayBias, 1e18);
    IntersectionData data;
    const bool found = child->findIntersection(*child, data);
    EXPECT_EQ(found, k.hits);
    if (found && k.hits) {
      EXPECT_NEAR(data.point.x, 1.0, 1e-9);
      EXPECT_NEAR(data.distance, near / double(d.x), 1e-9);
    }
    child->releaseContext();
  }
  server.releaseAccelerators();
}

}  // namespace
