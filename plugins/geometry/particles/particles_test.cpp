// The particle system: its render types at frame begin, the list readers and sprite axes, the disk
// and streak leaves, the top primitives and mesh copies its instances hand the ray server, and the
// per-particle data their hits report.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <thread>
#include <vector>

#include "plugins/geometry/meshbase/geom_test_scene.h"
#include "plugins/geometry/particles/particle_instances.h"
#include "tests/plugins/loaded_library.h"
#include "tests/plugins/ray_server_testing.h"

namespace {

using namespace NyraGeomTest;
using namespace nyra_GeomParticleInstance;

// A vector list that is one list before time 0.5 and another from then on.
class TimedVectors : public DefParamBase {
 public:
  TimedVectors(const char* name, std::vector<Vector> early, std::vector<Vector> late)
      : DefParamBase(name), early(std::move(early)), late(std::move(late)) {}
  int getType(int, double) override { return paramtype_vector; }
  // The count depends on the time too, so particles can appear or vanish between two samples.
  int getCount(double t) override { return int(at(t).size()); }
  Vector getVector(int i, double t) override { return at(t)[size_t(i)]; }
  VectorRefList getVectorList(double t) override { return VectorRefList(at(t).data(), int(at(t).size())); }
  // The switch is a step without blending: compile() with two samples reads at times 0 and 1 and
  // therefore sees the early list and then the late one.
  std::vector<Vector>& at(double t) { return t < 0.5 ? early : late; }
  std::vector<Vector> early, late;
};

// The id counterpart of TimedVectors. It switches at the same time, so ids and positions set as a
// pair agree in length and order at each sample.
class TimedInts : public DefParamBase {
 public:
  TimedInts(const char* name, std::vector<int> early, std::vector<int> late)
      : DefParamBase(name), early(std::move(early)), late(std::move(late)) {}
  int getType(int, double) override { return paramtype_int; }
  int getCount(double t) override { return int(at(t).size()); }
  int getInt(int i, double t) override { return at(t)[size_t(i)]; }
  IntRefList getIntList(double t) override { return IntRefList(at(t).data(), int(at(t).size())); }
  std::vector<int>& at(double t) { return t < 0.5 ? early : late; }
  std::vector<int> early, late;
};

// A float list that offers no whole list, only its values one by one.
class ValueByValueFloats : public DefParamBase {
 public:
  ValueByValueFloats(const char* name, std::vector<float> values) : DefParamBase(name), values(std::move(values)) {}
  int getType(int, double) override { return paramtype_float; }
  int getCount(double) override { return int(values.size()); }
  // The index is not checked, so callers have to stay below getCount.
  float getFloat(int i, double) override { return values[size_t(i)]; }
  std::vector<float> values;
};

// Gives each test a fresh particle system named "cloud" and a camera frame with known numbers.
// Tests set parameters on plugin, call frameBegin on system to have them cached, and then create
// and compile instances. The fixture owns the parameters and the instances until the test ends.
class ParticleTest : public GeomTestScene {
 protected:
  void SetUp() override {
    GeomTestScene::SetUp();
    // Both libraries are loaded before create(), which needs the particle library's type; the mesh
    // library serves the tests that set a "mesh".
    load("nyra_GeomStaticMesh");
    load("nyra_GeomParticleInstance");
    plugin = create("GeomParticleSystem", "cloud");
    ASSERT_NE(plugin, nullptr);
    system = static_cast<GeomParticleSystem*>(plugin);
    frame.camToWorld = translation(0.0);
    // One radian over 100 pixels makes the angle of a pixel 0.01, the number behind the expected
    // disk radii.
    frame.fov = 1.0f;
    frame.bmpWidth = 100;
    frame.frameStart = 0.0;
    frame.frameEnd = 1.0;
  }
  void setFloats(const char* name, const std::vector<float>& values) {
    auto p = std::make_unique<DefFloatListParam>(name);
    p->setCount(int(values.size()));
    for (size_t i = 0; i < values.size(); ++i) (*p)[int(i)] = values[i];
    // keep() holds the parameter in the fixture's params for the rest of the test, so the plug-in
    // can go on using it after this helper returns.
    ASSERT_EQ(set(plugin, keep(std::move(p))), 1);
  }
  void setColors(const char* name, const std::vector<Color>& values) {
    auto p = std::make_unique<DefColorListParam>(name);
    p->setCount(int(values.size()));
    for (size_t i = 0; i < values.size(); ++i) (*p)[int(i)] = values[i];
    ASSERT_EQ(set(plugin, keep(std::move(p))), 1);
  }
  // T is the class that newInstance is expected to choose for the settled render type, so
  // frameBegin has to run first. The object id is 5, which the tests look for in their hits. A
  // different class fails the expectation and returns null.
  template <class T>
  T* instance(int primaryVisibility = 1) {
    NyraStaticGeometry* g =
        system->newInstance(nullptr, nullptr, 1, nullptr, nullptr, translation(0.0), 5, nullptr, primaryVisibility);
    // Ownership is taken before the cast is checked, so an instance of an unexpected class is
    // still released in TearDown.
    made.emplace_back(g);
    T* t = dynamic_cast<T*>(g);
    EXPECT_NE(t, nullptr);
    return t;
  }
  // Compiles with n samples over the frame [0, 1], each transform the given one.
  void compile(NyraStaticGeometry* g, int n, const TraceTransform& tm = translation(0.0)) {
    std::vector<TraceTransform> tms(size_t(n), tm);
    std::vector<double> times;
    // Spreads the samples evenly, 0, 0.5 and 1 for n = 3. A single sample is taken at 0, which
    // also avoids a division by n - 1 = 0.
    for (int i = 0; i < n; ++i) times.push_back(n == 1 ? 0.0 : double(i) / double(n - 1));
    g->compileGeometry(&renderer, tms.data(), times.data(), n);
  }
  void TearDown() override {
    for (auto& g : made) {
      // Instances are cleared and deleted through the plug-in while the renderer and the libraries
      // are still there, hence before the base class's TearDown. A test may already have cleared
      // its instance, so clearGeometry has to accept a second call.
      g->clearGeometry(&renderer);
      // release() gives up the pointer, so deleteInstance is the one place that frees the object.
      system->deleteInstance(g.release());
    }
    GeomTestScene::TearDown();
  }

