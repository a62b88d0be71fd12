// The core's BRDF and light code on the engine's contexts: the rays they spawn from a packet
// lane are lanes of the thread's bins, set up from their parent, and the commits and
// withdrawals of the bin-lane callback fill or give back those lanes; the kernel's shadow rays
// under a real light.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "plugins/engines/rt/imagebuffer.h"
#include "plugins/engines/rt/imagesamples.h"
#include "plugins/engines/rt/packets.h"
#include "plugins/engines/rt/quasirandom.h"
#include "plugins/engines/rt/rayserver.h"
#include "plugins/engines/rt/shadertask.h"
#include "plugins/engines/rt/tracetask.h"
#include "plugins/lights/base/light_test_scene.h"
#include "plugins/materials/brdfbases/reflection_sampler.h"

namespace NUtils {
namespace {

const float s45 = std::sqrt(0.5f);

// A lane of a packet of the render thread: a ray from (-1, 0, 1) down to the floor z = 0, hit at
// the origin on face 9, at depth 1 of its path, continuing through the bin-lane callback.
struct Parent {
  RayPacketPool pool;
  RayPacketQueue queue;
  RayBins bins{pool, queue};
  ReflectionPacketRayCallback cb{bins};
  RayPacketRef packet{pool.get(), &pool};
  uint32_t sample[9] = {0, 0, 0, 0, 0, 0, 0, 13, 29};

  RTRay& lane() { return packet->ray(0); }

  Parent(NyraCore* core, ShadingServices* services) {
    initQuasiRandomTables();
    packet->core = core;
    packet->appendLanes(1);
    packet->resetContexts(0, 1);
    RTRay& r = lane();
    if (!r.services) r.services = services;
    TraceRay ray;
    ray.p = TracePoint(-1.0, 0.0, 1.0);
    ray.dir = Vector(s45, 0.0f, -s45);
    r.setRay(3.5, 4.5, ray, rayFlagCamera, 0.0, 1e18, 0.0, nullptr, Color(1.0f, 1.0f, 1.0f));
    IntersectionData data;
    data.distance = std::sqrt(2.0);
    data.point = TracePoint(0.0, 0.0, 0.0);
    data.normal = data.gnormal = Vector(0.0f, 0.0f, 1.0f);
    // Face 2 of a mesh whose faces take the ray ids from 7: the trees know it as 9.
    data.faceIndex = 2;
    data.hitId = 9;
    r.setRayResult(1, &data, 0);
    r.rayLevel = 1;
    r.rayWeight = Color(0.5f, 0.5f, 0.5f);
    r.sampleRecord = sample;
    r.sampleCounter = 6;
    r.link = &cb;
  }

