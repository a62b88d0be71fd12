// MtlKelvan as the plug-in manager loads it: its table, its layered BSDF, its environment
// overrides, exclusion, volumes and the pairing of what newBSDF registers with deleteBSDF.
#include "plugins/materials/mtlkelvan/mtlkelvan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "plugins/materials/layering_tests/fakes.h"
#include "render/renderers.h"
#include "sdk/params/list_params.h"
#include "sdk/params/params.h"
#include "sdk/utils/testing/quiet_progress.h"
#include "tests/materials/reflective_rows.h"

using namespace NUtils;
using layering_test::FixedSampler;
using layering_test::pluginDir;
using nyra_MtlKelvan::MtlKelvan;
using NyraMaterialTest::ParamRow;
using NyraMaterialTest::expectParamRows;

namespace {

// A BRDF plug-in of the test: a sampler (or none), a volume and a short-circuit switch.
class FakeBRDF : public Plugin,
                 public BSDFInterface,
                 public KavVolumeProviderInterface,
                 public ShortCircuitReflectRefractInterface {
public:
  // A volume provider is answered for only while a volume is set, so a fake without one looks like
  // a BRDF that has no volumes at all. An id outside the three gives null, which is how the fake
  // counts as a BRDF that does not say whether it stops shadow rays. Each cast picks the base the
  // caller will cast the pointer back to; with several bases the addresses can differ.
  PluginInterface* newInterface(InterfaceID id) override {
    if (id == EXT_BSDF) return static_cast<BSDFInterface*>(this);
    if (id == EXT_KAV_VOLUME_PROVIDER && volume) return static_cast<KavVolumeProviderInterface*>(this);
    if (id == EXT_SHORT_CIRCUIT_REFLECT_REFRACT) return static_cast<ShortCircuitReflectRefractInterface*>(this);
    return nullptr;
  }
  PluginBase* getPlugin() override { return static_cast<Plugin*>(this); }
  // The call is counted even when no sampler is given, so handedOut is the number of requests, not
  // of samplers.
  BSDFSampler* newBSDF(const NyraContext&, int) override {
    handedOut++;
    return givesSampler ? &sampler : nullptr;
  }
  // A layer that got null from newBSDF must not be handed back, so a null here fails the running
  // test from inside the material's call.
  void deleteBSDF(const NyraContext&, BSDFSampler* s) override {
    EXPECT_NE(s, nullptr);
    takenBack++;
  }
  bool hasVolume() override { return volume != nullptr; }
  PluginBase* getVolume() override { return volume; }
  // Written per thread, so a test can see which thread the material switched. The thread index
  // must stay below 4, the size of the array.
  void setShortCircuit(const NyraContext& rc, int flag) override { shortCircuit[rc.threadIndex] = flag; }

  // One sampler serves every request, so tests recognise a layer by this address, and two nested
  // hits of the same fake share it.
  FixedSampler sampler;
  bool givesSampler = true;
  PluginBase* volume = nullptr;
  int handedOut = 0, takenBack = 0;
  // -1 means never set, which keeps an untouched thread apart from one that was switched to 0 or
  // 1.
  int shortCircuit[4] = {-1, -1, -1, -1};
};

// A colour texture of a fixed colour and alpha.
class FixedTexture : public Plugin, public TextureInterface {
public:
  FixedTexture(Color c, float a) : value(c, a) {}
  // Answers as a texture and nothing else. In a brdfs list it is therefore a plug-in that is not a
  // BRDF, and its entry gives an empty layer.
  PluginInterface* newInterface(InterfaceID id) override {
    return id == EXT_TEXTURE ? static_cast<TextureInterface*>(this) : nullptr;
  }
  PluginBase* getPlugin() override { return static_cast<Plugin*>(this); }
  AColor getTexColor(const NyraContext&) override { return value; }
  // The texture is constant, so both bounds are the value itself.
  void getTexColorBounds(AColor& l, AColor& h) override { l = h = value; }
  AColor value;
};

// A renderer with MtlKelvan loaded, running one frame with two threads while a test runs.
class MtlKelvanTest : public layering_test::MaterialFixture {
protected:
  // A fatal failure in SetUp keeps the test body from running, so the tests use mtl without
  // checking it again.
  void SetUp() override {
    mtl = load<MtlKelvan>("nyra_MtlKelvan.so", "MtlKelvan");
    ASSERT_NE(mtl, nullptr);
  }

  // Entry i of the list becomes layer i, and null entries are kept as they are. The material gets
  // a raw pointer to the parameter, so the list is held in brdfList past this call; a second call
  // replaces it.
  void setBRDFs(const std::vector<PluginBase*>& list) {
    brdfList = std::make_unique<DefPluginListParam>("brdfs");
    brdfList->setCount(static_cast<int>(list.size()));
    for (size_t i = 0; i < list.size(); i++) brdfList->setPlugin(static_cast<int>(i), list[i]);
    mtl->setParameter(brdfList.get());
  }
  // P is named by the caller and V is deduced, as in set<DefIntParam>("cast_shadow", 0). The new
  // parameter's ownership goes to setOn.
  template <class P, class V>
  void set(const char* name, V value) {
    setOn(mtl, std::make_unique<P>(name, value));
  }