  // plugin and system are the same object: the first is used for setting parameters, the second
  // for calling the concrete class.
  NyraPlugin* plugin = nullptr;
  GeomParticleSystem* system = nullptr;
  std::vector<std::unique_ptr<NyraStaticGeometry>> made;
};

// Checks the built library from the outside, without the fixture. NYRA_PLUGIN_DIR has to be set,
// since a std::string cannot be made from a null pointer.
TEST(ParticleLibrary, OneTypeWithItsParametersInOrder) {
  plugin_testing::LoadedLibrary lib((std::string(std::getenv("NYRA_PLUGIN_DIR")) + "/nyra_GeomParticleInstance.so").c_str());
  ASSERT_NE(lib.get(), nullptr);
  EXPECT_STREQ(lib.get()->getName(), "GeomParticleSystem");
  EXPECT_STREQ(lib.get()->getDescription(), "Particle system plugin for Nyra");
  const auto descs = lib.descriptors();
  ASSERT_EQ(descs.size(), 1u);
  EXPECT_EQ(descs[0]->getPluginID(), PluginID(2007111901));
  EXPECT_TRUE(descs[0]->supportsInterface(EXT_STATIC_GEOM_SOURCE));
  EXPECT_TRUE(descs[0]->supportsInterface(EXT_NYRA_PLUGIN));
  // The descriptor does not announce the mesh information interface, although a created plug-in
  // answers it in newInterface.
  EXPECT_FALSE(descs[0]->supportsInterface(EXT_MESH_INFO));
  struct Row {
    const char* name;
    int type, count;
  };
  // The rows follow the order of the calls in parameters(), and the loop compares by index. A new
  // parameter needs its row at the same place; a count of -1 stands for a single value and 0 for a
  // list.
  const Row rows[] = {{"mesh", paramtype_object, -1},          {"render_type", paramtype_int, -1},
                      {"positions", paramtype_vector, 0},      {"velocities", paramtype_vector, 0},
                      {"ids", paramtype_int, 0},               {"radii", paramtype_float, 0},
                      {"acceleration_pp", paramtype_color, 0}, {"colors", paramtype_color, 0},
                      {"emission_pp", paramtype_color, 0},     {"user_color_pp_1", paramtype_color, 0},
                      {"user_color_pp_2", paramtype_color, 0}, {"user_color_pp_3", paramtype_color, 0},
                      {"user_color_pp_4", paramtype_color, 0}, {"user_color_pp_5", paramtype_color, 0},
                      {"age_pp", paramtype_float, 0},          {"lifespan_pp", paramtype_float, 0},
                      {"opacity_pp", paramtype_float, 0},      {"user_float_pp_1", paramtype_float, 0},
                      {"user_float_pp_2", paramtype_float, 0}, {"user_float_pp_3", paramtype_float, 0},
                      {"user_float_pp_4", paramtype_float, 0}, {"user_float_pp_5", paramtype_float, 0},
                      {"sprite_size_x", paramtype_float, -1},  {"sprite_size_y", paramtype_float, -1},
                      {"sprite_twist", paramtype_float, -1},   {"point_size", paramtype_float, -1},
                      {"multi_count", paramtype_int, -1},      {"multi_radius", paramtype_float, -1},
                      {"line_width", paramtype_float, -1},     {"tail_length", paramtype_float, -1},
                      {"primary_visibility", paramtype_bool, -1}};
  NyraParameterListDesc* table = static_cast<NyraPluginDesc*>(descs[0])->paramListDesc;
  // Stops the test on a mismatch, so the loop below cannot index past the end of rows.
  ASSERT_EQ(table->getParamCount(), int(std::size(rows)));
  for (int k = 0; k < table->getParamCount(); ++k) {
    const NyraParamDecl& d = table->getParamDecl(k);
    EXPECT_EQ(d.name, rows[k].name);
    EXPECT_EQ(d.type, rows[k].type) << d.name;
    EXPECT_EQ(d.count, rows[k].count) << d.name;
  }
  EXPECT_EQ(table->getParamDecl(0).interfaceID, EXT_STATIC_GEOM_SOURCE);
  // Entry 27, counted from 0, is multi_radius. Its declared default is 0, while a fresh
  // ParticleRenderParams starts with 1.
  EXPECT_EQ(table->getParamDecl(27).floatValue, 0.0f);
}

TEST_F(ParticleTest, FrameBeginSettlesTheRenderTypeAndMultiCount) {
  struct Case {
    int type, multi;
    bool mesh;
    int expectedType, expectedMulti;
    bool warned;
  };
  NyraPlugin* mesh = unitSquare("square");
  ASSERT_NE(mesh, nullptr);
  setPlugin(plugin, "mesh", mesh);
  // The second case passes through each correction: -1 is unsupported and becomes 7 with a
  // warning, the absent mesh turns it into 6, and as 6 is not a multi type its count of 3 falls to
  // 1. Type 8 without a mesh also ends as 6, but silently.
  for (const Case& c : {Case{5, 1, true, 7, 1, true}, Case{-1, 3, false, 6, 1, true}, Case{8, 1, false, 6, 1, false},
                        Case{8, 1, true, 8, 1, false}, Case{7, 1, false, 6, 1, false}, Case{6, 4, true, 6, 1, false},
                        Case{3, -2, true, 3, 1, false}, Case{3, 5, true, 3, 5, false}, Case{4, 0, false, 4, 1, false},
                        Case{4, 2, false, 4, 2, false}, Case{9, 5, true, 9, 1, false}}) {
    // The number of lines is checked per case, so a warning from the case before must not be
    // counted again.
    progress.lines.clear();
    setPlugin(plugin, "mesh", c.mesh ? mesh : nullptr);
    setInt(plugin, "render_type", c.type);
    setInt(plugin, "multi_count", c.multi);
    // Reads the scene's values afresh, so the members corrected in the previous case have no
    // effect on this one.
    system->frameBegin(&renderer);
    EXPECT_EQ(system->render_type, c.expectedType) << c.type;
    EXPECT_EQ(system->multi_count, c.expectedMulti) << c.type;
    EXPECT_EQ(system->meshInfo != nullptr, c.mesh) << c.type;
    // Has to hold before lines[0] is read below.
    ASSERT_EQ(progress.lines.size(), c.warned ? 1u : 0u) << c.type;
    if (c.warned) {
      EXPECT_EQ(progress.lines[0], "Particle system cloud render type is not supported. Using spheres instead.\n");
    }
  }
  // The mesh information part is the plug-in's own, with or without a mesh; it answers the mesh's.
  setPlugin(plugin, "mesh", nullptr);
  // The mesh information is looked up in frameBegin, so a change of "mesh" shows only after
  // another call.
  system->frameBegin(&renderer);
  EXPECT_EQ(plugin->newInterface(EXT_MESH_INFO), static_cast<MeshInfoInterface*>(system));
  EXPECT_EQ(system->getMeshInfo(0.0), nullptr);
  setPlugin(plugin, "mesh", mesh);
  system->frameBegin(&renderer);
  MeshInfo* m = system->getMeshInfo(0.0);
  ASSERT_NE(m, nullptr);
  // The information is loaded before its faces are counted; the square consists of two triangles.
  m->load(nullptr);
  EXPECT_EQ(m->getNumFaces(), 2);
  // Released while the mesh is still set, because the plug-in forwards the call to the mesh and
  // does nothing without one.
  system->releaseMeshInfo(m);
}

TEST_F(ParticleTest, ReadersFillTheFlaggedListsAtTheTime) {
  setVectors(plugin, "positions", {V(0, 0, 0), V(1, 2, 3)});
  setVectors(plugin, "velocities", {V(0, 0, 0), V(4, 5, 6)});
  setFloats("radii", {0.0f, 2.0f});
  setInts(plugin, "ids", {0, 42});
  ParticleData data;
  // Binary 1010 is kVelocities (2) plus kIds (8), so the positions and radii stay empty although
  // the scene has both.
  system->getParticleData(data, 0.0, 0b1010);
  EXPECT_EQ(data.positions.size(), 0);
  EXPECT_EQ(data.radii.size(), 0);
  ASSERT_EQ(data.velocities.size(), 2);
  EXPECT_EQ(data.velocities[1].y, 5.0f);
  ASSERT_EQ(data.ids.size(), 2);
  EXPECT_EQ(data.ids[1], 42);
  // A list given value by value is copied into storage of its own.
  keep(std::make_unique<ValueByValueFloats>("radii", std::vector<float>{0.5f, 1.5f, 2.5f}));
  // Setting "radii" again replaces the list of two values given above; the reader now finds three.
  ASSERT_EQ(set(plugin, params.back().get()), 1);
  FloatRefList radii;
  system->getRadii(radii, 0.0);
  ASSERT_EQ(radii.size(), 3);
  // A counter shows that the list holds reference-counted storage of its own.
  EXPECT_NE(radii.counter(), nullptr);
  EXPECT_EQ(radii[2], 2.5f);
  // Animated lists are read at the time; a list the scene left unset is empty.
  keep(std::make_unique<TimedVectors>("positions", std::vector<Vector>{V(0, 0, 0), V(1, 0, 0)},
                                      std::vector<Vector>{V(0, 0, 0), V(2, 0, 0), V(3, 0, 0)}));
  ASSERT_EQ(set(plugin, params.back().get()), 1);
  VectorRefList p;
  // Time 0.75 is past the switch at 0.5, so the late list with its three elements is read.
  system->getPositions(p, 0.75);
  ASSERT_EQ(p.size(), 3);
  EXPECT_EQ(p[1].x, 2.0f);
  ParticleChannels channels;
  setColors("colors", {Color(0, 0, 0), Color(0.25f, 0.5f, 1.0f)});
  system->getParticleChannels(channels, 0.0);
  // Index 1 is "colors". Index 0, acceleration_pp, and float list 3, user_float_pp_1, were not set
  // and come back empty.
  EXPECT_EQ(channels.colors[1].size(), 2);
  EXPECT_EQ(channels.colors[0].size(), 0);
  EXPECT_EQ(channels.floats[3].size(), 0);
}

TEST_F(ParticleTest, RenderParamsAndSpriteAxes) {
  ParticleRenderParams out;
  system->getRenderParams(0.0, out);
  // The declared default of 0 is reported, not the 1 that the record starts with.
  EXPECT_EQ(out.multiRadius, 0.0f);
  EXPECT_EQ(out.pointSize, 1.0f);
  setFloat(plugin, "sprite_size_x", 2.0f);
  setFloat(plugin, "sprite_size_y", 4.0f);
  setFloat(plugin, "line_width", 3.0f);
  system->getRenderParams(0.0, out);
  EXPECT_EQ(out.spriteWidth, 2.0f);
  EXPECT_EQ(out.lineWidth, 3.0f);
  // Gives the system its renderer, without which getSpriteAxes would not see this fixture's
  // camera.
  system->frameBegin(&renderer);
  struct Case {
    float twist;
    Vector axes[3];
  };
  // The size is 2 by 4, so the half axes are 1 and 2 long. Without twist they lie along x and y. A
  // twist of 90 turns the width axis to +y and the height axis to -x, giving (0, 1, 0) and (-2, 0,
  // 0).
  for (const Case& c : {Case{0.0f, {V(1, 0, 0), V(0, 2, 0), V(0, 0, 1)}}, Case{90.0f, {V(0, 1, 0), V(-2, 0, 0), V(0, 0, 1)}}}) {
    setFloat(plugin, "sprite_twist", c.twist);
    Vector axes[3];
    system->getSpriteAxes(axes, 0.5);
    for (int a = 0; a < 3; ++a)
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(axes[a][k], c.axes[a][k], 1e-6f) << c.twist << " axis " << a;
  }
}

TEST(ParticleRandomTest, TheSatelliteStreamOfAnIdIsFixed) {
  // Reference values of the 64-bit stream with its sine stir, as the machine computes them.
  struct Case {
    int id;
    float u[3];
  };
  for (const Case& c : {Case{7, {0.114521176f, 0.183680996f, 0.662941992f}},
                        Case{-3, {0.451920182f, 0.941655993f, 0.924256086f}},
                        Case{123456, {0.890167117f, 0.825365424f, 0.735938549f}}}) {
    ParticleRandom r(c.id);
    // Compared exactly and in the order of the draws. A change in precision or in the number of
    // draws would move the satellites of each multi particle, since their offsets come from this
    // stream.
    for (float u : c.u) EXPECT_EQ(r.next(), u) << c.id;
  }
}

// ---- leaves ----

RayQuery rayAlong(double ox, double oy, double oz, float dx, float dy, float dz, float time = 0.0f) {
  RayQuery q;
  q.origin[0] = ox;
  q.origin[1] = oy;
  q.origin[2] = oz;
  q.setDirection(dx, dy, dz);
  // The segment covers everything in front of the origin; tests that need a shorter one overwrite
  // its ends afterwards.
  q.segStart = 0.0;
  q.segEnd = 1e18;
  q.time = time;
  // Leaves compare against the distance already in the hit record, so a new ray has to start with
  // a cleared one.
  q.resetHit();
  return q;
}

TEST(ParticleLeaves, DisksHitInsideAndOnTheRimOpenSegmentAndBestDistance) {
  StaticDisk disk;
  disk.id = 9;
  // The normal is given with length 3 and read back with length 1, so setup normalises it.
  disk.setup(V(0, 0, -4), V(0, 0, 3), 0.5f);
  EXPECT_EQ(disk.normal.z, 1.0f);
  struct Case {
    double x;
    double segStart, segEnd, best;
    int hit;
  };
  // The disk lies 4 in front of the rays. The rim counts as inside, so x = 0.5 hits and 0.5001
  // misses. The segment is open, so an end or a start at exactly 4 misses. The best distance is
  // inclusive: 4.0 still hits and 3.9 does not.
  for (const Case& c : {Case{0.0, 0.0, 1e18, 1e18, 1}, Case{0.5, 0.0, 1e18, 1e18, 1}, Case{0.5001, 0.0, 1e18, 1e18, 0},
                        Case{0.0, 4.0, 1e18, 1e18, 0}, Case{0.0, 0.0, 4.0, 1e18, 0}, Case{0.0, 0.0, 1e18, 4.0, 1},
                        Case{0.0, 0.0, 1e18, 3.9, 0}}) {
    RayQuery q = rayAlong(c.x, 0.0, 0.0, 0.0f, 0.0f, -1.0f);
    q.segStart = c.segStart;
    q.segEnd = c.segEnd;
    q.hit.distance = c.best;
    EXPECT_EQ(disk.intersect(q), c.hit) << c.x << " " << c.segStart << " " << c.segEnd << " " << c.best;
    if (c.hit) {
      EXPECT_EQ(q.hit.distance, 4.0);
      EXPECT_EQ(q.hit.primitive, &disk);
      EXPECT_EQ(q.hit.hitId, 9);
    }
  }
  // Parallel rays and the skipped id pass.
  RayQuery side = rayAlong(-1.0, 0.0, -4.0, 1.0f, 0.0f, 0.0f);
  // The ray runs within the disk's plane, at right angles to the normal, so there is no single
  // crossing point.
  EXPECT_EQ(disk.intersect(side), 0);
  RayQuery skipped = rayAlong(0.0, 0.0, 0.0, 0.0f, 0.0f, -1.0f);
  // A ray that carries a leaf's id as skipId passes through that leaf, even straight through its
  // centre.
  skipped.skipId = 9;
  EXPECT_EQ(disk.intersect(skipped), 0);
  StaticBox box;
  disk.getBBox(box);
  // The box extends by the radius along the normal as well: -4 - 0.5 = -4.5, although the disk
  // itself is flat in z.
  EXPECT_EQ(box.pmin[2], -4.5f);
  EXPECT_EQ(box.pmax[0], 0.5f);
}

TEST(ParticleLeaves, MovingDisksUseEachKeyAtItsTimeAndMissOutside) {
  MovingDisk disk;
  // Between times 0.25 and 0.75 the centre moves from x = 0 to x = 2 and the radius shrinks from
  // 0.5 to 0.25.
  disk.setup(V(0, 0, -4), V(2, 0, -4), V(0, 0, 1), V(0, 0, 1), 0.5f, 0.25f, 0.25f, 0.75f);
  struct Case {
    float time;
    double x;
    int hit;
  };
  // At 0.25 the point 0.4 is within 0.5 of the centre; at 0.75 the point 1.8 is 0.2 from the
  // centre and within 0.25. At 0.5 the centre is at x = 1. Times 0.2 and 0.8 lie outside the keys
  // and miss even at the nearest key's centre.
  for (const Case& c : {Case{0.25f, 0.4, 1}, Case{0.25f, 1.8, 0}, Case{0.75f, 1.8, 1}, Case{0.75f, 0.4, 0},
                        Case{0.5f, 1.0, 1}, Case{0.2f, 0.0, 0}, Case{0.8f, 2.0, 0}}) {
    RayQuery q = rayAlong(c.x, 0.0, 0.0, 0.0f, 0.0f, -1.0f, c.time);
    EXPECT_EQ(disk.intersect(q), c.hit) << c.time << " " << c.x;
  }
  // A disk that does not move has a zero velocity box and the static disk's box.
  MovingDisk still;
  still.setup(V(1, 2, 3), V(1, 2, 3), V(0, 1, 0), V(0, 1, 0), 0.5f, 0.5f, 0.0f, 1.0f);
  MovingBox mb;
  still.getBBox(mb);
  StaticDisk same;
  same.setup(V(1, 2, 3), V(0, 1, 0), 0.5f);
  StaticBox sb;
  same.getBBox(sb);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(mb.velocity.pmin[k], 0.0f);
    EXPECT_EQ(mb.velocity.pmax[k], 0.0f);
    // Exact equality: a moving leaf at rest has to give the same bounds as the static one.
    EXPECT_EQ(mb.base.pmin[k], sb.pmin[k]);
    EXPECT_EQ(mb.base.pmax[k], sb.pmax[k]);
  }
  // The box covers the disk at every time of a growing and moving disk.
  MovingDisk grows;
  // Both centre and radius change here, so the box's velocity has to cover the two together.
  grows.setup(V(0, 0, 0), V(4, 0, 0), V(0, 0, 1), V(0, 0, 1), 0.1f, 1.0f, 0.5f, 1.0f);
  grows.getBBox(mb);
  for (float t : {0.5f, 0.75f, 1.0f}) {
    const StaticBox b = mb.at(t);
    // Blends by hand what the box must contain: at t = 0.75, a is 0.5, x is 2 and r is 0.55, so
    // the box has to reach from 1.45 to 2.55.
    const float a = (t - 0.5f) / 0.5f, x = 4.0f * a, r = 0.1f + 0.9f * a;
    EXPECT_LE(b.pmin[0], x - r) << t;
    EXPECT_GE(b.pmax[0], x + r) << t;
  }
}

