#include "plugins/engines/rt/rayserver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/shading/testclusters.h"
#include "plugins/engines/rt/rt_test_util.h"
#include "raytrees/testprims.h"
#include "raytrees/testscenes.h"
#include "sdk/utils/debug.h"
#include "sdk/utils/thread_manager.h"
#include "sdk/utils/testing/quiet_progress.h"

namespace NUtils {
namespace {

TEST(RTRayserver, IdsBoundsAndCountsOfAnEmptyServer) {
  RTRayserver server;
  EXPECT_EQ(server.newRayId(), 1);
  EXPECT_EQ(server.newRayId(), 2);
  EXPECT_EQ(server.reserveRayIds(10), 3);
  EXPECT_EQ(server.newRayId(), 13);
  EXPECT_EQ(server.getRaysTracedCount(), 0u) << "before the first build";
  EXPECT_EQ(server.getStoredPrimitiveCount(), 0u);
  RayQuery ray;
  EXPECT_EQ(server.traceRay(ray, 0, nullptr, 0.0), 0) << "no thread is built";

  const float a[3] = {0, 0, 0}, b[3] = {1, 0, 0}, c[3] = {0, 1, 2};
  server.addStaticTriangle(nullptr, 5, a, b, c);
  server.buildAccelerators(1, nullptr, nullptr, nullptr);
  StaticBox box;
  server.getBounds(box);
  EXPECT_EQ(box.pmin[0], 0.0f);
  EXPECT_EQ(box.pmax[2], 2.0f);

  server.clearAll();
  EXPECT_EQ(server.newRayId(), 1) << "ids start over";
  server.getBounds(box);
  for (int k = 0; k < 3; k++) {
    EXPECT_EQ(box.pmin[k], 1e20f);
    EXPECT_EQ(box.pmax[k], -1e20f);
  }
  RayPacketPool pool;
  RayPacketRef ref(pool.get(), &pool);
  EXPECT_THROW(server.tracePacket(1, *ref.get()), std::out_of_range) << "one thread was built";
  EXPECT_THROW(server.tracePacket(-1, *ref.get()), std::out_of_range);
}

// The static tree's build lines go to the debug trace, indented as the tree writes them; the render's
// progress callback hears the build's progress and none of its lines.
TEST(RTRayserver, TheTreeBuildsLinesGoToTheDebugTrace) {
  struct Progress : testing::RecordingProgressCallback {
    void SetTotal(int total) override { totals.push_back(total); }
    std::vector<int> totals;
  } progress;
  std::string trace;
  const DebugSink previous = setDebugSink([&](std::string_view text) { trace += text; });
  RTRayserver server;
  const float a[3] = {0, 0, 0}, b[3] = {1, 0, 0}, c[3] = {0, 1, 2};
  server.addStaticTriangle(nullptr, 5, a, b, c);
  server.addStaticTriangle(nullptr, 6, b, c, a);
  server.buildAccelerators(1, nullptr, &progress, nullptr);
  setDebugSink(previous);
  EXPECT_EQ(progress.lines, std::vector<std::string>{});
  ASSERT_FALSE(progress.totals.empty());
  EXPECT_EQ(progress.totals.front(), 2) << "the faces to build";
  EXPECT_NE(trace.find("Initializing face build data.\n"), std::string::npos) << trace;
  EXPECT_NE(trace.find("SDTree statistics:\n\tTotal number of faces stored: 2\n\tMax tree depth: "), std::string::npos)
      << trace;
}

// The static tree restates its total at every node it splits, from each of its build threads; the
// render's callback (a host's, behind its lock or its interpreter) hears the build's total once.
TEST(RTRayserver, TheRendersProgressHearsTheTreesTotalOnce) {
  struct Progress : testing::QuietProgressCallback {
    void SetTotal(int total) override {
      std::lock_guard<std::mutex> hold(lock);
      totals.push_back(total);
    }
    std::mutex lock;
    std::vector<int> totals;
  };
  constexpr int kFaces = 20000;
  WinThreadManager pool;
  struct Case {
    int threads;
    ThreadManager* manager;
  };
  for (const Case& c : {Case{1, nullptr}, Case{4, &pool}}) {
    SCOPED_TRACE(c.threads);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> at(-50.0f, 50.0f), step(-0.2f, 0.2f);
    RTRayserver server;
    for (int i = 0; i < kFaces; i++) {
      const float a[3] = {at(rng), at(rng), at(rng)};
      const float b[3] = {a[0] + step(rng), a[1] + step(rng), a[2] + step(rng)};
      const float d[3] = {a[0] + step(rng), a[1] + step(rng), a[2] + step(rng)};
      server.addStaticTriangle(nullptr, i, a, b, d);
    }
    Progress progress;
    server.buildAccelerators(c.threads, nullptr, &progress, c.manager);
    EXPECT_EQ(progress.totals, std::vector<int>{kFaces});
    EXPECT_GT(server.getNumNodes(), 1000) << "the tree was split";
  }
}

// The owner of some triangles: its hits' records carry its number.
class TriangleOwner : public GeometryGenerator {
 public:
  explicit TriangleOwner(int n) : number(n) {}
  void setIntersectionData(const RayQuery&, IntersectionData& data) override { data.objectId = number; }
  int number;
};

// The plane z = -9, unbounded.
class Floor : public GenericPrimitive {
 public:
  int intersect(RayQuery& ray) override {
    if (ray.direction[2] == 0.0f) return 0;
    const double t = (-9.0 - ray.origin[2]) / double(ray.direction[2]);
    if (!(t > ray.segStart && t < ray.segEnd && t < ray.hit.distance)) return 0;
    ray.hit.distance = t;
    ray.hit.primitive = this;
    ray.hit.weights[0] = ray.hit.weights[1] = ray.hit.weights[2] = 0.0f;
    return 1;
  }
  void setIntersectionData(const RayQuery&, IntersectionData& data) override { data.objectId = 777; }
};

struct Hit {
  bool hit = false;
  double distance = 0.0;
  int objectId = 0;
};

// Triangles of three owners, clusters that expand when a ray reaches them, and a floor, in any
// ray server.
struct World {
  explicit World(unsigned seed) : rng(seed), scene(rng) {
    owners.push_back(std::make_unique<TriangleOwner>(100));
    owners.push_back(std::make_unique<TriangleOwner>(101));
    owners.push_back(std::make_unique<TriangleOwner>(102));
    triangles = testscenes::randomTriangles(1500, seed + 1);
  }
  void fill(RayServerInterface& server) {
    for (size_t i = 0; i < triangles.size(); i++) {
      const auto& t = triangles[i];
      server.addStaticTriangle(static_cast<GeometryGenerator*>(owners[i % 3].get()), int(i), &t[0], &t[3], &t[6]);
    }
    for (auto& c : scene.clusters) server.addStaticPrimitive(c.get(), nullptr, server.newRayId());
    server.addUnboundedPrimitive(&floor, &floor, server.newRayId());
  }
  std::mt19937 rng;
  testprims::ClusterScene scene;
  std::vector<std::unique_ptr<TriangleOwner>> owners;
  std::vector<testscenes::Triangle> triangles;
  Floor floor;
};

std::vector<RayQuery> worldRays(int n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<RayQuery> rays;
  for (int i = 0; i < n; i++) {
    RayQuery r = testscenes::randomRay(rng);
    r.cullFlags = 0;
    rays.push_back(r);
  }
  return rays;
}

// Single rays through a server (the default one with the handler of its own); the record of each hit.
std::vector<Hit> traceSingle(RayServerInterface& server, const std::vector<RayQuery>& rays, int thread = 0) {
  struct Nearest : IntersectCallback {
    int onIntersection(RayQuery&, int, int) override { return 0; }
  };
  std::vector<Hit> out;
  for (RayQuery ray : rays) {
    Nearest first;
    Hit h;
    if (server.traceRay(ray, thread, &first, 0.0) && ray.hit.primitive) {
      IntersectionData data;
      if (GeometryGenerator* filler = ray.hit.primitive->getRecordFiller()) filler->setIntersectionData(ray, data);
      h = {true, ray.hit.distance, data.objectId};
    }
    out.push_back(h);
  }
  return out;
}

// The rays in packets of 64 through the engine's server on one thread.
std::vector<Hit> tracePackets(RTRayserver& server, const std::vector<RayQuery>& rays, int thread) {
  RayPacketPool pool;
  RayPacketRef ref(pool.get(), &pool);
  RayPacket& p = *ref.get();
  std::vector<Hit> out;
  for (size_t first = 0; first < rays.size(); first += kPacketLanes) {
    const int n = int(std::min<size_t>(kPacketLanes, rays.size() - first));
    rt_test::loadPacket(p, &rays[first], n);
    // A hit whose primitive fills no record leaves none, not the last packet's.
    for (int i = 0; i < n; i++) p.rays[i].isData = IntersectionData();
    server.tracePacket(thread, p);
    for (int i = 0; i < n; i++) {
      EXPECT_EQ(p.hits.ownerHandle[i], nullptr) << "the server detaches what the object tree attached";
      out.push_back(p.hits.hit[i] ? Hit{true, p.hits.hitDistance[i], p.rays[i].isData.objectId} : Hit{});
    }
  }
  return out;
}

void expectSame(const std::vector<Hit>& a, const std::vector<Hit>& b, const char* what) {
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); i++) {
    ASSERT_EQ(a[i].hit, b[i].hit) << what << " ray " << i;
    if (!a[i].hit) continue;
    ASSERT_NEAR(a[i].distance, b[i].distance, 1e-6 * b[i].distance) << what << " ray " << i;
    ASSERT_EQ(a[i].objectId, b[i].objectId) << what << " ray " << i;
  }
}

