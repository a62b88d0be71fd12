// Displaced triangles of the 3D path: one face of 64 edge lengths per side expanded into its grid
// pieces and every piece into its micro-triangles, under a wave displacement; micro-triangles
// expanded per second and the bytes the expansions report per micro-triangle. And a displaced
// plane rendered with the 3D and with the 2D path at the plug-in's default settings: a node's
// instance compiled, and one camera ray per pixel of a 512 x 512 image traced through the core's
// ray server and its record filled (normals included); the time of a render and the heap the
// expanded geometry holds.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_registry.h"
#include "core/records.h"
#include "core/shading/core_rayserver.h"
#include "plugins/geometry/displacedmesh/displaced_mesh.h"
#include "plugins/geometry/displacedmesh/displaced_triangles.h"
#include "sdk/params/list_params.h"
#include "sdk/params/params.h"
#include "sdk/plugman/advanced_plugin_manager.h"
#include "tests/plugins/record_renderer.h"

namespace {

using namespace NUtils;

// A ripple along z over uv, with constant bounds and no state of its own, so its answers depend on
// the arguments alone.
class Wave : public StaticDisplacementFunc {
 public:
  Vector& getDisplacement(Vector& out, int, int, float u, float v, int) override {
    return out = Vector(0.0f, 0.0f, 0.2f * std::sin(20.0f * u) * std::cos(15.0f * v));
  }
  Vector& getNormal(Vector& out, int, int, float, float) override { return out = Vector(0.0f, 0.0f, 1.0f); }
  float getWaterLevel(int) override { return -1e30f; }
  // One subdivision per unit of edge length, kept within 1 to 256: the 64-unit sides of the
  // benchmark's face ask for 64, and an edge shorter than 1 still gets one.
  float getEdgeSubdivs(const Vector& p0, const Vector& p1) override {
    return std::clamp(length(p1 - p0), 1.0f, 256.0f);
  }
  int getAbort() override { return 0; }
  void reservedNotifyA(const char*) override {}
  void reservedNotifyB() override {}
  int reservedQueryA() override { return 1; }
  // This and the maximum must enclose what getDisplacement returns: sin times cos stays within -1
  // to 1, so the 0.2 amplitude gives -0.2 to 0.2. Change the three together.
  Vector& getMinDisplacement(Vector& out) override { return out = Vector(0.0f, 0.0f, -0.2f); }
  Vector& getMaxDisplacement(Vector& out) override { return out = Vector(0.0f, 0.0f, 0.2f); }
  int reservedQueryB() override { return 1; }
};

using Counting = bench::CountingRegistry<StaticBox>;

// Expansion goes down two levels: the face into a list of grid pieces, then each piece into
// micro-triangles. The registries just count, so the figures cover expanding and collapsing
// without any tree work.
void BM_ExpandDisplacedFace(benchmark::State& state) {
  Wave wave;
  const float s = 64.0f;
  // An equilateral triangle: the third corner lies at (32, 55.4), about 64 from both others, so
  // the three sides get the same subdivision.
  const Vector p[3] = {Vector(0.0f, 0.0f, 0.0f), Vector(s, 0.0f, 0.0f), Vector(0.5f * s, 0.866f * s, 0.0f)};
  const Vector n[3] = {Vector(0.0f, 0.0f, 1.0f), Vector(0.0f, 0.0f, 1.0f), Vector(0.0f, 0.0f, 1.0f)};
  StaticDisplacedTriangle face;
  face.initTop(&wave, p, n, 0, nullptr, 1);
  int64_t micro = 0, bytes = 0;
  for (auto _ : state) {
    Counting pieces;
    bytes += face.expand(&pieces, 0);
    // The pieces hang on the list the face's expansion filled, so they are walked before
    // face.collapse. The step to sub->next comes after sub->collapse, which therefore has to leave
    // the piece and its link intact.
    for (StaticDisplacedSubTriangle* sub = face.subHead; sub; sub = sub->next) {
      Counting grid;
      bytes += sub->expand(&grid, 0);
      micro += grid.parts;
      sub->collapse(&grid, 0);
    }
    face.collapse(&pieces, 0);
  }
  state.SetItemsProcessed(micro);
  // Bytes of both levels are divided by the micro-triangles alone, so the cost of the grid pieces
  // is spread over them. The test avoids a division by zero when nothing was expanded.
  state.counters["bytes_per_micro_triangle"] = micro ? double(bytes) / double(micro) : 0.0;
  state.SetLabel("micro-triangles");
}
BENCHMARK(BM_ExpandDisplacedFace)->Unit(benchmark::kMillisecond);

// Waves over the uv square: 0.5 + 0.5 sin(40 u) cos(30 v).
class WaveTexture : public PluginBase, public TextureFloatInterface {
 public:
  PluginInterface* newInterface(InterfaceID id) override {
    return id == EXT_TEXTURE_FLOAT ? static_cast<TextureFloatInterface*>(this) : PluginBase::newInterface(id);
  }
  PluginBase* getPlugin() override { return this; }
  // Without shading data or a mapped surface, uvw stays at zero and the result is 0.5 + 0.5 *
  // sin(0) * cos(0) = 0.5.
  float getTexFloat(const NyraContext& rc) override {
    auto* surface = rc.isData.shadeDataInterface
                        ? static_cast<MappedSurface*>(rc.isData.shadeDataInterface->newInterface(EXT_MAPPED_SURFACE))
                        : nullptr;
    Vector uvw(0.0f, 0.0f, 0.0f);
    if (surface) surface->getUVW(uvw, rc, 0);
    return 0.5f + 0.5f * std::sin(40.0f * uvw.x) * std::cos(30.0f * uvw.y);
  }
  void getTexFloatBounds(float& lo, float& hi) override {
    lo = 0.0f;
    hi = 1.0f;
  }
};

// Bytes in use in malloc's arenas; glibc counts blocks it maps with mmap in a separate field.
// Differences between two calls are what matter here.
size_t heapInUse() { return mallinfo2().uordblks; }

// The plane [-10, 10]^2 of z = 0 as two triangles (uv 0..1 over it), seen from (0, -12, 8)
// looking at its centre.
struct PlaneScene {
  AdvancedPluginManager manager;
  // Owns the parameters, which the plug-ins receive as raw pointers. Declared after the manager,
  // they are destroyed before it.
  std::vector<std::unique_ptr<NyraPluginParameter>> params;
  WaveTexture texture;
  CoreRayServer server;
  NyraSequenceData sequence;
  NyraFrameData frame;
  // Takes the addresses of sequence and frame at construction; setUp fills both in later, before
  // any geometry is compiled.
  plugin_testing::RecordRenderer renderer{&sequence, &frame};
  NyraPlugin* plugin = nullptr;
  static constexpr int kSize = 512;

