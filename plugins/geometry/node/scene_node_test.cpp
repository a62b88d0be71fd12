// Node: a static mesh placed by a node and hit by rays, the compile step's warnings and silent
// failures, visibility, transform samples, hierarchical instances and the light list.
#include "plugins/geometry/meshbase/geom_test_scene.h"
#include "sdk/params/animated_params.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace NyraGeomTest;

// Drives a scene node through the calls a renderer makes in a frame and checks what comes out of
// them. A typical test links parameters to the node, begins the render and the frame, compiles the
// plain instance, hierarchical instances or both, and then clears the geometry and ends the frame.
// Results are read in two places: from the instances a recording source has made, or from rays
// cast at the built scene. Messages land in the progress log, so an empty log is itself a checked
// result. Settings of the sequence, the frame and the node are made before the frame begins.
class SceneNodeTest : public GeomTestScene {
 protected:
  // When the framework calls this, a failed ASSERT keeps the test body from running, which is why
  // the tests use node without checking it.
  void SetUp() override {
    GeomTestScene::SetUp();
    load("nyra_GeomStaticMesh");
    load("nyra_Node");
    node = create("Node", "node1");
    ASSERT_NE(node, nullptr);
  }
  // The node linked to a recording source and a material, with a transform.
  void linkRecording(const TraceTransform& tm = translation(1, 2, 3)) {
    // A failed ASSERT leaves this helper only. The calling test goes on, then with a node that is
    // linked in part.
    ASSERT_EQ(setPlugin(node, "geometry", &source), 1);
    ASSERT_EQ(setPlugin(node, "material", &material), 1);
    ASSERT_EQ(setTransform(node, "transform", tm), 1);
  }
  // Each call begins a new render as well as a new frame. A test of something that happens once
  // per render has to call renderBegin itself and repeat only frameBegin.
  void beginFrame() {
    node->renderBegin(&renderer);
    node->frameBegin(&renderer);
  }
  // The cast is right only because the id asks for exactly this interface. A null answer stays
  // null, so a caller can test the result.
  NyraHierarchicalNodeInterface* hierarchical() {
    return static_cast<NyraHierarchicalNodeInterface*>(node->newInterface(EXT_NYRA_HIERARCHICAL_NODE));
  }

  NyraPlugin* node = nullptr;
  RecordingSource source;
  // The flags say whether the material interface and the BSDF interface are offered, in that
  // order; 7 is the material ID the node is expected to pass on.
  TestMaterial material{true, false, 7};
};

TEST_F(SceneNodeTest, NodeOfAStaticMeshCompilesOneInstancePerFrameAndRaysHitIt) {
  NyraPlugin* mesh = unitSquare("square");
  ASSERT_NE(mesh, nullptr);
  ASSERT_EQ(setPlugin(node, "geometry", mesh), 1);
  ASSERT_EQ(setPlugin(node, "material", &material), 1);
  ASSERT_EQ(setTransform(node, "transform", translation(5, 0, 0)), 1);
  GeomGenInterface* gen = geomGen(node);
  ASSERT_NE(gen, nullptr);
  // The second pass shows that clearing and ending a frame leaves the node able to compile again
  // from the same links.
  for (int f = 0; f < 2; ++f) {
    SCOPED_TRACE(f);
    beginFrame();
    EXPECT_EQ(gen->compileGeometry(&renderer), 1);
    build();
    IntersectionData data;
    // The move by 5 along x puts the square under x = 5.5, and a ray from z = 4 straight down
    // meets it after 4 units. The ray at x = 0.5 would hit the square where it was modelled, so
    // its miss proves that the transform was applied.
    ASSERT_TRUE(cast(TracePoint(5.5, 0.5, 4.0), V(0, 0, -1), data));
    EXPECT_NEAR(data.distance, 4.0, 1e-5);
    // The cast selects the MaterialInterface part of the object, whose address can differ from
    // that of the object itself.
    EXPECT_EQ(data.material, static_cast<MaterialInterface*>(&material));
    EXPECT_FALSE(cast(TracePoint(0.5, 0.5, 4.0), V(0, 0, -1), data));
    EXPECT_EQ(gen->getMtlID(rc), 7);
    EXPECT_EQ(gen->getGeometry(rc), gen->getGeometry(rc));
    gen->clearGeometry(&renderer);
    node->frameEnd(&renderer);
    server.releaseAccelerators();
    server.clearAll();
  }
  EXPECT_TRUE(progress.lines.empty());
}