  // By default a ray of level 1 without flags on thread 0; tests of camera rays pass level 0. The
  // base is named in the call because a plain context() would find this method again and recurse
  // without end.
  NyraContext context(int flags = 0, int level = 1, int thread = 0) {
    NyraContext rc = MaterialFixture::context();
    rc.threadIndex = thread;
    rc.rayFlags = flags;
    rc.rayLevel = level;
    return rc;
  }

  // The override stack belongs to the sequence and not to the material, so a test can look at it,
  // or push onto it, beside what the material does. Both callers ask after begin().
  EnvironmentOverridableInterface* overrides() {
    return static_cast<EnvironmentOverridableInterface*>(sequence->newInterface(EXT_ENVIRONMENT_OVERRIDABLE));
  }

  MtlKelvan* mtl = nullptr;
  std::unique_ptr<DefPluginListParam> brdfList;
  // Collects log lines; a test that wants them points progress here before begin().
  NUtils::testing::RecordingProgressCallback lines;
};

// Uses a manager and host of its own instead of the fixture, since nothing is rendered: the
// library is loaded and its description and table are read.
TEST(MtlKelvanLibrary, LoadsWithItsParameterTable) {
  DefaultPluginManager manager;
  NyraPluginHost host;
  PluginLibDesc* lib = manager.loadLibrary((pluginDir() + "/nyra_MtlKelvan.so").c_str(), &host, nullptr);
  ASSERT_NE(lib, nullptr);
  EXPECT_STREQ(lib->getDescription(),
               "Complex Nyra Material that supports many common material features ( bump, alpha contribution, "
               "brdfs, environment settings, etc...)");
  PluginDesc* desc = manager.getPluginDesc("MtlKelvan");
  ASSERT_NE(desc, nullptr);
  EXPECT_EQ(desc->getPluginID(), PluginID(200907221427ULL));
  EXPECT_TRUE(desc->supportsInterface(EXT_MATERIAL));
  // The order of the rows is part of what is tested: the index checks after the comparison rely on
  // it.
  const ParamRow rows[] = {
      {"brdfs", paramtype_object, nullptr, 0},
      {"double_sided", paramtype_bool, "1 to make the material double-sided", -1},
      {"disable_volume_fog", paramtype_bool, "Set this flag to disable any volumetric effects that sub-brdfs might need", -1},
      {"bump_on", paramtype_bool, "true if we want to turn on bump mapping", -1},
      {"bump_tex", paramtype_object, "Bump texture, can be float or color", -1},
      {"bump_tex_mult", paramtype_float, "Bump amount", -1},
      {"bump_shadows", paramtype_bool, "true to offset the surface shading point, in addition to the normal", -1},
      {"alpha_tex", paramtype_texture, "a float or color texture to be used to determine contribution multiplier", -1},
      {"alpha_tex_mult", paramtype_float, "multiplier to be applied to alpha texture, if present", -1},
      {"alpha", paramtype_float, "the alpha multiplier to be used if no texture is provided", -1},
      {"displace_on", paramtype_bool, "true if we want displacement turned on", -1},
      {"displace_tex", paramtype_object, "displacement texture, can be float or color", -1},
      {"displace_tex_mult", paramtype_float, "displacement multiplier ( displace amount )", -1},
      {"displace_shift", paramtype_float, "a constant value added to the displacement", -1},
      {"displace_water_level", paramtype_float, "A cutoff point for displacement - can be used for a clipping effect", -1},
      {"displace_view_dependent", paramtype_bool, "Whether or not to use view-dependant tesselation", -1},
      {"displace_use_globals", paramtype_bool, "Whether to use the global settings for our displacement", -1},
      {"displace_max_subdivs", paramtype_int, "The maximum number of subdivisions to use", -1},
      {"displace_edge_length", paramtype_float, "The approximate edge length", -1},
      {"displace_continuity", paramtype_bool, "enable continuity feature of displacement", -1},
      {"override_gi", paramtype_bool, "whether the global gi environment should be overridden", -1},
      {"gi_color", paramtype_color, "the gi color", -1},
      {"gi_tex", paramtype_object, "the texture to use for the gi environment", -1},
      {"gi_tex_mult", paramtype_float, "the multiplier for the gi environment texture", -1},
      {"override_bg", paramtype_bool, "whether the global bg environment should be overridden", -1},
      {"bg_color", paramtype_color, "the bg color", -1},
      {"bg_tex", paramtype_object, "the texture to use for the bg environment", -1},
      {"bg_tex_mult", paramtype_float, "the multiplier for the bg environment texture", -1},
      {"override_reflect", paramtype_bool, "whether the global reflection environment should be overridden", -1},
      {"reflect_color", paramtype_color, "reflect color", -1},
      {"reflect_tex", paramtype_object, "the reflection environment", -1},
      {"reflect_tex_mult", paramtype_float, "the reflection environment texture multiplier", -1},
      {"override_refract", paramtype_bool, "whether the global refraction environment should be overridden", -1},
      {"refract_color", paramtype_color, "refract color", -1},
      {"refract_tex", paramtype_object, "the refraction environment", -1},
      {"refract_tex_mult", paramtype_float, "the refraction environment texture multiplier", -1},
      {"ignore_objects", paramtype_bool, "Whether we should ignore all objects in the scene when tracing ourself", -1},
      {"short_circuit", paramtype_bool, "Whether we should do the cheating version of object exclusion-  may cause artifacts", -1},
      {"material_id_color", paramtype_color, "This will be used to represent the material in the material id channel if specified", -1},
      {"cast_shadow", paramtype_bool, "Whether or not we want objects with this material to cast a shadow", -1},
      {"only_visible_in_secondary", paramtype_bool, "Whether or not this object should only be visible in reflects/refractions", -1},
  };
  auto* nd = static_cast<NyraPluginDesc*>(desc);
  expectParamRows(*nd->paramListDesc, rows, int(std::size(rows)));
  // Indices count the rows above from 0: 4 is bump_tex, 0 is brdfs, 14 is displace_water_level and
  // 17 is displace_max_subdivs. A row inserted before one of them shifts its index. bump_tex and
  // brdfs are both plain object parameters in the table, so the interface they ask for has to be
  // checked here.
  EXPECT_EQ(nd->paramListDesc->getParamDecl(4).interfaceID, EXT_TEXTURE);
  EXPECT_EQ(nd->paramListDesc->getParamDecl(0).interfaceID, EXT_BSDF);
  // The defaults in the table agree with the initial values of displacementWaterLevel and
  // displacementMaxSubdivs in the class.
  EXPECT_EQ(nd->paramListDesc->getParamDecl(14).floatValue, 1e30f);
  EXPECT_EQ(nd->paramListDesc->getParamDecl(17).intValue, 256);
  manager.deleteAll();
}

// Every entry keeps its place in the stack, even one that yields no sampler: five entries give
// five layers, with samplers at 0 and 2 and null at 1, 3 and 4.
TEST_F(MtlKelvanTest, ShadesThroughOneLayerPerBRDF) {
  FakeBRDF a, b, none;
  // Unlike the null entry and the texture, this one is a real BRDF that is asked and declines,
  // which is a separate way to an empty layer.
  none.givesSampler = false;
  FixedTexture notABRDF(Color(1, 1, 1), 1);
  setBRDFs({&a, nullptr, &b, &notABRDF, &none});
  set<DefIntParam>("short_circuit", 1);
  begin();
  // Thread 1 rather than 0, so that a switch set for a fixed first thread would show up in the
  // checks of shortCircuit.
  NyraContext rc = context(0, 1, 1);
  BSDFSampler* s = mtl->newBSDF(rc, 0);
  ASSERT_NE(s, nullptr);
  // Goes down the hierarchy one step at a time: the interface, the layered base, then the
  // material's own sampler class.
  auto* layered = static_cast<MtlKelvanBRDFSampler*>(static_cast<LayeredBSDF*>(s));
  ASSERT_EQ(layered->getNumBSDFs(), 5);
  EXPECT_EQ(layered->getBSDF(0), static_cast<BSDFSampler*>(&a.sampler));
  EXPECT_EQ(layered->getBSDF(1), nullptr);
  EXPECT_EQ(layered->getBSDF(2), static_cast<BSDFSampler*>(&b.sampler));
  EXPECT_EQ(layered->getBSDF(3), nullptr);
  EXPECT_EQ(layered->getBSDF(4), nullptr);
  // The short-circuit switch is set for the thread that shades.
  EXPECT_EQ(a.shortCircuit[1], 1);
  EXPECT_EQ(a.shortCircuit[0], -1);
  mtl->deleteBSDF(rc, s);
  EXPECT_EQ(a.takenBack, 1);
  EXPECT_EQ(b.takenBack, 1);
  // It gave no sampler, so there is nothing to return to it.
  EXPECT_EQ(none.takenBack, 0);
  // The element comes back for the next hit of the thread.
  BSDFSampler* again = mtl->newBSDF(rc, 0);
  EXPECT_EQ(again, s);
  mtl->deleteBSDF(rc, again);
}

TEST_F(MtlKelvanTest, BRDFsThatLeadBackToTheMaterialAreCutWhereTheCycleCloses) {
  // The material in its own list, and a cycle through a second MtlKelvan.
  auto* other = static_cast<MtlKelvan*>(renderer.new_plugin("MtlKelvan", L"/other"));
  ASSERT_NE(other, nullptr);
  FakeBRDF a, b;
  // The stack is a, the material itself, then the other material, whose own list is the first
  // material and b. Building it meets the first material twice more: directly at entry 1, and
  // through the other one at its entry 0.
  setBRDFs({&a, static_cast<Plugin*>(mtl), static_cast<Plugin*>(other)});
  auto otherList = std::make_unique<DefPluginListParam>("brdfs");
  otherList->setCount(2);
  otherList->setPlugin(0, static_cast<Plugin*>(mtl));
  otherList->setPlugin(1, &b);
  setOn(other, std::move(otherList));
  progress = &lines;
  begin();
  NyraContext rc = context(0, 1, 0);
  // Two hits in one frame give four cuts, yet one log line is expected at the end. The second hit
  // also shows that the state of the first build was undone: the cut falls at the same entries and
  // the other layers are still built.
  for (int hit = 0; hit < 2; hit++) {
    BSDFSampler* s = mtl->newBSDF(rc, 0);
    ASSERT_NE(s, nullptr);
    auto* layered = static_cast<LayeredBSDF*>(static_cast<MtlKelvanBRDFSampler*>(s));
    ASSERT_EQ(layered->getNumBSDFs(), 3);
    EXPECT_EQ(layered->getBSDF(0), static_cast<BSDFSampler*>(&a.sampler));
    // The material is asked for the same context it is already building for, so it answers null
    // and the entry becomes an empty layer.
    EXPECT_EQ(layered->getBSDF(1), nullptr) << "the material's own entry";
    // The second material holds a cut entry back to the first, and its own BRDF.
    auto* inner = static_cast<LayeredBSDF*>(static_cast<MtlKelvanBRDFSampler*>(layered->getBSDF(2)));
    ASSERT_NE(inner, nullptr);
    ASSERT_EQ(inner->getNumBSDFs(), 2);
    // The cut falls on the way back into the first material, one level down. The second material
    // is not on the path twice, so it is built in full, with b behind the empty entry.
    EXPECT_EQ(inner->getBSDF(0), nullptr);
    EXPECT_EQ(inner->getBSDF(1), static_cast<BSDFSampler*>(&b.sampler));
    // One call takes back the whole tree. b is reachable only through the second material, so its
    // count of two after two hits shows that the inner stack is returned as well.
    mtl->deleteBSDF(rc, s);
  }
  EXPECT_EQ(a.takenBack, 2);
  EXPECT_EQ(b.takenBack, 2);
  // One line a frame from the material where the cycles close (made by the renderer's manager,
  // it has no instance name).
  std::vector<std::string> cycles;
  // rfind with position 0 is a prefix test. Lines of other senders are left out, so the count
  // below is of this type's messages alone.
  for (const std::string& line : lines.lines)
    if (line.rfind("MtlKelvan", 0) == 0) cycles.push_back(line);
  ASSERT_EQ(cycles.size(), 1u);
  EXPECT_EQ(cycles[0], "MtlKelvan: its brdfs lead back to the material; the cycle is cut there");
  end();
}

TEST_F(MtlKelvanTest, ADiffuseAndARefractionLayerShadeThroughTwoLayers) {
  ASSERT_TRUE(renderer.load_library((pluginDir() + "/nyra_BRDFDiffuse.so").c_str()));
  ASSERT_TRUE(renderer.load_library((pluginDir() + "/nyra_BRDFRefraction.so").c_str()));
  NyraPlugin* diffuse = renderer.new_plugin("BRDFDiffuse", L"/diffuse");
  NyraPlugin* glass = renderer.new_plugin("BRDFRefraction", L"/glass");
  ASSERT_NE(diffuse, nullptr);
  ASSERT_NE(glass, nullptr);
  setBRDFs({static_cast<Plugin*>(diffuse), static_cast<Plugin*>(glass)});
  begin();
  NyraContext rc = context(0, 0);
  // The layers are real BRDFs here and not fakes, so the point gets a definite front: shading and
  // geometric normal both along z.
  rc.normal = rc.gnormal = Vector(0.0f, 0.0f, 1.0f);
  BSDFSampler* s = mtl->newBSDF(rc, 0);
  ASSERT_NE(s, nullptr);
  // The layered base is enough, as no bump or alpha member of the material's sampler is read.
  auto* layered = static_cast<LayeredBSDF*>(s);
  ASSERT_EQ(layered->getNumBSDFs(), 2);
  EXPECT_NE(layered->getBSDF(0), nullptr);
  EXPECT_NE(layered->getBSDF(1), nullptr);
  EXPECT_NE(layered->getBRDF(bsdfSideFront), nullptr);
  mtl->deleteBSDF(rc, s);
  // The refraction BRDF's short-circuit switch was collected at render begin.
  EXPECT_EQ(mtl->shortCircuits.size(), 1u);
}

// The material's alpha scales the alpha its shading leaves, after the continuation through its
// transparency has set it: an opaque layer at alpha 0.25 gives 0.25, a half-transparent one half of
// its own.
TEST_F(MtlKelvanTest, TheAlphaScalesTheAlphaOfTheShadedHit) {
  ASSERT_TRUE(renderer.load_library((pluginDir() + "/nyra_BRDFDiffuse.so").c_str()));
  struct Case {
    const char* what;
    float transparency, alpha;
  } cases[] = {
      {"opaque, alpha 1", 0.0f, 1.0f},
      {"opaque, alpha 0.25", 0.0f, 0.25f},
      {"half transparent, alpha 0.5", 0.5f, 0.5f},
  };
  std::vector<MtlKelvan*> mtls;
  std::vector<std::unique_ptr<DefPluginListParam>> lists;
  // Each case has its own material and diffuse, all set up before the single begin() that takes
  // their parameters. The growing size of mtls numbers the instance names, which keeps them
  // distinct.
  for (const Case& c : cases) {
    const std::wstring n = std::to_wstring(mtls.size());
    auto* m = static_cast<MtlKelvan*>(renderer.new_plugin("MtlKelvan", (L"/alpha" + n).c_str()));
    NyraPlugin* diffuse = renderer.new_plugin("BRDFDiffuse", (L"/diffuse" + n).c_str());
    ASSERT_NE(m, nullptr);
    ASSERT_NE(diffuse, nullptr);
    const float t = c.transparency;
    setOn(diffuse, std::make_unique<DefColorParam>("transparency", Color(t, t, t)));
    setOn(m, std::make_unique<DefRealParam>("alpha", c.alpha));
    auto list = std::make_unique<DefPluginListParam>("brdfs");
    list->setCount(1);
    list->setPlugin(0, static_cast<Plugin*>(diffuse));
    m->setParameter(list.get());
    // The material was given a raw pointer, so the list has to live until the shading below is
    // done.
    lists.push_back(std::move(list));
    mtls.push_back(m);
  }
  begin();
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].what);
    NyraContext rc = context(0, 0);
    rc.normal = rc.gnormal = Vector(0.0f, 0.0f, 1.0f);
    rc.result.clear();
    mtls[i]->shade(rc);
    // For the half-transparent case the layer leaves alpha 1 - 0.5 = 0.5, scaled by 0.5 to 0.25;
    // its alpha transparency is 0.5 x 0.5 = 0.25 too. For the opaque layer at 0.25 the two are 1 x
    // 0.25 = 0.25 and 0 x 0.25 = 0.
    const float opaque = 1.0f - cases[i].transparency;
    EXPECT_FLOAT_EQ(rc.result.alpha.r, opaque * cases[i].alpha);
    EXPECT_FLOAT_EQ(rc.result.alphaTransparency.g, cases[i].transparency * cases[i].alpha);
  }
}

