// A scene for the geometry plug-in tests: libraries loaded by the plug-in manager, a renderer that
// carries a sequence and a frame record, a ray server, a progress callback that keeps its lines,
// a test material and rays cast as the core casts them.
#pragma once

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <memory>
#include <string>
#include <vector>

#include "core/records.h"
#include "core/renderer.h"
#include "core/shading/interfaces.h"
#include "core/shading/services.h"
#include "core/shading/volume_multi.h"
#include "plugins/geometry/meshbase/geomgen.h"
#include "plugins/geometry/meshbase/geomsource.h"
#include "plugins/geometry/meshbase/meshinstance.h"
#include "plugins/geometry/meshbase/shadeiface.h"
#include "raytrees/ndtree.h"
#include "raytrees/rayserver.h"
#include "sdk/interfaces/context.h"
#include "sdk/params/list_params.h"
#include "sdk/params/params.h"
#include "sdk/plugman/advanced_plugin_manager.h"
#include "sdk/utils/testing/quiet_progress.h"
#include "tests/plugins/record_renderer.h"

namespace NyraGeomTest {

using namespace NUtils;

// A renderer that carries a sequence and a frame record.
using RecordRenderer = plugin_testing::RecordRenderer;

// A sequence record that offers scene access to a scene over a plug-in manager (while it has one).
class SceneSequenceData : public NyraSequenceData, public NyraRendererSceneAccess {
 public:
  PluginInterface* newInterface(InterfaceID id) override {
    // Without a scene the query falls through to the base class, so getScene() is not offered
    // through this interface while it would return null.
    if (id == EXT_NYRARENDERER_SCENEACCESS && scene) return static_cast<NyraRendererSceneAccess*>(this);
    return NyraSequenceData::newInterface(id);
  }
  PluginBase* getPlugin() override { return this; }
  NyraScene* getScene() override { return scene.get(); }
  std::unique_ptr<NyraScene> scene;
};

using RecordingProgress = NUtils::testing::RecordingProgressCallback;

// A material that answers "EXT_MATERIAL", "EXT_BSDF", both or neither.
class TestMaterial : public PluginBase, public MaterialInterface, public BSDFInterface {
 public:
  TestMaterial(bool material, bool bsdf, int mtlID = 0) : material(material), bsdf(bsdf), mtlID(mtlID) {}
  PluginInterface* newInterface(InterfaceID id) override {
    // The cast picks the base whose address is handed out. With several interface bases their
    // addresses can differ, and a caller casting the result back needs the one that matches the
    // id.
    if (id == EXT_MATERIAL && material) return static_cast<MaterialInterface*>(this);
    if (id == EXT_BSDF && bsdf) return static_cast<BSDFInterface*>(this);
    return PluginBase::newInterface(id);
  }
  PluginBase* getPlugin() override { return this; }
  void shade(NyraContext&) override {}
  int getMtlID(const NyraContext&) override { return mtlID; }
  // No sampler is ever made, so this material serves tests of interface lookup and material IDs,
  // not of shading.
  BSDFSampler* newBSDF(const NyraContext&, int) override { return nullptr; }
  void deleteBSDF(const NyraContext&, BSDFSampler*) override {}
  bool material, bsdf;
  int mtlID;
};

// A plug-in that answers nothing but itself.
class PlainPlugin : public PluginBase {
 public:
  PluginBase* getPlugin() { return this; }
};

// An instance that records what its node handed it.
class RecordingInstance : public NyraStaticGeometry {
 public:
  void compileGeometry(NyraRenderer*, const TraceTransform* tms, const double* t, int count) override {
    ++compiles;
    // Both arrays are copied, so the record stays readable after the caller's arrays are gone.
    // Each must hold count entries, and a later compile replaces the earlier record.
    transforms.assign(tms, tms + count);
    times.assign(t, t + count);
  }
  // Counts the call only; the transforms and times of the last compile stay for inspection.
  int clearGeometry(NyraRenderer*) override {
    ++clears;
    return 0;
  }
  // The volume and light list passed here are not recorded: those two fields keep what
  // newInstance() stored.
  void setupInstance(MaterialInterface* m, BSDFInterface* b, int key, VolumetricInterface*, NyraPluginList*,
                     int id) override {
    ++setups;
    material = m;
    bsdf = b;
    nodeKey = key;
    objectID = id;
  }
  PluginInterface* newInterface(InterfaceID id) override {
    // Hands out a member with a fixed address, so a test can tell by pointer comparison that a
    // query reached this very instance.
    if (id == EXT_INVERT_MAPPING) return &marker;
    return PluginBase::newInterface(id);
  }
  struct Marker : PluginInterface {
    InterfaceID getInterfaceID() override { return EXT_INVERT_MAPPING; }
    PluginBase* getPlugin() override { return nullptr; }
  } marker;
  MaterialInterface* material = nullptr;
  BSDFInterface* bsdf = nullptr;
  VolumetricInterface* volume = nullptr;
  int nodeKey = 0, objectID = 0, primaryVisibility = 1;
  NyraPluginList* lights = nullptr;
  TraceTransform base;
  std::string userAttributes;
  // Tells a null attribute string from an empty one, since userAttributes is empty in both cases.
  bool hasUserAttributes = false;
  std::vector<TraceTransform> transforms;
  std::vector<double> times;
  int compiles = 0, clears = 0, setups = 0;
};

// A geometry source whose instances record their calls; it keeps every instance it made.
class RecordingSource : public PluginBase, public StaticGeomSourceInterface {
 public:
  PluginInterface* newInterface(InterfaceID id) override {
    if (id == EXT_STATIC_GEOM_SOURCE) return static_cast<StaticGeomSourceInterface*>(this);
    return PluginBase::newInterface(id);
  }
  PluginBase* getPlugin() override { return this; }
  NyraStaticGeometry* newInstance(MaterialInterface* m, BSDFInterface* b, int key, VolumetricInterface* volume,
                                  NyraPluginList* lights, const TraceTransform& base, int objectID,
                                  const char* userAttributes, int primaryVisibility) override {
    // The fields are filled directly rather than through setupInstance(), so setups starts at 0
    // and counts only later calls.
    auto inst = std::make_unique<RecordingInstance>();
    inst->material = m;
    inst->bsdf = b;
    inst->nodeKey = key;
    inst->volume = volume;
    inst->lights = lights;
    inst->base = base;
    inst->objectID = objectID;
    inst->hasUserAttributes = userAttributes != nullptr;
    if (userAttributes) inst->userAttributes = userAttributes;
    inst->primaryVisibility = primaryVisibility;
    made.push_back(std::move(inst));
    live++;
    return made.back().get();
  }
  // Only the counters change. The object stays owned by made, so a test can still read its record
  // after deletion; null is ignored.
  void deleteInstance(NyraStaticGeometry* instance) override {
    if (instance) ++deleted, --live;
  }
  // The newest instance made, even if it has been deleted since; null before the first one.
  RecordingInstance* last() { return made.empty() ? nullptr : made.back().get(); }
  std::vector<std::unique_ptr<RecordingInstance>> made;
  int live = 0, deleted = 0;
};

inline Vector V(float x, float y, float z) { return Vector(x, y, z); }

inline TraceTransform makeTransform(const Matrix& m, const TracePoint& offs) {
  TraceTransform t;
  t.m = m;
  t.spare = 0.0f;
  t.offs = offs;
  return t;
}
inline TraceTransform translation(double x, double y = 0.0, double z = 0.0) {
  return makeTransform(Matrix(1), TracePoint(x, y, z));
}

// A transform parameter whose value moves along x with time: offset (x0 + vx * t, 0, 0).
class MovingTransformParam : public DefParamBase {
 public:
  MovingTransformParam(const char* name, double x0, double vx) : DefParamBase(name), x0(x0), vx(vx) {}
  int getType(int, double) override { return paramtype_transform; }
  // The index is ignored and each read is counted. With x0 = 1 and vx = 2, time 0.5 gives the
  // offset (2, 0, 0).
  TraceTransform getTransform(int, double t) override {
    ++reads;
    return translation(x0 + vx * t);
  }
  double x0, vx;
  int reads = 0;
};

// Expands the static-box primitives that need preparation into the tree they were inserted into.
class ExpandingHandler : public RayTreeHandler {
 public:
  // Remembers the tree by primitive, because preparePrimitive() is given the primitive alone.
  // Inserting the same primitive again replaces its tree.
  void onInsert(int, RayTreePrimitive* p, void* tree) override { trees[p] = tree; }
  void onNotify(int, int) override {}
  void acquireObject(int, void*) override {}
  void releaseObject(int, void*, int) override {}
  void onPrimitiveTested(int, RayTreePrimitive*) override {}
  void addMemoryUsage(int64_t) override {}
  int isPrimitiveReady(RayTreePrimitive* p) override { return ready.count(p) ? 1 : 0; }
  // Expands a primitive once and answers 1 from then on; 0 means it was never seen by onInsert().
  int preparePrimitive(RayTreePrimitive* p) override {
    if (ready.count(p)) return 1;
    auto it = trees.find(p);
    if (it == trees.end()) return 0;
    // The tree comes back from a void pointer, so both casts hold only for primitives over
    // StaticBox. Another box type must not reach this handler.
    static_cast<DynamicPrimitive<StaticBox>*>(p)->expand(static_cast<NDTree::Tree<StaticBox>*>(it->second), 0);
    ready[p] = 1;
    return 1;
  }
  void beginQuery(int) override {}
  void endQuery(int) override {}
  // One mutex serves every lock request, whatever the arguments. It is recursive so that a thread
  // already holding it can lock again without blocking itself.
  void lock(int, int, int) override { mutex.lock(); }
  void unlock(int) override { mutex.unlock(); }
  std::map<RayTreePrimitive*, void*> trees;
  std::map<RayTreePrimitive*, int> ready;
  std::recursive_mutex mutex;
};

// The nearest hit of a ray traced straight through the ray server.
struct FirstHit : IntersectCallback {
  int onIntersection(RayQuery& ray, int result, int) override {
    // The hit is copied even when the result is 0, so read found before using hit.
    hit = ray.hit;
    found = result != 0;
    return 0;
  }
  HitRecord hit;
  bool found = false;
};

// A test loads its libraries, creates and fills plug-ins, gets their geometry into the server,
// calls build() and then cast(). Building again is needed after the geometry changes.
class GeomTestScene : public ::testing::Test {
 protected:
  void load(const char* library) {
    const char* dir = std::getenv("NYRA_PLUGIN_DIR");
    // A failed assertion leaves only this function, not the test that called it; a test that must
    // stop has to check for the failure itself.
    ASSERT_NE(dir, nullptr);
    ASSERT_TRUE(manager.load_library((std::string(dir) + "/" + library + ".so").c_str())) << library;
  }
  void SetUp() override {
    // The sequence and the shading services share one ray server, so rays from cast() meet the
    // geometry registered through the renderer.
    sequence.rayServer = &server;
    sequence.progress = &progress;
    sequence.scene = std::make_unique<NyraScene>(manager.getPluginManager());
    services.rayServer = &server;
    frame.reset();
  }
  void TearDown() override {
    // The order matters: the server lets go of its geometry first, then the scene goes, and the
    // manager it was built over is cleared last.
    server.clearAll();
    sequence.scene.reset();
    manager.clear();
  }

