// KelvanNode: instances without a compile flag, the identity base transform, object ids, sample
// counts from the motion-blur settings, the displaced mesh of a displacing material and the
// material's volume.
#include "plugins/geometry/kelvannode/kelvan_material_seams.h"
#include "plugins/geometry/meshbase/geom_test_scene.h"
#include "plugins/materials/brdfbases/material_interfaces.h"

namespace {

using namespace NyraGeomTest;
using nyra_KelvanNode::KavDisplacementProviderInterface;
using nyra_KelvanNode::KavDisplacementSettings;

// A material that displaces and holds a volume as the layered material does.
class DisplacingMaterial : public TestMaterial, public KavDisplacementProviderInterface, public KavVolumeProviderInterface {
 public:
  DisplacingMaterial() : TestMaterial(true, false) {}
  PluginInterface* newInterface(InterfaceID id) override {
    // The cast selects which base subobject is returned. The node casts the result back to this
    // same interface, so returning another base would hand it a wrong pointer.
    if (id == nyra_KelvanNode::EXT_KAV_DISPLACEMENT_PROVIDER) return static_cast<KavDisplacementProviderInterface*>(this);
    if (id == EXT_KAV_VOLUME_PROVIDER) return static_cast<KavVolumeProviderInterface*>(this);
    return TestMaterial::newInterface(id);
  }
  PluginBase* getPlugin() override { return this; }
  bool isDisplacementOn() override { return displace; }
  // Copies the whole struct, so a test changes what the node sees by editing settings before
  // renderBegin.
  void getDisplacementSettings(KavDisplacementSettings& out) override { out = settings; }
  bool hasVolume() override { return volumePlugin != nullptr; }
  PluginBase* getVolume() override { return volumePlugin; }
  // On by default, so tests that are not about displacement switch it off first.
  bool displace = true;
  KavDisplacementSettings settings;
  PluginBase* volumePlugin = nullptr;
};

// Only its identity matters: the tests check that this very plugin arrives as the texture
// parameter and never sample it.
struct TestTexture : PluginBase, TextureInterface {
  PluginBase* getPlugin() override { return this; }
  AColor getTexColor(const NyraContext&) override { return AColor(0.0f, 0.0f, 0.0f, 1.0f); }
  void getTexColorBounds(AColor& a, AColor& b) override { a = b = AColor(0.0f, 0.0f, 0.0f, 1.0f); }
  Vector getColorBumpGradient(const NyraContext&) override { return Vector(0.0f, 0.0f, 0.0f); }
};

// Used only for comparing pointers, to tell whose volume reached the instance.
struct TestVolume : PluginBase, VolumetricInterface {
  PluginInterface* newInterface(InterfaceID id) override {
    return id == EXT_VOLUMETRIC ? static_cast<VolumetricInterface*>(this) : PluginBase::newInterface(id);
  }
  PluginBase* getPlugin() override { return this; }
  void sampleVolume(NyraContext&) override {}
  float getIOR(const NyraContext&) override { return 1.0f; }
};

// "GeomDisplacedMesh" of the test: records the parameters it is given (refusing the one named
// refuse) and is a geometry source of recording instances.
class FakeDisplacedMesh : public NyraPlugin {
 public:
  explicit FakeDisplacedMesh(NyraPluginDesc* desc) : NyraPlugin(desc) {}
  PluginInterface* newInterface(InterfaceID id) override {
    // Answered by a recording source of its own, so instances made from the displaced mesh are
    // counted apart from those of the fixture's source.
    if (id == EXT_STATIC_GEOM_SOURCE) return source.newInterface(id);
    return NyraPlugin::newInterface(id);
  }
  int setParameter(NyraPluginParameter* p) override {
    // Recorded before the verdict, so a refused parameter is still the last entry in names.
    names.push_back(p->getName());
    params.push_back(p);
    return refuse != p->getName();
  }
  // The counter lives in the description, because the node deletes this plugin right after the
  // call and the test reads the count later.
  void renderEnd(NyraRenderer*) override { ++*renderEnds; }
  RecordingSource source;
  std::vector<std::string> names;
  // Borrowed from the node, which destroys them in renderEnd; read them before that.
  std::vector<NyraPluginParameter*> params;
  std::string refuse;
  int* renderEnds = nullptr;
};

class FakeDisplacedMeshDesc : public NyraPluginDesc {
 public:
  PluginID getPluginID() override { return 2026122801; }
  Plugin* newPlugin(NyraPluginHost*) override {
    auto* p = new FakeDisplacedMesh(this);
    // The refusal has to be in place at creation, since the node sets the parameters within the
    // same renderBegin.
    p->refuse = refuse;
    p->renderEnds = &renderEnds;
    last = p;
    return p;
  }
  void deletePlugin(Plugin* p) override {
    // Keeps last from dangling: after the node's renderEnd it is null again.
    if (p == last) last = nullptr;
    ++deleted;
    delete p;
  }
  bool supportsInterface(InterfaceID id) override { return id == EXT_STATIC_GEOM_SOURCE || id == EXT_NYRA_PLUGIN; }
  const char* getName() override { return "GeomDisplacedMesh"; }
  FakeDisplacedMesh* last = nullptr;
  std::string refuse;
  int deleted = 0, renderEnds = 0;
};

// Gives each test a node linked to a recording geometry source and a displacing material. No
// displaced mesh type is on offer until a test asks for one.
class KelvanNodeTest : public GeomTestScene {
 protected:
  void SetUp() override {
    GeomTestScene::SetUp();
    load("nyra_KelvanNode");
    node = create("KelvanNode", "kelvan");
    ASSERT_NE(node, nullptr);
    setPlugin(node, "geometry", &source);
    setPlugin(node, "material", &material);
  }
  void TearDown() override {
    // The description is a member of the fixture, so it is taken out of the plugin manager before
    // it is destroyed. This also runs for tests that never offered it.
    manager.getPluginManager()->removeSystemPluginDesc(&displacedDesc, nullptr);
    GeomTestScene::TearDown();
  }
  // Makes the type name "GeomDisplacedMesh" resolvable for the node; call it before renderBegin,
  // where the mesh is created.
  void offerDisplacedMesh() { manager.getPluginManager()->addSystemPluginDesc(&displacedDesc, nullptr); }
  int compile() { return geomGen(node)->compileGeometry(&renderer); }