TEST_F(MtlKelvanTest, CameraAndShadowRaysAreRefusedWhereTheSwitchesSaySo) {
  FakeBRDF a;
  setBRDFs({&a});
  set<DefIntParam>("only_visible_in_secondary", 1);
  set<DefIntParam>("cast_shadow", 0);
  begin();
  // Level 0 makes the first a camera ray and the flag makes the second a shadow ray. The reflected
  // ray is neither, so with both switches set against the others it must still get a BSDF.
  NyraContext camera = context(0, 0), shadow = context(rayFlagShadow, 1), reflected = context(rayFlagReflection, 1);
  EXPECT_EQ(mtl->newBSDF(camera, 0), nullptr);
  EXPECT_EQ(mtl->newBSDF(shadow, 0), nullptr);
  BSDFSampler* s = mtl->newBSDF(reflected, 0);
  ASSERT_NE(s, nullptr);
  mtl->deleteBSDF(reflected, s);
  // A shadow ray's shading answers neither alpha nor transparency (the surface is passed as if
  // absent), whatever the result held.
  shadow.result.clear();
  // Set to white first, so the black alpha checked below proves that shade wrote it and did not
  // just leave a cleared value.
  shadow.result.alpha.makeWhite();
  mtl->shade(shadow);
  EXPECT_TRUE(shadow.result.alpha.isBlack());
  EXPECT_TRUE(shadow.result.transparency.isBlack());
}