TEST_F(SceneNodeTest, CompileStepWarnsOfMissingInterfacesAndFailsSilentlyWithoutLinks) {
  PlainPlugin plain;
  TestMaterial neither(false, false), onlyMaterial(true, false), onlyBSDF(false, true);
  // A null plug-in leaves the parameter unset, which fails without a word, while a plug-in that
  // lacks the needed interface fails with a warning. A null warning therefore means that nothing
  // may be written.
  struct Case {
    const char* name;
    PluginBase* geometry;
    PluginBase* material;
    int result;
    const char* warning;
  };
  const Case cases[] = {
      {"both", &source, &onlyMaterial, 1, nullptr},
      {"bsdf", &source, &onlyBSDF, 1, nullptr},
      {"no source", &plain, &onlyMaterial, 0, "No geometry source specified for node \"node1\"\n"},
      {"no material", &source, &neither, 0, "No material or BSDF specified for node \"node1\"\n"},
      {"geometry unset", nullptr, &onlyMaterial, 0, nullptr},
      {"material unset", &source, nullptr, 0, nullptr},
  };
  const TraceTransform parent = translation(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new node for each case keeps links of the case before from filling in for the ones left
    // unset here. The name stays the same because the expected warnings quote it.
    node = create("Node", "node1");
    if (c.geometry) setPlugin(node, "geometry", c.geometry);
    if (c.material) setPlugin(node, "material", c.material);
    setTransform(node, "transform", translation(0));
    progress.lines.clear();
    beginFrame();
    EXPECT_EQ(geomGen(node)->compileGeometry(&renderer), c.result);
    // A failed hierarchical compile gives a negative index. It runs before the log is counted, so
    // the single line expected below also shows that the two compile paths do not both warn.
    EXPECT_EQ(hierarchical()->compileInstance(&renderer, 1, &parent, nullptr) >= 0, c.result == 1);
    if (c.warning) {
      ASSERT_EQ(progress.lines.size(), 1u);
      EXPECT_EQ(progress.lines[0], c.warning);
    } else {
      EXPECT_TRUE(progress.lines.empty());
    }
    // The failed step is not retried within the frame; a new frame runs it again.
    geomGen(node)->compileGeometry(&renderer);
    EXPECT_EQ(progress.lines.size(), c.warning ? 1u : 0u);
    geomGen(node)->clearGeometry(&renderer);
    node->frameEnd(&renderer);
    // Without a progress callback nothing is written.
    sequence.progress = nullptr;
    node->frameBegin(&renderer);
    geomGen(node)->compileGeometry(&renderer);
    EXPECT_EQ(progress.lines.size(), c.warning ? 1u : 0u);
    geomGen(node)->clearGeometry(&renderer);
    // Put back before the next case, which expects its own warning to be recorded.
    sequence.progress = &progress;
  }
}

