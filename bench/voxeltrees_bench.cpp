// The proxy voxels' trees over one voxel of a million faces (a bumpy sphere, its vertices moving
// by a tenth of its radius over the frame): the static, motion-blur and bunch trees are built on one thread and on
// all cores, and incoherent bounce rays are traced through each on one thread, beside the ray
// server's static tree built over and traced through the same faces.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/bench_meshes.h"
#include "plugins/geometry/meshfile/test_support.h"
#include "plugins/geometry/meshfile/voxeltrees.h"
#include "raytrees/statictree.h"
#include "sdk/utils/thread_manager.h"

namespace {

using namespace NUtils;

constexpr int kFaces = 1000000;
constexpr int kRays = 262144;

int allCores() { return NUtils::getNumProcessors(); }

struct Fixture {
  Mesh mesh;
  MeshVoxel voxel;
  std::vector<Ray> rays;
};

Fixture& fixture() {
  static std::unique_ptr<Fixture> f;
  if (!f) {
    f = std::make_unique<Fixture>();
    f->mesh = bumpySphere(kFaces);
    std::vector<float> velocities(f->mesh.vertices.size());
    // The sphere moves by a tenth of its radius along x over the frame, each vertex a little apart.
    for (size_t i = 0; i < velocities.size(); ++i) velocities[i] = (i % 3 == 0 ? 0.1f : 0.0f) + 1e-4f * float(int(i % 7) - 3);
    testing::fillVoxel(f->voxel, {{MESH_CHANNEL_VERTICES, 0, 12, testing::bytesOf(f->mesh.vertices)},
                                  {MESH_CHANNEL_FACES, 0, 12, testing::bytesOf(f->mesh.indices)},
                                  {MESH_CHANNEL_VELOCITIES, 0, 12, testing::bytesOf(velocities)}});
    f->rays = bounceRays(kRays);
  }
  return *f;
}

void dropGeometry(MeshVoxel& voxel) {
  delete voxel.geometry;
  voxel.geometry = nullptr;
}

// range(0): the kind a primitive asks for; range(1): build threads.
void BM_BuildVoxelTree(benchmark::State& state) {
  Fixture& f = fixture();
  const int kind = int(state.range(0));
  const int threads = int(state.range(1));
  TreeJobPool pool(threads);
  uint64_t bytes = 0;
  for (auto _ : state) {
    dropGeometry(f.voxel);
    bytes = requestVoxelGeometry(f.voxel, threads > 1 ? &pool : nullptr, kind, 0.0f, 1.0f, threads);
  }
  state.counters["faces"] = double(f.mesh.triangles());
  state.counters["MB"] = double(bytes) / 1048576.0;
}
BENCHMARK(BM_BuildVoxelTree)
    ->ArgsProduct({{VOXEL_STATIC_TREE, VOXEL_MOTION_TREE, VOXEL_BUNCH_TREE}, {1, allCores()}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void fillServerTree(StaticTriangleTree& tree, const Mesh& m) {
  for (int i = 0; i < m.triangles(); ++i) {
    SimpleStaticTriangle* t = tree.faces.append();
    for (int v = 0; v < 3; ++v) {
      for (int k = 0; k < 3; ++k) t->p[3 * v + k] = m.vertices[3 * m.indices[size_t(3 * i + v)] + unsigned(k)];
    }
    t->id = i;
  }
}

void BM_BuildRayServerStaticTree(benchmark::State& state) {
  Fixture& f = fixture();
  const int threads = int(state.range(0));
  TreeJobPool pool(threads);
  for (auto _ : state) {
    StaticTriangleTree tree;
    tree.buildThreadCount = threads;
    fillServerTree(tree, f.mesh);
    tree.build(nullptr, threads > 1 ? &pool : nullptr, 1);
  }
  state.counters["faces"] = double(f.mesh.triangles());
}
BENCHMARK(BM_BuildRayServerStaticTree)->Arg(1)->Arg(allCores())->Unit(benchmark::kMillisecond)->UseRealTime();

std::vector<RayQuery> queries(const std::vector<Ray>& rays) {
  std::vector<RayQuery> out(rays.size());
  for (size_t i = 0; i < rays.size(); ++i) {
    RayQuery& q = out[i];
    for (int k = 0; k < 3; ++k) q.origin[k] = rays[i].o[k];
    q.setDirection(rays[i].d[0], rays[i].d[1], rays[i].d[2]);
    q.segStart = q.rayStart = 0;
    q.segEnd = q.maxDistance = 1e18f;
    q.time = float(i % 16) / 15.0f;
  }
  return out;
}

// Traces every ray with trace(ray) each iteration and reports the rays and hits.
template <class Trace>
void traceAll(benchmark::State& state, const std::vector<RayQuery>& rays, Trace trace) {
  long hits = 0;
  for (auto _ : state) {
    hits = 0;
    for (const RayQuery& r : rays) {
      RayQuery ray = r;
      hits += trace(ray);
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(rays.size()));
  state.counters["hits"] = double(hits);
}

void BM_TraceVoxelTree(benchmark::State& state) {
  Fixture& f = fixture();
  const int kind = int(state.range(0));
  dropGeometry(f.voxel);
  TreeJobPool pool(allCores());
  requestVoxelGeometry(f.voxel, &pool, kind, 0.0f, 1.0f, allCores());
  traceAll(state, queries(f.rays), [&](RayQuery& ray) { return intersectVoxel(f.voxel, kind, ray, 1); });
}
BENCHMARK(BM_TraceVoxelTree)
    ->Arg(VOXEL_STATIC_TREE)
    ->Arg(VOXEL_MOTION_TREE)
    ->Arg(VOXEL_BUNCH_TREE)
    ->Unit(benchmark::kMillisecond);

void BM_TraceRayServerStaticTree(benchmark::State& state) {
  Fixture& f = fixture();
  StaticTriangleTree tree;
  fillServerTree(tree, f.mesh);
  TreeJobPool pool(allCores());
  tree.build(nullptr, &pool, 1);
  traceAll(state, queries(f.rays), [&](RayQuery& ray) {
    ray.threadIndex = 0;
    ray.resetHit();
    ray.hit.distance = ray.maxDistance;
    return traceStaticTree(tree, ray);
  });
}
BENCHMARK(BM_TraceRayServerStaticTree)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
