// The core traces through the settings library's ray server: triangles whose owner is the
// geometry that shades them.
#include <gtest/gtest.h>

#include "core/renderer.h"
#include "core/shading/rayserver.h"
#include "core/shading/services.h"
#include "plugins/framework/bsdf_plugin.h"
#include "raytrees/rayserver.h"
#include "sdk/interfaces/context.h"

namespace NyraShadingTest {
namespace {

using namespace NUtils;

struct Lambert : BRDFSampler, BSDFSampler {
  Color color{0, 0, 0};
  Color getDiffuseColor(Color&) override { return color; }
  Color getLightMult(Color& m) override { return m; }
  Color eval(const NyraContext& rc, const Vector& dir, Color& lightColor, Color&, float, int) override {
    return color * lightColor * float(std::max(0.0, dot(rc.normal, dir)));
  }
  BRDFSampler* getBRDF(BSDFSide side) override { return side == bsdfSideFront ? this : nullptr; }
};

class LambertBSDF : public SimpleBSDF<Lambert> {
 public:
  LambertBSDF() : SimpleBSDF(nullptr) {}
  void initBSDF(const NyraContext&, Element* e, int) override { e->color = color; }
  Color color{1, 1, 1};
};

// A flat mesh: every face has the normal +z.
struct FlatMesh : GeometryGenerator {
  void setIntersectionData(const RayQuery&, IntersectionData& d) override {
    d.normal = d.gnormal = Vector(0.0f, 0.0f, 1.0f);
    d.bsdf = bsdf;
  }
  BSDFInterface* bsdf = nullptr;
};

// Shines a fixed colour from straight above, without shadows.
struct TopLight : LightInterface {
  PluginBase* getPlugin() override { return nullptr; }
  Color illuminate(const NyraContext& rc, BRDFSampler& brdf, IrradSample*) override {
    Color c(2, 2, 2), o(2, 2, 2);
    return brdf.eval(rc, Vector(0.0f, 0.0f, 1.0f), c, o, 1e18f, lightFlagDiffuse);
  }
};

TEST(ShadingWithRayServer, TrianglesAreShadedByTheirOwner) {
  DefaultRayServer server;
  FlatMesh floor, box;
  LambertBSDF grey, red;
  grey.color = Color(0.5f, 0.5f, 0.5f);
  red.color = Color(1, 0, 0);
  floor.bsdf = &grey;
  box.bsdf = &red;
  const float a[3] = {-10, -10, 0}, b[3] = {10, -10, 0}, c[3] = {10, 10, 0}, d[3] = {-10, 10, 0};
  server.addStaticTriangle(static_cast<GeometryGenerator*>(&floor), 1, a, b, c);
  server.addStaticTriangle(static_cast<GeometryGenerator*>(&floor), 2, a, c, d);
  // A small red square above the floor at x > 0.
  const float e[3] = {1, -1, 1}, f[3] = {3, -1, 1}, g[3] = {3, 1, 1}, h[3] = {1, 1, 1};
  server.addStaticTriangle(static_cast<GeometryGenerator*>(&box), 3, e, f, g);
  server.addStaticTriangle(static_cast<GeometryGenerator*>(&box), 4, e, g, h);
  server.buildAccelerators(2, nullptr, nullptr, nullptr);

  TopLight light;
  GlobalLightManager lights;
  lights.addLight(&light);
  ShadingServices services;
  services.rayServer = &server;
  services.lightManager = &lights;
  services.environmentColor = Color(0.1f, 0.1f, 0.1f);
  services.renderThreads = 2;
  services.prepareContexts();
  NyraPluginRenderer keyRenderer;  // the key the services are published under
  NyraRenderer* renderer = &keyRenderer;
  setShadingServices(renderer, &services);
  grey.renderBegin(renderer);
  red.renderBegin(renderer);

  struct Case {
    double x, y;
    float r, g;
  } cases[] = {
      {-2, 0, 1.0f, 1.0f},  // floor: 0.5 * 2
      {2, 0, 2.0f, 0.0f},   // the red square above it
      {-30, 0, 0.1f, 0.1f}, // past the floor's edge: the environment
  };
  for (const Case& k : cases) {
    NyraContext rc;
    rc.init(&services, 1);
    rc.setRay(TracePoint(k.x, k.y, 5), Vector(0.0f, 0.0f, -1.0f));
    const Color col = rc.traceCurrentRay();
    EXPECT_FLOAT_EQ(col.r, k.r) << k.x;
    EXPECT_FLOAT_EQ(col.g, k.g) << k.x;
  }
  // Seen from below the floor is its back side, which the BSDF leaves empty: the ray passes on.
  NyraContext below;
  below.init(&services, 0);
  below.setRay(TracePoint(-2, 0, -5), Vector(0.0f, 0.0f, 1.0f));
  EXPECT_FLOAT_EQ(below.traceCurrentRay().r, 0.1f);
  EXPECT_GT(server.getRaysTracedCount(), 0u);

  red.renderEnd(renderer);
  grey.renderEnd(renderer);
  setShadingServices(renderer, nullptr);
}

}  // namespace
}  // namespace NyraShadingTest
