// The smoothed mesh: its displacement settings per frame, the displacement queries of its
// instance, the primitives and faces it hands the ray server, and meshes traced through the
// core's ray server.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/records.h"
#include "core/renderer.h"
#include "core/shading/core_rayserver.h"
#include "plugins/geometry/smoothedmesh/smoothed_mesh.h"
#include "sdk/params/list_params.h"
#include "sdk/params/params.h"
#include "sdk/plugman/advanced_plugin_manager.h"
#include "tests/plugins/record_renderer.h"
#include "tests/plugins/ray_server_testing.h"

using namespace NUtils;
using nyra_GeomStaticSmoothedMesh::GeomStaticSmoothedMesh;
using nyra_GeomStaticSmoothedMesh::SmoothedMeshInstance;

namespace {

Vector V(float x, float y, float z) { return Vector(x, y, z); }

// A float texture of a constant value with the bounds it reports.
class FloatTex : public PluginBase, public TextureFloatInterface {
 public:
  // The cast selects the texture base first, so a caller can cast the returned pointer back to
  // TextureFloatInterface; other ids are left to PluginBase.
  PluginInterface* newInterface(InterfaceID id) override {
    if (id == EXT_TEXTURE_FLOAT) return static_cast<TextureFloatInterface*>(this);
    return PluginBase::newInterface(id);
  }
  PluginBase* getPlugin() override { return this; }
  float getTexFloat(const NyraContext&) override { return value; }
  // The reported range is set apart from the value, so a test can have a value outside it, such as
  // 2 in a range of 0 to 1.5, to see the clamp work.
  void getTexFloatBounds(float& lo, float& hi) override {
    lo = low;
    hi = high;
  }
  float value = 0.0f, low = 0.0f, high = 1.0f;
};

// A colour texture of a constant colour with the bounds it reports.
class ColorTex : public PluginBase, public TextureInterface {
 public:
  PluginInterface* newInterface(InterfaceID id) override {
    if (id == EXT_TEXTURE) return static_cast<TextureInterface*>(this);
    return PluginBase::newInterface(id);
  }
  PluginBase* getPlugin() override { return this; }
  AColor getTexColor(const NyraContext&) override { return AColor(value, 1.0f); }
  void getTexColorBounds(AColor& lo, AColor& hi) override {
    lo = AColor(low, 1.0f);
    hi = AColor(high, 1.0f);
  }
  Color value{0.0f, 0.0f, 0.0f}, low{0.0f, 0.0f, 0.0f}, high{1.0f, 1.0f, 1.0f};
};

using plugin_testing::RecordingRegistry;
using plugin_testing::traceFirst;

// A mesh: vertices, faces and the hidden edges (per face, the slots whose edge is invisible).
struct MeshData {
  std::vector<Vector> vertices;
  // Three vertex indices per triangle.
  std::vector<int> faces;
  // Bit k stands for the edge from corner k to corner (k + 1) % 3, so 1 hides the first edge and 4
  // the one that closes the triangle.
  std::vector<int> hiddenSlots;  // per face a bit mask of invisible slots
};

// The cube [-1, 1]^3 as six quads, each two triangles with an invisible diagonal.
MeshData cubeOfQuads() {
  MeshData m;
  // Bits 0, 1 and 2 of i choose the signs of x, y and z: vertex 5, binary 101, is (1, -1, 1).
  for (int i = 0; i < 8; ++i) m.vertices.push_back(V(i & 1 ? 1.0f : -1.0f, i & 2 ? 1.0f : -1.0f, i & 4 ? 1.0f : -1.0f));
  // The corners run so that each side's normal points out of the cube. For {0, 2, 3, 1}, at z =
  // -1, the first two edges give (0, 2, 0) x (2, 0, 0) = (0, 0, -4).
  const int quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 6, 7, 3}};
  for (const auto& q : quads) {
    m.faces.insert(m.faces.end(), {q[0], q[1], q[2], q[0], q[2], q[3]});
    m.hiddenSlots.push_back(4);  // slot 2: from q[2] back to q[0]
    m.hiddenSlots.push_back(1);  // slot 0: q[0] to q[2]
  }
  return m;
}

// The square [-1, 1]^2 in z = 0 as one quad.
MeshData squareQuad() {
  MeshData m;
  m.vertices = {V(-1, -1, 0), V(1, -1, 0), V(1, 1, 0), V(-1, 1, 0)};
  m.faces = {0, 1, 2, 0, 2, 3};
  // Both masks hide the same diagonal: it is slot 2 of triangle 0, 1, 2 (from 2 back to 0) and
  // slot 0 of triangle 0, 2, 3.
  m.hiddenSlots = {4, 1};
  return m;
}

// The cube [-1, 1]^3 of n x n quads a side, vertices shared between faces, each quad two
// triangles; with hidden diagonals the quads are quads of the smoothed mesh, else lone triangles.
MeshData cubeGrid(int n, bool hiddenDiagonals) {
  MeshData m;
  // Vertices by their lattice points, 0 .. n along each axis.
  std::map<std::array<int, 3>, int> index;
  // Emplace either finds the lattice point or gives it the next free index, and only a new point
  // is pushed, so index and position in the list stay equal. Points on the cube's edges and
  // corners are thus shared between sides: n = 3 gives 4^3 - 2^3 = 56 vertices. Separate copies
  // would leave the surface open there.
  auto vertex = [&](const std::array<int, 3>& k) {
    const auto found = index.emplace(k, int(m.vertices.size()));
    auto coordinate = [n](int i) { return -1.0f + 2.0f * float(i) / float(n); };
    if (found.second) m.vertices.push_back(V(coordinate(k[0]), coordinate(k[1]), coordinate(k[2])));
    return found.first->second;
  };
  const int corners[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
  // Unlike in cubeOfQuads the sides face into the cube, like the walls of a room: side {0, 1, 2,
  // 3} at z = 0 has the normal (1, 0, 0) x (0, 1, 0) = (0, 0, 1).
  const int sides[6][4] = {{0, 1, 2, 3}, {4, 7, 6, 5}, {0, 4, 5, 1}, {1, 5, 6, 2}, {2, 6, 7, 3}, {3, 7, 4, 0}};
  for (const auto& side : sides) {
    const int* a = corners[side[0]];
    const int* b = corners[side[1]];
    const int* d = corners[side[3]];
    auto at = [&](int i, int j) {
      std::array<int, 3> k;
      // Walks i steps from a towards b and j steps from a towards d in whole numbers, so two sides
      // reach exactly the same key for a shared point. Side {1, 5, 6, 2} with n = 3, i = 1 and j =
      // 2 gives (3, 0, 0) + (0, 0, 1) + (0, 2, 0) = (3, 2, 1).
      for (int c = 0; c < 3; ++c) k[size_t(c)] = a[c] * n + (b[c] - a[c]) * i + (d[c] - a[c]) * j;
      return vertex(k);
    };
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j) {
        const int q[4] = {at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)};
        m.faces.insert(m.faces.end(), {q[0], q[1], q[2], q[0], q[2], q[3]});
        // Masks 4 and 1 hide the diagonal q[0]-q[2] in both triangles; it has to be hidden from
        // both sides. A mask of 0 leaves every edge visible.
        m.hiddenSlots.push_back(hiddenDiagonals ? 4 : 0);
        m.hiddenSlots.push_back(hiddenDiagonals ? 1 : 0);
      }
    }
  }
  return m;
}