  // The lanes' arrays of a bin's packet as bytes, to show a withdrawal changes nothing.
  static std::vector<unsigned char> laneBytes(const RayPacket& p) {
    const auto* b = reinterpret_cast<const unsigned char*>(&p.origin);
    const auto* e = reinterpret_cast<const unsigned char*>(&p.threadIndex);
    return std::vector<unsigned char>(b, e);
  }
};

// What every spawn from the parent gives its child, whoever asked for it.
void expectSpawnedFrom(const RTRay& child, const RTRay& parent, int flags, const Vector& spawnDir,
                       const Color& colour) {
  EXPECT_EQ(child.parent, &parent);
  // A GI ray takes no reflection or refraction bit from its parent.
  const int kept = (flags & rayFlagGI) ? ~(rayFlagReflection | rayFlagRefraction) : ~0;
  EXPECT_EQ(child.rayFlags, (parent.rayFlags & int(0xFF773FFFu) & kept) | (flags & ~1) | 0x10000);
  EXPECT_EQ(child.rayLevel, parent.rayLevel + 1);
  EXPECT_EQ(child.services, parent.services);
  EXPECT_EQ(child.threadData, parent.threadData);
  EXPECT_EQ(child.core, parent.core);
  EXPECT_EQ(child.imagePos[0], 3.5);
  EXPECT_EQ(child.filter, colour);
  EXPECT_EQ(child.rayWeight, parent.rayWeight * colour);
  // One ray offset along the spawn direction past the parent's hit, leaving its face.
  const double offset = parent.services ? parent.services->rayBias : 1e-4;
  EXPECT_DOUBLE_EQ(child.origin.x, double(spawnDir.x) * offset);
  EXPECT_DOUBLE_EQ(child.origin.z, double(spawnDir.z) * offset);
  EXPECT_EQ(child.skipFaceId, 9u);
  EXPECT_EQ(child.sampleRecord, parent.sampleRecord);
  EXPECT_EQ(child.sampleCounter, parent.sampleCounter + 1);
  EXPECT_EQ(child.pathVertex, &child);
  EXPECT_EQ(parent.pathVertex, &parent);
  EXPECT_EQ(child.link, nullptr);
}

TEST(EngineContexts, ReflectionBRDFSpawnsALaneOfBinZero) {
  ShadingServices services;
  services.rayBias = 1e-3;
  Parent f(nullptr, &services);
  RTRay& rc = f.lane();
  ReflectionBRDF::Setup setup;
  setup.opacity = Color(0.0f, 0.0f, 0.0f);
  setup.color = Color(1.0f, 0.5f, 0.25f);
  setup.reflectionGlossiness = 1.0f;  // a mirror: one sample along the mirror direction
  ReflectionBRDF s;
  s.init(rc, setup);

  f.cb.requestFlags = 0x2;
  int id = 0;
  NyraContext* nrc = s.getNewContext(rc, id, 1);
  RayPacket& bin0 = *f.bins.bins[0].get();
  ASSERT_EQ(nrc, static_cast<NyraContext*>(&bin0.ray(0)));
  EXPECT_EQ(f.bins.bins[1]->count, 0u);
  EXPECT_EQ(f.cb.cancelled, 0);
  RTRay& child = bin0.ray(0);
  expectSpawnedFrom(child, rc, 0x9002, rc.normal, s.reflectColor);
  // The sample values of the child's set-up are its path's.
  EXPECT_EQ(s.getDMCParam(child, 1), getQuasiRandomSampleF(29, 13, 7, 1, 0));

  ASSERT_EQ(s.setupContext(rc, child, 0.3f, 1), 1.0f);
  f.cb.commit();
  child.releaseContext();  // the lane stays the packet's
  EXPECT_EQ(f.cb.noOpenRay, 1);
  ASSERT_EQ(bin0.count, 1u);
  // The lane holds the mirror ray as the context has it.
  EXPECT_NEAR(bin0.direction[0][0], s45, 1e-6f);
  EXPECT_NEAR(bin0.direction[2][0], s45, 1e-6f);
  EXPECT_EQ(bin0.dirNegative[1][0], 0);
  EXPECT_EQ(bin0.origin[2][0], float(child.origin.z));
  EXPECT_EQ(bin0.tMin[0], child.tmin);
  EXPECT_EQ(bin0.tMax[0], 1e18);
  EXPECT_EQ(bin0.hits.hitDistance[0], 1e18);
  EXPECT_EQ(bin0.rayFlags[0], uint32_t(child.rayFlags));
  EXPECT_EQ(bin0.skipFaceId[0], 9u);
  EXPECT_EQ(bin0.weight[1][0], child.rayWeight.g);
  EXPECT_EQ(bin0.carryTriple1[2][0], s.reflectColor.b);

  // A second request withdrawn: the bin is as the commit left it.
  const std::vector<unsigned char> before = Parent::laneBytes(bin0);
  ASSERT_EQ(s.getNewContext(rc, id, 1), static_cast<NyraContext*>(&bin0.ray(1)));
  f.cb.withdraw();
  EXPECT_EQ(bin0.count, 1u);
  EXPECT_EQ(f.bins.fullBin, -1);
  EXPECT_TRUE(Parent::laneBytes(bin0) == before);
  EXPECT_EQ(f.queue.size(), 0u);
}

TEST(EngineContexts, OmniLightSamplesThroughALaneOfBinOne) {
  NyraLightTest::LightScene scene("nyra_LightOmni.so", "LightOmni");
  ASSERT_NE(scene.light, nullptr);
  scene.setTransform(Matrix(1), Vector(0.0f, 0.0f, 2.0f));
  scene.begin();
  Parent f(&scene.renderer, scene.services);
  RTRay& rc = f.lane();
  // The lane took its render thread's data from the core.
  ASSERT_NE(rc.threadData, nullptr);
  EXPECT_EQ(rc.threadData, scene.renderer.getThreadData(0));
  EXPECT_EQ(rc.services, scene.services);
  EXPECT_EQ(rc.hitStamp, rc.threadData->getHitStamp());

  LightSampler* ls = scene.light->newLightSampler(rc);
  ASSERT_NE(ls, nullptr);
  struct Case {
    const char* what;
    bool commit;
  } cases[] = {{"withdrawn", false}, {"committed", true}};
  RayPacket& bin1 = *f.bins.bins[1].get();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    f.cb.requestFlags = 0x20 | rayFlagShadow;
    const std::vector<unsigned char> before = Parent::laneBytes(bin1);
    int sequence = 0, flags = 4;
    NyraContext* child = ls->sampleLight(rc, nullptr, sequence, flags);
    ASSERT_EQ(child, static_cast<NyraContext*>(&bin1.ray(0)));
    EXPECT_EQ(f.bins.bins[0]->count, 0u);
    RTRay& shadow = bin1.ray(0);
    expectSpawnedFrom(shadow, rc, rayFlagShadow, rc.normal, shadow.filter);
    if (!c.commit) {
      f.cb.withdraw();
      EXPECT_EQ(bin1.count, 0u);
      EXPECT_TRUE(Parent::laneBytes(bin1) == before);
      continue;
    }
    ASSERT_GT(ls->setupSampleDirection(rc, shadow, 0.5f), 0.0f);
    f.cb.commit();
    ASSERT_EQ(bin1.count, 1u);
    // The shadow lane points at the light above the hit.
    EXPECT_NEAR(bin1.direction[2][0], 1.0f, 1e-6f);
    EXPECT_EQ(bin1.direction[2][0], shadow.dir.z);
    EXPECT_EQ(bin1.origin[2][0], float(shadow.origin.z));
    EXPECT_EQ(bin1.tMax[0], shadow.tmax);
    EXPECT_EQ(bin1.rayFlags[0] & rayFlagShadow, uint32_t(rayFlagShadow));
    EXPECT_EQ(bin1.threadIndex, 0u);
    EXPECT_EQ(bin1.core, static_cast<NyraCore*>(&scene.renderer));
  }
  scene.light->deleteLightSampler(rc, ls);
}

// The floor z = 0 of the engine's ray server (faces 1 and 2) is the scene's Lambert surface; a
// square at z = 1 over |x|, |y| < 0.25 (faces 3 and 4) has no surface and stops light.
struct FloorAndBlocker : GeometryGenerator {
  void setIntersectionData(const RayQuery&, IntersectionData& data) override {
    data.normal = data.gnormal = Vector(0.0f, 0.0f, 1.0f);
    if (data.faceIndex <= 2) data.bsdf = floor;
  }
  BSDFInterface* floor = nullptr;
};

// The colours one render thread's kernel (trace and shading tasks over the engine's server)
// gives camera rays in the scene's render.
std::vector<Color> traceThroughKernel(NyraLightTest::LightScene& scene, RTRayserver& server,
                                      const std::vector<TraceRay>& rays) {
  const int n = int(rays.size());
  std::vector<ImageSample> samples(rays.size());
  RayPacketPool pool;
  RayPacketQueue queue;
  RayBins bins(pool, queue);
  RTImageBuffer image;
  RayPacketSource source(queue, bins, image, 0);
  for (int first = 0; first < n; first += kPacketLanes) {
    const int count = std::min(n - first, kPacketLanes);
    RayPacketRef packet(pool.get(), &pool);
    packet->core = &scene.renderer;
    packet->appendLanes(count);
    packet->resetContexts(0, uint32_t(count));
    for (int i = 0; i < count; i++) {
      RTRay& r = packet->ray(i);
      r.setRay(0.5, 0.5, rays[size_t(first + i)], rayFlagCamera, 0.0, 1e18, 0.0, nullptr, Color(1.0f, 1.0f, 1.0f));
      r.rayFlags = 0x18001;
      r.sampleRecord = reinterpret_cast<uint32_t*>(&samples[size_t(first + i)]);
      r.resultColor = &samples[size_t(first + i)].colour;
      copyToLane(r, *packet.get(), i);
    }
    queue.push(packet);
  }
  TaskList tasks;
  PacketShaderTask shader;
  PacketRaysTraceTask trace(tasks, server, 0, shader, queue, source);
  shader.init(tasks, bins, scene.services->lightManager, &scene.renderer);
  runTaskPipeline(tasks, nullptr, 0);
  std::vector<Color> colours;
  for (const ImageSample& s : samples) colours.push_back(s.colour);
  return colours;
}

// The scene's shapes in the engine's server too, which is then built for one thread.
void addSceneShapes(NyraLightTest::LightScene& scene, RTRayserver& server) {
  initQuasiRandomTables();
  for (const auto& shape : scene.server.shapes)
    server.addUnboundedPrimitive(shape.get(), static_cast<GeometryGenerator*>(shape.get()), shape->id);
  server.buildAccelerators(1, nullptr, nullptr, nullptr);
}

TEST(EngineKernel, TheKernelsShadowRaysDecideWhereTheOmniLightReaches) {
  NyraLightTest::LightScene scene("nyra_LightOmni.so", "LightOmni");
  ASSERT_NE(scene.light, nullptr);
  scene.setTransform(Matrix(1), Vector(0.0f, 0.0f, 2.0f));
  scene.addPlane(Vector(0.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f));
  scene.begin();
  initQuasiRandomTables();
  FloorAndBlocker owner;
  owner.floor = &scene.lambert;
  RTRayserver server;
  auto* generator = static_cast<GeometryGenerator*>(&owner);
  const float a[3] = {-9, -9, 0}, b[3] = {9, -9, 0}, c[3] = {9, 9, 0}, d[3] = {-9, 9, 0};
  server.addStaticTriangle(generator, 1, a, b, c);
  server.addStaticTriangle(generator, 2, a, c, d);
  const float e[3] = {-0.25f, -0.25f, 1}, f[3] = {0.25f, -0.25f, 1}, g[3] = {0.25f, 0.25f, 1}, h[3] = {-0.25f, 0.25f, 1};
  server.addStaticTriangle(generator, 3, e, f, g);
  server.addStaticTriangle(generator, 4, e, g, h);
  server.buildAccelerators(1, nullptr, nullptr, nullptr);

  // Rays from z = 0.5 straight down, below the square: the light's own shadow test (the core's
  // server) sees no blocker, so only the kernel's shadow rays can darken the floor.
  const float xs[] = {0.0f, 0.3f, 0.6f, 1.5f, -1.2f, 0.1f};
  const bool shadowed[] = {true, true, false, false, false, true};
  constexpr int n = 6;
  std::vector<TraceRay> rays(n);
  for (int i = 0; i < n; i++) {
    rays[size_t(i)].p = TracePoint(xs[i], 0.0, 0.5);
    rays[size_t(i)].dir = Vector(0.0f, 0.0f, -1.0f);
  }
  const std::vector<Color> colours = traceThroughKernel(scene, server, rays);
  for (int i = 0; i < n; i++) {
    SCOPED_TRACE(xs[i]);
    const Color got = colours[size_t(i)];
    if (shadowed[i]) {
      EXPECT_EQ(got.g, 0.0f);
      continue;
    }
    const Color want = scene.floorLight(xs[i]);
    ASSERT_GT(want.g, 0.0f);
    EXPECT_NEAR(got.r, want.r, 1e-5f * want.r);
    EXPECT_NEAR(got.g, want.g, 1e-5f * want.g);
  }
  EXPECT_EQ(server.getRaysTracedCount(), uint64_t(2 * n)) << "each camera ray and its one shadow ray";
}

// The floor and a ball above it under the omni light, in the engine's server as in the core's:
// every camera ray gets the bucket renderer's colour, the ball's shadow included.
TEST(EngineKernel, CameraRaysGetTheBucketRenderersColours) {
  NyraLightTest::LightScene scene("nyra_LightOmni.so", "LightOmni");
  ASSERT_NE(scene.light, nullptr);
  scene.setTransform(Matrix(1), Vector(0.0f, 0.0f, 2.0f));
  scene.addPlane(Vector(0.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f));
  scene.addBlocker(Vector(0.2f, 0.1f, 1.0f), 0.3);
  scene.begin();
  RTRayserver server;
  addSceneShapes(scene, server);
  // A camera at (0.5, -3, 2.5) looking at a 16 x 12 grid of floor points around the ball's shadow.
  std::vector<TraceRay> rays;
  const Vector eye(0.5f, -3.0f, 2.5f);
  for (int j = 0; j < 12; j++)
    for (int i = 0; i < 16; i++) {
      const Vector target(-1.5f + 0.2f * float(i), -1.2f + 0.2f * float(j), 0.0f);
      TraceRay ray;
      ray.p = TracePoint(eye);
      ray.dir = normalize0(target - eye);
      rays.push_back(ray);
    }
  const std::vector<Color> colours = traceThroughKernel(scene, server, rays);
  int dark = 0, lit = 0;
  for (size_t k = 0; k < rays.size(); k++) {
    SCOPED_TRACE(k);
    const Color want = scene.shade(eye, rays[k].dir);
    EXPECT_NEAR(colours[k].r, want.r, 1e-5f + 1e-5f * want.r);
    EXPECT_NEAR(colours[k].b, want.b, 1e-5f + 1e-5f * want.b);
    (want.g > 0.0f ? lit : dark)++;
  }
  EXPECT_GT(dark, 3) << "the ball and its shadow";
  EXPECT_GT(lit, 100);
}

// With GI on, the diffuse bounces of a white floor next to a red wall bring red light back.
TEST(EngineKernel, WithGIOnARedWallTintsTheFloor) {
  NyraLightTest::LightScene scene("nyra_LightOmni.so", "LightOmni");
  ASSERT_NE(scene.light, nullptr);
  scene.setTransform(Matrix(1), Vector(0.0f, 0.0f, 2.0f));
  scene.addPlane(Vector(0.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f));
  NyraLightTest::Lambert red;
  red.albedo = Color(1.0f, 0.0f, 0.0f);
  auto wall = std::make_unique<NyraShadingTest::TestShape>();
  wall->c[0] = -1.0;
  wall->n[0] = 1.0;
  wall->n[2] = 0.0;
  wall->bsdf = &red;
  scene.server.add(std::move(wall));
  scene.begin();
  RTRayserver server;
  addSceneShapes(scene, server);
  // Rays straight down onto the floor beside the wall, each its own sample.
  std::vector<TraceRay> rays;
  for (int i = 0; i < 256; i++) {
    TraceRay ray;
    ray.p = TracePoint(-0.9 + 0.003 * i, 0.1 * (i % 7), 0.5);
    ray.dir = Vector(0.0f, 0.0f, -1.0f);
    rays.push_back(ray);
  }
  double tint[2] = {0.0, 0.0};
  for (int gi : {0, 1}) {
    scene.services->giOn = gi;
    for (const Color& c : traceThroughKernel(scene, server, rays)) tint[gi] += double(c.r) - double(c.b);
  }
  EXPECT_EQ(tint[0], 0.0) << "a white floor without GI";
  EXPECT_GT(tint[1], 0.1 * double(rays.size())) << "red light from the wall";
}

}  // namespace
}  // namespace NUtils