TEST(ParticleLeaves, StreaksReportThePositionAlongTheTail) {
  // A streak from (0, 0, -4) with its tail along +x (the particle moves along -x), 2 long and 0.1
  // half-wide, seen from the origin.
  StaticStreak streak;
  // The fourth argument points from the streak's start towards the eye at the origin. It turns the
  // ribbon to face the viewer, so the normal is +z.
  streak.setup(V(0, 0, -4), V(1, 0, 0), 2.0f, V(0, 0, 4), 0.1f);
  EXPECT_NEAR(streak.key.normal.z, 1.0f, 1e-6f);
  struct Case {
    double x, y;
    int hit;
    float param;
  };
  // The parameter is the distance along the tail divided by its length, so x = 1 on a tail of 2
  // gives 0.5. Both ends belong to the streak, while 0.001 beyond either misses. Across it, 0.09
  // is inside the half width of 0.1 and 0.11 is outside.
  for (const Case& c : {Case{0.0, 0.0, 1, 0.0f}, Case{2.0, 0.0, 1, 1.0f}, Case{1.0, 0.09, 1, 0.5f},
                        Case{-0.001, 0.0, 0, 0.0f}, Case{2.001, 0.0, 0, 0.0f}, Case{1.0, 0.11, 0, 0.0f}}) {
    RayQuery q = rayAlong(c.x, c.y, 0.0, 0.0f, 0.0f, -1.0f);
    ASSERT_EQ(streak.intersect(q), c.hit) << c.x << "," << c.y;
    if (c.hit) {
      EXPECT_NEAR(q.hit.param, c.param, 1e-6f) << c.x;
    }
  }
  // No tail direction: a zero normal that nothing hits.
  StaticStreak still;
  // A particle at rest has no direction to build a ribbon from. The zero normal makes the leaf
  // unhittable, so no separate flag is needed.
  still.setup(V(0, 0, -4), V(0, 0, 0), 0.0f, V(0, 0, 4), 0.1f);
  EXPECT_EQ(still.key.normal.lengthSqr(), 0.0f);
  RayQuery q = rayAlong(0.0, 0.0, 0.0, 0.0f, 0.0f, -1.0f);
  EXPECT_EQ(still.intersect(q), 0);
  // A moving streak between two keys is hit along its blended ribbon.
  StreakKey a, b;
  a.setup(V(0, 0, -4), V(1, 0, 0), 2.0f, V(0, 0, 4), 0.1f);
  // The second key starts at y = 2 and is 4 long, twice the first.
  b.setup(V(0, 2, -4), V(1, 0, 0), 4.0f, V(0, -2, 4), 0.1f);
  MovingStreak moving;
  moving.setup(a, b, 0.0f, 1.0f);
  // At time 1 the ray meets the second key 3.9 along its length of 4, a parameter of 0.975. At
  // time 0 the same ray misses, as the tail then lies at y = 0 and ends at x = 2.
  RayQuery end = rayAlong(3.9, 2.0, 0.0, 0.0f, 0.0f, -1.0f, 1.0f);
  EXPECT_EQ(moving.intersect(end), 1);
  EXPECT_NEAR(end.hit.param, 3.9f / 4.0f, 1e-3f);
  RayQuery start = rayAlong(3.9, 2.0, 0.0, 0.0f, 0.0f, -1.0f, 0.0f);
  EXPECT_EQ(moving.intersect(start), 0);
}