TEST(RTRayserver, PacketsGetTheDefaultServersHitsAndRecords) {
  const std::vector<RayQuery> rays = worldRays(1280, 3);
  World reference(11);
  HostedRayServer single;
  reference.fill(single);
  single.buildAccelerators(1, nullptr, nullptr, nullptr);
  const std::vector<Hit> expected = traceSingle(single, rays);
  int kinds[3] = {0, 0, 0};
  for (const Hit& h : expected) {
    if (!h.hit) continue;
    kinds[h.objectId == 777 ? 2 : h.objectId >= 100 ? 0 : 1]++;
  }
  EXPECT_GT(kinds[0], 50) << "triangles";
  EXPECT_GT(kinds[1], 20) << "expanded spheres";
  EXPECT_GT(kinds[2], 20) << "the floor";

  World world(11);
  RTRayserver server;
  world.fill(server);
  server.buildAccelerators(1, nullptr, nullptr, nullptr);
  expectSame(tracePackets(server, rays, 0), expected, "one thread");
  EXPECT_EQ(server.getRaysTracedCount(), rays.size());
  // Single rays meet what the lanes meet.
  expectSame(traceSingle(server, rays), expected, "single rays");
  EXPECT_EQ(server.getRaysTracedCount(), 2 * rays.size());

  // A second build without clearing starts the object tree over from the stored primitives.
  server.buildAccelerators(8, nullptr, nullptr, nullptr);
  std::vector<std::vector<Hit>> perThread(8);
  std::vector<std::thread> threads;
  const size_t share = rays.size() / 8;
  for (int t = 0; t < 8; t++) {
    threads.emplace_back([&, t] {
      const std::vector<RayQuery> mine(rays.begin() + long(share) * t, rays.begin() + long(share) * (t + 1));
      // Half the threads trace single rays while the others trace packets.
      perThread[size_t(t)] = t % 2 ? traceSingle(server, mine, t) : tracePackets(server, mine, t);
    });
  }
  for (auto& th : threads) th.join();
  std::vector<Hit> all;
  for (const auto& part : perThread) all.insert(all.end(), part.begin(), part.end());
  expectSame(all, expected, "eight threads");
  EXPECT_EQ(server.getRaysTracedCount(), rays.size());

  // A moving triangle is met where it is at the ray's time (0 here: its start).
  server.clearAll();
  TriangleOwner owner(5);
  const float s[9] = {-1, -1, 3, 1, -1, 3, 0, 1, 3}, e[9] = {9, 9, 9, 9, 9, 9, 9, 9, 9};
  server.addMovingTriangle(static_cast<GeometryGenerator*>(&owner), 1, s, s + 3, s + 6, e, e + 3, e + 6, 0.0f, 1.0f);
  server.buildAccelerators(1, nullptr, nullptr, nullptr);
  RayQuery down;
  down.setDirection(0.0f, 0.0f, 1.0f);
  const std::vector<Hit> moving = tracePackets(server, {down}, 0);
  ASSERT_TRUE(moving[0].hit);
  EXPECT_EQ(moving[0].distance, 3.0);
  EXPECT_EQ(moving[0].objectId, 5);
}

