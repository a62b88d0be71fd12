// The .nrmesh reader: a file of a million faces in 1000 voxels is opened and every voxel loaded
// and released; the rate counts the inflated channel bytes.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "plugins/geometry/meshfile/meshfile.h"
#include "plugins/geometry/meshfile/test_support.h"

namespace {

using namespace NUtils;

// Builds the file on the first call only; the process id in its name keeps runs side by side from
// sharing one. A failed write aborts, since there is nothing to measure without the file.
const std::string& millionFaceFile() {
  static const std::string path = [] {
    const char* dir = std::getenv("TMPDIR");
    std::string p = std::string(dir && *dir ? dir : "/tmp") + "/nrmesh-bench-" + std::to_string(getpid()) + ".nrmesh";
    testing::MemoryMesh mesh;
    for (int i = 0; i < 1000; ++i)
      mesh.add(testing::triangleStrip(1000, float(i)), testing::makeBox(float(i), 0, 0, float(i) + 500, 1, 500), 1);
    if (!mesh.writeToFile(p.c_str())) std::abort();
    std::atexit([] { unlink(millionFaceFile().c_str()); });
    return p;
  }();
  return path;
}

void BM_LoadEveryVoxel(benchmark::State& state) {
  const std::string& path = millionFaceFile();
  int64_t inflated = 0;
  for (auto _ : state) {
    // A new reader each iteration, so opening the file is timed along with the loads.
    DefMeshFile file;
    if (!file.open(path.c_str())) state.SkipWithError("open failed");
    for (int i = 0; i < file.getNumVoxels(); ++i) {
      MeshVoxel* v = file.getVoxel(i, nullptr);
      // The sum runs over all iterations, as SetBytesProcessed expects the total and not a
      // per-iteration figure.
      for (int c = 0; c < v->numChannels; ++c) inflated += v->channels[c].rawSize();
      benchmark::DoNotOptimize(v->getVertices());
      // Released before the next is taken, so the loop holds one voxel at a time.
      file.releaseVoxel(v, nullptr);
    }
  }
  state.SetBytesProcessed(inflated);
  state.counters["faces"] = 1e6;
}
BENCHMARK(BM_LoadEveryVoxel)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