// The core takes a surface for a blocker of every shadow ray only where the material says so:
// with shadows cast on both sides of it from every ray, through brdfs that each say so themselves.
TEST_F(MtlKelvanTest, SaysItStopsEveryShadowRayOnlyWithOpaqueBRDFsOnBothSides) {
  ASSERT_TRUE(renderer.load_library((pluginDir() + "/nyra_BRDFDiffuse.so").c_str()));
  FakeBRDF fake;
  struct Case {
    const char* what;
    const char* param;  // an int switch set to `value`, or null
    int value;
    const char* brdfs;  // d: an opaque diffuse, t: a half-transparent diffuse, f: a BRDF that does not say, 0: none,
                        // s: the material itself
    bool stops;
  };
  // One condition is varied at a time from the opaque diffuse that stops everything. A single
  // layer that does not say so spoils the stack: "dt" and "df" fail although their first layer is
  // opaque. The empty list must answer no, although no layer in it objects.
  const Case cases[] = {
      {"an opaque diffuse", nullptr, 0, "d", true},
      {"two opaque diffuse layers", nullptr, 0, "dd", true},
      {"not casting shadows", "cast_shadow", 0, "d", false},
      {"single-sided", "double_sided", 0, "d", false},
      {"only in secondary rays", "only_visible_in_secondary", 1, "d", false},
      {"a transparent diffuse", nullptr, 0, "dt", false},
      {"a BRDF that does not say", nullptr, 0, "df", false},
      {"an empty entry", nullptr, 0, "d0", false},
      {"no brdfs", nullptr, 0, "", false},
      {"the material in its own brdfs", nullptr, 0, "ds", false},
  };
  std::vector<MtlKelvan*> mtls;
  std::vector<std::unique_ptr<DefPluginListParam>> lists;
  // Counts diffuse plug-ins over all cases, because a case can make two of them and the case
  // number alone would repeat their names.
  int made = 0;
  for (const Case& c : cases) {
    const std::wstring name = L"/case" + std::to_wstring(mtls.size());
    auto* m = static_cast<MtlKelvan*>(renderer.new_plugin("MtlKelvan", name.c_str()));
    ASSERT_NE(m, nullptr);
    if (c.param) setOn(m, std::make_unique<DefIntParam>(c.param, c.value));
    auto list = std::make_unique<DefPluginListParam>("brdfs");
    list->setCount(int(std::strlen(c.brdfs)));
    for (int i = 0; c.brdfs[i]; ++i) {
      // Stays null for the letter 0, which makes the empty entry.
      PluginBase* brdf = nullptr;
      if (c.brdfs[i] == 'd' || c.brdfs[i] == 't') {
        const std::wstring d = L"/diffuse" + std::to_wstring(made++);
        NyraPlugin* diffuse = renderer.new_plugin("BRDFDiffuse", d.c_str());
        ASSERT_NE(diffuse, nullptr);
        if (c.brdfs[i] == 't') setOn(diffuse, std::make_unique<DefColorParam>("transparency", Color(0.5f, 0.5f, 0.5f)));
        brdf = static_cast<Plugin*>(diffuse);
      } else if (c.brdfs[i] == 'f') {
        brdf = &fake;
      } else if (c.brdfs[i] == 's') {
        // The question put to the material's layers comes back to the material here; it has to end
        // with no instead of recursing.
        brdf = static_cast<Plugin*>(m);
      }
      list->setPlugin(i, brdf);
    }
    m->setParameter(list.get());
    lists.push_back(std::move(list));
    mtls.push_back(m);
  }
  // Nothing is said before the frame has taken the parameters.
  EXPECT_FALSE(blocksEveryShadowRay(static_cast<Plugin*>(mtls[0])));
  begin();
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(blocksEveryShadowRay(static_cast<Plugin*>(mtls[i])), cases[i].stops) << cases[i].what;
}

