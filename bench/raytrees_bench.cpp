// Builds the static ray tree, the core's ray server and an Embree 3 scene over the same triangles,
// traces the same coherent camera rays and incoherent bounce rays through each, single-threaded
// and on all cores, and prints the ratios to raw Embree of build time and rays per second: to raw
// Embree as it answers, and to raw Embree with each hit refined in double as the core's server
// refines its hits.
#include <benchmark/benchmark.h>
#include <embree3/rtcore.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_meshes.h"
#include "core/shading/core_rayserver.h"
#include "raytrees/statictree.h"
#include "sdk/utils/thread_manager.h"

namespace {

using namespace NUtils;

struct Fixture {
  Mesh mesh;
  std::vector<Ray> camera;
  std::vector<Ray> bounce;
  std::unique_ptr<StaticTriangleTree> tree;
  std::unique_ptr<CoreRayServer> core;
  RTCDevice device = nullptr;
  RTCScene scene = nullptr;
  // The triangles' vertices, nine floats each in primitive order, in 2 MB pages as the core's
  // server keeps its own: what a renderer that refines its Embree hits in double reads of the hit
  // triangle.
  float* packed = nullptr;
  ~Fixture() { std::free(packed); }
};

int allCores() { return NUtils::getNumProcessors(); }

// Threads started once for all the rows of a thread count: each pass hands them the rays in
// chunks, taken in turn from a shared counter, and waits for them, so that a multi-thread row times
// its rays and neither the start of its threads nor a thread the machine delays with a fixed share.
// The calling thread traces too.
class TracePool {
 public:
  using Body = std::function<void(int first, int last, int thread)>;
  static constexpr int kChunk = 512;
  explicit TracePool(int threads) : threads_(threads) {
    for (int t = 1; t < threads; ++t) workers_.emplace_back([this, t] { work(t); });
  }
  ~TracePool() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    for (auto& w : workers_) w.join();
  }
  void run(int count, const Body& body) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      body_ = &body;
      count_ = count;
      next_.store(0, std::memory_order_relaxed);
      pending_ = threads_ - 1;
      ++pass_;
    }
    wake_.notify_all();
    trace(body, count, 0);
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return pending_ == 0; });
  }

 private:
  void trace(const Body& body, int count, int thread) {
    for (;;) {
      const int first = next_.fetch_add(kChunk, std::memory_order_relaxed);
      if (first >= count) return;
      body(first, std::min(count, first + kChunk), thread);
    }
  }
  void work(int t) {
    long seen = 0;
    for (;;) {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [&] { return stop_ || pass_ != seen; });
      if (stop_) return;
      seen = pass_;
      const Body* body = body_;
      const int count = count_;
      lock.unlock();
      trace(*body, count, t);
      lock.lock();
      if (--pending_ == 0) done_.notify_one();
    }
  }
  const int threads_;
  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  const Body* body_ = nullptr;
  int count_ = 0;
  std::atomic<int> next_{0};
  int pending_ = 0;
  long pass_ = 0;
  bool stop_ = false;
};

TracePool& pool(int threads) {
  static std::map<int, std::unique_ptr<TracePool>> pools;
  auto& p = pools[threads];
  if (!p) p = std::make_unique<TracePool>(threads);
  return *p;
}

// Traces body's rays on the pool of the row's thread count, once untimed (so that the row starts
// with warm caches and the accelerator's build threads gone idle) and then for every iteration;
// the hits of the last pass.
long tracePasses(benchmark::State& state, int count, int threads, const std::function<long(int, int, int)>& body) {
  std::vector<long> found(size_t(threads), 0);
  const TracePool::Body share = [&](int first, int last, int thread) {
    found[size_t(thread)] += body(first, last, thread);
  };
  TracePool& p = pool(threads);
  p.run(count, share);
  for (auto _ : state) {
    std::fill(found.begin(), found.end(), 0);
    p.run(count, share);
  }
  long hits = 0;
  for (long n : found) hits += n;
  return hits;
}

