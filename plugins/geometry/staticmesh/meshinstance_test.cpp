// Mesh instances of GeomStaticMesh compiled into a ray server and hit by rays: copied and dynamic
// geometry, one sample and motion intervals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/records.h"
#include "core/renderer.h"
#include "core/shading/services.h"
#include "core/testing/record_renderer.h"
#include "plugins/geometry/meshbase/meshinstance.h"
#include "raytrees/dynhandler.h"
#include "sdk/params/list_params.h"
#include "sdk/params/params.h"
#include "sdk/plugman/advanced_plugin_manager.h"
#include "sdk/utils/thread_manager.h"

using namespace NUtils;

namespace {

using NUtils::testing::RecordRenderer;

Vector V(float x, float y, float z) { return Vector(x, y, z); }

// c0, c1 and c2 are where the object's x, y and z axes land in the world, so a point (x, y, z)
// goes to x * c0 + y * c1 + z * c2 + offs.
TraceTransform transform(const Vector& c0, const Vector& c1, const Vector& c2, const Vector& offs) {
  return TraceTransform(Transform(Matrix(c0, c1, c2), offs));
}
TraceTransform translation(float x) {
  return transform(V(1, 0, 0), V(0, 1, 0), V(0, 0, 1), V(x, 0, 0));
}

// Divides by the length without a test for zero, so the argument must not be the zero vector.
Vector unit(const Vector& v) { return v / v.length(); }

// The tolerance is absolute and applies to each component on its own, so directions should be
// brought to unit length before they are compared.
void expectNear(const Vector& v, const Vector& e, float eps = 1e-5f) {
  EXPECT_NEAR(v.x, e.x, eps);
  EXPECT_NEAR(v.y, e.y, eps);
  EXPECT_NEAR(v.z, e.z, eps);
}

// SetUp makes one quad mesh plug-in, and the tests make instances of it, compile them into the
// hosted server, build the server's trees and then cast rays. That order matters: a cast before
// build has no finished trees to search.
class MeshInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The plug-in library is looked up in the directory this variable names. When an ASSERT here
    // fails, gtest skips the test body but still runs TearDown, where the empty instance list
    // keeps the null source from being used.
    const char* dir = std::getenv("NYRA_PLUGIN_DIR");
    ASSERT_NE(dir, nullptr);
    ASSERT_TRUE(manager.load_library((std::string(dir) + "/nyra_GeomStaticMesh.so").c_str()));
    mesh = manager.new_plugin("GeomStaticMesh", L"quad");
    ASSERT_NE(mesh, nullptr);
    mesh->setName("quad");
    source = static_cast<StaticGeomSourceInterface*>(mesh->newInterface(EXT_STATIC_GEOM_SOURCE));
    ASSERT_NE(source, nullptr);
    // The unit square in z = 0 as two faces, a normal per vertex, uvw = the vertex's x and y.
    setVectors("vertices", {V(0, 0, 0), V(1, 0, 0), V(1, 1, 0), V(0, 1, 0)});
    // Face 0 is the triangle below the diagonal (x > y) and face 1 the one above it. Both run
    // counterclockwise seen from +z, so their geometric normals point to +z.
    setInts("faces", {0, 1, 2, 0, 2, 3});
    // The four normals differ, so an interpolated normal shows whether the right vertices and
    // weights were used.
    setVectors("normals", {unit(V(-1, 0, 4)), unit(V(1, 0, 4)), unit(V(0, 1, 4)), unit(V(0, -1, 4))});
    setInts("faceNormals", {0, 1, 2, 0, 2, 3});
    auto channels = std::make_unique<MapChannelParam>("map_channels");
    NUtils::MapChannel c;
    // Channel 1 is the only one the mesh has; the tests ask for channels 5 and 7 to see how a
    // missing one is answered.
    c.idx = 1;
    for (const Vector& v : {V(0, 0, 0), V(1, 0, 0), V(1, 1, 0), V(0, 1, 0)}) c.verts.append(v);
    for (int f : {0, 1, 2, 0, 2, 3}) c.faces.append(f);
    channels->addChannel(c);
    set(std::move(channels));
    // The sequence, which the renderer refers to, and the services, which the ray contexts use,
    // must name the same server. Otherwise geometry would be compiled into one server and rays
    // traced through another.
    sequence.rayServer = &server;
    services.rayServer = &server;
  }
  void TearDown() override {
    // The ray server gives up the dynamic meshes' parts before the instances go.
    server.clearAll();
    // Many tests have already cleared their instances, so clearGeometry gets a second call here
    // and has to accept an instance with nothing left to clear.
    for (NyraStaticGeometry* g : instances) {
      g->clearGeometry(&renderer);
      source->deleteInstance(g);
    }
    // The plug-ins go last because the source that deletes the instances belongs to one of them.
    manager.clear();
  }

  template <class P>
  void set(std::unique_ptr<P> p) {
    // A failed ASSERT leaves only this helper, not the test that called it, so the test body
    // carries on.
    ASSERT_EQ(mesh->setParameter(p.get()), 1);
    // The plug-in was handed a raw pointer. Keeping the parameter here leaves that pointer valid
    // until the fixture is destroyed, which is after TearDown has cleared the plug-ins.
    params.push_back(std::move(p));
  }
  // An empty list is allowed and sets a parameter of count 0, which is how a test takes the
  // normals away again.
  void setVectors(const char* name, const std::vector<Vector>& values) {
    auto p = std::make_unique<DefVectorListParam>(name);
    p->setCount(int(values.size()));
    for (size_t i = 0; i < values.size(); ++i) (*p)[int(i)] = values[i];
    set(std::move(p));
  }
  void setInts(const char* name, const std::vector<int>& values) {
    auto p = std::make_unique<DefIntListParam>(name);
    p->setCount(int(values.size()));
    for (size_t i = 0; i < values.size(); ++i) (*p)[int(i)] = values[i];
    set(std::move(p));
  }
  // The fixture has no call that turns this off again, so tests that try both kinds of geometry
  // must run the copied one first and make a new instance after the switch.
  void setDynamic() { set(std::make_unique<DefIntParam>("dynamic_geometry", 1)); }

  MeshInstance* newInstance(const char* userAttributes = nullptr) {
    // The checks look for two of these numbers again: 17 comes back as the node key and 5 as the
    // object id of a hit. The identity transform makes base space the same as object space.
    NyraStaticGeometry* g = source->newInstance(nullptr, nullptr, 17, nullptr, nullptr, translation(0), 5,
                                                userAttributes, 1);
    instances.push_back(g);
    // The cast is unchecked and relies on the source making MeshInstance objects; the tests need
    // the type to look at its fields.
    return static_cast<MeshInstance*>(g);
  }
  // Only the number of transforms is passed on, so times must hold at least as many entries as
  // tms.
  void compile(MeshInstance* inst, const std::vector<TraceTransform>& tms, const std::vector<double>& times) {
    inst->compileGeometry(&renderer, tms.data(), times.data(), int(tms.size()));
  }
  // The hosted ray server expands the dynamic meshes with its own handler.
  void build(MeshInstance*, int threads = 1) { server.buildAccelerators(threads, nullptr, nullptr, nullptr); }
  // A ray down the z axis through (x, y) at a time, traced and filled as the core does.
  bool cast(float x, float y, float time, NyraContext& rc, IntersectionData& data) {
    // Thread index 0 suits tests that trace from one thread. Tests with several threads set up
    // their own contexts, each with its own index.
    rc.init(&services, 0);
    rc.core = &renderer;
    // The ray starts at z = 10, so a hit at height z has distance 10 - z: the rotated quad at z =
    // 5 gives 5.
    rc.setRay(TracePoint(x, y, 10.0), V(0.0f, 0.0f, -1.0f), 0.0, 1e18);
    // This is a fraction of the frame, while compile takes times on the frame's own scale. With a
    // frame from 10 to 11, the fraction 0.5 meets the sample at 10.5.
    rc.timeFraction = time;
    if (!rc.findIntersection(rc, data)) return false;
    // The checks read rc.point and rc.backSide afterwards, so the hit has to be entered in the
    // context first. On a miss this step is skipped and the context holds no hit point.
    rc.setRayResult(true, &data, 0);
    return true;
  }

  AdvancedPluginManager manager;
  NyraPlugin* mesh = nullptr;
  StaticGeomSourceInterface* source = nullptr;
  std::vector<std::unique_ptr<NyraPluginParameter>> params;
  std::vector<NyraStaticGeometry*> instances;
  HostedRayServer server;
  NyraSequenceData sequence;
  // Declared after the sequence whose address it takes. Members are destroyed in reverse order, so
  // the renderer goes before the sequence does.
  RecordRenderer renderer{&sequence};
  ShadingServices services;
};

