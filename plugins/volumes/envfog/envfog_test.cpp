// The environment fog library: its types, camera rays through homogeneous fog against the closed
// form, the height plane and the background, the gizmo's intervals and distances, the interval
// merge and the light choice, the marches, and the core's lighting through a fog shade data.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/shading/channels.h"
#include "plugins/framework/def_float_param.h"
#include "plugins/volumes/envfog/envfog.h"
#include "plugins/volumes/volume_test_scene.h"
#include "sdk/params/list_params.h"
#include "sdk/params/params.h"
#include "sdk/utils/testing/quiet_progress.h"

namespace NyraVolumeTest {
namespace {

using nyra_EnvironmentFog::EnvFogGizmoInterface;
using nyra_EnvironmentFog::EXT_ENVFOG_GIZMO;
using nyra_EnvironmentFog::FogShadeData;
using nyra_EnvironmentFog::GizmoInterval;

Vector V(double x, double y, double z) { return Vector(float(x), float(y), float(z)); }

VolumetricInterface* volumeOf(Plugin* p) {
  return p ? static_cast<VolumetricInterface*>(p->newInterface(EXT_VOLUMETRIC)) : nullptr;
}
EnvFogGizmoInterface* gizmoOf(Plugin* p) {
  return p ? static_cast<EnvFogGizmoInterface*>(p->newInterface(EXT_ENVFOG_GIZMO)) : nullptr;
}

using Log = NUtils::testing::WarningLog;

// Axis-aligned boxes as one triangle mesh, faces wound outwards (inwards when `inverted`).
struct Boxes {
  std::vector<Vector> vertices;
  std::vector<int> faces;
  void add(const Vector& lo, const Vector& hi, bool inverted = false) {
    const int base = int(vertices.size());
    for (int k = 0; k < 8; ++k)
      vertices.push_back(V(k & 1 ? hi.x : lo.x, k & 2 ? hi.y : lo.y, k & 4 ? hi.z : lo.z));
    // Two triangles per side, counter-clockwise seen from outside.
    const int quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (const auto& q : quads) {
      const int tri[2][3] = {{q[0], q[1], q[2]}, {q[0], q[2], q[3]}};
      for (const auto& t : tri) {
        faces.push_back(base + t[0]);
        faces.push_back(base + (inverted ? t[2] : t[1]));
        faces.push_back(base + (inverted ? t[1] : t[2]));
      }
    }
  }
};

// A scene with the fog library and the static mesh.
struct FogScene : VolumeScene {
  FogScene() {
    EXPECT_NE(load("VolumeEnvironmentFog"), nullptr);
    EXPECT_NE(load("GeomStaticMesh"), nullptr);
  }
  template <class P, class... A>
  P* param(A&&... a) {
    auto p = std::make_unique<P>(std::forward<A>(a)...);
    P* raw = p.get();
    params.push_back(std::move(p));
    return raw;
  }
  Plugin* mesh(const Boxes& b) {
    auto* v = param<DefVectorListParam>("vertices");
    v->setCount(int(b.vertices.size()));
    for (size_t i = 0; i < b.vertices.size(); ++i) (*v)[int(i)] = b.vertices[i];
    auto* f = param<DefIntListParam>("faces");
    f->setCount(int(b.faces.size()));
    for (size_t i = 0; i < b.faces.size(); ++i) (*f)[int(i)] = b.faces[i];
    return make("GeomStaticMesh", {v, f});
  }
  Plugin* gizmo(Plugin* geometry, float fadeOutRadius = 0.0f) {
    return make("EnvFogMeshGizmo",
                {param<DefPluginParam>("geometry", geometry), param<DefFloatParam>("fade_out_radius", fadeOutRadius)});
  }
  // A fog as the sequence's environment volume; `more` are further parameters.
  Plugin* fog(std::initializer_list<NyraPluginParameter*> more, const std::vector<Plugin*>& gizmos = {}) {
    std::vector<NyraPluginParameter*> all = {param<DefColorParam>("color", Color(0, 0, 0)),
                                             param<DefColorParam>("emission", Color(1, 1, 1))};
    all.insert(all.end(), more.begin(), more.end());
    if (!gizmos.empty()) {
      auto* list = param<DefPluginListParam>("gizmos");
      for (Plugin* g : gizmos) list->addPlugin(g);
      all.push_back(list);
    }
    Plugin* p = make("EnvironmentFog");
    for (NyraPluginParameter* q : all) pluginInterface(p)->setParameter(q);
    sequence.volumes.append(volumeOf(p));
    return p;
  }
  // A black plane across the x axis at x.
  TestShape* wall(double x) {
    TestShape* w = plane(0, 0, nullptr);
    w->c[0] = x;
    w->n[0] = -1;
    return w;
  }
  // A black plane across the z axis at z.
  TestShape* floorAt(double z) { return plane(0, 0, nullptr, z, 1); }
  // Begins with a black environment; every plug-in's frame begins through the renderer.
  bool start() { return begin(Color(0, 0, 0)); }
  // The colour a camera ray from o along d brings back.
  Color camera(const TracePoint& o, const Vector& d) { return shoot(o, d).result.color; }

