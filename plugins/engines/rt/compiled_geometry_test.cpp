// Scenes compiled by the geometry plug-ins (static meshes, boxes, spheres, an infinite plane) into
// the engine's ray server and into the core's: packets get, ray for ray, the core's hits and records.
#include <cmath>
#include <random>
#include <string>
#include <thread>

#include "plugins/engines/rt/rayserver.h"
#include "plugins/engines/rt/rt_test_util.h"
#include "plugins/geometry/node/geom_test_scene.h"

namespace {

using namespace NyraGeomTest;

struct Placement {
  NyraPlugin* source;
  TraceTransform transform;
  TestMaterial* material;
};

class CompiledGeometryTest : public GeomTestScene {
 protected:
  void SetUp() override {
    GeomTestScene::SetUp();
    for (const char* library : {"nyra_Node", "nyra_GeomStaticMesh", "nyra_GeomBox", "nyra_GeomSphere", "nyra_GeomInfinitePlane"})
      load(library);
    // A bumpy 6 x 6 grid of quads.
    mesh = create("GeomStaticMesh", "grid");
    std::vector<Vector> vertices;
    std::vector<int> faces;
    for (int j = 0; j <= 6; j++)
      for (int i = 0; i <= 6; i++) vertices.push_back(V(float(i) * 0.5f, float(j) * 0.5f, 0.3f * std::sin(float(i * 7 + j * 3))));
    for (int j = 0; j < 6; j++) {
      for (int i = 0; i < 6; i++) {
        const int a = j * 7 + i;
        faces.insert(faces.end(), {a, a + 1, a + 8, a, a + 8, a + 7});
      }
    }
    setVectors(mesh, "vertices", vertices);
    setInts(mesh, "faces", faces);
    box = create("GeomBox", "box");
    setFloat(box, "size_x", 1.5f);
    setFloat(box, "size_z", 0.8f);
    sphere = create("GeomSphere", "sphere");
    setFloat(sphere, "radius", 1.2f);
    plane = create("GeomInfinitePlane", "plane");
    for (NyraPlugin* source : {mesh, box, sphere, plane}) {
      ASSERT_NE(source, nullptr);
      source->renderBegin(&renderer);
      source->frameBegin(&renderer);
    }
    // Mirrored, scaled, rotated and plain placements.
    const Matrix mirror(V(-1.2f, 0, 0), V(0, 0.9f, 0), V(0, 0, 1.1f));
    const Matrix turn(V(0.6f, 0.8f, 0), V(-0.8f, 0.6f, 0), V(0, 0, 1));
    const Matrix squash(V(1.5f, 0, 0), V(0, 1, 0.2f), V(0, 0, -0.6f));
    placements = {
        {mesh, makeTransform(mirror, TracePoint(1.0, -3.0, 0.0)), &materials[0]},
        {mesh, makeTransform(turn, TracePoint(-1.0, 2.0, 1.5)), &materials[1]},
        {box, translation(3.0, 0.0, 0.5), &materials[2]},
        {box, makeTransform(squash, TracePoint(3.0, 3.0, 0.0)), &materials[3]},
        {sphere, translation(-3.0, 0.0, 1.0), &materials[4]},
        {sphere, makeTransform(mirror, TracePoint(-3.0, 3.5, 0.5)), &materials[5]},
        {plane, translation(0.0, 0.0, -1.0), &materials[6]},
    };
  }
  void TearDown() override {
    // The engine's server lets go of the boxes' expansions before their instances go.
    engine.clearAll();
    for (auto& [node, rs] : placed) {
      sequence.rayServer = rs;
      geomGen(node)->clearGeometry(&renderer);
    }
    sequence.rayServer = &server;
    GeomTestScene::TearDown();
  }