// Rotated a quarter turn about z, scaled by 2, moved to (10, 0, 5): object (x, y, 0) lies at
// world (10 - 2y, 2x, 5).
TraceTransform rotated() { return transform(V(0, 2, 0), V(-2, 0, 0), V(0, 0, 2), V(10, 0, 5)); }

// Expects the ray at world (9.6, 1.4) on the rotated quad. From 10 - 2y = 9.6 and 2x = 1.4 the
// object point is (0.7, 0.2), where face 0 has the weights 1 - x = 0.3, x - y = 0.5 and y = 0.2.
void checkStaticHit(MeshInstance* inst, const NyraContext& rc, const IntersectionData& data) {
  EXPECT_NEAR(data.distance, 5.0, 1e-5);
  EXPECT_EQ(data.faceIndex, 0);
  EXPECT_NEAR(data.weights[0], 0.3f, 1e-5f);
  EXPECT_NEAR(data.weights[1], 0.5f, 1e-5f);
  EXPECT_NEAR(data.weights[2], 0.2f, 1e-5f);
  // Only the direction is checked; the length of the normal is left open, as the instance is
  // scaled.
  expectNear(unit(data.gnormal), V(0, 0, 1));
  // The interpolated object normal (-0.3 + 0.5, 0.2, 4) / ~4 taken by the rotation.
  const Vector n = unit(V(-1, 0, 4)) * 0.3f + unit(V(1, 0, 4)) * 0.5f + unit(V(0, 1, 4)) * 0.2f;
  // The quarter turn takes (x, y, z) to (-y, x, z), and a uniform scale does not change a normal's
  // direction.
  expectNear(unit(data.normal), unit(V(-n.y, n.x, n.z)));
  EXPECT_EQ(data.objectId, 5);
  ASSERT_NE(data.shadeData, nullptr);
  auto* mapped = static_cast<MappedSurface*>(data.shadeData->newInterface(EXT_MAPPED_SURFACE));
  ASSERT_NE(mapped, nullptr);
  Vector uvw;
  mapped->getUVW(uvw, rc, 1);
  expectNear(uvw, V(0.7f, 0.2f, 0.0f));
  // The hit must carry the very objects the instance gives for this context, so pointers are
  // compared and not contents.
  EXPECT_EQ(data.shadeDataInterface, inst->getShadeData(rc));
  EXPECT_EQ(data.shadeInstance, inst->getShadeInstance(rc));
  // The shade instance takes the hit back to object space.
  auto* object = static_cast<ObjectShadeInstance*>(data.shadeInstance->newInterface(EXT_OBJECT_SHADE_INSTANCE));
  ASSERT_NE(object, nullptr);
  Vector p;
  object->getObjectPoint(p, rc);
  expectNear(p, V(0.7f, 0.2f, 0.0f));
  object->worldToObjectPoint(p, rc, rc.point.toVector());
  expectNear(p, V(0.7f, 0.2f, 0.0f));
}

TEST_F(MeshInstanceTest, OneSampleHitsGiveFaceWeightsNormalsAndUVW) {
  for (bool dynamic : {false, true}) {
    SCOPED_TRACE(dynamic ? "dynamic" : "copied");
    if (dynamic) setDynamic();
    // One attribute has a value and one is empty, to show further down that an empty value is
    // answered like an absent name.
    MeshInstance* inst = newInstance("tag=blue;empty=");
    compile(inst, {rotated()}, {0.0});
    // Copied geometry lives in a generator and dynamic geometry in a mesh primitive. One sample
    // fills exactly one of the two and none of the moving lists.
    EXPECT_EQ(inst->staticGenerator != nullptr, !dynamic);
    EXPECT_EQ(inst->staticDMesh != nullptr, dynamic);
    EXPECT_TRUE(inst->movingGenerators.empty());
    build(inst);
    NyraContext rc;
    IntersectionData data;
    ASSERT_TRUE(cast(10.0f - 0.4f, 1.4f, 0.0f, rc, data));
    checkStaticHit(inst, rc, data);
    // The other face, and a miss beside the quad.
    ASSERT_TRUE(cast(10.0f - 1.6f, 0.4f, 0.0f, rc, data));
    // World (8.4, 0.4) is object (0.2, 0.8), which lies above the diagonal and so in face 1.
    EXPECT_EQ(data.faceIndex, 1);
    // The quad covers world x from 8 to 10, so 12.5 misses. The same data is passed in, and the
    // lookup below still uses the shade data of the hit before, so a miss must leave that field
    // alone.
    EXPECT_FALSE(cast(12.5f, 1.0f, 0.0f, rc, data));

    auto* defaults = static_cast<DefaultNyraShadeData*>(data.shadeData->newInterface(EXT_DEFAULT_SHADE_DATA));
    ASSERT_NE(defaults, nullptr);
    EXPECT_EQ(defaults->getNodeKey(&rc), 17);
    EXPECT_EQ(defaults->getMtlID(rc), 0);
    EXPECT_STREQ(defaults->getUserAttribute("tag"), "blue");
    EXPECT_EQ(defaults->getUserAttribute("empty"), nullptr);
    EXPECT_EQ(defaults->getUserAttribute("absent"), nullptr);
    EXPECT_EQ(data.shadeData->newInterface(EXT_BSDF), nullptr);

    // The server lets go of the geometry before the instance frees it, and the next pass starts
    // with an empty server.
    server.clearAll();
    inst->clearGeometry(&renderer);
  }
}

