// NURBS instances: the three ways a keyframe hands the surface to a ray server, motion segments,
// the partition primitives' expansions, and the hit records, shading answers and UVW of surfaces
// traced through the core's ray server.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include "core/renderer.h"
#include "core/shading/core_rayserver.h"
#include "core/shading/services.h"
#include "plugins/geometry/nurbs/nurbs_instance.h"
#include "plugins/geometry/nurbs/nurbs_test_fixture.h"
#include "sdk/interfaces/context.h"
#include "sdk/utils/testing/quiet_progress.h"
#include "tests/plugins/ray_server_testing.h"

namespace {

using namespace NUtils;
using namespace nurbs_test;

// Records what a keyframe hands over; ids count from 1.
class RecordingServer : public RayServerInterface {
public:
  // A static record leaves e empty and both times at 0, so moving has to be tested before the end
  // corners or the times are read.
  struct Tri {
    void* owner;
    int id;
    Vector p[3];
    Vector e[3];
    float t0, t1;
    bool moving;
  };
  int addStaticTriangle(void* owner, int id, const float a[3], const float b[3], const float c[3]) override {
    tris.push_back({owner, id, {v(a), v(b), v(c)}, {}, 0.0f, 0.0f, false});
    return 1;
  }
  int addMovingTriangle(void* owner, int id, const float a[3], const float b[3], const float c[3], const float d[3],
                        const float e[3], const float f[3], float t0, float t1) override {
    tris.push_back({owner, id, {v(a), v(b), v(c)}, {v(d), v(e), v(f)}, t0, t1, true});
    return 1;
  }
  int addUnboundedPrimitive(RayTreePrimitive*, void*, int) override { return 1; }
  int addStaticPrimitive(RayTreeBoxPrimitive<StaticBox>* p, RayTreePrimitive*, int) override {
    statics.push_back(p);
    return 1;
  }
  int addMovingPrimitive(RayTreeBoxPrimitive<MovingBox>* p, RayTreePrimitive*, int) override {
    movings.push_back(p);
    return 1;
  }
  // Nothing is built here, so partition primitives handed to this server stay unexpanded until a
  // test calls a view's expand itself.
  int buildAccelerators(int, RayTreeHandler*, ProgressCallback*, ThreadManager*) override { return 1; }
  StaticBox& getBounds(StaticBox& box) const override { return box; }
  int releaseAccelerators() override { return 1; }
  void clearAll() override {}
  int traceRay(RayQuery&, int, IntersectCallback*, double) override { return 0; }
  uint64_t getStoredPrimitiveCount() const override { return 0; }
  uint64_t getRaysTracedCount() const override { return 0; }
  int newRayId() override { return next++; }
  // Logs the request before serving it, so a request for 0 still leaves an entry in reserves. It
  // returns the first id of the range and moves the counter past it: 12 ids asked for at next = 1
  // give ids 1 to 12 and leave next at 13. A count of 0 or less leaves the counter where it is.
  int reserveRayIds(int n) override {
    reserves.push_back(n);
    const int first = next;
    next += std::max(n, 0);
    return first;
  }
  static Vector v(const float* p) { return Vector(p[0], p[1], p[2]); }

  std::vector<Tri> tris;
  std::vector<int> reserves;
  // Borrowed pointers to views that live inside the keyframe's primitives; they dangle once the
  // instance is cleared or deleted.
  std::vector<RayTreeBoxPrimitive<StaticBox>*> statics;
  std::vector<RayTreeBoxPrimitive<MovingBox>*> movings;
  int next = 1;
};

using plugin_testing::RecordingRegistry;
using plugin_testing::traceFirst;

using Grid = std::vector<std::vector<Vector>>;
using Weights = std::vector<std::vector<float>>;

// A plane patch of degree 1: rows along u at x = 0, 1, ..., points of a row at y = 0, 1, ...;
// P(u, v) = (u, v, 0) on the domain [0, rows − 1] × [0, columns − 1].
Grid planeGrid(int rows, int columns) {
  // The points sit at whole-number steps equal to their parameters, so degree 1 interpolation
  // gives the position (u, v, 0) exactly. Tests can therefore compare parameters and world
  // positions against the same expected numbers.
  Grid g(size_t(rows), std::vector<Vector>(size_t(columns), Vector(0.0f, 0.0f, 0.0f)));
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < columns; ++j) g[size_t(i)][size_t(j)] = Vector(float(i), float(j), 0.0f);
  return g;
}