  // Takes ownership before the call, so a refused parameter is freed with the scene too. The
  // plug-in must answer EXT_NYRA_PLUGIN, since the result is used unchecked.
  bool set(PluginBase* p, NyraPluginParameter* value) {
    params.emplace_back(value);
    return static_cast<NyraPluginInterface*>(p->newInterface(EXT_NYRA_PLUGIN))->setParameter(value) == 1;
  }
  bool setUp(bool twoD) {
    const std::string dir = NYRA_PLUGIN_DIR;
    if (!manager.load_library((dir + "/nyra_GeomStaticMesh.so").c_str()) ||
        !manager.load_library((dir + "/nyra_GeomStaticDisplacedMesh.so").c_str()))
      return false;
    NyraPlugin* mesh = manager.new_plugin("GeomStaticMesh", L"plane");
    plugin = manager.new_plugin("GeomDisplacedMesh", L"displaced");
    if (!mesh || !plugin) return false;
    const float h = 10.0f;
    const Vector corners[4] = {Vector(-h, -h, 0.0f), Vector(h, -h, 0.0f), Vector(h, h, 0.0f), Vector(-h, h, 0.0f)};
    const int faces[6] = {0, 1, 2, 0, 2, 3};
    auto* v = new DefVectorListParam("vertices");
    v->setCount(4);
    for (int i = 0; i < 4; ++i) (*v)[i] = corners[i];
    auto* f = new DefIntListParam("faces");
    f->setCount(6);
    for (int i = 0; i < 6; ++i) (*f)[i] = faces[i];
    auto* channels = new MapChannelParam("map_channels");
    NUtils::MapChannel c;
    c.idx = 0;
    // Maps -10..10 to 0..1: the corner (-10, 10) becomes uv (0, 1). With one uv vertex per corner,
    // the mesh's face indices serve for the channel as well.
    for (const Vector& p : corners) c.verts.append(Vector(p.x / (2.0f * h) + 0.5f, p.y / (2.0f * h) + 0.5f, 0.0f));
    for (int i : faces) c.faces.append(i);
    channels->addChannel(c);
    if (!set(mesh, v) || !set(mesh, f) || !set(mesh, channels)) return false;
    if (!set(plugin, new DefPluginParam("mesh", mesh)) ||
        !set(plugin, new DefPluginParam("displacement_tex_float", &texture)) ||
        !set(plugin, new DefIntParam("displace_2d", twoD ? 1 : 0)))
      return false;
    // The renderer was given this sequence, so the instance compiles against the same server the
    // benchmark later builds and traces.
    sequence.rayServer = &server;
    sequence.numThreads = 1;
    // The field of view, width and camera position repeat what ray() uses; ray() does not read the
    // frame, so a change to one has to be made in the other.
    frame.fov = 1.0f;
    frame.bmpWidth = kSize;
    frame.camToWorld = TraceTransform(Transform(Matrix(1), Vector(0.0f, -12.0f, 8.0f)));
    return true;
  }
  // The camera ray of pixel (x, y): towards the plane's centre, a radian across.
  RayQuery ray(int x, int y) const {
    const Vector forward = normalize0(Vector(0.0f, 12.0f, -8.0f));
    const Vector right(1.0f, 0.0f, 0.0f);
    const Vector up = crossProduct(right, forward);
    // Rays pass through pixel centres, and y is flipped so that row 0 is at the top. For pixel (0,
    // 0), px = (1/512 - 1) * tan(0.5), about -0.545, and py is about +0.545.
    const float s = std::tan(0.5f), px = (2.0f * (float(x) + 0.5f) / kSize - 1.0f) * s,
                py = (1.0f - 2.0f * (float(y) + 0.5f) / kSize) * s;
    const Vector d = normalize0(forward + right * px + up * py);
    RayQuery r;
    r.origin[0] = 0.0;
    r.origin[1] = -12.0;
    r.origin[2] = 8.0;
    r.setDirection(d.x, d.y, d.z);
    r.segStart = 0.0;
    r.segEnd = 1e18;
    r.maxDistance = 1e18;
    return r;
  }
};

// An iteration is a whole render: compile the instance, build the accelerators, trace the image,
// then tear everything down so that the next one starts from unexpanded geometry.
void BM_RenderDisplacedPlane(benchmark::State& state) {
  const bool twoD = state.range(0) != 0;
  PlaneScene scene;
  if (!scene.setUp(twoD)) {
    state.SkipWithError("no displaced-mesh library");
    return;
  }
  auto* source = static_cast<StaticGeomSourceInterface*>(scene.plugin->newInterface(EXT_STATIC_GEOM_SOURCE));
  NyraStaticGeometry* instance =
      source->newInstance(nullptr, nullptr, 0, nullptr, nullptr, TraceTransform(Transform(1)), 0, nullptr, 1);
  struct First : IntersectCallback {
    int onIntersection(RayQuery&, int, int) override { return 0; }
  } first;
  int64_t hits = 0, rays = 0;
  double bytes = 0.0;
  for (auto _ : state) {
    const size_t before = heapInUse();
    const TraceTransform tm(Transform(1));
    const double time = 0.0;
    instance->compileGeometry(&scene.renderer, &tm, &time, 1);
    scene.server.buildAccelerators(1, nullptr, nullptr, nullptr);
    for (int y = 0; y < PlaneScene::kSize; ++y) {
      for (int x = 0; x < PlaneScene::kSize; ++x) {
        RayQuery r = scene.ray(x, y);
        r.resetHit();
        ++rays;
        // A ray counts as a hit when the trace succeeds and also names a primitive, which the
        // record filling below dereferences.
        if (!scene.server.traceRay(r, 0, &first, 0.0) || !r.hit.primitive) continue;
        ++hits;
        IntersectionData data;
        // A primitive may have no filler; the record then keeps its initial state and the hit
        // still counts.
        if (GeometryGenerator* filler = r.hit.primitive->getRecordFiller()) filler->setIntersectionData(r, data);
        benchmark::DoNotOptimize(data.normal);
      }
    }
    // Read after the tracing and before the release, so that geometry expanded by the rays is
    // included. The value is overwritten per iteration, so the counter shows the last render's.
    bytes = double(heapInUse()) - double(before);
    // The server drops its accelerators and primitives first, and then the instance clears the
    // geometry they referred to.
    scene.server.releaseAccelerators();
    scene.server.clearAll();
    instance->clearGeometry(&scene.renderer);
  }
  source->deleteInstance(instance);
  // The rate is over the whole timed loop, so compiling, building and tearing down weigh on it as
  // well as tracing.
  state.counters["rays_per_s"] = benchmark::Counter(double(rays), benchmark::Counter::kIsRate);
  state.counters["hit_fraction"] = rays ? double(hits) / double(rays) : 0.0;
  state.counters["heap_MB"] = bytes / (1024.0 * 1024.0);
  state.SetLabel(twoD ? "2D" : "3D");
}
BENCHMARK(BM_RenderDisplacedPlane)->ArgName("2d")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