// ---- top primitives ----

using StaticRegistry = plugin_testing::RecordingRegistry<StaticBox>;
using MovingRegistry = plugin_testing::RecordingRegistry<MovingBox>;

// Per leaf, its id offset from the primitive's base and its key-0 centre (disks) or origin.
template <class Top>
std::map<int, Vector> leafPlaces(const Top& top) {
  std::map<int, Vector> places;
  // The leaves form a linked list that exists only while the primitive is expanded, so expand has
  // to come before this call; otherwise the map is empty.
  for (auto* leaf = top.firstLeaf(); leaf; leaf = leaf->next) {
    Vector p;
    if constexpr (std::is_same_v<Top, StaticDiskTop>) p = leaf->center;
    if constexpr (std::is_same_v<Top, MovingDiskTop>) p = leaf->c0;
    if constexpr (std::is_same_v<Top, StaticStreakTop>) p = leaf->key.origin;
    if constexpr (std::is_same_v<Top, MovingStreakTop>) p = leaf->keys[0].origin;
    // Ids are stored relative to the base, so places from instances with different base ids can be
    // compared.
    places[leaf->id - top.baseId()] = p;
  }
  return places;
}

TEST_F(ParticleTest, OneSampleGivesOneStaticPrimitiveAndFiveSamplesFourMovingOnes) {
  setVectors(plugin, "positions", {V(0, 0, 0), V(0, 0, -5), V(1, 0, -5)});
  setVectors(plugin, "velocities", {V(0, 0, 0), V(1, 0, 0), V(0, 1, 0)});
  setInts(plugin, "ids", {0, 1, 2});
  struct Case {
    int type, samples, staticDisks, movingDisks, staticStreaks, movingStreaks;
  };
  // A single sample makes one static primitive, and n samples make n - 1 moving ones, one between
  // each pair of neighbours. Types 3 and 6 give disks, 4 and 9 streaks.
  for (const Case& c : {Case{6, 1, 1, 0, 0, 0}, Case{6, 5, 0, 4, 0, 0}, Case{3, 3, 0, 2, 0, 0}, Case{9, 1, 0, 0, 1, 0},
                        Case{4, 5, 0, 0, 0, 4}}) {
    setInt(plugin, "render_type", c.type);
    system->frameBegin(&renderer);
    auto* inst = instance<ParticleDynamicInstance>();
    compile(inst, c.samples);
    EXPECT_EQ(inst->staticDisks ? 1 : 0, c.staticDisks) << c.type << " " << c.samples;
    EXPECT_EQ(int(inst->movingDisks.size()), c.movingDisks) << c.type << " " << c.samples;
    EXPECT_EQ(inst->staticStreaks ? 1 : 0, c.staticStreaks) << c.type << " " << c.samples;
    EXPECT_EQ(int(inst->movingStreaks.size()), c.movingStreaks) << c.type << " " << c.samples;
    // The samples are at 0, 0.5 and 1. The first primitive covers 0 to 0.5 and the second goes on
    // from there to 1.
    if (c.samples == 3) {
      EXPECT_EQ(inst->movingDisks[0]->keyTime(0), 0.0f);
      EXPECT_EQ(inst->movingDisks[0]->keyTime(1), 0.5f);
      EXPECT_EQ(inst->movingDisks[1]->keyTime(1), 1.0f);
    }
    inst->clearGeometry(&renderer);
    // Empties the ray server so the next case does not meet primitives of this one.
    server.clearAll();
  }
  // Spheres without a mesh turned into points make the primitive instance; spheres with one the
  // mesh instance. Without a ray server a primitive instance compiles to nothing.
  setInt(plugin, "render_type", 7);
  system->frameBegin(&renderer);
  EXPECT_EQ(system->render_type, 6);
  auto* points = instance<ParticleDynamicInstance>();
  sequence.rayServer = nullptr;
  compile(points, 1);
  // With no ray server the compile stops before it records any samples.
  EXPECT_EQ(points->sampleCount, 0);
  EXPECT_FALSE(points->staticDisks);
  // Put back because the rest of the test and TearDown use the same sequence.
  sequence.rayServer = &server;
  setPlugin(plugin, "mesh", unitSquare("square"));
  // The scene still holds 7; the earlier change to 6 affected only the cached member. With a mesh
  // present, this call therefore settles on spheres.
  system->frameBegin(&renderer);
  instance<ParticleInstance>();
}