  // Every placement compiled through new nodes into the ray server.
  void compileInto(RayServerInterface& rs, const char* prefix) {
    sequence.rayServer = &rs;
    int n = 0;
    for (const Placement& p : placements) {
      NyraPlugin* node = create("Node", (std::string(prefix) + std::to_string(n++)).c_str());
      placed.emplace_back(node, &rs);
      setPlugin(node, "geometry", p.source);
      setPlugin(node, "material", p.material);
      setTransform(node, "transform", p.transform);
      node->renderBegin(&renderer);
      node->frameBegin(&renderer);
      ASSERT_EQ(geomGen(node)->compileGeometry(&renderer), 1);
    }
    sequence.rayServer = &server;
  }

  NyraPlugin *mesh = nullptr, *box = nullptr, *sphere = nullptr, *plane = nullptr;
  TestMaterial materials[7] = {{true, false, 0}, {true, false, 1}, {true, false, 2}, {true, false, 3},
                               {true, false, 4}, {true, false, 5}, {true, false, 6}};
  std::vector<Placement> placements;
  std::vector<std::pair<NyraPlugin*, RayServerInterface*>> placed;
  RTRayserver engine;
};

// Rays at the placements from all around, and rays in any direction (float origins: lanes hold
// them so).
std::vector<RayQuery> sceneRays(int n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  std::vector<RayQuery> rays;
  for (int i = 0; i < n; i++) {
    const Vector o(-8.0f + 16.0f * u(rng), -8.0f + 16.0f * u(rng), -3.0f + 10.0f * u(rng));
    Vector d;
    if (i % 4 == 3) {
      d = V(u(rng) - 0.5f, u(rng) - 0.5f, u(rng) - 0.5f);
    } else {
      d = V(-5.0f + 10.0f * u(rng), -4.0f + 10.0f * u(rng), -1.5f + 3.5f * u(rng)) - o;
    }
    d = d / d.length();
    RayQuery r;
    for (int a = 0; a < 3; a++) r.origin[a] = o[a];
    r.setDirection(d.x, d.y, d.z);
    r.rayStart = r.segStart = 0.0;
    r.maxDistance = r.segEnd = 1e18;
    rays.push_back(r);
  }
  return rays;
}

struct Result {
  bool hit = false;
  IntersectionData data;
};

std::vector<Result> tracePackets(RTRayserver& server, const std::vector<RayQuery>& rays, int thread) {
  RayPacketPool pool;
  RayPacketRef ref(pool.get(), &pool);
  RayPacket& p = *ref.get();
  std::vector<Result> out;
  for (size_t first = 0; first < rays.size(); first += kPacketLanes) {
    const int n = int(std::min<size_t>(kPacketLanes, rays.size() - first));
    rt_test::loadPacket(p, &rays[first], n);
    server.tracePacket(thread, p);
    for (int i = 0; i < n; i++) out.push_back(p.hits.hit[i] ? Result{true, p.rays[i].isData} : Result{});
  }
  return out;
}

bool nearVector(const Vector& a, const Vector& b, float tolerance) {
  return (a - b).length() <= tolerance * std::max(1.0f, b.length());
}

std::string text(const Vector& v) {
  return "(" + std::to_string(v.x) + ", " + std::to_string(v.y) + ", " + std::to_string(v.z) + ")";
}

// What differs between a packet's result and the core's: hit, distance, point, normals, weights
// and the record's words.
std::string difference(const Result& got, const Result& expected) {
  if (got.hit != expected.hit) return got.hit ? " a hit where the core misses" : " a miss where the core hits";
  if (!got.hit) return {};
  const IntersectionData& a = got.data;
  const IntersectionData& b = expected.data;
  std::string why;
  // Relative to the distance, or to a unit below it: the engine's triangle test takes its edges
  // and normal in single precision.
  if (!(std::abs(a.distance - b.distance) <= 1e-6 * std::max(1.0, b.distance)))
    why += " distance " + std::to_string(a.distance) + " against " + std::to_string(b.distance) + " (" +
           std::to_string((a.distance - b.distance) / b.distance) + " of it)";
  const double tolerance = 1e-6 * std::max(1.0, b.distance);
  if (!(std::abs(a.point.x - b.point.x) <= tolerance && std::abs(a.point.y - b.point.y) <= tolerance &&
        std::abs(a.point.z - b.point.z) <= tolerance))
    why += " point";
  if (!nearVector(a.normal, b.normal, 1e-5f)) why += " normal " + text(a.normal) + " against " + text(b.normal);
  if (!nearVector(a.gnormal, b.gnormal, 1e-5f)) why += " geometric normal " + text(a.gnormal) + " against " + text(b.gnormal);
  for (int k = 0; k < 3; k++)
    if (!(std::abs(a.weights[k] - b.weights[k]) <= 1e-5f))
      why += " weight " + std::to_string(k) + " " + std::to_string(a.weights[k]) + " against " + std::to_string(b.weights[k]);
  if (a.faceIndex != b.faceIndex) why += " face " + std::to_string(a.faceIndex) + " against " + std::to_string(b.faceIndex);
  if (a.hitId != b.hitId) why += " hit id " + std::to_string(a.hitId) + " against " + std::to_string(b.hitId);
  if (a.objectId != b.objectId) why += " object id";
  if (a.material != b.material) why += " material";
  if (a.bsdf != b.bsdf || a.volume != b.volume) why += " BSDF or volume";
  // Each server's nodes have instances of their own.
  if (!a.shadeData != !b.shadeData || !a.shadeDataInterface != !b.shadeDataInterface) why += " shade data";
  if (!(a.flags & 1)) why += " flags";
  return why;
}

void expectSameResults(const std::vector<Result>& got, const std::vector<Result>& expected, const char* what) {
  ASSERT_EQ(got.size(), expected.size());
  int failures = 0;
  for (size_t i = 0; i < got.size() && failures < 5; i++) {
    const std::string why = difference(got[i], expected[i]);
    if (why.empty()) continue;
    ADD_FAILURE() << what << ", ray " << i << ":" << why;
    failures++;
  }
}

TEST_F(CompiledGeometryTest, PacketsGetTheCoreServersHitsAndRecordsRayForRay) {
  compileInto(server, "core node ");
  compileInto(engine, "engine node ");
  build();
  engine.buildAccelerators(8, nullptr, nullptr, nullptr);

  const std::vector<RayQuery> rays = sceneRays(2048, 5);
  std::vector<Result> expected;
  int byMaterial[7] = {};
  for (const RayQuery& q : rays) {
    Result r;
    r.hit = cast(TracePoint(q.origin[0], q.origin[1], q.origin[2]), V(q.direction[0], q.direction[1], q.direction[2]), r.data);
    for (int m = 0; m < 7; m++)
      if (r.hit && r.data.material == &materials[m]) byMaterial[m]++;
    expected.push_back(r);
  }
  for (int m = 0; m < 7; m++) EXPECT_GT(byMaterial[m], 10) << "placement " << m << " is hit";

  expectSameResults(tracePackets(engine, rays, 0), expected, "one thread");

  // Eight threads at once, each on its share of the rays; the boxes expand as rays reach them.
  engine.clearAll();
  for (auto& [node, rs] : placed)
    if (rs == &engine) {
      sequence.rayServer = &engine;
      geomGen(node)->clearGeometry(&renderer);
    }
  std::erase_if(placed, [&](const auto& e) { return e.second == &engine; });
  compileInto(engine, "threaded node ");
  engine.buildAccelerators(8, nullptr, nullptr, nullptr);
  std::vector<std::vector<Result>> perThread(8);
  std::vector<std::thread> threads;
  const size_t share = rays.size() / 8;
  for (int t = 0; t < 8; t++) {
    threads.emplace_back([&, t] {
      const std::vector<RayQuery> mine(rays.begin() + long(share) * t, rays.begin() + long(share) * (t + 1));
      perThread[size_t(t)] = tracePackets(engine, mine, t);
    });
  }
  for (auto& th : threads) th.join();
  std::vector<Result> all;
  for (const auto& part : perThread) all.insert(all.end(), part.begin(), part.end());
  expectSameResults(all, expected, "eight threads");
}

}  // namespace
