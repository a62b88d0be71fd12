// NURBS surfaces: frames (point, normal and both derivatives) of a bicubic rational patch per
// second, and a whole tessellation of it through the adaptive partition (triangles per second).
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "plugins/geometry/nurbs/partition.h"
#include "sdk/records/render_blocks.h"

namespace {

using namespace NUtils;

// A rational bicubic patch of 8 × 8 control points over [-4, 4]² with waves in z.
void wavyPatch(ControlNet& net) {
  net.allocate(3, 3, 8, 8, false, false);
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j) {
      const double w = 1.0 + 0.3 * ((i + 2 * j) % 3);
      const double z = 0.6 * ((i * 5 + j * 3) % 4) - 0.9;
      net.at(i, j) = {(i - 3.5) * w, (j - 3.5) * w, z * w, w};
    }
}

void BM_SurfaceFrames(benchmark::State& state) {
  ControlNet net;
  wavyPatch(net);
  NetEvalWorkspace workspace;
  net.prepareWorkspace(workspace);
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> t(net.uMin(), net.uMax());
  std::vector<std::pair<double, double>> params(1024);
  for (auto& p : params) p = {t(rng), t(rng)};
  size_t i = 0;
  for (auto _ : state) {
    Vector n, du, dv;
    const auto& [u, v] = params[i++ & 1023];
    workspace.evaluateFrame(u, v, n, du, dv);
    benchmark::DoNotOptimize(n);
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_SurfaceFrames);

struct CountTriangles : TriCallback {
  void addTriangle(const UVPoint*, const UVPoint*, const UVPoint*) override { ++count; }
  int64_t count = 0;
};

// Preparation and one walk of the patch seen from above at 1000 pixels across, to maxDepth.
void BM_Tessellation(benchmark::State& state) {
  NyraFrameData fd;
  fd.camToWorld.offs = TracePoint(1.0, 0.5, 6.0);
  fd.fov = 1.0f;
  fd.bmpWidth = 1000;
  ProjectedPixelLengthEvaluator pixels(&fd);
  CountTriangles triangles;
  for (auto _ : state) {
    SurfacePartition partition;
    wavyPatch(partition.rootNet());
    partition.prepare(int(state.range(0)), 0.5, &pixels, false);
    partition.setTriangleCallback(&triangles);
    partition.triangulate(partition.root.get());
  }
  state.SetItemsProcessed(triangles.count);
  state.counters["triangles"] = double(triangles.count) / double(state.iterations());
}
BENCHMARK(BM_Tessellation)->Arg(8)->Arg(12)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
