// The smoothed mesh's expansion: a bumpy grid of quads expanded into its faces and every face
// into its leaf triangles, undisplaced and displaced by a constant texture; leaf triangles per
// second and the bytes the expansions report per leaf triangle.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>

#include "bench/bench_registry.h"
#include "plugins/geometry/meshbase/smoothedmesh.h"
#include "sdk/params/list_params.h"
#include "sdk/params/params.h"

namespace {

using namespace NUtils;

// A plug-in whose mesh information is one grid of n x n quads (diagonals invisible).
class GridMesh : public PluginBase, public MeshInfoInterface {
 public:
  explicit GridMesh(int n) : vertices("vertices"), faces("faces"), visibility("edge_visibility") {
    const int m = n + 1;
    vertices.setCount(m * m);
    for (int y = 0; y < m; ++y)
      for (int x = 0; x < m; ++x)
        vertices[y * m + x] = Vector(float(x), float(y), 0.3f * std::sin(float(x)) * std::cos(float(y)));
    faces.setCount(6 * n * n);
    const int count = 2 * n * n;
    visibility.setCount((count + 9) / 10);
    for (int i = 0; i < visibility.count(); ++i) visibility[i] = 0;
    int f = 0;
    for (int y = 0; y < n; ++y) {
      for (int x = 0; x < n; ++x) {
        const int a = y * m + x, b = a + 1, c = a + m + 1, d = a + m;
        const int tri[6] = {a, b, c, a, c, d};
        for (int k = 0; k < 6; ++k) faces[6 * (y * n + x) + k] = tri[k];
        // Slots 0 and 1 of the first triangle, 1 and 2 of the second, are visible.
        visibility[f / 10] |= 3 << (3 * (f % 10));
        ++f;
        visibility[f / 10] |= 6 << (3 * (f % 10));
        ++f;
      }
    }
    params.vertices = &vertices;
    params.faces = &faces;
    params.edgeVisibility = &visibility;
    params.name = "grid";
  }
  PluginInterface* newInterface(InterfaceID id) override {
    return id == EXT_MESH_INFO ? static_cast<MeshInfoInterface*>(this) : PluginBase::newInterface(id);
  }
  PluginBase* getPlugin() override { return this; }
  MeshInfo* getMeshInfo(double time) override { return new DefMeshInfo(params, time); }
  void releaseMeshInfo(MeshInfo* mesh) override { delete mesh; }

  DefVectorListParam vertices;
  DefIntListParam faces;
  DefIntListParam visibility;
  MeshParams params;
};

class ConstFloat : public TextureFloatInterface {
 public:
  PluginBase* getPlugin() override { return nullptr; }
  float getTexFloat(const NyraContext&) override { return 0.2f; }
  void getTexFloatBounds(float& lo, float& hi) override { lo = hi = 0.2f; }
};

using Counting = bench::CountingRegistry<StaticBox>;

void BM_ExpandSmoothedGrid(benchmark::State& state) {
  GridMesh grid(8);
  ConstFloat texture;
  BaseDisplacedMeshInstance instance(&grid, nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                                     TraceTransform(Transform(1)), 0, nullptr, 1);
  DisplacementParams p;
  p.viewDependent = 0;
  // Unit edges in edges of 1/8: level 3, 128 leaf triangles per quad.
  p.edgeLength = 0.125f;
  p.maxSubdivs = 256;
  if (state.range(0)) {
    p.floatTex = &texture;
    p.amount = 1.0f;
    computeDisplacementRange(p);
  }
  instance.setDisplacementParams(p);
  const TraceTransform tm(Transform(1));
  const double time = 0.0;
  instance.compileGeometry(nullptr, &tm, &time, 1);
  StaticSmoothedMeshPrimitive primitive(&instance, 0);
  int64_t leaves = 0, bytes = 0;
  for (auto _ : state) {
    Counting registry;
    bytes += primitive.expand(&registry, 0);
    for (int i = 0; i < primitive.faceCount(); ++i) {
      Counting faceRegistry;
      bytes += primitive.face(i).expand(&faceRegistry, 0);
      leaves += faceRegistry.parts;
      primitive.face(i).collapse(&faceRegistry, 0);
    }
    primitive.collapse(&registry, 0);
  }
  state.SetItemsProcessed(leaves);
  state.counters["bytes_per_leaf"] = leaves ? double(bytes) / double(leaves) : 0.0;
  state.SetLabel(state.range(0) ? "displaced leaf triangles" : "leaf triangles");
  instance.clearGeometry(nullptr);
}
BENCHMARK(BM_ExpandSmoothedGrid)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