TEST_F(ParticleTest, PiecesThatCannotFitAreOneWarningAndNothingRendered) {
  setVectors(plugin, "positions", {V(0, 0, 0), V(0, 0, -5), V(1, 0, -5)});
  setInt(plugin, "render_type", 3);
  // Two particles (element 0 is not one) times 2147483647 make 4294967294 pieces. That is more
  // than a 32-bit int holds, so the product has to be formed in a wider type for the message to
  // show it.
  setInt(plugin, "multi_count", 2147483647);
  system->frameBegin(&renderer);
  // Cleared after frameBegin, so the single expected line must come from the compile.
  progress.lines.clear();
  auto* inst = instance<ParticleDynamicInstance>();
  compile(inst, 1);
  EXPECT_FALSE(inst->staticDisks);
  ASSERT_EQ(progress.lines.size(), 1u);
  EXPECT_EQ(progress.lines[0], "Particle system cloud: 4294967294 particle pieces do not fit in memory; it is not rendered.\n");
}

TEST_F(ParticleTest, DisksAreSizedByTheirCameraDistanceAndFaceTheCamera) {
  // Element 0 has a position of its own here; if it were taken for a particle there would be three
  // leaves and not two.
  setVectors(plugin, "positions", {V(9, 9, 9), V(0, 0, -5), V(0, 0, -10)});
  setInt(plugin, "render_type", 6);
  setFloat(plugin, "point_size", 4.0f);
  system->frameBegin(&renderer);
  auto* inst = instance<ParticleDynamicInstance>();
  // The node's offset moves the particles to x = 1, so the sizes must be based on the transformed
  // positions.
  compile(inst, 1, translation(1.0));
  StaticRegistry registry;
  StaticDiskTop& top = *inst->staticDisks;
  top.expand(&registry, 0);
  ASSERT_EQ(top.leafCount(), 2);
  // The sine of the field of view divided by the image width, the size of one pixel at distance 1.
  const float angle = std::sin(1.0f / 100.0f);
  for (auto* leaf = top.firstLeaf(); leaf; leaf = leaf->next) {
    const float distance = leaf->center.length();
    EXPECT_EQ(leaf->center.x, 1.0f);
    // The point size is a diameter, hence the half. The particle at (1, 0, -5) is about 5.099
    // away, which gives a radius near 0.102. The size grows with distance, so the disk covers the
    // same number of pixels.
    EXPECT_NEAR(std::sqrt(leaf->radius2), 0.5f * 4.0f * distance * angle, 1e-6f);
    // The camera is at the origin, so the direction towards it is the negated centre divided by
    // the distance.
    EXPECT_NEAR(dot(leaf->normal, leaf->center * (-1.0f / distance)), 1.0f, 1e-6f);
  }
  // The bounds hold every disk.
  StaticBox box;
  top.getBBox(box);
  EXPECT_LT(box.pmin[2], -10.0f);
  EXPECT_GT(box.pmax[2], -5.0f);
}