// Loads the two plug-in libraries, links a smoothed mesh to a static mesh and compiles instances
// straight into the core's ray server, without scene nodes. A test sets the mesh and the
// parameters first, then calls compile(), and builds the accelerators before it traces.
class SmoothedMesh : public ::testing::Test {
 protected:
  // A failed ASSERT here makes the test body be skipped. TearDown still runs, which is harmless
  // for a null source because the list of instances is then empty.
  void SetUp() override {
    const char* dir = std::getenv("NYRA_PLUGIN_DIR");
    ASSERT_NE(dir, nullptr);
    ASSERT_TRUE(manager.load_library((std::string(dir) + "/nyra_GeomStaticMesh.so").c_str()));
    ASSERT_TRUE(manager.load_library((std::string(dir) + "/nyra_GeomStaticSmoothedMesh.so").c_str()));
    mesh = manager.new_plugin("GeomStaticMesh", L"mesh");
    ASSERT_NE(mesh, nullptr);
    mesh->setName("mesh");
    smooth = static_cast<GeomStaticSmoothedMesh*>(manager.new_plugin("GeomStaticSmoothedMesh", L"smooth"));
    ASSERT_NE(smooth, nullptr);
    set(smooth, std::make_unique<DefPluginParam>("mesh", mesh));
    source = static_cast<StaticGeomSourceInterface*>(smooth->newInterface(EXT_STATIC_GEOM_SOURCE));
    ASSERT_NE(source, nullptr);
    frame.reset();
    frame.fov = float(M_PI / 2.0);  // a view 2 wide at distance 1
    frame.bmpWidth = 100;
    // compileGeometry finds the server through the sequence data; without this line it would
    // return before making any primitive.
    sequence.rayServer = &server;
  }
  void TearDown() override {
    // The order matters: the server holds bare pointers to the instances' primitives, so it lets
    // go of them before clearGeometry deletes them. The instances then return to the source that
    // made them before the manager is cleared.
    server.releaseAccelerators();
    server.clearAll();
    for (NyraStaticGeometry* g : instances) {
      g->clearGeometry(&renderer);
      source->deleteInstance(g);
    }
    manager.clear();
  }

  template <class P>
  void set(PluginBase* plugin, std::unique_ptr<P> p) {
    // The plug-in is handed a bare pointer, so params takes the parameter over and keeps it, even
    // after a later one replaces it, until the fixture is destroyed.
    ASSERT_EQ(static_cast<NyraPluginInterface*>(plugin->newInterface(EXT_NYRA_PLUGIN))->setParameter(p.get()), 1);
    params.push_back(std::move(p));
  }
  void setFloat(const char* name, float v) { set(smooth, std::make_unique<DefRealParam>(name, v)); }
  void setInt(const char* name, int v) { set(smooth, std::make_unique<DefIntParam>(name, v)); }
  void setColor(const char* name, const Color& c) { set(smooth, std::make_unique<DefColorParam>(name, c)); }
  // A null texture takes back the one an earlier case has set.
  void setTexture(const char* name, PluginBase* tex) { set(smooth, std::make_unique<DefPluginParam>(name, tex)); }
  // The tessellation by world length alone: edges of `length` per subdivision.
  void fixedRate(float length, int maxSubdivs = 256) {
    // Globals are turned off because they would replace the edge length, view dependence and
    // subdivision limit set below.
    setInt("use_globals", 0);
    setInt("view_dep", 0);
    setFloat("edge_length", length);
    setInt("max_subdivs", maxSubdivs);
  }

  // Must run before compile(), because an instance takes its mesh when it is made. A second call
  // changes only what later instances see.
  void setMesh(const MeshData& m) {
    auto v = std::make_unique<DefVectorListParam>("vertices");
    v->setCount(int(m.vertices.size()));
    for (size_t i = 0; i < m.vertices.size(); ++i) (*v)[int(i)] = m.vertices[i];
    set(mesh, std::move(v));
    auto f = std::make_unique<DefIntListParam>("faces");
    f->setCount(int(m.faces.size()));
    for (size_t i = 0; i < m.faces.size(); ++i) (*f)[int(i)] = m.faces[i];
    set(mesh, std::move(f));
    // Three bits per face (1: visible), ten faces per word.
    const int n = int(m.faces.size() / 3);
    auto e = std::make_unique<DefIntListParam>("edge_visibility");
    // Rounds up, so 10 faces fit one word and 11 take two. The words are zeroed because the loop
    // below only adds bits.
    e->setCount((n + 9) / 10);
    for (int w = 0; w < (n + 9) / 10; ++w) (*e)[w] = 0;
    // The hidden slots are inverted into visible ones and moved to the face's three bits. The
    // square's masks 4 and 1 become 3 and 6, which makes the word 3 + (6 << 3) = 51.
    for (int i = 0; i < n; ++i) (*e)[i / 10] |= (7 & ~m.hiddenSlots[size_t(i)]) << (3 * (i % 10));
    set(mesh, std::move(e));
    // uvw = (x, y, 0) of each vertex.
    auto channels = std::make_unique<MapChannelParam>("map_channels");
    NUtils::MapChannel c;
    // The index that the tests pass to getUVWTransform; any other, such as 7, is a channel this
    // mesh lacks.
    c.idx = 1;
    for (const Vector& p : m.vertices) c.verts.append(V(p.x, p.y, 0.0f));
    // The channel uses the mesh's own face indices, so faces that share a vertex share its uvw as
    // well.
    for (int i : m.faces) c.faces.append(i);
    channels->addChannel(c);
    set(mesh, std::move(channels));
  }