Fixture& fixture(int triangles) {
  static std::map<int, std::unique_ptr<Fixture>> all;
  auto& f = all[triangles];
  if (!f) {
    f = std::make_unique<Fixture>();
    f->mesh = bumpySphere(triangles);
    f->camera = cameraRays();
    f->bounce = bounceRays(262144);
  }
  return *f;
}

void fillTree(StaticTriangleTree& tree, const Mesh& m) {
  for (int i = 0; i < m.triangles(); ++i) {
    SimpleStaticTriangle* t = tree.faces.append();
    for (int v = 0; v < 3; ++v) {
      for (int k = 0; k < 3; ++k) t->p[3 * v + k] = m.vertices[3 * m.indices[size_t(3 * i + v)] + unsigned(k)];
    }
    t->id = i;
  }
}

RTCScene embreeScene(RTCDevice device, const Mesh& m) {
  RTCScene scene = rtcNewScene(device);
  RTCGeometry geom = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
  rtcSetSharedGeometryBuffer(geom, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, m.vertices.data(), 0,
                             3 * sizeof(float), m.vertices.size() / 3);
  rtcSetSharedGeometryBuffer(geom, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, m.indices.data(), 0,
                             3 * sizeof(unsigned), m.indices.size() / 3);
  rtcCommitGeometry(geom);
  rtcAttachGeometry(scene, geom);
  rtcReleaseGeometry(geom);
  rtcCommitScene(scene);
  return scene;
}

void BM_BuildOurs(benchmark::State& state) {
  Fixture& f = fixture(int(state.range(0)));
  const int threads = int(state.range(1));
  StaticTriangleTree tree;
  fillTree(tree, f.mesh);
  TreeJobPool pool(threads);
  for (auto _ : state) tree.build(nullptr, threads > 1 ? &pool : nullptr, 1);
  state.counters["nodes"] = tree.nodeCount();
  state.counters["faces/leaf"] = double(tree.leafEntryCount()) / double(tree.leafCount);
  state.counters["depth"] = tree.maxDepth;
}

void BM_BuildEmbree(benchmark::State& state) {
  Fixture& f = fixture(int(state.range(0)));
  const int threads = int(state.range(1));
  const std::string config = "threads=" + std::to_string(threads);
  RTCDevice device = rtcNewDevice(config.c_str());
  for (auto _ : state) {
    RTCScene scene = embreeScene(device, f.mesh);
    rtcReleaseScene(scene);
  }
  rtcReleaseDevice(device);
}

void BM_TraceOurs(benchmark::State& state) {
  Fixture& f = fixture(int(state.range(0)));
  const bool coherent = state.range(1) == 0;
  const int threads = int(state.range(2));
  if (!f.tree) {
    f.tree = std::make_unique<StaticTriangleTree>();
    fillTree(*f.tree, f.mesh);
    TreeJobPool pool(allCores());
    f.tree->build(nullptr, &pool, allCores());
  }
  const std::vector<Ray>& rays = coherent ? f.camera : f.bounce;
  std::vector<RayQuery> queries;
  queries.reserve(rays.size());
  for (const Ray& r : rays) queries.push_back(queryOf(r));
  const long hits = tracePasses(state, int(queries.size()), threads, [&](int first, int last, int thread) {
    long n = 0;
    for (int i = first; i < last; ++i) {
      RayQuery ray = queries[size_t(i)];
      ray.threadIndex = thread;
      ray.resetHit();
      ray.hit.distance = ray.maxDistance;
      n += traceStaticTree(*f.tree, ray);
    }
    return n;
  });
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(queries.size()));
  state.counters["hits"] = double(hits);
}

// The nearest hit, as the core's shading contexts ask for it.
struct NearestHit : IntersectCallback {
  int onIntersection(RayQuery& ray, int result, int) override {
    if (result) hit = ray.hit;
    found = result != 0;
    return 0;
  }
  bool found = false;
  HitRecord hit;
};

