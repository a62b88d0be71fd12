// Scenes compiled by the geometry plug-ins (static meshes, boxes, spheres, an infinite plane) into
// the engine's ray server and into the core's: packets get, ray for ray, the core's hits and records.
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>

#include "core/shading/shader_source.h"
#include "plugins/engines/rt/imagebuffer.h"
#include "plugins/engines/rt/imagetask.h"
#include "plugins/engines/rt/rayserver.h"
#include "plugins/engines/rt/rt_test_util.h"
#include "plugins/geometry/meshbase/geom_test_scene.h"

namespace {

using namespace NyraGeomTest;

// One source plug-in set into the scene with a transform and a material. Several placements may
// share a source, so what tells two of them apart on a hit is the material, not the geometry.
struct Placement {
  NyraPlugin* source;
  TraceTransform transform;
  TestMaterial* material;
};

// Holds two ray servers side by side: the core's, inherited as server, and the engine's. Which one
// a plug-in compiles into or clears from is decided by sequence.rayServer at the time of the call,
// since compileGeometry and clearGeometry get only the renderer. Helpers therefore switch that
// pointer and put it back to the core's server when they are done.
class CompiledGeometryTest : public GeomTestScene {
 protected:
  // The sources get their renderBegin and frameBegin here, once. The nodes that place them are
  // made later by compileInto, which begins each node itself.
  void SetUp() override {
    GeomTestScene::SetUp();
    for (const char* library : {"nyra_Node", "nyra_GeomStaticMesh", "nyra_GeomBox", "nyra_GeomSphere", "nyra_GeomInfinitePlane",
                                "nyra_MtlDiffuse", "nyra_LightSphere", "nyra_LightMesh"})
      load(library);
    // A bumpy 6 x 6 grid of quads.
    mesh = create("GeomStaticMesh", "grid");
    std::vector<Vector> vertices;
    std::vector<int> faces;
    // 49 vertices, seven to a row, so that vertex (i, j) has index j * 7 + i. The sine of i * 7 +
    // j * 3 gives neighbours unrelated heights, so faces differ in normal and a mixed-up face
    // index shows.
    for (int j = 0; j <= 6; j++)
      for (int i = 0; i <= 6; i++) vertices.push_back(V(float(i) * 0.5f, float(j) * 0.5f, 0.3f * std::sin(float(i * 7 + j * 3))));
    for (int j = 0; j < 6; j++) {
      for (int i = 0; i < 6; i++) {
        // Vertex a is the quad's lower left corner, a + 7 the one above it. For i = 2, j = 1 that
        // is a = 9, with the triangles 9, 10, 17 and 9, 17, 16.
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
    // A pure rotation about z: 0.6 and 0.8 are the cosine and sine of one angle, so the
    // determinant is 1 and lengths stay as they are. The mirror above has the determinant -1.2 *
    // 0.9 * 1.1 = -1.188 and turns the winding of faces round.
    const Matrix turn(V(0.6f, 0.8f, 0), V(-0.8f, 0.6f, 0), V(0, 0, 1));
    // Scales, shears y into z by 0.2 and flips z; the determinant is 1.5 * 1 * -0.6 = -0.9. Under
    // such a matrix a normal does not transform as a point difference does, so normals carried
    // over carelessly show up as differences.
    const Matrix squash(V(1.5f, 0, 0), V(0, 1, 0.2f), V(0, 0, -0.6f));
    // Mesh, box and sphere each appear twice under different transforms, so one source has to
    // serve two instances. Each entry has a material of its own, which the hit counts in the first
    // test rely on.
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
  // The order matters: first the engine's server is emptied, then each node clears its geometry,
  // and the base class tears down last, with the core's server current again.
  void TearDown() override {
    // The engine's server lets go of the boxes' expansions before their instances go.
    engine.clearAll();
    // Every node is cleared while the server it was compiled into is current, as recorded in
    // placed.
    for (auto& [node, rs] : placed) {
      sequence.rayServer = rs;
      geomGen(node)->clearGeometry(&renderer);
    }
    sequence.rayServer = &server;
    GeomTestScene::TearDown();
  }

  // Every placement compiled through new nodes into the ray server.
  void compileInto(RayServerInterface& rs, const char* prefix) {
    // The plug-ins find their target through this pointer. A failed assertion below leaves the
    // function before it is put back; TearDown sets it again in any case.
    sequence.rayServer = &rs;
    int n = 0;
    for (const Placement& p : placements) {
      // The prefix keeps the names of separate calls apart: "core node 0" to "core node 6", then
      // "engine node 0" and so on.
      NyraPlugin* node = create("Node", (std::string(prefix) + std::to_string(n++)).c_str());
      // Recorded before the compile, so TearDown also clears a node whose compile failed and ended
      // this function.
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

  // The test GPU module with its parameters, its hook set in the engine's server.
  RTGpuHook* attachModule(bool active, int threads) {
    const char* dir = std::getenv("NYRA_TEST_PLUGIN_DIR");
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value. Failure is reported as a null hook, which the callers assert on.
    EXPECT_NE(dir, nullptr);
    if (!dir || !manager.load_library((std::string(dir) + "/gpu/nyra_GpuHelm.so").c_str())) return nullptr;
    NyraPlugin* module = create("GpuHelm", "gpu");
    if (!module) return nullptr;
    setBool(module, "active", active);
    setInt(module, "threads", threads);
    module->frameBegin(&renderer);
    auto* hook = static_cast<RTGpuHook*>(module->newInterface(EXT_GPUHELM));
    // Callers attach the module before they compile geometry: the engine keeps the arrays for the
    // GPU only when it is built with an active hook in place.
    engine.setGpuHook(hook);
    return hook;
  }

  NyraPlugin *mesh = nullptr, *box = nullptr, *sphere = nullptr, *plane = nullptr;
  // One material per placement. Their addresses are what a hit record is compared by, and both
  // servers' nodes share them.
  TestMaterial materials[7] = {{true, false, 0}, {true, false, 1}, {true, false, 2}, {true, false, 3},
                               {true, false, 4}, {true, false, 5}, {true, false, 6}};
  std::vector<Placement> placements;
  // The nodes and lights to clear, each with the server it was compiled into. An entry whose
  // geometry is cleared early has to be taken out, or TearDown would clear it a second time.
  std::vector<std::pair<NyraPlugin*, RayServerInterface*>> placed;
  RTRayserver engine;
};

// Rays at the placements from all around, and rays in any direction (float origins: lanes hold
// them so).
std::vector<RayQuery> sceneRays(int n, unsigned seed) {
  // A fixed seed gives the same rays on each run of a build, so the ray number in a failure
  // message can be traced again.
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  std::vector<RayQuery> rays;
  for (int i = 0; i < n; i++) {
    // Origins fill the box from -8 to 8 in x and y and from -3 to 7 in z, which reaches below the
    // plane at z = -1 too.
    const Vector o(-8.0f + 16.0f * u(rng), -8.0f + 16.0f * u(rng), -3.0f + 10.0f * u(rng));
    Vector d;
    // Rays 3, 7, 11 and so on take any direction: 512 of 2048. They bring in misses, which have to
    // agree as well.
    if (i % 4 == 3) {
      d = V(u(rng) - 0.5f, u(rng) - 0.5f, u(rng) - 0.5f);
    } else {
      // The other rays aim at a point in the box from (-5, -4, -1.5) to (5, 6, 2), where the
      // placements stand.
      d = V(-5.0f + 10.0f * u(rng), -4.0f + 10.0f * u(rng), -1.5f + 3.5f * u(rng)) - o;
    }
    // Unit length makes hit distances scene lengths, which the tolerances in difference() assume.
    d = d / d.length();
    RayQuery r;
    for (int a = 0; a < 3; a++) r.origin[a] = o[a];
    r.setDirection(d.x, d.y, d.z);
    r.rayStart = r.segStart = 0.0;
    // Far beyond anything in the scene, so no hit is cut off by the ray's end.
    r.maxDistance = r.segEnd = 1e18;
    rays.push_back(r);
  }
  return rays;
}

// A miss keeps the default record. difference() returns before it reads the data of two misses.
struct Result {
  bool hit = false;
  IntersectionData data;
};

// The rays in packets of 64 on the thread: one packet at a time, or (batch > 0) that many
// packets a call through the GPU module.
std::vector<Result> tracePackets(RTRayserver& server, const std::vector<RayQuery>& rays, int thread, int batch = 0) {
  // Declared before the references so that it is destroyed after them: they hand their packets
  // back to it. Each call has its own pool, so threads share none.
  RayPacketPool pool;
  // Without batches a single packet is used over and over.
  const int held = std::max(batch, 1);
  std::vector<RayPacketRef> refs;
  std::vector<RayPacket*> packets;
  for (int k = 0; k < held; k++) {
    // The reference owns the hold on the packet; the plain pointer beside it is there because the
    // batch call takes an array of pointers.
    refs.emplace_back(pool.get(), &pool);
    packets.push_back(refs.back().get());
  }
  std::vector<Result> out;
  for (size_t first = 0; first < rays.size();) {
    // Fills up to held packets and counts those that got rays. 2048 rays make 32 packets; with
    // batch = 3 that is ten calls of three packets and a last one of two.
    int used = 0;
    for (; used < held && first < rays.size(); used++) {
      // The last packet may be partly filled: 100 rays would go as 64 and 36.
      const int n = int(std::min<size_t>(kPacketLanes, rays.size() - first));
      rt_test::loadPacket(*packets[size_t(used)], &rays[first], n);
      first += size_t(n);
    }
    if (batch > 0)
      server.tracePacketBatch(thread, packets.data(), used);
    else
      server.tracePacket(thread, *packets[0]);
    // Only the packets loaded in this round are read, and only their first count lanes; the others
    // may still hold results of the round before. Packets and lanes are walked in loading order,
    // so out[i] belongs to rays[i].
    for (int k = 0; k < used; k++) {
      const RayPacket& p = *packets[size_t(k)];
      for (uint32_t i = 0; i < p.count; i++) out.push_back(p.hits.hit[i] ? Result{true, p.rays[i].isData} : Result{});
    }
  }
  return out;
}

// The rays shared out over eight threads tracing at once, in ray order again.
std::vector<Result> traceOnEightThreads(RTRayserver& server, const std::vector<RayQuery>& rays, int batch = 0) {
  // Sized before any thread starts and never resized, and each thread writes only its own element,
  // so no lock is needed.
  std::vector<std::vector<Result>> perThread(8);
  std::vector<std::thread> threads;
  // The number of rays has to be a multiple of eight: 2048 gives 256 each. A remainder would go to
  // no thread, and the size check in expectSameResults would then fail.
  const size_t share = rays.size() / 8;
  for (int t = 0; t < 8; t++) {
    // t is captured by value because the loop changes it while threads run. The rest is captured
    // by reference and outlives the threads, which are joined below.
    threads.emplace_back([&, t] {
      const std::vector<RayQuery> mine(rays.begin() + long(share) * t, rays.begin() + long(share) * (t + 1));
      // The thread's number is also the one the server is called with, so no two threads use the
      // same.
      perThread[size_t(t)] = tracePackets(server, mine, t, batch);
    });
  }
  for (auto& th : threads) th.join();
  std::vector<Result> all;
  // Joining the parts by thread number, not by who finished first, restores ray order.
  for (const auto& part : perThread) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The tolerance is absolute for b up to length 1 and relative above it. A NaN in either vector
// makes the comparison false, so it counts as not near.
bool nearVector(const Vector& a, const Vector& b, float tolerance) {
  return (a - b).length() <= tolerance * std::max(1.0f, b.length());
}

std::string text(const Vector& v) {
  return "(" + std::to_string(v.x) + ", " + std::to_string(v.y) + ", " + std::to_string(v.z) + ")";
}

// What differs between a packet's result and the core's: hit, distance, point, normals, weights
// and the record's words.
std::string difference(const Result& got, const Result& expected) {
  // When one side hits and the other misses there is no second record to compare, so the text ends
  // here.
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
  // Same bound as for the distance: 8e-6 at a distance of 8, but 1e-6 at 0.2. The checks are
  // written as !(x <= tolerance) so that a NaN is reported instead of slipping through.
  const double tolerance = 1e-6 * std::max(1.0, b.distance);
  if (!(std::abs(a.point.x - b.point.x) <= tolerance && std::abs(a.point.y - b.point.y) <= tolerance &&
        std::abs(a.point.z - b.point.z) <= tolerance))
    why += " point";
  if (!nearVector(a.normal, b.normal, 1e-5f)) why += " normal " + text(a.normal) + " against " + text(b.normal);
  if (!nearVector(a.gnormal, b.gnormal, 1e-5f)) why += " geometric normal " + text(a.gnormal) + " against " + text(b.gnormal);
  for (int k = 0; k < 3; k++)
    if (!(std::abs(a.weights[k] - b.weights[k]) <= 1e-5f))
      why += " weight " + std::to_string(k) + " " + std::to_string(a.weights[k]) + " against " + std::to_string(b.weights[k]);
  // Face numbers and ids are compared exactly: a neighbouring face at nearly the same distance is
  // still a wrong hit.
  if (a.faceIndex != b.faceIndex) why += " face " + std::to_string(a.faceIndex) + " against " + std::to_string(b.faceIndex);
  if (a.hitId != b.hitId) why += " hit id " + std::to_string(a.hitId) + " against " + std::to_string(b.hitId);
  if (a.objectId != b.objectId) why += " object id";
  // Compared by address, which works because both servers' nodes were given the same material
  // objects.
  if (a.material != b.material) why += " material";
  if (a.bsdf != b.bsdf || a.volume != b.volume) why += " BSDF or volume";
  // Each server's nodes have instances of their own.
  if (!a.shadeData != !b.shadeData || !a.shadeDataInterface != !b.shadeDataInterface) why += " shade data";
  // Only bit 0 of the packet's own flags is looked at; the core's flags are not compared.
  if (!(a.flags & 1)) why += " flags";
  return why;
}

void expectSameResults(const std::vector<Result>& got, const std::vector<Result>& expected, const char* what) {
  // Fatal, since the loop indexes both vectors by the size of the first.
  ASSERT_EQ(got.size(), expected.size());
  int failures = 0;
  // Stops after five differing rays, so that a general fault does not flood the log with thousands
  // of lines.
  for (size_t i = 0; i < got.size() && failures < 5; i++) {
    const std::string why = difference(got[i], expected[i]);
    if (why.empty()) continue;
    ADD_FAILURE() << what << ", ray " << i << ":" << why;
    failures++;
  }
}

TEST_F(CompiledGeometryTest, PacketsGetTheCoreServersHitsAndRecordsRayForRay) {
  // The same seven placements go into both servers through separate nodes, and each server builds
  // its own acceleration structure.
  compileInto(server, "core node ");
  compileInto(engine, "engine node ");
  build();
  engine.buildAccelerators(8, nullptr, nullptr, nullptr);

  const std::vector<RayQuery> rays = sceneRays(2048, 5);
  std::vector<Result> expected;
  // Hits per placement, found through the material. The check below wants more than 10 for each,
  // so agreement cannot come from rays that never reached a placement.
  int byMaterial[7] = {};
  for (const RayQuery& q : rays) {
    Result r;
    // The core traces ray by ray, and its results serve as the reference for both engine runs
    // below.
    r.hit = cast(TracePoint(q.origin[0], q.origin[1], q.origin[2]), V(q.direction[0], q.direction[1], q.direction[2]), r.data);
    for (int m = 0; m < 7; m++)
      if (r.hit && r.data.material == &materials[m]) byMaterial[m]++;
    expected.push_back(r);
  }
  for (int m = 0; m < 7; m++) EXPECT_GT(byMaterial[m], 10) << "placement " << m << " is hit";

  expectSameResults(tracePackets(engine, rays, 0), expected, "one thread");

  // Eight threads at once, each on its share of the rays; the boxes expand as rays reach them.
  engine.clearAll();
  // The engine's nodes are cleared with the engine current; the core's nodes stay as they are, and
  // compileInto sets the pointer back afterwards.
  for (auto& [node, rs] : placed)
    if (rs == &engine) {
      sequence.rayServer = &engine;
      geomGen(node)->clearGeometry(&renderer);
    }
  // These nodes are cleared already, so TearDown must not meet them again.
  std::erase_if(placed, [&](const auto& e) { return e.second == &engine; });
  // Compiled afresh because the single-threaded run has already expanded the boxes it reached; now
  // the eight threads meet them unexpanded and race to expand them. The expected results still
  // hold, as sources, transforms and materials are the same.
  compileInto(engine, "threaded node ");
  engine.buildAccelerators(8, nullptr, nullptr, nullptr);
  expectSameResults(traceOnEightThreads(engine, rays), expected, "eight threads");
}

TEST_F(CompiledGeometryTest, BatchTracedPacketsGetTheProcessorsHits) {
  // Attached before the geometry is compiled, so that the build below also fills the GPU arrays.
  RTGpuHook* hook = attachModule(true, 8);
  ASSERT_NE(hook, nullptr);
  EXPECT_TRUE(engine.gpuHookActive());
  EXPECT_EQ(engine.getGpuThreadCount(), 8);
  compileInto(engine, "engine node ");
  engine.buildAccelerators(8, nullptr, nullptr, nullptr);
  ASSERT_TRUE(engine.hasGpuArrays());
  const std::vector<RayQuery> rays = sceneRays(2048, 9);
  // The reference here is the engine itself, tracing packet by packet without the module. Nothing
  // is compiled into the core's server in this test.
  const std::vector<Result> expected = tracePackets(engine, rays, 0);
  int hits = 0;
  for (const Result& r : expected) hits += r.hit ? 1 : 0;
  // Makes sure that close to half the rays or more hit something, as two sets of misses would
  // agree trivially.
  EXPECT_GT(hits, 1000);
  expectSameResults(tracePackets(engine, rays, 0, 3), expected, "batches of three packets");
  // Each thread has 256 rays, that is four packets, in two calls of two.
  expectSameResults(traceOnEightThreads(engine, rays, 2), expected, "eight threads in batches");

  // Rays that start on the root's split plane, as a camera at the scene's centre does.
  const SDNode* root = engine.getNodeAddress(0);
  // A leaf has no split axis or position, so the lines below need an inner node at the root.
  ASSERT_FALSE(engine.isLeafNode(root));
  std::vector<RayQuery> onPlane = sceneRays(2048, 13);
  // Only the coordinate along the split axis is replaced, and the direction stays. The rays thus
  // no longer aim exactly at the placements, and the hit count asked for below is lower.
  for (RayQuery& q : onPlane) q.origin[engine.getSplitAxis(root)] = engine.getSplitPosition(root);
  const std::vector<Result> fromPlane = tracePackets(engine, onPlane, 0);
  hits = 0;
  for (const Result& r : fromPlane) hits += r.hit ? 1 : 0;
  EXPECT_GT(hits, 500);
  expectSameResults(tracePackets(engine, onPlane, 0, 3), fromPlane, "rays from the root's split plane");
}

// A render thread that feeds a device of the module while the module traces no packets hands
// it its samples; the lists of the bundle carry the module's colours.
TEST_F(CompiledGeometryTest, AThreadFeedingTheModuleSendsItsSamplesThroughItsSink) {
  // The module is loaded but not active: it traces no packets, yet still offers the sample
  // interface asked for next.
  RTGpuHook* hook = attachModule(false, 1);
  ASSERT_NE(hook, nullptr);
  auto* sink = static_cast<RTGpuSampleSink*>(hook->getPlugin()->newInterface(EXT_GPUHELM_SAMPLES));
  ASSERT_NE(sink, nullptr);
  // Collects the blue value of each sample in the lists that the task sends out.
  struct Lists : RTSampleListReceiver {
    void receiveSampleList(uint32_t, uint32_t n, uint32_t, const uint8_t* list, size_t) override {
      for (uint32_t i = 0; i < n; i++) {
        float blue;
        // Samples start 16 bytes into the list and take 16 bytes each, with blue in the last four:
        // bytes 28 to 31 for sample 0, 44 to 47 for sample 1. They are copied out because a byte
        // pointer promises no alignment for a float.
        std::memcpy(&blue, list + 16 + 16 * i + 12, 4);
        blues.push_back(blue);
      }
    }
    std::vector<float> blues;
  } lists;
  RTImageBuffer image;
  // The size has to be set before allocate, which is given no dimensions. 16 x 16 pixels leave
  // room for the bundle's 200 samples at one per pixel.
  image.width = 16;
  image.height = 16;
  image.allocate(1);
  RenderDataPacket bundle;
  ASSERT_TRUE(bundle.create(0, 1, 0));
  bundle.setWord64(kPacketFirstSample, image.levelStart[64]);
  bundle.setWord64(kPacketSampleCount, 200);
  bundle.setWord(kPacketSamplesPerPixel, 1);
  bundle.setWord(kPacketTraceCount, 200);
  TaskList tasks;
  RayPacketPool pool;
  RayPacketQueue queue;
  PacketImageTask task(tasks, image, queue, pool, nullptr, 3, &lists, 1);
  // Set before the bundle is added, so the task already has the sink when the work is made. The 2
  // is the device number, which the module returns as the blue value checked at the end.
  task.setGpuSink(sink, 2);
  task.addBundle(&bundle);
  runTaskPipeline(tasks, nullptr, 0);
  EXPECT_EQ(task.error(), nullptr);
  EXPECT_TRUE(queue.empty()) << "no packets for the processor";
  // Comparing the whole vector checks the count too: a lost or doubled sample changes its length.
  // The order of arrival does not matter, as all values are equal.
  EXPECT_EQ(lists.blues, std::vector<float>(200, 2.0f)) << "every sample coloured by the module's device 2";
}

TEST_F(CompiledGeometryTest, GpuSceneOfTheGeometryAndLightPlugins) {
  // Without the module nothing of the GPU path exists.
  EXPECT_EQ(engine.buildGpuScene(), nullptr);
  // Compiled and built with no hook set: the engine then records neither instances nor GPU arrays,
  // and buildGpuScene stays null even though there is geometry.
  compileInto(engine, "plain node ");
  engine.buildAccelerators(2, nullptr, nullptr, nullptr);
  EXPECT_FALSE(engine.hasGpuArrays());
  EXPECT_TRUE(engine.instances().empty());
  EXPECT_EQ(engine.buildGpuScene(), nullptr);
  engine.clearAll();

  ASSERT_NE(attachModule(true, 2), nullptr);
  // A triangle of 3 vertices and a quad of 4 with seven map channels; the diffuse material.
  NyraPlugin* tri = create("GeomStaticMesh", "tri");
  setVectors(tri, "vertices", {V(0, 0, 5), V(1, 0, 5), V(0, 1, 5)});
  setInts(tri, "faces", {0, 1, 2});
  NyraPlugin* quad = create("GeomStaticMesh", "quad");
  setVectors(quad, "vertices", {V(2, 0, 5), V(3, 0, 5), V(3, 1, 5), V(2, 1, 5)});
  setInts(quad, "faces", {0, 1, 2, 0, 2, 3});
  // Entry k is the channel number of record k. The records are deliberately out of order, with a
  // number 9 among them, so that position and number cannot be confused.
  const int numbers[7] = {0, 9, 2, 1, 3, 4, 5};
  auto channels = std::make_unique<MapChannelParam>("map_channels");
  for (int k = 0; k < 7; k++) {
    NUtils::MapChannel c;
    c.idx = numbers[k];
    // The third coordinate is the record's position k, a mark by which the exported coordinates
    // reveal the record they came from.
    for (const Vector& v : {V(0, 0, float(k)), V(1, 0, float(k)), V(1, 1, float(k)), V(0, 1, float(k))}) c.verts.append(v);
    for (int f : {0, 1, 2, 0, 2, 3}) c.faces.append(f);
    channels->addChannel(c);
  }
  ASSERT_EQ(set(quad, keep(std::move(channels))), 1);
  NyraPlugin* diffuse = create("MtlDiffuse", "diffuse");
  ASSERT_NE(diffuse, nullptr);
  // The lights: a sphere light and a mesh light over a rectangle.
  NyraPlugin* sphereLight = create("LightSphere", "sphere light");
  NyraPlugin* emitter = create("GeomStaticMesh", "emitter");
  setVectors(emitter, "vertices", {V(-1, -1, 9), V(1, -1, 9), V(1, 1, 9), V(-1, 1, 9)});
  // Wound so that, by the right-hand rule, both faces look down along -z, towards the meshes
  // below.
  setInts(emitter, "faces", {0, 2, 1, 0, 3, 2});
  NyraPlugin* meshLight = create("LightMesh", "mesh light");
  ASSERT_TRUE(sphereLight && meshLight);
  setPlugin(meshLight, "geometry", emitter);
  for (NyraPlugin* p : {tri, quad, diffuse, emitter}) {
    p->renderBegin(&renderer);
    p->frameBegin(&renderer);
  }

  // The quad is placed twice to show that two instances share one geometry. The materials are null
  // because the loop below gives every node the diffuse plug-in, which is no TestMaterial; that is
  // also why compileInto is not used.
  placements = {{tri, translation(0.0), nullptr}, {quad, translation(0.0, 0.0, 1.0), nullptr}, {quad, translation(4.0), nullptr}};
  sequence.rayServer = &engine;
  std::vector<NyraPlugin*> nodes;
  for (size_t i = 0; i < placements.size(); i++) {
    NyraPlugin* node = create("Node", ("gpu node " + std::to_string(i)).c_str());
    placed.emplace_back(node, &engine);
    nodes.push_back(node);
    setPlugin(node, "geometry", placements[i].source);
    setPlugin(node, "material", diffuse);
    setTransform(node, "transform", placements[i].transform);
    node->renderBegin(&renderer);
    node->frameBegin(&renderer);
    ASSERT_EQ(geomGen(node)->compileGeometry(&renderer), 1);
  }
  // Compiled after the three nodes, so the lights become instances 3 and 4, as the checks below
  // expect. They are recorded in placed like nodes and cleared the same way.
  for (NyraPlugin* light : {sphereLight, meshLight}) {
    placed.emplace_back(light, &engine);
    light->renderBegin(&renderer);
    light->frameBegin(&renderer);
    ASSERT_EQ(geomGen(light)->compileGeometry(&renderer), 1);
  }
  // A face of no instance.
  const float a[3] = {0, 0, -5}, b[3] = {1, 0, -5}, c[3] = {0, 1, -5};
  // Added last and without an instance, so it is the final stored face; the id 4242 makes it easy
  // to recognise.
  engine.addStaticTriangle(nullptr, 4242, a, b, c);
  sequence.rayServer = &server;
  engine.buildAccelerators(2, nullptr, nullptr, nullptr);
  EXPECT_TRUE(engine.hasGpuArrays());

  // The caller owns the description and hands it back with deleteGpuScene, here before the engine
  // is cleared.
  GpuSceneDesc* desc = engine.buildGpuScene();
  ASSERT_NE(desc, nullptr);
  ASSERT_EQ(desc->instances.size(), 5u) << "three mesh instances and two lights";
  ASSERT_GE(engine.geometries().size(), 4u);
  const RTGeometryRecord& triGeometry = engine.geometries()[size_t(desc->instances[0].geometryIndex)];
  const RTGeometryRecord& quadGeometry = engine.geometries()[size_t(desc->instances[1].geometryIndex)];
  EXPECT_EQ(desc->instances[2].geometryIndex, desc->instances[1].geometryIndex) << "one mesh, one geometry";
  EXPECT_EQ(triGeometry.firstVertex, 0);
  // The triangle's vertices take places 0 to 2, so the quad's begin at 3.
  EXPECT_EQ(quadGeometry.firstVertex, 3);
  const GpuGeometryRecord& quadRecord = desc->geometries[size_t(desc->instances[1].geometryIndex)];
  EXPECT_EQ(desc->geometries[size_t(desc->instances[0].geometryIndex)].firstFaceIndex, 0);
  // Counted in indices, not faces: the triangle's one face takes three.
  EXPECT_EQ(quadRecord.firstFaceIndex, 3);
  // Twelve floats are the triangle's three vertices and the quad's first. They are in the mesh's
  // own space: the quad's z is 5, although its first node lifts it by 1.
  EXPECT_EQ(std::vector<float>(desc->vertices.begin(), desc->vertices.begin() + 12),
            std::vector<float>({0, 0, 5, 1, 0, 5, 0, 1, 5, 2, 0, 5}));
  EXPECT_EQ(std::vector<int32_t>(desc->faceIndices.begin(), desc->faceIndices.begin() + 9),
            std::vector<int32_t>({0, 1, 2, 3, 4, 5, 3, 5, 6})) << "the quad's indices raised by the triangle's 3 vertices";

  // The quad's first five channel records are numbers 0, 9, 2, 1 and 3; 9 is not exported, nor
  // is 4 (the sixth record).
  EXPECT_EQ(quadRecord.channelCount, 5);
  EXPECT_EQ(desc->geometries[size_t(desc->instances[0].geometryIndex)].channelCount, 0);
  for (int ch = 0; ch < 4; ch++) {
    SCOPED_TRACE(ch);
    // Channel 1 is found in record 3 and channel 3 in record 4, so the export goes by a record's
    // number and not by its position.
    const int k = ch == 0 ? 0 : ch == 1 ? 3 : ch == 2 ? 2 : 4;  // the record of channel ch
    const GpuChannelArrays& arrays = desc->channels[ch];
    ASSERT_EQ(quadRecord.firstChannelFaceIndex[ch], 0) << "the first mesh with the channel";
    // The triangle has no channels and adds nothing to these arrays, so the quad's coordinates
    // start at 0 and its channel indices stay 0, 1, 2, 0, 2, 3, unlike the vertex indices, which
    // were raised by 3.
    const int32_t base = quadGeometry.firstCoord[ch];
    EXPECT_EQ(base, 0);
    ASSERT_GE(arrays.coords.size(), 12u);
    EXPECT_EQ(arrays.coords[2], float(k)) << "the channel's own coordinates";
    EXPECT_EQ(std::vector<int32_t>(arrays.faceIndices.begin(), arrays.faceIndices.begin() + 6),
              std::vector<int32_t>({0, 1, 2, 0, 2, 3}));
  }
  // -1 marks a channel the mesh does not export.
  EXPECT_EQ(quadRecord.firstChannelFaceIndex[4], -1);
  EXPECT_TRUE(desc->channels[4].coords.empty());

  // Every stored face: its instance and its id; the loose face belongs to none.
  const int faces = engine.getNumFaces();
  ASSERT_EQ(desc->faceInstance.size(), size_t(faces));
  ASSERT_EQ(desc->faceIds.size(), size_t(faces));
  for (int f = 0; f < faces; f++) EXPECT_EQ(desc->faceIds[size_t(f)], engine.staticTree().getElement(f)->faceId());
  EXPECT_EQ(desc->faceInstance.back(), -1);
  EXPECT_EQ(desc->faceIds.back(), 4242);
  // One face of the triangle, then two for each of the quad's placements: shared geometry is
  // stored once in the description, but its faces appear once per instance.
  EXPECT_EQ(std::vector<int32_t>(desc->faceInstance.begin(), desc->faceInstance.begin() + 5),
            std::vector<int32_t>({0, 1, 1, 2, 2}));

  // The lights' instances with their RT records; the diffuse material's shader source.
  EXPECT_EQ(desc->lightInstances, std::vector<int32_t>({3, 4}));
  ASSERT_EQ(desc->lightInterfaces.size(), 2u);
  EXPECT_EQ(desc->lightInterfaces[0], sphereLight->newInterface(EXT_RTLIGHT));
  EXPECT_EQ(desc->lightInterfaces[1], meshLight->newInterface(EXT_RTLIGHT));
  const int types[2] = {rtLightSphere, rtLightMesh};
  for (int l = 0; l < 2; l++) {
    // Each record goes back to the interface that made it. The size is checked before data is
    // read.
    RTLightData* record = desc->lightInterfaces[size_t(l)]->newRTLightData();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->type, types[l]);
    ASSERT_GE(record->size, 4);
    EXPECT_EQ(int32_t(record->data[0]), types[l]);
    desc->lightInterfaces[size_t(l)]->deleteRTLightData(record);
  }
  // The three nodes share one material and so one slot; the lights have no entry in the materials
  // and carry -2 instead.
  for (int i = 0; i < 3; i++) EXPECT_EQ(desc->instances[size_t(i)].materialSlot, 0);
  for (int i = 3; i < 5; i++) EXPECT_EQ(desc->instances[size_t(i)].materialSlot, -2);
  ASSERT_EQ(desc->materials.size(), 1u);
  EXPECT_EQ(desc->materials[0], diffuse->newInterface(EXT_RTMTL));
  ShaderSource source;
  OCLData ocl;
  EXPECT_EQ(desc->materials[0]->getRTMtlSource("", "res", "MaterialDescriptor", source, ocl), 1);
  // The test sets no colour on the material, so the 0.5 grey is the plug-in's own default.
  EXPECT_EQ(source.text(), "diffuse\ncolor 0.500000 0.500000 0.500000\n");
  engine.deleteGpuScene(desc);

  // Clearing drops the staging arrays and the registries.
  engine.clearAll();
  EXPECT_FALSE(engine.hasGpuArrays());
  EXPECT_TRUE(engine.instances().empty());
}

}  // namespace