  NyraPlugin* create(const char* type, const char* name) {
    // Widens byte by byte, which is right for plain ASCII names only.
    std::wstring w(name, name + std::char_traits<char>::length(name));
    NyraPlugin* p = manager.new_plugin(type, w);
    if (p) p->setName(name);
    return p;
  }
  // Takes ownership for the fixture's lifetime and returns the raw pointer for setParameter(). The
  // pointer stays valid when params grows, since only the owning pointers move.
  template <class P>
  P* keep(std::unique_ptr<P> p) {
    P* raw = p.get();
    params.push_back(std::move(p));
    return raw;
  }
  int set(NyraPlugin* plugin, NyraPluginParameter* p) { return plugin->setParameter(p); }
  int setPlugin(NyraPlugin* plugin, const char* name, PluginBase* value) {
    return set(plugin, keep(std::make_unique<DefPluginParam>(name, value)));
  }
  int setInt(NyraPlugin* plugin, const char* name, int value) {
    return set(plugin, keep(std::make_unique<DefIntParam>(name, value)));
  }
  int setBool(NyraPlugin* plugin, const char* name, bool value) {
    // Booleans travel as an integer parameter holding 0 or 1.
    return set(plugin, keep(std::make_unique<DefIntParam>(name, value ? 1 : 0)));
  }
  int setFloat(NyraPlugin* plugin, const char* name, float value) {
    return set(plugin, keep(std::make_unique<DefRealParam>(name, value)));
  }
  int setTransform(NyraPlugin* plugin, const char* name, const TraceTransform& tm) {
    return set(plugin, keep(std::make_unique<DefTransformParam>(name, tm.toTransform())));
  }
  void setVectors(NyraPlugin* plugin, const char* name, const std::vector<Vector>& values) {
    auto p = std::make_unique<DefVectorListParam>(name);
    // The count is set first because the loop writes into existing entries.
    p->setCount(int(values.size()));
    for (size_t i = 0; i < values.size(); ++i) (*p)[int(i)] = values[i];
    // The assertion needs a void function, so the list setters check the result themselves where
    // the scalar setters return it.
    ASSERT_EQ(set(plugin, keep(std::move(p))), 1);
  }
  void setInts(NyraPlugin* plugin, const char* name, const std::vector<int>& values) {
    auto p = std::make_unique<DefIntListParam>(name);
    p->setCount(int(values.size()));
    for (size_t i = 0; i < values.size(); ++i) (*p)[int(i)] = values[i];
    ASSERT_EQ(set(plugin, keep(std::move(p))), 1);
  }
  // A GeomStaticMesh of the unit square in z = 0 (two faces).
  NyraPlugin* unitSquare(const char* name) {
    NyraPlugin* mesh = create("GeomStaticMesh", name);
    if (!mesh) return nullptr;
    setVectors(mesh, "vertices", {V(0, 0, 0), V(1, 0, 0), V(1, 1, 0), V(0, 1, 0)});
    // Both faces wind counterclockwise seen from +z and share the diagonal from vertex 0 to vertex
    // 2. Face 0, 1, 2 has edges (1, 0, 0) and (1, 1, 0), whose cross product is (0, 0, 1).
    setInts(mesh, "faces", {0, 1, 2, 0, 2, 3});
    return mesh;
  }