TEST_F(MeshInstanceTest, ShadeInstanceAnswersInBaseSpaceAndWithoutAReferenceMesh) {
  MeshInstance* inst = newInstance();
  compile(inst, {rotated()}, {0.0});
  build(inst);
  NyraContext rc;
  IntersectionData data;
  ASSERT_TRUE(cast(10.0f - 0.4f, 1.4f, 0.0f, rc, data));
  PluginBase* si = data.shadeInstance;
  EXPECT_EQ(si->newInterface(EXT_REFERENCED_SURFACE), nullptr);
  auto* base = static_cast<DefaultNyraShadeInstance*>(si->newInterface(EXT_DEFAULT_SHADE_INSTANCE));
  ASSERT_NE(base, nullptr);
  // The node's base transform is the identity: base space is object space; flag 1 is the world.
  Vector v;
  // Flag 0 asks for base space, so world (9.6, 1.4, 5) comes back as object point (0.7, 0.2, 0).
  base->getBasePoint(v, rc, 0);
  expectNear(v, V(0.7f, 0.2f, 0.0f));
  base->getBasePoint(v, rc, 1);
  expectNear(v, V(9.6f, 1.4f, 5.0f));
  base->getBaseGeomNormal(v, rc, 0);
  expectNear(v, V(0, 0, 1));
  // The direction keeps unit length although the instance scales by 2, and a turn about z leaves
  // it along -z.
  base->getBaseDirection(v, rc, 0);
  expectNear(v, V(0, 0, -1));
  // Seen from behind the normals turn, the direction does not.
  rc.backSide = 1;
  base->getBaseGeomNormal(v, rc, 0);
  expectNear(v, V(0, 0, -1));
  base->getBaseDirection(v, rc, 0);
  expectNear(v, V(0, 0, -1));
  // The queries that follow reuse this context, so the front side is put back.
  rc.backSide = 0;
  auto* object = static_cast<ObjectShadeInstance*>(si->newInterface(EXT_OBJECT_SHADE_INSTANCE));
  object->objectToWorldPoint(v, rc, V(0.7f, 0.2f, 0.0f));
  expectNear(v, V(9.6f, 1.4f, 5.0f));
  // Unlike the direction above, a vector keeps the scale: world (0, 2, 0) is the image of the
  // object's x axis and comes back as (1, 0, 0).
  object->worldToObjectVector(v, rc, V(0, 2, 0));
  expectNear(v, V(1, 0, 0));
  Vector velocity;
  // One sample has no motion, so the velocity has to be zero and not left unset.
  object->getVelocity(velocity, rc);
  expectNear(velocity, V(0, 0, 0));

  // The hit's uvw, in the uv tree's convention (v counted from the top), maps back to the hit.
  IntersectionData back;
  // With v counted from the top, 0.8 stands for y = 1 - 0.8 = 0.2, which is the point the ray hit
  // at world (9.6, 1.4).
  ASSERT_EQ(inst->invertMapping(1, V(0.7f, 0.8f, 0.0f), back), 1);
  EXPECT_EQ(back.faceIndex, 0);
  EXPECT_EQ(back.hitId, data.hitId);
  EXPECT_EQ(back.shadeData, data.shadeData);
  EXPECT_NEAR(back.point.x, 9.6, 1e-5);
  EXPECT_NEAR(back.point.y, 1.4, 1e-5);
  // The mesh has no channel 5. The call reports 0 and must also reset the shade data left in back
  // by the successful call before it.
  EXPECT_EQ(inst->invertMapping(5, V(0.7f, 0.2f, 0.0f), back), 0);
  EXPECT_EQ(back.shadeData, nullptr);
}

TEST_F(MeshInstanceTest, PrimaryVisibilityOfThePlugInWins) {
  set(std::make_unique<DefIntParam>("primary_visibility", 0));
  // The parameter is set before frameBegin and the instance is made after it, because the value is
  // expected in the instance as soon as it exists, before any compile.
  mesh->frameBegin(&renderer);
  MeshInstance* inst = newInstance();
  EXPECT_EQ(inst->primaryVisibility, 0);
  compile(inst, {translation(0)}, {0.0});
  // No trees are built here: the shade data can be asked for by time once the samples are
  // compiled.
  auto* defaults = static_cast<DefaultNyraShadeData*>(inst->getShadeDataAtTime(0.0)->newInterface(EXT_DEFAULT_SHADE_DATA));
  ASSERT_NE(defaults, nullptr);
  EXPECT_EQ(defaults->getGBufferFlag(nullptr), 0);
}

// An environment geometry with a ray server of its own, counting the contributors that report.
class TestEnvironmentGeometry : public SequenceDataEnvironmentGeometry {
 public:
  PluginBase* getPlugin() override { return nullptr; }
  // A separate server lets the test tell the faces sent to the environment from those sent to the
  // main scene.
  RayServerInterface* getRayServer() override { return &server; }
  void contributorDone() override { ++reported; }
  void traceEnvironment(NyraContext&) override {}
  DefaultRayServer server;
  int reported = 0;
};

// The copied faces go to the environment geometry's server too, and the instance reports once a
// frame as one of its contributors, which the environment waits for before it builds its server.
TEST_F(MeshInstanceTest, EnvironmentGeometryGetsTheCopiedFacesToo) {
  // Counts both trees because one sample puts its faces in the static tree while moving samples
  // put theirs in the motion blur tree.
  auto faces = [](DefaultRayServer& s) { return s.staticTree().faces.count() + s.motionBlurTree().triangles.count(); };
  // Without the sequence's environment geometry the faces go to the main server only.
  set(std::make_unique<DefIntParam>("environment_geometry", 1));
  MeshInstance* inst = newInstance();
  compile(inst, {translation(0)}, {0.0});
  EXPECT_EQ(faces(server), 2);
  server.clearAll();
  inst->clearGeometry(&renderer);

  TestEnvironmentGeometry env;
  // The sequence outlives env, which is local to this test, so the interface has to be removed
  // again before the test ends.
  ASSERT_EQ(sequence.addInterface(&env, 0), 1);
  for (int samples : {1, 3}) {
    SCOPED_TRACE(samples);
    std::vector<TraceTransform> tms;
    std::vector<double> times;
    for (int i = 0; i < samples; ++i) {
      // Each sample moves one unit further, so three samples give true motion and are not folded
      // into still geometry.
      tms.push_back(translation(float(i)));
      times.push_back(double(i));
    }
    env.reported = 0;
    compile(inst, tms, times);
    // Three samples make two intervals, and each interval holds both faces, giving 2 * 2 = 4; one
    // sample gives 2.
    EXPECT_EQ(faces(server), 2 * (samples == 1 ? 1 : samples - 1));
    EXPECT_EQ(faces(env.server), faces(server));
    // The report comes once per compile, however many intervals were built. A second report would
    // make the count of finished contributors wrong.
    EXPECT_EQ(env.reported, 1);
    server.clearAll();
    inst->clearGeometry(&renderer);
    env.server.clearAll();
  }
  // Dynamic geometry ignores the flag.
  setDynamic();
  MeshInstance* dynamic = newInstance();
  env.reported = 0;
  compile(dynamic, {translation(0)}, {0.0});
  // The loop above emptied the environment's server after its last pass, so a face found here
  // could only come from the dynamic instance.
  EXPECT_EQ(faces(env.server), 0);
  EXPECT_EQ(env.reported, 0);
  dynamic->clearGeometry(&renderer);
  sequence.removeInterface(&env);
}