TEST_F(MtlKelvanTest, EachOverridePushIsPoppedOnceAndNullIsIgnored) {
  FakeBRDF a;
  setBRDFs({&a});
  set<DefIntParam>("override_gi", 1);
  begin();
  NyraContext rc = context(rayFlagReflection, 2);
  EnvironmentOverridableInterface* stack = overrides();
  ASSERT_NE(stack, nullptr);
  // Two nested hits with the same context push twice. The stack then holds 2, 1 after the inner
  // delete, still 1 after the null delete, and 0 after the outer one.
  BSDFSampler* outer = mtl->newBSDF(rc, 0);
  BSDFSampler* inner = mtl->newBSDF(rc, 0);
  // The interface is a member of the material, so newInterface gives the same address each time
  // and can be compared with what was pushed.
  EXPECT_EQ(stack->getEnvironmentOverride(rc), mtl->newInterface(EXT_ENVIRONMENT_OVERRIDE));
  mtl->deleteBSDF(rc, inner);
  EXPECT_NE(stack->getEnvironmentOverride(rc), nullptr);
  mtl->deleteBSDF(rc, nullptr);  // nothing handed out: nothing popped
  EXPECT_NE(stack->getEnvironmentOverride(rc), nullptr);
  mtl->deleteBSDF(rc, outer);
  EXPECT_EQ(stack->getEnvironmentOverride(rc), nullptr);
  // The other thread's stack was never touched.
  EXPECT_EQ(stack->getEnvironmentOverride(context(rayFlagReflection, 2, 1)), nullptr);
}