TEST(RTRayserver, MovingGeometryIsMetAtEachRaysTime) {
  // Triangles that stand still, move or deform, some only for part of the shutter, of three
  // owners, and spheres that move, some for part of it.
  const std::vector<testscenes::MovingTriangle> triangles = testscenes::randomMovingTriangles(900, 5);
  std::vector<testprims::MovingSphere> spheresA = testprims::randomMovingSpheres(150, 6), spheresB = spheresA;
  TriangleOwner owners[3] = {TriangleOwner(100), TriangleOwner(101), TriangleOwner(102)};
  const auto fill = [&](RayServerInterface& server, std::vector<testprims::MovingSphere>& spheres) {
    for (size_t i = 0; i < triangles.size(); i++) {
      const auto& t = triangles[i];
      server.addMovingTriangle(static_cast<GeometryGenerator*>(&owners[i % 3]), int(i), t.start, t.start + 3,
                               t.start + 6, t.end, t.end + 3, t.end + 6, t.t0, t.t1);
    }
    for (auto& sphere : spheres) server.addMovingPrimitive(&sphere, nullptr, server.newRayId());
  };
  std::vector<RayQuery> rays = worldRays(1920, 8);
  std::mt19937 rng(9);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  for (RayQuery& r : rays) r.time = unit(rng);

  HostedRayServer reference;
  fill(reference, spheresA);
  reference.buildAccelerators(1, nullptr, nullptr, nullptr);
  const std::vector<Hit> expected = traceSingle(reference, rays);
  int kinds[2] = {0, 0};
  for (const Hit& h : expected)
    if (h.hit) kinds[h.objectId >= 100 ? 0 : 1]++;
  EXPECT_GT(kinds[0], 100) << "moving triangles";
  EXPECT_GT(kinds[1], 50) << "moving spheres";
  // At the shutter's start the same rays meet other things.
  std::vector<RayQuery> atStart = rays;
  for (RayQuery& r : atStart) r.time = 0.0f;
  const std::vector<Hit> still = traceSingle(reference, atStart);
  int differ = 0;
  for (size_t i = 0; i < rays.size(); i++) differ += still[i].hit != expected[i].hit ? 1 : 0;
  EXPECT_GT(differ, 100);

  RTRayserver server;
  fill(server, spheresB);
  server.buildAccelerators(2, nullptr, nullptr, nullptr);
  expectSame(tracePackets(server, rays, 1), expected, "packets");
  expectSame(traceSingle(server, rays, 0), expected, "single rays");
  StaticBox box;
  server.getBounds(box);
  StaticBox want;
  reference.getBounds(want);
  for (int k = 0; k < 3; k++) {
    EXPECT_LE(box.pmin[k], want.pmin[k]) << "axis " << k;
    EXPECT_GE(box.pmax[k], want.pmax[k]) << "axis " << k;
  }
  // A triangle of no time interval, or of a time that is not a number, is never met.
  server.clearAll();
  const float s[9] = {-1, -1, 3, 1, -1, 3, 0, 1, 3};
  server.addMovingTriangle(static_cast<GeometryGenerator*>(&owners[0]), 1, s, s + 3, s + 6, s, s + 3, s + 6, 0.5f, 0.5f);
  server.addMovingTriangle(static_cast<GeometryGenerator*>(&owners[0]), 2, s, s + 3, s + 6, s, s + 3, s + 6, NAN, 1.0f);
  server.buildAccelerators(1, nullptr, nullptr, nullptr);
  RayQuery up;
  up.setDirection(0.0f, 0.0f, 1.0f);
  up.time = 0.5f;
  EXPECT_FALSE(tracePackets(server, {up}, 0)[0].hit);
}

