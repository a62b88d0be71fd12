// The subdivision engine: a triangle of a smooth mesh tessellated to level 5 (leaves per second),
// and leaf triangles intersected by single rays and by bunches (ray-triangle tests per second).
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "plugins/geometry/meshbase/leaftriangles.h"
#include "plugins/geometry/meshbase/subdivmesh.h"

namespace {

using namespace NUtils;

// Counts the leaves and does nothing with them, so the measured time is that of the subdivision
// itself and not of any work on its output.
class CountLeaves : public DrawCallback {
 public:
  void drawTriangle(const PointPair*, const PointPair*, const PointPair*, const Vector*, int) override { leaves++; }
  void getDisplacement(int, const PointPair*, const PointPair*, const PointPair*, const Vector*,
                       Displacement* out) override {
    // The displacement is the same for every request, so no texture evaluation enters the timing.
    out->displacement = 0.01f;
  }
  int64_t leaves = 0;
};

void BM_TessellateTriangle(benchmark::State& state) {
  SubdivisionTopology t;
  const int n = 6;
  t.vertexCount = n * n;
  // Heights cycle through 0, 0.2 and 0.4, which keeps the mesh from being flat: vertex 13 at (1,
  // 2) gets 0.4, vertex 14 at (2, 2) gets 0.2 and vertex 20 at (2, 3) gets 0.
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) t.values.push_back(Vector(float(x), float(y), 0.2f * float((x * y) % 3)));
  for (int y = 0; y + 1 < n; ++y) {
    for (int x = 0; x + 1 < n; ++x) {
      const int a = y * n + x;
      // Each grid cell adds two triangles split along the diagonal from a to a + n + 1, both wound
      // the same way, so the faces of cell (x, y) are 2 * (5 * y + x) and the one after it.
      t.faces.push_back(TopologyFace{{a, a + 1, a + n + 1}, {}, {1, 1, 1}});
      t.faces.push_back(TopologyFace{{a, a + n + 1, a + n}, {}, {1, 1, 1}});
    }
  }
  t.faceCount = int(t.faces.size());
  t.buildEdges(true);
  CornerRing rings[3] = {CornerRing(8), CornerRing(8), CornerRing(8)};
  int codes[3];
  // Face 22 is the first triangle of cell (1, 2), with vertices 13, 14 and 20. All three lie
  // inside the grid, so no corner touches the mesh border; another index may pick a border
  // triangle and measure a different case.
  gatherTriangleRings(t, 22, rings, codes);
  const int level = int(state.range(0));
  const int levels[3] = {level, level, level};
  CountLeaves leaves;
  for (auto _ : state) tessellateTriangle(t, levels, &leaves, rings, codes, nullptr, -1, nullptr);
  // The counter is never reset between iterations, so it already holds the total that the rate
  // needs.
  state.SetItemsProcessed(leaves.leaves);
  state.SetLabel("leaves");
}
BENCHMARK(BM_TessellateTriangle)->Arg(5);

// The fixed seed gives both leaf benchmarks the same triangles. The caller deletes them, and does
// so while its list still exists.
std::vector<StaticTriangle*> someTriangles(TriangleList<StaticTriangle>& list, int count) {
  std::mt19937 random(3);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  std::vector<StaticTriangle*> out;
  for (int i = 0; i < count; ++i) {
    StaticTriangle* t = newStaticTriangle(list, nullptr, i);
    for (Vector& p : t->p) p = Vector(u(random), u(random), 0.1f * u(random));
    out.push_back(t);
  }
  return out;
}

void BM_LeafTriangleRays(benchmark::State& state) {
  TriangleList<StaticTriangle> list;
  std::vector<StaticTriangle*> tris = someTriangles(list, 256);
  std::mt19937 random(4);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  std::vector<RayQuery> rays(kBunchLanes);
  for (RayQuery& r : rays) {
    r.origin[0] = u(random);
    r.origin[1] = u(random);
    // The rays start at height 1 and point down at triangles between heights 0 and 0.1, so they
    // cross them after about 0.9 to 1 unit, well within the segment from 0 to 10.
    r.origin[2] = 1.0;
    r.setDirection(0.05f * u(random), 0.05f * u(random), -1.0f);
    r.segStart = 0.0;
    r.segEnd = 10.0;
  }
  int64_t tests = 0;
  for (auto _ : state) {
    for (RayQuery& r : rays) {
      r.resetHit();
      for (StaticTriangle* t : tris) benchmark::DoNotOptimize(t->intersect(r));
    }
    tests += int64_t(rays.size()) * int64_t(tris.size());
  }
  state.SetItemsProcessed(tests);
  for (StaticTriangle* t : tris) delete t;
}
BENCHMARK(BM_LeafTriangleRays);

void BM_LeafTriangleBunch(benchmark::State& state) {
  TriangleList<StaticTriangle> list;
  std::vector<StaticTriangle*> tris = someTriangles(list, 256);
  std::mt19937 random(4);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  RayBunch rays{};
  double a[kBunchLanes], b[kBunchLanes];
  uint8_t lanes[kBunchLanes];
  for (int r = 0; r < kBunchLanes; ++r) {
    rays.originX[r] = u(random);
    rays.originY[r] = u(random);
    rays.originZ[r] = 1.0f;
    rays.directionX[r] = 0.05f * u(random);
    rays.directionY[r] = 0.05f * u(random);
    rays.directionZ[r] = -1.0f;
    // The triangles are numbered from 0 to 255, so -1 matches none of them.
    rays.skipId[r] = -1;
    a[r] = 0.0;
    b[r] = 10.0;
    lanes[r] = uint8_t(r);
  }
  HitBunch hits{};
  int64_t tests = 0;
  for (auto _ : state) {
    // Distances found in the previous pass would otherwise carry over and change the work of this
    // one.
    for (double& d : hits.distance) d = 1e18;
    for (StaticTriangle* t : tris) benchmark::DoNotOptimize(t->intersectBunch(rays, hits, a, b, lanes, kBunchLanes));
    tests += int64_t(kBunchLanes) * int64_t(tris.size());
  }
  state.SetItemsProcessed(tests);
  for (StaticTriangle* t : tris) delete t;
}
BENCHMARK(BM_LeafTriangleBunch);

}  // namespace

BENCHMARK_MAIN();
