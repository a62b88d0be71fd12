// A fur of a million hairs (20000 faces of a 100 x 100 grid, 50 hairs each, 4 knots): expanding
// every face into strands (hairs a second and the bytes each hair takes), and rays cast down into
// the fur through the core's ray server, which expands faces and strands as rays reach them.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "bench/bench_registry.h"
#include "core/shading/core_rayserver.h"
#include "plugins/geometry/hair/fur_faces.h"

namespace {

using namespace NUtils;

// Cells per side; at 0.1 per cell the grid spans 10 x 10, the range from which BM_TraceFur draws
// its origins.
constexpr int kGrid = 100;
constexpr int kHairsPerFace = 50;

// The member order matters: the source is given the mapper's address and the faces the source's,
// so destruction in reverse order removes the faces first.
struct Fur {
  FurSettings settings;
  HairMapper mapper;
  std::unique_ptr<FurHairSource> source;
  std::vector<std::unique_ptr<StaticFurFace>> faces;

  Fur() {
    settings.lengthBase = 0.3f;
    settings.thicknessBase = 0.002f;
    settings.bend = 0.2f;
    settings.gravityVector = Vector(0.0f, 0.0f, -1.0f);
    settings.gravityBase = 1.0f;
    settings.lengthVar = 0.3f;
    settings.hairKnots = 4;
    // The same constant goes to the faces' constructor and into the hair count of BM_ExpandFur;
    // they have to agree for the per-hair figures to hold.
    settings.perFace = kHairsPerFace;
    source = std::make_unique<FurHairSource>(settings, &mapper, false);
    int index = 0;
    for (int y = 0; y < kGrid; ++y)
      for (int x = 0; x < kGrid; ++x)
        for (int half = 0; half < 2; ++half) {
          FurFace f;
          // Numbers run by row, cell and half: the second half of cell x = 3, y = 2 gets (2 * 100
          // + 3) * 2 + 1 = 407.
          f.faceIndex = index++;
          const float x0 = float(x) * 0.1f, y0 = float(y) * 0.1f;
          f.v[0] = Vector(x0, y0, 0.0f);
          // The halves share the diagonal from (x0, y0) and both wind counterclockwise seen from
          // +z, in line with the normals.
          f.v[1] = half ? Vector(x0 + 0.1f, y0 + 0.1f, 0.0f) : Vector(x0 + 0.1f, y0, 0.0f);
          f.v[2] = half ? Vector(x0, y0 + 0.1f, 0.0f) : Vector(x0 + 0.1f, y0 + 0.1f, 0.0f);
          for (Vector& n : f.n) n = Vector(0.0f, 0.0f, 1.0f);
          faces.push_back(std::make_unique<StaticFurFace>(source.get(), f, nullptr, 0.0f, 0.0f, kHairsPerFace));
        }
  }
};

// Built on the first call, before a timed loop starts, and shared by both benchmarks.
Fur& fur() {
  static Fur f;
  return f;
}

void BM_ExpandFur(benchmark::State& state) {
  Fur& f = fur();
  bench::CountingRegistry<StaticBox> registry;
  int64_t hairs = 0, bytes = 0;
  for (auto _ : state) {
    // All faces are expanded before the first is collapsed, so the million hairs exist at once;
    // the collapse is timed too.
    for (auto& face : f.faces) bytes += face->expand(&registry, 0);
    for (auto& face : f.faces) face->collapse(&registry, 0);
    hairs += int64_t(f.faces.size()) * kHairsPerFace;
  }
  state.counters["hairs_per_s"] = benchmark::Counter(double(hairs), benchmark::Counter::kIsRate);
  // The memory figure of a face's strands plus their segments' 16 bytes each.
  state.counters["bytes_per_hair"] = double(bytes) / double(hairs) + 16.0 * (f.settings.hairKnots - 1);
}
BENCHMARK(BM_ExpandFur)->Unit(benchmark::kMillisecond);

void BM_TraceFur(benchmark::State& state) {
  Fur& f = fur();
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> at(0.0, 10.0);
  struct First : IntersectCallback {
    int onIntersection(RayQuery&, int, int) override { return 0; }
  } first;
  int64_t rays = 0, hits = 0;
  for (auto _ : state) {
    // Filling the server and building its tree stay untimed; expansions set off by the rays are
    // timed.
    state.PauseTiming();
    CoreRayServer server;
    for (auto& face : f.faces) server.addStaticPrimitive(face.get(), nullptr, server.newRayId());
    server.buildAccelerators(1, nullptr, nullptr, nullptr);
    state.ResumeTiming();
    for (int i = 0; i < 100000; ++i) {
      RayQuery ray;
      ray.origin[0] = at(rng);
      ray.origin[1] = at(rng);
      ray.origin[2] = 1.0;
      // Falling from z = 1 to the roots shifts a ray by 0.3 in x and 0.2 in y, so one starting at
      // x = 9.9 leaves the grid before z = 0.
      ray.setDirection(0.3f, 0.2f, -1.0f);
      hits += server.traceRay(ray, 0, &first, 0.0) ? 1 : 0;
      ++rays;
    }
    state.PauseTiming();
    server.releaseAccelerators();
    server.clearAll();
    state.ResumeTiming();
  }
  state.counters["rays_per_s"] = benchmark::Counter(double(rays), benchmark::Counter::kIsRate);
  state.counters["hit_fraction"] = double(hits) / double(rays);
}
BENCHMARK(BM_TraceFur)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