  // The plug-in must not be null. If it does not offer the interface, a null answer stays null
  // through the cast.
  static GeomGenInterface* geomGen(PluginBase* p) { return static_cast<GeomGenInterface*>(p->newInterface(EXT_GEOM_GEN)); }

  void build() {
    // Forgets the previous build. A primitive still marked ready would be reported as prepared
    // without being expanded into its new tree.
    handler.trees.clear();
    handler.ready.clear();
    server.buildAccelerators(1, &handler, nullptr, nullptr);
  }
  // A ray from the origin along the direction, traced and filled as the core does.
  bool cast(const TracePoint& origin, const Vector& dir, IntersectionData& data, float time = 0.0f) {
    rc.init(&services, 0);
    rc.setRay(origin, dir, 0.0, 1e18);
    // Set after init() and setRay(), so that neither call can replace the requested time. The
    // context is shared by all casts of a test, and each cast sets it up anew.
    rc.timeFraction = time;
    return rc.findIntersection(rc, data);
  }

  // Members are destroyed in reverse order, so the manager, declared first, outlasts the
  // parameters, server and records below.
  AdvancedPluginManager manager;
  std::vector<std::unique_ptr<NyraPluginParameter>> params;
  DefaultRayServer server;
  ExpandingHandler handler;
  RecordingProgress progress;
  SceneSequenceData sequence;
  NyraFrameData frame;
  // Takes the addresses of sequence and frame, so both must be declared before it to outlive it.
  RecordRenderer renderer{&sequence, &frame};
  ShadingServices services;
  NyraContext rc;
};

}  // namespace NyraGeomTest