// A quarter of the unit sphere's band between latitudes −45° and 45° (u) and longitudes 90° and
// 0° (v) as a rational biquadratic patch facing outwards, vertices in weighted form.
struct SpherePatch {
  SpherePatch() {
    const double s = std::sqrt(0.5);
    // Each 90° arc is a rational quadratic: its end points have weight 1 and its middle point,
    // where the end tangents meet, has weight cos 45° = s. That puts the middle radius at 1 / s =
    // 2s. At u = 0.5 the radius is (0.25s + 0.5 · s · 2s + 0.25s) / (0.5 + 0.5s) = 0.8536 / 0.8536
    // = 1, on the sphere.
    const double r[3] = {s, 2 * s, s}, z[3] = {-s, 0.0, s}, wu[3] = {1.0, s, 1.0};
    // The longitude arc runs from (0, 1) through the corner (1, 1) to (1, 0). Running v from 90°
    // down to 0° while u climbs in z makes dPdu × dPdv point away from the centre; reversing
    // either direction would turn the normals inwards and fail the normal checks.
    const double lx[3] = {0, 1, 1}, ly[3] = {1, 1, 0}, wv[3] = {1.0, s, 1.0};
    grid.assign(3, std::vector<Vector>(3));
    weights.assign(3, std::vector<float>(3));
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        // The weight of a tensor product is the product of both arcs' weights: the centre point
        // gets s · s = 0.5, so its position (1.414, 1.414, 0) is stored in the grid as (0.707,
        // 0.707, 0).
        const double w = wu[i] * wv[j];
        cart[i][j][0] = r[i] * lx[j];
        cart[i][j][1] = r[i] * ly[j];
        cart[i][j][2] = z[i];
        w3[i][j] = w;
        grid[size_t(i)][size_t(j)] = Vector(float(cart[i][j][0] * w), float(cart[i][j][1] * w), float(cart[i][j][2] * w));
        weights[size_t(i)][size_t(j)] = float(w);
      }
  }
  // The point at (u, v) by the Bernstein form, independently of the library.
  Vector point(double u, double v) const {
    // The quadratic Bernstein weights of both directions, for u and v in [0, 1]. The sums below
    // use the double positions and weights, and the division by w comes last, as a rational
    // surface needs.
    const double bu[3] = {(1 - u) * (1 - u), 2 * u * (1 - u), u * u}, bv[3] = {(1 - v) * (1 - v), 2 * v * (1 - v), v * v};
    double p[3] = {0, 0, 0}, w = 0;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        const double b = bu[i] * bv[j] * w3[i][j];
        for (int k = 0; k < 3; ++k) p[k] += b * cart[i][j][k];
        w += b;
      }
    return Vector(float(p[0] / w), float(p[1] / w), float(p[2] / w));
  }
  Grid grid;
  Weights weights;
  double cart[3][3][3];
  double w3[3][3];
};

// With both regular and generateStatic left false a surface is compiled in the on-demand mode,
// which is what tests passing a plain Settings() rely on.
struct Settings {
  int degree = 1;
  bool regular = false;
  int uSteps = 20, vSteps = 20;
  bool generateStatic = false;
  bool flip = false;
  int maxDepth = 5;
  float flatness = 0.01f;
};

// A surface plug-in in a started sequence whose ray server is the test's; start again for a new
// surface in a new sequence.
class NurbsInstances : public NurbsLibrary {
protected:
  void SetUp() override {
    NurbsLibrary::SetUp();
    renderer.init(&manager);
  }
  // Ends the previous sequence first, so a loop over cases can call this once per case. The thread
  // count and the ray server are set before beginSequence receives the sequence. If beginSequence
  // fails, the assertion returns with started still false, and finish will not end a sequence that
  // never began.
  void start(RayServerInterface* server, int threads = 1) {
    finish();
    sequence.numThreads = threads;
    sequence.rayServer = server;
    surface = make<GeomStaticNURBS>("GeomStaticNURBS");
    ASSERT_EQ(renderer.beginSequence(&sequence), 1);
    started = true;
  }
  // Instances go before the sequence they were compiled in, and each is cleared before its surface
  // deletes it. Emptying the list and resetting started makes a second call do nothing, which
  // matters because TearDown calls this again after tests that already did. Pointers returned by
  // compile are invalid afterwards.
  void finish() {
    for (NyraStaticGeometry* g : instances) {
      g->clearGeometry(&renderer);
      surface->deleteInstance(g);
    }
    instances.clear();
    if (started) renderer.endSequence();
    started = false;
  }
  void TearDown() override {
    finish();
    NurbsLibrary::TearDown();
  }
  void setSurface(const Grid& grid, const Weights* weights, const Settings& s) {
    set<NestedListParam<Vector>>(surface, "cvs", grid);
    // The default weights take their width from row 0, so the table is rectangular even if the
    // grid is not, and the check for an empty grid keeps row 0 from being read when there is none.
    Weights ones(grid.size(), std::vector<float>(grid.empty() ? 0 : grid[0].size(), 1.0f));
    set<NestedListParam<float>>(surface, "weights", weights ? *weights : ones);
    set<DefIntParam>(surface, "uDegree", s.degree);
    set<DefIntParam>(surface, "vDegree", s.degree);
    set<DefIntParam>(surface, "regularSubdiv", s.regular ? 1 : 0);
    set<DefIntParam>(surface, "regularUSteps", s.uSteps);
    set<DefIntParam>(surface, "regularVSteps", s.vSteps);
    set<DefIntParam>(surface, "generateStatic", s.generateStatic ? 1 : 0);
    set<DefIntParam>(surface, "flipNormals", s.flip ? 1 : 0);
    set<DefIntParam>(surface, "maxSubdivDepth", s.maxDepth);
    set<DefRealParam>(surface, "flatnessCoef", s.flatness);
  }
  StaticNurbsInstance* compile(std::vector<double> times, std::vector<TraceTransform> tms = {},
                               const char* attributes = nullptr, int primaryVisible = 1) {
    // One transform is needed per motion key, since compileGeometry gets a single count for both
    // arrays; without any, each key gets the identity. A caller that passes transforms must pass
    // as many as times.
    if (tms.empty()) tms.assign(times.size(), TraceTransform(Transform(1)));
    surface->frameBegin(&renderer);
    // Node key 7 and object id 3 are the values the shading test expects back from getNodeKey and
    // getObjectID.
    NyraStaticGeometry* g = surface->newInstance(material, bsdf, 7, nullptr, lights, TraceTransform(Transform(1)), 3,
                                                 attributes, primaryVisible);
    // Listed before it is compiled, so finish clears and deletes it whatever the compilation
    // leaves behind.
    instances.push_back(g);
    g->compileGeometry(&renderer, tms.data(), times.data(), int(times.size()));
    return static_cast<StaticNurbsInstance*>(g);
  }