void BM_TraceCore(benchmark::State& state) {
  Fixture& f = fixture(int(state.range(0)));
  const bool coherent = state.range(1) == 0;
  const int threads = int(state.range(2));
  if (!f.core) {
    f.core = std::make_unique<CoreRayServer>();
    for (int i = 0; i < f.mesh.triangles(); ++i) {
      float p[9];
      for (int v = 0; v < 3; ++v)
        for (int k = 0; k < 3; ++k) p[3 * v + k] = f.mesh.vertices[3 * f.mesh.indices[size_t(3 * i + v)] + unsigned(k)];
      f.core->addStaticTriangle(nullptr, i, p, p + 3, p + 6);
    }
    f.core->buildAccelerators(allCores(), nullptr, nullptr, nullptr);
  }
  const std::vector<Ray>& rays = coherent ? f.camera : f.bounce;
  const long hits = tracePasses(state, int(rays.size()), threads, [&](int first, int last, int thread) {
    long n = 0;
    for (int i = first; i < last; ++i) {
      RayQuery ray = queryOf(rays[size_t(i)]);
      NearestHit nearest;
      f.core->traceRay(ray, thread, &nearest, 1e-4);
      n += nearest.found;
    }
    return n;
  });
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(rays.size()));
  state.counters["hits"] = double(hits);
}

// The Embree side's ray for one of the bench's rays.
RTCRayHit embreeRay(const Ray& r) {
  RTCRayHit rh;
  rh.ray.org_x = r.o[0];
  rh.ray.org_y = r.o[1];
  rh.ray.org_z = r.o[2];
  rh.ray.dir_x = r.d[0];
  rh.ray.dir_y = r.d[1];
  rh.ray.dir_z = r.d[2];
  rh.ray.tnear = 0;
  rh.ray.tfar = 1e18f;
  rh.ray.time = 0;
  rh.ray.mask = ~0u;
  rh.ray.id = 0;
  rh.ray.flags = 0;
  rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
  rh.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
  return rh;
}

// What a renderer keeps of an Embree hit.
struct EmbreeHit {
  float t, u, v, nx, ny, nz;
  unsigned geomID, primID;
};

// What a renderer that needs double-precision hits keeps of an Embree hit: the distance and the
// weights recomputed in double on the hit triangle (first vertex and two edges, one division).
struct RefinedHit {
  double t;
  float w1, w2;
  unsigned primID;
};

RefinedHit refineEmbreeHit(const float* p, const Ray& r, const RTCRayHit& rh) {
  const double a[3] = {p[0], p[1], p[2]};
  const double e1[3] = {double(p[3]) - a[0], double(p[4]) - a[1], double(p[5]) - a[2]};
  const double e2[3] = {double(p[6]) - a[0], double(p[7]) - a[1], double(p[8]) - a[2]};
  const double d[3] = {r.d[0], r.d[1], r.d[2]};
  const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
  const double w[3] = {a[0] - r.o[0], a[1] - r.o[1], a[2] - r.o[2]};
  const double q[3] = {w[1] * d[2] - w[2] * d[1], w[2] * d[0] - w[0] * d[2], w[0] * d[1] - w[1] * d[0]};
  const double inv = 1.0 / (n[0] * d[0] + n[1] * d[1] + n[2] * d[2]);
  return RefinedHit{(n[0] * w[0] + n[1] * w[1] + n[2] * w[2]) * inv,
                    float((e2[0] * q[0] + e2[1] * q[1] + e2[2] * q[2]) * inv),
                    float(-(e1[0] * q[0] + e1[1] * q[1] + e1[2] * q[2]) * inv), rh.hit.primID};
}

// The packed triangles of the fixture, made once; false when there is no memory for them.
bool packTriangles(Fixture& f) {
  if (f.packed) return true;
  const size_t page = size_t(2) << 20;
  const size_t bytes = (f.mesh.indices.size() * 3 * sizeof(float) + page - 1) / page * page;
  f.packed = static_cast<float*>(std::aligned_alloc(page, bytes));
  if (!f.packed) return false;
  madvise(f.packed, bytes, MADV_HUGEPAGE);
  for (size_t i = 0; i < f.mesh.indices.size(); ++i)
    for (unsigned k = 0; k < 3; ++k) f.packed[3 * i + k] = f.mesh.vertices[3 * f.mesh.indices[i] + k];
  return true;
}