// Overriding nothing, the material's override is pushed only over another one, which it hides.
TEST_F(MtlKelvanTest, AnOverrideOfNothingIsPushedOnlyOverAnother) {
  FakeBRDF a;
  setBRDFs({&a});
  begin();
  NyraContext rc = context(rayFlagReflection, 2);
  EnvironmentOverridableInterface* stack = overrides();
  ASSERT_NE(stack, nullptr);
  // With the stack empty and nothing to override, this hit pushes nothing, and its sampler must
  // remember that until it is deleted at the end.
  BSDFSampler* alone = mtl->newBSDF(rc, 0);
  EXPECT_EQ(stack->getEnvironmentOverride(rc), nullptr);
  int other = 0;
  // The address of an int is enough for another override: it is compared here and not called.
  stack->pushEnvironmentOverride(rc, &other);
  BSDFSampler* over = mtl->newBSDF(rc, 0);
  EXPECT_EQ(stack->getEnvironmentOverride(rc), mtl->newInterface(EXT_ENVIRONMENT_OVERRIDE));
  mtl->deleteBSDF(rc, over);
  EXPECT_EQ(stack->getEnvironmentOverride(rc), &other);
  stack->popEnvironmentOverride(rc);
  // Deleted after the other override is gone. This sampler pushed nothing, so its delete must
  // leave the empty stack alone.
  mtl->deleteBSDF(rc, alone);
  EXPECT_EQ(stack->getEnvironmentOverride(rc), nullptr);
}