TEST_F(MeshInstanceTest, MirroredInstanceKeepsTheGeometricNormalOfTheSurface) {
  // Negating one axis gives the matrix a negative determinant, which reverses the winding of the
  // faces in the world. A normal taken from the transformed corners alone would point to -z.
  const TraceTransform mirror = transform(V(-1, 0, 0), V(0, 1, 0), V(0, 0, 1), V(0, 0, 0));
  for (bool dynamic : {false, true}) {
    SCOPED_TRACE(dynamic ? "dynamic" : "copied");
    if (dynamic) setDynamic();
    for (const TraceTransform& tm : {translation(0), mirror}) {
      MeshInstance* inst = newInstance();
      compile(inst, {tm}, {0.0});
      build(inst);
      // The x component of the first axis is -1 for the mirror and 1 for the identity.
      const bool mirrored = tm.m.f[0].x < 0;
      EXPECT_EQ(inst->mirrored, mirrored ? 1 : 0);
      NyraContext rc;
      IntersectionData data;
      // The mirror takes object (0.7, 0.2) to world (-0.7, 0.2), so both passes hit the same point
      // of face 0.
      ASSERT_TRUE(cast(mirrored ? -0.7f : 0.7f, 0.2f, 0.0f, rc, data));
      EXPECT_EQ(data.faceIndex, 0);
      // Relative to the surface (whose normals point to +z) both point the same way.
      expectNear(unit(data.gnormal), V(0, 0, 1));
      EXPECT_GT(dot(data.gnormal, data.normal), 0.0);
      // The ray comes from the side the normals point to, so a mirrored instance must not be taken
      // for one seen from behind.
      EXPECT_EQ(rc.backSide, 0);
      server.clearAll();
      inst->clearGeometry(&renderer);
    }
  }
}

// Three samples: translations 0, 2 and 6 at times 0, 0.5 and 1 (the second interval moves twice
// as fast). A ray through object point (0.5, 0.25) follows the motion.
float motionX(float t) { return t < 0.5f ? 4.0f * t : 2.0f + 8.0f * (t - 0.5f); }

TEST_F(MeshInstanceTest, MotionSamplesServeEveryTimeByItsInterval) {
  for (bool dynamic : {false, true}) {
    SCOPED_TRACE(dynamic ? "dynamic" : "copied");
    if (dynamic) setDynamic();
    // A frame that does not start at 0 shows whether frame times and frame fractions are kept
    // apart: fraction 0.5 is time 10.5 here.
    renderer.getFrameData().frameStart = 10.0;
    renderer.getFrameData().frameEnd = 11.0;
    MeshInstance* inst = newInstance();
    compile(inst, {translation(0), translation(2), translation(6)}, {10.0, 10.5, 11.0});
    // Three samples make two intervals, each with shade data of its own.
    ASSERT_EQ(inst->intervalShadeData.size(), 2u);
    EXPECT_EQ(dynamic ? inst->movingDMeshes.size() : inst->movingGenerators.size(), 2u);
    build(inst);
    struct Case {
      float time;
      int interval;
    };
    // A time on the inner sample belongs to the later interval, so 0.5 expects interval 1. The
    // end, 1.0, has no later interval and stays in the last one.
    for (const Case& c : {Case{0.0f, 0}, Case{0.25f, 0}, Case{0.49f, 0}, Case{0.5f, 1}, Case{0.75f, 1}, Case{1.0f, 1}}) {
      SCOPED_TRACE(c.time);
      NyraContext rc;
      IntersectionData data;
      // The ray is moved with the quad: at 0.25 it goes through x = 1 + 0.5 = 1.5, which is object
      // x = 0.5 again.
      ASSERT_TRUE(cast(motionX(c.time) + 0.5f, 0.25f, c.time, rc, data));
      EXPECT_NEAR(data.distance, 10.0, 1e-4);
      EXPECT_EQ(data.faceIndex, 0);
      // Object point (0.5, 0.25) on face 0 has the weights 1 - x = 0.5, x - y = 0.25 and y = 0.25,
      // whatever the time.
      EXPECT_NEAR(data.weights[0], 0.5f, 1e-4f);
      EXPECT_NEAR(data.weights[1], 0.25f, 1e-4f);
      EXPECT_NEAR(data.weights[2], 0.25f, 1e-4f);
      expectNear(unit(data.gnormal), V(0, 0, 1));
      // This choice goes by the ray's time alone, so it is exact at 0.5 too, where the interval of
      // the geometry that was hit is left open.
      EXPECT_EQ(inst->getShadeData(rc), inst->intervalShadeData[size_t(c.interval)]->asShadeData());
      // Where two intervals meet either one's geometry may take the hit; elsewhere its own.
      if (c.time != 0.5f) {
        EXPECT_EQ(data.shadeDataInterface, inst->intervalShadeData[size_t(c.interval)]->asShadeData());
        EXPECT_EQ(data.shadeInstance, inst->getShadeInstance(rc));
      }
      auto* object = static_cast<ObjectShadeInstance*>(data.shadeInstance->newInterface(EXT_OBJECT_SHADE_INSTANCE));
      Vector p;
      // The way back to object space must use the transform blended for the ray's time; using a
      // sample's own transform would leave the offset of the motion in the result.
      object->worldToObjectPoint(p, rc, rc.point.toVector());
      expectNear(p, V(0.5f, 0.25f, 0.0f), 1e-4f);
      // The hit point's motion over the frame window (one time unit): 4 per unit, then 8.
      if (c.time != 0.5f) {
        Vector velocity;
        object->getVelocity(velocity, rc);
        expectNear(velocity, V(c.interval ? 8.0f : 4.0f, 0, 0), 1e-4f);
      }
    }
    // The blend of interval 1 at 0.75 is half way between its samples.
    NyraContext rc;
    // The time lies at (0.75 - 0.5) / (1 - 0.5) = 0.5 of the interval; the blend counts within the
    // interval and not over the whole frame.
    rc.timeFraction = 0.75;
    EXPECT_FLOAT_EQ(inst->intervalShadeData[1]->blend(rc), 0.5f);
    auto* query = static_cast<QueryShadeDataInterface*>(inst->newInterface(EXT_QUERY_SHADA_DATA));
    ASSERT_NE(query, nullptr);
    // These calls take frame times and not fractions. They follow the same rule as the rays: an
    // inner sample goes to the later interval and the last sample to the last interval.
    EXPECT_EQ(query->getShadeDataAtTime(10.0), inst->intervalShadeData[0]->asShadeData());
    EXPECT_EQ(query->getShadeDataAtTime(10.5), inst->intervalShadeData[1]->asShadeData());
    EXPECT_EQ(query->getShadeDataAtTime(11.0), inst->intervalShadeData[1]->asShadeData());
    server.clearAll();
    inst->clearGeometry(&renderer);
  }
}