TEST_F(SceneNodeTest, UnsetTransformIsTheIdentity) {
  setPlugin(node, "geometry", &source);
  setPlugin(node, "material", &material);
  // An offset along z alone keeps it apart from the parents' moves along x further down: the
  // identity less 0.25 gives z = -0.25.
  frame.sceneOffset = TracePoint(0.0, 0.0, 0.25);
  beginFrame();
  ASSERT_EQ(geomGen(node)->compileGeometry(&renderer), 1);
  ASSERT_EQ(source.made.size(), 1u);
  const RecordingInstance& plain = *source.last();
  EXPECT_EQ(plain.base.m.f[0].x, 1.0f);
  EXPECT_EQ(plain.base.m.f[1].x, 0.0f);
  EXPECT_NEAR(plain.base.offs.z, -0.25, 1e-12);
  ASSERT_EQ(plain.transforms.size(), 1u);
  EXPECT_NEAR(plain.transforms[0].offs.z, -0.25, 1e-12);
  // Under parents at the caller's times too: each parent less the scene offset.
  const TraceTransform parents[3] = {translation(1, 0, 0), translation(2, 0, 0), translation(3, 0, 0)};
  const double times[3] = {0.0, 0.5, 1.0};
  // Index 0 although a plain instance exists already: the plain instance takes no place in the
  // numbering of hierarchical ones.
  ASSERT_EQ(hierarchical()->compileInstance(&renderer, 3, parents, times), 0);
  const RecordingInstance& placed = *source.last();
  ASSERT_EQ(placed.transforms.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(placed.transforms[size_t(i)].offs.x, i + 1.0, 1e-12);
    EXPECT_NEAR(placed.transforms[size_t(i)].offs.z, -0.25, 1e-12);
    EXPECT_EQ(placed.transforms[size_t(i)].m.f[2].z, 1.0f);
  }
  EXPECT_TRUE(progress.lines.empty());
  geomGen(node)->clearGeometry(&renderer);
  node->frameEnd(&renderer);
}

// A transform handed over as a reference to a plug-in (a script's wrapping of an animated
// transform parameter in a plug-in parameter) places nothing and says so once a render.
TEST_F(SceneNodeTest, ATransformThatIsAReferenceLeavesTheGeometryOutAndSaysSo) {
  setPlugin(node, "geometry", &source);
  setPlugin(node, "material", &material);
  AnimatedTransform keyed(true);
  keyed.SetValue(Transform(Matrix(1), Vector(1.5f, 0.2f, 0.3f)), 0.0);
  DefAnimatedTransformParam animated("transform", keyed);
  setPlugin(node, "transform", &animated);
  // The render begins once, outside the loop, so both frames belong to it and the two failed
  // compiles may produce only one line between them.
  node->renderBegin(&renderer);
  for (int f = 0; f < 2; ++f) {
    node->frameBegin(&renderer);
    EXPECT_EQ(geomGen(node)->compileGeometry(&renderer), 0);
    geomGen(node)->clearGeometry(&renderer);
    node->frameEnd(&renderer);
  }
  // The source was never asked for an instance, so the failure comes before any geometry is made.
  EXPECT_TRUE(source.made.empty());
  ASSERT_EQ(progress.lines.size(), 1u);
  EXPECT_EQ(progress.levels[0], kMessageWarning);
  EXPECT_NE(progress.lines[0].find("transform is a reference to a plug-in, not a transform; its geometry is left out"),
            std::string::npos)
      << progress.lines[0];
  // Given itself, the animated transform places the geometry at its key.
  set(node, &animated);
  beginFrame();
  ASSERT_EQ(geomGen(node)->compileGeometry(&renderer), 1);
  ASSERT_EQ(source.made.size(), 1u);
  EXPECT_NEAR(source.last()->base.offs.x, 1.5, 1e-6);
  geomGen(node)->clearGeometry(&renderer);
  node->frameEnd(&renderer);
}

TEST_F(SceneNodeTest, InvisibleNodeGetsAPlainInstanceOnlyWithHiddenGeometry2) {
  linkRecording();
  setBool(node, "visible", false);
  const TraceTransform parent = translation(0);
  for (int hidden : {0, 1, 2}) {
    SCOPED_TRACE(hidden);
    sequence.options.geom_doHidden = hidden;
    // The source keeps its records across passes, so they are dropped here to count the instances
    // of this pass alone.
    source.made.clear();
    beginFrame();
    // Options 0, 1 and 2 return 0, 1 and 1, but make 0, 0 and 1 instances. With option 1 the step
    // reports success without making anything, so the return value alone does not tell whether an
    // instance exists.
    EXPECT_EQ(geomGen(node)->compileGeometry(&renderer), hidden == 2 ? 1 : hidden);
    EXPECT_EQ(source.made.size(), hidden == 2 ? 1u : 0u);
    // Visibility gates the plain instance only.
    EXPECT_EQ(hierarchical()->compileInstance(&renderer, 1, &parent, nullptr), 0);
    geomGen(node)->clearGeometry(&renderer);
    node->frameEnd(&renderer);
  }
}