  // Makes a new instance and compiles it with one transform per motion sample; with the default
  // single transform it is static. The instance is listed for TearDown, so a test may clear it but
  // must not delete it.
  SmoothedMeshInstance* compile(std::vector<TraceTransform> tms = {TraceTransform(Transform(1))}) {
    NyraStaticGeometry* g = source->newInstance(nullptr, nullptr, 0, nullptr, nullptr, TraceTransform(Transform(1)), 0,
                                                nullptr, 1);
    instances.push_back(g);
    std::vector<double> times;
    // Spreads the samples evenly over 0 to 1: three get the times 0, 0.5 and 1. A single sample
    // gets 0, which also avoids a division by zero.
    for (size_t i = 0; i < tms.size(); ++i) times.push_back(tms.size() > 1 ? double(i) / double(tms.size() - 1) : 0.0);
    g->compileGeometry(&renderer, tms.data(), times.data(), int(tms.size()));
    return static_cast<SmoothedMeshInstance*>(g);
  }

  // Traces to the first hit through the core's server; false on a miss.
  bool trace(RayQuery& ray, int thread = 0) { return traceFirst(server, ray, thread); }
  static RayQuery rayFrom(const Vector& o, const Vector& d, float time = 0.0f) {
    RayQuery r;
    // Reads x, y and z by index from x, relying on the three lying next to each other.
    for (int k = 0; k < 3; ++k) r.origin[k] = (&o.x)[k];
    r.setDirection(d.x, d.y, d.z);
    r.time = time;
    return r;
  }
  // Fills a hit record through the primitive that was hit, so it may be called only after trace()
  // has returned true for this ray.
  IntersectionData record(const RayQuery& ray) {
    IntersectionData data;
    ray.hit.primitive->getRecordFiller()->setIntersectionData(ray, data);
    return data;
  }

  AdvancedPluginManager manager;
  NyraPlugin* mesh = nullptr;
  GeomStaticSmoothedMesh* smooth = nullptr;
  StaticGeomSourceInterface* source = nullptr;
  std::vector<std::unique_ptr<NyraPluginParameter>> params;
  std::vector<NyraStaticGeometry*> instances;
  CoreRayServer server;
  NyraSequenceData sequence;
  NyraFrameData frame;
  // Holds pointers to sequence and frame, so a test changes the renderer's settings by writing to
  // those members.
  plugin_testing::RecordRenderer renderer{&sequence, &frame};
};

void expectVector(const Vector& v, const Vector& e, float eps = 1e-5f) {
  EXPECT_NEAR(v.x, e.x, eps);
  EXPECT_NEAR(v.y, e.y, eps);
  EXPECT_NEAR(v.z, e.z, eps);
}