TEST_F(MeshInstanceTest, RenderThreadsExpandADynamicMeshOnceAndAllSeeItsFaces) {
  setDynamic();
  MeshInstance* inst = newInstance();
  compile(inst, {rotated()}, {0.0});
  // The server is built for four threads because the contexts below use the thread indices 0 to 3.
  build(inst, 4);
  // Each thread writes only its own entry, so no lock is needed, and the expectations run on the
  // main thread after the joins.
  std::vector<int> wrong(4, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop goes on changing it while the thread runs.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        // Object points (x, y) with x > y lie in face 0, the others in face 1.
        const float x = float((i * 37 + t * 11) % 97 + 1) / 99.0f, y = float((i * 53 + t * 7) % 89 + 1) / 91.0f;
        // A point on the diagonal belongs to both faces, so either answer would be right.
        if (x == y) continue;
        NyraContext rc;
        rc.init(&services, t);
        // The world position follows from the rotation: object (x, y) lies at (10 - 2y, 2x), and
        // the distance is 10 - 5 = 5.
        rc.setRay(TracePoint(10.0 - 2.0 * y, 2.0 * x, 10.0), V(0.0f, 0.0f, -1.0f), 0.0, 1e18);
        IntersectionData data;
        if (!rc.findIntersection(rc, data) || data.faceIndex != (x > y ? 0 : 1) || std::fabs(data.distance - 5.0) > 1e-4)
          ++wrong[size_t(t)];
      }
    });
  }
  for (std::thread& th : threads) th.join();
  for (int t = 0; t < 4; ++t) EXPECT_EQ(wrong[size_t(t)], 0) << t;
  EXPECT_TRUE(inst->staticDMesh->primitive.expanded);
  // A count above 1 would mean that more than one thread had expanded the mesh and taken a use of
  // its tree.
  EXPECT_EQ(static_cast<DefMeshInfo*>(inst->meshes[0])->treeUseCount(), 1);
}

// Normals that tilt towards +x over time (the vertices stay).
class TurningNormals : public NyraPluginParameter {
 public:
  // The name decides which of the mesh's parameters this object takes the place of.
  const char* getName() override { return "normals"; }
  int getCount(double) override { return 4; }
  // The normal is (0, 0, 1) at time 0 and leans 45 degrees towards +x at time 1.
  Vector getVector(int, double t) override { return unit(V(float(t), 0, 1)); }
};

TEST_F(MeshInstanceTest, StillSamplesBuildTheGeometryOfOneSample) {
  struct Case {
    bool dynamic;
    std::vector<TraceTransform> tms;
    // The expected outcome and not an input: whether the samples differ enough to need motion
    // geometry.
    bool moving;
    // The shade data are asked for before the geometry, as a mesh light does at frame begin.
    bool shadeDataFirst;
    bool turningNormals = false;
  };
  // Copied geometry first: the mesh stays dynamic (and its normals turning) once a case makes it so.
  const Case cases[] = {
      {false, {translation(3), translation(3)}, false, false},
      {false, {translation(0), translation(3)}, true, false},
      {false, {rotated(), rotated(), rotated()}, false, false},
      {false, {translation(3), translation(3), translation(3)}, false, true},
      {false, {translation(0), translation(3)}, true, true},
      {true, {translation(3), translation(3)}, false, false},
      {true, {translation(0), translation(3)}, true, false},
      {true, {translation(3), translation(3)}, false, true},
      {true, {translation(3), translation(3)}, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.dynamic) + " " + std::to_string(c.moving) + " " + std::to_string(c.tms.size()) + " " +
                 std::to_string(c.shadeDataFirst) + " " + std::to_string(c.turningNormals));
    if (c.dynamic) setDynamic();
    // Here the transforms and vertices stay the same and only the normals change with time, which
    // must still count as moving.
    if (c.turningNormals) set(std::make_unique<TurningNormals>());
    MeshInstance* inst = newInstance();
    std::vector<double> times;
    // Spreads the samples evenly over 0 to 1, so three give 0, 0.5 and 1. The division needs at
    // least two samples in each case.
    for (size_t i = 0; i < c.tms.size(); ++i) times.push_back(double(i) / double(c.tms.size() - 1));
    std::vector<const PluginBase*> handedOut;
    if (c.shadeDataFirst) {
      auto* query = static_cast<QueryShadeDataInterface*>(inst->newInterface(EXT_QUERY_SHADA_DATA));
      query->compileShadeData(&renderer, c.tms.data(), times.data(), int(c.tms.size()));
      // The pointers are kept to check that compiling the geometry later neither replaces nor
      // moves these objects.
      for (double t : times) handedOut.push_back(query->getShadeDataAtTime(t));
    }
    compile(inst, c.tms, times);
    // Equal samples must end up as if one had been given: a static generator or mesh primitive,
    // single shade data and no moving parts.
    EXPECT_EQ(inst->staticGenerator != nullptr, !c.moving && !c.dynamic);
    EXPECT_EQ(inst->staticDMesh != nullptr, !c.moving && c.dynamic);
    // The moving cases have two samples each, which makes one interval.
    EXPECT_EQ(inst->movingGenerators.size() + inst->movingDMeshes.size(), c.moving ? 1u : 0u);
    EXPECT_EQ(inst->singleShadeData != nullptr, !c.moving);
    // Dynamic meshes add no faces to these trees at compile time, so the counts are checked for
    // copied geometry only.
    if (!c.dynamic) {
      EXPECT_EQ(server.staticTree().faces.count(), c.moving ? 0 : 2);
      EXPECT_EQ(server.motionBlurTree().triangles.count(), c.moving ? 2 : 0);
    }
    // What was handed out before the geometry is what the geometry shades with.
    for (size_t i = 0; i < handedOut.size(); ++i) EXPECT_EQ(inst->getShadeDataAtTime(times[i]), handedOut[i]);
    // Compiling the same samples again keeps what was built.
    compile(inst, c.tms, times);
    // A second compile that added to the first would show up here as a second generator and below
    // as four faces.
    EXPECT_EQ(inst->generatorCount(), 1);
    if (!c.dynamic) {
      EXPECT_EQ(server.staticTree().faces.count() + server.motionBlurTree().triangles.count(), 2);
    }
    for (size_t i = 0; i < handedOut.size(); ++i) EXPECT_EQ(inst->getShadeDataAtTime(times[i]), handedOut[i]);
    build(inst);
    for (float time : {0.0f, 0.5f, 1.0f}) {
      SCOPED_TRACE(time);
      // The moving cases give transforms for times 0 and 1 only, so there is none to place the ray
      // at half time.
      if (c.moving && time == 0.5f) continue;
      NyraContext rc;
      IntersectionData data;
      // The face under (x, y) of object space at the ray's time.
      const TraceTransform& tm = c.tms[c.moving ? size_t(time == 1.0f) : 0];
      // Object (0.75, 0.25) lies below the diagonal, in face 0. In the rotated case it lands at
      // (9.5, 1.5, 5), which gives the distance 5.
      const TracePoint world = tm * TracePoint(0.75, 0.25, 0.0);
      ASSERT_TRUE(cast(float(world.x), float(world.y), time, rc, data));
      EXPECT_EQ(data.faceIndex, 0);
      EXPECT_NEAR(data.distance, 10.0 - world.z, 1e-4);
      EXPECT_EQ(data.shadeDataInterface, inst->getShadeDataAtTime(double(time)));
    }
    server.clearAll();
    inst->clearGeometry(&renderer);
  }
}