// A face of the tree 20 below the origin (id 42), the floor at -9 (id 7) and a face 20 above (id 43),
// built for the threads given.
struct FloorBetweenTwoFaces {
  TriangleOwner owner{100};
  Floor floor;
  RTRayserver server;
  explicit FloorBetweenTwoFaces(int threads) {
    const float below[9] = {-5, -5, -20, 5, -5, -20, 0, 5, -20}, above[9] = {-5, -5, 20, 5, -5, 20, 0, 5, 20};
    server.addStaticTriangle(static_cast<GeometryGenerator*>(&owner), 42, below, below + 3, below + 6);
    server.addStaticTriangle(static_cast<GeometryGenerator*>(&owner), 43, above, above + 3, above + 6);
    server.addUnboundedPrimitive(&floor, &floor, 7);
    server.buildAccelerators(threads, nullptr, nullptr, nullptr);
  }
};

// A lane whose nearest hit is the floor, with a face of the tree farther along, takes the floor's
// own face: the rays it spawns skip the floor, not the face behind it. A lane past the floor keeps
// its face.
TEST(RTRayserver, AnObjectsHitTakesItsOwnFace) {
  FloorBetweenTwoFaces scene(1);
  RTRayserver& server = scene.server;
  RayQuery rays[2];
  rays[0].setDirection(0.0f, 0.0f, -1.0f);
  rays[1].setDirection(0.0f, 0.0f, 1.0f);
  RayPacketPool pool;
  RayPacketRef ref(pool.get(), &pool);
  rt_test::loadPacket(*ref.get(), rays, 2);
  server.tracePacket(0, *ref.get());
  const PacketHitRecord& h = ref->hits;
  ASSERT_TRUE(h.hit[0] && h.hit[1]);
  EXPECT_EQ(h.hitDistance[0], 9.0);
  EXPECT_EQ(h.hitFaceId[0], 7u) << "the floor's id";
  EXPECT_EQ(h.hitId[0], 7) << "and its hit id, not the face behind it";
  EXPECT_EQ(h.hitDistance[1], 20.0);
  EXPECT_EQ(h.hitFaceId[1], 43u);
}

// A single ray's interval, its skip id, the face it leaves and the hits after the first, on a
// face below (id 42), the floor (id 7) and a face above (id 43).
TEST(RTRayserver, SingleRaysKeepTheirIntervalAndSkips) {
  FloorBetweenTwoFaces scene(2);
  RTRayserver& server = scene.server;

  // Every hit along the ray, nearest first, with the number the callback was called with.
  struct All : IntersectCallback {
    int onIntersection(RayQuery& ray, int result, int number) override {
      calls.push_back({result, number, ray.hit.faceIndex, result ? ray.hit.distance : 0.0});
      return result;
    }
    struct Call {
      int result, number, face;
      double distance;
    };
    std::vector<Call> calls;
  };
  RayQuery down;
  down.setDirection(0.0f, 0.0f, -1.0f);
  All all;
  EXPECT_EQ(server.traceRay(down, 1, &all, 1e-4), 2);
  ASSERT_EQ(all.calls.size(), 3u);
  EXPECT_EQ(all.calls[0].face, 7) << "the floor names its id";
  EXPECT_EQ(all.calls[0].distance, 9.0);
  EXPECT_EQ(all.calls[0].number, 0);
  EXPECT_EQ(all.calls[1].face, 42);
  EXPECT_EQ(all.calls[1].distance, 20.0);
  EXPECT_EQ(all.calls[2].result, 0) << "then the miss";

  struct First : IntersectCallback {
    int onIntersection(RayQuery&, int, int) override { return 0; }
  } first;
  const auto up = [] {
    RayQuery r;
    r.setDirection(0.0f, 0.0f, 1.0f);
    return r;
  };
  RayQuery hit = up();
  ASSERT_EQ(server.traceRay(hit, 0, &first, 0.0), 1);
  ASSERT_EQ(hit.hit.faceIndex, 43);
  EXPECT_EQ(hit.hit.hitId, 43);
  EXPECT_NEAR(hit.hit.weights[0] + hit.hit.weights[1] + hit.hit.weights[2], 1.0f, 1e-6f);

  struct Case {
    const char* what;
    double start, end;
    int skip;
    bool leaves;
    int answer;
  };
  const Case cases[] = {
      {"the whole ray", 0.0, 1e18, -1, false, 1},
      {"starting past the face", 20.5, 1e18, -1, false, 0},
      {"ending before it", 0.0, 19.5, -1, false, 0},
      {"skipping its id", 0.0, 1e18, 43, false, 0},
      {"skipping another id", 0.0, 1e18, 42, false, 1},
      {"leaving it", 0.0, 1e18, -1, true, 0},
  };
  for (const Case& c : cases) {
    RayQuery r = up();
    r.rayStart = r.segStart = c.start;
    r.maxDistance = r.segEnd = c.end;
    r.skipId = c.skip;
    if (c.leaves) {
      r.leaving = hit.hit.primitive;
      r.leavingId = 43;
    }
    EXPECT_EQ(server.traceRay(r, 0, &first, 0.0), c.answer) << c.what;
    if (c.answer) {
      EXPECT_EQ(r.hit.distance, 20.0) << c.what;
    }
  }
  RayQuery outside = up();
  EXPECT_EQ(server.traceRay(outside, 2, &first, 0.0), 0) << "two threads were built";
}

class TestHook : public RTGpuHook {
 public:
  PluginBase* getPlugin() override { return nullptr; }
  bool isActive() override { return active; }
  int threadCount() override { return threads; }
  void traceBatch(RTGpuBatch&) override {}
  bool active = true;
  int threads = 2;
};