TEST_F(SmoothedMesh, DisplacementParamsFollowGlobalsTexturesAndBounds) {
  FloatTex ftex;
  ftex.low = 0.25f;
  ftex.high = 0.75f;
  ColorTex ctex;
  ctex.low = Color(0.0f, 0.3f, 0.6f);
  ctex.high = Color(0.3f, 0.6f, 0.9f);
  // These differ from the cases' own settings (edge length 3, view dependent, 64 subdivisions), so
  // a value taken from the wrong side shows up.
  sequence.displacement.amount = 0.5f;
  sequence.displacement.edgeLength = 7.0f;
  sequence.displacement.viewDependent = 0;
  sequence.displacement.maxSubdivs = 33;
  const struct {
    const char* name;
    bool globals, floatTex, colorTex, bounds;
    float amount, shift;
    float lo, hi;
    float edge;
    int viewDep, maxSubdivs;
    float amountOut, shiftOut;
  } cases[] = {
      // Globals halve amount and shift and replace the tessellation settings.
      {"globals", true, true, false, false, 2.0f, 1.0f, 0.25f * 1.0f + 0.5f, 0.75f * 1.0f + 0.5f, 7.0f, 0, 33, 1.0f, 0.5f},
      {"own settings", false, true, false, false, 2.0f, 1.0f, 1.5f, 2.5f, 3.0f, 1, 64, 2.0f, 1.0f},
      // Float bounds: the least of min_bound (0.1), the largest of max_bound (0.9).
      {"float bounds", false, true, false, true, 2.0f, 1.0f, 1.2f, 2.8f, 3.0f, 1, 64, 2.0f, 1.0f},
      // Colour bounds: the means of (0, 0.3, 0.6)... given as min (0, 0, 0.3) and max (1, 1, 1).
      {"colour bounds", false, false, true, true, 1.0f, 0.0f, 0.1f, 1.0f, 3.0f, 1, 64, 1.0f, 0.0f},
      // Both textures: the colour texture's own bounds (means 0.3 and 0.6) decide.
      {"both textures", false, true, true, false, 1.0f, 0.0f, 0.3f, 0.6f, 3.0f, 1, 64, 1.0f, 0.0f},
      {"no texture", false, false, false, false, 3.0f, 0.5f, 0.5f, 0.5f, 3.0f, 1, 64, 3.0f, 0.5f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case sets every parameter again, because the plug-in still holds the values of the case
    // before.
    setInt("use_globals", c.globals ? 1 : 0);
    setFloat("edge_length", 3.0f);
    setInt("view_dep", 1);
    setInt("max_subdivs", 64);
    setTexture("displacement_tex_float", c.floatTex ? &ftex : nullptr);
    setTexture("displacement_tex_color", c.colorTex ? &ctex : nullptr);
    setInt("use_bounds", c.bounds ? 1 : 0);
    if (c.colorTex) {
      setColor("min_bound", Color(0.0f, 0.0f, 0.3f));
    } else {
      // The range is taken through amount and shift: with use_bounds on, 0.1 * 2 + 1 = 1.2 and 0.9
      // * 2 + 1 = 2.8. With it off these colours have no effect, and the texture's 0.25 and 0.75
      // give 1.5 and 2.5.
      setColor("min_bound", Color(0.2f, 0.1f, 0.3f));
    }
    setColor("max_bound", c.colorTex ? Color(1.0f, 1.0f, 1.0f) : Color(0.5f, 0.9f, 0.4f));
    setFloat("displacement_amount", c.amount);
    setFloat("displacement_shift", c.shift);
    DisplacementParams p;
    smooth->getDisplacementParams(p, &renderer);
    EXPECT_FLOAT_EQ(p.amount, c.amountOut);
    EXPECT_FLOAT_EQ(p.shift, c.shiftOut);
    EXPECT_FLOAT_EQ(p.edgeLength, c.edge);
    EXPECT_EQ(p.viewDependent, c.viewDep);
    EXPECT_EQ(p.maxSubdivs, c.maxSubdivs);
    EXPECT_NEAR(p.minDisplacement.z, c.lo, 1e-6f);
    EXPECT_NEAR(p.maxDisplacement.z, c.hi, 1e-6f);
    // Float and averaged colour displacement runs along z alone, so the other components of the
    // range stay 0.
    EXPECT_EQ(p.minDisplacement.x, 0.0f);
    EXPECT_EQ(p.maxDisplacement.y, 0.0f);
  }
}

// One instance is compiled twice. The settings are read again in each compile, so the second one
// sees the shift of 0; with no texture either, nothing is left to displace and displacementActive
// falls to 0.
TEST_F(SmoothedMesh, AnAmountChangedBetweenFramesReachesTheNextCompile) {
  setMesh(squareQuad());
  setFloat("displacement_shift", 0.25f);
  setInt("use_globals", 0);
  SmoothedMeshInstance* in = compile();
  EXPECT_EQ(in->params.shift, 0.25f);
  EXPECT_EQ(in->displacementActive, 1);
  in->clearGeometry(&renderer);
  smooth->frameBegin(&renderer);
  setFloat("displacement_shift", 0.0f);
  const TraceTransform tm(Transform(1));
  const double time = 0.0;
  in->compileGeometry(&renderer, &tm, &time, 1);
  EXPECT_EQ(in->params.shift, 0.0f);
  EXPECT_EQ(in->displacementActive, 0);
}

TEST_F(SmoothedMesh, DisplacementQueriesSampleShiftAndClamp) {
  setMesh(squareQuad());
  FloatTex ftex;
  ColorTex ctex;
  const struct {
    const char* name;
    bool color;
    Color c;
    float f, amount, shift;
    bool bounds;
    float lo, hi;  // the bounds' (grey) values when given
    Vector want;
  } cases[] = {
      {"float", false, {}, 0.3f, -1.0f, 0.0f, false, 0.0f, 0.0f, V(0, 0, -0.3f)},
      {"grey colour", true, Color(0.5f, 0.5f, 0.5f), 0.0f, 2.0f, 0.0f, false, 0.0f, 0.0f, V(0, 0, 1.0f)},
      {"shifted", false, {}, 0.25f, 2.0f, 0.1f, false, 0.0f, 0.0f, V(0, 0, 0.6f)},
      // 2.0 + 0.5 clamped to the bound's 1.5 + 0.5.
      {"clamped above", false, {}, 2.0f, 1.0f, 0.5f, true, 0.0f, 1.5f, V(0, 0, 2.0f)},
      {"clamped below", false, {}, -1.0f, 1.0f, 0.0f, true, 0.2f, 1.0f, V(0, 0, 0.2f)},
      // A negative amount turns the range round, so its ends stay ordered.
      {"negative amount", false, {}, 0.5f, -1.0f, 0.0f, true, 0.0f, 1.0f, V(0, 0, -0.5f)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ftex.value = c.f;
    // A case without bounds gets a range that contains its value, 0 to 1 for 0.3, so that the
    // clamp leaves the result alone.
    ftex.low = c.bounds ? c.lo : std::min(c.f, 0.0f);
    ftex.high = c.bounds ? c.hi : std::max(c.f, 1.0f);
    ctex.value = c.c;
    setTexture("displacement_tex_float", c.color ? nullptr : &ftex);
    setTexture("displacement_tex_color", c.color ? &ctex : nullptr);
    setFloat("displacement_amount", c.amount);
    setFloat("displacement_shift", c.shift);
    setInt("use_globals", 0);
    // Both samples have the same transform, so the three forms of the query below must agree on
    // one displacement, for example 0.25 * 2 + 0.1 = 0.6 in the shifted case.
    SmoothedMeshInstance* in = compile({TraceTransform(Transform(1)), TraceTransform(Transform(1))});
    Vector out;
    expectVector(in->getDisplacement(out, 0, 0, 0.2f, 0.3f, 0), c.want);
    expectVector(in->getDisplacement(out, 0, 1, 0.2f, 0.3f, 0, 0.5f), c.want);
    // Corner weights, which add up to 1.
    const float w[3] = {0.5f, 0.25f, 0.25f};
    expectVector(in->getDisplacement(out, 0, 0, w, nullptr, nullptr), c.want);
    EXPECT_LE(in->params.minDisplacement.z, in->params.maxDisplacement.z);
    // A record whose range is reversed sends every value to one of its ends: above the maximum
    // to the maximum, the rest to the minimum.
    DisplacementParams reversed = in->params;
    reversed.minDisplacement.z = 0.4f;
    reversed.maxDisplacement.z = 0.2f;
    in->setDisplacementParams(reversed);
    const float z = in->getDisplacement(out, 0, 0, 0.2f, 0.3f, 0).z;
    // The shifted case's 0.6 lies above the maximum and becomes 0.2, while the float case's -0.3
    // goes to the minimum, 0.4.
    EXPECT_EQ(z, c.want.z > 0.2f ? 0.2f : 0.4f);
  }
}

// The shader is evaluated on a bare parameter record, without mesh or instance. With vector
// displacement and amount 2, x and y are centred on 0.5: a red of 1 gives 2, a green of 0 gives -2
// and 0.5 gives 0. The z component is not centred: 0.5 * 2 = 1.
TEST(DisplacementShader, ColourFloatAndVectorResultsScaledByTheAmount) {
  ColorTex ctex;
  FloatTex ftex;
  const struct {
    const char* name;
    bool color, vector;
    Color c;
    float f, amount;
    Vector want;
  } cases[] = {
      {"grey", true, false, Color(0.5f, 0.5f, 0.5f), 0.0f, 2.0f, V(0, 0, 1)},
      {"grey as vector", true, true, Color(0.5f, 0.5f, 0.5f), 0.0f, 2.0f, V(0, 0, 1)},
      {"vector", true, true, Color(1.0f, 0.0f, 0.5f), 0.0f, 2.0f, V(2, -2, 1)},
      {"float", false, false, {}, 0.3f, -1.0f, V(0, 0, -0.3f)},
      {"none", false, false, {}, 0.0f, 3.0f, V(0, 0, 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ctex.value = c.c;
    ftex.value = c.f;
    DisplacementParams p;
    p.colorTex = c.color ? &ctex : nullptr;
    // A value of 0 without colour means no texture at all, as in the last case, where the amount
    // of 3 then has nothing to scale.
    p.floatTex = !c.color && c.f != 0.0f ? &ftex : nullptr;
    p.vectorDisplacement = c.vector ? 1 : 0;
    p.amount = c.amount;
    DisplacementMeshShader shader(&p);
    NyraContext rc;
    expectVector(*shader.evaluate(rc), c.want);
  }
}

TEST_F(SmoothedMesh, WithoutATextureOrARendererTheDisplacementIsTheShift) {
  setMesh(squareQuad());
  setInt("use_globals", 0);
  setFloat("displacement_shift", 0.5f);
  SmoothedMeshInstance* in = compile();
  // Clearing takes the renderer away but leaves the settings, so the queries that follow must get
  // by with the shift alone.
  in->clearGeometry(&renderer);
  ASSERT_EQ(in->renderer, nullptr);
  EXPECT_EQ(in->displacementActive, 1);
  Vector out;
  expectVector(in->getDisplacement(out, 0, 0, 0.2f, 0.2f, 0), V(0, 0, 0.5f));
  expectVector(in->getDisplacement(out, 0, 0, 0.2f, 0.2f, 0, 0.5f), V(0, 0, 0.5f));
  const float w[3] = {1.0f, 0.0f, 0.0f};
  expectVector(in->getDisplacement(out, 0, 0, w, nullptr, nullptr), V(0, 0, 0.5f));
  // These calls have to work without a renderer too: getAbort answers 0, both queries answer 1,
  // and the two notifications only have to return.
  EXPECT_EQ(in->getAbort(), 0);
  in->reservedNotifyA("Presampling displacement...");
  in->reservedNotifyB();
  EXPECT_EQ(in->reservedQueryA(), 1);
  EXPECT_EQ(in->reservedQueryB(), 1);
}

// The rate is the edge's length divided by edge_length, at least 1 and at most max_subdivs: 10 / 4
// = 2.5, 0.5 / 4 is raised to 1 and 4000 / 4 is cut to 256. The limit wins over the least value,
// so max_subdivs 0 gives 0. A view dependent edge with an end at the camera gives 1, however short
// the wanted length.
TEST_F(SmoothedMesh, EdgeRatesByLengthOrByPixels) {
  setMesh(squareQuad());
  const struct {
    const char* name;
    int viewDep;
    float length;
    int maxSubdivs;
    Vector p0, p1;
    float want;
  } cases[] = {
      {"10 apart", 0, 4.0f, 256, V(0, 0, 0), V(10, 0, 0), 2.5f},
      {"half apart", 0, 4.0f, 256, V(0, 0, 0), V(0.5f, 0, 0), 1.0f},
      {"4000 apart", 0, 4.0f, 256, V(0, 0, 0), V(4000, 0, 0), 256.0f},
      {"no subdivisions", 0, 4.0f, 0, V(0, 0, 0), V(10, 0, 0), 0.0f},
      // At distance 10 a unit edge spans 0.1 / 2 of the 100 pixels: 5 pixels, 2.5 edges of 2.
      {"in pixels", 1, 2.0f, 256, V(0, 0, -10), V(1, 0, -10), 2.5f},
      {"at the camera", 1, 0.001f, 1000000, V(0, 0, 0), V(1, 0, -10), 1.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    setInt("use_globals", 0);
    setInt("view_dep", c.viewDep);
    setFloat("edge_length", c.length);
    setInt("max_subdivs", c.maxSubdivs);
    SmoothedMeshInstance* in = compile();
    EXPECT_NEAR(in->getEdgeSubdivs(c.p0, c.p1), c.want, 1e-4f);
  }
}

TEST_F(SmoothedMesh, MotionIntervalsOfATime) {
  setMesh(squareQuad());
  SmoothedMeshInstance* in = compile({TraceTransform(Transform(1)), TraceTransform(Transform(1)),
                                      TraceTransform(Transform(1))});
  const struct {
    float time;
    int k;
    float s;
  } cases[] = {{0.75f, 1, 0.5f}, {1.0f, 1, 1.0f}, {0.0f, 0, 0.0f}, {1.5f, 1, 2.0f}, {-0.5f, 0, -1.0f}};
  for (const auto& c : cases) {
    int k = -1;
    float s = -1.0f;
    in->intervalAt(c.time, k, s);
    EXPECT_EQ(k, c.k) << c.time;
    EXPECT_FLOAT_EQ(s, c.s) << c.time;
  }
}

TEST_F(SmoothedMesh, PrimitivesOnePerIntervalWithConsecutiveIds) {
  setMesh(squareQuad());
  for (int n : {1, 3}) {
    SCOPED_TRACE(n);
    std::vector<TraceTransform> tms(size_t(n), TraceTransform(Transform(1)));
    // Asking for an id uses it up, so the first primitive compiled next must get before + 1.
    const int before = server.newRayId();
    SmoothedMeshInstance* in = compile(tms);
    if (n == 1) {
      ASSERT_NE(in->staticPrimitive, nullptr);
      EXPECT_TRUE(in->movingPrimitives.empty());
      EXPECT_EQ(in->staticPrimitive->id, before + 1);
    } else {
      EXPECT_EQ(in->staticPrimitive, nullptr);
      ASSERT_EQ(in->movingPrimitives.size(), 2u);
      for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(in->movingPrimitives[size_t(i)]->id, before + 1 + i);
        // Each primitive's box covers just its own interval, 0 to 0.5 and 0.5 to 1, which lets a
        // ray's time choose between them.
        EXPECT_EQ(in->movingPrimitives[size_t(i)]->bbox.tmin, float(i) / 2.0f);
        EXPECT_EQ(in->movingPrimitives[size_t(i)]->bbox.tmax, float(i + 1) / 2.0f);
      }
    }
    in->clearGeometry(&renderer);
    EXPECT_EQ(in->staticPrimitive, nullptr);
    EXPECT_TRUE(in->movingPrimitives.empty());
  }
}

TEST_F(SmoothedMesh, FacesAreQuadsAcrossInvisibleEdgesAndTrianglesElsewhere) {
  // Three triangles around the hidden edge 0-1 and one more triangle with all edges visible.
  MeshData m;
  m.vertices = {V(0, 0, 0), V(1, 0, 0), V(0.5f, 1, 0), V(0.5f, -1, 0), V(0.5f, 0, 1), V(2, 1, 0)};
  m.faces = {0, 1, 2, 1, 0, 3, 0, 1, 4, 1, 5, 2};
  // Slot 0 of the first three faces is the edge 0-1, so mask 1 hides it in each of them. A quad
  // joins two faces only, which leaves the third as a triangle although its edge is hidden.
  m.hiddenSlots = {1, 1, 1, 0};
  setMesh(m);
  // Longer than any edge here, so nothing is subdivided and only the grouping into faces counts.
  fixedRate(100.0f);
  SmoothedMeshInstance* in = compile();
  StaticSmoothedMeshPrimitive& p = *in->staticPrimitive;
  RecordingRegistry<StaticBox> tree;
  const int bytes = p.expand(&tree, 0);
  ASSERT_EQ(tree.reserves.size(), 1u);
  const int faces = p.topology.faceCount, edges = p.topology.edgeCount;
  // One id is reserved for each face and each edge, whichever of them turn out to be used. An id
  // then follows from the topology and not from the order of insertion.
  EXPECT_EQ(tree.reserves[0], faces + edges);
  // One quad of the edge's first two faces; the third face and the last as lone triangles.
  ASSERT_EQ(p.faceCount(), 3);
  EXPECT_TRUE(p.face(0).isQuad);
  // The registry's ids begin at 500 here. Triangles take 500 plus their face index, and quads come
  // after the ids of all faces.
  EXPECT_EQ(p.face(0).id, 500 + faces + p.face(0).faceIndex);
  std::vector<int> lone;
  for (int i = 1; i < 3; ++i) {
    EXPECT_FALSE(p.face(i).isQuad);
    EXPECT_EQ(p.face(i).id, 500 + p.face(i).faceIndex);
    lone.push_back(p.face(i).faceIndex);
  }
  EXPECT_EQ(lone, (std::vector<int>{2, 3}));
  for (const auto& ins : tree.inserts) EXPECT_EQ(ins.owner, &p);
  // Collapse answers the expansion's bytes; a second expansion reuses the ids.
  EXPECT_EQ(p.collapse(&tree, 0), bytes);
  EXPECT_EQ(p.faceCount(), 0);
  ASSERT_EQ(tree.removed.size(), 1u);
  EXPECT_EQ(tree.removed[0], &p);
  // Copied before the list is cleared, to compare with the ids of the second expansion.
  const std::vector<int> ids = {tree.inserts[0].id, tree.inserts[1].id, tree.inserts[2].id};
  tree.inserts.clear();
  EXPECT_EQ(p.expand(&tree, 0), bytes);
  // Still the single reserve of the first expansion: the second one asked for no new ids.
  EXPECT_EQ(tree.reserves.size(), 1u);
  ASSERT_EQ(tree.inserts.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(tree.inserts[size_t(i)].id, ids[size_t(i)]);
  p.collapse(&tree, 0);
}

TEST_F(SmoothedMesh, EdgeLevelsSpreadTwoFacesFar) {
  // A strip of lone triangles of unit edges (one subdivision, level 0) after two large ones.
  MeshData m;
  m.vertices = {V(0, 0, 0), V(0, 8, 0), V(8, 0, 0), V(8, 1, 0), V(9, 0, 0), V(9, 1, 0), V(10, 0, 0)};
  m.faces = {0, 2, 1, 2, 3, 1, 2, 4, 3, 4, 5, 3, 4, 6, 5};
  m.hiddenSlots = {0, 0, 0, 0, 0};
  setMesh(m);
  // The strip's diagonals, sqrt(2) long, ask for 1.41 subdivisions, which counts as 1, so they
  // have level 0 like the unit edges.
  fixedRate(1.0f);
  SmoothedMeshInstance* in = compile();
  StaticSmoothedMeshPrimitive& p = *in->staticPrimitive;
  RecordingRegistry<StaticBox> tree;
  p.expand(&tree, 0);
  ASSERT_EQ(p.faceCount(), 5);
  const SubdivisionTopology& t = p.topology;
  // Finds a face by its index in the mesh, as the primitive may hold its faces in another order; a
  // face that is not there gives an empty list.
  auto faceLevels = [&](int f) {
    std::vector<int> l;
    for (int i = 0; i < p.faceCount(); ++i)
      if (p.face(i).faceIndex == f) l.assign(p.face(i).edgeLevels, p.face(i).edgeLevels + 3);
    return l;
  };
  // The edge faces 0 and 1 share, 8 * sqrt(2) long, asks for 11 subdivisions: level 4. Both
  // faces start with it, so it covers them and face 2, which shares a visible edge with face 1.
  EXPECT_EQ(faceLevels(0), (std::vector<int>{4, 4, 4}));
  EXPECT_EQ(faceLevels(1), (std::vector<int>{4, 4, 4}));
  EXPECT_EQ(faceLevels(2), (std::vector<int>{4, 4, 4}));
  // Face 3 gets it on the edge it shares with face 2 only, face 4 not at all.
  const std::vector<int> l3 = faceLevels(3);
  int shared = 0;
  for (int k = 0; k < 3; ++k) {
    // Goes through the topology to find which of face 3's edges borders face 2, so the test
    // doesn't depend on the order in which a face lists its edges.
    const TopologyEdge& e = t.edges[size_t(t.faces[3].edge[k])];
    const bool withFace2 = e.face[0] == 2 || e.face[1] == 2;
    EXPECT_EQ(l3[size_t(k)], withFace2 ? 4 : 0) << k;
    shared += withFace2;
  }
  // Guards the loop above: without exactly one shared edge its expectations would prove little.
  EXPECT_EQ(shared, 1);
  EXPECT_EQ(faceLevels(4), (std::vector<int>{0, 0, 0}));
  p.collapse(&tree, 0);
}

TEST_F(SmoothedMesh, FacesExpandToLeafTrianglesWithStableIds) {
  setMesh(squareQuad());
  // Edges of 2 with edge length 0.5: 4 subdivisions, level 2.
  fixedRate(0.5f);
  SmoothedMeshInstance* in = compile();
  StaticSmoothedMeshPrimitive& p = *in->staticPrimitive;
  RecordingRegistry<StaticBox> tree;
  p.expand(&tree, 0);
  ASSERT_EQ(p.faceCount(), 1);
  StaticSmoothedTriangle& f = p.face(0);
  EXPECT_EQ(f.levelValue(), 2);
  RecordingRegistry<StaticBox> leaves;
  leaves.next = 900;
  const int bytes = f.expand(&leaves, 0);
  // Level 2 splits each of the quad's two triangles into 4^2 = 16.
  const int n = 2 * 16;
  ASSERT_EQ(int(leaves.inserts.size()), n);
  // The registry saw a call for 0 ids and then one for the whole block of 32.
  EXPECT_EQ(leaves.reserves, (std::vector<int>{0, n}));
  std::vector<int> ids;
  for (const auto& ins : leaves.inserts) {
    EXPECT_EQ(ins.owner, &f);
    ids.push_back(ins.id);
  }
  std::vector<int> sorted = ids;
  std::sort(sorted.begin(), sorted.end());
  // Every id from 900 to 931 occurs once; the order in which the leaves arrive is left open.
  for (int i = 0; i < n; ++i) EXPECT_EQ(sorted[size_t(i)], 900 + i);
  EXPECT_EQ(f.collapse(&leaves, 0), bytes);
  leaves.inserts.clear();
  EXPECT_EQ(f.expand(&leaves, 0), bytes);
  // No third reserve: the ids of the first expansion are used again, and in the same order, as the
  // comparison below shows.
  EXPECT_EQ(leaves.reserves.size(), 2u);
  std::vector<int> again;
  for (const auto& ins : leaves.inserts) again.push_back(ins.id);
  EXPECT_EQ(again, ids);
  f.collapse(&leaves, 0);
  p.collapse(&tree, 0);
}

TEST_F(SmoothedMesh, ProjectKeepsLengthAndStaysFinite) {
  // The part along the normal is removed and the rest is stretched to the old length: (1, 0, 1)
  // becomes (1, 0, 0) and then (sqrt(2), 0, 0). A zero vector, or one along the normal, has no
  // direction left and must give zero instead of dividing by zero.
  expectVector(projectToPlane(V(1, 0, 1), V(0, 0, 1)), V(std::sqrt(2.0f), 0, 0));
  expectVector(projectToPlane(V(0, 0, 0), V(0, 0, 1)), V(0, 0, 0));
  expectVector(projectToPlane(V(0, 0, 3), V(0, 0, 1)), V(0, 0, 0));
  EXPECT_EQ(subdivLevel(0), 0);
  EXPECT_EQ(subdivLevel(1), 0);
  EXPECT_EQ(subdivLevel(2), 1);
  // The level is the least one whose power of two reaches the count: 3 needs 4 = 2^2 and 5 needs 8
  // = 2^3. Counts of 0 and 1 both give level 0.
  EXPECT_EQ(subdivLevel(3), 2);
  EXPECT_EQ(subdivLevel(4), 2);
  EXPECT_EQ(subdivLevel(5), 3);
  // The largest int would need 31 levels, so the result is cut to the limit.
  EXPECT_EQ(subdivLevel(2147483647), kMaxSubdivLevel);
}

// Rays from a camera corner towards the cube: every hit lies well inside the cube's corners and
// outside half its inscribed sphere, and neighbouring rays see nearly the same normal (no facets,
// no creases).
TEST_F(SmoothedMesh, ACubeOfQuadsTracesRoundedWithContinuousNormals) {
  setMesh(cubeOfQuads());
  fixedRate(0.25f);
  compile();
  server.buildAccelerators(1, nullptr, nullptr, nullptr);
  const Vector eye(4.0f, 3.0f, 3.5f);
  const int n = 40;
  std::vector<Vector> normals(size_t(n * n), V(0, 0, 0));
  std::vector<char> hit(size_t(n * n), 0);
  float farthest = 0.0f, nearest = 10.0f;
  for (int i = 0; i < n * n; ++i) {
    // Aims at a 40 x 40 grid on z = 0, with i % n along x and i / n along y. It reaches 0.2 beyond
    // the cube's sides on each axis.
    const Vector target(-1.2f + 2.4f * float(i % n) / float(n - 1), -1.2f + 2.4f * float(i / n) / float(n - 1), 0.0f);
    RayQuery ray = rayFrom(eye, normalize(target - eye));
    if (!trace(ray)) continue;
    const IntersectionData d = record(ray);
    const float r = d.point.toVector().length();
    farthest = std::max(farthest, r);
    nearest = std::min(nearest, r);
    Vector nn = normalize(d.normal);
    const Vector toEye = normalize(eye - d.point.toVector());
    // Turned towards the eye by the geometric normal, so that neighbouring normals are compared on
    // the same side of the surface.
    if (dot(d.gnormal, toEye) < 0.0f) nn = -nn;
    normals[size_t(i)] = nn;
    // Grazing hits are left out of the comparison.
    hit[size_t(i)] = dot(nn, toEye) > 0.2f;
    EXPECT_GT(dot(normalize(d.normal), normalize(d.gnormal)), 0.9f);
  }
  EXPECT_GT(nearest, 0.5f);
  EXPECT_LT(farthest, 0.9f * std::sqrt(3.0f));
  int pairs = 0;
  float worst = 1.0f;
  for (int i = 0; i < n * n; ++i) {
    const int right = i + 1;
    // Compares each ray with its right neighbour. The last ray of a row is skipped, since i + 1 is
    // already the start of the next row; misses have hit = 0 and drop out as well.
    if (i % n == n - 1 || !hit[size_t(i)] || !hit[size_t(right)]) continue;
    ++pairs;
    worst = std::min(worst, float(dot(normals[size_t(i)], normals[size_t(right)])));
  }
  // Makes sure that enough pairs were compared; with none, worst would stay at 1 and the check
  // below would pass.
  EXPECT_GT(pairs, 300);
  // A faceted cube would show 0 across its edges.
  EXPECT_GT(worst, 0.9f);
}

TEST_F(SmoothedMesh, AFlatSquareIsHitAtItsDisplacementWithTheSmoothedUVW) {
  setMesh(squareQuad());
  FloatTex ftex;
  ftex.value = 0.3f;
  // With both bounds at the value itself the displacement range shrinks to the single height 0.3 *
  // 2 + 0.1 = 0.7.
  ftex.low = ftex.high = 0.3f;
  setTexture("displacement_tex_float", &ftex);
  setFloat("displacement_amount", 2.0f);
  setFloat("displacement_shift", 0.1f);
  fixedRate(0.25f);
  compile();
  server.buildAccelerators(1, nullptr, nullptr, nullptr);
  const Vector points[] = {V(0.1f, 0.2f, 0), V(-0.3f, 0.25f, 0), V(0.05f, -0.4f, 0)};
  for (const Vector& p : points) {
    RayQuery ray = rayFrom(p + V(0, 0, 5), V(0, 0, -1));
    ASSERT_TRUE(trace(ray));
    const IntersectionData d = record(ray);
    EXPECT_NEAR(d.point.z, 0.7, 1e-4);
    // Divided by the length, because the record's normal need not be a unit vector.
    EXPECT_NEAR(d.normal.x / d.normal.length(), 0.0f, 1e-3f);
    EXPECT_GT(d.normal.z, 0.0f);
    // The uvw (x, y, 0) of the vertices, subdivided with the surface: the hit point's own (x, y).
    auto* shade = static_cast<MappedSurface*>(
        static_cast<PluginBase*>(d.shadeData)->newInterface(EXT_MAPPED_SURFACE));
    ASSERT_NE(shade, nullptr);
    NyraContext rc;
    // The mapping is asked about this hit through the context, so the record is copied in before
    // the call.
    rc.isData = d;
    Transform t;
    shade->getUVWTransform(t, rc, 1);
    expectVector(t.offs, V(p.x, p.y, 0.0f), 1e-4f);
    // Its derivative by the position: x and y map to u and v.
    expectVector(t.m * V(1, 0, 0), V(1, 0, 0), 1e-3f);
    expectVector(t.m * V(0, 1, 0), V(0, 1, 0), 1e-3f);
    // A channel the mesh lacks: identity.
    shade->getUVWTransform(t, rc, 7);
    expectVector(t.offs, V(0, 0, 0));
    expectVector(t.m.f[0], V(1, 0, 0));
  }
}

TEST_F(SmoothedMesh, AMirroredInstanceIsDisplacedAlongItsNormals) {
  setMesh(squareQuad());
  setFloat("displacement_shift", 0.5f);
  fixedRate(0.5f);
  // Mirrored in x: the square's normal stays +z, so the shift still lifts it.
  compile({TraceTransform(Transform(Matrix(V(-1, 0, 0), V(0, 1, 0), V(0, 0, 1)), V(0, 0, 0)))});
  server.buildAccelerators(1, nullptr, nullptr, nullptr);
  RayQuery ray = rayFrom(V(0.1f, 0.2f, 5), V(0, 0, -1));
  ASSERT_TRUE(trace(ray));
  // The lifted square is 5 - 0.5 = 4.5 from the ray's start. A normal turned round by the mirror
  // would have pushed it down, to a distance of 5.5.
  EXPECT_NEAR(ray.hit.distance, 4.5, 1e-4);
}

TEST_F(SmoothedMesh, AThreeSampleMeshIsHitWhereItIsAtEachTime) {
  setMesh(squareQuad());
  fixedRate(0.5f);
  auto at = [](float x) { return TraceTransform(Transform(Matrix(1), V(x, 0, 0))); };
  // The second interval moves three times as far as the first, so the motion isn't one straight
  // run: at 0.75 the offset is (1 + 4) / 2 = 2.5.
  compile({at(0.0f), at(1.0f), at(4.0f)});
  server.buildAccelerators(1, nullptr, nullptr, nullptr);
  const struct {
    float time, offset;
  } cases[] = {{0.0f, 0.0f}, {0.25f, 0.5f}, {0.5f, 1.0f}, {0.75f, 2.5f}, {1.0f, 4.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.time);
    RayQuery in = rayFrom(V(c.offset + 0.1f, 0.1f, 5), V(0, 0, -1), c.time);
    EXPECT_TRUE(trace(in));
    // The square reaches 1 to each side of its offset, so this ray passes 0.3 beyond its left
    // edge.
    RayQuery out = rayFrom(V(c.offset - 1.3f, 0.1f, 5), V(0, 0, -1), c.time);
    EXPECT_FALSE(trace(out));
  }
}

// A closed mesh tessellates to a closed surface: every leaf edge is the edge of exactly two leaf
// triangles, its ends the same floats in both. The faces on either side of an edge each weighed
// its rings in their own order, so that points along the edge differed in their last bits; rays
// leaving a wall passed through the cracks (a sealed room of the mesh let light in).
TEST_F(SmoothedMesh, AClosedMeshTessellatesWithoutCracks) {
  struct Case {
    const char* name;
    bool quads;
    float rate;  // quad edges of 2/3, diagonals of 0.94
    // For lone triangles the diagonal decides: at a rate of 0.1 it asks for 9 subdivisions, which
    // need 16 = 2^4, and at 0.5 for only one, level 0.
    int level;
  } cases[] = {
      {"lone triangles", false, 0.5f, 0},
      {"lone triangles subdivided", false, 0.1f, 4},
      {"quads", true, 0.5f, 0},
      {"quads subdivided", true, 0.1f, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setMesh(cubeGrid(3, c.quads));
    fixedRate(c.rate);
    SmoothedMeshInstance* in = compile();
    StaticSmoothedMeshPrimitive& p = *in->staticPrimitive;
    RecordingRegistry<StaticBox> tree;
    p.expand(&tree, 0);
    ASSERT_GT(p.faceCount(), 0);
    using Point = std::array<float, 3>;
    // Counts the leaf triangles at each edge, keyed by the exact floats of its ends. No tolerance
    // is allowed, because a difference in the last bit is just what opens a crack.
    std::map<std::pair<Point, Point>, int> edges;
    for (int i = 0; i < p.faceCount(); ++i) {
      StaticSmoothedTriangle& f = p.face(i);
      EXPECT_EQ(f.levelValue(), c.level);
      RecordingRegistry<StaticBox> leaves;
      f.expand(&leaves, 0);
      for (const auto& ins : leaves.inserts) {
        const Vector* corner = static_cast<StaticTriangle*>(ins.part)->p;
        for (int k = 0; k < 3; ++k) {
          Point a{corner[k].x, corner[k].y, corner[k].z}, b{corner[(k + 1) % 3].x, corner[(k + 1) % 3].y,
                                                           corner[(k + 1) % 3].z};
          // Two triangles can run along a shared edge in opposite directions, so the ends are put
          // in order to give both the same key.
          if (b < a) std::swap(a, b);
          ++edges[{a, b}];
        }
      }
      f.collapse(&leaves, 0);
    }
    int open = 0;
    // An edge counted once lies at a gap, and one counted more than twice has too many triangles;
    // both are failures.
    for (const auto& e : edges) open += e.second != 2;
    EXPECT_EQ(open, 0) << "of " << edges.size() << " leaf edges";
    p.collapse(&tree, 0);
  }
}

TEST_F(SmoothedMesh, ManyThreadsExpandAndShadeOneMesh) {
  setMesh(cubeOfQuads());
  FloatTex ftex;
  ftex.value = 0.1f;
  ftex.low = 0.0f;
  ftex.high = 0.2f;
  setTexture("displacement_tex_float", &ftex);
  fixedRate(0.2f);
  compile();
  const int threads = 8;
  // Built for as many threads as will trace, since each worker passes its own index t to the
  // server.
  server.buildAccelerators(threads, nullptr, nullptr, nullptr);
  std::atomic<int> hits{0}, bad{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t)
    workers.emplace_back([&, t] {
      // Worker t takes rays t, t + 8, t + 16 and so on, so the 400 rays are shared out without
      // overlap and neighbouring ones run on different threads.
      for (int i = t; i < 400; i += threads) {
        // Spreads the rays over 20 longitudes and 20 latitudes from -1.2 to 1.2 radians. Each
        // starts at distance 4 and aims at the centre of the closed cube, so all 400 must hit.
        const double lon = 6.283 * (i % 20) / 20.0, lat = -1.2 + 2.4 * (i / 20) / 19.0;
        const Vector d(float(std::cos(lat) * std::cos(lon)), float(std::cos(lat) * std::sin(lon)),
                       float(std::sin(lat)));
        RayQuery ray = rayFrom(d * 4.0f, -d);
        if (!trace(ray, t)) continue;
        ++hits;
        const IntersectionData data = record(ray);
        // Written as a negated comparison so that a length that is not a number counts as bad too.
        if (!(data.normal.length() > 0.0f) || !std::isfinite(data.normal.x)) ++bad;
        auto* shade = static_cast<MappedSurface*>(
            static_cast<PluginBase*>(data.shadeData)->newInterface(EXT_MAPPED_SURFACE));
        NyraContext rc;
        rc.isData = data;
        Transform uvw;
        shade->getUVWTransform(uvw, rc, 1);
        if (!std::isfinite(uvw.offs.x)) ++bad;
      }
    });
  // The counters are compared only after every worker has finished.
  for (auto& w : workers) w.join();
  EXPECT_EQ(hits.load(), 400);
  EXPECT_EQ(bad.load(), 0);
}

}  // namespace