TEST_F(SceneNodeTest, TransformSamplesSpanTheMotionBlurInterval) {
  // The parameter's x offset is 1 + 10 t, so each sample reveals the time at which it was read.
  auto* moving = keep(std::make_unique<MovingTransformParam>("transform", 1.0, 10.0));
  setPlugin(node, "geometry", &source);
  setPlugin(node, "material", &material);
  ASSERT_EQ(set(node, moving), 1);
  frame.t = 0.3;
  frame.frameStart = 0.2;
  frame.frameEnd = 0.6;
  frame.sceneOffset = TracePoint(0.5, 0.0, 0.0);
  struct Case {
    int mbOn, nsamples;
    std::vector<double> times;
  };
  // Blur turned off and blur with a single sample both fall back to the frame time 0.3. Three
  // samples are spread evenly over 0.2 to 0.6 with both ends included, a step of 0.4 / 2 = 0.2. At
  // 0.4 the expected offset is 1 + 4 - 0.5 = 4.5.
  for (const Case& c : {Case{0, 3, {0.3}}, Case{1, 1, {0.3}}, Case{1, 3, {0.2, 0.4, 0.6}}}) {
    SCOPED_TRACE(c.times.size());
    sequence.motionBlur.on = c.mbOn;
    setInt(node, "nsamples", c.nsamples);
    beginFrame();
    ASSERT_EQ(geomGen(node)->compileGeometry(&renderer), 1);
    RecordingInstance* inst = source.last();
    ASSERT_EQ(inst->times.size(), c.times.size());
    for (size_t i = 0; i < c.times.size(); ++i) {
      EXPECT_NEAR(inst->times[i], c.times[i], 1e-12);
      // The offset is the parameter's at that time less the scene offset.
      EXPECT_NEAR(inst->transforms[i].offs.x, 1.0 + 10.0 * c.times[i] - 0.5, 1e-9);
    }
    // The static transform is the parameter at time 0 less the scene offset.
    EXPECT_NEAR(inst->base.offs.x, 0.5, 1e-12);
    // A second compile in the frame reads no parameter again.
    const int reads = moving->reads;
    geomGen(node)->clearGeometry(&renderer);
    EXPECT_EQ(geomGen(node)->compileGeometry(&renderer), 1);
    // A compile after a clear reads the parameter once for each sample and once more for the
    // static transform, so three samples cost four reads.
    EXPECT_EQ(moving->reads, reads + int(c.times.size()) + 1);
    geomGen(node)->compileGeometry(&renderer);
    EXPECT_EQ(source.last()->times.size(), c.times.size());
    geomGen(node)->clearGeometry(&renderer);
    node->frameEnd(&renderer);
  }
}