TEST_F(ParticleTest, AMissingParticleKeepsItsIdsAndExpansionsKeepTheirIds) {
  // Particle 20 leaves after the first sample; the others come in another order.
  keep(std::make_unique<TimedVectors>("positions", std::vector<Vector>{V(0, 0, 0), V(0, 0, -5), V(1, 0, -5), V(2, 0, -5)},
                                      std::vector<Vector>{V(0, 0, 0), V(2, 1, -5), V(0, 1, -5)}));
  ASSERT_EQ(set(plugin, params.back().get()), 1);
  keep(std::make_unique<TimedInts>("ids", std::vector<int>{0, 10, 20, 30}, std::vector<int>{0, 30, 10}));
  ASSERT_EQ(set(plugin, params.back().get()), 1);
  setColors("colors", {Color(0, 0, 0), Color(1, 0, 0), Color(0, 1, 0), Color(0, 0, 1)});
  setInt(plugin, "render_type", 6);
  system->frameBegin(&renderer);
  auto* inst = instance<ParticleDynamicInstance>();
  compile(inst, 2);
  ASSERT_EQ(inst->movingDisks.size(), 1u);
  MovingDiskTop& top = *inst->movingDisks[0];
  MovingRegistry registry;
  top.expand(&registry, 0);
  // The first sample has three particles, but a moving leaf needs both keys and id 20 has no
  // second one.
  ASSERT_EQ(top.leafCount(), 2);
  // Ids are reserved for all three particles of the first sample, including the one without a
  // leaf, so the others keep their offsets.
  EXPECT_EQ(registry.reserves, (std::vector<int>{0, 3}));
  const int base = top.baseId();
  EXPECT_EQ(base, 500);
  std::map<int, std::pair<Vector, Vector>> keys;
  // Offsets count the particles of the first sample: 0 is id 10, 1 would be id 20 and 2 is id 30.
  for (auto* leaf = top.firstLeaf(); leaf; leaf = leaf->next) keys[leaf->id - base] = {leaf->c0, leaf->c1};
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].first.x, 0.0f);
  // Id 10 is the second particle of the late list and the first of the early one. Keys are paired
  // by id, so it gets (0, 1, -5) and not the first late position.
  EXPECT_EQ(keys[0].second, V(0, 1, -5));
  EXPECT_EQ(keys[2].first.x, 2.0f);
  EXPECT_EQ(keys[2].second, V(2, 1, -5));
  // A hit on the third particle reads its own colour.
  RayQuery q = rayAlong(2.0, 0.5, 0.0, 0.0f, 0.0f, -1.0f, 0.5f);
  // The ray's time of 0.5 is halfway between the keys, where id 30 is at (2, 0.5, -5), so the ray
  // meets the disk at its centre.
  MovingDisk* third = nullptr;
  for (auto* leaf = top.firstLeaf(); leaf; leaf = leaf->next)
    if (leaf->id == base + 2) third = leaf;
  ASSERT_NE(third, nullptr);
  ASSERT_EQ(third->intersect(q), 1);
  IntersectionData data;
  third->setIntersectionData(q, data);
  // The particle number leaves out element 0 of the lists, so particle 2 finds its colour in
  // element 3, which is blue.
  EXPECT_EQ(data.particleIndex, 2);
  EXPECT_EQ(data.faceIndex, 2);
  EXPECT_EQ(data.objectId, 5);
  NyraContext rc;
  // The shade instance takes the particle number from the context, so the ray result has to be set
  // before a colour is asked for.
  rc.setRayResult(1, &data, 1);
  auto* pp = static_cast<NyraPerParticleDataInterface*>(data.shadeInstance->newInterface(EXT_NYRA_PER_PARTICLE_DATA));
  ASSERT_NE(pp, nullptr);
  Color color;
  pp->getParticleColor(color, rc);
  EXPECT_EQ(color, Color(0, 0, 1));
  // Collapse and expand again: the same ids, no new reservation.
  EXPECT_EQ(top.collapse(&registry, 0), 2 * int(sizeof(MovingDisk)));
  EXPECT_EQ(top.leafCount(), 0);
  EXPECT_EQ(registry.removed.size(), 1u);
  top.expand(&registry, 0);
  std::set<int> again;
  for (auto* leaf = top.firstLeaf(); leaf; leaf = leaf->next) again.insert(leaf->id);
  // Offset 1 stays unused after the second expansion too, so ids that hits have already reported
  // still mean the same particle.
  EXPECT_EQ(again, (std::set<int>{base, base + 2}));
  EXPECT_EQ(registry.reserves.size(), 2u);
}

TEST_F(ParticleTest, SatellitesKeepTheirOffsetsForAnIdInEveryFrameAndAtBothKeys) {
  setVectors(plugin, "positions", {V(0, 0, 0), V(0, 0, -5), V(3, 0, -5)});
  setInts(plugin, "ids", {0, 7, 8});
  setInt(plugin, "render_type", 3);
  setInt(plugin, "multi_count", 4);
  setFloat(plugin, "multi_radius", 0.5f);
  system->frameBegin(&renderer);
  // Each call compiles a new instance and returns the places of its leaves by id offset. The three
  // results can then show that offsets do not depend on the instance or the number of samples.
  auto offsets = [&](int samples) {
    auto* inst = instance<ParticleDynamicInstance>();
    compile(inst, samples);
    std::map<int, std::pair<Vector, Vector>> out;
    if (samples == 1) {
      StaticRegistry registry;
      inst->staticDisks->expand(&registry, 0);
      // The single position is stored twice so that static and moving results have the same shape.
      for (auto [id, p] : leafPlaces(*inst->staticDisks)) out[id] = {p, p};
    } else {
      MovingRegistry registry;
      MovingDiskTop& top = *inst->movingDisks[0];
      top.expand(&registry, 0);
      for (auto* leaf = top.firstLeaf(); leaf; leaf = leaf->next) out[leaf->id - top.baseId()] = {leaf->c0, leaf->c1};
    }
    inst->clearGeometry(&renderer);
    server.clearAll();
    return out;
  };
  const auto first = offsets(1), second = offsets(1), moving = offsets(3);
  // Two particles with a multi_count of 4 give eight leaves; the count includes the particle
  // itself.
  ASSERT_EQ(first.size(), 8u);
  // Seeded with the first particle's id, 7, and not with its place in the list. This keeps the
  // satellites in place when the list is reordered.
  ParticleRandom r(7);
  // Starts at 1 because piece 0 is the particle itself and takes no draws from the stream.
  for (int s = 1; s < 4; ++s) {
    // Three draws per satellite in a fixed order: polar angle, azimuth, and share of the radius.
    // Separate declarators keep that order, which function arguments would not guarantee.
    const float u1 = r.next(), u2 = r.next(), u3 = r.next();
    const double theta = M_PI * u1, phi = 2.0 * M_PI * u2;
    const Vector expected = V(0, 0, -5) + V(float(std::sin(theta) * std::cos(phi)), float(std::sin(theta) * std::sin(phi)),
                                           float(std::cos(theta))) * (0.5f * u3);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(first.at(s).first[k], expected[k], 1e-6f) << s;
  }
  for (auto [id, p] : first) {
    // Exact comparison, unlike the tolerance above: the same id must give the same bits in each
    // compile. The particles do not move, so both keys are equal as well.
    EXPECT_EQ(second.at(id).first, p.first) << id;
    EXPECT_EQ(moving.at(id).first, p.first) << id;
    EXPECT_EQ(moving.at(id).second, p.first) << id;
  }
  // The particle itself and the block of the second particle's satellites.
  EXPECT_EQ(first.at(0).first, V(0, 0, -5));
  // Each particle owns a block of multi_count ids, so the second one starts at offset 4 and its
  // satellites are 5 to 7.
  EXPECT_EQ(first.at(4).first, V(3, 0, -5));
  // Hits on satellites report their parent, and so its data.
  setColors("colors", {Color(0, 0, 0), Color(1, 0, 0), Color(0, 1, 0)});
  auto* inst = instance<ParticleDynamicInstance>();
  compile(inst, 1);
  StaticRegistry registry;
  StaticDiskTop& top = *inst->staticDisks;
  top.expand(&registry, 0);
  ASSERT_EQ(top.leafCount(), 8);
  for (auto* leaf = top.firstLeaf(); leaf; leaf = leaf->next) {
    RayQuery q = rayAlong(0.0, 0.0, 0.0, 0.0f, 0.0f, -1.0f);
    // The hit is filled in by hand, because only the mapping from id to parent is tested and not
    // the intersection.
    q.hit.primitive = leaf;
    q.hit.hitId = leaf->id;
    IntersectionData data;
    leaf->setIntersectionData(q, data);
    // Integer division by the block size: offsets 0 to 3 belong to particle 0 and 4 to 7 to
    // particle 1.
    const int parent = (leaf->id - top.baseId()) / 4;
    EXPECT_EQ(data.particleIndex, parent);
    NyraContext rc;
    rc.setRayResult(1, &data, 1);
    Color color;
    top.shadeInstance.getParticleColor(color, rc);
    EXPECT_EQ(color, parent ? Color(0, 1, 0) : Color(1, 0, 0));
  }
}