  NyraPlugin* node = nullptr;
  RecordingSource source;
  DisplacingMaterial material;
  FakeDisplacedMeshDesc displacedDesc;
};

TEST_F(KelvanNodeTest, EveryCompileMakesAnInstanceWithAnIdentityBaseAndTheSampledTransform) {
  material.displace = false;
  // The offset along x grows to 10 at time 1, so the frame time of 0.5 set below should give 5.
  auto* moving = keep(std::make_unique<MovingTransformParam>("transform", 1.0, 10.0));
  set(node, moving);
  frame.t = 0.5;
  // A scene offset that must not leak into the result: the base stays at 0 and the sampled offset
  // stays at 5, not 4 or 6.
  frame.sceneOffset = TracePoint(1.0, 0.0, 0.0);
  node->renderBegin(&renderer);
  node->frameBegin(&renderer);
  ASSERT_EQ(compile(), 1);
  // A second compile with no clear between asks the source for another instance instead of reusing
  // the first.
  ASSERT_EQ(compile(), 1);
  ASSERT_EQ(source.made.size(), 2u);
  RecordingInstance* inst = source.last();
  EXPECT_EQ(inst->base.offs.x, 0.0);
  EXPECT_EQ(inst->base.m.f[0].x, 1.0f);
  // A single sample, taken at the frame time.
  ASSERT_EQ(inst->times.size(), 1u);
  EXPECT_EQ(inst->times[0], 0.5);
  EXPECT_NEAR(inst->transforms[0].offs.x, 5.0, 1e-12);
  EXPECT_FALSE(inst->hasUserAttributes);
  EXPECT_EQ(inst->primaryVisibility, 1);
  // objectID -1 becomes a fresh render id, another than the node's own.
  EXPECT_NE(inst->objectID, -1);
  // The node key is the id from renderBegin and the object id is drawn later in compileGeometry,
  // so the two differ.
  EXPECT_NE(inst->objectID, inst->nodeKey);
  EXPECT_EQ(inst->nodeKey, geomGen(node)->getGeometry(rc));
  EXPECT_TRUE(progress.lines.empty());
}

TEST_F(KelvanNodeTest, SampleCountComesFromTheMotionBlurSettingsWhenNotGiven) {
  material.displace = false;
  frame.frameStart = 0.0;
  frame.frameEnd = 1.0;
  // An explicit id has to reach the instance unchanged; only -1 is replaced.
  setInt(node, "objectID", 9);
  struct Case {
    int mbOn, geomSamples, nsamples;
    size_t samples;
  };
  // Blur off ignores geom_samples 3 and gives 1, blur on gives 3, and an explicit nsamples of 2
  // holds although blur is off.
  for (const Case& c : {Case{0, 3, 0, 1}, Case{1, 3, 0, 3}, Case{0, 3, 2, 2}}) {
    SCOPED_TRACE(c.samples);
    sequence.motionBlur.on = c.mbOn;
    sequence.motionBlur.geom_samples = c.geomSamples;
    setInt(node, "nsamples", c.nsamples);
    // Caches the parameters again. The previous pass left its resolved count in the node, and
    // without this the next case would reuse it.
    node->renderBegin(&renderer);
    node->frameBegin(&renderer);
    ASSERT_EQ(compile(), 1);
    EXPECT_EQ(source.last()->times.size(), c.samples);
    EXPECT_EQ(source.last()->objectID, 9);
    geomGen(node)->clearGeometry(&renderer);
  }
}

TEST_F(KelvanNodeTest, InvisibleNodeNeverGetsAnInstance) {
  material.displace = false;
  setBool(node, "visible", false);
  // This option does not bring an invisible node back: the visible parameter alone decides.
  sequence.options.geom_doHidden = 2;
  node->renderBegin(&renderer);
  EXPECT_EQ(compile(), 0);
  EXPECT_TRUE(source.made.empty());
}

// Two kinds of failure are told apart here: a linked plugin lacking the needed interface warns,
// while an absent link just returns 0.
TEST_F(KelvanNodeTest, MissingInterfacesWarnAndMissingLinksFailSilently) {
  material.displace = false;
  PlainPlugin plain;
  // Offers neither a material nor a BSDF interface, which is the one combination the node rejects.
  TestMaterial neither(false, false);
  setPlugin(node, "geometry", &plain);
  node->renderBegin(&renderer);
  EXPECT_EQ(compile(), 0);
  // The geometry is repaired first, because the source check comes before the material check and
  // would hide the second warning.
  setPlugin(node, "geometry", &source);
  setPlugin(node, "material", &neither);
  node->renderBegin(&renderer);
  EXPECT_EQ(compile(), 0);
  ASSERT_EQ(progress.lines.size(), 2u);
  EXPECT_EQ(progress.lines[0], "No geometry source specified for node \"kelvan\"\n");
  EXPECT_EQ(progress.lines[1], "No material or BSDF specified for node \"kelvan\"\n");
  // Has no geometry and no material, so its compile returns before any warning and the count stays
  // at two.
  NyraPlugin* bare = create("KelvanNode", "bare");
  bare->renderBegin(&renderer);
  EXPECT_EQ(geomGen(bare)->compileGeometry(&renderer), 0);
  EXPECT_EQ(progress.lines.size(), 2u);
}

TEST_F(KelvanNodeTest, WithoutADisplacedMeshTypeTheNodeWarnsAndRendersItsGeometry) {
  // The fixture's material displaces and nothing offers the mesh type, so creation fails and
  // effectiveGeometry stays null.
  node->renderBegin(&renderer);
  ASSERT_EQ(progress.lines.size(), 1u);
  EXPECT_EQ(progress.lines[0], "[KelvanSceneNode - failed to create displaced mesh");
  ASSERT_EQ(compile(), 1);
  EXPECT_EQ(source.made.size(), 1u);
  // Without scene access: the other warning, and the geometry rendered as well.
  sequence.scene.reset();
  // Dropped so that the next count covers only the second renderBegin.
  progress.lines.clear();
  node->renderBegin(&renderer);
  ASSERT_EQ(progress.lines.size(), 1u);
  EXPECT_EQ(progress.lines[0],
            "EXT_NYRARENDERER_SCENEACCESS is not supported - custom KelvanNode functionality is not supported.");
  // The early return in renderBegin skips the displacement, not the compile: the fixture's source
  // makes its second instance.
  ASSERT_EQ(compile(), 1);
  EXPECT_EQ(source.made.size(), 2u);
}

TEST_F(KelvanNodeTest, DisplacingMaterialGetsItsGeometryWrappedInADisplacedMesh) {
  load("nyra_GeomStaticMesh");
  // A real mesh plugin, so that the "mesh" parameter can be checked to hold the node's own
  // geometry.
  NyraPlugin* mesh = create("GeomStaticMesh", "mesh");
  ASSERT_NE(mesh, nullptr);
  setPlugin(node, "geometry", mesh);
  TestTexture colour, other;
  offerDisplacedMesh();
  // In the order the node creates them. The comparison below is order-sensitive, so a reordering
  // in makeDisplacedMesh has to be repeated here.
  const std::vector<std::string> numeric = {"displacement_amount", "displacement_shift", "use_globals", "view_dep",
                                            "edge_length", "max_subdivs", "keep_continuity", "water_level"};
  struct Case {
    TextureInterface* color;
    TextureFloatInterface* flt;
    const char* texture;
  };
  // With a colour texture there are 10 parameters, without any texture 9, as no empty texture
  // parameter is sent.
  for (const Case& c : {Case{&colour, nullptr, "displacement_tex_color"}, Case{nullptr, nullptr, nullptr}}) {
    SCOPED_TRACE(c.texture ? c.texture : "none");
    material.settings.texColor = c.color;
    material.settings.texFloat = c.flt;
    material.settings.amount = 2.5f;
    material.settings.maxSubdivs = 64;
    node->renderBegin(&renderer);
    // Fetched anew each pass, because renderEnd deletes the mesh of the pass before.
    FakeDisplacedMesh* displaced = displacedDesc.last;
    ASSERT_NE(displaced, nullptr);
    std::vector<std::string> expected = {"mesh"};
    if (c.texture) expected.push_back(c.texture);
    expected.insert(expected.end(), numeric.begin(), numeric.end());
    EXPECT_EQ(displaced->names, expected);
    EXPECT_EQ(displaced->params[0]->getObject(0, 0.0), static_cast<PluginBase*>(mesh));
    if (c.texture) {
      EXPECT_EQ(displaced->params[1]->getObject(0, 0.0), static_cast<PluginBase*>(&colour));
    }
    // The amount follows the mesh and the optional texture: index 2 with a texture, 1 without.
    EXPECT_FLOAT_EQ(displaced->params[c.texture ? 2 : 1]->getFloat(0, 0.0), 2.5f);
    // max_subdivs is third from the end, ahead of keep_continuity and water_level: index 7 of 10
    // or 6 of 9.
    EXPECT_EQ(displaced->params[expected.size() - 3]->getInt(0, 0.0), 64);
    // The displaced mesh is what the node instances.
    ASSERT_EQ(compile(), 1);
    EXPECT_EQ(displaced->source.made.size(), 1u);
    // The instance must go back to the displaced mesh while that still exists, and its count of
    // deletions is readable only until renderEnd.
    geomGen(node)->clearGeometry(&renderer);
    EXPECT_EQ(displaced->source.deleted, 1);
    const int deleted = displacedDesc.deleted;
    node->renderEnd(&renderer);
    EXPECT_EQ(displacedDesc.deleted, deleted + 1);
  }
  // One per pass: each displaced mesh hears renderEnd exactly once before it is deleted.
  EXPECT_EQ(displacedDesc.renderEnds, 2);
}

TEST_F(KelvanNodeTest, RefusedDisplacementParameterKeepsTheGeometry) {
  offerDisplacedMesh();
  // Sits in the middle of the list, so some parameters are already accepted when the refusal
  // comes.
  displacedDesc.refuse = "use_globals";
  node->renderBegin(&renderer);
  ASSERT_NE(displacedDesc.last, nullptr);
  // Being the last name recorded shows that the node stopped there and offered nothing further.
  EXPECT_EQ(displacedDesc.last->names.back(), "use_globals");
  ASSERT_EQ(compile(), 1);
  EXPECT_EQ(source.made.size(), 1u);
  // The half-configured mesh must not be rendered, even though it exists until renderEnd.
  EXPECT_TRUE(displacedDesc.last->source.made.empty());
  node->renderEnd(&renderer);
}

TEST_F(KelvanNodeTest, MaterialVolumeReplacesTheNodesVolume) {
  material.displace = false;
  TestVolume own, fromMaterial;
  setPlugin(node, "volume", &own);
  material.volumePlugin = &fromMaterial;
  node->renderBegin(&renderer);
  ASSERT_EQ(compile(), 1);
  // Compared as interface pointers, since the instance is handed the volume's VolumetricInterface
  // and not its plugin.
  EXPECT_EQ(source.last()->volume, static_cast<VolumetricInterface*>(&fromMaterial));
  // The override is decided at every render begin.
  material.volumePlugin = nullptr;
  // hasVolume is now false, so the node has to return to its own volume instead of keeping the one
  // from the first render.
  node->renderBegin(&renderer);
  ASSERT_EQ(compile(), 1);
  EXPECT_EQ(source.last()->volume, static_cast<VolumetricInterface*>(&own));
}

// A float texture of one value.
struct ConstantFloat : PluginBase, TextureFloatInterface {
  PluginInterface* newInterface(InterfaceID id) override {
    return id == EXT_TEXTURE_FLOAT ? static_cast<TextureFloatInterface*>(this) : PluginBase::newInterface(id);
  }
  PluginBase* getPlugin() override { return this; }
  float getTexFloat(const NyraContext&) override { return value; }
  // Equal bounds are exact for a constant.
  void getTexFloatBounds(float& lo, float& hi) override { lo = hi = value; }
  float value = 0.3f;
};

// Runs the real displaced mesh plugin instead of the fake, so that the parameters are checked by
// where a ray hits.
TEST_F(KelvanNodeTest, ADisplacingMaterialRendersItsGeometryDisplaced) {
  load("nyra_GeomStaticMesh");
  load("nyra_GeomStaticDisplacedMesh");
  NyraPlugin* mesh = unitSquare("square");
  ASSERT_NE(mesh, nullptr);
  setPlugin(node, "geometry", mesh);
  ConstantFloat texture;
  material.settings.texFloat = &texture;
  material.settings.amount = 2.0f;
  material.settings.shift = 0.1f;
  material.settings.useGlobals = 0;
  material.settings.viewDependent = 0;
  material.settings.edgeLength = 0.5f;
  // The material's default water level, 1e30, clips nothing.
  node->renderBegin(&renderer);
  // Only the creation failure is excluded; other messages from the real plugins are tolerated.
  for (const std::string& line : progress.lines) EXPECT_EQ(line.find("failed to create displaced mesh"), std::string::npos);
  ASSERT_EQ(compile(), 1);
  build();
  IntersectionData data;
  ASSERT_TRUE(cast(TracePoint(0.25, 0.5, 5.0), Vector(0.0f, 0.0f, -1.0f), data));
  // Texture value times amount plus shift: 0.3 * 2 + 0.1 = 0.7. The ray starts at height 5 and
  // points straight down, so it travels 4.3.
  EXPECT_NEAR(data.point.z, 2.0 * 0.3 + 0.1, 1e-5);
  EXPECT_NEAR(data.distance, 5.0 - 0.7, 1e-5);
  // The material's own water level still clips.
  geomGen(node)->clearGeometry(&renderer);
  // Removes what the first build put into the ray server, so the second cast cannot hit the old
  // surface.
  server.clearAll();
  // Above the displaced height of 0.7 everywhere, so the whole square is clipped and the same ray
  // misses.
  material.settings.waterLevel = 1.0f;
  node->renderBegin(&renderer);
  ASSERT_EQ(compile(), 1);
  build();
  EXPECT_FALSE(cast(TracePoint(0.25, 0.5, 5.0), Vector(0.0f, 0.0f, -1.0f), data));
  geomGen(node)->clearGeometry(&renderer);
}

}  // namespace
