// Instancer: entries of the instance list placed as hierarchical instances of their nodes, matched
// across motion-blur samples by ID and node set.
#include <map>

#include "plugins/geometry/meshbase/geom_test_scene.h"

namespace {

using namespace NyraGeomTest;

// Mirrors one list element as the instancer reads it: ID at index 0, transform at 1, velocity per
// unit of time at 2 and the nodes from 3 on. A null among the nodes is allowed and ends them for
// the reader.
struct TestEntry {
  int id;
  TraceTransform transform;
  TraceTransform velocity;
  std::vector<PluginBase*> nodes;
};

// The instance list: at each time the base time and the entries given for that time.
class InstanceListParam : public DefParamBase {
 public:
  explicit InstanceListParam(const char* name) : DefParamBase(name) {}
  // A second call with the same time replaces the entries given before.
  void at(double t, double base, std::vector<TestEntry> entries) { samples[t] = {base, std::move(entries)}; }

  // The count depends on the level: outside an entry it is the base time plus the entries, inside
  // it is the three fixed elements plus the nodes.
  int getCount(double t) override {
    const Sample& s = sample(t);
    if (depth == 0) return 1 + int(s.entries.size());
    return 3 + int(current(t).nodes.size());
  }
  // One level of nesting is enough here. The index counts the base time as element 0, so entry 0
  // is opened with index 1. closeList ignores the returned value and goes back to the outer level.
  int openList(int index) override {
    depth = 1;
    opened = index;
    return 1;
  }
  void closeList(int) override { depth = 0; }
  double getDouble(int index, double t) override { return depth == 0 && index == 0 ? sample(t).base : 0.0; }
  int getInt(int index, double t) override { return depth == 1 && index == 0 ? current(t).id : 0; }
  TraceTransform getTransform(int index, double t) override {
    if (depth == 1 && index == 1) return current(t).transform;
    if (depth == 1 && index == 2) return current(t).velocity;
    return translation(0);
  }
  // Past the last node the answer is null, the same as for a null stored in the entry.
  PluginBase* getObject(int index, double t, const char** = nullptr) override {
    if (depth != 1 || index < 3) return nullptr;
    const std::vector<PluginBase*>& nodes = current(t).nodes;
    return size_t(index - 3) < nodes.size() ? nodes[size_t(index - 3)] : nullptr;
  }
  int getType(int, double) override { return paramtype_list; }

 private:
  struct Sample {
    double base = 0.0;
    std::vector<TestEntry> entries;
  };
  // Times are matched within 1e-9, because computed sample times need not equal the keys bit for
  // bit. Starting the search slightly below t also finds a key just under it. A time without a
  // sample gives the empty one, which reads as a list with a base time and no entries.
  const Sample& sample(double t) {
    auto it = samples.lower_bound(t - 1e-9);
    if (it == samples.end() || std::fabs(it->first - t) > 1e-9) return empty;
    return it->second;
  }
  // Valid only while an entry is open and the sample at t has that many entries; the index is not
  // checked.
  const TestEntry& current(double t) { return sample(t).entries[size_t(opened - 1)]; }

  std::map<double, Sample> samples;
  Sample empty;
  int depth = 0, opened = 0;
};

// The matrix must be zero, not identity: the instancer adds velocity times dt to each matrix
// column, so an identity would scale the instance as time passes.
TraceTransform zeroVelocity() { return makeTransform(Matrix(0), TracePoint(0, 0, 0)); }

// Sets up an instancer fed by a list the test fills. Nodes made by node() point at a recording
// source by default, so a test can read which instances were made, with their times and
// transforms, without tracing. The frame runs from 0 to 1, which puts three samples at 0, 0.5 and
// 1.
class InstancerTest : public GeomTestScene {
 protected:
  void SetUp() override {
    GeomTestScene::SetUp();
    load("nyra_GeomStaticMesh");
    load("nyra_Node");
    load("nyra_Instancer");
    instancer = create("Instancer", "instancer");
    ASSERT_NE(instancer, nullptr);
    list = keep(std::make_unique<InstanceListParam>("instances"));
    ASSERT_EQ(set(instancer, list), 1);
    frame.frameStart = 0.0;
    frame.frameEnd = 1.0;
  }
  // A node at the origin linked to the recording source, or to another geometry.
  NyraPlugin* node(const char* name, PluginBase* geometry = nullptr) {
    NyraPlugin* n = create("Node", name);
    setPlugin(n, "geometry", geometry ? geometry : &source);
    setPlugin(n, "material", &material);
    setTransform(n, "transform", translation(0));
    n->renderBegin(&renderer);
    n->frameBegin(&renderer);
    nodes.push_back(n);
    return n;
  }
  // Motion blur is switched on only for more than one sample, so samples(1) or no call at all
  // gives a single sample.
  void samples(int n) {
    sequence.motionBlur.on = n > 1;
    setInt(instancer, "nsamples", n);
  }
  // Answers 1 once the list has been read, even if nothing was placed, and 0 when the instancer is
  // hidden or has no list.
  int compile() {
    instancer->frameBegin(&renderer);
    return geomGen(instancer)->compileGeometry(&renderer);
  }
  // The sample times and x offsets of the recorded instance i.
  void expectInstance(size_t i, const std::vector<double>& times, const std::vector<double>& xs) {
    // A failed assertion here leaves only this helper; the calling test goes on.
    ASSERT_LT(i, source.made.size());
    RecordingInstance* inst = source.made[i].get();
    ASSERT_EQ(inst->times.size(), times.size());
    for (size_t k = 0; k < times.size(); ++k) {
      EXPECT_NEAR(inst->times[k], times[k], 1e-12);
      EXPECT_NEAR(inst->transforms[k].offs.x, xs[k], 1e-5);
    }
  }