TEST_F(ParticleTest, ShadeInstancesReportChannelsAndVelocity) {
  setVectors(plugin, "positions", {V(0, 0, 0), V(0, 0, -5), V(1, 0, -5)});
  setVectors(plugin, "velocities", {V(0, 0, 0), V(1, 0, 0), V(0, 2, 0)});
  // The list ends after the first particle, so particle 1 is expected to read black. The 5s and 9s
  // in the elements 0 must not appear in a result.
  setColors("colors", {Color(5, 5, 5), Color(0.5f, 0, 0)});
  setFloats("age_pp", {9.0f, 1.5f, 2.5f});
  setFloats("user_float_pp_1", {9.0f, 11.0f, 12.0f});
  setInt(plugin, "render_type", 6);
  // A frame half a unit long makes the scaling of velocities visible.
  frame.frameStart = 0.25;
  frame.frameEnd = 0.75;
  system->frameBegin(&renderer);
  auto* inst = instance<ParticleDynamicInstance>();
  // The node's matrix doubles x; its offset moves nothing.
  const TraceTransform tm = makeTransform(Matrix(V(2, 0, 0), V(0, 1, 0), V(0, 0, 1)), TracePoint(4, 5, 6));
  std::vector<TraceTransform> tms(2, tm);
  const double times[2] = {0.25, 0.75};
  inst->compileGeometry(&renderer, tms.data(), times, 2);
  auto& moving = inst->movingDisks[0]->shadeInstance;
  NyraContext rc;
  struct Case {
    int particle;
    Color color;
    float age, user1;
    Vector velocity;
  };
  // The velocity goes through the node's matrix and is multiplied by the frame length: (1, 0, 0)
  // is doubled and then halved, and (0, 2, 0) becomes (0, 1, 0). Particles 2 and -1 are outside
  // the lists and read as black and zero.
  for (const Case& c : {Case{0, Color(0.5f, 0, 0), 1.5f, 11.0f, V(1, 0, 0)}, Case{1, Color(0, 0, 0), 2.5f, 12.0f, V(0, 1, 0)},
                        Case{2, Color(0, 0, 0), 0.0f, 0.0f, V(0, 0, 0)}, Case{-1, Color(0, 0, 0), 0.0f, 0.0f, V(0, 0, 0)}}) {
    rc.isData.particleIndex = c.particle;
    Color color;
    moving.getParticleColor(color, rc);
    EXPECT_EQ(color, c.color) << c.particle;
    EXPECT_EQ(moving.getFloatAttribute(rc, 0), c.age) << c.particle;
    EXPECT_EQ(moving.getFloatAttribute(rc, 3), 0.0f) << c.particle;
    // Attribute numbers are not the indices of ParticleChannels: user_float_pp_1 is floats[3]
    // there but attribute 4 here, and attribute 3 reads 0.
    EXPECT_EQ(moving.getFloatAttribute(rc, 4), c.user1) << c.particle;
    Vector v;
    moving.getVelocity(v, rc);
    EXPECT_EQ(v, c.velocity) << c.particle;
  }
  EXPECT_EQ(moving.getFloatAttribute(rc, 9), 0.0f);
  // A static system reports no velocity.
  auto* still = instance<ParticleDynamicInstance>();
  compile(still, 1);
  rc.isData.particleIndex = 0;
  Vector v;
  still->staticDisks->shadeInstance.getVelocity(v, rc);
  EXPECT_EQ(v, V(0, 0, 0));
}

TEST_F(ParticleTest, PrimaryVisibilityOffClearsTheGBufferFlagOfEveryInstance) {
  setVectors(plugin, "positions", {V(0, 0, 0), V(0, 0, -5)});
  setInt(plugin, "render_type", 6);
  for (int parameter : {1, 0}) {
    setBool(plugin, "primary_visibility", parameter != 0);
    system->frameBegin(&renderer);
    for (int core : {1, 0}) {
      auto* inst = instance<ParticleDynamicInstance>(core);
      // Only the combination of 1 and 1 stays visible; the three others give 0.
      EXPECT_EQ(inst->primaryVisibility, parameter && core ? 1 : 0);
      compile(inst, 1);
      // Needs the compile above, which makes the primitive that carries the shade data.
      EXPECT_EQ(inst->staticDisks->shadeData.getGBufferFlag(nullptr), parameter && core ? 1 : 0);
    }
  }
}

TEST_F(ParticleTest, LeafPoolsServeExpansionsOnManyThreads) {
  // Element 0 is not a particle, so 199 are expected later.
  std::vector<Vector> positions(200, V(0, 0, -5));
  for (size_t i = 0; i < positions.size(); ++i) positions[i].x = float(i) * 0.01f;
  setVectors(plugin, "positions", positions);
  setInt(plugin, "render_type", 6);
  system->frameBegin(&renderer);
  std::vector<ParticleDynamicInstance*> instances;
  for (int i = 0; i < 4; ++i) {
    instances.push_back(instance<ParticleDynamicInstance>());
    // The instances are all compiled on this thread; only expansion and collapse run in parallel.
    compile(instances.back(), 1);
  }
  std::vector<std::thread> threads;
  // Has its full size before the threads start, and each thread writes only its own element, so no
  // lock is needed.
  std::vector<int> counts(instances.size(), 0);
  for (size_t i = 0; i < instances.size(); ++i) {
    // The index is captured by value because the loop variable changes while the thread runs. The
    // rest is captured by reference and outlives the threads, which are joined below.
    threads.emplace_back([&, i] {
      // Each thread records into a registry of its own, so the test adds no sharing between
      // threads through the registry.
      StaticRegistry registry;
      StaticDiskTop& top = *instances[i]->staticDisks;
      for (int round = 0; round < 20; ++round) {
        top.expand(&registry, int(i));
        counts[i] = top.leafCount();
        top.collapse(&registry, int(i));
      }
      // Leaves the primitive expanded, so its leaves can be examined after the join.
      top.expand(&registry, int(i));
    });
  }
  // Must come before the counts and leaves are read.
  for (auto& t : threads) t.join();
  for (size_t i = 0; i < instances.size(); ++i) {
    EXPECT_EQ(counts[i], 199);
    // The map is keyed by id, so 199 entries also prove that no two leaves share one.
    EXPECT_EQ(leafPlaces(*instances[i]->staticDisks).size(), 199u);
  }
}

