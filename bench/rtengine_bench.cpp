// The interactive engine's static triangle tree beside the default ray server's static tree:
// build times for 100 thousand and 1 million triangles on one thread and on all cores, and rays
// per second of coherent camera rays and incoherent bounce rays, traced in packets of 64 through
// the engine's tree and one by one through the default tree, on one thread and on all cores.
#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <memory>

#include "bench/bench_meshes.h"
#include "plugins/engines/rt/sdtree.h"
#include "plugins/engines/rt/traversal.h"
#include "raytrees/statictree.h"
#include "sdk/utils/thread_manager.h"

using namespace NUtils;

namespace {

int allCores() { return NUtils::getNumProcessors(); }

// Builds each mesh once per requested count and keeps it for later benchmarks. The reference stays
// valid when other counts are added, since std::map doesn't move its elements. The callers loop to
// m.triangles() rather than to the count they asked for.
const Mesh& mesh(int triangles) {
  static std::map<int, Mesh> all;
  auto it = all.find(triangles);
  if (it == all.end()) it = all.emplace(triangles, bumpySphere(triangles)).first;
  return it->second;
}

// Copies triangle i's corners into v as three xyz triples. For i = 2, c = 1 the index is read from
// slot 7; if it names vertex 5, floats 15 to 17 go to v[3] to v[5].
void corners(const Mesh& m, int i, float v[9]) {
  for (int c = 0; c < 3; ++c) {
    for (int k = 0; k < 3; ++k) v[3 * c + k] = m.vertices[3 * m.indices[size_t(3 * i + c)] + unsigned(k)];
  }
}

void BM_BuildRTTree(benchmark::State& state) {
  const Mesh& m = mesh(int(state.range(0)));
  const int threads = int(state.range(1));
  auto tree = std::make_unique<SDTree32>();
  for (int i = 0; i < m.triangles(); ++i) {
    float v[9];
    corners(m, i, v);
    tree->storeFace(nullptr, i, v);
  }
  TreeJobPool pool(threads);
  // The faces are stored once before the loop, so only build is timed, again and again over the
  // same faces. With one thread the build gets no pool.
  for (auto _ : state) tree->build(nullptr, threads > 1 ? &pool : nullptr, threads);
  state.counters["nodes"] = tree->nodeCount();
  state.counters["leaves"] = tree->statNumLeaves();
  state.counters["depth"] = tree->statMaxDepth();
}

void BM_BuildDefaultTree(benchmark::State& state) {
  const Mesh& m = mesh(int(state.range(0)));
  const int threads = int(state.range(1));
  auto tree = std::make_unique<StaticTriangleTree>();
  for (int i = 0; i < m.triangles(); ++i) {
    SimpleStaticTriangle* t = tree->faces.append();
    corners(m, i, t->p);
    t->id = i;
  }
  TreeJobPool pool(threads);
  // The thread count reaches this build through the pool alone; the last argument is 1 in both
  // cases.
  for (auto _ : state) tree->build(nullptr, threads > 1 ? &pool : nullptr, 1);
  state.counters["nodes"] = tree->nodeCount();
}

// The rays and the two trees over the same triangles, built once.
struct TraceScene {
  std::vector<Ray> camera = cameraRays();
  std::vector<Ray> bounce = bounceRays(262144);
  std::unique_ptr<SDTree32> rt = std::make_unique<SDTree32>();
  std::unique_ptr<StaticTriangleTree> standard = std::make_unique<StaticTriangleTree>();
  // Both trees get the same triangles under the same ids, so the hit counts of the two trace
  // benchmarks can be compared.
  explicit TraceScene(const Mesh& m) {
    for (int i = 0; i < m.triangles(); ++i) {
      float v[9];
      corners(m, i, v);
      rt->storeFace(nullptr, i, v);
      SimpleStaticTriangle* t = standard->faces.append();
      corners(m, i, t->p);
      t->id = i;
    }
    TreeJobPool pool(allCores());
    rt->build(nullptr, &pool, allCores());
    standard->build(nullptr, &pool, 1);
  }
  const std::vector<Ray>& rays(bool coherent) const { return coherent ? camera : bounce; }
};

// A new count gets a null slot from operator[], filled on the spot. Callers fetch the scene before
// their timed loop, so building it isn't measured.
TraceScene& traceScene(int triangles) {
  static std::map<int, std::unique_ptr<TraceScene>> all;
  auto& s = all[triangles];
  if (!s) s = std::make_unique<TraceScene>(mesh(triangles));
  return *s;
}

// Keeps the inverse finite for axis-parallel rays: 0.0 gives 1e18, -0.0 gives -1e18 and 0.5 gives
// 2. An infinite inverse times a zero distance would be NaN.
double clampedInverse(float d) {
  const double inv = 1.0 / double(d);
  return inv > 1e18 ? 1e18 : (inv < -1e18 ? -1e18 : inv);
}

// Rays per second through the engine's tree, 64 to a packet, each thread with its own packet.
void BM_TraceRTPackets(benchmark::State& state) {
  TraceScene& scene = traceScene(int(state.range(0)));
  const std::vector<Ray>& rays = scene.rays(state.range(1) == 0);
  const int threads = int(state.range(2));
  // Rays beyond the last whole packet are left out; the 262144 bounce rays make 4096 packets of
  // 64.
  const int packets = int(rays.size()) / kPacketLanes;
  long hits = 0;
  for (auto _ : state) {
    hits = parallelSum(packets, threads, [&](int first, int last, int) {
      // One packet serves the whole range and is refilled for each k, so every lane field set
      // below must be set anew.
      RayPacketPool pool;
      RayPacketRef ref(pool.get(), &pool);
      RayPacket& p = *ref.get();
      long n = 0;
      for (int k = first; k < last; ++k) {
        p.count = kPacketLanes;
        for (int i = 0; i < kPacketLanes; ++i) {
          const Ray& r = rays[size_t(k * kPacketLanes + i)];
          for (int a = 0; a < 3; ++a) {
            p.origin[a][i] = r.o[a];
            p.direction[a][i] = r.d[a];
            p.invDirection[a][i] = clampedInverse(r.d[a]);
            // signbit also reports -0.0 as negative, which agrees with the sign clampedInverse
            // gives it; a test for d < 0 would not.
            p.dirNegative[a][i] = std::signbit(r.d[a]) ? 1 : 0;
          }
          p.tMin[i] = 0.0;
          p.tMax[i] = p.hits.hitDistance[i] = 1e18;
          p.skipFaceId[i] = 0xFFFFFFFFu;
          // The sum below reads every lane, so a hit left from the previous packet would be
          // counted again.
          p.hits.hit[i] = 0;
        }
        traceStaticTreePacket(*scene.rt, p, p.hits);
        for (int i = 0; i < kPacketLanes; ++i) n += p.hits.hit[i];
      }
      return n;
    });
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(packets) * kPacketLanes);
  state.counters["hits"] = double(hits);
}

// The same rays one by one through the default ray server's static tree.
void BM_TraceDefaultSingle(benchmark::State& state) {
  TraceScene& scene = traceScene(int(state.range(0)));
  const std::vector<Ray>& rays = scene.rays(state.range(1) == 0);
  const int threads = int(state.range(2));
  // Rounded down to whole packets so that both benchmarks trace the same rays: 1000 rays would
  // give 15 * 64 = 960.
  const int count = int(rays.size()) / kPacketLanes * kPacketLanes;
  long hits = 0;
  for (auto _ : state) {
    hits = parallelSum(count, threads, [&](int first, int last, int thread) {
      long n = 0;
      for (int i = first; i < last; ++i) {
        RayQuery q = queryOf(rays[size_t(i)]);
        q.threadIndex = thread;
        q.resetHit();
        // Set after resetHit so that the reset can't overwrite the ray's own limit.
        q.hit.distance = q.maxDistance;
        n += traceStaticTree(*scene.standard, q);
      }
      return n;
    });
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(count));
  state.counters["hits"] = double(hits);
}

// The order must match range(0) to range(2) in the trace benchmarks: triangles, kind (0 camera, 1
// bounce), threads. That makes eight runs for each benchmark.
void traceArgs(benchmark::internal::Benchmark* b) {
  for (int tris : {100000, 1000000}) {
    for (int kind : {0, 1}) {
      for (int threads : {1, allCores()}) b->Args({tris, kind, threads});
    }
  }
}

void buildArgs(benchmark::internal::Benchmark* b) {
  for (int tris : {100000, 1000000}) {
    for (int threads : {1, allCores()}) b->Args({tris, threads});
  }
}

}  // namespace

// Real time is used because the main thread's CPU time would leave out work done on the other
// threads.
BENCHMARK(BM_BuildRTTree)->Apply(buildArgs)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
BENCHMARK(BM_BuildDefaultTree)->Apply(buildArgs)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
BENCHMARK(BM_TraceRTPackets)->Apply(traceArgs)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
BENCHMARK(BM_TraceDefaultSingle)->Apply(traceArgs)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
BENCHMARK_MAIN();
