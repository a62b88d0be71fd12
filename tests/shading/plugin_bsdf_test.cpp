// The pooled BSDF base in a plug-in library of its own, loaded through the plug-in manager.
#include <gtest/gtest.h>

#include <string>

#include "core/renderer.h"
#include "core/shading/interfaces.h"
#include "core/shading/services.h"
#include "sdk/interfaces/context.h"
#include "sdk/interfaces/nyra_plugin.h"
#include "sdk/params/params.h"
#include "sdk/plugman/plugin_manager.h"
#include "tests/shading/test_rayserver.h"

namespace NyraShadingTest {
namespace {

// Loads a mirror BSDF from a shared library, traces one ray at a sphere that uses it, and checks
// both the reflected colour and the reuse of samplers. The parameter is set before frameBegin, and
// the services are published under the renderer pointer before renderBegin receives that same
// pointer. Samplers can be had only between renderBegin and renderEnd; on either side newBSDF
// gives null.
TEST(PluginBSDF, ALoadedMirrorShadesThroughTheCore) {
  DefaultPluginManager manager;
  NyraPluginHost host;
  const std::string dir = std::string(NYRA_SHADING_PLUGIN_DIR) + "/";
  ASSERT_TRUE(manager.loadLibraries(dir.c_str(), "nyra_*.so", &host, nullptr));
  Plugin* plugin = manager.newPlugin("TestMirrorBSDF", &host, 0);
  ASSERT_NE(plugin, nullptr);
  auto* np = static_cast<NyraPluginInterface*>(plugin->newInterface(EXT_NYRA_PLUGIN));
  auto* bsdf = static_cast<BSDFInterface*>(plugin->newInterface(EXT_BSDF));
  ASSERT_NE(np, nullptr);
  ASSERT_NE(bsdf, nullptr);
  EXPECT_EQ(bsdf->getPlugin(), static_cast<PluginBase*>(plugin));
  DefColorParam tint("tint", Color(0.5f, 0.25f, 1.0f));
  ASSERT_EQ(np->setParameter(&tint), 1);
  np->frameBegin(nullptr);

  TestRayServer server;
  auto ball = std::make_unique<TestShape>();
  ball->kind = TestShape::sphere;
  ball->bsdf = bsdf;
  server.add(std::move(ball));
  ShadingServices services;
  services.rayServer = &server;
  services.environmentColor = Color(0.4f, 0.4f, 0.4f);
  services.renderThreads = 2;
  services.prepareContexts();
  NyraPluginRenderer keyRenderer;  // the key the services are published under
  NyraRenderer* renderer = &keyRenderer;
  setShadingServices(renderer, &services);

  // Index 1 is the second of the two render threads set above, so the pool is used for a thread
  // other than the first.
  NyraContext rc;
  rc.init(&services, 1);
  EXPECT_EQ(bsdf->newBSDF(rc, 0), nullptr);  // no render begun
  np->renderBegin(renderer);
  // Straight at the sphere: the reflection goes back into the environment, tinted.
  rc.setRay(TracePoint(0, -5, 0), Vector(0.0f, 1.0f, 0.0f));
  const Color c = rc.traceCurrentRay();
  // Environment times tint, channel by channel: 0.4 * 0.5 = 0.2, 0.4 * 0.25 = 0.1 and 0.4 * 1.0 =
  // 0.4.
  EXPECT_FLOAT_EQ(c.r, 0.2f);
  EXPECT_FLOAT_EQ(c.g, 0.1f);
  EXPECT_FLOAT_EQ(c.b, 0.4f);
  BSDFSampler* s = bsdf->newBSDF(rc, 0);
  ASSERT_NE(s, nullptr);
  bsdf->deleteBSDF(rc, s);
  // Getting the same address back shows that the deleted sampler returned to the pool and was
  // handed out again.
  EXPECT_EQ(bsdf->newBSDF(rc, 0), s);
  bsdf->deleteBSDF(rc, s);
  np->renderEnd(renderer);
  EXPECT_EQ(bsdf->newBSDF(rc, 0), nullptr);

  // The services live on this stack frame, so the renderer's entry is cleared before they go out
  // of scope.
  setShadingServices(renderer, nullptr);
  // The plug-in's code lives in the loaded library, so the instance goes before the library is
  // unloaded.
  manager.deletePlugin(plugin);
  manager.unloadAll(&host);
}

}  // namespace
}  // namespace NyraShadingTest