// ---- mesh copies ----

TEST_F(ParticleTest, SpheresAndSpritesCopyTheMeshToEveryParticle) {
  setPlugin(plugin, "mesh", unitSquare("square"));
  setVectors(plugin, "positions", {V(9, 9, 9), V(0, 0, -5), V(3, 0, -5)});
  // Too short for the second particle: it takes radius 0.5.
  setFloats("radii", {0.0f, 2.0f});
  // Sprites of 2 by 2 have half axes of length 1, which map the mesh's square onto itself.
  setFloat(plugin, "sprite_size_x", 2.0f);
  setFloat(plugin, "sprite_size_y", 2.0f);
  struct Probe {
    float x, y;
    int particle;  // -1: no hit
  };
  struct Case {
    int type;
    float mirror;
    std::vector<Probe> probes;
  };
  // The square's edge is 1 from its centre. With radius 2 the first copy ends at x = 2, between
  // the probes 1.9 and 2.1; with radius 0.5 the second ends at 3.5. Sprites ignore the radii and
  // end at 1 and 4. The mirrored node puts the same copies at negative x.
  for (const Case& c : {Case{7, 1.0f, {{1.9f, 1.9f, 0}, {2.1f, 1.9f, -1}, {3.4f, 0.4f, 1}, {3.6f, 0.4f, -1}}},
                        Case{8, 1.0f, {{0.9f, 0.9f, 0}, {1.1f, 0.9f, -1}, {3.9f, 0.9f, 1}, {4.1f, 0.9f, -1}}},
                        Case{7, -1.0f, {{-1.9f, 1.9f, 0}, {-2.1f, 1.9f, -1}, {-3.4f, 0.4f, 1}}}}) {
    setInt(plugin, "render_type", c.type);
    system->frameBegin(&renderer);
    auto* inst = instance<ParticleInstance>();
    compile(inst, 1, makeTransform(Matrix(V(c.mirror, 0, 0), V(0, 1, 0), V(0, 0, 1)), TracePoint(0, 0, 0)));
    ASSERT_TRUE(inst->staticGen);
    EXPECT_EQ(inst->staticGen->faces(), 2);
    // The ray server has to be built after the compile and before the first cast.
    build();
    for (const Probe& p : c.probes) {
      IntersectionData data;
      const bool hit = cast(TracePoint(p.x, p.y, 0.0), V(0, 0, -1), data);
      ASSERT_EQ(hit, p.particle >= 0) << c.type << " " << c.mirror << " " << p.x;
      if (!hit) continue;
      // A hit reports which copy it met, not which triangle of the mesh.
      EXPECT_EQ(data.particleIndex, p.particle);
      EXPECT_NEAR(data.distance, 5.0, 1e-5);
      EXPECT_EQ(data.objectId, 5);
      // The geometric normal points to +z like the mesh's, mirrored or not; sprites shade with it.
      EXPECT_GT(data.gnormal.z, 0.0f) << c.type << " " << c.mirror;
      if (c.type == 8) {
        EXPECT_EQ(data.normal, data.gnormal);
      }
    }
    inst->clearGeometry(&renderer);
    server.clearAll();
  }
}

TEST_F(ParticleTest, MovingCopiesFollowTheirIdsAndWithoutMeshInformationNothingIsMade) {
  setPlugin(plugin, "mesh", unitSquare("square"));
  keep(std::make_unique<TimedVectors>("positions", std::vector<Vector>{V(0, 0, 0), V(0, 0, -5), V(3, 0, -5)},
                                      std::vector<Vector>{V(0, 0, 0), V(3, 2, -5), V(0, 2, -5)}));
  ASSERT_EQ(set(plugin, params.back().get()), 1);
  keep(std::make_unique<TimedInts>("ids", std::vector<int>{0, 4, 6}, std::vector<int>{0, 6, 4}));
  ASSERT_EQ(set(plugin, params.back().get()), 1);
  // One list serves both samples. Equal radii keep the size of the copies constant while the order
  // of the ids changes.
  setFloats("radii", {0.0f, 0.5f, 0.5f});
  setInt(plugin, "render_type", 7);
  system->frameBegin(&renderer);
  auto* inst = instance<ParticleInstance>();
  compile(inst, 2);
  // Two samples make a single moving generator that spans the whole frame.
  ASSERT_EQ(inst->movingGens.size(), 1u);
  build();
  struct Probe {
    float x, y, time;
    int particle;
  };
  // Id 4 moves from (0, 0) to (0, 2) and id 6 from (3, 0) to (3, 2), though their order swaps in
  // the second sample. The particle number follows the first sample, so id 4 stays 0. In the last
  // probe the copies have moved up to y = 2, with lower edges at 1.5, so y = 0.25 misses.
  for (const Probe& p : {Probe{0.25f, 0.25f, 0.0f, 0}, Probe{3.25f, 0.25f, 0.0f, 1}, Probe{0.25f, 2.25f, 1.0f, 0},
                         Probe{3.25f, 2.25f, 1.0f, 1}, Probe{0.25f, 0.25f, 1.0f, -1}}) {
    IntersectionData data;
    const bool hit = cast(TracePoint(p.x, p.y, 0.0), V(0, 0, -1), data, p.time);
    ASSERT_EQ(hit, p.particle >= 0) << p.x << "," << p.y << " at " << p.time;
    if (hit) {
      EXPECT_EQ(data.particleIndex, p.particle) << p.x << "," << p.y << " at " << p.time;
    }
  }
  // Packet hits are filled lane by lane as single hits.
  struct Lanes : PacketHits {
    void getLaneHit(int lane, RayQuery& ray, IntersectionData&) override {
      ray = RayQuery();
      ray.time = 1.0f;
      // The first face of copy number lane. With two faces per copy, lane 1 has the id base + 2,
      // which divided by the faces is particle 1.
      ray.hit.hitId = base + lane * faces;
      ray.hit.distance = 5.0;
    }
    void setLaneRecord(int lane, const IntersectionData& data) override { particles[lane] = data.particleIndex; }
    int base = 0, faces = 0;
    // Starts at -1, so a lane that is never filled differs from particle 0.
    int particles[2] = {-1, -1};
  } lanes;
  MovingParticleGeomGen& gen = *inst->movingGens[0];
  lanes.base = gen.baseId();
  lanes.faces = gen.faces();
  // Lists the lanes to fill, here both of them.
  const uint8_t which[2] = {0, 1};
  gen.setIntersectionDataPacket(lanes, which, 2);
  EXPECT_EQ(lanes.particles[0], 0);
  EXPECT_EQ(lanes.particles[1], 1);
  inst->clearGeometry(&renderer);
  server.clearAll();
  // Once made for a mesh, an instance whose mesh is gone compiles to nothing.
  setPlugin(plugin, "mesh", nullptr);
  // Settles the system on points, but inst keeps the class it was created with, so it has to cope
  // with missing mesh information by itself.
  system->frameBegin(&renderer);
  compile(inst, 1);
  EXPECT_FALSE(inst->staticGen);
  EXPECT_TRUE(inst->movingGens.empty());
}

}  // namespace