// The background override is the fallback for GI, reflection and refraction rays, and the override
// of the ray's own kind wins over it. A ray flagged as both reflection and refraction takes the
// refraction colour. A camera ray is not touched by the reflection override.
TEST_F(MtlKelvanTest, EnvironmentOverridesApplyPerRayKind) {
  struct Case {
    const char* name;
    int gi, bg, reflect, refract;  // override switches
    int rayFlags;
    float expected;  // the red of the colour seen; -1: no override
  } cases[] = {
      {"GI ray, GI and background", 1, 1, 0, 0, rayFlagGI, 0.2f},
      {"GI ray, background only", 0, 1, 0, 0, rayFlagGI, 0.1f},
      {"reflection and refraction ray", 0, 0, 1, 1, rayFlagReflection | rayFlagRefraction, 0.4f},
      {"reflection ray, background only", 0, 1, 0, 0, rayFlagReflection, 0.1f},
      {"refraction ray, background only", 0, 1, 0, 0, rayFlagRefraction, 0.1f},
      {"reflection ray, background and reflection", 0, 1, 1, 0, rayFlagReflection, 0.3f},
      {"camera ray, reflection only", 0, 0, 1, 0, 0, -1.0f},
      {"nothing overridden", 0, 0, 0, 0, rayFlagGI, -1.0f},
  };
  FakeBRDF a;
  setBRDFs({&a});
  // The four reds differ, so the red of the answer tells which override was used: 0.1 background,
  // 0.2 GI, 0.3 reflection, 0.4 refraction.
  set<DefColorParam>("bg_color", Color(0.1f, 0, 0));
  set<DefColorParam>("gi_color", Color(0.2f, 0, 0));
  set<DefColorParam>("reflect_color", Color(0.3f, 0, 0));
  set<DefColorParam>("refract_color", Color(0.4f, 0, 0));
  auto* env = static_cast<EnvironmentOverrideInterface*>(mtl->newInterface(EXT_ENVIRONMENT_OVERRIDE));
  ASSERT_NE(env, nullptr);
  EXPECT_EQ(env->getPlugin(), static_cast<PluginBase*>(static_cast<Plugin*>(mtl)));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All four switches are set in every case, zeros included, so nothing carries over from the
    // case before. They are set ahead of begin(), which takes them over.
    set<DefIntParam>("override_gi", c.gi);
    set<DefIntParam>("override_bg", c.bg);
    set<DefIntParam>("override_reflect", c.reflect);
    set<DefIntParam>("override_refract", c.refract);
    begin();
    // Starts at -1, a value none of the overrides gives, so a colour left untouched can be told
    // from one that was written.
    Color seen(-1, -1, -1);
    const int overridden = env->overrideEnvironment(context(c.rayFlags), seen);
    EXPECT_EQ(overridden, c.expected >= 0 ? 1 : 0);
    EXPECT_FLOAT_EQ(seen.r, c.expected >= 0 ? c.expected : -1.0f);
    end();
  }
}

TEST_F(MtlKelvanTest, ExcludedObjectsAreSkippedForReflectionsAndRefractions) {
  FakeBRDF a;
  setBRDFs({&a});
  auto* exclusion = static_cast<ObjectExclusionInterface*>(mtl->newInterface(EXT_OBJECT_EXCLUSION));
  ASSERT_NE(exclusion, nullptr);
  int self = 0, other = 0;
  NyraContext parent = context(0, 0);
  // The parent's hit is the surface the ray leaves; that object must stay visible to the ray even
  // when all others are ignored.
  parent.hitObject = &self;
  // An object is excluded when the material ignores objects, the ray is a reflection or
  // refraction, it has a parent, and the object is not the one the parent hit. The short circuit
  // also needs its own switch and a reflection ray: a refraction ray excludes the object but does
  // not short-circuit.
  struct Case {
    const char* name;
    int ignore, shortCircuitOn;
    int rayFlags;
    bool hasParent;
    void* object;
    bool excluded, shortCircuits;
  } cases[] = {
      {"reflection, ignoring", 1, 1, rayFlagReflection, true, &other, true, true},
      {"refraction, ignoring", 1, 1, rayFlagRefraction, true, &other, true, false},
      {"the surface the ray leaves", 1, 1, rayFlagReflection, true, &self, false, false},
      {"GI ray", 1, 1, rayFlagGI, true, &other, false, false},
      {"camera ray without a parent", 1, 1, rayFlagReflection, false, &other, false, false},
      {"not ignoring", 0, 1, rayFlagReflection, true, &other, false, false},
      {"short circuit off", 1, 0, rayFlagReflection, true, &other, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set<DefIntParam>("ignore_objects", c.ignore);
    set<DefIntParam>("short_circuit", c.shortCircuitOn);
    begin();
    NyraContext rc = context(c.rayFlags, 1);
    rc.parent = c.hasParent ? &parent : nullptr;
    // shortCircuit gets no object argument, so the hit object has to be in the context as well as
    // in the call to isExcluded.
    rc.hitObject = c.object;
    EXPECT_EQ(exclusion->isExcluded(rc, c.object), c.excluded);
    EXPECT_EQ(exclusion->shortCircuit(rc), c.shortCircuits);
    end();
  }
  NyraContext rc = context();
  rc.result.color = Color(1, 1, 1);
  // Exclusion turns the hit into empty space: black colour and full transparency. The colour
  // starts white so that the change can be seen.
  exclusion->applyExclusion(rc, &other);
  EXPECT_TRUE(rc.result.color.isBlack());
  EXPECT_FLOAT_EQ(rc.result.transparency.g, 1.0f);
}

// The entry of a material that ignores no objects is an empty one: nothing to ask.
TEST_F(MtlKelvanTest, NewBSDFRecordsTheExclusionEntryOfItsHitAndDeleteClearsIt) {
  FakeBRDF a;
  setBRDFs({&a});
  for (const int ignore : {1, 0}) {
    SCOPED_TRACE(ignore);
    set<DefIntParam>("ignore_objects", ignore);
    begin();
    // Asked of the sequence anew in each pass, after that pass's begin().
    auto* host = static_cast<ObjectExclusionHostInterface*>(sequence->newInterface(EXT_OBJECT_EXCLUSION_HOST));
    ASSERT_NE(host, nullptr);
    NyraContext rc = context(rayFlagReflection, 3, 1);
    rc.hitStamp = 17;
    BSDFSampler* s = mtl->newBSDF(rc, 0);
    void* value = nullptr;
    // The entry is looked up with the context newBSDF was given, so thread, level and hit stamp
    // are the same. When objects are not ignored, findEntry has to report nothing.
    ASSERT_EQ(host->findEntry(rc, value), ignore == 1);
    if (ignore == 1) {
      EXPECT_EQ(value, mtl->newInterface(EXT_OBJECT_EXCLUSION));
    }
    mtl->deleteBSDF(rc, s);
    EXPECT_FALSE(host->findEntry(rc, value));
    end();
  }
}

TEST_F(MtlKelvanTest, ThreeSubVolumesMakeAVolumeMulti) {
  FakeBRDF v1, v2, v3, plain;
  FixedTexture fog1(Color(1, 0, 0), 1), fog2(Color(0, 1, 0), 1), fog3(Color(0, 0, 1), 1);
  // The textures take the place of volumes: the test compares their addresses and never evaluates
  // them.
  v1.volume = &fog1;
  v2.volume = &fog2;
  v3.volume = &fog3;
  // The plain BRDF sits between the volumes to show that it leaves no gap: four entries give a
  // list of three, still in the order of the brdfs.
  setBRDFs({&v1, &plain, &v2, &v3});
  auto* provider = static_cast<KavVolumeProviderInterface*>(mtl->newInterface(EXT_KAV_VOLUME_PROVIDER));
  ASSERT_NE(provider, nullptr);
  EXPECT_FALSE(provider->hasVolume());  // before the render: none
  begin();
  EXPECT_TRUE(provider->hasVolume());
  PluginBase* multi = provider->getVolume();
  ASSERT_NE(multi, nullptr);
  auto* plugin = static_cast<Plugin*>(multi);
  EXPECT_STREQ(plugin->getPluginDesc()->getName(), "VolumeMulti");
  auto* nyra = static_cast<NyraPluginInterface*>(multi->newInterface(EXT_NYRA_PLUGIN));
  ASSERT_NE(nyra, nullptr);
  NyraPluginParameter* list = nyra->getParameter("volumes");
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->getCount(0.0), 3);
  EXPECT_EQ(list->getObject(0, 0.0), static_cast<PluginBase*>(static_cast<Plugin*>(&fog1)));
  EXPECT_EQ(list->getObject(2, 0.0), static_cast<PluginBase*>(static_cast<Plugin*>(&fog3)));
  // The VolumeMulti made by getVolume is deleted at render end, so multi, plugin, nyra and list
  // must not be used after this.
  end();
  set<DefIntParam>("disable_volume_fog", 1);
  begin();
  // The switch changes the answer of hasVolume alone; getVolume still returns a volume for a
  // caller that asks without checking.
  EXPECT_FALSE(provider->hasVolume());
  EXPECT_NE(provider->getVolume(), nullptr);
}