  std::vector<std::unique_ptr<NyraPluginParameter>> params;
};

TEST(EnvironmentFogLibrary, ListsTheGizmoFirstWithBothParameterTables) {
  VolumeScene s;
  PluginLibDesc* lib = s.load("VolumeEnvironmentFog");
  ASSERT_NE(lib, nullptr);
  EXPECT_STREQ(lib->getName(), "EnvironmentFog");
  EXPECT_STREQ(lib->getDescription(), "Environment plugin for Nyra");
  const std::vector<ListedType> types = {
      {"EnvFogMeshGizmo", 2010030102, EXT_ENVFOG_GIZMO, {"transform", "geometry", "lights", "fade_out_radius"}},
      {"EnvironmentFog", 2010030101, EXT_VOLUMETRIC,
       {"gizmos", "emission", "emission_tex", "emission_mult", "emission_mult_tex", "color", "color_tex", "distance",
        "density", "density_tex", "use_height", "height", "subdivs", "affect_background", "yup", "fade_out_mode",
        "fade_out_radius", "per_object_fade_out_radius", "use_fade_out_tex", "fade_out_tex", "edge_fade_out",
        "fade_out_type", "scatter_gi", "scatter_bounces", "simplify_gi", "step_size", "max_steps", "tex_samples",
        "cutoff_threshold", "light_mode", "lights", "use_shade_instance"}}};
  ASSERT_EQ(expectListedTypes(lib, types).size(), 2u);
  // A volume per binding object, each of index 1; the fog's own is not deleted.
  Plugin* fog = s.make("EnvironmentFog");
  VolumetricInterface* v = volumeOf(fog);
  ASSERT_NE(v, nullptr);
  NyraVolume* bound = v->newVolume(fog);
  ASSERT_NE(bound, nullptr);
  EXPECT_NE(bound, static_cast<NyraVolume*>(v));
  NyraContext rc;
  EXPECT_EQ(bound->getIOR(rc), 1.0f);
  EXPECT_EQ(v->getIOR(rc), 1.0f);
  v->deleteVolume(bound);
  v->deleteVolume(v);
  v->deleteVolume(nullptr);
}

// Camera rays along x from the origin to a black wall at x = l: what the fog adds is its white
// emission times 1 - exp(-density l / distance).
TEST(EnvironmentFog, CameraRaysThroughHomogeneousFogFollowTheClosedForm) {
  struct Case {
    const char* name;
    float density, distance, length;
  } cases[] = {{"defaults", 1.0f, 10.0f, 5.0f},
               {"denser", 3.0f, 10.0f, 5.0f},
               {"short particle distance", 0.5f, 2.0f, 3.0f},
               {"a particle distance of 1e-6", 1e-7f, 1e-6f, 4.0f},
               {"no density", 0.0f, 10.0f, 5.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FogScene s;
    s.fog({s.param<DefIntParam>("use_height", false), s.param<DefFloatParam>("density", c.density),
           s.param<DefFloatParam>("distance", c.distance)});
    s.wall(c.length);
    ASSERT_TRUE(s.start());
    const float want = 1.0f - std::exp(-c.density * c.length / std::max(c.distance, 1e-6f));
    const Color got = s.camera(TracePoint(0, 0, 0), V(1.0f, 0.0f, 0.0f));
    EXPECT_NEAR(got.r, want, 1e-5);
    EXPECT_NEAR(got.g, want, 1e-5);
    EXPECT_NEAR(got.b, want, 1e-5);
  }
}

// The height plane (z up unless yup, measured from the frame's origin) cuts the segment; a ray
// wholly above it is left alone; a ray that hits nothing is fogged only with affect_background.
TEST(EnvironmentFog, TheHeightPlaneAndTheBackground) {
  const float sigma = 0.1f;
  struct Case {
    const char* name;
    bool useHeight, yup, background, hitsWall;
    float height, originUp;
    TracePoint from;
    Vector dir;
    float want;
  } cases[] = {
      {"below the plane, fogged whole", true, false, false, true, 100, 0, TracePoint(0, 0, 1), V(1, 0, 0),
       1 - std::exp(-sigma * 6)},
      {"above the plane, untouched", true, false, false, true, 1, 0, TracePoint(0, 0, 5), V(1, 0, 0), 0},
      {"rising through the plane", true, false, false, true, 4, 0, TracePoint(0, 0, 0), V(0.6f, 0, 0.8f),
       1 - std::exp(-sigma * 5)},
      {"the plane from the frame origin", true, false, false, true, 5, 1, TracePoint(0, 0, 0), V(0.6f, 0, 0.8f),
       1 - std::exp(-sigma * 5)},
      {"falling through the plane", true, false, false, true, 4, 0, TracePoint(0, 0, 8), V(0.6f, 0, -0.8f),
       1 - std::exp(-sigma * 5)},
      {"y up: z no longer counts", true, true, false, true, 1, 0, TracePoint(0, 0, 5), V(1, 0, 0),
       1 - std::exp(-sigma * 6)},
      {"background without affect_background", false, false, false, false, 0, 0, TracePoint(0, 0, 0),
       V(-1, 0, 0), 0},
      {"background with affect_background", false, false, true, false, 0, 0, TracePoint(0, 0, 0), V(-1, 0, 0),
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FogScene s;
    s.fog({s.param<DefIntParam>("use_height", c.useHeight), s.param<DefIntParam>("yup", c.yup),
           s.param<DefIntParam>("affect_background", c.background), s.param<DefFloatParam>("height", c.height)});
    s.wall(6);
    s.frame.sceneOffset = TracePoint(0, 0, c.originUp);
    ASSERT_TRUE(s.start());
    const Color got = s.camera(c.from, c.dir);
    EXPECT_NEAR(got.g, c.want, 1e-5);
  }
}

// The stretches of segments along x inside gizmo meshes: one table of boxes, segments and the
// intervals expected (distances from the segment start).
TEST(EnvFogMeshGizmo, IntervalsOfSegmentsThroughTheMesh) {
  using Pair = std::pair<double, double>;
  const Vector lo = V(0, 0, 0), hi = V(1, 1, 1);
  struct Case {
    const char* name;
    std::vector<std::pair<Vector, Vector>> boxes;
    int invertedBoxes;  // bit k: box k wound inwards
    float from, to, y;
    int maxCount;
    std::vector<Pair> want;
  } cases[] = {
      {"through", {{lo, hi}}, 0, -1, 2, 0.3f, 256, {{1, 2}}},
      {"inside throughout", {{lo, hi}}, 0, 0.2f, 0.8f, 0.3f, 256, {{0, 0.6}}},
      {"starts inside", {{lo, hi}}, 0, 0.5f, 2, 0.3f, 256, {{0, 0.5}}},
      {"ends inside", {{lo, hi}}, 0, -1, 0.5f, 0.3f, 256, {{1, 1.5}}},
      {"misses", {{lo, hi}}, 0, -1, 2, 1.5f, 256, {}},
      {"inside-out winding: the complement", {{lo, hi}}, 1, -1, 2, 0.3f, 256, {{0, 1}, {2, 3}}},
      {"two meshes", {{lo, hi}, {V(2, 0, 0), V(3, 1, 1)}}, 0, -1, 4, 0.3f, 256, {{1, 2}, {3, 4}}},
      {"a hollow shell: its inner walls wound inwards", {{V(-1, -1, -1), V(2, 2, 2)}, {lo, hi}}, 2, -2, 3,
       0.3f, 256, {{1, 2}, {3, 4}}},
      {"a box inside a box: the inner entry passes", {{V(-1, -1, -1), V(2, 2, 2)}, {lo, hi}}, 0, -2, 3,
       0.3f, 256, {{1, 3}}},
      {"boundary limit 1: the entry, then the end", {{lo, hi}}, 0, -1, 2, 0.3f, 1, {{1, 3}}},
      {"across the shared edge of a side's triangles", {{lo, hi}}, 0, -1, 2, 0.5f, 256, {{1, 2}}},
      {"a lone piece below 1e-6", {{lo, hi}}, 0, -1, 2.5e-7f, 0.3f, 256, {}},
      {"a short piece among others stays", {{lo, hi}, {V(2, 0, 0), V(3, 1, 1)}}, 0, -1, 2.0000005f, 0.3f,
       256, {{1, 2}, {3, 3.0000005}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FogScene s;
    Boxes b;
    for (size_t k = 0; k < c.boxes.size(); ++k) b.add(c.boxes[k].first, c.boxes[k].second, (c.invertedBoxes >> k) & 1);
    Plugin* g = s.gizmo(s.mesh(b));
    ASSERT_TRUE(s.start());
    EnvFogGizmoInterface* gi = gizmoOf(g);
    ASSERT_NE(gi, nullptr);
    GizmoInterval table[8];
    const Vector start(c.from, c.y, 0.5f), end(c.to, c.y, 0.5f);
    const int n = gi->getIntervals(*s.renderer.getContextAt(0), start, end, table, c.maxCount);
    ASSERT_EQ(n, int(2 * c.want.size()));
    for (size_t k = 0; k < c.want.size(); ++k) {
      EXPECT_NEAR(table[k].tIn, c.want[k].first, 1e-5) << k;
      EXPECT_NEAR(table[k].tOut, c.want[k].second, 1e-5) << k;
      EXPECT_EQ(table[k].gizmo, gi);
    }
  }
}

// The distance to the gizmo's faces within a radius, r inside the box beyond r of every face,
// 2r past the box's reach or without faces; and the warnings of a geometry without mesh
// information, once per frame with their spelling.
TEST(EnvFogMeshGizmo, DistancesAndAGeometryWithoutMeshInformation) {
  FogScene s;
  Boxes b;
  b.add(V(-1, -1, -1), V(1, 1, 1));
  Plugin* box = s.gizmo(s.mesh(b), 0.25f);
  Log log;
  s.sequence.progress = &log;
  Plugin* notAMesh = s.gizmo(s.make("EnvironmentFog"));
  notAMesh->setName("veil");
  ASSERT_TRUE(s.start());
  EnvFogGizmoInterface* g = gizmoOf(box);
  EXPECT_FLOAT_EQ(g->getFadeOutRadius(), 0.25f);
  const struct {
    Vector p;
    float r, distance;
    int status;
  } cases[] = {{V(0.8f, 0, 0), 0.5f, 0.2f, 1},    {V(0, 0, 0), 0.5f, 0.5f, -1},
               {V(1.3f, 0.9f, 0), 0.5f, 0.3f, 1}, {V(1.3f, 1.2f, 0), 0.5f, std::sqrt(0.13f), 1},
               {V(5, 0, 0), 0.5f, 1.0f, 0}};
  for (const auto& c : cases) {
    float d = -1;
    const int status = g->getDistance(c.p, c.r, d);
    EXPECT_NEAR(d, c.distance, 1e-5) << c.p.x;
    // A face within the radius reports 1, or 2 behind it.
    if (c.status == 1) {
      EXPECT_GE(status, 1) << c.p.x;
    } else {
      EXPECT_EQ(status, c.status) << c.p.x;
    }
  }
  ASSERT_EQ(log.warnings.size(), 2u);
  EXPECT_EQ(log.warnings[0], "Invalid geometry source for environmnet fog \"veil\" !\n");
  EXPECT_EQ(log.warnings[1], "Only GeomStaticMesh or another plugin with the EXT_MESH_INFO interface are supported.\n");
  s.renderer.endFrame();
  ASSERT_EQ(s.renderer.beginFrame(&s.frame), 1);
  EXPECT_EQ(log.warnings.size(), 4u);
  EnvFogGizmoInterface* empty = gizmoOf(notAMesh);
  GizmoInterval table[2];
  EXPECT_EQ(empty->getIntervals(*s.renderer.getContextAt(0), V(-5, 0, 0), V(5, 0, 0), table, 256), 0);
  float d = 0;
  EXPECT_EQ(empty->getDistance(V(0, 0, 0), 0.5f, d), -1);
  EXPECT_FLOAT_EQ(d, 1.0f);
  s.sequence.progress = nullptr;
}

// A gizmo of the merge tests: its light list only.
struct ListGizmo : EnvFogGizmoInterface {
  explicit ListGizmo(NyraPluginList* l) : lights(l) {}
  PluginBase* getPlugin() override { return nullptr; }
  int getIntervals(const NyraContext&, const Vector&, const Vector&, GizmoInterval*, int) override { return 0; }
  int getDistance(const Vector&, float, float&) override { return -1; }
  NyraPluginList* getLights() override { return lights; }
  float getFadeOutRadius() override { return 0; }
  NyraPluginList* lights;
};

struct FakePlugin : PluginBase {};

TEST(EnvironmentFog, IntervalsMergeBySharedLightsAndSplitByOthers) {
  FakePlugin l1, l2;
  NyraPluginList a, sameAsA, other;
  a.append(&l1);
  a.append(&l2);
  sameAsA.append(&l2);
  sameAsA.append(&l1);
  other.append(&l2);
  ListGizmo A(&a), A2(&sameAsA), B(&other), none(nullptr);
  struct In {
    double tIn, tOut;
    EnvFogGizmoInterface* g;
  };
  struct Case {
    const char* name;
    int mode;
    std::vector<In> in;
    std::vector<In> want;
  } cases[] = {
      {"one gizmo's overlaps merge", 1, {{2, 5, &A}, {0, 3, &A}}, {{0, 5, &A}}},
      {"a record inside another of its lights goes", 1, {{0, 5, &A}, {1, 2, &A2}}, {{0, 5, &A}}},
      {"apart, both stay in order", 1, {{3, 4, &B}, {0, 1, &A}}, {{0, 1, &A}, {3, 4, &B}}},
      {"a piece below 1e-6 goes", 1, {{0, 1, &A}, {2, 2 + 1e-7, &B}, {3, 4, &B}}, {{0, 1, &A}, {3, 4, &B}}},
      {"other lights nested: split in three", 1, {{0, 5, &A}, {2, 3, &B}}, {{0, 2, &A}, {2, 3, &B}, {3, 5, &A}}},
      {"no list against a list: split", 1, {{0, 5, &A}, {2, 3, &none}}, {{0, 2, &A}, {2, 3, &none}, {3, 5, &A}}},
      {"mode 0 merges whatever the lights", 0, {{0, 5, &A}, {2, 6, &B}}, {{0, 6, &A}}},
      {"mode 2 merges whatever the lights", 2, {{0, 5, &A}, {2, 3, &B}}, {{0, 5, &A}}},
      {"other lights overlapping: the earlier keeps the overlap", 3, {{0, 3, &A}, {2, 6, &B}},
       {{0, 3, &A}, {3, 6, &B}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GizmoInterval table[nyra_EnvironmentFog::kMaxIntervals];
    int n = 0;
    for (const In& r : c.in) table[n++] = GizmoInterval{r.tIn, r.tOut, r.g, 0};
    n = nyra_EnvironmentFog::mergeIntervals(table, n, c.mode);
    ASSERT_EQ(n, int(c.want.size()));
    for (int k = 0; k < n; ++k) {
      EXPECT_NEAR(table[k].tIn, c.want[size_t(k)].tIn, 1e-7) << k;
      EXPECT_NEAR(table[k].tOut, c.want[size_t(k)].tOut, 1e-7) << k;
      EXPECT_EQ(table[k].gizmo, c.want[size_t(k)].g) << k;
    }
  }
  // A full table cannot open a record for a nested piece: the enclosing one ends where it
  // starts, and nothing is written past the table.
  GizmoInterval table[nyra_EnvironmentFog::kMaxIntervals + 1];
  const int full = nyra_EnvironmentFog::kMaxIntervals;
  table[0] = GizmoInterval{0, 5, &A, 0};
  table[1] = GizmoInterval{2, 3, &B, 0};
  for (int k = 2; k < full; ++k) table[k] = GizmoInterval{10.0 + k, 10.5 + k, &A, 0};
  table[full] = GizmoInterval{-7, -7, nullptr, 77};
  const int n = nyra_EnvironmentFog::mergeIntervals(table, full, 1);
  EXPECT_EQ(n, full);
  EXPECT_DOUBLE_EQ(table[0].tOut, 2.0);
  EXPECT_EQ(table[1].gizmo, &B);
  EXPECT_DOUBLE_EQ(table[1].tOut, 3.0);
  EXPECT_EQ(table[full].group, 77);
}

TEST(EnvironmentFog, LightModesChooseThePiecesLights) {
  FakePlugin l1, l2, l3;
  NyraPluginList own, gizmo, disjoint;
  own.append(&l1);
  own.append(&l2);
  gizmo.append(&l3);
  gizmo.append(&l2);
  disjoint.append(&l3);
  struct Case {
    const char* name;
    int mode;
    NyraPluginList* piece;
    bool fromGizmo;
    // 0: the fog's own, 1: the piece's list, 2: none at all, 3: a combined list of `lights`.
    int kind;
    std::vector<PluginBase*> lights;
  } cases[] = {
      {"0: the fog's (empty in this mode)", 0, &gizmo, true, 0, {}},
      {"1: the gizmo's", 1, &gizmo, true, 1, {}},
      {"1: a gizmo without lights gives none", 1, nullptr, true, 2, {}},
      {"1: a hit without a list keeps the fog's", 1, nullptr, false, 0, {}},
      {"2: the fog's", 2, &gizmo, true, 0, {}},
      {"3: both hold", 3, &gizmo, true, 3, {&l2}},
      {"3: disjoint lists light nothing", 3, &disjoint, true, 3, {}},
      {"3: no gizmo lights keeps the fog's", 3, nullptr, true, 0, {}},
      {"4: the gizmo's, then the fog's others", 4, &gizmo, true, 3, {&l3, &l2, &l1}},
      {"4: no gizmo lights keeps the fog's", 4, nullptr, true, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FogShadeData ownShade, scratch;
    ownShade.setList(&own, false);
    FogShadeData* got = nyra_EnvironmentFog::selectLights(c.mode, ownShade, &own, c.piece, c.fromGizmo, scratch);
    switch (c.kind) {
      case 0:
        EXPECT_EQ(got, &ownShade);
        break;
      case 1:
        ASSERT_EQ(got, &scratch);
        EXPECT_EQ(got->getLightList(), c.piece);
        break;
      case 2:
        EXPECT_EQ(got, nullptr);
        break;
      default: {
        ASSERT_EQ(got, &scratch);
        NyraPluginList* l = got->getLightList();
        ASSERT_NE(l, nullptr);
        ASSERT_EQ(l->count(), int(c.lights.size()));
        for (int k = 0; k < l->count(); ++k) EXPECT_EQ((*l)[k], c.lights[size_t(k)]);
      }
    }
  }
  // The shade data answers the list through the core's interface.
  FogShadeData sd;
  sd.setList(&own, false);
  auto* part = static_cast<LightListInterface*>(sd.newInterface(EXT_LIGHT_LIST));
  ASSERT_NE(part, nullptr);
  EXPECT_EQ(part->getLightList(), &own);
  EXPECT_NE(sd.newInterface(EXT_DEFAULT_SHADE_DATA), nullptr);
}

// A wall at x = 10 seen along x through marched fog (textures of plain values, so the density
// is known): the white emission shows 1 - the march's transparency.
TEST(EnvironmentFog, MarchedPiecesAgainstTheClosedForm) {
  const float sigma = 0.1f, l = 10.0f;
  struct Case {
    const char* name;
    float density;
    int maxSteps;
    float fadeValue, edge;
    int type, mode;
    float marchedDensity, marchedLength;
  } cases[] = {
      {"a constant density texture", 1, 1000, -1, 0, 0, 0, 1, l},
      {"max_steps cuts the piece", 1, 3, -1, 0, 0, 0, 1, 3},
      {"fade type 0 multiplied", 2, 1000, 0.25f, 0.5f, 0, 0, 0.5f, l},
      {"fade type 0 subtracted", 2, 1000, 0.25f, 0.5f, 0, 1, 1.25f, l},
      {"fade mode 2 leaves the density", 2, 1000, 0.25f, 0.5f, 0, 2, 2, l},
      {"edge 0 switches the fade texture off", 2, 1000, 0.25f, 0.0f, 0, 0, 2, l},
      {"edge above 0.9999 fades all", 2, 1000, 0.25f, 0.99995f, 0, 0, 0, l},
      {"fade type 1, the sine", 2, 1000, 0.25f, 0.5f, 1, 0, 1, l},
      {"fade type 2, the value", 2, 1000, 0.25f, 0.5f, 2, 0, 0.5f, l},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FogScene s;
    std::vector<NyraPluginParameter*> more = {
        s.param<DefIntParam>("use_height", false), s.param<DefFloatParam>("density_tex", c.density),
        s.param<DefIntParam>("max_steps", c.maxSteps), s.param<DefFloatParam>("edge_fade_out", c.edge),
        s.param<DefIntParam>("fade_out_type", c.type), s.param<DefIntParam>("fade_out_mode", c.mode)};
    if (c.fadeValue >= 0) more.push_back(s.param<DefFloatParam>("fade_out_tex", c.fadeValue));
    Plugin* fog = s.fog({});
    for (NyraPluginParameter* p : more) pluginInterface(fog)->setParameter(p);
    s.wall(l);
    ASSERT_TRUE(s.start());
    const float want = 1.0f - std::exp(-sigma * c.marchedDensity * c.marchedLength);
    EXPECT_NEAR(s.camera(TracePoint(0, 0, 0), V(1, 0, 0)).g, want, 1e-4);
  }
}

// Counts its lookups and answers a constant density.
struct RecordingDensity : PluginBase, TextureFloatInterface {
  PluginInterface* newInterface(InterfaceID id) override {
    return id == EXT_TEXTURE_FLOAT ? static_cast<TextureFloatInterface*>(this) : PluginBase::newInterface(id);
  }
  PluginBase* getPlugin() override { return this; }
  float getTexFloat(const NyraContext& rc) override {
    xs.push_back(rc.point.x);
    return value;
  }
  void getTexFloatBounds(float& lo, float& hi) override { lo = hi = value; }
  std::vector<double> xs;
  float value = 1.0f;
};

TEST(EnvironmentFog, TheStepGridIsAnchoredAtTheRayStart) {
  // A gizmo from x = 2.5 to 7.5: its piece is stepped at the whole steps from the ray's start,
  // one density lookup inside each step.
  FogScene s;
  Boxes b;
  b.add(V(2.5f, -1, -1), V(7.5f, 1, 1));
  RecordingDensity density;
  s.fog({s.param<DefPluginParam>("density_tex", &density), s.param<DefIntParam>("tex_samples", 1)},
        {s.gizmo(s.mesh(b))});
  s.wall(10);
  ASSERT_TRUE(s.start());
  const float want = 1.0f - std::exp(-0.1f * 5);
  EXPECT_NEAR(s.camera(TracePoint(0, 0, 0), V(1, 0, 0)).g, want, 1e-4);
  const double edges[] = {2.5, 3, 4, 5, 6, 7, 7.5};
  ASSERT_EQ(density.xs.size(), 6u);
  for (size_t k = 0; k < 6; ++k) {
    EXPECT_GE(density.xs[k], edges[k]) << k;
    EXPECT_LE(density.xs[k], edges[k + 1]) << k;
  }
}

// sampleVolume over a segment of length 10 along x, with the context's flags and sample index.
Color marchedTransparency(FogScene& s, VolumetricInterface* v, int flags, int sample, Color* colour) {
  NyraContext& rc = *s.renderer.getContextAt(0);
  rc.environmentVolumes = nullptr;
  rc.origin = rc.segmentStart = TracePoint(0, 0, 0);
  rc.segmentEnd = TracePoint(10, 0, 0);
  rc.hasHit = true;
  rc.dir = V(1, 0, 0);
  rc.rayFlags = flags;
  rc.dmcSeed = 12345;
  rc.dmcSample = sample;
  rc.result.makeTransparent();
  v->sampleVolume(rc);
  if (colour) *colour = rc.result.color;
  return rc.result.transparency;
}

TEST(EnvironmentFog, SingleSampleMarchesShadowRaysAndNegligibleInteractions) {
  const float T = std::exp(-1.0f);
  // Shadow rays take the march's transparency and no colour, with one sample or stepped.
  for (int subdivs : {1, 8}) {
    SCOPED_TRACE(subdivs);
    FogScene s;
    Plugin* fog = s.fog({s.param<DefFloatParam>("density_tex", 1.0f), s.param<DefIntParam>("subdivs", subdivs)});
    ASSERT_TRUE(s.start());
    Color c;
    EXPECT_NEAR(marchedTransparency(s, volumeOf(fog), rayFlagShadow, 0, &c).g, T, 1e-4);
    EXPECT_EQ(c, Color(0, 0, 0));
  }
  {
    // One sample on an ordinary ray: all or nothing, on average the closed form.
    FogScene s;
    Plugin* fog = s.fog({s.param<DefFloatParam>("density_tex", 1.0f), s.param<DefIntParam>("subdivs", 1)});
    ASSERT_TRUE(s.start());
    double sum = 0;
    const int n = 400;
    for (int i = 0; i < n; ++i) {
      Color c;
      const Color t = marchedTransparency(s, volumeOf(fog), 0, i, &c);
      ASSERT_TRUE(t.g == 0.0f || t.g == 1.0f) << t.g;
      EXPECT_FLOAT_EQ(c.g, 1.0f - t.g);
      sum += t.g;
    }
    EXPECT_NEAR(sum / n, T, 0.07);
  }
  {
    // An interaction where the fog is all but empty lets the ray through.
    FogScene s;
    Plugin* fog = s.fog({s.param<DefFloatParam>("density_tex", 1e-9f), s.param<DefIntParam>("subdivs", 1),
                         s.param<DefFloatParam>("cutoff_threshold", 2.0f)});
    ASSERT_TRUE(s.start());
    for (int i = 0; i < 8; ++i) {
      Color c;
      EXPECT_EQ(marchedTransparency(s, volumeOf(fog), 0, i, &c), Color(1, 1, 1));
      EXPECT_EQ(c, Color(0, 0, 0));
    }
  }
}

// A light of the tests: the BRDF's answer to its colour from +z.
struct ColourLight : PluginBase, LightInterface {
  explicit ColourLight(const Color& c) : colour(c) {}
  PluginInterface* newInterface(InterfaceID id) override {
    return id == EXT_LIGHT ? static_cast<LightInterface*>(this) : PluginBase::newInterface(id);
  }
  PluginBase* getPlugin() override { return this; }
  Color illuminate(const NyraContext& rc, BRDFSampler& brdf, IrradSample*) override {
    Color c = colour, unshadowed = colour;
    return brdf.eval(rc, V(0, 0, 1), c, unshadowed, 1e18f, lightFlagDiffuse);
  }
  Color colour;
};

struct PassBRDF : BRDFSampler, BSDFSampler {
  Color getDiffuseColor(Color& c) override { return c; }
  Color getLightMult(Color& c) override { return c; }
  Color eval(const NyraContext&, const Vector&, Color& c, Color&, float, int) override { return c; }
  BRDFSampler* getBRDF(BSDFSide) override { return this; }
};

// The core lights a hit through the lights its shade data lists: none listed (null) means the
// scene's, an empty list none, and entries that are not lights are passed over.
TEST(EnvironmentFog, TheCoreLightsAHitWithTheLightsItsShadeDataLists) {
  ColourLight scene(Color(1, 0, 0)), listed(Color(0, 1, 0));
  FakePlugin notALight;
  GlobalLightManager manager;
  manager.addLight(&scene);
  ShadingServices services;
  services.lightManager = &manager;
  NyraPluginList none, mixed;
  mixed.append(nullptr);
  mixed.append(&notALight);
  mixed.append(&listed);
  const struct {
    const char* name;
    NyraPluginList* list;
    Color want;
  } cases[] = {{"no list: the scene's lights", nullptr, Color(1, 0, 0)},
               {"an empty list: none", &none, Color(0, 0, 0)},
               {"a list: its lights only", &mixed, Color(0, 1, 0)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FogShadeData sd;
    sd.setList(c.list, false);
    NyraContext rc;
    rc.services = &services;
    rc.setPseudoHit(TracePoint(1, 2, 3), V(0, 0, 1), 4.0);
    EXPECT_EQ(rc.hitKind, 2);
    EXPECT_EQ(rc.hitObject, nullptr);
    rc.isData.shadeData = &sd;
    PassBRDF brdf;
    EXPECT_EQ(rc.evalLight(&brdf), c.want);
  }
}


// Fading out over half a unit at both ends of a piece from x = 0 to 10: by the distance to the
// segment's ends without gizmos, to the gizmo's faces with them, or per gizmo. The density
// integral loses a quarter at each end.
TEST(EnvironmentFog, FadeOutNearTheEndsAndTheGizmosFaces) {
  const struct {
    const char* name;
    bool gizmo, perObject;
  } cases[] = {{"the segment's ends", false, false}, {"the gizmo's faces", true, false}, {"per gizmo", true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FogScene s;
    Boxes b;
    b.add(V(0, -5, -5), V(10, 5, 5));
    std::vector<Plugin*> gizmos;
    if (c.gizmo) gizmos.push_back(s.gizmo(s.mesh(b), c.perObject ? 0.5f : 0.0f));
    Plugin* fog = s.fog({s.param<DefIntParam>("use_height", 0), s.param<DefFloatParam>("step_size", 0.05f),
                         s.param<DefFloatParam>("fade_out_radius", c.perObject ? 0.0f : 0.5f),
                         s.param<DefIntParam>("per_object_fade_out_radius", c.perObject)},
                        gizmos);
    ASSERT_NE(fog, nullptr);
    s.wall(c.gizmo ? 12 : 10);
    ASSERT_TRUE(s.start());
    const TracePoint from = c.gizmo ? TracePoint(-1, 0, 0) : TracePoint(0, 0, 0);
    EXPECT_NEAR(s.camera(from, V(1, 0, 0)).g, 1.0f - std::exp(-0.1f * 9.5f), 4e-3);
  }
}

// A homogeneous piece of a ray that takes no scattering sample (pass kind 3) keeps the closed
// form's transparency at any depth.
TEST(EnvironmentFog, APieceWithoutScatteringSamplesKeepsTheClosedForm) {
  for (int level : {0, 1, 2}) {
    SCOPED_TRACE(level);
    FogScene s;
    Plugin* fog = s.fog({s.param<DefColorParam>("color", Color(0.5f, 0.5f, 0.5f))});
    ASSERT_TRUE(s.start());
    NyraContext& rc = *s.renderer.getContextAt(0);
    rc.passKind = 3;
    rc.rayLevel = level;
    const Color t = marchedTransparency(s, volumeOf(fog), 0, 0, nullptr);
    EXPECT_NEAR(t.g, std::exp(-1.0f), 1e-6);
  }
}

// The fog lights its points through its own lights (light_mode 1 with a hit that names none, 2)
// and through none in mode 0 or when no entry is a light; the list is taken at the first frame
// of each render.
TEST(EnvironmentFog, ScatteredLightComesFromTheFogsLightsTakenOncePerRender) {
  ColourLight light(Color(1, 1, 1));
  FakePlugin notALight;
  const struct {
    const char* name;
    int mode;
    PluginBase* entry;
    bool up, lit;
  } cases[] = {{"mode 1", 1, &light, false, true},
               {"mode 2", 2, &light, false, true},
               {"mode 0: no lights", 0, &light, false, false},
               {"an entry that is no light", 1, &notALight, false, false},
               {"a light behind the points, seen from the ray", 1, &light, true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FogScene s;
    auto* lights = s.param<DefPluginListParam>("lights");
    lights->addPlugin(c.entry);
    Plugin* fog = s.fog({s.param<DefIntParam>("use_height", 0), s.param<DefColorParam>("color", Color(1, 1, 1)),
                         s.param<DefColorParam>("emission", Color(0, 0, 0)),
                         s.param<DefIntParam>("light_mode", c.mode), lights});
    ASSERT_NE(fog, nullptr);
    s.floorAt(c.up ? 10 : -10);
    ASSERT_TRUE(s.start());
    const float g = s.camera(TracePoint(0, 0, 0), V(0, 0, c.up ? 1 : -1)).g;
    if (c.lit) {
      EXPECT_GT(g, 0.05f);
    } else {
      EXPECT_EQ(g, 0.0f);
    }
  }
  // Emptied within the render the list stays; the next render takes it again.
  FogScene s;
  auto* lights = s.param<DefPluginListParam>("lights");
  lights->addPlugin(&light);
  auto* none = s.param<DefPluginListParam>("lights");
  Plugin* fog = s.fog({s.param<DefIntParam>("use_height", 0), s.param<DefColorParam>("color", Color(1, 1, 1)),
                       s.param<DefColorParam>("emission", Color(0, 0, 0)), lights});
  s.floorAt(-10);
  ASSERT_TRUE(s.start());
  EXPECT_GT(s.camera(TracePoint(0, 0, 0), V(0, 0, -1)).g, 0.05f);
  pluginInterface(fog)->setParameter(none);
  s.renderer.endFrame();
  ASSERT_EQ(s.renderer.beginFrame(&s.frame), 1);
  EXPECT_GT(s.camera(TracePoint(0, 0, 0), V(0, 0, -1)).g, 0.05f);
  s.end();
  ASSERT_TRUE(s.start());
  EXPECT_EQ(s.camera(TracePoint(0, 0, 0), V(0, 0, -1)).g, 0.0f);
}

// A gizmo's lights keep their places (null for an entry that is no light), and are taken again
// in the next render only.
TEST(EnvFogMeshGizmo, LightsAreTakenAtTheFirstFrameOfEachRender) {
  ColourLight a(Color(1, 0, 0)), b(Color(0, 1, 0));
  FakePlugin notALight;
  FogScene s;
  Boxes box;
  box.add(V(0, 0, 0), V(1, 1, 1));
  Plugin* g = s.gizmo(s.mesh(box));
  auto* first = s.param<DefPluginListParam>("lights");
  first->addPlugin(&a);
  first->addPlugin(&notALight);
  auto* second = s.param<DefPluginListParam>("lights");
  second->addPlugin(&b);
  EXPECT_EQ(gizmoOf(g)->getLights(), nullptr);
  pluginInterface(g)->setParameter(first);
  ASSERT_TRUE(s.start());
  NyraPluginList* l = gizmoOf(g)->getLights();
  ASSERT_NE(l, nullptr);
  ASSERT_EQ(l->count(), 2);
  EXPECT_EQ((*l)[0], static_cast<PluginBase*>(&a));
  EXPECT_EQ((*l)[1], nullptr);
  pluginInterface(g)->setParameter(second);
  s.renderer.endFrame();
  ASSERT_EQ(s.renderer.beginFrame(&s.frame), 1);
  EXPECT_EQ((*gizmoOf(g)->getLights())[0], static_cast<PluginBase*>(&a));
  s.end();
  ASSERT_TRUE(s.start());
  ASSERT_EQ(gizmoOf(g)->getLights()->count(), 1);
  EXPECT_EQ((*gizmoOf(g)->getLights())[0], static_cast<PluginBase*>(&b));
}

// With gizmos only their stretches of a ray are fogged: boxes over x in [2, 5] and [6, 7] (one in
// each of two gizmos), a wall at x = 10, the height plane far below the ray.
TEST(EnvironmentFog, OnlyTheGizmosStretchesAreFogged) {
  FogScene s;
  Boxes first, second;
  first.add(V(2, -1, -1), V(5, 1, 1));
  second.add(V(6, -1, -1), V(7, 1, 1));
  s.fog({s.param<DefFloatParam>("height", -100.0f)}, {s.gizmo(s.mesh(first)), s.gizmo(s.mesh(second))});
  s.wall(10);
  ASSERT_TRUE(s.start());
  EXPECT_NEAR(s.camera(TracePoint(0, 0, 0), V(1, 0, 0)).g, 1.0f - std::exp(-0.1f * 4), 1e-5);
  // A ray beside the boxes passes clear.
  EXPECT_EQ(s.camera(TracePoint(0, 3, 0), V(1, 0, 0)).g, 0.0f);
}

// A number the fog cannot be made of refuses the render with its line; a texture value that is not
// finite is an empty fog there, said once a render, and the wall behind shows as without fog.
TEST(EnvironmentFog, NumbersThatMakeNoFogAreRefusedAndTexturesThatAreNotFiniteEmptyIt) {
  const float nan = std::nanf(""), inf = INFINITY;
  RecordingDensity nanDensity, infDensity, nanFade, half;
  nanDensity.value = nanFade.value = nan;
  infDensity.value = -inf;
  half.value = 0.5f;
  struct Case {
    const char* name;
    std::function<std::vector<NyraPluginParameter*>(FogScene&)> set;
    std::string line;
    bool refused;
  } cases[] = {
      {"density nan", [&](FogScene& s) { return std::vector<NyraPluginParameter*>{s.param<DefFloatParam>("density", nan)}; },
       "density nan is not finite; nothing is rendered", true},
      {"density -1", [&](FogScene& s) { return std::vector<NyraPluginParameter*>{s.param<DefFloatParam>("density", -1.0f)}; },
       "density -1 is negative; nothing is rendered", true},
      {"distance 0", [&](FogScene& s) { return std::vector<NyraPluginParameter*>{s.param<DefFloatParam>("distance", 0.0f)}; },
       "distance 0 is not positive; nothing is rendered", true},
      // The sign was dropped: a fog of 1e-6 between its particles.
      {"distance -10", [&](FogScene& s) { return std::vector<NyraPluginParameter*>{s.param<DefFloatParam>("distance", -10.0f)}; },
       "distance -10 is not positive; nothing is rendered", true},
      {"an extinction past the floats",
       [&](FogScene& s) {
         return std::vector<NyraPluginParameter*>{s.param<DefFloatParam>("distance", 1e-10f),
                                                  s.param<DefFloatParam>("density", 1e30f)};
       },
       "extinction inf from distance 1e-10 and density 1e+30 is not finite; nothing is rendered", true},
      {"step_size 0", [&](FogScene& s) { return std::vector<NyraPluginParameter*>{s.param<DefFloatParam>("step_size", 0.0f)}; },
       "step_size 0 is not positive; nothing is rendered", true},
      {"density_tex nan", [&](FogScene& s) { return std::vector<NyraPluginParameter*>{s.param<DefPluginParam>("density_tex", &nanDensity)}; },
       "density_tex gave nan, which is not finite; taken as 0", false},
      {"density_tex -inf", [&](FogScene& s) { return std::vector<NyraPluginParameter*>{s.param<DefPluginParam>("density_tex", &infDensity)}; },
       "density_tex gave -inf, which is not finite; taken as 0", false},
      {"fade_out_tex nan",
       [&](FogScene& s) {
         return std::vector<NyraPluginParameter*>{s.param<DefPluginParam>("density_tex", &half),
                                                  s.param<DefPluginParam>("fade_out_tex", &nanFade),
                                                  s.param<DefFloatParam>("edge_fade_out", 0.5f)};
       },
       "fade_out_tex gave nan, which is not finite; taken as 0", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NUtils::testing::RecordingProgressCallback log;  // outlives the scene, whose end still writes to it
    FogScene s;
    s.sequence.progress = &log;
    Plugin* fog = s.fog({s.param<DefIntParam>("use_height", false)});
    for (NyraPluginParameter* p : c.set(s)) pluginInterface(fog)->setParameter(p);
    s.wall(10);
    ASSERT_TRUE(s.start());
    EXPECT_EQ(s.sequence.numbersRefused, c.refused ? 1 : 0);
    if (!c.refused) {
      // Two rays through the fog, one line; the black wall shows black.
      for (int i = 0; i < 2; ++i) {
        const Color seen = s.camera(TracePoint(0, 0, 0), V(1, 0, 0));
        EXPECT_EQ(seen, Color(0, 0, 0));
      }
    }
    std::vector<std::string> said;
    for (size_t i = 0; i < log.lines.size(); ++i)
      if (log.levels[i] == (c.refused ? kMessageError : kMessageWarning)) said.push_back(log.lines[i]);
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0].substr(0, 14), "EnvironmentFog");
    EXPECT_NE(said[0].find("): " + c.line), std::string::npos) << said[0];
  }
}

}  // namespace
}  // namespace NyraVolumeTest