  NyraPluginRenderer renderer;
  NyraSequenceData sequence;
  GeomStaticNURBS* surface = nullptr;
  bool started = false;
  std::vector<NyraStaticGeometry*> instances;
  MaterialInterface* material = nullptr;
  // No object lives at these two addresses. The tests compare them for identity, so code run by
  // these tests must pass them on without calling through them.
  BSDFInterface* bsdf = reinterpret_cast<BSDFInterface*>(0x2000);
  NyraPluginList* lights = reinterpret_cast<NyraPluginList*>(0x4000);
};

TEST_F(NurbsInstances, RegularModeAddsTwoTrianglesPerCellWithOneReservation) {
  // 2 × 3 cells of two triangles make 12. A step count of 0 or below in either direction must give
  // no triangles and no reservation at all, not even one of size 0.
  const struct {
    int u, v;
    size_t triangles;
    std::vector<int> reserves;
  } cases[] = {{2, 3, 12, {12}}, {0, 3, 0, {}}, {2, -1, 0, {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.u << " x " << c.v);
    RecordingServer server;
    start(&server);
    Settings s;
    s.regular = true;
    s.uSteps = c.u;
    s.vSteps = c.v;
    setSurface(planeGrid(3, 2), nullptr, s);  // domain [0, 2] × [0, 1]
    StaticNurbsInstance* in = compile({0.0});
    ASSERT_EQ(in->keyframes.size(), 1u);
    StaticNurbsInstanceKeyframe& kf = *in->keyframes[0];
    EXPECT_EQ(server.reserves, c.reserves);
    ASSERT_EQ(server.tris.size(), c.triangles);
    EXPECT_EQ(kf.triangleCount.load(), int(c.triangles));
    for (size_t i = 0; i < server.tris.size(); ++i) {
      // Ids follow the order of insertion from firstFaceIndex without gaps; a hit's face is
      // recovered from its id by that offset.
      EXPECT_EQ(server.tris[i].id, kf.firstFaceIndex + int(i));
      // The owner travels as an untyped pointer and the keyframe has several base classes, so the
      // address has to be that of its GeometryGenerator part. Comparing with a plain pointer to
      // the keyframe could give a different address.
      EXPECT_EQ(server.tris[i].owner, static_cast<GeometryGenerator*>(&kf));
    }
    if (c.triangles) {
      // Cell (0, 0): du = 1, dv = 1/3; (u, v) lands on (x, y).
      const double dv = 1.0 / 3.0;
      // Both triangles start at the cell's lower corner and share the diagonal to (1, dv), which
      // keeps their winding the same.
      const UVPoint want[2][3] = {{{0, 0}, {1, 0}, {1, dv}}, {{0, 0}, {1, dv}, {0, dv}}};
      for (int t = 0; t < 2; ++t) {
        const UVPoint got[3] = {kf.corners.a[size_t(t)], kf.corners.b[size_t(t)], kf.corners.c[size_t(t)]};
        for (int k = 0; k < 3; ++k) {
          EXPECT_DOUBLE_EQ(got[k].x, want[t][k].x);
          // Parameters are kept in double and must match to rounding, while the world corners
          // passed through float and get a tolerance.
          EXPECT_DOUBLE_EQ(got[k].y, want[t][k].y);
          EXPECT_NEAR(server.tris[size_t(t)].p[k].x, want[t][k].x, 1e-6);
          EXPECT_NEAR(server.tris[size_t(t)].p[k].y, want[t][k].y, 1e-6);
        }
      }
    }
  }
}

TEST_F(NurbsInstances, StaticModeReservesNothingFirstAndItsTrianglesLast) {
  RecordingServer server;
  start(&server);
  Settings s;
  s.degree = 2;
  s.generateStatic = true;
  s.maxDepth = 6;
  s.flatness = 1e-4f;
  SpherePatch sphere;
  setSurface(sphere.grid, &sphere.weights, s);
  StaticNurbsInstance* in = compile({0.0});
  StaticNurbsInstanceKeyframe& kf = *in->keyframes[0];
  // This mode learns its triangle count only by triangulating, so the server sees a request for 0
  // and then one for the full count. The first does not move this server's counter, and the ids
  // checked below must run on from the final firstFaceIndex.
  ASSERT_EQ(server.reserves.size(), 2u);
  EXPECT_EQ(server.reserves[0], 0);
  EXPECT_EQ(server.reserves[1], int(server.tris.size()));
  // Guards against a pass without real subdivision: a handful of triangles would satisfy the loop
  // below but not show that the flatness setting took effect.
  EXPECT_GT(server.tris.size(), 40u);
  EXPECT_EQ(kf.corners.count(), int(server.tris.size()));
  for (size_t i = 0; i < server.tris.size(); ++i) {
    ASSERT_EQ(server.tris[i].id, kf.firstFaceIndex + int(i));
    // Every corner lies on the sphere at its stored parameters.
    const UVPoint c[3] = {kf.corners.a[i], kf.corners.b[i], kf.corners.c[i]};
    for (int k = 0; k < 3; ++k) {
      // Compares with the independent evaluation at the stored parameters, so a corner that lies
      // on the sphere but carries the wrong (u, v) fails too.
      const Vector want = sphere.point(c[k].x, c[k].y);
      EXPECT_LT(length(server.tris[i].p[k] - want), 1e-5f);
    }
  }
}

TEST_F(NurbsInstances, MotionKeysGiveSegmentsOfTheFrame) {
  const struct {
    // Several keys are mapped to the range 0 to 1 from first to last: 0.5 between 0 and 2 becomes
    // 0.25. Two equal times have no span to divide by and give the full segment 0 to 1. A single
    // key keeps its own time, 0.3, at both ends and does not move.
    std::vector<double> times;
    std::vector<std::pair<float, float>> segments;
    int moving;
  } cases[] = {{{0.0, 0.5, 2.0}, {{0.0f, 0.25f}, {0.25f, 1.0f}}, 1},
               {{1.0, 1.0}, {{0.0f, 1.0f}}, 1},
               {{0.3}, {{0.3f, 0.3f}}, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.times.size());
    RecordingServer server;
    start(&server);
    Settings s;
    s.regular = true;
    s.uSteps = s.vSteps = 1;
    setSurface(planeGrid(2, 2), nullptr, s);
    std::vector<TraceTransform> tms;
    for (size_t k = 0; k < c.times.size(); ++k)
      tms.push_back(TraceTransform(Transform(Matrix(1), Vector(float(k), 0.0f, 0.0f))));
    StaticNurbsInstance* in = compile(c.times, tms);
    ASSERT_EQ(in->keyframes.size(), c.segments.size());
    ASSERT_EQ(server.tris.size(), 2 * c.segments.size());
    for (size_t i = 0; i < c.segments.size(); ++i) {
      EXPECT_EQ(in->keyframes[i]->moving, c.moving);
      EXPECT_FLOAT_EQ(in->keyframes[i]->t0, c.segments[i].first);
      EXPECT_FLOAT_EQ(in->keyframes[i]->t1, c.segments[i].second);
      // One cell gives two triangles per segment, so entry 2i is the first triangle of segment i.
      const RecordingServer::Tri& t = server.tris[2 * i];
      EXPECT_EQ(t.moving, c.moving == 1);
      if (!t.moving) continue;
      EXPECT_FLOAT_EQ(t.t0, c.segments[i].first);
      EXPECT_FLOAT_EQ(t.t1, c.segments[i].second);
      // The end corners are the next key's: shifted by one along x.
      EXPECT_NEAR(t.e[0].x - t.p[0].x, 1.0f, 1e-6f);
    }
  }
}

TEST_F(NurbsInstances, AKeyWithoutAUsableGridAddsNothing) {
  RecordingServer server;
  start(&server);
  Settings s;
  s.regular = true;
  Grid ragged = planeGrid(3, 3);
  // Leaves rows of 3, 2 and 3 points beside a full 3 × 3 table of weights.
  ragged[1].pop_back();
  Weights w(3, std::vector<float>(3, 1.0f));
  setSurface(ragged, &w, s);
  ::testing::internal::CaptureStdout();
  StaticNurbsInstance* in = compile({0.0, 1.0});
  // Two keys are asked for but the message appears once, and the checks below expect no key,
  // partition or keyframe to be kept from the failed attempt.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Mistake in NURBS.\n");
  EXPECT_TRUE(in->keyframes.empty());
  EXPECT_TRUE(in->partitions.empty());
  EXPECT_EQ(in->keyCount, 0);
  EXPECT_TRUE(server.tris.empty());
  EXPECT_TRUE(server.reserves.empty());
}

// A surface whose control net cannot be built is left out with one warning; a surface without a
// name of its own is named by its plug-in type.
TEST_F(NurbsInstances, AnUnnamedSurfaceIsNamedByItsTypeInTheWarning) {
  NUtils::testing::WarningLog log;
  sequence.progress = &log;
  RecordingServer server;
  start(&server);
  ASSERT_EQ(surface->getName(), nullptr);
  Settings s;
  s.degree = 3;
  // A cubic needs at least four points in a direction and the grid has two. Both directions fall
  // short, yet a single warning is expected, and it names u.
  setSurface(planeGrid(2, 2), nullptr, s);
  StaticNurbsInstance* in = compile({0.0});
  EXPECT_TRUE(in->keyframes.empty());
  ASSERT_EQ(log.warnings.size(), 1u);
  // A match at position 0 makes this a test of the prefix, so the rest of the wording may change
  // freely.
  EXPECT_EQ(log.warnings[0].rfind("NURBS plugin GeomStaticNURBS: uDegree 3 needs", 0), 0u) << log.warnings[0];
  // The log is local to this test while the sequence belongs to the fixture and is ended later in
  // TearDown, so the pointer must not outlive the log.
  sequence.progress = nullptr;
}

// A record filled for a hit of the keyframe's own triangle f at the weights, on a thread.
IntersectionData hitOf(StaticNurbsInstanceKeyframe& kf, int f, float w0, float w1, int level, int stamp) {
  // Nothing is traced: the ray is set up by hand as if it had come from z = 5 straight down onto
  // the plane z = 0. The id picks the triangle and the weights pick the point on it; corner 2
  // takes the remainder, so w0 = w1 = 0 means corner 2 itself.
  RayQuery ray;
  ray.setDirection(0.0f, 0.0f, -1.0f);
  ray.origin[2] = 5.0;
  ray.hit.distance = 5.0;
  ray.hit.hitId = kf.firstFaceIndex + f;
  ray.hit.weights[0] = w0;
  ray.hit.weights[1] = w1;
  ray.hit.weights[2] = 1.0f - w0 - w1;
  // The level selects the entry in the thread's derivative cache and the stamp marks which hit
  // filled it. A context must repeat both numbers to get that hit's matrix back.
  ray.rayLevel = level;
  ray.hitStamp = stamp;
  IntersectionData data;
  kf.setIntersectionData(ray, data);
  return data;
}

NyraContext contextOf(const IntersectionData& data, int level, int stamp) {
  NyraContext rc;
  rc.isData = data;
  rc.rayLevel = level;
  rc.hitStamp = stamp;
  rc.threadIndex = 0;
  return rc;
}

TEST_F(NurbsInstances, HitsGetTheirSurfaceParametersUvwAndDerivativeTransform) {
  RecordingServer server;
  start(&server);
  Settings s;
  s.regular = true;
  s.uSteps = 2;
  s.vSteps = 1;
  setSurface(planeGrid(3, 2), nullptr, s);  // domain [0, 2] × [0, 1]
  StaticNurbsInstanceKeyframe& kf = *compile({0.0})->keyframes[0];
  // The scales map the domain to 0 to 1: u spans 2, so its scale is 1 / 2, and v spans 1.
  EXPECT_FLOAT_EQ(kf.uScale, 0.5f);
  EXPECT_FLOAT_EQ(kf.vScale, 1.0f);
  auto* shade = static_cast<NurbsShadeData*>(static_cast<NyraShadeData*>(hitOf(kf, 0, 1, 0, 0, 1).shadeDataInterface));
  ASSERT_NE(shade, nullptr);

  // Corners: triangle 0 is (0, 0), (1, 0), (1, 1); triangle 2 starts at (1, 0).
  const struct {
    // The last case lies halfway between corners (1, 0) and (2, 0) of triangle 2: raw u = 1.5,
    // times the scale 0.5, is 0.75.
    int face;
    float w0, w1;
    Vector uvw;
  } cases[] = {{0, 1, 0, Vector(0.0f, 0.0f, 0.0f)},    {0, 0, 1, Vector(0.5f, 0.0f, 0.0f)},
               {2, 1, 0, Vector(0.5f, 0.0f, 0.0f)},    {0, 0, 0, Vector(0.5f, 1.0f, 0.0f)},
               {2, 0.5f, 0.5f, Vector(0.75f, 0.0f, 0.0f)}};
  for (const auto& c : cases) {
    const IntersectionData data = hitOf(kf, c.face, c.w0, c.w1, 0, 1);
    EXPECT_EQ(data.faceIndex, c.face);
    Vector uvw;
    shade->getUVW(uvw, contextOf(data, 0, 1), 0);
    EXPECT_NEAR(uvw.x, c.uvw.x, 1e-7f) << c.face << " " << c.w0 << " " << c.w1;
    EXPECT_NEAR(uvw.y, c.uvw.y, 1e-7f);
    EXPECT_EQ(uvw.z, 0.0f);
  }

  // Raw (1, 0.5): halfway between corners (1, 0) and (1, 1) of triangle 3.
  const IntersectionData mid = hitOf(kf, 3, 0.5f, 0.0f, 3, 11);
  double u = 0, v = 0;
  ASSERT_TRUE(kf.corners.at(3, mid.weights, u, v));
  EXPECT_DOUBLE_EQ(u, 1.0);
  EXPECT_DOUBLE_EQ(v, 0.5);
  EXPECT_NEAR(mid.normal.z, 1.0f, 1e-6f);
  EXPECT_GT(mid.gnormal.z, 0.0f);
  // The derivative transform maps dPdu to (uScale, 0, 0) and dPdv to (0, vScale, 0).
  Transform t(Matrix(1), Vector(9.0f, 9.0f, 9.0f));
  // The offset starts at 9 in all components, so finding (0.5, 0.5) proves it was overwritten: raw
  // (1, 0.5) times the scales 0.5 and 1.
  shade->getUVWTransform(t, contextOf(mid, 3, 11), 0);
  EXPECT_NEAR(t.offs.x, 0.5f, 1e-7f);
  EXPECT_NEAR(t.offs.y, 0.5f, 1e-7f);
  const Vector du = t.m * Vector(1.0f, 0.0f, 0.0f);
  const Vector dv = t.m * Vector(0.0f, 1.0f, 0.0f);
  EXPECT_NEAR(du.x, 0.5f, 1e-6f);
  EXPECT_NEAR(du.y, 0.0f, 1e-6f);
  EXPECT_NEAR(dv.y, 1.0f, 1e-6f);
  EXPECT_NEAR(dv.x, 0.0f, 1e-6f);
  // A later hit with the same cache index takes the entry: the first hit keeps the caller's matrix.
  hitOf(kf, 0, 1, 0, 3, 12);
  // Twice the identity differs from the cached matrix, whose diagonal starts 0.5, 1, so finding 2
  // afterwards shows that the caller's matrix survived the mismatch of stamps 11 and 12.
  Transform kept(Matrix(1) * 2.0f, Vector(0.0f, 0.0f, 0.0f));
  shade->getUVWTransform(kept, contextOf(mid, 3, 11), 0);
  EXPECT_EQ(kept.m.f[0].x, 2.0f);
  EXPECT_EQ(kept.m.f[1].y, 2.0f);
  // An index past the entries grows the cache with empty entries.
  hitOf(kf, 0, 1, 0, 40, 13);
  EXPECT_EQ(surface->threadCaches[0]->entries.count(), 41);
  // Stamp 0 marks an entry no hit has filled, which is why the hits in these tests use stamps from
  // 1 upwards.
  EXPECT_EQ(surface->threadCaches[0]->entries[39].stamp, 0);
  EXPECT_EQ(surface->threadCaches[0]->entries[40].stamp, 13);
}

TEST_F(NurbsInstances, FlippedAndMirroredSurfacesSignTheirNormals) {
  const struct {
    bool flip, mirror;
    float normal;  // z of the reported normals
  } cases[] = {{false, false, 1}, {true, false, -1}, {false, true, 1}, {true, true, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.flip << c.mirror);
    RecordingServer server;
    start(&server);
    Settings s;
    s.regular = true;
    s.uSteps = s.vSteps = 1;
    s.flip = c.flip;
    setSurface(planeGrid(2, 2), nullptr, s);
    Matrix m(1);
    // Negating x turns dPdu × dPdv to −z. The reported normal must still be +z, so mirroring is
    // compensated, and flipNormals alone decides the sign.
    if (c.mirror) m.f[0].x = -1.0f;
    StaticNurbsInstanceKeyframe& kf = *compile({0.0}, {TraceTransform(Transform(m, Vector(0.0f, 0.0f, 0.0f)))})->keyframes[0];
    EXPECT_EQ(kf.mirrored0, c.mirror);
    const IntersectionData data = hitOf(kf, 0, 0.2f, 0.3f, 0, 21);
    EXPECT_NEAR(data.normal.z, c.normal, 1e-6f);
    EXPECT_GT(data.gnormal.z * c.normal, 0.0f);
    // The derivative transform keeps the unsigned normal: it maps dPdu × dPdv to (0, 0, 1).
    const Vector n(0.0f, 0.0f, c.mirror ? -1.0f : 1.0f);
    const Vector w = surface->threadCaches[0]->entries[0].uvwMatrix * n;
    EXPECT_NEAR(w.z, 1.0f, 1e-6f);
  }
}

TEST_F(NurbsInstances, ShadingAnswersOfKeyframesAndPrimitives) {
  RecordingServer server;
  start(&server);
  setSurface(planeGrid(2, 2), nullptr, Settings());
  StaticNurbsInstance* in = compile({0.0}, {}, "attr=1;");
  StaticNurbsInstanceKeyframe& kf = *in->keyframes[0];
  ASSERT_FALSE(kf.primitives.empty());
  NurbsShadeData& own = kf.shadeData;
  NurbsShadeData& prim = kf.primitives[0]->shadeData;
  for (NurbsShadeData* d : {&own, &prim}) {
    EXPECT_EQ(d->newInterface(EXT_BSDF), static_cast<PluginInterface*>(bsdf));
    EXPECT_EQ(d->newInterface(EXT_MAPPED_SURFACE), static_cast<MappedSurface*>(d));
    EXPECT_NE(d->newInterface(EXT_DEFAULT_SHADE_DATA), nullptr);
    EXPECT_EQ(d->getNodeKey(nullptr), 7);
    EXPECT_EQ(d->getObjectID(nullptr), 3);
    EXPECT_STREQ(d->getUserAttribute("attr"), "1");
    EXPECT_EQ(d->getUserAttribute("missing"), nullptr);
  }
  EXPECT_EQ(own.newInterface(EXT_LIGHT_LIST), static_cast<LightListInterface*>(&own));
  EXPECT_EQ(own.getLightList(), lights);
  // The light list is the one answer that differs: a primitive's shade data has to refuse the
  // interface rather than return an empty one.
  EXPECT_EQ(prim.newInterface(EXT_LIGHT_LIST), nullptr);

  const struct {
    int plugin, node, answer;
  } visibility[] = {{1, 1, 1}, {0, 1, 0}, {1, 0, 0}, {0, 0, 0}};
  for (const auto& c : visibility) {
    // Both flags change after compilation, so the answer has to be read from the surface and the
    // instance at each call; a copy taken at construction would fail here.
    surface->primary_visibility = c.plugin;
    in->primaryVisibility = c.node;
    EXPECT_EQ(own.getGBufferFlag(nullptr), c.answer);
    EXPECT_EQ(prim.getGBufferFlag(nullptr), c.answer);
  }
}

TEST_F(NurbsInstances, PartitionPrimitivesExpandCollapseAndExpandAlike) {
  RecordingServer server;
  start(&server);
  Settings s;
  s.degree = 2;
  s.maxDepth = 8;
  s.flatness = 1e-4f;
  SpherePatch sphere;
  setSurface(sphere.grid, &sphere.weights, s);
  StaticNurbsInstanceKeyframe& kf = *compile({0.0})->keyframes[0];
  EXPECT_TRUE(server.tris.empty());
  EXPECT_TRUE(server.reserves.empty());
  ASSERT_EQ(server.statics.size(), kf.primitives.size());
  // Each split replaces one leaf with two, so 18 splits add 18 leaves to the single root.
  EXPECT_EQ(kf.primitives.size(), 19u);  // the root and 18 permanent splits leave 19 leaves
  for (size_t i = 0; i < kf.primitives.size(); ++i) {
    StaticNurbsPartitionPrimitive& p = *kf.primitives[i];
    EXPECT_EQ(server.statics[i], &p.staticView);
    EXPECT_EQ(p.firstFaceIndex, -1);
    EXPECT_EQ(p.heldTriangles(), 0);
    // The box holds the patch's control points.
    for (const HomogeneousPoint& c : p.node->patch.points) {
      // Control points are stored in homogeneous form and must be divided by their weight before
      // they can be compared with a box in world space.
      const Vector q = toCartesian(c);
      for (int k = 0; k < 3; ++k) {
        EXPECT_LE(p.bbox.pmin[k], q[k]);
        EXPECT_GE(p.bbox.pmax[k], q[k]);
      }
    }
  }

  StaticNurbsPartitionPrimitive& p = *kf.primitives[0];
  RecordingRegistry<StaticBox> tree;
  const int bytes = p.staticView.expand(&tree, 0);
  const int n = int(tree.inserts.size());
  ASSERT_GT(n, 0);
  // The reservation comes once and for exactly the number of triangles inserted, so it cannot be
  // made before they are counted.
  EXPECT_EQ(tree.reserves, std::vector<int>{n});
  EXPECT_EQ(bytes, 52 * n);
  EXPECT_EQ(p.firstFaceIndex, 500);
  EXPECT_EQ(kf.triangleCount.load(), n);
  std::vector<std::array<Vector, 3>> first;
  std::vector<int> ids;
  for (const auto& e : tree.inserts) {
    EXPECT_EQ(e.owner, &p.staticView);
    auto* t = static_cast<StaticTriangle*>(e.part);
    // Positions are copied out because collapse frees the triangles that the recorded parts point
    // to.
    first.push_back({t->p[0], t->p[1], t->p[2]});
    ids.push_back(e.id);
    EXPECT_GE(e.id, 500);
    EXPECT_LT(e.id, 500 + n);
  }
  EXPECT_EQ(p.staticView.expand(&tree, 0), 0);  // already expanded

  EXPECT_EQ(p.staticView.collapse(&tree, 0), 52 * n);
  EXPECT_EQ(tree.removed, std::vector<RayTreeBoxPrimitive<StaticBox>*>{&p.staticView});
  EXPECT_EQ(kf.triangleCount.load(), 0);
  EXPECT_EQ(p.heldTriangles(), 0);

  // The inserts are emptied but the reservations are kept, so a second reservation during the next
  // expansion would show up as a size of 2.
  tree.inserts.clear();
  EXPECT_EQ(p.staticView.expand(&tree, 0), 52 * n);
  EXPECT_EQ(tree.reserves.size(), 1u);  // the range of the first expansion is kept
  ASSERT_EQ(int(tree.inserts.size()), n);
  for (int i = 0; i < n; ++i) {
    auto* t = static_cast<StaticTriangle*>(tree.inserts[size_t(i)].part);
    EXPECT_EQ(tree.inserts[size_t(i)].id, ids[size_t(i)]);
    // Exact equality is intended: a repeated expansion must rebuild the same triangles under the
    // same ids, since the id range is reused.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(length(t->p[k] - first[size_t(i)][size_t(k)]), 0.0f);
  }
  p.staticView.collapse(&tree, 0);
}

TEST_F(NurbsInstances, MovingPrimitivesBoxTheirMotionAndSplitEitherBox) {
  RecordingServer server;
  start(&server);
  setSurface(planeGrid(2, 2), nullptr, Settings());
  StaticNurbsInstance* in =
      compile({0.0, 1.0}, {TraceTransform(Transform(1)), TraceTransform(Transform(Matrix(1), Vector(0.0f, 2.0f, 0.0f)))});
  StaticNurbsInstanceKeyframe& kf = *in->keyframes[0];
  ASSERT_EQ(server.movings.size(), kf.primitives.size());
  StaticNurbsPartitionPrimitive& p = *kf.primitives[0];
  // Building the boxes of a moving primitive triangulates its node once, but those triangles must
  // not count as held.
  EXPECT_EQ(p.heldTriangles(), 0);
  EXPECT_EQ(p.movingBox.tmin, 0.0f);
  EXPECT_EQ(p.movingBox.tmax, 1.0f);
  // The second key is shifted by 2 along y over a time span of 1, so all points share the velocity
  // 2 and the minimum equals the maximum.
  EXPECT_FLOAT_EQ(p.movingBox.velocity.pmin[1], 2.0f);
  EXPECT_FLOAT_EQ(p.movingBox.velocity.pmax[1], 2.0f);
  MovingBox lo, hi;
  p.movingView.splitBBox(5, 2.5f, lo, hi);  // axis 1 of the velocity box
  // The position 2.5 lies beyond the velocity range, which is just 2, and is still taken as it is
  // for both halves; the box of positions stays untouched.
  EXPECT_EQ(lo.velocity.pmax[1], 2.5f);
  EXPECT_EQ(hi.velocity.pmin[1], 2.5f);
  EXPECT_EQ(lo.base.pmax[1], p.movingBox.base.pmax[1]);
  RecordingRegistry<MovingBox> tree;
  const int bytes = p.movingView.expand(&tree, 0);
  EXPECT_EQ(bytes, 96 * int(tree.inserts.size()));
  EXPECT_EQ(p.movingView.collapse(&tree, 0), bytes);
}

// Rays from outside the sphere towards its patch, traced through the core's ray server; each
// hit's normal against the sphere's at the hit's surface parameters.
void checkSphereNormals(CoreRayServer& server, const SpherePatch& sphere, int threads) {
  server.buildAccelerators(threads, nullptr, nullptr, nullptr);
  // Workers count failures in atomics and the expectations run after the join, so a bad normal is
  // reported as a total and not from inside a thread.
  std::atomic<int> hits{0}, wrong{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t)
    workers.emplace_back([&, t] {
      // Workers share the 400 rays by stride: with 8 threads, worker 3 takes rays 3, 11, 19 and so
      // on, so no ray is traced twice.
      for (int i = t; i < 400; i += threads) {
        // A 20 × 20 grid of directions with longitudes 0.1 to 1.47 and latitudes −0.7 to 0.7
        // radians. This stays inside the patch's limits of 0 to 1.571 and ±0.785, away from its
        // borders.
        const double lon = 0.1 + 1.37 * (i % 20) / 19.0, lat = -0.7 + 1.4 * (i / 20) / 19.0;
        const double d[3] = {std::cos(lat) * std::cos(lon), std::cos(lat) * std::sin(lon), std::sin(lat)};
        RayQuery ray;
        for (int k = 0; k < 3; ++k) ray.origin[k] = 3.0 * d[k];
        ray.setDirection(float(-d[0]), float(-d[1]), float(-d[2]));
        if (!traceFirst(server, ray, t)) continue;
        ++hits;
        IntersectionData data;
        ray.hitStamp = i + 1;
        ray.hit.primitive->getRecordFiller()->setIntersectionData(ray, data);
        auto* shade = static_cast<NurbsShadeData*>(static_cast<NyraShadeData*>(data.shadeDataInterface));
        NyraContext rc = contextOf(data, 0, i + 1);
        Vector uvw;
        shade->getUVW(uvw, rc, 0);
        // On a unit sphere the normal equals the point. Taking it at the hit's surface parameters,
        // not at the hit point on the flat triangle, keeps the triangles' chord error out of the
        // comparison.
        const Vector want = normalize(sphere.point(uvw.x, uvw.y));
        if (length(data.normal - want) > 1e-4f) ++wrong;
      }
    });
  for (auto& w : workers) w.join();
  EXPECT_GT(hits.load(), 300);
  EXPECT_EQ(wrong.load(), 0);
}

TEST_F(NurbsInstances, ASpherePatchShadesWithTheSpheresNormalsInEveryMode) {
  const struct {
    const char* name;
    bool regular, generateStatic;
    // Used both for the sequence and for the tracing workers. The two must agree, because
    // on-demand expansion works on workspaces set up per thread of the sequence.
    int threads;
  } modes[] = {{"on demand", false, false, 1}, {"on demand, 8 threads", false, false, 8},
               {"static", false, true, 1},     {"regular", true, false, 4}};
  SpherePatch sphere;
  for (const auto& m : modes) {
    SCOPED_TRACE(m.name);
    CoreRayServer server;
    start(&server, m.threads);
    Settings s;
    s.degree = 2;
    s.regular = m.regular;
    s.generateStatic = m.generateStatic;
    s.maxDepth = 8;
    setSurface(sphere.grid, &sphere.weights, s);
    compile({0.0});
    checkSphereNormals(server, sphere, m.threads);
    // As the core does at a frame's end: collapse while the geometry still exists.
    server.releaseAccelerators();
    server.clearAll();
    // The server dies at the end of this iteration, so the instances and the sequence that point
    // to it are ended here rather than in the next start.
    finish();
  }
}

TEST_F(NurbsInstances, ADegreeOneQuadIsHitLikeTheMeshQuadOfItsCorners) {
  // The mesh: two triangles over the quad's corners, in a server of its own.
  CoreRayServer mesh;
  const float c[4][3] = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
  mesh.addStaticTriangle(nullptr, 1, c[0], c[1], c[2]);
  mesh.addStaticTriangle(nullptr, 2, c[0], c[2], c[3]);
  mesh.buildAccelerators(1, nullptr, nullptr, nullptr);
  // The outer index is u and runs along x, the inner one is v and runs along y, so the surface is
  // (2u − 1, 2v − 1, 0) with its normal towards +z.
  const Grid quad = {{Vector(-1.0f, -1.0f, 0.0f), Vector(-1.0f, 1.0f, 0.0f)},
                     {Vector(1.0f, -1.0f, 0.0f), Vector(1.0f, 1.0f, 0.0f)}};
  const struct {
    const char* name;
    bool regular, generateStatic;
  } modes[] = {{"on demand", false, false}, {"static", false, true}, {"regular", true, false}};
  for (const auto& m : modes) {
    SCOPED_TRACE(m.name);
    CoreRayServer server;
    start(&server);
    Settings s;
    s.regular = m.regular;
    s.generateStatic = m.generateStatic;
    setSurface(quad, nullptr, s);
    compile({0.0});
    server.buildAccelerators(1, nullptr, nullptr, nullptr);
    int hits = 0;
    for (int i = 0; i < 21 * 21; ++i) {
      // Off the grid's exact edges, so no ray grazes a border.
      const double x = -1.5 + 3.0 * (i % 21) / 20.0 + 0.013, y = -1.5 + 3.0 * (i / 21) / 20.0 + 0.007;
      RayQuery a, b;
      for (RayQuery* r : {&a, &b}) {
        r->origin[0] = x;
        r->origin[1] = y;
        r->origin[2] = 4.0;
        r->setDirection(0.1f, -0.05f, -1.0f);
      }
      const bool want = traceFirst(mesh, b, 0);
      // Hit or miss must agree before any details are compared, so rays that pass beside the quad
      // are tested as well.
      ASSERT_EQ(traceFirst(server, a, 0), want) << x << " " << y;
      if (!want) continue;
      ++hits;
      EXPECT_NEAR(a.hit.distance, b.hit.distance, 1e-9);
      IntersectionData data;
      a.hit.primitive->getRecordFiller()->setIntersectionData(a, data);
      EXPECT_NEAR(data.normal.z, 1.0f, 1e-6f);
      // The direction is not normalised, so a distance of 4 takes the ray from z = 4 down to 0 and
      // shifts it by 0.1 · 4 = 0.4 along x.
      EXPECT_NEAR(data.point.x, x + 0.1 * b.hit.distance, 1e-6);
    }
    // The slant shifts the landing points by (0.4, −0.2), which leaves 13 of the 21 columns and 13
    // of the 21 rows on the quad: 169 hits are expected.
    EXPECT_GT(hits, 150);
    server.releaseAccelerators();
    server.clearAll();
    finish();
  }
}

}  // namespace