TEST_F(MtlKelvanTest, AlphaFromTexturesAndTheBumpOfAMissingTexture) {
  FakeBRDF a;
  setBRDFs({&a});
  // Same colour, different alpha. The value 0.4 is both the mean and the green of the colour. With
  // alpha 0 the result is 2 x 0.4 + 0.5 = 1.3, with alpha 1 the constant drops out and it is 2 x
  // 0.4 = 0.8.
  FixedTexture clear(Color(0.2f, 0.4f, 0.6f), 0.0f), opaque(Color(0.2f, 0.4f, 0.6f), 1.0f);
  struct Case {
    const char* name;
    FixedTexture* tex;
    float expected;
  } cases[] = {
      {"no texture", nullptr, 0.5f},
      {"texture alpha 0: mult x colour plus alpha", &clear, 2.0f * 0.4f + 0.5f},
      {"texture alpha 1: mult x colour alone", &opaque, 2.0f * 0.4f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    params.clear();
    set<DefRealParam>("alpha", 0.5f);
    set<DefRealParam>("alpha_tex_mult", 2.0f);
    set<DefIntParam>("bump_on", 1);
    set<DefIntParam>("bump_shadows", 1);
    // Set directly and not through the helper; texParam lives to the end of the loop body, so it
    // outlasts the end() of its frame.
    auto texParam = std::make_unique<DefPluginParam>("alpha_tex", c.tex);
    mtl->setParameter(texParam.get());
    // Clears what an earlier case left, so evalAlpha can see a texture only if this frame's begin
    // found it through alpha_tex.
    mtl->alphaTexColor = nullptr;
    begin();
    NyraContext rc = context();
    EXPECT_NEAR(mtl->evalAlpha(rc), c.expected, 1e-6f);
    // Filled with nines so that the zeros checked below prove evalBump wrote both vectors. Bump
    // and its shadow shift are on but no bump texture is set, and that must give no offset instead
    // of failing.
    Vector offset(9.0f, 9.0f, 9.0f), shift(9.0f, 9.0f, 9.0f);
    mtl->evalBump(rc, offset, shift);
    EXPECT_TRUE(offset.length() == 0.0f && shift.length() == 0.0f);
    end();
  }
  // With no offset the normal stays; a degenerate frame shows (0, 0, 1) in the bump channel.
  const Vector n(0.0f, 0.6f, 0.8f);
  // Compared exactly and not within a tolerance: with a zero offset the normal must come back
  // unchanged, without rounding from a rescale.
  EXPECT_EQ(perturbNormal(n, Vector(0.0f, 0.0f, 0.0f)), n);
  NyraContext rc = context();
  const Color c = bumpNormalColor(rc, n);
  EXPECT_EQ(c.r, 0.0f);
  EXPECT_EQ(c.g, 0.0f);
  EXPECT_EQ(c.b, 1.0f);
}

}  // namespace