TEST_F(SceneNodeTest, PlainInstanceGetsTheNodeLinksAndIsSetUpAgainEachFrame) {
  linkRecording();
  // Offers both interfaces, so the instance must receive both pointers from the one material link.
  TestMaterial bsdfToo(true, true);
  setPlugin(node, "material", &bsdfToo);
  setInt(node, "objectID", 12);
  setBool(node, "primary_visibility", false);
  set(node, keep(std::make_unique<DefStringParam>("user_attributes", "a=1")));
  beginFrame();
  ASSERT_EQ(geomGen(node)->compileGeometry(&renderer), 1);
  RecordingInstance* inst = source.last();
  EXPECT_EQ(inst->material, static_cast<MaterialInterface*>(&bsdfToo));
  EXPECT_EQ(inst->bsdf, static_cast<BSDFInterface*>(&bsdfToo));
  // The key handed to the instance is the value the node itself reports as its geometry, which
  // lets the two be matched.
  EXPECT_EQ(inst->nodeKey, geomGen(node)->getGeometry(rc));
  EXPECT_EQ(inst->objectID, 12);
  EXPECT_EQ(geomGen(node)->getObjectID(rc), 12);
  EXPECT_EQ(inst->primaryVisibility, 0);
  EXPECT_EQ(inst->userAttributes, "a=1");
  EXPECT_EQ(inst->compiles, 1);
  // The node answers the instance's mapping inversion while it holds it.
  EXPECT_EQ(node->newInterface(EXT_INVERT_MAPPING), &inst->marker);
  // The frame begins again while the instance is still held. That sets the existing instance up
  // once more instead of making another, and the object ID has to survive it.
  node->frameBegin(&renderer);
  EXPECT_EQ(inst->setups, 1);
  EXPECT_EQ(inst->objectID, 12);
  // Clearing reaches the instance first and then gives it back to the source. From then on the
  // node has nothing to answer a mapping inversion with.
  geomGen(node)->clearGeometry(&renderer);
  EXPECT_EQ(inst->clears, 1);
  EXPECT_EQ(source.deleted, 1);
  EXPECT_EQ(node->newInterface(EXT_INVERT_MAPPING), nullptr);
}

TEST_F(SceneNodeTest, LightTableHasAnEntryPerElementAndNullForNoLight) {
  linkRecording();
  PlainPlugin notALight;
  struct Light : PluginBase, LightInterface {
    // The light interface is a second base class, so the cast supplies the address of that part;
    // other ids go to the plug-in base.
    PluginInterface* newInterface(InterfaceID id) override {
      return id == EXT_LIGHT ? static_cast<LightInterface*>(this) : PluginBase::newInterface(id);
    }
    PluginBase* getPlugin() override { return this; }
    Color illuminate(const NyraContext&, BRDFSampler&, IrradSample*) override { return Color(0.0f, 0.0f, 0.0f); }
  } light;
  auto* lights = keep(std::make_unique<DefPluginListParam>("lights"));
  lights->addPlugin(&notALight);
  lights->addPlugin(&light);
  lights->addPlugin(nullptr);
  ASSERT_EQ(set(node, lights), 1);
  beginFrame();
  geomGen(node)->compileGeometry(&renderer);
  NyraPluginList* table = source.last()->lights;
  ASSERT_NE(table, nullptr);
  // The two entries that are no lights stay in the table as null, so the positions in the table
  // match those in the parameter's list.
  ASSERT_EQ(table->count(), 3);
  EXPECT_EQ((*table)[0], nullptr);
  // The table holds plug-in pointers, not light interfaces, hence the cast to PluginBase.
  EXPECT_EQ((*table)[1], static_cast<PluginBase*>(&light));
  EXPECT_EQ((*table)[2], nullptr);
  geomGen(node)->clearGeometry(&renderer);
  node->frameEnd(&renderer);
}