// M * p + offs for a transform's matrix (columns f[0..2]).
Vector apply(const TraceTransform& t, const Vector& p) {
  return Vector(t.m.f[0].x * p.x + t.m.f[1].x * p.y + t.m.f[2].x * p.z + float(t.offs.x),
                t.m.f[0].y * p.x + t.m.f[1].y * p.y + t.m.f[2].y * p.z + float(t.offs.y),
                t.m.f[0].z * p.x + t.m.f[1].z * p.y + t.m.f[2].z * p.z + float(t.offs.z));
}

// The plug-in behind a material, with the RT material interface when it writes shader source.
class TestRTMtl : public RTMtlInterface {
 public:
  explicit TestRTMtl(PluginBase* owner) : owner(owner) {}
  PluginBase* getPlugin() override { return owner; }
  int getRTMtlFlags() override { return 0; }
  void updateRTMtl(void*) override {}
  int getRTMtlSource(const char*, const char*, const char*, ShaderSource&, OCLData&) override { return 0; }
  PluginBase* owner;
};

class TestMaterial : public MaterialInterface {
 public:
  explicit TestMaterial(PluginBase* owner) : owner(owner) {}
  PluginBase* getPlugin() override { return owner; }
  void shade(NyraContext&) override {}
  int getMtlID(const NyraContext&) override { return 0; }
  PluginBase* owner;
};

class TestRTLight : public RTLightInterface {
 public:
  explicit TestRTLight(PluginBase* owner) : owner(owner) {}
  PluginBase* getPlugin() override { return owner; }
  PluginBase* owner;
};

// A material plug-in: its material part, and an RT material part when it writes source.
struct TestMaterialPlugin : PluginBase {
  explicit TestMaterialPlugin(bool rt) : rtPart(this), materialPart(this) {
    if (rt) addInterface(&rtPart, 0);
  }
  TestRTMtl rtPart;
  TestMaterial materialPart;
};

// A shading plug-in that answers with its material like a mesh instance; a light answers
// EXT_RTLIGHT too.
struct TestInstance : PluginBase {
  explicit TestInstance(PluginInterface* material, bool light = false) : material(material), lightPart(this) {
    if (light) addInterface(&lightPart, 0);
  }
  PluginInterface* newInterface(InterfaceID id) override {
    if (id == EXT_INSTANCE_MATERIAL) return material;
    return PluginBase::newInterface(id);
  }
  PluginInterface* material;
  TestRTLight lightPart;
};

TEST(RTRayserver, InstanceMaterialLookup) {
  TestMaterialPlugin glossy(true), matte(true), plain(false);
  TestMaterial orphan(nullptr);
  TestInstance noMaterial(nullptr), noRT(&plain.materialPart), noPlugin(&orphan);
  TestInstance glossyA(&glossy.materialPart), glossyB(&glossy.materialPart), matteA(&matte.materialPart);
  TestInstance glossyLight(&glossy.materialPart, true);
  PluginBase bare;
  const struct {
    PluginBase* shading;
    int32_t slot;
    size_t tableSize;
  } cases[] = {
      {nullptr, -1, 0},       // no shading plug-in
      {&bare, -1, 0},         // no instance material
      {&noMaterial, -1, 0},   // a null material
      {&noRT, -1, 0},         // a material without an RT material
      {&noPlugin, -1, 0},     // a material without a plug-in
      {&glossyA, 0, 1},       // the first RT material met
      {&matteA, 1, 2},        // the second
      {&glossyB, 0, 2},       // met before: its number again
      {&glossyLight, -2, 2},  // a light emitter, though its material resolves
  };
  TestHook hook;
  RTRayserver server;
  server.setGpuHook(&hook);
  TraceTransform identity(Transform(Matrix(1), Vector(0.0f, 0.0f, 0.0f)));
  int mesh = 0, id = 1;
  for (const auto& c : cases) {
    server.storeInstance(&mesh, &identity, 0);
    server.setInstanceShading(c.shading, id);
    ASSERT_EQ(server.instances().size(), size_t(id));
    EXPECT_EQ(server.instances().back().materialSlot, c.slot) << "instance " << id;
    EXPECT_EQ(server.instances().back().shading, c.shading);
    EXPECT_EQ(server.rtMaterials().size(), c.tableSize) << "instance " << id;
    id++;
  }
  EXPECT_EQ(server.rtMaterials(), std::vector<RTMtlInterface*>({&glossy.rtPart, &matte.rtPart}));
  server.clearAll();
  EXPECT_TRUE(server.rtMaterials().empty());
}