TEST_F(MeshInstanceTest, CompilingAgainWithoutAClearKeepsGeometryAndShadeData) {
  struct Case {
    bool dynamic;
    std::vector<TraceTransform> tms;
    std::vector<double> times;
  };
  for (const Case& c : {Case{false, {translation(0)}, {0.0}}, Case{false, {translation(0), translation(1), translation(2)}, {0.0, 0.5, 1.0}},
                        Case{true, {translation(0)}, {0.0}}, Case{true, {translation(0), translation(1), translation(2)}, {0.0, 0.5, 1.0}}}) {
    SCOPED_TRACE(std::to_string(c.dynamic) + " " + std::to_string(c.tms.size()));
    if (c.dynamic) setDynamic();
    MeshInstance* inst = newInstance();
    compile(inst, c.tms, c.times);
    // One generator for one sample and one per interval for more, so three samples give two.
    const int generators = inst->generatorCount();
    EXPECT_EQ(generators, c.tms.size() == 1 ? 1 : 2);
    const PluginBase* shade = inst->getShadeDataAtTime(0.0);
    const int faces = server.staticTree().faces.count() + server.motionBlurTree().triangles.count();
    // Copied geometry puts two faces in the trees per generator, 4 for three samples, while
    // dynamic geometry puts in none.
    EXPECT_EQ(faces, c.dynamic ? 0 : 2 * generators);
    compile(inst, c.tms, c.times);
    EXPECT_EQ(inst->generatorCount(), generators);
    // The pointer itself must survive, since others may already hold the shade data handed out
    // after the first compile.
    EXPECT_EQ(inst->getShadeDataAtTime(0.0), shade);
    EXPECT_EQ(server.staticTree().faces.count() + server.motionBlurTree().triangles.count(), faces);
    // Another sample count starts over.
    compile(inst, {translation(0), translation(1)}, {0.0, 1.0});
    // Two samples make one interval, so anything kept from the three-sample compile would raise
    // this count to more than one.
    EXPECT_EQ(inst->generatorCount(), 1);
    EXPECT_EQ(inst->intervalShadeData.size(), 1u);
    server.clearAll();
    inst->clearGeometry(&renderer);
    EXPECT_EQ(inst->generatorCount(), 0);
    // After a clear the instance has no shade data to hand out and answers null until it is
    // compiled again.
    EXPECT_EQ(inst->getShadeDataAtTime(0.0), nullptr);
  }
}

}  // namespace