TEST_F(SceneNodeTest, HierarchicalInstancesComposeTheParentAndKeepTheirIndices) {
  auto* moving = keep(std::make_unique<MovingTransformParam>("transform", 1.0, 10.0));
  setPlugin(node, "geometry", &source);
  setPlugin(node, "material", &material);
  set(node, moving);
  sequence.motionBlur.on = 1;
  setInt(node, "nsamples", 2);
  frame.frameStart = 0.0;
  frame.frameEnd = 1.0;
  frame.sceneOffset = TracePoint(0.0, 0.0, 0.25);
  beginFrame();
  NyraHierarchicalNodeInterface* h = hierarchical();
  ASSERT_NE(h, nullptr);
  // Count 1 and the identity: exactly the node's own samples.
  const TraceTransform identity = translation(0);
  // Without times from the caller the node uses its own: two samples over 0 to 1 fall on 0 and 1,
  // and the last has x = 1 + 10 * 1 = 11.
  ASSERT_EQ(h->compileInstance(&renderer, 1, &identity, nullptr), 0);
  RecordingInstance* first = source.last();
  ASSERT_EQ(first->times.size(), 2u);
  EXPECT_EQ(first->times[1], 1.0);
  EXPECT_NEAR(first->transforms[1].offs.x, 11.0, 1e-9);
  EXPECT_NEAR(first->transforms[1].offs.z, -0.25, 1e-12);
  // Count 3: the node transform read at the caller's times under each parent (a quarter turn
  // about z, then a move by 100 along y).
  Matrix turn(V(0, 1, 0), V(-1, 0, 0), V(0, 0, 1));
  const TraceTransform parents[3] = {makeTransform(turn, TracePoint(0, 100, 0)),
                                     makeTransform(turn, TracePoint(0, 100, 0)),
                                     makeTransform(turn, TracePoint(0, 100, 0))};
  const double times[3] = {0.0, 0.5, 2.0};
  // The caller's three times replace the node's two, even where 2.0 lies outside the frame
  // interval. The turn carries the node's x offset onto y before the parent's 100 is added, so the
  // times 0, 0.5 and 2 give y = 101, 106 and 121. The scene offset is taken off once, after the
  // two are composed.
  ASSERT_EQ(h->compileInstance(&renderer, 3, parents, times), 1);
  RecordingInstance* second = source.last();
  ASSERT_EQ(second->times.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(second->times[size_t(i)], times[i]);
    EXPECT_NEAR(second->transforms[size_t(i)].offs.x, 0.0, 1e-9);
    EXPECT_NEAR(second->transforms[size_t(i)].offs.y, 100.0 + 1.0 + 10.0 * times[i], 1e-9);
    EXPECT_NEAR(second->transforms[size_t(i)].offs.z, -0.25, 1e-12);
    EXPECT_EQ(second->transforms[size_t(i)].m.f[0].y, 1.0f);
  }
  // A cleared index stays empty; the next instance takes the next index until frame end.
  ASSERT_EQ(h->compileInstance(&renderer, 1, &identity, nullptr), 2);
  h->clearInstance(&renderer, 1);
  EXPECT_EQ(second->clears, 1);
  EXPECT_EQ(source.deleted, 1);
  // Clearing an index that is already empty does nothing; in particular the source must not get
  // the instance back twice.
  h->clearInstance(&renderer, 1);
  EXPECT_EQ(source.deleted, 1);
  EXPECT_EQ(h->compileInstance(&renderer, 1, &identity, nullptr), 3);
  // The frame's end resets the numbering, although the instances 0, 2 and 3 were not cleared one
  // by one.
  node->frameEnd(&renderer);
  node->frameBegin(&renderer);
  EXPECT_EQ(h->compileInstance(&renderer, 1, &identity, nullptr), 0);
}

TEST_F(SceneNodeTest, ParameterTableAndInterfaces) {
  EXPECT_NE(node->newInterface(EXT_GEOM_GEN), nullptr);
  EXPECT_NE(node->newInterface(EXT_NYRA_HIERARCHICAL_NODE), nullptr);
  EXPECT_EQ(node->newInterface(EXT_NYRA_PLUGIN), static_cast<NyraPluginInterface*>(node));
  EXPECT_EQ(node->getPluginTypeID(), 2004101811u);
  PluginDesc* desc = node->getPluginDesc();
  ASSERT_NE(desc, nullptr);
  EXPECT_TRUE(desc->supportsInterface(EXT_GEOM_GEN));
  EXPECT_TRUE(desc->supportsInterface(EXT_NYRA_PLUGIN));
  // The hierarchical interface is answered by the node itself but is not announced by its
  // description, so a caller has to ask the instance.
  EXPECT_FALSE(desc->supportsInterface(EXT_NYRA_HIERARCHICAL_NODE));
}