TEST(RTRayserver, InstanceRegistriesOfTheGpuPath) {
  RTRayserver server;
  int meshA = 0, meshB = 0;
  PluginBase shadingA, shadingB;
  TraceTransform identity(Transform(Matrix(1), Vector(0.0f, 0.0f, 0.0f)));
  // Without a hook nothing is recorded.
  EXPECT_FALSE(server.gpuHookActive());
  EXPECT_EQ(server.getGpuThreadCount(), 0);
  server.storeInstance(&meshA, &identity, 0);
  server.setInstanceShading(&shadingA, 7);
  server.setInstanceLight(&meshA);
  EXPECT_TRUE(server.instances().empty());
  EXPECT_TRUE(server.geometries().empty());

  TestHook hook;
  server.setGpuHook(&hook);
  EXPECT_TRUE(server.gpuHookActive());
  EXPECT_EQ(server.getGpuThreadCount(), 2);
  const float a[3] = {0, 0, 0}, b[3] = {1, 0, 0}, c[3] = {0, 1, 0};
  server.addStaticTriangle(nullptr, 1, a, b, c);

  // A mirroring transform: x negated, y doubled, z tripled, then moved.
  Matrix m(0);
  m.f[0] = Vector(-1.0f, 0.0f, 0.0f);
  m.f[1] = Vector(0.5f, 2.0f, 0.0f);
  m.f[2] = Vector(0.0f, 0.0f, 3.0f);
  TraceTransform mirrored(Transform(m, Vector(1.0f, 2.0f, 3.0f)));
  server.storeInstance(&meshA, &mirrored, 11);
  for (int i = 0; i < 3; i++) server.addStaticTriangle(nullptr, 2 + i, a, b, c);
  server.setInstanceShading(&shadingA, 7);
  server.storeInstance(&meshA, &identity, 12);
  server.addStaticTriangle(nullptr, 5, a, b, c);
  server.setInstanceShading(&shadingB, 7);
  server.storeInstance(&meshB, &identity, 13);
  server.setInstanceShading(&shadingB, 8);

  ASSERT_EQ(server.instances().size(), 3u);
  EXPECT_EQ(server.geometries().size(), 2u) << "one record a mesh source";
  const RTInstanceRecord& first = server.instances()[0];
  EXPECT_EQ(first.firstFace, 1);
  EXPECT_EQ(first.faceCount, 3);
  EXPECT_EQ(first.word, 11);
  EXPECT_EQ(first.geometryIndex, 0);
  EXPECT_EQ(server.instances()[1].geometryIndex, 0);
  EXPECT_EQ(server.instances()[1].firstFace, 4);
  EXPECT_EQ(server.instances()[1].faceCount, 1);
  EXPECT_EQ(server.instances()[2].geometryIndex, 1);
  EXPECT_EQ(server.instances()[2].faceCount, 0);
  EXPECT_EQ(first.materialSlot, -1) << "no material resolved";
  EXPECT_EQ(first.shading, &shadingA);

  // The mirror flag, the negated cofactors and the true inverse.
  EXPECT_EQ(first.mirror, 1);
  EXPECT_EQ(server.instances()[1].mirror, 0);
  // Cofactor of element 0 (column 0, row 0): 2 * 3 - 0 = 6; negated.
  EXPECT_EQ(first.normalMatrix[0], -6.0f);
  EXPECT_EQ(server.instances()[1].normalMatrix[0], 1.0f);
  TraceTransform inverse;
  for (int j = 0; j < 3; j++)
    inverse.m.f[j] = Vector(first.inverseMatrix[3 * j], first.inverseMatrix[3 * j + 1], first.inverseMatrix[3 * j + 2]);
  inverse.offs = TracePoint(first.inverseOffset[0], first.inverseOffset[1], first.inverseOffset[2]);
  for (const Vector& p : {Vector(0.0f, 0.0f, 0.0f), Vector(1.0f, -2.0f, 0.5f), Vector(4.0f, 3.0f, -1.0f)}) {
    const Vector back = apply(inverse, apply(mirrored, p));
    EXPECT_NEAR(back.x, p.x, 1e-5f);
    EXPECT_NEAR(back.y, p.y, 1e-5f);
    EXPECT_NEAR(back.z, p.z, 1e-5f);
  }
  // A normal taken through the normal matrix stays perpendicular to a transformed tangent.
  const Vector tangent = apply(mirrored, Vector(1.0f, 1.0f, 0.0f)) - apply(mirrored, Vector(0.0f, 0.0f, 0.0f));
  const float* n = first.normalMatrix;
  const Vector normal(n[6], n[7], n[8]);  // the image of (0, 0, 1): column 2
  EXPECT_NEAR(normal.x * tangent.x + normal.y * tangent.y + normal.z * tangent.z, 0.0f, 1e-6f);

  // Id 7 registered twice keeps the first instance.
  EXPECT_EQ(server.instanceIds().count(), 2);
  ASSERT_NE(server.instanceIds().find("7"), nullptr);
  EXPECT_EQ(*server.instanceIds().find("7"), 0);
  EXPECT_EQ(*server.instanceIds().find("8"), 2);

  // Material notices: unknown ids and missing contexts change nothing, a null material clears the
  // slot at once, another one waits.
  int context = 0;
  auto* material = reinterpret_cast<MaterialInterface*>(&context);
  server.setInstanceMaterial(9, &context, material);
  server.setInstanceMaterial(8, nullptr, material);
  EXPECT_TRUE(server.pendingMaterials().empty());
  PluginBase lamp;
  server.setInstanceLight(&lamp);
  EXPECT_EQ(server.instances()[2].materialSlot, -2);
  EXPECT_EQ(server.instances()[2].light, &lamp);
  server.setInstanceMaterial(8, &context, nullptr);
  EXPECT_EQ(server.instances()[2].materialSlot, -1);
  EXPECT_TRUE(server.pendingMaterials().empty());
  server.setInstanceMaterial(7, &context, material);
  EXPECT_EQ(server.pendingMaterialInstances(), std::vector<int32_t>({0}));
  EXPECT_EQ(server.pendingMaterials(), std::vector<MaterialInterface*>({material}));

  server.clearAll();
  EXPECT_TRUE(server.instances().empty());
  EXPECT_TRUE(server.geometries().empty());
  EXPECT_EQ(server.instanceIds().count(), 0);
  EXPECT_TRUE(server.pendingMaterials().empty());
  server.setInstanceLight(&lamp);
  EXPECT_TRUE(server.instances().empty()) << "no instance to give the light";
}

}  // namespace
}  // namespace NUtils