namespace {

// The ray starts at z = 1 and points down, so the quad at z = 0 lies at distance 1. The skip id -1
// matches none of the hit ids in these tests, which are not negative.
RayQuery downRay(float x, float y, double end = 1e18) {
  RayQuery ray;
  ray.origin[0] = x;
  ray.origin[1] = y;
  ray.origin[2] = 1.0;
  ray.setDirection(0.0f, 0.0f, -1.0f);
  ray.segStart = 0.0;
  ray.segEnd = end;
  ray.skipId = -1;
  return ray;
}

TEST_F(MeshInstanceTest, FaceTreesAreCountedAndAnswerTheFaceUnderTheRay) {
  auto* info = static_cast<MeshInfoInterface*>(mesh->newInterface(EXT_MESH_INFO));
  auto* m = static_cast<DefMeshInfo*>(info->getMeshInfo(0.0));
  // The mesh data are loaded before a tree is built from them, and the info is given back through
  // the interface it came from.
  m->load(nullptr);
  RayQuery ray = downRay(0.7f, 0.2f);
  // Without a tree the mesh reports no hit, even for a ray that crosses a face.
  EXPECT_EQ(m->intersect(&ray, 3), 0);
  EXPECT_GT(m->buildTree(nullptr), 0);
  // Both calls count as a use, but only the first one builds and returns a positive value. Two
  // releases are therefore needed further down.
  EXPECT_EQ(m->buildTree(nullptr), 0);
  ASSERT_EQ(m->intersect(&ray, 3), 1);
  EXPECT_EQ(ray.hit.faceIndex, 0);
  // The id holds the number passed to intersect in the upper bits and the face in the lower ones:
  // 3 and face 0 give 3 * 65536 = 196608.
  EXPECT_EQ(ray.hit.hitId, (3 << 16) ^ 0);
  EXPECT_DOUBLE_EQ(ray.hit.distance, 1.0);
  EXPECT_NEAR(ray.hit.weights[0], 0.3f, 1e-6f);
  EXPECT_NEAR(ray.hit.weights[1], 0.5f, 1e-6f);
  EXPECT_NEAR(ray.hit.weights[2], 0.2f, 1e-6f);
  // The face whose id the ray skips, and a hit exactly at the far end, are not taken.
  RayQuery skipping = downRay(0.7f, 0.2f);
  skipping.skipId = (3 << 16) ^ 0;
  EXPECT_EQ(m->intersect(&skipping, 3), 0);
  // The far end of the ray equals the distance of the face, 1.0, and the end is not part of the
  // range.
  RayQuery atEnd = downRay(0.7f, 0.2f, 1.0);
  EXPECT_EQ(m->intersect(&atEnd, 3), 0);
  // The last release frees the tree.
  EXPECT_EQ(m->releaseTree(), 0);
  // Like buildTree, the release returns a positive value only from the call that does the work;
  // the earlier one gave 0 because a use was still held.
  EXPECT_GT(m->releaseTree(), 0);
  EXPECT_EQ(m->intersect(&ray, 3), 0);
  info->releaseMeshInfo(m);
}

TEST_F(MeshInstanceTest, MotionTreeFollowsTheFaceOverTheInterval) {
  auto* info = static_cast<MeshInfoInterface*>(mesh->newInterface(EXT_MESH_INFO));
  MeshInfo* start = info->getMeshInfo(0.0);
  start->load(nullptr);
  // A second mesh: the quad one unit lower, and one with another vertex count.
  NyraPlugin* lower = manager.new_plugin("GeomStaticMesh", L"lower");
  NyraPlugin* other = manager.new_plugin("GeomStaticMesh", L"other");
  ASSERT_TRUE(lower && other);
  for (NyraPlugin* p : {lower, other}) {
    auto v = std::make_unique<DefVectorListParam>("vertices");
    // Both lists lie at z = -1; the second leaves out a corner, so its vertex count does not match
    // that of the start mesh.
    const std::vector<Vector> pts = p == lower ? std::vector<Vector>{V(0, 0, -1), V(1, 0, -1), V(1, 1, -1), V(0, 1, -1)}
                                               : std::vector<Vector>{V(0, 0, -1), V(1, 0, -1), V(1, 1, -1)};
    v->setCount(int(pts.size()));
    for (size_t i = 0; i < pts.size(); ++i) (*v)[int(i)] = pts[i];
    auto f = std::make_unique<DefIntListParam>("faces");
    const std::vector<int> idx = p == lower ? std::vector<int>{0, 1, 2, 0, 2, 3} : std::vector<int>{0, 1, 2};
    f->setCount(int(idx.size()));
    for (size_t i = 0; i < idx.size(); ++i) (*f)[int(i)] = idx[i];
    ASSERT_EQ(p->setParameter(v.get()), 1);
    ASSERT_EQ(p->setParameter(f.get()), 1);
    // The plug-ins hold raw pointers to these lists, so the fixture keeps them alive after the
    // loop ends.
    params.push_back(std::move(v));
    params.push_back(std::move(f));
  }
  auto* lowerInfo = static_cast<MeshInfoInterface*>(lower->newInterface(EXT_MESH_INFO));
  auto* otherInfo = static_cast<MeshInfoInterface*>(other->newInterface(EXT_MESH_INFO));
  MeshInfo* end = lowerInfo->getMeshInfo(0.0);
  MeshInfo* odd = otherInfo->getMeshInfo(0.0);
  end->load(nullptr);
  odd->load(nullptr);
  {
    // The pairs live in a block of their own, so they are gone before the use count is checked and
    // before the meshes they point to are released.
    DefMovingMeshInfo moving(start, end);
    EXPECT_FALSE(moving.isStatic());
    EXPECT_GT(moving.buildTree(nullptr), 0);
    for (float t : {0.0f, 0.5f, 1.0f}) {
      RayQuery ray = downRay(0.7f, 0.2f);
      ASSERT_EQ(moving.intersect(&ray, 1, t), 1) << t;
      // The face sinks from z = 0 to z = -1 over the interval, so at t = 0.5 the ray from z = 1
      // travels 1.5.
      EXPECT_NEAR(ray.hit.distance, 1.0 + t, 1e-6) << t;
      EXPECT_EQ(ray.hit.faceIndex, 0);
      EXPECT_EQ(ray.hit.hitId, (1 << 16) ^ 0);
    }
    // Times outside 0 to 1 give no hit at all; they are not pulled back to the nearest end.
    for (float t : {-0.01f, 1.01f}) {
      RayQuery ray = downRay(0.7f, 0.2f);
      EXPECT_EQ(moving.intersect(&ray, 1, t), 0) << t;
    }
    EXPECT_GT(moving.releaseTree(), 0);

    // Another vertex count: the start mesh alone, whatever the time.
    DefMovingMeshInfo still(start, odd);
    EXPECT_TRUE(still.isStatic());
    // This takes a use of the start mesh's own tree. It is not released by hand, so that the
    // destructor has a use to give back.
    still.buildTree(nullptr);
    RayQuery ray = downRay(0.7f, 0.2f);
    // At 0.9 a moving pair would have been hit at 1.9; the distance 1.0 shows that the time has no
    // effect.
    ASSERT_EQ(still.intersect(&ray, 1, 0.9f), 1);
    EXPECT_DOUBLE_EQ(ray.hit.distance, 1.0);
    EXPECT_EQ(static_cast<DefMeshInfo*>(start)->treeUseCount(), 1);
  }
  // The pair gave back the use it held.
  EXPECT_EQ(static_cast<DefMeshInfo*>(start)->treeUseCount(), 0);
  info->releaseMeshInfo(start);
  lowerInfo->releaseMeshInfo(end);
  otherInfo->releaseMeshInfo(odd);
}

TEST_F(MeshInstanceTest, MeshShadeDataMapsPointsOfTheMesh) {
  auto* info = static_cast<MeshInfoInterface*>(mesh->newInterface(EXT_MESH_INFO));
  auto* m = static_cast<DefMeshInfo*>(info->getMeshInfo(0.0));
  m->load(nullptr);
  NyraContext rc;
  // The context is filled by hand with no ray traced: a face and its weights are all the mapping
  // needs here.
  rc.isData.faceIndex = 0;
  rc.isData.weights[0] = 0.3f;
  rc.isData.weights[1] = 0.5f;
  rc.isData.weights[2] = 0.2f;
  // Stands for an instance scaled by 2, so the derivatives have to come out divided by 2.
  const Matrix frame(V(2, 0, 0), V(0, 2, 0), V(0, 0, 2));
  MeshShadeData sd(&frame, m, nullptr);
  auto* mapped = static_cast<MappedSurface*>(sd.newInterface(EXT_MAPPED_SURFACE));
  ASSERT_NE(mapped, nullptr);
  // The interface asked for is not offered by the mapping itself, and with a null parent there is
  // no one to pass the question on to.
  EXPECT_EQ(sd.newInterface(EXT_SURFACE_INFO), nullptr);
  Vector uvw;
  mapped->getUVW(uvw, rc, 1);
  expectNear(uvw, V(0.7f, 0.2f, 0.0f));
  Transform t;
  mapped->getUVWTransform(t, rc, 1);
  expectNear(t.offs, V(0.7f, 0.2f, 0.0f));
  // uvw = (x, y) of the object point: in a frame scaled by 2 it changes half as fast.
  expectNear(t.m.f[0], V(0.5f, 0.0f, 0.0f));
  expectNear(t.m.f[1], V(0.0f, 0.5f, 0.0f));
  // A channel the mesh lacks.
  mapped->getUVW(uvw, rc, 7);
  // A missing channel gives zero coordinates and, below, the identity transform, so the results
  // are defined and not left from the call before.
  expectNear(uvw, V(0, 0, 0));
  mapped->getUVWTransform(t, rc, 7);
  expectNear(t.m.f[0], V(1, 0, 0));
  expectNear(t.m.f[2], V(0, 0, 1));
  expectNear(t.offs, V(0, 0, 0));
  EXPECT_FLOAT_EQ(mapped->getLastVertexWeight(rc, 7), 1.0f);
  info->releaseMeshInfo(m);
}

// Writes down what a hit looks like when it is shaded.
class RecordingShader : public Shadeable {
 public:
  // The values are copied out while the shading runs, because the context no longer carries the
  // shade data once shadePoint has returned.
  void shade(NyraContext& rc) override {
    face = rc.isData.faceIndex;
    point = rc.point;
    gnormal = rc.gnormal;
    origin = rc.origin;
    distance = rc.isData.distance;
    rayInfo = rc.rayInfo;
    if (auto* m = static_cast<MappedSurface*>(rc.isData.shadeData->newInterface(EXT_MAPPED_SURFACE))) m->getUVW(uvw, rc, 1);
    parentAnswered = rc.isData.shadeData->newInterface(EXT_DEFAULT_SHADE_DATA) != nullptr;
  }
  // The starting values -1 match no expected result, so a shader that was never called is noticed.
  int face = -1;
  TracePoint point{0, 0, 0}, origin{0, 0, 0};
  Vector gnormal{0.0f, 0.0f, 0.0f}, uvw{0.0f, 0.0f, 0.0f};
  double distance = -1;
  int rayInfo = 0;
  bool parentAnswered = false;
};

TEST_F(MeshInstanceTest, ShadePointShadesTheMeshAtAFaceAndWeights) {
  MeshInstance* inst = newInstance();
  compile(inst, {rotated()}, {0.0});
  MeshInfo* m = inst->meshes[0];
  renderer.getFrameData().camToWorld = translation(0);
  // The camera stands straight above the expected point (9.6, 1.4, 5), 10 units higher, so the
  // view ray has length 10.
  renderer.getFrameData().camToWorld.offs = TracePoint(9.6, 1.4, 15.0);
  for (int fromCamera : {0, 1}) {
    SCOPED_TRACE(fromCamera);
    RecordingShader shader;
    NyraContext rc;
    rc.core = &renderer;
    // The weights 0.3, 0.5 and 0.2 on face 0 give object (0.5 + 0.2, 0.2) = (0.7, 0.2), which the
    // rotation takes to world (9.6, 1.4, 5).
    m->shadePoint(rc, 0, V(0.3f, 0.5f, 0.2f), fromCamera, 0x20001, 0.0, inst->transforms[0], inst->normalMatrices[0],
                  &shader, inst->getShadeDataAtTime(0.0), nullptr, nullptr, nullptr);
    EXPECT_EQ(shader.face, 0);
    EXPECT_NEAR(shader.point.x, 9.6, 1e-5);
    EXPECT_NEAR(shader.point.y, 1.4, 1e-5);
    EXPECT_NEAR(shader.point.z, 5.0, 1e-5);
    expectNear(unit(shader.gnormal), V(0, 0, 1));
    expectNear(shader.uvw, V(0.7f, 0.2f, 0.0f));
    EXPECT_EQ(shader.rayInfo, 0x20001);
    // The instance's shade data answers what the mapping-only one does not.
    EXPECT_TRUE(shader.parentAnswered);
    EXPECT_NEAR(shader.distance, fromCamera ? 10.0 : 0.0, 1e-5);
    // With fromCamera the ray starts at the camera; without it the ray starts at the shaded point
    // itself, so its length is 0.
    EXPECT_NEAR(shader.origin.z, fromCamera ? 15.0 : 5.0, 1e-5);
    EXPECT_EQ(rc.isData.shadeData, nullptr);
  }
}

// The unit square moving 2 units along x per time unit; from time 0.75 on the list holds one more
// (unused) vertex.
class GrowingVertices : public NyraPluginParameter {
 public:
  const char* getName() override { return "vertices"; }
  // The samples at 0 and 0.5 see four vertices and the one at 1 sees five, so the count changes
  // within the second interval.
  int getCount(double t) override { return t < 0.75 ? 4 : 5; }
  Vector getVector(int i, double t) override {
    // The faces use indices 0 to 3 only, so the fifth point changes the vertex count but not the
    // visible shape.
    static const float xy[5][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {5, 5}};
    return V(xy[i][0] + 2.0f * float(t), xy[i][1], 0.0f);
  }
};

TEST_F(MeshInstanceTest, AChangeOfTopologyStopsTheDeformationBlurOfItsInterval) {
  set(std::make_unique<GrowingVertices>());
  for (bool dynamic : {false, true}) {
    SCOPED_TRACE(dynamic ? "dynamic" : "copied");
    if (dynamic) setDynamic();
    MeshInstance* inst = newInstance();
    // The transforms are all the identity, so any motion seen here comes from the vertices.
    compile(inst, {translation(0), translation(0), translation(0)}, {0.0, 0.5, 1.0});
    // Interval 0 runs on to sample 1's mesh, as the two match. Interval 1 has its own start mesh
    // as its end, which holds it still.
    EXPECT_EQ(inst->nextMeshes[0], inst->meshes[1]);
    EXPECT_EQ(inst->nextMeshes[1], inst->meshes[1]);
    // Sample 1 has the topology of sample 0 and refers back to it, while sample 2 differs and is
    // the first of its own run.
    EXPECT_EQ(inst->firstMeshes[1], inst->meshes[0]);
    EXPECT_EQ(inst->firstMeshes[2], inst->meshes[2]);
    build(inst);
    // Interval 0 deforms from offset 0 to 1; interval 1 keeps sample 1's mesh (offset 1).
    struct Case {
      float time, offset;
    };
    for (const Case& c : {Case{0.25f, 0.5f}, Case{0.75f, 1.0f}, Case{1.0f, 1.0f}}) {
      SCOPED_TRACE(c.time);
      NyraContext rc;
      IntersectionData data;
      // The offset is 2 * 0.25 = 0.5 at time 0.25 and stays at 1 from 0.5 on. If interval 1 went
      // on deforming, the same object point would be elsewhere at 0.75 and 1.
      ASSERT_TRUE(cast(c.offset + 0.5f, 0.25f, c.time, rc, data));
      EXPECT_EQ(data.faceIndex, 0);
      EXPECT_NEAR(data.weights[0], 0.5f, 1e-4f);
      EXPECT_NEAR(data.weights[1], 0.25f, 1e-4f);
      EXPECT_NEAR(data.weights[2], 0.25f, 1e-4f);
    }
    server.clearAll();
    inst->clearGeometry(&renderer);
  }
}

TEST_F(MeshInstanceTest, DynamicMeshBuildsItsTreeOnTheSequencesThreadManager) {
  // A grid of n x n cells in the unit square, two faces per cell: face 2c below the diagonal of
  // cell c, 2c + 1 above it.
  const int n = 60;
  std::vector<Vector> verts;
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i) verts.push_back(V(float(i) / n, float(j) / n, 0.0f));
  std::vector<int> faces;
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) {
      // A row holds n + 1 vertices. From the lower left corner a, b is to the right, d above and c
      // diagonally across: cell 0 has a = 0, b = 1, c = 62 and d = 61.
      const int a = j * (n + 1) + i, b = a + 1, c = a + n + 2, d = a + n + 1;
      faces.insert(faces.end(), {a, b, c, a, c, d});
    }
  }
  setVectors("vertices", verts);
  setInts("faces", faces);
  // The normal lists from SetUp describe two faces over four vertices and do not fit the 7200
  // faces of the grid, so both are emptied.
  setVectors("normals", {});
  setInts("faceNormals", {});
  setDynamic();
  WinThreadManager threads;
  // The manager is local to this test, so the pointer is taken back at the end, before TearDown
  // uses the sequence's renderer again.
  sequence.threadManager = &threads;
  MeshInstance* inst = newInstance();
  compile(inst, {translation(0)}, {0.0});
  build(inst, 4);
  std::vector<int> wrong(4, 0);
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t) {
    workers.emplace_back([&, t] {
      for (int k = 0; k < 500; ++k) {
        // The half step keeps x strictly between 0 and 1, so the cell index below stays within 0
        // to 59. The factors differ per thread to spread the points.
        const double x = (double((k * 7919 + t * 104729) % 9973) + 0.5) / 9973.0;
        const double y = (double((k * 6151 + t * 7727) % 9967) + 0.5) / 9967.0;
        const int cx = int(x * n), cy = int(y * n);
        const double u = x * n - cx, v = y * n - cy;
        // Near the diagonal, rounding of the float vertices could give either face, so such points
        // are left out.
        if (std::fabs(u - v) < 1e-3) continue;
        // Cells are numbered row by row: cx = 2 and cy = 1 is cell 62, whose faces are 124 below
        // the diagonal and 125 above it.
        const int expected = 2 * (cy * n + cx) + (u > v ? 0 : 1);
        NyraContext rc;
        rc.init(&services, t);
        rc.setRay(TracePoint(x, y, 1.0), V(0.0f, 0.0f, -1.0f), 0.0, 1e18);
        IntersectionData data;
        if (!rc.findIntersection(rc, data) || data.faceIndex != expected) ++wrong[size_t(t)];
      }
    });
  }
  for (std::thread& w : workers) w.join();
  for (int t = 0; t < 4; ++t) EXPECT_EQ(wrong[size_t(t)], 0) << t;
  server.clearAll();
  inst->clearGeometry(&renderer);
  sequence.threadManager = nullptr;
}

}  // namespace