  NyraPlugin* instancer = nullptr;
  InstanceListParam* list = nullptr;
  RecordingSource source;
  TestMaterial material{true, false};
  std::vector<NyraPlugin*> nodes;
};

TEST_F(InstancerTest, TwoEntriesPlaceTwoCopiesThatRaysHit) {
  NyraPlugin* mesh = unitSquare("square");
  NyraPlugin* n = node("square node", mesh);
  // The second copy is shifted by 3 in x and raised by 1, so a ray from z = 5 meets it after 4
  // instead of 5. The ray at x = 2 passes through the gap between the copies.
  list->at(0.0, 0.0, {{1, translation(0), zeroVelocity(), {n}}, {2, translation(3, 0, 1), zeroVelocity(), {n}}});
  ASSERT_EQ(compile(), 1);
  build();
  IntersectionData data;
  ASSERT_TRUE(cast(TracePoint(0.5, 0.5, 5.0), V(0, 0, -1), data));
  EXPECT_NEAR(data.distance, 5.0, 1e-5);
  ASSERT_TRUE(cast(TracePoint(3.5, 0.5, 5.0), V(0, 0, -1), data));
  EXPECT_NEAR(data.distance, 4.0, 1e-5);
  EXPECT_FALSE(cast(TracePoint(2.0, 0.5, 5.0), V(0, 0, -1), data));
  geomGen(instancer)->clearGeometry(&renderer);
}

TEST_F(InstancerTest, RecordsFollowIDsAndNodeSetsOverTheSamples) {
  NyraPlugin* a = node("a");
  NyraPlugin* b = node("b");
  samples(3);
  // Velocity 2 along x per unit of time from the base time 0.
  const TraceTransform v = makeTransform(Matrix(0), TracePoint(2, 0, 0));
  // ID 1 keeps its node through the three samples; ID 2 appears only at the middle time; ID 3
  // changes its node after the first sample; ID 4 lists the same two nodes in another order.
  list->at(0.0, 0.0, {{1, translation(1), v, {a}}, {3, translation(30), v, {a}}, {4, translation(40), v, {a, b}}});
  // ID 2 ends up with a single transform and is skipped, since several samples are taken. ID 3
  // with node b closes the run it had with node a. ID 4 still matches because the nodes are sorted
  // by address before they are compared.
  list->at(0.5, 0.0,
           {{1, translation(1), v, {a}}, {2, translation(20), v, {a}}, {3, translation(30), v, {b}},
            {4, translation(40), v, {b, a}}});
  list->at(1.0, 0.0, {{1, translation(1), v, {a}}, {3, translation(30), v, {b}}, {4, translation(40), v, {a, b}}});
  ASSERT_EQ(compile(), 1);
  // ID 1; the second run of ID 3 (its first run has one sample); ID 4 once per node.
  ASSERT_EQ(source.made.size(), 4u);
  // Start x plus 2 * time: 1, 1 + 1 and 1 + 2.
  expectInstance(0, {0.0, 0.5, 1.0}, {1.0, 2.0, 3.0});
  // The new run has no sample at time 0, so it starts at 30 + 2 * 0.5 = 31.
  expectInstance(1, {0.5, 1.0}, {31.0, 32.0});
  // The two instances of ID 4 come in the address order of their nodes, which is not fixed, but
  // both have the same times and offsets.
  expectInstance(2, {0.0, 0.5, 1.0}, {40.0, 41.0, 42.0});
  expectInstance(3, {0.0, 0.5, 1.0}, {40.0, 41.0, 42.0});
  geomGen(instancer)->clearGeometry(&renderer);
  // One deletion for each instance placed, including both from ID 4.
  EXPECT_EQ(source.deleted, 4);
}

TEST_F(InstancerTest, EntriesInAnotherOrderAtAnotherSampleKeepEveryInstance) {
  NyraPlugin* a = node("a");
  samples(2);
  list->at(0.0, 0.0, {{5, translation(5), zeroVelocity(), {a}}, {3, translation(3), zeroVelocity(), {a}}});
  list->at(1.0, 0.0, {{3, translation(3.5), zeroVelocity(), {a}}, {5, translation(5.5), zeroVelocity(), {a}}});
  ASSERT_EQ(compile(), 1);
  ASSERT_EQ(source.made.size(), 2u);
  // Looked up by starting x, because the order of placement is not what is tested; here it follows
  // the last sample, with ID 3 first.
  std::map<double, RecordingInstance*> byStart;
  for (auto& m : source.made) byStart[m->transforms[0].offs.x] = m.get();
  ASSERT_EQ(byStart.size(), 2u);
  for (auto& [x, inst] : byStart) {
    SCOPED_TRACE(x);
    ASSERT_EQ(inst->times.size(), 2u);
    // Each instance moves by its own 0.5. Pairing entries by position in the list would join 5 to
    // 3.5 and 3 to 5.5.
    EXPECT_NEAR(inst->transforms[1].offs.x, x + 0.5, 1e-6);
  }
}

TEST_F(InstancerTest, OneSampleInstancesEveryEntryAtTheFrameTime) {
  NyraPlugin* a = node("a");
  // A lone sample is taken at frame.t, here outside the range from 0 to 1 that SetUp gave the
  // frame.
  frame.t = 2.0;
  const TraceTransform v = makeTransform(Matrix(0), TracePoint(1, 0, 0));
  // dt = 2 - 1.5: the transform moves by half the velocity.
  list->at(2.0, 1.5, {{7, translation(10), v, {a}}, {8, translation(20), v, {a}}});
  ASSERT_EQ(compile(), 1);
  ASSERT_EQ(source.made.size(), 2u);
  // One transform is enough to be placed when only one sample is taken: 10 + 0.5 * 1.
  expectInstance(0, {2.0}, {10.5});
  expectInstance(1, {2.0}, {20.5});
}

TEST_F(InstancerTest, NoListNoEntriesOrNoHierarchyPlaceNothing) {
  PlainPlugin plain;
  NyraPlugin* a = node("a");
  // An empty list still counts as compiled and gives 1, unlike the missing list at the end, which
  // gives 0.
  list->at(0.0, 0.0, {});
  EXPECT_EQ(compile(), 1);
  EXPECT_TRUE(source.made.empty());
  // A node without the hierarchical interface, and a list that ends the nodes at a null.
  list->at(0.0, 0.0, {{1, translation(0), zeroVelocity(), {&plain}}, {2, translation(0), zeroVelocity(), {nullptr, a}}});
  EXPECT_EQ(compile(), 1);
  EXPECT_TRUE(source.made.empty());
  NyraPlugin* bare = create("Instancer", "bare");
  EXPECT_EQ(geomGen(bare)->compileGeometry(&renderer), 0);
}

TEST_F(InstancerTest, InvisibleInstancerPlacesItsInstancesOnlyWithHiddenGeometry2) {
  NyraPlugin* a = node("a");
  list->at(0.0, 0.0, {{1, translation(0), zeroVelocity(), {a}}});
  setBool(instancer, "visible", false);
  // With the instancer invisible, 0 and 1 make compileGeometry return before it reads the list;
  // only 2 goes on.
  for (int hidden : {0, 1, 2}) {
    SCOPED_TRACE(hidden);
    sequence.options.geom_doHidden = hidden;
    source.made.clear();
    compile();
    EXPECT_EQ(source.made.size(), hidden == 2 ? 1u : 0u);
    // Must run before the next compile, which empties the instancer's record of its instances
    // without clearing them.
    geomGen(instancer)->clearGeometry(&renderer);
    a->frameEnd(&renderer);
    a->frameBegin(&renderer);
  }
}

}  // namespace