namespace NUtils {
namespace {

// Triangles in a row along x, each its own id, for the export accessors.
void storeRow(RTRayserver& server, int n) {
  for (int i = 0; i < n; i++) {
    const float x = float(i);
    const float a[3] = {x, 0, 0}, b[3] = {x + 0.5f, 0, 0}, c[3] = {x, 1, 0.25f * float(i % 3)};
    server.addStaticTriangle(nullptr, 100 + i, a, b, c);
  }
}

TEST(RTRayserverExport, TheStaticTreeThroughItsAccessors) {
  RTRayserver server;
  storeRow(server, 300);
  server.buildAccelerators(1, nullptr, nullptr, nullptr);
  ASSERT_EQ(server.getNumFaces(), 300);
  float v[9];
  EXPECT_EQ(server.getFaceVertices(7, v), v);
  EXPECT_EQ(v[0], 7.0f);
  EXPECT_EQ(v[3], 7.5f);
  EXPECT_EQ(v[8], 0.25f);
  for (int bad : {-1, 300}) {
    server.getFaceVertices(bad, v);
    EXPECT_EQ(std::vector<float>(v, v + 9), std::vector<float>(9, 0.0f)) << bad;
  }

  const int nodes = server.getNumNodes();
  ASSERT_GT(nodes, 3);
  for (int i = 0; i < nodes; i++) ASSERT_EQ(server.getNodeIndex(server.getNodeAddress(i)), i);
  EXPECT_EQ(server.getNodeAddress(nodes), nullptr);
  EXPECT_EQ(server.getNodeAddress(-1), nullptr);
  EXPECT_EQ(server.getNodeIndex(nullptr), -1);
  EXPECT_EQ(server.getNodeIndex(reinterpret_cast<const SDNode*>(v)), -1);
  EXPECT_EQ(server.getLeafFaceIndex(-1), -1);
  EXPECT_EQ(server.getLeafFaceIndex(server.getNumLeafFaceRefs()), -1);

  // Walked from node 0 through the accessors, the leaves reach every face; the faces a leaf lists
  // lie in the half-spaces of the splits above it.
  std::vector<int> reached(300, 0);
  struct Entry {
    const SDNode* node;
    float lo, hi;  // the box's x range
  };
  std::vector<Entry> stack{{server.getNodeAddress(0), -1e30f, 1e30f}};
  while (!stack.empty()) {
    const Entry e = stack.back();
    stack.pop_back();
    if (server.isLeafNode(e.node)) {
      const int first = server.getLeafFirstFace(e.node);
      for (int k = first; k < first + server.getLeafFaceCount(e.node); k++) {
        const int f = server.getLeafFaceIndex(k);
        ASSERT_GE(f, 0);
        ASSERT_LT(f, 300);
        reached[size_t(f)]++;
        server.getFaceVertices(f, v);
        EXPECT_LE(v[0], e.hi);
        EXPECT_GE(v[3], e.lo);
      }
      continue;
    }
    const SDNode* left = server.getChildren(e.node);
    ASSERT_NE(left, nullptr);
    EXPECT_EQ(server.getNodeAddress(server.getNodeIndex(left) + 1), left + 1) << "a pair is two nodes in a row";
    const float s = server.getSplitPosition(e.node);
    const bool onX = server.getSplitAxis(e.node) == 0;
    stack.push_back({left, e.lo, onX ? s : e.hi});
    stack.push_back({left + 1, onX ? s : e.lo, e.hi});
  }
  for (int f = 0; f < 300; f++) EXPECT_GE(reached[size_t(f)], 1) << "face " << f;
  EXPECT_EQ(server.getChildren(server.getNodeAddress(0)) != nullptr, !server.isLeafNode(server.getNodeAddress(0)));
}

// A module that answers the results a test sets and keeps what it was handed.
class ScriptedHook : public RTGpuHook {
 public:
  PluginBase* getPlugin() override { return nullptr; }
  bool isActive() override { return active; }
  int threadCount() override { return 1; }
  void traceBatch(RTGpuBatch& batch) override {
    calls++;
    count = batch.count;
    thread = batch.thread;
    origins.assign(batch.origins, batch.origins + 4 * batch.count);
    skips.assign(batch.skipFaceIds, batch.skipFaceIds + batch.count);
    tMax.assign(batch.tMax, batch.tMax + batch.count);
    const size_t n = size_t(batch.count);
    for (size_t i = 0; i < n && i < faces.size(); i++) {
      std::memcpy(&batch.results[i], &distances[i], 4);
      const float u = 0.25f, v = 0.5f;
      std::memcpy(&batch.results[n + i], &u, 4);
      std::memcpy(&batch.results[2 * n + i], &v, 4);
      batch.results[3 * n + i] = uint32_t(faces[i]);
    }
  }
  bool active = true;
  int calls = 0, count = 0, thread = -1;
  std::vector<float> origins, tMax;
  std::vector<int32_t> skips;
  std::vector<int32_t> faces;
  std::vector<float> distances;
};

TEST(RTRayserverExport, BatchResultsBecomeHitsAndMisses) {
  TestHook inactive;
  inactive.active = false;
  ScriptedHook hook;
  RTRayserver server;
  storeRow(server, 2);
  // Without a hook, or with one that is not tracing at the build, no staging arrays exist and
  // batches are traced on the processor.
  server.buildAccelerators(2, nullptr, nullptr, nullptr);
  EXPECT_FALSE(server.hasGpuArrays());
  EXPECT_EQ(server.buildGpuScene(), nullptr);
  server.deleteGpuScene(nullptr);
  server.setGpuHook(&inactive);
  server.buildAccelerators(2, nullptr, nullptr, nullptr);
  EXPECT_FALSE(server.hasGpuArrays());
  server.setGpuHook(&hook);
  server.buildAccelerators(2, nullptr, nullptr, nullptr);
  EXPECT_TRUE(server.hasGpuArrays());

  RayPacketPool pool;
  RayPacketRef first(pool.get(), &pool), second(pool.get(), &pool);
  std::vector<RayQuery> rays(4);
  for (int i = 0; i < 4; i++) {
    rays[size_t(i)].origin[0] = i;
    rays[size_t(i)].setDirection(0.0f, 0.0f, 1.0f);
    rays[size_t(i)].maxDistance = 10.0;
  }
  rt_test::loadPacket(*first.get(), rays.data(), 4);
  rt_test::loadPacket(*second.get(), rays.data(), 2);
  // A face, a face beyond the store, none, a face beyond the interval; then two lanes of nothing.
  hook.faces = {1, 2, -1, 0, -1, -1};
  hook.distances = {3.0f, 4.0f, 0.0f, 11.0f, 0.0f, 0.0f};
  RayPacket* packets[2] = {first.get(), second.get()};
  server.tracePacketBatch(1, packets, 2);
  EXPECT_EQ(hook.calls, 1) << "one call for the thread's packets";
  EXPECT_EQ(hook.count, 6);
  EXPECT_EQ(hook.thread, 1);
  EXPECT_EQ(hook.origins[4 * 3], 3.0f);
  EXPECT_EQ(hook.origins[4 * 3 + 3], 0.0f);
  EXPECT_EQ(hook.skips[0], -1) << "no face to skip";
  EXPECT_EQ(hook.tMax[5], 10.0f);

  const PacketHitRecord& h = first.get()->hits;
  EXPECT_EQ(h.noHit, 0);
  EXPECT_EQ(std::vector<int>(h.hit, h.hit + 4), std::vector<int>({1, 0, 0, 0}));
  EXPECT_EQ(h.hitDistance[0], 3.0);
  EXPECT_EQ(h.hitFaceId[0], 101) << "the face's id";
  EXPECT_EQ(h.hitId[0], 101);
  EXPECT_EQ(h.bary1[0], 0.5f) << "v weighs vertex 1";
  EXPECT_EQ(h.bary2[0], 0.25f);
  EXPECT_EQ(h.hitPrim[1], nullptr) << "a face beyond the store is a miss";
  EXPECT_EQ(h.hitDistance[3], 10.0) << "a miss keeps the end of its interval";
  EXPECT_EQ(second.get()->hits.noHit, 1);
  EXPECT_EQ(second.get()->hits.hit[0], 0);
  EXPECT_EQ(server.getRaysTracedCount(), 6u);

  // The thread's arrays are reused for a smaller batch; a build without the module tracing drops
  // them, and so does clearing.
  server.tracePacketBatch(1, packets, 1);
  EXPECT_EQ(hook.count, 4);
  EXPECT_THROW(server.tracePacketBatch(2, packets, 1), std::out_of_range);
  hook.active = false;
  server.buildAccelerators(2, nullptr, nullptr, nullptr);
  EXPECT_FALSE(server.hasGpuArrays());
  hook.active = true;
  server.buildAccelerators(2, nullptr, nullptr, nullptr);
  EXPECT_TRUE(server.hasGpuArrays());
  server.clearAll();
  EXPECT_FALSE(server.hasGpuArrays());
}

TEST(RTRayserverExport, SceneOfInstancesFacesAndLights) {
  TestHook hook;
  RTRayserver server;
  server.setGpuHook(&hook);
  TraceTransform identity(Transform(Matrix(1), Vector(0.0f, 0.0f, 0.0f)));
  PluginBase lamp, shading;
  TestRTLight lightPart(&lamp);
  lamp.addInterface(&lightPart, 0);
  // A face of no instance, an instance of two faces, one without a shading plug-in that a light
  // emits from (never a light instance), one whose light answers the RT light interface.
  storeRow(server, 1);
  server.storeInstance(nullptr, &identity, 0);
  storeRow(server, 2);
  server.setInstanceShading(&shading, 1);
  server.storeInstance(nullptr, &identity, 0);
  server.setInstanceShading(nullptr, 2);
  server.setInstanceLight(&lamp);
  server.storeInstance(nullptr, &identity, 0);
  storeRow(server, 1);
  server.setInstanceShading(&shading, 3);
  server.setInstanceLight(&lamp);
  server.buildAccelerators(1, nullptr, nullptr, nullptr);
  GpuSceneDesc* desc = server.buildGpuScene();
  ASSERT_NE(desc, nullptr);
  EXPECT_EQ(desc->instances.size(), 3u);
  EXPECT_EQ(desc->instances[2].materialSlot, -2);
  EXPECT_EQ(desc->faceInstance, std::vector<int32_t>({-1, 0, 0, 2}));
  EXPECT_EQ(desc->faceIds, std::vector<int32_t>({100, 100, 101, 100}));
  EXPECT_EQ(desc->lightInstances, std::vector<int32_t>({2}));
  EXPECT_EQ(desc->lightInterfaces, std::vector<RTLightInterface*>({&lightPart}));
  EXPECT_TRUE(desc->vertices.empty()) << "no mesh sources";
  server.deleteGpuScene(desc);
}

}  // namespace
}  // namespace NUtils