// Raw Embree on the fixture's rays: each hit read out as a renderer reads it, as the core's server
// hands its hit over, or (kRefine) refined on its triangle as the core's server refines its hits.
template <bool kRefine>
void traceEmbree(benchmark::State& state) {
  Fixture& f = fixture(int(state.range(0)));
  const bool coherent = state.range(1) == 0;
  const int threads = int(state.range(2));
  if (!f.scene) {
    f.device = rtcNewDevice(CoreRayServer::deviceConfig().c_str());  // configured as the core's
    f.scene = embreeScene(f.device, f.mesh);
  }
  if (kRefine && !packTriangles(f)) {
    state.SkipWithError("no memory for the packed triangles");
    return;
  }
  const std::vector<Ray>& rays = coherent ? f.camera : f.bounce;
  const long hits = tracePasses(state, int(rays.size()), threads, [&](int first, int last, int) {
    RTCIntersectContext context;
    rtcInitIntersectContext(&context);
    long n = 0;
    for (int i = first; i < last; ++i) {
      const Ray& r = rays[size_t(i)];
      RTCRayHit rh = embreeRay(r);
      rtcIntersect1(f.scene, &context, &rh);
      if (rh.hit.geomID == RTC_INVALID_GEOMETRY_ID) continue;
      if constexpr (kRefine)
        benchmark::DoNotOptimize(refineEmbreeHit(&f.packed[size_t(rh.hit.primID) * 9], r, rh));
      else
        benchmark::DoNotOptimize(EmbreeHit{rh.ray.tfar, rh.hit.u, rh.hit.v, rh.hit.Ng_x, rh.hit.Ng_y, rh.hit.Ng_z,
                                           rh.hit.geomID, rh.hit.primID});
      ++n;
    }
    return n;
  });
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(rays.size()));
  state.counters["hits"] = double(hits);
}

void BM_TraceEmbree(benchmark::State& state) { traceEmbree<false>(state); }
// Raw Embree as a renderer that needs double-precision hits uses it.
void BM_TraceEmbreeRefined(benchmark::State& state) { traceEmbree<true>(state); }

void buildArgs(benchmark::internal::Benchmark* b) {
  for (int tris : {100000, 1000000}) {
    for (int threads : {1, allCores()}) b->Args({tris, threads});
  }
}
void traceArgs(benchmark::internal::Benchmark* b, int threads) {
  for (int tris : {100000, 1000000}) {
    for (int kind : {0, 1}) b->Args({tris, kind, threads});
  }
}
void singleThreadArgs(benchmark::internal::Benchmark* b) { traceArgs(b, 1); }
void allThreadArgs(benchmark::internal::Benchmark* b) { traceArgs(b, allCores()); }

// A single-thread pass takes tens of milliseconds and one on all cores a few, so that a moment's
// load elsewhere on the machine moves a row's time by more than the difference between the
// servers: every trace row is repeated, interleaved with the others' repetitions, and the ratios
// compare the rows' medians.
constexpr int kSingleThreadRepetitions = 5;
constexpr int kAllThreadRepetitions = 9;

BENCHMARK(BM_BuildOurs)->Apply(buildArgs)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
BENCHMARK(BM_BuildEmbree)->Apply(buildArgs)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
#define TRACE_ROWS(fn)                                                                                    \
  BENCHMARK(fn)                                                                                           \
      ->Apply(singleThreadArgs)                                                                           \
      ->Unit(benchmark::kMillisecond)                                                                     \
      ->UseRealTime()                                                                                     \
      ->MinTime(0.3)                                                                                      \
      ->Repetitions(kSingleThreadRepetitions);                                                            \
  BENCHMARK(fn)                                                                                           \
      ->Apply(allThreadArgs)                                                                              \
      ->Unit(benchmark::kMillisecond)                                                                     \
      ->UseRealTime()                                                                                     \
      ->MinTime(0.5)                                                                                      \
      ->Repetitions(kAllThreadRepetitions)