// Geometry that a bad value leaves out is said once per plug-in and render, however many nodes
// place it and frames compile it; a sound square beside it is still hit.
TEST_F(SceneNodeTest, GeometryABadValueLeavesOutIsSaidOncePerPlugIn) {
  const float nan = std::nanf("");
  struct Case {
    const char* name;
    const char* type;  // the plug-in two nodes place
    const char* parameter;
    float value;
    TraceTransform placed;
    std::string line;  // after '<type> "<name>" (instance <id>): '
    size_t said = 1;   // each node is a plug-in of its own
  } cases[] = {
      {"a box of size NaN", "GeomBox", "size_x", nan, translation(-5), "size_x nan is not finite; the box is left out"},
      {"a box of a negative size", "GeomBox", "size_y", -1.0f, translation(-5),
       "size_y -1 is negative; the box is left out"},
      {"a sphere of radius NaN", "GeomSphere", "radius", nan, translation(-5),
       "radius nan is not finite; the sphere is left out"},
      {"a sphere of a negative radius", "GeomSphere", "radius", -2.0f, translation(-5),
       "radius -2 is negative; the sphere is left out"},
      {"a node transform of NaN", "GeomBox", "size_x", 1.0f, translation(nan),
       "transform (1, 0, 0; 0, 1, 0; 0, 0, 1; nan, 0, 0) is not finite; its geometry is left out", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The framework's own SetUp has already run and its TearDown will follow the body, so each
    // pass tears down first and sets up second to keep the calls in pairs. The parameter store and
    // the logs are emptied by hand in between.
    TearDown();
    params.clear();
    progress.lines.clear();
    progress.levels.clear();
    SetUp();
    load("nyra_GeomBox");
    load("nyra_GeomSphere");
    NyraPlugin* square = unitSquare("square");
    NyraPlugin* bad = create(c.type, "bad");
    ASSERT_NE(bad, nullptr);
    setFloat(bad, c.parameter, c.value);
    setPlugin(node, "geometry", square);
    setPlugin(node, "material", &material);
    setTransform(node, "transform", translation(5));
    // The first node places the sound square at x = 5, the other two share the bad plug-in and
    // stand elsewhere, so the ray at x = 5.5 tests the square alone.
    std::vector<NyraPlugin*> nodes = {node, create("Node", "bad1"), create("Node", "bad2")};
    for (size_t i = 1; i < nodes.size(); ++i) {
      setPlugin(nodes[i], "geometry", bad);
      setPlugin(nodes[i], "material", &material);
      setTransform(nodes[i], "transform", c.placed);
    }
    // The geometry plug-ins begin before the nodes that refer to them, here and in each frame.
    for (NyraPlugin* p : {square, bad}) p->renderBegin(&renderer);
    for (NyraPlugin* n : nodes) n->renderBegin(&renderer);
    for (int f = 0; f < 2; ++f) {
      for (NyraPlugin* p : {square, bad}) p->frameBegin(&renderer);
      for (NyraPlugin* n : nodes) n->frameBegin(&renderer);
      for (NyraPlugin* n : nodes) geomGen(n)->compileGeometry(&renderer);
      build();
      IntersectionData data;
      EXPECT_TRUE(cast(TracePoint(5.5, 0.5, 4.0), V(0, 0, -1), data));
      for (NyraPlugin* n : nodes) geomGen(n)->clearGeometry(&renderer);
      for (NyraPlugin* n : nodes) n->frameEnd(&renderer);
      server.releaseAccelerators();
      server.clearAll();
    }
    for (NyraPlugin* p : {square, bad}) p->renderEnd(&renderer);
    std::vector<std::string> warnings;
    // Lines and levels run in parallel, one level for each line. Only warnings are counted, so
    // messages of other levels do not disturb the result.
    for (size_t i = 0; i < progress.lines.size(); ++i)
      if (progress.levels[i] == kMessageWarning) warnings.push_back(progress.lines[i]);
    // Two nodes over two frames make four compiles of the bad geometry, yet one warning. The NaN
    // transform belongs to the nodes, so there each of the two speaks once.
    ASSERT_EQ(warnings.size(), c.said) << (warnings.empty() ? "" : warnings[0]);
    EXPECT_NE(warnings[0].find(c.line), std::string::npos) << warnings[0];
  }
}

}  // namespace