TRACE_ROWS(BM_TraceOurs);
TRACE_ROWS(BM_TraceCore);
TRACE_ROWS(BM_TraceEmbree);
TRACE_ROWS(BM_TraceEmbreeRefined);

// Collects each run's time per iteration so that the ratios can be printed at the end: with
// repetitions, the median of the repetitions.
class CollectingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
      if (r.run_type != Run::RT_Iteration && !median) continue;
      std::string name = r.run_name.str();
      for (const char* option : {"/min_time:", "/repeats:"}) {
        const size_t at = name.find(option);
        if (at != std::string::npos) name.erase(at, name.find('/', at + 1) - at);
      }
      if (median || !medians.count(name)) times[name] = r.GetAdjustedRealTime();
      if (median) medians.insert(name);
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
  std::set<std::string> medians;
};

void printRatios(const std::map<std::string, double>& times) {
  auto find = [&](const std::string& name) {
    auto it = times.find(name);
    return it == times.end() ? 0.0 : it->second;
  };
  const int cores = allCores();
  std::printf("\nRatios on the same triangles and rays, raw Embree configured as the core's server configures it "
              "(build time: below 1 is faster; rays per second: above 1 is faster):\n"
              "  core server:     the core's server over raw Embree as it answers (its single-precision hit)\n"
              "  specified trees: the settings library's static triangle tree over raw Embree as it answers\n"
              "  core/refining:   the core's server over raw Embree with each hit refined in double on its "
              "triangle, as the core's server refines its hits\n"
              "Each row's time is the median of its repetitions; multi-thread rows trace on threads started once, after one untimed pass.\n");
  std::printf("%-10s %-8s %-16s %14s %16s %16s\n", "triangles", "threads", "measure", "core server", "specified trees",
              "core/refining");
  for (int tris : {100000, 1000000}) {
    for (int threads : {1, cores}) {
      const std::string args = "/" + std::to_string(tris) + "/" + std::to_string(threads) + "/real_time";
      const double ours = find("BM_BuildOurs" + args), embree = find("BM_BuildEmbree" + args);
      if (ours > 0 && embree > 0) {
        std::printf("%-10d %-8d %-16s %14s %16.3f %16s\n", tris, threads, "build time", "-", ours / embree, "-");
      }
      for (int kind : {0, 1}) {
        const std::string targs = "/" + std::to_string(tris) + "/" + std::to_string(kind) + "/" +
                                  std::to_string(threads) + "/real_time";
        const double o = find("BM_TraceOurs" + targs), c = find("BM_TraceCore" + targs),
                     e = find("BM_TraceEmbree" + targs), r = find("BM_TraceEmbreeRefined" + targs);
        if (e <= 0) continue;
        std::printf("%-10d %-8d %-16s %14.3f %16.3f %16.3f\n", tris, threads,
                    kind == 0 ? "camera rays/s" : "bounce rays/s", c > 0 ? e / c : 0.0, o > 0 ? e / o : 0.0,
                    c > 0 && r > 0 ? r / c : 0.0);
      }
    }
  }
}

}  // namespace

// The repetitions of all rows run in a shuffled order unless asked otherwise, so that each side of
// a ratio samples the machine's load over the same span of the run.
int main(int argc, char** argv) {
  std::vector<char*> args(argv, argv + argc);
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  bool chosen = false;
  for (int i = 1; i < argc; ++i) chosen |= std::string(argv[i]).rfind("--benchmark_enable_random_interleaving", 0) == 0;
  if (!chosen) args.insert(args.begin() + 1, interleave);
  argc = int(args.size());
  args.push_back(nullptr);
  argv = args.data();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  CollectingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  printRatios(reporter.times);
  benchmark::Shutdown();
  return 0;
}
